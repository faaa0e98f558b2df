// Retrieving one code with a condition over 20,000 documents holding 200,000 codings: the
// retrieval pass over the stored rich text of each document, against the same retrieval as a
// SQLite query over a table of codings (case, document, code, start, end) with indexes. "Ratio"
// times both in one run and reports ours / SQLite, in CPU time of the thread: cold is the first
// retrieval of a session (the coding index empty, every document read), warm a later one (the
// index filled, only the documents with hits read for their text).

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QVector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <ctime>
#include <random>
#include <stdexcept>

#include "platform/richtext/FastBookmarks.h"
#include "retrieval/coding/CodingRetrieval.h"

using namespace CodeRetrievalFrm;

namespace {

// Builds one corpus of coded documents and puts the same question to it in two ways, so that the
// times can be compared. corpus() writes the RTF and takes each coding's position from the
// laid-out document; runOurs() hands the stored RTF to RetrieveCodings through BenchSource, while
// SqliteCorpus copies the positions into a table and runs one prepared statement. Both corpora are
// static and made on first use, so the benchmarks touch them before their timed loops. query() and
// the SQL text must keep asking for the same codes, since BM_Ratio reports an error when the hit
// counts differ.
constexpr int kDocuments = 20000;
constexpr int kCodingsPerDocument = 10;
constexpr int kCodes = 20;

struct Coding {
    int doc, code, start, end;
};

struct Corpus {
    QVector<QByteArray> documents;
    QVector<Coding> codings;
};

// Pads the number to two digits, so 3 gives Code03. corpus() reads the number back from exactly
// two characters of the bookmark name, so kCodes must not go above 100.
QString codeName(int c) {
    return QStringLiteral("Code%1").arg(c, 2, 10, QLatin1Char('0'));
}

// Documents as the program writes them: three paragraphs of words, codings as bookmarks around
// runs of words. The table of codings takes each coding's characters as the pass sees them.
const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus out;
        std::mt19937 rng(42);
        const char* words[] = {"calm", "storm", "harbour", "boat", "night", "fear", "joy", "water"};
        for (int d = 0; d < kDocuments; ++d) {
            QVector<QByteArray> before(61), after(61);
            for (int k = 0; k < kCodingsPerDocument; ++k) {
                // a is at most 54 and len at most 5, so an end marker lands in slot 59 at the
                // latest, within the 61 slots.
                const int a = int(rng() % 55), len = 1 + int(rng() % 5);
                // The document and coding numbers make each name unique, so codings that share a
                // code still pair their own start and end markers.
                const QByteArray name =
                    codeName(int(rng() % kCodes)).toLatin1() + ":45000&Ann%K" + QByteArray::number(d) + "-" +
                    QByteArray::number(k) + "-000\\'a6";
                before[a] += "{\\*\\bkmkstart " + name + "}";
                after[a + len] += "{\\*\\bkmkend " + name + "}";
            }
            QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\n\\pard\\plain\\f0\\fs20 ";
            for (int w = 0; w < 60; ++w) {
                // End markers go before the separator and start markers after it. With a = 4 and
                // len = 2 the coding covers words 4 and 5 and the space between them, but no space
                // at either edge.
                rtf += after[w];
                if (w > 0) rtf += (w % 20 == 0) ? "\\par\n" : " ";
                rtf += before[w];
                rtf += words[rng() % std::size(words)];
            }
            rtf += after[60] + "\\par\n}";
            richtext::DocLayout layout;
            if (!richtext::FastDocumentLayout(rtf, layout)) throw std::runtime_error("corpus document not readable");
            for (const richtext::BookmarkSpan& b : layout.bookmarks) {
                // The end is exclusive, as the test of e - 1 shows. Objects at both edges are
                // trimmed, and the s < e tests stop the loops if nothing else is left.
                int s = b.textStart(), e = b.endMarker;
                while (s < e && layout.isObject(s)) ++s;
                while (e > s && layout.isObject(e - 1)) --e;
                // The first six characters are the code name, so "Code07:45000..." gives "07" and
                // then 7.
                out.codings.append({d, b.name.left(6).mid(4).toInt(), s, e});
            }
            out.documents.append(rtf);
        }
        return out;
    }();
    return c;
}

