// Moving whole tables record by record: the shared copy loop, copying a table into another table
// or file, importing any data set, and restructuring a table by copying it into a new one.

#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORErrorText.h"
#include "dbengine/components/ZORDataSet.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/components/ZORUiServices.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORFieldAssign.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/engine/ZORLocalCursor.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/FieldDefs.h"
#include "platform/dataset/Fields.h"
#include "platform/runtime/Exceptions.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace {

// Copies a data set record by record into another one. InternalCopyRecords is the shared loop: it
// walks the source, hands each record to CopyFields, posts it and reports progress. CopyTable,
// ImportTable and RestructureTable first create the target table, then run that loop with their
// own events or the default wait window. They differ in how they treat errors: the caller of
// CopyTable chooses, ImportTable logs and goes on, RestructureTable gives up and keeps the old
// table. Problems are collected as text in Log. Clean-up for the failing path sits in ZOROnThrow
// guards, and the code after each guarded block repeats it for the normal path.
const QString kCRLF = QStringLiteral("\r\n");


// Swallows std::exception and what derives from it; anything else still passes through. It is used
// mainly for clean-up, where a second error must not replace the one already on its way.
template <class F>
void Quietly(F Work) {
    try {
        Work();
    } catch (const std::exception&) {
        // The step is best effort: what matters has already been logged or is about to propagate.
    }
}

bool SameText(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

// The field of Dest that takes Source: the one made from the same stored field when the copy
// follows a restructure (matched by object id), else the one of the same name; null when none.
TField* CopyTargetField(TZORTable* SrcTable, TField* Source, TDataSet* Dest, bool ByObjectID) {
    TField* dest = nullptr;
    // InternalCopyRecords sets ByObjectID only when source and target are both TZORTable, so
    // SrcTable is not null in here.
    if (ByObjectID) {
        TZORAdvFieldDefs& stored = SrcTable->AdvFieldDefs();
        TZORAdvFieldDefs& restructured = SrcTable->RestructureFieldDefs();
        // FieldNo counts from 1 and the definitions from 0. With no stored definitions, or a field
        // number outside them, def stays null and the name decides.
        const qint32 sourcePos = stored.Count() > 0 ? Source->FieldNo() - 1 : -1;
        const TZORAdvFieldDef* def = sourcePos >= 0 && sourcePos < stored.Count() ? stored[sourcePos] : nullptr;
        // The target was created from the same list of definitions, so position j there is also
        // the position of the field in Dest. Example: stored A (id 1) and B (id 2), restructured
        // to C (id 2), A (id 1). Source B has FieldNo 2, so its id is 2, which is found at j = 0,
        // and its data goes to C although the name differs.
        if (def && def->ObjectID() >= 0)
            for (qint32 j = 0; j < restructured.Count(); ++j)
                if (restructured[j]->ObjectID() == def->ObjectID() && j < Dest->FieldCount()) {
                    dest = Dest->Fields()[j];
                    break;
                }
    }
    // Also reached in a restructure when no id matches, so a newly defined field that reuses the
    // name of a dropped one takes over its data. A null result means the field has no place in the
    // target.
    if (!dest) dest = Dest->FindField(Source->FieldName());
    return dest;
}

// Copies the fields of Src's current record (number Counter) into Dest's new one. A field that
// cannot be copied is logged and left empty; false when any was. Raises the first such error
// unless IgnoreErrors.
bool CopyFields(TDataSet* Src, TDataSet* Dest, TZORTable* SrcTable, bool ByObjectID, const QString& TableName,
                qint64 Counter, bool IgnoreErrors, QString& Log) {
    bool result = true;
    const TFieldDefs& defs = Src->FieldDefs();
    // Fields and definitions can be paired by position only when their counts agree. Otherwise
    // each definition looks up its field by name, and one without a field object gives null.
    const bool byName = Src->FieldCount() != defs.Count();
    for (int i = 0; i < defs.Count(); ++i) {
        TField* source = byName ? Src->FindField(defs[i]->Name) : Src->Fields()[i];
        if (!source) {
            const QString text = QStringLiteral("Error copying table \"%1\". Field '%2' has a type the data "
                                                "access layer does not support; change the field's type.")
                                     .arg(TableName, defs[i]->Name);
            Log += text + kCRLF;
            result = false;
            if (!IgnoreErrors) throw EZORException(10499, text);
            continue;
        }
        TField* dest = CopyTargetField(SrcTable, source, Dest, ByObjectID);
        // A source field without a counterpart is left out without a log entry and does not count
        // as an error, which is how a dropped field disappears in a restructure.
        if (!dest) continue;
        try {
            AssignField(source, dest);
        } catch (const std::exception& caught) {
            // Kept before the field is cleared, so that the caller gets the original error and not
            // one from the clean-up.
            const std::exception_ptr e = std::current_exception();
            Log += QStringLiteral("Error copying table \"%1\". Record #%2, field '%3' was copied with Null "
                                  "value due to error: %4")
                       .arg(TableName)
                       .arg(Counter)
                       .arg(source->FieldName(), ZORErrorText(caught)) +
                   kCRLF;
            // A failed assignment may have left part of a value behind. Clearing makes the record
            // go in with Null there, as the log text says.
            Quietly([&] { dest->Clear(); });
            result = false;
            if (!IgnoreErrors) std::rethrow_exception(e);
        }
    }
    return result;
}

}  // namespace

