// The cases pane of the main window over a real project of 200 cases: the case list, the
// filter dialog, navigation, the variables grid, the document view, saving and reopening.

#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/StudyProject.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/ScriptedUi.h"
#include "core/ZORSupportDatabase.h"
#include "core/fastdb.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "forms/import/NewFrm.h"
#include "import/data/ImportDispatch.h"
#include "forms/mainwindow/CaseDescFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/FilterEx.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/MenuEditFrm.h"
#include "forms/mainwindow/ProgramProject.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/richtext/WPRichText.h"
#include "import/data/NewFile.h"
#include "mainwindow/CaseFilter.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/FormatSettings.h"
#include "support/TempDir.h"

namespace cases_pane_test {

using namespace MainUnit;

namespace {

// Each test starts with the main window open on a new project of 200 cases, the first one current.
// Commands go through real menu items, buttons and keys or straight to the pane, while modal
// dialogs are handed to fillDialog, which fills them and gives their result in place of a user.
// The helpers read either what the window shows (caption, status, grid, memo) or what the table
// and the log hold, so a test can compare the two.
class CasesPaneTest : public programtest::ProgramProcessTest {
protected:
    // The order matters: path() needs the temporary directory, the project is built through the
    // session that the window is then given, and execDialog is in place before the window is
    // shown, so no dialog run through it waits for a user. Messages from building the project are
    // dropped so that tests count from zero.
    void SetUp() override {
        TempDirTest::SetUp();
        startProcess();
        study = path("projects/Study.hprj");
        std::vector<kvtest::StudyCase> cases;
        // Names are padded to three digits, P001 to P200, and the substring filters below depend
        // on that. Cases 7, 14 and so on up to 196 get an empty document.
        for (int i = 1; i <= 200; ++i)
            cases.push_back({QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')),
                             i % 7 == 0 ? QString() : QStringLiteral("Document of case %1.").arg(i)});
        ASSERT_TRUE(kvtest::MakeStudyProject(parts->session(), parts->dataModule(), study, cases));
        ui.messages.clear();
        main = std::make_unique<TMain>(parts->session());
        parts->attach(*main);
        main->resize(1000, 700);
        // fillDialog is looked up when a dialog runs, not here, so a test can swap it between two
        // commands. While it is empty the answer is 0, the value of QDialog::Rejected.
        pane().execDialog = [this](QDialog* dialog) { return fillDialog ? fillDialog(dialog) : 0; };
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();
        main->OpenTheFile(study);
        ASSERT_TRUE(parts->session().isOpen());
    }
    // The window goes first because it was built on the session held by parts.
    void TearDown() override {
        main.reset();
        endProcess();
    }

