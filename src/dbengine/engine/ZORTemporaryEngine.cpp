#include "dbengine/engine/ZORTemporaryEngine.h"

#include "dbengine/codecs/ZORCompression.h"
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
#include "dbengine/engine/ZORTemporaryRecordManager.h"
#include "dbengine/storage/ZORTemporaryPageManager.h"
#include "platform/runtime/CriticalSection.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>

namespace {

const QString SeekMsg = QStringLiteral("Cannot set stream position to %d. Position = %d, Size = %d");
const QString ReadMsg =
    QStringLiteral("Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d");
const QString WriteMsg =
    QStringLiteral("Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d");
constexpr qint64 DescriptorSize = 20;
constexpr qint64 CopyChunk = 65536;

#pragma pack(push, 1)
struct TStoredDescriptor {
    qint32 NumBlocks;
    qint64 UncompressedSize;
    qint64 CompressedSize;
};
#pragma pack(pop)
static_assert(sizeof(TStoredDescriptor) == DescriptorSize);

void Write(TZORStream* Stream, const void* Data, qint64 Size, int Code) {
    const qint64 position = Stream->GetPosition();
    const qint64 put = Stream->Write(Data, Size);
    if (put != Size) throw EZORException(Code, WriteMsg, {position, Stream->GetSize(), Size, put});
}

void Read(TZORStream* Stream, void* Data, qint64 Size, int Code) {
    const qint64 position = Stream->GetPosition();
    const qint64 got = Stream->Read(Data, Size);
    if (got != Size) throw EZORException(Code, ReadMsg, {position, Stream->GetSize(), Size, got});
}

void Seek(TZORStream* Stream, qint64 Position, int Code) {
    const qint64 before = Stream->GetPosition();
    if (Stream->Seek(Position, soBeginning) != Position)
        throw EZORException(Code, SeekMsg, {Position, before, Stream->GetSize()});
}

}  // namespace

// ---- TZORTemporaryTableData ---------------------------------------------------------------------

TZORTemporaryTableData::TZORTemporaryTableData(TZORDatabaseData* aDatabaseData, qint32 RecordsPerPage,
                                               qint32 AllocRecordsBy)
    : TZORProcessTableData(aDatabaseData), FRecordsPerPage(RecordsPerPage), FAllocRecordsBy(AllocRecordsBy) {}

TZORTemporaryTableData::~TZORTemporaryTableData() {
    try {
        if (FRecordManager) EmptyStores();
        DeleteAllIndexes(nullptr);
        if (FPageManager) FPageManager->ApplyChanges(ZORDatabaseSessionID);
    } catch (...) {
    }
    FreeManagers();
    FPageManager = nullptr;
    FTemporaryPageManager.reset();
}

TZORTemporaryRecordManager* TZORTemporaryTableData::Records() const {
    return static_cast<TZORTemporaryRecordManager*>(FRecordManager.get());
}

void TZORTemporaryTableData::ApplyUnlessInTransaction(TZORCursor* Cursor) {
    if (!FPageManager) return;
    if (!Cursor || !Cursor->Session())
        FPageManager->ApplyChanges(ZORDatabaseSessionID);
    else if (!Cursor->Session()->InTransaction())
        FPageManager->ApplyChanges(Cursor->Session()->SessionID());
}

void TZORTemporaryTableData::CreateRecordManager() {
    FRecordsGeneration.fetch_add(1, std::memory_order_acq_rel);
    FRecordManager.reset();
    FRecordManager = std::make_unique<TZORTemporaryRecordManager>(GetRecordBufferSize(), FRecordsPerPage,
                                                                  FAllocRecordsBy, FDisableTempFiles,
                                                                  FMaxCachedRecordCount);
}

