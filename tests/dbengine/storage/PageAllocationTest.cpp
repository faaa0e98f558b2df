// Pages handed out inside transactions: alone on a file the maps change in memory and reach the
// file with the commit; shared, every allocation writes them at once. Both must leave the same
// file behind, and neither may lose or double-give a page when a process dies or two take turns.

#include "dbengine/storage/ZORDiskPageManager.h"

#include "StorageTestSupport.h"
#include "dbengine/EngineTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace page_allocation_test {

using storagetest::HeaderAt;
using storagetest::ReadAll;

namespace {

void OpenAs(TZORDiskPageManager& m, const QString& file, bool multiUser) {
    bool ro = false, repair = false, multi = multiUser;
    m.OpenDatabase(file, {}, ro, repair, false, multi);
    ASSERT_FALSE(repair);
    ASSERT_EQ(m.MultiUser(), multiUser);
}

// Marks a page with its owner and number, so that a page given twice shows.
void Stamp(TZORPage* p, qint32 owner) {
    std::memset(p->GetPageData(), 0, size_t(p->GetPageDataSize()));
    std::memcpy(p->GetPageData(), &owner, 4);
    const qint32 no = p->PageNo();
    std::memcpy(p->GetPageData() + 4, &no, 4);
}

// The PFS bit of a page as it stands in the file.
bool UsedOnDisk(TZORDiskPageManager& m, qint32 n) {
    const qint64 P = m.FreeSpaceManager()->PFSPage_PagesAddressed();
    quint8 byte = 0;
    m.ReadPageRegion(&byte, qint32((n / P) * P), qint32(ZORDiskPageHeaderSize + (n % P) / 8), 1);
    return (byte >> (n % P % 8)) & 1;
}

// The ordinary pages the maps in the file mark used.
std::set<qint32> UsedPagesOnDisk(TZORDiskPageManager& m) {
    std::set<qint32> used;
    const TZORDBHeader h = HeaderAt(ReadAll(m.DatabaseFile().FileName()));
    for (qint32 n = 0; n < h.TotalPageCount; ++n)
        if (!m.FreeSpaceManager()->IsMapPage(n) && UsedOnDisk(m, n)) used.insert(n);
    return used;
}

struct Geometry {
    quint16 pageSize;
    quint16 extent;
};

class PageAllocationTest : public kvtest::TempDirTest, public ::testing::WithParamInterface<Geometry> {};

// One run of transactions, the same on a file opened alone and on one opened shared: session 0
// adds and removes pages and commits or cancels; session 1 holds pages across session 0's
// commits and ends its own transaction later. Every page number, every map bit and every byte
// of both files must agree (a page header's change counter aside: it counts writes).
TEST_P(PageAllocationTest, AloneAndSharedLeaveTheSameFile) {
    const Geometry g = GetParam();
    const QString alone = path(QStringLiteral("alone.db")), shared = path(QStringLiteral("shared.db"));
    for (const QString& file : {alone, shared}) {
        TZORDiskPageManager creator;
        creator.CreateAndOpenDatabase(file, {}, g.pageSize, g.extent);
    }
    TZORDiskPageManager a, s;
    OpenAs(a, alone, false);
    OpenAs(s, shared, true);
    ASSERT_TRUE(a.FreeSpaceManager()->WritesDeferred());
    ASSERT_FALSE(s.FreeSpaceManager()->WritesDeferred());
    TZORDatabaseFreeSpaceManager* fsm = a.FreeSpaceManager();
    // Enough pages to cross several map pages and to shrink the file over them again.
    const int perRound = int(std::min<qint64>(fsm->PFSPage_PagesAddressed() / 2 + 3, 400));
    std::mt19937 rng(g.pageSize * 31u + g.extent);
    std::vector<qint32> committed, held;
    auto add = [&](qint32 session) {
        TZORPage* pa = a.AddPage(session, pgtTableRecord);
        TZORPage* ps = s.AddPage(session, pgtTableRecord);
        EXPECT_EQ(pa->PageNo(), ps->PageNo());
        Stamp(pa, session);
        Stamp(ps, session);
        const qint32 n = pa->PageNo();
        a.PutPage(pa);
        s.PutPage(ps);
        return n;
    };
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const int kind = int(rng() % 6);
        if (kind == 0 && held.empty()) {
            for (int i = int(rng() % 20) + 1; i > 0; --i) held.push_back(add(1));
        } else if (kind == 1 && !held.empty()) {
            const bool commit = rng() % 2 == 0;
            for (TZORDiskPageManager* m : {&a, &s}) commit ? m->ApplyChanges(1) : m->CancelChanges(1);
            if (commit) committed.insert(committed.end(), held.begin(), held.end());
            held.clear();
        } else {
            std::vector<qint32> added;
            for (int i = int(rng() % perRound) + 1; i > 0; --i) added.push_back(add(0));
            std::vector<qint32> removed;
            for (int i = int(rng() % (committed.size() / 2 + 1)); i > 0 && !committed.empty(); --i) {
                const size_t at = rng() % committed.size();
                removed.push_back(committed[at]);
                committed.erase(committed.begin() + qptrdiff(at));
            }
            for (qint32 n : removed)
                for (TZORDiskPageManager* m : {&a, &s}) m->RemovePage(0, n);
            if (rng() % 4 == 0) {
                for (TZORDiskPageManager* m : {&a, &s}) m->CancelChanges(0);
                committed.insert(committed.end(), removed.begin(), removed.end());
            } else {
                for (TZORDiskPageManager* m : {&a, &s}) m->ApplyChanges(0);
                committed.insert(committed.end(), added.begin(), added.end());
                // After a commit the file alone holds what the shared one does.
                EXPECT_EQ(UsedPagesOnDisk(a), UsedPagesOnDisk(s));
                const TZORDBHeader ha = HeaderAt(ReadAll(alone)), hs = HeaderAt(ReadAll(shared));
                EXPECT_EQ(ha.LastUsedPageNo, hs.LastUsedPageNo);
                EXPECT_EQ(ha.TotalPageCount, hs.TotalPageCount);
            }
        }
        EXPECT_EQ(a.GetDbHeader().LastUsedPageNo, s.GetDbHeader().LastUsedPageNo);
        ASSERT_EQ(a.GetPageCount(), s.GetPageCount());
    }
    for (TZORDiskPageManager* m : {&a, &s}) {
        m->CancelChanges(1);
        m->CloseDatabase();
    }
    const QByteArray fa = ReadAll(alone), fs = ReadAll(shared);
    ASSERT_EQ(fa.size(), fs.size());
    const qint64 first = 380;
    EXPECT_EQ(fa.left(first), fs.left(first)) << "the headers differ";
    for (qint64 at = first; at < fa.size(); at += g.pageSize) {
        const qint64 n = (at - first) / g.pageSize;
        // Bytes 4..7 are the page's change counter.
        EXPECT_EQ(fa.mid(at, 4), fs.mid(at, 4)) << "page " << n;
        EXPECT_EQ(fa.mid(at + 8, g.pageSize - 8), fs.mid(at + 8, g.pageSize - 8)) << "page " << n;
    }
    // What the run committed is what the maps mark used.
    TZORDiskPageManager check;
    OpenAs(check, alone, true);
    const std::set<qint32> expected(committed.begin(), committed.end());
    EXPECT_EQ(UsedPagesOnDisk(check), expected);
}

