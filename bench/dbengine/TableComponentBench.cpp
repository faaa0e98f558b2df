// The table component (a data set over one table, read and written through its field objects)
// against SQLite on files in a temporary folder, both with the same rows:
//   Append      rows appended through the fields in one transaction, committed with a flush
//   ScanAll     every row visited and every field read in its own type (AsInteger, AsString, ...)
//   ScanFilter  the rows with Val < 250 (a quarter; no index on Val), every field read
//   UpdateByKey rows found by their ID through the ID index and one field changed, in one
//               transaction
// The row: ID integer (indexed), Name string(30), Val integer, Amount double, Note a memo of about
// 60 characters. SQLite reads the same columns typed and turns its texts into strings, as a
// caller that keeps them does. Counts come from the environment: KV_TABLE_ROWS (100000) and
// KV_TABLE_UPDATES (10000).
#include "SqliteBenchSupport.h"

#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/engine/ZORLocalSession.h"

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

// Run builds a new database for each benchmark, passes it to a functor and tears it down, with the
// timer paused around both. The functors accept either engine class, so Append, Scan and Update
// must keep the same parameters in both. Name, Note and Val derive a row from its number alone,
// which gives both engines equal data. The scans return a TSeen total whose parts appear as
// counters, so the work of the two sides can be compared. Scans and updates rely on the rows that
// their functor appends first, off the clock.
int Count(const char* Name, int Default) {
    const char* text = std::getenv(Name);
    return text ? std::max(1, std::atoi(text)) : Default;
}

QString Name(int Row) { return QStringLiteral("name ") + QString::number(Row); }
// The text has 40 fixed characters plus the digits of the row number, 41 for row 0. All are ASCII,
// so the length is the same in characters and in UTF-8 bytes.
QString Note(int Row) {
    return QStringLiteral("note of row ") + QString::number(Row) + QStringLiteral(", a short memo for the bench");
}
// The unsigned product wraps at 32 bits, then the remainder brings it into 0 to 999. Rows 0, 1, 2
// and 3 give 0, 761, 226 and 987, so of these four the filter Val < 250 keeps rows 0 and 2.
int Val(int Row) { return int(quint32(Row) * 2654435761u % 1000); }

// What every reader sums, so that neither side can skip a value.
struct TSeen {
    qint64 Rows = 0;
    // Adds ID and Val of each row. It needs 64 bits: the IDs of 100000 rows alone add up to
    // 4999950000, more than 32 bits can hold.
    qint64 Sum = 0;
    double Amounts = 0;
    // Counts the characters of Name and Note together: row 0 adds 6 and 41, so 47.
    qint64 Chars = 0;
};

// ---- ours ---------------------------------------------------------------------------------------

class TOurs {
public:
    // The file is created, then opened as a database, then the table is defined, created and
    // opened. The fields are fetched last, from the open table.
    TOurs() {
        ResetZORLocalSession();
        const QString file = FDir.path() + QStringLiteral("/bench.sup");
        {
            // The block ends the creating object before FDatabase opens the same file, and the two
            // use different database names.
            TZORDatabase creator;
            creator.SetDatabaseName(QStringLiteral("creator"));
            creator.SetDatabaseFileName(file);
            creator.CreateDatabase();
        }
        FDatabase = std::make_unique<TZORDatabase>();
        FDatabase->SetDatabaseName(QStringLiteral("BenchDB"));
        FDatabase->SetDatabaseFileName(file);
        FDatabase->Open();
        FTable = std::make_unique<TZORTable>();
        // The table is given no pointer to the database. It is tied to it by this name, which must
        // match the one set on FDatabase above.
        FTable->SetDatabaseName(QStringLiteral("BenchDB"));
        FTable->SetTableName(QStringLiteral("T"));
        TZORAdvFieldDefs& f = FTable->AdvFieldDefs();
        f.Add(QStringLiteral("ID"), aftInteger);
        f.Add(QStringLiteral("Name"), aftString, 30);
        f.Add(QStringLiteral("Val"), aftInteger);
        f.Add(QStringLiteral("Amount"), aftDouble);
        f.Add(QStringLiteral("Note"), aftMemo);
        TZORAdvIndexDef* byId = FTable->AdvIndexDefs().AddIndexDef();
        byId->SetName(QStringLiteral("ByID"));
        byId->SetFields(QStringLiteral("ID"));
        byId->SetOptions(ixUnique);
        FTable->CreateTable();
        FTable->Open();
        // The field pointers are fetched once so that the loops don't search by name for every
        // row. The table is asked for them and nothing here deletes them.
        FID = FTable->FieldByName(QStringLiteral("ID"));
        FName = FTable->FieldByName(QStringLiteral("Name"));
        FVal = FTable->FieldByName(QStringLiteral("Val"));
        FAmount = FTable->FieldByName(QStringLiteral("Amount"));
        FNote = FTable->FieldByName(QStringLiteral("Note"));
    }
    // The table goes before the database it works on, and the engine is stopped only when both are
    // gone. The temporary folder is removed after this body, as FDir is the first member and so
    // the last destroyed.
    ~TOurs() {
        FTable.reset();
        FDatabase.reset();
        ZORStopEngine();
        ResetZORLocalSession();
    }

