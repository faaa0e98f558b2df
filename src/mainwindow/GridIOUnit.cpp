/*
 * Exports a grid of text cells to delimited or aligned text, spreadsheet, Stata, SPSS, XML, HTML,
 * RTF and a zipped matrix file, and reads that last format back. A save runs through three steps:
 * TableEntryFor settles the format from the file name and the chosen entry, TableTargetName gives
 * the name its extension, and WriteTable calls the writer. The writers share PlainCell, which
 * strips rich text and mark-up, and CopyGridAnsi, which also drops hidden columns. They return
 * false on failure and put the reason into the message when the caller passed one.
 */
#include "mainwindow/GridIOUnit.h"

#include "core/KMiscMarkup.h"
#include "core/KMiscRichText.h"
#include "import/data/SPSSFiles.h"
#include "import/data/StataObj2.h"
#include "platform/runtime/FormatSettings.h"
#include "platform/sheets/XlsxWriter.h"
#include "platform/sheets/ZipArchive.h"

#include <zip.h>

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace GridIOUnit {

namespace {

// A grid's text column longer than this many bytes is written as a long string.
constexpr int kStataLongStringBytes = 150;

// Calls the progress report at most every half second.
class Throttle {
public:
    // The clock starts with the object, so an export that takes less than half a second reports
    // nothing.
    explicit Throttle(const ProgressFn& fn) : fn_(fn) { timer_.start(); }
    void report(int done, int total) {
        if (!fn_ || timer_.elapsed() < 500 || total <= 0) return;
        // The product is taken in 64 bits: done * 100 would overflow an int from about 21 million
        // on.
        fn_(QStringLiteral("Exporting file"), int(qint64(done) * 100 / total));
        timer_.restart();
    }

private:
    // Held by reference, so the function must outlive the throttle. The exports create the
    // throttle as a local over their own parameter, which keeps to this.
    const ProgressFn& fn_;
    QElapsedTimer timer_;
};

bool writeBytes(const QString& fileName, const QByteArray& bytes, QString* message) {
    // QSaveFile writes to a temporary file and puts it in place of the target at commit, so a
    // failed write leaves an existing file as it was.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (message) *message = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(fileName), f.errorString());
        return false;
    }
    return true;
}

// A field is quoted only when it holds the delimiter, a quote or a line break, and quotes inside
// are doubled: with a comma as delimiter, a,"b" becomes "a,""b""".
QString quoted(const QString& text, QChar delimiter) {
    if (!text.contains(delimiter) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString q = text;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

bool visibleColumn(const TExportGrid& g, int c) { return !g.columns[size_t(c)].hidden; }

// The file name with its extension replaced.
QString withExtension(const QString& fileName, const QString& ext) {
    const QFileInfo fi(fileName);
    const QString suffix = fi.suffix();
    // The suffix is what follows the last dot, so "out.v2.csv" loses 4 characters with its dot and
    // becomes "out.v2" plus ext. A name without a suffix just gets ext appended.
    const QString stem = suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size() - 1);
    return stem + ext;
}

QString htmlEscape(const QString& s) { return s.toHtmlEscaped(); }

// Rich text in RTF: the characters above 127 as \u escapes, the three special ones escaped.
QByteArray rtfText(const QString& s) {
    QByteArray out;
    for (const QChar ch : s) {
        const ushort u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            // The blank ends the control word and is not shown. Carriage returns are dropped
            // below, so "\r\n" gives one line break, not two.
            out += "\\line ";
        } else if (u == '\r') {
        } else if (u < 128) {
            out += char(u);
        } else {
            // RTF takes the number as signed 16 bits: U+20AC is written as 8364, but U+FF01
            // (65281) as -255. The "?" is what a reader without Unicode support shows instead. A
            // character beyond U+FFFF comes out as two escapes, one for each surrogate.
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

}  // namespace

// Positions outside the grid read as empty, and so do columns past the end of a short row. The
// writers count on this, for rows may hold fewer cells than there are columns.
QString TExportGrid::cell(int col, int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const QStringList& r = cells[size_t(row)];
    return col >= 0 && col < r.size() ? r[col] : QString();
}

bool IsRTF(const QString& s) { return s.startsWith(QLatin1String("{\\rtf")); }

// Rich text is converted first, so mark-up inside it is found as well. Tags are removed only when
// an upper-case "<B>" occurs; a cell such as "x < 5" therefore keeps its text.
QString PlainCell(const QString& s) {
    QString t = IsRTF(s) ? KMisc::RTFtoText(s) : s;
    if (t.contains(QLatin1String("<B>"))) KMisc::RemoveHTMLTags(t);
    return t;
}

// The layout follows from the extension of fileName alone, so the name must already carry the
// right one, as TableTargetName sees to for WriteTable. The file is UTF-8 without a byte order
// mark.
bool ToTextFile(const TExportGrid& grid, const QString& fileName, QString* message, const ProgressFn& progress) {
    const QString ext = QFileInfo(fileName).suffix().toUpper();
    if (!QStringList{QStringLiteral("CSV"), QStringLiteral("TAB"), QStringLiteral("TSV"), QStringLiteral("TXT")}.contains(ext)) {
        if (message) *message = QStringLiteral("Not supported");
        return false;
    }
    Throttle throttle(progress);
    // The plain cells, column by column as the progress counts them.
    std::vector<QStringList> plain(grid.cells.size());
    for (int r = 0; r < grid.rowCount(); ++r) plain[size_t(r)] = grid.cells[size_t(r)];
    for (int c = 0; c < grid.colCount(); ++c) {
        for (int r = 0; r < grid.rowCount(); ++r) {
            // Short rows are padded to the full column count, because both layouts below index
            // row[c] without a check.
            QStringList& row = plain[size_t(r)];
            while (row.size() < grid.colCount()) row << QString();
            row[c] = PlainCell(row[c]);
        }
        throttle.report(c + 1, grid.colCount());
    }
    QString out;
    if (ext == QLatin1String("TXT")) {
        // Aligned columns: each as wide as its longest line, one blank between columns.
        std::vector<int> widths(size_t(grid.colCount()), 0);
        // Widths are measured on simplified() text, the same form that is written: line breaks and
        // runs of blanks become one blank, so a cell with several lines stays on one line of the
        // file.
        for (const QStringList& row : plain)
            for (int c = 0; c < grid.colCount(); ++c)
                widths[size_t(c)] = std::max(widths[size_t(c)], int(row[c].simplified().size()));
        for (const QStringList& row : plain) {
            QString line;
            for (int c = 0; c < grid.colCount(); ++c) {
                if (c > 0) line += QLatin1Char(' ');
                // The last column is not padded. The loop below also removes the padding left
                // before empty last cells: "ab" in a column of width 4 followed by an empty cell
                // ends as "ab".
                line += c + 1 < grid.colCount() ? row[c].simplified().leftJustified(widths[size_t(c)])
                                                 : row[c].simplified();
            }
            while (line.endsWith(QLatin1Char(' '))) line.chop(1);
            out += line + QStringLiteral("\r\n");
        }
    } else {
        const QChar delimiter = ext == QLatin1String("CSV") ? QLatin1Char(',') : QLatin1Char('\t');
        for (const QStringList& row : plain) {
            QStringList fields;
            for (int c = 0; c < grid.colCount(); ++c) fields << quoted(row[c], delimiter);
            out += fields.join(delimiter) + QStringLiteral("\r\n");
        }
    }
    return writeBytes(fileName, out.toUtf8(), message);
}

// Decides whether a cell's text may become a number in the sheet. The whole trimmed text must fit:
// an optional sign, digits with at most one decimal separator, and an optional exponent. With a
// comma as separator "1,50" gives 1.5 with 2 decimals, while "1.50", "1 200" and "12 cm" stay
// text.
TSheetValue SheetValue(const QString& text, QChar decimalSeparator) {
    TSheetValue v;
    const QString t = text.trimmed();
    auto number = [&](const QString& s, double& value, int& decimals) {
        if (s.isEmpty()) return false;
        int i = 0;
        if (s[0] == QLatin1Char('-') || s[0] == QLatin1Char('+')) ++i;
        int digits = 0, after = 0;
        bool sep = false;
        for (; i < s.size(); ++i) {
            const QChar c = s[i];
            if (c.isDigit() && c.unicode() < 128) {
                ++digits;
                if (sep) ++after;
            } else if (c == decimalSeparator && !sep) {
                sep = true;
            } else {
                break;
            }
        }
        // A sign or a separator alone, or an empty mantissa as in "e5", is no number.
        if (digits == 0) return false;
        if (i < s.size()) {
            // An exponent may follow.
            if (s[i] != QLatin1Char('e') && s[i] != QLatin1Char('E')) return false;
            ++i;
            if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) ++i;
            int exp = 0;
            for (; i < s.size() && s[i].isDigit() && s[i].unicode() < 128; ++i) ++exp;
            // The exponent needs at least one digit and must end the text: "1e" and "1e5x" are
            // refused.
            if (exp == 0 || i < s.size()) return false;
        }
        QString c = s;
        if (decimalSeparator != QLatin1Char('.')) c.replace(decimalSeparator, QLatin1Char('.'));
        bool ok = false;
        value = c.toDouble(&ok);
        decimals = after;
        // Text too large for a double, such as "1e999", is refused here and so stays text.
        return ok && std::isfinite(value);
    };
    int decimals = 0;
    double value = 0;
    if (number(t, value, decimals)) {
        v.kind = TSheetValue::Number;
        v.value = value;
        v.decimals = decimals;
    } else if (t.endsWith(QLatin1Char('%')) && t.count(QLatin1Char('%')) == 1 && number(t.chopped(1).trimmed(), value, decimals)) {
        v.kind = TSheetValue::Percent;
        // "12.5%" is stored as 0.125, the fraction that a percent format multiplies by 100 for
        // display. One decimal is set however many were typed.
        v.value = value / 100.0;
        v.decimals = 1;
    }
    return v;
}

// Writes the visible columns as typed cells. The vector columns maps a position in the sheet to
// the grid's column, so widths and cells stay in step when hidden columns are left out.
bool ToSpreadsheet(const TExportGrid& grid, const QString& fileName, QChar decimalSeparator, QString* message,
                   const ProgressFn& progress) {
    kv::sheets::XlsxWriter book(QStringLiteral("Korvadel"));
    std::vector<int> columns;
    std::vector<double> widths;
    for (int c = 0; c < grid.colCount(); ++c)
        if (visibleColumn(grid, c)) {
            // A column of 100 pixels gets (100 - 5) / 7, about 13.6 characters; very narrow ones
            // are held at 1.
            columns.push_back(c);
            // Pixels to characters of the default font (about 7 pixels each, 5 of padding).
            widths.push_back(std::max(1.0, (grid.columns[size_t(c)].width - 5) / 7.0));
        }
    book.setColumnWidths(widths);
    Throttle throttle(progress);
    std::vector<kv::sheets::XlsxCell> cells(columns.size());
    for (int r = 0; r < grid.rowCount(); ++r) {
        for (size_t i = 0; i < columns.size(); ++i) {
            kv::sheets::XlsxCell& cell = cells[i];
            // The vector is used again for each row, so the cell is reset first; otherwise a
            // number would keep the text of the cell above it.
            cell = {};
            const QString raw = grid.cell(columns[i], r);
            const QString text = PlainCell(raw);
            // Header rows stay text; rich text is text with its formatting given up.
            const TSheetValue value =
                r < grid.fixedRows || IsRTF(raw) ? TSheetValue{} : SheetValue(text, decimalSeparator);
            if (value.kind == TSheetValue::Number) {
                cell.kind = kv::sheets::XlsxCell::Number;
            } else if (value.kind == TSheetValue::Percent) {
                cell.kind = kv::sheets::XlsxCell::Percent;
            } else {
                cell.kind = text.isEmpty() ? kv::sheets::XlsxCell::Empty : kv::sheets::XlsxCell::Text;
                cell.text = text;
            }
            cell.value = value.value;
            cell.decimals = value.decimals;
            cell.bold = r < grid.fixedRows;
            // The top row is not wrapped, whatever its length; text in later rows is, further
            // header rows included.
            cell.wrap = r > 0 && !text.isEmpty() && cell.kind == kv::sheets::XlsxCell::Text;
        }
        book.addRow(cells);
        throttle.report(r + 1, grid.rowCount());
    }
    return book.save(fileName, message);
}

// Copies names and cases into a scratch grid of plain text and leaves it to TStataObj to write the
// file. The extension is forced to ".dta" here as well, so a direct caller may pass any name.
bool ToStata(const TExportGrid& grid, const QString& fileName, int version, QChar decimalSeparator, QString* message,
             const ProgressFn& progress) {
    const QString target = withExtension(fileName, QStringLiteral(".dta"));
    // The scratch grid the writer guesses kinds from: the last header row gives the names, the
    // data rows the cases, of the visible columns wider than nothing, as plain text.
    std::vector<int> columns;
    for (int c = 0; c < grid.colCount(); ++c)
        if (visibleColumn(grid, c) && grid.columns[size_t(c)].width > 0) columns.push_back(c);
    // With 2 fixed rows, row 1 gives the names and the cases start at row 2. With none, row 0
    // still gives the names and the cases start at row 1, so no row is taken as both.
    const int first = std::max(1, grid.fixedRows);
    const int header = std::max(0, grid.fixedRows - 1);
    std::vector<QStringList> scratch;
    // One row for the names plus the cases. The lower bound of 1 matters for an empty grid with
    // several fixed rows: 0 - 2 + 1 is -1, which as size_t would ask for an enormous block.
    scratch.reserve(size_t(std::max(1, grid.rowCount() - first + 1)));
    {
        QStringList names;
        for (int c : columns) names << PlainCell(grid.cell(c, header));
        scratch.push_back(std::move(names));
    }
    Throttle throttle(progress);
    for (int r = first; r < grid.rowCount(); ++r) {
        QStringList row;
        row.reserve(qsizetype(columns.size()));
        for (int c : columns) row << PlainCell(grid.cell(c, r));
        scratch.push_back(std::move(row));
        throttle.report(r + 1, grid.rowCount());
    }
    // Versions other than 13 and 14 select the 113 format; WriteTable passes 8 for it.
    const quint8 code = version == 13 ? TStataObj::kRelease117
                        : version == 14 ? TStataObj::kRelease118
                                        : TStataObj::kFormat113;
    TStataObj st;
    kv::rt::TFormatSettings fs = kv::rt::SystemFormatSettings();
    // The writer guesses each column's kind from text, so it has to know the separator the cells
    // were written with.
    fs.DecimalSeparator = decimalSeparator;
    st.setFormatSettings(fs);
    QStringList notes;
    // The handler keeps a reference to notes, which is declared in this function and must be there
    // while st can still send messages.
    st.setMessageHandler([&notes](const QString& m) { notes << m; });
    if (st.GridToStataFile(scratch, target, kStataLongStringBytes, code)) {
        // Size and date-time notes do not stop the export but the user should read them.
        if (message) *message = notes.join(QLatin1Char('\n'));
        return true;
    }
    if (message)
        *message = notes.isEmpty() ? QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(target))
                                   : notes.join(QLatin1Char('\n'));
    return false;
}

// Turns a column title into an XML element name. "Score %" becomes "Score PCT" and then
// "Score_PCT"; "2020" becomes "D2020", because a name may not begin with a digit. Equal titles
// give equal tags.
QString FixTagName(const QString& title, int index) {
    QString s = title;
    s.replace(QLatin1Char('#'), QStringLiteral("no"));
    s.replace(QLatin1Char('%'), QStringLiteral("PCT"));
    for (QChar& c : s) {
        const ushort u = c.unicode();
        const bool ok = u == '-' || u == '.' || u == ':' || u == '_' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') ||
                        (u >= 'a' && u <= 'z');
        if (!ok) c = QLatin1Char('_');
    }
    // One pass over the text: two underscores become one, but three still leave two.
    s.replace(QStringLiteral("__"), QStringLiteral("_"));
    // An empty title is named by its position, counted from 1: index 0 gives "COL1".
    if (s.isEmpty()) return QStringLiteral("COL%1").arg(index + 1);
    const ushort f = s[0].unicode();
    if (!((f >= 'A' && f <= 'Z') || (f >= 'a' && f <= 'z'))) s.prepend(QLatin1Char('D'));
    return s;
}

// Gives the writers a copy with hidden columns removed and cells as plain text. Column numbers in
// the copy no longer match those of the source, and fixedCols is set to 0, so only the header rows
// stay marked.
TExportGrid CopyGridAnsi(const TExportGrid& grid) {
    TExportGrid out;
    out.fixedRows = grid.fixedRows;
    out.fixedCols = 0;
    std::vector<int> keep;
    for (int c = 0; c < grid.colCount(); ++c)
        if (visibleColumn(grid, c)) {
            keep.push_back(c);
            out.columns.push_back(grid.columns[size_t(c)]);
        }
    for (int r = 0; r < grid.rowCount(); ++r) {
        QStringList row;
        for (int c : keep) row << PlainCell(grid.cell(c, r));
        out.cells.push_back(row);
        // The selection list may be shorter than the rows; rows beyond its end count as not
        // selected.
        out.selected.push_back(r < int(grid.selected.size()) && grid.selected[size_t(r)]);
    }
    return out;
}

bool ToXml(const TExportGrid& grid, const QString& fileName, QString* message) {
    const TExportGrid plain = CopyGridAnsi(grid);
    const int header = std::max(0, plain.fixedRows - 1);
    QStringList tags;
    // The tags are worked out once and used for each row. They need no escaping, since FixTagName
    // leaves only letters, digits and "-", ".", ":", "_"; the cell text does.
    for (int c = 0; c < plain.colCount(); ++c) tags << FixTagName(plain.cell(c, header), c);
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Table>\r\n");
    for (int r = std::max(1, plain.fixedRows); r < plain.rowCount(); ++r) {
        x += QStringLiteral("<Row>");
        for (int c = 0; c < plain.colCount(); ++c)
            x += QLatin1Char('<') + tags[c] + QLatin1Char('>') + htmlEscape(plain.cell(c, r)) + QStringLiteral("</") +
                 tags[c] + QLatin1Char('>');
        x += QStringLiteral("</Row>\r\n");
    }
    x += QStringLiteral("</Table>\r\n");
    return writeBytes(fileName, x.toUtf8(), message);
}

// Works on the original grid, not on a plain copy, because bold and coloured names are to keep
// their mark-up. Hidden columns are therefore skipped in the loop.
bool ToHtml(const TExportGrid& grid, const QString& fileName, QString* message) {
    QString h = QStringLiteral("<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"></head><body>\r\n"
                               "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\r\n");
    for (int r = 0; r < grid.rowCount(); ++r) {
        h += QStringLiteral("<tr>");
        const QString tag = r < grid.fixedRows ? QStringLiteral("th") : QStringLiteral("td");
        for (int c = 0; c < grid.colCount(); ++c) {
            if (!visibleColumn(grid, c)) continue;
            // Blanks a grid puts before a name to set it off on screen are no part of the name.
            const QString raw = grid.cell(c, r).trimmed();
            // The grid's own mark-up (bold, coloured names) is kept; anything else is text.
            QString text = IsRTF(raw) ? htmlEscape(KMisc::RTFtoText(raw))
                           : raw.contains(QLatin1String("<B>")) ? raw
                                                                : htmlEscape(raw);
            // Line breaks are replaced after escaping, or the "<br>" tags would be escaped too.
            // "\r\n" goes first; with the order reversed a carriage return would be left before
            // each tag.
            text.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
            text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            h += QLatin1Char('<') + tag + QLatin1Char('>') + text + QStringLiteral("</") + tag + QLatin1Char('>');
        }
        h += QStringLiteral("</tr>\r\n");
    }
    h += QStringLiteral("</table>\r\n</body></html>\r\n");
    return writeBytes(fileName, h.toUtf8(), message);
}

// Builds one RTF table whose rows each repeat the column definitions, as RTF keeps them with the
// row. The text passes through rtfText and comes out as pure ASCII, so the code page named in the
// heading does not affect it.
bool ToRtfDocument(const TExportGrid& grid, const QString& fileName, QString* message) {
    const TExportGrid plain = CopyGridAnsi(grid);
    QByteArray r = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20\r\n";
    for (int row = 0; row < plain.rowCount(); ++row) {
        r += "\\trowd\\trgaph70";
        int x = 0;
        for (int c = 0; c < plain.colCount(); ++c) {
            // \cellx takes the right edge of a cell from the table's left, not its width, so x
            // adds up. At 15 twips a pixel, widths of 100 and 10 give edges at 1500 and 1800, the
            // second cell being raised to the minimum of 300.
            x += std::max(300, plain.columns[size_t(c)].width * 15);
            r += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" + QByteArray::number(x);
        }
        r += "\r\n";
        for (int c = 0; c < plain.colCount(); ++c) {
            r += "\\pard\\intbl ";
            if (row < plain.fixedRows) r += "\\b ";
            r += rtfText(plain.cell(c, row));
            // No blank is needed after "\\b0", as the backslash of "\\cell" ends it; a blank would
            // end it too but is not text either.
            if (row < plain.fixedRows) r += "\\b0";
            r += "\\cell\r\n";
        }
        r += "\\row\r\n";
    }
    r += "\\pard\\par}\r\n";
    return writeBytes(fileName, r, message);
}

bool ToSpss(const TExportGrid& grid, const QString& fileName, QString* message) {
    TExportGrid plain = CopyGridAnsi(grid);
    SPSSFiles::Grid cells;
    std::vector<int> keep;
    // Columns narrower than 2 pixels count as hidden by the user's sizing and are left out, in
    // addition to those CopyGridAnsi dropped.
    for (int c = 0; c < plain.colCount(); ++c)
        if (plain.columns[size_t(c)].width >= 2) keep.push_back(c);
    const int header = std::max(0, plain.fixedRows - 1);
    // Starts at the last header row, which gives the names; header rows above it are not exported.
    for (int r = header; r < plain.rowCount(); ++r) {
        if (r > header && r < plain.fixedRows) continue;
        QStringList row;
        for (int c : keep) row << plain.cell(c, r);
        cells.push_back(row);
    }
    if (!SPSSFiles::ConvertGridToSPSS(cells, withExtension(fileName, QStringLiteral(".sav")))) {
        if (message) *message = QStringLiteral("Error exporting file");
        return false;
    }
    return true;
}

// Row 0 is copied in any case, so a pasted selection keeps its headings; other rows need
// wholeTable or their selected mark. Columns of 4 pixels or less are treated like hidden ones.
QString ClipboardText(const TExportGrid& grid, bool wholeTable) {
    QString out;
    for (int r = 0; r < grid.rowCount(); ++r) {
        const bool selected = r < int(grid.selected.size()) && grid.selected[size_t(r)];
        if (r != 0 && !wholeTable && !selected) continue;
        QStringList fields;
        for (int c = 0; c < grid.colCount(); ++c) {
            const TGridColumn& col = grid.columns[size_t(c)];
            if (col.hidden || col.width <= 4) continue;
            const QString raw = grid.cell(c, r);
            fields << (IsRTF(raw) ? KMisc::RTFtoText(raw) : raw);
        }
        out += fields.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
    return out;
}

// Builds a grid from the fixed rows and columns followed by the selected cells. Both ends of the
// rectangle belong to it, so top 5 and bottom 7 give 3 rows; a reversed rectangle gives none.
// Positions outside the source yield default columns and empty cells.
TExportGrid SelectionWithHeaders(const TExportGrid& grid, const TGridRect& sel) {
    TExportGrid out;
    const int fr = grid.fixedRows, fc = grid.fixedCols;
    const int rows = std::max(0, sel.bottom - sel.top + 1), cols = std::max(0, sel.right - sel.left + 1);
    out.fixedRows = fr;
    out.fixedCols = fc;
    for (int c = 0; c < fc; ++c) out.columns.push_back(c < grid.colCount() ? grid.columns[size_t(c)] : TGridColumn{});
    for (int c = 0; c < cols; ++c)
        out.columns.push_back(sel.left + c < grid.colCount() ? grid.columns[size_t(sel.left + c)] : TGridColumn{});
    // The selection is shown as chosen: a column still marked hidden would be dropped by the
    // writers that take the result.
    for (TGridColumn& col : out.columns) col.hidden = false;
    // With 1 fixed row and a selection from row 5, row 0 maps to 0, row 1 to 5 + 1 - 1 = 5 and row
    // 2 to 6. Columns follow the same rule.
    auto sourceRow = [&](int r) { return r < fr ? r : sel.top + r - fr; };
    auto sourceCol = [&](int c) { return c < fc ? c : sel.left + c - fc; };
    for (int r = 0; r < fr + rows; ++r) {
        QStringList row;
        for (int c = 0; c < fc + cols; ++c)
            row << (r < fr && c < fc ? QString() : grid.cell(sourceCol(c), sourceRow(r)));
        out.cells.push_back(row);
        out.selected.push_back(false);
    }
    return out;
}

namespace {
constexpr quint32 kGridMagic = 0x4B564744;  // "KVGD"
// The reader accepts exactly this number, so a change in the stream's layout needs a new one here.
constexpr quint16 kGridVersion = 1;
constexpr qint32 kMaxGridCells = 50'000'000;
}  // namespace

// Serialises the visible part of a grid: magic, version, column and row counts, fixed rows and
// columns, the widths, then the cells row by row. ReadGridPageStream and the second pass in
// ReadMatrixEditorFile read the same order and must change together with it.
QByteArray GridPageStream(const TExportGrid& grid) {
    TExportGrid page;
    page.fixedRows = grid.fixedRows;
    page.fixedCols = 0;
    std::vector<int> keep;
    for (int c = 0; c < grid.colCount(); ++c)
        if (visibleColumn(grid, c)) {
            // Fixed columns are counted among the visible ones: of 3 fixed columns with one
            // hidden, 2 remain.
            if (c < grid.fixedCols) ++page.fixedCols;
            keep.push_back(c);
        }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinned so that strings are encoded alike whichever Qt version runs; the code that appends to
    // or reads this stream sets the same one.
    out.setVersion(QDataStream::Qt_6_0);
    out << kGridMagic << kGridVersion << qint32(keep.size()) << qint32(grid.rowCount()) << qint32(page.fixedRows)
        << qint32(page.fixedCols);
    for (int c : keep) out << qint32(grid.columns[size_t(c)].width);
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c : keep) out << grid.cell(c, r);
    return bytes;
}

// Rebuilds a grid from GridPageStream's bytes. The caller's grid is emptied at once and filled
// only after a full read, so a failure never leaves half a grid. Bytes after the last cell are
// allowed: the matrix file keeps its comment there.
bool ReadGridPageStream(const QByteArray& stream, TExportGrid& grid) {
    grid = {};
    QDataStream in(stream);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 version = 0;
    qint32 cols = 0, rows = 0, fixedRows = 0, fixedCols = 0;
    in >> magic >> version >> cols >> rows >> fixedRows >> fixedCols;
    // The counts are checked before anything is built from them. A stored string takes at least 4
    // bytes for its length, so a stream with more cells than bytes cannot be complete. The product
    // is taken in 64 bits, where two 32-bit counts cannot overflow.
    if (in.status() != QDataStream::Ok || magic != kGridMagic || version != kGridVersion || cols < 0 || rows < 0 ||
        qint64(cols) * rows > kMaxGridCells || qint64(cols) * rows > stream.size())
        return false;
    TExportGrid g;
    g.fixedRows = fixedRows;
    g.fixedCols = fixedCols;
    for (int c = 0; c < cols; ++c) {
        qint32 w = 0;
        in >> w;
        g.columns.push_back({w, false});
    }
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        for (int c = 0; c < cols; ++c) {
            QString s;
            in >> s;
            row << s;
        }
        g.cells.push_back(row);
        g.selected.push_back(false);
    }
    // A stream keeps its first error until it is reset, so one test after the loops catches a read
    // past the end anywhere in them.
    if (in.status() != QDataStream::Ok) return false;
    grid = std::move(g);
    return true;
}

