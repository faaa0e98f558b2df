// Joins, grouping, set operations and subqueries through the query component: the kinds of join,
// null keys, residual conditions and padding, grouping with every aggregate and HAVING, COUNT(*)
// with and without a filter, UNION/INTERSECT/EXCEPT, FROM subqueries and correlated subqueries.

#include "dbengine/EngineTestSupport.h"
#include "dbengine/components/ComponentTestSupport.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZOREnvironment.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "dbengine/sql/ZORQuery.h"
#include "platform/dataset/Fields.h"

#include <QDate>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>
#include "support/QtPrint.h"

namespace sql_join_group_test {

using enginetest::NativeError;

namespace {

class SqlJoinGroupTest : public comptest::TComponentTest {
protected:
    void SetUp() override {
        TComponentTest::SetUp();
        CreateFile(db());
        database = NewDatabase(QStringLiteral("MDB"), db());
        QDir().mkpath(path(QStringLiteral("enginetemp")));
        SetZORTempFolder(path(QStringLiteral("enginetemp")));
        // a (x, y, z): (1,p,10) (2,q,20) (2,r,-5) (~,s,7) (4,t,0)
        Make(QStringLiteral("a"), {"x", "y", "z"},
             {{1, "p", 10}, {2, "q", 20}, {2, "r", -5}, {QVariant(), "s", 7}, {4, "t", 0}});
        // b (x, w, z): (2,B2,1) (2,B2b,-1) (3,B3,5) (~,Bn,2) (4,B4,0)
        Make(QStringLiteral("b"), {"x", "w", "z"},
             {{2, "B2", 1}, {2, "B2b", -1}, {3, "B3", 5}, {QVariant(), "Bn", 2}, {4, "B4", 0}});
        // c (x, v): (2,C2) (4,C4) (5,C5)
        Make(QStringLiteral("c"), {"x", "v"}, {{2, "C2"}, {4, "C4"}, {5, "C5"}});
        // m (i, k): texts that differ only in case, and one equal pair
        Make(QStringLiteral("m"), {"i", "k"},
             {{1, "a"}, {2, "B"}, {3, "c"}, {4, "D"}, {5, "b"}, {6, "A"}, {7, "Z"}, {8, "z"}, {9, "B"}});
        // t (a, b, c): (3,c,1.5) (1,a,2.5) (2,b,~) (1,a,0.5) (5,~,4) (~,n,1)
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
        t->AppendRecord({QVariant(), QStringLiteral("n"), 1.0});
        auto e = NewTable(QStringLiteral("MDB"), QStringLiteral("empty"));
        e->AdvFieldDefs().Add(QStringLiteral("a"), aftInteger);
        e->AdvFieldDefs().Add(QStringLiteral("c"), aftDouble);
        e->CreateTable();
    }
    void TearDown() override {
        query.reset();
        SetZORTempFolder(QString());
        database.reset();
        TComponentTest::TearDown();
    }

    // A table whose first column is an integer, the second a text and any third an integer.
    void Make(const QString& Name, std::initializer_list<const char*> Columns,
              std::initializer_list<std::initializer_list<QVariant>> Rows) {
        auto t = NewTable(QStringLiteral("MDB"), Name);
        int i = 0;
        for (const char* c : Columns) {
            if (i == 1)
                t->AdvFieldDefs().Add(QString::fromLatin1(c), aftString, 10);
            else
                t->AdvFieldDefs().Add(QString::fromLatin1(c), aftInteger);
            ++i;
        }
        t->CreateTable();
        t->Open();
        for (const auto& r : Rows) {
            QVariantList values;
            for (const QVariant& v : r) values << (v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::Char ||
                                                           v.typeId() == QMetaType::QString
                                                       ? QVariant(v.toString())
                                                       : v);
            t->AppendRecord(values);
        }
    }

    TZORQuery& Query(const QString& Sql) {
        query = std::make_unique<TZORQuery>();
        query->SetDatabaseName(QStringLiteral("MDB"));
        query->SetSQL(Sql);
        return *query;
    }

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

    QStringList Sorted(const QString& Sql) {
        QStringList rows = Select(Sql);
        rows.sort();
        return rows;
    }

    static QStringList FieldNames(TZORQuery& Q) {
        QStringList names;
        for (int i = 0; i < Q.FieldCount(); ++i) names << Q.Fields()[i]->FieldName();
        return names;
    }

    int ErrorOf(const QString& Sql, QString* Message = nullptr) {
        return NativeError([&] {
            try {
                Query(Sql).Open();
            } catch (const EZORException& e) {
                if (Message) *Message = e.Message();
                throw;
            }
        });
    }

    struct Case {
        const char* Sql;
        QStringList Rows;  // sorted unless the statement orders them
    };
    void Check(std::initializer_list<Case> Cases) {
        for (const Case& c : Cases) {
            SCOPED_TRACE(c.Sql);
            const QString sql = QString::fromLatin1(c.Sql);
            QStringList expected = c.Rows;
            try {
                if (sql.contains(QStringLiteral("ORDER BY"))) {
                    EXPECT_EQ(Select(sql), expected);
                } else {
                    expected.sort();
                    EXPECT_EQ(Sorted(sql), expected);
                }
            } catch (const EZORException& e) {
                ADD_FAILURE() << e.Message().toStdString();
            }
        }
    }

    // kd (200 rows, keys 0..49 four times each, some null) with indexes of several kinds, and kp
    // (8 rows, no index) holding outer keys of every sort; see the tests that use them.
    // n (a, note): (2, "two") (4, ~)
    void MakeNotes() {
        auto n = NewTable(QStringLiteral("MDB"), QStringLiteral("n"));
        n->AdvFieldDefs().Add(QStringLiteral("a"), aftInteger);
        n->AdvFieldDefs().Add(QStringLiteral("note"), aftMemo);
        n->CreateTable();
        n->Open();
        n->AppendRecord({2, QStringLiteral("two")});
        n->AppendRecord({4, QVariant()});
        n->Close();
    }

    // The temporary tables that hold statements' results, by name.
    static QStringList ResultTableNames() {
        QStringList names;
        std::lock_guard<std::recursive_mutex> hold(DBDataList().Mutex());
        for (const auto& data : DBDataList().Items())
            if (data->DatabaseName() == QLatin1String("TEMP")) data->GetTablesList(names);
        return names.filter(QStringLiteral("TEMPORARY_TABLE_"), Qt::CaseInsensitive);
    }

    void MakeKeyTables() {
        auto kd = NewTable(QStringLiteral("MDB"), QStringLiteral("kd"));
        kd->AdvFieldDefs().Add(QStringLiteral("i"), aftInteger);
        kd->AdvFieldDefs().Add(QStringLiteral("n"), aftInteger);
        kd->AdvFieldDefs().Add(QStringLiteral("g"), aftLargeint);
        kd->AdvFieldDefs().Add(QStringLiteral("d"), aftDouble);
        kd->AdvFieldDefs().Add(QStringLiteral("s"), aftString, 10);
        kd->AdvFieldDefs().Add(QStringLiteral("w"), aftSmallint);
        kd->AdvFieldDefs().Add(QStringLiteral("dt"), aftDate);
        kd->CreateTable();
        kd->AddIndex(QStringLiteral("kdn"), QStringLiteral("n"));
        kd->AddIndex(QStringLiteral("kdg"), QStringLiteral("g"));
        kd->AddIndex(QStringLiteral("kdd"), QStringLiteral("d"));
        kd->AddIndex(QStringLiteral("kds"), QStringLiteral("s"), {}, QString(), QStringLiteral("s"));
        kd->AddIndex(QStringLiteral("kdw"), QStringLiteral("w"), {}, QStringLiteral("w"));
        kd->AddIndex(QStringLiteral("kddt"), QStringLiteral("dt"));
        kd->Open();
        const QDate day0(2020, 1, 1);
        // Stored out of key order, so that the index order is not the physical one.
        for (int r = 0; r < 200; ++r) {
            const int i = (r * 77) % 200;
            const int k = i / 4;
            const QVariant n = i % 13 == 5 ? QVariant() : QVariant(k);
            const QVariant d = i % 7 == 3 ? QVariant(k + 0.5) : QVariant(double(k));
            const QString s = QString::asprintf(i % 2 ? "k%02d" : "K%02d", k);
            kd->AppendRecord({i, n, qint64(k), d, s, k, day0.addDays(k)});
        }
        auto kp = NewTable(QStringLiteral("MDB"), QStringLiteral("kp"));
        kp->AdvFieldDefs().Add(QStringLiteral("i"), aftInteger);
        kp->AdvFieldDefs().Add(QStringLiteral("n"), aftInteger);
        kp->AdvFieldDefs().Add(QStringLiteral("g"), aftLargeint);
        kp->AdvFieldDefs().Add(QStringLiteral("d"), aftDouble);
        kp->AdvFieldDefs().Add(QStringLiteral("s"), aftString, 10);
        kp->AdvFieldDefs().Add(QStringLiteral("w"), aftSmallint);
        kp->AdvFieldDefs().Add(QStringLiteral("dt"), aftDate);
        kp->CreateTable();
        kp->Open();
        const struct {
            QVariant n, g, d;
            const char* s;
            int w;
        } outer[] = {
            {3, qint64(3), 3.0, "K03", 3},
            {3, qint64(3), 3.5, "k03", 3},
            {17, qint64(17), 17.5, "k17", 17},
            {QVariant(), qint64(5000000000LL), 30.0, "K30", 30},
            {30, qint64(30), QVariant(), "x30", 30},
            {45, qint64(-1), 45.25, "K45", 45},
            {49, qint64(49), 49.0, "k49", 49},
            {60, qint64(60), 60.0, "K60", 60},
        };
        int i = 0;
        for (const auto& o : outer)
            kp->AppendRecord({i++, o.n, o.g, o.d, QString::fromLatin1(o.s), o.w, day0.addDays(o.w)});
        kd->Close();
        kp->Close();
    }

