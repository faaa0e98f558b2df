#pragma once

// Turns the co-occurrence counts of codes, or the coding profiles of cases, into similarities
// between the items, in place, filling the cross array that becomes a work file and the range
// of the similarities.

#include "core/KMiscWorkFiles.h"
#include "multivariate/numeric/PMATS.h"

#include <functional>

class VMatrix;

namespace SimilarityIndexes {

// The similarity kinds of code co-occurrence.
enum : int { Jaccard = 1, Dice = 2, Ochiai = 3, Inclusion = 5 };

// The largest and the smallest similarity between two different items.
struct TSimilarityRange {
    double Max = 0;
    double Min = 1;
};

// The index of the kind for a pair counted together a times, with own counts di and dj, all
// whole numbers. A zero denominator raises kv::rt::EZeroDivide (or EInvalidOp for 0/0), which
// the segment modes can produce for Jaccard when a = di + dj.
double CodeIndex(int kind, double a, double di, double dj);

// Code indexes: matrix holds n x n counts, own counts on the diagonal. Every cell off the
// diagonal becomes the similarity of its pair (as a 32-bit float), the diagonal keeps the
// counts; cross (sized n*n+1) receives pair (i, j) at (i-1)*n+j. Raises as CodeIndex does.
void ComputeCodeSimilarities(sMatrix& matrix, int n, int kind, KMisc::TCrossArray& cross, TSimilarityRange& range);

// Pearson's correlation of two rows of the table over its first cols columns, in one pass with
// running means; 0 when either row does not vary.
double CorrelRowXY(const VMatrix& table, int rowX, int rowY, int cols);

// Case similarity: (correlation + 1) / 2 of every pair among the first rows rows of the profile
// table (cols columns) into the rows x rows matrix; the diagonal is 1. progress receives the
// percentage before each row.
void ComputeCaseSimilarities(const VMatrix& profiles, int rows, int cols, sMatrix& matrix, KMisc::TCrossArray& cross,
                             TSimilarityRange& range, const std::function<void(int)>& progress = {});

}  // namespace SimilarityIndexes
