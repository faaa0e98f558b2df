#include "multivariate/numeric/OrdixCATypes.h"

#include <QtGlobal>

TCAResults::TCAResults(int aVars, int aCases, int aNumAxes)
    : VarResultsMatrix(aVars, aNumAxes), CaseResultsMatrix(aNumAxes, aCases), EigenResults(3, aNumAxes)
{
}

TCAWorking::TCAWorking(int aVars, int aCases, int aNumAxes, const TOptParams* aOP, TCAResults* aCAR)
    : ColWeights(aCases),
      RowWeights(aVars),
      RowTotal(aVars),
      ColTotal(aCases),
      IX(aNumAxes, aCases),
      Variables(aVars),
      Cases(aCases),
      OP(aOP),
      CAR(aCAR)
{
}

EInvalidMatrixMult::EInvalidMatrixMult() : EMathError(QStringLiteral("Invalid matrix multiplication")) {}

ENegDatumFound::ENegDatumFound(int variable)
    : EMathError(QStringLiteral("A negative data value was found in variable %1; this analysis cannot be used with "
                                "negative data.")
                     .arg(variable))
{
}

EVarCaseZero EVarCaseZero::Variable(int row)
{
    return EVarCaseZero(QStringLiteral("Variable %1 has a total of 0; this analysis cannot be computed.").arg(row));
}

EVarCaseZero EVarCaseZero::Case(int column)
{
    return EVarCaseZero(QStringLiteral("Case %1 has a total of 0; this analysis cannot be computed.").arg(column));
}

void MatVectMult(const Ordixdyn2::T2dMatrix& matrix, const Ordixdyn2::THugeDoubleArray& vector,
                 Ordixdyn2::THugeDoubleArray& result, TTranspMat transp, TVectType vectType)
{
    if (transp == Transp2nd) throw EInvalidMatrixMult();
    const int rows = matrix.NumRows(), cols = matrix.NumCols();
    // Which sum: over the rows (a row vector times M) or over the columns (M times a column vector).
    const bool sumOverRows = (transp == NoTransp) == (vectType == vtRowVect);
    if (sumOverRows) {
        Q_ASSERT(vector.NumElem() == rows && result.NumElem() == cols);
        if (transp == Transp1st) {
            for (int k = 1; k <= cols; ++k) result.SetDat(k, 0);
            for (int r = 1; r <= rows; ++r) {
                const double* m = matrix.Row(r);
                const double v = vector.GetDat(r);
                for (int k = 0; k < cols; ++k) result.Data()[k] += m[k] * v;
            }
        } else {
            for (int k = 1; k <= cols; ++k) {
                double sum = 0;
                for (int r = 1; r <= rows; ++r) sum += matrix.GetVal(r, k) * vector.GetDat(r);
                result.SetDat(k, sum);
            }
        }
    } else {
        Q_ASSERT(vector.NumElem() == cols && result.NumElem() == rows);
        if (transp == Transp1st) {
            for (int r = 1; r <= rows; ++r) result.SetDat(r, 0);
            for (int r = 1; r <= rows; ++r) {
                const double* m = matrix.Row(r);
                for (int k = 0; k < cols; ++k) result.Data()[r - 1] += m[k] * vector.Data()[k];
            }
        } else {
            for (int r = 1; r <= rows; ++r) {
                const double* m = matrix.Row(r);
                double sum = 0;
                for (int k = 0; k < cols; ++k) sum += m[k] * vector.Data()[k];
                result.SetDat(r, sum);
            }
        }
    }
}
