// The frequency chart of a variable on the chart model: class limits, bar axes, the five views
// and the moves between them, histogram counts (also with limits narrowed by hand) and the box
// plot's statistics.

#include "charts/ChartFreq.h"
#include "core/KMiscColors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace chart_freq_test {

namespace {

using namespace ChartFreqFrm;
using kv::chart::SeriesKind;

// The result is the power of ten of x, rounded away from zero and blind to the sign of x: 1.4 goes
// up to 1, 50 and -50 both give 2, and 0.05 goes down to -2. Exact powers stay as they are, so 10
// gives 1 and 0.1 gives -1. Zero has no logarithm and is given 1.
TEST(ChartFreq, Puissance10CountsTheStepsToOne) {
    const struct {
        double x;
        int p;
    } cases[] = {{0, 1}, {0.05, -2}, {0.1, -1}, {1, 0},   {1.4, 1},
                 {5, 1}, {10, 1},    {50, 2},   {-50, 2}, {0.5, -1}};
    for (const auto& c : cases) EXPECT_EQ(Puissance10(c.x), c.p) << c.x;
}

// The last argument is the number of classes aimed at, not a promise. A class holds its lower
// limit but not its upper one, so a maximum that falls on a limit needs one class more: 0 to 100
// in steps of 5 ends at 105, and -3 to 17 in steps of 1 ends at 18.
TEST(ChartFreq, AjustScaleGivesRoundClassLimits) {
    const struct {
        double lo, hi;
        double width, lower, upper;
    } cases[] = {
        {0, 100, 5, 0, 105},  // 21 classes
        {0, 28, 1.5, 0, 30},  // width 1 would give 29 classes, more than 20 + 3
        {5, 5, 0.1, 4, 6.1},  // one value: the range is first widened to 4 .. 6
        {-3, 17, 1, -3, 18},
    };
    for (const auto& c : cases) {
        // The call changes both limits in place, so each case works on copies; width only carries
        // a result out.
        double lower = c.lo, upper = c.hi, width = 0;
        Ajust_Scale(lower, upper, width, 20);
        EXPECT_DOUBLE_EQ(width, c.width) << c.lo << ".." << c.hi;
        // Limits such as 6.1 have no exact binary form, hence the small tolerance here.
        EXPECT_NEAR(lower, c.lower, 1e-9) << c.lo << ".." << c.hi;
        EXPECT_NEAR(upper, c.upper, 1e-9) << c.lo << ".." << c.hi;
        // No tolerance in this direction: a limit that rounding moved inside the data would drop
        // the smallest or largest value from the counts.
        EXPECT_LE(lower, c.lo);
        EXPECT_GE(upper, c.hi);
    }
}

// The maximum leaves room above the tallest bar: 25 with a tenth added is 27.5, shown as 28, with
// a step of 3. The maximum need not be a multiple of the step. A largest value of 0 still gets an
// axis up to 0.5, so the range does not shrink to nothing.
TEST(ChartFreq, BarAxisLimitsAndSteps) {
    const struct {
        double m, maximum, step;
    } cases[] = {{9, 10, 1}, {25, 28, 3}, {1.5, 2, 0.2}, {4, 4.5, 0.5}, {0, 0.5, 0.2}, {15, 16, 2}};
    for (const auto& c : cases) {
        double maximum = 0, step = 0;
        BarAxis(c.m, maximum, step);
        EXPECT_DOUBLE_EQ(maximum, c.maximum) << c.m;
        EXPECT_DOUBLE_EQ(step, c.step) << c.m;
    }
    EXPECT_EQ(BarValueFormat(true, 0.5), QStringLiteral("#,##0.0%"));
    EXPECT_EQ(BarValueFormat(false, 3), QStringLiteral("#,##0.#"));
}

// Each pair is a value and its number of cases. Value 4.9 joins 0 in class 0, giving 2 + 1 = 3,
// while 5 opens class 1. In the same way 99.9 is in class 19 (95 to 100) and 100 in class 20 (100
// to 105).
TEST(ChartFreq, HistogramCountsLeaveOutValuesBeyondTheClasses) {
    const std::vector<std::pair<double, int>> values{{0, 2}, {4.9, 1}, {5, 3}, {99.9, 1}, {100, 4}};
    const std::vector<double> counts = HistogramCounts(values, 0, 105, 5);
    // The size is asserted, not just expected, because the lines below index up to 20.
    ASSERT_EQ(counts.size(), 21u);
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(counts[1], 3);
    EXPECT_EQ(counts[19], 1);
    EXPECT_EQ(counts[20], 4);
    // Limits narrowed by hand: the values outside count nowhere, and nothing breaks.
    const std::vector<double> narrow = HistogramCounts(values, 10, 50, 10);
    // (50 - 10) / 10 gives four classes; 0, 4.9 and 5 lie below them, 99.9 and 100 above.
    ASSERT_EQ(narrow.size(), 4u);
    for (double c : narrow) EXPECT_EQ(c, 0);
    EXPECT_TRUE(HistogramCounts(values, 0, 100, 0).empty()) << "a step of 0 gives no classes";
    // NaN compares false with any number, so a test for a step of zero or less would let it
    // through; it has to be caught as well.
    EXPECT_TRUE(HistogramCounts(values, 0, 100, std::nan("")).empty());
}

// The input is out of order on purpose. With an odd count the median belongs to both halves: 1 to
// 5 has the middle 3 and 5 to 9 the middle 7. With four values the halves are 1, 2 and 3, 4, hence
// 1.5 and 3.5.
TEST(ChartFreq, BoxStatisticsUseTukeyHinges) {
    // As fivenum gives them: 1, 2.5, 5, 7.5, 9 for 1..9; 100 lies beyond the whisker.
    kv::chart::TBoxStats st = kv::chart::BoxStatistics({9, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(st.median, 5);
    EXPECT_EQ(st.lowerQuartile, 3);
    EXPECT_EQ(st.upperQuartile, 7);
    st = kv::chart::BoxStatistics({1, 2, 3, 4, 5, 6, 7, 8, 100});
    // The hinges are 3 and 7, so the upper fence is 7 + 1.5 * 4 = 13. The whisker ends at 8, the
    // largest value inside the fence, not at the fence itself.
    EXPECT_EQ(st.lowerWhisker, 1);
    EXPECT_EQ(st.upperWhisker, 8);
    EXPECT_EQ(st.outliers, std::vector<double>{100});
    st = kv::chart::BoxStatistics({1, 2, 3, 4});
    EXPECT_EQ(st.median, 2.5);
    EXPECT_EQ(st.lowerQuartile, 1.5);
    EXPECT_EQ(st.upperQuartile, 3.5);
}

// The chart kind and the histogram limits live outside the model, in state shared by all tests, so
// the reset runs both before and after each one. The bars and the pie read data.rows; the
// histogram and the box plot read data.values, which some tests replace alone.
class FreqChartModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetChartFreq();
        KMisc::BarChartPaletteIndex = 2;
        model.data.varName = QStringLiteral("AGE");
        model.data.rows = {{"10", 10}, {"20", 25}, {"30", 5}};
        model.data.values = {{"10", 10}, {"20", 25}, {"30", 5}};
        // This is the divisor for percents and equals the sum of the row counts, 10 + 25 + 5.
        model.data.stValid = 40;
        model.data.isNumeric = true;
    }
    void TearDown() override { ResetChartFreq(); }
    TFreqChartModel model;
};

TEST_F(FreqChartModelTest, BarsShowCountsOrPercentsWithTheirAxis) {
    model.ShowBarChart();
    ASSERT_EQ(model.chart.SeriesCount(), 1);
    const auto& s = model.chart.Series(0);
    EXPECT_EQ(s.kind, SeriesKind::Bar);
    ASSERT_EQ(s.Count(), 3);
    EXPECT_EQ(s.points[1].label, QStringLiteral("20"));
    EXPECT_EQ(model.chart.title, QStringList{"Frequency distribution of AGE"});
    // The largest count is 25, the same case as in BarAxisLimitsAndSteps.
    EXPECT_EQ(model.chart.leftAxis.maximum, 28);
    EXPECT_EQ(model.chart.leftAxis.increment, 3);
    EXPECT_EQ(model.chart.leftAxis.title, QStringLiteral("Frequency"));
    EXPECT_EQ(FreqChartKind, fkVBar);

    model.PlotIndex = 1;
    model.ShowBarChart();
    // The series is fetched again here because the redraw may have replaced the one that s refers
    // to.
    EXPECT_DOUBLE_EQ(model.chart.Series(0).points[0].value, 25) << "10 of 40 valid cases";
    EXPECT_TRUE(model.chart.leftAxis.valueFormat.endsWith(u'%'));
    EXPECT_EQ(model.chart.leftAxis.title, QStringLiteral("Percent"));
}

TEST_F(FreqChartModelTest, HorizontalBarsMoveTheValueTitleToTheBottom) {
    model.ShowBarChart();
    model.isHBarClick();
    EXPECT_EQ(model.chart.Series(0).kind, SeriesKind::HorizBar);
    EXPECT_EQ(model.chart.bottomAxis.title, QStringLiteral("Frequency"));
    EXPECT_EQ(model.chart.leftAxis.title, QStringLiteral("Items"));
    // A vertical axis grows upwards, so it is inverted to list the first row at the top; going
    // back to upright bars must undo this.
    EXPECT_TRUE(model.chart.leftAxis.inverted);
    EXPECT_EQ(model.chart.bottomAxis.maximum, 28);
    EXPECT_FALSE(model.LabelButtonVisible());
    EXPECT_TRUE(model.PlotVisible());
    model.isVBarClick();
    EXPECT_EQ(model.chart.leftAxis.title, QStringLiteral("Frequency"));
    EXPECT_FALSE(model.chart.leftAxis.inverted);
}

TEST_F(FreqChartModelTest, TheHistogramHasTwentyOrSoClassesAndThePieRedrawsTheBars) {
    model.data.values = {{"0", 3}, {"50", 1}, {"100", 2}};
    // True asks for class limits worked out from the data. Values from 0 to 100 give a width of 5
    // and 21 classes, so 50 lands in class 50 / 5 = 10 and 100 in class 20.
    model.isHistogramClick(true);
    EXPECT_EQ(FreqChartKind, fkHistogram);
    EXPECT_EQ(HistoStep, 5);
    EXPECT_EQ(HistoMin, 0);
    EXPECT_EQ(HistoMax, 105);
    const auto& s = model.chart.Series(0);
    ASSERT_EQ(s.Count(), 21);
    EXPECT_EQ(s.points[0].value, 3);
    EXPECT_EQ(s.points[10].value, 1);
    EXPECT_EQ(s.points[20].value, 2);
    // A class is labelled with its lower limit: class 2 starts at 2 * 5 = 10.
    EXPECT_EQ(s.points[2].label, QStringLiteral("10"));
    EXPECT_TRUE(s.points[1].label.isEmpty()) << "odd classes carry no label";
    EXPECT_EQ(model.chart.title, QStringList{"Histogram of AGE"});
    EXPECT_FALSE(model.PlotVisible());

    // New limits from the options: the counts are drawn again without new classes.
    HistoMin = 0;
    HistoMax = 50;
    HistoStep = 25;
    model.isHistogramClick(false);
    ASSERT_EQ(model.chart.Series(0).Count(), 2);
    EXPECT_EQ(model.chart.Series(0).points[0].value, 3);

    model.isPieClick();
    EXPECT_EQ(FreqChartKind, fkPie);
    ASSERT_EQ(model.chart.SeriesCount(), 1);
    EXPECT_EQ(model.chart.Series(0).kind, SeriesKind::Pie);
    EXPECT_EQ(model.chart.Series(0).Count(), 3) << "the frequency rows, not the classes";
    EXPECT_EQ(model.chart.title, QStringList{"Frequency distribution of AGE"});
}

TEST_F(FreqChartModelTest, TheBoxPlotTakesEveryCaseItsValue) {
    // Each value counts once per case, so 2 + 1 + 1 makes four points, sorted upwards whatever the
    // input order; the five cases of "abc" add nothing.
    model.data.values = {{"30", 1}, {"10", 2}, {"abc", 5}, {"20", 1}};
    model.isBoxPlotClick();
    EXPECT_EQ(FreqChartKind, fkBoxPlot);
    const auto& s = model.chart.Series(0);
    EXPECT_EQ(s.kind, SeriesKind::Box);
    ASSERT_EQ(s.Count(), 4) << "a value that is no number is left out";
    EXPECT_EQ(s.points[0].value, 10);
    EXPECT_EQ(s.points[3].value, 30);
    EXPECT_EQ(model.chart.leftAxis.title, QStringLiteral("AGE"));
    EXPECT_EQ(model.chart.title, QStringList{"Box & Whiskers plot of AGE"});
}

}  // namespace

}  // namespace chart_freq_test
