// The temporary back end: append-only tables, BLOB values appended to the table's BLOB file,
// emptying, record numbers, and a table large enough to spill its records and index pages to
// temporary files that are gone with it.
#include "dbengine/engine/ZORTemporaryEngine.h"

#include "BackEndTestSupport.h"
#include "support/TempDir.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/engine/ZORIndexManager.h"
#include "dbengine/engine/ZORLocalCursor.h"
#include "dbengine/engine/ZORPreparedSearch.h"
#include "dbengine/engine/ZORTemporaryRecordManager.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/storage/ZORTemporaryPageManager.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace temporary_engine_test {

namespace {

using backendtest::TBackEndCursor;
using backendtest::TRow;
using enginetest::NativeError;

// Shared setup for the tests of the temporary back end: one database, one session and at most one
// table T, whose cursor also supplies the buffer that rows are built in. Temporary files go to the
// test's own folder, so that open or leftover ones can be counted there.
class TemporaryTableTest : public kvtest::TempDirTest {
protected:
    // The folder is set before the database exists, so no table can be created while the setting
    // still points elsewhere.
    void SetUp() override {
        TempDirTest::SetUp();
        SetZORTempFolder(path());
        database = std::make_unique<TZORTemporaryDatabaseData>();
        database->ConnectSession(&session);
    }
    // The cursor goes first because it points at table data that it got from the database. The
    // folder setting outlives the fixture, so it is put back last, once nothing made by this test
    // is left to use it.
    void TearDown() override {
        cursor.reset();
        database->DisconnectSession(&session);
        database.reset();
        SetZORTempFolder(QString());
    }

    // Makes table T; Limits: the record and page counts kept in memory (below 0: the default).
    void Create(bool WithBlob = true, qint64 RecordLimit = -1, qint32 PageLimit = -1, bool DisableTempFiles = false) {
        // FindOrCreateTableData is handed the cursor, so the choice about temporary files has to
        // be on the cursor before that call.
        cursor = std::make_unique<TBackEndCursor>(nullptr, &session, QStringLiteral("T"));
        cursor->SetDisableTempFiles(DisableTempFiles);
        table = static_cast<TZORTemporaryTableData*>(database->FindOrCreateTableData(cursor.get()));
        cursor->FTable = table;
        // Both limits are set before CreateTable, so the table is created with them in place
        // rather than changed while it holds records.
        table->FMaxCachedRecordCount = RecordLimit;
        table->FMaxMemoryPageCount = PageLimit;
        TZORFieldDefs fields;
        TZORIndexDefs indexes;
        backendtest::DefineTable(fields, indexes);
        // Field 3 is the BLOB field. It is removed by position before the table is created, and
        // the index definitions stay as they are.
        if (!WithBlob) fields.Delete(3);
        table->CreateTable(cursor.get(), &fields, &indexes, nullptr);
        cursor->Attach();
    }
    // Builds the row in the cursor's current record buffer, adds the memo to that same buffer and
    // inserts from there. The buffer and the cursor's place are therefore lost to the caller. An
    // empty memo is not written at all, which leaves the field as Fill made it. The result is the
    // id that the insertion left in the cursor.
    TZORPageItemID Insert(const TRow& Row, const QByteArray& Memo = {}) {
        backendtest::Fill(table->FieldDefs(), cursor->FCurrentRecordBuffer, Row, cursor->RecordBufferSize());
        if (!Memo.isEmpty()) backendtest::WriteMemo(table, cursor.get(), Memo);
        EXPECT_TRUE(table->InsertRecord(cursor.get()));
        return cursor->CurrentRecordID;
    }
    // Collects the IDs in the order of the active index and under the active filter. The walk
    // stops at the first result other than grrOK, so a failed read shows up as a list that is too
    // short.
    std::vector<qint32> View() {
        std::vector<qint32> ids;
        cursor->First();
        while (cursor->Step(grmNext) == grrOK)
            ids.push_back(backendtest::IntOf(table->FieldDefs(), cursor->FCurrentRecordBuffer, 0));
        return ids;
    }
    // Counts open descriptors instead of folder entries, because a file that is open but has no
    // name left in the folder can still be found through the links in /proc/self/fd. This works on
    // Linux only.
    int OpenTempFiles() const {
        // The links show resolved paths, so the folder has to be resolved as well or the prefix
        // would not match when a symbolic link leads to it.
        const QString folder = QFileInfo(path()).canonicalFilePath();
        int count = 0;
        // QDir::System is needed to list links whose target no longer exists, which is how a
        // deleted but open file appears. The slash added to the prefix keeps a folder with a
        // longer name of the same beginning from being counted.
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
            if (fd.symLinkTarget().startsWith(folder + QLatin1Char('/'))) ++count;
        return count;
    }

