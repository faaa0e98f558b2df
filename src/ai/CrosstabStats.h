#pragma once

// The association statistics of the crosstab of AI codes: one statistic per code between the
// code's presence (0 or 1 per response) and the response's group (its column of the crosstab),
// with its p-value.
//
// Every ordinal measure is the classic count over all N(N - 1)/2 pairs of responses, but the
// counts are taken from the table of distinct X by distinct Y values instead of the pairs
// themselves, and they are 64-bit: 100,000 responses make about 5e9 pairs. The p-values use a
// double-precision incomplete beta and the complementary error function.

#include "statistics/Teststat.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace CrosstabStats {

// The missing value of a statistic: its cells stay empty.
inline constexpr double kMissing = -1.66e308;

// The statistic list of the crosstab window, in the order of its entries.
enum TCrossStat {
    csNone = 0,
    csChiSquare,
    csFTest,
    csTauA,
    csTauB,
    csTauC,
    csSomersD,
    csSomersDxy,
    csSomersDyx,
    csGamma,
    csSpearman,
    csPearson,
};
QStringList StatisticNames();

// One row per response: X is the response's group (its crosstab column, from 1; 0 for a
// response whose category is not a column), Y(c) its value for the c-th code (1 when it carries
// the code). Held column by column.
class TDataMatrix {
public:
    // The most responses the matrix holds.
    static constexpr std::int64_t kMaxRows = 320000;

    TDataMatrix() = default;
    // Throws kv::rt::Exception when rows exceeds kMaxRows or either count is negative.
    TDataMatrix(std::int64_t rows, int codes);

    std::int64_t Rows() const { return static_cast<std::int64_t>(x_.size()); }
    int Codes() const { return static_cast<int>(y_.size()); }
    std::vector<double>& X() { return x_; }
    const std::vector<double>& X() const { return x_; }
    // code from 0.
    std::vector<double>& Y(int code) { return y_[static_cast<size_t>(code)]; }
    const std::vector<double>& Y(int code) const { return y_[static_cast<size_t>(code)]; }

private:
    std::vector<double> x_;
    std::vector<std::vector<double>> y_;
};

// The user view's matrix, from "Sentiment.tab": one line per response, TAB-separated, the group
// number then one 0/1 per code. A field that is not an integer ends its line's reading (the rest
// of the row stays 0). Throws kv::rt::EInOutError when the file cannot be read, kv::rt::Exception
// when it holds more lines than the matrix can.
TDataMatrix ReadSentimentTab(const QString& path, int codes);

// The count matrix of the crosstab, [column][row]: [c][r] for c = 1..K, r = 1..R the responses of
// column c carrying code r; [0][r] row totals, [c][0] column totals, [0][0] the grand total,
// [c][R + 1] the responses of column c.
using TFreqMatrix = std::vector<std::vector<std::int64_t>>;

// The pros-and-cons view's matrix: N = 2 x valid; rows 1..valid are "Cons" (group 1), the others
// "Pros" (group 2); code c has 1 in the first [1][c] rows of group 1 and the first [2][c] of
// group 2 (counts beyond the group's size are cut to it).
TDataMatrix BuildProsConsMatrix(std::int64_t valid, const TFreqMatrix& counts, int codes);

// Chi-square of presence by group over groups 1..k; kMissing when a group lies outside 1..k or
// an expected count is 0.
double Calcul_Chi(const TDataMatrix& m, int code, int k);
// One-way analysis of variance of the code's values by the distinct X values met; kMissing when
// fewer than two groups are met, N equals their number, or either sum of squares is 0.
double Calcul_F(const TDataMatrix& m, int code, int* groups = nullptr);
// Ordinal measure: 1 tau-a, 2 tau-b, 3 tau-c, 4 symmetric Somers' D, 5 Somers' Dxy, 6 Somers'
// Dyx, 7 gamma. counts receives the pair counts. 0 when C = D, kMissing when no pair is untied.
double SortMesure(int type, const TDataMatrix& m, int code, Teststat::TPairCounts& counts);
// The pair counts of X with the code's values: concordant, discordant, tied on X, tied on Y,
// and the tie sums of the tau p-value. O(N log D) for D distinct values of Y.
Teststat::TPairCounts PairCounts(const std::vector<double>& x, const std::vector<double>& y);
// Replaces the values by their ranks from 1, ties by their mean rank.
void RankData(std::vector<double>& column);
// Pearson's r of X and the code's values, by one running pass; kMissing without variance.
double CorrelXY(const TDataMatrix& m, int code);

// p-values, as exact as double precision allows.
double UpperChi(double chi, double df);
double UpperF(double F, double df1, double df2);
// One-tailed p of a correlation through Student's t with n - 2 degrees of freedom; 0 when
// |r| >= 0.9999.
double ProbCorrel(double r, std::int64_t n);
// One-tailed p of Kendall's S from the pair counts alone.
double ProbTau(const Teststat::TPairCounts& counts);

// One table row's statistic and p-value; false leaves its cells empty. k is the number of
// crosstab columns. Spearman's rho expects X and every code already ranked (RankAll).
bool ComputeStatistic(TCrossStat kind, const TDataMatrix& m, int code, int k, bool twoTails,
                      double& statistic, double& pValue);
void RankAll(TDataMatrix& m);

// The cell texts: the statistic with 3 decimals, the p-value with 3 decimals.
QString StatisticText(double value);
QString PValueText(double value);

}  // namespace CrosstabStats