// Three entries share the extension ".dta", so the name alone cannot tell them apart;
// TableEntryFor falls back on the chosen entry for that.
QStringList TableSaveFilters() {
    return {QStringLiteral("ASCII file (*.txt)"),        QStringLiteral("Tab delimited (*.tab *.tsv)"),
            QStringLiteral("Comma delimited (*.csv)"),   QStringLiteral("Excel 97-2003 (*.xls)"),
            QStringLiteral("Excel 2007 (*.xlsx)"),       QStringLiteral("MS Word (*.doc)"),
            QStringLiteral("HTML file (*.htm *.html)"),  QStringLiteral("XML file (*.xml)"),
            QStringLiteral("SPSS file (*.sav)"),         QStringLiteral("Stata 8 to 12 (*.dta)"),
            QStringLiteral("Stata 13 (*.dta)"),          QStringLiteral("Stata 14 to 19 (*.dta)"),
            QStringLiteral("Halvern matrix editor (*.hmtx)")};
}

// An extension tested here outweighs the chosen entry: "x.csv" is written as CSV even with the XML
// entry selected. Other extensions leave the choice as it is.
int TableEntryFor(const QString& fileName, int chosenEntry) {
    const QString ext = QFileInfo(fileName).suffix().toUpper();
    if (ext == QLatin1String("TXT")) return teText;
    if (ext == QLatin1String("TAB") || ext == QLatin1String("TSV")) return teTab;
    if (ext == QLatin1String("CSV")) return teCsv;
    if (ext == QLatin1String("XLS")) return teXls;
    if (ext == QLatin1String("XLSX")) return teXlsx;
    if (ext == QLatin1String("DOC")) return teDoc;
    if (ext == QLatin1String("HTM")) return teHtml;
    if (ext == QLatin1String("XML")) return teXml;
    if (ext == QLatin1String("SAV")) return teSav;
    // The chosen Stata entry is kept, and the newest format is taken when the choice was something
    // else. The range test needs the Stata entries to have consecutive values.
    if (ext == QLatin1String("DTA"))
        return chosenEntry >= teStata8 && chosenEntry <= teStata14 ? chosenEntry : int(teStata14);
    if (ext == QLatin1String("HMTX")) return teMatrix;
    return chosenEntry;
}

