#pragma once

// A disk table made of the engine's own parts on a real database file: the field, record, BLOB,
// index and constraint managers over a disk page manager, with the insert, update and delete steps
// the table data performs in the order it performs them. Tests of those parts use it where a part
// needs its neighbours.

#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORMemory.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORDiskBlobManager.h"
#include "dbengine/engine/ZORDiskRecordManager.h"
#include "dbengine/engine/ZORFieldManager.h"
#include "dbengine/engine/ZORIndexManager.h"
#include "dbengine/engine/ZORSession.h"
#include "dbengine/storage/ZORDiskPageManager.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace disktest {

using enginetest::Unused;

// A disk page manager whose next page additions can be made to fail, as a full disk would.
class TFailingPageManager : public TZORDiskPageManager {
public:
    void InternalAddPage(TZORPage* Page) override {
        if (FailAt > 0 && --FailAt == 0) throw EZORException(20064, QStringLiteral("Invalid page number"));
        TZORDiskPageManager::InternalAddPage(Page);
    }
    int FailAt = 0;  // the FailAt-th next addition fails; 0: none
};

class TTestSession : public TZORBaseSession {
public:
    explicit TTestSession(qint32 SessionID = 1) { FSessionID = SessionID; }
    bool GetConnected() override { return true; }
    void SetConnected(bool) override {}
    bool GetSuppressDBHeaderErrors() override { return false; }
    void SetSuppressDBHeaderErrors(bool) override {}
    void CreateDatabase() override {}
    void DeleteDatabase() override {}
    void RenameDatabase(const QString&) override {}
    void GetTablesList(QStringList&) override {}
    bool TableExists(const QString&) override { return false; }
    void StartTransaction() override {}
    void Commit(bool) override {}
    void Rollback() override {}
    void FlushBuffers() override {}
};

// Object ids from the database file, as the disk back end hands them out.
class TTestDatabaseData : public TZORDatabaseData {
public:
    explicit TTestDatabaseData(TZORDiskPageManager* PageManager) { FPageManager = PageManager; }
    TZORTableData* CreateTableData(TZORCursor*) override { Unused(); }
    qint32 GetNewObjectId() override { return static_cast<TZORDiskPageManager*>(FPageManager)->GetNextObjectID(); }
};

class TDiskTable;

// A cursor of one session on the table: it carries the record buffers and walks in physical order.
class TTableCursor : public enginetest::TStubCursor {
public:
    TTableCursor(TDiskTable* Table, TZORBaseSession* Session);
    ~TTableCursor() override;

    TZORGetRecordResult GetRecordBuffer(TZORGetRecordMode Mode) override;
    void InternalFirst() override {
        FirstPosition = true;
        LastPosition = false;
    }

    TDiskTable* FTable;
};

class TDiskTable : public enginetest::TStubTableData {
public:
    TDiskTable(TZORDatabaseData* Database, const QString& Name) : TStubTableData(Database) {
        FTableName = Name;
        FPageManager = Database->PageManager();
    }
    ~TDiskTable() override {
        // Every cache entry of a BLOB value must be gone by the time the table closes.
        if (BlobManager) {
            EXPECT_EQ(BlobManager->CacheCount(), 0) << "BLOB cache entries left";
        }
    }

    TZORFieldDef* AddField(const QString& Name, TZORAdvancedFieldType Type, qint32 Size = 0) {
        TZORFieldDef* def = FFieldDefs.AddCreated();
        def->SetName(Name);
        def->SetFieldDefDataType(Type, Size);
        def->SetObjectID(FDatabaseData->GetNewObjectId());
        return def;
    }

