/*
 * Turns an SQLite reference library into a project table of cases, with tab-separated text files
 * as the stage between. Dump writes three database tables to such files; ReadReferences,
 * ReadGroups and ReadFiles load them into the object's field list, lines, groups and attachment
 * rows. WriteTable then works from that state alone, so the readers have to run first, and
 * ReadReferences also settles which fields exist and what type each gets. Fields are numbered from
 * 1 while the values of a split line count from 0, so field i is always value i - 1.
 */
#include "import/references/EndNoteX8.h"

#include "core/KMiscEncoding.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "import/documents/DocumentConversion.h"
#include "import/references/EndNoteImport.h"
#include "import/references/EndNoteTables.h"
#include "import/references/RisImport.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/NumberFormat.h"
#include "platform/sqlitedump/SQLiteDump.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace hvEndNoteX8frm {

// Template for the description of a case, with variable names in braces. WriteTable resets it on
// each run and replaces it when the library has authors.
QString DefaultCaseDesc = QStringLiteral("Case #{CASENUM}");

namespace {

struct Column {
    const char* name;
    const char* type;  // empty: the string type
};

// The order is the order of values in a dumped line, so an entry can't be moved or dropped without
// shifting the rest, and WriteTable refers to fields 4, 5 and 6 by number. An entry without a name
// keeps its place but is hidden and never offered.
const Column kColumns[kFieldCount] = {
    {"Id", "INTEGER"},          {"", "INTEGER"},
    {"Text Styles", "INTEGER"}, {"Reference Type", "INTEGER"},
    {"Author", ""},             {"Year", "INTEGER"},
    {"Title", ""},              {"Pages", ""},
    {"Secondary Title", ""},    {"Volume", "INTEGER"},
    {"Number", "INTEGER"},      {"Number of Volumes", ""},
    {"Secondary Author", ""},   {"Place Published", ""},
    {"Publisher", ""},          {"Subsidiary Author", ""},
    {"Edition", ""},            {"Keywords", "BINARY"},
    {"Type Of Work", ""},       {"Date", ""},
    {"Abstract", "BINARY"},     {"Label", ""},
    {"Url", ""},                {"Tertiary Title", ""},
    {"Tertiary Author", ""},    {"Notes", "BINARY"},
    {"ISBN", ""},               {"Custom 1", ""},
    {"Custom 2", ""},           {"Custom 3", ""},
    {"Custom 4", ""},           {"Alternate Title", ""},
    {"Accession Number", ""},   {"Call Number", ""},
    {"Short Title", ""},        {"Custom 5", ""},
    {"Custom 6", ""},           {"Section", ""},
    {"Original Publication", ""}, {"Reprint Edition", ""},
    {"Reviewed Item", ""},      {"Author Address", ""},
    {"Caption", ""},            {"Custom 7", ""},
    {"Electronic Resource Number", ""}, {"Translated Author", ""},
    {"Translated Title", ""},   {"Name Of Database", ""},
    {"Database Provider", ""},  {"Research Notes", ""},
    {"Language", ""},           {"Access Date", "DATE"},
    {"Last Modified Date", "DATE"}, {"", ""},
    {"", "DATE"},               {"", "DATE"},
    {"", ""},                   {"Full external downloads", ""},
    {"", "INTEGER"},            {"rating", "INTEGER"},
};

// Tells whether the text converts to a date; the date is stored only on success, so the caller's
// variable is untouched otherwise.
bool isDate(const QString& value, kv::rt::TDateTime* date = nullptr) {
    kv::rt::TDateTime d = 0;
    if (!kv::rt::TryStrToDate(value, d)) return false;
    // 1 January 1900 is what a failed conversion gives elsewhere; it counts as failed.
    if (qint64(d) == 2) return false;
    if (date) *date = d;
    return true;
}

// Bytes 01 02 00 00 give 1 + 2 * 256 = 513. The caller must make sure that four bytes are there.
quint32 le32(const uchar* p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24; }

}  // namespace

// Undoes backslash escapes in a single pass, so an escaped backslash followed by t yields a
// backslash and a t, not a tab. With realBreaks off, breaks and tabs become single spaces, which
// suits one-line fields and paths. Text of nothing but white space becomes empty.
QString FixText(const QString& text, bool realBreaks) {
    if (text.trimmed().isEmpty()) return QString();
    if (!text.contains(u'\\')) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash at the very end has no partner and is copied as it is.
        if (c != u'\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar n = text.at(i + 1);
        if (n == u'\\') {
            out += u'\\';
        } else if (n == u'r') {
            out += realBreaks ? QStringLiteral("\r\n") : QStringLiteral(" ");
        } else if (n == u't') {
            out += realBreaks ? u'\t' : u' ';
        } else {
            // Not a known escape: the backslash stays, and the next character is copied on the
            // next round because i is not moved past it.
            out += c;
            continue;
        }
        ++i;
    }
    return out;
}

