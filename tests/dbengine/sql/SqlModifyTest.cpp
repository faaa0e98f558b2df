// INSERT, UPDATE and DELETE through the query component: the rows they change and count, their
// parse errors with codes, the copy that makes a self-insert stop, row subqueries, rows that move
// along the index the result is read by, the waits for tables other sessions hold (their limits,
// their Abort through the progress window; SELECT's wait for its read locks too) and the retry of
// an UPDATE whose row loop failed.

#include "dbengine/components/ComponentTestSupport.h"
#include "dbengine/sql/ZORQuery.h"
#include "dbengine/sql/ZORRelationalAlgebra.h"
#include "dbengine/sql/ZORSQLModify.h"
#include "dbengine/sql/ZORSQLSelect.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/components/ZORUiServices.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"
#include "platform/dataset/Params.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace sql_modify_test {

using enginetest::MessageOf;
using enginetest::NativeError;

namespace {

class SqlModifyTest : public comptest::TComponentTest {
protected:
    void SetUp() override {
        TComponentTest::SetUp();
        CreateFile(db());
        database = NewDatabase(QStringLiteral("MDB"), db());
        database->SetMultiUser(true);
        database->Open();
        MakeTable(QStringLiteral("t"), {{1, 10, QStringLiteral("x")},
                                        {2, 20, QStringLiteral("y")},
                                        {3, 30, QStringLiteral("z")},
                                        {4, QVariant(), QStringLiteral("x")},
                                        {5, 20, QStringLiteral("y")}});
        MakeTable(QStringLiteral("u"), {{2, 200, QStringLiteral("p")},
                                        {4, 400, QStringLiteral("q")},
                                        {9, 900, QStringLiteral("s")}});
    }
    void TearDown() override {
        other.reset();
        otherDatabase.reset();
        otherSession.reset();
        database.reset();
        TComponentTest::TearDown();
    }

    void MakeTable(const QString& Name, const QList<QVariantList>& Rows, const QString& IndexOn = QString()) {
        auto table = NewTable(QStringLiteral("MDB"), Name);
        TZORAdvFieldDefs& f = table->AdvFieldDefs();
        f.Add(QStringLiteral("a"), aftInteger);
        f.Add(QStringLiteral("b"), aftInteger);
        f.Add(QStringLiteral("c"), aftString, 10);
        table->CreateTable();
        if (!IndexOn.isEmpty()) table->AddIndex(QStringLiteral("By") + IndexOn, IndexOn);
        table->Open();
        for (const QVariantList& row : Rows) table->AppendRecord(row);
        table->Close();
    }

    std::unique_ptr<TZORQuery> NewQuery(const QString& Sql) {
        auto query = std::make_unique<TZORQuery>();
        query->SetDatabaseName(QStringLiteral("MDB"));
        query->SetSQL(Sql);
        return query;
    }

    // Runs Sql and returns the rows it affected.
    qint32 Exec(const QString& Sql) {
        auto query = NewQuery(Sql);
        query->ExecSQL();
        return query->RowsAffected();
    }

    // The table's rows sorted, values joined by "|", a null as "-".
    QStringList Rows(const QString& Name) {
        auto table = NewTable(QStringLiteral("MDB"), Name);
        table->Open();
        QStringList rows;
        for (table->First(); !table->Eof(); table->Next()) {
            QStringList values;
            for (int i = 0; i < table->Fields().Count(); ++i) {
                TField* f = table->Fields().Fields(i);
                values << (f->IsNull() ? QStringLiteral("-") : f->AsString());
            }
            rows << values.join(u'|');
        }
        table->Close();
        rows.sort();
        return rows;
    }

    // A second session on the same file, as another process would have, with t open.
    TZORTable* OpenOther(const QString& Table = QStringLiteral("t")) {
        otherSession = std::make_unique<TZORSession>();
        otherSession->SetSessionName(QStringLiteral("Other"));
        otherDatabase = NewDatabase(QStringLiteral("MDB"), db(), otherSession.get());
        otherDatabase->SetMultiUser(true);
        other = NewTable(QStringLiteral("MDB"), Table, QStringLiteral("Other"));
        other->Open();
        return other.get();
    }

