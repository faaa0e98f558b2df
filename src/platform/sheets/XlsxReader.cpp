// Office Open XML workbooks. The parts read, all found through the package's relationships:
//   xl/workbook.xml             <sheets><sheet name=".." r:id="rIdN"/>, workbookPr date1904
//   xl/_rels/workbook.xml.rels  <Relationship Id="rIdN" Target="worksheets/sheet1.xml"/>
//   xl/sharedStrings.xml        <si> one shared string each: <t>, or runs <r><t>; <rPh> is phonetic
//   xl/styles.xml               <numFmts><numFmt numFmtId= formatCode=/>, <cellXfs><xf numFmtId=/>
//   worksheet                   <sheetData><row r=><c r="B3" t= s=><v>..</v><is><t>..</t></is></c>
// Cell types t: s shared string (v is its index), inlineStr, str (a formula's text), b (0/1),
// e (an error text), d (an ISO date), n or none (a number shown in its style's number format).

#include "platform/sheets/Workbook.h"
#include "platform/sheets/ZipArchive.h"

#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>

#include <vector>

namespace kv::sheets {

namespace {

// One unpacking limit for the relationships, workbook, strings, styles and sheet parts alike.
constexpr qint64 kPartLimit = kMaxEntryBytes;

// Has to run after a parse loop, because atEnd() turns true on an XML error as well as at the real
// end. Without this call a part cut off in the middle would pass as a short but complete one.
void check(const QXmlStreamReader& xml, const QString& part) {
    if (xml.hasError())
        throw ESheetError(QStringLiteral("The workbook part %1 is damaged: %2").arg(part, xml.errorString()));
}

// The text of an element and all its descendants, leaving out phonetic runs.
QString stringItem(QXmlStreamReader& xml) {
    QString text;
    // Entered with the start tag already read, hence depth 1; the loop stops once the matching end
    // tag is consumed, so the caller's reader then stands behind the element. skip is a second
    // depth counted from an rPh: for <rPh><t>..</t></rPh> it runs 1, 2, 1, 0, and characters count
    // again from 0 on.
    int depth = 1, skip = 0;
    while (depth > 0 && !xml.atEnd()) {
        const auto t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            if (xml.name() == u"rPh" || skip) ++skip;
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
            if (skip) --skip;
        } else if (t == QXmlStreamReader::Characters && !skip) {
            text += xml.text();
        }
    }
    return text;
}

// "AB12" to 0-based column and row; false for anything else.
bool parseRef(QStringView ref, int& row, int& column) {
    qsizetype i = 0;
    // Letters are digits 1 to 26 in base 26: "AB12" gives c = 1 * 26 + 2 = 28 and r = 12, so
    // column 27 and row 11. The limits are tested inside both loops, which keeps a very long
    // reference from overflowing.
    qint64 c = 0, r = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        if (c > kMaxColumns) return false;
        ++i;
    }
    const qsizetype digits = i;
    while (i < ref.size() && ref[i] >= u'0' && ref[i] <= u'9') {
        r = r * 10 + (ref[i].unicode() - u'0');
        if (r > kMaxRows) return false;
        ++i;
    }
    // Both halves must be present and nothing may follow them: "12", "AB", "A0" and "$A$1" are
    // refused. row and column are written only on success, so the caller's defaults survive a
    // failure.
    if (i != ref.size() || digits == 0 || i == digits || c == 0 || r == 0) return false;
    row = int(r - 1);
    column = int(c - 1);
    return true;
}

// A relationship's target as a part name: relative to xl/, or from the package root when it
// begins with "/"; "." and ".." steps resolved.
QString partPath(const QString& target) {
    // "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" both become
    // "xl/worksheets/sheet1.xml", the form in which the archive is asked for a part. A ".." at the
    // package root is dropped.
    const QStringList parts = (target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target).split(u'/');
    QStringList out;
    for (const QString& p : parts) {
        if (p == u"..") {
            if (!out.isEmpty()) out.removeLast();
        } else if (p != u"." && !p.isEmpty()) {
            out << p;
        }
    }
    return out.join(u'/');
}

