/*
 * Builds a workbook of one sheet in memory and writes it as a zip package. Each added row is
 * turned into XML at once, and the look of its cells is registered in a style table that only
 * grows, because the XML already written refers to styles by their position. Column widths are
 * kept apart and read only on saving, so they may be set before or after the rows. Saving wraps
 * the collected rows, the style table and a few fixed parts into an archive beside the target,
 * then moves it into place. It changes nothing in the writer.
 */
#include "platform/sheets/XlsxWriter.h"

#include "platform/runtime/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kv::sheets {

namespace {

// Serves element text and quoted attribute values alike, which is why the double quote is escaped
// too. The single pass never meets its own output, so an ampersand is not escaped twice.
void appendEscaped(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Plain char may be signed: the bytes of a non-ASCII letter would then be negative, fall
        // under the 0x20 test and be dropped. As unsigned values they are 0x80 or more and pass
        // through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Control characters other than tab and line breaks are not allowed in XML at all.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
            out += ch;
        }
    }
}

// The column counts from 0. There is no digit for zero in this numbering, hence the n - 1 in both
// places: column 27 starts with n = 28, gives B and leaves n = 1, which gives A, so "AB"; column
// 25 gives "Z" and stops.
QByteArray columnName(int column) {
    QByteArray name;
    for (int n = column + 1; n > 0; n = (n - 1) / 26) name.prepend(char('A' + (n - 1) % 26));
    return name;
}

// 17 significant digits bring any double back exactly, and QByteArray::number uses a point
// whatever the locale. Infinity and NaN have no form in a cell value and become 0.
QByteArray numberText(double v) {
    if (!std::isfinite(v)) return "0";
    return QByteArray::number(v, 'g', 17);
}

// Must agree with the member names in save: a part added there needs its type declared here,
// unless the default for its extension fits.
const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";

// The entry point of the package, from which a reader finds the workbook part.
const char* kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// Targets are relative to xl/. rId1 is the id that the sheet element written by save refers to, so
// the two must change together.
const char* kWorkbookRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

}  // namespace

// Puts the plain style at index 0, which addRow relies on: such cells carry no style attribute,
// and empty ones are left out. styles_ finds the index of a style and styleList_ holds the styles
// in index order, so both must be extended together.
XlsxWriter::XlsxWriter(const QString& sheetName) : sheetName_(SafeSheetName(sheetName)) {
    styleList_.emplace_back(0, false, false, false, 0);
    styles_[styleList_.front()] = 0;
}

// Excel forbids these characters in a sheet name and allows at most 31. Trimming comes after the
// cut, so that a cut behind a space leaves none at the end. "Q1/Q2 [draft]" becomes "Q1Q2 draft",
// and a name with nothing left becomes "Sheet1".
QString XlsxWriter::SafeSheetName(const QString& name) {
    QString out;
    for (const QChar c : name)
        if (!QStringLiteral("[]:*?/\\").contains(c)) out += c;
    out = out.left(31).trimmed();
    return out.isEmpty() ? QStringLiteral("Sheet1") : out;
}

// Replaces the earlier list. Entry 0 belongs to column A; an entry of zero or less leaves its
// column at the default width.
void XlsxWriter::setColumnWidths(const std::vector<double>& widths) { widths_ = widths; }

// Returns the position of the cell's style in cellXfs, adding the style on first use. Texts,
// booleans and empty cells keep format 0, the general one.
int XlsxWriter::styleOf(const XlsxCell& cell) {
    int fmt = 0;
    if (cell.kind == XlsxCell::Date) fmt = 14;
    if (cell.kind == XlsxCell::DateTime) fmt = 22;
    if (cell.kind == XlsxCell::Number || cell.kind == XlsxCell::Percent) {
        const int d = std::clamp(cell.decimals, 0, 15);
        // One zero per decimal: a number with 3 decimals gives "0.000", a percentage with 1 gives
        // "0.0%". Codes that exist as built-in formats use their fixed ids instead of a definition
        // of their own.
        QString code = d > 0 ? QStringLiteral("0.") + QString(d, QLatin1Char('0')) : QStringLiteral("0");
        if (cell.kind == XlsxCell::Percent) code += QLatin1Char('%');
        if (code == QLatin1String("0")) fmt = 1;
        else if (code == QLatin1String("0.00")) fmt = 2;
        else if (code == QLatin1String("0%")) fmt = 9;
        else if (code == QLatin1String("0.00%")) fmt = 10;
        else {
            auto it = numFmts_.find(code);
            // Ids for custom formats start at 164, above the built-in ones. The first new code
            // gets 164, the next 165; this stays unique because entries are not removed.
            if (it == numFmts_.end()) it = numFmts_.emplace(code, 164 + int(numFmts_.size())).first;
            fmt = it->second;
        }
    }
    // The order of the fields must match the structured binding in stylesXml; several of them are
    // bools, so a swap would still compile.
    const auto key = std::make_tuple(fmt, cell.bold, cell.italic, cell.wrap, int(cell.align));
    auto it = styles_.find(key);
    if (it != styles_.end()) return it->second;
    const int index = int(styleList_.size());
    styleList_.push_back(key);
    styles_.emplace(key, index);
    return index;
}

