/*
 * Tests average linkage clustering of a similarity matrix, from the joins to the cluster numbers.
 * CLUSV returns the pairs it joins and writes their similarity levels to a schedule; PRETRE turns
 * the joins into a leaf order, NEWTREE writes the schedule to a file and proposes a number of
 * clusters, and ClusterNumbers cuts the joins into k groups numbered along the leaves.
 * BoostClusters then uses such numbers to change a distance matrix. Items count from 1, and a
 * joined cluster goes on under the label of its left part. Expected values come from small
 * hand-worked cases, a plain model of the algorithm and stored reference results.
 */
#include "multivariate/cooccurrence/AverageLinkage.h"

#include "multivariate/MultivariateReference.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/FormatSettings.h"
#include "statistics/Pmat3.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace average_linkage_test {

namespace {

using namespace AverageLinkage;

// Puts each similarity on both sides of the diagonal, which itself is 1. Name every pair once: a
// pair left out keeps whatever the constructor put there.
sMatrix Symmetric(int n, const std::map<std::pair<int, int>, double>& cells)
{
    sMatrix m(n, n);
    for (int i = 1; i <= n; ++i) m.Store(i, i, 1);
    for (const auto& [pair, v] : cells) {
        m.Store(pair.first, pair.second, v);
        m.Store(pair.second, pair.first, v);
    }
    return m;
}

// The joining as the shrinking matrix does it: a full scan of the upper triangle of the current
// clusters per step, the size-weighted mean written to both cells, row and column q removed.
TJoinList ModelJoins(const sMatrix& input, int n, std::vector<double>& levels)
{
    // Works on a copy, because the joining overwrites and shrinks the matrix while the caller
    // still needs the input for CLUSV.
    sMatrix m(n, n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) m.Store(i, j, input.Recall(i, j));
    TJoinList joins;
    // Both lists run parallel to the rows still in the matrix. The label is the smallest item of a
    // cluster: p is always above q and keeps its label, and removing q leaves the labels in
    // ascending order.
    std::vector<int> size(static_cast<std::size_t>(n), 1), label(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) label[i] = i + 1;
    int count = n;
    for (int k = 1; k < n; ++k) {
        // Lies below all similarities used here, so the first pair is always taken and p and q are
        // set. At least two clusters are left in every step, since k stops at n - 1.
        double best = -10000;
        int p = 0, q = 0;
        // The comparison is >= so that the last of several equal pairs wins. With > the first
        // would win, and the joins would no longer match those of CLUSV on tied input.
        for (int i = 1; i <= count; ++i)
            for (int j = i + 1; j <= count; ++j)
                if (m.Recall(i, j) >= best) {
                    best = m.Recall(i, j);
                    p = i;
                    q = j;
                }
        levels.push_back(best);
        // The sizes are read before the join adds them up, as the mean needs the weights of the
        // two separate clusters.
        const double sp = size[p - 1], sq = size[q - 1];
        for (int i = 1; i <= count; ++i) {
            // Rounded to single precision in every step. The levels are later compared exactly
            // with those of CLUSV, and a small difference could also make or break a tie. The
            // diagonal cell of p changes as well, but the scan never reads it.
            const float v = static_cast<float>((m.Recall(i, p) * sp + m.Recall(i, q) * sq) / (sp + sq));
            m.Store(i, p, v);
            m.Store(p, i, v);
        }
        m.ShiftAll(q, count, count - 1);
        m.ShiftAll2(q, count, count - 1);
        size[p - 1] += size[q - 1];
        // The labels are recorded before the erase below, after which index q - 1 would belong to
        // the next cluster. Erasing q leaves p in place because p comes before it.
        joins.Left.push_back(label[p - 1]);
        joins.Right.push_back(label[q - 1]);
        size.erase(size.begin() + (q - 1));
        label.erase(label.begin() + (q - 1));
        --count;
    }
    return joins;
}

TEST(AverageLinkage, ThreeItemExample)
{
    sMatrix m = Symmetric(3, {{{1, 2}, 0.8}, {{1, 3}, 0.2}, {{2, 3}, 0.4}});
    // One row with n columns, of which the n - 1 joins fill the first n - 1.
    VMatrix schedule(1, 3);
    const TJoinList joins = CLUSV(m, 3, schedule);
    EXPECT_EQ(joins.Left, (std::vector<int>{1, 1}));
    EXPECT_EQ(joins.Right, (std::vector<int>{2, 3}));
    EXPECT_FLOAT_EQ(static_cast<float>(schedule.Recall(1, 1)), 0.8f);
    // After 1 and 2 join, their similarity to 3 is the mean of 0.2 and 0.4, so the second level is
    // 0.3.
    EXPECT_FLOAT_EQ(static_cast<float>(schedule.Recall(1, 2)), 0.3f);
    EXPECT_EQ(PRETRE(3, joins), (std::vector<int>{1, 2, 3}));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("KORVADEL.CL3"));
    // Goes in as well as out: 0 asks NEWTREE for a proposal, while a number already set is kept.
    int clusters = 0;
    const QStringList lines = NEWTREE(3, joins, schedule, {"A", "B", "C"}, clusters, file, kv::rt::TFormatSettings{});
    EXPECT_EQ(lines, (QStringList{"A\tB\t0.800", "A\tC\t0.300"}));
    EXPECT_EQ(clusters, 0);  // fewer than four items
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file starts with the UTF-8 byte order mark and ends each line, the last one too, with CR
    // LF; the returned lines have neither.
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF"
                                      "A\tB\t0.800\r\nA\tC\t0.300\r\n"));
}