// Resolves a cell's style number in two steps: the position in cellFormat gives a number format
// id, and the id gives a code. A code defined in the file wins over a built-in one of the same id,
// and whatever cannot be resolved shows as General.
struct Styles {
    QHash<int, QString> custom;   // numFmtId -> code
    std::vector<int> cellFormat;  // xf index -> numFmtId
    QString codeOf(int style) const {
        if (style < 0 || size_t(style) >= cellFormat.size()) return QStringLiteral("General");
        const int id = cellFormat[size_t(style)];
        const auto found = custom.constFind(id);
        if (found != custom.constEnd()) return *found;
        const QString builtIn = BuiltInFormat(id);
        return builtIn.isEmpty() ? QStringLiteral("General") : builtIn;
    }
};

// A workbook without a styles part is accepted: the empty result makes codeOf answer General for
// every style number.
Styles readStyles(const ZipArchive& zip) {
    Styles s;
    const QString part = QStringLiteral("xl/styles.xml");
    if (!zip.contains(part)) return s;
    QXmlStreamReader xml(zip.readXml(part, kPartLimit));
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (xml.name() == u"numFmt") {
                s.custom.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                                xml.attributes().value(QLatin1String("formatCode")).toString());
            } else if (xml.name() == u"cellXfs") {
                // xf elements also occur under cellStyleXfs, but a cell's style number counts only
                // those under cellXfs. Taking in the others would shift every index.
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == u"xf") {
                s.cellFormat.push_back(xml.attributes().value(QLatin1String("numFmtId")).toInt());
            }
        } else if (t == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") {
            inCellXfs = false;
        }
    }
    check(xml, part);
    return s;
}

// An empty si still adds an entry, since cells refer to the strings by position and a gap would
// shift all later ones. Without a strings part the list is empty and shared string cells stay
// without text.
QStringList readSharedStrings(const ZipArchive& zip, const QString& part) {
    QStringList strings;
    if (part.isEmpty() || !zip.contains(part)) return strings;
    QXmlStreamReader xml(zip.readXml(part, kPartLimit));
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si") strings << stringItem(xml);
    check(xml, part);
    return strings;
}

// Streams through one worksheet and stores each cell's displayed text. The shared strings, the
// styles and the date system must be known beforehand, because the text is made final here.
void readSheet(const ZipArchive& zip, const QString& part, Sheet& sheet, const QStringList& shared,
               const Styles& styles, bool date1904) {
    QXmlStreamReader xml(zip.readXml(part, kPartLimit));
    // The position of the last row and cell seen, 0-based. The r attributes are optional in the
    // format, so an element without one follows its predecessor: after a cell "C5", a cell without
    // a reference is D5.
    int row = -1, column = -1;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"row") {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            // A missing, unreadable or out-of-range row number falls back to the row after the
            // previous one.
            row = ok && r >= 1 && r <= kMaxRows ? r - 1 : row + 1;
            column = -1;
            continue;
        }
        if (xml.name() != u"c") continue;
        const QXmlStreamAttributes a = xml.attributes();
        int r = row, c = column + 1;
        if (a.hasAttribute(QLatin1String("r")) && !parseRef(a.value(QLatin1String("r")), r, c))
            throw ESheetError(QStringLiteral("The workbook part %1 has a bad cell reference").arg(part));
        // A cell met before any row element and without a reference goes to the first row.
        if (r < 0) r = 0;
        row = r;
        column = c;
        const QString type = a.value(QLatin1String("t")).toString();
        // A cell without s uses style 0, the first cellXfs entry.
        const int style = a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : 0;
        QString value, inlineText;
        bool hasValue = false;
        // Runs to the end tag of the cell. readElementText and stringItem consume the end tags of
        // v and is themselves, so those two leave depth alone; other children, such as a formula,
        // are counted in and out and their text is ignored.
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            const auto t = xml.readNext();
            if (t == QXmlStreamReader::StartElement) {
                if (xml.name() == u"v") {
                    value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    hasValue = true;
                } else if (xml.name() == u"is") {
                    inlineText = stringItem(xml);
                } else {
                    ++depth;
                }
            } else if (t == QXmlStreamReader::EndElement) {
                --depth;
            }
        }
        QString text;
        if (type == u"s") {
            bool ok = false;
            const int index = value.trimmed().toInt(&ok);
            // An index that is missing, not a number or beyond the list leaves the cell empty
            // instead of failing the import.
            if (hasValue && ok && index >= 0 && index < shared.size()) text = shared[index];
        } else if (type == u"inlineStr") {
            text = inlineText;
        } else if (type == u"str" || type == u"e" || type == u"d") {
            text = value;
        } else if (type == u"b") {
            text = value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            if (!hasValue) text.clear();
        } else if (hasValue) {
            bool ok = false;
            const double d = value.trimmed().toDouble(&ok);
            // Dates come through here too: they are stored as plain numbers, and only the style's
            // format code makes them dates. A value that does not parse as a number is kept as it
            // stands.
            text = ok ? FormatNumber(d, styles.codeOf(style), date1904) : value;
        }
        sheet.setCell(r, c, text);
    }
    check(xml, part);
}

