/*
 * Reads, writes, locks, sizes and flushes one database file through an OS handle, using explicit
 * positions. The name and modes given at opening are remembered, so an operation that fails can
 * reopen the file and try again. FIsOpened tells whether the object is in use, while FHandle can
 * be null in an opened object after a failed reopen, so both are checked. A read-ahead window
 * serves nearby reads from memory and is dropped whenever this object writes, resizes, locks,
 * reopens or closes. A separate scan finds where the database header begins when other data
 * precedes it.
 */
#include "dbengine/storage/ZORDatabaseFile.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "platform/runtime/FileHandle.h"
#include "platform/runtime/SystemInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>

using kv::rt::TFileHandle;

namespace {

// Frees a memory-manager block on every path out of the scan.
struct TScanBuffer {
    // The block comes from the engine's memory manager, so it must go back there and not to
    // delete.
    explicit TScanBuffer(qint64 size) : data(static_cast<char*>(MemoryManager().GetMem(size))) {}
    ~TScanBuffer() {
        // A destructor must not let an exception out, least of all while another one is unwinding
        // the scan.
        try {
            MemoryManager().FreeAndNillMem(data);
        } catch (...) {
        }
    }
    char* data;
};

QString OpName(const char* op) { return QString::fromLatin1(op); }

}  // namespace

bool ZORIsOSCriticalError(int ErrnoValue) { return kv::rt::IsOSCriticalError(ErrnoValue); }

TZORDatabaseFile::TZORDatabaseFile() = default;

// Does not go through CloseFile, which raises an error on a file that is already closed.
TZORDatabaseFile::~TZORDatabaseFile() {
    FHandle.reset();
    FIsOpened = false;
}

// Tests FIsOpened, not the handle: a file whose reopen failed still counts as opened, and callers
// deal with the null handle themselves.
void TZORDatabaseFile::CheckOpened(const char* Operation) const {
    if (!FIsOpened)
        throw EZORException(30376, QStringLiteral("Cannot perform this operation (%s) on a closed file"),
                            {OpName(Operation)});
}

void TZORDatabaseFile::CheckClosed(const char* Operation) const {
    if (FIsOpened)
        throw EZORException(30377, QStringLiteral("Cannot perform this operation (%s) on a opened file"),
                            {OpName(Operation)});
}

// Opens with the stored name and modes, so the first open and a later reopen behave alike.
// OpenExisting keeps a reopen from creating an empty file in place of one that has vanished.
bool TZORDatabaseFile::OpenHandle() {
    unsigned access = FAccessMode == amReadOnly ? kv::rt::faRead : kv::rt::faReadWrite;
    // Exclusive is the starting value and stays for smExclusive; denying writers means that others
    // may still open the file for reading.
    unsigned share = kv::rt::fsExclusive;
    if (FShareMode == smShareDenyNone)
        share = kv::rt::fsShareReadWrite;
    else if (FShareMode == smShareDenyWrite)
        share = kv::rt::fsShareRead;
    int error = 0;
    FHandle = TFileHandle::Open(FFileName, access, share, kv::rt::TFileCreation::OpenExisting, &error);
    // Stored on success too, which clears the error left by an earlier failure.
    FLastError = error;
    return FHandle != nullptr;
}

