// Table and index definition statements and transaction statements through the query component:
// the definitions they leave (types, sizes, flags, automatic values, defaults, index names and
// columns), their errors with codes, and what a rollback undoes.

#include "dbengine/components/ComponentTestSupport.h"
#include "dbengine/sql/ZORQuery.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/engine/ProcessSupport.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"
#include "support/QtPrint.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace sql_definition_test {

using enginetest::MessageOf;
using enginetest::NativeError;

namespace {

class SqlDefinitionTest : public comptest::TComponentTest {
protected:
    void SetUp() override {
        TComponentTest::SetUp();
        CreateFile(db());
        database = NewDatabase(QStringLiteral("MDB"), db());
        database->Open();
        Exec(QStringLiteral("CREATE TABLE t (a INTEGER, b INTEGER, c VARCHAR(10)); "
                            "INSERT INTO t VALUES (1, 10, 'x'), (2, 20, 'y'), (3, 30, 'z')"));
    }
    void TearDown() override {
        database.reset();
        TComponentTest::TearDown();
    }

    qint32 Exec(const QString& Sql) {
        TZORQuery query;
        query.SetDatabaseName(QStringLiteral("MDB"));
        query.SetSQL(Sql);
        query.ExecSQL();
        return query.RowsAffected();
    }

    // The native code Sql fails with, and its message.
    int Fails(const QString& Sql, QString* Message = nullptr) {
        return NativeError([&] {
            try {
                Exec(Sql);
            } catch (const EZORException& e) {
                if (Message) *Message = e.Message();
                throw;
            }
        });
    }

    bool Exists(const QString& Table) { return NewTable(QStringLiteral("MDB"), Table)->Exists(); }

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
        return rows;
    }

    // Each column as "name type size required".
    QStringList Columns(const QString& Name) {
        auto table = NewTable(QStringLiteral("MDB"), Name);
        table->InitFieldDefs();
        QStringList columns;
        for (qint32 i = 0; i < table->AdvFieldDefs().Count(); ++i) {
            const TZORAdvFieldDef* d = table->AdvFieldDefs()[i];
            columns << QStringLiteral("%1 %2 %3%4")
                           .arg(d->Name(), AftToStr(d->DataType()))
                           .arg(d->Size())
                           .arg(d->Required() ? QStringLiteral(" required") : QString());
        }
        return columns;
    }

    // Each index as "name fields desc=... nocase=... [primary] [unique]".
    QStringList Indexes(const QString& Name) {
        auto table = NewTable(QStringLiteral("MDB"), Name);
        table->UpdateIndexDefs();
        QStringList indexes;
        for (qint32 i = 0; i < table->AdvIndexDefs().Count(); ++i) {
            const TZORAdvIndexDef* d = table->AdvIndexDefs()[i];
            QString text = QStringLiteral("%1 %2 desc=%3 nocase=%4").arg(d->Name(), d->Fields(), d->DescFields(), d->CaseInsFields());
            if (d->Options() & ixPrimary) text += QStringLiteral(" primary");
            if (d->Options() & ixUnique) text += QStringLiteral(" unique");
            indexes << text.replace(u',', u';');
        }
        indexes.sort();
        return indexes;
    }

    // Sql run in the session named (the default one when empty).
    static void ExecIn(const QString& Session, const QString& Sql) {
        TZORQuery query;
        query.SetDatabaseName(QStringLiteral("MDB"));
        if (!Session.isEmpty()) query.SetSessionName(Session);
        query.SetSQL(Sql);
        query.ExecSQL();
    }
    // The column names of Sql and its rows (a null as "-") in the session named, or "error" and
    // the native error code.
    static QStringList Select(const QString& Session, const QString& Sql) {
        QStringList out;
        const int error = NativeError([&] {
            TZORQuery query;
            query.SetDatabaseName(QStringLiteral("MDB"));
            if (!Session.isEmpty()) query.SetSessionName(Session);
            query.SetSQL(Sql);
            query.Open();
            QStringList names;
            for (int i = 0; i < query.FieldCount(); ++i) names << query.Fields()[i]->FieldName();
            out << names.join(u',');
            for (query.First(); !query.Eof(); query.Next()) {
                QStringList values;
                for (int i = 0; i < query.FieldCount(); ++i)
                    values << (query.Fields()[i]->IsNull() ? QStringLiteral("-") : query.Fields()[i]->AsString());
                out << values.join(u'|');
            }
        });
        if (error != 0) out = QStringList{QStringLiteral("error %1").arg(error)};
        return out;
    }

    std::unique_ptr<TZORDatabase> database;
};

