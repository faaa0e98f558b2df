/*
 * Turns projects in older formats into .hprj packages, changes the text fields of a table between
 * wide and single-byte types, and gives all cases new keys. ConvertTo61 starts from loose files
 * and ConvertLite from a package that it extracts first. Both settle an existing target through
 * replaceExisting and use ConvertToVFP2, which copies the case table into a new one in a work
 * folder and packs it. They change the caller's file name only once the new package has been
 * written. The last two functions work on a table in place.
 */
#include "mainwindow/ProjectConversion.h"

#include <exception>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/CaseTableHost.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/ProjectPackage.h"
#include "core/fastdb.h"
#include "mainwindow/PackageGauge.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/CodePage.h"

namespace MainUnit {

namespace {

// Files copied unchanged beside the table. The memo file is not among them, because memo contents
// travel with the cases, field by field.
const QStringList kCompanions = {QStringLiteral(".opt"), QStringLiteral(".str"), QStringLiteral(".sup"),
                                 QStringLiteral(".vlb"), QStringLiteral(".set"), QStringLiteral(".lpj"),
                                 QStringLiteral(".kcb")};

// Finds a file whatever the case of its name and returns the first match, or an empty text.
QString existingNoCase(const QString& folder, const QString& name) {
    const QStringList found = KMisc::FindFilesNoCase(folder, name);
    return found.isEmpty() ? QString() : found.first();
}

// Makes way for a new package of that name: the previous one is kept as its ".bak". False when
// the user keeps it.
bool replaceExisting(const QString& folder, const QString& base) {
    const QString target = folder + base + QStringLiteral(".hprj");
    if (!QFileInfo::exists(target)) return true;
    if (!KMisc::Confirmer(QStringLiteral("Project %1 already exists!").arg(base + QStringLiteral(".hprj")) +
                          QLatin1Char('\n') + QStringLiteral("Do you want to overwrite it?")))
        return false;
    // The older backup has to go first, since QFile::rename does not replace an existing file.
    KMisc::RobustDeleteFile(folder + base + QStringLiteral(".~hprj"));
    KMisc::RobustDeleteFile(folder + base + QStringLiteral(".hprj.bak"));
    QFile::rename(target, folder + base + QStringLiteral(".hprj.bak"));
    return true;
}

}  // namespace

// Describes the old table's fields in the text form AdsCreateTable takes: a string field NAME of
// size 20 becomes "NAME,CHAR,20;". A field of another type is left out, and its name goes to
// skipped when the caller passes a list.
QString ConvertedFieldList(TAdsTable& oldTable, QStringList* skipped) {
    QString list;
    for (int i = 0; i < oldTable.FieldCount(); ++i) {
        const TField* field = oldTable.Fields()[i];
        const QString name = field->FieldName();
        switch (field->DataType()) {
            case ftString:
            case ftFixedChar: list += name + QStringLiteral(",CHAR,%1;").arg(field->Size()); break;
            // The smaller whole-number types share one INTEGER type in the new table.
            case ftSmallint:
            case ftInteger:
            case ftWord: list += name + QStringLiteral(",INTEGER,4,NULL;"); break;
            case ftBoolean: list += name + QStringLiteral(",LOGICAL,1,NULL;"); break;
            case ftFloat: list += name + QStringLiteral(",DOUBLE,8,2,NULL;"); break;
            case ftDate: list += name + QStringLiteral(",DATE,NULL;"); break;
            case ftDateTime: list += name + QStringLiteral(",TIMESTAMP,NULL;"); break;
            case ftBlob: list += name + QStringLiteral(",BINARY,10;"); break;
            case ftMemo: list += name + QStringLiteral(",MEMO,10;"); break;
            case ftWideString: list += name + QStringLiteral(",NVARCHAR,%1;").arg(field->Size()); break;
            default:
                if (skipped) *skipped << name;
                break;
        }
    }
    return list;
}

// Rebuilds the table in the work folder under the fixed name KVDProj, then packs it with its
// companions. Returns false after telling the user when copying or packing fails; the source
// folder is written to only when it is the program's temporary folder.
bool ConvertToVFP2(const QString& folder, const QString& table, const QString& packageFile) {
    const QString p = KMisc::FixPath(folder);
    QString b = table;
    if (!b.toUpper().contains(QLatin1String(".DBF"))) b += QStringLiteral(".dbf");
    const QString work = KMisc::TempPath2;
    QDir().mkpath(work);
    // Files of an earlier conversion must not slip into this package.
    for (const QString& name : ProjectPackage::SaveOrder() + QStringList{QStringLiteral("KVDProj.KCB")})
        for (const QString& stale : KMisc::FindFilesNoCase(work, name)) KMisc::RobustDeleteFile(stale);

    // The steps and the copying of the cases show in the progress window until the end.
    PackageGauge gauge(QString(), 500);
    const QString stepText = QStringLiteral("Converting project - Step #%1");
    gauge.step(stepText.arg(1));
    TAdsTable oldTable;
    oldTable.DatabaseName = p;
    // Takes the name as it is spelt on disk, which matters where file names are case-sensitive.
    // Without a match the given name is kept.
    oldTable.TableName = existingNoCase(p, b).isEmpty() ? b : QFileInfo(existingNoCase(p, b)).fileName();
    // The old table is only read, and opened shared.
    oldTable.ReadOnly = true;
    oldTable.Exclusive = false;
    TAdsTable newTable;
    try {
        oldTable.Open();
        QStringList skipped;
        const QString list = ConvertedFieldList(oldTable, &skipped);
        for (int i = 0; i < skipped.size(); ++i) KMisc::hvShowMessage(QStringLiteral("Not found"));
        // From here b has no extension, whichever way the caller named the table; the companions
        // and the copying back build their names from it.
        b = QFileInfo(b).completeBaseName();

        const QString newDbf = work + QStringLiteral("KVDProj.dbf");
        AdsCreateTable(newDbf, list);
        for (const QString& ext : kCompanions) {
            const QString source = existingNoCase(p, b + ext);
            if (!source.isEmpty()) KMisc::CopyFile2(source, work + QStringLiteral("KVDProj") + ext);
        }

        newTable.DatabaseName = work;
        newTable.TableName = QStringLiteral("KVDProj.dbf");
        newTable.Open();
        // Fields are matched by name: a field the new table could not take would otherwise shift
        // every later value into the wrong column.
        std::vector<std::pair<TField*, TField*>> pairs;
        // Runs parallel to pairs, index for index, so both must be filled together. Looking this
        // up once per field spares a lookup for every case.
        std::vector<bool> images;
        for (int i = 0; i < oldTable.FieldCount(); ++i) {
            TField* from = oldTable.Fields()[i];
            TField* to = newTable.FindField(from->FieldName());
            if (!to) continue;
            pairs.emplace_back(from, to);
            images.push_back(fastdb::IsOldImageVar(oldTable, from->FieldName()));
        }
        int counter = 0;
        // At least 1, so that the fraction is defined for an empty table. Case 50 of 200 reports
        // 0.25, shown as 25 percent.
        const int count = qMax(1, oldTable.RecordCount());
        gauge.step(stepText.arg(2));
        for (oldTable.First(); !oldTable.Eof(); oldTable.Next()) {
            ++counter;
            gauge.report(double(counter) / count);
            newTable.Append();
            for (size_t i = 0; i < pairs.size(); ++i) {
                auto [from, to] = pairs[i];
                try {
                    QString text = from->AsString();
                    // The old table stores a missing number as a special value; the new one gets a
                    // real null, so the marker is not taken for data.
                    if (from->DataType() == ftFloat && !from->IsNull() && from->AsFloat() == KMisc::SysMiss) {
                        to->Clear();
                        continue;
                    }
                    // Older image fields hold the bare text, so "photo.jpg" becomes
                    // "IMG=photo.jpg". A text that already contains the mark is left alone, and a
                    // null stays null.
                    if (images[i] && !from->IsNull() && !text.contains(QLatin1String("IMG="))) text.prepend(QStringLiteral("IMG="));
                    if (from->IsNull()) to->Clear();
                    else to->SetAsString(text);
                } catch (const std::exception&) {
                    // A value that cannot be taken over costs only that field of that case: it is
                    // cleared and the copying goes on.
                    KMisc::hvShowMessage(
                        QStringLiteral("Error importing %1 for case #%2.").arg(from->FieldName()).arg(counter));
                    to->Clear();
                }
            }
            newTable.Post();
        }
        // Both tables are closed before the next step, which packs the new table's files from
        // disk.
        newTable.Close();
        oldTable.Close();
    } catch (const std::exception& error) {
        KMisc::hvShowMessage(QStringLiteral("The project could not be converted:") + QLatin1Char('\n') +
                             QString::fromUtf8(error.what()));
        return false;
    }

    gauge.step(stepText.arg(3));
    try {
        ProjectPackage::WriteRequest request;
        request.packageFile = packageFile;
        request.sourceFolder = work;
        request.members = {QStringLiteral("KVDProj.FPT"), QStringLiteral("KVDProj.DBF"), QStringLiteral("KVDProj.SUP"),
                           QStringLiteral("KVDProj.LPJ"), QStringLiteral("KVDProj.OPT"), QStringLiteral("KVDProj.STR"),
                           QStringLiteral("KVDProj.VLB"), QStringLiteral("KVDProj.SET"), QStringLiteral("KVDProj.KCB")};
        request.rewriteAll = true;
        request.replace = true;
        ProjectPackage::Write(request);
    } catch (const KMisc::EZipError& error) {
        KMisc::hvShowMessage(QStringLiteral("File saving failed for ") + packageFile + QLatin1Char('\n') +
                             QString::fromStdString(error.what()));
        return false;
    }
    // True when the source is the temporary folder, as in the call from ConvertLite. The converted
    // files then replace the extracted ones, so that the working copy has the same format as the
    // package.
    if (QDir(p).absolutePath() == QDir(KMisc::TempPath).absolutePath()) {
        gauge.step(stepText.arg(4));
        for (const QString& ext : {QStringLiteral(".dbf"), QStringLiteral(".lpj"), QStringLiteral(".opt"),
                                   QStringLiteral(".str"), QStringLiteral(".sup"), QStringLiteral(".fpt"),
                                   QStringLiteral(".vlb"), QStringLiteral(".set"), QStringLiteral(".kcb")}) {
            const QString source = existingNoCase(work, QStringLiteral("KVDProj") + ext);
            if (source.isEmpty()) continue;
            // An existing file is overwritten under its own spelling, so KVDProj.DBF does not end
            // up with a KVDProj.dbf beside it.
            const QString target = existingNoCase(p, b + ext);
            KMisc::CopyFile2(source, target.isEmpty() ? p + b + ext : target);
        }
    }
    return true;
}

bool ConvertTo61(QString& fileName) {
    const QFileInfo info(fileName);
    const QString p = KMisc::FixPath(info.absolutePath());
    const QString b = info.completeBaseName();
    if (!replaceExisting(p, b)) return false;
    const QString package = p + b + QStringLiteral(".hprj");
    if (!ConvertToVFP2(p, b, package)) return false;
    fileName = package;
    // Asked only after the package has been written. The answer does not affect the result, and a
    // yes also deletes index and backup files that the conversion did not take over.
    if (KMisc::Confirmer(
            QStringLiteral("Project %1.lpj has been converted successfully to Korvadel .hprj file format.").arg(b) +
            QLatin1Char('\n') + QStringLiteral("Do you want to remove the old version?"))) {
        for (const char* ext : {".dbf", ".dbf.bak", ".lpj", ".opt", ".str", ".sup", ".set", ".fpt", ".fpt.bak", ".vlb",
                                ".idx", ".CDX", ".kcb"})
            for (const QString& file : KMisc::FindFilesNoCase(p, b + QString::fromLatin1(ext)))
                KMisc::RobustDeleteFile(file);
    }
    return true;
}

// Has no result: the caller recognises success by the changed file name. Each early return,
// whether from a refusal, an unreadable package or a failed save, leaves it as it was.
void ConvertLite(QString& fileName, const std::function<bool(const QString&)>& save) {
    const QFileInfo info(fileName);
    const QString p = KMisc::FixPath(info.absolutePath());
    const QString b = info.completeBaseName();
    if (!replaceExisting(p, b)) return;
    // A leftover file that this package does not contain would otherwise stay and pass for part of
    // the project.
    const QString temp = KMisc::TempPath;
    for (const QString& name : ProjectPackage::SaveOrder() + QStringList{QStringLiteral("KVDProj.KCB")})
        for (const QString& stale : KMisc::FindFilesNoCase(temp, name)) KMisc::RobustDeleteFile(stale);
    try {
        // Lives inside the try block, so the progress window is closed before the catch block
        // shows its message.
        PackageGauge gauge(QStringLiteral("Opening %1").arg(info.fileName()), 250);
        ProjectPackage::Extract(fileName, temp,
                                {QString(), KMisc::GetProgramOption(QStringLiteral("OPTIONS"),
                                                                    QStringLiteral("Light Package Password"),
                                                                    QStringLiteral("pQrStU"))},
                                gauge.progress());
    } catch (const KMisc::EZipError& error) {
        KMisc::hvShowMessage(QStringLiteral("The project package could not be read:") + QLatin1Char('\n') +
                             QString::fromStdString(error.what()));
        return;
    }
    KMisc::LpjFile = temp + QStringLiteral("KVDProj.lpj");
    if (fileName.contains(QLatin1String(".kdp"))) {
        // These light-edition files were written in the single-byte code page.
        for (const char* name : {"KVDProj.lpj", "KVDProj.str", "KVDProj.vlb"}) {
            // Each text file is read whole, decoded and written back as UTF-8. One that is absent
            // or cannot be opened is passed over.
            const QString file = existingNoCase(temp, QString::fromLatin1(name));
            if (file.isEmpty()) continue;
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly)) continue;
            const QString text = kv::rt::AnsiToString(in.readAll());
            // Closed before the same file is opened again and truncated.
            in.close();
            QFile out(file);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(text.toUtf8());
        }
    }
    const QString package = p + b + QStringLiteral(".hprj");
    const QString dbf = existingNoCase(temp, QStringLiteral("KVDProj.dbf"));
    // Only a table that is not yet in the Visual FoxPro format needs rebuilding. ConvertToVFP2
    // copies the result back to the temporary folder, so the save that follows works on converted
    // files.
    if (!dbf.isEmpty() && !KMisc::IsVisualFoxPro(dbf) && !ConvertToVFP2(temp, QStringLiteral("KVDProj"), package)) return;
    if (!save(package)) return;
    fileName = package;
    KMisc::hvShowMessage(QStringLiteral("Conversion successful!"));
}

