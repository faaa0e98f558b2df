// Random conditions over typed rows with nulls, evaluated here and by sqlite3 (through python3's
// built-in module), must agree row by row under three-valued logic. The generator keeps to what
// both languages share; where the engine differs on purpose the sqlite side spells the engine's
// rule out, so a disagreement is always a fault:
// - a comparison with a null operand is false here, never null: coalesce(cmp, 0);
// - a string constant compared with a field orders a null before every value: the null case is
//   written as its fixed outcome;
// - LIKE only meets non-null columns (a null is matched as an empty text here), IN lists hold no
//   NULL item and divisors are non-zero constants, whose outcomes the languages define alike;
// - no empty text: the engine keeps an empty text as null.
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/expr/ZORLexer.h"

#include "dbengine/expr/ExprTestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace sqlite_differential_test {

namespace {

using exprtest::TRecordCursor;

// This is also the length of each outcome string: every condition yields one character per row on
// both sides.
constexpr int kRows = 24;
constexpr int kExpressions = 5000;

// An empty optional is a null. It becomes None in the Python script and an empty QVariant in the
// record cursor, so both engines see the same row.
struct Row {
    std::optional<int> I, J;
    std::optional<double> F;
    std::optional<QString> S;
    QString T;  // never null
};

// The two spellings of one condition. They differ only inside atoms where a null operand is
// treated differently. Connectives wrap both in the same way, so the pair keeps the same structure
// at any depth.
struct Generated {
    QString ours;
    QString sqlite;
};

// Builds both spellings of a condition from a single set of draws. A word or operator used in both
// texts must be drawn once and kept in a variable, since a second draw would give the two sides
// different conditions.
class Generator {
public:
    explicit Generator(unsigned Seed) : rng(Seed) {}

    Generated Condition(int Depth) {
        // Picks 0 to 5 fall through to Atom, which draws its own kind. Above depth 0, three picks
        // in nine build a connective, and depth 0 allows only atoms, which ends the recursion.
        // Starting from depth 3, a condition therefore holds at most eight atoms.
        const int pick = Depth <= 0 ? int(Below(6)) : int(Below(9));
        switch (pick) {
            case 6: {
                const Generated a = Condition(Depth - 1), b = Condition(Depth - 1);
                // The outer parentheses keep the grouping when this text is nested. Without them,
                // an OR placed inside an AND would be regrouped by operator precedence.
                return {u'(' + a.ours + QStringLiteral(" AND ") + b.ours + u')',
                        u'(' + a.sqlite + QStringLiteral(" AND ") + b.sqlite + u')'};
            }
            case 7: {
                const Generated a = Condition(Depth - 1), b = Condition(Depth - 1);
                return {u'(' + a.ours + QStringLiteral(" OR ") + b.ours + u')',
                        u'(' + a.sqlite + QStringLiteral(" OR ") + b.sqlite + u')'};
            }
            case 8: {
                const Generated a = Condition(Depth - 1);
                return {QStringLiteral("NOT (") + a.ours + u')', QStringLiteral("NOT (") + a.sqlite + u')'};
            }
            default:
                return Atom();
        }
    }

private:
    // Uniform over 0 to n - 1. n must be at least 1, because n - 1 wraps around for an unsigned
    // zero.
    unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }
    QString Op() {
        static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
        return QString::fromLatin1(ops[Below(6)]);
    }
    QString Int() { return QString::number(int(Below(11)) - 5); }
    QString Text() {
        static const char* texts[] = {"a", "ab", "abc", "b", "ba", "c", "cab", "bb"};
        return u'\'' + QString::fromLatin1(texts[Below(8)]) + u'\'';
    }
    QString Numeric() {
        switch (Below(6)) {
            case 0: return QStringLiteral("I");
            case 1: return QStringLiteral("J");
            case 2: return QStringLiteral("I + J");
            case 3: return QStringLiteral("I * 2 - J");
            case 4: return QStringLiteral("J / 3");
            default: return QStringLiteral("-I");
        }
    }
    QString Pattern() {
        static const char* parts[] = {"a", "b", "c", "_", "%"};
        QString p;
        const int n = 1 + int(Below(4));
        for (int i = 0; i < n; ++i) {
            const QString part = QString::fromLatin1(parts[Below(5)]);
            // A skipped part still uses up its turn, so the pattern may come out shorter than n.
            // It is never empty, because the first part is always appended.
            if (part == u'%' && p.endsWith(u'%')) continue;  // "%%" follows the matcher's own rule
            p += part;
        }
        return u'\'' + p + u'\'';
    }

