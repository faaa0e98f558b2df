// Trees kept in a real database file through the page manager: what a session commits survives
// closing and reopening, what it cancels leaves the committed tree as it was, another session
// sees only committed pages, and a page's overflow room neither moves under its holders nor
// reaches the file.
#include "dbengine/core/ZORException.h"
#include "dbengine/index/ZORBTreeIndex.h"
#include "dbengine/index/ZORBTreePageManagerStore.h"
#include "dbengine/storage/ZORDiskPageManager.h"

#include "../storage/StorageTestSupport.h"
#include "support/TempDir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace b_tree_page_manager_store_test {

using storagetest::NativeError;

namespace {

// Small pages, so that a few thousand entries make a tree several levels deep.
constexpr quint16 PageSize = 512;
// Record: one byte of null flags, then the int32 key column.
constexpr int RecordSize = 5;

// Entries in tree order: key, then record id.
using Entry = std::tuple<qint32, qint32, quint16>;
using Model = std::set<Entry>;

// The FailAt-th next page addition fails, as it would on a full disk; 0: none fails.
class TFailingDiskPageManager : public TZORDiskPageManager {
public:
    void InternalAddPage(TZORPage* Page) override {
        if (FailAt > 0 && --FailAt == 0) throw EZORException(20064, QStringLiteral("Invalid page number"));
        TZORDiskPageManager::InternalAddPage(Page);
    }
    int FailAt = 0;
};

class BTreePageManagerStoreTest : public kvtest::TempDirTest {
protected:
    BTreePageManagerStoreTest() {
        std::vector<TZORKeyColumnDef> cols(1);
        cols[0] = {0, 1, 4, 0, bftSignedInt32, false, false};
        keyRef.AssignColumns(cols, RecordSize, nullptr);
        keyRef.SetReferenceSize(6);
    }

    QString db() const { return path(QStringLiteral("index.db")); }

    void Create() {
        pm = std::make_unique<TFailingDiskPageManager>();
        pm->CreateAndOpenDatabase(db(), {}, PageSize);
        Attach();
        tree->CreateTree(1);
        rootPageNo = tree->RootPageNo();
    }

    void Reopen() {
        tree.reset();
        store.reset();
        pm.reset();
        pm = std::make_unique<TFailingDiskPageManager>();
        bool readOnly = false, repairNeeded = false, multiUser = false;
        pm->OpenDatabase(db(), {}, readOnly, repairNeeded, true, multiUser);
        ASSERT_FALSE(repairNeeded);
        Attach();
        tree->OpenTree(rootPageNo);
    }

    void Attach() {
        // A cache far smaller than the tree: pages are dropped and read back from the file all the
        // time, and each comes back with a buffer of page size.
        pm->SetCacheCapacity(40);
        store = std::make_unique<TZORBTreePageManagerStore>(pm.get());
        tree = std::make_unique<TZORBTreeIndexBase>(store.get(), &keyRef);
    }

    static std::vector<char> Key(qint32 value) {
        std::vector<char> key(RecordSize, 0);
        std::memcpy(key.data() + 1, &value, 4);
        return key;
    }

    void Insert(qint32 session, const Entry& e) {
        char ref[6];
        WriteRecordRef(ref, {std::get<1>(e), std::get<2>(e)});
        tree->InsertEntry(session, Key(std::get<0>(e)).data(), ref);
        model.insert(e);
    }

    bool Delete(qint32 session, const Entry& e) {
        char ref[6];
        WriteRecordRef(ref, {std::get<1>(e), std::get<2>(e)});
        model.erase(e);
        return tree->DeleteEntry(session, Key(std::get<0>(e)).data(), ref);
    }

    // Random keys with many duplicates; record ids are unique.
    void InsertRandom(qint32 session, int count, std::mt19937& rng) {
        for (int i = 0; i < count; ++i) {
            const qint32 value = std::uniform_int_distribution<qint32>(-3000, 3000)(rng);
            const qint32 n = nextId++;
            Insert(session, {value, n / 100, quint16(n % 100)});
        }
    }

    void DeleteRandom(qint32 session, int count, std::mt19937& rng) {
        std::vector<Entry> all(model.begin(), model.end());
        std::shuffle(all.begin(), all.end(), rng);
        for (int i = 0; i < count && i < int(all.size()); ++i) ASSERT_TRUE(Delete(session, all[size_t(i)]));
    }

