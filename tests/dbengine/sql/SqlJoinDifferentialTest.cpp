// Random joins of two and three tables, groupings and set operations run by the engine's query
// component and by sqlite3 over the same typed rows must return the same rows (as multisets, or as
// lists where the ORDER BY is total). The tables are small (60, 80 and 120 rows) so that joins on
// duplicate keys stay small; they have the columns of the single-table harness.
//
// Besides the rules of the single-table harness (SqlDifferentialTest.cpp) the generator keeps to
// these, where the two languages differ on purpose:
//  10. INTERSECT binds tighter than UNION and EXCEPT here; SQLite reads every compound operator
//      from left to right. The SQLite side writes a later INTERSECT as a subquery in FROM.
//  11. A set operation's result takes the types of its left operand, so paired columns always have
//      the same type.
//  12. ALL after INTERSECT or EXCEPT, CORRESPONDING, NATURAL and USING are not generated: SQLite
//      lacks the first two, and merges the join columns of the last two into one (here both stay).
//  13. No NOT in conditions: a comparison with a null operand is false here (rule 1), which agrees
//      with SQLite's unknown as long as nothing negates it; text columns that may be null are
//      compared with constants only through SQLite's spelled-out null case (rule 2), and so is
//      every text column, which an outer join may pad with nulls.
//  14. Join conditions compare columns of one type (integers with integers or doubles, texts with
//      texts); an ON condition beyond the equalities holds only numeric comparisons and IS NULL.
//  15. Column names of a join are not compared (here a repeated name gets "_1"); only values are.

#include "dbengine/sql/SqlDifferentialSupport.h"

#include <QJsonObject>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <random>
#include <vector>

namespace sql_join_differential_test {

namespace {

using namespace sqldiff;

constexpr int kQueries = 3000;
constexpr int kMismatchesShown = 5;

constexpr TSource kSources[] = {{"JA", 60, 0}, {"JB", 80, 0}, {"JC", 120, 0}};

struct TQuery {
    QString Ours;
    QString Sqlite;
    bool Ordered = false;
};

class TJoinQueryGenerator {
public:
    explicit TJoinQueryGenerator(unsigned Seed) : rng(Seed) {}

    TQuery Next() {
        const unsigned kind = Below(20);
        if (kind < 7) return TwoTableJoin();
        if (kind < 10) return ThreeTableJoin();
        if (kind < 15) return Grouping();
        return SetOperation();
    }

private:
    unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }
    QString Table() { return QString::fromLatin1(kSources[Below(3)].Name); }
    QString Int(int Range) { return QString::number(int(Below(unsigned(2 * Range + 1))) - Range); }
    QString Word() { return u'\'' + QString::fromLatin1(kWords[Below(11)]) + u'\''; }
    QString Op() {
        static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
        return QString::fromLatin1(ops[Below(6)]);
    }

    // An equality of two columns of one type (rule 14).
    QString KeyPair(const QString& A, const QString& B) {
        static const char* pairs[][2] = {{"K", "K"}, {"K", "K"}, {"I", "I"}, {"K", "I"}, {"S", "T"},
                                         {"T", "T"}, {"ID", "K"}, {"I", "F"}, {"S", "S"}};
        const auto& p = pairs[Below(9)];
        return QStringLiteral("%1.%2 = %3.%4").arg(A, QString::fromLatin1(p[0]), B, QString::fromLatin1(p[1]));
    }

    // A numeric comparison or null test of the two tables' rows (an ON residual, rule 14).
    QString Residual(const QString& A, const QString& B) {
        static const char* cols[] = {"I", "K", "F", "ID"};
        switch (Below(4)) {
            case 0: return QStringLiteral("%1.%2 %3 %4.%5").arg(A, QString::fromLatin1(cols[Below(4)]), Op(), B,
                                                                   QString::fromLatin1(cols[Below(4)]));
            case 1: return QStringLiteral("%1.%2 %3 %4").arg(B, QString::fromLatin1(cols[Below(3)]), Op(), Int(8));
            case 2: return QStringLiteral("%1.%2 IS NOT NULL").arg(B, Below(2) ? QStringLiteral("I") : QStringLiteral("S"));
            default: return QStringLiteral("%1.F + %2.I %3 %4").arg(A, B, Op(), Int(6));
        }
    }

    struct TCondition {
        QString Ours, Sqlite;
    };