    TCasesPane& pane() { return main->casesPane(); }
    TAdsTable& table() { return parts->dataModule().Table1; }
    template <class W>
    W* child(const char* name) {
        // Null unless a child has this object name and is a W, so the type asked for must match
        // the widget as well as the name.
        return main->findChild<W*>(QString::fromLatin1(name));
    }
    QString caption() { return child<QLabel>("CaptionCase")->text(); }
    QString status() { return main->statusPanel(0)->text(); }
    // Reads the table's current record, not the grid, and trims it so that padding in a
    // fixed-width column does not affect comparisons.
    QString field(const char* name) { return table().FieldByName(QString::fromLatin1(name))->AsString().trimmed(); }
    // Finds a variable by the name in column 0. The result -1 means the grid does not list it;
    // item() gives null for that row, so callers that read a cell need a listed variable.
    int gridRow(const QString& variable) {
        QTableWidget* grid = pane().dataGrid();
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == variable) return r;
        return -1;
    }
    QString memoText() { return pane().memo()->Memo().Text(); }
    // Collects the command codes in table order, so last() is the newest entry when entries are
    // appended. The walk leaves the log's cursor at the end, and without a log table the list is
    // empty.
    QStringList logged() {
        QStringList codes;
        TDataSet* log = parts->dataModule().LogTable;
        if (!log) return codes;
        for (log->First(); !log->Eof(); log->Next())
            codes << log->FieldByName(QStringLiteral("Command"))->AsString().trimmed();
        return codes;
    }
    void click(const char* button) {
        auto* b = child<QAbstractButton>(button);
        // A failure here returns from click() and marks the test as failed, but the calling test
        // runs on.
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Fills the filter dialog's first row and presses one of its buttons.
    std::function<int(QDialog*)> filterBy(const QString& variable, const QString& op, const QString& criterion,
                                          const char* button = "OKBtn") {
        // The strings are captured by value because the function runs long after filterBy() has
        // returned. The button name is copied as a pointer only, so it should be a literal. A
        // dialog of another type is answered with 0, and the result is read after the click, once
        // the button has set it.
        return [=](QDialog* dialog) {
            auto* query = qobject_cast<TSimpleQuery*>(dialog);
            if (!query) return 0;
            query->SetVar(variable, 1);
            query->SetOperator(op, 1);
            query->criteria(1)->setEditText(criterion);
            QTest::mouseClick(query->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
            return query->result();
        };
    }

    ScriptedUi ui;
    std::unique_ptr<TMain> main;
    QString study;
    std::function<int(QDialog*)> fillDialog;
};

TEST_F(CasesPaneTest, OpeningListsEveryCaseAndShowsTheFirst) {
    EXPECT_EQ(caption(), QStringLiteral(" CASES:"));
    EXPECT_EQ(pane().nodes().size(), 200u);
    // The left number is the record number in the whole table and the right one the total. Neither
    // is a position in a filtered list, as the filter test shows.
    EXPECT_EQ(status(), QStringLiteral("1 / 200"));
    EXPECT_EQ(pane().dataGrid()->item(gridRow("NAME"), 1)->text(), QStringLiteral("P001"));
    EXPECT_EQ(pane().dataGrid()->item(gridRow("TEXT"), 1)->text(), QStringLiteral("[DOCUMENT]"));
    // The grid has no row for this name.
    EXPECT_EQ(gridRow("R3C_N0"), -1);
    EXPECT_EQ(child<QComboBox>("TextList")->currentText(), QStringLiteral("TEXT"));
    EXPECT_EQ(memoText(), QStringLiteral("Document of case 1."));
    EXPECT_FALSE(pane().memo()->ReadOnly());
    EXPECT_FALSE(parts->session().isModified());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CasesPaneTest, FilterMoveEditSaveAndReopen) {
    // Filter: names containing "P01" keep P010 to P019.
    fillDialog = filterBy("NAME", "contains", "P01");
    main->menuItem("FilterCmd")->trigger();
    EXPECT_EQ(caption(), QStringLiteral(" CASES: (Filtered: 10/200)"));
    EXPECT_EQ(child<QLabel>("CaptionCase")->toolTip(), QStringLiteral("CASES: (Filtered: 10/200)"));
    // In this expression language $ tests whether the left string occurs in the right one. TRIM
    // drops the padding of the field before the comparison.
    EXPECT_EQ(FilterEx::CaseFilterExpression, QStringLiteral("  ('P01' $ TRIM(NAME))"));
    EXPECT_TRUE(logged().contains("RAF"));
    // Case 1 is not listed: the first listed case becomes current, so an edit changes a case
    // the list shows.
    EXPECT_EQ(status(), QStringLiteral("10 / 200"));
    // The status showed 10, the case's record number, although P010 is the first of the ten listed
    // cases.
    EXPECT_EQ(field("NAME"), QStringLiteral("P010"));
    EXPECT_EQ(pane().dataGrid()->item(gridRow("NAME"), 1)->text(), QStringLiteral("P010"));
    click("LastcaseBtn");
    // The last listed case is P019, so the button stops at record 19 and not at 200.
    EXPECT_EQ(status(), QStringLiteral("19 / 200"));
    click("FirstCaseBtn");
    EXPECT_EQ(status(), QStringLiteral("10 / 200"));

    // Move through the listed cases.
    pane().MoveToRecord(10);
    EXPECT_EQ(field("NAME"), QStringLiteral("P010"));
    click("NextCaseBtn");
    EXPECT_EQ(status(), QStringLiteral("11 / 200"));
    click("NextCaseBtn");
    click("PriorCaseBtn");
    // Two steps were made since record 11 was checked, to 12 and back.
    EXPECT_EQ(field("NAME"), QStringLiteral("P011"));

    // Edit a value in the grid and the document in the view.
    QTableWidget* grid = pane().dataGrid();
    const int row = gridRow("NAME");
    grid->setCurrentCell(row, 1);
    // Setting the item's text is enough to store the value: the table's field is checked right
    // after, with no separate save step.
    grid->item(row, 1)->setText(QStringLiteral("Changed"));
    EXPECT_EQ(field("NAME"), QStringLiteral("Changed"));
    pane().memo()->setFocus();
    // With the caret at the start the typed text lands in front, which gives "Edited Document of
    // case 11." after reopening.
    pane().memo()->Memo().SetSelStart(0);
    QTest::keyClicks(pane().memo(), QStringLiteral("Edited "));
    EXPECT_TRUE(pane().DocumentModified());
    click("NextCaseBtn");  // moving on writes the document into its own case
    EXPECT_FALSE(pane().DocumentModified());
    EXPECT_EQ(field("NAME"), QStringLiteral("P012"));
    EXPECT_EQ(memoText(), QStringLiteral("Document of case 12."));

    // Saving comes before reopening so that the checks below read the stored project and not
    // values still held in memory.
    main->menuItem("Save1")->trigger();
    EXPECT_FALSE(parts->session().isModified());

    // Reopen: the filter, the value and the document are there; the renamed case left the filter.
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    // Record 11 is now named "Changed" and no longer contains "P01", which leaves P010 and P012 to
    // P019: nine cases.
    EXPECT_EQ(caption(), QStringLiteral(" CASES: (Filtered: 9/200)"));
    // The renamed case is outside the filter, yet MoveToRecord() still reaches it by record
    // number.
    pane().MoveToRecord(11);
    EXPECT_EQ(field("NAME"), QStringLiteral("Changed"));
    EXPECT_EQ(memoText(), QStringLiteral("Edited Document of case 11."));
    EXPECT_TRUE(ui.messages.empty());

    // Ignore removes the filter and logs it.
    fillDialog = [](QDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("BitBtn2")), Qt::LeftButton);
        return dialog->result();
    };
    main->menuItem("FilterCmd")->trigger();
    EXPECT_EQ(caption(), QStringLiteral(" CASES:"));
    EXPECT_EQ(logged().last(), QStringLiteral("RIF"));
    // Removing the filter keeps the current case; it does not go back to the first.
    EXPECT_EQ(status(), QStringLiteral("11 / 200"));
}

TEST_F(CasesPaneTest, ALoggedFilterIsRunAgainFromItsOptions) {
    // "P1" occurs in P100 to P199 only, since P010 has a zero after the P. Leaving out those 100
    // names keeps the other 100.
    fillDialog = filterBy("NAME", "does not contain", "P1");
    main->menuItem("FilterCmd")->trigger();
    // Kept for comparison, because Ignore below clears the filter and the replay has to build the
    // same expression again.
    const QString expression = FilterEx::CaseFilterExpression;
    EXPECT_EQ(caption(), QStringLiteral(" CASES: (Filtered: 100/200)"));
    fillDialog = [](QDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("BitBtn2")), Qt::LeftButton);
        return dialog->result();
    };
    main->menuItem("FilterCmd")->trigger();
    ASSERT_EQ(caption(), QStringLiteral(" CASES:"));

    // The log viewer hands over the entry's options without the bold markers.
    TDataSet* log = parts->dataModule().LogTable;
    QString options;
    // Later matches overwrite earlier ones, so the newest RAF entry wins. Its options are the
    // third tab-separated part of the field.
    for (log->First(); !log->Eof(); log->Next())
        if (log->FieldByName(QStringLiteral("Command"))->AsString().trimmed() == QLatin1String("RAF"))
            options = log->FieldByName(QStringLiteral("Options"))->AsString().section(u'\t', 2, 2);
    options.remove(QStringLiteral("<B>")).remove(QStringLiteral("</B>"));
    LogFrm::LogOptionList = options.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Nothing is filled in this time: the dialog must already hold the logged variable, operator
    // and criterion, so pressing OK is enough to restore the filter.
    fillDialog = [](QDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
        return dialog->result();
    };
    pane().LoadLogOptions();
    EXPECT_EQ(FilterEx::CaseFilterExpression, expression);
    EXPECT_EQ(caption(), QStringLiteral(" CASES: (Filtered: 100/200)"));
    // The list is global and would otherwise still hold these options in a later test of the same
    // process.
    LogFrm::LogOptionList.clear();
}

