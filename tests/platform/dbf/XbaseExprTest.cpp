/*
 * Evaluates xBase expressions against small tables built in a temporary folder and checks the
 * results, first against expected text and then against SQLite. The fixture writes two records of
 * known content, and eval turns a result or an EDbfError into one string that a row of cases can
 * be compared with. Exact mode and the date format live in settings, not in the table, so they are
 * reset to keep one test from changing the next. The differential test writes each condition
 * twice, as an xBase filter and as SQL, runs both over the same random rows and matches the
 * answers by their position in the output.
 */
#include "platform/dbf/DbfTable.h"
#include "support/TempDir.h"

#include <QRegularExpression>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace xbase_expr_test {

using namespace kv::dbf;

namespace {

// Strings keep their quotes, so trailing blanks show in a comparison: a padded 'Smith   ' differs
// visibly from 'Smith'. An empty date gives {} and a NULL gives .NULL., so the two cannot be
// mistaken for each other.
QString render(const XValue& v) {
    // Tested before the type, because a NULL value still has one: AGE + 1 on row 2 is numeric and
    // NULL, and must not print as a number.
    if (v.null) return QStringLiteral(".NULL.");
    switch (v.type) {
        case XType::Logical:
            return v.b ? QStringLiteral(".T.") : QStringLiteral(".F.");
        case XType::Numeric:
            // Fifteen significant digits hide binary rounding, so a sum such as 0.1 + 0.2 prints
            // as 0.3, while 30000 still prints without an exponent.
            return QString::number(v.n, 'g', 15);
        case XType::String:
            return u'\'' + v.s + u'\'';
        case XType::Date:
            // A Julian day of 0 stands for the empty date, which is what STOD('x') yields.
            return v.jd ? u'{' + QDate::fromJulianDay(v.jd).toString(Qt::ISODate) + u'}'
                        : QStringLiteral("{}");
        case XType::DateTime:
            // The day alone decides whether the value is empty; the time of day is then added from
            // ms. The format has no milliseconds, so a difference below one second does not show
            // in the text.
            return v.jd
                       ? u'{' +
                             QDateTime(QDate::fromJulianDay(v.jd), QTime::fromMSecsSinceStartOfDay(int(v.ms)))
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                             u'}'
                       : QStringLiteral("{}");
    }
    return {};
}

// Each test gets a fresh table, with record 1 fully filled and record 2 largely left unset. Cases
// name the record they run on, since many expect different answers from the two.
class XbaseExprTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        settings::reset();
        // The setters below address fields by position in this list: 0 NAME, 1 AGE, 2 SCORE, 3 OK,
        // 4 BORN, 5 SEEN, 6 NOTE. Inserting a field in the middle shifts all later numbers. NAME
        // is 10 wide, which is why LEN(NAME) is 10 for 'Smith'.
        DbfTable::createTable(path("t.dbf"), QStringLiteral("NAME,C,10;AGE,I,4,NULL;SCORE,B,10,2;OK,L,1;"
                                                            "BORN,D,8,NULL;SEEN,Z,8,NULL;NOTE,MEMO,10"));
        t.open(path("t.dbf"));
        t.append();
        t.setString(0, "Smith");
        t.setInteger(1, 42);
        t.setFloat(2, 3.5);
        t.setBoolean(3, true);
        t.setDate(4, QDate(1980, 5, 17));
        t.setDateTime(5, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
        t.setString(6, "hello world");
        t.post();
        t.append();  // row 2: AGE and BORN NULL
        t.setString(0, "smithers");
        t.setBoolean(3, false);
        t.post();
        // Leaves the cursor on record 1, where tests that never call gotoRecord evaluate their
        // expressions.
        t.first();
    }
    void TearDown() override { settings::reset(); }

    // An EDbfError becomes part of the returned text, so a case that fails to parse shows up as a
    // mismatch with its message, and the loop goes on to the remaining cases.
    QString eval(const QString& e) {
        try {
            return render(t.evaluate(e));
        } catch (const EDbfError& x) {
            return QStringLiteral("error: ") + x.message();
        }
    }

