#include "import/data/SpreadsheetImport.h"

#include "core/KMiscSheets.h"

#include <QSaveFile>

#include <algorithm>

namespace SpreadsheetImport {

namespace {

constexpr int kMaxImportColumns = 2030;

}  // namespace

QString ColumnLabel(int column) {
    QString label;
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

bool RangeOf(const QString& range, Rect& rect) {
    return KMisc::SpreadsheetRangeToNumbers(range, rect.firstRow, rect.firstColumn, rect.lastColumn, rect.lastRow);
}

QString CleanCell(const QString& text, Rules rules) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            out += QStringLiteral("//p//");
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

QByteArray TabText(const kv::sheets::Sheet& sheet, const Rect& rect, Rules rules) {
    QByteArray out = "\xEF\xBB\xBF";
    for (int r = rect.firstRow; r <= rect.lastRow; ++r) {
        QString line;
        for (int c = rect.firstColumn; c <= rect.lastColumn; ++c) {
            if (c > rect.firstColumn) line += u'\t';
            line += CleanCell(sheet.cell(r, c), rules);
        }
        out += line.toUtf8();
        out += "\r\n";
    }
    return out;
}

bool WriteTabFile(const kv::sheets::Sheet& sheet, const Rect& rect, Rules rules, const QString& fileName,
                  QString& error) {
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(TabText(sheet, rect, rules)) < 0 || !f.commit()) {
        error = QStringLiteral("Cannot write %1").arg(fileName);
        return false;
    }
    return true;
}

}  // namespace SpreadsheetImport
