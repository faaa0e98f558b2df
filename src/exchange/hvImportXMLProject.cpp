/*
 * Turns the open project into a zip package: one XML document plus the text and picture sources it
 * points to. SaveProjectToQDPX checks the table, makes a temporary folder, lets one Exporter build
 * the document and then packs the result. The order inside Exporter::run matters, because each
 * stage leaves guids for the next: users first, then variables and cases, then the codebook, and
 * the sources last. Walking the cases also collects the sources, the notes and the codes the
 * codebook lacks. Text sources stay in memory until packing, while pictures go through the folder.
 */
#include "exchange/hvImportXMLProject.h"

#include "codebook/Codebook.h"
#include "codebook/hvImportXML.h"
#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "core/hvSystemUtils.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "document/CommentMemo.h"
#include "document/ImageAreas.h"
#include "document/ImageStore.h"
#include "document/CodingMargin.h"
#include "import/data/TripleS.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/office/DocxWriter.h"
#include "platform/office/ZipWriter.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <map>

namespace hvImportXML {

namespace {

const QString kSchemaInstance = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
// As in the codebook file, the schema is named where the package lies; readers take it as a hint only.
const QString kSchemaLocation = QStringLiteral("urn:QDA-XML:project:1.0 Project.xsd");
// Gauge text for the walk over the cases and for the packing; an empty message with 0 is sent when
// the work ends.
const QString kProgress = QStringLiteral("Exporting project...");

// The character range of XML 1.0. Surrogates (D800 to DFFF) fall in the gap between the ranges.
// xmlText passes single UTF-16 units, so the last range only matters for a whole code point.
bool xmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The text without the characters an XML document cannot hold (control characters, lone
// surrogates), which would make the whole file unreadable.
QString xmlText(const QString& text) {
    // Finds the first unit that needs a closer look. Ordinary text reaches the end here and is
    // returned as it is, without being rebuilt. A surrogate stops the scan even when its pair is
    // valid; the second loop decides about it.
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSurrogate() || !xmlChar(c.unicode())) break;
    }
    if (i == text.size()) return text;
    QString out = text.left(i);
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        // A complete pair is kept and the index steps over its second half. A lone half passes
        // neither test and is dropped, as is a control character: "a", U+0001, "b" gives "ab".
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (!c.isSurrogate() && xmlChar(c.unicode())) {
            out += c;
        }
    }
    return out;
}

// The project's times, the codings' times and the date-time values of cases all pass through here,
// so the package has one time format.
QString xmlDateTime(const QDateTime& when) {
    return TripleS::hvDateTimeToISO(when);
}

// A coding's memo as readable text: its memo texts one after the other, line breaks and tabs
// restored from the marks that keep a memo on one line inside the coding's name.
QString memoText(const QString& memo) {
    // The first character of CodeBytes, read as a digit and held within 0 to 5: '7' gives 5, and a
    // character that is no digit (digitValue -1) gives 0.
    const int firstType = MainUnit::CodeBytes.isEmpty() ? 0 : qBound(0, MainUnit::CodeBytes.at(0).digitValue(), 5);
    QStringList kept;
    for (QString text : commentfrm::FixComment(memo, firstType)) {
        // The tab must be back before the blank test, since the mark itself is not white space. A
        // memo made only of such marks then counts as blank, and selection() makes no note for it.
        text.replace(QChar(0x1A), u'\t');
        if (!text.trimmed().isEmpty()) kept << text;
    }
    return kept.join(QStringLiteral("\r\n"));
}

// A code's name as the codebook writer keeps it, upper-cased: the key of the code map.
QString codeKey(const QString& code) {
    // The set of known codes and the guid lookup in sources() must both use this key, or a code
    // holding one of these characters is taken for missing. "Work: home" becomes "WORK_ HOME".
    QString name = code.toUpper();
    for (QChar& c : name)
        if (c == u'%' || c == u'&' || c == u':' || c == u';' || c == u'{' || c == u'|' || c == u'\u00a6') c = u'_';
    return name;
}

// One coding on its way into the package. The marked stretch or area and the coding on it are two
// elements with a guid each, but they share the user and the time.
struct Selection {
    QString guid, user, created;
    int a = 0, b = 0, c = 0, d = 0;  // start and end, or the area's corners
    // The code is kept as the coding spells it and may be empty; it is turned into a guid only in
    // sources(). noteGuid stays empty when the memo holds no readable text.
    QString codingGuid, code, noteGuid;
};

// A document or picture of one case, collected during the walk and written later by sources(). A
// text uses either richPath and plainPath or, when inline, plainContent. A picture uses path,
// which stays empty when no image file was written. The role is the name of the field the source
// came from.
struct Source {
    bool picture = false;
    QString guid;
    QString richPath, plainPath, plainContent, path;
    bool inlineText = false;
    QVector<Selection> selections;
    QString role;
};

// The guid is the one stored as noteGuid in the selection whose coding refers to this note.
struct Note {
    QString guid, text;
};