// With toAnsi wide text fields become CHAR, otherwise CHAR fields become NVARCHAR. The key field
// R3C_N0 keeps its type in both directions. Only the host's own case table also has its controls
// switched off and its structure and value labels saved.
void ConvertDBFFormat(TAdsTable& table, bool toAnsi) {
    const bool caseTable = &table == CaseHost().Table1();
    auto isKey = [](const TField* field) { return field->FieldName().compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) == 0; };
    if (toAnsi && table.Active()) {
        // The text first, while the fields can still hold every character.
        table.First();
        while (!table.Eof()) {
            bool editing = false;
            for (int i = 0; i < table.FieldCount(); ++i) {
                TField* field = table.Fields()[i];
                const TFieldType type = field->DataType();
                if (isKey(field) || (type != ftString && type != ftFixedChar && type != ftWideString && type != ftMemo))
                    continue;
                if (field->IsNull()) continue;
                const QString text = field->AsString();
                // Converting to the code page and back shows what will survive. An equal text
                // loses nothing and needs no edit; otherwise the narrowed form is stored now.
                const QString narrowed = kv::rt::AnsiToString(kv::rt::StringToAnsi(text));
                if (narrowed == text) continue;
                // The record enters edit mode at its first changed field and is posted once, so
                // records without a change are not written.
                if (!editing) {
                    table.Edit();
                    editing = true;
                }
                field->SetAsString(narrowed);
            }
            if (editing) table.Post();
            table.Next();
        }
    }

    QString changes;
    bool wasOpen = table.Active();
    if (!wasOpen) table.Open();
    // Collects one entry for each field that changes type, with the name given twice because it
    // stays the same: a wide field CITY of size 30 gives "CITY,CITY,CHAR,30;". Memo fields are
    // narrowed above but keep their type.
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TField* field = table.Fields()[i];
        if (isKey(field)) continue;
        const QString name = field->FieldName();
        const TFieldType type = field->DataType();
        if (toAnsi && type == ftWideString)
            changes += QStringLiteral("%1,%1,CHAR,%2;").arg(name).arg(field->Size());
        else if (!toAnsi && (type == ftString || type == ftFixedChar))
            changes += QStringLiteral("%1,%1,NVARCHAR,%2;").arg(name).arg(field->Size());
    }
    if (caseTable) CaseHost().Table1DisableControls();
    table.Close();
    if (!changes.isEmpty()) table.Restructure(QString(), QString(), changes);
    // The flag is set even when no field had to change, and before the structure and labels are
    // saved.
    KMisc::LegacyAnsiProject = toAnsi;
    if (caseTable) {
        KMisc::SaveStructure();
        KMisc::SaveValueLabels();
        CaseHost().Table1EnableControls();
    }
}

