#include "dbengine/storage/ZORPageManager.h"

#include "dbengine/engine/ZORBaseEngine.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace page_manager_test {

using storagetest::NativeError;

namespace {

// A store in memory that records what the page manager asks of it.
class TMemoryStore : public TZORPageManager {
public:
    TMemoryStore() {
        FPageSize = 64;
        FPageHeaderSize = ZORDiskPageHeaderSize;
        FPageDataSize = 24;
    }
    void InternalAddPage(TZORPage* Page) override {
        Page->SetPageNo(nextPage++);
        Page->AllocPageBuffer();
    }
    void InternalRemovePage(qint32 PageNo) override {
        removed.push_back(PageNo);
        store.erase(PageNo);
    }
    bool InternalReadPage(TZORPage* Page) override {
        auto it = store.find(Page->PageNo());
        if (it == store.end()) return false;
        if (!Page->PageBuffer()) Page->AllocPageBuffer();
        std::memcpy(Page->PageBuffer(), it->second.constData(), FPageSize);
        ++reads;
        return true;
    }
    void InternalWritePage(TZORPage* Page) override {
        store[Page->PageNo()] = QByteArray(Page->PageBuffer(), FPageSize);
        written.push_back(Page->PageNo());
    }
    // Puts a page of the given type into the store directly.
    void Seed(qint32 PageNo, quint16 Type) {
        TZORPage p(this);
        p.SetPageNo(PageNo);
        p.AllocPageBuffer();
        p.GetPageHeader()->PageType = Type;
        store[PageNo] = QByteArray(p.PageBuffer(), FPageSize);
    }

