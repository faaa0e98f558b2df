/*
 * Drives SQL scalar functions through the expression engine and checks the text, type and size of
 * their results, and the codes of the errors they raise. A source text passes through a lexer into
 * a TZORExpression bound to a record cursor; types and sizes are asked of the parsed tree, values
 * come from evaluating it. The cursor is shared state: setting a field changes what an already
 * parsed expression yields. Most tests walk a table of cases and print the expression on failure.
 * LASTAUTOINC additionally needs a table opener, which a counting fake supplies.
 */
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/expr/ZORLexer.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/expr/ExprTestSupport.h"
#include "platform/runtime/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace expression_functions_test {

namespace {

using enginetest::MessageOf;
using enginetest::NativeError;
using exprtest::TRecordCursor;

// GoogleTest builds a new fixture object for each test, so fields that one test adds or overwrites
// do not reach the next.
class ExpressionFunctionsTest : public ::testing::Test {
protected:
    // The fields are added before the first value is set, because adding a field clears the
    // record. Name holds two leading blanks, five letters and one trailing blank, 8 characters in
    // all, which the TRIM and LENGTH cases count on.
    void SetUp() override {
        cursor.AddField("Name", aftString, 20);
        cursor.AddField("WName", aftWideString, 20);
        cursor.AddField("X", aftInteger);
        cursor.AddField("F", aftDouble);
        cursor.AddField("D", aftDate);  // left null
        cursor.Set("Name", QStringLiteral("  Hello "));
        cursor.Set("WName", QStringLiteral("Grüße"));
        cursor.Set("X", -7);
        cursor.Set("F", 2.5);
    }

    // Parses without evaluating, so tests can tell errors of the grammar from errors of a value.
    // The cursor is bound before the parse because column names in the text refer to its fields.
    // The expression keeps the cursor's address and must not outlive the fixture.
    std::unique_ptr<TZORExpression> Parse(const QString& text) {
        lex = std::make_unique<TZORLexer>(text, nullptr, true);
        lex->GetNextCommand();
        auto e = std::make_unique<TZORExpression>();
        e->SetLCursor(&cursor);
        e->ParseForValueExpression(nullptr, lex.get());
        return e;
    }

    // The value's text, "<null>" for a null.
    QString Eval(const QString& text) {
        // The expression is local to the call, so the value is turned into a QString before it
        // goes away. Three marker texts keep a missing tree, a null and an empty non-null text
        // apart; the case '' giving <null> relies on that.
        auto e = Parse(text);
        if (!e->Root()) return QStringLiteral("<no expression>");
        const TZORVariant* v = e->GetValue(true);
        if (v->GetIsNull()) return QStringLiteral("<null>");
        const QString s = v->GetDataAsWideString();
        return s.isEmpty() ? QStringLiteral("<empty>") : s;
    }

    TRecordCursor cursor;
    // Owned by the fixture so that it lives on after Parse returns. The next parse replaces it,
    // even while expressions from earlier parses still exist.
    std::unique_ptr<TZORLexer> lex;
};

// Positions count from 1 and in characters, not bytes: LENGTH(WName) is 5 although the word takes
// 7 bytes in UTF-8, and ß is found at 4. A start of 0 behaves like 1, so SUBSTRING('abc', 0, 2) is
// ab. A null stays null in TRIM and SUBSTRING, but LENGTH turns it into 0.
TEST_F(ExpressionFunctionsTest, StringFunctions) {
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"UPPER('abc')", "ABC"},
        {"lower('AbC')", "abc"},
        {"UPPER(WName)", "GRÜßE"},  // per character, as the engine compares
        {"TRIM(Name)", "Hello"},
        {"LTRIM(Name)", "Hello "},
        {"RTRIM(Name)", "  Hello"},
        {"TRIM(NULL)", "<null>"},
        {"UPPER(12)", "12"},
        {"LENGTH(NULL)", "0"},
        {"''", "<null>"},
        {"LENGTH(Name)", "8"},
        {"LENGTH(WName)", "5"},
        {"SUBSTRING('abcdef', 2, 3)", "bcd"},
        {"SUBSTRING('abcdef' FROM 3)", "cdef"},
        {"SUBSTRING('abcdef' FROM 2 FOR 2)", "bc"},
        {"SUBSTRING('abc', 0, 2)", "ab"},
        {"SUBSTRING('abc', 2, 10)", "bc"},
        {"SUBSTRING('abc', 2, -1)", "<null>"},  // an empty text, as the literal '' is
        {"SUBSTRING(WName, 3, 2)", "üß"},
        {"SUBSTRING(NULL, 1, 2)", "<null>"},
        {"POS('b', 'abc')", "2"},
        {"POSITION('b' IN 'abc')", "2"},
        {"POS('x', 'abc')", "0"},
        {"POS('ß', WName)", "4"},
        {"UPPER(TRIM(Name)) || '!'", "HELLO!"},
        {"LENGTH(TRIM(Name)) + 1", "6"},
    };
    // The tables hold UTF-8 literals with umlauts, hence the explicit fromUtf8 on both sides of
    // the comparison.
    for (const auto& c : cases)
        EXPECT_EQ(Eval(QString::fromUtf8(c.expression)), QString::fromUtf8(c.expected)) << c.expression;
}

