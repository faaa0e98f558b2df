/*
 * Compares the cosines and neighbour classes of TInverseIndex with those of a Python reference
 * script on a random corpus. The corpus and queries are written to files for the script, and the
 * same lines are indexed here. For each query the test then compares all cosines, the class voted
 * by the nearest units, and the line reported for each class. Unit numbers tie everything
 * together: position i means the same unit in the corpus, the class list and both sets of cosines.
 */
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "core/FastStringList.h"
#include "core/StopWordsFrm.h"
#include "support/TempDir.h"
#include "textmining/InvIndexUnit.h"

namespace tfidf_reference_test {

namespace {

// A corpus where each class favours its own part of a random vocabulary, so that neighbours
// carry a class signal while every unit still shares words with the others.
struct Corpus {
    QStringList lines;  // "class<TAB>text"
    QStringList queries;
    std::vector<int> classOf;
};

Corpus makeCorpus(int units, int queries, int classes) {
    // The fixed seed repeats the same corpus from run to run. The standard fixes the engine's
    // numbers but not those of the distributions, so another standard library may give another
    // corpus.
    std::mt19937 rng(20261213);
    std::vector<QString> vocabulary;
    std::uniform_int_distribution<int> len(3, 9), letter(0, 25), upper(0, 4);
    for (int w = 0; w < 400; ++w) {
        QString word;
        // One letter in five is upper case on average, so the comparison also covers the handling
        // of case.
        for (int k = len(rng); k > 0; --k) word += QChar((upper(rng) == 0 ? u'A' : u'a') + letter(rng));
        vocabulary.push_back(word);
    }
    std::uniform_int_distribution<int> words(5, 60), any(0, 399), own(0, 99), pick(0, 9), cls(0, classes - 1);
    // No separator holds a newline, because one line in the files must stay one unit or one query.
    const QString separators[] = {" ", ", ", ". ", " - ", " 42 ", "\t"};
    std::uniform_int_distribution<int> sep(0, 5);
    auto text = [&](int c) {
        QString t;
        for (int k = words(rng); k > 0; --k) {
            // Seven words in ten come from the class's own hundred: for class 2 and a draw of 37
            // that is word 237. The modulo wraps classes from 4 on back into the 400 words.
            const int w = pick(rng) < 7 ? (c * 100 + own(rng)) % 400 : any(rng);
            t += vocabulary[std::size_t(w)] + separators[sep(rng)];
        }
        return t;
    };
    Corpus corpus;
    for (int i = 0; i < units; ++i) {
        const int c = cls(rng);
        corpus.classOf.push_back(c);
        corpus.lines << QStringLiteral("c%1\t").arg(c) + text(c);
    }
    for (int q = 0; q < queries; ++q) corpus.queries << text(cls(rng));
    return corpus;
}

// Majority of the k best cosines; equal votes go to the smallest class, as the reference does.
int knnVote(const std::vector<double>& cosines, const std::vector<int>& classOf, int k, int classes) {
    std::vector<int> order(cosines.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    // The stable sort keeps units with equal cosines in unit order, so the choice of the k best
    // does not depend on the sort's inner workings.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cosines[a] > cosines[b]; });
    std::vector<int> votes(std::size_t(classes), 0);
    for (int i = 0; i < k; ++i) ++votes[std::size_t(classOf[std::size_t(order[std::size_t(i)])])];
    // max_element returns the first maximum, so votes of 1, 2, 2, 0 give class 1. The loop above
    // needs k to be no larger than the number of units.
    return int(std::max_element(votes.begin(), votes.end()) - votes.begin());
}

class TfidfReferenceTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        // Custom stop words left over from another test could take words out of the index and
        // change the cosines.
        StopWordsFrm::ResetStopWords();
    }
};

TEST_F(TfidfReferenceTest, CosinesAndNeighbourClassesAgreeWithTheReference) {
    constexpr int kUnits = 2000, kQueries = 60, kClasses = 4, kNeighbours = 5;
    const Corpus corpus = makeCorpus(kUnits, kQueries, kClasses);
    writeFile("corpus.tsv", corpus.lines.join(u'\n').toUtf8() + '\n');
    writeFile("queries.txt", corpus.queries.join(u'\n').toUtf8() + '\n');

    QProcess python;
    // The Debian interpreter, which sees the Debian peer modules whatever comes first on PATH.
    python.start(QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                       : QStringLiteral("python3"),
                 {kvtest::fixturePath(QStringLiteral("../textmining/tfidf_reference.py")), path("corpus.tsv"), path("queries.txt"),
                  QString::number(kNeighbours), path("reference.txt")});
    // The limit is in milliseconds, so five minutes. The call also returns false if the
    // interpreter could not be started.
    ASSERT_TRUE(python.waitForFinished(300000)) << "python3 did not finish";
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList reference =
        QString::fromUtf8(readFile(path("reference.txt"))).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(reference.size(), kQueries);

    TInverseIndex index;
    index.IndexStrings(corpus.lines, 2, false, true);
    // Called after all units are indexed and before the first search.
    index.GetSumOfSquares();
    FastStringList unitGroups;
    // Entries are added in corpus order with the class as tag, so entry i describes unit i of the
    // index.
    for (int i = 0; i < kUnits; ++i) unitGroups.AddTagged(corpus.lines[i], corpus.classOf[std::size_t(i)]);

    QSet<QString> predictedClasses;
    int reported = 0;
    for (int q = 0; q < kQueries; ++q) {
        SCOPED_TRACE(q);
        // A reference line holds the winning class, a tab, and then one cosine per unit separated
        // by blanks.
        const QStringList parts = reference[q].split(u'\t');
        ASSERT_EQ(parts.size(), 2);
        const QStringList values = parts[1].split(u' ');
        ASSERT_EQ(values.size(), kUnits);

        std::vector<QStringList> results(kClasses);
        reported += index.NewFindNeighbors(corpus.queries[q], q, unitGroups, results);
        predictedClasses.insert(parts[0]);
        // Read after this query's search and before the next one, so the values belong to query q.
        const std::vector<double>& ours = index.CrossProducts();
        std::vector<double> theirs(kUnits);
        for (int i = 0; i < kUnits; ++i) {
            theirs[std::size_t(i)] = values[i].toDouble();
            ASSERT_NEAR(ours[std::size_t(i)], theirs[std::size_t(i)], 1e-9) << "unit " << i;
        }
        EXPECT_EQ(QStringLiteral("c%1").arg(knnVote(ours, corpus.classOf, kNeighbours, kClasses)), parts[0]);

        // Each class's line is the average of its six best reference cosines.
        for (int c = 0; c < kClasses; ++c) {
            std::vector<double> scores;
            for (int i = 0; i < kUnits; ++i)
                if (corpus.classOf[std::size_t(i)] == c) scores.push_back(theirs[std::size_t(i)]);
            // Sorting through reverse iterators puts the largest score first. The sum below needs
            // at least NeighborsKept units in each class, and 2000 units over 4 classes give about
            // 500.
            std::sort(scores.rbegin(), scores.rend());
            double sum = 0;
            for (int k = 0; k < index.NeighborsKept; ++k) sum += scores[std::size_t(k)];
            const double average = sum / index.NeighborsKept;
            // An average within 1e-9 of the threshold is not checked either way, since rounding
            // alone could decide whether it is reported.
            if (average > index.MinNeighborScore + 1e-9) {
                // The line is the average with three decimals, a tab and the query's number, for
                // example 0.412 and 7.
                EXPECT_EQ(results[std::size_t(c)],
                          QStringList({QString::number(average, 'f', 3) + QStringLiteral("\t%1").arg(q)}));
            } else if (average < index.MinNeighborScore - 1e-9) {
                EXPECT_TRUE(results[std::size_t(c)].isEmpty());
            }
        }
    }
    // The corpus must make the comparison telling: several classes win and groups get reported.
    EXPECT_GE(predictedClasses.size(), 3);
    // With 60 queries, more than 30 reported groups are required, or the checks of the lines would
    // mostly compare empty lists.
    EXPECT_GT(reported, kQueries / 2);
}

}  // namespace

}  // namespace tfidf_reference_test
