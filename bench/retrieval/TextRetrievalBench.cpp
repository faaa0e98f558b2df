// A boolean search of three words, one with a wildcard, over 20,000 documents of about 10 KB:
// the text retrieval evaluator over each document's plain text, against SQLite FTS5 answering
// the nearest equal query on the same texts.
//
// Ours: "power AND econom* AND NOT war", whole words, letter case ignored, each document
// searched as it stands (no index). FTS5: "power AND econom* NOT war" on a unicode61 table of
// the same documents. What differs: FTS5 needs its index first, so it is timed twice, with the
// index built from the texts (the situation of a search over documents as they are) and with a
// ready index (its query alone); FTS5 matches "econom*" as a prefix of a token, ours grows the
// fragment to the whole word and matches the pattern, which gives the same hits on these texts.
// "Ratio" reports ours / FTS5 with the index build; "RatioQueryOnly" ours / FTS5 query alone.

#include <QElapsedTimer>
#include <QStringList>
#include <QVector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

#include "retrieval/text/BooleanIndex.h"
#include "retrieval/text/BooleanSearch.h"

using namespace TextRetrievalFrm;

namespace {

constexpr int kDocuments = 20000;
constexpr int kDocumentBytes = 10000;

const QVector<QString>& corpus() {
    static const QVector<QString> docs = [] {
        QVector<QString> out;
        out.reserve(kDocuments);
        std::mt19937 rng(7);
        const char* words[] = {"calm",   "storm",  "harbour", "boat",   "night",     "fear",    "joy",
                               "water",  "people", "market",  "city",   "history",   "science", "family",
                               "school", "power",  "economy", "economic", "conflict", "war",    "peace",
                               "river",  "mountain", "letter", "village", "summer",   "winter", "garden"};
        const int n = int(sizeof(words) / sizeof(words[0]));
        for (int d = 0; d < kDocuments; ++d) {
            QString text;
            text.reserve(kDocumentBytes + 16);
            while (text.size() < kDocumentBytes) {
                // Rare words are rarer, so that many documents miss them and are read to the end.
                int w = int(rng() % n);
                if ((w == 15 || w == 16 || w == 17 || w == 19) && rng() % 40 != 0) w = int(rng() % 15);
                text += QLatin1String(words[w]);
                text += (rng() % 12 == 0) ? QStringLiteral(". ") : QStringLiteral(" ");
            }
            out.append(text);
        }
        return out;
    }();
    return docs;
}

int ourHits() {
    TBooleanSearch search;
    QString error;
    if (!search.Prepare(QStringLiteral("power AND econom* AND NOT war"), {}, error))
        throw std::runtime_error(error.toStdString());
    int hits = 0;
    for (const QString& doc : corpus()) {
        search.ResetCounts();
        search.FindTokenInstr(doc);
        if (search.Evaluate()) ++hits;
    }
    return hits;
}

void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string m = err ? err : "sqlite error";
        sqlite3_free(err);
        throw std::runtime_error(m);
    }
}

sqlite3* buildIndex() {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    exec(db, "CREATE VIRTUAL TABLE t USING fts5(x, tokenize=\"unicode61 remove_diacritics 0\")");
    exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(x) VALUES (?)", -1, &ins, nullptr);
    for (const QString& doc : corpus()) {
        const QByteArray u = doc.toUtf8();
        sqlite3_bind_text(ins, 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    exec(db, "COMMIT");
    return db;
}

int ftsHits(sqlite3* db) {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE t MATCH 'power AND econom* NOT war'", -1, &q, nullptr);
    int hits = 0;
    if (sqlite3_step(q) == SQLITE_ROW) hits = sqlite3_column_int(q, 0);
    sqlite3_finalize(q);
    return hits;
}

void BM_TextRetrievalAgainstFts5(benchmark::State& state) {
    (void)corpus();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const int ours = ourHits();
        const double oursMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        sqlite3* db = buildIndex();
        const double buildMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        const int theirs = ftsHits(db);
        const double queryMs = double(t.nsecsElapsed()) / 1e6;
        sqlite3_close(db);
        if (ours != theirs) state.SkipWithError("the hit counts differ");
        state.counters["OursMs"] = oursMs;
        state.counters["Fts5BuildMs"] = buildMs;
        state.counters["Fts5QueryMs"] = queryMs;
        state.counters["Hits"] = ours;
        state.counters["Ratio"] = oursMs / (buildMs + queryMs);
        state.counters["RatioQueryOnly"] = oursMs / queryMs;
    }
}
BENCHMARK(BM_TextRetrievalAgainstFts5)->Unit(benchmark::kMillisecond)->Iterations(1);

// "(power OR conflict) AND NOT war" answered through the word index of the same 20,000 texts,
// against FTS5's "(power OR conflict) NOT war" on its ready index; both indexes are built first
// and timed apart. Each query runs 9 times, the two interleaved, and the medians are compared
// ("Ratio": ours / FTS5). The hits are checked against the search reading every text.
double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_BooleanIndexAgainstFts5(benchmark::State& state) {
    (void)corpus();
    const QString typed = QStringLiteral("(power OR conflict) AND NOT war");
    for (auto _ : state) {
        TBooleanSearch search;
        QString error;
        if (!search.Prepare(typed, {}, error)) throw std::runtime_error(error.toStdString());
        QElapsedTimer t;
        t.start();
        int scanned = 0;
        for (const QString& doc : corpus()) {
            search.ResetCounts();
            search.FindTokenInstr(doc);
            if (search.Evaluate()) ++scanned;
        }
        const double scanMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        TBooleanIndex index;
        for (const QString& doc : corpus()) index.AddUnit(doc);
        const double buildMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        sqlite3* db = buildIndex();
        const double ftsBuildMs = double(t.nsecsElapsed()) / 1e6;
        std::vector<double> ours, theirs;
        std::vector<int> units;
        int ftsCount = 0;
        for (int round = 0; round < 9; ++round) {
            t.restart();
            if (!IndexHits(search, index, units)) throw std::runtime_error("the index cannot answer the search");
            ours.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            sqlite3_stmt* q = nullptr;
            sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE t MATCH '(power OR conflict) NOT war'", -1, &q,
                               nullptr);
            if (sqlite3_step(q) == SQLITE_ROW) ftsCount = sqlite3_column_int(q, 0);
            sqlite3_finalize(q);
            theirs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        sqlite3_close(db);
        if (int(units.size()) != scanned || ftsCount != scanned) state.SkipWithError("the hit counts differ");
        state.counters["Hits"] = scanned;
        state.counters["ScanMs"] = scanMs;
        state.counters["OursBuildMs"] = buildMs;
        state.counters["Fts5BuildMs"] = ftsBuildMs;
        state.counters["OursQueryMs"] = medianOf(ours);
        state.counters["Fts5QueryMs"] = medianOf(theirs);
        state.counters["Ratio"] = medianOf(ours) / medianOf(theirs);
        state.counters["BuildRatio"] = buildMs / ftsBuildMs;
    }
}
BENCHMARK(BM_BooleanIndexAgainstFts5)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
