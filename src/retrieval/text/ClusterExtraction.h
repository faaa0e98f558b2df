#pragma once

// Cluster extraction without the window: every paragraph or sentence of the chosen document
// variables (optionally only those touching no coding) becomes one line of the unit list, at most
// 20,000 of them are indexed and clustered by average linkage, and the tree is cut at three
// similarity thresholds (tight, medium, loose). A chosen cut is handed over as the list of its
// items, each with its cluster and leaf position, and the keywords each cluster shares.
//
// Unit lines: fields joined by "|", a TAB, then the cleaned text.
//   paragraph: record|variable|paragraph
//   sentence:  record|variable|paragraph|offset in the paragraph|length

#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <functional>
#include <random>

#include "retrieval/text/HCluster.h"
#include "retrieval/text/TextRetrieval.h"

class TInverseIndex;

namespace ClusteredRetrievalFrm {

constexpr int kMaxUnits = 20000;
inline const QString kTooManyQuestion =
    QStringLiteral("There are too many items to cluster! Do you want to continue with a random sample?");
inline const QString kHitFileName = QStringLiteral("hit.tmp");

// Whether so many units must be sampled down to kMaxUnits (the user is asked first).
inline bool TooManyUnits(qsizetype count) {
    return count > kMaxUnits;
}

enum UnitKind { UnitParagraphs = 1, UnitSentences = 2 };
enum CutKind { Tight = 0, Medium = 1, Loose = 2 };

// The slider positions in percent (tight, medium, loose) of a similarity level 1..5 (clamped).
std::array<int, 3> LevelPositions(int level);
constexpr int kFirstLevel = 1;
constexpr int kLastLevel = 5;
constexpr int kDefaultLevel = 3;
// The next level of "»" (looser, down to 1) and "«" (tighter, up to 5).
int LooserLevel(int level);
int TighterLevel(int level);

// " TIGHT  - %d items in %d clusters (%d%%)" and its medium and loose forms; the percentage is
// of all units.
QString ResultCaption(CutKind kind, int items, int clusters, int allUnits);
// "Cluster retrieval" + " " + N + " Hits" when N > 1, else "Cluster retrieval ".
QString HitsCaption(int hits);

// The settings of a run.
struct ClusterQuery {
    QStringList docVars;
    int unit = UnitParagraphs;
    bool uncodedOnly = false;
    int minClusterSize = 3;
};

// The unit lines of every case the source walks (honouring the grid view's filter). progress
// gets the percentage of cases read; returning false stops the walk.
QStringList GatherUnits(const ClusterQuery& q, TextRetrievalFrm::TextRetrievalSource& source,
                        const std::function<bool(int percent)>& progress = {});

// Drops lines chosen uniformly at random until `limit` remain, keeping the others in order.
void SampleUnits(QStringList& lines, int limit, std::mt19937& random);

// Upper-cased, trimmed, non-empty stop words of a list's lines (the index compares upper-cased
// words).
QStringList StopWordsOf(const QStringList& lines);

// The result of one cut.
struct ClusterCut {
    int items = 0;     // units in the kept clusters
    int clusters = 0;  // clusters kept
};
ClusterCut CutTree(const TMyCluster& cluster, float threshold, int minClusterSize);

// What the clustered coding receives from a chosen cut.
struct ClusterHandOver {
    // Each item: its unit line, TAB, cluster number (from 1), TAB, item number; sorted by leaf
    // position, largest first.
    QStringList items;
    QVector<int> leafPositions;  // the leaf position of each entry of items
    // Line c-1: the keywords of cluster c joined by "|".
    QStringList keywords;
    int unit = UnitParagraphs;
};

// The items and keywords of the cut at threshold. units are the unit lines the tree was built
// from; index is the index of those units (its keyword search is used).
ClusterHandOver HandOver(const TMyCluster& cluster, float threshold, int minClusterSize, const QStringList& units,
                         TInverseIndex& index, int unit);

// Writes the unit lines to a UTF-8 file and reads them back; throws std::runtime_error on failure.
void SaveUnits(const QStringList& units, const QString& fileName);
QStringList LoadUnits(const QString& fileName);

}  // namespace ClusteredRetrievalFrm
