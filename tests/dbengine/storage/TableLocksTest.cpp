/*
 * Checks table and record locking, first as plain rules (compatibility, strength, list
 * bookkeeping), then on a real database file shared by two sides. SetUp creates the file with two
 * locks files and opens it as `me`; StartPeer gives the same path and start pages to a second
 * process that answers one-character commands. A test takes a lock on one side and looks at what
 * the other is refused. The manager lists locks per session, and a listed lock is physical when a
 * byte lock in the locks file backs it. Lock types serve as numbers 0 to 6 in kCompatible, in the
 * commands and in the byte layout.
 */
#include "dbengine/storage/ZORTableLocks.h"

#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORInternalFiles.h"
#include "platform/runtime/SystemInfo.h"

#include "StorageTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace table_locks_test {

using storagetest::NativeError;
using storagetest::TOtherProcess;

namespace {

// Valid session numbers are 0 to N - 1; N itself is refused with error 20200. The locks files are
// created for N sessions, so byte positions in them are multiples of N.
constexpr qint32 N = 4;  // connections
const TZORPageItemID kRecord1{7, 2};
const TZORPageItemID kRecord2{8, 3};

// Whether a lock held by another session (row) lets a session take the requested one (column),
// in the order ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX.
constexpr bool kCompatible[7][7] = {
    {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 0},
    {1, 0, 1, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0},
};

// Multi-user mode is requested so that both processes can have the same file open at once.
void Open(TZORDiskPageManager& m, const QString& file) {
    bool ro = false, repair = false, multi = true;
    m.OpenDatabase(file, {}, ro, repair, false, multi);
}

// One side's database handle, lock manager and the locks files of two tables.
struct TLockSide {
    // Declared first and so destroyed last: the manager and both locks files are built on the raw
    // pointer m.get().
    std::shared_ptr<TZORDiskPageManager> m;
    std::shared_ptr<TZORDatabaseTableLockManager> manager;
    std::shared_ptr<TZORTableLocksFile> a, b;

    // Must run before any other member is used. The start pages are those CreateFile returned, so
    // both sides reach the same locks files.
    void OpenOn(const QString& file, qint32 startA, qint32 startB) {
        m = std::make_shared<TZORDiskPageManager>();
        Open(*m, file);
        manager = std::make_shared<TZORDatabaseTableLockManager>(N, m.get());
        a = std::make_shared<TZORTableLocksFile>(m.get());
        a->OpenFile(startA);
        b = std::make_shared<TZORTableLocksFile>(m.get());
        b->OpenFile(startB);
    }

    // A table lock, or for ltU a record lock on the given record; one attempt.
    bool Take(qint32 session, TZORLockType type, TZORTableLocksFile& file, TZORPageItemID record = kRecord1) {
        // The trailing 1, 0 means one try and no delay, so a conflict shows at once as false.
        return type == ltU ? manager->LockRecord(session, file, record, 1, 0)
                           : manager->LockTable(session, type, file, 1, 0);
    }
    bool Give(qint32 session, TZORLockType type, TZORTableLocksFile& file, TZORPageItemID record = kRecord1) {
        return type == ltU ? manager->UnlockRecord(session, file, record)
                           : manager->UnlockTable(session, type, file);
    }
};

// The other process: session 0 of its own manager. Commands: 'o' opens; 'A' + type takes a lock
// on table A ('a' + type releases it), '0' + type and '7' + type the same on table B; 'x' / 'y'
// lock record 1 / 2 of table A, 'z' releases it; 'L' / 'l' take and release table A's file lock.
struct TLockPeer {
    // The side starts empty, so 'o' has to be the first command; the lock commands dereference
    // pointers that it sets.
    QString file;
    qint32 startA, startB;
    TLockSide side;

