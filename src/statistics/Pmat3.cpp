/*
 * Carries out the filling, growing, sorting and copying of the table of doubles. Filling it or
 * appending rows clears SortSur, so the next SortData really sorts instead of relying on its
 * remembered arguments.
 */
#include "statistics/Pmat3.h"

#include <utility>

VMatrix::VMatrix(int rows, int cols) : nbCols(cols)
{
    matrix.assign(rows > 0 ? rows : 0, std::vector<double>(cols > 0 ? cols : 0, 0.0));
}

void VMatrix::SwapColumns(int col1, int col2)
{
    for (auto& row : matrix) std::swap(row[col1 - 1], row[col2 - 1]);
}

void VMatrix::FillMat(double value)
{
    for (auto& row : matrix) row.assign(row.size(), value);
    SortSur = 0;
}

void VMatrix::addrow(int count, double value)
{
    for (int i = 0; i < count; ++i) matrix.emplace_back(nbCols, value);
    SortSur = 0;
}

// Partitions l..r around the middle row's value, then recurses into both parts. The range must not
// be empty, since the pivot is read first; rows with equal values may change their order.
void VMatrix::QuickS(int l, int r, int col)
{
    // Positions are 0-based here; the pivot is taken by value since rows move under it.
    int i = l, j = r;
    const double pivot = matrix[(l + r) / 2][col - 1];
    do {
        while (matrix[i][col - 1] < pivot) ++i;
        while (matrix[j][col - 1] > pivot) --j;
        if (i <= j) {
            std::swap(matrix[i], matrix[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (l < j) QuickS(l, j, col);
    if (i < r) QuickS(i, r, col);
}

void VMatrix::SortData(int first, int last, int col, bool ascending)
{
    if (SortSur == col && SortAscending == ascending && SortDebut == first && SortFin == last) return;
    SortSur = col;
    SortAscending = ascending;
    SortDebut = first;
    SortFin = last;
    if (first >= last) return;
    QuickS(first - 1, last - 1, col);
    // Reversing the ascending result gives the descending order, so QuickS needs one direction of
    // comparison; tied rows are reversed along with the rest.
    if (!ascending)
        for (int a = first - 1, b = last - 1; a < b; ++a, --b) std::swap(matrix[a], matrix[b]);
}

std::unique_ptr<VMatrix> CreateMat(int rows, int cols, double value)
{
    auto m = std::make_unique<VMatrix>(rows, cols);
    // The constructor has already written zeros.
    if (value != 0.0) m->FillMat(value);
    return m;
}

std::unique_ptr<VMatrix> MatCopy(const VMatrix& source)
{
    auto m = std::make_unique<VMatrix>(source.RowCount(), source.NbCols());
    for (int r = 1; r <= source.RowCount(); ++r)
        for (int c = 1; c <= source.NbCols(); ++c) m->Store(r, c, source.Recall(r, c));
    return m;
}
