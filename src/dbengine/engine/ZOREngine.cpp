/*
 * Keeps the process-wide engine state and the sessions that share it. The first use of the engine
 * adds the in-memory and temporary databases, then a session list and a default session; later
 * sessions join the list as they are constructed. Activating a session gives it a handle, and one
 * handle at a time is the engine's current one. Databases are opened and released through a
 * session, which counts the users of each. One recursive session lock guards start, stop and the
 * opening and closing of databases, and these steps nest, so a thread often takes it again while
 * holding it.
 */
#include "dbengine/engine/ZOREngine.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "dbengine/engine/ZORMemoryEngine.h"
#include "dbengine/engine/ZORTemporaryEngine.h"
#include "dbengine/engine/ZORSession.h"

#include <algorithm>

namespace {

struct TEngineState {
    std::recursive_mutex SessionLock;
    // Declared before DefaultSession so that it is destroyed after it: the session's destructor
    // still takes itself off this list.
    std::unique_ptr<TZORSessionList> SessionList;
    std::unique_ptr<TZORSession> DefaultSession;
    // The handle calls currently run under. It may belong to any active session, so StartSession
    // chooses it with care before FinalizeZOREngine deletes it.
    TZORSessionComponentManager* Current = nullptr;
    bool Initialized = false;
    bool Started = false;
};

// Built on first call, so code running during static initialisation elsewhere can already use it.
TEngineState& State() {
    static TEngineState state;
    return state;
}

}  // namespace

TZORSessionDatabase::~TZORSessionDatabase() = default;

// ---- errors -------------------------------------------------------------------------------------

QString ZOREngineErrorText(qint32 ErrorCode) {
    // Code -8 has no text here because Check takes its message from the caller. Unlisted codes
    // give a null string.
    switch (ErrorCode) {
    case -1: return QStringLiteral("Error adding record");
    case -2: return QStringLiteral("Error updating record");
    case -3: return QStringLiteral("Error deleting record");
    case -4: return QStringLiteral("Error updating record - record was modified by another process");
    case -5: return QStringLiteral("Error deleting record - record was modified by another process");
    case -6: return QStringLiteral("Error updating record - record was deleted by another process");
    case -7: return QStringLiteral("Error deleting record - record was deleted by another process");
    case -9: return QStringLiteral("Cannot update record in temporary mode");
    case -10: return QStringLiteral("Cannot delete record in temporary mode");
    case -11: return QStringLiteral("Cannot cancel operation in temporary mode");
    case -12: return QStringLiteral("Record is locked");
    case -13: return QStringLiteral("Table is locked");
    default: return {};
    }
}

QString ZOREngineErrorMessage(qint32 ErrorCode, const QString& ErrorMessage) {
    return QStringLiteral("Dororuru Engine Error # ") + QString::number(ErrorCode) + QLatin1Char(' ') + ErrorMessage;
}

// The base class gets the composed message, while the code and the bare text are kept apart so
// that a handler can test them without parsing.
EZOREngineError::EZOREngineError(qint32 ErrorCode, const QString& ErrMessage)
    : EDatabaseError(ZOREngineErrorMessage(ErrorCode, ErrMessage)), FErrorCode(ErrorCode),
      FErrorMessage(ErrMessage) {}

void DbiError(qint32 ErrorCode, const QString& ErrorMessage) { throw EZOREngineError(ErrorCode, ErrorMessage); }

// Zero means success and returns. For example, -12 throws with "Record is locked" whatever
// ErrorMessage holds; only -8 passes ErrorMessage through.
void Check(qint32 ErrorCode, const QString& ErrorMessage) {
    if (ErrorCode == 0) return;
    DbiError(ErrorCode, ErrorCode == -8 ? ErrorMessage : ZOREngineErrorText(ErrorCode));
}

// ---- engine functions ---------------------------------------------------------------------------

std::recursive_mutex& ZORSessionLock() { return State().SessionLock; }

void ZOREnsureEngineDatabases() {
    TZORDBDataList& list = DBDataList();
    // Held from the scan to the additions, so two threads cannot both find a database absent and
    // add it twice. ZORStartEngine arrives here with the session lock held, so the order is
    // session lock first, then this mutex.
    std::lock_guard<std::recursive_mutex> hold(list.Mutex());
    bool memory = false, temporary = false;
    for (const auto& data : list.Items()) {
        memory = memory || data->DatabaseName() == QStringLiteral("MEMORY");
        temporary = temporary || data->DatabaseName() == QStringLiteral("TEMP");
    }
    if (!memory) list.Add(CreateMemoryDatabaseData());
    if (!temporary) list.Add(CreateTemporaryDatabaseData());
}

