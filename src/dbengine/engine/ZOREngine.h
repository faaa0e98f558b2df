#pragma once

// The entry layer of the engine: the engine sessions that group database components, the
// default session "Default" that always exists, the session lock that serialises their
// bookkeeping, and the error through which record-level failures reach the application.

#include "dbengine/engine/ZOREnvironment.h"
#include "platform/dataset/DBTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TZORSessionComponentManager;
class TZORSession;

// What a session needs of the database components it groups. The components live above the
// engine; a session only finds them by name, closes them, and frees the temporary ones it made
// for data sets whose database name matched no component.
class TZORSessionDatabase {
public:
    virtual ~TZORSessionDatabase();
    virtual QString GetDatabaseName() const = 0;
    virtual bool GetTemporary() const = 0;
    virtual bool GetHandleShared() const = 0;
    virtual bool GetKeepConnection() const = 0;
    virtual bool GetConnected() const = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    // How many data sets opened the database through the session.
    virtual qint32& RefCount() = 0;
    // The session is being destroyed; the database must not reach it again.
    virtual void SessionGone() = 0;
};

// What a session tells its OnDBNotify handler about its databases; Param is the database.
enum TZORDatabaseEvent { dbOpen, dbClose, dbAdd, dbRemove };
using TZORDatabaseNotifyEvent = std::function<void(TZORDatabaseEvent DBEvent, TZORSessionDatabase* Param)>;

// Makes the temporary database component a session opens for a data set; the data set hands
// the components' own (the engine cannot name them).
using TZORTemporaryDatabaseFactory =
    std::function<std::unique_ptr<TZORSessionDatabase>(TZORSession* Session, const QString& DatabaseName)>;

// A record-level failure of the engine: "Dororuru Engine Error # <code> <text>".
class EZOREngineError : public EDatabaseError {
public:
    EZOREngineError(qint32 ErrorCode, const QString& ErrMessage);

    qint32 ErrorCode() const { return FErrorCode; }
private:
    qint32 FErrorCode;
    QString FErrorMessage;
};

// The text of an outcome code a cursor leaves after editing; empty for codes it never leaves.
QString ZOREngineErrorText(qint32 ErrorCode);
// The message an engine error with this code and text shows.
QString ZOREngineErrorMessage(qint32 ErrorCode, const QString& ErrorMessage);
[[noreturn]] void DbiError(qint32 ErrorCode, const QString& ErrorMessage);
// Nothing for 0; any other code raises the engine error with its text (-8 carries ErrorMessage).
void Check(qint32 ErrorCode, const QString& ErrorMessage = {});

class TZORSession {
public:
    // Joins the engine's session list; the first session ever added is the default one. Without
    // an environment the session takes the default session's.
    explicit TZORSession(const TZOREnvironment* Environment = nullptr);
    ~TZORSession();
    TZORSession(const TZORSession&) = delete;
    TZORSession& operator=(const TZORSession&) = delete;

    bool GetActive() const { return FHandle != nullptr; }
    void SetActive(bool Value);
    const QString& SessionName() const { return FSessionName; }
    // Refused while active, and when another session has the name (letter case ignored).
    void SetSessionName(const QString& Value);
    bool IsDefault() const { return FDefault; }
    TZORSessionComponentManager* Handle() const { return FHandle; }
    // Enters the session lock and makes this session current, activating it when needed.
    void LockSession();
    void UnlockSession();

    const TZOREnvironment& Environment() const { return FEnvironment; }
    void SetEnvironment(const TZOREnvironment& Environment) { FEnvironment = Environment; }

    bool KeepConnections() const { return FKeepConnections; }
    void SetKeepConnections(bool Value) { FKeepConnections = Value; }
private:
    bool FKeepConnections = true;
public:
    // Runs first whenever the session starts, before its name is checked, so a handler can
    // still name the session or open what it needs.
    std::function<void(TZORSession* Sender)> OnStartup;

