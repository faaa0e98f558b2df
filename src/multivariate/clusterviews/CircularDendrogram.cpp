/*
 * Lays out and paints a circular tree of clustered items, and finds the cluster under a click.
 * Load replays the agglomeration to number the clusters, LayoutCircle turns them into labels,
 * bars, lines, arcs and curves in pixels, PaintCircle paints that layout as it stands, and
 * SelectCluster reads the same layout to turn a point into names. Order matters inside the layout:
 * the font gives the label width, which gives the radius; the labels set each branch's angle and
 * colour; the joins then move the branches inward. Angles are degrees, counterclockwise from the
 * right.
 */
#include "multivariate/clusterviews/CircularDendrogram.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace CircularDendrogram {

namespace {

// Halves go to the even neighbour, as every drawing rule here rounds.
int circleRound(double v) {
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(v));
}

// Exactly 90 and 270 count as right; the label turning in PlaceLabels draws its limits in the same
// place.
bool rightHalf(double angle) {
    return angle <= 90 || angle >= 270;
}

// Gives an angle from 0 up to but not including 360: -30 becomes 330 and 360 becomes 0.
double intoCircle(double angle) {
    while (angle < 0) angle += 360;
    while (angle >= 360) angle -= 360;
    return angle;
}

// The bars' lengths come from their own generator started at 0 on every drawing, so that they
// are the same at every redraw and the program's shared generator (coding keys) is not reset.
class BarRandom {
public:
    int below(int range) {
        // The unsigned 32-bit product wraps on overflow, which is part of the generator. The step
        // is taken even for an empty range, so the sequence depends on the number of calls alone.
        seed_ = seed_ * 0x08088405u + 1u;
        if (range <= 0) return 0;
        // Taking the high half of the 64-bit product scales the seed to 0 up to range - 1. With a
        // range of 40 the first two results are 0 and 1.
        return int((quint64(seed_) * quint64(quint32(range))) >> 32);
    }

private:
    quint32 seed_ = 0;
};

QFont circleFont(int pointSize) {
    QFont f(QStringLiteral("Arial"));
    // Qt does not accept a point size of 0 or less.
    f.setPointSize(std::max(pointSize, 1));
    return f;
}

}  // namespace

// A lone separator is the empty selection. HighlightOf appends to it, so each name has a separator
// on both sides.
QString NoHighlight() {
    return QString(QChar(kHighlightSeparator));
}

QString HighlightOf(const QStringList& names) {
    QString text = NoHighlight();
    for (const QString& name : names) text += name + QChar(kHighlightSeparator);
    return text;
}

QStringList HighlightedNames(const QString& highlight) {
    // Skipping empty parts drops the pieces outside the first and last separator, so NoHighlight
    // gives an empty list.
    return highlight.split(QChar(kHighlightSeparator), Qt::SkipEmptyParts);
}

bool Clustering::highlighted(int leaf) const {
    const QString sep = NoHighlight();
    // Searching for the name with both separators keeps "tax" from matching inside "taxes".
    return leaf >= 0 && leaf < n() && highlight.contains(sep + items[leaf] + sep);
}

