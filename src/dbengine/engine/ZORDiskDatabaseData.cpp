/*
 * Ties the sessions of a process to one database file on disk. ConnectSession opens the file on
 * demand through OpenDatabase, which builds the page manager and then the directory, sessions
 * file, table list and lock manager that work through it; DisconnectSession closes it again once
 * no session is listed. Changes to the table list reload it, alter it and save it, so that they
 * start from what the file holds now. The methods that open, close, connect, commit or change the
 * list hold FCSect and call one another while holding it, so it has to be re-entrant. LockTables
 * and UnlockTables do not take it.
 */
#include "dbengine/engine/ZORDiskDatabaseData.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORDiskTableData.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORFreeSpaceManager.h"
#include "dbengine/storage/ZORSystemFiles.h"
#include "dbengine/storage/ZORTableLocks.h"

#include "platform/runtime/FileHandle.h"
#include "platform/runtime/SystemInfo.h"

#include <algorithm>

namespace {

// The codes by which ZOROpenFailureKind sorts a failed open; OpenDatabase raises the locked and
// the damaged one itself.
constexpr int ZORLockedCode = 20230;
constexpr int ZORWrongPasswordCode = 20298;
constexpr int ZORDamagedCode = 20237;

// Failures that say nothing about the file's content: it could not be reached at all, or this
// build cannot decipher it.
bool IsAccessFailure(int Code) {
    // OpenDatabase rethrows these codes unchanged. A code that is not listed reaches the caller as
    // 20237, which suggests a repair, so a new access error has to be added here.
    return Code == 30361 || Code == 30364 || Code == 30366 || Code == 30367 || Code == 30374 || Code == 30445 ||
           Code == 10461 || Code == 10462;
}

}  // namespace

// Goes by NativeError alone. An access failure such as 30364 gives Other, since waiting, a new
// password or a repair would not help.
TZOROpenFailure ZOROpenFailureKind(const EZORException& E) {
    if (E.NativeError == ZORLockedCode) return TZOROpenFailure::Locked;
    if (E.NativeError == ZORWrongPasswordCode) return TZOROpenFailure::WrongPassword;
    if (E.NativeError == ZORDamagedCode) return TZOROpenFailure::Damaged;
    return TZOROpenFailure::Other;
}

TZORDiskDatabaseData::TZORDiskDatabaseData() = default;

TZORDiskDatabaseData::~TZORDiskDatabaseData() {
    try {
        // An exception that leaves a destructor ends the program, hence the catch-all around the
        // close.
        CloseDatabase();
    } catch (...) {
        // A destructor cannot report; the file is closed by the members' own destructors.
    }
}

// The pointer doubles as the open flag. OpenDatabase sets it as soon as the page manager has the
// file open, so it is already true while the directory and the lists are still loading.
bool TZORDiskDatabaseData::IsOpen() const { return FDiskPageManager != nullptr; }

bool TZORDiskDatabaseData::GetEncrypted() const { return FDiskPageManager && FDiskPageManager->GetEncrypted(); }

bool TZORDiskDatabaseData::GetSuppressDBHeaderErrors() const {
    return FDiskPageManager && FDiskPageManager->FreeSpaceManager() &&
           FDiskPageManager->FreeSpaceManager()->SuppressDBHeaderErrors();
}

// Does nothing while the file is closed. The value is not kept here, so set it after the open;
// record managers then skip their page header checks.
void TZORDiskDatabaseData::SetSuppressDBHeaderErrors(bool Value) {
    if (FDiskPageManager && FDiskPageManager->FreeSpaceManager())
        FDiskPageManager->FreeSpaceManager()->SetSuppressDBHeaderErrors(Value);
}

