/*
 * These tests pin date conversion, ISO text parsing, LIKE matching and wide case mapping of the
 * engine. Dates are checked in both directions between the platform's floating-point value and a
 * day number with a millisecond count. Fixed tables cover the edge cases, and two larger tests
 * compare against lines that a Python script produces at run time. LIKE cases go through both the
 * byte matcher and the wide matcher, which must give the same answer.
 */
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/DateTime.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include "support/ReferenceScript.h"

#include <QElapsedTimer>

namespace dates_like_test {

namespace {

using kv::rt::EncodeDate;
using kv::rt::EncodeDateTime;
using kv::rt::EncodeTime;

// Callers first assert the number of lines returned, then split each line at its tabs, so a script
// that yields too few lines fails the test instead of letting its loop pass with nothing checked.
QStringList Reference(const QStringList& args) {
    return kvtest::RunFixtureScriptLines(QStringLiteral("../dbengine/core/reference_values.py"), args, 60000);
}

TEST(ZORDatesTest, DayNumbersAndTimes) {
    // The platform counts days from 1899-12-30 and the engine from 0001-01-01 as day 1, so the two
    // differ by 693594.
    EXPECT_EQ(DateToZORDate(EncodeDate(1899, 12, 30)), 693594);
    EXPECT_EQ(DateToZORDate(EncodeDate(1, 1, 1)), 1);
    EXPECT_EQ(ZORDateToDate(693594), 0.0);
    // Before 1899-12-30 the fraction keeps the value's sign.
    const TZORDateTime early = DateTimeToZORDateTime(-1.25);
    // The whole part, -1, gives 693594 - 1 = 693593. The rest, -0.25 of 86400000 ms, gives
    // -21600000.
    EXPECT_EQ(early.Date, 693593);
    EXPECT_EQ(early.Time, -21600000);
    EXPECT_DOUBLE_EQ(ZORDateTimeToDateTime(early), -1.25);
    // A hair before midnight rounds up to a whole day of milliseconds.
    EXPECT_EQ(TimeToZORTime(0.99999999999), 86400000);
    // Halves go to the even millisecond.
    EXPECT_EQ(TimeToZORTime(0.5 / 86400000.0), 0);
    EXPECT_EQ(TimeToZORTime(1.5 / 86400000.0), 2);
    EXPECT_DOUBLE_EQ(ZORTimeToTime(43200000), 0.5);
    // Whole days are dropped: 108000000 ms is 1.25 days, and only 0.25 comes back.
    EXPECT_DOUBLE_EQ(ZORTimeToTime(86400000 + 21600000), 0.25);
}

TEST(ZORDatesTest, IsoParsers) {
    // A row with ok false carries 0 as a placeholder value, which is not compared.
    struct {
        const char* text;
        int kind;  // 0 date, 1 time, 2 timestamp
        bool ok;
        double value;
    } cases[] = {
        {"2024-02-29", 0, true, EncodeDate(2024, 2, 29)},
        {"2024/02/29", 0, true, EncodeDate(2024, 2, 29)},
        {"2024-02-29x", 0, true, EncodeDate(2024, 2, 29)},  // one trailing character slips through
        {"2024-02-29xy", 0, false, 0},
        {"2024-2-29", 0, false, 0},
        {"24-02-29", 0, false, 0},
        {"", 0, false, 0},
        {"12:34:56", 1, true, EncodeTime(12, 34, 56, 0)},
        {"12.34.56", 1, true, EncodeTime(12, 34, 56, 0)},
        {"1:34:56", 1, false, 0},
        {"2024-02-29 23:59:58", 2, true, EncodeDateTime(2024, 2, 29, 23, 59, 58, 0)},
        {"2024-02-29T23:59:58", 2, true, EncodeDateTime(2024, 2, 29, 23, 59, 58, 0)},
        {"2024-02-29", 2, false, 0},
    };
    for (const auto& c : cases) {
        // Starting from -1 for every row means a parser that returns true without storing a result
        // cannot pass on a value left by the row before.
        double v = -1;
        const QString text = QString::fromLatin1(c.text);
        const bool ok = c.kind == 0   ? ISODateStrToDate(text, v)
                        : c.kind == 1 ? ISOTimeStrToTime(text, v)
                                      : ISOTimeStampStrToDateTime(text, v);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    // Only serves as the output argument below; its content is not looked at, since each of those
    // calls must throw.
    double v = 0;
    // A well-formed text naming no real date or time is the engine's error, with the platform's text.
    const struct {
        // Same numbering of kinds as in the table above. The timestamp parser reports 30049 for
        // either half, so only the message tells whether the date or the time was impossible.
        int kind;
        const char* text;
        int code;
        const char* message;
    } impossible[] = {
        {0, "2024-02-30", 30056, "Invalid argument to date encode - Native error: 30056"},
        {1, "24:00:00", 30057, "Invalid argument to time encode - Native error: 30057"},
        {2, "2023-02-29 10:00:00", 30049, "Invalid argument to date encode - Native error: 30049"},
        {2, "2024-02-29 10:61:00", 30049, "Invalid argument to time encode - Native error: 30049"},
    };
    for (const auto& c : impossible) {
        const QString text = QString::fromLatin1(c.text);
        try {
            if (c.kind == 0)
                ISODateStrToDate(text, v);
            else if (c.kind == 1)
                ISOTimeStrToTime(text, v);
            else
                ISOTimeStampStrToDateTime(text, v);
            // Reached only when the parser returns, with true or false. A plain false is not
            // enough for text that has the right shape but names no real date or time.
            ADD_FAILURE() << c.text << ": nothing raised";
        } catch (const EZORException& e) {
            EXPECT_EQ(e.NativeError, c.code) << c.text;
            EXPECT_EQ(e.Message(), c.message) << c.text;
        }
    }
}

TEST(ZORDatesTest, AgreeWithPythonDatetime) {
    // The last argument is the number of samples, which must match the size asserted next.
    const QStringList lines = Reference({"dates", "20261213", "2000"});
    ASSERT_EQ(lines.size(), 2000);
    for (const QString& line : lines) {
        // The fields are the timestamp text, the expected day number and the milliseconds since
        // midnight.
        const QStringList f = line.split(u'\t');
        const qint32 day = f[1].toInt();
        const qint32 ms = f[2].toInt();
        double stamp = 0, date = 0;
        ASSERT_TRUE(ISOTimeStampStrToDateTime(f[0], stamp)) << f[0].toStdString();
        // The first ten characters are the date part. The cut is needed because the date parser
        // refuses text with more than one extra character.
        ASSERT_TRUE(ISODateStrToDate(f[0].left(10), date)) << f[0].toStdString();
        EXPECT_EQ(DateToZORDate(date), day) << f[0].toStdString();
        // For 06:00 on day 693593 the script's ms is 21600000, while the split must give
        // -21600000, as in the -1.25 case of the first test.
        const TZORDateTime dt = DateTimeToZORDateTime(stamp);
        EXPECT_EQ(dt.Date, day) << f[0].toStdString();
        // Before 1899-12-30 the time of day counts negatively.
        EXPECT_EQ(dt.Time, day < 693594 ? -ms : ms) << f[0].toStdString();
        // The way back: the day number is decoded to year, month and day, and encoding those must
        // return the same number. The year is padded to four digits to compare with the text, so
        // year 987 reads 0987.
        int y, m, d;
        kv::rt::DecodeDate(ZORDateToDate(day), y, m, d);
        EXPECT_EQ(QString::asprintf("%04d", y), f[0].left(4));
        EXPECT_EQ(kv::rt::EncodeDayNumber(y, m, d), day);
    }
}

// An escape of 0 stands for no escape character and also switches the matcher's escape flag off,
// so a backslash in the pattern is then ordinary text.
bool Like(const char* text, const char* pattern, bool caseInsensitive = false, char escape = 0) {
    return IsStrMatchPattern(text, pattern, escape != 0, escape, caseInsensitive);
}

// The matcher takes bare pointers without lengths. utf16() supplies terminated text, and the
// referenced strings outlive the call.
bool WideLike(const QString& text, const QString& pattern, bool caseInsensitive = false,
              char16_t escape = 0) {
    return IsWideStrMatchPattern(reinterpret_cast<const char16_t*>(text.utf16()),
                                 reinterpret_cast<const char16_t*>(pattern.utf16()), escape != 0, escape,
                                 caseInsensitive);
}

TEST(ZORLikeTest, Cases) {
    // The rows with a doubled percent deserve care when the matcher changes: a%% is expected to
    // match ab but not a, while a single trailing percent also accepts nothing.
    struct {
        const char* text;
        const char* pattern;
        bool ci;
        char escape;
        bool expected;
    } cases[] = {
        {"abc", "a%c", false, 0, true},
        {"abc", "a_c", false, 0, true},
        {"abc", "%", false, 0, true},
        {"abc", "%%", false, 0, true},
        {"abc", "a%", false, 0, true},
        {"", "%", false, 0, true},
        {"", "", false, 0, true},
        {"", "_", false, 0, false},
        {"", "%%", false, 0, false},
        {"a", "a%%", false, 0, false},
        {"ab", "a%%", false, 0, true},
        {"a", "a%", false, 0, true},
        {"abc", "ab", false, 0, false},
        {"ab", "abc", false, 0, false},
        {"abc", "%b%", false, 0, true},
        {"abc", "%_%_%_%", false, 0, true},
        {"ab", "%_%_%_%", false, 0, false},
        {"a%b", "a\\%b", false, '\\', true},
        {"axb", "a\\%b", false, '\\', false},
        {"a_b", "a\\_b", false, '\\', true},
        {"axb", "a\\_b", false, '\\', false},
        {"a\\b", "a\\\\b", false, '\\', true},
        {"ab", "ab\\", false, '\\', false},
        {"a\\", "a\\", false, '\\', false},  // a trailing escape meets the terminator
        {"a%b", "a!%b", false, '!', true},
        {"a%b", "a\\%b", false, 0, false},
        {"ABC", "a%", true, 0, true},
        {"ABC", "a%", false, 0, false},
        {"abc", "A_C", true, 0, true},
        {"abc", "abc", false, 0, true},
        {"abc", "ABC", false, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Like(c.text, c.pattern, c.ci, c.escape), c.expected) << c.text << " LIKE " << c.pattern;
        // The table is plain ASCII, so widening text, pattern and escape keeps each character's
        // value and the same expected result holds.
        EXPECT_EQ(
            WideLike(QString::fromLatin1(c.text), QString::fromLatin1(c.pattern), c.ci, char16_t(c.escape)),
            c.expected)
            << "wide: " << c.text << " LIKE " << c.pattern;
    }
}

TEST(ZORLikeTest, CodePageAndWideTextAgree) {
    // 0xC4 and 0xE4 are Ä and ä in Windows-1252.
    EXPECT_TRUE(Like("\xC4rger", "\xE4%", true));
    // Without case folding the two letters are different bytes, so the prefix already fails.
    EXPECT_FALSE(Like("\xC4rger", "\xE4%", false));
    EXPECT_TRUE(WideLike(QStringLiteral("Ärger"), QStringLiteral("ä%"), true));
    // The underscore takes exactly one character. This holds only while ß stays one character
    // under case folding; expanded to SS it would leave an S unmatched.
    EXPECT_TRUE(WideLike(QStringLiteral("Straße"), QStringLiteral("STRA_E"), true));
}

TEST(ZORLikeTest, ManyPercentsStayFast) {
    // Trying every skip of every '%' recursively takes exponential time on these.
    const QByteArray text = QByteArray(5000, 'a') + "b";
    // The text has no c, so the match can fail only after the matcher has dealt with all forty %a
    // groups. The second pattern ends in %b and must succeed on the same text.
    const QByteArray pattern = QByteArray("%a").repeated(40) + "%c";
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(Like(text.constData(), pattern.constData()));
    EXPECT_TRUE(Like(text.constData(), (QByteArray("%a").repeated(40) + "%b").constData()));
    // The timer spans both matches, so this bound in milliseconds covers the failing and the
    // succeeding one together.
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(ZORLikeTest, AgreesWithSqlite) {
    const QStringList lines = Reference({"like", "4242", "6000"});
    ASSERT_EQ(lines.size(), 6000);
    for (const QString& line : lines) {
        const QStringList f = line.split(u'\t');
        // Text and pattern travel as hex, so a tab inside them could not upset the split.
        const QByteArray text = QByteArray::fromHex(f[1].toLatin1());
        const QByteArray pattern = QByteArray::fromHex(f[2].toLatin1());
        // The flag is inverted: 0 in the first field marks a case-insensitive comparison.
        const bool ci = f[0] == "0";
        const bool expected = f[3] == "1";
        EXPECT_EQ(Like(text.constData(), pattern.constData(), ci), expected)
            << "'" << text.constData() << "' LIKE '" << pattern.constData() << "' ci=" << ci;
        EXPECT_EQ(WideLike(QString::fromUtf8(text), QString::fromUtf8(pattern), ci), expected);
    }
}

// Upper-casing must not turn ß into SS, so the result has as many code units as the input. A
// character stored as a surrogate pair has to be mapped as a pair, since neither half has a case
// of its own.
TEST(ZORCaseTest, WideCaseKeepsLength) {
    EXPECT_EQ(WideUpperCase(QStringLiteral("straße äb")), QStringLiteral("STRAßE ÄB"));
    EXPECT_EQ(WideLowerCase(QStringLiteral("ÄÖÜ ABC")), QStringLiteral("äöü abc"));
    // QString treats null and empty as equal, so this accepts either as the result.
    EXPECT_EQ(WideUpperCase(QString()), QString());
    // Outside the basic plane: DESERET SMALL LETTER LONG I -> CAPITAL.
    EXPECT_EQ(WideUpperCase(QString::fromUcs4(U"\U00010428")), QString::fromUcs4(U"\U00010400"));
}

}  // namespace

}  // namespace dates_like_test
