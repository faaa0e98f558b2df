// A researcher turns texts into dates and documents into strings, and combines variables into a
// document, in the running program: a string of dates becomes a date variable (Variables >
// Transform > String -> Date) and then, in place, a date-and-time variable (String -> Date &&
// Time); the document variable's text becomes a string (Document -> String); the cases' names
// and dates are combined into a document variable (Variables > Restructure > Concatenate..., on
// a developer's machine); everything is saved and read back.

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/statistics/CombineDocFrm.h"
#include "forms/statistics/DocToStrFrm.h"
#include "forms/statistics/StringToDateFrm.h"
#include "platform/richtext/RichText.h"
#include "statistics/CaseTableChange.h"
#include "support/ModalSteps.h"

namespace transform_text_journey_test {

namespace {

// Runs one long scenario on the main window in which later steps build on earlier ones: the test
// fills two extra variables, converts them through the dialogs, and then combines the DAY variable
// made on the way into a document. Each dialog is scripted before the menu action that opens it,
// and the case table is read back afterwards through small helpers. Those helpers fetch the table
// anew on each call, so the same checks serve before saving and after reopening. Helpers that walk
// the table put its cursor back, because the window works on the same table.
class TransformTextJourney : public codingtest::CodingWindow {
protected:
    // The variables are added in the constructor because GoogleTest runs it before SetUp, so the
    // list is complete by the time any set-up code reads it.
    TransformTextJourney() {
        NewFile::NewVariable when;
        when.name = QStringLiteral("WHEN");
        when.dataType = QStringLiteral("Short String");
        // The longest text written later, "4 March 2021, 14:30", has 19 characters, so 30 holds it
        // uncut.
        when.stringLength = 30;
        extraVariables.push_back(when);
        NewFile::NewVariable met;
        met.name = QStringLiteral("MET");
        met.dataType = QStringLiteral("Numeric");
        extraVariables.push_back(met);
    }
    // The flag is global and the test turns it on. Resetting it here works even when a failed
    // ASSERT leaves the test body early, so later tests do not inherit it.
    void TearDown() override {
        KMisc::DeveloperMode = false;
        CodingWindow::TearDown();
    }
    // Returns one entry per case, in table order. A missing field gives "?" for each case instead
    // of a crash, and with a date format a null date gives an empty string, which keeps "no date"
    // apart from "no variable".
    QStringList column(const char* name, const char* dateFormat = nullptr) {
        QStringList out;
        TAdsTable& t = parts->dataModule().Table1;
        const quint32 at = t.AdsGetRecordNum();
        TField* f = t.FindField(QString::fromLatin1(name));
        for (t.First(); !t.Eof(); t.Next()) {
            if (!f)
                out << QStringLiteral("?");
            else if (dateFormat)
                out << (f->IsNull() ? QString() : f->AsDateTime().toString(QString::fromLatin1(dateFormat)));
            else
                out << f->AsString().trimmed();
        }
        // The loop ends past the last record, so the cursor goes back to the case it was on.
        t.AdsGotoRecord(at);
        return out;
    }
    // Reads the document of the first case only, then restores the cursor.
    QStringList documentLines(const char* name) {
        TAdsTable& t = parts->dataModule().Table1;
        const quint32 at = t.AdsGetRecordNum();
        t.First();
        richtext::RichText r;
        r.LoadFromBytes(t.FieldByName(QString::fromLatin1(name))->AsVariant().toByteArray());
        t.AdsGotoRecord(at);
        // The two-character break must come first in the pattern: "a\r\nb" then gives two lines,
        // whereas matching "\r" first would put an empty line between them and shift the indexes
        // checked later.
        return r.Text().split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    }
    // A missing field yields ftUnknown, so a comparison fails with a message and no null pointer
    // is followed.
    TFieldType type(const char* name) {
        TField* f = parts->dataModule().Table1.FindField(QString::fromLatin1(name));
        return f ? f->DataType() : ftUnknown;
    }
    void selectVariable(const QString& name) {
        QTableWidget* grid = main->casesPane().dataGrid();
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0) && grid->item(r, 0)->text() == name) {
                grid->setCurrentCell(r, 0);
                return;
            }
        // This failure is not fatal: the test goes on with whatever variable was selected before.
        ADD_FAILURE() << "no variable " << name.toStdString();
    }
    template <class T>
    static T* child(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        // EXPECT is used because GoogleTest's ASSERT macros need a function returning void, so a
        // null pointer is still returned after the failure is reported.
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
};

TEST_F(TransformTextJourney, DatesStringsAndACombinedDocumentSavedAndReadBack) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    TAdsTable& t = parts->dataModule().Table1;
    const QStringList whens = {QStringLiteral("4 March 2021, 14:30"), QStringLiteral("12 November 2020")};
    int i = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        t.FieldByName(QStringLiteral("WHEN"))->SetAsString(whens[i]);
        // The increment comes after the text is picked: the first case gets whens[0] and MET 1,
        // the second whens[1] and MET 2. The list has two texts, so the table must hold no more
        // than two cases.
        t.FieldByName(QStringLiteral("MET"))->SetAsInteger(++i);
        t.Post();
    }
    t.First();
    // Only code 1 gets a label; the second case's code 2 stays unlabelled on purpose, for the
    // label conversion below.
    ASSERT_TRUE(CaseTableChange::SetLabelLines(QStringLiteral("MET"), {QStringLiteral("1 = 'May 6, 2019'")}));

    // String -> Date into a new variable: the day only.
    selectVariable(QStringLiteral("WHEN"));
    {
        // The steps are queued before the action is triggered, since a modal dialog holds up the
        // caller until it closes.
        kvtest::ModalSteps steps;
        steps.then<TStringToDateDlg>([&](TStringToDateDlg* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("String to Date"));
            EXPECT_TRUE(child<QRadioButton>(d, "isMDY")->isChecked());
            auto* ok = child<QPushButton>(d, "OKBtn");
            EXPECT_FALSE(ok->isEnabled()) << "no name yet";
            // Keys are sent one by one so that the field handles them as typing: the leading digit
            // is dropped and the rest turned to capitals.
            QTest::keyClicks(child<QLineEdit>(d, "NewVarName"), QStringLiteral("2day"));
            EXPECT_EQ(child<QLineEdit>(d, "NewVarName")->text(), QStringLiteral("DAY"));
            // The texts put the day first, so the preset month-first order has to be changed.
            child<QRadioButton>(d, "isDMY")->click();
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        item("StringDate1")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(type("DAY"), ftDate);
    // This format prints no time, so it is the ftDate check above that shows 14:30 was not kept.
    EXPECT_EQ(column("DAY", "yyyy-MM-dd"), (QStringList{"2021-03-04", "2020-11-12"}));

    // String -> Date && Time in place: every text holds a date, so nothing is asked.
    selectVariable(QStringLiteral("WHEN"));
    {
        kvtest::ModalSteps steps;
        steps.then<TStringToDateDlg>([&](TStringToDateDlg* d) {
            // Overwriting needs no new name, so none is typed before OK.
            child<QRadioButton>(d, "isOverwrite")->click();
            child<QRadioButton>(d, "isDMY")->click();
            QTest::mouseClick(child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        });
        item("StringDateTime1")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(type("WHEN"), ftDateTime);
    // A text without a time becomes midnight, as the second case shows. In Qt formats "MM" is the
    // month and "mm" the minutes.
    EXPECT_EQ(column("WHEN", "yyyy-MM-dd hh:mm"), (QStringList{"2021-03-04 14:30", "2020-11-12 00:00"}));

    // Nominal -> Date, from the variables' pop-up only: the labels are read, not the codes; a
    // code without a label is no date.
    selectVariable(QStringLiteral("MET"));
    {
        QMenu* popup = main->findChild<QMenu*>(QStringLiteral("TransformPopup"));
        ASSERT_NE(popup, nullptr);
        // The pop-up is never opened on screen, so the signal is sent by hand to let its items
        // adapt to the selected variable.
        emit popup->aboutToShow();
        QAction* nominal = popup->findChild<QAction*>(QStringLiteral("NominalDate1"));
        ASSERT_NE(nominal, nullptr);
        EXPECT_TRUE(nominal->isVisible());
        // MET is numeric, so the entry for string variables must be hidden.
        EXPECT_FALSE(popup->findChild<QAction*>(QStringLiteral("StringDate2"))->isVisible());
        kvtest::ModalSteps steps;
        steps.then<TStringToDateDlg>([&](TStringToDateDlg* d) {
            QTest::keyClicks(child<QLineEdit>(d, "NewVarName"), QStringLiteral("metday"));
            QTest::mouseClick(child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        });
        nominal->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(type("METDAY"), ftDate);
    // Case 1 has code 1, labelled 'May 6, 2019', and gets that date; case 2 has code 2 without a
    // label, so its date is null and reads as "".
    EXPECT_EQ(column("METDAY", "yyyy-MM-dd"), (QStringList{"2019-05-06", ""}));

    // Document -> String at a given width.
    selectVariable(QStringLiteral("TEXT"));
    {
        kvtest::ModalSteps steps;
        steps.then<TDocToStringDlg>([&](TDocToStringDlg* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Document to String"));
            EXPECT_TRUE(child<QRadioButton>(d, "isAutoSize")->isChecked());
            QTest::keyClicks(child<QLineEdit>(d, "NewVarName"), QStringLiteral("gist"));
            child<QSpinBox>(d, "VarSize")->setValue(12);
            EXPECT_TRUE(child<QRadioButton>(d, "isMaxLength")->isChecked()) << "typing a width chooses it";
            QTest::mouseClick(child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        });
        item("DocumentToString")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    // Both texts are cut at exactly 12 characters, the space included: 5 + 1 + 6.
    EXPECT_EQ(column("GIST"), (QStringList{"Alice talked", "Bruno rememb"}));
    EXPECT_EQ(type("TEXT"), ftBlob) << "the document stays";

    // Concatenate: the Restructure submenu shows on a developer's machine only.
    QMenu* variables = main->menu(QStringLiteral("VariableMenu"));
    emit variables->aboutToShow();
    EXPECT_FALSE(item("Restructure1")->isVisible());
    KMisc::DeveloperMode = true;
    // The signal is sent again after the flag changes so that the menu's items are brought up to
    // date.
    emit variables->aboutToShow();
    EXPECT_TRUE(item("Restructure1")->isVisible());
    ASSERT_TRUE(item("Combine3")->isEnabled());
    {
        kvtest::ModalSteps steps;
        steps.then<TCombineDocDlg>([&](TCombineDocDlg* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Combine variables in a document"));
            EXPECT_EQ(child<QLineEdit>(d, "edVarName")->text(), QStringLiteral("SUMMARY"));
            EXPECT_FALSE(child<QCheckBox>(d, "cbKeepCoding")->isEnabled());
            child<QRadioButton>(d, "rbSelected")->click();
            auto* ok = child<QPushButton>(d, "OKBtn");
            // With the "selected" choice, OK stays disabled until at least one variable is ticked.
            EXPECT_FALSE(ok->isEnabled()) << "nothing selected";
            auto* list = child<QListWidget>(d, "clVarList");
            for (const char* name : {"NAME", "DAY"})
                list->findItems(QString::fromLatin1(name), Qt::MatchExactly).value(0)->setCheckState(Qt::Checked);
            EXPECT_TRUE(list->findItems(QStringLiteral("R3C_N0"), Qt::MatchExactly).isEmpty());
            ASSERT_TRUE(ok->isEnabled());
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        item("Combine3")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(type("SUMMARY"), ftBlob);
    QStringList summary = documentLines("SUMMARY");
    // Must be an ASSERT: index 3 is read below, and reading past the end of the list is not
    // allowed.
    ASSERT_GE(summary.size(), 4);
    EXPECT_EQ(summary.at(1), QStringLiteral("NAME: Alice"));
    // Only the start of the line is compared, which leaves the way the date is written open.
    EXPECT_TRUE(summary.at(3).startsWith(QStringLiteral("DAY: "))) << summary.at(3).toStdString();

    save();
    ASSERT_FALSE(parts->session().isModified());
    // From here on the values come from the saved project, so the repeated checks show that the
    // new types and contents were stored.
    reopen();
    EXPECT_EQ(column("DAY", "yyyy-MM-dd"), (QStringList{"2021-03-04", "2020-11-12"}));
    EXPECT_EQ(type("WHEN"), ftDateTime);
    EXPECT_EQ(column("WHEN", "yyyy-MM-dd hh:mm"), (QStringList{"2021-03-04 14:30", "2020-11-12 00:00"}));
    EXPECT_EQ(column("GIST"), (QStringList{"Alice talked", "Bruno rememb"}));
    EXPECT_EQ(column("METDAY", "yyyy-MM-dd"), (QStringList{"2019-05-06", ""}));
    summary = documentLines("SUMMARY");
    ASSERT_GE(summary.size(), 2);
    EXPECT_EQ(summary.at(1), QStringLiteral("NAME: Alice"));
    // The choices are remembered for the next time.
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("COMBINE"), QStringLiteral("Variable list"), ""),
              QStringLiteral("[NAME;DAY]"));
}

}  // namespace

}  // namespace transform_text_journey_test
