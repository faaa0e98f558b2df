// The tree against an ordered model: random inserts and deletes with many equal keys, a
// descending column, a case-insensitive column cut short in the stored key.
#include "dbengine/core/ZORConverts.h"
#include "dbengine/index/ZORBTreeIndex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace b_tree_model_test {

namespace {

// Record: one byte of null flags, an int32 (field 0), a 21-byte string (field 1).
constexpr int RecordSize = 1 + 4 + 21;

// A null field sets its flag bit, 1 for the int or 2 for the string, and leaves its bytes zero.
// The string is copied without a terminator and relies on the zero fill for one, so it may be at
// most 20 bytes long.
std::vector<char> MakeRecord(bool intNull, qint32 i, bool strNull, const std::string& s) {
    std::vector<char> r(RecordSize, 0);
    r[0] = char((intNull ? 1 : 0) | (strNull ? 2 : 0));
    if (!intNull) std::memcpy(r.data() + 1, &i, 4);
    if (!strNull) std::memcpy(r.data() + 5, s.data(), s.size());
    return r;
}

// Gives entries with equal keys their order: page number first, signed, so -5 comes before 0, then
// item number.
int RefOrder(const TZORRecordRef& a, const TZORRecordRef& b) {
    if (a.PageNo != b.PageNo) return a.PageNo < b.PageNo ? -1 : 1;
    if (a.PageItemNo != b.PageItemNo) return a.PageItemNo < b.PageItemNo ? -1 : 1;
    return 0;
}

// The model orders whole values: int descending, then the string case-insensitively, NULL first
// in ascending order.
struct ModelLess {
    static int Compare(const std::vector<char>& a, const std::vector<char>& b) {
        const bool an = a[0] & 1, bn = b[0] & 1;
        int r = an || bn ? (an == bn ? 0 : (an ? -1 : 1))
                         : CompareValueBuffersForOrder(a.data() + 1, b.data() + 1, bftSignedInt32,
                                                       bftSignedInt32, false, false, -1, false);
        // Flipping the sign also moves NULL: 8 against 3 turns from 1 into -1, so 8 comes first,
        // while NULL against 5 turns from -1 into 1, so a null int sorts after all numbers.
        r = r < 0 ? 1 : (r > 0 ? -1 : 0);  // descending
        if (r != 0) return r;
        const bool as = a[0] & 2, bs = b[0] & 2;
        if (as || bs) return as == bs ? 0 : (as ? -1 : 1);
        r = CompareValueBuffersForOrder(a.data() + 5, b.data() + 5, bftVarchar, bftVarchar, false, false, -1,
                                        true);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    bool operator()(const std::vector<char>& a, const std::vector<char>& b) const {
        return Compare(a, b) < 0;
    }
};

using Model = std::multimap<std::vector<char>, TZORRecordRef, ModelLess>;

// Keeps every record three ways: its bytes in records, its entry in the tree, and its place in the
// model. Insert and Delete change all three together, and CheckAll compares the tree with the
// model.
class BTreeModelTest : public ::testing::Test {
protected:
    BTreeModelTest() : store(256), tree(&store, &keyRef) {
        std::vector<TZORKeyColumnDef> cols(2);
        cols[0] = {0, 1, 4, 0, bftSignedInt32, true, false};
        cols[1] = {1, 5, 21, 4, bftVarchar, false, true};
        // Hands the tree a whole record for a reference, which it needs where the stored key is
        // cut short. It answers from records, so an entry's bytes must be there whenever the tree
        // may compare it.
        keyRef.AssignColumns(cols, RecordSize, [this](qint32, const TZORRecordRef& id, char* buffer) {
            auto it = records.find({id.PageNo, id.PageItemNo});
            if (it == records.end()) return false;
            std::memcpy(buffer, it->second.data(), RecordSize);
            return true;
        });
        // A reference takes 6 bytes: four for the page number and two for the item number. The ref
        // buffers below have the same size.
        keyRef.SetReferenceSize(6);
        tree.CreateTree(0);
        // Kept so that CheckAll can verify that the root stays on its page while the tree grows
        // and shrinks.
        rootPageNo = tree.RootPageNo();
    }

    std::vector<char> ShortKey(const std::vector<char>& record) {
        std::vector<char> key(size_t(keyRef.ShortKeySize()), 0);
        keyRef.MakeShortKeyFromRecordBuffer(record.data(), key.data());
        return key;
    }

    void Insert(const std::vector<char>& record, TZORRecordRef id) {
        // Must come before InsertEntry, since the tree may ask for the new record's full bytes
        // during the insert.
        records[{id.PageNo, id.PageItemNo}] = record;
        const auto key = ShortKey(records[{id.PageNo, id.PageItemNo}]);
        char ref[6];
        WriteRecordRef(ref, id);
        tree.InsertEntry(0, key.data(), ref);
        // A plain multimap insert would put equal keys in order of arrival, but the tree orders
        // them by reference. With equals at (1,5) and (3,0), a new (2,7) stops the walk at (3,0)
        // and lands just before it.
        auto range = model.equal_range(record);
        auto hint = range.first;
        while (hint != range.second && RefOrder(hint->second, id) < 0) ++hint;
        model.insert(hint, {record, id});
    }

