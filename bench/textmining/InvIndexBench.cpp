// Builds the word index over a corpus of 10 KB units and answers neighbour queries, next to
// SQLite FTS5 building and querying the same corpus and a TF-IDF + brute-force cosine reference
// in python3-sklearn. KV_BENCH_UNITS sets the number of units (20,000 by default).

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "BenchCorpus.h"
#include "core/FastStringList.h"
#include "textmining/InvIndexUnit.h"

namespace {

constexpr int kQueries = 1000;

struct Corpus {
    QStringList units;
    QStringList queries;
};

// Built on the first call, which each benchmark makes before its timed loop. Units and queries
// draw from one generator in turn, so another number of units also changes the queries.
const Corpus& corpus() {
    static const Corpus c = [] {
        const char* env = std::getenv("KV_BENCH_UNITS");
        // atoi turns text that is not a number into 0, which leaves the corpus without units.
        const int units = env ? std::atoi(env) : 20000;
        bench_corpus::ZipfWords words(7);
        Corpus out;
        auto text = [&](int bytes) { return words.text(bytes); };
        // The words are plain ASCII, so characters equal bytes. The last word may run over the
        // limit: a unit has 10,240 to 10,250 of them.
        for (int i = 0; i < units; ++i) out.units << text(10 * 1024);
        for (int q = 0; q < kQueries; ++q) out.queries << text(200);
        return out;
    }();
    return c;
}

void BM_IndexBuild(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        TInverseIndex index;
        index.IndexStrings(c.units, 2, false, true);
        // Part of the build time here; BM_IndexQueries makes the same call before its loop, so its
        // figure covers only the searches.
        index.GetSumOfSquares();
        benchmark::DoNotOptimize(index.TermCount());
    }
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kSecond)->Iterations(1);

void BM_IndexQueries(benchmark::State& state) {
    const Corpus& c = corpus();
    TInverseIndex index;
    index.IndexStrings(c.units, 2, false, true);
    index.GetSumOfSquares();
    FastStringList groups;
    // Spreads the units over ten groups by their last digit, so unit 23 gets tag 3; results has
    // ten lists to match.
    for (int i = 0; i < c.units.size(); ++i) groups.AddTagged(QString(), i % 10);
    for (auto _ : state) {
        std::vector<QStringList> results(10);
        for (const QString& q : c.queries) index.NewFindNeighbors(q, 0, groups, results);
        benchmark::DoNotOptimize(results);
    }
}
BENCHMARK(BM_IndexQueries)->Unit(benchmark::kSecond)->Iterations(1);

void exec(sqlite3* db, const char* sql) {
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Returns an open in-memory database that the caller must close.
sqlite3* buildFts(const Corpus& c) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    exec(db, "CREATE VIRTUAL TABLE t USING fts5(body)");
    // One transaction holds all the inserts; without it SQLite would commit after each row.
    exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(body) VALUES (?)", -1, &ins, nullptr);
    for (const QString& u : c.units) {
        const QByteArray b = u.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, as b is gone at the end of each pass.
        // The statement must be reset before the next text can be bound.
        sqlite3_bind_text(ins, 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    // A connection with an unfinalized statement refuses sqlite3_close, so the statement goes
    // first.
    sqlite3_finalize(ins);
    exec(db, "COMMIT");
    return db;
}

void BM_Fts5Build(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) sqlite3_close(buildFts(c));
}
BENCHMARK(BM_Fts5Build)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Fts5Queries(benchmark::State& state) {
    const Corpus& c = corpus();
    sqlite3* db = buildFts(c);
    sqlite3_stmt* q = nullptr;
    // Ordering by rank puts the best matches first, and six rows at most are read for a query.
    sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ? ORDER BY rank LIMIT 6", -1, &q, nullptr);
    for (auto _ : state) {
        for (const QString& text : c.queries) {
            // FTS5 takes words parted by blanks as all required, so they are joined with OR: "abc
            // de " becomes "abc OR de". Operators are upper case, so a lower-case word "or" is
            // still searched as a word.
            const QByteArray match = text.simplified().split(u' ', Qt::SkipEmptyParts).join(" OR ").toUtf8();
            sqlite3_bind_text(q, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(q) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(q, 0));
            sqlite3_reset(q);
        }
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
}
BENCHMARK(BM_Fts5Queries)->Unit(benchmark::kSecond)->Iterations(1);

// The python reference times itself; its two figures are reported as manual times.
void BM_SklearnTfidf(benchmark::State& state) {
    const Corpus& c = corpus();
    QTemporaryDir dir;
    // Writes one text per line, which works because the texts hold no line breaks. The file is
    // closed when f goes out of scope, before python reads it.
    auto write = [&](const QString& name, const QStringList& lines) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(lines.join(u'\n').toUtf8() + '\n');
    };
    write("units.txt", c.units);
    write("queries.txt", c.queries);
    const QString python = QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    for (auto _ : state) {
        QProcess p;
        p.start(python, {QStringLiteral(KV_BENCH_SCRIPT), dir.filePath("units.txt"), dir.filePath("queries.txt")});
        // Waits without a time limit. A process that does not start or ends with an error code
        // stops the benchmark with a message.
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("the python3-sklearn reference failed");
            return;
        }
        // The script prints the build and query seconds parted by a blank: "12.5 3.2" is reported
        // as 15.7 in total. A missing figure reads as 0.
        const QStringList times = QString::fromUtf8(p.readAllStandardOutput()).split(u' ');
        const double build = times.value(0).toDouble(), query = times.value(1).toDouble();
        state.SetIterationTime(build + query);
        state.counters["build_s"] = build;
        state.counters["queries_s"] = query;
    }
}
BENCHMARK(BM_SklearnTfidf)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
