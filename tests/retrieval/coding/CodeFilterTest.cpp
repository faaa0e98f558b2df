/*
 * Checks how a condition on NO_CODES is built, joined to the user's own filter and taken out
 * again, and how the number it is compared with is counted. FilterPart writes the condition and
 * JoinFilter adds it; on the next run CleanFilter removes it, so the part joined last has to be
 * remembered between runs. DistinctCodes reduces a document's codings to a list, from which
 * NoCodesValue gets the value that the condition tests.
 */
#include <gtest/gtest.h>

#include "retrieval/coding/CodeFilter.h"

namespace code_filter_test {
namespace {

using namespace CodeFilteringFrm;

TEST(CodeFilterPart, EachConditionGivesItsCondition) {
    // Only LessThan and MoreThan use n, and only All uses k, the number of chosen codes. LessThan
    // 0 is raised to 1, since no document has fewer than zero codes. An unknown condition gives an
    // empty part, which JoinFilter then leaves out.
    const struct {
        int condition, n, k;
        const char* part;
    } cases[] = {
        {Uncoded, 10, 0, "(NO_CODES = 0)"},   {Coded, 10, 0, "(NO_CODES > 0)"},
        {LessThan, 3, 0, "(NO_CODES < 3)"},   {LessThan, 0, 0, "(NO_CODES < 1)"},
        {MoreThan, 0, 0, "(NO_CODES > 0)"},   {MoreThan, 12, 0, "(NO_CODES > 12)"},
        {Either, 10, 2, "(NO_CODES > 0)"},    {All, 10, 3, "(NO_CODES = 3)"},
        {NoneOf, 10, 2, "(NO_CODES = 0)"},    {-1, 10, 2, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilterPart(c.condition, c.n, c.k), QString::fromLatin1(c.part)) << c.condition << ' ' << c.n;
    EXPECT_EQ(MinimumNumber(LessThan), 1);
    EXPECT_EQ(MinimumNumber(MoreThan), 0);
    EXPECT_EQ(ConditionTexts().value(NoneOf), QStringLiteral("don't contains"));
}

TEST(CodeFilterExpression, JoinsAndCleansWithoutTouchingTheUsersPart) {
    // The brackets keep an OR in the user's part from being split by the added AND. With one side
    // empty the other is returned as it is, without brackets.
    EXPECT_EQ(JoinFilter(QStringLiteral("AGE > 30"), QStringLiteral("(NO_CODES > 0)")),
              QStringLiteral("(AGE > 30) AND (NO_CODES > 0)"));
    EXPECT_EQ(JoinFilter(QString(), QStringLiteral("(NO_CODES > 0)")), QStringLiteral("(NO_CODES > 0)"));
    EXPECT_EQ(JoinFilter(QStringLiteral("AGE > 30"), QString()), QStringLiteral("AGE > 30"));

    // A condition is recognised by its form as well as by the remembered part, but not inside a
    // quoted string. Brackets go only when they enclose the whole rest: cutting the first and last
    // from (A = 1) OR (B = 2) would break it.
    const struct {
        const char* expression;
        const char* part;
        const char* rest;
    } cases[] = {
        {"(AGE > 30) AND (NO_CODES > 0)", "(NO_CODES > 0)", "AGE > 30"},
        {"(NO_CODES = 0)", "(NO_CODES = 0)", ""},
        // The part joined in an earlier run, not the one remembered now.
        {"(AGE > 30) AND (NO_CODES < 4)", "", "AGE > 30"},
        // Text after the code part is the user's and stays; no fixed span is cut.
        {"(NO_CODES > 0) AND (NAME = 'A very long name that would not fit into a fixed number of characters at all')",
         "", "(NAME = 'A very long name that would not fit into a fixed number of characters at all')"},
        {"(A = 1) OR (B = 2)", "(NO_CODES > 0)", "(A = 1) OR (B = 2)"},
        {"NAME = '(NO_CODES'", "", "NAME = '(NO_CODES'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanFilter(QString::fromLatin1(c.expression), QString::fromLatin1(c.part)), QString::fromLatin1(c.rest))
            << c.expression;
}

TEST(CodeFilterExpression, ApplyingTwiceLeavesASingleCondition) {
    QString expression = QStringLiteral("AGE > 30");
    QString part;
    for (const QString& next : {QStringLiteral("(NO_CODES > 0)"), QStringLiteral("(NO_CODES = 2)")}) {
        // Cleaning needs the part of the previous round, so part is replaced only afterwards. In
        // round two "(AGE > 30) AND (NO_CODES > 0)" goes back to "AGE > 30", so neither conditions
        // nor brackets pile up.
        const QString rest = CleanFilter(expression, part);
        part = next;
        expression = JoinFilter(rest, part);
    }
    EXPECT_EQ(expression, QStringLiteral("(AGE > 30) AND (NO_CODES = 2)"));
    EXPECT_EQ(CleanFilter(expression, part), QStringLiteral("AGE > 30"));
}

TEST(CodeFilterCounting, DistinctVisibleCodesUnderTheirGroups) {
    const QStringList names = {"Joy:1&Ann%K1-000\u00A6",  "joy:2&Ann%K2-000\u00A6", "Fear:1&Bob%K3-000\u00A6",
                               "Hidden:1&Eve%K4-000\u00A6", "NotACoding",            "Calm:1&Ann%K5-000\u00A6",
                               "Peace:1&Ann%K6-000\u00A6"};
    CodeCounting counting;
    // mayView is asked with the whole coding name, groupOf with the code alone; a code without a
    // group stands for itself.
    counting.mayView = [](const QString& name) { return !name.contains(QStringLiteral("&Eve%")); };
    counting.groupOf = [](const QString& code) {
        return code == QLatin1String("Calm") || code == QLatin1String("Peace") ? QStringLiteral("Quiet") : code;
    };
    const QStringList codes = DistinctCodes(names, counting);
    // Joy and joy merge regardless of case, Eve's coding is refused, NotACoding lacks the form of
    // a coding, and Calm and Peace both become Quiet. The list is in alphabetical order, not in
    // that of the names.
    EXPECT_EQ(codes, (QStringList{"Fear", "Joy", "Quiet"}));

    // Without a choice the value is the number of distinct codes; otherwise it is how many chosen
    // codes are present. All with one absent gives 2, which fails the (NO_CODES = 3) that
    // FilterPart writes for three.
    const struct {
        int condition;
        QStringList chosen;
        int value;
    } cases[] = {
        {Uncoded, {}, 3},
        {LessThan, {}, 3},
        {Either, {"joy", "Absent"}, 1},
        {All, {"Joy", "Fear", "Quiet"}, 3},
        {All, {"Joy", "Fear", "Absent"}, 2},
        {NoneOf, {"Absent"}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(NoCodesValue(c.condition, codes, c.chosen), c.value) << c.condition;
    EXPECT_EQ(NoCodesValue(NoneOf, {}, {"Joy"}), 0) << "an uncoded document holds none of the codes";
    EXPECT_EQ(HowManyCodes({"Joy", "JOY"}, {"Joy"}), 1);
}

}  // namespace
}  // namespace code_filter_test
