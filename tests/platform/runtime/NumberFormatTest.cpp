/*
 * Compares text made from numbers, and numbers read from text, with literal results. Separators
 * and currency layout come from the TFormatSettings passed to a call, so the same value is tried
 * with US and German settings. Failed conversions show up in three ways: the plain functions throw
 * EConvertError, the Try forms return false, and the Def form returns the caller's default.
 */
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace number_format_test {

using namespace kv::rt;

namespace {

// Point and comma swap their US roles here, so a function that ignored its settings would give
// visibly wrong text. The two currency formats place the symbol after the number and a space, with
// a leading minus for negatives: -1.234,50 €.
TFormatSettings german() {
    TFormatSettings fs;
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    fs.CurrencyString = QStringLiteral("€");
    fs.CurrencyFormat = 3;
    fs.NegCurrFormat = 8;
    return fs;
}

struct FloatCase {
    double value;
    const char* expected;
};

TEST(FloatToStr, PrintsGeneralFormatWithFifteenDigits) {
    const double inf = std::numeric_limits<double>::infinity();
    // Plain notation holds up to 15 integer digits: 1e14 is written out, 1e15 switches to an
    // exponent. On the small side, 0.0001 stays plain and 1e-5 does not. Trailing zeros are
    // dropped, and minus zero loses its sign.
    const FloatCase cases[] = {
        {0.1, "0.1"},
        {1e15, "1E15"},
        {1e14, "100000000000000"},
        {1e-5, "1E-5"},
        {0.0001, "0.0001"},
        {123456789012345678.0, "1.23456789012346E17"},
        {-0.0, "0"},
        {0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {inf, "INF"},
        {-inf, "-INF"},
        {-1.5, "-1.5"},
        {2.675, "2.675"},
        {1.0 / 3.0, "0.333333333333333"},
        {999999999999999.9, "1E15"},  // rounding to 15 digits carries into a new digit
        {1.5e-300, "1.5E-300"},
        {12345.678, "12345.678"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.value, TFormatSettings::Invariant()), QString::fromUtf8(c.expected))
            << c.expected;
}

TEST(FloatToStr, UsesTheDecimalSeparatorItIsGiven) {
    EXPECT_EQ(FloatToStr(3.25, german()), QStringLiteral("3,25"));
    EXPECT_EQ(FloatToStr(1.5e-7, german()), QStringLiteral("1,5E-7"));
}

TEST(FloatToStrF, FormatsEachKind) {
    const TFormatSettings us = TFormatSettings::EnglishUS();
    // Precision 4 counts all mantissa digits, so 1.2345 rounds to 1.235; the 2 is the least number
    // of exponent digits.
    EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 4, 2, us), QStringLiteral("1.235E+03"));
    EXPECT_EQ(FloatToStrF(-0.00012, ffExponent, 3, 0, us), QStringLiteral("-1.20E-4"));
    EXPECT_EQ(FloatToStrF(1234.5, ffFixed, 15, 2, us), QStringLiteral("1234.50"));
    // The double nearest 2.675 lies just below the half, yet the result is 2.68, as rounding its
    // 15-digit form 2.67500000000000 gives.
    EXPECT_EQ(FloatToStrF(2.675, ffFixed, 15, 2, us), QStringLiteral("2.68"));
    EXPECT_EQ(FloatToStrF(-0.001, ffFixed, 15, 2, us), QStringLiteral("0.00"));
    EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, us), QStringLiteral("1,234,567.89"));
    EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, german()), QStringLiteral("1.234.567,89"));
    EXPECT_EQ(FloatToStrF(-5, ffCurrency, 15, 2, us), QStringLiteral("($5.00)"));
    EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2, german()), QStringLiteral("1.234,50 €"));
    EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, german()), QStringLiteral("-1.234,50 €"));
    // More integer digits than the precision holds fall back to the general format.
    EXPECT_EQ(FloatToStrF(1e20, ffFixed, 15, 2, us), QStringLiteral("1E20"));
}

struct PatternCase {
    const char* format;
    double value;
    const char* expected;
};

