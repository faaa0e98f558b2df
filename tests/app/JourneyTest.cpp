// Journeys through the program as a person takes them: the main window built as the program
// builds it, every window run with exec() as the program runs it, and answered through its
// widgets. A project is made from a data file, browsed, filtered, edited, typed into, saved,
// closed and reopened in a fresh window; another journey cancels every dialog on its way.
// Questions and messages are answered by the scripted services.

#include <memory>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/ScriptedUi.h"
#include "core/ZORSupportDatabase.h"
#include "document/DocumentEditing.h"
#include "forms/import/Excel3Frm.h"
#include "forms/import/ImportXMLFrm.h"
#include "forms/import/NewFileFrm.h"
#include "forms/import/NewFrm.h"
#include "forms/mainwindow/CaseDescFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/FilterEx.h"
#include "forms/mainwindow/IntroFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProgramProject.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/FormatSettings.h"
#include "support/ModalSteps.h"
#include "support/TempDir.h"

namespace journey_test {

namespace {

// Long enough (over 127 characters) that the delimited-text reader makes it a document.
QString story(const QString& who) {
    return who + QStringLiteral(" told a long story about the harbour, the boats that left at dawn, the storm of the "
                                "winter and the families who waited on the pier for news that came late.");
}

class Journey : public programtest::ProgramProcessTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* folder : {"work/KVD_Temp", "projects", "in"}) QDir().mkpath(path(folder));
        csv = writeFile("in/People.csv", ("NAME,AGE,STORY\r\nAlice,35,\"" + story("Alice") + "\"\r\nBob,51,\"" +
                                          story("Bob") + "\"\r\nCarol,28,\"" + story("Carol") + "\"\r\n")
                                             .toUtf8());
        start();
    }

    void TearDown() override {
        main.reset();
        endProcess();
    }

    // The program starts: its main window, shown and activated.
    void start() {
        startProcess();
        main = std::make_unique<TMain>(parts->session());
        parts->attach(*main);
        main->resize(1100, 750);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();
    }
    // The program ends (the window closed as its close box does) and starts again.
    void restart() {
        ASSERT_TRUE(main->close());
        main.reset();
        parts.reset();
        supportDatabase.reset();
        start();
    }

    QAction* item(const char* name) const { return main->menuItem(QString::fromLatin1(name)); }
    TCasesPane& pane() { return main->casesPane(); }
    TAdsTable& table() { return parts->dataModule().Table1; }
    QString field(const char* name) { return table().FieldByName(QString::fromLatin1(name))->AsString().trimmed(); }
    QString status() const { return main->statusPanel(0)->text(); }
    QString caption() const { return main->findChild<QLabel*>(QStringLiteral("CaptionCase"))->text(); }
    int gridRow(const QString& variable) {
        QTableWidget* grid = pane().dataGrid();
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == variable) return r;
        return -1;
    }
    QString gridValue(const QString& variable) {
        const int row = gridRow(variable);
        return row < 0 ? QStringLiteral("<no row>") : pane().dataGrid()->item(row, 1)->text();
    }
    QString memoText() { return pane().memo()->Memo().Text(); }
    void click(const char* name) {
        auto* b = main->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void pick(kvtest::ModalSteps& steps, const QString& file) {
        steps.then<QFileDialog>([file](QFileDialog* d) {
            // Typed into its name field, as a person does (a selection alone does not reach
            // the field while it has the focus).
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(file);
            static_cast<QDialog*>(d)->accept();  // as its Open or Save button does
        });
    }
    static void escape(QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }
    template <class W>
    static void cancel(kvtest::ModalSteps& steps) {
        steps.then<W>([](W* w) { escape(w); });
    }

    // Imports a data file through New > Import: the source item, the data file, the project's
    // name, then whatever the importer's own window needs.
    void importThroughNew(int sourceTag, const QString& dataFile, const QString& project,
                          const std::function<void(kvtest::ModalSteps&)>& importerWindow = {}) {
        kvtest::ModalSteps steps;
        steps.then<TNewDlg>([sourceTag](TNewDlg* d) {
            // The source menu opens under the button; choosing an item closes it first.
            QTest::mouseClick(d->ImportBtn, Qt::LeftButton);
            EXPECT_TRUE(d->PopupMenu1->isVisible());
            d->PopupMenu1->close();
            d->SourceItem(sourceTag)->trigger();
        });
        pick(steps, dataFile);
        pick(steps, project);
        if (importerWindow) importerWindow(steps);
        item("Newproject1")->trigger();
        EXPECT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }

    // Browse, filter, edit, type and save: the same steps for every source.
    void browseFilterEditTypeAndSave() {
        ASSERT_EQ(status(), QStringLiteral("1 / 3"));
        EXPECT_EQ(gridValue("NAME"), QStringLiteral("Alice"));
        click("NextCaseBtn");
        EXPECT_EQ(status(), QStringLiteral("2 / 3"));
        EXPECT_EQ(gridValue("NAME"), QStringLiteral("Bob"));
        click("FirstCaseBtn");
        EXPECT_EQ(gridValue("NAME"), QStringLiteral("Alice"));

        // Cases > Filter: AGE is greater than 40 keeps Bob alone, and Bob is the case shown.
        kvtest::ModalSteps filter;
        filter.then<TSimpleQuery>([](TSimpleQuery* q) {
            q->SetVar(QStringLiteral("AGE"), 1);
            q->SetOperator(QStringLiteral("is greater than"), 1);
            q->criteria(1)->setEditText(QStringLiteral("40"));
            QTest::mouseClick(q->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
        });
        item("FilterCmd")->trigger();
        ASSERT_TRUE(filter.done());
        EXPECT_EQ(caption(), QStringLiteral(" CASES: (Filtered: 1/3)"));
        EXPECT_EQ(status(), QStringLiteral("2 / 3"));
        EXPECT_EQ(gridValue("NAME"), QStringLiteral("Bob"));

        // Edit a value in the variables grid, and type into the document.
        QTableWidget* grid = pane().dataGrid();
        const int age = gridRow("AGE");
        ASSERT_GE(age, 0);
        grid->setCurrentCell(age, 1);
        grid->editItem(grid->item(age, 1));
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("52"));
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();  // the grid commits what was typed from its event loop
        EXPECT_EQ(field("AGE"), QStringLiteral("52"));
        EXPECT_EQ(field("NAME"), QStringLiteral("Bob"));
        ASSERT_TRUE(memoText().startsWith(QStringLiteral("Bob told")));
        pane().memo()->setFocus();
        pane().memo()->Memo().SetSelStart(0);
        QTest::keyClicks(pane().memo(), QStringLiteral("Edited: "));
        EXPECT_TRUE(pane().DocumentModified());

        ASSERT_TRUE(item("Save1")->isEnabled());
        item("Save1")->trigger();
        EXPECT_FALSE(parts->session().isModified());
    }

    // After a restart, the Reopen menu brings the project back with every change.
    void reopenAndFindEveryChange(const QString& project) {
        QMenu* reopen = main->menu(QStringLiteral("Reopenproject1"));
        ASSERT_NE(reopen, nullptr);
        ASSERT_FALSE(reopen->actions().isEmpty());
        EXPECT_TRUE(reopen->actions().first()->text().endsWith(QDir::toNativeSeparators(project)));
        reopen->actions().first()->trigger();
        ASSERT_TRUE(parts->session().isOpen());
        EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - ") + QFileInfo(project).fileName());
        EXPECT_EQ(caption(), QStringLiteral(" CASES: (Filtered: 1/3)"));
        EXPECT_EQ(gridValue("NAME"), QStringLiteral("Bob"));
        EXPECT_EQ(gridValue("AGE"), QStringLiteral("52"));
        EXPECT_EQ(memoText(), QStringLiteral("Edited: ") + story("Bob"));
    }

    ScriptedUi ui;
    std::unique_ptr<TMain> main;
    QString csv;
};

