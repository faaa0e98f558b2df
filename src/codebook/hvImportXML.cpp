/*
 * Converts a codebook between the program's tab-separated lines and the XML exchange format, with
 * a tree of ThvCode items in between. On the way out, SaveCodeBookToXMLString parses each line,
 * addItem nests it by its level, and writeCode writes the tree. On the way in,
 * ImportCodeBookToList finds the "Codes" element, ReadCodes builds the tree under a root item, and
 * CodeLines flattens it again. The position in the colour cycle is shared by all items for the
 * whole run, so the colours given out depend on the order of calls.
 */
#include "codebook/hvImportXML.h"

#include "core/KMiscColors.h"
#include "core/KMiscFolders.h"
#include "platform/runtime/XmlLimits.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace hvImportXML {

namespace {

// Takes the place of a line break inside a description, since a codebook item must stay on one
// line.
const QChar kMark = QChar(0x2020);
const char* const kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
// The schema files are named where the document lies; readers take them as hints only.
const char* const kSchemaLocation = "urn:QDA-XML:codebook:1.0 Project.xsd Codebook.xsd";
const char* const kCodebookNamespace = "urn:QDA-XML:codebook:1.0";

// The cycle of colours given to codes that come without a usable one; one position per run.
int& cyclePosition() {
    static int position = 0;
    return position;
}

// Takes ownership of the item. Lines must arrive in tree order, parents first: with levels 0, 1,
// 1, 2 the last item goes under the second level 1 item, because the search runs from the back.
void addItem(std::vector<std::unique_ptr<ThvCode>>& top, std::unique_ptr<ThvCode> item) {
    if (item->Level == 0) {
        top.push_back(std::move(item));
        return;
    }
    // The most recent item one level up takes it; one with no such parent is left out.
    struct Finder {
        static ThvCode* find(std::vector<std::unique_ptr<ThvCode>>& list, int level) {
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                if ((*it)->Level == level) return it->get();
                if (ThvCode* inner = find((*it)->Children, level)) return inner;
            }
            return nullptr;
        }
    };
    if (ThvCode* parent = Finder::find(top, item->Level - 1)) parent->Children.push_back(std::move(item));
}

// Attributes come before the description and children because the XML writer accepts them only
// right after the start element. In codeMap a later item with the same name replaces the earlier
// entry.
void writeCode(QXmlStreamWriter& xml, const ThvCode& code, QHash<QString, QString>* codeMap) {
    xml.writeStartElement(QStringLiteral("Code"));
    xml.writeAttribute(QStringLiteral("guid"), code.Guid);
    xml.writeAttribute(QStringLiteral("name"), code.Name());
    xml.writeAttribute(QStringLiteral("isCodable"), code.Codable ? QStringLiteral("true") : QStringLiteral("false"));
    xml.writeAttribute(QStringLiteral("color"), code.Color);
    if (codeMap) codeMap->insert(code.Name(), code.Guid);
    if (!code.Description.isEmpty()) xml.writeTextElement(QStringLiteral("Description"), code.Description);
    for (const auto& child : code.Children) writeCode(xml, *child, codeMap);
    xml.writeEndElement();
}

// The field positions must match those SaveCodeBookToXMLString reads: the colour is field 4 of a
// code and field 3 of a category, counted from 0. A codable item needs level 1 or more, since the
// leading backslashes are what marks a line as a code.
void emitLines(const ThvCode& code, QStringList& lines) {
    const QString tab(u'\t');
    if (code.Codable)
        lines << QString(code.Level, u'\\') + code.Name() + tab + code.GetDescNoLineBreak() + tab + tab + tab +
                     QString::number(code.GetColor()) + tab + QStringLiteral("2") + tab + tab;
    else
        lines << QString(code.Level, u'\t') + code.Name() + tab + QStringLiteral("0") + tab + code.GetDescNoLineBreak() +
                     tab + QString::number(code.GetColor());
    for (const auto& child : code.Children) emitLines(*child, lines);
}

}  // namespace

// 255 is pure red, as red sits in the low byte, so the text becomes "#FF0000".
ThvCode::ThvCode() : Color(QLatin1Char('#') + ColorToHex(255)), Guid(NewGuid()) {}

