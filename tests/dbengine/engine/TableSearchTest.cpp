// Searches of a disk table through the table data: the merge of key bounds checked against what
// the bounds admit, the choice of scan, every scan strategy against a brute-force evaluation of
// random filters (forwards and backwards, with and without the record bitmap), DISTINCT, record
// numbers in filtered views, Locate and FindKey, and a filtered view of a four-level index.
#include "dbengine/engine/ZORTableSearch.h"

#include "SearchTestSupport.h"
#include "support/TempDir.h"

#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/engine/ZORPreparedSearch.h"
#include "dbengine/engine/ZORRecordBitmap.h"
#include "dbengine/expr/ZORScanConditions.h"
#include "dbengine/expr/ZORExprNodes.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/index/ZORBTree.h"
#include "dbengine/engine/ZORBTreeRecordIndex.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <random>
#include <set>
#include <string>
#include <ostream>
#include <vector>

// Record ids compare and print by their two parts here; the engine compares them only through a
// record manager.
inline bool operator==(const TZORPageItemID& A, const TZORPageItemID& B) {
    return A.PageNo == B.PageNo && A.PageItemNo == B.PageItemNo;
}

inline std::ostream& operator<<(std::ostream& Out, const TZORPageItemID& ID) {
    return Out << ID.PageNo << ':' << ID.PageItemNo;
}

namespace table_search_test {

namespace {

using searchtest::TSearchCursor;
using searchtest::TSearchTable;

// ---- the merge table, checked against the records the bounds admit ------------------------------

// A bound on keys of two columns: compare(record, key) on KeyFields columns.
struct TBound {
    TZORSearchCondition Op;
    qint32 KeyFields;
    std::array<int, 2> Key;
};

int CompareOn(const std::array<int, 2>& X, const std::array<int, 2>& Key, qint32 Fields) {
    for (qint32 i = 0; i < Fields; ++i)
        if (X[size_t(i)] != Key[size_t(i)]) return X[size_t(i)] < Key[size_t(i)] ? -1 : 1;
    return 0;
}

bool Admits(const TBound& B, const std::array<int, 2>& X) {
    const int c = CompareOn(X, B.Key, B.KeyFields);
    switch (B.Op) {
        case scEqual: return c == 0;
        case scLower: return c < 0;
        case scGreater: return c > 0;
        case scLowerEqual: return c <= 0;
        case scGreaterEqual: return c >= 0;
        default: return false;
    }
}

TEST(ConditionMergeTest, EveryMergedBoundAdmitsExactlyWhatBothAdmitted) {
    const TZORSearchCondition ops[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
    std::vector<std::array<int, 2>> domain;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) domain.push_back({x, y});
    std::vector<TBound> bounds;
    for (TZORSearchCondition op : ops)
        for (qint32 k = 1; k <= 2; ++k)
            for (int x = 0; x < 4; ++x)
                for (int y = 1; y < 3; ++y) bounds.push_back({op, k, {x, k == 2 ? y : 0}});
    int merged = 0;
    for (const TBound& a : bounds)
        for (const TBound& b : bounds) {
            if (!ZORCanBeCorrectlyMerged(a.Op, a.KeyFields, b.Op, b.KeyFields)) continue;
            const qint32 m = std::min(a.KeyFields, b.KeyFields);
            const TZORConditionMerge outcome =
                ZORMergeSearchConditions(a.Op, b.Op, CompareOn(a.Key, b.Key, m), a.KeyFields, b.KeyFields);
            if (outcome == cmBoth) continue;
            ++merged;
            std::optional<TBound> result;
            const TBound& fewer = a.KeyFields <= b.KeyFields ? a : b;
            const TBound& more = a.KeyFields >= b.KeyFields ? a : b;
            switch (outcome) {
                case cmKeepA: result = a; break;
                case cmTakeB: result = b; break;
                case cmFewer: result = fewer; break;
                case cmMore: result = more; break;
                case cmEqual: result = TBound{scEqual, more.KeyFields, more.Key}; break;
                default: break;
            }
            for (const auto& x : domain) {
                const bool both = Admits(a, x) && Admits(b, x);
                const bool says = result ? Admits(*result, x) : false;
                ASSERT_EQ(says, both) << "A op " << a.Op << " k" << a.KeyFields << " (" << a.Key[0] << ","
                                      << a.Key[1] << ")  B op " << b.Op << " k" << b.KeyFields << " (" << b.Key[0]
                                      << "," << b.Key[1] << ")  outcome " << outcome << " at (" << x[0] << ","
                                      << x[1] << ")";
            }
        }
    EXPECT_GT(merged, 1000);
}

TEST(ConditionMergeTest, NamedCases) {
    EXPECT_EQ(ZORMergeSearchConditions(scGreaterEqual, scLowerEqual, 0, 1, 1), cmEqual);
    EXPECT_EQ(ZORMergeSearchConditions(scLowerEqual, scGreaterEqual, 0, 1, 1), cmEqual);
    EXPECT_EQ(ZORMergeSearchConditions(scEqual, scGreater, -1, 1, 1), cmEmpty);
    EXPECT_EQ(ZORMergeSearchConditions(scEqual, scNone, 0, 1, 1), cmBoth);
    EXPECT_FALSE(ZORCanBeCorrectlyMerged(scEqual, 1, scLower, 2));
    EXPECT_TRUE(ZORCanBeCorrectlyMerged(scEqual, 2, scLower, 1));
}

// ---- sparse bits --------------------------------------------------------------------------------

TEST(RecordBitmapTest, BitNumbersBeyondThirtyTwoBitsStayExact) {
    TZORSparseBits bits;
    const qint64 base = qint64(1) << 40;
    bits.SetSize(base + 100000);
    const std::vector<qint64> set = {3, 64, 4095, 4096, base - 1, base, base + 1, base + 65, base + 99999};
    for (qint64 b : set) bits.Set(b, true);
    EXPECT_EQ(bits.Count(), qint64(set.size()));
    for (size_t i = 0; i < set.size(); ++i) {
        EXPECT_TRUE(bits.Get(set[i]));
        EXPECT_FALSE(bits.Get(set[i] + 1 == (i + 1 < set.size() ? set[i + 1] : -1) ? -5 : set[i] + 2));
        EXPECT_EQ(bits.Rank(set[i]), qint64(i));
        EXPECT_EQ(bits.Select(qint64(i)), set[i]);
    }
    qint64 found = -1;
    std::vector<qint64> forward, backward;
    for (bool restart = true; bits.Find(restart, true, found, found); restart = false) forward.push_back(found);
    for (bool restart = true; bits.Find(restart, false, found, found); restart = false) backward.push_back(found);
    EXPECT_EQ(forward, set);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, set);
    EXPECT_TRUE(bits.Find(false, true, base - 2, found));
    EXPECT_EQ(found, base - 1);
    EXPECT_TRUE(bits.Find(false, false, base, found));
    EXPECT_EQ(found, base - 1);
    bits.SetSize(base + 1);
    EXPECT_EQ(bits.Count(), 6);
    EXPECT_FALSE(bits.Find(false, true, base, found));
    bits.Set(base - 1, false);
    EXPECT_EQ(bits.Select(4), base);
}

TEST(RecordBitmapTest, SetAllAndShrink) {
    TZORSparseBits bits;
    bits.SetSize(10000);
    bits.SetAll();
    EXPECT_EQ(bits.Count(), 10000);
    EXPECT_EQ(bits.Rank(9999), 9999);
    EXPECT_EQ(bits.Select(5000), 5000);
    bits.SetSize(4100);
    EXPECT_EQ(bits.Count(), 4100);
    qint64 found = -1;
    EXPECT_TRUE(bits.Find(true, false, 0, found));
    EXPECT_EQ(found, 4099);
}

// Setting bits remembers the block it changed last: a block emptied and dropped, the whole set
// cleared or shrunk, or a copy taken must never leave it pointing at a block that is gone or is
// another set's.
TEST(RecordBitmapTest, BlocksDroppedBetweenSetsAreMadeAgain) {
    TZORSparseBits bits;
    bits.SetSize(3 * TZORSparseBits::BlockBits);
    const qint64 second = TZORSparseBits::BlockBits + 5;
    bits.Set(7, true);
    bits.Set(7, false);  // the first block is dropped
    bits.Set(8, true);
    EXPECT_TRUE(bits.Get(8));
    EXPECT_FALSE(bits.Get(7));
    bits.Set(second, true);
    bits.SetSize(TZORSparseBits::BlockBits);  // the second block is dropped
    bits.SetSize(3 * TZORSparseBits::BlockBits);
    bits.Set(second + 1, true);
    EXPECT_FALSE(bits.Get(second));
    EXPECT_TRUE(bits.Get(second + 1));
    EXPECT_EQ(bits.Count(), 2);

    TZORSparseBits copy(bits);
    copy.Set(second + 2, true);
    bits.Set(second + 3, true);
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(bits.Count(), 3);
    EXPECT_FALSE(bits.Get(second + 2));
    EXPECT_FALSE(copy.Get(second + 3));
    copy = bits;
    copy.Set(9, true);
    EXPECT_FALSE(bits.Get(9));
    EXPECT_TRUE(copy.Get(second + 3));

    bits.Clear();
    bits.SetSize(TZORSparseBits::BlockBits);
    bits.Set(8, true);
    EXPECT_EQ(bits.Count(), 1);
    EXPECT_TRUE(bits.Get(8));
}

// ---- a table to search ----------------------------------------------------------------------------

struct TRow {
    qint32 ID = 0;
    std::optional<qint32> A;
    qint32 B = 0;
    qint32 C = 0;
    std::string S;
};

// Table T: ID, A (may be null), B, C integers and S string(12). Indexes: PK on ID, IA on A, IB on
// B, IAB on (A, B), IAD on A descending, IS on S without regard to case.
class TableSearchTest : public kvtest::TempDirTest {
protected:
    void Create(quint16 PageSize = 4096, qint32 SSize = 12) {
        pm = std::make_unique<disktest::TFailingPageManager>();
        pm->CreateAndOpenDatabase(path("t.db"), {}, PageSize);
        database = std::make_unique<disktest::TTestDatabaseData>(pm.get());
        table = std::make_unique<TSearchTable>(database.get(), "T");
        table->AddField("ID", aftInteger);
        table->AddField("A", aftInteger);
        table->AddField("B", aftInteger);
        table->AddField("C", aftInteger);
        table->AddField("S", aftString, SSize);
        table->Start(1, true);
        cursor = std::make_unique<TSearchCursor>(table.get(), &session);
        AddIndex("PK", {"ID"}, {}, true);
        AddIndex("IA", {"A"});
        AddIndex("IB", {"B"});
        AddIndex("IAB", {"A", "B"});
        AddIndex("IAD", {"A"}, {"DESC"});
        AddIndex("IS", {"S"}, {"ASC"}, false, {"NO_CASE"});
        pm->ApplyChanges(1);
    }
    void TearDown() override {
        cursor.reset();
        table.reset();
        database.reset();
        if (pm) pm->CancelChanges(1);
        pm.reset();
    }

    qint32 AddIndex(const QString& Name, const QStringList& Fields, QStringList Asc = {}, bool Unique = false,
                    QStringList Cases = {}) {
        TZORIndexDef def;
        def.SetName(Name);
        while (Asc.size() < Fields.size()) Asc << "ASC";
        while (Cases.size() < Fields.size()) Cases << "CASE";
        def.AssignByNames(Fields, Asc, Cases);
        def.SetUnique(Unique);
        const qint32 id = table->IndexManager()->CreateIndex(cursor.get(), &def);
        ids[Name] = id;
        return id;
    }

    void Fill(char* Buffer, const TRow& Row) const {
        const TZORFieldDefs& defs = table->FFieldDefs;
        std::memset(Buffer, 0, size_t(cursor->RecordBufferSize()));
        const qint32 a = Row.A.value_or(0);
        const qint32* values[] = {&Row.ID, &a, &Row.B, &Row.C};
        for (int i = 0; i < 4; ++i) {
            std::memcpy(Buffer + defs.GetDef(i)->MemoryOffset(), values[i], 4);
            SetNullFlag(false, i, Buffer);
        }
        SetNullFlag(!Row.A, 1, Buffer);
        SetNullFlag(Row.S.empty(), 4, Buffer);
        std::memcpy(Buffer + defs.GetDef(4)->MemoryOffset(), Row.S.data(), Row.S.size());
    }
    qint32 IntOf(const char* Buffer, int Field) const {
        qint32 v;
        std::memcpy(&v, Buffer + table->FFieldDefs.GetDef(Field)->MemoryOffset(), 4);
        return v;
    }
    TZORPageItemID Insert(const TRow& Row) {
        Fill(cursor->FCurrentRecordBuffer, Row);
        table->InsertRecord(cursor.get());
        rows.push_back(Row);
        return cursor->CurrentRecordID;
    }

    static TRow RandomRow(std::mt19937& rng, qint32 ID) {
        TRow r;
        r.ID = ID;
        if (rng() % 20 != 0) r.A = qint32(rng() % 10);
        r.B = qint32(rng() % 30);
        r.C = qint32(rng() % 5);
        static const char letters[] = "aBc";
        const int n = int(rng() % 4);
        for (int i = 0; i < n; ++i) r.S += letters[rng() % 3];
        return r;
    }

