#pragma once

// Heap-block arrays and the matrix of doubles that the eigen solver, the scaling engine and the
// co-occurrence maps hand to one another. Elements, rows and columns are numbered from 1 and no
// accessor checks its index: callers keep every index within the sizes given at creation,
// because these accessors sit inside the triple loops of the numeric engines.

#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace Ordixdyn {

class THugeLongIntArray;

// An array of a fixed number of elements, zero after creation.
template <typename T>
class THugeArray {
public:
    explicit THugeArray(int numElements) : data_(static_cast<std::size_t>(std::max(numElements, 0)), T{}) {}

    int NumElem() const { return static_cast<int>(data_.size()); }
    T GetDat(int i) const { return data_[i - 1]; }
    void SetDat(int i, T value) { data_[i - 1] = value; }
    // The element at 0-based position i.
    T* At(int i) { return data_.data() + i; }
    const T* At(int i) const { return data_.data() + i; }

    // Copies this array's own number of elements from the source; the length stays.
    void Assign(const THugeArray& source) {
        const std::size_t n = std::min(data_.size(), source.data_.size());
        std::copy_n(source.data_.begin(), n, data_.begin());
    }

protected:
    std::vector<T> data_;
};

class THugeDoubleArray : public THugeArray<double> {
public:
    using THugeArray::THugeArray;
    // Sorts the values ascending; afterwards element k (0-based) of loc holds the position the
    // k-th smallest value had before the sort. Equal values may end in either order. loc must
    // have at least NumElem() elements.
    void QuickSortLoc(THugeLongIntArray& loc);
};

class THugeIntArray : public THugeArray<qint32> {
public:
    using THugeArray::THugeArray;
};

class THugeLongIntArray : public THugeArray<qint32> {
public:
    using THugeArray::THugeArray;
};

// A rows x columns matrix of doubles, zero after creation. Similarity() tells whether the cells
// hold similarities (larger = closer) rather than distances; whoever fills the matrix sets it.
class T2dMatrix {
public:
    T2dMatrix(int rows, int cols);

    int NumRows() const { return rows_; }
    int NumCols() const { return cols_; }
    bool Similarity() const { return similarity_; }
    void SetSimilarity(bool similarity) { similarity_ = similarity; }

    double GetVal(int row, int col) const { return cells_[Offset(row, col)]; }
    void SetVal(int row, int col, double value) { cells_[Offset(row, col)] = value; }
    // The cells of a row (column 1 first), for loops that walk whole rows.
    double* Row(int row) { return cells_.data() + Offset(row, 1); }
    const double* Row(int row) const { return cells_.data() + Offset(row, 1); }

    // Copies the source's cells into the same cells of this matrix, which must be at least as
    // large; the rest of this matrix and its flag stay.
    void Assign(const T2dMatrix& source);

private:
    std::size_t Offset(int row, int col) const {
        return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col - 1);
    }

    int rows_;
    int cols_;
    bool similarity_ = false;
    std::vector<double> cells_;
};

}  // namespace Ordixdyn