// Without a mode, ROUND sends ties to the even neighbour: 2.5 gives 2, 3.5 gives 4, and 1250 to
// hundreds gives 1200, since 12.5 goes to 12. HALFPOS sends a tie upwards, so -2.5 becomes -2, and
// RNDPOS lifts even 1.0001 to 2. HALFUP must give 2.68 for 2.675, although the nearest double lies
// slightly below 2.675. RAND(1) can only be 0, as its bound is exclusive.
TEST_F(ExpressionFunctionsTest, MathFunctions) {
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"ABS(X)", "7"},         {"ABS(-2.5)", "2.5"},      {"ABS(3)", "3"},
        {"ROUND(2.5)", "2"},     {"ROUND(3.5)", "4"},       {"ROUND(1.2345, 2)", "1.23"},
        {"ROUND(1.5, 0, HALFUP)", "2"}, {"ROUND(2.675, 2, HALFUP)", "2.68"}, {"ROUND(-2.5, 0, HALFPOS)", "-2"},
        {"ROUND(1250, -2)", "1200"}, {"ROUND(1.0001, 0, RNDPOS)", "2"},
        {"CEIL(1.2)", "2"},      {"FLOOR(-1.2)", "-2"},     {"SIGN(X)", "-1"},
        {"SIGN(0)", "0"},        {"SQR(X)", "49"},          {"SQRT(16)", "4"},
        {"POWER(2, 10)", "1024"}, {"EXP(0)", "1"},          {"LOG(1)", "0"},
        {"COS(0)", "1"},         {"RAND(1)", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(QString::fromUtf8(c.expression)), QString::fromUtf8(c.expected)) << c.expression;
    // Integer results outside 32 bits fail instead of wrapping.
    for (const char* tooLarge : {"CEIL(3000000000.5)", "FLOOR(-3000000000.5)", "ROUND(3000000000.4)", "CEIL(SQRT(-1))"})
        EXPECT_THROW(Eval(QString::fromUtf8(tooLarge)), kv::rt::EIntOverflow) << tooLarge;
    // The lowest 32-bit value must still pass: -2147483648.5 + 1 is -2147483647.5, whose floor is
    // exactly -2147483648.
    EXPECT_EQ(Eval("FLOOR(-2147483648.5 + 1)"), "-2147483648");
    // The result is random, so only its range can be checked. Repeating the draw gives a wrongly
    // included 3 many chances to show up.
    for (int i = 0; i < 50; ++i) {
        const int r = Eval("RAND(3)").toInt();
        EXPECT_TRUE(r >= 0 && r < 3) << r;
    }
}

