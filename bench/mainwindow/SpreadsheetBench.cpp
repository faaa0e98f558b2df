// The spreadsheet editor's model over 100,000 cases by 50 variables: opening it (the record
// numbers and columns, then the first screen of 40 rows read) and storing one edited cell.
//
// There is no peer: the figures are compared with the goals of 500 ms to open and 20 ms an edit.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "core/KMiscVariables.h"
#include "mainwindow/SpreadsheetModel.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/DbfTable.h"

using namespace MainUnit;

namespace {

constexpr int kRows = 100000;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// NAME, then 49 variables: 20 strings, 15 integers, 10 doubles and 4 dates.
TAdsTable& table() {
    static TAdsTable* t = [] {
        const QString file = folder().filePath(QStringLiteral("KVDProj.DBF"));
        QStringList f{QStringLiteral("R3C_N0,C,10"), QStringLiteral("NAME,C,20,0,NULL")};
        for (int i = 0; i < 20; ++i) f << QStringLiteral("S%1,C,20,0,NULL").arg(i);
        for (int i = 0; i < 15; ++i) f << QStringLiteral("I%1,I,4,NULL").arg(i);
        for (int i = 0; i < 10; ++i) f << QStringLiteral("D%1,DOUBLE,10,2,NULL").arg(i);
        for (int i = 0; i < 4; ++i) f << QStringLiteral("T%1,D,8,NULL").arg(i);
        kv::dbf::DbfTable::createTable(file, f.join(u';'));
        kv::dbf::DbfTable core;
        core.open(file);
        for (int r = 0; r < kRows; ++r) {
            core.append();
            core.setString(0, QStringLiteral("K%1").arg(r, 9, 10, QLatin1Char('0')));
            core.setString(1, QStringLiteral("P%1").arg(r + 1, 6, 10, QLatin1Char('0')));
            int c = 2;
            for (int i = 0; i < 20; ++i) core.setString(c++, QStringLiteral("word%1").arg((r + i) % 97));
            for (int i = 0; i < 15; ++i) core.setInteger(c++, (r * 7 + i) % 1000);
            for (int i = 0; i < 10; ++i) core.setFloat(c++, r * 0.25 + i);
            for (int i = 0; i < 4; ++i) core.setDate(c++, QDate(1950, 1, 1).addDays((r + i) % 20000));
            core.post();
        }
        core.close();
        auto* opened = new TAdsTable;
        opened->DatabaseName = folder().path();
        opened->TableName = QStringLiteral("KVDProj.DBF");
        opened->Open();
        KMisc::ReadStructure(*opened);
        return opened;
    }();
    return *t;
}

// What the editor's first screen asks of the model.
void readScreen(const SpreadsheetModel& m, int firstRow) {
    for (int r = firstRow; r < std::min(m.rowCount(), firstRow + 40); ++r)
        for (int c = 0; c < m.columnCount(); ++c) benchmark::DoNotOptimize(m.data(m.index(r, c)));
}

void BM_OpenSpreadsheet(benchmark::State& state) {
    TAdsTable& t = table();
    for (auto _ : state) {
        SpreadsheetModel m(t);
        m.Load();
        readScreen(m, 0);
        // The record number, then the 50 variables.
        if (m.rowCount() != kRows || m.columnCount() != 51) state.SkipWithError("unexpected shape");
    }
}
BENCHMARK(BM_OpenSpreadsheet)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StoreOneEdit(benchmark::State& state) {
    TAdsTable& t = table();
    SpreadsheetModel m(t);
    m.Load();
    int row = 50000, n = 0;
    for (auto _ : state) {
        const QModelIndex at = m.index(row + (n % 100), 1);
        m.setData(at, QStringLiteral("Q%1").arg(n++));
        if (m.Apply() != 1) state.SkipWithError("the edit was not stored");
    }
}
BENCHMARK(BM_StoreOneEdit)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
