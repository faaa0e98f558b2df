/*
 * Carries the look of one map series and its chart frame between the chart model, a Controls value
 * and a settings file. LoadChartSetting fills the controls from the model, and ReadStoredSettings
 * lays stored values over them, using what they already hold as most defaults, so the controls
 * should be loaded first. SaveChartSetting puts the controls onto the model and
 * WriteStoredSettings puts them into the file. Sizes, gap and percentages are clamped on the way
 * into the controls and not again on the way out. Nothing is kept here between calls.
 */
#include "multivariate/maps/MapChartOptions.h"

#include "charts/FontStr.h"
#include "core/KMiscOptions.h"
#include "platform/runtime/IniFiles.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace MapChartOptions {

// The range check covers a marker cast from an arbitrary integer: Diamond gives entry 4, a marker
// holding 12 gives 0.
int StyleEntry(MapChart::Marker m) {
    const int e = int(m);
    return e >= 0 && e < MapChart::kMarkerCount ? e : 0;
}

// Undoes StyleEntry for entries 0 to 9; a negative or larger entry becomes Square, so the cast
// never makes a value outside the enum.
MapChart::Marker StyleOfEntry(int entry) {
    return entry >= 0 && entry < MapChart::kMarkerCount ? MapChart::Marker(entry) : MapChart::Marker::Square;
}

// Only the series part depends on bubbleSeries; the frame and title are shared by both series.
// Clamping can change what a later save puts back: a model size of 25 loads as 20, and
// SaveChartSetting then stores 20.
void LoadChartSetting(const MapChart::Model& chart, bool bubbleSeries, Controls& c) {
    const MapChart::SeriesLook& s = bubbleSeries ? chart.bubbleLook : chart.pointLook;
    c.viewPoints = s.visible;
    c.style = StyleEntry(s.style);
    c.size = std::clamp(s.size, 1, 20);
    c.shadow = s.shadow;
    c.transparency = std::clamp(s.transparency, 0, 100);
    c.viewLabels = s.marks.visible;
    c.labelTransparent = s.marks.transparent;
    c.labelBack = s.marks.back;
    c.labelBorder = s.marks.frame;
    c.marksFont = s.marks.font;
    c.gap = std::clamp(s.marks.gap, 0, 100);
    c.background = chart.frame.color;
    c.wallsVisible = chart.frame.wallsVisible;
    c.wallsTransparent = chart.frame.wallsClear;
    c.dark3D = chart.frame.wallsDark3D;
    c.showTitle = chart.frame.showTitle;
    c.titleFont = chart.frame.titleFont;
    c.title = chart.frame.title.join(u'\n');
}

// The series written must be the one that was loaded, or one series takes over the other's look.
void SaveChartSetting(const Controls& c, MapChart::Model& chart, bool bubbleSeries) {
    MapChart::SeriesLook& s = bubbleSeries ? chart.bubbleLook : chart.pointLook;
    s.marks.visible = c.viewLabels;
    s.marks.transparent = c.labelTransparent;
    s.marks.back = c.labelBack;
    s.marks.frame = c.labelBorder;
    s.marks.font = c.marksFont;
    s.marks.gap = c.gap;
    s.visible = c.viewPoints;
    // A plane map keeps the shadow its model already has, whatever the control says.
    if (chart.threeD) s.shadow = c.shadow;
    s.style = StyleOfEntry(c.style);
    s.size = c.size;
    if (!chart.threeD) s.transparency = c.transparency;
    chart.frame.color = c.background;
    chart.frame.wallsVisible = c.wallsVisible;
    // Wall visibility also decides clipping: with hidden walls, points and labels outside the plot
    // are still drawn.
    chart.frame.clipPoints = c.wallsVisible;
    chart.frame.showTitle = c.showTitle;
    chart.frame.wallsClear = c.wallsTransparent || !c.wallsVisible;
    // The size follows the transparency alone, so hidden walls that are not transparent become
    // clear but keep size 2.
    chart.frame.wallSize = c.wallsTransparent ? 0 : 2;
    chart.frame.wallsDark3D = c.dark3D;
    chart.frame.titleFont = c.titleFont;
    // Splitting keeps empty lines, so an empty title becomes a list with one empty line rather
    // than an empty list.
    chart.frame.title = c.title.split(u'\n');
}

namespace {

QString seriesSection(const QString& chartName, int series) {
    return chartName + u'_' + QString::number(series);
}

}  // namespace

