// Every association statistic of the AI crosstab for 50 codes over 100,000 responses in five
// sentiment columns (the ordinal measures alone would be 5e9 pairs per code). Goal: < 1 s for
// the whole table, ranking for Spearman's rho included.

#include <benchmark/benchmark.h>

#include "ai/CrosstabStats.h"

#include <random>

namespace {

constexpr std::int64_t kBenchResponses = 100000;
constexpr int kBenchCodes = 50;
constexpr int kBenchColumns = 5;

const CrosstabStats::TDataMatrix& BenchMatrix()
{
    static const CrosstabStats::TDataMatrix m = [] {
        CrosstabStats::TDataMatrix d(kBenchResponses, kBenchCodes);
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> group(1, kBenchColumns);
        std::uniform_real_distribution<double> u(0, 1);
        for (std::int64_t i = 0; i < kBenchResponses; ++i) {
            const int g = group(rng);
            d.X()[size_t(i)] = g;
            for (int c = 0; c < kBenchCodes; ++c)
                d.Y(c)[size_t(i)] = u(rng) < 0.05 + 0.02 * g + 0.002 * c ? 1 : 0;
        }
        return d;
    }();
    return m;
}

void BM_CrosstabAllStatistics(benchmark::State& state)
{
    const CrosstabStats::TDataMatrix& m = BenchMatrix();
    for (auto _ : state) {
        double sum = 0;
        for (int kind = CrosstabStats::csChiSquare; kind <= CrosstabStats::csPearson; ++kind) {
            CrosstabStats::TDataMatrix ranked;
            const CrosstabStats::TDataMatrix* data = &m;
            if (kind == CrosstabStats::csSpearman) {
                ranked = m;
                CrosstabStats::RankAll(ranked);
                data = &ranked;
            }
            for (int c = 0; c < kBenchCodes; ++c) {
                double s = 0, p = 0;
                if (CrosstabStats::ComputeStatistic(CrosstabStats::TCrossStat(kind), *data, c, kBenchColumns, false, s, p))
                    sum += s + p;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CrosstabAllStatistics)->Unit(benchmark::kMillisecond);

// One statistic choice of the window: tau-b for every code.
void BM_CrosstabTauB(benchmark::State& state)
{
    const CrosstabStats::TDataMatrix& m = BenchMatrix();
    for (auto _ : state) {
        double sum = 0;
        for (int c = 0; c < kBenchCodes; ++c) {
            double s = 0, p = 0;
            if (CrosstabStats::ComputeStatistic(CrosstabStats::csTauB, m, c, kBenchColumns, false, s, p)) sum += s;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CrosstabTauB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
