/*
 * Lays out and paints a map of points, links and labels, either flat or projected from a box.
 * ComputeLayout turns the model into pixel positions, radii, label rectangles and a drawing order;
 * Paint draws from that layout and Layout::HitTest searches it, so both agree on where things are.
 * The layout must come from the model it is painted with, because its vectors are indexed like the
 * model's points. Render does both steps on a fresh image. Label widths and shaped texts outlive a
 * single frame in a cache shared by all TextCache objects.
 */
#include "multivariate/maps/MapChart.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPolygonF>
#include <QStaticText>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <numeric>

namespace MapChart {

namespace {

// Transparency is a percentage: 25 gives an alpha of 255 * 75 / 100 = 191 in whole numbers. The
// clamp catches percentages outside 0 to 100.
QColor qcolor(TColor c, int transparency = 0) {
    QColor q = kv::chart::ToQColor(c);
    q.setAlpha(std::clamp(255 * (100 - transparency) / 100, 0, 255));
    return q;
}

// The marker's outline around a centre, for a width and height of size pixels.
QPolygonF markerShape(Marker style, const QPointF& c, double size) {
    // Half the marker's extent; sizes below 1 count as 1, so a shape cannot collapse to a point.
    const double h = std::max(size, 1.0) / 2;
    QPolygonF p;
    switch (style) {
        case Marker::Square:
            p << QPointF(c.x() - h, c.y() - h) << QPointF(c.x() + h, c.y() - h)
              << QPointF(c.x() + h, c.y() + h) << QPointF(c.x() - h, c.y() + h);
            break;
        case Marker::Triangle:
            p << QPointF(c.x(), c.y() - h) << QPointF(c.x() + h, c.y() + h) << QPointF(c.x() - h, c.y() + h);
            break;
        case Marker::DownTriangle:
            p << QPointF(c.x() - h, c.y() - h) << QPointF(c.x() + h, c.y() - h) << QPointF(c.x(), c.y() + h);
            break;
        case Marker::Diamond:
            p << QPointF(c.x(), c.y() - h) << QPointF(c.x() + h, c.y()) << QPointF(c.x(), c.y() + h)
              << QPointF(c.x() - h, c.y());
            break;
        case Marker::LeftTriangle:
            p << QPointF(c.x() - h, c.y()) << QPointF(c.x() + h, c.y() - h) << QPointF(c.x() + h, c.y() + h);
            break;
        case Marker::RightTriangle:
            p << QPointF(c.x() + h, c.y()) << QPointF(c.x() - h, c.y() - h) << QPointF(c.x() - h, c.y() + h);
            break;
        case Marker::Hexagon:
            for (int k = 0; k < 6; ++k) {
                // Corners lie every 60 degrees, starting at the right, so the hexagon is as wide
                // as the other shapes but a little less tall.
                const double a = k * std::numbers::pi / 3;
                p << QPointF(c.x() + h * std::cos(a), c.y() + h * std::sin(a));
            }
            break;
        case Marker::Arrow:
            p << QPointF(c.x(), c.y() - h) << QPointF(c.x() + h, c.y()) << QPointF(c.x() + h / 3, c.y())
              << QPointF(c.x() + h / 3, c.y() + h) << QPointF(c.x() - h / 3, c.y() + h)
              << QPointF(c.x() - h / 3, c.y()) << QPointF(c.x() - h, c.y());
            break;
        // Round markers have no outline here and return an empty polygon; drawMarker draws them as
        // ellipses.
        case Marker::Circle:
        case Marker::SmallDot:
            break;
    }
    return p;
}

// A small dot ignores the size setting. ComputeLayout uses the same value to place labels, so a
// label keeps its gap whatever the style.
double markerSize(const SeriesLook& look) {
    return look.style == Marker::SmallDot ? 2.0 : double(std::max(look.size, 1));
}

void drawMarker(QPainter& p, const SeriesLook& look, const QPointF& at, TColor color) {
    const double size = markerSize(look);
    const QColor fill = qcolor(color, look.transparency);
    auto shape = [&](const QPointF& c, const QColor& brush) {
        p.setBrush(brush);
        if (look.style == Marker::Circle || look.style == Marker::SmallDot)
            p.drawEllipse(c, size / 2, size / 2);
        else
            p.drawPolygon(markerShape(look.style, c, size));
    };
    // The outline takes the fill's alpha, so a translucent marker does not keep a solid black
    // edge.
    p.setPen(QPen(QColor(0, 0, 0, fill.alpha()), 1));
    // The shadow goes first so that the marker covers all but its lower right edge.
    if (look.shadow) shape(at + QPointF(1.5, 1.5), fill.darker(180));
    shape(at, fill);
}

// Shaping a label is the costly part of drawing one, and a map redraws the same labels frame
// after frame (turning, animating, recording): widths and shaped texts are kept per font.
class TextCache {
public:
    explicit TextCache(const QFont& font) : font_(font), key_(font.key()) {}
    double width(const QString& text) {
        Entry& e = entry(text);
        // A width of -1 marks a text not measured yet; 0 would not do, since it is a possible
        // width.
        if (e.width < 0) e.width = QFontMetricsF(font_).horizontalAdvance(text);
        return e.width;
    }
    // The reference points into the shared hash, where a later lookup may move or clear entries,
    // so use it before asking for another text.
    const QStaticText& shaped(const QString& text) {
        Entry& e = entry(text);
        if (!e.prepared) {
            e.text = QStaticText(text);
            // Without this a label containing markup could be taken for rich text and lose its
            // tags.
            e.text.setTextFormat(Qt::PlainText);
            // The layout is prepared for this font only; a painter drawing the text must have the
            // same font set, or the work is done again.
            e.text.prepare(QTransform(), font_);
            e.prepared = true;
        }
        return e.text;
    }

private:
    struct Entry {
        double width = -1;
        QStaticText text;
        bool prepared = false;
    };
    Entry& entry(const QString& text) {
        // Being static, the hash is shared by all instances, so the short-lived caches in
        // ComputeLayout and Paint find each other's entries, also in the next frame.
        static QHash<QString, Entry> cache;
        // Kept small: a few thousand labels in a few fonts.
        if (cache.size() > 20000) cache.clear();
        // The separator keeps font key and text apart: without it, key "A1" with text "2" and key
        // "A" with text "12" would share an entry.
        return cache[key_ + QChar(0x1F) + text];
    }
    QFont font_;
    QString key_;
};

// The label's rectangle: centred over the marker (or bubble), gap pixels above it.
QRectF labelRect(const QFontMetricsF& fm, TextCache& cache, const QString& text, const QPointF& at,
                 double above, int gap) {
    // The extra 4 and 2 pixels are a margin of 2 at the sides and 1 above and below, which Paint
    // relies on when it offsets the text.
    const double w = cache.width(text) + 4, h = fm.height() + 2;
    // For a centre at y = 100, a radius of 10, a gap of 5 and a height of 15, the rectangle runs
    // from 70 to 85, leaving 5 pixels above the bubble.
    return QRectF(at.x() - w / 2, at.y() - above - gap - h, w, h);
}

std::array<double, 3> chartPoint(const Point& pt) {
    return {pt.x, pt.y, pt.z};
}

}  // namespace

const QStringList& MarkerNames() {
    static const QStringList names = {QStringLiteral("Square"),        QStringLiteral("Circle"),
                                      QStringLiteral("Triangle"),      QStringLiteral("Down Triangle"),
                                      QStringLiteral("Diamond"),       QStringLiteral("Small dot"),
                                      QStringLiteral("Left Triangle"), QStringLiteral("Right Triangle"),
                                      QStringLiteral("Hexagon"),       QStringLiteral("Arrow")};
    return names;
}

QRectF FitRange(const std::vector<Point>& points) {
    if (points.empty()) return QRectF(-1, -1, 2, 2);
    double x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (const Point& p : points) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    auto widen = [](double& lo, double& hi) {
        // Each side gets a tenth of the extent, so 0 to 10 becomes -1 to 11. An axis without
        // extent gets 1 on each side, which keeps the range from being empty.
        const double m = hi - lo < 1e-12 ? 1.0 : (hi - lo) / 10;
        lo -= m;
        hi += m;
    };
    widen(x0, x1);
    widen(y0, y1);
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// A square around the origin with a tenth to spare, so points within distance r stay inside
// however the plane is turned. A radius of 0 gives an empty range, for which ComputeLayout falls
// back to FitRange.
QRectF RadiusRange(double r) {
    return QRectF(QPointF(-1.1 * r, -1.1 * r), QPointF(1.1 * r, 1.1 * r));
}

Pco::Box3D FitBox(const std::vector<Point>& points) {
    std::vector<std::array<double, 3>> all;
    all.reserve(points.size());
    for (const Point& p : points) all.push_back(chartPoint(p));
    return Pco::BoxOf(all);
}

// The range's top holds the smallest y, while screen y grows downwards, hence the subtraction from
// the bottom: with a range of 0 to 10 on a plot 100 pixels high, y = 2 lands 20 pixels above the
// bottom. A range without extent is divided by 1 instead of 0.
QPointF PlaneToScreen(const QRectF& range, const QRectF& plot, double x, double y) {
    const double w = range.width() != 0 ? range.width() : 1, h = range.height() != 0 ? range.height() : 1;
    return {plot.left() + (x - range.left()) / w * plot.width(),
            plot.bottom() - (y - range.top()) / h * plot.height()};
}

// Undoes PlaneToScreen for the same range and plot, as long as neither has a zero width or height.
QPointF ScreenToPlane(const QRectF& range, const QRectF& plot, const QPointF& pos) {
    const double w = plot.width() != 0 ? plot.width() : 1, h = plot.height() != 0 ? plot.height() : 1;
    return {range.left() + (pos.x() - plot.left()) / w * range.width(),
            range.top() + (plot.bottom() - pos.y()) / h * range.height()};
}

namespace {

// A box without extent on all three axes stands for "not set" and is replaced by one fitted to the
// points. Points, walls and base lines all make this choice, and must make it alike to line up.
bool emptyBox(const Pco::Box3D& b) {
    return b.xmin == b.xmax && b.ymin == b.ymax && b.zmin == b.zmax;
}

// The projector knows only the plot's size, so its results count from the plot's corner and
// callers add the top left themselves.
Pco::Projector projectorOf(const Model& m, const QRectF& plot) {
    const Pco::Box3D box = emptyBox(m.box) ? FitBox(m.points) : m.box;
    return Pco::Projector(m.view, box, plot.size());
}

}  // namespace

// The order of the steps matters: the title first takes its share of the plot, positions and radii
// then depend on the plot, and the labels depend on both.
Layout ComputeLayout(const Model& m, const QSizeF& size) {
    Layout l;
    l.area = QRectF(QPointF(0, 0), size);
    l.plot = l.area.adjusted(8, 8, -8, -8);
    if (m.frame.showTitle && !m.frame.title.isEmpty()) {
        const QFontMetricsF fm(m.frame.titleFont.toQFont());
        // The title holds one entry per line, so the height is the line height times the number of
        // entries.
        const double h = fm.height() * m.frame.title.size() + 4;
        l.titleRect = QRectF(l.area.left(), l.area.top() + 4, l.area.width(), h);
        l.plot.setTop(l.titleRect.bottom() + 4);
    }
    const std::size_t n = m.points.size();
    l.at.resize(n);
    l.depth.assign(n, 0.0);
    l.radiusPx.assign(n, 0.0);
    l.labels.assign(n, QRectF());
    l.shown.assign(n, true);
    l.order.resize(n);
    std::iota(l.order.begin(), l.order.end(), 0);
    const SeriesLook& look = m.look();
    if (m.threeD) {
        const Pco::Projector pr = projectorOf(m, l.plot);
        const QPointF offset = l.plot.topLeft();
        for (std::size_t i = 0; i < n; ++i) {
            const Point& p = m.points[i];
            l.at[i] = pr.project(p.x, p.y, p.z) + offset;
            l.depth[i] = pr.depth(p.x, p.y, p.z);
            // The radius is projected like a vertical stick on the point and its pixel height
            // taken, so a bubble follows the scale of the projection.
            if (m.bubbles)
                l.radiusPx[i] = std::abs((pr.project(p.x, p.y + p.radius, p.z) + offset - l.at[i]).y());
        }
        // Farther points come first, so nearer ones are painted over them. The stable sort keeps
        // points of equal depth in their input order.
        std::stable_sort(l.order.begin(), l.order.end(),
                         [&l](int a, int b) { return l.depth[a] > l.depth[b]; });
    } else {
        const QRectF range = m.range.isEmpty() ? FitRange(m.points) : m.range;
        // Only the vertical scale counts, so bubbles stay round when x and y are scaled
        // differently: 400 pixels for a range of 4 make a radius of 0.5 into 50 pixels.
        const double perUnit = range.height() != 0 ? l.plot.height() / std::abs(range.height()) : 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Point& p = m.points[i];
            l.at[i] = PlaneToScreen(range, l.plot, p.x, p.y);
            if (m.bubbles) l.radiusPx[i] = std::abs(p.radius) * perUnit;
        }
    }
    const QFont labelFont = look.marks.font.toQFont();
    const QFontMetricsF fm(labelFont);
    TextCache cache(labelFont);
    const double half = markerSize(look) / 2;
    for (std::size_t i = 0; i < n; ++i) {
        // A point is hidden once its centre leaves the plot, and then gets no label. Its links are
        // still drawn, up to the plot's edge.
        if (m.frame.clipPoints) l.shown[i] = l.plot.contains(l.at[i]);
        if (look.marks.visible && l.shown[i] && !m.points[i].label.isEmpty())
            l.labels[i] = labelRect(fm, cache, m.points[i].label, l.at[i], m.bubbles ? l.radiusPx[i] : half,
                                    look.marks.gap);
    }
    return l;
}

int Layout::HitTest(const QPointF& pos) const {
    // Runs against the drawing order, so the point painted last wins where several overlap. Each
    // point is tried with its disc and then its label before any point beneath it.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const std::size_t i = std::size_t(*it);
        if (!shown[i]) continue;
        // At least 5 pixels, so that small bubbles and plain markers, whose radius is 0, can still
        // be hit.
        const double reach = std::max(radiusPx[i], 5.0);
        const QPointF d = pos - at[i];
        if (d.x() * d.x() + d.y() * d.y() <= reach * reach) return int(i);
        if (labels[i].contains(pos)) return int(i);
    }
    return -1;
}

