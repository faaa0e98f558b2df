#pragma once

#include "platform/chart/Chart.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The frequency chart of one variable, without its window: vertical and horizontal bars, a pie,
// a histogram of class counts and a box-and-whisker plot, drawn from the frequency table the
// statistics window computed last. The window holds one model and draws its chart.
namespace ChartFreqFrm {

using kv::chart::TChart;

enum TFreqChartKind { fkNone = 0, fkVBar = 1, fkHBar = 2, fkPie = 3, fkHistogram = 4, fkBoxPlot = 5 };

// Unit state that lives from one window to the next within a run.
extern int FreqChartKind;
extern QString FreqChartTitle;
extern double HistoMin, HistoMax, HistoStep;
extern bool FreqColorEach;
extern bool FreqFirstActivation;
extern int FreqLabelOrientation;
void ResetChartFreq();

// The exponent of ten of a number as the class-width rule needs it: 1 for 0; for |x| <= 1 minus
// the multiplications by 10 that bring it to 1 or more; else the multiplications by 0.1 that
// bring it to 1 or less (0.05 gives -2, 1 gives 0, 5 and 10 give 1, 50 gives 2).
int Puissance10(double x);
// Class limits and width for about n classes over [lower, upper], the width rounded to one
// significant digit and widened by half a digit when that leaves more than n + 3 classes.
void Ajust_Scale(double& lower, double& upper, double& width, int n);
// The limits of the value axis of the bars for the largest bar value m.
void BarAxis(double m, double& maximum, double& step);
// The value format of a bar axis.
QString BarValueFormat(bool percent, double step);

// What the chart is drawn from.
struct TFreqData {
    QString varName;
    // The data rows of the frequency grid: the shown value and the count (the TOTAL row left out).
    std::vector<std::pair<QString, int>> rows;
    // The distinct valid values (period codes for a date variable) with their counts.
    std::vector<std::pair<QString, int>> values;
    int stValid = 0;
    bool isNumeric = false;
    bool isDate = false;
    bool isDateTime = false;
};

// The number of a value: a date (or date-time) when date is set, else a number; false when it is
// neither.
bool ValueNumber(const QString& text, bool date, double& value);

// Class counts: n = round((max - min) / step) classes; a value falls into class
// trunc((v - min) / step). Values outside the classes (limits narrowed by the user, or a step of
// 0) are left out.
std::vector<double> HistogramCounts(const std::vector<std::pair<double, int>>& values, double min, double max,
                                    double step);

class TFreqChartModel {
public:
    TFreqChartModel();

    TChart chart;
    TFreqData data;

    // "Plot:": 0 "Frequency", 1 "Percent".
    int PlotIndex = 0;
    QString PlotText() const;

    // Which view button is down.
    int PressedKind = fkVBar;
    bool View3DDown = false;

    // The bars afresh, in the view whose button is down (vertical unless pie or horizontal).
    void ShowBarChart();
    void isVBarClick();
    void isHBarClick();
    void isPieClick();
    // fresh: the "Histogram" button itself (classes computed again); otherwise the counts are
    // drawn again with the current limits.
    void isHistogramClick(bool fresh);
    void isBoxPlotClick();
    void SetAngle(int orientation);

    // The visibility of "Plot:" and of the label-orientation button.
    bool PlotVisible() const { return FreqChartKind == fkVBar || FreqChartKind == fkHBar; }
    bool LabelButtonVisible() const { return FreqChartKind == fkVBar; }

private:
    void applyVertical();
    void applyHorizontal();
    void applyPie();
    std::vector<std::pair<double, int>> numbers() const;
};

}  // namespace ChartFreqFrm