    std::unique_ptr<TZORDatabase> database;
    std::unique_ptr<TZORQuery> query;
};

const QStringList kInner = {"q|B2", "q|B2b", "r|B2", "r|B2b", "t|B4"};

TEST_F(SqlJoinGroupTest, JoinKinds) {
    Check({
        {"SELECT a.y, b.w FROM a JOIN b ON a.x = b.x", kInner},
        {"SELECT a.y, b.w FROM a INNER JOIN b ON b.x = a.x", kInner},
        {"SELECT a.y, b.w FROM a, b WHERE a.x = b.x", kInner},
        {"SELECT a.y, b.w FROM a JOIN b USING (x)", kInner},
        // Rows with a null key never join; a left join keeps them once, padded.
        {"SELECT a.y, b.w FROM a LEFT JOIN b ON a.x = b.x", kInner + QStringList{"p|~", "s|~"}},
        {"SELECT a.y, b.w FROM a LEFT OUTER JOIN b ON a.x = b.x", kInner + QStringList{"p|~", "s|~"}},
        {"SELECT a.y, b.w FROM a RIGHT JOIN b ON a.x = b.x", kInner + QStringList{"~|B3", "~|Bn"}},
        {"SELECT a.y, b.w FROM b RIGHT JOIN a ON a.x = b.x", kInner + QStringList{"p|~", "s|~"}},
        {"SELECT a.y, b.w FROM a FULL OUTER JOIN b ON a.x = b.x",
         kInner + QStringList{"p|~", "s|~", "~|B3", "~|Bn"}},
        {"SELECT a.y, b.w FROM b FULL JOIN a ON a.x = b.x", kInner + QStringList{"p|~", "s|~", "~|B3", "~|Bn"}},
        // The residual condition is checked on every candidate pair.
        {"SELECT a.y, b.w FROM a LEFT JOIN b ON a.x = b.x AND b.z > 0",
         {"q|B2", "r|B2", "p|~", "s|~", "t|~"}},
        {"SELECT a.y, b.w FROM a JOIN b ON a.x = b.x AND a.z > b.z", {"q|B2", "q|B2b"}},
        // A residual on the preserved side pads the rows it rejects.
        {"SELECT a.y, b.w FROM a LEFT JOIN b ON a.x = b.x AND a.z > 5", {"q|B2", "q|B2b", "p|~", "r|~", "s|~", "t|~"}},
        {"SELECT TOP 2 a.y, b.w FROM a JOIN b ON a.x = b.x ORDER BY b.w, a.y DESC", {"r|B2", "q|B2"}},
        {"SELECT a.y, b.w FROM a FULL JOIN b ON a.x = b.x AND a.z > b.z",
         {"q|B2", "q|B2b", "p|~", "r|~", "s|~", "t|~", "~|B3", "~|Bn", "~|B4"}},
        // Without equalities: nested loops.
        {"SELECT a.y, b.w FROM a JOIN b ON a.x < b.x",
         {"p|B2", "p|B2b", "p|B3", "p|B4", "q|B3", "q|B4", "r|B3", "r|B4"}},
        {"SELECT a.y, b.w FROM a LEFT JOIN b ON a.x > b.x + 1",
         {"p|~", "q|~", "r|~", "s|~", "t|B2", "t|B2b"}},
        // NATURAL pairs every field of the same name (x and z).
        {"SELECT a.y, b.w FROM a NATURAL JOIN b", {"t|B4"}},
        // WHERE over an outer join filters the padded rows.
        {"SELECT a.y, b.w FROM a LEFT JOIN b ON a.x = b.x WHERE b.w IS NULL", {"p|~", "s|~"}},
        {"SELECT a.y, b.w FROM a LEFT JOIN b ON a.x = b.x WHERE a.z > 5", {"q|B2", "q|B2b", "p|~", "s|~"}},
        {"SELECT a.y, b.w, c.v FROM a JOIN b ON a.x = b.x JOIN c ON b.x = c.x",
         {"q|B2|C2", "q|B2b|C2", "r|B2|C2", "r|B2b|C2", "t|B4|C4"}},
        {"SELECT a.y, b.w, c.v FROM a, b, c WHERE a.x = b.x AND c.x = b.x AND c.v <> 'C4'",
         {"q|B2|C2", "q|B2b|C2", "r|B2|C2", "r|B2b|C2"}},
        {"SELECT a.y, c.v FROM a LEFT JOIN c ON a.x = c.x RIGHT JOIN b ON b.x = c.x WHERE b.w = 'B3'", {"~|~"}},
        {"SELECT a.y, b.w FROM a JOIN b ON a.x = b.x ORDER BY b.w DESC, a.y",
         {"t|B4", "q|B2b", "r|B2b", "q|B2", "r|B2"}},
        {"SELECT x.y, y.w FROM a x JOIN b y ON x.x = y.x WHERE y.z < 0", {"q|B2b", "r|B2b"}},
        {"SELECT a.z + b.z AS s FROM a JOIN b ON a.x = b.x WHERE a.y = 'q'", {"21", "19"}},
        {"SELECT DISTINCT a.x FROM a JOIN b ON a.x = b.x", {"2", "4"}},
        // Texts join by exact value: the merge's order and its comparison agree on case.
        {"SELECT u.i, v.i FROM m u JOIN m v ON u.k = v.k",
         {"1|1", "2|2", "2|9", "9|2", "9|9", "3|3", "4|4", "5|5", "6|6", "7|7", "8|8"}},
        {"SELECT m.i, a.y FROM m LEFT JOIN a ON a.y = m.k WHERE m.i < 3", {"1|~", "2|~"}},
        // A self-join reads one table twice.
        {"SELECT u.y, v.y FROM a u JOIN a v ON u.x = v.x WHERE u.y < v.y", {"q|r"}},
    });
    EXPECT_EQ(Select(QStringLiteral("SELECT COUNT(*) FROM a, b")), QStringList{"25"});
    EXPECT_EQ(Select(QStringLiteral("SELECT COUNT(*) FROM a CROSS JOIN b")), QStringList{"25"});
    EXPECT_EQ(Select(QStringLiteral("SELECT * FROM a CROSS JOIN b")).size(), 25);
}

TEST_F(SqlJoinGroupTest, JoinColumnsKeepUniqueNames) {
    TZORQuery& q = Query(QStringLiteral("SELECT * FROM a JOIN b ON a.x = b.x JOIN c ON c.x = a.x WHERE a.y = 't'"));
    q.Open();
    EXPECT_EQ(FieldNames(q), (QStringList{"x", "y", "z", "x_1", "w", "z_1", "x_12", "v"}));
    EXPECT_EQ(Rows(q), QStringList{"4|t|0|4|B4|0|4|C4"});
}

// a and c meet only through b, listed last: the tables are joined as the equalities link them,
// and the result keeps the written order's names, rows and row order.
TEST_F(SqlJoinGroupTest, FromListLinkedOnlyByALaterItem) {
    const char* statements[] = {
        "SELECT * FROM a, c, b WHERE a.x = b.x AND b.x = c.x",
        "SELECT c.v, b.w, a.y FROM c, a, b WHERE b.x = c.x AND a.x = b.x AND a.z < b.z + 20",
        "SELECT a.y, b.w FROM a, c, b WHERE a.x = b.x AND c.x = b.x AND c.v <> 'C4'",
        // No row of c meets one of b: nothing, and no failure.
        "SELECT * FROM c, a, b WHERE c.x = b.x AND a.x = b.x AND c.x > 4",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        comptest::SetJoinWay(&TZORJoinWays::ChooseOrderOfFromLists, false);
        TZORQuery& written = Query(QString::fromLatin1(sql));
        written.Open();
        const QStringList names = FieldNames(written), rows = Rows(written);
        comptest::SetJoinWay(&TZORJoinWays::ChooseOrderOfFromLists, true);
        TZORQuery& chosen = Query(QString::fromLatin1(sql));
        chosen.Open();
        EXPECT_EQ(FieldNames(chosen), names);
        EXPECT_EQ(Rows(chosen), rows);
    }
    EXPECT_EQ(Select(QStringLiteral("SELECT * FROM a, c, b WHERE a.x = b.x AND b.x = c.x")),
              (QStringList{"2|q|20|2|C2|2|B2|1", "2|r|-5|2|C2|2|B2|1", "2|q|20|2|C2|2|B2b|-1",
                           "2|r|-5|2|C2|2|B2b|-1", "4|t|0|4|C4|4|B4|0"}));
}

// A join looks up the first inner row of a key far ahead through the inner table's index instead
// of stepping to it. kd (200 rows, keys 0..49 four times each, some null) is read through indexes
// of several kinds; kp holds a few outer keys: duplicates, a null, keys past the last and between
// stored ones, an integer a narrower column cannot hold, and texts that differ only in case. Every
// join must give the rows, in the order, that stepping gives; and the rows a nested-loop join over
// the same pairs gives.
TEST_F(SqlJoinGroupTest, JoinsSearchingTheInnerIndexGiveTheSteppedRows) {
    MakeKeyTables();

    struct {
        const char* Sql;
        const char* NestedLoops;  // the same pairs without an equality; none for outer joins
        int Rows;
    } cases[] = {
        // Duplicate keys on both sides, nulls on both sides, keys past the end.
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.n",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n <= kd.n AND kp.n >= kd.n", 22},
        {"SELECT kp.i, kd.i FROM kp, kd WHERE kd.n = kp.n", nullptr, 22},
        // Integers of other widths: a key the inner column cannot hold is stepped to.
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.g",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n <= kd.g AND kp.n >= kd.g", 24},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.g = kd.n",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.g <= kd.n AND kp.g >= kd.n", 18},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.w = kd.g",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.w <= kd.g AND kp.w >= kd.g", 28},
        // Integers against doubles, some of them between two integers.
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.d",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n <= kd.d AND kp.n >= kd.d", 22},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.d = kd.d",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.d <= kd.d AND kp.d >= kd.d", 10},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.dt = kd.dt",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.dt <= kd.dt AND kp.dt >= kd.dt", 28},
        // The table's text index ignores case and its w index descends: the join asks for its own.
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.s = kd.s", nullptr, 12},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.w = kd.w",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.w <= kd.w AND kp.w >= kd.w", 28},
        // Two equalities; a residual condition; a filter on the inner table.
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.n AND kp.w = kd.w",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n <= kd.n AND kp.n >= kd.n AND kp.w <= kd.w AND kp.w >= kd.w",
         22},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.n AND kd.i > kp.i * 20",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n <= kd.n AND kp.n >= kd.n AND kd.i > kp.i * 20", 18},
        {"SELECT kp.i, kd.i FROM kp, kd WHERE kp.n = kd.n AND kd.d > 17",
         "SELECT kp.i, kd.i FROM kp, kd WHERE kp.n <= kd.n AND kp.n >= kd.n AND kd.d > 17", 11},
        // One field paired with two: the search uses the fields before the repeated one.
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.n AND kp.w = kd.n",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n <= kd.n AND kp.n >= kd.n AND kp.w <= kd.n AND kp.w >= kd.n", 22},
        {"SELECT kp.i, kd.i FROM kd JOIN kp ON kp.n = kd.n AND kp.n = kd.w",
         "SELECT kp.i, kd.i FROM kd JOIN kp ON kp.n <= kd.n AND kp.n >= kd.n AND kp.n <= kd.w AND kp.n >= kd.w", 22},
        // Outer joins keep or pad the outer rows; a full join steps through every inner row.
        {"SELECT kp.i, kd.i FROM kp LEFT JOIN kd ON kp.n = kd.n", nullptr, 24},
        {"SELECT kp.i, kd.i FROM kd RIGHT JOIN kp ON kp.n = kd.n", nullptr, 24},
        {"SELECT kp.i, kd.i FROM kp FULL JOIN kd ON kp.n = kd.n", nullptr, 206},
        {"SELECT TOP 5 kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.n ORDER BY kd.i DESC", nullptr, 5},
        // A filtered outer table counted whole is gathered by a walk over its records and read
        // in its join index's order: duplicate and null keys, texts that differ only in case
        // (stored out of the index's order), doubles, dates, two keys.
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.n WHERE kp.i <> 1",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n <= kd.n AND kp.n >= kd.n AND kp.i <> 1", 18},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.s = kd.s WHERE kp.i > 0", nullptr, 10},
        {"SELECT kp.i, kd.i, kp.s FROM kp JOIN kd ON kp.s = kd.s WHERE kp.w > 0", nullptr, 12},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.d = kd.d WHERE kp.i < 7",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.d <= kd.d AND kp.d >= kd.d AND kp.i < 7", 10},
        {"SELECT kp.i, kd.i FROM kp, kd WHERE kp.dt = kd.dt AND kp.s <> 'K45'",
         "SELECT kp.i, kd.i FROM kp, kd WHERE kp.dt <= kd.dt AND kp.dt >= kd.dt AND kp.s <> 'K45'", 24},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.n AND kp.w = kd.w WHERE kp.d > 3",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n <= kd.n AND kp.n >= kd.n AND kp.w <= kd.w AND kp.w >= kd.w "
         "AND kp.d > 3", 15},
        // An inner table whose filter no index answers checks it on the rows its steps reach,
        // after a search as after a step, and goes back to a run's first row.
        {"SELECT kp.i, kd.i FROM kp, kd WHERE kp.n = kd.n AND kd.i > 60 AND kd.i < 150",
         "SELECT kp.i, kd.i FROM kp, kd WHERE kp.n <= kd.n AND kp.n >= kd.n AND kd.i > 60 AND kd.i < 150", 6},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.s = kd.s WHERE kd.i < 100 AND kp.i > 0", nullptr, 4},
        {"SELECT kp.i, kd.i FROM kp LEFT JOIN kd ON kp.n = kd.n AND kd.i >= 120", nullptr, 16},
        // The table counted whole has more rows than the other and is searched: its gathered
        // rows are dropped. A filter its join index answers is read through the index.
        {"SELECT kp.i, kd.i FROM kd JOIN kp ON kp.n = kd.n WHERE kd.i >= 12 AND kd.i < 15 AND kp.i < 7",
         "SELECT kp.i, kd.i FROM kd JOIN kp ON kp.n <= kd.n AND kp.n >= kd.n AND kd.i >= 12 AND kd.i < 15 "
         "AND kp.i < 7", 6},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.n WHERE kp.n > 10",
         "SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n <= kd.n AND kp.n >= kd.n AND kp.n > 10", 14},
        // Keys next to each other after keys far apart, and the other way round, for an outer
        // input with many inner rows to each of its rows (each key searched for at once) and one
        // with few (steps first); the inner input may already stand on the key.
        {"SELECT a.i, b.i FROM kd a JOIN kd b ON a.n = b.n WHERE a.i < 12 OR a.i > 180 OR a.i = 100",
         "SELECT a.i, b.i FROM kd a JOIN kd b ON a.n <= b.n AND a.n >= b.n WHERE a.i < 12 OR a.i > 180 OR a.i = 100",
         114},
        {"SELECT a.i, b.i FROM kd a, kd b WHERE a.n = b.n AND a.i IN (0, 1, 2, 3, 44, 48, 52, 120, 124) AND b.i > 2",
         "SELECT a.i, b.i FROM kd a, kd b WHERE a.n <= b.n AND a.n >= b.n AND a.i IN (0, 1, 2, 3, 44, 48, 52, 120, 124) "
         "AND b.i > 2", 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        try {
            comptest::SetJoinWay(&TZORJoinWays::ReadTablesDirectly, false);
            const QStringList read = Select(QString::fromLatin1(c.Sql));
            comptest::SetJoinWay(&TZORJoinWays::ReadTablesDirectly, true);
            comptest::SetJoinWay(&TZORJoinWays::SeekInnerKeys, false);
            const QStringList stepped = Select(QString::fromLatin1(c.Sql));
            comptest::SetJoinWay(&TZORJoinWays::SeekInnerKeys, true);
            const QStringList searched = Select(QString::fromLatin1(c.Sql));
            EXPECT_EQ(searched, stepped);
            EXPECT_EQ(searched, read);
            EXPECT_EQ(searched.size(), c.Rows);
            if (c.NestedLoops) {
                QStringList sorted = searched;
                sorted.sort();
                EXPECT_EQ(sorted, Sorted(QString::fromLatin1(c.NestedLoops)));
            }
        } catch (const EZORException& e) {
            comptest::SetJoinWay(&TZORJoinWays::SeekInnerKeys, true);
            comptest::SetJoinWay(&TZORJoinWays::ReadTablesDirectly, true);
            ADD_FAILURE() << e.Message().toStdString();
        }
    }
    // The input with fewer rows drives the join, and its rows come first, whichever of the
    // filtered tables is counted whole.
    Check({
        {"SELECT kp.i, kd.i FROM kp, kd WHERE kp.n = kd.n AND kd.i >= 12 AND kd.i < 16 AND kp.i < 2 ORDER BY kp.n",
         {"0|12", "0|13", "0|14", "0|15", "1|12", "1|13", "1|14", "1|15"}},
        {"SELECT kp.i, kd.i FROM kd, kp WHERE kp.n = kd.n AND kd.i >= 12 AND kd.i < 16 AND kp.i < 2 ORDER BY kp.n",
         {"0|12", "0|13", "0|14", "0|15", "1|12", "1|13", "1|14", "1|15"}},
        {"SELECT kp.i, kd.i FROM kp, kd WHERE kp.n = kd.n AND kd.i >= 12 AND kd.i < 14 AND kp.i < 3 ORDER BY kp.n",
         {"0|12", "1|12", "0|13", "1|13"}},
    });
}