// Each separator is replaced by one underscore, so "A:B" becomes "A_B". A colon left in a name
// would break the search for codings, which takes the code to end at the first colon after it.
void ThvCode::SetName(const QString& name) {
    name_ = name;
    for (QChar& c : name_)
        if (QStringLiteral("%&:;{|\u00a6").contains(c)) c = u'_';
}

// "#FF8000" is read as 255, 128, 0. For unusable text each call moves the shared cycle on, so
// asking the same item twice gives two different colours; fetch the value once and keep it.
qint32 ThvCode::GetColor() const {
    if (Color.size() == 7) {
        bool r = false, g = false, b = false;
        const int red = Color.mid(1, 2).toInt(&r, 16);
        const int green = Color.mid(3, 2).toInt(&g, 16);
        const int blue = Color.mid(5, 2).toInt(&b, 16);
        if (r && g && b) return KMisc::RGBColor(red, green, blue);
    }
    static const qint32 cycle[20] = {0x37B067, 0xBBE2AD, 0x6296BC, 0xB9D2D5, 0xEDB40D, 0xEED39D, 0xEB6672,
                                     0xEEA7A7, 0x9F8CAE, 0xD0CADB, 0x6BD1B8, 0xA6EEC8, 0x376C96, 0x8DC0DC,
                                     0xE3791A, 0xFFC097, 0xEE9DCC, 0xF1C9DD, 0x9F765E, 0xDAC1B1};
    int& at = cyclePosition();
    const qint32 rgb = cycle[at];
    at = (at + 1) % 20;
    // The table holds red in the high byte, the reverse of the program's colour value, so the
    // parts are taken out singly and put together again.
    KMisc::TColor color = KMisc::RGBColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    KMisc::IncSaturation(color);
    return color;
}

QString ThvCode::GetDescNoLineBreak() const {
    QString text = Description;
    // The pair must go first: replaced singly, "\r\n" would leave two marks for one break.
    text.replace(QStringLiteral("\r\n"), kMark);
    text.replace(u'\n', kMark);
    text.replace(u'\r', kMark);
    return text;
}