    // The records in the order of an index (-1: physical), read past the searches.
    std::vector<TZORPageItemID> Order(qint32 IndexID) {
        std::vector<TZORPageItemID> out;
        std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
        TZORNavigationInfo info;
        info.IndexID = IndexID;
        info.GetRecordMode = grmNext;
        info.FirstPosition = true;
        info.RecordBuffer = buffer.data();
        for (;;) {
            if (IndexID == -1)
                table->FRecordManager->GetRecordBuffer(1, info);
            else
                table->IndexManager()->GetRecordBuffer(1, info, nullptr, 0);
            if (info.GetRecordResult != grrOK) break;
            info.FirstPosition = false;
            out.push_back(info.RecordID);
        }
        return out;
    }
    bool Read(const TZORPageItemID& ID, char* Buffer) {
        TZORNavigationInfo info;
        info.RecordID = ID;
        info.RecordBuffer = Buffer;
        table->FRecordManager->GetRecordBuffer(1, info);
        return info.GetRecordResult == grrOK;
    }

    // What the cursor should see: its order, its range and its filter, tested record by record.
    std::vector<TZORPageItemID> BruteForce() {
        std::vector<TZORPageItemID> out;
        std::vector<char> saved(size_t(cursor->RecordBufferSize()));
        std::memcpy(saved.data(), cursor->FCurrentRecordBuffer, saved.size());
        for (const TZORPageItemID& id : Order(cursor->IndexID())) {
            EXPECT_TRUE(Read(id, cursor->FCurrentRecordBuffer));
            if (table->IsRecordVisible(cursor.get())) out.push_back(id);
        }
        std::memcpy(cursor->FCurrentRecordBuffer, saved.data(), saved.size());
        return out;
    }
    std::vector<TZORPageItemID> Walk(bool Forward) {
        std::vector<TZORPageItemID> out;
        Forward ? cursor->First() : cursor->Last();
        while (cursor->Step(Forward ? grmNext : grmPrior) == grrOK) {
            out.push_back(cursor->CurrentRecordID);
            if (out.size() > rows.size() + 1) break;
        }
        if (!Forward) std::reverse(out.begin(), out.end());
        return out;
    }
    // The strategy the search would choose for a restarting forward step.
    int Strategy() {
        TZORScanSearchConditionArray conditions;
        table->PrepareConditions(cursor.get(), conditions, true, nullptr, nullptr);
        conditions.CreateIndexScanConditionsFromExpressions(&table->IndexManager()->IndexDefs(), 1);
        if (!table->OptimizeSearchConditions(conditions)) return 4;
        qint32 s = -1, e = -1;
        table->ChooseScanConditions(cursor.get(), conditions, true, s, e);
        if (s == -1) return 0;
        if (cursor->IndexID() == -1) return 1;
        return conditions.Items()[size_t(s)]->IndexID() == cursor->IndexID() ? 2 : 3;
    }

    std::unique_ptr<disktest::TFailingPageManager> pm;
    std::unique_ptr<disktest::TTestDatabaseData> database;
    std::unique_ptr<TSearchTable> table;
    disktest::TTestSession session{1};
    std::unique_ptr<TSearchCursor> cursor;
    std::map<QString, qint32> ids;
    std::vector<TRow> rows;
};

QString RandomAtom(std::mt19937& rng) {
    static const char* const ops[] = {"=", "<", ">", "<=", ">=", "<>"};
    const int kind = int(rng() % 12);
    const QString op = QString::fromLatin1(ops[rng() % 6]);
    switch (kind) {
        case 0:
        case 1:
        case 2: return QStringLiteral("A %1 %2").arg(op).arg(rng() % 11);
        case 3:
        case 4: return QStringLiteral("B %1 %2").arg(op).arg(rng() % 31);
        case 5: return QStringLiteral("C %1 %2").arg(op).arg(rng() % 5);
        case 6: return QStringLiteral("%1 %2 A").arg(rng() % 11).arg(op);
        case 7: return rng() % 2 ? QStringLiteral("A IS NULL") : QStringLiteral("A IS NOT NULL");
        case 8: return QStringLiteral("UPPER(S) %1 '%2'").arg(op, rng() % 2 ? "AB" : "C");
        case 9: return QStringLiteral("S %1 '%2'").arg(op, rng() % 2 ? "aB" : "c");
        case 10: return QStringLiteral("(B = %1 OR C = %2)").arg(rng() % 31).arg(rng() % 5);
        default: return QStringLiteral("B BETWEEN %1 AND %2").arg(rng() % 15).arg(15 + rng() % 15);
    }
}

TEST_F(TableSearchTest, EveryScanStrategyReturnsWhatBruteForceFinds) {
    Create();
    std::mt19937 rng(20261213);
    for (qint32 i = 1; i <= 500; ++i) Insert(RandomRow(rng, i));
    const QString orders[] = {"", "IA", "IB", "IAB", "IAD", "IS", "PK"};
    std::map<int, int> strategies;
    int bitmapPasses = 0;
    std::vector<char> start(size_t(cursor->RecordBufferSize())), end(size_t(cursor->RecordBufferSize()));
    for (int round = 0; round < 240; ++round) {
        const QString order = orders[rng() % 7];
        cursor->UseIndex(order);
        QStringList atoms;
        const int n = int(rng() % 4);
        for (int i = 0; i < n; ++i) atoms << RandomAtom(rng);
        const QString filter = atoms.join(" AND ");
        cursor->SetFilter(filter, rng() % 4 == 0);
        // A range on the cursor's index: its first column only.
        QString range;
        if (!order.isEmpty() && rng() % 3 == 0) {
            const bool onA = order == "IA" || order == "IAB" || order == "IAD";
            const bool onS = order == "IS";
            TRow low, high;
            low.A = qint32(rng() % 10);
            high.A = *low.A + qint32(rng() % 6);
            low.B = qint32(rng() % 30);
            high.B = low.B + qint32(rng() % 15);
            low.ID = low.B * 17;
            high.ID = high.B * 17;
            low.S = "b";
            high.S = "c";
            Fill(start.data(), order == "IAD" ? high : low);
            Fill(end.data(), order == "IAD" ? low : high);
            const bool withStart = rng() % 3 != 0, withEnd = rng() % 3 != 0;
            cursor->ApplyRange(withStart ? start.data() : nullptr, withEnd ? end.data() : nullptr, 1, 1, rng() % 2,
                               rng() % 2);
            range = QStringLiteral(" range%1%2 on %3").arg(withStart ? "[start]" : "", withEnd ? "[end]" : "",
                                                            onA ? "A" : onS ? "S" : "key");
        } else {
            cursor->ResetRange();
        }
        SCOPED_TRACE(("order '" + order + "' filter '" + filter + "'" + range).toStdString());
        const std::vector<TZORPageItemID> expected = BruteForce();
        if (cursor->IsViewRestricted()) ++strategies[Strategy()];
        EXPECT_EQ(Walk(true), expected);
        EXPECT_EQ(Walk(false), expected);
        EXPECT_EQ(cursor->GetRecordCount(), qint64(expected.size()));
        if (cursor->IsViewRestricted()) {
            // The count built the bitmap; stepping now answers from it.
            ASSERT_TRUE(cursor->RecordBitmap() && cursor->RecordBitmap()->Active());
            ++bitmapPasses;
            EXPECT_EQ(Walk(true), expected);
            EXPECT_EQ(Walk(false), expected);
        }
        for (qint64 k : {qint64(1), qint64(expected.size() / 2 + 1), qint64(expected.size())}) {
            if (k < 1 || k > qint64(expected.size())) continue;
            cursor->SetRecNo(k);
            EXPECT_EQ(cursor->CurrentRecordID, expected[size_t(k - 1)]) << k;
            EXPECT_EQ(cursor->GetRecNo(), k);
        }
        cursor->ResetRange();
    }
    // Scan of the whole table, a range of the cursor's index, an index range in physical order,
    // another index than the cursor's, and contradictions found before reading.
    for (int s = 0; s <= 4; ++s) EXPECT_GT(strategies[s], 0) << "strategy " << s;
    EXPECT_GT(bitmapPasses, 50);
}

// Scans in physical order walk a page at a time and test what they can on the stored record:
// pages with deleted records (whole bytes of free slots among them), filters whose first part can
// be tested in place and whose later part cannot, and a cursor callback that sees each record.
TEST_F(TableSearchTest, PageWalkFindsWhatBruteForceFinds) {
    Create();
    std::mt19937 rng(77);
    std::vector<TZORPageItemID> inserted;
    for (qint32 i = 1; i <= 900; ++i) inserted.push_back(Insert(RandomRow(rng, i)));
    // A run of deleted records long enough to empty whole bytes of a page's slot map, every third
    // record of a later stretch, and the last records.
    for (size_t k = 0; k < inserted.size(); ++k) {
        const bool run = k >= 30 && k < 90;
        const bool third = k >= 300 && k < 600 && k % 3 == 0;
        if (!run && !third && k < 880) continue;
        cursor->CurrentRecordID = inserted[k];
        ASSERT_TRUE(Read(inserted[k], cursor->FCurrentRecordBuffer));
        ASSERT_TRUE(table->DeleteRecord(cursor.get()));
    }
    cursor->UseIndex("");
    const char* const filters[] = {
        "C = 3",
        "C = 3 AND C <> 4",
        "C < 2 OR C > 3",
        "C = 3 AND S = 'aB'",
        "S = 'aB' AND C = 3",
        "C = 1 AND UPPER(S) = 'AB'",
        "NOT (C = 2) AND (A IS NULL OR A > 4)",
        "C = 9",
        "",
    };
    for (const char* filter : filters) {
        for (bool callback : {false, true}) {
            SCOPED_TRACE(std::string(filter) + (callback ? " with a callback" : ""));
            cursor->SetFilter(filter);
            std::vector<TZORPageItemID> seen;
            if (callback)
                cursor->FFilterRecord = [&](TZORCursor* C) {
                    seen.push_back(C->CurrentRecordID);
                    return IntOf(C->FCurrentRecordBuffer, 0) % 2 == 0;
                };
            const std::vector<TZORPageItemID> expected = BruteForce();
            seen.clear();
            EXPECT_EQ(Walk(true), expected);
            if (callback) {
                // The callback met each record that passed the filter once, in order.
                cursor->SetFilterRecord(nullptr);
                const std::vector<TZORPageItemID> passing = BruteForce();
                EXPECT_EQ(seen, passing);
            }
            if (callback)
                cursor->FFilterRecord = [&](TZORCursor* C) { return IntOf(C->FCurrentRecordBuffer, 0) % 2 == 0; };
            EXPECT_EQ(Walk(false), expected);
            cursor->SetFilterRecord(nullptr);
        }
    }
}

TEST_F(TableSearchTest, BoundsThatContradictEachOtherReadNoRecord) {
    Create();
    std::mt19937 rng(5);
    for (qint32 i = 1; i <= 50; ++i) Insert(RandomRow(rng, i));
    cursor->UseIndex("IA");
    cursor->SetFilter("A = 5");
    std::vector<char> start(size_t(cursor->RecordBufferSize()));
    TRow low;
    low.A = 7;
    Fill(start.data(), low);
    cursor->ApplyRange(start.data(), nullptr, 1, 0, true, false);
    TZORScanSearchConditionArray conditions;
    table->PrepareConditions(cursor.get(), conditions, true, nullptr, nullptr);
    conditions.CreateIndexScanConditionsFromExpressions(&table->IndexManager()->IndexDefs(), 1);
    EXPECT_FALSE(table->OptimizeSearchConditions(conditions));
    cursor->First();
    EXPECT_EQ(cursor->Step(grmNext), grrEOF);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    EXPECT_EQ(cursor->GetRecNo(), -1);
}

TEST_F(TableSearchTest, BoundsOnOneValueBecomeAnEquality) {
    Create();
    cursor->UseIndex("IA");
    cursor->SetFilter("A >= 3 AND A <= 3");
    TZORScanSearchConditionArray conditions;
    table->PrepareConditions(cursor.get(), conditions, true, nullptr, nullptr);
    conditions.CreateIndexScanConditionsFromExpressions(&table->IndexManager()->IndexDefs(), 1);
    ASSERT_TRUE(table->OptimizeSearchConditions(conditions));
    std::vector<TZORSearchCondition> onA;
    for (const auto& c : conditions.Items())
        if (c->IndexID() == ids["IA"]) onA.push_back(c->Condition());
    EXPECT_EQ(onA, std::vector<TZORSearchCondition>{scEqual});
}

TEST_F(TableSearchTest, ScanChoice) {
    Create();
    // A and B hold the same values, so their ranges cost the same.
    for (qint32 i = 1; i <= 400; ++i) {
        TRow r;
        r.ID = i;
        r.A = i % 40;
        r.B = i % 40;
        r.C = i % 3;
        Insert(r);
    }
    const auto chosen = [&](const QString& Filter) {
        cursor->SetFilter(Filter);
        TZORScanSearchConditionArray conditions;
        table->PrepareConditions(cursor.get(), conditions, true, nullptr, nullptr);
        conditions.CreateIndexScanConditionsFromExpressions(&table->IndexManager()->IndexDefs(), 1);
        EXPECT_TRUE(table->OptimizeSearchConditions(conditions));
        qint32 s = -1, e = -1;
        table->ChooseScanConditions(cursor.get(), conditions, true, s, e);
        QString name = "none";
        for (const auto& [n, id] : ids)
            if (s >= 0 && conditions.Items()[size_t(s)]->IndexID() == id) name = n;
        return name;
    };
    cursor->UseIndex("");
    // IA and IAD give ranges of the same cost: the earlier candidate wins the tie.
    EXPECT_EQ(chosen("A = 7 AND C = 1"), "IA");
    EXPECT_EQ(chosen("B = 7 AND C = 1"), "IB");
    // Both columns bound the two-column index more narrowly than either column alone.
    EXPECT_EQ(chosen("A = 7 AND B = 7"), "IAB");
    EXPECT_EQ(chosen("B = 7 AND A = 7"), "IAB");
    // An equality on a unique one-column index wins whatever the costs.
    EXPECT_EQ(chosen("A > 0 AND ID = 5"), "PK");
    // No index condition: the table is scanned.
    EXPECT_EQ(chosen("C = 1"), "none");
    // A range over the whole table with a check left per record costs more than the scan.
    EXPECT_EQ(chosen("A >= 0 AND C = 1"), "none");
    // The one condition on the cursor's own index is taken as it is.
    cursor->UseIndex("IB");
    EXPECT_EQ(chosen("B >= 0"), "IB");
}

// The conditions of filters of every kind, put in order without a merge where no index has two of
// them, and merged one with another: both give the same conditions, the same keys and the same
// nodes they came from, and the same answer whether anything can match.
TEST_F(TableSearchTest, ConditionsPutInOrderAreThoseTheMergeMakes) {
    Create();
    std::vector<char> low(size_t(cursor->RecordBufferSize())), high(size_t(cursor->RecordBufferSize()));
    TRow l, h;
    l.A = 2;
    h.A = 6;
    Fill(low.data(), l);
    Fill(high.data(), h);
    const struct {
        const char* Index;
        const char* Filter;
        bool Range;
    } cases[] = {
        {"", "A = 3", false},
        {"", "ID = 7", false},
        {"", "A = 3 AND B = 4", false},
        {"", "B = 4 AND A = 3 AND C = 1", false},
        {"", "A > 3 AND A < 8", false},
        {"", "A >= 3 AND A <= 3", false},
        {"", "A > 5 AND A < 3", false},
        {"", "A IS NULL", false},
        {"", "A IS NOT NULL AND B < 10", false},
        {"", "A IN (1, 2, 3)", false},
        {"", "B = 4 OR A = 3", false},
        {"", "UPPER(S) = 'AB' AND A = 3", false},
        {"", "S = 'aB'", false},
        {"", "C = 1", false},
        {"IA", "A = 3", true},
        {"IAD", "A < 5 AND B = 2", true},
        {"IB", "B > 3", true},
    };
    const auto build = [&](TZORScanSearchConditionArray& Conditions) {
        table->PrepareConditions(cursor.get(), Conditions, true, nullptr, nullptr);
        Conditions.CreateIndexScanConditionsFromExpressions(&table->IndexManager()->IndexDefs(), 1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Index) + " / " + c.Filter + (c.Range ? " with a range" : ""));
        cursor->UseIndex(c.Index);
        cursor->SetFilter(c.Filter);
        if (c.Range)
            cursor->ApplyRange(low.data(), high.data(), 1, 1, false, false);
        else
            cursor->ResetRange();
        TZORScanSearchConditionArray placed, merged;
        build(placed);
        build(merged);
        const bool placedOK = table->OptimizeSearchConditions(placed);
        ASSERT_EQ(placedOK, table->MergeSearchConditions(merged));
        if (!placedOK) continue;
        ASSERT_EQ(placed.Count(), merged.Count());
        for (qint32 i = 0; i < placed.Count(); ++i) {
            SCOPED_TRACE(i);
            const TZORScanSearchCondition* a = placed.Items()[size_t(i)].get();
            const TZORScanSearchCondition* b = merged.Items()[size_t(i)].get();
            EXPECT_EQ(a->Expression(), b->Expression());
            EXPECT_EQ(a->IndexID(), b->IndexID());
            EXPECT_EQ(a->Condition(), b->Condition());
            EXPECT_EQ(a->KeyFieldCount(), b->KeyFieldCount());
            EXPECT_EQ(a->CreatedFromExpression(), b->CreatedFromExpression());
            EXPECT_EQ(a->PartialCompare(), b->PartialCompare());
            EXPECT_EQ(a->ParentExpressionNodes(), b->ParentExpressionNodes());
            EXPECT_EQ(a->ParentExpressions(), b->ParentExpressions());
            // The kept search owns its keys: none may still point into the cursor's range.
            EXPECT_FALSE(a->ExternalKeyRecordBuffer());
            ASSERT_EQ(a->KeyRecordBufferSize(), b->KeyRecordBufferSize());
            ASSERT_EQ(a->KeyRecordBuffer() == nullptr, b->KeyRecordBuffer() == nullptr);
            if (a->KeyRecordBuffer()) {
                EXPECT_EQ(std::memcmp(a->KeyRecordBuffer(), b->KeyRecordBuffer(), size_t(a->KeyRecordBufferSize())), 0);
            }
        }
    }
    cursor->ResetRange();
    cursor->SetFilter("");
}

