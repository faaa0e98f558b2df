#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// Base of every engine stream: byte positions and sizes are 64-bit, transfers report how many bytes
// moved. Adds block-wise copying with an optional progress callback.
class TZORStream {
public:
    using TZORNoCancelProgressEvent = std::function<void(TZORStream* Sender, double PercentDone)>;

    TZORStream() = default;
    virtual ~TZORStream() = default;
    TZORStream(const TZORStream&) = delete;
    TZORStream& operator=(const TZORStream&) = delete;

    virtual qint64 GetSize();
    virtual void SetSize(qint64 NewSize) = 0;
    virtual qint64 Read(void* Buffer, qint64 Count) = 0;
    virtual qint64 Write(const void* Buffer, qint64 Count) = 0;
    virtual qint64 Seek(qint64 Offset, TSeekOrigin Origin) = 0;
    virtual void Lock() { FCSect.lock(); }
    virtual void Unlock() { FCSect.unlock(); }

    qint64 GetPosition() { return Seek(0, soCurrent); }
    void SetPosition(qint64 Pos) { Seek(Pos, soBeginning); }

    void SaveToStream(TZORStream* Stream);
    void LoadFromStream(TZORStream* Stream);
    void LoadFromStreamWithPosition(TZORStream* Stream, qint64 FromPosition, qint64 StreamSize);

    qint32 BlockSize() const { return FBlockSize; }
    void SetBlockSize(qint32 Value) { FBlockSize = Value; }
    void SetOnProgress(TZORNoCancelProgressEvent Value) { FOnProgress = std::move(Value); }
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }

protected:
    void DoProgress(double PercentDone) {
        if (FOnProgress) FOnProgress(this, PercentDone);
    }

    qint32 FBlockSize = 102400;
    TZORNoCancelProgressEvent FOnProgress;
    bool FModified = false;

private:
    std::recursive_mutex FCSect;
};

// A stream held in one block of the engine's memory manager; sizes are 32-bit.
class TZORMemoryStream : public TZORStream {
public:
    // Takes over Buffer (a block of the memory manager) when given, else preallocates.
    explicit TZORMemoryStream(void* Buffer = nullptr, qint32 DefaultAllocatedSize = 0);
    ~TZORMemoryStream() override;

    qint64 GetSize() override { return FBufferSize; }
    void SetSize(qint64 NewSize) override;
    qint64 Read(void* Buffer, qint64 Count) override;
    qint64 Write(const void* Buffer, qint64 Count) override;
    qint64 Seek(qint64 Offset, TSeekOrigin Origin) override;

    char* Buffer() const { return FBuffer; }
    qint32 AllocatedBufferSize() const { return FAllocatedBufferSize; }

private:
    char* FBuffer = nullptr;
    qint32 FBufferSize = 0;
    qint32 FAllocatedBufferSize = 0;
    qint64 FPosition = 0;
};

namespace kv::rt {
class TFileHandle;
}

// A stream on a file. Mode 0xFF00 creates (or empties) the file, read-write and unshared; with
// IsTemporary the file has no name on disk from the start and vanishes with the handle, also when
// the process is killed. Other modes open an existing file.
class TZORFileStream : public TZORStream {
public:
    TZORFileStream(const QString& FileName, quint16 Mode, bool IsTemporary = false);
    ~TZORFileStream() override;

    void SetSize(qint64 NewSize) override;
    qint64 Read(void* Buffer, qint64 Count) override;
    qint64 Write(const void* Buffer, qint64 Count) override;
    qint64 Seek(qint64 Offset, TSeekOrigin Origin) override;

    const QString& FileName() const { return FFileName; }
    quint16 Mode() const { return FMode; }
    bool IsTemporary() const { return FIsTemporary; }

private:
    std::unique_ptr<kv::rt::TFileHandle> FHandle;
    QString FFileName;
    quint16 FMode = 0;
    bool FIsTemporary = false;
};

// Starts in memory and moves itself into a temporary file on the first write that would pass the
// memory limit; never back.
class TZORTemporaryStream : public TZORStream {
public:
    explicit TZORTemporaryStream(bool DisableTempFiles = false);
    ~TZORTemporaryStream() override;

    qint64 GetSize() override;
    void SetSize(qint64 NewSize) override;
    qint64 Read(void* Buffer, qint64 Count) override;
    qint64 Write(const void* Buffer, qint64 Count) override;
    qint64 Seek(qint64 Offset, TSeekOrigin Origin) override;

    TZORFileStream* FileStream() const { return FFileStream.get(); }
    // Nil once the stream has moved into its file.
    TZORMemoryStream* MemoryStream() { return FInMemory ? &FMemoryStream : nullptr; }
    const QString& FileName() const { return FFileName; }
    bool InMemory() const { return FInMemory; }
    // Lets the stream hold Size bytes in memory before it moves into its file (a limit never
    // shrinks, and stays below half the largest int32).
    void KeepInMemoryUpTo(qint64 Size);

private:
    TZORStream* Active();

    qint32 FMemoryLimit = 1048576;
    // Held in the stream itself: a temporary stream is made for every BLOB value written.
    TZORMemoryStream FMemoryStream;
    std::unique_ptr<TZORFileStream> FFileStream;
    QString FFileName;
    bool FInMemory = true;
    bool FDisableTempFiles = false;
};

// A new unique name "ZOR<hex>.tmp" in the engine's temporary folder (the empty file is created).
QString GetTempFileName();
// The engine's temporary folder: the user's, unless set (tests point it into their own folder).
QString ZORTempFolder();
void SetZORTempFolder(const QString& Folder);

// Exact transfers used by every serialiser: a short transfer raises the caller's native code.
void SaveDataToStream(const void* Buffer, qint64 Size, TZORStream* Stream, int ErrorCode);
void LoadDataFromStream(void* Buffer, qint64 Size, TZORStream* Stream, int ErrorCode);
void SetStreamPosition(TZORStream* Stream, int ErrorCode, qint64 Position);