// Replaces whatever extension was typed by that of the entry, so the text writers, which go by the
// extension, agree with the choice. An unknown entry returns the name unchanged.
QString TableTargetName(const QString& fileName, int entry) {
    switch (entry) {
    case teText: return withExtension(QFileInfo(fileName).absoluteFilePath(), QStringLiteral(".TXT"));
    case teTab:
        return withExtension(fileName, fileName.toUpper().contains(QLatin1String(".TSV")) ? QStringLiteral(".tsv")
                                                                                         : QStringLiteral(".tab"));
    case teCsv: return withExtension(fileName, QStringLiteral(".csv"));
    case teXls: return withExtension(fileName, QStringLiteral(".xls"));
    case teXlsx: return withExtension(fileName, QStringLiteral(".xlsx"));
    case teDoc: return withExtension(fileName, QStringLiteral(".doc"));
    case teHtml: return withExtension(fileName, QStringLiteral(".html"));
    case teXml: return withExtension(fileName, QStringLiteral(".xml"));
    case teSav: return withExtension(fileName, QStringLiteral(".sav"));
    case teStata8:
    case teStata13:
    case teStata14: return withExtension(fileName, QStringLiteral(".dta"));
    case teMatrix: return withExtension(fileName, QStringLiteral(".hmtx"));
    default: return fileName;
    }
}

