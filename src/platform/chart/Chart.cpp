/*
 * Holds the chart's model logic: editing series, choosing colours, and working out the limits and
 * label steps of the axes. Limits are computed on request: AxisMinimum and AxisMaximum return an
 * axis's own limit when it is manual and otherwise ask dataRange, which scans the series according
 * to their kinds and the grouping of bars and areas. AxisStep builds on those limits, while
 * AdjustAxes and FreezeAxis write them back into the axes. Box plot statistics are computed
 * separately, from a plain list of values.
 */
#include "platform/chart/Chart.h"

#include "platform/chart/ChartPalettes.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace kv::chart {

// Bits above the third byte are dropped, so clNone would come out as white; replace it with a real
// colour before converting.
QColor ToQColor(TColor color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) {
    return RGBColor(color.red(), color.green(), color.blue());
}

// A negative height wins over the point size: the defaults, height -11 and size 8, give an 11
// pixel font. A height of zero or more is ignored in favour of size.
QFont TChartFont::toQFont() const {
    QFont font(name);
    if (height < 0)
        font.setPixelSize(-height);
    else if (size > 0)
        font.setPointSize(size);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStrikeOut(strikeOut);
    if (pitch == 2) font.setFixedPitch(true);
    return font;
}

void TChartSeries::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    points.erase(points.begin() + index);
}

void TChartSeries::Exchange(int a, int b) {
    if (a < 0 || b < 0 || a >= Count() || b >= Count()) return;
    std::swap(points[static_cast<size_t>(a)], points[static_cast<size_t>(b)]);
}

// Falls back to the series colour both for a point without its own colour and for an index out of
// range. It does not look at colorEachPoint.
TColor TChartSeries::PointColor(int index) const {
    if (index >= 0 && index < Count() && points[static_cast<size_t>(index)].color != clNone)
        return points[static_cast<size_t>(index)].color;
    return color;
}

void TChartAxis::SetMinMax(double lo, double hi) {
    automaticMaximum = automaticMinimum = false;
    minimum = lo;
    maximum = hi;
}

TChart::TChart() {
    titleFont.bold = true;
    titleFont.height = -16;
    for (TChartAxis* axis : {&leftAxis, &bottomAxis, &rightAxis}) {
        axis->titleFont.bold = true;
        axis->titleFont.height = -13;
    }
    leftAxis.labelSeparation = 40;
    bottomAxis.gridVisible = false;
}

TChartAxis& TChart::Axis(AxisId id) {
    return id == AxisId::Left ? leftAxis : id == AxisId::Bottom ? bottomAxis : rightAxis;
}

const TChartAxis& TChart::Axis(AxisId id) const {
    return id == AxisId::Left ? leftAxis : id == AxisId::Bottom ? bottomAxis : rightAxis;
}

TChartSeries& TChart::AddSeries(std::unique_ptr<TChartSeries> series) {
    // The count is taken before the series is added, so the first series gets palette entry 0.
    if (series->color == clNone) series->color = PaletteColor(SeriesCount());
    series_.push_back(std::move(series));
    // The list holds pointers, so this reference stays valid when more series are added, until the
    // series itself is removed.
    return *series_.back();
}

TChartSeries& TChart::AddSeries(const QString& title) {
    auto series = std::make_unique<TChartSeries>();
    series->title = title;
    return AddSeries(std::move(series));
}

void TChart::RemoveSeries(int index) {
    if (index < 0 || index >= SeriesCount()) return;
    series_.erase(series_.begin() + index);
}

void TChart::RemoveAllSeries() {
    series_.clear();
}

void TChart::ExchangeSeries(int a, int b) {
    if (a < 0 || b < 0 || a >= SeriesCount() || b >= SeriesCount()) return;
    std::swap(series_[static_cast<size_t>(a)], series_[static_cast<size_t>(b)]);
}

void TChart::SetPaletteIndex(int index) {
    paletteIndex_ = index;
    for (int i = 0; i < SeriesCount(); ++i) Series(i).color = PaletteColor(i);
}

TColor TChart::PaletteColor(int n) const {
    const std::vector<TColor> colors = PaletteColors(paletteIndex_);
    if (colors.empty()) return clSilver;
    // Wraps round: with 10 colours, series 12 takes colour 2.
    return colors[static_cast<size_t>(n) % colors.size()];
}

// One horizontal bar series is enough to turn the whole chart, whereas IsRadar needs every series
// to be a radar.
bool TChart::Horizontal() const {
    return std::any_of(series_.begin(), series_.end(), [](const auto& s) { return s->kind == SeriesKind::HorizBar; });
}

bool TChart::IsRadar() const {
    return !series_.empty() && std::all_of(series_.begin(), series_.end(),
                                           [](const auto& s) { return s->kind == SeriesKind::Radar; });
}

int TChart::MaxPointCount() const {
    int n = 0;
    for (const auto& s : series_) n = std::max(n, s->Count());
    return n;
}