// The first entry of mapList is the number of items and the next ones are their names in leaf
// order. Each line of order names two items whose clusters merge. A count that cannot be read
// returns a clustering without items and puts the whole list into messages.
Clustering Load(const QStringList& mapList, int minItems, int numClusters, const QStringList& order,
                QStringList* messages) {
    Clustering c;
    bool ok = false;
    const int n = mapList.value(0).trimmed().toInt(&ok);
    if (!ok || n < 0) {
        if (messages) *messages << mapList.join(u'\n');
        return c;
    }
    // The list can hold fewer names than the count says, so the code below goes by items.size()
    // and not by n.
    const QStringList items = mapList.mid(1, n);
    QHash<QString, int> index;
    for (int i = 0; i < items.size(); ++i) index.insert(items[i], i);
    std::vector<int> number(static_cast<std::size_t>(items.size()));
    // Each item starts as a cluster of its own, numbered from 1.
    for (std::size_t i = 0; i < number.size(); ++i) number[i] = int(i) + 1;
    const int clusters = std::max(numClusters, 1);
    for (int line = 0; line <= int(order.size()) - clusters && line < order.size(); ++line) {
        const QStringList f = order[line].split(u'\t');
        if (f.size() < 2) break;  // a damaged line ends the replay
        if (!index.contains(f[0]) || !index.contains(f[1])) {
            // An unknown name is reported and skipped, but its line still counts towards the
            // merges replayed.
            if (messages) *messages << order[line];
            continue;
        }
        const int first = number[std::size_t(index.value(f[0]))];
        const int second = number[std::size_t(index.value(f[1]))];
        // All items of both clusters take the first one's number, so one pass over the items
        // completes the merge.
        for (int& k : number)
            if (k == first || k == second) k = first;
    }
    // Runs along the leaf order become clusters 1, 2, ...; runs too short are left out.
    int run = 0;
    for (int i = 0; i < items.size();) {
        int j = i;
        while (j < items.size() && number[std::size_t(j)] == number[std::size_t(i)]) ++j;
        // With minItems 2, the numbers 1 1 3 4 4 give cluster 1 for the first two items and
        // cluster 2 for the last two; the third item is dropped. Cluster numbers therefore have no
        // gaps.
        if (j - i >= minItems) {
            ++run;
            for (int k = i; k < j; ++k) {
                c.items << items[k];
                c.cluster.push_back(run);
            }
        }
        i = j;
    }
    // The whole order is kept, with the merges not replayed and the names dropped above. DrawJoins
    // has to skip those lines itself.
    c.agglomeration = order;
    c.highlight = NoHighlight();
    return c;
}

// The layout takes its text sizes through these functions instead of asking Qt directly. The first
// two take point sizes and serve the font fitting.
Measure FontMeasure() {
    Measure m;
    m.lineHeight = [](int size) { return QFontMetrics(circleFont(size)).height(); };
    m.textWidth = [](const QString& text, int size, bool bold) {
        QFont f = circleFont(size);
        f.setBold(bold);
        return QFontMetrics(f).horizontalAdvance(text);
    };
    // Measures in pixels, with the font family and pixel size PaintCircle uses, because left-hand
    // labels are placed by their exact width.
    m.labelWidth = [](const QString& text, int pixels, bool bold) {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(std::max(pixels, 1));
        f.setBold(bold);
        return QFontMetrics(f).horizontalAdvance(text);
    };
    return m;
}

QColor DeepColor(KMisc::TColor color) {
    int hue = 0, luminance = 0, saturation = 0;
    KMisc::ColorRGBToHLS(color, hue, luminance, saturation);
    // Saturation rises by 40, up to 240, and luminance falls to 80 percent: 120 becomes 96. Text
    // and thin lines thus stand out more than the plain colour used to fill the bars.
    saturation = std::min(saturation + 40, 240);
    luminance = circleRound(luminance * (1 - 40.0 / 200));
    const KMisc::TColor deep = KMisc::ColorHLSToRGB(hue, luminance, saturation);
    return QColor(KMisc::RedOf(deep), KMisc::GreenOf(deep), KMisc::BlueOf(deep));
}

QPoint PointAt(int cx, int cy, double r, double angle) {
    const double a = angle * M_PI / 180;
    // The vertical part is subtracted because pixel rows grow downward. Around the centre (200,
    // 200), radius 100 at 90 degrees gives (200, 100), straight above.
    return {cx + circleRound(r * std::cos(a)), cy - circleRound(r * std::sin(a))};
}

