/*
 * Writes the cases of the open project out in other shapes: a workbook built cell by cell, an
 * xBase table by way of a tab-delimited text, an enciphered reader archive, or working copies in
 * the second work folder. The copying routes share one sequence: case table first, then the small
 * companion files, then the support database, closed just long enough for its file to be copied.
 * Dropping unreferenced images and converting string storage happen afterwards, on the copies.
 * Helpers signal failure by raising, and the exporting functions turn that into false and, where
 * the caller gave a place for it, a message.
 */
#include "mainwindow/ProjectExport.h"

#include "core/KMiscRichText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/sheets/XlsxWriter.h"

#include "core/CaseTableHost.h"
#include "core/DataModuleLink.h"
#include "core/KMiscContainers.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscReportViewer.h"
#include "core/ProjectPackage.h"
#include "core/SupportDatabase.h"
#include "import/data/NewImport.h"
#include "mainwindow/ProjectConversion.h"
#include "mainwindow/ProjectFiles.h"
#include "mainwindow/VariableCommands.h"
#include "platform/dataimport/DataFileImport.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/Exceptions.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ProjectExport {

namespace {

// One entry of the export dialog: the filter text shown and the extension given to a name typed
// without one.
struct Entry {
    const char* filter;
    const char* ext;
};
// Entries are addressed by position: ExportFilters lists them in this order and EntryExtension(1)
// reads kEntries[0], so a row inserted in the middle renumbers those after it. Entries 12, 13 and
// 14 share ".dta", so the extension alone does not tell which of them was chosen.
const Entry kEntries[] = {
    {"Korvadel project (*.hprj)", ".hprj"},
    {"Korvadel 4.0 to 6.0 (*.hpj)", ".hpj"},
    {"Korvadel Reader file (*.lpz)", ".lpz"},
    {"Korvadel Lite (*.klt)", ".klt"},
    {"xBase (*.dbf)", ".dbf"},
    {"Excel 93-2003 (*.xls)", ".xls"},
    {"Excel 2007 (*.xlsx)", ".xlsx"},
    {"Comma delimited (*.csv)", ".csv"},
    {"Tab delimited (*.tab)", ".tab"},
    {"Triple-S (*.sss)", ".sss"},
    {"XML (*.xml)", ".xml"},
    {"Stata 8 (*.dta)", ".dta"},
    {"Stata 13 (*.dta)", ".dta"},
    {"Stata 14 to 19 (*.dta)", ".dta"},
    {"REFI-QDA Project (*.qdpx)", ".qdpx"},
};

// Spreadsheet day number, counted from 30 December 1899: 1 January 1900 gives 2 and 1 March 1900
// gives 61. An invalid date gives 0, because daysTo returns 0 for one.
double daySerial(const QDate& d) {
    return double(QDate(1899, 12, 30).daysTo(d));
}

}  // namespace

QStringList ExportFilters() {
    QStringList out;
    for (const Entry& e : kEntries) out << QString::fromLatin1(e.filter);
    return out;
}

// Entry 5 reads kEntries[4] and gives ".dbf"; 0 or 16 lies outside the table and gives an empty
// string, so TargetName then leaves the name bare.
QString EntryExtension(int entry) {
    return entry >= 1 && entry <= int(std::size(kEntries)) ? QString::fromLatin1(kEntries[entry - 1].ext)
                                                           : QString();
}

// With entry 7, "survey" becomes "survey.xlsx", while "survey.csv" stays as typed: an extension
// the user wrote wins over the entry.
QString TargetName(const QString& typed, int entry) {
    return QFileInfo(typed).suffix().isEmpty() ? typed + EntryExtension(entry) : typed;
}

