#pragma once

// Values of BLOB fields of a disk table, kept outside the record in BLOB pages (page type 11). What is
// stored is the compressed form the compressed BLOB stream produced, as opaque bytes with its block
// count and uncompressed size; this manager never compresses.
//
// Reference in a record: disk buffer 6 bytes, i32 PageNo then u16 PageItemNo. Memory buffer 10 bytes:
// the same 6, then a u32 cache handle (0: none). PageNo 0 or -1: no stored value; PageItemNo 65535:
// a large value whose first page is PageNo; any other: the BLOB id of a small value on page PageNo;
// 255 is tried both ways.
//
// BLOB header, 22 bytes: u16 BlobID (0 in a large value), i32 NumBlocks, i64 DataSize,
// i64 UncompressedSize.
//
// Small-BLOB page, data area: u16 BlobCount at 0; from 2 the entries packed without gaps, each a
// header followed by DataSize bytes. A value is small when DataSize + 24 < PageDataSize.
//
// Large value: first page: header at 0, page-list link at 22 (i32 FirstListPageNo, u16 ListOffset,
// i32 ListCount), data from 32. Further data pages are filled from 0. The page list (ListCount i32
// page numbers, the first page first) starts right after the data in the last data page, or at 0 of
// a new page when that one is exactly full; each list page holds (PageDataSize - start) / 4 entries
// and points to the next through its header's NextPageNo.
//
// Metadata contribution: i32 root page of the BLOB page index (-1: none).

#include "dbengine/engine/ZORBaseEngine.h"

#include <QByteArray>
#include <QtGlobal>

#include <map>
#include <memory>
#include <vector>

class TZORBaseFieldManager;
class TZORBTreeBlobPageIndex;
class TZORBTreePageManagerStore;
class TZORPage;
class TZORPageManager;
class TZORStream;

inline constexpr qint32 ZORBlobHeaderSize = 22;
inline constexpr qint32 ZORBlobLinkSize = 10;
inline constexpr quint16 ZORLargeBlobItemNo = 65535;
inline constexpr quint16 ZORUncertainBlobItemNo = 255;

// A value held for one field of one record buffer from the moment it is read or assigned until it is
// written or discarded. Record buffers name it by a handle, which stops naming anything once the
// entry is gone, so a copy of a record buffer can never reach a freed entry.
struct TZORDiskBLOBCache {
    qint32 NumBlocks = 0;
    qint64 UncompressedSize = 0;
    bool Modified = false;
    std::vector<char> BlobData;  // the stored bytes; empty: none
};

struct TZORBlobHeader {
    quint16 BlobID = 0;
    qint32 NumBlocks = 0;
    qint64 DataSize = 0;
    qint64 UncompressedSize = 0;
};

// A view over one pinned small-BLOB page. Every count and size read from the page is checked
// against the page before use. What a walk over the entries found is kept with the page (see
// TZORPage::FItemsMemo), so that appending to a page does not walk it for every value.
class TZORSmallBlobPage {
public:
    explicit TZORSmallBlobPage(TZORPage* Page);

    quint16 GetBlobCount() const;
    void SetBlobCount(quint16 Value);
    // Offset of entry n in the data area (n = BlobCount: the first free byte).
    qint32 BlobHeader(qint32 n) const;
    qint32 BlobData(qint32 n) const { return BlobHeader(n) + ZORBlobHeaderSize; }
    TZORBlobHeader ReadHeader(qint32 n) const;
    quint16 GetNewBlobID() const;
    void AddBlob(const TZORDiskBLOBCache& BlobCache, TZORPageItemID& PageItemID);
    // False when no entry has that id.
    bool DeleteBlob(const TZORPageItemID& PageItemID, qint64& BlobSize);
    // False when no entry has that id; the entry is left without data then.
    bool ReadBlob(TZORDiskBLOBCache& BlobCache, const TZORPageItemID& PageItemID) const;
    // The value an uncompressed entry holds, handed to Sink where it lies on the page: the first
    // UncompressedSize bytes of its data, or nothing when no entry has that id (as ReadBlob leaves
    // it). False, with Sink not called, when the entry's sizes do not agree.
    bool ReadPlainValue(const TZORPageItemID& PageItemID, TZORBytesSink Sink) const;

private:
    // Leaves what this view knows of the entries with the page for the next view.
    void RememberItems();
    // Visits the entries' headers in order until Visit answers true; returns that entry's number,
    // or -1 when none did.
    // At receives the offset of the entry found.
    template <class F>
    qint32 WalkEntries(F Visit, qint32* At = nullptr) const;
    // Where the entry with page item Id starts, its header in Header; -1 when the page has none.
    qint32 FindEntry(quint16 Id, TZORBlobHeader& Header) const;
    // Where each entry starts by its id, kept with the page (see TZORPage::TItemsMemo::ItemAt), so
    // that reading the values of a page one by one does not walk the page for each; made on the
    // first look-up. Null while the page's memo does not vouch for the entries, or when the ids
    // are too sparse for a table by id to pay.
    const std::vector<qint32>* ItemIndex() const;
    // Whether the page's memo describes the entries this view sees.
    bool MemoVouches() const;

