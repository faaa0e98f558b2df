/*
 * Computes what a clustered heat map shows: the clustering of one axis of a count matrix, row
 * orders, cell colours, the legend and the table of merge steps. ClusterAxis does the heavy work;
 * ClusterLabels, LeafPositions and StatLines then derive their answers from its joins, leaves and
 * merge lines without clustering again. For colour, MakeLegend fixes the range, Intensity maps a
 * value onto 0 to 100 within it, and SchemeColor turns such a number into a colour. Item numbers
 * in a clustering count from 1, positions in the vectors from 0.
 */
#include "multivariate/clusterviews/HeatMap.h"

#include "multivariate/numeric/PMATS.h"
#include "platform/runtime/NumberFormat.h"
#include "statistics/Pmat3.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace HeatMap {

double MaxHeat = 0;
double MinHeat = 0;

void ResetHeatMap() {
    MaxHeat = 0;
    MinHeat = 0;
}

double RaisedMaxHeat(double largest) {
    if (largest > 5 && largest != std::floor(largest)) return std::floor(largest) + 1;
    return largest;
}

namespace {

// Halves go to the even neighbour, as the drawing code rounds.
int r(double x) {
    return int(std::nearbyint(x));
}

int clampByte(int v) {
    return std::clamp(v, 0, 255);
}

QRgb rgb(int red, int green, int blue) {
    return qRgb(clampByte(red), clampByte(green), clampByte(blue));
}

bool nameLess(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

}  // namespace

// Compares items by the cosine of their count vectors, merges them by average linkage, then
// derives the leaf order and the text forms from the joins. The lambda x hides the axis, so the
// rest reads item i, component k for rows and columns alike.
AxisClustering ClusterAxis(const VMatrix& counts, Axis axis, const QStringList& names,
                           const std::function<void(int)>& progress, const kv::rt::TFormatSettings& fs) {
    AxisClustering out;
    const bool rows = axis == axRows;
    const int n = rows ? counts.RowCount() : counts.NbCols();
    const int m = rows ? counts.NbCols() : counts.RowCount();
    auto x = [&](int item, int k) { return rows ? counts.Recall(item, k) : counts.Recall(k, item); };
    out.items = names.mid(0, n);
    while (out.items.size() < n) out.items << QString();
    out.similarity.assign(std::size_t(n) * std::size_t(n), 0.0f);
    out.zeroVector.assign(std::size_t(n), false);
    const int simSpan = rows ? 25 : 50;

    // Indexed by item number from 1; slot 0 is unused.
    std::vector<long double> squares(std::size_t(n) + 1, 0);
    for (int i = 1; i <= n; ++i) {
        long double s = 0;
        for (int k = 1; k <= m; ++k) s += static_cast<long double>(x(i, k)) * x(i, k);
        squares[std::size_t(i)] = s;
        // An item without counts has no direction, so its cosine is undefined. It keeps similarity
        // 0 to the others and 1 to itself, and the flag lets callers tell it apart.
        out.zeroVector[std::size_t(i - 1)] = s == 0;
    }
    for (int i = 1; i <= n; ++i) {
        if (progress && i % 4 == 0) progress(i * simSpan / n);
        for (int j = i; j <= n; ++j) {
            float s = 0;
            if (j == i) {
                s = 1;
            } else if (squares[std::size_t(i)] != 0 && squares[std::size_t(j)] != 0) {
                long double dot = 0;
                for (int k = 1; k <= m; ++k) dot += static_cast<long double>(x(i, k)) * x(j, k);
                // Proportional vectors count as identical: (1, 2) and (2, 4) give 10 / sqrt(5 *
                // 20) = 1.
                s = static_cast<float>(dot / std::sqrt(squares[std::size_t(i)] * squares[std::size_t(j)]));
            }
            // Only pairs with j >= i are computed, so both mirrored cells are filled here.
            out.similarity[std::size_t((i - 1) * n + (j - 1))] = s;
            out.similarity[std::size_t((j - 1) * n + (i - 1))] = s;
        }
    }
    if (progress) progress(simSpan);

    // Merging works on its own copy, which it overwrites.
    if (n >= 2) {
        sMatrix work(n, n);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) work.Store(i, j, out.similarity[std::size_t((i - 1) * n + (j - 1))]);
        // One slot per item, but n items take n - 1 merges, so the last slot is not read below.
        VMatrix schedule(1, n);
        out.joins = AverageLinkage::CLUSV(work, n, schedule, [&](int percent) {
            if (progress) progress(50 + percent / 2);
        });
        for (int k = 1; k <= n - 1; ++k) out.levels.push_back(schedule.Recall(1, k));
    }
    // Tabs separate the two names and the level because MemberText and StatLines split the line on
    // them again.
    for (std::size_t k = 0; k < out.joins.Left.size(); ++k)
        out.agglomeration << out.items[out.joins.Left[k] - 1] + u'\t' + out.items[out.joins.Right[k] - 1] +
                                 u'\t' + kv::rt::FloatToStrF(out.levels[k], kv::rt::ffFixed, 15, 3, fs);
    // A single item has nothing to merge and is leaf 1 by itself; with no items the list is empty.
    out.leaves = n >= 2 ? AverageLinkage::PRETRE(n, out.joins) : std::vector<int>(std::size_t(n), 1);
    // The count and the names in leaf order come first, as CircularDendrogram::Load expects; the
    // join pairs follow as further lines.
    out.leafFile << QString::number(n);
    for (int item : out.leaves) out.leafFile << out.items[item - 1];
    for (std::size_t k = 0; k < out.joins.Left.size(); ++k)
        out.leafFile << QString::number(out.joins.Left[k]) + u' ' + QString::number(out.joins.Right[k]);
    // The cluster list: the leaves sorted by name.
    out.alphabetical = out.leaves;
    std::stable_sort(out.alphabetical.begin(), out.alphabetical.end(),
                     [&](int a, int b) { return nameLess(out.items[a - 1], out.items[b - 1]); });
    if (progress) progress(100);
    return out;
}

