// The data module's bulk pass over a project-sized case table: 50,000 cases with a short
// document each and one document of 1 MB, opened through the data module, every case visited
// with its document read, and closed. Peak memory (resident set, kB) is reported beside the time.
// The support database is not part of it here: its engine side is measured with the engine.

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/SupportDatabase.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <stdexcept>

namespace {

constexpr int kCases = 50'000;

// No support database: the walk touches only the case table.
class NoSupportDatabase final : public SupportDatabase {
public:
    void createDatabase(const QString&) override { throw std::runtime_error("no support database"); }
    Sup::OpenResult openDatabase(const QString&, const QString&) override { return Sup::OpenResult::Damaged; }
    void closeDatabase() override {}
    bool connected() const override { return false; }
    bool tableExists(const QString&) override { return false; }
    void createTable(const Sup::TableSchema&) override { throw std::runtime_error("no support database"); }
    void deleteTable(const QString&) override {}
    TDataSet* table(const QString&) override { throw std::runtime_error("no support database"); }
    bool askPassword(const QString&, QString&) override { return false; }
    bool repairDatabase(const QString&, QString&) override { return false; }
};

struct Project {
    QTemporaryDir dir;
    QString file;
    Project() {
        file = dir.path() + QStringLiteral("/KVDProj.DBF");
        AdsCreateTable(file, QStringLiteral("R3C_N0,CHAR,10;NAME,CHAR,20;AGE,INTEGER,4,NULL;DOC,BINARY,10,NULL;"));
        TAdsTable t;
        t.TableName = file;
        t.Open();
        const QString big = QString(1 << 20, QLatin1Char('x'));
        for (int i = 1; i <= kCases; ++i) {
            t.Append();
            t.Fields()[0]->SetAsString(QStringLiteral("K%1").arg(i, 9, 10, QLatin1Char('0')));
            t.Fields()[1]->SetAsString(QStringLiteral("Case %1").arg(i));
            t.Fields()[2]->SetAsInteger(i % 90);
            t.Fields()[3]->SetAsString(i == kCases / 2 ? big : QStringLiteral("{\\rtf1 document %1}").arg(i));
            t.Post();
        }
    }
};

void BM_DataModuleWalk(benchmark::State& state) {
    static Project project;
    NoSupportDatabase db;
    qint64 bytes = 0;
    for (auto _ : state) {
        TDM dm(db);
        KMisc::DbfFile = project.file;
        if (!dm.openCaseTable()) state.SkipWithError("case table did not open");
        TField* doc = dm.Table1.FieldByName(QStringLiteral("DOC"));
        const int visited = dm.WalkCases([&] {
            bytes += doc->AsString().size();
            return true;
        });
        if (visited != kCases) state.SkipWithError("not every case was visited");
        dm.closeCaseTable();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kB"] = double(usage.ru_maxrss);
    state.counters["doc_chars"] = benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
    KMisc::DbfFile.clear();
}
BENCHMARK(BM_DataModuleWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