    Generated Atom() {
        switch (Below(10)) {
            case 0: {  // numeric comparison: three-valued, never null
                const QString c = Numeric() + u' ' + Op() + u' ' + (Below(3) == 0 ? Numeric() : Int());
                return {c, QStringLiteral("coalesce(") + c + QStringLiteral(", 0)")};
            }
            case 1: {
                // The constants run from -3.5 to 3.5 without -0.5, as the drawn integer is simply
                // followed by .5. F holds multiples of 0.75, so equality can occur only at -1.5
                // and 1.5. These values are exact in binary, so no rounding blurs the comparison.
                const QString c = QStringLiteral("F ") + Op() + QStringLiteral(" %1.5").arg(int(Below(7)) - 3);
                return {c, QStringLiteral("coalesce(") + c + QStringLiteral(", 0)")};
            }
            case 2: {  // string against a constant: a null orders first
                const QString op = Op(), k = Text();
                // With a null ordered before each constant, S < 'a', S <= 'a' and S <> 'a' hold
                // for a null S, while =, > and >= do not. The CASE writes that as 1 or 0, so this
                // atom never yields null.
                const bool nullHolds = op == u"<>" || op == u"<" || op == u"<=";
                return {QStringLiteral("S ") + op + u' ' + k,
                        QStringLiteral("(CASE WHEN S IS NULL THEN %1 ELSE S %2 %3 END)")
                            .arg(nullHolds ? 1 : 0)
                            .arg(op, k)};
            }
            case 3: {
                const QString c = QStringLiteral("T ") + Op() + u' ' + Text();
                return {c, c};
            }
            case 4: {
                static const char* cols[] = {"I", "J", "S", "F"};
                const QString col = QString::fromLatin1(cols[Below(4)]);
                const QString c = col + (Below(2) ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
                return {c, c};
            }
            case 5: {
                // The bounds are not sorted. With lo = 3 and hi = -2 the range is empty, so
                // BETWEEN is false and NOT BETWEEN true for a non-null operand. A null operand
                // must give null on both sides, hence no coalesce here.
                const QString lo = Int(), hi = Int();
                const QString c = Numeric() + (Below(2) ? QStringLiteral(" NOT") : QString()) +
                                  QStringLiteral(" BETWEEN ") + lo + QStringLiteral(" AND ") + hi;
                return {c, c};
            }
            case 6: {
                QStringList items;
                const int n = 1 + int(Below(4));
                // Items may repeat, which must not change the outcome. As with BETWEEN, a null
                // left operand is expected to stay null.
                for (int i = 0; i < n; ++i) items << Int();
                const QString c = Numeric() + (Below(2) ? QStringLiteral(" NOT") : QString()) + QStringLiteral(" IN (") +
                                  items.join(QStringLiteral(", ")) + u')';
                return {c, c};
            }
            case 7: {
                QStringList items;
                const int n = 1 + int(Below(3));
                for (int i = 0; i < n; ++i) items << Text();
                const QString c = QStringLiteral("S IN (") + items.join(QStringLiteral(", ")) + u')';
                return {c, c};
            }
            case 8: {
                const QString c = QStringLiteral("T") + (Below(3) == 0 ? QStringLiteral(" NOT") : QString()) +
                                  QStringLiteral(" LIKE ") + Pattern();
                return {c, c};
            }
            default: {
                // No constant contains an x, so = never holds here and <> always does. The
                // ordering operators do the real work: 'ab' becomes 'abx', which sorts after 'ab'
                // and also after 'abc'.
                const QString c = QStringLiteral("T || 'x' ") + Op() + u' ' + Text();
                return {c, c};
            }
        }
    }

    std::mt19937 rng;
};

std::vector<Row> MakeRows() {
    // The rows have their own generator and fixed seed, so changing the number or shape of the
    // conditions leaves the table as it is.
    std::mt19937 rng(20240601);
    const auto below = [&](unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); };
    static const char* texts[] = {"a", "ab", "abc", "b", "ba", "c", "cab", "bca", "aab"};
    std::vector<Row> rows;
    for (int r = 0; r < kRows; ++r) {
        Row row;
        // A draw of 0 leaves the column null, so about one value in four is missing.
        if (below(4)) row.I = int(below(11)) - 5;
        if (below(4)) row.J = int(below(11)) - 5;
        if (below(4)) row.F = (int(below(13)) - 6) * 0.75;
        if (below(4)) row.S = QString::fromLatin1(texts[below(9)]);
        row.T = QString::fromLatin1(texts[below(9)]);
        rows.push_back(row);
    }
    return rows;
}