// A filtered table that a join gathers or counts by a walk over its stored records asks its
// filter of each record's stored bytes before the record is converted. kp (no index) is gathered
// whole; kd's filter, which no index answers, is counted up to kp's rows, and the count decides
// which table drives the join, so a record the stored test judges wrongly shows in the rows'
// order as well as in their number. Each statement must give the rows, in their order, that
// reading the tables through their data sets gives: nulls, every stored type, AND, OR, NOT, IN.
TEST_F(SqlJoinGroupTest, WalksAskingFiltersOfStoredRecordsKeepTheirRows) {
    MakeKeyTables();
    struct {
        const char* Sql;
        int Rows;
    } cases[] = {
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.n WHERE kp.d > 3.2", 15},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.n WHERE kp.n IS NULL OR kp.g > 40", 4},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.n WHERE NOT (kp.w = 30) AND kp.d IS NOT NULL", 19},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.n = kd.n WHERE kp.i IN (1, 3, 5, 7)", 8},
        {"SELECT kp.i, kd.i FROM kp JOIN kd ON kp.s = kd.s WHERE kp.s = 'k03' OR kp.s = 'K45'", 4},
        {"SELECT kp.i, kd.i FROM kp, kd WHERE kp.dt = kd.dt AND kp.w < 40 AND kp.g <> 17", 16},
        // kd counted: as many rows as kp's, one fewer, one more. Two rows of kp and four of kd
        // share a key, so the table that drives shows in the rows' order.
        {"SELECT kp.i, kd.i FROM kp, kd WHERE kp.n = kd.n AND kp.i < 7 AND ((kd.i >= 12 AND kd.i <= 15) OR kd.i > 196)",
         11},
        {"SELECT kp.i, kd.i FROM kp, kd WHERE kp.n = kd.n AND kp.i < 7 AND ((kd.i >= 12 AND kd.i <= 15) OR kd.i > 197)",
         10},
        {"SELECT kp.i, kd.i FROM kp, kd WHERE kp.n = kd.n AND kp.i < 7 AND ((kd.i >= 12 AND kd.i <= 15) OR kd.i > 195)",
         12},
        {"SELECT kp.i, kd.i FROM kp, kd WHERE kp.n = kd.n AND kp.i < 7 AND "
         "((kd.n IS NULL AND kd.i < 50) OR (kd.i >= 12 AND kd.i <= 14))",
         6},
        {"SELECT kp.i, kd.i FROM kp, kd WHERE kp.n = kd.n AND kp.i < 7 AND "
         "((kd.i >= 13 AND kd.i <= 15) OR kd.d = 13.5 OR kd.s = 'k20')",
         6},
        {"SELECT kp.i, kd.i FROM kp, kd WHERE kp.n = kd.n AND kp.i < 7 AND NOT (kd.i > 15 AND kd.i < 197)", 11},
        // Every column of both tables, nulls among them, copied from the records the tables are
        // read into, or read as values where a table is read through its data set or padded.
        {"SELECT * FROM kp, kd WHERE kp.n = kd.n AND kp.i < 7 AND NOT (kd.i > 15 AND kd.i < 197)", 11},
        {"SELECT kd.*, kp.* FROM kp JOIN kd ON kp.d = kd.d WHERE kp.w > 0 AND kd.i > 10", 10},
        {"SELECT * FROM kp LEFT JOIN kd ON kp.n = kd.n AND kd.i > 100", 16},
        {"SELECT kp.s, kd.dt, kp.g + kd.g AS gg, kd.s FROM kp JOIN kd ON kp.s = kd.s WHERE kp.i > 0", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        try {
            comptest::SetJoinWay(&TZORJoinWays::ReadTablesDirectly, false);
            const QStringList read = Select(QString::fromLatin1(c.Sql));
            comptest::SetJoinWay(&TZORJoinWays::ReadTablesDirectly, true);
            const QStringList walked = Select(QString::fromLatin1(c.Sql));
            EXPECT_EQ(walked, read);
            EXPECT_EQ(walked.size(), c.Rows);
        } catch (const EZORException& e) {
            comptest::SetJoinWay(&TZORJoinWays::ReadTablesDirectly, true);
            ADD_FAILURE() << e.Message().toStdString();
        }
    }
}

// A join reads each filtered input from its first row itself and asks the input's search how it
// would read before that, without reading; an input whose filter is not answered from the
// record's bytes is read once while it executes, as before. Each statement, on a parent table
// indexed on its key and a child table indexed on its parent's key (stored out of key order,
// four children to a parent, one orphan with a null key, one parent without children), must give
// the rows a pair-by-pair evaluation gives, and the same rows in the same order whether the
// tables are read through their data sets, stepped or searched: filters an index answers and
// filters it does not, on either side or both, meeting no row, one row or every row.
TEST_F(SqlJoinGroupTest, FilteredJoinInputsGiveThePairsTheirFiltersTake) {
    struct TParent {
        int Id, A;
        QString S;
    };
    struct TChild {
        int Id;
        QVariant Pid;
        double V;
    };
    std::vector<TParent> parents;
    std::vector<TChild> children;
    auto pp = NewTable(QStringLiteral("MDB"), QStringLiteral("pp"));
    pp->AdvFieldDefs().Add(QStringLiteral("id"), aftInteger);
    pp->AdvFieldDefs().Add(QStringLiteral("a"), aftInteger);
    pp->AdvFieldDefs().Add(QStringLiteral("s"), aftString, 10);
    pp->CreateTable();
    pp->AddIndex(QStringLiteral("ppid"), QStringLiteral("id"));
    pp->Open();
    for (int i = 0; i <= 20; ++i) {
        parents.push_back({(i * 13) % 21, ((i * 13) % 21) % 4, QStringLiteral("w%1").arg(((i * 13) % 21) * 7 % 10)});
        pp->AppendRecord({parents.back().Id, parents.back().A, parents.back().S});
    }
    auto dd = NewTable(QStringLiteral("MDB"), QStringLiteral("dd"));
    dd->AdvFieldDefs().Add(QStringLiteral("id"), aftInteger);
    dd->AdvFieldDefs().Add(QStringLiteral("pid"), aftInteger);
    dd->AdvFieldDefs().Add(QStringLiteral("v"), aftDouble);
    dd->AdvFieldDefs().Add(QStringLiteral("t"), aftString, 10);
    dd->CreateTable();
    dd->AddIndex(QStringLiteral("ddpid"), QStringLiteral("pid"));
    dd->Open();
    for (int i = 0; i <= 80; ++i) {
        // Parent 20 has no child; child 80 has no parent.
        children.push_back({i, i == 80 ? QVariant() : QVariant((i * 7) % 20), double((i * 37) % 100)});
        dd->AppendRecord({children.back().Id, children.back().Pid, children.back().V, QStringLiteral("z%1").arg(i)});
    }
    pp->Close();
    dd->Close();

    using TPair = std::function<bool(const TParent&, const TChild&)>;
    struct {
        const char* Sql;
        TPair Takes;
        qsizetype Rows;
    } cases[] = {
        // The parent's filter answered by its index: one parent, none, every one.
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM pp JOIN dd ON pp.id = dd.pid WHERE pp.id = 7",
         [](const TParent& P, const TChild&) { return P.Id == 7; }, 4},
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM pp JOIN dd ON pp.id = dd.pid WHERE pp.id = 99",
         [](const TParent&, const TChild&) { return false; }, 0},
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM pp JOIN dd ON pp.id = dd.pid WHERE pp.id >= 0",
         [](const TParent&, const TChild&) { return true; }, 80},
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM dd JOIN pp ON pp.id = dd.pid WHERE pp.id = 20",
         [](const TParent& P, const TChild&) { return P.Id == 20; }, 0},
        // The parent's filter checked on every record (gathered), the child's too.
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM pp, dd WHERE pp.id = dd.pid AND pp.a = 2 AND dd.v > 50",
         [](const TParent& P, const TChild& D) { return P.A == 2 && D.V > 50; }, -1},
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM pp, dd WHERE pp.id = dd.pid AND pp.a = 9 AND dd.v > 50",
         [](const TParent&, const TChild&) { return false; }, 0},
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM pp, dd WHERE pp.id = dd.pid AND pp.a = 2 AND dd.v > 1000",
         [](const TParent&, const TChild&) { return false; }, 0},
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM pp, dd WHERE pp.id = dd.pid AND pp.a >= 0 AND dd.v >= 0",
         [](const TParent&, const TChild&) { return true; }, 80},
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM dd, pp WHERE pp.id = dd.pid AND pp.s = 'w3' AND dd.id < 40",
         [](const TParent& P, const TChild& D) { return P.S == QLatin1String("w3") && D.Id < 40; }, -1},
        // Both filters answered by the join's indexes.
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM pp JOIN dd ON pp.id = dd.pid WHERE pp.id < 5 AND dd.pid > 2",
         [](const TParent& P, const TChild&) { return P.Id < 5 && P.Id > 2; }, 8},
        // A filter not answered from the record's bytes is read while its table executes.
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM pp JOIN dd ON pp.id = dd.pid WHERE UPPER(pp.s) = 'W3'",
         [](const TParent& P, const TChild&) { return P.S == QLatin1String("w3"); }, -1},
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM pp JOIN dd ON pp.id = dd.pid WHERE dd.v + 1 > 90 AND pp.a = 1",
         [](const TParent& P, const TChild& D) { return D.V + 1 > 90 && P.A == 1; }, -1},
        // Padded rows and an order fixed by the statement.
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM pp LEFT JOIN dd ON pp.id = dd.pid WHERE pp.a = 0", nullptr, 21},
        {"SELECT pp.id, pp.s, dd.id, dd.v FROM pp JOIN dd ON pp.id = dd.pid WHERE pp.a = 3 ORDER BY dd.v DESC, dd.id",
         [](const TParent& P, const TChild&) { return P.A == 3; }, 20},
    };
    const auto row = [](const TParent& P, const TChild* D) {
        return QStringLiteral("%1|%2|%3|%4")
            .arg(P.Id)
            .arg(P.S, D ? QString::number(D->Id) : QStringLiteral("~"), D ? QString::number(D->V) : QStringLiteral("~"));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        const QString sql = QString::fromLatin1(c.Sql);
        QStringList expected;
        for (const TParent& p : parents) {
            bool met = false;
            for (const TChild& d : children)
                if (!d.Pid.isNull() && d.Pid.toInt() == p.Id && (c.Takes ? c.Takes(p, d) : p.A == 0)) {
                    expected << row(p, &d);
                    met = true;
                }
            if (!c.Takes && !met && p.A == 0) expected << row(p, nullptr);
        }
        try {
            comptest::SetJoinWay(&TZORJoinWays::ReadTablesDirectly, false);
            const QStringList read = Select(sql);
            comptest::SetJoinWay(&TZORJoinWays::ReadTablesDirectly, true);
            comptest::SetJoinWay(&TZORJoinWays::SeekInnerKeys, false);
            const QStringList stepped = Select(sql);
            comptest::SetJoinWay(&TZORJoinWays::SeekInnerKeys, true);
            const QStringList searched = Select(sql);
            EXPECT_EQ(searched, stepped);
            EXPECT_EQ(searched, read);
            if (c.Rows >= 0) {
                EXPECT_EQ(searched.size(), c.Rows);
            }
            if (sql.contains(QStringLiteral("ORDER BY"))) {
                QStringList ordered = expected;
                std::sort(ordered.begin(), ordered.end(), [](const QString& X, const QString& Y) {
                    const QStringList x = X.split(QLatin1Char('|')), y = Y.split(QLatin1Char('|'));
                    if (x[3].toDouble() != y[3].toDouble()) return x[3].toDouble() > y[3].toDouble();
                    return x[2].toInt() < y[2].toInt();
                });
                EXPECT_EQ(searched, ordered);
            } else {
                QStringList sorted = searched;
                sorted.sort();
                expected.sort();
                EXPECT_EQ(sorted, expected);
            }
        } catch (const EZORException& e) {
            comptest::SetJoinWay(&TZORJoinWays::SeekInnerKeys, true);
            comptest::SetJoinWay(&TZORJoinWays::ReadTablesDirectly, true);
            ADD_FAILURE() << e.Message().toStdString();
        }
    }
}