    // Seven types make each range seven characters long: 'A' to 'G', 'a' to 'g', '0' to '6' and
    // '7' to '='. The single-letter commands lie outside these ranges, so the order of the tests
    // does not matter.
    char operator()(char c) {
        auto yes = [](bool b) { return b ? 'T' : 'F'; };
        if (c == 'o') {
            side.OpenOn(file, startA, startB);
            return 'Y';
        }
        if (c >= 'A' && c <= 'G') return yes(side.Take(0, TZORLockType(c - 'A'), *side.a));
        if (c >= 'a' && c <= 'g') return yes(side.Give(0, TZORLockType(c - 'a'), *side.a));
        if (c >= '0' && c <= '6') return yes(side.Take(0, TZORLockType(c - '0'), *side.b));
        if (c >= '7' && c <= '=') return yes(side.Give(0, TZORLockType(c - '7'), *side.b));
        if (c == 'x') return yes(side.manager->LockRecord(0, *side.a, kRecord1, 1, 0));
        if (c == 'y') return yes(side.manager->LockRecord(0, *side.a, kRecord2, 1, 0));
        // Names record 1, but tests also use it to give back record 2 after 'y'. A session has one
        // record lock per table, so there is just one to release.
        if (c == 'z') return yes(side.manager->UnlockRecord(0, *side.a, kRecord1));
        if (c == 'L') return yes(side.a->LockFile());
        if (c == 'l') return yes(side.a->UnlockFile());
        // Differs from 'T' and 'F', so a mistyped command cannot pass for a refused lock.
        return '?';
    }
};

// These four helpers must mirror the ranges TLockPeer decodes. For ltRW, number 4, they give 'E',
// 'e', '4' and ';'.
char TakeA(TZORLockType t) {
    return char('A' + t);
}
char GiveA(TZORLockType t) {
    return char('a' + t);
}
char TakeB(TZORLockType t) {
    return char('0' + t);
}
char GiveB(TZORLockType t) {
    return char('7' + t);
}

class TableLocksTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        {
            // The inner scope ends the creator before `me` opens the file, and the new locks files
            // are committed by then, so their start pages can be found through another handle.
            TZORDiskPageManager creator;
            creator.CreateAndOpenDatabase(db(), {});
            TZORTableLocksFile fa(&creator), fb(&creator);
            startA = fa.CreateFile(N);
            startB = fb.CreateFile(N);
            creator.ApplyChanges(ZORSystemSessionID);
        }
        me.OpenOn(db(), startA, startB);
        // Keeps a release that cannot get the file lock short: few retries, 1 ms apart.
        me.manager->SetUnlockRetryCount(3);
        me.manager->SetUnlockRetryDelayMS(1);
    }

    QString db() const { return path(QStringLiteral("locks.db")); }

    std::unique_ptr<TOtherProcess> StartPeer() {
        auto peer = std::make_unique<TOtherProcess>(TLockPeer{db(), startA, startB, {}});
        EXPECT_EQ(peer->Ask('o'), 'Y');
        return peer;
    }

    // Finds the session's entry by type and by the start page of the locks file, which tells table
    // A from table B. Returns null if there is none. Look the entry up again after a lock or
    // unlock instead of keeping the pointer.
    const TZORTableLockItem* Item(qint32 session, TZORLockType type, TZORTableLocksFile& file) {
        TZORTableLockList& list = me.manager->SessionLocks(session);
        for (qint32 i = 0; i < list.Count(); ++i)
            if (list.Item(i).LockType == type && list.Item(i).LocksFilePageNo == file.GetStartPageNo())
                return &list.Item(i);
        return nullptr;
    }

    // While a lock of type Held stands on table A, session 1 asks for every type there: exactly
    // the compatible ones are granted (and given back at once).
    void ExpectRequestsAgainst(int Held) {
        for (int r = 0; r < 7; ++r) {
            const auto requested = TZORLockType(r);
            // Record 2 is requested while a held ltU is on record 1, so the ltU against ltU cell
            // tests two different records and expects a grant.
            const bool got = me.Take(1, requested, *me.a, kRecord2);
            EXPECT_EQ(got, kCompatible[Held][r]) << "held " << Held << ", requested " << r;
            // A lock left standing would stay on session 1's list and could cover a later, weaker
            // request, which would then no longer be tested against the holder.
            if (got) {
                EXPECT_TRUE(me.Give(1, requested, *me.a, kRecord2));
            }
        }
    }

    qint32 startA = -1, startB = -1;
    TLockSide me;
};

