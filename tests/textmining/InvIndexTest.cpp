#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "core/FastStringList.h"
#include "core/ScriptedUi.h"
#include "core/StopWordsFrm.h"
#include "textmining/InvIndexUnit.h"

namespace inv_index_test {

namespace {

std::map<QString, int> termsOf(TInverseIndex& index, QStringView text, bool ngrams) {
    FastStringList list;
    index.FastTextToWordFreqList(text, list, ngrams);
    std::map<QString, int> out;
    for (int i = 0; i < list.Count(); ++i) out[list.Strings(i)] = int(list.Tag(i));
    return out;
}

class InvIndexTest : public ::testing::Test {
protected:
    void SetUp() override { StopWordsFrm::ResetStopWords(); }
    void TearDown() override { StopWordsFrm::ResetStopWords(); }
};

TEST_F(InvIndexTest, TextsBecomeWordsAndPaddedNGrams) {
    TInverseIndex index;
    using Terms = std::map<QString, int>;
    EXPECT_EQ(termsOf(index, u"Data-2024 data", false), Terms({{"DATA", 2}}));
    EXPECT_EQ(termsOf(index, u"Data-2024 data", true), Terms({{"DATA", 4}, {"_DAT", 2}, {"ATA_", 2}}));
    EXPECT_EQ(termsOf(index, u"a", true), Terms({{"A", 1}}));  // "_A_" is shorter than 4
    EXPECT_TRUE(termsOf(index, u"", true).empty());
    EXPECT_TRUE(termsOf(index, u"2024 -- !?", true).empty());
    EXPECT_EQ(index.IndexNGram1, 4);
    EXPECT_EQ(index.IndexNGram2, 0);

    // Chinese always gets 2- and 1-grams, whatever the caller asked.
    EXPECT_EQ(termsOf(index, u"\u4E2D\u6587", false),
              Terms({{QString::fromUtf16(u"\u4E2D\u6587"), 2},
                     {QString::fromUtf16(u"_\u4E2D"), 1},
                     {QString::fromUtf16(u"\u6587_"), 1},
                     {QString::fromUtf16(u"\u4E2D"), 1},
                     {QString::fromUtf16(u"\u6587"), 1},
                     {"_", 2}}));
    EXPECT_EQ(index.IndexNGram1, 2);
    EXPECT_EQ(index.IndexNGram2, 1);
    termsOf(index, u"\u0E20\u0E32\u0E29\u0E32", false);
    EXPECT_EQ(index.IndexNGram1, 3);
    EXPECT_EQ(index.IndexNGram2, 0);
    termsOf(index, u"\u0E9E\u0EB2\u0EAA\u0EB2", false);
    EXPECT_EQ(index.IndexNGram1, 5);
    EXPECT_EQ(index.IndexNGram2, 3);
}

TEST_F(InvIndexTest, StopWordsAreLeftOutUnlessTheyAreAllThereIs) {
    StopWordsFrm::CustomStopList = {"THE", "OF"};
    TInverseIndex index;
    using Terms = std::map<QString, int>;
    EXPECT_EQ(termsOf(index, u"The end of it", false), Terms({{"END", 1}, {"IT", 1}}));
    EXPECT_EQ(termsOf(index, u"the of the", true), Terms({{"THE", 2}, {"OF", 1}}));
}

TEST_F(InvIndexTest, IndexingKeepsCountsDocumentFrequenciesAndIdfWeights) {
    TInverseIndex index;
    const QStringList lines = {"g1\tapple banana", "g1\tapple cherry", "g2\tapple", "banana banana"};
    index.IndexStrings(lines, 2, false, true);
    EXPECT_EQ(index.Dimension, 4);
    const int apple = index.IndexOfTerm("APPLE"), banana = index.IndexOfTerm("BANANA");
    ASSERT_GE(apple, 0);
    ASSERT_GE(banana, 0);
    EXPECT_EQ(index.IndexOfTerm("G1"), -1);  // text before the TAB is not indexed
    EXPECT_EQ(index.DocFreq(apple), 3);
    EXPECT_EQ(index.TermTotal(banana), 3);
    EXPECT_EQ(index.DocFreq(banana), 2);
    EXPECT_DOUBLE_EQ(index.Weight(apple), std::log10(4.0 / 3));
    EXPECT_DOUBLE_EQ(index.Weight(banana), std::log10(2.0));
    const auto& rows = index.InvIndex(banana);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].RecNo, 0);
    EXPECT_EQ(rows[0].Freq, 1);
    EXPECT_EQ(rows[1].RecNo, 3);
    EXPECT_EQ(rows[1].Freq, 2);
    for (int k = 1; k < index.TermCount(); ++k) EXPECT_LT(index.Term(k - 1), index.Term(k));

