/*
 * Checks TMDS, a multidimensional scaling of a distance matrix, on small inputs. The tests fill a
 * 1-based square matrix, set options such as Scale, Seed and ClassicalStart, call ComputeMDS with
 * the number of dimensions, the tolerance and the iteration limit, and then read the results.
 * Options and callbacks have to be in place before that call, and FinalCorrel comes after it
 * because it needs the finished map. ComputeMDS can rewrite its input, so runs that are compared
 * get matrices of their own. The last test compares with values from the reference script, the
 * others with rules or values worked out here.
 */
#include "multivariate/numeric/MDS.h"

#include "multivariate/MultivariateReference.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace mds_test {

namespace {

// Distances between random points in the plane.
Ordixdyn::T2dMatrix PlaneDistances(int n, unsigned seed)
{
    // The generator depends on the seed alone, so two calls with the same n and seed give equal
    // matrices within one build. The seed test relies on this when it builds its inputs twice.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-3, 3);
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < n; ++i) points.emplace_back(u(rng), u(rng));
    Ordixdyn::T2dMatrix d(n, n);
    // Both triangles and the diagonal are filled, which makes the matrix symmetric with zeros on
    // the diagonal. Points count from 0 and matrix cells from 1, hence the + 1 on both indices.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            d.SetVal(i + 1, j + 1, std::hypot(points[i].first - points[j].first, points[i].second - points[j].second));
    return d;
}

// The column is 1-based, and a column of zeros gives 0. A NaN cell is passed over, because
// std::max keeps its first argument when the comparison with NaN is false, so this helper cannot
// serve as a check for finite values.
double LargestAbs(const Ordixdyn::T2dMatrix& m, int col)
{
    double largest = 0;
    for (int i = 1; i <= m.NumRows(); ++i) largest = std::max(largest, std::fabs(m.GetVal(i, col)));
    return largest;
}

TEST(MDS, IterationCountsAndScale)
{
    struct Case {
        int maxIter;
        int expectedProgress;
    };
    // A limit of 0 reports no progress, while a limit of 1 still reports two iterations; from 2
    // on, the reports match the limit. Both kinds of start have to give the same counts.
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 2}, {2, 2}, {7, 7}}) {
        for (bool classical : {false, true}) {
            // A new matrix for each run keeps whatever ComputeMDS does to its input from reaching
            // the next case.
            Ordixdyn::T2dMatrix d = PlaneDistances(9, 3);
            TMDS mds;
            mds.Scale = 10;
            mds.Seed = 1234;
            mds.ClassicalStart = classical;
            std::vector<int> progress;
            mds.OnProgress = [&](int k) { progress.push_back(k); };
            // Tolerance 0 never ends early.
            mds.ComputeMDS(d, 2, 0, c.maxIter);
            ASSERT_TRUE(mds.Configuration);
            EXPECT_EQ(static_cast<int>(progress.size()), c.expectedProgress) << c.maxIter;
            // Each axis is scaled by itself, so the largest absolute coordinate is 10 in column 1
            // and again in column 2, even when no iteration ran.
            for (int k = 1; k <= 2; ++k) EXPECT_DOUBLE_EQ(LargestAbs(*mds.Configuration, k), 10.0) << c.maxIter;
            EXPECT_FALSE(mds.EigenValues);
            EXPECT_GE(mds.Stress, 0);
        }
    }
}

TEST(MDS, ZeroIterationsLeaveTheStartAndItsStress)
{
    Ordixdyn::T2dMatrix d = PlaneDistances(8, 4);
    TMDS start;
    start.Scale = 1;
    start.Seed = 77;
    start.ComputeMDS(d, 2, 1e-6, 0);
    EXPECT_EQ(start.UsedSeed, 77);
    // Stress-1 of the normalised start against the input.
    double num = 0, den = 0;
    // Each unordered pair counts once, 8 * 7 / 2 = 28 pairs. The denominator sums the squared
    // distances of the map, not those of the input, and swapping them would give a different
    // stress.
    for (int i = 2; i <= 8; ++i)
        for (int j = 1; j < i; ++j) {
            const double dx = start.Configuration->GetVal(i, 1) - start.Configuration->GetVal(j, 1);
            const double dy = start.Configuration->GetVal(i, 2) - start.Configuration->GetVal(j, 2);
            const double dist = std::hypot(dx, dy);
            num += (dist - d.GetVal(i, j)) * (dist - d.GetVal(i, j));
            den += dist * dist;
        }
    EXPECT_NEAR(start.Stress, std::sqrt(num / den), 1e-12);
}

