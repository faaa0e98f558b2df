// Tree pages, key paths and keys at their boundaries.
#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/index/ZORBTreeIndex.h"
#include "support/Sanitizers.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace b_tree_structure_test {

namespace {

using enginetest::NativeError;

// The key is the four bytes of v in the machine's own order. The vector returned is a temporary
// that lives until the end of the full expression, so callers pass PageKey(v).data() straight into
// the call and never keep the pointer.
std::vector<char> PageKey(qint32 v) {
    std::vector<char> k(4);
    std::memcpy(k.data(), &v, 4);
    return k;
}

// The tree holds pointers to store and keyRef, so both are declared before it: members are built
// in that order and destroyed in reverse. The constructor also creates the tree, so a root page
// exists before the first Insert.
struct PageTree {
    explicit PageTree(qint32 dataSize) : store(dataSize), tree(&store, &keyRef) { tree.CreateTree(0); }
    void Insert(qint32 v) {
        // Insert and Delete use the same two-byte reference, so the entries of one test differ
        // only in their keys.
        char ref[2] = {1, 0};
        tree.InsertEntry(0, PageKey(v).data(), ref);
    }
    bool Delete(qint32 v) {
        char ref[2] = {1, 0};
        return tree.DeleteEntry(0, PageKey(v).data(), ref);
    }
    // The path to the first entry has one item per level, which makes its Count the depth. An
    // empty tree has no first position and gives 0, although its root page still exists.
    int Depth() {
        TZORKeyPath p;
        return tree.GetFirstPosition(0, p) ? p.Count : 0;
    }
    TZORMemoryIndexPageStore store;
    TZORPageKeyRef keyRef;
    TZORBTreeIndexBase tree;
};

TEST(BTreeStructureTest, NewTreeHeaderIsAnEmptyRootLeaf) {
    PageTree t(128);
    TZORIndexPageHolder root(TZORBTreePage::GetIndexPage(&t.store, &t.keyRef, 0, t.tree.RootPageNo()));
    EXPECT_TRUE(root->IsRoot());
    EXPECT_TRUE(root->IsLeaf());
    EXPECT_EQ(root->LeftPageNo(), -1);
    EXPECT_EQ(root->RightPageNo(), -1);
    EXPECT_TRUE(root->HasKeys());
    EXPECT_FALSE(root->HasSuffixes());
    EXPECT_EQ(root->KeyPrefixSize(), 4);
    EXPECT_EQ(root->EntryCount(), 0);
    // The header takes 18 bytes, and with no page prefix the first entry follows it directly.
    EXPECT_EQ(root->GetPKey(0) - root->Data(), 18);
    // A page written with a prefix area and suffix pointers is still addressed correctly.
    root->SetPagePrefixSize(10);
    root->SetHasSuffixes(true);
    // With suffix pointers an entry grows from 4 + 2 to 12 bytes, so entry 2 starts at 18 + 10 +
    // 24 = 52.
    EXPECT_EQ(root->GetPKey(2) - root->Data(), 18 + 10 + 2 * (4 + 2 + 6));
    root->SetPagePrefixSize(0);
    root->SetHasSuffixes(false);
}


TEST(BTreeStructureTest, PageObjectsAreReusedOnlyOutsideTheSanitizer) {
    PageTree t(128);
    TZORBTreePage* first = TZORBTreePage::GetIndexPage(&t.store, &t.keyRef, 0, t.tree.RootPageNo());
    // Only the address is kept for the comparison; the page object itself must not be used once it
    // has been put back.
    const void* firstAddress = first;
    TZORBTreePage::PutIndexPage(first);
    TZORBTreePage* second = TZORBTreePage::GetIndexPage(&t.store, &t.keyRef, 0, t.tree.RootPageNo());
    // A kept object would hide a stale pointer to the first from the sanitizer; the heap does not
    // hand the same address out again while the sanitizer holds it back.
    if (!kSanitized)
        EXPECT_EQ(static_cast<const void*>(second), firstAddress);
    else
        EXPECT_NE(static_cast<const void*>(second), firstAddress);
    TZORBTreePage::PutIndexPage(second);
}

TEST(BTreeStructureTest, FullRootLeafSplitsIntoTwoLinkedLeaves) {
    // 18 + 6 * 6 = 54 bytes hold exactly six entries of 4 + 2 bytes.
    PageTree t(54);
    // Taken before the split, because the root must keep its page number while its entries move
    // down into two children.
    const qint32 rootNo = t.tree.RootPageNo();
    // Six entries fill the leaf; the seventh, key 60, forces the split into 3 and 4.
    for (qint32 v = 0; v < 7; ++v) t.Insert(v * 10);
    TZORIndexPageHolder root(TZORBTreePage::GetIndexPage(&t.store, &t.keyRef, 0, rootNo));
    ASSERT_FALSE(root->IsLeaf());
    ASSERT_EQ(root->EntryCount(), 2);
    TZORIndexPageHolder left(root->GetIndexPage(0, root->ChildPageNo(0)));
    TZORIndexPageHolder right(root->GetIndexPage(0, root->ChildPageNo(1)));
    EXPECT_EQ(left->EntryCount(), 3);
    EXPECT_EQ(right->EntryCount(), 4);
    EXPECT_EQ(left->RightPageNo(), right->PageNo());
    EXPECT_EQ(right->LeftPageNo(), left->PageNo());
    EXPECT_EQ(t.tree.RootPageNo(), rootNo);
    EXPECT_NO_THROW(t.tree.CheckIntegrity(0));
    // A broken sibling link is what the integrity check is for.
    right->SetLeftPageNo(99);
    EXPECT_EQ(NativeError([&] { t.tree.CheckIntegrity(0); }), 20033);
    right->SetLeftPageNo(left->PageNo());
}

TEST(BTreeStructureTest, DepthGrowsAndShrinksBackToOneLeaf) {
    PageTree t(54);
    // 37 shares no factor with 400, so each key from 0 to 399 is inserted exactly once, in
    // scattered order: 0, 37, 74 and so on. At six entries a leaf this needs at least 67 leaves.
    for (qint32 v = 0; v < 400; ++v) t.Insert((v * 37) % 400);
    EXPECT_GE(t.Depth(), 4);
    EXPECT_NO_THROW(t.tree.CheckIntegrity(0));
    // 53 has no common factor with 400 either, so every key is deleted once, in an order unlike
    // that of the inserts. Checking after each delete ties a broken page to the very step that
    // caused it.
    for (qint32 v = 0; v < 400; ++v) {
        ASSERT_TRUE(t.Delete((v * 53) % 400)) << v;
        ASSERT_NO_THROW(t.tree.CheckIntegrity(0)) << v;
    }
    EXPECT_FALSE(t.Delete(5));
    EXPECT_EQ(t.Depth(), 0);
    EXPECT_EQ(t.store.PageCount(), 1);  // only the root is left
    EXPECT_EQ(t.store.PinnedCount(), 0);
}

TEST(BTreeStructureTest, EmptyTreeFindsNothingForAnyOperator) {
    PageTree t(128);
    TZORKeyPath p;
    for (TZORSearchCondition op : {scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual})
        for (bool first : {true, false})
            EXPECT_FALSE(t.tree.FindByCondition(0, first, PageKey(1).data(), op, p)) << op;
    TZORIndexPageHolder root(TZORBTreePage::GetIndexPage(&t.store, &t.keyRef, 0, t.tree.RootPageNo()));
    // An empty leaf has no entry 0, so the delete is refused with an error.
    EXPECT_EQ(NativeError([&] { root->LeafController().DeleteEntry(0); }), 20025);
    TZORKeyPath path;
    EXPECT_EQ(NativeError([&] { root->InsertNodeEntry(0, nullptr, "\0\0\0\0", path); }), 20020);
}

TEST(BTreeStructureTest, KeyPathCompareAndPercents) {
    TZORKeyPath a, b;
    // The arguments are page number, entry number and entry count.
    a.AddItem(1, 2, 5);
    a.AddItem(7, 3, 10);
    b.Assign(a);
    EXPECT_EQ(a.Compare(b), 0);
    b.Items[1].EntryNo = 4;
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_EQ(b.Compare(a), 1);
    // Equal entry numbers under the same parent entry must lead to the same page. Pages 7 and 8 at
    // entry 3 therefore cannot belong to one tree, and Compare raises an error instead of choosing
    // an order. Paths of different length are refused too, with their own code.
    b.Items[1].PageNo = 8;
    b.Items[1].EntryNo = 3;
    EXPECT_EQ(NativeError([&] { a.Compare(b); }), 20052);
    b.DeleteLastItem();
    EXPECT_EQ(NativeError([&] { a.Compare(b); }), 20051);

    TZORKeyPath single;
    single.AddItem(0, 5, 10);
    // The result is a fraction, not a value up to 100: entry 5 of 10 gives 0.5.
    EXPECT_DOUBLE_EQ(single.GetApproxRecNoInPercents(), 0.5);
    single.Items[0].EntryNo = 0;
    EXPECT_DOUBLE_EQ(single.GetApproxRecNoInPercents(), 0.0);
}

TEST(BTreeStructureTest, BitmapNumbersAreExactForDeepPaths) {
    struct Case {
        qint32 maxEntries;
        std::vector<qint32> entries;
    };
    const Case cases[] = {
        {10, {0}},
        {10, {3, 0, 9}},
        // Beyond 2^24, where single-precision powers lose the low digits.
        {255, {200, 17, 254, 3}},
        {1000, {999, 0, 1, 998, 500}},
    };
    for (const Case& c : cases) {
        TZORKeyPath p;
        for (qint32 e : c.entries) p.AddItem(1, e, c.maxEntries);
        // Five levels of 1000 entries allow 10^15 positions, hence the 64-bit number. The way back
        // gets only this number and the entry limit, so the depth must be recoverable from them.
        const qint64 n = p.GetBitmapRecNoByIndexPosition(c.maxEntries);
        TZORKeyPath back;
        back.FillItemsByBitmapRecNo(n, c.maxEntries);
        ASSERT_EQ(back.Count, p.Count);
        for (qint32 i = 0; i < p.Count; ++i)
            EXPECT_EQ(back.Items[i].EntryNo, p.Items[i].EntryNo) << c.maxEntries << " level " << i;
        // Neighbouring positions keep distinct, ordered numbers.
        p.Items[p.Count - 1].EntryNo += p.Items[p.Count - 1].EntryNo < c.maxEntries - 1 ? 1 : -1;
        // The last level has moved up one entry, or down where it already stood at the limit: with
        // 10 entries, 9 became 8 and 0 became 1.
        EXPECT_NE(p.GetBitmapRecNoByIndexPosition(c.maxEntries), n);
    }
}

TEST(BTreeStructureTest, ReferencesCompareAsRecordIdsOrBytes) {
    char a[6], b[6];
    // Six bytes are compared as a record id, page number first: page 2 sorts before page 10
    // although its second number, 7, is larger than 1.
    WriteRecordRef(a, {2, 7});
    WriteRecordRef(b, {10, 1});
    EXPECT_EQ(TZORBTreeKeyRef::CompareReferences(a, b, 6), -1);
    WriteRecordRef(a, {-1, 9});
    WriteRecordRef(b, {0, 0});
    EXPECT_EQ(TZORBTreeKeyRef::CompareReferences(a, b, 6), -1);  // page numbers are signed
    // As signed characters 0x80 would be negative and sort first. The cast is needed because 0x80
    // does not fit a signed char inside braces.
    const char x[2] = {char(0x80), 0}, y[2] = {0x01, 0x01};
    EXPECT_EQ(TZORBTreeKeyRef::CompareReferences(x, y, 2), 1);  // unsigned bytes
}

TEST(BTreeStructureTest, CutColumnSizes) {
    TZORRecordKeyRef k;
    // Only the first column is cut. Its short size is 10 + 1 + 2 = 13 against 100 + 1 = 101 in
    // full; the second takes 4 + 1 = 5 in both. The keys total 13 + 5 = 18 and 101 + 5 = 106.
    k.AssignColumns({{0, 1, 100, 10, bftVarchar, false, false}, {1, 101, 4, 0, bftSignedInt32, true, false}},
                    105, nullptr);
    ASSERT_EQ(k.PartCount(), 2);
    EXPECT_EQ(k.Parts()[0].ShortSize, 13);
    EXPECT_EQ(k.Parts()[0].FullSize, 101);
    EXPECT_EQ(k.Parts()[0].AddedSize, 2);
    EXPECT_EQ(k.Parts()[1].OffsetInShortKeyBuffer, 13);
    EXPECT_EQ(k.Parts()[1].OffsetInFullKeyBuffer, 101);
    EXPECT_EQ(k.ShortKeySize(), 18);
    EXPECT_EQ(k.FullKeySize(), 106);
}

}  // namespace

