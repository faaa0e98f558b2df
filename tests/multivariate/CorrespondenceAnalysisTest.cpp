/*
 * Runs correspondence analysis through Do_CA, and the matrix-vector product MatVectMult, against
 * hand-worked tables and reference numbers. Tables hold variables in rows and cases in columns,
 * counted from 1. Do_CA takes the number of axes wanted and changes it to the number found, so the
 * tests read results only after the call and only up to that number. Eigenvalue, percent and
 * cumulative percent are rows 1 to 3 of EigenResults; case scores are stored axis by case,
 * variable scores variable by axis.
 */
#include "multivariate/numeric/OrdixCA.h"

#include "multivariate/MultivariateReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace correspondence_analysis_test {

namespace {

// The first row sets the number of columns, so there must be at least one row and no later row may
// be longer than it. Indices shift from 0-based vectors to the 1-based matrix.
Ordixdyn2::T2dMatrix Table(const std::vector<std::vector<double>>& rows)
{
    Ordixdyn2::T2dMatrix t(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) t.SetVal(int(r) + 1, int(c) + 1, rows[r][c]);
    return t;
}

TEST(CorrespondenceAnalysis, InvalidTablesFailWithTheirMessages)
{
    struct Case {
        const char* name;
        std::vector<std::vector<double>> rows;
        QString message;
    };
    // The numbers in the messages count from 1. In the negative case the row 5, -1 still sums to
    // 4, so a check of totals alone would let it through.
    const std::vector<Case> cases{
        {"zero row", {{1, 2}, {0, 0}, {3, 1}}, "Variable 2 has a total of 0; this analysis cannot be computed."},
        {"zero column", {{1, 0, 2}, {3, 0, 1}}, "Case 2 has a total of 0; this analysis cannot be computed."},
        // Rows are checked before columns.
        {"zero row and column", {{1, 0, 2}, {0, 0, 0}}, "Variable 2 has a total of 0; this analysis cannot be computed."},
        {"negative cell in a positive row", {{1, 2}, {5, -1}},
         "A negative data value was found in variable 2; this analysis cannot be used with negative data."},
        {"all zero", {{0, 0}, {0, 0}}, "Variable 1 has a total of 0; this analysis cannot be computed."},
    };
    for (const Case& c : cases) {
        Ordixdyn2::T2dMatrix t = Table(c.rows);
        int axes = 2;
        // A fresh, empty pointer for each case, so finding it set afterwards shows that this very
        // call created the results before it threw.
        std::unique_ptr<TCAResults> results;
        try {
            Do_CA(t, axes, results);
            // This failure is not fatal, so the remaining cases still run when one table is
            // wrongly accepted.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const kv::rt::EMathError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
        }
        // The results exist even after the failure, for the caller to free.
        EXPECT_TRUE(results) << c.name;
    }
}

TEST(CorrespondenceAnalysis, EmptyTableFailsInsteadOfDividingByZero)
{
    // With no rows at all there is no total to find at 0, so the messages of the previous test do
    // not apply and a different exception type is expected.
    Ordixdyn2::T2dMatrix empty(0, 0);
    int axes = 2;
    std::unique_ptr<TCAResults> results;
    EXPECT_THROW(Do_CA(empty, axes, results), kv::rt::EInvalidOp);
    EXPECT_TRUE(results);
}

TEST(CorrespondenceAnalysis, PerfectTwoByTwoTable)
{
    // Each variable occurs in one case only, which gives the largest possible eigenvalue, 1. A 2
    // by 2 table has min(2, 2) - 1 = 1 axis, so the two axes asked for become one that carries 100
    // percent, whichever of these scalings is used.
    for (TScale scaling : {SByVariable, SByVariableHill, SSymmetricalHill}) {
        Ordixdyn2::T2dMatrix t = Table({{5, 0}, {0, 3}});
        int axes = 2;
        std::unique_ptr<TCAResults> results;
        TOptParams op;
        op.Scaling = scaling;
        Do_CA(t, axes, results, &op);
        EXPECT_EQ(axes, 1);  // the second axis collapses
        EXPECT_NEAR(results->EigenResults.GetVal(1, 1), 1, 1e-12);
        EXPECT_NEAR(results->EigenResults.GetVal(2, 1), 100, 1e-10);
        EXPECT_NEAR(results->EigenResults.GetVal(3, 1), 100, 1e-10);
        EXPECT_TRUE(results->NotCalcWarning);
        // h stays 1 at an eigenvalue of 1: the columns have unit weighted variance.
        const double c1 = results->CaseResultsMatrix.GetVal(1, 1), c2 = results->CaseResultsMatrix.GetVal(1, 2);
        // The weights are the column totals over the grand total, 5/8 and 3/8. Scores of about
        // -0.775 and 1.291 satisfy this: 5/8 x 0.6 + 3/8 x 1.667 = 0.375 + 0.625 = 1.
        EXPECT_NEAR(5.0 / 8 * c1 * c1 + 3.0 / 8 * c2 * c2, 1, 1e-9);
        // The case score of largest magnitude is positive.
        EXPECT_GT(std::max(c1, c2), -std::min(c1, c2));
    }
}

TEST(CorrespondenceAnalysis, ResultsShapeAndCumulativeRow)
{
    Ordixdyn2::T2dMatrix t = Table({{10, 2, 3, 1, 0}, {2, 8, 1, 4, 2}, {1, 3, 9, 2, 6}, {4, 1, 2, 7, 3}});
    // Do_CA can rewrite the table it is given, as downweighting does, so a copy is kept to compare
    // with and to run again.
    const Ordixdyn2::T2dMatrix before = t;
    int axes = 6;  // more than there are rows
    std::unique_ptr<TCAResults> results;
    Do_CA(t, axes, results);
    // The axes drop to min(4, 5) - 1 = 3, but the result matrices keep room for the six asked for.
    // Loops over results must therefore stop at the returned count, not at the matrix size.
    EXPECT_EQ(axes, 3);
    EXPECT_EQ(results->EigenResults.NumCols(), 6);
    EXPECT_EQ(results->VarResultsMatrix.NumRows(), 4);
    EXPECT_EQ(results->VarResultsMatrix.NumCols(), 6);
    EXPECT_EQ(results->CaseResultsMatrix.NumRows(), 6);
    EXPECT_EQ(results->CaseResultsMatrix.NumCols(), 5);
    double running = 0;
    for (int k = 1; k <= axes; ++k) {
        running += results->EigenResults.GetVal(2, k);
        EXPECT_NEAR(results->EigenResults.GetVal(3, k), running, 1e-9);
        if (k > 1) {
            EXPECT_LE(results->EigenResults.GetVal(1, k), results->EigenResults.GetVal(1, k - 1));
        }
        double largest = 0, smallest = 0;
        for (int j = 1; j <= 5; ++j) {
            largest = std::max(largest, results->CaseResultsMatrix.GetVal(k, j));
            smallest = std::min(smallest, results->CaseResultsMatrix.GetVal(k, j));
        }
        // Fixes the sign of an axis, which the mathematics leaves open: the highest score must be
        // at least as far from 0 as the lowest.
        EXPECT_GE(largest, -smallest) << "axis " << k;
    }
    // Three axes of a 4-row table hold all the inertia.
    EXPECT_NEAR(running, 100, 1e-6);
    // Default options leave the input alone.
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 5; ++j) EXPECT_EQ(t.GetVal(i, j), before.GetVal(i, j));

