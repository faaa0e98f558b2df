#pragma once

// The proximity plot without its window: the table of the items that co-occur with chosen target
// items (read from the co-occurrence work files), the automatic choice of the closest items, the
// bars of the plot, its axis step, the explanation of a table row and the rules of bar clicks.

#include "core/KMiscWorkFiles.h"

#include <QString>
#include <QStringList>

#include <set>
#include <vector>

namespace Proximity {

// One row of the table: a target and another item.
struct Row {
    QString target;
    QString item;
    int together = 0;     // "CO-OCCURS": the pair's count
    int itemAlone = 0;    // "DO NOT": the item's frequency minus the pair's count
    int targetAlone = 0;  // "IS ABSENT": the target's frequency minus the pair's count
    double similarity = 0;
};

// The items and pair values of the last analysis (CROSSDAT.1 and CROSSDAT.2).
struct WorkData {
    QStringList items;  // item k is items[k - 1]
    KMisc::TCrossArray cross;
    int n() const { return int(items.size()); }
    // The record of the pair (i, j), i <= j, both from 1; null when out of range.
    const KMisc::TCrossArrayItem* pair(int i, int j) const;
};
// Reads both files from a folder; false (and empty data) when they are missing, damaged or do
// not describe the same number of items.
bool ReadWorkData(const QString& folder, WorkData& out);

// The header of the measure column: "Cosine" for case similarity and for "Cosine theta
// (frequency)", else the index name up to its first blank and before any apostrophe.
QString MeasureHeader(bool caseSimilarity, const QString& indexName);
// Whether the three count columns are hidden.
bool CountsHidden(bool caseSimilarity, const QString& indexName);
// "•" repeated round(similarity × 50) times.
QString Strength(double similarity);
const QStringList& ColumnHeaders();  // with the measure as column 5

// The rows for the targets (labels; unknown ones are skipped): for each target in order, every
// pair with exactly one end the target whose other end is no target and whose similarity is
// above 0; sorted by similarity, largest first (ties keep their order).
std::vector<Row> FillTable(const WorkData& data, const QStringList& targets);

// The automatic selection: N items among the candidates, across all targets or for each.
enum class Pick { AcrossAll, ForEach, All };
QStringList SelectBest(const std::vector<Row>& rows, const QStringList& targets, int n, Pick pick);

// The bars: one series per target, one category per plotted item.
struct Plot {
    QStringList categories;
    QStringList series;                       // the target labels
    std::vector<std::vector<double>> values;  // [series][category]
    double largest = 0;                       // the largest similarity among plotted rows
};
// plotted: the checked items (targets among them are left out); alphabetical or by their
// largest similarity; dual negates the first target's values.
Plot BuildPlot(const std::vector<Row>& rows, const QStringList& targets, const QStringList& plotted,
               bool alphabetical, bool dual);
// The axis step: below 0.1 gives 0.01, below 0.2 0.02, from 0.5 up 0.1, otherwise 0.05.
double AxisIncrement(double range);

// The explanation of a row ("%s appears along with %s %s, and without it %s.  %s appears without
// %s %s.").
QString Explanation(const Row& row);
// The captions of the bar menu for an item and a target, upper case with "&" doubled: remove
// the item, add the item to the targets, remove the target, add and replace, retrieve.
QStringList MenuCaptions(const QString& item, const QString& target);

// A second left click on the selected bar of the same series within 0.3 s makes its item the
// single target.
bool IsSingleTargetClick(qint64 msSincePrevious, bool sameBar, bool sameSeries);
// Retrieval needs a selected bar, an occurrence rule other than "within case" and codes.
bool RetrieveEnabled(bool barSelected, int occurrence, bool caseSimilarity);

}  // namespace Proximity
