/*
 * Drives the crosstab chart through its model, with no window. Fill turns a table of text cells
 * into one series per row, Press changes the view, and the tests read axes, series and flags back
 * from the chart. The view changes are mostly checked as round trips, since each view rewrites
 * axis settings that the next one has to undo. Bar clicks are remembered by the model, so a click
 * must come before a removal or a retrieval that acts on it.
 */
#include "charts/GraphModel.h"

#include <gtest/gtest.h>

namespace graph_model_test {
namespace {

using namespace Opgraph;
using kv::chart::AxisId;
using kv::chart::MultiBar;
using kv::chart::SeriesKind;

// A crosstab of rows by columns, filled as the crosstab windows fill the chart.
TGraphFill crosstab(int rows, int cols, double scale = 1.0) {
    TGraphFill f;
    f.titleLines = {QStringLiteral("Count of codes by AGE")};
    f.leftTitle = QStringLiteral("Count");
    f.bottomTitle = QStringLiteral("AGE");
    for (int c = 0; c < cols; ++c) f.columnHeaders << QStringLiteral("C%1").arg(c + 1);
    for (int r = 0; r < rows; ++r) {
        f.rowLabels << QStringLiteral("R%1").arg(r + 1);
        QStringList cells;
        // A cell is the product of its row and column numbers, so its origin can be read from its
        // value: row 2, column 3 holds 6, and the last cell is the largest.
        for (int c = 0; c < cols; ++c) cells << QString::number((r + 1) * (c + 1) * scale);
        f.cells.push_back(cells);
    }
    return f;
}

// What a person sees between two clicks: the chart has been drawn, so its automatic axes
// have taken their ranges.
void click(TGraphModel& m, int kind) {
    m.chart.AdjustAxes();
    m.Press(kind);
    // Drawn once more so that the caller reads settled ranges and not those of the view before.
    m.chart.AdjustAxes();
}

// A copy of the value axis and both titles, taken by value so that later view changes cannot alter
// it.
struct AxisSnapshot {
    double lo, hi, step;
    QString left, bottom;
};

AxisSnapshot valueAxis(const TGraphModel& m) {
    const auto& a = m.chart.leftAxis;
    return {a.minimum, a.maximum, a.increment, m.chart.leftAxis.title, m.chart.bottomAxis.title};
}

TEST(GraphFill, SetsAxisLimitsStepAndSeriesAsCallersDo) {
    struct Case {
        double scale;
        double max;
        double step;
    };
    // Largest cell is rows*cols*scale = 12*scale.
    for (const Case& c : {Case{0.1, 1.32, 0.2}, Case{0.25, 3.3, 0.5}, Case{1, 13.2, 1}, Case{2.5, 33, 3}}) {
        TGraphModel m;
        ASSERT_TRUE(m.Fill(crosstab(3, 4, c.scale)));
        EXPECT_DOUBLE_EQ(m.chart.leftAxis.maximum, c.max) << c.scale;
        EXPECT_DOUBLE_EQ(m.chart.leftAxis.minimum, 0);
        EXPECT_DOUBLE_EQ(m.chart.leftAxis.increment, c.step) << c.scale;
        // SideMax remembers the range for bars side by side, so that other views can return to it.
        EXPECT_DOUBLE_EQ(m.SideMax, c.max);
        EXPECT_EQ(m.chart.SeriesCount(), 3);
        EXPECT_EQ(m.chart.Series(1).title, QStringLiteral("R2"));
        EXPECT_EQ(m.chart.Series(1).points[2].label, QStringLiteral("C3"));
        // This names what the series stand for; it changes places with the bottom title when rows
        // and columns are exchanged.
        EXPECT_EQ(m.chart.rightAxis.title, QStringLiteral("Categories"));
        EXPECT_FALSE(m.AxisSwitched);
    }
    // With no rows or columns there is nothing to draw, and Fill reports that by returning false.
    TGraphModel none;
    EXPECT_FALSE(none.Fill(TGraphFill{}));

    // A caller that scales the axis itself gets its scale, whatever the bars.
    TGraphFill own = crosstab(3, 4, 1);
    // The largest cell is 12, which would give 13.2 without the caller's own maximum.
    own.ownLeftAxis = true;
    own.leftMaximum = 50;
    own.leftIncrement = 5;
    TGraphModel m;
    ASSERT_TRUE(m.Fill(own));
    EXPECT_DOUBLE_EQ(m.chart.leftAxis.maximum, 50);
    EXPECT_DOUBLE_EQ(m.chart.leftAxis.minimum, 0);
    EXPECT_DOUBLE_EQ(m.chart.leftAxis.increment, 5);
    // Were this left on, the next drawing would take the range from the data again and lose the
    // caller's 50.
    EXPECT_FALSE(m.chart.leftAxis.automaticMaximum);
    EXPECT_DOUBLE_EQ(m.SideMax, 50);
}

TEST(GraphFill, ReadsPercentCellsAndEmptyCells) {
    TGraphFill f = crosstab(1, 3);
    // The percent sign is dropped before the number is read. Empty and unreadable cells become
    // points of 0 instead of being skipped, which keeps the points in line with the column
    // headers.
    f.cells[0] = {QStringLiteral("12.5%"), QString(), QStringLiteral("x")};
    f.percent = true;
    TGraphModel m;
    m.Fill(f);
    EXPECT_DOUBLE_EQ(m.chart.Series(0).points[0].value, 12.5);
    EXPECT_DOUBLE_EQ(m.chart.Series(0).points[1].value, 0);
    EXPECT_DOUBLE_EQ(m.chart.Series(0).points[2].value, 0);
    EXPECT_TRUE(m.chart.leftAxis.valueFormat.endsWith(QLatin1Char('%')));
    // Largest 12.5: maximum 13.75, step 1.375 rounded to 1.
    EXPECT_DOUBLE_EQ(m.chart.leftAxis.increment, 1);
}

TEST(GraphTransitions, ValueAxisSurvivesRoundTripsOfViews) {
    // Each path ends in upright bars. The longer ones pass through the horizontal view, which
    // swaps the axes, so a range of 0 to 100 or a stacked maximum could be carried over to the
    // bars by way of the bottom axis.
    const std::vector<std::vector<int>> paths = {
        {kHorizontal, kVertical},
        {kStacked100, kHorizontal, kVertical},
        {kLine, kVertical},
        {kStacked, kHorizontal, kVertical},
        {kRadar, kVertical},
        {kHorizontal, kLine, kVertical},
    };
    for (const auto& path : paths) {
        TGraphModel m;
        m.Fill(crosstab(3, 4));
        // The reference is taken after a click and a drawing, so that both snapshots describe the
        // same state of the model.
        click(m, kVertical);
        const AxisSnapshot start = valueAxis(m);
        QString trail;
        for (int kind : path) {
            click(m, kind);
            trail += QString::number(kind) + QLatin1Char(' ');
        }
        const AxisSnapshot end = valueAxis(m);
        EXPECT_DOUBLE_EQ(end.lo, start.lo) << trail.toStdString();
        EXPECT_DOUBLE_EQ(end.hi, start.hi) << trail.toStdString();
        EXPECT_DOUBLE_EQ(end.step, start.step) << trail.toStdString();
        EXPECT_EQ(end.left, start.left) << trail.toStdString();
        EXPECT_EQ(end.bottom, start.bottom) << trail.toStdString();
        EXPECT_EQ(m.ChartKind, kVertical);
    }
}

TEST(GraphTransitions, HundredPercentAreaBackToBarsRestoresTheBarStep) {
    TGraphModel m;
    m.Fill(crosstab(3, 4));
    click(m, kVertical);
    const double barStep = m.chart.leftAxis.increment;
    click(m, kArea100);
    EXPECT_DOUBLE_EQ(m.chart.leftAxis.increment, 10);
    EXPECT_DOUBLE_EQ(m.chart.leftAxis.maximum, 100);
    EXPECT_EQ(m.chart.Series(0).kind, SeriesKind::Area);
    click(m, kVertical);
    EXPECT_DOUBLE_EQ(m.chart.leftAxis.increment, barStep);
    // Guards the test itself: if the bars had a step of 10 too, the check above would pass even
    // with nothing restored.
    EXPECT_NE(barStep, 10);
}

TEST(GraphTransitions, HorizontalViewMovesTheValuesToTheBottomAxis) {
    TGraphModel m;
    m.Fill(crosstab(2, 3));
    click(m, kVertical);
    click(m, kHorizontal);
    EXPECT_EQ(m.ChartKind, kHorizontal);
    // The largest cell is 6, so the bottom axis now ends at 6.6, the maximum the left axis had for
    // upright bars.
    EXPECT_DOUBLE_EQ(m.chart.bottomAxis.maximum, m.SideMax);
    EXPECT_TRUE(m.chart.leftAxis.inverted);
    EXPECT_EQ(m.chart.leftAxis.title, QStringLiteral("AGE"));
    EXPECT_EQ(m.chart.bottomAxis.title, QStringLiteral("Count"));
    EXPECT_FALSE(m.LabelButtonVisible);
    EXPECT_EQ(m.chart.Series(0).kind, SeriesKind::HorizBar);
}

TEST(GraphTransitions, LineChartPadsTheCategoryAxis) {
    struct Case {
        int cols;
        double lo, hi;
    };
    // Three columns stand at 0 to 2 and get 0.05 on either side; a hundred stand at 0 to 99 and
    // get a whole unit, so the padding depends on the number of columns.
    for (const Case& c : {Case{3, -0.05, 2.05}, Case{100, -1, 100}}) {
        TGraphModel m;
        m.Fill(crosstab(2, c.cols));
        click(m, kVertical);
        click(m, kLine);
        EXPECT_NEAR(m.chart.bottomAxis.minimum, c.lo, 1e-12) << c.cols;
        EXPECT_NEAR(m.chart.bottomAxis.maximum, c.hi, 1e-12) << c.cols;
        EXPECT_DOUBLE_EQ(m.chart.leftAxis.endPosition, 99);
        // Rectangle, triangle, ... and the marker takes the series colour.
        EXPECT_EQ(m.chart.Series(0).pointer.style, kv::chart::PointerStyle::Rectangle);
        EXPECT_EQ(m.chart.Series(1).pointer.style, kv::chart::PointerStyle::Triangle);
        EXPECT_EQ(m.chart.Series(1).pointer.color, m.chart.Series(1).color);
        EXPECT_FALSE(m.chart.antiAlias);
    }
    EXPECT_EQ(TGraphModel::PointerNo(7), kv::chart::PointerStyle::Circle);
    EXPECT_EQ(TGraphModel::PointerNo(6), kv::chart::PointerStyle::DiagCross);
}

TEST(GraphTransitions, StackedBarsRaiseTheMaximumAboveTheLargestColumn) {
    TGraphModel m;
    TGraphFill f = crosstab(3, 2);
    f.cells = {{"10", "2"}, {"10", "1"}, {"5", "1"}};  // column totals 25 and 4; largest cell 10
    m.Fill(f);
    click(m, kVertical);
    // Side by side, only the largest cell counts: 10 plus a tenth.
    EXPECT_DOUBLE_EQ(m.chart.leftAxis.maximum, 11);
    click(m, kStacked);
    // Stacked, the first column reaches 10 + 10 + 5 = 25, and a tenth more makes 27.5. With the
    // old maximum of 11 the stack would run off the chart.
    EXPECT_DOUBLE_EQ(m.chart.leftAxis.maximum, 27.5);
    EXPECT_EQ(m.chart.leftAxis.labelSeparation, 60);
    EXPECT_EQ(m.chart.multiBar, MultiBar::Stacked);
    EXPECT_FALSE(m.chart.leftAxis.automaticMaximum);
}

TEST(GraphTransitions, ThreeDTypeGroupsBarsAndTheButtonFollows) {
    TGraphModel m;
    m.Fill(crosstab(2, 3));
    click(m, kVertical);
    EXPECT_TRUE(m.View3DbtnClick(true));  // the button asks for the 3D-type menu
    // Type 1 gives up the side-by-side grouping and turns depth on; type 0 must undo both.
    m.Set3DType(1);
    EXPECT_EQ(m.chart.multiBar, MultiBar::None);
    EXPECT_TRUE(m.View3DDown);
    EXPECT_TRUE(m.chart.view3D.view3D);
    m.Set3DType(0);
    EXPECT_EQ(m.chart.multiBar, MultiBar::Side);
    EXPECT_FALSE(m.chart.view3D.view3D);
    m.Set3DType(2);
    EXPECT_TRUE(m.chart.view3D.view3D);
    // Dragging turns the view by the share of the chart's size moved.
    m.BeginDrag(100, 100);
    // The pointer moves 50 of 500 across and 20 of 400 up, a tenth of the width and a twentieth of
    // the height. The same movement on a larger chart turns the view less.
    m.DragTo(150, 80, 500, 400);
    EXPECT_EQ(m.chart.view3D.rotation, 351);
    EXPECT_EQ(m.chart.view3D.elevation, 349);
    m.EndDrag();
}

TEST(GraphTransitions, LabelOrientations) {
    struct Case {
        int value;
        bool alternate;
        int angle, separation;
        bool bold;
    };
    // 0 and 1 are codes for plain and alternating labels, while 45 and 90 are the angles
    // themselves. The plain layout alone keeps a separation of 3, and the turned labels are set in
    // bold.
    for (const Case& c : {Case{0, false, 0, 3, false}, Case{1, true, 0, 0, false}, Case{45, false, 45, 0, true},
                          Case{90, false, 90, 0, true}}) {
        TGraphModel m;
        m.SetLabelOrientation(c.value);
        EXPECT_EQ(m.chart.bottomAxis.labelsAlternate, c.alternate) << c.value;
        EXPECT_EQ(m.chart.bottomAxis.labelAngle, c.angle) << c.value;
        EXPECT_EQ(m.chart.bottomAxis.labelSeparation, c.separation) << c.value;
        EXPECT_EQ(m.chart.bottomAxis.labelFont.bold, c.bold) << c.value;
    }
}

TEST(GraphExchange, SingleRowBecomesOneSeriesPerColumn) {
    TGraphModel m;
    m.Fill(crosstab(1, 3));
    click(m, kVertical);
    // One row of three cells becomes three series of one point each: the old point labels turn
    // into series titles, and the old series title becomes the label of each point.
    m.SwitchClick();
    ASSERT_EQ(m.chart.SeriesCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.chart.Series(i).title, QStringLiteral("C%1").arg(i + 1));
        ASSERT_EQ(m.chart.Series(i).Count(), 1);
        EXPECT_EQ(m.chart.Series(i).points[0].label, QStringLiteral("R1"));
        EXPECT_DOUBLE_EQ(m.chart.Series(i).points[0].value, i + 1);
    }
    EXPECT_TRUE(m.AxisSwitched);
    EXPECT_EQ(m.chart.bottomAxis.title, QStringLiteral("Categories"));
    EXPECT_EQ(m.chart.rightAxis.title, QStringLiteral("AGE"));
}

// Exchanging rebuilds the series, three to five and back to three, so the colours are copied
// beforehand. Every view is tried because each has its own series kind and axis settings to set up
// again.
TEST(GraphExchange, TwiceRestoresSeriesColoursAndTheFlagInEveryView) {
    for (int kind : {kVertical, kHorizontal, kLine, kStacked, kStacked100, kRadar, kArea, kArea100}) {
        TGraphModel m;
        m.Fill(crosstab(3, 5));
        click(m, kind);
        std::vector<kv::chart::TColor> colors;
        for (int i = 0; i < 3; ++i) colors.push_back(m.chart.Series(i).color);
        m.SwitchClick();
        EXPECT_EQ(m.chart.SeriesCount(), 5);
        m.SwitchClick();
        ASSERT_EQ(m.chart.SeriesCount(), 3) << kind;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m.chart.Series(i).title, QStringLiteral("R%1").arg(i + 1)) << kind;
            EXPECT_EQ(m.chart.Series(i).color, colors[static_cast<size_t>(i)]) << kind << " " << i;
            // The last column of row i + 1 holds 5, 10 or 15, which shows that the values came
            // back to their own rows.
            EXPECT_DOUBLE_EQ(m.chart.Series(i).points[4].value, (i + 1) * 5.0);
        }
        EXPECT_FALSE(m.AxisSwitched);
        // The exchange has to leave the chosen view as it was.
        EXPECT_EQ(m.PressedKind, kind);
    }
}

