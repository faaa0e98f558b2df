/*
 * Parses filter, locate and default-value texts and compares the resulting trees, rendered as
 * strings by Describe, with expected ones. The fixture's cursor supplies typed fields, which
 * decide how names are bound and which operators are chosen; the ExpressionTest cases do without
 * it. Where an error is expected, the parse sits in a lambda that runs once for its code and again
 * for its message, so it has to be repeatable. Further tests hold the parser to a time bound and a
 * nesting limit, and check how trees are merged.
 */
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/expr/ZORLexer.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/expr/ExprTestSupport.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <gtest/gtest.h>

#include <typeinfo>

namespace expression_parser_test {

namespace {

using enginetest::MessageOf;
using enginetest::NativeError;
using exprtest::Describe;
using exprtest::TRecordCursor;

class ExpressionParserTest : public ::testing::Test {
protected:
    // My Field contains a blank and Date is also a keyword, so the filters write both in brackets;
    // a bare Date = 1 is one of the error rows. Zzz is left undeclared, and rows expect error
    // 30115 for it.
    void SetUp() override {
        for (const char* name : {"A", "B", "C", "N", "X", "Num", "My Field", "F", "Date"})
            cursor.AddField(QString::fromLatin1(name), aftInteger);
        cursor.AddField(QStringLiteral("Name"), aftString, 20);
        cursor.AddField(QStringLiteral("D"), aftDate);
    }

    // The tree belongs to the local expression and goes with it, so it is rendered to text before
    // returning. PartialKey is passed through because it changes how a trailing star in a string
    // is read.
    QString Filter(const QString& Text, bool PartialKey = false) {
        TZORExpression e;
        e.ParseForFilter(&cursor, Text, false, PartialKey);
        return Describe(e.Root());
    }

