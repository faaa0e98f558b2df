// The coding-by-variable window over the study project: the table, the statistic columns, the
// tree page, the combination dialog and the deviation table, driven through their controls.

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "codebook/CodeTreeModel.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "forms/statistics/TopWordFrm.h"
#include "forms/statistics/TreeGridFrm.h"

namespace code_freq_dlg_test {

namespace {

using codingtest::CodingWindow;

class CodeFreqWindow : public CodingWindow {
protected:
    // Fear on "the storm" in both cases, Joy on "calm" in Alice's.
    void codeTwoCases() {
        CodeFreqFrm::ResetCodeFreqFrm();
        openWithCodes();
        selectByText(QStringLiteral("the storm"));
        chooseCode(QStringLiteral("Fear"));
        QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
        selectByText(QStringLiteral("calm"));
        chooseCode(QStringLiteral("Joy"));
        QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
        main->casesPane().NextCaseBtnClick();
        selectByText(QStringLiteral("the storm"));
        chooseCode(QStringLiteral("Fear"));
        QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
        main->casesPane().SaveModifications();
    }
    static QString cell(const TCodeFreqDlg& dlg, int row, int col) {
        const QTableWidgetItem* i = dlg.CrossGrid->item(row, col);
        return i ? i->text() : QString();
    }
};

TEST_F(CodeFreqWindow, SearchTabulatesCodesByNameWithStatisticAndTree) {
    codeTwoCases();
    TCodeFreqDlg dlg(*main);
    dlg.FillLists();
    EXPECT_EQ(dlg.VarList->itemText(0), QStringLiteral("<cases>"));
    ASSERT_GE(dlg.VarList->findText(QStringLiteral("NAME")), 1);
    EXPECT_EQ(dlg.VarList->findText(QStringLiteral("<combine...>")), -1) << "one variable only";
    dlg.VarList->setCurrentIndex(dlg.VarList->findText(QStringLiteral("NAME")));
    ASSERT_TRUE(dlg.RunBtn->isEnabled());
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    EXPECT_FALSE(dlg.RunBtn->isEnabled());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Coding by Variable - NAME"));
    ASSERT_EQ(dlg.CrossGrid->columnCount(), 3);
    // Text values all weigh the same in the column sort, which leaves these two exchanged.
    EXPECT_EQ(dlg.CrossGrid->horizontalHeaderItem(1)->text(), QStringLiteral("Bruno"));
    EXPECT_EQ(dlg.CrossGrid->horizontalHeaderItem(2)->text(), QStringLiteral("Alice"));
    ASSERT_EQ(dlg.CrossGrid->rowCount(), 2);
    EXPECT_EQ(cell(dlg, 0, 0), QStringLiteral("Joy"));
    EXPECT_EQ(cell(dlg, 0, 2), QStringLiteral("1"));
    EXPECT_EQ(cell(dlg, 0, 1), QString());
    EXPECT_EQ(cell(dlg, 1, 0), QStringLiteral("Fear"));
    EXPECT_EQ(cell(dlg, 1, 2), QStringLiteral("1"));
    EXPECT_EQ(logged().count(QStringLiteral("ACV")), 1);
    EXPECT_EQ(CodeFreqFrm::NbCrossCols, 2);
    EXPECT_EQ(CodeFreqFrm::InclusionList, (QStringList{"Joy", "Fear"}));

    // A change of display runs again and logs again.
    dlg.DisplayList->setCurrentIndex(dlg.DisplayList->findText(QStringLiteral("Row percent")));
    EXPECT_EQ(cell(dlg, 1, 1), QStringLiteral("50.0%"));
    EXPECT_EQ(logged().count(QStringLiteral("ACV")), 2);

    // A statistic adds its two columns.
    ASSERT_TRUE(dlg.StatList->isEnabled());
    dlg.StatList->setCurrentIndex(dlg.StatList->findText(QStringLiteral("Pearson's R")));
    ASSERT_EQ(dlg.CrossGrid->columnCount(), 5);
    EXPECT_EQ(dlg.CrossGrid->horizontalHeaderItem(3)->text(), QStringLiteral("Pearson's R"));
    EXPECT_EQ(dlg.CrossGrid->horizontalHeaderItem(4)->text(), QStringLiteral("P value"));

    // The tree page holds Emotions with both codes and the table's columns.
    QTreeWidget* tree = dlg.treeGrid()->ElTree;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Emotions"));
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->child(1)->text(0), QStringLiteral("Fear"));
    EXPECT_EQ(tree->topLevelItem(0)->child(1)->text(2), QStringLiteral("50.0%"));
    // Ticking the category ticks its codes, which select both rows.
    QTest::mouseClick(dlg.SelectItemsBtn, Qt::LeftButton);
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(dlg.selectedRows(), (QVector<bool>{false, true, true}));
}

TEST_F(CodeFreqWindow, DeviationTableListsTheCodesOfEachGroup) {
    codeTwoCases();
    TCodeFreqDlg dlg(*main);
    dlg.FillLists();
    dlg.VarList->setCurrentIndex(dlg.VarList->findText(QStringLiteral("NAME")));
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    ASSERT_TRUE(dlg.TopWordsBtn->isEnabled());
    const QVector<QStringList> residuals = dlg.ResidualGrid();
    ASSERT_EQ(residuals.size(), 3);
    TTopWordsDlg top(dlg);
    top.Load(residuals, 2);
    // Joy lies only in Alice's column: it is characteristic of Alice at the most sensitive level.
    top.CriteriaLevel->setValue(200);
    top.SetDisplayKind(TopWords::dkMost);
    EXPECT_EQ(top.WGrid->item(0, 1)->text(), QStringLiteral("Alice"));
    bool joyForAlice = false;
    for (int r = top.layout().fixedRows; r < top.layout().rows; ++r)
        joyForAlice = joyForAlice || top.WGrid->item(r, 1)->text() == QStringLiteral("Joy");
    EXPECT_TRUE(joyForAlice);
    // Flipping puts the groups in rows.
    QTest::mouseClick(top.FlipBtn, Qt::LeftButton);
    EXPECT_EQ(top.layout().fixedCols, 1);
    EXPECT_EQ(top.WGrid->item(1, 0)->text(), QStringLiteral("Alice"));
}

TEST(CombineVarDialog, RefusesTheSameVariableTwice) {
    CodeFreqFrm::ResetCodeFreqFrm();
    TCombineVarDlg dlg({"AGE", "CITY", "NAME"});
    QStringList messages;
    dlg.showMessage = [&](const QString& m) { messages << m; };
    dlg.Var1->setCurrentIndex(0);
    dlg.Var2->setCurrentIndex(0);
    EXPECT_EQ(messages, QStringList{"The two variables should be different!"});
    EXPECT_EQ(dlg.Var2->currentIndex(), -1);
    EXPECT_FALSE(dlg.OkBtn->isEnabled());
    dlg.Var2->setCurrentIndex(2);
    ASSERT_TRUE(dlg.OkBtn->isEnabled());
    QTest::mouseClick(dlg.OkBtn, Qt::LeftButton);
    EXPECT_EQ(CodeFreqFrm::CombineVar1, QStringLiteral("AGE"));
    EXPECT_EQ(CodeFreqFrm::CombineVar2, QStringLiteral("NAME"));
}

TEST(TreeGridView, RefusesWideTablesAndSelectsNothingWithoutACurrentItem) {
    codebook::CodeTreeModel model;
    codebook::CodeItem* cat = model.AddItem(model.Root(), {QStringLiteral("Cat"), true, 0, 0, false, {}});
    model.AddItem(cat, {QStringLiteral("A"), false, 0, 2, false, {}});
    TTreeGridDlg tree;
    QVector<QStringList> grid{{"", "x"}, {"A", "1"}};
    ASSERT_TRUE(tree.CreateTreeGrid(model.Root(), grid, 1, 0));
    EXPECT_EQ(tree.ElTree->topLevelItem(0)->child(0)->text(1), QStringLiteral("1"));
    QVector<QStringList> wide{QStringList(1001), {"A"}};
    EXPECT_FALSE(tree.CreateTreeGrid(model.Root(), wide, 1, 0));
    EXPECT_EQ(tree.ElTree->columnCount(), 2) << "the tree keeps its previous state";
    EXPECT_EQ(tree.SelectLines(grid, 0), (QVector<bool>{false, false}));
}

}  // namespace

}  // namespace code_freq_dlg_test
