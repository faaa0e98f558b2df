/*
 * Gives back-end tests one small table, a cursor to drive it, and helpers that make rows, filters
 * and memo bytes. DefineTable fills the definitions a table is created from; then Attach sizes the
 * cursor's buffers from the table's layout and opens it. Fill lays a row out in such a buffer and
 * IntOf reads a number back, while WriteMemo and ReadMemo go through BLOB streams. The random
 * helpers draw from the caller's generator, so the same seed repeats the same rows and filters.
 */
#pragma once

// A table of a back end that keeps its own records (in-memory or temporary) with a cursor of one
// session over it: the table is made through the back end's CreateTable, records go in through the
// table data, and the cursor steps, counts and numbers records through the table data's searches,
// as the local cursor will.
//
// Table T: ID integer, A integer (may be null), S string(12), M memo (ZLIB). Indexes: IID on ID
// (unique), IA on A.

#include "DiskTableSupport.h"

#include "dbengine/codecs/ZORCompression.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZORRecordBitmap.h"
#include "dbengine/expr/ZORExpression.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace backendtest {

struct TRow {
    qint32 ID = 0;
    std::optional<qint32> A;
    std::string S;
};

// Table is borrowed and must outlive the cursor, because the destructor closes the table through
// it.
class TBackEndCursor : public enginetest::TStubCursor {
public:
    TBackEndCursor(TZORTableData* Table, TZORBaseSession* Session, const QString& Name) : FTable(Table) {
        FSession = Session;
        FTableName = Name;
    }
    ~TBackEndCursor() override { Release(); }

    // Takes the table's layout after it was created or opened, and opens it.
    void Attach() {
        Release();
        FFieldDefs.Assign(&FTable->FieldDefs());
        FRecordBufferSize = FTable->FieldDefs().GetMemoryRecordBufferSize();
        // The key buffer is a whole record in size.
        FKeyBufferSize = FRecordBufferSize;
        FCurrentRecordBuffer = AllocateRecordBuffer();
        FEditRecordBuffer = AllocateRecordBuffer();
        FKeyBuffer = AllocateRecordBuffer();
        FTable->OpenTable(this);
        FOpen = true;
    }
    void Release() {
        // Attach comes here on a cursor not yet opened, so FOpen keeps CloseTable to cursors that
        // OpenTable has seen.
        if (FOpen) FTable->CloseTable(this);
        FOpen = false;
        FFilter.reset();
        FFilterExpression = nullptr;
        FreeRecordBuffer(FCurrentRecordBuffer);
        FreeRecordBuffer(FEditRecordBuffer);
        FreeRecordBuffer(FKeyBuffer);
        FreeDistinctRecordBuffer();
    }

    void UseIndex(const QString& Name) {
        // Copied at each call, so the name is set against the table's present indexes.
        FIndexDefs.Assign(&FTable->IndexManager()->IndexDefs());
        SetIndexName(Name);
        DisableRecordBitmap();
    }
    void SetFilter(const QString& Text) {
        FFilter.reset();
        FFilterExpression = nullptr;
        DisableRecordBitmap();
        if (Text.isEmpty()) return;
        FFilter = std::make_unique<TZORExpression>();
        FFilter->ParseForFilter(this, Text, false, false);
        // Set only after parsing succeeds: if ParseForFilter throws, the cursor is left without a
        // filter.
        FFilterExpression = FFilter.get();
    }
    // First and Last only set the position flags; no record is read until Step.
    void First() {
        FirstPosition = true;
        LastPosition = false;
    }
    void Last() {
        FirstPosition = false;
        LastPosition = true;
    }
    TZORGetRecordResult Step(TZORGetRecordMode Mode) { return FTable->GetRecordBuffer(this, Mode); }
    qint64 GetRecordCount() override { return FTable->GetRecordCount(this); }
    qint64 GetRecNo() override { return FTable->GetRecNo(this); }
    void SetRecNo(qint64 RecNo) override { FTable->SetRecNo(this, RecNo); }

    TZORTableData* FTable;
    std::unique_ptr<TZORExpression> FFilter;
    bool FOpen = false;
};

inline void DefineTable(TZORFieldDefs& Fields, TZORIndexDefs& Indexes) {
    const auto add = [&](const char* Name, TZORAdvancedFieldType Type, qint32 Size) {
        TZORFieldDef* def = Fields.AddCreated();
        def->SetName(QString::fromLatin1(Name));
        def->SetFieldDefDataType(Type, Size);
        return def;
    };
    // The order matters: Fill, WriteMemo and ReadMemo address these fields by number, ID as 0
    // through M as 3.
    add("ID", aftInteger, 0);
    add("A", aftInteger, 0);
    add("S", aftString, 12);
    TZORFieldDef* memo = add("M", aftMemo, 0);
    memo->SetBLOBCompressionAlgorithm(acaZLIB);
    memo->SetBLOBCompressionMode(1);
    memo->SetBLOBBlockSize(1024);
    const auto index = [&](const char* Name, const QStringList& Columns, bool Unique) {
        TZORIndexDef* def = Indexes.AddCreated();
        def->SetName(QString::fromLatin1(Name));
        QStringList asc, cases;
        for (qsizetype i = 0; i < Columns.size(); ++i) {
            asc << "ASC";
            cases << "CASE";
        }
        def->AssignByNames(Columns, asc, cases);
        def->SetUnique(Unique);
    };
    index("IID", {"ID"}, true);
    index("IA", {"A"}, false);
}

