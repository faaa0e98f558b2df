/*
 * Tests how numbers are read from loose text, how dates are written, how lists are sorted by value
 * or frequency, and how random keys are drawn. Reading is tried under English and French settings
 * and reports failure through the SysMiss and MissingInt values instead of throwing. The key tests
 * share one generator state, so they seed it before drawing, and a fixed seed makes their results
 * repeatable.
 */
#include "core/FastStringList.h"
#include "core/KMiscNumbers.h"

#include "support/QtPrint.h"

#include <QSet>

#include <array>
#include <cmath>

#include <gtest/gtest.h>

namespace k_misc_numbers_test {

using namespace KMisc;

namespace {

kv::rt::TFormatSettings english() {
    return kv::rt::TFormatSettings::EnglishUS();
}

// Starts from the English settings, so whatever is not overridden here stays English. In the time
// format nn stands for minutes; MM is the month in the date format.
kv::rt::TFormatSettings french() {
    kv::rt::TFormatSettings fs = kv::rt::TFormatSettings::EnglishUS();
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u' ';
    fs.DateSeparator = u'/';
    fs.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return fs;
}

// Either mark is read as the decimal mark, whatever the locale. Grouping is not understood:
// 1.250,5 has two marks and gives SysMiss, not 1250.5.
TEST(Numbers, RobustStrToFloatAcceptsBothMarksInBothLocales) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"3,5", 3.5},     {"3.5", 3.5},  {"-0,25", -0.25},   {" 12 ", 12},         {"1e3", 1000},
        {"abc", SysMiss}, {"", SysMiss}, {"1,5,5", SysMiss}, {"1.250,5", SysMiss},
    };
    for (const auto& fs : {english(), french()})
        for (const auto& c : cases) EXPECT_EQ(RobustStrToFloat(c.text, fs), c.expected) << c.text;
}

// The limit is the last position, counted from 1, at which the number may start: abcde5 fails with
// 3 and succeeds with 6. A comma between digits is skipped, so 1,250 gives 1250, and a hyphen is a
// sign just when a digit follows.
TEST(Numbers, GetFirstInteger) {
    struct Case {
        const char* text;
        int limit;
        int expected;
    } cases[] = {
        {"about 1,250 people", 100, 1250},
        {"-12kg", 100, -12},
        {"abcde5", 3, MissingInt},  // first digit at position 6
        {"abcde5", 6, 5},
        {"x 12, 14", 100, 12},  // a comma not between digits ends the number
        {"page 7 of 9", 100, 7},
        {"no digits", 100, MissingInt},
        {"", 100, MissingInt},
        {"99999999999", 100, MissingInt},  // no integer
        {"a-b 3", 100, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(GetFirstInteger(c.text, c.limit), c.expected) << c.text;
}

// Here a comma between digits is a decimal mark, unlike in GetFirstInteger: 3,75 gives 3.75.
TEST(Numbers, GetFirstNumber) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"costs 3.75 euro", 3.75}, {"costs 3,75 euro", 3.75}, {"-2.5 degrees", -2.5}, {"grew 12%", 12},
        {"none", SysMiss},         {"end. 4", SysMiss},  // a full stop before any digit ends
    };
    for (const auto& fs : {english(), french()})
        for (const auto& c : cases) EXPECT_EQ(GetFirstNumber(c.text, fs), c.expected) << c.text;
}

TEST(Numbers, DateOrTimeToStr) {
    const kv::rt::TDateTime day = kv::rt::EncodeDate(2008, 1, 15);
    // A time of midnight is left out altogether. Zero seconds are dropped in the English form but
    // kept in the French one below.
    EXPECT_EQ(DateOrTimeToStr(day, english()), "1/15/2008");
    EXPECT_EQ(DateOrTimeToStr(day + kv::rt::EncodeTime(15, 45, 0, 0), english()), "1/15/2008 3:45 PM");
    EXPECT_EQ(DateOrTimeToStr(day + kv::rt::EncodeTime(15, 45, 7, 0), english()), "1/15/2008 3:45:07 PM");
    EXPECT_EQ(DateOrTimeToStr(day + kv::rt::EncodeTime(9, 5, 0, 0), french()), "15/01/2008 09:05:00");
}