namespace {

void drawWalls(QPainter& p, const Model& m, const Layout& l) {
    const Pco::Box3D b = emptyBox(m.box) ? FitBox(m.points) : m.box;
    const Pco::Projector pr(m.view, b, l.plot.size());
    const QPointF off = l.plot.topLeft();
    // Each wall stands on the far side of its axis from the viewer.
    const double mx = (b.xmin + b.xmax) / 2, my = (b.ymin + b.ymax) / 2, mz = (b.zmin + b.zmax) / 2;
    // The depths at the centres of the two opposite faces are compared; the larger one is the far
    // side. The floor needs no such choice and stays at ymin.
    const double backZ = pr.depth(mx, my, b.zmax) > pr.depth(mx, my, b.zmin) ? b.zmax : b.zmin;
    const double sideX = pr.depth(b.xmax, my, mz) > pr.depth(b.xmin, my, mz) ? b.xmax : b.xmin;
    auto at = [&](double x, double y, double z) { return pr.project(x, y, z) + off; };
    const QPolygonF back{at(b.xmin, b.ymin, backZ), at(b.xmax, b.ymin, backZ), at(b.xmax, b.ymax, backZ),
                         at(b.xmin, b.ymax, backZ)};
    const QPolygonF side{at(sideX, b.ymin, b.zmin), at(sideX, b.ymin, b.zmax), at(sideX, b.ymax, b.zmax),
                         at(sideX, b.ymax, b.zmin)};
    const QPolygonF floor{at(b.xmin, b.ymin, b.zmin), at(b.xmax, b.ymin, b.zmin), at(b.xmax, b.ymin, b.zmax),
                          at(b.xmin, b.ymin, b.zmax)};
    const QColor wall = qcolor(m.frame.wallColor);
    p.setPen(QPen(Qt::black, 1));
    // The back wall comes last, over the edges it shares with the others, and keeps the plain wall
    // colour when the other two are darkened.
    for (const QPolygonF* poly : {&floor, &side, &back}) {
        if (m.frame.wallsClear)
            p.setBrush(Qt::NoBrush);
        else
            p.setBrush(m.frame.wallsDark3D && poly != &back ? wall.darker(115) : wall);
        p.drawPolygon(*poly);
    }
}

}  // namespace