TEST(GraphClick, RemovingACategoryKeepsSeriesAndColours) {
    TGraphModel m;
    m.Fill(crosstab(3, 4));
    click(m, kVertical);
    std::vector<kv::chart::TColor> colors;
    for (int i = 0; i < 3; ++i) colors.push_back(m.chart.Series(i).color);
    // The arguments are the series and the point, both counted from 0, so 1 and 2 mean R2 and C3.
    // The call also stores them for the removal that follows.
    const TBarMenu menu = m.BarChartClickSeries(1, 2);
    EXPECT_EQ(menu.removeLabel, QStringLiteral("Remove C3"));
    EXPECT_EQ(menu.removeSeries, QStringLiteral("Remove R2"));
    // Takes the clicked category out of all series, so C4 moves down to index 2.
    m.Remove1Click();
    ASSERT_EQ(m.chart.SeriesCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.chart.Series(i).Count(), 3);
        EXPECT_EQ(m.chart.Series(i).color, colors[static_cast<size_t>(i)]);
        EXPECT_EQ(m.chart.Series(i).points[2].label, QStringLiteral("C4"));
    }
    EXPECT_FALSE(m.AxisSwitched);
    // A new click is needed, because the removal acts on the bar clicked last. This one is in R1,
    // which leaves R2 as the first series.
    m.BarChartClickSeries(0, 0);
    m.Remove2Click();
    ASSERT_EQ(m.chart.SeriesCount(), 2);
    EXPECT_EQ(m.chart.Series(0).title, QStringLiteral("R2"));
}

