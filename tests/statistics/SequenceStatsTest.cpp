/*
 * Checks the statistics of code sequences, from counting up to the coloured table cells. Segments
 * go through FindSequences into a shared SequenceTables, finish() closes the counting, and
 * ComputePair then derives the expected frequency, z and P of a pair. Those figures are compared
 * with R, run as a separate process, so Rscript must be installed. The remaining tests fill in the
 * numbers by hand and check how they are written as list rows, matrix cells, heat colours and a
 * summary.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <cmath>

#include "statistics/SequenceStats.h"

namespace sequence_stats_test {

using namespace CodeSequence;

namespace {

// A segment reaches from start to start + 2; with the starts 10 apart, as used here, neighbours do
// not overlap.
Segment seg(const QString& name, const QString& code, int start) {
    return {name, code, start, start + 2, 0, 0};
}

// A fixed run: codings of four codes in two documents.
SequenceTables fixedRun() {
    SequenceTables t;
    SequenceQuery q;
    q.maximum = true;
    q.n = 1;
    q.unit = Codes;
    const QStringList doc1 = {"A", "B", "A", "B", "C", "A", "B", "B", "D", "A", "C", "B"};
    const QStringList doc2 = {"B", "A", "A", "B", "D", "D", "C", "A", "B"};
    int k = 0;
    for (const QStringList& doc : {doc1, doc2}) {
        // Each document has its own list and its own call, so the last code of the first is not
        // followed by the first code of the second. The counter k runs on across both, which keeps
        // the names distinct: the first ends with B12, the second begins with B13.
        QVector<Segment> segs;
        for (int i = 0; i < doc.size(); ++i) segs.append(seg(doc[i] + QString::number(++k), doc[i], i * 10));
        FindSequences(segs, q, QString(), QStringLiteral("\t1\tTEXT\tCase"), t);
    }
    // Called once, after both documents have added their counts to the same tables.
    t.finish(q);
    return t;
}

// Returns the non-empty output lines. If Rscript is absent, fails or exceeds two minutes, it
// records a failure and returns an empty list, so the caller's check of the line count stops the
// test before it indexes into the lines.
QStringList runR(const QString& program) {
    const QString rscript = QStandardPaths::findExecutable(QStringLiteral("Rscript"));
    if (rscript.isEmpty()) {
        ADD_FAILURE() << "Rscript is missing: r-base-core is in deps/debian-packages.txt";
        return {};
    }
    QProcess p;
    p.start(rscript, {QStringLiteral("-e"), program});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Each pair's E, z and P against R: the upper tail pbinom(k-1, n, p, lower.tail=FALSE) when k
// exceeds E, else the lower tail pbinom(k, n, p); 2 * pnorm(-|z|) where the binomial is not used.
TEST(SequenceStats, MatchR) {
    const SequenceTables t = fixedRun();
    ASSERT_GE(t.pairs.size(), 6);
    QString program;
    QVector<PairStats> stats;
    for (const QString& pair : t.pairs) {
        // A pair is stored as first code, tab, second code.
        const PairStats s = ComputePair(t, pair.section(u'\t', 0, 0), pair.section(u'\t', 1, 1));
        stats.append(s);
        // All pairs go into one R program that prints one line each, so line i belongs to pair i.
        // The 17 digits carry a double over without loss, and arg() leaves "%.17g" alone because
        // no digit follows the percent sign.
        program += QStringLiteral("k<-%1;n<-%2;fb<-%3;tb<-%4;p<-fb/tb;E<-n*p;z<-(k-E)/sqrt(E*(1-p));"
                                  "P<-if(E>0){if(k>E) pbinom(k-1,n,p,lower.tail=FALSE) else pbinom(k,n,p)} "
                                  "else 2*pnorm(0);cat(sprintf('%.17g %.17g %.17g\\n',E,z,P));")
                       .arg(s.freqAB)
                       .arg(s.nA)
                       .arg(s.freqB)
                       .arg(t.totalB);
    }
    const QStringList lines = runR(program);
    ASSERT_EQ(lines.size(), stats.size());
    // Guards the data itself: if the fixed run gave pairs on one side of E only, one of the tails
    // would go unchecked.
    bool sawUpper = false, sawLower = false;
    for (int i = 0; i < stats.size(); ++i) {
        const QStringList f = lines[i].split(u' ');
        const double E = f[0].toDouble(), z = f[1].toDouble(), P = f[2].toDouble();
        const PairStats& s = stats[i];
        (s.freqAB > s.E ? sawUpper : sawLower) = true;
        EXPECT_NEAR(s.E, E, 1e-12) << t.pairs[i].toStdString();
        ASSERT_TRUE(s.z.has_value());
        EXPECT_NEAR(*s.z, z, 1e-9) << t.pairs[i].toStdString();
        // The tolerance has an absolute and a relative part: for P = 0.1 it is 1e-6 + 1e-6 = 2e-6.
        EXPECT_NEAR(s.P, P, 1e-6 + 1e-5 * P) << t.pairs[i].toStdString();
    }
    EXPECT_TRUE(sawUpper && sawLower);

    // Fixed cases from both tails, and the normal fallback, straight against R.
    struct Case { int k, n; double p; };
    // The cases alternate between the tails: 3 of 10 at 0.1 has E = 1 and takes the upper one, 0
    // of 7 at 0.4 has E = 2.8 and takes the lower one.
    const Case cases[] = {{3, 10, 0.1}, {0, 7, 0.4}, {5, 5, 0.3}, {1, 12, 0.5}, {9, 20, 0.25}, {2, 40, 0.2}};
    program.clear();
    for (const Case& c : cases)
        program += QStringLiteral("k<-%1;n<-%2;p<-%3;E<-n*p;cat(sprintf('%.17g %.17g\\n',"
                                  "if(k>E) pbinom(k-1,n,p,lower.tail=FALSE) else pbinom(k,n,p),2*pnorm(-abs(1.7))));")
                       .arg(c.k)
                       .arg(c.n)
                       .arg(c.p, 0, 'g', 17);
    const QStringList fixed = runR(program);
    ASSERT_EQ(fixed.size(), std::size(cases));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        const double r = fixed[i].section(u' ', 0, 0).toDouble();
        EXPECT_NEAR(SequenceProbability(c.k, c.n, c.p, c.n * c.p, 0.0), r, 1e-6 + 1e-5 * r) << i;
        // An expectation of 0 selects the normal fallback, so only z = 1.7 decides the result.
        EXPECT_NEAR(SequenceProbability(c.k, c.n, c.p, 0, 1.7), fixed[i].section(u' ', 1, 1).toDouble(), 1e-7);
    }
}

TEST(SequenceStats, ZeroExpectationLeavesZEmptyAndGivesOne) {
    SequenceTables t;
    SequenceQuery q;
    q.maximum = false;
    q.selected2 = true;
    q.codes2 = {QStringLiteral("B")};
    FindSequences({seg("a", "A", 0), seg("b", "B", 10)}, q, QString(), QStringLiteral("\t1\tT\tC"), t);
    t.finish(q);
    // Set after finish(), so that the counts stay and only the total is replaced.
    t.totalB = 0;  // as when no second code has a frequency
    const PairStats s = ComputePair(t, "A", "B");
    EXPECT_EQ(s.E, 0);
    EXPECT_FALSE(s.z.has_value());
    const QStringList row = ListRow("A", "B", s, {});
    EXPECT_EQ(row[9], QString());
    EXPECT_EQ(row[10], QStringLiteral("1.000"));
    EXPECT_EQ(row[11], QStringLiteral("0.0"));

    // p = 1: every possible second code is B, so z cannot be computed either.
    t.totalB = 1;
    // With p = 1 the term E * (1 - p) under the root is 0, and z would divide by it.
    const PairStats one = ComputePair(t, "A", "B");
    EXPECT_DOUBLE_EQ(one.p, 1);
    EXPECT_FALSE(one.z.has_value());
    EXPECT_DOUBLE_EQ(one.P, 1);
}

TEST(SequenceStats, ListRowAndMatrixCells) {
    PairStats s;
    s.freqA = 4;
    s.freqB = 3;
    s.nA = 6;
    s.freqBA = 2;
    s.freqAB = 3;
    s.E = 1.5;
    s.z = 1.4142;
    s.P = 0.0625;
    const ListFormat f{1, u','};
    // The percentages are 2 of 4, 3 of 3 and 3 of 6. P keeps three decimals and loses its leading
    // zero, so 0.0625 becomes ",063".
    EXPECT_EQ(ListRow("A", "B", s, f),
              (QStringList{"A", "B", "4", "3", "2", "50,0%", "3", "100,0%", "50,0%", "1,41", ",063", "1,5"}));
    const QString expected[] = {"2", "3", "50,0%", "100,0%", "50,0%", "1,41", ",063"};
    for (int kind = 0; kind < 7; ++kind) EXPECT_EQ(MatrixCell(kind, s, f), expected[kind]) << kind;
    // freqBA is still 2 here, but a freqAB of 0 alone blanks all seven kinds of cell.
    s.freqAB = 0;
    for (int kind = 0; kind < 7; ++kind) EXPECT_TRUE(MatrixCell(kind, s, f).isEmpty()) << kind;
    // A percentage whose base is zero, and those after it, stay empty.
    s.freqAB = 1;
    // The last percentage has a valid base, 1 of 6, and is left empty all the same because it
    // comes after the failed one.
    s.freqB = 0;
    const QStringList row = ListRow("A", "B", s, f);
    EXPECT_EQ(row[5], QStringLiteral("50,0%"));
    EXPECT_TRUE(row[7].isEmpty() && row[8].isEmpty());
    EXPECT_EQ(StripZero("0.125", u'.'), QStringLiteral(".125"));
    EXPECT_EQ(StripZero("1.000", u'.'), QStringLiteral("1.000"));
    EXPECT_EQ(StripZero("10.000", u'.'), QStringLiteral("10.000"));
}

TEST(SequenceStats, HeatColours) {
    const QVector<QStringList> cells = {{"3", "", "-12,5%"}, {"0,5", "x", "100"}};
    EXPECT_DOUBLE_EQ(FindMax(cells, ZValue, u','), 100);
    // For probabilities the maximum is 1 whatever the cells hold.
    EXPECT_DOUBLE_EQ(FindMax(cells, Probability, u','), 1);
    EXPECT_DOUBLE_EQ(*CellNumber(",25", u','), 0.25);
    EXPECT_FALSE(CellNumber("", u'.').has_value());
    // At contrast 99 the threshold is 1 % of the largest value: every non-zero count saturates.
    const double heat = MaxHeat(99, 100);
    for (int v : {1, 2, 50, 100}) EXPECT_EQ(HeatLevel(v, FreqAB, heat), 255) << v;
    EXPECT_EQ(HeatLevel(-3, ZValue, heat), -255);
    // At contrast 0 the full maximum is the threshold: 50 / 100 * 255 = 127.5, rounded to 128.
    EXPECT_EQ(HeatLevel(50, FreqAB, MaxHeat(0, 100)), 128);
    EXPECT_FALSE(HeatLevel(0, FreqAB, 0).has_value());
    // Small probabilities colour strongly.
    EXPECT_EQ(HeatLevel(0.0, Probability, MaxHeat(0, 1)), 255);
    EXPECT_EQ(HeatLevel(1.0, Probability, MaxHeat(0, 1)), 0);
    // The level becomes the colour channel: red for negative z, green for positive z, red and
    // green together for a count.
    EXPECT_EQ(HeatBrush(-200, ZValue), qRgb(200, 0, 0));
    EXPECT_EQ(HeatBrush(200, ZValue), qRgb(0, 200, 0));
    EXPECT_EQ(HeatBrush(200, FreqBA), qRgb(200, 200, 0));
    // The font turns from white to black just above level 100. With the last argument false it
    // takes the colour of the level instead.
    EXPECT_EQ(HeatFont(101, FreqBA, true), qRgb(0, 0, 0));
    EXPECT_EQ(HeatFont(100, FreqBA, true), qRgb(255, 255, 255));
    EXPECT_EQ(HeatFont(100, FreqBA, false), qRgb(100, 100, 0));
}

TEST(SequenceStats, CellSummary) {
    const QStringList row = {"A", "B", "4", "3", "2", "50.0%", "3", "100.0%", "50.0%", "1.41", ".063", "1.5"};
    // The row is read by position, in the cell order of ListRow, so the expected frequency comes
    // from the last cell. Without a row only the two codes are named.
    EXPECT_EQ(CellSummary("A", "B", &row, false),
              QStringLiteral("<B>A = </B>A\r\n<B>B = </B>B\r\n<B>Freq of A = </B>4\r\n<B>Freq of B = </B>3\r\n"
                             "<B>Expected Freq = </B>1.5\r\n<B>B follows A = </B>2 (50.0%)\r\n"
                             "<B>A precedes B = </B>3 (100.0%)\r\n<B>% of sequences = </B>50.0%\r\n"
                             "<B>Z value = </B>1.41\r\n<B>P = </B>.063"));
    EXPECT_EQ(CellSummary("A", "C", nullptr, true), QStringLiteral("<B>A = </B>A\r\n<B>B = </B>C"));
}

}  // namespace
}  // namespace sequence_stats_test