    index.GetSumOfSquares();
    // Unit 3 has BANANA twice plus its n-grams; check the norm against a sum over all terms.
    double sum = 0;
    for (int k = 0; k < index.TermCount(); ++k)
        for (const FreqInfo& p : index.InvIndex(k))
            if (p.RecNo == 3) sum += std::pow(p.Freq * index.Weight(k), 2);
    EXPECT_DOUBLE_EQ(index.SumOfSquares()[3], std::sqrt(sum));

    // Without idf every weight is log10(N); rare terms may be dropped.
    index.IndexStrings(lines, 2, true, false);
    EXPECT_EQ(index.IndexOfTerm("CHERRY"), -1);
    ASSERT_GE(index.IndexOfTerm("APPLE"), 0);
    EXPECT_DOUBLE_EQ(index.Weight(index.IndexOfTerm("APPLE")), std::log10(4.0));
}

// The index of many units (indexed in runs side by side) holds exactly what reading each unit
// alone gives: every term, count, unit order and document frequency, over units of stop words
// only, Asian text with its own n-gram lengths, words sharing n-grams and counts past the cap.
TEST_F(InvIndexTest, IndexHoldsWhatEachUnitReadAloneGives) {
    StopWordsFrm::CustomStopList = {"THE", "OF", "THAT"};
    TInverseIndex index;
    QStringList lines;
    const QStringList words = {"the", "of", "that", "thatcher", "apple", "apples", "grapple", "\u4e2d\u6587",
                               "\u0e20\u0e32\u0e29\u0e32", "na\u00efve", "x"};
    unsigned seed = 12345;
    for (int u = 0; u < 700; ++u) {
        QString text;
        const int length = u % 50 == 0 ? 1200 : 1 + u % 23;
        for (int w = 0; w < length; ++w) {
            seed = seed * 1103515245u + 12345u;
            const int pick = u % 97 == 0 ? int(seed >> 16) % 3 : int(seed >> 16) % int(words.size());
            text += words[pick] + u' ';
        }
        lines << (u % 3 ? QStringLiteral("g\t") + text : text);
    }
    index.IndexStrings(lines, 2, false, true);

    std::map<QString, std::vector<std::pair<int, int>>> expected;
    for (int u = 0; u < int(lines.size()); ++u) {
        const QString& line = lines[u];
        const qsizetype tab = line.indexOf(u'\t');
        for (const auto& [term, count] : termsOf(index, tab < 0 ? QStringView(line) : QStringView(line).mid(tab + 1), true))
            expected[term].push_back({u, std::min(count, int(TInverseIndex::MaxFreq))});
    }
    ASSERT_EQ(index.TermCount(), int(expected.size()));
    for (const auto& [term, rows] : expected) {
        const int k = index.IndexOfTerm(term);
        ASSERT_GE(k, 0) << term.toStdString();
        EXPECT_EQ(index.DocFreq(k), int(rows.size())) << term.toStdString();
        std::vector<std::pair<int, int>> got;
        for (const FreqInfo& p : index.InvIndex(k)) got.push_back({p.RecNo, p.Freq});
        EXPECT_EQ(got, rows) << term.toStdString();
    }
}