namespace {

// The branches of the leaves as the joins are drawn outward in: where each leaf's branch now
// ends (angle, radius) and in which colour, with the leaves' own angles and bar lengths.
struct Branches {
    // R - 5 is the starting radius that DrawJoin compares with before it shifts a branch's angle,
    // so the two places must change together.
    explicit Branches(int n, int R)
        : angle(std::size_t(n)), theta(std::size_t(n)), radius(std::size_t(n), R - 5), barLength(std::size_t(n), 0),
          color(std::size_t(n)) {}
    std::vector<double> angle, theta;
    std::vector<int> radius, barLength;
    std::vector<QColor> color;
};

// The label font: the largest size (4 to 51) whose lines fit around the circle and whose longest
// name fits a quarter of it, smaller with bars and with many leaves. Sets the layout's font size,
// line height and label width; returns the user's adjustment, kept within the font size.
int FitFont(const Clustering& c, const Options& o, const Measure& m, Layout& lay) {
    const int n = lay.n;
    QString longest;
    int longestWidth = -1;
    for (const QString& name : c.items) {
        // The longest name is found once, at size 8, so the loop below measures a single name for
        // each size. On a tie the first name is kept.
        const int w = m.textWidth(name, 8, false);
        if (w > longestWidth) {
            longestWidth = w;
            longest = name;
        }
    }
    int s = 4, h = 0, w = 0;
    for (; s <= 51; ++s) {
        h = m.lineHeight(s);
        w = m.textWidth(longest, s, false);
        // With L 1000 and 50 leaves, the height limit is passed by a line height above 26. h and w
        // keep the values of the size at which the loop stops; the later cuts to s do not measure
        // again.
        if (s == 51 || double(n) * h > 1.3 * lay.L || w > lay.D / 4) break;
    }
    if (o.bars) {
        s = circleRound(0.75 * s);
        // The bars' room is added to the label width, which makes the radius smaller in
        // LayoutCircle. D 600 gives bars of up to 40 pixels and a gap of 2.
        lay.barMax = lay.D / 15;
        lay.barGap = lay.barMax / 15;
        w += lay.barMax + lay.barGap;
    }
    int adjust = o.fontAdjust;
    // Keeps the label from getting a negative size: with s 12, an adjustment of -20 becomes -11,
    // which leaves 1 pixel. The drawing and measuring code also raises smaller sizes to 1.
    if (adjust < -s) adjust = 1 - s;
    if (n > 100) s -= 1;
    lay.fontSize = s;
    lay.lineHeight = h;
    lay.labelWidth = w;
    return adjust;
}

double JoinOffsetAt(const Layout& lay, double angle) {
    // Labels on the left are turned and anchored differently, so their branches need a smaller
    // shift to meet the text.
    return rightHalf(angle) ? lay.joinOffset : 0.6 * lay.joinOffset;
}

// Each leaf's label around the circle, turned to its angle; the leaf's branch starts there.
void PlaceLabels(const Clustering& c, const Options& o, const Measure& m, const ClusterColor& color, int adjust,
                 Layout& lay, Branches& br) {
    const int n = lay.n, s = lay.fontSize, R = lay.R;
    BarRandom random;
    for (int i = 0; i < n; ++i) {
        const std::size_t k = std::size_t(i);
        const bool lit = c.highlighted(i);
        const QColor leafColor = lit ? QColor(Qt::black) : DeepColor(color(c.cluster[k]));
        // With barMax 40 this gives lengths from 10 to 39. One number is drawn for each leaf in
        // leaf order, so a change of highlight does not alter the bars.
        if (o.bars) br.barLength[k] = 10 + random.below(lay.barMax - 10);
        const int extra = o.bars ? br.barLength[k] + lay.barGap : 0;
        // Leaves are spaced evenly with leaf 0 at the right; eight leaves stand 45 degrees apart.
        // LeafAtAngle relies on this spacing.
        br.theta[k] = 360.0 / n * i;
        Layout::Label label;
        label.leaf = i;
        label.text = c.items[i];
        label.angle = br.theta[k];
        label.pixelSize = s + adjust;
        label.bold = lit;
        label.color = leafColor;
        if (rightHalf(br.theta[k])) {
            label.pos = PointAt(lay.cx, lay.cy, R + extra, br.theta[k]);
        } else {
            // Text on the left reads towards the centre, so it is anchored at its outer end: its
            // own width is added to the radius, and the angle is moved back by labelOffset.
            const int own = m.labelWidth(c.items[i], s + adjust, lit);
            label.pos = PointAt(lay.cx, lay.cy, own + R + extra, br.theta[k] - lay.labelOffset);
        }
        label.escapement = circleRound(br.theta[k] * 10);
        // Escapement is in tenths of a degree. Labels on the left are turned by half a circle so
        // that they are not upside down: 135 degrees gives 1350 - 1800 = -450.
        if (label.escapement > 900 && label.escapement < 2700) label.escapement -= 1800;
        lay.labels << label;
        br.angle[k] = br.theta[k];
        // Joins and curves take their colour from here, so a highlighted leaf's black carries on
        // into its branch.
        br.color[k] = leafColor;
    }
}

// A bar outside the circle for each leaf, filling its share of the circumference.
void PlaceBars(const Clustering& c, const ClusterColor& color, const Branches& br, Layout& lay) {
    const int n = lay.n, R = lay.R, h = lay.lineHeight;
    // The offsets come to 180 and 216 times h / L degrees; with h 20 and L 3000 they are 1.2 and
    // 1.44. They move the bar edges clockwise.
    const double rightOffset = 0.75 * 360 / (1.5 * lay.L / h);
    const double leftOffset = 1.2 * 360 / (2.0 * lay.L / h);
    auto boundary = [&](double mid) {
        mid = intoCircle(mid);
        return intoCircle(mid - (rightHalf(mid) ? rightOffset : leftOffset));
    };
    for (int i = 0; i < n; ++i) {
        const std::size_t k = std::size_t(i);
        // The neighbours across the zero angle are moved by a full turn, so that the midpoint
        // falls between the two leaves and not on the far side. With four leaves, the last one at
        // 270 has its next neighbour at 360 and their midpoint at 315.
        const double next = i == n - 1 ? br.theta[0] + 360 : br.theta[k + 1];
        const double previous = i == 0 ? br.theta[std::size_t(n - 1)] - 360 : br.theta[k - 1];
        const double b1 = boundary((br.theta[k] + next) / 2);
        const double b2 = boundary((br.theta[k] + previous) / 2);
        const bool lit = c.highlighted(i);
        Layout::BarQuad q;
        q.leaf = i;
        q.length = br.barLength[k];
        // The corners run inner, outer, outer, inner, so the polygon's outline does not cross
        // itself.
        q.corners[0] = PointAt(lay.cx, lay.cy, R, b1);
        q.corners[1] = PointAt(lay.cx, lay.cy, R + br.barLength[k], b1);
        q.corners[2] = PointAt(lay.cx, lay.cy, R + br.barLength[k], b2);
        q.corners[3] = PointAt(lay.cx, lay.cy, R, b2);
        const KMisc::TColor plain = color(c.cluster[k]);
        q.fill = lit ? QColor(Qt::black) : QColor(KMisc::RedOf(plain), KMisc::GreenOf(plain), KMisc::BlueOf(plain));
        q.outline = lit ? QColor(Qt::black) : DeepColor(plain);
        lay.bars << q;
    }
}

// One join of leaves a and b within a cluster: its arc (and, with straight links, the lines from
// the branches to it); the leaves of the two blocks joined then branch from the arc.
void DrawJoin(const Clustering& c, const Options& o, int a, int b, Layout& lay, Branches& br) {
    const int n = lay.n, s = lay.fontSize, R = lay.R;
    const bool straight = o.linkStyle != 2;
    const std::size_t ka = std::size_t(a), kb = std::size_t(b);
    // Counts the joins drawn, not the lines read, so skipped joins leave no gaps between the arcs.
    const int k = ++lay.joinsDrawn;
    const bool thin = s < 9 || (o.bars && s < 8);
    const bool lit = c.highlighted(a);
    const QColor pen = lit ? QColor(Qt::black) : br.color[ka];
    const int penWidth = lit ? (thin ? 2 : 3) : (thin ? 1 : 2);
    // The radius follows the join's rank, not its level. With n 10, k 3 and R 200 it is 140; a
    // margin of 20 lifts that to 40 + 112 = 152, and the final step of 2 gives 150. Curved links
    // put each arc near the rim instead.
    int radius = straight ? circleRound(double(n - k) / n * R) : circleRound(0.98 * R);
    double u = br.angle[ka], v = br.angle[kb];
    // Only branches at the starting radius are shifted. With straight links a joined branch
    // already stands at the middle of shifted angles, and a second shift would move it off its
    // arc.
    if (br.radius[ka] == R - 5) u -= JoinOffsetAt(lay, u);
    if (br.radius[kb] == R - 5) v -= JoinOffsetAt(lay, v);
    if (straight && o.margin > 0) radius = circleRound(o.margin * R / 100.0 + (100 - o.margin) * radius / 100.0);
    radius -= 2;
    if (straight) {
        lay.lines << Layout::Line{PointAt(lay.cx, lay.cy, radius, u), PointAt(lay.cx, lay.cy, br.radius[ka], u), pen,
                                  penWidth};
        lay.lines << Layout::Line{PointAt(lay.cx, lay.cy, radius, v), PointAt(lay.cx, lay.cy, br.radius[kb], v), pen,
                                  penWidth};
    }
    double span = v - u;
    // An arc that crosses the zero angle has a negative difference: from 350 to 10 gives -340,
    // which becomes 20.
    if (span < 0) span += 360;
    lay.arcs << Layout::Arc{radius, u, span, pen, penWidth};
    // Leaves of a block joined by straight links share one copied angle, so comparing for exact
    // equality finds the whole block on either side.
    int start = a, end = b;
    while (start > 0 && br.angle[std::size_t(start - 1)] == br.angle[ka]) --start;
    while (end < n - 1 && br.angle[std::size_t(end + 1)] == br.angle[kb]) ++end;
    const QColor blockColor = br.color[ka];
    auto take = [&](int leaf) {
        const std::size_t q = std::size_t(leaf);
        br.radius[q] = radius;
        br.color[q] = blockColor;
        // A straight branch goes on from between its two ends. Curved links keep the leaf's own
        // angle, because PlaceCurves starts from it.
        if (straight) br.angle[q] = (u + v) / 2;
    };
    if (start < end) {
        for (int q = start; q <= end; ++q) take(q);
    } else {
        // A block that reaches across the zero angle is taken in two pieces: with n 10, start 8
        // and end 1, these are leaves 0 to 1 and 8 to 9.
        for (int q = 0; q <= end; ++q) take(q);
        for (int q = start; q < n; ++q) take(q);
    }
}

// The joins of the agglomeration, in order; false (with the layout's error set) at a level that
// is no number.
bool DrawJoins(const Clustering& c, const Options& o, Layout& lay, Branches& br) {
    QHash<QString, int> index;
    for (int i = 0; i < lay.n; ++i) index.insert(c.items[i], i);
    for (const QString& line : c.agglomeration) {
        const QStringList f = line.split(u'\t');
        // Skips lines whose leaves Load left out, as well as damaged lines.
        if (f.size() < 2 || !index.contains(f[0]) || !index.contains(f[1])) continue;
        bool readable = false;
        QString level = f.value(2).trimmed();
        // Accepts a decimal comma, so "0,85" reads as 0.85. The number is only checked for being
        // readable; its value does not enter the drawing.
        level.replace(u',', u'.');
        level.toDouble(&readable);
        if (!readable) {
            // The joins drawn so far stay in the layout; the error tells the caller that the tree
            // is incomplete.
            lay.error = QStringLiteral("DrawCircular");
            return false;
        }
        const int a = index.value(f[0]), b = index.value(f[1]);
        // Each cluster shows its own tree: joins between clusters are not drawn.
        if (c.cluster[std::size_t(a)] != c.cluster[std::size_t(b)]) continue;
        DrawJoin(c, o, a, b, lay, br);
    }
    return true;
}

// Curved links: from each leaf's branch to the middle of its cluster, towards the centre.
void PlaceCurves(const Clustering& c, const Options& o, const Branches& br, Layout& lay) {
    const int n = lay.n, s = lay.fontSize, R = lay.R;
    const int mg = o.margin;
    for (int i = 0; i < n; ++i) {
        const std::size_t k = std::size_t(i);
        const bool thin = s < 10 || (o.bars && s < 9);
        Layout::Curve curve;
        curve.leaf = i;
        curve.width = thin ? 1 : 2;
        curve.color = c.highlighted(i) ? QColor(Qt::black) : br.color[k];
        const double t = br.angle[k] - JoinOffsetAt(lay, br.angle[k]);
        // Load stores each cluster as one unbroken run, so walking to both sides finds its first
        // and last leaf. Leaves at 0, 45 and 90 degrees have their middle at 45.
        int first = i, last = i;
        while (first > 0 && c.cluster[std::size_t(first - 1)] == c.cluster[k]) --first;
        while (last < n - 1 && c.cluster[std::size_t(last + 1)] == c.cluster[k]) ++last;
        const double middle = (br.angle[std::size_t(first)] + br.angle[std::size_t(last)]) / 2;
        const double g = middle - JoinOffsetAt(lay, middle);
        curve.p[0] = PointAt(lay.cx, lay.cy, br.radius[k], t);
        // The first two points share the leaf's angle and the last two the cluster's, so the curve
        // leaves and arrives along a radius. With mg 40 and R 300, the last three points lie at
        // radii 240, 210 and 120.
        curve.p[1] = PointAt(lay.cx, lay.cy, circleRound((mg + 200) * R / 300.0), t);
        curve.p[2] = PointAt(lay.cx, lay.cy, circleRound((mg + 100) * R / 200.0), g);
        curve.p[3] = PointAt(lay.cx, lay.cy, circleRound(mg * R / 100.0), g);
        if (mg >= 99) {
            curve.end = PointAt(lay.cx, lay.cy, circleRound(0.98 * R), g);
        } else {
            // A leaf on its cluster's middle (a cluster of one) has no curve; its line to the
            // centre starts where the curves of a cluster end.
            curve.drawn = t != g;
            curve.end = curve.p[3];
        }
        curve.toCenter = o.toCenter;
        lay.curves << curve;
    }
}

}  // namespace

