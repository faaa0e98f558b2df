// ORDER BY with TOP, and DISTINCT, where the statement keeps only some rows of a larger input: the
// rows a TOP returns must be exactly rows f to f+n-1 of the whole ordered result, equal keys
// included, and DISTINCT must keep one row of each kind. The table has many equal keys, nulls in
// both key columns, and rows deleted and added again, so that the order the rows are stored in,
// the order they are read in and the order of their keys all differ.

#include "dbengine/components/ComponentTestSupport.h"
#include "dbengine/sql/ZORQuery.h"

#include "platform/dataset/Fields.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sql_order_top_test {

namespace {

class SqlOrderTopTest : public comptest::TComponentTest {
protected:
    void SetUp() override {
        TComponentTest::SetUp();
        CreateFile(db());
        database = NewDatabase(QStringLiteral("MDB"), db());
        database->Open();
    }
    void TearDown() override {
        database.reset();
        TComponentTest::TearDown();
    }

    // id (unique), k (0 to 4, every 11th null), s ("a", "B", "b", "c", every 13th null). A quarter
    // of the rows is deleted and 60 rows are added after, which may take the freed places.
    void MakeTies(const QString& Name) {
        auto table = NewTable(QStringLiteral("MDB"), Name);
        TZORAdvFieldDefs& f = table->AdvFieldDefs();
        f.Add(QStringLiteral("id"), aftInteger);
        f.Add(QStringLiteral("k"), aftInteger);
        f.Add(QStringLiteral("s"), aftString, 10);
        table->CreateTable();
        table->Open();
        const auto add = [&](int i) {
            static const char* const texts[] = {"a", "B", "b", "c"};
            const QVariant k = i % 11 == 0 ? QVariant() : QVariant((i * 7) % 5);
            const QVariant s = i % 13 == 0 ? QVariant() : QVariant(QString::fromLatin1(texts[i % 4]));
            table->AppendRecord({i, k, s});
        };
        for (int i = 0; i < 300; ++i) add(i);
        table->First();
        while (!table->Eof()) {
            if (table->FieldByName(QStringLiteral("id"))->AsInteger() % 4 == 1)
                table->Delete();
            else
                table->Next();
        }
        for (int i = 300; i < 360; ++i) add(i);
        table->Close();
    }

    QStringList Rows(const QString& Sql) {
        TZORQuery query;
        query.SetDatabaseName(QStringLiteral("MDB"));
        query.SetSQL(Sql);
        query.Open();
        QStringList rows;
        for (query.First(); !query.Eof(); query.Next()) {
            QStringList values;
            for (int i = 0; i < query.Fields().Count(); ++i) {
                TField* f = query.Fields().Fields(i);
                values << (f->IsNull() ? QStringLiteral("-") : f->AsString());
            }
            rows << values.join(u'|');
        }
        query.Close();
        return rows;
    }

    bool HasIndexOn(const QString& Name, const QString& Field, const QString& AscDesc) {
        // Indexes made for a statement belong to the session, so another component sees them.
        auto table = NewTable(QStringLiteral("MDB"), Name);
        table->Open();
        const bool found = table->IndexExists({Field}, {AscDesc}, {QStringLiteral("CASE")});
        table->Close();
        return found;
    }

