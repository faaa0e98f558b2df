#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "support/ReferenceScript.h"
#include "support/TempDir.h"
#include "textmining/MyKnn.h"
#include "textmining/MyNB.h"

namespace classifier_test {

namespace {

// Training cases that favour their own class's features, and queries drawn the same way.
struct Corpus {
    int features = 0;
    QStringList labels;
    std::vector<std::vector<double>> rows;
    std::vector<std::vector<double>> queries;

    QByteArray referenceInput() const {
        QByteArray out;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            out += labels[qsizetype(i)].toUtf8() + '\t';
            for (double v : rows[i]) out += QByteArray::number(v, 'g', 17) + ' ';
            out.chop(1);
            out += '\n';
        }
        out += "#\n";
        for (const auto& q : queries) {
            for (double v : q) out += QByteArray::number(v, 'g', 17) + ' ';
            out.chop(1);
            out += '\n';
        }
        return out;
    }
};

Corpus makeCorpus(int cases, int queries, int classes, int features, bool counts) {
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<int> cls(0, classes - 1), own(0, 3), count(0, 4);
    std::uniform_real_distribution<double> weight(0.05, 2.0);
    Corpus c;
    c.features = features;
    auto vector = [&](int k) {
        std::vector<double> v(std::size_t(features), 0.0);
        for (int f = 0; f < features; ++f) {
            const bool favoured = f % classes == k;
            const int n = count(rng) + (favoured ? own(rng) : 0) - (favoured ? 0 : 2);
            if (n > 0) v[std::size_t(f)] = counts ? double(n) : n * weight(rng);
        }
        return v;
    };
    for (int i = 0; i < cases; ++i) {
        const int k = cls(rng);
        c.labels << QStringLiteral("c%1").arg(k);
        c.rows.push_back(vector(k));
    }
    for (int q = 0; q < queries; ++q) c.queries.push_back(vector(cls(rng)));
    return c;
}

// The [Naive bayes] lines of the corpus: per class its case count and summed frequencies.
QStringList naiveBayesLines(const Corpus& c, int classes) {
    QStringList lines;
    for (int k = 0; k < classes; ++k) {
        const QString label = QStringLiteral("c%1").arg(k);
        std::vector<double> sums(std::size_t(c.features), 0.0);
        int n = 0;
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            if (c.labels[qsizetype(i)] == label) {
                ++n;
                for (int f = 0; f < c.features; ++f) sums[std::size_t(f)] += c.rows[i][std::size_t(f)];
            }
        lines << QStringLiteral("x\t%1\t%2").arg(n).arg(label);
        QString freq = QStringLiteral("f");
        for (double s : sums) freq += u'\t' + QString::number(s, 'g', 17);
        lines << freq;
    }
    return lines;
}

// The [INVERTED INDEX] and [KNN INDEX] lines of the corpus.
void knnLines(const Corpus& c, QStringList& index, QStringList& cases) {
    for (int f = 0; f < c.features; ++f) {
        index << QStringLiteral("F%1").arg(f);
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            if (c.rows[i][std::size_t(f)] > 0)
                index << QStringLiteral("\t%1\t%2").arg(i).arg(c.rows[i][std::size_t(f)], 0, 'g', 17);
    }
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        double sum = 0;
        for (double v : c.rows[i]) sum += v * v;
        cases << QStringLiteral("case%1\t%2\t%3").arg(i).arg(c.labels[qsizetype(i)]).arg(std::sqrt(sum), 0, 'g', 17);
    }
}

class ClassifierReference : public kvtest::TempDirTest {};

TEST_F(ClassifierReference, NaiveBayesPosteriorsMatchTheMultinomialReference) {
    constexpr int kClasses = 4, kFeatures = 30;
    const Corpus corpus = makeCorpus(300, 80, kClasses, kFeatures, true);
    const QString input = writeFile(QStringLiteral("nb.txt"), corpus.referenceInput());
    const auto reference = kvtest::RunFolderReferenceScript(QStringLiteral("textmining"), QStringLiteral("classifier_reference.py"),
                                                            {QStringLiteral("nb"), input, QStringLiteral("0")});
    ASSERT_EQ(reference.size(), corpus.queries.size());

    TMyNaiveBayes nb(kFeatures);
    nb.LoadFromStringList(naiveBayesLines(corpus, kClasses));
    ASSERT_EQ(nb.ClassCount(), kClasses);
    EXPECT_EQ(nb.TotalCases(), 300);
    for (bool uniform : {false, true}) {
        nb.SetPriorUniform(uniform);
        for (std::size_t q = 0; q < corpus.queries.size(); ++q) {
            SCOPED_TRACE(testing::Message() << "query " << q << (uniform ? " uniform" : " fitted"));
            const QStringList& r = reference[q];
            ASSERT_EQ(r.size(), 4);
            const QString expected = uniform ? r[2] : r[0];
            const QStringList shares = (uniform ? r[3] : r[1]).split(u' ');
            EXPECT_EQ(nb.Classify(corpus.queries[q]), expected);
            double best = 0, second = 0;
            for (int k = 0; k < kClasses; ++k) {
                const double theirs = shares[k].toDouble();
                EXPECT_NEAR(double(nb.Class(k).RelativeProbability), theirs, 1e-9);
                if (theirs > best) {
                    second = best;
                    best = theirs;
                } else if (theirs > second) {
                    second = theirs;
                }
            }
            if (second > 0.0001) {
                EXPECT_NEAR(nb.Ratio(), best / second, 1e-6 * best / second);
            }
        }
    }
}

