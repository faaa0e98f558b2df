#pragma once

// The options, results, working state and exceptions of the correspondence analysis, and the
// matrix-vector product it offers. In the engine's words the rows of the table are variables and
// the columns are cases.

#include "multivariate/numeric/Ordixdyn2.h"
#include "platform/runtime/Exceptions.h"

#include <QString>
#include <QStringList>

// The scaling of the final scores; the last three are Hill's variants.
enum TScale { SByCase, SByVariable, SSymmetrical, SByCaseHill, SByVariableHill, SSymmetricalHill };

class TOptParams {
public:
    double Tolerance = 1e-7;         // convergence tolerance of the eigenvector iteration
    bool Detrend = false;            // detrend by segments instead of orthogonalising
    bool Downweight_rare = false;    // downweight rare variables first (rewrites the input)
    TScale Scaling = SByVariable;    // used only without detrending
    int Segments = 30;               // segments for detrending, 5 to 54
    int Rescale = 4;                 // non-linear rescaling runs when detrending (0: none)
};

class TCAResults {
public:
    TCAResults(int aVars, int aCases, int aNumAxes);

    bool NotCalcWarning = false;      // the last axis extracted is not computable
    bool TolerWarning = false;        // an axis ended without reaching the tolerance
    QStringList TolerWarningAxes;     // their numbers, in axis order
    Ordixdyn2::T2dMatrix VarResultsMatrix;   // V x A: row scores, column a = axis a
    Ordixdyn2::T2dMatrix CaseResultsMatrix;  // A x C: column scores, row a = axis a
    Ordixdyn2::T2dMatrix EigenResults;       // 3 x A: eigenvalue, percentage of inertia, cumulative
};

// The state of one run.
class TCAWorking {
public:
    TCAWorking(int aVars, int aCases, int aNumAxes, const TOptParams* aOP, TCAResults* aCAR);

    double Trace = 0;       // total inertia
    double GrandTotal = 0;  // N
    Ordixdyn2::THugeDoubleArray ColWeights, RowWeights, RowTotal, ColTotal;
    Ordixdyn2::T2dIntMatrix IX;  // A x C: segment of each case on each axis extracted (detrending)
    int Variables;
    int Cases;
    Ordixdyn2::T2dMatrix* InputMatrix = nullptr;  // not owned
    const TOptParams* OP;                         // not owned
    TCAResults* CAR;                              // not owned
};

// Exceptions of invalid input, all floating-point errors as the window expects.
class EInvalidMatrixMult : public kv::rt::EMathError {
public:
    EInvalidMatrixMult();
};

class ENegDatumFound : public kv::rt::EMathError {
public:
    explicit ENegDatumFound(int variable);
};

class EVarCaseZero : public kv::rt::EMathError {
public:
    using EMathError::EMathError;
    static EVarCaseZero Variable(int row);
    static EVarCaseZero Case(int column);
};

enum TTranspMat { NoTransp, Transp1st, Transp2nd };
enum TVectType { vtRowVect, vtColVect };

// Result = the product of the R x K matrix and the vector:
//   NoTransp + vtRowVect, Transp1st + vtColVect: Result(k) = sum over r of M(r,k) Vector(r) (length K)
//   Transp1st + vtRowVect, NoTransp + vtColVect: Result(r) = sum over k of M(r,k) Vector(k) (length R)
// Result must already have the result's length. Transp2nd raises EInvalidMatrixMult.
void MatVectMult(const Ordixdyn2::T2dMatrix& matrix, const Ordixdyn2::THugeDoubleArray& vector,
                 Ordixdyn2::THugeDoubleArray& result, TTranspMat transp, TVectType vectType);
