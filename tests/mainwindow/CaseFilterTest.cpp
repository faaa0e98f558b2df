// The case filter's rules: operators per variable, complete rows, the exact expression texts,
// quoting of criteria, the log description, saved filters, the options section and re-runs.

#include <vector>

#include <QDate>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/DataM.h"
#include "core/VariableFixture.h"
#include "mainwindow/CaseFilter.h"

namespace case_filter_test {

using namespace FilterEx;

namespace {

// Four records whose values give each expected record list a distinct reason. The filter and the
// log options are globals, so they are reset around each test.
class CaseFilterTest : public kvtest::VariableTest {
protected:
    void SetUp() override {
        VariableTest::SetUp();
        ResetFilterEx();
        // The names differ in the quoting they need: K1 has an apostrophe, K2 double quotes and
        // brackets, K3 all of these, K4 none. K3 and K4 also carry nulls. The tests refer to the
        // records by number, 1 to 4, so their order matters.
        makeTable("R3C_N0,C,10;NAME,NVARCHAR,30;AGE,INTEGER,4,NULL;A,INTEGER,4,NULL;B,INTEGER,4,NULL;"
                  "V,INTEGER,4,NULL;OK,LOGICAL,1,NULL;BORN,DATE,8,NULL;DOC,BINARY,10,NULL",
                  {{"K1", "O'Brien", 31, 2, 5, 1, true, QDate(2024, 3, 5)},
                   {"K2", "Say \"hi\" [now]", 20, 0, 1, 2, false, QDate(2020, 1, 1)},
                   {"K3", "It's \"all\" [in]", 45, 3, 3, 3, QVariant(), QVariant()},
                   {"K4", "plain", QVariant(), 1, 9, QVariant(), true, QVariant()}});
        // V has to exist before its labels can be set, so this follows makeTable. The label
        // starting with an asterisk is there to be left out of the value list.
        KMisc::GetVar("V")->ValueLabel = {"1 = 'One'", "2 = 'Two'", "3 = 'Three'", "4 = '*Hidden'"};
    }
    void TearDown() override {
        ResetFilterEx();
        LogFrm::LogOptionList.clear();
        VariableTest::TearDown();
    }
    // Sets only the text criterion. Checked labels, dates and join words are filled in by the
    // tests on the returned row.
    static FilterRow row(const QString& variable, const QString& op, const QString& criterion = {}) {
        FilterRow r;
        r.variable = variable;
        r.op = op;
        r.criterion = criterion;
        return r;
    }
    // The record numbers the expression keeps, by the table's own evaluator.
    QList<quint32> kept(const QString& expression) {
        QList<quint32> out;
        host.table.SetFilter(expression);
        host.table.SetFiltered(true);
        // Collects the table's record numbers, not positions among the kept rows: a filter that
        // keeps only the third record gives {3}, not {1}.
        for (host.table.First(); !host.table.Eof(); host.table.Next()) out << host.table.AdsGetRecordNum();
        host.table.SetFiltered(false);
        return out;
    }
};

TEST_F(CaseFilterTest, OperatorsByVariable) {
    EXPECT_TRUE(OperatorsFor("<none>").isEmpty());
    EXPECT_EQ(OperatorsFor("NAME"), (QStringList{"contains", "does not contain", "is empty", "is not empty"}));
    EXPECT_EQ(OperatorsFor("OK"), (QStringList{"is true", "is false"}));
    // V is an INTEGER column like AGE, but its value labels reduce the eight operators to four.
    EXPECT_EQ(OperatorsFor("V"), (QStringList{"equals", "does not equal", "is empty", "is not empty"}));
    EXPECT_EQ(OperatorsFor("DOC"), (QStringList{"is empty", "is not empty"}));
    EXPECT_EQ(OperatorsFor("AGE").size(), 8);
    EXPECT_EQ(OperatorsFor("BORN").size(), 8);
    // Only the quoted text of a label is listed, without its number, and "*Hidden" is dropped.
    EXPECT_EQ(ValueListItems("V"), (QStringList{"One", "Two", "Three"}));
}

TEST_F(CaseFilterTest, RowsAreCompleteInOrder) {
    FilterRows rows;
    // The result is the number of complete rows counted from the top, and counting stops at the
    // first gap.
    EXPECT_EQ(CompleteRows(rows), 0);
    rows[0] = row("AGE", "is greater than");
    EXPECT_EQ(CompleteRows(rows), 0);  // no criterion yet
    rows[0].criterion = "30";
    rows[2] = row("A", "is empty");
    EXPECT_EQ(CompleteRows(rows), 1);  // row 3 waits for row 2
    rows[1] = row("NAME", "is not empty");  // complete without a criterion
    EXPECT_EQ(CompleteRows(rows), 3);
    // The control depends on the operator as well as the variable: an emptiness test needs none,
    // while "equals" asks for a list on a labelled variable and for a calendar date on a DATE
    // column.
    EXPECT_EQ(ShownCriterion(rows[1]), CriterionControl::None);
    EXPECT_EQ(ShownCriterion(row("V", "equals")), CriterionControl::ValueList);
    EXPECT_EQ(ShownCriterion(row("BORN", "equals")), CriterionControl::Date);
}

TEST_F(CaseFilterTest, ExpressionsAreExact) {
    struct Case {
        const char* name;
        std::vector<FilterRow> rows;
        QString expression;
    };
    // The label variants are copies of this row, each changing one field, so a difference in their
    // expressions comes from that field alone.
    FilterRow one = row("V", "equals");
    one.checked = {"One"};
    FilterRow oneThree = one;
    oneThree.checked = {"One", "Three"};
    FilterRow notOne = one;
    notOne.op = "does not equal";
    FilterRow born = row("BORN", "equals");
    born.date = QDate(2024, 3, 5);
    FilterRow orB = row("B", "is lower than", "2");
    orB.join = "OR";
    FilterRow ouB = orB;
    ouB.join = "OU";  // a translated join word
    // A first row starts with two blanks where a later row has its join word. Labels are turned
    // back into numbers: One and Three become 1 and 3, and their chain gets its own parentheses so
    // that it stays one term beside other rows. Emptiness tests ask for both EMPTY and ISNULL.
    // Without a complete row the text is wholly empty, with no leading blanks.
    const std::vector<Case> cases = {
        {"Greater", {row("AGE", "is greater than", "30")}, "  (AGE>30)"},
        {"Or", {row("A", "is greater than", "1"), orB}, "  (A>1) OR (B<2)"},
        {"TranslatedJoin", {row("A", "is greater than", "1"), ouB}, "  (A>1) OR (B<2)"},
        {"Contains", {row("NAME", "contains", "Bri")}, "  ('Bri' $ TRIM(NAME))"},
        {"DoesNotContain", {row("NAME", "does not contain", "x")}, "  (Not('x' $ TRIM(NAME)))"},
        {"OneLabel", {one}, "  (V=1)"},
        {"TwoLabels", {oneThree}, "  ((V=1)OR(V=3))"},
        {"NotEqualLabel", {notOne}, "  NOT (V=1)"},
        {"Date", {born}, "  (BORN=STOD('20240305'))"},
        {"IsTrue", {row("OK", "is true")}, "  (OK)"},
        {"IsFalse", {row("OK", "is false")}, "  (Not OK)"},
        {"IsEmpty", {row("AGE", "is empty")}, "  ((EMPTY(AGE) OR ISNULL(AGE)))"},
        {"IsNotEmpty", {row("DOC", "is not empty")}, "  (NOT (EMPTY(DOC) OR ISNULL(DOC)))"},
        {"NoCompleteRow", {row("AGE", "is greater than")}, ""},
    };
    for (const Case& c : cases) {
        FilterRows rows;
        // Rows not filled here stay at their defaults and so end the run of complete rows.
        for (size_t i = 0; i < c.rows.size(); ++i) rows[i] = c.rows[i];
        EXPECT_EQ(FilterExpression(rows), c.expression) << c.name;
    }
    EXPECT_EQ(DateTerm(QDate(2024, 3, 5)), QStringLiteral("STOD('20240305')"));
}

TEST_F(CaseFilterTest, TheCodeListTermIsUsedWhenShorter) {
    // Many checked values make the chain longer than the code list.
    FilterRow r = row("V", "equals");
    // A reference, so the fixture's labels are replaced in the variable itself and the checked
    // texts L1 to L10 find their numbers.
    QStringList& labels = KMisc::GetVar("V")->ValueLabel;
    labels.clear();
    for (int i = 1; i <= 10; ++i) {
        labels << QStringLiteral("%1 = 'L%1'").arg(i);
        r.checked << QStringLiteral("L%1").arg(i);
    }
    // As a chain these ten values would take 71 characters with the outer parentheses, the code
    // list 55. For two values it is 14 against 38, which is why the chain appears in the exact
    // expressions above. The bars on both sides of each number keep 1 from being found inside 10.
    EXPECT_EQ(OperatorToStr(r, 1), QStringLiteral("  ('|'+ALLTRIM(STR(V,10,0))+'|'$'|1|2|3|4|5|6|7|8|9|10|')"));
    // Record 4 has no value in V, so it is not kept.
    EXPECT_EQ(kept(OperatorToStr(r, 1)), (QList<quint32>{1, 2, 3}));
}

TEST_F(CaseFilterTest, CriteriaWithQuotesFilterAsValues) {
    // The delimiter is one the text does not contain: single quotes first, then double quotes,
    // then square brackets.
    EXPECT_EQ(QuoteXbase("plain"), QStringLiteral("'plain'"));
    EXPECT_EQ(QuoteXbase("O'Brien"), QStringLiteral("\"O'Brien\""));
    EXPECT_EQ(QuoteXbase("It's \"x\""), QStringLiteral("[It's \"x\"]"));
    struct Case {
        QString criterion;
        QList<quint32> records;
    };
    // The third criterion contains all the delimiters, so no single pair can enclose it, yet it
    // must find record 3 alone. A lone apostrophe finds the two names that have one. The last
    // criterion would keep all four records if it ended the literal early; as plain text it occurs
    // in no name, so the list is empty.
    const Case cases[] = {{"O'Brien", {1}}, {"\"hi\" [now]", {2}}, {"It's \"all\" [in]", {3}}, {"'", {1, 3}},
                          {"') OR .T. OR ('", {}}};
    for (const Case& c : cases) {
        FilterRows rows;
        rows[0] = row("NAME", "contains", c.criterion);
        const QString expression = FilterExpression(rows);
        EXPECT_EQ(kept(expression), c.records) << expression.toStdString();
    }
    // A number criterion that is no number cannot become expression text either.
    FilterRows rows;
    // Read as expression text this would be true for every record. The check covers both building
    // and evaluating, so the exception may come from either.
    rows[0] = row("AGE", "is greater than", "0 OR .T.");
    EXPECT_THROW(kept(FilterExpression(rows)), std::exception);
}

TEST_F(CaseFilterTest, TheLogDescriptionNamesEveryRow) {
    FilterRows rows;
    rows[0] = row("AGE", "is greater than", "30");
    rows[1] = row("V", "equals");
    rows[1].checked = {"One", "Three"};
    rows[1].join = "OR";
    // Variable, operator and criterion are separated by non-breaking blanks, while the blanks
    // within an operator stay ordinary, so the three parts can be told apart. "Operator #1" is the
    // join word stored in the second row. Checked labels go in brackets with semicolons between
    // them.
    EXPECT_EQ(QRInfo(rows), QString("<B>Filter #1: </B>AGE\u00A0is greater than\u00A030\r\n"
                                    "<B>Operator #1: </B>OR\r\n"
                                    "<B>Filter #2: </B>V\u00A0equals\u00A0[One;Three]\r\n"));
}

TEST_F(CaseFilterTest, ApplyAndRemoveAreLoggedAndAReRunGivesTheSameFilter) {
    std::vector<QStringList> log;
    // Takes the place of the log writer and keeps its four arguments in order: command, options,
    // description and category.
    auto keep = [&](const QString& c, const QString& o, const QString& d, int cat) {
        log.push_back({c, o, d, QString::number(cat)});
    };
    FilterRows rows;
    // The three rows bring a number, a date and a checked label, joined once by AND and once by
    // OR, so each kind of criterion has to survive the log.
    rows[0] = row("AGE", "is greater or equal to", "31");
    rows[1] = row("BORN", "is lower than");
    rows[1].date = QDate(2024, 12, 31);
    rows[1].join = "AND";
    rows[2] = row("V", "does not equal");
    rows[2].checked = {"Two"};
    rows[2].join = "OR";
    // The expression is both returned and stored in the global CaseFilterExpression.
    const QString expression = ApplyFilter(rows, keep);
    EXPECT_EQ(CaseFilterExpression, expression);
    EXPECT_EQ(expression, QStringLiteral("  (AGE>=31) AND (BORN<STOD('20241231')) OR NOT (V=2)"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0][0], QStringLiteral("RAF"));
    EXPECT_EQ(log[0][2], expression);
    EXPECT_EQ(log[0][3], QStringLiteral("4"));

    // The log viewer hands the options over without the bold markers, one a line.
    QString options = log[0][1];
    options.remove(QStringLiteral("<B>")).remove(QStringLiteral("</B>"));
    // The options end with a line break, so skipping empty parts avoids an empty last line.
    LogFrm::LogOptionList = options.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const FilterRows again = RowsFromLogOptions();
    // Comparing expressions checks variables, operators, criteria and join words together.
    EXPECT_EQ(FilterExpression(again), expression);

    // Removing a filter is logged under another command with empty options and description, but in
    // the same category.
    RemoveFilter(keep);
    EXPECT_TRUE(CaseFilterExpression.isEmpty());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], (QStringList{"RIF", "", "", "4"}));
}

