#pragma once

// The categoriser inside the content-analysis engine: finds the entries of a dictionary in a
// text and reports the categories found, each with the sum of its entries' values, the number of
// matches and the expressions that matched.
//
// Matching rules
// - A dictionary entry is one word or a phrase of words joined by "_" ("SOCIAL_WORKER"). Letter
//   case never matters: entries and texts are compared in upper case.
// - Word characters are letters, digits and the accepted characters the engine is given.
//   Embedded characters belong to a word only between two word characters ("don't", "well-being"
//   with "'" and "-" embedded), so "WELL" does not match inside "well-being" then.
// - Within a word of an entry, "*" stands for any run of word characters (also none), "?" for
//   exactly one word character and "#" for one digit; every other character stands for itself.
// - A word of an entry matches only a whole word of the text: no word character (nor an embedded
//   character followed by one) directly before or after. The words of a phrase are separated in
//   the text by one or more blanks (spaces, TABs or line breaks); punctuation between them breaks
//   the phrase.
// - Characters other than word characters and wildcards inside an entry ("COVID-19", "C++") must
//   occur literally in the text.
// - The text is read from left to right. At each place the entry with the most words wins, then
//   the longest entry (by characters), then the first in the dictionary; the matched stretch is
//   consumed, so matches never overlap and one stretch of text counts once.
// - A matched stretch that an entry of the exclusion list matches as a whole (same pattern rules)
//   is not counted. An excluded phrase is read like an entry and passed over, so no entry counts
//   inside it ("NOT_AT_ALL" excluded: "at" in "not at all" does not count for "AT").
// - An entry that belongs to several categories counts once for each. A match adds the entry's
//   value (a number, "." or "," as decimal separator; 1 when the value cannot be read) to its
//   category's value and 1 to its count.
// - Aliases (from a substitution list or a lemmatiser) make a further word or phrase match
//   wherever the entry it stands for would: "CHILDREN" aliased to "CHILD" counts for every
//   category of the entry "CHILD". Only entries without wildcards take aliases.
// - The matched expression of a match is the matched stretch of the text in upper case, exactly
//   as it stands (blanks kept), so that it can be found again in the same text.

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>

namespace hvCommon {

struct CategoryFound {
    QString category;
    double value = 0.0;       // the sum of the matched entries' values
    int count = 0;            // the number of matches
    QStringList expressions;  // distinct, in order of first appearance
};

struct WordCharacters {
    QString accepted;  // further characters that belong to words
    QString embedded;  // characters that belong to a word only between word characters
};

class CategorisationEngine {
public:
    // dictionary: lines "category TAB entry TAB value"; exclusions: one entry per line; aliases:
    // (alias, entry) pairs. Empty entries are ignored. Throws std::runtime_error when the
    // dictionary cannot be compiled.
    void Configure(const QStringList& dictionary, const QStringList& exclusions, const WordCharacters& chars = {},
                   const QVector<std::pair<QString, QString>>& aliases = {});
    void Clear();
    bool IsConfigured() const { return configured_; }

    // The categories found in the text, sorted by name.
    QVector<CategoryFound> Categorise(const QString& text) const;

    // The regular expression of one entry.
    static QString EntryPattern(const QString& entry, const WordCharacters& chars = {});
    // The character class of word characters, as a regular-expression class.
    static QString WordClass(const WordCharacters& chars);

private:
    struct Entry {
        QString text;
        QVector<std::pair<QString, double>> categories;  // category, value
        bool excluded = false;  // an excluded phrase: matched only to be passed over
    };
    QVector<Entry> entries_;  // in the order of the alternation
    QRegularExpression all_;
    QVector<QRegularExpression> exclusions_;
    bool configured_ = false;
};

}  // namespace hvCommon