// Rows are numbered from 1 in the order of the calls. An empty list still writes a row element and
// so leaves a blank line in the sheet.
void XlsxWriter::addRow(const std::vector<XlsxCell>& cells) {
    ++rows_;
    const QByteArray rowNo = QByteArray::number(rows_);
    rowsXml_ += "<row r=\"" + rowNo + "\">";
    for (size_t c = 0; c < cells.size(); ++c) {
        const XlsxCell& cell = cells[c];
        const int style = styleOf(cell);
        // Leaving out a plain empty cell moves nothing, as every written cell names its own
        // position. An empty cell with a look of its own is kept, otherwise its style would be
        // lost.
        if (cell.kind == XlsxCell::Empty && style == 0) continue;
        rowsXml_ += "<c r=\"";
        rowsXml_ += columnName(int(c));
        rowsXml_ += rowNo;
        rowsXml_ += '"';
        if (style != 0) {
            rowsXml_ += " s=\"";
            rowsXml_ += QByteArray::number(style);
            rowsXml_ += '"';
        }
        switch (cell.kind) {
        case XlsxCell::Empty: rowsXml_ += "/>"; break;
        case XlsxCell::Text:
            // Texts are stored in the cell itself, so the package needs no shared strings part.
            // xml:space keeps leading and trailing blanks.
            rowsXml_ += " t=\"inlineStr\"><is><t xml:space=\"preserve\">";
            appendEscaped(rowsXml_, cell.text);
            rowsXml_ += "</t></is></c>";
            break;
        case XlsxCell::Boolean:
            rowsXml_ += cell.value != 0 ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
            break;
        case XlsxCell::Number:
        case XlsxCell::Percent:
        case XlsxCell::Date:
        case XlsxCell::DateTime:
            // Dates are written as the bare number in value and become dates only through their
            // style. The workbook part sets no date1904, so the number counts in the 1900 system.
            rowsXml_ += "><v>";
            rowsXml_ += numberText(cell.value);
            rowsXml_ += "</v></c>";
            break;
        }
    }
    rowsXml_ += "</row>";
}

// The order of the sections is laid down by the schema. It must run after the last addRow, since
// it lists the styles collected so far.
QByteArray XlsxWriter::stylesXml() const {
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                   "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (!numFmts_.empty()) {
        x += "<numFmts count=\"" + QByteArray::number(qulonglong(numFmts_.size())) + "\">";
        for (const auto& [code, id] : numFmts_) {
            x += "<numFmt numFmtId=\"" + QByteArray::number(id) + "\" formatCode=\"";
            appendEscaped(x, code);
            x += "\"/>";
        }
        x += "</numFmts>";
    }
    // Fonts: 0 plain, 1 bold, 2 italic, 3 bold italic.
    x += "<fonts count=\"4\">"
         "<font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
         "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font>"
         "<font><i/><sz val=\"11\"/><name val=\"Calibri\"/></font>"
         "<font><b/><i/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    // Written in list order, because a cell's s attribute is the position in this list.
    x += "<cellXfs count=\"" + QByteArray::number(qulonglong(styleList_.size())) + "\">";
    static const char* const kAlign[] = {"general", "left", "center", "right"};
    for (const auto& [fmt, bold, italic, wrap, align] : styleList_) {
        // Gives the index in the fonts above: bold adds 1 and italic 2, so bold italic is 3.
        // Reordering the fonts would break this.
        const int font = (bold ? 1 : 0) + (italic ? 2 : 0);
        x += "<xf numFmtId=\"" + QByteArray::number(fmt) + "\" fontId=\"" + QByteArray::number(font) +
             "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
        if (fmt != 0) x += " applyNumberFormat=\"1\"";
        if (font != 0) x += " applyFont=\"1\"";
        // Alignment is a child element, so an xf with it needs a closing tag, while the others
        // close themselves.
        if (wrap || align != 0) {
            x += " applyAlignment=\"1\"><alignment";
            if (align != 0) x += QByteArray(" horizontal=\"") + kAlign[align] + "\"";
            if (wrap) x += " wrapText=\"1\"";
            x += "/></xf>";
        } else {
            x += "/>";
        }
    }
    x += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "</styleSheet>";
    return x;
}