// What cases() needs to know of a table field. The field is its index in the table, and labelled
// marks an integer that goes out as its label. For a source variable the type stays empty, as no
// Variable element is written for it.
struct VariableOut {
    QString guid;
    int field = -1;
    bool source = false;  // a document or image variable
    QString name, type, description;
    bool labelled = false;
};

// Restores the case table and the program's state on every way out of the walk.
class TableWalk {
public:
    // The record number is taken before anything moves the table. The image table is opened here
    // only when it was closed, and that is remembered so the destructor closes only what was
    // opened here.
    explicit TableWalk(const QdpxProject& p) : p_(p) {
        current_ = p.table->AdsGetRecordNum();
        imageWasOpen_ = p.imageTable && p.imageTable->Active();
        if (p.imageTable && !imageWasOpen_) p.imageTable->Open();
        CaseHost().Table1DisableControls();
        if (p.imageTable) p.imageTable->DisableControls();
        CaseHost().SetFastBrowsing(true);
    }
    // Also runs while an exception unwinds, where a second one leaving a destructor would end the
    // program; hence the swallowed errors. The two guarded parts are separate, so a failed return
    // to the old record does not keep the controls disabled.
    ~TableWalk() {
        try {
            if (p_.progress) p_.progress(QString(), 0);
            if (current_ > 0) p_.table->AdsGotoRecord(current_);
        } catch (...) {
        }
        CaseHost().SetFastBrowsing(false);
        if (p_.imageTable) {
            try {
                p_.imageTable->EnableControls();
                if (!imageWasOpen_) p_.imageTable->Close();
            } catch (...) {
            }
        }
        CaseHost().Table1EnableControls();
    }
    // A copy would undo the state twice, enabling the controls and closing the image table a
    // second time.
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;

private:
    const QdpxProject& p_;
    quint32 current_ = 0;
    bool imageWasOpen_ = false;
};

// Serves a single run: the maps, sources and notes only grow and nothing clears them. It holds a
// reference to the project, which must therefore outlive it.
class Exporter {
public:
    // The time is taken once, so the project's own times and those of codings without a readable
    // date are the same.
    Exporter(const QdpxProject& p, bool inlineText, const QString& folder)
        : p_(p), inline_(inlineText), folder_(folder), now_(xmlDateTime(QDateTime::currentDateTime())) {}

    // Returns the XML document. Members() and the picture files in the folder are complete only
    // after it has returned.
    QByteArray run();
    // The package's members kept in memory (the text sources) by name; the pictures are
    // files in the folder.
    const std::map<QString, QByteArray>& Members() const { return members_; }

private:
    void users(QXmlStreamWriter& xml);
    void codebook(QXmlStreamWriter& xml);
    void variables(QXmlStreamWriter& xml);
    void cases(QXmlStreamWriter& xml);
    void writeValue(QXmlStreamWriter& xml, const VariableOut& v, TField* field);
    bool textSource(Source& s, const QByteArray& stored);
    bool pictureSource(Source& s, const QString& reference);
    Selection selection(const QString& codingName);
    void sources(QXmlStreamWriter& xml);
    void writeFile(const QString& name, const QByteArray& bytes);

    const QdpxProject& p_;
    const bool inline_;
    const QString folder_;
    const QString now_;
    QHash<QString, QString> userGuids_;  // upper-case name -> guid
    // The guid of the default administrator, used for a coding whose coder has no entry in
    // userGuids_.
    QString defaultUser_;
    // Filled by codebook(), so a lookup before that finds nothing.
    QHash<QString, QString> codeGuids_;  // upper-case code name -> guid
    // The codebook's lines, the keys of its codes, and the codes of codings that it does not
    // hold, in the order first met.
    QStringList codeLines_;
    // Holds keys made by codeKey(). A missing code is added as soon as it is met, which keeps it
    // from being listed twice.
    QSet<QString> knownCodes_;
    QStringList missingCodes_;
    std::vector<VariableOut> vars_;
    QString sourceRole_;
    std::vector<Source> sources_;
    std::vector<Note> notes_;
    std::map<QString, QByteArray> members_;
    QHash<QString, QString> createdTimes_;  // a coding's stored date -> its time in the package
    // One editor is reused for all documents. Each textSource() call loads the next document into
    // it, so nothing may rely on its content between calls.
    richtext::RichText editor_;
};