    std::unique_ptr<TZORDatabase> database;
    std::unique_ptr<TZORSession> otherSession;
    std::unique_ptr<TZORDatabase> otherDatabase;
    std::unique_ptr<TZORTable> other;
};

struct TChangeCase {
    const char* Sql;
    qint32 Affected;
    QStringList Table;  // t afterwards, sorted
};

TEST_F(SqlModifyTest, StatementsChangeAndCountTheirRows) {
    const TChangeCase cases[] = {
        {"INSERT INTO t VALUES (6, 60, 'q'), (7, 70, 'r')", 2,
         {"1|10|x", "2|20|y", "3|30|z", "4|-|x", "5|20|y", "6|60|q", "7|70|r"}},
        {"INSERT INTO t (c, a) VALUES ('k', 9)", 1, {"1|10|x", "2|20|y", "3|30|z", "4|-|x", "5|20|y", "9|-|k"}},
        {"INSERT INTO t (a, b, c) VALUES (8, 2 * 4, 'e' || 'f')", 1,
         {"1|10|x", "2|20|y", "3|30|z", "4|-|x", "5|20|y", "8|8|ef"}},
        {"INSERT INTO t SELECT * FROM t", 5,
         {"1|10|x", "1|10|x", "2|20|y", "2|20|y", "3|30|z", "3|30|z", "4|-|x", "4|-|x", "5|20|y", "5|20|y"}},
        {"INSERT INTO t (a, c) SELECT a + 100, c FROM u WHERE b > 300", 2,
         {"1|10|x", "104|-|q", "109|-|s", "2|20|y", "3|30|z", "4|-|x", "5|20|y"}},
        {"INSERT INTO t (SELECT a, b, c FROM u WHERE a = 2)", 1,
         {"1|10|x", "2|20|y", "2|200|p", "3|30|z", "4|-|x", "5|20|y"}},
        {"UPDATE t SET b = 0 WHERE b > 15", 3, {"1|10|x", "2|0|y", "3|0|z", "4|-|x", "5|0|y"}},
        {"UPDATE t SET b = b + 1, c = 'w' WHERE a = 1", 1, {"1|11|w", "2|20|y", "3|30|z", "4|-|x", "5|20|y"}},
        {"UPDATE t SET t.b = a * 100", 5, {"1|100|x", "2|200|y", "3|300|z", "4|400|x", "5|500|y"}},
        {"UPDATE t x SET x.c = NULL WHERE x.c = 'x'", 2, {"1|10|-", "2|20|y", "3|30|z", "4|-|-", "5|20|y"}},
        {"UPDATE t SET b = 1 WHERE a > 99", 0, {"1|10|x", "2|20|y", "3|30|z", "4|-|x", "5|20|y"}},
        {"UPDATE t SET (b, c) = (SELECT b, c FROM u WHERE u.a = t.a) WHERE a < 5", 4,
         {"1|-|-", "2|200|p", "3|-|-", "4|400|q", "5|20|y"}},
        {"DELETE FROM t", 5, {}},
        {"DELETE FROM t WHERE b = 20", 2, {"1|10|x", "3|30|z", "4|-|x"}},
        {"DELETE FROM t WHERE c = 'x' OR a > 4", 3, {"2|20|y", "3|30|z"}},
        {"DELETE FROM t WHERE a > 99", 0, {"1|10|x", "2|20|y", "3|30|z", "4|-|x", "5|20|y"}},
    };
    for (const TChangeCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        TearDown();
        SetUp();
        qint32 affected = -1;
        const QString error = MessageOf([&] { affected = Exec(QString::fromLatin1(c.Sql)); });
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(affected, c.Affected);
        QStringList expected = c.Table;
        expected.sort();
        EXPECT_EQ(Rows(QStringLiteral("t")), expected);
    }
}

TEST_F(SqlModifyTest, DeletesThroughAnIndexAndThroughTheResultAlike) {
    // With an index on b the condition is answered by the index, without it by a scan: the two
    // ways the rows are deleted must agree.
    for (const QString& index : {QString(), QStringLiteral("b")}) {
        SCOPED_TRACE(index.toStdString());
        TearDown();
        SetUp();
        auto drop = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
        drop->DeleteTable();
        MakeTable(QStringLiteral("t"),
                  {{1, 10, QStringLiteral("x")}, {2, 20, QStringLiteral("y")}, {3, 20, QStringLiteral("z")},
                   {4, 30, QStringLiteral("x")}},
                  index);
        EXPECT_EQ(Exec(QStringLiteral("DELETE FROM t WHERE b = 20")), 2);
        EXPECT_EQ(Rows(QStringLiteral("t")), QStringList({"1|10|x", "4|30|x"}));
        EXPECT_EQ(Exec(QStringLiteral("DELETE FROM t WHERE b >= 10")), 2);
        EXPECT_TRUE(Rows(QStringLiteral("t")).isEmpty());
    }
}

TEST_F(SqlModifyTest, AnUpdateMovingRowsAlongItsIndexChangesEachOnce) {
    auto drop = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
    drop->DeleteTable();
    QList<QVariantList> rows;
    for (int i = 1; i <= 50; ++i) rows << QVariantList{i, i, QStringLiteral("r")};
    MakeTable(QStringLiteral("t"), rows, QStringLiteral("a"));
    // Each changed row lands further along the index it is found by.
    EXPECT_EQ(Exec(QStringLiteral("UPDATE t SET a = a + 10 WHERE a > 20")), 30);
    // And inside a transaction, where no batch holds the changes back.
    EXPECT_EQ(Exec(QStringLiteral("START TRANSACTION; UPDATE t SET a = a + 100 WHERE a >= 1; COMMIT")), 50);
    QStringList expected;
    for (int i = 1; i <= 50; ++i) expected << QStringLiteral("%1|%2|r").arg(i > 20 ? i + 110 : i + 100).arg(i);
    expected.sort();
    EXPECT_EQ(Rows(QStringLiteral("t")), expected);
}

TEST_F(SqlModifyTest, ASelfInsertDoublesTheTableAndStops) {
    for (int round = 1; round <= 4; ++round)
        EXPECT_EQ(Exec(QStringLiteral("INSERT INTO t SELECT * FROM t")), 5 << (round - 1));
    EXPECT_EQ(Rows(QStringLiteral("t")).size(), 80);
}

TEST_F(SqlModifyTest, ParseErrorsCarryTheirCodes) {
    struct TErrorCase {
        const char* Sql;
        int Code;
        const char* InMessage;
    };
    const TErrorCase cases[] = {
        {"INSERT", 30205, "Unexpected end"},
        {"INSERT t VALUES (1)", 30206, "'INTO'"},
        {"INSERT INTO (1)", 30207, "'('"},
        {"INSERT INTO MEMORY (1)", 30208, "'('"},
        {"INSERT INTO t", 30209, "Unexpected end"},
        {"INSERT INTO f.(1)", 30493, "'('"},
        {"INSERT INTO t PASSWORD x VALUES (1)", 30210, "'x'"},
        {"INSERT INTO t PASSWORD", 30211, "Unexpected end"},
        {"INSERT INTO t (1) VALUES (1)", 2156, "'1'"},
        {"INSERT INTO t (a b) VALUES (1)", 30212, "'b'"},
        {"INSERT INTO t WHERE a = 1", 30213, "line 1, column 15"},
        {"INSERT INTO t VALUES 1", 30214, "'1'"},
        {"INSERT INTO t VALUES", 30203, "Unexpected end"},
        {"INSERT INTO t (a, b) VALUES (1)", 20259, "2 <> 1"},
        {"INSERT INTO t (SELECT a FROM u x y)", 20256, "Missing symbol ')'"},
        {"INSERT INTO t VALUES (1) x", 20260, "'x'"},
        {"UPDATE", 30216, "Blank SQL command"},
        {"UPDATE (b) SET b = 1", 30217, "'('"},
        {"UPDATE t x b = 1", 30220, "'SET'"},
        {"UPDATE t SET b 1", 30221, "'='"},
        {"UPDATE t SET b = 1 c = 2", 30222, "','"},
        {"UPDATE t SET b = 1,", 30223, "Unexpected end"},
        {"UPDATE t SET (b, c d) = (SELECT b, c FROM u)", 30494, "'d'"},
        {"UPDATE t SET (b, c) (SELECT b, c FROM u)", 30495, "'='"},
        {"UPDATE t SET x.b = 1", 30327, "x"},
        {"UPDATE t SET nosuch = 1", 10305, "nosuch"},
        {"INSERT INTO t (a, nosuch) VALUES (1, 2)", 10305, "nosuch"},
        {"DELETE", 30224, "Unexpected end"},
        {"DELETE t", 30184, "'FROM'"},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        auto query = NewQuery(QString::fromLatin1(c.Sql));
        QString message;
        const int code = NativeError([&] {
            try {
                query->ExecSQL();
            } catch (const EZORException& e) {
                message = e.Message();
                throw;
            }
        });
        EXPECT_EQ(code, c.Code) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.InMessage))) << message.toStdString();
    }
    EXPECT_EQ(Rows(QStringLiteral("t")).size(), 5);  // nothing was changed by a refused statement
}