    // Declared ahead of the database and the cursor, so it is destroyed after both of them.
    disktest::TTestSession session{3};
    std::unique_ptr<TZORTemporaryDatabaseData> database;
    TZORTemporaryTableData* table = nullptr;
    std::unique_ptr<TBackEndCursor> cursor;
};

TEST_F(TemporaryTableTest, RecordsAreAppendOnly) {
    Create();
    EXPECT_EQ(database->DatabaseName(), "TEMP");
    for (qint32 id = 1; id <= 30; ++id) Insert({id, id % 4, "x"});
    cursor->SetRecNo(7);
    ASSERT_EQ(cursor->Step(grmCurrent), grrOK);
    // The edit buffer receives the record as it was read, before the current buffer is overwritten
    // with the new values. The update thus has both an old and a new image and is still refused.
    std::memcpy(cursor->FEditRecordBuffer, cursor->FCurrentRecordBuffer, size_t(cursor->RecordBufferSize()));
    backendtest::Fill(table->FieldDefs(), cursor->FCurrentRecordBuffer, {700, 1, "y"}, cursor->RecordBufferSize());
    EXPECT_FALSE(table->UpdateRecord(cursor.get()));
    EXPECT_FALSE(table->DeleteRecord(cursor.get()));
    std::vector<qint32> expected;
    for (qint32 id = 1; id <= 30; ++id) expected.push_back(id);
    EXPECT_EQ(View(), expected);
    cursor->UseIndex("IA");
    std::vector<qint32> byA = View();
    ASSERT_EQ(byA.size(), expected.size());
    // The index walk returns IDs, and A was stored as ID % 4, so A can be worked out again from
    // each ID: 6 stands for 2. Only the order of A is checked, not the order among equal values.
    for (size_t i = 1; i < byA.size(); ++i) EXPECT_LE(byA[i - 1] % 4, byA[i] % 4);
}

// The record store keeps its first records in a small block that doubles up to the step and then
// grows by quarters. Every record reads back as it was added, whatever its size and across every
// growth, with the records past the memory limit in the file (or all in memory when files are
// not used), and again after the store is emptied and filled anew.
TEST_F(TemporaryTableTest, RecordsReadBackAcrossEveryGrowthOfTheStore) {
    // Bytes depend on both the record number and the position: byte 1 of record 2 is 62 + 7 = 69.
    // Since 31 is odd, two records have equal bytes only if their numbers differ by a multiple of
    // 256, so a read that is off by a few records is noticed.
    const auto pattern = [](qint32 Size, qint64 RecNo) {
        QByteArray record(Size, '\0');
        for (qint32 i = 0; i < Size; ++i) record[i] = char((RecNo * 31 + i * 7) & 0xFF);
        return record;
    };
    // With 2600 records in the first round, a limit of 100000 keeps everything in memory, while
    // limits from 3 to 1500 are exceeded. The one case without files goes past its limit of 100
    // and still must not open one.
    struct {
        qint32 RecordSize;
        qint64 Limit;  // records kept in memory
        bool DisableTempFiles;
    } const cases[] = {
        {7, 100000, false}, {60, 100000, false}, {700, 100000, false}, {5000, 100000, false},
        {60, 100, false},   {60, 1500, false},   {700, 5, false},      {60, 100, true},
        {8192, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.RecordSize << " bytes, " << c.Limit << " in memory"
                                        << (c.DisableTempFiles ? ", no files" : ""));
        TZORTemporaryRecordManager store(c.RecordSize, 10, 1000, c.DisableTempFiles, c.Limit);
        for (int round = 0; round < 2; ++round) {
            // The second round is smaller on purpose. Under limits of 100 and 1500 its 70 records
            // fit in memory, so HasTempFile must be false again after emptying; under limits of 5
            // and 3 a file is needed once more.
            const qint64 count = round == 0 ? 2600 : 70;
            for (qint64 n = 0; n < count; ++n) {
                TZORPageItemID id;
                ASSERT_TRUE(store.AddRecord(0, pattern(c.RecordSize, n).constData(), id));
                // Record numbers count from zero in both rounds, so emptying must also restart the
                // numbering.
                ASSERT_EQ(ZORTemporaryRecNo(id), quint64(n));
            }
            EXPECT_EQ(store.RecordCount(), count);
            EXPECT_EQ(store.HasTempFile(), !c.DisableTempFiles && count > c.Limit);
            QByteArray read(c.RecordSize, '\0');
            for (qint64 n = 0; n < count; ++n) {
                // Reading starts only after all records are in, so early records are read after
                // every later growth has happened. The return value is the number of records read.
                ASSERT_EQ(store.ReadRecords(read.data(), n, 1), 1) << n;
                ASSERT_EQ(read, pattern(c.RecordSize, n)) << n;
            }
            store.Empty(0);
            EXPECT_EQ(store.RecordCount(), 0);
        }
    }
}

TEST_F(TemporaryTableTest, RecordNumbersZeroAndOneAreTheFirstRecord) {
    Create();
    for (qint32 id = 1; id <= 5; ++id) Insert({id, 1, ""});
    // Callers count records from one while the stored ids count from zero. Zero is accepted as
    // well and lands on the same record as one.
    for (qint64 n : {0, 1}) {
        table->InternalSetRecNo(cursor.get(), n);
        EXPECT_EQ(ZORTemporaryRecNo(cursor->CurrentRecordID), 0u);
    }
    table->InternalSetRecNo(cursor.get(), 4);
    EXPECT_EQ(table->InternalGetRecNo(cursor.get()), 4);
    EXPECT_EQ(table->InternalGetRecordCount(cursor.get()), 5);
}

TEST_F(TemporaryTableTest, BlobValuesAreAppendedAndNeverOverwritten) {
    Create();
    const QByteArray first = backendtest::Pattern(20000, 1);
    Insert({1, 1, "a"}, first);
    // The size is measured rather than computed, and the later checks build on it: it is both the
    // length of one stored copy and the offset at which a second copy starts.
    const qint64 afterOne = table->BLOBFile()->GetSize();
    EXPECT_GT(afterOne, 20);
    // An empty value marks the field NULL and writes nothing.
    backendtest::Fill(table->FieldDefs(), cursor->FCurrentRecordBuffer, {2, 1, "b"}, cursor->RecordBufferSize());
    // The new record is still only in the cursor's buffer here, so the NULL flag is checked there
    // before the insertion.
    backendtest::WriteMemo(table, cursor.get(), QByteArray());
    EXPECT_TRUE(CheckNullFlag(3, cursor->FCurrentRecordBuffer));
    EXPECT_EQ(table->BLOBFile()->GetSize(), afterOne);
    ASSERT_TRUE(table->InsertRecord(cursor.get()));

    // Assigning the same value again appends a second copy.
    cursor->SetRecNo(1);
    ASSERT_EQ(cursor->Step(grmCurrent), grrOK);
    // This changes only the cursor's buffer and the BLOB file. No update of the record follows, so
    // the stored record and the buffer now name different copies.
    backendtest::WriteMemo(table, cursor.get(), first, false);
    EXPECT_EQ(table->BLOBFile()->GetSize(), 2 * afterOne);
    EXPECT_EQ(backendtest::ReadMemo(table, cursor.get(), cursor->FCurrentRecordBuffer), first);
    // The stored record still names the first copy, which is unchanged.
    std::vector<char> stored(size_t(cursor->RecordBufferSize()));
    // Reads record 0 straight from the record store into a separate buffer, so the changed copy in
    // the cursor's buffer stays available for the comparison.
    TZORNavigationInfo info;
    info.RecordBuffer = stored.data();
    table->RecordManager()->GetRecordBuffer(0, info);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(backendtest::ReadMemo(table, cursor.get(), stored.data()), first);
    qint64 offsets[2];
    // The field's place in the record begins with an 8-byte offset into the BLOB file. It is
    // copied out because the field need not be aligned for a qint64. The first copy lies at 0 and
    // the second at afterOne, directly behind it.
    std::memcpy(&offsets[0], stored.data() + table->FieldDefs().GetDef(3)->MemoryOffset(), 8);
    std::memcpy(&offsets[1], cursor->FCurrentRecordBuffer + table->FieldDefs().GetDef(3)->MemoryOffset(), 8);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], afterOne);

    // A NULL field reads as an empty stream; a new value for insertion starts empty.
    cursor->SetRecNo(2);
    ASSERT_EQ(cursor->Step(grmCurrent), grrOK);
    EXPECT_TRUE(backendtest::ReadMemo(table, cursor.get(), cursor->FCurrentRecordBuffer).isEmpty());
}