QByteArray Exporter::run() {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Project"));
    xml.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("urn:QDA-XML:project:1.0"));
    xml.writeAttribute(QStringLiteral("xmlns:xsi"), kSchemaInstance);
    xml.writeAttribute(QStringLiteral("xsi:schemaLocation"), kSchemaLocation);
    xml.writeAttribute(QStringLiteral("origin"), QStringLiteral("Korvadel ") + KMisc::getVersion());
    QString publicName = KMisc::IniFileReadUTF8(p_.optionsFile, QStringLiteral("OPTIONS"), QStringLiteral("Public File Name"), QString());
    // With forward slashes QFileInfo finds the last path part on every platform. Only the last
    // suffix is cut: "C:\Data\Study.v2.lpj" gives "Study.v2".
    publicName.replace(u'\\', u'/');
    xml.writeAttribute(QStringLiteral("name"), xmlText(QFileInfo(publicName).completeBaseName()));
    xml.writeAttribute(QStringLiteral("creationDateTime"), now_);
    xml.writeAttribute(QStringLiteral("modifiedDateTime"), now_);

    // At least one user is always written, which completes the start tag of Project in the buffer.
    // The bytes inserted further down therefore land between elements and not inside an open tag.
    users(xml);
    codeLines_ = codebook::GetIniSection(p_.optionsFile, QStringLiteral("[CODES]"), p_.legacyAnsi);
    for (const QString& line : codeLines_) {
        qsizetype level = 0;
        while (level < line.size() && (line.at(level) == u'\t' || line.at(level) == u'\\')) ++level;
        // The name starts after the leading tabs and backslashes and ends at the next tab, so a
        // line "\Anger", tab, further columns gives the key "ANGER".
        knownCodes_.insert(codeKey(line.mid(level).section(u'\t', 0, 0)));
    }
    // The codebook comes before the cases in the document, but the codes it must hold besides
    // its own (those of codings whose code left the codebook) are known only once the cases were
    // read: the variables and cases are written apart and put in place after the codebook.
    QByteArray casesPart;
    {
        // A buffer and writer of their own keep these elements apart; the names written here need
        // no namespace declaration from the outer document.
        QBuffer partBuffer(&casesPart);
        partBuffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter part(&partBuffer);
        part.setAutoFormatting(true);
        // Declared last in the block, so it is undone first: the table is back on its record and
        // the controls work again before the codebook and the sources are written.
        TableWalk walk(p_);
        // Must run before cases(), which goes through the vars_ list filled here for every record.
        variables(part);
        cases(part);
    }
    codebook(xml);
    // The writer has closed every element it wrote, so the bytes follow on as they stand.
    buffer.write(casesPart);
    sources(xml);
    // Written even when the project has no description; the element is then empty.
    xml.writeTextElement(QStringLiteral("Description"),
                         xmlText(KMisc::IniFileReadUTF8(p_.optionsFile, QStringLiteral("OPTIONS"), QStringLiteral("File desc"), QString())));
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

void Exporter::users(QXmlStreamWriter& xml) {
    QStringList names = codebook::ReadCoderNames(p_.optionsFile, 1);
    const QString admin = MainUnit::DefaultAdministratorName();
    // Codings of coders outside the list are credited to the default administrator, who must
    // therefore be a user of the file.
    if (!names.contains(admin, Qt::CaseInsensitive)) names << admin;
    xml.writeStartElement(QStringLiteral("Users"));
    for (const QString& name : names) {
        const QString guid = NewGuid();
        xml.writeStartElement(QStringLiteral("User"));
        xml.writeAttribute(QStringLiteral("guid"), guid);
        xml.writeAttribute(QStringLiteral("name"), xmlText(name));
        xml.writeEndElement();
        // Codings find their user by upper-case name. If the list holds "Coder1" and "CODER1",
        // both become users, but codings of either are credited to the first.
        if (!userGuids_.contains(name.toUpper())) userGuids_.insert(name.toUpper(), guid);
        // The administrator is in the list by now, so this matches once at the latest by the last
        // name and the fallback user is set.
        if (defaultUser_.isEmpty() && name.compare(admin, Qt::CaseInsensitive) == 0) defaultUser_ = guid;
    }
    xml.writeEndElement();
}

// Writes the codebook and learns the guid of each code from the map the codebook writer fills. It
// must run after the cases, when missingCodes_ is complete, and before sources(), which looks the
// guids up.
void Exporter::codebook(QXmlStreamWriter& xml) {
    QStringList lines = codeLines_;
    if (!missingCodes_.isEmpty()) {
        // Every coding refers to a code of the file: codes that left the codebook come back
        // under a category of their own rather than leaving their codings without one.
        lines << QStringLiteral("Codes not in the codebook\t0");
        // The leading backslash puts the code one level below the category line added just before
        // it.
        for (const QString& code : missingCodes_) lines << QStringLiteral("\\") + code + QStringLiteral("\t\t\t\t255\t2\t\t");
    }
    QHash<QString, QString> map;
    const QString text = SaveCodeBookToXMLString(lines, true, &map);
    // Keys are upper-cased to agree with codeKey(), by which sources() looks them up.
    for (auto it = map.cbegin(); it != map.cend(); ++it) codeGuids_.insert(it.key().toUpper(), it.value());
    if (text.isEmpty()) return;
    // The codebook writer's own document, copied element for element under the project.
    QXmlStreamReader reader(text);
    // The text is a document of its own, and its XML declaration may not appear in the middle of
    // another one, so the prolog and end are left out. White space between elements goes too, as
    // the outer writer indents by itself. The error test stands before the copy because an invalid
    // token cannot be written.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartDocument() || reader.isEndDocument() || reader.isWhitespace()) continue;
        if (reader.hasError()) break;
        xml.writeCurrentToken(reader);
    }
}

