#pragma once

// A Snowball stemmer chosen by the language name a model gives.

#include <QString>

#include <memory>

struct sb_stemmer;

class SnowballStemmer {
public:
    // The algorithm for a model's language name (compared in lower case, "english (porter)" and
    // the like included); empty when the name names none.
    static QString AlgorithmFor(const QString& languageName);

    // No stemmer when the algorithm is unknown or not available here (IsValid false).
    explicit SnowballStemmer(const QString& algorithm);
    ~SnowballStemmer();
    SnowballStemmer(const SnowballStemmer&) = delete;
    SnowballStemmer& operator=(const SnowballStemmer&) = delete;

    bool IsValid() const { return stemmer_ != nullptr; }
    QString Algorithm() const { return algorithm_; }
    // The stem of a word; the word itself without a stemmer.
    QString Stem(const QString& word) const;

private:
    QString algorithm_;
    sb_stemmer* stemmer_ = nullptr;
};
