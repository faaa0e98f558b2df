/*
 * Exercises an in-memory page store: pages are added, filled, removed and applied under one
 * session, then read back by number, directly or after a trip through a saved image. The helpers
 * apply each change at once, so the tests start from settled state and can predict the next number
 * handed out. Page bytes sit in blocks the manager holds, provided fifty at a time, and a freed
 * number keeps its block. The image tests rely on that layout, patching fields at fixed offsets
 * and expecting particular error codes.
 */
#include "dbengine/storage/ZORMemoryPageManager.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORException.h"

#include "StorageTestSupport.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace memory_page_manager_test {

using storagetest::NativeError;

namespace {

constexpr qint32 Session = 0;

// Adds a page, fills it with Fill and applies the change; returns its number.
qint32 AddFilled(TZORMemoryPageManager& pm, char Fill) {
    TZORPageHolder page(pm.AddPage(Session, pgtTableIndex));
    std::memset(page->GetPageData(), Fill, size_t(page->GetPageDataSize()));
    // The number must be read before Reset, since the holder no longer gives access to the page
    // afterwards.
    const qint32 no = page->PageNo();
    page.Reset();
    pm.ApplyChanges(Session);
    return no;
}

void Remove(TZORMemoryPageManager& pm, qint32 PageNo) {
    pm.RemovePage(Session, PageNo);
    pm.ApplyChanges(Session);
}

// Goes through GetPage, so it works only for a number in use; the byte is copied out before the
// holder lets go.
char FirstByte(TZORMemoryPageManager& pm, qint32 PageNo) {
    TZORPageHolder page(pm.GetPage(Session, PageNo, pgtTableIndex));
    return page->GetPageData()[0];
}

TEST(MemoryPageManagerTest, PagesHaveNoHeaderAndLiveInTheirBlocks) {
    TZORMemoryPageManager pm;
    EXPECT_EQ(pm.PageSize(), 4096);
    EXPECT_EQ(pm.PageHeaderSize(), 0);
    EXPECT_EQ(pm.PageDataSize(), 4096);
    TZORPageHolder page(pm.AddPage(Session, pgtTableIndex));
    EXPECT_EQ(page->PageNo(), 0);
    EXPECT_FALSE(page->OwnBuffer());
    // A change lands in the block at once: a second reader of the number sees it without an apply.
    page->GetPageData()[10] = 'x';
    TZORPage reader(&pm);
    reader.SetPageNo(0);
    ASSERT_TRUE(pm.InternalReadPage(&reader));
    EXPECT_EQ(reader.GetPageData()[10], 'x');
    // The reader's buffer is the manager's block, not its own, so it is detached before the reader
    // is destroyed.
    reader.SetPageBuffer(nullptr);
}

TEST(MemoryPageManagerTest, NumbersGrowInStepsOfFifty) {
    TZORMemoryPageManager pm;
    EXPECT_EQ(AddFilled(pm, 'a'), 0);
    EXPECT_EQ(pm.AllocatedPageCount(), 50);
    EXPECT_EQ(pm.BlockCount(), 50);
    for (qint32 i = 1; i < 50; ++i) ASSERT_EQ(AddFilled(pm, 'b'), i);
    // Numbers 0 to 49 used up the first step, so the 51st page brings the next fifty, while
    // GetPageCount counts only pages in use.
    EXPECT_EQ(AddFilled(pm, 'c'), 50);
    EXPECT_EQ(pm.AllocatedPageCount(), 100);
    EXPECT_EQ(pm.BlockCount(), 100);
    EXPECT_EQ(pm.GetPageCount(), 51);
}

TEST(MemoryPageManagerTest, FreedNumberIsReusedWithItsOldBytes) {
    TZORMemoryPageManager pm;
    AddFilled(pm, 'a');
    AddFilled(pm, 'b');
    AddFilled(pm, 'c');
    Remove(pm, 1);
    EXPECT_EQ(pm.GetPageCount(), 2);
    TZORPageHolder page(pm.AddPage(Session, pgtTableIndex));
    EXPECT_EQ(page->PageNo(), 1);
    // AddPage does not clear a reused block, so a caller has to initialise the page itself.
    EXPECT_EQ(page->GetPageData()[0], 'b');
    page.Reset();
    pm.ApplyChanges(Session);
    EXPECT_EQ(FirstByte(pm, 2), 'c');
}

TEST(MemoryPageManagerTest, FreedNumbersCannotBeReadOrWritten) {
    TZORMemoryPageManager pm;
    AddFilled(pm, 'a');
    AddFilled(pm, 'b');
    Remove(pm, 1);
    TZORPage page(&pm);
    page.SetPageNo(1);
    EXPECT_EQ(NativeError([&] { pm.InternalReadPage(&page); }), 10392);
    EXPECT_EQ(NativeError([&] { pm.InternalWritePage(&page); }), 10393);
    // One page provides for numbers 0 to 49 only, so 70 lies outside the map, yet reading it gives
    // the same code as a freed number.
    page.SetPageNo(70);  // never provided for
    EXPECT_EQ(NativeError([&] { pm.InternalReadPage(&page); }), 10392);
}

TEST(MemoryPageManagerTest, EnlargedPageIsCopiedBackWhenWritten) {
    TZORMemoryPageManager pm;
    const qint32 no = AddFilled(pm, 'a');
    {
        TZORPageHolder page(pm.GetPage(Session, no, pgtTableIndex));
        // Growing past 4096 bytes moves the page to a buffer of its own, so later changes no
        // longer land in the block directly. The page is marked dirty so that applying writes it
        // back.
        page->EnlargePageBuffer(8192);
        ASSERT_TRUE(page->OwnBuffer());
        page->GetPageData()[0] = 'z';
        page->SetIsDirty(true);
    }
    pm.ApplyChanges(Session);
    TZORPage reader(&pm);
    reader.SetPageNo(no);
    pm.InternalReadPage(&reader);
    EXPECT_EQ(reader.GetPageData()[0], 'z');
    reader.SetPageBuffer(nullptr);
}

TEST(MemoryPageManagerTest, ImageRoundTrips) {
    TZORMemoryPageManager pm;
    AddFilled(pm, 'a');
    AddFilled(pm, 'b');
    AddFilled(pm, 'c');
    AddFilled(pm, 'd');
    // Leaves a hole below the last number: 0, 1 and 3 stay in use, so the page count is 3 and the
    // last number is also 3.
    Remove(pm, 2);
    TZORMemoryStream image;
    pm.SaveToStream(&image);
    // Six fixed fields, the map (two counts and 50 bits), then 50 whole blocks.
    EXPECT_EQ(image.GetSize(), 20 + 8 + 7 + 50 * 4096);
    qint32 fixed[3];
    std::memcpy(fixed, static_cast<TZORMemoryStream&>(image).Buffer(), 12);
    EXPECT_EQ(fixed[0], 50);
    EXPECT_EQ(fixed[1], 3);
    EXPECT_EQ(fixed[2], 50);

    TZORMemoryPageManager loaded;
    image.SetPosition(0);
    loaded.LoadFromStream(&image);
    EXPECT_EQ(loaded.GetPageCount(), 3);
    EXPECT_EQ(loaded.LastAllocatedPageNo(), 3);
    for (qint32 no = 0; no < 50; ++no) EXPECT_EQ(loaded.IsPageAllocated(no), no != 2 && no < 4) << no;
    EXPECT_EQ(FirstByte(loaded, 0), 'a');
    EXPECT_EQ(FirstByte(loaded, 1), 'b');
    EXPECT_EQ(FirstByte(loaded, 3), 'd');
    // The freed number's block travelled too and is the next one handed out.
    TZORPageHolder page(loaded.AddPage(Session, pgtTableIndex));
    EXPECT_EQ(page->PageNo(), 2);
    EXPECT_EQ(page->GetPageData()[0], 'c');
}

TEST(MemoryPageManagerTest, DamagedImagesAreRefused) {
    TZORMemoryPageManager pm;
    AddFilled(pm, 'a');
    AddFilled(pm, 'b');
    TZORMemoryStream image;
    pm.SaveToStream(&image);
    // Each case patches its own copy of these bytes; QByteArray detaches on the first change, so
    // the good image stays intact.
    const QByteArray good(static_cast<TZORMemoryStream&>(image).Buffer(), qint32(image.GetSize()));
    // Offsets follow the 20 fixed bytes: numbers provided at 0, last number at 4, page size at 12,
    // header size at 14, page count at 16. Values are little-endian, so 64 00 00 00 claims 100
    // numbers against a map of 50, and 00 02 a page size of 512. Offset -2 keeps 18 bytes, ending
    // inside the page count.
    struct Case {
        const char* what;
        int offset;  // -1: cut the image short instead
        QByteArray bytes;
        int code;
    } cases[] = {
        {"page size", 12, QByteArray("\x00\x02", 2), ZORCorruptDatabaseCode},
        {"header size", 14, QByteArray("\x28\x00", 2), ZORCorruptDatabaseCode},
        {"allocated count above the map", 0, QByteArray("\x64\x00\x00\x00", 4), ZORCorruptDatabaseCode},
        {"negative allocated count", 0, QByteArray("\xff\xff\xff\xff", 4), ZORCorruptDatabaseCode},
        {"page count beyond the map's bits", 16, QByteArray("\x05\x00\x00\x00", 4), ZORCorruptDatabaseCode},
        {"last number outside the map", 4, QByteArray("\x60\x00\x00\x00", 4), ZORCorruptDatabaseCode},
        {"blocks cut short", -1, QByteArray(), ZORCorruptDatabaseCode},
        {"fixed fields cut short", -2, QByteArray(), 10374},
    };
    for (const Case& c : cases) {
        QByteArray bad = good;
        if (c.offset == -1)
            bad.chop(4096);
        else if (c.offset == -2)
            bad.truncate(18);
        else
            bad.replace(c.offset, c.bytes.size(), c.bytes);
        TZORMemoryStream stream;
        stream.Write(bad.constData(), bad.size());
        stream.SetPosition(0);
        TZORMemoryPageManager loaded;
        EXPECT_EQ(NativeError([&] { loaded.LoadFromStream(&stream); }), c.code) << c.what;
    }
}

TEST(MemoryPageManagerTest, LoadingReplacesWhatWasHeld) {
    TZORMemoryPageManager source;
    AddFilled(source, 'q');
    TZORMemoryStream image;
    source.SaveToStream(&image);

    TZORMemoryPageManager pm;
    // Sixty pages force a second step, to 100 blocks, so the drop to 50 after loading shows that
    // the old blocks went too.
    for (int i = 0; i < 60; ++i) AddFilled(pm, 'x');
    EXPECT_EQ(FirstByte(pm, 0), 'x');
    image.SetPosition(0);
    pm.LoadFromStream(&image);
    EXPECT_EQ(pm.BlockCount(), 50);
    EXPECT_EQ(pm.GetPageCount(), 1);
    EXPECT_EQ(FirstByte(pm, 0), 'q');
}

}  // namespace

}  // namespace memory_page_manager_test