// A search prepared as reads prepare it (its key searches remembered, its conditions put in order)
// chooses the scan that merging the conditions and costing each candidate from the root chooses, at
// the same cost; and the reads find what a brute-force evaluation finds.
TEST_F(TableSearchTest, PreparedSearchesChooseWhatTheCostingFromTheRootChooses) {
    Create(1024);
    // Runs of equal A and B values of every length, so that equalities end inside a leaf, on its
    // last entry, or leaves later; some A null; IDs unique.
    std::mt19937 rng(9);
    for (qint32 i = 1; i <= 700; ++i) {
        TRow r;
        r.ID = i;
        if (i % 17 != 0) r.A = qint32((i * i) % 37);
        r.B = qint32(i / 9);
        r.C = qint32(rng() % 5);
        r.S = i % 3 ? "aB" : "c";
        Insert(r);
    }
    const struct {
        const char* Index;
        const char* Filter;
    } cases[] = {
        {"", "A = 3"},
        {"", "A = 36"},
        {"", "A = 40"},
        {"", "B = 5"},
        {"", "B = 77"},
        {"", "ID = 350"},
        {"", "ID = 350 AND A = 3"},
        {"", "A = 3 AND B = 5"},
        {"", "A = 4 AND C = 1"},
        {"", "A > 30"},
        {"", "A >= 3 AND A < 5"},
        {"", "B > 10 AND B <= 12 AND C <> 2"},
        {"", "A IS NULL"},
        {"", "A IS NOT NULL AND B = 3"},
        {"", "A IN (1, 2, 3)"},
        {"", "A = 1 OR B = 2"},
        {"", "B = 40 AND (C = 1 OR C = 3)"},
        {"", "S = 'ab' AND B < 3"},
        {"", "C = 1"},
        {"", "A > 5 AND A < 3"},
        {"IA", "A = 3"},
        {"IA", "B = 5"},
        {"IAD", "A < 4 AND B > 60"},
        {"IAB", "A = 9 AND B = 3"},
        {"IB", "B >= 70 AND A = 9"},
        {"PK", "ID > 690"},
        {"IS", "S = 'AB' AND B = 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Index) + " / " + c.Filter);
        cursor->UseIndex(c.Index);
        cursor->SetFilter(c.Filter);
        cursor->First();
        cursor->ForgetPreparedSearches();
        ASSERT_TRUE(table->PrepareSearch(cursor.get()));
        TZORPreparedSearch* prepared = cursor->PreparedSearch(false, true).get();
        ASSERT_NE(prepared, nullptr);

        // The same steps, with nothing remembered and every condition merged.
        TZORPreparedSearch reference;
        TZORScanSearchConditionArray& conditions = reference.Conditions();
        table->PrepareConditions(cursor.get(), conditions, true, nullptr, nullptr);
        conditions.CreateIndexScanConditionsFromExpressions(&table->IndexManager()->IndexDefs(), 1);
        const bool possible = table->MergeSearchConditions(conditions);
        EXPECT_EQ(prepared->NothingMatches(), !possible);
        if (possible) {
            qint32 s = -1, e = -1;
            table->ChooseScanConditions(cursor.get(), conditions, true, s, e, &reference);
            conditions.RemoveUnusedConditionsCreatedFromExpressions(s, e);
            ASSERT_EQ(prepared->Start() == -1, s == -1);
            ASSERT_EQ(prepared->End() == -1, e == -1);
            const auto sameCondition = [&](qint32 A, qint32 B) {
                if (A < 0) return;
                const TZORScanSearchCondition* a = prepared->Conditions().Items()[size_t(A)].get();
                const TZORScanSearchCondition* b = conditions.Items()[size_t(B)].get();
                EXPECT_EQ(a->IndexID(), b->IndexID());
                EXPECT_EQ(a->Condition(), b->Condition());
                EXPECT_EQ(a->KeyFieldCount(), b->KeyFieldCount());
            };
            sameCondition(prepared->Start(), s);
            sameCondition(prepared->End(), e);
            EXPECT_EQ(prepared->WeighedAgainstFullScan(), reference.WeighedAgainstFullScan());
            EXPECT_EQ(prepared->BestIndexScanCost(), reference.BestIndexScanCost());
            EXPECT_EQ(prepared->FullScanChosen(), reference.FullScanChosen());
        }
        const std::vector<TZORPageItemID> expected = BruteForce();
        EXPECT_EQ(Walk(true), expected);
        EXPECT_EQ(Walk(false), expected);
    }
    cursor->SetFilter("");
}

// A step through an index from the record the last step read: the record is read again only when
// the table may have changed since (its state or the epoch of that state moved). A record that
// vanished is stepped from by its key, to the first record with a greater one; one still there, to
// the next entry. A step that finds no further record leaves the buffer holding the record it
// started from.
TEST_F(TableSearchTest, IndexStepsFromARecordThatMayHaveVanished) {
    Create();
    std::mt19937 rng(31);
    for (qint32 i = 1; i <= 200; ++i) Insert(RandomRow(rng, i));
    cursor->UseIndex("IB");
    cursor->SetFilter("");
    TSearchCursor other(table.get(), &session);
    const auto keyOf = [&](const TZORPageItemID& ID) {
        std::vector<char> record(size_t(cursor->RecordBufferSize()));
        EXPECT_TRUE(Read(ID, record.data()));
        return IntOf(record.data(), 2);
    };
    enum TChange { cNone, cDeleted, cDeletedStatePutBack, cOtherDeleted };
    for (const TChange change : {cNone, cDeleted, cDeletedStatePutBack, cOtherDeleted}) {
        SCOPED_TRACE(int(change));
        const std::vector<TZORPageItemID> before = Order(ids["IB"]);
        ASSERT_GT(before.size(), size_t(10));
        cursor->First();
        for (int k = 0; k < 5; ++k) ASSERT_EQ(cursor->Step(grmNext), grrOK);
        const TZORPageItemID at = before[4];
        ASSERT_EQ(cursor->CurrentRecordID, at);
        const qint32 key = keyOf(at);
        const qint32 state = table->FRecordManager->TableState();
        const bool vanishes = change == cDeleted || change == cDeletedStatePutBack;
        if (change != cNone) {
            const TZORPageItemID victim = vanishes ? at : before[7];
            other.CurrentRecordID = victim;
            ASSERT_TRUE(Read(victim, other.FCurrentRecordBuffer));
            ASSERT_TRUE(table->DeleteRecord(&other));
        }
        // The same state again, under another epoch: it must not pass for the one the step read.
        if (change == cDeletedStatePutBack) table->FRecordManager->ResetTableState(state);
        const std::vector<TZORPageItemID> after = Order(ids["IB"]);
        size_t next = 0;
        if (vanishes) {
            while (next < after.size() && keyOf(after[next]) <= key) ++next;
        } else {
            next = size_t(std::find(after.begin(), after.end(), at) - after.begin()) + 1;
        }
        for (size_t k = next; k < next + 3 && k < after.size(); ++k) {
            ASSERT_EQ(cursor->Step(grmNext), grrOK);
            EXPECT_EQ(cursor->CurrentRecordID, after[k]) << k;
        }
    }
    // To the end: the buffer then holds the last record, as it was read.
    const std::vector<TZORPageItemID> order = Order(ids["IB"]);
    cursor->First();
    for (size_t k = 0; k < order.size(); ++k) ASSERT_EQ(cursor->Step(grmNext), grrOK);
    std::vector<char> last(size_t(cursor->RecordBufferSize()));
    ASSERT_TRUE(Read(order.back(), last.data()));
    std::memset(cursor->FCurrentRecordBuffer, 0x5A, last.size());
    EXPECT_EQ(cursor->Step(grmNext), grrEOF);
    EXPECT_EQ(std::memcmp(cursor->FCurrentRecordBuffer, last.data(), last.size()), 0);
}

TEST_F(TableSearchTest, DistinctSkipsEqualValues) {
    Create();
    std::mt19937 rng(77);
    for (qint32 i = 1; i <= 300; ++i) Insert(RandomRow(rng, i));
    for (const QString& filter : {QString(), QStringLiteral("B > 10"), QStringLiteral("C = 2")}) {
        SCOPED_TRACE(filter.toStdString());
        cursor->UseIndex("IA");
        cursor->SetFilter(filter);
        cursor->SetDistinctFieldCount(1);
        std::set<std::optional<qint32>> values;
        std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
        for (const TZORPageItemID& id : BruteForce()) {
            ASSERT_TRUE(Read(id, buffer.data()));
            values.insert(CheckNullFlag(1, buffer.data()) ? std::nullopt : std::optional<qint32>(IntOf(buffer.data(), 1)));
        }
        const std::vector<std::optional<qint32>> expected(values.begin(), values.end());
        for (bool forward : {true, false}) {
            std::vector<std::optional<qint32>> seen;
            for (const TZORPageItemID& id : Walk(forward)) {
                ASSERT_TRUE(Read(id, buffer.data()));
                seen.push_back(CheckNullFlag(1, buffer.data()) ? std::nullopt
                                                               : std::optional<qint32>(IntOf(buffer.data(), 1)));
            }
            EXPECT_EQ(seen, expected) << (forward ? "forward" : "backward");
        }
        EXPECT_EQ(cursor->GetRecordCount(), qint64(expected.size()));
        std::vector<std::optional<qint32>> fromBitmap;
        for (const TZORPageItemID& id : Walk(true)) {
            ASSERT_TRUE(Read(id, buffer.data()));
            fromBitmap.push_back(CheckNullFlag(1, buffer.data()) ? std::nullopt
                                                                 : std::optional<qint32>(IntOf(buffer.data(), 1)));
        }
        EXPECT_EQ(fromBitmap, expected);
        cursor->SetDistinctFieldCount(0);
    }
}

TEST_F(TableSearchTest, RestrictedViewsAndRecordNumbers) {
    Create();
    std::mt19937 rng(3);
    for (qint32 i = 1; i <= 200; ++i) Insert(RandomRow(rng, i));
    cursor->UseIndex("");
    cursor->SetFilter("C = 1");
    const std::vector<TZORPageItemID> visible = BruteForce();
    ASSERT_GT(visible.size(), 10u);

    cursor->First();
    EXPECT_EQ(cursor->GetRecNo(), -1);
    cursor->SetRecNo(100000);
    EXPECT_EQ(cursor->CurrentRecordID, visible.back());
    EXPECT_EQ(cursor->GetRecNo(), qint64(visible.size()));
    for (size_t k = 0; k < visible.size(); ++k) {
        cursor->SetRecNo(qint64(k + 1));
        ASSERT_EQ(cursor->CurrentRecordID, visible[k]);
        ASSERT_EQ(cursor->GetRecNo(), qint64(k + 1));
    }

    // Past the last visible record: EOF, and the cursor stays where it was.
    cursor->SetRecNo(qint64(visible.size()));
    ASSERT_EQ(cursor->Step(grmCurrent), grrOK);
    EXPECT_EQ(cursor->Step(grmNext), grrEOF);
    EXPECT_EQ(cursor->CurrentRecordID, visible.back());
    cursor->SetRecNo(1);
    EXPECT_EQ(cursor->Step(grmPrior), grrBOF);
    EXPECT_EQ(cursor->CurrentRecordID, visible.front());

    // A record-filter callback hides records from stepping, counting and record numbers alike.
    cursor->FFilterRecord = [&](TZORCursor* C) { return IntOf(C->FCurrentRecordBuffer, 0) % 2 == 0; };
    cursor->DisableRecordBitmap();
    std::vector<TZORPageItemID> even;
    std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
    for (const TZORPageItemID& id : visible) {
        ASSERT_TRUE(Read(id, buffer.data()));
        if (IntOf(buffer.data(), 0) % 2 == 0) even.push_back(id);
    }
    EXPECT_EQ(Walk(true), even);
    EXPECT_EQ(cursor->GetRecordCount(), qint64(even.size()));
    cursor->SetRecNo(2);
    EXPECT_EQ(cursor->CurrentRecordID, even[1]);
    EXPECT_EQ(cursor->GetRecNo(), 2);
    cursor->SetFilterRecord(nullptr);

    // In physical order a filter on an indexed column finds the lowest record id first.
    cursor->SetFilter("A = 5");
    cursor->DisableRecordBitmap();
    std::vector<TZORPageItemID> fives = BruteForce();
    ASSERT_FALSE(fives.empty());
    cursor->First();
    ASSERT_EQ(cursor->Step(grmNext), grrOK);
    EXPECT_EQ(cursor->CurrentRecordID, fives.front());
}

TEST_F(TableSearchTest, BitmapFollowsChangesOfTheTable) {
    Create();
    std::mt19937 rng(9);
    for (qint32 i = 1; i <= 100; ++i) Insert(RandomRow(rng, i));
    cursor->UseIndex("");
    cursor->SetFilter("C = 0");
    const qint64 before = cursor->GetRecordCount();
    // Another cursor adds a visible record: the table state moves on and the count follows.
    TSearchCursor other(table.get(), &session);
    TRow r;
    r.ID = 1000;
    r.C = 0;
    Fill(other.FCurrentRecordBuffer, r);
    table->InsertRecord(&other);
    rows.push_back(r);
    EXPECT_TRUE(cursor->RecordBitmap()->GetOutdated());
    EXPECT_EQ(cursor->GetRecordCount(), before + 1);
    // A physical-order bitmap gains and loses single records; an index-based one is cleared.
    TZORRecordBitmap& bitmap = *cursor->RecordBitmap();
    bitmap.HideRecord(other.CurrentRecordID);
    EXPECT_EQ(bitmap.GetRecordCount(), before);
    bitmap.ShowRecord(other.CurrentRecordID);
    EXPECT_EQ(bitmap.GetRecordCount(), before + 1);
    EXPECT_TRUE(bitmap.Active());
    bitmap.SetIndexBased(true);
    bitmap.ShowRecord(other.CurrentRecordID);
    EXPECT_FALSE(bitmap.Active());
    EXPECT_EQ(bitmap.GetSize(), 0);
}

// Long runs of one key spread over several index pages: every comparison with that key finds
// the run's ends, in key order and in physical order, and a Locate's searches are not remembered
// past the Locate.
TEST_F(TableSearchTest, LongRunsOfEqualKeys) {
    Create(1024);
    std::mt19937 rng(5);
    for (qint32 i = 1; i <= 700; ++i) {
        TRow r = RandomRow(rng, i);
        r.A = i % 7 == 0 ? 4 : i % 11 == 0 ? 6 : 5;
        Insert(r);
    }
    for (const char* order : {"", "IA", "IAD", "IAB"})
        for (const char* filter : {"A = 5", "A >= 5", "A > 5", "A <= 5", "A < 5", "A > 4 AND A < 6", "A = 5 AND B = 7"}) {
            SCOPED_TRACE(std::string(order) + " / " + filter);
            cursor->UseIndex(order);
            cursor->SetFilter(filter);
            const std::vector<TZORPageItemID> expected = BruteForce();
            EXPECT_EQ(Walk(true), expected);
            EXPECT_EQ(Walk(false), expected);
        }
    cursor->UseIndex("");
    cursor->SetFilter("");
    TZORExpression absent;
    absent.ParseForFilter(cursor.get(), "A = 8", false, false);
    EXPECT_FALSE(table->Locate(cursor.get(), &absent));
    TRow late;
    late.ID = 9000;
    late.A = 8;
    const TZORPageItemID lateID = Insert(late);
    ASSERT_TRUE(table->Locate(cursor.get(), &absent));
    EXPECT_EQ(cursor->CurrentRecordID, lateID);
}

TEST_F(TableSearchTest, LocateAndFindKey) {
    Create();
    std::mt19937 rng(11);
    for (qint32 i = 1; i <= 300; ++i) Insert(RandomRow(rng, i));
    TRow special;
    special.ID = 5000;
    special.A = 4;
    special.B = 99;
    special.S = "MiXed";
    const TZORPageItemID specialID = Insert(special);

    cursor->UseIndex("IB");
    cursor->SetFilter("");
    TZORExpression locate;
    locate.ParseForFilter(cursor.get(), "B = 99", false, false);
    ASSERT_TRUE(table->Locate(cursor.get(), &locate));
    EXPECT_EQ(cursor->CurrentRecordID, specialID);
    EXPECT_EQ(IntOf(cursor->FCurrentRecordBuffer, 0), 5000);

    // Locate that finds nothing leaves the cursor where it was.
    TZORExpression none;
    none.ParseForFilter(cursor.get(), "B = 98 AND C = 1", false, false);
    cursor->SetRecNo(5);
    const TZORPageItemID at = cursor->CurrentRecordID;
    EXPECT_FALSE(table->Locate(cursor.get(), &none));
    EXPECT_EQ(cursor->CurrentRecordID, at);
    EXPECT_THROW(table->Locate(cursor.get(), nullptr), EZORException);

    // Locate honours the cursor's filter: the first match in the cursor's order.
    cursor->SetFilter("C = 2");
    TZORExpression inA;
    inA.ParseForFilter(cursor.get(), "A = 4", false, false);
    std::vector<TZORPageItemID> expected;
    std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
    for (const TZORPageItemID& id : BruteForce()) {
        ASSERT_TRUE(Read(id, buffer.data()));
        if (!CheckNullFlag(1, buffer.data()) && IntOf(buffer.data(), 1) == 4) expected.push_back(id);
    }
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(table->Locate(cursor.get(), &inA));
    EXPECT_EQ(cursor->CurrentRecordID, expected.front());
    cursor->SetFilter("");

    // FindKey: a whole key, a partial key (the first column of two) and a case-insensitive key.
    const auto findKey = [&](const QString& Index, const TRow& Key, qint32 KeyFields, TZORSearchCondition Op) {
        cursor->UseIndex(Index);
        Fill(cursor->KeyBuffer(), Key);
        cursor->SetKeyFieldCount(KeyFields);
        return table->FindKey(cursor.get(), Op);
    };
    TRow key;
    key.A = 4;
    key.B = 99;
    ASSERT_TRUE(findKey("IAB", key, 2, scEqual));
    EXPECT_EQ(cursor->CurrentRecordID, specialID);
    key.B = 0;
    ASSERT_TRUE(findKey("IAB", key, 1, scEqual));
    ASSERT_TRUE(Read(cursor->CurrentRecordID, buffer.data()));
    EXPECT_EQ(IntOf(buffer.data(), 1), 4);
    // The first record of the index with A = 4 in the index's order.
    for (const TZORPageItemID& id : Order(ids["IAB"])) {
        ASSERT_TRUE(Read(id, buffer.data()));
        if (!CheckNullFlag(1, buffer.data()) && IntOf(buffer.data(), 1) == 4) {
            EXPECT_EQ(cursor->CurrentRecordID, id);
            break;
        }
    }
    TRow text;
    text.S = "mixed";
    ASSERT_TRUE(findKey("IS", text, 1, scEqual));
    EXPECT_EQ(cursor->CurrentRecordID, specialID);
    TRow missing;
    missing.S = "zzz";
    const TZORPageItemID stay = cursor->CurrentRecordID;
    EXPECT_FALSE(findKey("IS", missing, 1, scEqual));
    EXPECT_EQ(cursor->CurrentRecordID, stay);
    // The first key at or above a key that no record has.
    key.A = 4;
    key.B = 98;
    ASSERT_TRUE(findKey("IAB", key, 2, scGreaterEqual));
    EXPECT_EQ(cursor->CurrentRecordID, specialID);
    // Without an index there is nothing to search the key in.
    cursor->UseIndex("");
    EXPECT_EQ(enginetest::NativeError([&] { table->FindKey(cursor.get(), scEqual); }), 20258);
}

// A key search of a cursor that nothing but the key restricts runs the key's scan of the cursor's
// index without a plan made to choose it. It must land where the planned search of the same
// cursor lands once a filter that takes every record (on a column no index holds) restricts it,
// and leave the cursor where it stood when nothing is found, and the cursor's next step must go
// on from the record found in the index's order: keys below, between, on and past the
// stored ones, null keys, a descending index, two columns searched on one or both, a unique index.
TEST_F(TableSearchTest, KeySearchesWithoutAFilterLandWhereThePlannedSearchLands) {
    Create();
    std::mt19937 rng(31);
    for (qint32 i = 1; i <= 300; ++i) Insert(RandomRow(rng, i));
    struct {
        const char* Index;
        qint32 KeyFields;
    } cases[] = {{"IA", 1}, {"IAD", 1}, {"IAB", 1}, {"IAB", 2}, {"PK", 1}, {"IB", 1}};
    const auto search = [&](const TRow& Key, qint32 KeyFields, TZORSearchCondition Op) {
        Fill(cursor->KeyBuffer(), Key);
        cursor->SetKeyFieldCount(KeyFields);
        return table->FindKey(cursor.get(), Op) ? std::optional<TZORPageItemID>(cursor->CurrentRecordID)
                                                : std::nullopt;
    };
    int found = 0, missed = 0;
    for (const auto& c : cases) {
        for (qint32 k = -1; k <= 12; ++k) {
            for (const TZORSearchCondition op : {scEqual, scGreaterEqual}) {
                SCOPED_TRACE(QStringLiteral("%1/%2 k=%3 op=%4").arg(c.Index).arg(c.KeyFields).arg(k).arg(int(op)).toStdString());
                TRow key;
                key.ID = k * 27;
                key.A = k;
                key.B = k * 3;
                cursor->UseIndex(c.Index);
                cursor->SetFilter("");
                cursor->SetRecNo(7);
                const TZORPageItemID before = cursor->CurrentRecordID;
                const std::optional<TZORPageItemID> alone = search(key, c.KeyFields, op);
                if (!alone) {
                    EXPECT_EQ(cursor->CurrentRecordID, before);
                }
                // A step from the record found goes on in the index's order, as a reader that
                // reads the record found and steps on from it expects.
                if (alone) {
                    const std::vector<TZORPageItemID> order = Order(ids[c.Index]);
                    const auto at = std::find(order.begin(), order.end(), *alone);
                    ASSERT_NE(at, order.end());
                    ASSERT_EQ(cursor->Step(grmCurrent), grrOK);
                    const TZORGetRecordResult next = cursor->Step(grmNext);
                    if (at + 1 == order.end()) {
                        EXPECT_EQ(next, grrEOF);
                    } else {
                        ASSERT_EQ(next, grrOK);
                        EXPECT_EQ(cursor->CurrentRecordID, *(at + 1));
                    }
                }
                cursor->SetFilter("C >= 0");
                const std::optional<TZORPageItemID> planned = search(key, c.KeyFields, op);
                EXPECT_EQ(alone.has_value(), planned.has_value());
                if (alone && planned) {
                    EXPECT_EQ(*alone, *planned);
                }
                ++(alone ? found : missed);
            }
        }
    }
    cursor->SetFilter("");
    // Both outcomes were met, or the cases above stopped showing anything.
    EXPECT_GT(found, 0);
    EXPECT_GT(missed, 0);
}

// A search made without being run (a join asks it how a filtered input would be read before
// reading it) leaves the cursor and its record as they were, is the one the next reads use, and
// gives them the rows a search the reads make themselves gives; a search the table has changed
// since is made again. Filters checked on every record, answered by another index or by the
// cursor's own, and one that no record can meet.
TEST_F(TableSearchTest, ASearchMadeWithoutRunningItIsTheOneTheReadsUse) {
    Create();
    std::mt19937 rng(41);
    for (qint32 i = 1; i <= 300; ++i) Insert(RandomRow(rng, i));
    TSearchCursor other(table.get(), &session);
    struct {
        const char* Index;
        const char* Filter;
        bool NothingMatches;
    } cases[] = {
        {"", "C = 2", false},
        {"IB", "A = 4", false},
        {"IB", "B >= 10 AND B < 12", false},
        {"IA", "A > 5 AND A < 3", true},
    };
    qint32 nextID = 10000;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Index) + " / " + c.Filter);
        cursor->UseIndex(c.Index);
        cursor->SetFilter(c.Filter);
        cursor->DisableRecordBitmap();
        cursor->First();
        cursor->ForgetPreparedSearches();
        std::vector<char> record(cursor->FCurrentRecordBuffer, cursor->FCurrentRecordBuffer + cursor->RecordBufferSize());
        const TZORPageItemID at = cursor->CurrentRecordID;
        ASSERT_TRUE(table->PrepareSearch(cursor.get()));
        EXPECT_EQ(cursor->CurrentRecordID, at);
        EXPECT_TRUE(cursor->FirstPosition);
        EXPECT_EQ(std::memcmp(record.data(), cursor->FCurrentRecordBuffer, record.size()), 0);
        const TZORPreparedSearch* plan = cursor->PreparedSearch(false, true).get();
        ASSERT_NE(plan, nullptr);
        EXPECT_EQ(plan->NothingMatches(), c.NothingMatches);
        const quint64 serial = plan->Serial();
        // Asked again, the search kept stands.
        ASSERT_TRUE(table->PrepareSearch(cursor.get()));
        EXPECT_EQ(cursor->PreparedSearch(false, true)->Serial(), serial);
        const std::vector<TZORPageItemID> expected = BruteForce();
        EXPECT_EQ(expected.empty(), c.NothingMatches);
        EXPECT_EQ(Walk(true), expected);
        EXPECT_EQ(cursor->PreparedSearch(false, true)->Serial(), serial);

        // A record the filter takes arrives between the preparation and the reads. (The walk
        // left a complete record bitmap, which reads would use instead of any search.)
        cursor->DisableRecordBitmap();
        cursor->ForgetPreparedSearches();
        ASSERT_TRUE(table->PrepareSearch(cursor.get()));
        const quint64 before = cursor->PreparedSearch(false, true)->Serial();
        TRow r;
        r.ID = nextID++;
        r.A = 4;
        r.B = 10;
        r.C = 2;
        Fill(other.FCurrentRecordBuffer, r);
        table->InsertRecord(&other);
        rows.push_back(r);
        const std::vector<TZORPageItemID> after = BruteForce();
        EXPECT_EQ(after.size(), expected.size() + (c.NothingMatches ? 0 : 1));
        EXPECT_EQ(Walk(true), after);
        EXPECT_NE(cursor->PreparedSearch(false, true)->Serial(), before);
    }
    cursor->SetFilter("");
}

