/*
 * Exercises the growable integer, block-header and bit containers, the per-field null flags and
 * the temporary-name generator through their public calls. Each test builds its own objects, but
 * the steps inside a test build on one another, since capacity, growth step and slack carry over
 * from one resize to the next. Failure cases run through NativeError, whose result is compared
 * with an expected numeric code. The stream cases write bytes first and rewind before loading,
 * because reading starts at the current position.
 */
#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORTypes.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <random>

namespace containers_test {

namespace {

using enginetest::NativeError;

TEST(IntegerArrayTest, GrowthAndLazyShrink) {
    TZORIntegerArray a(0, 10, 1000);
    // Rows are cumulative, so their order matters: each one starts from the capacity, step and
    // slack left by the row before. Asking for 21 items with capacity 20 doubles the step from 20
    // to 40 and gives 60.
    struct Step {
        qint32 size, capacity, allocBy, deAllocBy;
    } steps[] = {
        {1, 20, 20, 10},     // the step doubles before it is used
        {21, 60, 40, 10},    //
        {61, 140, 80, 10},   //
        {100, 140, 80, 10},  // fits
        {95, 95, 80, 20},    // 140 - 95 exceeds the slack: cut to the size, slack doubles
        {90, 95, 80, 20},    // within the slack: storage stays
    };
    for (const Step& s : steps) {
        a.SetSize(s.size);
        EXPECT_EQ(a.ItemCount(), s.size);
        EXPECT_EQ(a.AllocItemCount, s.capacity) << s.size;
        // Items() spans the whole capacity, not just the items in use, so callers must bound their
        // loops by ItemCount().
        EXPECT_EQ(qint32(a.Items().size()), s.capacity);
        EXPECT_EQ(a.AllocBy, s.allocBy);
        EXPECT_EQ(a.deAllocBy, s.deAllocBy);
    }
}

TEST(IntegerArrayTest, ShrinkWithinSlackKeepsStorage) {
    TZORIntegerArray a(0, 10, 1000);
    a.SetSize(100);  // step 20 < 100: capacity becomes exactly 100
    ASSERT_EQ(a.AllocItemCount, 100);
    a.SetSize(95);
    EXPECT_EQ(a.AllocItemCount, 100);
    EXPECT_EQ(a.deAllocBy, 10);
    // Here 50 spare entries exceed the slack of 10, so storage is cut to 50. The earlier drop to
    // 95 left 5 spare and changed nothing.
    a.SetSize(50);
    EXPECT_EQ(a.AllocItemCount, 50);
    EXPECT_EQ(a.deAllocBy, 20);
}

TEST(IntegerArrayTest, StepIsCapped) {
    TZORIntegerArray a(0, 10, 30);
    a.SetSize(1);   // step 20
    // Doubling 20 would give 40, but the third constructor argument limits the step to 30, so
    // capacity goes from 20 to 50.
    a.SetSize(21);  // step 30 (capped), capacity 50
    a.SetSize(51);  // step stays 30, capacity 80
    EXPECT_EQ(a.AllocBy, 30);
    EXPECT_EQ(a.AllocItemCount, 80);
}

TEST(IntegerArrayTest, AppendDeleteFind) {
    TZORIntegerArray a(0, 4, 64);
    for (int v : {5, 7, 9, 11}) a.Append(v);
    a.Delete(1);
    ASSERT_EQ(a.ItemCount(), 3);
    EXPECT_EQ(a.Items()[0], 5);
    EXPECT_EQ(a.Items()[1], 9);
    EXPECT_EQ(a.Items()[2], 11);
    EXPECT_TRUE(a.IsValueExists(11));
    EXPECT_FALSE(a.IsValueExists(7));
    // Captured after the first delete, so the comparison covers just the drop from three items to
    // two.
    const qint32 capacity = a.AllocItemCount;
    a.Delete(0);
    EXPECT_EQ(a.AllocItemCount, capacity);
    a.Delete(0);
    a.Delete(0);
    EXPECT_EQ(a.ItemCount(), 0);
    // Reaching zero items releases the storage completely, even though smaller drops may keep it.
    EXPECT_EQ(a.AllocItemCount, 0);
    EXPECT_FALSE(a.IsValueExists(0));  // stale capacity never counts as items
}

TEST(BlockHeadersArrayTest, GrowthStepsAndFindPosition) {
    TZORCompressedStreamBlockHeadersArray h;
    for (auto [size, capacity] : {std::pair{1, 20}, {21, 60}, {61, 140}}) {
        h.SetSize(size);
        EXPECT_EQ(h.AllocItemCount, capacity);
    }
    // Resetting the count makes the appends below start at index 0. A lookup in the empty array
    // also answers 0, so that result alone doesn't prove an entry exists.
    h.SetSize(0);
    EXPECT_EQ(h.FindPosition(123), 0);
    TZORCompressedStreamBlockHeader hdr;
    for (int i = 0; i < 5; ++i) {
        hdr.CompressedSize = i;
        h.AppendItem(hdr, 100 + 50 * i);  // 100, 150, 200, 250, 300
    }
    // The lookup yields the last entry whose position is at or below the one asked for: 260 lies
    // between 250 and 300, giving index 3. Positions before the first entry clamp to 0, and those
    // past the last clamp to 4.
    struct {
        qint64 pos, index;
    } finds[] = {{0, 0}, {99, 0}, {100, 0}, {149, 0}, {150, 1}, {260, 3}, {300, 4}, {99999, 4}};
    for (auto f : finds) EXPECT_EQ(h.FindPosition(f.pos), f.index) << f.pos;
    EXPECT_EQ(h.Items()[3].CompressedSize, 3);
    // Entries that come back into use after a shrink start out zero.
    h.SetSize(2);
    // Index 3 held size 3 and position 250 before the shrink, so leftovers would show up here if
    // growth within kept storage didn't clear them.
    h.SetSize(4);
    EXPECT_EQ(h.Items()[3].CompressedSize, 0);
    EXPECT_EQ(h.Positions()[3], 0);
}

TEST(BitsArrayTest, LayoutRankAndSelect) {
    TZORBitsArray b;
    b.SetSize(10);
    b.SetBit(9, true);
    EXPECT_EQ(b.Bits()[1], 0x02);  // bit 9 is bit 1 of byte 1
    b.SetBit(9, false);

    b.SetSize(16);
    for (int n : {2, 5, 9}) b.SetBit(n, true);
    b.SetBit(5, true);  // already set: the count stays
    EXPECT_EQ(b.NonZeroBitCount(), 3);
    for (auto [rank, bit] : {std::pair{0, 2}, {1, 5}, {2, 9}}) {
        EXPECT_EQ(b.GetBitNoByBitPosition(rank), bit);
        EXPECT_EQ(b.GetBitPositionByBitNo(bit), rank);
    }
    // Rank is the number of set bits up to and including the given bit, minus one. Bit 4 is clear
    // but has bit 2 below it, so it gives 0; bit 0 has none at or below it, so it gives -1.
    EXPECT_EQ(b.GetBitPositionByBitNo(4), 0);
    EXPECT_EQ(b.GetBitPositionByBitNo(0), -1);
    // Ranks count from zero, so three set bits allow 0 to 2, and 3 is the first one refused.
    EXPECT_EQ(NativeError([&] { b.GetBitNoByBitPosition(3); }), 10428);
    EXPECT_EQ(NativeError([&] { b.GetBitPositionByBitNo(16); }), 10429);
    EXPECT_EQ(NativeError([&] { b.GetBit(16); }), 10394);
    EXPECT_EQ(NativeError([&] { b.SetBit(16, true); }), 10395);
}

// Rank and select against a plain vector<bool> on random bit patterns.
TEST(BitsArrayTest, RankSelectAgreeWithNaiveCount) {
    // The fixed seed makes every run use the same patterns, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        const int n = 1 + int(rng() % 200);
        TZORBitsArray b;
        b.SetSize(n);
        std::vector<bool> ref(static_cast<size_t>(n), false);
        for (int i = 0; i < n; ++i)
            if (rng() % 3 == 0) {
                ref[size_t(i)] = true;
                b.SetBit(i, true);
            }
        // Starting at -1 matches the rank expected before the first set bit. Rank is checked at
        // every bit, select just at the set ones.
        int rank = -1;
        for (int i = 0; i < n; ++i) {
            if (ref[size_t(i)]) {
                ++rank;
                ASSERT_EQ(b.GetBitNoByBitPosition(rank), i);
            }
            ASSERT_EQ(b.GetBitPositionByBitNo(i), rank);
        }
        ASSERT_EQ(b.NonZeroBitCount(), rank + 1);
    }
}

TEST(BitsArrayTest, SetAllBitsAndResize) {
    TZORBitsArray b;
    b.SetSize(10);
    b.SetAllBits();
    EXPECT_EQ(b.NonZeroBitCount(), 10);
    EXPECT_EQ(b.GetBitPositionByBitNo(7), 7);
    EXPECT_EQ(b.GetBitNoByBitPosition(9), 9);
    b.SetBit(3, false);
    // With bit 3 cleared, ranks 0 to 2 map to bits 0 to 2 and ranks 3 to 8 map to bits 4 to 9.
    EXPECT_EQ(b.GetBitNoByBitPosition(8), 9);  // the unused high bits of the last byte never count
    // Growing brings new bits in cleared, also those that shared the old last byte.
    b.SetSize(20);
    // Bits 10 to 15 lie in the byte that SetAllBits touched at size 10; if they came in set, the
    // count would exceed 9.
    EXPECT_EQ(b.NonZeroBitCount(), 9);
    for (int i = 10; i < 20; ++i) EXPECT_FALSE(b.GetBit(i)) << i;
    b.SetSize(4);
    // Bits 0, 1 and 2 remain, since bit 3 was cleared earlier; the count must drop along with the
    // removed bits.
    EXPECT_EQ(b.NonZeroBitCount(), 3);
    b.SetSize(0);
    EXPECT_EQ(b.NonZeroBitCount(), 0);
    EXPECT_EQ(b.Bits(), nullptr);
}

TEST(BitsArrayTest, FindAndFindBit) {
    TZORBitsArray b;
    b.SetSize(30);
    qint32 found = -1;
    EXPECT_FALSE(b.FindBit(true, found));
    EXPECT_TRUE(b.FindBit(false, found));
    EXPECT_EQ(found, 0);
    for (int n : {3, 9, 10, 29}) b.SetBit(n, true);
    // A restart ignores cur and searches from the end that suits the direction. Otherwise the
    // search excludes cur itself: forward from 9 gives 10 although bit 9 is set. In failing rows
    // found is a filler and isn't compared.
    struct {
        bool restart, forward;
        qint32 cur;
        bool ok;
        qint32 found;
    } cases[] = {
        {true, true, 17, true, 3},   {false, true, 9, true, 10}, {false, true, 10, true, 29},
        {false, true, 29, false, 0}, {true, false, 0, true, 29}, {false, false, 29, true, 10},
        {false, false, 3, false, 0}, {false, false, 9, true, 3},
    };
    for (auto c : cases) {
        qint32 f = -1;
        EXPECT_EQ(b.Find(c.restart, c.forward, c.cur, f), c.ok) << c.cur;
        if (c.ok) {
            EXPECT_EQ(f, c.found) << c.cur;
        }
    }
    b.SetAllBits();
    EXPECT_FALSE(b.FindBit(false, found));  // unused high bits are not bits
}

TEST(BitsArrayTest, StreamRoundTripAndDamagedImages) {
    TZORBitsArray b;
    b.SetSize(13);
    for (int n : {0, 7, 12}) b.SetBit(n, true);
    TZORMemoryStream s;
    b.SaveToStream(&s);
    EXPECT_EQ(s.GetSize(), 4 + 4 + 2);
    const QByteArray image(s.Buffer(), int(s.GetSize()));
    // The image is a little-endian bit count of 13, a set-bit count of 3, then the bits, lowest
    // first: bits 0 and 7 make 0x81, bit 12 makes 0x10.
    EXPECT_EQ(image, QByteArray::fromHex("0d000000030000008110"));

    s.SetPosition(0);
    TZORBitsArray c;
    c.LoadFromStream(&s);
    EXPECT_EQ(c.Size(), 13);
    EXPECT_EQ(c.NonZeroBitCount(), 3);
    EXPECT_TRUE(c.GetBit(12));
    EXPECT_EQ(c.GetBitNoByBitPosition(1), 7);

    // The size must be checked against the bytes left before it is used: 0x7fffffff bits would
    // need 268435456 bytes where one remains, and f6ffffff reads as -10. An image ending right
    // after the size has its own code.
    struct {
        QByteArray bytes;
        int code;
    } damaged[] = {
        {QByteArray::fromHex("0d000000"), 10426},            // set-bit count missing
        {QByteArray::fromHex("0d00000003000000"), 10401},    // bits missing entirely
        {QByteArray::fromHex("0d0000000300000081"), 10401},  // one byte short
        {QByteArray::fromHex("ffffff7f0100000000"), 10401},  // a count far beyond the data
        {QByteArray::fromHex("f6ffffff00000000"), 10401},    // negative count
        {QByteArray::fromHex("0d00"), 10401},
    };
    for (const auto& d : damaged) {
        TZORMemoryStream m;
        m.Write(d.bytes.constData(), d.bytes.size());
        m.SetPosition(0);
        TZORBitsArray x;
        EXPECT_EQ(NativeError([&] { x.LoadFromStream(&m); }), d.code) << d.bytes.toHex().constData();
    }
    // A stored set-bit count that disagrees with the bits is not trusted.
    const QByteArray lying = QByteArray::fromHex("0d000000090000008110");
    TZORMemoryStream m;
    m.Write(lying.constData(), lying.size());
    m.SetPosition(0);
    TZORBitsArray x;
    x.LoadFromStream(&m);
    EXPECT_EQ(x.NonZeroBitCount(), 3);
    // Rank 5 would pass against the stored count of 9, so the refusal shows that the limit comes
    // from the three bits actually set.
    EXPECT_EQ(NativeError([&] { x.GetBitNoByBitPosition(5); }), 10428);
}

// Flags use the same layout as the bit array: field n is bit n % 8 of byte n / 8, so field 23 is
// the top bit of byte 2.
TEST(NullFlagsTest, BitPerField) {
    unsigned char flags[3] = {};
    SetNullFlag(true, 0, flags);
    SetNullFlag(true, 9, flags);
    SetNullFlag(true, 23, flags);
    EXPECT_EQ(flags[0], 0x01);
    EXPECT_EQ(flags[1], 0x02);
    EXPECT_EQ(flags[2], 0x80);
    EXPECT_TRUE(CheckNullFlag(9, flags));
    // Field 8 shares its byte with field 9, which is set, so testing the byte without a mask would
    // fail here.
    EXPECT_FALSE(CheckNullFlag(8, flags));
    SetNullFlag(false, 9, flags);
    EXPECT_EQ(flags[1], 0x00);
}

TEST(TemporaryNameTest, UniqueBracedGuids) {
    const QString a = GetTemporaryName("tmp_"), b = GetTemporaryName("tmp_");
    EXPECT_NE(a, b);
    static const QRegularExpression form(
        "^tmp_\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
    for (const QString& s : {a, b}) {
        // A braced GUID takes 38 characters: 32 hex digits, 4 dashes and 2 braces. The length
        // check also catches a trailing newline, which $ in the pattern would let through.
        EXPECT_EQ(s.size(), 4 + 38);
        EXPECT_TRUE(form.match(s).hasMatch()) << s.toStdString();
    }
}

}  // namespace

}  // namespace containers_test
