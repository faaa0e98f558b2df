// Filter parsing and evaluation against SQLite on the same condition text. A filter of N terms
// ("F0 = 0 AND (F1 > 3 OR Name LIKE 'ab%') AND ...") over ten integer fields and one string
// field is parsed (SQLite: prepared as the WHERE clause of a query over a table with the same
// columns), then evaluated once per record for 1,000 records (SQLite: the prepared query scans
// the same 1,000 rows). Parsing is also measured for parentheses nested 120 deep, the form that
// backing up without memory made exponential. The figures for N = 250, 500 and 1,000 show the
// growth is linear. SQLite refuses the 1,000-term filter (its trees may be at most 1,000 deep);
// that case reports the refusal instead of a time.
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/expr/ZORExprServices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr int RecordCount = 1000;
constexpr int IntFields = 10;

class TBenchCursor : public TZORExprCursor {
public:
    TBenchCursor() {
        for (int i = 0; i < IntFields; ++i) {
            TZORFieldDef* d = FDefs.AddCreated();
            d->SetName(QStringLiteral("F%1").arg(i));
            d->SetFieldDefDataType(aftInteger, 0);
        }
        TZORFieldDef* name = FDefs.AddCreated();
        name->SetName(QStringLiteral("Name"));
        name->SetFieldDefDataType(aftString, 16);
        FDefs.RecalcFieldOffsets();
        const qint32 size = FDefs.GetMemoryRecordBufferSize();
        for (int r = 0; r < RecordCount; ++r) {
            std::vector<char> b(size_t(size), 0);
            for (int i = 0; i < IntFields; ++i) {
                const qint32 v = (r * 7 + i * 3) % 10;
                std::memcpy(b.data() + FDefs.GetDef(i)->MemoryOffset(), &v, sizeof v);
            }
            const QByteArray text = QByteArray(r % 2 ? "abc" : "xyz") + QByteArray::number(r % 10);
            std::memcpy(b.data() + name->MemoryOffset(), text.constData(), size_t(text.size()));
            FRecords.push_back(std::move(b));
        }
    }
    const TZORFieldDefs& ExprFieldDefs() const override { return FDefs; }
    const TZORFieldDefs& ExprVisibleFieldDefs() const override { return FVisible; }
    char* ExprCurrentRecordBuffer() const override { return const_cast<char*>(FRecords[0].data()); }
    QByteArray ReadWholeBlob(qint32, char*) override { return {}; }

    std::vector<std::vector<char>> FRecords;

private:
    TZORFieldDefs FDefs, FVisible;
};

TBenchCursor& Cursor() {
    static TBenchCursor cursor;
    return cursor;
}

QString FilterText(int Terms) {
    QStringList parts;
    for (int i = 0; i < Terms; ++i) {
        if (i % 3 == 1)
            parts << QStringLiteral("(F%1 > %2 OR Name LIKE 'ab%')").arg(i % IntFields).arg(i % 7);
        else
            parts << QStringLiteral("F%1 >= %2").arg(i % IntFields).arg(-(i % 5));
    }
    return parts.join(QStringLiteral(" AND "));
}

QString NestedText() {
    return QString(120, u'(') + QStringLiteral("F1 = 1 OR Name LIKE 'a%'") + QString(120, u')');
}

void BM_ParseFilter(benchmark::State& state) {
    const QString text = FilterText(int(state.range(0)));
    for (auto _ : state) {
        TZORExpression e;
        e.ParseForFilter(&Cursor(), text, false, false);
        benchmark::DoNotOptimize(e.Root());
    }
    state.SetLabel("ours");
}
BENCHMARK(BM_ParseFilter)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);

void BM_ParseNested(benchmark::State& state) {
    const QString text = NestedText();
    for (auto _ : state) {
        TZORExpression e;
        e.ParseForFilter(&Cursor(), text, false, false);
        benchmark::DoNotOptimize(e.Root());
    }
    state.SetLabel("ours, 120 deep");
}
BENCHMARK(BM_ParseNested)->Unit(benchmark::kMicrosecond);

void BM_EvaluateFilter(benchmark::State& state) {
    TZORExpression e;
    e.ParseForFilter(&Cursor(), FilterText(int(state.range(0))), false, false);
    for (auto _ : state) {
        int passed = 0;
        for (std::vector<char>& r : Cursor().FRecords) {
            e.AssignCursorBuffer(r.data(), false);
            passed += e.GetResult() ? 1 : 0;
        }
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(state.iterations() * RecordCount);
    state.SetLabel("ours, 1,000 records");
}
BENCHMARK(BM_EvaluateFilter)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

// ---- SQLite ------------------------------------------------------------------------------------

sqlite3* SqliteTable() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
        QByteArray create = "CREATE TABLE t (";
        for (int i = 0; i < IntFields; ++i) create += "F" + QByteArray::number(i) + " INTEGER, ";
        create += "Name TEXT)";
        sqlite3_exec(d, create.constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(d, "PRAGMA case_sensitive_like = ON; BEGIN", nullptr, nullptr, nullptr);
        for (int r = 0; r < RecordCount; ++r) {
            QByteArray insert = "INSERT INTO t VALUES (";
            for (int i = 0; i < IntFields; ++i) insert += QByteArray::number((r * 7 + i * 3) % 10) + ", ";
            insert += QByteArray("'") + (r % 2 ? "abc" : "xyz") + QByteArray::number(r % 10) + "')";
            sqlite3_exec(d, insert.constData(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

// Nil when SQLite refuses the text (its expression trees are limited to a depth of 1,000).
sqlite3_stmt* Prepare(const QString& Where) {
    const QByteArray sql = (QStringLiteral("SELECT count(*) FROM t WHERE ") + Where).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(SqliteTable(), sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

void BM_SqlitePrepareFilter(benchmark::State& state) {
    const QString text = FilterText(int(state.range(0)));
    for (auto _ : state) {
        sqlite3_stmt* stmt = Prepare(text);
        if (!stmt) {
            state.SkipWithError(sqlite3_errmsg(SqliteTable()));
            break;
        }
        sqlite3_finalize(stmt);
    }
    state.SetLabel("sqlite");
}
BENCHMARK(BM_SqlitePrepareFilter)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_SqlitePrepareNested(benchmark::State& state) {
    const QString text = NestedText();
    for (auto _ : state) sqlite3_finalize(Prepare(text));  // finalize accepts nil
    state.SetLabel("sqlite, 120 deep");
}
BENCHMARK(BM_SqlitePrepareNested)->Unit(benchmark::kMicrosecond);

void BM_SqliteEvaluateFilter(benchmark::State& state) {
    sqlite3_stmt* stmt = Prepare(FilterText(int(state.range(0))));
    if (!stmt) {
        state.SkipWithError(sqlite3_errmsg(SqliteTable()));
        return;
    }
    for (auto _ : state) {
        sqlite3_reset(stmt);
        if (sqlite3_step(stmt) != SQLITE_ROW) throw std::runtime_error("step");
        benchmark::DoNotOptimize(sqlite3_column_int(stmt, 0));
    }
    sqlite3_finalize(stmt);
    state.SetItemsProcessed(state.iterations() * RecordCount);
    state.SetLabel("sqlite, 1,000 records");
}
BENCHMARK(BM_SqliteEvaluateFilter)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