// Gives the cluster label of each item when the axis is cut into c clusters. Items start with
// their alphabetical position as label, and the first n - c joins are replayed on top: 5 items in
// 3 clusters take 2 joins. Any c outside 1 to n - 1 leaves each item on its own.
std::vector<int> ClusterLabels(const AxisClustering& axis, int c) {
    const int n = axis.size();
    std::vector<int> labels(std::size_t(n), 1);
    if (c == 1) return labels;
    for (int pos = 1; pos <= int(axis.alphabetical.size()); ++pos)
        labels[std::size_t(axis.alphabetical[pos - 1] - 1)] = pos;
    if (c > 1 && c < n) {
        const int replay = std::min(n - c, int(axis.joins.Left.size()));
        for (int s = 0; s < replay; ++s) {
            const int l1 = labels[std::size_t(axis.joins.Left[s] - 1)];
            const int l2 = labels[std::size_t(axis.joins.Right[s] - 1)];
            // The smaller label survives, so a cluster carries the alphabetical position of its
            // first name. Labels can have gaps: joining 1 and 2 out of four leaves 1, 1, 3, 4.
            const int keep = std::min(l1, l2), drop = std::max(l1, l2);
            for (int& l : labels)
                if (l == drop) l = keep;
        }
    }
    return labels;
}

// Inverts the leaf order: leaves 3, 1, 2 give positions 2, 3, 1 for items 1, 2, 3.
std::vector<int> LeafPositions(const AxisClustering& axis) {
    std::vector<int> pos(std::size_t(axis.size()), 0);
    for (std::size_t p = 0; p < axis.leaves.size(); ++p) pos[std::size_t(axis.leaves[p] - 1)] = int(p) + 1;
    return pos;
}

// Returns the indices from 0 that put the keys in ascending order. Equal keys may change places
// because of the swaps: 2, 2, 1 gives 2, 1, 0, where a stable sort would give 2, 0, 1.
std::vector<int> SelectionSortOrder(const std::vector<double>& keys) {
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> k = keys;
    // Written as i + 1 < size because size - 1 would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < k.size(); ++i) {
        std::size_t best = i;
        for (std::size_t j = i + 1; j < k.size(); ++j)
            if (k[j] < k[best]) best = j;
        if (best != i) {
            std::swap(k[i], k[best]);
            std::swap(order[i], order[best]);
        }
    }
    return order;
}

