#include "dbengine/codecs/ZORCompression.h"
#include "dbengine/codecs/ZORPPM.h"
#include "dbengine/core/ZORException.h"
#include "platform/runtime/Exceptions.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtEndian>

#include <random>

namespace ppm_test {

namespace {

// Text with the repetition of real prose, and some noise.
QByteArray Prose(qint64 n, unsigned seed = 3) {
    static const char* words[] = {"the coder ", "marked ", "a passage ", "about ", "trust ", "in the ", "interview ",
                                  "with ",      "teachers ", "and ",     "parents ", ".\n"};
    std::mt19937 rng(seed);
    QByteArray b;
    while (b.size() < n) {
        b += words[rng() % 12];
        if (rng() % 17 == 0) b += char('A' + rng() % 26);
    }
    b.resize(qsizetype(n));
    return b;
}

QByteArray Noise(qint64 n, unsigned seed) {
    std::mt19937 rng(seed);
    QByteArray b(qsizetype(n), Qt::Uninitialized);
    for (char& c : b) c = char(rng());
    return b;
}

QByteArray Compress(const QByteArray& in, int level) {
    QByteArray out;
    TZORCompressedStreamBlockHeader h;
    PPMCompressBuf(in.constData(), in.size(), out, h, level);
    EXPECT_EQ(h.CompressedSize, out.size());
    return out;
}

QByteArray Decompress(const QByteArray& in, qint64 expected) {
    QByteArray out;
    qint64 size = expected;
    PPMDecompressBuf(in.constData(), in.size(), out, size);
    EXPECT_EQ(size, out.size());
    return out;
}

TEST(PPMTest, EveryLevelRoundTripsTextAndNoise) {
    const QByteArray text = Prose(40000);
    const QByteArray noise = Noise(5000, 4);
    const QByteArray mixed = Prose(3000, 9) + Noise(700, 5) + QByteArray(2000, 'z') + Prose(3000, 10);
    for (int level = 1; level <= 9; ++level) {
        for (const QByteArray* data : {&text, &noise, &mixed}) {
            const QByteArray packed = Compress(*data, level);
            EXPECT_EQ(Decompress(packed, data->size()), *data) << "level " << level;
        }
    }
    // Text compresses, and better than zlib's default.
    const QByteArray packed = Compress(text, 5);
    QByteArray zipped;
    TZORCompressedStreamBlockHeader h;
    ASSERT_TRUE(ZORInternalCompressBuffer(acaZLIB, 6, text.constData(), text.size(), zipped, h));
    EXPECT_LT(packed.size(), zipped.size());
}

TEST(PPMTest, ParameterWordFollowsTheLevel) {
    const QByteArray data = Prose(500);
    EXPECT_EQ(Compress(data, 5).left(4), QByteArray::fromHex("56610000"));
    EXPECT_EQ(Compress(data, 1).left(4), QByteArray::fromHex("11600000"));
    EXPECT_EQ(Compress(data, 0), Compress(data, 1));
    EXPECT_EQ(Compress(data, -3), Compress(data, 1));
    EXPECT_EQ(Compress(data, 12), Compress(data, 9));
    EXPECT_EQ(PPMParameterWord(16, 100), 0x663Fu);
    for (auto [level, order, memory] : {std::tuple{1, 2, 2}, {4, 5, 16}, {7, 10, 40}, {9, 16, 100}}) {
        EXPECT_EQ(PPMLevelParams(level).Order, order);
        EXPECT_EQ(PPMLevelParams(level).MemoryMiB, memory);
    }
}

TEST(PPMTest, SingleBytesAndRuns) {
    for (const QByteArray& data : {QByteArray("x"), QByteArray(1, '\0'), QByteArray(70000, '\xFF'), QByteArray("ab")}) {
        const QByteArray packed = Compress(data, 3);
        EXPECT_EQ(Decompress(packed, data.size()), data) << data.size();
    }
}

TEST(PPMTest, RefusedBlocksAndSizes) {
    QByteArray packed = Compress(Prose(2000), 2);
    // Variant F in the parameter word.
    QByteArray variantF = packed;
    variantF[1] = char((variantF[1] & 0x0F) | 0x50);
    try {
        Decompress(variantF, 2000);
        FAIL() << "variant F accepted";
    } catch (const kv::rt::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("PPM Decompression error"));
    }
    for (qint64 expected : {qint64(0), qint64(-5)}) {
        try {
            Decompress(packed, expected);
            FAIL() << "no expected size accepted";
        } catch (const kv::rt::Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("PPM DecpmpressBuf: OutSize must be set"));
        }
    }
    // A block that holds more than the header says fails instead of writing past the output.
    EXPECT_THROW(Decompress(packed, 1999), kv::rt::Exception);
    // The dispatch turns the general exceptions into a failed block with the codec's text.
    qint64 size = 0;
    QByteArray out;
    const TZORCodecResult r = ZORInternalDecompressBuffer(acaPPM, packed.constData(), packed.size(), size, out);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.Error(), QStringLiteral("PPM DecpmpressBuf: OutSize must be set"));
}

