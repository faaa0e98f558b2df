/*
 * Turns an exchanged project XML into the project's table and options file in two phases.
 * ReadXMLFile gathers codebook, field definitions and cases in memory; CreateProject then creates
 * the table and writes them. The cases have to wait because their values settle the text widths,
 * the decimals and even a switch from integer to decimal. In the XML, the structure must come
 * before the units, as records are sized and filled by the field list, and the codebook too, as
 * codings take their type from its categories. A failure leaves its reason in error_.
 */
#include "exchange/XmlProjectImport.h"

#include "core/Encryp.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "platform/runtime/XmlLimits.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/FormatSettings.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <limits>

namespace hvImportXML {

namespace {

// Stands in for a line break where a text has to stay on one line: code descriptions, coding memos
// and the file description.
const QChar kXpLineMark = QChar(0x2020);
// The widest text a Unicode character field holds; longer texts go into a memo field.
constexpr int kXpMaxUnicodeWidth = 127;

// DefaultCodeColor reads these as hex pairs for red, green and blue; its modulus of 22 has to
// match the length of the list.
const char* const kXpDefaultColours[22] = {"CCA9FF", "82E8FB", "BD6773", "4953FF", "B9980D", "8D9295", "9452F7", "90E8EF",
                                         "AE6E92", "3775FF", "B46411", "4D67B4", "4E20EE", "85E2C5", "9044C1", "42AEFF",
                                         "FE751F", "2A2BFF", "77AC1C", "B5D9FD", "69D5F7", "B24A33"};

QString xpAttr(const QXmlStreamReader& xml, const char* name) {
    return xml.attributes().value(QLatin1String(name)).toString();
}

// xpAttr gives empty text for an absent attribute as well, so callers that must tell absent from
// empty ask here.
bool xpHasAttr(const QXmlStreamReader& xml, const char* name) {
    return xml.attributes().hasAttribute(QLatin1String(name));
}

// The writer's "<br/>" is a line break.
QString xpWithBreaks(QString text) {
    text.replace(QStringLiteral("<br/>"), QStringLiteral("\r\n"));
    return text;
}

// Skips the element the reader stands on, to its end tag.
void xpSkip(QXmlStreamReader& xml) {
    xml.skipCurrentElement();
}

// A day number of a coding name from the date the writer wrote as the user reads it: a date,
// or a date and time, in the local format. The text as it stands when it cannot be read.
QString xpDayOfShownDate(const QString& shown) {
    // A plain date gives a whole day number. A date with a time is written with eight decimals and
    // shortened: 45000.50000000 becomes 45000.5, while 45000.00000000 keeps one zero as 45000.0.
    const QString text = shown.trimmed();
    if (text.isEmpty()) return text;
    kv::rt::TDateTime value = 0;
    if (kv::rt::TryStrToDate(text, value)) return QString::number(qint64(std::floor(value)));
    if (kv::rt::TryStrToDateTime(text, value)) {
        QString day = QString::number(value, 'f', 8);
        while (day.endsWith(u'0')) day.chop(1);
        if (day.endsWith(u'.')) day += u'0';
        return day;
    }
    return text;
}

bool xpIsInt32(const QString& text) {
    bool ok = false;
    // Parsed as 64 bits and then held against the 32-bit limits, so 3000000000 is read without
    // overflow and refused. 2.5 is refused too, being no whole number.
    const qlonglong v = text.trimmed().toLongLong(&ok);
    return ok && v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
}

int xpDecimalsOf(const QString& text) {
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0) return 0;
    int n = 0;
    // Stops at the first character that is no digit: 3.250 gives 3 and 1.5e3 gives 1.
    for (qsizetype i = dot + 1; i < text.size() && text.at(i).isDigit(); ++i) ++n;
    return n;
}

// The coder list of the options file: the default administrator, then every coder met.
QStringList xpCoderLines(const QStringList& users) {
    // The administrator takes number 1 and the coders follow from 2, so Foreground equals the
    // number of entries: two coders give three.
    QStringList lines{QStringLiteral("[COLORS]"), QStringLiteral("Foreground=%1").arg(users.size() + 1)};
    const quint16 key = Encryp::CoderListKey();
    lines << QStringLiteral("Colour #1=") +
                 Encryp::EncryptW(MainUnit::DefaultAdministratorName() + QStringLiteral("//") + QString(25, u'1') + u'/', key);
    for (int i = 0; i < users.size(); ++i)
        lines << QStringLiteral("Colour #%1=").arg(i + 2) +
                     Encryp::EncryptW(users[i] + QStringLiteral("//0") + QString(24, u'1') + u'/', key);
    return lines;
}

// Counts marks already placed before a mark's place in the text (a Fenwick tree over the marks'
// order), so that each bookmark goes where its marks stood among the others.
class XpMarkCounter {
public:
    // Marks count from 0 but the tree from 1, hence the extra slot here and the mark + 1 in add.
    explicit XpMarkCounter(int size) : tree_(size_t(size) + 1, 0) {}
    void add(int mark) {
        // i & -i is the lowest set bit of i. Adding it climbs to the next slot whose range covers
        // the mark, so add and before take about log2(size) steps instead of one per mark.
        for (int i = mark + 1; i < int(tree_.size()); i += i & -i) ++tree_[size_t(i)];
    }
    // Counts the placed marks with a lower number, without the mark itself. In a tree of size 4
    // with marks 0 and 2 placed, before(2) is 1 and before(3) is 2.
    int before(int mark) const {
        int n = 0;
        for (int i = std::min(mark, int(tree_.size()) - 1); i > 0; i -= i & -i) n += tree_[size_t(i)];
        return n;
    }

private:
    std::vector<int> tree_;
};

}  // namespace

