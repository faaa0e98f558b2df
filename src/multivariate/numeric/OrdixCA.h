#pragma once

// Correspondence analysis of a non-negative two-way table by reciprocal averaging: per axis an
// eigenvalue (principal inertia), its share of the total inertia and one score per row
// (variable) and per column (case). Stateless between calls.

#include "multivariate/numeric/OrdixCATypes.h"

#include <memory>

// Analyses matrix for numAxes axes (1 to 255). results receives a new TCAResults before any
// check, so the caller holds it even when the run raises ENegDatumFound or EVarCaseZero. On
// return numAxes holds the number of usable axes (never more than asked for). Without options
// the defaults apply. The matrix is changed only when rare variables are downweighted.
void Do_CA(Ordixdyn2::T2dMatrix& matrix, int& numAxes, std::unique_ptr<TCAResults>& results,
           const TOptParams* optParams = nullptr);
