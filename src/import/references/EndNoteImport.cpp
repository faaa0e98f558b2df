/*
 * Turns an opened reference library into the case table of a new project, in two passes. The first
 * writes every record as one line of text into numbered files and measures the longest value of
 * each field as a side effect. The table structure is then defined from those lengths, and the
 * second pass reads the lines back, splits them into values and appends the cases. Fields, groups
 * and group sets stay owned by the library object, and the variable and field definitions are kept
 * in program-wide lists that are emptied again when an exception ends the work.
 */
#include "import/references/EndNoteImport.h"

#include "core/KMiscNumbers.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "import/documents/DocumentConversion.h"
#include "import/references/RisImport.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/Exceptions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace hvEndNoteFrm {

namespace {

// Stands for a line break inside a record line. It is also the last character of kSeparator, so
// only the whole three-character sequence divides values.
const QChar kUnit(0x1F);

// A quote inside the label is doubled, so that O'Neil is written as 'O''Neil' and the label still
// ends at its last quote.
QString quoteLabel(QString label) {
    label.replace(u'\'', QStringLiteral("''"));
    return u'\'' + label + u'\'';
}

}  // namespace

QString RecordLine(const QString& recordText) {
    QString s = recordText;
    // CR LF has to be replaced before the single characters. An empty line, "\r\n\r\n", gives two
    // units here and one after the loop below; taken character by character it would give four and
    // then two.
    s.replace(QStringLiteral("\r\n"), QString(kUnit));
    s.replace(u'\r', kUnit);
    s.replace(u'\n', kUnit);
    QString out;
    out.reserve(s.size());
    // Pairs are taken from the left, so three units in a row leave two. A value that starts with a
    // line break puts a unit right behind the one that ends kSeparator; dropping the second of
    // them leaves the separator whole.
    for (qsizetype i = 0; i < s.size(); ++i) {
        out += s.at(i);
        if (s.at(i) == kUnit && i + 1 < s.size() && s.at(i + 1) == kUnit) ++i;
    }
    return out;
}

bool IsLinkHttp(const QString& text) { return text.contains(QStringLiteral("HTTP"), Qt::CaseInsensitive); }

QString GetLinkInternal(const QString& link) {
    const QString key = QStringLiteral("internal-pdf://");
    const qsizetype at = link.indexOf(key);
    return at < 0 ? QString() : link.mid(at + key.size());
}

QString AttachedFile(const QString& pdfFolder, const QString& internalPath) {
    QString relative = internalPath.trimmed();
    relative.replace(u'\\', u'/');
    // An absolute path is refused before joining, because cleanPath would otherwise fold
    // "root//etc/x" into a path below the root.
    if (relative.isEmpty() || relative.startsWith(u'/') || QDir::isAbsolutePath(relative)) return QString();
    const QString root = QDir::cleanPath(QFileInfo(pdfFolder).absoluteFilePath());
    const QString file = QDir::cleanPath(root + u'/' + relative);
    // cleanPath has resolved the ".." steps by now, so "../x.pdf" under "/lib/PDF" has become
    // "/lib/x.pdf" and fails the test. The slash after the root matters: without it
    // "/lib/PDF2/x.pdf" would pass as well.
    if (!file.startsWith(root + u'/')) return QString();
    return file;
}

QStringList SaveRecordsToDisk(ThvEndNote& library, const QString& workFolder, int linesPerFile,
                              const std::function<void(double)>& progress) {
    QStringList files;
    const int count = library.RecordCount();
    QFile out;
    QTextStream stream;
    int inFile = 0;
    QElapsedTimer clock;
    clock.start();
    auto finish = [&] {
        if (!out.isOpen()) return;
        // The text stream holds written text in its own buffer, which must reach the file before
        // the file is closed.
        stream.flush();
        out.close();
    };
    for (int i = 0; i < count; ++i) {
        // A new file is started for the first record and whenever the current one is full. With
        // 20000 lines a file, the record at index 20000 opens "record_list_2". A library without
        // records creates no file.
        if (!out.isOpen() || inFile >= linesPerFile) {
            finish();
            out.setFileName(workFolder + QStringLiteral("record_list_") + QString::number(files.size() + 1));
            files << out.fileName();
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw kv::rt::EInOutError(QStringLiteral("Cannot write ") + out.fileName() + u'\n' + out.errorString());
            stream.setDevice(&out);
            stream.setEncoding(QStringConverter::Utf8);
            inFile = 0;
        }
        // RecordLine has removed all line breaks, so the LF written here is the only one and the
        // second pass can read one record with each readLine.
        stream << RecordLine(library.ReadRecord(i)) << '\n';
        ++inFile;
        if (progress && clock.elapsed() > 500) {
            progress(double(i + 1) / double(count) * 100.0);
            clock.restart();
        }
    }
    finish();
    return files;
}

