// Page indexes: per-page counts and allocated bytes, the full-page error and the search for a
// page with room.
#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/index/ZORBTreePageIndex.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace page_index_test {

namespace {

using enginetest::NativeError;

TEST(PageIndexTest, RecordCountsFillUpAndEmptyPages) {
    TZORMemoryIndexPageStore store(128);
    TZORBTreeRecordPageIndex index(&store);
    index.SetMaxRecordsOnPage(10);
    index.CreateIndex(0);
    index.AddRecord(0, 7, 1);
    for (int i = 0; i < 9; ++i) index.AddRecord(0, 7, 1);
    EXPECT_EQ(NativeError([&] { index.AddRecord(0, 7, 1); }), 20106);
    TZORKeyPath p;
    ASSERT_TRUE(index.GetPosition(0, 7, p));
    EXPECT_EQ(index.GetPageValue(0, p), 10);
    index.DeleteRecord(0, 7, 0);
    EXPECT_FALSE(index.GetPosition(0, 7, p));
    EXPECT_EQ(NativeError([&] { index.DeleteRecord(0, 7, 0); }), 20111);
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST(PageIndexTest, ManyPagesSplitTheTreeAndKeepPageOrder) {
    TZORMemoryIndexPageStore store(64);
    TZORBTreeRecordPageIndex index(&store);
    index.SetMaxRecordsOnPage(100);
    index.CreateIndex(0);
    for (qint32 page = 0; page < 300; ++page) index.AddRecord(0, (page * 97) % 300, 1 + page % 5);
    index.CheckIntegrity(0);
    for (qint32 page = 0; page < 300; page += 2) index.DeleteRecord(0, page, 0);
    index.CheckIntegrity(0);
    TZORKeyPath p;
    for (qint32 page = 0; page < 300; ++page) EXPECT_EQ(index.GetPosition(0, page, p), page % 2 == 1) << page;
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST(PageIndexTest, NewRecordLooksBackFromTheLastAndForwardFromTheFirstLeaf) {
    TZORMemoryIndexPageStore store(128);
    TZORBTreeRecordPageIndex index(&store);
    index.SetMaxRecordsOnPage(2);
    index.CreateIndex(0);
    // One leaf: page 1 has room, pages 2 and 3 are full.
    index.AddRecord(0, 1, 1);
    index.AddRecord(0, 2, 2);
    index.AddRecord(0, 3, 2);
    // The backward look at the last leaf skips its entry 0; the forward look at the first leaf
    // (the same leaf here) offers it.
    qint32 found = -1;
    EXPECT_TRUE(index.FindPageForNewRecord(0, found));
    EXPECT_EQ(found, 1);
    index.AddRecord(0, 1, 1);
    EXPECT_FALSE(index.FindPageForNewRecord(0, found));
    index.DeleteRecord(0, 3, 1);
    EXPECT_TRUE(index.FindPageForNewRecord(0, found));
    EXPECT_EQ(found, 3);
}

TEST(PageIndexTest, BlobPagesAcceptWhatFitsStrictlyBelowTheDataArea) {
    const qint32 d = 200;
    TZORMemoryIndexPageStore store(d);
    TZORBTreeBlobPageIndex index(&store);
    index.CreateIndex(0);
    index.AddBlob(0, d - 60, 4);
    EXPECT_TRUE(index.CanAddNewItem(d - 60, 57));
    EXPECT_FALSE(index.CanAddNewItem(d - 60, 58));
    EXPECT_EQ(NativeError([&] { index.AddBlob(0, 58, 4); }), 20106);
    index.AddBlob(0, 57, 4);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 4), d - 3);
    index.DeleteBlob(0, 57, 4);
    index.DeleteBlob(0, d - 60, 4);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 4), -1);
}

// Pages scattered over several leaves, against an ordered map of page → record count.
class RecordPageWalkTest : public ::testing::Test {
protected:
    RecordPageWalkTest() : store(64), index(&store) {
        index.SetMaxRecordsOnPage(50);
        index.CreateIndex(0);
        for (qint32 i = 0; i < 200; ++i) {
            const qint32 page = (i * 61) % 401;
            const qint32 count = 1 + i % 7;
            index.AddRecord(0, page, count);
            model[page] = count;
        }
        // Empty some pages again: they leave the page index.
        for (qint32 i = 0; i < 200; i += 5) {
            const qint32 page = (i * 61) % 401;
            index.DeleteRecord(0, page, 0);
            model.erase(page);
        }
    }

