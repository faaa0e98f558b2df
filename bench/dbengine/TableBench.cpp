// Tables end to end against SQLite, both on files in a temporary folder:
//   AppendOutside  rows appended one commit each (outside a transaction)
//   AppendInside   the same rows appended in one transaction
//   ScanFilter     every row whose Val < 250 visited (a quarter of the rows), no index on Val
//   ReadBlobs      1 MB values read whole, one after another
//   UpdateByKey    rows found by their ID through the ID index and one field changed, in one
//                  transaction
// The row: ID integer (indexed), Name string(30), Val integer, Amount double, Note a memo of
// about 60 bytes. SQLite runs with its default settings ("Default") and again with
// synchronous=OFF ("SyncOff"). Counts come from the environment, so that a quick run is possible:
// KV_TABLE_ROWS (100000), KV_TABLE_BLOBS (1000), KV_TABLE_UPDATES (10000); appends outside a
// transaction wait for the disk on every row, KV_TABLE_OUTSIDE_ROWS (100000) sets their count.
#include "SqliteBenchSupport.h"

#include "dbengine/engine/LocalTableSupport.h"

#include "dbengine/expr/ZORExpression.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using localtest::AddField;
using localtest::AddIndex;
using localtest::NewSession;
using localtest::TTableCursor;

// Run builds a fresh engine in its own temporary folder for each benchmark, hands it to a functor
// and then destroys it, with the timer stopped around both ends. The functors are templates over
// the engine, so TOurs and TSqlite must keep the same method names and parameters. Both sides take
// their rows from the same text builders, the same Val formula and the same random seeds, so they
// store and look up equal data. Scans, blob reads and updates need stored rows first, and their
// functors add them with the timer paused. Row counts come from the environment, where a value
// below 1 or one that is not a number counts as 1.
int Count(const char* Name, int Default) {
    const char* text = std::getenv(Name);
    return text ? std::max(1, std::atoi(text)) : Default;
}

// Both sides build a row's text values the same way.
std::string Name(int Row) { return "name " + std::to_string(Row); }
// The fixed text is 40 bytes and the row number adds its digits: 41 bytes for row 0, 45 for row
// 99999.
QByteArray Note(int Row) { return "note of row " + QByteArray::number(Row) + ", a short memo for the bench"; }

// ---- ours ---------------------------------------------------------------------------------------

class TOurs {
public:
    // The order matters: the database file is created first, then a session is connected to it,
    // then both tables are created, and only then is the cursor opened that Append, Scan and
    // Update share. Table B gets no index and no lasting cursor, since the blob methods open their
    // own.
    TOurs() {
        ResetZORLocalSession();
        FFile = FDir.path() + QStringLiteral("/bench.sup");
        localtest::CreateDatabase(FFile);
        FSession = NewSession(FFile, false);
        FSession->SetConnected(true);
        TZORFieldDefs fields;
        AddField(fields, QStringLiteral("ID"), aftInteger);
        AddField(fields, QStringLiteral("Name"), aftString, 30);
        AddField(fields, QStringLiteral("Val"), aftInteger);
        AddField(fields, QStringLiteral("Amount"), aftDouble);
        AddField(fields, QStringLiteral("Note"), aftMemo);
        TZORIndexDefs indexes;
        AddIndex(indexes, QStringLiteral("ByID"), {QStringLiteral("ID")}, true);
        // This cursor is a temporary that ends with the statement, so it is gone before FCursor
        // opens the same table below.
        TTableCursor(FSession.get(), QStringLiteral("T")).Create(&fields, &indexes);
        TZORFieldDefs blobFields;
        AddField(blobFields, QStringLiteral("ID"), aftInteger);
        AddField(blobFields, QStringLiteral("Data"), aftBlob);
        TTableCursor(FSession.get(), QStringLiteral("B")).Create(&blobFields);
        FCursor = std::make_unique<TTableCursor>(FSession.get(), QStringLiteral("T"));
        FCursor->Open();
    }
    // The cursor holds a raw pointer to the session, so it goes first. Both are reset by hand
    // here, and not left to the member destructors, because those would run only after
    // ResetZORLocalSession.
    ~TOurs() {
        FCursor.reset();
        FSession.reset();
        ResetZORLocalSession();
    }