TEndNoteX8Library::TEndNoteX8Library() { InitializeFieldDesc(); }

// Puts every field back to its table entry. ReadReferences changes types, lengths and visibility,
// so it calls this first to keep one library's findings out of the next.
void TEndNoteX8Library::InitializeFieldDesc() {
    for (int i = 1; i <= kFieldCount; ++i) {
        FieldInfo& f = fields_[size_t(i)];
        f.Name = QString::fromLatin1(kColumns[i - 1].name);
        const QString type = QString::fromLatin1(kColumns[i - 1].type);
        f.DataType = type.isEmpty() ? KMisc::StringFieldType : type;
        f.Visible = !f.Name.isEmpty();
        f.Length = 0;
    }
}

// The file names are appended directly, so folder must end with a separator. A table that fails
// does not stop the others; its message, if there is one, goes to errors, which may be null.
void TEndNoteX8Library::Dump(const QString& database, const QString& folder, QStringList* errors) const {
    const std::pair<const char*, const char*> tables[] = {{"refs", "refs.tab"}, {"groups", "groups.tab"}, {"file_res", "files.tab"}};
    for (const auto& [table, file] : tables) {
        // An earlier dump must not stay behind, or a failed one would leave old rows for the
        // readers to pick up.
        QFile::remove(folder + QString::fromLatin1(file));
        if (!hvCommon::DB_SQLiteToTSV(database, folder + QString::fromLatin1(file), QString::fromLatin1(table)) && errors &&
            !hvCommon::ErrorMessage().isEmpty())
            *errors << hvCommon::ErrorMessage();
    }
}

// Fits the field types to the data and returns the numbers of the fields worth offering: those
// with a name and at least one value. One value that does not convert, such as "12a" in an INTEGER
// column, turns the whole column into text. A missing file leaves no lines, so nothing is offered.
std::vector<int> TEndNoteX8Library::ReadReferences(const QString& file) {
    InitializeFieldDesc();
    lines_.clear();
    if (QFileInfo::exists(file)) KMisc::RobustLoadFromFile(lines_, file);
    for (qsizetype l = 1; l < lines_.size(); ++l) {
        const QStringList values = lines_[l].split(u'\t');
        for (qsizetype i = 0; i < values.size() && i < kFieldCount; ++i) {
            const QString& value = values[i];
            if (value.isEmpty()) continue;
            FieldInfo& f = fields_[size_t(i + 1)];
            // Measured before FixText removes escapes, so the length is never too short for the
            // text that is stored.
            if (value.size() > f.Length) f.Length = int(value.size());
            if (f.DataType == u"INTEGER" && kv::rt::StrToIntDef(value, -999) == -999) f.DataType = QStringLiteral("NVARCHAR");
            if (f.DataType == u"DATE" && !isDate(value)) f.DataType = QStringLiteral("NVARCHAR");
        }
    }
    std::vector<int> offered;
    for (int i = 1; i <= kFieldCount; ++i) {
        FieldInfo& f = fields_[size_t(i)];
        if (f.Length == 0) f.Visible = false;
        // Long texts, and texts wider than the table's strings hold, are documents.
        if (f.DataType == u"NVARCHAR" &&
            (f.Length >= 250 || f.Length > ImportRISFrm::StringWidthLimit(QStringLiteral("NVARCHAR"))))
            f.DataType = QStringLiteral("BINARY");
        if (f.Visible) offered.push_back(i);
    }
    return offered;
}

