/*
 * Checks the steps from a date written as text to a period code, from the code to a display label,
 * and from the label to a number that sorts it. PeriodKind on the shared p selects the rule for
 * all three steps, so it has to be set before each of them and must match the labels being sorted.
 * Every test runs once per locale, and expected names come from the same format settings that p
 * was built with.
 */
#include "statistics/DatePeriods.h"

#include "platform/runtime/DateTime.h"
#include "platform/runtime/FormatSettings.h"

#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace date_periods_test {

using namespace kv::rt;

namespace {

// Tests run in two interface languages; the current year is pinned so that the century of
// two-digit years does not depend on the day the tests run.
class DatePeriodsTest : public ::testing::TestWithParam<const char*> {
protected:
    DatePeriodsTest() : fs(TFormatSettings::FromLocale(QLocale(QString::fromLatin1(GetParam())))), p(fs, 2026) {}

    // Written with the settings p is built from, so the text suits either locale's date order and
    // separators.
    QString Date(int y, int m, int d) const { return DateToStr(EncodeDate(y, m, d), fs); }
    // Leaves PeriodKind set to the given kind. For quarters, 14 August 2024 becomes "20243" and
    // then "Q3-24".
    QString Label(int kind, int y, int m, int d)
    {
        p.PeriodKind = kind;
        return p.DateLabel(p.DateToPeriod(Date(y, m, d)));
    }
    // The labels sorted with the period ordering.
    QStringList Sorted(QStringList labels) const
    {
        // The key depends on PeriodKind at the time of the sort, not on the kind that produced the
        // labels.
        std::sort(labels.begin(), labels.end(), [this](const QString& a, const QString& b) {
            return p.DateLabelToOrder(a) < p.DateLabelToOrder(b);
        });
        return labels;
    }

    // Must stay declared before p: members are initialised in declaration order, and p is
    // constructed from fs.
    TFormatSettings fs;
    TDatePeriods p;
};

}  // namespace

TEST_P(DatePeriodsTest, CodesAndLabels)
{
    struct Case {
        int kind, y, m, d;
        QString code;
    };
    // Year kinds put the quarter or month straight after the year. Weekdays run from Monday as 1
    // to Sunday as 7, decades round down to their first year, and a date without a time falls in
    // hour 0.
    const Case cases[] = {
        {TDatePeriods::pkQuartersYears, 2024, 8, 14, "20243"},
        {TDatePeriods::pkMonthsYears, 2024, 12, 1, "202412"},
        {TDatePeriods::pkWeekdays, 2024, 8, 18, "7"},  // a Sunday
        {TDatePeriods::pkWeekdays, 2024, 8, 19, "1"},
        {TDatePeriods::pkMonths, 2024, 8, 19, "8"},
        {TDatePeriods::pkYears, 2024, 8, 19, "2024"},
        {TDatePeriods::pkDecades, 1999, 8, 19, "1990"},
        {TDatePeriods::pkDecades, 2024, 8, 19, "2020"},
        {TDatePeriods::pkDayOfMonth, 2024, 8, 19, "19"},
        {TDatePeriods::pkHours, 2024, 8, 19, "0"},
    };
    for (const Case& c : cases) {
        p.PeriodKind = c.kind;
        EXPECT_EQ(p.DateToPeriod(Date(c.y, c.m, c.d)), c.code) << c.kind;
    }
    p.PeriodKind = TDatePeriods::pkWeeks;
    // Week and day codes are dates in the locale's format, not numbers. 21 August 2024 is a
    // Wednesday, so its week starts on the 19th.
    EXPECT_EQ(p.DateToPeriod(Date(2024, 8, 21)), Date(2024, 8, 19));  // the Monday before
    p.PeriodKind = TDatePeriods::pkDays;
    EXPECT_EQ(p.DateToPeriod(Date(2024, 8, 21)), Date(2024, 8, 21));
    EXPECT_EQ(p.DateToPeriod(QStringLiteral("no date")), QString());

    EXPECT_EQ(Label(TDatePeriods::pkQuartersYears, 2024, 8, 14), QStringLiteral("Q3-24"));
    EXPECT_EQ(Label(TDatePeriods::pkMonthsYears, 2024, 12, 1), p.MonthAbbreviation(12) + QStringLiteral(" 24"));
    // Sunday has code 7 but is entry 0 in LongDayNames, so the label lookup has to wrap around.
    EXPECT_EQ(Label(TDatePeriods::pkWeekdays, 2024, 8, 18), fs.LongDayNames[0]);
    EXPECT_EQ(Label(TDatePeriods::pkMonths, 2024, 3, 18), fs.LongMonthNames[2]);
    EXPECT_EQ(p.MonthAbbreviation(3).size(), 3);

    // Codes outside the kind's range, and no numbers, are their own labels.
    p.PeriodKind = TDatePeriods::pkMonths;
    EXPECT_EQ(p.DateLabel(QStringLiteral("13")), QStringLiteral("13"));
    p.PeriodKind = TDatePeriods::pkMonthsYears;
    EXPECT_EQ(p.DateLabel(QStringLiteral("202413")), QStringLiteral("202413"));
    EXPECT_EQ(p.DateLabel(QStringLiteral("x")), QStringLiteral("x"));
}

