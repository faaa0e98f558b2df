#pragma once

// The eigenvector extraction of the correspondence analysis by reciprocal averaging, with
// detrending by segments and non-linear rescaling. Score arrays are 0-based std::vectors here
// (case scores: one per column of the table, variable scores: one per row).

#include "multivariate/numeric/OrdixCATypes.h"

#include <vector>

namespace Decoran {

using Scores = std::vector<double>;

// One reciprocal-averaging step for axis k: X = row averages of Y, YY = column averages of X,
// then YY freed of the earlier axes (orthogonalised, or detrended). Y and YY may be the same.
void TRANS(const Scores& Y, Scores& YY, Scores& X, int k, TCAWorking& W);

// Axis k: case scores Y, variable scores X and the eigenvalue; notCalc when the axis collapsed,
// tolerWarning when 17 iterations did not reach the tolerance.
void EIGY(Scores& Y, Scores& X, double& Eig, int k, bool& notCalc, bool& tolerWarning, TCAWorking& W);

// The segment (3 .. Segments-2) of each case on axis m, into row m of W.IX.
void CUTUP(const Scores& Y, int m, TCAWorking& W);

// The largest and smallest of the values.
void XMAXMI(const Scores& values, double& largest, double& smallest);

}  // namespace Decoran
