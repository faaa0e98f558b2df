// Integer keys are compared inline during a search; the order must be exactly the general
// comparison's: NULL first, by value, descending columns reversed, only the compared columns.
#include "dbengine/index/ZORBTreeIndex.h"
#include "dbengine/index/ZORBTreeKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace b_tree_key_compare_test {

namespace {

int Sign(int r) {
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Bytes a column of the type takes in the record.
qint32 SizeOf(TZORBaseFieldType Type) {
    switch (Type) {
        case bftSignedInt8:
        case bftUnsignedInt8:
            return 1;
        case bftSignedInt16:
        case bftUnsignedInt16:
            return 2;
        case bftSignedInt64:
            return 8;
        case bftVarchar:
            return 12;
        default:
            return 4;
    }
}

struct TLayout {
    const char* Name;
    std::vector<TZORBaseFieldType> Types;
    std::vector<bool> Descending;
    qint32 CompareFieldCount;  // 0: all columns
    qint32 CutStringTo;        // bytes kept of a string column in the short key; 0: whole
    bool DirectExpected;
};

const TLayout Layouts[] = {
    {"OneInt32", {bftSignedInt32}, {false}, 0, 0, true},
    {"OneInt32Descending", {bftSignedInt32}, {true}, 0, 0, true},
    {"EverySize", {bftSignedInt8, bftUnsignedInt16, bftSignedInt64, bftUnsignedInt32}, {false, true, false, true}, 0, 0,
     true},
    {"SmallTypes", {bftUnsignedInt8, bftSignedInt16, bftSignedInt32}, {true, false, false}, 0, 0, true},
    {"IntegerBeforeStringNarrowed", {bftSignedInt32, bftVarchar}, {false, false}, 1, 0, true},
    {"SecondColumnInt32", {bftSignedInt16, bftSignedInt32}, {false, false}, 0, 0, true},
    {"WithString", {bftSignedInt32, bftVarchar}, {false, false}, 0, 0, true},  // whole texts compare inline too
    {"CutString", {bftVarchar}, {false}, 0, 5, false},
};

class KeyCompareTest : public ::testing::TestWithParam<TLayout> {
protected:
    void SetUp() override {
        const TLayout& l = GetParam();
        std::vector<TZORKeyColumnDef> cols;
        qint32 offset = 1;  // one byte of null flags first
        for (size_t i = 0; i < l.Types.size(); ++i) {
            TZORKeyColumnDef c;
            c.FieldNo = qint32(i);
            c.OffsetInRecordBuffer = offset;
            c.DataSize = SizeOf(l.Types[i]);
            c.MaxIndexedSize = l.Types[i] == bftVarchar ? l.CutStringTo : 0;
            c.DataType = l.Types[i];
            c.Descending = l.Descending[i];
            cols.push_back(c);
            offset += c.DataSize;
        }
        recordSize = offset;
        keyRef.AssignColumns(cols, recordSize, [](qint32, const TZORRecordRef&, char*) { return false; });
        keyRef.SetReferenceSize(6);
        if (l.CompareFieldCount > 0) keyRef.SetCompareFieldCount(l.CompareFieldCount);
    }

    // Values near the edges of each type and small ones, so that equal values are common.
    std::vector<char> RandomKey(std::mt19937& rng) {
        std::vector<char> record(size_t(recordSize), 0);
        for (const TZORKeyPart& p : keyRef.Parts()) {
            if (rng() % 6 == 0) {
                record[0] = char(record[0] | (1 << p.FieldNo));
                continue;
            }
            char* at = record.data() + p.OffsetInRecordBuffer;
            if (p.DataType == bftVarchar) {
                const std::string s = std::string(1 + rng() % 3, char('a' + rng() % 3));
                std::memcpy(at, s.data(), s.size());
                continue;
            }
            static const qint64 edges[] = {0, 1, -1, 127, -128, 255, 32767, -32768, 65535,
                                           std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::min(),
                                           std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
            const qint64 v = rng() % 2 ? edges[rng() % std::size(edges)] : qint64(rng() % 7) - 3;
            std::memcpy(at, &v, size_t(p.ShortSize - 1));  // the low bytes: little-endian
        }
        std::vector<char> key(size_t(keyRef.ShortKeySize()), 0);
        keyRef.MakeShortKeyFromRecordBuffer(record.data(), key.data());
        return key;
    }

    TZORRecordKeyRef keyRef;
    qint32 recordSize = 0;
};

TEST_P(KeyCompareTest, DirectComparisonAgreesWithGeneralOne) {
    const TZORDirectKeyCompare direct(keyRef);
    ASSERT_EQ(direct.Applies(), GetParam().DirectExpected);
    if (!direct.Applies()) return;
    std::mt19937 rng(4242);
    std::vector<std::vector<char>> keys;
    for (int i = 0; i < 300; ++i) keys.push_back(RandomKey(rng));
    for (const auto& a : keys)
        for (const auto& b : keys)
            ASSERT_EQ(direct(a.data(), b.data()),
                      Sign(keyRef.CompareShortKeys(a.data(), b.data(), true, 0, nullptr, nullptr)));
}

std::string LayoutName(const ::testing::TestParamInfo<TLayout>& info) {
    return info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyCompareTest, ::testing::ValuesIn(Layouts), LayoutName);

TEST(DirectKeyCompare, PageNumbersAsSignedIntegers) {
    TZORPageKeyRef keyRef;
    const TZORDirectKeyCompare direct(keyRef);
    ASSERT_TRUE(direct.Applies());
    const qint32 values[] = {0, 1, -1, 70000, -70000, std::numeric_limits<qint32>::max(),
                             std::numeric_limits<qint32>::min()};
    for (qint32 a : values)
        for (qint32 b : values) {
            char ka[4], kb[4];
            qToLittleEndian<qint32>(a, ka);
            qToLittleEndian<qint32>(b, kb);
            EXPECT_EQ(direct(ka, kb), Sign(keyRef.CompareShortKeys(ka, kb, false, 0, nullptr, nullptr)));
        }
}

// Searches of a deep tree of one int32 column (NULLs and long runs of equal values) against a
// sorted list: every operator, from the front and from the back.
TEST(DirectKeyCompare, SearchesOfIntegerTreeAgreeWithSortedList) {
    constexpr qint32 RecordSize = 5;
    TZORRecordKeyRef keyRef;
    keyRef.AssignColumns({{0, 1, 4, 0, bftSignedInt32, false, false}}, RecordSize,
                         [](qint32, const TZORRecordRef&, char*) { return false; });
    keyRef.SetReferenceSize(6);
    TZORMemoryIndexPageStore store(128);
    TZORBTreeIndexBase tree(&store, &keyRef);
    tree.CreateTree(0);

    struct TEntry {
        bool Null;
        qint32 Value;
        TZORRecordRef Ref;
    };
    const auto keyOf = [&](bool null, qint32 value) {
        char record[RecordSize] = {};
        record[0] = null ? 1 : 0;
        std::memcpy(record + 1, &value, 4);
        std::vector<char> key(size_t(keyRef.ShortKeySize()));
        keyRef.MakeShortKeyFromRecordBuffer(record, key.data());
        return key;
    };
    // NULL first, then by value, then by reference: the tree's order.
    const auto less = [](const TEntry& a, const TEntry& b) {
        if (a.Null != b.Null) return a.Null;
        if (!a.Null && a.Value != b.Value) return a.Value < b.Value;
        if (a.Ref.PageNo != b.Ref.PageNo) return a.Ref.PageNo < b.Ref.PageNo;
        return a.Ref.PageItemNo < b.Ref.PageItemNo;
    };
    std::mt19937 rng(99);
    std::vector<TEntry> entries;
    for (qint32 i = 0; i < 4000; ++i) {
        const bool null = rng() % 40 == 0;
        const qint32 value = qint32(rng() % 60) * 1000 - 20000;
        TEntry e{null, null ? 0 : value, {i / 7, quint16(i % 7)}};
        char ref[6];
        WriteRecordRef(ref, e.Ref);
        tree.InsertEntry(0, keyOf(e.Null, e.Value).data(), ref);
        entries.push_back(e);
    }
    std::sort(entries.begin(), entries.end(), less);
    ASSERT_NO_THROW(tree.CheckIntegrity(0));
    TZORKeyPath probe;
    ASSERT_TRUE(tree.GetFirstPosition(0, probe));
    ASSERT_GE(probe.Count, 3);

    // -1, 0, 1: the entry against the probe key.
    const auto compare = [](const TEntry& e, bool null, qint32 value) {
        if (e.Null || null) return e.Null == null ? 0 : (e.Null ? -1 : 1);
        return e.Value < value ? -1 : (e.Value > value ? 1 : 0);
    };
    const auto matches = [&](const TEntry& e, bool null, qint32 value, TZORSearchCondition op) {
        const int c = compare(e, null, value);
        switch (op) {
            case scEqual:
                return c == 0;
            case scLower:
                return c < 0;
            case scGreater:
                return c > 0;
            case scLowerEqual:
                return c <= 0;
            case scGreaterEqual:
                return c >= 0;
            default:
                return true;
        }
    };
    const TZORSearchCondition ops[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
    for (int probeNo = 0; probeNo < 400; ++probeNo) {
        const bool null = probeNo % 50 == 0;
        const qint32 value = qint32(rng() % 70) * 1000 - 25000 + (probeNo % 3 == 0 ? 500 : 0);
        const std::vector<char> key = keyOf(null, value);
        for (TZORSearchCondition op : ops) {
            for (bool first : {true, false}) {
                const TEntry* expected = nullptr;
                if (first) {
                    for (const TEntry& e : entries)
                        if (matches(e, null, value, op)) {
                            expected = &e;
                            break;
                        }
                } else {
                    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
                        if (matches(*it, null, value, op)) {
                            expected = &*it;
                            break;
                        }
                }
                TZORKeyPath path;
                const bool found = tree.FindByCondition(0, first, key.data(), op, path);
                ASSERT_EQ(found, expected != nullptr) << "op " << op << " first " << first << " value " << value;
                if (!found) continue;
                char ref[6];
                tree.GetEntry(0, path, nullptr, ref);
                const TZORRecordRef got = ReadRecordRef(ref);
                EXPECT_EQ(got.PageNo, expected->Ref.PageNo) << "op " << op << " first " << first << " value " << value;
                EXPECT_EQ(got.PageItemNo, expected->Ref.PageItemNo);
            }
        }
    }
    EXPECT_EQ(store.PinnedCount(), 0);
}

}  // namespace

}  // namespace b_tree_key_compare_test
