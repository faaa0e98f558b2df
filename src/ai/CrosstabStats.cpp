/*
 * Measures how strongly one code's column Y goes with the column X over the rows of a TDataMatrix,
 * and how likely such a result is by chance. ReadSentimentTab or BuildProsConsMatrix fills the
 * matrix, RankAll may then replace its values by ranks, and ComputeStatistic picks the measure and
 * its probability. The F-test, the pair counts and the ranking all rest on BinColumn, which
 * reduces a column to its sorted distinct values. The value kMissing stands for a statistic that
 * cannot be computed, and callers test for it before going on to a probability. RankAll changes
 * the matrix in place, so anything needing the raw values must run before it.
 */
#include "ai/CrosstabStats.h"

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/NumberFormat.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace CrosstabStats {

namespace {

// The distinct values of a column, ascending, with the index of each row's value among them.
struct ColumnBins {
    std::vector<double> values;
    // Parallel to values, and each at least 1; together they add up to the number of rows.
    std::vector<std::int64_t> counts;
    // Positions in values, from 0. They follow the order of the values, so comparing two of them
    // is the same as comparing the values.
    std::vector<int> index;  // per row
};

// Whole numbers over a short range (group numbers, 0/1 codes, ranks of them) are binned by
// direct indexing; anything else through a hash of the distinct values.
bool BinSmallIntegers(const std::vector<double>& column, ColumnBins& b)
{
    constexpr double kMaxRange = 1 << 16;
    if (column.empty()) return false;
    double lo = column[0], hi = column[0];
    for (double v : column) {
        // A NaN also leaves here, since it differs from itself. Every refusal comes before b is
        // written, so BinColumn can go on with the same empty b.
        if (v != std::floor(v)) return false;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (hi - lo > kMaxRange) return false;
    std::vector<std::int64_t> counts(static_cast<size_t>(hi - lo) + 1, 0);
    for (double v : column) ++counts[static_cast<size_t>(v - lo)];
    // Closes the gaps between values met: for 3, 1, 3 the counts are 1, 0, 2 and rankOf is 0, -1,
    // 1, which gives values 1, 3 and index 1, 0, 1. The -1 is never read back, because every row's
    // slot has a count.
    std::vector<int> rankOf(counts.size(), -1);
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > 0) {
            rankOf[i] = static_cast<int>(b.values.size());
            b.values.push_back(lo + double(i));
            b.counts.push_back(counts[i]);
        }
    b.index.resize(column.size());
    for (size_t i = 0; i < column.size(); ++i) b.index[i] = rankOf[static_cast<size_t>(column[i] - lo)];
    return true;
}

ColumnBins BinColumn(const std::vector<double>& column)
{
    ColumnBins b;
    if (BinSmallIntegers(column, b)) return b;
    // First pass: each distinct value is numbered in the order it is met. For 2.5, 0.5, 2.5 that
    // gives values 2.5, 0.5 and firstIndex 0, 1, 0; the sort below turns this into values 0.5, 2.5
    // and index 1, 0, 1.
    std::unordered_map<double, int> seen;
    std::vector<int> firstIndex;
    firstIndex.reserve(column.size());
    for (double v : column) {
        auto it = seen.find(v);
        if (it == seen.end()) {
            it = seen.emplace(v, static_cast<int>(b.values.size())).first;
            b.values.push_back(v);
        }
        firstIndex.push_back(it->second);
    }
    // Order the distinct values and map each row's first-seen index to its rank among them.
    std::vector<int> order(b.values.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int c) { return b.values[size_t(a)] < b.values[size_t(c)]; });
    std::vector<int> rankOf(order.size());
    std::vector<double> sorted(order.size());
    for (size_t r = 0; r < order.size(); ++r) {
        // Inverts the sort: order goes from rank to first-seen number, rankOf from first-seen
        // number to rank.
        rankOf[size_t(order[r])] = static_cast<int>(r);
        sorted[r] = b.values[size_t(order[r])];
    }
    b.values = std::move(sorted);
    b.counts.assign(b.values.size(), 0);
    b.index.resize(column.size());
    for (size_t i = 0; i < column.size(); ++i) {
        const int r = rankOf[size_t(firstIndex[i])];
        b.index[i] = r;
        ++b.counts[size_t(r)];
    }
    return b;
}

// A Fenwick tree of counts over the positions 0..n-1.
class CrossFenwick {
public:
    // Slot 0 stays unused because the tree counts from 1; a loop started at 0 would never move, as
    // 0 has no lowest set bit to step by.
    explicit CrossFenwick(size_t n) : tree_(n + 1, 0) {}
    void add(int pos, std::int64_t v)
    {
        // The expression i & (~i + 1) is the lowest set bit of i. Adding it climbs to the next
        // slot covering this position; prefix subtracts it instead, so prefix(6) reads slots 6 and
        // 4.
        for (size_t i = size_t(pos) + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += v;
    }
    // The count at positions 0..pos-1.
    std::int64_t prefix(int pos) const
    {
        std::int64_t s = 0;
        for (size_t i = size_t(pos); i > 0; i -= i & (~i + 1)) s += tree_[i];
        return s;
    }

private:
    std::vector<std::int64_t> tree_;
};

double TieSum3(const std::vector<std::int64_t>& counts)
{
    // Each tie group of size t adds sum over its rows of (later rows tied)(later rows tied - 1),
    // which is t(t - 1)(t - 2)/3.
    double s = 0;
    // The factors are turned into doubles before multiplying, as the product of three large counts
    // could overflow 64 bits. A group of 3 gives 3 * 2 * 1 / 3 = 2.
    for (std::int64_t t : counts) s += static_cast<double>(t) * double(t - 1) * double(t - 2) / 3.0;
    return s;
}

std::int64_t TiedPairs(const std::vector<std::int64_t>& counts)
{
    std::int64_t s = 0;
    // One of t and t - 1 is even, so the division is exact; 4 tied rows make 6 pairs.
    for (std::int64_t t : counts) s += t * (t - 1) / 2;
    return s;
}

// Continued fraction of the incomplete beta (modified Lentz), to double precision.
double CrossBetaCf(double a, double b, double x)
{
    constexpr double tiny = 1e-300, eps = 1e-16;
    const double qab = a + b, qap = a + 1, qam = a - 1;
    double c = 1, d = 1 - qab * x / qap;
    // A zero here or in the steps below would be divided by next; the tiny value stands in for it
    // and its effect cancels in the following factors.
    if (std::fabs(d) < tiny) d = tiny;
    d = 1 / d;
    double h = d;
    for (int m = 1; m <= 100000; ++m) {
        const double m2 = 2.0 * m;
        // Each round applies two terms of the fraction, the even one here and the odd one below.
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1 + aa / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1 + aa / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1 / d;
        const double del = d * c;
        h *= del;
        // eps is smaller than the gap between 1 and its neighbouring doubles, so this holds only
        // when the factor is exactly 1. Otherwise the loop runs to its cap and the value reached
        // so far is returned.
        if (std::fabs(del - 1) < eps) break;
    }
    return h;
}

// The regularised incomplete beta I_x(a, b) and its complement 1 - I_x(a, b), each computed on
// the side where it converges, so that a small upper tail keeps its relative precision.
void CrossBetaPair(double a, double b, double x, double& lower, double& upper)
{
    if (x <= 0) {
        lower = 0;
        upper = 1;
        return;
    }
    if (x >= 1) {
        lower = 1;
        upper = 0;
        return;
    }
    // Built from logarithms because the gamma values themselves overflow for large a or b, that
    // is, for many rows.
    const double lnFront = std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) +
                           b * std::log1p(-x);
    const double front = std::exp(lnFront);
    if (x < (a + 1) / (a + b + 2)) {
        lower = front * CrossBetaCf(a, b, x) / a;
        upper = 1 - lower;
    } else {
        // Uses I_x(a, b) = 1 - I_{1-x}(b, a), hence the swapped arguments. Only the side computed
        // directly keeps its relative precision; the other is a difference from 1.
        upper = front * CrossBetaCf(b, a, 1 - x) / b;
        lower = 1 - upper;
    }
}

}  // namespace

