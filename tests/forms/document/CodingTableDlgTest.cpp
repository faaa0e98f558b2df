// The coding table and its filter dialog on the study project, driven as a user does: rows of
// synthetic hits, codes added and removed, a row deleted and brought back with Ctrl+Z, filter
// settings and their messages.

#include <memory>
#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include "document/CodingTable.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/document/DragDropFrm.h"
#include "forms/document/DragFilterFrm.h"
#include "retrieval/coding/HitList.h"

namespace coding_table_dlg_test {

namespace {

using codingtest::CodingWindow;
using namespace DragDropFrm;

// Adds a table filled with known rows to the coding window's project. A test calls openWithCodes()
// before it builds the table, so that the codes it looks up by name exist.
class CodingTableDlg : public CodingWindow {
protected:
    void load(TDragDropDlg& table) {
        // The texts are the paragraphs of the fixture's two documents in order: rows 0 and 1 come
        // from Alice's, row 2 from Bruno's.
        QVector<SourceHit> hits = {{"Alice talked about the harbour. It was calm.", "1\tTEXT\t1"},
                                   {"Then the storm came.", "1\tTEXT\t2"},
                                   {"Bruno remembered the storm.", "2\tTEXT\t1"}};
        table.LoadData(hits, KindParagraph, 0);
    }
    QTreeWidgetItem* code(TDragDropDlg& table, const char* name) {
        // The search has to be recursive because Joy and Fear sit below the category Emotions. An
        // unknown name gives null.
        const auto found = table.CodeList->findItems(QString::fromLatin1(name), Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
};

TEST_F(CodingTableDlg, CodesComeAndGoAndADeletedRowComesBackWhole) {
    // The deleted row is remembered outside the table, so a row left by an earlier test of the
    // process is dropped first; Ctrl+Z below can then only bring back this test's own.
    HitList::ForgetDeletedRow();
    openWithCodes();
    TDragDropDlg table(*main);
    load(table);
    table.show();
    EXPECT_EQ(table.windowTitle(), QStringLiteral("Coding Table - 3 rows"));
    table.selectRow(1);
    table.CodeListDblClick(code(table, "Joy"));
    table.CodeListDblClick(code(table, "Fear"));
    table.CodeListDblClick(code(table, "Fear"));
    // A cell lists its codes in the order they were added, parted by CR LF. Three double clicks
    // leave two entries.
    EXPECT_EQ(PlainOf(table.row(1)[kCodesCol]), QStringLiteral("Joy\r\nFear")) << "a listed code is not added twice";
    EXPECT_EQ(code(table, "Joy")->checkState(0), Qt::Checked);

    // The hook receives the menu instead of the screen, so the test picks an entry without a popup
    // loop. It offers one removal for each of the row's two codes.
    table.popupMenu = [](QMenu* menu, const QPoint&) {
        ASSERT_EQ(menu->actions().size(), 2);
        menu->actions()[0]->trigger();  // "Remove Joy"
    };
    QTest::mouseClick(table.RemoveCodeBtn, Qt::LeftButton);
    EXPECT_EQ(PlainOf(table.row(1)[kCodesCol]), QStringLiteral("Fear"));
    table.CodeListDblClick(code(table, "Joy"));
    // Taken by value with both codes in the cell, so the comparison after the undo covers a line
    // break as well.
    const Row before = table.row(1);

    QTest::mouseClick(table.DelBtn, Qt::LeftButton);
    EXPECT_EQ(table.windowTitle(), QStringLiteral("Coding Table - 2 rows"));
    // The key goes to the grid, not to the dialog, since undo is asked for where the row was
    // deleted.
    QTest::keyClick(table.HitGrid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(table.windowTitle(), QStringLiteral("Coding Table - 3 rows"));
    EXPECT_EQ(table.row(1), before) << "cells with line breaks come back as they were";

    // Nothing applied yet: closing asks; "No changes!" only once nothing is pending.
    ui.answers = {UiServices::mrNo};
    // The scripted No answers the question, and the query then returns false, which keeps the
    // table open.
    EXPECT_FALSE(table.FormCloseQuery());
    // The count is of what is pending, not of the steps taken: Joy was added, removed and added
    // again, Fear added once, and that makes 2.
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to lose 2 changes?"));
    table.popupMenu = [](QMenu* menu, const QPoint&) {
        for (QAction* a : menu->actions()) a->trigger();
    };
    table.selectRow(1);
    QTest::mouseClick(table.RemoveCodeBtn, Qt::LeftButton);
    // Removing both codes puts the row back as it was loaded, so additions and removals cancel out
    // and Apply finds nothing to do.
    QTest::mouseClick(table.ApplyBtn, Qt::LeftButton);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("No changes!"));
}

// A drag's data carried over a widget and let go at a point, as the desktop delivers it: whether
// the last move was taken, and whether the drop was.
std::pair<bool, bool> dragOnto(QWidget* viewport, const QPoint& at, std::unique_ptr<QMimeData> data) {
    // The events carry only a plain pointer to the data, which stays owned by this function until
    // the last one was delivered.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // A target that refuses the drag gets no drop, so the drop event is not even sent. Callers
    // that expect a refusal look at the first value alone.
    if (!enter.isAccepted() || !move.isAccepted()) return {false, false};
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return {true, drop.isAccepted()};
}

TEST_F(CodingTableDlg, CodesDraggedOntoRowsAndRowsOntoCodes) {
    openWithCodes();
    TDragDropDlg table(*main);
    load(table);
    table.show();
    // Drop points are computed from the laid-out rows and items, so the window must be on screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // A child of a collapsed category has no rectangle to aim at.
    table.CodeList->expandAll();
    QTreeWidgetItem* joy = code(table, "Joy");
    QTreeWidgetItem* fear = code(table, "Fear");
    QTreeWidgetItem* emotions = code(table, "Emotions");
    ASSERT_TRUE(joy && fear && emotions);
    // Both helpers give points in viewport coordinates, matching the widget that dragOnto sends
    // its events to.
    auto lineAt = [&](int line) { return table.HitGrid->visualRect(table.HitGrid->model()->index(line, 0)).center(); };
    auto itemAt = [&](QTreeWidgetItem* item) { return table.CodeList->visualItemRect(item).center(); };

    // A category cannot be dragged at all.
    EXPECT_EQ(table.CodeListStartDrag(emotions), nullptr);
    // Joy dragged onto the third line: added there and that row made current.
    table.selectRow(0);
    // The drag functions return a bare pointer, and wrapping it here makes the test its owner. Row
    // 0 was selected beforehand, so the current row 2 checked below can only come from the drop.
    EXPECT_EQ(dragOnto(table.HitGrid->viewport(), lineAt(2),
                       std::unique_ptr<QMimeData>(table.CodeListStartDrag(joy))),
              std::make_pair(true, true));
    EXPECT_EQ(PlainOf(table.row(2)[kCodesCol]), QStringLiteral("Joy"));
    EXPECT_EQ(table.currentRow(), 2);
    // Again: the row holds it already, so the drop is refused and nothing doubles.
    EXPECT_FALSE(dragOnto(table.HitGrid->viewport(), lineAt(2),
                          std::unique_ptr<QMimeData>(table.CodeListStartDrag(joy))).first);
    EXPECT_EQ(PlainOf(table.row(2)[kCodesCol]), QStringLiteral("Joy"));
    // Below the last line there is no row to take it.
    const QPoint below(5, table.HitGrid->visualRect(table.HitGrid->model()->index(2, 0)).bottom() + 3);
    // Checked only if the viewport reaches beyond the last line; otherwise the point would lie
    // outside the widget.
    if (below.y() < table.HitGrid->viewport()->height()) {
        ASSERT_FALSE(table.HitGrid->indexAt(below).isValid());
        EXPECT_FALSE(dragOnto(table.HitGrid->viewport(), below,
                              std::unique_ptr<QMimeData>(table.CodeListStartDrag(fear))).first);
    }

    // The first row dragged onto Fear, and onto the category (refused).
    EXPECT_EQ(dragOnto(table.CodeList->viewport(), itemAt(fear), std::unique_ptr<QMimeData>(table.HitGridStartDrag(0))),
              std::make_pair(true, true));
    EXPECT_EQ(PlainOf(table.row(0)[kCodesCol]), QStringLiteral("Fear"));
    // The current row was 2 after the earlier drop, so dragging a row also makes that row current.
    EXPECT_EQ(table.currentRow(), 0);
    EXPECT_EQ(table.CodeList->currentItem(), fear);
    // The tick follows from the drop, which put Fear into the row that is now current.
    EXPECT_EQ(fear->checkState(0), Qt::Checked);
    EXPECT_FALSE(dragOnto(table.CodeList->viewport(), itemAt(emotions),
                          std::unique_ptr<QMimeData>(table.HitGridStartDrag(0))).first);
    // A code's drag is no row: the tree does not take it.
    EXPECT_FALSE(dragOnto(table.CodeList->viewport(), itemAt(joy),
                          std::unique_ptr<QMimeData>(table.CodeListStartDrag(joy))).first);
    // Row 1 was never a target, so a code here would mean that a refused drop had landed on the
    // wrong row.
    EXPECT_TRUE(PlainOf(table.row(1)[kCodesCol]).isEmpty());

    // Both wait for Apply.
    ui.answers = {UiServices::mrNo};
    EXPECT_FALSE(table.FormCloseQuery());
    // Joy on row 2 and Fear on row 0 make the 2; the refused drops add nothing.
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to lose 2 changes?"));
    ui.answers = {UiServices::mrYes};
}

TEST_F(CodingTableDlg, TheFilterDialogGuardsItsSettings) {
    openWithCodes();
    TDragDropDlg table(*main);
    load(table);
    int shown = 0;
    // Runs in place of the modal loop and counts the filter dialogs: the first opening tries the
    // settings, the second presses Ignore. Any other dialog is turned down.
    table.execDialog = [&](QDialog* d) {
        auto* f = qobject_cast<TDragFilterDlg*>(d);
        if (!f) return int(QDialog::Rejected);
        ++shown;
        if (shown == 1) {
            f->SearchExpression->setEditText(QString());
            EXPECT_FALSE(f->ApplyBtn->isEnabled()) << "a blank expression cannot be applied";
            // Test 0 compares with less than, and a count of codes is never below 0, so the
            // smallest useful limit is 1.
            f->CodingTest->setCurrentIndex(0);
            EXPECT_EQ(f->NbCodes->minimum(), 1) << "less than 0 can never hold";
            // The parentheses balance in number but not in order. Counted from 1, the second
            // character closes a group that was never opened, hence the 2 in the message.
            f->SearchExpression->setEditText(QStringLiteral("a) OR (b"));
            QTest::mouseClick(f->ApplyBtn, Qt::LeftButton);
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("Missing open parenthesis at 2"));
            // A well-formed expression that matches no row, so this Apply gets past the syntax
            // check and the search itself comes up empty.
            f->SearchExpression->setEditText(QStringLiteral("nothing_like_this"));
            QTest::mouseClick(f->ApplyBtn, Qt::LeftButton);
            // No modal loop ran, so the outcome is read from what the button handler stored in the
            // dialog.
            return f->result();
        }
        QTest::mouseClick(f->IgnoreBtn, Qt::LeftButton);
        return f->result();
    };
    QTest::mouseClick(table.FilterBtn, Qt::LeftButton);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("No hit!"));
    EXPECT_EQ(table.visibleRowCount(), 3) << "an empty result leaves every row";
    EXPECT_EQ(table.windowTitle(), QStringLiteral("Coding Table - 3 rows"));
    QTest::mouseClick(table.FilterBtn, Qt::LeftButton);
    EXPECT_EQ(shown, 2);
    // Ignore on the second opening leaves the full table as well.
    EXPECT_EQ(table.visibleRowCount(), 3);
}

}  // namespace

}  // namespace coding_table_dlg_test