TEST_F(CaseFilterTest, SavedFiltersUseTheFieldSeparator) {
    FilterRows rows;
    rows[0] = row("NAME", "contains", "Bri");
    rows[1] = row("V", "equals");
    rows[1].checked = {"One", "Three"};
    rows[1].join = "OR";
    const QChar rs(0x1E);
    const QString text = SavedFilterText(rows);
    // Each row has five fields. The checked labels are the fourth and the text criterion the
    // fifth, and unused fields stay empty, so positions never shift. The join word stands between
    // rows as a number, here 1 for OR. A separator also follows the last row.
    EXPECT_EQ(text, QString("NAME") + rs + "contains" + rs + rs + rs + "Bri" + rs + "1" + rs + "V" + rs + "equals" +
                        rs + rs + "[One;Three]" + rs + rs);
    const FilterRows back = RowsFromSavedFilter(text);
    EXPECT_EQ(FilterExpression(back), FilterExpression(rows));
    EXPECT_EQ(back[1].checked, (QStringList{"One", "Three"}));
    // A variable that no longer exists leaves its row without one.
    QString gone = text;
    // Only the variable's name is changed, so the separators still line up and the row is read
    // normally up to the lookup of GONE.
    gone.replace(QStringLiteral("NAME"), QStringLiteral("GONE"));
    EXPECT_EQ(RowsFromSavedFilter(gone)[0].variable, QStringLiteral("<none>"));
}

