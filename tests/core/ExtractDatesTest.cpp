/*
 * Checks how full dates, partial dates and times are found in free text. The extractor must be
 * initialised with format settings before use and freed afterwards, which the fixture does around
 * each test. Besides the returned date it leaves results in shared variables such as LastYear,
 * DateTokens and LongMonthFound, which the tests read right after a call. LastYear also feeds
 * later calls, because a partial date without a year can borrow it, so the order of calls matters.
 */
#include "core/ExtractDates.h"
#include "core/FastStringList.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace extract_dates_test {

using namespace ExtractDates;
using kv::rt::TDateTime;

namespace {

class DateExtraction : public ::testing::Test {
protected:
    void SetUp() override {
        fs_ = kv::rt::TFormatSettings::EnglishUS();
        InitializeDateExtractor(fs_);
        // Forgets the year seen by an earlier test, which could otherwise complete a partial date
        // here.
        LastYear = 0;
    }
    void TearDown() override { FreeMemory(); }

    // The time is added when the hour or minute is not zero, so midnight looks like a date without
    // time. Seconds are left out.
    static QString iso(TDateTime v) {
        int y, m, d, h, n, s, ms;
        kv::rt::DecodeDateTime(v, y, m, d, h, n, s, ms);
        QString out = QStringLiteral("%1-%2-%3")
                          .arg(y, 4, 10, QLatin1Char('0'))
                          .arg(m, 2, 10, QLatin1Char('0'))
                          .arg(d, 2, 10, QLatin1Char('0'));
        if (h || n)
            out += QStringLiteral(" %1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(n, 2, 10, QLatin1Char('0'));
        return out;
    }

    kv::rt::TFormatSettings fs_;
};

TEST_F(DateExtraction, FullDates) {
    struct Case {
        const char* text;
        // Decides how an all-number date is read: "5/6/7" in MDY order is May 6, 2007, and
        // "13/05/2008" fails because there is no month 13.
        dFormat order;
        const char* expected;  // empty: no date
    } cases[] = {
        {"January 15, 2008", MDY, "2008-01-15"},
        {"5/6/7 and more", MDY, "2007-05-06"},
        {"13/05/2008", MDY, ""},
        {"15 janvier 2008", DMY, "2008-01-15"},
        {"15 of January 2008", DMY, ""},
        {"2008-01-15", YMD, "2008-01-15"},
        {"Jan 1 30", MDY, "2030-01-01"},
        {"Jan 1 31", MDY, "1931-01-01"},
        {"Jan 15 2008 3:45 PM", MDY, "2008-01-15 15:45"},
        {"10:30 Jan 15 2008", MDY, "2008-01-15 10:30"},
        {"Jan 15 2008 12:30 AM", MDY, "2008-01-15 12:30"},
        {"Jan 15 2008 25:00", MDY, ""},
        {"the 3rd of march", DMY, ""},
        {"Feb 30 2008", MDY, ""},
        {"met on 2 FÉVRIER 2009", DMY, "2009-02-02"},
    };
    // Two-digit years split after 30: "Jan 1 30" is 2030 and "Jan 1 31" is 1931. An impossible
    // part rejects the whole text, so "Jan 15 2008 25:00" gives no date although its date part is
    // valid.
    for (const auto& c : cases) {
        TDateTime v = 12345;
        const bool ok = RobustStrToDate(c.text, v, c.order, fs_);
        EXPECT_EQ(ok, c.expected[0] != 0) << c.text;
        if (ok) {
            EXPECT_EQ(iso(v), QString(c.expected)) << c.text;
        }
    }
    TDateTime v = 0;
    EXPECT_FALSE(RobustStrToDate("nothing here", v, MDY, fs_));
    // After a failed search the value reads as the year 1, so the return value has to be tested
    // before the date is used.
    EXPECT_EQ(iso(v), "0001-01-01");
}

TEST_F(DateExtraction, UsersOwnFormatComesFirst) {
    TDateTime v = 0;
    ASSERT_TRUE(RobustStrToDate("3/4/2010", v, DMY, fs_));  // the user's M/d/yyyy wins over DMY
    EXPECT_EQ(iso(v), "2010-03-04");
}

TEST_F(DateExtraction, TokensAndLastYear) {
    TDateTime v = 0;
    ASSERT_TRUE(RobustStrToDate("Meeting on January 15, 2008 at noon", v, MDY, fs_));
    EXPECT_EQ(LastYear, 2008);
    // The tokens are in capitals and sorted, digits before letters, not in the order of the text.
    // Words that are no part of a date are dropped.
    EXPECT_EQ(DateTokens.ToStringList(), (QStringList{"15", "2008", "JANUARY"}));
    // A year is remembered even when no date is found.
    EXPECT_FALSE(RobustStrToDate("budget 2011 only", v, MDY, fs_));
    EXPECT_EQ(LastYear, 2011);
}

TEST_F(DateExtraction, PartialDates) {
    struct Case {
        const char* text;
        partialDate order;
        int lastYear;
        const char* expected;
    } cases[] = {
        {"15 of January", pDM, 2010, "2010-01-15"},
        {"the 15th day of January", pMD, 2010, "2010-01-15"},
        {"September 11", pMD, 1995, "2001-09-11"},
        {"01/2008", pMY, 0, "2008-01-01"},
        {"03/2008", pMY, 0, "2008-03-01"},
        {"January 2008", pMY, 0, "2008-01-01"},
        {"March 3", pMD, 0, "2000-03-03"},  // no year seen yet
        {"1.5 percent", pMD, 2010, ""},     // a decimal number is no day or month
        {"February 30", pMD, 2010, ""},
    };
    for (const auto& c : cases) {
        // Set for each row because the previous one changed it. "15 of January" takes 2010 from
        // here, whereas "September 11" gives 2001 despite the 1995. A month with a year gets day
        // 1.
        LastYear = c.lastYear;
        TDateTime v = 0;
        const bool ok = RobustPartialDate(c.text, v, c.order);
        EXPECT_EQ(ok, c.expected[0] != 0) << c.text;
        if (ok) {
            EXPECT_EQ(iso(v), QString(c.expected)) << c.text;
            // A successful call stores the year of its result, even one it filled in itself, such
            // as 2000 for "March 3".
            EXPECT_EQ(LastYear, iso(v).left(4).toInt()) << c.text;
        }
    }
}

TEST_F(DateExtraction, LongMonthAndYearFlags) {
    TDateTime v = 0;
    ASSERT_TRUE(RobustPartialDate("may 2008", v, pMY));
    EXPECT_FALSE(LongMonthFound);  // "may" in lower case is a plain word
    EXPECT_TRUE(YearFound);
    EXPECT_EQ(YearValue, 2008);
    EXPECT_EQ(iso(v), "2008-05-01");

    ASSERT_TRUE(RobustPartialDate("May 2008", v, pMY));
    EXPECT_TRUE(LongMonthFound);
    EXPECT_EQ(LongMonthIndex, 5);

    // This French name sets the flag in lower case, unlike "may". The month index counts from 1.
    ASSERT_TRUE(RobustPartialDate("octobre 1999", v, pMY));
    EXPECT_TRUE(LongMonthFound);
    EXPECT_EQ(LongMonthIndex, 10);
}

TEST_F(DateExtraction, LocaleMonthNamesJoinTheLists) {
    kv::rt::TFormatSettings german =
        kv::rt::TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany));
    // The German names come from this second initialisation. The call below passes US settings, so
    // "Dezember" can't be recognised through its format argument.
    InitializeDateExtractor(german);
    TDateTime v = 0;
    ASSERT_TRUE(RobustStrToDate("15. Dezember 2008", v, DMY, kv::rt::TFormatSettings::EnglishUS()));
    EXPECT_EQ(iso(v), "2008-12-15");
    ASSERT_TRUE(RobustPartialDate("Juli 2001", v, pMY));
    EXPECT_TRUE(LongMonthFound);
    EXPECT_EQ(LongMonthIndex, 7);
}

TEST_F(DateExtraction, TimeHelpers) {
    // Just the digits of the time go. The blanks on both sides and the PM stay, hence the double
    // blank.
    EXPECT_EQ(RemoveTime("Jan 15 2008 3:45 PM"), "Jan 15 2008  PM");
    EXPECT_EQ(RemoveTime("12:30"), "12:30");  // no blank: nothing to separate from
    TDateTime t = 0;
    ASSERT_TRUE(ExtractTime("at 7:05:09 pm", t));
    int h, n, s, ms;
    kv::rt::DecodeTime(t, h, n, s, ms);
    // The pm after the seconds moves 7 to 19.
    EXPECT_EQ(h, 19);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(s, 9);
    EXPECT_FALSE(ExtractTime("24:00", t));
}

}  // namespace

}  // namespace extract_dates_test
