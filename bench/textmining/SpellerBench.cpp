// Suggestions for misspelt words from a dictionary of 300,000 words (the goal: under 20 ms a
// word), and the screening's similarity measure on its own. The words are made up with a fixed
// seed, lower case as the program's case-sensitive speller keeps them.

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

#include "textmining/HvSpellcheck.h"
#include "textmining/WordSimilarity.h"

namespace {

struct Fixture {
    std::unique_ptr<THvSpeller> speller;
    std::vector<QString> misspelt;
};

const Fixture& fixture() {
    static const Fixture f = [] {
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> len(4, 12), letter(0, 25);
        std::set<QString> words;
        while (words.size() < 300000) {
            QString w;
            for (int k = len(rng); k > 0; --k) w += QChar(u'a' + letter(rng));
            words.insert(w);
        }
        QString text;
        for (const QString& w : words) text += w + u'\n';
        Fixture out;
        out.speller = std::make_unique<THvSpeller>(true);
        out.speller->AddWords(text, true);
        out.speller->SetPhonetic(true);
        std::vector<QString> all(words.begin(), words.end());
        std::uniform_int_distribution<size_t> pick(0, all.size() - 1);
        for (int i = 0; i < 200; ++i) {
            QString w = all[pick(rng)];
            w[int(rng() % w.size())] = QChar(u'a' + letter(rng));  // one replaced letter
            out.misspelt.push_back(w);
        }
        return out;
    }();
    return f;
}

void BM_Suggestions300k(benchmark::State& state) {
    const Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.speller->Suggestions(f.misspelt[i++ % f.misspelt.size()], 0.66));
    }
}
BENCHMARK(BM_Suggestions300k)->Unit(benchmark::kMillisecond);

void BM_DamerauLevenshteinMin(benchmark::State& state) {
    const QString a = QStringLiteral("qualitative"), b = QStringLiteral("qualtiative");
    for (auto _ : state) benchmark::DoNotOptimize(WordSimilarity::DamerauLevenshteinMin(a, b, 0.66));
}
BENCHMARK(BM_DamerauLevenshteinMin);

}  // namespace