QByteArray XlsxWriter::sheetXml() const {
    QByteArray x;
    x.reserve(rowsXml_.size() + 1024);
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    bool anyWidth = false;
    // A cols element must hold at least one col, so it is left out when no width is set.
    for (double w : widths_) anyWidth = anyWidth || w > 0;
    if (anyWidth) {
        x += "<cols>";
        for (size_t c = 0; c < widths_.size(); ++c) {
            if (widths_[c] <= 0) continue;
            // Columns count from 1 here: a width of 12.5 at index 2 gives min="3" max="3"
            // width="12.50". The cols element has to come before sheetData.
            const QByteArray n = QByteArray::number(qulonglong(c + 1));
            x += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + QByteArray::number(widths_[c], 'f', 2) +
                 "\" customWidth=\"1\"/>";
        }
        x += "</cols>";
    }
    x += "<sheetData>";
    x += rowsXml_;
    x += "</sheetData></worksheet>";
    return x;
}

// Returns false on failure and puts the reason in error, which may be null.
bool XlsxWriter::save(const QString& fileName, QString* error) const {
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(fileName), why);
        return false;
    };
    QByteArray workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                          "<sheets><sheet name=\"";
    appendEscaped(workbook, sheetName_);
    workbook += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

    // The members must stay alive until the archive is closed.
    const std::vector<std::pair<const char*, QByteArray>> members = {
        {"[Content_Types].xml", QByteArray(kContentTypes)},
        {"_rels/.rels", QByteArray(kRootRels)},
        {"xl/workbook.xml", workbook},
        {"xl/_rels/workbook.xml.rels", QByteArray(kWorkbookRels)},
        {"xl/styles.xml", stylesXml()},
        {"xl/worksheets/sheet1.xml", sheetXml()},
    };

    const QFileInfo target(fileName);
    if (!target.absoluteDir().exists()) return fail(QStringLiteral("the folder does not exist"));
    // Created in the target's own folder, so that the final rename stays on one file system. Until
    // then a failed return deletes it through the destructor of temp.
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".xlsx-XXXXXX")));
    if (!temp.open()) return fail(temp.errorString());
    // Taken after open, which is when the placeholder letters of the name are replaced.
    const QString tempName = temp.fileName();
    temp.close();

    int zerr = 0;
    zip_t* za = zip_open(QFile::encodeName(tempName).constData(), ZIP_TRUNCATE | ZIP_CREATE, &zerr);
    if (!za) return fail(QStringLiteral("the archive cannot be created"));
    for (const auto& [name, bytes] : members) {
        // The final 0 leaves the bytes in the ownership of members: libzip will not free them.
        zip_source_t* src = zip_source_buffer(za, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = src ? zip_file_add(za, name, src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A source belongs to the archive only once it has been added, so after a failed add
            // it must be freed here.
            if (src) zip_source_free(src);
            zip_discard(za);
            return fail(QString::fromUtf8(zip_strerror(za)));
        }
        zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
    }
    // The members are compressed and written only now, so a full disk shows up here and not in the
    // loop above.
    if (zip_close(za) != 0) {
        const QString why = QString::fromUtf8(zip_strerror(za));
        zip_discard(za);
        return fail(why);
    }
    // The temporary file is private to its owner; the workbook is an ordinary file of the user.
    kv::rt::SetNewFileMode(tempName);
    // QFile::rename does not overwrite, so an existing workbook has to go first; this happens only
    // after the new archive is complete.
    if (QFile::exists(fileName) && !QFile::remove(fileName)) return fail(QStringLiteral("the file is in use"));
    if (!QFile::rename(tempName, fileName)) return fail(QStringLiteral("the file cannot be renamed"));
    // The file now bears its final name, so temp has nothing left to delete.
    temp.setAutoRemove(false);
    return true;
}

}  // namespace kv::sheets
