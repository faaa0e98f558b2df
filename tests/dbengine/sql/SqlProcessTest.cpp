// Two processes on one database file run data-changing statements at the same time: each row is
// changed exactly once whatever the interleaving, every statement counts what it changed, and a
// statement (a SELECT's read locks too) that cannot have its table within the waits it was given
// fails with its lock code.

#include "dbengine/components/ComponentTestSupport.h"
#include "dbengine/sql/ZORQuery.h"
#include "dbengine/sql/ZORRelationalAlgebra.h"
#include "dbengine/sql/ZORSQLModify.h"
#include "dbengine/sql/ZORSQLSelect.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ProcessSupport.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace sql_process_test {

namespace {

constexpr int kRows = 120;

class SqlProcessTest : public comptest::TComponentTest {
protected:
    void SetUp() override {
        TComponentTest::SetUp();
        CreateFile(db());
        database = NewDatabase(QStringLiteral("MDB"), db());
        database->SetMultiUser(true);
        database->Open();
        QString values;
        for (int a = 1; a <= kRows; ++a) values += QStringLiteral("%1(%2, 0, NULL)").arg(a > 1 ? ", " : "").arg(a);
        Run(QStringLiteral("MDB"), QStringLiteral("CREATE TABLE t (a INTEGER, b INTEGER, w VARCHAR(4), INDEX (a))"));
        Run(QStringLiteral("MDB"), QStringLiteral("INSERT INTO t VALUES ") + values);
    }
    void TearDown() override {
        database.reset();
        TComponentTest::TearDown();
    }

    static qint32 Run(const QString& Database, const QString& Sql, const QString& Session = QString(),
                      qint32 LockTries = -1) {
        TZORQuery query;
        if (!Session.isEmpty()) query.SetSessionName(Session);
        query.SetDatabaseName(Database);
        if (LockTries > 0) {
            {
                TZORSQLWaits sqlWaits = query.SQLWaits();
                sqlWaits.TableLockTries = LockTries;
                sqlWaits.TableLockDelayMS = 5;
                query.SetSQLWaits(sqlWaits);
            }
        }
        query.SetSQL(Sql);
        query.ExecSQL();
        return query.RowsAffected();
    }

    // A child process: its own session on the file, running Work; exit code 0 when all went well.
    pid_t Child(const QString& Name, const std::function<int(const QString& Session)>& Work) {
        const QString file = db();
        return proctest::Spawn([=] {
            TZORSession session;
            session.SetSessionName(Name);
            auto theirs = NewDatabase(QStringLiteral("MDB"), file, &session);
            // The other process commits all the while: the open waits for the header as long as a
            // program's would, not the short wait of single-process tests.
            theirs->SetOpenTryCount(4500);
            theirs->SetOpenDelayMS(20);
            theirs->SetMultiUser(true);
            theirs->Open();
            const int code = Work(Name);
            theirs.reset();
            return code;
        });
    }

