#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORGivenPages.h"
#include "dbengine/storage/ZORRollbackJournal.h"

#include "StorageTestSupport.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace disk_page_manager_test {

using storagetest::HeaderAt;
using storagetest::NativeError;
using storagetest::PutHeader;
using storagetest::ReadAll;
using storagetest::WriteAll;

namespace {

class DiskPageManagerTest : public kvtest::TempDirTest {
protected:
    QString db() const { return path(QStringLiteral("test.db")); }

    // Opens an existing file shared, as a second process or session would.
    static void Open(TZORDiskPageManager& m, const QString& file, bool* repairNeeded = nullptr,
                     bool readOnly = false) {
        bool ro = readOnly, repair = false, multi = true;
        m.OpenDatabase(file, {}, ro, repair, false, multi);
        if (repairNeeded) *repairNeeded = repair;
    }

    // Allocates one page through a session and applies it, as a table would.
    static qint32 NewPage(TZORDiskPageManager& m, quint16 type = pgtTableRecord) {
        TZORPage* p = m.AddPage(0, type);
        const qint32 n = p->PageNo();
        m.PutPage(p);
        m.ApplyChanges(0);
        return n;
    }

    static bool PfsBit(TZORDiskPageManager& m, qint32 n) {
        return m.FreeSpaceManager()->GetPageUsageFromPFS(n);
    }
};

TEST_F(DiskPageManagerTest, NewFileLayout) {
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(db(), {});
    m.CloseDatabase();
    const QByteArray file = ReadAll(db());
    ASSERT_EQ(file.size(), 380);
    EXPECT_EQ(file.left(16), QByteArray("DAZ0IVERODERIVOV"));
    const TZORDBHeader h = HeaderAt(file);
    EXPECT_EQ(h.HeaderSize, 76);
    EXPECT_DOUBLE_EQ(h.Version, 7.95);
    EXPECT_EQ(h.PageSize, 4096);
    EXPECT_EQ(h.PageCountInExtent, 8);
    EXPECT_EQ(h.TotalPageCount, 0);
    EXPECT_EQ(h.LastUsedPageNo, -1);
    EXPECT_EQ(h.WriteChangesState, 2);
    EXPECT_EQ(h.Encrypted, 0);
    qint16 cryptoSize = 0, lockedSize = 0;
    std::memcpy(&cryptoSize, file.constData() + 76, 2);
    std::memcpy(&lockedSize, file.constData() + 356, 2);
    EXPECT_EQ(cryptoSize, 280);
    EXPECT_EQ(lockedSize, 20);
    qint32 lastId = -1;
    std::memcpy(&lastId, file.constData() + 376, 4);
    EXPECT_EQ(lastId, 0);
}

TEST_F(DiskPageManagerTest, FirstAllocationWritesMapsAndGrowsByExtent) {
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(db(), {});
    EXPECT_EQ(NewPage(m), 2);
    EXPECT_EQ(m.GetPageCount(), 6);
    {
        const QByteArray file = ReadAll(db());
        ASSERT_EQ(file.size(), 380 + 6 * 4096);
        // PFS page 0 and EAM page 1, each with its page header.
        EXPECT_EQ(file.mid(380, 4), QByteArray("ZIZI"));
        quint16 type0 = 0, type1 = 0;
        std::memcpy(&type0, file.constData() + 380 + 8, 2);
        std::memcpy(&type1, file.constData() + 380 + 4096 + 8, 2);
        EXPECT_EQ(type0, pgtPFS);
        EXPECT_EQ(type1, pgtEAM);
        // Pages 0, 1 and 2 used.
        EXPECT_EQ(quint8(file[380 + 40]), 0x07);
    }
    for (qint32 expected = 3; expected <= 5; ++expected) EXPECT_EQ(NewPage(m), expected);
    EXPECT_EQ(m.GetPageCount(), 6);
    // The file is full: it grows by one extent and the next page follows on.
    EXPECT_EQ(NewPage(m), 6);
    EXPECT_EQ(m.GetPageCount(), 14);
    EXPECT_EQ(m.GetDbHeader().LastUsedPageNo, 6);
}

TEST_F(DiskPageManagerTest, FreeingReusesAndTracksLastUsed) {
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(db(), {});
    for (int i = 0; i < 4; ++i) NewPage(m);  // pages 2..5
    m.RemovePage(0, 5);
    m.ApplyChanges(0);
    EXPECT_EQ(m.GetDbHeader().LastUsedPageNo, 4);
    m.RemovePage(0, 3);
    m.ApplyChanges(0);
    EXPECT_EQ(m.GetDbHeader().LastUsedPageNo, 4);
    // The lowest free page comes back first.
    EXPECT_EQ(NewPage(m), 3);
    EXPECT_EQ(NativeError([&] { m.FreeSpaceManager()->FreePage(5); }), 30427);
    EXPECT_EQ(NativeError([&] { m.RemovePage(0, 1); }), 30434);
    EXPECT_EQ(NativeError([&] { m.GetPage(0, 0, pgtPFS); }), 30434);
    // Freeing everything leaves no used page; map pages do not count.
    for (qint32 n : {2, 3, 4}) m.RemovePage(0, n);
    m.ApplyChanges(0);
    EXPECT_EQ(m.GetDbHeader().LastUsedPageNo, -1);
    EXPECT_EQ(NewPage(m), 2);
}

TEST_F(DiskPageManagerTest, RemovedPageIsMarkedOnDisk) {
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(db(), {});
    const qint32 n = NewPage(m);
    m.RemovePage(0, n);
    m.ApplyChanges(0);
    EXPECT_EQ(m.InternalReadPageState(n), ZORInvalidPageState);
    EXPECT_FALSE(PfsBit(m, n));
}

TEST_F(DiskPageManagerTest, CancelledPagesGoBackToTheMaps) {
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(db(), {});
    NewPage(m);  // 2
    TZORPage* a = m.AddPage(0, pgtTableRecord);
    TZORPage* b = m.AddPage(0, pgtTableRecord);
    EXPECT_EQ(a->PageNo(), 3);
    EXPECT_EQ(b->PageNo(), 4);
    EXPECT_TRUE(PfsBit(m, 4));
    m.PutPage(a);
    m.PutPage(b);
    m.CancelChanges(0);
    EXPECT_FALSE(PfsBit(m, 3));
    EXPECT_FALSE(PfsBit(m, 4));
    EXPECT_EQ(m.GetDbHeader().LastUsedPageNo, 2);
    EXPECT_EQ(NewPage(m), 3);
}

// Pages read in ascending order through a small cache come from reads of several pages at once.
// A page this manager changes after such a read, and that has left the cache since, is read back
// as written, not as it was read ahead.
TEST_F(DiskPageManagerTest, PagesReadInOrderAreReadAsTheFileHoldsThem) {
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(db(), {});
    ASSERT_FALSE(m.MultiUser());
    const auto stamp = [](TZORPage* p, qint32 value) {
        qToLittleEndian<qint32>(value, p->GetPageData());
        p->SetIsDirty(true);
    };
    std::vector<qint32> pages;
    std::map<qint32, qint32> stamps;
    for (qint32 i = 0; i < 150; ++i) {
        TZORPage* p = m.AddPage(0, pgtTableRecord);
        stamp(p, i);
        pages.push_back(p->PageNo());
        stamps[p->PageNo()] = i;
        m.PutPage(p);
    }
    m.ApplyChanges(0);
    m.SetCacheCapacity(4);
    qint32 next = 1000;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (size_t i = 0; i < pages.size(); ++i) {
            TZORPage* p = m.GetPage(0, pages[i], pgtTableRecord);
            EXPECT_EQ(qFromLittleEndian<qint32>(p->GetPageData()), stamps[pages[i]]) << "page " << pages[i];
            m.PutPage(p);
            // A page a little ahead, read ahead with this one, changes and is written; the pages
            // read before it comes up again push it out of the cache.
            if (i % 5 == size_t(round) && i + 6 < pages.size()) {
                TZORPage* ahead = m.GetPage(0, pages[i + 6], pgtTableRecord);
                stamp(ahead, next);
                stamps[pages[i + 6]] = next++;
                m.PutPage(ahead);
                m.ApplyChanges(0);
            }
        }
    }
}

