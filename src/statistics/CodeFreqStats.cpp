/*
 * Computes association statistics between a grouping or ordering variable in column 1 of a 1-based
 * matrix and one measure column, over rows 1 to n. ComputeStatistic picks the routine by kind,
 * then turns its value into a probability through Teststat. The routines share no state and report
 * an undefined result as SysMiss, which ComputeStatistic turns into false. RankData is a separate
 * preparation step that rewrites the matrix, so a rank correlation needs it run beforehand.
 */
#include "statistics/CodeFreqStats.h"

#include "core/KMiscNumbers.h"
#include "statistics/Pmat3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <utility>
#include <vector>

namespace CodeFreqStats {

namespace {

using KMisc::SysMiss;

// Pairs i < j with v[i] > v[j], counted by merge sort; v ends up sorted.
std::int64_t CountInversions(std::vector<double>& v, std::vector<double>& scratch, size_t lo, size_t hi)
{
    // Works on the half-open range lo to hi; an empty or single-element range has no pairs.
    if (hi - lo < 2) return 0;
    const size_t mid = lo + (hi - lo) / 2;
    std::int64_t count = CountInversions(v, scratch, lo, mid) + CountInversions(v, scratch, mid, hi);
    size_t i = lo, j = mid, o = lo;
    while (i < mid && j < hi) {
        // Strict comparison: on equal values the left one goes first and nothing is counted, so
        // ties never pass for inversions.
        if (v[j] < v[i]) {
            // Both halves are sorted, so every value still waiting on the left exceeds v[j]. With
            // left {2, 5} and right {3}, 3 is taken while only 5 waits, adding 1.
            count += static_cast<std::int64_t>(mid - i);
            scratch[o++] = v[j++];
        } else {
            scratch[o++] = v[i++];
        }
    }
    while (i < mid) scratch[o++] = v[i++];
    while (j < hi) scratch[o++] = v[j++];
    // The caller's merge reads its halves from v, so the merged range must be copied back before
    // returning.
    std::copy(scratch.begin() + static_cast<std::ptrdiff_t>(lo), scratch.begin() + static_cast<std::ptrdiff_t>(hi),
              v.begin() + static_cast<std::ptrdiff_t>(lo));
    return count;
}

// Walks the runs of equal values of a sorted sequence: pairs within runs, the sum of
// t(t-1)(t-2)/3 over runs, and the number of runs.
template <typename T>
void TieRuns(const std::vector<T>& sorted, std::int64_t& pairs, double& cubic, int& runs)
{
    pairs = 0;
    cubic = 0;
    runs = 0;
    for (size_t i = 0; i < sorted.size();) {
        // Equal values must be adjacent for a run to be found whole. A run of 3 adds 3 pairs and
        // 3*2*1/3 = 2 to cubic; a run of 1 adds nothing to either.
        size_t j = i + 1;
        while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
        const auto t = static_cast<std::int64_t>(j - i);
        pairs += t * (t - 1) / 2;
        const double td = static_cast<double>(t);
        cubic += td * (td - 1) * (td - 2) / 3;
        ++runs;
        i = j;
    }
}

}  // namespace

double Calcul_F(const VMatrix& m, int n, int column, int* groups)
{
    // Per group: count and sum, in order of first appearance.
    std::map<double, int> index;
    std::vector<double> gCount, gSum;
    double sum = 0, sumSq = 0;
    for (int r = 1; r <= n; ++r) {
        const double x = m.Recall(r, 1);
        const double y = m.Recall(r, column);
        auto [it, added] = index.try_emplace(x, static_cast<int>(gCount.size()));
        if (added) {
            gCount.push_back(0);
            gSum.push_back(0);
        }
        gCount[it->second] += 1;
        gSum[it->second] += y;
        sum += y;
        sumSq += y * y;
    }
    const int g = static_cast<int>(gCount.size());
    // Set before the missing-value return, so the caller gets the group count even when F is
    // undefined.
    if (groups) *groups = g;
    double a = 0;
    for (int i = 0; i < g; ++i) a += gSum[i] * gSum[i] / gCount[i];
    const double ssb = a - sum * sum / n;
    const double ssw = sumSq - a;
    // Missing with fewer than two groups, with every row its own group, or when either sum of
    // squares is zero; equal group means thus give SysMiss, not 0.
    if (g < 2 || n - g == 0 || ssb * ssw == 0) return SysMiss;
    return (ssb / (g - 1)) / (ssw / (n - g));
}

// Gets the ordinal measures from pair counts in O(n log n) by sorting instead of comparing every
// pair. The counts are also left in counts for ProbTau.
double SortMesure(int type, const VMatrix& m, int n, int column, Teststat::TPairCounts& counts)
{
    counts = Teststat::TPairCounts();
    counts.Valid = n;
    std::vector<std::pair<double, double>> xy;
    xy.reserve(n > 0 ? n : 0);
    for (int r = 1; r <= n; ++r) xy.emplace_back(m.Recall(r, 1), m.Recall(r, column));
    std::sort(xy.begin(), xy.end());

    std::vector<double> xs, ys;
    xs.reserve(xy.size());
    ys.reserve(xy.size());
    for (const auto& p : xy) {
        xs.push_back(p.first);
        ys.push_back(p.second);
    }
    int distinctX = 0, distinctY = 0, runsXY = 0;
    double cubicXY = 0;
    std::int64_t tiedBoth = 0;
    TieRuns(xs, counts.EgalX, counts.EgalX2, distinctX);
    TieRuns(xy, tiedBoth, cubicXY, runsXY);

    // Sorted by X then Y, a discordant pair is exactly a strict inversion of Y.
    std::vector<double> scratch(ys.size());
    // This sorts ys as a side effect, which the tie count on the next line depends on; swapping
    // the two would miss separated ties.
    counts.Discordant = CountInversions(ys, scratch, 0, ys.size());
    TieRuns(ys, counts.EgalY, counts.EgalY2, distinctY);

    // Pair counts need 64 bits: 100,000 rows already make 4,999,950,000 pairs.
    const std::int64_t nn = n;
    const std::int64_t allPairs = nn * (nn - 1) / 2;
    // Pairs tied on both variables were subtracted twice, hence added back once. Rows (1,1),
    // (1,2), (2,2) give 3 - 1 - 1 + 0 - 0 = 1 concordant pair.
    counts.Concordant = allPairs - counts.EgalX - counts.EgalY + tiedBoth - counts.Discordant;

    const double c = static_cast<double>(counts.Concordant);
    const double d = static_cast<double>(counts.Discordant);
    const double s = c - d;
    const double nd = static_cast<double>(n);
    const double dx = nd * (nd - 1) - 2.0 * static_cast<double>(counts.EgalX);
    const double dy = nd * (nd - 1) - 2.0 * static_cast<double>(counts.EgalY);
    // Also guards the divisions below: a nonzero s means some pair differs on both variables, so
    // dx, dy and c + d are positive and mm is at least 2.
    if (s == 0) return c + d == 0 ? SysMiss : 0.0;
    // In order: Kendall's tau-a and tau-b, Stuart's tau-c, symmetric Somers' D, its two asymmetric
    // forms, and gamma. dx / 2 and dy / 2 are the pairs not tied on X and on Y.
    switch (type) {
        case 1: return 2 * s / (nd * (nd - 1));
        case 2: return 2 * s / (std::sqrt(dx) * std::sqrt(dy));
        case 3: {
            const double mm = std::min(distinctX, distinctY);
            return 2 * mm * s / (nd * nd * (mm - 1));
        }
        case 4: return s / ((dx + dy) / 4);
        case 5: return s / (dy / 2);
        case 6: return s / (dx / 2);
        case 7: return s / (c + d);
        default: return SysMiss;
    }
}

// Replaces the column's values by their ranks in place, tied values sharing the mean of their
// positions. Rows are sorted first so that ties are adjacent.
void RankData(VMatrix& m, int n, int column)
{
    m.SortSur = 0;
    m.SortData(1, n, column, true);
    for (int i = 1; i <= n;) {
        int j = i + 1;
        const double v = m.Recall(i, column);
        while (j <= n && m.Recall(j, column) == v) ++j;
        // Ties at positions 2 and 3 have i = 2 and j = 4, so both get 2 + 1/2 = 2.5.
        const double rank = i + (j - i - 1) / 2.0;
        for (int r = i; r < j; ++r) m.Store(r, column, rank);
        i = j;
    }
}

// Pearson correlation in one pass, with running means instead of large raw sums that would lose
// precision.
double CorrelXY(const VMatrix& m, int n, int column)
{
    double meanX = 0, meanY = 0, sxy = 0, sxx = 0, syy = 0;
    for (int r = 1; r <= n; ++r) {
        const double x = m.Recall(r, 1), y = m.Recall(r, column);
        const double dx = x - meanX, dy = y - meanY;
        // Deviations are taken from the means of the earlier rows, so the means must be updated
        // last. The weight is 0 on the first row; values 1 and 3 then give sxx = 0.5 * 2 * 2 = 2.
        const double w = (r - 1.0) / r;
        sxy += w * dx * dy;
        sxx += w * dx * dx;
        syy += w * dy * dy;
        meanX = (x + (r - 1) * meanX) / r;
        meanY = (y + (r - 1) * meanY) / r;
    }
    // A constant column, or no rows, leaves no variation to divide by.
    if (sxx * syy <= 0) return SysMiss;
    return sxy / std::sqrt(sxx * syy);
}

// Chi-square of k groups against zero or nonzero in the measure column. Column 1 must hold group
// numbers 1 to k.
double Calcul_Chi(const VMatrix& m, int n, int column, int k)
{
    // Row k + 1 holds the column totals and column 3 the row totals.
    VMatrix t(k + 1, 3);
    for (int r = 1; r <= n; ++r) {
        const int g = static_cast<int>(m.Recall(r, 1));
        if (g < 1 || g > k) continue;
        const int c = m.Recall(r, column) == 0 ? 1 : 2;
        for (int row : {g, k + 1}) {
            t.IncrementD(row, c);
            t.IncrementD(row, 3);
        }
    }
    double chi = 0;
    for (int j = 1; j <= k; ++j)
        for (int c = 1; c <= 2; ++c) {
            const double e = t.Recall(k + 1, c) * t.Recall(j, 3) / n;
            // An empty group, or a measure that is zero everywhere or nowhere, makes an expected
            // count 0 and the whole statistic missing.
            if (e == 0) return SysMiss;
            const double o = t.Recall(j, c);
            chi += (o - e) * (o - e) / e;
        }
    return chi;
}

// Both outputs are meaningful only when true is returned; on false, statistic may already hold a
// value while pValue is still SysMiss.
bool ComputeStatistic(TStatKind kind, VMatrix& m, int n, int column, int k, bool twoTails,
                      double& statistic, double& pValue)
{
    statistic = SysMiss;
    pValue = SysMiss;
    try {
        switch (kind) {
            case skNone: return false;
            case skFTest: {
                int groups = 0;
                statistic = Calcul_F(m, n, column, &groups);
                if (statistic == SysMiss) return false;
                pValue = Teststat::ProbF2(statistic, groups - 1, n - groups);
                break;
            }
            case skSpearman:
            case skPearson:
                // Both kinds use the values as they stand, so for Spearman the two columns must
                // already hold ranks.
                statistic = CorrelXY(m, n, column);
                if (statistic == SysMiss) return false;
                // Only the correlations heed twoTails; the other kinds ignore it.
                pValue = Teststat::ProbCorrel(statistic, n) * (twoTails ? 2 : 1);
                break;
            case skChiSquare:
                statistic = Calcul_Chi(m, n, column, k);
                if (statistic == SysMiss) return false;
                // Two measure classes leave (k - 1) * (2 - 1) degrees of freedom.
                pValue = Teststat::ProbChi(k - 1, statistic);
                break;
            default: {
                Teststat::TPairCounts counts;
                // The measure number is the enum value less one, so reordering TStatKind would
                // silently select another formula.
                statistic = SortMesure(static_cast<int>(kind) - 1, m, n, column, counts);
                if (statistic == SysMiss) return false;
                pValue = Teststat::ProbTau(counts);
                break;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    // Rejects infinities and NaN that passed the SysMiss tests.
    return std::isfinite(statistic) && std::isfinite(pValue);
}

}  // namespace CodeFreqStats