    std::unique_ptr<TZORDatabase> database;
};

TEST_F(SqlProcessTest, ConcurrentUpdatesAndDeletesChangeEachRowOnce) {
    // One process changes the odd rows one statement at a time, the other the even ones and
    // deletes every tenth row; both contend for the table all the while.
    const auto worker = [](bool Odd) {
        return [Odd](const QString& Session) {
            for (int a = Odd ? 1 : 2; a <= kRows; a += 2) {
                const QString mark = Odd ? QStringLiteral("odd") : QStringLiteral("even");
                if (Run(QStringLiteral("MDB"),
                        QStringLiteral("UPDATE t SET b = b + 1, w = '%1' WHERE a = %2").arg(mark).arg(a), Session) != 1)
                    return 10;
                if (!Odd && a % 10 == 0 &&
                    Run(QStringLiteral("MDB"), QStringLiteral("DELETE FROM t WHERE a = %1").arg(a), Session) != 1)
                    return 11;
            }
            // A statement over the whole table meets rows the other process is still changing.
            if (Odd && Run(QStringLiteral("MDB"), QStringLiteral("UPDATE t SET b = b + 0 WHERE b > 100"), Session) != 0)
                return 12;
            return 0;
        };
    };
    pid_t odd = Child(QStringLiteral("Odd"), worker(true));
    proctest::TChildGuard oddGuard(odd);
    pid_t even = Child(QStringLiteral("Even"), worker(false));
    proctest::TChildGuard evenGuard(even);
    EXPECT_EQ(proctest::Wait(odd), 0);
    EXPECT_EQ(proctest::Wait(even), 0);

    auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
    table->Open();
    int rows = 0;
    for (table->First(); !table->Eof(); table->Next()) {
        ++rows;
        const int a = table->FieldByName(QStringLiteral("a"))->AsInteger();
        SCOPED_TRACE(a);
        EXPECT_NE(a % 10, 0);  // deleted
        EXPECT_EQ(table->FieldByName(QStringLiteral("b"))->AsInteger(), 1);
        EXPECT_EQ(table->FieldByName(QStringLiteral("w"))->AsString(), a % 2 ? QStringLiteral("odd") : QStringLiteral("even"));
    }
    EXPECT_EQ(rows, kRows - kRows / 10);
}

TEST_F(SqlProcessTest, AStatementThatCannotHaveItsTableReportsTheLockCode) {
    // The parent holds the table against writers; the child's statements give up within their
    // waits with the codes of their kinds, then succeed once the table is free.
    auto holder = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
    holder->Open();
    ASSERT_TRUE(holder->Handle()->LockTable(ltXIRW, 1, 0, true));
    proctest::TChannel channel;
    pid_t child = Child(QStringLiteral("Child"), [&](const QString& Session) {
        const auto code = [&](const QString& Sql) {
            return enginetest::NativeError([&] { Run(QStringLiteral("MDB"), Sql, Session, 3); });
        };
        if (code(QStringLiteral("UPDATE t SET b = 5")) != 20223) return 20;
        if (code(QStringLiteral("DELETE FROM t WHERE a = 1")) != 20223) return 21;
        if (code(QStringLiteral("INSERT INTO t SELECT * FROM t WHERE a = 1")) != 20224) return 22;
        channel.ToParent('1');
        if (channel.FromParent() != 'u') return 23;
        if (Run(QStringLiteral("MDB"), QStringLiteral("UPDATE t SET b = 5 WHERE a <= 3"), Session) != 3) return 24;
        return 0;
    });
    proctest::TChildGuard guard(child);
    ASSERT_EQ(channel.FromChild(), '1');
    holder->Handle()->UnlockTable(ltXIRW, true);
    channel.ToChild('u');
    EXPECT_EQ(proctest::Wait(child), 0);
    holder->Close();
    holder->Open();
    int fives = 0;
    for (holder->First(); !holder->Eof(); holder->Next()) fives += holder->FieldByName(QStringLiteral("b"))->AsInteger() == 5;
    EXPECT_EQ(fives, 3);
}

TEST_F(SqlProcessTest, ASelectGivesUpOnATableAnotherProcessWrites) {
    // The SELECT's table is opened while free; then the other process starts writing, and the
    // read locks the SELECT takes next cannot be had until it is done.
    TZORAOTable leaf(QStringLiteral("t"), NewTable(QStringLiteral("MDB"), QStringLiteral("t")), nullptr, QString());
    proctest::TChannel channel;
    pid_t child = Child(QStringLiteral("Writer"), [&](const QString& Session) {
        auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("t"), Session);
        table->Open();
        if (!table->Handle()->LockTable(ltRW, 1, 0, true)) return 30;
        channel.ToParent('1');
        if (channel.FromParent() != 'u') return 31;
        table->Handle()->UnlockTable(ltRW, true);
        channel.ToParent('2');
        return 0;
    });
    proctest::TChildGuard guard(child);
    ASSERT_EQ(channel.FromChild(), '1');
    TZORSQLWaits waits;
    waits.SelectLockTries = 4;
    waits.SelectLockDelayMS = 25;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(enginetest::NativeError([&] { ZORSQLLockTablesForReading(&leaf, waits); }), 20225);
    EXPECT_GE(clock.elapsed(), 3 * 25);
    EXPECT_LT(clock.elapsed(), 5000);
    channel.ToChild('u');
    ASSERT_EQ(channel.FromChild(), '2');
    EXPECT_EQ(enginetest::NativeError([&] { ZORSQLLockTablesForReading(&leaf, waits); }), 0);
    leaf.UnlockTables();
    EXPECT_EQ(proctest::Wait(child), 0);
}

}  // namespace

}  // namespace sql_process_test