void TZORDatabaseFile::CreateAndOpenFile(const QString& FileName) {
    CheckClosed("CreateFile");
    if (FileName.isEmpty()) throw EZORException(30374, QStringLiteral("Cannot create file with blank FileName"));
    // A read-only file of the same name is replaced, not refused.
    if (QFileInfo::exists(FileName)) {
        // Write permission is given first because a read-only file may refuse removal. The results
        // are not tested here; the create below reports a failure.
        QFile::setPermissions(FileName, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(FileName);
    }
    FFileName = FileName;
    // Remembered for a reopen, which goes through OpenHandle and so opens the new file again
    // without emptying it.
    FAccessMode = amReadWrite;
    FShareMode = smExclusive;
    int error = 0;
    FHandle = TFileHandle::Open(FileName, kv::rt::faReadWrite, kv::rt::fsExclusive, kv::rt::TFileCreation::CreateAlways,
                                &error);
    if (!FHandle) {
        FLastError = error;
        throw EZORException(30361, QStringLiteral("Cannot create file: '%s' Error code: %d. ErrorMessage: %s"),
                            {FileName, kv::rt::WinErrorFromErrno(error), kv::rt::SysErrorMessage(error)});
    }
    // Set after the handle exists, so a failed create leaves the object closed and ready for
    // another call.
    FIsOpened = true;
    FWasCriticalError = false;
    FPosition = 0;
    FAheadSize = 0;
}

void TZORDatabaseFile::OpenFile(const QString& FileName, int AccessMode, int ShareMode) {
    CheckClosed("OpenFile");
    // The modes arrive as plain integers and are checked before the casts, so the stored enums
    // hold known values.
    if (AccessMode != amReadOnly && AccessMode != amReadWrite)
        throw EZORException(30366, QStringLiteral("Unknown Access mode: '%d'"), {AccessMode});
    if (ShareMode != smExclusive && ShareMode != smShareDenyNone && ShareMode != smShareDenyWrite)
        throw EZORException(30367, QStringLiteral("Unknown Share mode: '%d'"), {ShareMode});
    FFileName = FileName;
    FAccessMode = TZORAccessMode(AccessMode);
    FShareMode = TZORShareMode(ShareMode);
    if (!OpenHandle())
        throw EZORException(30364, QStringLiteral("Cannot open file:'%s' Error code: %d. ErrorMessage: %s"),
                            {FileName, kv::rt::WinErrorFromErrno(FLastError), kv::rt::SysErrorMessage(FLastError)});
    FIsOpened = true;
    FWasCriticalError = false;
    FPosition = 0;
    FAheadSize = 0;
}

void TZORDatabaseFile::CloseFile() {
    CheckOpened("CloseFile");
    // Closing a descriptor cannot be retried meaningfully; the object is closed either way.
    FAheadSize = 0;
    FHandle.reset();
    FIsOpened = false;
}

// Makes sure there is a working handle. One that can still report its size is kept; otherwise up
// to three opens are tried with a one-second sleep after each failure, so a lost file holds the
// caller for at least three seconds. On false the handle is null while the object still counts as
// opened.
bool TZORDatabaseFile::ReopenDatabaseFile() {
    FAheadSize = 0;
    if (FHandle && FHandle->Size() >= 0) return true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The old handle is closed first, since an exclusive share mode could make it block the
        // new one.
        FHandle.reset();
        if (OpenHandle()) return true;
        kv::rt::Sleep(1000);
    }
    return false;
}

// Makes one attempt and reports failure by result. A short read at the end of the file is a
// success, so callers must compare BytesRead with Count.
bool TZORDatabaseFile::ReadBuffer(void* Buffer, qint64 Count, qint64 Position, qint64* BytesRead) {
    CheckOpened("ReadBuffer");
    if (BytesRead) *BytesRead = 0;
    if (!FHandle || Count < 0 || Position < 0) return false;
    qint64 got = FHandle->ReadAt(Position, Buffer, Count);
    if (got < 0) {
        FLastError = FHandle->LastError();
        return false;
    }
    FPosition = Position + got;
    if (BytesRead) *BytesRead = got;
    return true;
}

// Reads Count bytes but fetches up to Ahead bytes, keeping the surplus for the next calls. It
// suits sequential reading, where one long read replaces several short ones.
bool TZORDatabaseFile::ReadBufferAhead(void* Buffer, qint64 Count, qint64 Position, qint64 Ahead,
                                       qint64* BytesRead) {
    CheckOpened("ReadBuffer");
    if (BytesRead) *BytesRead = 0;
    if (!FHandle || Count < 0 || Position < 0) return false;
    // The request must lie wholly inside the window. With a window at 4096 of 8192 bytes, 4096
    // bytes at 8192 fit exactly, as 4096 + 4096 <= 8192; one byte further and the file is read
    // again.
    if (FAheadSize > 0 && Position >= FAheadPosition && Position - FAheadPosition + Count <= FAheadSize) {
        std::memcpy(Buffer, FAhead.get() + (Position - FAheadPosition), size_t(Count));
        FPosition = Position + Count;
        if (BytesRead) *BytesRead = Count;
        return true;
    }
    // Cleared before the buffer is reused, so a failed read cannot leave a window that describes
    // old contents.
    FAheadSize = 0;
    if (Ahead <= Count) return ReadBuffer(Buffer, Count, Position, BytesRead);
    // The buffer grows and is then kept, so its capacity may exceed the window; FAheadSize tells
    // how much of it is valid.
    if (FAheadCapacity < Ahead) {
        FAhead.reset(new char[size_t(Ahead)]);
        FAheadCapacity = Ahead;
    }
    const qint64 got = FHandle->ReadAt(Position, FAhead.get(), Ahead);
    // A failed long read says nothing of the bytes asked for: they are read alone, as without it.
    if (got < 0) return ReadBuffer(Buffer, Count, Position, BytesRead);
    FAheadPosition = Position;
    // The size is what was really read, so near the end of the file the window is shorter than
    // Ahead.
    FAheadSize = got;
    // The caller gets no more than it asked for, and less if the file ends first.
    const qint64 n = std::min(got, Count);
    std::memcpy(Buffer, FAhead.get(), size_t(n));
    FPosition = Position + n;
    if (BytesRead) *BytesRead = n;
    return true;
}