// The corpus never changes, so a document's stamp is its number.
class BenchSource : public RetrievalSource {
public:
    explicit BenchSource(CodingIndex* index = nullptr) : index_(index) {}
    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        // The loop counter is a member because the other callbacks find the document being visited
        // through current_. Records count from 1, like case_id in the SQLite table, and a false
        // from visit ends the walk.
        for (current_ = 0; current_ < kDocuments; ++current_)
            if (!visit(quint32(current_ + 1), current_, kDocuments)) break;
    }
    bool isImageVar(const QString&) override { return false; }
    QByteArray storedDocument(const QString&) override { return corpus().documents[current_]; }
    QString caseDesc() override { return QStringLiteral("Case %1").arg(current_ + 1); }
    QString valueOrLabel(const QString&) override { return {}; }
    QString categoryOf(const QString& code) override { return code; }
    // Without an index there is nothing to stamp for, so this returns false. Otherwise the stamp
    // is the same on every walk, which lets a later retrieval recognise the document as unchanged.
    bool documentStamp(const QString&, DocumentStamp& stamp) override {
        if (!index_) return false;
        stamp.first = quint64(current_ + 1);
        return true;
    }
    CodingIndex* codingIndex() override { return index_; }

private:
    int current_ = 0;
    CodingIndex* index_;
};

// Asks for the codings of Code03 that overlap a coding of Code07 in the variable TEXT. The SQL
// statement in SqliteCorpus spells out the same names, so change both together.
CodingQuery query() {
    CodingQuery q;
    q.memoList = q.docVars = {QStringLiteral("TEXT")};
    q.codes = {codeName(3)};
    q.isIf = true;
    q.criteria = Overlapping;
    q.codes2 = {codeName(7)};
    return q;
}

qint64 runOurs(CodingIndex* index) {
    BenchSource source(index);
    const RetrievalResult r = RetrieveCodings(query(), source, RetrievalOptions());
    return r.rows.size();
}