TEST_F(SqlDefinitionTest, CreateTableWithAutomaticKeyDefaultAndGeneratedIndexName) {
    EXPECT_EQ(Exec(QStringLiteral("CREATE TABLE p (id AUTOINC(INCREMENT 2, INITIALVALUE 100), "
                                  "name VARCHAR(40) NOT NULL DEFAULT 'x', n INTEGER, PRIMARY KEY (id))")),
              0);
    EXPECT_EQ(Columns(QStringLiteral("p")),
              QStringList({"id AUTOINC 0", "name STRING 40 required", "n INTEGER 0"}));
    EXPECT_EQ(Indexes(QStringLiteral("p")), QStringList({"C_PK$id id desc= nocase= primary"}));
    auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("p"));
    table->InitFieldDefs();
    EXPECT_EQ(table->AdvFieldDefs()[0]->AutoincIncrement(), 2);
    EXPECT_EQ(table->AdvFieldDefs()[0]->AutoincInitialValue(), 100);

    EXPECT_EQ(Exec(QStringLiteral("INSERT INTO p (n) VALUES (1), (2)")), 2);
    const QStringList rows = Rows(QStringLiteral("p"));
    ASSERT_EQ(rows.size(), 2);
    // The key steps by the increment; the name not given takes the default text.
    const int first = rows[0].section(u'|', 0, 0).toInt(), second = rows[1].section(u'|', 0, 0).toInt();
    EXPECT_EQ(second - first, 2);
    EXPECT_GE(first, 100);
    EXPECT_EQ(rows[0].section(u'|', 1), QStringLiteral("x|1"));
}

TEST_F(SqlDefinitionTest, TypeNamesSizesAndSizedAutomaticKinds) {
    Exec(QStringLiteral("CREATE TABLE k (a FIXEDCHAR(3), b WIDESTRING(5), c SIGNEDINT8, d UNSIGNEDINT32, "
                        "e BOOL, f MONEY, g TIMESTAMP, h VARBYTES(7), i CLOB, j GUID, "
                        "l AUTOINC(LARGEINT), m AUTOINCWORD(CYCLED NOMAXVALUE), o DOUBLE MINVALUE 1 MAXVALUE 9)"));
    EXPECT_EQ(Columns(QStringLiteral("k")),
              QStringList({"a CHAR 3", "b WIDESTRING 5", "c SHORTINT 0", "d CARDINAL 0", "e LOGICAL 0",
                           "f CURRENCY 0", "g TIMESTAMP 0", "h VARBYTES 7", "i MEMO 0", "j GUID 0",
                           "l AUTOINCLARGEINT 0", "m AUTOINCWORD 0", "o FLOAT 0"}));
}

// What a statement knows of a table (its fields, its indexes, whether it exists) comes from the
// table's definition as it stands when the statement runs: an added field, an index made or
// dropped, a table dropped and made anew by the same session or by another one on the same file
// are seen by the next statement of either, also when both have read the table just before.
TEST_F(SqlDefinitionTest, StatementsAfterADefinitionSeeItInEverySession) {
    TZORSession otherSession;
    otherSession.SetSessionName(QStringLiteral("Other"));
    auto otherDatabase = NewDatabase(QStringLiteral("MDB"), db(), &otherSession);
    database->Close();
    database->SetMultiUser(true);
    database->Open();
    otherDatabase->SetMultiUser(true);
    otherDatabase->Open();
    const QString sessions[] = {QString(), QStringLiteral("Other")};
    for (const QString& changer : sessions) {
        SCOPED_TRACE(changer.isEmpty() ? "changed by the same session" : "changed by another session");
        ExecIn(QString(), QStringLiteral("DROP TABLE IF EXISTS t"));
        ExecIn(QString(), QStringLiteral("CREATE TABLE t (a INTEGER, b INTEGER); INSERT INTO t VALUES (1, 10), (2, 20)"));
        for (const QString& reader : sessions)
            EXPECT_EQ(Select(reader, QStringLiteral("SELECT * FROM t ORDER BY a")), (QStringList{"a,b", "1|10", "2|20"}));

        ExecIn(changer, QStringLiteral("ALTER TABLE t ADD (c VARCHAR(4) DEFAULT 'n')"));
        for (const QString& reader : sessions) {
            EXPECT_EQ(Select(reader, QStringLiteral("SELECT * FROM t ORDER BY a")),
                      (QStringList{"a,b,c", "1|10|n", "2|20|n"}));
            EXPECT_EQ(Select(reader, QStringLiteral("SELECT c, COUNT(*) FROM t GROUP BY c")).mid(1), QStringList{"n|2"});
        }

        // An index made or dropped by one session is among the table's indexes for every session.
        const auto indexNames = [&](const QString& Session) {
            auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("t"), Session);
            table->UpdateIndexDefs();
            QStringList names;
            for (qint32 i = 0; i < table->AdvIndexDefs().Count(); ++i) names << table->AdvIndexDefs()[i]->Name();
            return names;
        };
        ExecIn(changer, QStringLiteral("CREATE INDEX ub ON t (b DESC)"));
        for (const QString& reader : sessions) {
            EXPECT_EQ(indexNames(reader), QStringList{"ub"});
            EXPECT_EQ(Select(reader, QStringLiteral("SELECT b, COUNT(*) FROM t GROUP BY b")).mid(1),
                      (QStringList{"10|1", "20|1"}));
        }
        ExecIn(changer, QStringLiteral("DROP INDEX t.ub"));
        for (const QString& reader : sessions) EXPECT_TRUE(indexNames(reader).isEmpty());
        ExecIn(sessions[0], QStringLiteral("INSERT INTO t (a, b) VALUES (3, 20)"));
        ExecIn(sessions[1], QStringLiteral("INSERT INTO t (a, b) VALUES (4, 20)"));
        for (const QString& reader : sessions)
            EXPECT_EQ(Select(reader, QStringLiteral("SELECT b, COUNT(*) FROM t GROUP BY b")).mid(1),
                      (QStringList{"10|1", "20|3"}));

        ExecIn(changer, QStringLiteral("ALTER TABLE t DROP c"));
        EXPECT_EQ(Select(changer, QStringLiteral("SELECT * FROM t ORDER BY a")),
                  (QStringList{"a,b", "1|10", "2|20", "3|20", "4|20"}));
        EXPECT_TRUE(Select(changer, QStringLiteral("SELECT c FROM t")).value(0).startsWith(QStringLiteral("error")));

        ExecIn(changer, QStringLiteral("DROP TABLE t"));
        for (const QString& reader : sessions)
            EXPECT_TRUE(Select(reader, QStringLiteral("SELECT * FROM t")).value(0).startsWith(QStringLiteral("error")));
        ExecIn(changer, QStringLiteral("CREATE TABLE t (z VARCHAR(3)); INSERT INTO t VALUES ('new')"));
        for (const QString& reader : sessions)
            EXPECT_EQ(Select(reader, QStringLiteral("SELECT * FROM t")), (QStringList{"z", "new"}));
    }
    otherDatabase.reset();
}

