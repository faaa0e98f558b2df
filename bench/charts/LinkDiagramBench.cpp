// The link-analysis diagram at the size its users reach: 500 items, a threshold that draws
// 5,000 links. Generation, the force layout as the page runs it (step event on the real clock),
// the circular layout, and one frame of the page after a zoom step or a pan of 50 pixels.
// Targets: a layout under 2 s, a frame under 16 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsView>
#include <QScrollBar>

#include <chrono>
#include <random>

#include "forms/charts/DiagramFrm2.h"
#include "multivariate/linkdiagram/LinkDiagram.h"
#include "multivariate/linkdiagram/LinkLayouts.h"

namespace {

// Builds one random similarity matrix and reuses it to time generating a diagram, laying it out in
// two ways, and repainting the page that shows it. The generation and layout benchmarks take a
// fresh diagram from generated() in each iteration, while the two frame benchmarks share one page,
// whose zoom and scroll position carry over from one to the other. The fixture and the page are
// built at first use, and the page needs the QApplication that main creates.
constexpr int kNodes = 500;
constexpr int kLinks = 5000;

// The matrix is held by shared pointer, so the diagrams made from the fixture refer to one matrix
// instead of copying 250,000 cells.
struct Fixture {
    std::shared_ptr<Ordixdyn::T2dMatrix> matrix;
    QStringList labels;
    double threshold = 0;
};

// Similarities drawn at random, the threshold set so that exactly kLinks pairs reach it.
const Fixture& fixture() {
    static Fixture f = [] {
        Fixture x;
        x.matrix = std::make_shared<Ordixdyn::T2dMatrix>(kNodes, kNodes);
        std::mt19937 g(20261217);
        std::uniform_real_distribution<double> u(0, 0.999);
        std::vector<double> values;
        // The indices given to SetVal run from 1 to kNodes. Each value goes to both (i, j) and (j,
        // i) to keep the matrix symmetric, but into values once, which gives 500 × 499 / 2 =
        // 124,750 entries.
        for (int i = 1; i <= kNodes; ++i) {
            x.labels << QStringLiteral("item%1").arg(i, 3, 10, QChar('0'));
            x.matrix->SetVal(i, i, 1);
            for (int j = i + 1; j <= kNodes; ++j) {
                const double v = u(g);
                x.matrix->SetVal(i, j, v);
                x.matrix->SetVal(j, i, v);
                values.push_back(v);
            }
        }
        // Puts the element at index 124,750 − 5,000 = 119,750 in its sorted place, with nothing
        // smaller after it. That element is the smallest of the 5,000 largest values, so it serves
        // as the threshold; a full sort is not needed.
        std::nth_element(values.begin(), values.end() - kLinks, values.end());
        x.threshold = *(values.end() - kLinks);
        return x;
    }();
    return f;
}

// Matrix and labels are set before CreateLinks, and the threshold before GenerateDiagram. The
// fixed seed is meant to keep runs comparable.
LinkDiagram::TLinkDiagram generated() {
    const Fixture& f = fixture();
    LinkDiagram::TLinkDiagram d;
    d.Seed = 1;
    d.sel.BigMatrix = f.matrix;
    d.sel.ListOfLabels = f.labels;
    d.sel.CreateLinks(f.labels, 0, false, true);
    d.LinkSimThreshold = f.threshold;
    d.GenerateDiagram(0);
    return d;
}

void BM_Generate(benchmark::State& state) {
    for (auto _ : state) {
        LinkDiagram::TLinkDiagram d = generated();
        benchmark::DoNotOptimize(d.canvas.lineCount());
        // Reports the line count, so that a run whose threshold drew a number other than kLinks
        // can be noticed.
        state.counters["links"] = d.canvas.lineCount();
    }
}
BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ForceLayout(benchmark::State& state) {
    for (auto _ : state) {
        // Generation stays out of the measured time, yet is repeated, so that no layout starts
        // from the positions left by the one before.
        state.PauseTiming();
        LinkDiagram::TLinkDiagram d = generated();
        d.LastLayout = 2;
        LinkLayouts::ForceParameters p;
        LinkLayouts::ForceHooks hooks;
        const auto start = std::chrono::steady_clock::now();
        // Gives the layout elapsed seconds as a double, counted from start, which the lambda holds
        // by value.
        hooks.now = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        int iterations = 0;
        // Serves here as a probe: each call overwrites iterations, so the counter shows the value
        // of the last call. It returns false every time.
        hooks.failAt = [&](int, const LinkLayouts::TForceLayout& l) {
            iterations = l.iterations();
            return false;
        };
        hooks.viewWidth = 1366;
        hooks.viewHeight = 768;
        state.ResumeTiming();
        LinkLayouts::ApplyForce(d, p, hooks);
        state.counters["iterations"] = iterations;
    }
}
BENCHMARK(BM_ForceLayout)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CircularLayout(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        LinkDiagram::TLinkDiagram d = generated();
        state.ResumeTiming();
        LinkLayouts::CircularLayout(d, true, 1366, 768);
    }
}
BENCHMARK(BM_CircularLayout)->Unit(benchmark::kMillisecond)->Iterations(3);

// The page with the laid-out diagram, at the size of a 1366 × 768 screen.
TDiagramDlg& page() {
    // Held by pointer and not deleted, because a static widget object would be destroyed after the
    // QApplication in main is gone.
    static TDiagramDlg* p = [] {
        auto* w = new TDiagramDlg(TDiagramDlg::Host{});
        w->resize(1366, 768);
        w->show();
        const Fixture& f = fixture();
        // The page owns its diagram, so it is filled in place through a reference, in the same
        // order as in generated().
        LinkDiagram::TLinkDiagram& d = w->diagram();
        d.Seed = 1;
        d.LastLayout = 2;
        d.sel.BigMatrix = f.matrix;
        d.sel.ListOfLabels = f.labels;
        d.sel.CreateLinks(f.labels, 0, false, true);
        d.LinkSimThreshold = f.threshold;
        d.GenerateDiagram(0);
        w->ApplyForceClick();
        // Handles the events left by showing the page and by the layout before a frame is timed.
        QApplication::processEvents();
        return w;
    }();
    return *p;
}

void BM_ZoomFrame(benchmark::State& state) {
    TDiagramDlg& p = page();
    auto* view = p.findChild<QGraphicsView*>();
    // Alternating in and out keeps the scale from drifting over the 40 frames, which would make
    // later frames differ from earlier ones.
    bool in = true;
    for (auto _ : state) {
        if (in)
            p.ZoomBtnClick();
        else
            p.ZoomOutBtnClick();
        in = !in;
        // repaint paints before it returns, whereas update would only queue the painting and leave
        // it outside the timed iteration.
        view->viewport()->repaint();
    }
}
BENCHMARK(BM_ZoomFrame)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_PanFrame(benchmark::State& state) {
    TDiagramDlg& p = page();
    auto* view = p.findChild<QGraphicsView*>();
    // Zooming in enlarges the scene in the view, to give the horizontal bar a range to move in.
    p.ZoomBtnClick();
    p.ZoomBtnClick();
    int step = 50;
    for (auto _ : state) {
        QScrollBar* h = view->horizontalScrollBar();
        // Turns round at either end. With a maximum of 1000 and a value of 980, 1030 is too far,
        // so step becomes −50 and the bar goes to 930.
        if (h->value() + step > h->maximum() || h->value() + step < h->minimum()) step = -step;
        h->setValue(h->value() + step);
        view->viewport()->repaint();
    }
}
BENCHMARK(BM_PanFrame)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
    // QApplication reads this variable in its constructor, so it must be set before. A platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
