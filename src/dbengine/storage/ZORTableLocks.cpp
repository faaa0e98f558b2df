/*
 * Grants and releases table and record locks in two layers: byte locks in each table's locks file
 * hold against other processes, and per-session lists in the manager record what each session
 * owns. A request first consults the session's list, where a lock already held or covered by a
 * stronger one is only recorded; otherwise the manager takes the file lock, checks the other
 * sessions' bytes, sets its own byte and records the lock. Release runs the other way and first
 * turns covered locks into real bytes. The commit and rollback helpers build on the same two
 * steps, and one critical section guards the lists.
 */
#include "dbengine/storage/ZORTableLocks.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORInternalFiles.h"
#include "platform/runtime/SystemInfo.h"

#include <QtEndian>

#include <algorithm>
#include <functional>

namespace {

constexpr int ZORLockTypeCount = 7;

// Held (row) against requested (column), in the order ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX.
constexpr bool ZORLockCompatibility[ZORLockTypeCount][ZORLockTypeCount] = {
    {true, true, true, true, true, true, false},       // ltIS
    {true, true, true, true, false, true, false},      // ltS
    {true, true, true, false, true, true, false},      // ltSIRW
    {true, true, false, false, false, true, false},    // ltXIRW
    {true, false, true, false, false, true, false},    // ltRW
    {true, true, true, true, true, true, false},       // ltU
    {false, false, false, false, false, false, false}  // ltX
};

// Bytes per session in a locks file: six lock bytes and the six bytes of the locked record's id.
constexpr qint32 ZORLockBytesPerSession = 12;
constexpr qint32 ZORRecordIDSize = 6;

// Raised for a session number outside 0 to the maximum count minus 1, both for the bytes of a
// locks file and for the manager's lists.
[[noreturn]] void RaiseTooManySessions() {
    throw EZORException(20200,
                        QStringLiteral("Cannot set table lock. Try to repair the database or increase number "
                                       "of allowed connections"));
}

// The manager's critical section, left while a waiting loop sleeps unless the caller holds it
// for the whole operation.
class TSectionHold {
public:
    // With Take false nothing is entered or left here, so SleepOutside then sleeps while the
    // caller's own entry stays in force.
    TSectionHold(kv::rt::TCriticalSection& Section, bool Take) : FSection(Section), FHeld(Take) {
        if (FHeld) FSection.Enter();
    }
    ~TSectionHold() {
        if (FHeld) FSection.Leave();
    }
    // A copy would leave the section a second time on destruction.
    TSectionHold(const TSectionHold&) = delete;
    TSectionHold& operator=(const TSectionHold&) = delete;

    // Gives up only the entry made by this object. When a calling method holds the section too, as
    // UnlockTable does around SetPhysicalLockForWeakerLocks, that outer entry stays. Other threads
    // may run during the sleep, so list positions found before it must not be relied on
    // afterwards.
    void SleepOutside(int Milliseconds) {
        if (FHeld) FSection.Leave();
        kv::rt::Sleep(quint32(std::max(Milliseconds, 0)));
        if (FHeld) FSection.Enter();
    }
    bool WaitOutside(const std::function<bool()>& Lock, int RetryCount, int DelayMS) {
        return ZORWaitForLock(Lock, RetryCount, DelayMS,
                              [this](int Milliseconds) { SleepOutside(Milliseconds); });
    }

private:
    kv::rt::TCriticalSection& FSection;
    bool FHeld;
};

}  // namespace

// Both types index the matrix, so a value past ltX is refused before the lookup. The matrix is not
// symmetric: a held ltSIRW blocks a requested ltXIRW, and so does the reverse, but a held ltU
// admits ltRW just as ltRW admits ltU; always pass the held type first.
bool ZORIsLockCompatible(TZORLockType Held, TZORLockType Requested) {
    if (Held >= ZORLockTypeCount || Requested >= ZORLockTypeCount) return false;
    return ZORLockCompatibility[Held][Requested];
}

// ---- table locks file -------------------------------------------------------------------------