TEST_F(SqlDefinitionTest, IndexesOfTablesAndIndexStatements) {
    Exec(QStringLiteral("CREATE TABLE q (a INTEGER, b VARCHAR(5) UNIQUE, INDEX (a DESC), INDEX named (b NOCASE, a))"));
    EXPECT_EQ(Indexes(QStringLiteral("q")), QStringList({"C_Unique$b b desc= nocase= unique", "i$a a desc=a nocase=",
                                                         "named b;a desc= nocase=b"}));
    Exec(QStringLiteral("CREATE UNIQUE INDEX ix ON t (a DESC NOCASE, b)"));
    EXPECT_TRUE(Indexes(QStringLiteral("t")).contains(QStringLiteral("ix a;b desc=a nocase=a unique")))
        << Indexes(QStringLiteral("t")).join(u'\n').toStdString();
    Exec(QStringLiteral("DROP INDEX t.ix"));
    EXPECT_TRUE(Indexes(QStringLiteral("t")).isEmpty());
    EXPECT_EQ(Fails(QStringLiteral("DROP INDEX ix")), 30498);
}

// A unique index refuses a second row of its key however it was made: with the table, or later
// by a statement, over rows that are already unique.
TEST_F(SqlDefinitionTest, UniqueIndexesRefuseARepeatedKey) {
    Exec(QStringLiteral("CREATE TABLE u1 (a INTEGER, b VARCHAR(5) UNIQUE)"));
    Exec(QStringLiteral("INSERT INTO u1 VALUES (1, 'x')"));
    EXPECT_ANY_THROW(Exec(QStringLiteral("INSERT INTO u1 VALUES (2, 'x')")));
    Exec(QStringLiteral("CREATE TABLE u2 (a INTEGER, b INTEGER)"));
    Exec(QStringLiteral("INSERT INTO u2 VALUES (1, 1)"));
    Exec(QStringLiteral("CREATE UNIQUE INDEX ua ON u2 (a)"));
    EXPECT_ANY_THROW(Exec(QStringLiteral("INSERT INTO u2 VALUES (1, 2)")));
    Exec(QStringLiteral("INSERT INTO u2 VALUES (2, 2)"));
    EXPECT_ANY_THROW(Exec(QStringLiteral("UPDATE u2 SET a = 1 WHERE b = 2")));
    // Dropping the index takes its rule with it.
    Exec(QStringLiteral("DROP INDEX u2.ua"));
    Exec(QStringLiteral("INSERT INTO u2 VALUES (1, 3)"));
    EXPECT_EQ(Rows(QStringLiteral("u2")).size(), 3);
}

TEST_F(SqlDefinitionTest, ExistingAndMissingTables) {
    EXPECT_EQ(Fails(QStringLiteral("CREATE TABLE t (a INTEGER)")), 30247);
    Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t (z INTEGER)"));
    EXPECT_EQ(Rows(QStringLiteral("t")).size(), 3);
    EXPECT_EQ(Fails(QStringLiteral("DROP TABLE nosuch")), 0);
    EXPECT_EQ(Fails(QStringLiteral("DROP TABLE IF EXISTS nosuch")), 0);
    Exec(QStringLiteral("TRUNCATE TABLE t"));
    EXPECT_TRUE(Rows(QStringLiteral("t")).isEmpty());
    EXPECT_TRUE(Exists(QStringLiteral("t")));
    Exec(QStringLiteral("DROP TABLE t"));
    EXPECT_FALSE(Exists(QStringLiteral("t")));
    EXPECT_EQ(Fails(QStringLiteral("TRUNCATE nosuch")), 30491);
}