TEST(FormatFloat, FollowsThePattern) {
    // A 0 always prints a digit and a # only a needed one, so # gives nothing for zero. Digits
    // fill the places from the right around literals: 1234 in 00-00 becomes 12-34. After a
    // semicolon, the second section formats negatives without a minus of its own, so -3.25 gives
    // (3.3), and the third serves zero. E+ writes the sign of a positive exponent, E- leaves it
    // out.
    const PatternCase cases[] = {
        {"0.00", 1.005, "1.00"},  // 1.005 is stored just below the half
        {"0.00", 2.5, "2.50"},
        {"#.##", 2.5, "2.5"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0", -1234567, "-1,234,567"},
        {"000", 7, "007"},
        {"#", 0, ""},
        {"0", 0.5, "1"},
        {"0.0", -0.04, "0.0"},  // rounds to zero: no minus sign
        {"0.00E+00", 1234.5, "1.23E+03"},
        {"0.00E-00", 1234.5, "1.23E03"},
        {"0.00E+00", 0.00012345, "1.23E-04"},
        {"0.0;(0.0)", -3.25, "(3.3)"},
        {"0.0;(0.0);\"zero\"", 0, "zero"},
        {"\"Total: \"0.0", 3, "Total: 3.0"},
        {"00-00", 1234, "12-34"},
        {"", 0.1, "0.1"},
        {"0.###", 1.23456, "1.235"},
        {"0.0#", 1.2, "1.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.format), c.value, TFormatSettings::EnglishUS()),
                  QString::fromUtf8(c.expected))
            << c.format << " " << c.value;
    // The comma and point in a pattern mark grouping and decimals whatever the settings; the
    // output uses the separators of the settings.
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5, german()), QStringLiteral("1.234,50"));
}

TEST(Format, HandlesEverySpecifier) {
    const TFormatSettings us = TFormatSettings::EnglishUS();
    // Results are computed while the table is built, so an exception from one Format call ends the
    // test before any comparison.
    struct Case {
        QString result;
        const char* expected;
    };
    // For %d the precision counts digits without the sign, giving -0042; for %e it counts all
    // mantissa digits, giving -5.00 for 3. The argument's own width decides %u: -1 becomes 2^32 -
    // 1 as an int and 2^64 - 1 as a qint64. Each * takes an argument before the value, so 6, 1,
    // 2.0 means width 6, one decimal, value 2.0. After an index, counting goes on from there: %0:s
    // is followed by argument 1, which is b.
    const Case cases[] = {
        {Format(QStringLiteral("%d|%5d|%-5d|%.4d"), {42, 42, 42, -42}, us), "42|   42|42   |-0042"},
        {Format(QStringLiteral("%u"), {-1}, us), "4294967295"},
        {Format(QStringLiteral("%u"), {qint64(-1)}, us), "18446744073709551615"},
        {Format(QStringLiteral("%x|%.8X"), {255, 255}, us), "FF|000000FF"},
        {Format(QStringLiteral("%e"), {1234.5}, us), "1.23450000000000E+003"},
        {Format(QStringLiteral("%.3e"), {-0.5}, us), "-5.00E-001"},
        {Format(QStringLiteral("%f|%.1f|%.0f"), {2.5, 2.25, 0.5}, us), "2.50|2.3|1"},
        {Format(QStringLiteral("%g|%g|%.3g"), {0.1, 1e20, 1234.5}, us), "0.1|1E20|1.23E3"},
        {Format(QStringLiteral("%n"), {1234567.891}, us), "1,234,567.89"},
        {Format(QStringLiteral("%m"), {-1234.5}, us), "($1,234.50)"},
        {Format(QStringLiteral("%s|%6s|%-6s|%.2s"), {"abc", "abc", "abc", "abc"}, us),
         "abc|   abc|abc   |ab"},
        {Format(QStringLiteral("%*d|%-*.*f"), {4, 7, 6, 1, 2.0}, us), "   7|2.0   "},
        {Format(QStringLiteral("%1:s %0:s %s"), {"a", "b"}, us), "b a b"},
        {Format(QStringLiteral("100%% of %s"), {QStringLiteral("ä")}, us), "100% of ä"},
        {Format(QStringLiteral("%p"), {static_cast<const void*>(nullptr)}, us), "0000000000000000"},
        {Format(QStringLiteral("%f"), {2.5}, german()), "2,50"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, QString::fromUtf8(c.expected));
}

TEST(Format, RejectsMissingAndMismatchedArguments) {
    const TFormatSettings us = TFormatSettings::EnglishUS();
    EXPECT_THROW(Format(QStringLiteral("%d %d"), {1}, us), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%d"), {"text"}, us), EConvertError);
    // An integer is not converted for %f, nor a double for %s; the argument type must fit the
    // specifier.
    EXPECT_THROW(Format(QStringLiteral("%f"), {3}, us), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%s"), {3.0}, us), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%q"), {3}, us), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("ends with %"), {}, us), EConvertError);
    try {
        Format(QStringLiteral("%d"), {"x"}, us);
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Format '%d' invalid or incompatible with argument"));
    }
}