    Model Scan(qint32 session) {
        Model seen;
        TZORKeyPath position;
        if (!tree->GetFirstPosition(session, position)) return seen;
        Entry last{};
        do {
            char key[RecordSize], ref[6];
            tree->GetEntry(session, position, key, ref);
            qint32 value;
            std::memcpy(&value, key + 1, 4);
            const TZORRecordRef id = ReadRecordRef(ref);
            const Entry e{value, id.PageNo, id.PageItemNo};
            EXPECT_TRUE(seen.empty() || last < e) << "entries out of order";
            last = e;
            seen.insert(e);
        } while (tree->GetNextPosition(session, position));
        return seen;
    }

    qint32 Depth(qint32 session) {
        TZORKeyPath position;
        return tree->GetFirstPosition(session, position) ? position.Count : 0;
    }

    // The tree as the session sees it matches Expected and passes its own check; nothing is left
    // pinned, neither in the store nor in the page manager (whose apply refuses pinned pages).
    void ExpectTree(qint32 session, const Model& expected) {
        ASSERT_NO_THROW(tree->CheckIntegrity(session));
        EXPECT_EQ(tree->RootPageNo(), rootPageNo);
        const Model seen = Scan(session);
        EXPECT_EQ(seen.size(), expected.size());
        EXPECT_TRUE(seen == expected);
        std::mt19937 rng(7);
        std::vector<Entry> all(expected.begin(), expected.end());
        for (int k = 0; k < 200 && !all.empty(); ++k) {
            const Entry& e = all[std::uniform_int_distribution<size_t>(0, all.size() - 1)(rng)];
            char ref[6];
            WriteRecordRef(ref, {std::get<1>(e), std::get<2>(e)});
            TZORKeyPath position;
            EXPECT_TRUE(tree->FindEntry(session, Key(std::get<0>(e)).data(), ref, position));
        }
        EXPECT_EQ(store->PinnedCount(), 0);
    }

    // The file holds whole pages only: the overflow room of a page never reaches it.
    void ExpectFileOfWholePages() {
        const qint64 pages = pm->GetPageCount();
        EXPECT_EQ(QFileInfo(db()).size(), pm->OffsetToFirstPage() + pages * PageSize);
    }

    TFailingDiskPageManager& failing() { return static_cast<TFailingDiskPageManager&>(*pm); }