    TCondition Atom(const QStringList& Aliases) {
        const QString t = Aliases[int(Below(unsigned(Aliases.size())))];
        switch (Below(6)) {
            case 0: {
                const QString c = QStringLiteral("%1.I %2 %3").arg(t, Op(), Int(10));
                return {c, c};
            }
            case 1: {
                const QString c = QStringLiteral("%1.F %2 %3.5").arg(t, Op(), Int(4));
                return {c, c};
            }
            case 2:
            case 3: {  // rule 2; T is null too where an outer join pads it
                const QString column = t + (Below(2) ? QStringLiteral(".S") : QStringLiteral(".T"));
                const QString op = Op(), w = Word();
                const bool nullHolds = op == u"<>" || op == u"<" || op == u"<=";
                return {QStringLiteral("%1 %2 %3").arg(column, op, w),
                        QStringLiteral("(CASE WHEN %1 IS NULL THEN %2 ELSE %1 %3 %4 END)")
                            .arg(column)
                            .arg(nullHolds ? 1 : 0)
                            .arg(op, w)};
            }
            case 4: {
                static const char* cols[] = {"I", "F", "S", "K"};
                const QString c = QStringLiteral("%1.%2 %3").arg(t, QString::fromLatin1(cols[Below(4)]),
                                                                Below(2) ? QStringLiteral("IS NULL")
                                                                         : QStringLiteral("IS NOT NULL"));
                return {c, c};
            }
            default: {
                const QString c = QStringLiteral("%1.K BETWEEN %2 AND %3").arg(t).arg(Below(8)).arg(Below(16));
                return {c, c};
            }
        }
    }

    TCondition Condition(const QStringList& Aliases, int Depth) {
        if (Depth <= 0 || Below(3) == 0) return Atom(Aliases);
        const TCondition a = Condition(Aliases, Depth - 1), b = Condition(Aliases, Depth - 1);
        const QString op = Below(3) ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
        return {u'(' + a.Ours + op + b.Ours + u')', u'(' + a.Sqlite + op + b.Sqlite + u')'};
    }

    QString Column(const QString& Alias) {
        static const char* cols[] = {"ID", "K", "I", "F", "S", "T"};
        return Alias + u'.' + QString::fromLatin1(cols[Below(6)]);
    }

    QString SelectList(const QStringList& Aliases) {
        QStringList items;
        const int n = 1 + int(Below(4));
        for (int i = 0; i < n; ++i) {
            const QString a = Aliases[int(Below(unsigned(Aliases.size())))];
            if (Below(5) == 0) {
                const QString b = Aliases[int(Below(unsigned(Aliases.size())))];
                items << QStringLiteral("%1.I + %2.K AS E%3").arg(a, b).arg(i);
            } else {
                items << Column(a);
            }
        }
        return items.join(QStringLiteral(", "));
    }

    static QString Where(const TCondition& C, bool Ours) { return QStringLiteral(" WHERE ") + (Ours ? C.Ours : C.Sqlite); }

    TQuery TwoTableJoin() {
        const QStringList aliases = {QStringLiteral("x"), QStringLiteral("y")};
        const QString a = Table(), b = Table();
        const QString list = Below(6) == 0 ? QStringLiteral("*") : SelectList(aliases);
        QString on = KeyPair(QStringLiteral("x"), QStringLiteral("y"));
        if (Below(3) == 0) on += QStringLiteral(" AND ") + KeyPair(QStringLiteral("x"), QStringLiteral("y"));
        if (Below(3) == 0) on += QStringLiteral(" AND ") + Residual(QStringLiteral("x"), QStringLiteral("y"));
        const bool hasWhere = Below(2) == 0;
        const TCondition where = hasWhere ? Condition(aliases, 2) : TCondition{};
        QString from;
        QString extra;  // a WHERE equality of a FROM list
        switch (Below(8)) {
            case 0: from = QStringLiteral("%1 x, %2 y").arg(a, b); extra = on; break;
            case 1: from = QStringLiteral("%1 x LEFT JOIN %2 y ON %3").arg(a, b, on); break;
            case 2: from = QStringLiteral("%1 x LEFT OUTER JOIN %2 y ON %3").arg(a, b, on); break;
            case 3: from = QStringLiteral("%1 x RIGHT JOIN %2 y ON %3").arg(a, b, on); break;
            case 4: from = QStringLiteral("%1 x FULL OUTER JOIN %2 y ON %3").arg(a, b, on); break;
            case 5:  // nested loops: no equality at all
                from = QStringLiteral("%1 x JOIN %2 y ON x.ID %3 y.K AND x.ID < 20").arg(a, b, Below(2) ? QStringLiteral("<") : QStringLiteral(">"));
                break;
            case 6: from = QStringLiteral("%1 x CROSS JOIN %2 y").arg(a, b); extra = on; break;
            default: from = QStringLiteral("%1 x INNER JOIN %2 y ON %3").arg(a, b, on); break;
        }
        QString oursWhere, sqliteWhere;
        if (!extra.isEmpty() || hasWhere) {
            QStringList o, s;
            if (!extra.isEmpty()) {
                o << extra;
                s << extra;
            }
            if (hasWhere) {
                o << where.Ours;
                s << where.Sqlite;
            }
            oursWhere = QStringLiteral(" WHERE ") + o.join(QStringLiteral(" AND "));
            sqliteWhere = QStringLiteral(" WHERE ") + s.join(QStringLiteral(" AND "));
        }
        const QString head = QStringLiteral("SELECT ") + (Below(8) == 0 && list != u"*" ? QStringLiteral("DISTINCT ") : QString()) + list + QStringLiteral(" FROM ") + from;
        return {head + oursWhere, head + sqliteWhere, false};
    }

