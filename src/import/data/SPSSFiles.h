#pragma once

// A result grid written as a compressed SPSS system file (".sav"). Row 0 of the grid holds the
// column titles, every further row one case. Per column:
//   name     the title fixed to an SPSS name (FixVarName), unique in the file; it also replaces
//            the title in the grid
//   label    the title, when it differs from its fixed name before any uniqueness suffix
//   type     numeric, or a string of the width of its longest text (at most 250 bytes)
//   format   F with the column's largest count of decimals, when that is not 2
//   labels   a string column of few distinct texts becomes numeric: 1, 2 ... for its texts in
//            sorted order, which become its value labels (unless the column is listed in
//            KMisc::SPSSDontRecodeList of core/KMiscSheets.h)
// A trailing "%" of a number is dropped; an empty numeric cell is system-missing.

#include <QString>
#include <QStringList>

#include <vector>

namespace SPSSFiles {

using Grid = std::vector<QStringList>;

// The name of column c made of its title; `used` holds the names taken so far (upper case) and
// receives the result.
QString FixVarName(const QString& title, int column, QStringList& used);

struct ColumnType {
    bool numeric = true;
    int width = 0;     // string columns: bytes
    int decimals = 0;  // numeric columns: the largest count of digits after the decimal mark
    QStringList labels;  // a recoded column's texts, in the order of their codes
};
// Decides a column's type, and recodes its cells in the grid when it is recoded.
ColumnType GetDataType(Grid& grid, int column);

// Writes the grid (a working copy: its titles and recoded cells change) to the file, whose
// extension becomes ".sav". Shows "Error exporting file" and returns false when the file could
// not be written.
bool ConvertGridToSPSS(Grid& grid, const QString& fileName);

}  // namespace SPSSFiles