// Every kind of join over inner tables indexed every way gives the pairs a loop over all pairs
// gives, in the order the join gives them when it reads its tables through their data sets and
// steps through the inner one, and the same rows read backwards. l (15 rows: keys repeated, null,
// one past every inner key, one below) meets tables of 150 rows (each key three times, some null)
// indexed on the key ascending, descending, unique, with a second column, not at all, or holding
// it as a wider or a narrower integer (which l's lowest key does not fit, so that no search can
// be made for it); an empty table meets both. Filters on the outer key make a small outer table
// that is counted and whose inner partners are searched for at once.
TEST_F(SqlJoinGroupTest, JoinsOverEveryInnerIndexGiveTheLoopsPairsInTheSteppedOrder) {
    struct TRow {
        int Id;
        std::optional<int> K, K2;
    };
    const auto make = [&](const QString& Name, const std::vector<TRow>& Rows, TZORAdvancedFieldType KeyType,
                          const std::function<void(TZORTable&)>& Index) {
        auto t = NewTable(QStringLiteral("MDB"), Name);
        t->AdvFieldDefs().Add(QStringLiteral("id"), aftInteger);
        t->AdvFieldDefs().Add(QStringLiteral("k"), KeyType);
        t->AdvFieldDefs().Add(QStringLiteral("k2"), aftInteger);
        t->CreateTable();
        if (Index) Index(*t);
        t->Open();
        const auto value = [](const std::optional<int>& V) { return V ? QVariant(*V) : QVariant(); };
        for (const TRow& r : Rows) t->AppendRecord({r.Id, value(r.K), value(r.K2)});
        t->Close();
    };
    std::vector<TRow> outer;
    const std::optional<int> keys[] = {3, 3, 7, std::nullopt, 1, 9, 3, 12, 5, 5, std::nullopt, 40, 0, 7, -70000};
    for (int i = 0; i < int(std::size(keys)); ++i)
        outer.push_back({i, keys[i], i == 5 ? std::nullopt : std::optional<int>(i % 3)});
    const std::vector<TRow> none;
    std::vector<TRow> inner, unique;
    for (int i = 0; i < 150; ++i) {
        inner.push_back({i, i % 17 == 4 ? std::nullopt : std::optional<int>((i * 37) % 50),
                         i % 11 == 2 ? std::nullopt : std::optional<int>(i % 3)});
        unique.push_back({i, (i * 7) % 150, i % 3});
    }
    make(QStringLiteral("l"), outer, aftInteger, [](TZORTable& T) { T.AddIndex(QStringLiteral("lk"), QStringLiteral("k")); });
    make(QStringLiteral("e"), none, aftInteger, [](TZORTable& T) { T.AddIndex(QStringLiteral("ek"), QStringLiteral("k")); });
    struct TInner {
        const char* Name;
        const std::vector<TRow>& Rows;
        TZORAdvancedFieldType KeyType;
        std::function<void(TZORTable&)> Index;
    } inners[] = {
        {"ra", inner, aftInteger, [](TZORTable& T) { T.AddIndex(QStringLiteral("rak"), QStringLiteral("k")); }},
        {"rd", inner, aftInteger,
         [](TZORTable& T) { T.AddIndex(QStringLiteral("rdk"), QStringLiteral("k"), {}, QStringLiteral("k")); }},
        {"rm", inner, aftInteger, [](TZORTable& T) { T.AddIndex(QStringLiteral("rmk"), QStringLiteral("k;k2")); }},
        {"rn", inner, aftInteger, nullptr},
        {"rg", inner, aftLargeint, [](TZORTable& T) { T.AddIndex(QStringLiteral("rgk"), QStringLiteral("k")); }},
        {"rw", inner, aftSmallint, [](TZORTable& T) { T.AddIndex(QStringLiteral("rwk"), QStringLiteral("k")); }},
        {"ru", unique, aftInteger,
         [](TZORTable& T) { T.AddIndex(QStringLiteral("ruk"), QStringLiteral("k"), ixUnique); }},
        {"e", none, aftInteger, nullptr},
    };
    for (const TInner& t : inners)
        if (QLatin1String(t.Name) != QLatin1String("e")) make(QString::fromLatin1(t.Name), t.Rows, t.KeyType, t.Index);

    // Which unmatched rows a join keeps, of l and of the other table; the pairs a statement's
    // WHERE keeps (a side padded with nulls comes as nil).
    enum TKeep { kNone, kL, kT, kBoth };
    using TWhere = std::function<bool(const TRow*, const TRow*)>;
    const auto below = [](int Most) { return [Most](const TRow* L, const TRow*) { return L && L->K && *L->K < Most; }; };
    struct {
        const char* Sql;  // %1: the other table
        TKeep Keep;
        bool BothKeys;
        TWhere Where;
    } cases[] = {
        {"SELECT l.id, %1.id FROM l JOIN %1 ON l.k = %1.k", kNone, false, nullptr},
        {"SELECT l.id, %1.id FROM %1 JOIN l ON %1.k = l.k", kNone, false, nullptr},
        {"SELECT l.id, %1.id FROM l JOIN %1 ON l.k = %1.k WHERE l.k < 8", kNone, false, below(8)},
        {"SELECT l.id, %1.id FROM %1 JOIN l ON %1.k = l.k WHERE l.k < 4", kNone, false, below(4)},
        {"SELECT l.id, %1.id FROM l JOIN %1 ON l.k = %1.k WHERE l.k = 3", kNone, false,
         [](const TRow* L, const TRow*) { return L && L->K == 3; }},
        {"SELECT l.id, %1.id FROM l JOIN %1 ON l.k = %1.k WHERE l.k = 99", kNone, false,
         [](const TRow*, const TRow*) { return false; }},
        {"SELECT l.id, %1.id FROM l JOIN %1 ON l.k = %1.k WHERE l.k >= 5 AND l.k <= 40", kNone, false,
         [](const TRow* L, const TRow*) { return L && L->K && *L->K >= 5 && *L->K <= 40; }},
        {"SELECT l.id, %1.id FROM l, %1 WHERE l.k = %1.k AND %1.id < 60", kNone, false,
         [](const TRow*, const TRow* T) { return T && T->Id < 60; }},
        {"SELECT l.id, %1.id FROM l JOIN %1 ON l.k = %1.k WHERE l.k < 8 AND %1.k2 = 1", kNone, false,
         [](const TRow* L, const TRow* T) { return L && L->K && *L->K < 8 && T && T->K2 == 1; }},
        {"SELECT l.id, %1.id FROM l JOIN %1 ON l.k = %1.k AND l.k2 = %1.k2", kNone, true, nullptr},
        {"SELECT l.id, %1.id FROM l JOIN %1 ON l.k = %1.k AND l.k2 = %1.k2 WHERE l.k < 8", kNone, true, below(8)},
        {"SELECT l.id, %1.id FROM l LEFT JOIN %1 ON l.k = %1.k", kL, false, nullptr},
        {"SELECT l.id, %1.id FROM l LEFT JOIN %1 ON l.k = %1.k WHERE l.k >= 5", kL, false,
         [](const TRow* L, const TRow*) { return L && L->K && *L->K >= 5; }},
        {"SELECT l.id, %1.id FROM %1 RIGHT JOIN l ON l.k = %1.k", kL, false, nullptr},
        {"SELECT l.id, %1.id FROM l RIGHT JOIN %1 ON l.k = %1.k WHERE %1.id < 30", kT, false,
         [](const TRow*, const TRow* T) { return T && T->Id < 30; }},
        {"SELECT l.id, %1.id FROM l FULL JOIN %1 ON l.k = %1.k", kBoth, false, nullptr},
        {"SELECT l.id, %1.id FROM l FULL JOIN %1 ON l.k = %1.k AND l.k2 = %1.k2", kBoth, true, nullptr},
    };
    const auto row = [](const TRow* L, const TRow* T) {
        return (L ? QString::number(L->Id) : QStringLiteral("~")) + QLatin1Char('|') +
               (T ? QString::number(T->Id) : QStringLiteral("~"));
    };
    const auto backwards = [](TZORQuery& Q) {
        QStringList rows;
        for (Q.Last(); !Q.Bof(); Q.Prior())
            rows.prepend((Q.Fields()[0]->IsNull() ? QStringLiteral("~") : Q.Fields()[0]->AsString()) +
                         QLatin1Char('|') +
                         (Q.Fields()[1]->IsNull() ? QStringLiteral("~") : Q.Fields()[1]->AsString()));
        return rows;
    };
    for (const TInner& t : inners)
        for (const auto& c : cases) {
            const QString sql = QString::fromLatin1(c.Sql).arg(QLatin1String(t.Name));
            SCOPED_TRACE(sql.toStdString());
            QStringList expected;
            std::vector<bool> tMet(t.Rows.size(), false);
            for (const TRow& l : outer) {
                bool met = false;
                for (size_t j = 0; j < t.Rows.size(); ++j) {
                    const TRow& r = t.Rows[j];
                    if (!l.K || !r.K || *l.K != *r.K) continue;
                    if (c.BothKeys && (!l.K2 || !r.K2 || *l.K2 != *r.K2)) continue;
                    met = true;
                    tMet[j] = true;
                    if (!c.Where || c.Where(&l, &r)) expected << row(&l, &r);
                }
                if (!met && (c.Keep == kL || c.Keep == kBoth) && (!c.Where || c.Where(&l, nullptr)))
                    expected << row(&l, nullptr);
            }
            if (c.Keep == kT || c.Keep == kBoth)
                for (size_t j = 0; j < t.Rows.size(); ++j)
                    if (!tMet[j] && (!c.Where || c.Where(nullptr, &t.Rows[j]))) expected << row(nullptr, &t.Rows[j]);
            try {
                comptest::SetJoinWay(&TZORJoinWays::ReadTablesDirectly, false);
                comptest::SetJoinWay(&TZORJoinWays::SeekInnerKeys, false);
                const QStringList stepped = Select(sql);
                comptest::SetJoinWay(&TZORJoinWays::ReadTablesDirectly, true);
                comptest::SetJoinWay(&TZORJoinWays::SeekInnerKeys, true);
                const QStringList rows = Select(sql);
                EXPECT_EQ(rows, stepped);
                EXPECT_EQ(backwards(*query), rows);
                QStringList sorted = rows;
                sorted.sort();
                expected.sort();
                EXPECT_EQ(sorted, expected);
            } catch (const EZORException& e) {
                comptest::SetJoinWay(&TZORJoinWays::ReadTablesDirectly, true);
                comptest::SetJoinWay(&TZORJoinWays::SeekInnerKeys, true);
                ADD_FAILURE() << e.Message().toStdString();
            }
        }
}