QStringList StatisticNames()
{
    // The order matters to anyone using a position as a kind: Tau-a is at 3 and Gamma at 9, which
    // less 2 are the types 1 to 7 of SortMesure.
    return {QStringLiteral("None"),         QStringLiteral("Chi-square"),  QStringLiteral("F-test"),
            QStringLiteral("Tau-a"),        QStringLiteral("Tau-b"),       QStringLiteral("Tau-c"),
            QStringLiteral("Somers' D"),    QStringLiteral("Somers' Dxy"), QStringLiteral("Somers' Dyx"),
            QStringLiteral("Gamma"),        QStringLiteral("Spearman's Rho"), QStringLiteral("Pearson's R")};
}

TDataMatrix::TDataMatrix(std::int64_t rows, int codes)
{
    // Both checks come before any memory is taken. Zero rows are accepted, and the statistics then
    // come out as kMissing.
    if (rows < 0 || codes < 0)
        throw kv::rt::Exception(QStringLiteral("Invalid matrix size"));
    if (rows > kMaxRows)
        throw kv::rt::Exception(QStringLiteral("Too many responses for the matrix (%1, at most %2)")
                                    .arg(rows)
                                    .arg(kMaxRows));
    x_.assign(size_t(rows), 0.0);
    y_.assign(size_t(codes), std::vector<double>(size_t(rows), 0.0));
}