TEST(MDS, SeedReproducesTheMap)
{
    Ordixdyn::T2dMatrix d1 = PlaneDistances(12, 5), d2 = PlaneDistances(12, 5);
    TMDS a, b;
    for (TMDS* m : {&a, &b}) {
        m->Scale = 1;
        m->Seed = 424242;
    }
    a.ComputeMDS(d1, 2, 1e-9, 50);
    b.ComputeMDS(d2, 2, 1e-9, 50);
    EXPECT_EQ(a.UsedSeed, 424242);
    EXPECT_EQ(b.UsedSeed, 424242);
    // Exact equality is intended: the same seed and input must repeat the same arithmetic, so even
    // a difference in the last bit fails here and in the coordinates below.
    EXPECT_EQ(a.Stress, b.Stress);
    for (int i = 1; i <= 12; ++i)
        for (int k = 1; k <= 2; ++k) EXPECT_EQ(a.Configuration->GetVal(i, k), b.Configuration->GetVal(i, k));

    // Without a seed the state is reported, and giving it back reproduces the run.
    Ordixdyn::T2dMatrix d3 = PlaneDistances(12, 5), d4 = PlaneDistances(12, 5);
    TMDS clock;
    clock.Scale = 1;
    clock.ComputeMDS(d3, 2, 1e-9, 50);
    TMDS replay;
    replay.Scale = 1;
    // UsedSeed has to be read after the first run, since that is when the state it started from is
    // reported.
    replay.Seed = clock.UsedSeed;
    replay.ComputeMDS(d4, 2, 1e-9, 50);
    if (clock.UsedSeed != 0) {
        EXPECT_EQ(replay.Configuration->GetVal(3, 2), clock.Configuration->GetVal(3, 2));
    }
}

TEST(MDS, RecoversPlanarDistancesAndCorrelates)
{
    Ordixdyn::T2dMatrix d = PlaneDistances(15, 6);
    TMDS mds;
    mds.Scale = 1;
    mds.ClassicalStart = true;
    // The points come from a plane, so two dimensions can reproduce their distances almost
    // exactly. The tiny tolerance and the high limit let the iterations get close enough for the
    // stress bound below.
    mds.ComputeMDS(d, 2, 1e-12, 500);
    // Stress is that of the iterated configuration; the final scaling of each axis to the range
    // then stretches the axes apart, so the correlation is below 1.
    EXPECT_LT(mds.Stress, 1e-4);
    // The one-pass correlation against a plain two-pass one over all ordered pairs.
    std::vector<double> xs, ys;
    for (int i = 1; i <= 15; ++i)
        for (int j = 1; j <= 15; ++j) {
            // The diagonal takes part as 15 pairs of zeros, giving 15 * 15 = 225 entries in all.
            // Leaving it out would change both means and the expected correlation.
            xs.push_back(i == j ? 0 : d.GetVal(i, j));
            ys.push_back(std::hypot(mds.Configuration->GetVal(i, 1) - mds.Configuration->GetVal(j, 1),
                                    mds.Configuration->GetVal(i, 2) - mds.Configuration->GetVal(j, 2)));
        }
    double mx = 0, my = 0;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        mx += xs[k] / xs.size();
        my += ys[k] / ys.size();
    }
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        sxy += (xs[k] - mx) * (ys[k] - my);
        sxx += (xs[k] - mx) * (xs[k] - mx);
        syy += (ys[k] - my) * (ys[k] - my);
    }
    // FinalCorrel compares the matrix passed to it with the stored configuration, so it needs the
    // same distances that the run used.
    EXPECT_NEAR(mds.FinalCorrel(d), sxy / std::sqrt(sxx * syy), 1e-12);
    EXPECT_GT(mds.FinalCorrel(d), 0.9);
}

TEST(MDS, ClassicalStartReportsTheSolverProgress)
{
    Ordixdyn::T2dMatrix d = PlaneDistances(30, 12);
    TMDS mds;
    mds.Scale = 1;
    mds.ClassicalStart = true;
    QStringList texts;
    mds.OnEigenProgress = [&](const QString& text) { texts << text; };
    // With a limit of 0 no scaling iteration follows, so the texts come from computing the
    // classical start.
    mds.ComputeMDS(d, 2, 1e-6, 0);
    ASSERT_FALSE(texts.isEmpty());
    // The first report is due only at iteration 5 of the first dimension. The run of spaces is
    // part of the expected text.
    EXPECT_EQ(texts.front(), QStringLiteral("Dimension: 1     Iteration: 5"));
}