TEST_F(SqlModifyTest, AFailingValuesRowKeepsTheRowsBeforeIt) {
    // The third row holds text where a number belongs.
    const int code = NativeError([&] { Exec(QStringLiteral("INSERT INTO t VALUES (6, 1, 'a'), (7, 2, 'b'), (8, 'no', 'c')")); });
    EXPECT_NE(code, 0);
    EXPECT_EQ(Rows(QStringLiteral("t")).size(), 7);
}

// ---- waits and retries ----------------------------------------------------------------------------

// A progress window that reports each step to the test and says Abort when told to.
class TScriptedWaitUi : public comptest::TScriptedZORUi {
public:
    struct TWindow : ZORWaitWindow {
        TScriptedWaitUi& Ui;
        explicit TWindow(TScriptedWaitUi& U) : Ui(U) {}
        void setProgress(int) override {
            ++Ui.Steps;
            if (Ui.OnStep) Ui.OnStep(Ui.Steps);
        }
        void makeVisible() override {}
        bool terminated() const override { return Ui.AbortAfter > 0 && Ui.Steps >= Ui.AbortAfter; }
        void close() override { ++Ui.Closed; }
    };
    std::unique_ptr<ZORWaitWindow> showWait(const QString& message) override {
        Asked << QStringLiteral("wait:") + message;
        return std::make_unique<TWindow>(*this);
    }
    int Steps = 0;
    int AbortAfter = 0;  // 0: never
    int Closed = 0;
    std::function<void(int)> OnStep;
};

