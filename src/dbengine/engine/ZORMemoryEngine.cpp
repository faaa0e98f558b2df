/*
 * Keeps whole tables in memory: records sit in one array of equal-sized slots with one deletion
 * bit per slot, and BLOB values live in separate memory blocks that a record refers to by handle.
 * The table methods drive a record manager for the slots and an index manager for the keys, and
 * apply page changes at once unless the cursor's session is in a transaction. A new BLOB value
 * counts as pending until a record holding it is stored, which decides who may free it. Inserts,
 * updates and deletes run under the database's critical section.
 */
#include "dbengine/engine/ZORMemoryEngine.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/engine/ZORBLOBValueStream.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORFieldManager.h"
#include "dbengine/engine/ZORIndexManager.h"
#include "dbengine/engine/ZORRecordBitmap.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/storage/ZORMemoryPageManager.h"
#include "platform/runtime/CriticalSection.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace {

// The compressed size is not kept in the header: readers take the block's memory size less these
// 12 bytes, so a 112-byte block carries 100 bytes of data. Blocks must therefore be allocated at
// exactly header plus data.
constexpr qint32 BlobHeaderSize = 12;  // i32 NumBlocks, i64 UncompressedSize

}  // namespace

// ---- TZORMemoryRecordManager --------------------------------------------------------------------

TZORMemoryRecordManager::TZORMemoryRecordManager(qint32 RecordBufferSize, qint32 AllocRecordsBy)
    : FAllocRecordsBy(std::max(AllocRecordsBy, 1)) {
    if (RecordBufferSize <= 0 && !IsDesignMode)
        throw EZORException(10011, QStringLiteral("Invalid record size = %d"), {RecordBufferSize});
    FRecordBufferSize = std::max(RecordBufferSize, 0);
    // Counts the live slots in one byte of deletion flags, where a set bit means deleted: 0xFF
    // gives 0, 0x00 gives 8 and 0xF0 gives 4.
    for (int b = 0; b < 256; ++b) FBitsTable[b] = quint8(8 - __builtin_popcount(unsigned(b)));
}

TZORMemoryRecordManager::~TZORMemoryRecordManager() {
    try {
        Empty(ZORDatabaseSessionID);
    } catch (...) {
    }
}

void TZORMemoryRecordManager::Empty(qint32) {
    FRecordCount = 0;
    FAllocatedRecordCount = 0;
    MemoryManager().FreeAndNillMem(FRecordBuffer);
    MemoryManager().FreeAndNillMem(FDeleteFlagBuffer);
    FFirstRecordID = FLastRecordID = 0;
    FLiveBeforeBlock.clear();
    FBlockCountsValid = true;
    ++FTableState;
}

// Builds a running total: entry k is the number of live slots before block k. With 10 live records
// in the first block and 7 in the second, the entries are 0, 10 and, if a third block is in use,
// 17. Deletions only mark the list as outdated, so a run of them costs a single rebuild at the
// next lookup.
void TZORMemoryRecordManager::PrepareBlockCounts() const {
    if (FBlockCountsValid) return;
    FLiveBeforeBlock.clear();
    // Blocks up to the last record only: a block past it gets its entry when a record first
    // lands in it, when every live record lies before it.
    const qint64 bytes = FRecordCount > 0 ? qint64(FLastRecordID) / 8 + 1 : 0;
    qint64 live = 0;
    for (qint64 i = 0; i < bytes; ++i) {
        if (i % (BlockSlots / 8) == 0) FLiveBeforeBlock.push_back(live);
        live += FBitsTable[FDeleteFlagBuffer[i]];
    }
    FBlockCountsValid = true;
}

bool TZORMemoryRecordManager::IsSlotDeleted(qint64 Slot) const {
    // Slots outside the allocated range count as deleted, which spares callers a range test before
    // reading the flags.
    if (Slot < 0 || Slot >= FAllocatedRecordCount) return true;
    return (FDeleteFlagBuffer[Slot / 8] >> (Slot % 8)) & 1;
}

void TZORMemoryRecordManager::SetDeleted(qint64 Slot, bool Value) {
    unsigned char& byte = FDeleteFlagBuffer[Slot / 8];
    const unsigned char mask = quint8(1u << (Slot % 8));
    byte = Value ? quint8(byte | mask) : quint8(byte & ~mask);
}

