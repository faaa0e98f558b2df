// OpenDocument spreadsheets: content.xml of the package.
//   office:spreadsheet / table:table table:name=
//     table:table-row table:number-rows-repeated=            (also inside row groups and headers)
//       table:table-cell | table:covered-table-cell table:number-columns-repeated=
//         office:value-type= office:value= office:date-value= office:boolean-value=
//         text:p ...                                          the text as shown, one paragraph a line
// Within text: text:s (text:c blanks), text:tab, text:line-break, spans and links; annotations
// (office:annotation) are comments and no part of the value. Repeats are expanded only for
// cells that hold text, so the long empty runs writers add at the end of a sheet cost nothing.

#include "platform/sheets/Workbook.h"
#include "platform/sheets/ZipArchive.h"

#include <QXmlStreamReader>

#include <utility>
#include <vector>

namespace kv::sheets {

namespace {

// An attribute by its local name, whatever prefix the file gives its namespace.
QStringView attribute(const QXmlStreamAttributes& a, QStringView localName) {
    for (const QXmlStreamAttribute& at : a)
        if (at.name() == localName) return at.value();
    return {};
}

int repeat(const QXmlStreamAttributes& a, QStringView name) {
    bool ok = false;
    const qint64 n = attribute(a, name).toLongLong(&ok);
    if (!ok || n < 1) return 1;
    return int(std::min<qint64>(n, kMaxRows));
}

// The text of a cell; the reader stands on the cell's start tag and ends on its end tag.
QString cellText(QXmlStreamReader& xml) {
    QString text;
    int paragraphs = 0, depth = 1, skip = 0;
    while (depth > 0 && !xml.atEnd()) {
        const auto t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView n = xml.name();
            if (skip || n == u"annotation") {
                ++skip;
                continue;
            }
            if (n == u"p" || n == u"h") {
                if (paragraphs++ > 0) text += u'\n';
            } else if (n == u"s") {
                bool ok = false;
                const int c = attribute(xml.attributes(), u"c").toInt(&ok);
                text += QString(ok && c > 0 ? std::min(c, 10000) : 1, u' ');
            } else if (n == u"tab") {
                text += u'\t';
            } else if (n == u"line-break") {
                text += u'\n';
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
            if (skip) --skip;
        } else if (t == QXmlStreamReader::Characters && !skip) {
            text += xml.text();
        }
    }
    return text;
}

Workbook readOds(const ZipArchive& zip) {
    const QString part = QStringLiteral("content.xml");
    if (!zip.contains(part)) throw ESheetError(QStringLiteral("The file is no OpenDocument spreadsheet"));
    QXmlStreamReader xml(zip.readXml(part, kMaxEntryBytes));
    Workbook book;
    Sheet* sheet = nullptr;
    int tableDepth = 0;  // tables nested in cells are not read
    int row = 0;
    qint64 cells = 0;
    while (!xml.atEnd()) {
        const auto t = xml.readNext();
        if (t == QXmlStreamReader::EndElement && xml.name() == u"table") {
            if (--tableDepth == 0) sheet = nullptr;
            continue;
        }
        if (t != QXmlStreamReader::StartElement) continue;
        const QStringView n = xml.name();
        if (n == u"table") {
            if (tableDepth++ == 0) {
                book.sheets.emplace_back();
                sheet = &book.sheets.back();
                sheet->title = attribute(xml.attributes(), u"name").toString();
                row = 0;
            }
            continue;
        }
        if (!sheet || tableDepth != 1 || n != u"table-row") continue;
        const int rows = repeat(xml.attributes(), u"number-rows-repeated");
        std::vector<std::pair<int, QString>> filled;
        int column = 0, depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            const auto rt = xml.readNext();
            if (rt == QXmlStreamReader::EndElement) {
                --depth;
                continue;
            }
            if (rt != QXmlStreamReader::StartElement) continue;
            if (xml.name() != u"table-cell" && xml.name() != u"covered-table-cell") {
                ++depth;
                continue;
            }
            const QXmlStreamAttributes a = xml.attributes();
            const int columns = repeat(a, u"number-columns-repeated");
            QString text = cellText(xml);
            // A cell without its shown text (some writers leave it out) shows its value.
            const QStringView type = attribute(a, u"value-type");
            if (text.isEmpty() && type == u"boolean") {
                text = attribute(a, u"boolean-value") == u"true" ? QStringLiteral("True") : QStringLiteral("False");
            } else if (text.isEmpty() && (type == u"float" || type == u"percentage" || type == u"currency")) {
                bool ok = false;
                const double v = attribute(a, u"value").toDouble(&ok);
                if (ok) text = FormatNumber(v, QStringLiteral("General"));
            } else if (text.isEmpty() && type == u"date") {
                text = attribute(a, u"date-value").toString().replace(u'T', u' ');
            } else if (text.isEmpty() && type == u"time") {
                text = attribute(a, u"time-value").toString();
            } else if (text.isEmpty() && type == u"string") {
                text = attribute(a, u"string-value").toString();
            }
            if (!text.isEmpty())
                for (int i = 0; i < columns && column + i < kMaxColumns; ++i) {
                    filled.emplace_back(column + i, text);
                    if (qint64(filled.size()) > kMaxCells) throw ESheetError(TooManyCellsMessage());
                }
            column = int(std::min<qint64>(qint64(column) + columns, kMaxColumns));
        }
        if (!filled.empty()) {
            for (int r = 0; r < rows && row + r < kMaxRows; ++r) {
                cells += qint64(filled.size());
                if (cells > kMaxCells) throw ESheetError(TooManyCellsMessage());
                for (const auto& [c, text] : filled) sheet->setCell(row + r, c, text);
            }
        }
        row = int(std::min<qint64>(qint64(row) + rows, kMaxRows));
    }
    if (xml.hasError())
        throw ESheetError(QStringLiteral("The workbook part content.xml is damaged: %1").arg(xml.errorString()));
    return book;
}

}  // namespace

Workbook ReadOds(const QString& fileName) {
    return readOds(*ZipArchive::openFile(fileName));
}

Workbook ReadOdsBytes(const QByteArray& bytes) {
    return readOds(*ZipArchive::openBytes(bytes));
}

}  // namespace kv::sheets
