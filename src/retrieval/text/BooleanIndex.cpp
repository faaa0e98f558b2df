/*
 * Answers a boolean search from per-word lists of unit numbers. Adding a unit cuts its compared
 * text into words and appends the unit's number to each word's list. A search turns its terms into
 * bit sets over the units, and the compiled expression combines those sets 64 units at a time. One
 * term the index cannot answer makes the whole search return false, so that the caller can read
 * the texts instead.
 */
#include "retrieval/text/BooleanIndex.h"

#include "textmining/WideMatch.h"

namespace TextRetrievalFrm {

namespace {

// An empty string is refused, so an empty term, or a pattern such as "*" that has no literal
// fragment, is left to the scan.
bool wordCharacters(const QString& text, bool wildcards) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (!c.isLetterOrNumber() && !(wildcards && (c == u'*' || c == u'?'))) return false;
    return true;
}

void setBit(std::vector<quint64>& bits, quint32 unit) {
    // Unit 70 becomes bit 6 of word 1. The one is 64 bits wide because the shift goes up to 63.
    bits[unit / 64] |= quint64(1) << (unit % 64);
}

}  // namespace

int TBooleanIndex::AddUnit(const QString& text) {
    const quint32 unit = quint32(units_++);
    ComparedText(text, caseSensitive_, compared_);
    const QChar* s = compared_.constData();
    const qsizetype n = compared_.size();
    for (qsizetype i = 0; i < n;) {
        if (!s[i].isLetterOrNumber()) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && s[j].isLetterOrNumber()) ++j;
        std::vector<quint32>& list = postings_[QString(s + i, j - i)];
        // Unit numbers only grow, so a word repeated within a unit can only meet its own number at
        // the back of the list.
        if (list.empty() || list.back() != unit) list.push_back(unit);
        i = j;
    }
    return int(unit);
}

bool TBooleanIndex::Answers(const ScanTerm& term) {
    if (term.literalHash) return false;
    if (!term.pattern) return wordCharacters(term.term, false);
    // "#", "[" and "_" are patterns the words alone cannot answer; "*" and "?" grow over letters
    // and digits only when the term has no other characters.
    return wordCharacters(term.term, true) && wordCharacters(term.fragment, false) && term.separators.isEmpty() &&
           term.lb == 0 && term.la == 0;
}

bool TBooleanIndex::TermUnits(const ScanTerm& term, bool wholeWords, std::vector<quint64>& bits) const {
    if (!Answers(term)) return false;
    // Rounds up to whole words: 65 units need two.
    bits.assign(size_t(units_ + 63) / 64, 0);
    const auto add = [&](const std::vector<quint32>& list) {
        for (quint32 u : list) setBit(bits, u);
    };
    if (!term.pattern && wholeWords) {
        const auto it = postings_.constFind(term.term);
        // A word no unit holds is still an answer: the bits stay clear and the result is true.
        if (it != postings_.constEnd()) add(*it);
        return true;
    }
    // A term found inside a word, or a wildcard pattern: every word is tried as the scan tries
    // the word around each place the term's literal part occurs.
    for (auto it = postings_.constBegin(); it != postings_.constEnd(); ++it) {
        const QString& word = it.key();
        const bool hit = term.pattern ? word.contains(term.fragment) && WideMatch::isWideMatch(term.wildcard, word)
                                      : word.contains(term.term);
        if (hit) add(it.value());
    }
    return true;
}

bool IndexHits(const TBooleanSearch& search, const TBooleanIndex& index, std::vector<int>& units,
               std::vector<int>* counts) {
    units.clear();
    if (counts) counts->clear();
    const TBooleanSearch::Options& options = search.SearchOptions();
    if (options.caseSensitive != index.CaseSensitive() || !search.Expression().Valid()) return false;
    const std::vector<ScanTerm>& terms = search.ScanTerms();
    std::vector<std::vector<quint64>> present(terms.size());
    // Set i belongs to term i, the number the compiled program uses for it.
    for (size_t i = 0; i < terms.size(); ++i)
        if (!index.TermUnits(terms[i], options.wholeWords, present[i])) return false;
    const size_t words = size_t(index.UnitCount() + 63) / 64;
    const std::vector<quint64> hits = search.Expression().EvaluateBits(present, words, index.UnitCount());
    for (size_t w = 0; w < words; ++w)
        for (quint64 bits = hits[w]; bits != 0; bits &= bits - 1) {
            const int unit = int(w * 64) + __builtin_ctzll(bits);
            units.push_back(unit);
            if (!counts) continue;
            int n = 0;
            // Counts term entries, so a term typed twice adds two, and one under NOT adds one
            // where it is present.
            for (const std::vector<quint64>& p : present) n += int((p[w] >> (unit % 64)) & 1);
            counts->push_back(n);
        }
    return true;
}

}  // namespace TextRetrievalFrm
