#include "dbengine/storage/ZORTablePagesCache.h"

#include "dbengine/core/ZORException.h"

#include <algorithm>

TZORDTPCTableInfo& TZORDTPCSessionInfo::TableInfo(qint32 TableID) {
    for (TZORDTPCTableInfo& t : FTableInfo)
        if (t.TableID == TableID) return t;
    FTableInfo.push_back({});
    FTableInfo.back().TableID = TableID;
    return FTableInfo.back();
}

TZORDTPCSessionInfo& TZORDiskTablePagesCacheManager::SessionInfo(qint32 SessionID) {
    const qint64 index = qint64(SessionID) + 2;
    if (index < 0) throw EZORException(20186, QStringLiteral("Invalid Session ID"));
    if (qint64(FSessionInfo.size()) <= index) FSessionInfo.resize(size_t(index + 1));
    auto& entry = FSessionInfo[size_t(index)];
    if (!entry) entry = std::make_unique<TZORDTPCSessionInfo>();
    return *entry;
}

namespace {

void CountLock(TZORDTPCTableInfo& t, qint32& Count) {
    // The first lock starts from a blank state: what was loaded under an earlier lock may be stale.
    if (t.TableSLockCount == 0 && t.TableRWLockCount == 0) t.Clear();
    ++Count;
}

void CountUnlock(TZORDTPCTableInfo& t, qint32& Count) {
    if (Count > 0) --Count;
    if (t.TableSLockCount == 0 && t.TableRWLockCount == 0) t.Clear();
}

}  // namespace

void TZORDiskTablePagesCacheManager::TableIsSLocked(qint32 SessionID, qint32 TableID) {
    TZORDTPCTableInfo& t = SessionInfo(SessionID).TableInfo(TableID);
    CountLock(t, t.TableSLockCount);
}

void TZORDiskTablePagesCacheManager::TableIsSUnlocked(qint32 SessionID, qint32 TableID) {
    TZORDTPCTableInfo& t = SessionInfo(SessionID).TableInfo(TableID);
    CountUnlock(t, t.TableSLockCount);
}

void TZORDiskTablePagesCacheManager::TableIsRWLocked(qint32 SessionID, qint32 TableID) {
    TZORDTPCTableInfo& t = SessionInfo(SessionID).TableInfo(TableID);
    CountLock(t, t.TableRWLockCount);
}

void TZORDiskTablePagesCacheManager::TableIsRWUnlocked(qint32 SessionID, qint32 TableID) {
    TZORDTPCTableInfo& t = SessionInfo(SessionID).TableInfo(TableID);
    CountUnlock(t, t.TableRWLockCount);
}

bool TZORDiskTablePagesCacheManager::GetIsMostUpdatedLoaded(qint32 SessionID, qint32 TableID) {
    return SessionInfo(SessionID).TableInfo(TableID).IsMostUpdatedLoaded;
}

void TZORDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(qint32 SessionID, qint32 TableID,
                                                            qint32 TableState) {
    TZORDTPCTableInfo& t = SessionInfo(SessionID).TableInfo(TableID);
    if (t.IsMostUpdatedLoaded) return;
    t.IsMostUpdatedLoaded = true;
    t.TableState = TableState;
}

void TZORDiskTablePagesCacheManager::BeginWorkWithTable(qint32 SessionID, qint32 TableID) {
    SessionInfo(SessionID).BeginWork(TableID);
}

void TZORDiskTablePagesCacheManager::EndWorkWithTable(qint32 SessionID, qint32 TableID) {
    SessionInfo(SessionID).EndWork(TableID);
}

void TZORDTPCSessionInfo::EndWork(qint32 TableID) {
    auto it = std::find(FWorkTableIDs.rbegin(), FWorkTableIDs.rend(), TableID);
    if (it != FWorkTableIDs.rend()) FWorkTableIDs.erase(std::next(it).base());
}

bool TZORDiskTablePagesCacheManager::GetWorkTableState(qint32 SessionID, qint32& WorkTableState) {
    qint32 table = -1;
    return GetWorkTableState(SessionID, table, WorkTableState);
}

bool TZORDiskTablePagesCacheManager::GetWorkTableState(qint32 SessionID, qint32& WorkTableID,
                                                       qint32& WorkTableState) {
    TZORDTPCSessionInfo& s = SessionInfo(SessionID);
    if (s.WorkTableIDs().empty()) return false;
    const TZORDTPCTableInfo& t = s.TableInfo(s.WorkTableIDs().back());
    WorkTableID = t.TableID;
    WorkTableState = t.TableState;
    return t.TableSLockCount + t.TableRWLockCount > 0 && t.IsMostUpdatedLoaded;
}