namespace {

// The case table's variables: the record key, the group and group set (by group), a variable per
// active field (numbers, short texts, documents) with its labels, and the article. Returns the
// field that links to a record's attached document, -1 when there is none.
int DefineVariables(ThvEndNote& library, const EndNoteImportOptions& options, bool groupMode) {
    fastdb::CreateNewTable(0);
    KMisc::ClearNVar();
    // Registers a variable and the table field of the same name together, so that the two lists
    // stay in step. The variable is returned for its labels to be added.
    auto define = [](const QString& name, const QString& type, int length, const QString& description) {
        TFieldType kind = KMisc::DefaultStringType();
        if (type == u"I") kind = ftInteger;
        else if (type == u"T") kind = ftBlob;
        KMisc::VariableInfo* v = KMisc::InitNewVar(name, kind, length, 0);
        if (type == u"T") v->Decimal = 1;  // a document variable
        v->Description = description;
        fastdb::CreateField(name, type, length, 0);
        return v;
    };
    define(QStringLiteral("R3C_N0"), QStringLiteral("C"), 12, QString());
    if (groupMode) {
        KMisc::VariableInfo* sets = define(QStringLiteral("GROUP_SET"), QStringLiteral("I"), 4, QStringLiteral("GROUP_SET"));
        // The number in a label is the position in the list plus one, the same number
        // RecordWriter::append stores in the case.
        for (size_t i = 0; i < library.GroupSets().size(); ++i)
            sets->ValueLabel << QString::number(i + 1) + QStringLiteral(" = ") + quoteLabel(library.GroupSets()[i]->FName);
        KMisc::VariableInfo* groups = define(QStringLiteral("GROUP"), QStringLiteral("I"), 4, QStringLiteral("GROUP"));
        for (size_t i = 0; i < library.Groups().size(); ++i)
            groups->ValueLabel << QString::number(i + 1) + QStringLiteral(" = ") + quoteLabel(library.Groups()[i]->FName);
    }
    const auto& fields = library.Fields();
    int linkField = -1;
    for (size_t i = 0; i < fields.size(); ++i) {
        const ThvFieldInfo& f = fields[i];
        // Noted before the test for chosen fields, so attached documents can be imported even when
        // the link field itself is not among the variables.
        if (f.FOriginalName == u"link_to_pdf") linkField = int(i);
        if (!f.FActive) continue;
        KMisc::VariableInfo* v;
        // FLength is the longest value met while the records were written. A text field stays a
        // string only when that length fits both 255 and the limit of the current string type;
        // anything longer becomes a document variable.
        if (f.FNumeric)
            v = define(f.FName, QStringLiteral("I"), 4, f.FDescription);
        else if (f.FLength <= 255 && f.FLength <= ImportRISFrm::StringWidthLimit(KMisc::StringFieldType))
            v = define(f.FName, KMisc::StringFieldType, f.FLength, f.FDescription);
        else
            v = define(f.FName, QStringLiteral("T"), 8, f.FDescription);
        // The index of a label is the code stored in the data, so numbering starts at 0 here,
        // unlike the group labels.
        for (int code = 0; code < f.FLabels.size(); ++code)
            v->ValueLabel << QString::number(code) + QStringLiteral(" = ") + quoteLabel(f.FLabels[code]);
    }
    if (options.importDocuments) define(QStringLiteral("ARTICLE"), QStringLiteral("T"), 8, QString());
    return linkField;
}

// Appends a case for a record (under one of its groups, by group), its attached document read into
// ARTICLE when asked for and found.
struct RecordWriter {
    TAdsTable& table;
    ThvEndNote& library;
    const EndNoteImportOptions& options;
    int linkField;
    QString pdfRoot;
    bool pdfExists;
    richtext::RichText& editor;

    void append(const QStringList& values, const ThvEndNoteGroup* group) {
        const auto& fields = library.Fields();
        table.Append();
        table.FieldByName(QStringLiteral("R3C_N0"))->SetAsString(KMisc::RandomKey());
        if (group) {
            // Zero stays when nothing matches, as for a group that belongs to no set; no value
            // label has that number.
            int position = 0, setPosition = 0;
            for (size_t i = 0; i < library.Groups().size(); ++i)
                if (library.Groups()[i].get() == group) position = int(i) + 1;
            for (size_t i = 0; i < library.GroupSets().size(); ++i)
                if (library.GroupSets()[i].get() == group->FParent) setPosition = int(i) + 1;
            table.FieldByName(QStringLiteral("GROUP"))->SetAsInteger(position);
            table.FieldByName(QStringLiteral("GROUP_SET"))->SetAsInteger(setPosition);
        }
        // Values and fields are matched by position. That holds because ReadRecord writes a value
        // for every field, chosen or not.
        for (int i = 0; i < int(fields.size()) && i < values.size(); ++i) {
            const ThvFieldInfo& f = fields[size_t(i)];
            const QString& value = values[i];
            // A null value leaves the field as Append made it, instead of storing the word "null".
            if (!f.FActive || value == kNullMarker) continue;
            TField* field = table.FieldByName(f.FName);
            if (field->DataType() == ftBlob) {
                // Document variables get their line breaks back and are stored as RTF; in the
                // string branch below a break becomes a blank, since the value has to stay on one
                // line.
                QString text = value;
                text.replace(kUnit, QStringLiteral("\r\n"));
                editor.LoadFromBytes(text.toUtf8(), richtext::LoadFormat::Utf8);
                field->SetAsVariant(editor.SaveToRtf());
            } else {
                QString text = value;
                text.replace(kUnit, u' ');
                field->SetAsString(text);
            }
        }
        // The link is taken from the raw values by index and not from the table, which may have no
        // such column. The shared editor can be loaded again here because the document fields
        // above are already stored.
        if (options.importDocuments && linkField >= 0 && linkField < values.size() && pdfExists) {
            const QString internal = GetLinkInternal(values[linkField]);
            const QString file = internal.isEmpty() ? QString() : AttachedFile(pdfRoot, internal);
            // A document that cannot be found or converted leaves ARTICLE empty.
            if (!file.isEmpty() && QFileInfo(file).isFile() &&
                ImportDocFrm::ConvertDocFile(editor, file, options.removeImages, false) && editor.ParagraphCount() > 0)
                table.FieldByName(QStringLiteral("ARTICLE"))->SetAsVariant(editor.SaveToRtf());
        }
        table.Post();
    }
};

}  // namespace

