// Recording a turning map: 3,000 frames of 1200 x 800 (the most a recording keeps) go into the
// frame store while the map turns, as the animation timer hands them over every 100 ms. The goal
// is that the recording never holds the frames as bitmaps: peak memory stays under 1 GB (3,000
// bitmaps would take 11.5 GB) and each frame is stored well within the 100 ms between ticks.
// There is no peer; the figures are the time per frame, the peak resident size and the bytes a
// frame takes on disk. Writing the AVI and the GIF of 100 such frames is timed as well.

#include "multivariate/maps/MapChart.h"
#include "multivariate/video/VideoFrames.h"
#include "multivariate/video/VideoWriters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <random>

namespace {

MapChart::Model TurningMap() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    MapChart::Model m;
    m.threeD = true;
    for (int i = 0; i < 120; ++i) {
        MapChart::Point p;
        p.label = QStringLiteral("Code %1").arg(i);
        p.x = std::nearbyint(100 * u(rng));
        p.y = 100 * u(rng);
        p.z = std::nearbyint(100 * u(rng));
        p.color = kv::chart::RGBColor(i * 37 % 256, i * 91 % 256, i * 13 % 256);
        m.points.push_back(p);
    }
    return m;
}

QImage Frame(MapChart::Model& m, int k) {
    m.view.rotation = 336 + (k % 50) - 25;
    m.view.elevation = 343 + (k % 30) - 15;
    return MapChart::Render(m, QSize(1200, 800));
}

double PeakResidentMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Only the store's work is timed; drawing the map belongs to the animation, not the recording.
void RecordThreeThousandFrames(benchmark::State& state) {
    MapChart::Model m = TurningMap();
    for (auto _ : state) {
        QTemporaryDir dir;
        Video::TFrameStore store(dir.path());
        qint64 storeNs = 0;
        for (int k = 0; k < Video::TFrameStore::kMaxFrames; ++k) {
            const QImage f = Frame(m, k);
            QElapsedTimer t;
            t.start();
            if (!store.add(f)) state.SkipWithError("a frame was refused");
            storeNs += t.nsecsElapsed();
        }
        if (store.add(Frame(m, 0))) state.SkipWithError("the 3001st frame was kept");
        if (store.frame(2999).size() != QSize(1200, 800)) state.SkipWithError("the last frame does not come back");
        qint64 onDisk = 0;
        for (const QFileInfo& fi : QDir(dir.path()).entryInfoList(QDir::Files)) onDisk += fi.size();
        state.counters["store_ms_per_frame"] = double(storeNs) / 1e6 / Video::TFrameStore::kMaxFrames;
        state.counters["disk_MB"] = double(onDisk) / (1024.0 * 1024.0);
    }
    state.counters["peak_RSS_MB"] = PeakResidentMB();
}
BENCHMARK(RecordThreeThousandFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

void SaveHundredFrames(benchmark::State& state) {
    MapChart::Model m = TurningMap();
    QTemporaryDir dir;
    Video::TFrameStore store(dir.path());
    for (int k = 0; k < 100; ++k) store.add(Frame(m, k));
    const bool gif = state.range(0) == 1;
    for (auto _ : state) {
        Video::SaveRequest r;
        r.frameCount = store.count();
        r.frame = [&store](int k) { return store.frame(k); };
        r.fileName = dir.filePath(gif ? QStringLiteral("v.gif") : QStringLiteral("v.avi"));
        QString error;
        if (!(gif ? Video::CreateAnimatedGIF(r, error) : Video::CreateAVI(r, error)))
            state.SkipWithError(error.toUtf8().constData());
    }
    state.SetLabel(gif ? "GIF" : "AVI, uncompressed");
    state.counters["peak_RSS_MB"] = PeakResidentMB();
}
BENCHMARK(SaveHundredFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
