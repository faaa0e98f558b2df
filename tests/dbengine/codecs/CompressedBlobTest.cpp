/*
 * Checks the compressed BLOB stream and its codec helpers against containers held in memory. With
 * zlib or bzip2 a value is cut into blocks, each stored as a 20-byte little-endian header and its
 * compressed bytes, while a descriptor kept outside the container holds start, sizes and block
 * count. The usual path is Store, which writes a value and keeps its descriptor, then a second
 * stream opened on the two, then ReadAll. Damage tests change the bytes or the descriptor in
 * between and compare native error codes. A descriptor has to be fetched after the last write, or
 * it no longer matches the container.
 */
#include "dbengine/EngineTestSupport.h"
#include "dbengine/codecs/ZORCompression.h"
#include "dbengine/core/ZORException.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QStandardPaths>
#include <QtEndian>
#include <QtGlobal>

#include <zlib.h>

#include <functional>
#include <random>

namespace compressed_blob_test {

namespace {

using enginetest::NativeError;

// Text-like bytes that compress, with some noise so blocks differ.
QByteArray Sample(qint64 n, unsigned seed = 1) {
    static const char* words[] = {"coding ",   "segment ",  "memo ", "case ",
                                  "variable ", "document ", "the ",  "of "};
    // std::mt19937 gives the same sequence on every platform, so equal seeds give equal bytes. A
    // shorter sample is also a prefix of a longer one with the same seed, which lets tests compare
    // against Sample(3500).left(1000).
    std::mt19937 rng(seed);
    QByteArray b;
    b.reserve(qsizetype(n));
    while (b.size() < n) b += words[rng() % 8];
    // The loop stops at or just beyond n, so the last word may be cut in the middle to get the
    // exact length.
    b.resize(qsizetype(n));
    return b;
}

// Describes a value still to be written: block count and uncompressed size are left at the
// struct's defaults, and the stream reports the real ones through BLOBDescriptor().
TZORBLOBDescriptor Descriptor(TZORCompressionAlgorithm alg, quint8 mode, qint32 blockSize, qint64 start = 0) {
    TZORBLOBDescriptor d;
    d.BlockSize = blockSize;
    d.StartPosition = start;
    d.CompressionAlgorithm = alg;
    d.CompressionMode = mode;
    return d;
}

// Reads from the start whatever the position was, and leaves the stream at its end. The piece size
// matters to callers: one that does not divide the block size makes reads straddle block
// boundaries.
QByteArray ReadAll(TZORStream& s, qint64 piece = 1 << 20) {
    s.SetPosition(0);
    QByteArray out;
    QByteArray buf(qsizetype(piece), Qt::Uninitialized);
    while (true) {
        const qint64 n = s.Read(buf.data(), piece);
        // Zero ends the value; a negative count would end it too, so a failed read shows up as
        // missing bytes in the caller's comparison.
        if (n <= 0) break;
        out.append(buf.constData(), qsizetype(n));
    }
    return out;
}

// Takes a deep copy, so a snapshot stays as it was when the stream is written to or cut later.
QByteArray Container(TZORMemoryStream& m) {
    return QByteArray(m.Buffer(), qsizetype(m.GetSize()));
}

// A container and the descriptor a table would keep for the value written into it.
struct Stored {
    // Streams are opened on the address of this member, so the Stored object has to outlive them.
    TZORMemoryStream container;
    TZORBLOBDescriptor descriptor;
};

// Returns void because ASSERT_EQ needs that. A failed assertion leaves only this function, and the
// calling test goes on with a descriptor that was never filled in.
void Store(Stored& s, const QByteArray& data, TZORCompressionAlgorithm alg = acaZLIB, quint8 mode = 6,
           qint32 blockSize = 1000) {
    // The first flag starts a new value, where false opens the one the descriptor describes. The
    // second asks for repair: a broken chain is shortened to its whole blocks instead of being
    // refused.
    TZORCompressedBLOBStream w(&s.container, Descriptor(alg, mode, blockSize), true, false);
    ASSERT_EQ(w.Write(data.constData(), data.size()), data.size());
    s.descriptor = w.BLOBDescriptor();
}

TEST(CompressionTest, Crc32AndNames) {
    // This CRC uses zlib's polynomial but starts from 0 and has no final inversion, so its values
    // differ from zlib's crc32(). That is also why a result can be passed straight back as the
    // seed for the next piece.
    EXPECT_EQ(CRC32(0, "abc", 3), 0xCA6598D0u);
    EXPECT_EQ(CRC32(CRC32(0, "ab", 2), "c", 1), 0xCA6598D0u);  // continued from a seed
    EXPECT_EQ(GetCompressionAlgorithm("zlib"), acaZLIB);
    EXPECT_EQ(GetCompressionAlgorithm("Bzip"), acaBZIP);
    EXPECT_EQ(GetCompressionAlgorithm("PPM"), acaPPM);
    // An unknown name has to give acaNone rather than an error.
    EXPECT_EQ(GetCompressionAlgorithm("lzma"), acaNone);
    // The modes sit at the edges of each size range: 0 alone, then 1 and 3, 4 and 6, 7 and 9. A
    // range boundary moved by one mode would therefore show.
    for (auto [mode, size] : {std::pair{0, 102400},
                              {1, 524288},
                              {3, 524288},
                              {4, 1048576},
                              {6, 1048576},
                              {7, 1572864},
                              {9, 1572864}})
        EXPECT_EQ(ZORDefaultBlockSize(quint8(mode)), size);
}

TEST(CompressionTest, DispatchRefusals) {
    TZORCompressedStreamBlockHeader h;
    QByteArray out;
    // Four refusals: no codec to run, no input, a level above zlib's 9, and level 0, which bzip2
    // does not have because its levels start at 1.
    EXPECT_FALSE(ZORInternalCompressBuffer(acaNone, 6, "abc", 3, out, h));
    EXPECT_FALSE(ZORInternalCompressBuffer(acaZLIB, 6, "abc", 0, out, h));
    EXPECT_FALSE(ZORInternalCompressBuffer(acaZLIB, 10, "abc", 3, out, h));
    EXPECT_FALSE(ZORInternalCompressBuffer(acaBZIP, 0, "abc", 3, out, h));
    ASSERT_TRUE(ZORInternalCompressBuffer(acaZLIB, 0, "abc", 3, out, h));
    // CompressedSize counts the codec's output alone, without the 20 bytes of the block header.
    EXPECT_EQ(h.CompressedSize, out.size());
    // The size goes in as the expected length and comes back as the real one, so it has to be set
    // again before every call.
    qint64 size = 3;
    QByteArray back;
    ASSERT_TRUE(ZORInternalDecompressBuffer(acaZLIB, out.constData(), out.size(), size, back));
    EXPECT_EQ(back, "abc");
    size = 2;  // a block that yields more than its header says fails instead of growing
    EXPECT_FALSE(ZORInternalDecompressBuffer(acaZLIB, out.constData(), out.size(), size, back));
    size = 0;  // no expectation: the stream decides
    EXPECT_TRUE(ZORInternalDecompressBuffer(acaZLIB, out.constData(), out.size(), size, back));
    EXPECT_EQ(size, 3);
}

// Each call reports its own failure: a later success does not wipe out what an earlier failure said,
// and a refusal before the codec runs says nothing of a codec.
TEST(CompressionTest, FailuresComeBackToTheirCaller) {
    TZORCompressedStreamBlockHeader h;
    QByteArray zipped, bzipped, back;
    ASSERT_TRUE(ZORInternalCompressBuffer(acaZLIB, 6, "abcabcabc", 9, zipped, h));
    ASSERT_TRUE(ZORInternalCompressBuffer(acaBZIP, 9, "abcabcabc", 9, bzipped, h));

    qint64 size = 9;
    const TZORCodecResult badZlib = ZORInternalDecompressBuffer(acaZLIB, "garbage", 7, size, back);
    size = 9;
    // Without its last 5 bytes the bzip2 stream is cut inside its trailer, so the decoder runs out
    // of input before it sees the end of the stream.
    const TZORCodecResult cutBzip =
        ZORInternalDecompressBuffer(acaBZIP, bzipped.constData(), bzipped.size() - 5, size, back);
    size = 9;
    const TZORCodecResult good = ZORInternalDecompressBuffer(acaZLIB, zipped.constData(), zipped.size(), size, back);
    QByteArray unused;
    const TZORCodecResult refused = ZORInternalCompressBuffer(acaZLIB, 10, "abc", 3, unused, h);

    // The results are checked only after all four calls have run. If the error text lived in
    // shared state, the later success or refusal would have replaced it by now.
    EXPECT_FALSE(badZlib);
    EXPECT_FALSE(badZlib.Error().isEmpty());
    EXPECT_FALSE(cutBzip);
    EXPECT_FALSE(cutBzip.Error().isEmpty());
    EXPECT_NE(badZlib.Error(), cutBzip.Error());
    ASSERT_TRUE(good);
    EXPECT_TRUE(good.Error().isEmpty());
    EXPECT_EQ(back, "abcabcabc");
    EXPECT_FALSE(refused);
    EXPECT_FALSE(refused.Error().isEmpty()) << "zlib refuses level 10 itself and says why";
}

TEST(CompressedBlobTest, RoundTripsPerAlgorithmAndMode) {
    struct {
        TZORCompressionAlgorithm alg;
        quint8 mode;
    } cases[] = {{acaZLIB, 0}, {acaZLIB, 1}, {acaZLIB, 6}, {acaZLIB, 9},
                 {acaBZIP, 1}, {acaBZIP, 9}, {acaNone, 0}};
    // With blocks of 1000 bytes this makes five full blocks and one of 500, the 6 expected below.
    const QByteArray data = Sample(5500);
    for (const auto& c : cases) {
        Stored s;
        Store(s, data, c.alg, c.mode);
        TZORCompressedBLOBStream r(&s.container, s.descriptor, false, false);
        EXPECT_EQ(r.GetSize(), data.size());
        // 333 does not divide 1000, so the fourth read starts at 999 and has to join bytes from
        // two blocks.
        EXPECT_EQ(ReadAll(r, 333), data) << int(c.alg) << "/" << int(c.mode);
        if (c.alg == acaNone) {
            EXPECT_EQ(Container(s.container), data);  // raw bytes, no headers
            EXPECT_EQ(r.GetCompressionRate(), 0);
        } else {
            EXPECT_EQ(s.descriptor.NumBlocks, 6);
            // Level 0 of zlib only wraps the bytes, so no gain can be expected there.
            if (c.mode > 0) {
                EXPECT_GT(r.GetCompressionRate(), 50);
            }
        }
    }
}

// An empty value leaves nothing in the container, not even a header, and its rate has to be 0
// although there is no size to divide by.
TEST(CompressedBlobTest, EmptyValue) {
    Stored s;
    Store(s, QByteArray());
    TZORCompressedBLOBStream r(&s.container, s.descriptor, false, false);
    char b[4];
    EXPECT_EQ(r.Read(b, 4), 0);
    EXPECT_EQ(r.GetCompressionRate(), 0);
    EXPECT_EQ(s.container.GetSize(), 0);
}

TEST(CompressedBlobTest, AppendsFillTheLastBlock) {
    Stored s;
    Store(s, Sample(1000));  // exactly one block
    const QByteArray firstBlock = Container(s.container);
    {
        TZORCompressedBLOBStream w(&s.container, s.descriptor, false, false);
        // A reopened stream has to be moved to its end before writing, because a write at an
        // earlier position is refused.
        w.Seek(0, soEnd);
        ASSERT_EQ(w.Write("x", 1), 1);
        // The last block was exactly full, so one more byte opens a second block instead of
        // recompressing the first.
        EXPECT_EQ(w.Headers().ItemCount(), 2);
        EXPECT_EQ(w.Headers().Items()[1].UncompressedSize, 1);
        s.descriptor = w.BLOBDescriptor();
    }
    EXPECT_EQ(Container(s.container).left(firstBlock.size()), firstBlock);  // untouched

    Stored t;
    Store(t, "12345");
    TZORCompressedBLOBStream w(&t.container, t.descriptor, false, false);
    const quint32 oldCrc = w.Headers().Items()[0].Crc32;
    w.Seek(0, soEnd);
    ASSERT_EQ(w.Write("abcdefghij", 10), 10);
    // Fetched after the write, since extending a partial block compresses it anew: 5 stored and 10
    // added bytes become one block of 15 with another size and CRC.
    const TZORCompressedStreamBlockHeader& h = w.Headers().Items()[0];
    EXPECT_EQ(w.Headers().ItemCount(), 1);
    EXPECT_EQ(h.UncompressedSize, 15);
    EXPECT_NE(h.Crc32, oldCrc);
    EXPECT_EQ(h.Crc32, CRC32(0, "12345abcdefghij", 15));
    // The offset is counted from the start of this block's own header, hence 20 plus the data.
    EXPECT_EQ(h.OffsetToNextHeader, 20 + h.CompressedSize);
    EXPECT_EQ(ReadAll(w), "12345abcdefghij");
}

TEST(CompressedBlobTest, WriteBeforeTheEndAndSeekPastIt) {
    Stored s;
    Store(s, "hello");
    TZORCompressedBLOBStream w(&s.container, s.descriptor, false, false);
    const QByteArray before = Container(s.container);
    w.Seek(2, soBeginning);
    // The refusal is a count of 0 and not an exception, and neither container nor size may change.
    EXPECT_EQ(w.Write("XY", 2), 0);  // the stream only appends
    EXPECT_EQ(Container(s.container), before);
    EXPECT_EQ(w.BLOBDescriptor().UncompressedSize, 5);

    Stored e;
    TZORCompressedBLOBStream g(&e.container, Descriptor(acaZLIB, 6, 300), true, false);
    // Seeking past the end is allowed and changes nothing by itself; the next write fills the gap
    // with zeros. Here that gives 1000 zeros and one byte, 1001 in all, or blocks of 300, 300, 300
    // and 101.
    EXPECT_EQ(g.Seek(1000, soEnd), 1000);
    char b;
    EXPECT_EQ(g.Read(&b, 1), 0);
    ASSERT_EQ(g.Write("!", 1), 1);
    EXPECT_EQ(g.GetSize(), 1001);
    EXPECT_EQ(ReadAll(g, 77), QByteArray(1000, '\0') + "!");
    EXPECT_EQ(g.BLOBDescriptor().NumBlocks, 4);
    // A target before the start is held at 0.
    EXPECT_EQ(g.Seek(-5000, soCurrent), 0);
}

TEST(CompressedBlobTest, Truncation) {
    Stored s;
    const QByteArray data = Sample(250000);
    // 250000 bytes in blocks of 102400 make three: two full ones and a last one of 45200.
    Store(s, data, acaZLIB, 6, 102400);
    TZORCompressedBLOBStream w(&s.container, s.descriptor, false, false);
    ASSERT_EQ(w.Headers().ItemCount(), 3);
    const qint64 length = s.container.GetSize();
    w.SetSize(204800);  // on a block boundary: only the list shrinks
    EXPECT_EQ(w.BLOBDescriptor().NumBlocks, 2);
    EXPECT_EQ(s.container.GetSize(), length);
    EXPECT_EQ(ReadAll(w), data.left(204800));
    const qint64 block1 = w.Headers().Positions()[1];
    w.SetSize(150000);  // inside block 1: rewritten in place, container cut behind it
    EXPECT_EQ(w.Headers().Positions()[1], block1);
    // 150000 less the 102400 bytes of block 0 leaves 47600.
    EXPECT_EQ(w.Headers().Items()[1].UncompressedSize, 47600);
    EXPECT_EQ(s.container.GetSize(), block1 + 20 + w.Headers().Items()[1].CompressedSize);
    EXPECT_EQ(ReadAll(w), data.left(150000));
    // Appends after truncation overwrite what was dropped.
    w.Seek(0, soEnd);
    ASSERT_EQ(w.Write(data.constData() + 150000, 100000), 100000);
    EXPECT_EQ(ReadAll(w, 4096), data);
    const TZORBLOBDescriptor d = w.BLOBDescriptor();
    // A second stream sees only what is in the container, so this shows that the rewritten chain
    // was really stored and not just held in w.
    TZORCompressedBLOBStream again(&s.container, d, false, false);
    EXPECT_EQ(ReadAll(again), data);
    w.SetSize(260000);  // growth writes zeros through the compressor
    EXPECT_EQ(ReadAll(w).mid(250000), QByteArray(10000, '\0'));
}

TEST(CompressedBlobTest, CutChainAndRepair) {
    Stored s;
    Store(s, Sample(3500));  // 4 blocks
    QByteArray image = Container(s.container);
    TZORMemoryStream cut;
    // The first four bytes of a header are its compressed size. The copy keeps block 0 whole and
    // 15 of the 20 bytes of the next header, while the descriptor still promises 4 blocks.
    const qint64 keep = 20 + 20 + qFromLittleEndian<qint32>(image.constData());  // block 0 and a torn header
    cut.Write(image.constData(), keep - 5);
    // The chain is checked while the stream is being constructed, so opening it is enough to raise
    // the error.
    EXPECT_EQ(NativeError([&] { TZORCompressedBLOBStream(&cut, s.descriptor, false, false); }), 10082);
    TZORCompressedBLOBStream r(&cut, s.descriptor, false, true);
    EXPECT_EQ(r.BLOBDescriptor().NumBlocks, 1);
    EXPECT_EQ(ReadAll(r), Sample(3500).left(1000));
}

TEST(CompressedBlobTest, FlippedBitFailsOnlyItsBlock) {
    Stored s;
    const QByteArray data = Sample(3000, 7);
    Store(s, data);
    TZORCompressedBLOBStream probe(&s.container, s.descriptor, false, false);
    const qint64 block1 = probe.Headers().Positions()[1];
    const qint32 size1 = probe.Headers().Items()[1].CompressedSize;
    std::set<int> codes;
    // Only data bytes are flipped, as the 20 header bytes are skipped. Each flip works on a fresh
    // copy, so damage never adds up.
    for (qint32 byte = 0; byte < size1; ++byte) {
        for (int bit : {0, 3, 7}) {
            QByteArray image = Container(s.container);
            image[qsizetype(block1 + 20 + byte)] ^= char(1 << bit);
            TZORMemoryStream m;
            m.Write(image.constData(), image.size());
            TZORCompressedBLOBStream r(&m, s.descriptor, false, false);
            char buf[1000];
            // Blocks 0 and 2 are read first and must succeed, which shows that a damaged block is
            // noticed when it is read and does not spoil its neighbours.
            r.Seek(0, soBeginning);
            ASSERT_EQ(r.Read(buf, 1000), 1000);
            r.Seek(2000, soBeginning);
            ASSERT_EQ(r.Read(buf, 1000), 1000);
            EXPECT_EQ(QByteArray(buf, 1000), data.mid(2000));
            r.Seek(1000, soBeginning);
            const int code = NativeError([&] { r.Read(buf, 10); });
            // A flip in the deflate data can, rarely, still inflate to the same bytes; the CRC must catch
            // every flip that changes them.
            if (code == 0) {
                EXPECT_EQ(QByteArray(buf, 10), data.mid(1000, 10));
            } else {
                EXPECT_TRUE(code == 10087 || code == 10088 || code == 10089) << code;
                codes.insert(code);
            }
        }
    }
    // Guards against a loop that passes because no flip was noticed at all.
    EXPECT_FALSE(codes.empty());
}

TEST(CompressedBlobTest, ZlibStoredAndBzipLevelZero) {
    Stored s;
    Store(s, Sample(2500), acaZLIB, 0);
    TZORCompressedBLOBStream r(&s.container, s.descriptor, false, false);
    EXPECT_EQ(ReadAll(r), Sample(2500));
    // Stored deflate data carries its own framing, so a 1000-byte block ends up larger than 1000.
    EXPECT_GT(r.Headers().Items()[0].CompressedSize, 1000);  // stored, not compressed
    TZORMemoryStream m;
    TZORCompressedBLOBStream b(&m, Descriptor(acaBZIP, 0, 1000), true, false);
    // The missing level is reported by Write itself, although 3 bytes are far from filling the
    // block of 1000.
    EXPECT_EQ(NativeError([&] { b.Write("abc", 3); }), 10085);
}

TEST(CompressedBlobTest, NoCompressionPath) {
    TZORMemoryStream m;
    m.Write("prefix", 6);
    // The value starts behind 6 bytes that belong to something else, and cutting it to 3 must
    // leave the container at 6 + 3 = 9 bytes with the prefix intact.
    TZORCompressedBLOBStream w(&m, Descriptor(acaNone, 0, 0, 6), true, false);
    ASSERT_EQ(w.Write("value", 5), 5);
    EXPECT_EQ(Container(m), "prefixvalue");
    EXPECT_EQ(w.GetSize(), 5);
    w.SetSize(3);
    EXPECT_EQ(Container(m), "prefixval");
    TZORBLOBDescriptor d = w.BLOBDescriptor();
    EXPECT_EQ(d.UncompressedSize, 3);
    TZORCompressedBLOBStream r(&m, d, false, false);
    EXPECT_EQ(ReadAll(r), "val");
    // Without headers only the length can be checked: 6 + 10 goes beyond the 9 bytes present.
    d.UncompressedSize = 10;
    EXPECT_EQ(NativeError([&] { TZORCompressedBLOBStream(&m, d, false, false); }), 10081);
}

// A container that refuses every write once told to, as a full disk would.
class RefusingStream : public TZORMemoryStream {
public:
    // Reports 0 bytes written instead of raising, so the BLOB stream has to notice the short count
    // itself.
    qint64 Write(const void* Buffer, qint64 Count) override {
        return refuse ? 0 : TZORMemoryStream::Write(Buffer, Count);
    }
    bool refuse = false;
};

// Global because a Qt message handler is a plain function pointer and cannot capture a local list.
QStringList gWarnings;
void KeepWarning(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
    if (Type == QtWarningMsg) gWarnings << Message;
}

// Compressed values gather their last block in memory (uncompressed ones are written at once).
TEST(CompressedBlobTest, ALastBlockThatCannotBeWrittenIsNeverLostSilently) {
    for (TZORCompressionAlgorithm algorithm : {acaZLIB, acaBZIP}) {
        SCOPED_TRACE(int(algorithm));
        // Flushed by whoever stores the value: the failure reaches them.
        RefusingStream m;
        TZORCompressedBLOBStream w(&m, Descriptor(algorithm, 6, 4096), true, false);
        ASSERT_EQ(w.Write("partial", 7), 7);  // less than a block: held in memory
        m.refuse = true;
        // Asking for the compressed stream forces the held block out, which is where the refusal
        // comes to light.
        EXPECT_NE(NativeError([&] { w.CompressedStream(); }), 0);

        // Dropped unflushed: the loss is logged.
        gWarnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(KeepWarning);
        {
            // The scope ends while the handler is installed, so the destructor's warning is
            // caught. The container is declared first and thus outlives the stream that still has
            // to write to it.
            RefusingStream d;
            TZORCompressedBLOBStream dropped(&d, Descriptor(algorithm, 6, 4096), true, false);
            ASSERT_EQ(dropped.Write("partial", 7), 7);
            d.refuse = true;
        }
        // Restored before w is destroyed, so anything w logs about its own refused block is not
        // counted here.
        qInstallMessageHandler(previous);
        ASSERT_EQ(gWarnings.size(), 1);
        EXPECT_TRUE(gWarnings.front().contains(QStringLiteral("could not be written"))) << gWarnings.front().toStdString();
    }
}

// Counts the container reads, to see that a block is decompressed once however small the reads.
class CountingStream : public TZORMemoryStream {
public:
    qint64 Read(void* Buffer, qint64 Count) override {
        ++reads;
        return TZORMemoryStream::Read(Buffer, Count);
    }
    int reads = 0;
};

TEST(CompressedBlobTest, SmallReadsDecompressEachBlockOnce) {
    CountingStream m;
    const QByteArray data = Sample(50000);
    {
        TZORCompressedBLOBStream w(&m, Descriptor(acaZLIB, 6, 10000), true, false);
        w.Write(data.constData(), data.size());
        TZORCompressedBLOBStream r(&m, w.BLOBDescriptor(), false, false);
        // Reset after construction, so reads made while opening the chain do not count.
        m.reads = 0;
        EXPECT_EQ(ReadAll(r, 4096), data);
        // Five blocks cost five container reads, although 50000 bytes in pieces of 4096 take 13
        // calls. Fetching a block again for each piece would raise the count.
        EXPECT_EQ(m.reads, 5);
    }
}

TEST(CompressedBlobTest, DamagedHeadersAreRefused) {
    Stored s;
    Store(s, Sample(2500));  // three blocks
    const QByteArray image = Container(s.container);
    // Start of the second block's header. Within a header the fields lie at 0 (compressed size), 4
    // (uncompressed size), 8 (CRC) and 12 (offset to the next header).
    const qint64 second = 20 + qFromLittleEndian<qint32>(image.constData());
    struct Damage {
        const char* what;
        std::function<void(QByteArray&, TZORBLOBDescriptor&)> apply;
        int code;
    } cases[] = {
        {"compressed size beyond the container",
         [](QByteArray& b, TZORBLOBDescriptor&) { qToLittleEndian<qint32>(0x7FFFFFF0, b.data()); }, 10082},
        {"negative compressed size",
         [](QByteArray& b, TZORBLOBDescriptor&) { qToLittleEndian<qint32>(-5, b.data()); }, 10082},
        {"uncompressed size above the block size",
         [](QByteArray& b, TZORBLOBDescriptor&) { qToLittleEndian<qint32>(1 << 30, b.data() + 4); }, 10088},
        {"short middle block",
         [second](QByteArray& b, TZORBLOBDescriptor&) {
             // A block with others behind it has to be full, so 999 instead of 1000 is refused
             // even though it is below the limit.
             qToLittleEndian<qint32>(999, b.data() + second + 4);
         },
         10088},
        {"offset not behind the data",
         [](QByteArray& b, TZORBLOBDescriptor&) { qToLittleEndian<qint64>(-100000, b.data() + 12); }, 10083},
        // The short last block then sits in the middle of the chain.
        {"more blocks than the container holds",
         [](QByteArray&, TZORBLOBDescriptor& d) { d.NumBlocks = 1000000000; }, 10088},
        {"negative block count", [](QByteArray&, TZORBLOBDescriptor& d) { d.NumBlocks = -1; }, 10081},
        {"no block size", [](QByteArray&, TZORBLOBDescriptor& d) { d.BlockSize = 0; }, 10081},
        {"huge block size", [](QByteArray&, TZORBLOBDescriptor& d) { d.BlockSize = 0x7FFFFFFF; }, 10081},
        {"start past the end", [](QByteArray&, TZORBLOBDescriptor& d) { d.StartPosition = -3; }, 10103},
    };
    for (const auto& c : cases) {
        QByteArray bytes = image;
        TZORBLOBDescriptor d = s.descriptor;
        c.apply(bytes, d);
        TZORMemoryStream m;
        m.Write(bytes.constData(), bytes.size());
        // Opening and reading are both inside the call, so the case passes whichever of the two
        // finds the damage.
        EXPECT_EQ(NativeError([&] {
                      TZORCompressedBLOBStream r(&m, d, false, false);
                      ReadAll(r);
                  }),
                  c.code)
            << c.what;
    }
}

TEST(CompressedBlobTest, CountBeyondTheChain) {
    Stored s;
    Store(s, Sample(3000));  // three whole blocks
    TZORBLOBDescriptor d = s.descriptor;
    // All three blocks are full, so the chain breaks only where the container ends. That gives
    // 10082, where a short last block gives 10088.
    d.NumBlocks = 1000000000;
    EXPECT_EQ(NativeError([&] { TZORCompressedBLOBStream(&s.container, d, false, false); }), 10082);
    TZORCompressedBLOBStream r(&s.container, d, false, true);
    EXPECT_EQ(r.BLOBDescriptor().NumBlocks, 3);
    EXPECT_EQ(ReadAll(r), Sample(3000));
}

TEST(CompressedBlobTest, BlocksAreStandardStreams) {
    const QString python = QStandardPaths::findExecutable("python3");
    ASSERT_FALSE(python.isEmpty()) << "python3 is in the package list and must be installed";
    // Walks the container with Python's own codecs, taking 1 as zlib and other numbers as bzip2.
    // Seeding zlib.crc32 with 0xFFFFFFFF and inverting the result cancels zlib's two inversions,
    // which leaves the CRC the headers use. A failed assert ends the script with a nonzero exit
    // code.
    QString script = QStringLiteral(
        "import sys, zlib, bz2, struct\n"
        "data = sys.stdin.buffer.read()\n"
        "pos = 0\n"
        "out = b''\n"
        "alg = int(sys.argv[1])\n"
        "while pos < len(data):\n"
        "    cs, us, crc, off = struct.unpack('<iiIq', data[pos:pos + 20])\n"
        "    block = data[pos + 20:pos + 20 + cs]\n"
        "    plain = zlib.decompress(block) if alg == 1 else bz2.decompress(block)\n"
        "    assert len(plain) == us, (len(plain), us)\n"
        "    assert crc == zlib.crc32(plain, 0xFFFFFFFF) ^ 0xFFFFFFFF, hex(crc)\n"
        "    assert off == 20 + cs\n"
        "    out += plain\n"
        "    pos += off\n"
        "sys.stdout.buffer.write(out)\n");
    const QByteArray data = Sample(7777, 3);
    for (auto [alg, mode] : {std::pair{acaZLIB, 0}, {acaZLIB, 9}, {acaBZIP, 5}}) {
        Stored s;
        Store(s, data, alg, quint8(mode), 2048);
        QProcess p;
        p.start(python, {"-c", script, QString::number(int(alg))});
        p.write(Container(s.container));
        // The script reads its input to the end, so without closing the channel it would wait
        // until the timeout.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.readAllStandardOutput(), data);
    }
}

}  // namespace

namespace {

// Appends are kept in memory until their block is full: a value written in small pieces is stored
// byte for byte as the same value written at once, for every way the pieces fall on the blocks.
TEST(CompressedBlobBufferingTest, PiecesAreStoredAsTheWholeValueIs) {
    const QByteArray value = Sample(300000, 4);
    for (TZORCompressionAlgorithm alg : {acaZLIB, acaBZIP}) {
        // Many pieces to a block, exactly one block, pieces that straddle boundaries, and the
        // whole value at once.
        for (qint64 piece : {qint64(1000), qint64(65536), qint64(40000), qint64(300000)}) {
            SCOPED_TRACE(int(alg) * 1000000 + piece);
            TZORMemoryStream whole, pieces;
            TZORBLOBDescriptor dw = Descriptor(alg, 1, 65536), dp = dw;
            {
                TZORCompressedBLOBStream w(&whole, dw, true, false);
                w.Write(value.constData(), value.size());
                dw = w.BLOBDescriptor();
            }
            {
                TZORCompressedBLOBStream p(&pieces, dp, true, false);
                for (qint64 at = 0; at < value.size(); at += piece)
                    p.Write(value.constData() + at, qMin<qint64>(piece, value.size() - at));
                // The block still in memory is counted, and reading sees it.
                EXPECT_EQ(p.BLOBDescriptor().NumBlocks, 5);
                EXPECT_EQ(p.BLOBDescriptor().UncompressedSize, value.size());
                EXPECT_EQ(ReadAll(p), value);
                // 300000 bytes fill four blocks of 65536 and leave 37856 for a fifth, so the
                // descriptor is taken while that last block is partial. The containers are
                // compared after both streams are gone.
                dp = p.BLOBDescriptor();
            }
            EXPECT_EQ(Container(pieces), Container(whole));
            EXPECT_EQ(dp.NumBlocks, dw.NumBlocks);
        }
    }
}

// Every stored block is exactly what a plain zlib compression of its bytes gives, whichever level
// the value before used and however the pieces fell on the blocks.
TEST(CompressedBlobBufferingTest, BlocksAreWhatPlainZlibGives) {
    const QByteArray value = Sample(250000, 6);
    // The levels rise, fall and repeat, so a compressor kept between values and still set to the
    // previous level would give different bytes.
    for (int level : {0, 1, 6, 9, 6, 0}) {
        SCOPED_TRACE(level);
        TZORMemoryStream container;
        TZORBLOBDescriptor d = Descriptor(acaZLIB, quint8(level), 65536);
        {
            TZORCompressedBLOBStream w(&container, d, true, false);
            for (qint64 at = 0; at < value.size(); at += 40000)
                w.Write(value.constData() + at, qMin<qint64>(40000, value.size() - at));
            d = w.BLOBDescriptor();
        }
        ASSERT_EQ(d.NumBlocks, 4);
        const QByteArray stored = Container(container);
        qint64 pos = 0;
        for (qint64 b = 0; b < d.NumBlocks; ++b) {
            const QByteArray plain = value.mid(qsizetype(b * 65536), 65536);
            // compressBound gives the largest size zlib may need; compress2 then puts the real
            // length in n, and the buffer is cut to it.
            QByteArray expected(qsizetype(compressBound(uLong(plain.size()))), Qt::Uninitialized);
            uLongf n = uLongf(expected.size());
            ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(expected.data()), &n,
                                reinterpret_cast<const Bytef*>(plain.constData()), uLong(plain.size()), level),
                      Z_OK);
            expected.resize(qsizetype(n));
            const qint32 size = qFromLittleEndian<qint32>(stored.constData() + pos);
            ASSERT_EQ(size, expected.size()) << b;
            EXPECT_EQ(stored.mid(qsizetype(pos + 20), size), expected) << b;
            pos += 20 + size;
        }
        // The walk has to end exactly at the container's end, so no stray bytes follow the last
        // block.
        EXPECT_EQ(pos, stored.size());
    }
}