// The simple CASE compares by the engine's rules, not those of standard SQL: 'a' matches 'A', and
// NULL matches NULL. When no branch matches and there is no ELSE, the result is null.
TEST_F(ExpressionFunctionsTest, CaseAndCoalesce) {
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"COALESCE(NULL, NULL)", "<null>"},
        {"COALESCE(NULL, 2, 3)", "2"},
        {"COALESCE(X, 0)", "-7"},
        {"CASE 'a' WHEN 'A' THEN 1 END", "1"},
        {"CASE X WHEN 1 THEN 'one' WHEN -7 THEN 'minus seven' ELSE 'other' END", "minus seven"},
        {"CASE X WHEN 1 THEN 'one' END", "<null>"},
        {"CASE X WHEN 1 THEN 'one' ELSE 'other' END", "other"},
        {"CASE NULL WHEN NULL THEN 'both null' END", "both null"},
        {"CASE WHEN X > 0 THEN 'pos' WHEN X < 0 THEN 'neg' ELSE 'zero' END", "neg"},
        {"CASE WHEN F = 2.5 AND X < 0 THEN UPPER('yes') END", "YES"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(QString::fromUtf8(c.expression)), QString::fromUtf8(c.expected)) << c.expression;
}

// Types and sizes are known without evaluating anything. ROUND is an integer with one argument but
// a double once decimals are given. CASE takes the larger of its branches, so Name beside the two
// characters of 'ab' keeps the size of Name.
TEST_F(ExpressionFunctionsTest, ResultTypesAndSizes) {
    // The functions that keep their argument's text report the argument's own size.
    const qint32 NameSize = Parse("Name")->GetDataSize();
    const qint32 WNameSize = Parse("WName")->GetDataSize();
    // A size of 0 is what the numeric functions report, so the Name cases would prove little if
    // Name itself had size 0.
    ASSERT_GT(NameSize, 0);
    const struct {
        const char* expression;
        TZORAdvancedFieldType type;
        qint32 size;
    } cases[] = {
        {"UPPER(Name)", aftString, NameSize},  {"TRIM(WName)", aftWideString, WNameSize},
        {"LENGTH(Name)", aftInteger, 0},       {"POS('a', Name)", aftInteger, 0},
        {"SUBSTRING(Name, 1, 2)", aftString, NameSize},
        {"ROUND(F)", aftInteger, 0},           {"ROUND(F, 1)", aftDouble, 0},
        {"ABS(X)", aftInteger, 0},             {"SQRT(X)", aftDouble, 0},
        {"CEIL(F)", aftInteger, 0},            {"COALESCE(X, F)", aftDouble, 8},
        {"CASE WHEN X > 0 THEN Name ELSE 'ab' END", aftString, NameSize},
    };
    for (const auto& c : cases) {
        auto e = Parse(QString::fromUtf8(c.expression));
        ASSERT_NE(e->Root(), nullptr) << c.expression;
        EXPECT_EQ(e->GetDataType(), c.type) << c.expression;
        EXPECT_EQ(e->GetDataSize(), c.size) << c.expression;
    }
}

// Each case breaks the grammar at one point and expects the code belonging to that point. An
// unknown rounding mode such as UP is reported as a missing argument of ROUND.
TEST_F(ExpressionFunctionsTest, ParseErrors) {
    const struct {
        const char* expression;
        int code;
        const char* message;
    } cases[] = {
        {"UPPER 'a'", 30090, "Token '(' expected, but 'a' found"},
        {"UPPER()", 30092, "String argument expected for function 'UPPER', but ')' found"},
        {"UPPER('a' 'b')", 30091, "Token ')' expected"},
        {"LENGTH()", 30085, "Argument expected for function 'LENGTH'"},
        {"POS('a' 'b')", 30080, "Token ',' or 'IN' expected"},
        {"SUBSTRING('a' 1)", 30100, "Token ',' or 'from' expected"},
        {"SUBSTRING('a', 1 2)", 30103, "Token ')' or ',' or 'FOR' expected"},
        {"SQRT(4 5)", 20263, "Token ')' expected"},
        {"POWER(2)", 20267, "comma (\",\") expected but not found"},
        {"ROUND(1, 2, UP)", 30505, "Argument expected for function 'ROUND'"},
        {"COALESCE()", 20276, "COALESCE arguments are missing"},
        {"CASE X THEN 1 END", 30468, "Token 'WHEN' expected"},
        {"CASE WHEN X > 0 THEN 1", 30478, "Token 'END' expected"},
        {"CASE WHEN THEN 1 END", 30474, "Search Condition for CASE function expected"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.expression);
        // Each helper runs the parse itself, so the text is parsed once for the code and again for
        // the message; the streamed text is built only on failure. The message is matched as a
        // fragment, which leaves room for further text around it.
        EXPECT_EQ(NativeError([&] { Parse(text); }), c.code) << c.expression;
        EXPECT_TRUE(MessageOf([&] { Parse(text); }).contains(QString::fromUtf8(c.message)))
            << c.expression << ": " << MessageOf([&] { Parse(text); }).toStdString();
    }
}

