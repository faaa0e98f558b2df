/*
 * Checks date arithmetic, formatting and parsing on a TDateTime, a double that counts days from 30
 * December 1899 with the time as its fraction. Day numbers are compared with Python's calendar
 * first, and the later tests build their expected values with EncodeDate, EncodeTime and
 * EncodeDateTime, so a fault there shows up in many places. Text tests pass a TFormatSettings
 * explicitly, and most write a value and read it back with the same settings. Two tests depend on
 * the clock: the one that calls Now and the one that reads dates with a short or absent year.
 */
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace date_time_test {

using namespace kv::rt;

namespace {

// Sets only the fields in which the tests need German habits; the rest keep the defaults of
// TFormatSettings. The time formats have no AM/PM marker, so hours run to 23 and 17:05:30 is
// written as such.
TFormatSettings germanDates() {
    TFormatSettings fs;
    fs.DecimalSeparator = u',';
    fs.DateSeparator = u'.';
    fs.ShortDateFormat = QStringLiteral("dd/MM/yyyy");  // '/' stands for the date separator
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.ShortTimeFormat = QStringLiteral("hh:nn");
    return fs;
}

// The day count must agree with an independent calendar; Python's proleptic Gregorian ordinal
// uses the same origin (0001-01-01 is day 1).
TEST(DayNumbers, AgreeWithPythonOrdinals) {
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 missing";
    // The seed is fixed, so a failure can be repeated with the same dates. The listed days sit on
    // edges: 59 and 60 are 28 February and 1 March of year 1, 365 and 366 straddle its end, 693594
    // is 30 December 1899, and 3652059 is 31 December 9999.
    const char* script =
        "import random, datetime\n"
        "r = random.Random(20261213)\n"
        "days = [1, 2, 59, 60, 365, 366, 693594, 693595, 3652059] + [r.randint(1, 3652059) for _ in "
        "range(3000)]\n"
        "for o in days:\n"
        "    d = datetime.date.fromordinal(o)\n"
        "    print(d.year, d.month, d.day, d.toordinal())\n";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script)});
    // False if Python could not start or ran past 30 seconds; the exit code means something only
    // after this has passed.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
    int checked = 0;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // The output ends in a newline, so the split leaves an empty last piece, which is skipped
        // here.
        if (f.size() != 4) continue;
        const int y = f[0].toInt(), m = f[1].toInt(), d = f[2].toInt();
        const qint32 ordinal = f[3].toInt();
        ASSERT_EQ(EncodeDayNumber(y, m, d), ordinal) << line.toStdString();
        int yy = 0, mm = 0, dd = 0;
        DecodeDayNumber(ordinal, yy, mm, dd);
        ASSERT_EQ((std::tuple{yy, mm, dd}), (std::tuple{y, m, d})) << line.toStdString();
        // Day 693595 must give 1.0. Exact comparison is sound because a double holds whole numbers
        // of this size without rounding.
        ASSERT_EQ(EncodeDate(y, m, d), double(ordinal - DateDelta)) << line.toStdString();
        DecodeDate(EncodeDate(y, m, d), yy, mm, dd);
        ASSERT_EQ((std::tuple{yy, mm, dd}), (std::tuple{y, m, d})) << line.toStdString();
        ++checked;
    }
    // The script prints 9 + 3000 = 3009 lines. Without this count, output that could not be split
    // into four fields would pass with nothing compared.
    EXPECT_GT(checked, 3000);
}

TEST(DayNumbers, KnownAnchors) {
    EXPECT_EQ(EncodeDayNumber(1899, 12, 30), DateDelta);
    EXPECT_EQ(EncodeDayNumber(1, 1, 1), 1);
    EXPECT_EQ(EncodeDayNumber(9999, 12, 31), MaxDayNumber);
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    // Days of the week count from 1 for Sunday, so Thursday is 5.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 2, 29)), 5);  // a Thursday
    EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);      // a Monday
}

TEST(EncodeDate, RejectsImpossibleDates) {
    // 1900 is divisible by 100 but not by 400, so it has no 29 February; 2000, tried below, has
    // one. Each date goes through both the call that returns false and the one that throws.
    const int bad[][3] = {{2023, 2, 29}, {2024, 2, 30}, {0, 1, 1},    {10000, 1, 1},
                          {2024, 13, 1}, {2024, 4, 31}, {1900, 2, 29}};
    for (const auto& b : bad) {
        TDateTime v = 0;
        EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], v)) << b[0] << "-" << b[1] << "-" << b[2];
        EXPECT_THROW(EncodeDate(b[0], b[1], b[2]), EConvertError);
    }
    EXPECT_NO_THROW(EncodeDate(2000, 2, 29));
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
}

