// The data module's bulk pass over a project-sized case table: 50,000 cases with a short
// document each and one document of 1 MB, opened through the data module, every case visited
// with its document read, and closed; the project's support database (on the engine) holds
// 10,000 log entries and is opened and closed with it. Peak memory (resident set, kB) is reported
// beside the time.

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/ZORSupportDatabase.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <stdexcept>

namespace {

constexpr int kCases = 50'000;
constexpr int kLogEntries = 10'000;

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
        t.Close();
        ZORSupportDatabase db;
        TDM dm(db);
        KMisc::DbfFile = file;
        if (!dm.OpenSupDB()) throw std::runtime_error("support database did not open");
        for (int i = 0; i < kLogEntries; ++i)
            dm.KeepLog(QStringLiteral("RET"), QStringLiteral("option %1").arg(i), QStringLiteral("details %1").arg(i), 1);
        dm.CloseSUP();
        KMisc::DbfFile.clear();
    }
};

void BM_DataModuleWalk(benchmark::State& state) {
    static Project project;
    qint64 bytes = 0;
    for (auto _ : state) {
        ZORSupportDatabase db;
        TDM dm(db);
        KMisc::DbfFile = project.file;
        if (!dm.OpenSupDB()) state.SkipWithError("support database did not open");
        if (!dm.openCaseTable()) state.SkipWithError("case table did not open");
        TField* doc = dm.Table1.FieldByName(QStringLiteral("DOC"));
        const int visited = dm.WalkCases([&] {
            bytes += doc->AsString().size();
            return true;
        });
        if (visited != kCases) state.SkipWithError("not every case was visited");
        dm.closeCaseTable();
        dm.CloseSUP();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kB"] = double(usage.ru_maxrss);
    state.counters["doc_chars"] = benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
    KMisc::DbfFile.clear();
}
BENCHMARK(BM_DataModuleWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
