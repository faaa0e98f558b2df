#pragma once

// The statistics of code sequences: for a pair of codes (A, B) the frequencies, the expected
// count of B after A from B's share of all possible second codes, its z value and binomial
// probability; the frequency list's row, the matrix cells, the heat colour of a cell and the
// summary of a chosen cell.

#include <QChar>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

#include "retrieval/coding/SequenceSearch.h"

namespace CodeSequence {

struct PairStats {
    int freqA = 0, freqB = 0;
    int nA = 0;      // sequences whose first code is A
    int freqBA = 0;  // codings of A followed by B
    int freqAB = 0;  // codings of B preceded by A
    double p = 0;    // B's share of the possible second codes
    double E = 0;    // expected count
    std::optional<double> z;  // none when it cannot be computed (E = 0 or p = 1)
    double P = 1;             // one-tailed binomial, or the normal fallback
};

// P for k successes out of n at probability p against the expected count E, with z when known:
// the upper tail when k exceeds E, else the lower tail; 2 x the normal tail beyond |z| where the
// binomial cannot be computed or the expected count is zero.
double SequenceProbability(int k, int n, double p, double E, std::optional<double> z);

PairStats ComputePair(const SequenceTables& tables, const QString& a, const QString& b);

// Number formats of the lists: fixed decimals with the given separator; a probability without
// its leading zero.
QString Fixed(double value, int decimals, QChar decimalSeparator);
QString StripZero(const QString& text, QChar decimalSeparator);

struct ListFormat {
    int precision = 1;  // the program's "Precision"
    QChar decimalSeparator = u'.';
};

// The twelve column headers of the frequency list.
const QStringList& ListHeaders();
// The frequency list's row of a pair.
QStringList ListRow(const QString& a, const QString& b, const PairStats& s, const ListFormat& f);

// The matrix statistics, by index ("Z value" is 5, "Probability" 6).
enum MatrixKind { FreqBA = 0, FreqAB, PctOfA, PctOfB, PctEvents, ZValue, Probability };
const QStringList& MatrixTypeTexts();
// A matrix cell: empty unless Freq (A | B) > 0.
QString MatrixCell(int kind, const PairStats& s, const ListFormat& f);

// The number a matrix cell holds (a trailing "%" ignored); none for an empty or unreadable cell.
std::optional<double> CellNumber(const QString& cell, QChar decimalSeparator);
// The largest absolute cell value (1 for "Probability").
double FindMax(const QVector<QStringList>& cells, int kind, QChar decimalSeparator);
double MaxHeat(int contrast, double maxV);
// The colour level of a cell value, -255 to 255; none when it cannot be computed.
std::optional<int> HeatLevel(double v, int kind, double maxHeat);
// The brush of a level: red or green by sign for "Z value", black to yellow otherwise.
QRgb HeatBrush(int level, int kind);
// The text colour: for colours with numbers, black on strong cells and white on weak ones; the
// brush itself when only colours are shown.
QRgb HeatFont(int level, int kind, bool numbersShown);

// The chosen cell's summary, lines joined by CR LF; listRow is the frequency list's row of the
// pair (null when none) and cellEmpty whether the matrix cell is empty.
QString CellSummary(const QString& a, const QString& b, const QStringList* listRow, bool cellEmpty);

}  // namespace CodeSequence
