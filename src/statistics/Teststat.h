#pragma once

// Upper-tail probabilities of Student's t, F, chi-square, a correlation coefficient, Kendall's S
// with ties, and binomial probabilities, all built on ln Γ and the regularised incomplete beta
// and gamma functions. Every two-tailed p-value is made by its caller by doubling a one-tailed one.

#include <cstdint>

namespace Teststat {

// The pair counts behind Kendall's S, filled by SortMesure. Counters are 64-bit: with more than
// 65,536 cases the number of pairs no longer fits in 32 bits.
struct TPairCounts {
    std::int64_t Valid = 0;       // n, the number of valid cases
    std::int64_t Concordant = 0;
    std::int64_t Discordant = 0;
    std::int64_t EgalX = 0;       // pairs tied on X (ties on both included)
    std::int64_t EgalY = 0;       // pairs tied on Y (ties on both included)
    double EgalX2 = 0;            // sum over the tie groups of X of t(t-1)(t-2)/3
    double EgalY2 = 0;
};

double gammln(double x);
double betacf(double a, double b, double x);
double betai(double a, double b, double x);
// Regularised lower incomplete gamma P(a, x) by its series, and upper Q(a, x) by its continued
// fraction; each runs until it has converged to double precision. gln receives ln Γ(a).
void gser(double a, double x, double& gamser, double& gln);
void gcf(double a, double x, double& gammcf, double& gln);

double Student2(double t, double df);
double ProbCorrel(double r, int n);
double ProbF2(double F, double df1, double df2);
// Degrees of freedom first. Throws kv::rt::Exception with the two arguments as its message when
// the incomplete gamma cannot be computed.
double ProbChi(double df, double chi);
double Normal2(double z);
double ProbTau(const TPairCounts& counts);
double ProbB(int k, int n, double p);
double ProbBeq(int k, int n, double p);

}  // namespace Teststat