TEST_F(SqlModifyTest, ATableAnotherSessionHoldsIsWaitedForWithinTheLimitsGiven) {
    TZORTable* theirs = OpenOther();
    ASSERT_TRUE(theirs->Handle()->LockTable(ltXIRW, 1, 0, true));
    for (const char* sql : {"DELETE FROM t WHERE a = 1", "UPDATE t SET b = 1", "INSERT INTO t SELECT * FROM u"}) {
        SCOPED_TRACE(sql);
        auto query = NewQuery(QString::fromLatin1(sql));
        {
            TZORSQLWaits sqlWaits = query->SQLWaits();
            sqlWaits.TableLockTries = 5;
            sqlWaits.TableLockDelayMS = 10;
            query->SetSQLWaits(sqlWaits);
        }
        QElapsedTimer clock;
        clock.start();
        const int code = NativeError([&] { query->ExecSQL(); });
        EXPECT_EQ(code, QString::fromLatin1(sql).startsWith(u"INSERT") ? 20224 : 20223);
        EXPECT_LT(clock.elapsed(), 5000);
    }
    theirs->Handle()->UnlockTable(ltXIRW, true);
    EXPECT_EQ(Rows(QStringLiteral("t")).size(), 5);
    EXPECT_EQ(Exec(QStringLiteral("DELETE FROM t WHERE a = 1")), 1);
}