    TZORMemoryIndexPageStore store;
    TZORBTreeRecordPageIndex index;
    std::map<qint32, qint32> model;
};

TEST_F(RecordPageWalkTest, PagesAreVisitedInPageNumberOrderBothWays) {
    index.CheckIntegrity(0);
    qint32 page = -1;
    ASSERT_TRUE(index.GetFirstRecordPage(0, page));
    EXPECT_EQ(page, model.begin()->first);
    ASSERT_TRUE(index.GetLastRecordPage(0, page));
    EXPECT_EQ(page, model.rbegin()->first);
    for (auto it = model.begin(); it != model.end(); ++it) {
        qint32 next = -1, prior = -1;
        const bool hasNext = index.GetNextRecordPage(0, it->first, next);
        const bool hasPrior = index.GetPriorRecordPage(0, it->first, prior);
        ASSERT_EQ(hasNext, std::next(it) != model.end());
        if (hasNext) {
            ASSERT_EQ(next, std::next(it)->first);
        }
        ASSERT_EQ(hasPrior, it != model.begin());
        if (hasPrior) {
            ASSERT_EQ(prior, std::prev(it)->first);
        }
    }
    // A page that has left the page index has no neighbours to ask for.
    const qint32 gone = 0;  // page of i = 0, emptied above
    ASSERT_EQ(model.count(gone), 0u);
    EXPECT_EQ(NativeError([&] { index.GetNextRecordPage(0, gone, page); }), 20104);
    EXPECT_EQ(NativeError([&] { index.GetPriorRecordPage(0, gone, page); }), 20105);
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST_F(RecordPageWalkTest, RecordNumbersMapToPagesAndBack) {
    qint64 recNo = 0;
    for (const auto& [page, count] : model) {
        for (qint32 slot = 0; slot < count; ++slot, ++recNo) {
            qint32 foundPage = -1, foundSlot = -1;
            index.GetRecordByRecNo(0, recNo, foundPage, foundSlot);
            ASSERT_EQ(foundPage, page) << recNo;
            ASSERT_EQ(foundSlot, slot) << recNo;
            qint64 back = -1;
            index.GetRecNoByRecord(0, page, slot, back);
            ASSERT_EQ(back, recNo);
        }
    }
    qint32 p, s;
    EXPECT_EQ(NativeError([&] { index.GetRecordByRecNo(0, recNo, p, s); }), 20113);
    EXPECT_EQ(NativeError([&] { index.GetRecordByRecNo(0, -1, p, s); }), 20113);
    qint64 r;
    EXPECT_EQ(NativeError([&] { index.GetRecNoByRecord(0, 0, 0, r); }), 20114);

    index.Validate(0, recNo);
    try {
        index.Validate(0, recNo + 3);
        ADD_FAILURE() << "no error";
    } catch (const EZORException& e) {
        EXPECT_EQ(e.NativeError, 20292);
        EXPECT_TRUE(
            e.Message().contains(QStringLiteral("RecordPageIndex.RecordCount=%1, MostUpdated.RecordCount=%2")
                                     .arg(recNo)
                                     .arg(recNo + 3)))
            << e.Message().toStdString();
    }
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST_F(RecordPageWalkTest, ANewRecordIsNotOfferedTheLastLeafsFirstPage) {
    // Every page full.
    for (auto& [page, count] : model) {
        index.AddRecord(0, page, 50 - count);
        count = 50;
    }
    qint32 found = -1;
    EXPECT_FALSE(index.FindPageForNewRecord(0, found));
    // Room only on entry 0 of the last leaf, which has more entries: not looked at.
    TZORKeyPath path;
    ASSERT_TRUE(index.GetLastPosition(0, path));
    ASSERT_GT(path.Items[path.Count - 1].EntryCount, 1);
    path.Items[path.Count - 1].EntryNo = 0;
    const qint32 lastLeafFirst = index.GetPageNo(0, path);
    index.DeleteRecord(0, lastLeafFirst, 49);
    EXPECT_FALSE(index.FindPageForNewRecord(0, found));
    // Room on the first leaf is found by the forward look.
    const qint32 second = std::next(model.begin())->first;
    index.DeleteRecord(0, second, 10);
    EXPECT_TRUE(index.FindPageForNewRecord(0, found));
    EXPECT_EQ(found, second);
}

TEST_F(RecordPageWalkTest, AnAddAtTheFoundEntryCountsAsASearchingAddDoes) {
    // Fill every page through the place the search gave, against the model.
    auto countOf = [&](qint32 page) {
        TZORKeyPath p;
        return index.GetPosition(0, page, p) ? qint32(index.GetPageValue(0, p)) : 0;
    };
    qint32 found = -1;
    TZORKeyPath at;
    int adds = 0;
    while (index.FindPageForNewRecord(0, found, at)) {
        ASSERT_GT(at.Count, 0);
        index.AddRecordAt(0, found, 1, at);
        ++model[found];
        ASSERT_EQ(countOf(found), model[found]) << found;
        ASSERT_LT(++adds, 20000);
    }
    EXPECT_EQ(at.Count, 0);
    // Pages the search does not look at kept their counts.
    for (const auto& [page, count] : model) ASSERT_EQ(countOf(page), count) << page;
    index.CheckIntegrity(0);
    // The place is stale once the entry moved, or left the index; the add still counts the page.
    for (auto& [page, count] : model) {
        index.DeleteRecord(0, page, 40);
        count = 40;
    }
    struct Case {
        const char* name;
        std::function<void(qint32 Found)> change;  // what happens between the search and the add
        qint32 expected;                            // the found page's count after the add
    };
    const std::vector<Case> cases = {
        {"nothing", [](qint32) {}, 41},
        {"a page before it joins the index",
         [&](qint32 f) {
             qint32 before = f - 1;
             while (before >= 0 && model.count(before)) --before;
             ASSERT_GE(before, 0);
             index.AddRecord(0, before, 50);  // full, so that no later search offers it
         },
         41},
        {"the page leaves the index", [&](qint32 f) { index.DeleteRecord(0, f, 0); }, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(index.FindPageForNewRecord(0, found, at)) << c.name;
        ASSERT_EQ(countOf(found), 40) << c.name;
        c.change(found);
        index.AddRecordAt(0, found, 1, at);
        EXPECT_EQ(countOf(found), c.expected) << c.name;
        // The page is filled so that the next case is offered another one.
        index.AddRecord(0, found, 50 - c.expected);
        index.CheckIntegrity(0);
    }
    // A full page is refused at its place as it is after a search.
    ASSERT_TRUE(index.FindPageForNewRecord(0, found, at));
    index.AddRecord(0, found, 50 - countOf(found));
    EXPECT_EQ(NativeError([&] { index.AddRecordAt(0, found, 1, at); }), 20106);
    EXPECT_EQ(countOf(found), 50);
    EXPECT_EQ(store.PinnedCount(), 0);
}

// The add that is only tried changes nothing at a place gone stale, so that a caller may then
// fall back to the searching add; at a place still good it counts as AddRecordAt does.
TEST_F(RecordPageWalkTest, ATriedAddAtAStalePlaceChangesNothing) {
    auto counts = [&] {
        std::map<qint32, qint32> seen;
        TZORKeyPath p;
        if (!index.GetFirstPosition(0, p)) return seen;
        do seen[index.GetPageNo(0, p)] = index.GetPageValue(0, p);
        while (index.GetNextPosition(0, p));
        return seen;
    };
    qint32 found = -1;
    TZORKeyPath at;
    ASSERT_TRUE(index.FindPageForNewRecord(0, found, at));
    // The found page leaves the index: its place now holds another page, or none.
    index.DeleteRecord(0, found, 0);
    model.erase(found);
    EXPECT_FALSE(index.TryAddRecordAt(0, found, 1, at));
    EXPECT_EQ(counts(), model);
    EXPECT_FALSE(index.TryAddRecordAt(0, found, 1, TZORKeyPath())) << "an empty place";
    EXPECT_EQ(counts(), model);

    ASSERT_TRUE(index.FindPageForNewRecord(0, found, at));
    EXPECT_TRUE(index.TryAddRecordAt(0, found, 1, at));
    ++model[found];
    EXPECT_EQ(counts(), model);
    // Full at its place: refused with the code of a full page, the count as it was.
    index.AddRecord(0, found, 50 - model[found]);
    model[found] = 50;
    EXPECT_EQ(NativeError([&] { index.TryAddRecordAt(0, found, 1, at); }), 20106);
    EXPECT_EQ(counts(), model);
    index.CheckIntegrity(0);
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST(PageIndexTest, BlobSpaceAddedAtTheFoundEntry) {
    const qint32 d = 200;
    TZORMemoryIndexPageStore store(d);
    TZORBTreeBlobPageIndex index(&store);
    index.CreateIndex(0);
    index.AddBlob(0, 100, 4);
    index.AddBlob(0, 150, 9);
    qint32 found = -1;
    TZORKeyPath at;
    // Page 9 has no room for 50 bytes; page 4 has.
    ASSERT_TRUE(index.FindPageForNewBlob(0, 50, found, at));
    EXPECT_EQ(found, 4);
    index.AddBlobAt(0, 50, found, at);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 4), 150);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 9), 150);
    // What fits strictly below the data area less its count is the limit, as for AddBlob.
    EXPECT_EQ(NativeError([&] { index.AddBlobAt(0, 48, found, at); }), 20106);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 4), 150);
    index.AddBlobAt(0, 47, found, at);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 4), 197);
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST_F(RecordPageWalkTest, MissingSiblingLinksAndEmptyPathsAreErrors) {
    // Cut the links of the first leaf: moving past its ends now finds no neighbour.
    TZORKeyPath path;
    ASSERT_TRUE(index.GetFirstPosition(0, path));
    ASSERT_GT(path.Count, 1);
    const qint32 leaf = path.Items[path.Count - 1].PageNo;
    const qint32 entries = path.Items[path.Count - 1].EntryCount;
    TZORKeyPath second;
    second.Assign(path);
    for (qint32 i = 0; i < entries; ++i) ASSERT_TRUE(index.GetNextPosition(0, second));
    const qint32 secondLeaf = second.Items[second.Count - 1].PageNo;
    for (auto [page, offset] : {std::pair{leaf, 6}, std::pair{secondLeaf, 2}}) {
        char* data = store.GetPage(0, page);
        std::memset(data + offset, 0xFF, 4);
        store.PutPage(page, true);
    }
    path.Items[path.Count - 1].EntryNo = entries - 1;
    EXPECT_EQ(NativeError([&] { index.GetNextPosition(0, path); }), 20100);
    EXPECT_EQ(NativeError([&] { index.GetPriorPosition(0, second); }), 20102);

    TZORKeyPath empty;
    EXPECT_EQ(NativeError([&] { index.GetNextPosition(0, empty); }), 20099);
    EXPECT_EQ(NativeError([&] { index.GetPriorPosition(0, empty); }), 20101);
    EXPECT_EQ(NativeError([&] { index.GetPageNo(0, empty); }), 20103);
    EXPECT_EQ(NativeError([&] { index.GetPageValue(0, empty); }), 20107);
    EXPECT_EQ(NativeError([&] { index.SetPageValue(0, empty, 1); }), 20108);
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST(PageIndexTest, WithoutATreeEveryOperationNamesItsSite) {
    TZORMemoryIndexPageStore store(128);
    TZORBTreeRecordPageIndex index(&store);
    index.SetMaxRecordsOnPage(10);
    TZORKeyPath path;
    qint32 page;
    EXPECT_EQ(NativeError([&] { index.GetFirstPosition(0, path); }), 20115);
    EXPECT_EQ(NativeError([&] { index.GetLastPosition(0, path); }), 20116);
    EXPECT_EQ(NativeError([&] { index.GetFirstRecordPage(0, page); }), 20115);
    EXPECT_EQ(NativeError([&] { index.GetPosition(0, 1, path); }), 20117);
    EXPECT_EQ(NativeError([&] { index.AddRecord(0, 1, 1); }), 20118);
    EXPECT_EQ(NativeError([&] { index.DeleteRecord(0, 1, 0); }), 20110);
    index.CreateIndex(0);
    EXPECT_FALSE(index.GetFirstRecordPage(0, page));
    EXPECT_FALSE(index.GetLastRecordPage(0, page));
    index.Validate(0, 0);
    index.DropIndex(0);
    EXPECT_EQ(index.RootPageNo(), -1);
    EXPECT_EQ(store.PageCount(), 0);
}

}  // namespace

}  // namespace page_index_test
