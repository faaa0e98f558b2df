/*
 * Turns the frequency table in data into one of five views on a single chart object. The click
 * handlers record the wanted view in PressedKind, then either restyle the bar series already there
 * or build a new one through ShowBarChart; the histogram and the box plot put in a series of their
 * own. The hidden right axis carries the value scale of the bars from ShowBarChart to
 * applyVertical and applyHorizontal. The view now drawn, the histogram classes and the label
 * orientation are namespace variables, so they outlast a model and are shared between models.
 */
#include "charts/ChartFreq.h"

#include "core/KMiscColors.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"

#include <algorithm>
#include <cmath>

namespace ChartFreqFrm {

using namespace kv::chart;

// The view now drawn, while PressedKind is the view asked for. The bar and pie handlers read it to
// tell whether the chart holds bar data or the series of a histogram or box plot.
int FreqChartKind = fkNone;
QString FreqChartTitle;
// Computed by a fresh isHistogramClick and read again by a call that is not fresh, so limits
// changed in between take effect on the redraw.
double HistoMin = 0, HistoMax = 0, HistoStep = 0;
bool FreqColorEach = true;
bool FreqFirstActivation = true;
// Coded as SetAngle takes it; applyVertical applies it again after a view that set the labels
// straight.
int FreqLabelOrientation = 0;

void ResetChartFreq() {
    FreqChartKind = fkNone;
    FreqChartTitle.clear();
    HistoMin = HistoMax = HistoStep = 0;
    FreqColorEach = true;
    FreqFirstActivation = true;
    FreqLabelOrientation = 0;
}

namespace {

// To the nearest integer, halves to the even one.
double RoundEven(double x) {
    // nearbyint follows the current rounding mode, which is half-to-even by default: 2.5 gives 2
    // and 3.5 gives 4.
    return std::nearbyint(x);
}

}  // namespace

int Puissance10(double x) {
    // Zero and infinity must leave here: neither changes when multiplied, so the loops below would
    // not end.
    if (x == 0 || !std::isfinite(x)) return 1;
    double y = std::fabs(x);
    int count = 0;
    if (y <= 1) {
        while (y < 1) {
            y *= 10;
            ++count;
        }
        return -count;
    }
    while (y > 1) {
        y *= 0.1;
        ++count;
    }
    return count;
}

// Rounds the raw width of range / n, moves both limits out to multiples of it, and widens once if
// there are too many classes. For 0 to 100 with n = 20 the width is 5 and the limits become 0 and
// 105, which makes 21 classes.
void Ajust_Scale(double& lower, double& upper, double& width, int n) {
    if (n < 1) n = 1;
    // Equal limits would give a width of 0; a single value 7 is spread to the range 6 to 8.
    if (lower == upper) {
        lower -= 1;
        upper += 1;
    }
    const double a = lower, b = upper;
    double w = (upper - lower) / n;
    const int p = Puissance10(w);
    // Puissance10 counts differently on the two sides of 1, so the leading digit stands at power p
    // - 1 above 1 and at p otherwise: 12.3 has p = 2 and becomes 10, 0.037 has p = -2 and becomes
    // 0.04.
    if (w > 1)
        w = RoundEven(w / std::pow(10.0, p - 1)) * std::pow(10.0, p - 1);
    else
        w = RoundEven(w * std::pow(10.0, -p)) / std::pow(10.0, -p);
    // Catches a range whose upper limit lies below the lower one; place divides by w and steps its
    // loops by it, so w has to be positive.
    if (!(w > 0)) w = std::pow(10.0, p - 1);
    auto place = [&] {
        // trunc goes towards zero, so a negative limit can land too high and the loop steps it
        // down: -7 with width 5 gives -5, then -10.
        lower = std::trunc(lower / w) * w;
        while (lower > a) lower -= w;
        // The added 1 puts the limit above the largest value even when that value is a multiple of
        // the width. HistogramCounts leaves out a value equal to its max, so the largest value
        // would otherwise be lost.
        upper = (std::trunc(upper / w) + 1) * w;
        while (upper < b) upper += w;
        width = w;
    };
    place();
    // For 0 to 28 with n = 20 the width 1.4 rounds to 1 and gives 29 classes; 1.5 is taken
    // instead, and the limits 0 and 30 make 20 classes. The second place starts from moved limits,
    // but its loops still compare with the original a and b.
    if ((upper - lower) / w - n > 3) {
        w += p - 1 < 0 ? 5 * std::pow(10.0, p - 1) : 5 * std::pow(10.0, p - 2);
        place();
    }
}

// Leaves room above the tallest bar: m = 100 gives a maximum of 110 and a step of 11, m = 4 gives
// 4.5 and 0.5. With m = 0 the axis still runs from 0 to 0.5.
void BarAxis(double m, double& maximum, double& step) {
    if (m > 10)
        maximum = RoundEven(1.1 * m);
    else if (m > 4)
        maximum = m + 1;
    else
        maximum = m + 0.5;
    if (m < 2)
        step = 0.2;
    else if (m < 5)
        step = 0.5;
    else
        step = RoundEven(1.1 * m / 10);
}

// A step below 1 needs its decimal on the labels, so the digit is fixed there and optional for
// larger steps.
QString BarValueFormat(bool percent, double step) {
    if (percent) return step < 1 ? QStringLiteral("#,##0.0%") : QStringLiteral("#,##0.#%");
    return step < 1 ? QStringLiteral("#,##0.0") : QStringLiteral("#,##0.#");
}

bool ValueNumber(const QString& text, bool date, double& value) {
    // A text that does not parse as a date still gets its chance as a plain number below.
    if (date) {
        kv::rt::TDateTime d = 0;
        if (kv::rt::TryStrToDateTime(text.trimmed(), d)) {
            value = d;
            return true;
        }
    }
    return kv::rt::TryStrToFloat(text.trimmed(), value);
}

std::vector<double> HistogramCounts(const std::vector<std::pair<double, int>>& values, double min, double max,
                                    double step) {
    // Written as negations so that NaN is refused too. The empty result makes isHistogramClick
    // draw no bars.
    if (!(step > 0) || !std::isfinite(step) || !(max > min)) return {};
    const double classes = RoundEven((max - min) / step);
    // Bounds the allocation when the step is tiny against the range.
    if (!(classes >= 1) || classes > 1e6) return {};
    const auto n = static_cast<size_t>(classes);
    std::vector<double> counts(n, 0);
    for (const auto& [v, c] : values) {
        // Below the lower limit is outside, not in the first class.
        const double k = std::floor((v - min) / step);
        // A class includes its lower limit and not its upper one: with limits 0 and 105 and width
        // 5, 100 falls into class 20, the last, and 105 into none. NaN fails both comparisons and
        // so never reaches the cast.
        if (k >= 0 && k < static_cast<double>(n)) counts[static_cast<size_t>(k)] += c;
    }
    return counts;
}

TFreqChartModel::TFreqChartModel() {
    chart.legend.visible = false;
    chart.titleFont.bold = true;
    chart.bottomAxis.gridVisible = false;
    chart.leftAxis.minorTicksVisible = false;
    chart.view3D.view3D = false;
    chart.view3D.elevation = 344;
    chart.view3D.rotation = 341;
    chart.view3D.perspective = 25;
    chart.view3D.zoom = 90;
    chart.view3D.orthogonal = false;
    chart.SetPaletteIndex(2);
    // Not shown, but it keeps the value scale of the bars while the left axis serves for the
    // items.
    chart.rightAxis.visible = false;
}

QString TFreqChartModel::PlotText() const {
    return PlotIndex == 1 ? QStringLiteral("Percent") : QStringLiteral("Frequency");
}

// Texts that give no number are skipped without notice, so the histogram and the box plot can rest
// on fewer cases than the bars.
std::vector<std::pair<double, int>> TFreqChartModel::numbers() const {
    std::vector<std::pair<double, int>> out;
    for (const auto& [text, count] : data.values) {
        double v = 0;
        if (ValueNumber(text, data.isDate, v)) out.emplace_back(v, count);
    }
    return out;
}

void TFreqChartModel::ShowBarChart() {
    chart.RemoveAllSeries();
    chart.leftAxis.title = PlotText();
    chart.bottomAxis.title = QStringLiteral("Items");
    if (chart.legend.alignment == LegendAlignment::Top || chart.legend.alignment == LegendAlignment::Bottom)
        chart.legend.topPos = 0;
    FreqChartTitle = QStringLiteral("Frequency distribution of ") + data.varName;
    chart.title = QStringList{FreqChartTitle};
    auto series = std::make_unique<TChartSeries>();
    series->kind = SeriesKind::Bar;
    series->depth = 40;
    series->marks.visible = false;
    series->marks.arrowLength = 5;
    series->colorEachPoint = FreqColorEach;
    TChartSeries& s = chart.AddSeries(std::move(series));
    chart.bottomAxis.SetAutomatic(true);
    chart.leftAxis.SetAutomatic(true);
    double m = 0;
    for (const auto& [label, count] : data.rows) {
        // Percent of the valid cases: 12 of 48 gives 25. Without valid cases the value is 0
        // instead of a division by zero.
        const double v = PlotIndex == 1 ? (data.stValid > 0 ? 100.0 * count / data.stValid : 0) : count;
        s.Add(v, label);
        m = std::max(m, v);
    }
    double maximum = 0, step = 0;
    BarAxis(m, maximum, step);
    chart.leftAxis.SetMinMax(0, maximum);
    chart.leftAxis.increment = step;
    // Has to be set before the apply methods run, as they read the limits and the step back from
    // here.
    chart.rightAxis.SetMinMax(0, maximum);
    chart.rightAxis.increment = step;
    chart.leftAxis.inverted = false;
    chart.leftAxis.valueFormat = BarValueFormat(PlotIndex == 1, step);
    chart.rightAxis.valueFormat = chart.leftAxis.valueFormat;
    if (PressedKind == fkPie) {
        applyPie();
    } else if (PressedKind == fkHBar) {
        applyHorizontal();
    } else {
        // Any other pressed view, such as the histogram, turns into vertical bars, and the button
        // state is brought into line.
        PressedKind = fkVBar;
        applyVertical();
    }
}

void TFreqChartModel::applyVertical() {
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        TChartSeries& s = chart.Series(i);
        s.kind = SeriesKind::Bar;
        s.colorEachPoint = FreqColorEach;
        s.marks.visible = false;
    }
    chart.bottomAxis.labelAngle = 0;
    chart.bottomAxis.labelsAlternate = false;
    chart.SetPaletteIndex(KMisc::BarChartPaletteIndex);
    chart.leftAxis.title = PlotText();
    chart.bottomAxis.title = QStringLiteral("Items");
    // The horizontal view leaves the left axis automatic and inverted, so the scale is taken from
    // the right axis.
    chart.leftAxis.SetMinMax(chart.rightAxis.minimum, chart.rightAxis.maximum);
    chart.leftAxis.increment = chart.rightAxis.increment;
    chart.leftAxis.valueFormat = chart.rightAxis.valueFormat;
    chart.leftAxis.inverted = false;
    chart.bottomAxis.visible = true;
    chart.bottomAxis.gridVisible = false;
    chart.leftAxis.gridVisible = true;
    chart.bottomAxis.SetAutomatic(true);
    chart.bottomAxis.increment = 0;
    FreqChartKind = fkVBar;
    // Comes after the label reset above, which would otherwise wipe out the chosen orientation.
    SetAngle(FreqLabelOrientation);
}

