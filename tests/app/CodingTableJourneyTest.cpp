// A researcher works through text retrieval hits in the coding table: searches the paragraphs
// that speak of the storm, opens them in the coding table, sees the coding already inside one,
// adds a code to each paragraph, writes a memo for one, filters the rows, applies, saves and
// reopens, and finds the codings and the memo. Then the memo list shows that memo, follows it in
// the main window and removes its coding.

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "core/CaseTableHost.h"
#include "document/CodingTable.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/document/CommentListFrm.h"
#include "forms/document/DragDropFrm.h"
#include "forms/document/DragFilterFrm.h"
#include "forms/document/commentfrm.h"
#include "forms/document/MemoTypeFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "platform/dbf/AdsTable.h"
#include "retrieval/coding/HitList.h"
#include "support/ModalSteps.h"

namespace coding_table_journey_test {

namespace {

using codingtest::CodingWindow;

// MatchRecursive reaches codes nested under their category, which a search of the top level alone
// would miss. With several items of one name the first found is returned, and with none nullptr,
// so callers test the result before using it.
QTreeWidgetItem* treeItemOf(QTreeWidget* tree, const QString& name) {
    const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// The codings of a case's document as stored.
QStringList storedCodings(TMain& main, quint32 record) {
    // The record has to be read after the move and before the bookmarks are taken, because the
    // list comes from the pane's own memo. The call has a side effect: the main window is left on
    // this record, whatever case it showed before.
    main.casesPane().MoveToRecord(record);
    main.casesPane().ReadRecord();
    return main.casesPane().memo()->Memo().BookmarkList();
}

// A drag's data carried over a widget and let go at a point, as the desktop delivers it; whether
// the drop was taken.
bool dragOnto(QWidget* viewport, const QPoint& at, QMimeData* dataIn) {
    // Ownership of the raw pointer passes to this function, so a caller may hand over a fresh
    // drag's data directly and must not use it again. The events merely point at the data, so it
    // has to live until the last one has been delivered.
    std::unique_ptr<QMimeData> data(dataIn);
    if (!data) return false;
    // The order enter, move, drop matters: Qt sends the later two to the widget that accepted the
    // enter. Drag events start out ignored, so an accepted one means that a handler took it.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // A refused enter or move ends the drag here, as on a desktop, where no drop would follow. The
    // caller sees the same false as for a refused drop.
    if (!enter.isAccepted() || !move.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

TEST_F(CodingWindow, JourneyCodesDraggedOntoRetrievedRowsAndRowsOntoCodesAreApplied) {
    // Neither call goes through the fixture's window, so retrieval state left by an earlier test
    // in the same process has to be cleared here, before the project opens.
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
    main->menuItem(QStringLiteral("Textretrieval1"))->trigger();
    TSearchDlg& search = main->searchDlg();
    search.ExpressionStr->setEditText(QStringLiteral("storm"));
    QTest::mouseClick(search.RunBtn, Qt::LeftButton);
    ASSERT_EQ(search.windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));

    // The step is queued before DragBtn is clicked, because the table opens and is worked through
    // during that click. A failed ASSERT inside the step leaves only the lambda, so the outer test
    // checks both flags afterwards.
    bool checked = false;
    kvtest::ModalSteps steps;
    steps.then<TDragDropDlg>([&](TDragDropDlg* table) {
        checked = true;
        // The drop points below come from the laid-out geometry of the grid and the tree, so the
        // window has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table));
        // An item under a collapsed parent has no visible rectangle, and Joy's rectangle is needed
        // as a drop target.
        table->CodeList->expandAll();
        QTreeWidgetItem* joy = treeItemOf(table->CodeList, QStringLiteral("Joy"));
        QTreeWidgetItem* fear = treeItemOf(table->CodeList, QStringLiteral("Fear"));
        ASSERT_TRUE(joy && fear);
        // Gives the centre of row n's first cell in viewport coordinates, the same coordinates in
        // which dragOnto sends its events.
        auto line = [&](int n) { return table->HitGrid->visualRect(table->HitGrid->model()->index(n, 0)).center(); };
        // Fear from the codebook onto the first paragraph, then the second paragraph onto Joy.
        EXPECT_TRUE(dragOnto(table->HitGrid->viewport(), line(0), table->CodeListStartDrag(fear)));
        // The drop so far shows in the table's row. The question asked by Apply further down
        // counts it as one of the new codes still to be written.
        EXPECT_EQ(DragDropFrm::PlainOf(table->row(0)[DragDropFrm::kCodesCol]), QStringLiteral("Fear"));
        EXPECT_TRUE(dragOnto(table->CodeList->viewport(), table->CodeList->visualItemRect(joy).center(),
                             table->HitGridStartDrag(1)));
        EXPECT_EQ(DragDropFrm::PlainOf(table->row(1)[DragDropFrm::kCodesCol]), QStringLiteral("Joy"));
        // No row was selected explicitly, so dragging the second row onto the code is what has to
        // make it current.
        EXPECT_EQ(table->currentRow(), 1);
        // The answer is set before the click because the question is put while the click is being
        // handled. Its count of 2 is one code from each drop.
        ui.answers = {UiServices::mrYes};
        QTest::mouseClick(table->ApplyBtn, Qt::LeftButton);
        EXPECT_EQ(ui.messages.back().message, QStringLiteral("Apply 2 new codes?"));
        QTest::mouseClick(table->BitBtn1, Qt::LeftButton);
    });
    QTest::mouseClick(search.DragBtn, Qt::LeftButton);
    ASSERT_TRUE(steps.done());
    ASSERT_TRUE(checked);
    save();
    search.close();
    reopen();
    const QStringList alice = storedCodings(*main, 1);
    const QStringList bruno = storedCodings(*main, 2);
    // The total is checked across both cases, then each list's first entry. value(0) yields an
    // empty string for an empty list, so a coding that went to the wrong case fails the prefix
    // check instead of reading out of range.
    ASSERT_EQ(alice.size() + bruno.size(), 2);
    // The hits are the storm paragraphs in list order: Alice's second paragraph, Bruno's.
    EXPECT_TRUE(alice.value(0).startsWith(QStringLiteral("Fear:"))) << alice.join(u' ').toStdString();
    EXPECT_TRUE(bruno.value(0).startsWith(QStringLiteral("Joy:"))) << bruno.join(u' ').toStdString();
}

TEST_F(CodingWindow, JourneyCodeRetrievedParagraphsInTheCodingTableAndListTheirMemos) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
    // This codes a few words inside Alice's second paragraph, while the later hit is the whole
    // paragraph. The coding therefore lies within the hit, which gives the first row its
    // "(includes Fear)".
    selectByText(QStringLiteral("the storm"));
    chooseCode(QStringLiteral("Fear"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);

    // Retrieve > Text Retrieval..., the storm paragraphs.
    main->menuItem(QStringLiteral("Textretrieval1"))->trigger();
    TSearchDlg& search = main->searchDlg();
    search.ExpressionStr->setEditText(QStringLiteral("storm"));
    QTest::mouseClick(search.RunBtn, Qt::LeftButton);
    ASSERT_EQ(search.windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));
    ASSERT_TRUE(search.DragBtn->isEnabled());

    bool checked = false;
    kvtest::ModalSteps steps;
    steps.then<TDragDropDlg>([&](TDragDropDlg* table) {
        checked = true;
        EXPECT_FALSE(search.isVisible()) << "the retrieval window steps aside";
        EXPECT_EQ(table->windowTitle(), QStringLiteral("Coding Table - 2 rows"));
        // The first paragraph holds the Fear coding inside it.
        EXPECT_EQ(DragDropFrm::PlainOf(table->row(0)[DragDropFrm::kCodesCol]), QStringLiteral("(includes Fear)"));
        EXPECT_TRUE(table->row(1)[DragDropFrm::kCodesCol].isEmpty());

        // Joy onto the first paragraph by double click; Fear ticked on the second.
        table->selectRow(0);
        QTreeWidgetItem* joy = treeItemOf(table->CodeList, QStringLiteral("Joy"));
        QTreeWidgetItem* fear = treeItemOf(table->CodeList, QStringLiteral("Fear"));
        ASSERT_TRUE(joy && fear);
        EXPECT_TRUE(fear->isDisabled()) << "a code in a relation with the hit cannot be added";
        table->CodeListDblClick(joy);
        table->selectRow(1);
        // Whether a code is disabled depends on the current row: Fear was blocked on row 0 and is
        // free on row 1. The test keeps using the same item pointers, so selecting a row must
        // update the tree's items and not rebuild them.
        EXPECT_FALSE(fear->isDisabled());
        fear->setCheckState(0, Qt::Checked);
        EXPECT_EQ(DragDropFrm::PlainOf(table->row(1)[DragDropFrm::kCodesCol]), QStringLiteral("Fear"));

        // A memo for Fear on the second row, through the memo button's menu.
        table->execDialog = [](QDialog* d) {
            // Any dialog other than the memo dialog is answered as cancelled, so an unexpected one
            // cannot block the test waiting for a user.
            auto* memo = qobject_cast<TCommentDlg*>(d);
            if (!memo) return int(QDialog::Rejected);
            EXPECT_EQ(memo->windowTitle(), QStringLiteral("Memo for Fear"));
            memo->memoBox()->setPlainText(QStringLiteral("Bruno fears it"));
            memo->accept();
            return int(QDialog::Accepted);
        };
        // This hook stands in for the menu on screen. A single action is expected because Fear is
        // the only code on row 1 that can take a memo.
        table->popupMenu = [](QMenu* menu, const QPoint&) {
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Memo for Fear"));
            menu->actions()[0]->trigger();
        };
        // One click runs both hooks, one inside the other: the menu hook triggers the action, and
        // the action opens the memo dialog. Both must be in place before it.
        QTest::mouseClick(table->CommentBtn, Qt::LeftButton);

        // The filter keeps the rows that speak of Bruno.
        table->execDialog = [](QDialog* d) {
            auto* f = qobject_cast<TDragFilterDlg*>(d);
            if (!f) return int(QDialog::Rejected);
            f->IsTextSearch->setChecked(true);
            // The expression is in lower case and the paragraph begins with "Bruno", so the row
            // stays only if the search ignores case.
            f->SearchExpression->setEditText(QStringLiteral("bruno"));
            QTest::mouseClick(f->ApplyBtn, Qt::LeftButton);
            return f->result();
        };
        QTest::mouseClick(table->FilterBtn, Qt::LeftButton);
        EXPECT_EQ(table->windowTitle(), QStringLiteral("Coding Table - 1 out of 2 rows (Filtered)"));
        EXPECT_EQ(table->visibleRowCount(), 1);

        // Cancel asks first; Apply writes both codings and the memo.
        ui.answers = {UiServices::mrNo};
        // The 3 changes are Joy on row 0, Fear on row 1 and Fear's memo. Row 0 is hidden by the
        // filter at this point, and its change still counts. Answering No has to keep the table
        // open for the Apply that follows.
        QTest::mouseClick(table->BitBtn1, Qt::LeftButton);
        EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to lose 3 changes?"));
        ASSERT_TRUE(table->isVisible());
        ui.answers = {UiServices::mrYes};
        QTest::mouseClick(table->ApplyBtn, Qt::LeftButton);
        // The same three changes are split by kind here: two codes and one memo.
        EXPECT_EQ(ui.messages.back().message, QStringLiteral("Apply 2 new codes; modify 1 memos?"));
        const size_t before = ui.messages.size();
        QTest::mouseClick(table->BitBtn1, Qt::LeftButton);
        EXPECT_EQ(ui.messages.size(), before) << "nothing is pending after Apply";
    });
    QTest::mouseClick(search.DragBtn, Qt::LeftButton);
    ASSERT_TRUE(steps.done());
    ASSERT_TRUE(checked);
    EXPECT_TRUE(search.isVisible()) << "the retrieval window comes back";
    // Three codings are logged in all: Fear from the coding bar at the start, then Joy and Fear
    // from Apply.
    EXPECT_EQ(logged().count(QStringLiteral("KMC")), 3);

    save();
    search.close();
    reopen();

    // After reopening Alice's second paragraph is coded Joy, Bruno's storm Fear with its memo.
    const QStringList alice = storedCodings(*main, 1);
    // Alice holds two codings, the Fear made with the coding bar and the Joy from the table. The
    // filter picks Joy without relying on their order.
    ASSERT_EQ(alice.size(), 2);
    EXPECT_EQ(MainUnit::CodeOfName(alice.filter(QStringLiteral("Joy:")).value(0)), QStringLiteral("Joy"));
    const QStringList bruno = storedCodings(*main, 2);
    ASSERT_EQ(bruno.size(), 1);
    EXPECT_TRUE(bruno[0].startsWith(QStringLiteral("Fear:")));
    EXPECT_TRUE(bruno[0].contains(QStringLiteral("\u00A6Bruno fears it"))) << bruno[0].toStdString();

    // Codes > List Memos...: the memo's row, followed in the main window, then its coding removed.
    bool listed = false;
    // The hook returns an int, and a failed ASSERT would return nothing, so the checks inside are
    // EXPECTs and early exits are written out by hand.
    main->execDialog = [&](QDialog* d) {
        auto* list = qobject_cast<TCommentListDlg*>(d);
        if (!list) return int(QDialog::Rejected);
        listed = true;
        EXPECT_EQ(list->windowTitle(), QStringLiteral("Memo list (1 memo)"));
        EXPECT_EQ(list->HitGrid->item(0, list->GetColPos(QStringLiteral("Memo")))->text(),
                  QStringLiteral("Bruno fears it"));
        EXPECT_EQ(list->HitGrid->item(0, list->GetColPos(QStringLiteral("Code")))->text(), QStringLiteral("Fear"));
        // The Text column shows the whole paragraph because the coding made from the table covers
        // the hit, not just the searched word.
        EXPECT_EQ(list->HitGrid->item(0, list->GetColPos(QStringLiteral("Text")))->text(),
                  QStringLiteral("Bruno remembered the storm."));
        EXPECT_EQ(list->HitGrid->item(0, 0)->background().color(), QColor(255, 255, 198));
        EXPECT_EQ(CaseHost().Table1()->AdsGetRecordNum(), 2u) << "the main window shows the memo's case";
        EXPECT_TRUE(list->RemoveCodeBtn->isEnabled());
        QTest::mouseClick(list->RemoveCodeBtn, Qt::LeftButton);
        EXPECT_FALSE(list->RemoveCodeBtn->isEnabled()) << "the only row went";
        return int(QDialog::Accepted);
    };
    main->menuItem(QStringLiteral("Listcomments1"))->trigger();
    // The hook holds references to this test's locals, so it is removed as soon as the list has
    // closed.
    main->execDialog = nullptr;
    ASSERT_TRUE(listed);
    // The document shown is Bruno's, whose single coding has just been removed. Alice's two
    // codings belong to another case and do not count here.
    EXPECT_TRUE(codings().isEmpty());
    EXPECT_EQ(logged().count(QStringLiteral("KRM")), 1);
}

TEST_F(CodingWindow, JourneyMemoListEditsTheTypeOfTheRowAndGroupsTheRows) {
    openWithCodes();
    codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    // Joy's memo holds texts of two types, Fear's one.
    auto memoOf = [this](QStringList texts) {
        // This writes nothing by itself: it installs a hook that the next popup call runs. The
        // texts are captured by copy because the hook outlives this call.
        coding().execDialog = [texts](QDialog* d) {
            auto* dialog = qobject_cast<TCommentDlg*>(d);
            if (!dialog) return int(QDialog::Rejected);
            // The list is read in pairs of type and text, so four entries give i = 0 and 2. The
            // bound i + 1 keeps an unpaired last entry from being read past the end.
            for (int i = 0; i + 1 < texts.size(); i += 2) {
                // The type is chosen before the text is set, since the text goes to whichever type
                // is current. In reverse order it would land under the previous one.
                dialog->EShape0Click(texts[i].toInt());
                dialog->memoBox()->setPlainText(texts[i + 1]);
            }
            dialog->accept();
            return int(QDialog::Accepted);
        };
    };
    ASSERT_EQ(coding().margin().LocationList.size(), 2);
    memoOf({QStringLiteral("0"), QStringLiteral("Calm at first"), QStringLiteral("3"), QStringLiteral("A fourth-kind note")});
    popup(0, "EdMemo");
    memoOf({QStringLiteral("0"), QStringLiteral("Storm memo")});
    popup(1, "EdMemo");

    bool listed = false;
    main->execDialog = [&](QDialog* d) {
        auto* list = qobject_cast<TCommentListDlg*>(d);
        if (!list) return int(QDialog::Rejected);
        listed = true;
        const auto& rows = list->memoRows();
        // There is one row for each type of text and not for each coding: two for Joy and one for
        // Fear.
        EXPECT_EQ(rows.size(), 3);
        int fourth = -1;
        // Types count from 0, so the fourth kind is type 3. Searching for it avoids assuming an
        // order of rows.
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].type == 3) fourth = i;
        EXPECT_GE(fourth, 0);
        if (fourth < 0) return int(QDialog::Rejected);

        // "Edit current memo" on the type-3 row opens the memo dialog on that type's text.
        list->HitGrid->setCurrentCell(list->gridLineOf(fourth), 0);
        int opened = 0;
        // Editing from the list opens the memo dialog through the coding pane's hook, not through
        // the main window's, which is still busy running this list.
        coding().execDialog = [&](QDialog* d) {
            auto* memo = qobject_cast<TCommentDlg*>(d);
            if (!memo) return int(QDialog::Rejected);
            ++opened;
            EXPECT_EQ(memo->memoBox()->toPlainText(), QStringLiteral("A fourth-kind note"));
            memo->memoBox()->setPlainText(QStringLiteral("Fourth, rewritten"));
            memo->accept();
            return int(QDialog::Accepted);
        };
        QTest::mouseClick(list->EditMemoBtn, Qt::LeftButton);
        // The hook refers to the counter declared in this lambda, so it must not stay installed
        // after the lambda returns.
        coding().execDialog = nullptr;
        EXPECT_EQ(opened, 1);
        QStringList memos;
        // Type and text are joined and then sorted, so the comparison shows that only the type-3
        // text changed, whatever the order of rows.
        for (const auto& r : list->memoRows()) memos << QString::number(r.type) + u'=' + r.memo;
        memos.sort();
        EXPECT_EQ(memos, (QStringList{QStringLiteral("0=Calm at first"), QStringLiteral("0=Storm memo"),
                                      QStringLiteral("3=Fourth, rewritten")}));

        // Grouped by code: a heading above each code's rows, the rows still followable.
        QAction* byCode = nullptr;
        for (QAction* a : list->GroupMenu->actions())
            if (a->text() == QStringLiteral("Code")) byCode = a;
        EXPECT_NE(byCode, nullptr);
        if (!byCode) return int(QDialog::Rejected);
        byCode->trigger();
        // Three memo rows and two headings make five lines: Fear's heading at 0 with its row at 1,
        // then Joy's heading at 2 with its rows at 3 and 4. The line numbers below rest on this
        // layout.
        EXPECT_EQ(list->HitGrid->rowCount(), 5);
        EXPECT_EQ(list->HitGrid->item(0, 0)->text(), QStringLiteral("Fear (1)"));
        EXPECT_EQ(list->HitGrid->item(2, 0)->text(), QStringLiteral("Joy (2)"));
        EXPECT_EQ(list->memoRowAt(0), -1);
        EXPECT_EQ(list->HitGrid->item(1, list->GetColPos(QStringLiteral("Memo")))->text(), QStringLiteral("Storm memo"));
        list->HitGrid->setCurrentCell(0, 0);
        EXPECT_FALSE(list->EditMemoBtn->isEnabled()) << "a heading is no memo";
        list->HitGrid->setCurrentCell(1, 0);
        EXPECT_TRUE(list->EditMemoBtn->isEnabled());
        EXPECT_EQ(MainUnit::CodeOfName(MainUnit::CurrentGCodeS), QStringLiteral("Fear")) << "the row is followed";

        // Collapse All leaves the headings; a heading's double click unfolds its group.
        for (QAction* a : list->GroupMenu->actions())
            if (a->text() == QStringLiteral("Collapse All")) a->trigger();
        for (int line : {1, 3, 4}) EXPECT_TRUE(list->HitGrid->isRowHidden(line)) << line;
        EXPECT_FALSE(list->HitGrid->isRowHidden(2));
        // The signal is emitted directly, without a mouse event. Only Joy's group may unfold, so
        // its row 3 shows again while Fear's row 1 stays hidden.
        emit list->HitGrid->cellDoubleClicked(2, 0);
        EXPECT_FALSE(list->HitGrid->isRowHidden(3));
        EXPECT_TRUE(list->HitGrid->isRowHidden(1));
        // With the type filter the Fear heading, left without rows, goes too.
        list->MemoType->setCurrentIndex(list->MemoType->findText(MemoTypeFrm::GetMemoLabelI(3)));
        EXPECT_TRUE(list->HitGrid->isRowHidden(0));
        // Joy's group is unfolded and has one text of type 3 and one of type 0, so exactly one of
        // its two lines is hidden. Adding the flags avoids assuming which comes first.
        EXPECT_EQ(int(list->HitGrid->isRowHidden(3)) + int(list->HitGrid->isRowHidden(4)), 1);
        return int(QDialog::Accepted);
    };
    main->menuItem(QStringLiteral("Listcomments1"))->trigger();
    main->execDialog = nullptr;
    ASSERT_TRUE(listed);

    save();
    reopen();
    const QStringList alice = storedCodings(*main, 1);
    const QString joy = alice.filter(QStringLiteral("Joy:")).value(0);
    // One coding carries the texts of both types. After the reopen the rewritten text has replaced
    // the old one, and the text of the other type is still beside it.
    EXPECT_TRUE(joy.contains(QStringLiteral("Fourth, rewritten"))) << joy.toStdString();
    EXPECT_TRUE(joy.contains(QStringLiteral("Calm at first"))) << joy.toStdString();
    EXPECT_FALSE(joy.contains(QStringLiteral("A fourth-kind note")));
}

}  // namespace

}  // namespace coding_table_journey_test
