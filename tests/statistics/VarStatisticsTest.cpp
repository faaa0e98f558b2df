// The frequency table and the crosstab of case variables, counted on a real case table: missing
// values by their text, categories without regard to letter case, the order of numbers, labels
// and date periods, the percentages and totals, the case filter; and both checked against pandas
// on the same cases.

#include "core/DataModuleFixture.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscValueLabels.h"
#include "platform/runtime/NumberFormat.h"
#include "statistics/VarStatistics.h"
#include "support/ReferenceScript.h"

#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

namespace var_statistics_test {

namespace {

using namespace VarStatisticsFrm;

const QString kFields = QStringLiteral(
    "R3C_N0,CHAR,10;NAME,CHAR,20;AGE,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;BORN,DATE,8,NULL;DOC,MEMO,10");

class VarStatisticsTest : public kvtest::DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        ResetVarStatistics();
    }
    void TearDown() override {
        ResetVarStatistics();
        DataModuleTest::TearDown();
    }

    // The entries of FValueList as "text=count".
    static QStringList entries() {
        QStringList out;
        for (int i = 0; i < FValueList.Count(); ++i)
            out << FValueList.Strings(i) + u'=' + QString::number(FValueList.Tag(i));
        return out;
    }

    TDatePeriods periods{kv::rt::SystemFormatSettings(), 2026};
};

TEST_F(VarStatisticsTest, EligibleVariablesLeaveOutTheRecordIdAndDocuments) {
    makeCases(kFields);
    EXPECT_EQ(EligibleVariables(dm->Table1), (QStringList{"NAME", "AGE", "SCORE", "BORN"}));
}

TEST_F(VarStatisticsTest, MissingTextsAreEmptyTheIntegerCodeAndTheSystemMissingNumber) {
    const struct {
        const char* text;
        bool missing;
    } cases[] = {{"", true},       {"   ", true}, {"-214748364", true}, {"-1.66E308", true},
                 {"-9999", false}, {"0", false},  {"(missing)", false}, {"-2147483648", false}};
    for (const auto& c : cases) EXPECT_EQ(IsMissingText(QString::fromLatin1(c.text)), c.missing) << c.text;
    EXPECT_TRUE(IsMissingText(kv::rt::FloatToStr(KMisc::SysMiss)));
}

TEST_F(VarStatisticsTest, StringCategoriesMatchWithoutLetterCaseAndKeepTheFirstSpelling) {
    makeCases(kFields, {{QVariant(), QStringLiteral("yes")},
                        {QVariant(), QStringLiteral("No")},
                        {QVariant(), QStringLiteral("Yes")},
                        {QVariant(), QString()},
                        {QVariant(), QStringLiteral("-214748364")},
                        {QVariant(), QStringLiteral("YES")},
                        {QVariant(), QStringLiteral("maybe")}});
    ASSERT_TRUE(ComputeStats(*dm, QStringLiteral("NAME"), periods));
    EXPECT_EQ(entries(), (QStringList{"maybe=1", "No=1", "yes=3"}));
    EXPECT_EQ(StValid, 5);
    EXPECT_EQ(StMissing, 2);
    EXPECT_FALSE(isNumeric);
    EXPECT_FALSE(isNominal);

    const auto rows = FrequencyRows(FValueList, StValid, StMissing, [](const QString& s) { return s; });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], (QStringList{"yes", "3", "42.9%", "60.0%"}));
    // The total of TOTAL PERCENT (14.3 + 14.3 + 42.9) falls short of 100% with missing cases; VALID
    // PERCENT makes it.
    EXPECT_EQ(TotalRow(rows, 4, {2, 3}), (QStringList{"TOTAL", "5", "72%", "100%"}));
}

