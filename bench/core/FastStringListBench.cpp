// Counting 10^7 tokens of a Zipf-like text: FastStringList (sorted, Cumulate) next to
// std::unordered_map<QString, int> on the same token stream.

#include "core/FastStringList.h"

#include <benchmark/benchmark.h>

#include <QHash>
#include <QString>

#include <cmath>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Builds a random vocabulary and a stream of indices into it, then counts the stream with a sorted
// FastStringList and with a hash map. Both benchmarks take the corpus from the same cache, keyed
// by vocabulary size, so they count identical tokens and the cost of building it stays outside the
// timed loops.
constexpr int kTokens = 10'000'000;

struct Corpus {
    std::vector<QString> vocabulary;
    std::vector<int> stream;
};

const Corpus& corpus(int vocabularySize) {
    static std::unordered_map<int, Corpus> made;
    // References to elements of an unordered_map survive a rehash, so a corpus handed out earlier
    // stays valid when another size is added.
    auto it = made.find(vocabularySize);
    if (it != made.end()) return it->second;
    Corpus c;
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> letter(0, 25), length(2, 12);
    for (int i = 0; i < vocabularySize; ++i) {
        QString w;
        const int n = length(rng);
        for (int k = 0; k < n; ++k) w += QChar(char16_t(u'a' + letter(rng)));
        // The letters alone can repeat: "abc" drawn at 3 and at 7 becomes "abc3" and "abc7".
        w += QString::number(i);  // distinct words
        c.vocabulary.push_back(w);
    }
    // Word frequencies as in running text: rank r has weight 1/r.
    std::vector<double> weights(vocabularySize);
    // r counts from 0, hence the + 1, which also avoids a division by zero. With 1,000 words the
    // weights sum to about 7.49, so the first word makes up about 13% of the stream.
    for (int r = 0; r < vocabularySize; ++r) weights[r] = 1.0 / (r + 1);
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    c.stream.resize(kTokens);
    for (int& t : c.stream) t = pick(rng);
    return made.emplace(vocabularySize, std::move(c)).first->second;
}

void BM_FastStringListCumulate(benchmark::State& state) {
    const Corpus& c = corpus(int(state.range(0)));
    for (auto _ : state) {
        FastStringList list;
        list.SetSorted(true);
        for (int t : c.stream) list.Cumulate(c.vocabulary[t], 0, 1.0);
        benchmark::DoNotOptimize(list.Count());
        // Emptying the list is part of the timed work, as is the destruction of the map in the
        // other benchmark.
        list.ClearAll();
    }
    state.SetItemsProcessed(state.iterations() * kTokens);
}

void BM_UnorderedMapCount(benchmark::State& state) {
    const Corpus& c = corpus(int(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<QString, int> counts;
        for (int t : c.stream) ++counts[c.vocabulary[t]];
        benchmark::DoNotOptimize(counts.size());
    }
    state.SetItemsProcessed(state.iterations() * kTokens);
}

}  // namespace

BENCHMARK(BM_FastStringListCumulate)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UnorderedMapCount)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
