/*
 * Turns a database name, a file name and a session into one engine connection, FHandle, and tells
 * the session and the attached data sets as it comes and goes. Open borrows the handle of a shared
 * database with the same name, or else runs CreateHandle and ConnectHandle in a loop that repeats
 * after a wrong password. FAcquiredHandle marks a borrowed handle, which DestroyHandle drops
 * without deleting. Close notifies the session, detaches the data sets, releases the handle and
 * wipes the password, so an encrypted file needs its password set again before the next Open.
 */
#include "dbengine/components/ZORDatabase.h"

#include "dbengine/codecs/ZORSecurity.h"
#include "dbengine/components/ZORDataSet.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/components/ZORUiServices.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/engine/ZORDiskDatabaseData.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "dbengine/storage/ZORDatabaseFile.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORGivenPages.h"
#include "dbengine/storage/ZORRollbackJournal.h"
#include "platform/dataset/DBTypes.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// The file was written by a version before the current format; opening it means converting it.
bool IsOldFormat(TZORLocalSession* Handle) {
    // A database that is not kept on disk fails the cast and counts as current, so it is never
    // offered for conversion.
    auto* disk = dynamic_cast<TZORDiskDatabaseData*>(Handle->DatabaseData());
    if (!disk || !disk->DiskPageManager()) return false;
    return !(disk->DiskPageManager()->GetDbHeader().Version >= ZORMinimalVersion);
}

// The engine refuses a wrong password of an encrypted file with this code, both when the file
// is opened and when a further connection of the process names another password.
bool IsWrongPassword(const EZORException& E) { return E.NativeError == 20298 || E.NativeError == 30445; }

// These two names stand for databases without a file of their own: Open skips the file check for
// them and ZORMakeTemporaryDatabase gives them no file name. Case is ignored, so "temp" matches
// too.
bool IsNamedDatabase(const QString& Name) {
    return Name.compare(QStringLiteral("MEMORY"), Qt::CaseInsensitive) == 0 ||
           Name.compare(QStringLiteral("TEMP"), Qt::CaseInsensitive) == 0;
}

// Holds the session lock for a scope, so that the exceptions leaving Open or CreateDatabase still
// unlock it. Copying is deleted because a second destructor would unlock twice. The session has to
// outlive the object.
class TSessionLock {
public:
    explicit TSessionLock(TZORSession* Session) : FSession(Session) { FSession->LockSession(); }
    ~TSessionLock() { FSession->UnlockSession(); }
    TSessionLock(const TSessionLock&) = delete;
    TSessionLock& operator=(const TSessionLock&) = delete;

private:
    TZORSession* FSession;
};

// A compaction or repair in place builds the new file beside this one and a restructure builds
// the new table under a name of its own; a process killed in the middle leaves those behind. The
// copy holds this file exclusively while it works, and a table being built is open and cannot be
// deleted, so whatever can be removed at an open is left over. An old table renamed away stays
// while no table has its name: then it holds the data.
void ClearLeftovers(TZORLocalSession* Handle, const QString& FileName, const QString& SessionName,
                    const QString& DatabaseName) {
    if (!dynamic_cast<TZORDiskDatabaseData*>(Handle->DatabaseData())) return;
    const QString copy = FileName + QStringLiteral(".tmp");
    // For "a.db" the copy is "a.db.tmp", and its journal goes with it. QFile::remove reports
    // failure by its result, which is ignored here, so a file that cannot be removed stays and the
    // open goes on.
    QFile::remove(TZORRollbackJournal::JournalFileName(copy));
    QFile::remove(copy);
    TZORGivenPages::RemoveDeadLists(copy);

    QStringList tables;
    try {
        Handle->GetTablesList(tables);
    } catch (const std::exception&) {
        // Tidying up is optional: if the tables cannot be listed, the database still opens.
        return;
    }
    const auto has = [&tables](const QString& Name) { return tables.contains(Name, Qt::CaseInsensitive); };
    for (const QString& table : tables) {
        const bool building = table.startsWith(QStringLiteral("NEW_"), Qt::CaseInsensitive);
        if (!building && !table.startsWith(QStringLiteral("OLD_"), Qt::CaseInsensitive)) continue;
        // The middle part is the real table name. In "OLD_Orders_{5}" the "_{" is at 10, so mid(4,
        // 6) gives "Orders". An end of 4 or less means that there is no name between prefix and
        // suffix, or no suffix at all (-1); such a table is left alone.
        const qsizetype end = table.lastIndexOf(QStringLiteral("_{"));
        if (end <= 4 || !table.endsWith(u'}')) continue;
        // An "OLD_" table is deleted only if the table it was renamed from is listed. A "NEW_"
        // table needs no such check, since it is an unfinished build.
        if (!building && !has(table.mid(4, end - 4))) continue;
        TZORTable leftover;
        leftover.SetSessionName(SessionName);
        leftover.SetDatabaseName(DatabaseName);
        leftover.SetTableName(table);
        try {
            leftover.DeleteTable();
        } catch (const std::exception&) {
            // In use by a restructure running now, or not ours to judge: it stays.
        }
    }
}

}  // namespace