TEST_F(TemporaryTableTest, DirectBlobDataRoundTrips) {
    Create();
    Insert({1, 1, "a"}, backendtest::Pattern(5000, 2));
    cursor->SetRecNo(1);
    ASSERT_EQ(cursor->Step(grmCurrent), grrOK);
    // The descriptor and the data travel together from one record to another: Get fills both, Set
    // writes them to the new record, and Free releases the data and clears the pointer.
    TZORPartialTemporaryBLOBDescriptor d;
    char* data = nullptr;
    table->GetDirectBlobData(cursor.get(), 3, cursor->FCurrentRecordBuffer, d, data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d.UncompressedSize, 5000);
    // The buffer is refilled for the second row only after the value was fetched, so the data must
    // not depend on what the record buffer holds.
    backendtest::Fill(table->FieldDefs(), cursor->FCurrentRecordBuffer, {2, 1, "b"}, cursor->RecordBufferSize());
    // No record buffer is passed, and the value ends up in the cursor's current record, which is
    // the one inserted next.
    table->SetDirectBlobData(cursor.get(), 3, nullptr, d, data);
    table->FreeDirectBlobData(cursor.get(), 3, nullptr, d, data);
    EXPECT_EQ(data, nullptr);
    ASSERT_TRUE(table->InsertRecord(cursor.get()));
    cursor->SetRecNo(2);
    ASSERT_EQ(cursor->Step(grmCurrent), grrOK);
    EXPECT_EQ(backendtest::ReadMemo(table, cursor.get(), cursor->FCurrentRecordBuffer), backendtest::Pattern(5000, 2));
}

