/*
 * Exercises the formula evaluator TTrans through EvaluF, which is given a formula, a case number,
 * a mode and in places a branch number. CheckMode calls are judged by ErrorPos and ErrorCode,
 * RunMode calls by the returned number, where SysMiss stands for no result. Most tests read a
 * small in-memory table through the IRecordAccessor interface, so expected values can be worked
 * out by hand. Two further tests take formulas and answers from Python scripts and compare them
 * one by one. Column statistics are cached per evaluator, so the order of check, PrepareRun and
 * run calls matters in the test about filling them.
 */
#include "statistics/Trans.h"

#include "core/KMiscNumbers.h"
#include "platform/runtime/DateTime.h"
#include "statistics/ReferenceData.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace trans_test {

using KMisc::SysMiss;

namespace {

// Serves three purposes: an empty cell, an expected result of "missing", and, in declaredMissing,
// a field without a missing code of its own.
constexpr double M = SysMiss;
const double kPi = 3.141592653589793;

// A small case table: fields by name, values by case, one declared missing value per field.
class FakeTable : public IRecordAccessor {
public:
    QStringList names;
    std::vector<bool> isString;
    std::vector<double> declaredMissing;
    std::vector<std::vector<double>> rows;  // rows[case - 1][field]

    int FieldCount() const override { return int(names.size()); }
    QString FieldName(int f) const override { return names.at(f); }
    bool IsStringField(int f) const override { return isString[f]; }
    int CaseCount() const override { return int(rows.size()); }
    // Cases count from 1 and fields from 0, so case 1 is rows[0]. There is no bounds check: case 0
    // or a case past the end must not be asked for.
    double Value(int c, int f) const override { return rows[c - 1][f]; }
    bool IsMissing(int f, double v) const override
    {
        // A value can be missing in three ways: the two system-wide codes or the field's own code.
        // With 99 declared for MISSV, case 2 of that field is missing although its cell holds an
        // ordinary number.
        return v == SysMiss || v == KMisc::MissingInt || v == declaredMissing[f];
    }
};

FakeTable MakeTable()
{
    FakeTable t;
    // VMEANS and MEANS begin with the function names VMEAN and MEAN, to prove that a variable's
    // full name wins over a function prefix. The order matters too, because ranges such as
    // A..MISSV run over neighbouring fields.
    t.names = {"A", "B", "C", "X", "NEG", "MISSV", "S", "VMEANS", "MEANS", "K"};
    t.isString = {false, false, false, false, false, false, true, false, false, false};
    t.declaredMissing = {M, M, M, M, M, 99, M, M, M, M};
    // X holds 4, 10, 4, which gives mean 6 and variance 12. K is constant, for a zero deviation,
    // and A, B and C have gaps in different cases. Changing a cell changes expected values in
    // several tests.
    t.rows = {
        {1, 2, 3, 4, -4, M, 0, 7, 8, 5},
        {M, M, 6, 10, -1, 99, 0, 7, 8, 5},
        {3, 5, M, 4, -9, 1, 0, 7, 8, 5},
    };
    return t;
}

struct ValueCase {
    const char* formula;
    int caseNo;
    double expected;  // M: the system-missing value
};

}  // namespace