void TFreqChartModel::applyHorizontal() {
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        TChartSeries& s = chart.Series(i);
        s.kind = SeriesKind::HorizBar;
        s.colorEachPoint = FreqColorEach;
        s.marks.visible = false;
    }
    chart.leftAxis.SetAutomatic(true);
    chart.leftAxis.increment = 0;
    chart.SetPaletteIndex(KMisc::BarChartPaletteIndex);
    chart.bottomAxis.title = PlotText();
    chart.leftAxis.title = QStringLiteral("Items");
    chart.bottomAxis.SetMinMax(chart.rightAxis.minimum, chart.rightAxis.maximum);
    chart.bottomAxis.increment = chart.rightAxis.increment;
    chart.bottomAxis.gridVisible = true;
    chart.leftAxis.gridVisible = false;
    // Positions rise upwards on a left axis; inverting it puts the first item at the top.
    chart.leftAxis.inverted = true;
    chart.bottomAxis.visible = true;
    chart.bottomAxis.labelAngle = 0;
    chart.bottomAxis.labelsAlternate = false;
    chart.bottomAxis.valueFormat = BarValueFormat(PlotIndex == 1, chart.bottomAxis.increment);
    FreqChartKind = fkHBar;
}

void TFreqChartModel::applyPie() {
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        TChartSeries& s = chart.Series(i);
        s.kind = SeriesKind::Pie;
        // Slices are told apart by colour, so FreqColorEach is passed over here; the bar views
        // apply it again.
        s.colorEachPoint = true;
        s.marks.visible = true;
        s.marks.transparent = true;
    }
    chart.bottomAxis.labelAngle = 0;
    chart.bottomAxis.labelsAlternate = false;
    chart.bottomAxis.visible = false;
    chart.SetPaletteIndex(KMisc::BarChartPaletteIndex);
    FreqChartKind = fkPie;
}

