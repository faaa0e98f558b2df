#pragma once

// The concept maps of the co-occurrence window without the window: the scaling configurations
// turned by the wheel into map points coloured by cluster and sized by frequency, the links whose
// width follows the similarity, the result and progress texts, the seed history and the turn of
// the axes.

#include "multivariate/maps/MapChart.h"
#include "multivariate/numeric/Ordixdyn.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace ConceptMap {

// The distances the maps are scaled from: the n by n distances (row by row) read back from the
// work files, distorted by "Keep cluster structure" (colors per item from index 1, clusters the
// number of clusters) when keepClusters is set.
Ordixdyn::T2dMatrix MapDistances(const std::vector<double>& distance, int n, const std::vector<int>& colors,
                                 int clusters, bool keepClusters);

// (x, y) turned by the wheel's position in degrees: X = x cos t + y sin t, Y = y cos t - x sin t.
QPointF Turn(double x, double y, int wheelDegrees);

// What both maps draw of the items.
struct Items {
    QStringList labels;          // the item labels in matrix order
    std::vector<int> frequency;  // per item; equal sizes make equal bubbles
    std::vector<int> cluster;    // per item, from 1
    std::function<MapChart::TColor(int cluster)> color;
};

struct Plane {
    std::vector<MapChart::Point> points;
    double maxRadius = 0;  // the largest distance of an item from the origin, before the turn
};

// The plane map of a configuration (rows 1..n, two columns): each item's turned position, its
// cluster colour and a bubble of radius sqrt(F / F_max) * bubbleFactor.
Plane Build2D(const Ordixdyn::T2dMatrix& configuration, const Items& items, int wheel, double bubbleFactor);
// The box map of a configuration (three columns): (round(100 X), 100 Y, round(100 z)) with the
// plane turned by the wheel, bubbles of radius sqrt(F / F_max) * bubbleFactor * 60.
std::vector<MapChart::Point> Build3D(const Ordixdyn::T2dMatrix& configuration, const Items& items, int wheel,
                                     double bubbleFactor);

// The width of a link for a strength v (0 to 100) and the track bar's position P: 0 (no link)
// unless v > P, else 1 + round((v - P) / ((100 - P) / 5)) clamped to 0..5, or 1 with thin lines.
int LinkWidth(double strength, int position, bool thin);
// Links between every pair of points: similarity(i, j) for 0 <= i < j < n, or false when it
// cannot be read; the strength is (s - sMin) * 100 / (sMax - sMin).
std::vector<MapChart::Link> Links(int n, const std::function<bool(int i, int j, double& s)>& similarity,
                                  double sMin, double sMax, int position, bool thin);

// The result texts of a run.
QString StressText(double stress, double r);  // "Stress = 0.12345    R² = 0.9876" (r squared)
QString SeedLine(int dimensions, double stress, qint32 seed);
// The progress text every tenth iteration, with as many decimals as the tolerance setting.
QString ProgressText(double stress, int decimals, int iteration);
// Whether a progress step redraws: after every iteration in real-time animation, else when more
// than about a quarter of a second (3e-6 day) has passed.
bool RedrawDue(bool realTime, qint64 msSinceLastRedraw);

// Adds a result line to the sorted seed history: only for random starts, and never twice.
bool AddSeedHistory(QStringList& history, const QString& line, bool randomStart);
// The seed a history line names ("...Seed: 1234"); 0 when none.
qint32 SeedOfLine(const QString& line);

// "Flip axes": the configuration is turned by the wheel, then its columns turn over (new x = old
// y, new y = old z, new z = old x).
void FlipAxes(Ordixdyn::T2dMatrix& configuration, int wheel);

}  // namespace ConceptMap
