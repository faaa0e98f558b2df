// Record pages of a disk table on a real database file: slots per page, the largest record, slot
// reuse, pages freed at once, navigation, record numbers both ways, a failed insert undone whole,
// and damaged pages refused.
#include "dbengine/engine/ZORDiskRecordManager.h"

#include "DiskTableSupport.h"
#include "support/TempDir.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/index/ZORBTreePageIndex.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace disk_record_manager_test {

namespace {

using enginetest::NativeError;

using disktest::TFailingPageManager;

// The tests drive a TZORDiskRecordManager through a table, a cursor and a page manager that can be
// told to fail. Insert and Delete keep a model of where each ID should lie, and
// ExpectRecordsAsModel compares it with walks in both directions, the page index and the record
// count. Page changes belong to session 1 until ApplyChanges keeps them or CancelChanges drops
// them. The record manager's counters are not restored with the pages, so tests that roll back or
// reopen save and load them separately.
struct TRecordSizeCase {
    qint32 DiskRecordSize;
    // Zero means that not even one record of this size fits.
    qint32 Expected;
};

// The expected numbers agree with one bit per slot kept beside the records: 499 records of 8 bytes
// take 3992 bytes plus 63 for their bits, 4055 in all, while 500 would need 4063. A single record
// of 4054 bytes also comes to 4055; one of 4055 would fill all 4056 and is already refused.
TEST(RecordPagesTest, SlotsPerPageForARecordSize) {
    // 4096-byte pages keep 4056 data bytes.
    const std::vector<TRecordSizeCase> cases = {{100, 40}, {4054, 1}, {4055, 0}, {1, 3604}, {8, 499}};
    for (const TRecordSizeCase& c : cases)
        EXPECT_EQ(ZORMaxRecordsOnPage(4056, c.DiskRecordSize), c.Expected) << c.DiskRecordSize;
}

class DiskRecordManagerTest : public kvtest::TempDirTest {
protected:
    // Builds the chain from page manager to cursor. Create false opens the existing file and
    // starts the table without creating its storage, so the caller must then load the record
    // manager's metadata and counters itself.
    void Open(quint16 PageSize, qint32 PadSize, bool Create = true) {
        table.reset();
        database.reset();
        // A live page manager is kept, so a test that wants the file opened anew must reset pm
        // first.
        if (!pm) {
            pm = std::make_unique<TFailingPageManager>();
            if (Create) {
                pm->CreateAndOpenDatabase(path("t.db"), {}, PageSize);
            } else {
                bool readOnly = false, repair = false, multiUser = false;
                pm->OpenDatabase(path("t.db"), {}, readOnly, repair, true, multiUser);
            }
        }
        database = std::make_unique<disktest::TTestDatabaseData>(pm.get());
        table = std::make_unique<disktest::TDiskTable>(database.get(), "T");
        table->AddField("ID", aftInteger);
        // PadSize sets the number of slots: 94 gives a disk record of 1 + 4 + 95 = 100 bytes, 40
        // to a 4096-byte page.
        table->AddField("PAD", aftBytes, PadSize);
        table->Start(1, Create);
        cursor = std::make_unique<disktest::TTableCursor>(table.get(), &session);
    }
    TZORDiskRecordManager& records() { return *table->Records; }