    // ---- the session's database components ----
    TZORDatabaseNotifyEvent OnDBNotify;
    void DBNotification(TZORDatabaseEvent DBEvent, TZORSessionDatabase* Param) {
        if (OnDBNotify) OnDBNotify(DBEvent, Param);
    }
    void AddDatabase(TZORSessionDatabase* Database);
    // Forgets the database; a temporary one the session owns is not freed here.
    void RemoveDatabase(TZORSessionDatabase* Database);
    qint32 DatabaseCount() const { return qint32(FDatabases.size()); }
    TZORSessionDatabase* Databases(qint32 Index) const { return FDatabases.at(size_t(Index)); }
    // The first database of that name, ignoring case.
    TZORSessionDatabase* FindDatabase(const QString& DatabaseName);
    // A database of that name, made temporary by MakeTemporary (silent, owned by the session)
    // when none exists; the database is opened and its reference count raised.
    TZORSessionDatabase* DoOpenDatabase(const QString& DatabaseName,
                                        const TZORTemporaryDatabaseFactory& MakeTemporary);
    // Gives a data set's reference back: a database no data set uses any more and that keeps no
    // connection is closed, or freed when it is temporary.
    void CloseDatabase(TZORSessionDatabase* Database);
    // Takes over a temporary database made for this session.
    TZORSessionDatabase* AdoptTemporaryDatabase(std::unique_ptr<TZORSessionDatabase> Database);

private:
    friend class TZORSessionList;
    void StartSession(bool Value);
    void FreeTemporaryDatabase(TZORSessionDatabase* Database);

    std::vector<TZORSessionDatabase*> FDatabases;  // in order of joining
    std::vector<std::unique_ptr<TZORSessionDatabase>> FTemporaryDatabases;

    TZORSessionComponentManager* FHandle = nullptr;
    bool FDefault = false;
    QString FSessionName;
    TZOREnvironment FEnvironment;
};

class TZORSessionList {
public:
    TZORSessionList() = default;
    ~TZORSessionList();
    TZORSessionList(const TZORSessionList&) = delete;
    TZORSessionList& operator=(const TZORSessionList&) = delete;

    void AddSession(TZORSession* Session);
    void RemoveSession(TZORSession* Session);
    // Frees every session, last first.
    void CloseAll();
    // An empty name gives the default session; otherwise the first of that name, ignoring case.
    TZORSession* FindSession(const QString& SessionName);
    // FindSession, raising 20002 for a name no session has.
    TZORSession* GetSessionByName(const QString& SessionName);
    TZORSession* GetCurrentSession();
    void SetCurrentSession(TZORSession* Session);
    qint32 Count();

private:
    std::recursive_mutex FLock;
    std::vector<TZORSession*> FSessions;  // in creation order; sessions added by new are owned
    bool FHadSession = false;
};

// Engine start-up, once: the database data list receives the engine's own databases and the
// default session "Default" is made with Environment. Safe to call repeatedly (a started engine
// keeps its environment); every entry point below calls it, with none.
void ZORStartEngine(const TZOREnvironment& Environment = {});
// Engine shut-down: frees every session and every database data left.
void ZORStopEngine();
TZORSessionList& Sessions();
TZORSession* ZORDefaultSession();

// The in-memory database "MEMORY" and the temporary database "TEMP" are in the database data
// list; a list emptied since start-up gets them back.
void ZOREnsureEngineDatabases();

void InitializeZOREngine();
void FinalizeZOREngine();
// The current session token; before initialisation raises 20007.
TZORSessionComponentManager* ZORGetCurrentSession();
void ZORSetCurrentSession(TZORSessionComponentManager* Handle);
TZORSessionComponentManager* ZORStartSession();
void ZORCloseSession(TZORSessionComponentManager* Handle);
// The lock that serialises session and database bookkeeping; re-entrant.
std::recursive_mutex& ZORSessionLock();