    // Expressions receive this cursor's address; being locals of the test bodies, they are
    // destroyed before the fixture.
    TRecordCursor cursor;
};

// Subtraction is held as adding a negated operand, which lets a chain share one node: A + B - C
// gives +(A,B,-(C)). Division keeps its own node, so A * B / C nests as /(*(A,B),C). A LIKE
// pattern whose only wildcard is a final % becomes the prefix comparison =~ without the %; a
// leading %, an underscore or an ESCAPE clause keeps LIKE. A filter ends after its first complete
// expression, so A = 1 garbage yields just =(A,1).
TEST_F(ExpressionParserTest, PrecedenceAssociativityAndRewrites) {
    const struct {
        const char* filter;
        // Operator first, then operands in parentheses; string constants stand in single quotes.
        // So =('F',1) shows that double quotes made F a string and not the field.
        const char* tree;
    } cases[] = {
        {"A = 1 AND B = 2 AND C = 3", "AND(=(A,1),=(B,2),=(C,3))"},
        {"A = 1 OR B = 2 OR C = 3", "OR(=(A,1),=(B,2),=(C,3))"},
        {"A = 1 OR B = 2 AND C = 3", "OR(=(A,1),AND(=(B,2),=(C,3)))"},
        {"NOT A = 1", "NOT(=(A,1))"},
        // Nested ANDs move to the root's end.
        {"(A = 1 AND B = 2) AND C = 3", "AND(=(C,3),=(A,1),=(B,2))"},
        {"A - B = 0", "=(+(A,-(B)),0)"},
        {"A + B - C = 0", "=(+(A,B,-(C)),0)"},
        {"A * B / C = 1", "=(/(*(A,B),C),1)"},
        {"A + B * C = 1", "=(+(A,*(B,C)),1)"},
        {"-A = 1", "=(-(A),1)"},
        {"(A + B) * C = 1", "=(*(+(A,B),C),1)"},
        {"Name || 'x' = 'ax'", "=(||(Name,'x'),'ax')"},
        {"Name + 'x' = 'ax'", "=(||(Name,'x'),'ax')"},
        {"N + 1 = 2", "=(+(N,1),2)"},
        {"[My Field] = 1", "=(My Field,1)"},
        {"T.F = 1", "=(T.F,1)"},
        {"\"F\" = 1", "=('F',1)"},
        {"[Date] = 1", "=(Date,1)"},
        {"X IS UNKNOWN", "IS NULL(X)"},
        {"X IS NOT UNKNOWN", "IS NOT NULL(X)"},
        {"X IS NOT FALSE", "X"},
        {"X IS TRUE", "X"},
        {"X IS FALSE", "NOT(X)"},
        {"X IS NOT TRUE", "NOT(X)"},
        {"X IS NULL", "IS NULL(X)"},
        {"X IS NOT NULL", "IS NOT NULL(X)"},
        {"X BETWEEN 1 AND 3", "BETWEEN(X,1,3)"},
        {"X NOT BETWEEN 1 AND 3 AND A = 1", "AND(NOT BETWEEN(X,1,3),=(A,1))"},
        {"X IN (1, 2, NULL)", "IN(X,1,2,NULL)"},
        {"X NOT IN (1)", "NOT IN(X,1)"},
        {"Name LIKE 'Ab%'", "=~(Name,'Ab')"},
        {"Name NOT LIKE 'Ab%'", "<>~(Name,'Ab')"},
        {"Name LIKE '%b'", "LIKE(Name,'%b')"},
        {"Name LIKE 'A_%'", "LIKE(Name,'A_%')"},
        {"Name LIKE 'Ab%' ESCAPE '!'", "LIKE(Name,'Ab%')"},
        {"A = 1 garbage", "=(A,1)"},
        {"A = 1; B = 2", "=(A,1)"},
        {"A", "A"},
        {"((A = 1))", "=(A,1)"},
        {"((A)) = 1", "=(A,1)"},
        // Each comparison by its own sign; two signs that make none leave the operand alone.
        {"A <> 1 AND B < 2 AND C > 3 AND N <= 4 AND X >= 5 AND F = 6", "AND(<>(A,1),<(B,2),>(C,3),<=(N,4),>=(X,5),=(F,6))"},
        {"A<>1 OR B<2 OR C>3 OR N<=4 OR X>=5", "OR(<>(A,1),<(B,2),>(C,3),<=(N,4),>=(X,5))"},
        {"A == 1", "A"},
        {"A =< 1", "A"},
        {"A => 1", "A"},
        {"A >< 1", "A"},
        {"A != 1", "A"},
        {"A * -B / +C = 0", "=(/(*(A,-(B)),C),0)"},
        {"Name || 'a' || 'b' = Name + 'ab'", "=(||(Name,'a','b'),||(Name,'ab'))"},
        {"t.a = T.B", "=(t.a,T.B)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Filter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.tree)) << c.filter;
}

// A whole number up to 2147483646 is a 32-bit constant. The largest signed 32-bit value,
// 2147483647, is already widened to 64 bits, so the boundary lies one below the type's maximum. An
// exponent makes a double even when the value is whole, as in 1e3.
TEST_F(ExpressionParserTest, NumericLiteralTypes) {
    const struct {
        const char* text;
        TZORBaseFieldType type;
    } cases[] = {
        {"2147483646", bftSignedInt32}, {"2147483647", bftSignedInt64}, {"9000000000", bftSignedInt64},
        {"1.5", bftDouble},             {"1e3", bftDouble},
    };
    for (const auto& c : cases) {
        TZORExpression e;
        e.ParseForFilter(&cursor, QStringLiteral("A = ") + QString::fromLatin1(c.text), false, false);
        // The root is =(A,literal), so child 1 is the constant; the ASSERT below guards the
        // dereference of k.
        const auto* k = dynamic_cast<const TZORExprNodeConst*>(e.Root()->Child(1));
        ASSERT_NE(k, nullptr) << c.text;
        EXPECT_EQ(k->Value.DataType(), c.type) << c.text;
    }
}

// The flag depends on both operands: Num = 1 is three-valued, Name = 'x' is not, and swapping the
// sides as in 'x' <> Name makes no difference.
TEST_F(ExpressionParserTest, ThreeValuedLogicOfComparisons) {
    // String, date-time and null constants compared with a field order nulls first instead.
    const struct {
        const char* filter;
        bool threeValued;
    } cases[] = {
        {"Num = 1", true},       {"Num = A", true},     {"Name = 'x'", false},   {"'x' <> Name", false},
        {"Num = NULL", false},   {"D < DATE '2020-01-01'", false},
        {"Name || 'a' = 'ba'", false},  // a string constant against a computed value
        {"1 = 1", true},
    };
    for (const auto& c : cases) {
        TZORExpression e;
        e.ParseForFilter(&cursor, QString::fromUtf8(c.filter), false, false);
        // Each row must parse to a comparison at the root. Num = NULL qualifies too: a literal
        // NULL stays an operand of =, whereas the null string parameter tested further down turns
        // the comparison into IS NULL.
        const auto* cmp = dynamic_cast<const TZORExprNodeComparison*>(e.Root());
        ASSERT_NE(cmp, nullptr) << c.filter;
        EXPECT_EQ(cmp->ThreeValueLogic(), c.threeValued) << c.filter;
    }
}

// The star has to be the last character: 'Ab*' loses it and becomes a prefix comparison, while in
// 'A*b' it stays an ordinary character. Without partial keys even a final star is compared
// literally.
TEST_F(ExpressionParserTest, StarIsAPrefixOnlyWithPartialKeys) {
    EXPECT_EQ(Filter(QStringLiteral("Name = 'Ab*'"), true), QStringLiteral("=~(Name,'Ab')"));
    EXPECT_EQ(Filter(QStringLiteral("Name = 'Ab*'"), false), QStringLiteral("=(Name,'Ab*')"));
    EXPECT_EQ(Filter(QStringLiteral("Name = 'A*b'"), true), QStringLiteral("=(Name,'A*b')"));
}

TEST_F(ExpressionParserTest, NullStringParameterBecomesANullTest) {
    TZORSQLParams params;
    TZORSQLParam* p = params.AddCreated();
    p->SetName(QStringLiteral("p"));
    // Gives the parameter a string type but no value, the combination that triggers the rewrite.
    p->Clear(bftVarchar);
    for (const auto& [text, tree] : {std::pair{"Name = :p", "IS NULL(Name)"}, {"Name <> :p", "IS NOT NULL(Name)"}}) {
        TZORLexer lex(QString::fromLatin1(text), &params, false);
        // A new lexer has no current command, so the first one must be selected before the parser
        // reads tokens.
        lex.GetNextCommand();
        TZORExpression e;
        // ParseForFilter is handed the cursor as an argument; here it is set separately
        // beforehand, so that Name can be looked up.
        e.SetLCursor(&cursor);
        e.ParseForBooleanExpression(nullptr, &lex);
        EXPECT_EQ(Describe(e.Root()), QString::fromLatin1(tree));
    }
}

// The code tells apart places that share a message: Boolean expression expected carries 30066 at
// the start of the text, 30069 after AND and 30070 after OR.
TEST_F(ExpressionParserTest, ErrorsAndTheirCodes) {
    const struct {
        const char* filter;
        int code;
        // Compared as a prefix, so a row may leave out the trailing position and native error
        // number.
        const char* message;
    } cases[] = {
        {"Date = 1", 20283, "Date string expected \"YYYY-MM-DD\", but found \"=\" at line 1, column 6"},
        {"D = DATE '2020-1x'", 20284, "Date string expected \"YYYY-MM-DD\", but found \"2020-1x\""},
        {"D = TIME 1", 20285, "Time string expected \"HH:MM:SS\", but found \"1\""},
        {"D = TIME 'noon'", 20286, "Time string expected \"HH:MM:SS\""},
        {"D = TIMESTAMP 1", 20287, "Time string expected \"HH:MM:SS\""},
        {"D = TIMESTAMP 'x'", 20288, "Time string expected \"YYYY-MM-DD\""},
        {"", 30119, "Blank SQL command"},
        {"-- nothing", 30119, "Blank SQL command"},
        {"= 1", 30066, "Boolean expression expected, but '=' found at line 1, column 1"},
        {"A = 1 AND", 30069, "Boolean expression expected, but '' found"},
        {"A = 1 OR )", 30060, "Unexpected symbol ')'"},
        {"A = 1 OR", 30070, "Boolean expression expected"},
        {"A IS MAYBE", 30067, "Token 'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE' found at line 1, column 6"},
        {"A = :p", 30358, "Value for parameter 'p' not found"},
        {"A = ?", 30358, "Value for parameter 'Param1' not found"},
        {"A IN (1, )", 30065, "Value expression expected, but ')' found"},
        {"A IN (1 2)", 30068, "Token ',' or ')' expected, but '2' found"},
        {"Name LIKE 'a' ESCAPE 'ab'", 20294, "Invalid escape character length"},
        {"Zzz = 1", 30115, "Field 'Zzz' not found"},
        {"EXISTS (SELECT 1)", 30064, "Subqueries need the SQL processor"},
        {"A IN (SELECT B FROM T)", 30064, "Subqueries need the SQL processor"},
        {"A = (SELECT 1)", 30064, "Subqueries need the SQL processor"},
        {"12abc = 1", 30062, "Invalid numeric symbol"},
    };
    for (const auto& c : cases) {
        TZORExpression e;
        // Runs against the same expression at least twice, for the code and for the message, so a
        // failed parse must leave e able to parse again.
        const auto parse = [&] { e.ParseForFilter(&cursor, QString::fromUtf8(c.filter), false, false); };
        EXPECT_EQ(NativeError(parse), c.code) << c.filter;
        EXPECT_TRUE(MessageOf(parse).startsWith(QString::fromUtf8(c.message))) << MessageOf(parse).toStdString();
        EXPECT_EQ(e.Root(), nullptr) << "a failed parse keeps no tree: " << c.filter;
    }
}

// One parenthesis fewer than the limit parses, one more raises 30063.
TEST_F(ExpressionParserTest, NestingBeyondTheLimitIsRefused) {
    const auto nested = [](int depth, const QString& inner) {
        return QString(depth, u'(') + inner + QString(depth, u')');
    };
    // Inside the limit every form parses, including those that back up at every level.
    EXPECT_EQ(Filter(nested(ZORMaxExpressionNesting - 1, QStringLiteral("A = 1"))), QStringLiteral("=(A,1)"));
    // These parentheses close before the = sign, so only after the last one does it show that they
    // held a value and not a condition.
    EXPECT_EQ(Filter(nested(ZORMaxExpressionNesting - 1, QStringLiteral("A")) + QStringLiteral(" = 1")),
              QStringLiteral("=(A,1)"));
    // The texts nest a condition, a value and an IN list; each has to end in the same error,
    // however far past the limit it goes.
    for (const QString& text : {nested(ZORMaxExpressionNesting + 1, QStringLiteral("A = 1")),
                                nested(5000, QStringLiteral("A")) + QStringLiteral(" = 1"),
                                QStringLiteral("A IN ") + nested(ZORMaxExpressionNesting + 1, QStringLiteral("1"))}) {
        TZORExpression e;
        const auto parse = [&] { e.ParseForFilter(&cursor, text, false, false); };
        EXPECT_EQ(NativeError(parse), 30063);
        EXPECT_TRUE(MessageOf(parse).startsWith(QStringLiteral("Expression nested too deeply at line 1")));
    }
}

TEST_F(ExpressionParserTest, ParsingTimeGrowsLinearly) {
    // Backing up without memory re-reads nested text once per alternative and level; these forms
    // made that exponential. The bounds are generous: a linear parser needs milliseconds.
    QStringList terms;
    // The first arg replaces %1 and the second %2, while the % before the closing quote is left
    // alone: i = 7 gives (A = 7 OR Name LIKE 'x7%'). The parentheses keep each OR inside its own
    // term of the AND chain.
    for (int i = 0; i < 1000; ++i) terms << QStringLiteral("(A = %1 OR Name LIKE 'x%2%')").arg(i).arg(i);
    const QString flat = terms.join(QStringLiteral(" AND "));
    QString deep = QStringLiteral("A = 1");
    // Each pass puts two more levels of parentheses around the previous text, starting with (B = 0
    // OR (A = 1)), so 60 passes give 120 levels, the depth of deepValue.
    for (int i = 0; i < 60; ++i) deep = QStringLiteral("(B = %1 OR (%2))").arg(i).arg(deep);
    const QString deepValue = QString(120, u'(') + QStringLiteral("A || 'x' = 'y'") + QString(120, u')');
    for (const QString& text : {flat, deep, deepValue}) {
        QElapsedTimer timer;
        timer.start();
        TZORExpression e;
        e.ParseForFilter(&cursor, text, false, false);
        EXPECT_LT(timer.elapsed(), 3000) << text.left(60).toStdString();
        ASSERT_NE(e.Root(), nullptr);
    }
    TZORExpression e;
    e.ParseForFilter(&cursor, flat, false, false);
    // The terms hang directly under one AND node, not in a chain of nested pairs.
    EXPECT_EQ(e.Root()->ChildCount(), 1000);
}

// Every node of a tree with what tells nodes apart: class, operator, flags, a field's names and
// binding, a constant's type and value.
QString Detail(const TZORExprNode* N) {
    if (!N) return QStringLiteral("<nil>");
    // typeid on the dereferenced node gives its dynamic class. The spelling of name() depends on
    // the implementation, which does not matter here because the strings are compared only with
    // each other within one run.
    QString s = QString::fromLatin1(typeid(*N).name()) + u':' + QString::number(int(N->Operator)) +
                (N->CaseInsensitive() ? u'i' : u'-') + (N->PartialKey() ? u'p' : u'-');
    if (const auto* c = dynamic_cast<const TZORExprNodeComparison*>(N)) s += c->ThreeValueLogic() ? u'3' : u'2';
    if (const auto* f = dynamic_cast<const TZORExprNodeField*>(N))
        s += QStringLiteral("[%1.%2:%3]").arg(f->TableName(), f->FieldName()).arg(f->FieldNo());
    if (const auto* k = dynamic_cast<const TZORExprNodeConst*>(N))
        s += QStringLiteral("[%1:%2]")
                 .arg(int(k->Value.DataType()))
                 .arg(k->Value.GetIsNull() ? QStringLiteral("null") : k->Value.GetDataAsWideString());
    QStringList children;
    for (const auto& c : N->Children) children << Detail(c.get());
    return s + u'(' + children.join(u',') + u')';
}

// A comparison of a column with a column or a whole number reads as it does inside parentheses,
// alone or among other terms, in every letter case and with every option, and fails as it does.
TEST_F(ExpressionParserTest, PlainComparisonsReadAsInParentheses) {
    // Some of these go on after what looks like a finished comparison, such as A = B + 1 or A = 1
    // IS TRUE, and some do not parse, such as Zzz = 1. Both kinds have to match their
    // parenthesised form.
    const char* comparisons[] = {
        "A = 1", "A <> 2", "A < 3", "A > 4", "A <= 5", "A >= 6", "a = 7", "A = B", "N=X", "T.A = 1",
        "A = T.B", "T.A = U.B", "[My Field] = 1", "A = [My Field]", "T.[My Field] = 2", "A = 2147483646",
        "A = 2147483647", "A = 9000000000", "A = 99999999999999999999", "Name = 1", "Name = Name", "D = 5",
        "Num = 0", "Zzz = 1", "A = Zzz", "A = 1.5", "A = -1", "A = 'x'", "A = B + 1", "A = B * 2",
        "A = B || 'x'", "Name = A || 'x'", "A = NULL", "A = 1 IS TRUE", "A = B IS NOT NULL", "A = ALL (1)",
    };
    // QString::arg replaces every occurrence of the lowest-numbered marker, so %1 OR %1 receives
    // the comparison twice.
    const char* contexts[] = {"%1", "%1 AND B = 2", "B = 2 AND %1", "C = 3 OR %1 AND X = 4", "NOT %1",
                              "%1 OR %1"};
    // Tree is assigned after the parse, so a parse that throws leaves it empty, and the returned
    // code alone then describes the outcome.
    const auto outcome = [&](const QString& Text, bool PartialKey, QString& Tree) {
        return NativeError([&] {
            TZORExpression e;
            e.ParseForFilter(&cursor, Text, false, PartialKey);
            Tree = Detail(e.Root());
        });
    };
    for (const char* comparison : comparisons)
        for (const char* context : contexts)
            for (const bool partial : {false, true}) {
                const QString plain = QString::fromLatin1(context).arg(QString::fromLatin1(comparison));
                const QString wrapped = QString::fromLatin1(context).arg(u'(' + QString::fromLatin1(comparison) + u')');
                SCOPED_TRACE(plain.toStdString());
                QString plainTree, wrappedTree;
                const int plainCode = outcome(plain, partial, plainTree);
                // Codes are compared and messages are not, because the added parenthesis shifts
                // the reported columns.
                EXPECT_EQ(plainCode, outcome(wrapped, partial, wrappedTree));
                EXPECT_EQ(plainTree, wrappedTree);
            }
}

// Field names are separated by semicolons, stripped of surrounding blanks and matched without
// regard to case; the tree shows them in capitals. Several names become one AND of equalities,
// paired with the values by position.
TEST_F(ExpressionParserTest, LocateBuildsKeyEqualities) {
    TZORExpression one;
    // The last two arguments are case insensitivity and partial keys, as the checks on this tree
    // and the next show.
    one.ParseForLocate(&cursor, QStringLiteral("name"), QVariant(QStringLiteral("x")), true, false);
    EXPECT_EQ(Describe(one.Root()), QStringLiteral("=(NAME,'x')"));
    auto* cmp = dynamic_cast<TZORExprNodeComparison*>(one.Root());
    ASSERT_NE(cmp, nullptr);
    EXPECT_FALSE(cmp->ThreeValueLogic());
    EXPECT_TRUE(cmp->CaseInsensitive());

    TZORExpression two;
    two.ParseForLocate(&cursor, QStringLiteral(" A ; Num "), QVariantList{1, 2}, false, true);
    EXPECT_EQ(Describe(two.Root()), QStringLiteral("AND(=~(A,1),=~(NUM,2))"));

    // A number for a date field is a platform date-time: days since 1899-12-30.
    TZORExpression date;
    // Day 2 is 1900-01-01. The number becomes a date-time constant because D is a date field.
    date.ParseForLocate(&cursor, QStringLiteral("D"), QVariant(2.0), false, false);
    const auto* k = dynamic_cast<const TZORExprNodeConst*>(date.Root()->Child(1));
    EXPECT_EQ(k->Value.DataType(), bftDateTime);
    EXPECT_DOUBLE_EQ(k->Value.GetDataAsTDateTime(), 2.0);

    TZORExpression bad;
    // A single QVariant counts as one value and is not spread over both names.
    const auto mismatch = [&] { bad.ParseForLocate(&cursor, QStringLiteral("A;B"), QVariant(1), false, false); };
    EXPECT_EQ(NativeError(mismatch), 30112);
    EXPECT_TRUE(MessageOf(mismatch).startsWith(
        QStringLiteral("Count of FieldNames (2) does not equal counts of KeyValues (1)")));
}

// Failure is reported through the result here instead of being thrown. Among these rows only 1 + 2
// counts as non-constant: a lone number, name or parameter does not, and neither does text that
// fails to parse.
TEST(ExpressionTest, DefaultValueExpressions) {
    const struct {
        const char* text;
        bool parses;
        bool nonConstant;
    } cases[] = {
        {"1 + 2", true, true}, {"5", true, false}, {"Name", true, false}, {"1 2", false, false},
        {"1; 2", false, false}, {"(", false, false}, {"", false, false}, {":p", true, false},
    };
    for (const auto& c : cases) {
        TZORExpression e;
        EXPECT_EQ(e.ParseForDefaultValueExpression(QString::fromUtf8(c.text)), c.parses) << c.text;
        TZORVariant v;
        v.SetDataAsWideString(QString::fromUtf8(c.text));
        EXPECT_EQ(IsNonConstantExpression(&v), c.nonConstant) << c.text;
    }
    TZORVariant number(bftSignedInt32);
    number.SetDataAsSignedInt32(1);
    EXPECT_FALSE(IsNonConstantExpression(&number));
}

TEST(ExpressionTest, TreeOperations) {
    // No cursor is passed, so field names are accepted without being looked up; with the fixture's
    // cursor an undeclared name raises 30115.
    const auto parse = [](const char* text) {
        auto e = std::make_unique<TZORExpression>();
        e->ParseForFilter(nullptr, QString::fromLatin1(text), false, false);
        return e;
    };
    auto a = parse("A = 1");
    auto b = parse("B = 2 AND C = 3");
    // Moves the nodes rather than copying them: b's two terms join a's condition under one AND,
    // and b is left without a root.
    a->AddAndMoveNodesFromExpression(b.get());
    EXPECT_EQ(Describe(a->Root()), QStringLiteral("AND(=(A,1),=(B,2),=(C,3))"));
    EXPECT_EQ(b->Root(), nullptr);

    TZORExpression empty;
    EXPECT_TRUE(empty.IsEmpty());
    // The two accessors differ on an empty expression: GetValue returns null, GetResult throws
    // 30110.
    EXPECT_EQ(empty.GetValue(true), nullptr);
    EXPECT_EQ(NativeError([&] { empty.GetResult(); }), 30110);
    auto c = parse("X");
    // With nothing to combine with, the moved field becomes the root itself, without an AND around
    // it.
    empty.AddAndMoveNodesFromExpression(c.get());
    EXPECT_TRUE(empty.IsField());
    QString table, field;
    empty.GetFieldInfo(table, field);
    EXPECT_EQ(field, QStringLiteral("X"));
    EXPECT_EQ(NativeError([&] { a->GetFieldInfo(table, field); }), 30198);
    EXPECT_TRUE(a->IsFieldsExpression() == false);
    EXPECT_TRUE(parse("X = 1")->IsFieldsExpression());

    // Reversing serves swapped operands: 5 > X is X < 5. Inverting negates the result: not X > 5
    // is X <= 5.
    EXPECT_EQ(ReverseComparisonOperator(doGT), doLT);
    EXPECT_EQ(ReverseComparisonOperator(doNE), doNE);
    EXPECT_EQ(InvertComparisonOperator(doGT), doLE);
    EXPECT_EQ(InvertComparisonOperator(doEQ), doNE);
    EXPECT_EQ(GetOperatorName(doCOUNTALL), QStringLiteral("COUNT(*)"));
    EXPECT_EQ(GetOperatorName(doSQRT), QStringLiteral("unknown"));
    EXPECT_EQ(GetFieldType(QStringLiteral("integer")), aftInteger);
    EXPECT_EQ(GetFieldType(QStringLiteral("nosuchtype")), aftUnknown);
}

// Each case is built twice, by single adds in turn and by one batch add, and the two trees must
// match term for term.
TEST(ExpressionTest, AddingExpressionsAtOnceGivesTheOrderOfAddingThemInTurn) {
    const auto parse = [](const char* text) {
        auto e = std::make_unique<TZORExpression>();
        // Blank text would raise an error, so it is left as an expression without a root.
        if (*text) e->ParseForFilter(nullptr, QString::fromLatin1(text), false, false);
        return e;
    };
    // Conditions deeper in nested ANDs come after the shallower ones, level by level; the first
    // expression added to an empty one is taken as it stands, not flattened.
    const std::vector<std::vector<const char*>> cases = {
        {"A = 1", "B = 2 AND C = 3", "D = 4"},
        {"", "(A = 1 AND (B = 2 AND C = 3)) AND D = 4", "E = 5", "(F = 6 AND G = 7) AND H = 8"},
        {"", "((A = 1 AND B = 2) AND C = 3)", "D = 4 OR E = 5", "", "(F = 6 AND (G = 7 AND H = 8)) AND I = 9"},
        {"A = 1 OR B = 2", "C = 3"},
    };
    for (const auto& texts : cases) {
        // Adding moves nodes out of the source, so each of the two routes needs its own parsed
        // copy.
        auto inTurn = parse(texts[0]);
        auto atOnce = parse(texts[0]);
        std::vector<std::unique_ptr<TZORExpression>> batch;
        for (size_t i = 1; i < texts.size(); ++i) {
            inTurn->AddAndMoveNodesFromExpression(parse(texts[i]).get());
            batch.push_back(parse(texts[i]));
        }
        atOnce->AddAndMoveNodesFromExpressions(batch);
        EXPECT_EQ(Describe(atOnce->Root()), Describe(inTurn->Root())) << texts[1];
    }

    // A root whose ANDs nest deeply flattens in one pass per level.
    auto e = std::make_unique<TZORExpression>();
    e->ParseForFilter(nullptr, QStringLiteral("A = 0"), false, false);
    std::vector<std::unique_ptr<TZORExpression>> many;
    // Both %1 markers receive i, so each added expression brings two terms: 1 + 2 * 19999 = 39999
    // children, with B = 19999 last at index 39998.
    for (int i = 1; i < 20000; ++i)
        many.push_back(parse(QStringLiteral("A = %1 AND B = %1").arg(i).toLatin1().constData()));
    e->AddAndMoveNodesFromExpressions(many);
    ASSERT_EQ(e->Root()->ChildCount(), 39999);
    EXPECT_EQ(Describe(e->Root()->Child(39998)), QStringLiteral("=(B,19999)"));
}

}  // namespace

}  // namespace expression_parser_test