TEST(GraphClick, RetrievalOfferedOnlyForCodingByVariable) {
    TGraphModel m;
    TGraphFill f = crosstab(2, 2);
    f.rowLabels[0] = QStringLiteral("Fish & Chips");
    m.Fill(f);
    TBarMenu menu = m.BarChartClickSeries(0, 1);
    EXPECT_FALSE(menu.searchVisible);
    // In a menu caption a single ampersand marks the shortcut letter, so it is doubled to be
    // shown. The stored title keeps its original spelling, which the retrieval needs for finding
    // the code.
    EXPECT_EQ(menu.removeSeries, QStringLiteral("Remove FISH && CHIPS"));
    f.fromCodeFreq = true;
    // The same model is used again, so it is emptied before the second fill.
    m.Clear();
    m.Fill(f);
    menu = m.BarChartClickSeries(0, 1);
    EXPECT_TRUE(menu.searchVisible);
    EXPECT_EQ(menu.searchCaption, QStringLiteral("Retrieve segments FISH && CHIPS x C2"));
    EXPECT_EQ(m.ClickedSeriesTitle, QStringLiteral("Fish & Chips"));
    EXPECT_EQ(m.ClickedLabel, QStringLiteral("C2"));
}

TEST(GraphOrder, SeriesAndValuesMoveAndStayInRange) {
    TGraphModel m;
    m.Fill(crosstab(3, 3));
    auto& c = m.chart;
    // True moves towards the front and false towards the end. A move past either end returns
    // false, which tells the caller that nothing changed.
    EXPECT_TRUE(MoveSeries(c, 2, true));
    EXPECT_EQ(c.Series(1).title, QStringLiteral("R3"));
    EXPECT_FALSE(MoveSeries(c, 0, true));
    EXPECT_FALSE(MoveSeries(c, 2, false));
    // The label and its value have to travel together: after the move C2 comes first and still
    // holds 2.
    EXPECT_TRUE(MoveValue(c, 0, false));
    EXPECT_EQ(c.Series(0).points[0].label, QStringLiteral("C2"));
    EXPECT_DOUBLE_EQ(c.Series(0).points[0].value, 2);
    EXPECT_FALSE(MoveValue(c, 2, false));
    // An index beyond the three values is refused as well.
    EXPECT_FALSE(MoveValue(c, 5, true));
}