TEST_F(SqlDefinitionTest, AlterAddsDropsModifiesAndRenames) {
    Exec(QStringLiteral("ALTER TABLE t ADD (IF NOT EXISTS a INTEGER)"));
    EXPECT_EQ(Columns(QStringLiteral("t")), QStringList({"a INTEGER 0", "b INTEGER 0", "c STRING 10"}));
    QString message;
    EXPECT_EQ(Fails(QStringLiteral("ALTER TABLE t ADD (a INTEGER)"), &message), 30265);
    EXPECT_TRUE(message.contains(QStringLiteral("A field with the name 'a' already exists"))) << message.toStdString();

    Exec(QStringLiteral("ALTER TABLE t ADD (d VARCHAR(4) DEFAULT 'q', INDEX (d))"));
    EXPECT_EQ(Columns(QStringLiteral("t")),
              QStringList({"a INTEGER 0", "b INTEGER 0", "c STRING 10", "d STRING 4"}));
    EXPECT_EQ(Indexes(QStringLiteral("t")), QStringList({"i$d d desc= nocase="}));

    // MODIFY changes only what it names.
    Exec(QStringLiteral("ALTER TABLE t MODIFY (a NOT NULL)"));
    EXPECT_EQ(Columns(QStringLiteral("t")),
              QStringList({"a INTEGER 0 required", "b INTEGER 0", "c STRING 10", "d STRING 4"}));
    EXPECT_EQ(Fails(QStringLiteral("ALTER TABLE t MODIFY (nosuch NOT NULL)"), &message), 30265);
    EXPECT_TRUE(message.contains(QStringLiteral("Field 'nosuch' not found"))) << message.toStdString();

    Exec(QStringLiteral("ALTER TABLE t DROP COLUMN b"));
    Exec(QStringLiteral("ALTER TABLE t RENAME COLUMN c TO cc"));
    EXPECT_EQ(Columns(QStringLiteral("t")), QStringList({"a INTEGER 0 required", "cc STRING 10", "d STRING 4"}));
    EXPECT_EQ(Rows(QStringLiteral("t")), QStringList({"1|x|q", "2|y|q", "3|z|q"}));

    Exec(QStringLiteral("ALTER TABLE t RENAME TO t2"));
    Exec(QStringLiteral("RENAME TABLE t2 TO t3"));
    Exec(QStringLiteral("RENAME t3 TO t4"));
    EXPECT_FALSE(Exists(QStringLiteral("t")));
    EXPECT_EQ(Rows(QStringLiteral("t4")).size(), 3);
}

TEST_F(SqlDefinitionTest, ParseErrorsCarryTheirCodes) {
    struct TErrorCase {
        const char* Sql;
        int Code;
    };
    const TErrorCase cases[] = {
        {"CREATE TABLE", 30249},
        {"CREATE TABLE n (a VARCHAR)", 30233},
        {"CREATE TABLE n (a NUMBER)", 30232},
        {"CREATE TABLE n (a VARCHAR(x))", 30235},
        {"CREATE TABLE n (a VARCHAR(5 x))", 30236},
        {"CREATE TABLE n a INTEGER", 30226},
        {"CREATE TABLE n (1 INTEGER)", 30227},
        {"CREATE TABLE n (a 'INTEGER')", 30228},
        {"CREATE TABLE n (a INTEGER NOT 5)", 30237},
        {"CREATE TABLE n (a INTEGER NOT DEFAULT)", 2011},
        {"CREATE TABLE n (a INTEGER DEFAULT 1 DEFAULT 2)", 30299},
        {"CREATE TABLE n (a INTEGER, UNIQUE KEY (a))", 30268},
        {"CREATE TABLE n (a INTEGER, UNIQUE (a))", 30267},
        {"CREATE TABLE n (a AUTOINC(INCREMENT x))", 30291},
        {"CREATE TABLE n (a AUTOINC(DATE))", 30295},
        {"CREATE TABLE n (a AUTOINC(SOMETHING))", 30294},
        {"CREATE TABLE n (a INTEGER) x", 30246},
        {"CREATE TABLE IF EXISTS n (a INTEGER)", 30486},
        {"CREATE TABLE IF NOT n (a INTEGER)", 30487},
        {"CREATE TABLE n (IF a INTEGER)", 30488},
        {"DROP TABLE", 30251},
        {"DROP TABLE IF n", 30485},
        {"TRUNCATE", 30490},
        {"ALTER TABLE", 30261},
        {"ALTER TABLE t SET x", 30252},
        {"ALTER TABLE t 'x'", 30253},
        {"ALTER TABLE t RENAME COLUMN a b", 30352},
        {"RENAME TABLE t x y", 30355},
        {"CREATE INDEX", 30266},
        {"CREATE UNIQUE x ON t (a)", 30267},
        {"CREATE UNIQUE TABLE x ON t (a)", 30268},
        {"CREATE INDEX , ON t (a)", 30269},
        {"CREATE INDEX ix x t (a)", 30270},
        {"CREATE INDEX ix FROM t (a)", 30271},
        {"CREATE INDEX ix ON t a b", 30273},
        {"CREATE INDEX ix ON t (1)", 30274},
        {"CREATE INDEX ix ON t (PASSWORD x)", 30275},
        {"CREATE INDEX ix ON t (PASSWORD 'p' a)", 30276},
        {"DROP INDEX", 30278},
        {"DROP INDEX t.", 30281},
        {"DROP INDEX t.ix PASSWORD x", 30282},
        {"START", 30459},
        {"START WORK", 30460},
    };
    for (const TErrorCase& c : cases) {
        QString message;
        EXPECT_EQ(Fails(QString::fromLatin1(c.Sql), &message), c.Code) << c.Sql << ": " << message.toStdString();
    }
    EXPECT_FALSE(Exists(QStringLiteral("n")));
}

