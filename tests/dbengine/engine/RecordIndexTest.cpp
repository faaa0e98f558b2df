// Record indexes over a table held in memory: building, navigation, record numbers, uniqueness,
// range scans and DISTINCT, checked against a sorted copy of the records.
#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORBTreeRecordIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace record_index_test {

namespace {

using enginetest::NativeError;
using enginetest::Unused;

// Ids are equal when both halves agree. It is also passed as the predicate to std::equal in the
// tests that compare whole id lists.
bool SameID(const TZORPageItemID& a, const TZORPageItemID& b) {
    return a.PageNo == b.PageNo && a.PageItemNo == b.PageItemNo;
}

// Records by id, as a record manager would keep them; only reads by id are needed.
class TFakeRecordManager : public TZORBaseRecordManager {
public:
    // The engine calls that these tests have no use for go to Unused(); emptying and reading by id
    // are the ones that do real work here.
    void Empty(qint32) override { Records.clear(); }
    bool AddRecord(qint32, const char*, TZORPageItemID&) override { Unused(); }
    bool UpdateRecord(qint32, const char*, const TZORPageItemID&) override { Unused(); }
    bool DeleteRecord(qint32, const TZORPageItemID&) override { Unused(); }
    // The read is counted before the lookup, so a failed one counts too. A mode other than
    // grmCurrent, or an id that is not in the map, gives grrError and leaves the buffer as it was.
    void GetRecordBuffer(qint32, TZORNavigationInfo& Info) override {
        ++Reads;
        auto it = Records.find({Info.RecordID.PageNo, Info.RecordID.PageItemNo});
        if (Info.GetRecordMode != grmCurrent || it == Records.end()) {
            Info.GetRecordResult = grrError;
            return;
        }
        // Copies as many bytes as the stored record has, so the caller's buffer must be at least
        // one whole record long.
        std::memcpy(Info.RecordBuffer, it->second.data(), it->second.size());
        Info.GetRecordResult = grrOK;
    }
    qint32 CompareRecordID(const TZORPageItemID&, const TZORPageItemID&) override { Unused(); }
    qint64 GetApproximateRecNo(qint32, const TZORPageItemID&) override { Unused(); }

    // The pair orders records by page and then by item, the same order in which TFakeCursor walks
    // the table and in which the model breaks ties.
    std::map<std::pair<qint32, quint16>, std::vector<char>> Records;
    // Tests compare this count before and after a call, to tell whether the index needed the table
    // to answer.
    int Reads = 0;
};

// Joins the fake manager and the fake cursor into the table that the index sees. OpenTableCursor
// is defined below TFakeCursor because it has to construct one.
class TFakeTableData : public enginetest::TStubTableData {
public:
    TFakeTableData() : TStubTableData(nullptr) {}

    // The cast holds only after FRecordManager has been given a TFakeRecordManager, as the
    // fixture's constructor does. A table made without that step must not call it.
    TFakeRecordManager& Manager() { return static_cast<TFakeRecordManager&>(*FRecordManager); }
    std::unique_ptr<TZORCursor> OpenTableCursor(TZORCursor* Cursor) override;
};

// A cursor that carries a record buffer and id to the index, and walks the table in id order. It
// makes its record buffer and frees it; nobody else may put another in its place.
class TFakeCursor : public enginetest::TStubCursor {
public:
    explicit TFakeCursor(TFakeTableData* Table) : FTable(Table) {
        // The size comes from the field definitions, so the fields must be added and their offsets
        // calculated before a cursor is made. Fields added later do not enlarge this buffer.
        FRecordBufferSize = Table->FFieldDefs.GetMemoryRecordBufferSize();
        FCurrentRecordBuffer = AllocateRecordBuffer();
        // A second copy of the pointer, so that the destructor can tell whether
        // FCurrentRecordBuffer still points to the buffer made here, and frees that one in either
        // case.
        FOwnBuffer = FCurrentRecordBuffer;
    }
    ~TFakeCursor() override {
        EXPECT_EQ(FCurrentRecordBuffer, FOwnBuffer) << "the cursor's record buffer was replaced";
        FreeRecordBuffer(FOwnBuffer);
    }

    // Finds the next record by looking for the first id above CurrentRecordID, so no iterator is
    // kept between calls. After InternalFirst the walk begins at the first record whatever the
    // current id is.
    TZORGetRecordResult GetRecordBuffer(TZORGetRecordMode Mode) override {
        if (Mode != grmNext) Unused();
        // Walked counts over all cursors since the fixture reset it. With FailAfter 20, twenty
        // records are delivered and the call for the twenty-first throws error 1.
        if (FailAfter >= 0 && Walked == FailAfter) throw EZORException(1, "walk failed");
        auto& records = FTable->Manager().Records;
        auto it = FirstPosition ? records.begin()
                                : records.upper_bound({CurrentRecordID.PageNo, CurrentRecordID.PageItemNo});
        // Cleared even when the table is empty, so the next call goes by the current id and does
        // not start again.
        FirstPosition = false;
        if (it == records.end()) return grrEOF;
        CurrentRecordID.PageNo = it->first.first;
        CurrentRecordID.PageItemNo = it->first.second;
        std::memcpy(FCurrentRecordBuffer, it->second.data(), it->second.size());
        ++Walked;
        return grrOK;
    }
    void InternalFirst() override {
        FirstPosition = true;
        LastPosition = false;
    }

    // Number of delivered records after which the walk throws; a negative value means that it does
    // not fail.
    int FailAfter = -1;
    // Static because the cursor that does the walking is opened inside the index, where a test has
    // no pointer to it. The fixture sets both counters to 0 for each test.
    static int Walked;
    static int Opened;

private:
    TFakeTableData* FTable;
    char* FOwnBuffer = nullptr;
};

int TFakeCursor::Walked = 0;
int TFakeCursor::Opened = 0;
// Handed to every cursor the table opens until it is changed. The fixture puts it back to -1, so
// that one test's failure does not reach the next.
int FailNextWalkAfter = -1;

// Counts the opening and passes on the failure point. The cursor given as the argument is ignored:
// the new one has its own buffer and position.
std::unique_ptr<TZORCursor> TFakeTableData::OpenTableCursor(TZORCursor*) {
    auto cursor = std::make_unique<TFakeCursor>(this);
    cursor->FailAfter = FailNextWalkAfter;
    ++TFakeCursor::Opened;
    return cursor;
}

// One record of the model; ids number the records in insertion order.
struct TRow {
    bool GrpNull = false;
    qint32 Grp = 0;
    std::string Name;
    TZORPageItemID ID;
};

// Table GRP integer, NAME string(20). Names are lower-case letters and digits, so byte order and
// the string order agree; many share the first four characters, which is all the stored key of a
// NAME column keeps.
class RecordIndexTest : public ::testing::Test {
protected:
    // The steps depend on each other: fields first, then their offsets, then the cursor, which
    // takes its buffer size from them. The index only gets pointers to the table and the store, so
    // it can be constructed before the fields exist.
    RecordIndexTest() : store(256), index(nullptr, &table, &store) {
        AddField("GRP", aftInteger, 0);
        AddField("NAME", aftString, 20);
        table.FFieldDefs.RecalcFieldOffsets();
        table.FRecordManager = std::make_unique<TFakeRecordManager>();
        cursor = std::make_unique<TFakeCursor>(&table);
        FailNextWalkAfter = -1;
        TFakeCursor::Walked = 0;
        TFakeCursor::Opened = 0;
    }

    void AddField(const char* Name, TZORAdvancedFieldType Type, qint32 Size) {
        TZORFieldDef* def = table.FFieldDefs.AddCreated();
        def->SetName(QString::fromLatin1(Name));
        def->SetFieldDefDataType(Type, Size);
    }

