#pragma once

// A database reached the way the engine's components reach it: a local session connected to a
// disk database file, and a cursor that opens a table through the shared table data and inserts,
// edits and deletes records with the table and record locks a multi-user cursor takes. It drives
// the table data directly, below the engine's cursor, so that tests reach the back end's own
// operations (BLOB streams, record buffers) one at a time.

#include "dbengine/EngineTestSupport.h"
#include "support/TempDir.h"
#include "dbengine/codecs/ZORCompression.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORDiskBlobManager.h"
#include "dbengine/engine/ZORDiskDatabaseData.h"
#include "dbengine/engine/ZORDiskTableData.h"
#include "dbengine/engine/ZORFieldManager.h"
#include "dbengine/engine/ZORIndexManager.h"
#include "dbengine/engine/ZORLocalSession.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace localtest {

// A temporary folder and an engine without databases from earlier tests, before and after.
class TLocalEngineTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ResetZORLocalSession();
    }
    void TearDown() override { ResetZORLocalSession(); }
};

// Waits short enough for tests; the engine's own defaults are minutes.
inline void ShortWaits(TZORLocalSession& Session) {
    Session.SetOpenTryCount(25);
    Session.SetOpenDelayMS(20);
}

inline std::unique_ptr<TZORLocalSession> NewSession(const QString& File, bool MultiUser,
                                                    const QString& SessionName = QStringLiteral("Default")) {
    auto session = std::make_unique<TZORLocalSession>();
    session->SetDatabaseName(QStringLiteral("db"));
    session->SetDatabaseFileName(File);
    session->SetMultiUser(MultiUser);
    session->SetSessionName(SessionName);
    session->SetMaxSessionCount(16);
    ShortWaits(*session);
    return session;
}

inline void CreateDatabase(const QString& File, const QByteArray& Password = {}, qint32 PageSize = 4096) {
    std::unique_ptr<TZORLocalSession> session = NewSession(File, false);
    session->SetPassword(TZORPassword(Password));
    session->SetPageSize(PageSize);
    session->CreateDatabase();
}

inline TZORDiskDatabaseData* DiskData(TZORLocalSession& Session) {
    return dynamic_cast<TZORDiskDatabaseData*>(Session.DatabaseData());
}

// A cursor over one table of one session, in physical order.
class TTableCursor : public enginetest::TStubCursor {
public:
    TTableCursor(TZORLocalSession* Session, const QString& TableName) {
        FSession = Session;
        FTableName = TableName;
    }
    ~TTableCursor() override {
        try {
            if (FTable) Close();
        } catch (...) {
        }
    }

    TZORDiskDatabaseData* Database() const { return DiskData(*static_cast<TZORLocalSession*>(FSession)); }
    TZORDiskTableData* TableData() const { return FTable; }

    void Create(TZORFieldDefs* Fields, TZORIndexDefs* Indexes = nullptr, TZORConstraintDefs* Constraints = nullptr) {
        auto* table = static_cast<TZORDiskTableData*>(Database()->FindOrCreateTableData(this));
        try {
            table->CreateTable(this, Fields, Indexes, Constraints);
        } catch (...) {
            TZORDiskTableData::FreeIfNoCursorsConnected(table);
            throw;
        }
        TZORDiskTableData::FreeIfNoCursorsConnected(table);
    }

    void Open(bool Exclusive = false) {
        FExclusive = Exclusive;
        FTable = static_cast<TZORDiskTableData*>(Database()->FindOrCreateTableData(this));
        ShortenLockWaits(FTable);
        try {
            FTable->OpenTable(this);
        } catch (...) {
            TZORDiskTableData::FreeIfNoCursorsConnected(FTable);
            FTable = nullptr;
            throw;
        }
        FIsOpen = true;
        FFieldDefs.Assign(&FTable->FieldDefs());
        FIndexDefs.Assign(&FTable->IndexManager()->IndexDefs());
        FConstraintDefs.Assign(&FTable->ConstraintManager()->ConstraintDefs());
        FRecordBufferSize = FTable->FieldDefs().GetMemoryRecordBufferSize();
        FTable->InitCursor(this);
        FCurrentRecordBuffer = AllocateRecordBuffer();
        FEditRecordBuffer = AllocateRecordBuffer();
        FirstPosition = true;
        LastPosition = false;
    }

