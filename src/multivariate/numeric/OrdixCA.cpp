#include "multivariate/numeric/OrdixCA.h"

#include "multivariate/numeric/Decoran.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

void CalcTotals(TCAWorking& W)
{
    W.GrandTotal = 0;
    for (int i = 1; i <= W.Variables; ++i) {
        const double* row = W.InputMatrix->Row(i);
        double rowTotal = 0;
        for (int j = 0; j < W.Cases; ++j) {
            if (row[j] < 0) throw ENegDatumFound(i);
            rowTotal += row[j];
            W.ColTotal.Data()[j] += row[j];
        }
        W.RowTotal.SetDat(i, rowTotal);
        W.GrandTotal += rowTotal;
    }
    // With no negative cell, a zero grand total means zero totals, which CheckTotals reports.
    if (W.GrandTotal == 0) return;
    for (int j = 1; j <= W.Cases; ++j) W.ColWeights.SetDat(j, W.ColTotal.GetDat(j) / W.GrandTotal);
    for (int i = 1; i <= W.Variables; ++i) W.RowWeights.SetDat(i, W.RowTotal.GetDat(i) / W.GrandTotal);
}

void CheckTotals(const TCAWorking& W)
{
    for (int i = 1; i <= W.Variables; ++i)
        if (W.RowTotal.GetDat(i) == 0) throw EVarCaseZero::Variable(i);
    for (int j = 1; j <= W.Cases; ++j)
        if (W.ColTotal.GetDat(j) == 0) throw EVarCaseZero::Case(j);
}

void DoDownweight(TCAWorking& W)
{
    std::vector<double> n2(static_cast<std::size_t>(W.Variables));
    double largest = 0;
    for (int i = 1; i <= W.Variables; ++i) {
        const double* row = W.InputMatrix->Row(i);
        double squares = 0;
        for (int j = 0; j < W.Cases; ++j) squares += row[j] * row[j];
        const double r = W.RowTotal.GetDat(i);
        n2[i - 1] = r * r / (1e-15 + squares);
        largest = std::max(largest, n2[i - 1]);
    }
    const double threshold = largest / 5;
    for (int i = 1; i <= W.Variables; ++i) {
        const double factor = n2[i - 1] < threshold ? n2[i - 1] / threshold : 1.0;
        double* row = W.InputMatrix->Row(i);
        for (int j = 0; j < W.Cases; ++j) row[j] *= factor;
    }
}

void CalcTraces(TCAWorking& W)
{
    double sum = 0;
    const double N = W.GrandTotal;
    // Only a table without cells gets here with nothing in it.
    if (N == 0) throw kv::rt::EInvalidOp();
    for (int i = 1; i <= W.Variables; ++i) {
        const double* row = W.InputMatrix->Row(i);
        const double r = W.RowTotal.GetDat(i);
        for (int j = 0; j < W.Cases; ++j) sum += row[j] * row[j] * N / (r * W.ColTotal.Data()[j]);
    }
    W.Trace = sum / N - 1;
}