// The file name in the result is set only on success and may differ from the one passed in, so
// callers should go by it. A message can come with a success too, as with the notes of the Stata
// export.
TTableWrite WriteTable(const TExportGrid& grid, const QString& fileName, int entry, QChar decimalSeparator,
                       const ProgressFn& progress, const QString& matrixComment) {
    TTableWrite result;
    const QString target = TableTargetName(fileName, entry);
    bool ok = false;
    switch (entry) {
    case teText:
    case teTab:
    case teCsv: ok = ToTextFile(grid, target, &result.message, progress); break;
    // No open writer exists for the old binary workbook; its readers take the newer one.
    case teXls:
    case teXlsx: ok = ToSpreadsheet(grid, target, decimalSeparator, &result.message, progress); break;
    case teDoc: ok = ToRtfDocument(grid, target, &result.message); break;
    case teHtml: ok = ToHtml(grid, target, &result.message); break;
    case teXml: ok = ToXml(grid, target, &result.message); break;
    case teSav: ok = ToSpss(grid, target, &result.message); break;
    case teStata8: ok = ToStata(grid, target, 8, decimalSeparator, &result.message, progress); break;
    case teStata13: ok = ToStata(grid, target, 13, decimalSeparator, &result.message, progress); break;
    case teStata14: ok = ToStata(grid, target, 14, decimalSeparator, &result.message, progress); break;
    case teMatrix: ok = ToMatrixEditorFile(grid, target, matrixComment, &result.message); break;
    default: result.message = QStringLiteral("Not supported"); break;
    }
    if (ok) result.fileName = target;
    return result;
}