// The table is symmetric, so it does not matter which of two sessions came first. ltXIRW, ltRW and
// ltX also exclude their own kind.
TEST(LockCompatibility, MatchesTheTable) {
    for (int held = 0; held < 7; ++held)
        for (int requested = 0; requested < 7; ++requested)
            EXPECT_EQ(ZORIsLockCompatible(TZORLockType(held), TZORLockType(requested)),
                      kCompatible[held][requested])
                << held << " / " << requested;
}

TEST(LockCompatibility, Strength) {
    struct Case {
        TZORLockType a, b;
        bool atLeastAsStrong;
    };
    // The relation includes equals: ltIS and ltU each count as at least as strong as the other.
    for (const Case c :
         {Case{ltX, ltIS, true}, Case{ltX, ltRW, true}, Case{ltIS, ltU, true}, Case{ltU, ltIS, true},
          Case{ltRW, ltS, true}, Case{ltS, ltRW, false}, Case{ltXIRW, ltSIRW, true},
          Case{ltSIRW, ltXIRW, false}, Case{ltS, ltIS, true}, Case{ltIS, ltS, false}, Case{ltRW, ltX, false}})
        EXPECT_EQ(TZORTableLockList::IsLockStronger(c.a, c.b), c.atLeastAsStrong)
            << int(c.a) << " / " << int(c.b);
}

// The peer is session 0 and this side session 1, so their locks use different bytes of the shared
// file: for ltS, bytes 4 and 5. Each row is released before the next, so one held lock explains
// each refusal.
TEST_F(TableLocksTest, MatrixHoldsAgainstAnotherProcess) {
    auto peer = StartPeer();
    for (int h = 0; h < 7; ++h) {
        const auto held = TZORLockType(h);
        ASSERT_EQ(peer->Ask(TakeA(held)), 'T') << h;
        ExpectRequestsAgainst(h);
        ASSERT_EQ(peer->Ask(GiveA(held)), 'T') << h;
    }
    EXPECT_TRUE(peer->Stop());
}

// Both sessions share one manager and one locks file object here, so refusals must not depend on
// the holder being another process.
TEST_F(TableLocksTest, MatrixHoldsBetweenSessionsOfOneProcess) {
    for (int h = 0; h < 7; ++h) {
        const auto held = TZORLockType(h);
        ASSERT_TRUE(me.Take(0, held, *me.a)) << h;
        ExpectRequestsAgainst(h);
        ASSERT_TRUE(me.Give(0, held, *me.a)) << h;
    }
}

TEST_F(TableLocksTest, NestedLocksHoldUntilTheLastRelease) {
    auto peer = StartPeer();
    ASSERT_TRUE(me.manager->LockTable(1, ltS, *me.a, 1, 0));
    ASSERT_TRUE(me.manager->LockTable(1, ltS, *me.a, 1, 0));
    EXPECT_EQ(Item(1, ltS, *me.a)->Count, 2);
    EXPECT_EQ(peer->Ask(TakeA(ltRW)), 'F');
    EXPECT_TRUE(me.manager->UnlockTable(1, ltS, *me.a));
    EXPECT_EQ(peer->Ask(TakeA(ltRW)), 'F');
    EXPECT_TRUE(me.manager->UnlockTable(1, ltS, *me.a));
    EXPECT_EQ(peer->Ask(TakeA(ltRW)), 'T');
    EXPECT_EQ(peer->Ask(GiveA(ltRW)), 'T');
    // Only the read-with-intent lock does not nest.
    EXPECT_TRUE(me.manager->LockTable(1, ltSIRW, *me.a, 1, 0));
    EXPECT_FALSE(me.manager->LockTable(1, ltSIRW, *me.a, 1, 0));
    EXPECT_TRUE(me.manager->UnlockTable(1, ltSIRW, *me.a));
    // With no entry left, a release raises 20202; the extra true below turns that same case into a
    // plain success.
    EXPECT_EQ(NativeError([&] { me.manager->UnlockTable(1, ltSIRW, *me.a); }), 20202);
    EXPECT_TRUE(me.manager->UnlockTable(1, ltSIRW, *me.a, true));
}

