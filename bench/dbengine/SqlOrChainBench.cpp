// Statements whose WHERE is one very long chain of a single operator over one integer field:
//   OrChain     SELECT id FROM t WHERE id=0 OR id=2 OR ... OR id=<2*(terms-1)>
//   NotOrChain  SELECT id FROM t WHERE NOT (id=0 OR id=2 OR ... OR id=<2*(terms-1)>)
//   AndChain    SELECT id FROM t WHERE id<>0 AND id<>2 AND ... AND id<><2*(terms-1)>
// over a table t(id integer) of <rows> rows holding 0..rows-1, no index. Each run prepares, opens
// and reads the whole result. The time is the CPU time of the running thread; the counters give
// the rows returned and, for the record, the bytes of the statement.
// SQLite is not run beside it: it refuses expressions this deep.

#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "dbengine/sql/ZORQuery.h"
#include "platform/dataset/Fields.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

enum TShape { OrChain, NotOrChain, AndChain };

QString Statement(TShape Shape, int Terms) {
    const QString term = Shape == AndChain ? QStringLiteral("id<>") : QStringLiteral("id=");
    const QString link = Shape == AndChain ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
    QString chain;
    chain.reserve(Terms * 16);
    for (int i = 0; i < Terms; ++i) {
        if (i) chain += link;
        chain += term + QString::number(i * 2);
    }
    const QString head = QStringLiteral("SELECT id FROM t WHERE ");
    return Shape == NotOrChain ? head + QStringLiteral("NOT (") + chain + u')' : head + chain;
}

class TOurs {
public:
    TOurs() {
        if (!FDir.isValid()) throw std::runtime_error("no temporary folder");
        const QString temp = FDir.filePath(QStringLiteral("temp"));
        QDir().mkpath(temp);
        SetZORTempFolder(temp);
        ResetZORLocalSession();
        const QString file = FDir.filePath(QStringLiteral("orchain.sup"));
        {
            TZORDatabase creator(ZORDefaultSession());
            creator.SetDatabaseName(QStringLiteral("creator"));
            creator.SetDatabaseFileName(file);
            creator.CreateDatabase();
        }
        FDatabase = std::make_unique<TZORDatabase>(ZORDefaultSession());
        FDatabase->SetDatabaseName(QStringLiteral("ORCHAIN"));
        FDatabase->SetDatabaseFileName(file);
        FDatabase->Open();
    }
    ~TOurs() {
        FDatabase.reset();
        ZORStopEngine();
        ResetZORLocalSession();
    }

    // The table of Rows rows, made on first use.
    QString Table(int Rows) {
        const QString name = QStringLiteral("t%1").arg(Rows);
        if (FMade.count(Rows)) return name;
        TZORTable table;
        table.SetDatabaseName(QStringLiteral("ORCHAIN"));
        table.SetTableName(name);
        table.AdvFieldDefs().Add(QStringLiteral("id"), aftInteger);
        table.CreateTable();
        table.Open();
        FDatabase->StartTransaction();
        for (int r = 0; r < Rows; ++r) table.AppendRecord({r});
        FDatabase->Commit(false);
        table.Close();
        FMade[Rows] = true;
        return name;
    }

    qint64 Run(const QString& Sql) {
        TZORQuery query;
        query.SetDatabaseName(QStringLiteral("ORCHAIN"));
        query.SetSQL(Sql);
        query.Open();
        qint64 rows = 0;
        for (query.First(); !query.Eof(); query.Next()) {
            benchmark::DoNotOptimize(query.Fields().Fields(0)->Value());
            ++rows;
        }
        query.Close();
        return rows;
    }

private:
    QTemporaryDir FDir;
    std::unique_ptr<TZORDatabase> FDatabase;
    std::map<int, bool> FMade;
};

void Chain(benchmark::State& State) {
    static TOurs ours;
    const auto shape = TShape(State.range(0));
    const int terms = int(State.range(1));
    const int tableRows = int(State.range(2));
    QString sql = Statement(shape, terms);
    sql.replace(QStringLiteral(" FROM t "), QStringLiteral(" FROM ") + ours.Table(tableRows) + u' ');
    static const char* const names[] = {"or", "not or", "and"};
    State.SetLabel(std::string(names[shape]) + ", " + std::to_string(terms) + " terms, " + std::to_string(tableRows) +
                   " rows");
    qint64 rows = 0;
    try {
        for (auto _ : State) rows = ours.Run(sql);
    } catch (const EZORException& e) {
        State.SkipWithError(e.Message().toStdString().c_str());
        return;
    }
    State.counters["rows"] = double(rows);
    State.counters["sql_bytes"] = double(sql.size());
}

}  // namespace

BENCHMARK(Chain)
    ->ArgNames({"shape", "terms", "rows"})
    ->Args({OrChain, 100000, 200})
    ->Args({NotOrChain, 50000, 200})
    ->Args({AndChain, 50000, 200})
    ->Args({OrChain, 100000, 100000})
    ->Args({NotOrChain, 50000, 100000})
    ->Args({AndChain, 50000, 100000})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