    TZORPage* LPage;
    qint32 FDataSize;
    // The first free byte while the count is the one it was found for; -1: walk to find it.
    qint32 FEnd = -1;
    // Whether an entry has the id equal to the count, while FCountIdKnown (the count unchanged
    // since it was found).
    bool FCountIdKnown = false;
    bool FCountIdTaken = false;
    // Where the last entry starts (-1: none), and an id no entry exceeds (-1: no entry).
    qint32 FLastAt = -1;
    qint32 FMaxBlobID = -1;
};

// One value WriteBlobs stored in place of another: the record that refers to it may still be refused,
// so the value it replaced stays until the record is stored.
struct TZORBlobWrite {
    qint32 FieldNo = -1;
    TZORPageItemID OldReference;
    TZORPageItemID NewReference;
};

class TZORDiskBlobManager {
public:
    TZORDiskBlobManager(TZORPageManager* PageManager, TZORBaseFieldManager* FieldManager,
                        TZORBaseRecordManager* RecordManager);
    ~TZORDiskBlobManager();
    // Raises 20150 when cache entries are still alive; the owner asks before it lets the manager go.
    void CheckCacheReleased() const;
    TZORDiskBlobManager(const TZORDiskBlobManager&) = delete;
    TZORDiskBlobManager& operator=(const TZORDiskBlobManager&) = delete;

    // ---- record buffers ----
    void ReadBlob(qint32 SessionID, char* RecordBuffer, qint32 FieldNo);
    void WriteBlob(qint32 SessionID, char* RecordBuffer, qint32 FieldNo);
    void WriteBlobs(qint32 SessionID, char* RecordBuffer);
    // As WriteBlobs, but the replaced values stay stored and Writes lists what was written, for
    // FinishWriteBlobs once the record is stored or UndoWriteBlobs when it is refused.
    void WriteBlobs(qint32 SessionID, char* RecordBuffer, std::vector<TZORBlobWrite>& Writes);
    void FinishWriteBlobs(qint32 SessionID, const std::vector<TZORBlobWrite>& Writes);
    // Deletes the values written and puts the replaced ones back into the record buffer.
    void UndoWriteBlobs(qint32 SessionID, char* RecordBuffer, const std::vector<TZORBlobWrite>& Writes);
    void DeleteBlob(qint32 SessionID, char* RecordBuffer, qint32 FieldNo);
    void DeleteBlobs(qint32 SessionID, char* RecordBuffer);
    void CopyBlobFromRecordBufferToStream(qint32 SessionID, char* RecordBuffer, qint32 FieldNo,
                                          TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, TZORStream* Stream);
    // What CopyBlobFromRecordBufferToStream copies, not copied: Data points into the cache entry,
    // which keeps the bytes until the field is cleared. The field must not be null.
    void PeekBlobInRecordBuffer(qint32 SessionID, char* RecordBuffer, qint32 FieldNo,
                                TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, const char*& Data);
    // The value of an uncompressed field whose stored value is small and not held in the record
    // buffer's cache, handed to Sink straight from its page; false, with nothing read into the
    // cache and Sink not called, where it takes PeekBlobInRecordBuffer.
    bool ReadSmallPlainValue(qint32 SessionID, const char* RecordBuffer, qint32 FieldNo, TZORBytesSink Sink);
    // Stream: the compressed BLOB stream the value was written through.
    void CopyBlobFromStreamToRecordBuffer(char* RecordBuffer, qint32 FieldNo, TZORStream* Stream);
    void ClearBlobInRecordBuffer(char* RecordBuffer, qint32 FieldNo, bool ForceClear);
    // pBlobData points into the cache entry, which keeps owning the bytes.
    void GetDirectBlobInfoFromRecordBuffer(qint32 SessionID, char* RecordBuffer, qint32 FieldNo,
                                           TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                           const char*& pBlobData);
    void SetDirectBlobInfoFromRecordBuffer(qint32 SessionID, char* RecordBuffer, qint32 FieldNo,
                                           const TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                           const char* pBlobData);

    // ---- the table ----
    void CreateBlobPageIndex(qint32 SessionID);
    void LoadMetadata(TZORStream* Stream);
    void SaveMetadata(TZORStream* Stream) const;
    void Empty(qint32 SessionID);
    void Delete(qint32 SessionID);