// ---- the record copy ----------------------------------------------------------------------------

bool TZORDataSet::InternalCopyRecords(TDataSet* Src, TDataSet* Dest, QString& Log, bool& Continue, bool IgnoreErrors,
                                      bool MatchByObjectID, const TZORCopyProgressEvent& OnProgress,
                                      qint32 MinProgress, qint32 MaxProgress) {
    // Turns false on any loss: a field set to Null, a record not posted, an unreadable record or a
    // stop by the user. The loop may still run to its end, so false does not mean that nothing was
    // copied.
    bool result = true;
    auto* thisTable = dynamic_cast<TZORTable*>(this);
    const QString tableName = thisTable ? thisTable->TableName() : QStringLiteral("unknown");
    auto* srcTable = dynamic_cast<TZORTable*>(Src);
    const bool byObjectID = MatchByObjectID && srcTable && dynamic_cast<TZORTable*>(Dest);
    // Settles any edit still open in the source before the loop starts moving through it.
    Src->CheckBrowseMode();
    // Number of the record being handled, counting from 1. It moves on after failed and unreadable
    // records too, so log entries name the position in the source.
    qint64 counter = 1;
    const qint64 total = std::max(0, Src->RecordCount());
    // Records per percent point, rounded up past the exact value so that it is at least 1; equal
    // limits would divide by zero and are handled apart. Example: 1000 records over 0 to 100 give
    // 1000 / 100 + 1 = 11.
    const qint64 step = MaxProgress == MinProgress ? 1 : total / (MaxProgress - MinProgress) + 1;
    // Large tables would otherwise report rarely and react late to a stop: 10000 records give a
    // step of 101, which is cut to 30.
    const qint64 every = std::min<qint64>(step, 30);
    Quietly([&] { Src->Refresh(); });
    TBookmark bookmark;
    // Remembers where the source stood, so that the caller's position can be restored on both ways
    // out. If no bookmark can be had it stays empty and the restoring is skipped.
    Quietly([&] { bookmark = Src->GetBookmark(); });

    // Moves to record number `counter` or the first readable one after it, logging each one that
    // cannot be read; false when none is left. The last record is tried as well: skipping it
    // without a word would lose it unnoticed.
    auto skipDamaged = [&]() -> bool {
        for (;;) {
            qint64 count = 0;
            try {
                count = Src->RecordCount();
            } catch (const std::exception&) {
                return false;
            }
            // The count is read again on each pass, and it ends the search: counter grows with
            // each failure until it exceeds the count.
            if (count < counter) return false;
            try {
                // Goes straight to the record by number, because stepping on from a damaged record
                // is what has just failed.
                Src->SetRecNo(int(counter));
                return !Src->Eof();
            } catch (const std::exception&) {
                Log += QStringLiteral("Record #%1 corrupted and skipped.").arg(counter) + kCRLF;
                result = false;
                ++counter;
            }
        }
    };

    {
        // On an error, a record half filled in the target is cancelled first, then the source goes
        // back to its bookmark. Each step is shielded by itself, so a failure in one does not
        // prevent the other.
        const auto cleanUp = ZOROnThrow([&] {
            Quietly([&] {
                if (Dest->State() == dsInsert || Dest->State() == dsEdit) Dest->Cancel();
            });
            Quietly([&] {
                if (!bookmark.isEmpty()) Src->GotoBookmark(bookmark);
            });
        });
        bool positioned = true;
        try {
            Src->First();
        } catch (const std::exception&) {
            // If even the first record cannot be read, the search starts at record 1 and the copy
            // begins at the first one that can.
            positioned = skipDamaged();
        }
        while (positioned && !Src->Eof()) {
            Dest->Append();
            // A field that failed was cleared, and the record is still posted below, unless errors
            // are not ignored, in which case CopyFields has thrown.
            if (!CopyFields(Src, Dest, srcTable, byObjectID, tableName, counter, IgnoreErrors, Log)) result = false;
            try {
                Dest->Post();
            } catch (const std::exception& caught) {
                const std::exception_ptr e = std::current_exception();
                Log += QStringLiteral("Error copying table \"%1\". Record #%2 was not imported due to error: %3")
                           .arg(tableName)
                           .arg(counter)
                           .arg(ZORErrorText(caught)) +
                       kCRLF + kCRLF;
                // Leaves the insert state, so that the Append of the next round starts from a
                // clean target.
                Quietly([&] { Dest->Cancel(); });
                result = false;
                if (!IgnoreErrors) std::rethrow_exception(e);
            }
            // Must come before Next: if that fails, skipDamaged continues with the number of the
            // following record and not with the one just copied.
            ++counter;
            try {
                Src->Next();
            } catch (const std::exception&) {
                if (!skipDamaged()) break;
            }
            // After n records counter is n + 1, so a report comes after record 1 and then at
            // intervals of `every`. With every = 11 that is after records 1, 12 and 23. Reporting
            // on the first record shows progress at once.
            if ((counter - 2) % every == 0) {
                // Example: 12 of 1000 records done with limits 0 and 100 gives 1.2, rounded to 1.
                // An unknown or zero total stays at MinProgress, which also avoids a division by
                // zero.
                const qint32 percent =
                    total > 0 ? qint32(std::lround(double(counter - 1) * (MaxProgress - MinProgress) / double(total))) +
                                    MinProgress
                              : MinProgress;
                if (OnProgress) OnProgress(Src, percent, Continue);
                // Records posted so far stay in the target; what becomes of a partial table is up
                // to the caller.
                if (!Continue) {
                    Log += QStringLiteral("Terminated by User.") + kCRLF;
                    result = false;
                    break;
                }
            }
        }
    }
    Quietly([&] {
        if (!bookmark.isEmpty()) Src->GotoBookmark(bookmark);
    });
    return result;
}