TZORTableLocksFile::TZORTableLocksFile(TZORDiskPageManager* PageManager) : LPageManager(PageManager) {}

TZORTableLocksFile::~TZORTableLocksFile() = default;

TZORInternalDBDirectAccessFile& TZORTableLocksFile::Handle(int NilCode) const {
    if (!FHandle) throw EZORException(NilCode, QStringLiteral("Nil pointer occured"));
    return *FHandle;
}

// With a maximum of 0, as after CloseFile or DeleteFile, every session number raises.
void TZORTableLocksFile::CheckSession(qint32 SessionID) const {
    // A byte outside the session's own would be another session's lock.
    if (SessionID < 0 || SessionID >= FMaxSessionCount) RaiseTooManySessions();
}

// Reuses an existing handle object. The size follows from the session count: 10 sessions give 120
// bytes, and a negative count is treated as 0.
qint32 TZORTableLocksFile::CreateFile(qint32 aMaxSessionCount) {
    if (!FHandle) FHandle = std::make_unique<TZORInternalDBDirectAccessFile>(LPageManager, pgtTableLocks);
    FHandle->CreateFile(ZORLockBytesPerSession * std::max(aMaxSessionCount, 0));
    FMaxSessionCount = std::max(aMaxSessionCount, 0);
    return FHandle->GetStartPageNo();
}

// The new handle replaces the old one only after opening and sizing have succeeded, so an
// exception leaves the object as it was. The session count comes from the file itself: 120 bytes
// mean 10 sessions, which keeps byte positions equal for everyone using the file.
void TZORTableLocksFile::OpenFile(qint32 aStartPageNo) {
    auto handle = std::make_unique<TZORInternalDBDirectAccessFile>(LPageManager, pgtTableLocks);
    handle->OpenFile(aStartPageNo);
    FMaxSessionCount = handle->GetFileSize() / ZORLockBytesPerSession;
    FHandle = std::move(handle);
}

void TZORTableLocksFile::CloseFile() {
    FHandle.reset();
    FMaxSessionCount = 0;
}

void TZORTableLocksFile::DeleteFile() {
    Handle(10483).DeleteFile(-1);
    FMaxSessionCount = 0;
}

qint32 TZORTableLocksFile::GetStartPageNo() const {
    return Handle(10483).GetStartPageNo();
}

// Sets the byte without testing compatibility; the caller does that first, under the file lock.
// ltX is refused because it has no byte: its place would fall into the record ids.
bool TZORTableLocksFile::LockTable(qint32 SessionID, TZORLockType LockType) {
    TZORInternalDBDirectAccessFile& file = Handle(10489);
    CheckSession(SessionID);
    if (LockType == ltX) return false;
    // With 10 sessions, ltRW (4) of session 3 is byte 4 * 10 + 3 = 43.
    return file.LockByte(LockType * FMaxSessionCount + SessionID);
}

bool TZORTableLocksFile::UnlockTable(qint32 SessionID, TZORLockType LockType) {
    TZORInternalDBDirectAccessFile& file = Handle(10494);
    CheckSession(SessionID);
    if (LockType == ltX) return false;
    return file.UnlockByte(LockType * FMaxSessionCount + SessionID);
}

// For ltX the answer is false, since no byte shows it; a caller that has obtained the file lock
// already knows that no other session holds ltX.
bool TZORTableLocksFile::IsTableLockedByAnyOtherSession(qint32 SessionID, TZORLockType LockType) {
    TZORInternalDBDirectAccessFile& file = Handle(10490);
    if (LockType == ltX) return false;
    CheckSession(SessionID);
    const qint32 base = LockType * FMaxSessionCount;
    // Tests the type's bytes on both sides of the session's own. With 10 sessions, session 3 and
    // ltS, these are bytes 10 to 12 and 14 to 19; for the first or last session one side has
    // length 0.
    return file.IsRegionLocked(base, SessionID) ||
           file.IsRegionLocked(base + SessionID + 1, FMaxSessionCount - SessionID - 1);
}