// With AMPM, the HH of half past twelve at noon is written 00, giving 00:30 PM. For the two-digit
// year 29 only the month is checked, so the test does not depend on the century chosen.
TEST_F(ExpressionFunctionsTest, DateFunctions) {
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"EXTRACT(YEAR FROM DATE '2020-03-04')", "2020"},
        {"EXTRACT(DAY FROM DATE '2020-03-04')", "4"},
        {"EXTRACT(MINUTE FROM TIME '10:15:30')", "15"},
        {"EXTRACT(SECOND FROM TIMESTAMP '2020-03-04 10:15:30')", "30"},
        {"EXTRACT(YEAR FROM D)", "<null>"},
        {"TOSTRING(DATE '2024-03-05', 'DD.MM.YYYY')", "05.03.2024"},
        {"TOSTRING(TIMESTAMP '2024-03-05 12:30:00' FROM 'HH:NN AMPM')", "00:30 PM"},
        {"TOSTRING(NULL, 'YYYY')", "<null>"},
        {"EXTRACT(MONTH FROM TODATE('31.12.29', 'DD.MM.YY'))", "12"},
        {"TOSTRING(TODATE('5.7.2024', 'D.M.YYYY'), 'YYYY-MM-DD')", "2024-07-05"},
        {"TODATE(NULL, 'YYYY')", "<null>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(QString::fromUtf8(c.expression)), QString::fromUtf8(c.expected)) << c.expression;

    // TODATE's value type follows what was read.
    const struct {
        const char* expression;
        TZORBaseFieldType valueType;
        TZORAdvancedFieldType declared;
    } typed[] = {
        {"TODATE('2024-07-05', 'YYYY-MM-DD')", bftDate, aftDate},
        {"TODATE('10:15', 'HH24:NN')", bftTime, aftTime},
        {"TODATE('2024-07-05 10:15', 'YYYY-MM-DD HH24:NN')", bftDateTime, aftDateTime},
        {"EXTRACT(HOUR FROM TIME '10:00:00')", bftUnsignedInt16, aftWord},
        {"SYSDATE", bftDateTime, aftDateTime},
        {"CURRENT_DATE", bftDate, aftDate},
        {"CURRENT_TIME", bftTime, aftTime},
    };
    for (const auto& c : typed) {
        auto e = Parse(QString::fromUtf8(c.expression));
        ASSERT_NE(e->Root(), nullptr) << c.expression;
        // The declared type is asked for before the first GetValue, so for TODATE it has to be
        // settled by the parsed text: a format with only date parts declares a date, one with only
        // time parts a time, one with both a timestamp.
        EXPECT_EQ(e->GetDataType(), c.declared) << c.expression;
        EXPECT_EQ(e->GetValue(true)->DataType(), c.valueType) << c.expression;
    }
    // The size follows from the format, not from a value: YYYY-MM-DD always takes 10 characters,
    // and MONTH reserves 9, the length of September, the longest English month name.
    EXPECT_EQ(Parse("TOSTRING(SYSDATE, 'YYYY-MM-DD')")->GetDataSize(), 10);
    EXPECT_EQ(Parse("TOSTRING(NOW, 'MONTH')")->GetDataSize(), 9);
    // The clock is read on every evaluation, so NOW never goes back.
    auto now = Parse("NOW");
    // The first reading is copied out as a double before the second evaluation, so it cannot
    // change with it. The comparison allows equality because both readings may fall on the same
    // clock tick.
    const double first = now->GetValue(true)->GetDataAsTDateTime();
    EXPECT_GE(now->GetValue(true)->GetDataAsTDateTime(), first);

    // Goes through Eval because this format is well formed and it is the text that does not fit:
    // XM is neither AM nor PM. The table below needs only a parse to fail.
    EXPECT_EQ(NativeError([&] { Eval("TODATE('10:15 XM', 'HH:NN AMPM')"); }), 30129);
    const struct {
        const char* expression;
        int code;
    } errors[] = {
        {"TOSTRING(NOW 'YYYY')", 30095}, {"TOSTRING(NOW, YEAR)", 30096}, {"TODATE('1' 'Y')", 30108},
        {"TODATE('1', 1)", 30109},       {"EXTRACT(WEEK FROM NOW)", 20278}, {"EXTRACT(YEAR NOW)", 20280},
        {"EXTRACT(YEAR FROM)", 20281},
    };
    for (const auto& c : errors)
        EXPECT_EQ(NativeError([&] { Parse(QString::fromUtf8(c.expression)); }), c.code) << c.expression;
}