void TFreqChartModel::isVBarClick() {
    // Set before ShowBarChart, which picks the layout by it.
    PressedKind = fkVBar;
    // A histogram or box plot has replaced the bar series, so the bars must be built again;
    // otherwise restyling the present series is enough.
    if (FreqChartKind == fkHistogram || FreqChartKind == fkBoxPlot || chart.SeriesCount() == 0) {
        FreqChartKind = fkVBar;
        ShowBarChart();
        return;
    }
    applyVertical();
}

void TFreqChartModel::isHBarClick() {
    PressedKind = fkHBar;
    if (FreqChartKind == fkHistogram || FreqChartKind == fkBoxPlot || chart.SeriesCount() == 0) {
        FreqChartKind = fkHBar;
        ShowBarChart();
        return;
    }
    applyHorizontal();
}

void TFreqChartModel::isPieClick() {
    PressedKind = fkPie;
    if (FreqChartKind == fkHistogram || FreqChartKind == fkBoxPlot || chart.SeriesCount() == 0) {
        FreqChartKind = fkPie;
        ShowBarChart();
        return;
    }
    applyPie();
}

void TFreqChartModel::isHistogramClick(bool fresh) {
    PressedKind = fkHistogram;
    const std::vector<std::pair<double, int>> values = numbers();
    if (fresh || chart.SeriesCount() == 0) {
        chart.RemoveAllSeries();
        FreqChartTitle = QStringLiteral("Histogram of ") + data.varName;
        chart.title = QStringList{FreqChartTitle};
        auto series = std::make_unique<TChartSeries>();
        series->kind = SeriesKind::Bar;
        series->barWidthPercent = 100;
        series->outlineVisible = true;
        chart.AddSeries(std::move(series));
        chart.SetPaletteIndex(KMisc::BarChartPaletteIndex);
        chart.leftAxis.inverted = false;
        chart.leftAxis.SetAutomatic(true);
        chart.leftAxis.increment = 0;
        if (values.empty()) {
            // Ajust_Scale then widens 0 to 0 into -1 to 1, and the chart shows empty classes
            // instead of failing.
            HistoMin = HistoMax = 0;
        } else {
            HistoMin = values.front().first;
            HistoMax = values.front().first;
            for (const auto& [v, c] : values) {
                HistoMin = std::min(HistoMin, v);
                HistoMax = std::max(HistoMax, v);
            }
        }
        Ajust_Scale(HistoMin, HistoMax, HistoStep, 20);
    } else {
        // Keeps the series with its look and the current limits; the counts alone are replaced.
        chart.Series(0).points.clear();
    }
    TChartSeries& s = chart.Series(0);
    s.kind = SeriesKind::Bar;
    const std::vector<double> counts = HistogramCounts(values, HistoMin, HistoMax, HistoStep);
    for (size_t k = 0; k < counts.size(); ++k) {
        QString label;
        // Labels stand at every second class and name its lower limit: from 0 with width 5 they
        // read 0, 10, 20.
        if (k % 2 == 0) {
            const double bound = HistoMin + static_cast<double>(k) * HistoStep;
            // Tested before isDate, so a variable with both flags keeps its time of day.
            if (data.isDateTime)
                label = kv::rt::DateTimeToStr(bound);
            else if (data.isDate)
                label = kv::rt::DateToStr(bound);
            else
                label = kv::rt::FloatToStr(bound);
        }
        s.Add(counts[k], label);
    }
    if (fresh) {
        // The axis maximum is meaningful once the axes have been fitted to the new points.
        chart.AdjustAxes();
        const double top = chart.AxisMaximum(AxisId::Left);
        // Counts need whole steps of at least 1: a top of 42 gives 4, a top of 6 gives 1.
        chart.leftAxis.increment = top > 6 ? RoundEven(top / 10) : 1;
        chart.leftAxis.title = QStringLiteral("Frequency");
        chart.bottomAxis.title = data.varName;
        chart.bottomAxis.gridVisible = false;
        chart.leftAxis.gridVisible = true;
        chart.bottomAxis.visible = true;
        chart.bottomAxis.SetAutomatic(true);
        chart.leftAxis.valueFormat = QStringLiteral("#,##0");
    }
    chart.bottomAxis.labelAngle = 0;
    chart.bottomAxis.labelsAlternate = false;
    FreqChartKind = fkHistogram;
}