TEST_F(SqlDefinitionTest, RollbackUndoesTheChangesOfTheTransaction) {
    const QStringList before = Rows(QStringLiteral("t"));
    EXPECT_EQ(Exec(QStringLiteral("START TRANSACTION; DELETE FROM t; ROLLBACK")), 3);
    EXPECT_EQ(Rows(QStringLiteral("t")), before);
    EXPECT_EQ(Exec(QStringLiteral("START TRANSACTION; INSERT INTO t VALUES (4, 40, 'w'); "
                                  "UPDATE t SET b = 0 WHERE a < 3; DELETE FROM t WHERE a = 3; ROLLBACK")),
              4);
    EXPECT_EQ(Rows(QStringLiteral("t")), before);
    // Emptying a table is part of the transaction too.
    Exec(QStringLiteral("START TRANSACTION; TRUNCATE t"));
    EXPECT_TRUE(Rows(QStringLiteral("t")).isEmpty());
    Exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(Rows(QStringLiteral("t")), before);
    EXPECT_EQ(Exec(QStringLiteral("START TRANSACTION; UPDATE t SET b = b + 1; COMMIT WORK")), 3);
    EXPECT_EQ(Rows(QStringLiteral("t")), QStringList({"1|11|x", "2|21|y", "3|31|z"}));
    EXPECT_EQ(Exec(QStringLiteral("START TRANSACTION; DELETE FROM t WHERE a = 1; COMMIT FLUSH")), 1);
    EXPECT_EQ(Rows(QStringLiteral("t")), QStringList({"2|21|y", "3|31|z"}));
    EXPECT_FALSE(database->InTransaction());
}

TEST_F(SqlDefinitionTest, DefinitionsInsideATransactionAreRefusedAndTheRestRollsBack) {
    const QStringList before = Rows(QStringLiteral("t"));
    // The engine changes no table's structure inside a transaction: the statement fails and the
    // rows changed before it go with the rollback.
    for (const char* ddl : {"CREATE TABLE n (a INTEGER)", "DROP TABLE t", "CREATE INDEX ix ON t (a)",
                            "ALTER TABLE t RENAME TO n"}) {
        SCOPED_TRACE(ddl);
        Exec(QStringLiteral("START TRANSACTION; DELETE FROM t WHERE a = 1"));
        QString message;
        const int code = Fails(QString::fromLatin1(ddl), &message);
        EXPECT_NE(code, 0);
        EXPECT_TRUE(message.contains(QStringLiteral("transaction"))) << message.toStdString();
        Exec(QStringLiteral("ROLLBACK"));
        EXPECT_EQ(Rows(QStringLiteral("t")), before);
        EXPECT_FALSE(Exists(QStringLiteral("n")));
        EXPECT_FALSE(database->InTransaction());
    }
}