TEST(Trans, Values)
{
    const FakeTable table = MakeTable();
    TTrans t(table);
    t.Seed(1);
    // Powers group from the left, so 2^3^2 is (2^3)^2 = 64, and a leading sign binds before the
    // power, so -2^2 is 4. A function without brackets takes just the next operand: SQRT X + 1 is
    // 2 + 1 = 3. Statistics skip missing values, so MEAN(A..C) in case 2 is C alone, 6, while
    // arithmetic passes them on. COUNT(A..MISSV) in case 2 finds C, X and NEG, hence 3, but
    // COUNT(A B) with nothing to count is missing, not 0. Day 45000 is Wednesday 15 March 2023, so
    // WEEKDAY counts Sunday as 1.
    const ValueCase cases[] = {
        {"-5", 1, -5}, {"-MISSV", 1, M}, {"2^-1", 1, 0.5}, {"2^3^2", 1, 64},
        // Powers of negative bases with integer exponents exist; others do not.
        {"(-2)^2", 1, 4}, {"-2^2", 1, 4}, {"(-2)^3", 1, -8}, {"(-8)^(1/3)", 1, M}, {"0^2", 1, 0}, {"0^-1", 1, M},
        {"10/0", 1, M}, {"SQRT(-4)", 1, M}, {"LN(0)", 1, M}, {"LOG(0)", 1, M}, {"LOG(-5)", 1, M},
        {"LOG(100)", 1, 2}, {"ASIN(2)", 1, M}, {"ASIN(-1.5)", 1, M}, {"ASIN(1)", 1, kPi / 2},
        {"ASIN(0.5)", 1, std::asin(0.5)}, {"ACOS(2)", 1, M}, {"ACOS(-1)", 1, kPi}, {"ACOS(0)", 1, kPi / 2},
        {".5*2", 1, 1}, {"1,5 + 1", 1, 2.5}, {"1e3", 1, 1000}, {"+5", 1, 5},
        {"MEAN(A B C)", 1, 2}, {"MEAN(A..C)", 1, 2}, {"MEAN(A..C)", 2, 6}, {"COUNT(A B)", 2, M},
        {"COUNT(A..MISSV)", 2, 3}, {"SUM(A C)", 1, 4}, {"VAR(A B C)", 1, 1}, {"STDEV(A B C)", 1, 1},
        {"VAR(A)", 1, M}, {"MIN(C A B)", 1, 1}, {"MAX(A B C)", 1, 3}, {"MEAN X", 1, 4}, {"(1 + 2", 1, 3},
        {"SQRT X + 1", 1, 3}, {"SINX", 1, std::sin(4.0)}, {"VMEANS", 1, 7}, {"MEANS", 1, 8},
        {"ABS(-3)", 1, 3}, {"SQR 3", 1, 9}, {"SIN(0)", 1, 0}, {"COS(0)", 1, 1}, {"TAN(0)", 1, 0},
        {"SEC(0)", 1, 1}, {"CSC(0)", 1, M}, {"ATAN(1)", 1, kPi / 4}, {"EXP(0)", 1, 1}, {"LN(1)", 1, 0},
        {"FACT(5)", 1, 120}, {"FACT(-1)", 1, 1}, {"FACT(171)", 1, M}, {"TRUNC(-2.7)", 1, -2},
        {"RND(2.5)", 1, 2}, {"RND(3.5)", 1, 4}, {"RND(-2.5)", 1, -2}, {"MOD10(-23)", 1, -3}, {"MOD10(47.9)", 1, 7},
        {"UNIFORM(-3)", 1, M}, {"UNIFORM(0)", 1, 0}, {"NORMAL(0)", 1, 0},
        {"YRMODA(95, 12, 31)", 1, kv::rt::EncodeDate(1995, 12, 31)}, {"YEAR(YRMODA(95,12,31))", 1, 1995},
        {"YRMODA(2020, 2, 30)", 1, M}, {"YRMODA(2000,1,1) - YRMODA(1999,1,1)", 1, 365},
        {"YRMODA(A, 1, 1)", 2, M}, {"MONTH(45000)", 1, 3}, {"DAY(45000.9)", 1, 15},
        {"WEEKDAY(45000)", 1, 4}, {"YEAR(1E9)", 1, M}, {"PI", 1, kPi}, {"SYSMIS + 1", 1, M},
        {"3 * X / 2", 1, 6}, {"1E300 * 1E300", 1, M}, {"10^400", 1, M}, {"MISSV", 2, M},
        {"MISSV", 3, 1}, {"A * 2", 2, M}, {"2 * A", 2, M}, {"a + b", 1, 3},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.formula);
        const double v = t.EvaluF(QString::fromLatin1(c.formula), c.caseNo, TTrans::RunMode);
        // The missing code must come back exactly. Other results get a tolerance that grows with
        // their size above 1: for 120 it is 1.2e-10, for results near zero it stays 1e-12.
        if (c.expected == M)
            EXPECT_EQ(v, M);
        else
            EXPECT_NEAR(v, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)));
    }
    // MEAN X gives up on the statistic (code 7) but the variable is read: the formula passes.
    t.EvaluF(QStringLiteral("MEAN X"), 1, TTrans::CheckMode);
    EXPECT_EQ(t.ErrorPos, 0);
    EXPECT_EQ(t.ErrorCode, 7);
    // An unclosed bracket at the end is tolerated as well: the code says 3, but the position stays
    // 0. Whether a formula passes is therefore decided by ErrorPos, not by ErrorCode.
    t.EvaluF(QStringLiteral("(1 + 2"), 1, TTrans::CheckMode);
    EXPECT_EQ(t.ErrorPos, 0);
    EXPECT_EQ(t.ErrorCode, 3);
}