// Describes the fields as variables and fills vars_. A document or image field gets no element
// here, as its content leaves as sources; it is still listed so that cases() finds it.
void Exporter::variables(QXmlStreamWriter& xml) {
    TAdsTable& table = *p_.table;
    xml.writeStartElement(QStringLiteral("Variables"));
    // Entry i of NVar belongs to field i of the table. The loop ends with the shorter of the two,
    // and a null entry is passed over without shifting the others.
    for (size_t i = 0; i < KMisc::NVar.size() && int(i) < table.FieldCount(); ++i) {
        const KMisc::VariableInfo* info = KMisc::NVar[i].get();
        if (!info) continue;
        VariableOut v;
        v.guid = NewGuid();
        v.field = int(i);
        v.name = table.Fields()[int(i)]->FieldName();
        v.description = info->Description;
        switch (table.Fields()[int(i)]->DataType()) {
            case ftBlob:
                v.source = true;
                break;
            case ftSmallint:
            case ftInteger:
            case ftWord:
            case ftLargeint:
            case ftAutoInc:
            case ftShortint:
            case ftByte:
            case ftLongWord:
                // An integer with value labels is declared as text so that its labels reach the
                // other program: a 1 labelled "Yes" goes out as "Yes". writeValue() makes the same
                // choice through labelled.
                v.labelled = !info->ValueLabel.isEmpty();
                v.type = v.labelled ? QStringLiteral("Text") : QStringLiteral("Integer");
                break;
            case ftBoolean:
                v.type = QStringLiteral("Boolean");
                break;
            case ftFloat:
            case ftCurrency:
            case ftBCD:
            case ftFMTBcd:
            case ftExtended:
            case ftSingle:
                v.type = QStringLiteral("Float");
                break;
            case ftDate:
                v.type = QStringLiteral("Date");
                break;
            case ftDateTime:
            case ftTimeStamp:
                v.type = QStringLiteral("DateTime");
                break;
            // Types not named above count as text, as they do in the default branch of
            // writeValue(). A type added to one switch must be added to the other.
            default:
                v.type = QStringLiteral("Text");
                break;
        }
        if (!v.source) {
            xml.writeStartElement(QStringLiteral("Variable"));
            xml.writeAttribute(QStringLiteral("guid"), v.guid);
            xml.writeAttribute(QStringLiteral("name"), xmlText(v.name));
            xml.writeAttribute(QStringLiteral("typeOfVariable"), v.type);
            xml.writeTextElement(QStringLiteral("Description"), xmlText(v.description));
            xml.writeEndElement();
        }
        vars_.push_back(v);
    }
    // An extra variable that is no table field. Each source gives the name of its field as the
    // value, and sources() refers to it by this guid. It is declared even when the project has no
    // sources.
    sourceRole_ = NewGuid();
    xml.writeStartElement(QStringLiteral("Variable"));
    xml.writeAttribute(QStringLiteral("guid"), sourceRole_);
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("SOURCEROLE"));
    xml.writeAttribute(QStringLiteral("typeOfVariable"), QStringLiteral("Text"));
    xml.writeEndElement();
    xml.writeEndElement();
}

// Writes one value of the current record. The element chosen must match the type declared in
// variables(). A null field, a missing number or an invalid date leaves the text empty, and the
// VariableValue then holds only the reference to its variable.
void Exporter::writeValue(QXmlStreamWriter& xml, const VariableOut& v, TField* field) {
    QString element, text;
    if (!field->IsNull()) {
        switch (field->DataType()) {
            case ftSmallint:
            case ftInteger:
            case ftWord:
            case ftLargeint:
            case ftAutoInc:
            case ftShortint:
            case ftByte:
            case ftLongWord: {
                const qint64 value = field->AsLargeInt();
                // The program's missing value is no number of the case.
                if (value == KMisc::MissingInt) break;
                element = v.labelled ? QStringLiteral("TextValue") : QStringLiteral("IntegerValue");
                text = v.labelled ? KMisc::SortValueOrLabel(v.name, QString::number(value)) : QString::number(value);
                break;
            }
            case ftBoolean:
                element = QStringLiteral("BooleanValue");
                // XML Schema writes booleans as these lower-case words, whatever the language of
                // the program.
                text = field->AsBoolean() ? QStringLiteral("true") : QStringLiteral("false");
                break;
            case ftFloat:
            case ftCurrency:
            case ftBCD:
            case ftFMTBcd:
            case ftExtended:
            case ftSingle: {
                const double value = field->AsFloat();
                // Everything at or below the missing mark counts as missing, so the test does not
                // hang on an exact match of floating-point numbers.
                if (value <= KMisc::SysMiss) break;
                element = QStringLiteral("FloatValue");
                // Fifteen significant digits keep the usual decimal form: 0.1 is written as "0.1",
                // where seventeen digits would give 0.10000000000000001.
                text = QString::number(value, 'g', 15);
                break;
            }
            case ftDate: {
                const QDate date = field->AsDateTime().date();
                if (!date.isValid()) break;
                element = QStringLiteral("DateValue");
                text = date.toString(QStringLiteral("yyyy-MM-dd"));
                break;
            }
            case ftDateTime:
            case ftTimeStamp:
                element = QStringLiteral("DateTimeValue");
                text = xmlDateTime(field->AsDateTime());
                break;
            default: {
                element = QStringLiteral("TextValue");
                // Blanks are cut at the end only, so "  ab  " becomes "  ab". A value of nothing
                // but blanks becomes empty and is then written as no value.
                text = field->AsString();
                // A fixed-width text field pads its value with blanks.
                while (!text.isEmpty() && text.back() == u' ') text.chop(1);
                break;
            }
        }
    }
    xml.writeStartElement(QStringLiteral("VariableValue"));
    // The writer leaves the tag of an empty element open until the next element or text, so the
    // attribute that follows still belongs to VariableRef.
    xml.writeEmptyElement(QStringLiteral("VariableRef"));
    xml.writeAttribute(QStringLiteral("targetGUID"), v.guid);
    if (!text.isEmpty()) xml.writeTextElement(element, xmlText(text));
    xml.writeEndElement();
}

