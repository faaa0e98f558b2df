// An analyst turns company filings into a project: File > New, Import > Others > "SEC 10-K & 10-Q
// filings...", the items to keep and how to store them, the filings (a plain-text annual report and
// an HTML quarterly report) and the project's name; the items become cases with their labels, the
// project is found again after a restart, and the window remembers the ticks.

#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "core/KMiscValueLabels.h"
#include "core/ScriptedUi.h"
#include "forms/import/NewFrm.h"
#include "forms/import/SECFilingFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/mainwindow/ProgramProject.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "support/ModalSteps.h"

namespace sec_filings_journey_test {

// Drives the real main window through an import by queuing handlers for the modal dialogs and then
// triggering the menu command, which runs them in order before it returns. Two small in-memory
// filings are written to a temporary folder, so the expected rows follow directly from their text.
// The fixture builds the process parts first and the window on top of them, and takes them down in
// the reverse order. One set of checks runs on the table right after the import and again after a
// simulated restart, and a second pass through the dialogs looks at the remembered choices.
const char kAnnual[] =
    "FORM 10-K\r\n"
    "Acme Widgets, Inc.\r\n"
    "(Exact name of registrant as specified in its charter)\r\n"
    "For the fiscal year ended December 31, 2019\r\n"
    "PART II\r\n"
    "Item 7. Management's Discussion\r\n"
    "PART II\r\n"
    "Item 7. Management's Discussion and Analysis\r\n"
    "Revenue grew\r\n"
    "because demand rose.\r\n"
    "\r\n"
    "Item 8. Financial Statements\r\n"
    "Statements follow.\r\n";

const char kQuarterly[] =
    "<html><body><p>FORM 10-Q</p><p>For the quarterly period ended June 30, 2020</p>"
    "<div>Beta Corp</div><div>(Exact name of registrant as specified in its charter)</div>"
    "<div>PART I. FINANCIAL INFORMATION</div><div>Item&nbsp;1. Financial Statements</div>"
    "<p>Second quarter sales were strong.</p></body></html>";

class SECFilingsJourney : public programtest::ProgramProcessTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        start();
    }
    // The window was built on the session held by the process parts, so it goes before they do.
    void TearDown() override {
        main.reset();
        endProcess();
    }
    // Called for the first launch and again by the restart. A fatal assertion here returns only
    // from this method, not from its caller.
    void start() {
        startProcess();
        main = std::make_unique<TMain>(parts->session());
        parts->attach(*main);
        main->resize(1100, 750);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();
    }
    // Tears down the window, then the parts, then the support database, and launches again over
    // the same temporary folder. Whatever the second launch knows must therefore come from
    // storage. The close has to be accepted first, or nothing is torn down.
    void restart() {
        ASSERT_TRUE(main->close());
        main.reset();
        parts.reset();
        supportDatabase.reset();
        start();
    }
    QAction* item(const char* name) const { return main->menuItem(QString::fromLatin1(name)); }
    // Looked up through the current parts at each call, because a restart replaces them and a
    // reference kept from before would dangle.
    TAdsTable& table() { return parts->dataModule().Table1; }
    static void openFilingsWindow(kvtest::ModalSteps& steps) {
        steps.then<TNewDlg>([](TNewDlg* d) {
            QTest::mouseClick(d->ImportBtn, Qt::LeftButton);
            d->PopupMenu1->close();
            QAction* sec = nullptr;
            // The doubled ampersand is how Qt writes a literal one in menu text; the window title
            // checked later has a single one.
            for (QAction* a : d->PopupMenu1->findChildren<QAction*>())
                if (a->text() == QStringLiteral("SEC 10-K && 10-Q filings...")) sec = a;
            ASSERT_NE(sec, nullptr);
            // Triggering a disabled action does nothing, so this names the cause before the next
            // step would wait for a window that never opens.
            ASSERT_TRUE(sec->isEnabled());
            sec->trigger();
        });
    }
    template <class T>
    static T* child(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        // A fatal assertion needs a function returning void, so this one records the failure and
        // still returns the pointer.
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    ScriptedUi ui;
    std::unique_ptr<TMain> main;
};