// Looks only for held types that conflict with the request. For ltRW these are ltS, ltXIRW, ltRW
// and ltX; for ltX it is every type. The caller must keep the file lock from this test until its
// byte is set, or another process could take a conflicting lock in between.
bool TZORTableLocksFile::IsTableLockAllowed(qint32 SessionID, TZORLockType LockType,
                                            bool AllowXIRWAfterSIRW) {
    for (int held = ltIS; held <= ltX; ++held) {
        const auto t = TZORLockType(held);
        if (ZORIsLockCompatible(t, LockType)) continue;
        // The exemption lets ltXIRW in beside other sessions' ltSIRW, which the matrix forbids;
        // ltXIRW and ltRW held by others still refuse it.
        if (AllowXIRWAfterSIRW && LockType == ltXIRW && t == ltSIRW) continue;
        if (IsTableLockedByAnyOtherSession(SessionID, t)) return false;
    }
    return true;
}

// Stores the page number in four bytes and the item number in two, little-endian, behind the six
// groups of lock bytes. With 10 sessions, session 3 writes at 6 * 10 + 6 * 3 = 78.
void TZORTableLocksFile::WriteLockedRecordID(qint32 SessionID, const TZORPageItemID& RecordID) {
    TZORInternalDBDirectAccessFile& file = Handle(10491);
    CheckSession(SessionID);
    char bytes[ZORRecordIDSize];
    qToLittleEndian<qint32>(RecordID.PageNo, bytes);
    qToLittleEndian<quint16>(RecordID.PageItemNo, bytes + 4);
    file.WriteBuffer(bytes, ZORRecordIDSize, 6 * FMaxSessionCount + ZORRecordIDSize * SessionID);
}

// Takes the session's single record byte, then writes the id that tells others which record it
// stands for. If the write throws, the byte is released again, so no byte stays locked with an
// outdated id behind it.
bool TZORTableLocksFile::LockRecord(qint32 SessionID, const TZORPageItemID& RecordID) {
    TZORInternalDBDirectAccessFile& file = Handle(10491);
    CheckSession(SessionID);
    const qint32 byteNo = ltU * FMaxSessionCount + SessionID;
    if (!file.LockByte(byteNo)) return false;
    {
        const auto cleanUp = ZOROnThrow([&] { file.UnlockByte(byteNo); });
        WriteLockedRecordID(SessionID, RecordID);
    }
    return true;
}

bool TZORTableLocksFile::UnlockRecord(qint32 SessionID) {
    TZORInternalDBDirectAccessFile& file = Handle(10492);
    CheckSession(SessionID);
    return file.UnlockByte(ltU * FMaxSessionCount + SessionID);
}

// The byte only says that a session has some record locked, so the id behind it must be compared
// as well. The region test first answers the common case of no other record locks without visiting
// each session.
bool TZORTableLocksFile::IsRecordLockedByAnyOtherSession(qint32 SessionID, const TZORPageItemID& RecordID) {
    TZORInternalDBDirectAccessFile& file = Handle(10493);
    CheckSession(SessionID);
    const qint32 base = ltU * FMaxSessionCount;
    if (!file.IsRegionLocked(base, SessionID) &&
        !file.IsRegionLocked(base + SessionID + 1, FMaxSessionCount - SessionID - 1))
        return false;
    for (qint32 other = 0; other < FMaxSessionCount; ++other) {
        // An id is read only behind a locked byte, because UnlockRecord leaves the old id in
        // place.
        if (other == SessionID || !file.IsByteLocked(base + other)) continue;
        char bytes[ZORRecordIDSize];
        if (file.ReadBuffer(bytes, ZORRecordIDSize, 6 * FMaxSessionCount + ZORRecordIDSize * other) !=
            ZORRecordIDSize)
            continue;
        if (qFromLittleEndian<qint32>(bytes) == RecordID.PageNo &&
            qFromLittleEndian<quint16>(bytes + 4) == RecordID.PageItemNo)
            return true;
    }
    return false;
}

