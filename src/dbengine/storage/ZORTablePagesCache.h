#pragma once

// Per-session, per-table bookkeeping that lets a session use cached pages without checking them
// against the file: while it holds a shared or read-write lock on the table it works with, and
// has loaded the table's change state, a page last known current for that same state is current.

#include <QtGlobal>

#include <memory>
#include <vector>

class TZORDTPCTableInfo {
public:
    explicit TZORDTPCTableInfo(qint32 TableID = -1) : FTableID(TableID) {}

    qint32 TableID() const { return FTableID; }
    qint32 TableSLockCount() const { return FTableSLockCount; }
    qint32 TableRWLockCount() const { return FTableRWLockCount; }
    bool IsMostUpdatedLoaded() const { return FIsMostUpdatedLoaded; }
    qint32 TableState() const { return FTableState; }
    // One more (or one less) shared or read-write lock; the first lock and the last unlock start
    // from a blank state, since what was loaded under earlier locks may be stale.
    void CountLock(bool ReadWrite);
    void CountUnlock(bool ReadWrite);
    // The table's change state TableState is loaded; a state loaded before is kept.
    void MostUpdatedLoaded(qint32 TableState) {
        if (FIsMostUpdatedLoaded) return;
        FIsMostUpdatedLoaded = true;
        FTableState = TableState;
    }

    void Clear() {
        FIsMostUpdatedLoaded = false;
        FTableState = -1;
    }

private:
    qint32 FTableID = -1;
    qint32 FTableSLockCount = 0;
    qint32 FTableRWLockCount = 0;
    bool FIsMostUpdatedLoaded = false;
    qint32 FTableState = -1;
};

struct TZORDTPCSessionInfo {
    TZORDTPCTableInfo& TableInfo(qint32 TableID);

    const std::vector<TZORDTPCTableInfo>& TableInfo() const { return FTableInfo; }
    const std::vector<qint32>& WorkTableIDs() const { return FWorkTableIDs; }
    void BeginWork(qint32 TableID) { FWorkTableIDs.push_back(TableID); }
    // Nested work with the same table ends from the innermost.
    void EndWork(qint32 TableID);
private:
    std::vector<TZORDTPCTableInfo> FTableInfo;
    // The tables the session works with; the last one is the current table.
    std::vector<qint32> FWorkTableIDs;
};

class TZORDiskTablePagesCacheManager {
public:
    void TableIsSLocked(qint32 SessionID, qint32 TableID);
    void TableIsSUnlocked(qint32 SessionID, qint32 TableID);
    void TableIsRWLocked(qint32 SessionID, qint32 TableID);
    void TableIsRWUnlocked(qint32 SessionID, qint32 TableID);
    bool GetIsMostUpdatedLoaded(qint32 SessionID, qint32 TableID);
    void SetIsMostUpdatedLoaded(qint32 SessionID, qint32 TableID, qint32 TableState);
    void BeginWorkWithTable(qint32 SessionID, qint32 TableID);
    void EndWorkWithTable(qint32 SessionID, qint32 TableID);
    // The loaded state of the current table, when the session holds a lock on it.
    bool GetWorkTableState(qint32 SessionID, qint32& WorkTableState);
    bool GetWorkTableState(qint32 SessionID, qint32& WorkTableID, qint32& WorkTableState);

    // Indexed by session id + 2, so that the system session has the first entry.
    std::vector<std::unique_ptr<TZORDTPCSessionInfo>> FSessionInfo;

private:
    TZORDTPCSessionInfo& SessionInfo(qint32 SessionID);
};