TEST_F(DiskPageManagerTest, TransactionWithoutChangesTouchesNothing) {
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(db(), {});
    NewPage(m);
    const QByteArray before = ReadAll(db());
    m.PutPage(m.GetPage(0, 2, pgtTableRecord));
    m.ApplyChanges(0);
    EXPECT_EQ(ReadAll(db()), before);
}

// Records the header's write state on disk whenever a page is written.
class TWatchingManager : public TZORDiskPageManager {
public:
    void InternalWritePage(TZORPage* Page) override {
        if (Page->GetPageHeader()->PageType != pgtPFS && Page->GetPageHeader()->PageType != pgtEAM) {
            TZORDBHeader onDisk{};
            DatabaseFile().ReadBuffer(&onDisk, sizeof(onDisk), OffsetToDBHeader(), 1);
            statesSeen.push_back(onDisk.WriteChangesState);
            if (failWrites) throw EZORException(10469, QStringLiteral("simulated write failure"));
        }
        TZORDiskPageManager::InternalWritePage(Page);
    }
    std::vector<int> statesSeen;
    bool failWrites = false;
};

TEST_F(DiskPageManagerTest, WriteStateMarksApplyAndFailedApplyIsUndoneOnOpen) {
    TWatchingManager m;
    m.CreateAndOpenDatabase(db(), {});
    const qint32 stateBefore = HeaderAt(ReadAll(db())).State;
    NewPage(m);
    EXPECT_EQ(m.statesSeen, (std::vector<int>{1}));
    TZORDBHeader h = HeaderAt(ReadAll(db()));
    EXPECT_EQ(h.WriteChangesState, 2);
    EXPECT_EQ(h.State, stateBefore + 1);

    // A write that fails half-way leaves the mark and the journal; the next open puts the old
    // images back instead of asking for repair.
    m.failWrites = true;
    EXPECT_EQ(NativeError([&] { NewPage(m); }), 10469);
    m.CancelChanges(0);
    m.CloseDatabase();
    EXPECT_EQ(HeaderAt(ReadAll(db())).WriteChangesState, 1);
    EXPECT_TRUE(QFile::exists(TZORRollbackJournal::JournalFileName(db())));
    TZORDiskPageManager reopened;
    bool repair = true;
    Open(reopened, db(), &repair);
    EXPECT_FALSE(repair);
    EXPECT_FALSE(QFile::exists(TZORRollbackJournal::JournalFileName(db())));
    h = HeaderAt(ReadAll(db()));
    EXPECT_EQ(h.WriteChangesState, 2);
    EXPECT_EQ(h.State, stateBefore + 1);

    // Without a journal (a file written before there was one) the mark still asks for repair.
    reopened.CloseDatabase();
    QByteArray file = ReadAll(db());
    h.WriteChangesState = 1;
    PutHeader(file, h);
    WriteAll(db(), file);
    TZORDiskPageManager legacy;
    Open(legacy, db(), &repair);
    EXPECT_TRUE(repair);
}

