#pragma once

// The look of the two correspondence maps and the rules of their options dialog, without a
// window: what the dialog's controls show of a chart, how they change it, which controls depend
// on others, and how the values persist per chart ("PCOChart1", "PCOChart2") in the program
// settings file, together with the four gradient colours (section "PCO").

#include "multivariate/maps/PcoColors.h"
#include "platform/chart/Chart.h"

#include <QString>

namespace PCOopt {

using kv::chart::TChartFont;
using kv::chart::TColor;

struct LabelLook {
    bool transparent = false;
    TColor back = 0x80FFFF;
    bool frame = true;
    TChartFont font;
};

struct Wall {
    int size = 10;
    bool clear = false;  // no fill
    bool dark3D = true;
};

// What a map shows besides its points.
struct ChartLook {
    LabelLook codes;
    LabelLook groups;
    TColor color = kv::chart::clWhite;
    bool wallsVisible = true;
    bool backWallBorder = true;
    bool clipLabels = true;
    bool clipPoints = true;
    Wall back, left, bottom;
    bool showTitle = false;
    QString title;
    TChartFont titleFont;
};

// The dialog's controls.
struct Controls {
    bool marksTransparent = false;
    TColor marksBack = 0x80FFFF;
    bool marksFrame = true;
    TChartFont marksFont;
    bool groupTransparent = false;
    TColor groupBack = 0x80FFFF;
    bool groupFrame = true;
    TChartFont groupFont;
    TColor frameColor = kv::chart::clWhite;
    bool wallVisible = true;
    bool wallTransparent = false;
    bool wallDark3D = true;
    bool showTitle = false;
    QString titleText;
    TChartFont titleFont;
    bool gradient = false;
    Pco::FourColors colors;
};

// The chart's properties into the controls (the gradient and its colours stay as they are).
void LoadChartSetting(const ChartLook& chart, Controls& c);
// The controls onto the chart.
void SaveChartSetting(const Controls& c, ChartLook& chart);

// Which dependent controls are enabled.
struct Enabled {
    bool marksFrame = true, marksBack = true;
    bool groupFrame = true, groupBack = true;
    bool wallTransparent = true, wallDark3D = true;
};
Enabled CheckButtons(const Controls& c);

// Settings of a chart ("Chart1" or "Chart2"; an empty name reads and writes section "PCO"
// itself). Every read takes the control's current value as default.
void ReadSettings(const QString& iniFile, const QString& chartName, Controls& c);
void SaveSettings(const QString& iniFile, const QString& chartName, const Controls& c);

// The four gradient colours of section "PCO"; the defaults are the given colours.
Pco::FourColors ReadFourColors(const QString& iniFile, const Pco::FourColors& defaults = {});
void WriteFourColors(const QString& iniFile, const Pco::FourColors& colors);

// The correspondence window's own settings of a map, section "COR2" (2D) or "COR3" (3D): colours,
// fonts and walls, read at the window's creation with the map's current look as defaults and
// written back at its destruction. pointSize is the 3D code points' size ("Point size").
void ReadMapSettings(const QString& iniFile, bool threeD, ChartLook& look, int& pointSize);
void WriteMapSettings(const QString& iniFile, bool threeD, const ChartLook& look, int pointSize);

// The colours in force for the run: read from the settings on first use, changed by the dialog.
Pco::FourColors& FourColors();

}  // namespace PCOopt
