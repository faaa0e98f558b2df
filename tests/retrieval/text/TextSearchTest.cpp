/*
 * Checks the Boolean word search in its two steps. IsValidExpression turns the typed expression
 * into a normalised upper-case form and a list of terms with their patterns, and
 * EvaluateExpression then tests one text after another against them, refilling the found words and
 * the flag of each term. WholeWords has to be set before the first step, because the patterns are
 * built there. The last test goes through the interface that the grid filter uses.
 */
#include <gtest/gtest.h>

#include "retrieval/text/TextSearch.h"

namespace text_search_test {
namespace {

QStringList found(const TTextSearch& s) {
    QStringList out;
    for (int i = 0; i < s.FoundWords.Count(); ++i) out << s.FoundWords.Strings(i);
    return out;
}

TEST(TextSearch, PreparationTranslatesOperatorWordsAlways) {
    // Operator words of several languages are recognised together: "y" becomes AND, "ou" becomes
    // OR, and "no" between two terms becomes AND NOT. Terms or groups that stand side by side are
    // joined with AND, and a quoted phrase becomes one term with underscores for its blanks.
    const struct {
        const char* expression;
        const char* prepared;
        bool hasNot;
    } cases[] = {
        {"peace no war", "PEACE AND NOT WAR", true},
        {"tea y coffee", "TEA AND COFFEE", false},
        {"no peace", "NO AND PEACE", false},   // a lone "no" at either end stays a term
        {"peace no", "PEACE AND NO", false},
        {"\"human rights\" ou freedom", "HUMAN_RIGHTS OR FREEDOM", false},
        {"(a) (b)", "( A ) AND ( B )", false},
    };
    for (const auto& c : cases) {
        TTextSearch s;
        ASSERT_TRUE(s.IsValidExpression(QString::fromLatin1(c.expression))) << c.expression;
        // Preparation may leave extra blanks; simplified() reduces them so that the comparison
        // covers the words and their order.
        EXPECT_EQ(s.Expression.simplified(), QString::fromLatin1(c.prepared)) << c.expression;
        EXPECT_EQ(s.HasNot, c.hasNot) << c.expression;
    }
}

TEST(TextSearch, TermsAreBuiltForWholeWordsOrNot) {
    TTextSearch whole;
    ASSERT_TRUE(whole.IsValidExpression(QStringLiteral("\"human rights\" OR war")));
    ASSERT_EQ(whole.Terms.size(), 2u);
    EXPECT_EQ(whole.Terms[0].Term, QStringLiteral("HUMAN_RIGHTS"));
    // A phrase keeps its full pattern, the pattern of its first word and its number of words, here
    // 2; for a single word the first pattern is the word itself.
    EXPECT_EQ(whole.Terms[0].Pattern, QStringLiteral("HUMAN_RIGHTS"));
    EXPECT_EQ(whole.Terms[0].FirstPattern, QStringLiteral("HUMAN"));
    EXPECT_EQ(whole.Terms[0].WordCount, 2);
    EXPECT_EQ(whole.Terms[1].FirstPattern, QStringLiteral("WAR"));
    TTextSearch part;
    part.WholeWords = false;
    ASSERT_TRUE(part.IsValidExpression(QStringLiteral("\"human rights\" OR war")));
    // Without whole words, each word of the phrase gets its own stars, so "inhuman rightsholders"
    // would fit the pattern too.
    EXPECT_EQ(part.Terms[0].Pattern, QStringLiteral("*HUMAN*_*RIGHTS*"));
    EXPECT_EQ(part.Terms[0].FirstPattern, QStringLiteral("*HUMAN*"));
    EXPECT_EQ(part.Terms[1].FirstPattern, QStringLiteral("**WAR**"));
}

TEST(TextSearch, EvaluatesOnTheWordList) {
    // The last row fixes the precedence: "a OR b AND c" is true for "a" alone, so AND binds
    // tighter than OR; read from left to right it would be false. The "econom*" row shows that a
    // typed star still works when whole words are asked for.
    const struct {
        const char* expression;
        const char* text;
        bool wholeWords;
        bool value;
    } cases[] = {
        {"peace no war", "peace at last", true, true},
        {"peace no war", "peace and war", true, false},
        {"\"human rights\"", "we defend human rights", true, true},   // phrase at the end of the text
        {"\"human rights\"", "human. Rights matter", true, false},    // never across punctuation
        {"\"human rights\"", "human, rights", true, false},
        {"1984", "the year 1984 came", true, false},                 // digits are never words
        {"conflict", "many conflicts", true, false},
        {"conflict", "many conflicts", false, true},
        {"econom*", "the economy", true, true},
        {"tea y coffee", "tea with coffee", true, true},
        {"(a OR b) AND c", "b c", true, true},
        {"a OR b AND c", "a", true, true},
    };
    for (const auto& c : cases) {
        TTextSearch s;
        s.WholeWords = c.wholeWords;
        ASSERT_TRUE(s.IsValidExpression(QString::fromLatin1(c.expression))) << c.expression;
        EXPECT_EQ(s.EvaluateExpression(QString::fromLatin1(c.text)), c.value) << c.expression << " / " << c.text;
    }
}

TEST(TextSearch, FoundWordsAreSortedForHighlighting) {
    TTextSearch s;
    ASSERT_TRUE(s.IsValidExpression(QStringLiteral("wa* OR \"human rights\" OR zebra")));
    EXPECT_TRUE(s.EvaluateExpression(QStringLiteral("War, human rights and water; war again")));
    // The list holds the words met in the text, not the patterns: wa* yields WAR and WATER. WAR
    // occurs twice and is listed once, and the phrase gets its blank back in place of the
    // underscore.
    EXPECT_EQ(found(s), (QStringList{"HUMAN RIGHTS", "WAR", "WATER"}));
    EXPECT_TRUE(s.Terms[0].Found);
    // The phrase is marked as found although wa* had already made the OR true, so evaluation does
    // not stop at the first match; highlighting needs every term.
    EXPECT_TRUE(s.Terms[1].Found);
    EXPECT_FALSE(s.Terms[2].Found);
    // The next text starts afresh.
    EXPECT_FALSE(s.EvaluateExpression(QStringLiteral("nothing")));
    EXPECT_TRUE(found(s).isEmpty());
    EXPECT_FALSE(s.Terms[0].Found);
}

TEST(TextSearch, UnbalancedParenthesesAreRejected) {
    TTextSearch s;
    EXPECT_FALSE(s.IsValidExpression(QStringLiteral("(a OR b")));
    EXPECT_EQ(s.LastError, QStringLiteral("Missing closing parenthesis"));
    // The text contains both words, but after a rejected expression the answer is false.
    EXPECT_FALSE(s.EvaluateExpression(QStringLiteral("a b")));
    EXPECT_FALSE(s.IsValidExpression(QStringLiteral("a) OR b")));
    // The parenthesis is the second character typed but the third in "A ) OR B", the spacing that
    // preparation gives.
    EXPECT_EQ(s.LastError, QStringLiteral("Missing open parenthesis at 3"));
}

TEST(TextSearch, TheGridFilterRunsOnIt) {
    auto search = TextSearch::NewGridWordSearch(true, false);
    QString error;
    ASSERT_TRUE(search->Prepare(QStringLiteral("PEACE NO WAR"), error)) << error.toStdString();
    EXPECT_TRUE(search->Evaluate(QStringLiteral("Peace at last")));
    // MatchedWords is read right after Evaluate, as the underlying search clears its found words
    // with the next text.
    EXPECT_EQ(search->MatchedWords(), QStringList{QStringLiteral("PEACE")});
    EXPECT_FALSE(search->Evaluate(QStringLiteral("peace and war")));
    EXPECT_FALSE(search->Prepare(QStringLiteral("(PEACE"), error));
    EXPECT_EQ(error, QStringLiteral("Missing closing parenthesis"));
}

}  // namespace
}  // namespace text_search_test