    // ---- a field's slot ----
    TZORPageItemID GetBlobReference(const char* RecordBuffer, qint32 FieldNo) const;
    void SetBlobReference(char* RecordBuffer, qint32 FieldNo, const TZORPageItemID& Reference) const;
    // The live entry the field's slot names, or none.
    TZORDiskBLOBCache* GetBlobCache(const char* RecordBuffer, qint32 FieldNo) const;
    qint32 CacheCount() const { return qint32(FBlobCacheList.size()); }
    TZORBTreeBlobPageIndex* BlobPageIndex() const { return FBlobPageIndex.get(); }

    // ---- stored values by reference ----
    void InternalReadBlob(qint32 SessionID, TZORDiskBLOBCache& BlobCache, const TZORPageItemID& Reference);
    // Sets Reference to where the value went.
    void InternalWriteBlob(qint32 SessionID, const TZORDiskBLOBCache& BlobCache, TZORPageItemID& Reference);
    void InternalDeleteBlob(qint32 SessionID, TZORPageItemID& Reference);
    bool IsSmallBlob(qint64 DataSize) const;

private:
    void WriteBlob(qint32 SessionID, char* RecordBuffer, qint32 FieldNo, std::vector<TZORBlobWrite>* Writes);

    struct TLink {
        qint32 FirstListPageNo = -1;
        quint16 ListOffset = 0;
        qint32 ListCount = 0;
    };

    // A field's slot, given the definition BlobField found: a record written looks its field up once.
    static TZORPageItemID ReferenceOf(const char* RecordBuffer, const TZORFieldDef* Field);
    static void SetReferenceOf(char* RecordBuffer, const TZORFieldDef* Field, const TZORPageItemID& Reference);
    static quint32 HandleOf(const char* RecordBuffer, const TZORFieldDef* Field);
    static void SetHandleOf(char* RecordBuffer, const TZORFieldDef* Field, quint32 Handle);
    TZORDiskBLOBCache* CacheOf(const char* RecordBuffer, const TZORFieldDef* Field) const;
    TZORDiskBLOBCache& CreateBlobCache(char* RecordBuffer, const TZORFieldDef* Field);
    void FreeBlobCache(char* RecordBuffer, const TZORFieldDef* Field, bool ForceClear);
    const TZORFieldDef* BlobField(qint32 FieldNo) const;
    static bool PointsToValue(const TZORPageItemID& Reference) {
        return Reference.PageNo != 0 && Reference.PageNo != -1;
    }
    TZORPage* PinBlobPage(qint32 SessionID, qint32 PageNo);
    qint32 PageDataSize() const;

    void InternalReadSmallBlob(qint32 SessionID, TZORDiskBLOBCache& BlobCache, const TZORPageItemID& Reference);
    void InternalReadLargeBlob(qint32 SessionID, TZORDiskBLOBCache& BlobCache, const TZORPageItemID& Reference);
    bool IsProbablyLargeBlob(qint32 SessionID, const TZORPageItemID& Reference);
    void InternalWriteSmallBlob(qint32 SessionID, const TZORDiskBLOBCache& BlobCache, TZORPageItemID& Reference);
    void InternalWriteLargeBlob(qint32 SessionID, const TZORDiskBLOBCache& BlobCache, TZORPageItemID& Reference);
    void InternalDeleteSmallBlob(qint32 SessionID, const TZORPageItemID& Reference);
    void InternalDeleteLargeBlob(qint32 SessionID, const TZORPageItemID& Reference);
    // Header and link of a large value, checked against the page size and the file.
    void ReadLargeHead(qint32 SessionID, qint32 FirstPageNo, TZORBlobHeader& Header, TLink& Link);
    // The data pages in order; ListPages receives the pages that carry the list.
    std::vector<qint32> ReadBlobDataPageList(qint32 SessionID, const TLink& Link, std::vector<qint32>* ListPages);
    qint32 ExpectedPageCount(qint64 DataSize) const;

    TZORPageManager* LPageManager;
    TZORBaseFieldManager* LFieldManager;
    TZORBaseRecordManager* LRecordManager;
    using TBlobCacheList = std::map<quint32, std::unique_ptr<TZORDiskBLOBCache>>;
    TBlobCacheList FBlobCacheList;
    // Entries let go of, kept with their memory and their list node for the next values: a value
    // is taken and let go of for every record written.
    std::vector<TBlobCacheList::node_type> FSpareBlobCaches;
    quint32 FLastHandle = 0;
    std::unique_ptr<TZORBTreePageManagerStore> FIndexStore;
    std::unique_ptr<TZORBTreeBlobPageIndex> FBlobPageIndex;
};