// Collects the relationships and the sheet list first and reads the worksheets last, since their
// cells depend on the strings, the styles and date1904.
Workbook readXlsx(const ZipArchive& zip) {
    const QString workbookPart = QStringLiteral("xl/workbook.xml");
    if (!zip.contains(workbookPart)) throw ESheetError(QStringLiteral("The file is no Excel workbook"));

    QHash<QString, QString> targets;
    QString sharedPart;
    const QString relsPart = QStringLiteral("xl/_rels/workbook.xml.rels");
    if (zip.contains(relsPart)) {
        QXmlStreamReader xml(zip.readXml(relsPart, kPartLimit));
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship") continue;
            const QXmlStreamAttributes a = xml.attributes();
            const QString target = partPath(a.value(QLatin1String("Target")).toString());
            targets.insert(a.value(QLatin1String("Id")).toString(), target);
            // Compared by its ending, because the namespace in front differs between the
            // transitional and the strict form of the standard.
            if (a.value(QLatin1String("Type")).endsWith(u"/sharedStrings")) sharedPart = target;
        }
        check(xml, relsPart);
    }
    // Covers a package whose relationships do not mention the strings although the part is there.
    if (sharedPart.isEmpty() && zip.contains(QStringLiteral("xl/sharedStrings.xml")))
        sharedPart = QStringLiteral("xl/sharedStrings.xml");

    struct Entry {
        QString name, part;
    };
    std::vector<Entry> entries;
    bool date1904 = false;
    {
        QXmlStreamReader xml(zip.readXml(workbookPart, kPartLimit));
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (xml.name() == u"workbookPr") {
                const QStringView v = xml.attributes().value(QLatin1String("date1904"));
                date1904 = v == u"1" || v == u"true";
            } else if (xml.name() == u"sheet") {
                QString rid;
                // Matched by local name, so the prefix bound to the relationships namespace does
                // not matter; sheetId is a different name and is not picked up.
                for (const QXmlStreamAttribute& at : xml.attributes())
                    if (at.name() == u"id") rid = at.value().toString();
                // An unknown id yields an empty part name, which later leaves the sheet empty.
                // Entries keep the order of the workbook's sheet list.
                entries.push_back({xml.attributes().value(QLatin1String("name")).toString(), targets.value(rid)});
            }
        }
        check(xml, workbookPart);
    }

    const QStringList shared = readSharedStrings(zip, sharedPart);
    const Styles styles = readStyles(zip);
    Workbook book;
    qint64 cells = 0;
    for (const Entry& e : entries) {
        Sheet sheet;
        sheet.title = e.name;
        // A chart sheet or a missing part leaves an empty sheet under its title.
        if (!e.part.isEmpty() && zip.contains(e.part)) readSheet(zip, e.part, sheet, shared, styles, date1904);
        // Summed over all sheets, so the limit holds for the workbook as a whole: two sheets of
        // 3,000,000 filled cells each are refused after the second.
        cells += sheet.cellCount();
        if (cells > kMaxCells) throw ESheetError(TooManyCellsMessage());
        book.sheets.push_back(std::move(sheet));
    }
    return book;
}

}  // namespace

// The temporary returned by openFile lives until the full expression ends, and so throughout the
// reading.
Workbook ReadXlsx(const QString& fileName) {
    return readXlsx(*ZipArchive::openFile(fileName));
}

Workbook ReadXlsxBytes(const QByteArray& bytes) {
    return readXlsx(*ZipArchive::openBytes(bytes));
}

}  // namespace kv::sheets
