/*
 * Checks the similarity indexes on small tables worked out by hand and then on sets read from
 * reference lines. For codes, a square matrix of counts goes in and its off-diagonal cells are
 * overwritten with the index, while the diagonal keeps the counts. For cases, a table of profiles
 * goes in and a separate square matrix is filled. Both calls also fill a flat cross array that
 * keeps a count beside each similarity, and a range with the lowest and highest similarity.
 */
#include "multivariate/cooccurrence/SimilarityIndexes.h"

#include "multivariate/MultivariateReference.h"
#include "platform/runtime/Exceptions.h"
#include "statistics/Pmat3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace similarity_indexes_test {

namespace {

using namespace SimilarityIndexes;

// A co-occurrence matrix of two codes: own counts d1 and d2, together a times.
sMatrix TwoCodes(double d1, double d2, double a)
{
    // Rows and columns count from 1, and the joint count is stored in both halves so that the
    // matrix is symmetric.
    sMatrix m(2, 2);
    m.Store(1, 1, d1);
    m.Store(2, 2, d2);
    m.Store(1, 2, a);
    m.Store(2, 1, a);
    return m;
}

TEST(SimilarityIndexes, TwoCodeCases)
{
    struct Case {
        const char* name;
        double d1, d2, a;
        int kind;
        double expected;
    };
    // With d1 = 2, d2 = 6 and a = 2: Jaccard is a / (d1 + d2 - a) = 2/6, Dice is 2a / (d1 + d2) =
    // 4/8, Ochiai is a / sqrt(d1 * d2) and Inclusion is a / min(d1, d2) = 1.
    const std::vector<Case> cases{
        {"jaccard 2 of 6", 2, 6, 2, Jaccard, 2.0 / 6},
        {"dice 4 of 8", 2, 6, 2, Dice, 4.0 / 8},
        {"ochiai", 2, 6, 2, Ochiai, 2 / std::sqrt(12.0)},
        {"inclusion", 2, 6, 2, Inclusion, 1},
        // Own counts are rounded half to even: 2.5 counts as 2, so the inclusion is still 1.
        {"inclusion rounds half even", 2.5, 6, 2, Inclusion, 1},
        {"jaccard rounds half even", 2, 6.5, 2.5, Jaccard, 2.0 / 6},
        {"always together, jaccard", 4, 4, 4, Jaccard, 1},
        {"always together, dice", 4, 4, 4, Dice, 1},
        {"always together, ochiai", 4, 4, 4, Ochiai, 1},
        {"always together, inclusion", 4, 4, 4, Inclusion, 1},
        {"never together, jaccard", 3, 5, 0, Jaccard, 0},
        {"never together, dice", 3, 5, 0, Dice, 0},
        {"never together, ochiai", 3, 5, 0, Ochiai, 0},
        {"never together, inclusion", 3, 5, 0, Inclusion, 0},
        // Segment modes count pairs of segments, which can exceed an own count.
        {"above 1 in segment modes", 2, 3, 4, Inclusion, 2},
    };
    for (const Case& c : cases) {
        sMatrix m = TwoCodes(c.d1, c.d2, c.a);
        KMisc::TCrossArray cross;
        TSimilarityRange range;
        ComputeCodeSimilarities(m, 2, c.kind, cross, range);
        // The matrix keeps single precision, so the expected value is narrowed too; 2.0 / 6 as a
        // double would not equal the stored cell.
        const float expected = static_cast<float>(c.expected);
        EXPECT_EQ(m.Recall(1, 2), expected) << c.name;
        EXPECT_EQ(m.Recall(2, 1), expected) << c.name;
        EXPECT_EQ(m.Recall(1, 1), static_cast<float>(c.d1)) << c.name << ": the diagonal keeps the count";
        // Cell (i, j) stands at (i - 1) * n + j, so two codes use entries 1 to 4 and the array has
        // one more at index 0.
        ASSERT_EQ(cross.size(), 5u);
        // The cross array gets the rounded count, 2 for 2.5, while the matrix diagonal checked
        // above still holds 2.5.
        EXPECT_EQ(cross[1].count, std::nearbyint(c.d1)) << c.name;
        EXPECT_EQ(cross[1].similarity, 1.0f) << c.name;
        EXPECT_EQ(cross[2].count, std::nearbyint(c.a)) << c.name;
        EXPECT_EQ(cross[2].similarity, expected) << c.name;
        EXPECT_EQ(cross[3].similarity, expected) << c.name;
        // Max starts at 0 and Min at 1, and the diagonal's 1 is left out: an index of 1/3 gives
        // 1/3 for both, an index of 2 gives Max 2 and Min 1.
        EXPECT_EQ(range.Max, std::max(0.0, double(expected))) << c.name;
        EXPECT_EQ(range.Min, std::min(1.0, double(expected))) << c.name;
    }
}

TEST(SimilarityIndexes, ZeroJaccardDenominatorFails)
{
    // a = d1 + d2 is possible only in the segment modes; the division fails instead of giving
    // an infinity.
    sMatrix m = TwoCodes(1, 1, 2);
    // Here 1 + 1 - 2 = 0 divides a count of 2, a zero divide; the Dice call below is 0 / 0, which
    // raises the other exception.
    KMisc::TCrossArray cross;
    TSimilarityRange range;
    EXPECT_THROW(ComputeCodeSimilarities(m, 2, Jaccard, cross, range), kv::rt::EZeroDivide);
    EXPECT_THROW(CodeIndex(Dice, 0, 0, 0), kv::rt::EInvalidOp);
}

VMatrix Profiles(const std::vector<std::vector<double>>& rows)
{
    // The width comes from the first row, so there must be at least one row and none may be longer
    // than the first.
    VMatrix t(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) t.Store(int(r) + 1, int(c) + 1, rows[r][c]);
    return t;
}

TEST(SimilarityIndexes, CaseSimilarityCases)
{
    struct Case {
        const char* name;
        std::vector<std::vector<double>> rows;
        double expected;  // similarity of cases 1 and 2
    };
    // The expected values behave like a correlation moved from -1..1 to 0..1: opposite rows give
    // 0, and a row without variance, or a single column, gives the middle value 0.5.
    const std::vector<Case> cases{
        {"identical", {{1, 0, 3, 2}, {1, 0, 3, 2}}, 1},
        {"opposite", {{1, 2, 3}, {3, 2, 1}}, 0},
        {"constant profile", {{1, 1, 1, 1}, {0, 5, 2, 1}}, 0.5},
        {"one coded column", {{4}, {7}}, 0.5},
    };
    for (const Case& c : cases) {
        VMatrix t = Profiles(c.rows);
        const int r = t.RowCount();
        sMatrix m(r, r);
        KMisc::TCrossArray cross;
        TSimilarityRange range;
        std::vector<int> progress;
        ComputeCaseSimilarities(t, r, t.NbCols(), m, cross, range, [&](int p) { progress.push_back(p); });
        EXPECT_NEAR(m.Recall(1, 2), c.expected, 1e-7) << c.name;
        EXPECT_EQ(m.Recall(1, 1), 1) << c.name;
        // Between cases the count is only a flag: 1 where the similarity is not zero, 0 where it
        // is.
        EXPECT_EQ(cross[2].count, c.expected != 0 ? 1 : 0) << c.name;
        EXPECT_EQ(cross[1].count, 1) << c.name;
        // Progress is a percentage reported once per row, so two rows give 50 and 100.
        EXPECT_EQ(progress, (std::vector<int>{50, 100})) << c.name;
    }
}

TEST(SimilarityIndexes, MatchScipyDistances)
{
    const auto countLines = kvtest::ReferenceLines(QStringLiteral("COUNTS"));
    ASSERT_FALSE(countLines.empty());
    for (const QStringList& line : countLines) {
        const QString id = line[1];
        const int n = line[2].toInt();
        const std::vector<double> counts = kvtest::Numbers(line[3]);
        for (int kind : {Jaccard, Dice, Ochiai, Inclusion}) {
            // The matrix is filled anew for each index, because the call replaces the joint counts
            // with similarities.
            sMatrix m(n, n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) m.Store(i + 1, j + 1, counts[static_cast<std::size_t>(i * n + j)]);
            KMisc::TCrossArray cross;
            TSimilarityRange range;
            ComputeCodeSimilarities(m, n, kind, cross, range);
            const std::vector<double> expected =
                kvtest::Numbers(kvtest::ReferenceLine(QStringLiteral("SIM"), id, QString::number(kind)).value(3));
            ASSERT_EQ(expected.size(), static_cast<std::size_t>(n * n));
            // These start where the range starts, and they follow the computed cells rather than
            // the reference values, so they can be compared exactly below.
            double lo = 1, hi = 0;
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) {
                    if (i == j) continue;
                    const double e = expected[static_cast<std::size_t>((i - 1) * n + j - 1)];
                    EXPECT_NEAR(m.Recall(i, j), e, 1e-6) << "set " << id.toStdString() << " kind " << kind;
                    // The cross array counts from 1 and the reference list from 0: with n = 3,
                    // cell (2, 1) is cross[4] and counts[3].
                    EXPECT_EQ(cross[static_cast<std::size_t>((i - 1) * n + j)].count, counts[(i - 1) * n + j - 1]);
                    lo = std::min(lo, m.Recall(i, j));
                    hi = std::max(hi, m.Recall(i, j));
                }
            EXPECT_EQ(range.Min, lo);
            EXPECT_EQ(range.Max, hi);
        }
    }