QString ZORCurrentVersion() { return QStringLiteral("7.95 "); }

// ---- construction -------------------------------------------------------------------------------

TZORDatabase::TZORDatabase(TZORSession* Session) {
    // A null session means the default one. Registering with it below is what lets ValidateName
    // and the handle sharing in Open find this object.
    FSession = Session ? Session : ZORDefaultSession();
    FSessionName = FSession->SessionName();
    FSession->AddDatabase(this);
}

TZORDatabase::~TZORDatabase() {
    FDestroying = true;
    try {
        Close();
    } catch (...) {
        // Closing only releases; a destructor has nobody to report to.
    }
    // Data sets can still be attached here, because Close returns early without a handle and may
    // also stop halfway on an exception. The loop walks a copy, so a data set that calls
    // RemoveDataSet in response cannot invalidate the iteration.
    for (TZORDataSet* ds : std::vector<TZORDataSet*>(FDataSets)) ds->DatabaseGone(this);
    FDataSets.clear();
    if (FSession) FSession->RemoveDatabase(this);
    WipePassword();
}

// Called while the session is going away. Clearing FSession afterwards keeps the destructor from
// calling RemoveDatabase on a session that no longer exists.
void TZORDatabase::SessionGone() {
    try {
        Close();
    } catch (const std::exception&) {
        // The session is going whatever happens here; its connection is released on the way.
    }
    FSession = nullptr;
    FSessionName.clear();
}

// Callers put no return after it and carry on as if the check had passed, so they depend on it
// raising.
void TZORDatabase::Fail(const QString& Message) const { DatabaseError(Message, FDatabaseName); }

// ---- properties ---------------------------------------------------------------------------------

void TZORDatabase::SetDatabaseName(const QString& Value) {
    // Setting the same name again is accepted even while the database is open; only a real change
    // needs it closed. This comparison is case-sensitive, unlike the duplicate check in
    // ValidateName.
    if (Value == FDatabaseName) return;
    CheckInactive();
    ValidateName(Value);
    FDatabaseName = Value;
}

void TZORDatabase::SetDatabaseFileName(const QString& Value) {
    if (Value == FDatabaseFileName) return;
    // A new file name closes the database instead of being refused. Close also wipes the password,
    // even when nothing was open, so the password has to be set after the file name.
    Close();
    FDatabaseFileName = Value;
}

void TZORDatabase::SetSessionName(const QString& Value) {
    CheckInactive();
    if (Value == FSessionName) return;
    FSessionName = Value;
    // False means that the session is only looked up, not activated; Open does that later. If no
    // session has the name yet, the current one stays in use.
    if (!FDestroying) CheckSessionName(false);
}

void TZORDatabase::SetPassword(const QString& Value) {
    // The whole value is checked before the old password is wiped, so a refused password leaves
    // the previous one in force. Being pure ASCII, the text then converts to Latin-1 without loss.
    for (const QChar c : Value)
        if (c.unicode() > 0x7F)
            Fail(QStringLiteral("The password may contain ASCII characters only"));
    WipePassword();
    FPassword = Value.toLatin1();
}

void TZORDatabase::WipePassword() { ZORWipeSecret(FPassword); }