// Works on a page manager of its own and leaves FDiskPageManager alone, so this object is not open
// afterwards.
void TZORDiskDatabaseData::CreateDatabase() {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    auto pm = std::make_unique<TZORDiskPageManager>();
    pm->CreateAndOpenDatabase(FDatabaseName, FPassword, quint16(FPageSize), quint16(FPageCountInExtent));
    {
        // Covers every step up to and including ApplyChanges: the pending changes of the system
        // session are dropped before the file is closed. The file itself is not deleted.
        const auto cleanUp = ZOROnThrow([&] {
            pm->CancelChanges(ZORSystemSessionID);
            pm->CloseDatabase();
        });
        TZORSystemDirectory directory(pm.get());
        TZORActiveSessionsFile sessions(pm.get());
        TZORTableListFile tables(pm.get());
        // The directory must exist before files are entered in it, and it is saved after both
        // entries so that they are part of what is written. OpenDatabase later looks the files up
        // by the same two kinds.
        directory.CreateDirectory();
        directory.CreateFile(dbftActiveSessionsList, sessions.CreateFile(FMaxSessionCount));
        directory.CreateFile(dbftTablesList, tables.CreateFile());
        directory.SaveDirectory();
        pm->ApplyChanges(ZORSystemSessionID);
    }
    pm->CloseDatabase();
}

// Works in two stages: the page manager opens the file, with retries, and then the structures
// behind the header are loaded. A failure in the second stage frees everything again, so IsOpen is
// false after any throw from a closed object. Session is used at once and must not be null.
void TZORDiskDatabaseData::OpenDatabase(TZORBaseSession* Session, bool Exclusive, bool& RepairNeeded) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    auto pm = std::make_unique<TZORDiskPageManager>();
    // The open waits as long as it is told to; later header-lock waits (commits of other
    // processes) keep the page manager's own figures.
    const int lockRetryCount = pm->LockRetryCount();
    const int lockRetryDelayMS = pm->LockRetryDelayMS();
    pm->SetLockRetryCount(FOpenTryCount);
    pm->SetLockRetryDelayMS(FOpenDelayMS);
    const bool requestedReadOnly = FReadOnly;
    const bool requestedMultiUser = Session->MultiUser();
    // A file another process holds exclusively cannot even be opened; that is a lock to wait
    // for like the header lock, not damage.
    for (int attempt = 1;; ++attempt) {
        // The page manager takes both flags by reference and may change them, so each attempt
        // starts again from what was requested. The members take the outcome after a success.
        bool readOnly = requestedReadOnly;
        bool multiUser = requestedMultiUser;
        try {
            pm->OpenDatabase(FDatabaseName, FPassword, readOnly, RepairNeeded, Exclusive, multiUser);
            FReadOnly = readOnly;
            FMultiUser = multiUser;
            break;
        } catch (const EZORException& e) {
            // These two codes do not tell why the file could not be opened; the system's last
            // error does. With any cause but a sharing violation they fall through to the plain
            // rethrow below, without waiting.
            const bool shared = (e.NativeError == 30364 || e.NativeError == 30361) &&
                                pm->DatabaseFile().LastError() == kv::rt::kSharingViolation;
            if (shared) {
                // The last attempt does not sleep: 4500 tries make 4499 waits of 20 ms, about 90
                // s, before 20230 is raised. A count of 1 or less means a single try.
                if (attempt < FOpenTryCount) {
                    kv::rt::Sleep(FOpenDelayMS);
                    continue;
                }
                throw EZORException(ZORLockedCode, QStringLiteral("Database is locked"));
            }
            // Codes a caller can act on pass as they are. Any other one is reported as damage,
            // with the first message kept inside the new one.
            if (e.NativeError == ZORLockedCode || e.NativeError == ZORWrongPasswordCode ||
                e.NativeError == ZORDamagedCode || IsAccessFailure(e.NativeError))
                throw;
            throw EZORException(ZORDamagedCode, QStringLiteral("Invalid database format: %s"), {e.Message()});
        }
    }
    // The failure paths need no such step, as pm is destroyed there together with its settings.
    pm->SetLockRetryCount(lockRetryCount);
    pm->SetLockRetryDelayMS(lockRetryDelayMS);
    // From here on the members own the page manager, so a failure has to go through
    // FreeFileObjects. FPageManager points to the same object without owning it; both must be set
    // and cleared together.
    FDiskPageManager = std::move(pm);
    FPageManager = FDiskPageManager.get();
    try {
        // What the file says replaces what was set before the open: FPageSize, 4096 by default,
        // becomes the page size the file was created with.
        FPassword = FDiskPageManager->GetPassword();
        FPageSize = FDiskPageManager->PageSize();
        FPageCountInExtent = FDiskPageManager->GetDbHeader().PageCountInExtent;
        // The order matters: the directory gives the first pages of the two files, and the
        // sessions file gives FMaxSessionCount, which the lock manager needs.
        FSystemDir = std::make_unique<TZORSystemDirectory>(FDiskPageManager.get());
        FSystemDir->LoadDirectory();
        FActiveSessionsFile = std::make_unique<TZORActiveSessionsFile>(FDiskPageManager.get());
        FActiveSessionsFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftActiveSessionsList));
        FMaxSessionCount = FActiveSessionsFile->MaxSessionCount();
        FTableListFile = std::make_unique<TZORTableListFile>(FDiskPageManager.get());
        FTableListFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftTablesList));
        FTableListFile->Load();
        FTableLockManager = std::make_unique<TZORDatabaseTableLockManager>(FMaxSessionCount, FDiskPageManager.get());
    } catch (const EZORException& e) {
        FreeFileObjects();
        // The header was readable but the structures behind it are not: damage.
        if (e.NativeError == ZORLockedCode || e.NativeError == ZORDamagedCode) throw;
        throw EZORException(ZORDamagedCode, QStringLiteral("Invalid database format: %s"), {e.Message()});
    } catch (...) {
        // An exception of another type, std::bad_alloc for one, says nothing about the file, so it
        // is not turned into damage.
        FreeFileObjects();
        throw;
    }
}