    const auto profileLines = kvtest::ReferenceLines(QStringLiteral("PROFILE"));
    ASSERT_FALSE(profileLines.empty());
    for (const QStringList& line : profileLines) {
        const int r = line[2].toInt(), cols = line[3].toInt();
        const std::vector<double> values = kvtest::Numbers(line[4]);
        VMatrix t(r, cols);
        for (int i = 0; i < r; ++i)
            for (int j = 0; j < cols; ++j) t.Store(i + 1, j + 1, values[static_cast<std::size_t>(i * cols + j)]);
        sMatrix m(r, r);
        KMisc::TCrossArray cross;
        TSimilarityRange range;
        // The progress callback is optional and left out here.
        ComputeCaseSimilarities(t, r, cols, m, cross, range);
        const std::vector<double> expected = kvtest::Numbers(kvtest::ReferenceLine(QStringLiteral("CASESIM"), line[1]).value(2));
        // The diagonal is compared as well, since for cases it holds a similarity of 1 and not a
        // count.
        for (int i = 1; i <= r; ++i)
            for (int j = 1; j <= r; ++j)
                EXPECT_NEAR(m.Recall(i, j), expected[static_cast<std::size_t>((i - 1) * r + j - 1)], 1e-6)
                    << "profile set " << line[1].toStdString();
    }
}

}  // namespace

}  // namespace similarity_indexes_test