TEST_F(SqlModifyTest, AbortInTheProgressWindowEndsTheWaitAtOnce) {
    TScriptedWaitUi waitUi;
    waitUi.AbortAfter = 3;
    InstallZORUiServices(&waitUi);
    TZORTable* theirs = OpenOther();
    ASSERT_TRUE(theirs->Handle()->LockTable(ltXIRW, 1, 0, true));
    auto query = NewQuery(QStringLiteral("UPDATE t SET b = 1"));  // the defaults: 1,125 tries 80 ms apart
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(NativeError([&] { query->ExecSQL(); }), 20223);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_GE(waitUi.Steps, 3);
    EXPECT_EQ(waitUi.Closed, 1);
    theirs->Handle()->UnlockTable(ltXIRW, true);
    InstallZORUiServices(&ui);
}

// A SELECT opens its tables first and then locks them for reading all at once: another session
// that takes a table in between (as a writer starting its statement does) makes it wait there.
// The leaf is opened while the table is free; the other session's read-write lock then keeps
// readers out.
TEST_F(SqlModifyTest, ASelectWaitsForItsReadLocksWithinTheLimitsGiven) {
    TScriptedWaitUi waitUi;
    InstallZORUiServices(&waitUi);
    TZORAOTable leaf(QStringLiteral("t"), NewTable(QStringLiteral("MDB"), QStringLiteral("t")), nullptr, QString());
    TZORTable* theirs = OpenOther();
    ASSERT_TRUE(theirs->Handle()->LockTable(ltRW, 1, 0, true));
    TZORSQLWaits waits;
    waits.SelectLockTries = 5;
    waits.SelectLockDelayMS = 20;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(NativeError([&] { ZORSQLLockTablesForReading(&leaf, waits); }), 20225);
    // One pause between each two tries, through the progress window, and no more.
    EXPECT_GE(clock.elapsed(), 4 * 20);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_GE(waitUi.Steps, 4);
    EXPECT_EQ(waitUi.Closed, 1);
    EXPECT_EQ(waitUi.Asked, QStringList({"wait:Waiting for a table locked by another user..."}));

    // Once the table is free the first try has it, without a window.
    theirs->Handle()->UnlockTable(ltRW, true);
    waitUi.Asked.clear();
    EXPECT_EQ(NativeError([&] { ZORSQLLockTablesForReading(&leaf, waits); }), 0);
    EXPECT_TRUE(waitUi.Asked.isEmpty());
    leaf.UnlockTables();
    // The other session can write again: the failed tries left no read lock behind.
    EXPECT_TRUE(theirs->Handle()->LockTable(ltRW, 1, 0, true));
    theirs->Handle()->UnlockTable(ltRW, true);
    InstallZORUiServices(&ui);
}

TEST_F(SqlModifyTest, AbortInTheProgressWindowEndsASelectsWaitAtOnce) {
    TScriptedWaitUi waitUi;
    waitUi.AbortAfter = 3;
    InstallZORUiServices(&waitUi);
    TZORAOTable leaf(QStringLiteral("t"), NewTable(QStringLiteral("MDB"), QStringLiteral("t")), nullptr, QString());
    TZORTable* theirs = OpenOther();
    ASSERT_TRUE(theirs->Handle()->LockTable(ltRW, 1, 0, true));
    const TZORSQLWaits defaults;  // 900 tries 100 ms apart
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(NativeError([&] { ZORSQLLockTablesForReading(&leaf, defaults); }), 20225);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_GE(waitUi.Steps, 3);
    EXPECT_EQ(waitUi.Closed, 1);
    theirs->Handle()->UnlockTable(ltRW, true);
    InstallZORUiServices(&ui);
}