// Appends the corner comment to the grid's stream and stores both as the single entry "Grid.bin"
// of a zip archive. The archive is built under a ".part" name and renamed once it is complete, so
// a failure while packing does not touch an existing target.
bool ToMatrixEditorFile(const TExportGrid& grid, const QString& fileName, const QString& cornerComment,
                        QString* message) {
    QByteArray bin = GridPageStream(grid);
    {
        QDataStream out(&bin, QIODevice::WriteOnly | QIODevice::Append);
        out.setVersion(QDataStream::Qt_6_0);
        out << cornerComment;
    }
    const QString part = fileName + QStringLiteral(".part");
    QFile::remove(part);
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(part).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    bool ok = archive != nullptr;
    if (ok) {
        // libzip does not copy the buffer and reads it as late as zip_close, so bin must stay
        // alive and unchanged until then. The final 0 leaves its memory with bin.
        zip_source_t* source = zip_source_buffer(archive, bin.constData(), zip_uint64_t(bin.size()), 0);
        const zip_int64_t index = source ? zip_file_add(archive, "Grid.bin", source, ZIP_FL_ENC_UTF_8) : -1;
        // The archive owns the source once it has been added; freeing it is this function's task
        // only when adding failed.
        if (index < 0 && source) zip_source_free(source);
        ok = index >= 0 && zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) == 0;
        if (ok)
            ok = zip_close(archive) == 0;
        else
            zip_discard(archive);
    }
    if (ok) {
        // QFile::rename does not overwrite, so the old file has to go first.
        QFile::remove(fileName);
        ok = QFile::rename(part, fileName);
    }
    if (!ok) {
        QFile::remove(part);
        if (message) *message = QStringLiteral("Cannot write ") + fileName;
    }
    return ok;
}