// Fills several buffers with one read from consecutive file positions. As in ReadBuffer, a short
// read succeeds and shows in BytesRead.
bool TZORDatabaseFile::ReadParts(const kv::rt::TFileHandle::TPart* Parts, int Count, qint64 Position,
                                 qint64* BytesRead) {
    CheckOpened("ReadBuffer");
    if (BytesRead) *BytesRead = 0;
    if (!FHandle || Count < 0 || Position < 0) return false;
    const qint64 got = FHandle->ReadPartsAt(Position, Parts, Count);
    if (got < 0) {
        FLastError = FHandle->LastError();
        return false;
    }
    FPosition = Position + got;
    if (BytesRead) *BytesRead = got;
    return true;
}

void TZORDatabaseFile::RaiseIO(int ErrorCode, const QString& What, qint64 Position, qint64 Count) {
    // A size of -1 in the message means there was no handle to ask or the query failed.
    qint64 size = FHandle ? FHandle->Size() : -1;
    throw EZORException(ErrorCode,
                        What + QStringLiteral(" file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = "
                                              "%d, ErrorCode:%d. ErrorMessage: %s"),
                        {FFileName, Position, Count, FPosition, size, kv::rt::WinErrorFromErrno(FLastError),
                         kv::rt::SysErrorMessage(FLastError)});
}

// The strict form: it returns with Count bytes read or throws. It tries twice on the current
// handle and once more after ReopenDatabaseFile.
void TZORDatabaseFile::ReadBuffer(void* Buffer, qint64 Count, qint64 Position, int ErrorCode) {
    CheckOpened("ReadBuffer");
    qint64 got = 0;
    // Whatever the file does not hold in full is an error here: callers read fixed structures
    // and must never work on a part of one.
    bool ok = ReadBuffer(Buffer, Count, Position, &got) && got == Count;
    if (!ok) ok = ReadBuffer(Buffer, Count, Position, &got) && got == Count;
    if (!ok && ReopenDatabaseFile()) ok = ReadBuffer(Buffer, Count, Position, &got) && got == Count;
    if (!ok) {
        // A short read sets no error code, so EIO stands in when none is recorded.
        if (got >= 0 && got < Count && FLastError == 0) FLastError = EIO;
        RaiseIO(ErrorCode, QStringLiteral("Cannot Read from"), Position, Count);
    }
}

void TZORDatabaseFile::WriteBuffer(const void* Buffer, qint64 Count, qint64 Position, int ErrorCode) {
    CheckOpened("WriteBuffer");
    // Dropped before the write, because even a failed one may have changed bytes the window holds.
    FAheadSize = 0;
    if (Position < 0)
        throw EZORException(ErrorCode, QStringLiteral("Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, "
                                                      "FileSize = %d"),
                            {Position, FFileName, FPosition, FHandle ? FHandle->Size() : qint64(-1)});
    auto attempt = [&]() {
        if (!FHandle) return false;
        qint64 put = FHandle->WriteAt(Position, Buffer, Count);
        if (put != Count) {
            // A short write carries no error of its own and is reported as a full disk: 1000 bytes
            // written out of 4096 gives ENOSPC.
            FLastError = put < 0 ? FHandle->LastError() : ENOSPC;
            return false;
        }
        FPosition = Position + put;
        return true;
    };
    bool ok = attempt();
    // The second attempt writes the whole buffer from the same position, so a partly written range
    // is covered again. If the old handle still works, it is used for this.
    if (!ok && ReopenDatabaseFile()) ok = attempt();
    if (!ok) RaiseIO(ErrorCode, QStringLiteral("Cannot Write to"), Position, Count);
}

