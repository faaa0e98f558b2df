// Word frequencies over 20,000 units of 10 KB (KV_BENCH_UNITS sets the number), next to
// Python's collections.Counter over the same words.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BenchCorpus.h"
#include "core/FastStringList.h"
#include "textmining/WordFreqFrm.h"

namespace word_freq_bench {
namespace {

// The list is built on the first call and then shared, and both benchmarks call this before their
// timed loops, so building the text is not measured.
const QStringList& units() {
    static const QStringList out = [] {
        const char* env = std::getenv("KV_BENCH_UNITS");
        // Text that is not a number gives 0, which leaves the list empty.
        const int count = env ? std::atoi(env) : 20000;
        bench_corpus::ZipfWords words(11);
        QStringList list;
        for (int i = 0; i < count; ++i) list << words.text(10 * 1024);
        return list;
    }();
    return out;
}

void BM_WordFrequencies(benchmark::State& state) {
    const QStringList& texts = units();
    for (auto _ : state) {
        WordFreqFrm::TWordFreqRun run(false);
        for (int i = 0; i < texts.size(); ++i) run.AddUnit(texts[i], i + 1);
        run.Finish();
        // WordFreqList lives outside run, so its count is taken before the reset.
        state.counters["words"] = WordFreqFrm::WordFreqList.Count();
        WordFreqFrm::ResetWordFreq();
    }
}
BENCHMARK(BM_WordFrequencies)->Unit(benchmark::kSecond)->Iterations(1);

// The reference times its own counting; reported as manual time.
void BM_PythonCounter(benchmark::State& state) {
    QTemporaryDir dir;
    {
        // The enclosing block closes the file, flushing QFile's buffer, before the script opens
        // it.
        QFile f(dir.filePath("units.txt"));
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the units");
            return;
        }
        f.write(units().join(u'\n').toUtf8());
    }
    const QString python = QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    for (auto _ : state) {
        QProcess p;
        p.start(python, {QStringLiteral(KV_COUNTER_SCRIPT), dir.filePath("units.txt")});
        // -1 lifts the default 30-second limit; a process that never started also returns false
        // here.
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("the Counter reference failed");
            return;
        }
        // Expects seconds, one space, then the word count: "1.5 42000" reports 1.5 s and 42000
        // words. A missing field reads as 0, since value() returns an empty string past the end.
        const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(u' ');
        state.SetIterationTime(out.value(0).toDouble());
        state.counters["words"] = out.value(1).toDouble();
    }
}
BENCHMARK(BM_PythonCounter)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace word_freq_bench