TEST_F(DiskPageManagerTest, OpenReportsRepairNeeded) {
    struct Case {
        const char* name;
        quint8 writeState;
        double version;
        bool repair;
    } cases[] = {
        {"consistent", 2, 7.95, false},
        {"being written", 1, 7.95, true},
        {"unknown state", 0, 7.95, true},
        {"old version", 2, 2.5, true},
        {"oldest accepted version", 2, 2.99, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TZORDiskPageManager m;
            m.CreateAndOpenDatabase(db(), {});
            NewPage(m);
        }
        QByteArray file = ReadAll(db());
        TZORDBHeader h = HeaderAt(file);
        h.WriteChangesState = c.writeState;
        h.Version = c.version;
        PutHeader(file, h);
        WriteAll(db(), file);
        TZORDiskPageManager m;
        bool repair = !c.repair;
        Open(m, db(), &repair);
        EXPECT_EQ(repair, c.repair);
    }
}

TEST_F(DiskPageManagerTest, PageStateWrapsBeforeInvalidMark) {
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(db(), {});
    const qint32 n = NewPage(m);
    struct Case {
        qint32 before, after;
    } cases[] = {{0, 1}, {ZORMaxPageState - 1, ZORMaxPageState}, {ZORMaxPageState, 0}};
    for (const Case& c : cases) {
        TZORPage* p = m.GetPage(0, n, pgtTableRecord);
        p->GetPageHeader()->State = c.before;
        p->SetIsDirty(true);
        m.PutPage(p);
        m.ApplyChanges(0);
        EXPECT_EQ(m.InternalReadPageState(n), c.after) << c.before;
    }
}

