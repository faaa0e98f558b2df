#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The program's own chart component: a model of series, points, axes, legend and 3D settings
// that the chart windows change step by step, and a painter (ChartRenderer.h) that draws it.
// Colours are kept as settings store them: red in the low byte.
namespace kv::chart {

using TColor = qint32;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSilver = 0xC0C0C0;

constexpr TColor RGBColor(int red, int green, int blue) {
    return static_cast<TColor>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

// A font as the settings files keep it: colour and the screen resolution travel with it.
struct TChartFont {
    TColor color = clBlack;
    int height = -11;  // negative: character height in pixels
    QString name = QStringLiteral("Tahoma");
    int pitch = 0;  // 0 default, 1 variable, 2 fixed
    int pixelsPerInch = 96;
    int size = 8;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;

    QFont toQFont() const;
    bool operator==(const TChartFont&) const = default;
};

// A pie draws the points of its series as slices; a box series draws the statistics of its
// points' values as one box with whiskers.
enum class SeriesKind { Bar, HorizBar, Line, Area, Radar, Pie, Box };
enum class MultiBar { None, Side, Stacked, Stacked100 };
enum class MultiArea { None, Stacked, Stacked100 };
enum class PointerStyle { Rectangle, Circle, Triangle, DownTriangle, Cross, DiagCross, Star, Nothing };

struct TChartPoint {
    double value = 0;
    QString label;
    TColor color = clNone;  // clNone: the series colour
};

struct TSeriesMarks {
    bool visible = false;
    bool transparent = false;
    bool frameVisible = true;
    bool arrowVisible = true;
    TColor arrowColor = clBlack;
    int arrowLength = 5;
};

struct TSeriesPointer {
    bool visible = false;
    PointerStyle style = PointerStyle::Rectangle;
    int horizSize = 3;
    int vertSize = 3;
    TColor color = clNone;
};

class TChartSeries {
public:
    QString title;
    SeriesKind kind = SeriesKind::Bar;
    TColor color = clNone;  // given from the palette when added to a chart
    bool colorEachPoint = false;
    // Line pen (line, radar) and bar outline.
    int penWidth = 1;
    bool penVisible = true;
    bool outlineVisible = false;
    TColor outlineColor = clBlack;
    bool brushSolid = true;
    int transparency = 0;  // percent
    TSeriesMarks marks;
    TSeriesPointer pointer;
    int barWidthPercent = 70;
    int depth = 50;
    bool dark3D = true;
    int barStyle = 0;
    bool gradientVisible = false;
    int gradientDirection = 0;
    bool areaLinesVisible = false;
    std::vector<TChartPoint> points;

    int Count() const { return static_cast<int>(points.size()); }
    void Add(double value, const QString& label, TColor color = clNone) { points.push_back({value, label, color}); }
    void Delete(int index);
    void Exchange(int a, int b);
    TColor PointColor(int index) const;
};

struct TChartAxis {
    bool visible = true;
    bool automaticMaximum = true;
    bool automaticMinimum = true;
    double minimum = 0;
    double maximum = 0;
    double increment = 0;  // 0: chosen when drawn
    bool inverted = false;
    double startPosition = 0;  // percent of the plot
    double endPosition = 100;
    QString title;
    TChartFont titleFont;
    bool gridVisible = true;
    int gridStyle = 0;  // solid, dash, dot, dash dot, dash dot dot
    int labelAngle = 0;
    bool labelsAlternate = false;
    int labelSeparation = 10;
    TChartFont labelFont;
    bool minorTicksVisible = true;
    QString valueFormat = QStringLiteral("#,##0.###");

    // Limits stay as stored until the chart adjusts its axes (when drawn): only then do automatic
    // ends take the data's range, as a caller reading them just after turning the axis automatic
    // still sees the old limits.
    bool Automatic() const { return automaticMaximum && automaticMinimum; }
    void SetAutomatic(bool on) { automaticMaximum = automaticMinimum = on; }
    // Sets fixed limits; the axis is manual afterwards.
    void SetMinMax(double lo, double hi);
};

enum class LegendAlignment { Left, Right, Top, Bottom };

struct TChartLegend {
    bool visible = true;
    LegendAlignment alignment = LegendAlignment::Bottom;
    int topPos = 0;  // offset from the top (left/right) or from the left (top/bottom), pixels
};

struct TChartView3D {
    bool view3D = false;
    int elevation = 344;
    int rotation = 341;
    int perspective = 25;
    int zoom = 90;
    bool orthogonal = false;
    int chart3DPercent = 50;
    int fontZoom = 100;
};

// Which axis a value lies on for the current views.
enum class AxisId { Left, Bottom, Right };

class TChart {
public:
    TChart();

    QStringList title;
    TChartFont titleFont;
    TChartAxis leftAxis;
    TChartAxis bottomAxis;
    TChartAxis rightAxis;
    TChartLegend legend;
    TChartView3D view3D;
    TColor backColor = clWhite;
    bool frameVisible = false;
    bool antiAlias = true;
    // Bar grouping, shared by the chart's bar series; area grouping likewise.
    MultiBar multiBar = MultiBar::Side;
    MultiArea multiArea = MultiArea::None;

    TChartAxis& Axis(AxisId id);
    const TChartAxis& Axis(AxisId id) const;

    int SeriesCount() const { return static_cast<int>(series_.size()); }
    TChartSeries& Series(int index) { return *series_.at(static_cast<size_t>(index)); }
    const TChartSeries& Series(int index) const { return *series_.at(static_cast<size_t>(index)); }
    // Adds a series; one without a colour takes the palette's colour at its place in the list.
    TChartSeries& AddSeries(std::unique_ptr<TChartSeries> series);
    TChartSeries& AddSeries(const QString& title);
    void RemoveSeries(int index);
    void RemoveAllSeries();
    // Moves a series one place towards the front (up) or the back.
    void ExchangeSeries(int a, int b);

    // Palette index: 0 the default palette, 1 to 21 the named palettes. Changing it recolours
    // every series from the new palette.
    int PaletteIndex() const { return paletteIndex_; }
    void SetPaletteIndex(int index);
    TColor PaletteColor(int n) const;

    // The limits the axis has while drawn: its own when manual, otherwise the data's.
    double AxisMinimum(AxisId id) const;
    double AxisMaximum(AxisId id) const;
    // What drawing does first: automatic ends of every axis take the data's range.
    void AdjustAxes();
    // The step between labels while drawn: the axis's increment, or a round step of the range.
    double AxisStep(AxisId id) const;
    // Turns an axis manual with the limits it has now (after adjusting them).
    void FreezeAxis(AxisId id);

    // The axis that carries values in the current series kinds.
    bool Horizontal() const;
    bool IsRadar() const;
    int MaxPointCount() const;

private:
    void dataRange(bool valueAxis, double& lo, double& hi) const;

    std::vector<std::unique_ptr<TChartSeries>> series_;
    int paletteIndex_ = 2;
};

// The five numbers and outliers of a box plot: the median, the lower and upper hinges (Tukey's:
// medians of the lower and upper halves, the median counted in both when the count is odd),
// whiskers at the most extreme values within 1.5 hinge spreads of the hinges, and the values
// beyond them.
struct TBoxStats {
    double median = 0, lowerQuartile = 0, upperQuartile = 0, lowerWhisker = 0, upperWhisker = 0;
    std::vector<double> outliers;
};
TBoxStats BoxStatistics(std::vector<double> values);

// A round step (1, 2 or 5 times a power of ten) that gives about ten labels over the range.
double NiceStep(double range);

}  // namespace kv::chart