TEST_F(Journey, AProjectFromACsvFileIsBrowsedFilteredEditedSavedAndFoundAgain) {
    const QString project = path("projects/People.hprj");
    importThroughNew(3, csv, project);
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - People.hprj"));
    browseFilterEditTypeAndSave();
    restart();
    EXPECT_FALSE(parts->session().isOpen());
    reopenAndFindEveryChange(project);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().message.toStdString();
}

TEST_F(Journey, ATranscriptBecomesAProjectOfOneCaseThatOpensAgain) {
    const QString transcript = writeFile(QStringLiteral("data/Radio talk.trs"),
                                         "<Speakers>\n<Speaker id=\"spk1\" name=\"Ann\"/>\n</Speakers>\n"
                                         "<Episode>\n<Section type=\"report\">\n<Turn speaker=\"spk1\">\n"
                                         "<Sync time=\"0\"/>\nGood morning.\n</Turn>\n</Section>\n</Episode>\n");
    const QString project = path("projects/Radio.hprj");
    importThroughNew(13, transcript, project);  // "Transcriber..."
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(table().RecordCount(), 1);
    EXPECT_EQ(status(), QStringLiteral("1 / 1"));
    EXPECT_EQ(memoText().trimmed(), QStringLiteral("ANN - Good morning."));
    EXPECT_EQ(gridValue("FILE"), QStringLiteral("Radio talk"));
    restart();
    QMenu* reopen = main->menu(QStringLiteral("Reopenproject1"));
    ASSERT_FALSE(reopen->actions().isEmpty());
    reopen->actions().first()->trigger();
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(memoText().trimmed(), QStringLiteral("ANN - Good morning."));
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().message.toStdString();
}