// Reads back what ToMatrixEditorFile wrote. An archive with other entries, or more than the one,
// is refused, and failures return false with an empty grid.
bool ReadMatrixEditorFile(const QString& fileName, TExportGrid& grid, QString& cornerComment) {
    grid = {};
    cornerComment.clear();
    try {
        const auto archive = kv::sheets::ZipArchive::openFile(fileName);
        if (archive->names() != QStringList{QStringLiteral("Grid.bin")}) return false;
        const QByteArray bin = archive->read(QStringLiteral("Grid.bin"), 512LL * 1024 * 1024);
        if (!ReadGridPageStream(bin, grid)) return false;
        // The comment follows the grid: read past the grid again to find it.
        QDataStream in(bin);
        // The counts need no second check here, because ReadGridPageStream has already accepted
        // the same bytes. The values are read only to move the stream to the comment.
        in.setVersion(QDataStream::Qt_6_0);
        quint32 magic = 0;
        quint16 version = 0;
        qint32 cols = 0, rows = 0, fixedRows = 0, fixedCols = 0;
        in >> magic >> version >> cols >> rows >> fixedRows >> fixedCols;
        for (qint32 c = 0; c < cols; ++c) {
            qint32 w = 0;
            in >> w;
        }
        for (qint64 i = 0; i < qint64(cols) * rows; ++i) {
            QString cell;
            in >> cell;
        }
        in >> cornerComment;
        // A stream that ends before the comment makes the whole file unusable, so the grid already
        // filled is emptied again.
        if (in.status() != QDataStream::Ok) {
            grid = {};
            cornerComment.clear();
            return false;
        }
        return true;
    } catch (const std::exception&) {
        grid = {};
        return false;
    }
}