// An absent type and an unknown type name give different results, though CreateProject stores both
// as text. Integer is provisional: noteValue may turn it into Decimal once the values are seen.
XmlFieldType GetFieldType(const QString& type, bool present) {
    if (!present) return XmlFieldType::DefaultString;
    const QString t = type.trimmed().toUpper();
    if (t == QLatin1String("STRING")) return XmlFieldType::String;
    if (t == QLatin1String("NUMERIC") || t == QLatin1String("INTEGER")) return XmlFieldType::Integer;
    if (t == QLatin1String("DOUBLE") || t == QLatin1String("DECIMAL")) return XmlFieldType::Decimal;
    if (t == QLatin1String("DATE")) return XmlFieldType::Date;
    if (t == QLatin1String("DATETIME")) return XmlFieldType::DateTime;
    if (t == QLatin1String("BOOLEAN")) return XmlFieldType::Boolean;
    if (t == QLatin1String("TEXT")) return XmlFieldType::Document;
    if (t == QLatin1String("IMAGE")) return XmlFieldType::Image;
    return XmlFieldType::String;
}

// Upper case; leading characters other than A-Z dropped while two or more remain; every later
// character other than A-Z, 0-9 and "_" becomes "_"; "__" shrinks twice over; cut to ten; one
// trailing "_" dropped; a name already used gets a counter in its last places. A name that still
// cannot name a field (empty, or not beginning with a letter) becomes "VAR" and a counter.
QString FixFieldName(const QString& name, const QStringList& used) {
    // As an example, "2nd value (%)" loses its 2, becomes ND_VALUE____ when blanks and signs are
    // replaced, shrinks to ND_VALUE_ and ends as ND_VALUE.
    QString s = name.toUpper();
    auto letter = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    while (s.size() >= 2 && !letter(s.at(0))) s.remove(0, 1);
    for (qsizetype i = 1; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (!(letter(c) || (c >= u'0' && c <= u'9') || c == u'_')) s[i] = u'_';
    }
    s.replace(QStringLiteral("__"), QStringLiteral("_"));
    s.replace(QStringLiteral("__"), QStringLiteral("_"));
    s.truncate(10);
    if (s.size() > 1 && s.endsWith(u'_')) s.chop(1);
    if (s.isEmpty() || !letter(s.at(0))) s = QStringLiteral("VAR");
    if (!used.contains(s)) return s;
    for (int n = 1;; ++n) {
        // A used RESPONDENT becomes RESPONDEN1 and, if the counter gets to 10, RESPONDE10, so the
        // name stays within ten characters. A used AB becomes A1.
        const QString counter = QString::number(n);
        // The counter takes the last places; a name too short for it keeps its first letter.
        const qsizetype keep = std::max<qsizetype>(1, std::min<qsizetype>(s.size(), 10) - counter.size());
        const QString candidate = s.left(keep) + counter;
        if (!used.contains(candidate)) return candidate;
    }
}

