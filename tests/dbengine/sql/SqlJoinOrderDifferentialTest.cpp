// FROM lists of 3 to 12 tables linked by equalities and listed in a random order: the engine joins
// them in the order the equalities link them, and must return what sqlite3 returns (as multisets),
// and the same rows in the same order as joining them in written order does.
//
// The tables are small (10 rows) and keyed on columns whose values rarely repeat (ID, I, F, S, T),
// so a chain of 12 stays small while the written order's cross joins would not. The conditions
// keep to the single-table harness's rules: no NOT, text columns that may be null are compared
// only through equalities (a null meets nothing on both sides).

#include "dbengine/sql/SqlDifferentialSupport.h"
#include "dbengine/engine/ZOREnvironment.h"

#include <QJsonObject>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

namespace sql_join_order_differential_test {

namespace {

using namespace sqldiff;

constexpr TSource kSources[] = {{"O1", 10, 0}, {"O2", 10, 0}, {"O3", 10, 0},  {"O4", 10, 0},
                                {"O5", 10, 0}, {"O6", 10, 0}, {"O7", 10, 0},  {"O8", 10, 0},
                                {"O9", 10, 0}, {"O10", 10, 0}, {"O11", 10, 0}, {"O12", 10, 0}};

struct TQuery {
    QString Ours;
    QString Sqlite;
};

class TFromListGenerator {
public:
    explicit TFromListGenerator(unsigned Seed) : rng(Seed) {}

    // Tables t0..tN-1 linked as a random tree (sometimes with a link left out, so that two groups
    // are crossed, or one more, so that the links form a cycle), listed shuffled.
    TQuery Next(int MinTables, int MaxTables) {
        const int n = MinTables + int(Below(unsigned(MaxTables - MinTables + 1)));
        QStringList conjuncts, sqliteConjuncts;
        const int missing = Below(5) == 0 ? 1 + int(Below(unsigned(n - 1))) : 0;
        for (int i = 1; i < n; ++i) {
            if (i == missing) continue;
            const QString c = KeyPair(Alias(int(Below(unsigned(i)))), Alias(i));
            conjuncts << c;
            sqliteConjuncts << c;
        }
        if (Below(4) == 0) {
            const int a = int(Below(unsigned(n))), b = int(Below(unsigned(n)));
            if (a != b) {
                const QString c = KeyPair(Alias(a), Alias(b));
                conjuncts << c;
                sqliteConjuncts << c;
            }
        }
        const int extra = int(Below(3));
        for (int e = 0; e < extra; ++e) {
            const QString t = Alias(int(Below(unsigned(n))));
            QString c;
            switch (Below(5)) {
                case 0: c = QStringLiteral("%1.I %2 %3").arg(t, Op(), Int(10)); break;
                case 1: c = QStringLiteral("%1.F %2 %3.5").arg(t, Op(), Int(4)); break;
                case 2: c = QStringLiteral("%1.T %2 '%3'").arg(t, Op(), QString::fromLatin1(kWords[Below(11)])); break;
                case 3: c = QStringLiteral("%1.S IS NOT NULL").arg(t); break;
                default: {  // a condition of two tables that is no equality
                    const QString u = Alias(int(Below(unsigned(n))));
                    c = QStringLiteral("%1.ID %2 %3.ID + %4").arg(t, Below(2) ? QStringLiteral("<") : QStringLiteral(">="), u, QString::number(Below(4)));
                    break;
                }
            }
            conjuncts << c;
            sqliteConjuncts << c;
        }
        std::vector<int> order(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) order[size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), rng);
        QStringList from;
        for (int i : order)
            from << QString::fromLatin1(kSources[Below(std::size(kSources))].Name) + u' ' + Alias(i);
        // The conjuncts in a random order too.
        std::vector<int> c(static_cast<size_t>(conjuncts.size()));
        for (size_t i = 0; i < c.size(); ++i) c[i] = int(i);
        std::shuffle(c.begin(), c.end(), rng);
        QStringList where;
        for (int i : c) where << conjuncts[i];
        QString list;
        if (Below(8) == 0) {
            list = QStringLiteral("*");
        } else {
            QStringList items;
            static const char* cols[] = {"ID", "K", "I", "F", "S", "T"};
            const int columns = 1 + int(Below(5));
            for (int i = 0; i < columns; ++i)
                items << Alias(int(Below(unsigned(n)))) + u'.' + QString::fromLatin1(cols[Below(6)]);
            list = items.join(QStringLiteral(", "));
        }
        const QString text = QStringLiteral("SELECT ") + list + QStringLiteral(" FROM ") + from.join(QStringLiteral(", ")) +
                             (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")));
        return {text, text};
    }

private:
    unsigned Below(size_t n) { return std::uniform_int_distribution<unsigned>(0, unsigned(n) - 1)(rng); }
    static QString Alias(int I) { return QStringLiteral("t%1").arg(I); }
    QString Int(int Range) { return QString::number(int(Below(unsigned(2 * Range + 1))) - Range); }
    QString Op() {
        static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
        return QString::fromLatin1(ops[Below(6)]);
    }
    // An equality of two columns of one kind whose values rarely repeat.
    QString KeyPair(const QString& A, const QString& B) {
        static const char* pairs[][2] = {{"ID", "ID"}, {"ID", "ID"}, {"I", "I"}, {"ID", "I"}, {"I", "ID"},
                                         {"I", "F"},   {"S", "T"},   {"T", "T"}, {"S", "S"}};
        const auto& p = pairs[Below(9)];
        return QStringLiteral("%1.%2 = %3.%4").arg(A, QString::fromLatin1(p[0]), B, QString::fromLatin1(p[1]));
    }