// Stores the record behind the last live one and reports its place in RecordID. Gaps are not
// filled: with slots 0, 1 and 3 live, the next record goes to 4, so slot order stays insertion
// order. If slot 3 is deleted first, the last live slot is 1 and the new record takes 2. A failure
// such as a refused allocation comes back as false, not as an exception.
bool TZORMemoryRecordManager::AddRecord(qint32, const char* RecordBuffer, TZORPageItemID& RecordID) {
    try {
        const qint64 slot = FRecordCount > 0 ? qint64(FLastRecordID) + 1 : 0;
        if (slot >= 0x7FFFFFFF) ZORRaiseIntegerOverflow(10011);
        if (slot >= FAllocatedRecordCount) {
            const qint64 grown = std::min<qint64>(qint64(FAllocatedRecordCount) + FAllocRecordsBy, 0x7FFFFFFF);
            const qint64 recordBytes = std::max<qint64>(grown * FRecordBufferSize, 1);
            const qint64 oldFlagBytes = (qint64(FAllocatedRecordCount) + 7) / 8;
            const qint64 flagBytes = (grown + 7) / 8;
            if (FRecordBuffer)
                MemoryManager().ReallocMem(FRecordBuffer, recordBytes, false);
            else
                FRecordBuffer = static_cast<char*>(MemoryManager().GetMem(recordBytes));
            if (FDeleteFlagBuffer)
                MemoryManager().ReallocMem(FDeleteFlagBuffer, flagBytes, false);
            else
                FDeleteFlagBuffer = static_cast<unsigned char*>(MemoryManager().GetMem(flagBytes));
            // New slots start out empty, so that counting live slots never sees one above the last.
            std::memset(FDeleteFlagBuffer + oldFlagBytes, 0xFF, size_t(flagBytes - oldFlagBytes));
            // The memset starts at a byte boundary, so slots sharing the last old byte are marked
            // here: growing from 10 slots, it covers byte 2 onwards and this loop does slots 10 to
            // 15.
            for (qint64 s = FAllocatedRecordCount; s < oldFlagBytes * 8; ++s) SetDeleted(s, true);
            // Raised only after both buffers have grown; if an allocation fails, the old count
            // still describes what is usable.
            FAllocatedRecordCount = qint32(grown);
        }
        std::memcpy(FRecordBuffer + slot * FRecordBufferSize, RecordBuffer, size_t(FRecordBufferSize));
        SetDeleted(slot, false);
        // Every live record lies before the new one: only a block that begins here is new.
        if (FBlockCountsValid) {
            while (qint64(FLiveBeforeBlock.size()) <= slot / BlockSlots) FLiveBeforeBlock.push_back(FRecordCount);
        }
        if (FRecordCount == 0) {
            FFirstRecordID = FLastRecordID = qint32(slot);
        } else {
            FFirstRecordID = std::min(FFirstRecordID, qint32(slot));
            FLastRecordID = std::max(FLastRecordID, qint32(slot));
        }
        ++FRecordCount;
        ++FTableState;
        // The slot number serves as the page number; the item number is 0 for records of this
        // engine.
        RecordID.PageNo = qint32(slot);
        RecordID.PageItemNo = 0;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TZORMemoryRecordManager::UpdateRecord(qint32, const char* RecordBuffer, const TZORPageItemID& RecordID) {
    try {
        // A deleted slot holds no record: storing into it would report success for a record that
        // no reader can see.
        if (!InRange(RecordID.PageNo) || IsSlotDeleted(RecordID.PageNo)) return false;
        std::memcpy(FRecordBuffer + qint64(RecordID.PageNo) * FRecordBufferSize, RecordBuffer,
                    size_t(FRecordBufferSize));
        ++FTableState;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Only the flag changes; the record's bytes stay in the slot until a later record overwrites them.
// The slot must hold a live record, so deleting twice returns false and cannot lower the count
// twice.
bool TZORMemoryRecordManager::DeleteRecord(qint32, const TZORPageItemID& RecordID) {
    const qint64 slot = RecordID.PageNo;
    if (FRecordCount == 0 || !InRange(slot) || IsSlotDeleted(slot)) return false;
    SetDeleted(slot, true);
    --FRecordCount;
    FBlockCountsValid = false;
    if (FRecordCount > 0) {
        if (slot == FFirstRecordID) {
            // Moves on to the next live record: with 0, 3 and 5 live, deleting 0 makes 3 the
            // first. The scan ends because FRecordCount says a live slot is left; were that count
            // wrong, it would run on past the buffer, as slots out of range read as deleted.
            qint64 s = slot + 1;
            while (IsSlotDeleted(s)) ++s;
            FFirstRecordID = qint32(s);
        }
        if (slot == FLastRecordID) {
            qint64 s = slot - 1;
            while (IsSlotDeleted(s)) --s;
            FLastRecordID = qint32(s);
        }
    } else {
        FFirstRecordID = FLastRecordID = 0;
    }
    // From here on a record's number may differ from its slot, so the shortcuts in FindRecord and
    // GetTablePositionByRecordID are off.
    FNoRecordsDeleted = false;
    ++FTableState;
    return true;
}

// Moves from the place in NavigationInfo as the mode asks and copies the record found.
// FirstPosition stands before the first record and LastPosition behind the last; each is cleared
// once a step leads off it. The place is written back with the result, so the same structure can
// be passed again to walk the table. RecordBuffer is filled only on grrOK.
void TZORMemoryRecordManager::GetRecordBuffer(qint32, TZORNavigationInfo& NavigationInfo) {
    TZORGetRecordResult result = grrOK;
    const TZORGetRecordMode mode = NavigationInfo.GetRecordMode;
    qint64 s = NavigationInfo.RecordID.PageNo;
    if (FRecordCount == 0) {
        result = grrEOF;
    } else if (NavigationInfo.FirstPosition) {
        if (mode == grmNext) {
            s = FFirstRecordID;
            NavigationInfo.FirstPosition = false;
        } else {
            result = mode == grmPrior ? grrBOF : grrError;
        }
    } else if (NavigationInfo.LastPosition) {
        if (mode == grmPrior) {
            s = FLastRecordID;
            NavigationInfo.LastPosition = false;
        } else {
            result = mode == grmNext ? grrEOF : grrError;
        }
    } else if (mode == grmCurrent) {
        if (!InRange(s) || IsSlotDeleted(s)) result = grrError;
    } else if (mode == grmNext) {
        if (s >= qint64(FAllocatedRecordCount) - 1) {
            result = grrEOF;
        } else {
            s = std::max<qint64>(s + 1, 0);
            while (s <= FLastRecordID && IsSlotDeleted(s)) ++s;
            if (s > FLastRecordID) result = grrEOF;
        }
    } else {
        if (s < 1) {
            result = grrBOF;
        } else {
            // A place past the last record steps back onto it.
            s = std::min<qint64>(s - 1, FLastRecordID);
            while (s >= FFirstRecordID && IsSlotDeleted(s)) --s;
            if (s < FFirstRecordID) result = grrBOF;
        }
    }
    if (result == grrOK) {
        if (!NavigationInfo.RecordBuffer || !FRecordBuffer)
            throw EZORException(10019, QStringLiteral("Error retrieving record"));
        std::memcpy(NavigationInfo.RecordBuffer, FRecordBuffer + s * FRecordBufferSize, size_t(FRecordBufferSize));
    }
    NavigationInfo.GetRecordResult = result;
    NavigationInfo.RecordID.PageNo = qint32(std::clamp<qint64>(s, -1, 0x7FFFFFFF));
    NavigationInfo.RecordID.PageItemNo = 0;
}

qint32 TZORMemoryRecordManager::CompareRecordID(const TZORPageItemID& RecordID1, const TZORPageItemID& RecordID2) {
    return RecordID1.PageNo < RecordID2.PageNo ? -1 : RecordID1.PageNo > RecordID2.PageNo ? 1 : 0;
}

qint64 TZORMemoryRecordManager::GetApproximateRecNo(qint32, const TZORPageItemID& RecordID) {
    if (FRecordCount == 0 || !InRange(RecordID.PageNo)) return -1;
    if (FRecordCount == 1) return 1;
    const double share = double(RecordID.PageNo - FFirstRecordID) / double(FRecordCount) *
                         double(FLastRecordID - FFirstRecordID);
    return qint64(std::nearbyint(share)) + 1;
}

// Turns a zero-based record number into its slot, or -1 when there is no such record. It picks the
// block from the running totals, then skips whole flag bytes, then tests single bits.
qint64 TZORMemoryRecordManager::FindRecord(qint64 RecNo) const {
    if (RecNo < 0 || RecNo >= FRecordCount) return -1;
    if (FNoRecordsDeleted) return RecNo;
    PrepareBlockCounts();
    // The first total above RecNo belongs to the block after the wanted one. With totals 0, 10 and
    // 17, record 12 gives block 1, where counting starts from 10. Where totals repeat, as in 0,
    // 10, 10, record 10 gives block 2, so the empty block 1 is passed over.
    const auto after = std::upper_bound(FLiveBeforeBlock.begin(), FLiveBeforeBlock.end(), RecNo);
    const qint64 block = qint64(after - FLiveBeforeBlock.begin()) - 1;
    const qint64 bytes = (qint64(FAllocatedRecordCount) + 7) / 8;
    qint64 live = FLiveBeforeBlock[size_t(block)];
    for (qint64 i = block * (BlockSlots / 8); i < bytes; ++i) {
        const unsigned char byte = FDeleteFlagBuffer[i];
        // Skips a byte whose records all come before the wanted one: with 10 counted and 3 live in
        // the byte, record 13 lies further on while record 12 is inside.
        if (live + FBitsTable[byte] <= RecNo) {
            live += FBitsTable[byte];
            continue;
        }
        for (int b = 0; b < 8; ++b) {
            if ((byte >> b) & 1) continue;
            if (live == RecNo) return i * 8 + b;
            ++live;
        }
    }
    return -1;
}

// Gives the one-based position of a slot, the number of live records up to and including it. With
// slots 0, 1 and 3 live, slot 3 is at position 3; the deleted slot 2 gives 2, the position of the
// record before it.
qint64 TZORMemoryRecordManager::GetTablePositionByRecordID(qint64 Slot) const {
    if (Slot < 0 || Slot >= FAllocatedRecordCount) return -1;
    if (FNoRecordsDeleted) return Slot + 1;
    PrepareBlockCounts();
    const qint64 block = Slot / BlockSlots;
    // A block without an entry lies wholly behind the last record, so all records come before it.
    qint64 live = block < qint64(FLiveBeforeBlock.size()) ? FLiveBeforeBlock[size_t(block)] : FRecordCount;
    for (qint64 i = block * (BlockSlots / 8); i < Slot / 8; ++i) live += FBitsTable[FDeleteFlagBuffer[i]];
    const unsigned char byte = FDeleteFlagBuffer[Slot / 8];
    for (int b = 0; b <= Slot % 8; ++b)
        if (!((byte >> b) & 1)) ++live;
    return live;
}

// ---- TZORMemoryTableData ------------------------------------------------------------------------

TZORMemoryTableData::TZORMemoryTableData(TZORDatabaseData* aDatabaseData, qint32 AllocRecordsBy)
    : TZORProcessTableData(aDatabaseData),
      FAllocRecordsBy(AllocRecordsBy),
      FMemoryPageManager(std::make_unique<TZORMemoryPageManager>()) {
    FPageManager = FMemoryPageManager.get();
    FDisableTempFiles = true;
}

// Records and indexes go while their managers still exist. FreeBlobs comes last and also catches
// values that no stored record took over, which EmptyTable cannot reach, and those left behind if
// the clean-up threw.
TZORMemoryTableData::~TZORMemoryTableData() {
    try {
        if (FRecordManager) EmptyTable(nullptr);
        DeleteAllIndexes(nullptr);
        FPageManager->ApplyChanges(ZORDatabaseSessionID);
    } catch (...) {
    }
    FreeManagers();
    FreeBlobs();
}

TZORMemoryRecordManager* TZORMemoryTableData::Records() const {
    return static_cast<TZORMemoryRecordManager*>(FRecordManager.get());
}

// Does nothing for a missing cursor or session, so callers that may have no cursor apply their
// changes themselves under ZORDatabaseSessionID.
void TZORMemoryTableData::ApplyUnlessInTransaction(TZORCursor* Cursor) {
    if (Cursor && Cursor->Session() && !Cursor->Session()->InTransaction())
        FPageManager->ApplyChanges(Cursor->Session()->SessionID());
}

void TZORMemoryTableData::CreateRecordManager() {
    FRecordManager.reset();
    FRecordManager = std::make_unique<TZORMemoryRecordManager>(GetRecordBufferSize(), FAllocRecordsBy);
}

void TZORMemoryTableData::CreateConstraintManager(const TZORConstraintDefs* ConstraintDefs) {
    NewConstraintManager();
    for (qint32 i = 0; ConstraintDefs && i < ConstraintDefs->GetCount(); ++i) {
        const TZORConstraintType type = ConstraintDefs->ReadDef(i)->ConstraintType();
        if (type != ctPK && type != ctUnique && type != ctNotNull && type != ctCheck)
            throw EZORException(30040, QStringLiteral("Not implemented yet"));
    }
    TZORTableData::CreateConstraintManager(ConstraintDefs);
}

void TZORMemoryTableData::CreateTable(TZORCursor* Cursor, TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs,
                                      TZORConstraintDefs* ConstraintDefs) {
    if ((!FieldDefs || FieldDefs->GetCount() == 0) && !IsDesignMode)
        throw EZORException(10025, QStringLiteral("Error creating table - no fields were specified"));
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (Cursor) FTableName = Cursor->TableName();
    // A table made again over an old one takes nothing of it along.
    if (FRecordManager) EmptyTable(nullptr);
    DeleteAllIndexes(nullptr);
    FPageManager->ApplyChanges(ZORDatabaseSessionID);
    CreateFieldManager(FieldDefs);
    CreateIndexManager(IndexDefs);
    CreateConstraintManager(ConstraintDefs);
    CreateRecordManager();
    if (Cursor) InitCursor(Cursor);
    FIndexManager->CreateIndexesByIndexDefs(Cursor);
    if (Cursor)
        ApplyUnlessInTransaction(Cursor);
    else
        FPageManager->ApplyChanges(ZORDatabaseSessionID);
}

void TZORMemoryTableData::EmptyTable(TZORCursor*) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    TZORTableData::EmptyTable(nullptr);
    TZORMemoryRecordManager* records = Records();
    if (!records) return;
    // Records hold the handles by which their BLOB values are found, so the values are freed
    // record by record before the slots go. Without BLOB fields the walk is skipped.
    if (FFieldManager && FFieldManager->BlobFieldsPresent() && records->RecordCount() > 0) {
        TZORScopedBuffer buffer(records->RecordBufferSize());
        TZORNavigationInfo info;
        info.RecordBuffer = buffer.get();
        info.FirstPosition = true;
        info.GetRecordMode = grmNext;
        for (records->GetRecordBuffer(ZORDatabaseSessionID, info); info.GetRecordResult == grrOK;
             records->GetRecordBuffer(ZORDatabaseSessionID, info))
            ClearBLOBFieldsInRecordBuffer(buffer.get());
    }
    records->Empty(ZORDatabaseSessionID);
    FPageManager->ApplyChanges(ZORDatabaseSessionID);
}

void TZORMemoryTableData::DeleteIndex(qint32 IndexID, TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    TZORTableData::DeleteIndex(IndexID, Cursor);
    if (!Cursor)
        FPageManager->ApplyChanges(ZORDatabaseSessionID);
    else
        ApplyUnlessInTransaction(Cursor);
}

qint64 TZORMemoryTableData::GetBitmapRecNoByRecordID(const TZORPageItemID& RecordID) {
    // Bitmap numbers count from 0 and positions from 1: with slots 0, 1 and 3 live, slot 3 has
    // position 3 and bitmap number 2.
    const qint64 recNo = Records() ? Records()->GetTablePositionByRecordID(RecordID.PageNo) : -1;
    return recNo < 0 ? -1 : recNo - 1;
}

TZORPageItemID TZORMemoryTableData::GetRecordIDByBitmapRecNo(qint64 RecNo) {
    TZORPageItemID id;
    id.PageNo = Records() ? qint32(Records()->FindRecord(RecNo)) : -1;
    return id;
}

// ---- BLOB values --------------------------------------------------------------------------------

char* TZORMemoryTableData::BlobBlock(const char* RecordBuffer, qint32 FieldNo, int Code) const {
    // The record holds a handle, not a pointer, so one whose value is gone raises the caller's
    // error code and no freed memory is read.
    const auto it = FBlobs.find(GetBlobSlot(RecordBuffer, FieldNo));
    if (it == FBlobs.end()) throw EZORException(Code, NilMsg());
    return it->second;
}

// Takes over Block and writes its handle into the record. The value is pending until MarkStored
// sees it in a stored record; only pending values may be freed when the field is merely
// overwritten in a buffer.
void TZORMemoryTableData::StoreBlob(char* RecordBuffer, qint32 FieldNo, char* Block) {
    const quint64 handle = ++FLastBlobHandle;
    FBlobs.emplace(handle, Block);
    FPendingBlobs.insert(handle);
    SetBlobSlot(RecordBuffer, FieldNo, handle);
    SetNullFlag(false, FieldNo, RecordBuffer);
}

void TZORMemoryTableData::FreeBlobs() {
    for (auto& [handle, block] : FBlobs) {
        try {
            MemoryManager().FreeAndNillMem(block);
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
    }
    FBlobs.clear();
    FPendingBlobs.clear();
}

// Frees the value whether it is pending or stored, so the caller must know that no stored record
// still needs it. A null field has no value and is left alone.
void TZORMemoryTableData::ClearBLOBFieldInRecordBuffer(char* RecordBuffer, qint32 FieldNo) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (!FFieldManager || !FFieldManager->BlobFieldsPresent() || CheckNullFlag(FieldNo, RecordBuffer)) return;
    CheckBlobField(FieldNo, 10118);
    const auto it = FBlobs.find(GetBlobSlot(RecordBuffer, FieldNo));
    if (it == FBlobs.end()) throw EZORException(10118, NilMsg());
    MemoryManager().FreeAndNillMem(it->second);
    FPendingBlobs.erase(it->first);
    FBlobs.erase(it);
    SetBlobSlot(RecordBuffer, FieldNo, 0);
    SetNullFlag(true, FieldNo, RecordBuffer);
}

// Frees a value that is being replaced in a record buffer, but only if it was never stored. A
// stored value still belongs to the record in the table, and UpdateRecord frees it once the new
// version is in place. Callers pass 0 for a null field, which is not a pending handle.
void TZORMemoryTableData::ReleasePendingValue(quint64 Handle) {
    if (FPendingBlobs.erase(Handle) == 0) return;
    const auto it = FBlobs.find(Handle);
    if (it == FBlobs.end()) return;
    MemoryManager().FreeAndNillMem(it->second);
    FBlobs.erase(it);
}

// Called once the record is in the table; from then on its values can no longer be dropped by
// ReleasePendingValue.
void TZORMemoryTableData::MarkStored(const char* RecordBuffer) {
    if (FPendingBlobs.empty()) return;
    for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i)
        if (IsBLOBFieldType(FFieldDefs.ReadDef(i)->BaseFieldType()) && !CheckNullFlag(i, RecordBuffer))
            FPendingBlobs.erase(GetBlobSlot(RecordBuffer, i));
}

void TZORMemoryTableData::WriteBLOBFieldToRecordBuffer(TZORCursor* Cursor, qint32 FieldNo, TZORStream* BLOBStream) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (!BLOBStream || !BLOBStream->Modified()) return;
    CheckBlobField(FieldNo, 10118);
    char* record = Cursor->FCurrentRecordBuffer;
    TZORCompressedBLOBStream* compressed = ZORCompressedStreamOf(BLOBStream);
    const quint64 old = CheckNullFlag(FieldNo, record) ? 0 : GetBlobSlot(record, FieldNo);
    if (compressed->GetSize() == 0) {
        ReleasePendingValue(old);
        SetBlobSlot(record, FieldNo, 0);
        SetNullFlag(true, FieldNo, record);
        return;
    }
    TZORStream* container = compressed->CompressedStream();
    const qint64 size = container->GetSize();
    const qint32 numBlocks = qint32(compressed->BLOBDescriptor().NumBlocks);
    const qint64 uncompressed = compressed->GetSize();
    char* block = static_cast<char*>(MemoryManager().GetMem(BlobHeaderSize + size));
    const qint64 position = container->GetPosition();
    container->SetPosition(0);
    const qint64 got = container->Read(block + BlobHeaderSize, size);
    container->SetPosition(position);
    if (got != size) {
        MemoryManager().FreeAndNillMem(block);
        throw EZORException(
            10117,
            QStringLiteral("Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"),
            {qint64(0), size, size, got});
    }
    std::memcpy(block, &numBlocks, 4);
    std::memcpy(block + 4, &uncompressed, 8);
    // The old value goes only now that the new block is complete, so a failure above leaves the
    // field as it was.
    ReleasePendingValue(old);
    StoreBlob(record, FieldNo, block);
}

// Writing from scratch, a missing record and a null field all start with an empty stream;
// otherwise the stream is given the compressed data in the field's block. Each call returns a
// newly made object.
TZORStream* TZORMemoryTableData::InternalCreateBlobStream(TZORCursor* Cursor, bool, qint32 FieldNo,
                                                          TZORBLOBOpenMode OpenMode) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    CheckBlobField(FieldNo, 10118);
    const TZORFieldDef* field = FFieldDefs.ReadDef(FieldNo);
    const char* record = Cursor ? Cursor->FCurrentRecordBuffer : nullptr;
    if (OpenMode == bomWrite || !record || CheckNullFlag(FieldNo, record))
        return new TZORBLOBValueStream(field, true, nullptr, 0, 0, 0);
    const char* block = BlobBlock(record, FieldNo, 10112);
    qint32 numBlocks = 0;
    qint64 uncompressed = 0;
    std::memcpy(&numBlocks, block, 4);
    std::memcpy(&uncompressed, block + 4, 8);
    const qint64 size = MemoryManager().GetMemoryBufferSize(block) - BlobHeaderSize;
    return new TZORBLOBValueStream(field, true, block + BlobHeaderSize, size, numBlocks, uncompressed);
}