    // Appends rows From to From + Count - 1, with the row number as ID. Without InTransaction no
    // transaction is started here, so each PostInsert stands as its own commit. FCursor must be
    // open, which the constructor sees to.
    void Append(int From, int Count, bool InTransaction) {
        // Field numbers are looked up once and the values are set typed, into variants kept for the
        // whole run: SQLite's side binds typed values by position to a prepared statement's slots.
        const qint32 id = FCursor->FieldNo(QStringLiteral("ID"));
        const qint32 name = FCursor->FieldNo(QStringLiteral("Name"));
        const qint32 val = FCursor->FieldNo(QStringLiteral("Val"));
        const qint32 amount = FCursor->FieldNo(QStringLiteral("Amount"));
        const qint32 note = FCursor->FieldNo(QStringLiteral("Note"));
        TZORVariant idValue, nameValue, valValue, amountValue;
        if (InTransaction) FSession->StartTransaction();
        for (int i = From; i < From + Count; ++i) {
            FCursor->StartInsert();
            idValue.SetDataAsSignedInt32(i);
            FCursor->SetFieldValue(&idValue, id, true);
            // The text with its terminator, as SQLite's side binds its bytes.
            const std::string text = Name(i);
            // The length counts the terminating zero: "name 7" has 6 characters and is passed as 7
            // bytes. The pointer belongs to a string that lives for this pass of the loop only,
            // and PostInsert comes before its end.
            nameValue.SetData(text.c_str(), qint32(text.size() + 1), bftVarchar, true);
            FCursor->SetFieldValue(&nameValue, name, true);
            // The product wraps at 32 bits before the remainder is taken, which scatters the
            // values over 0 to 999. Row 0 gives 0, row 1 gives 761, and row 2 wraps to 1013904226
            // and gives 226, so rows 0 and 2 pass the Val < 250 filter and row 1 does not.
            // TSqlite::Append must use the same formula, or the two scans would match different
            // rows.
            valValue.SetDataAsSignedInt32(int(quint32(i) * 2654435761u % 1000));
            FCursor->SetFieldValue(&valValue, val, true);
            amountValue.SetDataAsDouble(i / 3.0);
            FCursor->SetFieldValue(&amountValue, amount, true);
            FCursor->SetBlob(note, Note(i));
            FCursor->PostInsert();
        }
        if (InTransaction) FSession->Commit(false);
    }

    // Kept out of line so that a profiler can count the scan alone.
    [[gnu::noinline]] qint64 Scan() {
        TZORExpression filter;
        // Parsing needs the open cursor, so it happens here and is part of the timed scan, just as
        // SQLite's side prepares its statement within its own Scan.
        filter.ParseForFilter(FCursor.get(), QStringLiteral("Val < 250"), false, false);
        FCursor->FFilterExpression = &filter;
        qint64 seen = 0;
        for (bool ok = FCursor->First(); ok; ok = FCursor->Next()) ++seen;
        // The filter object lives on this function's stack. Without this line the cursor would
        // keep a pointer to it after the return, and the next use of the cursor could read a dead
        // object.
        FCursor->FFilterExpression = nullptr;
        return seen;
    }

    // Stores the same value Count times, with IDs from 0, in one transaction. The cursor is local
    // and is closed off before ReadBlobs opens another one on the same table.
    void StoreBlobs(int Count, const QByteArray& Value) {
        TTableCursor blobs(FSession.get(), QStringLiteral("B"));
        blobs.Open();
        FSession->StartTransaction();
        for (int i = 0; i < Count; ++i) {
            blobs.StartInsert();
            blobs.Set(QStringLiteral("ID"), i);
            blobs.SetBlob(QStringLiteral("Data"), Value);
            blobs.PostInsert();
        }
        FSession->Commit(false);
    }

    // Fetches each value whole and adds up the lengths, so the result is the number of rows times
    // the size of one value. The field number is looked up once, outside the loop.
    qint64 ReadBlobs() {
        TTableCursor blobs(FSession.get(), QStringLiteral("B"));
        blobs.Open();
        const qint32 data = blobs.FieldNo(QStringLiteral("Data"));
        qint64 bytes = 0;
        for (bool ok = blobs.First(); ok; ok = blobs.Next()) bytes += blobs.GetBlob(data).size();
        return bytes;
    }

    // Changes Val in Count randomly chosen rows. The table must already hold every ID from 0 to
    // RowCount - 1, and RowCount must be at least 1 because it is the divisor of a remainder. An
    // ID can be drawn more than once, and then the last change stays.
    void Update(int Count, int RowCount) {
        TTableCursor& c = *FCursor;
        c.SetIndexName(QStringLiteral("ByID"));
        // A key buffer that the cursor already has is used again, so a repeated Update on the same
        // engine does not allocate another.
        if (!c.KeyBuffer()) c.SetKeyBuffer(c.AllocateRecordBuffer());
        c.SetKeyFieldCount(1);
        // The fixed seed makes the sequence of IDs repeatable, and TSqlite::Update uses the same
        // one, so both engines change the same rows in the same order.
        std::mt19937 random(7);
        FSession->StartTransaction();
        for (int i = 0; i < Count; ++i) {
            TZORVariant key;
            key.SetDataAsSignedInt32(int(random() % quint32(RowCount)));
            // The last argument sends the value to the key buffer instead of the record being
            // edited. FindKey then moves the cursor to the row with that key, and the edit below
            // applies to it.
            c.SetFieldValue(&key, 0, true, c.KeyBuffer());
            if (!c.TableData()->FindKey(&c, scEqual)) throw std::runtime_error("key not found");
            c.StartEdit();
            c.Set(QStringLiteral("Val"), i);
            c.PostUpdate();
        }
        FSession->Commit(false);
        c.SetIndexName(QString());
    }

private:
    // Members are destroyed in reverse order, so the folder, declared first, is removed last, when
    // the cursor and the session are gone.
    QTemporaryDir FDir;
    QString FFile;
    std::unique_ptr<TZORLocalSession> FSession;
    std::unique_ptr<TTableCursor> FCursor;
};