std::vector<int> SortedRows(TSortOrder order, const QStringList& names, const std::vector<double>& rowSums,
                            const QStringList& codeList) {
    std::vector<int> idx(std::size_t(names.size()));
    std::iota(idx.begin(), idx.end(), 0);
    switch (order) {
        case soFrequency:
            std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
                // Negating both sums sorts the largest first; rows with equal sums keep their
                // given order.
                return -rowSums[std::size_t(a)] < -rowSums[std::size_t(b)];
            });
            break;
        case soCodebook: {
            auto key = [&](int i) {
                for (int p = 0; p < codeList.size(); ++p)
                    if (codeList[p].compare(names[i], Qt::CaseInsensitive) == 0) return p;
                // Names not in the codebook get -1 and so come before the listed ones, in their
                // given order.
                return -1;
            };
            std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return key(a) < key(b); });
            break;
        }
        case soCodeName:
        default:
            std::stable_sort(idx.begin(), idx.end(),
                             [&](int a, int b) { return nameLess(names[a], names[b]); });
            break;
    }
    return idx;
}

// Expects x from 0 to 100. The schemes are piecewise linear, and 10.2 and 5.1 are 255 spread over
// 25 and 50 steps: scheme 2 at x = 10 gives blue 102. Unknown schemes fall back to scheme 0.
QRgb SchemeColor(int scheme, double x) {
    switch (scheme) {
        case 1:
            if (x <= 50) {
                const int v = r(x / 50 * 255);
                return rgb(v, v, 0);
            }
            return rgb(255, 255, r((x - 50) / 50 * 255));
        case 2:
            if (x <= 25) return rgb(0, 0, r(10.2 * x));
            if (x <= 50) {
                const int v = r(10.2 * (x - 25));
                return rgb(v, v, 255);
            }
            if (x <= 75) return rgb(255, 255, 255 - r(10.2 * (x - 50)));
            return rgb(255, 255 - r(10.2 * (x - 75)), 0);
        case 3:
            if (x < 50) return rgb(0, r(5.1 * x), 255 - r(5.1 * x));
            return rgb(255, 255 - r(5.1 * (x - 50)), 0);
        case 4:
            if (x <= 50) return rgb(0, 255 - r(x / 50 * 255), 0);
            return rgb(r((x - 50) / 50 * 255), 0, 0);
        case 5: {
            const int v = r(x / 100 * 255);
            return rgb(v, v, v);
        }
        case 0:
        default: {
            const int v = r(x / 100 * 255);
            return rgb(v, v, 0);
        }
    }
}

// The position in this list is the scheme number SchemeColor takes, so both must change together.
QStringList SchemeNames() {
    return {QStringLiteral("Monochrome #1"), QStringLiteral("Monochrome #2"), QStringLiteral("Multicolor #1"),
            QStringLiteral("Multicolor #2"), QStringLiteral("Multicolor #3"), QStringLiteral("Gray scale")};
}

// minPos and maxPos are percentages of the heat range. With heat 0 to 20 and positions 25 and 75,
// low is 5, high 15, the labels run 5.0, 6.0 up to 15.0, and the factor is 10.
Legend MakeLegend(double maxHeat, double minHeat, int minPos, int maxPos, int scheme,
                  const kv::rt::TFormatSettings& fs) {
    Legend l;
    const double range = maxHeat - minHeat;
    l.low = minHeat + minPos * range / 100;
    const double step = (maxPos - minPos) / 10.0;
    l.decimals = maxHeat * step / 100 < 0.6 ? 2 : 1;
    for (int i = 1; i <= 11; ++i) {
        l.labels << kv::rt::FloatToStrF(range * ((i - 1) * step) / 100 + l.low, kv::rt::ffFixed, 15,
                                        l.decimals, fs) +
                        u'%';
        // The swatches cover the whole scheme from 0 to 100 however narrow the chosen range is.
        l.swatches.push_back(SchemeColor(scheme, (i - 1) * 10));
    }
    l.high = l.low + (maxPos - minPos) * range / 100;
    l.empty = l.high == l.low;
    // The zero avoids a division by zero when both ends coincide; Intensity checks empty before
    // using the factor.
    l.factor = l.empty ? 0 : 100 / (l.high - l.low);
    return l;
}

