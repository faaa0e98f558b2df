/*
 * Checks the working case table by copying it cell by cell into an empty scratch table in the
 * second work folder, noting the cells and records that throw on the way. If nothing threw, the
 * working files stay as they are. Otherwise the damaged records are deleted or left with blank
 * cells, as the user chooses, and the scratch files are copied over the working ones. Both tables
 * are closed before that copying starts.
 */
#include "mainwindow/ProjectRepair.h"

#include <exception>
#include <set>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/DbfTable.h"

namespace MainUnit {

namespace {

QString existingNoCase(const QString& folder, const QString& name) {
    const QStringList found = KMisc::FindFilesNoCase(folder, name);
    return found.isEmpty() ? QString() : found.first();
}

}  // namespace

// A failure to open a table or create the scratch copy is not caught here; it reaches the caller
// before any working file is overwritten.
RepairResult RepairDataFile() {
    RepairResult result;
    const QString dbf = existingNoCase(KMisc::TempPath, QStringLiteral("KVDProj.dbf"));
    if (dbf.isEmpty()) return result;
    const QString scratchFolder = KMisc::TempPath2;
    QDir().mkpath(scratchFolder);
    const QString scratch = scratchFolder + QStringLiteral("KVDProj.dbf");
    // Leftovers go in whatever letter case, since the later search for the scratch memo file takes
    // the first match and could pick up an old one.
    for (const char* name : {"KVDProj.dbf", "KVDProj.fpt"})
        for (const QString& stale : KMisc::FindFilesNoCase(scratchFolder, QString::fromLatin1(name)))
            KMisc::RobustDeleteFile(stale);

    std::vector<std::pair<quint32, QString>> badEntries;
    std::set<quint32> skipped;
    {
        TAdsTable table;
        table.DatabaseName = KMisc::TempPath;
        table.TableName = QFileInfo(dbf).fileName();
        table.Open();
        // An empty copy with the same structure: a filter no record passes, then a copy.
        table.RespectFiltersWhenCounting = true;
        table.SetFilter(table.FindField(QStringLiteral("R3C_N0")) ? QStringLiteral("R3C_N0 = \"AAA\"")
                                                                  : QStringLiteral(".F."));
        table.SetFiltered(true);
        table.AdsCopyTable(scratch);
        table.SetFiltered(false);
        table.SetFilter(QString());
        table.RespectFiltersWhenCounting = false;

        TAdsTable copy;
        copy.DatabaseName = scratchFolder;
        copy.TableName = QStringLiteral("KVDProj.dbf");
        copy.Open();
        const quint32 n = table.AdsGetRecordCount(false);
        QDateTime shown = QDateTime::currentDateTime();
        quint32 lastBad = 0;
        for (quint32 i = 1; i <= n; ++i) {
            try {
                table.AdsGotoRecord(i);
                // The record is appended before its cells are read, so a cell that throws simply
                // stays blank in it.
                copy.Append();
                // The gauge is refreshed at most every half second; record 50 of 200 shows 25
                // percent.
                if (shown.msecsTo(QDateTime::currentDateTime()) > 500) {
                    KMisc::SetGaugeDlg(QStringLiteral("Checking record integrity - %1 of %2").arg(i).arg(n),
                                       i * 100.0 / n, false);
                    shown = QDateTime::currentDateTime();
                }
                for (int p = 0; p < table.FieldCount(); ++p) {
                    TField* from = table.Fields()[p];
                    try {
                        // The table layer reads a damaged cell as empty so that scans go on;
                        // here the cell itself is read, so that the damage shows.
                        const kv::dbf::DbfField& raw = table.Core().field(from->FieldNo() - 1);
                        if (raw.isMemoLike()) (void)table.Core().file()->bytes(table.Core().file()->record(i), raw);
                        TField* to = copy.FindField(from->FieldName());
                        if (!to) continue;
                        if (from->IsNull()) to->Clear();
                        else to->SetAsString(from->AsString());
                    } catch (const std::exception&) {
                        // Counts records, not cells: two bad cells in record 7 add two entries but
                        // raise the count once. Comparing with the last bad number is enough
                        // because records come in ascending order.
                        if (i != lastBad) ++result.badRecords;
                        badEntries.emplace_back(i, from->FieldName());
                        lastBad = i;
                    }
                }
                copy.Post();
            } catch (const std::exception&) {
                // The scratch table must keep one record per case so that record numbers agree.
                skipped.insert(i);
                try {
                    // A half-filled record is dropped first, so that a single blank one takes its
                    // place.
                    if (copy.State() != dsBrowse) copy.Cancel();
                    copy.Append();
                    copy.Post();
                } catch (const std::exception&) {
                }
            }
        }
        KMisc::SetGaugeDlg(QString(), 0, false);
        result.skippedRecords = static_cast<int>(skipped.size());

        if (result.badRecords == 0 && skipped.empty()) {
            copy.Close();
            table.Close();
            return result;
        }
        // The question concerns damaged cells only. Records that could not be copied stay blank
        // whatever the answer, and when they are the sole damage nothing is asked.
        if (result.badRecords > 0 &&
            KMisc::Confirmer(QStringLiteral("%1 record(s) contained corrupted data!").arg(result.badRecords) +
                             QLatin1Char('\n') +
                             QStringLiteral("Click yes to delete those records, click no to clear corrupted data."))) {
            std::set<quint32> gone;
            for (const auto& [record, field] : badEntries) {
                // Entries are per cell, so for records 7, 7 and 9 the second 7 is passed over.
                if (!gone.insert(record).second) continue;
                copy.AdsGotoRecord(record);
                copy.Delete();
            }
            // Packing renumbers the records, so it waits until every deletion by number is done.
            copy.PackTable();
            copy.Close();
        } else {
            copy.Close();
        }
        table.Close();
    }

    // The original stays beside the repaired table, so nothing the pass could not read is lost.
    result.keptOriginal = dbf + QStringLiteral(".bak");
    KMisc::CopyFile2(dbf, result.keptOriginal);
    // The memo file is set aside too, before either original is overwritten.
    const QString fpt = existingNoCase(KMisc::TempPath, QStringLiteral("KVDProj.fpt"));
    if (!fpt.isEmpty()) KMisc::CopyFile2(fpt, fpt + QStringLiteral(".bak"));
    KMisc::CopyFile2(scratch, dbf);
    const QString scratchMemo = existingNoCase(scratchFolder, QStringLiteral("KVDProj.fpt"));
    // An existing memo file is overwritten under its own spelling, which avoids a second file
    // differing only in letter case; the standard name serves when there was none.
    if (!scratchMemo.isEmpty())
        KMisc::CopyFile2(scratchMemo, fpt.isEmpty() ? KMisc::TempPath + QStringLiteral("KVDProj.fpt") : fpt);
    result.replaced = true;
    // Damaged cells were already reported in the question above, so only blank records are
    // announced here.
    if (!skipped.empty())
        KMisc::hvShowMessage(QStringLiteral("%1 record(s) could not be read and were left empty.").arg(skipped.size()) +
                             QLatin1Char('\n') + QStringLiteral("The original data file is kept as ") +
                             QFileInfo(result.keptOriginal).fileName() + QLatin1Char('.'));
    return result;
}

}  // namespace MainUnit
