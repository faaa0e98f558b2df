// A researcher works through text retrieval hits in the coding table: searches the paragraphs
// that speak of the storm, opens them in the coding table, sees the coding already inside one,
// adds a code to each paragraph, writes a memo for one, filters the rows, applies, saves and
// reopens, and finds the codings and the memo. Then the memo list shows that memo, follows it in
// the main window and removes its coding.

#include <QCheckBox>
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
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "platform/dbf/AdsTable.h"
#include "retrieval/coding/HitList.h"
#include "support/ModalSteps.h"

namespace coding_table_journey_test {

namespace {

using codingtest::CodingWindow;

QTreeWidgetItem* treeItemOf(QTreeWidget* tree, const QString& name) {
    const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// The codings of a case's document as stored.
QStringList storedCodings(TMain& main, quint32 record) {
    main.casesPane().MoveToRecord(record);
    main.casesPane().ReadRecord();
    return main.casesPane().memo()->Memo().BookmarkList();
}

TEST_F(CodingWindow, JourneyCodeRetrievedParagraphsInTheCodingTableAndListTheirMemos) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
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
        EXPECT_FALSE(fear->isDisabled());
        fear->setCheckState(0, Qt::Checked);
        EXPECT_EQ(DragDropFrm::PlainOf(table->row(1)[DragDropFrm::kCodesCol]), QStringLiteral("Fear"));

        // A memo for Fear on the second row, through the memo button's menu.
        table->execDialog = [](QDialog* d) {
            auto* memo = qobject_cast<TCommentDlg*>(d);
            if (!memo) return int(QDialog::Rejected);
            EXPECT_EQ(memo->windowTitle(), QStringLiteral("Memo for Fear"));
            memo->memoBox()->setPlainText(QStringLiteral("Bruno fears it"));
            memo->accept();
            return int(QDialog::Accepted);
        };
        table->popupMenu = [](QMenu* menu, const QPoint&) {
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Memo for Fear"));
            menu->actions()[0]->trigger();
        };
        QTest::mouseClick(table->CommentBtn, Qt::LeftButton);

        // The filter keeps the rows that speak of Bruno.
        table->execDialog = [](QDialog* d) {
            auto* f = qobject_cast<TDragFilterDlg*>(d);
            if (!f) return int(QDialog::Rejected);
            f->IsTextSearch->setChecked(true);
            f->SearchExpression->setEditText(QStringLiteral("bruno"));
            QTest::mouseClick(f->ApplyBtn, Qt::LeftButton);
            return f->result();
        };
        QTest::mouseClick(table->FilterBtn, Qt::LeftButton);
        EXPECT_EQ(table->windowTitle(), QStringLiteral("Coding Table - 1 out of 2 rows (Filtered)"));
        EXPECT_EQ(table->visibleRowCount(), 1);

        // Cancel asks first; Apply writes both codings and the memo.
        ui.answers = {UiServices::mrNo};
        QTest::mouseClick(table->BitBtn1, Qt::LeftButton);
        EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to lose 3 changes?"));
        ASSERT_TRUE(table->isVisible());
        ui.answers = {UiServices::mrYes};
        QTest::mouseClick(table->ApplyBtn, Qt::LeftButton);
        EXPECT_EQ(ui.messages.back().message, QStringLiteral("Apply 2 new codes; modify 1 memos?"));
        const size_t before = ui.messages.size();
        QTest::mouseClick(table->BitBtn1, Qt::LeftButton);
        EXPECT_EQ(ui.messages.size(), before) << "nothing is pending after Apply";
    });
    QTest::mouseClick(search.DragBtn, Qt::LeftButton);
    ASSERT_TRUE(steps.done());
    ASSERT_TRUE(checked);
    EXPECT_TRUE(search.isVisible()) << "the retrieval window comes back";
    EXPECT_EQ(logged().count(QStringLiteral("KMC")), 3);

    save();
    search.close();
    reopen();

    // After reopening Alice's second paragraph is coded Joy, Bruno's storm Fear with its memo.
    const QStringList alice = storedCodings(*main, 1);
    ASSERT_EQ(alice.size(), 2);
    EXPECT_EQ(MainUnit::CodeOfName(alice.filter(QStringLiteral("Joy:")).value(0)), QStringLiteral("Joy"));
    const QStringList bruno = storedCodings(*main, 2);
    ASSERT_EQ(bruno.size(), 1);
    EXPECT_TRUE(bruno[0].startsWith(QStringLiteral("Fear:")));
    EXPECT_TRUE(bruno[0].contains(QStringLiteral("\u00A6Bruno fears it"))) << bruno[0].toStdString();

    // Codes > List Memos...: the memo's row, followed in the main window, then its coding removed.
    bool listed = false;
    main->execDialog = [&](QDialog* d) {
        auto* list = qobject_cast<TCommentListDlg*>(d);
        if (!list) return int(QDialog::Rejected);
        listed = true;
        EXPECT_EQ(list->windowTitle(), QStringLiteral("Memo list (1 memo)"));
        EXPECT_EQ(list->HitGrid->item(0, list->GetColPos(QStringLiteral("Memo")))->text(),
                  QStringLiteral("Bruno fears it"));
        EXPECT_EQ(list->HitGrid->item(0, list->GetColPos(QStringLiteral("Code")))->text(), QStringLiteral("Fear"));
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
    main->execDialog = nullptr;
    ASSERT_TRUE(listed);
    EXPECT_TRUE(codings().isEmpty());
    EXPECT_EQ(logged().count(QStringLiteral("KRM")), 1);
}

}  // namespace

}  // namespace coding_table_journey_test
