/*
 * Checks what filters and value expressions yield over one in-memory record: logic with nulls,
 * comparison options, arithmetic, result types and errors. A text is parsed into a tree, its
 * fields are bound to a cursor or an operator tree, and evaluation then reads whatever the bound
 * record holds at that moment. Binding has to come before evaluation, but one parsed tree can
 * serve many records and can be moved to another buffer. The main fixture shares one cursor,
 * refilled with known values before each test. The last tests cover node kinds, operator trees and
 * the timing of buffer bindings.
 */
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/expr/ZORLexer.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/expr/ExprTestSupport.h"
#include "platform/runtime/Exceptions.h"

#include <QDate>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace expression_eval_test {

namespace {

using enginetest::MessageOf;
using enginetest::NativeError;
using exprtest::TRecordCursor;

// The result of a condition under three-valued logic: true, false or null (nullopt).
using Tri = std::optional<bool>;
// Kept apart from false, so a case can state that a condition is undecided and not merely unmet.
constexpr Tri Null = std::nullopt;

class ExpressionEvalTest : public ::testing::Test {
protected:
    // Also called by hand between the rows of a case table, so it must be repeatable on the same
    // cursor.
    void SetUp() override {
        // The fields are added only the first time; a second call would define them again.
        if (cursor.ExprFieldDefs().GetCount() == 0) AddFields(cursor);
        // Turns every field to null first, so a value set by an earlier case does not leak into
        // the next one.
        cursor.ClearRecord();
        // Unless a case says otherwise: A = 1, X = 3, Num = 5, Name = 'abc', N and the rest null.
        cursor.Set(QStringLiteral("A"), 1);
        cursor.Set(QStringLiteral("X"), 3);
        cursor.Set(QStringLiteral("Num"), 5);
        cursor.Set(QStringLiteral("Name"), QByteArray("abc"));
    }

    // Static and separate from SetUp so that a second cursor can be given the same layout, which
    // swapping record buffers depends on.
    static void AddFields(TRecordCursor& cursor) {
        cursor.AddField(QStringLiteral("A"), aftInteger);
        cursor.AddField(QStringLiteral("N"), aftInteger);
        cursor.AddField(QStringLiteral("X"), aftInteger);
        cursor.AddField(QStringLiteral("Num"), aftInteger);
        cursor.AddField(QStringLiteral("Big"), aftLargeint);
        cursor.AddField(QStringLiteral("Small"), aftSmallint);
        cursor.AddField(QStringLiteral("F"), aftDouble);
        cursor.AddField(QStringLiteral("Name"), aftString, 20);
        cursor.AddField(QStringLiteral("W"), aftWideString, 20);
        cursor.AddField(QStringLiteral("D"), aftDate);
        cursor.AddField(QStringLiteral("Memo"), aftMemo);
    }

    // Parses afresh on each call, so the options and the current record both take effect. The
    // result keeps null apart from false.
    Tri Eval(const QString& Filter, bool CaseInsensitive = false, bool PartialKey = false) {
        TZORExpression e;
        e.ParseForFilter(&cursor, Filter, CaseInsensitive, PartialKey);
        const TZORVariant* v = e.GetValue(true);
        // Null has to be tested before the value is read as a boolean, or an undecided condition
        // would turn into an ordinary truth value.
        if (v->GetIsNull()) return Null;
        return v->GetDataAsBoolean();
    }