QDate hvISO8601ToDate(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    // Ten characters are enough even when a time follows: 2020-01-31T10:00 gives 2020-01-31. Empty
    // text returned an invalid date above, without an exception, so callers have to test isValid
    // as well.
    QDate d = QDate::fromString(t.left(10), Qt::ISODate);
    if (!d.isValid()) {
        const QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
        if (dt.isValid()) d = dt.date();
    }
    if (!d.isValid()) throw kv::rt::EConvertError(QStringLiteral("'%1' is not a valid date").arg(t));
    return d;
}

QDateTime hvISO8601ToDateTime(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid()) dt = d.startOfDay();
    }
    if (!dt.isValid()) throw kv::rt::EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(t));
    // A moment with an offset is shown in local time, as the writer took it.
    return dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
}

int DefaultCodeColor(int n) {
    // The double modulus keeps the index within 0 to 21 for negative n too: -1 gives 21 and 22
    // gives 0. Red ends up in the lowest byte, so hex 112233 would give 0x332211.
    const QString rgb = QString::fromLatin1(kXpDefaultColours[((n % 22) + 22) % 22]);
    const int r = rgb.mid(0, 2).toInt(nullptr, 16), g = rgb.mid(2, 2).toInt(nullptr, 16), b = rgb.mid(4, 2).toInt(nullptr, 16);
    return r | (g << 8) | (b << 16);
}

ThvImportXML::ThvImportXML() = default;
ThvImportXML::~ThvImportXML() = default;

bool ThvImportXML::Import(const QString& fileName, const QString& workFolder) {
    workFolder_ = workFolder;
    // CreateProject deletes the table files of the work folder, so it is reached only after the
    // XML has been read with success.
    return ReadXMLFile(fileName) && CreateProject();
}

QString ThvImportXML::attributeText(const QString& raw) const {
    QString s = xpWithBreaks(raw);
    // With the flag set, the symbol U+2409 becomes character 9, a TAB. The flag comes from the
    // project element; without it such symbols stay ordinary text.
    if (controlPictures_)
        for (QChar& c : s)
            if (c.unicode() >= 0x2400 && c.unicode() < 0x2420) c = QChar(ushort(c.unicode() - 0x2400));
    return s;
}

bool ThvImportXML::ReadXMLFile(const QString& fileName) {
    error_.clear();
    fields_.clear();
    fieldIndex_.clear();
    records_.clear();
    codebook_.clear();
    categoryTypes_.clear();
    coders_.clear();
    description_.clear();
    unclosed_ = 0;
    controlPictures_ = false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Cannot open %1").arg(fileName);
        return false;
    }
    if (!kv::rt::XmlAttributesBounded(file, error_)) return false;
    QXmlStreamReader xml(&file);
    bool found = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isDTD()) {
            // A document type declaration has no place in the format, and an entity it declares
            // would be expanded by the reader: such a file is refused.
            if (!xml.entityDeclarations().isEmpty() || !xml.notationDeclarations().isEmpty()) {
                error_ = QStringLiteral("The file declares entities in its document type, which this format never "
                                        "uses; it is refused.");
                return false;
            }
            continue;
        }
        if (xml.isStartElement()) {
            // The first start element decides: with another root, found stays false and the file
            // is reported as holding no project.
            if (xml.name() != QLatin1String("project")) break;
            found = readProject(xml);
            break;
        }
    }
    // Tested before found, because a syntax error makes readProject fail as well and this message
    // adds line and column. The depth error that readCategory raises in the reader arrives here
    // too.
    if (xml.hasError()) {
        error_ = QStringLiteral("%1 (line %2, column %3)")
                     .arg(xml.errorString())
                     .arg(xml.lineNumber())
                     .arg(xml.columnNumber());
        records_.clear();
        return false;
    }
    if (!found) {
        if (error_.isEmpty()) error_ = QStringLiteral("The file holds no project.");
        return false;
    }
    if (records_.empty()) {
        error_ = QStringLiteral("The file holds no case.");
        return false;
    }
    return true;
}