// ---- default progress steps ---------------------------------------------------------------------

bool TZORTable::IsSilent() {
    // Decides whether the default wait window may appear. Temporary tables show none.
    if (FTemporary) return true;
    TZORDatabase* database = Database();
    // A table that is not open may have no database object attached yet, so the session is asked
    // for it by name. When none is found the table counts as not silent.
    if (!database && DBSession())
        database = dynamic_cast<TZORDatabase*>(DBSession()->FindDatabase(DatabaseName()));
    return database && database->SilentMode();
}

void TZORTable::DefaultBefore(const QString& Caption, bool /*ProcessMessages*/) {
    if (IsSilent()) return;
    // The window's own progress call lets pending events run.
    FWaitWindow = ZORUi().showWait(Caption);
    // The interface service may return no window; the other two default steps then do nothing.
    if (FWaitWindow) FWaitWindow->setProgress(0);
}

void TZORTable::DefaultProgress(qint32 PercentDone, bool& Continue) {
    if (IsSilent() || !FWaitWindow) return;
    FWaitWindow->setProgress(PercentDone);
    // This is how a stop in the wait window reaches the copy loop, which tests Continue after the
    // call. In silent mode Continue is left as it was.
    Continue = !FWaitWindow->terminated();
}

void TZORTable::DefaultAfter() {
    if (!FWaitWindow) return;
    // The member is emptied before the window closes, so a second call returns at once, and the
    // window is destroyed here even if close fails.
    std::unique_ptr<ZORWaitWindow> window = std::move(FWaitWindow);
    Quietly([&] { window->close(); });
}