TEST(MDS, SimilaritiesAreConvertedInPlace)
{
    Ordixdyn::T2dMatrix s(3, 3);
    const double cells[3][3] = {{1, 0.8, 0.2}, {0.8, 1, 0.4}, {0.2, 0.4, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s.SetVal(i + 1, j + 1, cells[i][j]);
    // The flag makes ComputeMDS treat the cells as similarities. Without it the values would be
    // taken as distances, and the check below expects them changed.
    s.SetSimilarity(true);
    TMDS mds;
    mds.Scale = 1;
    mds.Seed = 9;
    mds.ComputeMDS(s, 2, 1e-6, 10);
    // Every cell became the self-similarity minus the similarity, the first cell included.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(s.GetVal(i + 1, j + 1), 1 - cells[i][j]);
}

TEST(MDS, DegenerateInputsEndWithoutInfinities)
{
    // All dissimilarities 0: stress is 0 by the denominator rule and two iterations run; the
    // points then collapse onto one, so the final scaling fails and the run ends silently.
    Ordixdyn::T2dMatrix zero(5, 5);
    TMDS mds;
    mds.Scale = 1;
    mds.Seed = 3;
    std::vector<int> progress;
    mds.OnProgress = [&](int k) { progress.push_back(k); };
    mds.ComputeMDS(zero, 2, 1e-6, 100);
    EXPECT_EQ(mds.Stress, 0);
    EXPECT_EQ(progress, (std::vector<int>{1, 2}));
    ASSERT_TRUE(mds.Configuration);
    for (int i = 1; i <= 5; ++i)
        for (int k = 1; k <= 2; ++k) EXPECT_TRUE(std::isfinite(mds.Configuration->GetVal(i, k)));
    // Every configuration distance 0: the correlation is undefined.
    EXPECT_EQ(mds.FinalCorrel(zero), -9);

    // A negative dissimilarity stops the iterations; the start stays, scaled.
    Ordixdyn::T2dMatrix negative = PlaneDistances(4, 8);
    // Only the cell above the diagonal turns negative; its mirror (2, 1) keeps the positive
    // distance. One such cell is enough to keep progress from being reported.
    negative.SetVal(1, 2, -1);
    TMDS neg;
    neg.Scale = 2;
    neg.Seed = 5;
    std::vector<int> negProgress;
    neg.OnProgress = [&](int k) { negProgress.push_back(k); };
    neg.ComputeMDS(negative, 2, 1e-6, 10);
    EXPECT_TRUE(negProgress.empty());
    EXPECT_DOUBLE_EQ(LargestAbs(*neg.Configuration, 1), 2.0);
}

TEST(MDS, MatchesClassicalScalingAndSklearnSmacof)
{
    const auto lines = kvtest::ReferenceLines(QStringLiteral("MDS"));
    ASSERT_FALSE(lines.empty());
    for (const QStringList& line : lines) {
        const QString id = line[1];
        // Fields of an MDS line after the kind and the id: number of points, dimensions, scale,
        // iterations, and the n * n cells row by row.
        const int n = line[2].toInt(), p = line[3].toInt(), scale = line[4].toInt(), iterations = line[5].toInt();
        const std::vector<double> cells = kvtest::Numbers(line[6]);
        // Builds the input anew for each of the two runs, so the second does not depend on what
        // the first left in its matrix.
        auto input = [&] {
            Ordixdyn::T2dMatrix d(n, n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) d.SetVal(i + 1, j + 1, cells[static_cast<std::size_t>(i * n + j)]);
            return d;
        };
        const std::vector<double> start = kvtest::Numbers(kvtest::ReferenceLine(QStringLiteral("MDSSTART"), id).value(2));
        const QStringList ref = kvtest::ReferenceLine(QStringLiteral("MDSREF"), id);
        // The at call throws when the list is empty, so a missing stress value stops the test
        // instead of being compared as 0.
        const double stress = kvtest::Numbers(ref.value(2)).at(0);
        const std::vector<double> result = kvtest::Numbers(ref.value(3));

        Ordixdyn::T2dMatrix d0 = input();
        TMDS classical;
        classical.Scale = scale;
        classical.ClassicalStart = true;
        classical.ComputeMDS(d0, p, 0, 0);
        // The coordinates are stored point by point: with p = 2, axis 1 of point 3 is at index (3
        // - 1) * 2 + 0 = 4. Signs are compared too, so the reference axes must point the same way
        // as those of TMDS. The tolerance grows with the scale because the coordinates do.
        for (int i = 1; i <= n; ++i)
            for (int k = 1; k <= p; ++k)
                EXPECT_NEAR(classical.Configuration->GetVal(i, k), start[static_cast<std::size_t>((i - 1) * p + k - 1)],
                            1e-6 * scale)
                    << "set " << id.toStdString() << " start";

        Ordixdyn::T2dMatrix d1 = input();
        TMDS mds;
        mds.Scale = scale;
        mds.ClassicalStart = true;
        // Tolerance 0 leaves the iteration limit in charge, so the result can be set against a
        // reference made for that number of iterations.
        mds.ComputeMDS(d1, p, 0, iterations);
        EXPECT_NEAR(mds.Stress, stress, 1e-6) << "set " << id.toStdString();
        for (int i = 1; i <= n; ++i)
            for (int k = 1; k <= p; ++k)
                EXPECT_NEAR(mds.Configuration->GetVal(i, k), result[static_cast<std::size_t>((i - 1) * p + k - 1)],
                            1e-5 * scale)
                    << "set " << id.toStdString() << " after " << iterations << " iterations";
    }
}

}  // namespace

}  // namespace mds_test