    DbfTable t;
};

// Some results worked out: PADC puts 5 letters into 8 places, and of the 3 left over one goes left
// and two right, '-Smith--'. STR(123456,3) does not fit its width and gives stars. AGE*2-4/2 is 84
// - 2 = 82. 'a ' - 'b ' moves the blanks of the left side to the end, 'ab  ', and subtracting 'c'
// gives 'abc  '. From 28 February to 1 March 2020 is 2 days, because of the leap day.
TEST_F(XbaseExprTest, FunctionsAndOperators) {
    // Record 2 checks three-valued logic. AGE > 1 is NULL there; AND .F. still gives .F. and OR
    // .T. still gives .T., since the other side settles the answer, while AND .T. stays NULL. IIF
    // treats a NULL condition as not met and takes its last argument. EMPTY of a NULL is .F., so a
    // test for "no value" needs ISNULL as well.
    const struct {
        // Record number counted from 1, as gotoRecord and RECNO() use it.
        int row;
        const char* expr;
        // Written in the form render produces, with quotes around strings and braces around dates.
        const char* expected;
    } cases[] = {
        {1, "RECNO()", "1"},
        {2, "RECNO()", "2"},
        {1, "PADR(TRIM(NAME),8)", "'Smith   '"},
        {1, "PADR(NAME,3)", "'Smi'"},
        {1, "PADL(TRIM(NAME),8,'*')", "'***Smith'"},
        {1, "PADC(TRIM(NAME),8,'-')", "'-Smith--'"},
        {1, "PADL(TRIM(NAME),2)", "'Sm'"},
        {1, "PADR(TRIM(NAME),100) = NAME", ".T."},
        {1, "TRIM(NAME)+'!'", "'Smith!'"},
        {1, "NAME-'!'", "'Smith!     '"},
        {1, "ALLTRIM('  a b  ')", "'a b'"},
        {1, "STR(AGE)", "'        42'"},
        {1, "STR(3.14159,6,2)", "'  3.14'"},
        {1, "STR(-2.5,5,1)", "' -2.5'"},
        {1, "STR(123456,3)", "'***'"},
        {1, "ALLTRIM(STR(AGE,10,0))", "'42'"},
        {1, "VAL('12.5abc')", "12.5"},
        {1, "VAL(' -3 ')", "-3"},
        {1, "VAL('abc')", "0"},
        {1, "DTOS(BORN)", "'19800517'"},
        {2, "DTOS(BORN)", ".NULL."},
        {1, "STOD('20240229')", "{2024-02-29}"},
        {1, "STOD('20230229')", "{}"},
        {1, "STOD('x')", "{}"},
        {1, "TTOC(SEEN,1)", "'20200102030405'"},
        {1, "TTOC(BORN,1)", "'19800517000000'"},
        {1, "EMPTY(NAME)", ".F."},
        {1, "EMPTY('   ')", ".T."},
        {1, "EMPTY(0)", ".T."},
        {1, "EMPTY(STOD(''))", ".T."},
        {1, "EMPTY(OK)", ".F."},
        {2, "EMPTY(AGE)", ".F."},
        {2, "EMPTY(AGE) OR ISNULL(AGE)", ".T."},
        {1, "ISNULL(AGE)", ".F."},
        {2, "ISNULL(AGE)", ".T."},
        {1, "IIF(AGE>40,'old','young')", "'old'"},
        {1, "IIF(AGE<40,'old','young')", "'young'"},
        {2, "IIF(AGE>40,'old','young')", "'young'"},
        {1, "AT('th',NAME)", "4"},
        {1, "AT('x',NAME)", "0"},
        {1, "AT('i','Mississippi',2)", "5"},
        {1, "LEFT(NAME,3)", "'Smi'"},
        {1, "LEFT(NAME,-1)", "''"},
        {1, "RIGHT(TRIM(NAME),2)", "'th'"},
        {1, "SUBSTR(NAME,2,3)", "'mit'"},
        {1, "SUBSTR('abc',5)", "''"},
        {1, "SUBSTR('abc',0,2)", "''"},
        {1, "LEN(NAME)", "10"},
        {1, "LEN(TRIM(NAME))", "5"},
        {1, "LEN(NOTE)", "11"},
        {1, "SPACE(3)+'x'", "'   x'"},
        {1, "LEN(SPACE(1E12))", "65536"},
        {1, "DAY(BORN)", "17"},
        {1, "MONTH(BORN)", "5"},
        {1, "YEAR(BORN)", "1980"},
        {1, "YEAR(SEEN)", "2020"},
        {1, "DATE() = STOD(DTOS(DATE()))", ".T."},
        {1, "LEN(TIME())", "8"},
        {1, "DELETED()", ".F."},
        {1, "DESCEND('b') < DESCEND('a')", ".T."},
        {1, "DESCEND(5)", "-5"},
        {1, "UPPER(NAME)='SMITH'", ".T."},
        {1, "LOWER('AbC')", "'abc'"},
        {1, "'mit' $ NAME", ".T."},
        {1, "'MIT' $ NAME", ".F."},
        {1, "'' $ NAME", ".F."},
        {1, "'|2|' $ '|1|2|3|'", ".T."},
        {1, "AGE + 1", "43"},
        {1, "AGE*2-4/2", "82"},
        {1, "-AGE", "-42"},
        {1, "10 % 3", "1"},
        {1, "2^3", "8"},
        {1, "1/0", "0"},
        {1, "BORN + 1", "{1980-05-18}"},
        {1, "STOD('20200301') - STOD('20200228')", "2"},
        {1, "{^2020-03-01} > BORN", ".T."},
        {1, "SEEN > BORN", ".T."},
        {1, "NOT OK", ".F."},
        {1, ".NOT. OK", ".F."},
        {1, "!OK", ".F."},
        {1, "OK AND .T.", ".T."},
        {1, "OK .AND. .F.", ".F."},
        {1, "OK OR FALSE", ".T."},
        {1, "TRUE", ".T."},
        {1, ".F. .OR. .T.", ".T."},
        {1, "NOT .F. AND .F.", ".F."},
        {1, ".T. OR .T. AND .F.", ".T."},
        {1, "AGE > 40 AND NAME = 'Sm'", ".T."},
        {1, "SCORE >= 3.5", ".T."},
        {1, "SCORE <> 3.5", ".F."},
        {1, "SCORE # 3", ".T."},
        {1, "SCORE != 3.5", ".F."},
        {1, "NAME == 'Smith'", ".F."},
        {1, "TRIM(NAME) == 'Smith'", ".T."},
        {1, "OK = .T.", ".T."},
        {2, "AGE > 1 OR .T.", ".T."},
        {2, "AGE > 1 AND .T.", ".NULL."},
        {2, "AGE > 1 AND .F.", ".F."},
        {2, "NOT (AGE > 1)", ".NULL."},
        {2, "AGE + 1", ".NULL."},
        {1, "(\"a\" + [b]) = 'ab'", ".T."},
        {1, "('|'+ALLTRIM(STR(AGE,10,0))+'|'$'|1|42|')", ".T."},
        // Chains that change type or meet a NULL part-way.
        {1, "BORN - 1 - STOD('19800510')", "6"},
        {1, "1 + BORN - BORN + 2", "3"},
        {1, "'a ' - 'b ' - 'c'", "'abc  '"},
        {1, "2 * 3 / 4 % 5", "1.5"},
        {1, "2 - 3 - 4", "-5"},
        {2, "1 + AGE + 2", ".NULL."},
        {2, "AGE > 1 AND .T. AND .F.", ".F."},
        {2, ".F. OR AGE > 1 OR .F.", ".NULL."},
        {2, ".F. OR AGE > 1 OR .T.", ".T."},
    };
    for (const auto& c : cases) {
        // Set for each case, because records 1 and 2 alternate in the list and a case must not
        // depend on where the one before it left the cursor.
        t.gotoRecord(c.row);
        EXPECT_EQ(eval(QString::fromLatin1(c.expr)), QString::fromLatin1(c.expected))
            << c.expr << " on row " << c.row;
    }
}