TEST_F(VarStatisticsTest, NumbersSortAsNumbersAndLabelledIntegersAreNominal) {
    makeCases(kFields, {{QVariant(), QVariant(), 10, 2.5},
                        {QVariant(), QVariant(), 9, 10.0},
                        {QVariant(), QVariant(), 10, -1.66e308},
                        {QVariant(), QVariant(), 100, QVariant()},
                        {QVariant(), QVariant(), -214748364, 2.5}});
    ASSERT_TRUE(ComputeStats(*dm, QStringLiteral("AGE"), periods));
    EXPECT_EQ(entries(), (QStringList{"9=1", "10=2", "100=1"}));
    EXPECT_EQ(StMissing, 1);
    EXPECT_TRUE(isNumeric);
    EXPECT_FALSE(isNominal);

    ASSERT_TRUE(ComputeStats(*dm, QStringLiteral("SCORE"), periods));
    EXPECT_EQ(StValid, 3);
    EXPECT_EQ(StMissing, 2) << "the empty cell and the system-missing number";
    EXPECT_EQ(FValueList.Strings(0), QStringLiteral("2.5"));

    // With labels the table shows them and stays in the order of the values.
    KMisc::SetValueLabel(QStringLiteral("AGE"), 9, QStringLiteral("Zeta"));
    KMisc::SetValueLabel(QStringLiteral("AGE"), 100, QStringLiteral("Alpha"));
    ASSERT_TRUE(ComputeStats(*dm, QStringLiteral("AGE"), periods));
    EXPECT_TRUE(isNominal);
    const auto rows = FrequencyRows(FValueList, StValid, StMissing, [](const QString& s) {
        return KMisc::SortValueOrLabel(CurrentVarName, s);
    });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], QStringLiteral("Zeta"));
    EXPECT_EQ(rows[1][0], QStringLiteral("10"));
    EXPECT_EQ(rows[2][0], QStringLiteral("Alpha"));
}

TEST_F(VarStatisticsTest, DatesAreGroupedIntoPeriodsInTheirOrder) {
    makeCases(kFields, {{QVariant(), QVariant(), QVariant(), QVariant(), QDate(2025, 1, 20)},
                        {QVariant(), QVariant(), QVariant(), QVariant(), QDate(2024, 11, 3)},
                        {QVariant(), QVariant(), QVariant(), QVariant(), QDate(2024, 2, 29)},
                        {QVariant(), QVariant(), QVariant(), QVariant(), QDate(2025, 1, 2)},
                        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}});
    periods.PeriodKind = TDatePeriods::pkMonthsYears;
    ASSERT_TRUE(ComputeStats(*dm, QStringLiteral("BORN"), periods));
    EXPECT_TRUE(isDate);
    EXPECT_FALSE(isDateTime);
    EXPECT_EQ(entries(), (QStringList{"202402=1", "202411=1", "202501=2"}));
    EXPECT_EQ(StMissing, 1);
    EXPECT_EQ(periods.DateLabel(FValueList.Strings(2)), periods.MonthAbbreviation(1) + QStringLiteral(" 25"));

    periods.PeriodKind = TDatePeriods::pkWeekdays;
    ASSERT_TRUE(ComputeStats(*dm, QStringLiteral("BORN"), periods));
    // Sunday first, as the week of the labels begins.
    EXPECT_EQ(entries(), (QStringList{"7=1", "1=1", "4=2"}));
}

TEST_F(VarStatisticsTest, OnlyTheFilteredCasesAreCountedAndNoneGivesNoData) {
    makeCases(kFields, {{QVariant(), QStringLiteral("a"), 1},
                        {QVariant(), QStringLiteral("b"), 2},
                        {QVariant(), QStringLiteral("a"), 3},
                        {QVariant(), QString(), 4}});
    dm->Table1.SetFilter(QStringLiteral("AGE > 1"));
    dm->Table1.SetFiltered(true);
    ASSERT_TRUE(ComputeStats(*dm, QStringLiteral("NAME"), periods));
    EXPECT_EQ(entries(), (QStringList{"a=1", "b=1"}));
    EXPECT_EQ(StMissing, 1);
    dm->Table1.SetFilter(QStringLiteral("AGE > 3"));
    EXPECT_FALSE(ComputeStats(*dm, QStringLiteral("NAME"), periods));
    EXPECT_EQ(StValid, 0);
    EXPECT_EQ(FValueList.Count(), 0);
}

