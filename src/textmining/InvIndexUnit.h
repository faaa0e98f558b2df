#pragma once

// The inverted word index over short text units (coded segments, paragraphs, sentences; one unit
// a line of the caller's list). A text becomes a bag of upper-cased letter runs and, on request,
// of the character n-grams of each word padded with "_"; texts in East-Asian scripts always get
// n-grams, of lengths chosen by their script. Units are compared by cosine over Freq x weight,
// the weight being the decimal idf log10(N / document frequency), or log10(N) for every term
// without idf weighting.
//
// Postings layout: one row per term, rows in term order, each a run of 3-byte FreqInfo records
// (RecNo: unsigned 16-bit unit number; Freq: unsigned 8-bit count capped at 255) in increasing
// RecNo. The 16-bit unit number limits an index to MaxUnits units: IndexStrings indexes the
// first MaxUnits lines of a longer list and tells the user how many were left out.
//
// The postings, norms and cross products belong to each index, so two windows that each keep an
// index do not overwrite each other's.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

#include "core/FastStringList.h"

#pragma pack(push, 1)
struct FreqInfo {
    quint16 RecNo;
    quint8 Freq;
};
#pragma pack(pop)
static_assert(sizeof(FreqInfo) == 3, "postings are 3-byte records");

class TInverseIndex {
public:
    static constexpr int MaxUnits = 65536;
    static constexpr int MaxFreq = 255;

    // Takes its stop set from StopWordsFrm::CustomStopList.
    TInverseIndex();

    // Replaces the list's content by the distinct terms of the text, each with its count as tag.
    void FastTextToWordFreqList(QStringView text, FastStringList& list, bool ngrams);
    // The same into a table of term -> count.
    void TextToTerms(QStringView text, QHash<QString, int>& terms, bool ngrams);

    // Indexes every line (the unit text follows the first TAB, the whole line without one).
    // `reserved` is kept for callers and not read.
    void IndexStrings(const QStringList& lines, int reserved, bool dropRareTerms, bool weightByIdf);
    // Computes every unit's norm; call once after IndexStrings, before searching.
    void GetSumOfSquares();
    // Scores the text against every unit and adds "average<TAB>queryId" to groupResults[g] for
    // every group g whose kept best scores average above MinNeighborScore. unitGroups is the
    // indexed list with each unit's group number as tag. Returns the number of lines added.
    int NewFindNeighbors(QStringView text, int queryId, const FastStringList& unitGroups,
                         std::vector<QStringList>& groupResults);
    // The words and terms that a set of texts has in common; each tag is the number of texts.
    void FindKeywords(const QStringList& texts, FastStringList& words, FastStringList& ngrams);
    void ClearAllIndex();

    // Keeps a row's best scores in increasing order (-1 marks an empty slot).
    static void OfferScore(std::vector<double>& row, double score);
    // The average of the filled slots; false when none is filled.
    static bool FilledAverage(const std::vector<double>& row, double& average);

    // --- State read by the clustering and by tests ---
    int Dimension = 0;
    int TermCount() const { return int(terms_.size()); }
    const QString& Term(int index) const { return terms_[index].text; }
    qint64 TermTotal(int index) const { return terms_[index].total; }
    int DocFreq(int index) const { return terms_[index].docFreq; }
    double Weight(int index) const { return terms_[index].weight; }
    // The position of a term, -1 when it is not indexed.
    int IndexOfTerm(const QString& term) const;
    const std::vector<FreqInfo>& InvIndex(int index) const { return postings_[index]; }
    const std::vector<double>& SumOfSquares() const { return sumOfSquares_; }
    const std::vector<double>& CrossProducts() const { return crossProducts_; }

    // --- Settings ---
    QSet<QString> IndexStopDict;  // exact upper-cased words to leave out
    QSet<int> TouchingDict;       // group numbers to leave out of a search
    int IndexNGram1 = 4;          // n-gram lengths of the last text read (0: none)
    int IndexNGram2 = 0;
    int NeighborsKept = 6;
    double MinNeighborScore = 0.2;

private:
    struct TermInfo {
        QString text;
        qint64 total = 0;
        int docFreq = 0;
        double weight = 0;
    };

    std::vector<TermInfo> terms_;
    std::vector<std::vector<FreqInfo>> postings_;
    QHash<QString, int> termPos_;
    std::vector<double> sumOfSquares_;
    std::vector<double> crossProducts_;
};