// A column dropped, added, renamed or retyped by one session of a shared file is what the other
// session reads next, through a statement and through a table opened there, also when that
// session read the table just before and after the same table went through other changes.
TEST_F(SqlDefinitionTest, AnAlteredTableReadsInTheOtherSession) {
    TZORSession otherSession;
    otherSession.SetSessionName(QStringLiteral("Other"));
    auto otherDatabase = NewDatabase(QStringLiteral("MDB"), db(), &otherSession);
    database->Close();
    database->SetMultiUser(true);
    database->Open();
    otherDatabase->SetMultiUser(true);
    otherDatabase->Open();
    // The same through a table component of the session.
    const auto tableRows = [](const QString& Session) {
        QStringList out;
        const int error = NativeError([&] {
            auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("t"), Session);
            table->Open();
            QStringList names;
            for (int i = 0; i < table->Fields().Count(); ++i) names << table->Fields().Fields(i)->FieldName();
            out << names.join(u',');
            for (table->First(); !table->Eof(); table->Next()) {
                QStringList values;
                for (int i = 0; i < table->Fields().Count(); ++i) {
                    TField* f = table->Fields().Fields(i);
                    values << (f->IsNull() ? QStringLiteral("-") : f->AsString());
                }
                out << values.join(u'|');
            }
            table->Close();
        });
        if (error != 0) out = QStringList{QStringLiteral("error %1").arg(error)};
        return out;
    };
    const QString other = QStringLiteral("Other");
    const QString all = QStringLiteral("SELECT * FROM t ORDER BY a");

    struct Case {
        const char* name;
        QStringList before;  // statements by the changing session ahead of the change
        const char* change;
        QStringList after;   // "SELECT * FROM t ORDER BY a" afterwards
    };
    const QStringList addAndIndex{QStringLiteral("ALTER TABLE t ADD (d VARCHAR(4) DEFAULT 'n')"),
                                  QStringLiteral("CREATE INDEX ub ON t (b DESC)"), QStringLiteral("DROP INDEX t.ub")};
    const Case cases[] = {
        {"drop the last column", {}, "ALTER TABLE t DROP c", {"a,b", "1|10", "2|20", "3|30"}},
        {"drop a middle column", {}, "ALTER TABLE t DROP b", {"a,c", "1|x", "2|y", "3|z"}},
        {"drop an added column after index changes", addAndIndex, "ALTER TABLE t DROP d",
         {"a,b,c", "1|10|x", "2|20|y", "3|30|z"}},
        {"drop two columns", {}, "ALTER TABLE t DROP (b, c)", {"a", "1", "2", "3"}},
        {"add a column", {}, "ALTER TABLE t ADD (d INTEGER DEFAULT 7)", {"a,b,c,d", "1|10|x|7", "2|20|y|7", "3|30|z|7"}},
        {"rename a column", {}, "ALTER TABLE t RENAME COLUMN b TO bb", {"a,bb,c", "1|10|x", "2|20|y", "3|30|z"}},
        {"widen a column", {}, "ALTER TABLE t MODIFY (c VARCHAR(40))", {"a,b,c", "1|10|x", "2|20|y", "3|30|z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExecIn(QString(), QStringLiteral("DROP TABLE IF EXISTS t"));
        ExecIn(QString(), QStringLiteral("CREATE TABLE t (a INTEGER, b INTEGER, c VARCHAR(10)); "
                                      "INSERT INTO t VALUES (1, 10, 'x'), (2, 20, 'y'), (3, 30, 'z')"));
        for (const QString& sql : c.before) {
            Select(QString(), all);
            Select(other, all);
            ExecIn(QString(), sql);
        }
        // Both sessions have the table's old layout in hand when it changes.
        EXPECT_FALSE(Select(QString(), all).value(0).startsWith(QStringLiteral("error")));
        EXPECT_FALSE(Select(other, all).value(0).startsWith(QStringLiteral("error")));
        EXPECT_FALSE(tableRows(other).value(0).startsWith(QStringLiteral("error")));
        ExecIn(QString(), QString::fromLatin1(c.change));
        EXPECT_EQ(Select(other, all), c.after);
        EXPECT_EQ(tableRows(other), c.after);
        EXPECT_EQ(Select(QString(), all), c.after);
        // And the other session's own rows land in the new layout.
        ExecIn(other, QStringLiteral("INSERT INTO t (a) VALUES (4)"));
        EXPECT_EQ(Select(QString(), QStringLiteral("SELECT a FROM t WHERE a = 4")), (QStringList{"a", "4"}));
    }
}


// What a process keeps of a table between its statements is checked against the file: a change
// another process makes while this one has just read the table (a column added, an index made
// anew over another column under the same name, a column renamed, which changes the definition
// alone, rows changed with no definition changed, the table made anew with other columns, the
// table dropped) is what this process's next statement reads, and the one after it. The table is
// large enough for the index to be searched.
TEST_F(SqlDefinitionTest, ChangesOfAnotherProcessReachTheNextStatement) {
    struct Case {
        const char* name;
        const char* change;  // run by the other process
        const char* query;
        QStringList after;   // what Select gives for query
    };
    const Case cases[] = {
        {"a column added", "ALTER TABLE t ADD (d INTEGER DEFAULT 7)", "SELECT * FROM t WHERE a <= 3",
         {"a,b,c,d", "1|10|w1|7", "2|20|w2|7", "3|30|w3|7"}},
        {"an index of the same name over another column", "DROP INDEX t.ib; CREATE INDEX ib ON t (a)",
         "SELECT a, c FROM t WHERE b = 20", {"a,c", "2|w2"}},
        {"a column renamed in place", "ALTER TABLE t RENAME COLUMN c TO cc", "SELECT * FROM t WHERE a <= 3",
         {"a,b,cc", "1|10|w1", "2|20|w2", "3|30|w3"}},
        {"rows changed, no definition", "UPDATE t SET b = 21 WHERE a = 2; DELETE FROM t WHERE a = 3",
         "SELECT a, b FROM t WHERE a <= 3", {"a,b", "1|10", "2|21"}},
        {"the table made anew", "DROP TABLE t; CREATE TABLE t (a INTEGER, e VARCHAR(5)); INSERT INTO t VALUES (9, 'n')",
         "SELECT * FROM t", {"a,e", "9|n"}},
        {"the table dropped", "DROP TABLE t", "SELECT * FROM t", {"error 10303"}},
    };
    QStringList rows;
    for (int i = 1; i <= 300; ++i) rows << QStringLiteral("(%1, %2, 'w%1')").arg(i).arg(10 * i);
    const QString fill = QStringLiteral("DROP TABLE IF EXISTS t; CREATE TABLE t (a INTEGER, b INTEGER, c VARCHAR(10)); "
                                        "INSERT INTO t VALUES ") +
                         rows.join(u',') + QStringLiteral("; CREATE INDEX ib ON t (b)");
    // The other process opens the file before this one opens it again, so that it shares nothing
    // of this one's open database and finds no statement of this one holding it; it makes each
    // change when told to and says when it is done.
    database->Close();
    proctest::TChannel channel;
    pid_t child = proctest::Spawn([&] {
        channel.KeepChildEnds();
        database->SetMultiUser(true);
        database->Open();
        channel.ToParent('r');
        for (const Case& c : cases) {
            if (channel.FromParent() != 'c') return 2;
            Exec(QString::fromLatin1(c.change));
            channel.ToParent('k');
        }
        database->Close();
        return 0;
    });
    proctest::TChildGuard guard(child);
    channel.KeepParentEnds();
    ASSERT_EQ(channel.FromChild(), 'r');
    database->SetMultiUser(true);
    database->Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec(fill);
        // This process has read the table with the old definition just before it changes.
        ASSERT_FALSE(Select(QString(), QStringLiteral("SELECT a, c FROM t WHERE b = 20")).value(0).startsWith(u"error"));
        channel.ToChild('c');
        ASSERT_EQ(channel.FromChild(), 'k');
        EXPECT_EQ(Select(QString(), QString::fromLatin1(c.query)), c.after);
        EXPECT_EQ(Select(QString(), QString::fromLatin1(c.query)), c.after);
    }
    EXPECT_EQ(proctest::Wait(child), 0);
}

