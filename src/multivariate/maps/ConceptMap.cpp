/*
 * Turns scaling results into what a map draws and prints. Build2D and Build3D send the first two
 * coordinates through Turn and take label, colour and bubble size from Items by row, while Links
 * turns pair similarities into strengths and lets LinkWidth decide which pairs appear. SeedLine,
 * AddSeedHistory and SeedOfLine belong together: the first writes a result line, the second files
 * it and the third reads the seed back. Matrix rows and columns count from 1, the lists in Items
 * from 0.
 */
#include "multivariate/maps/ConceptMap.h"

#include "multivariate/cooccurrence/AverageLinkage.h"

#include "platform/runtime/NumberFormat.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ConceptMap {

Ordixdyn::T2dMatrix MapDistances(const std::vector<double>& distance, int n, const std::vector<int>& colors,
                                 int clusters, bool keepClusters) {
    Ordixdyn::T2dMatrix d(n, n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            // The vector counts from 0: with n = 3, item 2 against item 3 is entry 1 * 3 + 2 = 5.
            // Entries beyond the end of a short vector become 0.
            const std::size_t at = std::size_t(i - 1) * std::size_t(n) + std::size_t(j - 1);
            d.SetVal(i, j, at < distance.size() ? distance[at] : 0.0);
        }
    d.SetSimilarity(false);
    // Cluster numbers for fewer items than the map has would colour some items by chance.
    if (keepClusters && clusters > 1 && colors.size() > std::size_t(n)) AverageLinkage::BoostClusters(d, colors, clusters);
    return d;
}


namespace {

QString fixed(double v, int decimals) {
    return kv::rt::FloatToStrF(v, kv::rt::ffFixed, 15, decimals);
}

// Halves go to the even neighbour, as everywhere in the drawing code.
double roundEven(double v) {
    // Relies on the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(v);
}

double frequencyMax(const Items& items) {
    // Starting at 1 keeps bubbleOf from dividing by zero when the list is empty or holds only
    // zeros.
    int m = 1;
    for (int f : items.frequency) m = std::max(m, f);
    return m;
}

// The square root makes a bubble's area, not its radius, follow the frequency: 25 against a
// maximum of 100 gives half the radius. An item without an entry gets the full size, a negative
// frequency counts as 0.
double bubbleOf(const Items& items, std::size_t i, double fMax) {
    const double f = i < items.frequency.size() ? std::max(items.frequency[i], 0) : fMax;
    return std::sqrt(f / fMax);
}

MapChart::TColor colorOf(const Items& items, std::size_t i) {
    const int cluster = i < items.cluster.size() ? items.cluster[i] : 1;
    return items.color ? items.color(cluster) : kv::chart::clBlack;
}

}  // namespace

// A positive wheel turns clockwise when y points up: (1, 0) at 90 degrees becomes (0, -1).
QPointF Turn(double x, double y, int wheelDegrees) {
    const double t = wheelDegrees / (180 / std::numbers::pi);
    return {x * std::cos(t) + y * std::sin(t), y * std::cos(t) - x * std::sin(t)};
}

Plane Build2D(const Ordixdyn::T2dMatrix& c, const Items& items, int wheel, double bubbleFactor) {
    Plane out;
    if (c.NumCols() < 2) return out;
    const double fMax = frequencyMax(items);
    const int n = std::min(c.NumRows(), int(items.labels.size()));
    for (int p = 1; p <= n; ++p) {
        const double x = c.GetVal(p, 1), y = c.GetVal(p, 2);
        // Turning keeps distances from the origin, so this maximum holds for every wheel position.
        out.maxRadius = std::max(out.maxRadius, std::sqrt(x * x + y * y));
        const QPointF t = Turn(x, y, wheel);
        const std::size_t i = std::size_t(p - 1);
        MapChart::Point pt;
        pt.label = items.labels[p - 1];
        pt.x = t.x();
        pt.y = t.y();
        pt.color = colorOf(items, i);
        pt.radius = bubbleOf(items, i, fMax) * bubbleFactor;
        out.points.push_back(pt);
    }
    return out;
}