TEST(TimeStamps, HandleTimesOfDaysBefore1899) {
    // -1.25 is 29 December 1899 at 06:00: the fraction counts forward from the day's start.
    const TDateTime v = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
    EXPECT_DOUBLE_EQ(v, -1.25);
    int y, m, d, h, n, s, ms;
    DecodeDateTime(v, y, m, d, h, n, s, ms);
    EXPECT_EQ((std::tuple{y, m, d, h, n, s, ms}), (std::tuple{1899, 12, 29, 6, 0, 0, 0}));
    const TTimeStamp ts = DateTimeToTimeStamp(v);
    // The whole part, -1, selects the day and the 0.25 is 21,600,000 ms into it. Rounding down to
    // -2 instead would leave 0.75, which is 18:00 on the wrong day.
    EXPECT_EQ(ts.Date, DateDelta - 1);
    EXPECT_EQ(ts.Time, 6 * 3600000);
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(ts), v);
}

TEST(TimeStamps, RoundToTheMillisecond) {
    // A hair before midnight belongs to the next day once rounded.
    const TDateTime v = EncodeDate(2024, 2, 28) + (MSecsPerDay - 0.4) / MSecsPerDay;
    int y, m, d;
    DecodeDate(v, y, m, d);
    EXPECT_EQ((std::tuple{y, m, d}), (std::tuple{2024, 2, 29}));
    // 86,399,999.6 ms rounds to 86,400,000, a full day. It has to carry into the date and leave 0
    // here, since a time of 86,400,000 would lie outside the day.
    EXPECT_EQ(DateTimeToTimeStamp(v).Time, 0);
    EXPECT_THROW(DateTimeToTimeStamp(std::numeric_limits<double>::quiet_NaN()), EConvertError);
}

TEST(QtConversions, RoundTrip) {
    const QDateTime qdt(QDate(2031, 7, 14), QTime(13, 45, 12, 345));
    const TDateTime v = QDateTimeToDateTime(qdt);
    // Most times have no exact binary fraction of a day, so exact equality depends on rounding
    // back to the millisecond.
    EXPECT_EQ(DateTimeToQDateTime(v), qdt);
    EXPECT_EQ(DateTimeToQDate(v), QDate(2031, 7, 14));
    EXPECT_EQ(DateTimeToQTime(v), QTime(13, 45, 12, 345));
    EXPECT_DOUBLE_EQ(QDateToDateTime(QDate(1899, 12, 30)), 0.0);
    EXPECT_THROW(QDateToDateTime(QDate()), EConvertError);
    const TDateTime now = Now();
    // The clock moves between the two readings, so they may differ by up to a minute.
    EXPECT_NEAR(now, QDateTimeToDateTime(QDateTime::currentDateTime()), 1.0 / 24 / 60);
}

