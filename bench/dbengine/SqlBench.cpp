// SELECT statements through the query component against SQLite on the same rows, SQLite once on a
// file and once in memory. The table T holds KV_SQL_ROWS rows (1,000,000 by default): ID, A
// (1,000 values, indexed), C (1,000 values, no index), F (a double) and S (a short text of 1,000
// values), spread at random. Every run reads every row of the result and every column of it.
//   IndexedWhere    SELECT ID, A, C, S FROM T WHERE A = 500           about 1,000 rows, index on A
//   UnindexedWhere  SELECT ID, A, C, S FROM T WHERE C = 7             about 1,000 rows, a full scan
//   OrderTop        SELECT TOP 100 ID, C FROM T ORDER BY C DESC       (SQLite: LIMIT 100)
//   Distinct        SELECT DISTINCT C FROM T                          1,000 rows
//   Count           SELECT COUNT(*) FROM T                            the record count, no row read
//   CountWhere      SELECT COUNT(*) FROM T WHERE C < 500              a full scan, no row kept
// Everyday statements run on two small tables: P (2,000 rows: ID indexed, A of 100 values, S a
// short text) and D (20,000 rows: ID, PID the ID of a row of P, indexed, and V a double). One run is
// 100 statements of one kind, their constants varied so that no two texts of a run are the same;
// each statement is prepared, run, read whole and closed, as a program's one-off statements are.
//   Point       SELECT ID, A, S FROM P WHERE ID = k                     one row by the index
//   Range       SELECT ID, A, S FROM P WHERE ID >= k AND ID < k2        20 rows by the index (k2 = k + 20)
//   Scan        SELECT ID, A FROM P WHERE S = 'wk'                      a scan of P, about 2 rows
//   Join        SELECT P.ID, P.S, D.V FROM P JOIN D ON P.ID = D.PID WHERE P.ID = k   about 10 rows
//   JoinWhere   SELECT P.S, D.V FROM P, D WHERE P.ID = D.PID AND P.A = k AND D.V > 5000
// Besides time, each benchmark reports peak_MB, the growth of the process's peak resident memory
// over its runs, and (ours) temp_bytes, the most bytes the engine's temporary folder held while a
// statement ran or its result was read. SQLite unlinks its temporary files as it opens them, so they cannot be measured
// the same way; its in-memory peak shows in peak_MB.
#include "SqliteBenchSupport.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "dbengine/sql/ZORQuery.h"
#include "platform/dataset/Fields.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

int RowCount() {
    const char* text = std::getenv("KV_SQL_ROWS");
    return text ? std::max(1000, std::atoi(text)) : 1000000;
}

struct TStatement {
    const char* Name;
    const char* Ours;
    const char* Sqlite;
};
const TStatement Statements[] = {
    {"IndexedWhere", "SELECT ID, A, C, S FROM T WHERE A = 500", "SELECT ID, A, C, S FROM T WHERE A = 500"},
    {"UnindexedWhere", "SELECT ID, A, C, S FROM T WHERE C = 7", "SELECT ID, A, C, S FROM T WHERE C = 7"},
    {"OrderTop", "SELECT TOP 100 ID, C FROM T ORDER BY C DESC", "SELECT ID, C FROM T ORDER BY C DESC LIMIT 100"},
    {"Distinct", "SELECT DISTINCT C FROM T", "SELECT DISTINCT C FROM T"},
    {"Count", "SELECT COUNT(*) FROM T", "SELECT COUNT(*) FROM T"},
    {"CountWhere", "SELECT COUNT(*) FROM T WHERE C < 500", "SELECT COUNT(*) FROM T WHERE C < 500"},
};

struct TEveryday {
    const char* Name;
    const char* Sql;  // a constant k written at the first %d, and k + 20 at a second one
    int Values;       // k runs through 0 .. Values - 1
};
const TEveryday Everyday[] = {
    {"Point", "SELECT ID, A, S FROM P WHERE ID = %d", 2000},
    {"Range", "SELECT ID, A, S FROM P WHERE ID >= %d AND ID < %d", 2000},
    {"Scan", "SELECT ID, A FROM P WHERE S = 'w%d'", 1000},
    {"Join", "SELECT P.ID, P.S, D.V FROM P JOIN D ON P.ID = D.PID WHERE P.ID = %d", 2000},
    {"JoinWhere", "SELECT P.S, D.V FROM P, D WHERE P.ID = D.PID AND P.A = %d AND D.V > 5000", 100},
};
constexpr int EverydayParents = 2000;
constexpr int EverydayChildren = 20000;
constexpr int EverydayRun = 100;

