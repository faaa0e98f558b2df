// Filtered searches of a table against SQLite on the same rows and indexes. The table T holds
// 1,000,000 rows (ID, A, B, C integers; A takes 1,000 values, B 100,000 values, C 1,000 values,
// spread at random) with indexes on A and on B and none on C. Each query visits every matching
// row: ours through a cursor with the filter applied (physical order), stepping to the end;
// SQLite through a prepared SELECT of the rowids with the same WHERE clause. Then Locate: the
// first matching row only (SQLite: the same query with LIMIT 1). The filters:
//   OneIndexed  "A = 500"                         about 1,000 rows, index on A
//   TwoIndexed  "A = 500 AND B < 50000"           about 500 rows, both columns indexed
//   Unindexed   "C = 7"                           about 1,000 rows, a scan of the whole table
// Our table lives in a disk database in a temporary folder whose page cache holds it whole;
// SQLite keeps its database in memory. Both are built once, before the first measurement.
#include "dbengine/EngineTestSupport.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORFieldManager.h"
#include "dbengine/engine/ZORIndexManager.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/engine/ZORDiskRecordManager.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// KV_SEARCH_ROWS sets another row count, for a quicker run under a profiler.
int RowCount() {
    // The count is worked out once, on the first call, so loading and later callers see one value.
    // Anything below 1,000 is raised to 1,000, and so is text that is no number: "abc" gives 0
    // from atoi and then 1,000, while "250000" gives 250,000.
    static const int count = [] {
        const char* text = std::getenv("KV_SEARCH_ROWS");
        return text ? std::max(1000, std::atoi(text)) : 1000000;
    }();
    return count;
}
constexpr qint32 BenchSessionID = 1;

// The transaction methods do nothing here: the rows are committed by TData calling ApplyChanges on
// the page manager under this session's number.
class TBenchSession : public TZORBaseSession {
public:
    TBenchSession() { SetSessionID(BenchSessionID); }
    bool GetConnected() override { return true; }
    void SetConnected(bool) override {}
    bool GetSuppressDBHeaderErrors() override { return false; }
    void SetSuppressDBHeaderErrors(bool) override {}
    void CreateDatabase() override {}
    void DeleteDatabase() override {}
    void RenameDatabase(const QString&) override {}
    void GetTablesList(QStringList&) override {}
    bool TableExists(const QString&) override { return false; }
    void StartTransaction() override {}
    void Commit(bool) override {}
    void Rollback() override {}
    void FlushBuffers() override {}
};

// Borrows the page manager, which TData owns and destroys after this object. The cast in
// GetNewObjectId holds because the constructor accepts nothing but a disk page manager. TData
// builds the table itself, so CreateTableData has nothing to return.
class TBenchDatabase : public TZORDatabaseData {
public:
    explicit TBenchDatabase(TZORDiskPageManager* Pages) { FPageManager = Pages; }
    TZORTableData* CreateTableData(TZORCursor*) override { return nullptr; }
    qint32 GetNewObjectId() override { return static_cast<TZORDiskPageManager*>(FPageManager)->GetNextObjectID(); }
};

class TBenchCursor;

