/*
 * Implements byte streams over engine memory, files, and a temporary store that starts in memory
 * and moves to a file once it outgrows its limit. The base class builds its copy loops on the
 * derived streams' read, write, seek and resize, moving one block at a time through a checked
 * helper that turns a short transfer into an exception with the caller's code. Streams themselves
 * report failed transfers as 0 bytes, so code needing all its bytes goes through those helpers.
 * Copies put both positions back at the end, which the switch to a file relies on.
 */
#include "dbengine/core/ZORStreams.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "platform/runtime/FileHandle.h"
#include "platform/runtime/TempFiles.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

// The placeholders are filled in order: position before the transfer, stream size after it, bytes
// asked for, bytes moved.
const QString ReadMsg = QStringLiteral(
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d");
const QString WriteMsg = QStringLiteral(
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d");

// Frees an engine buffer on every exit path of a copy.
struct EngineBuffer {
    void* p = nullptr;
    explicit EngineBuffer(qint64 size) : p(MemoryManager().GetMem(size)) {}
    ~EngineBuffer() {
        // An exception leaving a destructor would end the process, so a failing release is
        // dropped.
        try {
            MemoryManager().FreeAndNillMem(p);
        } catch (...) {
        }
    }
};

}  // namespace

qint64 TZORStream::GetSize() {
    const qint64 pos = Seek(0, soCurrent);
    const qint64 size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

// Copies this stream from its start to wherever Stream stands, then puts both positions back, so
// Stream ends up at the start of the copied data. Stream is not truncated first: longer old
// content remains behind the copy. If a transfer throws, neither position is restored.
void TZORStream::SaveToStream(TZORStream* Stream) {
    // With a block size of 0 each pass would move nothing and the loop would never end.
    if (FBlockSize <= 0) throw EZORException(10418, QStringLiteral("Stream block size = 0 is not allowed"));
    const qint64 ownPos = GetPosition();
    const qint64 destPos = Stream->GetPosition();
    SetPosition(0);
    const qint64 total = GetSize();
    DoProgress(0);
    EngineBuffer buf(FBlockSize);
    qint64 copied = 0;
    while (copied < total) {
        const qint64 n = qMin<qint64>(FBlockSize, total - copied);
        LoadDataFromStream(buf.p, n, this, 10146);
        SaveDataToStream(buf.p, n, Stream, 10147);
        copied += n;
        DoProgress(total ? double(copied) / double(total) * 100.0 : 100.0);
    }
    SetPosition(ownPos);
    Stream->SetPosition(destPos);
    DoProgress(100);
}

void TZORStream::LoadFromStream(TZORStream* Stream) {
    LoadFromStreamWithPosition(Stream, 0, Stream->GetSize());
}

// Replaces the content with StreamSize bytes of Stream. With FromPosition 50, StreamSize 250 and a
// block size of 100, end is 300 and the passes move 100, 100 and 50 bytes. A range reaching past
// the source's end raises 10148, after the old content is already gone.
void TZORStream::LoadFromStreamWithPosition(TZORStream* Stream, qint64 FromPosition, qint64 StreamSize) {
    if (FBlockSize <= 0) throw EZORException(10419, QStringLiteral("Stream block size = 0 is not allowed"));
    const qint64 srcPos = Stream->GetPosition();
    const qint64 ownPos = GetPosition();
    Stream->SetPosition(FromPosition);
    // The old content goes before the first read, so Stream must not be this same object.
    SetSize(0);
    SetPosition(0);
    DoProgress(0);
    EngineBuffer buf(FBlockSize);
    const qint64 end = FromPosition + StreamSize;
    while (Stream->GetPosition() < end) {
        const qint64 n = qMin<qint64>(FBlockSize, end - Stream->GetPosition());
        LoadDataFromStream(buf.p, n, Stream, 10148);
        SaveDataToStream(buf.p, n, this, 10149);
        const qint64 srcSize = Stream->GetSize();
        DoProgress(srcSize ? double(Stream->GetPosition()) / double(srcSize) * 100.0 : 100.0);
    }
    Stream->SetPosition(srcPos);
    SetPosition(ownPos);
    DoProgress(100);
}

// A given Buffer becomes the stream's own: it must come from the memory manager, which is asked
// for its size and later resizes or frees it. DefaultAllocatedSize only reserves capacity and adds
// no data.
TZORMemoryStream::TZORMemoryStream(void* Buffer, qint32 DefaultAllocatedSize) {
    if (Buffer) {
        FBuffer = static_cast<char*>(Buffer);
        FBufferSize = qint32(MemoryManager().GetMemoryBufferSize(Buffer));
        FAllocatedBufferSize = FBufferSize;
    } else if (DefaultAllocatedSize > 0) {
        FBuffer = static_cast<char*>(MemoryManager().GetMem(DefaultAllocatedSize));
        FAllocatedBufferSize = DefaultAllocatedSize;
    }
}

TZORMemoryStream::~TZORMemoryStream() {
    try {
        SetSize(0);
    } catch (...) {
    }
}

// The first allocation is exact, later growth doubles: 100 bytes, then 150, gives a capacity of
// 300, so growing on to 300 needs no reallocation. Shrinking to a positive size keeps the
// capacity; only a size of 0 or less frees the block.
void TZORMemoryStream::SetSize(qint64 NewSize) {
    if (NewSize <= 0) {
        FBufferSize = 0;
        FAllocatedBufferSize = 0;
        MemoryManager().FreeAndNillMem(FBuffer);
    } else {
        // Sizes are 32-bit; the doubled capacity must stay within them too.
        if (NewSize > std::numeric_limits<qint32>::max() / 2)
            throw EZORException(30015, QStringLiteral("GetMem error: %s"),
                                {QStringLiteral("Memory stream size %1 too large").arg(NewSize)});
        if (!FBuffer) {
            FBuffer = static_cast<char*>(MemoryManager().GetMem(NewSize));
            FAllocatedBufferSize = qint32(NewSize);
        } else if (NewSize > FAllocatedBufferSize) {
            // The largest size let through, 1073741823, doubles to 2147483646, which still fits
            // qint32.
            MemoryManager().ReallocMem(FBuffer, 2 * NewSize, false);
            FAllocatedBufferSize = qint32(2 * NewSize);
        }
        FBufferSize = qint32(NewSize);
    }
    if (FPosition > FBufferSize) FPosition = FBufferSize;
}

// Returns what is left when Count asks for more: at position 8 of 10 bytes, a request for 5 gives
// 2.
qint64 TZORMemoryStream::Read(void* Buffer, qint64 Count) {
    if (FPosition >= FBufferSize || Count < 1 || FPosition < 0) return 0;
    const qint64 n = qMin<qint64>(Count, FBufferSize - FPosition);
    std::memcpy(Buffer, FBuffer + FPosition, size_t(n));
    FPosition += n;
    return n;
}

// Writes everything or nothing. Where SetSize would throw for an excessive size, this returns 0,
// which SaveDataToStream reports under its caller's code.
qint64 TZORMemoryStream::Write(const void* Buffer, qint64 Count) {
    if (Count < 1 || FPosition < 0) return 0;
    if (FPosition + Count > FBufferSize) {
        if (FPosition + Count > std::numeric_limits<qint32>::max() / 2) return 0;
        const qint64 pos = FPosition;
        SetSize(pos + Count);
        FPosition = pos;
    }
    std::memcpy(FBuffer + FPosition, Buffer, size_t(Count));
    FPosition += Count;
    return Count;
}

// Positions past the end are accepted: Read then returns 0 and Write enlarges the stream.
qint64 TZORMemoryStream::Seek(qint64 Offset, TSeekOrigin Origin) {
    switch (Origin) {
        case soBeginning:
            FPosition = Offset;
            break;
        case soCurrent:
            FPosition += Offset;
            break;
        case soEnd:
            FPosition = FBufferSize + Offset;
            break;
    }
    // A position before the start is never asked for by the engine; it is held at 0 so that no
    // later transfer can address memory in front of the block.
    if (FPosition < 0) FPosition = 0;
    return FPosition;
}

// A Size of 0 or less passes without touching the stream. Bytes of a partial write stay in the
// stream when this throws.
void SaveDataToStream(const void* Buffer, qint64 Size, TZORStream* Stream, int ErrorCode) {
    const qint64 pos = Stream->GetPosition();
    const qint64 put = Size > 0 ? Stream->Write(Buffer, Size) : 0;
    if (put != qMax<qint64>(Size, 0))
        throw EZORException(ErrorCode, WriteMsg, {pos, Stream->GetSize(), Size, put});
}

void LoadDataFromStream(void* Buffer, qint64 Size, TZORStream* Stream, int ErrorCode) {
    const qint64 pos = Stream->GetPosition();
    const qint64 got = Size > 0 ? Stream->Read(Buffer, Size) : 0;
    if (got != qMax<qint64>(Size, 0))
        throw EZORException(ErrorCode, ReadMsg, {pos, Stream->GetSize(), Size, got});
}

// Seek may settle elsewhere without throwing, as a memory stream does by holding negative
// positions at 0, hence the comparison.
void SetStreamPosition(TZORStream* Stream, int ErrorCode, qint64 Position) {
    const qint64 before = Stream->GetPosition();
    if (Stream->Seek(Position, soBeginning) != Position || Stream->GetPosition() != Position)
        throw EZORException(ErrorCode,
                            QStringLiteral("Cannot set stream position to %d. Position = %d, Size = %d"),
                            {Position, before, Stream->GetSize()});
}

// ---- file stream ------------------------------------------------------------------------------

namespace {

// Guards TempFolder, which is handed out as a copy made under the lock.
std::mutex TempFolderLock;
QString TempFolder;  // empty: the user's temporary folder

}  // namespace

QString ZORTempFolder() {
    std::lock_guard<std::mutex> guard(TempFolderLock);
    return TempFolder.isEmpty() ? kv::rt::GetTempPath() : TempFolder;
}

void SetZORTempFolder(const QString& Folder) {
    std::lock_guard<std::mutex> guard(TempFolderLock);
    TempFolder = Folder;
}

QString GetTempFileName() {
    return kv::rt::GetTempFileName(ZORTempFolder(), QStringLiteral("ZOR"));
}

// Both branches throw when no handle results, so the other methods use FHandle unchecked.
TZORFileStream::TZORFileStream(const QString& FileName, quint16 Mode, bool IsTemporary)
    : FFileName(FileName), FMode(Mode), FIsTemporary(IsTemporary) {
    int error = 0;
    if (Mode == kv::rt::fmCreate) {
        FHandle = kv::rt::TFileHandle::Open(FileName, kv::rt::faReadWrite, kv::rt::fsExclusive,
                                            kv::rt::TFileCreation::CreateAlways, &error, IsTemporary);
        if (!FHandle)
            throw EZORException(10104, QStringLiteral("Cannot create file. FileName = %s"), {FileName});
    } else {
        FHandle = kv::rt::TFileHandle::OpenMode(FileName, Mode, &error);
        if (!FHandle)
            throw EZORException(10105, QStringLiteral("Cannot open file. FileName = %s, Mode = %d"),
                                {FileName, int(Mode)});
    }
}

TZORFileStream::~TZORFileStream() = default;

// A failed read looks like the end of the data; LoadDataFromStream raises both as a short read.
qint64 TZORFileStream::Read(void* Buffer, qint64 Count) {
    if (Count <= 0) return 0;
    const qint64 n = FHandle->Read(Buffer, Count);
    return n < 0 ? 0 : n;
}

qint64 TZORFileStream::Write(const void* Buffer, qint64 Count) {
    if (Count <= 0) return 0;
    const qint64 n = FHandle->Write(Buffer, Count);
    return n < 0 ? 0 : n;
}

// On failure the handle's actual position is returned, so callers detect it by comparing.
qint64 TZORFileStream::Seek(qint64 Offset, TSeekOrigin Origin) {
    const auto origin = Origin == soBeginning ? kv::rt::TFileHandle::soBeginning
                        : Origin == soCurrent ? kv::rt::TFileHandle::soCurrent
                                              : kv::rt::TFileHandle::soEnd;
    const qint64 pos = FHandle->Seek(Offset, origin);
    return pos < 0 ? FHandle->Position() : pos;
}

// The position is kept but capped at the new size: from 500, a cut to 200 leaves 200, while growth
// to 800 leaves 500.
void TZORFileStream::SetSize(qint64 NewSize) {
    const qint64 remembered = FHandle->Position();
    if (!FHandle->SetSize(NewSize))
        throw EZORException(10108, QStringLiteral("Cannot set the size of %s to %d bytes: %s"),
                            {FFileName, NewSize, QString::fromLocal8Bit(strerror(FHandle->LastError()))});
    FHandle->Seek(NewSize < remembered ? NewSize : remembered, kv::rt::TFileHandle::soBeginning);
}

// ---- temporary stream -------------------------------------------------------------------------

TZORTemporaryStream::TZORTemporaryStream(bool DisableTempFiles)
    : FDisableTempFiles(DisableTempFiles) {}

TZORTemporaryStream::~TZORTemporaryStream() = default;

TZORStream* TZORTemporaryStream::Active() {
    return FInMemory ? static_cast<TZORStream*>(&FMemoryStream) : FFileStream.get();
}

qint64 TZORTemporaryStream::GetSize() {
    return Active()->GetSize();
}
void TZORTemporaryStream::SetSize(qint64 NewSize) {
    Active()->SetSize(NewSize);
}
qint64 TZORTemporaryStream::Read(void* Buffer, qint64 Count) {
    return Active()->Read(Buffer, Count);
}
qint64 TZORTemporaryStream::Seek(qint64 Offset, TSeekOrigin Origin) {
    return Active()->Seek(Offset, Origin);
}

// Only ever raises the limit, up to the memory stream's own maximum; data already moved to a file
// stays there.
void TZORTemporaryStream::KeepInMemoryUpTo(qint64 Size) {
    FMemoryLimit = qint32(std::min<qint64>(std::max<qint64>(FMemoryLimit, Size), std::numeric_limits<qint32>::max() / 2));
}

// The test adds Count to the whole size, wherever the position is: with a limit of 1000 and 900
// bytes held, writing 200 at position 0 switches to the file. The switch is never undone.
qint64 TZORTemporaryStream::Write(const void* Buffer, qint64 Count) {
    if (FInMemory && !FDisableTempFiles && FMemoryStream.GetSize() + Count > FMemoryLimit) {
        // The name only identifies the file in messages: the file is opened with no name on disk,
        // so nothing is left behind however the process ends.
        FFileName = GetTempFileName();
        auto file = std::make_unique<TZORFileStream>(FFileName, kv::rt::fmCreate, true);
        // The members change only after the file is filled and positioned, so an exception up to
        // there leaves the memory stream active with its data.
        file->LoadFromStream(&FMemoryStream);
        file->SetPosition(FMemoryStream.GetPosition());
        FFileStream = std::move(file);
        FMemoryStream.SetSize(0);
        FInMemory = false;
    }
    return Active()->Write(Buffer, Count);
}
