#pragma once

// The map chart: labelled points or bubbles in a plane or in a box seen from a turnable view,
// optionally joined by links, drawn with QPainter. What the chart shows is a plain model; where
// everything lands on screen is computed apart from the painting (ComputeLayout), so that clicks
// find their point and tests read positions without a window. The same model renders into a
// QImage for copies, files, the report and video frames.

#include "multivariate/maps/PcoMap3D.h"
#include "platform/chart/Chart.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;

namespace MapChart {

using kv::chart::TChartFont;
using kv::chart::TColor;

// The marker shapes, in the order the chart options list them.
enum class Marker {
    Square,
    Circle,
    Triangle,
    DownTriangle,
    Diamond,
    SmallDot,
    LeftTriangle,
    RightTriangle,
    Hexagon,
    Arrow
};
constexpr int kMarkerCount = 10;

struct Point {
    QString label;
    double x = 0, y = 0, z = 0;
    TColor color = kv::chart::clBlack;
    // Bubble radius: in units of the vertical axis on a plane map, in chart units in a box.
    double radius = 0;
};

// A line between two points (indices into the points), width in pixels.
struct Link {
    int a = -1, b = -1;
    int width = 1;
    TColor color = kv::chart::RGBColor(0x55, 0x55, 0x55);
};

// Labels of the points.
struct Marks {
    bool visible = true;
    bool transparent = true;
    TColor back = kv::chart::clWhite;
    bool frame = false;
    TChartFont font;
    int gap = 0;  // pixels between the marker and its label
};

// The look of one series (the points, or the bubbles).
struct SeriesLook {
    bool visible = true;
    Marker style = Marker::DownTriangle;
    int size = 6;          // marker width and height in pixels
    bool shadow = false;   // markers with dark sides (box maps)
    int transparency = 0;  // percent
    Marks marks;
};

// The chart around the series.
struct Frame {
    TColor color = kv::chart::clWhite;
    bool wallsVisible = true;  // box maps only
    bool wallsClear = false;
    int wallSize = 2;
    bool wallsDark3D = true;
    TColor wallColor = kv::chart::RGBColor(0xC0, 0xC0, 0xC0);
    bool clipPoints = true;  // points and labels outside the plot are left out
    bool baseLines = false;  // box maps: a line from each point down to the floor
    bool showTitle = false;
    QStringList title;
    TChartFont titleFont;
};

struct Model {
    bool threeD = false;
    bool bubbles = false;  // the bubble series is shown instead of the point series
    std::vector<Point> points;
    std::vector<Link> links;
    SeriesLook pointLook;
    SeriesLook bubbleLook;
    Frame frame;
    // Plane maps: the visible range (left..right, top = lowest y); an empty one fits the points.
    QRectF range;
    // Box maps: the view and the box of chart values; an empty box (all zero) fits the points.
    Pco::View3D view;
    Pco::Box3D box{0, 0, 0, 0, 0, 0};

    const SeriesLook& look() const { return bubbles ? bubbleLook : pointLook; }
};

// Where the chart puts its parts for a drawing area.
struct Layout {
    QRectF area;
    QRectF plot;
    QRectF titleRect;
    std::vector<QPointF> at;       // each point's screen position
    std::vector<double> depth;     // box maps: larger is farther; 0 on plane maps
    std::vector<double> radiusPx;  // bubble radius on screen (0 when bubbles are not shown)
    std::vector<int> order;        // drawing order, far points first
    std::vector<QRectF> labels;    // each label's rectangle (empty when not shown)
    std::vector<bool> shown;       // within the plot (or not clipped)

    // The point under a screen position: the marker, bubble or label drawn last (on top) wins;
    // -1 for none.
    int HitTest(const QPointF& pos) const;
};

// The range that fits every point with a tenth of their span as margin (a unit range around a
// single point or none).
QRectF FitRange(const std::vector<Point>& points);
// The square range from -1.1 r to 1.1 r on both axes.
QRectF RadiusRange(double r);
// The box of chart values that holds every point.
Pco::Box3D FitBox(const std::vector<Point>& points);
// The screen position of a value on a plane map.
QPointF PlaneToScreen(const QRectF& range, const QRectF& plot, double x, double y);
// And back: the values at a screen position.
QPointF ScreenToPlane(const QRectF& range, const QRectF& plot, const QPointF& pos);

Layout ComputeLayout(const Model& model, const QSizeF& size);
void Paint(QPainter& painter, const Model& model, const Layout& layout);
QImage Render(const Model& model, const QSize& size, Layout* layout = nullptr);

// The list entries of the marker styles ("Square", "Circle", ...).
const QStringList& MarkerNames();

}  // namespace MapChart