    TRecordCursor cursor;
};

// The forms treat null differently. With N null, N = 1 is false and NOT (N = 1) is true, while N
// IN (1) is null and so is its negation. In N IN (1) AND X = 4 the right side is false and settles
// the result, but with X = 3 it is true and the null remains.
TEST_F(ExpressionEvalTest, ThreeValuedLogicWithTheEnginesQuirks) {
    const struct {
        const char* filter;
        Tri expected;
        // Left null when the case runs on the standard record.
        const char* field = nullptr;  // set to Value before evaluating
        QVariant value = {};
    } cases[] = {
        // A comparison with a null operand is false, never null, so its negation holds.
        {"N = 1", false},
        {"N <> 1", false},
        {"N < 1", false},
        {"N IS NULL", true},
        {"NOT (N = 1)", true},
        // String constants compare without three-valued logic: a null orders first.
        {"Name <> 'x'", true, "Name", QVariant()},
        {"Name < 'x'", true, "Name", QVariant()},
        {"Name = 'x'", false, "Name", QVariant()},
        {"Num <> 1", false, "Num", QVariant()},
        {"A = 1 AND N > 0", false},
        {"X IN (1, 2, NULL)", false},
        {"X IN (1, 2, NULL)", Null, "X", QVariant()},
        {"X NOT IN (1, 2)", true},
        {"X NOT IN (1, 2)", Null, "X", QVariant()},
        {"X IN (3)", true},
        {"X BETWEEN 1 AND NULL", Null},
        {"X BETWEEN 1 AND 3", true},
        {"X NOT BETWEEN 1 AND 2", true},
        {"'b' BETWEEN 'A' AND 'C'", true},
        {"Name IN ('ABC')", true},  // IN compares without letter case
        {"Name LIKE '%'", true, "Name", QVariant()},
        {"Name LIKE 'a%'", false, "Name", QVariant()},
        {"Name LIKE 'a%'", true},
        {"Name LIKE '%b%'", true},
        {"Name LIKE 'a_c'", true},
        {"Name LIKE 'A%'", false},
        {"Name NOT LIKE '%z'", true},
        {"Name LIKE 'ab!%' ESCAPE '!'", false},
        {"'a' LIKE 'a%%'", false},
        {"N LIKE NULL", Null},
        // AND and OR: null only where no operand decides.
        {"N IN (1) OR X = 3", true},
        {"N IN (1) OR X = 4", Null},
        {"N IN (1) AND X = 4", false},
        {"N IN (1) AND X = 3", Null},
        {"NOT (N IN (1))", Null},
        {"N IS NOT NULL OR A IS NULL", false},
        {"X IS TRUE", true},
        {"TRUE AND NOT FALSE", true},
    };
    for (const auto& c : cases) {
        // Restores the standard record, because the previous case may have set X, Num or Name to
        // null.
        SetUp();
        if (c.field) cursor.Set(QString::fromLatin1(c.field), c.value);
        EXPECT_EQ(Eval(QString::fromUtf8(c.filter)), c.expected) << c.filter;
    }
}

TEST_F(ExpressionEvalTest, FilterResultTreatsNullAsFalse) {
    // With X null, X IN (1, 2) is undecided, and the ways of reading the result can be compared.
    cursor.Set(QStringLiteral("X"), QVariant());
    TZORExpression e;
    e.ParseForFilter(&cursor, QStringLiteral("X IN (1, 2)"), false, false);
    EXPECT_FALSE(e.GetResult());
    EXPECT_TRUE(e.GetValue(true)->GetIsNull());
    // The argument false asks for a plain truth value, so the null arrives as false.
    EXPECT_FALSE(e.GetValue(false)->GetDataAsBoolean());
}

// Letter case matters unless the first option is set. The second option lets a trailing star match
// the rest of the text, so 'Ab*' equals Abc; without it the star is an ordinary character.
TEST_F(ExpressionEvalTest, CaseAndPartialComparisonOptions) {
    cursor.Set(QStringLiteral("Name"), QByteArray("Abc"));
    EXPECT_EQ(Eval(QStringLiteral("Name = 'abc'"), false), false);
    EXPECT_EQ(Eval(QStringLiteral("Name = 'abc'"), true), true);
    EXPECT_EQ(Eval(QStringLiteral("Name LIKE 'ab%'"), true), true);
    EXPECT_EQ(Eval(QStringLiteral("Name = 'Ab*'"), false, true), true);
    EXPECT_EQ(Eval(QStringLiteral("Name = 'Ab*'"), false, false), false);
    cursor.Set(QStringLiteral("Name"), QByteArray("Ab*"));
    EXPECT_EQ(Eval(QStringLiteral("Name = 'Ab*'"), false, false), true);
}

TEST_F(ExpressionEvalTest, TypedArithmetic) {
    // 2 to the 40th needs 64 bits, so doubling it to 2199023255552 shows that the product is not
    // computed in 32.
    cursor.Set(QStringLiteral("Big"), qlonglong(1) << 40);
    cursor.Set(QStringLiteral("Small"), 7);
    cursor.Set(QStringLiteral("F"), 2.5);
    // Division of two integers drops the fraction towards zero, so -7 / 2 is -3, while 7.0 / 2 is
    // 3.5 because one operand is not an integer. A null makes a sum null, but || takes it as empty
    // text.
    const char* holds[] = {
        "X + 1 = 4",         "X - 1 = 2",         "X * 2 = 6",        "X / 2 = 1",     "7 / 2 = 3",
        "-7 / 2 = -3",       "7.0 / 2 = 3.5",     "F * 2 = 5",        "F + X = 5.5",   "Small * X = 21",
        "Big * 2 = 2199023255552",                "-X = -3",          "X - -1 = 4",    "1 + 2 * 3 = 7",
        "(1 + 2) * 3 = 9",   "Name + 'd' = 'abcd'", "Name || X = 'abc3'", "N + 1 IS NULL", "Name || N = 'abc'",
    };
    for (const char* f : holds) EXPECT_EQ(Eval(QString::fromLatin1(f)), true) << f;

    // Integer arithmetic wraps in the width of its type instead of raising.
    cursor.Set(QStringLiteral("Num"), std::numeric_limits<qint32>::max());
    // 2147483647 + 1 comes back as the lowest 32-bit value.
    EXPECT_EQ(Eval(QStringLiteral("Num + 1 = -2147483648")), true);
    // Negating the lowest value has no result in its type.
    cursor.Set(QStringLiteral("Num"), std::numeric_limits<qint32>::min());
    // The positive counterpart would be 2147483648, one more than a 32-bit integer can hold.
    EXPECT_EQ(NativeError([&] { Eval(QStringLiteral("-Num = 0")); }), 30122);

    const struct {
        const char* filter;
        int code;
    } errors[] = {
        {"X / 0 = 1", 30128},
        {"Name * 2 = 1", 30126},
        {"X LIKE 1", 30120},
    };
    for (const auto& e : errors) EXPECT_EQ(NativeError([&] { Eval(QString::fromLatin1(e.filter)); }), e.code) << e.filter;
}

TEST_F(ExpressionEvalTest, FieldsReadTheRecordBuffer) {
    cursor.Set(QStringLiteral("W"), QStringLiteral("wörd"));
    cursor.Set(QStringLiteral("D"), QDate(2020, 1, 2));
    EXPECT_EQ(Eval(QStringLiteral("W = 'wörd'")), true);
    EXPECT_EQ(Eval(QStringLiteral("W LIKE 'wö%'")), true);
    EXPECT_EQ(Eval(QStringLiteral("D = DATE '2020-01-02'")), true);
    EXPECT_EQ(Eval(QStringLiteral("D > DATE '2020-01-01' AND D < DATE '2020-01-03'")), true);

    // One parse, many records: a new buffer content is seen at the next evaluation.
    TZORExpression e;
    e.ParseForFilter(&cursor, QStringLiteral("X > 2"), false, false);
    EXPECT_TRUE(e.GetResult());
    cursor.Set(QStringLiteral("X"), 2);
    // X went from 3 to 2, and 2 > 2 fails with no new parse or binding in between.
    EXPECT_FALSE(e.GetResult());

    // Another record buffer of the same layout.
    TRecordCursor other;
    AddFields(other);
    // The two records now differ in X, 9 here and 2 in the fixture's cursor, so the filter's
    // answer shows which buffer was read.
    other.Set(QStringLiteral("X"), 9);
    e.AssignCursorBuffer(other.ExprCurrentRecordBuffer(), false);
    EXPECT_TRUE(e.GetResult());
    // Were this buffer taken, X would be 2 and the next check would fail.
    e.AssignCursorBuffer(cursor.ExprCurrentRecordBuffer(), true);  // only outer-query fields take it
    EXPECT_TRUE(e.GetResult());
}

TEST_F(ExpressionEvalTest, LargeTextFieldsAreReadWhole) {
    cursor.SetBlob(QStringLiteral("Memo"), QByteArray("a long text"));
    EXPECT_EQ(Eval(QStringLiteral("Memo LIKE '%long%'")), true);
    // One evaluation fetches the large text once.
    EXPECT_EQ(cursor.BlobReads, 1);
}

TEST_F(ExpressionEvalTest, VisibleFieldsAndBindingErrors) {
    // Makes Alias a second name for X, which holds 3.
    cursor.AddVisible(QStringLiteral("Alias"), QStringLiteral("X"));
    EXPECT_EQ(Eval(QStringLiteral("Alias = 3")), true);

    TZORExpression unbound;
    // Parsing without a cursor succeeds and leaves the field unbound; the error comes when the
    // filter is evaluated.
    unbound.ParseForFilter(nullptr, QStringLiteral("X = 1"), false, false);
    EXPECT_EQ(NativeError([&] { unbound.GetResult(); }), 30196);
    EXPECT_EQ(NativeError([&] { unbound.AssignCursor(nullptr, nullptr, nullptr); }), 30202);
    // The same tree becomes usable after the failed attempts, with no second parse.
    unbound.AssignCursor(&cursor, nullptr, nullptr);
    EXPECT_FALSE(unbound.GetResult());
    // A comparison declares an integer type, not a boolean one.
    EXPECT_EQ(unbound.GetDataType(), aftInteger);
}

// The type follows from the operands: an integer plus a double is a double, and a 64-bit field
// keeps its width. The constant 2147483647 is typed as 64-bit even though it would fit in 32.
TEST_F(ExpressionEvalTest, ResultTypes) {
    const struct {
        const char* expression;
        TZORAdvancedFieldType type;
    } cases[] = {
        {"X + 1", aftInteger}, {"X + F", aftDouble}, {"Big * 2", aftLargeint}, {"Name || 'x'", aftString},
        {"2147483647", aftLargeint}, {"'a'", aftString},
    };
    for (const auto& c : cases) {
        TZORLexer lex(QString::fromLatin1(c.expression), nullptr, true);
        lex.GetNextCommand();
        TZORExpression e;
        e.SetLCursor(&cursor);
        e.ParseForValueExpression(nullptr, &lex);
        ASSERT_NE(e.Root(), nullptr) << c.expression;
        EXPECT_EQ(e.GetDataType(), c.type) << c.expression;
    }
    // A field that is bound to nothing, and a null of no type, have no type to give.
    TZORExpression unbound;
    unbound.ParseForFilter(nullptr, QStringLiteral("X"), false, false);
    EXPECT_EQ(NativeError([&] { unbound.GetDataType(); }), 30284);
    // The constant has neither a value nor a type, so the sum has nothing to derive its own type
    // from.
    auto untyped = std::make_unique<TZORExprNodeArithmetic>(doADD, new TZORExprNodeConst());
    EXPECT_EQ(NativeError([&] { untyped->GetDataType(); }), 30283);
    // The constructor accepts an operator that the node class does not compute; the error is
    // raised when the value is asked for. The next check does the same for a boolean node.
    EXPECT_EQ(NativeError([&] { TZORExprNodeArithmetic(doPOWER).GetDataValue(); }), 30121);
    EXPECT_EQ(NativeError([&] { TZORExprNodeBoolean(doTRUE).GetDataValue(); }), 30116);
}

// The exact-class test filters use on every cursor step answers as a dynamic_cast would.
TEST_F(ExpressionEvalTest, ExactNodeKinds) {
    TZORExpression e;
    e.ParseForFilter(&cursor, QStringLiteral("Name = 'abc' AND A + 1 > 1"), false, false);
    TZORExprNode* root = e.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ZORExactNode<TZORExprNodeBoolean>(root), root);
    EXPECT_EQ(ZORExactNode<TZORExprNodeComparison>(root), nullptr);
    // The two sides of the AND are fetched by index next, so their number must be certain.
    ASSERT_EQ(root->ChildCount(), 2);
    TZORExprNode* equal = root->Child(0);
    TZORExprNode* greater = root->Child(1);
    EXPECT_EQ(ZORExactNode<TZORExprNodeComparison>(equal), equal);
    EXPECT_EQ(ZORExactNode<TZORExprNodeField>(equal->Child(0)), equal->Child(0));
    EXPECT_EQ(ZORExactNode<TZORExprNodeConst>(equal->Child(0)), nullptr);
    EXPECT_EQ(ZORExactNode<TZORExprNodeConst>(equal->Child(1)), equal->Child(1));
    // Held as a pointer to const to show that the test accepts such nodes as well.
    const TZORExprNode* sum = greater->Child(0);
    EXPECT_EQ(ZORExactNode<TZORExprNodeArithmetic>(sum), sum);
    EXPECT_EQ(ZORExactNode<TZORExprNodeField>(sum), nullptr);
    // A null pointer gives null, so callers can test a missing child directly. The cast gives the
    // bare nullptr a node type.
    EXPECT_EQ(ZORExactNode<TZORExprNodeField>(static_cast<TZORExprNode*>(nullptr)), nullptr);
    // Each answer matches the general cast, node by node.
    for (TZORExprNode* n : {root, equal, greater, equal->Child(0), equal->Child(1), greater->Child(1)}) {
        // An exact-class test and a dynamic_cast part only for a node of a class derived from the
        // one asked for; these nodes have to give the same answer both ways.
        EXPECT_EQ(ZORExactNode<TZORExprNodeField>(n), dynamic_cast<TZORExprNodeField*>(n));
        EXPECT_EQ(ZORExactNode<TZORExprNodeConst>(n), dynamic_cast<TZORExprNodeConst*>(n));
        EXPECT_EQ(ZORExactNode<TZORExprNodeComparison>(n), dynamic_cast<TZORExprNodeComparison*>(n));
    }
    EXPECT_TRUE(e.GetResult());
}