TEST(GraphReport, TitleNamesTheView) {
    TGraphModel m;
    m.Fill(crosstab(1, 2));
    // No view has been pressed yet, and a freshly filled chart already counts as a bar chart.
    EXPECT_EQ(m.ReportTitle("Count", "AGE"), QStringLiteral("Barchart Count by AGE"));
    click(m, kLine);
    EXPECT_EQ(m.ReportTitle("Count", "AGE"), QStringLiteral("Line chart Count by AGE"));
}

TEST(GraphRetrieval, CodesAndValuesOfTheClickedBar) {
    const QStringList sexLabels = {"1 = 'Male'", "2 = 'Female'"};
    const QStringList regionLabels = {"10 = 'North'", "20 = 'South'"};
    // Stands in for the lookup that turns a category into its codes. The list ends with a
    // semicolon, and the empty piece after it must not become a code; a plain code comes back
    // unchanged.
    auto expand = [](const QString& code) {
        return code == QLatin1String("Feelings") ? QStringLiteral("Joy;Fear;") : code;
    };
    TGraphModel m;
    TGraphFill f = crosstab(2, 2);
    f.fromCodeFreq = true;
    f.rowLabels = {QStringLiteral("Feelings"), QStringLiteral("Hope")};
    // The two value labels are joined by an ampersand between no-break spaces, which tells this
    // joint from an ordinary ampersand inside a label.
    f.columnHeaders = {QStringLiteral("Female"), QString::fromUtf8("Male\u00A0&\u00A0South")};
    m.Fill(f);

    m.BarChartClickSeries(0, 0);
    // The false means one variable, so the label is looked up in the first list only: Female
    // becomes 2.
    TRetrieval r = BuildRetrieval(m, false, sexLabels, {}, expand);
    EXPECT_EQ(r.codes, (QStringList{"Joy", "Fear"}));
    EXPECT_EQ(r.values, QStringList{"2"});

    m.BarChartClickSeries(1, 1);
    // With two variables the header is split at the joint and each part is looked up in its own
    // list; Male gives 1, South gives 20, and a tab joins them.
    r = BuildRetrieval(m, true, sexLabels, regionLabels, expand);
    EXPECT_EQ(r.codes, QStringList{"Hope"});
    EXPECT_EQ(r.values, QStringList{"1\t20"});

    // Transposed: the bar's label is the code and the series title the value.
    m.SwitchClick();
    // Series 0 is now Female and its point 1 is Hope, so the retrieval has to swap the two roles
    // back.
    m.BarChartClickSeries(0, 1);
    EXPECT_EQ(m.ClickedLabel, QStringLiteral("Hope"));
    r = BuildRetrieval(m, false, sexLabels, {}, expand);
    EXPECT_EQ(r.codes, QStringList{"Hope"});
    EXPECT_EQ(r.values, QStringList{"2"});
    // A text that matches no label goes on as it stands.
    EXPECT_EQ(LabelToValue(QStringLiteral("Other"), sexLabels), QStringLiteral("Other"));
    // The whole label must match: "Mal" is only the beginning of Male and is not turned into 1.
    EXPECT_EQ(LabelToValue(QStringLiteral("Mal"), sexLabels), QStringLiteral("Mal"));
}

}  // namespace
}  // namespace graph_model_test