// ---- CopyTable ----------------------------------------------------------------------------------

bool TZORTable::CopyTable(const QString& NewTableName, QString& Log, bool& Continue,
                          const QString& DestDatabaseFileName, const QString& DestDatabasePassword, bool IgnoreErrors,
                          bool OverwriteExistingTable, bool CopyIndexes, qint32 MinProgress, qint32 MaxProgress) {
    bool result = false;
    const bool wasActive = Active();
    TBookmark position;
    if (wasActive) {
        // The bookmark has to be taken before Close, as a closed table has no current record.
        position = GetBookmark();
        Close();
    }
    std::unique_ptr<TZORDatabase> destDatabase;
    bool beforeRan = false;
    // Shared by the error path, the two early returns and the normal end. The source goes back to
    // what it was: closed if it was closed, otherwise open at its old record.
    auto finish = [&] {
        // Pairs the after step with the before step: a failure before the copy was announced must
        // not close or report something that never started.
        if (beforeRan) {
            if (FAfterCopy)
                FAfterCopy(this);
            else
                DefaultAfter();
        }
        if (!wasActive) {
            Quietly([&] { Close(); });
        } else if (!position.isEmpty()) {
            Quietly([&] { GotoBookmark(position); });
        }
        if (destDatabase) Quietly([&] { destDatabase->Close(); });
        destDatabase.reset();
    };
    {
        // Objects declared below, dest among them, are destroyed before this guard, so on an error
        // the target table is gone by the time finish closes the database it lives in.
        const auto cleanUp = ZOROnThrow([&] { finish(); });
        Open();
        // Marks the index definitions as outdated, so that UpdateIndexDefs reads them again
        // instead of relying on an earlier open.
        FIndexDefs.Updated = false;
        UpdateIndexDefs();
        // An empty file name means the table's own database, MEMORY in any case means the
        // in-memory one, and anything else is opened as a separate database file.
        const bool sameDatabase = DestDatabaseFileName.isEmpty();
        const bool toMemory = SameText(DestDatabaseFileName, QStringLiteral("MEMORY"));
        QString destName;
        QString destFileName;
        if (sameDatabase) {
            destName = DatabaseName();
            destFileName = Database() ? Database()->DatabaseFileName() : DatabaseName();
        } else if (toMemory) {
            destName = QStringLiteral("MEMORY");
            destFileName = destName;
        } else {
            destFileName = DestDatabaseFileName;
            destDatabase = std::make_unique<TZORDatabase>(DBSession());
            // The extra database gets a generated name, so it does not clash with one the session
            // already knows.
            destDatabase->SetDatabaseName(GetTemporaryName(QStringLiteral("TempDb")));
            destDatabase->SetDatabaseFileName(DestDatabaseFileName);
            destDatabase->SetPassword(DestDatabasePassword);
            destDatabase->SetSilentMode(true);
            destName = destDatabase->GetDatabaseName();
            try {
                destDatabase->Open();
            } catch (const std::exception&) {
                destDatabase.reset();
                if (!IgnoreErrors) throw;
                destName = DestDatabaseFileName;
            }
        }
        // Tested before anything is created: without a field object the loop would have no source
        // for that definition, and the column would end up empty.
        for (int i = 0; i < FieldDefs().Count(); ++i)
            if (!FindField(FieldDefs()[i]->Name))
                throw EZORException(20297,
                                    QStringLiteral("Cannot copy table \"%s\". Field object for field \"%s\" is not created."),
                                    {FTableName, FieldDefs()[i]->Name});
        // The names are compared without regard to case. This has to come before the overwrite
        // branch, which would delete the source itself.
        if (sameDatabase && SameText(NewTableName, FTableName))
            throw EZORException(30447, QStringLiteral("Cannot copy table '%s.%s' into it self"),
                                {destFileName, FTableName});
        if (FBeforeCopy)
            FBeforeCopy(this);
        else
            DefaultBefore(QStringLiteral("Copy Table..."), true);
        beforeRan = true;

        TZORTable dest;
        dest.SetSessionName(SessionName());
        dest.SetLockWaits(FLockWaits);
        if (sameDatabase) {
            // Within the same database the copy is of the same kind as the source: temporary or in
            // memory if the source is.
            if (FTemporary) dest.SetTemporary(true);
            dest.SetDatabaseName(DatabaseName());
            dest.SetInMemory(InMemory());
        } else {
            dest.SetDatabaseName(destName);
        }
        dest.SetTableName(NewTableName);
        // The new table takes its structure from the restructure definitions of this table; the
        // records are then matched by field name, since the loop is called with MatchByObjectID
        // false.
        dest.AdvFieldDefs().Assign(FRestructureFieldDefs);
        if (CopyIndexes) dest.AdvIndexDefs().Assign(FRestructureIndexDefs, true);

        if (dest.Exists()) {
            if (OverwriteExistingTable) {
                dest.DeleteTable();
            } else {
                const int code = toMemory ? 10515 : 30448;
                const QString text =
                    QStringLiteral("Table '%1.%2' already exists").arg(toMemory ? QStringLiteral("MEMORY") : destFileName, FTableName);
                if (!IgnoreErrors) throw EZORException(code, QStringLiteral("Table '%s.%s' already exists"),
                                                      {toMemory ? QStringLiteral("MEMORY") : destFileName, FTableName});
                Log += text + kCRLF;
                // An early return raises nothing, so the guard does not act and finish has to be
                // called by hand.
                finish();
                return false;
            }
        }
        try {
            dest.CreateTable();
        } catch (const std::exception& caught) {
            const QString message = ZORErrorText(caught);
            const QString file = toMemory ? QStringLiteral("MEMORY") : destFileName;
            if (!IgnoreErrors)
                throw EZORException(30450, QStringLiteral("Create table '%s.%s' error: '%s'"), {file, FTableName, message});
            Log += QStringLiteral("Create table '%1.%2' error: '%3'").arg(file, FTableName, message) + kCRLF;
            finish();
            return false;
        }
        dest.Open();
        {
            // Closes the target while its database is still open; finish follows only when the
            // outer block is left.
            const auto cleanUp = ZOROnThrow([&] { Quietly([&] { dest.Close(); }); });
            InternalCopyRecords(
                this, &dest, Log, Continue, IgnoreErrors, false,
                [this](TDataSet* Sender, qint32 PercentDone, bool& Go) {
                    if (FOnCopyProgress)
                        FOnCopyProgress(Sender, PercentDone, Go);
                    else
                        DefaultProgress(PercentDone, Go);
                },
                MinProgress, MaxProgress);
        }
        dest.Close();
        result = true;
    }
    finish();
    return result;
}

