#pragma once

// TFileHandle: an open file with the Windows sharing and byte-range lock rules that the database
// engine and the in-use tests rely on.
//
// Sharing: every open states what it does (read, write) and what it lets others do; an open that
// conflicts with any other open handle of the file, in this process or another, fails with
// kSharingViolation. Byte-range locks: exclusive and non-waiting, held per handle. A range locked
// through one handle is refused to every other handle and to a second request through the same
// handle; closing a handle (or the process ending) releases its locks. Between processes this is
// done with Linux open-file-description locks (F_OFD_SETLK), within the process through a table
// of the ranges each handle holds. The locks are advisory: they bind everyone who opens the file
// through this class, not other programs' plain reads and writes.
//
// Failures never raise: they return false/-1 and leave the errno value in LastError();
// IsOSCriticalError tells a lost file (I/O or network failure, bad handle) from a refusal.

#include <QString>

#include <cerrno>
#include <memory>

namespace kv::rt {

enum TFileAccessFlag : unsigned { faRead = 1, faWrite = 2, faReadWrite = 3 };
enum TFileShareFlag : unsigned { fsExclusive = 0, fsShareRead = 1, fsShareWrite = 2, fsShareReadWrite = 3 };
enum class TFileCreation { OpenExisting, CreateAlways, CreateNew, OpenAlways };

// The run-time open modes (fmOpenRead | fmShareDenyWrite ...) for callers that pass them on.
constexpr quint16 fmOpenRead = 0x0000;
constexpr quint16 fmOpenWrite = 0x0001;
constexpr quint16 fmOpenReadWrite = 0x0002;
constexpr quint16 fmShareCompat = 0x0000;
constexpr quint16 fmShareExclusive = 0x0010;
constexpr quint16 fmShareDenyWrite = 0x0020;
constexpr quint16 fmShareDenyRead = 0x0030;
constexpr quint16 fmShareDenyNone = 0x0040;
constexpr quint16 fmCreate = 0xFF00;

// errno values of refusals that have no errno of their own.
constexpr int kSharingViolation = EBUSY;
constexpr int kLockViolation = EAGAIN;

class TFileHandle {
public:
    // Opens or creates a file; nullptr on failure with the errno value in *error.
    // deleteOnClose removes the name at once, so the file lives exactly as long as the handle
    // (and disappears when the process ends, however it ends).
    static std::unique_ptr<TFileHandle> Open(const QString& fileName, unsigned access, unsigned share,
                                             TFileCreation creation, int* error = nullptr,
                                             bool deleteOnClose = false);
    // With a run-time open mode; fmCreate creates (or empties) the file, read-write, unshared.
    static std::unique_ptr<TFileHandle> OpenMode(const QString& fileName, quint16 mode, int* error = nullptr);

    ~TFileHandle();
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    const QString& FileName() const { return fileName_; }
    int Descriptor() const { return fd_; }
    int LastError() const { return lastError_; }

    // Positioned I/O: bytes transferred (a short read at the end of the file is no error), -1 on failure.
    qint64 ReadAt(qint64 position, void* buffer, qint64 count);
    qint64 WriteAt(qint64 position, const void* buffer, qint64 count);
    // One positioned read spread over several buffers, filled in order: what a run of file
    // blocks read one by one would give, in one call. Bytes transferred (short at the end of the
    // file), -1 on failure.
    struct TPart {
        void* data;
        qint64 size;
    };
    qint64 ReadPartsAt(qint64 position, const TPart* parts, int count);
    // Sequential I/O from a file position of the handle's own, as streams use it.
    enum TSeekOrigin { soBeginning, soCurrent, soEnd };
    // The new position, or -1 (a position before the start is refused, one past the end is not).
    qint64 Seek(qint64 offset, TSeekOrigin origin);
    qint64 Position() const { return position_; }
    qint64 Read(void* buffer, qint64 count);
    qint64 Write(const void* buffer, qint64 count);

    qint64 Size();
    bool SetSize(qint64 size);
    // Flush waits until the file, its contents and every attribute, is on the disk; FlushData
    // only until its contents and what is needed to read them back (the size) are, which spares
    // the file system a journal commit for a changed time stamp.
    bool Flush();
    bool FlushData();

    // Locks count bytes at offset; false when any of them is locked through any handle
    // (LastError() kLockViolation) or the call failed (another errno).
    bool LockFile(qint64 offset, qint64 count);
    // Releases a range locked through this handle with exactly this offset and count.
    bool UnlockFile(qint64 offset, qint64 count);
    // Whether another lock covers any of the bytes; a free range is left free.
    bool IsRegionLocked(qint64 offset, qint64 count);

private:
    TFileHandle(int fd, QString fileName, unsigned access, bool writableDescriptor, quint64 fileKeyDev,
                quint64 fileKeyIno);
    bool fail(int error);

    int fd_;
    QString fileName_;
    unsigned access_;
    bool writableDescriptor_;
    quint64 dev_;
    quint64 ino_;
    quint64 id_;
    int lastError_ = 0;
    qint64 position_ = 0;
};

// Whether an errno value means the file or the way to it is lost (bad handle, I/O error, stale
// network file, network down) rather than an ordinary refusal.
bool IsOSCriticalError(int errnoValue);
// The Windows error code the original program showed for the same failure (5 access denied,
// 32 sharing violation, 33 lock violation, 64 network name deleted ...).
int WinErrorFromErrno(int errnoValue);
QString SysErrorMessage(int errnoValue);

}  // namespace kv::rt