    void Delete(Model::iterator it) {
        // Copied, because erasing the model entry ends the life of what it points to, and the id
        // is still needed to erase the record.
        const TZORRecordRef id = it->second;
        const auto& record = records[{id.PageNo, id.PageItemNo}];
        const auto key = ShortKey(record);
        char ref[6];
        WriteRecordRef(ref, id);
        // The record leaves the map only after this call, as the tree may still read it to find
        // the entry. A failed assertion leaves just this method, with model and records unchanged,
        // so callers test HasFatalFailure.
        ASSERT_TRUE(tree.DeleteEntry(0, key.data(), ref));
        model.erase(it);
        records.erase({id.PageNo, id.PageItemNo});
    }

    TZORRecordRef RefAt(const TZORKeyPath& path) {
        char ref[6];
        tree.GetEntry(0, path, nullptr, ref);
        return ReadRecordRef(ref);
    }

    // Draws its samples from the caller's generator, so changing the sample counts here also
    // changes the operations the random test performs afterwards.
    void CheckAll(std::mt19937& rng) {
        ASSERT_NO_THROW(tree.CheckIntegrity(0));
        ASSERT_EQ(tree.RootPageNo(), rootPageNo);
        ASSERT_EQ(store.PinnedCount(), 0);
        // Forward and backward scans give the model's order.
        std::vector<TZORRecordRef> expected;
        for (const auto& [rec, id] : model) expected.push_back(id);
        TZORKeyPath path;
        std::vector<TZORRecordRef> seen;
        if (tree.GetFirstPosition(0, path)) {
            do seen.push_back(RefAt(path));
            while (tree.GetNextPosition(0, path));
        }
        // Comparing sizes first keeps the indexing below within both vectors.
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(RefOrder(seen[i], expected[i]), 0)
                << "forward at " << i << ": " << Describe(seen[i]) << " / " << Describe(expected[i]);
        seen.clear();
        if (tree.GetLastPosition(0, path)) {
            do seen.push_back(RefAt(path));
            while (tree.GetPriorPosition(0, path));
        }
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(RefOrder(seen[i], expected[expected.size() - 1 - i]), 0) << "backward at " << i;
        // With no entries, model.size() - 1 would wrap around to a huge upper bound for the draw
        // below.
        if (model.empty()) return;
        // Record numbers both ways, for a sample of records.
        for (int k = 0; k < 20; ++k) {
            const size_t n = std::uniform_int_distribution<size_t>(0, model.size() - 1)(rng);
            auto it = std::next(model.begin(), qint64(n));
            const auto key = ShortKey(records[{it->second.PageNo, it->second.PageItemNo}]);
            char ref[6];
            WriteRecordRef(ref, it->second);
            // Key and reference together pick out one entry among equals, and path then serves as
            // the yardstick for the checks below.
            ASSERT_TRUE(tree.FindEntry(0, key.data(), ref, path));
            // Record numbers start at 1 while n starts at 0: the model's first entry has number 1.
            ASSERT_EQ(tree.GetRecNoByPosition(0, path), qint64(n) + 1);
            TZORKeyPath byNo;
            ASSERT_TRUE(tree.GetPositionByRecNo(0, qint64(n) + 1, byNo));
            ASSERT_EQ(byNo.Compare(path), 0);
            // Numbered positions survive a trip through their bitmap number.
            const qint32 max = tree.GetMaxEntriesPerPage();
            TZORKeyPath numbered;
            numbered.FillItemsByBitmapRecNo(path.GetBitmapRecNoByIndexPosition(max), max);
            ASSERT_TRUE(tree.ResolvePosition(0, numbered));
            ASSERT_EQ(numbered.Compare(path), 0);
        }
        // Searches by operator, first and last, against the model.
        for (int k = 0; k < 30; ++k) {
            const auto probe = RandomRecord(rng);
            const auto key = ShortKey(probe);
            for (TZORSearchCondition op :
                 {scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual}) {
                for (bool first : {true, false}) {
                    std::vector<TZORRecordRef> match;
                    for (const auto& [rec, id] : model) {
                        // Lower and greater refer to tree order, not to the size of the int. For a
                        // probe with int 5, a record with int 8 compares as -1 because the column
                        // descends, so it matches scLower.
                        const int c = ModelLess::Compare(rec, probe);
                        const bool ok = op == scNone || (op == scEqual && c == 0) ||
                                        (op == scLower && c < 0) || (op == scGreater && c > 0) ||
                                        (op == scLowerEqual && c <= 0) || (op == scGreaterEqual && c >= 0);
                        if (ok) match.push_back(id);
                    }
                    keyRef.MakeShortKeyFromRecordBuffer(probe.data(), std::vector<char>(key).data());
                    const bool found = tree.FindByCondition(0, first, key.data(), op, path);
                    ASSERT_EQ(found, !match.empty()) << "operator " << op << " first " << first;
                    if (found) {
                        // Matches were gathered in model order, so the front and back are the
                        // entries a first and a last search must reach, ties between equal keys
                        // included.
                        ASSERT_EQ(RefOrder(RefAt(path), first ? match.front() : match.back()), 0)
                            << "operator " << op << " first " << first;
                    }
                }
            }
        }
    }

