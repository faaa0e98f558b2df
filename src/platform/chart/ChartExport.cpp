#include "platform/chart/ChartExport.h"

#include "platform/chart/ChartRenderer.h"

#include <QBuffer>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace kv::chart {

namespace {

QString cell(double v) {
    return QString::number(v, 'g', 15);
}

bool writeAtomically(const QString& fileName, const QByteArray& bytes) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

QString ChartDataToText(const TChart& chart, const QString& title) {
    QString text;
    if (!title.isEmpty()) text += title + QLatin1Char('\n');
    if (chart.SeriesCount() == 0) return text;
    const TChartSeries& first = chart.Series(0);
    QStringList header{QString()};
    for (const TChartPoint& p : first.points) header << p.label;
    text += header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        const TChartSeries& s = chart.Series(i);
        QStringList row{s.title};
        for (const TChartPoint& p : s.points) row << cell(p.value);
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

bool SaveChartPng(const TChart& chart, const QString& fileName, const QSize& size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!RenderChart(chart, size).save(&buffer, "PNG")) return false;
    return writeAtomically(fileName, bytes);
}

QByteArray ChartSvg(const TChart& chart, const QSize& size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setResolution(96);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(chart.title.join(QLatin1Char(' ')));
    QPainter painter(&svg);
    PaintChart(painter, chart, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return bytes;
}

bool SaveChartSvg(const TChart& chart, const QString& fileName, const QSize& size) {
    return writeAtomically(fileName, ChartSvg(chart, size));
}

}  // namespace kv::chart
