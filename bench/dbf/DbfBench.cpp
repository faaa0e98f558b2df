// The case-table layer against SQLite on the same rows: 50,000 records of 20 fields with a
// 2 KB memo each. Both sides create the table, open it, scan every record, count the records
// that pass a two-term condition and build an index on a string expression.
//
// SQLite gets the layout its users would choose: the memos live in a side table keyed by the
// row id, so that its rows are as narrow as our records. Opening ends with the row count
// (from max(rowid), which SQLite reads from its tree without a scan), and since our indexes
// live in memory, SQLite's side of the index is the same sort of the same keys in memory.

#include "platform/dbf/DbfTable.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kv::dbf;

namespace {

constexpr int kRows = 50000;
const char* kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}
QString dbfPath() {
    return folder().filePath(QStringLiteral("bench.dbf"));
}
QString sqlitePath() {
    return folder().filePath(QStringLiteral("bench.sqlite"));
}

QString fieldList() {
    QStringList f{QStringLiteral("R3C_N0,C,12"), QStringLiteral("NAME,C,20,0,NULL"),
                  QStringLiteral("AGE,I,4,NULL")};
    for (int i = 0; i < 8; ++i) f << QStringLiteral("S%1,C,20,0,NULL").arg(i);
    for (int i = 0; i < 6; ++i) f << QStringLiteral("D%1,DOUBLE,10,2,NULL").arg(i);
    f << QStringLiteral("OK,L,1,NULL") << QStringLiteral("BORN,D,8,NULL") << QStringLiteral("DOC,BINARY,10");
    return f.join(u';');  // 20 fields
}

QString word(int r, int k) {
    return QString::fromLatin1(kWords[(r * 7 + k * 3) % 8]) + QString::number(r % 97);
}
const QByteArray& memo() {
    static const QByteArray m = QByteArray("{\\rtf1 ") + QByteArray(2040, 'm') + "}";
    return m;
}

void createDbf() {
    DbfTable::createTable(dbfPath(), fieldList());
    DbfTable t;
    t.open(dbfPath());
    for (int r = 0; r < kRows; ++r) {
        t.append();
        t.setString(0, QStringLiteral("K%1").arg(r, 9, 10, QLatin1Char('0')));
        t.setString(1, word(r, 0));
        t.setInteger(2, r % 90);
        for (int i = 0; i < 8; ++i) t.setString(3 + i, word(r, i + 1));
        for (int i = 0; i < 6; ++i) t.setFloat(11 + i, r * 0.5 + i);
        t.setBoolean(17, r % 2);
        t.setDate(18, QDate(1950, 1, 1).addDays(r % 20000));
        t.setBytes(19, memo());
        t.post();
    }
}

sqlite3* openSqlite() {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(sqlitePath()).constData(), &db);
    return db;
}

void createSqlite() {
    QFile::remove(sqlitePath());
    sqlite3* db = openSqlite();
    QString sql = QStringLiteral("CREATE TABLE t(R3C_N0 TEXT, NAME TEXT, AGE INTEGER");
    for (int i = 0; i < 8; ++i) sql += QStringLiteral(", S%1 TEXT").arg(i);
    for (int i = 0; i < 6; ++i) sql += QStringLiteral(", D%1 REAL").arg(i);
    sql += QStringLiteral(", OK INTEGER, BORN TEXT)");
    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE memo(id INTEGER PRIMARY KEY, DOC BLOB)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
    sqlite3_stmt* memoSt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO memo VALUES(?,?)", -1, &memoSt, nullptr);
    for (int r = 0; r < kRows; ++r) {
        const QByteArray key = QStringLiteral("K%1").arg(r, 9, 10, QLatin1Char('0')).toUtf8();
        const QByteArray name = word(r, 0).toUtf8();
        sqlite3_bind_text(st, 1, key.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, r % 90);
        for (int i = 0; i < 8; ++i) {
            const QByteArray w = word(r, i + 1).toUtf8();
            sqlite3_bind_text(st, 4 + i, w.constData(), -1, SQLITE_TRANSIENT);
        }
        for (int i = 0; i < 6; ++i) sqlite3_bind_double(st, 12 + i, r * 0.5 + i);
        sqlite3_bind_int(st, 18, r % 2);
        const QByteArray born = QDate(1950, 1, 1).addDays(r % 20000).toString(Qt::ISODate).toUtf8();
        sqlite3_bind_text(st, 19, born.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
        sqlite3_bind_int64(memoSt, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_blob(memoSt, 2, memo().constData(), static_cast<int>(memo().size()), SQLITE_TRANSIENT);
        sqlite3_step(memoSt);
        sqlite3_reset(memoSt);
    }
    sqlite3_finalize(st);
    sqlite3_finalize(memoSt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void ensureBoth() {
    static bool made = false;
    if (made) return;
    createDbf();
    createSqlite();
    made = true;
}

void BM_Dbf_Create(benchmark::State& state) {
    for (auto _ : state) createDbf();
}
void BM_Sqlite_Create(benchmark::State& state) {
    for (auto _ : state) createSqlite();
}

void BM_Dbf_Open(benchmark::State& state) {
    ensureBoth();
    for (auto _ : state) {
        DbfTable t;
        t.open(dbfPath(), OpenMode::ReadOnly);
        benchmark::DoNotOptimize(t.recordCount(false));
    }
}
void BM_Sqlite_Open(benchmark::State& state) {
    ensureBoth();
    for (auto _ : state) {
        sqlite3* db = openSqlite();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT max(rowid) FROM t", -1, &st, nullptr);
        sqlite3_step(st);
        benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}

// A full scan reads every field of every record except the memo.
void BM_Dbf_Scan(benchmark::State& state) {
    ensureBoth();
    DbfTable t;
    t.open(dbfPath(), OpenMode::ReadOnly);
    for (auto _ : state) {
        qint64 sum = 0;
        for (t.first(); !t.eof(); t.next()) {
            for (int i = 0; i < 19; ++i) sum += t.asString(i).size();
        }
        benchmark::DoNotOptimize(sum);
    }
}
void BM_Sqlite_Scan(benchmark::State& state) {
    ensureBoth();
    sqlite3* db = openSqlite();
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &st, nullptr);
        qint64 sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < 19; ++i) sum += sqlite3_column_bytes(st, i);
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
}

void BM_Dbf_Filter(benchmark::State& state) {
    ensureBoth();
    DbfTable t;
    t.open(dbfPath(), OpenMode::ReadOnly);
    t.setFilter(QStringLiteral("AGE > 40 AND 'ho' $ NAME"));
    t.setFiltered(true);
    for (auto _ : state) benchmark::DoNotOptimize(t.recordCount(true));
}
void BM_Sqlite_Where(benchmark::State& state) {
    ensureBoth();
    sqlite3* db = openSqlite();
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE AGE > 40 AND instr(NAME, 'ho') > 0", -1, &st,
                           nullptr);
        sqlite3_step(st);
        benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

void BM_Dbf_Index(benchmark::State& state) {
    ensureBoth();
    DbfTable t;
    t.open(dbfPath(), OpenMode::ReadOnly);
    for (auto _ : state) t.createIndex(QStringLiteral("MAIN"), QStringLiteral("PADR(TRIM(NAME),100)"));
}
void BM_Sqlite_Index(benchmark::State& state) {
    ensureBoth();
    sqlite3* db = openSqlite();
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid FROM t ORDER BY substr(rtrim(NAME) || printf('%100s', ''), 1, 100)",
                           -1, &st, nullptr);
        qint64 sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_Dbf_Create)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite_Create)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Dbf_Open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dbf_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dbf_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Where)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dbf_Index)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Index)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
