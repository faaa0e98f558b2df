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

#include "dbengine/sql/SqlDifferentialSupport.h"

#include <QJsonObject>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace {

using namespace sqldiff;

constexpr int kQueries = 2000;
constexpr int kMismatchesShown = 5;

constexpr TSource kSources[] = {{"R100", 100, 6}, {"R1000", 1000, 3}, {"R10000", 10000, 1}};

struct TQuery {
    QString Ours;
    QString Sqlite;
    bool Ordered = false;  // compared as lists
};

struct TCondition {
    QString Ours;
    QString Sqlite;
};

// Generates the statements; the tables all have the columns ID, K, I, F, S, T.
class TQueryGenerator {
public:
    explicit TQueryGenerator(unsigned Seed) : rng(Seed) {}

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
    unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }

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

    QString Op() {
        static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
        return QString::fromLatin1(ops[Below(6)]);
    }
    QString Int(int Range) { return QString::number(int(Below(unsigned(2 * Range + 1))) - Range); }
    QString Text() { return u'\'' + QString::fromLatin1(kWords[Below(11)]) + u'\''; }
    QString Numeric() {
        switch (Below(6)) {
            case 0: return QStringLiteral("I");
            case 1: return QStringLiteral("K");
            case 2: return QStringLiteral("I + K");
            case 3: return QStringLiteral("I * 2 - K");
            case 4: return QStringLiteral("K / 3");
            default: return QStringLiteral("-I");
        }
    }
    QString Pattern() {
        static const char* parts[] = {"a", "b", "c", "_", "%"};
        QString p;
        const int n = 1 + int(Below(4));
        for (int i = 0; i < n; ++i) {
            const QString part = QString::fromLatin1(parts[Below(5)]);
            if (part == u'%' && p.endsWith(u'%')) continue;
            p += part;
        }
        return u'\'' + p + u'\'';
    }

    TCondition Condition(int Depth) {
        switch (Depth <= 0 ? Below(6) : Below(9)) {
            case 6: {
                const TCondition a = Condition(Depth - 1), b = Condition(Depth - 1);
                return {u'(' + a.Ours + QStringLiteral(" AND ") + b.Ours + u')',
                        u'(' + a.Sqlite + QStringLiteral(" AND ") + b.Sqlite + u')'};
            }
            case 7: {
                const TCondition a = Condition(Depth - 1), b = Condition(Depth - 1);
                return {u'(' + a.Ours + QStringLiteral(" OR ") + b.Ours + u')',
                        u'(' + a.Sqlite + QStringLiteral(" OR ") + b.Sqlite + u')'};
            }
            case 8: {
                const TCondition a = Condition(Depth - 1);
                return {QStringLiteral("NOT (") + a.Ours + u')', QStringLiteral("NOT (") + a.Sqlite + u')'};
            }
            default:
                return Atom();
        }
    }

    TCondition Atom() {
        switch (Below(12)) {
            case 0: {  // rule 1
                const QString c = Numeric() + u' ' + Op() + u' ' + (Below(3) == 0 ? Numeric() : Int(12));
                return {c, QStringLiteral("coalesce(") + c + QStringLiteral(", 0)")};
            }
            case 1: {
                const QString c = QStringLiteral("F ") + Op() + QStringLiteral(" %1.5").arg(int(Below(9)) - 4);
                return {c, QStringLiteral("coalesce(") + c + QStringLiteral(", 0)")};
            }
            case 2: {  // rule 2
                const QString op = Op(), k = Text();
                const bool nullHolds = op == u"<>" || op == u"<" || op == u"<=";
                return {QStringLiteral("S ") + op + u' ' + k,
                        QStringLiteral("(CASE WHEN S IS NULL THEN %1 ELSE S %2 %3 END)").arg(nullHolds ? 1 : 0).arg(op, k)};
            }
            case 3: {
                const QString c = QStringLiteral("T ") + Op() + u' ' + Text();
                return {c, c};
            }
            case 4: {
                static const char* cols[] = {"I", "K", "S", "F"};
                const QString c = QString::fromLatin1(cols[Below(4)]) +
                                  (Below(2) ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
                return {c, c};
            }
            case 5: {
                const QString c = Numeric() + (Below(2) ? QStringLiteral(" NOT") : QString()) + QStringLiteral(" BETWEEN ") +
                                  Int(10) + QStringLiteral(" AND ") + Int(10);
                return {c, c};
            }
            case 6: {
                QStringList list;
                const int n = 1 + int(Below(4));
                for (int i = 0; i < n; ++i) list << Int(10);
                const QString c = Numeric() + (Below(2) ? QStringLiteral(" NOT") : QString()) + QStringLiteral(" IN (") +
                                  list.join(QStringLiteral(", ")) + u')';
                return {c, c};
            }
            case 7: {
                QStringList list;
                const int n = 1 + int(Below(3));
                for (int i = 0; i < n; ++i) list << Text();
                const QString c = QStringLiteral("S IN (") + list.join(QStringLiteral(", ")) + u')';
                return {c, c};
            }
            case 8: {  // rule 3
                const QString c = QStringLiteral("T") + (Below(3) == 0 ? QStringLiteral(" NOT") : QString()) +
                                  QStringLiteral(" LIKE ") + Pattern();
                return {c, c};
            }
            case 9: {  // the indexed key: an equality or a range the leaf may read through its index
                const QString c = Below(2) ? QStringLiteral("K = ") + QString::number(Below(40))
                                           : QStringLiteral("K BETWEEN %1 AND %2").arg(Below(30)).arg(Below(60));
                return {c, c};
            }
            case 10: {
                const QString c = QStringLiteral("ID ") + Op() + u' ' + QString::number(Below(120));
                return {c, c};
            }
            default: {
                const QString c = QStringLiteral("T || 'x' ") + Op() + u' ' + Text();
                return {c, c};
            }
        }
    }

    std::mt19937 rng;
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

}  // namespace