namespace {

// A stored page whose header claims more than the page holds is refused when it is loaded, before
// any entry is read.
TEST(BTreeStructureTest, DamagedPageHeadersRaiseTheCorruptDatabaseError) {
    struct TDamage {
        const char* Name;
        int Offset;
        quint16 Value;
    };
    const TDamage damages[] = {
        {"entry count", 14, 60000},
        {"key prefix size", 12, 5000},
        {"page prefix size", 16, 60000},
    };
    for (const TDamage& d : damages) {
        SCOPED_TRACE(d.Name);
        PageTree t(128);
        // Five entries take 18 + 5 * 6 = 48 of 128 bytes, so the root is still the only leaf and
        // every access meets the damaged header.
        for (qint32 v = 1; v <= 5; ++v) t.Insert(v);
        const qint32 root = t.tree.RootPageNo();
        {
            // The inner scope releases the page before the tree loads it again, since the header
            // is checked on loading.
            TZORIndexPageHolder page(TZORBTreePage::GetIndexPage(&t.store, &t.keyRef, 0, root));
            qToLittleEndian<quint16>(d.Value, page->Data() + d.Offset);
        }
        TZORKeyPath path;
        EXPECT_EQ(NativeError([&] { t.tree.GetFirstPosition(0, path); }), ZORCorruptDatabaseCode);
        EXPECT_EQ(NativeError([&] { t.Insert(9); }), ZORCorruptDatabaseCode);
        // A refused load must give up its pin as well, on the read and on the insert.
        EXPECT_EQ(t.store.PinnedCount(), 0);
    }
}

}  // namespace

}  // namespace b_tree_structure_test
