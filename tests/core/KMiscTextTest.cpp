/*
 * Checks the KMisc and hvUtils text helpers: splitting records into fields, searching and
 * replacing, flattening line breaks, cleaning marked-up text, cutting sentences and labelling
 * memos. Most tests run a table of inputs and expected results through one function and print the
 * input when a row fails. Most of the helpers depend on their arguments alone; GetAllTokens
 * instead fills the global array AllToken, whose old values can survive into the next call, so the
 * order of calls in its test matters.
 */
#include "support/QtPrint.h"
#include "core/KMiscText.h"
#include "core/hvUtils.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace k_misc_text_test {

using namespace KMisc;

namespace {

const QChar kNbsp(0xA0);

// Fields count from 1, and 0 or a negative number gives the first. A field past the end is empty,
// just like one that is there but blank: "x\ty\t" gives "" for both 3 and 4, so the result cannot
// tell the two apart.
TEST(GetToken, FieldsOfARecord) {
    struct Case {
        const char* text;
        int n;
        const char* expected;
    } cases[] = {
        {"a\tb", 2, "b"},   {"a\tb", 3, ""}, {"a\tb", 0, "a"},    {"a\tb", -5, "a"}, {"a\t\tc", 2, ""},
        {"a\t\tc", 3, "c"}, {"", 1, ""},     {"only", 1, "only"}, {"x\ty\t", 3, ""}, {"x\ty\t", 4, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetToken(QString::fromUtf8(c.text), c.n), QString::fromUtf8(c.expected))
            << c.text << " n=" << c.n;
    EXPECT_EQ(GetTokenEx("a;b;c", 3, u';'), "c");
}

TEST(GetToken, BooleanAndIntegerFields) {
    struct Case {
        const char* field;
        bool expected;
    } bools[] = {{"T", true}, {"TRUE", true}, {"t", false}, {"F", false}, {"", false}};
    // The "x\t" in front makes the tested text field 2. Case matters: a small "t" is not true.
    for (const auto& c : bools) EXPECT_EQ(GetTokenB(QString("x\t") + c.field, 2), c.expected) << c.field;

    EXPECT_EQ(GetTokenI("a\t42", 2, -1), 42);
    EXPECT_EQ(GetTokenI("a\t-7\tz", 2, -1), -7);
    EXPECT_EQ(GetTokenI("a\t 12", 2, -1), 12);
    // One character that is not part of the number rejects the whole field, so the default comes
    // back and not 12. An empty or absent field gives the default as well.
    EXPECT_EQ(GetTokenI("a\t12x", 2, -1), -1);
    EXPECT_EQ(GetTokenI("a\t", 2, 99), 99);
    EXPECT_EQ(GetTokenI("a", 5, 3), 3);
}

TEST(GetAllTokens, LastEntryKeepsTrailingTabAndMissingFieldsKeepOldValues) {
    GetAllTokens("a\tb\tc", 3);
    EXPECT_EQ(AllToken[1], "a");
    EXPECT_EQ(AllToken[2], "b");
    // The last entry asked for ends in a tab that the record itself does not have, so a caller has
    // to expect it there.
    EXPECT_EQ(AllToken[3], "c\t");

    GetAllTokens("p", 3);
    EXPECT_EQ(AllToken[1], "p");
    EXPECT_EQ(AllToken[2], "b");  // no field left: previous value stays
    // The last entry asked for is written even when the record has run out, so it is emptied,
    // while entry 2 still holds "b" from the call before.
    EXPECT_EQ(AllToken[3], "");

    // Asking for more than the array holds must not write past it.
    GetAllTokens("1\t2", 25);
    EXPECT_EQ(AllToken[1], "1");
    EXPECT_EQ(AllToken[2], "2");
}

TEST(GetStrictDelimitedText, DropsEmptyPiecesAndIgnoresQuotes) {
    QStringList list{"old"};
    GetStrictDelimitedText(list, ";a;;\"b;c\";", u';');
    // The old content is replaced, and the semicolon between the quotes splits like the others,
    // leaving one quote mark on each piece.
    EXPECT_EQ(list, (QStringList{"a", "\"b", "c\""}));
}

TEST(HvTokenUtils, CountAndTokens) {
    using namespace hvTokenUtils;
    EXPECT_EQ(hvCountToken(QString(), u';', 0), 0);
    // Two separators make three tokens, the last one empty; only an empty text has none.
    EXPECT_EQ(hvCountToken("a;b;", u';', 0), 3);
    EXPECT_EQ(hvCount("abc", u';', 0), 0);
    EXPECT_EQ(hvCount("aaaa", QStringLiteral("aa"), 0), 3);  // overlapping occurrences count
    // Of the two separators just the second lies after position 2, and a count from a later start
    // is one higher: 1 + 1 = 2. The counts from 0 above have no such addition.
    EXPECT_EQ(hvCount("x;y;z", u';', 2), 2);                 // 1 + occurrences after position 2

    // The default stands for an empty token as well as for a missing one: ";a;b" begins with an
    // empty token, so 1 gives DEF and "a" is number 2.
    struct Case {
        const char* text;
        int n;
        const char* expected;
    } cases[] = {
        {";a;b", 1, "DEF"},    {";a;b", 2, "a"},    {";a;b", 3, "b"}, {";a;b", 4, "DEF"},
        {"whole", 1, "whole"}, {"whole", 2, "DEF"}, {"a::b", 2, "b"}, {"a;;b", 2, "DEF"},
    };
    for (const auto& c : cases) {
        const QString delim = QString(c.text).contains("::") ? "::" : ";";
        EXPECT_EQ(hvGetTokenAtPos(c.text, c.n, delim, "DEF"), QString(c.expected)) << c.text << " " << c.n;
    }
}

TEST(HvMiscUtils, UniqueIdShapes) {
    const QString longId = hvMiscUtils::hvCreateUniqueId("-", false);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(longId)
                    .hasMatch())
        << longId.toStdString();
    // The short form is four hexadecimal digits, 65536 values at most, so two of them may be
    // equal; only the long form is compared for difference.
    EXPECT_TRUE(
        QRegularExpression("^[0-9A-F]{4}$").match(hvMiscUtils::hvCreateUniqueId("", true)).hasMatch());
    EXPECT_NE(hvMiscUtils::hvCreateUniqueId("", false), hvMiscUtils::hvCreateUniqueId("", false));
}

TEST(Lookups, BetweenInListAndPosition) {
    EXPECT_EQ(GetBetween("x[ab]y]", "[", "]"), "ab");
    // The closing mark has to come after the opening one; otherwise the result is empty, as it is
    // when there are no marks.
    EXPECT_EQ(GetBetween("x]ab[", "[", "]"), "");
    EXPECT_EQ(GetBetween("ab", "[", "]"), "");

    // A word counts when a semicolon stands before it and a semicolon or the end of the text after
    // it, so a list without the leading semicolon does not match its first word.
    struct Case {
        const char* word;
        const char* text;
        bool expected;
    } cases[] = {
        {"AGE", ";AGE;SEX;", true}, {"AGE", "AGE;SEX", false},    {"AGE", ";AGE", true},
        {"AGE", ";AGE_2;", false},  {"AGE", ";PAGE;AGE;", false},  // only the first occurrence counts
        {"AGE", ";AGE2;", false},   {"AGE", ";SEX;", false},
    };
    for (const auto& c : cases) EXPECT_EQ(InList(c.word, c.text), c.expected) << c.word << " in " << c.text;

    EXPECT_EQ(WidePosEX("b", "abcb", 1), 2);
    EXPECT_EQ(WidePosEX("b", "abcb", 3), 4);
    // Positions count from 1, which leaves 0 free to mean not found; a start past the end gives 0
    // too.
    EXPECT_EQ(WidePosEX("b", "abcb", 5), 0);
    EXPECT_EQ(WidePosEX("z", "abcb", 1), 0);
}

TEST(StrReplace, ReplacementIsNotSearchedAgain) {
    QString t = "a\nb\nc";
    StrReplace(t, "\n", "\r\n");
    // The replacement contains the text searched for, so a search that went over the new text
    // would find the same line feed again.
    EXPECT_EQ(t, "a\r\nb\r\nc");

    // A text that already holds the pair U+00FE U+00FF keeps it.
    QString withPair = QString("x") + QChar(0xFE) + QChar(0xFF) + ";y";
    StrReplace(withPair, ";", "\t");
    EXPECT_EQ(withPair, QString("x") + QChar(0xFE) + QChar(0xFF) + "\ty");

    QString unchanged = "abc";
    StrReplace(unchanged, "", "x");
    // An empty search text changes nothing, although it would match at every position.
    EXPECT_EQ(unchanged, "abc");
}

TEST(ReplaceTextEx, Table) {
    // For whole words only letters bind: "cat2" becomes "X2" because a digit may follow, while
    // "catalog" and "concat" stay. A replacement that contains the search text is put in once per
    // match, and ignoring case works for accented letters too.
    struct Case {
        const char* text;
        const char* find;
        const char* repl;
        bool caseSensitive;
        bool whole;
        const char* expected;
    } cases[] = {
        {"cat catalog cat", "cat", "dog", true, true, "dog catalog dog"},
        {"cat2 (cat) concat", "cat", "X", true, true, "X2 (X) concat"},
        {"banana", "a", "aa", true, false, "baanaanaa"},
        {"Cat CAT cat", "cat", "<B>cat</B>", false, false, "<B>cat</B> <B>cat</B> <B>cat</B>"},
        {"Cat CAT cat", "cat", "x", true, false, "Cat CAT x"},
        {"été ÉTÉ", "été", "summer", false, true, "summer summer"},
        {"abc", "", "x", true, false, "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceTextEx(QString::fromUtf8(c.text), QString::fromUtf8(c.find),
                                QString::fromUtf8(c.repl), c.caseSensitive, c.whole),
                  QString::fromUtf8(c.expected))
            << c.text;
}

TEST(LineBreaks, NoReturnNoTabAndWithReturnRoundTrip) {
    const QChar sub(0xB6);
    const QString original = "a\tb\r\nc\r\n\r\nd";
    const QString flat = NoReturnNoTab(original, sub);
    EXPECT_FALSE(flat.contains(u'\r') || flat.contains(u'\n') || flat.contains(u'\t'));
    // Tabs become U+001A and a CR LF pair becomes one substitute, so the empty line shows as two
    // in a row. WithReturn can restore the text only if the substitute does not occur in it
    // already.
    EXPECT_EQ(flat, QString("a") + QChar(0x1A) + "b" + sub + "c" + sub + sub + "d");
    EXPECT_EQ(WithReturn(flat, sub), original);

    // A lone line feed or carriage return comes back as a pair.
    EXPECT_EQ(WithReturn(NoReturnNoTab("x\ny\rz", sub), sub), "x\r\ny\r\nz");
    EXPECT_EQ(NoReturn("a\tb\n", u' '), "a\tb ");
}

TEST(CleanText, LinksMarksAndWordCount) {
    struct Case {
        const char* text;
        const char* expected;
        int words;
    } cases[] = {
        {"alpha <LK>http://x.y</LK> beta", "alpha  beta", 2},
        {"before <LK>unclosed link", "before", 1},
        {"stray</LK> after", "after", 1},
        {"a<LK>1</LK>b<LK>2</LK>c", "abc", 1},
        {"the BLK> mark", "the BLK> mark", 3},  // "LK>" that is no link mark must not hang
        {"  $12.50 costs\x02\x03 ", "$12.50 costs", 3},
        {"", "", 0},
        {"one\r\ntwo", "one\x01 two", 2},  // CR becomes the line break, LF of the pair a blank
        {"one\rtwo", "one\x01two", 1},     // a carriage return neither ends nor starts a word
        {"one\ntwo\tthree", "one\x01two three", 2},
    };
    for (const auto& c : cases) {
        // Starting at -1 proves that CleanText sets the count itself, also for an empty text,
        // where it must be 0.
        int words = -1;
        EXPECT_EQ(CleanText(QString::fromUtf8(c.text), words, QChar(1), true), QString::fromUtf8(c.expected))
            << c.text;
        EXPECT_EQ(words, c.words) << c.text;
    }
}

TEST(SmallCleaners, Table) {
    // The tab and the control character become blanks and the line break stays; the blanks at both
    // ends go, but the one made from the control character is kept because the line break follows
    // it.
    EXPECT_EQ(AsciiOnly(" a\tb\x01\r\n "), "a b \r\n");
    EXPECT_EQ(PackText(" a b\tc\x01"), "abc");
    // The first form drops blanks, tabs and control characters, the second keeps the blanks.
    EXPECT_EQ(PackText2(" a b\tc\x01"), " a bc");
    // Only blanks are trimmed, so a tab at the end stays.
    EXPECT_EQ(FSansBlanc("  a\t "), "a\t");
    EXPECT_EQ(NoAccel("&Save && &Close&"), "Save & Close");
    EXPECT_EQ(NoHighlight("<b>x</B> <B>y</b>"), "x y");
    EXPECT_EQ(InBold("x"), "<B>x</B>");
    EXPECT_EQ(StrIfTrue("x", false), "");
    EXPECT_EQ(YesNo(false), "NO");
    EXPECT_EQ(YesNo(true), "YES");
    EXPECT_EQ(StripAccent("é"), "é");
}

TEST(FixFastTokenList, LongestPlainPartAndShortTerms) {
    QStringList terms{"interview", "self-reported*", "big data"};
    FixFastTokenList(terms);
    // A term is cut at '-' and '*' and its longest piece kept, here "reported" with 8 letters over
    // "self" with 4. A blank does not cut.
    EXPECT_EQ(terms, (QStringList{"interview", "reported", "big data"}));

    QStringList ties{"abc-def"};
    FixFastTokenList(ties);
    EXPECT_EQ(ties, QStringList{"abc"});  // first piece on ties

    QStringList shortOne{"interview", "ok"};
    FixFastTokenList(shortOne);
    // One term with fewer than three letters left empties the whole list, not just its own entry;
    // "abc" above is just long enough. The next case shows that the length is measured after
    // cutting.
    EXPECT_TRUE(shortOne.isEmpty());

    QStringList cutShort{"interview", "a*b"};
    FixFastTokenList(cutShort);
    EXPECT_TRUE(cutShort.isEmpty());
}

TEST(GetNextSentence, Table) {
    struct Case {
        const char* text;
        const char* sentence;
        const char* rest;
    } cases[] = {
        {"It rained. Then it stopped.", "It rained.", "Then it stopped."},
        {"See fig. two here. X", "See fig. two here. X", ""},  // lower case, then a capital at the very end
        {"A. B went home. Done it", "A. B went home.", "Done it"},  // no end within the first three
        {"Why? \"Because\" he said", "Why?", "\"Because\" he said"},
        {"Stop!\r\nNew line", "Stop!", "New line"},
        {"Ends here.", "Ends here.", ""},
        {"no end at all", "no end at all", ""},
    };
    for (const auto& c : cases) {
        QString text = QString::fromUtf8(c.text), sentence;
        // The text is changed in place: the sentence is taken off and the rest stays, without the
        // blanks or line break between them. Without a sentence end everything becomes the
        // sentence and the rest is empty, so a loop that calls this until the text is empty comes
        // to an end.
        GetNextSentence(text, sentence);
        EXPECT_EQ(sentence, QString::fromUtf8(c.sentence)) << c.text;
        EXPECT_EQ(text, QString::fromUtf8(c.rest)) << c.text;
    }
}

TEST(CodesAndMemos, Table) {
    const QStringList labels{"Memo", "Theory", "Method", "Question", "Answer", "Note"};
    EXPECT_EQ(FixComments("", false, labels, 1), "");
    EXPECT_EQ(FixComments("single", false, labels, 1), "THEORY: single");
    EXPECT_EQ(FixComments("single", true, labels, 1), "<B>Theory: </B>single");
    const QString sep(QChar(0x1F));
    // U+001F separates the sections. Empty ones and those with just a non-breaking space are left
    // out but still count, so "fourth" takes label 3, QUESTION, and not label 1.
    EXPECT_EQ(FixComments(" first " + sep + sep + QString(kNbsp) + sep + "fourth", false, labels, 0),
              "MEMO: first\r\n\r\nQUESTION: fourth");

    const QStringList groups{"Anger\tEmotions", "Joy\tEmotions", "Trust\tValues"};
    EXPECT_EQ(VirtualName("Joy", groups), "Emotions");
    // The whole code name must match: "Jo" is only the start of "Joy" and comes back unchanged.
    EXPECT_EQ(VirtualName("Jo", groups), "Jo");
    EXPECT_EQ(VirtualToCode("Emotions", groups), "Anger;Joy;");
    // The codes of a group each end in a semicolon, but a name that is no group comes back without
    // one.
    EXPECT_EQ(VirtualToCode("Plain", groups), "Plain");

    // Only a name that starts with a quote mark gets the non-breaking space in front; with false
    // it is taken off again.
    EXPECT_EQ(FixCodeNameWithNBSP("\"quoted\"", true), QString(kNbsp) + "\"quoted\"");
    EXPECT_EQ(FixCodeNameWithNBSP("plain", true), "plain");
    EXPECT_EQ(FixCodeNameWithNBSP(QString(kNbsp) + "\"q\"", false), "\"q\"");
}

}  // namespace

}  // namespace k_misc_text_test