bool TZORTableLocksFile::LockFile() {
    if (!FHandle) ZORRaiseClosedInternalFile(20156, "LockFile");
    return FHandle->LockFile();
}

bool TZORTableLocksFile::UnlockFile() {
    if (!FHandle) ZORRaiseClosedInternalFile(20156, "UnlockFile");
    return FHandle->UnlockFile();
}

// ---- lock list --------------------------------------------------------------------------------

TZORTableLockList::~TZORTableLockList() = default;

qint32 TZORTableLockList::Find(TZORLockType LockType, qint32 LocksFilePageNo) const {
    for (size_t i = 0; i < FLockList.size(); ++i)
        if (FLockList[i].LockType == LockType && FLockList[i].LocksFilePageNo == LocksFilePageNo)
            return qint32(i);
    return -1;
}

// A repeated lock only raises the count; the existing item keeps its own physical flag and
// exemption flag, and the arguments are ignored.
void TZORTableLockList::AddLock(TZORLockType LockType, qint32 LocksFilePageNo, bool HasPhysicalLock,
                                bool IsXIRWAfterSIRWAllowed) {
    const qint32 i = Find(LockType, LocksFilePageNo);
    if (i >= 0) {
        ++FLockList[size_t(i)].Count;
        return;
    }
    FLockList.push_back({LockType, LocksFilePageNo, 1, HasPhysicalLock, IsXIRWAfterSIRWAllowed});
}

// Reports a physical lock only when the item is really erased, which tells the caller to release
// the byte. With a count of 3, two calls report false and the third reports the item's flag;
// IgnoreCount erases at once.
void TZORTableLockList::RemoveLock(TZORLockType LockType, qint32 LocksFilePageNo, bool& HasPhysicalLock,
                                   bool IgnoreCount) {
    const qint32 i = Find(LockType, LocksFilePageNo);
    if (i < 0) throw EZORException(20202, QStringLiteral("Cannot remove table lock. Lock not found"));
    TZORTableLockItem& item = FLockList[size_t(i)];
    --item.Count;
    HasPhysicalLock = false;
    if (item.Count <= 0 || IgnoreCount) {
        HasPhysicalLock = item.HasPhysicalLock;
        FLockList.erase(FLockList.begin() + i);
    }
}

bool TZORTableLockList::LockExists(TZORLockType LockType, qint32 LocksFilePageNo) const {
    return Find(LockType, LocksFilePageNo) >= 0;
}

// Matches the exemption flag too, so a caller can tell an ltXIRW granted under the strict rule
// from one recorded as exempt.
bool TZORTableLockList::LockExists(TZORLockType LockType, qint32 LocksFilePageNo,
                                   bool IsXIRWAfterSIRWAllowed) const {
    const qint32 i = Find(LockType, LocksFilePageNo);
    return i >= 0 && FLockList[size_t(i)].IsXIRWAfterSIRWAllowed == IsXIRWAfterSIRWAllowed;
}

bool TZORTableLockList::StrongerLockExists(TZORLockType LockType, qint32 LocksFilePageNo) const {
    for (const TZORTableLockItem& item : FLockList)
        if (item.LocksFilePageNo == LocksFilePageNo && item.LockType != LockType &&
            IsLockStronger(item.LockType, LockType))
            return true;
    return false;
}

// Compares the matrix columns of A and B. ltRW admits ltIS, ltSIRW and ltU, all of which ltS
// admits too, so ltRW covers ltS. ltXIRW does not cover ltRW, because it admits ltS and ltRW does
// not. ltIS and ltU have equal columns and cover each other.
bool TZORTableLockList::IsLockStronger(TZORLockType A, TZORLockType B) {
    for (int t = ltIS; t <= ltX; ++t)
        if (ZORIsLockCompatible(TZORLockType(t), A) && !ZORIsLockCompatible(TZORLockType(t), B)) return false;
    return true;
}

void TZORTableLockList::SetPhysicalLock(qint32 ItemNo) {
    FLockList[size_t(ItemNo)].HasPhysicalLock = true;
}

