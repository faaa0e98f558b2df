#include "statistics/Teststat.h"

#include "platform/runtime/Exceptions.h"
#include "statistics/ReferenceData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace teststat_test {

using namespace Teststat;

namespace {

double Arg(const QStringList& f, int i) { return f.at(i).toDouble(); }

}  // namespace

// Each function against SciPy. The tolerances are what each method promises: the incomplete
// beta stops at a relative change of 3e-7, the normal tail is a rational approximation good to
// 7.5e-8, while chi-square runs its series and continued fraction to convergence.
TEST(Teststat, AgreesWithScipy)
{
    const auto lines = kvtest::RunReferenceScript(QStringLiteral("reference_stats.py"));
    int checked = 0;
    double worstChi = 0;
    for (const QStringList& f : lines) {
        if (f.at(0) != u"F") continue;
        const QString name = f.at(1);
        const double expected = Arg(f, f.size() - 1);
        SCOPED_TRACE(f.join(u' ').toStdString());
        if (name == u"gammaln") {
            EXPECT_NEAR(gammln(Arg(f, 2)), expected, 1e-8 * std::max(1.0, std::fabs(expected)));
        } else if (name == u"betainc") {
            EXPECT_NEAR(betai(Arg(f, 2), Arg(f, 3), Arg(f, 4)), expected, 2e-6);
        } else if (name == u"normal") {
            EXPECT_NEAR(Normal2(Arg(f, 2)), expected, 1e-7);
        } else if (name == u"student") {
            EXPECT_NEAR(Student2(Arg(f, 2), Arg(f, 3)), expected, 2e-6);
        } else if (name == u"fdist") {
            EXPECT_NEAR(ProbF2(Arg(f, 2), Arg(f, 3), Arg(f, 4)), expected, 2e-6);
        } else if (name == u"chi2") {
            const double got = ProbChi(Arg(f, 2), Arg(f, 3));
            worstChi = std::max(worstChi, std::fabs(got - expected));
            EXPECT_NEAR(got, expected, 1e-10);
        } else if (name == u"binom_ge") {
            EXPECT_NEAR(ProbB(int(Arg(f, 2)), int(Arg(f, 3)), Arg(f, 4)), expected, 2e-6);
        } else if (name == u"binom_eq") {
            EXPECT_NEAR(ProbBeq(int(Arg(f, 2)), int(Arg(f, 3)), Arg(f, 4)), expected, 2e-6);
        } else {
            ADD_FAILURE() << "unknown reference " << name.toStdString();
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
    RecordProperty("worst_chi_square_error", std::to_string(worstChi));
}

TEST(Teststat, EdgeCases)
{
    EXPECT_EQ(ProbChi(5, 0), 1.0);
    EXPECT_EQ(ProbF2(0, 2, 10), 1.0);
    EXPECT_EQ(ProbCorrel(0.99995, 30), 0.0);
    EXPECT_EQ(ProbCorrel(0.4, 30), ProbCorrel(-0.4, 30));
    EXPECT_EQ(Normal2(150), 0.0);
    EXPECT_NEAR(Normal2(1.96), 0.025, 1e-4);
    EXPECT_EQ(Normal2(-1.96), Normal2(1.96));
    EXPECT_EQ(ProbB(0, 10, 0.3), 1.0);
    EXPECT_NEAR(ProbBeq(10, 10, 0.3), std::pow(0.3, 10), 1e-12);
    EXPECT_NEAR(ProbBeq(0, 10, 0.3), std::pow(0.7, 10), 1e-12);
    EXPECT_EQ(gammln(0), 0.0);
    // Far in the tail the continued fraction gives exactly 0.
    EXPECT_EQ(ProbChi(2, 20000), 0.0);
    // Student's t through a floating-point fault gives 0 rather than a NaN.
    EXPECT_EQ(Student2(1, 0), 0.0);
}

TEST(Teststat, ProbChiRefusesArgumentsItCannotCompute)
{
    try {
        ProbChi(0, 3);
        FAIL() << "no error for 0 degrees of freedom";
    } catch (const kv::rt::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("0 3"));
    }
}

// Without ties the variance of S is n(n-1)(2n+5)/18; with ties the tie sums shrink it.
TEST(Teststat, ProbTauVariance)
{
    TPairCounts c;
    c.Valid = 2000;
    c.Concordant = 1100000;
    c.Discordant = 1000000;
    const double n = 2000;
    const double var = n * (n - 1) * (2 * n + 5) / 18;
    EXPECT_NEAR(ProbTau(c), Normal2(100000 / std::sqrt(var)), 1e-15);
    // The pair counts of more than 65,536 cases do not fit 32 bits; the probability stays sound.
    c.Valid = 70000;
    c.Concordant = 1500000000LL;
    c.Discordant = 949965000LL;
    const double n2 = 70000;
    EXPECT_NEAR(ProbTau(c), Normal2(550035000.0 / std::sqrt(n2 * (n2 - 1) * (2 * n2 + 5) / 18)), 1e-15);
}

}  // namespace teststat_test