// A value reopened for appending takes its partial last block back once and goes on from there.
TEST(CompressedBlobBufferingTest, AppendingToAStoredValueContinuesItsLastBlock) {
    const QByteArray value = Sample(200000, 5);
    TZORMemoryStream once, twice;
    TZORBLOBDescriptor d1 = Descriptor(acaZLIB, 6, 65536), d2 = d1;
    {
        TZORCompressedBLOBStream w(&once, d1, true, false);
        w.Write(value.constData(), value.size());
        d1 = w.BLOBDescriptor();
    }
    {
        TZORCompressedBLOBStream w(&twice, d2, true, false);
        // Leaves one full block and 4464 bytes in a second, which the reopened stream must take
        // back and fill up.
        w.Write(value.constData(), 70000);
        d2 = w.BLOBDescriptor();
    }
    {
        TZORCompressedBLOBStream w(&twice, d2, false, false);
        w.Seek(0, soEnd);
        for (qint64 at = 70000; at < value.size(); at += 3000)
            w.Write(value.constData() + at, qMin<qint64>(3000, value.size() - at));
        // Puts the held block into the container before the sizes are compared. The compressed
        // size includes the headers, so it equals the whole container here.
        w.Flush();
        d2 = w.BLOBDescriptor();
        EXPECT_EQ(w.GetCompressedSize(), twice.GetSize());
    }
    EXPECT_EQ(d2.NumBlocks, d1.NumBlocks);
    EXPECT_EQ(d2.UncompressedSize, d1.UncompressedSize);
    TZORCompressedBLOBStream r(&twice, d2, false, false);
    EXPECT_EQ(ReadAll(r), value);
}

}  // namespace

}  // namespace compressed_blob_test