// Also works on a half-opened or closed object, since each step accepts a null pointer.
void TZORDiskDatabaseData::FreeFileObjects() {
    // Their managers read through the page manager, which goes below.
    FKeptTables.clear();
    FSystemDir.reset();
    FTableListFile.reset();
    FActiveSessionsFile.reset();
    FTableLockManager.reset();
    if (FDiskPageManager) {
        // The member is emptied before the close, so that the object counts as closed even when
        // CloseDatabase throws; pm still destroys the page manager then.
        std::unique_ptr<TZORDiskPageManager> pm = std::move(FDiskPageManager);
        FPageManager = nullptr;
        if (pm->GetIsOpened()) pm->CloseDatabase();
    }
    FPageManager = nullptr;
}

// Does not look at FSessionList; counting sessions is left to ConnectSession and
// DisconnectSession.
void TZORDiskDatabaseData::CloseDatabase() {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    FreeFileObjects();
}

void TZORDiskDatabaseData::TruncateDatabase() {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    if (FDiskPageManager) FDiskPageManager->TruncateDatabase();
}

// The first session decides the mode of the open file, and later ones must ask for the same.
// Multi-user sessions get their ID from the sessions file, while single-user sessions share ID 0.
void TZORDiskDatabaseData::ConnectSession(TZORBaseSession* Session) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    if (!IsOpen()) {
        bool repairNeeded = false;
        OpenDatabase(Session, Session->Exclusive(), repairNeeded);
        Session->SetRepairNeeded(repairNeeded);
        Session->SetMultiUser(FMultiUser);
    }
    {
        const auto cleanUp = ZOROnThrow([&] {
            // A file opened for this session alone does not stay open without it.
            if (FSessionList.empty()) CloseDatabase();
        });
        if (Session->MultiUser() != FMultiUser)
            throw EZORException(
                20235, QStringLiteral("Cannot open database in multi-user and signle-user mode at the same time"));
        if (FMultiUser) Session->SetSessionID(FActiveSessionsFile->MultiUserConnect());
    }
    if (!FMultiUser) {
        Session->SetSessionID(0);
        // One registration stands for all single-user sessions of the process. When it is refused,
        // the database becomes read-only instead of failing, and the flag stays false so that
        // DisconnectSession does not withdraw a registration that was never made.
        if (!FSingleUserConnected) {
            if (FActiveSessionsFile->SingleUserConnect())
                FSingleUserConnected = true;
            else
                FReadOnly = true;
        }
    }
    // A session is listed once even if it connects again, because DisconnectSession goes by the
    // size of the list.
    if (std::find(FSessionList.begin(), FSessionList.end(), Session) == FSessionList.end())
        FSessionList.push_back(Session);
}