// A store of saved queries that keeps them in memory and gives back the last one saved.
class MemoryQueryStore : public FilterEx::SavedQueryStore {
public:
    // Gives one character per saved query, repeats included. With nothing saved the string is
    // empty, and the dialog keeps its load button disabled.
    QString ExistingQueryTypes() override {
        QString types;
        for (const auto& q : saved) types += q.first;
        return types;
    }
    void SaveQuery(QChar type, const QString& description, const QString& text) override {
        saved.emplace_back(type, text);
        descriptions << description;
    }
    // Counts the call before anything else, so a cancelled load is counted too. The search runs
    // from the back to find the newest query of the type; cancelling and finding none both give an
    // empty string.
    QString LoadQuery(QChar type) override {
        ++loads;
        if (cancel) return QString();
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            if (it->first == type) return it->second;
        return QString();
    }
    std::vector<std::pair<QChar, QString>> saved;
    QStringList descriptions;
    int loads = 0;
    bool cancel = false;
};

TEST_F(CasesPaneTest, FiltersAreSavedAndLoadedByTheDialogsButtons) {
    MemoryQueryStore store;
    pane().queryStore = &store;
    // The flags start with the opposite of what is expected, so the test fails if the dialog
    // function never runs.
    bool loadEnabledBefore = true, loadEnabledAfter = false, shown = false;
    QString criterionAfterLoad, criterionAfterCancel;
    fillDialog = [&](QDialog* dialog) {
        auto* query = qobject_cast<TSimpleQuery*>(dialog);
        if (!query) return 0;
        auto* save = query->findChild<QPushButton*>(QStringLiteral("SaveQueryBtn"));
        auto* load = query->findChild<QPushButton*>(QStringLiteral("LoadQueryBtn"));
        shown = !save->isHidden() && !load->isHidden();
        loadEnabledBefore = load->isEnabled();
        query->SetVar(QStringLiteral("NAME"), 1);
        query->SetOperator(QStringLiteral("contains"), 1);
        query->criteria(1)->setEditText(QStringLiteral("P01"));
        QTest::mouseClick(save, Qt::LeftButton);
        loadEnabledAfter = load->isEnabled();
        // Clears the row first, so that the values read after the load can only come from the
        // store.
        query->SetVar(QStringLiteral("<none>"), 1);
        QTest::mouseClick(load, Qt::LeftButton);
        criterionAfterLoad = query->var(1)->currentText() + u'|' + query->op(1)->currentText() + u'|' +
                             query->criteria(1)->currentText();
        // From here LoadQuery() gives an empty string, which the dialog has to take as a cancel
        // and leave its row alone.
        store.cancel = true;
        QTest::mouseClick(load, Qt::LeftButton);
        criterionAfterCancel = query->criteria(1)->currentText();
        QTest::mouseClick(query->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
        return query->result();
    };
    pane().FilterCmdClick();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(loadEnabledBefore);
    EXPECT_TRUE(loadEnabledAfter);
    ASSERT_EQ(store.saved.size(), 1u);
    EXPECT_EQ(store.saved[0].first, QChar(u'F'));
    // Each part ends with U+001E: the variable, the operator, two empty parts and then the
    // criterion.
    EXPECT_EQ(store.saved[0].second, QStringLiteral("NAME\u001Econtains\u001E\u001E\u001EP01\u001E"));
    // The description joins its words with no-break spaces, so a search for plain spaces would not
    // match.
    EXPECT_TRUE(store.descriptions[0].contains(QStringLiteral("NAME\u00A0contains\u00A0P01")));
    EXPECT_EQ(criterionAfterLoad, QStringLiteral("NAME|contains|P01"));
    EXPECT_EQ(criterionAfterCancel, QStringLiteral("P01"));  // a cancelled load changes nothing
    // One load that brought the query back and one that was cancelled.
    EXPECT_EQ(store.loads, 2);
    EXPECT_EQ(caption(), QStringLiteral(" CASES: (Filtered: 10/200)"));
}

TEST_F(CasesPaneTest, ACodeFilterJoinsTheCaseFilterAndStaysWhenItIsIgnored) {
    // The code filter is a global string that the pane joins to the dialog's own filter with AND.
    // Each side is set in parentheses so that neither can change how the other is read.
    FilterEx::CodeFilterString = QStringLiteral("('9' $ NAME)");
    fillDialog = filterBy("NAME", "contains", "P01");
    pane().FilterCmdClick();
    EXPECT_EQ(FilterEx::CaseFilterExpression, QStringLiteral("(  ('P01' $ TRIM(NAME))) AND ('9' $ NAME)"));
    // Of P010 to P019 only P019 contains a 9.
    EXPECT_EQ(caption(), QStringLiteral(" CASES: (Filtered: 1/200)"));
    fillDialog = filterBy("NAME", "contains", "P01", "BitBtn2");
    pane().FilterCmdClick();
    EXPECT_EQ(FilterEx::CaseFilterExpression, QStringLiteral("('9' $ NAME)"));
    // Without the dialog's filter the code filter is left alone. The digit 9 occurs in 19 names up
    // to P099 and in 19 from P100 to P199, which makes 38.
    EXPECT_EQ(caption(), QStringLiteral(" CASES: (Filtered: 38/200)"));
    EXPECT_EQ(logged().count(QStringLiteral("RIF")), 1);
    // Releasing the toolbar button keeps the code filter too.
    pane().MainFilterBtnClick(false);
    EXPECT_EQ(caption(), QStringLiteral(" CASES: (Filtered: 38/200)"));
    // With the code filter emptied, the next release leaves nothing to filter by and the caption
    // goes back to its plain form.
    FilterEx::CodeFilterString.clear();
    pane().MainFilterBtnClick(false);
    EXPECT_EQ(caption(), QStringLiteral(" CASES:"));
    // RIF is logged once for Ignore and once for each of the two releases, even for the release
    // that left the code filter in force.
    EXPECT_EQ(logged().count(QStringLiteral("RIF")), 3);
}

TEST_F(CasesPaneTest, TheSimpleMenuLevelHidesSavedFilters) {
    MemoryQueryStore store;
    pane().queryStore = &store;
    // The 18th of the 25 characters is '2' and the others are '1'. Under this setting the dialog
    // hides both buttons although a query store is attached.
    KMisc::UserRights = QString(17, u'1') + u'2' + QString(7, u'1');
    bool hidden = false;
    fillDialog = [&](QDialog* dialog) {
        auto* query = qobject_cast<TSimpleQuery*>(dialog);
        if (!query) return 0;
        hidden = query->findChild<QPushButton*>(QStringLiteral("SaveQueryBtn"))->isHidden() &&
                 query->findChild<QPushButton*>(QStringLiteral("LoadQueryBtn"))->isHidden();
        // Answers 0 without pressing a button, since only the visibility of the buttons matters
        // here.
        return 0;
    };
    pane().FilterCmdClick();
    EXPECT_TRUE(hidden);
}

TEST_F(CasesPaneTest, AltNextSkipsEmptyDocumentsAndStopsAtTheEnd) {
    pane().MoveToRecord(6);
    // The modifier comes from the scripted UI, so the plain click below counts as an Alt click
    // until it is reset.
    ui.modifiers = Qt::AltModifier;
    click("NextCaseBtn");  // case 7 has no document
    EXPECT_EQ(status(), QStringLiteral("8 / 200"));
    pane().MoveToRecord(199);
    click("NextCaseBtn");
    EXPECT_EQ(status(), QStringLiteral("200 / 200"));
    // There is no case after 200, so the click leaves the current one in place and does not wrap
    // round to the first.
    click("NextCaseBtn");
    EXPECT_EQ(status(), QStringLiteral("200 / 200"));
    ui.modifiers = Qt::NoModifier;
    click("LastcaseBtn");
    EXPECT_EQ(status(), QStringLiteral("200 / 200"));
}

TEST_F(CasesPaneTest, CtrlDeleteAsksChecksTheRightAndLogs) {
    QTableView* list = pane().flatList();
    ASSERT_TRUE(list->isVisible());
    pane().MoveToRecord(3);
    // Answers the question with No: it must be asked once and the record count must stay the same.
    ui.answers = {UiServices::mrNo};
    QTest::keyClick(list, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(table().AdsGetRecordCount(false), 200u);
    ASSERT_EQ(ui.messages.size(), 1u);

    ui.answers = {UiServices::mrYes};
    QTest::keyClick(list, Qt::Key_Delete, Qt::ControlModifier);
    // The count falls at once, because the deleted record is packed away and not just marked.
    EXPECT_EQ(table().AdsGetRecordCount(false), 199u);
    EXPECT_EQ(logged().last(), QStringLiteral("RDE"));
    EXPECT_EQ(pane().nodes().size(), 199u);
    // The record number that followed the deleted case is current again after the pack.
    EXPECT_EQ(status(), QStringLiteral("4 / 199"));
    // Record 3 is gone, so P004 moved to number 3 and P005 to number 4. The pane goes back to
    // number 4, which is why P005 is current and not P004.
    EXPECT_EQ(field("NAME"), QStringLiteral("P005"));

    // The second character is '0', which takes away the right to delete. The key then brings up
    // one plain message instead of a yes/no question, and no case is removed.
    KMisc::UserRights = QStringLiteral("10111111111111111111");
    ui.messages.clear();
    QTest::keyClick(list, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(table().AdsGetRecordCount(false), 199u);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_FALSE(ui.messages[0].yesNo);
}

TEST_F(CasesPaneTest, TheDescriptorGroupsTheTreeAndIsKept) {
    fillDialog = [](QDialog* dialog) {
        auto* form = qobject_cast<TCaseDescForm*>(dialog);
        if (!form) return 0;
        form->findChild<QRadioButton*>(QStringLiteral("isTree"))->setChecked(true);
        auto* text = form->findChild<QLineEdit*>(QStringLiteral("DescString"));
        text->setText(QStringLiteral("{NAME} #{CASENUM}"));
        // BitBtn1 applies the template and leaves the dialog open, so the checks on the text below
        // still run in it. What was applied stays although the function returns 0.
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
        // A blank template locks Apply and Close.
        text->setText(QStringLiteral("  "));
        EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->isEnabled());
        EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("BitBtn2"))->isEnabled());
        // Puts the valid template back, because typed text takes effect without Apply and the
        // blank one would otherwise be the last.
        text->setText(QStringLiteral("{NAME} #{CASENUM}"));
        return 0;
    };
    main->menuItem("CaseDescriptor")->trigger();
    QTreeWidget* tree = pane().recordList();
    ASSERT_TRUE(tree->isVisible());
    ASSERT_EQ(tree->topLevelItemCount(), 200);
    // Item 4 is the fifth case. {NAME} gives P005 and {CASENUM} gives 5, and the list puts a space
    // in front.
    EXPECT_EQ(tree->topLevelItem(4)->text(0), QStringLiteral(" P005 #5"));
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "Description", QString()), QStringLiteral("{NAME} #{CASENUM}"));
    click("NextCaseBtn");
    EXPECT_EQ(status(), QStringLiteral("2 / 200"));
    EXPECT_EQ(pane().GetDesc(), QStringLiteral(" P002 #2"));
}

