#pragma once

// The internal files that describe a disk database as a whole: the system directory (always at
// page 2) that tells where the other system files start, the table list that names every table
// and the start pages of its own files, and the sessions file whose byte locks are the
// connections, so that the connection limit and single-user use hold between processes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORDiskPageManager;
class TZORInternalDBTransactedAccessFile;
class TZORInternalDBDirectAccessFile;

enum TZORDBFileType : quint8 { dbftUnknown, dbftTablesList, dbftActiveSessionsList };

// The page the system directory always starts at: the first after the free-space maps.
inline constexpr qint32 ZORSystemDirectoryPageNo = 2;

#pragma pack(push, 1)
struct TZORSystemDirectoryListItem {
    quint8 FileID;
    qint32 FirstPageNo;
};

struct TZORTableListItem {
    quint8 TableName[256];  // length byte, then up to 255 single-byte characters
    qint32 TableID;
    qint32 MetaDataFilePageNo;
    qint32 MostUpdatedFilePageNo;
    qint32 LocksFilePageNo;
};
#pragma pack(pop)
static_assert(sizeof(TZORSystemDirectoryListItem) == 5);
static_assert(sizeof(TZORTableListItem) == 272);

class TZORSystemDirectory {
public:
    explicit TZORSystemDirectory(TZORDiskPageManager* PageManager);
    ~TZORSystemDirectory();

    void CreateDirectory();
    void LoadDirectory();
    void SaveDirectory();
    void CreateFile(TZORDBFileType FileType, qint32 FirstPageNo);
    // Start page of the first file of that type, -1 when there is none.
    qint32 GetFileFirstPageNo(TZORDBFileType FileType) const;

private:
    TZORDiskPageManager* LPageManager;
    std::unique_ptr<TZORInternalDBTransactedAccessFile> FHandle;
    std::vector<TZORSystemDirectoryListItem> FFileList;
};

class TZORTableListFile {
public:
    explicit TZORTableListFile(TZORDiskPageManager* PageManager);
    ~TZORTableListFile();

    qint32 CreateFile();
    void OpenFile(qint32 aStartPageNo);
    void CloseFile();
    void Load();
    void Save();

    // Changes are made in memory; the caller saves them.
    void AddTable(qint32 TableID, const QString& TableName, qint32 MetadataFilePageNo,
                  qint32 MostUpdatedFilePageNo, qint32 LocksFilePageNo);
    void OpenTable(const QString& TableName, qint32& TableID, qint32& MetadataFilePageNo,
                   qint32& MostUpdatedFilePageNo, qint32& LocksFilePageNo) const;
    void RemoveTable(const QString& TableName);
    void RenameTable(const QString& TableName, const QString& NewTableName);
    bool TableExists(const QString& TableName) const;
    void GetTablesList(QStringList& List);

    const std::vector<TZORTableListItem>& TableList() const { return FTableList; }
private:
    std::unique_ptr<TZORInternalDBTransactedAccessFile> FHandle;
    std::vector<TZORTableListItem> FTableList;
    // What the list was last read from, as it lay in the file: a file that still holds it is not
    // read into the list again. Forgotten whenever the list changes in memory.
    QByteArray FLoadedStored;
    qint32 FLoadedSize = 0;
    quint8 FLoadedAlgorithm = 0;
    bool FLoadedKnown = false;
    // The last name looked up, as stored names are written: a statement asks for the same few.
    mutable QString FLookedUpName;
    mutable QByteArray FLookedUpBytes;
    void ForgetLoaded() { FLoadedKnown = false; }

private:
    TZORDiskPageManager* LPageManager;
    TZORInternalDBTransactedAccessFile& Handle(const char* Operation) const;
    // Index of the table, names compared with ASCII letters upper-cased; -1 when unknown.
    qint32 FindTable(const QString& TableName) const;
};

class TZORActiveSessionsFile {
public:
    explicit TZORActiveSessionsFile(TZORDiskPageManager* PageManager);
    ~TZORActiveSessionsFile();

    qint32 CreateFile(qint32 aMaxSessionCount);
    void OpenFile(qint32 aStartPageNo);
    void CloseFile();

    // The slot number that becomes the session id.
    qint32 MultiUserConnect();
    void MultiUserDisconnect(qint32 SessionID);
    // False when anybody holds a slot; nothing is locked then.
    bool SingleUserConnect();
    void SingleUserDisconnect();
    // Slots held by anybody, this process included.
    qint32 GetDBFileConnectionsCount();

    TZORInternalDBDirectAccessFile* Handle() const { return FHandle.get(); }
    int LockRetryCount() const { return FLockRetryCount; }
    void SetLockRetryCount(int Value) { FLockRetryCount = Value; }
    int LockRetryDelayMS() const { return FLockRetryDelayMS; }
    void SetLockRetryDelayMS(int Value) { FLockRetryDelayMS = Value; }
    qint32 MaxSessionCount() const { return FMaxSessionCount; }
    void SetMaxSessionCount(qint32 Value) { FMaxSessionCount = Value; }
private:
    std::unique_ptr<TZORInternalDBDirectAccessFile> FHandle;
    qint32 FMaxSessionCount = 0;

    // Waiting for the sessions file's own lock, which keeps the slot searches of two processes
    // apart: about 90 s.
    int FLockRetryCount = 4500;
    int FLockRetryDelayMS = 20;

private:
    TZORDiskPageManager* LPageManager;
    TZORInternalDBDirectAccessFile& Handle(const char* Operation) const;
    // Runs Work under the file lock; ErrorCode is the operation's code for a lock that cannot be
    // had or released.
    template <class F>
    auto UnderFileLock(int ErrorCode, F Work);
};
