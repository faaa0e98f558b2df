/*
 * Turns a crosstab into map data. Compute filters the rows and columns, passes a transposed table
 * to the engine and keeps its results in an Analysis, which Ratio and StatLines read through its
 * coordinate accessors. Prune extends the lists of removed labels that Compute takes. The two
 * label functions work on positions alone and need no Analysis. Crosstab and engine matrices count
 * from 1, the lists here from 0, hence the + 1 where the two meet.
 */
#include "multivariate/maps/Pco.h"

#include "multivariate/numeric/OrdixCA.h"
#include "platform/runtime/NumberFormat.h"
#include "statistics/Pmat3.h"

#include <algorithm>
#include <cmath>

namespace Pco {

Analysis Compute(const VMatrix& cross, const QStringList& codes, const QStringList& groups,
                 const QStringList& removedCodes, const QStringList& removedGroups) {
    Analysis a;
    // Only positions that have both a label and a crosstab row or column take part; a surplus on
    // either side is ignored.
    const int nCodes = std::min<int>(int(codes.size()), cross.RowCount());
    const int nGroups = std::min<int>(int(groups.size()), cross.NbCols());
    QVector<int> keptCodes, keptGroups;
    for (int c = 0; c < nCodes; ++c)
        if (!removedCodes.contains(codes[c])) keptCodes << c;
    for (int g = 0; g < nGroups; ++g)
        if (!removedGroups.contains(groups[g])) keptGroups << g;
    for (int c : keptCodes) a.codes << codes[c];
    for (int g : keptGroups) a.groups << groups[g];
    // A table yields one axis less than its shorter side, and at most three are kept: 5 groups and
    // 3 codes give 2 axes, 9 and 7 give 3. A single group or code gives 0, and the early return
    // then leaves results null, so no coordinate may be read.
    a.axes = std::min(std::max(int(std::min(keptGroups.size(), keptCodes.size())) - 1, 0), 3);
    if (a.axes == 0) return a;
    // The engine's table is the crosstab turned over: groups become rows and codes columns, which
    // is why the indexes swap between SetVal and Recall.
    Ordixdyn2::T2dMatrix table(int(keptGroups.size()), int(keptCodes.size()));
    for (int j = 0; j < keptCodes.size(); ++j)
        for (int i = 0; i < keptGroups.size(); ++i)
            table.SetVal(i + 1, j + 1, cross.Recall(keptCodes[j] + 1, keptGroups[i] + 1));
    int axes = a.axes;
    Do_CA(table, axes, a.results);
    // The count passed to the engine is a separate variable, so whatever comes back can lower
    // a.axes but not lift it above the limit computed above.
    a.axes = std::min(axes, a.axes);
    if (a.axes <= 0) {
        a.axes = 0;
        return a;
    }
    a.ratio2D = Ratio(a, std::min(a.axes, 2));
    a.ratio3D = a.axes == 3 ? Ratio(a, 3) : a.ratio2D;
    return a;
}

// Compares the extremes of codes and groups, pooled over the axes, on the positive and the
// negative side, and takes the smaller quotient so that neither side of the scaled groups
// overshoots. Codes from -1 to 2 and groups from -0.5 to 0.8 give 2.5 and 2, so 2 is chosen. Needs
// a.results.
double Ratio(const Analysis& a, int axes) {
    double cmin = 1000, cmax = -1000, gmin = 1000, gmax = -1000;
    for (int axis = 1; axis <= axes; ++axis) {
        for (int c = 0; c < a.codes.size(); ++c) {
            cmin = std::min(cmin, a.code(c, axis));
            cmax = std::max(cmax, a.code(c, axis));
        }
        for (int g = 0; g < a.groups.size(); ++g) {
            gmin = std::min(gmin, a.group(g, axis));
            gmax = std::max(gmax, a.group(g, axis));
        }
    }
    // The group extremes are divisors below, so an extreme of exactly 0 is replaced by a small
    // value.
    auto nonZero = [](double& v) {
        if (v == 0) v = -0.01;
    };
    nonZero(cmin);
    nonZero(cmax);
    nonZero(gmin);
    nonZero(gmax);
    double ratio = std::min(cmax / gmax, cmin / gmin);
    // A final adjustment by a few percent: 2 becomes 1.92, while 0.5 becomes 0.525.
    ratio *= ratio <= 1 ? 1.05 : 0.96;
    return ratio;
}

void Prune(const VMatrix& cross, const QStringList& codes, const QStringList& groups,
           QStringList& removedCodes, QStringList& removedGroups) {
    const int nCodes = std::min<int>(int(codes.size()), cross.RowCount());
    const int nGroups = std::min<int>(int(groups.size()), cross.NbCols());
    bool changed = true;
    // Dropping a group can empty a code and the reverse, so passes repeat until one removes
    // nothing. A code counted only in a group that has just gone sums to 0 and follows in the same
    // pass, since codes are tested second. The loop ends because each further pass needs a newly
    // removed label. Removal goes by label text, so equal labels leave together.
    while (changed) {
        changed = false;
        for (int g = 0; g < nGroups; ++g) {
            if (removedGroups.contains(groups[g])) continue;
            double sum = 0;
            for (int c = 0; c < nCodes; ++c)
                if (!removedCodes.contains(codes[c])) sum += cross.Recall(c + 1, g + 1);
            if (sum < 0.1) {
                removedGroups << groups[g];
                changed = true;
            }
        }
        for (int c = 0; c < nCodes; ++c) {
            if (removedCodes.contains(codes[c])) continue;
            double sum = 0;
            for (int g = 0; g < nGroups; ++g)
                if (!removedGroups.contains(groups[g])) sum += cross.Recall(c + 1, g + 1);
            if (sum < 0.1) {
                removedCodes << codes[c];
                changed = true;
            }
        }
    }
    removedCodes.sort();
    removedGroups.sort();
}

QVector<QStringList> StatLines(const Analysis& a, const kv::rt::TFormatSettings& fs) {
    // The eigenvalue block needs three number columns even when there are fewer axes, so rows have
    // at least 5 cells.
    const int columns = 2 + std::max(a.axes, 3);
    QVector<QStringList> out;
    // Hands back an index rather than a reference, because a later append may move the rows in
    // memory.
    auto row = [&] {
        out.append(QStringList(columns));
        return out.size() - 1;
    };
    auto number = [&](double v) { return kv::rt::FloatToStrF(v, kv::rt::ffFixed, 15, 3, fs); };
    row();
    out[row()][0] = QStringLiteral("EIGENVALUES");
    const qsizetype head = row();
    out[head][2] = QStringLiteral("Eigenvalues");
    out[head][3] = QStringLiteral("Percentages");
    out[head][4] = QStringLiteral("Cumul. Percent");
    for (int axis = 1; axis <= a.axes; ++axis) {
        const qsizetype r = row();
        // Rows 1 to 3 of the engine's eigenvalue matrix match the three headings above in order.
        // With 0 axes this loop never runs, so a null results is not touched.
        for (int k = 1; k <= 3; ++k) out[r][1 + k] = number(a.results->EigenResults.GetVal(k, axis));
    }
    auto section = [&](const QString& title, const QStringList& labels, bool groups) {
        out[row()][0] = title;
        const qsizetype axesRow = row();
        for (int axis = 1; axis <= a.axes; ++axis)
            out[axesRow][1 + axis] = QStringLiteral("Axes ") + QString::number(axis);
        for (int i = 0; i < labels.size(); ++i) {
            const qsizetype r = row();
            out[r][1] = labels[i];
            for (int axis = 1; axis <= a.axes; ++axis)
                out[r][1 + axis] = number(groups ? a.group(i, axis) : a.code(i, axis));
        }
    };
    section(QStringLiteral("VARIABLES COORDINATES"), a.groups, true);
    row();
    section(QStringLiteral("CODES COORDINATES"), a.codes, false);
    return out;
}

std::pair<int, int> PlottedAxes(int choice, int axes) {
    // Choices 1 and 2 count only when there is a third axis; otherwise axes 1 and 2 are plotted.
    if (axes <= 1) return {1, 1};
    if (axes == 3 && choice == 1) return {1, 3};
    if (axes == 3 && choice == 2) return {2, 3};
    return {1, 2};
}

std::vector<int> SpreadLabels(const std::vector<MapLabel>& labels, int labelHeight, bool groups,
                              int chartHeight, const std::function<qint64()>& elapsedMs, double depthStep) {
    // Lies far beyond real pixel positions, so a failed direction loses the distance comparison in
    // adjust to one that succeeded.
    constexpr int kFailed = 100000;
    // A text height of 17 gives gaps of 11 and 55 pixels, widened for groups to 19 and 77.
    int vGap = int(std::nearbyint(labelHeight / 1.7)) + 1;
    int hGap = 5 * vGap;
    if (groups) {
        vGap = int(std::nearbyint(1.7 * vGap));
        hGap = int(std::nearbyint(1.4 * hGap));
    }
    const int maxShift = (chartHeight - 20) / 10;
    // Work items in key order; y is the current position.
    struct Item {
        int x, y, index;
        qint64 key;
        double z;
    };
    std::vector<Item> items;
    for (std::size_t i = 0; i < labels.size(); ++i)
        items.push_back({labels[i].x, labels[i].y, int(i), labels[i].key, labels[i].z});
    auto close3D = [&](int a, int b) {
        return depthStep <= 0 || std::abs(items[a].z - items[b].z) < depthStep;
    };
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    const int n = int(items.size());

    // Looks for a free row for label u, starting at candidate and jumping just past each label in
    // the way. Each jump goes further in the same direction, so the search ends, at the latest
    // when the shift from the label's current position reaches maxShift.
    auto find = [&](int u, int candidate, int direction) {
        for (int i = 0; i < n; ++i) {
            if (i == u) continue;
            if (std::abs(items[i].x - items[u].x) < hGap && std::abs(items[i].y - candidate) < vGap &&
                close3D(i, u)) {
                candidate = items[i].y + direction * vGap;
                if (std::abs(candidate - items[u].y) >= maxShift) return kFailed;
                i = -1;  // search again from the first item
            }
        }
        return candidate;
    };
    auto adjust = [&](int u, int e) {
        const int below = find(u, items[e].y + vGap, 1);
        const int above = find(u, items[e].y - vGap, -1);
        // Pixel rows grow downwards, so the smaller y is above. The nearer place wins and a tie
        // goes above; if both searches failed, chosen is kFailed and the label stays put.
        const int chosen = std::abs(above - items[u].y) <= std::abs(below - items[u].y) ? above : below;
        if (chosen == kFailed) return false;
        items[u].y = chosen;
        return true;
    };
    // A label that found no room in the first pass gets a second try after its neighbours have
    // moved. Walking backwards through the ascending sort handles the largest keys first.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass > 0 && elapsedMs && elapsedMs() > 5000) break;
        for (int u = n - 1; u >= 0; --u)
            for (int e = n - 1; e >= 0; --e) {
                if (e == u) continue;
                if (std::abs(items[u].x - items[e].x) < hGap && std::abs(items[u].y - items[e].y) < vGap &&
                    close3D(u, e) && adjust(u, e))
                    break;
            }
    }
    std::vector<int> out(labels.size());
    for (const Item& it : items) out[std::size_t(it.index)] = it.y;
    return out;
}

std::vector<QRectF> SeparateCoincidentLabels(std::vector<QRectF> boxes) {
    for (size_t i = 1; i < boxes.size(); ++i) {
        // Boxes before i are final, and each try is measured from this starting place, not from
        // the previous try.
        const QRectF start = boxes[i];
        const auto covered = [&](const QRectF& box) {
            for (size_t j = 0; j < i; ++j)
                if (boxes[j].contains(box.center())) return true;
            return false;
        };
        // Below, above, twice below, ...: at most one step per label before it finds a free place.
        for (size_t step = 1; covered(boxes[i]) && step <= 2 * i + 1; ++step) {
            // Steps 1, 2, 3, 4 give offsets of 1, -1, 2, -2 heights. Of three identical boxes the
            // second moves one height down, and the third, finding that place taken, goes one
            // height up.
            const double rows = double((step + 1) / 2) * (step % 2 == 1 ? 1 : -1);
            boxes[i] = start.translated(0, rows * start.height());
        }
    }
    return boxes;
}

}  // namespace Pco