void do_hill(TCAWorking& W, int& numAxes)
{
    TCAResults& R = *W.CAR;
    const TOptParams& op = *W.OP;
    int usable = W.Variables;
    bool sawNotComputable = false;
    double eigenSum = 0;
    for (int k = 1; k <= numAxes; ++k) {
        Decoran::Scores Y(static_cast<std::size_t>(W.Cases)), X(static_cast<std::size_t>(W.Variables));
        double eig = 0;
        bool notCalc = false, tolerWarning = false;
        Decoran::EIGY(Y, X, eig, k, notCalc, tolerWarning, W);
        if (!notCalc) {
            // A table whose rows are all proportional has no inertia to share out.
            if (W.Trace <= 0) throw kv::rt::EZeroDivide();
            eigenSum += eig;
            R.EigenResults.SetVal(1, k, eig);
            R.EigenResults.SetVal(2, k, 100 * eig / W.Trace);
            R.EigenResults.SetVal(3, k, 100 * eigenSum / W.Trace);
        } else if (!sawNotComputable) {
            sawNotComputable = true;
            usable = k - 1;
        }
        if (tolerWarning) R.TolerWarningAxes << QString::number(k);
        if (op.Detrend) Decoran::CUTUP(Y, k, W);
        for (int j = 1; j <= W.Cases; ++j) R.CaseResultsMatrix.SetVal(k, j, Y[j - 1]);
        for (int i = 1; i <= W.Variables; ++i) R.VarResultsMatrix.SetVal(i, k, X[i - 1]);
        R.NotCalcWarning = notCalc;
    }
    R.TolerWarning = !R.TolerWarningAxes.isEmpty();
    numAxes = std::min(numAxes, usable);

    for (int k = 1; k <= numAxes; ++k) {
        std::vector<double> Y(static_cast<std::size_t>(W.Cases), 0.0);
        for (int i = 1; i <= W.Variables; ++i) {
            const double* row = W.InputMatrix->Row(i);
            const double x = R.VarResultsMatrix.GetVal(i, k);
            for (int j = 0; j < W.Cases; ++j) Y[j] += row[j] * x;
        }
        for (int j = 0; j < W.Cases; ++j) Y[j] /= W.ColTotal.Data()[j];
        double s = 1, t = 1;
        if (op.Detrend && op.Rescale > 0) {
            double smallest = 1e307;
            for (double y : Y) smallest = std::min(smallest, y);
            for (double& y : Y) y -= smallest;
            for (int i = 1; i <= W.Variables; ++i) R.VarResultsMatrix.SetVal(i, k, R.VarResultsMatrix.GetVal(i, k) - smallest);
        } else if (op.Detrend) {
            double D = 0;
            for (int i = 1; i <= W.Variables; ++i) {
                const double* row = W.InputMatrix->Row(i);
                const double x = R.VarResultsMatrix.GetVal(i, k);
                for (int j = 0; j < W.Cases; ++j) D += row[j] * (Y[j] - x) * (Y[j] - x);
            }
            if (D == 0) throw kv::rt::EZeroDivide();
            s = t = std::sqrt(W.GrandTotal / D);
        } else {
            const double eig = R.EigenResults.GetVal(1, k);
            const bool hill = op.Scaling == SByCaseHill || op.Scaling == SByVariableHill || op.Scaling == SSymmetricalHill;
            const double h = hill && eig < 0.999 ? 1 / std::sqrt(1 - eig) : 1.0;
            switch (op.Scaling) {
            case SByCase:
            case SByCaseHill:
                s = std::sqrt(eig) * h;
                t = std::sqrt(eig) * h;
                break;
            case SByVariable:
            case SByVariableHill:
                s = h;
                t = eig * h;
                break;
            case SSymmetrical:
            case SSymmetricalHill:
                s = std::sqrt(eig) * h;
                t = eig * h;
                break;
            }
        }
        for (int j = 1; j <= W.Cases; ++j) R.CaseResultsMatrix.SetVal(k, j, Y[j - 1] * s);
        for (int i = 1; i <= W.Variables; ++i) R.VarResultsMatrix.SetVal(i, k, R.VarResultsMatrix.GetVal(i, k) * t);
    }
}

}  // namespace

void Do_CA(Ordixdyn2::T2dMatrix& matrix, int& numAxes, std::unique_ptr<TCAResults>& results,
           const TOptParams* optParams)
{
    results = std::make_unique<TCAResults>(matrix.NumRows(), matrix.NumCols(), numAxes);
    const TOptParams defaults;
    const TOptParams* op = optParams ? optParams : &defaults;
    TCAWorking W(matrix.NumRows(), matrix.NumCols(), numAxes, op, results.get());
    W.InputMatrix = &matrix;
    CalcTotals(W);
    CheckTotals(W);
    if (op->Downweight_rare) DoDownweight(W);
    CalcTraces(W);
    do_hill(W, numAxes);
}
