#pragma once

// How well each item of the co-occurrence window's clustering sits in its cluster, without the
// window: similarities are closeness, so an item's silhouette compares its mean similarity to the
// rest of its own cluster (a) with its mean similarity to the closest other cluster (b):
// (a - b) / max(a, b). Items alone in their cluster have none and are left out.

#include "core/KMiscWorkFiles.h"
#include "platform/runtime/FormatSettings.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <vector>

namespace Silhouette {

struct Member {
    QString name;
    int cluster = 0;
    int item = 0;  // from 1, in matrix order
    double silhouette = 0;
    int alternate = 0;  // the closest other cluster; 0 when no other cluster is closer than 0
};

struct Result {
    std::vector<Member> members;  // by cluster ascending, then silhouette descending
    int k = 0;                    // the number of clusters asked for
    double mean = 0;              // over all members
    int negatives = 0;
    double ownSum = 0;  // every member's summed similarity to the rest of its cluster
    double total = 0;   // twice the sum of the similarities of every pair of the n items
};

// The similarity of items i < j (both from 1) as the analysis reads it.
using Similarity = std::function<double(int i, int j)>;

// items: the n names in matrix order; colors: entry i (1..n) the cluster of item i (entry 0 is
// not read). Raises std::invalid_argument when colors is shorter than n + 1.
Result Compute(const QStringList& items, const std::vector<int>& colors, int k, const Similarity& similarity);

// The similarity of pair (i, j), i < j, in the co-occurrence window's cross array of n items;
// with ochiai, s becomes (1 + sqrt(s)) / 2 and a negative s (1 - sqrt(|s|)) / 2.
double CrossSimilarity(const KMisc::TCrossArray& cross, int n, int i, int j, bool ochiai);
// Whether a cross array belongs to n items (n * n + 1 entries).
bool CrossMatches(const KMisc::TCrossArray& cross, int n);

// The six table columns and their headers.
enum Column { colItem = 0, colCluster, colSilhouette, colAlternate, colScore, colAlternateItems };
QStringList Headers();
// One row per member, in the result's order: the name, the cluster, the silhouette (three
// decimals), the alternate cluster, the cluster's mean silhouette in its first row, and for a
// negative silhouette the first five members of its alternate cluster, each followed by a blank.
QVector<QStringList> TableRows(const Result& r, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// The first five members' names of a cluster (in the result's order), each followed by a blank.
QString FirstItemsOf(const Result& r, int cluster);

// One bar of the chart: a member (its index in members) or the empty white bar between clusters.
struct Bar {
    int member = -1;  // -1: the gap between two clusters
    QString label;    // the name, a TAB and the alternate cluster
    double value = 0;
    int colorNumber = 0;  // the cluster's position among the clusters shown, from 1
};
std::vector<Bar> Bars(const Result& r);

// "Average Silhouette Coefficient = 0.412  (2 misclassified)".
QString Title(const Result& r, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// The batch line of the result: k, members, negatives, mean, 0.0000, within share, 0.0000.
QString BatchLine(const Result& r, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// The numbers of clusters a batch runs through: 2 to round(0.95 n).
std::vector<int> BatchCounts(int n);

}  // namespace Silhouette
