#include "multivariate/numeric/poweig2.h"

#include "core/KMiscMessages.h"
#include "multivariate/MultivariateReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace power_eigen_test {

namespace {

using poweig2::TWielandtResult;

TWielandtResult RunWielandt(int n, std::vector<double> matrix, int wanted, int maxIter = 1000, double tol = 1e-10)
{
    const std::vector<double> guess(static_cast<std::size_t>(std::max(n, 0)), 1.0);
    return poweig2::Wielandt(n, matrix, guess, maxIter, wanted, tol);
}

TEST(PowerEigen, InputChecksLastFailingWins)
{
    struct Case {
        const char* name;
        int n, wanted, maxIter;
        double tol;
        int error;
    };
    const std::vector<Case> cases{
        {"tolerance", 2, 1, 10, 0, poweig2::ErrTolerance},
        {"iteration limit", 2, 1, 0, 1e-8, poweig2::ErrIterationLimit},
        {"tolerance and limit", 2, 1, 0, -1, poweig2::ErrIterationLimit},
        {"more wanted than the dimension", 2, 3, 10, 1e-8, poweig2::ErrWanted},
        {"none wanted", 2, 0, 10, 1e-8, poweig2::ErrWanted},
        {"limit and wanted", 2, 3, 0, 1e-8, poweig2::ErrWanted},
        {"dimension", 0, 1, 10, 1e-8, poweig2::ErrDimension},
    };
    for (const Case& c : cases) {
        const TWielandtResult r = RunWielandt(c.n, std::vector<double>(static_cast<std::size_t>(c.n * c.n), 1.0), c.wanted,
                                      c.maxIter, c.tol);
        EXPECT_EQ(r.Error, c.error) << c.name;
        EXPECT_EQ(r.NumEigensFound, 0) << c.name;
    }
}

TEST(PowerEigen, ZeroMatrixGivesZeroAfterOneIteration)
{
    const TWielandtResult r = RunWielandt(4, std::vector<double>(16, 0.0), 1);
    ASSERT_EQ(r.Error, poweig2::NoError);
    ASSERT_EQ(r.NumEigensFound, 1);
    EXPECT_EQ(r.EigenValues[0], 0.0);
    EXPECT_EQ(r.Iterations[0], 1);
    for (double v : r.EigenVectors[0]) EXPECT_TRUE(std::isfinite(v));
}

TEST(PowerEigen, SmallMatricesAndClosedForms)
{
    struct Case {
        const char* name;
        int n;
        std::vector<double> matrix;
        int wanted;
        int error;
        std::vector<double> values;
    };
    const std::vector<Case> cases{
        {"1 x 1", 1, {-3}, 1, poweig2::NoError, {-3}},
        {"complex pair", 2, {0, -1, 1, 0}, 2, poweig2::ErrComplex, {}},
        {"rotation-like 2 x 2", 2, {1, -2, 3, 1}, 1, poweig2::ErrComplex, {}},
        // The quadratic formula gives the smaller root first.
        {"symmetric 2 x 2", 2, {2, 1, 1, 2}, 2, poweig2::NoError, {1, 3}},
        {"diagonal 2 x 2", 2, {5, 0, 0, 7}, 2, poweig2::NoError, {7, 5}},
        {"upper triangular", 2, {2, 3, 0, 5}, 2, poweig2::NoError, {2, 5}},
        {"lower triangular", 2, {2, 0, 3, 5}, 2, poweig2::NoError, {5, 2}},
        {"one of two asked", 2, {2, 1, 1, 2}, 1, poweig2::NoError, {1}},
        // n = 3, two wanted: one power run, then the closed form for the rest (one kept).
        {"3 x 3, two wanted", 3, {4, 1, 0, 1, 3, 1, 0, 1, 2}, 2, poweig2::NoError, {}},
    };
    for (const Case& c : cases) {
        std::vector<double> a = c.matrix;
        const TWielandtResult r = RunWielandt(c.n, a, c.wanted);
        EXPECT_EQ(r.Error, c.error) << c.name;
        if (c.error != poweig2::NoError) continue;
        ASSERT_EQ(r.NumEigensFound, c.wanted) << c.name;
        for (std::size_t k = 0; k < c.values.size(); ++k) EXPECT_NEAR(r.EigenValues[k], c.values[k], 1e-12) << c.name;
        // Every pair found is an eigenpair of the input, its largest component +1.
        for (int k = 0; k < r.NumEigensFound; ++k) {
            const std::vector<double>& v = r.EigenVectors[static_cast<std::size_t>(k)];
            double largest = 0;
            for (double e : v) largest = std::max(largest, std::fabs(e));
            EXPECT_NEAR(largest, 1.0, 1e-12) << c.name;
            for (int i = 0; i < c.n; ++i) {
                double av = 0;
                for (int j = 0; j < c.n; ++j) av += c.matrix[static_cast<std::size_t>(i * c.n + j)] * v[j];
                EXPECT_NEAR(av, r.EigenValues[k] * v[i], 1e-8) << c.name << " pair " << k + 1;
            }
        }
    }
    // The 3 x 3 case: the power run found the dominant eigenvalue, 3 + sqrt(3).
    std::vector<double> a{4, 1, 0, 1, 3, 1, 0, 1, 2};
    const TWielandtResult r = RunWielandt(3, a, 2);
    EXPECT_NEAR(r.EigenValues[0], 3 + std::sqrt(3.0), 1e-9);
    EXPECT_GT(r.Iterations[0], 0);
    EXPECT_EQ(r.Iterations[1], 0);
}

TEST(PowerEigen, IterationLimitAndStopEndWithError5)
{
    // Eigenvalues 1 and 0.99 converge slowly: a limit of 3 iterations is reached.
    std::vector<double> a{1, 0.2, 0.1, 0.2, 0.99, 0.05, 0.1, 0.05, 0.5};
    TWielandtResult r = RunWielandt(3, a, 1, 3, 1e-14);
    EXPECT_EQ(r.Error, poweig2::ErrPowerFailed);
    EXPECT_EQ(r.NumEigensFound, 0);

    // A stop request ends the run with the pairs found before it.
    KMisc::StopRequested = false;
    int calls = 0;
    std::vector<double> m{5, 0, 0, 0, 0, 4.9, 0, 0, 0, 0, 1, 0.5, 0, 0, 0.5, 1};
    const std::vector<double> guess(4, 1.0);
    r = poweig2::Wielandt(4, m, guess, 100000, 3, 1e-15, [&](const QString& text) {
        ++calls;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Dimension: ")));
        EXPECT_TRUE(text.contains(QStringLiteral("     Iteration: ")));
        if (text == QStringLiteral("Dimension: 2     Iteration: 5")) KMisc::StopRequested = true;
    });
    KMisc::StopRequested = false;
    EXPECT_GT(calls, 0);
    EXPECT_EQ(r.Error, poweig2::ErrPowerFailed);
    ASSERT_EQ(r.NumEigensFound, 1);
    EXPECT_NEAR(r.EigenValues[0], 5, 1e-9);
}

TEST(PowerEigen, PowerEigenFillsColumns)
{
    Ordixdyn::T2dMatrix a(3, 3), vectors(3, 2);
    const double cells[3][3] = {{4, 1, 0}, {1, 3, 1}, {0, 1, 2}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a.SetVal(i + 1, j + 1, cells[i][j]);
    Ordixdyn::THugeDoubleArray values(2);
    poweig2::PowerEigen(a, vectors, values, 1e-10, 1000, 2);
    EXPECT_NEAR(values.GetDat(1), 3 + std::sqrt(3.0), 1e-9);
    for (int k = 1; k <= 2; ++k)
        for (int i = 1; i <= 3; ++i) {
            double av = 0;
            for (int j = 1; j <= 3; ++j) av += a.GetVal(i, j) * vectors.GetVal(j, k);
            EXPECT_NEAR(av, values.GetDat(k) * vectors.GetVal(i, k), 1e-8);
        }
    // Pairs not found leave their cells alone.
    Ordixdyn::THugeDoubleArray none(4);
    Ordixdyn::T2dMatrix noVectors(3, 4);
    poweig2::PowerEigen(a, noVectors, none, 1e-10, 1000, 4);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(none.GetDat(k), 0.0);
}

TEST(PowerEigen, MatchesNumpyEigh)
{
    const auto lines = kvtest::ReferenceLines(QStringLiteral("EIG"));
    ASSERT_FALSE(lines.empty());
    for (const QStringList& line : lines) {
        const int n = line[2].toInt();
        const std::vector<double> a = kvtest::Numbers(line[3]);
        const QStringList ref = kvtest::ReferenceLine(QStringLiteral("EIGREF"), line[1]);
        const std::vector<double> values = kvtest::Numbers(ref.value(2));
        const std::vector<double> vectors = kvtest::Numbers(ref.value(3));
        // All pairs of the smaller matrices (the last two from the closed form); the leading
        // ones of the larger, as the scaling engine asks. Deep levels of a large matrix hold
        // eigenvalues so small that the accelerated iteration may not settle within the limit.
        const int wanted = n <= 8 ? n : 6;
        const TWielandtResult r = RunWielandt(n, a, wanted, 10000, 1e-11);
        ASSERT_EQ(r.Error, poweig2::NoError) << "set " << line[1].toStdString();
        ASSERT_EQ(r.NumEigensFound, wanted);
        // The acceleration extrapolates each component on its own, so a run whose start is
        // dominated by a lesser eigenvector can settle there: the pairs come in no fixed order
        // and each is matched to the nearest reference value, every reference once.
        std::vector<bool> used(static_cast<std::size_t>(n), false);
        for (int k = 0; k < wanted; ++k) {
            int match = -1;
            for (int m = 0; m < n; ++m)
                if (!used[m] && (match < 0 || std::fabs(values[m] - r.EigenValues[k]) < std::fabs(values[match] - r.EigenValues[k])))
                    match = m;
            used[match] = true;
            EXPECT_NEAR(r.EigenValues[k], values[match], 1e-6 * std::fabs(values[match]))
                << "set " << line[1].toStdString() << " pair " << k + 1;
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(r.EigenVectors[k][i], vectors[static_cast<std::size_t>(match * n + i)], 1e-6)
                    << "set " << line[1].toStdString() << " pair " << k + 1;
        }
    }
}

}  // namespace

}  // namespace power_eigen_test