TEST_F(TableLocksTest, ReleasingAStrongerLockMakesARecordedWeakerOnePhysical) {
    auto peer = StartPeer();
    ASSERT_TRUE(me.manager->LockTable(1, ltRW, *me.a, 1, 0));
    ASSERT_TRUE(me.manager->LockTable(1, ltS, *me.a, 1, 0));
    // The stronger ltRW already covers ltS, so it is listed without a byte lock of its own.
    EXPECT_FALSE(Item(1, ltS, *me.a)->HasPhysicalLock);
    EXPECT_EQ(peer->Ask(TakeA(ltS)), 'F');  // the read-write lock keeps readers out
    EXPECT_EQ(peer->Ask(TakeA(ltSIRW)), 'T');
    EXPECT_EQ(peer->Ask(GiveA(ltSIRW)), 'T');

    // The remaining ltS has to become physical here. Otherwise the list would show a lock that the
    // peer cannot see, and its ltRW request would succeed.
    EXPECT_TRUE(me.manager->UnlockTable(1, ltRW, *me.a));
    ASSERT_NE(Item(1, ltS, *me.a), nullptr);
    EXPECT_TRUE(Item(1, ltS, *me.a)->HasPhysicalLock);
    EXPECT_EQ(peer->Ask(TakeA(ltRW)), 'F');  // now the shared lock stands on its own byte
    EXPECT_EQ(peer->Ask(TakeA(ltS)), 'T');
    EXPECT_EQ(peer->Ask(GiveA(ltS)), 'T');
    EXPECT_TRUE(me.manager->UnlockTable(1, ltS, *me.a));
    EXPECT_EQ(peer->Ask(TakeA(ltRW)), 'T');
}

TEST_F(TableLocksTest, ExclusiveLockCoversEverythingAndHandsOnItsRecordLock) {
    auto peer = StartPeer();
    ASSERT_TRUE(me.manager->LockTable(1, ltX, *me.a, 1, 0));
    EXPECT_TRUE(me.manager->LockTable(1, ltRW, *me.a, 1, 0));
    EXPECT_TRUE(me.manager->LockRecord(1, *me.a, kRecord1, 1, 0));
    EXPECT_FALSE(Item(1, ltRW, *me.a)->HasPhysicalLock);
    EXPECT_FALSE(Item(1, ltU, *me.a)->HasPhysicalLock);
    EXPECT_EQ(peer->Ask(TakeA(ltIS)), 'F');
    EXPECT_EQ(peer->Ask('y'), 'F');
    // Table B is another table.
    EXPECT_EQ(peer->Ask(TakeB(ltX)), 'T');
    EXPECT_EQ(peer->Ask(GiveB(ltX)), 'T');

    // Both covered locks become physical together. From here the peer meets ltRW, which refuses
    // ltS but lets ltIS and locks on other records through.
    EXPECT_TRUE(me.manager->UnlockTable(1, ltX, *me.a));
    EXPECT_TRUE(Item(1, ltRW, *me.a)->HasPhysicalLock);
    EXPECT_TRUE(Item(1, ltU, *me.a)->HasPhysicalLock);
    EXPECT_EQ(peer->Ask(TakeA(ltS)), 'F');
    EXPECT_EQ(peer->Ask(TakeA(ltIS)), 'T');
    // The record lock that became physical guards the record it was taken for.
    EXPECT_EQ(peer->Ask('x'), 'F');
    EXPECT_EQ(peer->Ask('y'), 'T');
    EXPECT_EQ(peer->Ask('z'), 'T');
    EXPECT_TRUE(me.manager->UnlockRecord(1, *me.a, kRecord1));
    EXPECT_EQ(peer->Ask('x'), 'T');
}

TEST_F(TableLocksTest, ALockOnOneTableDoesNotCoverAnother) {
    auto peer = StartPeer();
    ASSERT_TRUE(me.manager->LockTable(1, ltS, *me.a, 1, 0));
    ASSERT_TRUE(me.manager->LockTable(1, ltS, *me.b, 1, 0));
    // Physical although the session has ltS on table A: cover is judged per table.
    EXPECT_TRUE(Item(1, ltS, *me.b)->HasPhysicalLock);
    EXPECT_EQ(peer->Ask(TakeB(ltRW)), 'F');
}

