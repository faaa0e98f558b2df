// Aggregates driven row by row as the grouping operator drives them, and subqueries run through
// a small SQL processor stand-in that answers SELECTs from in-memory tables.

#include "dbengine/expr/ZORExprAggregates.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/expr/ZORLexer.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/expr/ExprTestSupport.h"
#include "platform/runtime/Exceptions.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace expression_aggregates_test {

namespace {

using enginetest::MessageOf;
using enginetest::NativeError;
using exprtest::TRecordCursor;

// The value's text, "<null>" for a null.
QString Text(const TZORVariant* V) {
    // A null pointer and a null value both come out as "<null>", so a check on this text accepts
    // either of them.
    if (!V || V->GetIsNull()) return QStringLiteral("<null>");
    return V->GetDataAsWideString();
}

// ---- aggregates -----------------------------------------------------------------------------------

class AggregateTest : public ::testing::Test {
protected:
    // The fields must exist before an expression is parsed against the cursor. No values are set
    // here; the tests put them in row by row.
    void SetUp() override {
        cursor.AddField("X", aftInteger);
        cursor.AddField("F", aftDouble);
        cursor.AddField("S", aftString, 10);
        cursor.AddField("C", aftCurrency);
    }

    // Parses text as a value expression over the fixture's cursor. No AssignCursor call follows,
    // because the cursor is already set when the parser builds the field references.
    std::unique_ptr<TZORExpression> Parse(const QString& text) {
        // Replaces the lexer of the previous call. Expressions parsed earlier stay usable: the
        // Errors test still accumulates into its SUM after parsing an AVG.
        lex = std::make_unique<TZORLexer>(text, nullptr, true);
        lex->GetNextCommand();
        auto e = std::make_unique<TZORExpression>();
        e->SetLCursor(&cursor);
        e->ParseForValueExpression(nullptr, lex.get());
        return e;
    }

    // One group: Init, one Accumulate per value of Field (an invalid QVariant is null), then the
    // value.
    QString Group(TZORExpression& e, const QString& Field, const QVariantList& values) {
        // Starts the group. Without it the rows of the previous group would still count.
        e.Init();
        for (const QVariant& v : values) {
            // The row has to be in the cursor before Accumulate, which reads the operand from the
            // current record.
            cursor.Set(Field, v);
            e.Accumulate();
        }
        // The argument true keeps a null result as null, so an empty SUM can be told from a zero.
        return Text(e.GetValue(true));
    }