TEST_F(TemporaryTableTest, EmptiedTableTakesBlobValuesAgain) {
    Create();
    for (qint32 id = 1; id <= 4; ++id) Insert({id, 1, "a"}, backendtest::Pattern(3000, id));
    table->EmptyTable(cursor.get());
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    // The BLOB file itself survives emptying and only its content goes, so new values can be
    // appended at once.
    ASSERT_NE(table->BLOBFile(), nullptr);
    EXPECT_EQ(table->BLOBFile()->GetSize(), 0);
    const TZORPageItemID id = Insert({9, 2, "b"}, "after emptying");
    EXPECT_EQ(ZORTemporaryRecNo(id), 0u);
    cursor->SetRecNo(1);
    ASSERT_EQ(cursor->Step(grmCurrent), grrOK);
    EXPECT_EQ(backendtest::ReadMemo(table, cursor.get(), cursor->FCurrentRecordBuffer), "after emptying");
    // The walk by index shows that the index was emptied too; entries left from the four old
    // records would appear beside 9.
    cursor->UseIndex("IID");
    EXPECT_EQ(View(), (std::vector<qint32>{9}));
}

TEST_F(TemporaryTableTest, TableWithoutBlobFieldsHasNoBlobFile) {
    Create(false);
    EXPECT_EQ(table->BLOBFile(), nullptr);
    Insert({1, 1, "a"});
    // The stream is deleted in case the call returns one, so a failed expectation does not leak
    // it. Each misuse has its own error code: opening a BLOB stream here, writing a BLOB below,
    // and creating a table with no fields last.
    EXPECT_EQ(NativeError([&] { delete table->InternalCreateBlobStream(cursor.get(), false, 3, bomRead); }), 10140);
    TZORMemoryStream stream;
    stream.SetModified(true);
    EXPECT_EQ(NativeError([&] { table->WriteBLOBFieldToRecordBuffer(cursor.get(), 3, &stream); }), 10144);
    TZORFieldDefs none;
    EXPECT_EQ(NativeError([&] { table->CreateTable(cursor.get(), &none, nullptr, nullptr); }), 10132);
}