TEST_F(TableLocksTest, WriteIntentAfterReadIntentOnlyWhenAllowed) {
    auto peer = StartPeer();
    ASSERT_EQ(peer->Ask(TakeA(ltSIRW)), 'T');
    EXPECT_FALSE(me.manager->LockTable(1, ltXIRW, *me.a, 1, 0, false, false));
    // The last argument alone changes the outcome: the peer's ltSIRW still stands, and the entry
    // records that the exception was used.
    EXPECT_TRUE(me.manager->LockTable(1, ltXIRW, *me.a, 1, 0, false, true));
    EXPECT_TRUE(Item(1, ltXIRW, *me.a)->IsXIRWAfterSIRWAllowed);
    EXPECT_TRUE(me.manager->UnlockTable(1, ltXIRW, *me.a));
}

TEST_F(TableLocksTest, RecordLocks) {
    auto peer = StartPeer();
    ASSERT_TRUE(me.manager->LockRecord(1, *me.a, kRecord1, 1, 0));
    EXPECT_FALSE(me.manager->LockRecord(1, *me.a, kRecord2, 1, 0));  // one record lock per table
    EXPECT_EQ(peer->Ask('x'), 'F');
    EXPECT_EQ(peer->Ask('y'), 'T');
    // Asks about other sessions: the peer's record 2 counts, the session's own record 1 does not.
    // Page and item must both match, so item 4 on the same page is free.
    EXPECT_TRUE(me.manager->IsRecordLocked(1, *me.a, kRecord2));
    EXPECT_FALSE(me.manager->IsRecordLocked(1, *me.a, kRecord1));
    EXPECT_FALSE(me.manager->IsRecordLocked(1, *me.a, {kRecord2.PageNo, 4}));
    EXPECT_EQ(peer->Ask('z'), 'T');
    EXPECT_TRUE(me.manager->UnlockRecord(1, *me.a, kRecord1));
    // A second record release returns false, where a second table release raises an error.
    EXPECT_FALSE(me.manager->UnlockRecord(1, *me.a, kRecord1));
    EXPECT_EQ(peer->Ask('x'), 'T');
}

TEST_F(TableLocksTest, WaitsAreBoundedByTheirParameters) {
    auto peer = StartPeer();
    ASSERT_EQ(peer->Ask(TakeA(ltX)), 'T');
    quint32 started = kv::rt::GetTickCount();
    EXPECT_FALSE(me.manager->LockTable(1, ltIS, *me.a, 5, 20));
    // Unsigned subtraction stays right even if the tick counter wraps between the two readings.
    quint32 took = kv::rt::GetTickCount() - started;
    // Five tries have four sleeps between them; at half of 20 ms each they last 40 ms, and 35
    // leaves room for coarse ticks.
    EXPECT_GE(took, 35u);  // four sleeps of at least half the delay
    EXPECT_LT(took, 2000u);
    started = kv::rt::GetTickCount();
    EXPECT_FALSE(me.manager->LockRecord(1, *me.a, kRecord1, 4, 10));
    took = kv::rt::GetTickCount() - started;
    // Four tries mean three sleeps. At the full 10 ms they make 30; half-length sleeps would total
    // 15 and miss this bound.
    EXPECT_GE(took, 25u);
    EXPECT_LT(took, 2000u);
    ASSERT_EQ(peer->Ask(GiveA(ltX)), 'T');

    // A release that cannot have the file lock keeps the lock on the books.
    ASSERT_TRUE(me.manager->LockTable(1, ltS, *me.a, 1, 0));
    ASSERT_EQ(peer->Ask('L'), 'T');
    EXPECT_FALSE(me.manager->UnlockTable(1, ltS, *me.a));
    ASSERT_NE(Item(1, ltS, *me.a), nullptr);
    EXPECT_TRUE(Item(1, ltS, *me.a)->HasPhysicalLock);
    ASSERT_EQ(peer->Ask('l'), 'T');
    EXPECT_TRUE(me.manager->UnlockTable(1, ltS, *me.a));
    EXPECT_EQ(Item(1, ltS, *me.a), nullptr);
    EXPECT_EQ(peer->Ask(TakeA(ltX)), 'T');
}