// Adds code labels to an existing Stata file: it is opened, the label list CODES is filled from
// the text, attached to the variables CODES_1 to CODES_n, and the file is saved again.
bool AddStataCodeLabels(const QString& fileName, const QString& valueLabels, int codeColumns, QString* message) {
    TStataObj stata;
    QStringList notes;
    stata.setMessageHandler([&notes](const QString& text) { notes << text; });
    if (!stata.OpenStataFile(fileName)) {
        if (message) *message = notes.isEmpty() ? QStringLiteral("Cannot read ") + fileName : notes.join(u'\n');
        return false;
    }
    // "\r\n" stands first in the pattern, so it is taken as one break and does not produce an
    // empty line.
    const QStringList lines = valueLabels.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // The first line is passed over unread; labels are looked for from the second on.
    for (int i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        bool isNumber = false;
        const qint32 value = line.section(u' ', 0, 0).toInt(&isNumber);
        const qsizetype quote = line.indexOf(u'\'');
        if (!isNumber || quote < 0) continue;
        QString label = line.mid(quote + 1);
        if (label.endsWith(u'\'')) label.chop(1);
        stata.AddLabel(QStringLiteral("CODES"), value, label);
    }
    for (int i = 1; i <= codeColumns; ++i) {
        const QString name = QStringLiteral("CODES_") + QString::number(i);
        // Columns the file does not contain are passed over, so codeColumns may be larger than the
        // number actually exported.
        if (stata.IndexOfVar(name) >= 0) stata.AssociateLabelList(name, QStringLiteral("CODES"));
    }
    const bool ok = stata.SaveStataFile();
    stata.CloseStataFile();
    if (!ok && message) *message = notes.isEmpty() ? QStringLiteral("Cannot write ") + fileName : notes.join(u'\n');
    return ok;
}

}  // namespace GridIOUnit
