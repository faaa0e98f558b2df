/*
 * Loads, saves and applies the look settings of bar charts. A settings object starts from its
 * defaults, is overlaid by the program file and then by the project file, and its marks, grid and
 * style values go to the chart's first series and value axis. The 3D, zoom and bar size values are
 * loaded and saved here but not put on the chart. Loading and saving must use the same key
 * strings, so a new setting needs its key on both sides.
 */
#include "charts/BarChartOptions.h"

#include "platform/runtime/IniFiles.h"

#include <QFileInfo>

namespace ChartOpt3 {

namespace {

const QString kSection = QStringLiteral("BARCHART");

// The target's current value is passed as the default, so an absent key keeps it; overlaying one
// file on another rests on this.
void readBool(kv::rt::TIniFile& ini, const char* key, bool& target) {
    target = ini.ReadBool(kSection, QString::fromLatin1(key), target);
}

void readInt(kv::rt::TIniFile& ini, const char* key, int& target) {
    target = ini.ReadInteger(kSection, QString::fromLatin1(key), target);
}

}  // namespace

void LoadOptions(TBarChartOptions& o, const QString& fileName) {
    // Either file may be absent: the options then stay as they were passed in.
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) return;
    kv::rt::TIniFile ini(fileName);
    readBool(ini, "Grid", o.grid);
    readBool(ini, "Marks", o.marks);
    readBool(ini, "Arrow", o.arrow);
    readBool(ini, "Outline", o.outline);
    readInt(ini, "Grid style", o.gridStyle);
    readInt(ini, "Bar style", o.barStyle);
    readInt(ini, "Gradient style", o.gradientStyle);
    // The colour binds straight to an int reference, so this compiles only while TColor is int.
    readInt(ini, "Outline color", o.outlineColor);
    readBool(ini, "Dark3D", o.dark3D);
    readBool(ini, "Orthogonal", o.orthogonal);
    readInt(ini, "Zoom", o.zoom);
    readInt(ini, "Pct3D", o.pct3D);
    readInt(ini, "Perspective", o.perspective);
    readInt(ini, "BarWidth", o.barWidth);
    readInt(ini, "BarDepth", o.barDepth);
}

void SaveOptions(const TBarChartOptions& o, const QString& fileName) {
    if (fileName.isEmpty()) return;
    kv::rt::TIniFile ini(fileName);
    ini.WriteBool(kSection, QStringLiteral("Grid"), o.grid);
    ini.WriteBool(kSection, QStringLiteral("Marks"), o.marks);
    ini.WriteBool(kSection, QStringLiteral("Arrow"), o.arrow);
    ini.WriteBool(kSection, QStringLiteral("Outline"), o.outline);
    ini.WriteInteger(kSection, QStringLiteral("Grid style"), o.gridStyle);
    ini.WriteInteger(kSection, QStringLiteral("Bar style"), o.barStyle);
    ini.WriteInteger(kSection, QStringLiteral("Gradient style"), o.gradientStyle);
    ini.WriteInteger(kSection, QStringLiteral("Outline color"), o.outlineColor);
    ini.WriteBool(kSection, QStringLiteral("Dark3D"), o.dark3D);
    ini.WriteBool(kSection, QStringLiteral("Orthogonal"), o.orthogonal);
    ini.WriteInteger(kSection, QStringLiteral("Zoom"), o.zoom);
    ini.WriteInteger(kSection, QStringLiteral("Pct3D"), o.pct3D);
    ini.WriteInteger(kSection, QStringLiteral("Perspective"), o.perspective);
    ini.WriteInteger(kSection, QStringLiteral("BarWidth"), o.barWidth);
    ini.WriteInteger(kSection, QStringLiteral("BarDepth"), o.barDepth);
}

void LoadOptions(TBarChartOptions& options, const QString& programFile, const QString& projectFile) {
    // With BarWidth 70 in the program file and 50 in the project file the result is 50; if the
    // project file lacks the key, it stays 70.
    LoadOptions(options, programFile);
    LoadOptions(options, projectFile);
}

int BarStyleOfIndex(int index) {
    // -1 gives 0, 12 stays 12 and 13 becomes 14; there is no upper limit.
    if (index < 0) return 0;
    return index == 13 ? 14 : index;
}

void GradientOfIndex(int index, bool& visible, int& direction) {
    // Index 0 hides the gradient, 1 shows it with direction 0, 2 with direction 1, 3 with
    // direction 2.
    visible = index > 0;
    direction = index >= 2 ? index - 1 : 0;
}

void ApplyStyle(const TBarChartOptions& o, kv::chart::TChart& chart) {
    if (chart.SeriesCount() == 0) return;
    auto& s = chart.Series(0);
    s.barStyle = BarStyleOfIndex(o.barStyle);
    GradientOfIndex(o.gradientStyle, s.gradientVisible, s.gradientDirection);
    s.outlineVisible = o.outline;
    s.outlineColor = o.outlineColor;
}

void ApplySavedOptions(const TBarChartOptions& o, kv::chart::TChart& chart, bool withStyle) {
    if (chart.SeriesCount() > 0) {
        auto& s = chart.Series(0);
        s.marks.visible = o.marks;
        s.marks.transparent = true;
        s.marks.arrowColor = kv::chart::clBlack;
        s.marks.arrowVisible = o.arrow;
    }
    // Horizontal bars have their values along the bottom. The grid is set even when the chart has
    // no series.
    auto& axis = chart.Horizontal() ? chart.bottomAxis : chart.leftAxis;
    axis.gridVisible = o.grid;
    // No grid style chosen yet leaves the chart's own.
    if (o.gridStyle >= 0) axis.gridStyle = o.gridStyle;
    if (withStyle) ApplyStyle(o, chart);
}

}  // namespace ChartOpt3