qint64 TZORDatabaseFile::GetPosition() {
    CheckOpened("GetPosition");
    return FPosition;
}

// Changes the remembered position alone; the OS file is not touched, and a position past the end
// is accepted.
void TZORDatabaseFile::SetPosition(qint64 Position) {
    CheckOpened("SetPosition");
    if (Position < 0)
        throw EZORException(30372, QStringLiteral("Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, "
                                                  "FileSize = %d"),
                            {Position, FFileName, FPosition, FHandle ? FHandle->Size() : qint64(-1)});
    FPosition = Position;
}

qint64 TZORDatabaseFile::GetSize() {
    CheckOpened("GetSize");
    qint64 size = FHandle ? FHandle->Size() : -1;
    // After a successful reopen the size is asked once more; if that fails too, the error is
    // raised below.
    if (size < 0 && ReopenDatabaseFile()) size = FHandle->Size();
    if (size < 0) {
        FLastError = FHandle ? FHandle->LastError() : EBADF;
        throw EZORException(30371, QStringLiteral("Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s"),
                            {FFileName, kv::rt::WinErrorFromErrno(FLastError), kv::rt::SysErrorMessage(FLastError)});
    }
    return size;
}

void TZORDatabaseFile::SetSize(qint64 Size) {
    CheckOpened("SetSize");
    FAheadSize = 0;
    if (Size < 0)
        throw EZORException(30372, QStringLiteral("Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, "
                                                  "FileSize = %d"),
                            {Size, FFileName, FPosition, GetSize()});
    bool ok = FHandle && FHandle->SetSize(Size);
    if (!ok && ReopenDatabaseFile()) ok = FHandle->SetSize(Size);
    if (!ok) {
        FLastError = FHandle ? FHandle->LastError() : EBADF;
        throw EZORException(30370, QStringLiteral("Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s"),
                            {FFileName, Size, kv::rt::WinErrorFromErrno(FLastError), kv::rt::SysErrorMessage(FLastError)});
    }
    // The position moves to the new end of the file, whether it shrank or grew.
    FPosition = Size;
}

void TZORDatabaseFile::FlushFileBuffers() { Flush(&kv::rt::TFileHandle::Flush); }

void TZORDatabaseFile::FlushFileData() { Flush(&kv::rt::TFileHandle::FlushData); }

// Shared by both kinds of flush. Call is a pointer to a handle method, so the retry after a reopen
// repeats the same kind.
void TZORDatabaseFile::Flush(bool (kv::rt::TFileHandle::*Call)()) {
    CheckOpened("FlushFileBuffers");
    bool ok = FHandle && (FHandle.get()->*Call)();
    if (!ok && ReopenDatabaseFile()) ok = (FHandle.get()->*Call)();
    if (!ok) {
        FLastError = FHandle ? FHandle->LastError() : EBADF;
        throw EZORException(30379, QStringLiteral("Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s"),
                            {FFileName, kv::rt::WinErrorFromErrno(FLastError), kv::rt::SysErrorMessage(FLastError)});
    }
}

// Locks or unlocks a region and returns false if that fails. A region held by someone else gives
// false at once without a reopen, leaving any waiting to the caller.
bool TZORDatabaseFile::TryLock(qint64 Offset, qint64 Count, bool Lock) {
    // Another process may write between this object's locks, so bytes read ahead before a lock
    // change cannot be relied on after it.
    FAheadSize = 0;
    auto once = [&]() {
        // While the counter lasts, a call fails with the set error and leaves the file alone. With
        // a count of 1 and a critical error, the first call fails and the one after the reconnect
        // reaches the file.
        if (FSimulatedLockCount > 0) {
            --FSimulatedLockCount;
            FLastError = FSimulatedLockError;
            return false;
        }
        if (!FHandle) {
            FLastError = EBADF;
            return false;
        }
        bool ok = Lock ? FHandle->LockFile(Offset, Count) : FHandle->UnlockFile(Offset, Count);
        if (!ok) FLastError = FHandle->LastError();
        return ok;
    };
    if (once()) return true;
    // A lost file is reported, never taken for a granted lock: two writers that both believe
    // they hold the header lock would corrupt the file. A reconnect gets one more try.
    if (ZORIsOSCriticalError(FLastError)) {
        // Stays set if the reconnect fails, and is cleared when it succeeds or the file is opened
        // anew.
        FWasCriticalError = true;
        if (ReopenDatabaseFile()) {
            FWasCriticalError = false;
            return once();
        }
    }
    return false;
}