// Hands out the value still compressed, in a copy that belongs to the caller, so it outlasts later
// changes to the field. A null field gives a zeroed descriptor and a null pointer.
void TZORMemoryTableData::GetDirectBlobData(TZORCursor*, qint32 FieldNo, char* RecordBuffer,
                                            TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    BLOBDescriptor = {};
    pBlobData = nullptr;
    if (CheckNullFlag(FieldNo, RecordBuffer)) return;
    CheckBlobField(FieldNo, 10118);
    const char* block = BlobBlock(RecordBuffer, FieldNo, 10511);
    std::memcpy(&BLOBDescriptor.NumBlocks, block, 4);
    std::memcpy(&BLOBDescriptor.UncompressedSize, block + 4, 8);
    BLOBDescriptor.CompressedSize = MemoryManager().GetMemoryBufferSize(block) - BlobHeaderSize;
    if (BLOBDescriptor.CompressedSize > 0) {
        pBlobData = static_cast<char*>(MemoryManager().GetMem(BLOBDescriptor.CompressedSize));
        std::memcpy(pBlobData, block + BlobHeaderSize, size_t(BLOBDescriptor.CompressedSize));
    }
}

// Counterpart of GetDirectBlobData: takes compressed bytes as they are and copies them, so
// pBlobData stays with the caller. A compressed size of 0 or less sets the field to null.
void TZORMemoryTableData::SetDirectBlobData(TZORCursor*, qint32 FieldNo, char* RecordBuffer,
                                            TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    CheckBlobField(FieldNo, 10118);
    const quint64 old = CheckNullFlag(FieldNo, RecordBuffer) ? 0 : GetBlobSlot(RecordBuffer, FieldNo);
    if (BLOBDescriptor.CompressedSize <= 0) {
        ReleasePendingValue(old);
        SetBlobSlot(RecordBuffer, FieldNo, 0);
        SetNullFlag(true, FieldNo, RecordBuffer);
        return;
    }
    if (!pBlobData) throw EZORException(10511, NilMsg());
    char* block = static_cast<char*>(MemoryManager().GetMem(BlobHeaderSize + BLOBDescriptor.CompressedSize));
    std::memcpy(block, &BLOBDescriptor.NumBlocks, 4);
    std::memcpy(block + 4, &BLOBDescriptor.UncompressedSize, 8);
    std::memcpy(block + BlobHeaderSize, pBlobData, size_t(BLOBDescriptor.CompressedSize));
    ReleasePendingValue(old);
    StoreBlob(RecordBuffer, FieldNo, block);
}