// Returns a layout in pixels without painting anything. The steps build on each other, so their
// order is fixed: font, radius, offsets, labels, then bars and joins, and the curves last.
Layout LayoutCircle(const Clustering& c, const Options& o, int width, int height, const Measure& m,
                    const ClusterColor& color) {
    Layout lay;
    lay.options = o;
    lay.width = width;
    lay.height = height;
    lay.n = c.n();
    const int n = lay.n;
    lay.D = circleRound(0.95 * std::min(width, height));
    lay.cx = width / 2;
    lay.cy = height / 2;
    lay.R0 = circleRound(lay.D / 2.7);
    // Twice the circumference of a provisional circle, needed because the final radius is not
    // known until the font is chosen. D 540 gives R0 200 and L 2513.
    lay.L = circleRound(lay.R0 * 2 * 3.14159265359 * 2);
    // Without leaves, or in a window too small, the layout stays empty; the divisions by n and L
    // below depend on this return.
    if (n == 0 || lay.L <= 0) return lay;

    const int adjust = FitFont(c, o, m, lay);
    // The labels' width is taken off the diameter: D 540 and a label width of 120 give a radius of
    // 200.
    const int R = circleRound((lay.D - lay.labelWidth) / 2.1);
    lay.R = R;
    lay.labelOffset = 360.0 * lay.lineHeight / lay.L;
    lay.joinOffset = 360.0 * lay.lineHeight / (1.4 * lay.L);

    Branches br(n, R);
    // Must come before the bars and joins, which read the angles, bar lengths and colours it puts
    // into br.
    PlaceLabels(c, o, m, color, adjust, lay, br);
    if (o.bars) PlaceBars(c, color, br, lay);
    if (!DrawJoins(c, o, lay, br)) return lay;
    if (o.linkStyle == 2) PlaceCurves(c, o, br, lay);
    return lay;
}