TEST_F(DiskPageManagerTest, EmbeddedDatabaseOpensAtItsSignature) {
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(db(), {});
        TZORPage* p = m.AddPage(0, pgtTableRecord);
        std::memcpy(p->GetPageData(), "payload", 7);
        m.PutPage(p);
        m.ApplyChanges(0);
    }
    const QByteArray database = ReadAll(db());
    for (qint64 prefix : {qint64(1000), qint64(ZORSignatureScanBlock - 7)}) {
        SCOPED_TRACE(prefix);
        const QString host = path(QStringLiteral("host%1.bin").arg(prefix));
        WriteAll(host, QByteArray(prefix, 'h') + database);
        TZORDiskPageManager m;
        bool repair = true;
        Open(m, host, &repair, true);
        EXPECT_FALSE(repair);
        EXPECT_EQ(m.OffsetToFirstPage(), prefix + 380);
        TZORPage* p = m.GetPage(0, 2, pgtTableRecord);
        EXPECT_EQ(QByteArray(p->GetPageData(), 7), QByteArray("payload"));
        m.PutPage(p);
    }
}

TEST_F(DiskPageManagerTest, ReadOnlyObjectIdsStayUnique) {
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(db(), {});
        EXPECT_EQ(m.GetNextObjectID(), 1);
        EXPECT_EQ(m.GetNextObjectID(), 2);
    }
    // Opened read-only: nothing may be written back, yet no id may come twice.
    std::set<qint32> ids;
    qint32 last = 2;
    for (int round = 0; round < 2; ++round) {
        TZORDiskPageManager m;
        bool ro = true, repair = false, multi = false;
        m.OpenDatabase(db(), {}, ro, repair, false, multi);
        for (int i = 0; i < 5; ++i) {
            const qint32 id = m.GetNextObjectID();
            EXPECT_GT(id, last);
            last = id;
            EXPECT_TRUE(ids.insert(id).second);
        }
    }
    qint32 stored = -1;
    std::memcpy(&stored, ReadAll(db()).constData() + 376, 4);
    EXPECT_EQ(stored, 2);
}

TEST_F(DiskPageManagerTest, IdsAndPageCountsStopAtTheIntegerLimit) {
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(db(), {});
    }
    QByteArray file = ReadAll(db());
    const qint32 last = std::numeric_limits<qint32>::max();
    std::memcpy(file.data() + 376, &last, 4);
    WriteAll(db(), file);

    TZORDiskPageManager m;
    Open(m, db());
    // The counter is refused, not wrapped to a negative id, and its lock is given back each time.
    EXPECT_EQ(storagetest::MessageOf([&] { m.GetNextObjectID(); }),
              "NextObjectID: Integer overflow - Native error: 30433");
    EXPECT_EQ(NativeError([&] { m.GetNextObjectID(); }), 30433);
    m.CloseDatabase();
    EXPECT_EQ(ReadAll(db()), file);

    // A file one page long cannot take the largest page count on top.
    Open(m, db());
    NewPage(m);
    const qint32 pages = m.GetDbHeader().TotalPageCount;
    const qint64 size = QFileInfo(db()).size();
    ASSERT_GT(pages, 0);
    EXPECT_EQ(storagetest::MessageOf([&] { m.ExtendFile(last); }), "Page count: Integer overflow - Native error: 30435");
    EXPECT_EQ(m.GetDbHeader().TotalPageCount, pages);
    EXPECT_EQ(QFileInfo(db()).size(), size);
}

