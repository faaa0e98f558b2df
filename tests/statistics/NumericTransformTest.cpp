// Computing a formula into a variable on a real case table: the checks that refuse before
// anything changes, integer and floating-point targets, the If condition with MISSING and the
// Else formula, a target the formula reads, and the helpers (recent lists, the filter-word test).

#include "core/DataModuleFixture.h"
#include "core/KMiscNumbers.h"
#include "statistics/NumericTransform.h"

#include <gtest/gtest.h>

namespace numeric_transform_test {

namespace {

using namespace NumericTransform;

// GRADE and SCORE may be null, so a missing number can be told from zero.
const QString kFields =
    QStringLiteral("R3C_N0,CHAR,10;NAME,CHAR,8;GRADE,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;");

class NumericTransformTest : public kvtest::DataModuleTest {
protected:
    // SetUp leaves the last case without a SCORE but with a GRADE, so formulas on SCORE meet a
    // missing value while conditions on GRADE still work there.
    void SetUp() override {
        DataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
        makeCases(kFields, {{QVariant(), QStringLiteral("ann"), 1, 2.5},
                            {QVariant(), QStringLiteral("bob"), 2, 5.0},
                            {QVariant(), QStringLiteral("cy"), 3, 3.5},
                            {QVariant(), QString(), 4, QVariant()}});
    }