QImage PaintCircle(const Layout& lay) {
    // An image without width or height cannot be painted on, hence the minimum of 1.
    QImage image(std::max(lay.width, 1), std::max(lay.height, 1), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const Layout::Label& label : lay.labels) {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(std::max(label.pixelSize, 1));
        f.setBold(label.bold);
        p.save();
        p.setFont(f);
        p.setPen(label.color);
        p.translate(label.pos);
        // QPainter turns clockwise for positive angles, while the layout counts counterclockwise.
        p.rotate(-label.escapement / 10.0);
        // drawText places the baseline, so moving down by the ascent puts the top of the text at
        // label.pos.
        p.drawText(QPoint(0, QFontMetrics(f).ascent()), label.text);
        p.restore();
    }
    for (const Layout::BarQuad& q : lay.bars) {
        p.setPen(QPen(q.outline, 1));
        p.setBrush(q.fill);
        p.drawPolygon(q.corners, 4);
    }
    // Clears the last bar's brush; otherwise the curves' paths would be filled.
    p.setBrush(Qt::NoBrush);
    for (const Layout::Line& l : lay.lines) {
        p.setPen(QPen(l.color, l.width));
        p.drawLine(l.from, l.to);
    }
    for (const Layout::Arc& a : lay.arcs) {
        p.setPen(QPen(a.color, a.width));
        const QRect box(lay.cx - a.radius, lay.cy - a.radius, 2 * a.radius, 2 * a.radius);
        // Qt counts arcs in sixteenths of a degree, counterclockwise from the right as the layout
        // does, so 90 degrees becomes 1440.
        p.drawArc(box, circleRound(a.start * 16), circleRound(a.span * 16));
    }
    for (const Layout::Curve& c : lay.curves) {
        p.setPen(QPen(c.color, c.width));
        if (c.drawn) {
            QPainterPath path(c.p[0]);
            path.cubicTo(c.p[1], c.p[2], c.p[3]);
            p.drawPath(path);
        }
        if (c.toCenter) p.drawLine(c.end, QPoint(lay.cx, lay.cy));
    }
    return image;
}