void TZORDatabase::SetHandleShared(bool Value) {
    CheckInactive();
    FHandleShared = Value;
}

void TZORDatabase::SetKeepConnection(bool Value) {
    if (FKeepConnection == Value) return;
    FKeepConnection = Value;
    // Without references only the keep flag was holding the connection open, so clearing it closes
    // the database at once.
    if (!Value && FRefCount == 0) Close();
}

void TZORDatabase::SetConnected(bool Value) {
    if (Value)
        Open();
    else
        Close();
}

bool TZORDatabase::Exists() const { return QFileInfo::exists(FDatabaseFileName); }

bool TZORDatabase::InTransaction() const { return FHandle && FHandle->InTransaction(); }

// Adopts a connection that belongs to someone else. The current one is closed first, and null
// simply leaves the database closed. A multi-user handle must come from the session of the same
// name, ignoring case. The handle is marked as acquired, so it is never deleted here and its owner
// must keep it alive while this database uses it.
void TZORDatabase::SetHandle(TZORLocalSession* Value) {
    if (FHandle) Close();
    if (!Value) return;
    CheckDatabaseName();
    CheckSessionName(true);
    if (Value->SessionName().compare(FSession->SessionName(), Qt::CaseInsensitive) != 0 && Value->MultiUser())
        Fail(QStringLiteral("Database handle owned by a different session"));
    FHandle = Value;
    FAcquiredHandle = true;
    FSession->DBNotification(dbOpen, this);
}

// ---- checks -------------------------------------------------------------------------------------

void TZORDatabase::CheckDatabaseName() const {
    if (FDatabaseName.isEmpty() && !FTemporary) Fail(QStringLiteral("Database name missing"));
}

// Settles which session this database belongs to and moves its registration when that changes.
// Required is true on the paths that need a working session, which is then activated. When the
// lookup finds nothing, the current session is kept, or the default one is taken.
void TZORDatabase::CheckSessionName(bool Required) {
    TZORSession* session = Required ? Sessions().GetSessionByName(FSessionName) : Sessions().FindSession(FSessionName);
    if (!session) session = FSession ? FSession : ZORDefaultSession();
    if (session != FSession) {
        if (FSession) FSession->RemoveDatabase(this);
        FSession = session;
        FSession->AddDatabase(this);
        {
            // A name that was unique in the old session may be taken in the new one. The move has
            // already happened by then, so on failure the name is cleared rather than left
            // registered twice.
            const auto cleanUp = ZOROnThrow([&] { FDatabaseName.clear(); });
            ValidateName(FDatabaseName);
        }
    }
    if (Required) FSession->SetActive(true);
}

void TZORDatabase::CheckActive() const {
    if (!FHandle) Fail(QStringLiteral("Cannot perform this operation on a closed database"));
}

void TZORDatabase::CheckInactive() {
    if (FHandle) Fail(QStringLiteral("Cannot perform this operation on an open database"));
}

void TZORDatabase::CheckConnected() const {
    // Raises when a handle exists, whatever its name suggests: creating, deleting and truncating a
    // file all start from a closed database.
    if (FHandle) Fail(QStringLiteral("Cannot perform this operation on an open database"));
}

// Refuses a name already used by another database of the session, ignoring case, so "Main" and
// "MAIN" collide. An empty name or a missing session passes. The lock is recursive, so a thread
// that already holds it can come in here again.
void TZORDatabase::ValidateName(const QString& Name) {
    if (Name.isEmpty() || !FSession) return;
    std::lock_guard<std::recursive_mutex> guard(ZORSessionLock());
    for (qint32 i = 0; i < FSession->DatabaseCount(); ++i) {
        TZORSessionDatabase* other = FSession->Databases(i);
        if (other == this || other->GetDatabaseName().compare(Name, Qt::CaseInsensitive) != 0) continue;
        // Two databases may carry one name only if both are shared, because Open then gives them
        // the same handle.
        if (other->GetHandleShared() && FHandleShared) continue;
        if (other->GetTemporary() && other->RefCount() == 0) {
            // A leftover temporary database gives way to the component the application names.
            other->Close();
            FSession->RemoveDatabase(other);
            continue;
        }
        Fail(QStringLiteral("Duplicate database name '%1'").arg(Name));
    }
}

