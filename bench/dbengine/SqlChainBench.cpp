// FROM lists of K tables linked in a chain (t1.B = t2.A AND t2.B = t3.A AND ...) through the
// query component against SQLite (in memory and on a file), listed in chain order and scattered
// (t1, t3, t5, ..., t2, t4, ...). Every table holds 10 rows whose A and B are permutations of
// 0..9, so each row meets one partner and every statement returns 10 rows.
// Ours and SQLite run interleaved, one statement each per round; the counters give the median CPU
// milliseconds of each (ours_ms, sqlite_mem_ms, sqlite_file_ms) and ours over SQLite in memory.
// KV_CHAIN_WRITTEN_ORDER=1 makes ours join the tables in written order (the scattered lists then
// take seconds to hours: run them with a filter).
#include "SqliteBenchSupport.h"

#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/engine/ZOREnvironment.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "dbengine/sql/ZORQuery.h"
#include "platform/dataset/Fields.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kMaxTables = 64;
constexpr int kRows = 10;

int ValueA(int Table, int Row) { return (Row * 7 + Table) % kRows; }

std::string Statement(int K, bool Scattered) {
    std::vector<int> order;
    for (int i = 1; i <= K; ++i) order.push_back(i);
    if (Scattered) {
        std::vector<int> odd, even;
        for (int i : order) (i % 2 ? odd : even).push_back(i);
        order = odd;
        order.insert(order.end(), even.begin(), even.end());
    }
    std::string from, where;
    for (int i : order) from += (from.empty() ? "" : ", ") + std::string("T") + std::to_string(i);
    for (int i = 1; i < K; ++i)
        where += (where.empty() ? "" : " AND ") + std::string("T") + std::to_string(i) + ".B = T" +
                 std::to_string(i + 1) + ".A";
    return "SELECT T1.A, T" + std::to_string(K) + ".B FROM " + from + " WHERE " + where;
}

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

class TOurs {
public:
    TOurs() {
        if (!FDir.isValid()) throw std::runtime_error("no temporary folder");
        const QString temp = FDir.filePath(QStringLiteral("temp"));
        QDir().mkpath(temp);
        SetZORTempFolder(temp);
        ResetZORLocalSession();
        if (const char* written = std::getenv("KV_CHAIN_WRITTEN_ORDER"); written && *written == '1') {
            TZOREnvironment environment = ZORDefaultSession()->Environment();
            environment.JoinWays.ChooseOrderOfFromLists = false;
            ZORDefaultSession()->SetEnvironment(environment);
        }
        const QString file = FDir.filePath(QStringLiteral("chain.sup"));
        {
            TZORDatabase creator(ZORDefaultSession());
            creator.SetDatabaseName(QStringLiteral("creator"));
            creator.SetDatabaseFileName(file);
            creator.CreateDatabase();
        }
        FDatabase = std::make_unique<TZORDatabase>(ZORDefaultSession());
        FDatabase->SetDatabaseName(QStringLiteral("CHAIN"));
        FDatabase->SetDatabaseFileName(file);
        FDatabase->Open();
        for (int t = 1; t <= kMaxTables; ++t) {
            TZORTable table;
            table.SetDatabaseName(QStringLiteral("CHAIN"));
            table.SetTableName(QStringLiteral("T%1").arg(t));
            table.AdvFieldDefs().Add(QStringLiteral("A"), aftInteger);
            table.AdvFieldDefs().Add(QStringLiteral("B"), aftInteger);
            table.CreateTable();
            table.Open();
            FDatabase->StartTransaction();
            for (int r = 0; r < kRows; ++r) table.AppendRecord({ValueA(t, r), (r * 3 + t) % kRows});
            FDatabase->Commit(false);
            table.Close();
        }
    }
    ~TOurs() {
        FDatabase.reset();
        ZORStopEngine();
        ResetZORLocalSession();
    }
    qint64 Run(const std::string& Sql) {
        TZORQuery query;
        query.SetDatabaseName(QStringLiteral("CHAIN"));
        query.SetSQL(QString::fromStdString(Sql));
        query.Open();
        qint64 rows = 0;
        for (query.First(); !query.Eof(); query.Next()) {
            benchmark::DoNotOptimize(query.Fields().Fields(0)->Value());
            ++rows;
        }
        query.Close();
        return rows;
    }

private:
    QTemporaryDir FDir;
    std::unique_ptr<TZORDatabase> FDatabase;
};

class TSqlite {
public:
    explicit TSqlite(bool InMemory) {
        const std::string file = InMemory ? ":memory:" : FDir.path().toStdString() + "/chain.db";
        if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite open");
        benchsqlite::Exec(FDb, "BEGIN");
        for (int t = 1; t <= kMaxTables; ++t) {
            std::string sql = "CREATE TABLE T" + std::to_string(t) + " (A INTEGER, B INTEGER)";
            benchsqlite::Exec(FDb, sql.c_str());
            for (int r = 0; r < kRows; ++r) {
                sql = "INSERT INTO T" + std::to_string(t) + " VALUES (" + std::to_string(ValueA(t, r)) + ", " +
                      std::to_string((r * 3 + t) % kRows) + ")";
                benchsqlite::Exec(FDb, sql.c_str());
            }
        }
        benchsqlite::Exec(FDb, "COMMIT");
    }
    ~TSqlite() { sqlite3_close(FDb); }
    qint64 Run(const std::string& Sql) { return benchsqlite::ReadAll(FDb, Sql.c_str()); }

private:
    QTemporaryDir FDir;
    sqlite3* FDb = nullptr;
};

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V[V.size() / 2];
}

void Chain(benchmark::State& State) {
    static TOurs ours;
    static TSqlite memory(true), file(false);
    const int k = int(State.range(0));
    const bool scattered = State.range(1) != 0;
    const std::string sql = Statement(k, scattered);
    State.SetLabel(std::to_string(k) + (scattered ? " scattered" : " in order"));
    std::vector<double> o, m, f;
    qint64 rows = 0, theirs = 0;
    try {
        for (auto _ : State) {
            double t = CpuMs();
            rows = ours.Run(sql);
            o.push_back(CpuMs() - t);
            t = CpuMs();
            theirs = memory.Run(sql);
            m.push_back(CpuMs() - t);
            t = CpuMs();
            file.Run(sql);
            f.push_back(CpuMs() - t);
        }
    } catch (const EZORException& e) {
        State.SkipWithError(e.Message().toStdString().c_str());
        return;
    }
    if (rows != theirs) State.SkipWithError("the engines return different row counts");
    State.counters["rows"] = double(rows);
    State.counters["ours_ms"] = Median(o);
    State.counters["sqlite_mem_ms"] = Median(m);
    State.counters["sqlite_file_ms"] = Median(f);
    State.counters["ratio_mem"] = Median(o) / std::max(1e-6, Median(m));
}

}  // namespace

BENCHMARK(Chain)
    ->ArgNames({"tables", "scattered"})
    ->Args({14, 0})
    ->Args({14, 1})
    ->Args({32, 1})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