void TZORTemporaryTableData::CreateTable(TZORCursor* Cursor, TZORFieldDefs* FieldDefs, TZORIndexDefs* IndexDefs,
                                         TZORConstraintDefs* ConstraintDefs) {
    if (!FieldDefs || FieldDefs->GetCount() == 0)
        throw EZORException(10132, QStringLiteral("Error creating table - no fields were specified"));
    if (Cursor) {
        FTableName = Cursor->TableName();
        FDisableTempFiles = Cursor->DisableTempFiles();
    }
    // Whatever an earlier creation made reaches into the old page store: it goes with it.
    if (FRecordManager) EmptyStores();
    DeleteAllIndexes(nullptr);
    FreeManagers();
    FTemporaryPageManager = std::make_unique<TZORTemporaryPageManager>(FDisableTempFiles, FMaxMemoryPageCount);
    FPageManager = FTemporaryPageManager.get();
    CreateFieldManager(FieldDefs);
    CreateIndexManager(IndexDefs);
    CreateConstraintManager(ConstraintDefs);
    CreateRecordManager();
    if (Cursor) InitCursor(Cursor);
    CreateBLOBFile();
    FIndexManager->CreateIndexesByIndexDefs(Cursor);
    ApplyUnlessInTransaction(Cursor);
}

void TZORTemporaryTableData::CreateBLOBFile() {
    FBLOBFile.reset();
    if (!FFieldManager || !FFieldManager->BlobFieldsPresent()) return;
    if (FDisableTempFiles)
        FBLOBFile = std::make_unique<TZORMemoryStream>(nullptr, 1048576);
    else
        FBLOBFile = std::make_unique<TZORTemporaryStream>(false);
}

void TZORTemporaryTableData::DeleteBLOBFile() {
    FBLOBFile.reset();
}

void TZORTemporaryTableData::EmptyStores() {
    DeleteBLOBFile();
    TZORTableData::EmptyTable(nullptr);
    FRecordsGeneration.fetch_add(1, std::memory_order_acq_rel);
    if (FRecordManager) FRecordManager->Empty(ZORDatabaseSessionID);
    if (FPageManager) FPageManager->ApplyChanges(ZORDatabaseSessionID);
}

void TZORTemporaryTableData::EmptyTable(TZORCursor*) {
    EmptyStores();
    // The emptied table takes values again, as a newly created one does.
    CreateBLOBFile();
}

void TZORTemporaryTableData::DeleteIndex(qint32 IndexID, TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FDatabaseData->CSect());
    TZORTableData::DeleteIndex(IndexID, Cursor);
    ApplyUnlessInTransaction(Cursor);
}

qint64 TZORTemporaryTableData::GetBitmapRecNoByRecordID(const TZORPageItemID& RecordID) {
    return qint64(ZORTemporaryRecNo(RecordID));
}

TZORPageItemID TZORTemporaryTableData::GetRecordIDByBitmapRecNo(qint64 RecNo) {
    return ZORTemporaryRecordID(quint64(RecNo));
}

// ---- BLOB values --------------------------------------------------------------------------------

qint64 TZORTemporaryTableData::AppendValue(const TZORPartialTemporaryBLOBDescriptor& Descriptor, const char* Data,
                                           TZORStream* Stream, int SeekCode, int WriteCode) {
    TZORStream* file = FBLOBFile.get();
    const qint64 end = file->GetSize();
    Seek(file, end, SeekCode);
    const TStoredDescriptor stored{Descriptor.NumBlocks, Descriptor.UncompressedSize, Descriptor.CompressedSize};
    // A value written in part is not left behind for the next append to follow.
    const auto truncate = ZOROnThrow([file, end] { file->SetSize(end); });
    Write(file, &stored, DescriptorSize, WriteCode);
    if (Data) {
        Write(file, Data, Descriptor.CompressedSize, WriteCode);
    } else {
        QByteArray chunk(int(std::min(CopyChunk, std::max<qint64>(Descriptor.CompressedSize, 1))), '\0');
        for (qint64 done = 0; done < Descriptor.CompressedSize;) {
            const qint64 n = std::min<qint64>(chunk.size(), Descriptor.CompressedSize - done);
            Read(Stream, chunk.data(), n, WriteCode);
            Write(file, chunk.constData(), n, WriteCode);
            done += n;
        }
    }
    return end;
}