// Only the call that really starts the engine uses Environment; later calls return early until
// ZORStopEngine has run.
void ZORStartEngine(const TZOREnvironment& Environment) {
    TEngineState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.SessionLock);
    if (s.Started) return;
    // Set before the default session is built, because its constructor and SetSessionName both
    // call ZORStartEngine again and must return at once instead of recursing.
    s.Started = true;
    ZOREnsureEngineDatabases();
    IsDesignMode = false;
    s.SessionList = std::make_unique<TZORSessionList>();
    // The environment has to be passed in: while this session is being constructed,
    // State().DefaultSession is still null and could not supply one.
    s.DefaultSession = std::make_unique<TZORSession>(&Environment);
    s.DefaultSession->SetSessionName(QStringLiteral("Default"));
}

void ZORStopEngine() {
    TEngineState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.SessionLock);
    if (!s.Started) return;
    // Runs while Started is still true. An ending session asks for the default session, and with
    // the flag cleared that request would start the engine again.
    if (s.SessionList) s.SessionList->CloseAll();
    s.DefaultSession.reset();
    s.SessionList.reset();
    ResetZORLocalSession();
    s.Started = false;
}

// Starts the engine if needed. The reference holds only until ZORStopEngine destroys the list.
TZORSessionList& Sessions() {
    ZORStartEngine();
    return *State().SessionList;
}

TZORSession* ZORDefaultSession() {
    ZORStartEngine();
    return State().DefaultSession.get();
}

// Creates the handle that the default session takes as its own; a repeated call leaves the
// existing one in place.
void InitializeZOREngine() {
    TEngineState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.SessionLock);
    if (s.Initialized) return;
    s.Current = new TZORSessionComponentManager();
    s.Initialized = true;
}

// Deletes whatever handle is current, so the default session's handle must have been made current
// first.
void FinalizeZOREngine() {
    TEngineState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.SessionLock);
    if (!s.Initialized) return;
    s.Initialized = false;
    delete s.Current;
    s.Current = nullptr;
}

TZORSessionComponentManager* ZORGetCurrentSession() {
    TEngineState& s = State();
    if (!s.Initialized) throw EZORException(20007, QStringLiteral("Database Engine is not initialized"));
    return s.Current;
}

void ZORSetCurrentSession(TZORSessionComponentManager* Handle) { State().Current = Handle; }

TZORSessionComponentManager* ZORStartSession() { return new TZORSessionComponentManager(); }

void ZORCloseSession(TZORSessionComponentManager* Handle) { delete Handle; }

// ---- TZORSessionList ----------------------------------------------------------------------------

TZORSessionList::~TZORSessionList() { CloseAll(); }

void TZORSessionList::AddSession(TZORSession* Session) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // The first session ever added to this list is the default. FHadSession stays true after
    // removals, so no later session inherits the role; a restarted engine has a new list and
    // begins again.
    if (!FHadSession) Session->FDefault = true;
    FHadSession = true;
    FSessions.push_back(Session);
}

void TZORSessionList::RemoveSession(TZORSession* Session) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), Session), FSessions.end());
}

// Deactivates the sessions but leaves them listed. The default joined first, so walking backwards
// reaches it last: with default, A, B the order is B, A, default.
void TZORSessionList::CloseAll() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Other sessions end before the default one, whose end finalises the engine.
    for (auto it = FSessions.rbegin(); it != FSessions.rend(); ++it) (*it)->SetActive(false);
}

// An empty name asks for the default session. Other names match without regard to case, and null
// means none was found.
TZORSession* TZORSessionList::FindSession(const QString& SessionName) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (SessionName.isEmpty()) {
        for (TZORSession* s : FSessions)
            if (s->FDefault) return s;
        return nullptr;
    }
    const QString wanted = WideUpperCase(SessionName);
    for (TZORSession* s : FSessions)
        if (WideUpperCase(s->FSessionName) == wanted) return s;
    return nullptr;
}

TZORSession* TZORSessionList::GetSessionByName(const QString& SessionName) {
    TZORSession* s = FindSession(SessionName);
    if (!s) throw EZORException(20002, QStringLiteral("Invalid session name '%s'"), {SessionName});
    return s;
}

