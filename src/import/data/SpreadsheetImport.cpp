/*
 * Flattens a rectangle of a sheet into tab-separated UTF-8 text. One walk over the filled cells
 * produces the text, and the sink it is given decides what becomes of it: counted, gathered in
 * memory or sent to a file in pieces. Because counting and writing share that walk, the size
 * checked before a file is opened is the size of the text then written.
 */
#include "import/data/SpreadsheetImport.h"

#include "core/KMiscContainers.h"
#include "core/KMiscSheets.h"

#include <QSaveFile>

#include <algorithm>

namespace SpreadsheetImport {

namespace {

constexpr int kMaxImportColumns = 2030;

}  // namespace

QString ColumnLabel(int column) {
    QString label;
    // The last letter comes out first, and n - 1 is used because the letters have no zero: 28
    // gives B, then 1 gives A, so "AB".
    for (int n = column; n > 0; n = (n - 1) / 26) label.prepend(QChar(u'A' + (n - 1) % 26));
    return label;
}

Rect AllOf(const kv::sheets::Sheet& sheet, Rules rules) {
    Rect r;
    r.lastRow = sheet.usedRows() - 1;
    r.lastColumn = sheet.usedColumns() - 1;
    if (rules == Rules::Spreadsheet) r.lastColumn = std::min(r.lastColumn, kMaxImportColumns - 1);
    return r;
}

QString LeftOutColumns(const kv::sheets::Sheet& sheet, Rules rules) {
    const int used = sheet.usedColumns();
    if (rules != Rules::Spreadsheet || used <= kMaxImportColumns) return {};
    return QStringLiteral("The sheet has %1 columns; only the first %2 (A to %3) are imported. Columns %4 to %5 are left out.")
        .arg(used)
        .arg(kMaxImportColumns)
        .arg(ColumnLabel(kMaxImportColumns), ColumnLabel(kMaxImportColumns + 1), ColumnLabel(used));
}

bool RangeOf(const QString& range, Rect& rect) {
    // The helper takes the last column before the last row, unlike the order of the fields in
    // Rect.
    return KMisc::SpreadsheetRangeToNumbers(range, rect.firstRow, rect.firstColumn, rect.lastColumn, rect.lastRow);
}

QString CleanCell(const QString& text, Rules rules) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            out += QStringLiteral("//p//");
            // The LF of a CR LF pair is skipped, so the pair leaves one mark instead of two.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
        } else if (c == u'\n') {
            out += QStringLiteral("//p//");
        } else if (c == u'\t') {
            out += QStringLiteral("//t//");
        } else if (c.unicode() < 32 && rules == Rules::Spreadsheet) {
            out += u' ';
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Walks the rectangle as TabText writes it, handing each piece of text to sink: only the cells
// that hold something are visited, the empty ones between them become runs of tabs.
template <typename Sink>
void walkTabText(const kv::sheets::Sheet& sheet, const Rect& rect, Rules rules, Sink&& sink) {
    if (rect.lastRow < rect.firstRow) return;
    const auto cells = sheet.filledCells(rect.firstRow, rect.firstColumn, rect.lastRow, rect.lastColumn);
    int row = rect.firstRow, column = rect.firstColumn;
    auto endRow = [&] {
        // Pads the row to full width: if the rectangle ends at column 4 and the last filled cell
        // is in column 1, three tabs follow.
        sink.tabs(std::max(0, rect.lastColumn - column));
        sink.text(QByteArrayLiteral("\r\n"));
        ++row;
        column = rect.firstColumn;
    };
    for (const kv::sheets::Sheet::FilledCell& cell : cells) {
        while (row < cell.row) endRow();
        // The position stays on the cell last written, not after it, so the difference is the
        // number of separators; this relies on cells coming in row and column order.
        sink.tabs(cell.column - column);
        column = cell.column;
        sink.text(CleanCell(cell.text.toString(), rules).toUtf8());
    }
    while (row <= rect.lastRow) endRow();
}

struct SizeSink {
    qint64 size = 0;
    void tabs(qint64 n) { size += n; }
    void text(const QByteArray& bytes) { size += bytes.size(); }
};

struct BufferSink {
    QByteArray& out;
    void tabs(qsizetype n) { out.append(n, '\t'); }
    void text(const QByteArray& bytes) { out += bytes; }
};

// Hands the text to a file in pieces, so that no copy of the whole text is held in memory.
struct FileSink {
    QSaveFile& file;
    QByteArray pending;
    bool failed = false;
    void flush() {
        // After a failed write later pieces are dropped, but the buffer is still emptied so that
        // it cannot keep growing.
        if (!failed && file.write(pending) != pending.size()) failed = true;
        pending.clear();
    }
    void tabs(qsizetype n) {
        pending.append(n, '\t');
        if (pending.size() >= (1 << 20)) flush();
    }
    void text(const QByteArray& bytes) {
        pending += bytes;
        if (pending.size() >= (1 << 20)) flush();
    }
};

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace

QByteArray TabText(const kv::sheets::Sheet& sheet, const Rect& rect, Rules rules) {
    QByteArray out = kByteOrderMark;
    walkTabText(sheet, rect, rules, BufferSink{out});
    return out;
}

qint64 TabTextSize(const kv::sheets::Sheet& sheet, const Rect& rect, Rules rules) {
    SizeSink size;
    walkTabText(sheet, rect, rules, size);
    // The array ends in a zero byte that is not written, so the mark counts 3 of its 4 bytes.
    return qint64(sizeof kByteOrderMark - 1) + size.size;
}

bool WriteTabFile(const kv::sheets::Sheet& sheet, const Rect& rect, Rules rules, const QString& fileName,
                  QString& error) {
    const qint64 limit = KMisc::MaxUnpackedSize();
    const qint64 size = TabTextSize(sheet, rect, rules);
    if (size > limit) {
        // The size rounds up and the limit down, so a text one byte over a 100 MB limit reads as
        // 101 MB against 100 MB.
        error = QStringLiteral("The sheet would make a text of %1 MB to import, more than the %2 MB that the "
                               "\"Maximum unpacked size\" setting allows. Choose a smaller range.")
                    .arg((size + (1 << 20) - 1) >> 20)
                    .arg(limit >> 20);
        return false;
    }
    // QSaveFile writes aside and replaces the target only on commit, so a failure leaves an
    // existing file as it was.
    QSaveFile f(fileName);
    bool ok = f.open(QIODevice::WriteOnly) && f.write(kByteOrderMark) == qint64(sizeof kByteOrderMark - 1);
    if (ok) {
        FileSink sink{f, {}};
        walkTabText(sheet, rect, rules, sink);
        // Sends the remainder, which stayed below the 1 MiB that triggers a flush; without this
        // the end of the text would be lost.
        sink.flush();
        ok = !sink.failed && f.commit();
    }
    if (!ok) {
        error = QStringLiteral("Cannot write %1").arg(fileName);
        return false;
    }
    return true;
}

}  // namespace SpreadsheetImport
