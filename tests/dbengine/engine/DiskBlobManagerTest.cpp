// BLOB values of a disk table on a real database file: the small and large forms and their
// threshold, page lists of large values, BLOB ids on shared pages, empty values, every compression
// stored and read back (every codec this build writes), cache entries named by handles, refused records, and damaged pages.
#include "dbengine/engine/ZORDiskBlobManager.h"

#include "DiskTableSupport.h"
#include "support/TempDir.h"

#include "dbengine/codecs/ZORCompression.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/index/ZORBTreePageIndex.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace disk_blob_manager_test {

namespace {

using enginetest::NativeError;

class DiskBlobManagerTest : public kvtest::TempDirTest {
protected:
    void Open(quint16 PageSize = 4096) {
        pm = std::make_unique<TZORDiskPageManager>();
        pm->CreateAndOpenDatabase(path("b.db"), {}, PageSize);
        database = std::make_unique<disktest::TTestDatabaseData>(pm.get());
        table = std::make_unique<disktest::TDiskTable>(database.get(), "T");
        table->AddField("ID", aftInteger);
        table->AddField("DATA", aftBlob);
        table->AddField("MEMO", aftMemo);
        table->Start(1, true);
        cursor = std::make_unique<disktest::TTableCursor>(table.get(), &session);
        record.assign(size_t(cursor->RecordBufferSize()), 0);
        pm->ApplyChanges(1);
    }
    // Closes what Open made, newest first, and opens a new empty database in its place.
    void OpenAfresh() {
        cursor.reset();
        table.reset();
        database.reset();
        pm.reset();
        QFile::remove(path("b.db"));
        Open();
    }
    TZORDiskBlobManager& blobs() { return *table->BlobManager; }

    static std::vector<char> Bytes(qint64 Size, unsigned Seed = 1) {
        std::mt19937 rng(Seed);
        std::vector<char> v(static_cast<size_t>(Size));
        for (char& c : v) c = char(rng());
        return v;
    }
    // Assigns stored bytes to field 1 of Buffer and writes them; the reference they got.
    TZORPageItemID Store(const std::vector<char>& Data, char* Buffer = nullptr) {
        char* b = Buffer ? Buffer : record.data();
        TZORPartialTemporaryBLOBDescriptor d;
        d.NumBlocks = 1;
        d.UncompressedSize = qint64(Data.size()) * 2;
        d.CompressedSize = qint64(Data.size());
        blobs().SetDirectBlobInfoFromRecordBuffer(1, b, 1, d, Data.data());
        blobs().WriteBlob(1, b, 1);
        return blobs().GetBlobReference(b, 1);
    }
    std::vector<char> Load(const TZORPageItemID& Reference, qint32 SessionID = 1) {
        TZORDiskBLOBCache cache;
        blobs().InternalReadBlob(SessionID, cache, Reference);
        return cache.BlobData;
    }
    // Stores a small value for a session straight by reference, as a record's write does.
    TZORPageItemID StoreFor(qint32 SessionID, const std::vector<char>& Data) {
        TZORDiskBLOBCache cache;
        cache.NumBlocks = 1;
        cache.UncompressedSize = qint64(Data.size());
        cache.BlobData = Data;
        TZORPageItemID ref;
        blobs().InternalWriteBlob(SessionID, cache, ref);
        return ref;
    }
    std::vector<bool> PageUsage() { return disktest::PageUsage(*pm); }
    // Changes the stored bytes of a page in the session, as damage on disk would present them.
    void Damage(qint32 PageNo, qint32 Offset, const void* Bytes, qint32 Count) {
        TZORPageHolder page(pm->GetPage(1, PageNo, ZORAnyPageType));
        std::memcpy(page->GetPageData() + Offset, Bytes, size_t(Count));
        page->SetIsDirty(true);
    }