TEST(Trans, RandomFunctions)
{
    const FakeTable table = MakeTable();
    TTrans t(table);
    // The seed is fixed so that the statistical bounds below do not depend on chance from one run
    // to the next.
    t.Seed(5);
    std::vector<int> seen(4, 0);
    double sum = 0, sumSq = 0;
    for (int i = 0; i < 4000; ++i) {
        const double u = t.EvaluF(QStringLiteral("UNIFORM(3.4)"), 2, TTrans::RunMode);
        // Has to be an ASSERT: u becomes an index into the four counters on the next step, so a
        // value outside 0 to 3 must end the test first.
        ASSERT_TRUE(u >= 0 && u <= 3 && u == std::trunc(u)) << u;
        ++seen[int(u)];
        const double g = t.EvaluF(QStringLiteral("NORMAL(2)"), 2, TTrans::RunMode);
        sum += g;
        sumSq += g * g;
    }
    // Four equally likely values in 4000 draws give about 1000 each, with a standard deviation
    // near 27, so 800 is far outside normal scatter.
    for (int n : seen) EXPECT_GT(n, 800);
    EXPECT_NEAR(sum / 4000, 0, 0.15);
    // The root mean square equals the standard deviation here because the mean is 0. Its standard
    // error is about 2 / sqrt(8000) = 0.02, well under the tolerance.
    EXPECT_NEAR(std::sqrt(sumSq / 4000), 2, 0.15);
}

struct ErrorCase {
    const char* formula;
    int errorPos;
    int errorCode;
};

TEST(Trans, CheckReportsWhereAndWhy)
{
    const FakeTable table = MakeTable();
    TTrans t(table);
    // Positions are columns counted from 1, and a formula that ends too early is reported one past
    // its end: "3 +" has three characters and gives 4. In MEAN(C..A) the fault is at the A in
    // column 9, since a range must run forward in field order. ZSCORE(X)+ is ten characters, so
    // column 58 is the X of the sixth ZSCORE; five are accepted. A leading ".5" or "+5" is valid
    // at the start of a formula, yet after an operator both give code 10.
    const ErrorCase cases[] = {
        {"2*.5", 3, 10}, {"1.5.3", 4, 8}, {"MEAN(A,B)", 7, 6}, {"SUM(A", 6, 2}, {"FOO + 1", 1, 4},
        {"3 +", 4, 4}, {"2 *", 4, 4}, {"-", 2, 4}, {"(", 2, 4}, {"MEAN(A Q)", 8, 6}, {"MEAN(A..Q)", 9, 6},
        {"MEAN(C..A)", 9, 6}, {"MEAN(S)", 6, 12}, {"VMEAN(S)", 7, 11}, {"VMEAN(Q)", 7, 6}, {"VMEAN A", 7, 7},
        {"2 * +5", 5, 10}, {"X 2", 3, 5}, {"X Y", 3, 5}, {"(X Y)", 4, 3}, {"2 3", 1, 8},
        {"YRMODA(1,2", 11, 13}, {"YRMODA(1 +, 2, 3)", 8, 13}, {"1E+", 1, 8},
        {"1EX", 3, 8}, {"2 )", 3, 0}, {"ZSCORE(X)+ZSCORE(X)+ZSCORE(X)+ZSCORE(X)+ZSCORE(X)+ZSCORE(X)", 58, 13},
        // A well-formed formula passes whatever the values of the current case are.
        {"SQRT(NEG) * 2", 0, 0}, {"LAG(X) * 2", 0, 0}, {"VMEAN(X) * 2", 0, 0}, {"MISSV / 0 + 1", 0, 0},
        {"X * VMEAN(A) - ZSCORE(C) ^ 2", 0, 0},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.formula);
        t.EvaluF(QString::fromLatin1(c.formula), 1, TTrans::CheckMode);
        EXPECT_EQ(t.ErrorPos, c.errorPos);
        // A passing formula may still leave a code behind, as MEAN X does with 7, so the code is
        // compared just for real faults.
        if (c.errorPos != 0) {
            EXPECT_EQ(t.ErrorCode, c.errorCode);
        }
    }
    EXPECT_EQ(TTrans::ErrorMessage(0), QStringLiteral("Unmatched '')'"));
    EXPECT_EQ(TTrans::ErrorMessage(3), QStringLiteral("')'' expected"));
    EXPECT_EQ(TTrans::ErrorMessage(4), QStringLiteral("Variable name or value expected"));
    EXPECT_EQ(TTrans::ErrorMessage(5), QStringLiteral("Operator expected"));
    EXPECT_EQ(TTrans::ErrorMessage(10), QStringLiteral("Value expected"));
    // An unknown code falls back to the text of code 0.
    EXPECT_EQ(TTrans::ErrorMessage(99), TTrans::ErrorMessage(0));
}