TEST_F(XbaseExprTest, DeletedSeesTheMarkOfTheCurrentRecord) {
    t.gotoRecord(2);
    t.deleteRecord();
    // Goes to the record again so that the check runs on the marked one, wherever deleteRecord
    // leaves the cursor. The mark does not take the record away: it can still be reached by its
    // number.
    t.gotoRecord(2);
    EXPECT_TRUE(t.evalLogical("DELETED()"));
}

// exprType tells the type of the result without a value being compared. A comparison is Logical
// whatever its operands are, IIF has the type of its branches, and a memo field counts as String.
TEST_F(XbaseExprTest, TypeTests) {
    const struct {
        const char* expr;
        XType type;
    } cases[] = {
        {"NAME", XType::String},         {"AGE", XType::Numeric},   {"BORN", XType::Date},
        {"OK", XType::Logical},          {"SEEN", XType::DateTime}, {"AGE > 1", XType::Logical},
        {"IIF(OK,1,2)", XType::Numeric}, {"NOTE", XType::String},   {"CTOD('01/01/2000')", XType::Date},
    };
    for (const auto& c : cases) EXPECT_EQ(t.exprType(QString::fromLatin1(c.expr)), c.type) << c.expr;
}

// Each text has to be refused on both routes, by isExprValid with a message and by evalLogical
// with an EDbfError. Besides broken syntax the list holds type errors: AND with a number, IIF with
// branches of different types, < between logicals, and a comparison used as the operand of
// another.
TEST_F(XbaseExprTest, InvalidExpressionsAreReportedNeverCrash) {
    // 5000 open parentheses make a recursive parser go one level deeper for each, so nesting needs
    // a limit that ends in an error rather than a stack overflow. The 3000 exclamation marks in
    // the list do the same through NOT, whose single uses are accepted above.
    QString deep;
    for (int i = 0; i < 5000; ++i) deep += u'(';
    deep += u'1';
    const QString cases[] = {
        "",
        "AGE >",
        "(AGE > 1",
        "NOSUCH = 1",
        "NAME + 1",
        "AGE AND OK",
        "FOO(1)",
        "'unterminated",
        "LEFT(NAME)",
        "1 = 1 = 1",
        "@1 AND .T.",
        ".X.",
        "STR('a')",
        "IIF(OK,1,'a')",
        "AGE > 1)",
        "NAME $ 1",
        "{^2020-13-45}",
        "OK < .T.",
        "NOT AGE",
        deep,
        "NOT " + QString(3000, u'!') + "OK",
    };
    for (const QString& e : cases) {
        // Declared inside the loop, so a message left from an earlier expression cannot satisfy
        // the check for a non-empty one.
        QString error;
        // Only the first 40 characters are printed, as the deeply nested texts run to thousands.
        EXPECT_FALSE(t.isExprValid(e, &error)) << e.left(40).toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_THROW(t.evalLogical(e), EDbfError) << e.left(40).toStdString();
    }
    // A valid expression of another type is not a logical one.
    EXPECT_TRUE(t.isExprValid("AGE + 1"));
    // isExprValid without a wanted type accepts a number, but evalLogical refuses it, and
    // setFilter refuses a string in the same way.
    EXPECT_THROW(t.evalLogical("AGE + 1"), EDbfError);
    EXPECT_THROW(t.setFilter("NAME"), EDbfError);
}

