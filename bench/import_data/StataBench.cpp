// Writing and reading 1,000,000 observations of 50 variables as a release-118 file, next to
// pandas doing the same with the same table (run as a subprocess when it is installed).

#include "import/data/StataObj2.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kRows = 1000000;

QTemporaryDir& benchDir() {
    static QTemporaryDir dir;
    return dir;
}

QString ourFile() {
    return benchDir().filePath(QStringLiteral("ours.dta"));
}

// The same table as pandas_stata.py: 10 byte, 10 int, 10 long, 5 float, 10 double, 5 str10.
bool writeTable(const QString& path, qint64 rows) {
    TStataObj st;
    if (!st.CreateStataFile(path, TStataObj::kRelease118)) return false;
    for (int c = 0; c < 10; ++c) st.AddVariable(QStringLiteral("b%1").arg(c), QString(), skByte);
    for (int c = 0; c < 10; ++c) st.AddVariable(QStringLiteral("i%1").arg(c), QString(), skInt);
    for (int c = 0; c < 10; ++c) st.AddVariable(QStringLiteral("l%1").arg(c), QString(), skLong);
    for (int c = 0; c < 5; ++c) st.AddVariable(QStringLiteral("f%1").arg(c), QString(), skFloat);
    for (int c = 0; c < 10; ++c) st.AddVariable(QStringLiteral("d%1").arg(c), QString(), skDouble);
    for (int c = 0; c < 5; ++c) st.AddVariable(QStringLiteral("s%1").arg(c), QString(), 9, skString);
    if (!st.StoreHeader(0)) return false;
    QStringList words;
    for (int k = 0; k < 1000; ++k) words << QStringLiteral("w%1").arg(k, 8, 10, QLatin1Char('0'));
    for (qint64 r = 0; r < rows; ++r) {
        st.Append();
        int j = 0;
        for (int c = 0; c < 10; ++c) st.SaveAsInteger(j++, (r * 31 + c) % 100);
        for (int c = 0; c < 10; ++c) st.SaveAsInteger(j++, (r * 31 + c) % 30000);
        for (int c = 0; c < 10; ++c) st.SaveAsInteger(j++, r * 7 + c);
        for (int c = 0; c < 5; ++c) st.SaveAsDouble(j++, double(r) * 0.5 + c);
        for (int c = 0; c < 10; ++c) st.SaveAsDouble(j++, double(r) * 0.25 + c);
        for (int c = 0; c < 5; ++c) st.SaveAsString(j++, words[int((r + c) % 1000)]);
        if (!st.Post(true)) return false;
    }
    return st.FinalizeStataFile(true);
}

void BM_OursWrite(benchmark::State& state) {
    for (auto _ : state)
        if (!writeTable(ourFile(), kRows)) state.SkipWithError("writing failed");
    state.counters["rows"] = double(kRows);
}

void BM_OursRead(benchmark::State& state) {
    if (!QFile::exists(ourFile()) && !writeTable(ourFile(), kRows)) {
        state.SkipWithError("writing failed");
        return;
    }
    for (auto _ : state) {
        TStataObj st;
        if (!st.OpenStataFile(ourFile())) {
            state.SkipWithError("reading failed");
            return;
        }
        double sum = 0;
        qsizetype chars = 0;
        for (st.First(); !st.Eof(); st.Next()) {
            for (int j = 0; j < 45; ++j) sum += st.ReadVarAsFloat(j, false);
            for (int j = 45; j < 50; ++j) chars += st.ReadVarAsString(j, false).size();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(chars);
    }
}

// pandas times its own steps; the process start and the table building are not counted.
QJsonObject pandasTimes() {
    static const QJsonObject times = [] {
        for (const QString& exe : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
            QProcess p;
            p.start(exe, {QStringLiteral(KV_BENCH_DIR "/pandas_stata.py"),
                          benchDir().filePath(QStringLiteral("pandas.dta")), QString::number(kRows)});
            if (p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        }
        return QJsonObject();
    }();
    return times;
}

void pandasStep(benchmark::State& state, const char* step) {
    const QJsonObject t = pandasTimes();
    if (t.isEmpty()) {
        state.SkipWithError("pandas is not installed");
        return;
    }
    for (auto _ : state) state.SetIterationTime(t[QLatin1String(step)].toDouble());
}

void BM_PandasWrite(benchmark::State& state) {
    pandasStep(state, "write");
}
void BM_PandasRead(benchmark::State& state) {
    pandasStep(state, "read");
}

BENCHMARK(BM_OursWrite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OursRead)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PandasWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PandasRead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
