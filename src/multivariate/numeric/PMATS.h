#pragma once

// sMatrix: the co-occurrence and similarity tables, 32-bit floats to halve the memory of large
// tables, one block per row so that whole rows move by exchanging references. Rows and columns
// are numbered from 1 and no accessor checks its index.

#include <memory>
#include <vector>

class sMatrix {
public:
    sMatrix(int rows, int cols);  // every cell 0

    int NumRows() const { return static_cast<int>(rows_.size()); }
    int NumCols() const { return cols_; }

    double Recall(int row, int col) const { return (*rows_[row - 1])[col - 1]; }
    // The row's floats, column 1 first.
    float* RecallRow(int row) { return rows_[row - 1]->data(); }
    const float* RecallRow(int row) const { return rows_[row - 1]->data(); }
    void Store(int row, int col, double value) { (*rows_[row - 1])[col - 1] = static_cast<float>(value); }
    void IncrementD2(int row, int col, double value)
    {
        float& cell = (*rows_[row - 1])[col - 1];
        cell = static_cast<float>(cell + value);
    }
    // Cell (row1, col1) receives the value of cell (row2, col2).
    void MoveCell(int row1, int col1, int row2, int col2) { (*rows_[row1 - 1])[col1 - 1] = (*rows_[row2 - 1])[col2 - 1]; }
    // In rows 1..rows, columns col+1..last+1 move one column to the left; column last+1 keeps
    // its value. last+1 must not exceed the number of columns.
    void ShiftAll(int col, int rows, int last);
    // The row at position first moves to position last+1 and the rows first+1..last+1 move up by
    // one. count is not used. last+1 must not exceed the number of rows.
    void ShiftAll2(int first, int count, int last);

private:
    std::vector<std::unique_ptr<std::vector<float>>> rows_;
    int cols_;
};