void TFreqChartModel::isBoxPlotClick() {
    PressedKind = fkBoxPlot;
    chart.RemoveAllSeries();
    FreqChartTitle = QStringLiteral("Box & Whiskers plot of ") + data.varName;
    chart.title = QStringList{FreqChartTitle};
    FreqChartKind = fkBoxPlot;
    auto series = std::make_unique<TChartSeries>();
    series->kind = SeriesKind::Box;
    series->color = RGBColor(255, 255, 0);
    series->barWidthPercent = 50;
    TChartSeries& s = chart.AddSeries(std::move(series));
    std::vector<std::pair<double, int>> values = numbers();
    std::stable_sort(values.begin(), values.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The series takes single cases, so a value is added as often as it was counted: 3 counted
    // twice and 1 counted once become 1, 3, 3.
    for (const auto& [v, c] : values)
        for (int i = 0; i < c; ++i) s.Add(v, QString());
    chart.leftAxis.SetAutomatic(true);
    chart.bottomAxis.SetAutomatic(true);
    chart.AdjustAxes();
    // Aims at about ten steps, rounded more coarsely as the range grows: a range of 32 gives 3.2,
    // 120 gives 12, 1234 gives 120.
    const double d = (chart.AxisMaximum(AxisId::Left) - chart.AxisMinimum(AxisId::Left)) / 10;
    double step = 0;
    if (d < 5)
        step = RoundEven(10 * d) / 10;
    else if (d < 50)
        step = RoundEven(d);
    else if (d < 500)
        step = RoundEven(d / 10) * 10;
    else
        step = RoundEven(d / 100) * 100;
    chart.leftAxis.increment = step;
    chart.leftAxis.valueFormat =
        step != std::trunc(step) ? QStringLiteral("#,##0.0") : QStringLiteral("#,##0");
    chart.leftAxis.inverted = false;
    chart.bottomAxis.visible = false;
    chart.bottomAxis.title.clear();
    chart.leftAxis.title = data.isDate ? QStringLiteral(" ") : data.varName;
    chart.bottomAxis.gridVisible = false;
    chart.leftAxis.gridVisible = true;
    chart.bottomAxis.labelAngle = 0;
    chart.bottomAxis.labelsAlternate = false;
}

// 0 sets the labels straight, 1 staggers them, and 2 or more is taken as the angle itself. The
// value is kept for the next vertical bar chart.
void TFreqChartModel::SetAngle(int orientation) {
    FreqLabelOrientation = orientation;
    chart.bottomAxis.labelsAlternate = orientation == 1;
    chart.bottomAxis.labelAngle = orientation >= 2 ? orientation : 0;
    chart.bottomAxis.labelSeparation = orientation == 0 ? 3 : 0;
    chart.bottomAxis.labelFont.bold = orientation == 45 || orientation == 90;
}

}  // namespace ChartFreqFrm