TEST(PPMTest, OutputThatWouldNotFitIsAFailureNotAnOverrun) {
    const QByteArray noise = Noise(4000, 8);
    QByteArray out(200 + 16, '\x5A');
    EXPECT_EQ(PPMCompressBuffer(noise.constData(), noise.size(), out.data(), 200, 4, 7), 0);
    EXPECT_EQ(out.mid(200), QByteArray(16, '\x5A'));
}

TEST(PPMTest, DamagedBlocksNeverWritePastTheExpectedSize) {
    const QByteArray data = Prose(6000, 12);
    const QByteArray packed = Compress(data, 4);
    std::mt19937 rng(77);
    for (int round = 0; round < 60; ++round) {
        QByteArray bad = packed;
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i) {
            const qsizetype at = 4 + qsizetype(rng() % quint32(bad.size() - 4));
            bad[at] = char(bad[at] ^ char(1 << (rng() % 8)));
        }
        if (round % 3 == 0) bad.truncate(4 + qsizetype(rng() % quint32(bad.size() - 4)));
        QByteArray out(data.size() + 16, '\x5A');
        const qint64 n = PPMDecompressBuffer(bad.constData(), bad.size(), out.data(), data.size());
        EXPECT_LE(n, data.size());
        EXPECT_EQ(out.mid(data.size()), QByteArray(16, '\x5A'));
    }
}

TEST(PPMTest, BlobStreamStoresAndReadsPPMBlocks) {
    const QByteArray data = Prose(25000, 21);
    TZORMemoryStream container;
    TZORBLOBDescriptor d;
    d.BlockSize = 8000;
    d.CompressionAlgorithm = acaPPM;
    d.CompressionMode = 5;
    {
        TZORCompressedBLOBStream w(&container, d, true, false);
        ASSERT_EQ(w.Write(data.constData(), data.size()), data.size());
        w.Flush();
        d = w.BLOBDescriptor();
        EXPECT_LT(w.GetCompressedSize(), data.size() / 2);
    }
    TZORCompressedBLOBStream r(&container, d, false, false);
    QByteArray back(data.size(), '\0');
    ASSERT_EQ(r.Read(back.data(), back.size()), data.size());
    EXPECT_EQ(back, data);
    // A piece from the middle of the third block.
    r.Seek(17000, soBeginning);
    char piece[10];
    ASSERT_EQ(r.Read(piece, 10), 10);
    EXPECT_EQ(QByteArray(piece, 10), data.mid(17000, 10));
}

}  // namespace

namespace {

// Enough varied data to fill the smallest model several times over, so that free blocks are glued,
// the text area is taken for units and the model restarts.
TEST(PPMTest, FullModelRestartsAndStillRoundTrips) {
    QByteArray data;
    for (unsigned seed = 0; data.size() < 3000000; ++seed) {
        data += Prose(20000, seed);
        data += Noise(3000, seed);
    }
    for (int level : {1, 2}) {
        const QByteArray packed = Compress(data, level);
        EXPECT_EQ(Decompress(packed, data.size()), data) << "level " << level;
    }
}

}  // namespace

namespace {

TEST(PPMTest, DamagedBlockInABlobStreamIsAFailedRead) {
    const QByteArray data = Prose(5000, 31);
    TZORMemoryStream container;
    TZORBLOBDescriptor d;
    d.BlockSize = 5000;
    d.CompressionAlgorithm = acaPPM;
    d.CompressionMode = 1;
    {
        TZORCompressedBLOBStream w(&container, d, true, false);
        w.Write(data.constData(), data.size());
        w.Flush();
        d = w.BLOBDescriptor();
    }
    // The parameter word of the only block (behind its 20-byte header) now names variant F.
    container.Buffer()[20 + 1] = char((container.Buffer()[20 + 1] & 0x0F) | 0x50);
    TZORCompressedBLOBStream r(&container, d, false, false);
    char buf[100];
    try {
        r.Read(buf, sizeof buf);
        FAIL() << "a damaged block was read";
    } catch (const EZORException& e) {
        EXPECT_EQ(e.NativeError, 10087);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Decompress buffer failed. CompAlg = 3"))) << e.Message().toStdString();
    }
}

}  // namespace

}  // namespace ppm_test