TEST(AverageLinkage, TiesGoToTheLaterPair)
{
    // (1,2) and (3,4) are equally similar: the pair later in row-then-column order joins first.
    sMatrix m = Symmetric(4, {{{1, 2}, 0.9}, {{3, 4}, 0.9}, {{1, 3}, 0.1}, {{1, 4}, 0.1}, {{2, 3}, 0.1}, {{2, 4}, 0.1}});
    VMatrix schedule(1, 4);
    const TJoinList joins = CLUSV(m, 4, schedule);
    // Once (3,4) is joined, (1,2) still stands at 0.9 and comes next; the clusters labelled 1 and
    // 3 follow at 0.1.
    EXPECT_EQ(joins.Left, (std::vector<int>{3, 1, 1}));
    EXPECT_EQ(joins.Right, (std::vector<int>{4, 2, 3}));
    // Within one row as well: (1,2) and (1,3) tie, (1,3) wins.
    sMatrix row = Symmetric(3, {{{1, 2}, 0.5}, {{1, 3}, 0.5}, {{2, 3}, 0.1}});
    VMatrix s3(1, 3);
    EXPECT_EQ(CLUSV(row, 3, s3).Right.front(), 3);
}

TEST(AverageLinkage, LeafOrderKeepsEveryClusterContiguous)
{
    // 1 and 3 join before 2: the order is 1, 3, 2.
    sMatrix m = Symmetric(3, {{{1, 3}, 0.9}, {{1, 2}, 0.3}, {{2, 3}, 0.2}});
    VMatrix schedule(1, 3);
    const TJoinList joins = CLUSV(m, 3, schedule);
    EXPECT_EQ(PRETRE(3, joins), (std::vector<int>{1, 3, 2}));
    // A right block moves behind its left block, carrying its own members.
    TJoinList fiveItems{{2, 1, 1, 1}, {5, 4, 3, 2}};
    // Traced: 5 moves behind 2 (1 2 5 3 4), 4 behind 1 (1 4 2 5 3), 3 behind the block 1 4 (1 4 3
    // 2 5), and the block 2 5 already stands behind 1 4 3.
    EXPECT_EQ(PRETRE(5, fiveItems), (std::vector<int>{1, 4, 3, 2, 5}));
}

TEST(AverageLinkage, MatchesTheShrinkingMatrixModel)
{
    // Quantised similarities give many ties, so the tie rule is exercised on every size.
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        const int n = 2 + static_cast<int>(rng() % 40);
        // Even rounds draw from five values, 0 to 0.8 in steps of 0.2, and are full of ties; odd
        // rounds draw from a thousand and have few.
        const int levels = round % 2 == 0 ? 5 : 1000;
        sMatrix m(n, n);
        for (int i = 1; i <= n; ++i) {
            m.Store(i, i, 1);
            for (int j = i + 1; j <= n; ++j) {
                const double v = static_cast<double>(rng() % levels) / levels;
                m.Store(i, j, v);
                m.Store(j, i, v);
            }
        }
        std::vector<double> modelLevels;
        const TJoinList expected = ModelJoins(m, n, modelLevels);
        VMatrix schedule(1, n);
        const TJoinList joins = CLUSV(m, n, schedule);
        // ASSERT, because after one different join all later ones differ too and would only add
        // noise.
        ASSERT_EQ(joins.Left, expected.Left) << "round " << round;
        ASSERT_EQ(joins.Right, expected.Right) << "round " << round;
        for (int k = 1; k < n; ++k) EXPECT_EQ(schedule.Recall(1, k), modelLevels[k - 1]) << "round " << round;
    }
}

