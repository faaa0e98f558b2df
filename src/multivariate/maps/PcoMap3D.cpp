/*
 * Prepares the 3D map and its view without drawing anything. Build3D turns an Analysis into
 * rounded chart points and ranges, and BoxOf finds the box around a set of points. A Projector
 * fixes view, box and size at construction and then maps chart values to pixels, with turned as
 * the shared step behind position and depth. The drag functions and Animation3D deal only in whole
 * degrees.
 */
#include "multivariate/maps/PcoMap3D.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Pco {

namespace {

// Drawing code rounds halves to even.
double round100(double v) {
    return std::nearbyint(100 * v);
}

}  // namespace

Map3D Build3D(const Analysis& a, const Map3DInput& in) {
    Map3D m;
    if (a.axes < 3 || !a.results) return m;
    // Without a generator the jitter is 0, so the points stay where they are.
    auto random = [&] { return in.random ? in.random() : 0.0; };
    auto extend = [&m](double x, double y, double z) {
        m.xmin = std::min(m.xmin, x);
        m.xmax = std::max(m.xmax, x);
        m.ymin = std::min(m.ymin, y);
        m.ymax = std::max(m.ymax, y);
        m.zmin = std::min(m.zmin, z);
        m.zmax = std::max(m.zmax, z);
    };
    for (int c = 0; c < a.codes.size(); ++c) {
        const double x = a.code(c, 1);
        double y = a.code(c, 2), z = a.code(c, 3);
        // The ranges are extended before the jitter, so random shifts do not change the axes.
        extend(x, y, z);
        if (in.jitter) {
            if (in.verticalStep > 0) y += random() / in.verticalStep;
            z += random() * in.depthStep;
        }
        m.codes.push_back(
            {in.codesLabelled ? a.codes[c] : QStringLiteral(" "), round100(x), round100(y), round100(z)});
    }
    // The groups nearest the back first, so that the labels in front are drawn over them; ties by
    // the text of the row number.
    struct Order {
        int group;
        double key;
        QString row;
    };
    std::vector<Order> order;
    // The key is the third coordinate in rounded thousandths, so groups closer than that count as
    // ties. The text order then puts row "10" before row "2".
    for (int g = 0; g < a.groups.size(); ++g)
        order.push_back({g, std::nearbyint(1000 * a.group(g, 3)), QString::number(g + 1)});
    std::sort(order.begin(), order.end(), [](const Order& l, const Order& r) {
        if (l.key != r.key) return l.key > r.key;
        return QString::compare(l.row, r.row, Qt::CaseSensitive) < 0;
    });
    // A slider of 20 with a ratio of 1.5 gives 1.2; 100 shrinks the groups onto the origin and
    // -100 doubles them.
    const double scale = a.ratio3D * (100 - in.slider) / 100.0;
    for (const Order& o : order) {
        const double x = a.group(o.group, 1) * scale, z = a.group(o.group, 3) * scale;
        double y = a.group(o.group, 2) * scale;
        extend(x, y, z);
        if (in.jitter && in.verticalStep > 0) y += random() / in.verticalStep;
        m.groups.push_back({a.groups[o.group], round100(x), round100(y), round100(z)});
    }
    // Read in order, the points run along one axis, return to the origin and go on along the next.
    m.origin = {{round100(m.xmin), 0, 0}, {round100(m.xmax), 0, 0}, {0, 0, 0},
                {0, round100(m.ymin), 0}, {0, round100(m.ymax), 0}, {0, 0, 0},
                {0, 0, round100(m.zmin)}, {0, 0, round100(m.zmax)}};
    return m;
}

Box3D BoxOf(const std::vector<std::array<double, 3>>& points) {
    Box3D b;
    if (points.empty()) return b;
    b.xmin = b.xmax = points[0][0];
    b.ymin = b.ymax = points[0][1];
    b.zmin = b.zmax = points[0][2];
    for (const auto& p : points) {
        b.xmin = std::min(b.xmin, p[0]);
        b.xmax = std::max(b.xmax, p[0]);
        b.ymin = std::min(b.ymin, p[1]);
        b.ymax = std::max(b.ymax, p[1]);
        b.zmin = std::min(b.zmin, p[2]);
        b.zmax = std::max(b.zmax, p[2]);
    }
    auto widen = [](double& lo, double& hi) {
        // A flat axis would leave no range to divide by; 5 to 5 becomes 4 to 6.
        if (hi - lo < 1e-9) {
            lo -= 1;
            hi += 1;
        }
    };
    widen(b.xmin, b.xmax);
    widen(b.ymin, b.ymax);
    widen(b.zmin, b.zmax);
    return b;
}