// ---- the connection -----------------------------------------------------------------------------

void TZORDatabase::CreateHandle() {
    // The unique_ptr frees the half-configured handle if a setter throws; FHandle receives it only
    // once complete. Nothing is opened here, ConnectHandle does that. A caller must have released
    // an earlier handle first, since FHandle is overwritten.
    auto handle = std::make_unique<TZORLocalSession>();
    handle->SetDatabaseName(FDatabaseName);
    handle->SetDatabaseFileName(FDatabaseFileName);
    handle->SetPassword(TZORPassword(FPassword, FCryptoAlgorithm));
    handle->SetPageSize(FPageSize);
    handle->SetPageCountInExtent(FPageCountInExtent);
    handle->SetMaxSessionCount(MaxConnections);
    handle->SetReadOnly(FReadOnly);
    handle->SetExclusive(FExclusive);
    handle->SetMultiUser(FMultiUser);
    handle->SetOpenTryCount(FOpenTryCount);
    handle->SetOpenDelayMS(FOpenDelayMS);
    handle->SetSessionHandle(FSession->Handle());
    if (FMultiUser) handle->SetSessionName(FSession->SessionName());
    FHandle = handle.release();
    FAcquiredHandle = false;
}

void TZORDatabase::DestroyHandle() {
    if (!FHandle) return;
    TZORLocalSession* handle = FHandle;
    // Cleared before anything can throw, so a failing disconnect never leaves FHandle pointing at
    // a deleted object.
    FHandle = nullptr;
    if (FAcquiredHandle) {
        FAcquiredHandle = false;
        return;
    }
    std::unique_ptr<TZORLocalSession> owned(handle);
    {
        // The inner scope makes the order certain: disconnect, wipe the handle's password, then
        // delete it. The wipe and the deletion also happen when disconnecting throws.
        const auto cleanUp = ZORFinally([&] { owned->WipePassword(); });
        owned->SetConnected(false);
    }
}

void TZORDatabase::ConnectHandle() {
    FHandle->SetConnected(true);
    // A copy operation takes the file as it is, so no repair is offered and even silent mode does
    // not refuse it.
    if (!FHandle->RepairNeeded() || FOpenForCopy) return;
    if (FSilentMode) {
        // Nobody can be asked, and a file a crash left open is not opened as if it were sound.
        throw EZORException(20272,
                            QStringLiteral("Database file '%s' was not closed correctly and needs repair"),
                            {FDatabaseFileName});
    }
    const bool repair = IsOldFormat(FHandle) ? DoOnNeedConvert() : DoOnNeedRepair();
    // When the user declines, the connection stays open on the unrepaired file.
    if (!repair) return;
    // The file has to be released before RepairDatabase works on it. DestroyHandle is used rather
    // than Close, which would also wipe the password and detach the data sets.
    DestroyHandle();
    const bool saved = NoRequestAutoRepair;
    // While this is set, DoOnNeedRepair and DoOnNeedConvert answer no, so an open made during the
    // repair cannot ask again or start another one. The former value is put back on both the
    // normal and the failing path.
    NoRequestAutoRepair = true;
    try {
        const QString log = RepairDatabase();
        if (!log.isEmpty()) ZORUi().warning(log);
    } catch (const std::exception&) {
        NoRequestAutoRepair = saved;
        throw EZORException(20238, QStringLiteral("Cannot convert database to the new format. Please keep a copy of "
                                                  "the file and contact the support of this program."));
    }
    NoRequestAutoRepair = saved;
    CreateHandle();
    FHandle->SetConnected(true);
}

bool TZORDatabase::DoOnNeedRepair() {
    if (NoRequestAutoRepair) return false;
    // A handler replaces the question to the user. Its answer starts as false, so a handler that
    // does nothing declines the repair.
    if (OnNeedRepair) {
        bool doRepair = false;
        OnNeedRepair(this, doRepair);
        return doRepair;
    }
    return ZORUi().confirm(QStringLiteral("Database file was not correctly closed last time. Do you want to repair it?"));
}

