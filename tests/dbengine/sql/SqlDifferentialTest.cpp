// Random single-table SELECT statements run by the engine's query component and by sqlite3 (python3's
// built-in module, through QProcess) over the same typed rows must return the same rows: as
// multisets, or as lists where the ORDER BY is total. Three tables of 100, 1,000 and 10,000 rows
// (integers with duplicate keys under an index, doubles, texts, nulls) are filled in both engines
// from one seeded generator; ours through the table component.
//
// Where the engine's language differs from SQLite's on purpose, the generator stays out of the
// difference or spells the engine's rule out on the SQLite side, so that every disagreement left is
// a fault. The rules:
//  1. A comparison with a null operand is false here, never unknown (so NOT of it is true): the
//     SQLite side reads coalesce(comparison, 0).
//  2. A text column compared with a text constant orders a null before every value: the SQLite side
//     writes the null case as its fixed outcome.
//  3. LIKE meets only non-null columns (a null is matched as an empty text here).
//  4. An empty text is kept as null here: no generated text is empty.
//  5. NULL ordering: both order nulls before every value ascending and after them descending; sort
//     keys are still drawn from columns with nulls so that a change of that order shows.
//  6. TOP n, f counts f from 1: it is LIMIT n OFFSET f - 1. A TOP only comes with a total ORDER BY,
//     since which rows it keeps is otherwise unspecified in both.
//  7. ORDER BY names only columns of the select list (by name, alias or number): sorting by a
//     column that is not selected is outside the shared subset.
//  8. Numbers compare by value (printed with 12 significant digits), so an integer expression that
//     one engine types as a double still agrees; texts compare exactly.
//  9. No division in select-list expressions: SQLite divides integers as integers.
// 10. IN over a subquery searches the subquery's rows for the value: the answer is true or false,
//     never unknown, and a null value is found by a null row. NOT IN is its negation. The SQLite
//     side writes [NOT] EXISTS (SELECT 1 FROM (subquery) WHERE its column IS the value).

#include "dbengine/sql/SqlDifferentialSupport.h"
#include "dbengine/sql/SqlPeerSupport.h"

#include <QJsonObject>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace sql_differential_test {

namespace {

using namespace sqldiff;
using sqlpeer::TCondition;

constexpr int kQueries = 2000;
constexpr int kMismatchesShown = 5;

constexpr TSource kSources[] = {{"R100", 100, 6}, {"R1000", 1000, 3}, {"R10000", 10000, 1}};

struct TQuery {
    QString Ours;
    QString Sqlite;
    bool Ordered = false;  // compared as lists
};

// Generates the statements; the tables all have the columns ID, K, I, F, S, T.
class TQueryGenerator : public sqlpeer::TConditionGenerator {
public:
    explicit TQueryGenerator(unsigned Seed) : TConditionGenerator(Seed) {}

    struct TItemText {
        QString Text;
        QString Name;
        QString Column;  // the table column of a plain item, else empty
    };