    std::map<qint32, QByteArray> store;
    std::vector<qint32> removed, written;
    qint32 nextPage = 100;
    int reads = 0;
};

TEST(SortedPageListTest, KeysStayAscending) {
    TZORPageManager* none = nullptr;
    struct Case {
        std::vector<qint32> inserts;
        std::vector<qint32> expected;
    } cases[] = {
        {{5}, {5}},
        {{5, 3}, {3, 5}},
        {{5, 9}, {5, 9}},
        {{5, 1, 9, 7, 3}, {1, 3, 5, 7, 9}},
    };
    for (const Case& c : cases) {
        TZORSortedPageList list;
        std::vector<std::unique_ptr<TZORPage>> pages;
        for (qint32 k : c.inserts) {
            pages.push_back(std::make_unique<TZORPage>(none));
            pages.back()->SetPageNo(k);
            list.Insert(pages.back().get());
        }
        ASSERT_EQ(list.Count(), qint32(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(list.PageAt(qint32(i))->PageNo(), c.expected[i]);
        for (qint32 k : c.inserts) EXPECT_EQ(list.Find(k)->PageNo(), k);
        EXPECT_EQ(list.Find(4), nullptr);
    }
    TZORSortedPageList empty;
    EXPECT_EQ(NativeError([&] { empty.Delete(1); }), 20165);
}

// Removals fill their hole from the end of the list, so the ascending walk must be restored
// whenever it is asked for, and every page must stay findable, through any mix of changes.
TEST(SortedPageListTest, PagesStayFoundAndOrderedUnderChanges) {
    std::mt19937 rng(11);
    TZORSortedPageList list;
    std::map<qint32, std::unique_ptr<TZORPage>> pages;  // model: what the list holds
    for (int step = 0; step < 20000; ++step) {
        const int op = int(rng() % 100);
        // Mostly ascending numbers, as a scan reads them, with some out of order.
        const qint32 no = op < 30 ? qint32(step / 4 + rng() % 8) : qint32(rng() % (step / 4 + 8));
        if (op < 55) {
            if (pages.count(no)) continue;
            auto page = std::make_unique<TZORPage>(nullptr);
            page->SetPageNo(no);
            list.Insert(page.get());
            pages[no] = std::move(page);
        } else if (op < 95) {
            if (pages.empty()) continue;
            // The oldest pages go most often, as a cache evicts them.
            auto it = op < 80 ? pages.begin() : pages.lower_bound(no);
            if (it == pages.end()) continue;
            list.Delete(it->first);
            EXPECT_EQ(list.Find(it->first), nullptr);
            pages.erase(it);
        } else if (op < 99) {
            ASSERT_EQ(list.Count(), qint32(pages.size()));
            qint32 i = 0;
            for (const auto& [k, p] : pages) {
                ASSERT_EQ(list.PageAt(i++), p.get()) << "step " << step;
                ASSERT_EQ(list.Find(k), p.get());
            }
        } else {
            const qint32 drop = qint32(rng() % (pages.size() + 1));
            list.DropFirst(drop);
            for (qint32 i = 0; i < drop; ++i) pages.erase(pages.begin());
        }
        ASSERT_EQ(list.Count(), qint32(pages.size()));
    }
    for (const auto& [k, p] : pages) EXPECT_EQ(list.Find(k), p.get());
    EXPECT_EQ(NativeError([&] { list.Delete(-5); }), 20166);
}

// The page-number hash against a map, with keys that crowd into few home slots (multiples of a
// power of two) so that probe runs grow long, wrap around the table's end and are cut by erasures.
TEST(PageNumberHashTest, AgreesWithAMapUnderInsertsAndErasures) {
    std::mt19937 rng(31);
    TZORPageNumberHash hash;
    std::map<qint32, TZORPage*> model;
    std::vector<std::unique_ptr<TZORPage>> pages;
    for (int i = 0; i < 64; ++i) pages.push_back(std::make_unique<TZORPage>(nullptr));
    const std::vector<qint32> strides = {1, 64, 1024, 1 << 20};
    for (int step = 0; step < 40000; ++step) {
        const qint32 stride = strides[size_t(step / 10000)];
        const qint32 key = qint32(rng() % 300) * stride - (rng() % 50 == 0 ? 7 : 0);
        TZORPage* page = pages[rng() % pages.size()].get();
        if (rng() % 3 != 0) {
            hash.Insert(key, page);
            model[key] = page;
        } else {
            hash.Erase(key);
            model.erase(key);
        }
        if (step % 97 == 0) {
            for (qint32 k = -10; k < 300; ++k) {
                const auto it = model.find(k * stride);
                ASSERT_EQ(hash.Find(k * stride), it == model.end() ? nullptr : it->second)
                    << "key " << k * stride << " step " << step;
            }
            for (const auto& [k, p] : model) ASSERT_EQ(hash.Find(k), p) << "key " << k << " step " << step;
        }
        if (step % 10000 == 9999) {
            hash.Clear();
            model.clear();
            EXPECT_EQ(hash.Find(0), nullptr);
        }
    }
}

TEST(SortedPageListTest, LruWalkFollowsReleaseOrder) {
    TZORSortedPageList list;
    std::vector<std::unique_ptr<TZORPage>> pages;
    for (qint32 k : {1, 2, 3}) {
        pages.push_back(std::make_unique<TZORPage>(nullptr));
        pages.back()->SetPageNo(k);
        list.Insert(pages.back().get());
    }
    list.UpdateLRU(pages[0].get());  // 1 becomes the most recent
    std::vector<qint32> order;
    for (TZORPage* p = list.FirstByLRU(); p; p = list.NextByLRU()) order.push_back(p->PageNo());
    EXPECT_EQ(order, (std::vector<qint32>{2, 3, 1}));
    list.Delete(2);
    EXPECT_EQ(NativeError([&] { list.Delete(2); }), 20166);
    EXPECT_EQ(NativeError([&] { list.UpdateLRU(pages[1].get()); }), 20167);
}

// The eviction walk is checked against its definition, the smallest stamp at or above (first) or
// above (next) the one last returned, while pages come, go and are touched in between steps.
TEST(SortedPageListTest, LruWalkMatchesStampOrderUnderChanges) {
    std::mt19937 rng(7);
    TZORSortedPageList list;
    std::map<qint32, std::unique_ptr<TZORPage>> pages;  // in the list
    std::map<qint32, quint64> stamps;                   // model: page number -> stamp
    quint64 counter = 0, lastFound = 0;
    auto expectedAbove = [&](quint64 stamp, bool inclusive) -> qint32 {
        qint32 best = -1;
        quint64 bestStamp = 0;
        for (const auto& [no, s] : stamps)
            if ((inclusive ? s >= stamp : s > stamp) && (best < 0 || s < bestStamp)) {
                best = no;
                bestStamp = s;
            }
        if (best >= 0) lastFound = bestStamp;
        return best;
    };
    auto number = [](TZORPage* p) { return p ? p->PageNo() : -1; };
    for (int step = 0; step < 20000; ++step) {
        const int op = int(rng() % 100);
        const qint32 no = qint32(rng() % 60);
        if (op < 30) {
            if (pages.count(no)) continue;
            auto page = std::make_unique<TZORPage>(nullptr);
            page->SetPageNo(no);
            list.Insert(page.get());
            pages[no] = std::move(page);
            stamps[no] = ++counter;
        } else if (op < 50) {
            if (!pages.count(no)) continue;
            list.Delete(no);
            pages.erase(no);
            stamps.erase(no);
        } else if (op < 70) {
            if (!pages.count(no)) continue;
            list.UpdateLRU(pages[no].get());
            stamps[no] = ++counter;
        } else if (op < 75) {
            ASSERT_EQ(number(list.FirstByLRU()), expectedAbove(0, true)) << "step " << step;
        } else if (op < 99) {
            ASSERT_EQ(number(list.NextByLRU()), expectedAbove(lastFound, false)) << "step " << step;
        } else {
            list.Clear();
            pages.clear();
            stamps.clear();
        }
        ASSERT_EQ(list.Count(), qint32(stamps.size()));
    }
}

TEST(PageManagerTest, PageTypeTexts) {
    EXPECT_EQ(PageTypeToStr(pgtPFS), QStringLiteral("PFS Page"));
    EXPECT_EQ(PageTypeToStr(pgtTableIndex), QStringLiteral("TableIndex Page"));
    EXPECT_EQ(NativeError([] { PageTypeToStr(13); }), 30382);
    EXPECT_EQ(NativeError([] { CheckPageType(pgtEAM, pgtPFS, 30423); }), 30423);
    EXPECT_EQ(NativeError([] { CheckPageType(pgtEAM, pgtEAM, 30423); }), 0);
    // A damaged page may carry any number; the check must still report it as wrong.
    EXPECT_EQ(NativeError([] { CheckPageType(999, pgtPFS, 30424); }), 30424);
}

TEST(PageManagerTest, GetPageChecksSessionAndType) {
    TMemoryStore m;
    m.Seed(1, pgtTableRecord);
    EXPECT_EQ(NativeError([&] { m.GetPage(ZORNoSessionID, 1, pgtTableRecord); }), 20186);
    EXPECT_EQ(NativeError([&] { m.GetPage(0, 1, pgtTableIndex); }), 20153);
    EXPECT_EQ(NativeError([&] { m.GetPage(0, 77, pgtTableRecord); }), 20299);
    // A page refused for its type is not left in the cache to be handed out later.
    EXPECT_EQ(m.SharedPages().Find(1), nullptr);
    TZORPage* p = m.GetPage(0, 1, ZORAnyPageType);
    EXPECT_EQ(p->GetPageHeader()->PageType, pgtTableRecord);
    // Pinned by session 0: session 1 is refused, session 0 may pin it again.
    EXPECT_EQ(NativeError([&] { m.GetPage(1, 1, pgtTableRecord); }), 20090);
    TZORPage* again = m.GetPage(0, 1, pgtTableRecord);
    EXPECT_EQ(again, p);
    m.PutPage(again);
    m.PutPage(p);
    TZORPage* other = m.GetPage(1, 1, pgtTableRecord);
    EXPECT_EQ(other, p);
    m.PutPage(other);
}

TEST(PageManagerTest, EvictionSkipsPinnedAndChangedPages) {
    TMemoryStore m;
    m.SetCacheCapacity(2);
    for (qint32 k = 1; k <= 4; ++k) m.Seed(k, pgtTableRecord);
    TZORPage* pinned = m.GetPage(0, 1, pgtTableRecord);
    TZORPage* changed = m.GetPage(0, 2, pgtTableRecord);
    changed->SetIsDirty(true);
    m.PutPage(changed);  // leaves the cache for the session's changed pages
    for (qint32 k = 3; k <= 4; ++k) m.PutPage(m.GetPage(0, k, pgtTableRecord));
    EXPECT_LE(m.SharedPages().Count(), 2);
    EXPECT_NE(m.SharedPages().Find(1), nullptr);  // pinned: never evicted
    EXPECT_EQ(m.SharedPages().Find(3), nullptr);  // least recently released
    EXPECT_EQ(m.FindSession(0)->DirtyPages.Find(2), changed);
    // The session sees its own changed copy, not a fresh read.
    const int reads = m.reads;
    EXPECT_EQ(m.GetPage(0, 2, pgtTableRecord), changed);
    EXPECT_EQ(m.reads, reads);
    m.PutPage(changed);
    m.PutPage(pinned);
    m.ApplyChanges(0);
    EXPECT_EQ(m.written, (std::vector<qint32>{2}));
}

// A full cache evicts while it walks its pages by release order; the walk must go on past each
// page it removes and skip the pinned ones.
TEST(PageManagerTest, EvictionTakesTheLeastRecentlyReleasedFirst) {
    TMemoryStore m;
    m.SetCacheCapacity(3);
    for (qint32 k = 1; k <= 8; ++k) m.Seed(k, pgtTableRecord);
    auto touch = [&](qint32 k) { m.PutPage(m.GetPage(0, k, pgtTableRecord)); };
    auto cached = [&] {
        std::vector<qint32> out;
        for (qint32 k = 1; k <= 8; ++k)
            if (m.SharedPages().Find(k)) out.push_back(k);
        return out;
    };
    for (qint32 k : {1, 2, 3}) touch(k);
    touch(1);  // released last now: 2 is the oldest
    touch(4);
    EXPECT_EQ(cached(), (std::vector<qint32>{1, 3, 4}));
    touch(5);
    EXPECT_EQ(cached(), (std::vector<qint32>{1, 4, 5}));
    TZORPage* pinned = m.GetPage(0, 1, pgtTableRecord);  // the oldest, but in use
    touch(6);
    EXPECT_EQ(cached(), (std::vector<qint32>{1, 5, 6}));
    TZORPage* second = m.GetPage(0, 5, pgtTableRecord);
    touch(7);  // two pinned pages: the only one free to go is 6
    EXPECT_EQ(cached(), (std::vector<qint32>{1, 5, 7}));
    m.PutPage(second);
    m.PutPage(pinned);
    touch(8);
    EXPECT_EQ(cached(), (std::vector<qint32>{1, 5, 8}));
    // Every page is read once per stay in the cache.
    EXPECT_EQ(m.reads, 8);
}

TEST(PageManagerTest, ApplyWithPinnedPageWritesNothing) {
    TMemoryStore m;
    TZORPage* added = m.AddPage(0, pgtTableRecord);
    m.PutPage(added);
    m.Seed(5, pgtTableRecord);
    TZORPage* pinned = m.GetPage(0, 5, pgtTableRecord);
    EXPECT_EQ(NativeError([&] { m.ApplyChanges(0); }), 20152);
    EXPECT_TRUE(m.written.empty());
    m.PutPage(pinned);
    m.ApplyChanges(0);
    EXPECT_EQ(m.written, (std::vector<qint32>{added->PageNo()}));
}

TEST(PageManagerTest, ApplyRefreshesImageAnotherSessionCached) {
    TMemoryStore m;
    m.Seed(5, pgtTableIndex);
    TZORPage* mine = m.GetPage(1, 5, pgtTableIndex);
    mine->GetPageData()[0] = 'N';
    mine->SetIsDirty(true);
    m.PutPage(mine);
    // Session 2 reads the page while session 1 holds its change: the stored image is cached.
    TZORPage* theirs = m.GetPage(2, 5, pgtTableIndex);
    EXPECT_EQ(theirs->GetPageData()[0], 0);
    m.PutPage(theirs);
    m.ApplyChanges(1);
    TZORPage* after = m.GetPage(2, 5, pgtTableIndex);
    EXPECT_EQ(after->GetPageData()[0], 'N');
    m.PutPage(after);
}

TEST(PageManagerTest, CancelReturnsAddedPagesAndDropsChanges) {
    TMemoryStore m;
    TZORPage* a = m.AddPage(0, pgtTableBlob);
    TZORPage* b = m.AddPage(0, pgtTableBlob);
    const qint32 na = a->PageNo(), nb = b->PageNo();
    EXPECT_EQ(NativeError([&] { m.CancelChanges(0); }), 20088);  // still pinned
    m.PutPage(a);
    m.PutPage(b);
    m.CancelChanges(0);
    EXPECT_EQ(m.removed, (std::vector<qint32>{na, nb}));
    EXPECT_TRUE(m.written.empty());
    EXPECT_FALSE(m.SessionHasChanges(0));
    EXPECT_EQ(NativeError([&] { m.CheckNoUncommittedPages(); }), 0);
}

TEST(PageManagerTest, RemovalWaitsForApply) {
    TMemoryStore m;
    m.Seed(3, pgtTableRecord);
    m.PutPage(m.GetPage(0, 3, pgtTableRecord));
    m.RemovePage(0, 3);
    EXPECT_TRUE(m.removed.empty());
    TZORPage* changed = m.AddPage(0, pgtTableRecord);
    m.PutPage(changed);
    EXPECT_EQ(NativeError([&] { m.CheckNoUncommittedPages(); }), 20097);
    m.ApplyChanges(0);
    EXPECT_EQ(m.removed, (std::vector<qint32>{3}));
    EXPECT_EQ(m.SharedPages().Find(3), nullptr);
}

// The engine's commit and rollback must reach the page manager of the database: a commit that
// silently kept nothing would lose every change.
TEST(PageManagerTest, EngineCommitAndRollbackReachThePages) {
    struct TDatabase : TZORDatabaseData {
        TZORTableData* CreateTableData(TZORCursor*) override { return nullptr; }
        qint32 GetNewObjectId() override { return 0; }
    };
    ResetZORBaseEngine();
    TMemoryStore m;
    TDatabase db;
    db.SetPageManager(&m);

    m.PutPage(m.AddPage(0, pgtTableRecord));
    db.Rollback(0);
    EXPECT_TRUE(m.written.empty());
    EXPECT_EQ(m.removed, (std::vector<qint32>{100}));  // the added page went back

    TZORPage* page = m.AddPage(0, pgtTableRecord);
    const qint32 pageNo = page->PageNo();
    m.PutPage(page);
    db.Commit(0, false);
    EXPECT_EQ(m.written, (std::vector<qint32>{pageNo}));
}

TEST(PageManagerTest, TableStatesPerSession) {
    TZORPage p(nullptr);
    qint32 table = -1, state = 0;
    EXPECT_FALSE(p.GetTableState(3, table, state));
    p.SetTableState(3, 11, 42);
    p.SetTableState(ZORSystemSessionID, 12, 7);
    EXPECT_TRUE(p.GetTableState(3, table, state));
    EXPECT_EQ(table, 11);
    EXPECT_EQ(state, 42);
    EXPECT_TRUE(p.GetTableState(ZORSystemSessionID, table, state));
    EXPECT_EQ(table, 12);
    EXPECT_EQ(state, 7);
    EXPECT_FALSE(p.GetTableState(0, table, state));
}

}  // namespace

}  // namespace page_manager_test