TEST_F(ClassifierReference, NearestNeighbourVotesMatchTheCosineReference) {
    constexpr int kClasses = 3, kFeatures = 25, kNeighbours = 5;
    const Corpus corpus = makeCorpus(400, 60, kClasses, kFeatures, false);
    const QString input = writeFile(QStringLiteral("knn.txt"), corpus.referenceInput());
    const auto reference = kvtest::RunFolderReferenceScript(QStringLiteral("textmining"), QStringLiteral("classifier_reference.py"),
                                                            {QStringLiteral("knn"), input, QString::number(kNeighbours)});
    ASSERT_EQ(reference.size(), corpus.queries.size());

    QStringList index, cases;
    knnLines(corpus, index, cases);
    TKNN knn(1);
    knn.LoadInvertedIndex(index);
    knn.LoadCases(cases);
    knn.SetNbK(kNeighbours);
    ASSERT_EQ(knn.AttributeCount(), kFeatures);
    ASSERT_EQ(knn.ClassCodes(), (QStringList{"c0", "c1", "c2"}));
    int decided = 0;
    for (std::size_t q = 0; q < corpus.queries.size(); ++q) {
        SCOPED_TRACE(testing::Message() << "query " << q);
        const QStringList& r = reference[q];
        ASSERT_EQ(r.size(), 3);
        const QString ours = knn.Classify(corpus.queries[q]);
        const QStringList votes = r[0].split(u' '), sims = r[1].split(u' ');
        int top = 0, ties = 0;
        for (int k = 0; k < kClasses; ++k) {
            EXPECT_EQ(knn.GetClassFreq(k), votes[k].toInt()) << "class " << k;
            EXPECT_NEAR(knn.GetClassSim(k), sims[k].toDouble(), 1e-9) << "class " << k;
            top = std::max(top, votes[k].toInt());
        }
        for (int k = 0; k < kClasses; ++k) ties += votes[k].toInt() == top;
        // Where the votes decide alone, both pick the same class.
        if (ties == 1) {
            EXPECT_EQ(ours, r[2]);
            ++decided;
        }
    }
    EXPECT_GT(decided, 40);
}

TEST(TMyNaiveBayes, ASingleClassIsCertainAndTiesGoToTheFirstLabel) {
    TMyNaiveBayes one(2);
    one.LoadFromStringList({"h\t4\tonly", "f\t3\t1"});
    EXPECT_EQ(one.Classify({1.0, 2.0}), QStringLiteral("only"));
    EXPECT_EQ(double(one.Class(0).RelativeProbability), 1.0);
    EXPECT_EQ(one.Ratio(), 10000.0);

    // Two classes with the same statistics: the first in label order (without regard to case).
    TMyNaiveBayes tie(2);
    tie.LoadFromStringList({"h\t2\tbeta", "f\t1\t1", "h\t2\tAlpha", "f\t1\t1"});
    EXPECT_EQ(tie.Labels(), (QStringList{"Alpha", "beta"}));
    EXPECT_EQ(tie.Classify({3.0, 1.0}), QStringLiteral("Alpha"));
    EXPECT_NEAR(tie.Ratio(), 1.0, 1e-12);
}

TEST(TMyNaiveBayes, UnseenFeaturesZerosPriorsAndDuplicates) {
    TMyNaiveBayes nb(3);
    // "a" never saw feature 3; "b" is listed twice and keeps its first statistics, while the
    // total still counts both.
    nb.LoadFromStringList({"h\t3\ta", "f\t4\t1\t0", "h\t1\tb", "f\t1\t1\t3", "h\t5\tB", "f\t9\t9\t9"});
    ASSERT_EQ(nb.ClassCount(), 2);
    EXPECT_EQ(nb.TotalCases(), 9);
    nb.Classify({0.0, 0.0, 1.0});
    // log10((0 + 1/3) / (5 + 1)) + log10(3/9) for "a".
    EXPECT_NEAR(nb.Class(0).CaseProbability, std::log10((1.0 / 3) / 6.0) + std::log10(3.0 / 9), 1e-12);
    EXPECT_NEAR(nb.Class(1).CaseProbability, std::log10((3 + 1.0 / 3) / 6.0) + std::log10(1.0 / 9), 1e-12);
    // Values of zero or below add nothing; with uniform priors only the prior is left.
    nb.SetPriorUniform(true);
    EXPECT_EQ(nb.Classify({0.0, -2.0, 0.0}), QStringLiteral("a"));
    EXPECT_NEAR(nb.Class(1).CaseProbability, std::log10(0.5), 1e-12);
    EXPECT_NEAR(nb.Ratio(), 1.0, 1e-12);
}