// Returns with the controls untouched when either name is empty. Label visibility is not among the
// stored values, so viewLabels stays as loaded.
void ReadStoredSettings(const QString& iniFile, const QString& chartName, int series, Controls& c) {
    if (iniFile.isEmpty() || chartName.isEmpty()) return;
    try {
        kv::rt::TIniFile ini(iniFile);
        const QString s = seriesSection(chartName, series);
        c.labelTransparent = ini.ReadBool(s, QStringLiteral("Mark transparent"), c.labelTransparent);
        c.labelBack = ini.ReadInteger(s, QStringLiteral("Mark background"), c.labelBack);
        c.labelBorder = ini.ReadBool(s, QStringLiteral("Mark frame"), c.labelBorder);
        c.gap = std::clamp(ini.ReadInteger(s, QStringLiteral("Mark gap"), c.gap), 0, 100);
        c.viewPoints = ini.ReadBool(s, QStringLiteral("Point visible"), c.viewPoints);
        // The trip through the marker and back turns an out-of-range stored number into 0: a
        // stored 12 becomes Square, entry 0.
        c.style = StyleEntry(StyleOfEntry(ini.ReadInteger(s, QStringLiteral("Point style"), c.style)));
        c.shadow = ini.ReadBool(s, QStringLiteral("Point 3D"), c.shadow);
        c.size = std::clamp(ini.ReadInteger(s, QStringLiteral("Point size"), c.size), 1, 20);
        // The fallback here is 30, not the control's value, so a transparency loaded from the
        // chart does not survive a missing key.
        c.transparency = std::clamp(ini.ReadInteger(s, QStringLiteral("Transparency"), 30), 0, 100);
        FontStr::StrToFont(ini.ReadString(s, QStringLiteral("Marks font"), QString()), c.marksFont);
        const QString k = chartName;
        c.background = ini.ReadInteger(k, QStringLiteral("Background"), c.background);
        c.wallsVisible = ini.ReadBool(k, QStringLiteral("Wall visible"), c.wallsVisible);
        c.wallsTransparent = ini.ReadBool(k, QStringLiteral("Wall transparent"), c.wallsTransparent);
        c.dark3D = ini.ReadBool(k, QStringLiteral("Wall 3D"), c.dark3D);
        c.showTitle = ini.ReadBool(k, QStringLiteral("Show Title"), c.showTitle);
        c.title = KMisc::IniReadUTF8(ini, k, QStringLiteral("Title"), c.title);
        FontStr::StrToFont(ini.ReadString(k, QStringLiteral("Title font"), QString()), c.titleFont);
        c.bubbleSize = std::clamp(ini.ReadInteger(k, QStringLiteral("Bubble size"), 20), 1, 50);
        // The chart's key overrides the series' key, which only serves as its default. With 40
        // stored for the series and 60 for the chart the result is 60; without the chart's key it
        // is 40; with neither it is 30.
        c.transparency =
            std::clamp(ini.ReadInteger(k, QStringLiteral("Transparency"), c.transparency), 0, 100);
    } catch (const std::exception&) {
        // An unreadable settings file leaves the chart's own look.
    }
}

// Uses the same sections and keys as ReadStoredSettings, so a key renamed in one must be renamed
// in the other.
bool WriteStoredSettings(const QString& iniFile, const QString& chartName, int series, const Controls& c) {
    if (iniFile.isEmpty() || chartName.isEmpty()) return false;
    try {
        kv::rt::TIniFile ini(iniFile);
        const QString s = seriesSection(chartName, series);
        ini.WriteBool(s, QStringLiteral("Mark transparent"), c.labelTransparent);
        ini.WriteInteger(s, QStringLiteral("Mark background"), c.labelBack);
        ini.WriteBool(s, QStringLiteral("Mark frame"), c.labelBorder);
        ini.WriteInteger(s, QStringLiteral("Mark gap"), c.gap);
        ini.WriteBool(s, QStringLiteral("Point visible"), c.viewPoints);
        ini.WriteInteger(s, QStringLiteral("Point style"), c.style);
        ini.WriteBool(s, QStringLiteral("Point 3D"), c.shadow);
        ini.WriteInteger(s, QStringLiteral("Point size"), c.size);
        ini.WriteInteger(s, QStringLiteral("Transparency"), c.transparency);
        ini.WriteString(s, QStringLiteral("Marks font"), FontStr::FontToStr(c.marksFont));
        const QString k = chartName;
        ini.WriteInteger(k, QStringLiteral("Background"), c.background);
        ini.WriteBool(k, QStringLiteral("Wall visible"), c.wallsVisible);
        ini.WriteBool(k, QStringLiteral("Wall transparent"), c.wallsTransparent);
        ini.WriteBool(k, QStringLiteral("Wall 3D"), c.dark3D);
        ini.WriteBool(k, QStringLiteral("Show Title"), c.showTitle);
        KMisc::IniWriteUTF8(ini, k, QStringLiteral("Title"), c.title);
        ini.WriteString(k, QStringLiteral("Title font"), FontStr::FontToStr(c.titleFont));
        ini.WriteInteger(k, QStringLiteral("Bubble size"), c.bubbleSize);
        // Stored under the chart as well as the series, because the reader lets the chart's value
        // win; writing only the series' key would leave an older chart value in force.
        ini.WriteInteger(k, QStringLiteral("Transparency"), c.transparency);
        // Done inside the try, so an exception raised while updating the file also ends in false.
        ini.UpdateFile();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace MapChartOptions
