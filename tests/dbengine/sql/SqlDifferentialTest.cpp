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

#include "dbengine/components/ComponentTestSupport.h"
#include "dbengine/sql/ZORQuery.h"

#include "dbengine/sql/SqlPeerSupport.h"

#include "platform/dataset/Fields.h"

#include <QFile>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <random>
#include <vector>

namespace {

using sqlpeer::Canonical;
using sqlpeer::MakeRows;
using sqlpeer::TCondition;
using sqlpeer::TRow;

constexpr int kQueries = 2000;
constexpr int kMismatchesShown = 5;

struct TSource {
    const char* Name;
    int Rows;
    int Share;  // of every 10 queries
};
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


struct TOutcome {
    QString Error;  // empty when the statement ran
    QStringList Rows;
};

QString Describe(const TOutcome& o, bool Ordered) {
    if (!o.Error.isEmpty()) return QStringLiteral("  error: ") + o.Error + u'\n';
    QStringList rows = o.Rows;
    if (!Ordered) rows.sort();
    QString text = QStringLiteral("  %1 rows\n").arg(rows.size());
    for (int i = 0; i < rows.size() && i < 30; ++i) text += QStringLiteral("    ") + rows[i] + u'\n';
    if (rows.size() > 30) text += QStringLiteral("    ...\n");
    return text;
}

class SqlDifferentialTest : public comptest::TComponentTest {
protected:
    void SetUp() override {
        TComponentTest::SetUp();
        CreateFile(db(QStringLiteral("diff.sup")));
        database = NewDatabase(QStringLiteral("DIFF"), db(QStringLiteral("diff.sup")));
        database->Open();
    }

    void TearDown() override {
        database.reset();
        TComponentTest::TearDown();
    }

    void CreateTable(const TSource& Source, const std::vector<TRow>& Rows) {
        auto table = NewTable(QStringLiteral("DIFF"), QString::fromLatin1(Source.Name));
        sqlpeer::CreateEngineTable(*table, *database, Rows);
    }

    TOutcome RunOurs(const QString& Sql) {
        TOutcome out;
        TZORQuery query;
        query.SetDatabaseName(QStringLiteral("DIFF"));
        query.SetSQL(Sql);
        try {
            query.Open();
            const int n = query.Fields().Count();
            for (query.First(); !query.Eof(); query.Next()) {
                QStringList values;
                for (int i = 0; i < n; ++i) values << Canonical(query.Fields().Fields(i)->Value());
                out.Rows << values.join(u'\t');
            }
            query.Close();
        } catch (const EZORException& e) {
            out.Error = e.Message();
        } catch (const std::exception& e) {
            out.Error = QString::fromUtf8(e.what());
        }
        return out;
    }

    std::unique_ptr<TZORDatabase> database;
};

// The SQLite side: builds the tables from a JSON file and answers each statement of a file, one a
// line, with a line "#count" (or "#!message") followed by the rows.
const char* const kPythonScript = R"PY(
import json, sqlite3, sys
data = json.load(open(sys.argv[1], encoding='utf-8'))
db = sqlite3.connect(':memory:')
db.execute('PRAGMA case_sensitive_like = ON')
for name, rows in data.items():
    db.execute('CREATE TABLE %s (ID INTEGER, K INTEGER, I INTEGER, F REAL, S TEXT, T TEXT)' % name)
    db.execute('CREATE INDEX %s_k ON %s (K)' % (name, name))
    db.executemany('INSERT INTO %s VALUES (?, ?, ?, ?, ?, ?)' % name, rows)
def canon(v):
    if v is None:
        return 'N'
    if isinstance(v, str):
        return 'S:' + v
    return 'D:' + ('%.12g' % v)
out = open(sys.argv[3], 'w', encoding='utf-8')
for line in open(sys.argv[2], encoding='utf-8').read().splitlines():
    try:
        rows = db.execute(line).fetchall()
    except Exception as e:
        out.write('#!' + str(e).replace('\n', ' ') + '\n')
        continue
    out.write('#%d\n' % len(rows))
    for r in rows:
        out.write('\t'.join(canon(v) for v in r) + '\n')
out.close()
)PY";

TEST_F(SqlDifferentialTest, RandomSelectsAgreeWithSqlite) {
    const QString python = sqlpeer::PythonPath();
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed: no peer to compare with";

    QJsonObject data;
    unsigned seed = 31;
    for (const TSource& source : kSources) {
        const std::vector<TRow> rows = MakeRows(source.Rows, seed++);
        CreateTable(source, rows);
        data.insert(QString::fromLatin1(source.Name), sqlpeer::RowsAsJson(rows));
    }

    TQueryGenerator generator(2026);
    std::vector<TQuery> queries;
    for (int i = 0; i < kQueries; ++i) {
        int slot = i % 10;
        const TSource* source = kSources;
        while (slot >= source->Share) slot -= (source++)->Share;
        queries.push_back(generator.Next(QString::fromLatin1(source->Name)));
    }

    const QString dataFile = path(QStringLiteral("data.json"));
    const QString queryFile = path(QStringLiteral("queries.sql"));
    const QString answerFile = path(QStringLiteral("answers.txt"));
    {
        QFile f(dataFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(data).toJson(QJsonDocument::Compact));
        QFile q(queryFile);
        ASSERT_TRUE(q.open(QIODevice::WriteOnly));
        for (const TQuery& query : queries) q.write((query.Sqlite + u'\n').toUtf8());
    }
    const QString failure = sqlpeer::RunPython(python, kPythonScript, {dataFile, queryFile, answerFile});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    std::vector<TOutcome> theirs;
    {
        QFile f(answerFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        for (int i = 0; i < lines.size();) {
            const QString head = lines[i++];
            if (head.isEmpty()) continue;
            ASSERT_TRUE(head.startsWith(u'#'));
            TOutcome o;
            if (head.startsWith(QStringLiteral("#!"))) {
                o.Error = head.mid(2);
            } else {
                const int n = head.mid(1).toInt();
                for (int r = 0; r < n; ++r) o.Rows << lines[i++];
            }
            theirs.push_back(o);
        }
    }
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