    std::unique_ptr<TZORDatabase> database;
};

TEST_F(SqlOrderTopTest, TopReturnsTheSameRowsAsTheWholeOrderedResult) {
    struct {
        const char* Top;    // %1 stands for the table
        const char* Whole;  // the same statement without its TOP
        int First;          // the TOP's first row (1 when it gives none)
        int Count;
    } const cases[] = {
        {"SELECT TOP 7, 20 id, k FROM %1 ORDER BY k", "SELECT id, k FROM %1 ORDER BY k", 20, 7},
        {"SELECT TOP 7, 20 id, k FROM %1 ORDER BY k DESC", "SELECT id, k FROM %1 ORDER BY k DESC", 20, 7},
        {"SELECT TOP 15 id, s, k FROM %1 ORDER BY s, k DESC", "SELECT id, s, k FROM %1 ORDER BY s, k DESC", 1, 15},
        {"SELECT TOP 10, 280 id, k FROM %1 ORDER BY k", "SELECT id, k FROM %1 ORDER BY k", 280, 10},
        {"SELECT TOP 10, 500 id, k FROM %1 ORDER BY k", "SELECT id, k FROM %1 ORDER BY k", 500, 10},
        {"SELECT TOP 0 id, k FROM %1 ORDER BY k", "SELECT id, k FROM %1 ORDER BY k", 1, 0},
        {"SELECT TOP 4, 0 id, k FROM %1 ORDER BY k", "SELECT id, k FROM %1 ORDER BY k", 1, 4},
        {"SELECT TOP 1000 id, k FROM %1 ORDER BY k DESC", "SELECT id, k FROM %1 ORDER BY k DESC", 1, 1000},
        {"SELECT TOP 12 id, k FROM %1 WHERE s <> 'b' ORDER BY k DESC",
         "SELECT id, k FROM %1 WHERE s <> 'b' ORDER BY k DESC", 1, 12},
        {"SELECT TOP 5, 3 id FROM %1 ORDER BY k", "SELECT id FROM %1 ORDER BY k", 3, 5},
        {"SELECT TOP 6, 2 id, s FROM %1 ORDER BY 2 DESC", "SELECT id, s FROM %1 ORDER BY 2 DESC", 2, 6},
        // Computed columns: the rows are computed, filtered and ordered without a table of them all.
        {"SELECT TOP 9, 4 id, k * 2 AS e FROM %1 ORDER BY e", "SELECT id, k * 2 AS e FROM %1 ORDER BY e", 4, 9},
        {"SELECT TOP 9, 4 id, k * 2 AS e FROM %1 WHERE s <> 'c' ORDER BY e DESC",
         "SELECT id, k * 2 AS e FROM %1 WHERE s <> 'c' ORDER BY e DESC", 4, 9},
        {"SELECT TOP 8, 100 id, s, k + 1 AS e FROM %1 ORDER BY s DESC, e",
         "SELECT id, s, k + 1 AS e FROM %1 ORDER BY s DESC, e", 100, 8},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Top);
        // A table of its own for each statement, so that no index an earlier one made serves it.
        const QString name = QStringLiteral("w%1").arg(++n);
        MakeTies(name);
        const QStringList top = Rows(QString::fromLatin1(c.Top).arg(name));
        const QStringList whole = Rows(QString::fromLatin1(c.Whole).arg(name));
        ASSERT_GT(whole.size(), 100);
        EXPECT_EQ(top, whole.mid(c.First - 1, c.Count));
    }
}

TEST_F(SqlOrderTopTest, TopReadsAnIndexThatAlreadyHoldsTheOrder) {
    MakeTies(QStringLiteral("w"));
    const QStringList first = Rows(QStringLiteral("SELECT TOP 5, 10 id, k FROM w ORDER BY k DESC"));
    // A live result of the whole order keeps its index while it is open; the TOP reads that index.
    TZORQuery whole;
    whole.SetDatabaseName(QStringLiteral("MDB"));
    whole.SetSQL(QStringLiteral("SELECT id, k FROM w ORDER BY k DESC"));
    whole.SetRequestLive(true);
    whole.Open();
    ASSERT_TRUE(HasIndexOn(QStringLiteral("w"), QStringLiteral("k"), QStringLiteral("DESC")));
    EXPECT_EQ(Rows(QStringLiteral("SELECT TOP 5, 10 id, k FROM w ORDER BY k DESC")), first);
    QStringList rows;
    for (whole.First(); !whole.Eof(); whole.Next())
        rows << whole.Fields().Fields(0)->AsString() + u'|' +
                    (whole.Fields().Fields(1)->IsNull() ? QStringLiteral("-") : whole.Fields().Fields(1)->AsString());
    whole.Close();
    EXPECT_EQ(first, rows.mid(9, 5));
}