// ---- records ------------------------------------------------------------------------------------

bool TZORMemoryTableData::InsertRecord(TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    TZORMemoryRecordManager* records = Records();
    if (!records) throw EZORException(10010, NilMsg());
    if (!Cursor->FCurrentRecordBuffer) throw EZORException(10018, NilMsg());
    const qint32 session = SessionIDOf(Cursor);
    // The slot comes first, because AddRecord sets the CurrentRecordID that the cursor carries
    // into the index manager. The BLOB values count as stored only after the indexes have accepted
    // the record; if they refuse, the values stay pending.
    if (!records->AddRecord(session, Cursor->FCurrentRecordBuffer, Cursor->CurrentRecordID)) return false;
    {
        const auto cleanUp = ZOROnThrow([&] {
            // The indexes refused the record: it must not stay where no index can find it.
            records->DeleteRecord(session, Cursor->CurrentRecordID);
        });
        FIndexManager->InsertRecord(Cursor);
    }
    MarkStored(Cursor->FCurrentRecordBuffer);
    ShowOrHideInRecordBitmap(Cursor);
    Cursor->FirstPosition = Cursor->LastPosition = false;
    ApplyUnlessInTransaction(Cursor);
    return true;
}

// Reads the stored version, looks for a neighbour to stand on, then removes the record from the
// indexes, the bitmap and its slot, and frees its BLOB values last. A record that is already gone
// returns false before anything has changed.
bool TZORMemoryTableData::DeleteRecord(TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    TZORMemoryRecordManager* records = Records();
    if (!records) throw EZORException(10013, NilMsg());
    if (!Cursor->FCurrentRecordBuffer) throw EZORException(10018, NilMsg());
    const qint32 session = SessionIDOf(Cursor);
    const TZORPageItemID deleted = Cursor->CurrentRecordID;
    // The stored version names the BLOB values to free, whatever the cursor's buffer holds.
    TZORScopedBuffer stored(records->RecordBufferSize());
    {
        TZORNavigationInfo info;
        info.RecordID = deleted;
        info.RecordBuffer = stored.get();
        records->GetRecordBuffer(session, info);
        if (info.GetRecordResult != grrOK) return false;
    }
    // The record the cursor stands on afterwards: the next one in its view, else the prior one.
    bool haveNeighbour = false;
    TZORPageItemID neighbour;
    {
        char* position = Cursor->SavePosition();
        char* buffer = Cursor->FCurrentRecordBuffer;
        TZORScopedBuffer fresh(records->RecordBufferSize());
        // The search reads records into the cursor's buffer, so a spare one is put there to keep
        // the caller's data.
        Cursor->FCurrentRecordBuffer = fresh.get();
        const auto restore = ZORFinally([Cursor, buffer, &position] {
            Cursor->FCurrentRecordBuffer = buffer;
            Cursor->RestorePosition(position);
            Cursor->FreePosition(position);
        });
        if (GetRecordBuffer(Cursor, grmNext) == grrOK) {
            haveNeighbour = true;
        } else {
            // The failed step may have moved the cursor, so the search backwards starts from the
            // saved place again.
            Cursor->RestorePosition(position);
            haveNeighbour = GetRecordBuffer(Cursor, grmPrior) == grrOK;
        }
        neighbour = Cursor->CurrentRecordID;
    }
    // The index manager is told which record to remove through the cursor, which has to stand on
    // the deleted one.
    Cursor->CurrentRecordID = deleted;
    FIndexManager->DeleteRecord(Cursor);
    // Hidden while the record still has its slot, because record numbers shift once it is deleted.
    if (Cursor->RecordBitmap() && Cursor->RecordBitmap()->Active()) Cursor->RecordBitmap()->HideRecord(deleted);
    if (!records->DeleteRecord(session, deleted)) return false;
    ClearBLOBFieldsInRecordBuffer(stored.get());
    // Bits number records by record number, which a deletion shifts: the bitmap's table state is
    // left behind so that the next use rebuilds it.
    if (haveNeighbour) {
        Cursor->FirstPosition = Cursor->LastPosition = false;
        Cursor->CurrentRecordID = neighbour;
    } else {
        Cursor->FirstPosition = true;
        Cursor->LastPosition = false;
    }
    ApplyUnlessInTransaction(Cursor);
    return true;
}