TEST_F(CasesPaneTest, ATransformedVariableInTheDescriptionReloadsTheList) {
    fillDialog = [](QDialog* dialog) {
        auto* form = qobject_cast<TCaseDescForm*>(dialog);
        if (!form) return 0;
        form->findChild<QLineEdit*>(QStringLiteral("DescString"))->setText(QStringLiteral("{NAME} #{CASENUM}"));
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
        return 0;
    };
    main->menuItem("CaseDescriptor")->trigger();
    pane().MoveToRecord(3);
    // A transformation changes the names behind the list's back.
    table().AdsGotoRecord(3);
    // Writes through the table and not through the grid, so the pane is not told and its node
    // keeps the old text.
    table().Edit();
    table().FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Renamed"));
    table().Post();
    // TEXT is not in the template, so the list is not rebuilt and still shows P003 even though the
    // record has changed.
    LastTransformedVar = QStringLiteral("TEXT");
    pane().UpdateIfVarInDesc();
    EXPECT_EQ(pane().nodes()[2].text, QStringLiteral(" P003 #3"));
    // NAME is in the template, so this call reloads the list and the new name appears. The current
    // case stays at 3.
    LastTransformedVar = QStringLiteral("NAME");
    pane().UpdateIfVarInDesc();
    EXPECT_EQ(pane().nodes()[2].text, QStringLiteral(" Renamed #3"));
    EXPECT_EQ(status(), QStringLiteral("3 / 200"));
}

