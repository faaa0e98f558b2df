// Codes by a variable over 20,000 cases and 200,000 codings: the pass, the table and the
// per-case data lines, then the statistic columns read back from those lines. Goal: < 1 s.

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <vector>

#include "statistics/CodeFreq.h"

namespace {

// One case: its value of the crosstab variable and the document that carries its codings.
struct BenchCase {
    QString value;
    CodeFreq::CaseDocument doc;
};

// An in-memory source that replays cases. walk() points current_ at a case before it calls visit,
// and value() and document() answer from that case whatever variable they are asked for, so they
// may only be called once a walk has begun.
class BenchSource : public CodeFreq::CrosstabSource {
public:
    std::vector<BenchCase> cases;
    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        for (size_t i = 0; i < cases.size(); ++i) {
            current_ = &cases[i];
            // The first argument counts from 1 and the second from 0, so the first case is visited
            // as (1, 0, 20000). A visit that returns false ends the walk.
            if (!visit(quint32(i + 1), int(i), int(cases.size()))) break;
        }
    }
    bool value(const QString&, QString& text) override {
        text = current_->value;
        return true;
    }
    QString caseDesc() override { return QStringLiteral("case"); }
    CodeFreq::CaseDocument document(const QString&, bool) override { return current_->doc; }

private:
    // Points into cases, so that vector must not be resized during a walk.
    const BenchCase* current_ = nullptr;
};

// Built on the first call and shared by the benchmarks. The fixed seed gives the same data in each
// run.
BenchSource& Source() {
    static BenchSource s = [] {
        BenchSource b;
        QRandomGenerator rng(7);
        b.cases.resize(20000);
        for (BenchCase& c : b.cases) {
            c.value = QString::number(rng.bounded(12));
            // Ten codings for each of 20,000 cases make the 200,000. The number after the colon
            // keeps two draws of one code apart, as in Code7:0 and Code7:4.
            for (int j = 0; j < 10; ++j)
                c.doc.codings << QStringLiteral("Code%1:%2").arg(rng.bounded(60)).arg(j);
        }
        return b;
    }();
    return s;
}

CodeFreq::CrosstabOptions Options(int measure) {
    CodeFreq::CrosstabOptions o;
    o.docVars = {QStringLiteral("TEXT")};
    // Code0 to Code59, the same range of names that Source() draws from.
    for (int i = 0; i < 60; ++i) o.codes << QStringLiteral("Code%1").arg(i);
    o.var1 = QStringLiteral("GROUP");
    o.countMeasure = measure;
    o.display = CodeFreq::dmColumnPercent;
    return o;
}

void BM_Crosstab(benchmark::State& state) {
    BenchSource& src = Source();
    const CodeFreq::CrosstabOptions o = Options(int(state.range(0)));
    for (auto _ : state) {
        CodeFreq::CrosstabResult r = CodeFreq::RunCrosstab(o, src);
        benchmark::DoNotOptimize(r.grid.size());
    }
}
BENCHMARK(BM_Crosstab)->Arg(CodeFreq::cmOccurrence)->Arg(CodeFreq::cmFrequency)->Unit(benchmark::kMillisecond);

void BM_CrosstabWithFTest(benchmark::State& state) {
    BenchSource& src = Source();
    const CodeFreq::CrosstabOptions o = Options(CodeFreq::cmFrequency);
    for (auto _ : state) {
        // The crosstab is run again in each pass so that the statistic starts from a fresh grid;
        // the time therefore covers both steps.
        CodeFreq::CrosstabResult r = CodeFreq::RunCrosstab(o, src);
        CodeFreq::AddStatistic(r.grid, r.nbCrossCols, CodeFreqStats::skFTest, QStringLiteral("F-test"), false,
                               r.dataLines, o.codes);
        benchmark::DoNotOptimize(r.grid.size());
    }
}
BENCHMARK(BM_CrosstabWithFTest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
