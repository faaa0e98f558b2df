#pragma once

// The 3D correspondence map without a window: the points the map plots from an analysis, the
// projection of chart values onto the screen for a view (rotation, elevation, perspective, zoom),
// the turn a mouse drag gives and the steps of the animated rotation.

#include "multivariate/maps/Pco.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace Pco {

// One labelled point of the 3D map, in chart values (coordinates times 100, rounded).
struct Point3D {
    QString label;
    double x = 0, y = 0, z = 0;
};

struct Map3DInput {
    bool codesLabelled = true;  // "Codes" checked: the codes carry their names, else a blank
    int slider = 0;             // the groups' contrast, -100 to 100
    bool jitter = false;
    // With jitter: the vertical step in pixels per unit of the 2D map divided by 20, and the depth
    // step, a thousandth of the depth axis' range.
    double verticalStep = 0;
    double depthStep = 0;
    std::function<double()> random;  // uniform in [0, 1)
};

struct Map3D {
    std::vector<Point3D> codes;
    std::vector<Point3D> groups;                // in decreasing order of their third coordinate
    std::vector<std::array<double, 3>> origin;  // the three axis segments through the origin
    // The coordinate ranges, from 0, over codes and (scaled) groups, before jitter.
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0, zmin = 0, zmax = 0;
};

// The points of the 3D map of an analysis with three axes; empty for fewer axes.
Map3D Build3D(const Analysis& a, const Map3DInput& in);

// The view of the 3D chart, in the chart's own units: rotation and elevation in degrees (360 is
// the flat front view), perspective and zoom in percent, the vertical offset in pixels.
struct View3D {
    int rotation = 336;
    int elevation = 343;
    int perspective = 10;
    int zoom = 73;
    int verticalOffset = 9;
};

// The axis ranges the chart shows, in chart values.
struct Box3D {
    double xmin = -1, xmax = 1, ymin = -1, ymax = 1, zmin = -1, zmax = 1;
};
// The smallest box holding every point given (an empty or flat axis gets a unit range).
Box3D BoxOf(const std::vector<std::array<double, 3>>& points);

// Chart values to pixels for a view, a box and a drawing area.
class Projector {
public:
    Projector(const View3D& view, const Box3D& box, const QSizeF& size);
    QPointF project(double x, double y, double z) const;
    // Larger is farther from the viewer; the map draws far things first.
    double depth(double x, double y, double z) const;
    // The y value that puts the point (x, ?, z) on a pixel row.
    double yAtRow(double x, double z, double row) const;
    const Box3D& box() const { return box_; }

private:
    // Box coordinates scaled to [-1, 1], turned for the view: screen right, up and depth.
    std::array<double, 3> turned(double x, double y, double z) const;

    View3D view_;
    Box3D box_;
    QSizeF size_;
    double ca_, sa_, cb_, sb_, scale_;
};

// A turn by mouse drag: the rotation grows by a hundredth of the chart width per pixel moved to
// the right, the elevation likewise per pixel moved up. Both stay within 0 to 359.
int DragRotation(int baseRotation, int dx, int chartWidth);
int DragElevation(int baseElevation, int dyUp, int chartHeight);
int WrapDegrees(int degrees);

// The animated rotation: offsets from the rotation and elevation when the animation started,
// swinging back and forth. The directions belong to the program run (they start decreasing and
// carry over from one animation to the next).
class Animation3D {
public:
    void start();
    // One tick; coin() picks a new direction (true: increasing) when an offset is back at 0.
    void tick(const std::function<bool()>& coin);
    int rotationOffset() const { return rotationOffset_; }
    int elevationOffset() const { return elevationOffset_; }
    int rotationLimit() const { return rotationLimit_; }

    static int rotationDirection;
    static int elevationDirection;

private:
    int rotationOffset_ = 0;
    int elevationOffset_ = 0;
    int rotationLimit_ = 13;
};

}  // namespace Pco