// One pass over the table. Values are written at once, while documents and pictures are only
// referred to here and kept in sources_ for later, because they belong to a section after the
// cases.
void Exporter::cases(QXmlStreamWriter& xml) {
    TAdsTable& table = *p_.table;
    // writeFile() creates no folders, so this one must exist before the first picture is saved.
    QDir().mkpath(folder_ + QStringLiteral("/Sources"));
    // "Cases" holds at least one case: a project without any has none.
    bool opened = false;
    // A double, so the share is not cut to a whole number: record 50 of 200 gives 25 percent. The
    // minimum of 1 keeps the divisor from being zero.
    const double total = std::max(1, table.RecordCount());
    int count = 0;
    QElapsedTimer shown;
    shown.start();
    for (table.First(); !table.Eof(); table.Next()) {
        ++count;
        if (!opened) xml.writeStartElement(QStringLiteral("Cases"));
        opened = true;
        // The time is checked once per record, so the gauge is updated at most about three times a
        // second and does not slow down a large table.
        if (p_.progress && shown.elapsed() > 300) {
            p_.progress(kProgress, count / total * 100.0);
            shown.restart();
        }
        xml.writeStartElement(QStringLiteral("Case"));
        xml.writeAttribute(QStringLiteral("guid"), NewGuid());
        // The callback gets no record, so it has to be called while the table stands on the case
        // it describes.
        xml.writeAttribute(QStringLiteral("name"), xmlText(p_.caseDescription ? p_.caseDescription() : QString()));
        // Two passes over the variables keep all values of a case ahead of its first source
        // reference, whatever the order of the fields.
        for (const VariableOut& v : vars_)
            if (!v.source) writeValue(xml, v, table.Fields()[v.field]);
        for (const VariableOut& v : vars_) {
            if (!v.source) continue;
            TField* field = table.Fields()[v.field];
            if (field->IsNull()) continue;
            Source s;
            s.guid = NewGuid();
            s.role = v.name;
            bool written = false;
            // An image field holds text that names a picture in the image table; a document field
            // holds the document's bytes. An empty one of either kind gives no source.
            if (fastdb::IsImageVar(table, v.name)) {
                const QString reference = field->AsString().trimmed();
                if (!reference.isEmpty()) written = pictureSource(s, reference);
            } else {
                const QByteArray stored = field->AsVariant().toByteArray();
                if (!stored.isEmpty()) written = textSource(s, stored);
            }
            // A reference is written only for a source that is also kept, so each targetGUID here
            // has its element in the Sources section.
            if (!written) continue;
            xml.writeEmptyElement(QStringLiteral("SourceRef"));
            xml.writeAttribute(QStringLiteral("targetGUID"), s.guid);
            // The move comes last because the guid is still needed for the reference above.
            sources_.push_back(std::move(s));
        }
        xml.writeEndElement();
    }
    if (opened) xml.writeEndElement();
    if (p_.progress) p_.progress(kProgress, 100);
}

// Takes a coding's name apart into a selection without its position, which the caller fills in. It
// also records the note, a code the codebook lacks and the converted date, so it should be called
// once for each coding that is really exported.
Selection Exporter::selection(const QString& codingName) {
    QString code, date, coder, memo, key;
    const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings();
    MainUnit::GetCodeInfo(codingName, code, date, coder, memo, key, fs);
    Selection sel;
    sel.guid = NewGuid();
    sel.codingGuid = NewGuid();
    // The map is keyed by upper-case name; an empty or unlisted coder falls back to the default
    // administrator.
    sel.user = userGuids_.value(coder.toUpper(), defaultUser_);
    // Codings made in one session share their date: it is read and written once.
    const auto known = createdTimes_.constFind(date);
    if (known != createdTimes_.constEnd()) {
        sel.created = *known;
    } else {
        // An empty date, or one the system's format settings cannot read, becomes the time of the
        // export. That result is remembered as well, so an unreadable date is tried only once.
        kv::rt::TDateTime when = 0;
        sel.created = !date.isEmpty() && kv::rt::TryStrToDateTime(date, when, fs)
                          ? xmlDateTime(kv::rt::DateTimeToQDateTime(when))
                          : now_;
        createdTimes_.insert(date, sel.created);
    }
    sel.code = code;
    // Compared by key, so a code met first as "fear" and later as "Fear" is listed once, spelled
    // "fear". A coding with an empty code adds nothing.
    if (!code.isEmpty() && !knownCodes_.contains(codeKey(code))) {
        knownCodes_.insert(codeKey(code));
        missingCodes_ << code;
    }
    const QString note = memo.isEmpty() ? QString() : memoText(memo);
    // A memo may be present yet hold no readable text; then there is neither a note nor a
    // reference to one.
    if (!note.isEmpty()) {
        sel.noteGuid = NewGuid();
        notes_.push_back({sel.noteGuid, note});
    }
    return sel;
}

