/*
 * Tests how often code B follows code A against what B's overall share would predict, and turns
 * the result into list rows, matrix cells and heat colours. ComputePair takes the counts from
 * SequenceTables and fills a PairStats, which ListRow and MatrixCell both format. The colour scale
 * starts again from cell texts: CellNumber parses them, FindMax finds the largest, MaxHeat lowers
 * it by the contrast, and HeatLevel scales a value against that for HeatBrush and HeatFont.
 * Formatting and parsing must therefore use the same decimal separator.
 */
#include "statistics/SequenceStats.h"

#include <cmath>
#include <exception>

#include "statistics/Teststat.h"

namespace CodeSequence {

double SequenceProbability(int k, int n, double p, double E, std::optional<double> z) {
    const auto fallback = [&] { return 2 * Teststat::Normal2(z.value_or(0)); };
    // A binomial of an expected count of zero has no tail to test against: the normal fallback
    // then reads z as 0.
    if (!(E > 0)) return fallback();
    // Above the expected count the upper tail is taken, otherwise the lower one; adding ProbBeq
    // back puts k itself into the lower tail. An exception or a non-finite result leads to the
    // normal approximation.
    try {
        const double P = k > E ? Teststat::ProbB(k, n, p)
                               : 1 - Teststat::ProbB(k, n, p) + Teststat::ProbBeq(k, n, p);
        if (std::isfinite(P)) return P;
    } catch (const std::exception&) {
    }
    return fallback();
}

PairStats ComputePair(const SequenceTables& tables, const QString& a, const QString& b) {
    PairStats s;
    s.freqA = tables.frequency(a);
    s.freqB = tables.frequency(b);
    tables.GetBothCodeCount(a, b, s.freqBA, s.freqAB, s.nA);
    // With freqB 20, totalB 100 and nA 30, p is 0.2, E is 6 and the variance is 4.8; a freqAB of
    // 10 then gives a z of about 1.83. z stays unset when the variance is zero.
    if (tables.totalB > 0) {
        s.p = double(s.freqB) / tables.totalB;
        s.E = s.nA * s.p;
    }
    const double var = s.E * (1 - s.p);
    if (var > 0) s.z = (s.freqAB - s.E) / std::sqrt(var);
    s.P = SequenceProbability(s.freqAB, s.nA, s.p, s.E, s.z);
    return s;
}

QString Fixed(double value, int decimals, QChar decimalSeparator) {
    QString s = QString::number(value, 'f', std::max(0, std::min(decimals, 15)));
    if (decimalSeparator != u'.') s.replace(u'.', decimalSeparator);
    return s;
}

QString StripZero(const QString& text, QChar decimalSeparator) {
    const qsizetype at = text.indexOf(QString(u'0') + decimalSeparator);
    // 0.050 becomes .050, while 10.5 is returned unchanged because a digit stands before that
    // zero.
    if (at < 0 || (at > 0 && text.at(at - 1).isDigit())) return text;
    QString out = text;
    out.remove(at, 1);
    return out;
}

// ListRow fills its cells by these positions and CellSummary reads them back by number, so a
// column cannot be moved in one place alone.
const QStringList& ListHeaders() {
    static const QStringList h = {QStringLiteral("Code A"),       QStringLiteral("Code B"),
                                  QStringLiteral("Freq A"),       QStringLiteral("Freq B"),
                                  QStringLiteral("Freq (B | A)"), QStringLiteral("% of A"),
                                  QStringLiteral("Freq (A | B)"), QStringLiteral("% of B"),
                                  QStringLiteral("% Events"),     QStringLiteral("z"),
                                  QStringLiteral("Prob."),        QStringLiteral("Expected")};
    return h;
}

namespace {
QString percent(int part, int whole, const ListFormat& f) {
    return Fixed(double(part) / whole * 100, f.precision, f.decimalSeparator) + u'%';
}
QString probability(double P, const ListFormat& f) {
    return StripZero(Fixed(P, 3, f.decimalSeparator), f.decimalSeparator);
}
}  // namespace

QStringList ListRow(const QString& a, const QString& b, const PairStats& s, const ListFormat& f) {
    QStringList row(12);
    row[0] = a;
    row[1] = b;
    row[2] = QString::number(s.freqA);
    row[3] = QString::number(s.freqB);
    row[4] = QString::number(s.freqBA);
    row[6] = QString::number(s.freqAB);
    // A percentage whose base is zero fails, and those after it are left unwritten.
    if (s.freqA > 0) {
        row[5] = percent(s.freqBA, s.freqA, f);
        if (s.freqB > 0) {
            row[7] = percent(s.freqAB, s.freqB, f);
            if (s.nA > 0) row[8] = percent(s.freqAB, s.nA, f);
        }
    }
    if (s.z) row[9] = Fixed(*s.z, 2, f.decimalSeparator);
    row[10] = probability(s.P, f);
    row[11] = Fixed(s.E, 1, f.decimalSeparator);
    return row;
}

const QStringList& MatrixTypeTexts() {
    static const QStringList t = {QStringLiteral("Frequency of A followed by B"),
                                  QStringLiteral("Frequency of B following A"),
                                  QStringLiteral("Percent of A followed by B"),
                                  QStringLiteral("Percent of B following A"),
                                  QStringLiteral("Percent of events equal to B"),
                                  QStringLiteral("Z value"),
                                  QStringLiteral("Probability")};
    return t;
}

QString MatrixCell(int kind, const PairStats& s, const ListFormat& f) {
    // A pair that did not occur leaves the cell empty whatever the kind, so z and probability are
    // not shown for it.
    if (s.freqAB <= 0) return {};
    switch (kind) {
        case FreqBA: return QString::number(s.freqBA);
        case FreqAB: return QString::number(s.freqAB);
        case PctOfA: return s.freqA > 0 ? percent(s.freqBA, s.freqA, f) : QString();
        case PctOfB: return s.freqB > 0 ? percent(s.freqAB, s.freqB, f) : QString();
        case PctEvents: return s.nA > 0 ? percent(s.freqAB, s.nA, f) : QString();
        case ZValue: return s.z ? Fixed(*s.z, 2, f.decimalSeparator) : QString();
        case Probability: return probability(s.P, f);
        default: return {};
    }
}

std::optional<double> CellNumber(const QString& cell, QChar decimalSeparator) {
    QString t = cell.trimmed();
    if (t.endsWith(u'%')) t.chop(1);
    if (t.isEmpty()) return std::nullopt;
    if (decimalSeparator != u'.') t.replace(decimalSeparator, u'.');
    // Puts back the zero that StripZero took: with a comma as separator, ",031" reads as 0.031,
    // and "12,5%" as 12.5.
    if (t.startsWith(u'.')) t.prepend(u'0');
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

double FindMax(const QVector<QStringList>& cells, int kind, QChar decimalSeparator) {
    if (kind == Probability) return 1;
    double m = 0;
    // Absolute values are compared because z may be negative.
    for (const QStringList& row : cells)
        for (const QString& c : row)
            if (const auto v = CellNumber(c, decimalSeparator)) m = std::max(m, std::fabs(*v));
    return m;
}

// A higher contrast lowers the value at which the colour saturates: contrast 40 and a maximum of
// 50 give 30.
double MaxHeat(int contrast, double maxV) {
    return (100 - contrast) * maxV / 100;
}

std::optional<int> HeatLevel(double v, int kind, double maxHeat) {
    // Small probabilities become bright: 0.05 turns into about 0.66, but 0.5 into about 0.004.
    if (kind == Probability) v = std::pow(1 - v, 8);
    // The saturation tests precede the zero test, so with maxHeat 0 a positive value still gives
    // 255, while a value of zero has no level.
    if (v > maxHeat) return 255;
    if (v < -maxHeat) return -255;
    if (!(maxHeat > 0)) return std::nullopt;
    return int(std::lround(v / maxHeat * 255));
}

QRgb HeatBrush(int level, int kind) {
    // z uses red for negative and green for positive levels; other kinds use yellow, with negative
    // levels turned to black.
    if (kind == ZValue) return level < 0 ? qRgb(-level, 0, 0) : qRgb(0, level, 0);
    const int l = std::max(0, level);
    return qRgb(l, l, 0);
}

QRgb HeatFont(int level, int kind, bool numbersShown) {
    // With the numbers hidden, font and brush share one colour, so the text vanishes into the
    // cell.
    if (!numbersShown) return HeatBrush(level, kind);
    return level > 100 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
}

QString CellSummary(const QString& a, const QString& b, const QStringList* r, bool cellEmpty) {
    QStringList lines = {QStringLiteral("<B>A = </B>") + a, QStringLiteral("<B>B = </B>") + b};
    // Without a full row of 12 cells the summary stops at the two codes.
    if (!cellEmpty && r && r->size() >= 12) {
        lines << QStringLiteral("<B>Freq of A = </B>") + r->at(2) << QStringLiteral("<B>Freq of B = </B>") + r->at(3)
              << QStringLiteral("<B>Expected Freq = </B>") + r->at(11)
              << QStringLiteral("<B>B follows A = </B>") + r->at(4) + QStringLiteral(" (") + r->at(5) + u')'
              << QStringLiteral("<B>A precedes B = </B>") + r->at(6) + QStringLiteral(" (") + r->at(7) + u')'
              << QStringLiteral("<B>% of sequences = </B>") + r->at(8) << QStringLiteral("<B>Z value = </B>") + r->at(9)
              << QStringLiteral("<B>P = </B>") + r->at(10);
    }
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace CodeSequence