    // Switches the filter off and doesn't put it back. That is enough here, since these tests hand
    // their filter over as text in the request and don't set one on the table. A missing value
    // reads as an empty string.
    QStringList column(const QString& field) {
        QStringList out;
        dm->Table1.SetFiltered(false);
        for (dm->Table1.First(); !dm->Table1.Eof(); dm->Table1.Next())
            out << dm->Table1.FieldByName(field)->AsString().trimmed();
        return out;
    }
};

TEST_F(NumericTransformTest, ComputesIntegerAndFloatTargets) {
    TRequest r;
    // The lower-case name is stored in capitals, which the outcome's target shows. For the first
    // case the formula gives 2.5 * 2 + 1 = 6.
    r.target = QStringLiteral("twice");
    r.thenText = QStringLiteral("  SCORE * 2 + GRADE  ");
    TOutcome o = RunTransform(*dm, r);
    EXPECT_EQ(o.step, tsDone);
    EXPECT_EQ(o.target, QStringLiteral("TWICE"));
    // The request is changed by the run: its formula loses the outer blanks, so a caller can go on
    // with the cleaned text.
    EXPECT_EQ(r.thenText, QStringLiteral("SCORE * 2 + GRADE")) << "the formula is trimmed";
    EXPECT_EQ(column(QStringLiteral("TWICE")), (QStringList{"6", "12", "10", ""})) << "missing stays empty";

    // Halves go to the even neighbour in an integer target.
    r = TRequest();
    r.target = QStringLiteral("HALF");
    r.integer = true;
    // 2.5 becomes 2 and 3.5 becomes 4, whereas plain rounding up would give 3 for the first case.
    r.thenText = QStringLiteral("SCORE");
    ASSERT_EQ(RunTransform(*dm, r).step, tsDone);
    EXPECT_EQ(column(QStringLiteral("HALF")), (QStringList{"2", "5", "4", ""}));
    EXPECT_TRUE(dm->Table1.FindField(QStringLiteral("HALF"))->DataType() == ftInteger);
}

TEST_F(NumericTransformTest, ConditionWithMissingChoosesThenOrElse) {
    TRequest r;
    r.target = QStringLiteral("FLAG");
    r.integer = true;
    r.conditional = true;
    // The first case meets the condition through GRADE = 1 and the last through its missing SCORE,
    // so both get 0. The two in between take the Else formula, 20 and 30. A missing value must
    // make MISSING true and not leave the whole condition undecided.
    r.ifText = QStringLiteral("MISSING(SCORE) OR GRADE = 1");
    r.thenText = QStringLiteral("0");
    r.elseText = QStringLiteral("GRADE * 10");
    ASSERT_EQ(RunTransform(*dm, r).step, tsDone);
    EXPECT_EQ(column(QStringLiteral("FLAG")), (QStringList{"0", "20", "30", "0"}));

    // An empty Else leaves the other cases empty.
    r.target = QStringLiteral("ONLY");
    // The request is used again, so the integer target, the conditional switch and the Then
    // formula "0" carry over. Grades 3 and 4 get 0, while 1 and 2 stay empty.
    r.ifText = QStringLiteral("GRADE > 2");
    r.elseText.clear();
    ASSERT_EQ(RunTransform(*dm, r).step, tsDone);
    EXPECT_EQ(column(QStringLiteral("ONLY")), (QStringList{"", "", "0", "0"}));
}

// In each row an error position of 0 and a null message mean that this detail isn't checked. An
// empty message is different: it requires the outcome to carry no text.
struct RefusalCase {
    const char* name;
    const char* target;
    bool conditional;
    const char* ifText;
    const char* thenText;
    const char* elseText;
    const char* filter;
    TStep step;
    int errorPos;
    const char* message;
};

// Every refusal happens before the case table is touched.
TEST_F(NumericTransformTest, RefusesBeforeChangingAnything) {
    // Positions count from 1. In "2 * FOO" the unknown name starts at 5, in "1.5.3" the second
    // point is at 4, and "SUM(GRADE" has 9 characters, so the missing bracket is reported at 10,
    // just past the end.
    const RefusalCase cases[] = {
        {"filter word", "GRADE", false, "", "1", "", "GRADE > 2", tsFilterVariable, 0,
         "Cannot perform transformation on a variable used for filtering."},
        {"bad then", "NEWV", false, "", "2 * FOO", "", "", tsThenInvalid, 5, "Variable name or value expected"},
        {"bad number", "NEWV", false, "", "1.5.3", "", "", tsThenInvalid, 4, nullptr},
        {"bad else", "NEWV", true, "GRADE > 1", "1", "SUM(GRADE", "", tsElseInvalid, 10, nullptr},
        {"if not logical", "NEWV", true, "GRADE + 1", "1", "2", "", tsIfInvalid, 0, nullptr},
        {"if not valid", "NEWV", true, "GRADE >", "1", "2", "", tsIfInvalid, 0, nullptr},
        {"missing without paren", "NEWV", true, "MISSING GRADE", "1", "2", "", tsIfInvalid, 0, "'('Expected"},
        {"bad name", "1ABC", false, "", "1", "", "", tsBadName, 0, ""},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRequest r;
        r.target = QString::fromLatin1(c.target);
        r.conditional = c.conditional;
        r.ifText = QString::fromLatin1(c.ifText);
        r.thenText = QString::fromLatin1(c.thenText);
        r.elseText = QString::fromLatin1(c.elseText);
        r.filterExpression = QString::fromLatin1(c.filter);
        const TOutcome o = RunTransform(*dm, r);
        EXPECT_EQ(o.step, c.step);
        if (c.errorPos) {
            EXPECT_EQ(o.errorPos, c.errorPos);
        }
        if (c.message) {
            EXPECT_EQ(o.message, QString::fromLatin1(c.message));
        }
        // No row may add a field or alter GRADE. Since the rows share one table, a change made by
        // one of them would also spoil the rows after it.
        EXPECT_EQ(dm->Table1.FieldCount(), 4);
        EXPECT_EQ(column(QStringLiteral("GRADE")), (QStringList{"1", "2", "3", "4"}));
    }
}

// Replacing a variable the formula reads empties it first (after the question), so the formula
// reads missing values; declining keeps everything.
TEST_F(NumericTransformTest, OverwritingAVariableTheFormulaReads) {
    // The same request runs twice, so a declined run also has to leave it fit for another try.
    TRequest r;
    r.target = QStringLiteral("GRADE");
    r.thenText = QStringLiteral("GRADE + 1");
    ui.answers = {UiServices::mrNo};
    // Declining is reported as tsNotCreated, a step of its own, and not as an error in the name or
    // the formula.
    EXPECT_EQ(RunTransform(*dm, r).step, tsNotCreated);
    EXPECT_EQ(column(QStringLiteral("GRADE")), (QStringList{"1", "2", "3", "4"}));
    ui.answers = {UiServices::mrYes};
    EXPECT_EQ(RunTransform(*dm, r).step, tsDone);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Do you want to overwrite GRADE"));
    EXPECT_EQ(column(QStringLiteral("GRADE")), (QStringList{"", "", "", ""}));
}

TEST(NumericTransformHelpers, FilterWordsRecentListsAndMissingRewrite) {
    EXPECT_TRUE(UsedByFilter(QStringLiteral("AGE > 30"), QStringLiteral("AGE")));
    // The test goes by whole words: AG is only part of AGE and doesn't count. Brackets, points and
    // comparison signs end a word too, so AGE is found in the next expression although no blank
    // surrounds it.
    EXPECT_FALSE(UsedByFilter(QStringLiteral("AGE > 30"), QStringLiteral("AG")));
    EXPECT_TRUE(UsedByFilter(QStringLiteral("(X_1>2).AND.AGE<3"), QStringLiteral("AGE")));
    EXPECT_FALSE(UsedByFilter(QString(), QStringLiteral("AGE")));

    QStringList recent;
    KeepLast20(recent, QStringLiteral("   "));
    EXPECT_TRUE(recent.isEmpty());
    // New entries go to the front. After 0 to 24 the list holds 24 down to 5, and the five oldest
    // have dropped off the end.
    for (int i = 0; i < 25; ++i) KeepLast20(recent, QString::number(i));
    EXPECT_EQ(recent.size(), 20);
    EXPECT_EQ(recent.first(), QStringLiteral("24"));
    EXPECT_EQ(recent.last(), QStringLiteral("5"));
    // These entries contain blanks, a comma and quotes, the characters most likely to be mistaken
    // for separators when the list is joined into one string.
    const QStringList odd{QStringLiteral(" SUM(A B) "), QStringLiteral("X = \"a, b\"")};
    EXPECT_EQ(SplitRecent(JoinRecent(odd)), odd) << "blanks and quotes come back unchanged";
    EXPECT_TRUE(SplitRecent(QString()).isEmpty());

    auto kind = [](const QString& n) {
        if (n == u"I") return fkInteger;
        if (n == u"F") return fkFloat;
        if (n == u"S") return fkOther;
        return fkNone;
    };
    QStringList errors;
    // A number counts as missing when it is null or at or below a fixed low limit for its kind.
    // The third argument is the decimal mark, which is why the float limit is written with a comma
    // here. Blanks before and inside the brackets are accepted.
    EXPECT_EQ(ReplaceMissing(QStringLiteral("MISSING( F ) AND MISSING  (I)"), kind, u',', &errors),
              QStringLiteral("(ISNULL(F) OR F <= VAL('-1,6E308')) AND (ISNULL(I) OR I <= -214748364)"));
    // The brackets around the replacement keep NOT in force over both parts. Without them it would
    // apply to EMPTY(S) alone.
    EXPECT_EQ(ReplaceMissing(QStringLiteral("NOT MISSING(S)"), kind, u'.', &errors),
              QStringLiteral("NOT (EMPTY(S) OR ISNULL(S))"));
    EXPECT_TRUE(errors.isEmpty());
    // Without a bracket the word MISSING is dropped, the rest of the text stays, and the error is
    // added to the list, which has to be empty up to this point.
    EXPECT_EQ(ReplaceMissing(QStringLiteral("MISSING X"), kind, u'.', &errors), QStringLiteral("X"));
    EXPECT_EQ(errors, QStringList{QStringLiteral("'('Expected")});
}

// Selections count from 0, and a length of 0 is a plain cursor. The expected pair says where the
// selection lies after the insertion.
struct InsertCase {
    const char* name;
    const char* text;
    int selStart, selLength;
    const char* insert;
    int how;  // 0 formula, 1 name, 2 bracket button, 3 number into a formula, 4 number into the name
    const char* expected;
    int expectedStart, expectedLength;
};

TEST(NumericTransformHelpers, ButtonsInsertText) {
    // A blank in front of the inserted text is kept only where it separates two parts. After ABS
    // the word "numeric" is selected, from 9 with length 7, so the next insertion replaces it.
    // Brackets around "B * 2" leave the cursor at 11, behind the closing one. A digit joins a
    // number directly, "1" and "2" giving "12", but gets a blank after an operator.
    const InsertCase cases[] = {
        {"operator after a value", "X", 1, 0, " +", 0, "X +", 3, 0},
        {"blank dropped at the start", "", 0, 0, " (", 0, "(", 1, 0},
        {"blank dropped after a bracket", "(", 1, 0, " X", 0, "(X", 2, 0},
        {"placeholder selected", "X +", 3, 0, " ABS (numeric)", 0, "X + ABS (numeric)", 9, 7},
        {"selection replaced", "SQRT (numeric)", 6, 7, " X", 0, "SQRT (X)", 7, 0},
        {"brackets wrap the selection", "A + B * 2", 4, 5, " ( )", 2, "A + (B * 2)", 11, 0},
        {"brackets wrap after an operator", "A+B", 2, 1, " ( )", 2, "A+ (B)", 4, 1},
        {"empty brackets select the blank", "A *", 3, 0, " ( )", 2, "A * ( )", 5, 1},
        {"digit joins a digit", "X + 1", 5, 0, "2", 3, "X + 12", 6, 0},
        {"point joins a digit", "1", 1, 0, ".", 3, "1.", 2, 0},
        {"digit after an operator", "X +", 3, 0, "5", 3, "X + 5", 5, 0},
        {"digit into the name", "VAR", 3, 0, "1", 4, "VAR1", 4, 0},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        TEditState e{QString::fromLatin1(c.text), c.selStart, c.selLength};
        const QString text = QString::fromLatin1(c.insert);
        // Values from 3 up go to the number routine and the lower ones to the general one. The
        // flags pick the variants, so each row makes exactly one call.
        const TEditState out = c.how >= 3 ? AddNumber(e, text, c.how == 4) : AddQuery(e, text, c.how == 1, c.how == 2);
        EXPECT_EQ(out.text, QString::fromLatin1(c.expected));
        EXPECT_EQ(out.selStart, c.expectedStart);
        EXPECT_EQ(out.selLength, c.expectedLength);
    }
}

}  // namespace

}  // namespace numeric_transform_test