TEST_F(SECFilingsJourney, FilingsBecomeCasesOfTheirItems) {
    const QString annual = writeFile(QStringLiteral("in/acme.txt"), kAnnual);
    writeFile(QStringLiteral("in/beta.htm"), kQuarterly);
    const QString project = path(QStringLiteral("projects/Filings.hprj"));
    QDir().mkpath(path(QStringLiteral("projects")));

    // All steps are queued before the command is triggered, because the dialogs run inside that
    // call.
    kvtest::ModalSteps steps(60000);
    openFilingsWindow(steps);
    steps.then<TSECFilings>([](TSECFilings* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("SEC 10-K & 10-Q Filings Importation"));
        auto* ok = child<QPushButton>(d, "OkBtn");
        EXPECT_FALSE(ok->isEnabled());  // nothing ticked yet
        EXPECT_TRUE(child<QRadioButton>(d, "isSeparateDoc")->isChecked());
        QTest::mouseClick(child<QCheckBox>(d, "isItem7"), Qt::LeftButton);
        auto* label2 = child<QLabel>(d, "Label2");
        EXPECT_FALSE(child<QLabel>(d, "Label3")->isVisibleTo(d));
        EXPECT_EQ(label2->text(), QStringLiteral("1 document variable(s) per 10-K form"));
        // A part ticks its items; the remainder adds a text; cases instead of variables.
        QTest::mouseClick(child<QCheckBox>(d, "isPart2"), Qt::LeftButton);
        EXPECT_TRUE(child<QCheckBox>(d, "isItem9B")->isChecked());
        QTest::mouseClick(child<QCheckBox>(d, "isRemaining"), Qt::LeftButton);
        auto* longLabels = child<QCheckBox>(d, "LongLabels");
        EXPECT_FALSE(longLabels->isEnabled());
        QTest::mouseClick(child<QRadioButton>(d, "isSeparateCases"), Qt::LeftButton);
        EXPECT_TRUE(longLabels->isEnabled());
        QTest::mouseClick(longLabels, Qt::LeftButton);
        // Part II counts as one case however many of its items are ticked, and the remainder adds
        // one: 1 + 1 = 2.
        EXPECT_EQ(label2->text(), QStringLiteral("Up to 2 cases per 10-K form"));
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    const QString folder = QFileInfo(annual).absolutePath();
    steps.then<QFileDialog>([folder](QFileDialog* d) {
        d->setDirectory(folder);
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // Quoted names separated by a space are how Qt's file dialog takes several files at once;
        // they resolve against the folder set above.
        name->setText(QStringLiteral("\"acme.txt\" \"beta.htm\""));
        // QFileDialog declares accept as protected. Calling it through the public base compiles,
        // and virtual dispatch still runs the file dialog's own version.
        static_cast<QDialog*>(d)->accept();
    });
    steps.then<QFileDialog>([project](QFileDialog* d) {
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(project);
        static_cast<QDialog*>(d)->accept();
    });
    item("Newproject1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    // The import is expected to be silent, so each message shown becomes a failure carrying its
    // text.
    for (const auto& m : ui.messages) ADD_FAILURE() << m.message.toStdString();

    auto check = [&] {
        ASSERT_TRUE(parts->session().isOpen());
        TAdsTable& t = table();
        ASSERT_EQ(t.RecordCount(), 3);
        // The annual report's part II with its items, its remainder, and the quarterly report's
        // remainder (none of its items was chosen).
        QList<int> items;
        QStringList files;
        for (t.First(); !t.Eof(); t.Next()) {
            items << t.FieldByName(QStringLiteral("ITEM"))->AsInteger();
            files << t.FieldByName(QStringLiteral("FILE"))->AsString().trimmed();
        }
        // 33 is the value labelled Part II, and 38 marks a remainder: two rows from the annual
        // report, one from the quarterly.
        EXPECT_EQ(items, QList<int>({33, 38, 38}));
        EXPECT_EQ(files, QStringList({"acme", "acme", "beta"}));
        t.First();
        const QString text = t.FieldByName(QStringLiteral("TEXT"))->AsString();
        // The two wrapped source lines come out joined by a space, under a shortened heading and a
        // line holding a single space. This body follows the second Item 7 heading in the source;
        // the first has only another part heading after it.
        EXPECT_TRUE(text.contains(QStringLiteral("ITEM 7\r\n \r\nRevenue grew because demand rose.")))
            << text.toStdString();
        EXPECT_EQ(t.FieldByName(QStringLiteral("COMPANY"))->AsString().trimmed(), QStringLiteral("Acme Widgets, Inc."));
        EXPECT_EQ(t.FieldByName(QStringLiteral("FISCAL_YRS"))->AsInteger(), 2019);
        t.Last();
        EXPECT_EQ(t.FieldByName(QStringLiteral("FORM"))->AsInteger(), 1);
        // A period ended June 30 gives quarter 2.
        EXPECT_EQ(t.FieldByName(QStringLiteral("QUARTER"))->AsInteger(), 2);
        EXPECT_EQ(t.FieldByName(QStringLiteral("FISCAL_YRS"))->AsInteger(), 2020);
        EXPECT_TRUE(t.FieldByName(QStringLiteral("TEXT"))->AsString().contains(QStringLiteral("Beta Corp")));
        EXPECT_EQ(KMisc::LabelToValue(6, QStringLiteral("Part II")), QStringLiteral("33"));
        // Stored item values are not item numbers: Item 7 is stored as 8.
        EXPECT_EQ(KMisc::LabelToValue(6, QStringLiteral("7. Management's Discussion")), QStringLiteral("8"));
        EXPECT_EQ(KMisc::LabelToValue(5, QStringLiteral("10-Q")), QStringLiteral("1"));
        EXPECT_EQ(KMisc::LabelToValue(4, QStringLiteral("Q3")), QStringLiteral("3"));
    };
    check();

    restart();
    QMenu* reopen = main->menu(QStringLiteral("Reopenproject1"));
    ASSERT_NE(reopen, nullptr);
    ASSERT_FALSE(reopen->actions().isEmpty());
    reopen->actions().first()->trigger();
    check();

    // The ticks come back; the output choice starts at variables again.
    kvtest::ModalSteps again(60000);
    openFilingsWindow(again);
    again.then<TSECFilings>([](TSECFilings* d) {
        EXPECT_TRUE(child<QCheckBox>(d, "isPart2")->isChecked());
        // This box was never clicked itself; it was ticked through its part, and that state is
        // remembered too.
        EXPECT_TRUE(child<QCheckBox>(d, "isItem7A")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(d, "LongLabels")->isChecked());
        EXPECT_FALSE(child<QCheckBox>(d, "isPart1")->isChecked());
        EXPECT_TRUE(child<QRadioButton>(d, "isSeparateDoc")->isChecked());
        QTest::mouseClick(child<QPushButton>(d, "CancelBtn"), Qt::LeftButton);
    });
    // Cancelling the filings window leads back to the new project window, which must also be
    // closed before the triggered command can return.
    again.then<TNewDlg>([](TNewDlg* d) { QTest::mouseClick(d->CloseBtn, Qt::LeftButton); });
    item("Newproject1")->trigger();
    ASSERT_TRUE(again.done()) << again.remaining() << " steps left";
    EXPECT_EQ(table().RecordCount(), 3);  // cancelling lost nothing
}

}  // namespace sec_filings_journey_test
