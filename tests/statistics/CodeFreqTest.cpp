/*
 * Checks the crosstab of codes by variable values, the statistics added to it, the option text and
 * the saved query format, against figures worked out by hand or by pandas. The crosstab tests
 * share one path: cases go into a MemoryCrosstabSource, Options() gives a base CrosstabOptions, a
 * test changes a few fields, and RunCrosstab returns the grid with its counts and data lines.
 * AddStatistic then edits such a grid in place and reads the data lines beside it, so grid, column
 * count and lines must describe the same crosstab.
 */
#include "statistics/CodeFreq.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <map>

#include "statistics/DatePeriods.h"
#include "statistics/MemoryCrosstabSource.h"
#include "support/ReferenceScript.h"

namespace code_freq_test {

using namespace CodeFreq;
using kvtest::Doc;
using kvtest::MemoryCase;
using kvtest::MemoryCrosstabSource;

namespace {

// US settings fix the decimal point in cells such as "20.0%" and the reading of dates such as
// 5/3/2021, so the expected texts do not depend on the machine.
const kv::rt::TFormatSettings kFs = kv::rt::TFormatSettings::EnglishUS();

// Six cases: AGE 30 (two documents), 4, 12, missing, 99 (no listed code), 4.
MemoryCrosstabSource Sample() {
    // Many expected figures below are counted by hand from these six cases, so one changed coding
    // shifts counts, percentages, residuals and correlations together. Over AGE 4, 12 and 30 the
    // listed codes give Joy 1, 1, 3 and Fear 1, 0, 1, which makes 7 codings in the table.
    MemoryCrosstabSource s;
    auto add = [&](const QString& age, const QStringList& d1, const QStringList& d2, const QString& desc) {
        MemoryCase c;
        // A null age leaves the AGE entry out, which is how Dan gets a missing value; an empty but
        // non-null string would be stored as a value.
        if (!age.isNull()) c.values.insert(QStringLiteral("AGE"), age);
        // The city depends on the first letter of the description: Anna and Ali get Oslo, the
        // other four Rome. Renaming a case can move it to another column of the combination test.
        c.values.insert(QStringLiteral("CITY"), desc.left(1) == u'A' ? QStringLiteral("Oslo") : QStringLiteral("Rome"));
        c.docs.insert(QStringLiteral("TEXT"), Doc(d1));
        c.docs.insert(QStringLiteral("NOTES"), Doc(d2));
        c.desc = desc;
        s.cases.push_back(c);
    };
    add(QStringLiteral("30"), {"Joy:1", "Joy:2", "Fear:1"}, {"Joy:3"}, QStringLiteral("Anna"));
    add(QStringLiteral("4"), {"Fear:5"}, {}, QStringLiteral("Boris"));
    add(QStringLiteral("12"), {"Joy:7"}, {}, QStringLiteral("Carla"));
    add(QString(), {"Joy:9"}, {}, QStringLiteral("Dan"));
    add(QStringLiteral("99"), {"Other:1"}, {}, QStringLiteral("Eva"));
    // The entry without a colon must add nothing: Ali's data line is expected to hold one Joy and
    // no other coding.
    add(QStringLiteral("4"), {"Joy:1", "nocolon"}, {}, QStringLiteral("Ali"));
    return s;
}

// Hope is listed although no sample case has it. It gets no grid row, yet keeps its field in the
// data lines, so grid rows and line fields must not be matched by position alone.
CrosstabOptions Options(int measure, TDisplay display = dmCount) {
    CrosstabOptions o;
    o.docVars = {QStringLiteral("TEXT"), QStringLiteral("NOTES")};
    o.codes = {QStringLiteral("Joy"), QStringLiteral("Fear"), QStringLiteral("Hope")};
    o.var1 = QStringLiteral("AGE");
    o.countMeasure = measure;
    o.display = display;
    o.formatSettings = kFs;
    return o;
}

// Gives the nested braces a type, since a bare brace list cannot be an argument of EXPECT_EQ.
QVector<QStringList> Grid(std::initializer_list<QStringList> rows) { return QVector<QStringList>(rows); }

TEST(CodeFreqCrosstab, CountMeasuresGiveTheExpectedTableColumnsInNumericOrderAndDataLines) {
    MemoryCrosstabSource src = Sample();
    // A case counts once per code for occurrence, every coding for frequency; values whose cases
    // have no listed code (99) and codes never met (Hope) are left out; the missing case too.
    CrosstabResult occ = RunCrosstab(Options(cmOccurrence), src);
    // A zero count is an empty cell in this display: no case with AGE 12 has Fear.
    EXPECT_EQ(occ.grid, Grid({{"", "4", "12", "30"}, {"Joy", "1", "1", "1"}, {"Fear", "1", "", "1"}}));
    EXPECT_EQ(occ.nbCrossCols, 3);
    EXPECT_EQ(occ.inclusionList, (QStringList{"Joy", "Fear"}));
    // The values stand in the order the cases bring them, 99 included. The group number in a data
    // line is a position in this list and not a column: AGE 4 is group 2 but grid column 1.
    EXPECT_EQ(occ.tempValue, (QStringList{"30", "4", "12", "99"}));
    EXPECT_EQ(occ.columnCases, (QVector<int>{2, 1, 1}));
    // Documents are cases times document variables: the two cases with AGE 4 make 4 with TEXT and
    // NOTES, although their NOTES hold no codings.
    EXPECT_EQ(occ.columnDocs, (QVector<int>{4, 2, 2}));

    CrosstabResult freq = RunCrosstab(Options(cmFrequency), src);
    EXPECT_EQ(freq.grid, Grid({{"", "4", "12", "30"}, {"Joy", "1", "1", "3"}, {"Fear", "1", "", "1"}}));
    ASSERT_TRUE(freq.crossMatrix);
    // Matrix indices match the grid, whose row 0 and column 0 hold the headings. Anna's three Joy
    // codings come from both of her documents, two in TEXT and one in NOTES.
    EXPECT_EQ(freq.crossMatrix->Recall(1, 3), 3.0);
    EXPECT_EQ(freq.crossMatrix->Recall(2, 2), 0.0);
    // One line per counted case: header, group number (position in the order met), one field per
    // listed code; the 99 case keeps its line although its value has no column.
    EXPECT_EQ(freq.dataLines, (QStringList{"30\t1\t3\t1\t0", "4\t2\t0\t1\t0", "12\t3\t1\t0\t0", "99\t4\t0\t0\t0",
                                           "4\t2\t1\t0\t0"}));
    CrosstabResult occLines = RunCrosstab(Options(cmOccurrence), src);
    EXPECT_EQ(occLines.dataLines.first(), QStringLiteral("30\t1\t1\t1\t0"));
}

TEST(CodeFreqCrosstab, DisplayModesTransformTheCounts) {
    MemoryCrosstabSource src = Sample();
    // The expected rows start from the frequencies 1, 1, 3 for Joy and 1, 0, 1 for Fear. Row
    // percentages divide by 5 and 2, column percentages by 2, 1 and 4, total percentages by 7. The
    // divisors per case are 2, 1, 1 and per document 4, 2, 2; one coding over four documents is
    // 0.25 and is expected as "0.3". Unlike plain counts, a zero is written out here.
    struct Case {
        int measure;
        TDisplay display;
        QStringList joy, fear;
    } cases[] = {
        {cmFrequency, dmRowPercent, {"Joy", "20.0%", "20.0%", "60.0%"}, {"Fear", "50.0%", "0.0%", "50.0%"}},
        {cmFrequency, dmColumnPercent, {"Joy", "50.0%", "100.0%", "75.0%"}, {"Fear", "50.0%", "0.0%", "25.0%"}},
        {cmFrequency, dmTotalPercent, {"Joy", "14.3%", "14.3%", "42.9%"}, {"Fear", "14.3%", "0.0%", "14.3%"}},
        // Averages per case and per document of the column, without "%".
        {cmFrequency, dmColumnCase, {"Joy", "0.5", "1.0", "3.0"}, {"Fear", "0.5", "0.0", "1.0"}},
        {cmFrequency, dmDocument, {"Joy", "0.3", "0.5", "1.5"}, {"Fear", "0.3", "0.0", "0.5"}},
        {cmOccurrence, dmColumnCase, {"Joy", "50.0%", "100.0%", "100.0%"}, {"Fear", "50.0%", "0.0%", "100.0%"}},
        {cmOccurrence, dmDocument, {"Joy", "25.0%", "50.0%", "50.0%"}, {"Fear", "25.0%", "0.0%", "50.0%"}},
    };
    for (const Case& c : cases) {
        CrosstabResult r = RunCrosstab(Options(c.measure, c.display), src);
        ASSERT_EQ(r.grid.size(), 3);
        EXPECT_EQ(r.grid[1], c.joy) << c.display;
        EXPECT_EQ(r.grid[2], c.fear) << c.display;
    }
    // The precision setting gives the decimals.
    CrosstabOptions o = Options(cmFrequency, dmRowPercent);
    o.precision = 2;
    EXPECT_EQ(RunCrosstab(o, src).grid[1][1], QStringLiteral("20.00%"));
}

TEST(CodeFreqCrosstab, ResidualsFollowTheCountMeasure) {
    MemoryCrosstabSource src = Sample();
    // Occurrence: E = n_j W / N, (O - E) / sqrt((1 - O/n_j) E (1 - O/W)), two decimals.
    CrosstabResult occ = RunCrosstab(Options(cmOccurrence, dmResidual), src);
    // Joy: W = 3, N = 4; column 4 (n = 2, O = 1): E = 1.5, (1-0.5)(1.5)(1-1/3) = 0.5 -> -0.707.
    EXPECT_EQ(occ.grid[1][1], QStringLiteral("-0.71"));
    // Column 12 (n = 1, O = 1): 1 - O/n = 0, no value: "0".
    EXPECT_EQ(occ.grid[1][2], QStringLiteral("0"));
    // Frequency: rates O/n_j against W/N, divided by their spread.
    CrosstabResult freq = RunCrosstab(Options(cmFrequency, dmResidual), src);
    // The centre m is the pooled rate, 5 codings over 4 cases = 1.25, and not 1.5, the mean of the
    // three rates 0.5, 1 and 3. The differences are -0.75, -0.25 and 1.75.
    const double m = 5.0 / 4, r1 = 0.5 - m, r2 = 1 - m, r3 = 3 - m;
    // The spread divides by the number of columns, 3, and not by 2: sqrt(3.6875 / 3) is about
    // 1.109, which puts AGE 30 near 1.58 and AGE 4 near -0.68.
    const double s = std::sqrt((r1 * r1 + r2 * r2 + r3 * r3) / 3);
    // The narrow tolerance requires the cell text to keep far more than the two decimals of the
    // occurrence residual.
    EXPECT_NEAR(freq.grid[1][3].toDouble(), r3 / s, 1e-9);
    EXPECT_NEAR(freq.grid[1][1].toDouble(), r1 / s, 1e-9);
}

TEST(CodeFreqCrosstab, ColumnOrderForTextDatesCasesAndCombinations) {
    // Text keys all compare equal: the columns end in the order the sort leaves (b, a, c -> c, a, b).
    MemoryCrosstabSource src;
    for (const char* v : {"b", "a", "c"}) {
        MemoryCase c;
        c.values.insert(QStringLiteral("NAME"), QString::fromLatin1(v));
        c.docs.insert(QStringLiteral("TEXT"), Doc({"Joy:1"}));
        c.desc = QStringLiteral("case ") + QString::fromLatin1(v);
        src.cases.push_back(c);
    }
    CrosstabOptions o = Options(cmFrequency);
    o.docVars = {QStringLiteral("TEXT")};
    o.var1 = QStringLiteral("NAME");
    // This order is neither alphabetical nor the order met, and a stable sort would leave b, a, c.
    // Replacing the sort algorithm can therefore fail this line without any count being wrong.
    EXPECT_EQ(RunCrosstab(o, src).grid[0], (QStringList{"", "c", "a", "b"}));

    // "<cases>": one column per case, headed by its description, missing values or not.
    MemoryCrosstabSource sample = Sample();
    o = Options(cmFrequency);
    o.mode = tmCases;
    CrosstabResult cases = RunCrosstab(o, sample);
    // Dan has no AGE but does have a listed code, so he gets a column. Eva is left out because her
    // one coding, Other, is not listed.
    EXPECT_EQ(cases.grid[0], (QStringList{"", "Anna", "Boris", "Carla", "Dan", "Ali"}));
    // Record numbers count from 1 and keep the gap left by Eva, the fifth case, so a column can be
    // traced back to its case.
    EXPECT_EQ(cases.columnRecords, (QVector<quint32>{1, 2, 3, 4, 6}));

    // A combination: the two values joined by a TAB as key, their labels by the "&" separator.
    o = Options(cmFrequency);
    o.mode = tmCombine;
    o.var1 = QStringLiteral("CITY");
    o.var2 = QStringLiteral("AGE");
    sample.labels[QStringLiteral("CITY")] = {{QStringLiteral("Rome"), QStringLiteral("Roma")}};
    CrosstabResult comb = RunCrosstab(o, sample);
    EXPECT_TRUE(comb.grid[0].contains(QStringLiteral("Oslo") + kCombineSep + QStringLiteral("30")));
    // Dan is the case behind this column: Rome with no AGE. The crosstab by AGE alone drops him.
    EXPECT_TRUE(comb.grid[0].contains(QStringLiteral("Roma") + kCombineSep)) << "the missing AGE is kept, empty";
    EXPECT_TRUE(comb.columnKeys.contains(QStringLiteral("Oslo\t4")));

    // Date periods: years come out in the order of their codes.
    MemoryCrosstabSource dates;
    for (const char* d : {"5/3/2021", "1/9/2019", "7/1/2020", "notadate"}) {
        MemoryCase c;
        c.values.insert(QStringLiteral("WHEN"), QString::fromLatin1(d));
        c.docs.insert(QStringLiteral("TEXT"), Doc({"Joy:1"}));
        dates.cases.push_back(c);
    }
    TDatePeriods periods(kFs, 2026);
    periods.PeriodKind = TDatePeriods::pkYears;
    o = Options(cmFrequency);
    o.docVars = {QStringLiteral("TEXT")};
    o.var1 = QStringLiteral("WHEN");
    o.isDate1 = true;
    // The options hold just the address, so periods has to live until RunCrosstab returns.
    o.periods = &periods;
    const QStringList header = RunCrosstab(o, dates).grid[0];
    // A text that is no date is tabulated under "False", which sorts with the missing number.
    EXPECT_EQ(header, (QStringList{"", "False", "2019", "2020", "2021"}));
}

TEST(CodeFreqCrosstab, WordMeasuresCountCoveredWordsAndPercentages) {
    MemoryCrosstabSource src;
    // Sets the document's word total and the words covered by Joy directly. The key of
    // coveredWords is the code in lower case, though the codings spell it Joy.
    auto add = [&](const QString& group, double words, double joyWords, const QStringList& codings) {
        MemoryCase c;
        c.values.insert(QStringLiteral("G"), group);
        CaseDocument d = Doc(codings);
        d.total = words;
        d.coveredWords.insert(QStringLiteral("joy"), joyWords);
        c.docs.insert(QStringLiteral("TEXT"), d);
        src.cases.push_back(c);
    };
    add(QStringLiteral("1"), 100, 10, {"Joy:1", "Joy:2"});  // overlaps are the source's: 10 words
    add(QStringLiteral("1"), 300, 30, {"Joy:3"});
    add(QStringLiteral("2"), 50, 25, {"Joy:4"});
    add(QStringLiteral("2"), 0, 0, {});  // no words at all: no line with percentages
    CrosstabOptions o = Options(cmWordCount);
    o.docVars = {QStringLiteral("TEXT")};
    o.var1 = QStringLiteral("G");
    CrosstabResult words = RunCrosstab(o, src);
    // Group 1 sums 10 + 30 words; the two Joy codings of its first case do not count their 10
    // words twice.
    EXPECT_EQ(words.grid[1], (QStringList{"Joy", "40", "25"}));
    EXPECT_EQ(words.dataLines.size(), 4);
    o.countMeasure = cmPercentWords;
    CrosstabResult pct = RunCrosstab(o, src);
    EXPECT_EQ(pct.grid[1], (QStringList{"Joy", "10", "50"}));  // 40/400 and 25/50 of the column's words
    // A line holds the case's own percentage: 10 of 100, 30 of 300 and 25 of 50. The fourth case
    // would divide by zero words, so it has no line here, although it has one with plain word
    // counts.
    EXPECT_EQ(pct.dataLines, (QStringList{"1\t1\t10\t0\t0", "1\t1\t10\t0\t0", "2\t2\t50\t0\t0"}));
}

TEST(CodeFreqCrosstab, SingleColumnKeepsCountsWhateverTheDisplay) {
    MemoryCrosstabSource src;
    MemoryCase c;
    c.values.insert(QStringLiteral("AGE"), QStringLiteral("7"));
    c.docs.insert(QStringLiteral("TEXT"), Doc({"Joy:1", "Joy:2"}));
    src.cases.push_back(c);
    CrosstabOptions o = Options(cmFrequency, dmRowPercent);
    o.docVars = {QStringLiteral("TEXT")};
    EXPECT_EQ(RunCrosstab(o, src).grid, Grid({{"", "7"}, {"Joy", "2"}}));
}

TEST(CodeFreqStatisticColumns, AddsStatisticAndPValueFromTheDataLines) {
    MemoryCrosstabSource src = Sample();
    CrosstabResult r = RunCrosstab(Options(cmFrequency), src);
    const QStringList codes{"Joy", "Fear", "Hope"};
    QVector<QStringList> g = r.grid;
    // The code list must have the order of the fields in the data lines. Hope is passed although
    // the grid has no row for it, because the lines carry a field for it.
    AddStatistic(g, r.nbCrossCols, CodeFreqStats::skPearson, QStringLiteral("Pearson's R"), false, r.dataLines, codes,
                 nullptr, kFs);
    EXPECT_EQ(g[0].mid(4), (QStringList{"Pearson's R", "P value"}));
    // X: column of the case's value (4 -> 1, 12 -> 2, 30 -> 3); the 99 line has no column.
    // Joy: (3,3) (1,0) (2,1) (1,1); Fear: (3,1) (1,1) (2,0) (1,0).
    auto pearson = [](std::vector<std::pair<double, double>> v) {
        // Works the correlation out from sums around the means. For Joy, mx = 1.75 and my = 1.25
        // give sxy = 3.25, sxx = 2.75 and syy = 4.75, hence r of about 0.899; for Fear r is about
        // 0.302.
        double mx = 0, my = 0;
        for (auto& p : v) mx += p.first, my += p.second;
        mx /= v.size(), my /= v.size();
        double sxy = 0, sxx = 0, syy = 0;
        for (auto& p : v)
            sxy += (p.first - mx) * (p.second - my), sxx += (p.first - mx) * (p.first - mx),
                syy += (p.second - my) * (p.second - my);
        return sxy / std::sqrt(sxx * syy);
    };
    // The cell has three decimals, so rounding alone can put it 0.0005 away from the exact figure.
    EXPECT_NEAR(g[1][4].toDouble(), pearson({{3, 3}, {1, 0}, {2, 1}, {1, 1}}), 5e-4);
    EXPECT_NEAR(g[2][4].toDouble(), pearson({{3, 1}, {1, 1}, {2, 0}, {1, 0}}), 5e-4);
    EXPECT_EQ(g[1][4].size() - g[1][4].indexOf(u'.'), 4) << "three decimals";
    // "2 tails" doubles the p value of a correlation.
    QVector<QStringList> g2 = r.grid;
    AddStatistic(g2, r.nbCrossCols, CodeFreqStats::skPearson, QStringLiteral("Pearson's R"), true, r.dataLines, codes,
                 nullptr, kFs);
    // Doubling a rounded p value doubles its rounding error too, hence the wider tolerance.
    EXPECT_NEAR(g2[1][5].toDouble(), 2 * g[1][5].toDouble(), 2e-3);
    // "None" takes the columns away again.
    AddStatistic(g2, r.nbCrossCols, CodeFreqStats::skNone, QStringLiteral("None"), false, r.dataLines, codes, nullptr,
                 kFs);
    // g2 still had the two columns of the Pearson call, so the comparison holds if AddStatistic
    // removes an earlier statistic and leaves the value columns untouched.
    EXPECT_EQ(g2, r.grid);
}

// The progress names each step as it starts: gathering the values, then computing the rows.
TEST(CodeFreqStatisticColumns, ProgressNamesEachStepFromItsStart) {
    MemoryCrosstabSource src = Sample();
    CrosstabResult r = RunCrosstab(Options(cmFrequency), src);
    QVector<QStringList> g = r.grid;
    std::vector<std::pair<QString, double>> shown;
    AddStatistic(g, r.nbCrossCols, CodeFreqStats::skPearson, QStringLiteral("Pearson's R"), false, r.dataLines,
                 {"Joy", "Fear", "Hope"}, nullptr, kFs,
                 [&](const QString& caption, double percent) { shown.emplace_back(caption, percent); });
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.front(), (std::pair<QString, double>{QStringLiteral("Computing statistics"), 0.0}));
    // Looks for the whole caption, because the step before, "Computing statistics", begins with
    // the same word and a prefix test would stop too early.
    const auto rows = std::find_if(shown.begin(), shown.end(),
                                   [](const auto& s) { return s.first == QStringLiteral("Computing"); });
    ASSERT_NE(rows, shown.end());
    EXPECT_EQ(rows->second, 0.0);
    for (auto it = rows; it != shown.end(); ++it) EXPECT_EQ(it->first, QStringLiteral("Computing"));
    // The percentage stays below 100, so a caller cannot wait for 100 as the sign that the work is
    // done.
    for (const auto& s : shown) EXPECT_TRUE(s.second >= 0 && s.second < 100) << s.second;
    EXPECT_EQ(g[0].mid(4), (QStringList{"Pearson's R", "P value"})) << "the statistic is computed as without progress";
}

TEST(CodeFreqStatisticColumns, RefusesTheFTestBeyond254ColumnsAndLeavesUndefinedCellsEmpty) {
    // Built by hand with 255 value columns and one case per column: the line for column 7 holds
    // value 7, group 7 and one Joy coding.
    QVector<QStringList> g{QStringList{""}, QStringList{"Joy"}};
    QStringList lines;
    for (int c = 1; c <= 255; ++c) {
        g[0] << QString::number(c);
        g[1] << QStringLiteral("1");
        lines << QString::number(c) + QStringLiteral("\t") + QString::number(c) + QStringLiteral("\t1");
    }
    bool refused = false;
    AddStatistic(g, 255, CodeFreqStats::skFTest, QStringLiteral("F-test"), false, lines, {"Joy"}, &refused, kFs);
    EXPECT_TRUE(refused);
    // A refusal leaves the grid as it was, the code column plus 255 values.
    EXPECT_EQ(g[0].size(), 256);
    // A code with the same value in every case has no F and no correlation: both cells empty.
    AddStatistic(g, 255, CodeFreqStats::skPearson, QStringLiteral("Pearson's R"), false, lines, {"Joy"}, &refused, kFs);
    // A correlation has no trouble with 255 columns, and the call also has to reset the flag that
    // the F-test set.
    EXPECT_FALSE(refused);
    // value() returns an empty string beyond the end of the list, so this holds whether the row
    // got empty cells or was left short.
    EXPECT_EQ(g[1].value(256), QString());
    EXPECT_EQ(g[1].value(257), QString());
}

TEST(CodeFreqOptions, OptionTextAndSavedQueryRoundTrip) {
    CVOptions o{"[TEXT]", "All", "AGE", "Code frequency", "Pearson's R", "Count", true, true};
    EXPECT_EQ(CVInfo(o), QStringLiteral("<B>Search in:</B> [TEXT]\r\n<B>Codes:</B> All\r\n<B>Tabulate with:</B> AGE\r\n"
                                        "<B>Count:</B> Code frequency\r\n<B>Statistic:</B> Pearson's R\r\n"
                                        "<B>Display:</B> Count\r\n<B>Probability:</B> 1 tail"));
    o.tailsShown = false;
    EXPECT_FALSE(CVInfo(o).contains(QStringLiteral("Probability")));

    SavedQuery q{"[TEXT;NOTES]", true, "[Joy;Fear]", "AGE", 1, 2, 10, true};
    const QString content = SavedQueryContent(q);
    // Eight fields need seven separators. Character 30 keeps them apart from the semicolons and
    // brackets inside the lists.
    EXPECT_EQ(content.count(QChar(30)), 7);
    SavedQuery back;
    ASSERT_TRUE(QueryFromContent(content, back));
    EXPECT_EQ(back.memoList, q.memoList);
    EXPECT_EQ(back.codesList, q.codesList);
    EXPECT_EQ(back.varList, q.varList);
    EXPECT_EQ(back.display, 2);
    EXPECT_EQ(back.stat, 10);
    EXPECT_TRUE(back.selected && back.oneTail);
    // "All" stores no codes; a damaged content changes nothing.
    q.selected = false;
    // The codes are the third field, which stays in place when empty so that the fields after it
    // keep their positions. q.codesList itself still holds its text here.
    EXPECT_EQ(SavedQueryContent(q).split(QChar(30))[2], QString());
    // Starts from a filled query, since an empty one could not show whether a failed read had
    // wiped its fields.
    SavedQuery untouched = back;
    EXPECT_FALSE(QueryFromContent(QStringLiteral("garbage"), untouched));
    EXPECT_EQ(untouched.varList, back.varList);
}

// The same crosstab computed by pandas from an export of the codings.
TEST(CodeFreqPeer, CrosstabEqualsPandasOnAnExportOfTheCodings) {
    const QString python = kvtest::SystemPython();
    ASSERT_FALSE(python.isEmpty()) << "python3 with pandas is a build dependency";
    // The fixed seed gives the same cases on each run, so a difference from pandas can be
    // reproduced.
    QRandomGenerator rng(20261215);
    MemoryCrosstabSource src;
    const QStringList codes{"Alpha", "Beta", "Gamma", "Delta"};
    QTemporaryDir dir;
    QFile csv(dir.filePath(QStringLiteral("codings.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&csv);
    out << "case,value,code\n";
    for (int i = 0; i < 400; ++i) {
        MemoryCase c;
        const QString value = QString::number(int(rng.bounded(7)) * 5);
        c.values.insert(QStringLiteral("AGE"), value);
        QStringList names;
        // Zero to four codings. A case without codings writes no CSV row, so it reaches the
        // crosstab but not pandas and must not change a count.
        const int n = int(rng.bounded(5));
        for (int j = 0; j < n; ++j) {
            const QString code = codes[int(rng.bounded(codes.size()))];
            names << code + QStringLiteral(":") + QString::number(j);
            out << i << ',' << value << ',' << code << '\n';
        }
        c.docs.insert(QStringLiteral("TEXT"), Doc(names));
        src.cases.push_back(c);
    }
    // Python opens the file by name, so the buffered text has to be on disk first.
    csv.close();
    // Table F counts CSV rows and table O counts a pair of case and code once, the same split as
    // frequency and occurrence. The answer is parsed as four words parted by spaces, so a code or
    // value containing a space would break it.
    const QString script = QStringLiteral(
        "import sys, pandas as pd\n"
        "d = pd.read_csv(sys.argv[1])\n"
        "f = pd.crosstab(d['code'], d['value'])\n"
        "o = pd.crosstab(d.drop_duplicates(['case','code'])['code'], d.drop_duplicates(['case','code'])['value'])\n"
        "for name, t in (('F', f), ('O', o)):\n"
        "    for code in t.index:\n"
        "        for value in t.columns:\n"
        "            print(name, code, value, int(t.loc[code, value]))\n");
    QProcess p;
    p.start(python, {QStringLiteral("-c"), script, csv.fileName()});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The key is measure, code and value, so cells are looked up by name and the two programs may
    // order their rows and columns differently.
    std::map<std::tuple<QString, QString, QString>, int> expected;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u' ');
        expected[{f[0], f[1], f[2]}] = f[3].toInt();
    }
    ASSERT_FALSE(expected.empty());
    CrosstabOptions o = Options(cmFrequency);
    o.docVars = {QStringLiteral("TEXT")};
    o.codes = codes;
    for (const char* measure : {"F", "O"}) {
        o.countMeasure = QString::fromLatin1(measure) == u'F' ? cmFrequency : cmOccurrence;
        CrosstabResult r = RunCrosstab(o, src);
        int compared = 0;
        for (int row = 1; row < r.grid.size(); ++row)
            for (int col = 1; col <= r.nbCrossCols; ++col) {
                const auto it = expected.find({QString::fromLatin1(measure), r.grid[row][0], r.grid[0][col]});
                ASSERT_NE(it, expected.end()) << r.grid[row][0].toStdString() << " " << r.grid[0][col].toStdString();
                // An empty cell reads as 0 here, which is what pandas prints for a pair that does
                // not occur.
                EXPECT_EQ(r.grid[row][col].toInt(), it->second);
                ++compared;
            }
        int pandasCells = 0;
        // The loop above goes from the grid to pandas. Counting the pandas cells covers the other
        // direction, a row or column that the grid lacks.
        for (const auto& e : expected) pandasCells += std::get<0>(e.first) == QString::fromLatin1(measure);
        EXPECT_EQ(compared, pandasCells) << "both tables have the same rows and columns";
    }
}

}  // namespace

}  // namespace code_freq_test