    // The same table twice gives the same scores and signs.
    Ordixdyn2::T2dMatrix again = before;
    // The first call lowered its own counter to 3, so the second run needs a new one starting at 6
    // to be the same request.
    int axes2 = 6;
    std::unique_ptr<TCAResults> second;
    Do_CA(again, axes2, second);
    for (int k = 1; k <= 3; ++k)
        for (int j = 1; j <= 5; ++j) EXPECT_EQ(second->CaseResultsMatrix.GetVal(k, j), results->CaseResultsMatrix.GetVal(k, j));
}

TEST(CorrespondenceAnalysis, DownweightingRewritesRareRows)
{
    // Rows spread evenly over 8 columns have N2 = 8; row 3, all in one column, has N2 = 1,
    // below a fifth of 8, so its cells are multiplied by 1 / 1.6.
    Ordixdyn2::T2dMatrix t = Table({{2, 2, 2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3, 3, 3}, {0, 0, 8, 0, 0, 0, 0, 0},
                                    {1, 1, 1, 1, 1, 1, 1, 1}});
    TOptParams op;
    op.Downweight_rare = true;
    int axes = 2;
    std::unique_ptr<TCAResults> results;
    Do_CA(t, axes, results, &op);
    // The result is read from the input table because downweighting changes it in place: a fifth
    // of 8 is 1.6, and 8 x 1 / 1.6 = 5. Rows 1 and 2 lie above that limit and must stay exactly as
    // they were.
    EXPECT_NEAR(t.GetVal(3, 3), 8 / 1.6, 1e-9);
    EXPECT_EQ(t.GetVal(1, 1), 2);
    EXPECT_EQ(t.GetVal(2, 5), 3);
}

