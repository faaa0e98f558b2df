// The coding table and its filter dialog on the study project, driven as a user does: rows of
// synthetic hits, codes added and removed, a row deleted and brought back with Ctrl+Z, filter
// settings and their messages.

#include <QComboBox>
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

class CodingTableDlg : public CodingWindow {
protected:
    void load(TDragDropDlg& table) {
        QVector<SourceHit> hits = {{"Alice talked about the harbour. It was calm.", "1\tTEXT\t1"},
                                   {"Then the storm came.", "1\tTEXT\t2"},
                                   {"Bruno remembered the storm.", "2\tTEXT\t1"}};
        table.LoadData(hits, KindParagraph, 0);
    }
    QTreeWidgetItem* code(TDragDropDlg& table, const char* name) {
        const auto found = table.CodeList->findItems(QString::fromLatin1(name), Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
};

TEST_F(CodingTableDlg, CodesComeAndGoAndADeletedRowComesBackWhole) {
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
    EXPECT_EQ(PlainOf(table.row(1)[kCodesCol]), QStringLiteral("Joy\r\nFear")) << "a listed code is not added twice";
    EXPECT_EQ(code(table, "Joy")->checkState(0), Qt::Checked);

    table.popupMenu = [](QMenu* menu, const QPoint&) {
        ASSERT_EQ(menu->actions().size(), 2);
        menu->actions()[0]->trigger();  // "Remove Joy"
    };
    QTest::mouseClick(table.RemoveCodeBtn, Qt::LeftButton);
    EXPECT_EQ(PlainOf(table.row(1)[kCodesCol]), QStringLiteral("Fear"));
    table.CodeListDblClick(code(table, "Joy"));
    const Row before = table.row(1);

    QTest::mouseClick(table.DelBtn, Qt::LeftButton);
    EXPECT_EQ(table.windowTitle(), QStringLiteral("Coding Table - 2 rows"));
    QTest::keyClick(table.HitGrid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(table.windowTitle(), QStringLiteral("Coding Table - 3 rows"));
    EXPECT_EQ(table.row(1), before) << "cells with line breaks come back as they were";

    // Nothing applied yet: closing asks; "No changes!" only once nothing is pending.
    ui.answers = {UiServices::mrNo};
    EXPECT_FALSE(table.FormCloseQuery());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to lose 2 changes?"));
    table.popupMenu = [](QMenu* menu, const QPoint&) {
        for (QAction* a : menu->actions()) a->trigger();
    };
    table.selectRow(1);
    QTest::mouseClick(table.RemoveCodeBtn, Qt::LeftButton);
    QTest::mouseClick(table.ApplyBtn, Qt::LeftButton);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("No changes!"));
}

TEST_F(CodingTableDlg, TheFilterDialogGuardsItsSettings) {
    openWithCodes();
    TDragDropDlg table(*main);
    load(table);
    int shown = 0;
    table.execDialog = [&](QDialog* d) {
        auto* f = qobject_cast<TDragFilterDlg*>(d);
        if (!f) return int(QDialog::Rejected);
        ++shown;
        if (shown == 1) {
            f->SearchExpression->setEditText(QString());
            EXPECT_FALSE(f->ApplyBtn->isEnabled()) << "a blank expression cannot be applied";
            f->CodingTest->setCurrentIndex(0);
            EXPECT_EQ(f->NbCodes->minimum(), 1) << "less than 0 can never hold";
            f->SearchExpression->setEditText(QStringLiteral("a) OR (b"));
            QTest::mouseClick(f->ApplyBtn, Qt::LeftButton);
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("Missing open parenthesis at 2"));
            f->SearchExpression->setEditText(QStringLiteral("nothing_like_this"));
            QTest::mouseClick(f->ApplyBtn, Qt::LeftButton);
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
    EXPECT_EQ(table.visibleRowCount(), 3);
}

}  // namespace

}  // namespace coding_table_dlg_test
