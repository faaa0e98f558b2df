/*
 * Checks the numeric arrays and matrices of Ordixdyn and Ordixdyn2, together with sMatrix, through
 * their public calls. Each test builds its own containers, fills them with values that encode
 * their position, runs one operation and reads the cells back, so the tests share no state.
 * Positions passed to the Get, Set, Store and Recall calls count from 1, while row pointers, At
 * and the positions reported by sorting count from 0. Much of the arithmetic in the expectations
 * is the conversion between the two.
 */
#include "multivariate/numeric/Ordixdyn.h"
#include "multivariate/numeric/Ordixdyn2.h"
#include "multivariate/numeric/PMATS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace numeric_containers_test {

namespace {

TEST(NumericContainers, NewContainersReadZero)
{
    Ordixdyn::THugeDoubleArray d(4);
    Ordixdyn::THugeIntArray i(3);
    Ordixdyn::THugeLongIntArray l(2);
    Ordixdyn::T2dMatrix m(3, 5);
    Ordixdyn2::THugeDoubleArray d2(4);
    Ordixdyn2::T2dMatrix m2(2, 3);
    Ordixdyn2::T2dIntMatrix mi(3, 2);
    sMatrix s(4, 3);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(d.GetDat(k), 0.0);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(i.GetDat(k), 0);
    for (int k = 1; k <= 2; ++k) EXPECT_EQ(l.GetDat(k), 0);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(d2.GetDat(k), 0.0);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 5; ++c) EXPECT_EQ(m.GetVal(r, c), 0.0);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(m2.GetVal(r, c), 0.0);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 2; ++c) EXPECT_EQ(mi.GetVal(r, c), 0);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(s.Recall(r, c), 0.0);
    EXPECT_FALSE(m.Similarity());
    EXPECT_FALSE(m2.Similarity());
}

TEST(NumericContainers, CellsAreOneBasedAndRowMajor)
{
    Ordixdyn::T2dMatrix m(2, 3);
    m.SetVal(2, 3, 7.5);
    m.SetVal(1, 2, -1);
    EXPECT_EQ(m.GetVal(2, 3), 7.5);
    // Row(2) points at the start of the second row, so its offset 2 is column 3.
    EXPECT_EQ(m.Row(2)[2], 7.5);
    EXPECT_EQ(m.Row(1)[1], -1);
    Ordixdyn::THugeDoubleArray a(3);
    a.SetDat(3, 4.25);
    // At counts from 0: At(2) reaches the element that SetDat stored at 3.
    EXPECT_EQ(*a.At(2), 4.25);
}

TEST(NumericContainers, Ordixdyn2ReSizeKeepsTheHead)
{
    struct Case {
        int newLength;
        std::vector<double> expected;
    };
    // The cases grow, keep, shrink and empty an array holding 1, 2, 3. Growing to 5 must fill the
    // two new places with 0.
    for (const Case& c : std::vector<Case>{{5, {1, 2, 3, 0, 0}}, {3, {1, 2, 3}}, {2, {1, 2}}, {0, {}}}) {
        Ordixdyn2::THugeDoubleArray a(3);
        for (int k = 1; k <= 3; ++k) a.SetDat(k, k);
        a.ReSize(c.newLength);
        ASSERT_EQ(a.NumElem(), c.newLength);
        for (int k = 1; k <= c.newLength; ++k) EXPECT_EQ(a.GetDat(k), c.expected[k - 1]) << c.newLength;
    }
    Ordixdyn2::THugeIntArray ints;
    EXPECT_EQ(ints.NumElem(), 0);
    ints.ReSize(4);
    EXPECT_EQ(ints.NumElem(), 4);
}

TEST(NumericContainers, AssignLengthRulesDiffer)
{
    // The managed arrays take the source's length; the heap-block arrays keep their own.
    Ordixdyn2::THugeDoubleArray longSource(5), target2(2);
    Ordixdyn::THugeDoubleArray heapSource(5), target(2);
    for (int k = 1; k <= 5; ++k) {
        longSource.SetDat(k, 10 + k);
        heapSource.SetDat(k, 20 + k);
    }
    target2.Assign(longSource);
    ASSERT_EQ(target2.NumElem(), 5);
    EXPECT_EQ(target2.GetDat(5), 15);
    target.Assign(heapSource);
    ASSERT_EQ(target.NumElem(), 2);
    // The source holds 21 to 25, and the two places of the target take its first two values.
    EXPECT_EQ(target.GetDat(1), 21);
    EXPECT_EQ(target.GetDat(2), 22);

    // The widths differ on purpose. Cell (2, 2) is the fourth cell of the 2x2 matrix but the fifth
    // of the 3x3 one, so a flat copy of the block would put the 9 at (2, 1).
    Ordixdyn::T2dMatrix small(2, 2), big(3, 3);
    small.SetVal(2, 2, 9);
    big.SetVal(3, 3, 4);
    big.Assign(small);
    EXPECT_EQ(big.GetVal(2, 2), 9);
    EXPECT_EQ(big.GetVal(3, 3), 4);  // outside the source: untouched
}