TEST(CorrespondenceAnalysis, DetrendingWithRescalingStartsAxesAtZero)
{
    // A long gradient, where detrending matters.
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 12; ++i) {
        std::vector<double> row;
        // Row i peaks at column 1.25 i with height 20 and spread 2.5, plus an alternating 0 or 1.
        // For i = 0, j = 5 that is round(20 x exp(-2)) + 1 = 3 + 1 = 4.
        for (int j = 0; j < 15; ++j) row.push_back(std::round(20 * std::exp(-0.5 * std::pow((i * 1.25 - j) / 2.5, 2))) + (i + j) % 2);
        rows.push_back(row);
    }
    Ordixdyn2::T2dMatrix t = Table(rows);
    TOptParams op;
    op.Detrend = true;
    int axes = 3;
    std::unique_ptr<TCAResults> results;
    Do_CA(t, axes, results, &op);
    ASSERT_GE(axes, 1);
    for (int k = 1; k <= axes; ++k) {
        double smallest = 1e300;
        for (int j = 1; j <= 15; ++j) {
            const double v = results->CaseResultsMatrix.GetVal(k, j);
            // Must come before the minimum: std::min(smallest, v) keeps smallest when v is NaN, so
            // a bad score would otherwise go unnoticed.
            ASSERT_TRUE(std::isfinite(v));
            smallest = std::min(smallest, v);
        }
        EXPECT_DOUBLE_EQ(smallest, 0.0) << "axis " << k;
    }
}

TEST(CorrespondenceAnalysis, MatrixVectorProducts)
{
    const Ordixdyn2::T2dMatrix m = Table({{1, 2, 3}, {4, 5, 6}});
    Ordixdyn2::THugeDoubleArray byRow(2), byCol(3), outCols(3), outRows(2);
    byRow.SetDat(1, 1);
    byRow.SetDat(2, 10);
    for (int k = 1; k <= 3; ++k) byCol.SetDat(k, k);
    struct Case {
        TTranspMat transp;
        TVectType type;
        bool sumOverRows;
    };
    // Two products, each asked for in two ways. Weighting the rows by 1 and 10 gives 1 + 40, 2 +
    // 50, 3 + 60; weighting the columns by 1, 2, 3 gives 1 + 4 + 9 = 14 and 4 + 10 + 18 = 32.
    for (const Case& c : std::vector<Case>{{NoTransp, vtRowVect, true},
                                           {Transp1st, vtColVect, true},
                                           {Transp1st, vtRowVect, false},
                                           {NoTransp, vtColVect, false}}) {
        if (c.sumOverRows) {
            // A leftover value in the output shows that the product replaces what was there and
            // does not add to it.
            outCols.SetDat(1, 99);
            MatVectMult(m, byRow, outCols, c.transp, c.type);
            EXPECT_EQ(outCols.GetDat(1), 41);
            EXPECT_EQ(outCols.GetDat(2), 52);
            EXPECT_EQ(outCols.GetDat(3), 63);
        } else {
            outRows.SetDat(1, 99);
            MatVectMult(m, byCol, outRows, c.transp, c.type);
            EXPECT_EQ(outRows.GetDat(1), 14);
            EXPECT_EQ(outRows.GetDat(2), 32);
        }
    }
    // The sizes are those that worked with NoTransp above, so it is the transposition mode that is
    // refused.
    EXPECT_THROW(MatVectMult(m, byRow, outCols, Transp2nd, vtRowVect), EInvalidMatrixMult);
}