    TQuery Next(const QString& Table) {
        // The select list: each item's text and the name a later ORDER BY may use.
        std::vector<TItemText> items;
        const bool star = Below(8) == 0;
        const bool distinct = !star && Below(5) == 0;
        const bool ordered = Below(2) == 0;
        if (star) {
            for (const char* c : {"ID", "K", "I", "F", "S", "T"})
                items.push_back({QString(), QString::fromLatin1(c), QString::fromLatin1(c)});
        } else {
            const int n = 1 + int(Below(4));
            for (int i = 0; i < n; ++i) items.push_back(Item(i));
            // A total order needs the unique column among the results (a DISTINCT result is
            // unique as a whole).
            if (ordered && !distinct && std::none_of(items.begin(), items.end(),
                                                     [](const TItemText& it) { return it.Column == u"ID"; }))
                items.insert(items.begin() + Below(unsigned(items.size()) + 1), {QStringLiteral("ID"), QStringLiteral("ID"), QStringLiteral("ID")});
        }

        QString list;
        if (star) {
            list = QStringLiteral("*");
        } else {
            QStringList parts;
            for (const TItemText& it : items) parts << it.Text;
            list = parts.join(QStringLiteral(", "));
        }

        TCondition where;
        const bool hasWhere = Below(4) != 0;
        if (hasWhere) where = Condition(int(Below(3)));

        QStringList keys;
        if (ordered) {
            // Sort keys by name, alias or number, then the tie-breaker that makes the order total.
            const int n = int(Below(3));
            std::vector<int> chosen;
            for (int i = 0; i < n; ++i) chosen.push_back(int(Below(unsigned(items.size()))));
            if (distinct) {
                for (int i = 0; i < int(items.size()); ++i) chosen.push_back(i);
            } else {
                const auto id = std::find_if(items.begin(), items.end(), [](const TItemText& it) { return it.Column == u"ID"; });
                chosen.push_back(int(id - items.begin()));
            }
            std::vector<int> used;
            for (int c : chosen) {
                if (std::find(used.begin(), used.end(), c) != used.end()) continue;
                used.push_back(c);
                // A column listed twice is renamed in one of its places, so only its number is
                // unambiguous in both (rule 7).
                const QString& column = items[size_t(c)].Column;
                const bool repeated = !column.isEmpty() &&
                                      std::count_if(items.begin(), items.end(),
                                                    [&](const TItemText& it) { return it.Column == column; }) > 1;
                const QString key = repeated || Below(3) == 0 ? QString::number(c + 1) : items[size_t(c)].Name;
                keys << key + (Below(3) == 0 ? QStringLiteral(" DESC") : QString());
            }
        }

        QString top, limit;
        if (ordered && Below(3) == 0) {
            const int count = int(Below(40));
            if (Below(2)) {
                const int first = 1 + int(Below(60));
                top = QStringLiteral("TOP %1, %2 ").arg(count).arg(first);
                limit = QStringLiteral(" LIMIT %1 OFFSET %2").arg(count).arg(first - 1);
            } else {
                top = QStringLiteral("TOP %1 ").arg(count);
                limit = QStringLiteral(" LIMIT %1").arg(count);
            }
        }

        const QString head = QStringLiteral("SELECT ") + (distinct ? QStringLiteral("DISTINCT ") : QString());
        const QString from = QStringLiteral(" FROM ") + Table;
        const QString order = keys.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + keys.join(QStringLiteral(", "));
        TQuery q;
        q.Ours = head + top + list + from + (hasWhere ? QStringLiteral(" WHERE ") + where.Ours : QString()) + order;
        q.Sqlite = head + list + from + (hasWhere ? QStringLiteral(" WHERE ") + where.Sqlite : QString()) + order + limit;
        q.Ordered = ordered;
        return q;
    }

private:
    TItemText Item(int Position) {
        static const char* columns[] = {"ID", "K", "I", "F", "S", "T"};
        static const char* expressions[] = {"I + K", "K * 2 - I", "F * 2", "F + I", "-K", "T || 'x'", "K + 0.5"};
        if (Below(3) != 0) {
            const QString c = QString::fromLatin1(columns[Below(6)]);
            if (Below(6) == 0) {
                const QString alias = QStringLiteral("C%1").arg(Position);
                return {c + QStringLiteral(" AS ") + alias, alias, c};
            }
            return {c, c, c};
        }
        const QString alias = QStringLiteral("E%1").arg(Position);
        return {QString::fromLatin1(expressions[Below(7)]) + QStringLiteral(" AS ") + alias, alias, QString()};
    }
};

using SqlDifferentialTest = TSqlDifferentialTest;

TEST_F(SqlDifferentialTest, RandomSelectsAgreeWithSqlite) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed: no peer to compare with";

    const QJsonObject data = CreateSources(kSources, std::size(kSources), 31);

    TQueryGenerator generator(2026);
    std::vector<TQuery> queries;
    for (int i = 0; i < kQueries; ++i) {
        int slot = i % 10;
        const TSource* source = kSources;
        while (slot >= source->Share) slot -= (source++)->Share;
        queries.push_back(generator.Next(QString::fromLatin1(source->Name)));
    }

    QStringList statements;
    for (const TQuery& query : queries) statements << query.Sqlite;
    const std::vector<TOutcome> theirs = RunSqlite(python, data, statements);
    ASSERT_EQ(theirs.size(), queries.size());
    // A statement sqlite3 refuses means the generator left the shared subset: a fault of the harness.
    for (size_t i = 0; i < queries.size(); ++i)
        ASSERT_TRUE(theirs[i].Error.isEmpty()) << "sqlite3 refused: " << queries[i].Sqlite.toStdString() << "\n  "
                                               << theirs[i].Error.toStdString();

