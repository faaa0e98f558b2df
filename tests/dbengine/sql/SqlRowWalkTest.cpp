// The walks that choose TOP rows and DISTINCT rows from stored records, driven as a record store
// drives them (stored test first where it offers one, then the converted record) and compared with
// a plain model: a stable sort of all rows by key and position, and the first row of each value.
// Positions are shuffled against the walk order, so that a tie decided by arrival would show.

#include "dbengine/sql/ZORRowWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

namespace sql_row_walk_test {

namespace {

// A record: null bits in byte 0 (bit 0 the number, bit 1 the letter), a 32-bit number at 1 and
// a two-byte text (one letter and its terminator) at 5.
constexpr int RecordSize = 7;

struct TModelRow {
    std::optional<qint32> Number;
    std::optional<char> Letter;
    TZORPageItemID RecordID;
    std::vector<char> Record;  // as converted
    std::vector<char> Stored;  // as stored: three other bytes first
};

TZORRowField NumberField() {
    return {0, 1, 1, 4, bftSignedInt32};
}
TZORRowField LetterField() {
    return {0, 2, 5, 2, bftVarchar};
}

std::vector<TModelRow> MakeRows(int Count, unsigned Seed) {
    std::mt19937 random(Seed);
    std::vector<TZORPageItemID> ids;
    for (int i = 0; i < Count; ++i) ids.push_back({qint32(i / 9), quint16(i % 9)});
    std::shuffle(ids.begin(), ids.end(), random);
    std::vector<TModelRow> rows;
    for (int i = 0; i < Count; ++i) {
        TModelRow row;
        if (random() % 6 != 0) row.Number = qint32(random() % 5) - 2;
        if (random() % 8 != 0) row.Letter = "abc"[random() % 3];
        row.RecordID = ids[size_t(i)];
        row.Record.assign(RecordSize, '\0');
        // Bytes a null value leaves behind must not count.
        row.Record[1] = char(random());
        if (!row.Number) row.Record[0] |= 1;
        if (row.Number) std::memcpy(row.Record.data() + 1, &*row.Number, 4);
        if (!row.Letter) row.Record[0] |= 2;
        row.Record[5] = row.Letter ? *row.Letter : char('x' + random() % 2);
        row.Stored = {char(random()), char(random()), char(random())};
        row.Stored.insert(row.Stored.end(), row.Record.begin(), row.Record.end());
        rows.push_back(std::move(row));
    }
    return rows;
}

// Walks the rows in order as a record store does; Stored: whether it offers the stored form.
void Walk(std::vector<TModelRow>& Rows, TZORRecordWalkTest& Test, bool Stored) {
    const bool tested = Stored && Test.PrepareStoredTest([](qint32 Offset, qint32) { return Offset + 3; }, 0);
    for (TModelRow& row : Rows) {
        if (tested && !Test.TestStored(row.Stored.data())) continue;
        std::vector<char> converted = row.Record;
        if (Test.Accept(converted.data(), row.RecordID)) return;
    }
}

bool IDBefore(const TZORPageItemID& A, const TZORPageItemID& B) {
    return std::tie(A.PageNo, A.PageItemNo) < std::tie(B.PageNo, B.PageItemNo);
}

bool SameIDs(const std::vector<TZORPageItemID>& A, const std::vector<TZORPageItemID>& B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                      [](const TZORPageItemID& X, const TZORPageItemID& Y) {
                          return X.PageNo == Y.PageNo && X.PageItemNo == Y.PageItemNo;
                      });
}

// Nulls first, then by value; Descending turns that round.
template <typename T>
int ModelCompare(const std::optional<T>& A, const std::optional<T>& B, bool Descending) {
    int r = 0;
    if (!A || !B)
        r = bool(A) == bool(B) ? 0 : (!A ? -1 : 1);
    else
        r = *A < *B ? -1 : (*B < *A ? 1 : 0);
    return Descending ? -r : r;
}

TEST(SqlRowWalkTest, TopKeepsTheFirstRowsOfTheWholeOrder) {
    constexpr size_t All = std::numeric_limits<size_t>::max();
    struct {
        bool ByLetter;  // the letter first, then the number
        bool Descending;
        size_t Keep;
        bool InOrder = false;  // the walk meets the rows in their order already
    } const cases[] = {
        {false, false, 1}, {false, true, 10},  {false, false, 37}, {true, false, 25},
        {true, true, 60},  {false, true, 400}, {true, false, 500}, {false, false, All},
        {true, true, All}, {true, false, All, true},
    };
    for (const auto& c : cases) {
        for (const bool stored : {true, false}) {
            SCOPED_TRACE(testing::Message() << "letter " << c.ByLetter << " desc " << c.Descending << " keep "
                                            << c.Keep << " stored " << stored << " in order " << c.InOrder);
            std::vector<TModelRow> rows = MakeRows(400, unsigned(c.Keep % 1000 * 2 + stored));
            if (c.InOrder)
                std::sort(rows.begin(), rows.end(), [&](const TModelRow& A, const TModelRow& B) {
                    int r = c.ByLetter ? ModelCompare(A.Letter, B.Letter, c.Descending) : 0;
                    if (r == 0) r = ModelCompare(A.Number, B.Number, c.Descending);
                    return r != 0 ? r < 0 : IDBefore(A.RecordID, B.RecordID);
                });
            std::vector<TZORRowField> keys;
            if (c.ByLetter) keys.push_back(LetterField());
            keys.push_back(NumberField());
            TZORTopRowsWalk walk(keys, std::vector<bool>(keys.size(), c.Descending),
                                 std::vector<bool>(keys.size(), false), c.Keep);
            Walk(rows, walk, stored);

            std::vector<const TModelRow*> model;
            for (const TModelRow& r : rows) model.push_back(&r);
            std::sort(model.begin(), model.end(), [&](const TModelRow* A, const TModelRow* B) {
                int r = c.ByLetter ? ModelCompare(A->Letter, B->Letter, c.Descending) : 0;
                if (r == 0) r = ModelCompare(A->Number, B->Number, c.Descending);
                return r != 0 ? r < 0 : IDBefore(A->RecordID, B->RecordID);
            });
            std::vector<TZORPageItemID> expected;
            for (size_t i = 0; i < std::min(c.Keep, model.size()); ++i)
                expected.push_back(model[i]->RecordID);
            EXPECT_TRUE(SameIDs(walk.TakeRows(), expected));
        }
    }
}

TEST(SqlRowWalkTest, DistinctKeepsTheFirstRowOfEachValueInWalkOrder) {
    // The number alone; number and letter; and both twice over, past the width of a small key.
    for (const int shape : {0, 1, 2}) {
        const bool both = shape > 0;
        for (const bool stored : {true, false}) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " stored " << stored);
            std::vector<TModelRow> rows = MakeRows(3000, 7u + unsigned(shape) * 2 + stored);
            std::vector<TZORRowField> fields{NumberField()};
            if (both) fields.push_back(LetterField());
            if (shape == 2) fields.insert(fields.end(), {NumberField(), LetterField(), NumberField()});
            TZORDistinctRowsWalk walk(fields);
            Walk(rows, walk, stored);

            std::vector<TZORPageItemID> expected;
            std::vector<std::pair<std::optional<qint32>, std::optional<char>>> seen;
            for (const TModelRow& r : rows) {
                const auto value = std::make_pair(r.Number, both ? r.Letter : std::nullopt);
                if (std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
                seen.push_back(value);
                expected.push_back(r.RecordID);
            }
            // 6 numbers (null among them), times 4 letters for both.
            ASSERT_EQ(expected.size(), both ? 24u : 6u);
            EXPECT_TRUE(SameIDs(walk.Rows(), expected));
        }
    }
}