bool TZORMemoryTableData::UpdateRecord(TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    TZORMemoryRecordManager* records = Records();
    if (!records) throw EZORException(10014, NilMsg());
    if (!Cursor->FCurrentRecordBuffer) throw EZORException(10017, NilMsg());
    const qint32 session = SessionIDOf(Cursor);
    TZORScopedBuffer stored(records->RecordBufferSize());
    TZORNavigationInfo info;
    info.RecordID = Cursor->CurrentRecordID;
    info.RecordBuffer = stored.get();
    records->GetRecordBuffer(session, info);
    // A record deleted meanwhile is not stored again, and its keys stay out of the indexes.
    if (info.GetRecordResult != grrOK) return false;
    // The index manager is called on both sides of the store: with true while the slot still holds
    // the old version, with false once the write has been tried.
    FIndexManager->UpdateRecord(Cursor, true);
    const bool ok = records->UpdateRecord(session, Cursor->FCurrentRecordBuffer, Cursor->CurrentRecordID);
    FIndexManager->UpdateRecord(Cursor, false);
    if (!ok) return false;
    MarkStored(Cursor->FCurrentRecordBuffer);
    // Values the new version no longer refers to are gone with the old version.
    if (FFieldManager->BlobFieldsPresent()) {
        for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i) {
            if (!IsBLOBFieldType(FFieldDefs.ReadDef(i)->BaseFieldType()) || CheckNullFlag(i, stored.get())) continue;
            // Handles tell whether a value was kept: if the field had 7 and still has 7 it stays,
            // while 9 or null means that 7 is freed.
            const quint64 old = GetBlobSlot(stored.get(), i);
            const bool kept = !CheckNullFlag(i, Cursor->FCurrentRecordBuffer) &&
                              GetBlobSlot(Cursor->FCurrentRecordBuffer, i) == old;
            if (!kept) ClearBLOBFieldInRecordBuffer(stored.get(), i);
        }
    }
    ShowOrHideInRecordBitmap(Cursor);
    ApplyUnlessInTransaction(Cursor);
    return true;
}

