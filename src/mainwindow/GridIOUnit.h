#pragma once

// Result grids written to files and put on the clipboard. A grid is taken as a snapshot of what
// its window shows (TExportGrid): the header rows and the shown data rows in their shown order,
// each column's width and whether it is hidden, and which rows are selected. The writers follow
// the program's cell conventions: a cell that begins "{\rtf" is rich text and is written as its
// plain text; a cell holding "<B>" carries the grid's mark-up, whose tags are removed.
//
// Which writer leaves what out: the delimited and plain-text writers keep hidden columns; the
// Stata, spreadsheet, clipboard and plain-copy writers leave them out; the Stata writer also
// columns 0 pixels wide, and the clipboard columns 4 pixels wide or less.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace GridIOUnit {

struct TGridColumn {
    int width = 64;  // pixels
    bool hidden = false;
};

struct TExportGrid {
    // Rows as shown; the first fixedRows rows are the header rows. Every row has one text per
    // column (shorter rows count as empty cells).
    std::vector<QStringList> cells;
    std::vector<TGridColumn> columns;
    std::vector<bool> selected;  // per row; header rows are never selected
    int fixedRows = 1;
    int fixedCols = 0;

    int rowCount() const { return int(cells.size()); }
    int colCount() const { return int(columns.size()); }
    QString cell(int col, int row) const;
};

// The selected block of a grid, counted in the grid's rows and columns (fixed ones included).
struct TGridRect {
    int left = 0, top = 0, right = -1, bottom = -1;
};

// The program's progress reports while a file is written: a share from 0 to 100, no more often
// than every half second. Unset, nothing is shown.
using ProgressFn = std::function<void(const QString& message, int percent)>;

bool IsRTF(const QString& s);
// The cell as plain text: rich text converted, mark-up tags removed when it holds "<B>".
QString PlainCell(const QString& s);

// Delimited or plain text by the (upper-cased) extension: ".CSV" with ",", ".TAB" and ".TSV"
// with TAB, both UTF-8; ".TXT" as aligned plain text. Any other extension: false with
// "Not supported" in message and nothing written. A cell holding the delimiter, a double quote
// or a line break is quoted, its quotes doubled.
bool ToTextFile(const TExportGrid& grid, const QString& fileName, QString* message, const ProgressFn& progress = {});

// A Stata file of version 8, 13 or 14 (the name's extension becomes ".dta"): the last header
// row gives the variable names, every data row one case; each column's kind is guessed from its
// texts (TStataObj::GridToStataFile; long strings past 150 bytes). On success, message holds the
// writer's notes, if any.
bool ToStata(const TExportGrid& grid, const QString& fileName, int version, QChar decimalSeparator, QString* message,
             const ProgressFn& progress = {});

// The sheet "Korvadel" of a workbook: one cell per shown row and visible column. A text that is a
// number in the given decimal notation becomes a number cell with as many decimals as it shows,
// one ending in its only "%" a percentage with 1 decimal, anything else text.
bool ToSpreadsheet(const TExportGrid& grid, const QString& fileName, QChar decimalSeparator, QString* message,
                   const ProgressFn& progress = {});

// What a cell becomes in a workbook (see ToSpreadsheet).
struct TSheetValue {
    enum Kind { Text, Number, Percent } kind = Text;
    double value = 0;
    int decimals = 0;
};
TSheetValue SheetValue(const QString& text, QChar decimalSeparator);

// The XML element name of a column made of its title; index counts columns from 0.
QString FixTagName(const QString& title, int index);
// The plain copy with one header row as "Table" with one "Row" element per data row.
bool ToXml(const TExportGrid& grid, const QString& fileName, QString* message);
// An HTML table, mark-up of the cells kept.
bool ToHtml(const TExportGrid& grid, const QString& fileName, QString* message);
// A document with the plain table, as rich text (readable by word processors under ".doc").
bool ToRtfDocument(const TExportGrid& grid, const QString& fileName, QString* message);
// An SPSS system file of the plain copy, without hidden columns and columns narrower than 2
// pixels.
bool ToSpss(const TExportGrid& grid, const QString& fileName, QString* message);

// The plain copy: every column but hidden ones, cells as plain text.
TExportGrid CopyGridAnsi(const TExportGrid& grid);

// The clipboard text: the header row and, unless wholeTable, only the selected rows; hidden
// columns and those 4 pixels wide or less left out; cells joined by TAB, lines ended by CR LF.
// Rich text turns into plain text; other mark-up is kept.
QString ClipboardText(const TExportGrid& grid, bool wholeTable);
// The selected block with its header rows and header columns (empty corner), as a grid.
TExportGrid SelectionWithHeaders(const TExportGrid& grid, const TGridRect& selection);

// A grid as a report page holds it: the plain copy (hidden columns left out) with its column
// widths and fixed rows and columns, in the program's own binary form; and read back. Reading
// a damaged stream gives false and leaves grid empty.
QByteArray GridPageStream(const TExportGrid& grid);
bool ReadGridPageStream(const QByteArray& stream, TExportGrid& grid);

// The table export's choice of writer. The entries of the save dialog, counted from 1.
enum TTableEntry {
    teText = 1, teTab, teCsv, teXls, teXlsx, teDoc, teHtml, teXml, teSav, teStata8, teStata13, teStata14, teMatrix
};
QStringList TableSaveFilters();
// The entry that writes a name typed with this extension, given the entry chosen.
int TableEntryFor(const QString& fileName, int chosenEntry);
// The name the entry writes under: the extension replaced by the entry's.
QString TableTargetName(const QString& fileName, int entry);

struct TTableWrite {
    QString fileName;  // written; empty when nothing was written
    QString message;   // for the user: why nothing was written, or notes on what was
};
// Writes the grid with the writer of the entry (after TableEntryFor) under TableTargetName.
// matrixComment is the comment of the top left cell of a matrix-editor file.
TTableWrite WriteTable(const TExportGrid& grid, const QString& fileName, int entry, QChar decimalSeparator,
                       const ProgressFn& progress = {}, const QString& matrixComment = {});

// The matrix-editor file (".hmtx"): a ZIP archive (deflated at level 9, no folders, no
// password) whose single entry "Grid.bin" holds the grid as a report page keeps it
// (GridPageStream), followed by the comment of its top left cell (a QDataStream QString,
// Qt 6.0 layout). The archive is written beside its name and renamed over it.
bool ToMatrixEditorFile(const TExportGrid& grid, const QString& fileName, const QString& cornerComment,
                        QString* message);
// Reads one back; false, with grid empty, when it is no such file.
bool ReadMatrixEditorFile(const QString& fileName, TExportGrid& grid, QString& cornerComment);

// Gives the columns CODES_1 to CODES_<codeColumns> of a Stata file the value-label list
// "CODES" made of the lines of valueLabels after the first: the value is the number before the
// line's first blank, the label the text after its first "'" without a final "'". The file is
// rewritten in place; false, with message, when it cannot be read or written.
bool AddStataCodeLabels(const QString& fileName, const QString& valueLabels, int codeColumns, QString* message);

}  // namespace GridIOUnit