// Counts only the calling thread's CPU time, so waiting and work done on other threads are left
// out. 2 s and 500,000,000 ns give 2500.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct SqliteCorpus {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    SqliteCorpus() {
        if (sqlite3_open(":memory:", &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
        auto exec = [&](const char* sql) {
            if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
        };
        exec("CREATE TABLE codings(case_id INTEGER, document TEXT, code TEXT, start INTEGER, end_pos INTEGER)");
        // One transaction around all the inserts spares a commit for each row.
        exec("BEGIN");
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO codings VALUES(?, 'TEXT', ?, ?, ?)", -1, &ins, nullptr);
        for (const Coding& c : corpus().codings) {
            sqlite3_bind_int(ins, 1, c.doc + 1);
            const QByteArray code = codeName(c.code).toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, because the binding outlives the
            // local byte array.
            sqlite3_bind_text(ins, 2, code.constData(), int(code.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(ins, 3, c.start);
            sqlite3_bind_int(ins, 4, c.end);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        exec("COMMIT");
        // The indexes are made after the rows are in, so the inserts need not maintain them, and
        // ANALYZE then gives the planner statistics on the filled indexes.
        exec("CREATE INDEX by_code ON codings(code)");
        exec("CREATE INDEX by_case ON codings(case_id, document, code)");
        exec("ANALYZE");
        // BETWEEN includes both ends, so spans that only touch count as overlapping: 10 to 20 and
        // 20 to 30 match. EXISTS returns a Code03 coding once, however many Code07 codings it
        // overlaps.
        const char* sql =
            "SELECT a.case_id, a.document, a.code, a.start, a.end_pos FROM codings a WHERE a.code = 'Code03' AND EXISTS "
            "(SELECT 1 FROM codings b WHERE b.case_id = a.case_id AND b.document = a.document AND b.code = 'Code07' "
            "AND b.rowid <> a.rowid AND ((b.start BETWEEN a.start AND a.end_pos) OR (b.end_pos BETWEEN a.start AND "
            "a.end_pos) OR (a.start BETWEEN b.start AND b.end_pos) OR (a.end_pos BETWEEN b.start AND b.end_pos)))";
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~SqliteCorpus() {
        // The statement goes first, since sqlite3_close refuses to close a connection that still
        // has one.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    // Reads two columns of each row so that fetching results is part of the cost, then resets the
    // statement so that the next call starts from the first row.
    qint64 run() {
        qint64 rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(stmt, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 2));
            ++rows;
        }
        sqlite3_reset(stmt);
        return rows;
    }
};

SqliteCorpus& sqliteCorpus() {
    static SqliteCorpus s;
    return s;
}

// Without a coding index: every document mentioning the code read and scanned.
void BM_RetrievalPassNoIndex(benchmark::State& state) {
    corpus();
    qint64 hits = 0;
    for (auto _ : state) hits = runOurs(nullptr);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_RetrievalPassNoIndex)->Unit(benchmark::kMillisecond);

void BM_RetrievalPassCold(benchmark::State& state) {
    corpus();
    qint64 hits = 0;
    for (auto _ : state) {
        // A new index for each iteration keeps every pass cold; making and destroying it is timed
        // too.
        CodingIndex index;
        hits = runOurs(&index);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_RetrievalPassCold)->Unit(benchmark::kMillisecond);

void BM_RetrievalPassWarm(benchmark::State& state) {
    corpus();
    CodingIndex index;
    // Fills the index before timing, so the loop measures only later retrievals.
    runOurs(&index);
    qint64 hits = 0;
    for (auto _ : state) hits = runOurs(&index);
    state.counters["hits"] = double(hits);
    state.counters["indexed_docs"] = double(index.documentCount());
}
BENCHMARK(BM_RetrievalPassWarm)->Unit(benchmark::kMillisecond);

void BM_SqliteQuery(benchmark::State& state) {
    SqliteCorpus& s = sqliteCorpus();
    qint64 hits = 0;
    for (auto _ : state) hits = s.run();
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_SqliteQuery)->Unit(benchmark::kMillisecond);

// Both in one run, the same hits asked of each.
void BM_Ratio(benchmark::State& state) {
    corpus();
    SqliteCorpus& s = sqliteCorpus();
    for (auto _ : state) {
        CodingIndex index;
        double t = threadCpuMs();
        const qint64 unindexed = runOurs(nullptr);
        state.counters["no_index_ms"] = threadCpuMs() - t;
        t = threadCpuMs();
        // The order matters: this pass fills the index that the two warm passes below use.
        const qint64 cold = runOurs(&index);
        const double coldMs = threadCpuMs() - t;
        t = threadCpuMs();
        const qint64 warm = runOurs(&index);
        const double warmMs = threadCpuMs() - t;
        t = threadCpuMs();
        runOurs(&index);
        state.counters["warm2_ms"] = threadCpuMs() - t;
        t = threadCpuMs();
        const qint64 theirs = s.run();
        const double theirsMs = threadCpuMs() - t;
        // Only the numbers of hits are compared, not the rows themselves.
        if (unindexed != theirs || cold != theirs || warm != theirs) state.SkipWithError("the retrievals found different hits");
        state.counters["cold_ms"] = coldMs;
        state.counters["warm_ms"] = warmMs;
        state.counters["sqlite_ms"] = theirsMs;
        // Below 1 the retrieval pass is faster: 50 ms against 100 ms gives 0.5.
        state.counters["ratio_cold"] = coldMs / theirsMs;
        state.counters["ratio_warm"] = warmMs / theirsMs;
        state.counters["hits"] = double(theirs);
    }
}
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