TEST(Trans, ColumnStatistics)
{
    FakeTable table = MakeTable();
    TTrans t(table);
    // X deviates from its mean 6 by -2, 4 and -2. The squares add up to 24, and dividing by n - 1
    // = 2 gives the variance 12.
    const double sd = std::sqrt(12.0);
    // Column functions give the same result in whichever case they are asked, skipping missing
    // cells: VCOUNT(A) is 2 even in case 2. A constant column has z-score 0 rather than a division
    // by zero, but a missing cell has a missing z-score. LAG in the first case and NEXT in the
    // last have no neighbour and are missing. MISSV has one valid value, too few for a variance.
    const ValueCase cases[] = {
        {"VMEAN(X)", 1, 6}, {"VMEAN(X)", 3, 6}, {"VCOUNT(A)", 2, 2}, {"VSUM(X)", 1, 18}, {"VVAR(X)", 1, 12},
        {"VSTDEV(X)", 2, sd}, {"VMIN(C)", 1, 3}, {"VMAX(X)", 1, 10}, {"ZSCORE(K)", 2, 0}, {"ZSCORE(A)", 2, M},
        {"ZSCORE(X)", 2, 4 / sd}, {"LAG(X)", 1, M}, {"LAG(X)", 2, 4}, {"NEXT(X)", 3, M}, {"NEXT(X)", 2, 4},
        {"VCOUNT(MISSV)", 1, 1}, {"VVAR(MISSV)", 1, M},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.formula);
        const double v = t.EvaluF(QString::fromLatin1(c.formula), c.caseNo, TTrans::RunMode);
        if (c.expected == M)
            EXPECT_EQ(v, M);
        else
            EXPECT_NEAR(v, c.expected, 1e-12);
    }
}

// The column statistics of both branches are those of the data when the run began, whichever
// case first takes a branch, and a check call never leaves its values in the cache.
TEST(Trans, ColumnStatisticsAreFilledBeforeTheRun)
{
    FakeTable table = MakeTable();
    TTrans t(table);
    // Checks the branch 2 formula first, so that anything this call left in the cache would show
    // up in the result of the run.
    t.EvaluF(QStringLiteral("VMEAN(X)"), 1, TTrans::CheckMode, 2);
    t.PrepareRun({{QStringLiteral("X + 1"), 1}, {QStringLiteral("X - VMEAN(X)"), 2}});
    // The run overwrites X case by case; the Else branch is first taken at the last case.
    for (int c = 1; c <= 2; ++c) table.rows[c - 1][3] = t.EvaluF(QStringLiteral("X + 1"), c, TTrans::RunMode, 1);
    // X is now 5, 11, 4. With the mean taken at the start the result is 4 - 6 = -2; a mean
    // computed only now would be 20 / 3 and the test would fail.
    EXPECT_EQ(t.EvaluF(QStringLiteral("X - VMEAN(X)"), 3, TTrans::RunMode, 2), 4 - 6);

    // A statistic inside a YRMODA argument keeps its own value beside the enclosing formula's.
    TTrans u(table);
    // C holds 3 and 6, so the year is 3 + 1997 = 2000 and 6 days are added. If the two statistics
    // shared one cache slot, one of them would get the other's value.
    const double v = u.EvaluF(QStringLiteral("YRMODA(VMIN(C) + 1997, 1, 1) + VMAX(C)"), 2, TTrans::RunMode);
    EXPECT_EQ(v, kv::rt::EncodeDate(2000, 1, 1) + 6);
}

