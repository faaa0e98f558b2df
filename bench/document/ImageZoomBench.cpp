// Zooming a 40-megapixel picture in the zoomable picture viewer: one zoom step (a new zoom and
// a repaint of a 1280 x 800 view) drawn from the viewer's halvings, next to drawing the same view
// straight from the full picture with smoothing, as a control without a scaled cache would.
// The goal is a step under 50 ms.

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "forms/core/ImageZoom.h"

namespace {

const QSize kPicture(7746, 5164);  // 40 megapixels
const QSize kView(1280, 800);
const int kZooms[] = {10, 15, 25, 33, 50, 75, 100, 150, 200};

const QImage& picture() {
    static const QImage image = [] {
        QImage p(kPicture, QImage::Format_RGB32);
        for (int y = 0; y < p.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(p.scanLine(y));
            for (int x = 0; x < p.width(); ++x) line[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
        }
        return p;
    }();
    return image;
}

void BM_BuildHalvings(benchmark::State& state) {
    for (auto _ : state) {
        TZoomCache cache;
        cache.setPicture(picture());
        benchmark::DoNotOptimize(cache.levels());
    }
}

void BM_ZoomStepFromHalvings(benchmark::State& state) {
    TImageZoom view;
    view.resize(kView);
    view.SetPicture(picture());
    view.SetZoomOffset({1200, 900});
    QImage screen(view.viewport()->size(), QImage::Format_RGB32);
    size_t step = 0;
    for (auto _ : state) {
        view.SetZoom(kZooms[step++ % std::size(kZooms)]);
        QPainter painter(&screen);
        view.Render(painter);
    }
}

void BM_ZoomStepFromFullPicture(benchmark::State& state) {
    QImage screen(kView, QImage::Format_RGB32);
    const QImage& full = picture();
    size_t step = 0;
    for (auto _ : state) {
        const int zoom = kZooms[step++ % std::size(kZooms)];
        const ImageZoom::TScaleInfo s = ImageZoom::ScaleInfo(kView, full.size(), zoom, {1200, 900});
        QPainter painter(&screen);
        painter.fillRect(screen.rect(), Qt::white);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom < 100);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(s.DstSize)), full, QRectF(QPointF(s.SrcOffset), QSizeF(s.SrcSize)));
    }
}

BENCHMARK(BM_BuildHalvings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStepFromHalvings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStepFromFullPicture)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
