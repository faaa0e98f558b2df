#pragma once

#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORTypes.h"

#include <QByteArray>
#include <QString>

enum TZORCompressionAlgorithm : quint8 { acaNone, acaZLIB, acaBZIP, acaPPM };

// What a table's engine knows of one stored BLOB value (not stored in the record itself).
#pragma pack(push, 1)
struct TZORBLOBDescriptor {
    qint32 BlockSize = 0;
    qint64 NumBlocks = 0;
    qint64 UncompressedSize = 0;
    qint64 StartPosition = 0;
    quint8 CompressionAlgorithm = acaNone;
    quint8 CompressionMode = 0;
    quint16 Reserved = 0;
};
#pragma pack(pop)
static_assert(sizeof(TZORBLOBDescriptor) == 32);

// Uncompressed bytes per block for a new value of the given mode.
qint32 ZORDefaultBlockSize(quint8 Mode);

// The largest block size an existing value may declare. Larger ones come only from damaged
// descriptors, and would make every read allocate a block of that size.
constexpr qint32 ZORMaxBlockSize = 64 * 1024 * 1024;

// What a codec call gives back: whether it produced output and, when it did not, why in the codec's
// own words (empty where the call was refused before the codec ran). Each caller gets its own, so
// two sessions compressing at once cannot see each other's failures.
struct TZORCodecResult {
public:
    TZORCodecResult() = default;
    TZORCodecResult(bool Ok, QString Error) : Ok(Ok), FError(std::move(Error)) {}

    bool Ok = false;
    const QString& Error() const { return FError; }
    explicit operator bool() const { return Ok; }

private:
    QString FError;
};

// Compresses In into Out (one complete stream of the algorithm) and stores the output size in the
// header; fails for no compression, empty input or a codec failure.
TZORCodecResult ZORInternalCompressBuffer(TZORCompressionAlgorithm Algorithm, quint8 Mode, const char* In, qint64 InSize,
                                          QByteArray& Out, TZORCompressedStreamBlockHeader& Header);
// Size carries the expected uncompressed size in and the produced size out; Out never grows past
// the expected size (a stream that yields more fails), so a hostile block cannot inflate memory.
TZORCodecResult ZORInternalDecompressBuffer(TZORCompressionAlgorithm Algorithm, const char* In, qint64 InSize,
                                            qint64& Size, QByteArray& Out);
// CRC-32 (reflected, polynomial 0xEDB88320) continued from Seed, without the usual complements.
quint32 CRC32(quint32 Seed, const void* Buffer, qint64 Length);
TZORCompressionAlgorithm GetCompressionAlgorithm(const QString& Name);

// A BLOB value as a plain byte stream over a chain of independently compressed blocks, each behind
// a 20-byte header, in a container stream the caller owns.
class TZORCompressedBLOBStream : public TZORStream {
public:
    TZORCompressedBLOBStream(TZORStream* Stream, const TZORBLOBDescriptor& BLOBDescriptor, bool ToCreate,
                             bool ToRepair);
    ~TZORCompressedBLOBStream() override;

    qint64 GetSize() override { return FUncompressedSize; }
    void SetSize(qint64 NewSize) override;
    qint64 Read(void* Buffer, qint64 Count) override;
    qint64 Write(const void* Buffer, qint64 Count) override;
    qint64 Seek(qint64 Offset, TSeekOrigin Origin) override;

    // Appends that end inside a block are kept in memory until the block is full, so that a value
    // written piece by piece is compressed once per block instead of once per piece; the bytes
    // stored are the same. Flush writes such a block; everything that reads the container or the
    // headers flushes first, and so does the destructor (where a failure can no longer be told).
    void Flush();
    TZORStream* CompressedStream() {
        Flush();
        return FCompressedStream;
    }
    // Percentage saved by compression, from the block headers as they stand now.
    double GetCompressionRate();
    TZORCompressionAlgorithm CompressionAlgorithm() const { return FCompressionAlgorithm; }
    quint8 CompressionMode() const { return FCompressionMode; }
    qint64 GetCompressedSize() {
        Flush();
        return FCompressedStream->GetSize();
    }
    // Counts and sizes include the block still held in memory.
    const TZORBLOBDescriptor& BLOBDescriptor() const { return FBLOBDescriptor; }
    const TZORCompressedStreamBlockHeadersArray& Headers() {
        Flush();
        return FHeaders;
    }

private:
    bool Compressed() const { return FCompressionAlgorithm != acaNone; }
    void LoadHeaders();
    // The decompressed bytes of block i; the last one stays cached for the next read.
    const QByteArray& LoadBlock(qint64 i);
    void PrepareBufferForWriting(qint64 i, const char* Data, qint32 N);
    void InternalWriteBlock(qint64 i, const char* Data, qint32 N);
    void InternalWriteBeyondEOF();
    void InternalIncreaseSize(qint64 NewSize);
    void InternalDecreaseSize(qint64 NewSize);
    void WriteHeader(const TZORCompressedStreamBlockHeader& Header, int ErrorCode, bool Short);
    void DropCache() { FCachedBlock = -1; }
    // Writes a whole block behind the last one.
    void AppendBlock(const char* Data, qint32 N);
    qint64 EndOfBlocks() const;
    qint64 AppendBuffered(const char* Data, qint64 Count);

    bool FRepair = false;
    TZORCompressedStreamBlockHeadersArray FHeaders;
    qint64 FUncompressedSize = 0;
    qint64 FStartPosition = 0;
    qint64 FCurrentHeader = 0;
    qint64 FPosition = 0;
    quint8 FCompressionMode = 0;
    TZORCompressionAlgorithm FCompressionAlgorithm = acaNone;
    TZORStream* FCompressedStream = nullptr;
    TZORBLOBDescriptor FBLOBDescriptor;
    qint64 FCachedBlock = -1;
    QByteArray FCache;
    QByteArray FCompressedBuffer;  // the compressed bytes of the block being written
    // The uncompressed bytes of the last block while appends fill it, and its number (-1: none).
    QByteArray FPending;
    qint64 FPendingBlock = -1;
};