    // Expressions refer to this cursor by address. As a fixture member it outlives the ones the
    // test bodies hold as locals.
    TRecordCursor cursor;
    std::unique_ptr<TZORLexer> lex;
};

const QVariant Null;

// Takes each case from parsing through one group to its text. AVG over 1, null, 2, 3 must be 6 / 3
// = 2, since a null adds nothing to the sum or to the count. The two largest 32-bit values plus 2
// make 4294967296, which is 2 to the 32nd and would wrap to 0 in 32 bits.
TEST_F(AggregateTest, ValuesTypesAndNulls) {
    const struct {
        const char* expression;
        // The field that Group fills. COUNT(*) has no operand, yet its case still names one so
        // that there are rows to step through.
        const char* field;
        QVariantList rows;
        const char* expected;
        // The type the expression declares. It holds for an empty group too, where the value
        // itself is null.
        TZORAdvancedFieldType type;
        // The type of the value after the group has run. bftUnknown switches this check off, as
        // for the null results.
        TZORBaseFieldType valueType;
    } cases[] = {
        {"SUM(X)", "X", {1, Null, 2}, "3", aftLargeint, bftSignedInt64},
        {"SUM(X)", "X", {Null, Null}, "<null>", aftLargeint, bftUnknown},
        {"SUM(X)", "X", {}, "<null>", aftLargeint, bftUnknown},
        // 32-bit values are summed in the 64 bits the sum declares.
        {"SUM(X)", "X", {2147483647, 2147483647, 2}, "4294967296", aftLargeint, bftSignedInt64},
        {"SUM(F)", "F", {1.5, 2.25}, "3.75", aftDouble, bftDouble},
        {"SUM(C)", "C", {1.5, 2}, "3.5", aftCurrency, bftUnknown},
        {"AVG(X)", "X", {1, 2}, "1.5", aftDouble, bftDouble},
        {"AVG(X)", "X", {1, Null, 2, 3}, "2", aftDouble, bftDouble},
        {"AVG(X)", "X", {Null}, "<null>", aftDouble, bftUnknown},
        {"AVG(C)", "C", {1, 2}, "1.5", aftDouble, bftDouble},
        {"COUNT(X)", "X", {1, Null, 2}, "2", aftInteger, bftSignedInt32},
        {"COUNT(X)", "X", {}, "0", aftInteger, bftSignedInt32},
        {"COUNT(*)", "X", {Null, Null, Null}, "3", aftInteger, bftSignedInt32},
        {"COUNT(DISTINCT X)", "X", {1, 1}, "2", aftInteger, bftSignedInt32},  // duplicates are the SQL layer's
        {"MIN(S)", "S", {"b", "A", "c"}, "A", aftString, bftUnknown},
        {"MAX(S)", "S", {"b", "C", "a"}, "C", aftString, bftUnknown},
        {"MIN(S)", "S", {"b", "B"}, "b", aftString, bftUnknown},  // equal ignoring case: the first stays
        {"MAX(X)", "X", {Null, 5}, "5", aftInteger, bftSignedInt32},
        {"MIN(X)", "X", {4, Null, 2, 3}, "2", aftInteger, bftSignedInt32},
        {"MAX(X)", "X", {Null, Null}, "<null>", aftInteger, bftUnknown},
        {"MIN(F)", "F", {}, "<null>", aftDouble, bftUnknown},
        // An aggregate inside an expression.
        {"SUM(X) * 2 + 1", "X", {1, 2}, "7", aftLargeint, bftUnknown},
        {"MAX(X) - MIN(X)", "X", {3, 9, 4}, "6", aftInteger, bftUnknown},
    };
    for (const auto& c : cases) {
        auto e = Parse(QString::fromUtf8(c.expression));
        // Stops the test when nothing was parsed, before the tree is asked for types and values.
        ASSERT_NE(e->Root(), nullptr) << c.expression;
        EXPECT_TRUE(e->IsAggregated()) << c.expression;
        // Asked before a row is accumulated, so the answer has to come from the parsed tree and
        // not from a computed value.
        EXPECT_EQ(e->GetDataType(), c.type) << c.expression;
        EXPECT_EQ(Group(*e, QString::fromLatin1(c.field), c.rows), QString::fromUtf8(c.expected)) << c.expression;
        if (c.valueType != bftUnknown) {
            // Reads the result a second time after Group has read it, which relies on a read
            // leaving the group's state alone.
            EXPECT_EQ(e->GetValue(true)->DataType(), c.valueType) << c.expression;
        }
    }
}

// Reuses one expression for several groups, as grouping does, and checks that nothing carries over
// between them.
TEST_F(AggregateTest, GroupsStartAfreshAndResultsCanBeReadTwice) {
    auto avg = Parse("AVG(X)");
    EXPECT_EQ(Group(*avg, "X", {1, 2}), "1.5");
    // A second read of the same group gives the same average.
    EXPECT_EQ(Text(avg->GetValue(true)), "1.5");
    // With the earlier group left in, this would be 13 / 3 instead of 10.
    EXPECT_EQ(Group(*avg, "X", {10}), "10");
    // Init alone has to clear the state: no row follows it here, and the average of 10 must not
    // reappear.
    EXPECT_EQ(Group(*avg, "X", {}), "<null>");

    auto sum = Parse("SUM(X)");
    EXPECT_EQ(Group(*sum, "X", {1, 2}), "3");
    EXPECT_EQ(Group(*sum, "X", {5}), "5");

    // An expression holding two aggregates resets both.
    auto both = Parse("COUNT(X) + SUM(X)");
    // Two values and a sum of 3 give 5.
    EXPECT_EQ(Group(*both, "X", {1, 2}), "5");
    // One value and a sum of 4 give 5 again. If the count were not reset the result would be 7,
    // and if the sum were not reset it would be 8.
    EXPECT_EQ(Group(*both, "X", {4}), "5");
}

// A lone COUNT(*) can be handed a row count that is already known, so no Accumulate call is
// needed.
TEST_F(AggregateTest, CountAllAndTheGivenRowCount) {
    auto all = Parse("COUNT(*)");
    EXPECT_TRUE(all->IsAggregatedCountAll());
    // Init comes first, as for any group, and the given count then takes the place of the
    // accumulated one.
    all->Init();
    all->SetCountAll(42);
    EXPECT_EQ(Text(all->GetValue(true)), "42");
    EXPECT_FALSE(Parse("COUNT(X)")->IsAggregatedCountAll());
    // Only the root answers: COUNT(*) inside a larger expression is counted row by row.
    EXPECT_FALSE(Parse("COUNT(*) + 1")->IsAggregatedCountAll());
    // The count is a 32-bit integer, and 2 to the 40th does not fit. It has to raise an error
    // instead of being cut down to a wrong number.
    EXPECT_THROW(all->SetCountAll(qint64(1) << 40), kv::rt::EIntOverflow);
}

// MIN returns one of its operand's values and so reports the operand's size. SUM and COUNT report
// 0, even when COUNT is applied to a string field.
TEST_F(AggregateTest, SizesAndFlags) {
    auto min = Parse("MIN(S)");
    EXPECT_EQ(min->GetDataSize(), Parse("S")->GetDataSize());
    EXPECT_EQ(Parse("SUM(X)")->GetDataSize(), 0);
    EXPECT_EQ(Parse("COUNT(S)")->GetDataSize(), 0);
    EXPECT_FALSE(Parse("X + 1")->IsAggregated());

    auto distinct = Parse("SUM(DISTINCT X)");
    // The cast gives null if the root is not an aggregate node, so the pointer is checked before
    // distinct is read.
    auto* node = dynamic_cast<TZORExprNodeAggregated*>(distinct->Root());
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->distinct);
    // ALL spells out the default and must leave the flag unset.
    auto all = Parse("SUM(ALL X)");
    auto* plain = dynamic_cast<TZORExprNodeAggregated*>(all->Root());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->distinct);
}