// Fills a text source from a stored document. False means the bytes could not be loaded, and the
// case then gets no reference to it.
bool Exporter::textSource(Source& s, const QByteArray& stored) {
    if (!editor_.LoadFromBytes(stored)) return false;
    // Made while the bookmarks are still in the document, because their positions count the marker
    // characters. Line ends are CR LF for the separate text file and LF for inline text, and the
    // counting has to follow the same choice.
    const TextPositions positions(editor_, !inline_);
    for (const richtext::BookmarkSpan& span : editor_.Bookmarks()) {
        // A bookmark without a code or without a colon in its name is no coding and gives no
        // selection.
        if (MainUnit::CodeOfName(span.name).isEmpty() || !span.name.contains(u':')) continue;
        Selection sel = selection(span.name);
        // The start lies behind the start marker and the end on the end marker. Markers count as
        // nothing, so the second position is the one just after the last coded character.
        sel.a = positions.GetUTF8Pos(span.textStart());
        sel.b = positions.GetUTF8Pos(span.endMarker);
        s.selections.push_back(sel);
    }
    if (inline_) {
        s.inlineText = true;
        s.plainContent = positions.PlainText();
        return true;
    }
    const QString plainName = NewGuid() + QStringLiteral(".txt");
    // A text source's two files go straight into the package: no file is written, read back
    // and removed for each of them.
    members_[QStringLiteral("Sources/") + plainName] = positions.PlainText().toUtf8();
    s.plainPath = QStringLiteral("internal://") + plainName;
    // The rich-text copy carries no codings: they are the selections.
    editor_.RemoveAllBookmarks();
    // The rich-text file carries the source's own guid as its name; the plain-text file has one of
    // its own.
    const QString richName = s.guid + QStringLiteral(".docx");
    members_[QStringLiteral("Sources/") + richName] = kv::office::DocxBytes(editor_);
    s.richPath = QStringLiteral("internal://") + richName;
    return true;
}

// Fills a picture source. It returns true even when the image cannot be found or decoded: the
// source is then written without a path, and the case keeps its reference.
bool Exporter::pictureSource(Source& s, const QString& reference) {
    s.picture = true;
    TDataSet* images = p_.imageTable;
    // A successful search leaves the image table on the picture's record, and all field reads
    // below depend on that position.
    if (!images || !MMEditFrm::LocateImage(*images, reference)) return true;
    const int kind = images->FieldByName(QStringLiteral("MMType"))->AsInteger();
    const QByteArray content = MMEditFrm::CurrentContent(*images);
    QString name;
    QByteArray bytes;
    // Content of kind 1 is passed on byte for byte. Kinds 0, 2 and 3 are decoded and saved again
    // as PNG. Any other kind gets no file, though its areas are still exported.
    if (kind == 1) {
        name = s.guid + QStringLiteral(".jpeg");
        bytes = content;
    } else if (kind == 0 || kind == 2 || kind == 3) {
        const MMEditFrm::DecodedPicture picture = MMEditFrm::DecodePicture(content, kind);
        if (!picture.image.isNull()) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.image.save(&buffer, "PNG");
            name = s.guid + QStringLiteral(".png");
        }
    }
    // Empty content or a failed conversion ends here with no file and no path, so the document
    // never names a member that was not written.
    if (!name.isEmpty() && !bytes.isEmpty()) {
        writeFile(QStringLiteral("Sources/") + name, bytes);
        s.path = QStringLiteral("internal://") + name;
    }

    // The area codings the exporting user may see, top to bottom as the image viewer lists them.
    const QStringList lines = MMEdit::AreaLines(images->FieldByName(QStringLiteral("MMInfo"))->AsString());
    QStringList names;
    QVector<std::pair<QString, MMEdit::AreaRect>> areas;
    // Starts at 1, as the first line is not read as an area. Lines without an opening and a
    // closing bracket are skipped too.
    for (int i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype close = line.indexOf(u']');
        if (!line.startsWith(u'[') || close < 0) continue;
        // The name begins after the bracket and the one character behind it: in "[..] ab" the
        // bracket stands at 3 and the name at 5.
        areas.append({line.mid(close + 2), MMEdit::GetRectangle(line)});
    }
    for (const auto& a : areas) names << a.first;
    // The check works on the list of names; an area is exported only if its name is still there
    // afterwards.
    MainUnit::CheckCodeListAccess(names, p_.userRights, p_.currentUser);
    // Stable, so areas with the same top edge keep the order in which they are stored.
    std::stable_sort(areas.begin(), areas.end(), [](const auto& x, const auto& y) { return x.second.top < y.second.top; });
    for (const auto& [codingName, rect] : areas) {
        if (!names.contains(codingName)) continue;
        Selection sel = selection(codingName);
        sel.a = rect.left;
        sel.b = rect.top;
        sel.c = rect.right;
        sel.d = rect.bottom;
        s.selections.push_back(sel);
    }
    return true;
}