TZORPartialTemporaryBLOBDescriptor TZORTemporaryTableData::ReadDescriptor(qint64 Offset, int SeekCode, int ReadCode) {
    TZORStream* file = FBLOBFile.get();
    if (Offset < 0 || Offset > file->GetSize()) throw EZORException(SeekCode, SeekMsg, {Offset, file->GetPosition(), file->GetSize()});
    Seek(file, Offset, SeekCode);
    TStoredDescriptor stored{};
    Read(file, &stored, DescriptorSize, ReadCode);
    // The sizes are checked against the file before anything is allocated for them.
    if (stored.CompressedSize < 0 || stored.UncompressedSize < 0 || stored.NumBlocks < 0 ||
        stored.CompressedSize > file->GetSize() - file->GetPosition())
        ZORRaiseCorruptDatabase();
    TZORPartialTemporaryBLOBDescriptor d;
    d.NumBlocks = stored.NumBlocks;
    d.UncompressedSize = stored.UncompressedSize;
    d.CompressedSize = stored.CompressedSize;
    return d;
}

void TZORTemporaryTableData::WriteBLOBFieldToRecordBuffer(TZORCursor* Cursor, qint32 FieldNo,
                                                          TZORStream* BLOBStream) {
    if (!FBLOBFile) throw EZORException(10144, NilMsg());
    if (!BLOBStream || !BLOBStream->Modified()) return;
    CheckBlobField(FieldNo, 10140);
    char* record = Cursor->FCurrentRecordBuffer;
    TZORCompressedBLOBStream* compressed = ZORCompressedStreamOf(BLOBStream);
    if (compressed->GetSize() == 0) {
        SetNullFlag(true, FieldNo, record);
        return;
    }
    TZORStream* container = compressed->CompressedStream();
    TZORPartialTemporaryBLOBDescriptor d;
    d.NumBlocks = qint32(compressed->BLOBDescriptor().NumBlocks);
    d.UncompressedSize = compressed->GetSize();
    d.CompressedSize = compressed->GetCompressedSize();
    const qint64 position = container->GetPosition();
    container->SetPosition(0);
    qint64 offset = 0;
    {
        const auto back = ZORFinally([container, position] { container->SetPosition(position); });
        offset = AppendValue(d, nullptr, container, 10422, 10145);
    }
    SetBlobSlot(record, FieldNo, quint64(offset));
    SetNullFlag(false, FieldNo, record);
}

TZORStream* TZORTemporaryTableData::InternalCreateBlobStream(TZORCursor* Cursor, bool ToInsert, qint32 FieldNo,
                                                             TZORBLOBOpenMode OpenMode) {
    if (!FBLOBFile) throw EZORException(10140, NilMsg());
    CheckBlobField(FieldNo, 10140);
    const TZORFieldDef* field = FFieldDefs.GetDef(FieldNo);
    const char* record = Cursor ? Cursor->FCurrentRecordBuffer : nullptr;
    if (ToInsert || OpenMode == bomWrite || !record || CheckNullFlag(FieldNo, record))
        return new TZORBLOBValueStream(field, FDisableTempFiles, nullptr, 0, 0, 0);
    const TZORPartialTemporaryBLOBDescriptor d = ReadDescriptor(qint64(GetBlobSlot(record, FieldNo)), 10141, 10142);
    QByteArray stored(int(d.CompressedSize), '\0');
    Read(FBLOBFile.get(), stored.data(), d.CompressedSize, 10142);
    return new TZORBLOBValueStream(field, FDisableTempFiles, stored.constData(), d.CompressedSize, d.NumBlocks,
                                   d.UncompressedSize);
}

void TZORTemporaryTableData::GetDirectBlobData(TZORCursor*, qint32 FieldNo, char* RecordBuffer,
                                               TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) {
    BLOBDescriptor = {};
    pBlobData = nullptr;
    if (CheckNullFlag(FieldNo, RecordBuffer)) return;
    if (!FBLOBFile) throw EZORException(10506, NilMsg());
    CheckBlobField(FieldNo, 10140);
    const qint64 remembered = FBLOBFile->GetPosition();
    BLOBDescriptor = ReadDescriptor(qint64(GetBlobSlot(RecordBuffer, FieldNo)), 10509, 10510);
    if (BLOBDescriptor.CompressedSize > 0) {
        pBlobData = static_cast<char*>(MemoryManager().GetMem(BLOBDescriptor.CompressedSize));
        const auto free = ZOROnThrow([&pBlobData] { MemoryManager().FreeAndNillMem(pBlobData); });
        Read(FBLOBFile.get(), pBlobData, BLOBDescriptor.CompressedSize, 10510);
    }
    FBLOBFile->SetPosition(remembered);
}

