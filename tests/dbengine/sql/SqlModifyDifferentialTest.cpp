// Random INSERT, UPDATE and DELETE statements applied one after the other to the same typed table
// in the engine (through the query component) and in sqlite3 (python3's built-in module): every
// statement must report the same number of rows affected, and the tables must end up holding the
// same rows. The search conditions are those of the SELECT comparison, under its rules (listed at
// the top of SqlDifferentialTest.cpp); the values set stay inside what both engines store alike:
// no text longer than the column, no division, no real number into an integer column.

#include "dbengine/components/ComponentTestSupport.h"
#include "dbengine/sql/ZORQuery.h"

#include "dbengine/sql/SqlPeerSupport.h"
#include "platform/dataset/Fields.h"

#include <QFile>
#include <QIODevice>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <exception>
#include <vector>

namespace sql_modify_differential_test {

namespace {

constexpr int kStatements = 1000;
constexpr int kInitialRows = 300;

struct TStatement {
    QString Ours;
    QString Sqlite;
};

class TModifyGenerator : public sqlpeer::TConditionGenerator {
public:
    TModifyGenerator(unsigned Seed, int FirstFreeId) : TConditionGenerator(Seed), FNextId(FirstFreeId) {}

    TStatement Next() {
        const unsigned kind = Below(20);
        if (kind < 6) return InsertValues();
        if (kind < 7) return InsertColumns();
        if (kind < 8) return InsertSelect();
        if (kind < 17) return Update();
        return Delete();
    }

private:
    QString Literal(const QString& Text) { return u'\'' + Text + u'\''; }
    QString Word() { return Literal(QString::fromLatin1(sqlpeer::kWords[Below(11)])); }
    QString Double() { return QString::number((int(Below(41)) - 20) * 0.25); }

    TStatement Same(const QString& Text) { return {Text, Text}; }

    TStatement InsertValues() {
        QStringList rows;
        const int n = 1 + int(Below(3));
        for (int i = 0; i < n; ++i) {
            const QString values = QStringList{QString::number(FNextId++), QString::number(Below(40)),
                                               Below(5) ? Int(10) : QStringLiteral("NULL"),
                                               Below(5) ? Double() : QStringLiteral("NULL"),
                                               Below(5) ? Word() : QStringLiteral("NULL"), Word()}
                                       .join(QStringLiteral(", "));
            rows << u'(' + values + u')';
        }
        return Same(QStringLiteral("INSERT INTO D VALUES ") + rows.join(QStringLiteral(", ")));
    }

    TStatement InsertColumns() {
        return Same(QStringLiteral("INSERT INTO D (T, ID, K) VALUES (%1, %2, %3)")
                        .arg(Word())
                        .arg(FNextId++)
                        .arg(Below(40)));
    }

    TStatement InsertSelect() {
        // A few rows copied under new IDs: the source is read whole before the table grows.
        const int offset = 100000 * ++FCopies;
        return Same(QStringLiteral("INSERT INTO D SELECT ID + %1, K, I, F, S, T FROM D WHERE K = %2")
                        .arg(offset)
                        .arg(Below(40)));
    }

    QString Assignment() {
        static const char* const sets[] = {"I = K - 3", "I = -I",     "I = NULL",  "I = 7",        "F = F + 0.5",
                                           "F = -F",    "F = NULL",   "F = I",     "S = 'ab'",     "S = NULL",
                                           "S = T",     "T = 'cab'",  "K = K + 1", "K = 39 - K",   "I = I + K"};
        return QString::fromLatin1(sets[Below(15)]);
    }

    // A condition, narrowed now and then to a band of the indexed key so that fewer rows match.
    sqlpeer::TCondition Where(bool Narrow) {
        sqlpeer::TCondition c = Condition(int(Below(3)));
        if (Narrow || Below(2)) {
            const unsigned low = Below(40);
            const QString band = QStringLiteral("K BETWEEN %1 AND %2 AND ").arg(low).arg(low + Below(Narrow ? 3 : 8));
            c = {band + u'(' + c.Ours + u')', band + u'(' + c.Sqlite + u')'};
        }
        return c;
    }

    TStatement Update() {
        QStringList sets;
        const int n = 1 + int(Below(2));
        for (int i = 0; i < n; ++i) {
            const QString s = Assignment();
            // One column set twice is read differently by the two engines.
            if (!sets.isEmpty() && sets.front().left(1) == s.left(1)) continue;
            sets << s;
        }
        const QString head = QStringLiteral("UPDATE D SET ") + sets.join(QStringLiteral(", "));
        if (Below(10) == 0) return Same(head);
        const sqlpeer::TCondition where = Where(false);
        return {head + QStringLiteral(" WHERE ") + where.Ours, head + QStringLiteral(" WHERE ") + where.Sqlite};
    }

    TStatement Delete() {
        const sqlpeer::TCondition where = Where(true);
        return {QStringLiteral("DELETE FROM D WHERE ") + where.Ours, QStringLiteral("DELETE FROM D WHERE ") + where.Sqlite};
    }