bool ThvImportXML::readProject(QXmlStreamReader& xml) {
    // Has to be read before the child elements, since attributeText depends on it for everything
    // below.
    controlPictures_ = xml.attributes().value(QLatin1String("korvadel:controls")) == QLatin1String("pictures");
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("description")) {
            description_ = attributeText(readValueContent(xml, QString())).trimmed();
        } else if (name == QLatin1String("codebook")) {
            if (!readCodebook(xml)) return false;
        } else if (name == QLatin1String("structure")) {
            readStructure(xml);
        } else if (name == QLatin1String("units")) {
            if (!readUnits(xml)) return false;
        } else {
            xpSkip(xml);
        }
    }
    // readNextStartElement gives false both at the end tag and on an error, so the error state
    // decides which it was.
    return !xml.hasError();
}

bool ThvImportXML::readCodebook(QXmlStreamReader& xml) {
    while (xml.readNextStartElement())
        if (!readCategory(xml, 0)) return false;
    return !xml.hasError();
}

bool ThvImportXML::readCategory(QXmlStreamReader& xml, int depth) {
    if (depth >= kMaxXmlCodebookDepth) {
        error_ = QStringLiteral("The codebook is nested deeper than %1 levels.").arg(kMaxXmlCodebookDepth);
        // Raising the error in the reader also ends the loops of the enclosing categories. The
        // limit keeps the recursion, and so the stack, bounded.
        xml.raiseError(error_);
        return false;
    }
    const QString name = attributeText(xpAttr(xml, "name")).trimmed();
    // A category without a name adds no line of its own, but its codes and subcategories are still
    // read. The type is kept by name for readDocument, which looks it up for the codings.
    if (!name.isEmpty()) {
        codebook_ << QString(depth, u'\t') + KMisc::NoReturnNoTab(name, u' ');
        categoryTypes_.insert(name, xpAttr(xml, "type"));
    }
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("code")) {
            QString description = xpHasAttr(xml, "description") ? xpAttr(xml, "description") : xpAttr(xml, "script");
            description = KMisc::NoReturnNoTab(attributeText(description), kXpLineMark);
            QString keywords = attributeText(xml.attributes().value(QLatin1String("korvadel:keywords")).toString());
            // A TAB inside the keywords would open another field in the line built below.
            keywords.replace(u'\t', u' ');
            keywords.replace(u';', QChar(0x1B));
            // The counter moves on only for codes without a color of their own, so these go
            // through the default list in turn.
            const QString color =
                xpHasAttr(xml, "color") ? xpAttr(xml, "color").trimmed() : QString::number(DefaultCodeColor(colorCounter_++));
            const QString code = KMisc::NoReturnNoTab(attributeText(xpAttr(xml, "name")), u' ').trimmed();
            // The TAB-separated fields are name, description, two empty ones, color, F, two empty
            // ones and keywords. Categories are indented with TABs but codes with backslashes, one
            // more than the depth of their category: a code in a top category gets one.
            codebook_ << QString(depth + 1, u'\\') + code + u'\t' + description + QStringLiteral("\t\t\t") + color +
                             QStringLiteral("\tF\t\t\t") + keywords;
            xpSkip(xml);
        } else if (xml.name() == QLatin1String("category")) {
            if (!readCategory(xml, depth + 1)) return false;
        } else {
            xpSkip(xml);
        }
    }
    return !xml.hasError();
}

void ThvImportXML::readStructure(QXmlStreamReader& xml) {
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("propertyDef")) {
            Field f;
            // Kept as written, because the units refer to the field by this name; CreateProject
            // makes it valid for the table later.
            f.name = xpAttr(xml, "name");
            f.description = KMisc::NoReturnNoTab(attributeText(xpAttr(xml, "description")), u' ');
            f.type = GetFieldType(xpAttr(xml, "type"), xpHasAttr(xml, "type"));
            // The first definition of a name wins. The index stored here is the field's place in
            // fields_ and in every record readUnits builds.
            if (!fieldIndex_.contains(f.name)) {
                fieldIndex_.insert(f.name, int(fields_.size()));
                fields_.push_back(f);
            }
        }
        xpSkip(xml);
    }
}

void ThvImportXML::noteValue(Field& field, const QString& value) {
    switch (field.type) {
        case XmlFieldType::String:
        case XmlFieldType::DefaultString:
            field.width = std::max(field.width, int(value.size()));
            break;
        case XmlFieldType::Integer:
            // A field that sees 12 and then 3.75 turns into Decimal with two decimals. Nothing is
            // lost by the late change: values are held as text until CreateProject parses them.
            // Blank values do not count against Integer.
            if (!value.trimmed().isEmpty() && !xpIsInt32(value)) {
                field.type = XmlFieldType::Decimal;
                field.decimals = std::max(field.decimals, xpDecimalsOf(value));
            }
            break;
        case XmlFieldType::Decimal:
            field.decimals = std::max(field.decimals, xpDecimalsOf(value));
            break;
        default:
            break;
    }
}