// Labels sort by the period they stand for: a two-digit year of the previous century before one
// of this century, January 2019 before December 2024.
TEST_P(DatePeriodsTest, LabelsSortByTheirDates)
{
    const QStringList monthsYears = {
        Label(TDatePeriods::pkMonthsYears, 1999, 5, 1), Label(TDatePeriods::pkMonthsYears, 2019, 1, 1),
        Label(TDatePeriods::pkMonthsYears, 2024, 3, 1), Label(TDatePeriods::pkMonthsYears, 2024, 12, 1)};
    p.PeriodKind = TDatePeriods::pkMonthsYears;
    EXPECT_EQ(Sorted({monthsYears[3], monthsYears[1], monthsYears[2], monthsYears[0]}), monthsYears);
    // The two-digit year is widened again: 24 becomes 2024, and December gives 2024 * 100 + 12.
    EXPECT_EQ(p.DateLabelToOrder(monthsYears[3]), 202412);

    // These read Q4-98, Q1-19 and Q3-24; plain text order would put Q4-98 last.
    const QStringList quarters = {Label(TDatePeriods::pkQuartersYears, 1998, 11, 1),
                                  Label(TDatePeriods::pkQuartersYears, 2019, 2, 1),
                                  Label(TDatePeriods::pkQuartersYears, 2024, 8, 1)};
    p.PeriodKind = TDatePeriods::pkQuartersYears;
    EXPECT_EQ(Sorted({quarters[2], quarters[0], quarters[1]}), quarters);

    p.PeriodKind = TDatePeriods::pkWeekdays;
    // Sunday, Monday and Friday: the sort key differs from the code here, since code 7 would place
    // Sunday last.
    const QStringList days = {fs.LongDayNames[0], fs.LongDayNames[1], fs.LongDayNames[5]};
    EXPECT_EQ(Sorted({days[2], days[0], days[1]}), days);  // Sunday first

    p.PeriodKind = TDatePeriods::pkMonths;
    const QStringList months = {fs.LongMonthNames[0], fs.LongMonthNames[8], fs.LongMonthNames[11]};
    EXPECT_EQ(Sorted({months[2], months[1], months[0]}), months);

    // The weeks start on 25 December 2023, 1 January 2024 and 29 January 2024, so the order must
    // hold across a year end.
    const QStringList weeks = {Label(TDatePeriods::pkWeeks, 2023, 12, 27), Label(TDatePeriods::pkWeeks, 2024, 1, 3),
                               Label(TDatePeriods::pkWeeks, 2024, 2, 1)};
    p.PeriodKind = TDatePeriods::pkWeeks;
    EXPECT_EQ(Sorted({weeks[2], weeks[0], weeks[1]}), weeks);

    // A label that cannot be read compares as -1 and gets the default key.
    p.PeriodKind = TDatePeriods::pkMonthsYears;
    const QStringList list = {QStringLiteral("nonsense"), monthsYears[0]};
    EXPECT_EQ(p.CompareDateLabels(list, 0, 1), -1);
    EXPECT_EQ(p.CompareDateLabels(list, 1, 0), 1);
    EXPECT_EQ(p.CompareDateLabels(list, 1, 1), 0);
    // Key 1 is below any year-and-month key such as 199905, so unreadable labels sort first.
    EXPECT_EQ(p.DateLabelToOrder(QStringLiteral("nonsense")), 1);
}

// The locale becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores; "en-US" with a hyphen would be rejected.
INSTANTIATE_TEST_SUITE_P(Locales, DatePeriodsTest, ::testing::Values("en_US", "de_DE"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace date_periods_test
