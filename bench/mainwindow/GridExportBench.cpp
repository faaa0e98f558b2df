// Exporting a result grid of 100,000 rows by 20 columns to a workbook, next to openpyxl's
// write-only mode writing the same table (run as a subprocess; see openpyxl_write.py).

#include "mainwindow/GridIOUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace grid_export_bench {

namespace {

// Times writing one large grid to a workbook, here and in Python. table() builds the texts in
// memory for our writer, while the peer script gets only a file name and the row count and makes
// its own data. Our time is that of the writing call, and the peer's is the time that its script
// prints. The formulas in table() therefore have to stay in step with the script, or the two
// figures describe different work.
constexpr int kRows = 100000;

// The same table as openpyxl_write.py, as the grid's texts.
GridIOUnit::TExportGrid table() {
    GridIOUnit::TExportGrid g;
    g.columns.assign(20, GridIOUnit::TGridColumn{});
    QStringList header;
    for (int c = 0; c < 20; ++c) header << QStringLiteral("C%1").arg(c);
    // The header is the first row of cells, so the grid holds kRows + 1 rows.
    g.cells.push_back(header);
    QStringList words;
    for (int k = 0; k < 1000; ++k) words << QStringLiteral("word%1").arg(k, 5, 10, QLatin1Char('0'));
    for (int r = 0; r < kRows; ++r) {
        QStringList row;
        // Row 3 starts 0.75, 1.75 and so on. The whole numbers wrap at 30,000, so row 1000 starts
        // them at 1000, and the words wrap at 1,000, so the list is always indexed in range.
        for (int c = 0; c < 10; ++c) row << QString::number(r * 0.25 + c, 'f', 2);
        for (int c = 0; c < 5; ++c) row << QString::number((r * 31 + c) % 30000);
        for (int c = 0; c < 5; ++c) row << words[(r + c) % 1000];
        g.cells.push_back(row);
    }
    return g;
}

void BM_OursXlsx(benchmark::State& state) {
    // Built once, before the loop, so composing the two million texts is not timed. The '.' passed
    // below is the decimal sign that QString::number writes.
    static const GridIOUnit::TExportGrid grid = table();
    QTemporaryDir dir;
    for (auto _ : state)
        if (!GridIOUnit::ToSpreadsheet(grid, dir.filePath(QStringLiteral("ours.xlsx")), QLatin1Char('.'), nullptr))
            state.SkipWithError("writing failed");
    state.counters["cells"] = double(kRows) * 20;
}

void BM_OpenpyxlWriteOnly(benchmark::State& state) {
    // KV_BENCH_GRID_DIR has to be defined by the build as a string literal, since it is joined to
    // the file name at compile time.
    const QString script = QStringLiteral(KV_BENCH_GRID_DIR "/openpyxl_write.py");
    QTemporaryDir dir;
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {script, dir.filePath(QStringLiteral("peer.xlsx")), QString::number(kRows)});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("openpyxl is not installed");
            return;
        }
        // The script prints seconds, which become the iteration's time. This keeps the start of
        // the process out of the figure and needs UseManualTime in the registration.
        state.SetIterationTime(p.readAllStandardOutput().trimmed().toDouble());
    }
}

}  // namespace

BENCHMARK(BM_OursXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenpyxlWriteOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace grid_export_bench
