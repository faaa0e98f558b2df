#pragma once

// Average-linkage clustering of a similarity matrix: the joins, the leaf order in which every
// cluster is one contiguous block, the agglomeration schedule and its file, the proposed and
// chosen numbers of clusters, and the distortion that keeps clusters together on the maps.

#include "core/ClusterLeafOrder.h"
#include "multivariate/numeric/Ordixdyn.h"
#include "multivariate/numeric/PMATS.h"
#include "platform/runtime/FormatSettings.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class VMatrix;

namespace AverageLinkage {

// CLUSV: the n-1 joins of average linkage on the first n rows and columns of the similarity
// matrix, which it overwrites. Each step joins the most similar pair of current clusters (ties:
// the pair later in row-then-column order) at the similarity stored as step k of the 1 x n
// schedule vector. progress receives the percentage on odd steps.
TJoinList CLUSV(sMatrix& matrix, int n, VMatrix& schedule, const std::function<void(int)>& progress = {});

// NEWTREE: proposes a number of clusters while numClusters is 0, and returns the schedule lines
// "name<TAB>name<TAB>similarity" (capped at 1, three decimals with the locale's separator) that
// it also writes to fileName as UTF-8 with a byte-order mark and CR LF line ends. names are the
// items in matrix order. Raises kv::rt::EInOutError when the file cannot be written.
QStringList NEWTREE(int n, const TJoinList& joins, const VMatrix& schedule, const QStringList& names,
                    int& numClusters, const QString& fileName, const kv::rt::TFormatSettings& fs);

// Gives every item (entries 1..n) whose cluster number is oldNumber the number newNumber.
void ChangeColor(std::vector<int>& colors, int oldNumber, int newNumber);

// The cluster number (entries 1..n; entry 0 unused) of each item for k clusters: the groups of
// the first n-k joins (every item alone for k of 0 or at least n), numbered 1, 2, ... in the
// order in which their first member comes in the leaf order; k = 1 puts every item in cluster 1.
std::vector<int> ClusterNumbers(int n, int k, const TJoinList& joins, const std::vector<int>& leafOrder);

// "Keep cluster structure": distances within a cluster shrink by 0.9 and are capped at 0.9 times
// the mean distance between clusters; distances between clusters grow by 1.1. Nothing happens
// for k = 1.
void BoostClusters(Ordixdyn::T2dMatrix& distances, const std::vector<int>& colors, int k);

}  // namespace AverageLinkage
