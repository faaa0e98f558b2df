// 100,000 pages of a disk database: allocated and written in transactions of 1,000 pages, then
// read back through a fresh page manager (cold cache, every page from the file). Durable writes
// (a flush before and after the pages of each transaction) are part of the write figure. Then the
// commit alone: 1,000 pages that exist already are changed and applied, the rollback journal of
// their old images included, once with the pages cached and once with the cache holding none.
#include "dbengine/storage/ZORDiskPageManager.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int PageCount = 100000;
constexpr int PagesPerTransaction = 1000;

void WritePages(TZORDiskPageManager& m) {
    for (int done = 0; done < PageCount; done += PagesPerTransaction) {
        for (int i = 0; i < PagesPerTransaction; ++i) {
            TZORPage* p = m.AddPage(0, pgtTableRecord);
            const qint32 n = p->PageNo();
            std::memcpy(p->GetPageData(), &n, sizeof(n));
            m.PutPage(p);
        }
        m.ApplyChanges(0);
    }
}

void BM_AllocateAndWrite100kPages(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        TZORDiskPageManager m;
        state.ResumeTiming();
        m.CreateAndOpenDatabase(dir.filePath(QStringLiteral("bench.db")), {});
        WritePages(m);
        benchmark::DoNotOptimize(m.GetPageCount());
    }
    state.SetItemsProcessed(state.iterations() * PageCount);
}
BENCHMARK(BM_AllocateAndWrite100kPages)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadBack100kPages(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    std::vector<qint32> pages;
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(file, {});
        WritePages(m);
        for (qint32 n = 0; n < m.GetPageCount(); ++n)
            if (!m.FreeSpaceManager()->IsMapPage(n) && m.FreeSpaceManager()->GetPageUsageFromPFS(n)) pages.push_back(n);
    }
    for (auto _ : state) {
        TZORDiskPageManager m;
        bool ro = false, repair = false, multi = false;
        m.OpenDatabase(file, {}, ro, repair, true, multi);
        qint64 sum = 0;
        for (qint32 n : pages) {
            TZORPage* p = m.GetPage(0, n, pgtTableRecord);
            qint32 stored = 0;
            std::memcpy(&stored, p->GetPageData(), sizeof(stored));
            sum += stored == n;
            m.PutPage(p);
        }
        if (sum != qint64(pages.size())) state.SkipWithError("page content differs");
    }
    state.SetItemsProcessed(state.iterations() * qint64(pages.size()));
}
BENCHMARK(BM_ReadBack100kPages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Commit1000ChangedPages(benchmark::State& state) {
    QTemporaryDir dir;
    TZORDiskPageManager m;
    if (state.range(0) == 0) m.SetCacheCapacity(0);
    m.CreateAndOpenDatabase(dir.filePath(QStringLiteral("bench.db")), {});
    std::vector<qint32> pages;
    for (int i = 0; i < PagesPerTransaction; ++i) {
        TZORPage* p = m.AddPage(0, pgtTableRecord);
        pages.push_back(p->PageNo());
        m.PutPage(p);
    }
    m.ApplyChanges(0);
    qint32 round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (qint32 n : pages) {
            TZORPage* p = m.GetPage(0, n, pgtTableRecord);
            std::memcpy(p->GetPageData(), &round, sizeof(round));
            p->SetIsDirty(true);
            m.PutPage(p);
        }
        state.ResumeTiming();
        m.ApplyChanges(0);
    }
    state.SetItemsProcessed(state.iterations() * PagesPerTransaction);
}
BENCHMARK(BM_Commit1000ChangedPages)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