TEST_F(TableLocksTest, CommitAndRollbackLocks) {
    auto peer = StartPeer();
    ASSERT_TRUE(me.manager->LockTable(1, ltXIRW, *me.a, 1, 0, false, true));
    ASSERT_TRUE(me.manager->LockRecord(1, *me.b, kRecord1, 1, 0));
    EXPECT_TRUE(me.manager->AddRWLocksBeforeCommit(1));
    ASSERT_NE(Item(1, ltRW, *me.a), nullptr);
    // ltXIRW alone would let a reader in, so this refusal shows that the commit lock is physical.
    EXPECT_EQ(peer->Ask(TakeA(ltS)), 'F');
    EXPECT_TRUE(me.manager->ClearTransactionLocks(1));
    EXPECT_EQ(Item(1, ltRW, *me.a), nullptr);
    EXPECT_EQ(Item(1, ltXIRW, *me.a), nullptr);
    // Table B was given just a record lock, yet ltSIRW is listed after the commit steps. It is
    // what refuses the peer's ltXIRW below, since ltU would allow it.
    EXPECT_NE(Item(1, ltSIRW, *me.b), nullptr);
    EXPECT_NE(Item(1, ltU, *me.b), nullptr);
    EXPECT_EQ(peer->Ask(TakeA(ltS)), 'T');
    EXPECT_EQ(peer->Ask(TakeB(ltXIRW)), 'F');

    // A commit lock that cannot be had leaves no commit lock behind.
    ASSERT_TRUE(me.manager->LockTable(1, ltXIRW, *me.a, 1, 0, false, true));
    me.manager->SetTransactionLockTryCount(2);
    me.manager->SetTransactionLockDelayMS(2);
    // The peer still has ltS on table A from above. That admits ltXIRW but not ltRW, so both tries
    // fail and the intent lock stays for another attempt or a rollback.
    EXPECT_FALSE(me.manager->AddRWLocksBeforeCommit(1));
    EXPECT_EQ(Item(1, ltRW, *me.a), nullptr);
    EXPECT_NE(Item(1, ltXIRW, *me.a), nullptr);
}

TEST_F(TableLocksTest, SessionsBeyondTheLimitAndExclusiveUse) {
    EXPECT_EQ(NativeError([&] { me.manager->LockTable(N, ltS, *me.a, 1, 0); }), 20200);
    EXPECT_EQ(NativeError([&] { me.a->LockTable(N, ltS); }), 20200);
    EXPECT_EQ(NativeError([&] { me.a->LockRecord(-2, kRecord1); }), 20200);

    // In exclusive use the manager grants without listing or locking anything: two sessions get
    // ltX at once, and the unlock succeeds with no entry to remove.
    me.m->SetExclusive(true);
    EXPECT_TRUE(me.manager->LockTable(1, ltX, *me.a, 1, 0));
    EXPECT_TRUE(me.manager->LockTable(2, ltX, *me.a, 1, 0));
    EXPECT_EQ(me.manager->SessionLocks(1).Count(), 0);
    EXPECT_TRUE(me.manager->UnlockTable(1, ltX, *me.a));
    EXPECT_TRUE(me.a->LockFile());  // nothing physical was taken
    EXPECT_TRUE(me.a->UnlockFile());
}

TEST_F(TableLocksTest, UnopenedLocksFileRaisesNilPointer) {
    TZORTableLocksFile closed(me.m.get());
    struct Case {
        int code;
        std::function<void()> call;
    };
    // Each method has its own code, so a match also shows which call raised the error.
    const std::vector<Case> cases = {
        {10483, [&] { closed.GetStartPageNo(); }},
        {10489, [&] { closed.LockTable(0, ltS); }},
        {10494, [&] { closed.UnlockTable(0, ltS); }},
        {10490, [&] { closed.IsTableLockedByAnyOtherSession(0, ltS); }},
        {10491, [&] { closed.LockRecord(0, kRecord1); }},
        {10492, [&] { closed.UnlockRecord(0); }},
        {10493, [&] { closed.IsRecordLockedByAnyOtherSession(0, kRecord1); }},
    };
    for (const Case& c : cases) EXPECT_EQ(NativeError(c.call), c.code);
}

