#include "multivariate/numeric/Ordixdyn.h"

#include <utility>

namespace Ordixdyn {

void THugeDoubleArray::QuickSortLoc(THugeLongIntArray& loc)
{
    const int n = NumElem();
    double* a = data_.data();
    qint32* p = loc.At(0);
    for (int k = 0; k < n; ++k) p[k] = k;
    if (n < 2) return;
    auto swap = [&](int i, int j) {
        std::swap(a[i], a[j]);
        std::swap(p[i], p[j]);
    };
    // The larger part of every split waits on the stack, so 25 pending ranges cover 2^25 values.
    constexpr int kStack = 50;
    int stack[kStack];
    int top = 0;
    int l = 0, r = n - 1;
    for (;;) {
        if (r - l <= 6) {
            for (int j = l + 1; j <= r; ++j) {
                const double v = a[j];
                const qint32 pv = p[j];
                int i = j - 1;
                while (i >= l && a[i] > v) {
                    a[i + 1] = a[i];
                    p[i + 1] = p[i];
                    --i;
                }
                a[i + 1] = v;
                p[i + 1] = pv;
            }
            if (top == 0) break;
            r = stack[--top];
            l = stack[--top];
            continue;
        }
        const int m = (l + r) / 2;
        swap(m, l + 1);
        if (a[l] > a[r]) swap(l, r);
        if (a[l + 1] > a[r]) swap(l + 1, r);
        if (a[l] > a[l + 1]) swap(l, l + 1);
        int i = l + 1, j = r;
        const double pivot = a[l + 1];
        const qint32 pivotLoc = p[l + 1];
        for (;;) {
            do ++i; while (a[i] < pivot);
            do --j; while (a[j] > pivot);
            if (j < i) break;
            swap(i, j);
        }
        a[l + 1] = a[j];
        p[l + 1] = p[j];
        a[j] = pivot;
        p[j] = pivotLoc;
        if (r - i + 1 >= j - l) {
            stack[top++] = i;
            stack[top++] = r;
            r = j - 1;
        } else {
            stack[top++] = l;
            stack[top++] = j - 1;
            l = i;
        }
    }
}

T2dMatrix::T2dMatrix(int rows, int cols)
    : rows_(std::max(rows, 0)),
      cols_(std::max(cols, 0)),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), 0.0)
{
}

void T2dMatrix::Assign(const T2dMatrix& source)
{
    for (int r = 1; r <= source.rows_; ++r)
        for (int c = 1; c <= source.cols_; ++c) SetVal(r, c, source.GetVal(r, c));
}

}  // namespace Ordixdyn