TEST_F(DiskPageManagerTest, DamagedHeadersAreRefused) {
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(db(), {});
        for (int i = 0; i < 3; ++i) NewPage(m);
    }
    const QByteArray good = ReadAll(db());
    struct Case {
        const char* name;
        void (*damage)(QByteArray&);
        int code;
    } cases[] = {
        {"signature", [](QByteArray& f) { f[3] = 'x'; }, 10470},
        {"page size too small",
         [](QByteArray& f) {
             TZORDBHeader h = HeaderAt(f);
             h.PageSize = 8;
             PutHeader(f, h);
         },
         20237},
        {"no pages per extent",
         [](QByteArray& f) {
             TZORDBHeader h = HeaderAt(f);
             h.PageCountInExtent = 0;
             PutHeader(f, h);
         },
         20237},
        {"more pages than the file holds",
         [](QByteArray& f) {
             TZORDBHeader h = HeaderAt(f);
             h.TotalPageCount = 1000;
             PutHeader(f, h);
         },
         20237},
        {"negative page count",
         [](QByteArray& f) {
             TZORDBHeader h = HeaderAt(f);
             h.TotalPageCount = -3;
             PutHeader(f, h);
         },
         20237},
        {"last used past the end",
         [](QByteArray& f) {
             TZORDBHeader h = HeaderAt(f);
             h.LastUsedPageNo = 6;
             PutHeader(f, h);
         },
         20237},
        {"crypto header size",
         [](QByteArray& f) {
             qint16 v = 300;
             std::memcpy(f.data() + 76, &v, 2);
         },
         20237},
        {"locked byte size",
         [](QByteArray& f) {
             qint16 v = -4;
             std::memcpy(f.data() + 356, &v, 2);
         },
         20237},
        {"cut inside the header", [](QByteArray& f) { f.truncate(50); }, 10464},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray file = good;
        c.damage(file);
        WriteAll(db(), file);
        TZORDiskPageManager m;
        EXPECT_EQ(NativeError([&] { Open(m, db()); }), c.code);
        EXPECT_FALSE(m.GetIsOpened());
    }
}

TEST_F(DiskPageManagerTest, DamagedMapsRaiseInsteadOfHandingOutPages) {
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(db(), {});
        for (int i = 0; i < 3; ++i) NewPage(m);
    }
    const QByteArray good = ReadAll(db());
    struct Case {
        const char* name;
        qint64 offset;
        char value;
        int code;
    } cases[] = {
        // EAM page 1 given the PFS type.
        {"EAM page with wrong type", 380 + 4096 + 8, char(pgtPFS), 30423},
        // The PFS bit of page 1 (the EAM page itself) cleared: it would be handed out as data.
        {"map page marked free", 380 + 40, char(0x05), 20237},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray file = good;
        file[c.offset] = c.value;
        WriteAll(db(), file);
        TZORDiskPageManager m;
        Open(m, db());
        EXPECT_EQ(NativeError([&] { m.AddPage(0, pgtTableRecord); }), c.code);
        EXPECT_FALSE(m.SessionHasChanges(0));
    }
}

// Small pages reach the map boundaries quickly: data size 8 gives a PFS page per 64 pages and an
// EAM page per 32 extents.
struct MapGeometry {
    quint16 pageSize;
    quint16 extent;
};

class MapBoundaryTest : public DiskPageManagerTest, public ::testing::WithParamInterface<MapGeometry> {};

// The PFS bit of a page as it stands in the file.
bool PfsBitOnDisk(TZORDiskPageManager& m, qint32 n) {
    const qint64 P = m.FreeSpaceManager()->PFSPage_PagesAddressed();
    quint8 byte = 0;
    m.ReadPageRegion(&byte, qint32((n / P) * P), qint32(ZORDiskPageHeaderSize + (n % P) / 8), 1);
    return (byte >> (n % P % 8)) & 1;
}

// Checks every page below the total against the set the test believes in use.
void ExpectMapsAgree(TZORDiskPageManager& m, const std::set<qint32>& used) {
    TZORDatabaseFreeSpaceManager* fsm = m.FreeSpaceManager();
    const qint32 total = m.GetPageCount();
    qint32 lastUsed = -1;
    for (qint32 n = 0; n < total; ++n) {
        if (fsm->IsMapPage(n)) continue;
        const bool inUse = used.count(n) > 0;
        ASSERT_EQ(PfsBitOnDisk(m, n), inUse) << "page " << n;
        if (inUse) lastUsed = n;
    }
    EXPECT_EQ(m.GetDbHeader().LastUsedPageNo, lastUsed);
}