INSTANTIATE_TEST_SUITE_P(Geometries, PageAllocationTest,
                         ::testing::Values(Geometry{4096, 8}, Geometry{64, 2}, Geometry{48, 1}, Geometry{128, 3}));

class PageAllocationCrashTest : public kvtest::TempDirTest, public ::testing::WithParamInterface<bool> {};

// A process dies inside a transaction after a commit that wrote another session's pending pages
// to the maps: the next open finds a healthy file whose maps mark exactly the committed pages,
// and the pages it hands out next are free ones.
TEST_P(PageAllocationCrashTest, KilledInsideTransactionLeavesOnlyCommittedPagesUsed) {
    const bool multiUser = GetParam();
    const QString file = path(QStringLiteral("crash.db"));
    {
        TZORDiskPageManager creator;
        creator.CreateAndOpenDatabase(file, {}, 512, 4);
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        try {
            TZORDiskPageManager m;
            bool ro = false, repair = false, multi = multiUser;
            m.OpenDatabase(file, {}, ro, repair, false, multi);
            std::vector<qint32> mine;
            // Session 1's pages are written to the maps by session 0's commit, never committed.
            for (int i = 0; i < 7; ++i) m.PutPage(m.AddPage(1, pgtTableRecord));
            for (int i = 0; i < 40; ++i) {
                TZORPage* p = m.AddPage(0, pgtTableRecord);
                Stamp(p, 0);
                mine.push_back(p->PageNo());
                m.PutPage(p);
            }
            m.ApplyChanges(0);
            // And session 0 goes on without committing, growing the file.
            for (int i = 0; i < 300; ++i) m.PutPage(m.AddPage(0, pgtTableRecord));
            if (write(ready[1], mine.data(), mine.size() * 4) != qint64(mine.size() * 4)) _exit(2);
            pause();
        } catch (...) {
            _exit(3);
        }
        _exit(4);
    }
    close(ready[1]);
    std::vector<qint32> committed(40);
    ASSERT_EQ(read(ready[0], committed.data(), committed.size() * 4), qint64(committed.size() * 4));
    close(ready[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    TZORDiskPageManager m;
    OpenAs(m, file, multiUser);
    const std::set<qint32> expected(committed.begin(), committed.end());
    EXPECT_EQ(UsedPagesOnDisk(m), expected);
    EXPECT_EQ(m.GetDbHeader().LastUsedPageNo, *expected.rbegin());
    for (qint32 n : committed) {
        TZORPage* p = m.GetPage(0, n, pgtTableRecord);
        qint32 owner = -1, stamped = -1;
        std::memcpy(&owner, p->GetPageData(), 4);
        std::memcpy(&stamped, p->GetPageData() + 4, 4);
        EXPECT_EQ(owner, 0);
        EXPECT_EQ(stamped, n);
        m.PutPage(p);
    }
    // The next pages come from the free ones, and a commit of them goes through.
    for (int i = 0; i < 20; ++i) {
        TZORPage* p = m.AddPage(0, pgtTableRecord);
        EXPECT_EQ(expected.count(p->PageNo()), 0u) << p->PageNo();
        Stamp(p, 0);
        m.PutPage(p);
    }
    m.ApplyChanges(0);
    m.CloseDatabase();
    const QStringList left = QDir(path()).entryList({QStringLiteral("*.given-*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

// Alone on the file, pages a cancelled transaction gives back that were already on the maps in the
// file (written there by another session's commit) are free in the file at once, not only at close.
// Two processes sharing a file take pages in turns inside their transactions, each commit
// landing between the other's allocations: no page is handed out twice, every committed page
// keeps what its owner wrote, and the maps in the file mark exactly the committed pages.
class PageAllocationSharedTest : public kvtest::TempDirTest {};

TEST_F(PageAllocationSharedTest, TwoProcessesTakingTurnsGetDisjointPages) {
    const QString file = path(QStringLiteral("turns.db")), childList = path(QStringLiteral("child.pages"));
    {
        TZORDiskPageManager creator;
        creator.CreateAndOpenDatabase(file, {}, 256, 2);
    }
    // The child's manager, its pages of the open transaction and those it committed.
    struct TSide {
        std::unique_ptr<TZORDiskPageManager> m;
        std::vector<qint32> pending, committed;
    };
    auto side = std::make_shared<TSide>();
    auto allocate = [](TSide& s, qint32 owner, int count) {
        for (int i = 0; i < count; ++i) {
            TZORPage* p = s.m->AddPage(0, pgtTableRecord);
            Stamp(p, owner);
            s.pending.push_back(p->PageNo());
            s.m->PutPage(p);
        }
    };
    auto commit = [](TSide& s) {
        s.m->ApplyChanges(0);
        s.committed.insert(s.committed.end(), s.pending.begin(), s.pending.end());
        s.pending.clear();
    };
    storagetest::TOtherProcess child([side, file, childList, allocate, commit](char command) {
        if (!side->m) {
            side->m = std::make_unique<TZORDiskPageManager>();
            bool ro = false, repair = false, multi = true;
            side->m->OpenDatabase(file, {}, ro, repair, false, multi);
        }
        if (command == 'a') allocate(*side, 2, 9);
        if (command == 'c') commit(*side);
        if (command == 'w') {
            QFile out(childList);
            if (!out.open(QIODevice::WriteOnly)) return 'E';
            out.write(reinterpret_cast<const char*>(side->committed.data()), qint64(side->committed.size() * 4));
        }
        return 'K';
    });
    TSide parent;
    parent.m = std::make_unique<TZORDiskPageManager>();
    OpenAs(*parent.m, file, true);
    std::mt19937 rng(99);
    for (int turn = 0; turn < 60; ++turn) {
        SCOPED_TRACE(turn);
        const bool mine = rng() % 2 == 0;
        const bool commitNow = rng() % 3 == 0;
        if (mine) {
            allocate(parent, 1, 11);
            if (commitNow) commit(parent);
        } else {
            ASSERT_EQ(child.Ask('a'), 'K');
            if (commitNow) {
                ASSERT_EQ(child.Ask('c'), 'K');
            }
        }
    }
    commit(parent);
    ASSERT_EQ(child.Ask('c'), 'K');
    ASSERT_EQ(child.Ask('w'), 'K');
    ASSERT_TRUE(child.Stop());
    const QByteArray bytes = ReadAll(childList);
    std::vector<qint32> theirs(size_t(bytes.size() / 4));
    std::memcpy(theirs.data(), bytes.constData(), theirs.size() * 4);
    ASSERT_FALSE(theirs.empty());
    std::set<qint32> all;
    for (const auto& [owner, pages] : {std::pair{1, parent.committed}, std::pair{2, theirs}})
        for (qint32 n : pages) {
            EXPECT_TRUE(all.insert(n).second) << "page " << n << " handed out twice";
            TZORPage* p = parent.m->GetPage(0, n, pgtTableRecord);
            qint32 stampedOwner = -1, stamped = -1;
            std::memcpy(&stampedOwner, p->GetPageData(), 4);
            std::memcpy(&stamped, p->GetPageData() + 4, 4);
            EXPECT_EQ(stampedOwner, owner) << "page " << n;
            EXPECT_EQ(stamped, n);
            parent.m->PutPage(p);
        }
    EXPECT_EQ(UsedPagesOnDisk(*parent.m), all);
    EXPECT_EQ(parent.m->GetPageCount(), HeaderAt(ReadAll(file)).TotalPageCount);
    EXPECT_EQ(HeaderAt(ReadAll(file)).LastUsedPageNo, *all.rbegin());
}

class PageAllocationAloneTest : public kvtest::TempDirTest {};

TEST_F(PageAllocationAloneTest, CancelledPagesOnTheFileMapsAreFreedThere) {
    const QString file = path(QStringLiteral("cancel.db"));
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(file, {}, 256, 2);
    std::vector<qint32> held;
    for (int i = 0; i < 25; ++i) {
        TZORPage* p = m.AddPage(1, pgtTableRecord);
        held.push_back(p->PageNo());
        m.PutPage(p);
    }
    // Handed out in memory only: the file has not heard of them.
    const TZORDBHeader before = HeaderAt(ReadAll(file));
    EXPECT_EQ(before.LastUsedPageNo, -1);
    EXPECT_EQ(before.TotalPageCount, 0);
    TZORPage* p = m.AddPage(0, pgtTableRecord);
    const qint32 own = p->PageNo();
    m.PutPage(p);
    m.ApplyChanges(0);
    for (qint32 n : held) EXPECT_TRUE(UsedOnDisk(m, n)) << n;
    m.CancelChanges(1);
    for (qint32 n : held) EXPECT_FALSE(UsedOnDisk(m, n)) << n;
    EXPECT_TRUE(UsedOnDisk(m, own));
    EXPECT_EQ(HeaderAt(ReadAll(file)).LastUsedPageNo, own);
    const QStringList lists = QDir(path()).entryList({QStringLiteral("*.given-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(QFileInfo(path(lists.first())).size(), 0) << "nothing is given any more";
}

// Cutting the unused end of the file while changes to the maps wait in memory: the pages handed
// out afterwards, the header and the file's length must all agree when it is opened again.
TEST_F(PageAllocationAloneTest, TruncatingWithChangesInMemoryKeepsTheFileSound) {
    const QString file = path(QStringLiteral("truncate.db"));
    std::set<qint32> committed;
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(file, {}, 256, 2);
        auto take = [&](qint32 session, int count) {
            for (int i = 0; i < count; ++i) {
                TZORPage* p = m.AddPage(session, pgtTableRecord);
                Stamp(p, session);
                if (session == 0) committed.insert(p->PageNo());
                m.PutPage(p);
            }
        };
        take(0, 120);
        m.ApplyChanges(0);
        // Grown in memory and given back in memory: the file is longer than what is used.
        take(1, 400);
        m.CancelChanges(1);
        ASSERT_TRUE(m.FreeSpaceManager()->HasUnwrittenChanges());
        m.TruncateDatabase();
        EXPECT_EQ(m.GetPageCount(), m.GetDbHeader().LastUsedPageNo + 1);
        take(0, 30);
        m.ApplyChanges(0);
        m.CloseDatabase();
    }
    TZORDiskPageManager m;
    OpenAs(m, file, true);
    const TZORDBHeader h = HeaderAt(ReadAll(file));
    EXPECT_EQ(QFileInfo(file).size(), 380 + qint64(h.TotalPageCount) * 256);
    EXPECT_EQ(UsedPagesOnDisk(m), committed);
    EXPECT_EQ(h.LastUsedPageNo, *committed.rbegin());
}

// The disk fills up just when a page past the end of the file is needed: the allocation fails,
// and the file must still open healthy, its maps marking what was committed, and take pages
// again once there is room.
class PageAllocationFullDiskTest : public kvtest::TempDirTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PageAllocationFullDiskTest, FailedGrowthLeavesASoundHeader) {
    const bool multiUser = GetParam();
    const QString file = path(QStringLiteral("full.db"));
    {
        TZORDiskPageManager creator;
        creator.CreateAndOpenDatabase(file, {}, 256, 2);
    }
    std::set<qint32> committed;
    auto take = [&committed](TZORDiskPageManager& m) {
        TZORPage* p = m.AddPage(0, pgtTableRecord);
        Stamp(p, 0);
        committed.insert(p->PageNo());
        m.PutPage(p);
        m.ApplyChanges(0);
    };
    {
        TZORDiskPageManager m;
        OpenAs(m, file, multiUser);
        // Until the last page of the file is in use, so that the next one makes it grow.
        do take(m);
        while (committed.size() < 10 || m.GetDbHeader().LastUsedPageNo < m.GetPageCount() - 1);
        const qint64 size = QFileInfo(file).size();
        {
            kvtest::FileSizeLimit full(size);
            ASSERT_TRUE(full.active());
            EXPECT_EQ(enginetest::NativeError([&] { m.AddPage(0, pgtTableRecord); }), 30370);
        }
        EXPECT_EQ(QFileInfo(file).size(), size);
        m.CancelChanges(0);
        m.CloseDatabase();
    }
    const TZORDBHeader h = HeaderAt(ReadAll(file));
    EXPECT_EQ(h.LastUsedPageNo, *committed.rbegin());
    EXPECT_EQ(QFileInfo(file).size(), 380 + qint64(h.TotalPageCount) * 256);
    {
        TZORDiskPageManager m;
        OpenAs(m, file, multiUser);
        for (int i = 0; i < 5; ++i) take(m);
    }
    TZORDiskPageManager check;
    OpenAs(check, file, true);
    EXPECT_EQ(UsedPagesOnDisk(check), committed);
    EXPECT_EQ(HeaderAt(ReadAll(file)).LastUsedPageNo, *committed.rbegin());
}

INSTANTIATE_TEST_SUITE_P(Modes, PageAllocationFullDiskTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Shared") : std::string("Alone");
                         });

INSTANTIATE_TEST_SUITE_P(Modes, PageAllocationCrashTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Shared") : std::string("Alone");
                         });

}  // namespace

}  // namespace page_allocation_test