    // For failure messages. The id must be in records; the string is read up to its zero
    // terminator.
    std::string Describe(const TZORRecordRef& id) {
        const auto& r = records[{id.PageNo, id.PageItemNo}];
        qint32 v;
        std::memcpy(&v, r.data() + 1, 4);
        return "(" + std::to_string(id.PageNo) + "," + std::to_string(id.PageItemNo) + ") " +
               ((r[0] & 1) ? std::string("null") : std::to_string(v)) + " '" +
               ((r[0] & 2) ? std::string("null") : std::string(r.data() + 5)) + "'";
    }

    // Twelve ints or NULL, and eleven strings that differ beyond case or NULL, give at most 13 *
    // 12 = 156 distinct keys, so thousands of entries hold long runs of equals. Many words share
    // "appl", which makes the cut column matter. The bound 12 must follow the size of words.
    std::vector<char> RandomRecord(std::mt19937& rng) {
        static const char* words[] = {"apple", "APPLE", "Applesauce", "applet", "apricot",
                                      "app",   "appl",  "banana",     "Banana", "cherry",
                                      "",      "zebra", "Apple pie"};
        const int i = std::uniform_int_distribution<int>(0, 12)(rng);
        const bool intNull = std::uniform_int_distribution<int>(0, 30)(rng) == 0;
        const bool strNull = std::uniform_int_distribution<int>(0, 30)(rng) == 0;
        return MakeRecord(intNull, std::uniform_int_distribution<int>(-3, 8)(rng), strNull, words[i]);
    }

    TZORMemoryIndexPageStore store;
    TZORRecordKeyRef keyRef;
    TZORBTreeIndexBase tree;
    qint32 rootPageNo = -1;
    std::map<std::pair<qint32, quint16>, std::vector<char>> records;
    Model model;
};

TEST_F(BTreeModelTest, RandomInsertsAndDeletesAgreeWithModel) {
    std::mt19937 rng(20261213);
    int maxDepth = 0;
    bool shrankToOneLevel = false;
    // Grow, shrink to nothing, grow again: splits and merges at every level, depth up and down.
    const int phases[][2] = {{30000, 85}, {25000, 20}, {8000, 0}, {37000, 70}};
    // Each phase is a number of operations and the percentage of inserts. The first leaves about
    // 30000 * (0.85 - 0.15) = 21000 entries, the second about 6000, and the third empties the
    // tree, after which forced inserts and deletes alternate.
    for (const auto& phase : phases) {
        for (int op = 0; op < phase[0]; ++op) {
            const bool insert = model.empty() || std::uniform_int_distribution<int>(0, 99)(rng) < phase[1];
            if (insert) {
                TZORRecordRef id;
                // Draws again until the id is unused, since records holds one record per id. There
                // are 406 * 201 = 81606 ids, far more than are ever in use at once, so this ends
                // quickly.
                do {
                    id = {std::uniform_int_distribution<qint32>(-5, 400)(rng),
                          quint16(std::uniform_int_distribution<int>(0, 200)(rng))};
                } while (records.count({id.PageNo, id.PageItemNo}));
                Insert(RandomRecord(rng), id);
            } else {
                const size_t n = std::uniform_int_distribution<size_t>(0, model.size() - 1)(rng);
                Delete(std::next(model.begin(), qint64(n)));
                if (HasFatalFailure()) return;
            }
            // Every operation changes the size by one and the phase lengths are even, so the size
            // is odd whenever op % 50 is 0. The extra checks on a small tree therefore meet
            // exactly one entry.
            if (op % 5000 == 4999 || (model.size() < 3 && op % 50 == 0)) {
                CheckAll(rng);
                if (HasFatalFailure()) return;
                TZORKeyPath path;
                if (tree.GetFirstPosition(0, path)) {
                    maxDepth = std::max(maxDepth, int(path.Count));
                    // Requiring an earlier depth above 2 keeps the small tree at the very start
                    // from counting as a shrunken one.
                    if (maxDepth > 2 && path.Count == 1) shrankToOneLevel = true;
                }
            }
        }
    }
    EXPECT_GE(maxDepth, 4);
    EXPECT_TRUE(shrankToOneLevel);
}

}  // namespace

namespace {
// Both strings begin with the same four letters and the ints are equal. Whole values put "appl"
// first, although its reference (2,1) is the greater; falling back on references after the cut
// part would put "apple" first.
TEST_F(BTreeModelTest, CutColumnOrdersByWholeValue) {
    Insert(MakeRecord(false, 8, false, "apple"), {1, 1});
    Insert(MakeRecord(false, 8, false, "appl"), {2, 1});
    std::mt19937 rng(1);
    CheckAll(rng);
}
}  // namespace

}  // namespace b_tree_model_test