TEST_F(CaseFilterTest, TheOptionsSectionKeepsTheRows) {
    KMisc::LpjFile = path("KVDProj.LPJ");
    FilterRows rows;
    rows[0] = row("AGE", "is lower than", "40");
    rows[1] = row("BORN", "equals");
    rows[1].date = QDate(2020, 1, 1);
    rows[1].join = "OR";
    CaseFilterExpression = FilterExpression(rows);
    // With true the expression is stored; the call with false further down leaves the option empty
    // for the same rows.
    SaveFilterSection(rows, true);
    // The options file keeps values without their leading blanks.
    EXPECT_EQ(KMisc::GetLpjOption("FILTER", "Expression", QString()), CaseFilterExpression.trimmed());
    const FilterRows back = LoadFilterSection();
    // The stored expression has lost its two leading blanks. Building it again from the loaded
    // rows brings them back, so the full text can be compared.
    EXPECT_EQ(FilterExpression(back), CaseFilterExpression);
    EXPECT_EQ(back[1].join, QStringLiteral("OR"));
    SaveFilterSection(rows, false);
    EXPECT_EQ(KMisc::GetLpjOption("FILTER", "Expression", QString()), QString());
    KMisc::LpjFile.clear();
}

}  // namespace

TEST(CodeFilterTest, TheCodeFilterNarrowsAndOutlivesTheCaseFilter) {
    // This test works on strings and globals without the fixture, so it resets the filter state
    // itself at both ends.
    ResetFilterEx();
    EXPECT_EQ(WithCodeFilter("  (AGE>30)", ""), QStringLiteral("  (AGE>30)"));
    // The parentheses around the case filter matter once it contains OR: AND binds tighter, so in
    // "(A>1) OR (B<2) AND (C=1)" the code filter would limit only the second term.
    EXPECT_EQ(WithCodeFilter("  (AGE>30)", "(C=1)"), QStringLiteral("(  (AGE>30)) AND (C=1)"));
    // No complete row: the code filter alone, never "() AND ...".
    EXPECT_EQ(WithCodeFilter("", "(C=1)"), QStringLiteral("(C=1)"));

    CaseFilterExpression = "  (AGE>30)";
    CaseFilterCondition = "TEXT";
    CodeFilterString = "(C=1)";
    // The case part is dropped and the code filter alone becomes the expression. When the code
    // filter is empty too, as in the second call, nothing remains.
    IgnoreCaseFilter();
    EXPECT_EQ(CaseFilterExpression, QStringLiteral("(C=1)"));
    CodeFilterString.clear();
    IgnoreCaseFilter();
    EXPECT_TRUE(CaseFilterExpression.isEmpty());
    EXPECT_TRUE(CaseFilterCondition.isEmpty());
    ResetFilterEx();
}

}  // namespace case_filter_test
