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

namespace kv::chart {

// The chart file of this program (".LXX"): the chart's settings and data as JSON, version 1.
QByteArray ChartToStream(const TChart& chart);
// Reads a chart file into the chart; false with a reason, and the chart left as it was, when
// the bytes are no chart file of a version this program reads.
bool ChartFromStream(const QByteArray& bytes, TChart& chart, QString* error = nullptr);

// Saves by the file's extension: ".lxx" the chart file, ".svg", or a picture (".png", ".jpg",
// ".jpeg", ".bmp"). False with a message for other extensions and for files that cannot be
// written; an existing file is then left as it was.
bool SaveChartToFile(const TChart& chart, const QString& fileName, const QSize& size, QString* error = nullptr);

}  // namespace kv::chart
