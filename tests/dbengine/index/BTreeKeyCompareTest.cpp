// Integer keys are compared inline during a search; the order must be exactly the general
// comparison's: NULL first, by value, descending columns reversed, only the compared columns.
#include "dbengine/EngineTestSupport.h"
#include "dbengine/index/ZORBTreeIndex.h"
#include "dbengine/index/ZORBTreeKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// For each operator, searching from the front and from the back: the tree finds the first or the
// last of the entries (Sorted, in the tree's order) that meets it, or none when none does.
// Meets(i, Operator) says whether entry i does.
template <class Meets>
void ExpectSearchesFind(TZORBTreeIndexBase& Tree, const char* Key, const std::vector<TZORRecordRef>& Sorted,
                        Meets&& meets) {
    for (TZORSearchCondition op : {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual}) {
        for (bool first : {true, false}) {
            qint64 expected = -1;
            for (size_t k = 0; k < Sorted.size(); ++k) {
                const size_t i = first ? k : Sorted.size() - 1 - k;
                if (meets(i, op)) {
                    expected = qint64(i);
                    break;
                }
            }
            TZORKeyPath path;
            const bool found = Tree.FindByCondition(0, first, Key, op, path);
            ASSERT_EQ(found, expected >= 0) << "op " << op << " first " << first;
            if (!found) continue;
            char ref[6];
            Tree.GetEntry(0, path, nullptr, ref);
            const TZORRecordRef got = ReadRecordRef(ref);
            EXPECT_EQ(got.PageNo, Sorted[size_t(expected)].PageNo) << "op " << op << " first " << first;
            EXPECT_EQ(got.PageItemNo, Sorted[size_t(expected)].PageItemNo) << "op " << op << " first " << first;
        }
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
        return enginetest::ConditionHolds(op, compare(e, null, value));
    };
    std::vector<TZORRecordRef> refs;
    for (const TEntry& e : entries) refs.push_back(e.Ref);
    for (int probeNo = 0; probeNo < 400; ++probeNo) {
        const bool null = probeNo % 50 == 0;
        const qint32 value = qint32(rng() % 70) * 1000 - 25000 + (probeNo % 3 == 0 ? 500 : 0);
        const std::vector<char> key = keyOf(null, value);
        SCOPED_TRACE(value);
        ExpectSearchesFind(tree, key.data(), refs,
                           [&](size_t i, TZORSearchCondition op) { return matches(entries[i], null, value, op); });
    }
    EXPECT_EQ(store.PinnedCount(), 0);
}

// Searches of a tree of one text column, compared inline, whose runs of equal keys are of every
// length from one entry to several pages: the first and last entry of a run are found from
// anywhere in it. The order expected is the general comparison's.
TEST(DirectKeyCompare, SearchesOfTextTreeWithRunsOfEveryLengthAgreeWithSortedList) {
    constexpr qint32 TextSize = 12;
    constexpr qint32 RecordSize = 1 + TextSize;
    TZORRecordKeyRef keyRef;
    keyRef.AssignColumns({{0, 1, TextSize, 0, bftVarchar, false, false}}, RecordSize,
                         [](qint32, const TZORRecordRef&, char*) { return false; });
    keyRef.SetReferenceSize(6);
    ASSERT_TRUE(TZORDirectKeyCompare(keyRef).Applies());
    TZORMemoryIndexPageStore store(512);
    TZORBTreeIndexBase tree(&store, &keyRef);
    tree.CreateTree(0);
    const auto keyOf = [&](const char* text) {
        char record[RecordSize] = {};
        if (text)
            std::strncpy(record + 1, text, TextSize - 1);
        else
            record[0] = 1;
        std::vector<char> key(size_t(keyRef.ShortKeySize()));
        keyRef.MakeShortKeyFromRecordBuffer(record, key.data());
        return key;
    };
    struct TEntry {
        std::vector<char> Key;
        TZORRecordRef Ref;
    };
    std::vector<TEntry> entries;
    std::vector<std::string> texts;
    std::mt19937 rng(2026);
    // Run lengths 1..64 and a few NULLs, inserted in random order.
    for (int v = 0; v < 64; ++v) {
        char text[TextSize] = {};
        std::snprintf(text, sizeof text, "k%03d", v * 3);
        texts.push_back(text);
        const int run = v % 2 ? v + 1 : 1 + int(rng() % 8);
        for (int k = 0; k < run; ++k) entries.push_back({keyOf(text), {}});
    }
    for (int k = 0; k < 5; ++k) entries.push_back({keyOf(nullptr), {}});
    std::shuffle(entries.begin(), entries.end(), rng);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].Ref = {qint32(i / 11), quint16(i % 11)};
        char ref[6];
        WriteRecordRef(ref, entries[i].Ref);
        tree.InsertEntry(0, entries[i].Key.data(), ref);
    }
    const auto compare = [&](const std::vector<char>& a, const std::vector<char>& b) {
        return Sign(keyRef.CompareShortKeys(a.data(), b.data(), false, 0, nullptr, nullptr));
    };
    std::sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
        const int c = compare(a.Key, b.Key);
        // Equal keys in the order of their references, as the tree keeps them.
        return c != 0 ? c < 0
                      : std::make_pair(a.Ref.PageNo, a.Ref.PageItemNo) < std::make_pair(b.Ref.PageNo, b.Ref.PageItemNo);
    });
    ASSERT_NO_THROW(tree.CheckIntegrity(0));
    TZORKeyPath deep;
    ASSERT_TRUE(tree.GetFirstPosition(0, deep));
    ASSERT_GE(deep.Count, 2);

    std::vector<TZORRecordRef> refs;
    for (const TEntry& e : entries) refs.push_back(e.Ref);
    // Every stored text, texts between and around them, and NULL.
    std::vector<std::vector<char>> probes{keyOf(nullptr), keyOf("a"), keyOf("k"), keyOf("z")};
    for (const std::string& t : texts) {
        probes.push_back(keyOf(t.c_str()));
        probes.push_back(keyOf((t + "0").c_str()));
    }
    for (const std::vector<char>& probe : probes) {
        SCOPED_TRACE(std::string(probe.data() + 1));
        ExpectSearchesFind(tree, probe.data(), refs, [&](size_t i, TZORSearchCondition op) {
            return enginetest::ConditionHolds(op, compare(entries[i].Key, probe));
        });
    }
    EXPECT_EQ(store.PinnedCount(), 0);
}

}  // namespace

}  // namespace b_tree_key_compare_test
