#pragma once

// The database file: the fixed header area in front of the pages and TZORDatabaseFile, the one
// object through which every byte of a disk database is read, written, sized and locked. It knows
// nothing of pages; the disk page manager addresses it with absolute 64-bit positions.

#include "platform/runtime/FileHandle.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

#pragma pack(push, 1)
struct TZORDBHeader {
    char Signature[16];
    qint16 HeaderSize;
    double Version;
    quint16 PageSize;
    quint16 PageCountInExtent;
    qint32 TotalPageCount;
    qint32 LastUsedPageNo;
    qint32 State;
    quint8 WriteChangesState;
    quint8 Encrypted;
    quint8 Reserved[32];
};

struct TZORCryptoHeader {
    qint16 CryptoHeaderSize;
    quint8 CryptoAlgorithm;
    quint8 CryptoMode;
    quint8 ControlBlock[256];
    quint32 ControlBlockCRC;
    quint8 Reserverd[16];  // the key-derivation salt of an encrypted database (ZORSecurity.h)
};

struct TZORLockedBytes {
    qint16 LockedByteSize;
    quint8 FSMByte;
    quint8 TablesByte;
    quint8 DBHeaderByte;
    quint8 Reserved[15];
};
#pragma pack(pop)
static_assert(sizeof(TZORDBHeader) == 76);
static_assert(sizeof(TZORCryptoHeader) == 280);
static_assert(sizeof(TZORLockedBytes) == 20);

// The 16 characters every database starts with (a digit zero after "DAZ").
inline constexpr char ZORDatabaseSignature[] = "DAZ0IVERODERIVOV";
inline constexpr int ZORSignatureLength = 16;
inline constexpr qint16 ZORDBHeaderSize = 76;
inline constexpr qint16 ZORCryptoHeaderSize = 280;
inline constexpr qint16 ZORLockedByteSize = 20;
inline constexpr double ZORDatabaseVersion = 7.95;
// Files written before this version need repair before use.
inline constexpr double ZORMinimalVersion = 2.99;
// Block size of the signature scan in a file that holds the database somewhere inside it.
inline constexpr int ZORSignatureScanBlock = 10000;

enum TZORAccessMode { amReadOnly, amReadWrite };
enum TZORShareMode { smExclusive, smShareDenyNone, smShareDenyWrite };

class TZORDatabaseFile {
public:
    TZORDatabaseFile();
    ~TZORDatabaseFile();
    TZORDatabaseFile(const TZORDatabaseFile&) = delete;
    TZORDatabaseFile& operator=(const TZORDatabaseFile&) = delete;

    void CreateAndOpenFile(const QString& FileName);
    void OpenFile(const QString& FileName, int AccessMode, int ShareMode);
    void CloseFile();
    // Reconnects a handle that the system lost (network file, failing device).
    bool ReopenDatabaseFile();

    // Raising forms: anything but a complete transfer raises ErrorCode.
    void ReadBuffer(void* Buffer, qint64 Count, qint64 Position, int ErrorCode);
    void WriteBuffer(const void* Buffer, qint64 Count, qint64 Position, int ErrorCode);
    // Non-raising read: false when the read failed; a short read at the end of the file is no
    // failure, and BytesRead (when given) says how much arrived.
    bool ReadBuffer(void* Buffer, qint64 Count, qint64 Position, qint64* BytesRead = nullptr);
    // One read of consecutive bytes from Position spread over the parts in order; false when the
    // read failed, BytesRead as above.
    bool ReadParts(const kv::rt::TFileHandle::TPart* Parts, int Count, qint64 Position, qint64* BytesRead);
    // As the non-raising ReadBuffer, but a miss reads up to Ahead bytes from Position at once and
    // keeps them, so that the reads that follow within them need no call to the system. What is
    // kept is forgotten on every write, size change, lock change, open and close through this
    // object: only a caller that knows no other process writes the file may use it.
    bool ReadBufferAhead(void* Buffer, qint64 Count, qint64 Position, qint64 Ahead, qint64* BytesRead = nullptr);
    void ForgetReadAhead() { FAheadSize = 0; }

    qint64 GetPosition();
    void SetPosition(qint64 Position);
    qint64 GetSize();
    void SetSize(qint64 Size);
    void FlushFileBuffers();
    // Waits only for the contents and the size to reach the disk, not for time stamps: all a
    // reader after a crash needs, and cheaper where the file system journals its metadata.
    void FlushFileData();

    // Exclusive, non-waiting byte-range locks. A refusal is a false result, never an error; a
    // failure the system calls critical is a false result too once a reconnect did not help.
    bool LockByte(qint64 Offset, qint64 Count);
    bool UnlockByte(qint64 Offset, qint64 Count);
    bool IsByteLocked(qint64 Offset);
    bool IsRegionLocked(qint64 Offset, qint64 Count);

    // The start of the database: 0 for an ordinary file, else the first position where the
    // signature stands in front of a header of the right size.
    bool FindSignature(qint64& Offset);

    bool IsOpened() const { return FIsOpened; }
    const QString& FileName() const { return FFileName; }
    TZORAccessMode AccessMode() const { return FAccessMode; }
    bool WasCriticalError() const { return FWasCriticalError; }
    // The errno value of the last failed system call of this object.
    int LastError() const { return FLastError; }

    // Lets tests stand in for a system that reports a lost file on the next Times lock requests.
    void SimulateLockError(int ErrnoValue, int Times) {
        FSimulatedLockError = ErrnoValue;
        FSimulatedLockCount = Times;
    }

private:
    void CheckOpened(const char* Operation) const;
    void CheckClosed(const char* Operation) const;
    bool OpenHandle();
    [[noreturn]] void RaiseIO(int ErrorCode, const QString& What, qint64 Position, qint64 Count);
    bool TryLock(qint64 Offset, qint64 Count, bool Lock);
    // Both flushes retry once on a reopened handle and fail with the same error.
    void Flush(bool (kv::rt::TFileHandle::*Call)());

    QString FFileName;
    TZORAccessMode FAccessMode = amReadWrite;
    TZORShareMode FShareMode = smExclusive;
    std::unique_ptr<kv::rt::TFileHandle> FHandle;
    bool FIsOpened = false;
    bool FWasCriticalError = false;
    int FLastError = 0;
    int FSimulatedLockError = 0;
    int FSimulatedLockCount = 0;
    qint64 FPosition = 0;
    // The bytes ReadBufferAhead read last, from FAheadPosition on (FAheadSize 0: none).
    std::unique_ptr<char[]> FAhead;
    qint64 FAheadCapacity = 0;
    qint64 FAheadPosition = 0;
    qint64 FAheadSize = 0;
};

// Whether an errno value means the file or the way to it is lost.
bool ZORIsOSCriticalError(int ErrnoValue);
