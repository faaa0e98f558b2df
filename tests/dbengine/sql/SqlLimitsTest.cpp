// Statements at the edges of size and shape: very long chains of one operator, subqueries nested
// far deeper than anyone writes them, nested subqueries that need no outer row, and IN over a
// subquery whose rows and tested values hold nulls.

#include "dbengine/EngineTestSupport.h"
#include "dbengine/components/ComponentTestSupport.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/sql/ZORQuery.h"
#include "platform/dataset/Fields.h"
#include "support/Sanitizers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace sql_limits_test {

using enginetest::NativeError;

namespace {

class SqlLimitsTest : public comptest::TComponentTest {
protected:
    void SetUp() override {
        TComponentTest::SetUp();
        CreateFile(db());
        database = NewDatabase(QStringLiteral("MDB"), db());
        QDir().mkpath(path(QStringLiteral("enginetemp")));
        SetZORTempFolder(path(QStringLiteral("enginetemp")));
    }
    void TearDown() override {
        query.reset();
        SetZORTempFolder(QString());
        database.reset();
        TComponentTest::TearDown();
    }

    // Table Name(id integer) with the given values (an invalid QVariant is a null).
    void CreateIds(const QString& Name, const QVariantList& Values, const QString& Column = QStringLiteral("id")) {
        auto t = NewTable(QStringLiteral("MDB"), Name);
        t->AdvFieldDefs().Add(Column, aftInteger);
        t->CreateTable();
        t->Open();
        database->StartTransaction();
        for (const QVariant& v : Values) t->AppendRecord({v});
        database->Commit();
        t->Close();
    }

    TZORQuery& Query(const QString& Sql) {
        query = std::make_unique<TZORQuery>();
        query->SetDatabaseName(QStringLiteral("MDB"));
        query->SetSQL(Sql);
        return *query;
    }

    QStringList Select(const QString& Sql) {
        TZORQuery& q = Query(Sql);
        q.Open();
        QStringList rows;
        for (q.First(); !q.Eof(); q.Next()) {
            TField* f = q.Fields()[0];
            rows << (f->IsNull() ? QStringLiteral("~") : f->AsString());
        }
        q.Close();
        return rows;
    }

    static QVariantList Range(int Count) {
        QVariantList values;
        for (int i = 0; i < Count; ++i) values << i;
        return values;
    }

