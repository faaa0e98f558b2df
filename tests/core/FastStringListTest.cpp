/*
 * Exercises FastStringList, a list of strings whose items can carry a set of numbered frequency
 * slots and a stored text. Cumulate finds or adds a word and updates its slots: slot 1 sums the
 * values, slot 2 counts contexts, slot 3 holds the last context and slot 4 the order of first
 * appearance. Sorting by text or by a slot moves each record with its string. Each test builds its
 * own lists, so no state passes between them.
 */
#include "core/FastStringList.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace fast_string_list_test {

namespace {

QStringList texts(const FastStringList& l) {
    return l.ToStringList();
}

TEST(FastStringList, CumulateCountsContextsOnceAndZeroAlways) {
    FastStringList l;
    int index = -1;
    // Slot 2 rises when the context differs from the last one, and at each zero: the first 1
    // counts, the second does not, then 2, 0 and 0 do, which gives 4. Slot 1 sums all five values.
    for (int context : {1, 1, 2, 0, 0}) index = l.Cumulate("word", context, 1.0);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(l.RecallFreq(0, 1), 5);
    EXPECT_EQ(l.RecallFreq(0, 2), 4);
    EXPECT_EQ(l.RecallFreq(0, 3), 0);
    EXPECT_EQ(l.RecallFreq(0, 4), 1);

    l.Cumulate("other", 7, 2.5);
    EXPECT_EQ(l.RecallFreq(1, 4), 2);  // order of first appearance
    EXPECT_EQ(l.RecallFreq(1, 1), 2.5);
    EXPECT_EQ(l.Cumulate("WORD", 9, 1.0), 0);  // case-insensitive by default
}

TEST(FastStringList, CumulateKeepsASortedListInOrder) {
    FastStringList l;
    l.SetSorted(true);
    for (const char* w : {"pear", "apple", "fig", "apple", "pear", "apple"}) l.Cumulate(w, 0, 1);
    EXPECT_EQ(texts(l), (QStringList{"apple", "fig", "pear"}));
    EXPECT_EQ(l.RecallFreq(0, 1), 3);
    // Slot 4 is the list size right after the first addition, whatever the sorted position.
    EXPECT_EQ(l.RecallFreq(0, 4), 2);
    EXPECT_EQ(l.RecallFreq(1, 4), 3);
    EXPECT_EQ(l.RecallFreq(2, 4), 1);
}

TEST(FastStringList, CumulateByIndexAndAddCumulate) {
    FastStringList l;
    l.Add("x");
    l.StoreFreq(0, 5, 0);  // creates a zeroed record
    // CumulateByIndex, unlike Cumulate, gives zero no special treatment: against a stored context
    // of 0 the value is added but slot 2 stays 0.
    l.CumulateByIndex(0, 0, 1);
    EXPECT_EQ(l.RecallFreq(0, 2), 0);  // context 0 equals the stored last context
    l.CumulateByIndex(0, 3, 1);
    EXPECT_EQ(l.RecallFreq(0, 2), 1);
    EXPECT_EQ(l.RecallFreq(0, 1), 2);

    const int added = l.AddCumulate("x", 4, 6);  // appended without lookup
    EXPECT_EQ(added, 1);
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.RecallFreq(1, 1), 6);
    EXPECT_EQ(l.RecallFreq(1, 2), 1);
    EXPECT_EQ(l.RecallFreq(1, 3), 4);
    EXPECT_EQ(l.RecallFreq(1, 4), 1);
}

TEST(FastStringList, RecallWithoutRecordOrIndex) {
    FastStringList l;
    l.Add("plain");
    EXPECT_EQ(l.RecallFreq(-1, 1), 0);
    EXPECT_EQ(l.RecallFreq(0, 1), 0);
    EXPECT_EQ(l.RecallFreq(5, 1), 0);
    EXPECT_EQ(l.RecallStr(-1), "");
    EXPECT_EQ(l.RecallStr(0), "");
    // The first text stored for an item stays; the later call changes nothing.
    l.StoreStr(0, "first");
    l.StoreStr(0, "second");
    EXPECT_EQ(l.RecallStr(0), "first");
    l.ClearAllS();
    EXPECT_EQ(l.Count(), 0);
}

TEST(FastStringList, SortFreqRoundsHalfToEvenAndOrdersTiesByText) {
    auto make = [](FastStringList& l) {
        const std::pair<const char*, double> items[] = {{"b25", 2.5}, {"c3", 3}, {"a2", 2}};
        for (const auto& [t, v] : items) l.StoreFreq(l.Add(t), 1, v);
    };
    FastStringList down;
    make(down);
    // Keys are whole numbers and 2.5 rounds to 2, so b25 ties with a2 and follows it by text in
    // both directions. Rounding up to 3 would put b25 ahead of c3 in the falling order.
    down.SortFreq(1, false);
    EXPECT_EQ(texts(down), (QStringList{"c3", "a2", "b25"}));
    EXPECT_FALSE(down.Sorted());
    EXPECT_EQ(down.RecallFreq(0, 1), 3);  // records travel with their texts

    FastStringList up;
    make(up);
    up.SortFreq(1, true);
    EXPECT_EQ(texts(up), (QStringList{"a2", "b25", "c3"}));

    FastStringList big;
    big.StoreFreq(big.Add("ten"), 1, 10);
    big.StoreFreq(big.Add("hundred"), 1, 100);
    big.StoreFreq(big.Add("negative"), 1, -4);  // held at the key's lower end
    big.SortFreq(1, false);
    EXPECT_EQ(texts(big), (QStringList{"hundred", "ten", "negative"}));
}