TEST_F(TableSearchTest, FilteredViewOfAFourLevelIndex) {
    // Small pages and long keys make a deep tree out of a few thousand records.
    Create(512, 100);
    std::mt19937 rng(4);
    auto* index = dynamic_cast<TZORBTreeRecordIndex*>(table->IndexManager()->OpenIndex(ids["IS"]));
    ASSERT_NE(index, nullptr);
    TZORKeyPath path;
    qint32 i = 0;
    for (; i < 20000; ++i) {
        TRow r = RandomRow(rng, i + 1);
        r.S.clear();
        for (int k = 0; k < 95; ++k) r.S += char('a' + rng() % 26);
        Insert(r);
        if (i % 100 == 0 && index->GetFirstPosition(1, path) && path.Count >= 4) break;
    }
    ASSERT_TRUE(index->GetFirstPosition(1, path));
    ASSERT_GE(path.Count, 4) << "records: " << i;
    cursor->UseIndex("IS");
    for (const QString& filter : {QStringLiteral("C = 3"), QStringLiteral("S > 'm' AND C <> 4")}) {
        SCOPED_TRACE(filter.toStdString());
        cursor->SetFilter(filter);
        const std::vector<TZORPageItemID> expected = BruteForce();
        ASSERT_GT(expected.size(), 50u);
        EXPECT_EQ(Walk(true), expected);
        EXPECT_EQ(cursor->GetRecordCount(), qint64(expected.size()));
        ASSERT_TRUE(cursor->RecordBitmap()->IndexBased());
        EXPECT_EQ(Walk(true), expected);
        EXPECT_EQ(Walk(false), expected);
        for (size_t k = 0; k < expected.size(); k += 7) {
            cursor->SetRecNo(qint64(k + 1));
            ASSERT_EQ(cursor->CurrentRecordID, expected[k]) << k;
            ASSERT_EQ(cursor->GetRecNo(), qint64(k + 1)) << k;
        }
    }
}

