#pragma once

// A one-sheet workbook written as ".xlsx" (Office Open XML), row by row. Cells are text, numbers
// shown with a fixed number of decimals, or percentages; each may be bold, wrapped or aligned.
// Texts are stored inline in the sheet, so rows go straight to the sheet's XML as they come and
// nothing is kept per distinct text.

#include <QByteArray>
#include <QString>

#include <map>
#include <tuple>
#include <vector>

namespace kv::sheets {

struct XlsxCell {
    // Date and DateTime hold the day number counted from 30 December 1899 (time as its fraction);
    // Boolean holds 0 or 1.
    enum Kind { Empty, Text, Number, Percent, Date, DateTime, Boolean };
    enum Align { General, Left, Center, Right };
    Kind kind = Empty;
    QString text;        // Text
    double value = 0;    // Number and Percent (a percentage as its fraction: 45% is 0.45), dates
    int decimals = 0;    // digits shown after the decimal mark
    bool bold = false;
    bool italic = false;
    bool wrap = false;
    Align align = General;
};

class XlsxWriter {
public:
    explicit XlsxWriter(const QString& sheetName);

    // Column widths in characters of the default font, from column A on; 0 leaves a column at
    // its default width. Must be set before the first row.
    void setColumnWidths(const std::vector<double>& widths);
    // Appends one row, its cells from column A on.
    void addRow(const std::vector<XlsxCell>& cells);
    int rowCount() const { return rows_; }

    // Writes the workbook; an existing file is replaced only once the new one is complete.
    // False with a message for the user when it cannot be written.
    bool save(const QString& fileName, QString* error) const;

    // The sheet's name as the format allows it: at most 31 characters, none of []:*?/\.
    static QString SafeSheetName(const QString& name);

private:
    int styleOf(const XlsxCell& cell);
    QByteArray stylesXml() const;
    QByteArray sheetXml() const;

    QString sheetName_;
    std::vector<double> widths_;
    QByteArray rowsXml_;
    int rows_ = 0;
    // (number format id, bold, italic, wrap, align) -> index in cellXfs; 0 is the default.
    std::map<std::tuple<int, bool, bool, bool, int>, int> styles_;
    std::vector<std::tuple<int, bool, bool, bool, int>> styleList_;
    // Own number formats: code -> id (from 164 on).
    std::map<QString, int> numFmts_;
};

}  // namespace kv::sheets
