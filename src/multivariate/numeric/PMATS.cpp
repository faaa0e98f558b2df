#include "multivariate/numeric/PMATS.h"

#include <algorithm>

sMatrix::sMatrix(int rows, int cols) : cols_(cols < 0 ? 0 : cols)
{
    rows_.reserve(static_cast<std::size_t>(rows < 0 ? 0 : rows));
    for (int r = 0; r < rows; ++r) rows_.push_back(std::make_unique<std::vector<float>>(static_cast<std::size_t>(cols_), 0.0f));
}

void sMatrix::ShiftAll(int col, int rows, int last)
{
    for (int r = 0; r < rows; ++r) {
        float* cells = rows_[r]->data();
        std::copy(cells + col, cells + last + 1, cells + col - 1);
    }
}

void sMatrix::ShiftAll2(int first, int /*count*/, int last)
{
    std::rotate(rows_.begin() + (first - 1), rows_.begin() + first, rows_.begin() + (last + 1));
}