// A given length cuts the text: 12 as VARCHAR(1) is 1, and 2.5 as WIDESTRING(2) is 2 with the
// point. Without a length the size comes from the source type: 11 for an integer, enough for
// -2147483648, and 5 for a boolean, enough for False.
TEST_F(ExpressionFunctionsTest, Cast) {
    const struct {
        const char* expression;
        const char* expected;
        TZORAdvancedFieldType type;
        qint32 size;
    } cases[] = {
        {"CAST(12 AS VARCHAR(1))", "1", aftString, 1},
        {"CAST(12 AS VARCHAR)", "12", aftString, 11},
        {"CAST(X, VARCHAR)", "-7", aftString, 11},
        {"CAST(F AS WIDESTRING(2))", "2.", aftWideString, 2},
        {"CAST('42' AS INTEGER) + 1", "43", aftInteger, 0},
        {"CAST(X AS FLOAT)", "-7", aftDouble, 0},
        {"CAST(TRUE AS VARCHAR)", "True", aftString, 5},
        {"CAST(NULL AS INTEGER)", "<null>", aftInteger, 0},
        {"CAST(DATE '2024-01-02' AS VARCHAR)", "", aftString, 26},
    };
    for (const auto& c : cases) {
        auto e = Parse(QString::fromUtf8(c.expression));
        ASSERT_NE(e->Root(), nullptr) << c.expression;
        EXPECT_EQ(e->GetDataType(), c.type) << c.expression;
        EXPECT_EQ(e->GetDataSize(), c.size) << c.expression;
        // An empty expected text means that the value is not compared. Only the date cast uses
        // this; its type and size are still checked.
        if (*c.expected) {
            EXPECT_EQ(Eval(QString::fromUtf8(c.expression)), QString::fromUtf8(c.expected)) << c.expression;
        }
    }
    // 1.5 as an integer follows the value conversion of the engine.
    TZORVariant v(bftDouble);
    v.SetDataAsDouble(1.5);
    v.Cast(bftSignedInt32);
    // Comparing with the variant's own Cast leaves open whether 1.5 becomes 1 or 2; the test only
    // demands that both routes agree.
    EXPECT_EQ(Eval("CAST(1.5 AS INTEGER)"), v.GetDataAsWideString());
    for (const char* refused : {"CAST(X AS BLOB)", "CAST(X AS BYTES)", "CAST(X AS NOSUCHTYPE)"})
        EXPECT_EQ(NativeError([&] { Parse(QString::fromUtf8(refused)); }), 30077) << refused;
    EXPECT_EQ(NativeError([&] { Parse("CAST(X AS VARCHAR(2) 3)"); }), 30076);
}

TEST_F(ExpressionFunctionsTest, FunctionsInFilters) {
    TZORExpression e;
    e.ParseForFilter(&cursor, QStringLiteral("UPPER(TRIM(Name)) = 'HELLO' AND ABS(X) = 7"), false, false);
    EXPECT_TRUE(e.GetResult());
    // The filter is not parsed again. GetResult reads the record as it is now, so ABS(8) = 7 fails
    // and the whole AND with it.
    cursor.Set("X", 8);
    EXPECT_FALSE(e.GetResult());
    // A copy of a tree with functions (as the parser's memo makes) evaluates alike.
    auto copy = e.Root()->Clone();
    ASSERT_NE(copy, nullptr);
    // X is still 8 at this point, so false is the result that the original tree gives too.
    EXPECT_FALSE(copy->GetDataValue()->GetDataAsBoolean());
}