void TZORDiskDatabaseData::DisconnectSession(TZORBaseSession* Session) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    const bool listed = std::find(FSessionList.begin(), FSessionList.end(), Session) != FSessionList.end();
    if (listed && FActiveSessionsFile) {
        try {
            if (Session->MultiUser()) {
                // Each multi-user session gives back its own ID. The single-user registration is
                // shared, so with two sessions listed the first to leave does nothing here and the
                // last one withdraws it.
                FActiveSessionsFile->MultiUserDisconnect(Session->SessionID());
            } else if (FSessionList.size() == 1 && FSingleUserConnected) {
                FActiveSessionsFile->SingleUserDisconnect();
                FSingleUserConnected = false;
            }
        } catch (...) {
            // Outside design mode the exception leaves before the list is changed, so the session
            // stays listed and the file open.
            if (!IsDesignMode) throw;
        }
    }
    FSessionList.erase(std::remove(FSessionList.begin(), FSessionList.end(), Session), FSessionList.end());
    if (FSessionList.empty()) {
        // The rollback works through the page manager, so it has to come before the close.
        if (Session->InTransaction()) Session->Rollback();
        CloseDatabase();
    }
}

void TZORDiskDatabaseData::GetTablesList(QStringList& List) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    TZORTableListFile& tables = TableList(20129, "GetTablesList");
    // Another process may have changed the list since it was loaded.
    tables.Load();
    tables.GetTablesList(List);
}

TZORTableData* TZORDiskDatabaseData::CreateTableData(TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    for (auto it = FKeptTables.begin(); it != FKeptTables.end(); ++it) {
        if (!ZORSameName((*it)->TableName(), Cursor->TableName())) continue;
        // Ownership moves out before the erase, which would otherwise destroy the table data with
        // its entry.
        std::unique_ptr<TZORTableData> kept = std::move(*it);
        FKeptTables.erase(it);
        kept->SetTableName(Cursor->TableName());
        return AddTableData(std::move(kept));
    }
    auto table = std::make_unique<TZORDiskTableData>(this);
    table->SetTableName(Cursor->TableName());
    return AddTableData(std::move(table));
}

// TakeTableData moves the object off the list of open tables; a null result means there is nothing
// to keep. With 32 kept, one more makes 33 and the entry at the front, kept longest, is destroyed.
void TZORDiskDatabaseData::KeepTableData(TZORDiskTableData* TableData) {
    // Enough for the tables of a project's everyday statements; the rest are read again.
    constexpr size_t MaxKeptTables = 32;
    kv::rt::TCriticalSectionGuard guard(FCSect);
    std::unique_ptr<TZORTableData> owned = TakeTableData(TableData);
    if (!owned) return;
    FKeptTables.push_back(std::move(owned));
    if (FKeptTables.size() > MaxKeptTables) FKeptTables.erase(FKeptTables.begin());
}

qint32 TZORDiskDatabaseData::GetNewObjectId() {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    if (!FDiskPageManager) throw EZORException(20129, QStringLiteral("Pointer is nil"));
    // The waiting figures of the open apply here too, so SetOpenTryCount and SetOpenDelayMS also
    // govern this call.
    return FDiskPageManager->GetNextObjectID(FOpenTryCount, FOpenDelayMS);
}

// Turns a closed database into an exception with the caller's code. The reference dies with
// FreeFileObjects, so callers hold FCSect for as long as they use it.
TZORTableListFile& TZORDiskDatabaseData::TableList(int NilCode, const char* /*Operation*/) const {
    if (!FTableListFile) throw EZORException(NilCode, QStringLiteral("Pointer is nil"));
    return *FTableListFile;
}

// Loading first keeps entries that other processes have saved from being overwritten by an old
// copy. FCSect holds back this process alone; the lock between processes is LockTables, which this
// method does not take.
void TZORDiskDatabaseData::AddTable(qint32 TableID, const QString& TableName, qint32 LocksFilePageNo,
                                    qint32 MostUpdatedFilePageNo, qint32 MetadataFilePageNo) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    TZORTableListFile& tables = TableList(20129, "AddTable");
    tables.Load();
    // The list takes the three page numbers in the reverse order of this method's parameters. They
    // all have the same type, so a mix-up would compile.
    tables.AddTable(TableID, TableName, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo);
    tables.Save();
}

