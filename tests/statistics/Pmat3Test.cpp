/*
 * Checks a matrix whose rows and columns count from 1: changing cells, swapping columns, adding
 * rows, copying and sorting a range of rows. The sort tests store each row's original number in a
 * second column, which shows that whole rows move and not just the key.
 */
#include "statistics/Pmat3.h"

#include <gtest/gtest.h>

#include <vector>

namespace pmat3_test {

namespace {

std::vector<double> Column(const VMatrix& m, int col)
{
    std::vector<double> v;
    for (int r = 1; r <= m.RowCount(); ++r) v.push_back(m.Recall(r, col));
    return v;
}

// Rows 1..n with column 1 = values and column 2 = original row number.
VMatrix Make(const std::vector<double>& values)
{
    VMatrix m(static_cast<int>(values.size()), 2);
    for (size_t i = 0; i < values.size(); ++i) {
        m.Store(int(i) + 1, 1, values[i]);
        m.Store(int(i) + 1, 2, double(i) + 1);
    }
    return m;
}

}  // namespace

TEST(VMatrix, NewCopyAndGrow)
{
    VMatrix m(2, 3);
    EXPECT_EQ(m.Recall(2, 3), 0.0);
    m.IncrementD(1, 2);
    m.IncrementD2(1, 2, 2.5);
    m.SwapColumns(2, 2);
    EXPECT_EQ(m.Recall(1, 2), 3.5);
    m.SwapColumns(1, 2);
    EXPECT_EQ(m.Recall(1, 1), 3.5);
    EXPECT_EQ(m.Recall(1, 2), 0.0);
    // Adds two rows filled with 7, so the matrix grows from 2 rows to 4.
    m.addrow(2, 7);
    ASSERT_EQ(m.RowCount(), 4);
    EXPECT_EQ(m.Recall(4, 3), 7.0);
    auto copy = MatCopy(m);
    EXPECT_EQ(Column(*copy, 1), Column(m, 1));
    auto empty = CreateMat(0, 5, 1.0);
    auto emptyCopy = MatCopy(*empty);
    EXPECT_EQ(emptyCopy->RowCount(), 0);
    EXPECT_EQ(emptyCopy->NbCols(), 5);
    EXPECT_EQ(CreateMat(2, 2, 4.0)->Recall(2, 2), 4.0);
}

TEST(VMatrix, SortMovesWholeRowsAndRemembersTheSort)
{
    VMatrix m = Make({9, 8, 5, 1, 7, 3, 0});
    // Sorts rows 3 to 6 on column 1, largest first: 5, 1, 7, 3 become 7, 5, 3, 1, and the rows
    // outside stay put.
    m.SortData(3, 6, 1, false);
    EXPECT_EQ(Column(m, 1), (std::vector<double>{9, 8, 7, 5, 3, 1, 0}));
    EXPECT_EQ(Column(m, 2), (std::vector<double>{1, 2, 5, 3, 6, 4, 7}));

    // The same sort again is taken as done, even after the values changed...
    m.Store(3, 1, -1);
    m.SortData(3, 6, 1, false);
    EXPECT_EQ(m.Recall(3, 1), -1.0);
    // ...until the remembered sort is reset, as FillMat does.
    m.SortSur = 0;
    m.SortData(3, 6, 1, false);
    EXPECT_EQ(Column(m, 1), (std::vector<double>{9, 8, 5, 3, 1, -1, 0}));
    m.FillMat(2);
    EXPECT_EQ(m.SortSur, 0);

    VMatrix one = Make({4, 1});
    // A single row needs no moving, but the sort is still remembered.
    one.SortData(1, 1, 1, true);
    EXPECT_EQ(one.SortSur, 1);
    EXPECT_EQ(Column(one, 1), (std::vector<double>{4, 1}));
}

}  // namespace pmat3_test
