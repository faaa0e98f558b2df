/*
 * Computes p-values from two numerical cores. The incomplete beta function (betai, using betacf
 * and gammln) serves Student's t, correlation, F and the binomial, while the incomplete gamma
 * function (gser or gcf) serves chi-square. Normal2 is a separate polynomial approximation that
 * ProbTau relies on. The functions keep no state between calls, so they can be called in any
 * order.
 */
#include "statistics/Teststat.h"

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/NumberFormat.h"

#include <QString>

#include <cmath>
#include <cstdlib>

namespace Teststat {

namespace {

// Enough for the series and the continued fraction to converge at any argument a chi-square of
// a realistic number of degrees of freedom reaches (the series needs about sqrt(a) terms).
constexpr int kGammaMaxIterations = 100000;
// Smaller than the gap between 1 and its neighbouring doubles, so the loop in gcf ends only when
// its factor is exactly 1 or the iteration limit is reached.
constexpr double kGammaEps = 1e-16;
// Put in place of a vanishing denominator in gcf, so that no division by zero occurs.
constexpr double kFpMin = 1e-300;

// exp(a ln x - x - ln Γ(a)), the common factor of P and Q; 0 far in the tail.
double GammaFactor(double a, double x, double gln)
{
    // Takes log(x), so x must be positive; gser returns before this for x <= 0, and ProbChi sends
    // gcf only x >= a + 1.
    const double e = a * std::log(x) - x - gln;
    return e >= -2800 ? std::exp(e) : 0.0;
}

}  // namespace

double gammln(double x)
{
    if (x == 0) return 0;
    static const double cof[6] = {76.18009173, -86.50532033, 24.01409822,
                                  -1.231739516, 0.00120858003, -0.00000536382};
    // The series gives Γ(y + 1), hence the shift by one.
    double y = x - 1;
    double tmp = y + 5.5;
    tmp = (y + 0.5) * std::log(tmp) - tmp;
    double ser = 1;
    for (double c : cof) {
        y += 1;
        ser += c / y;
    }
    return tmp + std::log(2.50662827465 * ser);
}

// Continued fraction for betai. Each pass applies an even and an odd step, and stops once the
// relative change is under 3e-7; after 100 passes the last value is returned as it is.
double betacf(double a, double b, double x)
{
    const double qab = a + b, qap = a + 1, qam = a - 1;
    double am = 1, bm = 1, az = 1;
    double bz = 1 - qab * x / qap;
    for (int m = 1; m <= 100; ++m) {
        const double em = m, tem = 2.0 * m;
        double d = em * (b - em) * x / ((qam + tem) * (a + tem));
        const double ap = az + d * am;
        const double bp = bz + d * bm;
        d = -(a + em) * (qab + em) * x / ((a + tem) * (qap + tem));
        const double app = ap + d * az;
        const double bpp = bp + d * bz;
        const double aold = az;
        // Dividing by bpp, which makes bz 1 again, keeps the recurrence from overflowing without
        // changing the ratio.
        am = ap / bpp;
        bm = bp / bpp;
        az = app / bpp;
        bz = 1;
        if (std::fabs(az - aold) < 3e-7 * std::fabs(az)) break;
    }
    return az;
}

double betai(double a, double b, double x)
{
    // Staying 0 at the two ends avoids log(0) and gives exactly 0 at x = 0 and 1 at x = 1.
    double bt = 0;
    if (x != 0 && x != 1)
        bt = std::exp(gammln(a + b) - gammln(a) - gammln(b) + a * std::log(x) + b * std::log(1 - x));
    // The fraction converges quickly below this bound; above it the symmetry I(a, b, x) = 1 - I(b,
    // a, 1 - x) is used. With a = b = 1 the bound is 0.5, so x = 0.75 is worked out from 0.25.
    if (x < (a + 1) / (a + b + 2)) return bt * betacf(a, b, x) / a;
    return 1 - bt * betacf(b, a, 1 - x) / b;
}

// ln Γ(a) comes from the C library here: the six-term series is off by about 1e-9, which the
// p-values of chi-square would carry straight into their last digits.
void gser(double a, double x, double& gamser, double& gln)
{
    gln = std::lgamma(a);
    if (x <= 0) {
        gamser = 0;
        return;
    }
    double ap = a;
    double del = 1 / a;
    double sum = del;
    for (int n = 0; n < kGammaMaxIterations; ++n) {
        ap += 1;
        del *= x / ap;
        sum += del;
        if (std::fabs(del) < std::fabs(sum) * kGammaEps) break;
    }
    gamser = sum * GammaFactor(a, x, gln);
}

void gcf(double a, double x, double& gammcf, double& gln)
{
    gln = std::lgamma(a);
    // Modified Lentz evaluation of the continued fraction.
    double b = x + 1 - a;
    // A huge start makes the first an / c negligible, so c begins as b.
    double c = 1 / kFpMin;
    double d = 1 / b;
    double h = d;
    for (int i = 1; i <= kGammaMaxIterations; ++i) {
        const double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (std::fabs(d) < kFpMin) d = kFpMin;
        c = b + an / c;
        if (std::fabs(c) < kFpMin) c = kFpMin;
        d = 1 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1) < kGammaEps) break;
    }
    gammcf = GammaFactor(a, x, gln) * h;
}