TDataMatrix ReadSentimentTab(const QString& path, int codes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw kv::rt::EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    QList<QByteArray> lines = f.readAll().split('\n');
    // A final line break ends the last line rather than starting an empty one.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    // One row per line, zeros to start with. An empty line inside the file keeps its row, with X
    // and every code at 0.
    TDataMatrix m(lines.size(), codes);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        const QList<QByteArray> fields = line.split('\t');
        // Field 0 is X and fields 1 to codes are the code columns; further fields are ignored.
        // With two codes, the fields 1, 0, 1, 5 give X = 1 and Y = 0, 1.
        for (qsizetype c = 0; c < fields.size() && c <= codes; ++c) {
            bool ok = false;
            const int v = fields[c].trimmed().toInt(&ok);
            // The first field that is not a whole number ends the line; the rest of the row stays
            // 0.
            if (!ok) break;
            if (c == 0)
                m.X()[size_t(i)] = v;
            else
                m.Y(int(c - 1))[size_t(i)] = v;
        }
    }
    return m;
}

TDataMatrix BuildProsConsMatrix(std::int64_t valid, const TFreqMatrix& counts, int codes)
{
    if (valid < 0) valid = 0;
    TDataMatrix m(2 * valid, codes);
    // The first half of the rows is group 1, the second half group 2, each with valid rows.
    for (std::int64_t i = 0; i < 2 * valid; ++i) m.X()[size_t(i)] = i < valid ? 1 : 2;
    auto count = [&](size_t col, size_t row) -> std::int64_t {
        // A count outside the table reads as 0, and clamping to 0..valid keeps the ones of a group
        // from running into the other half or past the end.
        if (col >= counts.size() || row >= counts[col].size()) return 0;
        return std::clamp<std::int64_t>(counts[col][row], 0, valid);
    };
    for (int c = 0; c < codes; ++c) {
        std::vector<double>& y = m.Y(c);
        const std::int64_t a = count(1, size_t(c) + 1), b = count(2, size_t(c) + 1);
        // The ones are packed at the start of each half: valid = 3 with counts 2 and 1 gives Y =
        // 1, 1, 0, 1, 0, 0. Only the totals per group carry meaning, so rows must not be compared
        // between two codes.
        for (std::int64_t i = 0; i < a; ++i) y[size_t(i)] = 1;
        for (std::int64_t i = 0; i < b; ++i) y[size_t(valid + i)] = 1;
    }
    return m;
}

double Calcul_Chi(const TDataMatrix& m, int code, int k)
{
    if (k < 1) return kMissing;
    // Rows 1..k are groups, row k + 1 the totals; columns: absent, present, both.
    std::vector<std::array<double, 3>> t(size_t(k) + 2, {0, 0, 0});
    const std::vector<double>& x = m.X();
    const std::vector<double>& y = m.Y(code);
    double n = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double g = std::nearbyint(x[i]);
        // Written as a negation so that NaN fails too. A single row outside 1..k makes the whole
        // statistic missing, and the check also guards the table index.
        if (!(g >= 1 && g <= k)) return kMissing;
        const size_t gi = size_t(g);
        const size_t col = y[i] == 0 ? 0 : 1;
        t[gi][col] += 1;
        t[gi][2] += 1;
        t[size_t(k) + 1][col] += 1;
        t[size_t(k) + 1][2] += 1;
        n += 1;
    }
    if (n == 0) return kMissing;
    double chi = 0;
    for (int g = 1; g <= k; ++g)
        for (size_t c = 0; c < 2; ++c) {
            // Zero when a group has no rows or when the code is absent everywhere or present
            // everywhere. For two groups of 3 with 2 and 1 ones, every expected count is 1.5 and
            // chi is 4 * 0.25 / 1.5, about 0.667.
            const double e = t[size_t(k) + 1][c] * t[size_t(g)][2] / n;
            if (e == 0) return kMissing;
            const double d = t[size_t(g)][c] - e;
            chi += d * d / e;
        }
    return chi;
}