    int mismatches = 0, rowsCompared = 0;
    QString report;
    for (size_t i = 0; i < queries.size(); ++i) {
        const TQuery& q = queries[i];
        TOutcome ours = RunOurs(q.Ours);
        TOutcome expected = theirs[i];
        if (!q.Ordered) {
            ours.Rows.sort();
            expected.Rows.sort();
        }
        rowsCompared += int(expected.Rows.size());
        if (ours.Error.isEmpty() && ours.Rows == expected.Rows) continue;
        if (++mismatches <= kMismatchesShown)
            report += QStringLiteral("ours:   %1\nsqlite: %2\n engine:\n%3 sqlite3:\n%4\n")
                          .arg(q.Ours, q.Sqlite, Describe(ours, q.Ordered), Describe(expected, q.Ordered));
    }
    EXPECT_EQ(mismatches, 0) << mismatches << " of " << queries.size() << " statements differ; the first:\n"
                             << report.toStdString();
    // The generator must not drift into statements that return nothing.
    EXPECT_GT(rowsCompared, kQueries * 5);
}

// Rule 10: IN and NOT IN over subqueries of the other tables, whose columns hold nulls, tested
// with values that are null too.
TEST_F(SqlDifferentialTest, InOverSubqueriesAgreeWithSqlite) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed: no peer to compare with";
    static constexpr TSource sources[] = {{"Q60", 60, 0}, {"Q25", 25, 0}};
    const QJsonObject data = CreateSources(sources, std::size(sources), 57);

    std::mt19937 rng(4057);
    const auto below = [&](unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); };
    struct TPair {
        QString Ours, Sqlite;
    };
    std::vector<TPair> statements;
    static const char* columns[][2] = {{"I", "K"}, {"K", "I"}, {"I", "I"}, {"S", "S"}, {"S", "T"}, {"F", "F"}};
    for (int i = 0; i < 120; ++i) {
        const auto& pair = columns[below(std::size(columns))];
        const QString tested = QString::fromLatin1(pair[0]), listed = QString::fromLatin1(pair[1]);
        const bool negated = below(2) == 0;
        // The subquery's rows: all of Q25, or a part of them chosen by its key.
        const QString where = below(2) ? QStringLiteral(" WHERE K %1 %2").arg(below(2) ? QStringLiteral("<") : QStringLiteral(">")).arg(below(4))
                                       : QString();
        const QString sub = QStringLiteral("SELECT %1 FROM Q25%2").arg(listed, where);
        TPair p;
        p.Ours = QStringLiteral("SELECT ID, %1 FROM Q60 WHERE %1 %2IN (%3)")
                     .arg(tested, negated ? QStringLiteral("NOT ") : QString(), sub);
        p.Sqlite = QStringLiteral("SELECT ID, %1 FROM Q60 WHERE %2EXISTS (SELECT 1 FROM (%3) r WHERE r.%4 IS Q60.%1)")
                       .arg(tested, negated ? QStringLiteral("NOT ") : QString(), sub, listed);
        statements.push_back(p);
    }
    QStringList theirsText;
    for (const TPair& p : statements) theirsText << p.Sqlite;
    const std::vector<TOutcome> theirs = RunSqlite(python, data, theirsText);
    ASSERT_EQ(theirs.size(), statements.size());
    int mismatches = 0, nullsFound = 0;
    QString report;
    for (size_t i = 0; i < statements.size(); ++i) {
        ASSERT_TRUE(theirs[i].Error.isEmpty()) << statements[i].Sqlite.toStdString() << ": " << theirs[i].Error.toStdString();
        TOutcome ours = RunOurs(statements[i].Ours);
        TOutcome expected = theirs[i];
        ours.Rows.sort();
        expected.Rows.sort();
        for (const QString& row : expected.Rows)
            if (row.endsWith(QStringLiteral("\tN"))) ++nullsFound;
        if (ours.Error.isEmpty() && ours.Rows == expected.Rows) continue;
        if (++mismatches <= kMismatchesShown)
            report += QStringLiteral("ours:   %1\nsqlite: %2\n engine:\n%3 sqlite3:\n%4\n")
                          .arg(statements[i].Ours, statements[i].Sqlite, Describe(ours, false), Describe(expected, false));
    }
    EXPECT_EQ(mismatches, 0) << mismatches << " of " << statements.size() << " statements differ; the first:\n"
                             << report.toStdString();
    // Null tested values must have been found by null rows, or the rule went untested.
    EXPECT_GT(nullsFound, 0);
}

}  // namespace

}  // namespace sql_differential_test
