#pragma once

#include "platform/chart/Chart.h"

#include <QFont>
#include <QImage>
#include <QMap>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <functional>

// The bubble chart without its window: a table of numbers shown as circles whose areas grow with
// the values. Row 0 holds the column labels (with a leading blank, drawn turned by 90 degrees),
// column 0 the row labels (with a trailing blank); cells hold the values as text. The model also
// flips rows and columns, removes rows and columns, keeps the colours chosen for cells, gives
// the codes and values behind selected cells, and draws the picture the output commands use.
namespace BubblePlotDFM {

using kv::chart::TColor;

inline constexpr int kMaxDiameter = 70;

// A cell of the grid: column c, row r.
struct Cell {
    int c = 0, r = 0;
    bool operator==(const Cell&) const = default;
};
inline size_t qHash(const Cell& cell, size_t seed = 0) noexcept { return ::qHash(qint64(cell.c) << 32 | cell.r, seed); }

// The number of a cell text: "%" removed, trimmed; false when it is no number.
bool CellNumber(const QString& text, double& value);

class TBubbleModel {
public:
    QVector<QStringList> grid;  // grid[r][c]
    QString title;
    double maxValue = 0;        // M
    int bubbleSize = 40;        // S, 20 to 150
    std::array<double, kMaxDiameter + 1> thresholds{};  // t[1..70]
    QMap<QString, TColor> cellColors;  // "row label<TAB>column label", both trimmed
    bool flipped = false;
    bool fromCrosstab = false;  // segments can be retrieved

    int rowCount() const { return int(grid.size()); }
    int colCount() const { return grid.isEmpty() ? 0 : int(grid[0].size()); }

    // A crosstab: as many rows as the grid, nbCols value columns.
    void LoadData(const QVector<QStringList>& source, int nbCols, const QString& title, bool crosstab);
    // A co-occurrence table: whole (block empty) or the block of cells given (left, top, right,
    // bottom, in the source's columns and rows).
    void LoadCoocdata(const QVector<QStringList>& source, const QRect& block, const QString& title);
    // S := size; the thresholds follow.
    void SetBubbleSize(int size);
    void SetCriteria();
    // The diameter of a value: 0 for none or less, else the first i with value <= t[i], 70 past t[69].
    int GetCirc(double value) const;
    int CellDiameter(int c, int r) const;
    // The bubble's square inside a cell rectangle.
    QRect BubbleRect(const QRect& cellRect, int diameter) const;
    // The colour of a cell: the cell's own, else the code's (the row label, the column label when
    // flipped) from codeColor, else red.
    TColor CellColor(int c, int r, const std::function<bool(const QString& code, TColor& color)>& codeColor) const;

    QString RowLabel(int r) const { return grid.value(r).value(0).trimmed(); }
    QString ColLabel(int c) const { return grid.value(0).value(c).trimmed(); }
    QString CellKey(int c, int r) const { return RowLabel(r) + u'\t' + ColLabel(c); }

    void SingleColor(TColor color);
    void CodebookColors() { cellColors.clear(); }
    void SetColor(const QSet<Cell>& cells, TColor color);
    void Flip();
    void RemoveRows(const QSet<Cell>& selected);
    void RemoveColumns(const QSet<Cell>& selected);

    // The codes and values behind selected cells: the code is the row label (column label when
    // flipped), expanded to its member codes; the value the other label turned into its value
    // through the variable's value-label lines. Both sorted, without duplicates.
    void RetrievalLists(const QSet<Cell>& selected, const std::function<QString(const QString&)>& expand,
                        const QStringList& labelLines, QStringList& codes, QStringList& values) const;

    // The picture of the chart: title, turned column labels, row labels and bubbles. Row and
    // column sizes are those of the screen grid (row 0 and column 0 given, the others S).
    QImage Picture(const QFont& titleFont, const QFont& labelFont, int row0Height, int col0Width,
                   const std::function<bool(const QString&, TColor&)>& codeColor) const;
};

// A font as the window shows it: " name ", then "Bold ", "Italic ", "Underline ", then the size.
QString FontString(const QFont& font);

}  // namespace BubblePlotDFM
