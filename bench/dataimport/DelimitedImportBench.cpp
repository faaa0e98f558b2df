// Importing a CSV file of 1,000,000 records of 10 columns (about 100 MB) into a case table,
// next to Python's csv module reading the same file and sqlite3's ".import" loading it into a
// table, both run as subprocesses (wall time of the whole process).

#include "platform/dataimport/DataFileImport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds one CSV file on first use and gives its path to three benchmarks: an import inside this
// process and two peers started through runPeer. The CSV, the case table and the SQLite database
// share one temporary folder. The peers supply their own measured seconds, which is why they are
// registered with manual time.
constexpr int kRows = 1000000;

// The static folder keeps its paths valid across the benchmarks and is deleted with its contents
// when the process exits.
QTemporaryDir& benchDir() {
    static QTemporaryDir dir;
    return dir;
}

// Integers, decimals, ISO dates, short and longer texts, some quoted with separators and quotes.
const QString& csvFile() {
    // The initializer runs once, in whichever benchmark asks first and ahead of its timed loop.
    // The path is empty if the file can't be opened.
    static const QString path = [] {
        const QString p = benchDir().filePath(QStringLiteral("bench.csv"));
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly)) return QString();
        f.write("id,amount,rate,day,code,name,city,count,comment,category\n");
        static const char* const cities[] = {"Oslo", "Rome", "Lyon", "Porto", "Graz", "Turku", "Gent", "Brno"};
        QByteArray block;
        // Values depend on r alone, so every run writes the same file. For r = 10 the record
        // starts 10,3.70,0.010,2024-11-11,C0010,Person number 10,Lyon,10, then has the quoted
        // remark and cat3.
        for (int r = 1; r <= kRows; ++r) {
            block += QByteArray::number(r) + ',' + QByteArray::number((r * 37 % 100000) / 100.0, 'f', 2) + ',' +
                     QByteArray::number((r % 1000) / 1000.0, 'f', 3) + ",2024-" +
                     QByteArray::number(1 + r % 12).rightJustified(2, '0') + '-' +
                     QByteArray::number(1 + r % 28).rightJustified(2, '0') + ",C" +
                     QByteArray::number(r % 5000).rightJustified(4, '0') + ",Person number " + QByteArray::number(r % 9973) +
                     ',' + cities[r % 8] + ',' + QByteArray::number(r % 250) + ',' +
                     (r % 10 == 0 ? QByteArray("\"said \"\"yes\"\", then left\"") : QByteArray("no remark was made here at all")) +
                     ",cat" + QByteArray::number(r % 7) + '\n';
            // Writing whenever the block passes 1 MiB bounds memory without a write per record;
            // the remainder goes out after the loop.
            if (block.size() > (1 << 20)) {
                f.write(block);
                block.clear();
            }
        }
        f.write(block);
        return p;
    }();
    return path;
}

void BM_OursIntoCaseTable(benchmark::State& state) {
    const QString in = csvFile();
    const QString out = benchDir().filePath(QStringLiteral("KVDProj.dbf"));
    for (auto _ : state) {
        const auto r = kv::dataimport::ImportDelimitedFile(in, out, {});
        // The header line must not be counted as a record, or this comparison fails.
        if (!r.ok || r.records != kRows) state.SkipWithError(r.error.toUtf8().constData());
    }
    state.counters["MB"] = double(QFileInfo(in).size()) / 1e6;
    state.counters["rows"] = kRows;
}

// Runs a peer process and reports its wall time.
void runPeer(benchmark::State& state, const QString& program, const QStringList& args) {
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError("peer not installed");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(program, args);
        // The -1 removes the default limit of 30 seconds. Process start-up is part of the measured
        // time.
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError(p.readAllStandardError().constData());
            return;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}

void BM_PythonCsvModule(benchmark::State& state) {
    const QString in = csvFile();
    // Python parses each row and keeps just a count, so this figure includes no storing.
    runPeer(state, QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import csv,sys\nn=0\nfor row in csv.reader(open(sys.argv[1], newline='', encoding='utf-8')): n+=1\n"),
             in});
}

void BM_Sqlite3Import(benchmark::State& state) {
    const QString in = csvFile();
    const QString db = benchDir().filePath(QStringLiteral("bench.sqlite"));
    // The .import command takes column names from the header only when it creates the table, hence
    // the removal here and the DROP before it.
    QFile::remove(db);
    runPeer(state, QStringLiteral("sqlite3"),
            {db, QStringLiteral("DROP TABLE IF EXISTS t;"), QStringLiteral(".import --csv %1 t").arg(in)});
}

}  // namespace

BENCHMARK(BM_OursIntoCaseTable)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PythonCsvModule)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Sqlite3Import)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