// --- Crosstab ---------------------------------------------------------------------------------

class CrosstabTest : public VarStatisticsTest {
protected:
    void SetUp() override {
        VarStatisticsTest::SetUp();
        makeCases(kFields, {{QVariant(), QStringLiteral("m"), 2},
                            {QVariant(), QStringLiteral("f"), 1},
                            {QVariant(), QStringLiteral("M"), 2},
                            {QVariant(), QStringLiteral("f"), 2},
                            {QVariant(), QString(), 1},
                            {QVariant(), QStringLiteral("f"), QVariant()}});
        table.rowVar = QStringLiteral("NAME");
        table.columnVar = QStringLiteral("AGE");
    }
    static QStringList categories(const FastStringList& l) {
        QStringList out;
        for (int i = 0; i < l.Count(); ++i) out << l.Strings(i);
        return out;
    }
    TCrosstab table;
};

TEST_F(CrosstabTest, CasesWithAMissingSideAreLeftOutUnlessAsked) {
    ASSERT_TRUE(ComputeCrosstab(*dm, table, false, periods));
    EXPECT_EQ(categories(table.rows), (QStringList{"f", "m"}));
    EXPECT_EQ(categories(table.columns), (QStringList{"1", "2"}));
    EXPECT_EQ(table.N, 4);
    EXPECT_EQ(CrosstabCells(table, dCount), (std::vector<QStringList>{{"1", "1"}, {"", "2"}}))
        << "a pair never met stays empty";

    ASSERT_TRUE(ComputeCrosstab(*dm, table, true, periods));
    EXPECT_EQ(categories(table.rows), (QStringList{"(missing)", "f", "m"}));
    EXPECT_EQ(categories(table.columns), (QStringList{"(missing)", "1", "2"}));
    EXPECT_EQ(table.N, 6);
}

