#pragma once

// Workbooks read for import: every sheet's title, its used size and the text of each cell as the
// spreadsheet shows it. Readers for ".xlsx" (Office Open XML), ".ods" (OpenDocument) and ".xls"
// (the older binary workbook, through libfreexl). Only values are read: no formulas are
// evaluated (the value cached in the file is taken), no pictures, no external links.
//
// Used size: rows and columns up to the last cell that holds a text, counted from A1.
//
// Errors: a file that cannot be opened, is no workbook of its kind, or is damaged raises
// ESheetError with a message for the user; nothing is returned half-read. Sizes in the file
// are checked before anything is allocated by them, and a workbook that would unpack beyond
// kMaxCells cells or kMaxEntryBytes per archive entry is refused.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <stdexcept>
#include <vector>

namespace kv::sheets {

class ESheetError : public std::runtime_error {
public:
    explicit ESheetError(const QString& message);
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// Every filled cell costs some 90 bytes and 2.5 microseconds while it is read: a few hundred
// kilobytes of repeated cells would otherwise hold the import for a minute and take gigabytes.
inline constexpr qint64 kMaxCells = 5'000'000;
inline constexpr qint64 kMaxEntryBytes = 512LL * 1024 * 1024;
inline constexpr int kMaxRows = 1'048'576;
inline constexpr int kMaxColumns = 16'384;

class Sheet {
public:
    QString title;

    int usedRows() const { return rows_; }
    int usedColumns() const { return columns_; }
    // Empty for a cell outside the used size or without text.
    QString cell(int row, int column) const;
    // Keeps non-empty texts; rows and columns counted from 0. A cell set again takes the new text.
    void setCell(int row, int column, const QString& text);
    // The cells that hold a text.
    qint64 cellCount() const;

    struct FilledCell {
        int row, column;
        QStringView text;  // valid while the sheet is unchanged
    };
    // The cells that hold a text inside rows firstRow..lastRow and columns firstColumn..lastColumn
    // (inclusive), ordered by row and then by column: a walk over what a sheet holds that costs
    // nothing for the empty cells between.
    std::vector<FilledCell> filledCells(int firstRow, int firstColumn, int lastRow, int lastColumn) const;

private:
    // Only the cells that hold a text are kept, as a list ordered by row and column (put in order
    // when first asked for, since readers deliver them nearly so) whose texts lie back to back in
    // one string: some 30 bytes a cell beside its text, where a table of strings took 100.
    struct Cell {
        quint64 key;  // row << 32 | column
        qsizetype offset, length;
    };
    void settle() const;
    mutable std::vector<Cell> cells_;
    mutable bool settled_ = true;
    QString texts_;
    int rows_ = 0, columns_ = 0;
};

struct Workbook {
    std::vector<Sheet> sheets;
};

// The message of a workbook or sheet with more than kMaxCells filled cells.
QString TooManyCellsMessage();

Workbook ReadXlsx(const QString& fileName);
Workbook ReadXlsxBytes(const QByteArray& bytes);
Workbook ReadOds(const QString& fileName);
Workbook ReadOdsBytes(const QByteArray& bytes);
Workbook ReadXls(const QString& fileName);
// By the file's extension: ".xls", ".ods"; anything else is read as ".xlsx".
Workbook ReadWorkbook(const QString& fileName);

// A number as a spreadsheet shows it in the format given by its code ("General", "0.00",
// "#,##0", "0%", "yyyy-mm-dd hh:mm:ss" ...). Dates count days from 30 December 1899, or from
// 1 January 1904 when date1904 is set.
QString FormatNumber(double value, const QString& formatCode, bool date1904 = false);
// The format code of a built-in number format id of the Office Open XML styles; empty when the
// id is not built in.
QString BuiltInFormat(int id);

}  // namespace kv::sheets
