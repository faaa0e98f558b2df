// The windows of the AI coding of open-ended answers: the enabling of "AI Coding of
// open-ended", the proposals and edits of "Suggested Codes", and the counts, filter, edits and
// "Apply" of "Coding Preview".
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "core/ScriptedUi.h"
#include "ai/AIScripts.h"
#include "codebook/CodeTreeModel.h"
#include "core/KMiscOptions.h"
#include "forms/ai/AIOpenEndFrm.h"
#include "forms/ai/CodePreviewFrm.h"
#include "forms/ai/SuggestedCodesFrm.h"

namespace ai_coding_dialogs_test {

namespace {

using AIOpenEnded::Review;

// The iterator visits a parent before its children and takes in collapsed branches, so the list
// reads top to bottom like the window. Depth is not recorded: a theme and its category come out as
// neighbours.
QStringList TreeNames(QTreeWidget* tree) {
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) out << (*it)->text(0);
    return out;
}

TEST(AIOpenEndedDlgTest, OkNeedsAVariableATopicOfElevenCharactersAndTwoPickedCodes) {
    ScriptedUi ui;
    // LpjFile is a global that another test in the same process may have set, so it is emptied
    // before the dialog is built.
    KMisc::LpjFile.clear();
    codebook::CodeTreeModel codes;
    auto* cat = codes.AddItem(codes.Root(), {QStringLiteral("Emotions"), true, 255, 0, false, {}});
    codes.AddItem(cat, {QStringLiteral("Joy"), false, 255, 2, false, {"", "", "", "", "", ""}});
    codes.AddItem(cat, {QStringLiteral("Fear"), false, 255, 2, false, {"", "", "", "", "", ""}});
    // The second argument picks the preselected variable, so NOTES is expected although TEXT comes
    // first in the list.
    TAIOpenEndedDlg dlg({"TEXT", "NOTES"}, "NOTES", codes);
    EXPECT_EQ(dlg.options().variable, QStringLiteral("NOTES"));
    dlg.setInductive(true);
    // Ten characters, one short of the minimum; the next topic adds a single character and enables
    // OK.
    dlg.setTopic(QStringLiteral("0123456789"));
    EXPECT_FALSE(dlg.okEnabled());
    dlg.setTopic(QStringLiteral("01234567890"));
    EXPECT_TRUE(dlg.okEnabled());
    EXPECT_FALSE(dlg.descriptionEnabled());
    dlg.checkCode(QStringLiteral("Joy"), true);  // ticking picks "Existing codes"
    EXPECT_FALSE(dlg.options().inductive);
    // The topic still has eleven characters here, so the missing second code is the one thing that
    // keeps OK disabled.
    EXPECT_FALSE(dlg.okEnabled());
    EXPECT_TRUE(dlg.descriptionEnabled());
    dlg.checkCode(QStringLiteral("Fear"), true);
    EXPECT_TRUE(dlg.okEnabled());
    EXPECT_EQ(dlg.options().pickedCodes, (QStringList{"Joy", "Fear"}));
    AIOpenEnded::Options ran;
    // The callback must be in place before the click, because OKBtnClick hands it the options and
    // then accepts the dialog.
    dlg.run = [&](const AIOpenEnded::Options& o) { ran = o; };
    dlg.OKBtnClick();
    EXPECT_EQ(ran.topic, QStringLiteral("01234567890"));
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
}

// One dialog object serves all three Execute calls, because it collects the proposals as versions
// between them. A new dialog for each call would have nothing to step back to.
TEST(SuggestedCodesDlgTest, AfterTwoRetriesSteppingBackTwiceAppliesTheFirstProposal) {
    ScriptedUi ui;
    TSuggestedCodesDlg dlg;
    int shown = 0;
    bool priorAtStart = true;
    QStringList firstTree;
    dlg.execDialog = [&](QDialog*) {
        ++shown;
        // The first and second showings answer Retry, which ends that Execute and lets the loop
        // below offer the next proposal. Only the third showing goes on to the steps back.
        if (shown < 3) return int(TSuggestedCodesDlg::Retry);
        EXPECT_EQ(dlg.versions(), 3);
        // Starting at Staff, the first step back shows Speed and the second shows Price, where no
        // earlier version is left and the button is disabled.
        dlg.PriorBtnClick();
        dlg.PriorBtnClick();
        priorAtStart = dlg.priorEnabled();
        firstTree = TreeNames(dlg.tree());
        return int(QDialog::Accepted);
    };
    QStringList categories, themes;
    const QList<QStringList> proposals = {{"Price\tthe cost"}, {"Speed\t"}, {"Staff\t"}};
    Review answer = Review::Retry;
    // The limit on i keeps the loop inside the three proposals even if the dialog went on
    // answering Retry.
    for (int i = 0; answer == Review::Retry && i < 3; ++i) {
        categories = proposals[i];
        // A theme line has no leading tab, and a category line below it starts with one.
        // CategoryNames keeps the part before the tab, so "Price\tthe cost" gives "Price".
        themes = QStringList{"ANSWER", u'\t' + AIScripts::CategoryNames(categories).first()};
        // Both lists are passed in and written back. The third call passes Staff, yet the lists
        // hold Price afterwards, because Price was the version on screen when the dialog was
        // accepted.
        answer = dlg.Execute(categories, themes, QStringLiteral("ANSWER"));
    }
    EXPECT_EQ(answer, Review::Apply);
    EXPECT_FALSE(priorAtStart);
    // ANSWER appears twice: once as the root, named after the variable, and once as the theme of
    // the same name.
    EXPECT_EQ(firstTree, (QStringList{"ANSWER", "ANSWER", "Price"}));
    EXPECT_EQ(categories, QStringList{"Price\tthe cost"});
    EXPECT_EQ(themes, (QStringList{"ANSWER", "\tPrice"}));
}

TEST(SuggestedCodesDlgTest, NewRenameAndDeleteEditBothLists) {
    ScriptedUi ui;
    TSuggestedCodesDlg dlg;
    QStringList answers;
    // Each prompt takes the next queued answer. An empty queue gives an empty string, so an
    // unexpected prompt cannot run past the end of the list.
    dlg.askText = [&](const QString&, const QString&, const QString&) { return answers.isEmpty() ? QString() : answers.takeFirst(); };
    QStringList categories{"Price\tthe cost", "Speed\tfast", "Staff\t"};
    QStringList themes{"Money", "\tPrice", "Service", "\tSpeed", "\tStaff"};
    dlg.execDialog = [&](QDialog*) {
        EXPECT_TRUE(dlg.selectItem(QStringLiteral("Price")));
        answers = {"ab"};
        dlg.New1Click();  // too short: nothing
        // The comparison ignores case and covers themes as well as categories, so MONEY collides
        // with the theme Money.
        answers = {"MONEY"};
        dlg.New1Click();  // a theme of that name exists
        EXPECT_EQ(ui.messages.back().message, QStringLiteral("Code already exists!"));
        answers = {"Tips"};
        dlg.New1Click();  // placed before Price
        EXPECT_TRUE(dlg.selectItem(QStringLiteral("Speed")));
        answers = {"speed"};
        dlg.Edit1Click();  // its own name in other letters: accepted
        EXPECT_TRUE(dlg.selectItem(QStringLiteral("Service")));
        // The answer to the confirmation has to be queued before Delete1Click asks for it.
        ui.answers = {UiServices::mrYes};
        dlg.Delete1Click();  // the theme and its categories
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(dlg.Execute(categories, themes, QStringLiteral("ANSWER")), Review::Apply);
    // Deleting Service takes Speed and Staff out of both lists. Tips stands before Price in the
    // themes, which follow the tree, but after it in the categories, which do not.
    EXPECT_EQ(categories, (QStringList{"Price\tthe cost", "Tips\t"}));
    EXPECT_EQ(themes, (QStringList{"Money", "\tTips", "\tPrice"}));
}

TEST(CodingPreviewDlgTest, CountsFilterEditsAndApply) {
    ScriptedUi ui;
    AIOpenEnded::TCodingPreview preview;
    AIScripts::FillCodeList(QStringLiteral("ANSWER"), preview.Tree(), {"Price\tthe cost", "Staff\t"},
                            {"Money", "\tPrice", "People", "\tStaff"});
    // The rows and the store carry the same codes under the same response numbers. The store is
    // keyed by that number, not by the row index.
    preview.SetContent({{1, "cheap", {"Price"}}, {2, "kind", {"Staff"}}, {3, "both", {"Price", "Staff"}}, {4, "-", {}}},
                       {{1, {"Price"}}, {2, {"Staff"}}, {3, {"Price", "Staff"}}, {4, {}}});
    // Percentages are taken from this number and not from the four rows shown: Price is on
    // responses 1 and 3, and 2 of 5 gives 40.0%.
    preview.NResponses = 5;
    TCodingPreviewDlg dlg(preview);
    dlg.show();
    EXPECT_EQ(dlg.shownStat(QStringLiteral("Price")), QStringLiteral("2 40.0%"));
    // A category counts the responses of the codes below it, so People repeats the figures of
    // Staff.
    EXPECT_EQ(dlg.shownStat(QStringLiteral("People")), QStringLiteral("2 40.0%"));
    EXPECT_EQ(dlg.shownStat(QStringLiteral("ANSWER")), QStringLiteral(" "));
    ASSERT_EQ(dlg.grid()->rowCount(), 4);
    EXPECT_EQ(dlg.grid()->item(2, 2)->text(), QStringLiteral("Price\nStaff"));

    // The filter shows the rows of the selected code.
    dlg.selectItem(QStringLiteral("Staff"));
    dlg.findChild<QPushButton*>(QStringLiteral("FilterBtn"))->click();
    QStringList visible;
    for (int r = 0; r < 4; ++r)
        if (!dlg.grid()->isRowHidden(r)) visible << dlg.grid()->item(r, 0)->text();
    EXPECT_EQ(visible, (QStringList{"2", "3"}));
    // The second click switches the filter off again, so that the edits below work with all four
    // rows.
    dlg.findChild<QPushButton*>(QStringLiteral("FilterBtn"))->click();

    // Adding a coding to the last row, then removing one from the third.
    dlg.askChoice = [](const QString&, const QStringList& choices) { return int(choices.indexOf("Staff")); };
    // Row 3 is response 4, the one without codes. Staff then counts 3 of 5, or 60.0%.
    dlg.selectRow(3);
    dlg.Add1Click();
    EXPECT_EQ(preview.Store().value(4), QStringList{"Staff"});
    EXPECT_EQ(dlg.shownStat(QStringLiteral("Staff")), QStringLiteral("3 60.0%"));
    dlg.selectRow(2);
    dlg.RemoveCode(QStringLiteral("Price"));
    EXPECT_EQ(dlg.grid()->item(2, 2)->text(), QStringLiteral("Staff"));
    EXPECT_EQ(dlg.shownStat(QStringLiteral("Price")), QStringLiteral("1 20.0%"));

    // The chart: one bar per code, largest first, in tenths.
    QStringList labels;
    QVector<int> tenths;
    QString title;
    dlg.chart = [&](const QStringList& l, const QVector<int>& t, int total, bool percent, const QString& caption) {
        labels = l;
        tenths = t;
        title = caption;
        EXPECT_EQ(total, 5);
        EXPECT_TRUE(percent);
    };
    dlg.Frequency1Click(true);
    EXPECT_EQ(labels, (QStringList{"Staff", "Price"}));
    // Tenths of a percent: Staff has 3 of 5 responses, 60.0% or 600, and Price has 1 of 5, 20.0%
    // or 200. The categories get no bars.
    EXPECT_EQ(tenths, (QVector<int>{600, 200}));
    EXPECT_EQ(title, QStringLiteral("Responses to ANSWER in percentage"));

    // With check boxes, a row's codes are ticked; unticking one removes it from row and store.
    dlg.ViewCheckBoxClick(true);
    dlg.selectRow(0);
    const auto check = [&](const QString& name) {
        // Codes sit below their categories, and without MatchRecursive findItems would look at
        // top-level items only.
        return dlg.tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).first()->checkState(0);
    };
    EXPECT_EQ(check("Price"), Qt::Checked);
    EXPECT_EQ(check("Staff"), Qt::Unchecked);
    // Setting the state from code makes the tree report a changed item just as a user's tick does,
    // which is how the row and the store get updated.
    dlg.tree()->findItems("Staff", Qt::MatchExactly | Qt::MatchRecursive).first()->setCheckState(0, Qt::Checked);
    EXPECT_EQ(preview.Store().value(1), (QStringList{"Price", "Staff"}));
    dlg.tree()->findItems("Price", Qt::MatchExactly | Qt::MatchRecursive).first()->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(preview.Store().value(1), QStringList{"Staff"});
    EXPECT_EQ(dlg.grid()->item(0, 2)->text(), QStringLiteral("Staff"));
    dlg.ViewCheckBoxClick(false);

    // Staff dropped on the category Money becomes its last code.
    dlg.selectItem(QStringLiteral("Staff"));
    dlg.DropOn(QStringLiteral("Money"));
    // Work that the drop leaves in the event queue has to run before the tree is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.Tree().FindItem(QStringLiteral("Staff"))->Parent()->Name(), QStringLiteral("Money"));
    EXPECT_EQ(TreeNames(dlg.tree()), (QStringList{"ANSWER", "Money", "Price", "Staff", "People"}));
    // Staff now stands on all four responses, two from the start and two added by the edits, so
    // Money has 4 of 5. Price has lost both of its codings and adds nothing.
    EXPECT_EQ(dlg.shownStat(QStringLiteral("Money")), QStringLiteral("4 80.0%"));

    // Apply: a failed apply keeps the dialog open, a done one closes it.
    bool done = false;
    int applied = 0;
    dlg.apply = [&] {
        ++applied;
        return done;
    };
    dlg.ApplyBtnClick();
    EXPECT_TRUE(dlg.isVisible());
    done = true;
    dlg.ApplyBtnClick();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(applied, 2);
}

}  // namespace

}  // namespace ai_coding_dialogs_test