// The run's statements of one kind: constants spread over the rows.
std::vector<std::string> EverydayTexts(const TEveryday& Kind) {
    std::vector<std::string> texts;
    for (int i = 0; i < EverydayRun; ++i) {
        const int k = (i * 37) % Kind.Values;
        char text[256];
        std::snprintf(text, sizeof text, Kind.Sql, k, k + 20);
        texts.emplace_back(text);
    }
    return texts;
}

struct TEverydayRow {
    int A;
    std::string S;
};
TEverydayRow MakeParent(int Id) {
    char text[16];
    std::snprintf(text, sizeof text, "w%d", (Id * 7) % 1000);
    return {(Id * 13) % 100, text};
}
int ChildParent(int Id) { return (Id * 7919) % EverydayParents; }
double ChildValue(int Id) { return double((Id * 104729) % 10000); }

using benchsqlite::FolderBytes;
using benchsqlite::PeakGrowthMB;
using benchsqlite::ResetPeak;

struct TRowValues {
    int A, C;
    double F;
    std::string S;
};

TRowValues MakeRow(std::mt19937& Rng) {
    TRowValues r;
    r.A = int(Rng() % 1000);
    r.C = int(Rng() % 1000);
    r.F = double(Rng() % 100000) / 8.0;
    char text[16];
    std::snprintf(text, sizeof text, "w%u", unsigned(Rng() % 1000));
    r.S = text;
    return r;
}

// ---- ours ---------------------------------------------------------------------------------------

class TOurs {
public:
    TOurs() {
        if (!FDir.isValid()) throw std::runtime_error("no temporary folder");
        FTemp = FDir.filePath(QStringLiteral("temp"));
        QDir().mkpath(FTemp);
        SetZORTempFolder(FTemp);
        ResetZORLocalSession();
        const QString file = FDir.filePath(QStringLiteral("bench.sup"));
        {
            TZORDatabase creator(ZORDefaultSession());
            creator.SetDatabaseName(QStringLiteral("creator"));
            creator.SetDatabaseFileName(file);
            creator.CreateDatabase();
        }
        FDatabase = std::make_unique<TZORDatabase>(ZORDefaultSession());
        FDatabase->SetDatabaseName(QStringLiteral("BENCH"));
        FDatabase->SetDatabaseFileName(file);
        FDatabase->Open();
        TZORTable table;
        table.SetDatabaseName(QStringLiteral("BENCH"));
        table.SetTableName(QStringLiteral("T"));
        TZORAdvFieldDefs& f = table.AdvFieldDefs();
        f.Add(QStringLiteral("ID"), aftInteger);
        f.Add(QStringLiteral("A"), aftInteger);
        f.Add(QStringLiteral("C"), aftInteger);
        f.Add(QStringLiteral("F"), aftDouble);
        f.Add(QStringLiteral("S"), aftString, 10);
        table.CreateTable();
        table.AddIndex(QStringLiteral("ByA"), QStringLiteral("A"));
        table.Open();
        QElapsedTimer timer;
        timer.start();
        std::mt19937 rng(20261214);
        const int rows = RowCount();
        for (int i = 0; i < rows; ++i) {
            if (i % 100000 == 0) FDatabase->StartTransaction();
            const TRowValues r = MakeRow(rng);
            table.AppendRecord({i, r.A, r.C, r.F, QString::fromStdString(r.S)});
            if (i % 100000 == 99999 || i == rows - 1) FDatabase->Commit(false);
        }
        table.Close();
        LoadEveryday();
        std::fprintf(stderr, "ours: %d rows loaded in %.1f s\n", rows, double(timer.elapsed()) / 1000.0);
    }
    ~TOurs() {
        FDatabase.reset();
        ZORStopEngine();
        ResetZORLocalSession();
    }