// Gives every case a new key, also those that already have one. Returns false when no case table
// is open or the user declines.
bool UpgradeProject() {
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active()) return false;
    if (!KMisc::Confirmer(QStringLiteral("Updating"))) return false;
    // A table without the key gets it with a fresh key in every case.
    if (!table->FindField(QStringLiteral("R3C_N0"))) {
        fastdb::AddRecordIDField();
        return true;
    }
    const bool filtered = table->Filtered();
    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);
    // Cases hidden by the filter must get a key too, so it is lifted for the loop; both ways out
    // put it back.
    table->SetFiltered(false);
    try {
        TField* key = table->FieldByName(QStringLiteral("R3C_N0"));
        for (table->First(); !table->Eof(); table->Next()) {
            table->Edit();
            key->SetAsString(KMisc::RandomKey());
            table->Post();
        }
    } catch (...) {
        // An edit left open by the failure is cancelled before the filter and the controls are
        // restored. The exception then goes on to the caller.
        if (table->State() != dsBrowse) table->Cancel();
        table->SetFiltered(filtered);
        CaseHost().SetFastBrowsing(false);
        CaseHost().Table1EnableControls();
        throw;
    }
    table->SetFiltered(filtered);
    // The loop ends behind the last case, so the table is left on the first one and not where it
    // stood before.
    table->First();
    CaseHost().SetFastBrowsing(false);
    CaseHost().Table1EnableControls();
    return true;
}

}  // namespace MainUnit