    // Each row is opened with Append, filled through the fields and written by Post, all within
    // one transaction. IDs run from 0 to Count - 1, which Update relies on.
    void Append(int Count) {
        FDatabase->StartTransaction();
        for (int i = 0; i < Count; ++i) {
            FTable->Append();
            FID->SetAsInteger(i);
            FName->SetAsString(Name(i));
            FVal->SetAsInteger(Val(i));
            FAmount->SetAsFloat(i / 3.0);
            FNote->SetAsString(Note(i));
            FTable->Post();
        }
        FDatabase->Commit(true);
    }

    // Visits the rows from First until Eof and reads all five fields of each one. Staying out of
    // line keeps the scan visible as a function of its own in a profile.
    [[gnu::noinline]] TSeen Scan(bool Filtered) {
        if (Filtered) {
            // The filter is set inside the timed scan, as SQLite's side prepares its WHERE clause
            // there.
            FTable->SetFilter(QStringLiteral("Val < 250"));
            FTable->SetFiltered(true);
        }
        TSeen seen;
        for (FTable->First(); !FTable->Eof(); FTable->Next()) {
            ++seen.Rows;
            seen.Sum += FID->AsInteger() + FVal->AsInteger();
            seen.Chars += FName->AsString().size();
            seen.Amounts += FAmount->AsFloat();
            seen.Chars += FNote->AsString().size();
        }
        // Switches the filter off again, so that later calls on this table see all rows; the
        // filter text itself is left in place.
        FTable->SetFiltered(false);
        return seen;
    }

    // Finds each row with Locate, which leaves the table on it, then changes Val between Edit and
    // Post. The rows 0 to RowCount - 1 must exist, or the search fails and the run ends with an
    // exception. If an ID is drawn at steps 5 and 40, its Val ends as 40.
    void Update(int Count, int RowCount) {
        FTable->SetIndexName(QStringLiteral("ByID"));
        // The same seed is used in TSqlite::Update, so both engines look up the same IDs in the
        // same order.
        std::mt19937 random(7);
        FDatabase->StartTransaction();
        for (int i = 0; i < Count; ++i) {
            if (!FTable->Locate(QStringLiteral("ID"), int(random() % quint32(RowCount)), {}))
                throw std::runtime_error("key not found");
            FTable->Edit();
            FVal->SetAsInteger(i);
            FTable->Post();
        }
        FDatabase->Commit(true);
        FTable->SetIndexName(QString());
    }

private:
    QTemporaryDir FDir;
    std::unique_ptr<TZORDatabase> FDatabase;
    std::unique_ptr<TZORTable> FTable;
    TField* FID = nullptr;
    TField* FName = nullptr;
    TField* FVal = nullptr;
    TField* FAmount = nullptr;
    TField* FNote = nullptr;
};

// ---- SQLite -------------------------------------------------------------------------------------

class TSqlite {
public:
    TSqlite() {
        const std::string file = FDir.path().toStdString() + "/bench.db";
        if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite open");
        Exec("CREATE TABLE T (ID INTEGER, Name TEXT, Val INTEGER, Amount REAL, Note TEXT)");
        // ID is not declared as the primary key, so it is separate from SQLite's rowid and
        // searches by ID use this index.
        Exec("CREATE UNIQUE INDEX ByID ON T (ID)");
    }
    // Closing succeeds only when no prepared statement is left, so each method finalizes its own
    // before returning.
    ~TSqlite() { sqlite3_close(FDb); }

    void Exec(const char* Sql) { benchsqlite::Exec(FDb, Sql); }
    sqlite3_stmt* Prepare(const char* Sql) { return benchsqlite::Prepare(FDb, Sql); }