// LibreOffice is one of the packages ./dev.sh installs; it skips only where it was left out.
TEST_F(Journey, AProjectFromAWorkbookMadeByLibreOfficeIsBrowsedFilteredEditedSavedAndFoundAgain) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed; ./dev.sh test installs libreoffice-calc-nogui";
    QProcess convert;
    convert.start(soffice, {"-env:UserInstallation=file://" + path("profile"), "--headless", "--convert-to", "xlsx",
                            "--outdir", path("in"), csv});
    ASSERT_TRUE(convert.waitForFinished(180000)) << "LibreOffice did not finish the conversion";
    const QString workbook = path("in/People.xlsx");
    ASSERT_TRUE(QFileInfo::exists(workbook)) << "LibreOffice wrote no workbook (exit code " << convert.exitCode()
                                             << "): " << convert.readAllStandardError().constData();

    const QString project = path("projects/Workbook.hprj");
    QString sheet;
    importThroughNew(2, workbook, project, [&](kvtest::ModalSteps& steps) {
        steps.then<TImportSpreadsheetDlg>([&](TImportSpreadsheetDlg* d) {
            sheet = d->SheetList->currentText();
            QTest::mouseClick(d->NextBtn, Qt::LeftButton);
        });
    });
    EXPECT_EQ(sheet, QStringLiteral("People"));
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Workbook.hprj"));
    browseFilterEditTypeAndSave();
    restart();
    reopenAndFindEveryChange(project);
}

TEST_F(Journey, EveryDialogCancelledOnTheWayLeavesTheMenusWorking) {
    // Project > New: each way in, cancelled at each of its windows.
    kvtest::ModalSteps steps;
    steps.then<TNewDlg>([](TNewDlg* d) { d->SourceItem(3)->trigger(); });
    cancel<QFileDialog>(steps);  // the data file
    steps.then<TNewDlg>([](TNewDlg* d) { d->SourceItem(3)->trigger(); });
    pick(steps, csv);
    cancel<QFileDialog>(steps);  // the project's name
    const QString xml = writeFile("in/people.xml", "<people><person name=\"Ann\" age=\"30\"/></people>");
    steps.then<TNewDlg>([](TNewDlg* d) { d->SourceItem(27)->trigger(); });  // "XML file..."
    pick(steps, xml);
    pick(steps, path("projects/Xml.hprj"));
    cancel<TImportXMLDlg>(steps);  // the importer's own window
    steps.then<TNewDlg>([](TNewDlg* d) { QTest::mouseClick(d->FromBlank, Qt::LeftButton); });
    steps.then<TNewFileForm>([](TNewFileForm* f) { QTest::mouseClick(f->CancelBtn, Qt::LeftButton); });
    cancel<TNewDlg>(steps);
    item("Newproject1")->trigger();
    EXPECT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_FALSE(parts->session().isOpen());
    EXPECT_FALSE(QFileInfo::exists(path("projects/Xml.hprj")));

    // Open, Restore and About, each closed without choosing.
    for (const char* command : {"Open1", "Restore1"}) {
        kvtest::ModalSteps dialog;
        cancel<QFileDialog>(dialog);
        item(command)->trigger();
        EXPECT_TRUE(dialog.done()) << command;
    }
    {
        kvtest::ModalSteps about;
        about.then<TIntro>([](TIntro* d) { QTest::mouseClick(d->OKBtn, Qt::LeftButton); });
        item("About1")->trigger();
        EXPECT_TRUE(about.done());
    }

    // With a project open: the filter, the case descriptor, Save as and Backup, cancelled.
    importThroughNew(3, csv, path("projects/People.hprj"));
    ASSERT_TRUE(parts->session().isOpen());
    {
        kvtest::ModalSteps dialogs;
        cancel<TSimpleQuery>(dialogs);
        item("FilterCmd")->trigger();
        EXPECT_TRUE(dialogs.done()) << "filter";
        EXPECT_EQ(caption(), QStringLiteral(" CASES:"));
    }
    {
        kvtest::ModalSteps dialogs;
        cancel<TCaseDescForm>(dialogs);
        item("CaseDescriptor")->trigger();
        EXPECT_TRUE(dialogs.done()) << "case descriptor";
    }
    for (const char* command : {"Saveas1", "Backup3"}) {
        kvtest::ModalSteps dialog;
        cancel<QFileDialog>(dialog);
        item(command)->trigger();
        EXPECT_TRUE(dialog.done()) << command;
    }
    EXPECT_TRUE(parts->session().isOpen());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Every menu of the menu bar still opens.
    for (QAction* top : main->menuBar()->actions()) {
        QMenu* menu = top->menu();
        if (!menu || !top->isVisible()) continue;
        menu->popup(main->mapToGlobal(QPoint(30, 30)));
        EXPECT_TRUE(menu->isVisible()) << top->text().toStdString();
        menu->close();
    }
    EXPECT_TRUE(main->close());
}

}  // namespace

}  // namespace journey_test