QString PythonLiteral(const std::optional<int>& v) {
    return v ? QString::number(*v) : QStringLiteral("None");
}
QString PythonLiteral(const std::optional<double>& v) {
    // Seventeen significant digits bring a double back unchanged. A whole value such as 3.0 is
    // written as 3, an integer to Python, and the REAL column turns it back into a floating value.
    return v ? QString::number(*v, 'g', 17) : QStringLiteral("None");
}
QString PythonLiteral(const std::optional<QString>& v) {
    // The text is pasted without escaping, which holds only while the word list has no quotes or
    // backslashes.
    return v ? u'\'' + *v + u'\'' : QStringLiteral("None");
}

TEST(SqliteDifferentialTest, RandomConditionsAgreeWithSqlite) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is in the package list and must be installed";

    const std::vector<Row> rows = MakeRows();
    Generator gen(7);
    std::vector<Generated> conditions;
    // All conditions are generated first, so that one Python process can evaluate them in a single
    // run.
    for (int i = 0; i < kExpressions; ++i) conditions.push_back(gen.Condition(3));

    // One line per condition: the outcome per row, 1, 0 or N.
    QString script = QStringLiteral(
        "import sqlite3, sys\n"
        "db = sqlite3.connect(':memory:')\n"
        "db.execute('PRAGMA case_sensitive_like = ON')\n"
        "db.execute('CREATE TABLE t (id INTEGER PRIMARY KEY, I INTEGER, J INTEGER, F REAL, S TEXT, T TEXT)')\n"
        "rows = [\n");
    // The row number becomes the id. The script selects in id order, so character r of an output
    // line belongs to rows[r], the same order in which the buffers are filled below.
    for (int r = 0; r < kRows; ++r) {
        const Row& row = rows[size_t(r)];
        script += QStringLiteral("  (%1, %2, %3, %4, %5, '%6'),\n")
                      .arg(r)
                      .arg(PythonLiteral(row.I), PythonLiteral(row.J), PythonLiteral(row.F), PythonLiteral(row.S),
                           row.T);
    }
    // None is tested before truth, since Python counts None as false and a null would otherwise be
    // reported as 0.
    script += QStringLiteral(
        "]\n"
        "db.executemany('INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)', rows)\n"
        "out = []\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    vals = [r[0] for r in db.execute('SELECT (' + line + ') FROM t ORDER BY id')]\n"
        "    out.append(''.join('N' if v is None else ('1' if v else '0') for v in vals))\n"
        "print('\\n'.join(out))\n");

    QProcess p;
    // The script travels as an argument, which leaves standard input free for the conditions, one
    // per line.
    p.start(python, {QStringLiteral("-c"), script});
    ASSERT_TRUE(p.waitForStarted(30000));
    QString input;
    for (const Generated& g : conditions) input += g.sqlite + u'\n';
    p.write(input.toUtf8());
    // The script reads its input to the end before evaluating anything. Without closing the
    // channel it would wait for more, and the wait below would time out.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(120000));
    // An SQL error in a single condition raises in Python and ends the run with a non-zero code,
    // so the trace on standard error is shown.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The loop below indexes lines by condition number, so a missing line must stop the test here.
    ASSERT_EQ(lines.size(), kExpressions);

    TRecordCursor cursor;
    cursor.AddField(QStringLiteral("I"), aftInteger);
    cursor.AddField(QStringLiteral("J"), aftInteger);
    cursor.AddField(QStringLiteral("F"), aftDouble);
    cursor.AddField(QStringLiteral("S"), aftString, 10);
    cursor.AddField(QStringLiteral("T"), aftString, 10);
    std::vector<std::vector<char>> buffers;
    for (const Row& row : rows) {
        cursor.ClearRecord();
        cursor.Set(QStringLiteral("I"), row.I ? QVariant(*row.I) : QVariant());
        cursor.Set(QStringLiteral("J"), row.J ? QVariant(*row.J) : QVariant());
        cursor.Set(QStringLiteral("F"), row.F ? QVariant(*row.F) : QVariant());
        cursor.Set(QStringLiteral("S"), row.S ? QVariant(row.S->toLatin1()) : QVariant());
        cursor.Set(QStringLiteral("T"), QVariant(row.T.toLatin1()));
        // Each row keeps its own record image, so clearing the cursor for the next row leaves it
        // untouched.
        buffers.push_back(cursor.Buffer());
    }

    int disagreements = 0;
    // Ten reported disagreements are enough, as one fault tends to break many conditions.
    for (int i = 0; i < kExpressions && disagreements < 10; ++i) {
        TZORExpression e;
        // Each condition is parsed once and then evaluated against every stored buffer, so state
        // left over from one row would show up as a disagreement in a later one.
        e.ParseForFilter(&cursor, conditions[size_t(i)].ours, false, false);
        QString ours;
        for (std::vector<char>& b : buffers) {
            e.AssignCursorBuffer(b.data(), false);
            const TZORVariant* v = e.GetValue(true);
            // Null is tested first, and the letters match those the script prints, so a whole row
            // set is compared as one string.
            ours += v->GetIsNull() ? u'N' : (v->GetDataAsBoolean() ? u'1' : u'0');
        }
        if (ours != lines[i]) {
            ++disagreements;
            ADD_FAILURE() << conditions[size_t(i)].ours.toStdString() << "\n  ours:   " << ours.toStdString()
                          << "\n  sqlite: " << lines[i].toStdString();
        }
    }
}

