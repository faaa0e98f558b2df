#pragma once

// The work of the spreadsheet and OpenDocument import dialogs: one sheet, or a rectangle of it,
// written as the tab-separated file that the delimited-text reader then turns into a case table
// (its first line gives the variable names).
//
// Cell texts are cleaned so that a cell stays one field of one line: CR LF, LF and CR become
// "//p//", TAB becomes "//t//"; the spreadsheet rules also make every other character below
// code 32 a blank. The file is UTF-8 with a byte-order mark, lines ended by CR LF.

#include "platform/sheets/Workbook.h"

#include <QByteArray>
#include <QString>

namespace SpreadsheetImport {

// Column names of the preview: A to Z, AA to ZZ, then AAA ... (column counted from 1).
QString ColumnLabel(int column);

enum class Rules {
    Spreadsheet,   // .xlsx and .xls: at most 2030 columns with All; control characters blanked
    OpenDocument,  // .ods
};

struct Rect {
    int firstRow = 0, firstColumn = 0, lastRow = -1, lastColumn = -1;  // counted from 0, inclusive
};

// The rectangle of "All": the sheet's used rows and columns from A1 (at most 2030 columns under
// the spreadsheet rules).
Rect AllOf(const kv::sheets::Sheet& sheet, Rules rules);
// What "All" leaves out of the sheet: a message naming the columns past the 2030 that the
// spreadsheet rules import; empty when nothing is left out.
QString LeftOutColumns(const kv::sheets::Sheet& sheet, Rules rules);
// The rectangle of a typed range; false for an invalid one ("Not a valid range").
bool RangeOf(const QString& range, Rect& rect);

QString CleanCell(const QString& text, Rules rules);
// One line per row of the rectangle, the cleaned cells separated by tabs.
QByteArray TabText(const kv::sheets::Sheet& sheet, const Rect& rect, Rules rules);
// The size in bytes of TabText, found without writing it: a sheet with two far corners filled
// makes gigabytes of tabs out of a few bytes of workbook.
qint64 TabTextSize(const kv::sheets::Sheet& sheet, const Rect& rect, Rules rules);
// Writes TabText to the file, replacing it whole; false with a message when it cannot, among
// them a text larger than the "Maximum unpacked size" setting allows (nothing is written then).
bool WriteTabFile(const kv::sheets::Sheet& sheet, const Rect& rect, Rules rules, const QString& fileName,
                  QString& error);

}  // namespace SpreadsheetImport