// Equal strength counts as weaker here, so an ltIS recorded under an ltU is found as well.
bool TZORTableLockList::IsWeakerNonPhysicalLock(qint32 ItemNo, TZORLockType LockType) const {
    const TZORTableLockItem& item = FLockList[size_t(ItemNo)];
    return IsLockStronger(LockType, item.LockType) && !item.HasPhysicalLock;
}

void TZORTableLockList::CheckNoLocks() const {
    if (!FLockList.empty()) throw EZORException(20201, QStringLiteral("Some table locks still exist"));
}

// ---- lock manager -----------------------------------------------------------------------------

TZORDatabaseTableLockManager::TZORDatabaseTableLockManager(qint32 MaxSessionCount,
                                                           TZORDiskPageManager* PageManager)
    : FMaxSessionCount(std::max(MaxSessionCount, 0)), LPageManager(PageManager) {
    // The slots start empty and the vector keeps this size, so a session number can serve as an
    // index.
    FSessionLockList.resize(size_t(FMaxSessionCount));
}

TZORDatabaseTableLockManager::~TZORDatabaseTableLockManager() = default;

// Creates the list on first use. Each list has its own allocation, so the returned reference stays
// valid while other sessions' lists are created.
TZORTableLockList& TZORDatabaseTableLockManager::SessionLocks(qint32 SessionID) {
    if (SessionID < 0 || SessionID >= FMaxSessionCount) RaiseTooManySessions();
    auto& list = FSessionLockList[size_t(SessionID)];
    if (!list) list = std::make_unique<TZORTableLockList>();
    return *list;
}

// Returns false when the tries run out, and at once for a second ltSIRW of the same session. Pass
// NoThreadLock only while already holding the section; the waits then keep it held.
bool TZORDatabaseTableLockManager::LockTable(qint32 SessionID, TZORLockType LockType,
                                             TZORTableLocksFile& TableLocksFile, int aTryCount, int aDelayMS,
                                             bool NoThreadLock, bool AllowXIRWAfterSIRW) {
    // Nothing is recorded in exclusive mode, which is why UnlockTable takes the same early exit.
    if (LPageManager->Exclusive()) return true;
    TSectionHold hold(FCSect, !NoThreadLock);
    TZORTableLockList& locks = SessionLocks(SessionID);
    const qint32 table = TableLocksFile.GetStartPageNo();
    if (locks.LockExists(LockType, table)) {
        if (LockType == ltSIRW) return false;
        locks.AddLock(LockType, table, false, true);
        return true;
    }
    // The stronger lock already keeps out whatever this one would, so no byte is needed until that
    // one goes.
    if (locks.StrongerLockExists(LockType, table)) {
        locks.AddLock(LockType, table, false, true);
        return true;
    }
    for (int attempt = 0; attempt < aTryCount; ++attempt) {
        // The file lock makes the test and the setting of the byte one step for all processes. It
        // also fails to come while another session holds ltX, which is how that lock blocks every
        // other type.
        if (TableLocksFile.LockFile()) {
            bool granted = false;
            {
                // Covers both a failing test and the exception below; without it the file lock
                // would stay and shut out the table.
                const auto cleanUp = ZOROnThrow([&] { TableLocksFile.UnlockFile(); });
                if (TableLocksFile.IsTableLockAllowed(SessionID, LockType, AllowXIRWAfterSIRW)) {
                    if (LockType != ltX && !TableLocksFile.LockTable(SessionID, LockType))
                        throw EZORException(20203, QStringLiteral("Cannot set table lock"));
                    locks.AddLock(LockType, table, true, AllowXIRWAfterSIRW);
                    granted = true;
                }
            }
            // The exclusive lock is the file lock itself.
            if (!granted || LockType != ltX) TableLocksFile.UnlockFile();
            if (granted) return true;
        }
        if (attempt + 1 < aTryCount) {
            // Waits half the delay plus a random part, so that competing sessions do not retry in
            // step: a delay of 100 gives 50 ms plus a random share of another 50.
            const int half = std::max(aDelayMS, 0) / 2;
            hold.SleepOutside(half + (half > 0 ? kv::rt::Random(half) : 0));
        }
    }
    return false;
}