TEST(Numbers, NowStrIsTodaysDayNumber) {
    // Day 0 is 30 December 1899, which makes 15 January 2008 day 39462. This date is read first,
    // so a midnight in between can only make the other value larger.
    const qint64 today = QDate(1899, 12, 30).daysTo(QDate::currentDate());
    const qint64 got = NowStr().toLongLong();
    EXPECT_TRUE(got == today || got == today + 1);  // midnight may pass between the two reads
}

TEST(Numbers, SortCallbacks) {
    FastStringList numbers;
    for (const char* t : {"10", "9.5", "x", "-1"}) numbers.Add(t);
    // Sorting is by value, as text order would put 10 before 9.5. The text x lands before -1.
    numbers.CustomSort(CompareFloats);
    EXPECT_EQ(numbers.ToStringList(), (QStringList{"x", "-1", "9.5", "10"}));  // non-numbers as missing

    FastStringList freq;
    const std::pair<const char*, int> items[] = {{"b", 2}, {"a", 2}, {"c", 5}, {"d", 1}};
    for (const auto& [t, f] : items) freq.AddTagged(t, f);
    // Entries b and a both have frequency 2 and come out in text order, although b was added
    // first.
    freq.CustomSort(CompareFreq);
    EXPECT_EQ(freq.ToStringList(), (QStringList{"d", "a", "b", "c"}));
    // Just the frequencies are reversed; a still precedes b, so this is not the previous list read
    // backwards.
    freq.CustomSort(CompareDFreq);
    EXPECT_EQ(freq.ToStringList(), (QStringList{"c", "a", "b", "d"}));
}

TEST(RandomKey, AlphabetAndShape) {
    RandSeed(7);
    // Q stands where W would be, so the 62 positions hold 61 different characters.
    const QString alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVQXYZabcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 1000; ++i) {
        const QString key = RandomKey();
        ASSERT_EQ(key.size(), 10);
        for (QChar c : key) ASSERT_TRUE(alphabet.contains(c)) << key.toStdString();
    }
    RandSeed(7);
    const QString a = RandomKey();
    RandSeed(7);
    EXPECT_EQ(RandomKey(), a);
}

// Randomize never seeds again: the keys after it continue the sequence they were in, so two
// seedings at the same clock tick cannot make keys repeat.
TEST(RandomKey, RandomizeDoesNotSeedAgain) {
    RandSeed(11);
    const QString first = RandomKey(), second = RandomKey();
    // Seeding with 11 again replays the sequence. After the first key, Randomize must leave the
    // position alone, so that the next key is the second one.
    RandSeed(11);
    EXPECT_EQ(RandomKey(), first);
    Randomize();
    EXPECT_EQ(RandomKey(), second);
    // With about 8e17 possible keys, a repeat among 2000 would point to reseeding, not to chance.
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        Randomize();
        seen.insert(RandomKey());
    }
    EXPECT_EQ(seen.size(), 2000);
}

// 10^6 keys from a fixed seed: no "W", and the characters follow the alphabet's 62 positions
// (Q twice as likely as any other) by a chi-square test.
TEST(RandomKey, DistributionFollowsTheAlphabetPositions) {
    RandSeed(20261213);
    const QString alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVQXYZabcdefghijklmnopqrstuvwxyz";
    std::array<qint64, 128> counts{};
    const int keys = 1000000;
    for (int i = 0; i < keys; ++i)
        for (QChar c : RandomKey()) ++counts[c.unicode() & 0x7F];
    EXPECT_EQ(counts['W'], 0);
    const double total = keys * 10.0;
    double chi2 = 0;
    int categories = 0;
    for (int c = 0; c < 128; ++c) {
        const int positions = int(alphabet.count(QChar(char16_t(c))));
        // Characters outside the alphabet have an expected count of 0, which would be a divisor
        // below.
        if (positions == 0) continue;
        // With 10,000,000 characters this is about 161,290 for one position and twice that for Q.
        const double expected = total * positions / 62.0;
        chi2 += (counts[c] - expected) * (counts[c] - expected) / expected;
        ++categories;
    }
    // Q is one category with two positions, so 62 positions give 61 categories and 60 degrees of
    // freedom.
    ASSERT_EQ(categories, 61);
    // 60 degrees of freedom: 99.6 is the 0.1 % critical value.
    EXPECT_LT(chi2, 99.6);
    EXPECT_NEAR(double(counts['Q']) / counts['R'], 2.0, 0.05);
}

}  // namespace

}  // namespace k_misc_numbers_test