// Two thousand random formulas over random cases against the evaluator written in Python in the
// script (missing values as None): every formula passes the check and has the same value.
TEST(Trans, AgreesWithReferenceEvaluator)
{
    const auto lines = kvtest::RunReferenceScript(QStringLiteral("reference_formulas.py"), {QStringLiteral("2000")});
    FakeTable table;
    table.names = {"X1", "X2", "X3", "X4", "X5"};
    table.isString.assign(5, false);
    table.declaredMissing.assign(5, M);
    // The records are read in two passes: the ROW records first fill the whole table, and only
    // then are the formulas evaluated against it.
    for (const QStringList& f : lines) {
        if (f.at(0) != u"ROW") continue;
        std::vector<double> row;
        for (int i = 1; i < f.size(); ++i) row.push_back(f.at(i) == u"None" ? M : f.at(i).toDouble());
        table.rows.push_back(row);
    }
    TTrans t(table);
    int checked = 0, missing = 0;
    for (const QStringList& f : lines) {
        if (f.at(0) != u"F") continue;
        const QString formula = f.at(3);
        SCOPED_TRACE(formula.toStdString() + " case " + f.at(1).toStdString());
        // The check runs on case 1 whichever case the formula is meant for, since passing must not
        // depend on the data.
        t.EvaluF(formula, 1, TTrans::CheckMode);
        EXPECT_EQ(t.ErrorPos, 0) << "code " << t.ErrorCode;
        const double v = t.EvaluF(formula, f.at(1).toInt(), TTrans::RunMode);
        if (f.at(2) == u"None") {
            EXPECT_EQ(v, M);
            ++missing;
        } else {
            const double expected = f.at(2).toDouble();
            EXPECT_NEAR(v, expected, 1e-9 * std::max(1.0, std::fabs(expected)));
        }
        ++checked;
    }
    // Guards against a script that printed little or nothing, in which case the loop would have
    // passed without comparing anything.
    EXPECT_EQ(checked, 2000);
    // Both outcomes are well represented, so that missing propagation is really exercised.
    EXPECT_GT(missing, 200);
    EXPECT_LT(missing, 1800);
}

// Arithmetic formulas valued by Python's own eval() (None where it divides by zero), and the
// same formulas broken by a stray ")" where Python's own parser places the fault: the check
// stops reading at the same column.
TEST(Trans, AgreesWithPythonArithmetic)
{
    const auto lines =
        kvtest::RunReferenceScript(QStringLiteral("reference_python_arith.py"), {QStringLiteral("2000")});
    FakeTable table;
    // One case without fields: the formulas hold just numbers, but RunMode still needs a case 1 to
    // refer to.
    table.rows = {{}};
    TTrans t(table);
    int values = 0, faults = 0;
    for (const QStringList& f : lines) {
        const QString formula = f.at(2);
        SCOPED_TRACE(formula.toStdString());
        t.EvaluF(formula, 1, TTrans::CheckMode);
        // An E record carries the expected fault column where the other records carry the value.
        // Such a formula is not run, and it does not count towards the 2000 values.
        if (f.at(0) == u"E") {
            EXPECT_EQ(t.ErrorPos, f.at(1).toInt());
            EXPECT_EQ(t.ErrorMessage(), QStringLiteral("Unmatched '')'"));
            ++faults;
            continue;
        }
        EXPECT_EQ(t.ErrorPos, 0) << "code " << t.ErrorCode;
        const double v = t.EvaluF(formula, 1, TTrans::RunMode);
        if (f.at(1) == u"None") {
            EXPECT_EQ(v, M);
        } else {
            const double expected = f.at(1).toDouble();
            EXPECT_NEAR(v, expected, 1e-9 * std::max(1.0, std::fabs(expected)));
        }
        ++values;
    }
    EXPECT_EQ(values, 2000);
    EXPECT_GT(faults, 500);
}

}  // namespace trans_test