double Calcul_F(const TDataMatrix& m, int code, int* groups)
{
    const std::vector<double>& x = m.X();
    const std::vector<double>& y = m.Y(code);
    const ColumnBins bx = BinColumn(x);
    const size_t k = bx.values.size();
    // Set before the early return, so the caller learns the number of groups even when F is
    // missing.
    if (groups) *groups = static_cast<int>(k);
    const double n = static_cast<double>(x.size());
    // Either case would leave zero degrees of freedom to divide by: one group between groups, or
    // one row per group within them.
    if (k < 2 || n - double(k) == 0) return kMissing;
    // Two passes: group sums, then squared deviations from the group means. A sum of squares
    // that is 0 in exact arithmetic comes out exactly 0 for values that are whole numbers.
    std::vector<double> sum(k, 0.0);
    double total = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sum[size_t(bx.index[i])] += y[i];
        total += y[i];
    }
    std::vector<double> mean(k);
    for (size_t g = 0; g < k; ++g) mean[g] = sum[g] / double(bx.counts[g]);
    const double grand = total / n;
    double ssb = 0, ssw = 0;
    for (size_t g = 0; g < k; ++g) {
        const double d = mean[g] - grand;
        ssb += double(bx.counts[g]) * d * d;
    }
    for (size_t i = 0; i < x.size(); ++i) {
        const double d = y[i] - mean[size_t(bx.index[i])];
        ssw += d * d;
    }
    // Missing when the group means are all equal or when no group varies inside. Groups 1, 1, 0
    // and 1, 0, 0 give ssb = 1/6 and ssw = 4/3, so F is (1/6) / (4/3 / 4) = 0.5.
    if (ssb * ssw == 0) return kMissing;
    return (ssb / double(k - 1)) / (ssw / (n - double(k)));
}

Teststat::TPairCounts PairCounts(const std::vector<double>& x, const std::vector<double>& y)
{
    Teststat::TPairCounts c;
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    // Both columns must have the same length: n comes from x alone, yet y is read at the same
    // positions.
    c.Valid = n;
    if (n == 0) return c;
    const ColumnBins bx = BinColumn(x);
    const ColumnBins by = BinColumn(y);
    // Pairs tied on both columns are counted in EgalX and in EgalY alike.
    c.EgalX = TiedPairs(bx.counts);
    c.EgalY = TiedPairs(by.counts);
    c.EgalX2 = TieSum3(bx.counts);
    c.EgalY2 = TieSum3(by.counts);
    // Rows in ascending X by a counting sort; each X group is compared with the rows of smaller X
    // already entered into a Fenwick tree over the Y ranks, then entered itself.
    std::vector<std::int64_t> start(bx.values.size() + 1, 0);
    for (size_t g = 0; g < bx.counts.size(); ++g) start[g + 1] = start[g] + bx.counts[g];
    std::vector<int> ordered(static_cast<size_t>(n));
    {
        // A working copy, because each placement advances it while start is still needed below for
        // the group limits.
        std::vector<std::int64_t> pos(start.begin(), start.end() - 1);
        for (size_t i = 0; i < size_t(n); ++i) ordered[size_t(pos[size_t(bx.index[i])]++)] = by.index[i];
    }
    CrossFenwick tree(by.values.size());
    std::int64_t entered = 0;
    for (size_t g = 0; g < bx.counts.size(); ++g) {
        const std::int64_t from = start[g], to = start[g + 1];
        for (std::int64_t p = from; p < to; ++p) {
            const int yr = ordered[size_t(p)];
            const std::int64_t below = tree.prefix(yr);
            const std::int64_t atOrBelow = tree.prefix(yr + 1);
            c.Concordant += below;
            // Rows entered earlier have a smaller X; those with a larger Y are discordant, and
            // those with an equal Y count on neither side. For x = 1, 1, 2 and y = 0, 1, 1 the
            // last row finds one smaller and none larger, so the result is 1 concordant, 0
            // discordant.
            c.Discordant += entered - atOrBelow;
        }
        // Entered only after the whole group has been compared, otherwise pairs tied on X would be
        // counted as concordant or discordant.
        for (std::int64_t p = from; p < to; ++p) tree.add(ordered[size_t(p)], 1);
        entered += to - from;
    }
    return c;
}

