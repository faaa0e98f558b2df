#pragma once

// The deviation table without the window: for every group of a crosstab shown as adjusted
// residuals, the codes used much more (most) and much less (least) than expected, and the grid
// that lays them out.

#include <QString>
#include <QStringList>
#include <QVector>

namespace TopWords {

enum TDisplayKind { dkMost = 0, dkLeast = 1, dkBoth = 2 };
inline constexpr int kMaxEntries = 50;

struct Entry {
    int row = 0;    // row of the code in the source grid
    int score = 0;  // |residual| x 1000, rounded
};

struct Lists {
    QVector<QVector<Entry>> most, least;  // by group, from 0
    int maxMost = 0, maxLeast = 0;
};

// The threshold, in thousandths of a residual, of a sensitivity position (50..200).
inline int Threshold(int position) { return 2500 - 10 * position; }

// source: row 0 the group labels (columns 1..groups), column 0 the code names, cells residuals.
Lists BuildLists(const QVector<QStringList>& source, int groups, int position);
// The spin box's maximum for a display kind; at least 5 when atLeastFive.
int SpinMaximum(const Lists& lists, int displayKind, bool atLeastFive);
// Removes the code (the last source row of that name) from every list; false when not found.
bool RemoveCode(const QVector<QStringList>& source, Lists& lists, const QString& code);

enum TCellKind { ckNone = 0, ckMost = 1, ckLeast = 2 };
struct Span {
    int row, col, rowSpan, colSpan;
};
struct Layout {
    int rows = 0, cols = 0, fixedRows = 0, fixedCols = 0;
    QVector<QStringList> cells;      // [row][col]
    QVector<QVector<int>> kinds;     // TCellKind of each cell
    QVector<Span> spans;             // merged label cells
    // The group of a cell outside the fixed part, -1 elsewhere.
    QVector<QVector<int>> groupOf;
};
Layout DisplayWordGrid(const QVector<QStringList>& source, const Lists& lists, int groups, int displayKind, int n,
                       bool flipped);

}  // namespace TopWords
