#pragma once

// Table and record locks. Between processes every table has a locks file, a direct internal file
// of 12 * N bytes (N = the maximum number of connections) whose bytes carry operating-system byte
// locks: table lock type L of session S at byte L * N + S, the record lock at 5 * N + S and the
// locked record's id at 6 * N + 6 * S. The exclusive table lock has no byte: it is the locks file's
// own file lock, which every other lock step on the table needs. Within a process the lock
// manager keeps each session's locks; a lock that a stronger lock of the same session already
// covers is only recorded, and becomes physical when the stronger one goes.

#include "dbengine/core/ZORBaseTypes.h"

#include "platform/runtime/CriticalSection.h"

#include <QtGlobal>

#include <memory>
#include <vector>

class TZORDiskPageManager;
class TZORInternalDBDirectAccessFile;

// Whether a lock held by another session lets a session take the requested one.
bool ZORIsLockCompatible(TZORLockType Held, TZORLockType Requested);

class TZORTableLocksFile {
public:
    explicit TZORTableLocksFile(TZORDiskPageManager* PageManager);
    ~TZORTableLocksFile();

    qint32 CreateFile(qint32 aMaxSessionCount);
    void OpenFile(qint32 aStartPageNo);
    void CloseFile();
    void DeleteFile();
    qint32 GetStartPageNo() const;

    bool LockTable(qint32 SessionID, TZORLockType LockType);
    bool UnlockTable(qint32 SessionID, TZORLockType LockType);
    bool IsTableLockedByAnyOtherSession(qint32 SessionID, TZORLockType LockType);
    bool IsTableLockAllowed(qint32 SessionID, TZORLockType LockType, bool AllowXIRWAfterSIRW);
    bool LockRecord(qint32 SessionID, const TZORPageItemID& RecordID);
    bool UnlockRecord(qint32 SessionID);
    bool IsRecordLockedByAnyOtherSession(qint32 SessionID, const TZORPageItemID& RecordID);
    // Puts the id of the session's locked record where other sessions look for it.
    void WriteLockedRecordID(qint32 SessionID, const TZORPageItemID& RecordID);
    bool LockFile();
    bool UnlockFile();

    TZORInternalDBDirectAccessFile* Handle() const { return FHandle.get(); }
    qint32 MaxSessionCount() const { return FMaxSessionCount; }
    void SetMaxSessionCount(qint32 Value) { FMaxSessionCount = Value; }
private:
    std::unique_ptr<TZORInternalDBDirectAccessFile> FHandle;
    qint32 FMaxSessionCount = 0;

private:
    TZORDiskPageManager* LPageManager;
    TZORInternalDBDirectAccessFile& Handle(int NilCode) const;
    void CheckSession(qint32 SessionID) const;
};

struct TZORTableLockItem {
    TZORLockType LockType = ltIS;
    qint32 LocksFilePageNo = -1;
    qint32 Count = 0;
    bool HasPhysicalLock = false;
    bool IsXIRWAfterSIRWAllowed = false;
};

// The locks one session holds, one item per type and table.
class TZORTableLockList {
public:
    ~TZORTableLockList();

    void AddLock(TZORLockType LockType, qint32 LocksFilePageNo, bool HasPhysicalLock,
                 bool IsXIRWAfterSIRWAllowed);
    void RemoveLock(TZORLockType LockType, qint32 LocksFilePageNo, bool& HasPhysicalLock, bool IgnoreCount);
    bool LockExists(TZORLockType LockType, qint32 LocksFilePageNo) const;
    bool LockExists(TZORLockType LockType, qint32 LocksFilePageNo, bool IsXIRWAfterSIRWAllowed) const;
    bool StrongerLockExists(TZORLockType LockType, qint32 LocksFilePageNo) const;
    // Whether A is at least as strong as B: every type compatible with A is compatible with B.
    static bool IsLockStronger(TZORLockType A, TZORLockType B);
    void SetPhysicalLock(qint32 ItemNo);
    bool IsWeakerNonPhysicalLock(qint32 ItemNo, TZORLockType LockType) const;
    // Raises while locks remain; the owner calls it before letting the list go.
    void CheckNoLocks() const;

    qint32 Count() const { return qint32(FLockList.size()); }
    const TZORTableLockItem& Item(qint32 ItemNo) const { return FLockList[size_t(ItemNo)]; }

    const std::vector<TZORTableLockItem>& LockList() const { return FLockList; }
private:
    std::vector<TZORTableLockItem> FLockList;

private:
    qint32 Find(TZORLockType LockType, qint32 LocksFilePageNo) const;
};

class TZORDatabaseTableLockManager {
public:
    TZORDatabaseTableLockManager(qint32 MaxSessionCount, TZORDiskPageManager* PageManager);
    ~TZORDatabaseTableLockManager();

    void Lock() { FCSect.Enter(); }
    void Unlock() { FCSect.Leave(); }

    bool LockTable(qint32 SessionID, TZORLockType LockType, TZORTableLocksFile& TableLocksFile, int aTryCount,
                   int aDelayMS, bool NoThreadLock = false, bool AllowXIRWAfterSIRW = false);
    bool UnlockTable(qint32 SessionID, TZORLockType LockType, TZORTableLocksFile& TableLocksFile,
                     bool IgnoreIfNoLock = false, bool IgnoreCount = false);
    bool LockRecord(qint32 SessionID, TZORTableLocksFile& TableLocksFile, const TZORPageItemID& RecordID,
                    int aTryCount, int aDelayMS);
    bool UnlockRecord(qint32 SessionID, TZORTableLocksFile& TableLocksFile, const TZORPageItemID& RecordID);
    bool IsRecordLocked(qint32 SessionID, TZORTableLocksFile& TableLocksFile, const TZORPageItemID& RecordID);
    bool AddRWLocksBeforeCommit(qint32 SessionID);
    bool ClearTransactionLocks(qint32 SessionID);
    bool AddSIRWLocksToULocks(qint32 SessionID);
    bool SetPhysicalLockForWeakerLocks(qint32 SessionID, TZORLockType LockType,
                                       TZORTableLocksFile& TableLocksFile);

    TZORTableLockList& SessionLocks(qint32 SessionID);

private:
    std::vector<std::unique_ptr<TZORTableLockList>> FSessionLockList;
    qint32 FMaxSessionCount;
    kv::rt::TCriticalSection FCSect;
public:

    // Waits for the locks file's file lock when a lock is released: about 90 s.
    int TransactionLockDelayMS() const { return FTransactionLockDelayMS; }
    void SetTransactionLockDelayMS(int Value) { FTransactionLockDelayMS = Value; }
    int TransactionLockTryCount() const { return FTransactionLockTryCount; }
    void SetTransactionLockTryCount(int Value) { FTransactionLockTryCount = Value; }
    int UnlockRetryCount() const { return FUnlockRetryCount; }
    void SetUnlockRetryCount(int Value) { FUnlockRetryCount = Value; }
    int UnlockRetryDelayMS() const { return FUnlockRetryDelayMS; }
    void SetUnlockRetryDelayMS(int Value) { FUnlockRetryDelayMS = Value; }
private:
    TZORDiskPageManager* LPageManager;
    int FUnlockRetryCount = 4500;
    int FUnlockRetryDelayMS = 20;
    // Waits of the table locks taken at commit and rollback: about 90 s.
    int FTransactionLockTryCount = 900;
    int FTransactionLockDelayMS = 100;
};