TEST_P(MapBoundaryTest, GrowAcrossMapsThenShrinkAndGrowAgain) {
    const MapGeometry g = GetParam();
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(db(), {}, g.pageSize, g.extent);
    TZORDatabaseFreeSpaceManager* fsm = m.FreeSpaceManager();
    std::set<qint32> used;
    const qint64 enough = 2 * std::max(fsm->EAMPage_PagesAddressed(), fsm->PFSPage_PagesAddressed()) + 20;
    for (qint64 i = 0; i < enough; ++i) {
        const qint32 n = NewPage(m);
        ASSERT_FALSE(fsm->IsMapPage(n)) << n;
        ASSERT_TRUE(used.insert(n).second) << "page " << n << " handed out twice";
    }
    // Every map page up to the end exists with its type.
    const qint32 total = m.GetPageCount();
    for (qint32 n = 0; n < total; ++n) {
        if (!fsm->IsMapPage(n)) continue;
        quint16 type = 0;
        m.ReadPageRegion(&type, n, 8, 2);
        const bool pfs = n % fsm->PFSPage_PagesAddressed() == 0;
        EXPECT_EQ(type, pfs ? pgtPFS : pgtEAM) << "map page " << n;
        EXPECT_TRUE(PfsBitOnDisk(m, n)) << "map page " << n;
    }
    ExpectMapsAgree(m, used);

    // Free the upper two thirds: the file shrinks, map pages at the end included.
    std::vector<qint32> all(used.begin(), used.end());
    for (size_t i = all.size() / 3; i < all.size(); ++i) {
        m.RemovePage(0, all[i]);
        used.erase(all[i]);
    }
    m.ApplyChanges(0);
    EXPECT_LT(m.GetPageCount(), total);
    ExpectMapsAgree(m, used);

    // Growing over the same place again rebuilds the maps without complaint.
    for (qint64 i = 0; i < enough; ++i) ASSERT_TRUE(used.insert(NewPage(m)).second);
    ExpectMapsAgree(m, used);
}

TEST_P(MapBoundaryTest, RandomAllocationAndReleaseKeepMapsRight) {
    const MapGeometry g = GetParam();
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(db(), {}, g.pageSize, g.extent);
    std::mt19937 rng(12345);
    std::set<qint32> used;
    for (int round = 0; round < 60; ++round) {
        const int adds = int(rng() % 12);
        for (int i = 0; i < adds; ++i) {
            TZORPage* p = m.AddPage(0, pgtTableRecord);
            ASSERT_TRUE(used.insert(p->PageNo()).second);
            m.PutPage(p);
        }
        const int frees = used.empty() ? 0 : int(rng() % (used.size() / 2 + 1));
        for (int i = 0; i < frees; ++i) {
            auto it = used.begin();
            std::advance(it, rng() % used.size());
            m.RemovePage(0, *it);
            used.erase(it);
        }
        m.ApplyChanges(0);
        ExpectMapsAgree(m, used);
    }
}

// Two page managers sharing one file take turns, each allocating and releasing pages: each one
// keeps the map pages it read, and must see what the other wrote since, including map pages cut
// off and written anew when the file shrinks and grows again.
TEST_P(MapBoundaryTest, SharedFileAllocationsSeeTheOtherManagersMaps) {
    const MapGeometry g = GetParam();
    {
        TZORDiskPageManager creator;
        creator.CreateAndOpenDatabase(db(), {}, g.pageSize, g.extent);
    }
    TZORDiskPageManager a, b;
    Open(a, db());
    Open(b, db());
    ASSERT_TRUE(a.MultiUser() && b.MultiUser());
    std::mt19937 rng(4242);
    std::set<qint32> used;
    for (int round = 0; round < 80; ++round) {
        TZORDiskPageManager& m = rng() % 2 ? a : b;
        // Mostly growth, with rounds that release many pages so that the file shrinks.
        const bool release = !used.empty() && rng() % 4 == 0;
        if (release) {
            const int frees = int(rng() % used.size()) + 1;
            for (int i = 0; i < frees; ++i) {
                auto it = used.begin();
                std::advance(it, rng() % used.size());
                m.RemovePage(0, *it);
                used.erase(it);
            }
        } else {
            const int adds = int(rng() % 40) + 1;
            for (int i = 0; i < adds; ++i) {
                TZORPage* p = m.AddPage(0, pgtTableRecord);
                const qint32 n = p->PageNo();
                m.PutPage(p);
                ASSERT_TRUE(used.insert(n).second) << "page " << n << " handed out twice";
            }
        }
        m.ApplyChanges(0);
        ExpectMapsAgree(m, used);
        // What each manager answers from its kept maps agrees with the file.
        for (TZORDiskPageManager* reader : {&a, &b}) {
            const qint32 total = reader->GetPageCount();
            reader->FreeSpaceManager()->SetTotalPageCount(total);
            reader->FreeSpaceManager()->SetLastUsedPageNo(reader->GetDbHeader().LastUsedPageNo);
            for (qint32 n = 0; n < total; ++n) {
                if (reader->FreeSpaceManager()->IsMapPage(n)) continue;
                ASSERT_EQ(PfsBit(*reader, n), PfsBitOnDisk(*reader, n)) << "page " << n << " round " << round;
            }
        }
    }
}