// A filter that fails on a record stops the join with its own error, the left table's before the
// right one's as the tables are executed in that order, also where the other table's filter is
// answered from the record's bytes, and leaves no result table behind.
TEST_F(SqlJoinGroupTest, AFilterFailingOnARecordStopsTheJoinWithItsOwnError) {
    const qsizetype before = ResultTableNames().size();
    const QString toInteger = QStringLiteral("'INTEGER'"), toDate = QStringLiteral("'DATE'");
    struct {
        const char* Sql;
        const QString& Names;  // the type the failing conversion was to
    } cases[] = {
        {"SELECT a.x, b.w FROM a JOIN b ON a.x = b.x WHERE CAST(a.y AS INTEGER) > 0", toInteger},
        {"SELECT a.x, b.w FROM a JOIN b ON a.x = b.x WHERE CAST(b.w AS DATE) > '2000-01-01'", toDate},
        {"SELECT a.x, b.w FROM a JOIN b ON a.x = b.x WHERE CAST(a.y AS INTEGER) > 0 AND CAST(b.w AS DATE) > '2000-01-01'",
         toInteger},
        {"SELECT a.x, b.w FROM b JOIN a ON a.x = b.x WHERE CAST(a.y AS INTEGER) > 0 AND CAST(b.w AS DATE) > '2000-01-01'",
         toDate},
        {"SELECT a.x, b.w FROM a JOIN b ON a.x = b.x WHERE a.x = 2 AND CAST(b.w AS DATE) > '2000-01-01'", toDate},
        {"SELECT a.x, b.w FROM a JOIN b ON a.x = b.x WHERE CAST(a.y AS INTEGER) > 0 AND b.z > 0", toInteger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        QString message;
        const int code = ErrorOf(QString::fromLatin1(c.Sql), &message);
        EXPECT_NE(code, 0);
        EXPECT_TRUE(message.contains(c.Names)) << message.toStdString();
        query.reset();
        EXPECT_EQ(ResultTableNames().size(), before);
    }
    EXPECT_EQ(Sorted(QStringLiteral("SELECT a.y, b.w FROM a JOIN b ON a.x = b.x")), kInner);
}

// A join's result table takes its rows in batches, whose slots are laid out as the rows come:
// results of one row, of a first layout of slots, of one more, of a batch and of several batches
// keep every row, each with its own values, in the join's order.
TEST_F(SqlJoinGroupTest, JoinResultsOfEverySizeKeepTheirRows) {
    auto r = NewTable(QStringLiteral("MDB"), QStringLiteral("r"));
    r->AdvFieldDefs().Add(QStringLiteral("i"), aftInteger);
    r->AdvFieldDefs().Add(QStringLiteral("v"), aftString, 12);
    r->CreateTable();
    r->AddIndex(QStringLiteral("ri"), QStringLiteral("i"));
    r->Open();
    database->StartTransaction();
    for (int i = 0; i < 1100; ++i) r->AppendRecord({i, QStringLiteral("v%1").arg(i * 7)});
    database->Commit(false);
    r->Close();
    for (int n : {1, 16, 17, 33, 512, 513, 1100}) {
        SCOPED_TRACE(n);
        const QStringList rows =
            Select(QStringLiteral("SELECT a.i, b.v FROM r a JOIN r b ON a.i = b.i WHERE a.i < %1").arg(n));
        QStringList expected;
        for (int i = 0; i < n; ++i) expected << QStringLiteral("%1|v%2").arg(i).arg(i * 7);
        EXPECT_EQ(rows, expected);
    }
}

TEST_F(SqlJoinGroupTest, JoinErrors) {
    struct {
        const char* Sql;
        int Code;
    } cases[] = {
        {"SELECT * FROM a JOIN b ON a.x = a.z", 10334},
        {"SELECT * FROM a JOIN b USING (nosuch)", 10331},
        {"SELECT * FROM a LEFT b ON a.x = b.x", 30171},
        {"SELECT * FROM a LEFT OUTER ON a.x = 1", 30175},
        {"SELECT * FROM a JOIN", 30161},
        {"SELECT * FROM a JOIN b USING x", 30167},
        {"SELECT * FROM a CROSS 5", 30168},
        {"SELECT * FROM a JOIN b ON a.x = nosuch.x", 20270},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        QString message;
        EXPECT_EQ(ErrorOf(QString::fromLatin1(c.Sql), &message), c.Code) << message.toStdString();
    }
}

// A join's result table is filled through its cursor before its data set opens, on the chosen
// columns, unless a column is a memo or the result is ordered: the columns (names made unique,
// types, sizes), the rows and the read-only result are the same either way, also where another
// node reads the join's result, and a join that fails while filling leaves no table behind.
TEST_F(SqlJoinGroupTest, JoinResultsShowTheirColumnsWhicheverWayTheyAreFilled) {
    MakeNotes();
    struct {
        const char* Sql;
        QStringList Columns;  // name:type:size
        QStringList Rows;     // sorted unless the statement orders them
    } cases[] = {
        {"SELECT a.y AS k, b.w AS k FROM a JOIN b ON a.x = b.x WHERE a.x = 4", {"k:1:10", "k_1:1:10"}, {"t|B4"}},
        {"SELECT b.w, a.y, b.w FROM a JOIN b ON a.x = b.x WHERE b.z < 2",
         {"w:1:10", "y:1:10", "w_1:1:10"}, {"B2b|q|B2b", "B2b|r|B2b", "B2|q|B2", "B2|r|B2", "B4|t|B4"}},
        {"SELECT a.z + b.z AS s, b.w FROM a JOIN b ON a.x = b.x WHERE a.x = 4", {"s:3:0", "w:1:10"}, {"0|B4"}},
        {"SELECT * FROM a JOIN c ON a.x = c.x WHERE a.x = 4", {"x:3:0", "y:1:10", "z:3:0", "x_1:3:0", "v:1:10"},
         {"4|t|0|4|C4"}},
        {"SELECT b.w FROM a JOIN b ON a.x = b.x WHERE a.x = 99", {"w:1:10"}, {}},
        {"SELECT DISTINCT a.x, b.w FROM a JOIN b ON a.x = b.x", {"x:3:0", "w:1:10"}, {"2|B2", "2|B2b", "4|B4"}},
        {"SELECT b.w, a.y FROM a JOIN b ON a.x = b.x WHERE a.x > 1 ORDER BY b.w DESC, a.y",
         {"w:1:10", "y:1:10"}, {"B4|t", "B2b|q", "B2b|r", "B2|q", "B2|r"}},
        // A memo column goes through the table's editing.
        {"SELECT n.note, b.w FROM n JOIN b ON n.a = b.x", {"note:16:0", "w:1:10"}, {"two|B2", "two|B2b", "~|B4"}},
        // The join's result read by the node above it.
        {"SELECT a.x, COUNT(*) AS n FROM a JOIN b ON a.x = b.x GROUP BY a.x", {"x:3:0", "n:3:0"}, {"2|4", "4|1"}},
        {"SELECT s.k FROM (SELECT a.y AS k, b.w FROM a JOIN b ON a.x = b.x) s WHERE s.w = 'B2'", {"k:1:10"},
         {"q", "r"}},
        {"SELECT a.y, b.w FROM a JOIN b ON a.x = b.x UNION ALL SELECT c.v, b.w FROM c JOIN b ON c.x = b.x",
         {"y:1:10", "w:1:10"}, {"q|B2", "q|B2b", "r|B2", "r|B2b", "t|B4", "C2|B2", "C2|B2b", "C4|B4"}},
    };
    const qsizetype before = ResultTableNames().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        TZORQuery& q = Query(QString::fromLatin1(c.Sql));
        q.Open();
        QStringList columns;
        for (int i = 0; i < q.FieldCount(); ++i) {
            const TField* f = q.Fields()[i];
            columns << QStringLiteral("%1:%2:%3").arg(f->FieldName()).arg(int(f->DataType())).arg(f->Size());
        }
        EXPECT_EQ(columns, c.Columns);
        EXPECT_FALSE(q.CanModify());
        QStringList rows = Rows(q), expected = c.Rows;
        if (!QString::fromLatin1(c.Sql).contains(QStringLiteral("ORDER BY"))) {
            rows.sort();
            expected.sort();
        }
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(q.RecordCount(), c.Rows.size());
        q.Last();
        EXPECT_EQ(q.RecordCount(), c.Rows.size()) << "counted from the last row";
        query.reset();
        EXPECT_EQ(ResultTableNames().size(), before);
    }
    // A text that will not convert stops the join while it fills its result; the tables it read
    // are free again.
    QString message;
    EXPECT_EQ(ErrorOf(QStringLiteral("SELECT CAST(a.y AS INTEGER), b.w FROM a JOIN b ON a.x = b.x"), &message), 30051)
        << message.toStdString();
    query.reset();
    EXPECT_EQ(ResultTableNames().size(), before);
    for (const char* name : {"a", "b"}) {
        auto t = NewTable(QStringLiteral("MDB"), QString::fromLatin1(name));
        t->SetExclusive(true);
        EXPECT_NO_THROW(t->Open()) << name;
        t->Close();
    }
    EXPECT_EQ(Sorted(QStringLiteral("SELECT a.y, b.w FROM a JOIN b ON a.x = b.x")), kInner);
}