    // Fills the cursor's current record buffer, from which InsertRecord takes the record.
    void SetRecord(qint32 ID) {
        std::vector<char> r(size_t(cursor->RecordBufferSize()), 0);
        std::memcpy(r.data() + table->FFieldDefs.GetDef(0)->MemoryOffset(), &ID, 4);
        // PAD, field 1, is set to null; the ID is what the tests tell records apart by.
        SetNullFlag(true, 1, r.data());
        std::memcpy(cursor->FCurrentRecordBuffer, r.data(), r.size());
    }
    // IDs must not repeat within a test: a second insert of one would overwrite its model entry,
    // and the model would then hold fewer records than the table.
    TZORPageItemID Insert(qint32 ID) {
        SetRecord(ID);
        EXPECT_TRUE(table->InsertRecord(cursor.get()));
        model[ID] = cursor->CurrentRecordID;
        return cursor->CurrentRecordID;
    }
    // The record is found by the id kept in the model, so an ID that was not inserted throws from
    // at() before the table is touched.
    void Delete(qint32 ID) {
        cursor->CurrentRecordID = model.at(ID);
        EXPECT_TRUE(table->DeleteRecord(cursor.get()));
        model.erase(ID);
    }
    static qint32 IDOf(const char* Buffer, const TZORFieldDefs& Defs) {
        qint32 id = 0;
        std::memcpy(&id, Buffer + Defs.GetDef(0)->MemoryOffset(), 4);
        return id;
    }
    // The records in physical order, walked forwards (or backwards) through the record manager.
    std::vector<std::pair<qint32, TZORPageItemID>> Walk(bool Forward = true) {
        std::vector<std::pair<qint32, TZORPageItemID>> out;
        std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
        TZORNavigationInfo info;
        info.GetRecordMode = Forward ? grmNext : grmPrior;
        // The flags place the walk before the first record or after the last one. The loop leaves
        // them alone afterwards and relies on GetRecordBuffer to move the position on.
        info.FirstPosition = Forward;
        info.LastPosition = !Forward;
        info.RecordBuffer = buffer.data();
        for (;;) {
            records().GetRecordBuffer(1, info);
            if (info.GetRecordResult != grrOK) break;
            out.emplace_back(IDOf(buffer.data(), table->FFieldDefs), info.RecordID);
        }
        // An empty table answers EOF in both directions.
        const bool end = Forward || records().RecordCount() == 0;
        EXPECT_EQ(int(info.GetRecordResult), int(end ? grrEOF : grrBOF)) << out.size();
        return out;
    }
    void ExpectRecordsAsModel() {
        const auto walked = Walk();
        // Equal sizes together with the lookup of each model ID below also rule out duplicates: a
        // record met twice would leave some ID missing from seen.
        ASSERT_EQ(walked.size(), model.size());
        std::map<qint32, TZORPageItemID> seen;
        for (size_t i = 0; i < walked.size(); ++i) {
            seen[walked[i].first] = walked[i].second;
            if (i > 0) {
                // Record ids must rise strictly along a forward walk.
                EXPECT_LT(records().CompareRecordID(walked[i - 1].second, walked[i].second), 0);
            }
        }
        for (const auto& [id, rid] : model) {
            ASSERT_TRUE(seen.count(id)) << id;
            EXPECT_EQ(seen[id].PageNo, rid.PageNo);
            EXPECT_EQ(seen[id].PageItemNo, rid.PageItemNo);
        }
        auto backwards = Walk(false);
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(backwards.size(), walked.size());
        for (size_t i = 0; i < std::min(walked.size(), backwards.size()); ++i)
            EXPECT_EQ(backwards[i].first, walked[i].first);
        // The walks read the records; this checks the page index that record numbers and
        // navigation depend on.
        records().ValidateRecordPageIndex(1);
        EXPECT_EQ(records().RecordCount(), qint64(model.size()));
    }
    std::vector<bool> PageUsage() { return disktest::PageUsage(*pm); }

