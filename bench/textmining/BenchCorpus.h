#pragma once

// Synthetic text for the text-mining benchmarks: words of 2 to 10 random letters drawn from a
// vocabulary of 20,000 with Zipf-like frequencies (common words often, most words rarely).

#include <QString>

#include <random>
#include <vector>

namespace bench_corpus {

class ZipfWords {
public:
    explicit ZipfWords(unsigned seed) : rng_(seed) {
        std::uniform_int_distribution<int> len(2, 10), letter(0, 25);
        std::vector<double> weights;
        for (int w = 1; w <= 20000; ++w) {
            QString word;
            for (int k = len(rng_); k > 0; --k) word += QChar(u'a' + letter(rng_));
            vocabulary_.push_back(word);
            weights.push_back(1.0 / w);
        }
        zipf_ = std::discrete_distribution<int>(weights.begin(), weights.end());
    }
    // Words separated by blanks until the text holds at least chars characters.
    QString text(int chars) {
        QString t;
        while (t.size() < chars) t += vocabulary_[std::size_t(zipf_(rng_))] + u' ';
        return t;
    }

private:
    std::mt19937 rng_;
    std::vector<QString> vocabulary_;
    std::discrete_distribution<int> zipf_;
};

}  // namespace bench_corpus