// Finds the session by its handle. Inactive sessions have none and are skipped, otherwise a null
// current handle would match the first of them.
TZORSession* TZORSessionList::GetCurrentSession() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    TZORSessionComponentManager* current = State().Current;
    for (TZORSession* s : FSessions)
        if (s->FHandle && s->FHandle == current) return s;
    return nullptr;
}

void TZORSessionList::SetCurrentSession(TZORSession* Session) {
    // Activation comes first because an inactive session has no handle to make current.
    Session->SetActive(true);
    ZORSetCurrentSession(Session->FHandle);
}

qint32 TZORSessionList::Count() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return qint32(FSessions.size());
}

// ---- TZORSession --------------------------------------------------------------------------------

TZORSession::TZORSession(const TZOREnvironment* Environment) {
    ZORStartEngine();
    // A given environment wins; otherwise the session starts with a copy of the default session's.
    if (Environment)
        FEnvironment = *Environment;
    else if (State().DefaultSession)
        FEnvironment = State().DefaultSession->Environment();
    // The engine's start-up makes the list before the default session, which joins it here.
    if (State().SessionList) State().SessionList->AddSession(this);
}

TZORSession::~TZORSession() {
    try {
        SetActive(false);
    } catch (...) {
        // Ending a session only frees tokens; nothing is left half done.
    }
    // The list is gone if the engine was stopped before this session was destroyed.
    if (State().SessionList) State().SessionList->RemoveSession(this);
    // Components still naming this session forget it; temporary ones go with it.
    FTemporaryDatabases.clear();
    // Iterates over a copy with the member already cleared, so a database that calls
    // RemoveDatabase from SessionGone finds nothing to erase and cannot disturb the loop.
    const std::vector<TZORSessionDatabase*> remaining = FDatabases;
    FDatabases.clear();
    for (TZORSessionDatabase* db : remaining) db->SessionGone();
}

void TZORSession::AddDatabase(TZORSessionDatabase* Database) {
    {
        std::lock_guard<std::recursive_mutex> guard(ZORSessionLock());
        if (std::find(FDatabases.begin(), FDatabases.end(), Database) != FDatabases.end()) return;
        FDatabases.push_back(Database);
    }
    // Sent after the guard above is released, and only for a real addition; adding a listed
    // database again returns silently.
    DBNotification(dbAdd, Database);
}

void TZORSession::RemoveDatabase(TZORSessionDatabase* Database) {
    {
        std::lock_guard<std::recursive_mutex> guard(ZORSessionLock());
        const auto at = std::find(FDatabases.begin(), FDatabases.end(), Database);
        if (at == FDatabases.end()) return;
        FDatabases.erase(at);
    }
    DBNotification(dbRemove, Database);
}

// The first entry that matches exactly or apart from case wins. Looking for "Sales" among "TEMP"
// and "SALES" upper-cases the wanted name once, at "TEMP", and reuses it to match "SALES".
TZORSessionDatabase* TZORSession::FindDatabase(const QString& DatabaseName) {
    std::lock_guard<std::recursive_mutex> guard(ZORSessionLock());
    // Every table and query opening looks its database up: a name written as it was given
    // needs no upper-casing.
    QString wanted;
    for (TZORSessionDatabase* db : FDatabases) {
        const QString name = db->GetDatabaseName();
        if (name == DatabaseName) return db;
        if (wanted.isNull()) wanted = WideUpperCase(DatabaseName);
        if (WideUpperCase(name) == wanted) return db;
    }
    return nullptr;
}

// Takes ownership only; it does not enter the database in FDatabases. The returned pointer lasts
// until FreeTemporaryDatabase or the end of the session.
TZORSessionDatabase* TZORSession::AdoptTemporaryDatabase(std::unique_ptr<TZORSessionDatabase> Database) {
    std::lock_guard<std::recursive_mutex> guard(ZORSessionLock());
    FTemporaryDatabases.push_back(std::move(Database));
    return FTemporaryDatabases.back().get();
}

void TZORSession::FreeTemporaryDatabase(TZORSessionDatabase* Database) {
    for (auto it = FTemporaryDatabases.begin(); it != FTemporaryDatabases.end(); ++it) {
        if (it->get() != Database) continue;
        // Taken out first: its destructor leaves the session's list.
        std::unique_ptr<TZORSessionDatabase> owned = std::move(*it);
        FTemporaryDatabases.erase(it);
        owned.reset();
        return;
    }
    // The session does not own this one, so it is closed but not destroyed.
    Database->Close();
}

