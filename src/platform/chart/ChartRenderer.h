#pragma once

#include "platform/chart/Chart.h"

#include <QImage>
#include <QRectF>

#include <optional>
#include <vector>

class QPainter;

// Draws a chart model with QPainter, on screen, into images, SVG and printers alike, and tells
// where it put each part, so that clicks find their bar and tests find their texts.
namespace kv::chart {

struct TChartLayout {
    struct Text {
        QString text;
        QRectF rect;
        int index = -1;  // series (legend) or point (category labels)
    };
    struct Bar {
        int series = -1;
        int point = -1;
        QRectF rect;
    };
    QRectF plot;
    std::vector<Text> titleLines;
    std::vector<Text> legendItems;
    std::vector<Text> categoryLabels;
    std::vector<Text> valueLabels;
    Text leftTitle;
    Text bottomTitle;
    std::vector<Bar> bars;  // bars, and the markers of line and area points

    // The bar or point under a position; the last drawn wins, as it lies on top.
    std::optional<Bar> HitTest(const QPointF& pos) const;
};

TChartLayout PaintChart(QPainter& painter, const TChart& chart, const QRectF& rect);
QImage RenderChart(const TChart& chart, const QSize& size, TChartLayout* layout = nullptr);

// Number text of a value by the axis's value format ("%" at its end is kept).
QString FormatAxisValue(double value, const QString& valueFormat);

}  // namespace kv::chart
