/*
 * Scores how well items fit their clusters and formats the scores for a table, a chart and a batch
 * report. Compute does the calculation and returns a Result; TableRows, Bars, Title and BatchLine
 * only read it. They rely on the order Compute leaves, with the members of a cluster adjacent and
 * the best fitting first. When the similarities come from a cross array, CrossMatches should
 * confirm its size before CrossSimilarity indexes it.
 */
#include "multivariate/clusterviews/Silhouette.h"

#include "platform/runtime/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace Silhouette {

namespace {

QString silhouetteFixed(double value, int digits, const kv::rt::TFormatSettings& fs) {
    return kv::rt::FloatToStrF(value, kv::rt::ffFixed, 15, digits, fs);
}

}  // namespace

// The similarity function is called with i < j only, but several times for the same pair, so it
// must be cheap and give the same answer each time.
Result Compute(const QStringList& items, const std::vector<int>& colors, int k, const Similarity& similarity) {
    const int n = int(items.size());
    if (int(colors.size()) < n + 1) throw std::invalid_argument("the cluster vector does not cover the items");
    Result r;
    r.k = k;
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) r.total += similarity(i, j);
    // ownSum meets each pair from both ends, so the total is doubled to match. It covers every
    // item, also those left out below for being alone in their cluster.
    r.total *= 2;

    std::vector<Member> all;
    all.reserve(std::size_t(n));
    for (int i = 1; i <= n; ++i) all.push_back({items[i - 1], colors[std::size_t(i)], i, 0, 0});
    // Sorting puts cluster mates side by side, so comparing with the two neighbours is enough to
    // find items that are alone. Being stable, it keeps matrix order within a cluster.
    std::stable_sort(all.begin(), all.end(), [](const Member& a, const Member& b) { return a.cluster < b.cluster; });
    // A silhouette needs another member of the cluster.
    std::vector<Member> kept;
    for (std::size_t p = 0; p < all.size(); ++p) {
        const bool samePrev = p > 0 && all[p - 1].cluster == all[p].cluster;
        const bool sameNext = p + 1 < all.size() && all[p + 1].cluster == all[p].cluster;
        if (samePrev || sameNext) kept.push_back(all[p]);
    }
    int top = 0;
    for (const Member& m : kept) top = std::max(top, m.cluster);
    // Cluster numbers index these directly; ascending order makes the first cluster reaching the
    // best mean the alternate.
    std::vector<int> counts(std::size_t(top) + 1, 0);
    // A negative cluster number is counted under 0, as it could not index the vector.
    for (const Member& m : kept) ++counts[std::size_t(std::max(m.cluster, 0))];
    std::vector<double> sums(counts.size());

    for (Member& x : kept) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (const Member& y : kept) {
            if (y.item == x.item) continue;
            sums[std::size_t(std::max(y.cluster, 0))] +=
                similarity(std::min(x.item, y.item), std::max(x.item, y.item));
        }
        const std::size_t own = std::size_t(std::max(x.cluster, 0));
        // Every kept member has a mate, so the count is at least 2 and the divisor at least 1.
        const double a = sums[own] / (counts[own] - 1);
        double b = 0;
        int alternate = 0;
        for (std::size_t cluster = 0; cluster < counts.size(); ++cluster) {
            if (cluster == own || counts[cluster] == 0) continue;
            const double mean = sums[cluster] / counts[cluster];
            // Since b starts at 0 and must be exceeded, a cluster with a mean of 0 or less is
            // never the alternate, and of equal means the lower cluster number wins.
            if (mean > b) {
                b = mean;
                alternate = int(cluster);
            }
        }
        // Means a = 0.6 and b = 0.3 give 0.3 / 0.6 = 0.5; a = 0.2 and b = 0.4 give -0.2 / 0.4 =
        // -0.5. As b is never below 0, neither is the denominator.
        const double denominator = a > b ? a : b;
        // Both means 0 (an item like no other): neither its own nor another cluster holds it.
        x.silhouette = denominator == 0 ? 0 : (a - b) / denominator;
        x.alternate = alternate;
        r.ownSum += sums[own];
    }
    // This second sort has to wait for the silhouettes. TableRows and Bars need each cluster in
    // one run, and FirstItemsOf takes its best members from the front.
    std::stable_sort(kept.begin(), kept.end(), [](const Member& a, const Member& b) {
        if (a.cluster != b.cluster) return a.cluster < b.cluster;
        return a.silhouette > b.silhouette;
    });
    r.members = std::move(kept);
    double sum = 0;
    for (const Member& m : r.members) {
        sum += m.silhouette;
        if (m.silhouette < 0) ++r.negatives;
    }
    r.mean = r.members.empty() ? 0 : sum / double(r.members.size());
    return r;
}

