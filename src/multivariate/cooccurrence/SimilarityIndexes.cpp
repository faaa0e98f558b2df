/*
 * Converts a count matrix into code similarities, or a profile table into case similarities, and
 * mirrors each result into a cross array. Both Compute functions size the cross array themselves,
 * put pair (i, j) at (i - 1) * n + j with entry 0 unused, and widen the caller's range by the
 * pairs off the diagonal. They do not reset that range, so it has to come in with its starting
 * values.
 */
#include "multivariate/cooccurrence/SimilarityIndexes.h"

#include "platform/runtime/Exceptions.h"
#include "statistics/Pmat3.h"

#include <algorithm>
#include <cmath>

namespace SimilarityIndexes {
namespace {

// Floating-point division by zero would quietly give infinity or NaN, which would then spread into
// the matrix and the range. Raising stops the computation instead.
double Divide(double a, double b)
{
    if (b == 0) {
        if (a == 0) throw kv::rt::EInvalidOp();
        throw kv::rt::EZeroDivide();
    }
    return a / b;
}

// Counts are whole numbers held as floats; halves go to the even neighbour.
double RoundCount(double v)
{
    return std::nearbyint(v);
}

// Two separate tests, because the first value usually moves both ends: 0.5 against the initial Max
// 0 and Min 1 becomes both.
void UpdateRange(double value, TSimilarityRange& range)
{
    if (value > range.Max) range.Max = value;
    if (value < range.Min) range.Min = value;
}

}  // namespace

// b and c count each item without the other. For a = 2, di = 4, dj = 6 they are 2 and 4, giving
// Jaccard 2/8 = 0.25, Dice 4/10 = 0.4, Ochiai 2/sqrt(24) = 0.41 and Inclusion 2/4 = 0.5. An
// unknown kind is treated as Jaccard.
double CodeIndex(int kind, double a, double di, double dj)
{
    const double b = di - a, c = dj - a;
    switch (kind) {
    case Dice:
        return Divide(2 * a, 2 * a + b + c);
    case Ochiai:
        return Divide(a, std::sqrt((a + b) * (a + c)));
    case Inclusion:
        return Divide(a, std::min(a + b, a + c));
    case Jaccard:
    default:
        return Divide(a, a + b + c);
    }
}

// The counts are overwritten, so a second call on the same matrix would take similarities for
// counts.
void ComputeCodeSimilarities(sMatrix& matrix, int n, int kind, KMisc::TCrossArray& cross, TSimilarityRange& range)
{
    cross.assign(static_cast<std::size_t>(n) * n + 1, KMisc::TCrossArrayItem{});
    for (int i = 1; i <= n; ++i) {
        const double di = RoundCount(matrix.Recall(i, i));
        for (int j = 1; j <= n; ++j) {
            KMisc::TCrossArrayItem& item = cross[static_cast<std::size_t>(i - 1) * n + j];
            if (i == j) {
                item.count = static_cast<qint32>(di);
                item.similarity = 1;
                continue;
            }
            // Cell (i, j) is read before it is written and the diagonal is never written, so the
            // order of the pairs does not change the results.
            const double a = RoundCount(matrix.Recall(i, j));
            const double dj = RoundCount(matrix.Recall(j, j));
            matrix.Store(i, j, CodeIndex(kind, a, di, dj));
            // Read back so that the cross array and the range hold the value at the matrix's own
            // precision.
            const double stored = matrix.Recall(i, j);
            item.count = static_cast<qint32>(a);
            item.similarity = static_cast<float>(stored);
            UpdateRange(stored, range);
        }
    }
}

double CorrelRowXY(const VMatrix& table, int rowX, int rowY, int cols)
{
    double meanX = 0, meanY = 0, sxx = 0, syy = 0, sxy = 0;
    for (int k = 1; k <= cols; ++k) {
        const double x = table.Recall(rowX, k), y = table.Recall(rowY, k);
        const double h = 1.0 / k, l = k - 1;
        const double dx = x - meanX, dy = y - meanY;
        // The sums use the means of the first k - 1 columns, so the means must be updated last.
        // The weight (k - 1) / k is 0 for the first column. For x = 1, 3 the second adds 0.5 * 2 *
        // 2 = 2, the full sum of squares about the mean 2.
        sxy += h * l * dx * dy;
        syy += h * l * dy * dy;
        sxx += h * l * dx * dx;
        meanY = h * (y + l * meanY);
        meanX = h * (x + l * meanX);
    }
    const double product = sxx * syy;
    if (product <= 0) return 0;
    return sxy / std::sqrt(product);
}

void ComputeCaseSimilarities(const VMatrix& profiles, int rows, int cols, sMatrix& matrix, KMisc::TCrossArray& cross,
                             TSimilarityRange& range, const std::function<void(int)>& progress)
{
    cross.assign(static_cast<std::size_t>(rows) * rows + 1, KMisc::TCrossArrayItem{});
    for (int i = 1; i <= rows; ++i) {
        if (progress) progress(i * 100 / rows);
        for (int j = 1; j <= rows; ++j) {
            KMisc::TCrossArrayItem& item = cross[static_cast<std::size_t>(i - 1) * rows + j];
            if (i == j) {
                matrix.Store(i, j, 1);
                item.count = 1;
                item.similarity = 1;
                continue;
            }
            // Maps -1, 0 and 1 to 0, 0.5 and 1. A row that does not vary correlates as 0 and so
            // gets 0.5 with each other row.
            const double similarity = (CorrelRowXY(profiles, i, j, cols) + 1) / 2;
            matrix.Store(i, j, similarity);
            item.count = similarity != 0 ? 1 : 0;
            item.similarity = static_cast<float>(similarity);
            UpdateRange(similarity, range);
        }
    }
}

}  // namespace SimilarityIndexes