TEST(TMyNaiveBayes, MalformedLinesAndEmptyModels) {
    TMyNaiveBayes nb(2);
    EXPECT_THROW(nb.LoadFromStringList({"h\tmany\ta", "f\t1\t1"}), std::runtime_error);
    EXPECT_THROW(nb.LoadFromStringList({"h\t1\ta", "f\t1"}), std::runtime_error);
    EXPECT_THROW(nb.LoadFromStringList({"h\t1\ta", "f\t1\tx"}), std::runtime_error);
    // A comma as decimal mark; the last field is read up to 20 characters.
    nb.SetNbAttributes(2);
    nb.LoadFromStringList({"h\t1\ta", "f\t1,5\t2.000000000000000000009", "odd line"});
    EXPECT_EQ(nb.Class(0).Stats[0].Freq, 1.5);
    EXPECT_EQ(nb.Class(0).Stats[1].Freq, 2.0);
    TMyNaiveBayes empty(2);
    EXPECT_EQ(empty.Classify({1.0, 1.0}), QString());
    // Classes without training cases cannot be chosen unless the priors are uniform.
    TMyNaiveBayes zero(1);
    zero.LoadFromStringList({"h\t0\ta", "f\t1"});
    EXPECT_EQ(zero.Classify({1.0}), QString());
    zero.SetPriorUniform(true);
    EXPECT_EQ(zero.Classify({1.0}), QStringLiteral("a"));
}

TEST(TKNN, TiesVotesAndCasesWithoutSharedFeatures) {
    // Two features; cases a and b of class "y", case c of "z" more similar than either.
    TKNN knn(1);
    knn.LoadInvertedIndex({"F1", "\t0\t1", "\t1\t1", "\t2\t1", "F2", "\t2\t1", "\t3\t1"});
    knn.LoadCases({"a\ty\t1", "b\ty\t1", "c\tz\t1,4142135623730951", "d\tx\t1"});
    ASSERT_EQ(knn.ClassCodes(), (QStringList{"x", "y", "z"}));
    knn.SetNbK(2);
    // [1, 1]: c has cosine 1, a, b and d 0.707 each; k = 2 takes c and one of the others: one
    // vote each for y and z, and z, later in code order, wins on its larger similarity with a
    // lead of 0.
    EXPECT_EQ(knn.Classify({1.0, 1.0}), QStringLiteral("z"));
    EXPECT_EQ(knn.GetClassFreq(0), 0);
    EXPECT_EQ(knn.GetClassFreq(1), 1);
    EXPECT_EQ(knn.GetClassFreq(2), 1);
    EXPECT_EQ(knn.FPlus(), 0);
    // k larger than the candidates uses them all: y gets two votes.
    knn.SetNbK(10);
    EXPECT_EQ(knn.Classify({1.0, 0.0}), QStringLiteral("y"));
    EXPECT_EQ(knn.GetClassFreq(1), 2);
    EXPECT_EQ(knn.FPlus(), 1);
    EXPECT_EQ(knn.GetClassFreq(7), 0);
    EXPECT_EQ(knn.GetClassFreq(-1), 0);
    // Values of zero or below reach no case.
    EXPECT_EQ(knn.Classify({0.0, -1.0}), QString());
    EXPECT_EQ(knn.FPlus(), 0);
    for (int k = 0; k < knn.ClassCount(); ++k) EXPECT_EQ(knn.GetClassFreq(k), 0);
}

TEST(TKNN, MalformedSections) {
    TKNN knn(1);
    EXPECT_THROW(knn.LoadInvertedIndex({"\t0\t1"}), std::runtime_error);
    EXPECT_THROW(knn.LoadInvertedIndex({"F", ""}), std::runtime_error);
    EXPECT_THROW(knn.LoadInvertedIndex({"F", "\tx\t1"}), std::runtime_error);
    EXPECT_THROW(knn.LoadCases({"a\ty\tlong"}), std::runtime_error);
    // A posting that names a case the model does not have is passed over.
    knn.LoadInvertedIndex({"F", "\t5\t1", "\t0\t1"});
    knn.LoadCases({"a\ty\t1"});
    EXPECT_EQ(knn.Classify({1.0}), QStringLiteral("y"));
}

}  // namespace

}  // namespace classifier_test