// Walks the table once from its first record and hands the workbook one row at a time. Trouble is
// contained at two levels: a field that raises leaves one empty cell, a record that raises is
// stepped over. The table's cursor stays where the walk ended, so a caller that shows the table
// has to reposition it.
bool ProjectToSpreadsheet(TAdsTable& table, const QString& fileName, QString* message, int* skipped,
                          const GridIOUnit::ProgressFn& progress) {
    kv::sheets::XlsxWriter book(QStringLiteral("Korvadel"));
    const int fields = table.FieldCount();
    std::vector<kv::sheets::XlsxCell> header;
    for (int f = 1; f < fields; ++f) {
        kv::sheets::XlsxCell c;
        c.kind = kv::sheets::XlsxCell::Text;
        c.text = table.Fields()[f]->FieldName();
        c.bold = true;
        header.push_back(c);
    }
    book.addRow(header);
    // Per field: its variable number and whether it is an image variable (decided once).
    std::vector<int> varNo(size_t(fields), -1);
    // A number below zero means the field belongs to no variable; the tests of v >= 0 below keep
    // such a number from indexing NVar.
    for (int f = 1; f < fields; ++f) varNo[size_t(f)] = KMisc::GetVarNo(table.Fields()[f]->FieldName());

    int written = 0, skips = 0;
    // At least 1, because the progress percentage divides by it and an empty table has no records.
    const int total = std::max(1, table.RecordCount());
    QElapsedTimer timer;
    timer.start();
    // One buffer serves every case. Field 0 has no column, so field f goes into cell f - 1.
    std::vector<kv::sheets::XlsxCell> row(size_t(std::max(0, fields - 1)));
    table.First();
    while (!table.Eof()) {
        for (int f = 1; f < fields; ++f) {
            kv::sheets::XlsxCell& c = row[size_t(f - 1)];
            // The buffer still holds the previous case's values. Clearing the cell first means a
            // null field, which skips the rest of the loop, comes out empty instead of repeating
            // the case above.
            c = {};
            try {
                TField* field = table.Fields()[f];
                if (field->IsNull()) continue;
                const int v = varNo[size_t(f)];
                const int decimals = v >= 0 ? KMisc::NVar[size_t(v)]->Decimal : 0;
                switch (field->DataType()) {
                    case ftString:
                    case ftWideString:
                    case ftFixedChar:
                    case ftFixedWideChar:
                        c.kind = kv::sheets::XlsxCell::Text;
                        c.text = field->AsString().trimmed();
                        break;
                    case ftSmallint:
                    case ftInteger:
                    case ftWord:
                    case ftLargeint:
                    case ftAutoInc:
                    case ftShortint:
                    case ftByte:
                    case ftLongWord:
                        // A labelled integer is written as text, so such a column can mix labels
                        // and numbers only as SortValueOrLabel decides; integers without labels
                        // stay numeric.
                        if (v >= 0 && KMisc::AnyLabel(v)) {
                            c.kind = kv::sheets::XlsxCell::Text;
                            c.text = KMisc::SortValueOrLabel(v, field->AsString());
                        } else {
                            c.kind = kv::sheets::XlsxCell::Number;
                            c.value = field->AsFloat();
                        }
                        break;
                    case ftBoolean:
                        c.kind = kv::sheets::XlsxCell::Boolean;
                        c.value = field->AsBoolean() ? 1 : 0;
                        break;
                    case ftFloat:
                    case ftCurrency:
                    case ftBCD:
                    case ftExtended:
                    case ftSingle:
                        c.kind = kv::sheets::XlsxCell::Number;
                        c.value = field->AsFloat();
                        c.decimals = decimals;
                        break;
                    case ftDate:
                        c.kind = kv::sheets::XlsxCell::Date;
                        c.value = daySerial(field->AsDateTime().date());
                        break;
                    case ftDateTime:
                    case ftTimeStamp: {
                        const QDateTime dt = field->AsDateTime();
                        c.kind = kv::sheets::XlsxCell::DateTime;
                        // The time of day is added as a fraction of a day: 18:00 is 64,800,000 ms,
                        // and divided by 86,400,000 that gives 0.75.
                        c.value = daySerial(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
                        break;
                    }
                    case ftBlob:
                    case ftMemo:
                    case ftGraphic:
                    case ftFmtMemo:
                    case ftWideMemo:
                        c.kind = kv::sheets::XlsxCell::Text;
                        // Tested before any conversion, since image and document variables share
                        // these field types and only documents hold text for RTFtoText.
                        if (fastdb::IsImageVar(table, field->FieldName())) {
                            c.text = QStringLiteral("<image>");
                        } else {
                            c.text = KMisc::RTFtoText(static_cast<TBlobField*>(field)->AsBytes());
                            c.wrap = true;
                        }
                        break;
                    default:
                        c.kind = kv::sheets::XlsxCell::Text;
                        c.text = QStringLiteral("Unknown data type");
                }
            } catch (const std::exception&) {
                c = {};  // a field that cannot be read stays empty
            }
        }
        book.addRow(row);
        ++written;
        // Progress is reported at most twice a second, however fast rows go out. With 50 records
        // handled out of 200 the value passed is 25.
        if (progress && timer.elapsed() >= 500) {
            progress(QStringLiteral("Exporting file") + QString::number(written),
                     (written + skips) * 100 / total);
            timer.restart();
        }
        // A record that cannot be reached is skipped, trying ever further ahead.
        bool moved = false;
        // The first attempt moves one record on, the second two, and so on up to 20, each failure
        // adding one to skips. When the twentieth fails as well the walk ends, and the rows
        // gathered so far are still saved.
        for (int attempt = 1; attempt <= 20 && !moved; ++attempt) {
            try {
                table.MoveBy(attempt);
                moved = true;
            } catch (const std::exception&) {
                ++skips;
            }
        }
        if (!moved) break;
    }
    if (skipped) *skipped = skips;
    return book.save(fileName, message);
}

}  // namespace ProjectExport