// ---- searches kept between calls ---------------------------------------------------------------

// The first constant of the tree, for a change made in place.
TZORExprNodeConst* FirstConstant(TZORExprNode* Node) {
    if (!Node) return nullptr;
    if (auto* constant = ZORExactNode<TZORExprNodeConst>(Node)) return constant;
    for (qint32 i = 0; i < Node->ChildCount(); ++i)
        if (auto* found = FirstConstant(Node->Child(i))) return found;
    return nullptr;
}

// A cursor keeps the search it prepared for a Locate or a filtered step and uses it again while
// nothing it was made from has changed. Each case changes one thing between two searches; the
// second search must be prepared anew and find what a search prepared from nothing finds.
TEST_F(TableSearchTest, KeptSearchesAreMadeAnewAfterEveryChange) {
    Create();
    std::mt19937 rng(21);
    for (qint32 i = 1; i <= 400; ++i) Insert(RandomRow(rng, i));
    TSearchCursor other(table.get(), &session);
    disktest::TTestSession secondSession{2};
    std::vector<char> rangeStart(size_t(cursor->KeyBufferSize())), rangeEnd(size_t(cursor->KeyBufferSize()));
    TZORExpression search;

    // Physical order with a search that is costed, or the order of IA within a range of it.
    const auto reset = [&](bool Ranged) {
        cursor->SetFilterRecord(nullptr);
        cursor->SetSession(&session);
        cursor->ResetRange();
        cursor->UseIndex(Ranged ? "IA" : "");
        cursor->SetFilter("");
        search.ParseForFilter(cursor.get(), "A = 4 AND B < 20", false, false);
        if (Ranged) {
            TRow low, high;
            low.A = 2;
            high.A = 8;
            Fill(rangeStart.data(), low);
            Fill(rangeEnd.data(), high);
            cursor->ApplyRange(rangeStart.data(), rangeEnd.data(), 1, 1, false, false);
        }
        cursor->First();
    };
    const auto kept = [&](bool WithSearch, bool Forward) -> const TZORPreparedSearch* {
        return cursor->PreparedSearch(WithSearch, Forward).get();
    };
    const auto serial = [&](bool WithSearch, bool Forward) -> quint64 {
        const TZORPreparedSearch* plan = kept(WithSearch, Forward);
        return plan ? plan->Serial() : 0;
    };
    // The first record in the cursor's order that its view and the search accept.
    const auto firstMatch = [&]() -> std::optional<TZORPageItemID> {
        std::vector<char> saved(size_t(cursor->RecordBufferSize()));
        std::memcpy(saved.data(), cursor->FCurrentRecordBuffer, saved.size());
        std::optional<TZORPageItemID> found;
        for (const TZORPageItemID& id : BruteForce()) {
            EXPECT_TRUE(Read(id, cursor->FCurrentRecordBuffer));
            search.AssignCursorBuffer(cursor->FCurrentRecordBuffer, false);
            if (search.GetResult()) {
                found = id;
                break;
            }
        }
        std::memcpy(cursor->FCurrentRecordBuffer, saved.data(), saved.size());
        search.AssignCursorBuffer(cursor->FCurrentRecordBuffer, false);
        return found;
    };
    const auto locate = [&]() -> std::optional<TZORPageItemID> {
        if (!table->Locate(cursor.get(), &search)) return std::nullopt;
        return cursor->CurrentRecordID;
    };

    struct TCase {
        const char* Name;
        bool Ranged;
        std::function<void()> Change;
    };
    const std::vector<TCase> cases = {
        {"search parsed again with another constant", false,
         [&] { search.ParseForFilter(cursor.get(), "A = 6 AND B < 20", false, false); }},
        {"search parsed again from the same text", false,
         [&] { search.ParseForFilter(cursor.get(), "A = 4 AND B < 20", false, false); }},
        {"constant changed in place", false, [&] { FirstConstant(search.Root())->Value.SetDataAsSignedInt32(7); }},
        {"search bound to another cursor", false, [&] { search.AssignCursor(&other, nullptr, nullptr); }},
        {"filter set on the cursor", false, [&] { cursor->SetFilter("C = 1"); }},
        {"cursor index chosen", false, [&] { cursor->UseIndex("IB"); }},
        {"cursor session changed", false,
         [&] {
             // The second session sees the first one's records once they are applied.
             pm->ApplyChanges(1);
             cursor->SetSession(&secondSession);
         }},
        {"record inserted", false,
         [&] {
             TRow r;
             r.ID = 7000;
             r.A = 4;
             r.B = 1;
             Fill(other.FCurrentRecordBuffer, r);
             table->InsertRecord(&other);
             rows.push_back(r);
         }},
        {"record found before deleted", false,
         [&] {
             cursor->CurrentRecordID = *locate();
             ASSERT_TRUE(Read(cursor->CurrentRecordID, cursor->FCurrentRecordBuffer));
             ASSERT_TRUE(table->DeleteRecord(cursor.get()));
             cursor->First();
         }},
        {"index added", false, [&] { AddIndex("IC", {"C"}); }},
        {"index the search used dropped", false, [&] { table->DeleteIndex(ids["IA"], cursor.get()); }},
        {"table state put back to the same value", false,
         [&] { table->FRecordManager->ResetTableState(table->FRecordManager->TableState()); }},
        {"range end changed in place", true,
         [&] {
             TRow high;
             high.A = 3;
             Fill(rangeEnd.data(), high);
         }},
        {"range made exclusive", true, [&] { cursor->FRangeStartExclusive = true; }},
        {"range removed", true, [&] { cursor->ResetRange(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case on a fresh table, so that no change carries over to the next.
        TearDown();
        rows.clear();
        ids.clear();
        Create();
        std::mt19937 caseRng(21);
        for (qint32 i = 1; i <= 400; ++i) Insert(RandomRow(caseRng, i));
        other.FTable = table.get();
        other.FFieldDefs.Assign(&table->FFieldDefs);
        reset(c.Ranged);

        // Unchanged, the search is used again: the second Locate settles the order in which the
        // first left the filter's parts, the third uses what the second prepared.
        ASSERT_EQ(locate(), firstMatch());
        ASSERT_EQ(locate(), firstMatch());
        const quint64 before = serial(true, true);
        ASSERT_NE(before, 0u);
        ASSERT_EQ(locate(), firstMatch());
        ASSERT_EQ(serial(true, true), before);

        c.Change();
        if (::testing::Test::HasFatalFailure()) return;
        cursor->First();
        const std::optional<TZORPageItemID> expected = firstMatch();
        EXPECT_EQ(locate(), expected);
        EXPECT_NE(serial(true, true), before);
        // What a search prepared from nothing finds and chooses.
        const TZORPreparedSearch* reused = kept(true, true);
        ASSERT_NE(reused, nullptr);
        const qint32 start = reused->Start();
        const qint32 end = reused->End();
        cursor->ForgetPreparedSearches();
        cursor->First();
        EXPECT_EQ(locate(), expected);
        ASSERT_NE(kept(true, true), nullptr);
        EXPECT_EQ(kept(true, true)->Start(), start);
        EXPECT_EQ(kept(true, true)->End(), end);
    }
}

// The steps of a filtered cursor, forwards and backwards, with a change between two walks.
TEST_F(TableSearchTest, KeptFilteredStepsFollowEveryChange) {
    Create();
    std::mt19937 rng(23);
    for (qint32 i = 1; i <= 300; ++i) Insert(RandomRow(rng, i));
    TSearchCursor other(table.get(), &session);
    const auto walkBoth = [&] {
        const std::vector<TZORPageItemID> expected = BruteForce();
        cursor->DisableRecordBitmap();
        EXPECT_EQ(Walk(true), expected);
        cursor->DisableRecordBitmap();
        EXPECT_EQ(Walk(false), expected);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"constant changed in place", [&] { FirstConstant(cursor->FFilter->Root())->Value.SetDataAsSignedInt32(3); }},
        {"filter parsed again", [&] { cursor->FFilter->ParseForFilter(cursor.get(), "C = 2 OR B < 5", false, false); }},
        {"record inserted",
         [&] {
             TRow r;
             r.ID = 9000;
             r.C = 3;
             r.B = 2;
             Fill(other.FCurrentRecordBuffer, r);
             table->InsertRecord(&other);
             rows.push_back(r);
         }},
        {"cursor index chosen", [&] { cursor->UseIndex("IB"); }},
        {"filter on an indexed column", [&] { cursor->SetFilter("B > 20 AND C <> 1"); }},
    };
    cursor->UseIndex("");
    cursor->SetFilter("C = 1");
    walkBoth();
    walkBoth();
    const quint64 forward = cursor->PreparedSearch(false, true)->Serial();
    walkBoth();
    EXPECT_EQ(cursor->PreparedSearch(false, true)->Serial(), forward);
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const quint64 before = cursor->PreparedSearch(false, true)->Serial();
        change();
        walkBoth();
        EXPECT_NE(cursor->PreparedSearch(false, true)->Serial(), before);
    }
}

// A filtered cursor keeps its search from one step to the next. Whatever changes between two
// steps (the filter, a constant in place, the range, the index, a record inserted, updated or
// deleted), the next steps must find what the changed view holds after the record the cursor
// stands on, in the cursor's order.
TEST_F(TableSearchTest, FilteredStepsSeeWhatChangedSinceTheLastStep) {
    Create();
    TSearchCursor other(table.get(), &session);
    std::vector<char> rangeStart(size_t(cursor->KeyBufferSize())), rangeEnd(size_t(cursor->KeyBufferSize()));
    const auto range = [&](qint32 Low, qint32 High) {
        TRow low, high;
        low.B = Low;
        high.B = High;
        Fill(rangeStart.data(), low);
        Fill(rangeEnd.data(), high);
        cursor->ApplyRange(rangeStart.data(), rangeEnd.data(), 1, 1, false, false);
    };
    // The record the next step should find, as the view stands before the change.
    TZORPageItemID at, next;
    const auto rowOf = [&](const TZORPageItemID& ID) {
        std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
        EXPECT_TRUE(Read(ID, buffer.data()));
        TRow r;
        r.ID = IntOf(buffer.data(), 0);
        r.B = IntOf(buffer.data(), 2);
        r.C = IntOf(buffer.data(), 3);
        if (!CheckNullFlag(1, buffer.data())) r.A = IntOf(buffer.data(), 1);
        r.S = buffer.data() + table->FFieldDefs.GetDef(4)->MemoryOffset();
        return r;
    };
    const auto update = [&](const TZORPageItemID& ID, const std::function<void(TRow&)>& Change) {
        TRow r = rowOf(ID);
        other.CurrentRecordID = ID;
        Fill(other.FEditRecordBuffer, r);
        Change(r);
        Fill(other.FCurrentRecordBuffer, r);
        ASSERT_TRUE(table->UpdateRecord(&other));
    };
    // The first record after the one the cursor stands on that does not pass the filter.
    const auto firstFailingAfter = [&](const TZORPageItemID& From) -> TZORPageItemID {
        const std::vector<TZORPageItemID> order = Order(cursor->IndexID());
        const std::vector<TZORPageItemID> visible = BruteForce();
        auto it = std::find(order.begin(), order.end(), From);
        EXPECT_NE(it, order.end());
        for (++it; it != order.end(); ++it)
            if (std::find(visible.begin(), visible.end(), *it) == visible.end()) return *it;
        ADD_FAILURE() << "no record fails the filter";
        return From;
    };

    struct TCase {
        const char* Name;
        const char* Index;
        const char* Filter;
        bool Ranged;
        std::function<void()> Change;
    };
    const std::vector<TCase> cases = {
        {"filter parsed again", "", "C = 1", false,
         [&] { cursor->FFilter->ParseForFilter(cursor.get(), "C = 2", false, false); }},
        {"constant changed in place", "", "C = 1", false,
         [&] { FirstConstant(cursor->FFilter->Root())->Value.SetDataAsSignedInt32(3); }},
        {"another filter set", "", "C = 1", false, [&] { cursor->SetFilter("B < 10"); }},
        {"filter removed", "", "C = 1", false, [&] { cursor->SetFilter(""); }},
        {"range applied", "IB", "C = 1", false, [&] { range(12, 20); }},
        {"range end changed in place", "IB", "C <> 2", true,
         [&] {
             TRow high;
             high.B = 14;
             Fill(rangeEnd.data(), high);
         }},
        {"range removed", "IB", "C <> 2", true, [&] { cursor->ResetRange(); }},
        {"index chosen", "", "C = 1", false, [&] { cursor->UseIndex("IA"); }},
        {"record inserted", "", "C = 1", false,
         [&] {
             TRow r;
             r.ID = 9000;
             r.C = 1;
             Fill(other.FCurrentRecordBuffer, r);
             ASSERT_TRUE(table->InsertRecord(&other));
             rows.push_back(r);
         }},
        {"next record deleted", "", "C = 1", false,
         [&] {
             other.CurrentRecordID = next;
             ASSERT_TRUE(Read(next, other.FCurrentRecordBuffer));
             ASSERT_TRUE(table->DeleteRecord(&other));
         }},
        {"next record updated to fail", "", "C = 1", false, [&] { update(next, [](TRow& r) { r.C = 4; }); }},
        {"a later record updated to pass", "", "C = 1", false,
         [&] { update(firstFailingAfter(at), [](TRow& r) { r.C = 1; }); }},
        {"next record updated on the cursor's index", "IB", "C = 1", false,
         [&] { update(next, [](TRow& r) { r.B = 29; }); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case on a fresh table, so that no change carries over to the next.
        TearDown();
        rows.clear();
        ids.clear();
        Create();
        std::mt19937 rng(41);
        for (qint32 i = 1; i <= 400; ++i) Insert(RandomRow(rng, i));
        other.FTable = table.get();
        other.FFieldDefs.Assign(&table->FFieldDefs);
        cursor->ResetRange();
        cursor->UseIndex(c.Index);
        cursor->SetFilter(c.Filter);
        if (c.Ranged) range(5, 25);

        // A few steps, so that the search is kept and used again, then the change.
        const std::vector<TZORPageItemID> before = BruteForce();
        ASSERT_GT(before.size(), 8u);
        cursor->First();
        for (size_t i = 0; i < 5; ++i) {
            ASSERT_EQ(cursor->Step(grmNext), grrOK);
            ASSERT_EQ(cursor->CurrentRecordID, before[i]);
        }
        ASSERT_NE(cursor->PreparedSearch(false, true), nullptr);
        at = before[4];
        next = before[5];
        c.Change();
        if (::testing::Test::HasFatalFailure()) return;

        // What the changed view holds after the record the cursor stands on, in its order.
        std::vector<TZORPageItemID> expected;
        const std::vector<TZORPageItemID> order = Order(cursor->IndexID());
        const std::vector<TZORPageItemID> visible = BruteForce();
        auto from = std::find(order.begin(), order.end(), at);
        ASSERT_NE(from, order.end());
        for (auto it = from + 1; it != order.end(); ++it)
            if (std::find(visible.begin(), visible.end(), *it) != visible.end()) expected.push_back(*it);
        ASSERT_FALSE(expected.empty());
        std::vector<TZORPageItemID> seen;
        while (cursor->Step(grmNext) == grrOK) {
            seen.push_back(cursor->CurrentRecordID);
            if (seen.size() > rows.size()) break;
        }
        EXPECT_EQ(seen, expected);
    }
}

// A filtered cursor that goes back to an end and steps from there finds each time the first record
// its view holds from that end: wherever that record lies (at the start, in the middle, at the
// end, nowhere), along each kind of scan, before and after a change that moves it: the record found
// first stops passing, a record ahead of it starts passing, the record found first is deleted.
TEST_F(TableSearchTest, StepsFromAnEndFindTheViewsFirstRecordEachTime) {
    struct TCase {
        const char* Name;
        const char* Index;
        const char* Filter;
        std::vector<qint32> Passing;  // the ids that pass at first
    };
    const std::vector<std::pair<const char*, const char*>> scans = {
        {"", "C = 3"},       // a walk in physical order
        {"IB", "B >= 29"},   // along the cursor's own index
        {"IA", "B >= 29"},   // a key on another index than the cursor's
        {"", "B >= 29"},     // a key on an index, the cursor in physical order
    };
    const std::vector<std::pair<const char*, std::vector<qint32>>> placements = {
        {"the first record and a later one", {1, 90}},
        {"two in the middle", {100, 101}},
        {"the last record", {200}},
        {"none", {}},
    };
    Create();
    TSearchCursor other(table.get(), &session);
    const auto passingRow = [](qint32 ID, bool Passing) {
        TRow r;
        r.ID = ID;
        r.A = ID % 10;
        r.B = Passing ? 29 + ID % 7 : ID % 29;
        r.C = Passing ? 3 : 0;
        return r;
    };
    const auto idOf = [&](const TZORPageItemID& RecordID) {
        std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
        EXPECT_TRUE(Read(RecordID, buffer.data()));
        return IntOf(buffer.data(), 0);
    };
    const auto setPassing = [&](const TZORPageItemID& RecordID, bool Passing) {
        const qint32 id = idOf(RecordID);
        other.CurrentRecordID = RecordID;
        Fill(other.FEditRecordBuffer, passingRow(id, !Passing));
        Fill(other.FCurrentRecordBuffer, passingRow(id, Passing));
        ASSERT_TRUE(table->UpdateRecord(&other));
    };
    const auto walksFromBothEnds = [&] {
        const std::vector<TZORPageItemID> expected = BruteForce();
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(Walk(true), expected);
            EXPECT_EQ(Walk(false), expected);
        }
        return expected;
    };
    for (const auto& [index, filter] : scans) {
        for (const auto& [placement, passing] : placements) {
            SCOPED_TRACE(std::string(index) + " " + filter + ": " + placement);
            TearDown();
            rows.clear();
            ids.clear();
            Create();
            for (qint32 id = 1; id <= 200; ++id)
                Insert(passingRow(id, std::find(passing.begin(), passing.end(), id) != passing.end()));
            other.FTable = table.get();
            other.FFieldDefs.Assign(&table->FFieldDefs);
            cursor->UseIndex(index);
            cursor->SetFilter(filter);
            std::vector<TZORPageItemID> found = walksFromBothEnds();
            ASSERT_EQ(found.size(), passing.size());

            if (!found.empty()) {
                SCOPED_TRACE("the record found first stops passing");
                setPassing(found.front(), false);
                found = walksFromBothEnds();
            }
            {
                SCOPED_TRACE("a record ahead of the first starts passing");
                const std::vector<TZORPageItemID> order = Order(cursor->IndexID());
                const auto ahead = std::find_if(order.begin(), order.end(), [&](const TZORPageItemID& ID) {
                    return std::find(found.begin(), found.end(), ID) == found.end();
                });
                ASSERT_NE(ahead, order.end());
                setPassing(*ahead, true);
                found = walksFromBothEnds();
                ASSERT_FALSE(found.empty());
            }
            {
                SCOPED_TRACE("the record found first deleted");
                other.CurrentRecordID = found.front();
                ASSERT_TRUE(Read(found.front(), other.FCurrentRecordBuffer));
                ASSERT_TRUE(table->DeleteRecord(&other));
                walksFromBothEnds();
            }
        }
    }
}

// After a filtered step the filter reads the cursor's own record, whether the step tested the
// stored bytes or evaluated the tree, and also when the filter was bound elsewhere in between.
TEST_F(TableSearchTest, AfterAFilteredStepTheFilterReadsTheCursorsRecord) {
    Create();
    std::mt19937 rng(43);
    for (qint32 i = 1; i <= 300; ++i) Insert(RandomRow(rng, i));
    std::vector<char> foreign(size_t(cursor->RecordBufferSize()));
    for (const char* filter : {"C = 1", "C = 1 AND UPPER(S) <> 'ZZ'"}) {
        SCOPED_TRACE(filter);
        cursor->UseIndex("");
        cursor->SetFilter(filter);
        cursor->First();
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE(step);
            if (step % 3 == 2) cursor->FFilter->AssignCursorBuffer(foreign.data(), false);
            ASSERT_EQ(cursor->Step(grmNext), grrOK);
            EXPECT_TRUE(cursor->FFilter->GetResult());
            // The same record with C changed in the cursor's buffer only must fail.
            TRow changed;
            changed.C = 4;
            const qint32 offset = table->FFieldDefs.GetDef(3)->MemoryOffset();
            std::vector<char> saved(cursor->FCurrentRecordBuffer + offset, cursor->FCurrentRecordBuffer + offset + 4);
            std::memcpy(cursor->FCurrentRecordBuffer + offset, &changed.C, 4);
            EXPECT_FALSE(cursor->FFilter->GetResult());
            std::memcpy(cursor->FCurrentRecordBuffer + offset, saved.data(), 4);
        }
    }
}

// A cursor may read each step into another buffer, as a data set reading ahead does. Whatever
// buffer the last step filled is the one the filter reads afterwards, whether the step read the
// tree or only the record's bytes, and whether or not some tree changed in between.
TEST_F(TableSearchTest, AfterStepsIntoChangingBuffersTheFilterReadsTheLastOne) {
    Create();
    std::mt19937 rng(47);
    for (qint32 i = 1; i <= 300; ++i) Insert(RandomRow(rng, i));
    char* const own = cursor->FCurrentRecordBuffer;
    std::vector<std::vector<char>> buffers(3, std::vector<char>(size_t(cursor->RecordBufferSize())));
    const qint32 offset = table->FFieldDefs.GetDef(3)->MemoryOffset();
    const char* const filters[] = {
        "C = 1",
        "C = 1 OR C = 11 OR C = 12 OR C = 13 OR C = 14 OR C = 15 OR C = 16 OR C = 17 OR C = 18",
        "C <> 0 AND C <> 2 AND C <> 3 AND C <> 4 AND C <> 10 AND C <> 11 AND C <> 12 AND C <> 13",
        "C = 1 AND UPPER(S) <> 'ZZ'",
    };
    for (const char* filter : filters) {
        SCOPED_TRACE(filter);
        cursor->FCurrentRecordBuffer = own;
        cursor->UseIndex("");
        cursor->SetFilter(filter);
        cursor->First();
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE(step);
            char* buffer = buffers[size_t(step % 3)].data();
            std::memset(buffer, 0, buffers[0].size());
            cursor->FCurrentRecordBuffer = buffer;
            ASSERT_EQ(cursor->Step(grmNext), grrOK);
            // A tree made and dropped elsewhere: the nodes may no longer be where they were seen.
            if (step % 4 == 3) TZORExpression().ParseForFilter(cursor.get(), "A = 1", false, false);
            EXPECT_EQ(IntOf(buffer, 3), 1);
            EXPECT_TRUE(cursor->FFilter->GetResult());
            // C changed in the buffer the step filled, and only there, must fail.
            const qint32 changed = 4;
            std::memcpy(buffer + offset, &changed, 4);
            EXPECT_FALSE(cursor->FFilter->GetResult());
            const qint32 one = 1;
            std::memcpy(buffer + offset, &one, 4);
        }
    }
    cursor->FCurrentRecordBuffer = own;
}

