// The multivariate engines next to their peers on the same data: Jaccard similarities of 2,000
// codes with their average-linkage clustering against scipy (pdist + linkage), MDS of 500 points
// with 100 Guttman iterations from the classical start against numpy + sklearn's smacof, and the
// correspondence analysis of a 200 x 1,000 table against numpy's SVD.

#include "multivariate/cooccurrence/AverageLinkage.h"
#include "multivariate/cooccurrence/SimilarityIndexes.h"
#include "multivariate/numeric/MDS.h"
#include "multivariate/numeric/OrdixCA.h"
#include "statistics/Pmat3.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kCodes = 2000;
constexpr int kUnits = 600;
constexpr int kPoints = 500;
constexpr int kIterations = 100;
constexpr int kRows = 200;
constexpr int kCols = 1000;
constexpr int kAxes = 3;

// Inputs shared by the C++ engines and the python peers. The two flat vectors are stored row by
// row, so cell (i, j) is at i * columns + j, counted from 0.
struct Data {
    std::vector<std::vector<std::uint8_t>> occurrence;  // units x codes
    std::vector<std::vector<int>> counts;                // codes x codes
    std::vector<double> distances;                       // points x points
    std::vector<double> table;                           // rows x cols
};

// Built once, on the first call, and then shared. The benchmarks call it before their loops, which
// keeps the cost of building out of their times. All parts draw from one generator in sequence, so
// adding or removing a draw changes everything generated after it.
const Data& data()
{
    static const Data d = [] {
        Data out;
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> u(0, 1);
        std::vector<double> rate(kCodes);
        // Each code gets its own frequency, from 2% to 32% of the units, so that common and rare
        // codes are both present.
        for (double& r : rate) r = 0.02 + 0.3 * u(rng);
        out.occurrence.assign(kUnits, std::vector<std::uint8_t>(kCodes, 0));
        // Rounds up to whole 64-bit words: 600 units need 10 words, and the 40 bits left over stay
        // zero and add nothing to the counts.
        const int words = (kUnits + 63) / 64;
        std::vector<std::vector<std::uint64_t>> bits(kCodes, std::vector<std::uint64_t>(words, 0));
        for (int i = 0; i < kUnits; ++i)
            for (int j = 0; j < kCodes; ++j)
                if (u(rng) < rate[j]) {
                    out.occurrence[i][j] = 1;
                    // The same occurrence is kept as one bit per unit: unit 130 is bit 2 of word
                    // 2.
                    bits[j][i / 64] |= std::uint64_t{1} << (i % 64);
                }
        out.counts.assign(kCodes, std::vector<int>(kCodes, 0));
        for (int a = 0; a < kCodes; ++a)
            for (int b = a; b < kCodes; ++b) {
                int c = 0;
                // Units where both codes occur are the bits set in both, so a pair takes 10 word
                // operations instead of 600 comparisons. With a equal to b this gives the code's
                // own frequency, which lands on the diagonal.
                for (int w = 0; w < words; ++w) c += std::popcount(bits[a][w] & bits[b][w]);
                out.counts[a][b] = out.counts[b][a] = c;
            }
        std::normal_distribution<double> g(0, 1);
        std::vector<std::vector<double>> pts(kPoints, std::vector<double>(4));
        // The spread falls from axis to axis. The first two carry 34 of the 36.74 units of
        // variance, so a map in two dimensions fits well but not perfectly.
        const double spread[4] = {5, 3, 1.5, 0.7};
        for (auto& p : pts)
            for (int k = 0; k < 4; ++k) p[k] = g(rng) * spread[k];
        out.distances.resize(static_cast<std::size_t>(kPoints) * kPoints);
        for (int i = 0; i < kPoints; ++i)
            for (int j = 0; j < kPoints; ++j) {
                double s = 0;
                for (int k = 0; k < 4; ++k) s += (pts[i][k] - pts[j][k]) * (pts[i][k] - pts[j][k]);
                out.distances[static_cast<std::size_t>(i) * kPoints + j] = std::sqrt(s);
            }
        std::poisson_distribution<int> poisson(3.0);
        out.table.resize(static_cast<std::size_t>(kRows) * kCols);
        // Poisson counts with a mean of 3, plus 10 in a repeating pattern that gives the analysis
        // some structure, plus 1 where the row equals the column modulo 200. That last 1 reaches
        // every row and column, so no total is zero; correspondence analysis divides by these
        // totals. Cell (0, 0) gets 11 on top of its draw, cell (1, 1) only 1.
        for (int i = 0; i < kRows; ++i)
            for (int j = 0; j < kCols; ++j)
                out.table[static_cast<std::size_t>(i) * kCols + j] =
                    poisson(rng) + ((i * 7 + j * 3) % 50 < 5 ? 10 : 0) + (i == j % kRows ? 1 : 0);
        return out;
    }();
    return d;
}