// Text content of a value element: its "value" and its text, where a "korvadel:char" element
// stands for a control character.
QString ThvImportXML::readValueContent(QXmlStreamReader& xml, const QString& initial) {
    // Reads to the element's own end tag: depth counts the elements opened inside it, whose text
    // is taken along. The reader is left on that end tag, from where readNextStartElement goes on
    // to the next sibling.
    QString text = initial;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isStartElement()) {
            ++depth;
            if (xml.qualifiedName() == QLatin1String("korvadel:char")) {
                const int code = xpAttr(xml, "code").toInt();
                if (code > 0 && code < 0x20) text += QChar(ushort(code));
            } else if (xml.name() == QLatin1String("br")) {
                text += QStringLiteral("\r\n");  // a line break written as markup by another writer
            }
        } else if (xml.isEndElement()) {
            if (depth == 0) break;
            --depth;
        }
    }
    return text;
}

QByteArray ThvImportXML::readDocument(QXmlStreamReader& xml, const QString& initial) {
    // Works in two steps. First the text is collected and each coding notes its offsets in raw;
    // then the text is loaded into an editor and the codings are set as bookmarks, in the order of
    // their starts.
    QString raw = initial;
    std::vector<Coding> codings;
    // Holds indexes and not pointers, because codings may move its elements when it grows.
    QHash<QString, int> open;  // key -> coding waiting for its end
    int marks = 0;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            raw += xml.text();
        } else if (xml.isStartElement()) {
            ++depth;
            const auto name = xml.qualifiedName();
            if (name == QLatin1String("codestart")) {
                Coding c;
                c.key = xpAttr(xml, "key");
                c.codeName = attributeText(xpAttr(xml, "name"));
                c.coder = attributeText(xpAttr(xml, "coder"));
                c.date = attributeText(xpAttr(xml, "date"));
                c.memo = attributeText(xpAttr(xml, "memo"));
                c.type = categoryTypes_.value(xpAttr(xml, "category"));
                c.start = int(raw.size());
                // Starts and ends draw on one counter, so the mark numbers follow the order of the
                // marks in the text.
                c.startMark = marks++;
                open.insert(c.key, int(codings.size()));
                codings.push_back(c);
            } else if (name == QLatin1String("codeend")) {
                const auto it = open.find(xpAttr(xml, "key"));
                // An end whose key has no open start is passed over.
                if (it != open.end()) {
                    Coding& c = codings[size_t(*it)];
                    c.end = int(raw.size());
                    c.endMark = marks++;
                    open.erase(it);
                    // Added after c.end is taken, so the blank line after a segment lies outside
                    // its coding.
                    if (c.type.compare(QLatin1String("segment"), Qt::CaseInsensitive) == 0) raw += QStringLiteral("\n\n");
                }
            } else if (name == QLatin1String("korvadel:char")) {
                const int code = xpAttr(xml, "code").toInt();
                if (code > 0 && code < 0x20) raw += QChar(ushort(code));
            }
        } else if (xml.isEndElement()) {
            if (depth == 0) break;
            --depth;
        }
    }
    // A line break of the text is a paragraph end; the stream reader gives LF for CR LF.
    raw.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    raw.replace(u'\r', u'\n');
    richtext::RichText editor;
    editor.LoadFromBytes("\xEF\xBB\xBF" + raw.toUtf8(), richtext::LoadFormat::Utf8);
    XpMarkCounter placed(marks);
    for (const Coding& c : codings) {
        if (c.endMark < 0) {
            // A coding without an end is counted and left out. Its start mark has a number but is
            // not placed, so it shifts nothing.
            ++unclosed_;
            continue;
        }
        QString name = MainUnit::FormCodingName(c.codeName, xpDayOfShownDate(c.date), c.coder, c.key);
        if (!c.memo.isEmpty()) {
            const QString stored = KMisc::NoReturnNoTab(c.memo, kXpLineMark);
            name = MainUnit::NameWithMemo(name, MainUnit::MemoDigits(c.memo.split(MainUnit::kMemoTypeSeparator)), stored);
        }
        // Placed marks take up a position each, so an offset is moved by the marks standing before
        // it. Let A cover 0 to 4 with marks 0 and 3, and B inside it 1 to 3 with marks 1 and 2. A
        // is set at 0 to 4; for B one placed mark, A's start, comes before both of its own, which
        // gives 2 to 4.
        const int from = c.start + placed.before(c.startMark);
        const int to = c.end + placed.before(c.endMark);
        editor.SetSelection(from, to - from);
        // A bookmark that was refused is not counted, so the positions of the later ones stay
        // right.
        if (!editor.BookmarkInput(name)) continue;
        placed.add(c.startMark);
        placed.add(c.endMark);
        // Collects each spelling of a coder's name once. The administrator is left out because
        // xpCoderLines gives that name the first line by itself.
        if (!c.coder.isEmpty() && !coders_.contains(c.coder) &&
            c.coder.compare(MainUnit::DefaultAdministratorName(), Qt::CaseInsensitive) != 0 &&
            MainUnit::CoderNameAllowed(c.coder))
            coders_ << c.coder;
    }
    return editor.SaveToRtf();
}

