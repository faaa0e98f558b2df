#pragma once

#include "dbengine/core/ZORTypes.h"

#include <QtGlobal>

#include <functional>
#include <vector>

class TZORIndexDef;
class TZORTableData;

// One index column as it sits in a short (stored) and a full (rebuilt) key.
struct TZORKeyPart {
    qint32 OffsetInShortKeyBuffer = 0;
    qint32 OffsetInFullKeyBuffer = 0;
    qint32 OffsetInRecordBuffer = 0;
    qint32 FieldNo = 0;
    qint32 ShortSize = 0;
    qint32 FullSize = 0;
    qint32 AddedSize = 0;  // 2 when the column is cut in the short key
    TZORBaseFieldType DataType = bftUnknown;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// What an index column needs to know of its field; filled from the index and field definitions
// by whoever opens the index.
struct TZORKeyColumnDef {
    qint32 FieldNo = 0;
    qint32 OffsetInRecordBuffer = 0;
    qint32 DataSize = 0;        // the field's in-memory data size
    qint32 MaxIndexedSize = 0;  // bytes kept in the short key; cut when below DataSize
    TZORBaseFieldType DataType = bftUnknown;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// A record id: page number, then item number on the page.
struct TZORRecordRef {
    qint32 PageNo = 0;
    quint16 PageItemNo = 0;
};

class TZORBTreeKeyRef {
public:
    virtual ~TZORBTreeKeyRef() = default;

    qint32 PartCount() const { return qint32(Parts.size()); }
    virtual void SetPartCount(qint32 Count);
    qint32 ShortKeySize() const { return FShortKeySize; }
    qint32 FullKeySize() const { return FFullKeySize; }
    quint16 ReferenceSize() const { return FReferenceSize; }
    void SetReferenceSize(quint16 Size) { FReferenceSize = Size; }
    bool KeyIsReference() const { return FKeyIsReference; }
    qint32 CompareFieldCount() const { return FCompareFieldCount; }
    void SetCompareFieldCount(qint32 Count) { FCompareFieldCount = Count; }

    char* AllocShortKeyBuffer() const;
    char* AllocFullKeyBuffer() const;
    static void FreeAndNilKeyBuffer(char*& Buffer);

    virtual int CompareShortKeys(const char* KeyBuffer1, const char* KeyBuffer2, bool MayUseFullKeys,
                                 qint32 SessionID, const char* Reference1, const char* Reference2) = 0;
    virtual int CompareFullKeys(const char* KeyBuffer1, const char* KeyBuffer2) = 0;
    static int CompareReferences(const char* Reference1, const char* Reference2, qint32 Size);

    std::vector<TZORKeyPart> Parts;

protected:
    qint32 FShortKeySize = 0;
    qint32 FFullKeySize = 0;
    quint16 FReferenceSize = 0;
    bool FKeyIsReference = false;
    qint32 FCompareFieldCount = 0;
};

// The 4-byte signed page-number key of the page indexes.
class TZORPageKeyRef : public TZORBTreeKeyRef {
public:
    TZORPageKeyRef();
    int CompareShortKeys(const char* KeyBuffer1, const char* KeyBuffer2, bool MayUseFullKeys,
                         qint32 SessionID, const char* Reference1, const char* Reference2) override;
    int CompareFullKeys(const char* KeyBuffer1, const char* KeyBuffer2) override;
};

// Keys of a record index, made from record buffers. The full key of a stored entry is rebuilt from
// its record, which the table reads for us through RecordReader.
class TZORRecordKeyRef : public TZORBTreeKeyRef {
public:
    // Fills RecordBuffer with the record RecordID as the session sees it; false when it cannot.
    using TRecordReader =
        std::function<bool(qint32 SessionID, const TZORRecordRef& RecordID, char* RecordBuffer)>;

    TZORRecordKeyRef() = default;

    void SetPartCount(qint32 Count) override;
    void AssignColumns(const std::vector<TZORKeyColumnDef>& Columns, qint32 RecordBufferSize,
                       TRecordReader Reader);
    // The columns of an index over a table's fields; stored records are read through the table's
    // record manager.
    void Assign(const TZORIndexDef* IndexDef, TZORTableData* aTableData);

    void MakeShortKeyFromRecordBuffer(const char* RecordBuffer, char* KeyBuffer);
    void MakeFullKeyFromRecordBuffer(const char* RecordBuffer, char* KeyBuffer) const;
    void RetrieveFullKeyByRecordID(const TZORRecordRef& RecordID, char* KeyBuffer, qint32 SessionID) const;
    void SetPartialCompare(const char* RecordBuffer, bool PartialCompare);

    int CompareShortKeys(const char* KeyBuffer1, const char* KeyBuffer2, bool MayUseFullKeys,
                         qint32 SessionID, const char* Reference1, const char* Reference2) override;
    int CompareFullKeys(const char* KeyBuffer1, const char* KeyBuffer2) override;

    // Record buffers begin with one null bit per field, lowest bit first.
    static bool IsFieldNull(const char* RecordBuffer, qint32 FieldNo);

    std::vector<qint32> FCompareLengths;
    const char* LRecordBuffer = nullptr;
    TZORTableData* LTableData = nullptr;

private:
    static bool FillsCut(const TZORKeyPart& Part, const char* Column);
    int CompareColumn(const TZORKeyPart& Part, const char* Column1, const char* Column2, qint32 Length) const;

    qint32 FRecordBufferSize = 0;
    TRecordReader FReader;
};

// Record ids as stored in leaf references: page number (signed 32-bit) then item number (16-bit),
// little-endian.
void WriteRecordRef(char* Buffer, const TZORRecordRef& RecordID);
TZORRecordRef ReadRecordRef(const char* Buffer);