// ---- SQLite -------------------------------------------------------------------------------------

class TSqlite {
public:
    explicit TSqlite(bool SyncOff) {
        const std::string file = FDir.path().toStdString() + "/bench.db";
        if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite open");
        if (SyncOff) Exec("PRAGMA synchronous=OFF");
        Exec("CREATE TABLE T (ID INTEGER, Name TEXT, Val INTEGER, Amount REAL, Note BLOB)");
        // ID is a plain INTEGER column and not the primary key, so it does not become SQLite's
        // rowid. Lookups by ID therefore go through this index, as they go through ByID on the
        // other side.
        Exec("CREATE UNIQUE INDEX ByID ON T (ID)");
        Exec("CREATE TABLE B (ID INTEGER, Data BLOB)");
    }
    // sqlite3_close refuses to close while a prepared statement is still open, which is why each
    // method finalizes its statement before it returns. The folder is removed after this body has
    // run.
    ~TSqlite() { sqlite3_close(FDb); }

    void Exec(const char* Sql) { benchsqlite::Exec(FDb, Sql); }
    sqlite3_stmt* Prepare(const char* Sql) { return benchsqlite::Prepare(FDb, Sql); }

    // One statement is prepared and then bound, stepped and reset for each row. Outside a
    // transaction SQLite commits at every step, and that is the cost AppendOutside measures.
    void Append(int From, int Count, bool InTransaction) {
        if (InTransaction) Exec("BEGIN");
        sqlite3_stmt* s = Prepare("INSERT INTO T VALUES (?, ?, ?, ?, ?)");
        for (int i = From; i < From + Count; ++i) {
            const std::string name = Name(i);
            const QByteArray note = Note(i);
            sqlite3_bind_int(s, 1, i);
            // Parameters are numbered from 1. SQLITE_TRANSIENT makes SQLite take its own copy,
            // which is needed because a reset keeps the bindings while name and note end with each
            // pass.
            sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(s, 3, int(quint32(i) * 2654435761u % 1000));
            sqlite3_bind_double(s, 4, i / 3.0);
            sqlite3_bind_blob(s, 5, note.constData(), int(note.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
            // A statement has to be reset after a step before new values can be bound to it.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        if (InTransaction) Exec("COMMIT");
    }

    // The selected columns are not fetched here; only the matching rows are counted, as in
    // TOurs::Scan.
    [[gnu::noinline]] qint64 Scan() {
        sqlite3_stmt* s = Prepare("SELECT ID, Name, Val, Amount, Note FROM T WHERE Val < 250");
        qint64 seen = 0;
        while (sqlite3_step(s) == SQLITE_ROW) ++seen;
        sqlite3_finalize(s);
        return seen;
    }

    void StoreBlobs(int Count, const QByteArray& Value) {
        Exec("BEGIN");
        sqlite3_stmt* s = Prepare("INSERT INTO B VALUES (?, ?)");
        for (int i = 0; i < Count; ++i) {
            sqlite3_bind_int(s, 1, i);
            // SQLITE_STATIC lets SQLite read the caller's bytes without a copy. That holds because
            // Value outlives the statement, which is finalized before this method returns.
            sqlite3_bind_blob(s, 2, Value.constData(), int(Value.size()), SQLITE_STATIC);
            if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        Exec("COMMIT");
    }

    qint64 ReadBlobs() {
        sqlite3_stmt* s = Prepare("SELECT Data FROM B");
        qint64 bytes = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            // A copy, as a caller that keeps the value makes one.
            const QByteArray value(static_cast<const char*>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
            bytes += value.size();
        }
        sqlite3_finalize(s);
        return bytes;
    }

    void Update(int Count, int RowCount) {
        std::mt19937 random(7);
        Exec("BEGIN");
        sqlite3_stmt* s = Prepare("UPDATE T SET Val = ? WHERE ID = ?");
        for (int i = 0; i < Count; ++i) {
            sqlite3_bind_int(s, 1, i);
            // The unsigned remainder keeps the ID within 0 to RowCount - 1. An UPDATE that finds
            // no row also ends with SQLITE_DONE, so the rows must have been appended beforehand.
            sqlite3_bind_int(s, 2, int(random() % quint32(RowCount)));
            if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        Exec("COMMIT");
    }

private:
    QTemporaryDir FDir;
    sqlite3* FDb = nullptr;
};

// ---- the measurements ---------------------------------------------------------------------------

// 0: ours, 1: SQLite default, 2: SQLite synchronous off.
template <class F>
void Run(benchmark::State& State, F Work) {
    // Exactly one of the two pointers below is filled, and the functor is compiled once for each
    // engine type.
    const int engine = int(State.range(0));
    for (auto _ : State) {
        State.PauseTiming();
        std::unique_ptr<TOurs> ours;
        std::unique_ptr<TSqlite> sqlite;
        if (engine == 0)
            ours = std::make_unique<TOurs>();
        else
            sqlite = std::make_unique<TSqlite>(engine == 2);
        // The timer must be running when Work starts, because the functors with a setup pause it
        // themselves and a paused timer cannot be paused again.
        State.ResumeTiming();
        if (ours)
            Work(*ours, State);
        else
            Work(*sqlite, State);
        // Closing the database and deleting its folder can take long after a big run, so both
        // happen off the clock. The timer is started again before the loop asks for its next pass.
        State.PauseTiming();
        ours.reset();
        sqlite.reset();
        State.ResumeTiming();
    }
}

struct TAppendOutside {
    template <class E>
    void operator()(E& Engine, benchmark::State& State) const {
        const int rows = Count("KV_TABLE_OUTSIDE_ROWS", 100000);
        Engine.Append(0, rows, false);
        State.counters["rows"] = rows;
    }
};

struct TAppendInside {
    template <class E>
    void operator()(E& Engine, benchmark::State& State) const {
        const int rows = Count("KV_TABLE_ROWS", 100000);
        Engine.Append(0, rows, true);
        State.counters["rows"] = rows;
    }
};

// The setup (the rows) is not timed; only the scan is.
struct TScan {
    template <class E>
    void operator()(E& Engine, benchmark::State& State) const {
        // The append runs in a transaction whatever the measurement, since it is only preparation
        // and single commits would make it far slower.
        State.PauseTiming();
        Engine.Append(0, Count("KV_TABLE_ROWS", 100000), true);
        State.ResumeTiming();
        // Both engines hold the same Val values, so this counter should be equal for all three
        // runs; a difference means that the engines did not do the same work.
        State.counters["matches"] = double(Engine.Scan());
    }
};

struct TReadBlobs {
    template <class E>
    void operator()(E& Engine, benchmark::State& State) const {
        State.PauseTiming();
        QByteArray value(1 << 20, '\0');
        std::mt19937 random(3);
        // The conversion keeps the low 8 bits of each number. With the fixed seed every run and
        // engine gets the same 1048576 bytes, and bytes without a pattern leave nothing to gain
        // from compression.
        for (char& c : value) c = char(random());
        Engine.StoreBlobs(Count("KV_TABLE_BLOBS", 1000), value);
        State.ResumeTiming();
        State.counters["bytes"] = double(Engine.ReadBlobs());
    }
};

struct TUpdate {
    template <class E>
    void operator()(E& Engine, benchmark::State& State) const {
        // The same count goes to Append and to Update, so every ID that Update draws is in the
        // table.
        const int rows = Count("KV_TABLE_ROWS", 100000);
        State.PauseTiming();
        Engine.Append(0, rows, true);
        State.ResumeTiming();
        Engine.Update(Count("KV_TABLE_UPDATES", 10000), rows);
    }
};

void AppendOutside(benchmark::State& State) { Run(State, TAppendOutside()); }
void AppendInside(benchmark::State& State) { Run(State, TAppendInside()); }
void ScanFilter(benchmark::State& State) { Run(State, TScan()); }
void ReadBlobs(benchmark::State& State) { Run(State, TReadBlobs()); }
void UpdateByKey(benchmark::State& State) { Run(State, TUpdate()); }

// One iteration is fixed because each pass builds and fills a whole database; otherwise the
// library would repeat it until its minimum time is reached. Real time is reported because waiting
// for the disk does not show up as processor time.
void Engines(benchmark::internal::Benchmark* B) {
    B->ArgName("engine")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(AppendOutside)->Apply(Engines);
BENCHMARK(AppendInside)->Apply(Engines);
BENCHMARK(ScanFilter)->Apply(Engines);
BENCHMARK(ReadBlobs)->Apply(Engines);
BENCHMARK(UpdateByKey)->Apply(Engines);

}  // namespace

// This expands to main, so it has to stand outside the unnamed namespace. The BENCHMARK lines
// above register their functions before main starts.
BENCHMARK_MAIN();