double SortMesure(int type, const TDataMatrix& m, int code, Teststat::TPairCounts& counts)
{
    counts = PairCounts(m.X(), m.Y(code));
    const double n = static_cast<double>(counts.Valid);
    const double C = static_cast<double>(counts.Concordant), D = static_cast<double>(counts.Discordant);
    const double S = C - D;
    // No comparable pair at all is missing; an even balance is a true 0. Past this line some pair
    // differs in both columns, so dx, dy, C + D and mm - 1 are all above zero and no division
    // below can fail.
    if (counts.Concordant == counts.Discordant) return counts.Concordant + counts.Discordant == 0 ? kMissing : 0.0;
    const double nn1 = n * (n - 1);
    // dx and dy are twice the number of pairs not tied on X and on Y. For x = 1, 1, 2 and y = 0,
    // 1, 1 both are 4 and S is 1, so type 1 gives 2/6, type 2 gives 0.5 and type 7 gives 1.
    const double dx = nn1 - 2.0 * static_cast<double>(counts.EgalX);
    const double dy = nn1 - 2.0 * static_cast<double>(counts.EgalY);
    switch (type) {
    case 1:
        return 2 * S / nn1;
    case 2:
        return 2 * S / (std::sqrt(dx) * std::sqrt(dy));
    case 3: {
        // Counts the distinct values really present, not the number of columns in the table.
        const double mx = static_cast<double>(BinColumn(m.X()).values.size());
        const double my = static_cast<double>(BinColumn(m.Y(code)).values.size());
        const double mm = std::min(mx, my);
        return 2 * mm * S / (n * n * (mm - 1));
    }
    case 4:
        return S / ((dx + dy) / 4);
    case 5:
        return S / (dy / 2);
    case 6:
        return S / (dx / 2);
    case 7:
        return S / (C + D);
    default:
        return kMissing;
    }
}

void RankData(std::vector<double>& column)
{
    const ColumnBins b = BinColumn(column);
    // A run of L equal values starting at position i (from 1) gets i + (L - 1)/2.
    std::vector<double> rank(b.values.size());
    std::int64_t before = 0;
    for (size_t v = 0; v < b.values.size(); ++v) {
        // For 10, 20, 20, 30 the ranks are 1, 2.5, 2.5, 4.
        rank[v] = double(before + 1) + double(b.counts[v] - 1) / 2.0;
        before += b.counts[v];
    }
    for (size_t i = 0; i < column.size(); ++i) column[i] = rank[size_t(b.index[i])];
}

void RankAll(TDataMatrix& m)
{
    // X is ranked as well, so it no longer holds group numbers and Calcul_Chi cannot use the
    // matrix afterwards.
    RankData(m.X());
    for (int c = 0; c < m.Codes(); ++c) RankData(m.Y(c));
}

double CorrelXY(const TDataMatrix& m, int code)
{
    const std::vector<double>& x = m.X();
    const std::vector<double>& y = m.Y(code);
    double mx = 0, my = 0, sxy = 0, syy = 0, sxx = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        const double i = double(k + 1);
        const double dx = x[k] - mx, dy = y[k] - my;
        // Running means in a single pass: the deviations are taken from the means of the earlier
        // rows, and w corrects for that. The means must therefore be updated last. The first row
        // has weight 0 and only sets the means.
        const double w = (i - 1) / i;
        sxy += w * dx * dy;
        syy += w * dy * dy;
        sxx += w * dx * dx;
        my = (y[k] + (i - 1) * my) / i;
        mx = (x[k] + (i - 1) * mx) / i;
    }
    // A column without variation, or a matrix without rows, has no correlation.
    if (syy * sxx <= 0) return kMissing;
    return sxy / std::sqrt(syy * sxx);
}

double UpperChi(double chi, double df)
{
    if (chi <= 0) return 1;
    return Teststat::ProbChi(df, chi);
}