TEST_F(InvIndexTest, CountsAreCappedInPostingsButNotInQueries) {
    QString text;
    for (int i = 0; i < 300; ++i) text += "cat ";
    TInverseIndex index;
    index.IndexStrings({text, "other"}, 2, false, true);
    const int k = index.IndexOfTerm("CAT");
    ASSERT_GE(k, 0);
    EXPECT_EQ(index.InvIndex(k)[0].Freq, 255);
    EXPECT_EQ(index.TermTotal(k), 300);
    EXPECT_EQ(termsOf(index, text, true)["CAT"], 300);
}

TEST_F(InvIndexTest, UnitsBeyondTheCapAreLeftOutAndTheUserIsTold) {
    ScriptedUi ui;
    QStringList lines;
    lines.reserve(TInverseIndex::MaxUnits + 3);
    for (int i = 0; i < TInverseIndex::MaxUnits + 3; ++i) lines << (i % 2 ? "odd" : "even");
    lines.back() = "last";
    TInverseIndex index;
    index.IndexStrings(lines, 2, false, true);
    EXPECT_EQ(index.Dimension, TInverseIndex::MaxUnits);
    EXPECT_EQ(index.IndexOfTerm("LAST"), -1);  // never wrapped onto unit 2
    const auto& odd = index.InvIndex(index.IndexOfTerm("ODD"));
    EXPECT_EQ(odd.back().RecNo, TInverseIndex::MaxUnits - 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].message.contains("65536"));
    EXPECT_TRUE(ui.messages[0].message.contains("3 were left out"));

    ui.messages.clear();
    lines.resize(10);
    index.IndexStrings(lines, 2, false, true);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(InvIndexTest, ARowKeepsItsBestScoresInIncreasingOrder) {
    std::vector<double> row(6, -1.0);
    for (double s : {0.9, 0.1, 0.8, 0.2, 0.7, 0.3, 0.6, 0.4, 0.5, 0.0}) TInverseIndex::OfferScore(row, s);
    EXPECT_EQ(row, std::vector<double>({0.4, 0.5, 0.6, 0.7, 0.8, 0.9}));
    double average = 0;
    ASSERT_TRUE(TInverseIndex::FilledAverage(row, average));
    EXPECT_NEAR(average, 0.65, 1e-12);

    std::vector<double> sparse(6, -1.0);
    TInverseIndex::OfferScore(sparse, 0.0);
    TInverseIndex::OfferScore(sparse, 0.5);
    ASSERT_TRUE(TInverseIndex::FilledAverage(sparse, average));
    EXPECT_DOUBLE_EQ(average, 0.25);  // only filled slots, zero scores included
    EXPECT_FALSE(TInverseIndex::FilledAverage(std::vector<double>(6, -1.0), average));
}

