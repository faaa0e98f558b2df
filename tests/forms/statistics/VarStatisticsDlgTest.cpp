// The "Statistics" window driven from the main window: the frequency table of the variable
// selected in the variables grid, its totals and its chart window; the period question of a date
// variable; the crosstab page with its totals and chart; and recoding from the table.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include "forms/charts/ChartFreqFrm.h"
#include "forms/charts/Opgraph.h"
#include "forms/statistics/RecodeFrm.h"
#include "forms/statistics/StatisticsWindowFixture.h"
#include "forms/statistics/VarStatisticsFrm.h"
#include "support/ModalSteps.h"

namespace var_statistics_dlg_test {

namespace {

using statisticstest::StatisticsWindow;

// The window steps are queued before the menu item is triggered, since the trigger does not come
// back until the modal windows are closed. Values are copied into locals inside the steps because
// the dialogs are gone when they are compared.
TEST_F(StatisticsWindow, TheSelectedVariablesTableShowsLabelsTotalsAndItsChart) {
    open();
    selectVariable(QStringLiteral("GRADE"));
    kvtest::ModalSteps steps;
    QStringList firstRow, footer;
    int rowsBeforeTotal = 0;
    bool histogramOffered = true;
    QString chartTitle;
    kv::chart::SeriesKind pieKind{};
    steps.then<TVarStatisticsDlg>([&](TVarStatisticsDlg* d) {
        // The table comes at once, for the variable chosen in the main window.
        QTRY_VERIFY(d->FGrid->rowCount() > 1);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Statistics - GRADE"));
        EXPECT_FALSE(d->ComputeFreqBtn->isEnabled());
        firstRow = statisticstest::StatisticsWindow::gridRow(d->FGrid, 0);
        // Counted before the total is ticked: three labels give three rows, and the blank GRADE
        // has no row of its own.
        rowsBeforeTotal = d->FGrid->rowCount();
        QTest::mouseClick(d->isTotal, Qt::LeftButton);
        footer = statisticstest::StatisticsWindow::gridRow(d->FGrid, d->FGrid->rowCount() - 1);
        ASSERT_TRUE(d->ChartFreqBtn->isEnabled());
        // The chart window opens inside this click, so the TChartFreqDlg step runs to its end
        // before the statistics window is rejected.
        QTest::mouseClick(d->ChartFreqBtn, Qt::LeftButton);
        d->reject();
    });
    steps.then<TChartFreqDlg>([&](TChartFreqDlg* c) {
        histogramOffered = c->isHistogram->isVisibleTo(c);
        chartTitle = c->BarChart().title.value(0);
        EXPECT_EQ(c->BarChart().Series(0).Count(), 3) << "the TOTAL row is no bar";
        QTest::mouseClick(c->isPie, Qt::LeftButton);
        pieKind = c->BarChart().Series(0).kind;
        c->reject();
    });
    item("Statistics1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    // Low occurs once. That is 1 of 5 cases, 20.0%, and 1 of the 4 cases that have a grade, 25.0%.
    EXPECT_EQ(firstRow, (QStringList{"Low", "1", "20.0%", "25.0%"}));
    EXPECT_EQ(rowsBeforeTotal, 3);
    // The total leaves Eve's blank out: 4 of 5 cases is 80%, while the last column is based on the
    // 4 answers and so reaches 100%.
    EXPECT_EQ(footer, (QStringList{"TOTAL", "4", "80%", "100%"}));
    EXPECT_FALSE(histogramOffered) << "a labelled variable is nominal";
    EXPECT_EQ(chartTitle, QStringLiteral("Frequency distribution of GRADE"));
    EXPECT_EQ(pieKind, kv::chart::SeriesKind::Pie);
}

// Three steps for two dialogs: the period question comes before the table is first shown, and
// again from inside the table window when the search button is clicked.
TEST_F(StatisticsWindow, ADateVariableAsksForItsPeriodOnEveryComputation) {
    open();
    selectVariable(QStringLiteral("BORN"));
    kvtest::ModalSteps steps;
    QString caption;
    bool hoursOffered = true;
    QStringList years, months;
    steps.then<TDateTransformDlg>([&](TDateTransformDlg* p) {
        caption = p->windowTitle();
        hoursOffered = p->KindButton(8)->isEnabled();
        // Kind 5 groups the dates by year, as the first list of rows shows.
        p->KindButton(5)->setChecked(true);
        QTest::mouseClick(p->OKBtn, Qt::LeftButton);
    });
    steps.then<TVarStatisticsDlg>([&](TVarStatisticsDlg* d) {
        QTRY_VERIFY(d->FGrid->rowCount() > 1);
        for (int r = 0; r < d->FGrid->rowCount(); ++r) years << d->FGrid->item(r, 0)->text();
        // Search again: the question comes again.
        d->ComputeFreqBtn->setEnabled(true);
        // Returns after the second period question has been answered, so the rows read next are
        // already the new ones.
        QTest::mouseClick(d->ComputeFreqBtn, Qt::LeftButton);
        for (int r = 0; r < d->FGrid->rowCount(); ++r) months << d->FGrid->item(r, 0)->text();
        d->reject();
    });
    steps.then<TDateTransformDlg>([&](TDateTransformDlg* p) {
        // Kind 4 groups by quarter and year; 4 March 2001 becomes Q1-01.
        p->KindButton(4)->setChecked(true);
        QTest::mouseClick(p->OKBtn, Qt::LeftButton);
    });
    item("Statistics1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_EQ(caption, QStringLiteral("Transform BORN"));
    EXPECT_FALSE(hoursOffered) << "a date without time has no hours";
    // Four dates give three rows because Ann and Cy were both born in 2001. Eve has no birth date
    // and adds no row.
    EXPECT_EQ(years, (QStringList{"1985", "1990", "2001"}));
    // By quarter the two 2001 dates separate, March into Q1 and November into Q4. The rows follow
    // time, not the text of the label, or Q1-01 would come first.
    EXPECT_EQ(months, (QStringList{"Q1-85", "Q3-90", "Q1-01", "Q4-01"}));
}

// NAME is selected merely to open the window. The two crosstab variables are picked on the second
// page, independently of the grid selection.
TEST_F(StatisticsWindow, TheCrosstabPageCountsTotalsAndCharts) {
    open();
    selectVariable(QStringLiteral("NAME"));
    kvtest::ModalSteps steps;
    QStringList header, secondRow, footer, withList;
    int series = 0;
    QString leftTitle;
    steps.then<TVarStatisticsDlg>([&](TVarStatisticsDlg* d) {
        QTRY_VERIFY(d->FGrid->rowCount() > 1);
        d->Pager->setCurrentIndex(1);
        d->VList1->setCurrentText(QStringLiteral("GRADE"));
        // Read after GRADE is chosen in the first list, because that choice decides what the
        // second list offers.
        for (int i = 0; i < d->VList2->count(); ++i) withList << d->VList2->itemText(i);
        d->VList2->setCurrentText(QStringLiteral("AGE"));
        // Needed for both directions of the table: Eve has no grade and Dee has no age, so a
        // (missing) row and a (missing) column appear.
        d->ShowMissing->setChecked(true);
        d->DisplayList->setCurrentIndex(VarStatisticsFrm::dRowPercent);
        d->isTotal2->setChecked(true);
        ASSERT_TRUE(d->RunBtn->isEnabled());
        QTest::mouseClick(d->RunBtn, Qt::LeftButton);
        EXPECT_FALSE(d->RunBtn->isEnabled());
        header = statisticstest::StatisticsWindow::gridRow(d->CGrid, 0);
        // Row 0 is the header, row 1 (missing) and row 2 Low, which puts Mid in row 3.
        secondRow = statisticstest::StatisticsWindow::gridRow(d->CGrid, 3);
        footer = statisticstest::StatisticsWindow::gridRow(d->CGrid, d->CGrid->rowCount() - 1);
        QTest::mouseClick(d->ChartBtn, Qt::LeftButton);
        d->reject();
    });
    steps.then<TGraphDlg>([&](TGraphDlg* g) {
        series = g->BarChart().SeriesCount();
        leftTitle = g->BarChart().leftAxis.title;
        g->reject();
    });
    item("Statistics1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_FALSE(withList.contains(QStringLiteral("GRADE"))) << "a variable is not tabulated with itself";
    // The first cell is the empty corner. Age 34 has one column although Ann and Eve share it.
    EXPECT_EQ(header, (QStringList{"", "(missing)", "28", "34", "51", "TOTAL"}));
    // Mid holds Bob, 51, and Cy, 28, so each age is 1 of 2, or 50.0% of the row. Cells without a
    // case stay empty instead of showing a zero percentage.
    EXPECT_EQ(secondRow, (QStringList{"Mid", "", "50.0%", "", "50.0%", "100%"}));
    EXPECT_EQ(footer.first(), QStringLiteral("TOTAL"));
    EXPECT_EQ(series, 4) << "one series per row: (missing), Low, Mid, High";
    EXPECT_EQ(leftTitle, QStringLiteral("Row percent"));
}

// Merges Low and Mid into a new label and checks the result in two places: the recomputed table
// and the stored codes.
TEST_F(StatisticsWindow, RecodingFromTheTableChangesTheVariableAndComputesAgain) {
    open();
    selectVariable(QStringLiteral("GRADE"));
    kvtest::ModalSteps steps;
    QStringList preselected, after;
    steps.then<TVarStatisticsDlg>([&](TVarStatisticsDlg* d) {
        QTRY_VERIFY(d->FGrid->rowCount() > 1);
        d->FGrid->selectRow(0);
        // selectRow replaces the selection, while setSelected adds to it, so Low and Mid are now
        // both selected.
        d->FGrid->item(1, 0)->setSelected(true);
        ASSERT_TRUE(d->RecodeAllowed());
        // The recode window opens and closes within this call, and the table has been computed
        // again when it returns.
        d->Recode1->trigger();
        for (int r = 0; r < d->FGrid->rowCount(); ++r) after << d->FGrid->item(r, 0)->text();
        d->reject();
    });
    steps.then<TRecodeDlg>([&](TRecodeDlg* r) {
        for (QListWidgetItem* i : r->VList->selectedItems()) preselected << i->text();
        r->VList2->setEditText(QStringLiteral("Young"));
        QTest::mouseClick(r->RecodeBtn, Qt::LeftButton);
        // One entry for each of the two values sent to the new label.
        EXPECT_EQ(r->RList->count(), 2);
        QTest::mouseClick(r->OKBtn, Qt::LeftButton);
    });
    item("Statistics1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_EQ(preselected, (QStringList{"Low", "Mid"}));
    EXPECT_EQ(after, (QStringList{"High", "Young"}));
    // The values are renumbered to match the new label list, High 1 and Young 2. Ann, Bob and Cy
    // therefore hold 2, Dee goes from 3 to 1, and Eve stays blank.
    EXPECT_EQ(column("GRADE"), (QStringList{"2", "2", "2", "1", ""}));
}

}  // namespace

}  // namespace var_statistics_dlg_test