// A filtered step leaves in the cursor's buffer exactly what reading the record it stands on
// leaves there: every byte a read writes, and none past them, whichever scan found the record.
TEST_F(TableSearchTest, FilteredStepsLeaveTheRecordAsAReadDoes) {
    Create();
    std::mt19937 rng(31);
    for (qint32 i = 1; i <= 3000; ++i) {
        TRow r = RandomRow(rng, i);
        // Strings of the field's full length among shorter ones, so that bytes left by one
        // record would show in the next.
        if (i % 7 == 0) r.S = "abcdefghijkl";
        Insert(r);
    }
    const size_t size = size_t(cursor->RecordBufferSize());
    struct TCase {
        const char* Index;
        const char* Filter;
        int Strategy;  // as Strategy() gives it
    };
    const TCase cases[] = {
        {"", "C = 1", 0},                // a walk over the pages
        {"", "C = 3 AND S <> 'c'", 0},   // the same, with a string test
        {"", "A IS NULL", 1},            // nulls, through the index on A
        {"", "B = 7 AND C = 1", 1},      // a range of an index, each record tested and read
        {"", "B = 7 AND S <> 'c'", 1},   // the same, with a string test
        {"IB", "C = 2", 0},              // the cursor's own index
        {"IA", "B > 10 AND B < 20", 3},  // another index than the cursor's
    };
    for (const TCase& c : cases) {
        for (bool forward : {true, false}) {
            SCOPED_TRACE(std::string(c.Filter) + " on '" + c.Index + (forward ? "' forwards" : "' backwards"));
            cursor->UseIndex(c.Index);
            cursor->SetFilter(c.Filter);
            EXPECT_EQ(Strategy(), c.Strategy);
            const size_t matching = BruteForce().size();
            forward ? cursor->First() : cursor->Last();
            size_t steps = 0;
            for (;;) {
                std::memset(cursor->FCurrentRecordBuffer, 0xA5, size);
                if (cursor->Step(forward ? grmNext : grmPrior) != grrOK) break;
                std::vector<char> expected(size, char(0xA5));
                ASSERT_TRUE(Read(cursor->CurrentRecordID, expected.data()));
                ASSERT_EQ(std::memcmp(expected.data(), cursor->FCurrentRecordBuffer, size), 0) << "step " << steps;
                if (++steps > rows.size()) break;
            }
            EXPECT_EQ(steps, matching);
        }
    }
}

