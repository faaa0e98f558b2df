#pragma once

#include "platform/chart/Chart.h"

#include <QByteArray>
#include <QSize>
#include <QString>

// The chart's data as a text table, and its pictures as files.
namespace kv::chart {

// A tab-separated table: the title line when there is one; a header of an empty cell and the
// categories (the point labels of the first series); one line per series, its title and values.
QString ChartDataToText(const TChart& chart, const QString& title);

// Writes the chart as a PNG or SVG picture; false (and the file left as it was) when it cannot
// be written.
bool SaveChartPng(const TChart& chart, const QString& fileName, const QSize& size);
bool SaveChartSvg(const TChart& chart, const QString& fileName, const QSize& size);
QByteArray ChartSvg(const TChart& chart, const QSize& size);

}  // namespace kv::chart
