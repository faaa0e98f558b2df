// Suggestions for misspelt words from a dictionary of 300,000 words (the goal: under 20 ms a
// word), and the screening's similarity measure on its own. The words are made up with a fixed
// seed: random letters in lower case as the program's case-sensitive speller keeps them, and
// syllable words in upper case for a dictionary dense with near neighbours.

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <iterator>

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

// Words made of common syllables in upper case, as a speller that is not case-sensitive keeps
// them: many words lie one edit apart and share Soundex keys, so every search scores and ranks
// dozens of candidates. Misspelt by one replacement, deletion, insertion or neighbour swap.
const Fixture& denseFixture() {
    static const Fixture f = [] {
        static const char* const syllables[] = {
            "BA", "BE", "CON", "DE", "DIS", "ER", "EX", "FOR", "GA", "IN", "ING", "KA", "LA", "LE", "LI", "LO",
            "MA", "MEN", "MI", "NA", "NE", "NO", "PER", "PRE", "PRO", "RA", "RE", "RI", "SA", "SE", "SI", "STA",
            "TA", "TE", "TER", "TI", "TION", "TO", "TRA", "UN", "VA", "VER"};
        const int count = int(std::size(syllables));
        std::mt19937 rng(17);
        std::uniform_int_distribution<int> parts(2, 4), pick(0, count - 1), letter(0, 25);
        std::set<QString> words;
        while (words.size() < 300000) {
            QString w;
            for (int k = parts(rng); k > 0; --k) w += QLatin1String(syllables[pick(rng)]);
            words.insert(w);
        }
        QString text;
        for (const QString& w : words) text += w + u'\n';
        Fixture out;
        out.speller = std::make_unique<THvSpeller>(false);
        out.speller->AddWords(text, true);
        out.speller->SetPhonetic(true);
        std::vector<QString> all(words.begin(), words.end());
        std::uniform_int_distribution<size_t> anyWord(0, all.size() - 1);
        for (int i = 0; i < 200; ++i) {
            QString w = all[anyWord(rng)];
            const int pos = int(rng() % (w.size() - 1));
            const QChar c(u'A' + letter(rng));
            switch (i % 4) {
                case 0: w[pos] = c; break;
                case 1: w.remove(pos, 1); break;
                case 2: w.insert(pos, c); break;
                default: std::swap(w[pos], w[pos + 1]); break;
            }
            out.misspelt.push_back(w);
        }
        return out;
    }();
    return f;
}

void BM_SuggestionsDense300k(benchmark::State& state) {
    const Fixture& f = denseFixture();
    size_t i = 0;
    qint64 lines = 0;
    for (auto _ : state) {
        const QString out = f.speller->Suggestions(f.misspelt[i++ % f.misspelt.size()], 0.66);
        lines += out.count(u'\n');
        benchmark::DoNotOptimize(out);
    }
    // How many words each search offers, so that a fast time is not the time of an empty answer.
    state.counters["suggestions"] = benchmark::Counter(double(lines) / double(state.iterations()));
}
BENCHMARK(BM_SuggestionsDense300k)->Unit(benchmark::kMillisecond);

void BM_Suggestions300k(benchmark::State& state) {
    const Fixture& f = fixture();
    size_t i = 0;
    qint64 lines = 0;
    for (auto _ : state) {
        const QString out = f.speller->Suggestions(f.misspelt[i++ % f.misspelt.size()], 0.66);
        lines += out.count(u'\n');
        benchmark::DoNotOptimize(out);
    }
    // How many words each search offers, so that a fast time is not the time of an empty answer.
    state.counters["suggestions"] = benchmark::Counter(double(lines) / double(state.iterations()));
}
BENCHMARK(BM_Suggestions300k)->Unit(benchmark::kMillisecond);

void BM_DamerauLevenshteinMin(benchmark::State& state) {
    const QString a = QStringLiteral("qualitative"), b = QStringLiteral("qualtiative");
    for (auto _ : state) benchmark::DoNotOptimize(WordSimilarity::DamerauLevenshteinMin(a, b, 0.66));
}
BENCHMARK(BM_DamerauLevenshteinMin);

}  // namespace