// Locate hands over the record its search read instead of reading it again: the buffer must hold
// what a read leaves, for every scan, for a search made anew and for one used again, and also
// where the cursor's own filter makes it read the record as before.
TEST_F(TableSearchTest, LocateLeavesTheRecordAsAReadDoes) {
    Create();
    std::mt19937 rng(37);
    for (qint32 i = 1; i <= 3000; ++i) {
        TRow r = RandomRow(rng, i);
        if (i % 7 == 0) r.S = "abcdefghijkl";
        Insert(r);
    }
    const size_t size = size_t(cursor->RecordBufferSize());
    struct TCase {
        const char* Index;
        const char* CursorFilter;
        const char* Search;
    };
    const TCase cases[] = {
        {"", "", "C = 1"},                   // a walk over the pages
        {"", "", "C = 3 AND S <> 'c'"},      // the same, with a string test
        {"", "", "A IS NULL"},               // nulls, through the index on A
        {"", "", "B = 7 AND C = 1"},         // a range of an index, each record tested
        {"IB", "", "C = 2"},                 // the cursor's own index
        {"IA", "", "B > 10 AND B < 20"},     // another index than the cursor's
        {"", "C <> 5", "B = 7 AND C = 1"},   // a filtered cursor reads the record itself
        {"", "", "B = -12345"},              // nothing found: the buffer stays
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Search) + " on '" + c.Index + "' filtered by '" + c.CursorFilter + "'");
        cursor->UseIndex(c.Index);
        cursor->SetFilter(c.CursorFilter);
        TZORExpression search;
        search.ParseForFilter(cursor.get(), c.Search, false, false);
        for (int round = 0; round < 2; ++round) {
            cursor->First();
            std::memset(cursor->FCurrentRecordBuffer, 0xA5, size);
            if (!table->Locate(cursor.get(), &search)) {
                EXPECT_EQ(std::string(c.Search), "B = -12345");
                EXPECT_EQ(std::vector<char>(cursor->FCurrentRecordBuffer, cursor->FCurrentRecordBuffer + size),
                          std::vector<char>(size, char(0xA5)));
                continue;
            }
            std::vector<char> expected(size, char(0xA5));
            ASSERT_TRUE(Read(cursor->CurrentRecordID, expected.data()));
            ASSERT_EQ(std::memcmp(expected.data(), cursor->FCurrentRecordBuffer, size), 0) << "round " << round;
        }
    }
}

// A wide string constant compared with a string field is narrowed whenever the filter is bound to
// a record, also when it is set back to a wide string between two steps of a kept search.
TEST_F(TableSearchTest, WideStringConstantsOfKeptFilters) {
    Create();
    std::mt19937 rng(33);
    for (qint32 i = 1; i <= 200; ++i) Insert(RandomRow(rng, i));
    cursor->UseIndex("");
    cursor->SetFilter("S = 'aB' OR C = 4");
    TZORExprNodeConst* constant = FirstConstant(cursor->FFilter->Root());
    ASSERT_NE(constant, nullptr);
    const auto widen = [&] { constant->Value.Cast(bftWideVarchar); };
    widen();
    ASSERT_TRUE(constant->Value.IsWideStringDataType());
    const std::vector<TZORPageItemID> expected = BruteForce();
    ASSERT_FALSE(expected.empty());
    for (int walk = 0; walk < 2; ++walk) {
        SCOPED_TRACE(walk);
        std::vector<TZORPageItemID> seen;
        std::set<quint64> serials;
        cursor->DisableRecordBitmap();
        cursor->First();
        for (;;) {
            widen();
            ASSERT_TRUE(constant->Value.IsWideStringDataType());
            if (cursor->Step(grmNext) != grrOK) break;
            seen.push_back(cursor->CurrentRecordID);
            EXPECT_FALSE(constant->Value.IsWideStringDataType());
            serials.insert(cursor->PreparedSearch(false, true)->Serial());
            if (seen.size() > rows.size()) break;
        }
        EXPECT_EQ(seen, expected);
        // The search was kept and used again with the constant a wide string once more.
        EXPECT_LT(serials.size(), seen.size());
    }
}