// Covers errors raised while rows are added, errors raised by the parser, and the error of a node
// built with a wrong operator.
TEST_F(AggregateTest, Errors) {
    auto sum = Parse("SUM(S)");
    sum->Init();
    // The value must not be null, or Accumulate would skip the row without noticing the string
    // type.
    cursor.Set("S", "x");
    // SUM over a string field parses and starts normally; the error comes with the first row that
    // has a value.
    EXPECT_EQ(NativeError([&] { sum->Accumulate(); }), 30132);
    // The failing call is made again for its message, so a failure must not change what the next
    // call reports.
    EXPECT_TRUE(MessageOf([&] { sum->Accumulate(); }).startsWith("Non-numeric argument in numeric operator 'SUM'"));
    auto avg = Parse("AVG(S)");
    avg->Init();
    EXPECT_EQ(NativeError([&] { avg->Accumulate(); }), 30133);
    // Nulls are skipped before the type is looked at.
    cursor.Set("S", Null);
    // NativeError gives 0 when the call raises nothing.
    EXPECT_EQ(NativeError([&] { sum->Accumulate(); }), 0);

    // These fail inside Parse itself. A missing parenthesis, a missing operand and a surplus token
    // before the closing parenthesis have separate codes.
    const struct {
        const char* expression;
        int code;
    } parse[] = {{"SUM X", 30135}, {"SUM()", 30139}, {"AVG(X Y)", 30143}, {"COUNT(* X)", 30143}, {"MAX(DISTINCT)", 30139}};
    for (const auto& c : parse)
        EXPECT_EQ(NativeError([&] { Parse(QString::fromUtf8(c.expression)); }), c.code) << c.expression;

    // Built by hand because the parser would not make an aggregate node from an addition operator.
    // The operator is rejected when the value is asked for, not in the constructor.
    TZORExprNodeAggregated unknown(doADD, nullptr);
    EXPECT_EQ(NativeError([&] { unknown.GetDataValue(); }), 30134);
}

// ---- select-list services -------------------------------------------------------------------------