bool CrossMatches(const KMisc::TCrossArray& cross, int n) {
    // The product is formed in 64 bits because n * n overflows an int from 46341 items on.
    return n >= 0 && qint64(cross.size()) == qint64(n) * n + 1;
}

double CrossSimilarity(const KMisc::TCrossArray& cross, int n, int i, int j, bool ochiai) {
    const double s = cross.at(std::size_t(qint64(i - 1) * n + j)).similarity;
    if (!ochiai) return s;
    // Maps -1 to 1 onto 0 to 1 without changing the order: -0.25 becomes 0.25, 0 becomes 0.5 and
    // 0.25 becomes 0.75. The root is taken of the magnitude, as a negative s has none.
    return s < 0 ? (1 - std::sqrt(-s)) / 2 : (1 + std::sqrt(s)) / 2;
}

// The order must follow the Column enum, whose values index the cells in TableRows.
QStringList Headers() {
    return {QStringLiteral("ITEM"),  QStringLiteral("CLUSTER"), QStringLiteral("SILHOUETTE"),
            QStringLiteral("ALTERNATE"), QStringLiteral("SCORE"), QStringLiteral("ALTERNATE ITEMS")};
}

// Members come best silhouette first, so these are the five that fit the cluster best. A cluster
// without members gives an empty text.
QString FirstItemsOf(const Result& r, int cluster) {
    QString text;
    int taken = 0;
    for (const Member& m : r.members) {
        if (m.cluster != cluster) continue;
        text += m.name + u' ';
        if (++taken == 5) break;
    }
    return text;
}

QVector<QStringList> TableRows(const Result& r, const kv::rt::TFormatSettings& fs) {
    QVector<QStringList> rows;
    // The sums are gathered in a pass of their own because a cluster's mean is shown in its first
    // row, before its other members are reached.
    std::map<int, std::pair<double, int>> scores;
    for (const Member& m : r.members) {
        auto& s = scores[m.cluster];
        s.first += m.silhouette;
        ++s.second;
    }
    int previous = -1;
    for (const Member& m : r.members) {
        QStringList row{m.name, QString::number(m.cluster), silhouetteFixed(m.silhouette, 3, fs),
                        QString::number(m.alternate), QString(), QString()};
        if (m.cluster != previous) {
            const auto& s = scores[m.cluster];
            row[colScore] = silhouetteFixed(s.first / s.second, 3, fs);
            previous = m.cluster;
        }
        // A silhouette is negative only when b was above both a and 0, so the alternate is then a
        // cluster that has members.
        if (m.silhouette < 0) row[colAlternateItems] = FirstItemsOf(r, m.alternate);
        rows << row;
    }
    return rows;
}

// Members in clusters 2, 2 and 5 give four bars: two in colour 1, a gap, and one in colour 2.
// Colour 0 marks the start, so no gap precedes the first cluster whatever its number.
std::vector<Bar> Bars(const Result& r) {
    std::vector<Bar> bars;
    int previous = 0, color = 0;
    for (std::size_t i = 0; i < r.members.size(); ++i) {
        const Member& m = r.members[i];
        if (color == 0 || m.cluster != previous) {
            if (color > 0) bars.push_back({-1, QString(), 0, 0});
            ++color;
            previous = m.cluster;
        }
        bars.push_back({int(i), m.name + u'\t' + QString::number(m.alternate), m.silhouette, color});
    }
    return bars;
}

QString Title(const Result& r, const kv::rt::TFormatSettings& fs) {
    return QStringLiteral("Average Silhouette Coefficient = ") + silhouetteFixed(r.mean, 3, fs) +
           QStringLiteral("  (") + QString::number(r.negatives) + QStringLiteral(" misclassified)");
}

QString BatchLine(const Result& r, const kv::rt::TFormatSettings& fs) {
    // The share of all similarity that lies within clusters; with a total of 0 it is reported as 0
    // instead of dividing.
    const double within = r.total == 0 ? 0 : r.ownSum / r.total;
    const QString zero = silhouetteFixed(0, 4, fs);
    return QStringList{QString::number(r.k), QString::number(r.members.size()), QString::number(r.negatives),
                       silhouetteFixed(r.mean, 4, fs), zero, silhouetteFixed(within, 4, fs), zero}
        .join(u'\t');
}

std::vector<int> BatchCounts(int n) {
    std::vector<int> out;
    // For 20 items the limit is 19, so the batch runs from 2 to 19; a single item gives an empty
    // list.
    const int m = int(std::nearbyint(0.95 * n));
    for (int k = 2; k <= m; ++k) out.push_back(k);
    return out;
}

}  // namespace Silhouette