    TZORRecordKeyRef keyRef;
    std::unique_ptr<TZORDiskPageManager> pm;
    std::unique_ptr<TZORBTreePageManagerStore> store;
    std::unique_ptr<TZORBTreeIndexBase> tree;
    qint32 rootPageNo = -1;
    qint32 nextId = 0;
    Model model;
};

TEST_F(BTreePageManagerStoreTest, CommittedTreeReadsBackAfterReopen) {
    std::mt19937 rng(20261213);
    Create();
    InsertRandom(1, 20000, rng);
    DeleteRandom(1, 7000, rng);
    ASSERT_NO_FATAL_FAILURE(ExpectTree(1, model));
    EXPECT_GE(Depth(1), 3);
    pm->ApplyChanges(1);
    ExpectFileOfWholePages();

    ASSERT_NO_FATAL_FAILURE(Reopen());
    ASSERT_NO_FATAL_FAILURE(ExpectTree(1, model));

    // Pages that come back from the file split, merge and go away again.
    InsertRandom(1, 6000, rng);
    DeleteRandom(1, 9000, rng);
    ASSERT_NO_FATAL_FAILURE(ExpectTree(1, model));
    pm->ApplyChanges(1);
    ExpectFileOfWholePages();
    ASSERT_NO_FATAL_FAILURE(Reopen());
    ASSERT_NO_FATAL_FAILURE(ExpectTree(1, model));
}

TEST_F(BTreePageManagerStoreTest, CancelledSessionLeavesCommittedTree) {
    std::mt19937 rng(5);
    Create();
    InsertRandom(1, 300, rng);
    pm->ApplyChanges(1);
    const Model committed = model;
    const qint32 committedDepth = Depth(1);

    // Splits up to the root, merges, pages added and removed: all of it cancelled.
    InsertRandom(1, 12000, rng);
    DeleteRandom(1, 2500, rng);
    ASSERT_NO_FATAL_FAILURE(ExpectTree(1, model));
    ASSERT_GT(Depth(1), committedDepth);
    pm->CancelChanges(1);
    model = committed;
    ASSERT_NO_FATAL_FAILURE(ExpectTree(1, committed));
    EXPECT_EQ(Depth(1), committedDepth);

    // The page numbers handed back are used again without harm to the committed pages.
    InsertRandom(1, 4000, rng);
    pm->ApplyChanges(1);
    ASSERT_NO_FATAL_FAILURE(Reopen());
    ASSERT_NO_FATAL_FAILURE(ExpectTree(1, model));
}

TEST_F(BTreePageManagerStoreTest, OtherSessionSeesOnlyCommittedPages) {
    std::mt19937 rng(11);
    Create();
    InsertRandom(1, 2000, rng);
    pm->ApplyChanges(1);
    const Model committed = model;

    InsertRandom(1, 5000, rng);
    ASSERT_NO_FATAL_FAILURE(ExpectTree(1, model));
    // Session 2 reads the committed images of pages that session 1 holds changed.
    ASSERT_NO_FATAL_FAILURE(ExpectTree(2, committed));

    pm->ApplyChanges(1);
    ASSERT_NO_FATAL_FAILURE(ExpectTree(2, model));
    ASSERT_NO_FATAL_FAILURE(ExpectTree(1, model));
}

TEST_F(BTreePageManagerStoreTest, OverflowRoomStaysPutAndNeverReachesTheFile) {
    Create();
    const qint32 dataSize = store->PageDataSize();
    ASSERT_EQ(dataSize, PageSize - ZORDiskPageHeaderSize);
    qint32 a = -1, b = -1;
    std::memset(store->AddPage(1, a), 'A', size_t(dataSize));
    std::memset(store->AddPage(1, b), 'B', size_t(dataSize));
    store->PutPage(a, true);
    store->PutPage(b, true);
    pm->ApplyChanges(1);
    ASSERT_NO_FATAL_FAILURE(Reopen());

    // Read back from the file, the page is held twice, as a split holds a parent that the
    // descent already holds; growing it through one holder must not move it under the other.
    char* first = store->GetPage(1, a);
    char* second = store->GetPage(1, a);
    ASSERT_EQ(first, second);
    const qint32 overflow = 40;
    char* grown = store->EnlargePage(a, dataSize + overflow);
    EXPECT_EQ(grown, first);
    std::memset(grown + dataSize, 'X', overflow);
    grown[0] = 'C';
    store->PutPage(a, true);
    store->PutPage(a, false);
    EXPECT_EQ(store->PinnedCount(), 0);
    pm->ApplyChanges(1);
    ExpectFileOfWholePages();

    ASSERT_NO_FATAL_FAILURE(Reopen());
    const char* pa = store->GetPage(1, a);
    const char* pb = store->GetPage(1, b);
    EXPECT_EQ(pa[0], 'C');
    EXPECT_EQ(std::count(pa + 1, pa + dataSize, 'A'), dataSize - 1);
    EXPECT_EQ(std::count(pb, pb + dataSize, 'B'), dataSize);
    store->PutPage(a, false);
    store->PutPage(b, false);
    EXPECT_EQ(store->PinnedCount(), 0);
}

// Each step puts back the images it kept itself: what an earlier step finished stays, even
// though later steps keep their images in the room earlier ones used.
TEST_F(BTreePageManagerStoreTest, RolledBackStepRestoresOnlyItsOwnImages) {
    Create();
    const qint32 dataSize = store->PageDataSize();
    qint32 a = -1, b = -1;
    std::memset(store->AddPage(1, a), 'A', size_t(dataSize));
    std::memset(store->AddPage(1, b), 'B', size_t(dataSize));
    store->PutPage(a, true);
    store->PutPage(b, true);
    pm->ApplyChanges(1);
    ASSERT_NO_FATAL_FAILURE(Reopen());

    auto change = [&](qint32 PageNo, char Value) {
        store->GetPage(1, PageNo)[0] = Value;
        store->PutPage(PageNo, true);
    };
    store->BeginStep(1);
    change(a, 'C');
    change(b, 'D');
    store->EndStep();

    store->BeginStep(1);
    change(b, 'E');
    change(b, 'F');
    qint32 added = -1;
    store->AddPage(1, added)[0] = 'G';
    store->PutPage(added, true);
    store->RollbackStep();

    store->BeginStep(1);
    change(a, 'H');
    store->RollbackStep();

    EXPECT_EQ(store->GetPage(1, a)[0], 'C');
    EXPECT_EQ(store->GetPage(1, b)[0], 'D');
    store->PutPage(a, false);
    store->PutPage(b, false);
    EXPECT_EQ(store->PinnedCount(), 0);
    pm->ApplyChanges(1);
    ASSERT_NO_FATAL_FAILURE(Reopen());
    const char* pa = store->GetPage(1, a);
    const char* pb = store->GetPage(1, b);
    EXPECT_EQ(pa[0], 'C');
    EXPECT_EQ(std::count(pa + 1, pa + dataSize, 'A'), dataSize - 1);
    EXPECT_EQ(pb[0], 'D');
    EXPECT_EQ(std::count(pb + 1, pb + dataSize, 'B'), dataSize - 1);
    store->PutPage(a, false);
    store->PutPage(b, false);
}

// Inserts on the right edge split leaves and the nodes above them, which the descent only passed
// and a split fetched again to change. A rolled-back step puts all of it back; so it does when a
// step's last insert had to split and the split failed half-way, wherever it failed.
TEST_F(BTreePageManagerStoreTest, RolledBackInsertStepsLeaveTheTreeAsItWas) {
    Create();
    qint32 next = 0;
    auto entry = [](qint32 n) { return Entry{n, n / 100, quint16(n % 100)}; };
    for (; next < 3000; ++next) Insert(1, entry(next));
    const qint32 depth = Depth(1);
    ASSERT_GE(depth, 3);
    pm->ApplyChanges(1);

    // Many inserts in one step, up the right edge and at random places, all rolled back.
    std::mt19937 rng(17);
    for (int round = 0; round < 3; ++round) {
        const Model before = model;
        store->BeginStep(1);
        for (int i = 0; i < 600; ++i) Insert(1, entry(next + i));
        InsertRandom(1, 300, rng);
        store->RollbackStep();
        model = before;
        ASSERT_NO_FATAL_FAILURE(ExpectTree(1, before)) << round;
    }

    // One insert a step, each the step's last: a leaf that takes the entry keeps no image, one
    // that must split does, and the split fails at its first, second or third page.
    int failed = 0, splits = 0;
    for (int i = 0; i < 1500; ++i, ++next) {
        const Model before = model;
        store->BeginStep(1);
        store->BeginLastInsertOfStep();
        const int failAt = 1 + splits % 3;
        failing().FailAt = failAt;
        const int code = NativeError([&] { Insert(1, entry(next)); });
        // A split that added fewer pages than it takes to fail comes back with FailAt lowered.
        if (code != 0 || failing().FailAt != failAt) ++splits;
        failing().FailAt = 0;
        if (code == 0) {
            store->EndStep();
            continue;
        }
        ASSERT_EQ(code, 20064);
        ++failed;
        store->RollbackStep();
        model = before;
        ASSERT_NO_FATAL_FAILURE(ExpectTree(1, before)) << next;
        // The same insert without the failure, as a step of its own.
        store->BeginStep(1);
        store->BeginLastInsertOfStep();
        Insert(1, entry(next));
        store->EndStep();
    }
    EXPECT_GT(failed, 20);
    EXPECT_LT(failed, splits);
    ASSERT_NO_FATAL_FAILURE(ExpectTree(1, model));
    pm->ApplyChanges(1);
    ExpectFileOfWholePages();
    ASSERT_NO_FATAL_FAILURE(Reopen());
    ASSERT_NO_FATAL_FAILURE(ExpectTree(1, model));
}

// A page added to the tree is born with its overflow room: growing it never moves it.
TEST_F(BTreePageManagerStoreTest, AddedPageGrowsInPlace) {
    Create();
    const qint32 dataSize = store->PageDataSize();
    qint32 a = -1;
    char* data = store->AddPage(1, a);
    char* grown = store->EnlargePage(a, 2 * dataSize);
    EXPECT_EQ(grown, data);
    std::memset(grown, 'A', size_t(2 * dataSize));
    store->PutPage(a, true);
    pm->ApplyChanges(1);
    ExpectFileOfWholePages();
    ASSERT_NO_FATAL_FAILURE(Reopen());
    const char* pa = store->GetPage(1, a);
    EXPECT_EQ(std::count(pa, pa + dataSize, 'A'), dataSize);
    store->PutPage(a, false);
}

TEST_F(BTreePageManagerStoreTest, PageOfAnotherTypeIsRefusedWithoutAPin) {
    Create();
    TZORPage* page = pm->AddPage(1, pgtTableRecord);
    const qint32 n = page->PageNo();
    pm->PutPage(page);
    pm->ApplyChanges(1);
    ASSERT_NO_FATAL_FAILURE(Reopen());
    EXPECT_EQ(NativeError([&] { store->GetPage(1, n); }), 20153);
    EXPECT_EQ(store->PinnedCount(), 0);
    EXPECT_NO_THROW(pm->ApplyChanges(1));
}

}  // namespace

}  // namespace b_tree_page_manager_store_test