// The least of a disk table the searches need: records, indexes, physical bit numbers.
class TBenchTable : public enginetest::TStubTableData {
public:
    explicit TBenchTable(TZORDatabaseData* Database) : TStubTableData(Database) {
        FTableName = QStringLiteral("T");
        FPageManager = Database->PageManager();
        for (const char* name : {"ID", "A", "B", "C"}) {
            TZORFieldDef* def = FFieldDefs.AddCreated();
            def->SetName(QString::fromLatin1(name));
            def->SetFieldDefDataType(aftInteger, 0);
            def->SetObjectID(Database->GetNewObjectId());
        }
        // The offsets must be settled before the record manager is initialised below, because its
        // buffer sizes are read from these definitions.
        FFieldDefs.RecalcFieldOffsets();
        auto* fields = new TZORBaseFieldManager(this);
        FFieldManager = TZOROwned<TZORBaseFieldManager>(fields, [](TZORBaseFieldManager* p) { delete p; });
        auto records = std::make_unique<TZORDiskRecordManager>(FPageManager, fields, 1000);
        records->Init(FFieldDefs.GetMemoryRecordBufferSize(), FFieldDefs.GetDiskRecordBufferSize(),
                      FFieldDefs.GetCount());
        // The pointer is taken before the move, as the local unique_ptr is null afterwards.
        // FRecordManager owns the object; Records keeps its concrete type within reach.
        Records = records.get();
        FRecordManager = std::move(records);
        FIndexManager = TZOROwned<TZORBaseIndexManager>(new TZORBaseIndexManager(this, nullptr),
                                                        [](TZORBaseIndexManager* p) { delete p; });
        Records->CreateRecordPageIndex(BenchSessionID);
    }
    // Numbers the records in physical order: by page, then by place in the page. With 50 records
    // to a page, page 3 item 7 becomes 3 * 50 + 7 = 157. The page number is widened first so that
    // the product is computed in 64 bits. An item number must stay below MaxRecordsOnPage, or two
    // records would share a number.
    qint64 GetBitmapRecNoByRecordID(const TZORPageItemID& RecordID) override {
        return qint64(RecordID.PageNo) * Records->MaxRecordsOnPage() + RecordID.PageItemNo;
    }
    // The inverse of GetBitmapRecNoByRecordID: with 50 records to a page, 157 gives page 157 / 50
    // = 3 and item 157 % 50 = 7. Both must use the same MaxRecordsOnPage.
    TZORPageItemID GetRecordIDByBitmapRecNo(qint64 RecNo) override {
        TZORPageItemID id;
        id.PageNo = qint32(RecNo / Records->MaxRecordsOnPage());
        id.PageItemNo = quint16(RecNo % Records->MaxRecordsOnPage());
        return id;
    }
    qint64 InternalGetRecordCount(TZORCursor*) override { return Records->RecordCount(); }
    // The walk over existing records that a new index makes.
    std::unique_ptr<TZORCursor> OpenTableCursor(TZORCursor* Cursor) override;
    // Stores the record from the cursor's buffer first, then hands the same cursor to the indexes.
    // A refused record throws before the indexes are touched, so they get no entry for it.
    bool InsertRecord(TZORCursor* Cursor) override {
        if (!Records->AddRecord(BenchSessionID, Cursor->FCurrentRecordBuffer, Cursor->CurrentRecordID))
            throw std::runtime_error("record refused");
        FIndexManager->InsertRecord(Cursor);
        return true;
    }

    TZORDiskRecordManager* Records = nullptr;
};

class TBenchCursor : public enginetest::TStubCursor {
public:
    // The table must already have its fields, since definitions and record size are copied from it
    // here. The table and the session are held by plain pointer and must outlive the cursor.
    TBenchCursor(TBenchTable* Table, TZORBaseSession* Session) : FTable(Table) {
        FSession = Session;
        FFieldDefs.Assign(&Table->FFieldDefs);
        FRecordBufferSize = Table->FFieldDefs.GetMemoryRecordBufferSize();
        FKeyBufferSize = FRecordBufferSize;
        FCurrentRecordBuffer = AllocateRecordBuffer();
    }
    ~TBenchCursor() override { FreeRecordBuffer(FCurrentRecordBuffer); }
    // Moves nothing and reads nothing: the two flags alone mark the position before the first row.
    void InternalFirst() override {
        FirstPosition = true;
        LastPosition = false;
    }
    TZORGetRecordResult GetRecordBuffer(TZORGetRecordMode Mode) override { return FTable->GetRecordBuffer(this, Mode); }
    // Replaces the filter of the shared cursor. FFilter owns the parsed expression and
    // FFilterExpression merely points to it, so the pointer has to be set again after each
    // replacement.
    void SetFilter(const QString& Text) {
        DisableRecordBitmap();
        FFilter = std::make_unique<TZORExpression>();
        FFilter->ParseForFilter(this, Text, false, false);
        FFilterExpression = FFilter.get();
    }

    TBenchTable* FTable;
    std::unique_ptr<TZORExpression> FFilter;
};

// Defined down here because make_unique needs the complete TBenchCursor, which in turn uses the
// table's members.
std::unique_ptr<TZORCursor> TBenchTable::OpenTableCursor(TZORCursor* Cursor) {
    // The walk of a new index reads into the walker's own record buffer.
    return std::make_unique<TBenchCursor>(this, Cursor->Session());
}