std::vector<MapChart::Point> Build3D(const Ordixdyn::T2dMatrix& c, const Items& items, int wheel,
                                     double bubbleFactor) {
    std::vector<MapChart::Point> out;
    if (c.NumCols() < 3) return out;
    const double fMax = frequencyMax(items);
    const int n = std::min(c.NumRows(), int(items.labels.size()));
    for (int p = 1; p <= n; ++p) {
        const QPointF t = Turn(c.GetVal(p, 1), c.GetVal(p, 2), wheel);
        const std::size_t i = std::size_t(p - 1);
        MapChart::Point pt;
        pt.label = items.labels[p - 1];
        // The second coordinate keeps its fraction.
        pt.x = roundEven(100 * t.x());
        pt.y = 100 * t.y();
        pt.z = roundEven(100 * c.GetVal(p, 3));
        pt.color = colorOf(items, i);
        pt.radius = bubbleOf(items, i, fMax) * bubbleFactor * 60;
        out.push_back(pt);
    }
    return out;
}

int LinkWidth(double v, int position, bool thin) {
    // Written as a negation so that a strength that is not a number gives no link either.
    if (!(v > position)) return 0;
    if (thin) return 1;
    const double step = (100.0 - position) / 5;
    // At position 50 a step is 10, so a strength of 73 gives round(2.3) + 1 = 3. At position 100
    // the step is 0 and only strengths above 100 get here; they take the full width of 6.
    const double w = step > 0 ? roundEven((v - position) / step) : 5;
    return int(std::clamp(w, 0.0, 5.0)) + 1;
}

std::vector<MapChart::Link> Links(int n, const std::function<bool(int, int, double&)>& similarity,
                                  double sMin, double sMax, int position, bool thin) {
    std::vector<MapChart::Link> out;
    // Equal ends leave no range to place a pair in: every strength is then 0.
    const double span = sMax - sMin;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            double s = 0;
            if (!similarity(i, j, s)) continue;
            const double v = span != 0 ? (s - sMin) * 100 / span : 0;
            const int w = LinkWidth(v, position, thin);
            if (w > 0) out.push_back({i, j, w, kv::chart::RGBColor(0x55, 0x55, 0x55)});
        }
    return out;
}

QString StressText(double stress, double r) {
    return QStringLiteral("Stress = ") + fixed(stress, 5) + QStringLiteral("    R\u00B2 = ") +
           fixed(r * r, 4);
}

// SeedOfLine searches for the "Seed:" written here, so the two must change together.
QString SeedLine(int dimensions, double stress, qint32 seed) {
    return QString::number(dimensions) + QStringLiteral("D - Stress: ") + fixed(stress, 8) +
           QStringLiteral("  Seed: ") + QString::number(seed);
}

QString ProgressText(double stress, int decimals, int iteration) {
    return QStringLiteral(" Stress = ") + fixed(stress, decimals) + QStringLiteral("     Iteration = ") +
           QString::number(iteration);
}

bool RedrawDue(bool realTime, qint64 msSinceLastRedraw) {
    // 3e-6 of a day is 259.2 ms.
    return realTime || msSinceLastRedraw * 1e-3 > 3e-6 * 86400;
}

bool AddSeedHistory(QStringList& history, const QString& line, bool randomStart) {
    if (!randomStart || history.contains(line)) return false;
    history.append(line);
    // The order is that of text, so 2D lines come before 3D ones, and the fixed eight decimals put
    // lower stress first while the whole parts have equally many digits.
    history.sort();
    return true;
}

qint32 SeedOfLine(const QString& line) {
    static const QRegularExpression seed(QStringLiteral("Seed:\\s*(-?\\d+)"));
    const QRegularExpressionMatch m = seed.match(line);
    // A result of 0 can mean either a line without a seed or a seed that is 0.
    return m.hasMatch() ? qint32(m.captured(1).toLongLong()) : 0;
}

void FlipAxes(Ordixdyn::T2dMatrix& c, int wheel) {
    if (c.NumCols() < 3) return;
    for (int p = 1; p <= c.NumRows(); ++p) {
        const QPointF t = Turn(c.GetVal(p, 1), c.GetVal(p, 2), wheel);
        // All three old values are taken before the first write, since each column receives
        // another one's value. At wheel 0 the point (1, 2, 3) becomes (2, 3, 1).
        const double z = c.GetVal(p, 3);
        c.SetVal(p, 1, t.y());
        c.SetVal(p, 2, z);
        c.SetVal(p, 3, t.x());
    }
}

}  // namespace ConceptMap