TEST_F(TemporaryTableTest, FilteredViewsAgreeWithBruteForce) {
    Create();
    // The fixed seed makes rows and filters the same in every run, so a failing filter can be
    // reproduced.
    std::mt19937 rng(23);
    std::vector<TRow> rows;
    for (qint32 id = 1; id <= 150; ++id) {
        rows.push_back(backendtest::RandomRow(rng, id));
        Insert(rows.back());
    }
    for (int round = 0; round < 40; ++round) {
        const QString filter = backendtest::RandomFilter(rng);
        // Expected IDs are gathered in insertion order, so the walk has to follow stored order and
        // not an index.
        cursor->UseIndex(QString());
        cursor->SetFilter(filter);
        std::vector<qint32> expected;
        char* current = cursor->FCurrentRecordBuffer;
        std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
        // Each row is judged outside the table by filling a private buffer and asking
        // IsRecordVisible. Both the cursor and its filter hold a pointer to the record buffer, so
        // both are redirected; otherwise the filter would go on judging the old record.
        cursor->FCurrentRecordBuffer = buffer.data();
        cursor->FFilter->AssignCursorBuffer(buffer.data(), false);
        for (const TRow& r : rows) {
            backendtest::Fill(table->FieldDefs(), buffer.data(), r, cursor->RecordBufferSize());
            if (table->IsRecordVisible(cursor.get())) expected.push_back(r.ID);
        }
        // Both pointers go back before the walk. The private buffer dies at the end of the round,
        // and leaving either pointer on it would make later reads use freed memory.
        cursor->FCurrentRecordBuffer = current;
        cursor->FFilter->AssignCursorBuffer(current, false);
        EXPECT_EQ(View(), expected) << filter.toStdString();
        EXPECT_EQ(cursor->GetRecordCount(), qint64(expected.size())) << filter.toStdString();
    }
}

