// The in-memory back end: the slot store against a model of live slots, record numbers after
// deletions, the table data's inserts, updates and deletes with their indexes and BLOB values,
// and filtered views after deletions against brute force.
#include "dbengine/engine/ZORMemoryEngine.h"

#include "BackEndTestSupport.h"

#include "dbengine/engine/ZORFieldManager.h"
#include "dbengine/engine/ZORIndexManager.h"
#include "dbengine/storage/ZORMemoryPageManager.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace memory_engine_test {

namespace {

using backendtest::TBackEndCursor;
using backendtest::TRow;
using enginetest::NativeError;

// Record length in bytes for the slot store tests: four for the number that Record puts in front,
// twelve of filler.
constexpr qint32 Size = 16;

// Builds a record whose filler and number both depend on n. The filler is char(n), so it repeats
// every 256 numbers; the first four bytes keep the full value and tell such records apart.
std::vector<char> Record(qint32 n) {
    std::vector<char> r(Size, char(n));
    std::memcpy(r.data(), &n, 4);
    return r;
}

// The memory store addresses a record by PageNo alone, which here holds its slot number, counted
// from 0.
qint32 SlotOf(const TZORPageItemID& id) {
    return id.PageNo;
}

// Adds records 0 .. Count - 1.
void Fill(TZORMemoryRecordManager& rm, qint32 Count) {
    for (qint32 n = 0; n < Count; ++n) {
        TZORPageItemID id;
        // The content equals the slot number only if the store was empty before, which Walk relies
        // on. A failed assertion leaves this helper but not the calling test.
        ASSERT_TRUE(rm.AddRecord(0, Record(n).data(), id));
    }
}

// Returns the store's own answer instead of asserting it, so that a test can also expect false, as
// for a slot that was freed before.
bool Delete(TZORMemoryRecordManager& rm, qint32 Slot) {
    TZORPageItemID id;
    id.PageNo = Slot;
    return rm.DeleteRecord(0, id);
}

// The slots a walk reaches in one direction, each holding the record stored there.
std::vector<qint32> Walk(TZORMemoryRecordManager& rm, bool Forward) {
    std::vector<char> buffer(Size);
    TZORNavigationInfo info;
    // The two position flags are set once, before the first read. The loop never touches them
    // again, so it advances only because the store updates info on each call.
    info.RecordBuffer = buffer.data();
    info.FirstPosition = Forward;
    info.LastPosition = !Forward;
    info.GetRecordMode = Forward ? grmNext : grmPrior;
    std::vector<qint32> reached;
    for (rm.GetRecordBuffer(0, info); info.GetRecordResult == grrOK; rm.GetRecordBuffer(0, info)) {
        qint32 stored;
        std::memcpy(&stored, buffer.data(), 4);
        // Holds because the tests that walk write the slot number into the record; a record with
        // other content would fail here although the walk is right.
        EXPECT_EQ(stored, info.RecordID.PageNo);
        reached.push_back(info.RecordID.PageNo);
    }
    // A walk must end at the matching edge, not with an error: forwards past the last record,
    // backwards before the first.
    EXPECT_EQ(info.GetRecordResult, Forward ? grrEOF : grrBOF);
    return reached;
}

// Freeing slots 3 and 4 of ten leaves 0 1 2 5 6 7 8 9. FindRecord turns a 0-based record number
// into a slot, and GetTablePositionByRecordID turns a slot into a 1-based position, so the two
// differ by one when they are chained.
TEST(MemoryRecordManagerTest, RecordNumbersSkipDeletedSlots) {
    TZORMemoryRecordManager rm(Size, 1000);
    Fill(rm, 10);
    EXPECT_TRUE(rm.NoRecordsDeleted());
    EXPECT_EQ(rm.FindRecord(3), 3);
    ASSERT_TRUE(Delete(rm, 3));
    ASSERT_TRUE(Delete(rm, 4));
    // A second deletion of the same slot is refused, and the count below stays at 8 rather than
    // dropping to 7.
    EXPECT_FALSE(Delete(rm, 4));
    EXPECT_EQ(rm.RecordCount(), 8);
    // Record number 4 (0-based 3) is slot 5, and slot 5 has record number 4; record 1 is slot 0.
    EXPECT_EQ(rm.FindRecord(3), 5);
    EXPECT_EQ(rm.GetTablePositionByRecordID(5), 4);
    EXPECT_EQ(rm.FindRecord(0), 0);
    // Eight records have the numbers 0 to 7, so 7 is the last one, in slot 9. Numbers on either
    // side of that range give -1.
    EXPECT_EQ(rm.FindRecord(7), 9);
    EXPECT_EQ(rm.FindRecord(8), -1);
    EXPECT_EQ(rm.FindRecord(-1), -1);
    EXPECT_EQ(Walk(rm, true), (std::vector<qint32>{0, 1, 2, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Walk(rm, false), (std::vector<qint32>{9, 8, 7, 6, 5, 2, 1, 0}));
    // Slots freed below the last one are not reused while records remain.
    TZORPageItemID id;
    // The new slot is the last live one plus one, 9 + 1 = 10, although 3 and 4 are free. Physical
    // order thus stays the order of insertion.
    ASSERT_TRUE(rm.AddRecord(0, Record(10).data(), id));
    EXPECT_EQ(SlotOf(id), 10);
}

TEST(MemoryRecordManagerTest, FirstAndLastFollowDeletions) {
    TZORMemoryRecordManager rm(Size, 1000);
    Fill(rm, 3);
    // Freeing the last slot pulls LastRecordID back to 1, so the next record gets 1 + 1 = 2 and
    // the number is used again, unlike a slot freed in the middle.
    ASSERT_TRUE(Delete(rm, 2));
    EXPECT_EQ(rm.LastRecordID(), 1);
    TZORPageItemID id;
    ASSERT_TRUE(rm.AddRecord(0, Record(2).data(), id));
    EXPECT_EQ(SlotOf(id), 2);
    ASSERT_TRUE(Delete(rm, 0));
    EXPECT_EQ(rm.FirstRecordID(), 1);
    ASSERT_TRUE(Delete(rm, 1));
    ASSERT_TRUE(Delete(rm, 2));
    // With no records left both ends report 0, the same value as for a table whose one record is
    // in slot 0; RecordCount tells the two apart.
    EXPECT_EQ(rm.RecordCount(), 0);
    EXPECT_EQ(rm.FirstRecordID(), 0);
    EXPECT_EQ(rm.LastRecordID(), 0);
    // An emptied table numbers from slot 0 again.
    ASSERT_TRUE(rm.AddRecord(0, Record(0).data(), id));
    EXPECT_EQ(SlotOf(id), 0);
    EXPECT_EQ(Walk(rm, true), (std::vector<qint32>{0}));
}

TEST(MemoryRecordManagerTest, WholeByteOfDeletedSlots) {
    TZORMemoryRecordManager rm(Size, 1000);
    Fill(rm, 20);
    // Slots 0 to 7 go and 8 to 19 stay, so the search for record number 0 has to pass eight freed
    // slots in a row and land on slot 8, at position 1.
    for (qint32 s = 0; s < 8; ++s) ASSERT_TRUE(Delete(rm, s));
    EXPECT_EQ(rm.FindRecord(0), 8);
    EXPECT_EQ(rm.GetTablePositionByRecordID(8), 1);
    EXPECT_EQ(rm.FirstRecordID(), 8);
}

TEST(MemoryRecordManagerTest, BlocksGrowByTheStep) {
    TZORMemoryRecordManager rm(Size, 1000);
    Fill(rm, 1000);
    // Exactly 1000 records fit in the first step; space for the next 1000 comes with record 1001
    // and not before.
    EXPECT_EQ(rm.AllocatedRecordCount(), 1000);
    Fill(rm, 1);
    EXPECT_EQ(rm.AllocatedRecordCount(), 2000);
    std::vector<char> buffer(Size);
    TZORNavigationInfo info;
    info.RecordBuffer = buffer.data();
    // Slot 999 is the last one of the first step. Reading it after the growth shows that the
    // earlier records kept their place and content.
    info.RecordID.PageNo = 999;
    info.GetRecordMode = grmCurrent;
    rm.GetRecordBuffer(0, info);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(buffer, Record(999));
}

// Takes the store to its limits: reads on an empty store, steps past both ends, places that hold
// no live record, updates of such places, and a record size of zero. A step of 4 makes the six
// records need a second step.
TEST(MemoryRecordManagerTest, EdgesOfNavigationAndUpdates) {
    TZORMemoryRecordManager rm(Size, 4);
    std::vector<char> buffer(Size);
    TZORNavigationInfo info;
    info.RecordBuffer = buffer.data();
    for (TZORGetRecordMode mode : {grmCurrent, grmNext, grmPrior}) {
        info.GetRecordMode = mode;
        // Set again for each mode, so that no read depends on what the one before left in info. An
        // empty store answers grrEOF in all three modes, for grmPrior too.
        info.FirstPosition = true;
        rm.GetRecordBuffer(0, info);
        EXPECT_EQ(info.GetRecordResult, grrEOF);
    }
    Fill(rm, 6);
    // Leaves the slots 0 1 3 4 5, with a gap in the middle that the cases below step over in both
    // directions.
    Delete(rm, 2);
    // One read from a given slot. The error rows name slot 2, which was freed, and slot 6, one
    // past the last; a read of the current record does not move on to a neighbour.
    struct Case {
        qint32 from;
        TZORGetRecordMode mode;
        TZORGetRecordResult result;
        qint32 reached;
    } cases[] = {
        {5, grmNext, grrEOF, 5},    {0, grmPrior, grrBOF, 0},  {1, grmNext, grrOK, 3},  {3, grmPrior, grrOK, 1},
        {2, grmCurrent, grrError, 2}, {6, grmCurrent, grrError, 6}, {4, grmCurrent, grrOK, 4},
        // A place past the end (another cursor emptied part of the table) steps back onto the last.
        {40, grmPrior, grrOK, 5},
    };
    for (const Case& c : cases) {
        // Both flags must be off, or the read would start from an end of the table instead of the
        // slot given by the case.
        info.FirstPosition = info.LastPosition = false;
        info.RecordID.PageNo = c.from;
        info.GetRecordMode = c.mode;
        rm.GetRecordBuffer(0, info);
        EXPECT_EQ(info.GetRecordResult, c.result) << c.from << ' ' << int(c.mode);
        // The slot reached is compared for successful reads only; in the other rows the last
        // number is not checked.
        if (c.result == grrOK) {
            EXPECT_EQ(info.RecordID.PageNo, c.reached) << c.from;
        }
    }
    TZORPageItemID id;
    id.PageNo = 2;
    // A deleted slot takes no update; a live one does.
    EXPECT_FALSE(rm.UpdateRecord(0, Record(77).data(), id));
    id.PageNo = 3;
    EXPECT_TRUE(rm.UpdateRecord(0, Record(3).data(), id));
    // Slot 9 lies beyond the six that were filled, so an update there must fail rather than create
    // a record.
    id.PageNo = 9;
    EXPECT_FALSE(rm.UpdateRecord(0, Record(3).data(), id));
    // NativeError returns the code of the error raised inside the call. A record size of zero must
    // already fail in the constructor.
    EXPECT_EQ(NativeError([] { TZORMemoryRecordManager(0, 10); }), 10011);
}

// Runs 30000 random steps against a sorted list of the slots that should be live. The fixed seed
// makes a failure repeatable. Two of three steps add a record on average, so the table grows while
// deletions keep making gaps.
TEST(MemoryRecordManagerTest, AgreesWithAModelOfLiveSlots) {
    std::mt19937 rng(5);
    TZORMemoryRecordManager rm(Size, 700);
    std::vector<qint32> live;  // slots in order
    for (int step = 0; step < 30000; ++step) {
        if (live.empty() || rng() % 3 != 0) {
            TZORPageItemID id;
            // The numbering rule in one line: 0 for an empty store, otherwise one past the last
            // live slot. Live slots 0, 2, 5 give 6; after slot 5 is deleted the next one is 3.
            // Appending it therefore keeps the list sorted.
            const qint32 expected = live.empty() ? 0 : live.back() + 1;
            ASSERT_TRUE(rm.AddRecord(0, Record(expected).data(), id));
            ASSERT_EQ(SlotOf(id), expected);
            live.push_back(expected);
        } else {
            // Picks among all live slots, the last one included, which lowers the number expected
            // for the next insertion.
            const size_t at = rng() % live.size();
            ASSERT_TRUE(Delete(rm, live[at]));
            live.erase(live.begin() + qint64(at));
        }
        // The full comparison looks up every record, so it runs at step 0, at multiples of 2500
        // and after the final step, 13 times in all.
        if (step % 2500 != 0 && step != 29999) continue;
        ASSERT_EQ(rm.RecordCount(), qint64(live.size()));
        for (size_t r = 0; r < live.size(); ++r) {
            ASSERT_EQ(rm.FindRecord(qint64(r)), live[r]) << "step " << step;
            // The way back from slot to position is 1-based, hence the + 1 against the index in
            // the model.
            ASSERT_EQ(rm.GetTablePositionByRecordID(live[r]), qint64(r) + 1);
        }
        ASSERT_EQ(Walk(rm, true), live);
    }
}

// ---- the table data -----------------------------------------------------------------------------

class MemoryTableTest : public ::testing::Test {
protected:
    // The order matters: the cursor carries the name under which the table is found or created, it
    // is pointed at the table before the fields are defined, and it is attached once the
    // definitions exist.
    void SetUp() override {
        database = std::make_unique<TZORMemoryDatabaseData>();
        database->ConnectSession(&session);
        cursor = std::make_unique<TBackEndCursor>(nullptr, &session, QStringLiteral("T"));
        table = static_cast<TZORMemoryTableData*>(database->FindOrCreateTableData(cursor.get()));
        cursor->FTable = table;
        TZORFieldDefs fields;
        TZORIndexDefs indexes;
        backendtest::DefineTable(fields, indexes);
        table->CreateTable(cursor.get(), &fields, &indexes, nullptr);
        cursor->Attach();
    }
    // Undoes SetUp backwards. The cursor points at a table that belongs to the database, so it has
    // to go first, and the session leaves before the database is destroyed.
    void TearDown() override {
        cursor.reset();
        database->DisconnectSession(&session);
        database.reset();
    }

    // Builds the row in the cursor's current record buffer and stores it from there, so whatever
    // the buffer held is lost. The memo comes after the row because it changes the same buffer.
    // The row is also noted in rows, the model that the views are compared with, and the new slot
    // is returned.
    TZORPageItemID Insert(const TRow& Row, const QByteArray& Memo = {}) {
        backendtest::Fill(table->FieldDefs(), cursor->FCurrentRecordBuffer, Row, cursor->RecordBufferSize());
        if (!Memo.isEmpty()) backendtest::WriteMemo(table, cursor.get(), Memo);
        EXPECT_TRUE(table->InsertRecord(cursor.get()));
        rows[Row.ID] = Row;
        return cursor->CurrentRecordID;
    }
    // Positions the cursor on the record with that ID, read through the record store.
    void MoveTo(qint32 ID) {
        cursor->First();
        // Clears the filter so that a record outside the view can be found. A caller loses its
        // filter by this; the index in use stays.
        cursor->SetFilter("");
        while (cursor->Step(grmNext) == grrOK)
            if (backendtest::IntOf(table->FieldDefs(), cursor->FCurrentRecordBuffer, 0) == ID) return;
        FAIL() << "no record " << ID;
    }
    // Keeps the model in step with the table. It goes through MoveTo and so drops the cursor's
    // filter; a test that needs the filter afterwards calls DeleteRecord itself.
    void DeleteID(qint32 ID) {
        MoveTo(ID);
        ASSERT_TRUE(table->DeleteRecord(cursor.get()));
        rows.erase(ID);
    }
    // The IDs of the cursor's view, walked forwards.
    std::vector<qint32> View() {
        // First puts the cursor before the first record, so the first step forward already yields
        // one. The list stops at whatever is not grrOK, so an error shows up as a view that is too
        // short.
        std::vector<qint32> ids;
        cursor->First();
        while (cursor->Step(grmNext) == grrOK)
            ids.push_back(backendtest::IntOf(table->FieldDefs(), cursor->FCurrentRecordBuffer, 0));
        return ids;
    }
    // The IDs in physical order that the cursor's filter accepts, tested one by one.
    std::vector<qint32> BruteForce() {
        std::vector<qint32> ids;
        std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
        // The visibility test reads the record through the cursor, so the cursor and its filter
        // are lent a local buffer for the walk. Both must get the old buffer back before the
        // return, since the local one dies with this call.
        char* current = cursor->FCurrentRecordBuffer;
        TZORNavigationInfo info;
        info.RecordBuffer = buffer.data();
        info.FirstPosition = true;
        info.GetRecordMode = grmNext;
        cursor->FCurrentRecordBuffer = buffer.data();
        if (cursor->FFilter) cursor->FFilter->AssignCursorBuffer(buffer.data(), false);
        // Walks the record store directly, past indexes and filter bitmaps, so the result does not
        // depend on the code being compared. Deleted slots do not turn up in it.
        for (table->Records()->GetRecordBuffer(0, info); info.GetRecordResult == grrOK;
             table->Records()->GetRecordBuffer(0, info))
            if (table->IsRecordVisible(cursor.get())) ids.push_back(backendtest::IntOf(table->FieldDefs(), buffer.data(), 0));
        cursor->FCurrentRecordBuffer = current;
        if (cursor->FFilter) cursor->FFilter->AssignCursorBuffer(current, false);
        return ids;
    }

    // Made with the number 7, yet it reports session 0 once it is connected to the memory
    // database, as the first test checks.
    disktest::TTestSession session{7};
    std::unique_ptr<TZORMemoryDatabaseData> database;
    // Not owned: it belongs to the database and becomes invalid with it, or when a test deletes
    // the table.
    TZORMemoryTableData* table = nullptr;
    std::unique_ptr<TBackEndCursor> cursor;
    // The rows that should be stored, by ID. The map iterates in ascending ID, which is also slot
    // order as long as a test inserts ascending IDs.
    std::map<qint32, TRow> rows;
};

TEST_F(MemoryTableTest, DatabaseHandsOutIdsAndSessionZero) {
    EXPECT_EQ(database->DatabaseName(), "MEMORY");
    EXPECT_EQ(session.SessionID(), 0);
    EXPECT_EQ(database->GetNewObjectId(), 7);  // four fields, two indexes took 1 to 6
    // The table was created as T and is looked up as t, so both lookups must ignore case.
    TBackEndCursor other(nullptr, &session, QStringLiteral("t"));
    EXPECT_EQ(database->FindTableData(&other), table);
    EXPECT_TRUE(database->TableExists("t"));
}

TEST_F(MemoryTableTest, InsertsUpdatesAndDeletesKeepIndexesInStep) {
    std::mt19937 rng(3);
    for (qint32 id = 1; id <= 60; ++id) Insert(backendtest::RandomRow(rng, id));
    // Takes neighbours from the middle as well as the first and the last record; 55 of the 60 rows
    // remain.
    for (qint32 id : {3, 4, 10, 60, 1}) DeleteID(id);
    // Update: A of record 20 changes; the index IA must move it.
    MoveTo(20);
    // UpdateRecord needs both versions: the old one in FEditRecordBuffer and the new one in
    // FCurrentRecordBuffer. The copy has to be made before Fill overwrites the current buffer.
    std::memcpy(cursor->FEditRecordBuffer, cursor->FCurrentRecordBuffer, size_t(cursor->RecordBufferSize()));
    TRow changed = rows[20];
    changed.A = 7;
    backendtest::Fill(table->FieldDefs(), cursor->FCurrentRecordBuffer, changed, cursor->RecordBufferSize());
    ASSERT_TRUE(table->UpdateRecord(cursor.get()));
    rows[20] = changed;

    std::vector<qint32> expected;
    // IDs were inserted in ascending order, so this one list serves both for index IID and for the
    // physical order without an index.
    for (const auto& [id, row] : rows) expected.push_back(id);
    cursor->UseIndex("IID");
    EXPECT_EQ(View(), expected);
    cursor->UseIndex("IA");
    std::vector<qint32> byA = View();
    ASSERT_EQ(byA.size(), rows.size());
    for (size_t i = 1; i < byA.size(); ++i) {
        const TRow& a = rows[byA[i - 1]];
        const TRow& b = rows[byA[i]];
        // A missing A counts as -1, so a NULL has to come before any value from 0 up. Equal values
        // may follow each other in any order.
        EXPECT_LE(a.A.value_or(-1), b.A.value_or(-1)) << byA[i - 1] << " before " << byA[i];
    }
    cursor->UseIndex("");
    EXPECT_EQ(View(), expected);
    EXPECT_EQ(cursor->GetRecordCount(), qint64(rows.size()));
    EXPECT_EQ(table->LastAutoincValue(0, &session), 0);
}

// IDs 1 to 3 are in slots 0 to 2. Deleting through the cursor moves its position to the next
// record, else to the prior one, else to the start of an empty table.
TEST_F(MemoryTableTest, DeletingMovesTheCursorToItsNeighbour) {
    for (qint32 id = 1; id <= 3; ++id) Insert({id, 1, "x"});
    MoveTo(2);
    ASSERT_TRUE(table->DeleteRecord(cursor.get()));
    // The position has moved on but the buffer has not been read again, so it still shows the
    // deleted record.
    EXPECT_EQ(backendtest::IntOf(table->FieldDefs(), cursor->FCurrentRecordBuffer, 0), 2);
    EXPECT_EQ(cursor->CurrentRecordID.PageNo, 2);  // the next record, ID 3
    MoveTo(3);
    ASSERT_TRUE(table->DeleteRecord(cursor.get()));
    EXPECT_EQ(cursor->CurrentRecordID.PageNo, 0);  // no next: the prior one
    MoveTo(1);
    ASSERT_TRUE(table->DeleteRecord(cursor.get()));
    EXPECT_TRUE(cursor->FirstPosition);
    EXPECT_FALSE(table->DeleteRecord(cursor.get()));
}

TEST_F(MemoryTableTest, FilteredViewsAfterDeletionsCountAndNumberRecords) {
    std::mt19937 rng(17);
    for (qint32 id = 1; id <= 120; ++id) Insert(backendtest::RandomRow(rng, id));
    for (int i = 0; i < 40; ++i) {
        auto it = rows.begin();
        std::advance(it, qint64(rng() % rows.size()));
        // The key is passed by value, so DeleteID may erase the map entry that the iterator points
        // to.
        DeleteID(it->first);
    }
    // Guards the rest of the test: without gaps, slots and record numbers would be equal and the
    // conversions below would prove nothing.
    ASSERT_FALSE(table->Records()->NoRecordsDeleted());
    // Bit numbers of records in physical order are their record numbers: each record has one
    // below the bit count, and it leads back to the record.
    const qint64 bits = table->GetBitmapRecordCount(0);
    EXPECT_EQ(bits, qint64(rows.size()));
    {
        TZORNavigationInfo info;
        std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
        info.RecordBuffer = buffer.data();
        info.FirstPosition = true;
        info.GetRecordMode = grmNext;
        qint64 expectedBit = 0;
        for (table->Records()->GetRecordBuffer(0, info); info.GetRecordResult == grrOK;
             table->Records()->GetRecordBuffer(0, info)) {
            const qint64 bit = table->GetBitmapRecNoByRecordID(info.RecordID);
            EXPECT_EQ(bit, expectedBit++);
            EXPECT_EQ(table->GetRecordIDByBitmapRecNo(bit).PageNo, info.RecordID.PageNo);
        }
    }
    for (int round = 0; round < 60; ++round) {
        const QString filter = backendtest::RandomFilter(rng);
        // Every third round runs over index IA, the others in physical order, so both kinds of
        // bitmap numbering meet the random filters.
        cursor->UseIndex(round % 3 == 0 ? QStringLiteral("IA") : QString());
        cursor->SetFilter(filter);
        cursor->FirstPosition = true;
        std::vector<qint32> expected = BruteForce();
        // An IndexID of -1 means physical order, where the two lists must agree item by item.
        // Under IA the order differs from the brute-force walk, so both are sorted and compared as
        // sets.
        if (cursor->IndexID() == -1) {
            EXPECT_EQ(View(), expected) << filter.toStdString();
        } else {
            std::vector<qint32> seen = View();
            std::sort(seen.begin(), seen.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(seen, expected) << filter.toStdString();
        }
        ASSERT_EQ(cursor->GetRecordCount(), qint64(expected.size())) << filter.toStdString();
        // Record numbers of the view run 1 .. count in the view's order, both ways.
        std::vector<qint32> view = View();
        // Probes at most seven numbers spread over the view: for 80 records the step is 12 and
        // gives 1, 13, 25 up to 73. Views of fewer than seven are checked in full, and an empty
        // one skips the loop.
        for (qint64 n = 1; n <= qint64(view.size()); n += 1 + qint64(view.size()) / 7) {
            // SetRecNo only sets the position; the step with grmCurrent then loads that record
            // into the buffer.
            cursor->SetRecNo(n);
            ASSERT_EQ(cursor->Step(grmCurrent), grrOK);
            EXPECT_EQ(backendtest::IntOf(table->FieldDefs(), cursor->FCurrentRecordBuffer, 0), view[size_t(n - 1)])
                << filter.toStdString() << " #" << n;
            EXPECT_EQ(cursor->GetRecNo(), n) << filter.toStdString();
        }
    }
    // Without a filter the physical record numbers skip the freed slots.
    cursor->SetFilter("");
    cursor->UseIndex("");
    std::vector<qint32> all = View();
    cursor->SetRecNo(5);
    ASSERT_EQ(cursor->Step(grmCurrent), grrOK);
    EXPECT_EQ(backendtest::IntOf(table->FieldDefs(), cursor->FCurrentRecordBuffer, 0), all[4]);
    EXPECT_EQ(cursor->GetRecNo(), 5);
}

TEST_F(MemoryTableTest, LocateAndFindKeyAfterDeletions) {
    for (qint32 id = 1; id <= 50; ++id) Insert({id, id % 7, id % 2 ? "odd" : "even"});
    for (qint32 id : {5, 12, 19}) DeleteID(id);  // every record with A = 5 below 26 but 26 itself
    cursor->UseIndex("IA");
    TZORExpression locate;
    // After the deletions A = 5 is left with 26, 33, 40 and 47. The even ones are 26 and 40, and
    // the search must give the first.
    locate.ParseForFilter(cursor.get(), "A = 5 AND S = 'even'", false, false);
    ASSERT_TRUE(table->Locate(cursor.get(), &locate));
    EXPECT_EQ(backendtest::IntOf(table->FieldDefs(), cursor->FCurrentRecordBuffer, 0), 26);
    TZORExpression none;
    none.ParseForFilter(cursor.get(), "ID = 12", false, false);
    // A search that finds nothing has to leave the cursor where it was, so the slot is noted for
    // the comparison.
    const TZORPageItemID at = cursor->CurrentRecordID;
    EXPECT_FALSE(table->Locate(cursor.get(), &none));
    EXPECT_EQ(cursor->CurrentRecordID.PageNo, at.PageNo);

    cursor->UseIndex("IID");
    backendtest::Fill(table->FieldDefs(), cursor->KeyBuffer(), {40, 0, ""}, cursor->RecordBufferSize());
    // Fill writes a whole row into the key buffer; with a count of 1 just the first key column
    // takes part in the search.
    cursor->SetKeyFieldCount(1);
    ASSERT_TRUE(table->FindKey(cursor.get(), scEqual));
    EXPECT_EQ(cursor->CurrentRecordID.PageNo, 39);
    backendtest::Fill(table->FieldDefs(), cursor->KeyBuffer(), {12, 0, ""}, cursor->RecordBufferSize());
    EXPECT_FALSE(table->FindKey(cursor.get(), scEqual));
    // The deleted ID 12 has no exact match, but a search for the same key or greater goes on to ID
    // 13. The slot is the ID minus one, since nothing was inserted after the deletions.
    ASSERT_TRUE(table->FindKey(cursor.get(), scGreaterEqual));
    EXPECT_EQ(cursor->CurrentRecordID.PageNo, 12);  // ID 13
}

TEST_F(MemoryTableTest, DeletingInsideAFilteredViewKeepsItsCountRight) {
    for (qint32 id = 1; id <= 30; ++id) Insert({id, id % 3, ""});
    cursor->SetFilter("A = 0");
    ASSERT_EQ(cursor->GetRecordCount(), 10);
    // The view holds 3, 6, 9 up to 30, so record number 2 is ID 6, and that is the one deleted.
    cursor->SetRecNo(2);
    ASSERT_EQ(cursor->Step(grmCurrent), grrOK);
    // Called on the table directly, because DeleteID would clear the filter whose count is under
    // test.
    ASSERT_TRUE(table->DeleteRecord(cursor.get()));
    EXPECT_EQ(cursor->GetRecordCount(), 9);
    EXPECT_EQ(View(), (std::vector<qint32>{3, 9, 12, 15, 18, 21, 24, 27, 30}));
    // The new row passes the filter and stands at the end, so the count returns to 10 and the
    // cursor, left on the new record, has number 10.
    Insert({31, 0, ""});
    EXPECT_EQ(cursor->GetRecordCount(), 10);
    EXPECT_EQ(cursor->GetRecNo(), 10);
}

TEST_F(MemoryTableTest, EmptiedTableStartsAgainAtSlotZero) {
    for (qint32 id = 1; id <= 5; ++id) Insert({id, 2, "a"}, backendtest::Pattern(3000, id));
    DeleteID(2);
    EXPECT_EQ(table->BlobCount(), 4);
    table->EmptyTable(cursor.get());
    // Emptying drops the BLOB values together with the records. The index view at the end shows
    // one ID, so the old keys went as well.
    EXPECT_EQ(table->BlobCount(), 0);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    const TZORPageItemID id = Insert({9, 1, "b"});
    EXPECT_EQ(id.PageNo, 0);
    cursor->UseIndex("IA");
    EXPECT_EQ(View(), (std::vector<qint32>{9}));
}

TEST_F(MemoryTableTest, BlobValuesLiveAndDieWithTheirRecords) {
    const QByteArray big = backendtest::Pattern(50000, 1);
    Insert({1, 1, "a"}, big);
    Insert({2, 1, "b"});
    EXPECT_EQ(table->BlobCount(), 1);
    MoveTo(1);
    EXPECT_EQ(backendtest::ReadMemo(table, cursor.get(), cursor->FCurrentRecordBuffer), big);
    // A NULL field reads as an empty stream.
    MoveTo(2);
    EXPECT_TRUE(backendtest::ReadMemo(table, cursor.get(), cursor->FCurrentRecordBuffer).isEmpty());

    // An edit that assigns a value and is then abandoned leaves the stored value as it was.
    MoveTo(1);
    backendtest::WriteMemo(table, cursor.get(), "abandoned", false);
    backendtest::WriteMemo(table, cursor.get(), "abandoned twice", false);
    // Two and not three: the second assignment in the same edit replaces the value left by the
    // first.
    EXPECT_EQ(table->BlobCount(), 2);
    // Reading the record again replaces the edited buffer, which is all it takes to abandon the
    // edit.
    MoveTo(1);
    EXPECT_EQ(backendtest::ReadMemo(table, cursor.get(), cursor->FCurrentRecordBuffer), big);

    // An update replaces the value: the old one goes with the old version.
    std::memcpy(cursor->FEditRecordBuffer, cursor->FCurrentRecordBuffer, size_t(cursor->RecordBufferSize()));
    backendtest::WriteMemo(table, cursor.get(), "new", false);
    // The count during this test: the abandoned value and the big one make 2, "new" replaces the
    // big one, and the NULL below removes "new", so 1 is left.
    ASSERT_TRUE(table->UpdateRecord(cursor.get()));
    MoveTo(1);
    EXPECT_EQ(backendtest::ReadMemo(table, cursor.get(), cursor->FCurrentRecordBuffer), "new");
    // An empty value makes the field NULL.
    std::memcpy(cursor->FEditRecordBuffer, cursor->FCurrentRecordBuffer, size_t(cursor->RecordBufferSize()));
    backendtest::WriteMemo(table, cursor.get(), QByteArray(), false);
    EXPECT_TRUE(CheckNullFlag(3, cursor->FCurrentRecordBuffer));
    ASSERT_TRUE(table->UpdateRecord(cursor.get()));
    EXPECT_EQ(table->BlobCount(), 1);  // the abandoned value stays until the table goes
    Insert({3, 1, "c"}, "kept");
    DeleteID(3);
    EXPECT_EQ(table->BlobCount(), 1);
}

TEST_F(MemoryTableTest, DirectBlobDataRoundTrips) {
    Insert({1, 1, "a"}, backendtest::Pattern(9000, 4));
    MoveTo(1);
    TZORPartialTemporaryBLOBDescriptor d;
    char* data = nullptr;
    table->GetDirectBlobData(cursor.get(), 3, cursor->FCurrentRecordBuffer, d, data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d.UncompressedSize, 9000);
    EXPECT_EQ(d.NumBlocks, 9);
    backendtest::Fill(table->FieldDefs(), cursor->FCurrentRecordBuffer, {2, 2, "b"}, cursor->RecordBufferSize());
    // Done after Fill has put the new row in the buffer, since the call sets the BLOB field of
    // that same buffer.
    table->SetDirectBlobData(nullptr, 3, cursor->FCurrentRecordBuffer, d, data);
    // The fetched bytes are released before the record is inserted and read back, so the table
    // must hold its own copy. The call also resets the pointer to null.
    table->FreeDirectBlobData(cursor.get(), 3, nullptr, d, data);
    EXPECT_EQ(data, nullptr);
    ASSERT_TRUE(table->InsertRecord(cursor.get()));
    MoveTo(2);
    EXPECT_EQ(backendtest::ReadMemo(table, cursor.get(), cursor->FCurrentRecordBuffer), backendtest::Pattern(9000, 4));
    // A descriptor of all zeros stands for no value, so setting it must turn the field into NULL.
    TZORPartialTemporaryBLOBDescriptor none{};
    table->SetDirectBlobData(nullptr, 3, cursor->FCurrentRecordBuffer, none, data);
    EXPECT_TRUE(CheckNullFlag(3, cursor->FCurrentRecordBuffer));
}

TEST_F(MemoryTableTest, TablesWithoutFieldsOrWithForeignKeysAreRefused) {
    TBackEndCursor other(nullptr, &session, QStringLiteral("U"));
    auto* u = static_cast<TZORMemoryTableData*>(database->FindOrCreateTableData(&other));
    TZORFieldDefs none;
    EXPECT_EQ(NativeError([&] { u->CreateTable(&other, &none, nullptr, nullptr); }), 10025);
    TZORFieldDefs fields;
    TZORIndexDefs indexes;
    backendtest::DefineTable(fields, indexes);
    TZORConstraintDefs constraints;
    constraints.Add(new TZORConstraintDef(ctFK));
    EXPECT_EQ(NativeError([&] { u->CreateTable(&other, &fields, &indexes, &constraints); }), 30040);
}

TEST_F(MemoryTableTest, OpenTablesAreNotDeleted) {
    Insert({1, 1, "a"});
    EXPECT_EQ(NativeError([&] { table->DeleteTable(nullptr, false); }), 20017);
    // The attached cursor is what blocks the deletion; once it is released the same call succeeds.
    // The pointer in table must not be used after that.
    cursor->Release();
    table->DeleteTable(nullptr, false);
    EXPECT_EQ(database->TableDataCount(), 0);
}

TEST_F(MemoryTableTest, IndexAddedOverStoredRecordsFindsThem) {
    for (qint32 id = 1; id <= 40; ++id) Insert({id, 40 - id, "s"});
    DeleteID(7);
    TZORIndexDef def;
    def.SetName("IS");
    // All rows have the same S, so the second column decides: A is 40 - ID and descends, which
    // puts the IDs in ascending order.
    def.AssignByNames({"S", "A"}, {"ASC", "DESC"}, {"CASE", "CASE"});
    table->AddIndex(&def, cursor.get());
    cursor->UseIndex("IS");
    std::vector<qint32> expected;
    for (qint32 id = 1; id <= 40; ++id)
        if (id != 7) expected.push_back(id);
    EXPECT_EQ(View(), expected);
    // The test never gives the definition a number, so this relies on AddIndex having stored the
    // one it assigned.
    table->DeleteIndex(def.ObjectID(), cursor.get());
    EXPECT_EQ(table->IndexManager()->IndexDefs().GetIndexDefByName("IS"), nullptr);
}

}  // namespace

}  // namespace memory_engine_test