// With low 5 and factor 10 a value of 8 gives 30; values beyond the ends are clamped. An empty
// range leaves only two answers, 100 above low and 0 otherwise.
double Intensity(double value, const Legend& legend) {
    if (legend.empty) return value > legend.low ? 100 : 0;
    const double x = (value - legend.low) * legend.factor;
    return std::clamp(x, 0.0, 100.0);
}

bool CellValue(const QString& text, double& value) {
    QString t = text.trimmed();
    if (t.isEmpty()) {
        value = 0;
        return true;
    }
    t.replace(u',', u'.');
    bool ok = false;
    value = t.toDouble(&ok);
    return ok;
}

// Searches back from the step before, because a merged group goes on under an item name and the
// latest merge holding that name is the current group. After "A, B" as step 1, A in step 2 shows
// as Node 1, while a new C shows as its own name.
QString MemberText(const QStringList& agglomeration, int step, const QString& name) {
    for (int k = step - 1; k >= 1; --k) {
        const QStringList f = agglomeration.value(k - 1).split(u'\t');
        if (f.value(0) == name || f.value(1) == name) return QStringLiteral(" Node ") + QString::number(k);
    }
    return u' ' + name;
}

QVector<QStringList> StatLines(const QStringList& rowAgglomeration, const QStringList& columnAgglomeration) {
    const int r = int(rowAgglomeration.size()), c = int(columnAgglomeration.size());
    // Seven rows besides the merges: a title, a blank and the headers for each block, and one
    // blank between the blocks. With r = 2 and c = 1 there are 10 rows, and the second title is
    // row 7.
    QVector<QStringList> out(r + c + 7, QStringList(4));
    const QStringList headers{QStringLiteral("Node"), QStringLiteral("Group 1"), QStringLiteral("Group 2"),
                              QStringLiteral("Similarity")};
    auto fill = [&](int titleRow, const QString& title, const QStringList& agglomeration) {
        // Rows are counted from 1 here, as the table shows them.
        out[titleRow - 1][0] = title;
        out[titleRow + 1] = headers;
        for (int k = 1; k <= agglomeration.size(); ++k) {
            const QStringList f = agglomeration[k - 1].split(u'\t');
            out[titleRow + 1 + k] = {QString::number(k), MemberText(agglomeration, k, f.value(0)),
                                     MemberText(agglomeration, k, f.value(1)), f.value(2)};
        }
    };
    fill(1, QStringLiteral("Clustering progress of rows"), rowAgglomeration);
    fill(r + 5, QStringLiteral("Clustering progress of columns"), columnAgglomeration);
    return out;
}

// Each target pixel takes the darkest pixel of the source block it covers, so thin dark lines
// survive where averaging would fade them.
QImage ShrinkKeepingLines(const QImage& image, int width, int height) {
    if (image.isNull() || width <= 0 || height <= 0) return {};
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    QImage out(width, height, QImage::Format_RGB32);
    const qint64 sw = src.width(), sh = src.height();
    for (int y = 0; y < height; ++y) {
        const int y0 = int(y * sh / height);
        // At least one source row is read even when the picture is enlarged. Shrinking 10 rows to
        // 4 takes rows 0-1, 2-4, 5-6 and 7-9, without gaps or overlap.
        const int y1 = std::max(y0 + 1, int((y + 1) * sh / height));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int x0 = int(x * sw / width);
            const int x1 = std::max(x0 + 1, int((x + 1) * sw / width));
            QRgb darkest = qRgb(255, 255, 255);
            for (int sy = y0; sy < y1; ++sy) {
                const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
                for (int sx = x0; sx < x1; ++sx)
                    if (qGray(in[sx]) < qGray(darkest)) darkest = in[sx];
            }
            line[x] = darkest;
        }
    }
    return out;
}

}  // namespace HeatMap