TEST_F(TemporaryTableTest, LargeTableSpillsAndLeavesNothingBehind) {
    // At most 50 records and 3 pages stay in memory, far below what 2000 records and their indexes
    // need.
    Create(true, 50, 3);
    std::vector<qint32> ids;
    for (qint32 id = 1; id <= 2000; ++id) ids.push_back(id);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(8));
    // Every hundredth ID carries a memo of 300000 bytes, which makes 20 large values spread at
    // random over the insertion order.
    for (qint32 id : ids) Insert({id, id % 13, "s"}, id % 100 == 0 ? backendtest::Pattern(300000, id) : QByteArray());
    EXPECT_TRUE(table->Records()->HasTempFile());
    EXPECT_TRUE(table->TemporaryPageManager()->HasTempFile());
    // At least two, one for records and one for index pages. The count is a lower bound because
    // the BLOB values may have a file too.
    EXPECT_GE(OpenTempFiles(), 2);
    // A plain listing shows no file even though some are open, which is why the descriptors are
    // counted instead.
    EXPECT_TRUE(QDir(path()).entryList(QDir::Files).isEmpty());
    // Without an index the walk follows insertion order, here the shuffled one, so records in
    // memory and in the file must join without a gap.
    EXPECT_EQ(View(), ids);
    cursor->UseIndex("IID");
    std::vector<qint32> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(View(), sorted);
    // A value in the file area reads back whole.
    cursor->SetFilter("ID = 700");
    ASSERT_EQ(View(), (std::vector<qint32>{700}));
    // The step that ended View found no further record and left 700 in the buffer, so its memo can
    // be read without placing the cursor again.
    EXPECT_EQ(backendtest::ReadMemo(table, cursor.get(), cursor->FCurrentRecordBuffer),
              backendtest::Pattern(300000, 700));
    // The cursor lets go of the table before the table is deleted. After DeleteTable the table
    // pointer must not be used.
    cursor->Release();
    table->DeleteTable(nullptr, false);
    EXPECT_EQ(database->TableDataCount(), 0);
    EXPECT_EQ(OpenTempFiles(), 0);
    EXPECT_TRUE(QDir(path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(TemporaryTableTest, DisabledTempFilesKeepEverythingInMemory) {
    // The limits of 10 records and 2 pages are far exceeded by 600 rows, so only the flag keeps
    // the files away.
    Create(true, 10, 2, true);
    for (qint32 id = 1; id <= 600; ++id) Insert({id, id % 5, "m"}, id % 50 == 0 ? backendtest::Pattern(40000, id) : QByteArray());
    EXPECT_FALSE(table->Records()->HasTempFile());
    EXPECT_FALSE(table->TemporaryPageManager()->HasTempFile());
    // With files disabled the BLOB values live in a memory stream behind the same BLOBFile
    // interface.
    EXPECT_EQ(dynamic_cast<TZORMemoryStream*>(table->BLOBFile()) != nullptr, true);
    EXPECT_EQ(OpenTempFiles(), 0);
    cursor->UseIndex("IID");
    EXPECT_EQ(View().size(), 600u);
    cursor->SetFilter("ID = 450");
    ASSERT_EQ(View(), (std::vector<qint32>{450}));
    EXPECT_EQ(backendtest::ReadMemo(table, cursor.get(), cursor->FCurrentRecordBuffer), backendtest::Pattern(40000, 450));
}

// The engine's cursor copies runs of a temporary table's records ahead of a walk in stored order.
// Every step, however the walk goes, must show what the table's own record-by-record read shows:
// the same outcome, record bytes, record id and end flags; in memory, across the border into the
// temporary file, and after the table grew or was emptied and filled anew under it.
TEST_F(TemporaryTableTest, ReadAheadStepsShowWhatTheTableReadsRecordByRecord) {
    struct TCase {
        const char* Name;
        qint64 RecordLimit;
        bool DisableTempFiles;
    };
    for (const TCase& c : {TCase{"in memory", -1, false}, TCase{"spilled to a file", 100, false},
                           TCase{"temp files disabled", 10, true}}) {
        SCOPED_TRACE(c.Name);
        Create(true, c.RecordLimit, -1, c.DisableTempFiles);
        std::mt19937 rng(41);
        qint32 rows = 0;
        // Continues the numbering over all calls, so IDs run on from 1000. Rows 4, 13, 22 and so
        // on get a memo, which mixes NULL and filled BLOB fields within each run read ahead.
        const auto insert = [&](qint32 Count) {
            for (qint32 i = 0; i < Count; ++i, ++rows)
                Insert(backendtest::RandomRow(rng, 1000 + rows), rows % 9 == 4 ? backendtest::Pattern(700, rows) : QByteArray());
        };
        insert(700);
        // A limit of -1 stands for the default, and the first case therefore also checks that 700
        // records stay in memory under it.
        EXPECT_EQ(table->Records()->HasTempFile(), c.RecordLimit > 0 && !c.DisableTempFiles);

        // This is the cursor under test. The fixture's cursor serves as the reference and makes
        // the same moves on the same table.
        TZORLocalCursor local;
        local.SetSession(&session);
        local.OpenTable(table);
        local.FCurrentRecordBuffer = local.AllocateRecordBuffer();
        // Only the table's own record bytes are compared; the bookmark is checked separately
        // through bookmarkOf.
        const size_t stored = size_t(table->GetRecordBufferSize());
        // The bookmark is stored as 4 bytes of page number followed by 2 bytes of item number, so
        // it is taken apart field by field and not copied as a whole structure.
        const auto bookmarkOf = [&] {
            TZORPageItemID id;
            std::memcpy(&id.PageNo, local.FCurrentRecordBuffer + local.BookmarkOffset(), 4);
            std::memcpy(&id.PageItemNo, local.FCurrentRecordBuffer + local.BookmarkOffset() + 4, 2);
            return id;
        };
        // Collects every move made so far, so that a failure message shows the full path that led
        // to it.
        std::string trace;
        // Moves both cursors once and compares all they expose. End flags and record ids must
        // agree even when no record was found; the contents are compared only after a successful
        // read. A failed ASSERT leaves just this lambda, so callers have to check for it
        // themselves.
        const auto both = [&](TZORGetRecordMode Mode) {
            const TZORGetRecordResult ours = local.GetRecordBuffer(Mode);
            const TZORGetRecordResult theirs = cursor->Step(Mode);
            ASSERT_EQ(ours, theirs) << trace;
            ASSERT_EQ(local.FirstPosition, cursor->FirstPosition) << trace;
            ASSERT_EQ(local.LastPosition, cursor->LastPosition) << trace;
            ASSERT_EQ(ZORTemporaryRecNo(local.CurrentRecordID), ZORTemporaryRecNo(cursor->CurrentRecordID)) << trace;
            if (ours != grrOK) return;
            ASSERT_EQ(std::memcmp(local.FCurrentRecordBuffer, cursor->FCurrentRecordBuffer, stored), 0) << trace;
            ASSERT_EQ(ZORTemporaryRecNo(bookmarkOf()), ZORTemporaryRecNo(local.CurrentRecordID)) << trace;
            ASSERT_EQ(backendtest::ReadMemo(table, cursor.get(), local.FCurrentRecordBuffer),
                      backendtest::ReadMemo(table, cursor.get(), cursor->FCurrentRecordBuffer))
                << trace;
        };
        // Puts both cursors in the same place by hand. A negative record number leaves the current
        // id alone, which suits a start from either end, where the flags decide.
        const auto place = [&](bool First, bool Last, qint64 RecNo) {
            trace += " place(" + std::to_string(First) + std::to_string(Last) + "," + std::to_string(RecNo) + ")";
            for (TZORCursor* each : {static_cast<TZORCursor*>(&local), static_cast<TZORCursor*>(cursor.get())}) {
                each->FirstPosition = First;
                each->LastPosition = Last;
                if (RecNo >= 0) each->CurrentRecordID = ZORTemporaryRecordID(quint64(RecNo));
            }
        };
        const auto steps = [&](TZORGetRecordMode Mode, int Count) {
            trace += (Mode == grmNext ? " next" : " prior") + std::to_string(Count);
            for (int i = 0; i < Count && !testing::Test::HasFatalFailure(); ++i) both(Mode);
        };

        // Whole walks from either end, past the end and back.
        place(true, false, -1);
        // Two steps more than there are records: 700 reads and then two attempts past the end,
        // which must fail in the same way for both cursors.
        steps(grmNext, rows + 2);
        steps(grmPrior, rows + 2);
        place(false, true, -1);
        steps(grmPrior, rows + 2);
        steps(grmNext, 3);
        // Runs of several lengths either way from random places, as bookmarks and record numbers
        // put the cursor, with the record in hand read again in between.
        const int lengths[] = {1, 2, 3, 15, 16, 17, 64, 100, 333};
        for (int round = 0; round < 60 && !testing::Test::HasFatalFailure(); ++round) {
            // One time in four on average the cursors are not placed anew, so a run also
            // continues, or turns round, where the last one stopped.
            switch (rng() % 4) {
                case 0: place(false, false, qint64(rng() % quint32(rows))); break;
                case 1: place(true, false, -1); break;
                case 2: place(false, true, -1); break;
                default: break;
            }
            steps(rng() % 2 ? grmNext : grmPrior, lengths[rng() % std::size(lengths)]);
            trace += " current";
            both(grmCurrent);
        }
        // Records added while the cursor stands at the end are the next ones it reads.
        const qint32 before = rows;
        // From record 697 the five steps read 698 and 699 and then meet the end three times, so
        // the end has been seen before the table grows.
        place(false, false, before - 3);
        steps(grmNext, 5);
        insert(40);
        // Inserting moves the reference cursor but not the other one, so both are placed again on
        // the old last record, 699. The 45 steps then read the 40 new records and fail five times.
        place(false, false, before - 1);
        steps(grmNext, 45);
        // Emptied and filled anew: what was read ahead before is gone with the old records.
        place(true, false, -1);
        steps(grmNext, 20);
        table->EmptyTable(cursor.get());
        rows = 0;
        // IDs start again at 1000, so they would not give away a stale record. A different seed
        // draws other values for the rest of each row.
        rng.seed(77);
        // Steps on the empty table, before anything is inserted, so that leftover read-ahead
        // records would be returned here.
        steps(grmNext, 2);
        insert(60);
        // From record 5 the 60 steps read records 6 to 59 and run past the end, and the way back
        // starts from there.
        place(false, false, 5);
        steps(grmNext, 60);
        steps(grmPrior, 60);

        // Everything is taken down by hand because the next case creates T again. The buffer goes
        // before the table is closed, and both cursors let go before the table is deleted.
        local.FreeRecordBuffer(local.FCurrentRecordBuffer);
        local.CloseTable();
        cursor.reset();
        table->DeleteTable(nullptr, false);
        // Checked after the cleanup, since failures inside the lambdas do not leave the test body
        // by themselves.
        if (testing::Test::HasFatalFailure()) return;
    }
}

// Where the cursor stands weighs in the choice between an index scan and a walk over the rest of
// the table. A kept search whose choice would come out otherwise from the new place is made anew,
// so that each Locate chooses as a search prepared from nothing would.
TEST_F(TemporaryTableTest, KeptSearchChoosesAsAFreshOneFromEveryPlace) {
    Create(false);
    // A takes ten values, so A = 3 matches 200 of the 2000 records.
    for (qint32 id = 1; id <= 2000; ++id) Insert({id, id % 10, "s"});
    cursor->UseIndex(QString());
    cursor->SetFilter(QString());
    std::vector<TZORPageItemID> order;
    cursor->First();
    while (cursor->Step(grmNext) == grrOK) order.push_back(cursor->CurrentRecordID);
    ASSERT_EQ(order.size(), 2000u);
    TZORExpression search;
    search.ParseForFilter(cursor.get(), "A = 3", false, false);
    std::vector<bool> fullScan;
    // Going back and forth between both ends means that from the second place on, the kept search
    // was made for the opposite end, where the other choice is right.
    for (const size_t at : {size_t(0), order.size() - 1, size_t(0), order.size() - 1}) {
        std::vector<std::pair<bool, qint32>> choice;
        // The kept search has to be tried first. Forgetting it first would leave a plan already
        // made for this place, and the comparison would prove nothing.
        for (const bool fresh : {false, true}) {
            if (fresh) cursor->ForgetPreparedSearches();
            cursor->CurrentRecordID = order[at];
            // With both end flags cleared, the current record id alone says where the cursor
            // stands.
            cursor->FirstPosition = cursor->LastPosition = false;
            ASSERT_TRUE(table->Locate(cursor.get(), &search));
            // Whichever plan is chosen and wherever the cursor stood, Locate finds the first match
            // in the table, ID 3, even from the last record.
            EXPECT_EQ(backendtest::IntOf(table->FieldDefs(), cursor->FCurrentRecordBuffer, 0), 3);
            const TZORPreparedSearch* plan = cursor->PreparedSearch(true, true).get();
            ASSERT_NE(plan, nullptr);
            choice.emplace_back(plan->FullScanChosen(), plan->Start());
        }
        EXPECT_EQ(choice[0], choice[1]) << at;
        // The fresh choice is recorded as the reference. The last check then makes sure that the
        // two places really call for different plans; if they did not, equal choices would say
        // little.
        fullScan.push_back(choice[1].first);
    }
    // From the last record the rest of the table costs nothing to walk.
    EXPECT_EQ(fullScan, (std::vector<bool>{false, true, false, true}));
}

}  // namespace

}  // namespace temporary_engine_test