// A lock the session does not hold raises, unless IgnoreIfNoLock is set. While the count stays
// above zero, or when the lock was only recorded, just the list changes.
bool TZORDatabaseTableLockManager::UnlockTable(qint32 SessionID, TZORLockType LockType,
                                               TZORTableLocksFile& TableLocksFile, bool IgnoreIfNoLock,
                                               bool IgnoreCount) {
    if (LPageManager->Exclusive()) return true;
    TSectionHold hold(FCSect, true);
    TZORTableLockList& locks = SessionLocks(SessionID);
    const qint32 table = TableLocksFile.GetStartPageNo();
    if (!locks.LockExists(LockType, table) && IgnoreIfNoLock) return true;
    bool hasPhysicalLock = false;
    locks.RemoveLock(LockType, table, hasPhysicalLock, IgnoreCount);
    bool result = true;
    if (hasPhysicalLock && !locks.LockExists(LockType, table)) {
        // Covered locks get their bytes before the stronger lock is released, so the table is
        // never left unprotected between the two. A session with ltX and a recorded ltIS takes the
        // ltIS byte first and only then gives up the file lock.
        result = SetPhysicalLockForWeakerLocks(SessionID, LockType, TableLocksFile);
        if (result)
            result = hold.WaitOutside(
                [&] {
                    if (LockType == ltX) return TableLocksFile.UnlockFile();
                    // A false result here means the file lock is busy and the wait goes on; a byte
                    // that cannot be released raises instead of being retried.
                    if (!TableLocksFile.LockFile()) return false;
                    const bool byteReleased = TableLocksFile.UnlockTable(SessionID, LockType);
                    TableLocksFile.UnlockFile();
                    if (!byteReleased) throw EZORException(20204, QStringLiteral("Cannot unlock table"));
                    return true;
                },
                FUnlockRetryCount, FUnlockRetryDelayMS);
    }
    // The item was erased above, so a failed release records it again, with a count of 1, and the
    // unlock can be repeated.
    if (!result) locks.AddLock(LockType, table, hasPhysicalLock, true);
    return result;
}

bool TZORDatabaseTableLockManager::SetPhysicalLockForWeakerLocks(qint32 SessionID, TZORLockType LockType,
                                                                 TZORTableLocksFile& TableLocksFile) {
    TSectionHold hold(FCSect, true);
    TZORTableLockList& locks = SessionLocks(SessionID);
    const qint32 table = TableLocksFile.GetStartPageNo();
    // The exclusive lock already holds the file lock.
    if (LockType != ltX &&
        !hold.WaitOutside([&] { return TableLocksFile.LockFile(); }, FUnlockRetryCount, FUnlockRetryDelayMS))
        return false;
    // Every weaker lock must become physical before the stronger one goes: one that stays only
    // recorded would protect nothing against other processes.
    bool result = true;
    {
        const auto cleanUp = ZOROnThrow([&] { if (LockType != ltX) TableLocksFile.UnlockFile(); });
        // A failed byte does not end the loop. Locks that did become physical are marked and are
        // passed over when the unlock is tried again.
        for (qint32 i = 0; i < locks.Count(); ++i) {
            const TZORTableLockItem& item = locks.Item(i);
            if (item.LocksFilePageNo != table || !locks.IsWeakerNonPhysicalLock(i, LockType)) continue;
            if (TableLocksFile.LockTable(SessionID, item.LockType))
                locks.SetPhysicalLock(i);
            else
                result = false;
        }
    }
    if (LockType != ltX) TableLocksFile.UnlockFile();
    return result;
}