bool TZORDatabaseFile::LockByte(qint64 Offset, qint64 Count) {
    CheckOpened("LockByte");
    return TryLock(Offset, Count, true);
}

bool TZORDatabaseFile::UnlockByte(qint64 Offset, qint64 Count) {
    CheckOpened("UnlockByte");
    return TryLock(Offset, Count, false);
}

bool TZORDatabaseFile::IsByteLocked(qint64 Offset) {
    CheckOpened("IsByteLocked");
    // Without a handle the state cannot be asked, so the byte is reported as locked and nobody
    // takes it for free.
    return FHandle ? FHandle->IsRegionLocked(Offset, 1) : true;
}

bool TZORDatabaseFile::IsRegionLocked(qint64 Offset, qint64 Count) {
    CheckOpened("IsRegionLocked");
    return FHandle ? FHandle->IsRegionLocked(Offset, Count) : true;
}

// Looks for the signature at the start of the file, then block by block. Offset is 0 both when the
// header is at the start and when nothing is found, so the result must be checked.
bool TZORDatabaseFile::FindSignature(qint64& Offset) {
    Offset = 0;
    if (!FIsOpened || !FHandle) return false;
    const qint64 savedPosition = FPosition;
    // The reads of the search move FPosition; this puts it back on each way out, exceptions
    // included.
    struct Restore {
        TZORDatabaseFile* f;
        qint64 p;
        ~Restore() { f->FPosition = p; }
    } restore{this, savedPosition};

    // Reads the two-byte little-endian header size right after a signature. It must equal
    // ZORDBHeaderSize, which weeds out chance matches of the signature bytes in other data. An
    // incomplete read gives 0 and so no match.
    auto headerSizeAt = [&](qint64 position) -> qint16 {
        qint16 value = 0;
        qint64 got = 0;
        if (!ReadBuffer(&value, sizeof(value), position + ZORSignatureLength, &got) || got != qint64(sizeof(value)))
            return 0;
        return qFromLittleEndian(value);
    };

    char head[ZORSignatureLength + ZORDBHeaderSize] = {};
    qint64 got = 0;
    // The usual case ends here without a scan. A file shorter than the full header still qualifies
    // if it holds the signature and the size field.
    if (ReadBuffer(head, sizeof(head), 0, &got) && got >= ZORSignatureLength + 2 &&
        std::memcmp(head, ZORDatabaseSignature, ZORSignatureLength) == 0 && headerSizeAt(0) == ZORDBHeaderSize)
        return true;

    const qint64 fileSize = FHandle->Size();
    if (fileSize < ZORSignatureLength) return false;
    TScanBuffer buffer(ZORSignatureScanBlock);
    // Blocks overlap by the signature length, so a signature across a block border is whole in
    // the next block.
    for (qint64 blockStart = 0; blockStart < fileSize; blockStart += ZORSignatureScanBlock - ZORSignatureLength) {
        if (!ReadBuffer(buffer.data, ZORSignatureScanBlock, blockStart, &got)) return false;
        for (qint64 i = 0; i + ZORSignatureLength <= got; ++i) {
            // Jumps to the next byte that could begin a signature. A false hit at index 120 fails
            // the comparison, and the loop goes on from 121.
            const void* hit = std::memchr(buffer.data + i, ZORDatabaseSignature[0], size_t(got - i));
            if (!hit) break;
            i = static_cast<const char*>(hit) - buffer.data;
            // Too few bytes remain in this block for a whole signature, so the overlapping next
            // block has to decide.
            if (i + ZORSignatureLength > got) break;
            if (std::memcmp(buffer.data + i, ZORDatabaseSignature, ZORSignatureLength) == 0 &&
                headerSizeAt(blockStart + i) == ZORDBHeaderSize) {
                // The block's file position plus the index within the block, so the offset counts
                // from the start of the file.
                Offset = blockStart + i;
                return true;
            }
        }
        // A short block means the end of the file was reached; going on would read the overlapping
        // tail again.
        if (got < ZORSignatureScanBlock) break;
    }
    return false;
}