TEST_F(CasesPaneTest, LoadingADocumentTracesAndClearsTheMarginAndTheCurrentCoding) {
    QStringList lines;
    int margins = 0, codings = 0;
    pane().trace = [&](const QString& line) { lines << line; };
    pane().clearMargin = [&] { ++margins; };
    pane().clearCurrentCoding = [&] { ++codings; };
    pane().MoveToRecord(3);
    // Another case on screen: its margin starts empty, with no current coding.
    EXPECT_EQ(margins, 1);
    EXPECT_EQ(codings, 1);
    // Only the counters are reset. The trace lines are kept, so the single line expected below
    // covers the move and the direct LoadMemo() together.
    margins = codings = 0;
    pane().LoadMemo();
    ASSERT_EQ(lines.size(), 1);
    // The record number is that of the current case. Previous and new document are both TEXT,
    // because the same variable is loaded again.
    EXPECT_EQ(lines[0],
              QStringLiteral("Load Memo\tRecordNum: 3\tPrevious DOC: TEXT\tNew DOC: TEXT\tMemoModified: False\tEditMode: False"));
    EXPECT_EQ(margins, 1);
    EXPECT_EQ(codings, 1);
    // The size is counted in characters of the text, not in bytes.
    EXPECT_EQ(pane().totalMemoSize(), memoText().size());
    EXPECT_EQ(memoText(), QStringLiteral("Document of case 3."));
    // A bulk pass keeps the view as it is.
    pane().batchMode = true;
    table().AdsGotoRecord(5);
    pane().LoadMemo();
    // In batch mode LoadMemo() neither traces nor clears the current coding, although the table
    // has moved to record 5.
    EXPECT_EQ(lines.size(), 1);
    EXPECT_EQ(codings, 1);
    pane().batchMode = false;
}