TEST(StrToInt, AcceptsWhatTheRuntimeAccepts) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // Spaces are accepted before the number but not after it. Hexadecimal may fill all 32 bits, so
    // $FFFFFFFF is -1, while decimal 2147483648, one above INT32_MAX, is refused.
    const Case cases[] = {
        {"42", true, 42},
        {"  -17", true, -17},
        {"+5", true, 5},
        {"$FF", true, 255},
        {"0x1f", true, 31},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"12 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1.5", false, 0},
        {"abc", false, 0},
        {"$", false, 0},
    };
    for (const auto& c : cases) {
        int v = 0;
        EXPECT_EQ(TryStrToInt(QString::fromUtf8(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_THROW(StrToInt(QStringLiteral("z1")), EConvertError);
    EXPECT_EQ(StrToIntDef(QStringLiteral("z1"), -9), -9);
    EXPECT_EQ(StrToInt64(QStringLiteral("-9223372036854775808")), INT64_MIN);
    // This is 2^63, one more than the largest qint64.
    EXPECT_THROW(StrToInt64(QStringLiteral("9223372036854775808")), EConvertError);
}

TEST(StrToFloat, ReadsWithTheGivenSeparatorOnly) {
    const TFormatSettings us = TFormatSettings::EnglishUS();
    struct Case {
        const char* text;
        bool usOk;
        double usValue;
        bool deOk;
        double deValue;
    };
    // Each text is read under both settings. Thousand separators are not skipped, so 3.5 fails in
    // German instead of becoming 35. Too large a number is refused, but one too small becomes 0.
    // Spaces may stand on both sides, unlike for integers.
    const Case cases[] = {
        {"3.5", true, 3.5, false, 0},  {"3,5", false, 0, true, 3.5},    {" -1.25e2 ", true, -125, false, 0},
        {"1e400", false, 0, false, 0}, {"1e-400", true, 0, true, 0},    {".5", true, 0.5, false, 0},
        {"5.", true, 5, false, 0},     {"1,000.5", false, 0, false, 0}, {"", false, 0, false, 0},
        {"1e", false, 0, false, 0},    {"INF", false, 0, false, 0},     {"12abc", false, 0, false, 0},
    };
    for (const auto& c : cases) {
        double v = 0;
        EXPECT_EQ(TryStrToFloat(QString::fromUtf8(c.text), v, us), c.usOk) << c.text;
        if (c.usOk) {
            EXPECT_DOUBLE_EQ(v, c.usValue) << c.text;
        }
        EXPECT_EQ(TryStrToFloat(QString::fromUtf8(c.text), v, german()), c.deOk) << c.text;
        if (c.deOk) {
            EXPECT_DOUBLE_EQ(v, c.deValue) << c.text;
        }
    }
    EXPECT_THROW(StrToFloat(QStringLiteral("3,5"), us), EConvertError);
}

TEST(FloatText, RoundTripsThroughBothLocales) {
    // These values need at most 15 significant digits, which is what FloatToStr keeps; 1.0 / 3.0
    // would return as 0.333333333333333.
    const double values[] = {0.1, -2.5, 1e-5, 123456.789, 1e15, 3.14159265358979, 6.02214076e23};
    for (const TFormatSettings& fs : {TFormatSettings::EnglishUS(), german()})
        for (double v : values) EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(v, fs), fs), v) << v;
}

TEST(Currency, RoundsToFourDecimals) {
    // The fifth decimal decides: 1.23456 goes up to 1.2346, while -1.23454 drops its last digit.
    EXPECT_DOUBLE_EQ(StrToCurr(QStringLiteral("1.23456"), TFormatSettings::EnglishUS()), 1.2346);
    EXPECT_DOUBLE_EQ(RoundToCurrency(-1.23454), -1.2345);
    EXPECT_THROW(StrToCurr(QStringLiteral("1e16"), TFormatSettings::EnglishUS()), EConvertError);
    EXPECT_EQ(CurrToStr(2.5, TFormatSettings::EnglishUS()), QStringLiteral("2.5"));
}

TEST(Booleans, ConvertBothWays) {
    // Without the second argument the result is numeric, and true is -1, not 1.
    EXPECT_EQ(BoolToStr(true), QStringLiteral("-1"));
    EXPECT_EQ(BoolToStr(false, true), QStringLiteral("False"));
    EXPECT_TRUE(StrToBool(QStringLiteral("TRUE")));
    EXPECT_TRUE(StrToBool(QStringLiteral("-1")));
    EXPECT_FALSE(StrToBool(QStringLiteral("0")));
    EXPECT_THROW(StrToBool(QStringLiteral("yes")), EConvertError);
}

TEST(IntToHex, PadsToTheAskedWidth) {
    EXPECT_EQ(IntToHex(255, 4), QStringLiteral("00FF"));
    // The width is only a minimum: all 16 digits appear although 1 was asked.
    EXPECT_EQ(IntToHex(quint64(-1), 1), QStringLiteral("FFFFFFFFFFFFFFFF"));
}

}  // namespace

}  // namespace number_format_test