TZORSessionDatabase* TZORSession::DoOpenDatabase(const QString& DatabaseName,
                                                 const TZORTemporaryDatabaseFactory& MakeTemporary) {
    LockSession();
    // Declared after LockSession has succeeded: if that throws, it has already released the lock,
    // and a second unlock would be wrong.
    struct TUnlock {
        TZORSession* S;
        ~TUnlock() { S->UnlockSession(); }
    } unlock{this};
    TZORSessionDatabase* db = FindDatabase(DatabaseName);
    bool created = false;
    if (!db) {
        if (!MakeTemporary) throw EZORException(20001, QStringLiteral("Error creating table handle"));
        db = AdoptTemporaryDatabase(MakeTemporary(this, DatabaseName));
        created = true;
    }
    {
        // If Open throws, a database created by this call is freed, while one that was already
        // known stays. The count rises only after a successful open, so a failed call needs no
        // CloseDatabase.
        const auto cleanUp = ZOROnThrow([&] { if (created) FreeTemporaryDatabase(db); });
        db->Open();
        db->RefCount() += 1;
    }
    return db;
}

void TZORSession::CloseDatabase(TZORSessionDatabase* Database) {
    std::lock_guard<std::recursive_mutex> guard(ZORSessionLock());
    qint32& count = Database->RefCount();
    // After two opens the first close takes the count from 2 to 1 and returns; the second reaches
    // 0 and closes, unless the connection is to be kept. A count already at 0 never goes negative.
    if (count > 0) --count;
    if (count != 0 || Database->GetKeepConnection()) return;
    if (Database->GetTemporary())
        FreeTemporaryDatabase(Database);
    else
        Database->Close();
}

void TZORSession::SetActive(bool Value) {
    if (Value == GetActive()) return;
    StartSession(Value);
}

// An empty name is accepted here but refused when the session starts. The duplicate test ignores
// case and lets a session change the case of its own name.
void TZORSession::SetSessionName(const QString& Value) {
    if (GetActive()) DatabaseError(QStringLiteral("Cannot perform this operation on an active session"));
    TZORSession* other = Value.isEmpty() ? nullptr : Sessions().FindSession(Value);
    if (other && other != this) DatabaseError(QStringLiteral("Duplicate session name '%1'").arg(Value));
    FSessionName = Value;
}

// Returns with the lock held, so each successful call needs an UnlockSession. If activation fails,
// the lock is released before the exception leaves.
void TZORSession::LockSession() {
    ZORSessionLock().lock();
    {
        const auto cleanUp = ZOROnThrow([&] { ZORSessionLock().unlock(); });
        SetActive(true);
        ZORSetCurrentSession(FHandle);
    }
}

void TZORSession::UnlockSession() { ZORSessionLock().unlock(); }

void TZORSession::StartSession(bool Value) {
    std::lock_guard<std::recursive_mutex> guard(ZORSessionLock());
    if (Value) {
        // Called while the session is still inactive, so the handler can supply a session name
        // before the check below.
        if (OnStartup) OnStartup(this);
        if (FSessionName.isEmpty()) DatabaseError(QStringLiteral("Session name missing"));
        if (FDefault) {
            InitializeZOREngine();
            FHandle = ZORGetCurrentSession();
        } else {
            // The default session is activated first, so that its handle exists to fall back on
            // when this session ends.
            ZORDefaultSession()->SetActive(true);
            FHandle = ZORStartSession();
        }
        return;
    }
    // FinalizeZOREngine deletes the current handle, so the default session must make its own
    // current before reaching it.
    ZORSetCurrentSession(FHandle);
    // A copy, since closing or freeing a database can change FDatabases. The search in the loop
    // compares pointers only and skips a database that left the list while another was closed.
    const std::vector<TZORSessionDatabase*> databases = FDatabases;
    for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
        if (std::find(FDatabases.begin(), FDatabases.end(), *it) == FDatabases.end()) continue;
        if ((*it)->GetTemporary())
            FreeTemporaryDatabase(*it);
        else
            (*it)->Close();
    }
    if (FDefault) {
        FinalizeZOREngine();
    } else {
        ZORCloseSession(FHandle);
        TZORSession* def = ZORDefaultSession();
        // The handle just deleted was the current one, so the default session's replaces it.
        ZORSetCurrentSession(def ? def->FHandle : nullptr);
    }
    FHandle = nullptr;
}