bool WriteEndNoteTable(ThvEndNote& library, const QString& workFolder,
                       const EndNoteImportOptions& options,
                       const std::function<void(const QString&, double)>& progress, QString* error) {
    QStringList recordFiles;
    // Holds a pointer to the list, not a copy, so its destructor sees the names assigned later and
    // removes the files on each way out of the function.
    struct RemoveRecordFiles {
        QStringList* files;
        ~RemoveRecordFiles() {
            for (const QString& f : *files) QFile::remove(f);
        }
    } removeRecordFiles{&recordFiles};
    const QString tableFile = workFolder + QStringLiteral("KVDProj.DBF");
    TAdsTable table;
    try {
        // Group numbers are list positions, used for the value labels and again for every case, so
        // the lists must have their final form before either is made.
        library.DeleteInactiveGroups();
        // This pass has to come before DefineVariables: ReadRecord raises FLength while the lines
        // are written, and the column types and widths are chosen from it.
        recordFiles = SaveRecordsToDisk(library, workFolder, options.linesPerRecordFile, [&](double percent) {
            if (progress) progress(QStringLiteral("Reading Endnote data file"), percent);
        });
        if (progress) progress(QString(), 0);

        const bool groupMode = !options.allReferences;
        const QString pdfRoot = library.DataPath() + QStringLiteral("PDF");
        const bool pdfExists = QFileInfo(pdfRoot).isDir();

        const int linkField = DefineVariables(library, options, groupMode);

        if (!fastdb::CreateAndOpenNewTable(table, tableFile)) {
            if (error) *error = QStringLiteral("Not successful");
            return false;
        }

        richtext::RichText editor;
        std::vector<ThvEndNoteGroup*> groups;
        const int fieldCount = int(library.Fields().size());
        // At least 1, because the progress below divides by it.
        const int total = std::max(1, library.RecordCount());
        QElapsedTimer clock;
        clock.start();
        RecordWriter writer{table, library, options, linkField, pdfRoot, pdfExists, editor};
        for (qsizetype fileIndex = 0; fileIndex < recordFiles.size(); ++fileIndex) {
            QFile in(recordFiles[fileIndex]);
            if (!in.open(QIODevice::ReadOnly))
                throw kv::rt::EInOutError(QStringLiteral("Cannot read ") + in.fileName() + u'\n' + in.errorString());
            QTextStream stream(&in);
            stream.setEncoding(QStringConverter::Utf8);
            qint64 lineIndex = 0;
            while (!stream.atEnd()) {
                const QString line = stream.readLine();
                if (progress && clock.elapsed() > 300) {
                    // Files before this one are counted as full. At line index 500 of the second
                    // file, with 20000 lines a file and 41000 records, that is 20500 of 41000, or
                    // 50 percent.
                    progress(QStringLiteral("Creating Korvadel project"),
                             double(fileIndex * options.linesPerRecordFile + lineIndex) / total * 100.0);
                    clock.restart();
                }
                ++lineIndex;
                const QStringList values = GetAllTokens(line, fieldCount);
                // By group, the first value of the line, the reference's id, looks up its groups.
                // A reference in two chosen groups gives two cases, and one in none gives no case
                // at all.
                if (!groupMode) {
                    writer.append(values, nullptr);
                } else if (library.GetActiveRecordGroups(values.value(0), groups)) {
                    for (const ThvEndNoteGroup* g : groups) writer.append(values, g);
                }
            }
        }
        table.Close();
        if (progress) progress(QString(), 0);
        return true;
    } catch (const std::exception& e) {
        // The table is closed before its files are deleted, and the definitions filled so far are
        // emptied so that no half-made project stays in the shared lists.
        table.Close();
        fastdb::DataFieldDefs.clear();
        KMisc::ClearNVar();
        fastdb::DeleteAllDataFiles(tableFile, false);
        if (progress) progress(QString(), 0);
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
}

}  // namespace hvEndNoteFrm
