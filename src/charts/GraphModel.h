#pragma once

#include "platform/chart/Chart.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// What the chart window does to its chart, without the window: the changes of chart kind, the
// exchange of rows and columns, the 3D and label settings, removing what was clicked and the
// series order. The window holds one model, mirrors its button states and draws its chart.
namespace Opgraph {

using kv::chart::TChart;

// Chart kinds, one per toolbar button.
enum ChartKindValue {
    kVertical = 1,
    kHorizontal = 2,
    kLine = 3,
    kStacked = 4,
    kStacked100 = 5,
    kRadar = 6,
    kArea = 40,
    kArea100 = 50,
};

// The rows and columns a crosstab window hands over to be charted.
struct TGraphFill {
    bool fromCodeFreq = false;
    QStringList titleLines;  // e.g. measure, " of ", count measure, " by ", variable
    QString leftTitle;       // the displayed measure
    QString bottomTitle;     // the variable or analysis name
    QStringList rowLabels;   // one series per row
    QStringList columnHeaders;
    std::vector<QStringList> cells;  // cells[row][column] as the grid shows them
    bool percent = false;            // the values are percentages
    // A left axis the caller has scaled itself (maximum and increment from 0); otherwise the
    // chart scales it from the largest bar.
    bool ownLeftAxis = false;
    double leftMaximum = 0, leftIncrement = 0;
};

// The items of the menu that a click on a bar opens.
struct TBarMenu {
    QString removeLabel;   // "Remove " and the category
    QString removeSeries;  // "Remove " and the series
    bool searchVisible = false;
    QString searchCaption;
};

class TGraphModel {
public:
    TGraphModel();

    TChart chart;

    // Unit state.
    bool FromCodeFreq = false;
    double SideMax = 0;
    double SideMin = 0;
    bool AxisSwitched = false;
    int ChartKind = kVertical;
    double BarIncrement = 0;
    double SavedIncrement100 = 0;
    double SavedMaximum100 = 0;
    bool ShowBarOutline = false;
    static constexpr bool RadarFilled = true;
    static constexpr int RadarTransparency = 50;
    int Bar3DType = 0;
    int LabelOrientation = 0;
    bool MenusHidden = false;
    int ClickedSeriesIndex = -1;
    QString ClickedSeriesTitle;
    QString ClickedLabel;
    int ClickedPointIndex = -1;

    // Button states the window shows: the kind button that is down, "3D View", and whether the
    // label-orientation button is shown.
    int PressedKind = kVertical;
    bool View3DDown = false;
    bool LabelButtonVisible = true;

    // Fills the chart as the crosstab windows do (steps 1 to 9 of the callers). False, and
    // nothing changed, without rows.
    bool Fill(const TGraphFill& fill);
    // What every caller does after the window closes: no series, bottom axis automatic.
    void Clear();

    // The kind buttons: each puts its button down and applies its view.
    void Press(int kind);

    void AsBarChartClick();
    void AsHorizontalClick();
    void AsLineChartClick();
    void isStackedClick();
    void Stacked100Click();
    void RadarBtnClick();
    void AreaBtnClick();
    void Area100Click();
    // Applies the 3D setting. From the "3D View" button itself with a bar view, the button goes
    // down and the result asks the window to open the 3D-type menu.
    bool View3DbtnClick(bool fromButton = false);
    void Set3DType(int type);
    void SetLabelOrientation(int value);
    void SetAngle();
    void SwitchClick();

    // A click on a bar or point.
    TBarMenu BarChartClickSeries(int seriesIndex, int pointIndex);
    void Remove1Click();
    void Remove2Click();

    // Mouse drag of the 3D view.
    void BeginDrag(int x, int y);
    void DragTo(int x, int y, int chartWidth, int chartHeight);
    void EndDrag();
    bool Dragging() const { return dragging_; }

    // The title "Append chart to report" gives: the view, the count measure, " by ", the variable.
    QString ReportTitle(const QString& countMeasure, const QString& variable) const;

    // The point marker of series n (from 1).
    static kv::chart::PointerStyle PointerNo(int n);

private:
    void swapTitles(kv::chart::AxisId a, kv::chart::AxisId b);
    void RecoverBars();
    void AdjustRadarColor();

    int dragX_ = 0, dragY_ = 0, dragRotation_ = 0, dragElevation_ = 0;
    bool dragging_ = false;
};

// The series-order dialog's moves: a series one place towards the front or back, and the points
// of one category exchanged with a neighbour in every series. Out-of-range indexes move nothing.
bool MoveSeries(TChart& chart, int index, bool up);
bool MoveValue(TChart& chart, int index, bool up);

// What "Search..." on a clicked bar retrieves: the codes (a virtual group's members one by one)
// and the variable value, the two values of a combination joined by a tab.
struct TRetrieval {
    QStringList codes;
    QStringList values;
};
// The value a label stands for: the first value-label line (value, " = ", label in single
// quotes) that holds the text between single quotes gives its text before the first blank;
// otherwise the text as it stands.
QString LabelToValue(const QString& text, const QStringList& labelLines);
// Adds a code, or the members of the virtual group it names: expansion is the group's member
// codes each followed by ";", or the text itself for a plain code.
void AddToCodeList(const QString& text, const QString& expansion, QStringList& codes);
// From the last clicked bar: code and value are the series title and the label, the other way
// round when the chart is transposed. combination: the coding-by-variable window tabulated two
// variables; labels2 are then the second one's labels. expand gives a code's expansion.
TRetrieval BuildRetrieval(const TGraphModel& model, bool combination, const QStringList& labels1,
                          const QStringList& labels2, const std::function<QString(const QString&)>& expand);

// The chart's value of a grid cell: a "%" removed; empty or unreadable is 0.
double CellValue(const QString& text);

}  // namespace Opgraph
