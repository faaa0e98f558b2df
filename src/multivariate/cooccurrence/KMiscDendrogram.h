#pragma once

// The dendrogram of a clustering drawn as a picture: one row per item in leaf order with its
// name right-aligned on the left (optional frequency bars further left), the joins as brackets
// growing to the right, equally spaced or on a similarity scale. Shared by the co-occurrence
// window and the heat map, hence kept apart from any window.

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

namespace KMisc {

struct DendrogramInput {
    QStringList leafFile;  // the lines of DATA.CLU: n, the n names in leaf order, the n - 1 joins
    QStringList schedule;  // the lines of KORVADEL.CL3: left name, right name, similarity
    bool bars = false;
    QString highlight;     // ";name;name;..." or empty
    QString title;
    bool bySimilarity = false;
    int fontSize = 9;
    int numClusters = 0;
    int width = 600;       // the picture control's width
    int palette = 0;
    // Each item's cluster number (matrix order does not matter here, names do).
    QHash<QString, int> itemColors;
    // Each item's count for the bars (codings of a code).
    QHash<QString, int> itemCounts;
};

struct DendrogramPicture {
    QImage image;          // 16 bits per pixel, (n + 4) line heights high
    int labelWidth = 0;    // the width of the label column
    int lineHeight = 0;
    int fontSize = 0;      // after shrinking to keep the picture under 55000 pixels
    QStringList errors;    // a join naming no leaf: the name, then the leaf names; drawing stopped
};

// Pictures are kept under this height by shrinking the font.
constexpr int kMaxDendrogramHeight = 55000;

DendrogramPicture DrawDendrogram(const DendrogramInput& in);

// The leaf row (1-based) under a vertical position of the picture, 0 or more than n outside.
int DendrogramRowAt(int y, int lineHeight);

// The highlight of the cluster of a leaf: ";" and then every item (in matrix order) with the
// same cluster number, each followed by ";". Empty when the name is no item. colors holds the
// cluster number of item i at entry i (entry 0 unused).
QString ClusterHighlight(const QString& leafName, const QStringList& items, const std::vector<int>& colors);

}  // namespace KMisc