// ---- CAST over operands of another type ---------------------------------------------------------

TEST_F(ExpressionFunctionsTest, SizingCastsOperandsToTheCommonType) {
    // A new field clears the record.
    cursor.AddField("M", aftMemo);
    // Adding M emptied what SetUp had stored, so the fields used by the cases are filled again.
    // WName is left out, as no case here reads it.
    cursor.Set("Name", QStringLiteral("  Hello "));
    cursor.Set("X", -7);
    cursor.Set("F", 2.5);
    cursor.SetBlob("M", "memo text");
    const qint32 NameSize = Parse("Name")->GetDataSize();
    const struct {
        const char* expression;
        TZORAdvancedFieldType type;
        qint32 size;
        const char* value;
        TZORBaseFieldType valueType;
        // Indexes follow the order of the operands in the text. In CASE X WHEN -7 THEN 1.5 ELSE 2
        // END, child 0 is X, 1 is -7, 2 is 1.5 and 3 is the ELSE value, the only one that needs a
        // cast to double.
        std::vector<int> castChildren;  // which children are CASTs after sizing
    } cases[] = {
        // An integer operand is sized as its text: 11 characters.
        {"'ab' || X", aftString, 2 + 11, "ab-7", bftVarchar, {1}},
        {"X || 'ab'", aftString, 11 + 2, "-7ab", bftVarchar, {0}},
        {"Name || 'ab'", aftString, NameSize + 2, "  Hello ab", bftVarchar, {}},
        {"M || '!'", aftString, 4096 + 1, "memo text!", bftVarchar, {0}},
        // COALESCE and CASE: every result of another type is cast, the size is the largest.
        {"COALESCE(X, F)", aftDouble, 8, "-7", bftDouble, {0}},
        {"COALESCE(NULL, 'abc')", aftString, 11, "abc", bftVarchar, {0}},
        {"CASE WHEN X > 0 THEN Name ELSE X END", aftString, std::max(NameSize, 11), "-7", bftVarchar, {2}},
        {"CASE X WHEN -7 THEN 1.5 ELSE 2 END", aftDouble, 0, "1.5", bftDouble, {3}},
        // An operand that already is a CAST keeps its own.
        {"'ab' || CAST(X AS VARCHAR(3))", aftString, 2 + 3, "ab-7", bftVarchar, {1}},
    };
    for (const auto& c : cases) {
        auto e = Parse(QString::fromUtf8(c.expression));
        ASSERT_NE(e->Root(), nullptr) << c.expression;
        EXPECT_EQ(e->GetDataType(), c.type) << c.expression;
        EXPECT_EQ(e->GetDataSize(), c.size) << c.expression;
        // Sizing twice changes nothing more.
        EXPECT_EQ(e->GetDataSize(), c.size) << c.expression;
        // The children are inspected after GetDataSize because sizing is what puts the CAST nodes
        // into the tree. Checking for the absent ones as well catches a cast around an operand
        // that already has the common type.
        for (qint32 i = 0; i < e->Root()->ChildCount(); ++i) {
            const bool cast = dynamic_cast<TZORExprNodeCast*>(e->Root()->Child(i)) != nullptr;
            const bool expected = std::find(c.castChildren.begin(), c.castChildren.end(), i) != c.castChildren.end();
            EXPECT_EQ(cast, expected) << c.expression << " child " << i;
        }
        // Evaluation now runs through the inserted casts: COALESCE(X, F) picks the integer -7 but
        // must deliver it as a double.
        const TZORVariant* v = e->GetValue(true);
        EXPECT_EQ(v->GetDataAsWideString(), QString::fromUtf8(c.value)) << c.expression;
        EXPECT_EQ(v->DataType(), c.valueType) << c.expression;
    }
}

// ---- ROWNUM, MIMETOBIN, LASTAUTOINC ---------------------------------------------------------------