// Which numbers are map pages, computed by division: the map test must say the same everywhere,
// at the map boundaries and far beyond the file.
bool MapPageByDivision(const TZORDatabaseFreeSpaceManager& fsm, qint64 n) {
    const qint64 P = fsm.PFSPage_PagesAddressed(), E = fsm.EAMPage_PagesAddressed();
    return n >= 0 && (n % P == 0 || n % E == 0 || (n >= 1 && (n - 1) % P == 0 && (n - 1) % E == 0));
}

void ExpectMapTestAgreesWithDivision(const TZORDatabaseFreeSpaceManager& fsm) {
    const qint64 span = 3 * std::max(fsm.EAMPage_PagesAddressed(), fsm.PFSPage_PagesAddressed()) + 5;
    for (qint64 n = -2; n < span; ++n) ASSERT_EQ(fsm.IsMapPage(n), MapPageByDivision(fsm, n)) << n;
    std::mt19937 rng(777);
    for (int i = 0; i < 100000; ++i) {
        // Multiples of both sizes and their neighbours, and plain numbers, up to the largest page.
        const qint64 k = qint64(rng() % 50000);
        for (qint64 n : {k * fsm.PFSPage_PagesAddressed(), k * fsm.EAMPage_PagesAddressed(),
                         k * fsm.EAMPage_PagesAddressed() + 1, qint64(rng() % 0x80000000u)}) {
            if (n > std::numeric_limits<qint32>::max()) continue;
            for (qint64 m : {n - 1, n, n + 1}) ASSERT_EQ(fsm.IsMapPage(m), MapPageByDivision(fsm, m)) << m;
        }
    }
}

TEST_P(MapBoundaryTest, MapPageTestAgreesWithDivision) {
    const MapGeometry g = GetParam();
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(db(), {}, g.pageSize, g.extent);
    ExpectMapTestAgreesWithDivision(*m.FreeSpaceManager());
}

TEST_F(DiskPageManagerTest, MapPageTestAgreesWithDivisionForDefaultPages) {
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(db(), {});
    ExpectMapTestAgreesWithDivision(*m.FreeSpaceManager());
    // A geometry changed after open is still answered right.
    TZORDatabaseFreeSpaceManager& fsm = *m.FreeSpaceManager();
    fsm.SetPFSPage_PagesAddressed(24);
    fsm.SetEAMPage_PagesAddressed(40);
    for (qint64 n = 0; n < 500; ++n) ASSERT_EQ(fsm.IsMapPage(n), MapPageByDivision(fsm, n)) << n;
}

std::string GeometryName(const ::testing::TestParamInfo<MapGeometry>& info) {
    return "Page" + std::to_string(info.param.pageSize) + "Extent" + std::to_string(info.param.extent);
}

INSTANTIATE_TEST_SUITE_P(SmallPages, MapBoundaryTest,
                         ::testing::Values(MapGeometry{48, 1}, MapGeometry{48, 2}, MapGeometry{48, 3},
                                           MapGeometry{56, 4}),
                         GeometryName);

// ---- two processes ----------------------------------------------------------------------------

// Runs body in a child process that holds what it takes until the parent writes to the pipe.
// Returns the child's pid once it reported (through the first byte) that it is ready.
struct Child {
    pid_t pid = -1;
    int toChild = -1;
    char ready = 0;
};

template <class F>
Child Spawn(F body) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(up[0]);
        close(down[1]);
        char status = 'F';
        try {
            status = body() ? 'R' : 'F';
        } catch (...) {
            status = 'E';
        }
        if (write(up[1], &status, 1) != 1) _exit(2);
        char go;
        if (read(down[0], &go, 1) < 0) _exit(3);
        _exit(0);
    }
    close(up[1]);
    close(down[0]);
    Child c;
    c.pid = pid;
    c.toChild = down[1];
    if (read(up[0], &c.ready, 1) != 1) c.ready = 0;
    close(up[0]);
    return c;
}