// ---- ImportTable --------------------------------------------------------------------------------

bool TZORTable::ImportTable(TDataSet* SourceTable, QString& Log, TIndexDefs* aIndexDefs) {
    if (!SourceTable) throw EZORException(20151, QStringLiteral("Nil pointer occured"));
    SetFiltered(false);
    // Log is only appended to below, so comparing it with this copy at the end tells whether
    // anything was reported. The caller may pass a log that already holds text.
    const QString incoming = Log;
    CheckInactive();
    FIndexDefs.Clear();
    FieldDefs().Clear();
    FAdvFieldDefs.Clear();
    FAdvIndexDefs.Clear();
    if (auto* engine = dynamic_cast<TZORDataSet*>(SourceTable)) {
        // A source table whose definitions were not read yet has them loaded first; otherwise the
        // new table would be created without fields.
        if (auto* table = dynamic_cast<TZORTable*>(engine); table && table->FAdvFieldDefs.Count() == 0) {
            table->InitFieldDefs();
            table->UpdateIndexDefs();
        }
        FAdvFieldDefs.Assign(engine->AdvFieldDefs());
        // The stored ids belong to the source's file; the new table gets its own.
        for (qint32 i = 0; i < FAdvFieldDefs.Count(); ++i) FAdvFieldDefs[i]->SetObjectID(-1);
        FAdvIndexDefs.Assign(engine->AdvIndexDefs(), true);
    } else {
        // For other data sets the general field definitions are all there is. Indexes cannot be
        // taken from them, so they come from aIndexDefs when the caller gives it.
        if (SourceTable->FieldDefs().Count() == 0) SourceTable->InitFieldDefs();
        FieldDefs().Assign(SourceTable->FieldDefs());
        if (aIndexDefs) {
            bool primaryNamed = false;
            for (int i = 0; i < aIndexDefs->Count(); ++i) {
                const TIndexDef* source = aIndexDefs->Items(i);
                // An index that names no fields, such as one over an expression, cannot be rebuilt
                // here. The entry in Log makes the import return false even when the data arrives
                // complete.
                if (source->Fields.trimmed().isEmpty()) {
                    Log += QStringLiteral("Cannot import index '%1'. Index type is not supported, index skipped")
                               .arg(source->Name);
                    continue;
                }
                TIndexDef* def = FIndexDefs.AddIndexDef();
                def->Name = source->Name;
                def->Fields = source->Fields;
                def->DescFields = source->DescFields;
                def->Options = source->Options;
                // Only the first unnamed index gets this name, since two indexes of one name would
                // clash.
                if (def->Name.isEmpty() && !primaryNamed) {
                    def->Name = QStringLiteral("idxPrimaryKey");
                    primaryNamed = true;
                }
            }
        }
    }
    try {
        CreateTable();
    } catch (const std::exception& caught) {
        Log += QStringLiteral("Error importing table. Cannot create table due to error: %1")
                   .arg(ZORErrorText(caught)) +
               kCRLF;
        return false;
    }
    Open();
    bool locked = false;
    {
        const auto cleanUp = ZOROnThrow([&] {
            if (AfterImport)
                Quietly([&] { AfterImport(this); });
            else
                DefaultAfter();
            if (locked) Quietly([&] { Handle()->UnlockTableData(); });
            Quietly([&] { Close(); });
        });
        Handle()->LockTableData();
        // Set only after the lock was obtained, so that the clean-up does not release a lock that
        // is not held.
        locked = true;
        if (BeforeImport)
            BeforeImport(this);
        else
            DefaultBefore(QStringLiteral("Import Table..."), false);
        // A log of its own lets the import put its heading in front of whatever the loop reports,
        // including a stop by the user.
        QString copyLog;
        bool go = true;
        // Errors in single records are already tolerated by the loop. What still escapes, for
        // example from a progress handler, becomes log text, and the table stays with the records
        // copied until then.
        try {
            InternalCopyRecords(
                SourceTable, this, copyLog, go, true, false,
                [this](TDataSet* Sender, qint32 PercentDone, bool& Go) {
                    if (OnImportProgress)
                        OnImportProgress(Sender, PercentDone, Go);
                    else
                        DefaultProgress(PercentDone, Go);
                },
                0, 100);
        } catch (const std::exception& caught) {
            copyLog += ZORErrorText(caught) + kCRLF;
        }
        if (!copyLog.isEmpty())
            Log += QStringLiteral("Error importing table. Cannot copy data due to error: %1").arg(copyLog) + kCRLF;
    }
    if (AfterImport)
        AfterImport(this);
    else
        DefaultAfter();
    if (locked) Quietly([&] { Handle()->UnlockTableData(); });
    Close();
    return Log == incoming;
}