// Lets through the codes of success for both kinds of call: SQLITE_OK from prepare and exec,
// SQLITE_ROW and SQLITE_DONE from step.
void Check(int Code, sqlite3* Db) {
    if (Code != SQLITE_OK && Code != SQLITE_DONE && Code != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(Db));
}

struct TData {
    TData() {
        if (!Folder.isValid()) throw std::runtime_error("no temporary folder");
        Pages = std::make_unique<TZORDiskPageManager>();
        Pages->SetCacheCapacity(1000000);
        Pages->CreateAndOpenDatabase(Folder.filePath(QStringLiteral("search.db")), {});
        Database = std::make_unique<TBenchDatabase>(Pages.get());
        Table = std::make_unique<TBenchTable>(Database.get());
        Cursor = std::make_unique<TBenchCursor>(Table.get(), &Session);
        // The indexes IA and IB are created while the table is empty, so they are filled row by
        // row through InsertRecord during the load.
        for (const char* name : {"A", "B"}) {
            TZORIndexDef def;
            def.SetName(QStringLiteral("I") + QString::fromLatin1(name));
            def.AssignByNames({QString::fromLatin1(name)}, {"ASC"}, {"CASE"});
            Table->IndexManager()->CreateIndex(Cursor.get(), &def);
        }
        Check(sqlite3_open(":memory:", &Db), Db);
        // The BEGIN at the end leaves a transaction open, so all inserts below share it until the
        // COMMIT after the load.
        Check(sqlite3_exec(Db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                               "CREATE TABLE t(id INTEGER, a INTEGER, b INTEGER, c INTEGER);"
                               "CREATE INDEX ia ON t(a); CREATE INDEX ib ON t(b); BEGIN;",
                           nullptr, nullptr, nullptr),
              Db);
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(Db, "INSERT INTO t VALUES(?,?,?,?)", -1, &insert, nullptr), Db);
        // The fixed seed gives the same rows in each run, which keeps results comparable between
        // runs.
        std::mt19937 rng(20261213);
        const TZORFieldDefs& defs = Table->FieldDefs();
        for (qint32 i = 0; i < RowCount(); ++i) {
            // A braced list is evaluated from left to right, so the random numbers go to A, B and
            // C in a fixed order.
            const qint32 values[] = {i, qint32(rng() % 1000), qint32(rng() % 100000), qint32(rng() % 1000)};
            char* buffer = Cursor->FCurrentRecordBuffer;
            // Clears what the previous row left, so that bytes outside the four values are zero
            // too.
            std::memset(buffer, 0, size_t(Cursor->RecordBufferSize()));
            for (int f = 0; f < 4; ++f) {
                // Position f means the same column on both sides (ID, A, B, C), but SQLite counts
                // its parameters from 1, hence f + 1.
                std::memcpy(buffer + defs.GetDef(f)->MemoryOffset(), &values[f], 4);
                sqlite3_bind_int(insert, f + 1, values[f]);
            }
            Table->InsertRecord(Cursor.get());
            Check(sqlite3_step(insert), Db);
            sqlite3_reset(insert);
            // Commits after each 50,000 rows: at i = 49,999, 99,999 and so on. With 1,000,000 rows
            // the last of 20 commits falls on the last row; with 1,000 rows none happens here and
            // the call after the loop saves them all.
            if (i % 50000 == 49999) Pages->ApplyChanges(BenchSessionID);
        }
        Pages->ApplyChanges(BenchSessionID);
        sqlite3_finalize(insert);
        // ANALYZE comes after the load so that SQLite's planner has statistics on the real rows
        // when it chooses between the indexes on a and b.
        Check(sqlite3_exec(Db, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr), Db);
    }
    // Takes things down in the reverse order of building, as each object holds pointers to those
    // built before it. Folder is the first member and so goes last, after the page manager. The
    // benchmarks finalize their statements, without which sqlite3_close would refuse to close.
    ~TData() {
        Cursor.reset();
        Table.reset();
        Database.reset();
        Pages.reset();
        sqlite3_close(Db);
    }

    QTemporaryDir Folder;
    std::unique_ptr<TZORDiskPageManager> Pages;
    std::unique_ptr<TBenchDatabase> Database;
    std::unique_ptr<TBenchTable> Table;
    TBenchSession Session;
    std::unique_ptr<TBenchCursor> Cursor;
    sqlite3* Db = nullptr;
};