TEST_F(AggregateTest, GroupByCheck) {
    // A field outside an aggregate has to appear in the GROUP BY list, while fields inside an
    // aggregate are free. So X + SUM(F) passes with X alone, but COALESCE(MAX(S), S) fails because
    // of its second S. Constants pass even with an empty list.
    const struct {
        const char* expression;
        // Field names separated by semicolons. Spaces around a name and letter case do not count,
        // so " F ; X " covers x.
        const char* groupBy;
        bool allowed;
    } cases[] = {
        {"X", "X", true},
        {"x + 1", " F ; X ", true},
        {"X + F", "X", false},
        {"X + SUM(F)", "X", true},
        {"SUM(F) / COUNT(*)", "", true},
        {"1 + 2", "", true},
        {"UPPER(S) || 'a'", "X;s", true},
        {"CASE WHEN X > 0 THEN S END", "X", false},
        {"COALESCE(MAX(S), S)", "X", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(QString::fromUtf8(c.expression))->CanBeUsedInGroupBy(QString::fromUtf8(c.groupBy)), c.allowed)
            << c.expression << " / " << c.groupBy;
    // An empty expression refers to no field, so there is nothing the list could lack.
    EXPECT_TRUE(TZORExpression().CanBeUsedInGroupBy(QStringLiteral("X")));

    // A qualified reference matches its own name or the qualified one.
    lex = std::make_unique<TZORLexer>(QStringLiteral("T.X"), nullptr, true);
    // This expression gets no cursor. The check compares names and needs no bound fields.
    lex->GetNextCommand();
    TZORExpression qualified;
    qualified.ParseForValueExpression(nullptr, lex.get());
    EXPECT_TRUE(qualified.CanBeUsedInGroupBy(QStringLiteral("t.x")));
    EXPECT_TRUE(qualified.CanBeUsedInGroupBy(QStringLiteral("X")));
    // The table qualifier counts when both sides have one, so the same field name under another
    // table does not match.
    EXPECT_FALSE(qualified.CanBeUsedInGroupBy(QStringLiteral("U.X")));
}

// An item here gives a table, a field, a flag for an expression item, and an alias. The alias A
// stands for T.Amount, so both a and T.A turn into T.Amount; N has no table and turns into plain
// Name; B matches no alias and stays.
TEST(SelectListTest, AliasesAreReplacedByTheirFields) {
    const std::vector<TZORSelectListItem> list = {
        {QStringLiteral("T"), QStringLiteral("Amount"), false, QStringLiteral("A")},
        {QString(), QString(), true, QStringLiteral("E")},
        {QString(), QStringLiteral("Name"), false, QStringLiteral("N")},
    };
    TZORLexer lexer(QStringLiteral("a + E + T.A + U.A + N + B"), nullptr, true);
    lexer.GetNextCommand();
    TZORExpression e;
    e.ParseForValueExpression(nullptr, &lexer);
    // Works on the parsed tree in place, so the result is read from the same expression
    // afterwards.
    e.ReplacePseudonyms(list);
    // An expression item's alias stays; a reference qualified by another table stays.
    EXPECT_EQ(exprtest::Describe(e.Root()), "+(T.Amount,E,T.Amount,U.A,Name,B)");
}

// ---- subqueries -----------------------------------------------------------------------------------

struct TFakeTable {
    QStringList Columns;
    // Each row holds its values in the order of Columns. The first value has a second use:
    // correlated statements filter on it.
    std::vector<QVariantList> Rows;
};

// What the stand-in counted, shared by all statements of one data set.
struct TCalls {
    // Counted on entry to Execute, so a run that ends in an exception is included.
    int Executes = 0;
    int Releases = 0;
    int Locates = 0;
};

// Holds its own rows and one current position. First and Next move that position; Locate and
// IsAnyRecordMatchCondition scan the rows by themselves and leave it where it was.
class TFakeResult : public TZORSubqueryResult {
public:
    // Taken from the column names and not from a row, so a result without rows still has a field
    // count to check.
    qint32 FieldCount() override { return qint32(Columns.size()); }
    bool First() override {
        Row = 0;
        return !Rows.empty();
    }
    // Steps first and tests afterwards. Once it has returned false, Row is past the end and First
    // is needed before a value can be read again.
    bool Next() override { return ++Row < Rows.size(); }
    // Valid only while First or the latest Next returned true, because Row is used as an index
    // unchecked. FieldNo counts from zero.
    void GetFieldValue(qint32 FieldNo, TZORVariant* Value) override {
        Value->Clear();
        Value->SetDataAsVariant(Rows[Row][FieldNo]);
    }
    // Compares with the first column alone, which is enough because IN accepts one-field
    // subqueries only.
    bool Locate(const TZORVariant* Value) override {
        ++Calls->Locates;
        for (const QVariantList& r : Rows) {
            TZORVariant v;
            v.SetDataAsVariant(r[0]);
            // Two nulls compare as equal here, so a null tested value is found in a result that
            // holds a null.
            if (v.Compare(Value, false, false, false) == cmprEqual) return true;
        }
        return false;
    }
    // The row's value stands on the left of the operator: row 1 against value 2 matches doLT
    // because 1 < 2. A condition written the other way round, such as X < ANY, therefore has to be
    // asked with the mirrored operator. Without rows the answer is false.
    bool IsAnyRecordMatchCondition(TZORDataOperator Operator, const TZORVariant* Value) override {
        for (const QVariantList& r : Rows) {
            TZORVariant v;
            v.SetDataAsVariant(r[0]);
            const TZORCompareResult c = v.Compare(Value, false, false, false);
            // The last branch takes any operator not named before it as "greater or equal".
            const bool match = Operator == doEQ   ? c == cmprEqual
                               : Operator == doNE ? c != cmprEqual
                               : Operator == doLT ? c == cmprLower
                               : Operator == doGT ? c == cmprGreater
                               : Operator == doLE ? c != cmprGreater
                                                  : c != cmprLower;
            if (match) return true;
        }
        return false;
    }

    QStringList Columns;
    std::vector<QVariantList> Rows;
    size_t Row = 0;
    // Points at the data set's counters and is not owned. Execute sets it before handing the
    // result out.
    TCalls* Calls = nullptr;
};

// "SELECT a, b FROM t" or "SELECT * FROM t"; a correlated statement keeps the rows of t whose
// first column equals the outer row's field X.
class TFakeStatement : public TZORSubqueryStatement {
public:
    // Comes from the data set's switch at parse time; the statement's text is not examined for
    // outer references.
    bool IsCorrelated() override { return Correlated; }
    // The statement keeps ownership of the returned result. The pointer is good until Release or
    // the next Execute.
    TZORSubqueryResult* Execute(TZORAO*, TZORExprCursor* ParentCursor, char* OuterRecordBuffer) override {
        ++Calls->Executes;
        // No columns means that the table was never defined. A table such as t0, which has columns
        // but no rows, passes and gives an empty result.
        if (Table.Columns.isEmpty()) throw EZORException(10307, QStringLiteral("Table not found"));
        Result = std::make_unique<TFakeResult>();
        Result->Calls = Calls;
        // A star is widened to the table's columns, so SELECT * FROM t2 counts as two fields in
        // the shape checks.
        Result->Columns = Columns.contains("*") ? Table.Columns : Columns;
        for (const QVariantList& row : Table.Rows) {
            if (Correlated) {
                TZORExprNodeField x(ParentCursor, QString(), QStringLiteral("X"));
                // The outer value is read from the buffer passed in with this run, so the rows
                // kept follow the outer row of the moment.
                x.SetLRecordBuffer(OuterRecordBuffer);
                TZORVariant first;
                first.SetDataAsVariant(row[0]);
                if (first.Compare(x.GetDataValue(), false, false, false) != cmprEqual) continue;
            }
            QVariantList projected;
            // The selected names must be columns of the table, spelled in the same letter case,
            // since indexOf gives -1 for any other.
            for (const QString& c : Result->Columns) projected << row[Table.Columns.indexOf(c)];
            Result->Rows.push_back(projected);
        }
        return Result.get();
    }
    // Drops the rows and makes the pointer from Execute invalid. It may also follow a run that
    // failed before making a result; resetting an empty pointer does nothing.
    void Release() override {
        ++Calls->Releases;
        Result.reset();
    }
    // Type and size are fixed whatever column is selected. ScalarTypeAndSize expects exactly these
    // two answers from the expression.
    TZORAdvancedFieldType FirstColumnType() override { return aftWideString; }
    qint32 FirstColumnSize() override { return 40; }

    QStringList Columns;
    // A copy made while parsing, so later changes to the data set's tables do not reach this
    // statement.
    TFakeTable Table;
    bool Correlated = false;
    TCalls* Calls = nullptr;
    std::unique_ptr<TFakeResult> Result;
};

class TFakeDataset : public TZORExprDataset {
public:
    QString ExprDatabaseName() const override { return QStringLiteral("DB"); }
    QString ExprSessionName() const override { return QStringLiteral("Session"); }
    // Reads the subquery from the shared lexer, starting at its current token and stopping at the
    // parenthesis that closes it, so the outer parser can carry on from there.
    std::unique_ptr<TZORSubqueryStatement> ParseSubquery(TZORLexer* Lexer) override {
        auto s = std::make_unique<TFakeStatement>();
        s->Calls = &Calls;
        s->Correlated = Correlated;
        TToken t;
        Lexer->GetCurrentToken(t);  // SELECT
        bool inList = true;
        int depth = 0;
        while (Lexer->GetNextToken(t)) {
            if (t.TokenType == tktLeftParenthesis) ++depth;
            // Tests depth before lowering it. At depth 0 the parenthesis belongs to the
            // surrounding condition and ends the subquery; at depth 1 it closes an inner one and
            // reading goes on.
            if (t.TokenType == tktRightParenthesis && depth-- == 0) break;
            if (t.TokenType == tktReservedWord && t.ReservedWord == rwFROM) {
                inList = false;
                continue;
            }
            if (inList && t.TokenType != tktComma) s->Columns << t.Text;
            // For an unknown name the map adds and returns an empty table. Parsing therefore
            // succeeds, and the missing table shows up when the statement is executed.
            if (!inList) s->Table = Tables[t.Text];
        }
        return s;
    }

    std::map<QString, TFakeTable> Tables;
    // Copied into a statement when it is parsed, so a test has to set it before building its
    // condition.
    bool Correlated = false;
    // Tests reset this by assigning {}, which keeps its address. Statements parsed earlier go on
    // counting here.
    TCalls Calls;
};

// Keeps the outer row, the tables and the lexer for the subquery tests. Conditions and values are
// parsed against the data set, which reads the SELECT, and are then bound to the cursor.
class SubqueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        cursor.AddField("X", aftInteger);
        cursor.Set("X", 2);
        // The tables differ in what the shape checks look at: t0 has no rows, t1 one, t2 two, and
        // tn a single row whose first value is null.
        dataset.Tables["t0"] = {{"f", "g"}, {}};
        dataset.Tables["t1"] = {{"f", "g"}, {{2, "b"}}};
        dataset.Tables["t2"] = {{"f", "g"}, {{1, "a"}, {2, "b"}}};
        dataset.Tables["tn"] = {{"f", "g"}, {{QVariant(), "n"}}};
    }

    // A condition of an SQL statement, bound to the cursor as the outer row.
    std::unique_ptr<TZORExpression> Condition(const QString& text) {
        lex = std::make_unique<TZORLexer>(text, nullptr, true);
        lex->GetNextCommand();
        auto e = std::make_unique<TZORExpression>();
        e->SetLCursor(&cursor);
        // Passing the data set lets the parser hand a SELECT to ParseSubquery; with a null pointer
        // it refuses subqueries.
        e->ParseForBooleanExpression(&dataset, lex.get());
        e->AssignCursor(&cursor, nullptr, nullptr);
        return e;
    }
    // Differs from Condition in the parse call, so a scalar subquery can be the whole expression
    // and keep its own type.
    std::unique_ptr<TZORExpression> Value(const QString& text) {
        lex = std::make_unique<TZORLexer>(text, nullptr, true);
        lex->GetNextCommand();
        auto e = std::make_unique<TZORExpression>();
        e->SetLCursor(&cursor);
        e->ParseForValueExpression(&dataset, lex.get());
        e->AssignCursor(&cursor, nullptr, nullptr);
        return e;
    }
    // "true", "false", "<null>", or "error <code>".
    QString Outcome(const QString& condition, int x) {
        cursor.Set("X", x);
        try {
            // Parsing and evaluating share one try block, so an error from either step becomes the
            // outcome text.
            auto e = Condition(condition);
            return Text(e->GetValue(true));
        } catch (const EZORException& ex) {
            return QStringLiteral("error %1").arg(ex.NativeError);
        }
    }

    TRecordCursor cursor;
    TFakeDataset dataset;
    std::unique_ptr<TZORLexer> lex;
};