TEST(FormatDateTime, ExpandsEverySpecifier) {
    const TFormatSettings us = TFormatSettings::EnglishUS();
    const TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
    struct Case {
        const char* format;
        const char* expected;
    };
    // A marker anywhere in the format switches the hours to a 12-hour clock: 14:07 is "14:07"
    // under "hh:mm" but "2:07 PM" under "h:mm AM/PM". The case of the marker follows the format.
    // Quoted text is copied without its quotes, and "z" leaves 45 unpadded where "zzz" gives
    // "045".
    const Case cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045"},
        {"d/m/yy", "5/3/24"},
        {"ddd dddd mmm mmmm", "Tue Tuesday Mar March"},
        {"hh:mm", "14:07"},  // m after h is minutes
        {"h:mm AM/PM", "2:07 PM"},
        {"h:mm am/pm", "2:07 pm"},
        {"h a/p", "2 p"},
        {"h:nn ampm", "2:07 PM"},
        {"ddddd", "3/5/2024"},
        {"dddddd", "Tuesday, March 5, 2024"},
        {"t|tt", "2:07 PM|2:07:09 PM"},
        {"c", "3/5/2024 2:07:09 PM"},
        {"'at' h \"o'clock\"", "at 14 o'clock"},
        {"z", "45"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), v, us), QString::fromUtf8(c.expected))
            << c.format;
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5), us), QStringLiteral("3/5/2024"));  // midnight: no time
    // Hour 0 is written as 12 on a 12-hour clock.
    EXPECT_EQ(FormatDateTime(QStringLiteral("hh AM/PM"), EncodeTime(0, 30, 0, 0), us),
              QStringLiteral("12 AM"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy"), EncodeDate(1, 1, 1), us), QStringLiteral("0001"));
}

TEST(DateText, RoundTripsInTwoLocales) {
    const TFormatSettings us = TFormatSettings::EnglishUS();
    const TFormatSettings de = germanDates();
    // Year 1 is written as "0001" and must come back as year 1, not be expanded like a two-digit
    // year. 3 October would turn into 10 March if writer and reader disagreed on the field order.
    const TDateTime dates[] = {EncodeDate(2024, 2, 29), EncodeDate(1, 1, 1), EncodeDate(9999, 12, 31),
                               EncodeDate(1899, 12, 30), EncodeDate(2010, 10, 3)};
    for (TDateTime d : dates) {
        EXPECT_EQ(StrToDate(DateToStr(d, us), us), d) << DateToStr(d, us).toStdString();
        EXPECT_EQ(StrToDate(DateToStr(d, de), de), d) << DateToStr(d, de).toStdString();
    }
    EXPECT_EQ(DateToStr(EncodeDate(2024, 2, 9), us), QStringLiteral("2/9/2024"));
    EXPECT_EQ(DateToStr(EncodeDate(2024, 2, 9), de), QStringLiteral("09.02.2024"));
    const TDateTime dt = EncodeDateTime(2024, 2, 9, 17, 5, 30, 0);
    EXPECT_EQ(StrToDateTime(DateTimeToStr(dt, us), us), dt);
    EXPECT_EQ(StrToDateTime(DateTimeToStr(dt, de), de), dt);
    EXPECT_EQ(DateTimeToStr(dt, de), QStringLiteral("09.02.2024 17:05:30"));
}

TEST(DateText, ParsesAndRejects) {
    const TFormatSettings us = TFormatSettings::EnglishUS();
    const TFormatSettings de = germanDates();
    struct Case {
        const char* text;
        const TFormatSettings* fs;
        bool ok;
        int y, m, d;
    };
    // Fields are taken in the order the settings give. 25/12/2023 therefore fails under US
    // settings as month 25 and is not quietly swapped, while spaces around the numbers are
    // accepted.
    const Case cases[] = {
        {"12/25/2023", &us, true, 2023, 12, 25},
        {" 1 / 2 / 2023 ", &us, true, 2023, 1, 2},
        {"25.12.2023", &de, true, 2023, 12, 25},
        {"25/12/2023", &us, false, 0, 0, 0},
        {"2/30/2024", &us, false, 0, 0, 0},
        {"12/25/2023x", &us, false, 0, 0, 0},
        {"12.25.2023", &us, false, 0, 0, 0},
        {"", &us, false, 0, 0, 0},
        {"12/", &us, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TDateTime v = 0;
        EXPECT_EQ(TryStrToDate(QString::fromUtf8(c.text), v, *c.fs), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, EncodeDate(c.y, c.m, c.d)) << c.text;
        }
    }
    EXPECT_THROW(StrToDate(QStringLiteral("31/31/2024"), us), EConvertError);
    // No year: the current one. Two digits: within the century window around the current year.
    const int year = QDate::currentDate().year();
    EXPECT_EQ(StrToDate(QStringLiteral("3/4"), us), EncodeDate(year, 3, 4));
    // Every two-digit year lands in the hundred years from window years back, both ways across
    // the century boundary (a year 80 written today is in the past, not 54 years ahead).
    for (int yy = 0; yy < 100; ++yy) {
        int y, m, d;
        // Pads to two digits, so 5 is read from "3/4/05".
        DecodeDate(StrToDate(QStringLiteral("3/4/%1").arg(yy, 2, 10, QLatin1Char('0')), us), y, m, d);
        // Together with the two bounds below this leaves exactly one possible year, since a span
        // of a hundred years holds each ending once.
        EXPECT_EQ(y % 100, yy);
        EXPECT_GE(y, year - us.TwoDigitYearCenturyWindow) << yy;
        EXPECT_LT(y, year - us.TwoDigitYearCenturyWindow + 100) << yy;
    }
    // With 2026 and a window of 50 the span starts at 1976. So 76 stays in 1976, while 75 would
    // fall just before the start and moves to 2075.
    EXPECT_EQ(ExpandTwoDigitYear(80, 2026, 50), 1980);
    EXPECT_EQ(ExpandTwoDigitYear(76, 2026, 50), 1976);
    EXPECT_EQ(ExpandTwoDigitYear(75, 2026, 50), 2075);
    EXPECT_EQ(ExpandTwoDigitYear(80, 2026, 0), 2080);
}

TEST(TimeText, ParsesClockAndMarkers) {
    const TFormatSettings us = TFormatSettings::EnglishUS();
    struct Case {
        const char* text;
        bool ok;
        int h, n, s, ms;
    };
    // 12 AM is hour 0 and 12 PM stays 12. With a marker, 13 is out of range; without one, hours
    // end at 23. The marker may stand before or after the time, in either case.
    const Case cases[] = {
        {"14:05", true, 14, 5, 0, 0},    {"2:05:07 PM", true, 14, 5, 7, 0},
        {"12:00 AM", true, 0, 0, 0, 0},  {"12:30 pm", true, 12, 30, 0, 0},
        {"AM 9:15", true, 9, 15, 0, 0},  {"1:02:03.250", true, 1, 2, 3, 250},
        {"13:00 PM", false, 0, 0, 0, 0}, {"24:00", false, 0, 0, 0, 0},
        {"10:60", false, 0, 0, 0, 0},    {"10:", false, 0, 0, 0, 0},
        {"ten", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TDateTime v = 0;
        EXPECT_EQ(TryStrToTime(QString::fromUtf8(c.text), v, us), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
        }
    }
    EXPECT_THROW(StrToTime(QStringLiteral("25:00"), us), EConvertError);
    // A time alone is accepted and gets day 0, so the result is just the fraction.
    EXPECT_EQ(StrToDateTime(QStringLiteral("17:30"), us), EncodeTime(17, 30, 0, 0));
}

TEST(FormatSettings, FromLocaleConvertsPatterns) {
    const TFormatSettings de = TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(de.DecimalSeparator, u',');
    EXPECT_EQ(de.DateSeparator, u'.');
    // The locale's own separator becomes '/' in the pattern and is kept in DateSeparator, the same
    // form that germanDates uses.
    EXPECT_EQ(de.ShortDateFormat, QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(de.LongMonthNames[2], QStringLiteral("März"));
    // The name arrays start at 0 with Sunday, whereas DayOfWeek starts at 1, so a lookup by
    // weekday must subtract one.
    EXPECT_EQ(de.LongDayNames[0], QStringLiteral("Sonntag"));
    const TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    EXPECT_EQ(DateToStr(v, de), QStringLiteral("05.03.2024"));
    EXPECT_EQ(StrToDate(DateToStr(v, de), de), EncodeDate(2024, 3, 5));
    EXPECT_EQ(TimeToStr(v, de), QStringLiteral("14:07:09"));

    const TFormatSettings us = TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.ShortDateFormat, QStringLiteral("M/d/yyyy"));
    EXPECT_EQ(DateToStr(v, us), QStringLiteral("3/5/2024"));
    EXPECT_EQ(TimeToStr(v, us), QStringLiteral("2:07:09 PM"));
    // Holds because v has no milliseconds; the long time format would drop them.
    EXPECT_EQ(StrToDateTime(DateTimeToStr(v, us), us), v);
}

TEST(FormatSettings, EveryLocaleReadsBackWhatItWrites) {
    const QLocale locales[] = {
        QLocale(QLocale::French, QLocale::France),   QLocale(QLocale::Polish, QLocale::Poland),
        QLocale(QLocale::Finnish, QLocale::Finland), QLocale(QLocale::Japanese, QLocale::Japan),
        QLocale(QLocale::Spanish, QLocale::Spain),   QLocale(QLocale::English, QLocale::UnitedKingdom),
        QLocale(QLocale::Swedish, QLocale::Sweden),  QLocale(QLocale::Dutch, QLocale::Netherlands),
        QLocale(QLocale::Chinese, QLocale::China),   QLocale(QLocale::Greek, QLocale::Greece),
    };
    // 2 January shows a swapped day and month, which 31 December could not do without failing
    // outright. The last value is midnight, whose text may be a date alone.
    const TDateTime values[] = {EncodeDateTime(2024, 12, 31, 23, 59, 58, 0),
                                EncodeDateTime(1999, 1, 2, 0, 0, 1, 0), EncodeDate(2010, 10, 3)};
    for (const QLocale& locale : locales) {
        const TFormatSettings fs = TFormatSettings::FromLocale(locale);
        for (TDateTime v : values) {
            const QString text = DateTimeToStr(v, fs);
            TDateTime back = 0;
            EXPECT_TRUE(TryStrToDateTime(text, back, fs))
                << locale.name().toStdString() << " " << text.toStdString();
            // Reading without an error is not enough, as a swapped date could still be valid.
            EXPECT_EQ(back, v) << locale.name().toStdString() << " " << text.toStdString();
        }
        // The long date names the month and carries the year.
        EXPECT_TRUE(FormatDateTime(QStringLiteral("dddddd"), values[0], fs).contains(u"2024"_qs))
            << locale.name().toStdString();
    }
}

}  // namespace

}  // namespace date_time_test