TEST_F(SqlOrderTopTest, DistinctKeepsOneRowOfEachKind) {
    MakeTies(QStringLiteral("w"));
    struct {
        const char* Distinct;
        const char* All;  // the same rows with their repeats
    } const cases[] = {
        {"SELECT DISTINCT k FROM w", "SELECT k FROM w"},
        {"SELECT DISTINCT s, k FROM w WHERE id > 100", "SELECT s, k FROM w WHERE id > 100"},
        {"SELECT DISTINCT k * 2 AS e FROM w", "SELECT k * 2 AS e FROM w"},
        {"SELECT DISTINCT s FROM w WHERE k IS NULL", "SELECT s FROM w WHERE k IS NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Distinct);
        QStringList distinct = Rows(QString::fromLatin1(c.Distinct));
        QStringList all = Rows(QString::fromLatin1(c.All));
        all.removeDuplicates();
        distinct.sort();
        all.sort();
        EXPECT_EQ(distinct, all);
        EXPECT_GT(all.size(), 2);
    }
    // With TOP the distinct rows are counted in the order.
    const QStringList whole = Rows(QStringLiteral("SELECT DISTINCT k FROM w ORDER BY k DESC"));
    EXPECT_EQ(whole, QStringList({QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1"),
                                  QStringLiteral("0"), QStringLiteral("-")}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT DISTINCT TOP 3, 2 k FROM w ORDER BY k DESC")), whole.mid(1, 3));
}

// One column of every type a key can have. Five values repeat through the rows, every seventh row
// is null, and rows are deleted and added again, so that ties, nulls and reused places meet the
// reading of keys where the records hold them.
struct TTypedColumn {
    const char* Name;
    TZORAdvancedFieldType Type;
    int Size;
};
const std::vector<TTypedColumn>& TypedColumns() {
    static const std::vector<TTypedColumn> columns = {
        {"k_i8", aftShortint, 0},     {"k_i16", aftSmallint, 0},   {"k_i32", aftInteger, 0},
        {"k_i64", aftLargeint, 0},    {"k_u8", aftByte, 0},        {"k_u16", aftWord, 0},
        {"k_u32", aftCardinal, 0},    {"k_f32", aftSingle, 0},     {"k_f64", aftDouble, 0},
        {"k_f80", aftExtended, 0},    {"k_money", aftCurrency, 0}, {"k_flag", aftBoolean, 0},
        {"k_ch", aftChar, 6},         {"k_str", aftString, 8},     {"k_wch", aftWideChar, 6},
        {"k_wstr", aftWideString, 8}, {"k_day", aftDate, 0},       {"k_at", aftTime, 0},
        {"k_stamp", aftDateTime, 0},  {"k_ts", aftTimeStamp, 0},   {"k_auto", aftAutoInc, 0},
    };
    return columns;
}

QVariant TypedValue(TZORAdvancedFieldType Type, int Row) {
    if (Row % 7 == 3) return {};
    const int r = (Row * 3) % 5;
    static const char* const texts[] = {"b", "B", "a", "ab", "A"};
    static const char* const wide[] = {"gr\u00f6\u00dfe", "Gr\u00f6\u00dfe", "z", "\u00e4", "a"};
    switch (Type) {
        case aftShortint:
            return r - 2;
        case aftSmallint:
            return r * 300 - 600;
        case aftInteger:
            return r * 1000003 - 2000000;
        case aftLargeint:
            return qlonglong(r - 2) * 123456789012LL;
        case aftByte:
            return r * 50;
        case aftWord:
            return r * 600;
        case aftCardinal:
            return uint(r) * 1000000000u;
        case aftSingle:
            return double(r) / 8 - 0.25;
        case aftDouble:
            return double(r) / 7 - 0.3;
        case aftExtended:
            return double(r) / 3 - 0.5;
        case aftCurrency:
            return double(r) / 4 - 0.5;
        case aftBoolean:
            return r % 2 == 0;
        case aftChar:
        case aftString:
            return QString::fromLatin1(texts[r]);
        case aftWideChar:
        case aftWideString:
            return QString::fromUtf8(wide[r]);
        case aftDate:
            return QDate(2001 + r, 12 - r, 28 - r);
        case aftTime:
            return QTime(23 - r * 5, r * 7, 59 - r);
        case aftDateTime:
        case aftTimeStamp:
            return QDateTime(QDate(1999 + (r * 3) % 5, 1 + r, 2), QTime(r, 30));
        default:
            return {};
    }
}

TEST_F(SqlOrderTopTest, TopAndDistinctOverEveryKeyType) {
    // A file table and an in-memory one: their record stores show records to a walk differently.
    for (const QString& database : {QStringLiteral("MDB"), QStringLiteral("MEMORY")}) {
        SCOPED_TRACE(database.toStdString());
        const bool inMemory = database == u"MEMORY";
        {
            auto table = NewTable(database, QStringLiteral("typed"));
            TZORAdvFieldDefs& f = table->AdvFieldDefs();
            f.Add(QStringLiteral("id"), aftInteger);
            for (const TTypedColumn& c : TypedColumns()) f.Add(QString::fromLatin1(c.Name), c.Type, c.Size);
            table->CreateTable();
            table->Open();
            const auto add = [&](int i) {
                QVariantList values{i};
                for (const TTypedColumn& c : TypedColumns())
                    values << (c.Type == aftAutoInc ? QVariant() : TypedValue(c.Type, i));
                table->AppendRecord(values);
            };
            for (int i = 0; i < 120; ++i) add(i);
            table->First();
            while (!table->Eof()) {
                if (table->FieldByName(QStringLiteral("id"))->AsInteger() % 4 == 1)
                    table->Delete();
                else
                    table->Next();
            }
            for (int i = 120; i < 150; ++i) add(i);
            table->Close();
        }
        const QString from = inMemory ? QStringLiteral("MEMORY typed") : QStringLiteral("typed");
        for (const TTypedColumn& c : TypedColumns()) {
            const QString column = QString::fromLatin1(c.Name);
            SCOPED_TRACE(c.Name);
            for (const char* order : {"", " DESC"}) {
                const QString tail =
                    QStringLiteral(" FROM %1 ORDER BY %2%3").arg(from, column, QLatin1String(order));
                // The TOPs first: an index the whole order leaves on an in-memory table would serve them.
                const QStringList middle = Rows(QStringLiteral("SELECT TOP 7, 5 id, ") + column + tail);
                const QStringList first = Rows(QStringLiteral("SELECT TOP 30 id, ") + column + tail);
                const QStringList last = Rows(QStringLiteral("SELECT TOP 10, 115 id, ") + column + tail);
                const QStringList whole = Rows(QStringLiteral("SELECT id, ") + column + tail);
                ASSERT_EQ(whole.size(), 120);
                EXPECT_EQ(middle, whole.mid(4, 7)) << order;
                EXPECT_EQ(first, whole.mid(0, 30)) << order;
                EXPECT_EQ(last, whole.mid(114)) << order;
            }
            // The first row of each value, in the order the rows are read.
            QStringList all = Rows(QStringLiteral("SELECT %1 FROM %2").arg(column, from));
            all.removeDuplicates();
            EXPECT_EQ(Rows(QStringLiteral("SELECT DISTINCT %1 FROM %2").arg(column, from)), all);
        }
        // Two columns together.
        QStringList pairs = Rows(QStringLiteral("SELECT k_str, k_i16 FROM %1").arg(from));
        pairs.removeDuplicates();
        EXPECT_EQ(Rows(QStringLiteral("SELECT DISTINCT k_str, k_i16 FROM %1").arg(from)), pairs);
    }
}

TEST_F(SqlOrderTopTest, TopAndDistinctSeeTheSessionsUncommittedChanges) {
    MakeTies(QStringLiteral("w"));
    const QStringList top = Rows(QStringLiteral("SELECT TOP 3 id, k FROM w ORDER BY k DESC"));
    const QStringList kinds = Rows(QStringLiteral("SELECT DISTINCT k FROM w"));
    database->StartTransaction();
    {
        auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("w"));
        table->Open();
        table->AppendRecord({1000, 9, QStringLiteral("z")});
        table->AppendRecord({1001, 9, QStringLiteral("z")});
        // Every row of key 4 goes: the next rows down take their places in the TOP.
        table->First();
        while (!table->Eof()) {
            if (table->FieldByName(QStringLiteral("k"))->AsInteger() == 4 &&
                !table->FieldByName(QStringLiteral("k"))->IsNull())
                table->Delete();
            else
                table->Next();
        }
        table->Close();
    }
    const QStringList whole = Rows(QStringLiteral("SELECT id, k FROM w ORDER BY k DESC"));
    ASSERT_GT(whole.size(), 5);
    EXPECT_EQ(whole.mid(0, 2), QStringList({QStringLiteral("1000|9"), QStringLiteral("1001|9")}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT TOP 5 id, k FROM w ORDER BY k DESC")), whole.mid(0, 5));
    QStringList all = Rows(QStringLiteral("SELECT k FROM w"));
    all.removeDuplicates();
    EXPECT_EQ(Rows(QStringLiteral("SELECT DISTINCT k FROM w")), all);
    EXPECT_TRUE(all.contains(QStringLiteral("9")));
    EXPECT_FALSE(all.contains(QStringLiteral("4")));
    database->Rollback();
    EXPECT_EQ(Rows(QStringLiteral("SELECT TOP 3 id, k FROM w ORDER BY k DESC")), top);
    EXPECT_EQ(Rows(QStringLiteral("SELECT DISTINCT k FROM w")), kinds);
}

}  // namespace

}  // namespace sql_order_top_test