// The user is informed, not asked: unless requests are switched off, an old file is always
// converted.
bool TZORDatabase::DoOnNeedConvert() {
    if (NoRequestAutoRepair) return false;
    ZORUi().information(QStringLiteral(
        "Database file you are opening is of old format. It will be converted to the current Vizezora Veroredi "
        "format now. It is recommended to make a backup of the database before continuing."));
    return true;
}

// Returns true if Open should try again. A handler is asked even in silent mode and has to call
// SetPassword itself before it sets the flag; without a handler, silent mode gives up at once.
bool TZORDatabase::GetPassword() {
    if (FOnPassword) {
        bool again = false;
        FOnPassword(this, again);
        return again;
    }
    if (FSilentMode) return false;
    QString typed;
    const bool given = ZORUi().askPassword(FDatabaseName, typed);
    if (given) SetPassword(typed);
    // The typed text is wiped like every other copy of the password.
    if (typed.isDetached()) std::fill(typed.begin(), typed.end(), QChar());
    return given;
}

void TZORDatabase::Open() {
    if (FHandle) return;
    CheckDatabaseName();
    CheckSessionName(true);
    if (FHandleShared) {
        // Looks for an open shared database of the same name in this session. Its handle is
        // borrowed as it is, so this object's own page size, password and similar settings are
        // neither applied nor updated.
        for (qint32 i = 0; i < FSession->DatabaseCount(); ++i) {
            auto* other = dynamic_cast<TZORDatabase*>(FSession->Databases(i));
            if (!other || other == this || !other->FHandle || !other->FHandleShared ||
                other->FDatabaseName.compare(FDatabaseName, Qt::CaseInsensitive) != 0)
                continue;
            FHandle = other->FHandle;
            FAcquiredHandle = true;
            FSession->DBNotification(dbOpen, this);
            return;
        }
    }
    TSessionLock lock(FSession);
    if (!FTemporary && !IsNamedDatabase(FDatabaseName) && !QFileInfo::exists(FDatabaseFileName))
        Fail(QStringLiteral("Database file '%1' does not exist").arg(FDatabaseFileName));
    // Each attempt builds a new handle, because CreateHandle is where the current password enters
    // it. The failed handle is destroyed before the next round. Error 20298 leads to GetPassword
    // and perhaps another attempt, while 20272 from ConnectHandle goes straight to the caller.
    for (;;) {
        try {
            CreateHandle();
            ConnectHandle();
            break;
        } catch (const EZORException& e) {
            try {
                DestroyHandle();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
            if (IsWrongPassword(e) && GetPassword()) continue;
            throw;
        } catch (...) {
            try {
                DestroyHandle();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
            throw;
        }
    }
    // An existing file decides its own page layout and encryption, and the engine may have opened
    // it read-only, so the properties are refreshed from the handle. A session limit of zero or
    // less leaves MaxConnections as it was.
    FReadOnly = FHandle->ReadOnly();
    FCryptoAlgorithm = FHandle->Password().CryptoAlgorithm();
    FPageSize = FHandle->PageSize();
    FPageCountInExtent = FHandle->PageCountInExtent();
    if (FHandle->MaxSessionCount() > 0) MaxConnections = FHandle->MaxSessionCount();
    FSession->DBNotification(dbOpen, this);
    // Comes last because it lists and deletes tables through the open database. It is skipped when
    // read-only, since it writes, and for temporary databases and copies.
    if (!FTemporary && !FReadOnly && !FOpenForCopy)
        ClearLeftovers(FHandle, FDatabaseFileName, FSessionName, FDatabaseName);
}


void TZORDatabase::Close() {
    if (!FHandle) {
        // A password can be set without the database ever being opened, so it is wiped here too.
        WipePassword();
        return;
    }
    // The session and the data sets are told while the handle still exists; only then is the
    // connection released. The reference count and the password are reset even if the disconnect
    // throws.
    if (FSession) FSession->DBNotification(dbClose, this);
    CloseDataSets();
    {
        const auto cleanUp = ZORFinally([&] {
            FRefCount = 0;
            WipePassword();
        });
        DestroyHandle();
    }
}

void TZORDatabase::CloseDataSets() {
    // Each data set forgets the database before it closes, so that closing gives no reference
    // back to a database that is closing anyway; last attached first.
    while (!FDataSets.empty()) {
        TZORDataSet* ds = FDataSets.back();
        FDataSets.pop_back();
        ds->DatabaseGone(this);
        ds->Disconnect();
    }
}

// ---- file operations ----------------------------------------------------------------------------

void TZORDatabase::CreateDatabase() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckConnected();
    TSessionLock lock(FSession);
    // This handle serves only to create the file and is destroyed afterwards, so the database is
    // closed on return. Because DestroyHandle is used and not Close, the password stays set for a
    // following Open.
    CreateHandle();
    if (!FHandle) Fail(QStringLiteral("Cannot create database"));
    {
        const auto cleanUp = ZORFinally([&] { DestroyHandle(); });
        FHandle->CreateDatabase();
    }
}

void TZORDatabase::DeleteDatabase() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckConnected();
    // A file that is already gone counts as deleted; only a file that resists removal is an error.
    if (QFileInfo::exists(FDatabaseFileName) && !QFile::remove(FDatabaseFileName))
        throw EZORException(20273, QStringLiteral("Cannot delete database file '%s'"), {FDatabaseFileName});
}

