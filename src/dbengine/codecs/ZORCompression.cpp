#include "dbengine/codecs/ZORCompression.h"

#include "dbengine/codecs/ZORPPM.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "platform/runtime/Exceptions.h"

#include <QtEndian>
#include <QtGlobal>

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

// ---- dispatch ---------------------------------------------------------------------------------

namespace {

TZORCodecResult Succeeded() { return {true, QString()}; }
TZORCodecResult Failed(const QString& text = QString()) { return {false, text}; }

const QString PositionMsg = QStringLiteral("Cannot set stream position to %d. Position = %d, Size = %d");
const QString TooSmallMsg = QStringLiteral("Stream size = %d too small. Should be at least = %d");
const QString ReadMsg = QStringLiteral(
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d");
const QString WriteMsg = QStringLiteral(
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d");

// The output may grow to the expected size and one byte beyond (which tells a stream that yields
// too much), never further; without an expectation it grows as far as the format's ratio allows.
qint64 OutputCap(qint64 expected, qint64 inSize, qint64 ratio) {
    if (expected > 0) return expected + 1;
    return qMin<qint64>(inSize * ratio + 65536, std::numeric_limits<qint32>::max() - 1024);
}

TZORCodecResult InflateZlib(const char* in, qint64 inSize, qint64& size, QByteArray& out) {
    const qint64 cap = OutputCap(size, inSize, 1032);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return Failed(QString::fromLatin1(z.msg ? z.msg : "inflateInit failed"));
    }
    // Start from what the input can plausibly yield and double from there: a header that promises a
    // large block is not believed before the data delivers it.
    out.resize(qMin<qint64>(cap, qMax<qint64>(inSize * 4, 4096)));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    z.avail_in = uInt(inSize);
    qint64 produced = 0;
    int rc = Z_OK;
    while (true) {
        if (produced == out.size()) {
            if (out.size() >= cap) break;
            out.resize(qMin<qint64>(cap, out.size() * 2));
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = uInt(out.size() - produced);
        rc = inflate(&z, Z_NO_FLUSH);
        produced = out.size() - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // input ends before the stream does
    }
    const QString msg = QString::fromLatin1(z.msg ? z.msg : zError(rc));
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced > (size > 0 ? size : cap)) {
        out.clear();
        size = 0;
        return Failed(rc == Z_STREAM_END ? QStringLiteral("block yields more than expected") : msg);
    }
    out.resize(produced);
    size = produced;
    return produced > 0 ? Succeeded() : Failed(QStringLiteral("block yields nothing"));
}

// bzip2 keeps no message of its own, only a code.
QString BzipError(int rc) {
    switch (rc) {
        case BZ_STREAM_END:
            return QStringLiteral("block yields more than expected");
        case BZ_CONFIG_ERROR:
            return QStringLiteral("library misconfigured");
        case BZ_PARAM_ERROR:
            return QStringLiteral("parameter error");
        case BZ_MEM_ERROR:
            return QStringLiteral("out of memory");
        case BZ_DATA_ERROR:
        case BZ_DATA_ERROR_MAGIC:
            return QStringLiteral("data error");
        case BZ_OUTBUFF_FULL:
            return QStringLiteral("output buffer full");
        case BZ_UNEXPECTED_EOF:
            return QStringLiteral("stream ends early");
        default:
            return QStringLiteral("codec error %1").arg(rc);
    }
}

TZORCodecResult InflateBzip(const char* in, qint64 inSize, qint64& size, QByteArray& out) {
    const qint64 cap = OutputCap(size, inSize, 1 << 20);
    bz_stream b{};
    if (const int init = BZ2_bzDecompressInit(&b, 0, 0); init != BZ_OK) return Failed(BzipError(init));
    // Start from what the input can plausibly yield and double from there: a header that promises a
    // large block is not believed before the data delivers it.
    out.resize(qMin<qint64>(cap, qMax<qint64>(inSize * 4, 4096)));
    b.next_in = const_cast<char*>(in);
    b.avail_in = unsigned(inSize);
    qint64 produced = 0;
    int rc = BZ_OK;
    while (true) {
        if (produced == out.size()) {
            if (out.size() >= cap) break;
            out.resize(qMin<qint64>(cap, out.size() * 2));
        }
        b.next_out = out.data() + produced;
        b.avail_out = unsigned(out.size() - produced);
        const unsigned before = b.avail_in;
        rc = BZ2_bzDecompress(&b);
        const qint64 now = out.size() - b.avail_out;
        if (rc != BZ_OK) {
            produced = now;
            break;
        }
        if (now == produced && b.avail_in == before) break;  // no progress: the input is cut short
        produced = now;
    }
    BZ2_bzDecompressEnd(&b);
    if (rc != BZ_STREAM_END || produced > (size > 0 ? size : cap)) {
        out.clear();
        size = 0;
        return Failed(BzipError(rc == BZ_OK ? BZ_UNEXPECTED_EOF : rc));
    }
    out.resize(produced);
    size = produced;
    return produced > 0 ? Succeeded() : Failed(QStringLiteral("block yields nothing"));
}

}  // namespace

qint32 ZORDefaultBlockSize(quint8 Mode) {
    if (Mode == 0) return 102400;
    if (Mode <= 3) return 524288;
    if (Mode <= 6) return 1048576;
    return 1572864;
}

TZORCodecResult ZORInternalCompressBuffer(TZORCompressionAlgorithm Algorithm, quint8 Mode, const char* In,
                                          qint64 InSize, QByteArray& Out, TZORCompressedStreamBlockHeader& Header) {
    // Emptied, not released: a stream compressing block after block reuses one output buffer.
    Out.resize(0);
    Header.CompressedSize = 0;
    if (InSize <= 0 || InSize > std::numeric_limits<qint32>::max() / 2) return Failed();
    switch (Algorithm) {
        case acaZLIB: {
            uLongf outSize = compressBound(uLong(InSize));
            Out.resize(qsizetype(outSize));
            const int rc = compress2(reinterpret_cast<Bytef*>(Out.data()), &outSize,
                                     reinterpret_cast<const Bytef*>(In), uLong(InSize), int(Mode));
            if (rc != Z_OK) {
                Out.clear();
                return Failed(QString::fromLatin1(zError(rc)));
            }
            Out.resize(qsizetype(outSize));
            break;
        }
        case acaBZIP: {
            unsigned outSize = unsigned(qRound64(double(InSize) * 1.01) + 600);
            Out.resize(qsizetype(outSize));
            const int rc = BZ2_bzBuffToBuffCompress(Out.data(), &outSize, const_cast<char*>(In),
                                                    unsigned(InSize), int(Mode), 0, 0);
            if (rc != BZ_OK) {
                Out.clear();
                return Failed(BzipError(rc));
            }
            Out.resize(qsizetype(outSize));
            break;
        }
        case acaPPM:
            try {
                PPMCompressBuf(In, InSize, Out, Header, Mode);
            } catch (const kv::rt::Exception& e) {
                Out.clear();
                return Failed(e.Message());
            } catch (const std::bad_alloc&) {
                Out.clear();
                return Failed(QStringLiteral("PPM Compression error"));
            }
            break;
        default:
            return Failed();
    }
    Header.CompressedSize = qint32(Out.size());
    return Out.isEmpty() ? Failed() : Succeeded();
}

TZORCodecResult ZORInternalDecompressBuffer(TZORCompressionAlgorithm Algorithm, const char* In, qint64 InSize,
                                            qint64& Size, QByteArray& Out) {
    Out.clear();
    if (InSize <= 0 || Size < 0 || InSize > std::numeric_limits<qint32>::max() / 2) {
        Size = 0;
        return Failed();
    }
    switch (Algorithm) {
        case acaZLIB:
            return InflateZlib(In, InSize, Size, Out);
        case acaBZIP:
            return InflateBzip(In, InSize, Size, Out);
        case acaPPM:
            try {
                PPMDecompressBuf(In, InSize, Out, Size);
            } catch (const kv::rt::Exception& e) {
                Size = 0;
                return Failed(e.Message());
            } catch (const std::bad_alloc&) {
                Size = 0;
                return Failed(QStringLiteral("PPM Decompression error"));
            }
            return Succeeded();
        default:
            Size = 0;
            return Failed();
    }
}

quint32 CRC32(quint32 Seed, const void* Buffer, qint64 Length) {
    if (Length <= 0) return Seed;
    // zlib complements the register before and after; the engine's CRC does neither.
    return quint32(crc32_z(~Seed & 0xFFFFFFFFu, static_cast<const Bytef*>(Buffer), size_t(Length))) ^
           0xFFFFFFFFu;
}

TZORCompressionAlgorithm GetCompressionAlgorithm(const QString& Name) {
    const QString up = Name.toUpper();
    if (up == QLatin1String("ZLIB")) return acaZLIB;
    if (up == QLatin1String("BZIP")) return acaBZIP;
    if (up == QLatin1String("PPM")) return acaPPM;
    return acaNone;
}

// ---- compressed BLOB stream -------------------------------------------------------------------

namespace {

void StoreHeader(const TZORCompressedStreamBlockHeader& h, char* out) {
    qToLittleEndian<qint32>(h.CompressedSize, out);
    qToLittleEndian<qint32>(h.UncompressedSize, out + 4);
    qToLittleEndian<quint32>(h.Crc32, out + 8);
    qToLittleEndian<qint64>(h.OffsetToNextHeader, out + 12);
}

TZORCompressedStreamBlockHeader ParseHeader(const char* in) {
    TZORCompressedStreamBlockHeader h;
    h.CompressedSize = qFromLittleEndian<qint32>(in);
    h.UncompressedSize = qFromLittleEndian<qint32>(in + 4);
    h.Crc32 = qFromLittleEndian<quint32>(in + 8);
    h.OffsetToNextHeader = qFromLittleEndian<qint64>(in + 12);
    return h;
}

}  // namespace

TZORCompressedBLOBStream::TZORCompressedBLOBStream(TZORStream* Stream,
                                                   const TZORBLOBDescriptor& BLOBDescriptor, bool ToCreate,
                                                   bool ToRepair)
    : FRepair(ToRepair), FCompressedStream(Stream), FBLOBDescriptor(BLOBDescriptor) {
    FCompressionAlgorithm = TZORCompressionAlgorithm(FBLOBDescriptor.CompressionAlgorithm);
    FCompressionMode = FBLOBDescriptor.CompressionMode;
    if (FBLOBDescriptor.StartPosition < 0 || FCompressionAlgorithm > acaPPM)
        throw EZORException(
            10103, PositionMsg,
            {FBLOBDescriptor.StartPosition, FCompressedStream->GetPosition(), FCompressedStream->GetSize()});
    SetStreamPosition(FCompressedStream, 10103, FBLOBDescriptor.StartPosition);
    FStartPosition = FBLOBDescriptor.StartPosition;
    if (Compressed()) {
        if (ToCreate) {
            if (FBLOBDescriptor.BlockSize <= 0)
                FBLOBDescriptor.BlockSize = ZORDefaultBlockSize(FCompressionMode);
            FBLOBDescriptor.NumBlocks = 0;
        }
        // Reads and appends divide by the block size, and each block is decompressed whole: a value
        // whose descriptor has none, or an absurd one, is refused rather than used.
        if (FBLOBDescriptor.BlockSize <= 0 || FBLOBDescriptor.BlockSize > ZORMaxBlockSize ||
            FBLOBDescriptor.NumBlocks < 0)
            throw EZORException(10081, QStringLiteral("Invalid BLOB block size = %d, number of blocks = %d"),
                                {FBLOBDescriptor.BlockSize, FBLOBDescriptor.NumBlocks});
        FBlockSize = FBLOBDescriptor.BlockSize;
        LoadHeaders();
        FPosition = 0;
        FCurrentHeader = 0;
    } else {
        // The stream stands at the start position already.
        if (ToCreate) {
            FUncompressedSize = 0;
        } else {
            FUncompressedSize = FBLOBDescriptor.UncompressedSize;
            const qint64 left = FCompressedStream->GetSize() - FCompressedStream->GetPosition();
            if (FUncompressedSize < 0 || (!FRepair && left < FUncompressedSize))
                throw EZORException(10081, TooSmallMsg, {left, FUncompressedSize});
        }
        FBlockSize = FBLOBDescriptor.BlockSize > 0 ? FBLOBDescriptor.BlockSize : ZORDefaultBlockSize(0);
    }
}

TZORCompressedBLOBStream::~TZORCompressedBLOBStream() {
    // A value is stored through Flush (a post does it and reports a failure); a stream dropped
    // with a block still in memory can no longer report, so the loss is at least written down.
    try {
        Flush();
    } catch (const std::exception& e) {
        qWarning("The last block of a BLOB value could not be written: %s", e.what());
    } catch (...) {
        qWarning("The last block of a BLOB value could not be written");
    }
}

void TZORCompressedBLOBStream::Flush() {
    if (FPendingBlock < 0) return;
    const qint64 i = FPendingBlock;
    FPendingBlock = -1;
    {
        const auto cleanUp = ZOROnThrow([&] { FPending.resize(0); });
        InternalWriteBlock(i, FPending.constData(), qint32(FPending.size()));
    }
    // Emptied, not released: the next block is gathered in the same memory.
    FPending.resize(0);
    SetStreamPosition(FCompressedStream, 10102, FHeaders.Positions()[size_t(i)] + FHeaders.Items()[size_t(i)].OffsetToNextHeader);
}

qint64 TZORCompressedBLOBStream::EndOfBlocks() const {
    const qint64 count = FHeaders.ItemCount();
    return count > 0 ? FHeaders.Positions()[size_t(count - 1)] + FHeaders.Items()[size_t(count - 1)].OffsetToNextHeader
                     : FStartPosition;
}

void TZORCompressedBLOBStream::AppendBlock(const char* Data, qint32 N) {
    const qint64 at = EndOfBlocks();
    const qint64 i = FHeaders.ItemCount();
    FHeaders.SetSize(i + 1);
    FHeaders.SetPosition(i, at);
    InternalWriteBlock(i, Data, N);
    SetStreamPosition(FCompressedStream, 10102, at + FHeaders.Items()[size_t(i)].OffsetToNextHeader);
}

qint64 TZORCompressedBLOBStream::AppendBuffered(const char* Data, qint64 Count) {
    // A mode the codec refuses fails on the write that brings the bytes, as it did when every
    // write compressed at once, not later when the block is flushed.
    const bool accepted = FCompressionAlgorithm == acaZLIB   ? FCompressionMode <= 9
                          : FCompressionAlgorithm == acaBZIP ? FCompressionMode >= 1 && FCompressionMode <= 9
                                                             : FCompressionAlgorithm == acaPPM;  // any level, clamped
    if (!accepted)
        throw EZORException(
            10085,
            QStringLiteral("Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d"),
            {int(FCompressionAlgorithm), int(FCompressionMode), qMin<qint64>(Count, FBlockSize), qint64(0)});
    qint64 written = 0;
    // A last block already written and not full is taken back into memory once.
    if (FPendingBlock < 0 && FPosition % FBlockSize > 0) {
        const qint64 last = FHeaders.ItemCount() - 1;
        FPending.resize(0);
        FPending.append(LoadBlock(last).left(qsizetype(FPosition % FBlockSize)));
        FPendingBlock = last;
    }
    while (written < Count) {
        if (FPendingBlock >= 0) {
            const qint64 n = qMin<qint64>(Count - written, FBlockSize - FPending.size());
            FPending.append(Data + written, qsizetype(n));
            written += n;
            if (FPending.size() == FBlockSize) Flush();
        } else if (Count - written >= FBlockSize) {
            AppendBlock(Data + written, FBlockSize);
            written += FBlockSize;
        } else {
            // A new last block: its header slot is taken now, its bytes go out when it is full.
            const qint64 at = EndOfBlocks();
            const qint64 i = FHeaders.ItemCount();
            FHeaders.SetSize(i + 1);
            FHeaders.SetPosition(i, at);
            FHeaders.SetItem(i, TZORCompressedStreamBlockHeader());
            FPendingBlock = i;
            FPending.resize(0);
            FPending.append(Data + written, qsizetype(Count - written));
            written = Count;
        }
    }
    return written;
}

void TZORCompressedBLOBStream::LoadHeaders() {
    FUncompressedSize = 0;
    if (FCompressedStream->GetPosition() != FStartPosition)
        throw EZORException(10080, PositionMsg,
                            {FStartPosition, FCompressedStream->GetPosition(), FCompressedStream->GetSize()});
    FHeaders.SetSize(0);
    const qint64 containerSize = FCompressedStream->GetSize();
    for (qint64 i = 0; i < FBLOBDescriptor.NumBlocks; ++i) {
        const qint64 p = FCompressedStream->GetPosition();
        if (containerSize - p < 20) {
            if (FRepair) {
                FBLOBDescriptor.NumBlocks = i;
                break;
            }
            throw EZORException(10082, TooSmallMsg, {containerSize - p, qint64(20)});
        }
        char raw[20];
        LoadDataFromStream(raw, 20, FCompressedStream, 10082);
        const TZORCompressedStreamBlockHeader h = ParseHeader(raw);
        // The headers come from the file: a block must fit in the container behind its header, hold
        // a whole block unless it is the last, and point to the header right behind its data.
        if (h.CompressedSize <= 0 || h.CompressedSize > containerSize - p - 20) {
            if (FRepair) {
                FBLOBDescriptor.NumBlocks = i;
                break;
            }
            throw EZORException(10082, TooSmallMsg, {containerSize - p - 20, qint64(h.CompressedSize)});
        }
        const bool last = i == FBLOBDescriptor.NumBlocks - 1;
        if (h.UncompressedSize <= 0 || h.UncompressedSize > FBlockSize ||
            (!last && h.UncompressedSize != FBlockSize))
            throw EZORException(
                10088, QStringLiteral("Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d"),
                {FBlockSize, h.UncompressedSize});
        if (h.OffsetToNextHeader != qint64(h.CompressedSize) + 20)
            throw EZORException(10083, PositionMsg, {p + h.OffsetToNextHeader, p, containerSize});
        FUncompressedSize += h.UncompressedSize;
        FHeaders.AppendItem(h, p);
        SetStreamPosition(FCompressedStream, 10083, p + h.OffsetToNextHeader);
    }
    FHeaders.SetSize(FBLOBDescriptor.NumBlocks);
    FBLOBDescriptor.UncompressedSize = FUncompressedSize;
}

const QByteArray& TZORCompressedBLOBStream::LoadBlock(qint64 i) {
    if (FCachedBlock == i) return FCache;
    DropCache();
    const TZORCompressedStreamBlockHeader& h = FHeaders.Items()[size_t(i)];
    const qint64 at = FHeaders.Positions()[size_t(i)] + 20;
    const qint64 containerSize = FCompressedStream->GetSize();
    if (h.CompressedSize <= 0 || at > containerSize || h.CompressedSize > containerSize - at)
        throw EZORException(10086, ReadMsg, {at, containerSize, qint64(h.CompressedSize), qint64(0)});
    QByteArray packed(h.CompressedSize, Qt::Uninitialized);
    SetStreamPosition(FCompressedStream, 10086, at);
    LoadDataFromStream(packed.data(), h.CompressedSize, FCompressedStream, 10086);
    qint64 size = h.UncompressedSize;
    QByteArray out;
    if (!ZORInternalDecompressBuffer(FCompressionAlgorithm, packed.constData(), packed.size(), size, out))
        throw EZORException(
            10087, QStringLiteral("Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d"),
            {int(FCompressionAlgorithm), qint64(h.CompressedSize), size});
    if (size != h.UncompressedSize)
        throw EZORException(
            10088, QStringLiteral("Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d"),
            {size, qint64(h.UncompressedSize)});
    const quint32 crc = CRC32(0, out.constData(), out.size());
    if (crc != h.Crc32)
        throw EZORException(10089,
                            QStringLiteral("Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d"),
                            {qint64(crc), qint64(h.Crc32)});
    FCache = std::move(out);
    FCachedBlock = i;
    return FCache;
}

qint64 TZORCompressedBLOBStream::Read(void* Buffer, qint64 Count) {
    Flush();
    if (!Compressed()) {
        if (Count <= 0) return 0;
        // Only the value's own bytes: never past its end into whatever follows in the container.
        const qint64 n = qMin(Count, FUncompressedSize - FPosition);
        if (n <= 0) return 0;
        SetStreamPosition(FCompressedStream, 10079, FStartPosition + FPosition);
        const qint64 got = FCompressedStream->Read(Buffer, n);
        FPosition = FCompressedStream->GetPosition() - FStartPosition;
        return got;
    }
    if (Count <= 0 || FPosition >= FUncompressedSize) return 0;
    char* out = static_cast<char*>(Buffer);
    qint64 done = 0;
    FCurrentHeader = FPosition / FBlockSize;
    while (FPosition < FUncompressedSize && done < Count) {
        const QByteArray& block = LoadBlock(FCurrentHeader);
        const qint64 offset = FPosition % FBlockSize;
        const qint64 n = std::min({qint64(FBlockSize) - offset, Count - done, FUncompressedSize - FPosition,
                                   qint64(block.size()) - offset});
        if (n <= 0) throw EZORException(10090, QStringLiteral("Cannot read from stream. ReadSize = %d"), {n});
        std::memcpy(out + done, block.constData() + offset, size_t(n));
        done += n;
        FPosition += n;
        if (done < Count) ++FCurrentHeader;
    }
    return done;
}

void TZORCompressedBLOBStream::PrepareBufferForWriting(qint64 i, const char* Data, qint32 N) {
    TZORCompressedStreamBlockHeader& h = FHeaders.Item(i);
    h.UncompressedSize = N;
    h.Crc32 = CRC32(0, Data, N);
    if (!ZORInternalCompressBuffer(FCompressionAlgorithm, FCompressionMode, Data, N, FCompressedBuffer, h))
        throw EZORException(
            10085,
            QStringLiteral("Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d"),
            {int(FCompressionAlgorithm), int(FCompressionMode), N, qint64(FCompressedBuffer.size())});
    h.OffsetToNextHeader = qint64(h.CompressedSize) + 20;
}

void TZORCompressedBLOBStream::WriteHeader(const TZORCompressedStreamBlockHeader& Header, int ErrorCode,
                                           bool Short) {
    char raw[20];
    StoreHeader(Header, raw);
    const qint64 pos = FCompressedStream->GetPosition();
    const qint64 put = FCompressedStream->Write(raw, 20);
    if (put != 20) {
        if (Short) throw EZORException(ErrorCode, QStringLiteral("Error writing to stream"));
        throw EZORException(ErrorCode, WriteMsg, {pos, FCompressedStream->GetSize(), qint64(20), put});
    }
}

void TZORCompressedBLOBStream::InternalWriteBlock(qint64 i, const char* Data, qint32 N) {
    if (FCachedBlock == i) DropCache();
    PrepareBufferForWriting(i, Data, N);
    SetStreamPosition(FCompressedStream, 10099, FHeaders.Positions()[size_t(i)]);
    WriteHeader(FHeaders.Items()[size_t(i)], 10100, false);
    SaveDataToStream(FCompressedBuffer.constData(), FCompressedBuffer.size(), FCompressedStream, 10101);
}

qint64 TZORCompressedBLOBStream::Write(const void* Buffer, qint64 Count) {
    qint64 written = 0;
    if (!Compressed()) {
        if (Count > 0) {
            SetStreamPosition(FCompressedStream, 10079, FStartPosition + FPosition);
            written = FCompressedStream->Write(Buffer, Count);
            FUncompressedSize = FCompressedStream->GetSize() - FStartPosition;
            FPosition = FCompressedStream->GetPosition() - FStartPosition;
        }
    } else if (Count > 0 && FPosition >= FUncompressedSize) {
        if (FPosition > FUncompressedSize) {
            Flush();
            InternalWriteBeyondEOF();
        }
        written = AppendBuffered(static_cast<const char*>(Buffer), Count);
        FUncompressedSize += written;
        FPosition += written;
        FBLOBDescriptor.NumBlocks = FHeaders.ItemCount();
    }
    FBLOBDescriptor.UncompressedSize = FUncompressedSize;
    if (written > 0) FModified = true;
    return written;
}

void TZORCompressedBLOBStream::InternalWriteBeyondEOF() {
    const qint64 target = FPosition;
    FPosition = 0;
    SetSize(target);
    FPosition = target;
    if (FPosition != target) throw EZORException(10091, PositionMsg, {target, FPosition, FUncompressedSize});
    if (FUncompressedSize != target)
        throw EZORException(10092, QStringLiteral("Invalid stream size = %d. Should be = %d"),
                            {FUncompressedSize, target});
}

void TZORCompressedBLOBStream::InternalIncreaseSize(qint64 NewSize) {
    const qint64 extension = NewSize - FUncompressedSize;
    if (extension <= 0)
        throw EZORException(
            10098,
            QStringLiteral("Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d"),
            {NewSize, FUncompressedSize, extension});
    FPosition = FUncompressedSize;
    const QByteArray zeros(qsizetype(qMin<qint64>(FBlockSize, extension)), '\0');
    qint64 left = extension;
    while (left > 0) {
        const qint64 n = qMin<qint64>(left, zeros.size());
        const qint64 before = FPosition;
        const qint64 put = Write(zeros.constData(), n);
        if (put != n) throw EZORException(10097, WriteMsg, {before, FUncompressedSize, n, put});
        left -= n;
    }
}

void TZORCompressedBLOBStream::InternalDecreaseSize(qint64 NewSize) {
    const qint64 q = NewSize / FBlockSize;
    const qint64 r = NewSize % FBlockSize;
    if (r > 0) {
        const QByteArray block = LoadBlock(q).left(r);
        DropCache();
        PrepareBufferForWriting(q, block.constData(), qint32(block.size()));
    }
    const qint64 count = r > 0 ? q + 1 : q;
    FHeaders.SetSize(count);
    FBLOBDescriptor.NumBlocks = count;
    if (FCachedBlock >= q) DropCache();
    if (r > 0) {
        const qint64 at = FHeaders.Positions()[size_t(q)];
        FCompressedStream->SetSize(at);
        if (FCompressedStream->GetSize() != at)
            throw EZORException(10093, QStringLiteral("Invalid stream size = %d. Should be = %d"),
                                {FCompressedStream->GetSize(), at});
        const qint64 end = FCompressedStream->Seek(0, soEnd);
        if (end != at) throw EZORException(10094, PositionMsg, {at, end, FCompressedStream->GetSize()});
        WriteHeader(FHeaders.Items()[size_t(q)], 10095, true);
        if (FCompressedStream->Write(FCompressedBuffer.constData(), FCompressedBuffer.size()) !=
            FCompressedBuffer.size())
            throw EZORException(10096, QStringLiteral("Error writing to stream"));
    }
}

void TZORCompressedBLOBStream::SetSize(qint64 NewSize) {
    Flush();
    if (NewSize < 0) NewSize = 0;
    if (!Compressed()) {
        FCompressedStream->SetSize(FStartPosition + NewSize);
    } else if (NewSize > FUncompressedSize) {
        const qint64 pos = FPosition;
        InternalIncreaseSize(NewSize);
        FPosition = pos;
    } else if (NewSize < FUncompressedSize) {
        InternalDecreaseSize(NewSize);
    }
    FUncompressedSize = NewSize;
    FBLOBDescriptor.UncompressedSize = NewSize;
    if (FPosition > NewSize) FPosition = NewSize;
    FModified = true;
}

qint64 TZORCompressedBLOBStream::Seek(qint64 Offset, TSeekOrigin Origin) {
    const qint64 base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : FUncompressedSize;
    const qint64 target = base + Offset;
    if (Compressed()) {
        FPosition = target <= 0 ? 0 : target;
    } else {
        FCompressedStream->Seek(FStartPosition + qMax<qint64>(target, 0), soBeginning);
        FPosition = FCompressedStream->GetPosition() - FStartPosition;
    }
    return FPosition;
}

double TZORCompressedBLOBStream::GetCompressionRate() {
    Flush();
    if (!Compressed() || FUncompressedSize <= 0) return 0;
    qint64 compressed = 0;
    for (qint64 i = 0; i < FHeaders.ItemCount(); ++i) compressed += FHeaders.Items()[size_t(i)].CompressedSize;
    return (1.0 - double(compressed) / double(FUncompressedSize)) * 100.0;
}
