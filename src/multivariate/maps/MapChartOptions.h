#pragma once

// The rules of the map options dialog without the dialog: what its controls show of one series
// of a map chart, how they change it, and how they persist in the program settings file, per
// series under "<chart>_<series>" and per chart under the chart's name ("Chart1" the plane map,
// "Chart2" the box map).

#include "multivariate/maps/MapChart.h"

#include <QString>

namespace MapChartOptions {

using MapChart::TChartFont;
using MapChart::TColor;

struct Controls {
    // "Data Points"
    bool viewPoints = true;
    int style = 0;  // entry of MapChart::MarkerNames()
    int size = 3;
    int bubbleSize = 20;
    bool shadow = false;
    int transparency = 30;
    // "Data Labels"
    bool viewLabels = true;
    bool labelTransparent = true;
    TColor labelBack = kv::chart::clWhite;
    bool labelBorder = false;
    TChartFont marksFont;
    int gap = 0;
    // "Wall && Frame"
    TColor background = kv::chart::clWhite;
    bool wallsVisible = true;
    bool wallsTransparent = false;
    bool dark3D = true;
    // "Title"
    bool showTitle = false;
    TChartFont titleFont;
    QString title;
};

// The series the dialog works on: 1 (the bubbles) when the map shows bubbles, else 0.
inline int SeriesIndex(bool bubbles) {
    return bubbles ? 1 : 0;
}

// The controls from a chart and one of its series (bubbles or points); the bubble size stays.
void LoadChartSetting(const MapChart::Model& chart, bool bubbleSeries, Controls& c);
// The controls onto the chart and that series. On the plane map the series takes the
// transparency; on the box map the markers take the shadow and the walls follow "Walls visible"
// (hidden walls are clear even when "Transparent" is unchecked) and clip points and labels.
void SaveChartSetting(const Controls& c, MapChart::Model& chart, bool bubbleSeries);

// Stored settings over the controls, each with the control's value as default except
// "Transparency" (30) and "Bubble size" (20).
void ReadStoredSettings(const QString& iniFile, const QString& chartName, int series, Controls& c);
// Writes them back; false when no settings file is named or it cannot be written.
bool WriteStoredSettings(const QString& iniFile, const QString& chartName, int series, const Controls& c);

// A marker style's list entry; a style the list does not hold shows as the first.
int StyleEntry(MapChart::Marker m);
MapChart::Marker StyleOfEntry(int entry);

}  // namespace MapChartOptions