TEST_F(TableLocksTest, LocksFileLayout) {
    EXPECT_EQ(me.a->MaxSessionCount(), N);
    // With N = 4 that is 48 bytes: 24 lock bytes, N for each of types 0 to 5, then a 6-byte record
    // id per session.
    EXPECT_EQ(me.a->Handle()->GetFileSize(), 12 * N);
    // Session 2's shared lock is byte 1 * N + 2; its record id sits at 6 * N + 6 * 2.
    ASSERT_TRUE(me.a->LockTable(2, ltS));
    EXPECT_TRUE(me.a->Handle()->IsByteLocked(N + 2));
    EXPECT_TRUE(me.a->IsTableLockedByAnyOtherSession(1, ltS));
    EXPECT_FALSE(me.a->IsTableLockedByAnyOtherSession(2, ltS));
    ASSERT_TRUE(me.a->LockRecord(2, {0x01020304, 0x0506}));
    EXPECT_TRUE(me.a->Handle()->IsByteLocked(5 * N + 2));
    char id[6] = {};
    me.a->Handle()->ReadBuffer(id, 6, 6 * N + 12);
    // Page number in four bytes, then item in two, both with the low byte first.
    EXPECT_EQ(QByteArray(id, 6), QByteArray("\x04\x03\x02\x01\x06\x05", 6));
    EXPECT_TRUE(me.a->UnlockRecord(2));
    EXPECT_TRUE(me.a->UnlockTable(2, ltS));
    // By the same formula ltX would fall at 6 * N, where the record ids begin. The locks file
    // returns false for it even with no lock standing, while the manager can grant it.
    EXPECT_FALSE(me.a->LockTable(2, ltX));
}

TEST(TableLockList, Bookkeeping) {
    TZORTableLockList list;
    list.AddLock(ltS, 10, true, false);
    list.AddLock(ltS, 10, false, true);  // nesting keeps the first flags
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0).Count, 2);
    EXPECT_TRUE(list.Item(0).HasPhysicalLock);
    EXPECT_TRUE(list.LockExists(ltS, 10, false));
    EXPECT_FALSE(list.LockExists(ltS, 10, true));
    EXPECT_FALSE(list.LockExists(ltS, 11));
    list.AddLock(ltIS, 10, false, true);
    EXPECT_TRUE(list.StrongerLockExists(ltIS, 10));
    // The ltS entry itself does not count as stronger than ltS, and the ltIS entry is weaker.
    EXPECT_FALSE(list.StrongerLockExists(ltS, 10));
    EXPECT_FALSE(list.StrongerLockExists(ltIS, 11));
    EXPECT_TRUE(list.IsWeakerNonPhysicalLock(1, ltS));
    EXPECT_FALSE(list.IsWeakerNonPhysicalLock(0, ltRW));  // physical already
    EXPECT_EQ(NativeError([&] { list.CheckNoLocks(); }), 20201);

    // Starts as true so that the false written by the first removal is noticed. The result is true
    // when the entry is gone and was physical, which tells the caller to release the byte lock as
    // well.
    bool physical = true;
    list.RemoveLock(ltS, 10, physical, false);
    EXPECT_FALSE(physical);  // one of two gone
    list.RemoveLock(ltS, 10, physical, false);
    EXPECT_TRUE(physical);
    list.AddLock(ltRW, 10, true, false);
    list.AddLock(ltRW, 10, true, false);
    // The final true drops all nesting at once: two additions, one removal, no entry left.
    list.RemoveLock(ltRW, 10, physical, true);
    EXPECT_TRUE(physical);
    EXPECT_FALSE(list.LockExists(ltRW, 10));
    EXPECT_EQ(NativeError([&] { list.RemoveLock(ltX, 10, physical, false); }), 20202);
    list.RemoveLock(ltIS, 10, physical, false);
    // NativeError gives 0 when nothing is raised, so the list is empty now.
    EXPECT_EQ(NativeError([&] { list.CheckNoLocks(); }), 0);
}

}  // namespace

}  // namespace table_locks_test