    TQuery ThreeTableJoin() {
        const QStringList aliases = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
        const QString a = Table(), b = Table(), c = Table();
        const QString on1 = KeyPair(QStringLiteral("x"), QStringLiteral("y"));
        const QString on2 = KeyPair(Below(2) ? QStringLiteral("x") : QStringLiteral("y"), QStringLiteral("z"));
        static const char* joins[] = {"JOIN", "JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN"};
        QString from;
        QString extra;
        if (Below(5) == 0) {
            from = QStringLiteral("%1 x, %2 y, %3 z").arg(a, b, c);
            extra = on1 + QStringLiteral(" AND ") + on2;
        } else {
            from = QStringLiteral("%1 x %2 %3 y ON %4 %5 %6 z ON %7")
                       .arg(a, QString::fromLatin1(joins[Below(5)]), b, on1, QString::fromLatin1(joins[Below(5)]), c, on2);
        }
        const bool hasWhere = Below(2) == 0;
        const TCondition where = hasWhere ? Condition(aliases, 1) : TCondition{};
        QStringList o, s;
        if (!extra.isEmpty()) {
                o << extra;
                s << extra;
            }
        if (hasWhere) {
                o << where.Ours;
                s << where.Sqlite;
            }
        const QString head = QStringLiteral("SELECT ") + SelectList(aliases) + QStringLiteral(" FROM ") + from;
        if (o.isEmpty()) return {head, head, false};
        return {head + QStringLiteral(" WHERE ") + o.join(QStringLiteral(" AND ")),
                head + QStringLiteral(" WHERE ") + s.join(QStringLiteral(" AND ")), false};
    }

    TQuery Grouping() {
        const bool join = Below(3) == 0;
        const QStringList aliases = join ? QStringList{QStringLiteral("x"), QStringLiteral("y")} : QStringList{QStringLiteral("x")};
        QString from = Table() + QStringLiteral(" x");
        if (join)
            from += QStringLiteral(" %1 %2 y ON %3")
                        .arg(Below(3) == 0 ? QStringLiteral("LEFT JOIN") : QStringLiteral("JOIN"), Table(),
                             KeyPair(QStringLiteral("x"), QStringLiteral("y")));
        const QString agg = aliases.back();
        static const char* aggregates[] = {"COUNT(*)", "SUM(%1.I)", "MIN(%1.F)", "MAX(%1.T)", "AVG(%1.F)",
                                           "COUNT(%1.S)", "MIN(%1.S)", "SUM(%1.F)", "MAX(%1.K)", "AVG(%1.I)"};
        QStringList items;
        QStringList groups;
        const unsigned shape = Below(5);
        if (shape == 0) {
            // No GROUP BY: one row.
        } else if (shape == 1) {
            items << QStringLiteral("x.K + 1 AS g");
            groups << QStringLiteral("g");
        } else {
            static const char* keys[] = {"K", "I", "S", "T"};
            const int n = 1 + int(Below(2));
            for (int i = 0; i < n; ++i) {
                const QString key = QStringLiteral("x.") + QString::fromLatin1(keys[Below(4)]);
                if (groups.contains(key)) continue;
                groups << key;
                items << key;
            }
        }
        const int n = 1 + int(Below(3));
        for (int i = 0; i < n; ++i) {
            // COUNT(*) names no table: it takes no argument.
            const QString aggregate = QString::fromLatin1(aggregates[Below(10)]);
            items << (aggregate.contains(QStringLiteral("%1")) ? aggregate.arg(agg) : aggregate);
        }
        const bool hasWhere = Below(2) == 0;
        const TCondition where = hasWhere ? Condition(aliases, 1) : TCondition{};
        QString having;
        if (!groups.isEmpty() && Below(3) == 0) {
            switch (Below(3)) {
                case 0: having = QStringLiteral(" HAVING COUNT(*) > %1").arg(Below(4)); break;
                case 1: having = QStringLiteral(" HAVING SUM(%1.I) > %2").arg(agg, Int(10)); break;
                default: having = QStringLiteral(" HAVING MIN(%1.F) < %2").arg(agg, Int(3)); break;
            }
        }
        const QString head = QStringLiteral("SELECT ") + items.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + from;
        const QString tail = (groups.isEmpty() ? QString() : QStringLiteral(" GROUP BY ") + groups.join(QStringLiteral(", "))) + having;
        return {head + (hasWhere ? Where(where, true) : QString()) + tail,
                head + (hasWhere ? Where(where, false) : QString()) + tail, false};
    }