// A session can lock one record per table at a time, since it has a single byte and a single id
// there; a second request returns false.
bool TZORDatabaseTableLockManager::LockRecord(qint32 SessionID, TZORTableLocksFile& TableLocksFile,
                                              const TZORPageItemID& RecordID, int aTryCount, int aDelayMS) {
    // Taken before entering the section, so time spent waiting for other threads counts against
    // the budget.
    const quint32 started = kv::rt::GetTickCount();
    TSectionHold hold(FCSect, true);
    TZORTableLockList& locks = SessionLocks(SessionID);
    const qint32 table = TableLocksFile.GetStartPageNo();
    if (locks.LockExists(ltU, table)) return false;
    if (locks.LockExists(ltX, table) || locks.LockExists(ltXIRW, table, false)) {
        // Only recorded now, but it becomes physical when the table lock goes; other sessions
        // must then find the right record behind the byte. A read-only file edits nothing.
        if (LPageManager->DatabaseFile().AccessMode() == amReadWrite)
            TableLocksFile.WriteLockedRecordID(SessionID, RecordID);
        locks.AddLock(ltU, table, false, true);
        return true;
    }
    // Widened to 64 bits before multiplying so that large settings do not overflow. The loop ends
    // at the try count or the budget, whichever comes first; 5 tries with a delay of 0 give a
    // budget of 0 and therefore one attempt.
    const qint64 budgetMS = qint64(std::max(aTryCount, 0)) * std::max(aDelayMS, 0);
    for (int attempt = 0; attempt < aTryCount; ++attempt) {
        if (TableLocksFile.LockFile()) {
            bool granted = false;
            {
                // The file lock is needed only while testing and setting; afterwards the record
                // byte alone keeps the record, so the file lock goes on success, refusal and
                // exception alike.
                const auto cleanUp = ZORFinally([&] { TableLocksFile.UnlockFile(); });
                if (!TableLocksFile.IsRecordLockedByAnyOtherSession(SessionID, RecordID)) {
                    if (!TableLocksFile.LockRecord(SessionID, RecordID))
                        throw EZORException(20205, QStringLiteral("Cannot lock record"));
                    locks.AddLock(ltU, table, true, false);
                    granted = true;
                }
            }
            if (granted) return true;
        }
        if (attempt + 1 >= aTryCount || qint64(kv::rt::GetTickCount() - started) >= budgetMS) break;
        hold.SleepOutside(aDelayMS);
    }
    return false;
}

// The record id is not needed, because the session's one byte in this table identifies the lock.
bool TZORDatabaseTableLockManager::UnlockRecord(qint32 SessionID, TZORTableLocksFile& TableLocksFile,
                                                const TZORPageItemID&) {
    TSectionHold hold(FCSect, true);
    TZORTableLockList& locks = SessionLocks(SessionID);
    const qint32 table = TableLocksFile.GetStartPageNo();
    if (!locks.LockExists(ltU, table)) return false;
    bool hasPhysicalLock = false;
    locks.RemoveLock(ltU, table, hasPhysicalLock, false);
    if (!hasPhysicalLock) return true;
    if (!hold.WaitOutside([&] { return TableLocksFile.LockFile(); }, FUnlockRetryCount,
                          FUnlockRetryDelayMS)) {
        // The byte is still held: keep it on the books so that a later unlock can release it.
        locks.AddLock(ltU, table, true, false);
        return false;
    }
    const bool released = TableLocksFile.UnlockRecord(SessionID);
    TableLocksFile.UnlockFile();
    if (!released) throw EZORException(20206, QStringLiteral("Cannot unlock record"));
    return true;
}

// Takes no file lock and reserves nothing: the answer may change as soon as it is given, so use
// LockRecord to claim a record.
bool TZORDatabaseTableLockManager::IsRecordLocked(qint32 SessionID, TZORTableLocksFile& TableLocksFile,
                                                  const TZORPageItemID& RecordID) {
    TSectionHold hold(FCSect, true);
    return TableLocksFile.IsRecordLockedByAnyOtherSession(SessionID, RecordID);
}

