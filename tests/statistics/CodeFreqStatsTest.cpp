#include "statistics/CodeFreqStats.h"

#include "core/KMiscNumbers.h"
#include "statistics/Pmat3.h"
#include "statistics/ReferenceData.h"

#include <QHash>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace code_freq_stats_test {

using namespace CodeFreqStats;
using KMisc::SysMiss;

namespace {

using Cases = std::vector<std::pair<double, double>>;

VMatrix ToMatrix(const Cases& cases)
{
    VMatrix m(static_cast<int>(cases.size()), 2);
    for (size_t i = 0; i < cases.size(); ++i) {
        m.Store(int(i) + 1, 1, cases[i].first);
        m.Store(int(i) + 1, 2, cases[i].second);
    }
    return m;
}

// The counts by their definition, looking at every pair.
Teststat::TPairCounts PairwiseCounts(const Cases& c)
{
    Teststat::TPairCounts r;
    r.Valid = static_cast<std::int64_t>(c.size());
    for (size_t i = 0; i < c.size(); ++i) {
        double tx = 0, ty = 0;
        for (size_t j = i + 1; j < c.size(); ++j) {
            const bool ex = c[i].first == c[j].first, ey = c[i].second == c[j].second;
            if (ex) ++r.EgalX, ++tx;
            if (ey) ++r.EgalY, ++ty;
            if (!ex && !ey) {
                if ((c[i].first < c[j].first) == (c[i].second < c[j].second))
                    ++r.Concordant;
                else
                    ++r.Discordant;
            }
        }
        r.EgalX2 += tx * (tx - 1);
        r.EgalY2 += ty * (ty - 1);
    }
    return r;
}

Cases RandomCases(QRandomGenerator& rng, int n, int groups, int values)
{
    Cases c;
    for (int i = 0; i < n; ++i) c.emplace_back(1 + rng.bounded(groups), rng.bounded(values) * 0.5);
    return c;
}

void ExpectSameCounts(const Teststat::TPairCounts& a, const Teststat::TPairCounts& b)
{
    EXPECT_EQ(a.Valid, b.Valid);
    EXPECT_EQ(a.Concordant, b.Concordant);
    EXPECT_EQ(a.Discordant, b.Discordant);
    EXPECT_EQ(a.EgalX, b.EgalX);
    EXPECT_EQ(a.EgalY, b.EgalY);
    EXPECT_EQ(a.EgalX2, b.EgalX2);
    EXPECT_EQ(a.EgalY2, b.EgalY2);
}

}  // namespace

TEST(SortMesure, CountsAgreeWithEveryPair)
{
    QRandomGenerator rng(44);
    for (int round = 0; round < 40; ++round) {
        const Cases c = RandomCases(rng, 1 + rng.bounded(400), 1 + rng.bounded(8), 1 + rng.bounded(12));
        SCOPED_TRACE(round);
        VMatrix m = ToMatrix(c);
        Teststat::TPairCounts fast;
        SortMesure(1, m, int(c.size()), 2, fast);
        ExpectSameCounts(fast, PairwiseCounts(c));
    }
}

// 100,000 cases in two groups tie about 2.5e9 pairs on X: beyond 32 bits. The reference counts
// come from the groups x values table, each cell pair weighed by the product of the cells.
TEST(SortMesure, CountsBeyondThirtyTwoBits)
{
    QRandomGenerator rng(7);
    const int n = 100000, groups = 2, values = 2;
    const Cases c = RandomCases(rng, n, groups, values);
    std::map<std::pair<double, double>, std::int64_t> cell;
    for (const auto& p : c) ++cell[p];
    std::map<double, std::int64_t> groupSize;
    for (const auto& p : c) ++groupSize[p.first];
    std::int64_t conc = 0, disc = 0, tiedX = 0;
    for (const auto& [g, t] : groupSize) tiedX += t * (t - 1) / 2;
    for (const auto& [a, na] : cell)
        for (const auto& [b, nb] : cell) {
            if (a.first < b.first && a.second < b.second) conc += na * nb;
            if (a.first < b.first && a.second > b.second) disc += na * nb;
        }
    VMatrix m = ToMatrix(c);
    Teststat::TPairCounts counts;
    const double tauA = SortMesure(1, m, n, 2, counts);
    EXPECT_EQ(counts.Concordant, conc);
    EXPECT_EQ(counts.Discordant, disc);
    EXPECT_EQ(counts.EgalX, tiedX);
    EXPECT_GT(counts.EgalX, std::int64_t(1) << 31);
    EXPECT_DOUBLE_EQ(tauA, 2.0 * double(conc - disc) / (double(n) * (n - 1)));
}

TEST(SortMesure, UndefinedMeasures)
{
    // A code never present: Y is 0 everywhere, no untied pair.
    VMatrix none = ToMatrix({{1, 0}, {2, 0}, {2, 0}, {3, 0}});
    Teststat::TPairCounts counts;
    for (int type = 1; type <= 7; ++type) EXPECT_EQ(SortMesure(type, none, 4, 2, counts), SysMiss);
    double stat, p;
    for (TStatKind k : {skFTest, skTauB, skGamma, skSpearman, skPearson})
        EXPECT_FALSE(ComputeStatistic(k, none, 4, 2, 3, false, stat, p)) << k;
    // Balanced concordance and discordance: S = 0 gives 0.
    VMatrix even = ToMatrix({{1, 1}, {2, 2}, {3, 1}});
    EXPECT_EQ(SortMesure(7, even, 3, 2, counts), 0.0);
}