TEST(SqlRowWalkTest, DistinctGrowsItsTableWithoutLosingValues) {
    // Many more values than the table's first size; each value twice, the repeat far from the first.
    std::vector<TModelRow> rows;
    for (int pass = 0; pass < 2; ++pass)
        for (qint32 v = 0; v < 20000; ++v) {
            TModelRow row;
            row.RecordID = {qint32(pass * 20000 + v), 0};
            row.Record.assign(RecordSize, '\0');
            std::memcpy(row.Record.data() + 1, &v, 4);
            rows.push_back(std::move(row));
        }
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "small");
        std::vector<TZORRowField> fields{NumberField()};
        if (wide) fields.insert(fields.end(), {LetterField(), NumberField(), LetterField(), NumberField()});
        TZORDistinctRowsWalk walk(fields);
        Walk(rows, walk, false);
        ASSERT_EQ(walk.Rows().size(), 20000u);
        for (qint32 v = 0; v < 20000; ++v) EXPECT_EQ(walk.Rows()[size_t(v)].PageNo, v);
    }
}

TEST(SqlRowWalkTest, FieldsNotStoredAsTheyAreRefuseTheStoredTest) {
    std::vector<TZORRowField> fields{NumberField(), LetterField()};
    const std::vector<TZORRowField> before = fields;
    EXPECT_FALSE(
        ZORRelocateRowFields(fields, [](qint32 Offset, qint32) { return Offset == 5 ? -1 : Offset; }));
    EXPECT_EQ(fields[1].Offset(), before[1].Offset());
    EXPECT_TRUE(ZORRelocateRowFields(fields, [](qint32 Offset, qint32) { return Offset + 10; }));
    EXPECT_EQ(fields[0].NullByte(), 10);
    EXPECT_EQ(fields[1].Offset(), 15);
    // A walk whose stored test is refused judges every converted record instead.
    std::vector<TModelRow> rows = MakeRows(200, 99);
    TZORDistinctRowsWalk walk({NumberField()});
    EXPECT_FALSE(walk.PrepareStoredTest([](qint32, qint32) { return -1; }, 0));
    for (TModelRow& r : rows) walk.Accept(r.Record.data(), r.RecordID);
    EXPECT_EQ(walk.Rows().size(), 6u);
}

