#pragma once

#include "platform/chart/Chart.h"

#include <QString>

// The look settings of the bar charts, as the second chart-option dialog keeps them in the
// section "BARCHART" of the program settings file and of the project options file.
namespace ChartOpt3 {

struct TBarChartOptions {
    bool grid = false;
    bool marks = false;
    bool arrow = false;
    bool outline = false;
    int gridStyle = -1;  // no selection
    int barStyle = 0;
    int gradientStyle = 0;
    kv::chart::TColor outlineColor = kv::chart::clSilver;
    bool dark3D = false;
    bool orthogonal = false;
    int zoom = 80;
    int pct3D = 80;
    int perspective = 80;
    int barWidth = 80;
    int barDepth = 80;

    bool operator==(const TBarChartOptions&) const = default;
};

// Reads the section; a missing key leaves its value as it is.
void LoadOptions(TBarChartOptions& options, const QString& fileName);
// Writes every key in the dialog's order, Booleans as 1 or 0.
void SaveOptions(const TBarChartOptions& options, const QString& fileName);
// The program settings first, then the project's options file, so that the project's values win.
void LoadOptions(TBarChartOptions& options, const QString& programFile, const QString& projectFile);

// The chart's bar style of a style-list index: "Round Rectangle" (13) is style 14, none is 0.
int BarStyleOfIndex(int index);
// The gradient of a gradient-list index: hidden for "None", otherwise its direction.
void GradientOfIndex(int index, bool& visible, int& direction);

// Marks, anchor lines and the value axis's grid on the chart's first series and value axis;
// the bar style, gradient and outline too when asked.
void ApplySavedOptions(const TBarChartOptions& options, kv::chart::TChart& chart, bool withStyle);
void ApplyStyle(const TBarChartOptions& options, kv::chart::TChart& chart);

}  // namespace ChartOpt3