TEST_F(CasesPaneTest, TheFlatListFollowsTheTemplateAsItIsTyped) {
    fillDialog = [](QDialog* dialog) {
        auto* form = qobject_cast<TCaseDescForm*>(dialog);
        if (!form) return 0;
        form->findChild<QRadioButton*>(QStringLiteral("isGrid"))->setChecked(true);
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
        return 0;
    };
    main->menuItem("CaseDescriptor")->trigger();
    auto* grid = child<QTableView>("DBGrid1");
    ASSERT_TRUE(grid->isVisible());
    // Reads the text through the model, as the view does, so each call gives what the list would
    // show at that moment. Rows start at zero: row(4) is case 5.
    auto row = [&](int r) { return grid->model()->index(r, 0).data().toString(); };
    // No template was typed here, so this is the default description.
    EXPECT_EQ(row(4), QStringLiteral(" Case #5"));
    pane().MoveToRecord(2);
    QString typedRow, typedDesc, unknownRow;
    fillDialog = [&](QDialog* dialog) {
        auto* form = qobject_cast<TCaseDescForm*>(dialog);
        if (!form) return 0;
        auto* text = form->findChild<QLineEdit*>(QStringLiteral("DescString"));
        text->setText(QStringLiteral("No. {CASENUM}"));
        // Read while the dialog is still open and before a button is pressed, to show that typing
        // alone changes the list. GetDesc() gives the text for the current case, number 2.
        typedRow = row(4);
        typedDesc = pane().GetDesc();
        // The template's variables follow only at Apply: a new placeholder stays as typed.
        text->setText(QStringLiteral("{NAME} {CASENUM}"));
        // {CASENUM} was part of the applied template and is replaced by 5, while {NAME} is new and
        // stays as text.
        unknownRow = row(4);
        text->setText(QStringLiteral("No. {CASENUM}"));
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("BitBtn2")), Qt::LeftButton);
        return 0;
    };
    main->menuItem("CaseDescriptor")->trigger();
    EXPECT_EQ(typedRow, QStringLiteral(" No. 5"));
    EXPECT_EQ(typedDesc, QStringLiteral(" No. 2"));
    EXPECT_EQ(unknownRow, QStringLiteral(" {NAME} 5"));
    // Closed without Apply: the typed text stays in effect, also at the next load.
    EXPECT_EQ(row(4), QStringLiteral(" No. 5"));
    // A full reload must also use the typed template and not go back to the one last applied.
    pane().LoadRecordList(0);
    EXPECT_EQ(row(4), QStringLiteral(" No. 5"));
}

