/*
 * Extracts one axis of a correspondence analysis at a time, optionally detrended and rescaled.
 * EIGY drives the work: it applies TRANS, one round of averaging from case scores to variable
 * scores and back, until the scores settle, then orients, optionally stretches and normalises
 * them. For axis k, TRANS removes what the earlier axes explain, so their normalised case scores,
 * or with detrending the segments CUTUP stores in W.IX, must be in place first. W carries the
 * table, totals and weights shared by all steps.
 */
#include "multivariate/numeric/Decoran.h"

#include "platform/runtime/Exceptions.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Decoran {
namespace {

// Norms and eigenvalues below this count as zero in EIGY.
constexpr double kTiny = 1e-15;
constexpr int kMaxSegments = 54;
using SegmentArray = std::array<double, kMaxSegments + 1>;  // 1-based

// A division whose divisor the data may have brought to zero: the fault is raised, never an
// infinity or NaN handed on.
double Divide(double a, double b)
{
    if (b == 0) {
        if (a == 0 || std::isnan(a)) throw kv::rt::EInvalidOp();
        throw kv::rt::EZeroDivide();
    }
    return a / b;
}

// The square root of a sum that rounding could leave below zero.
double CheckedSqrt(double v)
{
    if (v < 0 || std::isnan(v)) throw kv::rt::EInvalidOp();
    return std::sqrt(v);
}

// The inner product under which scores are normalised and made orthogonal throughout; a plain
// unweighted product would not fit the projections in TRANS and EIGY.
double WeightedSum(const Scores& a, const Scores& b, const TCAWorking& W)
{
    const double* w = W.ColWeights.Data();
    double s = 0;
    for (int j = 0; j < W.Cases; ++j) s += w[j] * a[j] * b[j];
    return s;
}

// Does not divide by the total weight, so it is a mean only for weights that sum to 1.
double WeightedMean(const Scores& a, const TCAWorking& W)
{
    const double* w = W.ColWeights.Data();
    double s = 0;
    for (int j = 0; j < W.Cases; ++j) s += w[j] * a[j];
    return s;
}

double WeightedNorm(const Scores& a, const TCAWorking& W)
{
    return std::sqrt(WeightedSum(a, a, W));
}

void Scale(Scores& a, double divisor)
{
    for (double& v : a) v = Divide(v, divisor);
}

// Y(j) = sum over i of x(i,j) X(i), divided by c(j).
void CaseAverages(const Scores& X, Scores& Y, const TCAWorking& W)
{
    std::fill(Y.begin(), Y.end(), 0.0);
    for (int i = 0; i < W.Variables; ++i) {
        const double* row = W.InputMatrix->Row(i + 1);
        const double xi = X[i];
        for (int j = 0; j < W.Cases; ++j) Y[j] += row[j] * xi;
    }
    const double* c = W.ColTotal.Data();
    // Needs a non-zero total for each case.
    for (int j = 0; j < W.Cases; ++j) Y[j] /= c[j];
}

// Subtracts from each case the local mean of its segment on axis m, smoothed by two running means
// over three segments. This removes curved as well as straight dependence on that axis.
void DoDetrend(Scores& YY, int m, TCAWorking& W)
{
    const int S = W.OP->Segments;
    SegmentArray Z{}, ZN{}, ZB{};
    const double* c = W.ColTotal.Data();
    for (int j = 0; j < W.Cases; ++j) {
        const int s = W.IX.GetVal(m, j + 1);
        // Z collects the weighted scores and ZN the weights, so their quotient is a mean over the
        // cases of a segment.
        Z[s] += YY[j] * c[j];
        ZN[s] += c[j];
    }
    if (S >= 3)
        for (int s = 2; s <= S - 1; ++s)
            ZB[s] = (Z[s - 1] + Z[s] + Z[s + 1]) / (ZN[s - 1] + ZN[s] + ZN[s + 1] + 1e-15);
    if (S >= 5)
        for (int s = 3; s <= S - 2; ++s) Z[s] = (ZB[s - 1] + ZB[s] + ZB[s + 1]) / 3;
    for (int j = 0; j < W.Cases; ++j) YY[j] -= Z[W.IX.GetVal(m, j + 1)];
}

// Smooths with weights 1, 2, 1 over neighbours, which fills empty segments from those beside them
// and preserves the total. The test comes before the smoothing and must succeed three times
// running, so values positive from the start still get three passes; 50 is the limit.
void SMOOTH(SegmentArray& Z, int S)
{
    int positiveRuns = 0;
    for (int pass = 0; pass < 50 && positiveRuns < 3; ++pass) {
        bool allPositive = true;
        for (int s = 2; s <= S; ++s)
            if (Z[s] <= 0) allPositive = false;
        positiveRuns = allPositive ? positiveRuns + 1 : 0;
        // The copy is needed because each new value uses the old values of both neighbours.
        SegmentArray before = Z;
        Z[1] = 0.75 * before[1] + 0.25 * before[2];
        for (int s = 2; s <= S - 1; ++s) Z[s] = (before[s - 1] + 2 * before[s] + before[s + 1]) / 4;
        Z[S] = 0.25 * before[S - 1] + 0.75 * before[S];
    }
}

// Sums over S equal segments how widely the variables of each case scatter around it (ZV) and a
// weight for that estimate (ZN). It also shifts Y and X in place so that the smallest case score
// is 0, which STRTCH relies on to read the axis length.
void SEGMNT(Scores& Y, Scores& X, int S, SegmentArray& ZN, SegmentArray& ZV, const TCAWorking& W)
{
    // The tiny negative start lets SMOOTH recognise an empty segment as not positive, while
    // avoiding an exact zero as divisor.
    for (int s = 1; s <= S; ++s) ZN[s] = ZV[s] = -1e-20;
    double largest, smallest;
    XMAXMI(Y, largest, smallest);
    const double width = (largest - smallest) / S;
    for (double& y : Y) y -= smallest;
    for (double& x : X) x -= smallest;
    const double* c = W.ColTotal.Data();
    for (int j = 0; j < W.Cases; ++j) {
        double q = 0, d = 2e-20;
        for (int i = 0; i < W.Variables; ++i) {
            const double xij = W.InputMatrix->GetVal(i + 1, j + 1);
            q += xij * xij;
            d += xij * (Y[j] - X[i]) * (Y[j] - X[i]);
        }
        // A case resting on few entries says little about scatter: two equal entries give q = 0.5
        // and weight 0.5, a single one gives 1, capped so that a weight of 0.0001 remains.
        q = std::min(q / (c[j] * c[j]), 0.9999);
        d /= c[j];
        // The largest score would fall in segment S + 1 and is clamped to S. If all scores are
        // equal the width is 0 and Divide raises.
        const int s = std::clamp(static_cast<int>(std::trunc(Divide(Y[j], width))) + 1, 1, S);
        ZV[s] += d;
        ZN[s] += 1 - q;
    }
}

void Centre(Scores& X, const Ordixdyn2::THugeDoubleArray& weights)
{
    double s = 0;
    for (std::size_t i = 0; i < X.size(); ++i) s += weights.Data()[i] * X[i];
    for (double& x : X) x -= s;
}

// Rescales the axis so that the scatter within cases is about even along it and averages 1. The
// first pass also stretches and squeezes segments; the second only rescales the outcome. Each pass
// ends by centring X and deriving Y from it again, so Y remains the averages of X.
void STRTCH(Scores& Y, Scores& X, const TCAWorking& W)
{
    for (int pass = 1; pass <= 2; ++pass) {
        SegmentArray ZN{}, ZV{};
        int S = 20;
        SEGMNT(Y, X, S, ZN, ZV, W);
        SMOOTH(ZV, S);
        SMOOTH(ZN, S);
        double sum = 0;
        for (int s = 1; s <= S; ++s) sum += ZV[s] / ZN[s];
        const double sd = CheckedSqrt(sum / S);
        Scale(Y, sd);
        Scale(X, sd);
        double along = 0;
        for (double y : Y) along = std::max(along, y);
        if (pass == 1) {
            // About five segments per unit of length: a length of 3.3 gives 17, within 10 to 45.
            S = std::clamp(static_cast<int>(std::trunc(5 * along)) + 1, 10, 45);
            SEGMNT(Y, X, S, ZN, ZV, W);
            SMOOTH(ZV, S);
            SMOOTH(ZN, S);
            double total = 0;
            for (int s = 1; s <= S; ++s) {
                // Segments with much scatter get a small new length and those with little a large
                // one; the term with 0.2 limits how far a segment without scatter can grow.
                ZV[s] = Divide(1, CheckedSqrt(Divide(0.2, along) + ZV[s] / ZN[s]));
                total += ZV[s];
            }
            // The new lengths are made to sum to the old axis length, and ZN then holds where each
            // segment starts.
            for (int s = 1; s <= S; ++s) ZV[s] = Divide(along * ZV[s], total);
            ZN[1] = 0;
            for (int s = 1; s < S; ++s) ZN[s + 1] = ZN[s] + ZV[s];
            const double step = along / S;
            for (double& x : X) {
                const int s = std::clamp(static_cast<int>(std::trunc(Divide(x, step))) + 1, 1, S);
                // Moves x linearly inside its segment. With a step of 0.2, x = 0.5 lies halfway
                // through segment 3 and becomes ZN[3] + 0.5 * ZV[3]. Scores outside the range
                // continue the first or last segment.
                x = (x / step - (s - 1)) * ZV[s] + ZN[s];
            }
        }
        Centre(X, W.RowWeights);
        CaseAverages(X, Y, W);
    }
}

}  // namespace