TEST_F(ExpressionFunctionsTest, RowNumCountsEvaluations) {
    // The count belongs to the expression and rises with each evaluation. Asking for type and size
    // must not advance it, as the first value afterwards is still 1.
    auto e = Parse("ROWNUM");
    EXPECT_EQ(e->GetDataType(), aftInteger);
    EXPECT_EQ(e->GetDataSize(), 0);
    for (int expected : {1, 2, 3}) {
        const TZORVariant* v = e->GetValue(true);
        EXPECT_EQ(v->DataType(), bftSignedInt32);
        EXPECT_EQ(v->GetDataAsSignedInt32(), expected);
    }
    // As a filter over three records: the first two pass.
    TZORExpression filter;
    // A new expression starts its own count at 1, whatever the one above has reached. Each
    // GetResult may evaluate ROWNUM only once; twice per record would already make the second call
    // fail.
    filter.ParseForFilter(&cursor, QStringLiteral("ROWNUM <= 2"), false, false);
    EXPECT_TRUE(filter.GetResult());
    EXPECT_TRUE(filter.GetResult());
    EXPECT_FALSE(filter.GetResult());
}

TEST_F(ExpressionFunctionsTest, MimeToBinDecodesBase64) {
    const struct {
        const char* text;
        // Bytes holding zeros are given with an explicit length, since a plain C string would end
        // at the first zero. QUI carries 18 bits, which make two whole bytes, AB, with two bits
        // left over.
        QByteArray bytes;
    } cases[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QUI", "AB"},  // the missing pad is supplied
        {"QQ", "A"},
        {"QU\nJD", "ABC"},  // characters outside the alphabet are skipped
        {"AP8A", QByteArray("\x00\xff\x00", 3)},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto e = Parse(QStringLiteral("MIMETOBIN('%1')").arg(QString::fromUtf8(c.text)));
        ASSERT_NE(e->Root(), nullptr) << c.text;
        EXPECT_EQ(e->GetDataType(), aftString);
        EXPECT_EQ(e->GetDataSize(), 0);
        const TZORVariant* v = e->GetValue(true);
        // Read through Data and DataSize instead of as text, so that zero bytes survive. An empty
        // literal is null, which counts as no bytes here, yet the value must still be typed as a
        // blob, while the declared type is a string.
        const QByteArray bytes = v->GetIsNull() ? QByteArray()
                                                : QByteArray(static_cast<const char*>(v->Data()), v->DataSize());
        EXPECT_EQ(bytes, c.bytes) << c.text;
        EXPECT_EQ(v->DataType(), bftBlob) << c.text;
    }
    EXPECT_EQ(NativeError([&] { Parse("MIMETOBIN 'QQ'"); }), 30479);
    EXPECT_EQ(NativeError([&] { Parse("MIMETOBIN(1)"); }), 30480);
    // A column is refused by its type while parsing: X is an integer field, and no value is read.
    EXPECT_TRUE(MessageOf([&] { Parse("MIMETOBIN(X)"); })
                    .startsWith("String argument expected for function 'MimeToBin()', but 'X' found"));
    EXPECT_EQ(NativeError([&] { Parse("MIMETOBIN('QQ' 'x')"); }), 30481);
}

// Tables whose last auto-increment values the test sets; counts how many are open.
class TFakeTables : public TZORExprTableOpener {
public:
    // One open table. Construction and destruction move the owner's count, so a count of 0 shows
    // that each table was released. It refers back to its owner, which must therefore outlive the
    // expressions holding it.
    struct TTable : TZORExprAutoIncTable {
        explicit TTable(TFakeTables& Owner) : Owner(Owner) { ++Owner.Open; }
        ~TTable() override { --Owner.Open; }
        // Id, in any letter case, is the only column; for another name aftUnknown is the answer
        // that makes the parser refuse the column.
        TZORAdvancedFieldType ColumnType(const QString& Column) override {
            return Column.compare(QLatin1String("Id"), Qt::CaseInsensitive) == 0 ? aftAutoIncLargeint : aftUnknown;
        }
        // Reads the owner's value at the time of the call, so a change to Last shows up in tables
        // already open.
        qint64 LastAutoIncValue(const QString&) override { return Owner.Last; }
        TFakeTables& Owner;
    };
    std::unique_ptr<TZORExprAutoIncTable> OpenAutoIncTable(const QString& DatabaseName, const QString& SessionName,
                                                           const QString& TableName, bool InMemory) override {
        // Logged before the check for Missing, so refused openings are recorded too. The flag is
        // written as 0 or 1, giving entries such as DB/S/Orders/0.
        Requests << QStringLiteral("%1/%2/%3/%4").arg(DatabaseName, SessionName, TableName).arg(InMemory);
        if (TableName == QLatin1String("Missing")) throw EZORException(20001, QStringLiteral("Table not found"));
        return std::make_unique<TTable>(*this);
    }
    QStringList Requests;
    qint64 Last = 41;
    int Open = 0;
};

