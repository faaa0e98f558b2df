/*
 * Imports Triple-S survey definitions with their fixed-column data into a new project table, and
 * exports the open case table in the same form. On import, ParseDefinition reads the XML into an
 * SssDefinition, CheckDefinition validates and adjusts it, and ImportTripleS builds descriptors in
 * KMisc::NVar, creates the table and passes each data line to storeLine. Export goes the other way
 * and walks the table twice, because the definition needs column widths and number ranges that are
 * known only after a full pass. Both directions work on the shared KMisc::NVar list, where a
 * variable's index also serves as its link target.
 */
#include "import/data/TripleS.h"

#include "core/CaseTableHost.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMarkup.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscRichText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "import/data/PlainRtf.h"
#include "platform/dataset/DBTypes.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/FormatSettings.h"
#include "platform/runtime/NumberFormat.h"
#include "platform/runtime/XmlLimits.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <exception>
#include <optional>

namespace TripleS {

namespace {

// Stands for a line break inside texts that must stay on one line, such as a field in the data
// file.
const QString kBreak = QStringLiteral("<br/>");

// Reverses noReturn, except that a lone CR or LF comes back as a CR LF pair.
QString withReturn(QString text) {
    return text.replace(kBreak, QStringLiteral("\r\n"));
}

// The CR LF pair has to go first. Replacing single characters before it would turn one line break
// into two marks.
QString noReturn(QString text) {
    text.replace(QStringLiteral("\r\n"), kBreak);
    text.replace(u'\n', kBreak);
    text.replace(u'\r', kBreak);
    return text;
}

// A missing attribute and one that is not an integer both give the default, so callers cannot tell
// the two apart.
int intAttribute(const QXmlStreamAttributes& a, const char* name, int defaultValue) {
    bool ok = false;
    const int v = a.value(QLatin1String(name)).trimmed().toInt(&ok);
    return ok ? v : defaultValue;
}

// Counts the characters after the first point: "12.50" gives 2, while "12" and "5." give 0.
int decimalsOf(const QString& number) {
    const qsizetype p = number.indexOf(u'.');
    return p < 0 ? 0 : int(number.size() - p - 1);
}

// Reads one <variable> whose start tag the reader stands on.
SssVariable readVariable(QXmlStreamReader& xml) {
    SssVariable v;
    // Only the first letter of the type word counts, so "single" and "S" are the same. A missing
    // type becomes '?', which ImportTripleS skips.
    const QString typeWord = xml.attributes().value(QLatin1String("type")).toString().toUpper();
    v.type = typeWord.isEmpty() ? QChar(u'?') : typeWord.at(0);
    bool hasSize = false, hasSpread = false;
    QStringList codes;
    // Counts the elements still open, starting with the variable itself. readElementText consumes
    // the end tag of its element, so the branches that call it leave depth alone; those that only
    // look at attributes must add one for the end tag still to come. A mismatch would end the loop
    // too early or run into the next variable.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        const QStringView tag = xml.name();
        const QXmlStreamAttributes a = xml.attributes();
        if (tag == u"name") {
            v.name = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (tag == u"label") {
            v.label = withReturn(xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
        } else if (tag == u"position") {
            v.start = intAttribute(a, "start", 0);
            // Without a finish the field is one column wide, so start="7" alone means column 7
            // only.
            v.finish = a.hasAttribute(QLatin1String("finish")) ? intAttribute(a, "finish", v.start) : v.start;
            ++depth;
        } else if (tag == u"size") {
            bool ok = false;
            v.size = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().toInt(&ok);
            if (!ok) v.size = 0;
            hasSize = true;
        } else if (tag == u"spread") {
            hasSpread = true;
            v.subfields = intAttribute(a, "subfields", 0);
            v.width = intAttribute(a, "width", 0);
            ++depth;
        } else if (tag == u"range") {
            v.rangeFrom = a.value(QLatin1String("from")).trimmed().toString();
            v.rangeTo = a.value(QLatin1String("to")).trimmed().toString();
            ++depth;
        } else if (tag == u"value") {
            const QString code = a.value(QLatin1String("code")).trimmed().toString();
            QString text = withReturn(xml.readElementText(QXmlStreamReader::IncludeChildElements));
            // A value label must fit on one line, so the breaks withReturn has just made become
            // blanks.
            text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            text.replace(u'\n', u' ').replace(u'\r', u' ');
            // Code and label share one string with a tab between them; codeOf and labelOf split it
            // again.
            v.valueLabels << code + u'\t' + text;
            codes << code;
        } else {
            ++depth;  // values, other elements: their children are read on
        }
    }
    // A multiple answer with a spread holds code numbers in subfields instead of one column per
    // code. It gets its own letter X here, which the later steps use to tell the two layouts
    // apart.
    if (v.type == u'M' && hasSpread) v.type = u'X';
    switch (v.type.unicode()) {
        case u'C':
            if (!hasSize) v.size = 0;
            break;
        case u'L':
            v.size = 1;
            break;
        case u'M':
        case u'X':
        case u'Q':
        case u'S':
            // For coded and numeric types a declared size is dropped and the longest code counts
            // instead: codes 1 to 12 give size 2.
            v.size = 0;
            for (const QString& c : codes) v.size = std::max(v.size, int(c.size()));
            if (v.type == u'Q') {
                // A quantity must also hold its range limits. A range from "0" to "99.5" without
                // codes gives size 4, and decimals stay at the minimum of 2 since the limits need
                // only 1.
                v.size = std::max({v.size, int(v.rangeFrom.size()), int(v.rangeTo.size())});
                v.decimals = std::max({2, decimalsOf(v.rangeFrom), decimalsOf(v.rangeTo)});
                for (const QString& c : codes) v.decimals = std::max(v.decimals, decimalsOf(c));
            }
            break;
        default:
            break;
    }
    return v;
}

bool isInteger(const QString& text) {
    bool ok = false;
    text.trimmed().toInt(&ok);
    return ok;
}

QString codeOf(const QString& valueLabel) {
    return valueLabel.section(u'\t', 0, 0);
}

// Takes everything after the first tab, so a label that contains tabs itself stays whole.
QString labelOf(const QString& valueLabel) {
    return valueLabel.section(u'\t', 1);
}

// What the data line holds for a variable: count columns from a 1-based start.
QString columns(const QString& line, int start, int count) {
    // A line may be shorter than the definition says: a start past its end gives an empty text,
    // and a field cut off by the end gives what is there. With line "0012345", start 3 and count 2
    // the result is "12".
    if (start < 1 || count <= 0 || start > line.size()) return QString();
    return line.mid(start - 1, count);
}

// A project variable made from a definition: its descriptor in NVar and its field definition.
void addVariable(const QString& name, const QString& letter, TFieldType type, int length, int decimals,
                 const QString& description) {
    KMisc::VariableInfo* v = KMisc::InitNewVar(name, type, length, decimals);
    // The structure file holds one variable a line, so a label's line breaks become blanks.
    v->Description = QString(description).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    // Decimal is a single byte, so larger counts are held at 255 instead of wrapping round.
    v->Decimal = quint8(std::clamp(decimals, 0, 255));
    if (letter == u"T") v->Decimal = 1;  // a document variable
    fastdb::CreateField(name, letter, length, decimals);
}

// Builds the project's form of a value label, such as 1 = 'YES'. ExportTripleS gets the code back
// by cutting at " =".
QString labelLine(const QString& code, const QString& label) {
    return code + QStringLiteral(" = '") + label + u'\'';
}

// Ties a definition to the field or fields made for it. def points into the definition's variable
// vector, so that vector must neither grow nor go away while these entries are in use.
struct Built {
    const SssVariable* def;
    QString field;  // the project name of the variable (the base name of M and X fields)
};

// Expects a decimal point whatever the system settings are. Text that is not a number leaves the
// field as it was.
void setNumber(TField* f, const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (ok) f->SetAsFloat(d);
}

// Fills the record the caller has just appended; posting it is left to the caller. Each variable
// has its own try block, so one refused value does not stop the variables after it.
void storeLine(TAdsTable& table, const QString& line, const std::vector<Built>& built) {
    for (const Built& b : built) {
        const SssVariable& d = *b.def;
        try {
            switch (d.type.unicode()) {
                case u'C': {
                    const QString text = columns(line, d.start, d.size).trimmed();
                    TField* f = table.FieldByName(b.field);
                    // Long texts were created as document fields by ImportTripleS, so they are
                    // stored as RTF with their break marks turned back into line breaks.
                    if (f->DataType() == ftBlob)
                        f->SetAsVariant(PlainTextToRtf(withReturn(text)));
                    else
                        f->SetAsString(text);
                    break;
                }
                case u'L':
                    // Only "1" counts as true; a blank or a line that ends too early gives false.
                    table.FieldByName(b.field)->SetAsBoolean(columns(line, d.start, 1) == u"1");
                    break;
                case u'M':
                    for (const QString& vl : d.valueLabels) {
                        // Each code has its own column, counted from the start: with start 10,
                        // code 3 is read from column 12. The field name takes the code as written,
                        // so "03" reads the same column but belongs to a field ending in _03.
                        const int c = codeOf(vl).trimmed().toInt();
                        table.FieldByName(b.field + u'_' + codeOf(vl).trimmed())
                            ->SetAsInteger(columns(line, d.start + c - 1, 1) == u"1" ? 1 : 0);
                    }
                    break;
                case u'Q': {
                    const QString text = columns(line, d.start, d.fieldWidth());
                    // A blank field is left unset, so it does not turn into a zero.
                    if (!text.trimmed().isEmpty()) setNumber(table.FieldByName(b.field), text);
                    break;
                }
                case u'S': {
                    const QString text = columns(line, d.start, d.fieldWidth()).trimmed();
                    bool ok = false;
                    const int value = text.toInt(&ok);
                    // Blank, a lone "0" and text that is no integer are treated as no answer and
                    // leave the field unset.
                    if (!text.isEmpty() && text != u"0" && ok) table.FieldByName(b.field)->SetAsInteger(value);
                    break;
                }
                case u'X':
                    for (int i = 1; i <= d.subfields; ++i) {
                        // Subfields lie side by side: with start 5 and width 2, the third one
                        // begins at column 5 + 2 * 2 = 9. A zero or blank subfield is left unset.
                        const QString text = columns(line, d.start + (i - 1) * d.width, d.width).trimmed();
                        bool ok = false;
                        const double value = text.toDouble(&ok);
                        if (ok && value != 0)
                            table.FieldByName(b.field + u'_' + QString::number(i))->SetAsFloat(value);
                    }
                    break;
                default:
                    break;
            }
        } catch (const std::exception&) {
            // A value the field refuses leaves that variable empty in this case.
        }
    }
}

}  // namespace

bool ParseDefinition(const QString& text, SssDefinition& definition, QString& error) {
    // Results of an earlier call are cleared first. After a failure in the XML the definition can
    // still hold the variables read up to that point, so callers must go by the return value.
    definition = SssDefinition();
    if (!text.contains(QStringLiteral("<sss "))) {
        error = QStringLiteral("This is not a valid Triple-s file");
        return false;
    }
    // Runs before the XML reader is given the text, so a refused text is never parsed.
    if (const QString refused = kv::rt::XmlAttributeLimitError(text); !refused.isEmpty()) {
        error = QStringLiteral("This is not a valid Triple-s file") + u'\n' + refused;
        return false;
    }
    QXmlStreamReader xml(text);
    bool recordSeen = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        // Only the first record names the data file; the href of a later one is ignored.
        if (xml.name() == u"record" && !recordSeen) {
            recordSeen = true;
            definition.href = xml.attributes().value(QLatin1String("href")).toString();
        } else if (xml.name() == u"variable") {
            definition.variables.push_back(readVariable(xml));
        }
    }
    // The loop ends at an error as well as at the end of the text, and readVariable returns early
    // in both cases, so only this test tells a complete definition from a broken one.
    if (xml.hasError()) {
        error = QStringLiteral("This is not a valid Triple-s file") + u'\n' + xml.errorString() +
                QStringLiteral(" (line %1)").arg(xml.lineNumber());
        return false;
    }
    return true;
}

// Gathers all complaints instead of stopping at the first; an empty list means the definition can
// be imported. It also changes the definition, moving start for some single answers and filling in
// missing subfield widths, so it has to run before data lines are read.
QStringList CheckDefinition(SssDefinition& definition) {
    QStringList messages;
    int position = 0;
    for (SssVariable& v : definition.variables) {
        ++position;
        const QString name = v.name.toUpper();
        if (v.start == 0) messages << name + QStringLiteral(" has no valid starting position.");
        if (v.finish < v.start) messages << name + QStringLiteral(" end position is lower than start position.");
        if (v.name.isEmpty()) messages << QStringLiteral("Variable %1 without a name.").arg(position);
        const bool coded = v.type == u'M' || v.type == u'S' || v.type == u'X';
        if (coded && v.valueLabels.isEmpty()) messages << name + QStringLiteral(" has no value codes.");
        if (v.fieldWidth() < v.size) messages << name + QStringLiteral(" size is too small to hold all values.");
        if (v.type == u'C' && v.size == 0) messages << name + QStringLiteral(" has no variable size defined");
        if (v.type == u'M') {
            int largest = 0;
            bool numeric = true;
            for (const QString& vl : v.valueLabels) {
                if (!isInteger(codeOf(vl))) numeric = false;
                else largest = std::max(largest, codeOf(vl).trimmed().toInt());
            }
            if (!numeric) messages << name + QStringLiteral(" contains a non-numeric value");
            // Every code up to the largest needs its own column, so a highest code of 12 needs a
            // field 12 columns wide, however few codes are listed.
            if (largest > v.fieldWidth()) messages << name + QStringLiteral(" size is too small to hold all values.");
        }
        // Codes are taken to stand at the right of a field that is wider than they need. A field
        // in columns 5 to 8 with two-digit codes gets start 8 - 2 + 1 = 7.
        if (v.type == u'S' && v.size > 0 && v.fieldWidth() > v.size) v.start = v.finish - v.size + 1;
        if (v.type == u'X') {
            if (v.subfields > 0) {
                // A width not given is shared out evenly: 12 columns for 4 subfields make 3 each.
                // With 13 columns the division also gives 3, and the next test reports it because
                // 3 * 4 is not 13.
                if (v.width == 0) v.width = v.fieldWidth() / v.subfields;
                // Multiplied in 64 bits, since both numbers come from the definition and their
                // product could overflow an int.
                if (qint64(v.width) * v.subfields != v.fieldWidth()) messages << name + QStringLiteral(" size is invalid.");
            } else {
                messages << name + QStringLiteral(" has no subfield values.");
            }
        }
    }
    return messages;
}

QString DataFileFor(const QString& definitionFile, const QString& href) {
    const QFileInfo def(definitionFile);
    if (!href.isEmpty()) {
        const QString named = QDir(def.absolutePath()).filePath(href);
        if (QFileInfo(named).isFile()) return named;
    }
    for (const char* ext : {".ASC", ".asc", ".DAT", ".dat"}) {
        const QString candidate = def.absolutePath() + u'/' + def.completeBaseName() + QLatin1String(ext);
        if (QFileInfo(candidate).isFile()) return candidate;
    }
    return QString();
}

// Makes a field name of at most 10 characters from capitals, digits and underscores: "1q-age"
// becomes "Q_AGE". Leading characters are dropped only while more than two remain, so a short name
// like "1A" keeps its digit; ImportTripleS therefore still tests the result with ValidFieldName.
QString FixFieldName(const QString& name) {
    QString s = name.toUpper();
    while (s.size() > 2 && !(s.at(0) >= u'A' && s.at(0) <= u'Z')) s.remove(0, 1);
    for (qsizetype i = 1; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || c == u'_')) s[i] = u'_';
    }
    return s.left(10);
}