    void Append(int Count) {
        Exec("BEGIN");
        sqlite3_stmt* s = Prepare("INSERT INTO T VALUES (?, ?, ?, ?, ?)");
        for (int i = 0; i < Count; ++i) {
            // The texts arrive as strings and are stored as UTF-8, as ours are.
            const QByteArray name = Name(i).toUtf8();
            const QByteArray note = Note(i).toUtf8();
            sqlite3_bind_int(s, 1, i);
            // SQLite must copy the bytes here, because name and note end with each pass while the
            // bindings outlast the reset.
            sqlite3_bind_text(s, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(s, 3, Val(i));
            sqlite3_bind_double(s, 4, i / 3.0);
            sqlite3_bind_text(s, 5, note.constData(), int(note.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
            // Without the reset, the next row's values could not be bound to the statement.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        Exec("COMMIT");
    }

    [[gnu::noinline]] TSeen Scan(bool Filtered) {
        // Both statements list the columns in the same order, since the loop reads them by
        // position. Columns count from 0, unlike the bound parameters, which count from 1.
        sqlite3_stmt* s = Prepare(Filtered ? "SELECT ID, Name, Val, Amount, Note FROM T WHERE Val < 250"
                                           : "SELECT ID, Name, Val, Amount, Note FROM T");
        TSeen seen;
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++seen.Rows;
            seen.Sum += sqlite3_column_int(s, 0) + sqlite3_column_int(s, 2);
            // The text pointer is valid only until the next step, so the characters are turned
            // into a string of their own, which is also what AsString hands out on the other side.
            seen.Chars += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                                            sqlite3_column_bytes(s, 1))
                              .size();
            seen.Amounts += sqlite3_column_double(s, 3);
            seen.Chars += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 4)),
                                            sqlite3_column_bytes(s, 4))
                              .size();
        }
        sqlite3_finalize(s);
        return seen;
    }

    void Update(int Count, int RowCount) {
        std::mt19937 random(7);
        Exec("BEGIN");
        sqlite3_stmt* s = Prepare("UPDATE T SET Val = ? WHERE ID = ?");
        for (int i = 0; i < Count; ++i) {
            sqlite3_bind_int(s, 1, i);
            // The remainder is taken unsigned, so the ID lies within 0 to RowCount - 1; RowCount
            // must not be 0. A missing ID would not raise an error here, as an UPDATE without a
            // match also ends with SQLITE_DONE.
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

// 0: ours, 1: SQLite. Only Work is timed.
template <class F>
void Run(benchmark::State& State, F Work) {
    // Only one of the pointers below is set, and it decides which version of Work is called.
    const bool ours = State.range(0) == 0;
    for (auto _ : State) {
        State.PauseTiming();
        std::unique_ptr<TOurs> o;
        std::unique_ptr<TSqlite> s;
        if (ours)
            o = std::make_unique<TOurs>();
        else
            s = std::make_unique<TSqlite>();
        // The timer has to run at this point, since TScan and TUpdate pause it themselves for
        // their setup.
        State.ResumeTiming();
        if (o)
            Work(*o, State);
        else
            Work(*s, State);
        // Tearing down is kept out of the result, and the timer is resumed at the end because the
        // loop expects it running.
        State.PauseTiming();
        o.reset();
        s.reset();
        State.ResumeTiming();
    }
}

struct TAppend {
    template <class E>
    void operator()(E& Engine, benchmark::State& State) const {
        const int rows = Count("KV_TABLE_ROWS", 100000);
        Engine.Append(rows);
        State.counters["rows"] = rows;
    }
};

// The flag is a template parameter, so ScanAll and ScanFilter share this code and differ only in
// what they pass to Scan.
template <bool Filtered>
struct TScan {
    template <class E>
    void operator()(E& Engine, benchmark::State& State) const {
        State.PauseTiming();
        Engine.Append(Count("KV_TABLE_ROWS", 100000));
        State.ResumeTiming();
        const TSeen seen = Engine.Scan(Filtered);
        // Rows, sum and chars should agree between the engines for the same row count. With the
        // filter on, a different row count would show that the two filters do not select alike.
        State.counters["rows"] = double(seen.Rows);
        State.counters["sum"] = double(seen.Sum);
        State.counters["chars"] = double(seen.Chars);
        // Amounts is not reported, so this keeps the compiler from dropping the reads that
        // produced it.
        benchmark::DoNotOptimize(seen.Amounts);
    }
};

struct TUpdate {
    template <class E>
    void operator()(E& Engine, benchmark::State& State) const {
        // Append and Update get the same count, so each drawn ID has a row.
        const int rows = Count("KV_TABLE_ROWS", 100000);
        State.PauseTiming();
        Engine.Append(rows);
        State.ResumeTiming();
        Engine.Update(Count("KV_TABLE_UPDATES", 10000), rows);
    }
};

void Append(benchmark::State& State) { Run(State, TAppend()); }
void ScanAll(benchmark::State& State) { Run(State, TScan<false>()); }
void ScanFilter(benchmark::State& State) { Run(State, TScan<true>()); }
void UpdateByKey(benchmark::State& State) { Run(State, TUpdate()); }

// A single iteration is enough, as each one fills a complete table. Real time is used so that
// waits for the disk are counted too.
void Engines(benchmark::internal::Benchmark* B) {
    B->ArgName("engine")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(Append)->Apply(Engines);
BENCHMARK(ScanAll)->Apply(Engines);
BENCHMARK(ScanFilter)->Apply(Engines);
BENCHMARK(UpdateByKey)->Apply(Engines);

}  // namespace

// Supplies main, which must not sit inside the unnamed namespace.
BENCHMARK_MAIN();