TEST(CorrespondenceAnalysis, MatchesSvdOfTheStandardisedResiduals)
{
    const auto lines = kvtest::ReferenceLines(QStringLiteral("CA"));
    // Without reference lines the loop would run zero times and the test would pass having
    // compared nothing.
    ASSERT_FALSE(lines.empty());
    for (const QStringList& line : lines) {
        const QString id = line[1];
        const int V = line[2].toInt(), C = line[3].toInt(), A = line[4].toInt();
        const std::vector<double> cells = kvtest::Numbers(line[5]);
        const QStringList eig = kvtest::ReferenceLine(QStringLiteral("CAEIG"), id);
        const std::vector<double> values = kvtest::Numbers(eig.value(2)), percent = kvtest::Numbers(eig.value(3)),
                                  cumulative = kvtest::Numbers(eig.value(4));
        // The loop number is both cast to TScale and used to look up the reference scores, so
        // reordering the enumerators would compare one scaling with another's numbers.
        for (int scaling = 0; scaling < 6; ++scaling) {
            Ordixdyn2::T2dMatrix t(V, C);
            for (int i = 0; i < V; ++i)
                for (int j = 0; j < C; ++j) t.SetVal(i + 1, j + 1, cells[static_cast<std::size_t>(i * C + j)]);
            TOptParams op;
            op.Scaling = static_cast<TScale>(scaling);
            // The iteration stops at a residual of 10 x Tolerance, which leaves scores of a large
            // table about 1e-5 from the exact ones at the default; a finer tolerance is checked there.
            if (V * C > 200) op.Tolerance = 1e-10;
            int axes = A;
            std::unique_ptr<TCAResults> results;
            Do_CA(t, axes, results, &op);
            const std::string where = "table " + id.toStdString() + " scaling " + std::to_string(scaling);
            // Fatal, because the loops below index the results and the reference by A.
            ASSERT_EQ(axes, A) << where;
            EXPECT_FALSE(results->TolerWarning) << where;
            for (int k = 1; k <= A; ++k) {
                EXPECT_NEAR(results->EigenResults.GetVal(1, k), values[k - 1], 1e-9) << where;
                EXPECT_NEAR(results->EigenResults.GetVal(2, k), percent[k - 1], 1e-6) << where;
                EXPECT_NEAR(results->EigenResults.GetVal(3, k), cumulative[k - 1], 1e-6) << where;
            }
            const QStringList scores = kvtest::ReferenceLine(QStringLiteral("CASCORES"), id, QString::number(scaling));
            // The two lists are laid out differently: variable scores run variable by variable
            // with A numbers each, case scores axis by axis with C numbers each. With C = 5, axis
            // 2 of the case scores starts at index 5.
            const std::vector<double> rowScores = kvtest::Numbers(scores.value(3)), colScores = kvtest::Numbers(scores.value(4));
            for (int k = 1; k <= A; ++k) {
                // The reference has the engine's sign rule; the alignment only guards against a
                // column of two scores of equal magnitude.
                double dot = 0;
                for (int j = 1; j <= C; ++j) dot += results->CaseResultsMatrix.GetVal(k, j) * colScores[static_cast<std::size_t>((k - 1) * C + j - 1)];
                // One sign serves both sets of scores, since turning an axis round flips cases and
                // variables together; a flip in only one of them still fails.
                const double sign = dot < 0 ? -1 : 1;
                for (int j = 1; j <= C; ++j)
                    EXPECT_NEAR(sign * results->CaseResultsMatrix.GetVal(k, j), colScores[static_cast<std::size_t>((k - 1) * C + j - 1)], 1e-5)
                        << where << " axis " << k << " case " << j;
                for (int i = 1; i <= V; ++i)
                    EXPECT_NEAR(sign * results->VarResultsMatrix.GetVal(i, k), rowScores[static_cast<std::size_t>((i - 1) * A + k - 1)], 1e-5)
                        << where << " axis " << k << " variable " << i;
            }
        }
    }
}

}  // namespace

}  // namespace correspondence_analysis_test