// An operator tree with fixed columns and one current row.
class TFakeAO : public TZORAO {
public:
    // Returns the number of columns found, 0 or 1, and ignores the table qualifier. Names match
    // without regard to letter case.
    qint32 FieldExists(const QString& FieldName, const QString&, bool, std::vector<qint32>* Columns, bool,
                       bool) override {
        for (qint32 i = 0; i < qint32(names.size()); ++i)
            if (names[size_t(i)].compare(FieldName, Qt::CaseInsensitive) == 0) {
                // The caller may pass no list when it just wants to know whether the field exists.
                if (Columns) Columns->push_back(i);
                return 1;
            }
        return 0;
    }
    QString GetFieldNameByColumnNo(qint32 ColumnNo) override { return names[size_t(ColumnNo)]; }
    qint32 GetFieldNoByVisibleNumber(qint32 VisibleNo) override { return VisibleNo; }
    // Delivers a 32-bit integer, in keeping with the type and size reported by GetFieldType and
    // GetFieldSize.
    void GetFieldValue(TZORVariant* Value, qint32 ColumnNo, bool, bool) override {
        Value->SetNull();
        Value->SetDataType(bftSignedInt32);
        Value->SetDataAsSignedInt32(values[size_t(ColumnNo)]);
    }
    TZORAdvancedFieldType GetFieldType(qint32) override { return aftInteger; }
    qint32 GetFieldSize(qint32) override { return 4; }
    qint32 GetFieldPrecision(qint32) override { return 0; }
    // Takes ownership of the filter and lets it go; nothing in these tests filters through the
    // tree.
    void SetFilter(std::unique_ptr<TZORExpression>) override {}