// dx and dy are distances without sign, and the two flags choose the quadrant. Equal distances
// below and to the left give 180 + 45 = 225. A point straight to the right gives 360, which
// LeafAtAngle turns into leaf 0.
double ClickAngle(int dx, int dy, bool above, bool left) {
    double angle;
    if (dx == 0) {
        angle = 90;
    } else if (dy == 0) {
        angle = 0;
    } else {
        angle = std::atan(double(dy) / dx) * 180 / M_PI;
    }
    if (above && !left) return angle;
    if (above && left) return 180 - angle;
    if (left) return 180 + angle;
    return 360 - angle;
}

int LeafAtAngle(double angle, const Layout& lay) {
    if (lay.n <= 0 || lay.L <= 0) return -1;
    // Moves the angle by half of labelOffset and rounds to the nearest leaf. With 8 leaves and a
    // shift of 1 degree, 350 gives 351 / 45 = 7.8, rounded to 8, which is past the last leaf and
    // so becomes leaf 0.
    const int leaf = circleRound((angle + 360.0 * lay.lineHeight / (2.0 * lay.L)) / (360.0 / lay.n));
    return leaf >= lay.n || leaf < 0 ? 0 : leaf;
}

QString SelectCluster(const Clustering& c, const Layout& lay, int x, int y) {
    const int dx = std::abs(x - lay.cx), dy = std::abs(y - lay.cy);
    const int r = circleRound(std::sqrt(double(dx) * dx + double(dy) * dy));
    // Clicks inside the margin circle or beyond half of D clear the selection. With margin 20 and
    // R 200, the inner 40 pixels do so.
    if (c.n() == 0 || r < lay.options.margin * lay.R / 100.0 || r > lay.D / 2) return NoHighlight();
    const int leaf = LeafAtAngle(ClickAngle(dx, dy, y < lay.cy, x < lay.cx), lay);
    if (leaf < 0 || leaf >= c.n()) return NoHighlight();
    QStringList names;
    // Collects the whole cluster of the leaf that was hit, in the form that highlighted()
    // searches.
    for (int i = 0; i < c.n(); ++i)
        if (c.cluster[std::size_t(i)] == c.cluster[std::size_t(leaf)]) names << c.items[i];
    return HighlightOf(names);
}

}  // namespace CircularDendrogram
