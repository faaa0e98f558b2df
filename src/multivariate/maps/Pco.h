#pragma once

// Correspondence analysis of a coding-by-variable crosstab: the groups (values of the tabulating
// variable) are the engine's variables and the codes its cases. Codes and groups the user removed
// stay out; removing one may empty others, which then go too. The window draws the maps from
// what this computes.

#include "multivariate/numeric/OrdixCATypes.h"
#include "platform/runtime/FormatSettings.h"

#include <QRectF>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class VMatrix;

namespace Pco {

struct Analysis {
    QStringList groups;  // included, in column order of the crosstab
    QStringList codes;   // included, in row order of the crosstab
    int axes = 0;        // usable axes, 0 to 3
    std::unique_ptr<TCAResults> results;
    double ratio2D = 1;  // brings the groups to the spread of the codes on the maps
    double ratio3D = 1;

    // Coordinates, axes counted from 1.
    double group(int g, int axis) const { return results->VarResultsMatrix.GetVal(g + 1, axis); }
    double code(int c, int axis) const { return results->CaseResultsMatrix.GetVal(axis, c + 1); }
};

// The analysis of the crosstab (codes in rows, groups in columns) without the removed labels.
// Raises the engine's exceptions (kv::rt::EMathError) for a table it cannot analyse.
Analysis Compute(const VMatrix& cross, const QStringList& codes, const QStringList& groups,
                 const QStringList& removedCodes, const QStringList& removedGroups);

// The scale factor of the groups over the first `axes` axes.
double Ratio(const Analysis& a, int axes);

// After a removal: groups with less than 0.1 over the remaining codes go, then codes with less
// than 0.1 over the remaining groups, in turn until nothing changes.
void Prune(const VMatrix& cross, const QStringList& codes, const QStringList& groups,
           QStringList& removedCodes, QStringList& removedGroups);

// The statistics table: column 0 section titles, column 1 labels, columns 2 onward numbers.
QVector<QStringList> StatLines(const Analysis& a,
                               const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

// The two coordinates a 2D map plots for an axis choice (0: axes 1-2, 1: 1-3, 2: 2-3); with one
// axis both are the first.
std::pair<int, int> PlottedAxes(int choice, int axes);

// Label spreading on a map: overlapping labels of one series are moved apart vertically, in
// pixels. Each label has its pixel position and a key (the larger of its absolute coordinates
// times 1000, rounded); labels with larger keys move first. labelHeight is the text height of the
// series' font, groups widens the gaps for the groups' framed labels, and elapsedMs tells how long
// the spreading has run (a new pass starts only within 5 seconds). Returns the new vertical
// position of each label, in the order given. On a 3D map (depthStep above 0) labels whose depth
// values differ by depthStep or more do not overlap.
struct MapLabel {
    int x = 0, y = 0;
    qint64 key = 0;
    double z = 0;
};
std::vector<int> SpreadLabels(const std::vector<MapLabel>& labels, int labelHeight, bool groups,
                              int chartHeight, const std::function<qint64()>& elapsedMs = {},
                              double depthStep = 0);

// Labels drawn at one place hide each other (two rows or columns of the same profile have the same
// coordinates): a label box whose centre lies inside a box placed before it moves below or above
// it, one box height at a time, until its centre is free. Returns the boxes to draw, in the order
// given.
std::vector<QRectF> SeparateCoincidentLabels(std::vector<QRectF> boxes);

}  // namespace Pco