    void Close() {
        if (!FTable) return;
        FTable->ClearModifiedBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
        FTable->ClearModifiedBLOBFieldsInRecordBuffer(FEditRecordBuffer);
        FreeRecordBuffer(FCurrentRecordBuffer);
        FreeRecordBuffer(FEditRecordBuffer);
        TZORDiskTableData* table = FTable;
        FTable = nullptr;
        FIsOpen = false;
        table->CloseTable(this);
        TZORDiskTableData::FreeIfNoCursorsConnected(table);
    }

    // A record to fill: every field null.
    void StartInsert() {
        FTable->ClearModifiedBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
        std::memset(FCurrentRecordBuffer, 0, size_t(FRecordBufferSize));
        for (qint32 i = 0; i < FFieldDefs.GetCount(); ++i) SetNullFlag(true, i, FCurrentRecordBuffer);
    }
    // The current record, kept as it is stored for the edit.
    void StartEdit() { std::memcpy(FEditRecordBuffer, FCurrentRecordBuffer, size_t(FRecordBufferSize)); }

    void Set(const QString& Field, const QVariant& Value) { Set(FieldNo(Field), Value); }
    // By position, for callers that look the number up once.
    void Set(qint32 Field, const QVariant& Value) {
        TZORVariant v;
        if (Value.isNull())
            v.SetNull();
        else
            v.SetDataAsVariant(Value);
        SetFieldValue(&v, Field, true);
    }
    QVariant Get(const QString& Field) const {
        TZORVariant v;
        GetFieldValue(&v, FieldNo(Field), true);
        return v.GetIsNull() ? QVariant() : v.GetDataAsVariant();
    }
    qint32 FieldNo(const QString& Field) const {
        const qint32 no = FFieldDefs.GetDefNumberByName(Field);
        if (no < 0) throw std::logic_error("no such field");
        return no;
    }

    void SetBlob(const QString& Field, const QByteArray& Value) { SetBlob(FieldNo(Field), Value); }
    void SetBlob(qint32 Field, const QByteArray& Value) {
        std::unique_ptr<TZORStream> stream(FTable->InternalCreateBlobStream(this, true, Field, bomWrite));
        if (Value.isEmpty())
            stream->SetSize(0);
        else
            stream->Write(Value.constData(), Value.size());
        FTable->WriteBLOBFieldToRecordBuffer(this, Field, stream.get());
    }
    // The field's value; a null value reads as empty.
    QByteArray GetBlob(const QString& Field) { return GetBlob(FieldNo(Field)); }
    QByteArray GetBlob(qint32 Field) {
        std::unique_ptr<TZORStream> stream(FTable->InternalCreateBlobStream(this, false, Field, bomRead));
        // Every byte kept is read over; what a short read leaves is cut off below.
        QByteArray out(qsizetype(stream->GetSize()), Qt::Uninitialized);
        stream->SetPosition(0);
        qint64 at = 0;
        while (at < out.size()) {
            const qint64 got = stream->Read(out.data() + at, out.size() - at);
            if (got <= 0) break;
            at += got;
        }
        out.truncate(qsizetype(at));
        FTable->ClearBLOBFieldInRecordBuffer(FCurrentRecordBuffer, Field);
        return out;
    }

    // Post as the engine's cursor does: in multi-user use the table's write lock for the store.
    void PostInsert() {
        const qint32 session = FSession->SessionID();
        const bool locked = WriteLock();
        try {
            FTable->FieldManager()->ApplyAutoincsToRecordBuffer(FSession, FCurrentRecordBuffer);
            FTable->ConstraintManager()->CheckConstraints(session, FCurrentRecordBuffer, nullptr, true, {}, true, true);
            if (!FTable->InsertRecord(this)) throw EZORException(1, QStringLiteral("record refused"));
        } catch (...) {
            if (locked) WriteUnlock();
            throw;
        }
        if (locked) WriteUnlock();
    }
    void PostUpdate() {
        const qint32 session = FSession->SessionID();
        const bool locked = WriteLock();
        try {
            FTable->ConstraintManager()->CheckConstraints(session, FCurrentRecordBuffer, FEditRecordBuffer, false,
                                                         CurrentRecordID, true, true);
            if (!FTable->UpdateRecord(this)) throw EZORException(1, QStringLiteral("update refused"));
        } catch (...) {
            if (locked) WriteUnlock();
            throw;
        }
        if (locked) WriteUnlock();
    }
    void Delete() {
        const bool locked = WriteLock();
        try {
            if (!FTable->DeleteRecord(this)) throw EZORException(1, QStringLiteral("delete refused"));
        } catch (...) {
            if (locked) WriteUnlock();
            throw;
        }
        if (locked) WriteUnlock();
    }

