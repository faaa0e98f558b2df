#pragma once

// The per-process state of one open database file: it creates new files, opens the file on the
// first session and closes it after the last, registers sessions in the file's sessions file,
// keeps the table list and the table lock manager, and commits and rolls back for a session.
// All sessions of the process on the same file (under one session name) share one instance.
//
// Opening tells its failures apart by code, so that a caller can decide what to do next:
//   20230 "Database is locked"          another process holds the file; waiting may help
//   20298 "Database password is invalid." ask for the password again
//   20237 "Invalid database format"     the file is damaged; repairing may help
// Anything else (a missing file, no rights, an unavailable cipher) keeps its own code.

#include "dbengine/codecs/ZORSecurity.h"
#include "dbengine/engine/ZORBaseEngine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class TZORBaseSession;
class TZORCursor;
class TZORDiskPageManager;
class TZORSystemDirectory;
class TZORActiveSessionsFile;
class TZORTableListFile;
class TZORDatabaseTableLockManager;
class EZORException;

inline constexpr qint32 ZORDefaultMaxSessionCount = 500;

// What kind of failure an open raised; see the codes above.
enum class TZOROpenFailure { Locked, WrongPassword, Damaged, Other };
TZOROpenFailure ZOROpenFailureKind(const EZORException& E);

class TZORDiskDatabaseData : public TZORDatabaseData {
public:
    TZORDiskDatabaseData();
    ~TZORDiskDatabaseData() override;

    void ConnectSession(TZORBaseSession* Session) override;
    void DisconnectSession(TZORBaseSession* Session) override;
    void GetTablesList(QStringList& List) override;
    // Writes a new database file from FDatabaseName, FPassword, FPageSize, FPageCountInExtent and
    // FMaxSessionCount; the file is left closed.
    void CreateDatabase() override;
    // The table data kept for the table since its last cursor closed, when there is one.
    TZORTableData* CreateTableData(TZORCursor* Cursor) override;
    // Takes over a table data no cursor has open whose managers stayed loaded, so that the next
    // statement on the table need not read its definition again; the few tables used last are
    // kept, until the file closes or a session rolls back.
    void KeepTableData(TZORDiskTableData* TableData);
    qint32 GetNewObjectId() override;
    void Commit(qint32 SessionID, bool DoFlushBuffers) override;
    void Rollback(qint32 SessionID) override;
    void FlushBuffers() override;

    void OpenDatabase(TZORBaseSession* Session, bool Exclusive, bool& RepairNeeded);
    void CloseDatabase();
    void TruncateDatabase();
    bool IsOpen() const;

    // The table list; each change is saved to the file under the system session.
    void AddTable(qint32 TableID, const QString& TableName, qint32 LocksFilePageNo, qint32 MostUpdatedFilePageNo,
                  qint32 MetadataFilePageNo);
    void OpenTable(const QString& TableName, qint32& TableID, qint32& LocksFilePageNo, qint32& MostUpdatedFilePageNo,
                   qint32& MetadataFilePageNo);
    void RemoveTable(const QString& TableName);
    void RenameTable(const QString& OldName, const QString& NewName);
    // Name moves to AsideName and ReplacementName takes Name, in one save of the list.
    void ReplaceTable(const QString& Name, const QString& AsideName, const QString& ReplacementName);

    // The table-list lock between processes, taken by table creation, opening, deletion and renaming.
    void LockTables();
    void UnlockTables();

    qint32 GetDBFileConnectionsCount();
    const QByteArray& GetPassword() const { return FPassword.Password(); }
    bool GetEncrypted() const;
    bool GetSuppressDBHeaderErrors() const;
    void SetSuppressDBHeaderErrors(bool Value);

    TZORDiskPageManager* DiskPageManager() const { return FDiskPageManager.get(); }
    TZORDatabaseTableLockManager* TableLockManager() const { return FTableLockManager.get(); }

    qint32 MaxSessionCount() const { return FMaxSessionCount; }
    void SetMaxSessionCount(qint32 Value) { FMaxSessionCount = Value; }
    int OpenDelayMS() const { return FOpenDelayMS; }
    void SetOpenDelayMS(int Value) { FOpenDelayMS = Value; }
    int OpenTryCount() const { return FOpenTryCount; }
    void SetOpenTryCount(int Value) { FOpenTryCount = Value; }
    qint32 PageCountInExtent() const { return FPageCountInExtent; }
    void SetPageCountInExtent(qint32 Value) { FPageCountInExtent = Value; }
    qint32 PageSize() const { return FPageSize; }
    void SetPageSize(qint32 Value) { FPageSize = Value; }
    const TZORPassword& Password() const { return FPassword; }
    void SetPassword(const TZORPassword& Value) { FPassword = Value; }
private:
    TZORPassword FPassword;
    qint32 FMaxSessionCount = ZORDefaultMaxSessionCount;
    qint32 FPageSize = 4096;
    qint32 FPageCountInExtent = 8;
    bool FSingleUserConnected = false;

    // Waits. The table-list lock: 200 tries 20 ms apart. A file another process holds exclusively
    // and the file's header lock: 4500 tries 20 ms apart (about 90 s, as a long commit may hold
    // them). Tests shorten them.
    int FTablesLockTryCount = 200;
    int FTablesLockDelayMS = 20;
    int FOpenTryCount = 4500;
    int FOpenDelayMS = 20;

private:
    // Frees the internal-file objects, the lock manager and the page manager; closes the file.
    void FreeFileObjects();
    TZORTableListFile& TableList(int NilCode, const char* Operation) const;

    std::unique_ptr<TZORDiskPageManager> FDiskPageManager;
    // Table data kept by KeepTableData, the one used last at the end; off the list of open tables.
    std::vector<std::unique_ptr<TZORTableData>> FKeptTables;
    std::unique_ptr<TZORSystemDirectory> FSystemDir;
    std::unique_ptr<TZORActiveSessionsFile> FActiveSessionsFile;
    std::unique_ptr<TZORTableListFile> FTableListFile;
    std::unique_ptr<TZORDatabaseTableLockManager> FTableLockManager;
};