void TZORDatabase::TruncateDatabase() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckConnected();
    Open();
    {
        // The database is closed again whether or not truncating succeeds, and the password is
        // wiped with it.
        const auto cleanUp = ZORFinally([&] { Close(); });
        FHandle->TruncateDatabase();
    }
}

qint32 TZORDatabase::GetDBFileConnectionsCount() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckActive();
    return FHandle->GetDBFileConnectionsCount();
}

void TZORDatabase::GetTablesList(QStringList& List) {
    // Noted before opening, so that a database found open stays open and one opened just for the
    // question is closed again. On failure List keeps whatever it held at that point.
    const bool connectedHere = !FHandle;
    try {
        if (connectedHere) Open();
        if (FHandle) FHandle->GetTablesList(List);
    } catch (const std::exception&) {
        // The list is a question; a database that cannot answer has no tables to offer.
    }
    if (connectedHere) {
        try {
            Close();
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
    }
}

bool TZORDatabase::TableExists(const QString& TableName) {
    // Unlike GetTablesList, this leaves a database it had to open connected.
    if (!FHandle) Open();
    return FHandle ? FHandle->TableExists(TableName) : false;
}

void TZORDatabase::StartTransaction() {
    CheckActive();
    // Transactions do not nest: a second start is refused before it reaches the engine.
    if (FHandle->InTransaction()) Fail(QStringLiteral("Database is already within a transaction"));
    FHandle->StartTransaction();
}

void TZORDatabase::Commit(bool DoFlushBuffers) {
    CheckActive();
    FHandle->Commit(DoFlushBuffers);
}

void TZORDatabase::Rollback() {
    CheckActive();
    FHandle->Rollback();
}

// ---- data sets ----------------------------------------------------------------------------------

void TZORDatabase::AddDataSet(TZORDataSet* DataSet) {
    // A data set is listed once however often it attaches, so CloseDataSets handles it a single
    // time. Removing one that is not listed does nothing.
    if (std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end()) FDataSets.push_back(DataSet);
}

void TZORDatabase::RemoveDataSet(TZORDataSet* DataSet) {
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), DataSet), FDataSets.end());
}

// ---- temporary databases ------------------------------------------------------------------------

std::unique_ptr<TZORSessionDatabase> ZORMakeTemporaryDatabase(TZORSession* Session, const QString& DatabaseName) {
    // Builds a database for a name the application has no component for. The name doubles as the
    // file path, except for MEMORY and TEMP. It is silent, so a damaged file raises an error
    // instead of a question. The temporary mark lets ValidateName discard it once unreferenced,
    // when a component claims the name. The caller owns the result.
    auto db = std::make_unique<TZORDatabase>(Session);
    db->SetTemporary(true);
    db->SetSilentMode(true);
    db->SetKeepConnection(Session->KeepConnections());
    db->SetDatabaseName(DatabaseName);
    if (!IsNamedDatabase(DatabaseName)) db->SetDatabaseFileName(DatabaseName);
    return db;
}