// The tables a statement opens are as the file holds them when it runs, whatever the session kept
// of them from its statement before: rows, columns, indexes and the list of tables changed by
// another session of this process reach the next point, range and join statement, on a
// single-user file and on a multi-user one. A table renamed or dropped gives the error of a table
// that never was; renamed back or made anew, it reads again.
TEST_F(SqlDefinitionTest, StatementsReadTheTablesAsAnotherSessionLeftThem) {
    const QString point = QStringLiteral("SELECT * FROM p WHERE id = 2");
    const QString range = QStringLiteral("SELECT id FROM p WHERE id >= 2 AND id < 5");
    const QString join = QStringLiteral("SELECT p.id, d.v FROM p JOIN d ON p.id = d.pid WHERE p.id = 2");
    // The join's rows of one key come in no promised order.
    const auto joined = [&] {
        QStringList rows = Select(QString(), join);
        if (rows.size() > 1) std::sort(rows.begin() + 1, rows.end());
        return rows;
    };
    struct Step {
        const char* change;  // by the other session
        QStringList point, range, join;
    };
    const QStringList missing{QStringLiteral("error 10303")};
    const Step steps[] = {
        {"", {"id,s", "2|b"}, {"id", "2", "3"}, {"id,v", "2|20", "2|21"}},
        {"INSERT INTO p VALUES (4, 'd'); INSERT INTO d VALUES (2, 22)", {"id,s", "2|b"}, {"id", "2", "3", "4"},
         {"id,v", "2|20", "2|21", "2|22"}},
        {"DELETE FROM d WHERE v = 21; UPDATE p SET s = 'B' WHERE id = 2; DELETE FROM p WHERE id = 3",
         {"id,s", "2|B"}, {"id", "2", "4"}, {"id,v", "2|20", "2|22"}},
        {"ALTER TABLE p ADD (x INTEGER DEFAULT 7)", {"id,s,x", "2|B|7"}, {"id", "2", "4"}, {"id,v", "2|20", "2|22"}},
        {"DROP INDEX p.pi", {"id,s,x", "2|B|7"}, {"id", "2", "4"}, {"id,v", "2|20", "2|22"}},
        {"CREATE INDEX pi ON p (s)", {"id,s,x", "2|B|7"}, {"id", "2", "4"}, {"id,v", "2|20", "2|22"}},
        {"CREATE INDEX di ON d (v)", {"id,s,x", "2|B|7"}, {"id", "2", "4"}, {"id,v", "2|20", "2|22"}},
        {"ALTER TABLE p RENAME TO q", missing, missing, missing},
        {"ALTER TABLE q RENAME TO p", {"id,s,x", "2|B|7"}, {"id", "2", "4"}, {"id,v", "2|20", "2|22"}},
        {"DROP TABLE d", {"id,s,x", "2|B|7"}, {"id", "2", "4"}, missing},
        {"CREATE TABLE d (pid INTEGER, v INTEGER); INSERT INTO d VALUES (2, 99)", {"id,s,x", "2|B|7"},
         {"id", "2", "4"}, {"id,v", "2|99"}},
        {"DROP TABLE p", missing, missing, missing},
    };
    for (const bool multiUser : {false, true}) {
        SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
        database->Close();
        database->SetMultiUser(multiUser);
        database->Open();
        TZORSession otherSession;
        otherSession.SetSessionName(QStringLiteral("Other"));
        auto otherDatabase = NewDatabase(QStringLiteral("MDB"), db(), &otherSession);
        otherDatabase->SetMultiUser(multiUser);
        otherDatabase->Open();
        ExecIn(QString(), QStringLiteral("DROP TABLE IF EXISTS p; DROP TABLE IF EXISTS d; "
                                      "CREATE TABLE p (id INTEGER, s VARCHAR(5)); CREATE INDEX pi ON p (id); "
                                      "CREATE TABLE d (pid INTEGER, v INTEGER); CREATE INDEX dp ON d (pid); "
                                      "INSERT INTO p VALUES (1, 'a'), (2, 'b'), (3, 'c'); "
                                      "INSERT INTO d VALUES (1, 10), (2, 20), (2, 21), (3, 30)"));
        EXPECT_EQ(Select(QString(), QStringLiteral("SELECT * FROM nosuch")), missing);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.change);
            if (*step.change) ExecIn(QStringLiteral("Other"), QString::fromLatin1(step.change));
            // Twice: the second statement opens what the first one left kept.
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(Select(QString(), point), step.point);
                EXPECT_EQ(Select(QString(), range), step.range);
                EXPECT_EQ(joined(), step.join);
            }
        }
        otherDatabase.reset();
    }
}