QString NewGuid() {
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// Red is taken from the low byte and written first, so 0x0080FF gives "FF8000". Padding to two
// digits keeps the length at six, which GetColor relies on once "#" is added.
QString ColorToHex(qint32 color) {
    return QStringLiteral("%1%2%3")
        .arg(color & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((color >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((color >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Guids are made new for every item on each call, so only the codeMap filled by the same call fits
// the returned text. The map is cleared first, even when there turns out to be nothing to write.
QString SaveCodeBookToXMLString(const QStringList& lines, bool embedded, QHash<QString, QString>* codeMap) {
    if (codeMap) codeMap->clear();
    std::vector<std::unique_ptr<ThvCode>> top;
    for (const QString& line : lines) {
        if (line.isEmpty()) continue;
        auto item = std::make_unique<ThvCode>();
        // The first character tells a code from a category, and the run of leading tabs or
        // backslashes gives the level. A line of two backslashes, "Joy", a description, two empty
        // fields and 255 becomes a code "Joy" at level 2 with colour "#FF0000". A missing or
        // unreadable colour falls back to red as well.
        item->Codable = line.startsWith(u'\\');
        int level = 0;
        while (level < line.size() && (line.at(level) == u'\t' || line.at(level) == u'\\')) ++level;
        item->Level = level;
        const QStringList fields = line.mid(level).split(u'\t');
        item->SetName(fields.value(0));
        bool ok = false;
        int color = 255;
        if (item->Codable) {
            item->Description = fields.value(1);
            // Line ends inside the text are written as the document's own, so that a reader's
            // end-of-line handling gives back one break for each.
            item->Description.replace(kMark, QStringLiteral("\n"));
            color = fields.value(4).toInt(&ok);
        } else {
            color = fields.value(3).toInt(&ok);
        }
        item->Color = QLatin1Char('#') + ColorToHex(ok ? color : 255);
        addItem(top, std::move(item));
    }
    // A lone top category named "Codebook" is the one every import of this format puts the
    // codebook under: written out, each exchange would nest the codes one level deeper.
    if (top.size() == 1 && !top.front()->Codable &&
        top.front()->Name().compare(QLatin1String("Codebook"), Qt::CaseInsensitive) == 0) {
        // The children are moved to a local list first, because assigning to top destroys the
        // category that owns them. Their Level values stay as they were, which does no harm as
        // writeCode follows the nesting alone.
        std::vector<std::unique_ptr<ThvCode>> inner = std::move(top.front()->Children);
        top = std::move(inner);
    }
    if (top.empty()) return {};

    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("CodeBook"));
    if (!embedded) {
        // Without its namespace the file is not a codebook of the standard: readers that mind
        // namespaces would find nothing in it.
        xml.writeDefaultNamespace(QString::fromLatin1(kCodebookNamespace));
        xml.writeAttribute(QStringLiteral("xmlns:xsi"), QString::fromLatin1(kSchemaInstance));
        xml.writeAttribute(QStringLiteral("xsi:schemaLocation"), QString::fromLatin1(kSchemaLocation));
        xml.writeAttribute(QStringLiteral("origin"), QStringLiteral("Korvadel ") + KMisc::getVersion());
    }
    xml.writeStartElement(QStringLiteral("Codes"));
    for (const auto& item : top) writeCode(xml, *item, codeMap);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

// An empty text is turned down before any file is touched. QSaveFile replaces an existing file
// only on commit, which also reports an earlier failed write, so the old file survives an error.
bool SaveCodeBookToXMLFile(const QStringList& lines, const QString& fileName) {
    QString text = SaveCodeBookToXMLString(lines);
    if (text.isEmpty()) return false;
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.toUtf8());
    return file.commit();
}

// Makes "{ab12}" and "AB12" the same key. Braces come off only as a pair, and an empty guid stays
// empty, which ReadCodes treats as no guid at all.
QString GuidKey(const QString& guid) {
    QString key = guid.trimmed().toUpper();
    if (key.startsWith(u'{') && key.endsWith(u'}')) key = key.mid(1, key.size() - 2);
    return key;
}

// A start tag opens an entry on the stack and the matching end tag hands the finished code to its
// parent, or to root. After a failure root and codeNames may already hold part of the codebook, so
// the caller must throw both away.
bool ReadCodes(QXmlStreamReader& xml, ThvCode& root, QHash<QString, QString>* codeNames, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // The chain of Code elements open at the reader's place, each with the children read so far;
    // an explicit stack, so that no depth of nesting can exhaust the program's own.
    struct Open {
        std::unique_ptr<ThvCode> code;
        // Kept apart from the code's own Children until its end tag, when it is known whether a
        // "_" code has to be placed ahead of them.
        std::vector<std::unique_ptr<ThvCode>> children;
    };
    std::vector<Open> open;
    QSet<QString> guids;
    int count = 0;
    auto levelOfNext = [&] { return (open.empty() ? root.Level : open.back().code->Level) + 1; };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("Code")) {
                // Checked before the new code is pushed, so 100 open levels are accepted and the
                // next one is refused.
                if (int(open.size()) >= kMaxCodeDepth)
                    return fail(QStringLiteral("The codebook nests its codes deeper than %1 levels.").arg(kMaxCodeDepth));
                if (++count > kMaxCodes)
                    return fail(QStringLiteral("The codebook holds more than %1 codes.").arg(kMaxCodes));
                const QXmlStreamAttributes a = xml.attributes();
                const QStringView name = a.value(QLatin1String("name"));
                if (name.size() > kMaxCodeNameLength)
                    return fail(QStringLiteral("A code's name is longer than %1 characters.").arg(kMaxCodeNameLength));
                auto code = std::make_unique<ThvCode>();
                code->Guid = a.value(QLatin1String("guid")).toString();
                const QString key = GuidKey(code->Guid);
                if (!key.isEmpty()) {
                    // The standard makes every guid unique: a second code with the same one
                    // would leave the codings that name it without a single code.
                    if (guids.contains(key))
                        return fail(QStringLiteral("The guid %1 is given to more than one code.").arg(code->Guid));
                    guids.insert(key);
                }
                code->SetName(name.toString());
                const QStringView codable = a.value(QLatin1String("isCodable"));
                code->Codable = codable == QLatin1String("true") || codable == QLatin1String("1");
                // The cut limits what is stored and cannot make a bad colour good: GetColor wants
                // exactly 7 characters, and longer text stays longer than that.
                code->Color = a.value(QLatin1String("color")).toString().left(16);
                code->Level = levelOfNext();
                open.push_back({std::move(code), {}});
            } else if (xml.name() == QLatin1String("Description") && !open.empty()) {
                // This reads past the closing Description tag, as skipCurrentElement does for
                // unknown elements. The end tags that reach the branch below therefore belong to a
                // Code or to Codes itself, and each pop matches its own push.
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (text.size() > kMaxCodeDescriptionLength)
                    return fail(QStringLiteral("A code's description is longer than %1 characters.").arg(kMaxCodeDescriptionLength));
                open.back().code->Description = text;
            } else {
                xml.skipCurrentElement();
            }
        } else if (xml.isEndElement()) {
            if (open.empty()) break;  // the end of Codes
            // The entry is moved out before the pop, which would otherwise destroy the code along
            // with it.
            Open done = std::move(open.back());
            open.pop_back();
            ThvCode& code = *done.code;
            QString takesCodings = code.Name();
            // A codable "Joy" with the sub-code "Small" becomes a category "Joy" holding "_Joy"
            // and "Small", in that order. The guid read for "Joy" then maps to "_Joy" in
            // codeNames, while the copy keeps the new guid from its constructor.
            if (code.Codable && !done.children.empty()) {
                // A category carries no codings: a code with sub-codes becomes a category whose
                // first code keeps its colour, description and codings.
                auto copy = std::make_unique<ThvCode>();
                copy->Level = code.Level + 1;
                copy->SetName(QStringLiteral("_") + code.Name());
                copy->Codable = true;
                copy->Color = code.Color;
                copy->Description = code.Description;
                takesCodings = copy->Name();
                code.Children.push_back(std::move(copy));
                code.Codable = false;
            }
            for (auto& child : done.children) code.Children.push_back(std::move(child));
            if (codeNames && !code.Guid.isEmpty()) codeNames->insert(GuidKey(code.Guid), takesCodings);
            if (open.empty())
                root.Children.push_back(std::move(done.code));
            else
                open.back().children.push_back(std::move(done.code));
        }
    }
    if (xml.hasError()) return fail(QStringLiteral("The codebook is damaged: ") + xml.errorString());
    if (!open.empty()) return fail(QStringLiteral("The codebook ends inside a code."));
    return true;
}

QStringList CodeLines(const ThvCode& root) {
    QStringList lines;
    emitLines(root, lines);
    return lines;
}

// The list is cleared at the start and filled only after ReadCodes has succeeded, so no failure
// leaves lines behind.
bool ImportCodeBookToList(const QString& fileName, QStringList& lines, QString* error) {
    lines.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("Cannot open ") + fileName;
        return false;
    }
    QString refused;
    if (!kv::rt::XmlAttributesBounded(file, refused)) {
        if (error) *error = refused;
        return false;
    }
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement()) {
        if (error) *error = QStringLiteral("The file holds no XML document.");
        return false;
    }
    // The codes of a stand-alone codebook, or of the codebook inside a project.
    bool found = false;
    // The root element decides the search: a stand-alone codebook has "Codes" directly below it,
    // while in a project it may also lie one level deeper, inside "CodeBook". The reader must stop
    // on the "Codes" start tag, where ReadCodes takes over.
    if (xml.name() == QLatin1String("CodeBook")) {
        while (!found && xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("Codes")) found = true;
            else xml.skipCurrentElement();
        }
    } else {
        while (!found && xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("Codes")) {
                found = true;
            } else if (xml.name() == QLatin1String("CodeBook")) {
                while (!found && xml.readNextStartElement()) {
                    if (xml.name() == QLatin1String("Codes")) found = true;
                    else xml.skipCurrentElement();
                }
                if (!found) xml.skipCurrentElement();
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    if (!found || xml.hasError()) {
        if (error) *error = xml.hasError() ? QStringLiteral("The file is damaged: ") + xml.errorString()
                                           : QStringLiteral("The file holds no codebook.");
        return false;
    }
    // The root is a category at level 0, so imported top codes get level 1 and with it the
    // backslash that marks them. It yields a line of its own, so a "Codes" element without codes
    // still gives one line.
    ThvCode root;
    root.SetName(QStringLiteral("Codebook"));
    // A damaged or refused file adds nothing rather than half a codebook.
    if (!ReadCodes(xml, root, nullptr, error)) return false;
    lines = CodeLines(root);
    return !lines.isEmpty();
}

}  // namespace hvImportXML