// ---- RestructureTable ---------------------------------------------------------------------------

// New tables that a restructure interrupted by a crash left behind hold nothing anyone needs: the
// table itself kept its name and data. An old table renamed away is left over only when the crash
// came after the swap, and is spare only while the table under the real name exists; otherwise it
// holds the data and stays.
void TZORTable::RemoveUnfinishedRestructures(const QString& Name) {
    // The brace belongs to the pattern: for Orders only names starting with NEW_Orders_{ match, so
    // a user's table called NEW_Orders_2020 is left alone.
    const QString newPrefix = QStringLiteral("NEW_") + Name + QStringLiteral("_{");
    const QString oldPrefix = QStringLiteral("OLD_") + Name + QStringLiteral("_{");
    QStringList tables;
    SetDBFlag(dbfTable, true);
    Quietly([&] { Database()->GetTablesList(tables); });
    SetDBFlag(dbfTable, false);
    const bool swapped = tables.contains(Name, Qt::CaseInsensitive);
    for (const QString& table : tables) {
        if (!table.startsWith(newPrefix, Qt::CaseInsensitive) &&
            !(swapped && table.startsWith(oldPrefix, Qt::CaseInsensitive)))
            continue;
        TZORTable leftover;
        leftover.SetSessionName(SessionName());
        leftover.SetDatabaseName(DatabaseName());
        leftover.SetInMemory(InMemory());
        leftover.SetTableName(table);
        // A leftover that cannot be deleted, perhaps because it is in use, stays and does not stop
        // the restructure.
        Quietly([&] { leftover.DeleteTable(); });
    }
}

