#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>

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

    qint32 BlockSize = 102400;
    TZORNoCancelProgressEvent OnProgress;
    bool Modified = false;

protected:
    void DoProgress(double PercentDone) {
        if (OnProgress) OnProgress(this, PercentDone);
    }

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

// Exact transfers used by every serialiser: a short transfer raises the caller's native code.
void SaveDataToStream(const void* Buffer, qint64 Size, TZORStream* Stream, int ErrorCode);
void LoadDataFromStream(void* Buffer, qint64 Size, TZORStream* Stream, int ErrorCode);
void SetStreamPosition(TZORStream* Stream, int ErrorCode, qint64 Position);