void BM_SimilarityAndClustering(benchmark::State& state)
{
    const Data& d = data();
    for (auto _ : state) {
        // Copying the counts into a new matrix is left out of the time. Each pass needs its own
        // copy, as the steps below work on m in turn.
        state.PauseTiming();
        sMatrix m(kCodes, kCodes);
        for (int i = 0; i < kCodes; ++i) {
            // RecallRow counts rows from 1, but the pointer it returns is indexed from 0.
            float* row = m.RecallRow(i + 1);
            for (int j = 0; j < kCodes; ++j) row[j] = static_cast<float>(d.counts[i][j]);
        }
        state.ResumeTiming();
        KMisc::TCrossArray cross;
        SimilarityIndexes::TSimilarityRange range;
        // Has to run before the clustering, which takes the same matrix m; the joins found there
        // then go to PRETRE, and all three steps are timed.
        SimilarityIndexes::ComputeCodeSimilarities(m, kCodes, SimilarityIndexes::Jaccard, cross, range);
        VMatrix schedule(1, kCodes);
        const AverageLinkage::TJoinList joins = AverageLinkage::CLUSV(m, kCodes, schedule);
        benchmark::DoNotOptimize(AverageLinkage::PRETRE(kCodes, joins));
    }
}
BENCHMARK(BM_SimilarityAndClustering)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Mds(benchmark::State& state)
{
    const Data& d = data();
    for (auto _ : state) {
        // Unlike the clustering benchmark, this one includes filling the matrix in its time,
        // 250,000 calls of SetVal.
        Ordixdyn::T2dMatrix m(kPoints, kPoints);
        for (int i = 0; i < kPoints; ++i)
            for (int j = 0; j < kPoints; ++j) m.SetVal(i + 1, j + 1, d.distances[static_cast<std::size_t>(i) * kPoints + j]);
        TMDS mds;
        mds.Scale = 1;
        mds.ClassicalStart = true;
        mds.ComputeMDS(m, 2, 0, kIterations);
        benchmark::DoNotOptimize(mds.Stress);
    }
}
BENCHMARK(BM_Mds)->Unit(benchmark::kSecond)->Iterations(1);

void BM_CorrespondenceAnalysis(benchmark::State& state)
{
    const Data& d = data();
    for (auto _ : state) {
        Ordixdyn2::T2dMatrix t(kRows, kCols);
        for (int i = 0; i < kRows; ++i)
            for (int j = 0; j < kCols; ++j) t.SetVal(i + 1, j + 1, d.table[static_cast<std::size_t>(i) * kCols + j]);
        int axes = kAxes;
        // Starts empty on each pass and is filled by Do_CA, whose result is read straight after
        // the call.
        std::unique_ptr<TCAResults> results;
        Do_CA(t, axes, results);
        benchmark::DoNotOptimize(results->EigenResults.GetVal(1, 1));
    }
}
BENCHMARK(BM_CorrespondenceAnalysis)->Unit(benchmark::kSecond)->Iterations(1);

// The python peers time themselves; their figures are reported as manual times and counters.
void BM_PythonPeers(benchmark::State& state)
{
    const Data& d = data();
    QTemporaryDir dir;
    // Writes one line per row with spaces between cells. Seventeen significant digits are enough
    // for a double to be read back exactly, so the peers work on the same values.
    auto write = [&](const QString& name, int rows, int cols, auto cell) {
        QByteArray text;
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < cols; ++j) {
                if (j) text += ' ';
                text += QByteArray::number(cell(i, j), 'g', 17);
            }
            text += '\n';
        }
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::WriteOnly)) f.write(text);
    };
    write("occurrence.txt", kUnits, kCodes, [&](int i, int j) { return double(d.occurrence[i][j]); });
    write("distances.txt", kPoints, kPoints, [&](int i, int j) { return d.distances[static_cast<std::size_t>(i) * kPoints + j]; });
    write("table.txt", kRows, kCols, [&](int i, int j) { return d.table[static_cast<std::size_t>(i) * kCols + j]; });
    const QString python = QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    for (auto _ : state) {
        QProcess p;
        p.start(python, {QStringLiteral(KV_BENCH_SCRIPT), dir.path(), QString::number(kIterations), QString::number(kAxes)});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("the python3-scipy / python3-sklearn reference failed");
            return;
        }
        // The script prints its times in seconds, separated by any white space. A missing figure
        // is read as 0, because value() then returns an empty string.
        const QStringList times = QString::fromUtf8(p.readAllStandardOutput()).simplified().split(u' ');
        const double cluster = times.value(0).toDouble(), mds = times.value(1).toDouble(), ca = times.value(2).toDouble();
        // Only the first three times are added up; the fourth is reported as a counter. Output of
        // 2 3 1 1.5 gives an iteration time of 6 seconds.
        state.SetIterationTime(cluster + mds + ca);
        state.counters["scipy_cluster_s"] = cluster;
        state.counters["sklearn_mds_s"] = mds;
        state.counters["numpy_ca_s"] = ca;
        state.counters["scipy_pdist_linkage_s"] = times.value(3).toDouble();
    }
}
BENCHMARK(BM_PythonPeers)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace

// No Qt application object is made here; waitForFinished blocks by itself and needs no event loop.
BENCHMARK_MAIN();
