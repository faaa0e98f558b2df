// Clustering N sentence-like units by their wording: the inverted index, the similarity matrix,
// the average-linkage merges with the spill of the 16-bit matrix, and one cut. The units are
// made of words drawn from a vocabulary of 4,000 with Zipf-like frequencies, 6 to 20 words each.
// Reports the seconds of each phase and the process's peak resident memory in MB ("PeakMB"; the
// largest N run so far sets it, so run one size per process for a clean figure:
// --benchmark_filter=Cluster/20000).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <random>

#include "core/FastStringList.h"
#include "retrieval/text/HCluster.h"
#include "textmining/InvIndexUnit.h"

namespace {

QStringList makeUnits(int n) {
    std::mt19937 random(42);
    std::vector<double> weights;
    for (int k = 1; k <= 4000; ++k) weights.push_back(1.0 / k);
    std::discrete_distribution<int> word(weights.begin(), weights.end());
    std::uniform_int_distribution<int> length(6, 20);
    QStringList units;
    units.reserve(n);
    for (int i = 0; i < n; ++i) {
        QString text;
        for (int w = length(random); w > 0; --w) {
            // Letters only: the index reads letter runs as words.
            int k = word(random);
            QString token;
            do {
                token += QChar(u'a' + k % 26);
                k /= 26;
            } while (k > 0);
            text += token + u' ';
        }
        units << QString::number(i) + u'\t' + text;
    }
    return units;
}

double peakMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void Cluster(benchmark::State& state) {
    const int n = int(state.range(0));
    const QStringList units = makeUnits(n);
    QTemporaryDir dir;
    double indexing = 0, similarity = 0, merging = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        TInverseIndex index;
        index.IndexStopDict.clear();
        index.IndexStrings(units, 0, false, true);
        indexing = t.nsecsElapsed() / 1e9;
        t.restart();
        TMyCluster c(n, dir.path());
        c.ComputeSimilarityMatrix(index);
        similarity = t.nsecsElapsed() / 1e9;
        t.restart();
        c.Execute();
        merging = t.nsecsElapsed() / 1e9;
        FastStringList cut;
        benchmark::DoNotOptimize(c.BringClusters(0.25f, 3, cut));
    }
    state.counters["IndexSeconds"] = indexing;
    state.counters["SimilaritySeconds"] = similarity;
    state.counters["MergeSeconds"] = merging;
    state.counters["PeakMB"] = peakMB();
}
BENCHMARK(Cluster)->Arg(2000)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