// The scan each search chooses, in both directions, with the cost it weighed against a walk over the
// table, as the planner chose them before its merge, costing and condition lists were made cheaper:
// the index chosen fixes the order of the rows, so none of it may move. The rows are those a
// brute-force evaluation finds, forwards and backwards, without and with the bitmap.
TEST_F(TableSearchTest, PlansAndTheirCostsStayAsTheyWere) {
    Create(1024);
    std::mt19937 rng(9);
    for (qint32 i = 1; i <= 700; ++i) {
        TRow r;
        r.ID = i;
        if (i % 17 != 0) r.A = qint32((i * i) % 37);
        r.B = qint32(i / 9);
        r.C = qint32(rng() % 5);
        r.S = i % 3 ? "aB" : "c";
        Insert(r);
    }
    std::vector<char> low(size_t(cursor->RecordBufferSize())), high(size_t(cursor->RecordBufferSize()));
    const auto bounds = [&](qint32 Low, qint32 High) {
        TRow l, h;
        l.ID = Low;
        l.A = Low;
        l.B = Low;
        h.ID = High;
        h.A = High;
        h.B = High;
        Fill(low.data(), l);
        Fill(high.data(), h);
    };
    // A plan as "start end cost choice": each condition as index:kind/key columns, '-' for none.
    const auto describe = [&](TZORPreparedSearch* Plan) -> std::string {
        if (!Plan) return "not kept";
        if (Plan->NothingMatches()) return "nothing";
        const auto condition = [&](qint32 No) -> std::string {
            if (No < 0) return "-";
            const TZORScanSearchCondition* c = Plan->Conditions().Items()[size_t(No)].get();
            std::string name = "?";
            for (const auto& [n, id] : ids)
                if (id == c->IndexID()) name = n.toStdString();
            return name + ":" + std::to_string(int(c->Condition())) + "/" + std::to_string(c->KeyFieldCount());
        };
        std::string out = condition(Plan->Start()) + " " + condition(Plan->End());
        if (Plan->WeighedAgainstFullScan()) {
            char cost[64];
            std::snprintf(cost, sizeof cost, " %.17g %s", Plan->BestIndexScanCost(),
                          Plan->FullScanChosen() ? "full" : "index");
            out += cost;
        }
        return out;
    };
    enum TRange { rNone, rClosed, rOpen, rStartOnly, rEndOnly };
    const struct {
        const char* Index;
        const char* Filter;
        TRange Range;
        qint32 Low, High;
        const char* Forward;
        const char* Backward;
    } cases[] = {
        // Equalities: a unique index, a missing value, runs on indexes of one and of two columns.
        {"", "ID = 350", rNone, 0, 0, "PK:1/1 -", "PK:1/1 -"},
        {"", "ID = 9999", rNone, 0, 0, "PK:1/1 -", "PK:1/1 -"},
        {"", "A = 3", rNone, 0, 0, "IAD:1/1 - 0.36890243902439024 index", "IAD:1/1 - 0.36890243902439024 index"},
        {"", "A = 40", rNone, 0, 0, "IA:1/1 - 0 index", "IA:1/1 - 0 index"},
        {"", "B = 5", rNone, 0, 0, "IB:1/1 - 0.08943089430894309 index", "IB:1/1 - 0.08943089430894309 index"},
        {"", "A = 3 AND B = 5", rNone, 0, 0, "IAB:1/2 - 0 index", "IAB:1/2 - 0 index"},
        {"", "B = 5 AND A = 3", rNone, 0, 0, "IAB:1/2 - 0 index", "IAB:1/2 - 0 index"},
        {"", "A = 3 AND B > 50", rNone, 0, 0, "IAD:1/1 - 1.375 index", "IAD:1/1 - 1.375 index"},
        // One bound, open and closed, and both bounds on one index.
        {"", "A > 30", rNone, 0, 0, "IAD:2/1 - 1.0060975609756098 index", "IAD:2/1 - 1.0060975609756098 index"},
        {"", "A >= 30", rNone, 0, 0, "IAD:4/1 - 1.3414634146341464 index", "IAD:4/1 - 1.3414634146341464 index"},
        {"", "A < 2", rNone, 0, 0, "IA:2/1 - 0.93902439024390238 index", "IA:2/1 - 0.93902439024390238 index"},
        {"", "2 >= A", rNone, 0, 0, "IA:4/1 - 0.93902439024390238 index", "IA:4/1 - 0.93902439024390238 index"},
        {"", "A >= 3 AND A < 5", rNone, 0, 0, "IAD:3/1 IAD:4/1 0.67073170731707321 index", "IAD:4/1 IAD:3/1 0.67073170731707321 index"},
        {"", "A > 3 AND A <= 5", rNone, 0, 0, "IAD:5/1 IAD:2/1 0.29065040650406504 index", "IAD:2/1 IAD:5/1 0.29065040650406504 index"},
        {"", "ID >= 100 AND ID < 120", rNone, 0, 0, "PK:5/1 PK:2/1 0.22357723577235772 index", "PK:2/1 PK:5/1 0.22357723577235772 index"},
        {"", "ID > 100 AND ID <= 120 AND ID > 110", rNone, 0, 0, "PK:3/1 PK:4/1 0.41666666666666663 index", "PK:4/1 PK:3/1 0.41666666666666663 index"},
        {"", "B BETWEEN 10 AND 12", rNone, 0, 0, "- -", "- -"},
        {"", "A >= 3 AND A <= 3", rNone, 0, 0, "IAD:1/1 - 1.375 index", "IAD:1/1 - 1.375 index"},
        {"", "A > 2.5", rNone, 0, 0, "- -", "- -"},
        // Bounds that contradict each other.
        {"", "ID >= 100 AND ID < 100", rNone, 0, 0, "nothing", "nothing"},
        {"", "A > 5 AND A < 3", rNone, 0, 0, "nothing", "nothing"},
        {"", "A = 3 AND A = 4", rNone, 0, 0, "nothing", "nothing"},
        {"", "A = 3 AND B = 5 AND B = 6", rNone, 0, 0, "nothing", "nothing"},
        // IN, OR, nulls, parts no index answers, no usable index.
        {"", "A IN (1, 2, 3)", rNone, 0, 0, "- -", "- -"},
        {"", "A = 1 OR B = 2", rNone, 0, 0, "- -", "- -"},
        {"", "A IS NULL", rNone, 0, 0, "IA:1/1 - 0.35772357723577236 index", "IA:1/1 - 0.35772357723577236 index"},
        {"", "A IS NOT NULL AND B = 3", rNone, 0, 0, "IB:1/1 - 0.33333333333333331 index", "IB:1/1 - 0.33333333333333331 index"},
        {"", "A IS NULL AND B = 3", rNone, 0, 0, "IAB:1/2 - 0 index", "IAB:1/2 - 0 index"},
        {"", "B = 40 AND (C = 1 OR C = 3)", rNone, 0, 0, "IB:1/1 - 0.33333333333333331 index", "IB:1/1 - 0.33333333333333331 index"},
        {"", "B > 10 AND B <= 12 AND C <> 2", rNone, 0, 0, "IB:3/1 IB:4/1 0.75 index", "IB:4/1 IB:3/1 0.75 index"},
        {"", "ID = 5 AND A > 0", rNone, 0, 0, "PK:1/1 -", "PK:1/1 -"},
        {"", "ID > 590 AND A = 3", rNone, 0, 0, "IAD:1/1 - 1.375 index", "IAD:1/1 - 1.375 index"},
        {"", "S = 'ab' AND B < 3", rNone, 0, 0, "IB:2/1 - 1.125 index", "IB:2/1 - 1.125 index"},
        {"", "UPPER(S) = 'AB' AND C = 2", rNone, 0, 0, "not kept", "not kept"},
        {"", "C = 1", rNone, 0, 0, "- -", "- -"},
        // A range over most of the table, with a check left per record: the walk costs less.
        {"", "A >= 0 AND C = 1", rNone, 0, 0, "- - 27.125 full", "- - 27.125 full"},
        {"", "B >= 2 AND B < 70 AND C = 1", rNone, 0, 0, "- - 26.75 full", "- - 26.75 full"},
        // The cursor's own index: ascending, descending, two columns, unique.
        {"IA", "A = 3", rNone, 0, 0, "IA:1/1 - 0.491869918699187 index", "IA:1/1 - 0.491869918699187 index"},
        {"IA", "B = 5", rNone, 0, 0, "IB:1/1 - 0.42276422764227639 index", "IB:1/1 - 0.42276422764227639 index"},
        {"IA", "A > 3 AND A < 8", rNone, 0, 0, "IA:3/1 IA:2/1 0.77134146341463417 index", "IA:2/1 IA:3/1 0.77134146341463417 index"},
        {"IAD", "A < 4 AND B > 60", rNone, 0, 0, "IAD:3/1 - 5.7916666666666661 index", "IAD:3/1 - 5.7916666666666661 index"},
        {"IAD", "A >= 3 AND A <= 6", rNone, 0, 0, "IAD:5/1 IAD:4/1 0.67073170731707321 index", "IAD:4/1 IAD:5/1 0.67073170731707321 index"},
        {"IAB", "A = 9 AND B = 3", rNone, 0, 0, "IAB:1/2 - 0 index", "IAB:1/2 - 0 index"},
        {"IAB", "A = 9", rNone, 0, 0, "IAB:1/1 - 0.63414634146341464 index", "IAB:1/1 - 0.63414634146341464 index"},
        {"IB", "B >= 70 AND A = 9", rNone, 0, 0, "IA:1/1 - 1.321138211382114 index", "IA:1/1 - 1.321138211382114 index"},
        {"PK", "ID > 590", rNone, 0, 0, "PK:3/1 -", "PK:3/1 -"},
        {"PK", "ID >= 100 AND ID < 120", rNone, 0, 0, "PK:5/1 PK:2/1 0.22357723577235772 index", "PK:2/1 PK:5/1 0.22357723577235772 index"},
        {"IS", "S = 'AB' AND B = 8", rNone, 0, 0, "IB:1/1 - 0.42276422764227639 index", "IB:1/1 - 0.42276422764227639 index"},
        // Ranges of the cursor, with a filter on the same index and on others.
        {"IA", "A = 3", rClosed, 2, 6, "IA:1/1 - 0.491869918699187 index", "IA:1/1 - 0.491869918699187 index"},
        {"IA", "A > 4", rOpen, 2, 6, "IA:3/1 IA:2/1 0 index", "IA:2/1 IA:3/1 0 index"},
        {"IA", "A = 9", rClosed, 2, 6, "nothing", "nothing"},
        {"IA", "", rStartOnly, 30, 0, "IA:5/1 -", "IA:5/1 -"},
        {"IAD", "B > 20", rClosed, 6, 2, "IAD:5/1 IAD:4/1 2.5 index", "IAD:4/1 IAD:5/1 2.5 index"},
        {"PK", "ID < 50", rEndOnly, 0, 40, "PK:4/1 -", "PK:4/1 -"},
        {"PK", "A = 3", rOpen, 100, 200, "IAD:1/1 - 1.7439024390243902 index", "IAD:1/1 - 1.7439024390243902 index"},
        {"IB", "B = 12 AND C = 1", rClosed, 10, 14, "IB:1/1 -", "IB:1/1 -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Index) + " / " + c.Filter + " / range " + std::to_string(int(c.Range)));
        cursor->UseIndex(c.Index);
        cursor->SetFilter(c.Filter);
        if (c.Range == rNone) {
            cursor->ResetRange();
        } else {
            bounds(c.Low, c.High);
            const bool exclusive = c.Range == rOpen;
            cursor->ApplyRange(c.Range == rEndOnly ? nullptr : low.data(), c.Range == rStartOnly ? nullptr : high.data(),
                               1, 1, exclusive, exclusive);
        }
        const std::vector<TZORPageItemID> expected = BruteForce();
        cursor->ForgetPreparedSearches();
        cursor->First();
        EXPECT_EQ(Walk(true), expected);
        EXPECT_EQ(describe(cursor->PreparedSearch(false, true).get()), c.Forward);
        cursor->ForgetPreparedSearches();
        cursor->DisableRecordBitmap();
        EXPECT_EQ(Walk(false), expected);
        EXPECT_EQ(describe(cursor->PreparedSearch(false, false).get()), c.Backward);
        // Once more with the bitmap the count builds.
        EXPECT_EQ(cursor->GetRecordCount(), qint64(expected.size()));
        EXPECT_EQ(Walk(true), expected);
        EXPECT_EQ(Walk(false), expected);
    }
    cursor->ResetRange();
    cursor->SetFilter("");
}

// The merge moves the conditions it keeps out of the list; when two contradict each other it stops
// halfway, and every condition must still be in the list, in its place, for whoever reads it next.
TEST_F(TableSearchTest, AContradictionLeavesEveryConditionInItsPlace) {
    Create();
    std::vector<char> low(size_t(cursor->RecordBufferSize())), high(size_t(cursor->RecordBufferSize()));
    TRow l, h;
    l.A = 2;
    h.A = 6;
    Fill(low.data(), l);
    Fill(high.data(), h);
    const struct {
        const char* Index;
        const char* Filter;
        bool Range;
    } cases[] = {
        {"", "A = 3 AND A = 4", false},
        {"", "B = 1 AND A > 5 AND A < 3", false},
        {"", "A = 3 AND B = 5 AND B = 6", false},
        {"", "ID >= 100 AND ID < 100 AND A = 3", false},
        {"IA", "A = 9", true},
        {"IA", "B = 2 AND A < 1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Index) + " / " + c.Filter + (c.Range ? " with a range" : ""));
        cursor->UseIndex(c.Index);
        cursor->SetFilter(c.Filter);
        if (c.Range)
            cursor->ApplyRange(low.data(), high.data(), 1, 1, false, false);
        else
            cursor->ResetRange();
        TZORScanSearchConditionArray conditions;
        table->PrepareConditions(cursor.get(), conditions, true, nullptr, nullptr);
        conditions.CreateIndexScanConditionsFromExpressions(&table->IndexManager()->IndexDefs(), 1);
        std::vector<std::pair<TZORExpression*, qint32>> before;
        for (const auto& item : conditions.Items()) before.emplace_back(item->Expression(), item->IndexID());
        ASSERT_FALSE(table->MergeSearchConditions(conditions));
        std::vector<std::pair<TZORExpression*, qint32>> after;
        for (const auto& item : conditions.Items()) {
            ASSERT_NE(item, nullptr);
            after.emplace_back(item->Expression(), item->IndexID());
        }
        EXPECT_EQ(after, before);
        // And the cursor reads nothing.
        cursor->First();
        EXPECT_EQ(cursor->Step(grmNext), grrEOF);
    }
    cursor->ResetRange();
    cursor->SetFilter("");
}

// A search whose grounds cannot be followed is made anew on every call and never kept.
TEST_F(TableSearchTest, SearchesThatAreNeverKept) {
    Create();
    std::mt19937 rng(25);
    for (qint32 i = 1; i <= 100; ++i) Insert(RandomRow(rng, i));
    cursor->UseIndex("");
    cursor->SetFilter("C = 1");
    cursor->FFilterRecord = [&](TZORCursor* C) { return IntOf(C->FCurrentRecordBuffer, 0) % 2 == 0; };
    cursor->First();
    ASSERT_EQ(cursor->Step(grmNext), grrOK);
    EXPECT_EQ(cursor->PreparedSearch(false, true), nullptr);
    cursor->SetFilterRecord(nullptr);
    cursor->SetFilter("");

    TRow key;
    key.A = 4;
    cursor->UseIndex("IA");
    Fill(cursor->KeyBuffer(), key);
    cursor->SetKeyFieldCount(1);
    table->FindKey(cursor.get(), scEqual);
    EXPECT_EQ(cursor->PreparedSearch(false, true), nullptr);

    // Today's date may change without the tree changing.
    cursor->UseIndex("");
    TZORExpression now;
    now.ParseForFilter(cursor.get(), "C = 1 AND CURRENT_DATE > '2000-01-01'", false, false);
    table->Locate(cursor.get(), &now);
    EXPECT_EQ(cursor->PreparedSearch(true, true), nullptr);
}

}  // namespace

}  // namespace table_search_test