    std::unique_ptr<TZORDatabase> database;
    std::unique_ptr<TZORQuery> query;
};

QString OrChain(const QString& Column, int Terms) {
    QString sql;
    sql.reserve(Terms * 14);
    for (int i = 0; i < Terms; ++i) {
        if (i) sql += QStringLiteral(" OR ");
        sql += Column + u'=' + QString::number(i * 2);
    }
    return sql;
}

TEST_F(SqlLimitsTest, LongOrChainsAnswerWithoutExhaustingTheStack) {
    CreateIds(QStringLiteral("t"), Range(200));
    // Every second value of 0..199 is named; the chain reaches far past the table's values.
    QElapsedTimer timer;
    timer.start();
    const QStringList rows = Select(QStringLiteral("SELECT id FROM t WHERE ") + OrChain(QStringLiteral("id"), 100000));
    const qint64 ms = timer.elapsed();
    ASSERT_EQ(rows.size(), 100);
    EXPECT_EQ(rows.front(), QStringLiteral("0"));
    EXPECT_EQ(rows.back(), QStringLiteral("198"));
    std::printf("[ or chain ] 100,000 terms over 200 rows: %lld ms\n", ms);

    // The same chain inside a NOT, and a long AND chain, give the complements.
    EXPECT_EQ(Select(QStringLiteral("SELECT id FROM t WHERE NOT (") + OrChain(QStringLiteral("id"), 50000) + u')').size(), 100);
    QString ands;
    for (int i = 0; i < 50000; ++i) ands += (i ? QStringLiteral(" AND id<>") : QStringLiteral("id<>")) + QString::number(i * 2);
    EXPECT_EQ(Select(QStringLiteral("SELECT id FROM t WHERE ") + ands).size(), 100);
}

TEST_F(SqlLimitsTest, LongChainsOverManyRowsReadEachTermOncePerStatement) {
    // Each row of the result is a step of the statement's cursor; a step that read or rebound
    // every term of the chain made these statements take minutes.
    constexpr int Rows = 50000;
    CreateIds(QStringLiteral("t"), Range(Rows));
    QString ands;
    for (int i = 0; i < Rows; ++i) ands += (i ? QStringLiteral(" AND id<>") : QStringLiteral("id<>")) + QString::number(i * 2);
    const struct {
        QString Sql;
        qsizetype Rows;
    } cases[] = {
        {QStringLiteral("SELECT id FROM t WHERE ") + OrChain(QStringLiteral("id"), Rows), Rows / 2},
        {QStringLiteral("SELECT id FROM t WHERE NOT (") + OrChain(QStringLiteral("id"), Rows) + u')', Rows / 2},
        {QStringLiteral("SELECT id FROM t WHERE ") + ands, Rows / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql.left(60).toStdString());
        QElapsedTimer timer;
        timer.start();
        const QStringList rows = Select(c.Sql);
        const qint64 ms = timer.elapsed();
        ASSERT_EQ(rows.size(), c.Rows);
        EXPECT_EQ(rows.front(), c.Sql.contains(QStringLiteral("NOT")) || c.Sql.contains(QStringLiteral("<>"))
                                    ? QStringLiteral("1")
                                    : QStringLiteral("0"));
        std::printf("[ chain ] %s...: %lld ms\n", qPrintable(c.Sql.mid(23, 20)), ms);
        // Debug builds take well under a second here; the sanitizer's take several.
        if (!kSanitized) {
            EXPECT_LT(ms, 20000);
        }
    }
}

TEST_F(SqlLimitsTest, LongOrChainsOverExpressionsStillWork) {
    // A chain the record tests cannot answer (an expression on the field) is evaluated as a tree.
    CreateIds(QStringLiteral("t"), Range(50));
    QString sql = QStringLiteral("SELECT id FROM t WHERE ");
    for (int i = 0; i < 60000; ++i) sql += (i ? QStringLiteral(" OR id+0=") : QStringLiteral("id+0=")) + QString::number(i * 5);
    EXPECT_EQ(Select(sql), (QStringList{"0", "5", "10", "15", "20", "25", "30", "35", "40", "45"}));
}

TEST_F(SqlLimitsTest, LongOrChainsAnswerAsTheirTreeDoes) {
    // The chain over the field is tested on the stored bytes, the chain over an expression of it
    // node by node: both give the same rows, a null row included, alone and inside NOT and AND.
    QVariantList values = Range(60);
    values.insert(17, QVariant());
    values << -5 << 2147483647 << 40;
    CreateIds(QStringLiteral("t"), values);
    QString terms[2];
    for (int form = 0; form < 2; ++form)
        for (int i = 0; i < 500; ++i) {
            if (i) terms[form] += QStringLiteral(" OR ");
            terms[form] += (form ? QStringLiteral("id+0=") : QStringLiteral("id=")) + QString::number(i * 3 - 7);
        }
    const QString shapes[] = {QStringLiteral("SELECT id FROM t WHERE %1"), QStringLiteral("SELECT id FROM t WHERE NOT (%1)"),
                              QStringLiteral("SELECT id FROM t WHERE (%1) AND id > 10"),
                              QStringLiteral("SELECT id FROM t WHERE id < 0 OR (%1)")};
    for (const QString& shape : shapes) {
        SCOPED_TRACE(shape.toStdString());
        const QStringList bytes = Select(shape.arg(terms[0]));
        EXPECT_EQ(bytes, Select(shape.arg(terms[1])));
        EXPECT_FALSE(bytes.isEmpty());
    }
    EXPECT_TRUE(Select(shapes[1].arg(terms[0])).contains(QStringLiteral("~")));
}

TEST_F(SqlLimitsTest, DeepSubqueriesAreRefusedClearly) {
    CreateIds(QStringLiteral("t"), Range(3));
    const auto nestedIn = [](int Depth) {
        QString sql = QStringLiteral("SELECT id FROM t WHERE id IN (");
        for (int i = 1; i < Depth; ++i) sql += QStringLiteral("SELECT id FROM t WHERE id IN (");
        sql += QStringLiteral("SELECT id FROM t");
        for (int i = 0; i < Depth; ++i) sql += u')';
        return sql;
    };
    const auto nestedFrom = [](int Depth) {
        QString sql;
        for (int i = 0; i < Depth; ++i) sql += QStringLiteral("SELECT id FROM (");
        sql += QStringLiteral("SELECT id FROM t");
        for (int i = 0; i < Depth; ++i) sql += QStringLiteral(") s") + QString::number(i);
        return sql;
    };
    const auto nestedScalar = [](int Depth) {
        QString sql = QStringLiteral("SELECT id FROM t WHERE id = ");
        for (int i = 0; i < Depth; ++i) sql += QStringLiteral("(SELECT MIN(id) FROM t WHERE id >= ");
        sql += u'0';
        for (int i = 0; i < Depth; ++i) sql += u')';
        return sql;
    };
    // A few levels are ordinary statements.
    EXPECT_EQ(Select(nestedIn(4)), (QStringList{"0", "1", "2"}));
    EXPECT_EQ(Select(nestedFrom(4)), (QStringList{"0", "1", "2"}));
    EXPECT_EQ(Select(nestedScalar(3)), (QStringList{"0"}));
    for (const QString& sql : {nestedIn(3000), nestedFrom(10000), nestedScalar(3000)}) {
        SCOPED_TRACE(sql.left(60).toStdString());
        QString message;
        try {
            Query(sql).Open();
        } catch (const EZORException& e) {
            message = e.Message();
        }
        EXPECT_TRUE(message.contains(QStringLiteral("nested too deeply"))) << message.toStdString();
        query.reset();
    }
}

TEST_F(SqlLimitsTest, UncorrelatedSubqueriesRunOncePerStatement) {
    CreateIds(QStringLiteral("t"), Range(100));
    // Five levels, each keeping what the one inside it kept: rows 0..9 at the bottom.
    QString sql = QStringLiteral("SELECT id FROM t WHERE id < 10");
    for (int i = 0; i < 5; ++i) sql = QStringLiteral("SELECT id FROM t WHERE id IN (") + sql + u')';
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Select(sql).size(), 10);
    // Running an inner level again for every outer row took minutes here.
    EXPECT_LT(timer.elapsed(), 5000);
}

// IN over a subquery asks the result for the value as a search does: nulls equal nulls and the
// answer is true or false, never unknown. NOT IN is its negation.
TEST_F(SqlLimitsTest, InOverASubqueryWithNulls) {
    CreateIds(QStringLiteral("a"), {QVariant(), 5}, QStringLiteral("v"));
    CreateIds(QStringLiteral("u"), {QVariant(), 7}, QStringLiteral("x"));
    CreateIds(QStringLiteral("w"), {7}, QStringLiteral("x"));
    EXPECT_EQ(Select(QStringLiteral("SELECT v FROM a WHERE v IN (SELECT x FROM u)")), QStringList{"~"});
    EXPECT_EQ(Select(QStringLiteral("SELECT v FROM a WHERE v NOT IN (SELECT x FROM u)")), QStringList{"5"});
    // Without a null among the rows, a null tested value is in nothing.
    EXPECT_EQ(Select(QStringLiteral("SELECT v FROM a WHERE v IN (SELECT x FROM w)")), QStringList{});
    EXPECT_EQ(Select(QStringLiteral("SELECT v FROM a WHERE v NOT IN (SELECT x FROM w) ORDER BY v")),
              (QStringList{"~", "5"}));
}

}  // namespace

}  // namespace sql_limits_test
