#pragma once

// The heat map of a coding-by-variable crosstab: both axes (codes, groups) clustered by average
// linkage on cosine similarities, the cluster labels for a chosen number of clusters, the orders
// of rows and columns, the colour scale with its legend, and the merge tables. No window here:
// the heat-map window shows what these compute.

#include "multivariate/cooccurrence/AverageLinkage.h"
#include "platform/runtime/FormatSettings.h"

#include <QImage>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <vector>

class VMatrix;

namespace HeatMap {

// The data range of the colour scale. MaxHeat is set by whoever fills a heat map; MinHeat only
// by the limits dialog, and it stays in force for every later heat map of the run.
extern double MaxHeat;
extern double MinHeat;
void ResetHeatMap();

// The top of the data range from the largest cell: above 5 and not whole, the next whole number.
double RaisedMaxHeat(double largest);

// One clustered axis. Items are numbered from 1 in crosstab order.
struct AxisClustering {
    QStringList items;
    // Cosine similarities, row-major n x n, diagonal 1; a pair with a zero vector keeps 0.
    std::vector<float> similarity;
    std::vector<bool> zeroVector;     // entry i-1: item i has no value at all
    std::vector<double> levels;       // entry k-1: the similarity at which step k merged
    AverageLinkage::TJoinList joins;  // representatives' item numbers of each step
    QStringList agglomeration;        // "first<TAB>second<TAB>level" per step, level not capped
    QStringList leafFile;             // n, the names in leaf order, the numbered pairs
    std::vector<int> leaves;          // item numbers in leaf order
    std::vector<int> alphabetical;    // item numbers sorted by name (the cluster list)

    int size() const { return int(items.size()); }
    double similarityOf(int i, int j) const { return similarity[std::size_t((i - 1) * size() + (j - 1))]; }
};

enum Axis { axRows, axColumns };

// Clusters the rows (codes) or the columns (groups) of the crosstab counts. names must hold one
// name per item of that axis. progress receives the axis's percentage: rows report similarities
// up to 25 and merge from 50, columns similarities up to 50 and merge from 50.
AxisClustering ClusterAxis(const VMatrix& counts, Axis axis, const QStringList& names,
                           const std::function<void(int)>& progress = {},
                           const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

// The cluster label of each item (entry i-1 for item i) for c clusters: each cluster carries the
// smallest alphabetical position among its members; 1 for every item when c is 1.
std::vector<int> ClusterLabels(const AxisClustering& axis, int c);

// The 1-based position of each item (entry i-1) in the leaf order.
std::vector<int> LeafPositions(const AxisClustering& axis);

// The order a selection sort over the keys leaves: for each position in turn the smallest key of
// the rest (a later one only when strictly smaller) is swapped into it. Returns the indices into
// keys in their new order.
std::vector<int> SelectionSortOrder(const std::vector<double>& keys);

// The orders of rows when rows are not clustered. Each returns indices into the given rows.
enum TSortOrder { soCodeName = 0, soFrequency, soCodebook };
std::vector<int> SortedRows(TSortOrder order, const QStringList& names, const std::vector<double>& rowSums,
                            const QStringList& codeList);

// The colour of intensity x (0 to 100) in a scheme (0 "Monochrome #1" ... 5 "Gray scale").
QRgb SchemeColor(int scheme, double x);
QStringList SchemeNames();

struct Legend {
    double low = 0;      // display low
    double high = 0;     // display high
    double factor = 0;   // 100 / (high - low); 0 when the range is empty
    bool empty = false;  // high equals low
    int decimals = 1;
    QStringList labels;  // the eleven labels, "%" appended
    std::vector<QRgb> swatches;
};
// minPos and maxPos are the track bars' positions (percent of the data range).
Legend MakeLegend(double maxHeat, double minHeat, int minPos, int maxPos, int scheme,
                  const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// The intensity of a value on the legend's scale, 0 to 100. On an empty range a value above the
// range shows full, any other none.
double Intensity(double value, const Legend& legend);

// A cell text as a number (the "%" already removed); false when it is none. An empty cell is 0.
bool CellValue(const QString& text, double& value);

// The merge tables of both axes: four columns, rows r + c + 7 (r, c: the steps of each axis).
QVector<QStringList> StatLines(const QStringList& rowAgglomeration, const QStringList& columnAgglomeration);
// A member of merge step k (1-based) as the merge table writes it.
QString MemberText(const QStringList& agglomeration, int step, const QString& name);

// The picture at another size, each pixel of the result the darkest of the pixels it stands for:
// a dendrogram's one-pixel lines stay joined however much the picture shrinks, where plain
// scaling drops the lines that fall between the pixels it keeps.
QImage ShrinkKeepingLines(const QImage& image, int width, int height);

}  // namespace HeatMap