void TZORDiskDatabaseData::OpenTable(const QString& TableName, qint32& TableID, qint32& LocksFilePageNo,
                                     qint32& MostUpdatedFilePageNo, qint32& MetadataFilePageNo) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    TZORTableListFile& tables = TableList(20129, "OpenTable");
    tables.Load();
    // The page numbers are in the reverse order here as well.
    tables.OpenTable(TableName, TableID, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo);
}

void TZORDiskDatabaseData::RemoveTable(const QString& TableName) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    TZORTableListFile& tables = TableList(20130, "RemoveTable");
    tables.Load();
    tables.RemoveTable(TableName);
    tables.Save();
}

void TZORDiskDatabaseData::RenameTable(const QString& OldName, const QString& NewName) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    TZORTableListFile& tables = TableList(20131, "RenameTable");
    tables.Load();
    tables.RenameTable(OldName, NewName);
    tables.Save();
}

// With T, T_old and T_new, T first becomes T_old, which frees the name, and then T_new becomes T.
// The save follows both, so the file never gets just one of the renames.
void TZORDiskDatabaseData::ReplaceTable(const QString& Name, const QString& AsideName,
                                        const QString& ReplacementName) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    TZORTableListFile& tables = TableList(20131, "RenameTable");
    tables.Load();
    {
        const auto cleanUp = ZOROnThrow([&] {
            // Half a swap must not stay in memory for the next change to save.
            tables.Load();
        });
        tables.RenameTable(Name, AsideName);
        tables.RenameTable(ReplacementName, Name);
    }
    tables.Save();
}

// Tries at least once, even with a count of 0, and sleeps after each failure: 200 tries of 20 ms
// are about 4 s before 20210. It does not take FCSect, so the wait alone does not block other
// sessions.
void TZORDiskDatabaseData::LockTables() {
    if (!FDiskPageManager) throw EZORException(20210, QStringLiteral("Database tables are locked"));
    for (int attempt = 0; attempt < std::max(FTablesLockTryCount, 1); ++attempt) {
        if (FDiskPageManager->LockTables()) return;
        kv::rt::Sleep(FTablesLockDelayMS);
    }
    throw EZORException(20210, QStringLiteral("Database tables are locked"));
}

void TZORDiskDatabaseData::UnlockTables() {
    if (!FDiskPageManager || !FDiskPageManager->UnlockTables())
        throw EZORException(20211, QStringLiteral("Cannot unlock database tables"));
}

qint32 TZORDiskDatabaseData::GetDBFileConnectionsCount() {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    return FActiveSessionsFile ? FActiveSessionsFile->GetDBFileConnectionsCount() : 0;
}

// The locks on modified tables come first, because a refusal must stop the commit before anything
// is written. They are released last, after the flush. If the base commit throws they stay, and
// Rollback clears them.
void TZORDiskDatabaseData::Commit(qint32 SessionID, bool DoFlushBuffers) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    if (FMultiUser && FTableLockManager && !FTableLockManager->AddRWLocksBeforeCommit(SessionID))
        throw EZORException(20233, QStringLiteral("Cannot commit changes. Locks of modified tables failed"));
    TZORDatabaseData::Commit(SessionID, DoFlushBuffers);
    if (DoFlushBuffers) FlushBuffers();
    if (FMultiUser && FTableLockManager) FTableLockManager->ClearTransactionLocks(SessionID);
}

// Drops the kept tables whichever session used them, as nothing here records whose changes they
// saw.
void TZORDiskDatabaseData::Rollback(qint32 SessionID) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    if (FMultiUser && FTableLockManager) FTableLockManager->ClearTransactionLocks(SessionID);
    // A kept table may have been left by the changes that are now dropped.
    FKeptTables.clear();
    TZORDatabaseData::Rollback(SessionID);
}

void TZORDiskDatabaseData::FlushBuffers() {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    if (FDiskPageManager && FDiskPageManager->GetIsOpened()) FDiskPageManager->DatabaseFile().FlushFileBuffers();
}