// Gives every table with a record lock an ltSIRW too. On failure the locks already added stay, and
// a later call skips those tables.
bool TZORDatabaseTableLockManager::AddSIRWLocksToULocks(qint32 SessionID) {
    TSectionHold hold(FCSect, true);
    TZORTableLockList& locks = SessionLocks(SessionID);
    // The table numbers are copied first because LockTable appends to the list, which would
    // invalidate a running iteration.
    std::vector<qint32> tables;
    for (const TZORTableLockItem& item : locks.LockList())
        if (item.LockType == ltU) tables.push_back(item.LocksFilePageNo);
    for (qint32 table : tables) {
        // LockTable answers a repeated ltSIRW with false, which would be taken for a failure here.
        if (locks.LockExists(ltSIRW, table)) continue;
        TZORTableLocksFile file(LPageManager);
        file.OpenFile(table);
        if (!LockTable(SessionID, ltSIRW, file, FTransactionLockTryCount, FTransactionLockDelayMS, true,
                       true))
            return false;
    }
    return true;
}

// Each table held with ltXIRW also needs ltRW, which other sessions' ltS locks hold off. It is all
// or nothing: if one table cannot be had, the session's ltRW locks are given back and the result
// is false.
bool TZORDatabaseTableLockManager::AddRWLocksBeforeCommit(qint32 SessionID) {
    TSectionHold hold(FCSect, true);
    TZORTableLockList& locks = SessionLocks(SessionID);
    std::vector<qint32> tables;
    for (const TZORTableLockItem& item : locks.LockList())
        if (item.LockType == ltXIRW) tables.push_back(item.LocksFilePageNo);
    bool result = true;
    for (qint32 table : tables) {
        bool covered = false;
        // By the matrix only ltRW and ltX cover ltRW, so a table held with ltXIRW alone goes on to
        // the request below.
        for (const TZORTableLockItem& item : locks.LockList())
            if (item.LocksFilePageNo == table && TZORTableLockList::IsLockStronger(item.LockType, ltRW))
                covered = true;
        if (covered) continue;
        TZORTableLocksFile file(LPageManager);
        file.OpenFile(table);
        if (!LockTable(SessionID, ltRW, file, FTransactionLockTryCount, FTransactionLockDelayMS, true,
                       true)) {
            result = false;
            break;
        }
    }
    if (result) return true;
    // Collects every ltRW of the session, including any held before this call, and releases one
    // count of each.
    std::vector<qint32> rwTables;
    for (const TZORTableLockItem& item : locks.LockList())
        if (item.LockType == ltRW) rwTables.push_back(item.LocksFilePageNo);
    for (qint32 table : rwTables) {
        TZORTableLocksFile file(LPageManager);
        file.OpenFile(table);
        UnlockTable(SessionID, ltRW, file, false, false);
    }
    // An ltRW remains if its count was above 1 or its release failed; that raises instead of
    // returning false.
    for (const TZORTableLockItem& item : locks.LockList())
        if (item.LockType == ltRW) throw EZORException(20234, QStringLiteral("Some table locks still exist"));
    return false;
}

// Drops the session's ltXIRW and ltRW locks whatever their counts, while record locks stay. If the
// ltSIRW locks cannot be added first, it returns false with nothing released.
bool TZORDatabaseTableLockManager::ClearTransactionLocks(qint32 SessionID) {
    TSectionHold hold(FCSect, true);
    // Must come before the release: an ltSIRW covered by ltXIRW is only recorded at first, and
    // unlocking the ltXIRW then turns it into a byte, so the table passes from one lock to the
    // other without a gap.
    if (!AddSIRWLocksToULocks(SessionID)) return false;
    TZORTableLockList& locks = SessionLocks(SessionID);
    // A copy, because UnlockTable erases items from the list being read.
    std::vector<std::pair<TZORLockType, qint32>> held;
    for (const TZORTableLockItem& item : locks.LockList())
        if (item.LockType == ltXIRW || item.LockType == ltRW)
            held.emplace_back(item.LockType, item.LocksFilePageNo);
    for (const auto& [type, table] : held) {
        TZORTableLocksFile file(LPageManager);
        file.OpenFile(table);
        UnlockTable(SessionID, type, file, false, true);
    }
    return true;
}
