/*
 * Checks script detection at two levels, first for single UTF-16 code units and then for whole
 * words, with one table of expectations for each level. Both loops add a trace of the row under
 * test, so a failure in the loop can be told apart by its input. The letter and the class come
 * from separate functions, so a row states both, and a unit may well have an Asian letter together
 * with class csOther.
 */
#include <QString>

#include <gtest/gtest.h>

#include "textmining/LanguageUtils.h"

namespace language_utils_test {

using namespace LanguageUtils;

namespace {

// A blank letter means that WhichAsianChar finds no script: 0xD751 still gives K, and 0xD752, one
// unit further, gives the blank.
struct CharCase {
    char16_t unit;
    char16_t letter;
    quint8 cls;
};

// Range ends of both tables, including the places where the two tables disagree.
const CharCase kChars[] = {
    {u'A', u' ', csLatin},   {u'z', u' ', csLatin},    {0x00C0, u' ', csLatin},  {0x0E00, u'T', csEastAsian},
    {0x0E7F, u'T', csEastAsian}, {0x0E80, u'L', csEastAsian}, {0x0F00, u'i', csEastAsian}, {0x1100, u'K', csEastAsian},
    {0x1780, u'h', csOther}, {0x17B2, u'h', csEastAsian}, {0x3012, u'J', csOther},  {0x30FF, u'J', csOther},
    {0x3011, u'C', csOther}, {0x4E00, u'C', csEastAsian}, {0xAC00, u'K', csOther},  {0xD751, u'K', csOther},
    {0xD752, u' ', csOther}, {0x1000, u' ', csIndic},    {0x0627, u' ', csArabic}, {0x0416, u' ', csCyrillic},
    {0x1D2B, u' ', csCyrillic}, {0x03B1, u' ', csGreek}, {0x05D0, u' ', csHebrew}, {0x05EB, u' ', csOther},
    {0x0905, u' ', csIndic}, {0x2014, u' ', csOther},    {0x2019, u' ', csOther},  {u'5', u' ', csOther},
    {0xFE30, u'C', csEastAsian}, {0xFF1F, u'C', csEastAsian}, {0xFFA1, u'K', csEastAsian},
};

TEST(LanguageUtilsTest, CodeUnitsGetTheirScriptLetterAndClass) {
    for (const CharCase& c : kChars) {
        SCOPED_TRACE(QString::number(c.unit, 16).toStdString());
        EXPECT_EQ(WhichAsianChar(QChar(c.unit)), QChar(c.letter));
        EXPECT_EQ(WhichCharSet(QChar(c.unit)), c.cls);
    }
}

// The class stands before the letter here, the reverse of CharCase.
struct WordCase {
    const char16_t* text;
    quint8 cls;
    char16_t letter;
};

// Text without letters, whether empty or only digits and signs, is expected to be csLatin, not
// csOther.
const WordCase kWords[] = {
    {u"Hello", csLatin, u' '},
    {u"", csLatin, u' '},
    {u"123 !?", csLatin, u' '},
    {u"\u0416\u0417\u0418\u03B1\u03B2\u03B3", csCyrillic, u' '},        // tie goes to the lower class
    {u"\u4E2D\u6587\u5B57", csEastAsian, u'C'},                         // ideographs
    {u"\u4E2D\u6587\u5B57 ", csEastAsian, u' '},                        // trailing blank decides
    {u"\u4E2D\u30AB\u6587\u5B57", csEastAsian, u'J'},                   // one katakana anywhere
    {u"\u0E20\u0E32\u0E29\u0E32abc", csEastAsian, u'T'},                // the scan stops at Thai
    {u"\uD55C\uAD6D\uC5B4", csLatin, u'K'},                             // Hangul syllables: class 0
    {u"\u05E9\u05DC\u05D5\u05DDab", csHebrew, u' '},
};

TEST(LanguageUtilsTest, WordsGetTheDominantClassAndTheDecisiveLetter) {
    for (const WordCase& w : kWords) {
        const QString text = QString::fromUtf16(w.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(WordCharacterSet(text), w.cls);
        // Follows the class, not the letter: the Hangul row has letter K and must still not count
        // as Asian.
        EXPECT_EQ(IsAsianWord(text), w.cls == csEastAsian);
        EXPECT_EQ(WhichAsianWords(text), QChar(w.letter));
    }
}

}  // namespace

}  // namespace language_utils_test