// One tail beyond |t|, as t enters only squared: t = 0 gives 0.5. A result that is not finite, as
// with df = 0, comes back as 0.
double Student2(double t, double df)
{
    const double r = 0.5 * betai(df / 2, 0.5, df / (df + t * t));
    return std::isfinite(r) ? r : 0.0;
}

double ProbCorrel(double r, int n)
{
    // Keeps 1 - r * r away from zero; stronger correlations return 0. For r = 0.5 and n = 27, t is
    // about 2.89 with 25 degrees of freedom.
    if (std::fabs(r) < 0.9999) {
        const double t = std::fabs(r) * std::sqrt((n - 2.0) / (1 - r * r));
        return Student2(t, n - 2.0);
    }
    return 0;
}

double ProbF2(double F, double df1, double df2)
{
    // Also protects the division by F below, which averages two expressions of the same upper
    // tail.
    if (F <= 0) return 1;
    return (1 - betai(df1 / 2, df2 / 2, df1 / (df1 + df2 / F)) +
            betai(df2 / 2, df1 / 2, df2 / (df2 + df1 * F))) / 2;
}

double ProbChi(double df, double chi)
{
    // For df = 2 and chi = 2, a = 1 and x = 1 take the series, and 1 - 0.632 gives 0.368. For chi
    // = 6, x = 3 takes the fraction, which yields the small tail directly, without the digits lost
    // in a subtraction from 1.
    const double a = df / 2, x = chi / 2;
    if (x <= 0) return 1;
    double result, gln;
    if (a <= 0 || !std::isfinite(x)) {
        result = NAN;
    } else if (x < a + 1) {
        double gamser;
        gser(a, x, gamser, gln);
        result = 1 - gamser;
    } else {
        gcf(a, x, result, gln);
    }
    if (!std::isfinite(result))
        throw kv::rt::Exception(kv::rt::FloatToStr(df) + u' ' + kv::rt::FloatToStr(chi));
    return result;
}

double Normal2(double z)
{
    z = std::fabs(z);
    if (z > 100) return 0;
    const double t = 1 / (1 + 0.2316419 * z);
    const double phi = 0.398942280444 * std::exp(-z * z / 2);
    return phi * t *
           (0.31938153 - t * (0.356563782 - t * (1.781477937 - t * (1.821255978 - 1.330274429 * t))));
}

// Without ties the variance is n(n-1)(2n+5)/18: for n = 10, v = 720 and h = 45 give 80 + 45 = 125.
// Valid must be at least 3, because v is a divisor.
double ProbTau(const TPairCounts& c)
{
    const double n = static_cast<double>(c.Valid);
    const double v = n * (n - 1) * (n - 2);
    const double h = n * (n - 1) / 2;
    const double var = (v / 3 - c.EgalX2) * (v / 3 - c.EgalY2) / v +
                       (h - static_cast<double>(c.EgalX)) * (h - static_cast<double>(c.EgalY)) / h;
    const double z = std::fabs(static_cast<double>(c.Concordant - c.Discordant)) / std::sqrt(std::fabs(var));
    return Normal2(z);
}

// Chance of k or more successes: for k = 1, n = 2, p = 0.5 it is 0.75.
double ProbB(int k, int n, double p)
{
    if (k == 0) return 1;
    if (k == n) return ProbBeq(n, n, p);
    return betai(k, n - k + 1.0, p);
}

// Chance of exactly k successes, as the difference of two upper tails: 0.75 - 0.25 = 0.5 for k =
// 1, n = 2, p = 0.5. The ends are handled apart because betai would get a zero parameter there; k
// = n is counted as no failures.
double ProbBeq(int k, int n, double p)
{
    if (k == 0) return 1 - betai(1, n, p);
    if (k == n) return ProbBeq(0, n, 1 - p);
    return betai(k, n - k + 1.0, p) - betai(k + 1.0, n - k, p);
}

}  // namespace Teststat