TEST_F(ExpressionFunctionsTest, LastAutoIncReadsTheTable) {
    // Until a table component installs an opener, LASTAUTOINC is refused when it is parsed.
    EXPECT_EQ(NativeError([&] { Parse("LASTAUTOINC(Orders, Id)"); }), 30335);
    EXPECT_TRUE(MessageOf([&] { Parse("LASTAUTOINC(Orders, Id)"); }).contains("LASTAUTOINC needs a table"));

    // Declared ahead of the expressions so that it is destroyed after them; their tables count
    // themselves out through it.
    TFakeTables tables;
    // Like the fixture's Parse, but with an opener, names and the in-memory default. These have to
    // be set before the parse, because the table is opened during it.
    auto parse = [&](const QString& text, bool inMemory = false) {
        lex = std::make_unique<TZORLexer>(text, nullptr, true);
        lex->GetNextCommand();
        auto e = std::make_unique<TZORExpression>();
        e->SetLCursor(&cursor);
        e->SetLTableOpener(&tables);
        e->SetDatabaseName("DB");
        e->SetSessionName("S");
        e->SetInMemory(inMemory);
        e->ParseForValueExpression(nullptr, lex.get());
        return e;
    };
    {
        auto e = parse("LASTAUTOINC(Orders, id) + 1");
        // The table is already open although nothing has been evaluated yet.
        EXPECT_EQ(tables.Open, 1);
        EXPECT_EQ(e->GetValue(true)->GetDataAsSignedInt64(), 42);
        tables.Last = 99;  // read again at every evaluation
        EXPECT_EQ(e->GetValue(true)->GetDataAsSignedInt64(), 100);
        // MEMORY after the name asks for an in-memory table even though the expression's own
        // default is off. Brackets allow the blank in the name.
        auto bare = parse("LASTAUTOINC([Order Lines] MEMORY, Id)");
        EXPECT_EQ(bare->GetDataType(), aftAutoIncLargeint);
        EXPECT_EQ(bare->GetValue(true)->DataType(), bftSignedInt64);
        // The returned expression is dropped at once, which closes its table again; the call
        // matters only for the request it logs.
        parse("LASTAUTOINC(Orders, Id)", true);
    }
    // The tables are closed with their nodes.
    EXPECT_EQ(tables.Open, 0);
    // Guards the call to last() below, which needs a non-empty list. A lower bound is used, so
    // extra openings would not fail the test.
    ASSERT_GE(tables.Requests.size(), 3);
    EXPECT_TRUE(tables.Requests.contains("DB/S/Orders/0"));
    EXPECT_TRUE(tables.Requests.contains("DB/S/Order Lines/1"));
    EXPECT_EQ(tables.Requests.last(), "DB/S/Orders/1");

    const struct {
        const char* expression;
        int code;
    } errors[] = {
        {"LASTAUTOINC Orders", 30086}, {"LASTAUTOINC(Orders Id)", 30334}, {"LASTAUTOINC(Orders, Id", 30059},
        {"LASTAUTOINC(Orders, Id Id)", 30089}, {"LASTAUTOINC(, Id)", 30336}, {"LASTAUTOINC(Orders, Nope)", 30337},
        {"LASTAUTOINC(Missing, Id)", 20001},
    };
    for (const auto& c : errors)
        EXPECT_EQ(NativeError([&] { parse(QString::fromUtf8(c.expression)); }), c.code) << c.expression;
    // Parses that fail must not leave a table open. The case with Nope matters most, since the
    // column can only be refused after an opened table was asked for its type. For Missing, the
    // opener's own code 20001 comes through the parser unchanged.
    EXPECT_EQ(tables.Open, 0);
}

}  // namespace

}  // namespace expression_functions_test