// Works on bytes rather than lines because the member list is binary and may itself contain tab or
// line-break bytes. After three text columns come 4 bytes that are skipped, a 4-byte count and
// that many 4-byte ids.
void TEndNoteX8Library::ReadGroups(const QString& file) {
    groups_.clear();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = in.readAll();
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype at = bytes.indexOf("\r\n");
    if (at < 0) return;
    at += 2;
    while (at < size) {
        // Columns 1 to 3 are text up to their TAB; column 4 is the member list.
        QByteArray columns[3];
        bool cut = false;
        for (QByteArray& column : columns) {
            const qsizetype tab = bytes.indexOf('\t', at);
            const qsizetype end = bytes.indexOf("\r\n", at);
            // The line ends before its third tab, so it has no member list; reading resumes after
            // the next line break.
            if (tab < 0 || (end >= 0 && end < tab)) {
                cut = true;
                break;
            }
            column = bytes.mid(at, tab - at);
            at = tab + 1;
        }
        if (cut) {
            const qsizetype end = bytes.indexOf("\r\n", at);
            if (end < 0) break;
            at = end + 2;
            continue;
        }
        QStringList members;
        if (at + 8 <= size) {
            const quint32 count = le32(p + at + 4);
            at += 8;
            // Bounded by the file size as well as the count, so a count that is too large stops at
            // the end of the data.
            for (quint32 k = 0; k < count && at + 4 <= size; ++k, at += 4) members << QString::number(le32(p + at));
        }
        // Searched for only after the ids have been passed, so that a line-break pair inside them
        // does not end the row early.
        const qsizetype end = bytes.indexOf("\r\n", at);
        at = end < 0 ? size : end + 2;
        const QString id = KMisc::UTF8ToWideString(columns[0]);
        const QString text = KMisc::UTF8ToWideString(columns[2]);
        if (id.isEmpty() || text.isEmpty() || members.isEmpty()) continue;
        EndNoteGroup g;
        // For "<name>Cats</name>" open is 0 and close is 10, so 10 - 0 - 6 = 4 characters are
        // taken. Without both tags the name keeps its default.
        const qsizetype open = text.indexOf(QStringLiteral("<name>"));
        const qsizetype close = text.indexOf(QStringLiteral("</name>"));
        if (open >= 0 && close > open) g.Name = text.mid(open + 6, close - open - 6);
        g.Count = int(members.size());
        // Ids 5 and 12 give ";5;12;". The outer semicolons let WriteTable look for whole ids:
        // ";1;" is not found in it.
        g.Reflist = u';' + members.join(u';') + u';';
        groups_.push_back(g);
    }
}

void TEndNoteX8Library::ReadFiles(const QString& file) {
    files_.clear();
    if (QFileInfo::exists(file)) KMisc::RobustLoadFromFile(files_, file);
}

// The key is the id with its tab, as WriteTable passes it; without the tab, 12 would also match
// the row of 123. Rows whose file does not exist are passed over, and the first file found wins.
QString TEndNoteX8Library::FindPDF(const QString& key, const QString& dataFolder) const {
    for (qsizetype i = 1; i < files_.size(); ++i) {
        if (!files_[i].startsWith(key)) continue;
        const QString path = FixText(files_[i].section(u'\t', 1, 1), false);
        const QString file = hvEndNoteFrm::AttachedFile(dataFolder + QStringLiteral("PDF"), path);
        if (!file.isEmpty() && QFileInfo(file).isFile()) return file;
    }
    return QString();
}

