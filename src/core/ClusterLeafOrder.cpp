#include "core/ClusterLeafOrder.h"

#include <algorithm>
#include <numeric>

namespace AverageLinkage {

std::vector<int> PRETRE(int n, const TJoinList& joins) {
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 1);
    std::vector<int> size(static_cast<std::size_t>(n + 1), 1);
    for (std::size_t k = 0; k < joins.Left.size(); ++k) {
        const int left = joins.Left[k], right = joins.Right[k];
        const auto l = std::find(order.begin(), order.end(), left);
        const auto r = std::find(l + 1, order.end(), right);
        if (l == order.end() || r == order.end()) continue;  // not a join list of these items
        // The right block moves to just after the left block.
        std::rotate(l + size[left], r, r + size[right]);
        size[left] += size[right];
    }
    return order;
}

}  // namespace AverageLinkage