// Gives the range of the values, or of the category positions when valueAxis is false. Both ends
// are 0 when there is no data, so callers may pass uninitialised variables.
void TChart::dataRange(bool valueAxis, double& lo, double& hi) const {
    lo = hi = 0;
    const int points = MaxPointCount();
    if (!valueAxis) {
        // A box stands alone at the first category, whatever the number of its values.
        const bool boxes = !series_.empty() && std::all_of(series_.begin(), series_.end(),
                                                           [](const auto& s) { return s->kind == SeriesKind::Box; });
        // Categories are numbered from 0, so five points span 0 to 4.
        hi = points > 0 && !boxes ? points - 1 : 0;
        return;
    }
    bool first = true;
    auto take = [&](double v) {
        if (first) {
            lo = hi = v;
            first = false;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    bool fromOrigin = false;
    bool stacked = false, stacked100 = false;
    for (const auto& s : series_) {
        if (s->kind == SeriesKind::Bar || s->kind == SeriesKind::HorizBar) {
            fromOrigin = true;
            stacked = stacked || multiBar == MultiBar::Stacked;
            stacked100 = stacked100 || multiBar == MultiBar::Stacked100;
        } else if (s->kind == SeriesKind::Area) {
            fromOrigin = true;
            stacked = stacked || multiArea == MultiArea::Stacked;
            stacked100 = stacked100 || multiArea == MultiArea::Stacked100;
        }
    }
    // Percentages always span 0 to 100, so the values need no scan; this wins over plain stacking.
    if (stacked100) {
        lo = 0;
        hi = 100;
        return;
    }
    if (stacked) {
        for (int p = 0; p < points; ++p) {
            // Positive and negative values pile up on opposite sides of zero, so they are summed
            // apart: 3, -2 and 4 at one point give 7 and -2, not 5.
            double pos = 0, neg = 0;
            for (const auto& s : series_)
                if (p < s->Count()) {
                    const double v = s->points[static_cast<size_t>(p)].value;
                    (v >= 0 ? pos : neg) += v;
                }
            take(pos);
            take(neg);
        }
    } else {
        for (const auto& s : series_)
            for (const TChartPoint& pt : s->points) take(pt.value);
    }
    // Bars and areas grow from zero, so zero must lie in the range: values from 5 to 9 give 0 to
    // 9.
    if (fromOrigin) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
}

double TChart::AxisMinimum(AxisId id) const {
    const TChartAxis& axis = Axis(id);
    if (!axis.automaticMinimum) return axis.minimum;
    double lo, hi;
    // The bottom axis carries values only in a horizontal chart; the left and right axes carry
    // them otherwise.
    dataRange(id == AxisId::Bottom ? Horizontal() : !Horizontal(), lo, hi);
    return lo;
}

double TChart::AxisMaximum(AxisId id) const {
    const TChartAxis& axis = Axis(id);
    if (!axis.automaticMaximum) return axis.maximum;
    double lo, hi;
    dataRange(id == AxisId::Bottom ? Horizontal() : !Horizontal(), lo, hi);
    return hi;
}

double TChart::AxisStep(AxisId id) const {
    const TChartAxis& axis = Axis(id);
    if (axis.increment > 0) return axis.increment;
    const bool categories = id == AxisId::Bottom ? !Horizontal() : Horizontal();
    const double range = AxisMaximum(id) - AxisMinimum(id);
    if (categories) return 1;
    return NiceStep(range);
}

void TChart::AdjustAxes() {
    for (AxisId id : {AxisId::Left, AxisId::Bottom, AxisId::Right}) {
        TChartAxis& axis = Axis(id);
        // Both limits are read before either is stored. The automatic flags stay set, so the next
        // call follows the data again; FreezeAxis clears them.
        const double lo = AxisMinimum(id), hi = AxisMaximum(id);
        axis.minimum = lo;
        axis.maximum = hi;
    }
}

void TChart::FreezeAxis(AxisId id) {
    const double lo = AxisMinimum(id), hi = AxisMaximum(id);
    Axis(id).SetMinMax(lo, hi);
}

// Takes the first of 1, 2, 5 or 10 times a power of ten that reaches a tenth of the range. For 37
// the tenth is 3.7 and the power 1, so the step is 5. Zero, negative, infinite and NaN ranges give
// 1.
double NiceStep(double range) {
    if (!(range > 0) || !std::isfinite(range)) return 1;
    const double raw = range / 10;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * power >= raw) return f * power;
    return 10 * power;
}

TBoxStats BoxStatistics(std::vector<double> values) {
    TBoxStats st;
    if (values.empty()) return st;
    std::sort(values.begin(), values.end());
    auto median = [&](size_t from, size_t to) {  // [from, to)
        const size_t n = to - from, mid = from + n / 2;
        return n % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    };
    const size_t n = values.size();
    st.median = median(0, n);
    // Rounds up so that an odd count puts the median in both halves. For 1, 2, 3, 4, 100 the
    // halves are 1, 2, 3 and 3, 4, 100, with hinges 2 and 4. The spread is then 3, the limits -1
    // and 7, so 100 is an outlier and the whiskers end at 1 and 4.
    const size_t half = (n + 1) / 2;
    st.lowerQuartile = median(0, half);
    st.upperQuartile = median(n - half, n);
    const double spread = 1.5 * (st.upperQuartile - st.lowerQuartile);
    st.lowerWhisker = st.lowerQuartile;
    st.upperWhisker = st.upperQuartile;
    bool lowSet = false;
    for (double v : values) {
        if (v < st.lowerQuartile - spread || v > st.upperQuartile + spread) {
            st.outliers.push_back(v);
            continue;
        }
        // The values are sorted, so the first one kept is the lower whisker and the last one kept
        // is the upper.
        if (!lowSet) {
            st.lowerWhisker = v;
            lowSet = true;
        }
        st.upperWhisker = v;
    }
    return st;
}

}  // namespace kv::chart
