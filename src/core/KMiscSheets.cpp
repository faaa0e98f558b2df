#include "core/KMiscSheets.h"

#include <QStringList>

namespace KMisc {

QStringList SPSSDontRecodeList;

namespace {

constexpr qint64 kMaxRow = 1048576;
constexpr int kMaxLetters = 3;
// Column XFD, counted from 0: the workbook readers take sheets of today's size, so a range may
// reach past the 256 columns (IV) of the oldest sheets.
constexpr int kLastColumn = 16383;

bool cellToNumbers(const QString& cell, int& row, int& column) {
    qsizetype i = 0;
    qint64 c = 0, r = 0;
    while (i < cell.size() && cell[i] >= u'A' && cell[i] <= u'Z') {
        if (i == kMaxLetters) return false;
        c = c * 26 + (cell[i].unicode() - u'A' + 1);
        ++i;
    }
    const qsizetype letters = i;
    while (i < cell.size() && cell[i] >= u'0' && cell[i] <= u'9') {
        r = r * 10 + (cell[i].unicode() - u'0');
        if (r > kMaxRow) return false;
        ++i;
    }
    if (letters == 0 || i == letters || i != cell.size() || r == 0) return false;
    row = int(r - 1);
    column = int(c - 1);
    return true;
}

}  // namespace

bool SpreadsheetRangeToNumbers(const QString& range, int& firstRow, int& firstColumn, int& lastColumn, int& lastRow) {
    const QStringList parts = range.toUpper().split(u':');
    if (parts.size() != 2) return false;
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    if (!cellToNumbers(parts[0].trimmed(), r1, c1) || !cellToNumbers(parts[1].trimmed(), r2, c2)) return false;
    // A last cell before the first would give the readers an empty or upside-down block.
    if (c2 > kLastColumn || r2 < r1 || c2 < c1) return false;
    firstRow = r1;
    firstColumn = c1;
    lastColumn = c2;
    lastRow = r2;
    return true;
}

}  // namespace KMisc
