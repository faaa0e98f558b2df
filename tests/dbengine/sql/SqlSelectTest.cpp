// The SQL processor and SELECT through the query component: statement dispatch and its errors,
// result columns, ordering, TOP, DISTINCT, WHERE over an index, INTO, live and read-only results,
// parameters, rows affected, master-detail and subqueries.

#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/components/ComponentTestSupport.h"
#include "dbengine/sql/ZORQuery.h"
#include "dbengine/sql/ZORRelationalAlgebra.h"
#include "dbengine/sql/ZORSQLNames.h"
#include "dbengine/sql/ZORSQLProcessor.h"
#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/FieldReadOutcomes.h"
#include "platform/dataset/Fields.h"

#include <QDir>
#include <QTime>
#include <QDateTime>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include "support/QtPrint.h"

namespace sql_select_test {

using comptest::FrameworkMessage;
using enginetest::NativeError;

namespace {

class SqlSelectTest : public comptest::TComponentTest {
protected:
    void SetUp() override {
        TComponentTest::SetUp();
        CreateFile(db());
        database = NewDatabase(QStringLiteral("MDB"), db());
        QDir().mkpath(path(QStringLiteral("enginetemp")));
        SetZORTempFolder(path(QStringLiteral("enginetemp")));
        // t: a (integer, indexed), b (text), c (float); rows (a, b, c):
        // (3,'c',1.5) (1,'a',2.5) (2,'b',NULL) (1,'a',0.5) (5,NULL,4.0)
        auto t = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
        t->AdvFieldDefs().Add(QStringLiteral("a"), aftInteger);
        t->AdvFieldDefs().Add(QStringLiteral("b"), aftString, 10);
        t->AdvFieldDefs().Add(QStringLiteral("c"), aftDouble);
        t->CreateTable();
        t->AddIndex(QStringLiteral("ia"), QStringLiteral("a"));
        t->Open();
        t->AppendRecord({3, QStringLiteral("c"), 1.5});
        t->AppendRecord({1, QStringLiteral("a"), 2.5});
        t->AppendRecord({2, QStringLiteral("b"), QVariant()});
        t->AppendRecord({1, QStringLiteral("a"), 0.5});
        t->AppendRecord({5, QVariant(), 4.0});
    }
    void TearDown() override {
        query.reset();
        SetZORTempFolder(QString());
        database.reset();
        TComponentTest::TearDown();
    }

    TZORQuery& Query(const QString& Sql) {
        query = std::make_unique<TZORQuery>();
        query->SetDatabaseName(QStringLiteral("MDB"));
        query->SetSQL(Sql);
        return *query;
    }

    // Every row of the open query as "v1|v2|..."; a null reads as "~".
    static QStringList Rows(TZORQuery& Q) {
        QStringList rows;
        for (Q.First(); !Q.Eof(); Q.Next()) {
            QStringList values;
            for (int i = 0; i < Q.FieldCount(); ++i) {
                TField* f = Q.Fields()[i];
                values << (f->IsNull() ? QStringLiteral("~") : f->AsString());
            }
            rows << values.join(QLatin1Char('|'));
        }
        return rows;
    }

    QStringList Select(const QString& Sql) {
        TZORQuery& q = Query(Sql);
        q.Open();
        return Rows(q);
    }

    static QStringList FieldNames(TZORQuery& Q) {
        QStringList names;
        for (int i = 0; i < Q.FieldCount(); ++i) names << Q.Fields()[i]->FieldName();
        return names;
    }

