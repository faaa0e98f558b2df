// The Coding Retrieval window and the saved-query dialog, driven from the main window over a
// real project: retrieving, deleting and restoring hits, coding them, saving and loading queries.

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "forms/core/ReportOptionsFrm.h"
#include "forms/core/Reportd.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/richtext/WPRichText.h"
#include "platform/richtext/RichText.h"
#include "retrieval/coding/CodingReport.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "retrieval/coding/HitList.h"
#include "retrieval/coding/SavedQueries.h"

namespace code_retrieval_dlg_test {

namespace {

using codingtest::CodingWindow;

// Drives the coding retrieval window, its hit list, the saved-query dialog and the report from the
// main window, over a project with two coded documents. Tests first call codeBothCases, which
// leaves one Joy and two Fear codings; the expected hit counts derive from these. Retrieval is
// started through the menu and the Search button, or directly through FastRetrieve and
// Retrieve1Click. Dialogs that would block are replaced by execDialog callbacks, and answers to
// questions are queued in ui before the action that asks. Query, log and report settings live
// outside the window, so they are reset around the tests that use them.
class RetrievalWindow : public CodingWindow {
protected:
    void SetUp() override {
        CodingWindow::SetUp();
        // Saved-query state and the remembered deleted row are kept at namespace level and would
        // otherwise carry over from an earlier test in the same process.
        QueryFrm::ResetQueryFrm();
        HitList::ForgetDeletedRow();
    }
    // Joy on "the harbour" and Fear on "the storm" in Alice's document, Fear on "the storm" in
    // Bruno's.
    void codeBothCases() {
        // Alice gets two codings and Bruno one, so a search for Fear finds 2 hits and one for Joy
        // finds 1. The order matters: Fear is chosen last in Alice's document and is still the
        // chosen code when Bruno's text is coded, so it is not chosen again. Going back to the
        // first case lets the final check count Alice's codings. A failed ASSERT here ends only
        // this helper, not the calling test.
        openWithCodes();
        selectByText(QStringLiteral("the harbour"));
        chooseCode(QStringLiteral("Joy"));
        QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
        selectByText(QStringLiteral("the storm"));
        chooseCode(QStringLiteral("Fear"));
        QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
        main->casesPane().NextCaseBtnClick();
        ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
        selectByText(QStringLiteral("the storm"));
        QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
        main->casesPane().FirstCaseBtnClick();
        ASSERT_EQ(codings().size(), 2);
    }
    TCodeRetrieveDlg& dlg() { return main->codeRetrieveDlg(); }
    void check(QListWidget* list, const QString& text) {
        // The exact match must be unique, so that a code whose name merely contains the text is
        // not ticked. Setting the check state also emits the list's change signal, as a user's
        // click would.
        const auto found = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        found.first()->setCheckState(Qt::Checked);
    }
    QString cell(int row, int col) {
        // Rows count from 1 here, as in SelectRow, while the table widget counts from 0. A cell
        // without an item reads as empty text.
        QTableWidgetItem* it = dlg().HitGrid->item(row - 1, col);
        return it ? it->text() : QString();
    }
};

TEST_F(RetrievalWindow, RetrieveFromTheMenuShowsEachHitInTheMainWindow) {
    codeBothCases();
    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    ASSERT_TRUE(dlg().isVisible());
    EXPECT_FALSE(dlg().SearchBtn->isEnabled()) << "no code checked yet";
    check(dlg().CodeList1, QStringLiteral("Fear"));
    ASSERT_TRUE(dlg().SearchBtn->isEnabled());
    QTest::mouseClick(dlg().SearchBtn, Qt::LeftButton);
    EXPECT_EQ(dlg().windowTitle(), QStringLiteral("Code retrieval - 2 Hits"));
    EXPECT_EQ(dlg().Notebook->currentIndex(), 1);
    EXPECT_EQ(cell(1, CodeRetrievalFrm::kTextCol), QStringLiteral("the storm"));
    EXPECT_EQ(cell(1, CodeRetrievalFrm::kCategoryCol), QStringLiteral("Emotions"));
    // Both hits have the same text, so the case column is what tells them apart.
    EXPECT_NE(cell(1, CodeRetrievalFrm::kCaseCol), cell(2, CodeRetrievalFrm::kCaseCol));
    EXPECT_TRUE(logged().contains(QStringLiteral("ACR")));

    // Selecting the second hit moves the main window to Bruno with the hit selected.
    dlg().hitList().SelectRow(2);
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    EXPECT_EQ(doc().SelText(), QStringLiteral("the storm"));

    // A condition: Fear followed by Joy holds nowhere; "is not" keeps both.
    dlg().isIf->setChecked(true);
    // Turning the condition on makes the search depend on a code in the second list as well, which
    // is why Joy is checked there before Search is clicked.
    dlg().Criteria->setCurrentIndex(CodeRetrievalFrm::FollowedBy);
    check(dlg().CodeList2, QStringLiteral("Joy"));
    QTest::mouseClick(dlg().SearchBtn, Qt::LeftButton);
    EXPECT_EQ(dlg().windowTitle(), QStringLiteral("Code retrieval - 0 Hits"));
    // A search without hits closes the results page again, although the search before it had
    // opened it.
    EXPECT_FALSE(dlg().Notebook->isTabEnabled(1));
    // Entry 1 is "is not". It inverts the condition, so the two hits that failed it before are now
    // the ones kept.
    dlg().IsBool->setCurrentIndex(1);
    QTest::mouseClick(dlg().SearchBtn, Qt::LeftButton);
    EXPECT_EQ(dlg().hitList().NbHits(), 2);
}

TEST_F(RetrievalWindow, DeletedHitComesBackOnceWithCtrlZ) {
    codeBothCases();
    main->FastRetrieve(QStringLiteral("[Fear]"), QString());
    ASSERT_EQ(dlg().hitList().NbHits(), 2);
    // The case is remembered because the two hits share the text "the storm"; only the case can
    // show that the restored row is back in first place and not at the end.
    const QString first = cell(1, CodeRetrievalFrm::kCaseCol);
    dlg().hitList().SelectRow(1);
    QTest::mouseClick(dlg().DelBtn, Qt::LeftButton);
    EXPECT_EQ(dlg().windowTitle(), QStringLiteral("Code retrieval - 1 Hit"));
    QTest::keyClick(&dlg(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dlg().hitList().NbHits(), 2);
    EXPECT_EQ(cell(1, CodeRetrievalFrm::kCaseCol), first) << "back at its old place";
    // The deleted row is remembered for one restore. If it were kept, a second Ctrl+Z would insert
    // it twice and give 3 hits.
    QTest::keyClick(&dlg(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dlg().hitList().NbHits(), 2) << "a second Ctrl+Z does nothing";
}

TEST_F(RetrievalWindow, CodeAllHitsCodesEveryDocumentAndLogsOnce) {
    codeBothCases();
    main->FastRetrieve(QStringLiteral("[Fear]"), QString());
    ASSERT_EQ(dlg().hitList().NbHits(), 2);
    dlg().CodeBox->setCurrentText(QStringLiteral("Joy"));
    // The answer is queued before the click, because the question is asked while the click is
    // being handled.
    ui.answers = {UiServices::mrYes};
    QTest::mouseClick(dlg().codeallbtn, Qt::LeftButton);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to code all 2 hits?"));
    const QStringList log = logged();
    // Two hits were coded in one go, yet the log gets a single entry for the whole batch and no
    // KHM entry.
    EXPECT_EQ(log.count(QStringLiteral("KHA")), 1);
    EXPECT_EQ(log.count(QStringLiteral("KHM")), 0);

    // Both documents hold the new Joy codings over "the storm", stored and kept through a save.
    save();
    // Saving and reopening makes the next search read the stored codings, not those still held in
    // memory. Joy then has its original segment plus one for each Fear hit, 1 + 2 = 3.
    reopen();
    main->FastRetrieve(QStringLiteral("[Joy]"), QString());
    EXPECT_EQ(dlg().hitList().NbHits(), 3);
    QStringList texts;
    for (int r = 1; r <= 3; ++r) texts << cell(r, CodeRetrievalFrm::kTextCol);
    // Sorted because the order of the hits is not what is being tested.
    texts.sort();
    EXPECT_EQ(texts, QStringList({"the harbour", "the storm", "the storm"}));
}

TEST_F(RetrievalWindow, RetrieveSegmentsOfACodeTreeItem) {
    codeBothCases();
    // Emotions is a category, so its codes are retrieved together: one Joy coding and two Fear
    // codings make 3 hits.
    coding().codeList()->setCurrentItem(treeItem(QStringLiteral("Emotions")));
    main->Retrieve1Click();
    EXPECT_EQ(dlg().hitList().NbHits(), 3) << "every code below the category";

    codebook::CodeTreeModel& tree = coding().codebook().Tree();
    tree.AddItem(tree.Root(), {QStringLiteral("Empty"), true, 0, 0, false, {}});
    // The category was added to the model only. The tree widget has to be refilled before treeItem
    // can find the new entry.
    coding().FillCodeTrees();
    coding().codeList()->setCurrentItem(treeItem(QStringLiteral("Empty")));
    // Cleared so that the last message can only come from the retrieval below.
    ui.messages.clear();
    main->Retrieve1Click();
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("No code to retrieve!"));
}

TEST_F(RetrievalWindow, SavedQueriesTravelWithTheProject) {
    codeBothCases();
    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    EXPECT_FALSE(dlg().LoadQueryBtn->isEnabled()) << "no saved coding query yet";
    check(dlg().CodeList1, QStringLiteral("Fear"));
    dlg().isIf->setChecked(true);
    dlg().Criteria->setCurrentIndex(CodeRetrievalFrm::Near);
    check(dlg().CodeList2, QStringLiteral("Joy"));

    TQueryDlg& q = main->queryDlg();
    // The callback stands in for showing the dialog: it works the controls and returns the
    // dialog's result, just as a modal run would.
    q.execDialog = [&](QDialog*) {
        EXPECT_EQ(q.windowTitle(), QStringLiteral("Save Query"));
        EXPECT_EQ(q.NameEdit->text(), QStringLiteral("Coding Retrieval #1"));
        q.NameEdit->setText(QStringLiteral("abc"));
        EXPECT_FALSE(q.SaveBtn->isEnabled()) << "three characters are too few";
        // The surrounding spaces are dropped on saving; the list shows plain "near" after the
        // project is reopened.
        q.NameEdit->setText(QStringLiteral("  near  "));
        q.SaveBtnClick();
        return q.result();
    };
    QTest::mouseClick(dlg().SaveQueryBtn, Qt::LeftButton);
    EXPECT_TRUE(QueryFrm::ExistingQueryTypes.contains(u'C'));
    EXPECT_TRUE(dlg().LoadQueryBtn->isEnabled());

    // Saved with the project, reopened, loaded back into a cleared window.
    save();
    reopen();
    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    // The window is emptied first, so the values checked after loading must come from the saved
    // query and not from controls left as they were.
    dlg().SetQuery({});
    q.execDialog = [&](QDialog*) {
        EXPECT_EQ(q.QList->topLevelItemCount(), 1);
        EXPECT_EQ(q.QList->topLevelItem(0)->text(0), QStringLiteral("near"));
        EXPECT_EQ(q.QList->topLevelItem(0)->text(3), QStringLiteral("Search for codes [Fear]\r\n"));
        // Typed in capitals to show that the stored "near" is still found.
        q.NameCombo->setEditText(QStringLiteral("NEAR"));
        EXPECT_TRUE(q.OpenBtn->isEnabled()) << "names open without regard to case";
        q.accept();
        return q.result();
    };
    QTest::mouseClick(dlg().LoadQueryBtn, Qt::LeftButton);
    const CodeRetrievalFrm::CodingQuery loaded = dlg().Query();
    EXPECT_EQ(loaded.codes, QStringList{"Fear"});
    EXPECT_TRUE(loaded.isIf);
    EXPECT_EQ(loaded.criteria, int(CodeRetrievalFrm::Near));
    EXPECT_EQ(loaded.codes2, QStringList{"Joy"});

    // A clash of names asks first; No keeps the dialog open and the store as it was.
    q.execDialog = [&](QDialog*) {
        // Differs from the stored "near" only in case, which already counts as a clash. After No
        // the dialog has no result yet, so the same callback can press Save again and answer Yes.
        q.NameEdit->setText(QStringLiteral("Near"));
        ui.answers = {UiServices::mrNo};
        q.SaveBtnClick();
        EXPECT_EQ(ui.messages.back().message, QStringLiteral("Name already exists! Do you want to overwrite it?"));
        EXPECT_EQ(q.result(), 0) << "still open";
        ui.answers = {UiServices::mrYes};
        q.SaveBtnClick();
        return q.result();
    };
    QTest::mouseClick(dlg().SaveQueryBtn, Qt::LeftButton);
    QStringList lines = parts->dataModule().FindMiscData(1).value_or(QString()).split("\r\n", Qt::SkipEmptyParts);
    // Overwriting replaces the entry instead of adding a second one, and the name takes its new
    // spelling. Each line of the stored text begins with the query type and the name, separated by
    // tabs.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("C\tNear\t")));

    // Cancelling a load changes nothing.
    q.execDialog = [&](QDialog*) {
        q.reject();
        return q.result();
    };
    // A cancelled load is reported to the caller as an empty string.
    EXPECT_EQ(q.LoadQuery(u'C'), QString());
}


TEST_F(RetrievalWindow, ConditionsEnableSearchAndTheDistance) {
    codeBothCases();
    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    check(dlg().CodeList1, QStringLiteral("Fear"));
    EXPECT_TRUE(dlg().SearchBtn->isEnabled());
    EXPECT_FALSE(dlg().Criteria->isEnabled());
    // Each condition switched on adds a requirement: Search is disabled until a code is checked in
    // the list belonging to that condition. The sequence below goes through this for the first
    // condition and then starts the second.
    dlg().isIf->setChecked(true);
    EXPECT_TRUE(dlg().Criteria->isEnabled());
    EXPECT_FALSE(dlg().SearchBtn->isEnabled()) << "If: without a condition code";
    // isVisibleTo asks whether the box would show if the dialog were visible, so the result
    // depends on the controls and not on the state of the window itself.
    EXPECT_FALSE(dlg().ParameterBox->isVisibleTo(&dlg()));
    // Near is the criterion that needs a distance, so choosing it brings up the parameter box with
    // its unit.
    dlg().Criteria->setCurrentIndex(CodeRetrievalFrm::Near);
    EXPECT_TRUE(dlg().ParameterBox->isVisibleTo(&dlg()));
    EXPECT_EQ(dlg().DistanceL2->text(), QStringLiteral("paragraphs"));
    check(dlg().CodeList2, QStringLiteral("Joy"));
    EXPECT_TRUE(dlg().SearchBtn->isEnabled());
    EXPECT_FALSE(dlg().Criteria2->isEnabled());
    dlg().isAnd->setChecked(true);
    EXPECT_TRUE(dlg().Criteria2->isEnabled());
    EXPECT_FALSE(dlg().SearchBtn->isEnabled()) << "the second condition has no code";
}

TEST_F(RetrievalWindow, ALoggedRunComesBackIntoTheControls) {
    codeBothCases();
    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    // A variable is ticked beforehand so that loading has something to undo; an option missing
    // from the log must reset its control, not leave it alone.
    if (dlg().VarList->count() > 0) dlg().VarList->item(0)->setCheckState(Qt::Checked);
    // LoadLogOptions takes no arguments and reads this shared list, so it has to be filled first.
    // The line starting with "or:" both switches on the second condition and sets the connecting
    // word.
    LogFrm::LogOptionList = {QStringLiteral("Codes: Fear; Joy"), QStringLiteral("Conditions: is not enclosing Joy"),
                             QStringLiteral("or: is near Fear"), QStringLiteral("Parameter: 7 paragraphs")};
    dlg().LoadLogOptions();
    const CodeRetrievalFrm::CodingQuery q = dlg().Query();
    // The codes come back as Joy, Fear although the log line names Fear first, so the order in the
    // log is not preserved.
    EXPECT_EQ(q.codes, QStringList({"Joy", "Fear"}));
    EXPECT_TRUE(q.isIf);
    // Index 1 corresponds to the "is not" in the logged condition.
    EXPECT_EQ(q.isBool, 1);
    EXPECT_EQ(q.criteria, int(CodeRetrievalFrm::Enclosing));
    EXPECT_EQ(q.codes2, QStringList{"Joy"});
    EXPECT_TRUE(q.isAnd);
    EXPECT_EQ(dlg().isAndOr->currentText(), QStringLiteral("or"));
    EXPECT_EQ(q.criteria2, int(CodeRetrievalFrm::Near));
    EXPECT_EQ(q.distance, 7);
    EXPECT_TRUE(q.addedVars.isEmpty()) << "no \"Add variables:\" line unchecks them";
    EXPECT_TRUE(dlg().SearchBtn->isEnabled());
    // The list is shared and outlives the window, so it is emptied for the tests that follow.
    LogFrm::LogOptionList.clear();
}

TEST_F(RetrievalWindow, CodedSegmentsReportWithItsOptions) {
    codeBothCases();
    main->FastRetrieve(QStringLiteral("[Fear]"), QString());
    ASSERT_EQ(dlg().hitList().NbHits(), 2);
    ASSERT_TRUE(dlg().ReportBtn->isEnabled());

    // Setup...: the options dialog stores what is ticked.
    dlg().execDialog = [](QDialog* d) {
        auto* options = qobject_cast<TReportOptionsDlg*>(d);
        EXPECT_NE(options, nullptr);
        if (!options) return int(QDialog::Rejected);
        EXPECT_EQ(options->windowTitle(), QStringLiteral("Report Options"));
        options->CodeName->setChecked(true);
        options->Layout1->setChecked(true);
        options->accept();
        return int(QDialog::Accepted);
    };
    dlg().Setup1->trigger();
    // The values in memory are reset before loading, so the ticked options can only have come from
    // the settings file.
    ReportOptionsFrm::ResetReportOptions();
    ReportOptionsFrm::LoadReportOptions(KMisc::Inifilename);
    EXPECT_TRUE(ReportOptionsFrm::RO_CodeName);
    EXPECT_EQ(ReportOptionsFrm::RO_Layout, 1);

    QString report;
    // The report text is copied while the dialog is being run, then split and compared after the
    // click has returned.
    dlg().execDialog = [&](QDialog* d) {
        EXPECT_EQ(d, &main->reportDlg());
        report = main->reportDlg().Editor()->Memo().Text();
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(dlg().ReportBtn, Qt::LeftButton);
    // The title, then each segment followed by its reference (layout 1).
    const QStringList paragraphs = report.split(QRegularExpression(QStringLiteral("[\r\n\u2029]+")), Qt::SkipEmptyParts);
    // Two heading paragraphs come first, then each hit gives its text, its case and its code. The
    // second hit's case is therefore at index 2 + 3 + 1 = 6, and at least seven paragraphs are
    // needed to read it.
    ASSERT_GE(paragraphs.size(), 7) << report.toStdString();
    EXPECT_TRUE(paragraphs[0].startsWith(QStringLiteral("Search in: ")));
    EXPECT_EQ(paragraphs[1], QStringLiteral("Codes: Fear"));
    EXPECT_EQ(paragraphs[2], QStringLiteral("the storm"));
    EXPECT_TRUE(paragraphs[3].startsWith(QStringLiteral("CASE: ")));
    EXPECT_EQ(paragraphs[4], QStringLiteral("CODE: Fear"));
    EXPECT_EQ(paragraphs[5], QStringLiteral("the storm"));
    EXPECT_NE(paragraphs[3], paragraphs[6]) << "each hit names its own case";
    // The defaults are written back to the settings file, as the options stored above would
    // otherwise affect later tests that read it.
    ReportOptionsFrm::ResetReportOptions();
    ReportOptionsFrm::SaveReportOptions(KMisc::Inifilename);
}

}  // namespace

}  // namespace code_retrieval_dlg_test
