#include "multivariate/cooccurrence/AverageLinkage.h"

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/NumberFormat.h"
#include "statistics/Pmat3.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace AverageLinkage {

namespace {

// The best pair a row offers: the largest similarity to a later cluster, the later cluster
// winning ties. col 0: the row has no later cluster.
struct RowBest {
    float value = 0;
    int col = 0;
};

}  // namespace

TJoinList CLUSV(sMatrix& matrix, int n, VMatrix& schedule, const std::function<void(int)>& progress)
{
    // The similarities of the current clusters live at their labels' cells of the upper triangle
    // (row label < column label). Scanning current clusters in label order is the scan of the
    // shrinking matrix in row-then-column order, since labels stay in ascending order; each row
    // remembers its best pair, so a step rescans only the rows whose best pair it changed.
    TJoinList joins;
    if (n < 2) return joins;
    joins.Left.reserve(static_cast<std::size_t>(n - 1));
    joins.Right.reserve(static_cast<std::size_t>(n - 1));
    std::vector<int> size(static_cast<std::size_t>(n + 1), 1);
    std::vector<int> next(static_cast<std::size_t>(n + 2)), prev(static_cast<std::size_t>(n + 2));
    for (int i = 0; i <= n + 1; ++i) {
        next[i] = i + 1;
        prev[i] = i - 1;
    }
    const int end = n + 1;  // next[] of the last cluster; next[0] is the first
    std::vector<RowBest> best(static_cast<std::size_t>(n + 1));
    auto rescan = [&](int i) {
        const float* row = matrix.RecallRow(i);
        RowBest b;
        b.value = 0;
        b.col = 0;
        for (int j = next[i]; j != end; j = next[j])
            if (b.col == 0 || row[j - 1] >= b.value) b = RowBest{row[j - 1], j};
        best[i] = b;
    };
    for (int i = 1; i <= n; ++i) rescan(i);

    for (int k = 1; k <= n - 1; ++k) {
        if (progress && k % 2 == 1) progress(k * 100 / (n - 1));
        // SCAN
        double bestValue = -10000;
        int p = 0;
        for (int i = next[0]; i != end; i = next[i])
            if (best[i].col != 0 && best[i].value >= bestValue) {
                bestValue = best[i].value;
                p = i;
            }
        if (p == 0) p = next[0];  // every similarity below -10000: the first pair
        const int q = best[p].col != 0 ? best[p].col : next[p];
        const double s = matrix.Recall(p, q);
        schedule.Store(1, k, s);
        joins.Left.push_back(p);
        joins.Right.push_back(q);

        // ARRANGE: the joined cluster's similarity to every other is the size-weighted mean.
        const double sp = size[p], sq = size[q];
        // Row i's own cells are read, and both mirror cells written, so that a matrix whose
        // triangles differ in the last bit gives the same joins as the shrinking matrix would.
        for (int i = next[0]; i != end; i = next[i]) {
            if (i == p || i == q) continue;
            float* row = matrix.RecallRow(i);
            const float merged = static_cast<float>((row[p - 1] * sp + row[q - 1] * sq) / (sp + sq));
            row[p - 1] = merged;
            matrix.RecallRow(p)[i - 1] = merged;
        }
        size[p] += size[q];
        next[prev[q]] = next[q];
        prev[next[q]] = prev[q];

        // Rows before p saw their cell at p change and their cell at q vanish; rows between p
        // and q lost their cell at q; row p changed entirely; rows after q are untouched.
        for (int i = next[0]; i != end && i < q; i = next[i]) {
            if (i == p) {
                rescan(p);
                continue;
            }
            RowBest& b = best[i];
            if (b.col == q || b.col == p) {
                rescan(i);
            } else if (i < p) {
                const float v = matrix.RecallRow(i)[p - 1];
                if (v > b.value || (v == b.value && p > b.col)) b = RowBest{v, p};
            }
        }
    }
    return joins;
}

QStringList NEWTREE(int n, const TJoinList& joins, const VMatrix& schedule, const QStringList& names,
                    int& numClusters, const QString& fileName, const kv::rt::TFormatSettings& fs)
{
    const int steps = static_cast<int>(joins.Left.size());
    if (numClusters == 0 && steps > 0) {
        const double threshold = std::fabs(schedule.Recall(1, 1) - schedule.Recall(1, steps)) / 2.5;
        int proposal = 0;
        for (int k = 1; k <= steps; ++k)
            if (schedule.Recall(1, k) < threshold) ++proposal;
        numClusters = std::min(proposal, n / 4);
    }
    QStringList lines;
    for (int k = 1; k <= steps; ++k) {
        const double s = std::min(schedule.Recall(1, k), 1.0);
        lines << names.value(joins.Left[k - 1] - 1) + u'\t' + names.value(joins.Right[k - 1] - 1) + u'\t' +
                     kv::rt::FloatToStrF(s, kv::rt::ffFixed, 15, 3, fs);
    }
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw kv::rt::EInOutError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
    return lines;
}

void ChangeColor(std::vector<int>& colors, int oldNumber, int newNumber)
{
    for (std::size_t i = 1; i < colors.size(); ++i)
        if (colors[i] == oldNumber) colors[i] = newNumber;
}

std::vector<int> ClusterNumbers(int n, int k, const TJoinList& joins, const std::vector<int>& leafOrder)
{
    std::vector<int> colors(static_cast<std::size_t>(n + 1), 1);
    if (k == 1) return colors;
    // Every item starts with its place in the leaf order; replaying a join gives both groups the
    // smaller number, so a group ends with the place of its first member.
    for (int pos = 0; pos < n && pos < static_cast<int>(leafOrder.size()); ++pos) colors[leafOrder[pos]] = pos + 1;
    const int replay = (k <= 0 || k >= n) ? 0 : std::min(n - k, static_cast<int>(joins.Left.size()));
    for (int s = 0; s < replay; ++s) {
        const int a = colors[joins.Left[s]], b = colors[joins.Right[s]];
        ChangeColor(colors, std::max(a, b), std::min(a, b));
    }
    // Number the groups 1, 2, 3 ... from the top of the dendrogram down.
    std::vector<int> renumber(static_cast<std::size_t>(n + 1), 0);
    int nextNumber = 0;
    for (int pos = 0; pos < n && pos < static_cast<int>(leafOrder.size()); ++pos) {
        int& number = renumber[colors[leafOrder[pos]]];
        if (number == 0) number = ++nextNumber;
    }
    for (int i = 1; i <= n; ++i) colors[i] = renumber[colors[i]];
    return colors;
}

void BoostClusters(Ordixdyn::T2dMatrix& distances, const std::vector<int>& colors, int k)
{
    if (k == 1) return;
    const int n = distances.NumRows();
    double sum = 0;
    long long pairs = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            if (i != j && colors[i] != colors[j]) {
                sum += distances.GetVal(i, j);
                ++pairs;
            }
    // Without a pair in different clusters no distance is within a cluster either, unless every
    // item shares one cluster; then there is no mean to cap at and the distances only shrink.
    const double cap = pairs > 0 ? 0.9 * (sum / static_cast<double>(pairs)) : -1;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            if (i == j) continue;
            double d = distances.GetVal(i, j);
            if (colors[i] == colors[j]) {
                d *= 0.9;
                if (cap >= 0 && d > cap) d = cap;
            } else {
                d *= 1.1;
            }
            distances.SetVal(i, j, d);
        }
}

}  // namespace AverageLinkage