    int FNextId;
    int FCopies = 0;
};

// The SQLite side: the table from a JSON file, then each statement of a file, one a line, answered
// by "#count" (or "#!message"); then "##" and the table's rows.
const char* const kPythonScript = R"PY(
import json, sqlite3, sys
rows = json.load(open(sys.argv[1], encoding='utf-8'))
db = sqlite3.connect(':memory:')
db.execute('PRAGMA case_sensitive_like = ON')
db.execute('CREATE TABLE D (ID INTEGER, K INTEGER, I INTEGER, F REAL, S TEXT, T TEXT)')
db.execute('CREATE INDEX D_k ON D (K)')
db.executemany('INSERT INTO D VALUES (?, ?, ?, ?, ?, ?)', rows)
def canon(v):
    if v is None:
        return 'N'
    if isinstance(v, str):
        return 'S:' + v
    return 'D:' + ('%.12g' % v)
out = open(sys.argv[3], 'w', encoding='utf-8')
for line in open(sys.argv[2], encoding='utf-8').read().splitlines():
    try:
        out.write('#%d\n' % db.execute(line).rowcount)
    except Exception as e:
        out.write('#!' + str(e).replace('\n', ' ') + '\n')
out.write('##\n')
for r in db.execute('SELECT * FROM D'):
    out.write('\t'.join(canon(v) for v in r) + '\n')
out.close()
)PY";

class SqlModifyDifferentialTest : public comptest::TComponentTest {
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

    // Rows affected, or the error's text.
    QString RunOurs(const QString& Sql) {
        TZORQuery query;
        query.SetDatabaseName(QStringLiteral("DIFF"));
        query.SetSQL(Sql);
        try {
            query.ExecSQL();
        } catch (const EZORException& e) {
            return QStringLiteral("!") + e.Message();
        } catch (const std::exception& e) {
            return QStringLiteral("!") + QString::fromUtf8(e.what());
        }
        return QString::number(query.RowsAffected());
    }

    QStringList OurRows() {
        TZORQuery query;
        query.SetDatabaseName(QStringLiteral("DIFF"));
        query.SetSQL(QStringLiteral("SELECT * FROM D"));
        query.Open();
        QStringList rows;
        for (query.First(); !query.Eof(); query.Next()) {
            QStringList values;
            for (int i = 0; i < query.Fields().Count(); ++i) values << sqlpeer::Canonical(query.Fields().Fields(i)->Value());
            rows << values.join(u'\t');
        }
        query.Close();
        rows.sort();
        return rows;
    }

    std::unique_ptr<TZORDatabase> database;
};

TEST_F(SqlModifyDifferentialTest, RandomChangesAgreeWithSqlite) {
    const QString python = sqlpeer::PythonPath();
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed: no peer to compare with";

    const std::vector<sqlpeer::TRow> rows = sqlpeer::MakeRows(kInitialRows, 77);
    auto table = NewTable(QStringLiteral("DIFF"), QStringLiteral("D"));
    sqlpeer::CreateEngineTable(*table, *database, rows);
    table.reset();

    TModifyGenerator generator(2027, kInitialRows + 1);
    std::vector<TStatement> statements;
    for (int i = 0; i < kStatements; ++i) statements.push_back(generator.Next());

    const QString dataFile = path(QStringLiteral("data.json"));
    const QString statementFile = path(QStringLiteral("statements.sql"));
    const QString answerFile = path(QStringLiteral("answers.txt"));
    {
        QFile f(dataFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(sqlpeer::RowsAsJson(rows)).toJson(QJsonDocument::Compact));
        QFile s(statementFile);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        for (const TStatement& st : statements) s.write((st.Sqlite + u'\n').toUtf8());
    }
    const QString failure = sqlpeer::RunPython(python, kPythonScript, {dataFile, statementFile, answerFile});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    QStringList counts, theirRows;
    {
        QFile f(answerFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        int i = 0;
        for (; i < lines.size() && lines[i] != u"##"; ++i) counts << lines[i].mid(1);
        for (++i; i < lines.size(); ++i) theirRows << lines[i];
    }
    ASSERT_EQ(counts.size(), qsizetype(statements.size()));
    theirRows.sort();

    int disagreements = 0, changed = 0;
    QString report;
    for (size_t i = 0; i < statements.size(); ++i) {
        // A statement sqlite3 refuses means the generator left the shared subset.
        ASSERT_FALSE(counts[qsizetype(i)].startsWith(u'!'))
            << "sqlite3 refused: " << statements[i].Sqlite.toStdString() << "\n  " << counts[qsizetype(i)].toStdString();
        const QString ours = RunOurs(statements[i].Ours);
        changed += counts[qsizetype(i)].toInt();
        if (ours == counts[qsizetype(i)]) continue;
        if (++disagreements <= 5)
            report += QStringLiteral("#%1 %2\n  engine: %3, sqlite3: %4\n")
                          .arg(i)
                          .arg(statements[i].Ours, ours, counts[qsizetype(i)]);
    }
    EXPECT_EQ(disagreements, 0) << report.toStdString();
    const QStringList ourRows = OurRows();
    EXPECT_EQ(ourRows.size(), theirRows.size());
    int differentRows = 0;
    for (qsizetype i = 0; i < std::min(ourRows.size(), theirRows.size()); ++i)
        if (ourRows[i] != theirRows[i] && ++differentRows <= 5)
            ADD_FAILURE() << "row " << i << "\n  engine:  " << ourRows[i].toStdString()
                          << "\n  sqlite3: " << theirRows[i].toStdString();
    EXPECT_EQ(differentRows, 0);
    // The statements must really change the table, not miss it.
    EXPECT_GT(changed, kStatements);
    EXPECT_GT(ourRows.size(), 100);
}

}  // namespace

}  // namespace sql_modify_differential_test