// A filter the program sets on a join's result narrows the rows read and counted, and dropping it
// gives them all back, whether the result was sorted or not.
TEST_F(SqlJoinGroupTest, FiltersOverAJoinResultNarrowItsRowsAndItsCount) {
    const struct {
        const char* Sql;
        QStringList All, Filtered;  // in the result's order when it is sorted, else sorted
    } cases[] = {
        {"SELECT a.y, b.w FROM a JOIN b ON a.x = b.x", kInner, {"q|B2", "r|B2"}},
        {"SELECT a.y, b.w FROM a JOIN b ON a.x = b.x ORDER BY b.w DESC, a.y",
         {"t|B4", "q|B2b", "r|B2b", "q|B2", "r|B2"}, {"q|B2", "r|B2"}},
        {"SELECT a.y, b.w FROM a JOIN b ON a.x = b.x WHERE a.x = 4", {"t|B4"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        const bool sorted = QString::fromLatin1(c.Sql).contains(QStringLiteral("ORDER BY"));
        const auto rows = [&](TZORQuery& Q) {
            QStringList r = Rows(Q);
            if (!sorted) r.sort();
            return r;
        };
        TZORQuery& q = Query(QString::fromLatin1(c.Sql));
        q.Open();
        EXPECT_EQ(rows(q), c.All);
        q.SetFilter(QStringLiteral("w = 'B2'"));
        q.SetFiltered(true);
        EXPECT_EQ(rows(q), c.Filtered);
        EXPECT_EQ(q.RecordCount(), c.Filtered.size());
        q.SetFiltered(false);
        EXPECT_EQ(rows(q), c.All);
        EXPECT_EQ(q.RecordCount(), c.All.size());
        q.SetFilter(QString());
        q.SetOnFilterRecord([](TDataSet* DataSet, bool& Accept) {
            Accept = DataSet->FieldByName(QStringLiteral("y"))->AsString() != QLatin1String("q");
        });
        q.SetFiltered(true);
        QStringList kept;
        for (const QString& r : c.All)
            if (!r.startsWith(QLatin1String("q|"))) kept << r;
        EXPECT_EQ(rows(q), kept);
        EXPECT_EQ(q.RecordCount(), kept.size());
        query.reset();
    }
}

// Results of queries open at the same time are tables of their own: each keeps its rows, read
// from the first and again from the last, while the others are read and after they are closed,
// and each goes with its query. A result written into a table of INTO stays once the query is
// gone.
TEST_F(SqlJoinGroupTest, ResultsOpenAtOnceAreTheirOwnAndGoWithTheirQueries) {
    MakeNotes();
    struct {
        const char* Sql;
        QStringList Rows;  // in the result's order
    } cases[] = {
        {"SELECT a.y, b.w FROM a JOIN b ON a.x = b.x WHERE a.x = 4", {"t|B4"}},
        {"SELECT DISTINCT a.x, b.x FROM a JOIN b ON a.x = b.x", {"2|2", "4|4"}},
        {"SELECT b.w, a.y FROM a JOIN b ON a.x = b.x ORDER BY b.w DESC, a.y",
         {"B4|t", "B2b|q", "B2b|r", "B2|q", "B2|r"}},
        {"SELECT n.note, b.w FROM n JOIN b ON n.a = b.x ORDER BY b.w", {"two|B2", "two|B2b", "~|B4"}},
        {"SELECT a.x, COUNT(*) AS c FROM a JOIN b ON a.x = b.x GROUP BY a.x ORDER BY a.x", {"2|4", "4|1"}},
        {"SELECT a.y, c.v FROM a LEFT JOIN c ON a.x = c.x WHERE a.z > 0 ORDER BY a.y", {"p|~", "q|C2", "s|~"}},
    };
    const QStringList before = ResultTableNames();
    std::vector<std::unique_ptr<TZORQuery>> open;
    for (const auto& c : cases) {
        auto q = std::make_unique<TZORQuery>();
        q->SetDatabaseName(QStringLiteral("MDB"));
        q->SetSQL(QString::fromLatin1(c.Sql));
        q->Open();
        open.push_back(std::move(q));
    }
    QStringList during = ResultTableNames();
    EXPECT_GE(during.size(), before.size() + qsizetype(std::size(cases)));
    during.removeDuplicates();
    EXPECT_GE(during.size(), before.size() + qsizetype(std::size(cases))) << "two results share a name";
    const auto check = [&](size_t k) {
        SCOPED_TRACE(cases[k].Sql);
        TZORQuery& q = *open[k];
        EXPECT_EQ(Rows(q), cases[k].Rows);
        QStringList backwards;
        for (q.Last(); !q.Bof(); q.Prior()) {
            QStringList values;
            for (int i = 0; i < q.FieldCount(); ++i)
                values << (q.Fields()[i]->IsNull() ? QStringLiteral("~") : q.Fields()[i]->AsString());
            backwards.prepend(values.join(QLatin1Char('|')));
        }
        EXPECT_EQ(backwards, cases[k].Rows);
        EXPECT_EQ(Rows(q), cases[k].Rows) << "read a second time";
    };
    for (size_t k = 0; k < open.size(); ++k) check(k);
    // Closed one by one, from the first: the others keep their rows, and the tables go.
    for (size_t k = 0; k < open.size(); ++k) {
        open[k].reset();
        for (size_t j = k + 1; j < open.size(); ++j) check(j);
    }
    EXPECT_EQ(ResultTableNames(), before);
    // The target of INTO is no temporary table: it stays, with the join's rows, also where the
    // join's result is written into it directly.
    for (const char* sql : {"SELECT a.y, b.w INTO j1 FROM a JOIN b ON a.x = b.x",
                            "SELECT a.y, b.w INTO MEMORY IMMEDIATE j2 FROM a JOIN b ON a.x = b.x"}) {
        SCOPED_TRACE(sql);
        Select(QString::fromLatin1(sql));
        query.reset();
        EXPECT_EQ(ResultTableNames(), before);
    }
    EXPECT_EQ(Sorted(QStringLiteral("SELECT y, w FROM j1")), kInner);
    auto j2 = NewTable(QStringLiteral("MEMORY"), QStringLiteral("j2"));
    j2->Open();
    QStringList rows;
    for (j2->First(); !j2->Eof(); j2->Next())
        rows << j2->Fields()[0]->AsString() + u'|' + j2->Fields()[1]->AsString();
    j2->Close();
    rows.sort();
    EXPECT_EQ(rows, kInner);
}

TEST_F(SqlJoinGroupTest, Grouping) {
    Check({
        {"SELECT a, COUNT(*), SUM(c), MIN(c), MAX(c), AVG(c), COUNT(c) FROM t GROUP BY a ORDER BY a",
         {"~|1|1|1|1|1|1", "1|2|3|0.5|2.5|1.5|2", "2|1|~|~|~|~|0", "3|1|1.5|1.5|1.5|1.5|1", "5|1|4|4|4|4|1"}},
        // A null group value forms a group of its own.
        {"SELECT b, COUNT(*) FROM t GROUP BY b", {"~|1", "a|2", "b|1", "c|1", "n|1"}},
        {"SELECT a, SUM(c) FROM t GROUP BY a HAVING SUM(c) > 2", {"1|3", "5|4"}},
        {"SELECT a, COUNT(*) AS n FROM t GROUP BY a HAVING COUNT(*) > 1", {"1|2"}},
        {"SELECT a AS k, COUNT(*) FROM t GROUP BY k", {"~|1", "1|2", "2|1", "3|1", "5|1"}},
        {"SELECT a + 1 AS k, COUNT(*) FROM t GROUP BY k", {"~|1", "2|2", "3|1", "4|1", "6|1"}},
        {"SELECT a * 10, MAX(c) - MIN(c) FROM t WHERE a < 5 GROUP BY a", {"10|2", "20|~", "30|0"}},
        {"SELECT a, b, COUNT(*) FROM t GROUP BY a, b", {"~|n|1", "1|a|2", "2|b|1", "3|c|1", "5|~|1"}},
        {"SELECT COUNT(*), SUM(a), MIN(b), MAX(b) FROM t", {"6|12|a|n"}},
        {"SELECT COUNT(*), SUM(c) FROM empty", {"0|~"}},
        {"SELECT a, COUNT(*) FROM empty GROUP BY a", {}},
        {"SELECT a.x, COUNT(*), MIN(b.w) FROM a JOIN b ON a.x = b.x GROUP BY a.x", {"2|4|B2", "4|1|B4"}},
        {"SELECT b.x, COUNT(a.y) FROM b LEFT JOIN a ON a.x = b.x GROUP BY b.x",
         {"~|0", "2|4", "3|0", "4|1"}},
        {"SELECT a, COUNT(*) AS n FROM t GROUP BY a ORDER BY n DESC, a", {"1|2", "~|1", "2|1", "3|1", "5|1"}},
        {"SELECT COUNT(*) FROM t HAVING COUNT(*) > 10", {}},
        {"SELECT COUNT(*) FROM t HAVING COUNT(*) > 5", {"6"}},
        {"SELECT a, COUNT(*) FROM t WHERE EXISTS (SELECT * FROM a WHERE a.x = t.a) GROUP BY a", {"1|2", "2|1"}},
    });
}

TEST_F(SqlJoinGroupTest, CountAllCountsOnlyTheRowsTheFilterKeeps) {
    Check({
        {"SELECT COUNT(*) FROM t", {"6"}},
        {"SELECT COUNT(*), COUNT(*) FROM t", {"6|6"}},
        {"SELECT COUNT(*) FROM empty", {"0"}},
        // Through the index on a, and through a plain filter.
        {"SELECT COUNT(*) FROM t WHERE a = 1", {"2"}},
        {"SELECT COUNT(*) FROM t WHERE c > 1", {"3"}},
        {"SELECT COUNT(*) FROM t WHERE a > 100", {"0"}},
        {"SELECT COUNT(*) FROM a JOIN b ON a.x = b.x WHERE b.z >= 0", {"3"}},
    });
}

TEST_F(SqlJoinGroupTest, GroupingErrors) {
    EXPECT_EQ(ErrorOf(QStringLiteral("SELECT a, b FROM t GROUP BY a")), 10342);
    EXPECT_EQ(ErrorOf(QStringLiteral("SELECT a + c FROM t GROUP BY a")), 20269);
    EXPECT_EQ(ErrorOf(QStringLiteral("SELECT COUNT(*) FROM t GROUP BY zz")), 20245);
}

TEST_F(SqlJoinGroupTest, SetOperations) {
    Check({
        {"SELECT x FROM a UNION SELECT x FROM b", {"~", "1", "2", "3", "4"}},
        {"SELECT x FROM a UNION ALL SELECT x FROM b", {"1", "2", "2", "~", "4", "2", "2", "3", "~", "4"}},
        // Two nulls are duplicates.
        {"SELECT x FROM a WHERE x IS NULL UNION SELECT x FROM b WHERE x IS NULL", {"~"}},
        {"SELECT x FROM a INTERSECT SELECT x FROM b", {"~", "2", "4"}},
        {"SELECT x FROM a EXCEPT SELECT x FROM b", {"1"}},
        {"SELECT x FROM a MINUS SELECT x FROM b", {"1"}},
        {"(SELECT x FROM a) EXCEPT (SELECT x FROM b)", {"1"}},
        {"SELECT x FROM a EXCEPT SELECT a FROM empty", {"~", "1", "2", "4"}},
        {"SELECT a FROM empty INTERSECT SELECT x FROM a", {}},
        // INTERSECT binds tighter: c UNION (a INTERSECT b).
        {"SELECT x FROM c UNION SELECT x FROM a INTERSECT SELECT x FROM b", {"~", "2", "4", "5"}},
        {"(SELECT x FROM c UNION SELECT x FROM a) INTERSECT SELECT x FROM b", {"~", "2", "4"}},
        // With ALL each right row answers one equal left row.
        {"SELECT x FROM a INTERSECT ALL SELECT x FROM c", {"2", "4"}},
        {"SELECT x FROM b EXCEPT ALL SELECT x FROM c", {"~", "2", "3"}},
        {"SELECT x FROM a UNION SELECT x FROM c ORDER BY x", {"~", "1", "2", "4", "5"}},
        {"SELECT x FROM a UNION SELECT x FROM c ORDER BY 1 DESC", {"5", "4", "2", "1", "~"}},
        {"SELECT x, y FROM a WHERE x = 4 UNION CORRESPONDING SELECT w AS y, x FROM b WHERE x > 2",
         {"3|B3", "4|B4", "4|t"}},
        {"SELECT x, y FROM a UNION CORRESPONDING BY (x) SELECT z, x FROM b", {"~", "1", "2", "3", "4"}},
    });
    EXPECT_EQ(ErrorOf(QStringLiteral("SELECT x INTO r FROM a UNION SELECT x FROM b")), 20272);
    EXPECT_EQ(ErrorOf(QStringLiteral("SELECT x FROM a UNION CORRESPONDING SELECT w FROM b")), 10339);
}

// Operands of set operations are sorted apart from any index when none exists. The rows and
// their order must be those the merge gives over an index: texts that differ only in case, equal
// keys, nulls, and doubles compared after an integer first key.
TEST_F(SqlJoinGroupTest, SetOperationsGiveTheIndexOrderWithoutAnIndex) {
    auto u = NewTable(QStringLiteral("MDB"), QStringLiteral("u"));
    u->AdvFieldDefs().Add(QStringLiteral("a"), aftInteger);
    u->AdvFieldDefs().Add(QStringLiteral("b"), aftString, 10);
    u->AdvFieldDefs().Add(QStringLiteral("c"), aftDouble);
    u->CreateTable();
    u->Open();
    for (const QVariantList& r : {QVariantList{1, QStringLiteral("a"), 0.5}, QVariantList{5, QVariant(), 4.0},
                                  QVariantList{1, QStringLiteral("A"), -0.0}, QVariantList{QVariant(), QStringLiteral("n"), 1.0},
                                  QVariantList{2, QStringLiteral("b"), QVariant()}, QVariantList{1, QStringLiteral("a"), 0.5},
                                  QVariantList{7, QStringLiteral("z"), 2.0}})
        u->AppendRecord(r);
    u->Close();
    const QStringList statements = {
        QStringLiteral("SELECT k FROM m UNION SELECT b FROM t"),
        QStringLiteral("SELECT k FROM m INTERSECT SELECT b FROM u"),
        QStringLiteral("SELECT k FROM m EXCEPT SELECT b FROM u"),
        QStringLiteral("SELECT i, k FROM m UNION SELECT a, b FROM u"),
        QStringLiteral("SELECT a, b, c FROM t UNION SELECT a, b, c FROM u"),
        QStringLiteral("SELECT a, b, c FROM t INTERSECT SELECT a, b, c FROM u"),
        QStringLiteral("SELECT a, b, c FROM u EXCEPT ALL SELECT a, b, c FROM t"),
        QStringLiteral("SELECT a, b, c FROM u INTERSECT ALL SELECT a, b, c FROM u"),
        QStringLiteral("SELECT b, c FROM u WHERE a > 1 UNION SELECT b, c FROM t"),
    };
    QList<QStringList> unindexed;
    for (const QString& sql : statements) unindexed << Select(sql);
    // Texts in the collation's order, lower case before upper case.
    EXPECT_EQ(unindexed[0], (QStringList{"~", "a", "A", "b", "B", "c", "D", "n", "z", "Z"}));
    EXPECT_EQ(unindexed[2], (QStringList{"B", "c", "D", "Z"}));
    // Indexes over exactly the paired fields make every operand read through its index.
    query.reset();
    for (const auto& [table, fields] : {std::pair{"m", "k"}, std::pair{"m", "i;k"}, std::pair{"t", "a;b;c"},
                                        std::pair{"t", "b"}, std::pair{"t", "b;c"}, std::pair{"u", "a;b;c"},
                                        std::pair{"u", "b"}, std::pair{"u", "a;b"}, std::pair{"u", "b;c"}}) {
        auto x = NewTable(QStringLiteral("MDB"), QString::fromLatin1(table));
        x->AddIndex(QStringLiteral("i_") + QString::fromLatin1(fields).replace(u';', u'_'), QString::fromLatin1(fields));
    }
    for (qsizetype n = 0; n < statements.size(); ++n) EXPECT_EQ(Select(statements[n]), unindexed[n]) << statements[n].toStdString();
}

// Grouping over a table without an index on the group fields sorts the records' positions
// instead of reading through an index made for the statement. Both must give the same groups in
// the same order with the same bytes: sums of doubles whose value depends on the order of the
// rows, MIN and MAX over values that compare equal (0 and -0, texts that differ in case), group
// values read from the group's last row, a filter on the table, HAVING and expressions.
TEST_F(SqlJoinGroupTest, GroupingGivesTheIndexOrderWithoutAnIndex) {
    auto g = NewTable(QStringLiteral("MDB"), QStringLiteral("g"));
    g->AdvFieldDefs().Add(QStringLiteral("k"), aftInteger);
    g->AdvFieldDefs().Add(QStringLiteral("s"), aftString, 10);
    g->AdvFieldDefs().Add(QStringLiteral("v"), aftDouble);
    g->AdvFieldDefs().Add(QStringLiteral("n"), aftSmallint);
    g->CreateTable();
    g->Open();
    const QVariant texts[] = {QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"), QVariant(),
                              QStringLiteral("B"), QStringLiteral("a ")};
    const double values[] = {1e16, 1.0, -1e16, 0.1, -0.0, 0.0, 3.25};
    // Enough rows for several pages, so that positions differ in page as well as slot.
    for (int i = 0; i < 1500; ++i) {
        const QVariant k = i % 11 == 5 ? QVariant() : QVariant(i * 7 % 9 - 4);
        const QVariant v = i % 13 == 0 ? QVariant() : QVariant(values[i * 5 % 7]);
        const QVariant n = i % 17 == 3 ? QVariant() : QVariant(qint16(-(i % 4) * 10000));
        g->AppendRecord({k, texts[i * 3 % 6], v, n});
    }
    g->Close();
    const QStringList statements = {
        QStringLiteral("SELECT k, COUNT(*), SUM(v), AVG(v), MIN(v), MAX(v), MIN(s), MAX(s), COUNT(s) FROM g GROUP BY k"),
        QStringLiteral("SELECT s, COUNT(*), SUM(v), MIN(v) FROM g GROUP BY s"),
        QStringLiteral("SELECT k, s, SUM(v), MAX(v) FROM g GROUP BY k, s"),
        QStringLiteral("SELECT s, k, SUM(v) FROM g GROUP BY s, k HAVING SUM(v) <> 0"),
        QStringLiteral("SELECT k, SUM(v), COUNT(*) FROM g WHERE v > 0 GROUP BY k"),
        QStringLiteral("SELECT k * 2 AS d, COUNT(*) FROM g WHERE n < 0 GROUP BY k HAVING COUNT(*) > 1 AND k > -3"),
        QStringLiteral("SELECT UPPER(s), COUNT(*), SUM(v) FROM g GROUP BY s"),
        QStringLiteral("SELECT k, COUNT(*) AS c FROM g GROUP BY k ORDER BY c DESC, k"),
        QStringLiteral("SELECT n, SUM(v) FROM g GROUP BY n"),
        QStringLiteral("SELECT k, n, COUNT(*), SUM(v) FROM g GROUP BY k, n"),
        QStringLiteral("SELECT v, COUNT(*), MIN(s) FROM g GROUP BY v"),
        QStringLiteral("SELECT k, s, n, SUM(v) FROM g GROUP BY k, s, n"),
    };
    QList<QStringList> unindexed;
    for (const QString& sql : statements) {
        try {
            unindexed << Select(sql);
        } catch (const EZORException& e) {
            ADD_FAILURE() << sql.toStdString() << ": " << e.Message().toStdString();
            unindexed << QStringList();
        }
    }
    // The order is the group fields' order, nulls first; a sum that depends on the order of the
    // rows comes out as the rows' order in the table gives it.
    ASSERT_FALSE(unindexed[0].isEmpty());
    EXPECT_TRUE(unindexed[0].front().startsWith(QStringLiteral("~|")));
    EXPECT_TRUE(unindexed[8].front().startsWith(QStringLiteral("~|")));
    query.reset();
    for (const char* fields : {"k", "s", "k;s", "s;k", "n", "k;n", "v", "k;s;n"}) {
        auto x = NewTable(QStringLiteral("MDB"), QStringLiteral("g"));
        x->AddIndex(QStringLiteral("i_") + QString::fromLatin1(fields).replace(u';', u'_'), QString::fromLatin1(fields));
    }
    for (qsizetype i = 0; i < statements.size(); ++i) {
        SCOPED_TRACE(statements[i].toStdString());
        try {
            EXPECT_EQ(Select(statements[i]), unindexed[i]);
        } catch (const EZORException& e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
    }
}

// Rows reach a result table as records when every column is held in the record, and through the
// table's editing otherwise (a memo column): both give the same rows.
TEST_F(SqlJoinGroupTest, ResultRowsWithAndWithoutLargeColumns) {
    auto n = NewTable(QStringLiteral("MDB"), QStringLiteral("n"));
    n->AdvFieldDefs().Add(QStringLiteral("a"), aftInteger);
    n->AdvFieldDefs().Add(QStringLiteral("note"), aftMemo);
    n->CreateTable();
    n->Open();
    n->AppendRecord({2, QStringLiteral("second")});
    n->AppendRecord({1, QVariant()});
    n->AppendRecord({3, QString(3000, u'x')});
    n->Close();
    Check({
        {"SELECT a, note FROM n UNION ALL SELECT a, note FROM n WHERE a > 1",
         {"2|second", "1|~", QStringLiteral("3|") + QString(3000, u'x'), "2|second", QStringLiteral("3|") + QString(3000, u'x')}},
        {"SELECT a + 1, a * 2.5 FROM n ORDER BY a", {"2|2.5", "3|5", "4|7.5"}},
        {"SELECT a FROM n UNION ALL SELECT x FROM a WHERE x IS NULL", {"2", "1", "3", "~"}},
    });
    // Written straight into the target of INTO, then read back as any table.
    Select(QStringLiteral("SELECT x, y INTO r FROM a WHERE z >= 0"));
    EXPECT_EQ(Select(QStringLiteral("SELECT x, y FROM r")), (QStringList{"1|p", "2|q", "~|s", "4|t"}));
}

// A set operation stores an operand's row by copying the record where the operand's table holds
// a column as the result stores it, and as values where it does not (another type, a memo). The
// rows must be those the values give whatever the mix: nulls, texts narrower or wider than the
// result's column, numbers of another type, columns in another order than the table's, operands
// read in order or with a filter. Each statement is also run with its operands read through a
// subquery, which stores every row as values.
TEST_F(SqlJoinGroupTest, SetOperationRowsCopiedOrConvertedGiveTheSameValues) {
    auto p = NewTable(QStringLiteral("MDB"), QStringLiteral("p"));
    p->AdvFieldDefs().Add(QStringLiteral("i"), aftInteger);
    p->AdvFieldDefs().Add(QStringLiteral("f"), aftDouble);
    p->AdvFieldDefs().Add(QStringLiteral("s"), aftString, 3);
    p->AdvFieldDefs().Add(QStringLiteral("w"), aftString, 12);
    p->AdvFieldDefs().Add(QStringLiteral("n"), aftSmallint);
    p->AdvFieldDefs().Add(QStringLiteral("note"), aftMemo);
    p->AdvFieldDefs().Add(QStringLiteral("k"), aftAutoInc);
    p->CreateTable();
    p->Open();
    p->AppendRecord({1, 1.5, QStringLiteral("ab"), QStringLiteral("wide text"), 7, QStringLiteral("m1"), 10});
    p->AppendRecord({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    p->AppendRecord({3, -2.25, QStringLiteral("cd"), QStringLiteral("w3"), -3, QString(2000, u'y'), QVariant()});
    p->Close();
    auto q = NewTable(QStringLiteral("MDB"), QStringLiteral("q"));
    q->AdvFieldDefs().Add(QStringLiteral("f"), aftDouble);
    q->AdvFieldDefs().Add(QStringLiteral("i"), aftInteger);
    q->AdvFieldDefs().Add(QStringLiteral("w"), aftString, 12);
    q->AdvFieldDefs().Add(QStringLiteral("s"), aftString, 3);
    q->AdvFieldDefs().Add(QStringLiteral("n"), aftInteger);
    q->CreateTable();
    q->Open();
    q->AppendRecord({2.0, 4, QStringLiteral("long words"), QStringLiteral("xy"), 700});
    q->AppendRecord({QVariant(), 5, QVariant(), QStringLiteral("z"), QVariant()});
    q->AppendRecord({1.5, 1, QStringLiteral("wide text"), QStringLiteral("ab"), 7});
    q->Close();
    auto r = NewTable(QStringLiteral("MDB"), QStringLiteral("r"));
    r->AdvFieldDefs().Add(QStringLiteral("w"), aftString, 12);
    r->CreateTable();
    r->Open();
    r->AppendRecord({QStringLiteral("ab")});
    r->Close();
    const Case cases[] = {
        {"SELECT i, s, w FROM p UNION ALL SELECT i, s, w FROM q",
         {"1|ab|wide text", "~|~|~", "3|cd|w3", "4|xy|long words", "5|z|~", "1|ab|wide text"}},
        {"SELECT w, i FROM p UNION SELECT w, i FROM q", {"~|~", "~|5", "long words|4", "w3|3", "wide text|1"}},
        // A narrow text under a wide column, and a wide one under a narrow column's name.
        {"SELECT s FROM p UNION ALL SELECT w FROM q", {"ab", "~", "cd", "long words", "~", "wide text"}},
        {"SELECT w FROM q UNION ALL SELECT s FROM p", {"long words", "~", "wide text", "ab", "~", "cd"}},
        // DISTINCT tells values apart by all of the column's bytes: a narrow text stored under a
        // wide column is the same as the wide column's equal text.
        {"SELECT DISTINCT s FROM (SELECT s FROM p UNION ALL SELECT w FROM r) u", {"~", "ab", "cd"}},
        // An integer column under a double one and the other way round, a small integer under an integer.
        {"SELECT f FROM p UNION ALL SELECT i FROM q", {"1.5", "~", "-2.25", "4", "5", "1"}},
        {"SELECT i, f FROM q UNION ALL SELECT i, f FROM p", {"4|2", "5|~", "1|1.5", "1|1.5", "~|~", "3|-2.25"}},
        {"SELECT n FROM q UNION ALL SELECT n FROM p", {"700", "~", "7", "7", "~", "-3"}},
        // An autoincrement column is stored as the plain number it holds.
        {"SELECT k, i FROM p UNION ALL SELECT n, i FROM q", {"10|1", "11|~", "12|3", "700|4", "~|5", "7|1"}},
        {"SELECT f, i FROM p UNION SELECT f, i FROM q", {"~|~", "~|5", "-2.25|3", "1.5|1", "2|4"}},
        // A memo column makes the whole row go through values.
        {"SELECT i, s, note FROM p UNION ALL SELECT i, s, note FROM p WHERE i < 3",
         {"1|ab|m1", "~|~|~", QStringLiteral("3|cd|") + QString(2000, u'y'), "1|ab|m1"}},
        // A text column under a memo column: the memo holds the text, not the column's padding.
        {"SELECT i, note FROM p UNION ALL SELECT i, w FROM q",
         {"1|m1", "~|~", QStringLiteral("3|") + QString(2000, u'y'), "4|long words", "5|~", "1|wide text"}},
        {"SELECT i, s FROM p INTERSECT SELECT i, s FROM q", {"1|ab"}},
        {"SELECT i, w FROM p EXCEPT SELECT i, w FROM q", {"~|~", "3|w3"}},
        {"SELECT s, i FROM p WHERE i > 1 UNION ALL SELECT s, i FROM q WHERE i < 5", {"cd|3", "xy|4", "ab|1"}},
        {"SELECT i, f FROM p UNION ALL CORRESPONDING SELECT f, i FROM q",
         {"1|1.5", "~|~", "3|-2.25", "4|2", "5|~", "1|1.5"}},
    };
    for (const Case& c : cases) {
        Check({c});
        const QString sql = QString::fromLatin1(c.Sql);
        QString asValues = sql;
        asValues.replace(QStringLiteral("FROM p"), QStringLiteral("FROM (SELECT * FROM p) p"))
            .replace(QStringLiteral("FROM q"), QStringLiteral("FROM (SELECT * FROM q) q"));
        EXPECT_EQ(Sorted(sql), Sorted(asValues)) << c.Sql;
    }
}

// Operands sorted by one walk over their table are read from the walk's keys: compared, told
// apart from the row before and stored from there. The rows must be those the same operands give
// read as values through a subquery: zeros of both signs, nulls, an integer column paired with a
// double one, texts that differ only in case or in trailing blanks, texts paired with a wider or
// narrower column, and duplicates under ALL.
TEST_F(SqlJoinGroupTest, SetOperationsReadFromSortedKeysGiveTheRowsValuesGive) {
    auto z = NewTable(QStringLiteral("MDB"), QStringLiteral("z"));
    z->AdvFieldDefs().Add(QStringLiteral("i"), aftInteger);
    z->AdvFieldDefs().Add(QStringLiteral("d"), aftDouble);
    z->AdvFieldDefs().Add(QStringLiteral("s"), aftString, 5);
    z->AdvFieldDefs().Add(QStringLiteral("w"), aftString, 12);
    z->CreateTable();
    z->Open();
    for (const QVariantList& r : {QVariantList{1, -0.0, QStringLiteral("a"), QStringLiteral("a")},
                                  QVariantList{2, 0.0, QStringLiteral("A"), QStringLiteral("alpha beta")},
                                  QVariantList{QVariant(), QVariant(), QVariant(), QVariant()},
                                  QVariantList{1, 1.0, QStringLiteral("a"), QStringLiteral("a")},
                                  QVariantList{3, 2.5, QStringLiteral("b "), QStringLiteral("B")},
                                  QVariantList{1, -0.0, QStringLiteral("a"), QStringLiteral("a")}})
        z->AppendRecord(r);
    z->Close();
    auto y = NewTable(QStringLiteral("MDB"), QStringLiteral("y"));
    y->AdvFieldDefs().Add(QStringLiteral("i"), aftDouble);
    y->AdvFieldDefs().Add(QStringLiteral("d"), aftInteger);
    y->AdvFieldDefs().Add(QStringLiteral("s"), aftString, 12);
    y->AdvFieldDefs().Add(QStringLiteral("w"), aftString, 5);
    y->CreateTable();
    y->Open();
    for (const QVariantList& r : {QVariantList{1.0, 0, QStringLiteral("a"), QStringLiteral("a")},
                                  QVariantList{2.5, QVariant(), QStringLiteral("A"), QStringLiteral("alpha")},
                                  QVariantList{QVariant(), QVariant(), QVariant(), QVariant()},
                                  QVariantList{3.0, 2, QStringLiteral("B"), QStringLiteral("b")},
                                  QVariantList{1.0, 0, QStringLiteral("a long text"), QStringLiteral("a")}})
        y->AppendRecord(r);
    y->Close();
    Check({
        {"SELECT d FROM z UNION SELECT d FROM y", {"~", "0", "1", "2", "2.5"}},
        {"SELECT i FROM z INTERSECT SELECT i FROM y", {"~", "1", "3"}},
        {"SELECT i FROM y EXCEPT SELECT i FROM z", {"2.5"}},
        {"SELECT s FROM z EXCEPT SELECT s FROM y", {"b "}},
    });
    // Of equal rows the first is produced: the left operand's first zero, with its sign.
    const auto zeroSigns = [&](const QString& Sql) {
        QList<bool> negative;
        TZORQuery& q = Query(Sql);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            if (!q.Fields()[0]->IsNull() && q.Fields()[0]->AsFloat() == 0.0)
                negative << std::signbit(q.Fields()[0]->AsFloat());
        return negative;
    };
    EXPECT_EQ(zeroSigns(QStringLiteral("SELECT d FROM z UNION SELECT d FROM y")), QList<bool>{true});
    EXPECT_EQ(zeroSigns(QStringLiteral("SELECT d FROM z INTERSECT SELECT d FROM y")), QList<bool>{true});
    // Each right zero takes away one left zero, in the order of their positions.
    EXPECT_EQ(zeroSigns(QStringLiteral("SELECT d FROM z EXCEPT ALL SELECT d FROM y")), QList<bool>{true});
    // A filtered operand is read as values, the other from its keys.
    EXPECT_EQ(zeroSigns(QStringLiteral("SELECT d FROM z WHERE i = 2 UNION SELECT d FROM z")), QList<bool>{false});
    const char* statements[] = {
        "SELECT d FROM z UNION SELECT d FROM y",
        "SELECT d FROM y UNION SELECT d FROM z",
        "SELECT i, d FROM z EXCEPT SELECT i, d FROM y",
        "SELECT i FROM z INTERSECT SELECT i FROM y",
        "SELECT i FROM y EXCEPT ALL SELECT i FROM z",
        "SELECT i FROM z EXCEPT ALL SELECT i FROM y",
        "SELECT s FROM z UNION SELECT s FROM y",
        "SELECT w FROM z UNION SELECT w FROM y",
        "SELECT s, w FROM z EXCEPT SELECT s, w FROM y",
        "SELECT s FROM z INTERSECT ALL SELECT s FROM z",
        "SELECT i, s FROM z EXCEPT ALL SELECT d, s FROM y",
        "SELECT d, s FROM z UNION SELECT i, w FROM y",
        "SELECT w, i FROM y INTERSECT SELECT s, d FROM z",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        QString asValues = QString::fromLatin1(sql);
        asValues.replace(QStringLiteral("FROM z"), QStringLiteral("FROM (SELECT * FROM z) z"))
            .replace(QStringLiteral("FROM y"), QStringLiteral("FROM (SELECT * FROM y) y"));
        try {
            EXPECT_EQ(Select(QString::fromLatin1(sql)), Select(asValues));
        } catch (const EZORException& e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
    }
}

// UNION ALL reads a table operand in batches of records, each batch taken in one walk that
// starts after the last record of the batch before. Across several batches and pages, with
// deleted records in between and at the ends of batches, the rows and their order must be those
// the table's own reading gives.
TEST_F(SqlJoinGroupTest, UnionAllReadsTableOperandsInBatchesInTheirOrder) {
    auto v = NewTable(QStringLiteral("MDB"), QStringLiteral("v"));
    v->AdvFieldDefs().Add(QStringLiteral("i"), aftInteger);
    v->AdvFieldDefs().Add(QStringLiteral("s"), aftString, 8);
    v->AdvFieldDefs().Add(QStringLiteral("f"), aftDouble);
    v->CreateTable();
    v->Open();
    for (int i = 0; i < 1700; ++i)
        v->AppendRecord({i % 97 == 3 ? QVariant() : QVariant(i), QStringLiteral("r%1").arg(i % 13),
                         i % 5 == 0 ? QVariant() : QVariant(i / 4.0)});
    // Holes: every seventh record, and a run around the first batch's end.
    for (v->First(); !v->Eof();) {
        const int i = v->FieldByName(QStringLiteral("i"))->AsInteger();
        if (i % 7 == 0 || (i >= 505 && i <= 520))
            v->Delete();
        else
            v->Next();
    }
    v->Close();
    const char* statements[] = {
        "SELECT i, s, f FROM v UNION ALL SELECT i, s, f FROM v",
        "SELECT s, i FROM v UNION ALL SELECT s, i FROM v WHERE i > 1000",
        "SELECT f FROM v WHERE i < 100 UNION ALL SELECT f FROM v",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        QString asValues = QString::fromLatin1(sql);
        asValues.replace(QStringLiteral("FROM v"), QStringLiteral("FROM (SELECT * FROM v) v"));
        const QStringList rows = Select(QString::fromLatin1(sql));
        EXPECT_GT(rows.size(), 1000);
        EXPECT_EQ(rows, Select(asValues));
    }
    const QStringList once = Select(QStringLiteral("SELECT i, s, f FROM v"));
    EXPECT_EQ(Select(QStringLiteral("SELECT i, s, f FROM v UNION ALL SELECT i, s, f FROM v")), once + once);
}

TEST_F(SqlJoinGroupTest, SubqueriesInFromAndCorrelatedSubqueries) {
    Check({
        {"SELECT s.x, s.n FROM (SELECT x, COUNT(*) AS n FROM a GROUP BY x) s WHERE s.n > 1", {"2|2"}},
        {"SELECT * FROM (SELECT x FROM a UNION SELECT x FROM c) u ORDER BY x", {"~", "1", "2", "4", "5"}},
        {"SELECT a.y, s.v FROM a JOIN (SELECT x, v FROM c WHERE x > 2) s ON a.x = s.x", {"t|C4"}},
        // The outer condition applies after the subquery's TOP.
        {"SELECT y FROM (SELECT TOP 2 y, z FROM a ORDER BY z DESC) s WHERE s.z < 15", {"p"}},
        {"SELECT COUNT(*) FROM (SELECT * FROM a, c) s", {"15"}},
        {"SELECT y FROM a WHERE EXISTS (SELECT * FROM b WHERE b.x = a.x AND b.z > 0)", {"q", "r"}},
        {"SELECT y FROM a WHERE NOT EXISTS (SELECT * FROM b WHERE b.x = a.x)", {"p", "s"}},
        {"SELECT y FROM a WHERE z > (SELECT MIN(z) FROM b WHERE b.x = a.x)", {"q"}},
        {"SELECT y FROM a WHERE 2 = (SELECT COUNT(*) FROM b WHERE b.x = a.x)", {"q", "r"}},
        {"SELECT a.y FROM a JOIN c ON a.x = c.x WHERE EXISTS (SELECT * FROM b WHERE b.x = c.x AND b.w = 'B4')",
         {"t"}},
        {"SELECT y FROM a WHERE x IN (SELECT x FROM b INTERSECT SELECT x FROM c)", {"q", "r", "t"}},
    });
}

}  // namespace

}  // namespace sql_join_group_test
