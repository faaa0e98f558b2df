// The association statistics of the AI crosstab against SciPy on generated group-by-presence
// data (up to 100,000 responses), and their edge cases: undefined statistics, the two ways the
// data matrix is built, ranks with ties and the tails of the correlation p-values.

#include "ai/CrosstabStats.h"

#include "platform/runtime/Exceptions.h"
#include "support/ReferenceScript.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace CrosstabStats;

namespace {

struct RefSet {
    int k = 0;
    TDataMatrix m;
    QMap<QString, double> expected;
};

QMap<int, RefSet> LoadCrosstabReference()
{
    QMap<int, RefSet> sets;
    for (const QStringList& f : kvtest::RunFolderReferenceScript(QStringLiteral("ai"), QStringLiteral("reference_crosstab.py"))) {
        if (f.size() < 4) continue;
        const int id = f[1].toInt();
        if (f[0] == u"D") {
            const QStringList pairs = f[3].split(u';');
            RefSet& set = sets[id];
            set.k = f[2].toInt();
            set.m = TDataMatrix(pairs.size(), 1);
            for (qsizetype i = 0; i < pairs.size(); ++i) {
                const QStringList xy = pairs[i].split(u' ');
                set.m.X()[size_t(i)] = xy[0].toDouble();
                set.m.Y(0)[size_t(i)] = xy[1].toDouble();
            }
        } else if (f[0] == u"S") {
            sets[id].expected[f[2]] = f[3].toDouble();
        }
    }
    return sets;
}

void ExpectClose(double got, double expected, const std::string& what)
{
    EXPECT_NEAR(got, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

TDataMatrix SmallMatrix(const std::vector<std::pair<double, double>>& rows)
{
    TDataMatrix m(static_cast<std::int64_t>(rows.size()), 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        m.X()[i] = rows[i].first;
        m.Y(0)[i] = rows[i].second;
    }
    return m;
}

}  // namespace

TEST(CrosstabStats, EveryStatisticMatchesSciPy)
{
    const QMap<int, RefSet> sets = LoadCrosstabReference();
    ASSERT_GE(sets.size(), 70);
    const struct {
        TCrossStat kind;
        const char* name;
        const char* p;
        const char* p2;
    } cases[] = {
        {csChiSquare, "chi", "chi.p", "chi.p"},     {csFTest, "F", "F.p", "F.p"},
        {csTauA, "tau_a", "tau.p", "tau.p"},        {csTauB, "tau_b", "tau.p", "tau.p"},
        {csTauC, "tau_c", "tau.p", "tau.p"},        {csSomersD, "somers_d", "tau.p", "tau.p"},
        {csSomersDxy, "somers_dxy", "tau.p", "tau.p"}, {csSomersDyx, "somers_dyx", "tau.p", "tau.p"},
        {csGamma, "gamma", "tau.p", "tau.p"},       {csPearson, "pearson", "pearson.p", "pearson.p2"},
        {csSpearman, "spearman", "spearman.p", "spearman.p2"},
    };
    for (auto it = sets.begin(); it != sets.end(); ++it) {
        const RefSet& set = it.value();
        TDataMatrix ranked = set.m;
        RankAll(ranked);
        for (const auto& c : cases) {
            const std::string what = "set " + std::to_string(it.key()) + " (N " + std::to_string(set.m.Rows()) +
                                     ") " + c.name;
            for (bool twoTails : {false, true}) {
                double stat = 0, p = 0;
                ASSERT_TRUE(ComputeStatistic(c.kind, c.kind == csSpearman ? ranked : set.m, 0, set.k, twoTails, stat, p))
                    << what;
                ExpectClose(stat, set.expected.value(QString::fromLatin1(c.name)), what);
                ExpectClose(p, set.expected.value(QString::fromLatin1(twoTails ? c.p2 : c.p)),
                            what + (twoTails ? " p (2 tails)" : " p"));
            }
        }
    }
}

TEST(CrosstabStats, PairCountsAreExactPastTheThirtyTwoBitRange)
{
    // 100,000 responses in two groups of 50,000 with the code in the first half of group 2: every
    // pair of a group-1 row and a carrying group-2 row is concordant.
    const std::int64_t n = 100000;
    TDataMatrix m(n, 1);
    for (std::int64_t i = 0; i < n; ++i) {
        m.X()[size_t(i)] = i < n / 2 ? 1 : 2;
        m.Y(0)[size_t(i)] = (i >= n / 2 && i < n / 2 + n / 4) ? 1 : 0;
    }
    Teststat::TPairCounts c;
    const double tauA = SortMesure(1, m, 0, c);
    // Carriers (25,000 in group 2) against group-1 rows (all without the code): concordant.
    // Non-carriers of group 2 (25,000) against group-1 rows tie on Y.
    EXPECT_EQ(c.Concordant, std::int64_t(25000) * 50000);
    EXPECT_EQ(c.Discordant, 0);
    EXPECT_EQ(c.EgalX, 2 * (std::int64_t(50000) * 49999 / 2));
    EXPECT_EQ(c.EgalY, std::int64_t(75000) * 74999 / 2 + std::int64_t(25000) * 24999 / 2);
    EXPECT_NEAR(tauA, 2.0 * 25000 * 50000 / (double(n) * double(n - 1)), 1e-15);
    EXPECT_DOUBLE_EQ(SortMesure(7, m, 0, c), 1.0);  // gamma: no discordant pair
}

TEST(CrosstabStats, UndefinedStatisticsLeaveTheCellsEmpty)
{
    // A code every response carries (or none): S = 0 with no untied pair; chi-square undefined.
    for (double value : {0.0, 1.0}) {
        const TDataMatrix m = SmallMatrix({{1, value}, {1, value}, {2, value}, {2, value}, {3, value}});
        double stat = 0, p = 0;
        for (TCrossStat kind : {csChiSquare, csFTest, csTauA, csTauB, csTauC, csSomersD, csSomersDxy,
                                csSomersDyx, csGamma, csPearson})
            EXPECT_FALSE(ComputeStatistic(kind, m, 0, 3, false, stat, p)) << kind;
        Teststat::TPairCounts c;
        EXPECT_EQ(SortMesure(2, m, 0, c), kMissing);
    }
    // A response outside every column (group 0) makes the chi-square undefined, not the others.
    const TDataMatrix withZero = SmallMatrix({{0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 1}});
    EXPECT_EQ(Calcul_Chi(withZero, 0, 2), kMissing);
    double stat = 0, p = 0;
    EXPECT_TRUE(ComputeStatistic(csTauB, withZero, 0, 2, false, stat, p));
    // An empty group has an expected count of 0.
    EXPECT_EQ(Calcul_Chi(SmallMatrix({{1, 0}, {1, 1}, {2, 0}, {2, 1}}), 0, 3), kMissing);
    // Groups with equal proportions: F is undefined (between-group sum of squares 0), S is 0.
    const TDataMatrix equal = SmallMatrix({{1, 0}, {1, 1}, {1, 1}, {2, 1}, {2, 0}, {2, 1}});
    EXPECT_EQ(Calcul_F(equal, 0), kMissing);
    Teststat::TPairCounts c;
    EXPECT_EQ(SortMesure(1, equal, 0, c), 0.0);
    // A statistic wanted for a code the matrix does not have.
    EXPECT_FALSE(ComputeStatistic(csPearson, equal, 3, 2, false, stat, p));
}

TEST(CrosstabStats, RanksAverageTiesAndTailsDoubleOnlyCorrelations)
{
    // Two groups of 10: every X tied within its group ranks 5.5 and 15.5.
    std::vector<double> x;
    for (int i = 0; i < 20; ++i) x.push_back(i < 10 ? 1 : 2);
    RankData(x);
    for (int i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(x[size_t(i)], i < 10 ? 5.5 : 15.5);
    std::vector<double> mixed = {3, 1, 2, 1, 3, 3};
    RankData(mixed);
    EXPECT_EQ(mixed, (std::vector<double>{5, 1.5, 3, 1.5, 5, 5}));

    const TDataMatrix m = SmallMatrix({{1, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 1}, {2, 0}, {3, 1}, {3, 1}, {3, 1}, {1, 0}});
    for (TCrossStat kind : {csChiSquare, csFTest, csTauB, csGamma, csPearson}) {
        double s1 = 0, p1 = 0, s2 = 0, p2 = 0;
        ASSERT_TRUE(ComputeStatistic(kind, m, 0, 3, false, s1, p1));
        ASSERT_TRUE(ComputeStatistic(kind, m, 0, 3, true, s2, p2));
        EXPECT_EQ(s1, s2);
        EXPECT_DOUBLE_EQ(p2, kind == csPearson ? 2 * p1 : p1) << kind;
    }
}

TEST(CrosstabStats, ProsConsMatrixFillsTheFirstRowsOfEachGroup)
{
    // 10 valid responses; code 1 counted 3 times under "Cons", 7 under "Pros".
    TFreqMatrix counts(3, std::vector<std::int64_t>(4, 0));
    counts[1][1] = 3;
    counts[2][1] = 7;
    counts[1][2] = 25;  // more than the group holds: cut to it
    const TDataMatrix m = BuildProsConsMatrix(10, counts, 2);
    ASSERT_EQ(m.Rows(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(m.X()[size_t(i)], i < 10 ? 1 : 2);
        const bool one = (i < 3) || (i >= 10 && i < 17);
        EXPECT_EQ(m.Y(0)[size_t(i)], one ? 1 : 0) << i;
        EXPECT_EQ(m.Y(1)[size_t(i)], i < 10 ? 1 : 0) << i;
    }
}

TEST(CrosstabStats, SentimentTabIsReadStrictlyAndCheckedForSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Sentiment.tab"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Line 2 stops at a field that is not an integer; line 3 has CR LF and too few fields.
        f.write("2\t1\t0\t1\n1\t1\tx\t1\n0\t1\r\n3\t0\t1\t1\t9\n");
    }
    const TDataMatrix m = ReadSentimentTab(path, 3);
    ASSERT_EQ(m.Rows(), 4);
    EXPECT_EQ(m.X(), (std::vector<double>{2, 1, 0, 3}));
    EXPECT_EQ(m.Y(0), (std::vector<double>{1, 1, 1, 0}));
    EXPECT_EQ(m.Y(1), (std::vector<double>{0, 0, 0, 1}));
    EXPECT_EQ(m.Y(2), (std::vector<double>{1, 0, 0, 1}));

    EXPECT_THROW(ReadSentimentTab(dir.filePath(QStringLiteral("missing.tab")), 3), kv::rt::EInOutError);
    EXPECT_THROW(TDataMatrix(TDataMatrix::kMaxRows + 1, 2), kv::rt::Exception);
    EXPECT_NO_THROW(TDataMatrix(TDataMatrix::kMaxRows, 0));
}

TEST(CrosstabStats, CellTexts)
{
    EXPECT_EQ(StatisticText(12.34567), QStringLiteral("12.346"));
    EXPECT_EQ(StatisticText(-0.5), QStringLiteral("-0.500"));
    EXPECT_EQ(PValueText(0.0123456), QStringLiteral("0.012"));
    EXPECT_EQ(StatisticNames().size(), 12);
    EXPECT_EQ(StatisticNames().at(csSpearman), QStringLiteral("Spearman's Rho"));
}