TEST_F(CrosstabTest, PercentagesUseTheirBasesAndTotalsAddUp) {
    ASSERT_TRUE(ComputeCrosstab(*dm, table, false, periods));
    const struct {
        TDisplay display;
        std::vector<QStringList> cells;
    } cases[] = {
        {dRowPercent, {{"50.0%", "50.0%"}, {"", "100.0%"}}},
        {dColumnPercent, {{"100.0%", "33.3%"}, {"", "66.7%"}}},
        {dTotalPercent, {{"25.0%", "25.0%"}, {"", "50.0%"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(CrosstabCells(table, c.display), c.cells) << c.display;

    // Column percents total 100% in every column of the TOTAL row; empty cells count nothing.
    std::vector<QStringList> rows;
    const auto cells = CrosstabCells(table, dColumnPercent);
    for (size_t r = 0; r < cells.size(); ++r)
        rows.push_back(QStringList{table.rows.Strings(int(r))} + cells[r]);
    EXPECT_EQ(TotalRow(rows, 3, {1, 2}), (QStringList{"TOTAL", "100%", "100%"}));
    EXPECT_EQ(RowTotal(rows[0], true), QStringLiteral("133%"));
    EXPECT_EQ(RowTotal(QStringList{"x", "", "2", "abc"}, false), QStringLiteral("2"));
}

TEST_F(CrosstabTest, NoCategoryOnEitherSideGivesNoData) {
    dm->Table1.SetFilter(QStringLiteral("AGE > 5"));
    dm->Table1.SetFiltered(true);
    EXPECT_FALSE(ComputeCrosstab(*dm, table, true, periods));
    EXPECT_EQ(table.N, 0);
}

TEST_F(VarStatisticsTest, CrosstabOfDatesShowsPeriodLabelsInDateOrder) {
    makeCases(kFields, {{QVariant(), QStringLiteral("x"), QVariant(), QVariant(), QDate(2025, 3, 1)},
                        {QVariant(), QStringLiteral("x"), QVariant(), QVariant(), QDate(2024, 12, 31)},
                        {QVariant(), QStringLiteral("y"), QVariant(), QVariant(), QDate(2025, 3, 9)}});
    periods.PeriodKind = TDatePeriods::pkQuartersYears;
    TCrosstab t;
    t.rowVar = QStringLiteral("BORN");
    t.columnVar = QStringLiteral("NAME");
    ASSERT_TRUE(ComputeCrosstab(*dm, t, false, periods));
    ASSERT_EQ(t.rows.Count(), 2);
    EXPECT_EQ(t.rows.Strings(0), QStringLiteral("Q4-24"));
    EXPECT_EQ(t.rows.Strings(1), QStringLiteral("Q1-25"));
    EXPECT_EQ(t.PairCount(QStringLiteral("Q1-25"), QStringLiteral("X")), 1)
        << "pairs match without letter case";
}

// --- Against pandas on the same cases ----------------------------------------------------------

TEST_F(VarStatisticsTest, FrequenciesAndCrosstabAgreeWithPandas) {
    // A deterministic spread of groups and scores with gaps on both sides.
    std::vector<QVariantList> rows;
    QString tsv;
    const QStringList groups{"north", "south", "east", "west", "centre"};
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int i = 0; i < 400; ++i) {
        const quint32 g = next() % 6, s = next() % 8;
        const QString group = g < 5 ? groups[int(g)] : QString();
        const QVariant score = s < 7 ? QVariant(int(s) + 1) : QVariant();
        rows.push_back({QVariant(), group, score});
        tsv += group + u'\t' + (score.isValid() ? score.toString() : QString()) + u'\n';
    }
    makeCases(kFields, rows);
    const QString input = path(QStringLiteral("cases.tsv"));
    {
        QFile f(input);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tsv.toUtf8());
    }
    const auto lines = kvtest::RunFolderReferenceScript(QStringLiteral("statistics"),
                                                        QStringLiteral("reference_varstats.py"), {input});
    ASSERT_FALSE(lines.empty());
    QHash<QString, int> peerFreq, peerCross;
    for (const QStringList& l : lines) {
        if (l.value(0) == QStringLiteral("freq"))
            peerFreq.insert(l.value(1) + u'|' + l.value(2), l.value(3).toInt());
        else if (l.value(0) == QStringLiteral("cross"))
            peerCross.insert(l.value(1) + u'|' + l.value(2), l.value(3).toInt());
    }

    for (const QString& var : {QStringLiteral("NAME"), QStringLiteral("AGE")}) {
        ASSERT_TRUE(ComputeStats(*dm, var, periods));
        int peerCount = 0;
        for (auto it = peerFreq.begin(); it != peerFreq.end(); ++it)
            if (it.key().startsWith(var + u'|')) ++peerCount;
        EXPECT_EQ(FValueList.Count(), peerCount) << var.toStdString();
        for (int i = 0; i < FValueList.Count(); ++i)
            EXPECT_EQ(FValueList.Tag(i), peerFreq.value(var + u'|' + FValueList.Strings(i), -1))
                << var.toStdString() << " " << FValueList.Strings(i).toStdString();
    }

    TCrosstab t;
    t.rowVar = QStringLiteral("NAME");
    t.columnVar = QStringLiteral("AGE");
    ASSERT_TRUE(ComputeCrosstab(*dm, t, false, periods));
    int cells = 0;
    for (int r = 0; r < t.rows.Count(); ++r)
        for (int c = 0; c < t.columns.Count(); ++c) {
            const int n = t.PairCount(t.rows.Strings(r), t.columns.Strings(c));
            EXPECT_EQ(n, peerCross.value(t.rows.Strings(r) + u'|' + t.columns.Strings(c), 0));
            cells += n > 0;
        }
    int peerCells = 0;
    for (int v : peerCross) peerCells += v > 0;
    EXPECT_EQ(cells, peerCells);
}

}  // namespace

}  // namespace var_statistics_test