    // Columns: field name and the bytes the stored key keeps (0: all).
    void DefineIndex(std::vector<std::pair<QString, qint32>> Columns, bool Unique = false) {
        // The shared definition is overwritten on each call, the unique flag included, so a second
        // call without Unique describes an ordinary index again.
        def.SetColumnCount(qint32(Columns.size()));
        for (qint32 i = 0; i < def.GetColumnCount(); ++i) {
            def.GetIndexColumn(i)->SetFieldName(Columns[size_t(i)].first);
            def.GetIndexColumn(i)->SetMaxIndexedSize(Columns[size_t(i)].second);
        }
        def.SetUnique(Unique);
        // The same 77 is set in Condition and Navigation and expected in the position cache;
        // change them together.
        def.SetObjectID(77);
    }

    // Builds the record in its memory layout. The buffer starts as zeros, so the bytes after a
    // short name and the value of a NULL group are the same each time, and whole records can be
    // compared with memcmp.
    std::vector<char> MakeRecord(const TRow& Row) const {
        std::vector<char> r(size_t(table.FFieldDefs.GetMemoryRecordBufferSize()), 0);
        SetNullFlag(Row.GrpNull, 0, r.data());
        // A NULL group keeps zero bytes as its value, so it differs from group 0 only by its null
        // flag.
        if (!Row.GrpNull) std::memcpy(r.data() + table.FFieldDefs.GetDef(0)->MemoryOffset(), &Row.Grp, 4);
        // Copied without a terminator; the zeros already there follow the name. The length is not
        // checked, so a name must fit the 20 characters of the column.
        std::memcpy(r.data() + table.FFieldDefs.GetDef(1)->MemoryOffset(), Row.Name.data(), Row.Name.size());
        return r;
    }

    // Stores a record in the table only.
    TRow Store(qint32 Grp, const std::string& Name, bool GrpNull = false) {
        TRow row{GrpNull, Grp, Name, {}};
        // The id follows from the number of records already stored, seven to a page: record 0 gets
        // page 100 item 0, record 10 gets page 101 item 3. Storing after a record was erased could
        // give an id that is still in use.
        const qint32 n = qint32(table.Manager().Records.size());
        row.ID.PageNo = 100 + n / 7;
        row.ID.PageItemNo = quint16(n % 7);
        table.Manager().Records[{row.ID.PageNo, row.ID.PageItemNo}] = MakeRecord(row);
        // The model grows together with the table, whether or not the key goes into an index. A
        // test that stores a record without indexing it must take its sorted copy before that.
        rows.push_back(row);
        return row;
    }

    // Copies the bytes into the cursor's own buffer and does not swap the pointer, which the
    // cursor's destructor checks.
    void SetCurrent(const TRow& Row) {
        const std::vector<char> r = MakeRecord(Row);
        std::memcpy(cursor->FCurrentRecordBuffer, r.data(), r.size());
        cursor->CurrentRecordID = Row.ID;
    }

    // Stores a record and inserts its key.
    TRow Add(qint32 Grp, const std::string& Name, bool GrpNull = false) {
        // Store has to come first: it assigns the id that SetCurrent hands to the index through
        // the cursor.
        TRow row = Store(Grp, Name, GrpNull);
        SetCurrent(row);
        index.InsertRecord(cursor.get());
        return row;
    }

    // The index order of an index on (GRP, NAME): NULL first, ties by record id.
    static bool Less(const TRow& a, const TRow& b) {
        // Two NULL groups fall through to the names. Names are compared whole although the key
        // column may keep four characters, so a test that uses this order also checks that cut
        // keys are ordered by their whole values. The ids differ, so no two records count as
        // equal.
        if (a.GrpNull != b.GrpNull) return a.GrpNull;
        if (!a.GrpNull && a.Grp != b.Grp) return a.Grp < b.Grp;
        if (a.Name != b.Name) return a.Name < b.Name;
        if (a.ID.PageNo != b.ID.PageNo) return a.ID.PageNo < b.ID.PageNo;
        return a.ID.PageItemNo < b.ID.PageItemNo;
    }

    std::vector<TRow> Sorted() const {
        std::vector<TRow> s = rows;
        std::sort(s.begin(), s.end(), Less);
        return s;
    }

    // 300 records in 10 groups, names agreeing in their first four characters within a group
    // half the time.
    void AddMany() {
        // Since 7 is odd and 10 even, g has the parity of i: even groups hold "abce" names and odd
        // groups "abcd" names. For example, i = 1 gives group 7 and "abcd037", i = 2 gives group 4
        // and "abce074". Each group gets 30 records, and the names within a group all differ.
        for (int i = 0; i < 300; ++i) {
            const int g = (i * 7) % 10;
            char name[16];
            std::snprintf(name, sizeof name, "%s%03d", i % 2 ? "abcd" : "abce", (i * 37) % 101);
            Add(g, name);
        }
    }

    std::vector<TZORPageItemID> Scan(bool Forward, TZORScanSearchCondition* Start,
                                     TZORScanSearchCondition* End) {
        // Collects the ids of one whole scan. The search state and the last id carry the place
        // from call to call, so both live outside the loop, and only the first call asks for a
        // restart.
        std::vector<TZORPageItemID> ids;
        const std::unique_ptr<TZORSearchInfo> info = index.CreateSearchInfo();
        TZORPageItemID id;
        for (bool restart = true; index.FindRecord(0, restart, Forward, Start, End, nullptr, id, info.get());
             restart = false)
            ids.push_back(id);
        return ids;
    }

    // A key condition on the first KeyFieldCount columns of (GRP, NAME).
    std::unique_ptr<TZORScanSearchCondition> Condition(TZORSearchCondition Op, qint32 Grp,
                                                       const std::string& Name = "",
                                                       qint32 KeyFieldCount = 1) {
        // The key is a whole record image, of which the first KeyFieldCount index columns count.
        // With one column the name given here has no effect on an index that begins with GRP.
        auto c = std::make_unique<TZORScanSearchCondition>();
        const std::vector<char> r = MakeRecord({false, Grp, Name, {}});
        c->AllocateKeyRecordBuffer(qint32(r.size()));
        std::memcpy(c->KeyRecordBuffer(), r.data(), r.size());
        c->SetKeyFieldCount(KeyFieldCount);
        c->SetCondition(Op);
        c->SetIndexID(77);
        return c;
    }

    // The result borrows the fixture's buffer, so two navigation states in one test share the same
    // record bytes. The caller sets the position flags or the record id.
    TZORNavigationInfo Navigation(TZORGetRecordMode Mode) {
        TZORNavigationInfo info;
        info.GetRecordMode = Mode;
        info.IndexID = 77;
        info.RecordBuffer = buffer.data();
        return info;
    }

