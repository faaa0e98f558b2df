/*
 * Ranks the rows of a score table for each group and lays the row names out as a grid. Row 0 of
 * the source holds the group labels and column 0 the names; BuildLists keeps only row numbers and
 * scores, which DisplayWordGrid turns back into names. The lists are therefore valid only with the
 * source they were built from, rows in the same order. RemoveCode takes a row out of the lists
 * between the two steps and leaves the source alone.
 */
#include "statistics/TopWords.h"

#include <algorithm>
#include <cmath>

#include "core/KMiscNumbers.h"

namespace TopWords {

Lists BuildLists(const QVector<QStringList>& source, int groups, int position) {
    Lists l;
    const int t = Threshold(position);
    l.most.resize(std::max(0, groups));
    l.least.resize(std::max(0, groups));
    // Equal scores come in the order of their row numbers compared as texts ("10" before "9").
    auto order = [](const Entry& a, const Entry& b) {
        // Least entries hold absolute scores, so this puts the most strongly negative one first in
        // their lists.
        if (a.score != b.score) return a.score > b.score;
        return QString::number(a.row) < QString::number(b.row);
    };
    for (int g = 1; g <= groups; ++g) {
        QVector<Entry>& most = l.most[g - 1];
        QVector<Entry>& least = l.least[g - 1];
        for (int r = 1; r < source.size(); ++r) {
            // Group g is column g of the source but index g - 1 of the lists. A row too short for
            // the column gives an empty text, which counts as 0.
            const QString cell = source[r].value(g).trimmed();
            double v = cell.isEmpty() ? 0.0 : KMisc::RobustStrToFloat(cell);
            if (v == KMisc::SysMiss || !std::isfinite(v)) v = 0;
            // Scores are compared in whole thousandths: -2.5 becomes -2500, fails the first test,
            // and enters the least list as 2500 if that exceeds the threshold.
            const int s = int(std::lround(v * 1000));
            if (s > t)
                most.append({r, s});
            else if (std::abs(s) > t)
                least.append({r, std::abs(s)});
        }
        std::stable_sort(most.begin(), most.end(), order);
        std::stable_sort(least.begin(), least.end(), order);
        // Cut only after sorting, so the weakest entries are the ones dropped.
        if (most.size() > kMaxEntries) most.resize(kMaxEntries);
        if (least.size() > kMaxEntries) least.resize(kMaxEntries);
        l.maxMost = std::max(l.maxMost, int(most.size()));
        l.maxLeast = std::max(l.maxLeast, int(least.size()));
    }
    return l;
}

// A kind other than dkMost or dkLeast takes the longer of the two maxima. With atLeastFive, 2
// becomes 5 and 8 stays 8.
int SpinMaximum(const Lists& l, int kind, bool atLeastFive) {
    int m = kind == dkMost ? l.maxMost : kind == dkLeast ? l.maxLeast : std::max(l.maxMost, l.maxLeast);
    return atLeastFive ? std::max(5, m) : m;
}

// The search has no early exit, so the last of several rows with the same name is removed. The
// result tells whether the name is in the source, not whether a list held it. Entries cut off
// earlier by kMaxEntries do not move up to fill the gap.
bool RemoveCode(const QVector<QStringList>& source, Lists& l, const QString& code) {
    int row = -1;
    for (int r = 1; r < source.size(); ++r)
        if (source[r].value(0) == code) row = r;
    if (row < 0) return false;
    auto drop = [row](QVector<QVector<Entry>>& lists) {
        for (QVector<Entry>& list : lists)
            list.erase(std::remove_if(list.begin(), list.end(), [row](const Entry& e) { return e.row == row; }),
                       list.end());
    };
    drop(l.most);
    drop(l.least);
    return true;
}

Layout DisplayWordGrid(const QVector<QStringList>& source, const Lists& l, int groups, int kind, int n,
                       bool flipped) {
    Layout out;
    const bool both = kind == dkBoth;
    // With both kinds, 3 groups and n = 5 there are 6 columns and 5 + 2 = 7 rows. At least two
    // lines are made, so a single group shown with one kind leaves a spare column with ckNone and
    // group -1.
    const int lines = both ? std::max(2, 2 * groups) : std::max(2, groups);  // group lines
    const int fixed = both ? 2 : 1;
    // Built as "groups along columns", then transposed when flipped.
    const int rows = n + fixed, cols = lines;
    QVector<QStringList> cells(rows, QStringList(cols));
    QVector<QVector<int>> kinds(rows, QVector<int>(cols, ckNone));
    QVector<QVector<int>> groupOf(rows, QVector<int>(cols, -1));
    QVector<Span> spans;
    const QStringList& header = source.value(0);
    auto name = [&](const Entry& e) { return source.value(e.row).value(0); };
    // The lists are indexed directly by g, so groups must not exceed the number given to
    // BuildLists.
    for (int g = 0; g < groups; ++g) {
        const QString label = header.value(g + 1);
        if (both) {
            cells[0][2 * g] = label;
            // Group g owns columns 2g and 2g + 1, and its label spans the pair; g = 2 covers
            // columns 4 and 5.
            spans.append({0, 2 * g, 1, 2});
            cells[1][2 * g] = QStringLiteral("Most");
            cells[1][2 * g + 1] = QStringLiteral("Least");
        } else {
            cells[0][g] = label;
        }
        // Rows past the end of a list keep an empty text but still carry their kind and group.
        for (int k = 0; k < n; ++k) {
            const int r = fixed + k;
            if (both) {
                groupOf[r][2 * g] = groupOf[r][2 * g + 1] = g;
                kinds[r][2 * g] = ckMost;
                kinds[r][2 * g + 1] = ckLeast;
                if (k < l.most[g].size()) cells[r][2 * g] = name(l.most[g][k]);
                if (k < l.least[g].size()) cells[r][2 * g + 1] = name(l.least[g][k]);
            } else {
                const QVector<Entry>& list = kind == dkMost ? l.most[g] : l.least[g];
                groupOf[r][g] = g;
                kinds[r][g] = kind == dkMost ? ckMost : ckLeast;
                if (k < list.size()) cells[r][g] = name(list[k]);
            }
        }
    }
    if (!flipped) {
        out.rows = rows;
        out.cols = cols;
        out.fixedRows = fixed;
        out.cells = cells;
        out.kinds = kinds;
        out.groupOf = groupOf;
        out.spans = spans;
        return out;
    }
    // Flipping swaps the indexes of each cell, so the heading rows become fixed columns.
    out.rows = cols;
    out.cols = rows;
    out.fixedCols = fixed;
    out.cells = QVector<QStringList>(cols, QStringList(rows));
    out.kinds = QVector<QVector<int>>(cols, QVector<int>(rows, ckNone));
    out.groupOf = QVector<QVector<int>>(cols, QVector<int>(rows, -1));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            out.cells[c][r] = cells[r][c];
            out.kinds[c][r] = kinds[r][c];
            out.groupOf[c][r] = groupOf[r][c];
        }
    // A span is turned with its cells: {0, 4, 1, 2} becomes {4, 0, 2, 1}.
    for (const Span& s : spans) out.spans.append({s.col, s.row, s.colSpan, s.rowSpan});
    return out;
}

}  // namespace TopWords
