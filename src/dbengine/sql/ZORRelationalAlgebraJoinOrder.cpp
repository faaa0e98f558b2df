#include "dbengine/sql/ZORRelationalAlgebraJoinOrder.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/sql/ZORRelationalAlgebra.h"
#include "dbengine/sql/ZORRelationalAlgebraJoin.h"
#include "dbengine/sql/ZORSQLSelectParts.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace {

qint64 SaturatingProduct(qint64 A, qint64 B) {
    if (A == 0 || B == 0) return 0;
    if (A > std::numeric_limits<qint64>::max() / B) return std::numeric_limits<qint64>::max();
    return A * B;
}

void AddOnce(std::vector<int>& List, int Value) {
    if (std::find(List.begin(), List.end(), Value) == List.end()) List.push_back(Value);
}

}  // namespace

TZORJoinOrderPlan::~TZORJoinOrderPlan() = default;

int TZORJoinOrderPlan::KeyColumn(int Leaf, qint32 FieldNo) {
    std::vector<qint32>& fields = FLeaves[size_t(Leaf)].KeyFields;
    const auto at = std::find(fields.begin(), fields.end(), FieldNo);
    if (at != fields.end()) return int(at - fields.begin());
    fields.push_back(FieldNo);
    return int(fields.size() - 1);
}

std::unique_ptr<TZORJoinOrderPlan> TZORJoinOrderPlan::Prepare(TZORAOJoin* Top) {
    std::vector<TZORAOJoin*> joins;
    TZORAOBase* node = Top;
    while (auto* join = dynamic_cast<TZORAOJoin*>(node)) {
        joins.push_back(join);
        node = join->Left();
    }
    auto* first = dynamic_cast<TZORAOTable*>(node);
    if (!first || joins.empty()) return nullptr;
    std::reverse(joins.begin(), joins.end());

    std::unique_ptr<TZORJoinOrderPlan> plan(new TZORJoinOrderPlan());
    const size_t count = joins.size() + 1;
    plan->FLeaves.resize(count);
    plan->FLevels.resize(count);
    plan->FLeaves[0].AO = first;
    for (size_t j = 1; j < count; ++j) {
        TZORAOJoin* join = joins[j - 1];
        auto* leaf = dynamic_cast<TZORAOTable*>(join->Right());
        if (!leaf || join->HasResidual() || (join->JoinType() != ajtInner && join->JoinType() != ajtCross))
            return nullptr;
        if (join != Top && (join->DistinctApplied() || join->HasTopRowCount() || join->HasSetResultFields()))
            return nullptr;
        plan->FLeaves[j].AO = leaf;
        plan->FLevels[j].Node = join;
    }
    for (const TLeaf& leaf : plan->FLeaves)
        if (leaf.AO->DistinctApplied() || leaf.AO->HasTopRowCount()) return nullptr;

    // A field of a join in the chain is a field of one of the tables.
    const auto resolve = [&](TZORAOBase* Node, qint32 FieldNo, int& Leaf, qint32& LeafField) {
        for (;;) {
            for (size_t i = 0; i < count; ++i)
                if (plan->FLeaves[i].AO == Node) {
                    Leaf = int(i);
                    LeafField = FieldNo;
                    return true;
                }
            if (FieldNo < 0 || FieldNo >= Node->FieldCount()) return false;
            const TZORFieldLink& l = Node->Link(FieldNo);
            if (!l.AO || l.Expr) return false;
            Node = l.AO;
            FieldNo = l.FieldNo;
        }
    };
    for (size_t j = 1; j < count; ++j) {
        TLevel& level = plan->FLevels[j];
        TZORAOJoin* join = level.Node;
        if (join->LeftKeys().size() != join->RightKeys().size()) return nullptr;
        for (size_t k = 0; k < join->LeftKeys().size(); ++k) {
            int a = -1, b = -1;
            qint32 fa = -1, fb = -1;
            if (!resolve(join->Left(), join->LeftKeys()[k], a, fa) || !resolve(join->Right(), join->RightKeys()[k], b, fb) ||
                a >= int(j) || b != int(j))
                return nullptr;
            level.LeftKeys.push_back({a, plan->KeyColumn(a, fa)});
            level.RightKeys.push_back({b, plan->KeyColumn(b, fb)});
        }
        // The top join checks its own filter on the rows it is handed.
        TZORExpression* filter = join->FilterExpression();
        if (join == Top || !filter || filter->IsEmpty()) continue;
        if (zorsqlselect::HasSubquery(filter->Root())) return nullptr;
        level.Filter = filter;
        zorsqlselect::ForEachField(filter->Root(), [&](TZORExprNodeField* f) {
            if (f->GetFromParent()) return;
            bool found = false;
            for (size_t i = 0; i <= j; ++i)
                if (zorsqlselect::Answers(plan->FLeaves[i].AO, f)) {
                    AddOnce(level.FilterLeaves, int(i));
                    found = true;
                }
            if (!found)
                for (size_t i = 0; i <= j; ++i) AddOnce(level.FilterLeaves, int(i));
        });
    }
    // A table read by a cross join comes in its own order; one read through a join's index comes
    // in key order, equal keys by record position.
    plan->FLeaves[0].PhysicalOrder = plan->FLevels[1].LeftKeys.empty();
    for (size_t j = 1; j < count; ++j) plan->FLeaves[j].PhysicalOrder = plan->FLevels[j].LeftKeys.empty();
    return plan;
}

