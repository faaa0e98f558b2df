#pragma once

// What the AI sentiment analysis works on: the coding port of the open project, its data module
// (the case table is restructured through it), and the main window's charts for the crosstab.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "charts/GraphModel.h"
#include "forms/ai/AIAssistant.h"

class TDM;

struct TSentimentPort {
    TOpenEndedPort coding;
    TDM* dm = nullptr;
    std::function<void()> afterStore;  // the case and the variables shown again
    std::function<void(const Opgraph::TGraphFill&)> chart;
    std::function<void(const QVector<QStringList>& grid, const QString& title)> bubble;
};
