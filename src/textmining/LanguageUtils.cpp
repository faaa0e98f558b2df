/*
 * Sorts UTF-16 code units into scripts by comparing them with fixed range tables, and derives a
 * verdict for a whole text from the results. There are two separate classifications.
 * WhichAsianChar gives a letter code, which WhichAsianWords looks for along a text; WhichCharSet
 * gives a class number, which WordCharacterSet counts and IsAsianWord compares with the East Asian
 * class. Each has its own tables, so a range changed for one leaves the other as it was. No state
 * is kept between calls.
 */
#include "textmining/LanguageUtils.h"

#include <array>

namespace LanguageUtils {

namespace {

// Both ends belong to the range. A character above 0xFFFF arrives as two surrogates, 0xD800 to
// 0xDFFF, which lie in none of the tables.
struct Range {
    char16_t first, last;
};

// A table's declared size must match its number of rows: a larger one would still compile and
// leave {0, 0} ranges, which match the null character.
template <std::size_t N>
bool inAny(char16_t u, const std::array<Range, N>& ranges) {
    for (const Range& r : ranges)
        if (u >= r.first && u <= r.last) return true;
    return false;
}

// The jamo block 0x1100 to 0x11FF is not listed, because WhichAsianChar tests it on its own.
constexpr std::array<Range, 5> kKorean2 = {
    {{0x3130, 0x318F}, {0xA960, 0xA97C}, {0xAC00, 0xD751}, {0xD7B0, 0xD7FB}, {0xFFA1, 0xFFDC}}};
constexpr std::array<Range, 2> kKhmer = {{{0x1780, 0x17F9}, {0x19E0, 0x19FF}}};
constexpr std::array<Range, 2> kJapanese = {{{0x3012, 0x30FF}, {0x31DC, 0x31FF}}};
// These ranges fill gaps around the Japanese and Korean ones without overlapping them: 0x3011
// gives C and 0x3012 gives J.
constexpr std::array<Range, 6> kChinese = {{{0x2E80, 0x3011},
                                            {0x3100, 0x312F},
                                            {0x3190, 0x31DB},
                                            {0x3200, 0xA4FF},
                                            {0xF900, 0xFAFF},
                                            {0xFE30, 0xFF1F}}};

constexpr std::array<Range, 7> kLatin = {{{0x0041, 0x005A},
                                          {0x0061, 0x007A},
                                          {0x00C0, 0x024F},
                                          {0x1E00, 0x1EFF},
                                          {0x2C60, 0x2C7F},
                                          {0xA720, 0xA7FF},
                                          {0xAB30, 0xAB6F}}};
constexpr std::array<Range, 8> kArabic = {{{0x0600, 0x06FF},
                                           {0x0750, 0x077F},
                                           {0x08A0, 0x08FF},
                                           {0xFB50, 0xFBC1},
                                           {0xFBD3, 0xFD3F},
                                           {0xFD50, 0xFDC7},
                                           {0xFDF0, 0xFDFD},
                                           {0xFE70, 0xFEFF}}};
// The first range spans Thai, Lao and Tibetan, so IsAsianWord also holds for a purely Thai word.
constexpr std::array<Range, 12> kEastAsian = {{{0x0E00, 0x0FFF},
                                               {0x1100, 0x11FF},
                                               {0x17B2, 0x17F9},
                                               {0x19E0, 0x19FF},
                                               {0x3400, 0x4DBF},
                                               {0x4E00, 0x9FFF},
                                               {0xA960, 0xA97C},
                                               {0xD7B0, 0xD7FB},
                                               {0xF900, 0xFAFF},
                                               {0xFE30, 0xFE6F},
                                               {0xFF00, 0xFF1F},
                                               {0xFFA1, 0xFFDC}}};
constexpr std::array<Range, 7> kCyrillic = {{{0x0400, 0x052F},
                                             {0x1C80, 0x1C8F},
                                             {0x1D2B, 0x1D2B},
                                             {0x1D78, 0x1D78},
                                             {0x2DE0, 0x2DFF},
                                             {0xA640, 0xA69F},
                                             {0xFE2E, 0xFE2F}}};
constexpr std::array<Range, 3> kGreek = {{{0x0370, 0x03FF}, {0x1DBF, 0x1DBF}, {0x1F00, 0x1FFF}}};
constexpr std::array<Range, 3> kHebrew = {{{0x0591, 0x05C7}, {0x05D0, 0x05EA}, {0x05EF, 0x05F4}}};
constexpr std::array<Range, 15> kIndic = {{{0x0900, 0x097F},
                                           {0x0D81, 0x0D83},
                                           {0x0D85, 0x0DB1},
                                           {0x0DB3, 0x0DBB},
                                           {0x0DBD, 0x0DBD},
                                           {0x0DC0, 0x0DC6},
                                           {0x0DCA, 0x0DCA},
                                           {0x0DCF, 0x0DD4},
                                           {0x0DD6, 0x0DD6},
                                           {0x0DD8, 0x0DDF},
                                           {0x0DE6, 0x0DEF},
                                           {0x0DF2, 0x0DF4},
                                           {0x1000, 0x109F},
                                           {0x1CD0, 0x1CFA},
                                           {0xA8E0, 0xA8FF}}};

}  // namespace

QChar WhichAsianChar(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0x0E00 && u <= 0x0E7F) return u'T';
    if (u >= 0x0E80 && u <= 0x0EFF) return u'L';
    if (u >= 0x0F00 && u <= 0x0FFF) return u'i';
    if (u >= 0x1100 && u <= 0x11FF) return u'K';
    if (inAny(u, kKhmer)) return u'h';
    if (inAny(u, kJapanese)) return u'J';
    if (inAny(u, kKorean2)) return u'K';
    if (inAny(u, kChinese)) return u'C';
    return u' ';
}