    disktest::TTestSession session{1};
    std::unique_ptr<TZORDiskPageManager> pm;
    std::unique_ptr<disktest::TTestDatabaseData> database;
    std::unique_ptr<disktest::TDiskTable> table;
    std::unique_ptr<disktest::TTableCursor> cursor;
    std::vector<char> record;
};

TEST_F(DiskBlobManagerTest, SmallAndLargeValuesAroundTheThreshold) {
    Open();
    EXPECT_TRUE(blobs().IsSmallBlob(4031));  // 4031 + 24 < 4056
    EXPECT_FALSE(blobs().IsSmallBlob(4032));
    for (qint64 size : {qint64(1), qint64(4031), qint64(4032), qint64(4024 + 4056), qint64(100000)}) {
        SCOPED_TRACE(size);
        std::vector<char> buffer(record.size(), 0);
        const std::vector<char> data = Bytes(size, unsigned(size));
        const TZORPageItemID ref = Store(data, buffer.data());
        EXPECT_EQ(ref.PageItemNo == ZORLargeBlobItemNo, size >= 4032);
        EXPECT_EQ(Load(ref), data);
        TZORDiskBLOBCache cache;
        blobs().InternalReadBlob(1, cache, ref);
        EXPECT_EQ(cache.UncompressedSize, size * 2);
        EXPECT_EQ(cache.NumBlocks, 1);
        EXPECT_FALSE(cache.Modified);
    }
    EXPECT_EQ(blobs().CacheCount(), 0);
}

struct TLargeCase {
    const char* Name;
    qint64 Size;
    bool ListOnNewPage;
    qint32 ListOffset;
};

TEST_F(DiskBlobManagerTest, PageListsOfLargeValues) {
    Open();
    // The first page keeps 4024 data bytes, every further one 4056.
    const std::vector<TLargeCase> cases = {
        {"last page exactly full: list on a new page", 4024 + 4056, true, 0},
        {"list right after the data", 4024 + 100, false, 100},
        {"no room left for one entry: list goes on", 4024 + 4055, false, 4055},
    };
    for (const TLargeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<char> data = Bytes(c.Size);
        const auto usage = PageUsage();
        std::vector<char> buffer(record.size(), 0);
        const TZORPageItemID ref = Store(data, buffer.data());
        ASSERT_EQ(ref.PageItemNo, ZORLargeBlobItemNo);
        qint32 firstList = 0, count = 0;
        quint16 offset = 0;
        {
            TZORPageHolder first(pm->GetPage(1, ref.PageNo, pgtTableBlob));
            firstList = qFromLittleEndian<qint32>(first->GetPageData() + 22);
            offset = qFromLittleEndian<quint16>(first->GetPageData() + 26);
            count = qFromLittleEndian<qint32>(first->GetPageData() + 28);
        }
        EXPECT_EQ(count, 2);
        EXPECT_EQ(offset, c.ListOffset);
        EXPECT_EQ(firstList != ref.PageNo + 1, c.ListOnNewPage) << firstList << " " << ref.PageNo;
        EXPECT_EQ(Load(ref), data);
        pm->ApplyChanges(1);
        EXPECT_EQ(Load(ref), data);
        // Deleting gives every page back, list pages included.
        blobs().DeleteBlob(1, buffer.data(), 1);
        pm->ApplyChanges(1);
        disktest::ExpectSameUsage(usage, PageUsage());
    }
}

TEST_F(DiskBlobManagerTest, ALongPageListIsChainedOverListPages) {
    Open(512);
    // 472-byte data areas: 300 pages of data need a list of 1200 bytes, over three list pages.
    const std::vector<char> data = Bytes(440 + 299 * 472);
    const auto usage = PageUsage();
    const TZORPageItemID ref = Store(data);
    pm->ApplyChanges(1);
    EXPECT_EQ(Load(ref), data);
    blobs().DeleteBlob(1, record.data(), 1);
    pm->ApplyChanges(1);
    disktest::ExpectSameUsage(usage, PageUsage());
}

TEST_F(DiskBlobManagerTest, ALargeValueReadsTheSameWhicheverOfItsPagesAreInMemory) {
    Open();
    // 301 data pages, more than one read of consecutive pages takes; the list follows the data
    // on the last page.
    const qint64 firstData = 4024, pageData = 4056;
    const std::vector<char> data = Bytes(firstData + 299 * pageData + 100, 7);
    const TZORPageItemID ref = Store(data);
    EXPECT_EQ(Load(ref), data) << "every page changed in memory";
    pm->ApplyChanges(1);
    EXPECT_EQ(Load(ref), data) << "every page on the disk";

    qint32 middle = 0;
    {
        TZORPageHolder first(pm->GetPage(1, ref.PageNo, pgtTableBlob));
        const qint32 listPage = qFromLittleEndian<qint32>(first->GetPageData() + 22);
        const quint16 offset = qFromLittleEndian<quint16>(first->GetPageData() + 26);
        TZORPageHolder list(pm->GetPage(1, listPage, pgtTableBlob));
        middle = qFromLittleEndian<qint32>(list->GetPageData() + offset + 4 * 150);
    }
    // A page changed and not written yet is read as changed, the others from the file.
    Damage(middle, 10, "XYZ", 3);
    std::vector<char> expected = data;
    std::memcpy(expected.data() + firstData + 149 * pageData + 10, "XYZ", 3);
    EXPECT_EQ(Load(ref), expected);
    pm->CancelChanges(1);
    EXPECT_EQ(Load(ref), data);

    // A page of another type in the middle of the value is damage, as for a page read alone.
    {
        TZORPageHolder page(pm->GetPage(1, middle, pgtTableBlob));
        page->GetPageHeader()->PageType = pgtTableRecord;
        page->SetIsDirty(true);
    }
    pm->ApplyChanges(1);
    EXPECT_EQ(NativeError([&] { Load(ref); }), 20153);
}

TEST_F(DiskBlobManagerTest, SmallValuesShareAPageAndKeepTheirIds) {
    Open();
    std::vector<char> a(record.size(), 0), b = a, c = a;
    const TZORPageItemID ra = Store(Bytes(100, 1), a.data());
    const TZORPageItemID rb = Store(Bytes(200, 2), b.data());
    EXPECT_EQ(ra.PageNo, rb.PageNo);
    EXPECT_EQ(ra.PageItemNo, 0);
    EXPECT_EQ(rb.PageItemNo, 1);
    // After id 0 goes, the next id is searched from the entry count, 1, which is taken: 2.
    blobs().DeleteBlob(1, a.data(), 1);
    const TZORPageItemID rc = Store(Bytes(50, 3), c.data());
    EXPECT_EQ(rc.PageNo, rb.PageNo);
    EXPECT_EQ(rc.PageItemNo, 2);
    EXPECT_EQ(Load(rb), Bytes(200, 2));
    EXPECT_EQ(Load(rc), Bytes(50, 3));
    EXPECT_EQ(blobs().BlobPageIndex()->GetBlobPageAllocatedSpace(1, rb.PageNo), 222 + 72);

    // Deleting the last value frees the page at once.
    blobs().DeleteBlob(1, b.data(), 1);
    blobs().DeleteBlob(1, c.data(), 1);
    EXPECT_EQ(blobs().BlobPageIndex()->GetBlobPageAllocatedSpace(1, rb.PageNo), -1);
    pm->ApplyChanges(1);
    EXPECT_FALSE(pm->FreeSpaceManager()->GetPageUsageFromPFS(rb.PageNo));
}

// Appending to a small-value page relies on what the last walk over its entries found, so every
// way the page's bytes change must be seen by the next append: another session's commit copied
// into the image this session keeps, a cancelled transaction, and a value taken away again.
TEST_F(DiskBlobManagerTest, AppendsSeeEveryChangeMadeToThePage) {
    Open();
    std::map<std::pair<qint32, quint16>, std::vector<char>> stored;
    auto keep = [&](const TZORPageItemID& Ref, const std::vector<char>& Data) {
        EXPECT_TRUE(stored.emplace(std::make_pair(Ref.PageNo, Ref.PageItemNo), Data).second)
            << "id " << Ref.PageItemNo << " given twice on page " << Ref.PageNo;
    };
    auto expectAll = [&](qint32 SessionID) {
        for (const auto& [key, data] : stored) EXPECT_EQ(Load({key.first, key.second}, SessionID), data);
    };
    const std::vector<char> a = Bytes(100, 1), b = Bytes(100, 2);
    const TZORPageItemID ra = StoreFor(1, a), rb = StoreFor(1, b);
    keep(ra, a);
    keep(rb, b);
    pm->ApplyChanges(1);

    // Session 1 takes the first value away and adds one of the same size: the page keeps its
    // count and the place of its last entry, but the count is now a taken id. Session 2 reads the
    // page as stored before session 1 applies, and appends after it.
    TZORPageItemID gone = ra;
    blobs().InternalDeleteBlob(1, gone);
    stored.erase({ra.PageNo, ra.PageItemNo});
    const std::vector<char> d = Bytes(100, 5);
    const TZORPageItemID rd = StoreFor(1, d);
    ASSERT_EQ(rd.PageNo, ra.PageNo);
    keep(rd, d);
    EXPECT_EQ(Load(rb, 2), b);
    pm->ApplyChanges(1);
    const std::vector<char> e = Bytes(60, 6);
    const TZORPageItemID re = StoreFor(2, e);
    EXPECT_EQ(re.PageNo, ra.PageNo);
    keep(re, e);
    pm->ApplyChanges(2);
    expectAll(1);
    expectAll(2);

    // A cancelled value leaves its id and its place to the next one.
    const TZORPageItemID cancelled = StoreFor(1, Bytes(300, 3));
    pm->CancelChanges(1);
    const std::vector<char> c = Bytes(40, 4);
    const TZORPageItemID rc = StoreFor(1, c);
    EXPECT_EQ(rc.PageNo, cancelled.PageNo);
    EXPECT_EQ(rc.PageItemNo, cancelled.PageItemNo);
    keep(rc, c);
    pm->ApplyChanges(1);
    expectAll(1);

    // A value whose record is refused goes again at once; the next takes its id and place.
    const TZORPageItemID refused = StoreFor(1, Bytes(70, 7));
    TZORPageItemID undo = refused;
    blobs().InternalDeleteBlob(1, undo);
    const std::vector<char> f = Bytes(20, 8);
    const TZORPageItemID rf = StoreFor(1, f);
    EXPECT_EQ(rf.PageItemNo, refused.PageItemNo);
    keep(rf, f);
    pm->ApplyChanges(1);
    expectAll(1);
}

// Values on a shared page are found by their id, however the page's entries moved: every value
// is read back after each append and each deletion, reads between the changes, both while ids
// stay close to the entry count and once only high ids are left on the page.
TEST_F(DiskBlobManagerTest, EveryValueOfASharedPageIsFoundAfterEachChange) {
    struct TCase {
        const char* Name;
        int Stored;
        // Deleted: every entry whose position in storing order satisfies this.
        bool (*Deleted)(int);
        int StoredAfter;
    };
    const TCase cases[] = {
        {"every third taken away", 30, [](int i) { return i % 3 == 1; }, 8},
        {"all but the last two taken away", 40, [](int i) { return i < 38; }, 3},
        {"the first taken away", 12, [](int i) { return i == 0; }, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenAfresh();
        std::map<quint16, std::vector<char>> stored;
        std::vector<TZORPageItemID> order;
        qint32 pageNo = -1;
        auto expectAll = [&] {
            for (const auto& [id, data] : stored) ASSERT_EQ(Load({pageNo, id}), data) << "id " << id;
        };
        auto add = [&](int Seed) {
            const std::vector<char> data = Bytes(20 + Seed % 7 * 9, unsigned(Seed));
            const TZORPageItemID ref = StoreFor(1, data);
            if (pageNo < 0) pageNo = ref.PageNo;
            ASSERT_EQ(ref.PageNo, pageNo);
            ASSERT_TRUE(stored.emplace(ref.PageItemNo, data).second)
                << "id " << ref.PageItemNo << " given twice";
            order.push_back(ref);
            expectAll();
        };
        for (int i = 0; i < c.Stored; ++i) add(i + 1);
        for (int i = 0; i < c.Stored; ++i) {
            if (!c.Deleted(i)) continue;
            TZORPageItemID gone = order[size_t(i)];
            blobs().InternalDeleteBlob(1, gone);
            stored.erase(order[size_t(i)].PageItemNo);
            expectAll();
            // An id no longer on the page reads as no value.
            EXPECT_TRUE(Load(order[size_t(i)]).empty());
        }
        for (int i = 0; i < c.StoredAfter; ++i) add(100 + i);
        pm->ApplyChanges(1);
        expectAll();
        // Another session reads the page as stored.
        for (const auto& [id, data] : stored) EXPECT_EQ(Load({pageNo, id}, 2), data) << "id " << id;
    }
}

// A page read from the file learns where each id's first entry starts on the walk that checks it;
// the values found by id are those a walk of the page finds first, whether the ids are dense,
// taken twice, or too sparse to be listed.
TEST_F(DiskBlobManagerTest, APageReadFromTheFileFindsEachIdsFirstEntry) {
    struct TCase {
        const char* Name;
        int Entry;  // whose id changes (-1: none)
        quint16 NewId;
    };
    const TCase cases[] = {
        {"ids as given", -1, 0},
        {"an id taken twice", 5, 2},
        {"an id far beyond the others", 3, 60000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenAfresh();
        std::vector<std::pair<quint16, std::vector<char>>> entries;  // in page order
        qint32 pageNo = -1;
        for (int i = 0; i < 8; ++i) {
            const std::vector<char> data = Bytes(30 + i * 5, unsigned(i + 40));
            const TZORPageItemID ref = StoreFor(1, data);
            if (pageNo < 0) pageNo = ref.PageNo;
            ASSERT_EQ(ref.PageNo, pageNo);
            entries.emplace_back(ref.PageItemNo, data);
        }
        if (c.Entry >= 0) {
            qint32 at = 2;
            for (int i = 0; i < c.Entry; ++i) at += ZORBlobHeaderSize + qint32(entries[size_t(i)].second.size());
            char id[2];
            qToLittleEndian<quint16>(c.NewId, id);
            Damage(pageNo, at, id, 2);
            entries[size_t(c.Entry)].first = c.NewId;
        }
        // Written and let go of: the next read takes the page from the file.
        pm->SetCacheCapacity(0);
        pm->ApplyChanges(1);
        std::set<quint16> ids;
        for (const auto& e : entries) ids.insert(e.first);
        ids.insert(7);  // an id the page may no longer hold
        for (quint16 id : ids) {
            std::vector<char> expected;
            for (const auto& e : entries)
                if (e.first == id) {
                    expected = e.second;
                    break;
                }
            EXPECT_EQ(Load({pageNo, id}), expected) << "id " << id;
        }
    }
}

TEST_F(DiskBlobManagerTest, AnEmptyStreamMakesTheFieldNullAndDeletesTheOldValue) {
    Open();
    const TZORPageItemID old = Store(Bytes(300));
    TZORMemoryStream container;
    TZORBLOBDescriptor d;
    d.CompressionAlgorithm = acaZLIB;
    d.BlockSize = 4096;
    TZORCompressedBLOBStream empty(&container, d, true, false);
    empty.SetModified(true);
    blobs().CopyBlobFromStreamToRecordBuffer(record.data(), 1, &empty);
    EXPECT_TRUE(CheckNullFlag(1, record.data()));
    blobs().WriteBlob(1, record.data(), 1);
    const TZORPageItemID ref = blobs().GetBlobReference(record.data(), 1);
    EXPECT_EQ(ref.PageNo, -1);
    EXPECT_EQ(ref.PageItemNo, 65535);
    EXPECT_EQ(blobs().CacheCount(), 0);
    pm->ApplyChanges(1);
    EXPECT_FALSE(pm->FreeSpaceManager()->GetPageUsageFromPFS(old.PageNo));
}

// A new value whose last block cannot be written leaves the record with its old value.
TEST_F(DiskBlobManagerTest, AValueThatCannotBeWrittenLeavesTheOldOne) {
    class TRefusing : public TZORMemoryStream {
    public:
        qint64 Write(const void* Buffer, qint64 Count) override {
            return Refuse ? 0 : TZORMemoryStream::Write(Buffer, Count);
        }
        bool Refuse = false;
    };
    Open();
    const TZORPageItemID old = Store(Bytes(300));
    TRefusing container;
    TZORBLOBDescriptor d;
    d.CompressionAlgorithm = acaZLIB;
    d.BlockSize = 4096;
    TZORCompressedBLOBStream fresh(&container, d, true, false);
    ASSERT_EQ(fresh.Write("a new value", 11), 11);
    container.Refuse = true;
    EXPECT_THROW(blobs().CopyBlobFromStreamToRecordBuffer(record.data(), 1, &fresh), EZORException);
    EXPECT_EQ(blobs().CacheCount(), 0);
    const TZORPageItemID now = blobs().GetBlobReference(record.data(), 1);
    EXPECT_EQ(now.PageNo, old.PageNo);
    EXPECT_EQ(now.PageItemNo, old.PageItemNo);
    EXPECT_FALSE(CheckNullFlag(1, record.data()));
}

TEST_F(DiskBlobManagerTest, EveryCompressionIsStoredAndReadBack) {
    Open();
    std::vector<char> text;
    for (int i = 0; text.size() < 300000; ++i) {
        const std::string line = "line " + std::to_string(i % 977) + " of a compressible memo\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    for (TZORCompressionAlgorithm algorithm : {acaNone, acaZLIB, acaBZIP}) {
        SCOPED_TRACE(int(algorithm));
        TZORBLOBDescriptor d;
        d.CompressionAlgorithm = algorithm;
        d.CompressionMode = 1;
        d.BlockSize = 65536;
        TZORMemoryStream container;
        {
            TZORCompressedBLOBStream writer(&container, d, true, false);
            // Pieces that do not fall on block boundaries.
            for (size_t at = 0; at < text.size(); at += 10000)
                writer.Write(text.data() + at, qint64(std::min<size_t>(10000, text.size() - at)));
            writer.SetModified(true);
            std::memset(cursor->FCurrentRecordBuffer, 0, size_t(cursor->RecordBufferSize()));
            SetNullFlag(true, 2, cursor->FCurrentRecordBuffer);
            blobs().CopyBlobFromStreamToRecordBuffer(cursor->FCurrentRecordBuffer, 1, &writer);
            d = writer.BLOBDescriptor();
        }
        ASSERT_TRUE(table->InsertRecord(cursor.get()));
        pm->ApplyChanges(1);

        std::vector<char> stored(record.size(), 0);
        TZORNavigationInfo info;
        info.RecordID = cursor->CurrentRecordID;
        info.RecordBuffer = stored.data();
        table->Records->GetRecordBuffer(1, info);
        ASSERT_EQ(info.GetRecordResult, grrOK);
        TZORMemoryStream copy;
        TZORPartialTemporaryBLOBDescriptor partial;
        blobs().CopyBlobFromRecordBufferToStream(1, stored.data(), 1, partial, &copy);
        blobs().ClearBlobInRecordBuffer(stored.data(), 1, true);
        EXPECT_EQ(partial.UncompressedSize, qint64(text.size()));
        if (algorithm != acaNone) {
            EXPECT_LT(partial.CompressedSize, qint64(text.size()) / 2);
        }
        d.NumBlocks = partial.NumBlocks;
        d.UncompressedSize = partial.UncompressedSize;
        d.StartPosition = 0;
        copy.SetPosition(0);
        TZORCompressedBLOBStream reader(&copy, d, false, false);
        std::vector<char> back(text.size());
        ASSERT_EQ(reader.Read(back.data(), qint64(back.size())), qint64(text.size()));
        EXPECT_EQ(back, text);
    }
    EXPECT_EQ(blobs().CacheCount(), 0);
}

TEST_F(DiskBlobManagerTest, ACopiedRecordBufferNeverReachesAFreedCacheEntry) {
    Open();
    const std::vector<char> data = Bytes(500);
    Store(data);
    blobs().ReadBlob(1, record.data(), 1);
    ASSERT_NE(blobs().GetBlobCache(record.data(), 1), nullptr);
    std::vector<char> copy = record;  // shares the handle
    EXPECT_EQ(blobs().GetBlobCache(copy.data(), 1), blobs().GetBlobCache(record.data(), 1));

    blobs().ClearBlobInRecordBuffer(record.data(), 1, true);
    EXPECT_EQ(blobs().CacheCount(), 0);
    EXPECT_EQ(blobs().GetBlobCache(copy.data(), 1), nullptr);
    // A new entry never takes the old handle, so the copy still names nothing.
    blobs().ReadBlob(1, record.data(), 1);
    EXPECT_EQ(blobs().GetBlobCache(copy.data(), 1), nullptr);
    blobs().ClearBlobInRecordBuffer(copy.data(), 1, true);  // names nothing: frees nothing
    EXPECT_EQ(blobs().CacheCount(), 1);
    EXPECT_EQ(NativeError([&] { blobs().CheckCacheReleased(); }), 20150);

    // Direct data points into the entry, which keeps owning it; an unforced clear keeps a
    // modified entry.
    TZORPartialTemporaryBLOBDescriptor d;
    const char* p = nullptr;
    blobs().GetDirectBlobInfoFromRecordBuffer(1, record.data(), 1, d, p);
    EXPECT_EQ(d.CompressedSize, 500);
    EXPECT_EQ(std::memcmp(p, data.data(), 500), 0);
    std::vector<char> other(record.size(), 0);
    blobs().SetDirectBlobInfoFromRecordBuffer(1, other.data(), 1, d, p);
    blobs().ClearBlobInRecordBuffer(other.data(), 1, false);
    EXPECT_NE(blobs().GetBlobCache(other.data(), 1), nullptr);
    blobs().ClearBlobInRecordBuffer(other.data(), 1, true);
    blobs().ClearBlobInRecordBuffer(record.data(), 1, false);
    EXPECT_NO_THROW(blobs().CheckCacheReleased());
}

// Entries are let go of and taken again for every value written: one taken after another was let
// go of starts empty and unmodified, whatever the one before held.
TEST_F(DiskBlobManagerTest, AnEntryTakenAgainCarriesNothingOfItsLastValue) {
    Open();
    // A value whose memory is not kept, then small ones whose memory is.
    const std::vector<char> large = Bytes(100000, 3), first = Bytes(700, 4), second = Bytes(40, 5);
    const TZORPageItemID largeRef = Store(large);
    std::vector<char> other(record.size(), 0);
    const TZORPageItemID firstRef = Store(first, other.data());
    EXPECT_EQ(blobs().CacheCount(), 0);

    // Read into a fresh buffer: the entry holds the stored value only, and is not written again.
    std::vector<char> reader(record.size(), 0);
    blobs().SetBlobReference(reader.data(), 1, firstRef);
    SetNullFlag(false, 1, reader.data());
    const auto usage = PageUsage();
    blobs().ReadBlob(1, reader.data(), 1);
    const TZORDiskBLOBCache* cache = blobs().GetBlobCache(reader.data(), 1);
    ASSERT_NE(cache, nullptr);
    EXPECT_FALSE(cache->Modified);
    EXPECT_EQ(cache->NumBlocks, 1);
    EXPECT_EQ(cache->UncompressedSize, 1400);
    EXPECT_EQ(cache->BlobData, first);
    blobs().WriteBlob(1, reader.data(), 1);
    EXPECT_EQ(blobs().GetBlobReference(reader.data(), 1).PageNo, firstRef.PageNo);
    EXPECT_EQ(blobs().GetBlobReference(reader.data(), 1).PageItemNo, firstRef.PageItemNo);
    disktest::ExpectSameUsage(usage, PageUsage());
    blobs().ClearBlobInRecordBuffer(reader.data(), 1, true);

    // A shorter value and an empty one over entries that held longer ones.
    std::vector<char> shorter(record.size(), 0);
    const TZORPageItemID secondRef = Store(second, shorter.data());
    std::vector<char> emptied(record.size(), 0);
    TZORPartialTemporaryBLOBDescriptor none;
    blobs().SetDirectBlobInfoFromRecordBuffer(1, emptied.data(), 1, none, nullptr);
    EXPECT_TRUE(CheckNullFlag(1, emptied.data()));
    ASSERT_NE(blobs().GetBlobCache(emptied.data(), 1), nullptr);
    EXPECT_TRUE(blobs().GetBlobCache(emptied.data(), 1)->BlobData.empty());
    blobs().ClearBlobInRecordBuffer(emptied.data(), 1, true);

    EXPECT_EQ(Load(largeRef), large);
    EXPECT_EQ(Load(firstRef), first);
    EXPECT_EQ(Load(secondRef), second);
    EXPECT_NO_THROW(blobs().CheckCacheReleased());
}

TEST_F(DiskBlobManagerTest, ARefusedRecordLeavesNoValueBehind) {
    Open();
    const auto usage = PageUsage();
    std::memset(cursor->FCurrentRecordBuffer, 0, size_t(cursor->RecordBufferSize()));
    const std::vector<char> big = Bytes(20000), small = Bytes(300);
    TZORPartialTemporaryBLOBDescriptor d;
    d.NumBlocks = 1;
    d.UncompressedSize = d.CompressedSize = 20000;
    blobs().SetDirectBlobInfoFromRecordBuffer(1, cursor->FCurrentRecordBuffer, 1, d, big.data());
    d.UncompressedSize = d.CompressedSize = 300;
    blobs().SetDirectBlobInfoFromRecordBuffer(1, cursor->FCurrentRecordBuffer, 2, d, small.data());
    // The record itself cannot be placed: its page cannot be pinned.
    table->Records->RecordPageIndex().OpenIndex(-1);
    EXPECT_NE(NativeError([&] { table->InsertRecord(cursor.get()); }), 0);
    pm->ApplyChanges(1);
    disktest::ExpectSameUsage(usage, PageUsage());
    EXPECT_EQ(blobs().CacheCount(), 0);
}

TEST_F(DiskBlobManagerTest, DamagedBlobPagesRaiseTheCorruptDatabaseError) {
    Open();
    const TZORPageItemID small = Store(Bytes(100, 1));
    std::vector<char> other(record.size(), 0);
    const TZORPageItemID large = Store(Bytes(9000, 2), other.data());
    pm->ApplyChanges(1);

    struct TDamage {
        const char* Name;
        bool Large;
        qint32 Offset;
        std::vector<char> Bytes;
    };
    auto le16 = [](quint16 v) {
        std::vector<char> b(2);
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le32 = [](qint32 v) {
        std::vector<char> b(4);
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le64 = [](qint64 v) {
        std::vector<char> b(8);
        qToLittleEndian(v, b.data());
        return b;
    };
    const std::vector<TDamage> damages = {
        {"entry count beyond the page", false, 0, le16(60000)},
        {"entry size beyond the page", false, 2 + 6, le64(5000)},
        {"negative entry size", false, 2 + 6, le64(-1)},
        {"list count that does not fit the size", true, 28, le32(60000)},
        {"list offset beyond the page", true, 26, le16(5000)},
        {"list page outside the file", true, 22, le32(0)},
        {"data size without pages", true, 6, le64(qint64(1) << 40)},
    };
    for (const TDamage& damage : damages) {
        SCOPED_TRACE(damage.Name);
        const TZORPageItemID ref = damage.Large ? large : small;
        Damage(ref.PageNo, damage.Offset, damage.Bytes.data(), qint32(damage.Bytes.size()));
        const int code = NativeError([&] { Load(ref); });
        EXPECT_TRUE(code == ZORCorruptDatabaseCode || code == 20299) << code;
        // What an earlier append learnt of the page does not hide the damage from the next one.
        if (!damage.Large) {
            EXPECT_EQ(NativeError([&] { StoreFor(1, Bytes(10, 9)); }), ZORCorruptDatabaseCode);
        }
        pm->CancelChanges(1);
        EXPECT_EQ(Load(ref), Bytes(damage.Large ? 9000 : 100, damage.Large ? 2 : 1));
    }
}

}  // namespace

}  // namespace disk_blob_manager_test