// The place of a subquery decides what shape it may have. X = (SELECT f FROM t2) fails over two
// rows, yet X = 1 + (SELECT f FROM t2) takes the first row and compares X with 2.
TEST_F(SubqueryTest, ShapeChecksByPlace) {
    const struct {
        const char* condition;
        int x;
        const char* expected;
    } cases[] = {
        // An operand of a comparison must give one field and exactly one row.
        {"X = (SELECT f FROM t1)", 2, "True"},
        {"X = (SELECT f FROM t1)", 3, "False"},
        {"X = (SELECT f FROM t2)", 1, "error 20247"},
        {"X = (SELECT f FROM t0)", 1, "error 20249"},
        {"X = (SELECT f, g FROM t1)", 2, "error 20246"},
        {"X BETWEEN (SELECT f FROM t1) AND 5", 3, "True"},
        {"X BETWEEN (SELECT f FROM t0) AND 5", 3, "error 20249"},
        // IN and the quantified comparisons need one field and any number of rows.
        {"X IN (SELECT f FROM t2)", 2, "True"},
        {"X IN (SELECT f FROM t2)", 5, "False"},
        {"X NOT IN (SELECT f FROM t2)", 5, "True"},
        {"X IN (SELECT f FROM t0)", 1, "False"},
        {"X IN (SELECT f, g FROM t2)", 1, "error 20246"},
        {"X IN (SELECT * FROM t2)", 1, "error 20246"},
        {"X > ALL (SELECT f FROM t2)", 3, "True"},
        {"X > ALL (SELECT f FROM t2)", 2, "False"},
        {"X >= ALL (SELECT f FROM t2)", 2, "True"},
        {"X < ANY (SELECT f FROM t2)", 1, "True"},
        {"X > SOME (SELECT f FROM t2)", 1, "False"},
        {"X = ANY (SELECT f FROM t2)", 2, "True"},
        {"X <> ALL (SELECT f FROM t2)", 2, "False"},
        {"X > ALL (SELECT f FROM t0)", 1, "False"},
        {"X > ANY (SELECT f FROM t0)", 1, "False"},
        {"X > ALL (SELECT f, g FROM t2)", 1, "error 20246"},
        // EXISTS takes any shape.
        {"EXISTS (SELECT * FROM t2)", 0, "True"},
        {"EXISTS (SELECT f, g FROM t1)", 0, "True"},
        {"EXISTS ((SELECT * FROM t0))", 0, "False"},
        {"NOT EXISTS (SELECT * FROM t0)", 0, "True"},
        // A scalar subquery in a value: one field, the first row, null without rows.
        {"X = 1 + (SELECT f FROM t2)", 2, "True"},
        {"1 + (SELECT f FROM t0) IS NULL", 0, "True"},
        {"1 + (SELECT f, g FROM t2) = 2", 0, "error 20246"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Outcome(QString::fromUtf8(c.condition), c.x), QString::fromUtf8(c.expected)) << c.condition;
    const struct {
        const char* condition;
        const char* message;
    } messages[] = {
        {"X IN (SELECT f, g FROM t2)", "Subquery must have only one result field, but subquery's FieldCount=2"},
        {"X = (SELECT f FROM t2)", "Subquery must have only one row"},
        {"X = (SELECT f FROM t0)", "Subquery must have one row, but it contains 0 rows"},
    };
    for (const auto& m : messages) {
        // The comparison is by prefix, so the message may carry more text after the part given
        // here.
        const QString text = MessageOf([&] { Condition(QString::fromUtf8(m.condition))->GetResult(); });
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(m.message))) << text.toStdString();
    }
}