void TZORMemoryTableData::InternalSetRecNo(TZORCursor* Cursor, qint64 RecNo) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (!Records()) throw EZORException(10074, NilMsg());
    // RecNo counts from 1 and FindRecord from 0. A number without a record leaves the cursor where
    // it is.
    const qint64 slot = Records()->FindRecord(RecNo - 1);
    if (slot == -1) return;
    Cursor->CurrentRecordID.PageNo = qint32(slot);
    Cursor->CurrentRecordID.PageItemNo = 0;
}

qint64 TZORMemoryTableData::InternalGetRecNo(TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    if (!Records()) throw EZORException(10033, NilMsg());
    return Records()->GetTablePositionByRecordID(Cursor->CurrentRecordID.PageNo);
}

qint64 TZORMemoryTableData::InternalGetRecordCount(TZORCursor*) {
    return RecordCountOrRaise(10009);
}

// ---- TZORMemoryDatabaseData ---------------------------------------------------------------------

std::unique_ptr<TZORDatabaseData> CreateMemoryDatabaseData() {
    return std::make_unique<TZORMemoryDatabaseData>();
}

TZORMemoryDatabaseData::TZORMemoryDatabaseData() {
    FDatabaseName = QStringLiteral("MEMORY");
    // There is no page manager for the whole database; each memory table makes its own.
    FPageManager = nullptr;
}

// The base frees every table, each emptying itself first; a table still open by a cursor goes too,
// as the process is done with the database.
TZORMemoryDatabaseData::~TZORMemoryDatabaseData() = default;

void TZORMemoryDatabaseData::ConnectSession(TZORBaseSession* Session) {
    // Sessions of the memory database share the ID 0, set before the base class connects the
    // session.
    Session->SetSessionID(0);
    TZORDatabaseData::ConnectSession(Session);
}

TZORTableData* TZORMemoryDatabaseData::CreateTableData(TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    auto table = std::make_unique<TZORMemoryTableData>(this, 1000);
    if (Cursor) table->SetTableName(Cursor->TableName());
    return AddTableData(std::move(table));
}

qint32 TZORMemoryDatabaseData::GetNewObjectId() {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    return ++FLastObjectID;
}