void XMAXMI(const Scores& values, double& largest, double& smallest)
{
    // An empty list returns these starting values, the largest below the smallest.
    largest = -1e307;
    smallest = 1e307;
    for (double v : values) {
        largest = std::max(largest, v);
        smallest = std::min(smallest, v);
    }
}

// Y and YY may be the same vector, as EIGY passes them, because Y is fully read into X before YY
// is written.
void TRANS(const Scores& Y, Scores& YY, Scores& X, int k, TCAWorking& W)
{
    const double* r = W.RowTotal.Data();
    for (int i = 0; i < W.Variables; ++i) {
        const double* row = W.InputMatrix->Row(i + 1);
        double s = 0;
        for (int j = 0; j < W.Cases; ++j) s += row[j] * Y[j];
        X[i] = s / r[i];
    }
    CaseAverages(X, YY, W);
    if (k < 2) return;
    if (!W.OP->Detrend) {
        // Orthogonalize against the normalised case scores of the earlier axes.
        const double* w = W.ColWeights.Data();
        for (int m = 1; m < k; ++m) {
            const double* b = W.CAR->CaseResultsMatrix.Row(m);
            // The projection is right only if b has weighted norm 1, which EIGY ensures by its
            // final scaling.
            double s = 0;
            for (int j = 0; j < W.Cases; ++j) s += YY[j] * w[j] * b[j];
            for (int j = 0; j < W.Cases; ++j) YY[j] -= s * b[j];
        }
    } else {
        // Removing one axis can bring back a trend along an earlier one, so the sweep returns: for
        // k = 4 the order is 1, 2, 3, 2, 1.
        for (int m = 1; m < k; ++m) DoDetrend(YY, m, W);
        for (int m = k - 2; m >= 1; --m) DoDetrend(YY, m, W);
    }
}