bool ThvImportXML::readUnits(QXmlStreamReader& xml) {
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("unit")) {
            xpSkip(xml);
            continue;
        }
        // One slot per field known so far. A slot left invalid means the unit had no such
        // property, and CreateProject then leaves the field unset.
        std::vector<QVariant> record(fields_.size());
        while (xml.readNextStartElement()) {
            const auto element = xml.name();
            if (element != QLatin1String("property") && element != QLatin1String("text")) {
                xpSkip(xml);
                continue;
            }
            const QString name = xpAttr(xml, "name");
            const QString value = attributeText(xpAttr(xml, "value"));
            const auto it = fieldIndex_.constFind(name);
            if (it == fieldIndex_.constEnd()) {
                xpSkip(xml);
                continue;
            }
            Field& field = fields_[size_t(*it)];
            if (field.type == XmlFieldType::Document) {
                record[size_t(*it)] = readDocument(xml, value);
                continue;
            }
            // Read for a picture as well, because this is what moves the reader past the element.
            QString text = readValueContent(xml, value);
            if (element == QLatin1String("text")) text = xpWithBreaks(text);
            if (field.type == XmlFieldType::Image) continue;  // the format carries no pictures
            noteValue(field, text);
            record[size_t(*it)] = text;
        }
        // The unit in which the error occurred is not added.
        if (xml.hasError()) return false;
        records_.push_back(std::move(record));
    }
    return !xml.hasError();
}

