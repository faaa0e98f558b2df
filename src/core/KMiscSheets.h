#pragma once

// Spreadsheet cell ranges as the user types them ("A2:D40"), and the grid columns the SPSS
// export must leave as strings.

#include <QString>
#include <QStringList>

namespace KMisc {

// Grid column numbers (counted from 0, as text) whose string columns the SPSS export must not
// recode; the export empties it when it ends.
extern QStringList SPSSDontRecodeList;

// Converts a range of two cells, first column letters and row, ":", last column letters and
// row, into numbers counted from 0; letters of either case, blanks around a cell ignored. False
// for anything else (a missing part, more than three letters, a last column beyond XFD, a last
// cell before the first).
bool SpreadsheetRangeToNumbers(const QString& range, int& firstRow, int& firstColumn, int& lastColumn, int& lastRow);

}  // namespace KMisc
