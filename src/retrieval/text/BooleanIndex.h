#pragma once

// A word index for the boolean search: every unit's text is read once into its words (the
// maximal runs of letters and digits of the text as the search compares it), and a search is
// then answered from the words' unit lists without reading any text again.
//
// The index answers a term exactly as the scan of the text would when the term is made of
// letters and digits, with "*" and "?" wildcards at most: an occurrence of such a term that no
// letter or digit touches is a whole word of the text, and a wildcard candidate is grown over
// letters and digits only, so it is a whole word too. Any other term (phrases, "#", "[", "^#",
// punctuation) leaves the search to the texts.

#include <QHash>
#include <QString>

#include <vector>

#include "retrieval/text/BooleanSearch.h"

namespace TextRetrievalFrm {

class TBooleanIndex {
public:
    explicit TBooleanIndex(bool caseSensitive = false) : caseSensitive_(caseSensitive) {}
    bool CaseSensitive() const { return caseSensitive_; }
    // Adds the next unit; returns its number (0 for the first).
    int AddUnit(const QString& text);
    int UnitCount() const { return units_; }
    int WordCount() const { return int(postings_.size()); }

    // Whether a term of a search is one the index answers (see above).
    static bool Answers(const ScanTerm& term);
    // The units holding the term as bits (bit u of word u / 64); false when the index cannot
    // answer it.
    bool TermUnits(const ScanTerm& term, bool wholeWords, std::vector<quint64>& bits) const;

private:
    bool caseSensitive_;
    int units_ = 0;
    QHash<QString, std::vector<quint32>> postings_;  // units in increasing order, each once
    QString compared_;                               // the last text as compared, for its storage
};

// The units of the index where the search's expression holds, in increasing order, with the
// number of term entries present in each (what ResetCounts, FindTokenInstr and Evaluate give for
// the unit's text). False, with nothing filled, when the index compares letter case otherwise
// than the search or a term is not one it answers: the caller then reads the texts.
bool IndexHits(const TBooleanSearch& search, const TBooleanIndex& index, std::vector<int>& units,
               std::vector<int>* counts = nullptr);

}  // namespace TextRetrievalFrm