TEST_F(SqlModifyTest, AnUpdateRetriedAfterFailuresCountsOnlyTheLastAttempt) {
    TScriptedWaitUi waitUi;
    InstallZORUiServices(&waitUi);
    // The other session edits the row of a = 3, so every attempt fails on it until that edit ends
    // during the second pause between attempts.
    TZORTable* theirs = OpenOther();
    theirs->First();
    while (!theirs->Eof() && theirs->FieldByName(QStringLiteral("a"))->AsInteger() != 3) theirs->Next();
    theirs->Edit();
    int pauses = 0;
    waitUi.OnStep = [&](int) {
        if (++pauses == 2 && theirs->State() == dsEdit) theirs->Cancel();
    };
    auto query = NewQuery(QStringLiteral("UPDATE t SET b = a * 2"));
    {
        TZORCursorLockWaits lockWaits = query->LockWaits();
        lockWaits.RecordTries = 1;
        lockWaits.RecordDelayMS = 1;
        query->SetLockWaits(lockWaits);
    }
    {
        TZORSQLWaits sqlWaits = query->SQLWaits();
        sqlWaits.UpdateRetryDelayMS = 1;
        query->SetSQLWaits(sqlWaits);
    }
    query->ExecSQL();
    EXPECT_EQ(query->RowsAffected(), 5);
    EXPECT_EQ(Rows(QStringLiteral("t")), QStringList({"1|2|x", "2|4|y", "3|6|z", "4|8|x", "5|10|y"}));
    EXPECT_GE(pauses, 2);

    // With fewer attempts than failures the last failure reaches the caller and nothing changed.
    theirs->First();
    theirs->Edit();
    waitUi.OnStep = nullptr;
    auto failing = NewQuery(QStringLiteral("UPDATE t SET b = 0"));
    {
        TZORCursorLockWaits lockWaits = failing->LockWaits();
        lockWaits.RecordTries = 1;
        lockWaits.RecordDelayMS = 1;
        failing->SetLockWaits(lockWaits);
    }
    {
        TZORSQLWaits sqlWaits = failing->SQLWaits();
        sqlWaits.UpdateAttempts = 2;
        sqlWaits.UpdateRetryDelayMS = 1;
        failing->SetSQLWaits(sqlWaits);
    }
    EXPECT_ANY_THROW(failing->ExecSQL());
    theirs->Cancel();
    EXPECT_EQ(Rows(QStringLiteral("t")), QStringList({"1|2|x", "2|4|y", "3|6|z", "4|8|x", "5|10|y"}));
    InstallZORUiServices(&ui);
}

// ---- statements a data set's provider hands it ----------------------------------------------------

// Statements run through a table component: on its database, with the parameters the caller gives
// (a copy: the caller's list stays as it was), counting the rows they change.
TEST_F(SqlModifyTest, AProviderStatementRunsOnTheDataSetsDatabaseWithItsParameters) {
    // As the program does at start-up, before any query exists.
    ZORDefaultSession()->SetEnvironment(ZORStandardEnvironment());
    auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
    TParams params;
    params.CreateParam(ftInteger, QStringLiteral("nb"), ptInput)->SetAsInteger(77);
    params.CreateParam(ftString, QStringLiteral("c"), ptInput)->SetAsString(QStringLiteral("y"));
    EXPECT_EQ(table->PSExecuteStatement(QStringLiteral("UPDATE t SET b = :nb WHERE c = :c"), &params), 2);
    EXPECT_EQ(Rows(QStringLiteral("t")), (QStringList{"1|10|x", "2|77|y", "3|30|z", "4|-|x", "5|77|y"}));
    ASSERT_EQ(params.Count(), 2);
    EXPECT_EQ(params[0]->AsInteger(), 77);

    // Unnamed parameters take the caller's values in order; the overload with a result set
    // changes rows just the same.
    TParams row;
    row.CreateParam(ftInteger, QString(), ptInput)->SetAsInteger(8);
    row.CreateParam(ftString, QString(), ptInput)->SetAsString(QStringLiteral("n"));
    std::unique_ptr<TDataSet> result;
    EXPECT_EQ(table->PSExecuteStatement(QStringLiteral("INSERT INTO t (a, c) VALUES (?, ?)"), &row, result),
              1);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(Exec(QStringLiteral("DELETE FROM t WHERE a = 8 AND c = 'n' AND b IS NULL")), 1);

    // Without parameters; the table's in-memory setting sends the statement to that database.
    auto memory = NewTable(QStringLiteral("MEMORY"), QStringLiteral("m"));
    memory->AdvFieldDefs().Add(QStringLiteral("a"), aftInteger);
    memory->CreateTable();
    EXPECT_EQ(memory->PSExecuteStatement(QStringLiteral("INSERT INTO m VALUES (1), (2), (3)"), nullptr), 3);
    memory->Open();
    EXPECT_EQ(memory->RecordCount(), 3);
    memory->Close();
    EXPECT_EQ(Rows(QStringLiteral("t")).size(), 5);
}