    // Builds the managers once the fields are defined; Create makes new page indexes.
    void Start(qint32 SessionID, bool Create) {
        FFieldDefs.RecalcFieldOffsets();
        auto* fields = new TZORBaseFieldManager(this);
        FFieldManager = TZOROwned<TZORBaseFieldManager>(fields, [](TZORBaseFieldManager* p) { delete p; });
        fields->InitLastAutoIncValues();
        auto records = std::make_unique<TZORDiskRecordManager>(FPageManager, fields, TableID);
        records->Init(FFieldDefs.GetMemoryRecordBufferSize(), FFieldDefs.GetDiskRecordBufferSize(),
                      FFieldDefs.GetCount());
        Records = records.get();
        FRecordManager = std::move(records);
        BlobManager = std::make_unique<TZORDiskBlobManager>(FPageManager, fields, Records);
        FIndexManager = TZOROwned<TZORBaseIndexManager>(new TZORBaseIndexManager(this, nullptr),
                                                        [](TZORBaseIndexManager* p) { delete p; });
        FConstraintManager = TZOROwned<TZORBaseConstraintManager>(new TZORBaseConstraintManager(this),
                                                                  [](TZORBaseConstraintManager* p) { delete p; });
        if (Create) {
            Records->CreateRecordPageIndex(SessionID);
            BlobManager->CreateBlobPageIndex(SessionID);
        }
    }

    // The table's metadata and most-updated state, in the order the table files keep them.
    void Save(TZORStream* Metadata, std::vector<char>& MostUpdated) const {
        FFieldManager->SaveMetadata(Metadata);
        FIndexManager->SaveMetadata(Metadata);
        FConstraintManager->SaveMetadata(Metadata);
        Records->SaveMetadata(Metadata);
        BlobManager->SaveMetadata(Metadata);
        MostUpdated.assign(size_t(8 + FFieldManager->MostUpdatedSize()), 0);
        qint32 offset = 0;
        Records->SaveMostUpdated(MostUpdated.data(), qint32(MostUpdated.size()), offset);
        FFieldManager->SaveMostUpdated(MostUpdated.data(), qint32(MostUpdated.size()), offset);
    }

    // Opens the table again from what Save kept.
    void Load(TZORStream* Metadata, const std::vector<char>& MostUpdated) {
        Metadata->SetPosition(0);
        FFieldDefs.LoadFromStream(Metadata);
        Start(ZORNoSession, false);
        FIndexManager->LoadMetadata(Metadata);
        FConstraintManager->LoadMetadata(Metadata);
        Records->LoadMetadata(Metadata);
        BlobManager->LoadMetadata(Metadata);
        qint32 offset = 0;
        Records->LoadMostUpdated(MostUpdated.data(), qint32(MostUpdated.size()), offset);
        FFieldManager->LoadMostUpdated(MostUpdated.data(), qint32(MostUpdated.size()), offset);
    }

    std::unique_ptr<TZORCursor> OpenTableCursor(TZORCursor* Cursor) override {
        return std::make_unique<TTableCursor>(this, Cursor->Session());
    }

    // The table data's insert: autoincrements, constraints, BLOB values, the record, its keys.
    bool InsertRecord(TZORCursor* Cursor) override {
        const qint32 session = Cursor->Session()->SessionID();
        FFieldManager->ApplyAutoincsToRecordBuffer(Cursor->Session(), Cursor->FCurrentRecordBuffer);
        FConstraintManager->CheckConstraints(session, Cursor->FCurrentRecordBuffer, nullptr, true, {}, true, true);
        std::vector<TZORBlobWrite> writes;
        BlobManager->WriteBlobs(session, Cursor->FCurrentRecordBuffer, writes);
        try {
            if (!Records->AddRecord(session, Cursor->FCurrentRecordBuffer, Cursor->CurrentRecordID))
                throw EZORException(1, QStringLiteral("refused"));
        } catch (...) {
            // A refused record leaves no BLOB value behind.
            BlobManager->UndoWriteBlobs(session, Cursor->FCurrentRecordBuffer, writes);
            throw;
        }
        try {
            FIndexManager->InsertRecord(Cursor);
        } catch (...) {
            // The indexes refused the record as a whole: the record and its values go too.
            Records->DeleteRecord(session, Cursor->CurrentRecordID);
            BlobManager->UndoWriteBlobs(session, Cursor->FCurrentRecordBuffer, writes);
            throw;
        }
        BlobManager->FinishWriteBlobs(session, writes);
        return true;
    }

