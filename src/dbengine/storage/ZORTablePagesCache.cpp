/*
 * Keeps lock counts and a loaded change state for each pair of session and table. A manager call
 * finds the session slot, then the table entry, creating what is not there yet, and passes the
 * work on to that entry. A state recorded through SetIsMostUpdatedLoaded lasts until both lock
 * counts are back at zero. GetWorkTableState reads the top of the session's work stack, so work
 * must have begun, a lock be held and a state be loaded before it returns true.
 */
#include "dbengine/storage/ZORTablePagesCache.h"

#include "dbengine/core/ZORException.h"

#include <algorithm>

TZORDTPCTableInfo& TZORDTPCSessionInfo::TableInfo(qint32 TableID) {
    for (TZORDTPCTableInfo& t : FTableInfo)
        if (t.TableID() == TableID) return t;
    // Growing the vector can move its entries, so a reference returned earlier for this session
    // may dangle once a new table id is added.
    return FTableInfo.emplace_back(TableID);
}

TZORDTPCSessionInfo& TZORDiskTablePagesCacheManager::SessionInfo(qint32 SessionID) {
    // Widened before the addition, so that an id near the qint32 maximum cannot overflow. Id -2
    // gives slot 0, while -3 gives -1 and throws.
    const qint64 index = qint64(SessionID) + 2;
    if (index < 0) throw EZORException(20186, QStringLiteral("Invalid Session ID"));
    // Skipped slots stay null until used. Growth moves the pointers and not the sessions, so
    // references to sessions stay valid.
    if (qint64(FSessionInfo.size()) <= index) FSessionInfo.resize(size_t(index + 1));
    auto& entry = FSessionInfo[size_t(index)];
    if (!entry) entry = std::make_unique<TZORDTPCSessionInfo>();
    return *entry;
}

void TZORDTPCTableInfo::CountLock(bool ReadWrite) {
    // The first lock starts from a blank state: what was loaded under an earlier lock may be stale.
    if (FTableSLockCount == 0 && FTableRWLockCount == 0) Clear();
    ++(ReadWrite ? FTableRWLockCount : FTableSLockCount);
}

void TZORDTPCTableInfo::CountUnlock(bool ReadWrite) {
    qint32& count = ReadWrite ? FTableRWLockCount : FTableSLockCount;
    // An unlock without a matching lock leaves the count at 0 instead of making it negative.
    if (count > 0) --count;
    if (FTableSLockCount == 0 && FTableRWLockCount == 0) Clear();
}

void TZORDiskTablePagesCacheManager::TableIsSLocked(qint32 SessionID, qint32 TableID) {
    TZORDTPCTableInfo& t = SessionInfo(SessionID).TableInfo(TableID);
    t.CountLock(false);
}

void TZORDiskTablePagesCacheManager::TableIsSUnlocked(qint32 SessionID, qint32 TableID) {
    TZORDTPCTableInfo& t = SessionInfo(SessionID).TableInfo(TableID);
    t.CountUnlock(false);
}

void TZORDiskTablePagesCacheManager::TableIsRWLocked(qint32 SessionID, qint32 TableID) {
    TZORDTPCTableInfo& t = SessionInfo(SessionID).TableInfo(TableID);
    t.CountLock(true);
}

void TZORDiskTablePagesCacheManager::TableIsRWUnlocked(qint32 SessionID, qint32 TableID) {
    TZORDTPCTableInfo& t = SessionInfo(SessionID).TableInfo(TableID);
    t.CountUnlock(true);
}

bool TZORDiskTablePagesCacheManager::GetIsMostUpdatedLoaded(qint32 SessionID, qint32 TableID) {
    return SessionInfo(SessionID).TableInfo(TableID).IsMostUpdatedLoaded();
}

void TZORDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(qint32 SessionID, qint32 TableID,
                                                            qint32 TableState) {
    TZORDTPCTableInfo& t = SessionInfo(SessionID).TableInfo(TableID);
    t.MostUpdatedLoaded(TableState);
}

void TZORDiskTablePagesCacheManager::BeginWorkWithTable(qint32 SessionID, qint32 TableID) {
    SessionInfo(SessionID).BeginWork(TableID);
}

void TZORDiskTablePagesCacheManager::EndWorkWithTable(qint32 SessionID, qint32 TableID) {
    SessionInfo(SessionID).EndWork(TableID);
}

void TZORDTPCSessionInfo::EndWork(qint32 TableID) {
    // The search runs from the back: with 5, 7, 5 on the stack, ending 5 leaves 5, 7, and table 7
    // is current again. An id that is not there is ignored.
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
    // Both outputs are filled even when the result is false for want of a lock or a state; the
    // state is then -1 if none is loaded.
    WorkTableID = t.TableID();
    WorkTableState = t.TableState();
    return t.TableSLockCount() + t.TableRWLockCount() > 0 && t.IsMostUpdatedLoaded();
}