TEST_F(SubqueryTest, ScalarTypeAndSize) {
    auto e = Value("(SELECT g FROM t2)");
    EXPECT_EQ(Text(e->GetValue(true)), "a");
    EXPECT_EQ(e->GetDataType(), aftWideString);
    EXPECT_EQ(e->GetDataSize(), 40);
    EXPECT_EQ(Text(Value("(SELECT f FROM t0)")->GetValue(true)), "<null>");
    // A subquery cannot be copied; the parser reads it again where it backs up.
    EXPECT_EQ(e->Root()->Clone(), nullptr);
}

TEST_F(SubqueryTest, RowSubqueryFields) {
    // Runs the same steps over a table with rows and one without, where the fields are null.
    for (const char* table : {"t2", "t0"}) {
        lex = std::make_unique<TZORLexer>(QStringLiteral("(SELECT f, g FROM %1)").arg(QLatin1String(table)), nullptr,
                                          true);
        lex->GetNextCommand();
        TZORExpression e;
        // No cursor is set, as these subqueries use nothing from an outer row.
        e.ParseForRowSubqueryExpression(&dataset, lex.get());
        ASSERT_NE(e.Root(), nullptr);
        e.ResetSubqueryFieldValues();
        const bool rows = QLatin1String(table) == QLatin1String("t2");
        EXPECT_EQ(Text(e.GetSubqueryFieldValue(0)), rows ? "1" : "<null>") << table;
        EXPECT_EQ(Text(e.GetSubqueryFieldValue(1)), rows ? "a" : "<null>") << table;
        // A field number outside the result gives a null pointer and no exception; fields 0 and 1
        // are the valid ones here.
        EXPECT_EQ(e.GetSubqueryFieldValue(2), nullptr);
        EXPECT_EQ(e.GetSubqueryFieldValue(-1), nullptr);
    }
    // The row form accepts several rows: the first one counts.
    lex = std::make_unique<TZORLexer>(QStringLiteral("(SELECT g FROM t2)"), nullptr, true);
    lex->GetNextCommand();
    TZORExpression one;
    one.ParseForRowSubqueryExpression(&dataset, lex.get());
    one.ResetSubqueryFieldValues();
    EXPECT_EQ(Text(one.GetSubqueryFieldValue(0)), "a");
    EXPECT_EQ(one.GetSubqueryFieldValue(1), nullptr);
}