// A statement's table opened beside a table component of the same session on the same table:
// each reads and changes the table as if alone, and a change of one is what the other reads next.
TEST_F(SqlDefinitionTest, AStatementAndATableComponentShareTheirTable) {
    Exec(QStringLiteral("CREATE INDEX ia ON t (a)"));
    auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("t"));
    table->SetIndexName(QStringLiteral("ia"));
    table->Open();
    table->First();
    table->Next();
    ASSERT_EQ(table->FieldByName(QStringLiteral("a"))->AsInteger(), 2);
    const QString point = QStringLiteral("SELECT a, c FROM t WHERE a = 2");
    EXPECT_EQ(Select(QString(), point), (QStringList{"a,c", "2|y"}));
    // The statement came and went; the component is where it was and goes on from there.
    EXPECT_EQ(table->FieldByName(QStringLiteral("c"))->AsString(), QStringLiteral("y"));
    table->Edit();
    table->FieldByName(QStringLiteral("c"))->SetAsString(QStringLiteral("yy"));
    table->Post();
    EXPECT_EQ(Select(QString(), point), (QStringList{"a,c", "2|yy"}));
    Exec(QStringLiteral("UPDATE t SET c = 'z2' WHERE a = 3; INSERT INTO t VALUES (4, 40, 'n')"));
    table->Next();
    EXPECT_EQ(table->FieldByName(QStringLiteral("a"))->AsInteger(), 3);
    table->Refresh();
    EXPECT_EQ(table->FieldByName(QStringLiteral("c"))->AsString(), QStringLiteral("z2"));
    table->Next();
    EXPECT_EQ(table->FieldByName(QStringLiteral("a"))->AsInteger(), 4);
    EXPECT_EQ(Select(QString(), QStringLiteral("SELECT a FROM t WHERE a >= 2 AND a < 9")),
              (QStringList{"a", "2", "3", "4"}));
    table->Close();
    EXPECT_EQ(Select(QString(), QStringLiteral("SELECT COUNT(*) FROM t")).value(1), QStringLiteral("4"));
}

// A table another session holds alone is refused to a statement with the code and message of a
// locked table, and read as soon as that session lets it go.
TEST_F(SqlDefinitionTest, AStatementIsRefusedATableAnotherSessionHoldsAlone) {
    database->Close();
    database->SetMultiUser(true);
    database->Open();
    TZORSession otherSession;
    otherSession.SetSessionName(QStringLiteral("Other"));
    auto otherDatabase = NewDatabase(QStringLiteral("MDB"), db(), &otherSession);
    otherDatabase->SetMultiUser(true);
    otherDatabase->Open();
    const QString point = QStringLiteral("SELECT a, c FROM t WHERE a = 2");
    EXPECT_EQ(Select(QString(), point), (QStringList{"a,c", "2|y"}));
    auto holder = NewTable(QStringLiteral("MDB"), QStringLiteral("t"), QStringLiteral("Other"));
    holder->SetExclusive(true);
    holder->Open();
    // Refused after waiting for the lock as every opening does: once is enough.
    {
        QString message;
        const int code = NativeError([&] {
            try {
                TZORQuery query;
                query.SetDatabaseName(QStringLiteral("MDB"));
                query.SetSQL(point);
                query.Open();
            } catch (const EZORException& e) {
                message = e.Message();
                throw;
            }
        });
        EXPECT_EQ(code, 10303);
        EXPECT_TRUE(message.contains(QStringLiteral("Cannot open table 't'. Table is locked"))) << message.toStdString();
    }
    holder->Close();
    EXPECT_EQ(Select(QString(), point), (QStringList{"a,c", "2|y"}));
    holder.reset();
    otherDatabase.reset();
}

// The list of tables spans pages here; another process changes a name on its second page alone
// (the file's size stays) or the list's length, and this process's next statement reads the
// list as it stands.
TEST_F(SqlDefinitionTest, TableListChangesOfAnotherProcessReachTheNextStatement) {
    QStringList make;
    for (int i = 10; i < 40; ++i)
        make << QStringLiteral("CREATE TABLE n%1 (a INTEGER); INSERT INTO n%1 VALUES (%1)").arg(i);
    Exec(make.join(QStringLiteral("; ")));
    struct Case {
        const char* change;  // by the other process
        const char* query;
        QStringList after;
    };
    const Case cases[] = {
        {"RENAME TABLE n39 TO m39", "SELECT a FROM m39", {"a", "39"}},
        {"RENAME TABLE m39 TO n39", "SELECT a FROM n39", {"a", "39"}},
        {"RENAME TABLE n38 TO m38", "SELECT a FROM n38", {"error 10303"}},
        {"DROP TABLE n11", "SELECT a FROM m38", {"a", "38"}},
        {"CREATE TABLE n11 (b INTEGER); INSERT INTO n11 VALUES (5)", "SELECT * FROM n11", {"b", "5"}},
        {"DROP TABLE n37", "SELECT * FROM n37", {"error 10303"}},
    };
    database->Close();
    proctest::TChannel channel;
    pid_t child = proctest::Spawn([&] {
        channel.KeepChildEnds();
        database->SetMultiUser(true);
        database->Open();
        channel.ToParent('r');
        for (const Case& c : cases) {
            if (channel.FromParent() != 'c') return 2;
            Exec(QString::fromLatin1(c.change));
            channel.ToParent('k');
        }
        database->Close();
        return 0;
    });
    proctest::TChildGuard guard(child);
    channel.KeepParentEnds();
    ASSERT_EQ(channel.FromChild(), 'r');
    database->SetMultiUser(true);
    database->Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // This process has read the list just before it changes.
        ASSERT_EQ(Select(QString(), QStringLiteral("SELECT a FROM n20")), (QStringList{"a", "20"}));
        channel.ToChild('c');
        ASSERT_EQ(channel.FromChild(), 'k');
        EXPECT_EQ(Select(QString(), QString::fromLatin1(c.query)), c.after);
        EXPECT_EQ(Select(QString(), QString::fromLatin1(c.query)), c.after);
    }
    EXPECT_EQ(proctest::Wait(child), 0);
}

}  // namespace

}  // namespace sql_definition_test