bool ThvImportXML::CreateProject() {
    error_.clear();
    const QString tableFile = QDir(workFolder_).filePath(QStringLiteral("KVDProj.DBF"));
    fastdb::DeleteAllDataFiles(tableFile, false);
    fastdb::CreateNewTable(0);
    KMisc::ClearNVar();

    // Each field's name made valid; a file without the case key gets one in front.
    QStringList names;
    // names is passed on while it grows, so a name is made unique against the ones before it.
    for (const Field& f : fields_) names << FixFieldName(f.name, names);
    const bool ownKey = !names.isEmpty() && names.first() == QLatin1String("R3C_N0");
    if (!ownKey) {
        // The names are made again with the key's name reserved: a later field called R3C_N0
        // becomes R3C_N1. mid(1) then takes the key off, so that names[i] belongs to fields_[i]
        // again.
        QStringList renamed{QStringLiteral("R3C_N0")};
        for (const Field& f : fields_) renamed << FixFieldName(f.name, renamed);
        names = renamed.mid(1);
        fastdb::CreateField(QStringLiteral("R3C_N0"), QStringLiteral("C"), 12, 0);
        KMisc::InitNewVar(QStringLiteral("R3C_N0"), ftString, 12, 0);
    }
    const bool unicode = KMisc::StringFieldType == QLatin1String("NVARCHAR");
    // Marks the text fields that became memos. Their type stays a string type, so the writing loop
    // has to ask here.
    std::vector<char> memo(fields_.size(), 0);
    for (size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        const QString& name = names[int(i)];
        KMisc::VariableInfo* v = nullptr;
        if (ownKey && i == 0) {
            // The case key keeps the form of every case table's.
            fastdb::CreateField(name, QStringLiteral("C"), 12, 0);
            KMisc::InitNewVar(name, ftString, 12, 0)->Description = f.description;
            continue;
        }
        switch (f.type) {
            case XmlFieldType::String:
            case XmlFieldType::DefaultString: {
                // Both kinds take the project's string type: an 8-bit field would lose every
                // character outside its code page.
                const bool wide = unicode;
                // In a Unicode project a longest value of 127 characters still fits a character
                // field and 128 makes it a memo; the 8-bit limit is 254.
                if (wide && f.width > kXpMaxUnicodeWidth) {
                    memo[i] = 1;
                    fastdb::CreateField(name, QStringLiteral("M"), 4, 0);
                    v = KMisc::InitNewVar(name, ftMemo, 4, 0);
                } else if (!wide && f.width > 254) {
                    memo[i] = 1;
                    fastdb::CreateField(name, QStringLiteral("M"), 4, 0);
                    v = KMisc::InitNewVar(name, ftMemo, 4, 0);
                } else {
                    fastdb::CreateField(name, wide ? QStringLiteral("NVARCHAR") : QStringLiteral("C"), f.width, 0);
                    v = KMisc::InitNewVar(name, wide ? ftWideString : ftString, f.width, 0);
                }
                break;
            }
            case XmlFieldType::Integer:
                fastdb::CreateField(name, QStringLiteral("I"), 4, 0);
                v = KMisc::InitNewVar(name, ftInteger, 4, 0);
                break;
            case XmlFieldType::Decimal:
                fastdb::CreateField(name, QStringLiteral("B"), 10, std::min(f.decimals, 15));
                v = KMisc::InitNewVar(name, ftFloat, 10, std::min(f.decimals, 15));
                break;
            case XmlFieldType::Date:
                fastdb::CreateField(name, QStringLiteral("D"), 10, 0);
                v = KMisc::InitNewVar(name, ftDate, 10, 0);
                break;
            case XmlFieldType::DateTime:
                fastdb::CreateField(name, QStringLiteral("Z"), 10, 0);
                v = KMisc::InitNewVar(name, ftDateTime, 10, 0);
                break;
            case XmlFieldType::Boolean:
                fastdb::CreateField(name, QStringLiteral("L"), 1, 0);
                v = KMisc::InitNewVar(name, ftBoolean, 1, 0);
                break;
            case XmlFieldType::Document:
                fastdb::CreateField(name, QStringLiteral("T"), 10, 0);
                v = KMisc::InitNewVar(name, ftBlob, 10, 0);
                // Documents and pictures share ftBlob and are told apart by Decimal: 1 here, 10
                // for pictures.
                v->Decimal = 1;
                break;
            case XmlFieldType::Image:
                fastdb::CreateField(name, QStringLiteral("G"), 4, 0);
                v = KMisc::InitNewVar(name, ftBlob, 4, 0);
                v->Decimal = 10;
                break;
        }
        // Each case above sets v. A new field type needs a case of its own, or v is still null
        // here.
        v->Description = f.description;
    }

    // Declared outside the try block so that the handler can close it before the files are
    // deleted.
    TAdsTable table;
    try {
        if (!fastdb::CreateAndOpenNewTable(table, tableFile)) {
            error_ = QStringLiteral("Unable to create data file");
            return false;
        }
        for (const std::vector<QVariant>& record : records_) {
            table.Append();
            if (!ownKey) table.FieldByName(QStringLiteral("R3C_N0"))->SetAsString(KMisc::RandomKey());
            for (size_t i = 0; i < fields_.size(); ++i) {
                TField* field = table.FieldByName(names[int(i)]);
                const QVariant& value = record[i];
                if (ownKey && i == 0) {
                    const QString key = value.toString().trimmed();
                    // The column is 12 characters wide, so a longer key is cut. A case whose key
                    // is blank or absent gets a random one.
                    field->SetAsString(key.isEmpty() ? KMisc::RandomKey() : key.left(12));
                    continue;
                }
                if (!value.isValid()) continue;
                const Field& f = fields_[i];
                if (f.type == XmlFieldType::Document) {
                    field->SetAsVariant(value.toByteArray());
                    continue;
                }
                const QString text = value.toString();
                if (memo[i]) {
                    field->SetAsString(text);
                    continue;
                }
                switch (f.type) {
                    case XmlFieldType::String:
                    case XmlFieldType::DefaultString:
                        if (!text.isEmpty()) field->SetAsString(text);
                        break;
                    case XmlFieldType::Integer:
                        // noteValue has made the field Decimal if a value did not fit 32 bits, so
                        // the text that gets here converts.
                        if (!text.trimmed().isEmpty()) field->SetAsInteger(text.trimmed().toInt());
                        break;
                    case XmlFieldType::Decimal: {
                        bool ok = false;
                        const double d = text.trimmed().toDouble(&ok);
                        // Text that is no number, or an infinite one, leaves the field unset
                        // instead of storing 0.
                        if (ok && std::isfinite(d)) field->SetAsFloat(d);
                        break;
                    }
                    case XmlFieldType::Date:
                        // ISO 8601 is tried first. Text such as 2020-1-5 is too short for it,
                        // raises the exception and is tried again as year-month-day. If that fails
                        // too, the field stays unset and the import goes on. Blank text gives an
                        // invalid date and is skipped.
                        try {
                            const QDate d = hvISO8601ToDate(text);
                            if (d.isValid()) field->SetAsDateTime(d.startOfDay());
                        } catch (const kv::rt::EConvertError&) {
                            kv::rt::TDateTime day = 0;
                            kv::rt::TFormatSettings fs = kv::rt::SystemFormatSettings();
                            fs.DateSeparator = u'-';
                            fs.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
                            if (kv::rt::TryStrToDate(text.trimmed(), day, fs))
                                field->SetAsDateTime(kv::rt::DateTimeToQDateTime(day));
                        }
                        break;
                    case XmlFieldType::DateTime:
                        // The same two tries as for a date; a value with an offset has been turned
                        // into local time by hvISO8601ToDateTime.
                        try {
                            const QDateTime dt = hvISO8601ToDateTime(text);
                            if (dt.isValid()) field->SetAsDateTime(dt);
                        } catch (const kv::rt::EConvertError&) {
                            kv::rt::TDateTime day = 0;
                            kv::rt::TFormatSettings fs = kv::rt::SystemFormatSettings();
                            fs.DateSeparator = u'-';
                            fs.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
                            if (kv::rt::TryStrToDateTime(text.trimmed(), day, fs))
                                field->SetAsDateTime(kv::rt::DateTimeToQDateTime(day));
                        }
                        break;
                    case XmlFieldType::Boolean: {
                        // Words outside the two lists leave the field unset, which is not the same
                        // as false.
                        const QString t = text.trimmed().toUpper();
                        if (t == QLatin1String("TRUE") || t == QLatin1String("T") || t == QLatin1String("1") ||
                            t == QLatin1String("YES"))
                            field->SetAsBoolean(true);
                        else if (t == QLatin1String("FALSE") || t == QLatin1String("F") || t == QLatin1String("0") ||
                                 t == QLatin1String("NO"))
                            field->SetAsBoolean(false);
                        break;
                    }
                    default:
                        break;
                }
            }
            table.Post();
        }
        table.Close();
    } catch (const std::exception& e) {
        // Closed first so that the files are no longer in use when they are deleted. The variable
        // list is emptied with them, as it describes the fields of the table just removed.
        table.Close();
        fastdb::DeleteAllDataFiles(tableFile, false);
        KMisc::ClearNVar();
        error_ = QStringLiteral("Unable to create data file") + u'\n' + QString::fromUtf8(e.what());
        return false;
    }

    // An entry of the options file is one line, so breaks in the description are replaced by
    // kXpLineMark.
    QStringList options{QStringLiteral("[DATA]"), QStringLiteral("Single=0"), QString(), QStringLiteral("[OPTIONS]"),
                        QStringLiteral("File desc=") + KMisc::NoReturnNoTab(description_, kXpLineMark),
                        QStringLiteral("Case Tree=1"), QStringLiteral("Case Panel=33"), QStringLiteral("Variable Panel=33")};
    options << QString() << xpCoderLines(coders_);
    // The codebook section is the last of the file.
    if (!codebook_.isEmpty()) options << QString() << QStringLiteral("[CODES]") << codebook_;
    try {
        // The table is already written and closed here; a failure to save the options still makes
        // the whole import return false.
        KMisc::SaveStringsToFile(options, QDir(workFolder_).filePath(QStringLiteral("KVDProj.lpj")));
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

}  // namespace hvImportXML