// A subquery that does not depend on the outer row is executed once, and its rows serve later
// evaluations.
TEST_F(SubqueryTest, NonCorrelatedRunsOnceAndRemembersTheLastInAnswer) {
    auto e = Condition("X IN (SELECT f FROM t2)");
    for (int x : {2, 2, 2, 5, 5, 2}) {
        cursor.Set("X", x);
        EXPECT_EQ(e->GetResult(), x == 2) << x;
    }
    EXPECT_EQ(dataset.Calls.Executes, 1);
    // The rows are still in use by the living expression, so no release has happened yet.
    EXPECT_EQ(dataset.Calls.Releases, 0);
    // Searched only when the value changed: 2, 5, 2.
    EXPECT_EQ(dataset.Calls.Locates, 3);

    // A null tested value is searched for like any other (nulls are equal in the search).
    auto n = Condition("X IN (SELECT f FROM tn)");
    cursor.Set("X", QVariant());
    EXPECT_TRUE(n->GetResult());
    cursor.Set("X", 1);
    EXPECT_FALSE(n->GetResult());

    // The same rows answer every kind of question without running again.
    dataset.Calls = {};
    // X is 1 at this point. The left side holds, so the right side is evaluated too, and three
    // evaluations cost one run for each of the two subqueries.
    auto scalar = Condition("(SELECT f FROM t1) = 2 AND X > ANY (SELECT f FROM t2)");
    for (int i = 0; i < 3; ++i) scalar->GetResult();
    EXPECT_EQ(dataset.Calls.Executes, 2);

    // A failed check does not stop the kept rows from being checked again.
    dataset.Calls = {};
    auto twoRows = Condition("X = (SELECT f FROM t2)");
    EXPECT_EQ(NativeError([&] { twoRows->GetResult(); }), 20247);
    EXPECT_EQ(NativeError([&] { twoRows->GetResult(); }), 20247);
    EXPECT_EQ(dataset.Calls.Executes, 1);
}