TEST_F(CasesPaneTest, DocumentsAreReadOnlyWithoutTheRight) {
    // The fourth character is '0', which takes away the right to edit documents. The case was
    // loaded while editing was allowed, so LoadMemo() has to run again before the view becomes
    // read-only.
    KMisc::UserRights = QStringLiteral("11101111111111111111");
    child<QComboBox>("TextList")->setCurrentIndex(0);
    pane().LoadMemo();
    EXPECT_TRUE(pane().memo()->ReadOnly());
    EXPECT_TRUE(main->menuItem("MemoReadOnly")->isChecked());
    // The key is sent to the view itself, which must ignore it: the text is compared as well as
    // the flag.
    QTest::keyClicks(pane().memo(), QStringLiteral("x"));
    EXPECT_EQ(memoText(), QStringLiteral("Document of case 1."));
}

TEST_F(CasesPaneTest, DeletingASelectionRemovesTheCodingsItCuts) {
    richtext::RichText& m = pane().memo()->Memo();
    m.SetSelection(0, 8);
    ASSERT_TRUE(m.BookmarkInput(QStringLiteral("Code:1&Admin%ABCDEFGHIJ")));
    // Each of the coding's two markers takes one position. With the start marker at 0, "Document"
    // fills 1 to 8, the end marker is at 9 and the space at 10. Six positions from 5 are therefore
    // "ment", the end marker and the space.
    m.SetSelection(5, 6);  // holds the coding's end marker
    pane().memo()->setFocus();
    QTest::keyClick(pane().memo(), Qt::Key_Delete);
    // The start marker lay outside the selection, but it has to go too, or half a coding would
    // stay in the text.
    EXPECT_TRUE(m.BookmarkList().isEmpty());
    // Five visible characters are gone, "ment" and the space after it, which joins "Docu" to "of".
    EXPECT_EQ(memoText(), QStringLiteral("Docuof case 1."));
}

TEST_F(CasesPaneTest, FixParagraphsRunsOverAllCases) {
    ui.messages.clear();
    main->menuItem("AllcasesMnu")->trigger();
    ASSERT_FALSE(ui.messages.empty());
    // The generated documents need no change, so the count is 0. The summary is read as the last
    // message.
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("0 fixes to paragraphs"));
    // The pass visits all cases and must come back to the one that was current before.
    EXPECT_EQ(status(), QStringLiteral("1 / 200"));
}

}  // namespace

}  // namespace cases_pane_test
