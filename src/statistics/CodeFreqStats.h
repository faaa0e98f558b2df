#pragma once

// Association statistics between a grouping variable X (column 1 of the data matrix: the
// position, from 1, of the case's value column) and a code's per-case measure Y (another
// column), over the first n rows, with their p-values.

#include "statistics/Teststat.h"

class VMatrix;

namespace CodeFreqStats {

// The statistics offered, by their index in the window's list.
enum TStatKind {
    skNone = 0,
    skFTest,
    skTauA,
    skTauB,
    skTauC,
    skSomersD,
    skSomersDxy,
    skSomersDyx,
    skGamma,
    skSpearman,
    skPearson,
    skChiSquare,
};

// One-way analysis of variance of Y by X. groups receives the number of distinct X met, which
// is also the one the degrees of freedom of the p-value must use. SysMiss when not defined.
double Calcul_F(const VMatrix& m, int n, int column, int* groups = nullptr);
// Ordinal measure of the given type (1 Tau-a ... 7 Gamma); counts receives the pair counts for
// ProbTau. Runs in O(n log n).
double SortMesure(int type, const VMatrix& m, int n, int column, Teststat::TPairCounts& counts);
// Replaces the first n values of the column by their ranks (ties get their mean rank); the rows
// are left sorted by that column.
void RankData(VMatrix& m, int n, int column);
// Pearson's r of X and the column; SysMiss when either has no variance.
double CorrelXY(const VMatrix& m, int n, int column);
// Chi-square of the k groups by "has the code" (Y != 0); SysMiss when an expected count is 0.
double Calcul_Chi(const VMatrix& m, int n, int column, int k);

// The statistic of one grid row and its p-value; false leaves the row's cells empty (a statistic
// that cannot be computed or a floating-point fault). Spearman's rho expects every column,
// X included, already ranked with RankData. k is the number of value columns.
bool ComputeStatistic(TStatKind kind, VMatrix& m, int n, int column, int k, bool twoTails,
                      double& statistic, double& pValue);

}  // namespace CodeFreqStats