double UpperF(double F, double df1, double df2)
{
    if (F <= 0) return 1;
    double lower = 0, upper = 0;
    // P(F' > F) = I_{df2/(df2 + df1 F)}(df2/2, df1/2).
    CrossBetaPair(df2 / 2, df1 / 2, df2 / (df2 + df1 * F), lower, upper);
    // A large F makes x small, the side CrossBetaPair computes directly, so very small
    // probabilities stay accurate.
    return lower;
}

double ProbCorrel(double r, std::int64_t n)
{
    // Keeps 1 - r * r away from zero. It comes before the check on df, so a perfect correlation of
    // two rows gives 0, not kMissing.
    if (std::fabs(r) >= 0.9999) return 0;
    const double df = double(n) - 2;
    if (df <= 0) return kMissing;
    // The square drops the sign of r, so the tail is the same either way. For r = 0.5 and n = 27,
    // df is 25, t2 is 8.33 and x is 0.75.
    const double t2 = r * r * df / (1 - r * r);
    double lower = 0, upper = 0;
    // One tail of Student's t: I_{df/(df + t²)}(df/2, 1/2) / 2.
    CrossBetaPair(df / 2, 0.5, df / (df + t2), lower, upper);
    return lower / 2;
}

double ProbTau(const Teststat::TPairCounts& c)
{
    const double n = static_cast<double>(c.Valid);
    const double a = n * (n - 1) * (n - 2);
    const double b = n * (n - 1) / 2;
    // The variance of S corrected for ties. With 10 rows and no ties a is 720 and b is 45, giving
    // 80 + 45 = 125. With 2 rows a is 0 and the result is NaN, which ComputeStatistic turns down
    // at its end.
    const double var = (a / 3 - c.EgalX2) * (a / 3 - c.EgalY2) / a +
                       (b - static_cast<double>(c.EgalX)) * (b - static_cast<double>(c.EgalY)) / b;
    const double z = std::fabs(static_cast<double>(c.Concordant - c.Discordant)) / std::sqrt(std::fabs(var));
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

bool ComputeStatistic(TCrossStat kind, const TDataMatrix& m, int code, int k, bool twoTails,
                      double& statistic, double& pValue)
{
    // After a false return the statistic may still hold a number, as when k is below 2, so callers
    // must go by the return value.
    statistic = kMissing;
    pValue = kMissing;
    if (code < 0 || code >= m.Codes()) return false;
    const std::int64_t n = m.Rows();
    switch (kind) {
    case csChiSquare:
        statistic = Calcul_Chi(m, code, k);
        if (statistic == kMissing || k < 2) return false;
        pValue = UpperChi(statistic, k - 1);
        break;
    case csFTest:
        statistic = Calcul_F(m, code);
        // The degrees of freedom are the window's column count, not the groups met.
        if (statistic == kMissing || k < 2 || n - k <= 0) return false;
        pValue = UpperF(statistic, k - 1, double(n - k));
        break;
    case csTauA:
    case csTauB:
    case csTauC:
    case csSomersD:
    case csSomersDxy:
    case csSomersDyx:
    case csGamma: {
        Teststat::TPairCounts counts;
        // Relies on these seven kinds being numbered in a row from 3, in the order of SortMesure's
        // types.
        statistic = SortMesure(int(kind) - 2, m, code, counts);
        if (statistic == kMissing) return false;
        pValue = CrosstabStats::ProbTau(counts);
        break;
    }
    case csSpearman:
    case csPearson:
        // Both kinds take the same path and nothing is ranked here: for Spearman the matrix must
        // already have been through RankAll.
        statistic = CorrelXY(m, code);
        if (statistic == kMissing) return false;
        pValue = ProbCorrel(statistic, n);
        if (pValue == kMissing) return false;
        // Only the two correlations heed twoTails; the ordinal measures keep the single tail of
        // ProbTau.
        if (twoTails) pValue *= 2;
        break;
    default:
        return false;
    }
    return std::isfinite(statistic) && std::isfinite(pValue);
}

QString StatisticText(double value)
{
    // Neither this nor PValueText looks for kMissing, so test the result of ComputeStatistic
    // before formatting.
    return kv::rt::FloatToStrF(value, kv::rt::ffFixed, 10, 3);
}

QString PValueText(double value)
{
    return kv::rt::FloatToStrF(value, kv::rt::ffFixed, 6, 3);
}

}  // namespace CrosstabStats