void TZORTemporaryTableData::SetDirectBlobData(TZORCursor* Cursor, qint32 FieldNo, char* RecordBuffer,
                                               TZORPartialTemporaryBLOBDescriptor& BLOBDescriptor, char*& pBlobData) {
    if (!FBLOBFile) throw EZORException(10506, NilMsg());
    CheckBlobField(FieldNo, 10140);
    char* record = Cursor && Cursor->FCurrentRecordBuffer ? Cursor->FCurrentRecordBuffer : RecordBuffer;
    if (BLOBDescriptor.UncompressedSize == 0) {
        SetNullFlag(true, FieldNo, record);
        return;
    }
    if (BLOBDescriptor.CompressedSize < 0 || (BLOBDescriptor.CompressedSize > 0 && !pBlobData))
        throw EZORException(10506, NilMsg());
    const qint64 offset = AppendValue(BLOBDescriptor, pBlobData ? pBlobData : "", nullptr, 10507, 10508);
    SetBlobSlot(record, FieldNo, quint64(offset));
    SetNullFlag(false, FieldNo, record);
}

// ---- records ------------------------------------------------------------------------------------

bool TZORTemporaryTableData::InsertRecord(TZORCursor* Cursor) {
    if (!FRecordManager) throw EZORException(10134, NilMsg());
    if (!Cursor->FCurrentRecordBuffer) throw EZORException(10135, NilMsg());
    try {
        TZORPageItemID id;
        if (!FRecordManager->AddRecord(SessionIDOf(Cursor), Cursor->FCurrentRecordBuffer, id)) return false;
        Cursor->CurrentRecordID = id;
    } catch (const std::exception&) {
        return false;
    }
    ShowOrHideInRecordBitmap(Cursor);
    FIndexManager->InsertRecord(Cursor);
    Cursor->FirstPosition = Cursor->LastPosition = false;
    if (Cursor->Session() && !Cursor->Session()->InTransaction()) FPageManager->ApplyChanges(Cursor->Session()->SessionID());
    return true;
}

bool TZORTemporaryTableData::DeleteRecord(TZORCursor*) {
    return false;
}

bool TZORTemporaryTableData::UpdateRecord(TZORCursor*) {
    return false;
}

void TZORTemporaryTableData::InternalSetRecNo(TZORCursor* Cursor, qint64 RecNo) {
    if (!FRecordManager) throw EZORException(10136, NilMsg());
    Cursor->CurrentRecordID = ZORTemporaryRecordID(quint64(RecNo <= 1 ? 0 : RecNo - 1));
}

qint64 TZORTemporaryTableData::InternalGetRecNo(TZORCursor* Cursor) {
    if (!FRecordManager) throw EZORException(10137, NilMsg());
    return qint64(ZORTemporaryRecNo(Cursor->CurrentRecordID)) + 1;
}

qint64 TZORTemporaryTableData::InternalGetRecordCount(TZORCursor*) {
    return RecordCountOrRaise(10133);
}

// ---- TZORTemporaryDatabaseData ------------------------------------------------------------------

std::unique_ptr<TZORDatabaseData> CreateTemporaryDatabaseData() {
    return std::make_unique<TZORTemporaryDatabaseData>();
}

TZORTemporaryDatabaseData::TZORTemporaryDatabaseData() {
    FDatabaseName = QStringLiteral("TEMP");
    FPageManager = nullptr;
}

// The base frees every table, each emptying itself first.
TZORTemporaryDatabaseData::~TZORTemporaryDatabaseData() = default;

TZORTableData* TZORTemporaryDatabaseData::CreateTableData(TZORCursor* Cursor) {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    auto table = std::make_unique<TZORTemporaryTableData>(this, 10, 1000);
    if (Cursor) table->SetTableName(Cursor->TableName());
    return AddTableData(std::move(table));
}

qint32 TZORTemporaryDatabaseData::GetNewObjectId() {
    kv::rt::TCriticalSectionGuard guard(FCSect);
    return ++FLastObjectID;
}