    TZORGetRecordResult GetRecordBuffer(TZORGetRecordMode Mode) override {
        return FTable->GetRecordBuffer(this, Mode);
    }
    void InternalFirst() override {
        FirstPosition = true;
        LastPosition = false;
    }
    void InternalLast() override {
        FirstPosition = false;
        LastPosition = true;
    }
    qint64 GetRecordCount() override { return FTable->InternalGetRecordCount(this); }
    bool First() {
        InternalFirst();
        return GetRecordBuffer(grmNext) == grrOK;
    }
    bool Next() { return GetRecordBuffer(grmNext) == grrOK; }
    // Positions on the first record whose field holds Value.
    bool Find(const QString& Field, const QVariant& Value) {
        for (bool ok = First(); ok; ok = Next())
            if (Get(Field) == Value) return true;
        return false;
    }

    // Lock waits of tests; the engine's are minutes.
    static void ShortenLockWaits(TZORDiskTableData* Table) {
        Table->FOpenLockTryCount = 10;
        Table->FOpenLockDelayMS = 20;
    }

private:
    bool WriteLock() {
        if (!Database()->MultiUser()) return false;
        const TZORLockType type = FSession->InTransaction() ? ltXIRW : ltRW;
        if (!FTable->LockTable(FSession->SessionID(), type, 2250, 40, true))
            throw EZORException(2, QStringLiteral("table lock refused"));
        return true;
    }
    void WriteUnlock() {
        const TZORLockType type = FSession->InTransaction() ? ltXIRW : ltRW;
        // Inside a transaction the lock stays until the transaction ends.
        if (!FSession->InTransaction()) FTable->UnlockTable(FSession->SessionID(), type, false);
    }

    TZORDiskTableData* FTable = nullptr;
};

// Each record of the table in physical order as text: every field's stored bytes (BLOB fields:
// the value's hash and size), so that two reads of the same data compare equal.
inline QStringList Dump(TTableCursor& Cursor) {
    QStringList rows;
    for (bool ok = Cursor.First(); ok; ok = Cursor.Next()) {
        QStringList fields;
        for (qint32 i = 0; i < Cursor.FieldDefs().GetCount(); ++i) {
            const TZORFieldDef* def = Cursor.FieldDefs().GetDef(i);
            if (CheckNullFlag(i, Cursor.FCurrentRecordBuffer)) {
                fields << QStringLiteral("NULL");
            } else if (IsBLOBFieldType(def->AdvancedFieldType())) {
                const QByteArray value = Cursor.GetBlob(def->Name());
                fields << QString::number(value.size()) + QLatin1Char(':') +
                              QString::fromLatin1(QCryptographicHash::hash(value, QCryptographicHash::Sha1).toHex());
            } else {
                fields << QString::fromLatin1(
                    QByteArray(Cursor.FCurrentRecordBuffer + def->MemoryOffset(), def->MemoryDataSize()).toHex());
            }
        }
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

inline TZORFieldDef* AddField(TZORFieldDefs& Defs, const QString& Name, TZORAdvancedFieldType Type, qint32 Size = 0,
                              TZORCompressionAlgorithm Compression = acaNone) {
    TZORFieldDef* def = Defs.AddCreated();
    def->SetName(Name);
    def->SetFieldDefDataType(Type, Size);
    def->SetBLOBCompressionAlgorithm(Compression);
    def->SetBLOBCompressionMode(Compression == acaNone ? 0 : 1);
    return def;
}

inline TZORIndexDef* AddIndex(TZORIndexDefs& Defs, const QString& Name, const QStringList& Fields, bool Unique = false) {
    TZORIndexDef* def = Defs.AddCreated();
    def->SetName(Name);
    QStringList asc, cases;
    for (qsizetype i = 0; i < Fields.size(); ++i) {
        asc << QStringLiteral("ASC");
        cases << QStringLiteral("CASE");
    }
    def->AssignByNames(Fields, asc, cases);
    def->SetUnique(Unique);
    return def;
}

}  // namespace localtest