TEST(FastStringList, SortFreqCutsLongItems) {
    FastStringList l;
    l.StoreFreq(l.Add(QString(300, u'x')), 1, 1);
    l.SortFreq(1, true);
    EXPECT_EQ(l.Strings(0).size(), 255);
}

TEST(FastStringList, ComparisonIsByCodeWithAsciiFolding) {
    FastStringList unsorted;
    unsorted.Add("ALPHA");
    EXPECT_EQ(unsorted.IndexOf("alpha"), 0);
    unsorted.SetCaseSensitive(true);
    EXPECT_EQ(unsorted.IndexOf("alpha"), -1);

    FastStringList l;
    l.SetSorted(true);
    // Folding goes to upper case, since "_" (0x5F) lies after Z (0x5A) but before a (0x61); folded
    // to lower case, _under would come first.
    for (const char* w : {"_under", "zeta", "Beta", "alpha", "\xc3\x89t\xc3\xa9", "eta"})
        l.Add(QString::fromUtf8(w));
    // Letters before "_" in folded order; accented letters are not folded and sort by code.
    EXPECT_EQ(texts(l), (QStringList{"alpha", "Beta", "eta", "zeta", "_under",
                                     QString::fromUtf8("\xc3\x89t\xc3\xa9")}));
    int at = -1;
    EXPECT_TRUE(l.Find("ZETA", at));
    EXPECT_EQ(at, 3);
    EXPECT_FALSE(l.Find("gamma", at));
    EXPECT_EQ(at, 3);  // where it would be inserted
}

TEST(FastStringList, DuplicatesSettings) {
    FastStringList ignore;
    ignore.SetSorted(true);
    ignore.Add("a");
    EXPECT_EQ(ignore.Add("A"), 0);
    EXPECT_EQ(ignore.Count(), 1);

    FastStringList accept;
    accept.SetDuplicates(TDuplicates::dupAccept);
    accept.SetSorted(true);
    for (const char* w : {"b", "a", "b", "c", "b"}) accept.Add(w);
    int at = -1;
    EXPECT_TRUE(accept.Find("b", at));
    EXPECT_EQ(at, 1);  // the first of the equal items

    FastStringList reject;
    reject.SetDuplicates(TDuplicates::dupError);
    reject.SetSorted(true);
    reject.Add("a");
    EXPECT_THROW(reject.Add("a"), EStringListError);
    // A sorted list refuses an insert at a given position even for a new string.
    EXPECT_THROW(reject.Insert(0, "b"), EStringListError);
}

TEST(FastStringList, QuickSortOrdersManyItemsWithTheirRecords) {
    FastStringList l;
    for (int i = 0; i < 500; ++i) {
        // 7919 and 500 share no factor, so each number from 0 to 499 comes up once in scattered
        // order: 0, 419, 338 and so on. Four padded digits make text order equal numeric order.
        const int v = (i * 7919) % 500;
        l.StoreFreq(l.Add(QStringLiteral("w%1").arg(v, 4, 10, QLatin1Char('0'))), 1, v);
    }
    l.SetSorted(true);
    for (int i = 0; i < l.Count(); ++i) {
        ASSERT_EQ(l.Strings(i), QStringLiteral("w%1").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_EQ(l.RecallFreq(i, 1), i);
    }
}

TEST(FastStringList, DeleteAndClearRecords) {
    FastStringList l;
    l.Cumulate("a", 1, 1);
    l.Cumulate("b", 1, 1);
    l.ClearFreq(0);
    EXPECT_EQ(l.Count(), 2);
    EXPECT_FALSE(l.HasFreq(0));
    l.DeleteWithObject(1);
    EXPECT_EQ(texts(l), QStringList{"a"});
    EXPECT_THROW(l.Delete(3), EStringListError);
    l.ClearAll();
    EXPECT_EQ(l.Count(), 0);
}

TEST(FastStringList, TextSplitsEveryKindOfLineEnd) {
    FastStringList l;
    // A pair \r\n is one line end, so \r\n\r\n yields a single empty item. Text() ends every item
    // with \r\n, the last included.
    l.SetText("a\r\nb\nc\rd\r\n\r\ne");
    EXPECT_EQ(texts(l), (QStringList{"a", "b", "c", "d", "", "e"}));
    EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
}

}  // namespace

}  // namespace fast_string_list_test