// Built on the first call, which the benchmarks make ahead of their timed loop, so loading is not
// measured. All of them share this one cursor and whatever state the previous one left in it.
TData& Data() {
    static TData data;
    return data;
}

// Each text goes unchanged to the engine's parser and into SQLite's WHERE clause, so it must be
// valid and mean the same in both. The position is the benchmark argument set in Names.
const char* const Filters[] = {"A = 500", "A = 500 AND B < 50000", "C = 7"};

// Steps through every row the filter lets through.
void Engine_Filter(benchmark::State& State) {
    TData& d = Data();
    const QString filter = QString::fromLatin1(Filters[State.range(0)]);
    qint64 rows = 0;
    for (auto _ : State) {
        // Set inside the loop, so parsing the filter is part of the engine's time, whereas
        // SQLite_Filter prepares its query once before the loop.
        d.Cursor->SetFilter(filter);
        d.Cursor->FirstPosition = true;
        d.Cursor->LastPosition = false;
        // Started afresh for each pass, so the counter reports the matches of one pass; it should
        // equal the rows of SQLite_Filter for the same filter.
        rows = 0;
        while (d.Table->GetRecordBuffer(d.Cursor.get(), grmNext) == grrOK) ++rows;
    }
    State.counters["rows"] = double(rows);
}

void SQLite_Filter(benchmark::State& State) {
    TData& d = Data();
    // The columns id and c are in neither index, so SQLite must visit the table row of each match
    // and cannot answer from an index alone.
    const std::string sql = std::string("SELECT id, a, b, c FROM t WHERE ") + Filters[State.range(0)];
    sqlite3_stmt* query = nullptr;
    Check(sqlite3_prepare_v2(d.Db, sql.c_str(), -1, &query, nullptr), d.Db);
    qint64 rows = 0;
    for (auto _ : State) {
        rows = 0;
        while (sqlite3_step(query) == SQLITE_ROW) ++rows;
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    State.counters["rows"] = double(rows);
}

void Engine_Locate(benchmark::State& State) {
    TData& d = Data();
    // Engine_Filter may have left its last filter on the shared cursor; it is taken off so that
    // the search covers the whole table.
    d.Cursor->FFilterExpression = nullptr;
    d.Cursor->DisableRecordBitmap();
    TZORExpression search;
    // Parsed once before the loop, so the time is that of Locate alone, as SQLite_Locate times its
    // prepared query.
    search.ParseForFilter(d.Cursor.get(), QString::fromLatin1(Filters[State.range(0)]), false, false);
    for (auto _ : State) {
        d.Cursor->FirstPosition = true;
        // With a small KV_SEARCH_ROWS this can really happen: 1,000 rows hold about one with A =
        // 500 on average, and possibly none.
        if (!d.Table->Locate(d.Cursor.get(), &search)) State.SkipWithError("not found");
    }
}

void SQLite_Locate(benchmark::State& State) {
    TData& d = Data();
    const std::string sql = std::string("SELECT id, a, b, c FROM t WHERE ") + Filters[State.range(0)] + " LIMIT 1";
    sqlite3_stmt* query = nullptr;
    Check(sqlite3_prepare_v2(d.Db, sql.c_str(), -1, &query, nullptr), d.Db);
    for (auto _ : State) {
        if (sqlite3_step(query) != SQLITE_ROW) State.SkipWithError("not found");
        // Needed for the next pass: without it the following step would go on past the single row
        // of LIMIT 1, return SQLITE_DONE and be reported as not found.
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
}

// The arguments are positions in Filters, so a filter added there needs its own Arg here, and an
// Arg beyond the array would read past its end.
void Names(benchmark::internal::Benchmark* B) {
    B->ArgName("filter")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(Engine_Filter)->Apply(Names);
BENCHMARK(SQLite_Filter)->Apply(Names);
BENCHMARK(Engine_Locate)->Apply(Names);
BENCHMARK(SQLite_Locate)->Apply(Names);

BENCHMARK_MAIN();
