#pragma once

// The leaf order of an agglomerative clustering, in which every cluster is one contiguous block.
// Both the co-occurrence clustering and the text retrieval's own clustering lay out their items
// by it, so it lives below both.

#include <vector>

namespace AverageLinkage {

// The joins of a clustering of n items. Step k (1-based, entry k-1) joined the clusters labelled
// Left[k-1] < Right[k-1]; a cluster's label is the item number (1-based) of its first item.
struct TJoinList {
    std::vector<int> Left;
    std::vector<int> Right;
};

// PRETRE: the item numbers in leaf order.
std::vector<int> PRETRE(int n, const TJoinList& joins);

}  // namespace AverageLinkage
