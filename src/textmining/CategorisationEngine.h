#pragma once

// The categorisation engine: finds the entries of a model's dictionary in a text and reports the
// categories found, each with its frequency, and the expressions that matched.
//
// Matching rules
// - A dictionary entry is one word or a phrase of words joined by "_" ("SOCIAL_WORKER"). Letter
//   case never matters: entries and texts are compared in upper case.
// - Within a word of an entry, "*" stands for any run of word characters (also none), "?" for
//   exactly one word character and "#" for one digit; every other character stands for itself.
//   Word characters are letters and digits.
// - A word of an entry matches only a whole word of the text: no letter or digit directly before
//   or after. The words of a phrase are separated in the text by one or more blanks (spaces, TABs
//   or line breaks); punctuation between them breaks the phrase.
// - Characters other than letters, digits and wildcards inside an entry ("COVID-19", "C++") must
//   occur literally in the text.
// - The text is read from left to right. At each place the entry with the most words wins, then
//   the longest entry (by characters), then the first in the dictionary; the matched stretch is
//   consumed, so matches never overlap and one stretch of text counts once.
// - A matched stretch that an entry of the exclusion list matches as a whole (same pattern rules)
//   is not counted.
// - An entry that belongs to several categories counts once for each. A match adds the entry's
//   value (a number, "." or "," as decimal separator; 1 when the value cannot be read) to its
//   category; the category's frequency is the sum rounded to the nearest integer, halves to even.
//   A category whose frequency rounds to 0 is not reported.
// - The matched expression of a match is the matched stretch of the text in upper case, exactly
//   as it stands (blanks kept), so that it can be found again in the same text.

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>

namespace NewLXClass {

struct CategoryFound {
    QString category;
    int frequency = 0;
    QStringList expressions;  // distinct, in order of first appearance
};

class CategorisationEngine {
public:
    // dictionary: lines "category TAB entry TAB value"; exclusions: one entry per line. Empty
    // entries are ignored. Throws std::runtime_error when the dictionary cannot be compiled.
    void Configure(const QStringList& dictionary, const QStringList& exclusions);
    void Clear();
    bool IsConfigured() const { return configured_; }

    // The categories found in the text, sorted by name.
    QVector<CategoryFound> Categorise(const QString& text) const;

    // The regular expression of one entry (exposed for the highlighting and the tests).
    static QString EntryPattern(const QString& entry);

private:
    struct Entry {
        QString text;
        QVector<std::pair<QString, double>> categories;  // category, value
    };
    QVector<Entry> entries_;  // in the order of the alternation
    QRegularExpression all_;
    QVector<QRegularExpression> exclusions_;
    bool configured_ = false;
};

}  // namespace NewLXClass