// Ten units in one group whose cosines with the query are the scores of the example above: unit
// i holds the query word A and a word of its own, with counts chosen so that cos = a / sqrt(a²+b²).
TEST_F(InvIndexTest, NeighboursReportTheAverageOfTheKeptScores) {
    const double wanted[] = {0.9, 0.1, 0.8, 0.2, 0.7, 0.3, 0.6, 0.4, 0.5, 0.0};
    QStringList lines;
    FastStringList groups;
    // One-letter words, so that no n-gram joins the vectors.
    const QString own[] = {"B", "C", "D", "E", "F", "G", "H", "I", "J", "K"};
    for (int i = 0; i < 10; ++i) {
        // Find small counts a, b with a / sqrt(a² + b²) as near the wanted score as 255 allows.
        int bestA = 0, bestB = 1;
        double bestErr = 2;
        for (int a = 0; a <= 60; ++a)
            for (int b = 1; b <= 60; ++b) {
                const double err = std::fabs(a / std::sqrt(double(a * a + b * b)) - wanted[i]);
                if (err < bestErr) bestErr = err, bestA = a, bestB = b;
            }
        QString text;
        for (int k = 0; k < bestA; ++k) text += "A ";
        for (int k = 0; k < bestB; ++k) text += own[i] + " ";
        lines << "code\t" + text;
        groups.AddTagged(lines.back(), 0);
    }
    // Two more units in a second group, and a group every unit of which is excluded.
    lines << "other\tA" << "gone\tA";
    groups.AddTagged(lines[10], 1);
    groups.AddTagged(lines[11], 2);

    TInverseIndex index;
    index.IndexStrings(lines, 2, false, false);  // every weight log10(12)
    index.GetSumOfSquares();
    index.TouchingDict.insert(2);
    std::vector<QStringList> results(3);
    const int added = index.NewFindNeighbors(u"A", 17, groups, results);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(index.CrossProducts()[i], wanted[i], 0.01) << i;
    EXPECT_EQ(added, 2);
    EXPECT_EQ(results[0], QStringList({"0.650\t17"}));
    EXPECT_EQ(results[1], QStringList({"1.000\t17"}));
    EXPECT_TRUE(results[2].isEmpty());

    // A query sharing no indexed term scores 0 everywhere and reports nothing.
    std::vector<QStringList> none(3);
    EXPECT_EQ(index.NewFindNeighbors(u"2024 zzz", 1, groups, none), 0);
    EXPECT_TRUE(none[0].isEmpty());

    // A group number outside the table skips that unit only.
    groups.SetTag(10, 9);
    std::vector<QStringList> again(3);
    EXPECT_EQ(index.NewFindNeighbors(u"A", 3, groups, again), 1);
}

TEST_F(InvIndexTest, OneUnitWithoutIdfScoresZero) {
    TInverseIndex index;
    index.IndexStrings({"alpha beta"}, 2, false, false);
    index.GetSumOfSquares();
    FastStringList groups;
    groups.AddTagged("alpha beta", 0);
    std::vector<QStringList> results(1);
    EXPECT_EQ(index.NewFindNeighbors(u"alpha beta", 1, groups, results), 0);
    EXPECT_EQ(index.CrossProducts()[0], 0.0);
}

TEST_F(InvIndexTest, KeywordsAreTheWordsMostTextsShare) {
    // Ten texts: COMMON in all, SHARED in 6, RARE in 5 (below 0.6 x 10, and none of its n-grams
    // is common), and the 9-letter INTERVIEW in 5 texts whose n-grams are common through
    // INTERVIEWS in the other 5.
    QStringList texts;
    for (int i = 0; i < 10; ++i) {
        QString t = "common";
        if (i < 6) t += " shared";
        if (i < 5) t += " rare interview";
        else t += " interviews";
        if (i < 3) t += " interviewer";
        texts << t;
    }
    TInverseIndex index;
    FastStringList words, ngrams;
    index.FindKeywords(texts, words, ngrams);
    std::map<QString, qint64> kept;
    for (int i = 0; i < words.Count(); ++i) kept[words.Strings(i)] = words.Tag(i);
    EXPECT_EQ(kept["COMMON"], 10);
    EXPECT_EQ(kept["SHARED"], 6);
    EXPECT_EQ(kept.count("RARE"), 0u);
    // In 3 texts only, but _INTERVIEWER_ (13 characters) scores 9 >= 8 on the common n-grams.
    EXPECT_EQ(kept["INTERVIEWER"], 3);
    // _INTERVIEW_: _INT, INTE, NTER, TERV, ERVI, RVIE, VIEW are in all 10 texts (score 2+2+5x1 = 9).
    EXPECT_EQ(kept["INTERVIEW"], 5);
    for (int i = 0; i < ngrams.Count(); ++i) EXPECT_GE(ngrams.Tag(i), 8) << ngrams.Strings(i).toStdString();
    EXPECT_GE(ngrams.IndexOf("_COM"), 0);
    EXPECT_LT(ngrams.IndexOf("RARE"), 0);
}

}  // namespace

}  // namespace inv_index_test
