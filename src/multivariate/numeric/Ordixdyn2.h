#pragma once

// The containers of the correspondence analysis: growable arrays and matrices of doubles and of
// integers. Elements, rows and columns are numbered from 1 and no accessor checks its index.

#include <QtGlobal>

#include <vector>

namespace Ordixdyn2 {

// An array of doubles, zero after creation.
class THugeDoubleArray {
public:
    explicit THugeDoubleArray(int numElements = 0);

    int NumElem() const { return static_cast<int>(data_.size()); }
    double GetDat(int i) const { return data_[i - 1]; }
    void SetDat(int i, double value) { data_[i - 1] = value; }
    double* Data() { return data_.data(); }
    const double* Data() const { return data_.data(); }

    // A new length keeps the leading elements and fills new ones with zeros.
    void ReSize(int numElements);
    // Takes the source's length and every element.
    void Assign(const THugeDoubleArray& source);

private:
    std::vector<double> data_;
};

// An array of integers that is only sized and copied.
class THugeIntArray {
public:
    int NumElem() const { return static_cast<int>(data_.size()); }
    void ReSize(int numElements);
    void Assign(const THugeIntArray& source);

private:
    std::vector<qint32> data_;
};

// A rows x columns matrix, zero after creation.
template <typename T>
class T2dMatrixOf {
public:
    T2dMatrixOf(int rows, int cols)
        : rows_(rows < 0 ? 0 : rows),
          cols_(cols < 0 ? 0 : cols),
          cells_(static_cast<std::size_t>(rows_), std::vector<T>(static_cast<std::size_t>(cols_), T{}))
    {
    }

    int NumRows() const { return rows_; }
    int NumCols() const { return cols_; }
    bool Similarity() const { return similarity_; }
    void SetSimilarity(bool similarity) { similarity_ = similarity; }

    T GetVal(int row, int col) const { return cells_[row - 1][col - 1]; }
    void SetVal(int row, int col, T value) { cells_[row - 1][col - 1] = value; }
    // The cells of a row (column 1 first), for loops that walk whole rows.
    T* Row(int row) { return cells_[row - 1].data(); }
    const T* Row(int row) const { return cells_[row - 1].data(); }

    // Copies the source's cells into this matrix, which must be at least as large; nothing is
    // resized.
    void Assign(const T2dMatrixOf& source)
    {
        for (int r = 0; r < source.rows_; ++r)
            for (int c = 0; c < source.cols_; ++c) cells_[r][c] = source.cells_[r][c];
    }

private:
    int rows_;
    int cols_;
    bool similarity_ = false;
    std::vector<std::vector<T>> cells_;
};

using T2dMatrix = T2dMatrixOf<double>;
using T2dIntMatrix = T2dMatrixOf<qint32>;

}  // namespace Ordixdyn2