    disktest::TTestSession session{1};
    // The order of these members matters: each of the next three is built on a raw pointer to the
    // one before it, and members are destroyed in reverse, so the cursor goes first and the page
    // manager last.
    std::unique_ptr<TFailingPageManager> pm;
    std::unique_ptr<disktest::TTestDatabaseData> database;
    std::unique_ptr<disktest::TDiskTable> table;
    std::unique_ptr<disktest::TTableCursor> cursor;
    std::map<qint32, TZORPageItemID> model;
};

TEST_F(DiskRecordManagerTest, TheLargestRecordFitsAndOneByteMoreIsRefused) {
    // Null flags (1) + ID (4) + PAD (size + 1): a 4054-byte disk record.
    Open(4096, 4048);
    EXPECT_EQ(records().DiskRecordBufferSize(), 4054);
    EXPECT_EQ(records().MaxRecordsOnPage(), 1);
    EXPECT_EQ(Insert(1).PageItemNo, 0);
    // With one slot to a page, the second record has to open a new page.
    EXPECT_NE(Insert(2).PageNo, model[1].PageNo);

    disktest::TDiskTable tooLarge(database.get(), "BIG");
    tooLarge.AddField("ID", aftInteger);
    tooLarge.AddField("PAD", aftBytes, 4049);
    // PAD of 4049 makes the disk record 1 + 4 + 4050 = 4055 bytes, for which the slot count is 0,
    // so the table is refused at its start and not at the first insert.
    EXPECT_EQ(NativeError([&] { tooLarge.Start(1, true); }), 20174);
}

// Records of layouts whose memory and disk forms differ (a BLOB field keeps 6 bytes on disk and
// more in memory) read back exactly as the field manager converts them, whatever bytes the stored
// parts hold and whatever the caller's buffer held before.
TEST_F(DiskRecordManagerTest, RecordsReadBackAsTheFieldManagerConvertsThem) {
    const std::vector<std::vector<std::pair<TZORAdvancedFieldType, qint32>>> layouts = {
        {{aftInteger, 0}, {aftBlob, 0}, {aftString, 7}, {aftMemo, 0}, {aftLargeint, 0}},
        {{aftBlob, 0}, {aftBlob, 0}, {aftSmallint, 0}},
        {{aftBytes, 3}, {aftDouble, 0}, {aftWideString, 5}, {aftBoolean, 0}, {aftInteger, 0}, {aftByte, 0},
         {aftDate, 0}, {aftCurrency, 0}, {aftBytes, 1}},
    };
    Open(4096, 8);
    // The fixed seed repeats the same bytes on each run, so a failure can be reproduced.
    std::mt19937 rng(99);
    for (size_t l = 0; l < layouts.size(); ++l) {
        SCOPED_TRACE(l);
        disktest::TDiskTable t(database.get(), QStringLiteral("L%1").arg(l));
        for (size_t f = 0; f < layouts[l].size(); ++f)
            t.AddField(QStringLiteral("F%1").arg(f), layouts[l][f].first, layouts[l][f].second);
        t.Start(1, true);
        TZORBaseFieldManager& fields = *t.FieldManager();
        const qint32 memorySize = t.FFieldDefs.GetMemoryRecordBufferSize();
        const qint32 diskSize = t.FFieldDefs.GetDiskRecordBufferSize();
        std::vector<std::vector<char>> expected;
        std::vector<TZORPageItemID> ids;
        for (int r = 0; r < 30; ++r) {
            // Random stored bytes, made through the field manager from a random memory record.
            std::vector<char> memory(static_cast<size_t>(memorySize)), disk(static_cast<size_t>(diskSize)),
                back(static_cast<size_t>(memorySize));
            for (char& c : memory) c = char(rng());
            // Going to the disk form and back gives the expected record. The random memory record
            // itself would not do, since what has no place in the disk form is lost on the way.
            fields.MemRecordBufferToDiskRecordBuffer(memory.data(), disk.data());
            fields.DiskRecordBufferToMemRecordBuffer(disk.data(), back.data());
            TZORPageItemID id;
            ASSERT_TRUE(t.Records->AddRecord(1, memory.data(), id));
            expected.push_back(back);
            ids.push_back(id);
        }
        for (size_t r = 0; r < ids.size(); ++r) {
            // The buffer starts with a known filler, so a byte that GetRecordBuffer fails to set
            // shows up as a difference.
            std::vector<char> read(size_t(memorySize), char(0x5A));
            TZORNavigationInfo info;
            info.GetRecordMode = grmCurrent;
            info.RecordID = ids[r];
            info.RecordBuffer = read.data();
            t.Records->GetRecordBuffer(1, info);
            ASSERT_EQ(int(info.GetRecordResult), int(grrOK));
            EXPECT_EQ(read, expected[r]) << "record " << r;
        }
        t.Records->Delete(1);
    }
    // Nothing was applied, so this drops the pages of all the tables made here.
    pm->CancelChanges(1);
}

TEST_F(DiskRecordManagerTest, SlotsAreReusedLowestFirstAndAnEmptyPageGoesAtOnce) {
    Open(4096, 94);  // 100-byte records, 40 a page
    ASSERT_EQ(records().MaxRecordsOnPage(), 40);
    // IDs 0 to 39 fill the first page and 40 to 79 the second, so no free slot is left.
    for (qint32 i = 0; i < 80; ++i) Insert(i);
    ExpectRecordsAsModel();
    const qint32 firstPage = model[0].PageNo;
    EXPECT_EQ(model[39].PageNo, firstPage);
    EXPECT_NE(model[40].PageNo, firstPage);

    // After slot 0 of the full first page is freed, the next record takes it.
    Delete(0);
    const TZORPageItemID reused = Insert(1000);
    EXPECT_EQ(reused.PageNo, firstPage);
    EXPECT_EQ(reused.PageItemNo, 0);

    // Emptying a page frees it at once: gone from the index, free in the file after apply.
    for (qint32 i = 80; i < 100; ++i) Insert(i);
    const qint32 lastPage = model[99].PageNo;
    EXPECT_NE(lastPage, model[79].PageNo);
    for (qint32 i = 80; i < 100; ++i) Delete(i);
    ExpectRecordsAsModel();
    // The page's usage is looked up in the file's own record of free pages, which shows the
    // release once the session's changes are applied.
    pm->ApplyChanges(1);
    EXPECT_FALSE(pm->FreeSpaceManager()->GetPageUsageFromPFS(lastPage));
    ExpectRecordsAsModel();
}

TEST_F(DiskRecordManagerTest, NavigationEndsAndRecordNumbersBothWays) {
    Open(4096, 94);
    // An empty table answers EOF whatever is asked.
    for (TZORGetRecordMode mode : {grmCurrent, grmNext, grmPrior}) {
        TZORNavigationInfo info;
        info.GetRecordMode = mode;
        info.FirstPosition = mode == grmNext;
        records().GetRecordBuffer(1, info);
        EXPECT_EQ(info.GetRecordResult, grrEOF);
    }
    for (qint32 i = 0; i < 10; ++i) Insert(i);
    // The exact number of model[3] would be 4. The approximate one is 5, the middle of the 10
    // records on the one page.
    EXPECT_EQ(records().GetApproximateRecNo(1, model[3]), 5);

    TZORNavigationInfo info;
    // FirstPosition stands before the first record, so going back from there is BOF; LastPosition
    // stands after the last, so going on is EOF, and there is no current record to read.
    info.FirstPosition = true;
    info.GetRecordMode = grmPrior;
    records().GetRecordBuffer(1, info);
    EXPECT_EQ(info.GetRecordResult, grrBOF);
    info.FirstPosition = false;
    info.LastPosition = true;
    info.GetRecordMode = grmNext;
    records().GetRecordBuffer(1, info);
    EXPECT_EQ(info.GetRecordResult, grrEOF);
    info.GetRecordMode = grmCurrent;
    records().GetRecordBuffer(1, info);
    EXPECT_EQ(info.GetRecordResult, grrError);

    for (qint32 i = 0; i < 90; ++i) Insert(10 + i);
    // Deletes 0, 7, 14 up to 98, 15 of the 100 records, which leaves gaps on all three pages.
    // Record numbers must then count the used slots and not derive from slot positions.
    for (qint32 i = 0; i < 100; i += 7) Delete(i);
    const auto walked = Walk();
    for (size_t n = 0; n < walked.size(); ++n) {
        TZORPageItemID id;
        // Record numbers start at 1, so the walk's element n has number n + 1.
        records().SetRecNo(1, qint64(n) + 1, id);
        EXPECT_EQ(id.PageNo, walked[n].second.PageNo);
        EXPECT_EQ(id.PageItemNo, walked[n].second.PageItemNo);
        qint64 recNo = 0;
        records().GetRecNo(1, walked[n].second, recNo);
        EXPECT_EQ(recNo, qint64(n) + 1);
    }
    TZORPageItemID id;
    // One past the last of the 85 records is an error, not the end of the table.
    EXPECT_EQ(NativeError([&] { records().SetRecNo(1, qint64(walked.size()) + 1, id); }), 20113);

    // A record id whose slot lies beyond the page's slots is no record, not a read past the page.
    info = {};
    info.GetRecordMode = grmCurrent;
    // The page is a real one with 40 slots, so the slot number alone makes this id invalid.
    info.RecordID = {walked[0].second.PageNo, 60000};
    std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
    info.RecordBuffer = buffer.data();
    records().GetRecordBuffer(1, info);
    EXPECT_EQ(info.GetRecordResult, grrError);
    EXPECT_FALSE(records().UpdateRecord(1, buffer.data(), info.RecordID));
    EXPECT_FALSE(records().DeleteRecord(1, info.RecordID));
}

TEST_F(DiskRecordManagerTest, RolledBackSessionLeavesRecordsAndFreeSpaceAsBefore) {
    Open(4096, 94);
    // 130 records fill three pages and put 10 on a fourth, so the inserts below first reuse a
    // partly filled page and then add new ones.
    for (qint32 i = 0; i < 130; ++i) Insert(i);
    pm->ApplyChanges(1);
    std::vector<char> counters(64);
    qint32 offset = 0;
    // The counters are saved at the moment of the commit, to match the pages that CancelChanges
    // will bring back.
    records().SaveMostUpdated(counters.data(), 64, offset);
    const auto before = Walk();
    const auto usage = PageUsage();
    const auto committed = model;

    for (qint32 i = 0; i < 200; ++i) Insert(1000 + i);
    for (qint32 i = 0; i < 130; i += 2) Delete(i);
    pm->CancelChanges(1);
    offset = 0;
    // CancelChanges restores pages, while the record manager still holds the counts of the dropped
    // work. Without this load its record count would not match the pages.
    records().LoadMostUpdated(counters.data(), 64, offset);
    // Insert and Delete changed the model as well, so it goes back to the committed copy.
    model = committed;
    ExpectRecordsAsModel();
    // Pages taken by the 200 dropped inserts must be free again, and those of the committed
    // records still in use.
    disktest::ExpectSameUsage(usage, PageUsage());
    EXPECT_EQ(Walk().size(), before.size());
}

TEST_F(DiskRecordManagerTest, AFailedInsertIsUndoneWholeAndReported) {
    // One record a page, so that every insert adds a page and now and then splits the page index.
    Open(512, 400);
    ASSERT_EQ(records().MaxRecordsOnPage(), 1);
    qint32 failures = 0;
    for (qint32 i = 0; i < 400 && failures == 0; ++i) {
        // The second page an insert adds can only be one of the page index: that insert splits.
        pm->FailAt = 2;
        SetRecord(i);
        const qint64 count = records().RecordCount();
        const int code = NativeError([&] { table->InsertRecord(cursor.get()); });
        // Disarmed before anything else, so that later page requests go through.
        pm->FailAt = 0;
        if (code == 0) {
            model[i] = cursor->CurrentRecordID;
            continue;
        }
        ++failures;
        EXPECT_EQ(code, 20064);
        // The record's own page had already been added when the index failed, so the count shows
        // whether that first half was undone.
        EXPECT_EQ(records().RecordCount(), count);
    }
    // Without a failure the test would have proved nothing, so it must not pass silently.
    ASSERT_EQ(failures, 1) << "no insert split the page index";
    ExpectRecordsAsModel();
    records().RecordPageIndex().CheckIntegrity(1);

    // The session goes on and commits; what it commits reads back whole from the file.
    for (qint32 i = 0; i < 50; ++i) Insert(5000 + i);
    pm->ApplyChanges(1);
    // The metadata and counters are carried over in memory, because Open with Create false does
    // not load them.
    TZORMemoryStream stream;
    records().SaveMetadata(&stream);
    std::vector<char> counters(64);
    qint32 offset = 0;
    records().SaveMostUpdated(counters.data(), 64, offset);
    table.reset();
    // Dropping the page manager makes Open read the file again rather than go on with pages in
    // memory.
    pm.reset();
    Open(512, 400, false);
    // Saving left the position at the end of the stream, so it has to go back before loading.
    stream.SetPosition(0);
    records().LoadMetadata(&stream);
    offset = 0;
    records().LoadMostUpdated(counters.data(), 64, offset);
    ExpectRecordsAsModel();
}

TEST_F(DiskRecordManagerTest, ARebuiltPageIndexCountsTheTablesPagesOnly) {
    Open(4096, 94);
    for (qint32 i = 0; i < 150; ++i) Insert(i);
    // Leaves 100 records with gaps on all four pages but empties none of them, so the rebuild has
    // to find the pages and count their used slots rather than assume full ones.
    for (qint32 i = 0; i < 150; i += 3) Delete(i);
    pm->ApplyChanges(1);
    records().RebuildRecordPageIndex(1);
    ExpectRecordsAsModel();
    // With the model cleared too, the check expects no records, EOF in both directions and a count
    // of 0.
    records().Empty(1);
    model.clear();
    ExpectRecordsAsModel();
    pm->ApplyChanges(1);
}

}  // namespace

}  // namespace disk_record_manager_test