// Keeping every row sorts integer keys in a packed form; it must order as the keys do across the
// whole range of each type (signs, the extremes, nulls, descending) and break ties by position,
// page first, also for positions far apart. Keys too wide for the packed form take the plain sort.
TEST(SqlRowWalkTest, KeepingEveryRowOrdersIntegersOverTheirWholeRange) {
    // A record: null bits in byte 0 (bit 0 a 32-bit number at 1, bit 1 a 16-bit one at 5, bit 2
    // an unsigned 8-bit one at 7, bit 3 a 64-bit one at 8).
    const TZORRowField wide{0, 1, 1, 4, bftSignedInt32};
    const TZORRowField small{0, 2, 5, 2, bftSignedInt16};
    const TZORRowField tiny{0, 4, 7, 1, bftUnsignedInt8};
    const TZORRowField huge{0, 8, 8, 8, bftSignedInt64};
    struct TRow {
        std::optional<qint32> A;
        std::optional<qint16> B;
        std::optional<quint8> C;
        std::optional<qint64> D;
        TZORPageItemID RecordID;
        std::vector<char> Record;
    };
    const qint32 as[] = {std::numeric_limits<qint32>::min(), -70000, -1, 0, 1, 255, 256, 70000,
                         std::numeric_limits<qint32>::max()};
    const qint16 bs[] = {std::numeric_limits<qint16>::min(), -1, 0, 1, 300, std::numeric_limits<qint16>::max()};
    const quint8 cs[] = {0, 1, 127, 128, 255};
    const qint64 ds[] = {std::numeric_limits<qint64>::min(), -1, 0, qint64(1) << 40};
    std::mt19937 random(4242);
    std::vector<TRow> rows;
    for (int i = 0; i < 3000; ++i) {
        TRow r;
        if (random() % 9 != 0) r.A = as[random() % std::size(as)];
        if (random() % 7 != 0) r.B = bs[random() % std::size(bs)];
        if (random() % 8 != 0) r.C = cs[random() % std::size(cs)];
        if (random() % 6 != 0) r.D = ds[random() % std::size(ds)];
        // Pages on both sides of the sign bit of the page number, and slots past one byte.
        r.RecordID = {qint32(random() % 5) - 2 + (random() % 2 ? 0x01000000 : 0), quint16(random() % 700)};
        r.Record.assign(16, '\0');
        r.Record[1] = char(random());  // what a null leaves behind must not count
        if (r.A) std::memcpy(r.Record.data() + 1, &*r.A, 4); else r.Record[0] |= 1;
        if (r.B) std::memcpy(r.Record.data() + 5, &*r.B, 2); else r.Record[0] |= 2;
        if (r.C) std::memcpy(r.Record.data() + 7, &*r.C, 1); else r.Record[0] |= 4;
        if (r.D) std::memcpy(r.Record.data() + 8, &*r.D, 8); else r.Record[0] |= 8;
        rows.push_back(std::move(r));
    }
    struct {
        std::vector<int> Keys;  // 0 A, 1 B, 2 C, 3 D
        std::vector<bool> Descending;
    } const cases[] = {
        {{0}, {false}},       {{0}, {true}},          {{1, 0}, {false, true}}, {{2, 1, 0}, {true, false, false}},
        {{0, 2}, {false, false}}, {{3}, {false}},     {{3}, {true}},           {{0, 3}, {false, false}},
    };
    // The same rows met in the order of their positions, as a walk over a table meets them.
    std::vector<TRow> walked = rows;
    for (size_t n = 0; n < walked.size(); ++n) walked[n].RecordID = {qint32(n / 300) - 3, quint16(n % 300 * 200)};
    const TZORRowField fields[] = {wide, small, tiny, huge};
    for (const auto& c : cases)
    for (std::vector<TRow>* set : {&rows, &walked}) {
        SCOPED_TRACE(testing::Message() << "keys " << c.Keys.size() << " first " << c.Keys.front() << " desc "
                                        << c.Descending.front() << " walked " << (set == &walked));
        std::vector<TZORRowField> keys;
        for (int k : c.Keys) keys.push_back(fields[k]);
        TZORTopRowsWalk walk(keys, c.Descending, std::vector<bool>(keys.size(), false),
                             std::numeric_limits<size_t>::max());
        for (TRow& r : *set) walk.Accept(r.Record.data(), r.RecordID);
        std::vector<const TRow*> model;
        for (const TRow& r : *set) model.push_back(&r);
        std::sort(model.begin(), model.end(), [&](const TRow* X, const TRow* Y) {
            for (size_t k = 0; k < c.Keys.size(); ++k) {
                int r = 0;
                switch (c.Keys[k]) {
                    case 0: r = ModelCompare(X->A, Y->A, c.Descending[k]); break;
                    case 1: r = ModelCompare(X->B, Y->B, c.Descending[k]); break;
                    case 2: r = ModelCompare(X->C, Y->C, c.Descending[k]); break;
                    default: r = ModelCompare(X->D, Y->D, c.Descending[k]); break;
                }
                if (r != 0) return r < 0;
            }
            return IDBefore(X->RecordID, Y->RecordID);
        });
        std::vector<TZORPageItemID> expected;
        for (const TRow* r : model) expected.push_back(r->RecordID);
        EXPECT_TRUE(SameIDs(walk.TakeRows(), expected));
    }
}

}  // namespace

}  // namespace sql_row_walk_test