    // Opens the statement, reads every field of every row; returns the rows. TempBytes receives
    // the most bytes the temporary folder held, sampled every millisecond by a second thread
    // while the statement ran and its result was read (sampling costs the run nothing but a
    // little of another core).
    qint64 Run(const char* Sql, qint64& TempBytes) {
        std::atomic<bool> done{false};
        std::atomic<qint64> most{0};
        std::thread sampler([&] {
            while (!done.load()) {
                const qint64 now = FolderBytes(FTemp);
                if (now > most.load()) most.store(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        qint64 rows = 0;
        try {
            rows = Read(Sql);
        } catch (...) {
            done.store(true);
            sampler.join();
            throw;
        }
        done.store(true);
        sampler.join();
        TempBytes = std::max(TempBytes, most.load());
        return rows;
    }

    // Runs the statements one after another; returns the rows of all.
    qint64 RunEach(const std::vector<std::string>& Texts) {
        qint64 rows = 0;
        for (const std::string& t : Texts) rows += Read(t.c_str());
        return rows;
    }

private:
    void LoadEveryday() {
        TZORTable p;
        p.SetDatabaseName(QStringLiteral("BENCH"));
        p.SetTableName(QStringLiteral("P"));
        p.AdvFieldDefs().Add(QStringLiteral("ID"), aftInteger);
        p.AdvFieldDefs().Add(QStringLiteral("A"), aftInteger);
        p.AdvFieldDefs().Add(QStringLiteral("S"), aftString, 10);
        p.CreateTable();
        p.AddIndex(QStringLiteral("PByID"), QStringLiteral("ID"));
        p.Open();
        FDatabase->StartTransaction();
        for (int i = 0; i < EverydayParents; ++i) {
            const TEverydayRow r = MakeParent(i);
            p.AppendRecord({i, r.A, QString::fromStdString(r.S)});
        }
        FDatabase->Commit(false);
        p.Close();
        TZORTable d;
        d.SetDatabaseName(QStringLiteral("BENCH"));
        d.SetTableName(QStringLiteral("D"));
        d.AdvFieldDefs().Add(QStringLiteral("ID"), aftInteger);
        d.AdvFieldDefs().Add(QStringLiteral("PID"), aftInteger);
        d.AdvFieldDefs().Add(QStringLiteral("V"), aftDouble);
        d.CreateTable();
        d.AddIndex(QStringLiteral("DByPID"), QStringLiteral("PID"));
        d.Open();
        FDatabase->StartTransaction();
        for (int i = 0; i < EverydayChildren; ++i) d.AppendRecord({i, ChildParent(i), ChildValue(i)});
        FDatabase->Commit(false);
        d.Close();
    }

    qint64 Read(const char* Sql) {
        TZORQuery query;
        query.SetDatabaseName(QStringLiteral("BENCH"));
        query.SetSQL(QString::fromLatin1(Sql));
        query.Open();
        qint64 rows = 0;
        const int fields = query.Fields().Count();
        for (query.First(); !query.Eof(); query.Next()) {
            for (int i = 0; i < fields; ++i) benchmark::DoNotOptimize(query.Fields().Fields(i)->Value());
            ++rows;
        }
        query.Close();
        return rows;
    }

    QTemporaryDir FDir;
    QString FTemp;
    std::unique_ptr<TZORDatabase> FDatabase;
};

// ---- SQLite ---------------------------------------------------------------------------------------

class TSqlite {
public:
    explicit TSqlite(bool InMemory) {
        const std::string file = InMemory ? ":memory:" : FDir.path().toStdString() + "/bench.db";
        if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite open");
        Exec("CREATE TABLE T (ID INTEGER, A INTEGER, C INTEGER, F REAL, S TEXT)");
        Exec("CREATE INDEX ByA ON T (A)");
        Exec("BEGIN");
        sqlite3_stmt* insert = Prepare("INSERT INTO T VALUES (?, ?, ?, ?, ?)");
        std::mt19937 rng(20261214);
        const int rows = RowCount();
        for (int i = 0; i < rows; ++i) {
            const TRowValues r = MakeRow(rng);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, r.A);
            sqlite3_bind_int(insert, 3, r.C);
            sqlite3_bind_double(insert, 4, r.F);
            sqlite3_bind_text(insert, 5, r.S.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("CREATE TABLE P (ID INTEGER, A INTEGER, S TEXT)");
        Exec("CREATE INDEX PByID ON P (ID)");
        insert = Prepare("INSERT INTO P VALUES (?, ?, ?)");
        for (int i = 0; i < EverydayParents; ++i) {
            const TEverydayRow r = MakeParent(i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, r.A);
            sqlite3_bind_text(insert, 3, r.S.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("CREATE TABLE D (ID INTEGER, PID INTEGER, V REAL)");
        Exec("CREATE INDEX DByPID ON D (PID)");
        insert = Prepare("INSERT INTO D VALUES (?, ?, ?)");
        for (int i = 0; i < EverydayChildren; ++i) {
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, ChildParent(i));
            sqlite3_bind_double(insert, 3, ChildValue(i));
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
        Exec("ANALYZE");
    }

    qint64 RunEach(const std::vector<std::string>& Texts) {
        qint64 rows = 0;
        for (const std::string& t : Texts) rows += Run(t.c_str());
        return rows;
    }
    ~TSqlite() { sqlite3_close(FDb); }

    void Exec(const char* Sql) { benchsqlite::Exec(FDb, Sql); }
    sqlite3_stmt* Prepare(const char* Sql) { return benchsqlite::Prepare(FDb, Sql); }

    qint64 Run(const char* Sql) { return benchsqlite::ReadAll(FDb, Sql); }

private:
    QTemporaryDir FDir;
    sqlite3* FDb = nullptr;
};

TOurs& Ours() {
    static TOurs ours;
    return ours;
}
TSqlite& SqliteFile() {
    static TSqlite db(false);
    return db;
}
TSqlite& SqliteMemory() {
    static TSqlite db(true);
    return db;
}

void Engine(benchmark::State& State) {
    TOurs& ours = Ours();
    const TStatement& s = Statements[State.range(0)];
    State.SetLabel(s.Name);
    qint64 temp = 0, rows = 0;
    try {
        ours.Run(s.Ours, temp);  // a statement the engine cannot run yet is reported, not timed
    } catch (const EZORException& e) {
        State.SkipWithError(("not run by the engine yet: " + e.Message().toStdString()).c_str());
        return;
    }
    temp = 0;
    const qint64 baseline = ResetPeak();
    for (auto _ : State) rows = ours.Run(s.Ours, temp);
    State.counters["rows"] = double(rows);
    State.counters["peak_MB"] = PeakGrowthMB(baseline);
    State.counters["temp_bytes"] = double(temp);
}

void RunSqlite(benchmark::State& State, TSqlite& Db) {
    const TStatement& s = Statements[State.range(0)];
    State.SetLabel(s.Name);
    qint64 rows = 0;
    const qint64 baseline = ResetPeak();
    for (auto _ : State) rows = Db.Run(s.Sqlite);
    State.counters["rows"] = double(rows);
    State.counters["peak_MB"] = PeakGrowthMB(baseline);
}

void SQLiteFile(benchmark::State& State) { RunSqlite(State, SqliteFile()); }
void SQLiteMemory(benchmark::State& State) { RunSqlite(State, SqliteMemory()); }

void EverydayEngine(benchmark::State& State) {
    TOurs& ours = Ours();
    const TEveryday& kind = Everyday[State.range(0)];
    State.SetLabel(kind.Name);
    const std::vector<std::string> texts = EverydayTexts(kind);
    qint64 rows = 0;
    for (auto _ : State) rows = ours.RunEach(texts);
    State.counters["rows"] = double(rows);
}

void RunEverydaySqlite(benchmark::State& State, TSqlite& Db) {
    const TEveryday& kind = Everyday[State.range(0)];
    State.SetLabel(kind.Name);
    const std::vector<std::string> texts = EverydayTexts(kind);
    qint64 rows = 0;
    for (auto _ : State) rows = Db.RunEach(texts);
    State.counters["rows"] = double(rows);
}

void EverydaySQLiteFile(benchmark::State& State) { RunEverydaySqlite(State, SqliteFile()); }
void EverydaySQLiteMemory(benchmark::State& State) { RunEverydaySqlite(State, SqliteMemory()); }

void EverydayNames(benchmark::internal::Benchmark* B) {
    B->ArgName("kind")->Unit(benchmark::kMillisecond);
    for (int i = 0; i < int(std::size(Everyday)); ++i) B->Arg(i);
}

void Names(benchmark::internal::Benchmark* B) {
    B->ArgName("query")->Unit(benchmark::kMillisecond);
    for (int i = 0; i < int(std::size(Statements)); ++i) B->Arg(i);
}

}  // namespace

BENCHMARK(Engine)->Apply(Names);
BENCHMARK(SQLiteFile)->Apply(Names);
BENCHMARK(SQLiteMemory)->Apply(Names);
BENCHMARK(EverydayEngine)->Apply(EverydayNames);
BENCHMARK(EverydaySQLiteFile)->Apply(EverydayNames);
BENCHMARK(EverydaySQLiteMemory)->Apply(EverydayNames);

BENCHMARK_MAIN();