// Defines the variables, then adds one case per selected line. Choosing neither all references nor
// a valid group gives a table without matching cases. Group numbers outside the list are ignored.
bool TEndNoteX8Library::WriteTable(const QString& workFolder, const QString& dataFolder, const Choice& choice,
                                   const std::function<void(double)>& progress, QString* error) {
    // The member lists are simply strung together; a reference in two chosen groups still gives
    // one case, since the loop below runs over lines, not over ids.
    QString filter;
    if (!choice.allReferences)
        for (int g : choice.groups)
            if (g >= 0 && g < int(groups_.size())) filter += u';' + groups_[size_t(g)].Reflist;

    const QString tableFile = workFolder + QStringLiteral("KVDProj.DBF");
    fastdb::CreateNewTable(0);
    KMisc::ClearNVar();
    DefaultCaseDesc = QStringLiteral("Case #{CASENUM}");
    std::vector<int> chosen;
    QStringList names;
    std::array<QString, kFieldCount + 1> variable;
    // Registers a variable and its table field under the same name, so the two lists stay in step.
    // Letters other than I, D and T get the default string type.
    auto define = [](const QString& name, const QString& type, int length) {
        TFieldType kind = KMisc::DefaultStringType();
        if (type == u"I") kind = ftInteger;
        else if (type == u"D") kind = ftDate;
        else if (type == u"T") kind = ftBlob;
        KMisc::VariableInfo* v = KMisc::InitNewVar(name, kind, length, 0);
        if (type == u"T") v->Decimal = 1;  // a document variable
        fastdb::CreateField(name, type, length, 0);
        return v;
    };
    define(QStringLiteral("R3C_N0"), QStringLiteral("C"), 12);
    for (int i = 1; i <= kFieldCount; ++i) {
        const FieldInfo& f = fields_[size_t(i)];
        if (!f.Visible || f.Name.isEmpty()) continue;
        // The names given so far are passed along for FixFieldName to take into account. The
        // result is kept under the field number, which is how the filling loop finds the table
        // field again.
        const QString v = hvEndNoteFrm::ThvEndNote::FixFieldName(f.Name, names);
        names << v;
        variable[size_t(i)] = v;
        chosen.push_back(i);
        KMisc::VariableInfo* info;
        if (f.DataType == u"INTEGER")
            info = define(v, QStringLiteral("I"), 4);
        else if (f.DataType == u"DATE")
            info = define(v, QStringLiteral("D"), 8);
        else if (f.DataType == u"BINARY")
            info = define(v, QStringLiteral("T"), 8);
        else
            info = define(v, KMisc::StringFieldType, std::max(1, f.Length));
        // Field 4 is the reference type, a code from 0 to 37; each code gets a label of the form 5
        // = 'label'.
        if (i == 4)
            for (int code = 0; code <= 37; ++code)
                info->ValueLabel << QString::number(code) + QStringLiteral(" = '") +
                                        hvEndNoteFrm::ThvEndNote::GetReferenceLabel(code) + u'\'';
        if (i == 5) DefaultCaseDesc = u'{' + v + u'}';
        // With variables named AUTHOR and YEAR the template becomes "{AUTHOR} ({YEAR})". Without
        // authors the year is not added and the case number stays.
        if (i == 6 && fields_[5].Visible) DefaultCaseDesc += QStringLiteral(" ({") + v + QStringLiteral("})");
    }
    if (choice.importDocuments) define(QStringLiteral("DOCUMENT"), QStringLiteral("T"), 10);

    TAdsTable table;
    try {
        if (!fastdb::CreateAndOpenNewTable(table, tableFile)) {
            if (error) *error = QStringLiteral("Not successful");
            return false;
        }
        richtext::RichText editor;
        QElapsedTimer clock;
        clock.start();
        for (qsizetype l = 1; l < lines_.size(); ++l) {
            // Reports at most about every 300 ms, so that a large library is not slowed by
            // progress calls.
            if (progress && clock.elapsed() > 300) {
                progress(double(l) / double(lines_.size()) * 100.0);
                clock.restart();
            }
            const QStringList values = lines_[l].split(u'\t');
            // value() gives an empty string past the end, so short lines need no check here or
            // below.
            const QString id = values.value(0);
            if (!choice.allReferences && !filter.contains(u';' + id + u';')) continue;
            table.Append();
            table.FieldByName(QStringLiteral("R3C_N0"))->SetAsString(KMisc::RandomKey());
            for (int i : chosen) {
                const QString value = values.value(i - 1);
                if (value.isEmpty()) continue;
                TField* field = table.FindField(variable[size_t(i)]);
                if (!field) continue;
                // A value the field cannot take leaves that field of the case empty.
                try {
                    // Goes by the type of the field actually created. Documents keep real line
                    // breaks and tabs, while plain strings get spaces; a text that is no date
                    // leaves the date field empty.
                    if (field->DataType() == ftBlob) {
                        editor.LoadFromBytes(FixText(value, true).toUtf8(), richtext::LoadFormat::Utf8);
                        field->SetAsVariant(editor.SaveToRtf());
                    } else if (field->DataType() == ftDate) {
                        kv::rt::TDateTime d = 0;
                        if (isDate(value, &d)) field->SetAsDateTime(kv::rt::DateTimeToQDateTime(d));
                    } else {
                        field->SetAsString(FixText(value, false));
                    }
                } catch (const std::exception&) {
                }
            }
            if (choice.importDocuments) {
                // No file, a failed conversion or an empty result leaves DOCUMENT empty, but the
                // case is still posted.
                const QString file = FindPDF(id + u'\t', dataFolder);
                if (!file.isEmpty() && ImportDocFrm::ConvertDocFile(editor, file, choice.removeImages, false) &&
                    editor.ParagraphCount() > 0)
                    table.FieldByName(QStringLiteral("DOCUMENT"))->SetAsVariant(editor.SaveToRtf());
            }
            table.Post();
        }
        table.Close();
        return true;
    } catch (const std::exception& e) {
        // The table is closed before its files are deleted, and the field and variable definitions
        // are cleared too, so a failed import leaves no half-built project behind.
        table.Close();
        fastdb::DataFieldDefs.clear();
        KMisc::ClearNVar();
        fastdb::DeleteAllDataFiles(tableFile, false);
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
}

}  // namespace hvEndNoteX8frm
