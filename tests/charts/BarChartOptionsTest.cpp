/*
 * Checks how the bar chart options are kept in ini files and put on a chart. SaveOptions and
 * LoadOptions are tested through real files in a temporary folder, one of them for the exact text
 * and order of the keys. The index functions turn a list position into a chart style or gradient,
 * and ApplySavedOptions carries such options over to the series and axis.
 */
#include "charts/BarChartOptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace bar_chart_options_test {
namespace {

using namespace ChartOpt3;

// A failed ASSERT_TRUE leaves only this helper, not the test that called it. The file is closed
// when f goes out of scope, so the bytes can be read once the helper returns.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(BarChartOptions, SavesEveryKeyInOrderAndReadsThemBack) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    TBarChartOptions o;
    o.grid = true;
    o.arrow = true;
    o.gridStyle = 2;
    o.barStyle = 13;
    o.gradientStyle = 4;
    o.outlineColor = 0x123456;
    o.orthogonal = true;
    o.zoom = 120;
    o.barWidth = 55;
    o.barDepth = 140;
    SaveOptions(o, file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The colour is written in decimal: 0x123456 is 1193046. Keys that were not set above, such as
    // Pct3D, must be written as well, with their defaults.
    const QStringList keys = {"Grid=1", "Marks=0", "Arrow=1", "Outline=0", "Grid style=2", "Bar style=13",
                              "Gradient style=4", "Outline color=1193046", "Dark3D=0", "Orthogonal=1", "Zoom=120",
                              "Pct3D=80", "Perspective=80", "BarWidth=55", "BarDepth=140"};
    int at = 0;
    for (const QString& k : keys) {
        // Each search starts where the last key was found, so a key out of order is missed and
        // gives -1, which is below at. The maximum then keeps the last good position for the keys
        // that follow.
        const int next = text.indexOf(k, at);
        EXPECT_GE(next, at) << k.toStdString();
        at = std::max(at, next);
    }
    TBarChartOptions back;
    LoadOptions(back, file);
    EXPECT_EQ(back, o);
}

// The project file is read over the program file: Zoom goes from 90 to 120, while Marks comes from
// the program file alone. BarDepth is in neither and keeps 33, and a missing file changes nothing.
TEST(BarChartOptions, ProjectFileWinsAndMissingKeysKeepTheirValue) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program.ini"));
    const QString project = dir.filePath(QStringLiteral("project.lpj"));
    writeFile(program, "[BARCHART]\r\nZoom=90\r\nMarks=1\r\n");
    writeFile(project, "[BARCHART]\r\nZoom=120\r\n");
    TBarChartOptions o;
    o.barDepth = 33;
    LoadOptions(o, program, project);
    EXPECT_EQ(o.zoom, 120);
    EXPECT_TRUE(o.marks);
    EXPECT_EQ(o.barDepth, 33);
    LoadOptions(o, dir.filePath(QStringLiteral("missing.ini")));
    EXPECT_EQ(o.zoom, 120);
}

// List positions and chart styles agree up to at least 5 but are one apart at 13, and -1, no
// choice, gives 0. For gradients position 0 means none, so the direction is the position less one.
TEST(BarChartOptions, StyleIndexesMapToTheChart) {
    EXPECT_EQ(BarStyleOfIndex(13), 14);
    EXPECT_EQ(BarStyleOfIndex(-1), 0);
    EXPECT_EQ(BarStyleOfIndex(5), 5);
    bool visible = true;
    int direction = -1;
    GradientOfIndex(0, visible, direction);
    EXPECT_FALSE(visible);
    GradientOfIndex(1, visible, direction);
    EXPECT_TRUE(visible);
    EXPECT_EQ(direction, 0);
    GradientOfIndex(10, visible, direction);
    EXPECT_EQ(direction, 9);

    kv::chart::TChart chart;
    chart.AddSeries(QStringLiteral("A")).Add(1, QStringLiteral("x"));
    chart.leftAxis.gridStyle = 3;
    TBarChartOptions o;
    o.marks = true;
    o.grid = true;
    o.barStyle = 13;
    // The last argument decides whether the bar style is applied: without it the series keeps
    // style 0, with it position 13 becomes style 14.
    ApplySavedOptions(o, chart, false);
    EXPECT_TRUE(chart.Series(0).marks.visible);
    EXPECT_TRUE(chart.leftAxis.gridVisible);
    EXPECT_EQ(chart.leftAxis.gridStyle, 3);  // no style chosen leaves the chart's
    EXPECT_EQ(chart.Series(0).barStyle, 0);
    ApplySavedOptions(o, chart, true);
    EXPECT_EQ(chart.Series(0).barStyle, 14);
}

}  // namespace
}  // namespace bar_chart_options_test
