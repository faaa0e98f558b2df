// A project-sized case table (2,000 variables, 50,000 cases) restructured as the variable
// commands do it: ten variables added, ten renamed, ten deleted, then all reordered. Each
// phase's seconds are reported as a counter; the check of every value afterwards is outside
// the timing.

#include "../../tests/core/ProjectTableMaker.h"
#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>


namespace {

// Times one project restructure on a table file in a temporary folder. The host owns the table and
// returns it from Table1, while its display, browsing and storage callbacks do nothing. The
// benchmark makes the file, installs the host, opens the table, reads its structure and builds the
// plan before the phases run. The installed host and KMisc::DbfFile outlive an iteration, so both
// are set at its start and cleared at its end.
class BenchHost : public CaseTableHost {
public:
    TAdsTable table;
    TAdsTable* Table1() override { return &table; }
    void Table1DisableControls() override {}
    void Table1EnableControls() override {}
    void SetFastBrowsing(bool) override {}
    void SetDocumentViewSilent(bool) override {}
    void StoreMiscData(int, const QString&) override {}
};

void BM_ProjectRestructure(benchmark::State& state) {
    namespace project = kvtest::project;
    const int variables = static_cast<int>(state.range(0));
    const auto cases = static_cast<quint32>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        KMisc::DbfFile = dir.filePath(QStringLiteral("KVDProj.DBF"));
        QElapsedTimer clock;
        clock.start();
        project::makeTable(KMisc::DbfFile, variables, cases);
        state.counters["make_s"] = clock.restart() / 1000.0;
        BenchHost host;
        InstallCaseTableHost(&host);
        host.table.DatabaseName = dir.path();
        host.table.TableName = QStringLiteral("KVDProj.DBF");
        host.table.Open();
        KMisc::ReadStructure(host.table);
        const project::Plan plan = project::makePlan(variables, 10);
        state.ResumeTiming();

        clock.restart();
        // Each callback stores the time since the previous restart and starts the next phase's
        // measure; 1500 ms is stored as 1.5.
        project::restructure(host.table, plan, [&](const char* phase) {
            state.counters[std::string(phase) + " s"] = clock.restart() / 1000.0;
        });

        state.PauseTiming();
        host.table.Close();
        clock.restart();
        const QString fault = project::verify(KMisc::DbfFile, variables, cases, plan);
        state.counters["verify_s"] = clock.restart() / 1000.0;
        if (!fault.isEmpty()) state.SkipWithError(("values differ: " + fault).toStdString().c_str());
        // The host is a local of this iteration, so its pointer is withdrawn before it goes out of
        // scope.
        InstallCaseTableHost(nullptr);
        KMisc::ResetVariables();
        KMisc::DbfFile.clear();
        state.ResumeTiming();
    }
}

// The counters are assigned, not summed, so further iterations would keep just the last figures.
BENCHMARK(BM_ProjectRestructure)->Args({2000, 50000})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