// Joins the term with itself, the operator standing only between terms: chain("1", "+", 3) gives
// 1+1+1.
QString chain(const QString& term, const QString& op, int terms) {
    QString text;
    // Reserves room for one operator more than is needed, so the text is built without growing,
    // which matters at a million terms.
    text.reserve((term.size() + op.size()) * terms);
    for (int i = 0; i < terms; ++i) {
        if (i) text += op;
        text += term;
    }
    return text;
}

// Filters come from shared project files: a long flat chain of operators must neither exhaust the
// stack when checked, evaluated or freed, nor cost more than its length.
TEST_F(XbaseExprTest, LongOperatorChainsAreEvaluatedWithoutExhaustingTheStack) {
    // The .OR. chain ends in OK, so its answer hangs on the very last term. The product of 30000
    // twos is far beyond what a double holds, where plain arithmetic would reach infinity and
    // infinity times 0 is not a number; the expected 0 shows that this does not come through.
    // 30000 times 'ab' is 60000 characters, just below the 65536 that one text may have.
    const struct {
        QString text;
        const char* expected;
    } cases[] = {
        {chain(".T.", " .AND. ", 30000), ".T."},
        {chain(".F.", " .OR. ", 30000) + " .OR. OK", ".T."},
        {chain("1", "+", 30000), "30000"},
        {chain("2", "*", 30000) + "*0", "0"},
        {"LEN(" + chain("'ab'", "+", 30000) + ")", "60000"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(t.isExprValid(c.text)) << c.text.left(40).toStdString();
        EXPECT_EQ(eval(c.text), QString::fromLatin1(c.expected)) << c.text.left(40).toStdString();
    }
    // A million terms: checked, evaluated and freed in one go.
    EXPECT_TRUE(t.evalLogical(chain("OK", " AND ", 1000000)));
}

// Each built text is capped, and so is all the text one evaluation builds: a chain of huge SPACE()
// terms ends as NULL, which a filter treats as no match, instead of copying megabytes per record.
TEST_F(XbaseExprTest, TextBuiltByOneEvaluationIsBounded) {
    // Each SPACE stays within the limit for a single text, but 1000 of them would add up to
    // 65,536,000 characters. The result is NULL and not a shortened text, so LEN is NULL too.
    EXPECT_EQ(eval("LEN(" + chain("SPACE(65536)", "+", 1000) + ")"), ".NULL.");
    // The - operator also builds new text, so it has to count towards the same total as +.
    EXPECT_EQ(eval("LEN(" + chain("PADL('x',65536)", "-", 1000) + ") > 0"), ".NULL.");
    // Here the comparison itself is NULL, and evalLogical answers false for it rather than
    // throwing.
    EXPECT_FALSE(t.evalLogical(chain("SPACE(65536)", "+", 1000) + " = ''"));
    // Ordinary keys stay far below the bound.
    EXPECT_EQ(eval("LEN(" + chain("PADR(NAME,20)", "+", 50) + ")"), "1000");
}

// With exact off the comparison runs only as far as the right side reaches: NAME = 'Sm' looks at
// two letters and matches, and NAME > 'Sm' is therefore false. Swapping the sides matters, as 'Sm'
// is shorter than NAME and does not match it. With exact on the whole text counts apart from
// trailing blanks. The == operator gives the same answer in both modes.
TEST_F(XbaseExprTest, ExactOnAndOff) {
    const struct {
        const char* expr;
        const char* off;
        const char* on;
    } cases[] = {
        {"NAME = 'Smith'", ".T.", ".T."},       {"NAME = 'Sm'", ".T.", ".F."},
        {"'Sm' = NAME", ".F.", ".F."},          {"NAME = ''", ".T.", ".F."},
        {"'abc' = 'abc  '", ".T.", ".T."},      {"NAME <> 'Sm'", ".F.", ".T."},
        {"NAME > 'Sm'", ".F.", ".T."},          {"NAME >= 'Sm'", ".T.", ".T."},
        {"NAME == 'Smith     '", ".T.", ".T."},
    };
    for (const auto& c : cases) {
        // Each expression is evaluated anew after every switch, so a result or a parsed form kept
        // from one mode and reused in the other would show up here.
        settings::setExact(false);
        EXPECT_EQ(eval(QString::fromLatin1(c.expr)), QString::fromLatin1(c.off)) << c.expr << " exact off";
        settings::setExact(true);
        EXPECT_EQ(eval(QString::fromLatin1(c.expr)), QString::fromLatin1(c.on)) << c.expr << " exact on";
    }
}

// CTOD reads only dates that fit the current format: 17.05.1980 is empty under MM/DD/YYYY because
// there is no month 17, and 31.02.2021 is empty as no such day exists. Two-digit years fall into
// two centuries, 80 giving 1980 and 20 giving 2020. DTOC with 1 as its second argument ignores the
// format, and an empty date keeps the separators between blanks.
TEST_F(XbaseExprTest, ClientDateFormatGovernsDtocCtodAndTtoc) {
    const struct {
        const char* format;
        const char* expr;
        const char* expected;
    } cases[] = {
        {"DD.MM.YYYY", "DTOC(BORN)", "'17.05.1980'"},
        {"DD.MM.YYYY", "CTOD('17.05.1980') = BORN", ".T."},
        {"DD.MM.YYYY", "CTOD('5.3.2021')", "{2021-03-05}"},
        {"DD.MM.YYYY", "CTOD('31.02.2021')", "{}"},
        {"DD.MM.YYYY", "TTOC(SEEN)", "'02.01.2020 03:04:05'"},
        {"DD.MM.YYYY", "DTOC(STOD(''))", "'  .  .    '"},
        {"MM/DD/YYYY", "DTOC(BORN)", "'05/17/1980'"},
        {"MM/DD/YYYY", "CTOD('05/17/1980') = BORN", ".T."},
        {"MM/DD/YYYY", "CTOD('17.05.1980')", "{}"},
        {"MM/DD/YYYY", "TTOC(SEEN)", "'01/02/2020 03:04:05'"},
        {"MM/DD/YY", "DTOC(BORN)", "'05/17/80'"},
        {"MM/DD/YY", "CTOD('05/17/80')", "{1980-05-17}"},
        {"MM/DD/YY", "CTOD('05/17/20')", "{2020-05-17}"},
        {"YYYY-MM-DD", "DTOC(BORN)", "'1980-05-17'"},
        {"YYYY-MM-DD", "DTOC(BORN,1)", "'19800517'"},
    };
    for (const auto& c : cases) {
        // Has to come before eval, and stays in force until the next case sets another; TearDown
        // restores the default.
        settings::setDateFormat(QString::fromLatin1(c.format));
        EXPECT_EQ(eval(QString::fromLatin1(c.expr)), QString::fromLatin1(c.expected))
            << c.format << " " << c.expr;
    }
}

// ---------------------------------------------------------------------------------------------
// Differential test: comparisons and boolean logic give the same rows here as in SQLite.

class XbaseDifferentialTest : public kvtest::TempDirTest {};

// One condition in both languages. The sql part may still hold marked string comparisons and is
// not valid SQL until sqlForMode has rewritten them.
struct Generated {
    QString xbase;
    QString sql;
};

// Builds one comparison out of five kinds: A or B with a number, A with B, S with a word, or a
// word contained in S. The numbers run from -3 to 3, the same small range as the data, so that
// equal values turn up often.
Generated randomTerm(QRandomGenerator& rng) {
    static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
    // Many of the words begin with or contain one another, such as a, ab and abc. This is what
    // makes the two exact modes and the $ operator give different rows.
    static const char* words[] = {"", "a", "ab", "abc", "b", "ba", "bab", "c", "abcdef", "zz"};
    const QString op = QString::fromLatin1(ops[rng.bounded(6)]);
    const QString sqlOp = op;
    switch (rng.bounded(5)) {
        case 0: {
            const int k = rng.bounded(-3, 4);
            return {QStringLiteral("A %1 %2").arg(op).arg(k), QStringLiteral("A %1 %2").arg(sqlOp).arg(k)};
        }
        case 1: {
            const int k = rng.bounded(-3, 4);
            return {QStringLiteral("B %1 %2").arg(op).arg(k), QStringLiteral("B %1 %2").arg(sqlOp).arg(k)};
        }
        case 2:
            return {QStringLiteral("A %1 B").arg(op), QStringLiteral("A %1 B").arg(sqlOp)};
        case 3: {
            const QString w = QString::fromLatin1(words[rng.bounded(10)]);
            // Both exact modes are spelled out in SQL; the caller picks one by the marker.
            return {QStringLiteral("S %1 '%2'").arg(op, w), QStringLiteral("#S %1 '%2'#").arg(op, w)};
        }
        default: {
            // Skips the first word, the empty one, because the two sides disagree on it by design:
            // '' $ NAME is .F. here, while instr finds an empty string at position 1.
            const QString w = QString::fromLatin1(words[1 + rng.bounded(9)]);
            return {QStringLiteral("'%1' $ S").arg(w), QStringLiteral("instr(S, '%1') > 0").arg(w)};
        }
    }
}

// Combines terms into a tree at most depth levels high, so depth 3 gives no more than 8 terms.
// Each operand is put in parentheses in both languages, so a difference in operator precedence
// cannot cause a mismatch.
Generated randomExpr(QRandomGenerator& rng, int depth) {
    if (depth == 0 || rng.bounded(3) == 0) return randomTerm(rng);
    switch (rng.bounded(3)) {
        case 0: {
            const Generated a = randomExpr(rng, depth - 1);
            return {QStringLiteral("NOT (%1)").arg(a.xbase), QStringLiteral("NOT (%1)").arg(a.sql)};
        }
        default: {
            // The two halves are drawn in separate statements to fix the order in which they use
            // the generator. Drawn as arguments of one call, the same seed could give other
            // expressions with another compiler.
            const Generated a = randomExpr(rng, depth - 1);
            const Generated b = randomExpr(rng, depth - 1);
            const bool andOp = rng.bounded(2) == 0;
            // Picks the spelling with or without dots at random, so both are tested; the SQL side
            // gets the plain word.
            const QString x = andOp ? (rng.bounded(2) ? QStringLiteral(".AND.") : QStringLiteral("AND"))
                                    : (rng.bounded(2) ? QStringLiteral(".OR.") : QStringLiteral("OR"));
            return {QStringLiteral("(%1) %2 (%3)").arg(a.xbase, x, b.xbase),
                    QStringLiteral("(%1) %2 (%3)")
                        .arg(a.sql, andOp ? QStringLiteral("AND") : QStringLiteral("OR"), b.sql)};
        }
    }
}

// Rewrites the string comparisons marked #S op 'w'# for one exact mode: with exact off the
// padded field counts only as far as the literal reaches; with it on trailing blanks do not count.
QString sqlForMode(QString sql, bool exact) {
    // Matches one marked comparison and captures its operator and its word. The words contain no
    // quote, so the next quote ends the literal. For #S = 'ab'# the result is rtrim(S) = 'ab' with
    // exact on and substr(S, 1, 2) = 'ab' with it off.
    static const QRegularExpression marked(QStringLiteral("#S (\\S+) '([^']*)'#"));
    QString out;
    // End of the part already copied; the text between two matches is taken over unchanged.
    qsizetype last = 0;
    auto it = marked.globalMatch(sql);
    while (it.hasNext()) {
        const auto m = it.next();
        out += sql.mid(last, m.capturedStart() - last);
        const QString op = m.captured(1), w = m.captured(2);
        if (exact)
            out += QStringLiteral("rtrim(S) %1 '%2'").arg(op, w);
        else
            out += QStringLiteral("substr(S, 1, %1) %2 '%3'").arg(w.size()).arg(op, w);
        last = m.capturedEnd();
    }
    return out + sql.mid(last);
}

// Fills a table and an SQLite script with the same 150 rows, collects SQLite's answers to 300
// conditions in both modes in one run, and then filters the table with each condition and compares
// the ids.
TEST_F(XbaseDifferentialTest, ComparisonsAndLogicAgreeWithSqlite) {
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    ASSERT_FALSE(sqlite.isEmpty()) << "sqlite3 is not installed";
    settings::reset();
    // A fixed seed gives the same rows and conditions in every run, so a mismatch can be repeated.
    QRandomGenerator rng(20261213);
    DbfTable::createTable(path("d.dbf"), QStringLiteral("ID,I,4;A,I,4,NULL;B,I,4,NULL;S,C,8"));
    DbfTable t;
    t.open(path("d.dbf"));
    QString script = QStringLiteral("CREATE TABLE t(ID INTEGER, A INTEGER, B INTEGER, S TEXT);\n");
    // One word more than the generator uses: abcdefgh fills all 8 places of S and so has no
    // trailing blanks.
    static const char* words[] = {"", "a", "ab", "abc", "b", "ba", "bab", "c", "abcdef", "zz", "abcdefgh"};
    for (int id = 1; id <= 150; ++id) {
        const bool aNull = rng.bounded(6) == 0, bNull = rng.bounded(6) == 0;
        const int a = rng.bounded(-3, 4), b = rng.bounded(-3, 4);
        const QString s = QString::fromLatin1(words[rng.bounded(11)]);
        t.append();
        t.setInteger(0, id);
        // A field not set after append stays NULL, matching the NULL written to the script. About
        // one value in six is left out this way.
        if (!aNull) t.setInteger(1, a);
        if (!bNull) t.setInteger(2, b);
        t.setString(3, s);
        t.post();
        // S is padded to 8 characters because SQLite stores text as given, while the table's field
        // has a fixed width. Without the blanks the two sides would compare different strings.
        script += QStringLiteral("INSERT INTO t VALUES(%1,%2,%3,'%4');\n")
                      .arg(id)
                      .arg(aNull ? QStringLiteral("NULL") : QString::number(a))
                      .arg(bNull ? QStringLiteral("NULL") : QString::number(b))
                      .arg(s.leftJustified(8, u' '));
    }
    std::vector<Generated> exprs;
    for (int i = 0; i < 300; ++i) exprs.push_back(randomExpr(rng, 3));
    // The modes and conditions must run in the same order as in the loop below, since an answer is
    // known only by its line number. coalesce turns an empty result into '-', which keeps one line
    // per query; a blank line would be dropped on splitting and shift all that follow.
    for (const bool exact : {false, true})
        for (const Generated& g : exprs)
            script +=
                QStringLiteral(
                    "SELECT coalesce(group_concat(ID), '-') FROM (SELECT ID FROM t WHERE %1 ORDER BY ID);\n")
                    .arg(sqlForMode(g.sql, exact));
    QProcess p;
    p.start(sqlite, {QStringLiteral(":memory:")});
    p.write(script.toUtf8());
    // Closing the input is what tells sqlite3 that the script is over; without it the process
    // would wait for more and run into the time-out.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Must hold before lines is indexed below: 300 conditions in two modes make 600 lines. A
    // statement SQLite rejects prints no line and is caught here, with its error text.
    ASSERT_EQ(lines.size(), static_cast<int>(exprs.size() * 2)) << p.readAllStandardError().toStdString();
    int line = 0;
    for (const bool exact : {false, true}) {
        settings::setExact(exact);
        for (const Generated& g : exprs) {
            // The condition is replaced while filtering is off, then switched on, so no record is
            // tested against the previous one.
            t.setFiltered(false);
            t.setFilter(g.xbase);
            t.setFiltered(true);
            QStringList ids;
            // Ids were appended in ascending order, so walking the table gives the order that
            // ORDER BY ID gives in SQLite. A condition that is NULL for a record leaves it out on
            // both sides.
            for (t.first(); !t.eof(); t.next()) ids << QString::number(t.asInteger(0));
            const QString ours = ids.isEmpty() ? QStringLiteral("-") : ids.join(u',');
            EXPECT_EQ(ours, lines[line]) << (exact ? "exact on: " : "exact off: ") << g.xbase.toStdString();
            ++line;
        }
    }
    // This fixture has no TearDown of its own that resets the settings, and the loop ends with
    // exact on.
    settings::reset();
}

}  // namespace

}  // namespace xbase_expr_test