Projector::Projector(const View3D& view, const Box3D& box, const QSizeF& size)
    : view_(view), box_(box), size_(size) {
    // Taking off a full turn does not alter the sine or cosine; the default rotation of 336 is a
    // turn of -24 degrees.
    const double a = (view.rotation - 360) * std::numbers::pi / 180;
    const double b = (view.elevation - 360) * std::numbers::pi / 180;
    ca_ = std::cos(a);
    sa_ = std::sin(a);
    cb_ = std::cos(b);
    sb_ = std::sin(b);
    // A turned unit cube reaches sqrt(3) from its centre; at zoom 100 it just fits.
    scale_ = std::min(size.width(), size.height()) / 2 * view.zoom / 100.0 / 1.2;
}

std::array<double, 3> Projector::turned(double x, double y, double z) const {
    // Maps the low end of the box to -1 and the high end to 1, and a range without width to the
    // centre.
    auto unit = [](double v, double lo, double hi) { return hi > lo ? 2 * (v - lo) / (hi - lo) - 1 : 0.0; };
    const double u = unit(x, box_.xmin, box_.xmax), v = unit(y, box_.ymin, box_.ymax),
                 w = unit(z, box_.zmin, box_.zmax);
    // The turn about the vertical axis comes first and the tilt then uses its depth z1; swapping
    // the two would give another view.
    const double x1 = u * ca_ + w * sa_;
    const double z1 = -u * sa_ + w * ca_;
    const double y2 = v * cb_ - z1 * sb_;
    const double z2 = v * sb_ + z1 * cb_;
    return {x1, y2, z2};
}

QPointF Projector::project(double x, double y, double z) const {
    const auto t = turned(x, y, z);
    // Farther points shrink towards the centre with the perspective.
    const double s = 1 / std::max(1 + view_.perspective / 200.0 * t[2], 0.1);
    return {size_.width() / 2 + scale_ * s * t[0],
            size_.height() / 2 + view_.verticalOffset - scale_ * s * t[1]};
}

double Projector::depth(double x, double y, double z) const {
    return turned(x, y, z)[2];
}

double Projector::yAtRow(double x, double z, double row) const {
    // The row is not linear in y under perspective; a few secant steps settle it.
    double y0 = box_.ymin, y1 = box_.ymax;
    // The residuals are distances in pixels from the wanted row, starting from both ends of the
    // box. The loop stops when they hardly differ, since their difference is the divisor, and
    // returns the last estimate.
    double r0 = project(x, y0, z).y() - row, r1 = project(x, y1, z).y() - row;
    for (int i = 0; i < 12 && std::abs(r1 - r0) > 1e-12; ++i) {
        const double y2 = y1 - r1 * (y1 - y0) / (r1 - r0);
        y0 = y1;
        r0 = r1;
        y1 = y2;
        r1 = project(x, y1, z).y() - row;
        if (std::abs(r1) < 1e-9) break;
    }
    return y1;
}

int WrapDegrees(int degrees) {
    // The remainder of a negative number is negative in C++, hence the second step: -30 becomes
    // 330 and 725 becomes 5.
    return ((degrees % 360) + 360) % 360;
}

int DragRotation(int baseRotation, int dx, int chartWidth) {
    // A drag across the full chart width turns by 100 degrees, so 50 pixels of 500 give 10. The
    // lower bound of 1 avoids dividing by a zero width.
    return WrapDegrees(baseRotation + int(std::nearbyint(100.0 * dx / std::max(chartWidth, 1))));
}

int DragElevation(int baseElevation, int dyUp, int chartHeight) {
    return WrapDegrees(baseElevation + int(std::nearbyint(100.0 * dyUp / std::max(chartHeight, 1))));
}

int Animation3D::rotationDirection = -1;
int Animation3D::elevationDirection = -1;

// Leaves the two static directions alone; only offsets and the first, shorter limit are reset.
void Animation3D::start() {
    rotationLimit_ = 13;
    rotationOffset_ = 0;
    elevationOffset_ = 0;
}

void Animation3D::tick(const std::function<bool()>& coin) {
    auto pick = [&] { return coin && coin() ? 1 : -1; };
    // The limit is tested before the step: after 13 ticks from 0 the offset is -13, and the next
    // tick reverses to -12 and sets the wider limit of 25.
    if (std::abs(rotationOffset_) >= rotationLimit_) {
        rotationDirection = -rotationDirection;
        rotationLimit_ = 25;
    }
    rotationOffset_ += rotationDirection;
    // Each return to 0 draws a new direction, separately for the two offsets; without a coin it is
    // decreasing.
    if (rotationOffset_ == 0) rotationDirection = pick();
    if (std::abs(elevationOffset_) >= 25) elevationDirection = -elevationDirection;
    elevationOffset_ += elevationDirection;
    if (elevationOffset_ == 0) elevationDirection = pick();
}

}  // namespace Pco
