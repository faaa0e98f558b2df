#pragma once

// Internal files: byte sequences kept in a chain of pages of one page type inside the database,
// for the system structures and each table's small files.
//
// A transacted file is read and written whole through the page cache on behalf of a session, so
// its changes belong to that session's transaction and may be compressed. A direct file has a
// fixed size and is read, written and byte-locked straight in the database file, bypassing the
// cache and transactions; it carries the state that processes share live.
//
// Both start with a 10-byte file header in the first page's data area: header length (10),
// stored size, decompressed size, compression algorithm. File byte p lies in chain page
// (p + 10) div D at data offset (p + 10) mod D, D being the page data size.

#include "dbengine/core/ZORTypes.h"

#include <QByteArray>
#include <QtGlobal>

class TZORPageManager;
class TZORDiskPageManager;

inline constexpr int ZORInternalFileHeaderSize = 10;

// Chain pages that hold a file of Size bytes behind its header (at least one).
qint64 ZORInternalFilePageCount(qint64 Size, int PageDataSize);

// Refuses Operation on an internal file that is not open; Code is the caller's.
[[noreturn]] void ZORRaiseClosedInternalFile(int Code, const char* Operation);

class TZORInternalDBTransactedAccessFile {
public:
    TZORInternalDBTransactedAccessFile(TZORPageManager* PageManager, quint16 PageTypeID);

    void CreateFile(qint32 SessionID);
    void OpenFile(qint32 StartPageNo);
    void DeleteFile(qint32 SessionID, qint32 StartPageNo = -1);
    // Makes the first page an empty file again, even when its image is damaged.
    void InitFileHeader(qint32 SessionID);

    void GetFileSize(qint32 SessionID, qint32& Size, qint32& DecompressedSize, quint8& CompressionAlgorithm,
                     bool& FileWasChanged, bool SyncronizeAllowed = true);
    // GetFileSize that also hands over the content, from the same visit of the first page, when
    // it lies there uncompressed and Capacity holds it; Read tells whether it did.
    void GetFileSizeAndContent(qint32 SessionID, qint32& Size, qint32& DecompressedSize,
                               quint8& CompressionAlgorithm, bool& FileWasChanged, bool SyncronizeAllowed,
                               char* Buffer, qint32 Capacity, bool& Read);
    // The size of the content as the caller wrote it.
    qint32 GetSize(qint32 SessionID);
    void SetFileSize(qint32 SessionID, qint32 NewSize, qint32 DecompressedSize, quint8 CompressionAlgorithm);

    void ReadFile(qint32 SessionID, void* Buffer, qint32 Count, bool SynchronizeAllowed = true);
    // The whole content, read without trusting the sizes in the header for memory: a chain that
    // revisits a page or ends before the stated size raises the corrupt-database error.
    QByteArray ReadAll(qint32 SessionID);
    // The content as it lies in the chain, compressed or not, with how it is stored: two equal
    // results mean equal content, without decompressing either.
    QByteArray ReadStored(qint32 SessionID, qint32& DecompressedSize, quint8& CompressionAlgorithm);
    // Whether the file still holds what ReadStored gave, found without copying it: the pages are
    // got as ReadStored gets them. Anything ReadStored would refuse answers false, so that the
    // caller's full read raises it.
    bool StoredEquals(qint32 SessionID, const QByteArray& Stored, qint32 DecompressedSize,
                      quint8 CompressionAlgorithm);
    // The content of what ReadStored gave.
    static QByteArray Unpacked(const QByteArray& Stored, qint32 DecompressedSize, quint8 CompressionAlgorithm);
    void WriteFile(qint32 SessionID, const void* Buffer, qint32 Count, quint8 Algorithm = 0,
                   quint8 CompressionMode = 0);

    qint32 GetStartPageNo() const { return FStartPageNo; }

    qint32 FStartPageNo = -1;
    quint16 FPageTypeID;

private:
    TZORPageManager* LPageManager;
    void CheckOpened(const char* Operation) const;
    // Hands the first Wanted stored bytes to Target, or appends them to Work, page by page.
    void GatherStored(qint32 SessionID, qint32 Size, qint32 Wanted, bool SynchronizeAllowed, char* Target,
                      QByteArray* Work);
    // Hands the first Wanted stored bytes to Take(data, count, offset) page by page until it
    // answers false; returns the bytes handed. A chain that comes back to a page it passed calls
    // Loop(pages walked).
    template <class TTake, class TLoop>
    qint32 WalkStored(qint32 SessionID, qint32 Wanted, bool SynchronizeAllowed, TTake Take, TLoop Loop);
};

class TZORInternalDBDirectAccessFile {
public:
    TZORInternalDBDirectAccessFile(TZORDiskPageManager* PageManager, quint16 PageTypeID);

    // The pages reach the file when the system session applies its changes.
    void CreateFile(qint32 Size);
    void OpenFile(qint32 StartPageNo);
    void DeleteFile(qint32 StartPageNo = -1);
    // The size stored in the file header.
    qint32 GetSize();
    // The size this object works with: the stored one, cut to what the page chain holds.
    qint32 GetFileSize() const { return FFileSize; }
    qint32 GetStartPageNo() const { return FStartPageNo; }

    // Bytes read; fewer than Count only when the page chain ends early.
    qint32 ReadBuffer(void* Buffer, qint32 Count, qint32 Position);
    void WriteBuffer(const void* Buffer, qint32 Count, qint32 Position);

    bool LockFile();
    bool UnlockFile();
    bool LockByte(qint32 ByteNo);
    bool UnlockByte(qint32 ByteNo);
    bool IsByteLocked(qint32 ByteNo);
    bool IsRegionLocked(qint32 ByteNo, qint32 ByteCount);

    qint32 FStartPageNo = -1;
    quint16 FPageTypeID;
    qint32 FFileSize = 0;
    TZORIntegerArray FFilePages{0, 100, 10};

private:
    TZORDiskPageManager* LPageManager;
    void CheckOpened(const char* Operation) const;
    // Page number and offset inside the page (header included) of a file byte.
    void Locate(qint32 Position, qint32& PageNo, qint32& Offset) const;
    // Reads a page header (from its second byte on, so a held file lock never stands in the way)
    // and checks its type; returns the next page of the chain.
    qint32 ReadChainLink(qint32 PageNo);
};
