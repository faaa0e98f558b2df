// Scripts and single statements through the query component: several statements in one text, the
// errors of the dispatch and of SELECT with their codes, the shape of a SELECT's result (column
// names, ORDER BY, TOP, DISTINCT, INTO), live and read-only results, the component's own life
// (Prepare, ExecSQL, parameters, rows affected, master-detail) and subqueries inside conditions and
// expressions.

#include "dbengine/components/ComponentTestSupport.h"
#include "dbengine/sql/ZORQuery.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORException.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Fields.h"
#include "platform/dataset/Params.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sql_script_test {

using enginetest::MessageOf;
using enginetest::NativeError;

namespace {

// Fixture for the tests below. SetUp gives a test its own database with the small tables t and u,
// and the helpers build queries and turn results into string lists that can be compared in one
// EXPECT. Expected values in the tests are worked out from the rows written in SetUp, so a changed
// row there changes many of them.
class SqlScriptTest : public comptest::TComponentTest {
protected:
    // The order matters: the file has to exist before the database opens on it, and MakeTable
    // reaches the open database by the name "MDB" given here. The base SetUp runs first, before
    // db() and the New helpers are used.
    void SetUp() override {
        TComponentTest::SetUp();
        CreateFile(db());
        database = NewDatabase(QStringLiteral("MDB"), db());
        database->Open();
        // t: a integer, b integer (one null), c text; three columns in all.
        MakeTable(QStringLiteral("t"), {{1, 10, QStringLiteral("x")},
                                        {2, 20, QStringLiteral("y")},
                                        {3, 30, QStringLiteral("z")},
                                        {4, QVariant(), QStringLiteral("x")},
                                        {5, 20, QStringLiteral("y")}});
        // u: the subqueries' other table.
        MakeTable(QStringLiteral("u"), {{2, 200, QStringLiteral("p")},
                                        {4, 400, QStringLiteral("q")},
                                        {4, 401, QStringLiteral("r")},
                                        {9, 900, QStringLiteral("s")}});
    }
    // The database goes before the base class cleans up, the reverse of SetUp. Queries and tables
    // are locals of the tests, so they are already destroyed when this runs.
    void TearDown() override {
        database.reset();
        TComponentTest::TearDown();
    }

    // Makes a table with the fixed columns a, b and c, so the values of a row must come in that
    // order. An empty QVariant becomes a null field: row 4 of t reads back as "4|-|x". The table
    // is closed again, and tests reach it by name.
    void MakeTable(const QString& Name, const QList<QVariantList>& Rows) {
        auto table = NewTable(QStringLiteral("MDB"), Name);
        TZORAdvFieldDefs& f = table->AdvFieldDefs();
        f.Add(QStringLiteral("a"), aftInteger);
        f.Add(QStringLiteral("b"), aftInteger);
        f.Add(QStringLiteral("c"), aftString, 10);
        table->CreateTable();
        table->Open();
        // Rows are stored in the order of the list. Several tests select without ORDER BY and
        // expect that order back, for example 1 then 2 for a < 3.
        for (const QVariantList& row : Rows) table->AppendRecord(row);
        table->Close();
    }

    // A table of one integer column n holding 1 to Count.
    void MakeNumbers(const QString& Name, int Count) {
        auto table = NewTable(QStringLiteral("MDB"), Name);
        table->AdvFieldDefs().Add(QStringLiteral("n"), aftInteger);
        table->CreateTable();
        table->Open();
        for (int i = Count; i >= 1; --i) table->AppendRecord({i});  // stored backwards: order is the query's
        table->Close();
    }

    // Returns a closed query on the test database. With an empty Sql the text is never set at all,
    // which the test of missing text relies on. Tests that need a property set before opening, or
    // expect a failure, start from here and not from Open.
    std::unique_ptr<TZORQuery> NewQuery(const QString& Sql = QString()) {
        auto query = std::make_unique<TZORQuery>();
        query->SetDatabaseName(QStringLiteral("MDB"));
        if (!Sql.isEmpty()) query->SetSQL(Sql);
        return query;
    }

    // For statements that should succeed. When Open throws, the query is destroyed with the
    // exception and the caller gets nothing back, so tests that look at a query after a failure
    // use NewQuery and open it themselves.
    std::unique_ptr<TZORQuery> Open(const QString& Sql) {
        auto query = NewQuery(Sql);
        query->Open();
        return query;
    }

    // Every row from the first, values joined by "|", a null as "-".
    static QStringList Rows(TDataSet& Data) {
        QStringList rows;
        // Starting with First makes the helper repeatable on the same result, whatever row the
        // cursor stood on. It leaves the cursor past the last row, so a test that goes on to edit
        // has to call First again.
        for (Data.First(); !Data.Eof(); Data.Next()) {
            QStringList values;
            for (int i = 0; i < Data.Fields().Count(); ++i) {
                TField* f = Data.Fields().Fields(i);
                // A null is told apart from an empty text, which gives nothing between the bars. A
                // field holding the text "-" would look like a null, so the test data avoids it.
                values << (f->IsNull() ? QStringLiteral("-") : f->AsString());
            }
            rows << values.join(u'|');
        }
        return rows;
    }

    static QStringList FieldNames(TDataSet& Data) {
        QStringList names;
        for (int i = 0; i < Data.Fields().Count(); ++i) names << Data.Fields().Fields(i)->FieldName();
        return names;
    }

    // Reads a stored table through a fresh table component, not through the query under test. That
    // shows what really reached the table, apart from anything the query's own result still holds.
    QStringList TableRows(const QString& Database, const QString& Name) {
        auto table = NewTable(Database, Name);
        table->Open();
        QStringList rows = Rows(*table);
        table->Close();
        return rows;
    }