// The scan stops at the first J, K, L or T. The codes C, h and i do not stop it and are
// overwritten by the next character, so 0x4E00 followed by 0x3042 gives J, not C. An empty text
// gives a space.
QChar WhichAsianWords(QStringView text) {
    QChar result = u' ';
    for (QChar c : text) {
        result = WhichAsianChar(c);
        const char16_t r = result.unicode();
        // The original test covers 'H'..'L' and 'T'; 'H' and 'I' never occur.
        if ((r >= u'H' && r <= u'L') || r == u'T') break;
    }
    return result;
}

// The tables share no code unit, so the order of the tests does not affect the result; an
// overlapping range would go to the table tested first. Digits and spaces fall through to csOther.
quint8 WhichCharSet(QChar c) {
    const char16_t u = c.unicode();
    if (inAny(u, kLatin)) return csLatin;
    if (inAny(u, kArabic)) return csArabic;
    if (inAny(u, kEastAsian)) return csEastAsian;
    if (inAny(u, kCyrillic)) return csCyrillic;
    if (inAny(u, kGreek)) return csGreek;
    if (inAny(u, kHebrew)) return csHebrew;
    if (inAny(u, kIndic)) return csIndic;
    return csOther;
}

quint8 WordCharacterSet(QStringView text) {
    // The class numbers serve as indexes here, so they must all stay below 8.
    std::array<qsizetype, 8> counts{};
    for (QChar c : text) ++counts[WhichCharSet(c)];
    quint8 best = csLatin;
    // The strict comparison lets the earlier class win a tie, and Latin is the starting value: two
    // Latin and two Cyrillic letters give csLatin, as does an empty text. The loop relies on the
    // classes from csArabic to csIndic being numbered consecutively.
    for (quint8 cls = csArabic; cls <= csIndic; ++cls)
        if (counts[cls] > counts[best]) best = cls;
    return best;
}

bool IsAsianWord(QStringView text) {
    return WordCharacterSet(text) == csEastAsian;
}

}  // namespace LanguageUtils
