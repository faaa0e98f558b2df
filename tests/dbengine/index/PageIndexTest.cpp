// Page indexes: per-page counts and allocated bytes, the full-page error and the search for a
// page with room.
#include "dbengine/core/ZORException.h"
#include "dbengine/index/ZORBTreePageIndex.h"

#include <gtest/gtest.h>

namespace {

int NativeError(const std::function<void()>& f) {
    try {
        f();
    } catch (const EZORException& e) {
        return e.NativeError;
    }
    return 0;
}

TEST(PageIndexTest, RecordCountsFillUpAndEmptyPages) {
    TZORMemoryIndexPageStore store(128);
    TZORBTreeRecordPageIndex index(&store);
    index.MaxRecordsOnPage = 10;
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
    index.MaxRecordsOnPage = 100;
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
    index.MaxRecordsOnPage = 2;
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

}  // namespace