void Paint(QPainter& p, const Model& m, const Layout& l) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(l.area, qcolor(m.frame.color));
    if (m.threeD && m.frame.wallsVisible) drawWalls(p, m, l);
    // This clip holds for links, base lines, points and labels, and is lifted again before the
    // title.
    if (m.frame.clipPoints) p.setClipRect(l.plot);
    // Links under the points, one batch per pen: stroking wide lines one by one, smoothed, is
    // what a map with many links would spend its frame on.
    {
        // Being an ordered map, it draws links by colour and then width, not in the order of the
        // model.
        std::map<std::pair<TColor, int>, QVector<QLineF>> batches;
        for (const Link& k : m.links) {
            // A link naming a point outside the layout is skipped instead of reading past the
            // positions.
            if (k.a < 0 || k.b < 0 || std::size_t(k.a) >= l.at.size() || std::size_t(k.b) >= l.at.size())
                continue;
            batches[{k.color, std::max(k.width, 1)}].append(
                QLineF(l.at[std::size_t(k.a)], l.at[std::size_t(k.b)]));
        }
        p.setRenderHint(QPainter::Antialiasing, false);
        for (const auto& [pen, lines] : batches) {
            p.setPen(QPen(qcolor(pen.first), pen.second, Qt::SolidLine, Qt::FlatCap));
            p.drawLines(lines);
        }
        p.setRenderHint(QPainter::Antialiasing, true);
    }
    const SeriesLook& look = m.look();
    // Each base line drops from a point to the floor at ymin, keeping its x and z, so height can
    // be read in the projection.
    if (m.threeD && m.frame.baseLines) {
        const Pco::Box3D b = emptyBox(m.box) ? FitBox(m.points) : m.box;
        const Pco::Projector pr(m.view, b, l.plot.size());
        p.setPen(QPen(QColor(0xA0, 0, 0), 1));
        for (std::size_t i = 0; i < m.points.size(); ++i)
            p.drawLine(l.at[i], pr.project(m.points[i].x, b.ymin, m.points[i].z) + l.plot.topLeft());
    }
    const QFont font = look.marks.font.toQFont();
    p.setFont(font);
    TextCache cache(font);
    for (int idx : l.order) {
        const std::size_t i = std::size_t(idx);
        if (!l.shown[i]) continue;
        const Point& pt = m.points[i];
        // Bubbles are drawn even when the series is set invisible; that setting only governs the
        // markers.
        if (m.bubbles) {
            // The disc is filled without smoothing, which its smoothed outline then covers: the
            // smoothed fill of many large translucent discs costs several frames.
            const QColor fill = qcolor(pt.color, look.transparency);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(l.at[i], l.radiusPx[i], l.radiusPx[i]);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(QColor(0, 0, 0, fill.alpha()), 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(l.at[i], l.radiusPx[i], l.radiusPx[i]);
        } else if (look.visible) {
            drawMarker(p, look, l.at[i], pt.color);
        }
        // An empty rectangle means no label. Labels are painted together with their point, so a
        // nearer bubble can cover the label of a farther one.
        if (!l.labels[i].isEmpty()) {
            const QRectF r = l.labels[i];
            if (!look.marks.transparent) {
                p.setBrush(qcolor(look.marks.back));
                p.setPen(look.marks.frame ? QPen(Qt::black, 1) : Qt::NoPen);
                p.drawRect(r);
            } else if (look.marks.frame) {
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(Qt::black, 1));
                p.drawRect(r);
            }
            p.setPen(kv::chart::ToQColor(look.marks.font.color));
            p.drawStaticText(QPointF(r.left() + 2, r.top() + 1), cache.shaped(pt.label));
        }
    }
    // The title lies above the plot, so it would be cut away if the clip were still on.
    p.setClipping(false);
    if (!l.titleRect.isEmpty()) {
        p.setFont(m.frame.titleFont.toQFont());
        p.setPen(kv::chart::ToQColor(m.frame.titleFont.color));
        p.drawText(l.titleRect, Qt::AlignHCenter | Qt::AlignTop, m.frame.title.join(u'\n'));
    }
    p.restore();
}

QImage Render(const Model& m, const QSize& size, Layout* layout) {
    // At least one pixel each way, because a painter cannot work on an image without size. The
    // layout below uses this enlarged size too.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const Layout l = ComputeLayout(m, QSizeF(image.size()));
    {
        // The inner scope ends the painter before the image is handed back, as an image should not
        // be returned with a painter still active on it.
        QPainter p(&image);
        Paint(p, m, l);
    }
    // Callers that want hit tests on the picture get the very layout it was painted with.
    if (layout) *layout = l;
    return image;
}

}  // namespace MapChart