TEST(AverageLinkage, ProposedNumberOfClusters)
{
    // There are n - 1 levels, one for each join; already is the number of clusters passed in.
    struct Case {
        int n;
        std::vector<double> levels;
        int already;
        int expected;
    };
    // The threshold t is the difference between the first and last level, divided by 2.5. The
    // three-item case gives 0 because 3 div 4 is 0. In the fourth case t is again 0.36, but only
    // 0.05 lies below it, so the proposal is 1.
    const std::vector<Case> cases{
        // t = |0.9 - 0.1| / 2.5 = 0.32: two levels below it, limited to 4 div 4 = 1.
        {4, {0.9, 0.3, 0.1}, 0, 1},
        {3, {0.9, 0.1}, 0, 0},
        // t = 0.36: three levels below it, which 12 div 4 = 3 allows.
        {12, {0.95, 0.9, 0.9, 0.85, 0.8, 0.7, 0.6, 0.5, 0.3, 0.1, 0.05}, 0, 3},
        {12, {0.95, 0.9, 0.9, 0.85, 0.8, 0.7, 0.6, 0.5, 0.45, 0.4, 0.05}, 0, 1},
        // A number already chosen stays.
        {12, {0.95, 0.9, 0.9, 0.85, 0.8, 0.7, 0.6, 0.5, 0.3, 0.1, 0.05}, 5, 5},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        VMatrix schedule(1, c.n);
        TJoinList joins;
        QStringList names;
        for (int i = 1; i <= c.n; ++i) names << QString::number(i);
        // The joins are a plain chain onto item 1, there to make the call complete; the cases
        // differ in their levels.
        for (int k = 1; k < c.n; ++k) {
            schedule.Store(1, k, c.levels[k - 1]);
            joins.Left.push_back(1);
            joins.Right.push_back(k + 1);
        }
        int clusters = c.already;
        NEWTREE(c.n, joins, schedule, names, clusters, dir.filePath("s.cl3"), kv::rt::TFormatSettings{});
        EXPECT_EQ(clusters, c.expected) << c.n;
    }
}

TEST(AverageLinkage, ScheduleLinesCapAtOneAndUseTheLocaleSeparator)
{
    VMatrix schedule(1, 3);
    // A level above 1 is written as 1, and 2/3 shows the rounding to three decimals.
    schedule.Store(1, 1, 1.5);
    schedule.Store(1, 2, 2.0 / 3);
    TJoinList joins{{1, 1}, {2, 3}};
    kv::rt::TFormatSettings fs;
    fs.DecimalSeparator = u',';
    QTemporaryDir dir;
    int clusters = 1;
    EXPECT_EQ(NEWTREE(3, joins, schedule, {"x", "y", "z"}, clusters, dir.filePath("a.cl3"), fs),
              (QStringList{"x\ty\t1,000", "x\tz\t0,667"}));
    // The folder "missing" doesn't exist, so the file can't be created, and the failure must reach
    // the caller as an exception.
    EXPECT_THROW(NEWTREE(3, joins, schedule, {"x", "y", "z"}, clusters, dir.filePath("missing/a.cl3"), fs),
                 kv::rt::EInOutError);
}

TEST(AverageLinkage, ClusterNumbersFollowTheLeafOrder)
{
    // Joins of five items: (4,5), (1,3), (1,2), (1,4); leaf order 1 3 2 4 5.
    const TJoinList joins{{4, 1, 1, 1}, {5, 3, 2, 4}};
    const std::vector<int> leaves = PRETRE(5, joins);
    ASSERT_EQ(leaves, (std::vector<int>{1, 3, 2, 4, 5}));
    struct Case {
        int k;
        std::vector<int> expected;  // items 1..5
    };
    // For k clusters the first n - k joins apply. With k = 3 these are (4,5) and (1,3), leaving
    // {1,3}, {2} and {4,5}, numbered 1, 2, 3 in leaf order. Values outside 1 to 5, here 0 and 9,
    // leave each item on its own, just as k = 5 does.
    for (const Case& c : std::vector<Case>{{1, {1, 1, 1, 1, 1}},
                                           {2, {1, 1, 1, 2, 2}},
                                           {3, {1, 2, 1, 3, 3}},
                                           {4, {1, 3, 2, 4, 4}},
                                           {5, {1, 3, 2, 4, 5}},
                                           {0, {1, 3, 2, 4, 5}},
                                           {9, {1, 3, 2, 4, 5}}}) {
        const std::vector<int> colors = ClusterNumbers(5, c.k, joins, leaves);
        // Slot 0 is unused because items count from 1, so the comparison starts at the second
        // element.
        EXPECT_EQ(std::vector<int>(colors.begin() + 1, colors.end()), c.expected) << "k = " << c.k;
    }
    std::vector<int> colors{0, 2, 1, 2};
    // Every 2 becomes 7 and the other numbers stay.
    ChangeColor(colors, 2, 7);
    EXPECT_EQ(colors, (std::vector<int>{0, 7, 1, 7}));
}