// Writes the collected sources with their selections, then the notes. Both sections are left out
// when there is nothing to put in them.
void Exporter::sources(QXmlStreamWriter& xml) {
    // Codes of the codebook and those added for codings outside it, by now all in the map.
    auto codeGuid = [this](const QString& code) { return codeGuids_.value(codeKey(code)); };
    // Must directly follow the start of the selection element, because attributes can only be
    // added while its tag is open.
    auto coding = [&](const Selection& sel) {
        xml.writeAttribute(QStringLiteral("guid"), sel.guid);
        xml.writeAttribute(QStringLiteral("creatingUser"), sel.user);
        xml.writeAttribute(QStringLiteral("creationDateTime"), sel.created);
    };
    if (!sources_.empty()) {
        xml.writeStartElement(QStringLiteral("Sources"));
        for (const Source& s : sources_) {
            xml.writeStartElement(s.picture ? QStringLiteral("PictureSource") : QStringLiteral("TextSource"));
            xml.writeAttribute(QStringLiteral("guid"), s.guid);
            if (s.picture) {
                if (!s.path.isEmpty()) xml.writeAttribute(QStringLiteral("path"), s.path);
            } else if (!s.inlineText) {
                xml.writeAttribute(QStringLiteral("richTextPath"), s.richPath);
                xml.writeAttribute(QStringLiteral("plainTextPath"), s.plainPath);
            }
            // The standard carries inline text as an element, not an attribute.
            if (s.inlineText) xml.writeTextElement(QStringLiteral("PlainTextContent"), xmlText(s.plainContent));
            for (const Selection& sel : s.selections) {
                xml.writeStartElement(s.picture ? QStringLiteral("PictureSelection") : QStringLiteral("PlainTextSelection"));
                coding(sel);
                if (s.picture) {
                    xml.writeAttribute(QStringLiteral("firstX"), QString::number(sel.a));
                    xml.writeAttribute(QStringLiteral("firstY"), QString::number(sel.b));
                    xml.writeAttribute(QStringLiteral("secondX"), QString::number(sel.c));
                    xml.writeAttribute(QStringLiteral("secondY"), QString::number(sel.d));
                } else {
                    xml.writeAttribute(QStringLiteral("startPosition"), QString::number(sel.a));
                    xml.writeAttribute(QStringLiteral("endPosition"), QString::number(sel.b));
                }
                xml.writeStartElement(QStringLiteral("Coding"));
                xml.writeAttribute(QStringLiteral("guid"), sel.codingGuid);
                xml.writeAttribute(QStringLiteral("creatingUser"), sel.user);
                xml.writeAttribute(QStringLiteral("creationDateTime"), sel.created);
                // Empty only if the map has no entry for the code, as with a coding that names
                // none.
                const QString target = codeGuid(sel.code);
                // A coding without any code names no code (the standard has no empty reference).
                if (!target.isEmpty()) {
                    xml.writeEmptyElement(QStringLiteral("CodeRef"));
                    xml.writeAttribute(QStringLiteral("targetGUID"), target);
                }
                if (!sel.noteGuid.isEmpty()) {
                    xml.writeEmptyElement(QStringLiteral("NoteRef"));
                    xml.writeAttribute(QStringLiteral("targetGUID"), sel.noteGuid);
                }
                xml.writeEndElement();
                xml.writeEndElement();
            }
            // The reference inside a case says nothing about the field, so the source itself tells
            // by its role which variable it came from.
            xml.writeStartElement(QStringLiteral("VariableValue"));
            xml.writeEmptyElement(QStringLiteral("VariableRef"));
            xml.writeAttribute(QStringLiteral("targetGUID"), sourceRole_);
            xml.writeTextElement(QStringLiteral("TextValue"), xmlText(s.role));
            xml.writeEndElement();
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    if (!notes_.empty()) {
        xml.writeStartElement(QStringLiteral("Notes"));
        for (const Note& n : notes_) {
            xml.writeStartElement(QStringLiteral("Note"));
            xml.writeAttribute(QStringLiteral("guid"), n.guid);
            xml.writeTextElement(QStringLiteral("PlainTextContent"), xmlText(n.text));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
}

// Flushing before the result is judged brings a full disk to light here and not at closing, where
// it would go unnoticed. The exception leaves through the callers, which remove the folder and
// restore the table.
void Exporter::writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(folder_ + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        throw kv::rt::EInOutError(QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(file.fileName())));
}

}  // namespace

// Builds a table that gives, for each position in the document's flat text, the number of
// plain-text characters before it. Object and marker characters add nothing. With S and E as
// markers, "aSbcEd" gives 0, 1, 1, 2, 3, 3, 4, so the coded "bc" runs from 1 to 3.
TextPositions::TextPositions(const richtext::RichText& doc, bool crlf) {
    const QString flat = doc.TextRange(0, doc.CharCount());
    // One entry more than there are characters, so the position after the last one has a count too
    // and the table is never empty.
    before_.resize(flat.size() + 1);
    int count = 0;
    for (qsizetype i = 0; i < flat.size(); ++i) {
        before_[i] = count;
        const QChar c = flat[i];
        if (c == richtext::kOtherObjectChar || c == richtext::kStartMarkerChar || c == richtext::kEndMarkerChar) continue;
        // The standard counts characters: the second half of a surrogate pair adds nothing.
        if (c.isLowSurrogate() && i > 0 && flat[i - 1].isHighSurrogate()) continue;
        // For the flat text "a", CR, "b" the counts are 0, 1, 3, 4 with CR LF and 0, 1, 2, 3
        // without.
        count += c == u'\r' && crlf ? 2 : 1;  // a paragraph end is CR LF in the plain text
    }
    before_[flat.size()] = count;
    plain_ = richtext::PlainTextOfFlat(flat);
    // The text must have the line ends that were counted above, or every selection after the first
    // paragraph would be shifted.
    if (!crlf) plain_.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The result counts characters, not UTF-8 bytes. A position outside the text is moved to the
// nearest end: a negative one gives 0, one past the end the full length.
int TextPositions::GetUTF8Pos(int position) const {
    return before_[qBound(0, position, int(before_.size()) - 1)];
}

// Gathers the program's global state into one object. The tables are borrowed pointers, so they
// must stay in place during the export; the rights and the user decide which area codings of
// pictures go out.
QdpxProject QdpxProject::ForOpenProject(std::function<QString()> caseDescription) {
    QdpxProject p;
    p.table = CaseHost().Table1();
    p.imageTable = CaseHost().ImageTable();
    p.optionsFile = KMisc::LpjFile;
    p.legacyAnsi = KMisc::LegacyAnsiProject;
    p.userRights = KMisc::UserRights;
    p.currentUser = MainUnit::CurrentUser;
    p.caseDescription = std::move(caseDescription);
    p.progress = [](const QString& message, double percent) { KMisc::SetGaugeDlg(message, percent, false); };
    return p;
}

// Returns true or throws; it has no false result. The table is tested first because the walk uses
// it without asking again.
bool SaveProjectToQDPX(const QString& fileName, bool inlineText, const QdpxProject& project) {
    if (!project.table || !project.table->Active()) throw kv::rt::EInOutError(QStringLiteral("No case table is open"));
    QString base = hvSystemUtils::hvGetTempDir();
    // The folder template is joined to this path directly, hence the slash at its end.
    if (base.isEmpty()) base = QDir::tempPath() + u'/';
    // One folder per run, removed with its content on every way out.
    QTemporaryDir folder(base + QStringLiteral("XXXXXXXXXX"));
    if (!folder.isValid()) throw kv::rt::EInOutError(QStringLiteral("Cannot create a temporary folder in %1").arg(base));
    // Must live until the package is committed, as the text sources are taken straight from its
    // memory.
    Exporter exporter(project, inlineText, folder.path());
    const QByteArray qde = exporter.run();
    // The end of the table walk has already sent the closing message, so this brings the gauge
    // back for the packing.
    if (project.progress) project.progress(kProgress, 100);
    {
        // The inner block closes the file before the archive reads it.
        QFile file(folder.filePath(QStringLiteral("project.qde")));
        if (!file.open(QIODevice::WriteOnly) || file.write(qde) != qde.size() || !file.flush())
            throw kv::rt::EInOutError(QStringLiteral("Cannot write %1").arg(file.fileName()));
    }
    try {
        kv::office::ZipWriter zip(fileName);
        QStringList files;
        QDirIterator it(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) files << QDir(folder.path()).relativeFilePath(it.next());
        // The names of the members in memory join those found in the folder, so one sorted list
        // covers both. They do not clash, since each file name holds a fresh guid.
        const std::map<QString, QByteArray>& members = exporter.Members();
        for (const auto& m : members) files << m.first;
        files.sort();
        // "project.qde" first, then the sources.
        files.removeAll(QStringLiteral("project.qde"));
        files.prepend(QStringLiteral("project.qde"));
        for (const QString& f : files) {
            // A name found in the map is packed from memory; the rest are files in the folder,
            // named by the same relative path.
            const auto m = members.find(f);
            if (m != members.end())
                zip.add(f, m->second);
            else
                zip.addFile(f, folder.filePath(f));
        }
        zip.commit();
    } catch (...) {
        // Ends the gauge when packing fails, then passes the error on unchanged to the caller.
        if (project.progress) project.progress(QString(), 0);
        throw;
    }
    if (project.progress) project.progress(QString(), 0);
    return true;
}

// For the project open in the program; SaveProjectToQDPX does the same for a project description
// put together by the caller.
bool ExportProjectToQDPX(const QString& fileName, bool inlineText, std::function<QString()> caseDescription) {
    return SaveProjectToQDPX(fileName, inlineText, QdpxProject::ForOpenProject(std::move(caseDescription)));
}

}  // namespace hvImportXML