TEST(CalculF, DegreesOfFreedomFollowTheGroupsMet)
{
    // Four value columns, but no case in the fourth: 3 groups, so (2, n - 3) degrees of freedom.
    VMatrix m = ToMatrix({{1, 1}, {1, 2}, {2, 4}, {2, 5}, {3, 7}, {3, 9}, {1, 1.5}});
    int groups = 0;
    const double f = Calcul_F(m, 7, 2, &groups);
    EXPECT_EQ(groups, 3);
    double stat, p;
    ASSERT_TRUE(ComputeStatistic(skFTest, m, 7, 2, 4, false, stat, p));
    EXPECT_EQ(stat, f);
    EXPECT_DOUBLE_EQ(p, Teststat::ProbF2(f, 2, 4));
    // One group, or as many groups as cases: no F.
    EXPECT_EQ(Calcul_F(m, 2, 2), SysMiss);
    VMatrix single = ToMatrix({{1, 1}, {2, 2}});
    EXPECT_EQ(Calcul_F(single, 2, 2), SysMiss);
}

TEST(CodeFreqStats, ChiSquareNeedsEveryExpectedCount)
{
    // Every case has the code: the "without" column is empty.
    VMatrix m = ToMatrix({{1, 1}, {2, 3}, {2, 1}});
    EXPECT_EQ(Calcul_Chi(m, 3, 2, 2), SysMiss);
}

TEST(CodeFreqStats, TwoTailsDoubleOnlyCorrelations)
{
    VMatrix m = ToMatrix({{1, 1}, {1, 2}, {2, 2}, {2, 4}, {3, 3}, {3, 5}, {3, 1}});
    double s1, p1, s2, p2;
    ASSERT_TRUE(ComputeStatistic(skPearson, m, 7, 2, 3, false, s1, p1));
    ASSERT_TRUE(ComputeStatistic(skPearson, m, 7, 2, 3, true, s2, p2));
    EXPECT_EQ(p2, 2 * p1);
    ASSERT_TRUE(ComputeStatistic(skTauB, m, 7, 2, 3, false, s1, p1));
    ASSERT_TRUE(ComputeStatistic(skTauB, m, 7, 2, 3, true, s2, p2));
    EXPECT_EQ(p2, p1);
    // Tau-c of a code with one value only (m = 1) is not shown.
    VMatrix flat = ToMatrix({{1, 2}, {2, 2}, {3, 2}});
    EXPECT_FALSE(ComputeStatistic(skTauC, flat, 3, 2, 3, false, s1, p1));
}

TEST(CodeFreqStats, RankDataGivesMeanRanksToTies)
{
    VMatrix m = ToMatrix({{1, 10}, {2, 5}, {3, 10}, {4, 7}, {5, 10}});
    RankData(m, 5, 2);
    std::map<double, double> rankOfX;
    for (int r = 1; r <= 5; ++r) rankOfX[m.Recall(r, 1)] = m.Recall(r, 2);
    EXPECT_EQ(rankOfX, (std::map<double, double>{{1, 4}, {2, 1}, {3, 4}, {4, 2}, {5, 4}}));
}

// Every statistic against SciPy on generated data sets. Kendall's p-value is not compared: it
// uses its own variance of S with ties (the tie sums of X and Y) where SciPy uses another; the
// case without ties is checked against SciPy's normal approximation.
TEST(CodeFreqStats, AgreesWithScipy)
{
    const auto lines = kvtest::RunReferenceScript(QStringLiteral("reference_stats.py"));
    std::map<QString, std::pair<int, Cases>> data;
    for (const QStringList& f : lines) {
        if (f.at(0) != u"D") continue;
        Cases c;
        for (const QString& xy : f.at(3).split(u';')) {
            const QStringList parts = xy.split(u' ');
            c.emplace_back(parts.at(0).toDouble(), parts.at(1).toDouble());
        }
        data[f.at(1)] = {f.at(2).toInt(), c};
    }
    ASSERT_FALSE(data.empty());
    const QHash<QString, TStatKind> kinds = {
        {"F", skFTest}, {"tau", skTauB},{"tau_a", skTauA},        {"tau_b", skTauB},
        {"tau_c", skTauC},       {"somers_d", skSomersD},  {"somers_dxy", skSomersDxy},
        {"somers_dyx", skSomersDyx}, {"gamma", skGamma},   {"spearman", skSpearman},
        {"pearson", skPearson},  {"chi", skChiSquare},
    };
    int checked = 0;
    for (const QStringList& f : lines) {
        if (f.at(0) != u"S") continue;
        const auto& [k, cases] = data.at(f.at(1));
        QString name = f.at(2);
        const bool wantP = name.endsWith(u".p") || name.endsWith(u".p1");
        name = name.section(u'.', 0, 0);
        const double expected = f.at(3).toDouble();
        SCOPED_TRACE((f.at(1) + u' ' + f.at(2)).toStdString());
        VMatrix m = ToMatrix(cases);
        const int n = int(cases.size());
        if (kinds.value(name) == skSpearman) {
            RankData(m, n, 1);
            RankData(m, n, 2);
        }
        double stat, p;
        ASSERT_TRUE(ComputeStatistic(kinds.value(name), m, n, 2, k, true, stat, p));
        if (!wantP)
            EXPECT_NEAR(stat, expected, 1e-9 * std::max(1.0, std::fabs(expected)));
        else if (name == u"chi")
            EXPECT_NEAR(p, expected, 1e-10);
        else  // the incomplete beta behind t and F stops at a relative change of 3e-7
            EXPECT_NEAR(p, expected, 2e-6);
        ++checked;
    }
    EXPECT_GT(checked, 500);
}

}  // namespace code_freq_stats_test