// A SELECT runs as it would through the query, its errors included; no records come back to the
// caller.
TEST_F(SqlModifyTest, AProviderSelectHandsOutNoResultSet) {
    ZORDefaultSession()->SetEnvironment(ZORStandardEnvironment());
    auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
    auto query = NewQuery(QStringLiteral("SELECT * FROM t WHERE b = 20"));
    query->ExecSQL();
    TParams params;
    params.CreateParam(ftInteger, QStringLiteral("b"), ptInput)->SetAsInteger(20);
    std::unique_ptr<TDataSet> result = NewTable(QStringLiteral("MDB"), QStringLiteral("u"));
    EXPECT_EQ(table->PSExecuteStatement(QStringLiteral("SELECT * FROM t WHERE b = :b"), &params, result),
              query->RowsAffected());
    EXPECT_EQ(NativeError([&] {
                  table->PSExecuteStatement(QStringLiteral("SELECT nosuch FROM t WHERE b = :b"), &params,
                                            result);
              }),
              10305);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(Rows(QStringLiteral("t")).size(), 5);
}

// What running the statement raises reaches the caller and changes nothing; without the SQL
// layer's runner the statement is refused.
TEST_F(SqlModifyTest, AProviderStatementsErrorsReachTheCaller) {
    ZORDefaultSession()->SetEnvironment(ZORStandardEnvironment());
    auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
    EXPECT_EQ(NativeError([&] { table->PSExecuteStatement(QStringLiteral("UPDATE t SET b 1"), nullptr); }),
              30221);
    EXPECT_NE(NativeError([&] { table->PSExecuteStatement(QStringLiteral("DELETE FROM nosuch"), nullptr); }),
              0);
    TParams wrong;
    wrong.CreateParam(ftInteger, QStringLiteral("a"), ptInput)->SetAsInteger(1);
    EXPECT_EQ(NativeError([&] {
                  table->PSExecuteStatement(QStringLiteral("INSERT INTO t (a, nosuch) VALUES (:a, 2)"),
                                            &wrong);
              }),
              10305);
    ZORDefaultSession()->SetEnvironment(TZOREnvironment());
    const int refused =
        NativeError([&] { table->PSExecuteStatement(QStringLiteral("DELETE FROM t"), nullptr); });
    EXPECT_EQ(refused, 30064);
    EXPECT_EQ(Rows(QStringLiteral("t")).size(), 5);
    // Making a query gives no session a runner; the environment does.
    TZORQuery().Disconnect();
    EXPECT_EQ(NativeError([&] { table->PSExecuteStatement(QStringLiteral("DELETE FROM t"), nullptr); }), 30064);
    ZORDefaultSession()->SetEnvironment(ZORStandardEnvironment());
    EXPECT_EQ(table->PSExecuteStatement(QStringLiteral("DELETE FROM t WHERE a > 3"), nullptr), 2);
}

}  // namespace

}  // namespace sql_modify_test