    TQuery SetOperation() {
        // Paired columns have one type (rule 11).
        static const char* shapes[][2] = {{"K", nullptr}, {"I", nullptr}, {"S", nullptr}, {"T", nullptr},
                                          {"F", nullptr}, {"K", "T"},     {"I", "S"},     {"ID", "F"}};
        static const char* sameType[][3] = {{"K", "I", "ID"}, {"I", "K", "I"}, {"S", "T", "S"}, {"T", "S", "T"},
                                            {"F", "F", "F"}};
        const auto& shape = shapes[Below(8)];
        const auto alternative = [&](const char* Column) {
            for (const auto& group : sameType)
                if (qstrcmp(group[0], Column) == 0) return QString::fromLatin1(group[Below(3)]);
            return QString::fromLatin1(Column);
        };
        const auto operand = [&](TCondition& Out) {
            QStringList cols;
            cols << alternative(shape[0]);
            if (shape[1]) cols << alternative(shape[1]);
            QString text = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + Table();
            Out = {text, text};
            if (Below(2)) {
                // Conditions name the table's own columns without an alias.
                TCondition c = Atom({QStringLiteral("%T%")});
                const auto strip = [](QString S) { return S.replace(QStringLiteral("%T%."), QString()); };
                Out.Ours += QStringLiteral(" WHERE ") + strip(c.Ours);
                Out.Sqlite += QStringLiteral(" WHERE ") + strip(c.Sqlite);
            }
        };
        static const char* ops[] = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT", "MINUS"};
        const auto op = [&] { return QString::fromLatin1(ops[Below(5)]); };
        TCondition first, second;
        operand(first);
        operand(second);
        const QString op1 = op();
        TQuery q;
        q.Ours = first.Ours + u' ' + op1 + u' ' + second.Ours;
        q.Sqlite = first.Sqlite + u' ' + QString(op1).replace(QStringLiteral("MINUS"), QStringLiteral("EXCEPT")) + u' ' +
                   second.Sqlite;
        if (Below(3) == 0) {
            TCondition third;
            operand(third);
            const QString op2 = op();
            const QString sqliteOp2 = QString(op2).replace(QStringLiteral("MINUS"), QStringLiteral("EXCEPT"));
            q.Ours += u' ' + op2 + u' ' + third.Ours;
            if (op2 == u"INTERSECT" && op1 != u"INTERSECT") {  // rule 10
                q.Sqlite = first.Sqlite + u' ' + QString(op1).replace(QStringLiteral("MINUS"), QStringLiteral("EXCEPT")) +
                           QStringLiteral(" SELECT * FROM (") + second.Sqlite + QStringLiteral(" INTERSECT ") +
                           third.Sqlite + u')';
            } else {
                q.Sqlite += u' ' + sqliteOp2 + u' ' + third.Sqlite;
            }
        }
        if (Below(3) == 0) {
            const QString order = shape[1] ? QStringLiteral(" ORDER BY 1, 2") : QStringLiteral(" ORDER BY 1");
            q.Ours += order;
            q.Sqlite += order;
            q.Ordered = true;
        }
        return q;
    }

    std::mt19937 rng;
};

using SqlJoinDifferentialTest = TSqlDifferentialTest;

TEST_F(SqlJoinDifferentialTest, RandomJoinsGroupingsAndSetOperationsAgreeWithSqlite) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed: no peer to compare with";
    const QJsonObject data = CreateSources(kSources, std::size(kSources), 77);

    TJoinQueryGenerator generator(2027);
    std::vector<TQuery> queries;
    QStringList statements;
    for (int i = 0; i < kQueries; ++i) {
        queries.push_back(generator.Next());
        statements << queries.back().Sqlite;
    }
    const std::vector<TOutcome> theirs = RunSqlite(python, data, statements);
    ASSERT_EQ(theirs.size(), queries.size());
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
    EXPECT_GT(rowsCompared, kQueries * 5);
}

}  // namespace

}  // namespace sql_join_differential_test