TEST_F(SubqueryTest, CorrelatedRunsPerRowAndIsReleasedEveryTime) {
    // Has to come before Condition, because a statement copies the flag when it is parsed.
    dataset.Correlated = true;
    // The first column decides which rows remain: X = 1 keeps one, X = 2 keeps two, and X = 3 or 7
    // keeps none.
    dataset.Tables["t"] = {{"f"}, {{1}, {2}, {2}}};
    auto in = Condition("X IN (SELECT f FROM t)");
    // The tested value is child 0 of the IN node and the subquery is child 1.
    auto* node = dynamic_cast<TZORExprNodeSubquery*>(in->Root()->Child(1));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsCorrelated());
    // The repeated 1 shows that an unchanged outer value still causes a new run and a new search.
    for (int x : {1, 1, 3}) {
        cursor.Set("X", x);
        EXPECT_EQ(in->GetResult(), x != 3) << x;
    }
    EXPECT_EQ(dataset.Calls.Executes, 3);
    EXPECT_EQ(dataset.Calls.Locates, 3);  // no remembered answer: the rows change with the outer row
    EXPECT_EQ(dataset.Calls.Releases, 3);

    // The outer row decides the shape: X = 2 keeps two rows.
    dataset.Calls = {};
    auto eq = Condition("X = (SELECT f FROM t)");
    cursor.Set("X", 1);
    EXPECT_TRUE(eq->GetResult());
    cursor.Set("X", 2);
    EXPECT_EQ(NativeError([&] { eq->GetResult(); }), 20247);
    cursor.Set("X", 7);
    EXPECT_EQ(NativeError([&] { eq->GetResult(); }), 20249);
    // Released after each run, the failed ones included.
    EXPECT_EQ(dataset.Calls.Executes, 3);
    EXPECT_EQ(dataset.Calls.Releases, 3);

    // A failing run is released too, and a later one runs again.
    dataset.Calls = {};
    auto missing = Condition("EXISTS (SELECT * FROM nosuch)");
    EXPECT_EQ(NativeError([&] { missing->GetResult(); }), 10307);
    // The release comes even though Execute threw and returned no result.
    EXPECT_EQ(dataset.Calls.Releases, 1);
    EXPECT_EQ(NativeError([&] { missing->GetResult(); }), 10307);
    EXPECT_EQ(dataset.Calls.Executes, 2);
}

TEST_F(SubqueryTest, WithoutTheSqlProcessorSubqueriesAreRefused) {
    lex = std::make_unique<TZORLexer>(QStringLiteral("X IN (SELECT f FROM t2)"), nullptr, true);
    lex->GetNextCommand();
    TZORExpression e;
    // With the cursor set, X can be resolved, which leaves the missing data set as the cause of
    // the error.
    e.SetLCursor(&cursor);
    EXPECT_EQ(NativeError([&] { e.ParseForBooleanExpression(nullptr, lex.get()); }), 30064);
}

}  // namespace

}  // namespace expression_aggregates_test
