#pragma once

// The matrix of doubles in which the statistics hand tables to one another. Rows and columns
// are numbered from 1; rows are only appended; a sort moves whole rows and remembers its
// arguments so that repeating it on unchanged data costs nothing. Row and column numbers are
// not checked: callers keep them in range.

#include <memory>
#include <vector>

class VMatrix {
public:
    VMatrix(int rows, int cols);  // every cell 0.0

    int RowCount() const { return static_cast<int>(matrix.size()); }
    int NbCols() const { return nbCols; }

    double Recall(int row, int col) const { return matrix[row - 1][col - 1]; }
    void Store(int row, int col, double value) { matrix[row - 1][col - 1] = value; }
    void IncrementD(int row, int col) { matrix[row - 1][col - 1] += 1.0; }
    void IncrementD2(int row, int col, double value) { matrix[row - 1][col - 1] += value; }
    void SwapColumns(int col1, int col2);
    void FillMat(double value);
    void addrow(int count, double value);
    // Sorts rows first..last by the column, ascending or (by reversing) descending.
    void SortData(int first, int last, int col, bool ascending);

    // The remembered sort; 0 = none. Callers that change a column's values reset it before
    // sorting by that column again.
    int SortSur = 0;
    int SortDebut = 0;
    int SortFin = 0;
    bool SortAscending = false;

private:
    void QuickS(int l, int r, int col);

    std::vector<std::vector<double>> matrix;
    int nbCols;
};

// A new matrix of the given size with every cell set to value.
std::unique_ptr<VMatrix> CreateMat(int rows, int cols, double value);
// A copy of every cell; the remembered sort is not copied.
std::unique_ptr<VMatrix> MatCopy(const VMatrix& source);