int TZORJoinOrderPlan::Compare(const TZORVariant& A, const TZORVariant& B) {
    switch (A.Compare(&B, true, false, false)) {
        case cmprEqual:
        case cmprBothNull: return 0;
        case cmprLower:
        case cmprLeftNull: return -1;
        default: return 1;
    }
}

TZORJoinOrderPlan::TGroup TZORJoinOrderPlan::Merge(const TGroup& A, const TGroup& B, const std::vector<TKeyRef>& AKeys,
                                                   const std::vector<TKeyRef>& BKeys) const {
    TGroup out;
    out.Leaves = A.Leaves;
    out.Leaves.insert(out.Leaves.end(), B.Leaves.begin(), B.Leaves.end());
    const size_t wa = A.Leaves.size(), wb = B.Leaves.size();
    const qint64 na = A.Count(), nb = B.Count();
    const auto append = [&](qint64 a, qint64 b) {
        out.Rows.insert(out.Rows.end(), A.Rows.begin() + a * qint64(wa), A.Rows.begin() + (a + 1) * qint64(wa));
        out.Rows.insert(out.Rows.end(), B.Rows.begin() + b * qint64(wb), B.Rows.begin() + (b + 1) * qint64(wb));
    };
    if (AKeys.empty()) {
        out.Rows.reserve(size_t(SaturatingProduct(SaturatingProduct(na, nb), qint64(wa + wb))));
        for (qint64 a = 0; a < na; ++a)
            for (qint64 b = 0; b < nb; ++b) append(a, b);
        return out;
    }
    // The key values of a joined row of a group.
    struct TSide {
        const TGroup* Group;
        std::vector<const std::vector<std::unique_ptr<TZORVariant>>*> Columns;
        std::vector<size_t> Slots;
        const TZORVariant& Value(qint64 Row, size_t K) const {
            const qint32 leafRow = Group->Rows[size_t(Row) * Group->Leaves.size() + Slots[K]];
            return *(*Columns[K])[size_t(leafRow)];
        }
    };
    const auto side = [&](const TGroup& G, const std::vector<TKeyRef>& Keys) {
        TSide s{&G, {}, {}};
        for (const TKeyRef& k : Keys) {
            s.Columns.push_back(&FLeaves[size_t(k.Leaf)].KeyValues[size_t(k.Column)]);
            s.Slots.push_back(size_t(std::find(G.Leaves.begin(), G.Leaves.end(), k.Leaf) - G.Leaves.begin()));
        }
        return s;
    };
    const TSide sa = side(A, AKeys), sb = side(B, BKeys);
    const size_t keys = AKeys.size();
    // A null key meets no row.
    const auto sorted = [&](const TSide& S, qint64 N) {
        std::vector<qint64> rows;
        for (qint64 r = 0; r < N; ++r) {
            bool null = false;
            for (size_t k = 0; k < keys && !null; ++k) null = S.Value(r, k).GetIsNull();
            if (!null) rows.push_back(r);
        }
        std::sort(rows.begin(), rows.end(), [&](qint64 X, qint64 Y) {
            for (size_t k = 0; k < keys; ++k)
                if (const int c = Compare(S.Value(X, k), S.Value(Y, k))) return c < 0;
            return X < Y;
        });
        return rows;
    };
    const std::vector<qint64> ra = sorted(sa, na), rb = sorted(sb, nb);
    const auto across = [&](qint64 X, qint64 Y) {
        for (size_t k = 0; k < keys; ++k) {
            int c = 0;
            try {
                c = Compare(sa.Value(X, k), sb.Value(Y, k));
            } catch (const EZORException& e) {
                const TLeaf& la = FLeaves[size_t(AKeys[k].Leaf)];
                const TLeaf& lb = FLeaves[size_t(BKeys[k].Leaf)];
                TZORAOJoin::RaiseIncomparableKeys(
                    lb.AO->Link(lb.KeyFields[size_t(BKeys[k].Column)]).FieldName,
                    la.AO->Link(la.KeyFields[size_t(AKeys[k].Column)]).FieldName, e);
            }
            if (c) return c;
        }
        return 0;
    };
    const auto sameRun = [&](const TSide& S, qint64 X, qint64 Y) {
        for (size_t k = 0; k < keys; ++k)
            if (Compare(S.Value(X, k), S.Value(Y, k))) return false;
        return true;
    };
    size_t i = 0, k = 0;
    while (i < ra.size() && k < rb.size()) {
        const int c = across(ra[i], rb[k]);
        if (c < 0) {
            ++i;
        } else if (c > 0) {
            ++k;
        } else {
            size_t i2 = i + 1, k2 = k + 1;
            while (i2 < ra.size() && sameRun(sa, ra[i], ra[i2])) ++i2;
            while (k2 < rb.size() && sameRun(sb, rb[k], rb[k2])) ++k2;
            for (size_t x = i; x < i2; ++x)
                for (size_t y = k; y < k2; ++y) append(ra[x], rb[y]);
            i = i2;
            k = k2;
        }
    }
    return out;
}