// ---------------------------------------------------------------------------------------------
// Copies of the project for the package and reader exports.

namespace ProjectExport {

namespace {

// The companions that can be copied while the project is open. The support database is not among
// them because it has to be closed first, and SendCopy adds ".KCB" itself.
const char* const kCopiedExtensions[] = {".STR", ".VLB", ".SET", ".OPT", ".LPJ", ".QRY"};

// The working file of the open project with that extension, found whatever its case.
QString workingFile(const char* extension) {
    const QStringList found =
        KMisc::FindFilesNoCase(KMisc::TempPath, QStringLiteral("KVDProj") + QString::fromLatin1(extension));
    return found.isEmpty() ? QString() : found.first();
}

// An empty source, which is what workingFile returns for a file that does not exist, does nothing:
// a target left from earlier stays. ExportToLPZ therefore clears its own stem before copying.
void replaceCopy(const QString& source, const QString& target) {
    if (source.isEmpty()) return;
    QFile::remove(target);
    KMisc::CopyFile2(source, target);
}

// The case table's passing records into tableFile (and its memo file), the table left where it
// was. Raises what the table raises.
void copyPassingCases(const QString& tableFile) {
    // A record still being edited is posted first, so that the copy holds what the user has
    // entered so far.
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active()) throw kv::rt::EInOutError(QStringLiteral("No case table is open"));
    if (table->State() != dsBrowse) table->Post();
    table->AdsCopyTable(tableFile);
}

QString decodedText(const QByteArray& bytes) {
    return KMisc::UTF8ToWideString(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
}

}  // namespace

// The whole text is decoded in memory before anything is written, and QSaveFile puts the new
// content in place only at commit, so a write that fails leaves the old file. A file that cannot
// be opened is passed over without a message.
void ConvertTextfile(const QString& fileName, bool toAnsi) {
    QFile in(fileName);
    if (!in.exists() || !in.open(QIODevice::ReadOnly)) return;
    const QString text = decodedText(in.readAll());
    in.close();
    QByteArray out;
    if (toAnsi)
        out = kv::rt::StringToAnsi(text);
    else
        out = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QSaveFile save(fileName);
    if (!save.open(QIODevice::WriteOnly)) return;
    save.write(out);
    save.commit();
}

void ConvertToFormat(const QString& tableFile, const QString& targetName) {
    const bool toAnsi = !targetName.contains(QLatin1String(".hprj"));
    // The conversion records the kind of the table it converted; this is a copy, and the open
    // project keeps its kind.
    const bool legacy = KMisc::LegacyAnsiProject;
    try {
        TAdsTable copy;
        copy.TableName = tableFile;
        copy.Open();
        MainUnit::ConvertDBFFormat(copy, toAnsi);
        copy.Close();
    } catch (...) {
        // Restored on the failing path too: ExportToLPJ turns the exception into false and the
        // open project carries on, so it must not be left with the copy's kind.
        KMisc::LegacyAnsiProject = legacy;
        throw;
    }
    KMisc::LegacyAnsiProject = legacy;
    // The structure and label texts lie beside the table under its base name: for "KVDProj.DBF"
    // they are "KVDProj.STR" and "KVDProj.VLB", in whatever case they are spelt.
    const QFileInfo info(tableFile);
    for (const char* ext : {".STR", ".VLB"})
        for (const QString& file :
             KMisc::FindFilesNoCase(info.absolutePath(), info.completeBaseName() + QString::fromLatin1(ext)))
            ConvertTextfile(file, toAnsi);
}

// Works in two stages: tables are changed while the database is open, then the closed file is
// compacted. A missing file, or one that does not open without a password, gives 0.
int PackMMTable2(SupportDatabase& db, const QString& tableFile, const QString& supFile, bool clearOutput) {
    if (!QFileInfo::exists(supFile)) return 0;
    int dropped = 0;
    if (db.openDatabase(supFile, QString()) != Sup::OpenResult::Ok) return 0;
    try {
        // Deleting the table and creating it again from its schema empties it in one step and
        // leaves a database with the tables its users expect.
        if (clearOutput && db.tableExists(Sup::kOutput)) {
            db.deleteTable(Sup::kOutput);
            db.createTable(Sup::SchemaOf(Sup::kOutput));
        }
        if (db.tableExists(QStringLiteral("MM"))) {
            TDataSet* images = db.table(QStringLiteral("MM"));
            TAdsTable cases;
            cases.TableName = tableFile;
            cases.Open();
            dropped = MainUnit::PackImageStore(cases, *images);
            cases.Close();
            images->Close();
        }
    } catch (const std::exception&) {
        // An error closes the database and skips the compaction. The count is set only once
        // PackImageStore has returned, so an error inside it reports 0.
        db.closeDatabase();
        return dropped;
    }
    db.closeDatabase();
    db.compactDatabase(supFile);
    return dropped;
}

// Leaves its result as files in the second work folder for a package writer to collect. Image
// packing comes before the string conversion, so it reads the copied table in its present storage.
bool ExportToLPJ(DataModuleLink& dm, const QString& targetName, bool skipConversion, QString* message,
                 SupportDatabase* scratch) {
    if (KMisc::IsStillPageholdRunning()) return false;
    // Emptied first, because replaceCopy leaves a target alone when the open project has no such
    // file, and a member of an earlier export would otherwise travel along.
    MainUnit::DeleteKDPTemp();
    const QString folder = KMisc::FixPath(KMisc::TempPath2);
    QDir().mkpath(folder);
    try {
        copyPassingCases(folder + QStringLiteral("KVDProj.DBF"));
        for (const char* ext : kCopiedExtensions)
            replaceCopy(workingFile(ext), folder + QStringLiteral("KVDProj") + QString::fromLatin1(ext));
        dm.closeSup();
        replaceCopy(workingFile(".SUP"), folder + QStringLiteral("KVDProj.SUP"));
        dm.openSupDb();
        // The copied table already holds only the passing cases, so the copy has no need of the
        // filter that chose them. The open project's own options file keeps its filter.
        KMisc::RemoveFilterSection(folder + QStringLiteral("KVDProj.LPJ"));
        if (scratch)
            PackMMTable2(*scratch, folder + QStringLiteral("KVDProj.DBF"),
                         folder + QStringLiteral("KVDProj.SUP"));
        if (!skipConversion) ConvertToFormat(folder + QStringLiteral("KVDProj.DBF"), targetName);
    } catch (const std::exception& e) {
        if (message) *message = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

bool SendCopy(DataModuleLink& dm, bool filteredOnly, bool clearOutput, SupportDatabase* scratch,
              QString* message) {
    if (KMisc::IsStillPageholdRunning()) return false;
    MainUnit::DeleteKDPTemp();
    const QString folder = KMisc::FixPath(KMisc::TempPath2);
    QDir().mkpath(folder);
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active()) {
        if (message) *message = QStringLiteral("No case table is open");
        return false;
    }
    const bool wasFiltered = table->Filtered();
    // A filter that is switched on but blank counts as no filter, so the table's filtering is then
    // left untouched.
    const bool filtered = wasFiltered && !table->Filter().trimmed().isEmpty();
    try {
        // The coder gets every case unless only the filtered ones were asked for; the user's
        // filter stays as it was either way.
        if (filtered) table->SetFiltered(filteredOnly);
        copyPassingCases(folder + QStringLiteral("KVDProj.DBF"));
        // Set back as soon as the table has been copied, before the slower work on the other
        // files.
        if (filtered) table->SetFiltered(wasFiltered);
        for (const char* ext : kCopiedExtensions)
            replaceCopy(workingFile(ext), folder + QStringLiteral("KVDProj") + QString::fromLatin1(ext));
        replaceCopy(workingFile(".KCB"), folder + QStringLiteral("KVDProj.KCB"));
        dm.closeSup();
        replaceCopy(workingFile(".SUP"), folder + QStringLiteral("KVDProj.SUP"));
        dm.openSupDb();
        if (scratch && (filtered || clearOutput))
            PackMMTable2(*scratch, folder + QStringLiteral("KVDProj.DBF"),
                         folder + QStringLiteral("KVDProj.SUP"), clearOutput);
    } catch (const std::exception& e) {
        // Reached when the copy raised between the two switches; the comparison avoids setting a
        // state the table already has.
        if (filtered && table->Filtered() != wasFiltered) table->SetFiltered(wasFiltered);
        if (message) *message = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

// Uses the second work folder under its own stem, so its files do not collide with the "KVDProj"
// copies. They are removed both before the work and after it, whether or not the archive was
// written.
bool ExportToLPZ(DataModuleLink& dm, const QString& fileName, QString* message) {
    if (KMisc::IsStillPageholdRunning()) return false;
    const QString folder = KMisc::FixPath(KMisc::TempPath2);
    QDir().mkpath(folder);
    const QString stem = folder + QStringLiteral("KVDReader");
    static const char* const kMembers[] = {".DBF", ".FPT", ".STR", ".VLB", ".LPJ",
                                           ".SUP", ".OPT", ".QRY", ".SET"};
    auto removeCopies = [&] {
        for (const char* ext : kMembers) QFile::remove(stem + QString::fromLatin1(ext));
    };
    removeCopies();
    bool ok = true;
    try {
        copyPassingCases(stem + QStringLiteral(".DBF"));
        // The other files are a courtesy to the reader: a copy that fails leaves that member out.
        for (const char* ext : {".QRY", ".STR", ".VLB", ".SET", ".OPT", ".LPJ"})
            replaceCopy(workingFile(ext), stem + QString::fromLatin1(ext));
        dm.closeSup();
        replaceCopy(workingFile(".SUP"), stem + QStringLiteral(".SUP"));
        dm.openSupDb();
        KMisc::RemoveFilterSection(stem + QStringLiteral(".LPJ"));

        ProjectPackage::WriteRequest request;
        request.packageFile = fileName;
        request.sourceFolder = folder;
        for (const char* ext : kMembers)
            request.members << QStringLiteral("KVDReader") + QString::fromLatin1(ext);
        request.rewriteAll = true;
        request.replace = true;
        request.level = 6;
        // ProjectFiles.cpp reads the same option with the same default when it opens a package;
        // the two must stay alike or the archive could not be read back.
        request.password = KMisc::GetProgramOption(
            QStringLiteral("OPTIONS"), QStringLiteral("Light Package Password"), QStringLiteral("pQrStU"));
        ProjectPackage::Write(request);
        // The reader edition opens only archives marked this way.
        QFile archive(QFileInfo(fileName).canonicalFilePath());
        // Opening for reading and writing keeps the content and starts at offset 0, so the single
        // byte replaces the "P" of the "PK" that opens a ZIP file. This has to follow Write, which
        // needs the archive whole; a mark that cannot be written counts as a failed export.
        if (!archive.open(QIODevice::ReadWrite) || archive.write(" ", 1) != 1)
            throw KMisc::EZipError("the archive's mark could not be written");
    } catch (const std::exception& e) {
        if (message) *message = QString::fromLocal8Bit(e.what());
        ok = false;
    }
    removeCopies();
    return ok;
}

// For "out/cases.dbf" the intermediate text is "out/cases.TAB"; the import then builds the table
// from it, not from the open case table.
bool ExportToXBase(const QString& fileName, QString* message) {
    const QFileInfo info(fileName);
    const QString text =
        KMisc::FixPath(info.absolutePath()) + info.completeBaseName() + QStringLiteral(".TAB");
    NewImport::ExportFichierASCII(text, 2);
    // A stop by the user ends here without a message, and whatever part of the text was written is
    // removed.
    if (KMisc::StopRequested || !QFileInfo::exists(text)) {
        KMisc::RobustDeleteFile(text);
        return false;
    }
    kv::dataimport::DelimitedImportOptions options;
    options.separator = '\t';
    options.stringType = QStringLiteral("CHAR");
    // 254 is the widest an xBase character field can be.
    options.textLimit = 254;
    const kv::dataimport::DelimitedImportResult result =
        kv::dataimport::ImportDelimitedFile(text, fileName, options);
    // Deleted before the result is looked at, so the text goes whether or not the import
    // succeeded.
    KMisc::RobustDeleteFile(text);
    if (!result.ok && message) *message = result.error;
    return result.ok;
}

}  // namespace ProjectExport