// Always uses a point, whatever the system's decimal separator is, so that the exported numbers do
// not depend on the machine.
QString DStr(double value) {
    kv::rt::TFormatSettings fs = kv::rt::SystemFormatSettings();
    fs.DecimalSeparator = u'.';
    return kv::rt::FloatToStr(value, fs);
}

// Right-aligns by adding blanks in front: "7" at width 3 becomes two blanks and "7". Longer text
// loses its right end, so the columns after it never shift.
QString PadL(const QString& text, int width) {
    return text.size() >= width ? text.left(width) : QString(width - text.size(), u' ') + text;
}

QString PadR(const QString& text, int width) {
    return text.size() >= width ? text.left(width) : text + QString(width - text.size(), u' ');
}

// Returns false when nothing was imported, but true for a definition without a readable data file,
// which gives an empty table. The definition is read and checked in full before the existing data
// files are deleted, so a bad definition leaves them in place.
bool ImportTripleS(const QString& definitionFile, const QString& baseName) {
    QFile in(definitionFile);
    if (!in.open(QIODevice::ReadOnly)) {
        KMisc::hvShowMessage(QStringLiteral("Cannot read %1").arg(definitionFile));
        return false;
    }
    SssDefinition definition;
    QString error;
    if (!ParseDefinition(kv::rt::Utf8OrAnsiToString(in.readAll()), definition, error)) {
        KMisc::hvShowMessage(error);
        return false;
    }
    const QString dataFile = DataFileFor(definitionFile, definition.href);
    const QStringList messages = CheckDefinition(definition);
    if (!messages.isEmpty()) {
        KMisc::hvShowMessage(messages.join(u'\n'));
        return false;
    }

    const QString tableFile = baseName + QStringLiteral(".DBF");
    fastdb::DeleteAllDataFiles(tableFile, false);
    fastdb::CreateNewTable(0);
    KMisc::ClearNVar();
    // The case key comes first and is not part of the definition's list; it is filled while the
    // lines are stored.
    addVariable(QStringLiteral("R3C_N0"), QStringLiteral("C"), KMisc::DefaultStringType(), 12, 0, QString());
    std::vector<Built> built;
    int position = 0;
    for (const SssVariable& d : definition.variables) {
        ++position;
        // The position was counted before this test, so a name like VAR7 refers to the seventh
        // variable of the definition, skipped ones included.
        if (QStringLiteral("CLSQMX").indexOf(d.type) < 0) continue;  // types not read
        QString name = d.name;
        // Leaves room for the underscore and the code within 10 characters: with two-digit codes
        // the base name is cut to 9 - 2 = 7. The limit at 0 covers codes longer than 9.
        if (d.type == u'M' || d.type == u'X') name = name.left(std::max(0, 9 - d.size));
        name = FixFieldName(name);
        if (!fastdb::ValidFieldName(name)) name = QStringLiteral("VAR%1").arg(position);
        // The name must be the one the fields are created with below, because storeLine finds them
        // by this name and adds the same suffixes.
        built.push_back({&d, name});
        switch (d.type.unicode()) {
            case u'C':
                if (d.size > 150)
                    addVariable(name, QStringLiteral("T"), ftBlob, 10, 0, d.label);
                else
                    addVariable(name, KMisc::StringFieldType, KMisc::DefaultStringType(), d.size, 0, d.label);
                break;
            case u'L':
                addVariable(name, QStringLiteral("L"), ftBoolean, 1, 0, d.label);
                break;
            case u'S':
                addVariable(name, QStringLiteral("I"), ftInteger, 4, 0, d.label);
                for (const QString& vl : d.valueLabels)
                    KMisc::TempVar->ValueLabel << labelLine(codeOf(vl).trimmed(), labelOf(vl));
                break;
            case u'Q':
                addVariable(name, QStringLiteral("B"), ftFloat, 8, d.decimals, d.label);
                for (const QString& vl : d.valueLabels)
                    KMisc::TempVar->ValueLabel << labelLine(codeOf(vl).trimmed(), labelOf(vl));
                break;
            case u'M':
                // Each code becomes a field of its own that holds 0 or 1, labelled NO and YES.
                for (const QString& vl : d.valueLabels) {
                    addVariable(name + u'_' + codeOf(vl).trimmed(), QStringLiteral("I"), ftInteger, 4, 0,
                                d.label + QStringLiteral(" - ") + labelOf(vl));
                    KMisc::TempVar->ValueLabel << labelLine(QStringLiteral("0"), QStringLiteral("NO"))
                                               << labelLine(QStringLiteral("1"), QStringLiteral("YES"));
                }
                break;
            case u'X': {
                // The index the first subfield will get in NVar, taken before it is added.
                const int first = int(KMisc::NVar.size());
                for (int i = 1; i <= d.subfields; ++i) {
                    const QString label =
                        i <= d.valueLabels.size() ? labelOf(d.valueLabels[i - 1]) : QString();
                    addVariable(name + u'_' + QString::number(i), QStringLiteral("I"), ftInteger, 4, 0,
                                d.label + u' ' + label);
                    // Only the first subfield carries the value labels; the others point to it
                    // through LinkToVar, which labelLines follows on export.
                    if (i == 1) {
                        for (const QString& vl : d.valueLabels)
                            KMisc::TempVar->ValueLabel << labelLine(codeOf(vl).trimmed(), labelOf(vl));
                    } else {
                        KMisc::TempVar->LinkToVar = first;
                    }
                }
                break;
            }
            default:
                break;
        }
    }

    TAdsTable table;
    try {
        if (!fastdb::CreateExec(table, tableFile, false)) {
            KMisc::ClearNVar();
            return false;
        }
    } catch (const std::exception&) {
        KMisc::ErrorMessage(QStringLiteral("Unable to create data file"));
        KMisc::ClearNVar();
        fastdb::CreateNewTable(0);
        return false;
    }

    try {
        // Saved before any data is read, so the project is complete even when one of the returns
        // below leaves the table empty.
        fastdb::SaveNewTableDescriptors(tableFile);
        if (dataFile.isEmpty()) return true;
        QFile data(dataFile);
        if (!data.open(QIODevice::ReadOnly)) return true;
        table.DatabaseName = QFileInfo(tableFile).absolutePath();
        table.TableName = QFileInfo(tableFile).fileName();
        table.Open();
        while (!data.atEnd()) {
            QByteArray bytes = data.readLine();
            while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
            // An empty last line is no case. An empty line between others still becomes one, so
            // the cases keep step with the lines.
            if (bytes.isEmpty() && data.atEnd()) break;
            table.Append();
            storeLine(table, kv::rt::AnsiToString(bytes), built);
            // Tested after the line is stored, so a key already set is kept.
            if (table.FieldByName(QStringLiteral("R3C_N0"))->IsNull())
                table.FieldByName(QStringLiteral("R3C_N0"))->SetAsString(KMisc::RandomKey());
            table.Post();
        }
        table.Close();
    } catch (const std::exception& e) {
        // Values refused by a field are handled in storeLine; what arrives here has stopped the
        // import as a whole. The half-filled table is closed first and its files then deleted, so
        // no partial project remains.
        table.Close();
        fastdb::DeleteAllDataFiles(tableFile, false);
        KMisc::ClearNVar();
        KMisc::ErrorMessage(QStringLiteral("Unable to create data file") + u'\n' + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

// --- Export ------------------------------------------------------------------------------------

namespace {

bool isIntegerType(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint || t == ftAutoInc;
}

bool isRealType(TFieldType t) {
    return t == ftFloat || t == ftCurrency || t == ftBCD;
}

// The label lines a variable shows: its own, or those of the variable it borrows them from.
const QStringList& labelLines(int varNo) {
    // A link is followed one step only, and one that points outside the list or to the variable
    // itself is ignored. The result refers to the descriptor's own list, so it holds only while
    // NVar is left unchanged.
    const KMisc::VariableInfo& v = *KMisc::NVar[size_t(varNo)];
    if (v.ValueLabel.isEmpty() && v.LinkToVar >= 0 && v.LinkToVar < int(KMisc::NVar.size()) &&
        v.LinkToVar != varNo)
        return KMisc::NVar[size_t(v.LinkToVar)]->ValueLabel;
    return v.ValueLabel;
}

// What the first export pass learns about one field. The width starts at 1 so that a field empty
// in all cases still has a column, and low and high stay empty until a value that is not missing
// turns up.
struct Column {
    TField* field = nullptr;
    TFieldType type = ftUnknown;
    int width = 1;
    std::optional<double> low, high;
    bool image = false;
};

// The text of one field of the current record, and for numbers whether it is missing.
QString fieldText(const Column& c, bool& missing) {
    missing = false;
    TField* f = c.field;
    if (isIntegerType(c.type)) {
        // A null and the program's missing code both become blanks in the data file, so the code
        // itself never enters the range or the width.
        if (f->IsNull() || f->AsInteger() == KMisc::MissingInt) {
            missing = true;
            return QString();
        }
        return QString::number(f->AsInteger());
    }
    if (isRealType(c.type)) {
        if (f->IsNull() || f->AsFloat() == KMisc::SysMiss) {
            missing = true;
            return QString();
        }
        return DStr(f->AsFloat());
    }
    // A logical field has no missing state in the file: null is written as 0, like false.
    if (c.type == ftBoolean) return !f->IsNull() && f->AsBoolean() ? QStringLiteral("1") : QStringLiteral("0");
    if (c.type == ftBlob) {
        if (c.image || f->IsNull()) return QString();
        // Line breaks at the end are cut before the rest become marks; otherwise they would be
        // exported as trailing marks and widen the column.
        QString text = KMisc::RTFtoText(f->AsVariant().toByteArray());
        while (text.endsWith(u'\n') || text.endsWith(u'\r')) text.chop(1);
        return noReturn(text);
    }
    if (c.type == ftMemo || c.type == ftWideMemo) return noReturn(f->AsString());
    return f->AsString();
}

// Whole numbers with value labels, own or borrowed, are single answers; without labels they are
// quantities. Real numbers remain quantities even when they have labels.
QString typeWord(const Column& c, int varNo) {
    if (isIntegerType(c.type)) return labelLines(varNo).isEmpty() ? QStringLiteral("quantity") : QStringLiteral("single");
    if (c.type == ftBoolean) return QStringLiteral("logical");
    if (isRealType(c.type)) return QStringLiteral("quantity");
    return QStringLiteral("character");
}

// QSaveFile replaces the target only at commit, so a failed write leaves an existing file as it
// was. Any failure is thrown to the caller of the export.
void writeAnsi(const QString& fileName, const QString& text) {
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly) || out.write(kv::rt::StringToAnsi(text)) < 0 || !out.commit())
        throw kv::rt::EInOutError(QStringLiteral("Cannot write %1").arg(fileName));
}

}  // namespace

void ExportTripleS(const QString& definitionFile) {
    TAdsTable* t = CaseHost().Table1();
    if (!t) throw kv::rt::Exception(QStringLiteral("No case table is open"));
    TAdsTable& table = *t;
    std::vector<Column> cols;
    // Position i in cols and in NVar must mean the same variable, because names, labels and types
    // are looked up by it below.
    const int count = std::min(int(KMisc::NVar.size()), table.FieldCount());
    for (int i = 0; i < count; ++i) {
        Column c;
        c.field = table.FieldByName(KMisc::NVar[size_t(i)]->Name);
        c.type = c.field->DataType();
        c.image = c.type == ftBlob && KMisc::NVar[size_t(i)]->Decimal == 10;
        cols.push_back(c);
    }

    CaseHost().Table1DisableControls();
    // Turns the controls back on however the function is left, including by an exception from a
    // field or from writeAnsi.
    struct Restore {
        ~Restore() { CaseHost().Table1EnableControls(); }
    } restore;
    for (table.First(); !table.Eof(); table.Next()) {
        for (Column& c : cols) {
            bool missing = false;
            const QString text = fieldText(c, missing);
            // Measured on the same text the second pass writes, so padding there does not cut a
            // value.
            c.width = std::max(c.width, int(text.size()));
            if (!missing && (isIntegerType(c.type) || isRealType(c.type))) {
                const double v = c.field->AsFloat();
                c.low = c.low ? std::min(*c.low, v) : v;
                c.high = c.high ? std::max(*c.high, v) : v;
            }
        }
    }

    const QString tableName = QFileInfo(KMisc::DbfFile).fileName();
    const QDate today = QDate::currentDate();
    QString def;
    def += QStringLiteral("<?xml version=\"1.0\"?>\r\n<sss version=\"1.2\">\r\n");
    def += QStringLiteral("\t<date>%1/%2/%3</date>\r\n").arg(today.month()).arg(today.day()).arg(today.year());
    def += QStringLiteral("\t<origin>Korvadel - ") + KMisc::HtmlEncode(tableName) + QStringLiteral("</origin>\r\n");
    def += QStringLiteral("\t<survey>\r\n\t\t<title>") + KMisc::HtmlEncode(tableName) +
           QStringLiteral("</title>\r\n\t\t<record>\r\n");
    // Columns count from 1 and follow each other without gaps: widths 3 and 2 take columns 1 to 3
    // and 4 to 5, and the next field starts at 6.
    int start = 1;
    for (int i = 0; i < int(cols.size()); ++i) {
        const Column& c = cols[size_t(i)];
        const KMisc::VariableInfo& v = *KMisc::NVar[size_t(i)];
        const QString word = typeWord(c, i);
        const QString in3 = QStringLiteral("\t\t\t");
        def += in3 + QStringLiteral("<variable ident=\"%1\" type=\"%2\">\r\n").arg(i + 1).arg(word);
        def += in3 + QStringLiteral("<name>") + v.Name + QStringLiteral("</name>\r\n");
        if (!v.Description.isEmpty())
            def += in3 + QStringLiteral("<label>") + KMisc::HtmlEncode(v.Description) + QStringLiteral("</label>\r\n");
        def += in3 + QStringLiteral("<position start=\"%1\" finish=\"%2\" />\r\n").arg(start).arg(start + c.width - 1);
        // Only character variables need a size, which CheckDefinition asks for when such a file is
        // imported.
        if (word == u"character") def += in3 + QStringLiteral("<size>%1</size>\r\n").arg(c.width);
        const QStringList& labels = labelLines(i);
        const bool numeric = isIntegerType(c.type) || isRealType(c.type);
        if (numeric && (!labels.isEmpty() || word == u"quantity")) {
            def += in3 + QStringLiteral("<values>\r\n");
            // A quantity with no value in any case gets the range 0 to 0.
            if (word == u"quantity")
                def += in3 + QStringLiteral("\t<range from=\"%1\" to=\"%2\" />\r\n")
                                 .arg(DStr(c.low.value_or(0)), DStr(c.high.value_or(0)));
            for (const QString& line : labels) {
                // Accepts both forms of a label line: 1 = 'YES' is cut at " =" and a tabbed one at
                // the tab, and each gives the code 1.
                const QString code = line.section(QStringLiteral(" ="), 0, 0).section(u'\t', 0, 0).trimmed();
                def += in3 + QStringLiteral("\t<value code=\"%1\">").arg(code) +
                       KMisc::HtmlEncode(KMisc::SortValueOrLabel(i, code)) + QStringLiteral("</value>\r\n");
            }
            def += in3 + QStringLiteral("</values>\r\n");
        }
        def += in3 + QStringLiteral("</variable>\r\n");
        start += c.width;
    }
    def += QStringLiteral("\t\t</record>\r\n\t</survey>\r\n</sss>\r\n");
    writeAnsi(definitionFile, def);

    QString data;
    for (table.First(); !table.Eof(); table.Next()) {
        for (const Column& c : cols) {
            bool missing = false;
            const QString text = fieldText(c, missing);
            // Numbers are right-aligned and other texts left-aligned, each filling its column
            // exactly so that the start positions in the definition hold.
            data += isIntegerType(c.type) || isRealType(c.type) ? PadL(text, c.width) : PadR(text, c.width);
        }
        data += QStringLiteral("\r\n");
    }
    // The table is left on its first record, not on the one that was current before the export.
    table.First();
    const QFileInfo fi(definitionFile);
    // The record element has no href, so the data file is found by its name: the definition's base
    // name with .ASC, the first extension DataFileFor tries.
    writeAnsi(fi.absolutePath() + u'/' + fi.completeBaseName() + QStringLiteral(".ASC"), data);
}

}  // namespace TripleS