void TZORJoinOrderPlan::PlaceLeaves(const TGroup& Group, qint64 Row, const std::vector<int>& Leaves) {
    const size_t width = Group.Leaves.size();
    for (size_t s = 0; s < width; ++s) {
        const int leaf = Group.Leaves[s];
        if (std::find(Leaves.begin(), Leaves.end(), leaf) == Leaves.end()) continue;
        const qint32 row = Group.Rows[size_t(Row) * width + s];
        FLeaves[size_t(leaf)].AO->ReadStoredRecord(FLeaves[size_t(leaf)].IDs[size_t(row)]);
    }
}

void TZORJoinOrderPlan::ApplyFilter(TGroup& Group, const TLevel& Level) {
    const size_t width = Group.Leaves.size();
    std::vector<qint32> kept;
    for (qint64 r = 0; r < Group.Count(); ++r) {
        PlaceLeaves(Group, r, Level.FilterLeaves);
        if (!Level.Filter->GetResult()) continue;
        kept.insert(kept.end(), Group.Rows.begin() + r * qint64(width), Group.Rows.begin() + (r + 1) * qint64(width));
    }
    Group.Rows = std::move(kept);
}

void TZORJoinOrderPlan::Run(TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    const size_t count = FLeaves.size();
    for (TLevel& level : FLevels)
        if (level.Filter) level.Filter->AssignAO(level.Node, ParentQueryAO, ParentCursor);

    // Every table once, in its own order through its own filter.
    for (TLeaf& leaf : FLeaves) {
        leaf.AO->SetIndex(QString(), QString(), QString());
        leaf.AO->Execute(false, ParentQueryAO, ParentCursor);
        leaf.AO->SetReadOnce();
        leaf.KeyValues.resize(leaf.KeyFields.size());
        qint64 rank = 0;
        for (leaf.AO->First(); !leaf.AO->GetEof(); leaf.AO->Next(), ++rank) {
            TZORPageItemID id;
            if (!leaf.AO->CurrentRecordID(id))
                throw EZORException(20170, QStringLiteral("Cannot retrieve record for index"));
            leaf.IDs.push_back(id);
            leaf.Positions.push_back(leaf.PhysicalOrder ? rank
                                                        : qint64((quint64(quint32(id.PageNo)) << 16) | id.PageItemNo));
            for (size_t c = 0; c < leaf.KeyFields.size(); ++c) {
                auto value = std::make_unique<TZORVariant>();
                leaf.AO->GetFieldValue(value.get(), leaf.KeyFields[c], true, true);
                leaf.KeyValues[c].push_back(std::move(value));
            }
        }
    }
    const auto single = [&](size_t Leaf) {
        TGroup g;
        g.Leaves.push_back(int(Leaf));
        g.Rows.resize(FLeaves[Leaf].IDs.size());
        std::iota(g.Rows.begin(), g.Rows.end(), 0);
        return g;
    };

    // The items in written order; a group holds the tables conditions have linked so far. The
    // written order's join of the first j items has as many rows as the product of the groups.
    std::vector<TGroup> groups;
    groups.push_back(single(0));
    std::vector<qint64> countBefore(count, 0);
    FFinalCount = 0;
    FCurrent = 0;
    for (size_t j = 1; j < count; ++j) {
        const TLevel& level = FLevels[j];
        qint64 product = 1;
        for (const TGroup& g : groups) product = SaturatingProduct(product, g.Count());
        countBefore[j] = product;
        if (product == 0) return;
        std::vector<int> touched = level.FilterLeaves;
        for (const TKeyRef& k : level.LeftKeys) AddOnce(touched, k.Leaf);
        TGroup current = single(j);
        for (auto it = groups.begin(); it != groups.end();) {
            const bool linked = std::any_of(it->Leaves.begin(), it->Leaves.end(), [&](int L) {
                return std::find(touched.begin(), touched.end(), L) != touched.end();
            });
            if (!linked) {
                ++it;
                continue;
            }
            std::vector<TKeyRef> groupKeys, currentKeys;
            for (size_t k = 0; k < level.LeftKeys.size(); ++k)
                if (std::find(it->Leaves.begin(), it->Leaves.end(), level.LeftKeys[k].Leaf) != it->Leaves.end()) {
                    groupKeys.push_back(level.LeftKeys[k]);
                    currentKeys.push_back(level.RightKeys[k]);
                }
            current = Merge(*it, current, groupKeys, currentKeys);
            it = groups.erase(it);
        }
        if (level.Filter) ApplyFilter(current, level);
        groups.push_back(std::move(current));
    }
    FFinal = std::move(groups.front());
    for (size_t g = 1; g < groups.size(); ++g) FFinal = Merge(FFinal, groups[g], {}, {});
    if (FFinal.Count() == 0) return;

    // The written order's sort: a cross join keeps its left input's order and then its right
    // input's; a join on keys orders by the keys of the input that drives it (the left one unless
    // the right one has fewer rows), then by that input's order, then by the other's.
    std::vector<TSortItem> order;
    order.push_back({0, {}});
    for (size_t j = 1; j < count; ++j) {
        const TLevel& level = FLevels[j];
        TSortItem position{int(j), {}};
        if (level.LeftKeys.empty()) {
            order.push_back(position);
            continue;
        }
        const bool leftDrives = countBefore[j] <= qint64(FLeaves[j].IDs.size());
        std::vector<TSortItem> next;
        next.push_back({-1, leftDrives ? level.LeftKeys : level.RightKeys});
        if (leftDrives) {
            next.insert(next.end(), order.begin(), order.end());
            next.push_back(position);
        } else {
            next.push_back(position);
            next.insert(next.end(), order.begin(), order.end());
        }
        order = std::move(next);
    }
    const size_t width = FFinal.Leaves.size();
    std::vector<size_t> slot(count, 0);
    for (size_t s = 0; s < width; ++s) slot[size_t(FFinal.Leaves[s])] = s;
    const auto row = [&](qint64 T, int Leaf) { return size_t(FFinal.Rows[size_t(T) * width + slot[size_t(Leaf)]]); };
    FFinalCount = FFinal.Count();
    FOrder.resize(size_t(FFinalCount));
    std::iota(FOrder.begin(), FOrder.end(), 0);
    std::sort(FOrder.begin(), FOrder.end(), [&](qint64 X, qint64 Y) {
        for (const TSortItem& item : order) {
            if (item.Leaf >= 0) {
                const std::vector<qint64>& p = FLeaves[size_t(item.Leaf)].Positions;
                const qint64 a = p[row(X, item.Leaf)], b = p[row(Y, item.Leaf)];
                if (a != b) return a < b;
                continue;
            }
            for (const TKeyRef& k : item.Keys) {
                const auto& column = FLeaves[size_t(k.Leaf)].KeyValues[size_t(k.Column)];
                if (const int c = Compare(*column[row(X, k.Leaf)], *column[row(Y, k.Leaf)])) return c < 0;
            }
        }
        return false;
    });
    FAllLeaves.resize(count);
    std::iota(FAllLeaves.begin(), FAllLeaves.end(), 0);
}

void TZORJoinOrderPlan::First() {
    FCurrent = 0;
    if (!Eof()) PlaceLeaves(FFinal, FOrder[0], FAllLeaves);
}

void TZORJoinOrderPlan::Next() {
    if (Eof()) return;
    ++FCurrent;
    if (!Eof()) PlaceLeaves(FFinal, FOrder[size_t(FCurrent)], FAllLeaves);
}