    std::vector<QString> names{QStringLiteral("P"), QStringLiteral("Q")};
    // Matches names by position. Evaluation reads it afresh, so a test can change the current row
    // in place.
    std::vector<qint32> values{10, 20};
};

TEST(ExpressionAOTest, FieldsBindToAnOperatorTree) {
    TZORExpression e;
    e.ParseForFilter(nullptr, QStringLiteral("Q - P = 10"), false, false);
    TFakeAO ao;
    e.AssignAO(&ao, nullptr, nullptr);
    EXPECT_TRUE(e.GetResult());
    // Q - P is now 11 - 10 = 1, so the filter turns false without a new binding.
    ao.values[1] = 11;
    EXPECT_FALSE(e.GetResult());

    TZORExpression missing;
    missing.ParseForFilter(nullptr, QStringLiteral("T.R = 1"), false, false);
    // Called twice, once for the code and once for the message, so a failed binding must be
    // repeatable.
    const auto bind = [&] { missing.AssignAO(&ao, nullptr, nullptr); };
    EXPECT_EQ(NativeError(bind), 30197);
    EXPECT_TRUE(MessageOf(bind).startsWith(QStringLiteral("Field 'T.R' not found")));
}

// A binding left for later is made before the tree is next read or changed through the
// expression, and a binding made at once replaces it; whichever came last decides the buffer.
TEST(ExpressionBindingTest, ABindingLeftForLaterIsMadeBeforeTheTreeIsReadOrChanged) {
    TRecordCursor cursor;
    cursor.AddField(QStringLiteral("C"), aftInteger);
    cursor.Set(QStringLiteral("C"), 1);
    // A copy of the record while C is 1. With the second copy, where C is 2, it gives two buffers
    // of one layout that stay unchanged.
    std::vector<char> one = cursor.Buffer();
    cursor.Set(QStringLiteral("C"), 2);
    std::vector<char> two = cursor.Buffer();
    TZORExpression e;
    // Holds for the first buffer and fails for the second, so each result shows which one the tree
    // is reading.
    e.ParseForFilter(&cursor, QStringLiteral("C = 1 OR C = 3"), false, false);
    e.AssignCursorBuffer(one.data(), false);
    ASSERT_TRUE(e.GetResult());

    e.BindCursorBufferLater(two.data(), false);
    // Answers for the waiting binding already, before an evaluation has asked for it.
    EXPECT_TRUE(e.IsBoundTo(two.data(), false));
    EXPECT_FALSE(e.GetResult());

    e.BindCursorBufferLater(one.data(), false);
    // Made at once, this must also cancel the waiting binding to the first buffer, which would
    // otherwise make the filter true.
    e.BindCursorBuffer(two.data(), false);
    EXPECT_FALSE(e.GetResult());

    // A tree made and dropped elsewhere between the two: the binding walks the tree instead.
    e.BindCursorBufferLater(one.data(), false);
    // The temporary expression builds its tree and destroys it within this statement, between
    // leaving the binding and using it.
    TZORExpression().ParseForFilter(&cursor, QStringLiteral("C = 2"), false, false);
    EXPECT_TRUE(e.GetResult());

    // Taking the tree out makes the binding left for later first.
    e.AssignCursorBuffer(one.data(), false);
    e.BindCursorBufferLater(two.data(), false);
    // Ownership of the nodes passes to the test. The value is then read from the node itself, so
    // the expression can no longer catch up on a binding it had postponed.
    std::unique_ptr<TZORExprNode> root = e.TakeRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->GetDataValue()->GetDataAsBoolean());
}

}  // namespace

}  // namespace expression_eval_test