    std::unique_ptr<TZORDatabase> database;
    std::unique_ptr<TZORQuery> query;
};

TEST_F(SqlSelectTest, SelectsRowsAndColumns) {
    struct Case {
        const char* Sql;
        QStringList Rows;
    } cases[] = {
        {"SELECT a, b FROM t", {"3|c", "1|a", "2|b", "1|a", "5|~"}},
        {"SELECT b FROM t WHERE a = 1", {"a", "a"}},
        // A null string orders before every text, so it is unequal to 'c'.
        {"SELECT a FROM t WHERE a > 1 AND b <> 'c'", {"2", "5"}},
        {"SELECT a FROM t WHERE a > 1 AND b > 'a'", {"3", "2"}},
        {"SELECT a FROM t ORDER BY a", {"1", "1", "2", "3", "5"}},
        {"SELECT a, b FROM t ORDER BY 1 DESC", {"5|~", "3|c", "2|b", "1|a", "1|a"}},
        {"SELECT * FROM t WHERE a = 3", {"3|c|1.5"}},
        {"SELECT a + 1 AS n FROM t WHERE a < 3 ORDER BY n", {"2", "2", "3"}},
        {"SELECT DISTINCT a, b FROM t ORDER BY a", {"1|a", "2|b", "3|c", "5|~"}},
        {"SELECT DISTINCT b FROM t WHERE a < 3", {"a", "b"}},
        {"SELECT TOP 2, 3 a FROM t ORDER BY a", {"2", "3"}},
        {"SELECT TOP 2 a FROM t", {"3", "1"}},
        {"SELECT TOP 0 a FROM t", {}},
        {"SELECT DISTINCT TOP 2 a FROM t ORDER BY a", {"1", "2"}},
        {"SELECT TOP 3, 2 a, b FROM t", {"1|a", "2|b", "1|a"}},
        {"(SELECT a FROM t WHERE a = 5)", {"5"}},
        {"SELECT x.a FROM t x WHERE x.b = 'b'", {"2"}},
        {"SELECT a AS k FROM t WHERE k = 2", {"2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(Select(QString::fromLatin1(c.Sql)), c.Rows);
    }
}

// Every form of a result's definitions names, types and sizes its columns alike, on the first
// open and on every open after, and the definitions to restructure to start as the opened ones.
TEST_F(SqlSelectTest, ResultDefinitionsNameTypeAndSizeTheColumns) {
    struct TColumn {
        const char* Name;
        TFieldType Type;
        int Size;
    };
    struct Case {
        const char* Sql;
        std::vector<TColumn> Columns;
    } cases[] = {
        {"SELECT a, b, c FROM t WHERE a = 1", {{"a", ftInteger, 0}, {"b", ftString, 10}, {"c", ftFloat, 0}}},
        {"SELECT * FROM t", {{"a", ftInteger, 0}, {"b", ftString, 10}, {"c", ftFloat, 0}}},
        {"SELECT c, b FROM t WHERE a >= 2 AND a < 5", {{"c", ftFloat, 0}, {"b", ftString, 10}}},
        {"SELECT b AS x, a AS y FROM t", {{"x", ftString, 10}, {"y", ftInteger, 0}}},
        {"SELECT a, a FROM t WHERE a = 2", {{"a", ftInteger, 0}, {"a_1", ftInteger, 0}}},
        {"SELECT DISTINCT b FROM t", {{"b", ftString, 10}}},
        {"SELECT COUNT(*) AS n FROM t", {{"n", ftInteger, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        TZORQuery& q = Query(QString::fromLatin1(c.Sql));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            q.Open();
            ASSERT_EQ(q.FieldDefs().Count(), int(c.Columns.size()));
            ASSERT_EQ(q.FieldCount(), int(c.Columns.size()));
            ASSERT_EQ(q.AdvFieldDefs().Count(), qint32(c.Columns.size()));
            for (size_t i = 0; i < c.Columns.size(); ++i) {
                const TColumn& e = c.Columns[i];
                const int n = int(i);
                EXPECT_EQ(q.FieldDefs()[n]->Name, QString::fromLatin1(e.Name)) << i;
                EXPECT_EQ(q.FieldDefs()[n]->DataType, e.Type) << i;
                EXPECT_EQ(q.FieldDefs()[n]->Size, e.Size) << i;
                EXPECT_EQ(q.Fields()[n]->FieldName(), QString::fromLatin1(e.Name)) << i;
                EXPECT_EQ(q.Fields()[n]->DataType(), e.Type) << i;
                EXPECT_EQ(q.Fields()[n]->Size(), e.Size) << i;
                EXPECT_EQ(q.AdvFieldDefs()[qint32(i)]->Name(), QString::fromLatin1(e.Name)) << i;
            }
            q.Close();
            // Closed, the result keeps only the definitions to restructure to: those it opened with.
            EXPECT_EQ(q.AdvFieldDefs().Count(), 0);
            ASSERT_EQ(q.RestructureFieldDefs().Count(), qint32(c.Columns.size()));
            for (size_t i = 0; i < c.Columns.size(); ++i)
                EXPECT_EQ(q.RestructureFieldDefs()[qint32(i)]->Name(), QString::fromLatin1(c.Columns[i].Name)) << i;
        }
    }
}

TEST_F(SqlSelectTest, ScriptsAddUpRowsAndKeepTheLastResult) {
    TZORQuery& both = Query(QStringLiteral("SELECT a FROM t; DELETE FROM t WHERE a = 1"));
    both.ExecSQL();
    EXPECT_EQ(both.RowsAffected(), 2);
    EXPECT_EQ(Select(QStringLiteral("SELECT a FROM t ORDER BY a")), (QStringList{"2", "3", "5"}));

    TZORQuery& last = Query(QStringLiteral("DELETE FROM t WHERE a > 4;\nSELECT a, b FROM t ORDER BY a DESC"));
    last.Open();
    EXPECT_EQ(Rows(last), (QStringList{"3|c", "2|b"}));
    EXPECT_EQ(last.RowsAffected(), 1);

    // The first statement's deletion stays when the second fails.
    TZORQuery& failing = Query(QStringLiteral("DELETE FROM t WHERE a = 2; SELECT zz FROM t"));
    EXPECT_EQ(NativeError([&] { failing.ExecSQL(); }), 10305);
    EXPECT_EQ(failing.RowsAffected(), 1);
    EXPECT_EQ(Select(QStringLiteral("SELECT a FROM t")), QStringList{"3"});

    TZORQuery& all = Query(QStringLiteral("DELETE FROM t"));
    all.ExecSQL();
    EXPECT_EQ(all.RowsAffected(), 1);
    EXPECT_EQ(NativeError([&] { Query(QStringLiteral("DELETE t")).ExecSQL(); }), 30184);
}

TEST_F(SqlSelectTest, DuplicateAndAliasedColumnNames) {
    TZORQuery& q = Query(QStringLiteral("SELECT a, a, b AS name FROM t WHERE a = 2"));
    q.Open();
    EXPECT_EQ(FieldNames(q), (QStringList{"a", "a_1", "name"}));
    EXPECT_EQ(Rows(q), QStringList{"2|2|b"});
}

// A column named alone in the select list gives what the same column read as an expression
// gives: the same names, rows and errors, whatever follows it and however often it is named.
TEST_F(SqlSelectTest, ColumnsNamedAloneReadAsTheirExpressions) {
    const auto outcome = [&](const char* Sql, QStringList& Names, QStringList& Rows_) {
        return NativeError([&] {
            TZORQuery& q = Query(QString::fromUtf8(Sql));
            q.Open();
            Names = FieldNames(q);
            Rows_ = Rows(q);
        });
    };
    struct Case {
        const char* Alone;
        const char* AsExpressions;  // each column given its own name, which the parser reads whole
    } cases[] = {
        {"SELECT a, b FROM t WHERE a = 2", "SELECT a AS a, b AS b FROM t WHERE a = 2"},
        {"SELECT c, [a] FROM t WHERE a >= 3", "SELECT c AS c, [a] AS a FROM t WHERE a >= 3"},
        {"SELECT B FROM t WHERE a = 3", "SELECT B AS B FROM t WHERE a = 3"},
        {"SELECT t.a, a FROM t WHERE a = 5", "SELECT t.a, a AS a FROM t WHERE a = 5"},
        {"SELECT a, a + 1 AS n FROM t WHERE a = 5", "SELECT a AS a, a + 1 AS n FROM t WHERE a = 5"},
        {"SELECT zz FROM t", "SELECT zz AS zz FROM t"},
        {"SELECT a, * FROM t", "SELECT a AS a, * FROM t"},
        {"SELECT a, / FROM t", "SELECT a AS a, / FROM t"},
        {"SELECT a, ! FROM t", "SELECT a AS a, ! AS z FROM t"},
        {"SELECT a, ~ FROM t", "SELECT a AS a, ~ AS z FROM t"},
        {"SELECT a, @x FROM t", "SELECT a AS a, @x AS z FROM t"},
        // With its table, a column reads as it does inside parentheses, where the parser reads it
        // whole: under any spelling, spacing or repetition.
        {"SELECT t.a, t.b FROM t WHERE a = 2", "SELECT (t.a), (t.b) FROM t WHERE a = 2"},
        {"SELECT [t].[a], T.B, t.c FROM t WHERE a >= 3", "SELECT ([t].[a]), (T.B), (t.c) FROM t WHERE a >= 3"},
        {"SELECT t . a , t./* c */b FROM t WHERE a = 1", "SELECT (t.a), (t.b) FROM t WHERE a = 1"},
        {"SELECT t.a, t.a, T.A, a FROM t WHERE a = 5", "SELECT (t.a), (t.a), (T.A), (a) FROM t WHERE a = 5"},
        {"SELECT a, t.a, [t].a FROM t WHERE a = 5", "SELECT (a), (t.a), ([t].a) FROM t WHERE a = 5"},
        {"SELECT t.a x, t.b FROM t WHERE a = 3", "SELECT (t.a) x, (t.b) FROM t WHERE a = 3"},
        {"SELECT t.\"a\", t.b FROM t WHERE a = 3", "SELECT (t.\"a\"), (t.b) FROM t WHERE a = 3"},
        {"SELECT t.a, t.* FROM t WHERE a = 2", "SELECT (t.a), t.* FROM t WHERE a = 2"},
        {"SELECT x.a FROM t", "SELECT (x.a) FROM t"},
        {"SELECT t.zz, t.a FROM t", "SELECT (t.zz), (t.a) FROM t"},
        {"SELECT t.caf\u00e9 FROM t", "SELECT (t.caf\u00e9) FROM t"},
        {"SELECT t.from FROM t", "SELECT (t.from) FROM t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Alone);
        QStringList aloneNames, aloneRows, names, rows;
        const int aloneCode = outcome(c.Alone, aloneNames, aloneRows);
        EXPECT_EQ(aloneCode, outcome(c.AsExpressions, names, rows));
        EXPECT_EQ(aloneNames, names);
        EXPECT_EQ(aloneRows, rows);
    }
    // Named again, a column becomes an expression under a numbered name.
    TZORQuery& q = Query(QStringLiteral("SELECT a, b, a, A, [a] FROM t WHERE a = 3"));
    q.Open();
    EXPECT_EQ(FieldNames(q), (QStringList{"a", "b", "a_1", "A_2", "a_3"}));
    EXPECT_EQ(Rows(q), QStringList{"3|c|3|3|3"});
}

// A select list naming every stored field in its place shows the table's own fields; any other
// list, even one with the same names on other fields, shows its own.
TEST_F(SqlSelectTest, ColumnsAsStoredRenamedOrMoved) {
    struct Case {
        const char* Sql;
        QStringList Names;
        QStringList Rows;
    } cases[] = {
        {"SELECT a, b, c FROM t WHERE a = 1", {"a", "b", "c"}, {"1|a|2.5", "1|a|0.5"}},
        {"SELECT A, B, C FROM t WHERE a = 3", {"A", "B", "C"}, {"3|c|1.5"}},
        {"SELECT c, b, a FROM t WHERE a = 3", {"c", "b", "a"}, {"1.5|c|3"}},
        // Every stored field in its place, one under another name or another letter case.
        {"SELECT a AS x, b, c FROM t WHERE a = 3", {"x", "b", "c"}, {"3|c|1.5"}},
        {"SELECT a, b, c AS C FROM t WHERE a = 3", {"a", "b", "C"}, {"3|c|1.5"}},
        {"SELECT b AS a, a AS b, c FROM t WHERE c = 1.5", {"a", "b", "c"}, {"c|3|1.5"}},
        {"SELECT a, b FROM t WHERE a >= 2 AND a < 5", {"a", "b"}, {"3|c", "2|b"}},
        {"SELECT a, b, c FROM t WHERE a >= 2 AND a < 5", {"a", "b", "c"}, {"3|c|1.5", "2|b|~"}},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Sql);
            TZORQuery& q = Query(QString::fromLatin1(c.Sql));
            q.Open();
            EXPECT_EQ(FieldNames(q), c.Names);
            // Read twice: the second pass starts again from the records found by the first.
            EXPECT_EQ(Rows(q), c.Rows);
            EXPECT_EQ(Rows(q), c.Rows);
        }
}

// The records a statement's condition found are kept for reading its result, but a filter the
// program adds afterwards, an expression or a handler, narrows them, and dropping it widens them.
TEST_F(SqlSelectTest, FiltersOverAResultNarrowTheRecordsItsConditionFound) {
    TZORQuery& q = Query(QStringLiteral("SELECT a, b FROM t WHERE a >= 2"));
    q.Open();
    EXPECT_EQ(Rows(q), (QStringList{"3|c", "2|b", "5|~"}));
    q.SetOnFilterRecord([](TDataSet* DataSet, bool& Accept) {
        Accept = DataSet->FieldByName(QStringLiteral("a"))->AsInteger() != 2;
    });
    q.SetFiltered(true);
    EXPECT_EQ(Rows(q), (QStringList{"3|c", "5|~"}));
    q.SetFiltered(false);
    EXPECT_EQ(Rows(q), (QStringList{"3|c", "2|b", "5|~"}));
    q.SetOnFilterRecord({});
    q.SetFilter(QStringLiteral("a < 5"));
    q.SetFiltered(true);
    EXPECT_EQ(Rows(q), (QStringList{"3|c", "2|b"}));
    q.Close();
    q.SetFiltered(false);
    q.Open();
    EXPECT_EQ(Rows(q), (QStringList{"3|c", "2|b", "5|~"}));
}

TEST_F(SqlSelectTest, ProjectionBackToTheStoredFieldsReadsThem) {
    auto t = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
    t->Open();
    t->ApplyProjection({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")},
                       {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(t->FieldByName(QStringLiteral("a"))->AsString(), QStringLiteral("c"));
    // The same names and types as the stored fields, but on other stored fields.
    t->ApplyProjection({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                       {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(t->FieldByName(QStringLiteral("a"))->AsInteger(), 3);
    EXPECT_EQ(t->FieldByName(QStringLiteral("b"))->AsString(), QStringLiteral("c"));
    t->Next();
    t->ApplyProjection({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                       {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // As after a reopen: on the first record again.
    EXPECT_EQ(t->FieldByName(QStringLiteral("a"))->AsInteger(), 3);
    EXPECT_EQ(t->FieldByName(QStringLiteral("c"))->AsFloat(), 1.5);
}

TEST_F(SqlSelectTest, ErrorsCarryTheirCodes) {
    struct Case {
        const char* Sql;
        int Code;
        const char* Named;  // a text the message must hold
    } cases[] = {
        {"", 20034, "No SQL statement available"},
        {"  ", 30145, "Blank SQL command"},
        {"  ;  ", 30145, "Blank SQL command"},
        {"DROP VIEW v", 30149, "VIEW"},
        {"SELECT a FROM t x y", 20260, "'y'"},
        {"SELECT * FROM t ORDER BY 5", 20243, "5"},
        {"SELECT a FROM t ORDER BY 5", 20243, "5"},
        {"SELECT x.a FROM t", 30327, "x"},
        {"SELECT a FROM t WHERE x.b = 1", 30144, "not applicable"},
        {"SELECT a FROM t ORDER BY zz", 30195, "zz"},
        {"SELECT zz FROM t", 10305, "zz"},
        {"SELECT a t u", 30184, "FROM"},
        {"SELECT a", 30161, "end of SQL command"},
        {"FROM t", 30153, "FROM"},
        {"SELECT TOP x a FROM t", 30158, "x"},
        {"SELECT a FROM t GROUP a", 30185, "BY"},
        {"SELECT a FROM t ORDER a", 30188, "BY"},
        {"SELECT a FROM nosuch", 10303, "nosuch"},
        // Opening a statement that gives no rows: there is no result to open.
        {"INSERT INTO t VALUES (1)", 20001, "Error creating table handle"},
        {"SELECT a FROM t UNION CORRESPONDING BY a SELECT a FROM t", 30193, "("},
        {"SELECT a FROM t UNION 5", 30194, "SELECT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        QString message;
        const int code = NativeError([&] {
            try {
                Query(QString::fromLatin1(c.Sql)).Open();
            } catch (const EZORException& e) {
                message = e.Message();
                throw;
            }
        });
        EXPECT_EQ(code, c.Code) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.Named))) << message.toStdString();
    }
}

// A statement the parser refuses names what it found and where, in lines and columns of the text
// as written: at a token, or just after the last one when the text ends too early.
TEST_F(SqlSelectTest, ParseErrorsNameTheirPlace) {
    struct Case {
        const char* Sql;
        int Code;
        const char* Message;
    } cases[] = {
        {"SELECT a FROM t WHERE", 30161, "Unexpected end of SQL command found at line 1, column 22"},
        {"select a from t wHeRe", 30161, "Unexpected end of SQL command found at line 1, column 22"},
        {"SELECT a,\n  b,\n", 30161, "Unexpected end of SQL command found at line 2, column 5"},
        {"SELECT 'abc' FROM", 30161, "Unexpected end of SQL command found at line 1, column 18"},
        {"SELECT a FROM t JOIN", 30161, "Unexpected end of SQL command found at line 1, column 21"},
        {"SELECT a FROM t x JOIN u ON", 30161, "Unexpected end of SQL command found at line 1, column 28"},
        {"SELECT a FROM t WHERE a = 1 AND", 30069, "Boolean expression expected, but '' found at line 1, column 32"},
        {"SELECT a FROM t\nWHERE a = 1 OR -- nothing more\n", 30070,
         "Boolean expression expected, but '' found at line 2, column 15"},
        {"SELECT t.a FROM t WHERE t.a = 1 AND t.", 30069,
         "Boolean expression expected, but 't' found at line 1, column 37"},
        {"SELECT a FROM t WHERE a = 1 AND FROM", 30069,
         "Boolean expression expected, but 'FROM' found at line 1, column 33"},
        {"SELECT a FROM t WHERE a IN (1,)", 30065, "Value expression expected, but ')' found at line 1, column 31"},
        {"SELECT a, FROM t", 30160, "Expression expected, but 'FROM' found at line 1, column 11"},
        {"select a frm t", 30184, "Token 'FROM' expected, but 't' found at line 1, column 14"},
        {"SELECT a FROM t x y", 20260, "End of SQL command expected, but 'y' found at line 1, column 19"},
        {"SELECT a FROM t WHERE a = 'x", 30061, "Unterminated string at line 1, column 27"},
        {"SELECT a FROM t WHERE (a = 1", 30059, "Missing symbol ')' at line 1, column 23"},
        {"SELECT UPPER( FROM t", 30059, "Missing symbol ')' at line 1, column 13"},
        {"SELECT UPPER(FROM) FROM t", 30092,
         "String argument expected for function 'UPPER', but 'FROM' found at line 1, column 14"},
        {"SELECT caf\u00e9 FROM t WHERE caf\u00e9 = 1 AND", 30069,
         "Boolean expression expected, but '' found at line 1, column 38"},
        {"SELECT P.ID, P.S, D.V FROM P JOIN D ON P.ID = D.PID WHERE", 30161,
         "Unexpected end of SQL command found at line 1, column 58"},
        {"SELECT P.S, D.V FROM P, D WHERE P.ID = D.PID AND P.A = 5 AND", 30069,
         "Boolean expression expected, but '' found at line 1, column 61"},
        {"SELECT P.ID, P.S FROM P JOIN D ON P.ID = D. WHERE P.ID = 1", 20260,
         "End of SQL command expected, but 'P' found at line 1, column 51"},
        {"SELECT a FROM t WHERE a = 1 AND b =", 20260,
         "End of SQL command expected, but '=' found at line 1, column 35"},
        {"SELECT a FROM t WHERE a BETWEEN 1 AND", 20260,
         "End of SQL command expected, but 'BETWEEN' found at line 1, column 25"},
        {"SELECT COUNT( * FROM t", 30059, "Missing symbol ')' at line 1, column 13"},
        {"SELECT COUNT(*, a) FROM t", 30143, "Token ')' expected, but ',' found at line 1, column 15"},
        {"SELECT a FROM t WHERE a IS NOT", 30067,
         "Token 'TRUE, FALSE or UNKNOWN' expected, but '' found at line 1, column 31"},
        {"SELECT a, t. FROM t", 30161, "Unexpected end of SQL command found at line 1, column 20"},
        {"SELECT t.a, t.[b FROM t", 30061, "Unterminated string at line 1, column 15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        QString message;
        const int code = NativeError([&] {
            try {
                Query(QString::fromUtf8(c.Sql)).Open();
            } catch (const EZORException& e) {
                message = e.Message();
                throw;
            }
        });
        EXPECT_EQ(code, c.Code) << message.toStdString();
        EXPECT_EQ(message.toStdString(), std::string(c.Message) + " - Native error: " + std::to_string(c.Code));
    }
}

TEST_F(SqlSelectTest, LiveSingleTableResultIsEditableComputedIsNot) {
    TZORQuery& live = Query(QStringLiteral("SELECT a, b FROM t WHERE a > 1"));
    live.SetRequestLive(true);
    live.Open();
    EXPECT_TRUE(live.CanModify());
    live.Locate(QStringLiteral("a"), 2, {});
    live.Edit();
    live.FieldByName(QStringLiteral("b"))->SetAsString(QStringLiteral("z"));
    live.Post();
    live.Close();
    EXPECT_EQ(Select(QStringLiteral("SELECT b FROM t WHERE a = 2")), QStringList{"z"});

    TZORQuery& computed = Query(QStringLiteral("SELECT a + 1 FROM t"));
    computed.SetRequestLive(true);
    computed.Open();
    EXPECT_FALSE(computed.CanModify());

    TZORQuery& plain = Query(QStringLiteral("SELECT a FROM t"));
    plain.Open();
    EXPECT_FALSE(plain.CanModify());
}

TEST_F(SqlSelectTest, IntoMemoryWithAndWithoutImmediate) {
    for (const char* sql : {"SELECT a, b INTO MEMORY r FROM t WHERE a < 3 ORDER BY a",
                            "SELECT a, b INTO MEMORY IMMEDIATE r FROM t WHERE a < 3 ORDER BY a",
                            "SELECT a + 0 AS a, b INTO MEMORY IMMEDIATE r FROM t WHERE a < 3 ORDER BY a"}) {
        SCOPED_TRACE(sql);
        Query(QString::fromLatin1(sql)).Open();
        query.reset();
        auto r = std::make_unique<TZORTable>();
        r->SetInMemory(true);
        r->SetTableName(QStringLiteral("r"));
        r->Open();
        QStringList rows;
        for (r->First(); !r->Eof(); r->Next())
            rows << r->FieldByName(QStringLiteral("a"))->AsString() + u'|' + r->FieldByName(QStringLiteral("b"))->AsString();
        rows.sort();
        EXPECT_EQ(rows, (QStringList{"1|a", "1|a", "2|b"}));
        r->Close();
        r->DeleteTable();
    }
}

TEST_F(SqlSelectTest, ParametersByNameAndNumber) {
    TZORQuery& q = Query(QStringLiteral("SELECT b FROM t WHERE a = :k"));
    ASSERT_EQ(q.ParamCount(), 1);
    q.ParamByName(QStringLiteral("k"))->SetAsInteger(3);
    q.Open();
    EXPECT_EQ(Rows(q), QStringList{"c"});
    q.Close();
    q.Params()[0]->SetAsInteger(2);
    q.Open();
    EXPECT_EQ(Rows(q), QStringList{"b"});
}

TEST_F(SqlSelectTest, RowsAffectedAndPreparing) {
    TZORQuery fresh;
    EXPECT_EQ(fresh.RowsAffected(), -1);
    fresh.SetDatabaseName(QStringLiteral("MDB"));
    EXPECT_EQ(NativeError([&] { fresh.ExecSQL(); }), 20034);
    fresh.SetSQL(QStringLiteral("S"));
    EXPECT_EQ(NativeError([&] { fresh.Prepare(); }), 30142);

    TZORQuery& q = Query(QStringLiteral("SELECT a FROM t"));
    q.Prepare();
    EXPECT_TRUE(q.Prepared());
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 0);
    q.UnPrepare();
    EXPECT_EQ(q.RowsAffected(), 0);
    EXPECT_FALSE(q.Prepared());
}

TEST_F(SqlSelectTest, DetailQueryFollowsItsMaster) {
    auto master = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
    master->SetIndexFieldNames(QStringLiteral("a"));
    master->Open();
    TDataSource source(master.get());
    TZORQuery& detail = Query(QStringLiteral("SELECT b FROM t WHERE a = :a"));
    detail.SetDataSource(&source);
    detail.Open();
    QStringList seen;
    for (master->First(); !master->Eof(); master->Next()) seen << Rows(detail).join(QLatin1Char(','));
    EXPECT_EQ(seen, (QStringList{"a,a", "a,a", "b", "c", "~"}));
    detail.Close();
}

TEST_F(SqlSelectTest, SubqueriesInConditionsAndExpressions) {
    auto s = NewTable(QStringLiteral("MDB"), QStringLiteral("s"));
    s->AdvFieldDefs().Add(QStringLiteral("k"), aftInteger);
    s->CreateTable();
    s->Open();
    s->AppendRecord({1});
    s->AppendRecord({5});
    s->Close();
    struct Case {
        const char* Sql;
        QStringList Rows;
    } cases[] = {
        {"SELECT a FROM t WHERE a IN (SELECT k FROM s) ORDER BY a", {"1", "1", "5"}},
        {"SELECT a FROM t WHERE EXISTS (SELECT k FROM s WHERE k = 5) AND a = 2", {"2"}},
        {"SELECT a FROM t WHERE NOT EXISTS (SELECT k FROM s WHERE k = 7) AND a = 2", {"2"}},
        {"SELECT a FROM t WHERE a = (SELECT k FROM s WHERE k > 1)", {"5"}},
        {"SELECT a FROM t WHERE EXISTS (SELECT k FROM s WHERE s.k = t.a) ORDER BY a", {"1", "1", "5"}},
        {"SELECT a, (SELECT k FROM s WHERE k > 1) AS m FROM t WHERE a = 2", {"2|5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(Select(QString::fromLatin1(c.Sql)), c.Rows);
    }
}

// A single-table statement whose rows the query reads through the table's cursor alone gives
// what the same statement gives with a live result, whose table opens a data set of its own:
// the same columns with their types and sizes, the same rows forwards and backwards, the same
// errors, and the same rows again after a reopen.
TEST_F(SqlSelectTest, ResultReadThroughTheCursorAloneIsTheLiveResult) {
    auto s = NewTable(QStringLiteral("MDB"), QStringLiteral("s"));
    s->AdvFieldDefs().Add(QStringLiteral("k"), aftInteger);
    s->CreateTable();
    s->Open();
    s->AppendRecord({1});
    s->AppendRecord({5});
    s->Close();
    struct TOutcome {
        int Code = 0;
        QStringList Columns;  // name:type:size
        QStringList Forwards, Backwards, Again;
        int Count = -1;
    };
    const auto run = [&](const char* Sql, bool Live) {
        TOutcome o;
        o.Code = NativeError([&] {
            TZORQuery& q = Query(QString::fromLatin1(Sql));
            q.SetRequestLive(Live);
            q.Open();
            for (int i = 0; i < q.FieldCount(); ++i) {
                TField* f = q.Fields()[i];
                o.Columns << QStringLiteral("%1:%2:%3").arg(f->FieldName()).arg(int(f->DataType())).arg(f->Size());
            }
            o.Count = q.RecordCount();
            o.Forwards = Rows(q);
            for (q.Last(); !q.Bof(); q.Prior()) o.Backwards << q.Fields()[0]->AsString();
            q.Close();
            q.Open();
            o.Again = Rows(q);
        });
        return o;
    };
    const char* cases[] = {
        "SELECT a, b, c FROM t",
        "SELECT * FROM t",
        "SELECT b, a FROM t WHERE a = 1",
        "SELECT a FROM t WHERE a = 4",
        "SELECT c AS x, a AS y FROM t WHERE a >= 2 AND a < 5",
        "SELECT a FROM t WHERE b IS NULL OR c IS NULL",
        "SELECT x.b FROM t x WHERE x.a > 1 AND x.c > 1",
        "SELECT a FROM t WHERE EXISTS (SELECT k FROM s WHERE s.k = t.a)",
        "SELECT a, b FROM t WHERE a IN (SELECT k FROM s)",
        "SELECT a FROM t WHERE a = (SELECT k FROM s WHERE k > 1)",
        "(SELECT b FROM t WHERE a = 2)",
        "SELECT zz FROM t",
        "SELECT a FROM t WHERE zz = 1",
        "SELECT a FROM nosuch",
    };
    for (const char* sql : cases) {
        SCOPED_TRACE(sql);
        const TOutcome alone = run(sql, false);
        const TOutcome live = run(sql, true);
        EXPECT_EQ(alone.Code, live.Code);
        EXPECT_EQ(alone.Columns, live.Columns);
        EXPECT_EQ(alone.Count, live.Count);
        EXPECT_EQ(alone.Forwards, live.Forwards);
        EXPECT_EQ(alone.Backwards, live.Backwards);
        EXPECT_EQ(alone.Again, alone.Forwards);
    }
    // Through the cursor alone the result stays read-only, as any result not asked to be live.
    TZORQuery& plain = Query(QStringLiteral("SELECT a, b FROM t WHERE a = 2"));
    plain.Open();
    EXPECT_FALSE(plain.CanModify());
    query.reset();
    // Every statement, those that failed too, let go of the table: it can be dropped.
    s->DeleteTable();
    auto t = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
    t->DeleteTable();
    EXPECT_FALSE(t->Exists());
}

TEST_F(SqlSelectTest, OtherDatabaseFilesOnlyBesideTheCurrentOne) {
    CreateFile(path(QStringLiteral("other.sup")));
    {
        auto otherDb = NewDatabase(QStringLiteral("ODB"), path(QStringLiteral("other.sup")));
        auto o = NewTable(QStringLiteral("ODB"), QStringLiteral("o"));
        o->AdvFieldDefs().Add(QStringLiteral("v"), aftInteger);
        o->CreateTable();
        o->Open();
        o->AppendRecord({42});
    }
    TZORQuery& q = Query(QStringLiteral("SELECT v FROM :tab"));
    q.ParamByName(QStringLiteral("tab"))->SetAsString(QStringLiteral("\"other.sup\".o"));
    q.Open();
    EXPECT_EQ(Rows(q), QStringList{"42"});
    q.Close();

    QTemporaryDir elsewhere;
    for (const QString& name : {QStringLiteral("\"../other.sup\".o"), QStringLiteral("\"/etc/other.sup\".o"),
                                QStringLiteral("\"") + elsewhere.filePath(QStringLiteral("x.sup")) + QStringLiteral("\".o")}) {
        SCOPED_TRACE(name.toStdString());
        TZORQuery& bad = Query(QStringLiteral("SELECT v FROM :tab"));
        bad.ParamByName(QStringLiteral("tab"))->SetAsString(name);
        EXPECT_EQ(NativeError([&] { bad.Open(); }), ZORForeignDatabaseFileCode);
    }
}

// A result is read back through the cursor's copies of runs of its records when nothing narrows
// the walk, and record by record when a filter does. A filter that keeps every row must show the
// same row after every move: forwards, backwards, by steps of several sizes, past both ends and
// from bookmarks, with nulls, texts, memos and BLOB values among the rows.
TEST_F(SqlSelectTest, ResultRowsReadTheSameWithAndWithoutAFilterThatKeepsThemAll) {
    auto r = NewTable(QStringLiteral("MDB"), QStringLiteral("r"));
    r->AdvFieldDefs().Add(QStringLiteral("a"), aftInteger);
    r->AdvFieldDefs().Add(QStringLiteral("b"), aftString, 12);
    r->AdvFieldDefs().Add(QStringLiteral("m"), aftMemo);
    r->AdvFieldDefs().Add(QStringLiteral("g"), aftBlob);
    r->CreateTable();
    r->Open();
    for (int i = 0; i < 160; ++i)
        r->AppendRecord({i % 11 == 5 ? QVariant() : QVariant(i), i % 7 == 3 ? QVariant() : QVariant(QString::number(i * 37)),
                         i % 5 == 1 ? QVariant(QString(200 + i, QChar(u'a' + i % 26))) : QVariant(),
                         i % 6 == 2 ? QVariant(QByteArray(50 + i, char(i))) : QVariant()});
    r->Close();
    const QString sql = QStringLiteral("SELECT a, b, m, g FROM r UNION ALL SELECT a, b, m, g FROM r WHERE a > 40");
    TZORQuery plain, filtered;
    for (TZORQuery* q : {&plain, &filtered}) {
        q->SetDatabaseName(QStringLiteral("MDB"));
        q->SetSQL(sql);
        q->Open();
    }
    filtered.SetOnFilterRecord([](TDataSet*, bool& Accept) { Accept = true; });
    filtered.SetFiltered(true);
    const auto row = [](TZORQuery& Q) {
        QStringList values{Q.Bof() ? QStringLiteral("bof") : QString(), Q.Eof() ? QStringLiteral("eof") : QString()};
        for (int i = 0; i < Q.FieldCount(); ++i) {
            TField* f = Q.Fields()[i];
            values << (f->IsNull() ? QStringLiteral("~") : f->AsVariant().toByteArray().toHex());
        }
        return values.join(QLatin1Char('|'));
    };
    QStringList moves;
    const auto both = [&](const char* Move, const std::function<int(TZORQuery&)>& Do) {
        moves << QString::fromLatin1(Move);
        const int plainMoved = Do(plain), filteredMoved = Do(filtered);
        ASSERT_EQ(plainMoved, filteredMoved) << moves.join(QLatin1Char(' ')).toStdString();
        ASSERT_EQ(row(plain), row(filtered)) << moves.join(QLatin1Char(' ')).toStdString();
    };
    // The whole result forwards and backwards.
    both("first", [](TZORQuery& Q) { Q.First(); return 0; });
    int rows = 1;
    for (; !plain.Eof() && !HasFatalFailure(); ++rows) both("next", [](TZORQuery& Q) { Q.Next(); return 0; });
    EXPECT_GT(rows, 250);
    both("last", [](TZORQuery& Q) { Q.Last(); return 0; });
    while (!plain.Bof() && !HasFatalFailure()) both("prior", [](TZORQuery& Q) { Q.Prior(); return 0; });
    // Steps of several sizes either way, from bookmarks taken on the way and from both ends.
    std::vector<std::pair<TBookmark, TBookmark>> marks;
    const int distances[] = {1, 2, 3, 15, 16, 17, 33, 64, 100, 250, 1000, -1, -2, -3, -16, -17, -40, -100, -1000};
    std::mt19937 rng(5);
    for (int round = 0; round < 80 && !HasFatalFailure(); ++round) {
        const int distance = distances[rng() % std::size(distances)];
        both(QByteArray::number(distance).constData(), [distance](TZORQuery& Q) { return Q.MoveBy(distance); });
        switch (rng() % 5) {
            case 0:
                if (!plain.IsEmpty()) marks.emplace_back(plain.GetBookmark(), filtered.GetBookmark());
                break;
            case 1:
                if (!marks.empty()) {
                    const auto& m = marks[rng() % marks.size()];
                    moves << QStringLiteral("bookmark");
                    plain.GotoBookmark(m.first);
                    filtered.GotoBookmark(m.second);
                    ASSERT_EQ(row(plain), row(filtered)) << moves.join(QLatin1Char(' ')).toStdString();
                }
                break;
            case 2: both("first", [](TZORQuery& Q) { Q.First(); return 0; }); break;
            case 3: both("last", [](TZORQuery& Q) { Q.Last(); return 0; }); break;
            default: break;
        }
    }
}

// A filtered result is opened and read from its first row, then read again from either end and
// opened again; it must give the rows the table holds at each read, wherever its first row lies or
// when it has none. Between two reads one row of the table is changed so that it starts or stops
// passing the filter: the next read from the start must show the change.
TEST_F(SqlSelectTest, FilteredResultReadAgainFromItsStartFollowsTheTable) {
    constexpr int RowCount = 40;
    struct TCase {
        const char* Name;
        std::vector<int> Passing;  // the ids whose s is 'x'
        int Flipped;               // the id whose s changes between reads, to pass or to fail
    };
    std::vector<int> all;
    for (int i = 0; i < RowCount; ++i) all.push_back(i);
    const TCase cases[] = {
        {"first at the start, it stops passing", {0, 17}, 0},
        {"first in the middle, an earlier row starts passing", {20, 21}, 3},
        {"first in the middle, a later row starts passing", {20}, 30},
        {"only the last row, it stops passing", {RowCount - 1}, RowCount - 1},
        {"none, one starts passing", {}, 12},
        {"every row, the first stops passing", all, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = NewTable(QStringLiteral("MDB"), QStringLiteral("r"));
        r->AdvFieldDefs().Add(QStringLiteral("id"), aftInteger);
        r->AdvFieldDefs().Add(QStringLiteral("s"), aftString, 8);
        r->CreateTable();
        r->Open();
        std::vector<bool> passing(RowCount, false);
        for (int id : c.Passing) passing[size_t(id)] = true;
        for (int i = 0; i < RowCount; ++i)
            r->AppendRecord({i, passing[size_t(i)] ? QStringLiteral("x") : QStringLiteral("n%1").arg(i)});
        const auto expected = [&] {
            QStringList rows;
            for (int i = 0; i < RowCount; ++i)
                if (passing[size_t(i)]) rows << QStringLiteral("%1|x").arg(i);
            return rows;
        };
        TZORQuery& q = Query(QStringLiteral("SELECT id, s FROM r WHERE s = 'x'"));
        q.Open();
        // The rows the open put in place, before any move.
        QStringList opened;
        if (!q.Eof()) opened << q.Fields()[0]->AsString() + QStringLiteral("|x");
        EXPECT_EQ(opened, expected().mid(0, 1));
        EXPECT_EQ(Rows(q), expected());
        QStringList backwards;
        for (q.Last(); !q.Bof(); q.Prior()) backwards.prepend(q.Fields()[0]->AsString() + QStringLiteral("|x"));
        EXPECT_EQ(backwards, expected());
        EXPECT_EQ(Rows(q), expected());

        for (r->First(); !r->Eof() && r->FieldByName(QStringLiteral("id"))->AsInteger() != c.Flipped; r->Next()) {
        }
        ASSERT_FALSE(r->Eof());
        passing[size_t(c.Flipped)] = !passing[size_t(c.Flipped)];
        r->Edit();
        r->FieldByName(QStringLiteral("s"))->SetAsString(passing[size_t(c.Flipped)] ? QStringLiteral("x")
                                                                                   : QStringLiteral("y"));
        r->Post();
        EXPECT_EQ(Rows(q), expected());
        backwards.clear();
        for (q.Last(); !q.Bof(); q.Prior()) backwards.prepend(q.Fields()[0]->AsString() + QStringLiteral("|x"));
        EXPECT_EQ(backwards, expected());
        q.Close();
        q.Open();
        EXPECT_EQ(Rows(q), expected());
        query.reset();
        r->Close();
        r->DeleteTable();
    }
}

// The filter's first failure while the rows are searched surfaces where it did, with its code: in
// the open when the failing row comes before the first row that passes, in the move that reaches
// it when it comes after.
TEST_F(SqlSelectTest, FilterFailureSurfacesAtTheRowThatFails) {
    struct TCase {
        const char* Name;
        int ZeroAt;       // the id whose v is 0: 10 / v fails there
        bool OpenFails;
        int RowsBefore;   // rows read before the failing move
    };
    const TCase cases[] = {
        {"before the first passing row", 1, true, 0},
        {"after the first passing row", 9, false, 1},
    };
    int openCode = 0, moveCode = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = NewTable(QStringLiteral("MDB"), QStringLiteral("r"));
        r->AdvFieldDefs().Add(QStringLiteral("id"), aftInteger);
        r->AdvFieldDefs().Add(QStringLiteral("v"), aftInteger);
        r->CreateTable();
        r->Open();
        // 10 / v = 5 passes where v is 2: the row of id 5.
        for (int i = 0; i < 12; ++i) r->AppendRecord({i, i == c.ZeroAt ? 0 : i == 5 ? 2 : 7});
        r->Close();
        TZORQuery& q = Query(QStringLiteral("SELECT id FROM r WHERE 10 / v = 5"));
        const int opening = NativeError([&] { q.Open(); });
        EXPECT_EQ(opening != 0, c.OpenFails);
        if (c.OpenFails) {
            openCode = opening;
        } else {
            int rows = 0;
            moveCode = NativeError([&] {
                for (q.First(); !q.Eof(); q.Next()) ++rows;
            });
            EXPECT_EQ(rows, c.RowsBefore);
            EXPECT_NE(moveCode, 0);
        }
        query.reset();
        r->DeleteTable();
    }
    EXPECT_EQ(openCode, moveCode);
}

// Names compared in place match exactly when QString's comparison with letter case ignored says
// they do: ASCII names in any case, and letters beyond ASCII that fold onto ASCII letters (the
// Kelvin sign, the long s), onto other letters, or onto none (the dotless i, the sharp s).
TEST(SqlNamesTest, SameNameAgreesWithCaseInsensitiveComparison) {
    const QString names[] = {
        QString(), QStringLiteral(""), QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"),
        QStringLiteral("ab"), QStringLiteral("AB"), QStringLiteral("aB"), QStringLiteral("a_"), QStringLiteral("A_"),
        QStringLiteral("@"), QStringLiteral("`"), QStringLiteral("["), QStringLiteral("{"), QStringLiteral("^"),
        QStringLiteral("~"), QStringLiteral("id"), QStringLiteral("ID"), QStringLiteral("iD"), QStringLiteral("pid"),
        QStringLiteral("PID1"), QStringLiteral("pid1"), QStringLiteral("k"), QStringLiteral("K"),
        QStringLiteral("\u212a"), QStringLiteral("\u212aelvin"), QStringLiteral("kelvin"), QStringLiteral("KELVIN"),
        QStringLiteral("a\u212a"), QStringLiteral("AK"), QStringLiteral("xa\u212a"), QStringLiteral("ya\u212a"),
        QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("\u017f"), QStringLiteral("\u017ftra"),
        QStringLiteral("stra"), QStringLiteral("stra\u00dfe"), QStringLiteral("STRASSE"), QStringLiteral("STRA\u1e9eE"),
        QStringLiteral("STRA\u00dfE"), QStringLiteral("i"), QStringLiteral("I"), QStringLiteral("\u0131"),
        QStringLiteral("\u0130"), QStringLiteral("fix"), QStringLiteral("F\u0131X"), QStringLiteral("FIX"),
        QStringLiteral("caf\u00e9"), QStringLiteral("CAF\u00c9"), QStringLiteral("caf\u00c9"), QStringLiteral("caf"),
        QStringLiteral("\u03c3"), QStringLiteral("\u03c2"), QStringLiteral("\u03a3"), QStringLiteral("\U00010428"),
        QStringLiteral("\U00010400"), QStringLiteral("a\U00010400"), QStringLiteral("A\U00010428"),
    };
    for (const QString& x : names)
        for (const QString& y : names)
            EXPECT_EQ(ZORSQLSameName(x, y), x.compare(y, Qt::CaseInsensitive) == 0)
                << x.toStdString() << " with " << y.toStdString();
}

// A list of field names as clauses hand it on: split at semicolons, each name trimmed, empty ones
// left out, whether it names none, one or many.
TEST(SqlNamesTest, FieldNameListsSplitAtSemicolonsAndTrim) {
    struct Case {
        QString Text;
        QStringList Names;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral(""), {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral(";"), {}},
        {QStringLiteral(" ; ;"), {}},
        {QStringLiteral("ID"), {"ID"}},
        {QStringLiteral(" ID "), {"ID"}},
        {QStringLiteral("\tID\r\n"), {"ID"}},
        {QStringLiteral("\u00a0x\u00a0"), {"x"}},
        {QStringLiteral("a b"), {"a b"}},
        {QStringLiteral("caf\u00e9"), {"caf\u00e9"}},
        {QStringLiteral("a;b"), {"a", "b"}},
        {QStringLiteral(";a"), {"a"}},
        {QStringLiteral("a;"), {"a"}},
        {QStringLiteral(" a ; ; b ;c"), {"a", "b", "c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ZORFillFieldNames(c.Text), c.Names) << c.Text.toStdString();
}

// Names of tables, aliases and columns match whatever their letter case, quoted or not, as the
// query binds them: column by column, in one table or across a join, with a name in two tables,
// with letters beyond ASCII that fold to other letters (or do not), and with names that match
// nothing, which fail with their codes and messages.
TEST_F(SqlSelectTest, NamesMatchInAnyLetterCase) {
    {
        // u: A (integer, as t's a), café, straße, kelvin, fix (text); rows: (3,'x','y','k','f') (4,...)
        auto u = NewTable(QStringLiteral("MDB"), QStringLiteral("u"));
        u->AdvFieldDefs().Add(QStringLiteral("A"), aftInteger);
        u->AdvFieldDefs().Add(QStringLiteral("caf\u00e9"), aftString, 10);
        u->AdvFieldDefs().Add(QStringLiteral("stra\u00dfe"), aftString, 10);
        u->AdvFieldDefs().Add(QStringLiteral("kelvin"), aftString, 10);
        u->AdvFieldDefs().Add(QStringLiteral("fix"), aftString, 10);
        u->CreateTable();
        u->Open();
        u->AppendRecord({3, QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("k"), QStringLiteral("f")});
        u->AppendRecord({4, QStringLiteral("x4"), QStringLiteral("y4"), QStringLiteral("k4"), QStringLiteral("f4")});
    }
    struct Case {
        const char* Sql;
        int Code;             // 0: opened
        const char* Message;  // the whole message of a failure
        QStringList Names;
        QStringList Rows;
    } cases[] = {
        {"SELECT A, B FROM T WHERE A = 3", 0, "", {"A", "B"}, {"3|c"}},
        {"SELECT t.A, T.b FROM t WHERE T.a = 3", 0, "", {"A", "b"}, {"3|c"}},
        {"SELECT [A], [b] FROM [T] WHERE [a] = 3", 0, "", {"A", "b"}, {"3|c"}},
        {"SELECT x.A, X.b FROM t x WHERE X.A = 3", 0, "", {"A", "b"}, {"3|c"}},
        {"SELECT t.a FROM t x WHERE x.a = 3", 0, "", {"a"}, {"3"}},
        {"SELECT a AS Q, b FROM t WHERE q = 3", 0, "", {"Q", "b"}, {"3|c"}},
        {"SELECT B FROM t WHERE a > 1 ORDER BY A DESC", 0, "", {"B"}, {"~", "c", "b"}},
        {"SELECT a, A, [a] FROM t WHERE a = 5", 0, "", {"a", "A_1", "a_2"}, {"5|5|5"}},
        {"SELECT d FROM t", 10305, "Cannot find field d - Native error: 10305", {}, {}},
        {"SELECT T.d FROM t", 10305, "Cannot find field T.d - Native error: 10305", {}, {}},
        {"SELECT y.a FROM t x", 30327, "Invalid table name in reference. Table name = t, table alias = x, tname = y - Native error: 30327", {}, {}},
        {"SELECT a FROM t WHERE d = 1", 30144, "Search condition is not applicable - Native error: 30144", {}, {}},
        {"SELECT a FROM t WHERE y.a = 1", 30144, "Search condition is not applicable - Native error: 30144", {}, {}},
        {"SELECT a FROM t ORDER BY d", 30195, "Column 'd' from ORDER BY clause not found - Native error: 30195", {}, {}},
        // Letters beyond ASCII: binding folds each letter to one, the table's definitions upper-case
        // them; a name both see alike is found, one they see apart fails at one or the other.
        {"SELECT CAF\u00c9, Caf\u00e9 FROM u WHERE a = 3", 0, "", {"caf\u00e9", "Caf\u00e9_1"}, {"x|x"}},
        {"SELECT STRASSE FROM u WHERE a = 3", 10305, "Cannot find field STRASSE - Native error: 10305", {}, {}},
        {"SELECT STRA\u00dfE FROM u WHERE a = 3", 0, "", {"STRA\u00dfE"}, {"y"}},
        {"SELECT STRA\u1e9eE FROM u WHERE a = 3", 10323, "Cannot find field STRA\u1e9eE - Native error: 10323", {}, {}},
        {"SELECT \u212aELVIN FROM u WHERE a = 3", 10323, "Cannot find field \u212aELVIN - Native error: 10323", {}, {}},
        {"SELECT F\u0131X FROM u WHERE a = 3", 10305, "Cannot find field F\u0131X - Native error: 10305", {}, {}},
        {"SELECT a FROM u WHERE CAF\u00c9 = 'x' AND a = 4", 0, "", {"a"}, {}},
        {"SELECT a FROM u WHERE \u212aelvin = 'k'", 30115, "Field '\u212aelvin' not found - Native error: 30115", {}, {}},
        // Across a join: a name in both tables is the left one's unless its table is named.
        {"SELECT t.a, U.A, u.CAF\u00c9 FROM t JOIN u ON T.A = U.a WHERE t.b = 'c'", 0, "", {"a", "A_1", "caf\u00e9"}, {"3|3|x"}},
        {"SELECT X.a, y.A FROM t x JOIN u Y ON x.A = Y.a", 0, "", {"a", "A_1"}, {"3|3"}},
        {"SELECT a FROM t JOIN u ON t.a = u.a", 0, "", {"a"}, {"3"}},
        {"SELECT A, B FROM t JOIN u ON t.a = u.A WHERE a = 3", 0, "", {"a", "b"}, {"3|c"}},
        {"SELECT * FROM t JOIN u ON t.a = u.a", 0, "", {"a", "b", "c", "A_1", "caf\u00e9", "stra\u00dfe", "kelvin", "fix"}, {"3|c|1.5|3|x|y|k|f"}},
        {"SELECT t.a FROM t JOIN u ON t.a = u.zz", 20270, "ON condition for JOIN is not applicable - Native error: 20270", {}, {}},
        {"SELECT t.a FROM t JOIN u ON t.a = v.a", 20270, "ON condition for JOIN is not applicable - Native error: 20270", {}, {}},
        {"SELECT v.a FROM t JOIN u ON t.a = u.a", 10305, "Cannot find field v.a - Native error: 10305", {}, {}},
        {"SELECT t.d FROM t JOIN u ON t.a = u.a", 10305, "Cannot find field t.d - Native error: 10305", {}, {}},
        {"SELECT t.a FROM t JOIN u ON t.a = u.a WHERE u.\u212aelvin = 'k'", 30115, "Field '\u212aelvin' not found - Native error: 30115", {}, {}},
        {"SELECT t.a FROM t JOIN u ON t.a = u.a WHERE t.caf\u00e9 = 'x'", 30144, "Search condition is not applicable - Native error: 30144", {}, {}},
        {"SELECT t.a FROM t JOIN u USING (a)", 0, "", {"a"}, {"3"}},
        {"SELECT a FROM t JOIN u USING (A)", 0, "", {"a"}, {"3"}},
        {"SELECT t.a, u.fix FROM t, u WHERE t.a = u.A AND U.F\u0131X = 'f'", 30144, "Search condition is not applicable - Native error: 30144", {}, {}},
        {"SELECT t.a FROM t JOIN u ON a = u.a", 0, "", {"a"}, {"3"}},
        {"SELECT t.a FROM t JOIN u ON A = a", 0, "", {"a"}, {"3"}},
        {"SELECT t.a FROM t JOIN u USING (b)", 10332, "Invalid field for join operation. Table name = 'u', FieldName = 'b', i = 1, FieldExists = 0 - Native error: 10332", {}, {}},
        {"SELECT t.a FROM t JOIN u USING (zz)", 10331, "Invalid field for join operation. Table name = 't', FieldName = 'zz', i = 0, FieldExists = 0 - Native error: 10331", {}, {}},
        {"SELECT t.a FROM t, u WHERE a = 3", 0, "", {"a"}, {"3", "3"}},
        {"SELECT u.a FROM t, u WHERE T.A = U.A AND U.CAF\u00c9 = 'x4'", 0, "", {"A_1"}, {}},
        {"SELECT t.a, u.a FROM t, u WHERE t.a = u.a ORDER BY U.A", 0, "", {"a", "A_1"}, {"3|3"}},
        {"SELECT q.A FROM t JOIN u q ON t.a = Q.a", 0, "", {"A_1"}, {"3"}},
    };
    for (int round = 0; round < 2; ++round)  // the second round over tables already known
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Sql);
            QString message;
            QStringList names, rows;
            const int code = NativeError([&] {
                try {
                    TZORQuery& q = Query(QString::fromUtf8(c.Sql));
                    q.Open();
                    names = FieldNames(q);
                    rows = Rows(q);
                } catch (const EZORException& e) {
                    message = e.Message();
                    throw;
                }
            });
            EXPECT_EQ(code, c.Code) << message.toStdString();
            EXPECT_EQ(message.toStdString(), std::string(c.Message));
            EXPECT_EQ(names, c.Names);
            EXPECT_EQ(rows, c.Rows);
        }
}

// ---- the query's fields across openings ---------------------------------------------------------

// A link that writes down what its data set tells it, with the fields there are at each step.
class EventLog : public TDataLink {
public:
    explicit EventLog(QStringList& Log) : FLog(Log) {}

protected:
    void DataEvent(TDataEvent Event, qintptr Info) override {
        if (DataSet()) FLog << QStringLiteral("event %1 fields %2").arg(int(Event)).arg(DataSet()->FieldCount());
        TDataLink::DataEvent(Event, Info);
    }

private:
    QStringList& FLog;
};

// Name, type and size of every field, then the rows.
QString Shape(TDataSet& Q) {
    QStringList fields;
    for (int i = 0; i < Q.FieldCount(); ++i) {
        TField* f = Q.Fields()[i];
        fields << QStringLiteral("%1:%2:%3:%4").arg(f->FieldName()).arg(int(f->DataType())).arg(f->Size()).arg(f->FieldNo());
    }
    return fields.join(QLatin1Char(' '));
}

TEST_F(SqlSelectTest, OpeningAndClosingAQueryTellEventsInOrder) {
    QStringList log;
    TZORQuery& q = Query(QStringLiteral("SELECT a, b FROM t WHERE a = 3"));
    const auto note = [&](const char* Name) {
        return [&log, Name](TDataSet* DataSet) {
            log << QStringLiteral("%1 fields %2").arg(QLatin1String(Name)).arg(DataSet->FieldCount());
        };
    };
    q.BeforeOpen = note("BeforeOpen");
    q.AfterOpen = note("AfterOpen");
    q.BeforeClose = note("BeforeClose");
    q.AfterClose = note("AfterClose");
    q.AfterScroll = note("AfterScroll");
    TDataSource source;
    source.SetDataSet(&q);
    EventLog link(log);
    link.SetDataSource(&source);
    // One field-list change for each field made, before the data set is active; the same on a
    // second opening of another statement, whose fields are its own.
    const QString fieldList = QStringLiteral("event %1 fields ").arg(int(deFieldListChange));
    const QString state = QStringLiteral("event %1 fields ").arg(int(deUpdateState));
    const QStringList twoFields{QStringLiteral("BeforeOpen fields 0"), fieldList + QLatin1Char('1'),
                                fieldList + QLatin1Char('2'), state + QLatin1Char('2'),
                                QStringLiteral("AfterOpen fields 2"), QStringLiteral("AfterScroll fields 2")};
    q.Open();
    EXPECT_EQ(log, twoFields);
    log.clear();
    q.Close();
    EXPECT_EQ(log, (QStringList{QStringLiteral("BeforeClose fields 2"), state + QLatin1Char('2'),
                                QStringLiteral("AfterClose fields 0")}));
    log.clear();
    q.SetSQL(QStringLiteral("SELECT c FROM t WHERE a = 5"));
    log.clear();
    q.Open();
    EXPECT_EQ(log, (QStringList{QStringLiteral("BeforeOpen fields 0"), fieldList + QLatin1Char('1'),
                                state + QLatin1Char('1'), QStringLiteral("AfterOpen fields 1"),
                                QStringLiteral("AfterScroll fields 1")}));
    EXPECT_EQ(q.FieldByName(QStringLiteral("c"))->AsFloat(), 4.0);
    link.SetDataSource(nullptr);
    q.Close();
}

// Every field type of the engine read through a query whose columns stand in another order than
// the table's: each field gives through Value() the type a caller expects of its kind, and through
// Value() and every typed reader what the table's own field gives on the same row, nulls of each
// type, code-page and wide texts included.
TEST_F(SqlSelectTest, QueryFieldsOfEveryTypeReadAsTheTablesFields) {
    struct TColumn {
        const char* Name;
        TZORAdvancedFieldType Type;
        int Size;
        QMetaType::Type Shown;  // the value's type through Value()
    };
    const TColumn columns[] = {
        {"K", aftInteger, 0, QMetaType::Int},           {"Ch", aftChar, 6, QMetaType::QString},
        {"Str", aftString, 12, QMetaType::QString},     {"WCh", aftWideChar, 4, QMetaType::QString},
        {"WStr", aftWideString, 12, QMetaType::QString}, {"I8", aftShortint, 0, QMetaType::SChar},
        {"I16", aftSmallint, 0, QMetaType::Short},        {"I64", aftLargeint, 0, QMetaType::LongLong},
        {"U8", aftByte, 0, QMetaType::UChar},             {"U16", aftWord, 0, QMetaType::UShort},
        {"U32", aftCardinal, 0, QMetaType::UInt},   {"F32", aftSingle, 0, QMetaType::Double},
        {"F64", aftDouble, 0, QMetaType::Double},       {"Price", aftCurrency, 0, QMetaType::Double},
        {"Yes", aftBoolean, 0, QMetaType::Bool},       {"Born", aftDate, 0, QMetaType::QDate},
        {"Clock", aftTime, 0, QMetaType::QTime},           {"Seen", aftDateTime, 0, QMetaType::QDateTime},
        {"Blob", aftBlob, 0, QMetaType::QByteArray},
        {"Memo", aftMemo, 0, QMetaType::QString},       {"WMemo", aftWideMemo, 0, QMetaType::QString},
    };
    const QDateTime stamp(QDate(1999, 12, 31), QTime(23, 59, 59, 125), Qt::UTC);
    // Row K = 0 holds nulls in every other field.
    const QList<QVariantList> rows = {
        {0},
        {1, QStringLiteral("Zo\u00eb"), QStringLiteral("\u20ac 5 \u00e0 \u00ff"), QStringLiteral("\u03a9\u03bb"),
         QStringLiteral("\u65e5\u672c \u03a9"), -128, 32767, qlonglong(std::numeric_limits<qint64>::max()), 255, 65535,
         qlonglong(4294967295LL), 2.5, -1e300, 12.34, true, QDate(2024, 1, 2), QTime(12, 30, 15, 250), stamp,
         QByteArray("\x00\xff", 2), QStringLiteral("memo \u00fc"),
         QStringLiteral("\u03a9 memo")},
        {2, QStringLiteral("a"), QStringLiteral(" b "), QStringLiteral("c"), QStringLiteral("d"), 0, -32768,
         qlonglong(-1), 0, 0, qlonglong(0), -0.5, 0.0, -7.0, false, QDate(1899, 12, 30), QTime(0, 0), stamp.addDays(-1),
         QByteArray("z"), QStringLiteral("m"), QStringLiteral("w")},
    };
    {
        auto t = NewTable(QStringLiteral("MDB"), QStringLiteral("kinds"));
        for (const TColumn& c : columns) t->AdvFieldDefs().Add(QString::fromLatin1(c.Name), c.Type, c.Size);
        t->CreateTable();
        t->Open();
        for (const QVariantList& r : rows) {
            t->Append();
            for (int i = 0; i < r.size(); ++i) t->Fields()[i]->SetValue(r[i]);
            t->Post();
        }
    }
    auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("kinds"));
    table->Open();
    QStringList reversed;
    for (const TColumn& c : columns) reversed.prepend(QString::fromLatin1(c.Name));
    for (const QString& sql : {QStringLiteral("SELECT %1 FROM kinds").arg(reversed.join(QStringLiteral(", "))),
                               QStringLiteral("SELECT Memo, K, Str, Born FROM kinds WHERE K >= 1")}) {
        SCOPED_TRACE(sql.toStdString());
        TZORQuery& q = Query(sql);
        q.Open();
        int seen = 0;
        for (q.First(); !q.Eof(); q.Next(), ++seen) {
            const int k = q.FieldByName(QStringLiteral("K"))->AsInteger();
            ASSERT_TRUE(table->Locate(QStringLiteral("K"), k, {}));
            for (int i = 0; i < q.FieldCount(); ++i) {
                TField* shown = q.Fields()[i];
                TField* stored = table->FieldByName(shown->FieldName());
                SCOPED_TRACE(testing::Message() << "K " << k << " field " << shown->FieldName().toStdString());
                EXPECT_EQ(shown->DataType(), stored->DataType());
                EXPECT_EQ(shown->Size(), stored->Size());
                EXPECT_EQ(FieldReadOutcomesText(shown), FieldReadOutcomesText(stored));
                const QVariant value = shown->Value();
                EXPECT_EQ(value, stored->Value());
                const auto column = std::find_if(std::begin(columns), std::end(columns), [&](const TColumn& c) {
                    return shown->FieldName() == QLatin1String(c.Name);
                });
                ASSERT_NE(column, std::end(columns));
                const qsizetype at = column - std::begin(columns);
                const QVariant written = at < rows[k].size() ? rows[k][at] : QVariant();
                EXPECT_EQ(value.isNull(), written.isNull());
                if (value.isNull()) continue;
                EXPECT_EQ(value.typeId(), int(column->Shown));
                if (column->Type != aftSingle && column->Type != aftChar) {
                    EXPECT_EQ(value, written);
                }
            }
        }
        EXPECT_EQ(seen, sql.contains(QLatin1String("WHERE")) ? 2 : 3);
        q.Close();
    }
}

TEST_F(SqlSelectTest, ReopenedQueryShowsTheFieldsOfItsStatementAndTable) {
    // Each step reopens the one query: after a new statement, after the table changed under an
    // unchanged statement, and with the statement's text unchanged.
    struct Step {
        const char* Change;  // a statement run on the table before opening, or null; the added
                             // column's default fills the rows there are
        const char* Sql;
        const char* Shape;
        QStringList Rows;
    } steps[] = {
        {nullptr, "SELECT a, b FROM t WHERE a = 3", "a:3:0:1 b:1:10:2", {"3|c"}},
        {nullptr, "SELECT b AS a, c FROM t WHERE b = 'b'", "a:1:10:1 c:6:0:2", {"b|~"}},
        {nullptr, "SELECT * FROM t WHERE a = 5", "a:3:0:1 b:1:10:2 c:6:0:3", {"5|~|4"}},
        {"ALTER TABLE t ADD (d VARCHAR(4) DEFAULT 'n')", "SELECT * FROM t WHERE a = 5",
         "a:3:0:1 b:1:10:2 c:6:0:3 d:1:4:4", {"5|~|4|n"}},
        {"ALTER TABLE t DROP b", "SELECT * FROM t WHERE a = 5", "a:3:0:1 c:6:0:2 d:1:4:3", {"5|4|n"}},
        {nullptr, "SELECT d, a FROM t WHERE a = 1", "d:1:4:1 a:3:0:2", {"n|1", "n|1"}},
    };
    auto q = std::make_unique<TZORQuery>();
    q->SetDatabaseName(QStringLiteral("MDB"));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Sql);
        q->Close();
        // A prepared statement keeps its table; changing the table needs it let go.
        q->UnPrepare();
        if (s.Change) Query(QString::fromLatin1(s.Change)).ExecSQL();
        query.reset();
        q->SetSQL(QString::fromLatin1(s.Sql));
        q->Open();
        EXPECT_EQ(Shape(*q), QString::fromLatin1(s.Shape));
        EXPECT_EQ(Rows(*q), s.Rows);
        EXPECT_EQ(q->FieldDefs().Count(), q->FieldCount());
    }
}

TEST_F(SqlSelectTest, PersistentFieldsOfAQueryOutliveItsOpenings) {
    TZORQuery& q = Query(QStringLiteral("SELECT a, b, c FROM t WHERE a = 3"));
    auto* b = static_cast<TStringField*>(q.Fields().Add(std::make_unique<TStringField>(10)));
    b->SetFieldName(QStringLiteral("b"));
    auto* twice = q.Fields().Add(std::make_unique<TIntegerField>());
    twice->SetFieldName(QStringLiteral("twice"));
    twice->SetFieldKind(fkCalculated);
    q.OnCalcFields = [](TDataSet* DataSet) {
        DataSet->FieldByName(QStringLiteral("twice"))
            ->SetAsInteger(2 * DataSet->FieldByName(QStringLiteral("a"))->AsInteger());
    };
    auto* a = q.Fields().Add(std::make_unique<TIntegerField>());
    a->SetFieldName(QStringLiteral("a"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        q.Open();
        // Only the fields defined: c is in the statement and not shown.
        ASSERT_EQ(q.FieldCount(), 3);
        EXPECT_EQ(q.Fields()[0], b);
        EXPECT_EQ(q.FieldByName(QStringLiteral("a")), a);
        EXPECT_EQ(q.FindField(QStringLiteral("c")), nullptr);
        EXPECT_EQ(b->FieldNo(), 2);
        EXPECT_EQ(a->FieldNo(), 1);
        EXPECT_EQ(Rows(q), (QStringList{"c|6|3"}));
        q.Close();
        // Still the caller's to hold after closing: not bound, and no value.
        EXPECT_EQ(q.FieldCount(), 3);
        EXPECT_EQ(b->FieldNo(), 0);
        EXPECT_TRUE(b->IsNull());
        EXPECT_TRUE(a->Value().isNull());
        EXPECT_TRUE(twice->Value().isNull());
        EXPECT_EQ(FrameworkMessage([&] { a->SetAsInteger(1); }), QString::fromLatin1(DBConsts::SNotEditing));
    }
    // Another statement binds the same fields by name; one without a field's column stays closed.
    q.SetSQL(QStringLiteral("SELECT b, a FROM t WHERE a = 2"));
    q.Open();
    EXPECT_EQ(a->FieldNo(), 2);
    EXPECT_EQ(Rows(q), (QStringList{"b|4|2"}));
    q.Close();
    q.SetSQL(QStringLiteral("SELECT a FROM t WHERE a = 2"));
    EXPECT_EQ(FrameworkMessage([&] { q.Open(); }),
              QString::fromLatin1(DBConsts::SFieldNotFound).arg(QStringLiteral("b")));
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.FieldCount(), 3);
    EXPECT_EQ(a->FieldNo(), 0);
}

TEST_F(SqlSelectTest, ProjectionShowingOneNameTwiceIsRefused) {
    auto t = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
    t->Open();
    EXPECT_EQ(NativeError([&] {
                  t->ApplyProjection({QStringLiteral("a"), QStringLiteral("A")}, {QString(), QString()});
              }),
              10424);
    // Open again on a cursor of its own, with the table's own fields.
    ASSERT_TRUE(t->Active());
    EXPECT_EQ(Shape(*t), QStringLiteral("a:3:0:1 b:1:10:2 c:6:0:3"));
    EXPECT_EQ(t->FieldByName(QStringLiteral("a"))->AsInteger(), 3);
    t->Close();
}

}  // namespace

}  // namespace sql_select_test
