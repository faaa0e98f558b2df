// The concept maps' speed goals: a 2D and a 3D map of 500 labelled items (with bubbles and links)
// laid out and painted into an image within a frame of 16 ms, and the scaling run behind the
// animated map at 30 or more Guttman iterations a second for 200 items, next to scikit-learn's
// SMACOF on the same kind of data.

#include "multivariate/maps/ConceptMap.h"
#include "multivariate/maps/MapChart.h"
#include "multivariate/numeric/MDS.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Builds the same map on each call, because the generator starts from a fixed seed. Both layouts
// store a label, a colour and a radius for each point, but 3D coordinates are scaled to between
// -100 and 100, with x and z rounded to whole numbers, while 2D ones stay between -1 and 1. The
// bubbles flag changes no random draw, so runs with and without bubbles compare the same points.
MapChart::Model Model(int n, bool threeD, bool bubbles) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    MapChart::Model m;
    m.threeD = threeD;
    m.bubbles = bubbles;
    for (int i = 0; i < n; ++i) {
        MapChart::Point p;
        p.label = QStringLiteral("Code %1").arg(i);
        p.x = threeD ? std::nearbyint(100 * u(rng)) : u(rng);
        p.y = threeD ? 100 * u(rng) : u(rng);
        p.z = threeD ? std::nearbyint(100 * u(rng)) : 0;
        // The multipliers spread the colours while the remainder keeps each channel within 0 to
        // 255: item 7 gets 3, 125 and 91.
        p.color = kv::chart::RGBColor(i * 37 % 256, i * 91 % 256, i * 13 % 256);
        p.radius = threeD ? 12 * std::abs(u(rng)) : 0.2 * std::abs(u(rng));
        m.points.push_back(p);
    }
    // About two links per item.
    for (int i = 0; i + 1 < n; i += 1) m.links.push_back({i, (i * 7 + 3) % n, 1 + i % 5});
    m.range = MapChart::RadiusRange(1.5);
    return m;
}

// The first benchmark argument is the number of items, the second switches the bubbles on. Model
// and image are made before the loop, so only layout and painting are timed.
void redraw(benchmark::State& state, bool threeD) {
    const MapChart::Model m = Model(int(state.range(0)), threeD, state.range(1) != 0);
    QImage image(1000, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const MapChart::Layout l = MapChart::ComputeLayout(m, QSizeF(image.size()));
        // The painter lives inside the loop body so that it ends before the next pass opens
        // another on the same image; Qt allows one active painter per image.
        QPainter p(&image);
        MapChart::Paint(p, m, l);
        benchmark::DoNotOptimize(image.bits());
    }
}

void BM_Redraw2D(benchmark::State& state) {
    redraw(state, false);
}
BENCHMARK(BM_Redraw2D)->Args({500, 0})->Args({500, 1})->Unit(benchmark::kMillisecond);

void BM_Redraw3D(benchmark::State& state) {
    redraw(state, true);
}
BENCHMARK(BM_Redraw3D)->Args({500, 0})->Args({500, 1})->Unit(benchmark::kMillisecond);

// Guttman iterations a second: n items in 2 dimensions from a random start, 100 iterations.
void BM_MDSIterations(benchmark::State& state) {
    const int n = int(state.range(0));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 10);
    std::vector<std::array<double, 3>> pts(static_cast<std::size_t>(n));
    // The points have three coordinates, so a map in two dimensions can only approximate their
    // distances, while one in three has room for them all.
    for (auto& p : pts) p = {u(rng), u(rng), u(rng)};
    constexpr int kIterations = 100;
    for (auto _ : state) {
        // The distances are filled in afresh on each pass, so this cost is part of the time:
        // 40,000 cells for 200 items. SetVal counts rows and columns from 1.
        Ordixdyn::T2dMatrix d(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const auto& a = pts[std::size_t(i)];
                const auto& b = pts[std::size_t(j)];
                d.SetVal(i + 1, j + 1, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
            }
        TMDS mds;
        mds.Scale = 1;
        mds.Seed = 7;
        mds.ComputeMDS(d, int(state.range(1)), 0, kIterations);
        benchmark::DoNotOptimize(mds.Stress);
    }
    // A rate counter is divided by the measured time, so 10 passes of 100 iterations in 2 seconds
    // of it would show 500 a second.
    state.counters["iterations_per_s"] =
        benchmark::Counter(double(kIterations) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MDSIterations)->Args({200, 2})->Args({200, 3})->Unit(benchmark::kMillisecond);

// The peer: scikit-learn's SMACOF on the same kind of data, the same number of iterations.
void BM_SklearnSmacofPeer(benchmark::State& state) {
    const QString python = QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    constexpr int kIterations = 100;
    for (auto _ : state) {
        QProcess p;
        p.start(python, {QStringLiteral(KV_CONCEPTMAP_SCRIPT), QString::number(state.range(0)),
                         QString::number(state.range(1)), QString::number(kIterations)});
        // The wait has no time limit, since the script may run long; it also returns false when
        // python cannot be started.
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("the python3-sklearn reference failed");
            return;
        }
        // The script prints its own time in seconds, which leaves the start of the interpreter out
        // of the figure. This needs UseManualTime in the registration below.
        state.SetIterationTime(QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble());
    }
    state.counters["iterations_per_s"] =
        benchmark::Counter(double(kIterations) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SklearnSmacofPeer)
    ->Args({200, 2})
    ->Args({200, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

// Every drawing step of an animated run: the iteration and a redraw of the 200-item map.
void BM_AnimatedIteration(benchmark::State& state) {
    const int n = 200;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 10);
    Ordixdyn::T2dMatrix config(n, 2);
    for (int i = 1; i <= n; ++i) {
        // Scales draws from 0 to 10 down to coordinates between -0.5 and 0.5.
        config.SetVal(i, 1, u(rng) / 10 - 0.5);
        config.SetVal(i, 2, u(rng) / 10 - 0.5);
    }
    ConceptMap::Items items;
    for (int i = 0; i < n; ++i) {
        items.labels << QStringLiteral("Code %1").arg(i);
        items.frequency.push_back(1 + i % 9);
        items.cluster.push_back(1 + i % 6);
    }
    // Clusters run from 1 to 6, which keeps the channels in range: cluster 6 gives 240, 15 and
    // 128, whereas a seventh would give 280 and -25.
    items.color = [](int c) { return kv::chart::RGBColor(40 * c, 255 - 40 * c, 128); };
    QImage image(1000, 700, QImage::Format_ARGB32_Premultiplied);
    MapChart::Model m;
    for (auto _ : state) {
        const ConceptMap::Plane plane = ConceptMap::Build2D(config, items, 180, 0.2);
        m.points = plane.points;
        m.range = MapChart::RadiusRange(plane.maxRadius);
        QPainter p(&image);
        MapChart::Paint(p, m, MapChart::ComputeLayout(m, QSizeF(image.size())));
    }
}
BENCHMARK(BM_AnimatedIteration)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when constructed. A
    // platform already set in the environment is kept; otherwise offscreen lets the maps be
    // painted without a display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