TEST(AverageLinkage, KeepClusterStructure)
{
    Ordixdyn::T2dMatrix d(3, 3);
    const double cells[3][3] = {{0, 2, 4}, {2, 0, 6}, {4, 6, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d.SetVal(i + 1, j + 1, cells[i][j]);
    Ordixdyn::T2dMatrix unchanged = d;
    // With a single cluster there is no distance between clusters to measure against, so the
    // matrix must stay as it is.
    BoostClusters(unchanged, {0, 1, 1, 1}, 1);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(unchanged.GetVal(i, j), d.GetVal(i, j));

    // Items 1 and 2 together, 3 apart: the mean distance between clusters is (4+6+4+6)/4 = 5,
    // so within the cluster 2 * 0.9 = 1.8 stays below the cap 4.5; across, distances grow by 1.1.
    BoostClusters(d, {0, 1, 1, 2}, 2);
    EXPECT_DOUBLE_EQ(d.GetVal(1, 2), 1.8);
    EXPECT_DOUBLE_EQ(d.GetVal(1, 3), 4.4);
    EXPECT_DOUBLE_EQ(d.GetVal(3, 2), 6.6);
    EXPECT_EQ(d.GetVal(2, 2), 0);

    // The cap: a within-cluster distance far above the mean between clusters.
    Ordixdyn::T2dMatrix far(3, 3);
    far.SetVal(1, 2, 100);
    far.SetVal(2, 1, 100);
    for (int i : {1, 2}) {
        far.SetVal(i, 3, 1);
        far.SetVal(3, i, 1);
    }
    BoostClusters(far, {0, 1, 1, 2}, 2);
    // The mean between clusters is 1, so the cap is 0.9 * 1 = 0.9 and wins over 100 * 0.9 = 90.
    EXPECT_DOUBLE_EQ(far.GetVal(1, 2), 0.9);
}

TEST(AverageLinkage, MatchesScipyAverageLinkage)
{
    const auto linkLines = kvtest::ReferenceLines(QStringLiteral("LINK"));
    // Without this check, absent reference data would let the loop run zero times and the test
    // pass.
    ASSERT_FALSE(linkLines.empty());
    for (const QStringList& line : linkLines) {
        const QString id = line[1];
        const int n = line[2].toInt();
        const std::vector<double> sim = kvtest::Numbers(line[3]);
        sMatrix m(n, n);
        // The reference lists the matrix row by row from 0, while sMatrix counts from 1: item pair
        // (2,1) comes from position n.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) m.Store(i + 1, j + 1, sim[static_cast<std::size_t>(i * n + j)]);
        VMatrix schedule(1, n);
        const TJoinList joins = CLUSV(m, n, schedule);
        const std::vector<double> levels = kvtest::Numbers(kvtest::ReferenceLine(QStringLiteral("LINKLEVELS"), id).value(2));
        ASSERT_EQ(levels.size(), static_cast<std::size_t>(n - 1));
        // A tolerance is needed here, unlike in the model test, because the reference levels don't
        // share the single precision steps of CLUSV.
        for (int k = 1; k < n; ++k) EXPECT_NEAR(schedule.Recall(1, k), levels[k - 1], 1e-6) << "set " << id.toStdString();

        const std::vector<int> leaves = PRETRE(n, joins);
        for (const QStringList& f : kvtest::ReferenceLines(QStringLiteral("FCLUSTER"))) {
            if (f[1] != id) continue;
            const int k = f[2].toInt();
            const std::vector<double> labels = kvtest::Numbers(f[3]);
            // These numbers are indexed from 1 and the reference labels from 0. The label values
            // may differ between the two, so only the grouping is compared.
            const std::vector<int> colors = ClusterNumbers(n, k, joins, leaves);
            // The same partition: items share a cluster here exactly when they do there.
            for (int i = 1; i <= n; ++i)
                for (int j = i + 1; j <= n; ++j)
                    ASSERT_EQ(colors[i] == colors[j], labels[i - 1] == labels[j - 1])
                        << "set " << id.toStdString() << " k " << k << " items " << i << ", " << j;
            // And the groups are numbered from the top of the dendrogram down.
            int highest = 0;
            for (int item : leaves) {
                // Going down the leaves, a number is either known already or the next new one.
                // Together with the final check that the highest is k, this proves that no number
                // from 1 to k is skipped.
                ASSERT_LE(colors[item], highest + 1);
                highest = std::max(highest, colors[item]);
            }
            EXPECT_EQ(highest, k);
        }
    }
}

}  // namespace

}  // namespace average_linkage_test
