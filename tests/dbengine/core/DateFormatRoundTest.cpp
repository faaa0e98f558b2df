/*
 * Tests date pictures and decimal rounding. A TDateFormater splits its picture into tokens once,
 * and the same token list then serves for writing a date, reading one back and working out the
 * data type and the largest width. The date tests follow that path from tokens to text and back,
 * including the errors. The rounding tests begin with chosen midpoints and end with a large set of
 * results from a reference script.
 */
#include "dbengine/core/ZORDateFormat.h"
#include "dbengine/core/ZORDecimalRound.h"
#include "dbengine/core/ZORException.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/FormatSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include "support/ReferenceScript.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <limits>

namespace date_format_round_test {

namespace {

using kv::rt::EncodeDate;
using kv::rt::EncodeTime;
using kv::rt::TDateTime;

// Flattens the tokens to text such as "type:text|type:text", so that one string comparison covers
// kind, spelling and order, and a failure prints both lists.
QString Describe(const TDateFormater& f) {
    QStringList parts;
    for (const TDateFormatToken& t : f.Tokens())
        parts << QStringLiteral("%1:%2").arg(int(t.TokenType)).arg(t.Text);
    return parts.join(u'|');
}

TEST(DateFormaterTest, TokenizesGreedilyWithQuotes) {
    struct {
        const char* picture;
        QVector<TDateFormatToken> tokens;
    } cases[] = {
        {"DD.MM.YYYY", {{dfDD, "DD"}, {dfText, "."}, {dfMM, "MM"}, {dfText, "."}, {dfYYYY, "YYYY"}}},
        {"'Day' DD", {{dfText, "Day"}, {dfText, " "}, {dfDD, "DD"}}},
        // Longest word first; words in any case keep their spelling.
        {"month Mon hh24:mi", {{dfMONTH, "month"}, {dfText, " "}, {dfMON, "Mon"}, {dfText, " "},
                               {dfHH24, "hh24"}, {dfText, ":"}, {dfM, "m"}, {dfText, "i"}}},
        {"AMPM DDD DY DW", {{dfAMPM, "AMPM"}, {dfText, " "}, {dfDDD, "DDD"}, {dfText, " "},
                            {dfDY, "DY"}, {dfText, " "}, {dfDW, "DW"}}},
        // An empty quoted section is a token; the other quote is plain text inside.
        {"''x\"a'b\"", {{dfText, ""}, {dfText, "x"}, {dfText, "a'b"}}},
        // An unclosed quote runs to the end.
        {"YY'rest", {{dfYY, "YY"}, {dfText, "rest"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        QStringList want;
        for (const TDateFormatToken& t : c.tokens) want << QStringLiteral("%1:%2").arg(int(t.TokenType)).arg(t.Text);
        EXPECT_EQ(Describe(TDateFormater(QString::fromUtf8(c.picture))), want.join(u'|')) << c.picture;
    }
    // The length of MONTH, the longest word a picture can contain.
    EXPECT_EQ(DateFormatReservedWordsMaxLength, 5);
    EXPECT_EQ(TDateFormater::GetReservedWord("hh12"), dfHH12);
    // Minutes are written N or NN. MI is no reserved word, which is why "mi" in the picture above
    // splits into a month token and a plain "i".
    EXPECT_EQ(TDateFormater::GetReservedWord("MI"), dfText);
}

TEST(DateFormaterTest, FormatsInEnglishAndGerman) {
    const kv::rt::TFormatSettings en = kv::rt::TFormatSettings::EnglishUS();
    const kv::rt::TFormatSettings de = kv::rt::TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany));
    // Tuesday 2024-03-05 14:07:09 and Sunday 2023-12-31 00:30:00.
    const TDateTime tue = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
    const TDateTime sun = EncodeDate(2023, 12, 31) + EncodeTime(0, 30, 0, 0);
    // HH and H write the hour modulo 12, so 14 becomes "02", and 12:30 becomes "00:30 PM". DY is
    // the day of the year, 31 + 29 + 5 = 65 for 5 March 2024, and DW counts from Monday as 1,
    // which makes Sunday 7.
    struct {
        const char* picture;
        TDateTime value;
        const char* english;
        const char* german;
    } cases[] = {
        {"YYYY-MM-DD HH24:NN:SS", tue, "2024-03-05 14:07:09", "2024-03-05 14:07:09"},
        {"D.M.YY H24:N:S", tue, "5.3.24 14:7:9", "5.3.24 14:7:9"},
        {"DAY, D. MONTH YEAR", tue, "Tuesday, 5. March 2024", "Dienstag, 5. März 2024"},
        {"DDD MON", sun, "Sun Dec", ""},
        {"Q RM DY DW", tue, "1 III 65 2", "1 III 65 2"},
        {"Q RM DY DW", sun, "4 XII 365 7", "4 XII 365 7"},
        {"HH:NN AMPM", EncodeTime(12, 30, 0, 0), "00:30 PM", "00:30 PM"},
        {"HH12 H12 H AMPM", sun, "00 0 0 AM", "00 0 0 AM"},
        {"HH H", tue, "02 2", "02 2"},
        {"H24", EncodeTime(7, 5, 0, 0), "7", "7"},
        {"'YYYY' \"MM\"", tue, "YYYY MM", "YYYY MM"},
    };
    for (const auto& c : cases) {
        const TDateFormater f(QString::fromUtf8(c.picture));
        EXPECT_EQ(f.ToString(c.value, en), QString::fromUtf8(c.english)) << c.picture;
        // An empty German text means that the row is not compared here; the short names are
        // checked after the loop.
        if (*c.german) {
            EXPECT_EQ(f.ToString(c.value, de), QString::fromUtf8(c.german)) << c.picture;
        }
    }
    // The German short names come from the locale, whatever their exact spelling.
    const QString deShort = TDateFormater("DDD MON").ToString(sun, de);
    // The day names start with Sunday at index 0, and the month names with January, so 11 is
    // December.
    EXPECT_EQ(deShort, de.ShortDayNames[0] + " " + de.ShortMonthNames[11]);
    EXPECT_TRUE(deShort.startsWith("So")) << deShort.toStdString();
}

// Two-digit years turn over between 29, read as 2029, and 30, read as 1930. A quarter stands for
// its first month, so Q 3 gives (3 - 1) * 3 + 1 = 7. The single-letter forms take a second digit
// when there is one, as "15.11." shows, and the pm word may be in lower case.
TEST(DateFormaterTest, ReadsTextBack) {
    struct {
        const char* picture;
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"DD.MM.YY", "31.12.29", EncodeDate(2029, 12, 31)},
        {"DD.MM.YY", "31.12.30", EncodeDate(1930, 12, 31)},
        {"D.M.YYYY", "5.7.2024", EncodeDate(2024, 7, 5)},
        {"D.M.YYYY", "15.11.2024", EncodeDate(2024, 11, 15)},
        // No day read: the date part falls back to the zero date.
        {"YYYY Q", "2024 3", 0.0},
        {"YYYY Q DD", "2024 3 01", EncodeDate(2024, 7, 1)},
        {"HH24:NN:SS", "23:59:58", EncodeTime(23, 59, 58, 0)},
        {"H:N AMPM", "9:05 pm", EncodeTime(21, 5, 0, 0)},
        {"HH:NN AMPM", "10:15 AM", EncodeTime(10, 15, 0, 0)},
        // Names are skipped by the length of the word as written, not read.
        {"DAY DD.MM.YYYY", "Mon 02.01.2023", EncodeDate(2023, 1, 2)},
        {"'on' YYYY-MM-DD", "on 2000-02-29", EncodeDate(2000, 2, 29)},
        {"YYYY-MM-DD HH24:NN", "2024-03-05 14:07", EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(TDateFormater(QString::fromUtf8(c.picture)).ToDate(QString::fromUtf8(c.text)), c.expected)
            << c.picture << " / " << c.text;
    }
}

// A wrong AM/PM word is reported by the formatter itself, with the engine's exception and code,
// while bad numbers and dates surface as the platform's EConvertError. Callers have to expect both
// kinds.
TEST(DateFormaterTest, ReadErrors) {
    try {
        TDateFormater("HH:NN AMPM").ToDate("10:15 XM");
        FAIL() << "no error";
    } catch (const EZORException& e) {
        EXPECT_EQ(e.NativeError, 30129);
        EXPECT_TRUE(e.Message().contains("AM/PM word expected, but 'XM' found")) << e.what();
    }
    // Bad digits and impossible dates fail in the platform's conversion.
    EXPECT_THROW(TDateFormater("DD.MM.YYYY").ToDate("3x.12.2024"), kv::rt::EConvertError);
    EXPECT_THROW(TDateFormater("DD.MM.YYYY").ToDate("31.02.2024"), kv::rt::EConvertError);
    // The text ends before the year, which is an error and not a default.
    EXPECT_THROW(TDateFormater("DD.MM.YYYY").ToDate("31.12"), kv::rt::EConvertError);
    // 12 PM read back through the hour modulo 12 that ToString writes is hour 00 + 12.
    EXPECT_THROW(TDateFormater("HH:NN AMPM").ToDate("12:30 PM"), kv::rt::EConvertError);
}

TEST(DateFormaterTest, TypeAndWidth) {
    EXPECT_EQ(TDateFormater("YYYY-MM-DD").GetDataType(), aftDate);
    EXPECT_EQ(TDateFormater("HH24:NN").GetDataType(), aftTime);
    // A picture with neither date nor time words counts as a date and time, as does one that has
    // both.
    EXPECT_EQ(TDateFormater("'at' -").GetDataType(), aftDateTime);
    EXPECT_EQ(TDateFormater("DD HH").GetDataType(), aftDateTime);
    EXPECT_EQ(TDateFormater("YYYY-MM-DD").GetStringMaxSize(), 10);
    // The sum follows the picture word by word, with 1 for each space. MONTH reserves 9, as in
    // September, RM reserves 4, as in VIII, and DAY reserves 12, more than the longest English or
    // German name needs. The total is 43.
    EXPECT_EQ(TDateFormater("MONTH DAY RM Q MON DDD DW DD").GetStringMaxSize(), 9 + 1 + 12 + 1 + 4 + 1 + 1 + 1 + 3 + 1 + 3 + 1 + 2 + 1 + 2);
    // The widths hold for every date of a leap year in both languages' longest names.
    const TDateFormater f("YYYY MONTH DD DAY DY");
    const kv::rt::TFormatSettings de = kv::rt::TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany));
    for (int d = 0; d < 366; ++d) {
        // Adding a whole number moves the date by that many days; 0 to 365 covers the leap year
        // 2024 completely.
        const TDateTime dt = EncodeDate(2024, 1, 1) + d;
        EXPECT_LE(f.ToString(dt, kv::rt::TFormatSettings::EnglishUS()).size(), f.GetStringMaxSize());
        EXPECT_LE(f.ToString(dt, de).size(), f.GetStringMaxSize());
    }
}

TEST(DateFormaterTest, CalendarHelpers) {
    const TDateTime dt = EncodeDate(2024, 12, 31) + EncodeTime(23, 0, 0, 0);
    EXPECT_EQ(YearOf(dt), 2024);
    EXPECT_EQ(MonthOf(dt), 12);
    EXPECT_EQ(DayOfTheYear(dt), 366);
    EXPECT_EQ(DayOfTheWeek(dt), 2);  // a Tuesday
    EXPECT_EQ(HourOf(dt), 23);
    EXPECT_DOUBLE_EQ(StartOfTheYear(dt), EncodeDate(2024, 1, 1));
    // Before 1899-12-30 the time is subtracted from the day number; the day stays right.
    const TDateTime early = EncodeDate(1899, 12, 29) - 0.25;
    // The value is -1.25, and its whole part -1 is 29 December, day 363. Rounding down to -2 would
    // give day 362.
    EXPECT_EQ(DayOfTheYear(early), 363);
}

TEST(DecimalRoundTest, NamedCases) {
    struct {
        double value;
        // A negative count rounds to the left of the point: with -2, 1250 lies between 1200 and
        // 1300, and half-even picks 1200 because 12 is even.
        int places;
        tDecimalRoundingCtrl mode;
        double expected;
    } cases[] = {
        {2.5, 0, drHalfEven, 2},     {2.5, 0, drHalfUp, 3},     {2.5, 0, drHalfDown, 2},
        {3.5, 0, drHalfEven, 4},     {1.5, 0, drHalfUp, 2},     {-2.5, 0, drHalfUp, -3},
        {-2.5, 0, drHalfNeg, -3},    {-2.5, 0, drHalfPos, -2},  {1234, -2, drHalfEven, 1200},
        {1250, -2, drHalfEven, 1200}, {1350, -2, drHalfEven, 1400}, {1.0001, 0, drRndPos, 2},
        {1.0001, 0, drRndUp, 2},     {-1.0001, 0, drRndNeg, -2}, {-1.0001, 0, drRndDown, -1},
        // Not exactly representable, yet on the midpoint or the boundary as written.
        {2.675, 2, drHalfUp, 2.68},  {1.005, 2, drHalfUp, 1.01}, {1.1, 1, drRndPos, 1.1},
        {-1.1, 1, drRndNeg, -1.1},   {0.285, 2, drHalfEven, 0.28}, {0.295, 2, drHalfEven, 0.3},
        {2.675, 2, drNone, 2.675},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecimalRoundDbl(c.value, c.places, c.mode), c.expected)
            << c.value << " " << c.places << " mode " << int(c.mode);
    // NaN never equals itself, so it needs its own check.
    EXPECT_TRUE(std::isnan(DecimalRoundDbl(std::numeric_limits<double>::quiet_NaN(), 2, drHalfUp)));
    EXPECT_EQ(DecimalRoundDbl(std::numeric_limits<double>::infinity(), 2, drHalfUp),
              std::numeric_limits<double>::infinity());
    // A finite value too large to round raises an overflow, whereas infinity is passed through
    // unchanged.
    EXPECT_THROW(DecimalRoundDbl(1e300, 2, drHalfEven), kv::rt::EIntOverflow);
    EXPECT_EQ(double(DecimalRound(2.675L, 2, DecimalRoundDblMaxRelErr, drHalfUp)), 2.68);
}

QStringList Reference(const QStringList& args) {
    return kvtest::RunFixtureScriptLines(QStringLiteral("../dbengine/core/decimal_round_reference.py"), args, 120000);
}

TEST(DecimalRoundTest, AgreesWithPythonDecimal) {
    const QStringList lines = Reference({"20241", "100000"});
    // Without this count, a script that printed nothing would let the loop below pass. The number
    // must match the argument given above.
    ASSERT_EQ(lines.size(), 100000);
    int mismatches = 0;
    for (const QString& line : lines) {
        const QStringList f = line.split(u'\t');
        ASSERT_EQ(f.size(), 4) << line.toStdString();
        const double value = f[0].toDouble();
        const int places = f[1].toInt();
        // The script names the modes by number, so a change in the order of the enum has to be
        // made there as well.
        const auto mode = tDecimalRoundingCtrl(f[2].toInt());
        const double expected = f[3].toDouble();
        const double got = DecimalRoundDbl(value, places, mode);
        // The counter is advanced just for a difference, because && stops at the first false
        // operand. The first ten are printed in detail and the rest are merely counted, which
        // keeps a broad failure readable.
        if (got != expected && ++mismatches <= 10)
            ADD_FAILURE() << line.toStdString() << " gave " << got;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace

}  // namespace date_format_round_test
