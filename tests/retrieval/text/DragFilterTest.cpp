// The coding table's row filter: keyword expressions with wildcards, their syntax messages, and
// the three tests over the rows.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "document/CodingTable.h"
#include "retrieval/text/DragFilter.h"

namespace drag_filter_test {

using namespace DragFilterFrm;

namespace {

// Uses EXPECT because ASSERT cannot return from a function that yields a value; after a failed
// Prepare the match still runs. The case flag goes to both calls so that the prepared expression
// and the text are treated alike.
bool matches(const QString& expression, const QString& text, bool wholeWord, bool caseSensitive = false) {
    TRowFilter f;
    QString error;
    EXPECT_EQ(f.Prepare(expression, caseSensitive, false, error), 0) << error.toStdString();
    return f.IsExpressionInText(text, caseSensitive, wholeWord);
}

TEST(DragFilterKeywords, WholeWordsWildcardsAndPhrases) {
    struct Case {
        const char* expression;
        const char* text;
        bool wholeWord;
        bool want;
    };
    // With whole words, EDUC* has to start at the beginning of a word, so "reeducation" passes
    // only without that rule. Each # takes one digit, which is why 19a5 fails. An underscore joins
    // words into a phrase just as quotes do, and a lone * matches nothing. The escaped accents
    // check that ignoring case also works beyond ASCII.
    const Case cases[] = {
        {"CAT", "the catalog", true, false},
        {"CAT", "a cat, then", true, true},
        {"CAT", "(cat)", true, true},
        {"CAT", "the catalog", false, true},
        {"EDUC*", "reeducation", false, true},
        {"EDUC*", "reeducation", true, false},
        {"EDUC*", "education", true, true},
        {"19##", "born in 1975.", true, true},
        {"19##", "born in 19a5.", true, false},
        {"NEW_YORK", "to new york city", true, true},
        {"\"new york\"", "to new york city", true, true},
        {"NEW_YORK", "to newark york", true, false},
        {"*", "anything", true, false},
        {"cat AND NOT dog", "cat and dog", true, false},
        {"(cat OR dog) AND bird", "a dog and a bird", true, true},
        {"cat dog", "cat only", true, false},
        {"\u00C9COLE", "une \u00E9cole", true, true},
        {"caf\u00E9", "au CAF\u00C9.", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matches(c.expression, c.text, c.wholeWord), c.want) << c.expression << " in " << c.text;
    EXPECT_FALSE(matches("Cat", "the cat", true, true)) << "case-sensitive";
    EXPECT_TRUE(matches("cat", "the cat", true, true));
}

TEST(DragFilterKeywords, OnePreparedFilterServesBothWordRulesAndKeepsTheMatchedWords) {
    TRowFilter f;
    QString error;
    // Prepared once without a word rule; the rule is given with each text instead.
    ASSERT_EQ(f.Prepare("EDUC* OR 19##", false, false, error), 0);
    struct Case {
        const char* text;
        bool wholeWord;
        bool want;
        QStringList matched;
    };
    // Matched words are whole words in upper case, even where only a part matched, and sorted:
    // 1975 comes before REEDUCATION although it stands later in the text. Both sides of the OR
    // contribute. The list starts anew with each text, so a failed match leaves it empty.
    const Case cases[] = {
        {"reeducation in 1975", false, true, {"1975", "REEDUCATION"}},
        {"reeducation", true, false, {}},
        {"reeducation", false, true, {"REEDUCATION"}},
        {"Education", true, true, {"EDUCATION"}},
        {"nothing here", false, false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.IsExpressionInText(c.text, false, c.wholeWord), c.want) << c.text << " " << c.wholeWord;
        EXPECT_EQ(f.MatchedWords(), c.matched) << c.text;
    }
}

TEST(DragFilterKeywords, SyntaxMessages) {
    TRowFilter f;
    QString error;
    // The parentheses balance in number, so their order must be checked as well. The return value
    // is the position, counted from 1, of the closing one that has no partner.
    EXPECT_EQ(f.Prepare("a) OR (b", false, false, error), 2);
    EXPECT_EQ(error, QStringLiteral("Missing open parenthesis at 2"));
    EXPECT_NE(f.Prepare("(a OR b", false, false, error), 0);
    EXPECT_EQ(error, QStringLiteral("Missing closing parenthesis"));
    EXPECT_FALSE(f.IsExpressionInText("a", false, true)) << "an invalid expression passes nothing";
    // The third argument selects the French operators, so ET is read as AND. The same filter
    // object recovers from the failed expression before it.
    EXPECT_EQ(f.Prepare("chat ET chien", false, true, error), 0);
    EXPECT_TRUE(f.IsExpressionInText("le chat et le chien", false, true));
    // The operator is not among the keywords.
    EXPECT_EQ(f.Keywords(), QStringList({"CHAT", "CHIEN"}));
    // The outer quotes go and a doubled quote inside becomes a single one; text without quotes is
    // unchanged.
    EXPECT_EQ(RemoveQuotes("'it''s'"), QStringLiteral("it's"));
    EXPECT_EQ(RemoveQuotes("plain"), QStringLiteral("plain"));
}

TEST(DragFilterRows, TheThreeTestsSetTheFlags) {
    using namespace DragDropFrm;
    const QString tag = QStringLiteral("<FONT COLOR=\"#000000\">");
    // Cells other than text and codes stay empty, so any flag seen later was written by the
    // filter.
    auto row = [&](const QString& text, const QString& codes) {
        Row r(kColumnCount);
        r[kTextCol] = text;
        r[kCodesCol] = codes;
        return r;
    };
    Rows rows = {row("<B>cat</B> here", CodeLine(tag, "Hope")),
                 row("cat there", CodeLine(tag, "Hope") + "\r\n" + CodeLine(tag, "Fear")),
                 row("dog", QString()), row("cat", RelationLine("(within", tag, "Hope"))};
    TRowFilter f;
    QString error;
    ASSERT_EQ(f.Prepare("cat", false, false, error), 0);
    FilterSettings s;
    // The text test is on by default; every row but "dog" contains cat.
    EXPECT_EQ(FilterRows(rows, s, f), 3);
    EXPECT_EQ(rows[2][kFlagCol], QStringLiteral("0"));
    s.countTest = true;
    // Rule 2 with a count of 1 passes only the row with two code lines, so it means more than one.
    s.countRule = 2;
    s.count = 1;
    EXPECT_EQ(FilterRows(rows, s, f), 1);
    EXPECT_EQ(rows[1][kFlagCol], QStringLiteral("1"));
    s.countTest = false;
    s.codeTest = true;
    s.selectedCodes = {"Hope"};
    // The text test still applies alongside the code test: rows 0 and 1 have both cat and Hope.
    EXPECT_EQ(FilterRows(rows, s, f), 2) << "a relation line never counts as the code";
    s.codeIsNot = true;
    s.textTest = false;
    // With the text test off and the code test reversed, the row without codes and the relation
    // row pass.
    EXPECT_EQ(FilterRows(rows, s, f), 2);
    EXPECT_EQ(rows[3][kFlagCol], QStringLiteral("1"));

    // The window's rows start with the header row, which the filter leaves alone.
    s = FilterSettings();
    rows[0][kFlagCol] = QStringLiteral("header");
    // Starting at row 1 skips row 0 although its text contains cat, so just rows 1 and 3 are
    // counted.
    EXPECT_EQ(FilterRows(rows, s, f, 1), 2);
    EXPECT_EQ(rows[0][kFlagCol], QStringLiteral("header"));
    EXPECT_EQ(rows[2][kFlagCol], QStringLiteral("0"));
}

}  // namespace

}  // namespace drag_filter_test