void CUTUP(const Scores& Y, int m, TCAWorking& W)
{
    const int S = W.OP->Segments;
    double largest, smallest;
    XMAXMI(Y, largest, smallest);
    // Only segments 3 to S - 2 receive cases, leaving two empty at each end for the running means
    // in DoDetrend; S must therefore be at least 5. With S = 26 the range is cut into 22, and the
    // largest score, computed as 25, is clamped to 24.
    double width = (largest - smallest) / (S - 4);
    // Scores that are practically equal all go into segment 3.
    if (width < 1e-10) width = 1;
    for (int j = 0; j < W.Cases; ++j) {
        const int s = 3 + static_cast<int>(std::trunc((Y[j] - smallest) / width));
        W.IX.SetVal(m, j + 1, std::clamp(s, 3, S - 2));
    }
}

// Finds the dominant axis left after the first k - 1. Each round builds up to four orthogonal
// vectors by repeated TRANS and replaces Y with their best combination, which converges faster
// than plain averaging. notCalc reports that no axis was left, with scores and Eig set to 0;
// tolerWarning that the rounds ran out before the tolerance was met.
void EIGY(Scores& Y, Scores& X, double& Eig, int k, bool& notCalc, bool& tolerWarning, TCAWorking& W)
{
    const int C = W.Cases;
    const double tol = W.OP->Tolerance;
    const double tol10 = 10 * tol;
    notCalc = false;
    tolerWarning = false;
    Eig = 0;
    auto zeroResults = [&] {
        Eig = 0;
        std::fill(Y.begin(), Y.end(), 0.0);
        std::fill(X.begin(), X.end(), 0.0);
    };
    for (int j = 0; j < C; ++j) Y[j] = j + 1;
    Y[0] = -0.1;
    TRANS(Y, Y, X, k, W);

    Scores Y2(C), Y3(C), Y4(C), Y5(C);
    double E = 0, a11 = 0, b1 = 0;
    bool collapsed = false;
    for (int t = 1; t <= 17; ++t) {
        // Centring removes the trivial solution in which all scores are equal.
        const double mean = WeightedMean(Y, W);
        for (double& y : Y) y -= mean;
        const double s = WeightedNorm(Y, W);
        if (s < kTiny) {
            zeroResults();
            notCalc = true;
            collapsed = true;
            break;
        }
        for (double& y : Y) y /= s;

        TRANS(Y, Y2, X, k, W);
        const double m2 = WeightedMean(Y2, W);
        a11 = WeightedSum(Y2, Y, W);
        E = 0;
        for (int j = 0; j < C; ++j) E += W.ColWeights.Data()[j] * (Y2[j] - m2) * (Y2[j] - m2);
        // What remains after taking out the mean and the part along Y is the error of Y as an
        // eigenvector, and its norm b1 is the convergence measure. Leaving here keeps X as the
        // averages of the current Y.
        for (int j = 0; j < C; ++j) Y2[j] = (Y2[j] - m2) - a11 * Y[j];
        b1 = WeightedNorm(Y2, W);
        if (b1 < tol10 || t == 17) break;
        for (double& y : Y2) y /= b1;

        double a22 = 0, a33 = 0, a44 = 0, b2 = 0, b3 = 0;
        // Y4 enters the combination below even when the chain ends early, so values from the
        // previous round must not survive.
        std::fill(Y4.begin(), Y4.end(), 0.0);
        TRANS(Y2, Y3, X, k, W);
        {
            const double m3 = WeightedMean(Y3, W);
            a22 = WeightedSum(Y3, Y2, W);
            const double p = WeightedSum(Y3, Y, W);
            for (int j = 0; j < C; ++j) Y3[j] = Y3[j] - p * Y[j] - a22 * Y2[j] - m3;
            b2 = WeightedNorm(Y3, W);
        }
        if (b2 > tol10) {
            for (double& y : Y3) y /= b2;
            TRANS(Y3, Y4, X, k, W);
            const double m4 = WeightedMean(Y4, W);
            a33 = WeightedSum(Y4, Y3, W);
            const double p = WeightedSum(Y4, Y, W);
            const double q = WeightedSum(Y4, Y2, W);
            for (int j = 0; j < C; ++j) Y4[j] = Y4[j] - p * Y[j] - q * Y2[j] - a33 * Y3[j] - m4;
            b3 = WeightedNorm(Y4, W);
            if (b3 > tol10) {
                for (double& y : Y4) y /= b3;
                TRANS(Y4, Y5, X, k, W);
                a44 = WeightedSum(Y5, Y4, W);
            } else {
                b3 = 0;
            }
        } else {
            // A zero link cuts the later vectors off from the small matrix, so their coefficients
            // become 0.
            b2 = 0;
        }

        // The best combination of the four Krylov vectors: the dominant eigenvector of the
        // symmetric tridiagonal matrix, by the power method on its square.
        const double d[4] = {a11, a22, a33, a44};
        const double e[3] = {b1, b2, b3};
        auto mult = [&](const std::array<double, 4>& in) {
            std::array<double, 4> out{};
            for (int i = 0; i < 4; ++i) {
                out[i] = d[i] * in[i];
                if (i > 0) out[i] += e[i - 1] * in[i - 1];
                if (i < 3) out[i] += e[i] * in[i + 1];
            }
            return out;
        };
        std::array<double, 4> u{1, 0.1, 0.01, 0.001};
        for (int rep = 1; rep <= 100; ++rep) {
            // Multiplying twice makes the growth factor n approach the squared eigenvalue, so a
            // negative sign cannot make u alternate. Every fifth round the half step v, divided by
            // the root of n, is compared with u.
            const std::array<double, 4> v = mult(u);
            const std::array<double, 4> u2 = mult(v);
            double n = 0;
            for (double c : u2) n += c * c;
            n = std::sqrt(n);
            for (int i = 0; i < 4; ++i) u[i] = Divide(u2[i], n);
            if (rep % 5 == 0) {
                const double L = std::sqrt(n);
                double diff = 0;
                for (int i = 0; i < 4; ++i) diff += (u[i] - v[i] / L) * (u[i] - v[i] / L);
                if (std::sqrt(diff) < tol) break;
            }
        }
        for (int j = 0; j < C; ++j) Y[j] = u[0] * Y[j] + u[1] * Y2[j] + u[2] * Y3[j] + u[3] * Y4[j];
    }

    if (!collapsed) {
        // Y has norm 1, so the norm of its image is the eigenvalue once Y has settled.
        Eig = std::sqrt(E);
        if (b1 > tol10) tolerWarning = true;
    }
    if (!collapsed && Eig < kTiny) {
        zeroResults();
        notCalc = true;
    }
    if (notCalc) return;

    double largest, smallest;
    XMAXMI(Y, largest, smallest);
    // Turns the longer side positive: scores from -3 to 2 become -2 to 3.
    if (-smallest > largest)
        for (double& y : Y) y = -y;
    const bool rescaling = W.OP->Detrend && W.OP->Rescale != 0;
    if (rescaling) {
        CaseAverages(X, Y, W);
        // An eigenvalue near 1 means the table nearly falls into unconnected blocks, with hardly
        // any scatter within cases to rescale by, so stretching is skipped.
        if (a11 <= 0.999)
            for (int run = 0; run < W.OP->Rescale; ++run) STRTCH(Y, X, W);
    } else {
        TRANS(Y, Y, X, k, W);
        const double mean = WeightedMean(Y, W);
        for (double& y : Y) y -= mean;
    }
    const double u = WeightedNorm(Y, W);
    Scale(Y, u);
    // Rescaled variable scores keep the units STRTCH gave them; otherwise they share the divisor
    // of the case scores.
    if (!(W.OP->Detrend && W.OP->Rescale >= 1)) Scale(X, u);
}

}  // namespace Decoran