    std::mt19937 rng;
};

class SqlJoinOrderDifferentialTest : public TSqlDifferentialTest {
protected:
    void TearDown() override {
        comptest::SetJoinWay(&TZORJoinWays::ChooseOrderOfFromLists, true);
        TSqlDifferentialTest::TearDown();
    }
};

TEST_F(SqlJoinOrderDifferentialTest, TablesListedInRandomOrderAgreeWithSqlite) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed: no peer to compare with";
    const QJsonObject data = CreateSources(kSources, std::size(kSources), 91);

    TFromListGenerator generator(4242);
    std::vector<TQuery> queries;
    QStringList statements;
    for (int i = 0; i < 400; ++i) {
        queries.push_back(generator.Next(3, 12));
        statements << queries.back().Sqlite;
    }
    const std::vector<TOutcome> theirs = RunSqlite(python, data, statements);
    ASSERT_EQ(theirs.size(), queries.size());
    int mismatches = 0, rowsCompared = 0;
    QString report;
    for (size_t i = 0; i < queries.size(); ++i) {
        ASSERT_TRUE(theirs[i].Error.isEmpty()) << "sqlite3 refused: " << queries[i].Sqlite.toStdString();
        TOutcome ours = RunOurs(queries[i].Ours);
        TOutcome expected = theirs[i];
        ours.Rows.sort();
        expected.Rows.sort();
        rowsCompared += int(expected.Rows.size());
        if (ours.Error.isEmpty() && ours.Rows == expected.Rows) continue;
        if (++mismatches <= 5)
            report += QStringLiteral("%1\n engine:\n%2 sqlite3:\n%3\n")
                          .arg(queries[i].Ours, Describe(ours, false), Describe(expected, false));
    }
    EXPECT_EQ(mismatches, 0) << mismatches << " of " << queries.size() << " statements differ; the first:\n"
                             << report.toStdString();
    EXPECT_GT(rowsCompared, 400);
}

// The written order's joins would cross up to four tables of ten rows here, which they can still
// afford: both ways must give the same rows in the same order.
TEST_F(SqlJoinOrderDifferentialTest, ChosenOrderKeepsTheRowsOrderOfTheWrittenOrder) {
    CreateSources(kSources, std::size(kSources), 17);
    TFromListGenerator generator(777);
    int differ = 0, rows = 0;
    QString report;
    for (int i = 0; i < 150; ++i) {
        const TQuery q = generator.Next(3, 5);
        comptest::SetJoinWay(&TZORJoinWays::ChooseOrderOfFromLists, false);
        const TOutcome written = RunOurs(q.Ours);
        comptest::SetJoinWay(&TZORJoinWays::ChooseOrderOfFromLists, true);
        const TOutcome chosen = RunOurs(q.Ours);
        ASSERT_TRUE(written.Error.isEmpty()) << q.Ours.toStdString() << ": " << written.Error.toStdString();
        rows += int(written.Rows.size());
        if (chosen.Error.isEmpty() && chosen.Rows == written.Rows) continue;
        if (++differ <= 3)
            report += QStringLiteral("%1\n written order:\n%2 chosen order:\n%3\n")
                          .arg(q.Ours, Describe(written, true), Describe(chosen, true));
    }
    EXPECT_EQ(differ, 0) << report.toStdString();
    EXPECT_GT(rows, 150);
}

// FROM lists of up to 24 tables whose columns have names of their own (aN, bN, xN) and are named
// without their table, linked by equalities as a random tree, some with a constant or an IN list
// besides: every name is looked up over the whole tree of joins.
TEST_F(SqlJoinOrderDifferentialTest, ColumnsNamedWithoutTheirTableAgreeWithSqlite) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed: no peer to compare with";
    constexpr int kTables = 24, kRows = 10;
    std::mt19937 rng(515);
    const auto below = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    QStringList setup;
    for (int t = 1; t <= kTables; ++t) {
        setup << QStringLiteral("CREATE TABLE t%1(a%1 INTEGER PRIMARY KEY, b%1 INTEGER, x%1 VARCHAR(40))").arg(t);
        std::vector<int> b(kRows);
        for (int r = 0; r < kRows; ++r) b[size_t(r)] = 1 + below(kRows);  // repeats: some keys meet several rows
        for (int r = 1; r <= kRows; ++r)
            setup << QStringLiteral("INSERT INTO t%1 VALUES(%2,%3,'table t%1 row %2')").arg(t).arg(r).arg(b[size_t(r - 1)]);
    }
    for (const QString& sql : setup) {
        TZORQuery query;
        query.SetDatabaseName(QStringLiteral("DIFF"));
        query.SetSQL(sql);
        ASSERT_NO_THROW(query.ExecSQL()) << sql.toStdString();
    }
    QStringList statements = setup, queries;
    for (int q = 0; q < 120; ++q) {
        const int n = 2 + below(q % 4 == 0 ? kTables - 1 : 6);
        std::vector<int> tables(kTables);
        for (int t = 0; t < kTables; ++t) tables[size_t(t)] = t + 1;
        std::shuffle(tables.begin(), tables.end(), rng);
        tables.resize(size_t(n));
        QStringList select, from, where;
        for (int t : tables) {
            if (select.size() < 3 || below(3) == 0)
                select << (below(4) ? QStringLiteral("x%1") : QStringLiteral("b%1")).arg(t);
            from << QStringLiteral("t%1").arg(t);
        }
        for (int i = 1; i < n; ++i) {
            // Now and then a link is left out, so that two groups are crossed.
            if (below(12) == 0) continue;
            const int other = tables[size_t(below(i))], self = tables[size_t(i)];
            where << (below(2) ? QStringLiteral("a%1=b%2").arg(self).arg(other) : QStringLiteral("b%1=a%2").arg(self).arg(other));
        }
        if (below(3) == 0) where << QStringLiteral("a%1=%2").arg(tables[size_t(below(n))]).arg(1 + below(kRows));
        if (below(4) == 0)
            where << QStringLiteral("b%1 IN (%2,%3)").arg(tables[size_t(below(n))]).arg(1 + below(kRows)).arg(1 + below(kRows));
        if (below(5) == 0) where << QStringLiteral("x%1<>'none'").arg(tables[size_t(below(n))]);
        std::shuffle(from.begin(), from.end(), rng);
        std::shuffle(where.begin(), where.end(), rng);
        queries << QStringLiteral("SELECT ") + select.join(QLatin1Char(',')) + QStringLiteral(" FROM ") +
                       from.join(QLatin1Char(',')) +
                       (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")));
    }
    statements << queries;
    const std::vector<TOutcome> theirs = RunSqlite(python, QJsonObject(), statements);
    ASSERT_EQ(theirs.size(), size_t(statements.size()));
    int mismatches = 0, rowsCompared = 0;
    QString report;
    for (qsizetype i = 0; i < queries.size(); ++i) {
        const TOutcome& peer = theirs[size_t(setup.size() + i)];
        ASSERT_TRUE(peer.Error.isEmpty()) << "sqlite3 refused: " << queries[i].toStdString();
        TOutcome ours = RunOurs(queries[i]);
        TOutcome expected = peer;
        ours.Rows.sort();
        expected.Rows.sort();
        rowsCompared += int(expected.Rows.size());
        if (ours.Error.isEmpty() && ours.Rows == expected.Rows) continue;
        if (++mismatches <= 5)
            report += QStringLiteral("%1\n engine:\n%2 sqlite3:\n%3\n").arg(queries[i], Describe(ours, false), Describe(expected, false));
    }
    EXPECT_EQ(mismatches, 0) << mismatches << " of " << queries.size() << " statements differ; the first:\n"
                             << report.toStdString();
    EXPECT_GT(rowsCompared, 120);
}

}  // namespace

}  // namespace sql_join_order_differential_test