// Aggregates over random groups with nulls: each group's SUM, AVG, MIN, MAX and COUNT, alone and
// inside arithmetic, fed row by row as the grouping operator feeds them, against sqlite's GROUP BY.
TEST(SqliteDifferentialTest, GroupedAggregatesAgreeWithSqlite) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is in the package list and must be installed";

    constexpr int kGroupRows = 600, kGroups = 50;
    std::mt19937 rng(99);
    const auto below = [&](unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); };
    struct GroupRow {
        int G;
        std::optional<int> I, J;
        std::optional<double> F;
    };
    std::vector<GroupRow> rows;
    for (int r = 0; r < kGroupRows; ++r) {
        GroupRow row{int(below(kGroups)), {}, {}, {}};
        // Some groups are all null in a column.
        const bool sparse = row.G % 7 == 0;
        if (!sparse && below(5)) row.I = int(below(2001)) - 1000;
        if (below(3)) row.J = int(below(21)) - 10;
        // Multiples of 0.125 up to 250 are exact in binary, and so are their sums at this size, so
        // the order of addition cannot cause a difference.
        if (!sparse && below(4)) row.F = (int(below(4001)) - 2000) * 0.125;
        rows.push_back(row);
    }
    // The same text goes to both sides, with no rewriting for nulls. SUM(I) / COUNT(*) divides two
    // integers in sqlite and so truncates, unlike AVG(I). COUNT(F) + SUM(J) is null when a group
    // has no J, even though the count itself is not.
    const QStringList aggregates = {
        "SUM(I)",        "SUM(F)",         "AVG(I)",        "AVG(F)",           "MIN(I)",
        "MAX(I)",        "MIN(F)",         "MAX(F)",        "COUNT(I)",         "COUNT(*)",
        "SUM(I * 2 - J)", "AVG(I + J)",    "MAX(I) - MIN(J)", "COUNT(F) + SUM(J)", "SUM(J / 3)",
        "MIN(I + F)",    "AVG(F * I)",     "SUM(I) / COUNT(*)"};

    QString script = QStringLiteral(
        "import sqlite3, sys\n"
        "db = sqlite3.connect(':memory:')\n"
        "db.execute('CREATE TABLE t (id INTEGER PRIMARY KEY, G INTEGER, I INTEGER, J INTEGER, F REAL)')\n"
        "rows = [\n");
    for (int r = 0; r < kGroupRows; ++r) {
        const GroupRow& row = rows[size_t(r)];
        script += QStringLiteral("  (%1, %2, %3, %4, %5),\n")
                      .arg(r)
                      .arg(row.G)
                      .arg(PythonLiteral(row.I), PythonLiteral(row.J), PythonLiteral(row.F));
    }
    // Results are all printed as floats in Python's round-trip form, so integer and floating
    // aggregates can be read back the same way.
    script += QStringLiteral(
        "]\n"
        "db.executemany('INSERT INTO t VALUES (?, ?, ?, ?, ?)', rows)\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    vals = [r[0] for r in db.execute('SELECT (' + line + ') FROM t GROUP BY G ORDER BY G')]\n"
        "    print(' '.join('N' if v is None else repr(float(v)) for v in vals))\n");
    QProcess p;
    p.start(python, {QStringLiteral("-c"), script});
    ASSERT_TRUE(p.waitForStarted(30000));
    p.write((aggregates.join(u'\n') + u'\n').toUtf8());
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), aggregates.size());

    TRecordCursor cursor;
    cursor.AddField(QStringLiteral("I"), aftInteger);
    cursor.AddField(QStringLiteral("J"), aftInteger);
    cursor.AddField(QStringLiteral("F"), aftDouble);
    std::map<int, std::vector<std::vector<char>>> groups;  // in the order GROUP BY G ORDER BY G gives
    for (const GroupRow& row : rows) {
        cursor.ClearRecord();
        cursor.Set(QStringLiteral("I"), row.I ? QVariant(*row.I) : QVariant());
        cursor.Set(QStringLiteral("J"), row.J ? QVariant(*row.J) : QVariant());
        cursor.Set(QStringLiteral("F"), row.F ? QVariant(*row.F) : QVariant());
        // A group number that was never drawn creates no entry here and no row in sqlite's result,
        // so the two sides still line up.
        groups[row.G].push_back(cursor.Buffer());
    }

    for (qsizetype a = 0; a < aggregates.size(); ++a) {
        TZORLexer lexer(aggregates[a], nullptr, true);
        lexer.GetNextCommand();
        TZORExpression e;
        // The cursor is set before parsing, because the text refers to its fields by name.
        e.SetLCursor(&cursor);
        e.ParseForValueExpression(nullptr, &lexer);
        ASSERT_NE(e.Root(), nullptr) << aggregates[a].toStdString();
        const QStringList theirs = lines[a].split(u' ');
        ASSERT_EQ(theirs.size(), qsizetype(groups.size()));
        qsizetype g = 0;
        for (auto& [key, buffers] : groups) {
            // One parsed expression serves all groups, so it is reset before the first row of
            // each. Totals carried over from the previous group would make the results wrong.
            e.Init();
            for (std::vector<char>& b : buffers) {
                e.AssignCursorBuffer(b.data(), false);
                e.Accumulate();
            }
            const TZORVariant* v = e.GetValue(true);
            // The index advances here, ahead of the null branch and its continue, so it stays in
            // step with the map.
            const QString& expected = theirs[g++];
            if (expected == u'N') {
                EXPECT_TRUE(v->GetIsNull()) << aggregates[a].toStdString() << " group " << key;
                continue;
            }
            ASSERT_FALSE(v->GetIsNull()) << aggregates[a].toStdString() << " group " << key;
            const double want = expected.toDouble(), got = v->GetDataAsDouble();
            // The tolerance is relative, with a floor for small values: 1e-9 up to a magnitude of
            // 1, and 0.00025 for a result of 250000.
            EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want)))
                << aggregates[a].toStdString() << " group " << key;
        }
    }
}

}  // namespace

}  // namespace sqlite_differential_test