    // The order of these members matters. The index points to the table and the store, which are
    // therefore constructed before it and destroyed after it; the cursor, which points to the
    // table, also goes first.
    TFakeTableData table;
    TZORMemoryIndexPageStore store;
    TZORBTreeRecordIndex index;
    TZORIndexDef def;
    std::unique_ptr<TFakeCursor> cursor;
    std::vector<TRow> rows;
    // Must hold a whole record, because the record manager copies all of its bytes into it.
    std::vector<char> buffer = std::vector<char>(64, 0);
};

TEST_F(RecordIndexTest, CreateIndexPutsEveryStoredRecordIntoANewTree) {
    // The 17 groups and 9 name endings repeat as a pair only after 153 records, so all 120 keys
    // differ. The names share "abcd", so their order within a group depends on what lies beyond
    // the stored four bytes.
    for (int i = 0; i < 120; ++i) Store((i * 13) % 17, "abcd" + std::to_string(i % 9));
    DefineIndex({{"GRP", 0}, {"NAME", 4}});
    TZORIndexDef callers;
    // A separate copy of the definition shows that the new root page is written both to the
    // definition the caller passed and to the one the index holds.
    callers.Assign(&def);
    index.CreateIndex(cursor.get(), &callers);
    // The build walks a cursor that it gets from the table. The fixture's own cursor is
    // constructed directly and is not counted.
    EXPECT_EQ(TFakeCursor::Opened, 1);
    EXPECT_NE(callers.RootPageNo(), -1);
    EXPECT_EQ(index.IndexDef()->RootPageNo(), callers.RootPageNo());
    index.CheckIntegrity(0);
    const std::vector<TRow> sorted = Sorted();
    // Record numbers begin at 1, so number n is element n - 1 of the sorted copy.
    for (qint64 n = 1; n <= qint64(sorted.size()); ++n)
        ASSERT_TRUE(SameID(index.GetRecordIDByRecNo(0, n), sorted[size_t(n - 1)].ID)) << n;
    // One past the last record is refused with 20075; an empty index answers with 20074 instead,
    // as the next test shows.
    EXPECT_EQ(NativeError([&] { index.GetRecordIDByRecNo(0, qint64(sorted.size()) + 1); }), 20075);
    // No page may stay pinned once a call has returned, and the refused number just above is
    // included in that.
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST_F(RecordIndexTest, CreateIndexOverAnEmptyTableLeavesAnEmptyLeafRoot) {
    DefineIndex({{"GRP", 0}});
    index.CreateIndex(cursor.get(), &def);
    TZORKeyPath path;
    EXPECT_FALSE(index.GetFirstPosition(0, path));
    EXPECT_FALSE(index.GetLastPosition(0, path));
    EXPECT_EQ(NativeError([&] { index.GetRecordIDByRecNo(0, 1); }), 20074);
    TZORNavigationInfo info = Navigation(grmNext);
    // Stepping forward from the start of an empty index is expected to give grrError, not grrEOF.
    info.FirstPosition = true;
    index.GetRecordBuffer(0, info, nullptr, 0);
    EXPECT_EQ(info.GetRecordResult, grrError);
}

TEST_F(RecordIndexTest, AFailedWalkReleasesEveryPage) {
    for (int i = 0; i < 50; ++i) Store(i, "x");
    DefineIndex({{"GRP", 0}});
    // The walk breaks off in the middle of the 50 records, while the tree is partly built.
    FailNextWalkAfter = 20;
    // The error is 1, the number thrown by the cursor, so the build lets the exception through
    // under its own number.
    EXPECT_EQ(NativeError([&] { index.CreateIndex(cursor.get(), &def); }), 1);
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST_F(RecordIndexTest, NavigationStepsThroughTheIndexAndSetsTheEndFlags) {
    DefineIndex({{"GRP", 0}, {"NAME", 4}});
    // Without a cursor the build takes no records from the table; AddMany then inserts the keys
    // one at a time.
    index.CreateIndex(nullptr, &def);
    AddMany();
    const std::vector<TRow> sorted = Sorted();

    // Forward from before the first record: every record in index order, then EOF.
    TZORNavigationInfo info = Navigation(grmNext);
    info.FirstPosition = true;
    for (const TRow& expected : sorted) {
        // The same info goes into each call: the id and record bytes left by one step are the
        // place from which the next one starts.
        index.GetRecordBuffer(0, info, nullptr, 0);
        ASSERT_EQ(info.GetRecordResult, grrOK);
        ASSERT_TRUE(SameID(info.RecordID, expected.ID));
        // The index supplies the id and the table supplies the bytes, so both are checked.
        ASSERT_EQ(std::memcmp(info.RecordBuffer, MakeRecord(expected).data(), MakeRecord(expected).size()),
                  0);
        ASSERT_FALSE(info.FirstPosition || info.LastPosition);
        // The record manager is asked with grmCurrent, so the caller's own mode must be back in
        // place after the call.
        ASSERT_EQ(info.GetRecordMode, grmNext);
    }
    // The step past the end reports grrEOF and leaves LastPosition set, which the next call starts
    // from.
    index.GetRecordBuffer(0, info, nullptr, 0);
    EXPECT_EQ(info.GetRecordResult, grrEOF);
    EXPECT_TRUE(info.LastPosition);
    EXPECT_FALSE(info.FirstPosition);

    // From the last-position flag, grmNext gives the last record, not EOF; then backwards to BOF.
    index.GetRecordBuffer(0, info, nullptr, 0);
    EXPECT_EQ(info.GetRecordResult, grrOK);
    EXPECT_TRUE(SameID(info.RecordID, sorted.back().ID));
    info.GetRecordMode = grmPrior;
    // The condition tests i and then lowers it, so the body runs from the last but one record down
    // to 0: 298 to 0 for 300 records. The last record was already returned just above.
    for (size_t i = sorted.size() - 1; i-- > 0;) {
        index.GetRecordBuffer(0, info, nullptr, 0);
        ASSERT_EQ(info.GetRecordResult, grrOK);
        ASSERT_TRUE(SameID(info.RecordID, sorted[i].ID));
    }
    // The mirror image of the end: one step before the first record gives grrBOF and sets
    // FirstPosition in place of LastPosition.
    index.GetRecordBuffer(0, info, nullptr, 0);
    EXPECT_EQ(info.GetRecordResult, grrBOF);
    EXPECT_TRUE(info.FirstPosition);
    EXPECT_FALSE(info.LastPosition);
    // From the first-position flag, grmPrior gives the first record, not BOF.
    index.GetRecordBuffer(0, info, nullptr, 0);
    EXPECT_EQ(info.GetRecordResult, grrOK);
    EXPECT_TRUE(SameID(info.RecordID, sorted.front().ID));

    // Navigation through the index is relative, so a request for the current record is refused
    // with 20053.
    info.GetRecordMode = grmCurrent;
    EXPECT_EQ(NativeError([&] { index.GetRecordBuffer(0, info, nullptr, 0); }), 20053);
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST_F(RecordIndexTest, ThePositionCacheIsUsedOnlyForTheSameIndexRecordAndTableState) {
    DefineIndex({{"GRP", 0}, {"NAME", 4}});
    index.CreateIndex(nullptr, &def);
    AddMany();
    const std::vector<TRow> sorted = Sorted();
    // Remembers where the last step ended. It may be used only while index, record id and table
    // state all match what it holds; the last argument of GetRecordBuffer is that state.
    TZORIndexPositionCache cache;
    TZORNavigationInfo info = Navigation(grmNext);
    info.FirstPosition = true;
    index.GetRecordBuffer(0, info, &cache, 5);
    EXPECT_EQ(cache.IndexID, 77);
    EXPECT_EQ(cache.TableState, 5);
    EXPECT_TRUE(SameID(cache.RecordID, sorted[0].ID));

    // With a hit the record buffer is not searched for: a buffer that names no entry still moves.
    std::vector<char> stray = MakeRecord({false, 999, "zzzz", {}});
    // Only the bytes are replaced. The id in info is still that of the first record, which is what
    // the cache is matched against.
    std::memcpy(info.RecordBuffer, stray.data(), stray.size());
    const int reads = table.Manager().Reads;
    index.GetRecordBuffer(0, info, &cache, 5);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_TRUE(SameID(info.RecordID, sorted[1].ID));
    // Taking the difference leaves out the reads made while the index was filled.
    EXPECT_EQ(table.Manager().Reads, reads + 1);  // only the record that was reached

    // Another table state: the stray buffer is searched and not found.
    std::memcpy(info.RecordBuffer, stray.data(), stray.size());
    // With state 6 against the cached 5 the position must be searched for again, and the key of
    // group 999 is nowhere in the tree.
    index.GetRecordBuffer(0, info, &cache, 6);
    EXPECT_EQ(info.GetRecordResult, grrError);
}

TEST_F(RecordIndexTest, TheClosestRecordOfAVanishedEntryLiesOnEitherSide) {
    DefineIndex({{"GRP", 0}});
    index.CreateIndex(nullptr, &def);
    for (qint32 g : {10, 20, 30}) Add(g, "a");
    // 25 falls between the entries 20 and 30, so going forward must give 30 and going backward 20.
    // The record is in the table but has no entry to start from.
    const TRow gone = Store(25, "a");  // never indexed
    for (auto [mode, expected] : {std::pair{grmNext, 30}, std::pair{grmPrior, 20}}) {
        TZORNavigationInfo info = Navigation(mode);
        // The vanished entry is described by its id together with its record bytes, from which the
        // key is made.
        info.RecordID = gone.ID;
        const std::vector<char> r = MakeRecord(gone);
        std::memcpy(info.RecordBuffer, r.data(), r.size());
        index.GetClosestRecordBuffer(0, info, nullptr, 0);
        ASSERT_EQ(info.GetRecordResult, grrOK);
        qint32 grp;
        std::memcpy(&grp, info.RecordBuffer + table.FFieldDefs.GetDef(0)->MemoryOffset(), 4);
        EXPECT_EQ(grp, expected);
    }
    TZORNavigationInfo info = Navigation(grmNext);
    // Group 35 lies above the last entry, 30, so there is no neighbour in the forward direction
    // and the result is the end of the index.
    const std::vector<char> r = MakeRecord({false, 35, "a", {}});
    std::memcpy(info.RecordBuffer, r.data(), r.size());
    index.GetClosestRecordBuffer(0, info, nullptr, 0);
    EXPECT_EQ(info.GetRecordResult, grrEOF);
    EXPECT_TRUE(info.LastPosition);
}

TEST_F(RecordIndexTest, RecordNumbersBothWays) {
    DefineIndex({{"GRP", 0}, {"NAME", 4}});
    index.CreateIndex(nullptr, &def);
    AddMany();
    const std::vector<TRow> sorted = Sorted();
    for (size_t i = 0; i < sorted.size(); ++i) {
        // The number is found through the key, so the call needs the record's bytes as well as its
        // id.
        ASSERT_EQ(index.GetRecNoByRecordID(0, sorted[i].ID, MakeRecord(sorted[i]).data()), qint64(i) + 1);
        ASSERT_TRUE(SameID(index.GetRecordIDByRecNo(0, qint64(i) + 1), sorted[i].ID));
    }
    // In the table but not inserted in the index: its number is -1, not an exception.
    const TRow outside = Store(3, "abcd001");
    EXPECT_EQ(index.GetRecNoByRecordID(0, outside.ID, MakeRecord(outside).data()), -1);
    EXPECT_EQ(NativeError([&] { index.GetRecordIDByRecNo(0, qint64(sorted.size()) + 1); }), 20075);
    // 0 is refused like a number past the end, since counting begins at 1.
    EXPECT_EQ(NativeError([&] { index.GetRecordIDByRecNo(0, 0); }), 20075);

    // A position known only by its bit number leads to the same record.
    TZORKeyPath path, byBit;
    // The path to an entry is turned into one number and back. Both directions must use the same
    // number of entries per page, or the path would lead to another entry.
    ASSERT_TRUE(index.GetIndexPosition(0, sorted[150].ID, MakeRecord(sorted[150]).data(), &path));
    byBit.FillItemsByBitmapRecNo(path.GetBitmapRecNoByIndexPosition(index.GetMaxEntriesPerPage()),
                                 index.GetMaxEntriesPerPage());
    TZORPageItemID id;
    index.GetRecordIDByIndexPosition(0, &byBit, id);
    // Compared by id because the path rebuilt from the number has never been through a search.
    EXPECT_TRUE(SameID(id, sorted[150].ID));
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST_F(RecordIndexTest, AUniqueIndexTellsCutValuesApartByTheirWholeValues) {
    // The key keeps four bytes of the name, so "abcdxyz" and "abcdxyw" have the same stored bytes
    // "abcd" and only the records in the table tell them apart.
    DefineIndex({{"NAME", 4}}, true);
    index.CreateIndex(nullptr, &def);
    Add(0, "abcdxyz");
    const int reads = table.Manager().Reads;
    EXPECT_FALSE(index.CanInsertRecord(0, MakeRecord({false, 0, "abcdxyz", {}}).data()));
    EXPECT_GT(table.Manager().Reads, reads);  // the stored record was read to decide
    // Three ways to differ from the stored value: after the cut, by ending exactly at it, and by
    // ending before it. Each of them is a new value and may be inserted.
    EXPECT_TRUE(index.CanInsertRecord(0, MakeRecord({false, 0, "abcdxyw", {}}).data()));
    EXPECT_TRUE(index.CanInsertRecord(0, MakeRecord({false, 0, "abcd", {}}).data()));
    EXPECT_TRUE(index.CanInsertRecord(0, MakeRecord({false, 0, "abc", {}}).data()));

    // The key did not change: no search, even though the index holds that very key.
    const int before = table.Manager().Reads;
    // The old record comes first and the new one second. Only GRP changes, which is not a column
    // of this index, so the answer is yes without a read of the table.
    EXPECT_TRUE(index.CanUpdateRecord(0, MakeRecord({false, 1, "abcdxyz", {}}).data(),
                                      MakeRecord({false, 2, "abcdxyz", {}}).data()));
    EXPECT_EQ(table.Manager().Reads, before);
    Add(0, "other");
    // Here the key does change, and to a value that another record already has, so the update is
    // refused. With "abcdxy" below, the value is free although its first four bytes are taken.
    EXPECT_FALSE(index.CanUpdateRecord(0, MakeRecord({false, 0, "other", {}}).data(),
                                       MakeRecord({false, 0, "abcdxyz", {}}).data()));
    EXPECT_TRUE(index.CanUpdateRecord(0, MakeRecord({false, 0, "other", {}}).data(),
                                      MakeRecord({false, 0, "abcdxy", {}}).data()));
}

TEST_F(RecordIndexTest, TheUniqueTestHoldsOverManyLeavesOfEqualPrefixes) {
    DefineIndex({{"NAME", 4}}, true);
    index.CreateIndex(nullptr, &def);
    // Every stored key is "abcd" plus the cut bytes; only the whole values tell them apart.
    for (int i = 0; i < 400; i += 2) Add(0, "abcd" + std::to_string(1000 + i));
    TZORKeyPath path;
    ASSERT_TRUE(index.GetFirstPosition(0, path));
    // Makes sure that the tree has more than one level; in a single leaf the loop below would not
    // cross from one page to another.
    ASSERT_GT(path.Count, 1);
    for (int i = 0; i < 400; ++i) {
        const std::string name = "abcd" + std::to_string(1000 + i);
        // Even numbers were inserted and must be refused, odd ones lie between them and must be
        // allowed. Each answer depends on finding the right place among keys with the same stored
        // bytes.
        ASSERT_EQ(index.CanInsertRecord(0, MakeRecord({false, 0, name, {}}).data()), i % 2 == 1) << name;
    }
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST_F(RecordIndexTest, UniqueIndexesAdmitOneAllNullKeyOrdinaryOnesAnything) {
    DefineIndex({{"GRP", 0}}, true);
    index.CreateIndex(nullptr, &def);
    EXPECT_TRUE(index.CanInsertRecord(0, MakeRecord({true, 0, "", {}}).data()));
    Add(0, "", true);
    EXPECT_FALSE(index.CanInsertRecord(0, MakeRecord({true, 0, "", {}}).data()));
    // Group 0 and a NULL group have the same value bytes and differ in the null flag, so this
    // shows that the flag is part of the key.
    EXPECT_TRUE(index.CanInsertRecord(0, MakeRecord({false, 0, "", {}}).data()));

    // A second index over the same table and store, filled with the NULL record that the unique
    // index already holds. It must accept another NULL key.
    TZORBTreeRecordIndex plain(nullptr, &table, &store);
    def.SetUnique(false);
    plain.CreateIndex(nullptr, &def);
    SetCurrent(rows[0]);
    plain.InsertRecord(cursor.get());
    EXPECT_TRUE(plain.CanInsertRecord(0, MakeRecord({true, 0, "", {}}).data()));
}

TEST_F(RecordIndexTest, InsertDeleteAndUpdateMoveTheEntries) {
    DefineIndex({{"GRP", 0}, {"NAME", 4}});
    index.CreateIndex(nullptr, &def);
    AddMany();
    // Delete every third record.
    for (size_t i = 0; i < rows.size(); i += 3) {
        // Deleting takes the key and the id from the cursor, so the record has to be made current
        // first.
        SetCurrent(rows[i]);
        index.DeleteRecord(cursor.get());
    }
    SetCurrent(rows[0]);
    // The entry of this record went in the loop above; deleting it a second time is an error,
    // 20027, and not a silent success.
    EXPECT_EQ(NativeError([&] { index.DeleteRecord(cursor.get()); }), 20027);
    std::vector<TRow> kept;
    for (size_t i = 0; i < rows.size(); ++i)
        if (i % 3 != 0) kept.push_back(rows[i]);
    // The model is reduced to the 200 records that are left, so that Sorted() gives the expected
    // order at the end.
    rows = kept;

    // Change the key of every fourth record, in the two calls around storing the record.
    cursor->FEditRecordBuffer = cursor->AllocateRecordBuffer();
    for (size_t i = 0; i < rows.size(); i += 4) {
        const std::vector<char> old = MakeRecord(rows[i]);
        // The old record goes into the edit buffer and the new one into the current buffer; the
        // index compares the two to see whether the key changed.
        std::memcpy(cursor->FEditRecordBuffer, old.data(), old.size());
        // Moves the record behind all unchanged groups, from group 4 to 104 for instance, so the
        // entry has to change its place in the tree.
        rows[i].Grp += 100;
        SetCurrent(rows[i]);
        // The call with true runs while the table still holds the old record, the call with false
        // once it holds the new one. The table has to be written between them.
        index.UpdateRecord(cursor.get(), true);
        table.Manager().Records[{rows[i].ID.PageNo, rows[i].ID.PageItemNo}] = MakeRecord(rows[i]);
        index.UpdateRecord(cursor.get(), false);
    }
    // An update that keeps the key leaves the entry alone, even when it is not there.
    SetCurrent(rows[1]);
    // Both buffers now hold the same record, so the two calls below find the key unchanged.
    std::memcpy(cursor->FEditRecordBuffer, cursor->FCurrentRecordBuffer, size_t(cursor->RecordBufferSize()));
    index.UpdateRecord(cursor.get(), true);
    index.UpdateRecord(cursor.get(), false);
    // An old key that the index does not hold.
    const std::vector<char> missing = MakeRecord({false, 5000, "q", {}});
    std::memcpy(cursor->FEditRecordBuffer, missing.data(), missing.size());
    // The missing old key is reported by the first of the two calls, as 20250, before the record
    // would be stored.
    EXPECT_EQ(NativeError([&] { index.UpdateRecord(cursor.get(), true); }), 20250);
    // The cursor's destructor frees only the buffer it made itself, so the edit buffer has to be
    // freed here.
    cursor->FreeRecordBuffer(cursor->FEditRecordBuffer);

    // Checks the structure of the tree after the deletions and moves; the walk below then checks
    // its contents and order.
    index.CheckIntegrity(0);
    const std::vector<TRow> sorted = Sorted();
    TZORNavigationInfo info = Navigation(grmNext);
    info.FirstPosition = true;
    for (const TRow& expected : sorted) {
        index.GetRecordBuffer(0, info, nullptr, 0);
        ASSERT_EQ(info.GetRecordResult, grrOK);
        ASSERT_TRUE(SameID(info.RecordID, expected.ID));
    }
    index.GetRecordBuffer(0, info, nullptr, 0);
    EXPECT_EQ(info.GetRecordResult, grrEOF);
    EXPECT_EQ(store.PinnedCount(), 0);
}

// While searches are remembered, a repeated search gives what the first one found; once they are
// forgotten, the next search sees the tree as it is, even where an entry left for reuse held the
// same key.
TEST_F(RecordIndexTest, RememberedSearchesAreForgottenWhenTurnedOff) {
    DefineIndex({{"GRP", 0}});
    index.CreateIndex(nullptr, &def);
    AddMany();
    // Reads the rows anew at each call, so the expected list grows with the records added at the
    // end of each round.
    const auto expected = [&](qint32 Grp) {
        std::vector<TZORPageItemID> ids;
        for (const TRow& r : rows)
            if (!r.GrpNull && r.Grp == Grp) ids.push_back(r.ID);
        // An index on GRP alone orders a group by record id.
        std::sort(ids.begin(), ids.end(), [](const TZORPageItemID& a, const TZORPageItemID& b) {
            return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.PageItemNo < b.PageItemNo;
        });
        return ids;
    };
    const auto same = [](const std::vector<TZORPageItemID>& a, const std::vector<TZORPageItemID>& b) {
        // The sizes are compared first, because std::equal reads as many elements from the second
        // list as the first one has.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameID);
    };
    // The same two conditions serve all rounds, so a result kept from an earlier round would show
    // up as a list that is too short.
    const auto three = Condition(scEqual, 3), four = Condition(scEqual, 4);
    for (int round = 0; round < 3; ++round) {
        index.SetRememberSearches(true);
        EXPECT_TRUE(same(Scan(true, three.get(), nullptr), expected(3))) << round;
        EXPECT_TRUE(same(Scan(false, four.get(), nullptr), [&] {
            auto ids = expected(4);
            std::reverse(ids.begin(), ids.end());
            return ids;
        }())) << round;
        // The repeat comes after another search in the other direction, so the remembered result
        // of group 3 must have survived the one for group 4.
        EXPECT_TRUE(same(Scan(true, three.get(), nullptr), expected(3))) << round;
        // Remembering is turned off before the inserts that make the results out of date. Group 3
        // grows from 30 records by two a round, to 36 for the last scan.
        index.SetRememberSearches(false);
        // New entries of group 3 come after its others (ties go by record id): its range ends later.
        Add(3, "a");
        Add(3, "zz");
    }
    EXPECT_TRUE(same(Scan(true, three.get(), nullptr), expected(3)));
    EXPECT_EQ(store.PinnedCount(), 0);
}

// While searches are remembered, the last entry of an equality's run is looked for in the leaf of
// its first: counts and scans must come out as searches of the whole tree make them, for runs that
// end inside a leaf, at its last entry, or leaves later, and for keys that are not there.
TEST_F(RecordIndexTest, EqualityRunsFoundFromTheirFirstEntryAsFromTheRoot) {
    // With GRP alone the entries of a run have equal keys and differ by record id; with NAME
    // added, the condition covers only the first of two columns.
    const std::vector<std::vector<std::pair<QString, qint32>>> definitions = {
        {{"GRP", 0}},
        {{"GRP", 0}, {"NAME", 4}},
    };
    for (const auto& columns : definitions) {
        SCOPED_TRACE(columns.size());
        // Each definition gets its own store and tree, so the pin count at the end belongs to this
        // tree alone.
        TZORMemoryIndexPageStore pages(256);
        TZORBTreeRecordIndex tree(nullptr, &table, &pages);
        DefineIndex(columns);
        tree.CreateIndex(nullptr, &def);
        // Cleared together with the model, because ids are derived from the number of stored
        // records. In the second round this also removes the records of the first.
        table.Manager().Records.clear();
        rows.clear();
        // Group g holds (g * 5) % 23 + 1 records: single entries, short runs and runs over leaves.
        for (qint32 g = 0; g < 60; ++g)
            for (qint32 k = 0; k < (g * 5) % 23 + 1; ++k) {
                char name[8];
                std::snprintf(name, sizeof name, "n%02d", (k * 7) % 31);
                // The groups are the even numbers 0 to 118. Run lengths go from 1, for g = 0, to
                // 23, for g = 9, and the names within a run differ and arrive out of order.
                SetCurrent(Store(g * 2, name));
                tree.InsertRecord(cursor.get());
            }
        const qint64 total = qint64(rows.size());
        // The same loop as Scan, but over the local tree. The cast is needed because FindRecord
        // takes its conditions as pointers to non-const.
        const auto ids = [&](const TZORScanSearchCondition* C, bool Forward) {
            std::vector<TZORPageItemID> out;
            const std::unique_ptr<TZORSearchInfo> info = tree.CreateSearchInfo();
            TZORPageItemID id;
            for (bool restart = true;
                 tree.FindRecord(0, restart, Forward, const_cast<TZORScanSearchCondition*>(C), nullptr, nullptr, id,
                                 info.get());
                 restart = false)
                out.push_back(id);
            return out;
        };
        const auto same = [](const std::vector<TZORPageItemID>& a, const std::vector<TZORPageItemID>& b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameID);
        };
        // Covers every group, the odd numbers between them that have no records, and values below
        // the first group and above the last.
        for (qint32 key = -1; key <= 121; ++key) {
            SCOPED_TRACE(key);
            const auto eq = Condition(scEqual, key);
            tree.SetRememberSearches(false);
            // One equality serves as both start and end of the range. Results with remembering
            // turned off are taken first and are what the later ones are measured against.
            const qint64 fromRoot = tree.GetApproxRangeRecordCount(0, total, eq.get(), eq.get());
            const std::vector<TZORPageItemID> forward = ids(eq.get(), true);
            const std::vector<TZORPageItemID> backward = ids(eq.get(), false);
            tree.SetRememberSearches(true);
            // This call comes first after remembering is turned on, so that it finds the ends of
            // the run for the scans below.
            EXPECT_EQ(tree.GetApproxRangeRecordCount(0, total, eq.get(), eq.get()), fromRoot);
            // The scans now start from the remembered ends of the run.
            EXPECT_TRUE(same(ids(eq.get(), false), backward));
            EXPECT_TRUE(same(ids(eq.get(), true), forward));
            tree.SetRememberSearches(false);
            std::vector<TZORPageItemID> expected;
            for (const TRow& r : rows)
                if (r.Grp == key) expected.push_back(r.ID);
            // Ties the results to the model. Without it, two searches that were wrong in the same
            // way would agree with each other.
            EXPECT_EQ(forward.size(), expected.size());
        }
        EXPECT_EQ(pages.PinnedCount(), 0);
    }
}

// Range scans against the sorted records, over one and two key columns, both directions.
TEST_F(RecordIndexTest, RangeScansReturnExactlyTheMatchingRecordsInOrder) {
    DefineIndex({{"GRP", 0}, {"NAME", 4}});
    index.CreateIndex(nullptr, &def);
    AddMany();
    const std::vector<TRow> sorted = Sorted();
    // Tells whether a record lies before (-1), on (0) or after (1) a condition's key. With one
    // field, all records of the group count as equal to it.
    const auto keyOrder = [](const TRow& r, qint32 Grp, const std::string& Name, qint32 Fields) {
        if (r.Grp != Grp) return r.Grp < Grp ? -1 : 1;
        if (Fields < 2 || r.Name == Name) return 0;
        return r.Name < Name ? -1 : 1;
    };
    struct TCase {
        TZORSearchCondition Op;
        qint32 Grp;
        std::string Name;
        qint32 Fields;
    };
    // The cases with two fields use names that belong to the parity of the group. {scEqual, 2,
    // "abce020"} matches the record made from i = 6: 42 % 10 is 2 and 222 % 101 is 20. "abcd"
    // itself lies before the names of group 3, which are all longer.
    const std::vector<TCase> cases = {
        {scEqual, 4, "", 1},
        {scEqual, 0, "", 1},
        {scEqual, 9, "", 1},
        {scGreater, 6, "", 1},
        {scGreaterEqual, 6, "", 1},
        {scLower, 3, "", 1},
        {scLowerEqual, 3, "", 1},
        {scEqual, 2, "abce020", 2},
        {scGreater, 2, "abce050", 2},
        {scLowerEqual, 3, "abcd050", 2},
        {scGreaterEqual, 2, "abcd", 2},
        {scLower, 3, "abcd", 2},
    };
    for (const TCase& c : cases) {
        auto start = Condition(c.Op, c.Grp, c.Name, c.Fields);
        std::vector<TZORPageItemID> expected;
        for (const TRow& r : sorted)
            if (enginetest::ConditionHolds(c.Op, keyOrder(r, c.Grp, c.Name, c.Fields))) expected.push_back(r.ID);
        // Guards against a case that matches nothing and would pass without comparing a single id.
        ASSERT_FALSE(expected.empty());
        for (bool forward : {true, false}) {
            std::vector<TZORPageItemID> got = Scan(forward, start.get(), nullptr);
            // A backward scan gives the same records in reverse, so it is turned round before the
            // comparison.
            if (!forward) std::reverse(got.begin(), got.end());
            ASSERT_EQ(got.size(), expected.size()) << c.Op << " " << c.Grp << " " << c.Name << " " << forward;
            for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(SameID(got[i], expected[i])) << i;
        }
    }

    // A lower and an upper bound: forwards from the lower one, backwards from the upper one.
    auto low = Condition(scGreaterEqual, 3), high = Condition(scLower, 7);
    std::vector<TZORPageItemID> expected;
    for (const TRow& r : sorted)
        if (r.Grp >= 3 && r.Grp < 7) expected.push_back(r.ID);
    std::vector<TZORPageItemID> forward = Scan(true, low.get(), high.get());
    // The start is the bound where the scan begins, so the two conditions change places for the
    // backward direction. Groups 3 to 6 give 120 records each way.
    std::vector<TZORPageItemID> backward = Scan(false, high.get(), low.get());
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(forward.size(), expected.size());
    ASSERT_EQ(backward.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(SameID(forward[i], expected[i]));
        EXPECT_TRUE(SameID(backward[i], expected[i]));
    }
    // Without conditions the scan covers the whole index.
    EXPECT_EQ(Scan(true, nullptr, nullptr).size(), sorted.size());
    EXPECT_EQ(store.PinnedCount(), 0);
    // Conditions on one column compare fewer fields while they run; the key must be back at both
    // columns afterwards, or later inserts would ignore the name.
    EXPECT_EQ(index.KeyRef().CompareFieldCount(), 2);
}

TEST_F(RecordIndexTest, RangeScanEdgeCases) {
    DefineIndex({{"GRP", 0}, {"NAME", 4}});
    index.CreateIndex(nullptr, &def);
    AddMany();
    const std::vector<TRow> sorted = Sorted();

    // The groups run from 0 to 9, so 55 matches nothing, and the first call already returns false.
    auto none = Condition(scEqual, 55);
    std::unique_ptr<TZORSearchInfo> info = index.CreateSearchInfo();
    TZORPageItemID id;
    EXPECT_FALSE(index.FindRecord(0, true, true, none.get(), nullptr, nullptr, id, info.get()));
    // The bounds cross: nothing lies between them.
    auto low = Condition(scGreater, 6), high = Condition(scLower, 4);
    // Above 6 and below 4 at once: the scan must come out empty and not run on to the end of the
    // index.
    EXPECT_TRUE(Scan(true, low.get(), high.get()).empty());

    auto equal = Condition(scEqual, 5);
    // A search state belongs to one scan. Restarting with one that has already been started is
    // refused with 20078, as the second call shows.
    info = index.CreateSearchInfo();
    ASSERT_TRUE(index.FindRecord(0, true, true, equal.get(), nullptr, nullptr, id, info.get()));
    EXPECT_EQ(
        NativeError([&] { index.FindRecord(0, true, true, equal.get(), nullptr, nullptr, id, info.get()); }),
        20078);
    EXPECT_EQ(
        NativeError([&] { index.FindRecord(0, true, true, equal.get(), nullptr, nullptr, id, nullptr); }),
        20077);
    // State made for another kind of index is refused like none.
    TZORSearchInfo foreign;
    EXPECT_EQ(
        NativeError([&] { index.FindRecord(0, true, true, equal.get(), nullptr, nullptr, id, &foreign); }),
        20077);

    // Going on from a given record: from the one after it inside the range, and from the range
    // start when the record lies before the range.
    std::vector<TRow> group5;
    for (const TRow& r : sorted)
        if (r.Grp == 5) group5.push_back(r);
    // Starting at the fourth record of group 5 gives the fifth. Starting at the first record of
    // the index, in group 0, gives the first of group 5.
    for (auto [from, first] : {std::pair{group5[3], group5[4]}, std::pair{sorted.front(), group5[0]}}) {
        info = index.CreateSearchInfo();
        std::vector<char> record = MakeRecord(from);
        // The id is both input and output: it names the record to go on from and then receives the
        // one found. The fresh state with restart false makes the index take the place from the id
        // and the record bytes.
        id = from.ID;
        ASSERT_TRUE(index.FindRecord(0, false, true, equal.get(), nullptr, record.data(), id, info.get()));
        EXPECT_TRUE(SameID(id, first.ID));
    }
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST_F(RecordIndexTest, PartialKeysMatchEveryNameWithThatBeginning) {
    DefineIndex({{"NAME", 4}});
    index.CreateIndex(nullptr, &def);
    for (const char* n : {"ab", "abcd1", "abcd22", "abce", "abcdefgh", "b"}) Add(0, n);
    // NAME is the first column of this index, so a field count of 1 covers the name and the group
    // has no part in the key.
    auto start = Condition(scEqual, 0, "abcd", 1);
    start->SetPartialCompare(true);
    // "abcd1", "abcd22" and "abcdefgh" begin with "abcd"; "ab", "abce" and "b" do not.
    EXPECT_EQ(Scan(true, start.get(), nullptr).size(), 3u);
    start->SetPartialCompare(false);
    // The three stored keys have just the bytes "abcd", but no whole name equals it, so the exact
    // comparison finds none.
    EXPECT_TRUE(Scan(true, start.get(), nullptr).empty());
    // The lengths are put back after the scan.
    for (qint32 length : index.KeyRef().CompareLengths()) EXPECT_EQ(length, -1);
}

TEST_F(RecordIndexTest, DistinctKeepsTheFirstVisibleRecordOfEachGroup) {
    DefineIndex({{"GRP", 0}, {"NAME", 4}});
    index.CreateIndex(nullptr, &def);
    AddMany();
    const std::vector<TRow> sorted = Sorted();
    const qint32 maxEntries = index.GetMaxEntriesPerPage();
    std::vector<qint64> bits;
    qint64 top = 0;
    // Notes for each record, in index order, the number of its bit in the bitmap. The numbers come
    // from positions in the tree, so the largest one is kept to size the bitmap.
    for (const TRow& r : sorted) {
        TZORKeyPath path;
        ASSERT_TRUE(index.GetIndexPosition(0, r.ID, MakeRecord(r).data(), &path));
        bits.push_back(path.GetBitmapRecNoByIndexPosition(maxEntries));
        top = std::max(top, bits.back());
    }
    TZORBitsArray bitmap;
    // Bits count from 0, hence one more than the largest number.
    bitmap.SetSize(qint32(top + 1));
    bitmap.SetAllBits();
    // The first record of group 3 is hidden already: the second one stands for the group.
    size_t firstOf3 = 0;
    while (sorted[firstOf3].Grp != 3) ++firstOf3;
    bitmap.SetBit(qint32(bits[firstOf3]), false);

    // The last argument is the number of leading columns that form a group, here GRP alone. One
    // visible record of each group keeps its bit and the others lose theirs.
    index.ApplyDistinctToRecordBitmap(0, &bitmap, 1);
    std::vector<size_t> visible;
    for (size_t i = 0; i < sorted.size(); ++i)
        if (bitmap.GetBit(qint32(bits[i]))) visible.push_back(i);
    ASSERT_EQ(visible.size(), 10u);
    for (size_t k = 0; k < visible.size(); ++k) {
        size_t first = 0;
        while (sorted[first].Grp != qint32(k)) ++first;
        // Positions count in the sorted copy. With 30 records a group, the expected ones are 0, 30
        // and 60, then 91 in place of 90 for group 3, then 120 and so on.
        EXPECT_EQ(visible[k], k == 3 ? first + 1 : first) << k;
    }
    // Grouping by one column must not leave the key comparing one column.
    EXPECT_EQ(index.KeyRef().CompareFieldCount(), 2);
    EXPECT_EQ(NativeError([&] { index.ApplyDistinctToRecordBitmap(0, nullptr, 1); }), 20076);
}

TEST_F(RecordIndexTest, ApproximateRangeCountsOfASingleLeaf) {
    TZORMemoryIndexPageStore big(4096);
    TZORBTreeRecordIndex one(nullptr, &table, &big);
    DefineIndex({{"GRP", 0}});
    one.CreateIndex(nullptr, &def);
    for (qint32 g = 0; g < 100; ++g) {
        SetCurrent(Store(g, "n"));
        one.InsertRecord(cursor.get());
    }
    auto low = Condition(scGreaterEqual, 25), high = Condition(scLowerEqual, 74);
    const qint64 n = one.GetApproxRangeRecordCount(0, 100, low.get(), high.get());
    // Groups 25 to 74 are 50 records; the count is an estimate, so one more or less is accepted.
    EXPECT_NEAR(double(n), 50.0, 1.0);
    // The operators tell which condition is the lower bound, so their order in the call makes no
    // difference.
    EXPECT_EQ(one.GetApproxRangeRecordCount(0, 100, high.get(), low.get()), n);
    // Never more than the table holds, never below 0.
    auto all = Condition(scGreaterEqual, 0), end = Condition(scLowerEqual, 99);
    // The second argument is the number of records in the table. All 100 entries match, but the
    // answer is held to the 10 given here.
    EXPECT_EQ(one.GetApproxRangeRecordCount(0, 10, all.get(), end.get()), 10);
    auto crossedLow = Condition(scGreaterEqual, 80), crossedHigh = Condition(scLowerEqual, 20);
    // From 80 upward and up to 20 downward leaves nothing, and the difference of the two positions
    // must not come out negative.
    EXPECT_EQ(one.GetApproxRangeRecordCount(0, 100, crossedLow.get(), crossedHigh.get()), 0);
    auto nothing = Condition(scGreater, 200);
    EXPECT_EQ(one.GetApproxRangeRecordCount(0, 100, nothing.get(), high.get()), 0);
}

TEST_F(RecordIndexTest, BufferAndConditionComparisons) {
    DefineIndex({{"GRP", 0}, {"NAME", 4}});
    index.CreateIndex(nullptr, &def);
    const std::vector<char> a = MakeRecord({false, 1, "abcdefgh", {}}),
                            b = MakeRecord({false, 1, "abcdefgz", {}});
    // The names differ in their eighth character, beyond the four that a stored key keeps. One
    // field compares the group only and finds them equal; two fields compare the whole names.
    EXPECT_EQ(index.CompareRecordBuffersByIndex(a.data(), b.data(), 1), 0);
    EXPECT_EQ(index.CompareRecordBuffersByIndex(a.data(), b.data(), 2), -1);
    EXPECT_EQ(index.CompareRecordBuffersByIndex(b.data(), a.data(), 2), 1);
    EXPECT_EQ(index.KeyRef().CompareFieldCount(), 2);

    const std::vector<std::pair<TZORSearchCondition, qint32>> cases = {
        {scGreater, -1}, {scGreaterEqual, -1}, {scLower, 1}, {scLowerEqual, 1}, {scEqual, 0}, {scNone, 0}};
    auto other = Condition(scEqual, 0);
    for (auto [op, expected] : cases) {
        auto c = Condition(op, 0);
        // Both conditions have the key 0, so only the operator of the first decides the sign.
        EXPECT_EQ(index.CompareConditions(c.get(), other.get()), expected) << op;
    }
    EXPECT_EQ(NativeError([&] { index.CompareRecordPositionsInIndex(nullptr, nullptr); }), 10384);
    TZORKeyPath p;
    EXPECT_EQ(NativeError([&] { index.CompareRecordPositionsInIndex(&p, nullptr); }), 10385);
}

TEST_F(RecordIndexTest, DefinitionsThatCannotBeIndexed) {
    // The cursor's buffer was sized before this field existed, so this test makes no record
    // current.
    AddField("DATA", aftBlob, 0);
    table.FFieldDefs.RecalcFieldOffsets();
    DefineIndex({{"MISSING", 0}});
    EXPECT_EQ(NativeError([&] { index.OpenIndex(&def); }), 20043);
    DefineIndex({{"GRP", 0}, {"DATA", 0}});
    // The first column is a usable one, so the error shows that the later columns are checked too.
    EXPECT_EQ(NativeError([&] { index.OpenIndex(&def); }), 20295);
    TFakeTableData empty;
    TZORBTreeRecordIndex noFields(nullptr, &empty, &store);
    // Replaces the definition with the BLOB column, so that the two errors below come from the
    // table and not from the column.
    DefineIndex({{"GRP", 0}});
    EXPECT_EQ(NativeError([&] { noFields.OpenIndex(&def); }), 20045);
    TZORBTreeRecordIndex noTable(nullptr, nullptr, &store);
    EXPECT_EQ(NativeError([&] { noTable.OpenIndex(&def); }), 20044);
}

TEST_F(RecordIndexTest, AStoredRecordThatCannotBeReadStopsAComparisonBeyondTheCut) {
    DefineIndex({{"NAME", 4}}, true);
    index.CreateIndex(nullptr, &def);
    const TRow row = Add(0, "abcdefg");
    // Takes the record out of the table but leaves its entry in the index.
    table.Manager().Records.erase({row.ID.PageNo, row.ID.PageItemNo});
    // "abcdxyz" has the same four stored bytes as the entry, so the whole value is needed, and the
    // failed read becomes error 20170.
    EXPECT_EQ(NativeError([&] {
                  index.CanInsertRecord(0, MakeRecord({false, 0, "abcdxyz", {}}).data());
              }),
              20170);
    // A value that ends inside the stored bytes needs no record.
    EXPECT_TRUE(index.CanInsertRecord(0, MakeRecord({false, 0, "abc", {}}).data()));
    EXPECT_EQ(store.PinnedCount(), 0);
}

TEST_F(RecordIndexTest, OpenDropEmptyAndRebuild) {
    DefineIndex({{"GRP", 0}, {"NAME", 4}});
    index.CreateIndex(nullptr, &def);
    AddMany();
    // The definition received its root page when the index was created; it is kept to compare
    // after emptying.
    const qint32 root = def.RootPageNo();

    // A second object opened on the stored definition sees the same tree.
    TZORBTreeRecordIndex reopened(nullptr, &table, &store);
    reopened.OpenIndex(&def);
    EXPECT_EQ(reopened.GetRecNoByRecordID(0, rows[10].ID, MakeRecord(rows[10]).data()),
              index.GetRecNoByRecordID(0, rows[10].ID, MakeRecord(rows[10]).data()));

    index.EmptyIndex(0);
    // Emptying keeps the root page where it was, so definitions that name it still lead to the
    // tree. One page is left, the empty root.
    EXPECT_EQ(index.RootPageNo(), root);
    TZORKeyPath path;
    EXPECT_FALSE(index.GetFirstPosition(0, path));
    EXPECT_EQ(store.PageCount(), 1);

    // Rebuilding takes the table's records as they are now, into a new root.
    index.RebuildTemporaryIndex(cursor.get());
    // The build at the start had no cursor and opened none, so this one opening belongs to the
    // rebuild. Emptying the index left the 300 records in the table for it to read.
    EXPECT_EQ(TFakeCursor::Opened, 1);
    const std::vector<TRow> sorted = Sorted();
    // A sample of every seventeenth record is checked.
    for (size_t i = 0; i < sorted.size(); i += 17)
        EXPECT_EQ(index.GetRecNoByRecordID(0, sorted[i].ID, MakeRecord(sorted[i]).data()), qint64(i) + 1);
    index.DropIndex(0);
    EXPECT_EQ(store.PageCount(), 0);
    EXPECT_EQ(store.PinnedCount(), 0);

    TZORBTreeRecordIndex none(nullptr, &table, &store);
    TZORIndexDef noTree;
    noTree.Assign(&def);
    // -1 stands for an index that has no tree. Opening such a definition succeeds, and each
    // operation after that fails with a number of its own, which tells the caller which one it
    // was.
    noTree.SetRootPageNo(-1);
    none.OpenIndex(&noTree);
    TZORNavigationInfo info = Navigation(grmNext);
    EXPECT_EQ(NativeError([&] { none.DropIndex(0); }), 20119);
    EXPECT_EQ(NativeError([&] { none.EmptyIndex(0); }), 20120);
    EXPECT_EQ(NativeError([&] { none.GetFirstPosition(0, path); }), 20121);
    EXPECT_EQ(NativeError([&] { none.GetLastPosition(0, path); }), 20122);
    EXPECT_EQ(NativeError([&] { none.GetRecordBuffer(0, info, nullptr, 0); }), 20123);
    EXPECT_EQ(NativeError([&] { none.GetIndexPosition(0, rows[0].ID, MakeRecord(rows[0]).data(), &path); }),
              20124);
    EXPECT_EQ(NativeError([&] { none.CanInsertRecord(0, MakeRecord(rows[0]).data()); }), 20126);
    // The insert reads its record from the cursor, so a valid one is set and the missing tree is
    // the only thing left to fail on.
    SetCurrent(rows[0]);
    EXPECT_EQ(NativeError([&] { none.InsertRecord(cursor.get()); }), 20127);
    EXPECT_EQ(NativeError([&] { none.GetClosestRecordBuffer(0, info, nullptr, 0); }), 20293);
}

}  // namespace

}  // namespace record_index_test