// Row.S must fit the 12 bytes of S; its length is not checked here. A row {5, null, "aB"} gives ID
// 5, A zero with its null flag set, and S as "aB" followed by zeros.
inline void Fill(const TZORFieldDefs& Defs, char* Buffer, const TRow& Row, qint32 Size) {
    std::memset(Buffer, 0, size_t(Size));
    const qint32 a = Row.A.value_or(0);
    std::memcpy(Buffer + Defs.GetDef(0)->MemoryOffset(), &Row.ID, 4);
    std::memcpy(Buffer + Defs.GetDef(1)->MemoryOffset(), &a, 4);
    std::memcpy(Buffer + Defs.GetDef(2)->MemoryOffset(), Row.S.data(), Row.S.size());
    SetNullFlag(false, 0, Buffer);
    SetNullFlag(!Row.A, 1, Buffer);
    // An empty string is stored as NULL, so RandomRow's empty S values are nulls too.
    SetNullFlag(Row.S.empty(), 2, Buffer);
    SetNullFlag(true, 3, Buffer);
}

// A null A reads as 0 after Fill, so only the null flag tells it from a real 0.
inline qint32 IntOf(const TZORFieldDefs& Defs, const char* Buffer, int Field) {
    qint32 v;
    std::memcpy(&v, Buffer + Defs.GetDef(Field)->MemoryOffset(), 4);
    return v;
}

inline TRow RandomRow(std::mt19937& rng, qint32 ID) {
    TRow r;
    r.ID = ID;
    // About one row in ten has a null A; the rest share 0 to 7, which gives IA many duplicate
    // keys.
    if (rng() % 10 != 0) r.A = qint32(rng() % 8);
    static const char letters[] = "aBc";
    const int n = int(rng() % 4);
    for (int i = 0; i < n; ++i) r.S += letters[rng() % 3];
    return r;
}

inline QString RandomFilter(std::mt19937& rng) {
    static const char* const ops[] = {"=", "<", ">", "<=", ">=", "<>"};
    const QString op = QString::fromLatin1(ops[rng() % 6]);
    switch (rng() % 6) {
        case 0:
        // The constant goes up to 8, one above RandomRow's largest A, so "A = 8" matches none of
        // its rows.
        case 1: return QStringLiteral("A %1 %2").arg(op).arg(rng() % 9);
        case 2: return QStringLiteral("ID %1 %2").arg(op).arg(rng() % 120);
        case 3: return rng() % 2 ? QStringLiteral("A IS NULL") : QStringLiteral("A IS NOT NULL");
        case 4: return QStringLiteral("S %1 '%2'").arg(op, rng() % 2 ? "aB" : "c");
        default: return QStringLiteral("(A = %1 OR ID > %2)").arg(rng() % 8).arg(rng() % 120);
    }
}

// Writes Bytes as the BLOB field M of the cursor's current record through the table's stream.
inline void WriteMemo(TZORTableData* Table, TZORCursor* Cursor, const QByteArray& Bytes, bool ToInsert = true) {
    std::unique_ptr<TZORStream> stream(Table->InternalCreateBlobStream(Cursor, ToInsert, 3, bomWrite));
    if (!Bytes.isEmpty()) {
        // A failed assertion returns from this helper at once, so the record buffer is not given
        // the partial value.
        ASSERT_EQ(stream->Write(Bytes.constData(), Bytes.size()), Bytes.size());
    } else {
        stream->SetSize(0);
        // Nothing was written, so the stream is marked as changed by hand.
        stream->SetModified(true);
    }
    Table->WriteBLOBFieldToRecordBuffer(Cursor, 3, stream.get());
}

// The BLOB field M of Buffer as the table's stream reads it.
inline QByteArray ReadMemo(TZORTableData* Table, TZORCursor* Cursor, char* Buffer) {
    char* current = Cursor->FCurrentRecordBuffer;
    // The stream is created from the cursor's current buffer, so Buffer stands in for it during
    // that call only.
    Cursor->FCurrentRecordBuffer = Buffer;
    std::unique_ptr<TZORStream> stream(Table->InternalCreateBlobStream(Cursor, false, 3, bomRead));
    Cursor->FCurrentRecordBuffer = current;
    QByteArray out(int(stream->GetSize()), '\0');
    stream->SetPosition(0);
    // A short read returns this text, so a comparison with the expected bytes fails.
    if (stream->Read(out.data(), out.size()) != out.size()) return QByteArray("short read");
    return out;
}

inline QByteArray Pattern(int Size, int Seed) {
    QByteArray b(Size, '\0');
    // Without i / 97 the bytes would repeat every 256. With Seed 1, byte 0 is 7 but byte 256 is 9,
    // so misplaced blocks show up.
    for (int i = 0; i < Size; ++i) b[i] = char((i * 31 + Seed * 7 + i / 97) & 0xFF);
    return b;
}

}  // namespace backendtest