TEST(NumericContainers, QuickSortLocReportsThePermutation)
{
    struct Case {
        std::vector<double> values;
        std::vector<double> sorted;
        std::vector<int> loc;
    };
    // loc gives, for each sorted place, the 0-based index the value came from: in 3, 1, 2 the
    // smallest value was at index 1, the next at 2 and the largest at 0.
    const std::vector<Case> cases{
        {{3, 1, 2}, {1, 2, 3}, {1, 2, 0}},
        {{}, {}, {}},
        {{5}, {5}, {0}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.values.size());
        Ordixdyn::THugeDoubleArray a(n);
        Ordixdyn::THugeLongIntArray loc(n);
        for (int k = 0; k < n; ++k) a.SetDat(k + 1, c.values[k]);
        a.QuickSortLoc(loc);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(a.GetDat(k + 1), c.sorted[k]);
            EXPECT_EQ(loc.GetDat(k + 1), c.loc[k]);
        }
    }
}

TEST(NumericContainers, QuickSortLocSortsLargeArraysWithTies)
{
    // Long enough for the partitioning and the pending-range stack, with many equal values.
    std::mt19937 rng(5);
    for (int n : {8, 9, 50, 1000, 100000}) {
        std::vector<double> values(static_cast<std::size_t>(n));
        for (double& v : values) v = static_cast<double>(rng() % 97);
        Ordixdyn::THugeDoubleArray a(n);
        Ordixdyn::THugeLongIntArray loc(n);
        for (int k = 0; k < n; ++k) a.SetDat(k + 1, values[k]);
        a.QuickSortLoc(loc);
        std::vector<int> seen(static_cast<std::size_t>(n), 0);
        for (int k = 1; k <= n; ++k) {
            if (k > 1) {
                ASSERT_LE(a.GetDat(k - 1), a.GetDat(k));
            }
            // Among equal values the order of the indexes is not fixed, so the test looks up the
            // original value through the index and then requires each index to occur exactly once.
            const int from = loc.GetDat(k);
            ASSERT_EQ(values[from], a.GetDat(k));
            ++seen[from];
        }
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; }));
    }
}

TEST(NumericContainers, sMatrixShiftsColumnsAndRows)
{
    const int R = 3, C = 4;
    sMatrix s(5, C);
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= C; ++c) s.Store(r, c, 10 * r + c);
    // In rows 1 to 3, columns 2 and 3 take the value of their right neighbour: row 2 goes from 21,
    // 22, 23, 24 to 21, 23, 24, 24. Rows 4 and 5 stay as stored.
    s.ShiftAll(2, R, C - 1);
    for (int r = 1; r <= 5; ++r) {
        const bool shifted = r <= R;
        EXPECT_EQ(s.Recall(r, 1), 10 * r + 1);
        EXPECT_EQ(s.Recall(r, 2), 10 * r + (shifted ? 3 : 2));
        EXPECT_EQ(s.Recall(r, 3), 10 * r + (shifted ? 4 : 3));
        EXPECT_EQ(s.Recall(r, 4), 10 * r + 4);  // the last column keeps its value
    }

    sMatrix rows(5, 1);
    for (int r = 1; r <= 5; ++r) rows.Store(r, 1, r);
    // Unlike ShiftAll, this rotates: row 2 goes to the end and rows 3 to 5 move up one, so no
    // value is lost or doubled.
    rows.ShiftAll2(2, 5, 4);
    const std::vector<double> order{1, 3, 4, 5, 2};
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(rows.Recall(r, 1), order[r - 1]);
}

TEST(NumericContainers, sMatrixCellOperations)
{
    sMatrix s(3, 3);
    s.Store(1, 2, 0.1);
    s.IncrementD2(1, 2, 2);
    // This comparison tolerates a few units in the last place; the next one is exact and rounds
    // twice, once when 0.1 is stored and once after adding 2.
    EXPECT_FLOAT_EQ(static_cast<float>(s.Recall(1, 2)), 2.1f);
    // Cells are 32-bit floats.
    EXPECT_EQ(s.Recall(1, 2), static_cast<double>(static_cast<float>(static_cast<float>(0.1) + 2.0)));
    // The cells held 0 and about 2.1 before and must be equal afterwards, so a swap would fail
    // here.
    s.MoveCell(2, 1, 1, 2);
    EXPECT_EQ(s.Recall(2, 1), s.Recall(1, 2));
    // The row pointer is writable and counts from 0, so index 2 changes column 3 of the matrix
    // itself.
    s.RecallRow(3)[2] = 5;
    EXPECT_EQ(s.Recall(3, 3), 5);
}

}  // namespace

}  // namespace numeric_containers_test