    // Kept in the fixture, not in a test, so that it stays open for the whole test and TearDown
    // can release it at a chosen moment.
    std::unique_ptr<TZORDatabase> database;
};

// ---- the dispatch and its errors ----------------------------------------------------------------

struct TErrorCase {
    // Read as Latin-1 by the test that uses it, so plain ASCII is enough here.
    const char* Sql;
    // The native error code the exception must carry. It is compared exactly, while the message is
    // searched for a part only.
    int Code;
    const char* InMessage;  // a part of the message that names what went wrong
};

// Covers errors from different stages: an empty text, an unknown statement word, a token the
// grammar does not expect, and names that are looked up in the tables, such as nosuch with 10305.
// The codes differ even where the wording is alike, so both are checked.
TEST_F(SqlScriptTest, StatementErrorsCarryTheirCodesAndNameTheToken) {
    const TErrorCase cases[] = {
        {"   ", 30145, "Blank SQL command"},
        {"DROP VIEW v", 30149, "'VIEW'"},
        {"DROP", 30150, "Unexpected end of SQL command"},
        {"CREATE VIEW v", 30147, "'VIEW'"},
        {"SELECT a FROM t x y", 20260, "'y'"},
        {"FOO a", 30154, "'FOO'"},
        {"SELECT x.a FROM t", 30327, "x"},
        {"SELECT a FROM t WHERE x.b = 1", 30144, "Search condition is not applicable"},
        {"SELECT * FROM t ORDER BY 5", 20243, "5"},
        {"SELECT a FROM t ORDER BY nosuch", 30195, "nosuch"},
        {"SELECT a, FROM t", 30160, "FROM"},
        {"SELECT a b c", 30184, "'c'"},
        {"SELECT a t", 30161, "Unexpected end of SQL command"},
        {"SELECT TOP x a FROM t", 30158, "x"},
        {"SELECT nosuch FROM t", 10305, "nosuch"},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        auto query = NewQuery(QString::fromLatin1(c.Sql));
        // The same query object is opened once for the code and again for the message. A failed
        // Open must therefore leave it closed and ready to fail in the same way a second time.
        EXPECT_EQ(NativeError([&] { query->Open(); }), c.Code);
        EXPECT_TRUE(MessageOf([&] { query->Open(); }).contains(QString::fromLatin1(c.InMessage)))
            << MessageOf([&] { query->Open(); }).toStdString();
        EXPECT_FALSE(query->Active());
    }
}

TEST_F(SqlScriptTest, ParserMessagesGiveLineAndColumn) {
    auto query = NewQuery(QStringLiteral("SELECT a\nFROM t x y"));
    const QString message = MessageOf([&] { query->Open(); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("End of SQL command expected, but 'y' found at line 2, column ")))
        << message.toStdString();
}

// Brackets around the whole statement must not hide that it is a SELECT: it still opens with a
// cursor and rows.
TEST_F(SqlScriptTest, ParenthesisedQueryIsAQuery) {
    auto query = Open(QStringLiteral("(SELECT a FROM t WHERE a < 3)"));
    EXPECT_EQ(Rows(*query), QStringList({QStringLiteral("1"), QStringLiteral("2")}));
}

// The two SELECTs give different columns, so the field names alone show which one the cursor
// belongs to: c and b come from the second, a would come from the first.
TEST_F(SqlScriptTest, LastSelectOfAScriptGivesTheCursor) {
    auto query = Open(QStringLiteral("SELECT a FROM t; SELECT c, b FROM t WHERE a = 2"));
    EXPECT_EQ(FieldNames(*query), QStringList({QStringLiteral("c"), QStringLiteral("b")}));
    EXPECT_EQ(Rows(*query), QStringList({QStringLiteral("y|20")}));
    // 0 and not -1, because the script has run; the row a SELECT returns is not counted as
    // affected.
    EXPECT_EQ(query->RowsAffected(), 0);
}

// Table r does not exist until the first statement has run, so the second one cannot be resolved
// for the whole script in advance. The rows with a > 3 are 4 and 5, and the descending order puts
// 5 first.
TEST_F(SqlScriptTest, LaterStatementsSeeWhatEarlierOnesMade) {
    auto query = Open(QStringLiteral("SELECT a, c INTO r FROM t WHERE a > 3;\nSELECT * FROM r ORDER BY a DESC"));
    EXPECT_EQ(Rows(*query), QStringList({QStringLiteral("5|y"), QStringLiteral("4|x")}));
}

// A script is not one unit of work: what the first statement did stays when the second fails. The
// query is opened just once here, since another Open would run the SELECT INTO again over the
// table it already made.
TEST_F(SqlScriptTest, FailureInTheSecondStatementKeepsTheFirstsWork) {
    auto query = NewQuery(QStringLiteral("SELECT a INTO kept FROM t WHERE a < 3; SELECT nosuch FROM t"));
    EXPECT_EQ(NativeError([&] { query->Open(); }), 10305);
    EXPECT_TRUE(database->TableExists(QStringLiteral("kept")));
    EXPECT_EQ(TableRows(QStringLiteral("MDB"), QStringLiteral("kept")), QStringList({QStringLiteral("1"), QStringLiteral("2")}));
}

// The three blocks share one database and build on each other, so their order matters: rows
// deleted in one block are gone in the next.
TEST_F(SqlScriptTest, RowsAffectedAddUpOverAScript) {
    {
        // The last statement is not a SELECT: no cursor, the total is what DELETE removed.
        auto query = NewQuery(QStringLiteral("SELECT a FROM t; DELETE FROM t WHERE b = 20"));
        query->ExecSQL();
        // Rows 2 and 5 have b = 20, so DELETE counts 2 and the SELECT before it adds nothing. That
        // leaves 3 of the 5 rows in t.
        EXPECT_EQ(query->RowsAffected(), 2);
        EXPECT_EQ(TableRows(QStringLiteral("MDB"), QStringLiteral("t")).size(), 3);
    }
    {
        auto query = Open(QStringLiteral("DELETE FROM u WHERE a = 4; SELECT * FROM u"));
        // Two rows of u have a = 4. The SELECT that follows returns two rows as well, so a total
        // of 4 would show that returned rows were being counted.
        EXPECT_EQ(query->RowsAffected(), 2);
        EXPECT_EQ(Rows(*query), QStringList({QStringLiteral("2|200|p"), QStringLiteral("9|900|s")}));
    }
    {
        // A failing second statement leaves the first one's deletions in place.
        auto query = NewQuery(QStringLiteral("DELETE FROM t WHERE a = 1; SELECT nosuch FROM t"));
        EXPECT_EQ(NativeError([&] { query->Open(); }), 10305);
        // Rows 2 and 5 already went in the first block and row 1 goes here, which leaves 3 and 4.
        EXPECT_EQ(TableRows(QStringLiteral("MDB"), QStringLiteral("t")),
                  QStringList({QStringLiteral("3|30|z"), QStringLiteral("4|-|x")}));
    }
}

// ---- the shape of a SELECT's result --------------------------------------------------------------

TEST_F(SqlScriptTest, RepeatedColumnsGetTheSmallestFreeNumber) {
    // A repeated name gets the first suffix that no other column uses. In the second case the
    // alias already holds a_1, so the third column becomes a_2. In the third case b lies between
    // the repeats and does not use up a number.
    struct {
        const char* Sql;
        QStringList Names;
        const char* Row;
    } const cases[] = {
        {"SELECT a, a FROM t WHERE a = 1", {"a", "a_1"}, "1|1"},
        {"SELECT a, a AS a_1, a FROM t WHERE a = 1", {"a", "a_1", "a_2"}, "1|1|1"},
        {"SELECT a, b, a, a FROM t WHERE a = 1", {"a", "b", "a_1", "a_2"}, "1|10|1|1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        auto query = Open(QString::fromLatin1(c.Sql));
        EXPECT_EQ(FieldNames(*query), c.Names);
        EXPECT_EQ(Rows(*query), QStringList({QString::fromLatin1(c.Row)}));
    }
}

// A null sorts before all values going up and after them going down, so row 4 comes first in the
// first case and last in the second.
TEST_F(SqlScriptTest, OrderByNameOrNumber) {
    // Rows 2 and 5 tie with b = 20, and the second key decides between them. A number counts the
    // items of the select list, not the columns of the table: in the third case 2 means a, which
    // gives x|4 before x|1, while b descending would put row 1 first, since row 4 has a null
    // there.
    struct {
        const char* Sql;
        QStringList Rows;
    } const cases[] = {
        {"SELECT * FROM t ORDER BY 2, 1", {"4|-|x", "1|10|x", "2|20|y", "5|20|y", "3|30|z"}},
        {"SELECT a, b FROM t ORDER BY b DESC, a", {"3|30", "2|20", "5|20", "1|10", "4|-"}},
        {"SELECT c AS name, a FROM t ORDER BY name DESC, 2 DESC", {"z|3", "y|5", "y|2", "x|4", "x|1"}},
        {"SELECT a + 1 AS p FROM t ORDER BY p DESC", {"6", "5", "4", "3", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        auto query = Open(QString::fromLatin1(c.Sql));
        EXPECT_EQ(Rows(*query), c.Rows);
    }
}

// The form TOP count, first numbers rows from 1 in the sorted order: TOP 10, 5 gives the ten rows
// 5 to 14. Fewer rows come when the table ends first, and none when the start lies past the end.
TEST_F(SqlScriptTest, TopTakesCountFromFirstRowInOrder) {
    // The rows are stored from 20 down to 1, so the ascending cases show that TOP cuts after the
    // sort. Cutting first would give 20, 19 and 18 for TOP 3.
    MakeNumbers(QStringLiteral("n"), 20);
    struct {
        const char* Sql;
        // Both ends are included. TOP 10, 15 asks for rows up to 24, but the table has 20, so To
        // is 20.
        int From, To;  // the numbers expected, none when From > To
        // Multiplies the expected numbers where the statement computes its column: rows 2 to 5
        // times 10 give 20, 30, 40 and 50.
        int Factor;
    } const cases[] = {
        {"SELECT TOP 10, 5 n FROM n ORDER BY n", 5, 14, 1},
        {"SELECT TOP 3 n FROM n ORDER BY n", 1, 3, 1},
        {"SELECT TOP 0 n FROM n ORDER BY n", 1, 0, 1},
        {"SELECT TOP 10, 15 n FROM n ORDER BY n", 15, 20, 1},
        {"SELECT TOP 5, 30 n FROM n ORDER BY n", 1, 0, 1},
        {"SELECT TOP 4, 2 n * 10 AS m FROM n ORDER BY m", 2, 5, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        QStringList expected;
        // With From above To the loop does not run and the expected list stays empty, which stands
        // for a result that opens without rows.
        for (int i = c.From; i <= c.To; ++i) expected << QString::number(i * c.Factor);
        auto query = Open(QString::fromLatin1(c.Sql));
        EXPECT_EQ(Rows(*query), expected);
    }
    // TOP 3 in descending order gives the three highest.
    auto query = Open(QStringLiteral("SELECT TOP 3 n FROM n ORDER BY n DESC"));
    EXPECT_EQ(Rows(*query), QStringList({QStringLiteral("20"), QStringLiteral("19"), QStringLiteral("18")}));
}

TEST_F(SqlScriptTest, DistinctRemovesRepeatedRows) {
    // Rows are compared by the whole select list after it is computed. For b and c, rows 2 and 5
    // both give 20|y and become one, while the null of row 4 counts as a value of its own. In the
    // last case four different rows all compute 0, so one row is left.
    struct {
        const char* Sql;
        QStringList Rows;
    } const cases[] = {
        {"SELECT DISTINCT c FROM t ORDER BY c", {"x", "y", "z"}},
        {"SELECT DISTINCT b, c FROM t ORDER BY 1", {"-|x", "10|x", "20|y", "30|z"}},
        {"SELECT DISTINCT TOP 2 c FROM t ORDER BY c DESC", {"z", "y"}},
        {"SELECT DISTINCT a - a AS zero FROM t WHERE b IS NOT NULL", {"0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        auto query = Open(QString::fromLatin1(c.Sql));
        EXPECT_EQ(Rows(*query), c.Rows);
    }
}

TEST_F(SqlScriptTest, IntoMemoryWithAndWithoutImmediate) {
    // The plain column lists and the computed ones are both tried, with and without IMMEDIATE.
    // Each case has a target name of its own, so a table left in memory by one case cannot answer
    // for the next.
    struct {
        const char* Sql;
        const char* Table;
    } const cases[] = {
        {"SELECT a, c INTO MEMORY r1 FROM t WHERE a > 3", "r1"},
        {"SELECT a, c INTO MEMORY IMMEDIATE r2 FROM t WHERE a > 3", "r2"},
        {"SELECT a + 0 AS a, c INTO MEMORY r3 FROM t WHERE a > 3", "r3"},
        {"SELECT a + 0 AS a, c INTO MEMORY IMMEDIATE r4 FROM t WHERE a > 3", "r4"},
        // The select list first, under other names than the table's.
        {"SELECT c, a + 0 AS a INTO MEMORY IMMEDIATE r5 FROM t WHERE a > 3", "r5"},
        // Sorted by a column outside the select list: the target still holds only the list.
        {"SELECT a + 0 AS a, c INTO MEMORY IMMEDIATE r6 FROM t WHERE a > 3 ORDER BY b", "r6"},
        {"SELECT a, c INTO MEMORY IMMEDIATE r7 FROM t WHERE a > 3 ORDER BY b DESC", "r7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        auto query = NewQuery(QString::fromLatin1(c.Sql));
        // Run with ExecSQL, since the rows are wanted in the target table and not in a cursor.
        query->ExecSQL();
        const QString name = QString::fromLatin1(c.Table);
        EXPECT_FALSE(database->TableExists(name)) << "an in-memory result must not land in the file";
        // The database name "MEMORY" reaches the in-memory tables. The check above and this one
        // together tell where the result went: not in the file, but here.
        auto table = NewTable(QStringLiteral("MEMORY"), name);
        table->Open();
        const QStringList names = FieldNames(*table);
        // Case r5 lists c before a, so both the expected names and the expected row texts are
        // turned round for it.
        const bool cFirst = name == u"r5";
        EXPECT_EQ(names, cFirst ? QStringList({QStringLiteral("c"), QStringLiteral("a")})
                                : QStringList({QStringLiteral("a"), QStringLiteral("c")}));
        QStringList rows = Rows(*table);
        table->Close();
        // Takes the storage order out of the comparison. The cases sort differently: by b, row 4
        // with its null comes before row 5 going up and after it going down, yet all of them
        // should hold the same two rows.
        rows.sort();
        EXPECT_EQ(rows, cFirst ? QStringList({QStringLiteral("x|4"), QStringLiteral("y|5")})
                               : QStringList({QStringLiteral("4|x"), QStringLiteral("5|y")}));
    }
}

TEST_F(SqlScriptTest, LiveSingleTableResultIsEditableAndComputedOneIsNot) {
    {
        auto query = NewQuery(QStringLiteral("SELECT a, b FROM t WHERE b > 10"));
        // Set while the query is still closed, because Open is where the result becomes a live one
        // or a copy.
        query->SetRequestLive(true);
        query->Open();
        EXPECT_TRUE(query->CanModify());
        // Row 4 is missing because its b is null and so does not satisfy b > 10.
        EXPECT_EQ(Rows(*query), QStringList({QStringLiteral("2|20"), QStringLiteral("3|30"), QStringLiteral("5|20")}));
        // Rows has left the cursor at the end, so the edit needs First to land on the row with a =
        // 2.
        query->First();
        query->Edit();
        query->FieldByName(QStringLiteral("b"))->SetAsInteger(99);
        query->Post();
        query->Close();
        // Index 1 is the second stored row. The table shows 99, so the edit reached t itself, and
        // c, which was not in the select list, kept its y.
        EXPECT_EQ(TableRows(QStringLiteral("MDB"), QStringLiteral("t"))[1], QStringLiteral("2|99|y"));
    }
    // Asking for a live result is a request, not a guarantee: a computed column or a TOP over
    // sorted rows still opens without error, but read only.
    for (const char* sql : {"SELECT a + 1 FROM t", "SELECT TOP 2 a FROM t ORDER BY a"}) {
        SCOPED_TRACE(sql);
        auto query = NewQuery(QString::fromLatin1(sql));
        query->SetRequestLive(true);
        query->Open();
        EXPECT_FALSE(query->CanModify());
    }
    // Not asked live: read only even over a single table.
    auto query = Open(QStringLiteral("SELECT a FROM t"));
    EXPECT_FALSE(query->CanModify());
}

// ---- the query component -------------------------------------------------------------------------

TEST_F(SqlScriptTest, MissingTextIsRefused) {
    // No text was ever set here, which is a different failure from the text that is too short
    // below: 20034 against 30142.
    auto empty = NewQuery();
    EXPECT_EQ(NativeError([&] { empty->ExecSQL(); }), 20034);
    EXPECT_EQ(NativeError([&] { empty->Open(); }), 20034);
    auto tiny = NewQuery(QStringLiteral("S"));
    EXPECT_EQ(NativeError([&] { tiny->Prepare(); }), 30142);
    // 26 is the length of the expected beginning, so whatever follows it in the message is not
    // compared.
    EXPECT_EQ(MessageOf([&] { tiny->Prepare(); }).left(26), QStringLiteral("No SQL statement available"));
    EXPECT_FALSE(tiny->Prepared());
}

// -1 means that nothing has been executed yet, which keeps it apart from a run that changed no
// rows.
TEST_F(SqlScriptTest, RowsAffectedStartsAtMinusOneAndOutlivesUnPrepare) {
    auto query = NewQuery(QStringLiteral("SELECT a INTO r FROM t"));
    EXPECT_EQ(query->RowsAffected(), -1);
    query->Prepare();
    EXPECT_TRUE(query->Prepared());
    query->ExecSQL();
    // The SELECT INTO writes five rows to r and still counts 0; the DELETE below shows the count
    // for a statement that does change rows.
    EXPECT_EQ(query->RowsAffected(), 0);
    query->UnPrepare();
    EXPECT_EQ(query->RowsAffected(), 0);

    auto del = NewQuery(QStringLiteral("DELETE FROM t WHERE a > 2"));
    del->Prepare();
    del->ExecSQL();
    // Rows 3, 4 and 5 have a > 2.
    EXPECT_EQ(del->RowsAffected(), 3);
    del->UnPrepare();
    EXPECT_EQ(del->RowsAffected(), 3);
}

// The expression a + 0 makes the result a computed one, so it is a copy and not a view of t. The
// row added later has b = 20 and so belongs in the result, but it appears after Refresh has run
// the statement again.
TEST_F(SqlScriptTest, RefreshOfAReadOnlyResultRunsTheSelectAgain) {
    auto query = Open(QStringLiteral("SELECT a + 0 AS a FROM t WHERE b = 20"));
    EXPECT_EQ(Rows(*query), QStringList({QStringLiteral("2"), QStringLiteral("5")}));
    auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
    table->Open();
    table->AppendRecord({6, 20, QStringLiteral("w")});
    table->Close();
    EXPECT_EQ(Rows(*query).size(), 2);  // a copied result does not see the new row by itself
    query->Refresh();
    EXPECT_EQ(Rows(*query), QStringList({QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("6")}));
    // ExecSQL needs a closed query.
    EXPECT_TRUE(comptest::FrameworkMessage([&] { query->ExecSQL(); })
                    .contains(QStringLiteral("Cannot perform this operation on an open dataset")));
}

TEST_F(SqlScriptTest, PreparedQueryRunsAgainWithNewParameterValues) {
    auto query = NewQuery(QStringLiteral("SELECT a FROM t WHERE b = :b AND c = :c ORDER BY a"));
    // The parameters are known from the text as soon as it is set, before Prepare is called.
    ASSERT_EQ(query->ParamCount(), 2);
    // Prepared once for all three runs. Between them the query is closed and just the parameter
    // values change.
    query->Prepare();
    query->ParamByName(QStringLiteral("b"))->SetAsInteger(20);
    query->ParamByName(QStringLiteral("c"))->SetAsString(QStringLiteral("y"));
    query->Open();
    EXPECT_EQ(Rows(*query), QStringList({QStringLiteral("2"), QStringLiteral("5")}));
    query->Close();
    // By number, in the order of the text.
    query->Params()[0]->SetAsInteger(10);
    query->Params()[1]->SetAsString(QStringLiteral("x"));
    query->Open();
    // Row 1 alone has b = 10 and c = x.
    EXPECT_EQ(Rows(*query), QStringList({QStringLiteral("1")}));
    query->Close();
    // A null parameter is a typed null constant: under the engine's rule for null constants it
    // matches the rows whose field is null.
    query->Params()[0]->Clear();
    query->Open();
    // Parameter c still holds x from the run before, and row 4 is the one with a null b and c = x.
    // If a null matched nothing, as in a plain SQL comparison, the result would be empty.
    EXPECT_EQ(Rows(*query), QStringList({QStringLiteral("4")}));
    EXPECT_EQ(NativeError([&] { query->Prepare(); }), 30141);  // open: cannot be prepared again
}

TEST_F(SqlScriptTest, ChangingTheTextKeepsValuesOfParametersThatStay) {
    auto query = NewQuery(QStringLiteral("SELECT a FROM t WHERE b = :b"));
    // Given under the first text and not set again after SetSQL. Row 3 in the result below comes
    // from this value; row 1 comes from the new parameter a.
    query->ParamByName(QStringLiteral("b"))->SetAsInteger(30);
    query->SetSQL(QStringLiteral("SELECT a FROM t WHERE b = :b OR a = :a"));
    ASSERT_EQ(query->ParamCount(), 2);
    query->ParamByName(QStringLiteral("a"))->SetAsInteger(1);
    query->Open();
    EXPECT_EQ(Rows(*query), QStringList({QStringLiteral("1"), QStringLiteral("3")}));
    // A ":" inside a double-quoted name is not a parameter.
    query->SetSQL(QStringLiteral("SELECT a AS \"x:y\" FROM t WHERE a = :a"));
    // Just :a is left. The parameter b is gone with the old text, and counting the colon in the
    // quoted name would give 2.
    EXPECT_EQ(query->ParamCount(), 1);
}

// A parameter can stand for the table name as well as for a value. Such a name may also carry a
// database path in double quotes, and then the folder decides whether it is accepted.
TEST_F(SqlScriptTest, TableNamedByAParameterStaysInTheDatabaseFolder) {
    auto query = NewQuery(QStringLiteral("SELECT a FROM :tab WHERE a = 1"));
    query->ParamByName(QStringLiteral("tab"))->SetAsString(QStringLiteral("t"));
    query->Open();
    EXPECT_EQ(Rows(*query), QStringList({QStringLiteral("1")}));
    query->Close();
    // Another database file elsewhere is refused before it is opened.
    query->ParamByName(QStringLiteral("tab"))->SetAsString(QStringLiteral("\"/etc/passwd\".t"));
    // The refusal has its own code, which tells it apart from a failure to open or read the file.
    EXPECT_EQ(NativeError([&] { query->Open(); }), 30239);
    // The same file through its folder is allowed.
    query->ParamByName(QStringLiteral("tab"))->SetAsString(u'"' + db() + QStringLiteral("\".u"));
    query->Open();
    // No row of u has a = 1, so the empty list is the right result. What counts is that Open
    // passes without an exception.
    EXPECT_EQ(Rows(*query), QStringList());
}

TEST_F(SqlScriptTest, DetailQueryFollowsItsMaster) {
    // The order of the declarations is also the order of dependence. Locals are destroyed in
    // reverse, so the detail goes first, then the source it is linked to, then the master below
    // both.
    auto master = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
    master->Open();
    TDataSource source(master.get());
    auto detail = NewQuery(QStringLiteral("SELECT b FROM u WHERE a = :a ORDER BY b"));
    detail->SetDataSource(&source);
    detail->Open();
    QStringList seen;
    // Moving the master supplies a new value for :a, and the detail's rows are read again at every
    // step without reopening it by hand. A master row without details adds an empty string, so the
    // list keeps one entry for each master row.
    for (master->First(); !master->Eof(); master->Next()) seen << Rows(*detail).join(u',');
    // Of the master's values 1 to 5, table u has one row for 2 and two rows for 4.
    EXPECT_EQ(seen, QStringList({QString(), QStringLiteral("200"), QString(), QStringLiteral("400,401"), QString()}));
    // The parameter pairs with the master's field of its name.
    std::vector<TField*> masterFields, detailFields;
    detail->GetDetailLinkFields(masterFields, detailFields);
    // An assertion and not an expectation, because the next line reads the first element.
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(masterFields[0]->FieldName(), QStringLiteral("a"));
    EXPECT_TRUE(detailFields.empty());  // the query has no field a
}

// The query is already open when the source over it is offered, and the link must be refused as it
// is set, before anything follows it.
TEST_F(SqlScriptTest, QueryCannotBeItsOwnMaster) {
    // Taken, a source over the query itself made the query re-open itself until the stack was gone.
    auto query = Open(QStringLiteral("SELECT a FROM t"));
    TDataSource source(query.get());
    EXPECT_TRUE(comptest::FrameworkMessage([&] { query->SetDataSource(&source); })
                    .contains(QStringLiteral("Circular datalinks are not allowed")));
}

// ---- subqueries inside conditions and expressions -----------------------------------------------

TEST_F(SqlScriptTest, SubqueriesInConditionsAndExpressions) {
    // In u the values of a are 2, 4, 4 and 9. A subquery used as a value gives null when it finds
    // no row, shown as "1|-", and its own ORDER BY picks the row for TOP 1: for a = 4 that is r
    // (401) going down and 400 going up. In the comparison with b / 10, the lowest b is 200, so 20
    // is looked up and rows 2 and 5 match.
    struct {
        const char* Sql;
        QStringList Rows;
    } const cases[] = {
        {"SELECT a FROM t WHERE a IN (SELECT a FROM u) ORDER BY a", {"2", "4"}},
        {"SELECT a FROM t WHERE a NOT IN (SELECT a FROM u) ORDER BY a", {"1", "3", "5"}},
        {"SELECT a FROM t WHERE EXISTS (SELECT * FROM u WHERE u.a = t.a) ORDER BY a", {"2", "4"}},
        {"SELECT a FROM t WHERE NOT EXISTS (SELECT * FROM u WHERE u.b > 1000) ORDER BY a", {"1", "2", "3", "4", "5"}},
        {"SELECT a FROM t WHERE b = (SELECT TOP 1 b / 10 FROM u ORDER BY b) ORDER BY a", {"2", "5"}},
        {"SELECT a, (SELECT TOP 1 c FROM u WHERE u.a = t.a ORDER BY b DESC) AS newest FROM t ORDER BY a",
         {"1|-", "2|p", "3|-", "4|r", "5|-"}},
        {"SELECT a, (SELECT TOP 1 b FROM u WHERE u.a = t.a ORDER BY b) AS low FROM t ORDER BY a",
         {"1|-", "2|200", "3|-", "4|400", "5|-"}},
        {"SELECT a, (SELECT TOP 1 c FROM u ORDER BY a DESC) FROM t WHERE a < 3 ORDER BY a", {"1|s", "2|s"}},
        {"SELECT a + (SELECT TOP 1 a FROM u ORDER BY a DESC) AS s FROM t WHERE a < 3 ORDER BY s", {"10", "11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        std::unique_ptr<TZORQuery> query;
        // Catches the exception of a failing case, so its message is reported and the remaining
        // cases still run. An empty message means that the statement opened.
        const QString message = MessageOf([&] { query = Open(QString::fromLatin1(c.Sql)); });
        EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        // When Open threw, the assignment never took place and the pointer is still null.
        if (query) {
            EXPECT_EQ(Rows(*query), c.Rows);
        }
    }
}


// ---- what a statement's text is read as -----------------------------------------------------------

// Statements cut short, misspelt or odd in their tokens fail with the code and the whole message
// (its token and place) they always have; a few that read well run (code 0, no message).
TEST_F(SqlScriptTest, StatementTextsFailWithTheirMessagesAndPlaces) {
    // Places count from 1, and a tab or a line break counts as one character. An unexpected end
    // lies one past the last character: "SELECT a FROM t WHERE" has 21 characters, so column 22. A
    // missing bracket is reported where the open one stands, as column 8 for "SELECT (a FROM t". A
    // condition cut short after its operator is reported at the operator, as a token left over
    // once the statement had ended.
    const struct {
        const char* Sql;
        // Must agree with the number at the very end of Message. Where one error wraps another, as
        // for the missing table FROM, the message holds both numbers and the outer one, 10303,
        // comes last and is the code checked.
        int Code;
        // Compared as a whole, so a changed wording, place or code shows up here. Empty for the
        // statements that run.
        const char* Message;
    } cases[] = {
        {"SELECT a\nFROM t x y",
         20260, "End of SQL command expected, but 'y' found at line 2, column 10 - Native error: 20260"},
        {"SELECT a FROM t WHERE",
         30161, "Unexpected end of SQL command found at line 1, column 22 - Native error: 30161"},
        {"SELECT a FROM t WHERE a =",
         20260, "End of SQL command expected, but '=' found at line 1, column 25 - Native error: 20260"},
        {"SELECT a FROM t WHERE a = 'x", 30061, "Unterminated string at line 1, column 27 - Native error: 30061"},
        {"SELECT (a FROM t", 30059, "Missing symbol ')' at line 1, column 8 - Native error: 30059"},
        {"SELECT a FROM t ORDER",
         30161, "Unexpected end of SQL command found at line 1, column 22 - Native error: 30161"},
        {"SELECT a FROM t ORDER a",
         30188, "Token 'BY' expected, but 'a' found at line 1, column 23 - Native error: 30188"},
        {"select a from t where a in (1,2", 30059, "Missing symbol ')' at line 1, column 28 - Native error: 30059"},
        {"SELECT\ta,\n\tb FROM t WHERE b >< 1",
         20260, "End of SQL command expected, but '>' found at line 2, column 19 - Native error: 20260"},
        {"SELECT a FROM t UNION",
         30161, "Unexpected end of SQL command found at line 1, column 22 - Native error: 30161"},
        {"SELECT a FROM t GROUP a",
         30185, "Token 'BY' expected, but 'a' found at line 1, column 23 - Native error: 30185"},
        {"SELECT a FROM", 30161, "Unexpected end of SQL command found at line 1, column 14 - Native error: 30161"},
        {"SELECT a. FROM t", 30161, "Unexpected end of SQL command found at line 1, column 17 - Native error: 30161"},
        {"SELECT t.a, u. FROM t, u",
         30161, "Unexpected end of SQL command found at line 1, column 25 - Native error: 30161"},
        {"SELECT t.a FROM t JOIN u", 0, ""},
        {"SELECT t.a FROM t JOIN u ON",
         30161, "Unexpected end of SQL command found at line 1, column 28 - Native error: 30161"},
        {"SELECT a FROM t /* c\n */ WHERE a == 1",
         20260, "End of SQL command expected, but '=' found at line 2, column 13 - Native error: 20260"},
        {"SELECT [a FROM t", 30061, "Unterminated string at line 1, column 8 - Native error: 30061"},
        {"SELECT \"a\" FROM t WHERE c LIKE 'x' ESCAPE",
         20294, "Invalid escape character length (should be a single character) at line 1, column 42 - Native error: 20294"},
        {"SELECT a FROM t WHERE a BETWEEN 1",
         20260, "End of SQL command expected, but 'BETWEEN' found at line 1, column 25 - Native error: 20260"},
        {"SELECT COUNT( FROM t", 30059, "Missing symbol ')' at line 1, column 13 - Native error: 30059"},
        {"SELECT a AS FROM t",
         30162, "Field pseudonym expected, but 'FROM' found at line 1, column 13 - Native error: 30162"},
        {"SELECT TOP 2, a FROM t", 30159, "Integer expected, but 'a' found at line 1, column 15 - Native error: 30159"},
        {"select a from t where a = 1;select",
         30161, "Unexpected end of SQL command found at line 1, column 35 - Native error: 30161"},
        {"select a from t where a = 1;\n  select b frm t",
         30184, "Token 'FROM' expected, but 't' found at line 2, column 16 - Native error: 30184"},
        {"UPDATE t SET", 30161, "Unexpected end of SQL command found at line 1, column 13 - Native error: 30161"},
        {"UPDATE t SET a = WHERE b = 1",
         30160, "Expression expected, but 'WHERE' found at line 1, column 18 - Native error: 30160"},
        {"DELETE t", 30184, "Token 'FROM' expected, but 't' found at line 1, column 8 - Native error: 30184"},
        {"DELETE FROM t WHERE",
         30161, "Unexpected end of SQL command found at line 1, column 20 - Native error: 30161"},
        {"INSERT INTO t VALUES (1", 30059, "Missing symbol ')' at line 1, column 22 - Native error: 30059"},
        {"INSERT INTO t (a, b VALUES (1, 2)", 30059, "Missing symbol ')' at line 1, column 28 - Native error: 30059"},
        {"CREATE TABLE x (", 30059, "Missing symbol ')' at line 1, column 16 - Native error: 30059"},
        {"CREATE TABLE x (a INTEGER,", 30059, "Missing symbol ')' at line 1, column 16 - Native error: 30059"},
        {"DROP TABLE", 30251, "Blank SQL command - Native error: 30251"},
        {"SELECT a FROM t WHERE a = 1.5.2", 30051, "Cannot cast from 'WIDESTRING' to 'FLOAT' - Native error: 30051"},
        {"SELECT a FROM t WHERE a = 12x",
         30062, "Invalid numeric symbol 'x' at line 1, column 29 - Native error: 30062"},
        {"SELECT a FROM t WHERE c = \"x\" AND",
         30069, "Boolean expression expected, but '' found at line 1, column 34 - Native error: 30069"},
        {"SELECT a FROM t -- trailing\nWHERE a IN ()",
         30065, "Value expression expected, but ')' found at line 2, column 13 - Native error: 30065"},
        {"SELECT a, FROM t", 30160, "Expression expected, but 'FROM' found at line 1, column 11 - Native error: 30160"},
        {"SELECT FROM t", 30160, "Expression expected, but 'FROM' found at line 1, column 8 - Native error: 30160"},
        {"SELECT * FROM t WHERE a NOT",
         20260, "End of SQL command expected, but 'NOT' found at line 1, column 25 - Native error: 20260"},
        {"SELECT * FROM t ORDER BY a DESC,",
         30161, "Unexpected end of SQL command found at line 1, column 33 - Native error: 30161"},
        {"SELECT * FROM t WHERE a IS",
         30067, "Token 'TRUE, FALSE or UNKNOWN' expected, but '' found at line 1, column 27 - Native error: 30067"},
        {"SELECT * FROM t WHERE a IS NOT 1",
         30067, "Token 'TRUE, FALSE or UNKNOWN' expected, but '1' found at line 1, column 32 - Native error: 30067"},
        {"SELECT * FROM t WHERE (a = 1", 30059, "Missing symbol ')' at line 1, column 23 - Native error: 30059"},
        {"SELECT * FROM t WHERE a = 1)",
         30060, "Unexpected symbol ')' found at line 1, column 28 - Native error: 30060"},
        {"SELECT CAST(a AS) FROM t",
         30077, "Cannot convert an expression to specified type: ')' - Native error: 30077"},
        {"SELECT * FROM t t1 JOIN u t2 USING",
         30167, "Token '(' expected, but 'USING' found at line 1, column 30 - Native error: 30167"},
        {"SELECT * FROM (SELECT a FROM t", 30059, "Missing symbol ')' at line 1, column 15 - Native error: 30059"},
        {"SELECT * FROM t WHERE a = ALL",
         20260, "End of SQL command expected, but '=' found at line 1, column 25 - Native error: 20260"},
        {"SELECT a FROM t WHERE na\u00efve = 1", 30144, "Search condition is not applicable - Native error: 30144"},
        {"SELECT caf\u00e9 FROM t", 10305, "Cannot find field caf\u00e9 - Native error: 10305"},
        {"SELECT * FROM t WHERE a = `x", 30061, "Unterminated string at line 1, column 27 - Native error: 30061"},
        {"SeLeCt a FrOm t WhErE a = 1 oRdEr bY",
         30161, "Unexpected end of SQL command found at line 1, column 37 - Native error: 30161"},
        {"SELECT * FROM [t] WHERE [a] = 1 AND [nosuch] = 2",
         30144, "Search condition is not applicable - Native error: 30144"},
        {"SELECT a FROM t WHERE a = :p", 0, ""},
        {"SELECT a FROM t WHERE a = ?", 30358, "Value for parameter 'Param1' not found - Native error: 30358"},
        {"(SELECT a FROM t", 30059, "Missing symbol ')' at line 1, column 1 - Native error: 30059"},
        {"SELECT a FROM t INTERSECT",
         30161, "Unexpected end of SQL command found at line 1, column 26 - Native error: 30161"},
        {"SELECT a FROM t WHERE a IN (SELECT", 30059, "Missing symbol ')' at line 1, column 28 - Native error: 30059"},
        {"SELECT a FROM t WHERE EXISTS",
         30066, "Boolean expression expected, but 'EXISTS' found at line 1, column 23 - Native error: 30066"},
        {"SELECT SUM(a FROM t", 30059, "Missing symbol ')' at line 1, column 11 - Native error: 30059"},
        {"SELECT a + FROM t", 0, ""},
        {"SELECT a FROM t WHERE a = 1 GROUP BY",
         30161, "Unexpected end of SQL command found at line 1, column 37 - Native error: 30161"},
        {"SELECT a FROM t GROUP BY a HAVING",
         30161, "Unexpected end of SQL command found at line 1, column 34 - Native error: 30161"},
        {"SELECT DISTINCT FROM t",
         30160, "Expression expected, but 'FROM' found at line 1, column 17 - Native error: 30160"},
        {"SELECT * FROM t WHERE c LIKE",
         20260, "End of SQL command expected, but 'LIKE' found at line 1, column 25 - Native error: 20260"},
        {"SELECT * FROM t, FROM u",
         10303, "Error on opening table \"FROM\" (InMemory = 0) in SQL query: Table 'FROM' does not exist. - Native error: 30396 - Native error: 10303"},
        {"SELECT * FROM t WHERE a = - ",
         20260, "End of SQL command expected, but '=' found at line 1, column 25 - Native error: 20260"},
        {"SELECT * FROM t WHERE a = 1 OR",
         30070, "Boolean expression expected, but '' found at line 1, column 31 - Native error: 30070"},
        {"SELECT * FROM t WHERE b = 1e", 30051, "Cannot cast from 'WIDESTRING' to 'FLOAT' - Native error: 30051"},
        {"SELECT * INTO FROM t",
         30184, "Token 'FROM' expected, but 't' found at line 1, column 20 - Native error: 30184"},
        {"TRUNCATE", 30490, "Blank SQL command - Native error: 30490"},
        {"START", 30459, "Unexpected end of SQL command found at line 1, column 6 - Native error: 30459"},
        {"COMMIT WORK x",
         20229, "Database is not within a transaction. Cannot perform operation - Native error: 20229"},
        {"ALTER TABLE", 30261, "Blank SQL command - Native error: 30261"},
        {"RENAME", 30353, "Unexpected end of SQL command found at line 1, column 7 - Native error: 30353"},
        {"END", 30153, "SQL token expected, but 'END' found at line 1, column 1 - Native error: 30153"},
        {"12", 30154, "SQL token expected, but '12' found at line 1, column 1 - Native error: 30154"},
        {"'x'", 30154, "SQL token expected, but 'x' found at line 1, column 1 - Native error: 30154"},
        {"select", 30161, "Unexpected end of SQL command found at line 1, column 7 - Native error: 30161"},
    };
    // All cases share the tables of one test. The ones expected to run are plain SELECTs, so they
    // leave t and u as they were for the cases after them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        // Read as UTF-8, unlike in the other tests, because two of the texts hold accented
        // letters. Latin-1 would split such a letter in two and the name quoted in the message
        // would no longer match.
        auto query = NewQuery(QString::fromUtf8(c.Sql));
        EXPECT_EQ(NativeError([&] { query->Open(); }), c.Code);
        // The second Open of the same query must give the same outcome as the first. For a
        // statement that runs, the query is already open by now and no error may come.
        EXPECT_EQ(MessageOf([&] { query->Open(); }).toStdString(), std::string(c.Message));
    }
}

}  // namespace

}  // namespace sql_script_test