    // The cursor's edit buffer holds the stored version, its current buffer the new one.
    bool UpdateRecord(TZORCursor* Cursor) override {
        const qint32 session = Cursor->Session()->SessionID();
        FConstraintManager->CheckConstraints(session, Cursor->FCurrentRecordBuffer, Cursor->FEditRecordBuffer,
                                             false, Cursor->CurrentRecordID, true, true);
        FIndexManager->UpdateRecord(Cursor, true);
        std::vector<TZORBlobWrite> writes;
        BlobManager->WriteBlobs(session, Cursor->FCurrentRecordBuffer, writes);
        if (!Records->UpdateRecord(session, Cursor->FCurrentRecordBuffer, Cursor->CurrentRecordID)) {
            // The stored record still refers to the old values: they stay, the new ones go.
            BlobManager->UndoWriteBlobs(session, Cursor->FCurrentRecordBuffer, writes);
            return false;
        }
        FIndexManager->UpdateRecord(Cursor, false);
        BlobManager->FinishWriteBlobs(session, writes);
        return true;
    }

    bool DeleteRecord(TZORCursor* Cursor) override {
        const qint32 session = Cursor->Session()->SessionID();
        FIndexManager->DeleteRecord(Cursor);
        BlobManager->DeleteBlobs(session, Cursor->FCurrentRecordBuffer);
        return Records->DeleteRecord(session, Cursor->CurrentRecordID);
    }

    qint32 TableID = 1000;
    TZORDiskRecordManager* Records = nullptr;
    std::unique_ptr<TZORDiskBlobManager> BlobManager;
};

// Which pages of the file the free-space maps mark as used, from page 1 on.
inline std::vector<bool> PageUsage(TZORDiskPageManager& PageManager) {
    std::vector<bool> used;
    TZORDatabaseFreeSpaceManager* fsm = PageManager.FreeSpaceManager();
    for (qint32 p = 1; p < PageManager.GetPageCount(); ++p) used.push_back(!fsm->IsMapPage(p) && fsm->GetPageUsageFromPFS(p));
    return used;
}

// The maps mark the same pages used; pages the file grew by since are free.
inline void ExpectSameUsage(const std::vector<bool>& Before, const std::vector<bool>& After) {
    for (size_t i = 0; i < std::max(Before.size(), After.size()); ++i) {
        const bool was = i < Before.size() && Before[i];
        const bool is = i < After.size() && After[i];
        EXPECT_EQ(is, was) << "page " << i + 1;
    }
}

inline TTableCursor::TTableCursor(TDiskTable* Table, TZORBaseSession* Session) : FTable(Table) {
    FSession = Session;
    FFieldDefs.Assign(&Table->FFieldDefs);
    FRecordBufferSize = Table->FFieldDefs.GetMemoryRecordBufferSize();
    FCurrentRecordBuffer = AllocateRecordBuffer();
    FEditRecordBuffer = AllocateRecordBuffer();
}

inline TTableCursor::~TTableCursor() {
    FreeRecordBuffer(FCurrentRecordBuffer);
    FreeRecordBuffer(FEditRecordBuffer);
}

inline TZORGetRecordResult TTableCursor::GetRecordBuffer(TZORGetRecordMode Mode) {
    TZORNavigationInfo info;
    info.GetRecordMode = Mode;
    info.RecordID = CurrentRecordID;
    info.FirstPosition = FirstPosition;
    info.LastPosition = LastPosition;
    info.RecordBuffer = FCurrentRecordBuffer;
    FTable->FRecordManager->GetRecordBuffer(FSession->SessionID(), info);
    if (info.GetRecordResult == grrOK) {
        CurrentRecordID = info.RecordID;
        FirstPosition = LastPosition = false;
    }
    return info.GetRecordResult;
}

}  // namespace disktest