void Release(Child& c) {
    const char go = 'g';
    if (write(c.toChild, &go, 1) != 1) ADD_FAILURE() << "child pipe";
    close(c.toChild);
    int status = 0;
    waitpid(c.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(DiskPageManagerTest, HeaderLockExcludesOtherProcess) {
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(db(), {});
        NewPage(m);
    }
    const QString file = db();
    TZORDiskPageManager m;
    Open(m, file);
    Child child = Spawn([file] {
        static TZORDiskPageManager holder;
        bool ro = false, repair = false, multi = true;
        holder.OpenDatabase(file, {}, ro, repair, false, multi);
        return holder.LockDBHeader();
    });
    ASSERT_EQ(child.ready, 'R');
    m.SetLockRetryCount(3);
    m.SetLockRetryDelayMS(1);
    EXPECT_FALSE(m.LockDBHeader());
    EXPECT_EQ(NativeError([&] { m.AddPage(0, pgtTableRecord); }), 20231);
    EXPECT_EQ(NativeError([&] { m.GetPageCount(); }), 20236);
    // The object-id byte is a lock of its own.
    EXPECT_TRUE(m.LockLastObjectID());
    EXPECT_TRUE(m.UnlockLastObjectID());
    Release(child);
    EXPECT_TRUE(m.LockDBHeader());
    EXPECT_TRUE(m.UnlockDBHeader());
    EXPECT_EQ(NewPage(m), 3);
}

TEST_F(DiskPageManagerTest, ObjectIdLockExcludesOtherProcess) {
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(db(), {});
    }
    const QString file = db();
    TZORDiskPageManager m;
    Open(m, file);
    Child child = Spawn([file] {
        static TZORDiskPageManager holder;
        bool ro = false, repair = false, multi = true;
        holder.OpenDatabase(file, {}, ro, repair, false, multi);
        return holder.GetNextObjectID() == 1 && holder.LockLastObjectID();
    });
    ASSERT_EQ(child.ready, 'R');
    m.SetLockRetryCount(3);
    m.SetLockRetryDelayMS(1);
    EXPECT_EQ(NativeError([&] { m.GetNextObjectID(); }), 30401);
    EXPECT_TRUE(m.LockDBHeader());
    EXPECT_TRUE(m.UnlockDBHeader());
    Release(child);
    EXPECT_EQ(m.GetNextObjectID(), 2);
}

// The list of given pages, read back from its file after each step: appends land after what is
// there, a mark taken back leaves nothing, and a session's drop rewrites the list with the rest.
class GivenPagesTest : public kvtest::TempDirTest {
protected:
    QList<qint32> OnDisk() const {
        const QStringList lists = QDir(path()).entryList({QStringLiteral("*.given-*")}, QDir::Files | QDir::Hidden);
        if (lists.size() != 1) {
            ADD_FAILURE() << "lists: " << lists.size();
            return {};
        }
        const QByteArray bytes = ReadAll(path(lists.first()));
        QList<qint32> pages;
        for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4) {
            qint32 page;
            std::memcpy(&page, bytes.constData() + at, 4);
            pages.append(page);
        }
        EXPECT_EQ(bytes.size() % 4, 0);
        return pages;
    }
};

TEST_F(GivenPagesTest, TheListHoldsWhatIsGivenAcrossAbortsAndDrops) {
    TZORGivenPages list;
    ASSERT_TRUE(list.Open(path(QStringLiteral("db.sup"))));
    auto give = [&](qint32 Session, qint32 Page) {
        list.BeginGive();
        list.Add(Session, Page);
    };
    give(1, 10);
    give(2, 20);
    give(1, 11);
    EXPECT_EQ(OnDisk(), QList<qint32>({10, 20, 11}));
    list.BeginGive();
    EXPECT_EQ(OnDisk(), QList<qint32>({10, 20, 11, -1}));
    list.AbortGive();
    EXPECT_EQ(OnDisk(), QList<qint32>({10, 20, 11}));
    list.Drop(1);
    EXPECT_EQ(OnDisk(), QList<qint32>({20}));
    give(1, 12);
    list.BeginGive();
    list.AbortGive();
    give(3, 30);
    EXPECT_EQ(OnDisk(), QList<qint32>({20, 12, 30}));
    list.Drop(2);
    list.Drop(3);
    list.Drop(1);
    EXPECT_EQ(OnDisk(), QList<qint32>());
    give(4, 40);
    EXPECT_EQ(OnDisk(), QList<qint32>({40}));
    list.Close();
    EXPECT_TRUE(QDir(path()).entryList({QStringLiteral("*.given-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace

}  // namespace disk_page_manager_test