// The new table is built and filled under a temporary name while the old one keeps its name and
// data; only when the copy is complete do the two swap names. A crash or failure during the copy
// thus leaves the table as it was (and at worst an unused temporary table).
bool TZORTable::RestructureTable(QString& Log) {
    CheckInactive();
    bool go = true;
    const QString name = FTableName;
    // With no definitions requested, the table is rebuilt with the structure it has.
    if (FRestructureFieldDefs.Count() == 0) {
        InitFieldDefs();
        UpdateIndexDefs();
    }
    // The request is kept in local copies, because reading definitions and opening the table work
    // on the same members.
    TZORAdvFieldDefs newFields;
    newFields.Assign(FRestructureFieldDefs);
    TZORAdvIndexDefs newIndexes;
    newIndexes.Assign(FRestructureIndexDefs);
    if (!FIndexDefs.Updated) {
        // The index definitions were never read: the table keeps the ones it has.
        UpdateIndexDefs();
        newIndexes.Assign(FRestructureIndexDefs);
        // Puts the requested fields back, whatever UpdateIndexDefs has done to them.
        FRestructureFieldDefs.Assign(newFields);
    }
    RemoveUnfinishedRestructures(name);
    TZORTable fresh;
    fresh.SetSessionName(SessionName());
    if (FTemporary) fresh.SetTemporary(true);
    fresh.SetDatabaseName(DatabaseName());
    fresh.SetInMemory(InMemory());
    fresh.SetTableName(GetTemporaryName(QStringLiteral("NEW_") + name + QStringLiteral("_")));
    fresh.SetLockWaits(FLockWaits);
    fresh.AdvFieldDefs().Assign(newFields);
    // The new file assigns its own ids. newFields keeps the old ones, which CopyTargetField needs
    // to find where each stored field went.
    for (qint32 i = 0; i < fresh.AdvFieldDefs().Count(); ++i) fresh.AdvFieldDefs()[i]->SetObjectID(-1);
    fresh.AdvIndexDefs().Assign(newIndexes);
    try {
        fresh.CreateTable();
    } catch (const EZORException& e) {
        // This one error is raised to the caller in terms of the operation that was asked for;
        // other failures to create the table end up in Log with a false result. The old table is
        // untouched so far.
        if (e.NativeError == 20182)
            throw EZORException(20180, QStringLiteral("Cannot perform '%s' operation on a database in a transaction"),
                                {QStringLiteral("RestructureTable")});
        Log += QStringLiteral("Error restructuring table. Cannot create table due to error: %1").arg(e.Message()) + kCRLF;
        return false;
    } catch (const std::exception& caught) {
        Log += QStringLiteral("Error restructuring table. Cannot create table due to error: %1")
                   .arg(ZORErrorText(caught)) +
               kCRLF;
        return false;
    }
    bool copied = false;
    {
        // Both tables must be closed before the new one is deleted. The old one still has its name
        // and data.
        const auto cleanUp = ZOROnThrow([&] {
            Quietly([&] { fresh.Close(); });
            Quietly([&] { Close(); });
            Quietly([&] { fresh.DeleteTable(); });
        });
        fresh.Open();
        Open();
        // Assigned again after Open, because CopyTargetField reads these lists through the source
        // table during the copy.
        FRestructureFieldDefs.Assign(newFields);
        FRestructureIndexDefs.Assign(newIndexes);
        if (BeforeRestructure)
            BeforeRestructure(this);
        else
            DefaultBefore(QStringLiteral("Restructure Table..."), false);
        const bool filtered = Filtered();
        // With a filter on, the loop would see only the matching records, and the others would be
        // lost when the old table is deleted.
        SetFiltered(false);
        {
            const auto cleanUp = ZOROnThrow([&] {
                Quietly([&] { SetFiltered(filtered); });
                if (AfterRestructure)
                    Quietly([&] { AfterRestructure(this); });
                else
                    DefaultAfter();
            });
            // IgnoreErrors is false, so a field or record that cannot be stored ends the
            // restructure with an exception. An unreadable record or a stop by the user gives
            // copied = false instead. Progress ends at 99, as the swap is still to come.
            copied = InternalCopyRecords(
                this, &fresh, Log, go, false, true,
                [this](TDataSet* Sender, qint32 PercentDone, bool& Go) {
                    if (OnRestructureProgress)
                        OnRestructureProgress(Sender, PercentDone, Go);
                    else
                        DefaultProgress(PercentDone, Go);
                },
                0, 99);
        }
        SetFiltered(filtered);
        if (AfterRestructure)
            AfterRestructure(this);
        else
            DefaultAfter();
        fresh.Close();
        Close();
    }
    if (!copied) {
        // An incomplete copy must not replace the table: the new one is dropped and the old one
        // stays in use.
        fresh.DeleteTable();
        FIndexDefs.Updated = false;
        return false;
    }
    // The two tables swap names in one commit: whenever the process dies, the name belongs to the
    // old table or to the complete new one.
    const QString oldName = GetTemporaryName(QStringLiteral("OLD_") + name + QStringLiteral("_"));
    {
        const auto cleanUp = ZOROnThrow([&] { Quietly([&] { fresh.DeleteTable(); }); });
        // Both tables are closed by now. Afterwards this object stands for the old table under
        // oldName, which is why DeleteTable below removes the old data and FTableName has to be
        // set back.
        fresh.TakeOverName(*this, oldName);
    }
    bool result = true;
    try {
        DeleteTable();
    } catch (const std::exception& caught) {
        Log += QStringLiteral("Error restructuring table. Cannot delete table due to error: %1")
                   .arg(ZORErrorText(caught)) +
               kCRLF;
        // The new table is already in place under the real name, so false here means only that the
        // old one is left over. The next restructure tries to remove it again.
        result = false;
    }
    FTableName = name;
    FIndexDefs.Updated = false;
    return result;
}

// ---- repair validation --------------------------------------------------------------------------

void TZORTable::ValidateAndRepairMostUpdatedAndRecordPageIndex() {
    // The table is opened with the repair marks set and closed again. Nothing is read through the
    // cursor here, so any checking takes place inside GetHandle. Both marks are taken back on
    // failure too, or later opens would run as repairs.
    SetDBFlag(dbfRepair, true);
    FIsRepairing = true;
    std::unique_ptr<TZORLocalCursor> cursor;
    {
        const auto cleanUp = ZOROnThrow([&] {
            FIsRepairing = false;
            SetDBFlag(dbfRepair, false);
        });
        cursor = GetHandle();
    }
    FIsRepairing = false;
    // The database flag stays set until the cursor is closed and released, and an error while
    // closing does not keep it from being cleared.
    Quietly([&] { cursor->CloseTable(); });
    cursor.reset();
    SetDBFlag(dbfRepair, false);
}
