// The data-set component over an engine cursor, and the BLOB stream it hands out.

#include "dbengine/components/ZORDataSet.h"

#include "dbengine/codecs/ZORCompression.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/components/ZORDatabase.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/engine/ZORLocalCursor.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "platform/dataset/Fields.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/DateTime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

namespace {

const QString NilPointer = QStringLiteral("Nil pointer occured");

// The record id is a four-byte page number followed by a two-byte item number, and these six bytes
// are also the whole content of a bookmark. The bookmark flag is the byte right behind them.
constexpr qint32 RecordIdSize = 6;

// Copies the two parts bytewise, because the id can lie at an unaligned place inside a record
// buffer or a bookmark. The caller must have checked that at least six bytes can be read.
TZORPageItemID RecordIdOf(const char* Data) {
    TZORPageItemID id;
    std::memcpy(&id.PageNo, Data, sizeof(id.PageNo));
    std::memcpy(&id.PageItemNo, Data + 4, sizeof(id.PageItemNo));
    return id;
}

// Engine dates are day numbers; the platform's dates come through a date-time value.
qint32 EngineDate(const QDate& Date) {
    TZORVariant v;
    v.SetDataAsTDate(kv::rt::QDateToDateTime(Date));
    return v.GetDataAsZORDate();
}

// The reverse of EngineDate, through the same variant conversion, so a date written by the one
// comes back as the same day from the other.
QDate PlatformDate(qint32 Date) {
    TZORVariant v;
    v.SetDataAsZORDate(Date);
    return kv::rt::DateTimeToQDate(v.GetDataAsTDate());
}

// Converts by the platform type of the field, not by the type held in the variant. A null or
// invalid value becomes an engine null, whatever the field type.
void SetEngineValue(TZORVariant& V, TField* Field, const QVariant& Value) {
    if (Value.isNull() || !Value.isValid()) {
        V.SetNull();
        return;
    }
    switch (Field->DataType()) {
        case ftDate:
            // A value that does not convert to a valid date directly is taken as a date-time and
            // its day is used.
            V.SetDataAsZORDate(EngineDate(Value.toDate().isValid() ? Value.toDate() : Value.toDateTime().date()));
            return;
        case ftTime: {
            // A QTime is used as it is, anything else gives the clock part of its date-time. The
            // engine counts milliseconds from midnight, so 01:00:01 is stored as 3601000.
            const QTime t = Value.typeId() == QMetaType::QTime ? Value.toTime() : Value.toDateTime().time();
            V.SetDataAsZORTime(t.msecsSinceStartOfDay());
            return;
        }
        case ftDateTime:
        case ftTimeStamp: {
            const QDateTime dt = Value.toDateTime();
            TZORDateTime pair;
            // The day and the clock time are taken as the date-time shows them, with no change of
            // time zone. PlatformValue puts them together again the same way.
            pair.Date = EngineDate(dt.date());
            pair.Time = dt.time().msecsSinceStartOfDay();
            V.SetDataAsZORDateTime(pair);
            return;
        }
        default:
            V.SetDataAsVariant(Value);
    }
}

// The reverse of SetEngineValue: an engine null becomes an invalid variant, and dates and times
// are rebuilt from day numbers and milliseconds.
QVariant PlatformValue(const TZORVariant& V, TField* Field) {
    if (V.GetIsNull()) return QVariant();
    switch (Field->DataType()) {
        case ftDate:
            return PlatformDate(V.GetDataAsZORDate());
        case ftTime:
            return QTime::fromMSecsSinceStartOfDay(V.GetDataAsZORTime());
        case ftDateTime:
        case ftTimeStamp: {
            const TZORDateTime pair = V.GetDataAsZORDateTime();
            // Built as UTC so that the stored clock time is shown unchanged. With local time, an
            // hour skipped by daylight saving would have no valid value.
            return QDateTime(PlatformDate(pair.Date), QTime::fromMSecsSinceStartOfDay(pair.Time), Qt::UTC);
        }
        default:
            return V.GetDataAsVariant();
    }
}

// Only the BLOB field class answers IsBlob, and it is asked for every BLOB value read or
// written: a cast would walk the field's class tree each time.
TBlobField* AsBlobField(TField* Field) {
    return Field && Field->IsBlob() ? static_cast<TBlobField*>(Field) : nullptr;
}

// The value of a number, text or logical field straight from the record, as the engine's value
// would give it; false for the types that need the engine's conversions (dates, decimals, small
// integers).
bool FastFieldScalar(const TZORFieldDef* Def, const char* Record, const TField* Field, TFieldScalar& Value) {
    // The platform type is tested before the engine type: a date field whose stored form is a
    // plain number must not be handed out as that number.
    switch (Field->DataType()) {
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp:
            return false;
        default:
            break;
    }
    const char* data = Record + Def->MemoryOffset();
    // Refuses a field that holds fewer bytes than the target type, which sends the caller to the
    // engine's own conversion instead of reading into the neighbouring field. memcpy is used
    // because the field need not be aligned.
    const auto load = [data, Def](auto& X) {
        if (Def->MemoryDataSize() < qint32(sizeof X)) return false;
        std::memcpy(&X, data, sizeof X);
        return true;
    };
    // The null flag is looked up by the stored field number, since the record holds flags for
    // stored fields and not for the visible list. A null is a complete answer, so callers return
    // true after it.
    const auto isNull = [Def, Record, &Value] {
        if (!CheckNullFlag(Def->FieldNoReference(), Record)) return false;
        Value.Kind = TFieldScalar::skNull;
        return true;
    };
    switch (Def->BaseFieldType()) {
        case bftSignedInt32: {
            qint32 x;
            if (!load(x)) return false;
            if (isNull()) return true;
            Value.Kind = TFieldScalar::skInt32;
            Value.Int = x;
            return true;
        }
        case bftSignedInt64: {
            qint64 x;
            if (!load(x)) return false;
            if (isNull()) return true;
            Value.Kind = TFieldScalar::skInt64;
            Value.Int = x;
            return true;
        }
        case bftDouble: {
            double x;
            if (!load(x)) return false;
            if (isNull()) return true;
            Value.Kind = TFieldScalar::skDouble;
            Value.Float = x;
            return true;
        }
        case bftLogical: {
            // A logical value takes two bytes and every non-zero value counts as true, so a stored
            // 65535 comes out as 1.
            quint16 x;
            if (!load(x)) return false;
            if (isNull()) return true;
            Value.Kind = TFieldScalar::skBool;
            Value.Int = x != 0 ? 1 : 0;
            return true;
        }
        case bftChar:
        case bftVarchar: {
            // The text up to its terminator, as the engine's value gives it.
            if (isNull()) return true;
            // The scan stops at the field's size, so a text that fills its field with no
            // terminator does not run on into the next one. The lower bound of 0 keeps a negative
            // size from turning into a huge unsigned one.
            const qsizetype length = qsizetype(qstrnlen(data, uint(std::max(Def->MemoryDataSize(), 0))));
            Value.Kind = TFieldScalar::skText;
            // ZORAnsiToWide's conversion, without a byte array to hand it.
            Value.Text = kv::rt::AnsiToString(data, length);
            return true;
        }
        case bftWideChar:
        case bftWideVarchar: {
            if (isNull()) return true;
            // The size is in bytes and a character unit takes two, so a field of 22 bytes has at
            // most 11 units. With "abc" stored, the loop stops at the zero in unit 3 and the
            // length is 3.
            const qsizetype units = std::max(Def->MemoryDataSize(), 0) / 2;
            qsizetype length = 0;
            for (char16_t c = 0; length < units; ++length) {
                std::memcpy(&c, data + length * 2, sizeof c);
                if (c == 0) break;
            }
            Value.Kind = TFieldScalar::skText;
            // Left uninitialized because the next copy fills every unit. QString keeps its own
            // terminator behind them.
            Value.Text = QString(length, Qt::Uninitialized);
            std::memcpy(Value.Text.data(), data, size_t(length) * 2);
            return true;
        }
        default:
            return false;
    }
}

// Returns false with Value untouched when the field needs the engine's conversion. A null returns
// true, so the caller still has to test the variant for null.
bool FastFieldValue(const TZORFieldDef* Def, const char* Record, TField* Field, QVariant& Value) {
    TFieldScalar scalar;
    if (!FastFieldScalar(Def, Record, Field, scalar)) return false;
    Value = scalar.ToVariant();
    return true;
}

}  // namespace

// ---- the cursor's current buffer ----------------------------------------------------------------

TZORDataSet::TCurrentBuffer::TCurrentBuffer(TZORCursor* Cursor, char* Buffer)
    : FCursor(Cursor), FSaved(Cursor->FCurrentRecordBuffer) {
    // The engine reads and writes fields through the cursor's current buffer, so the guard swaps
    // it in for one scope. Guards can nest, as each puts back what it found. The buffer must not
    // be resized or freed while the guard lives, because the cursor holds a bare pointer to its
    // bytes.
    FCursor->FCurrentRecordBuffer = Buffer;
}

TZORDataSet::TCurrentBuffer::~TCurrentBuffer() { FCursor->FCurrentRecordBuffer = FSaved; }

TZORDataSet::TSavedPosition::TSavedPosition(TZORCursor* Cursor) : FCursor(Cursor), FPosition(Cursor->SavePosition()) {}

// Restoring comes before freeing, since the saved position is still needed for it. The guard owns
// the position, and it is released when the scope is left by an exception too.
TZORDataSet::TSavedPosition::~TSavedPosition() {
    FCursor->RestorePosition(FPosition);
    FCursor->FreePosition(FPosition);
}

// Only moves the cursor: nothing is read and nobody checks that the record exists. Both end marks
// are cleared because the cursor now stands on a particular record. Callers that need the record
// fetch it afterwards with grmCurrent.
void TZORDataSet::PointCursorAt(const char* RecordId) {
    FHandle->CurrentRecordID = RecordIdOf(RecordId);
    FHandle->FirstPosition = false;
    FHandle->LastPosition = false;
}

// ---- construction -------------------------------------------------------------------------------

TZORDataSet::TZORDataSet() : FAdvIndexDefs(this), FRestructureIndexDefs(this), FIndexDefs(this) {}

TZORDataSet::~TZORDataSet() {
    // An exception leaving a destructor would end the program, so a failing close is swallowed
    // here.
    try {
        Close();
    } catch (...) {
        // The cursor and the database reference are released on the way; nothing to tell.
    }
    // Does nothing for the cursor if Close has already released it.
    DestroyHandle();
    // A flag still set in FDBFlags can have kept the database reference. The database must forget
    // this object before it is gone, or its list would hold a dangling pointer.
    if (FDatabase) {
        FDatabase->RemoveDataSet(this);
        FDatabase = nullptr;
    }
}

QString TZORDataSet::CurrentVersion() const { return ZORCurrentVersion(); }

void TZORDataSet::SetDatabaseName(const QString& Value) {
    CheckInactive();
    // The data set can be inactive and still hold its database, for example after OpenCursorAhead.
    // Changing the name then would leave FDatabase and FDatabaseName pointing at different
    // databases.
    if (FDBFlags != 0) DatabaseError(QStringLiteral("Cannot perform this operation on an open database"), Name());
    FDatabaseName = Value;
    // The name decides the mode: "memory" in any letter case turns it on, every other name turns
    // it off.
    FInMemory = Value.compare(QStringLiteral("MEMORY"), Qt::CaseInsensitive) == 0;
    DataEvent(dePropertyChange);
}

void TZORDataSet::SetSessionName(const QString& Value) {
    CheckInactive();
    FSessionName = Value;
    DataEvent(dePropertyChange);
}

void TZORDataSet::SetInMemory(bool Value) {
    CheckInactive();
    FInMemory = Value;
    // Turning the mode on also renames the database. Turning it off leaves the name as it is.
    if (Value) SetDatabaseName(QStringLiteral("MEMORY"));
}

void TZORDataSet::SetReadOnly(bool Value) {
    CheckInactive();
    FReadOnly = Value;
}

// The session of the open database wins over the session name, and an unknown name falls back to
// the default session, so asking does not fail on it.
TZORSession* TZORDataSet::DBSession() const {
    if (FDatabase) return FDatabase->Session();
    TZORSession* s = Sessions().FindSession(FSessionName);
    return s ? s : ZORDefaultSession();
}

// The text is the same for every caller, so the code passed in is what tells which operation was
// tried without a cursor.
void TZORDataSet::CheckHandle(int Code) const {
    if (!FHandle) throw EZORException(Code, NilPointer);
}

// ---- the database -------------------------------------------------------------------------------

void TZORDataSet::OpenDatabase() {
    TZORSession* session = Sessions().GetSessionByName(FSessionName);
    TZORSessionDatabase* db = session->DoOpenDatabase(FDatabaseName, ZORMakeTemporaryDatabase);
    FDatabase = dynamic_cast<TZORDatabase*>(db);
    // The session may return a database of another class. The reference just taken is then given
    // back before the error is raised, and FDatabase stays null.
    if (!FDatabase) {
        session->CloseDatabase(db);
        throw EZORException(20001, QStringLiteral("Error creating table handle"));
    }
}

void TZORDataSet::CloseDatabase(TZORDatabase* Database) {
    if (Database && Database->Session()) Database->Session()->CloseDatabase(Database);
}

// Each flag is one reason to keep the database open, held as one bit: flag 0 is bit 1, flag 3 is
// bit 8. The first bit set opens the database, the last one cleared closes it. It is no counter:
// setting a flag twice needs just one clearing.
void TZORDataSet::SetDBFlag(int Flag, bool Value) {
    const quint16 bit = quint16(1u << Flag);
    if (Value) {
        if (FDBFlags & bit) return;
        if (FDBFlags == 0) {
            OpenDatabase();
            FDatabase->AddDataSet(this);
        }
        // Set after the opening, so that a failed OpenDatabase leaves no flag behind and the next
        // attempt opens again.
        FDBFlags |= bit;
        return;
    }
    if (!(FDBFlags & bit)) return;
    FDBFlags &= quint16(~bit);
    // Another flag may still need the database, or DatabaseGone may have cleared the pointer
    // already. In both cases there is nothing to close here.
    if (FDBFlags != 0 || !FDatabase) return;
    TZORDatabase* db = FDatabase;
    // The data set leaves the database's list and drops its own pointer before the close, so a
    // database that goes away in the close finds no reference back to it.
    db->RemoveDataSet(this);
    FDatabase = nullptr;
    std::lock_guard<std::recursive_mutex> guard(ZORSessionLock());
    CloseDatabase(db);
}

void TZORDataSet::Disconnect() { Close(); }

// Only the pointer is dropped. The flags stay set, and SetDBFlag copes with that: it clears the
// bit later and finds no database to close.
void TZORDataSet::DatabaseGone(TZORDatabase* Database) {
    if (FDatabase == Database) FDatabase = nullptr;
}

// ---- opening and closing ------------------------------------------------------------------------

void TZORDataSet::SetActive(bool Value) {
    // A cursor made by OpenCursorAhead exists while the data set is inactive. The base class would
    // see nothing to close, so the cursor and its database reference are released here.
    if (!Value && !Active() && FHandle) {
        DestroyHandle();
        SetDBFlag(dbfOpened, false);
        return;
    }
    // A pending edit or insert is dropped, not posted, and this has to happen while the cursor
    // still exists.
    if (!Value && (State() == dsEdit || State() == dsInsert)) InternalCancel();
    TDataSet::SetActive(Value);
}

// Creates the cursor without activating the data set. OpenCursor later finds FHandle set and uses
// it instead of making a second one. The data set keeps ownership of the returned cursor, and a
// repeated call returns the same one.
TZORCursor* TZORDataSet::OpenCursorAhead() {
    CheckInactive();
    if (FHandle) return FHandle;
    if (FDatabaseName.isEmpty()) DatabaseError(QStringLiteral("DatabaseName property is blank"), Name());
    SetDBFlag(dbfOpened, true);
    {
        // If creating the cursor throws or gives none, the database reference taken just before is
        // released again. On success the guard does nothing.
        const auto cleanUp = ZOROnThrow([&] { SetDBFlag(dbfOpened, false); });
        FHandle = CreateHandle();
        if (!FHandle) throw EZORException(20001, QStringLiteral("Error creating table handle"));
    }
    return FHandle;
}

void TZORDataSet::OpenCursor(bool InfoQuery) {
    if (FDatabaseName.isEmpty()) DatabaseError(QStringLiteral("DatabaseName property is blank"), Name());
    SetDBFlag(dbfOpened, true);
    // A cursor may be there already, from OpenCursorAhead, and is then taken over with whatever
    // has been set on it.
    if (!FHandle) {
        FHandle = CreateHandle();
        if (!FHandle) throw EZORException(20001, QStringLiteral("Error creating table handle"));
    }
    TDataSet::OpenCursor(InfoQuery);
    FHandleDefsFresh = false;
    // An information query needs the definitions alone, which are copied into the data set by now,
    // so the cursor and the database reference are let go at once.
    if (InfoQuery) {
        DestroyHandle();
        SetDBFlag(dbfOpened, false);
    }
}

// The order matters: the base class closes while the cursor still exists, the cursor goes next,
// and the database it works on is released last.
void TZORDataSet::CloseCursor() {
    TDataSet::CloseCursor();
    DestroyHandle();
    SetDBFlag(dbfOpened, false);
}

void TZORDataSet::DestroyHandle() {
    TZORCursor* handle = FHandle;
    // Cleared before any closing starts, so that code called back during the close sees a data set
    // without a cursor.
    FHandle = nullptr;
    FHandleDefsFresh = false;
    if (handle) {
        // Streams still open write into the cursor's current buffer while the table closes.
        handle->FCurrentRecordBuffer = FScratch;
        handle->FEditRecordBuffer = FScratchEdit;
        // A cursor marked as external is not owned here: it is neither closed nor deleted, and
        // merely loses this data set's scratch buffers. ApplyProjection relies on this to carry
        // its cursor through a close and reopen.
        std::unique_ptr<TZORCursor> owned(handle != FExternalHandle ? handle : nullptr);
        std::exception_ptr failure;
        if (owned) {
            // A failing close must not leak the buffers or the cursor, so the exception is kept
            // and thrown again at the end, after everything is released.
            try {
                owned->CloseTable();
            } catch (const std::exception&) {
                failure = std::current_exception();
            }
        }
        handle->FCurrentRecordBuffer = nullptr;
        handle->FEditRecordBuffer = nullptr;
        // The qualified name calls the TZORCursor version whatever the class of the cursor. Both
        // buffers are freed through the cursor, so this has to come before it is deleted.
        handle->TZORCursor::FreeRecordBuffer(FScratch);
        handle->TZORCursor::FreeRecordBuffer(FScratchEdit);
        owned.reset();
        FExternalHandle = nullptr;
        if (failure) std::rethrow_exception(failure);
    }
    FExternalHandle = nullptr;
}

// Lock waits exist only on local cursors. For other kinds of cursor the setting has no effect.
void TZORDataSet::ApplyLockWaits() {
    if (auto* local = dynamic_cast<TZORLocalCursor*>(FHandle)) local->SetLockWaits(FLockWaits);
}

void TZORDataSet::SetCursorDataSet() { FHandle->SetDataset(this); }

// The steps build on each other: the definitions come from the cursor, default fields are created
// from the definitions, and binding needs the fields. Filters follow, because a filter handler may
// read field values.
void TZORDataSet::InternalOpen() {
    CheckHandle(20151);
    SetCursorDataSet();
    ApplyLockWaits();
    InternalInitFieldDefs();
    GetIndexInfo();
    FEditRecordBuffer.clear();
    for (int i = 0; i < FieldDefs().Count(); ++i)
        if (FieldDefs()[i]->DataType == ftGuid) FieldDefs()[i]->Size = 38;
    // The scratch buffers are what the cursor works on whenever no TCurrentBuffer guard has put a
    // record buffer in place.
    if (!FScratch) FScratch = FHandle->AllocateRecordBuffer();
    if (!FScratchEdit) FScratchEdit = FHandle->AllocateRecordBuffer();
    FHandle->FCurrentRecordBuffer = FScratch;
    FHandle->FEditRecordBuffer = FScratchEdit;
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // Without a filter or a filter handler on the cursor there is nothing to drop, and the
    // records the cursor found so far still match.
    if (Filtered())
        ActivateFilters();
    else if (FHandle->FilterExpression() || FHandle->FilterRecord())
        DeactivateFilters();
    // Key buffers are made when a key or a range is first set; most openings set none.
    FreeKeyBuffers();
    // A cursor that has lived through a close, as in ApplyProjection, could bring a range along.
    // The opening starts without one.
    FHandle->ResetRange();
    PrepareCursor();
}

void TZORDataSet::InternalClose() {
    FreeKeyBuffers();
    FEditRecordBuffer.clear();
    // Fields are unbound before they are destroyed. Fields the application made itself stay, only
    // default ones go. The cursor is not touched here; CloseCursor releases it afterwards.
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FAdvFieldDefs.Clear();
    FAdvIndexDefs.Clear();
    FZORFieldDefs.Clear();
    FShownFields.clear();
    FZORIndexDefs.Clear();
    FZORConstraintDefs.Clear();
    FIndexFieldCount = 0;
    FIndexFieldMap.clear();
    FKeySize = 0;
}

void TZORDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    if (!FHandle) return;
    // A set flag means the cursor has its definitions already. It is used up by one call, so the
    // next call reads them from the cursor again.
    if (FHandleDefsFresh)
        FHandleDefsFresh = false;
    else
        FHandle->InternalInitFieldDefs();
    // The cursor's visible definitions are read in place: they stay as they are while the data
    // set is open, and a projection that changes them is told apart by what was shown.
    const TZORFieldDefs& visible = FHandle->VisibleFieldDefs();
    const qint32 count = visible.GetCount();
    FShownFields.clear();
    FShownFields.reserve(size_t(count));
    for (qint32 i = 0; i < count; ++i) {
        // The lookup by name has to come back to the same position. With the names A, B, A,
        // position 2 is refused because the lookup answers 0.
        const TZORFieldDef* def = visible.GetDef(i);
        // Two visible fields of one name are refused as a copy of the list would refuse them.
        if (i > 0 && visible.GetDefNumberByName(def->Name()) != i)
            throw EZORException(10424, QStringLiteral("Duplicate field name %s"), {def->Name()});
        FShownFields.push_back({def->Name(), def->AdvancedFieldType(), def->FieldSize(), def->MemoryOffset()});
    }
    // The constraints are assigned before the two conversions, since both of them read the list.
    FZORConstraintDefs.Assign(&FHandle->ConstraintDefs());
    ConvertZORFieldDefsToFieldDefs(visible, FZORConstraintDefs, FieldDefs());
    ConvertZORFieldDefsToAdvFieldDefs(visible, FHandle->FieldDefs(), FZORConstraintDefs, FAdvFieldDefs);
    FRestructureFieldDefs.Assign(FAdvFieldDefs);
}

void TZORDataSet::GetIndexInfo() {
    FIndexFieldCount = 0;
    FIndexFieldMap.clear();
    FKeySize = 0;
    // An index id of -1 means that no index is active: the data set then reports no index fields
    // and a key size of 0.
    if (!FHandle || FHandle->IndexID() == -1) return;
    const TZORIndexDef* def = nullptr;
    const TZORIndexDefs* defs = FHandle->GetIndexDefs();
    for (qint32 i = 0; i < defs->GetCount(); ++i)
        if (defs->GetIndexDef(i)->ObjectID() == FHandle->IndexID()) def = defs->GetIndexDef(i);
    if (!def) throw EZORException(10325, QStringLiteral("Cannot find index %s"), {FHandle->IndexName()});
    FIndexFieldCount = def->GetColumnCount();
    for (qint32 i = 0; i < FIndexFieldCount; ++i) {
        const QString name = def->GetIndexColumn(i)->FieldName();
        const qint32 no = FHandle->VisibleFieldDefs().GetDefNumberByName(name);
        // The map counts fields from 1, so the visible field at position 2 is entered as 3. An
        // index column that is not visible is looked up as -1, is entered as 0 and adds nothing to
        // the key size.
        FIndexFieldMap.push_back(quint16(no + 1));
        if (no >= 0) FKeySize += FHandle->VisibleFieldDefs().GetDef(no)->MemoryDataSize();
    }
}

// ---- record buffers -----------------------------------------------------------------------------

QByteArray TZORDataSet::AllocRecordBuffer() {
    CheckHandle(10001);
    // The size includes the place for the bookmark and its flag. The bytes are zeroed before the
    // cursor initializes the record in them.
    QByteArray buffer(FHandle->RecordBufferSize(), '\0');
    FHandle->InternalInitRecord(buffer.data(), false);
    return buffer;
}

void TZORDataSet::FreeRecordBuffer(QByteArray& Buffer) {
    // Local cursors can hang cached BLOB data on a record buffer. It has to be released through
    // the table data while the bytes are still there, since clearing the byte array alone would
    // lose track of it.
    if (auto* local = dynamic_cast<TZORLocalCursor*>(FHandle))
        if (local->TableData() && !Buffer.isEmpty()) local->TableData()->ClearBlobsCacheInRecordBuffer(Buffer.data());
    Buffer.clear();
}

int TZORDataSet::GetRecordSize() { return FHandle ? FHandle->RecordSize() - 7 : 0; }

void TZORDataSet::InternalInitRecord(QByteArray& Buffer) {
    CheckHandle(10002);
    // A buffer of another size belongs to an earlier record layout and is replaced by a zeroed one
    // before the cursor writes into it.
    if (Buffer.size() != FHandle->RecordBufferSize()) Buffer = QByteArray(FHandle->RecordBufferSize(), '\0');
    FHandle->InternalInitRecord(Buffer.data(), true);
}

void TZORDataSet::InitRecord(QByteArray& Buffer) {
    TDataSet::InitRecord(Buffer);
    // Page -1 with item 65535 stands for no record. It is written over the id bytes so that a new
    // record does not carry the bookmark of a stored one.
    const TZORPageItemID none{-1, 65535};
    std::memcpy(Buffer.data() + FHandle->BookmarkOffset(), &none.PageNo, sizeof(none.PageNo));
    std::memcpy(Buffer.data() + FHandle->BookmarkOffset() + 4, &none.PageItemNo, sizeof(none.PageItemNo));
}

// ---- navigation ---------------------------------------------------------------------------------

void TZORDataSet::InternalFirst() {
    CheckHandle(10003);
    // This only positions the cursor. The record itself is read by a following fetch, forwards
    // from here and backwards after InternalLast.
    FHandle->InternalFirst();
}

void TZORDataSet::InternalLast() {
    CheckHandle(10004);
    FHandle->InternalLast();
}

TGetResult TZORDataSet::GetRecord(QByteArray& Buffer, TGetMode GetMode, bool DoCheck) {
    CheckHandle(10005);
    // The buffer must have its final size before the guard takes its address, because a later
    // reallocation would leave the cursor with a stale pointer.
    if (Buffer.size() != FHandle->RecordBufferSize()) Buffer = AllocRecordBuffer();
    TCurrentBuffer current(FHandle, Buffer.data());
    const TZORGetRecordMode mode = GetMode == gmCurrent ? grmCurrent : GetMode == gmNext ? grmNext : grmPrior;
    switch (FHandle->GetRecordBuffer(mode)) {
        case grrOK:
            return grOK;
        case grrBOF:
            return grBOF;
        case grrEOF:
            return grEOF;
        default:
            // Reaching either end is a normal result and is not reported as an error. Any other
            // failure throws if DoCheck is set and gives grError otherwise.
            if (DoCheck) throw EZORException(10026, QStringLiteral("Cannot retrieve record"));
            return grError;
    }
}

int TZORDataSet::GetRecordCount() {
    if (!FHandle) return 0;
    return int(FHandle->GetRecordCount());
}

int TZORDataSet::GetRecNo() {
    // A record being inserted has no place in the order yet, so its number is -1, the same as for
    // a data set with no cursor.
    if (!FHandle || State() == dsInsert) return -1;
    // While calculated fields are computed, the record in question is in the calculation buffer
    // and not in the active one.
    QByteArray* active = State() == dsCalcFields ? CalcBuffer() : GetActiveRecordBuffer();
    if (!active) return -1;
    // Built from pointer and size, this is a deep copy, so the cursor can write to its current
    // buffer without changing the caller's record. The guards then undo both the buffer and the
    // position, which keeps asking for the number free of side effects.
    QByteArray copy(active->constData(), active->size());
    TSavedPosition saved(FHandle);
    TCurrentBuffer current(FHandle, copy.data());
    PointCursorAt(copy.constData() + FHandle->BookmarkOffset());
    return int(FHandle->GetRecNo());
}

void TZORDataSet::SetRecNo(int Value) {
    CheckActive();
    CheckBrowseMode();
    DoBeforeScroll();
    // The cursor moves first, then Resync fills the data set's record buffers around its new
    // position.
    FHandle->SetRecNo(Value);
    Resync(TResyncMode(rmExact) | rmCenter);
    DoAfterScroll();
}

bool TZORDataSet::GetCurrentRecord(QByteArray& Buffer) {
    // A buffer that does not hold a fetched record, such as one being inserted, has nothing stored
    // to read again.
    if (!FHandle || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
    UpdateCursorPos();
    // The record is fetched into a buffer of its own, so the caller's buffer changes only if the
    // read succeeds.
    QByteArray fetched = AllocRecordBuffer();
    bool ok = false;
    {
        TCurrentBuffer current(FHandle, fetched.data());
        ok = FHandle->GetRecordBuffer(grmCurrent) == grrOK;
    }
    if (ok) Buffer = fetched;
    return ok;
}

// ---- bookmarks ----------------------------------------------------------------------------------

void TZORDataSet::GetBookmarkData(const QByteArray& Buffer, TBookmark& Data) {
    CheckHandle(10006);
    Data = Buffer.mid(FHandle->BookmarkOffset(), RecordIdSize);
}

void TZORDataSet::SetBookmarkData(QByteArray& Buffer, const TBookmark& Data) {
    // A bookmark shorter than a record id is ignored and the buffer keeps its id. This also
    // prevents reading past the end of the bookmark.
    if (Data.size() < RecordIdSize || !FHandle) return;
    std::memcpy(Buffer.data() + FHandle->BookmarkOffset(), Data.constData(), RecordIdSize);
}

TBookmarkFlag TZORDataSet::GetBookmarkFlag(const QByteArray& Buffer) {
    CheckHandle(10008);
    // The flag is the single byte at offset 6 of the bookmark area, right after the record id.
    return TBookmarkFlag(quint8(Buffer.at(FHandle->BookmarkOffset() + RecordIdSize)));
}

void TZORDataSet::SetBookmarkFlag(QByteArray& Buffer, TBookmarkFlag Value) {
    CheckHandle(10009);
    // Values outside 0 to 3 are ignored and the old flag stays.
    if (int(Value) < 0 || int(Value) > 3) return;
    Buffer[FHandle->BookmarkOffset() + RecordIdSize] = char(Value);
}

void TZORDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
    CheckHandle(10010);
    // A bookmark that is too short leaves the cursor where it is. Whether the record still exists
    // is not tested here; BookmarkValid does that by reading it.
    if (Bookmark.size() < RecordIdSize) return;
    PointCursorAt(Bookmark.constData());
}

void TZORDataSet::InternalSetToRecord(QByteArray& Buffer) {
    CheckHandle(10011);
    InternalGotoBookmark(Buffer.mid(FHandle->BookmarkOffset(), RecordIdSize));
}

int TZORDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    // With an empty bookmark on either side there is no record id to compare, and the base class
    // decides.
    if (Bookmark1.isEmpty() || Bookmark2.isEmpty()) return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
    CheckHandle(10012);
    const qint32 r = FHandle->CompareRecordsOrder(RecordIdOf(Bookmark1.constData()), RecordIdOf(Bookmark2.constData()));
    // The cursor decides which record comes first, and its result is reduced to its sign, so 57
    // becomes 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool TZORDataSet::BookmarkValid(const TBookmark& Bookmark) {
    if (!FHandle || Bookmark.size() < RecordIdSize) return false;
    QByteArray probe = AllocRecordBuffer();
    bool ok = false;
    // The only proof that a bookmark is good is reading its record, so an exception during the
    // read counts as invalid. Both guards end with this block, which puts the cursor back before
    // the probe buffer is freed.
    try {
        TSavedPosition saved(FHandle);
        TCurrentBuffer current(FHandle, probe.data());
        PointCursorAt(Bookmark.constData());
        ok = FHandle->GetRecordBuffer(grmCurrent) == grrOK;
    } catch (const std::exception&) {
        ok = false;
    }
    FreeRecordBuffer(probe);
    return ok;
}

// ---- editing ------------------------------------------------------------------------------------

void TZORDataSet::InternalInsert() {
    // On a read-only data set this does nothing and raises no error. The attempt is refused later,
    // when InternalPost throws.
    if (!FReadOnly && FHandle) FHandle->InternalInsert();
}

void TZORDataSet::InternalEdit() {
    if (FReadOnly) return;
    CheckHandle(10013);
    QByteArray& active = ActiveBuffer();
    // A deep copy of the record as it was before the edit. It has to be one, because later changes
    // go straight into the active buffer through a bare pointer, and InternalPost needs the old
    // state.
    FEditRecordBuffer = QByteArray(active.constData(), active.size());
    TCurrentBuffer current(FHandle, active.data());
    FHandle->InternalEdit();
    // The cursor reports a refused edit through its error code. The copy is dropped first, as no
    // edit has begun, and Check then raises the error.
    if (FHandle->ErrorCode() != 0) {
        FEditRecordBuffer.clear();
        Check(FHandle->ErrorCode(), FHandle->ErrorMessage());
    }
}

void TZORDataSet::InternalPost() {
    TDataSet::InternalPost();
    if (!FHandle) throw EZORException(10029, QStringLiteral("Dataset is not opened"));
    if (State() != dsEdit && State() != dsInsert)
        throw EZORException(10030, QStringLiteral("Dataset is not in insert or edit mode"));
    if (FReadOnly) throw EZORException(10032, QStringLiteral("Dataset is in read only mode"));
    const bool insert = State() == dsInsert;
    QByteArray& active = ActiveBuffer();
    {
        TCurrentBuffer current(FHandle, active.data());
        char* savedEdit = FHandle->FEditRecordBuffer;
        // For an edit, the cursor gets the record as it was before the changes, next to the
        // changed one in the current buffer. If the copy is missing or has another size, the
        // cursor keeps its own scratch edit buffer.
        if (!insert && FEditRecordBuffer.size() == active.size()) FHandle->FEditRecordBuffer = FEditRecordBuffer.data();
        {
            // The cursor's pointer is put back even if the post throws. Otherwise it would point
            // into FEditRecordBuffer after that array has been cleared.
            const auto cleanUp = ZORFinally([&] { FHandle->FEditRecordBuffer = savedEdit; });
            FHandle->InternalPost(insert);
        }
    }
    // The copy goes only after a successful post. After an error the user can correct the record
    // and post again, and that second post needs the same old state.
    if (FHandle->ErrorCode() == 0) {
        if (!insert) FEditRecordBuffer.clear();
        FHandle->FirstPosition = false;
        FHandle->LastPosition = false;
    }
    Check(FHandle->ErrorCode(), FHandle->ErrorMessage());
}

void TZORDataSet::InternalAddRecord(QByteArray& Buffer, bool /*Append*/) {
    if (!FHandle) throw EZORException(10075, QStringLiteral("Dataset is not opened"));
    if (State() != dsInsert) throw EZORException(10076, QStringLiteral("Dataset is not in insert or edit mode"));
    if (FReadOnly) throw EZORException(10077, QStringLiteral("Dataset is in read only mode"));
    {
        // Posts the buffer handed in and not the active one, and always as an insert.
        TCurrentBuffer current(FHandle, Buffer.data());
        FHandle->InternalPost(true);
    }
    if (FHandle->ErrorCode() == 0) {
        FHandle->FirstPosition = false;
        FHandle->LastPosition = false;
    }
    Check(FHandle->ErrorCode(), FHandle->ErrorMessage());
}

void TZORDataSet::InternalDelete() {
    if (!FHandle) throw EZORException(10068, QStringLiteral("Dataset is not opened"));
    if (FReadOnly) throw EZORException(10069, QStringLiteral("Dataset is in read only mode"));
    {
        TCurrentBuffer current(FHandle, ActiveBuffer().data());
        FHandle->InternalDelete();
    }
    Check(FHandle->ErrorCode(), FHandle->ErrorMessage());
}

void TZORDataSet::InternalCancel() {
    // Done before the test for a cursor, so no old copy survives a cancel on a closed data set.
    FEditRecordBuffer.clear();
    if (!FHandle) return;
    {
        TCurrentBuffer current(FHandle, ActiveBuffer().data());
        // The cursor is told whether it has to undo an insert or an edit, and works on the active
        // buffer while doing so.
        FHandle->InternalCancel(State() == dsInsert);
    }
    Check(FHandle->ErrorCode(), FHandle->ErrorMessage());
}

// ---- field values -------------------------------------------------------------------------------

bool TZORDataSet::GetFieldData(TField* Field, QVariant& Value) {
    // Callers mostly hand over an empty value: clearing it again costs a copy of a whole variant.
    if (Value.isValid()) Value = QVariant();
    if (!FHandle) return false;
    QByteArray* buffer = GetActiveRecordBuffer();
    // A buffer whose size differs from the cursor's was made for another record layout, and field
    // offsets would not fit it. The field then reads as null.
    if (!buffer || buffer->size() != FHandle->RecordBufferSize()) return false;
    const qint32 no = VisibleFieldNo(Field);
    if (no < 0 || no >= FHandle->VisibleFieldDefs().GetCount()) return false;
    const TZORFieldDef* def = FHandle->VisibleFieldDefs().GetDef(no);
    TCurrentBuffer current(FHandle, buffer->data());
    if (IsBLOBFieldType(def->AdvancedFieldType())) {
        auto* blob = AsBlobField(Field);
        if (blob && blob->IsText()) {
            // A text is made from the stored bytes where they lie, not from a copy of them.
            const auto toText = [&](const char* Data, qint64 Size) {
                if (Size > 0) Value = blob->BytesToText(QByteArrayView(Data, qsizetype(Size)));
            };
            // The cursor calls back with the bytes of the whole BLOB. If there are none, Value
            // stays invalid, so an empty text reads as null.
            FHandle->ReadWholeBlobInto(def->FieldNoReference(), buffer->data(), toText);
            return Value.isValid();
        }
        const QByteArray bytes = FHandle->ReadWholeBlob(def->FieldNoReference(), buffer->data());
        // A BLOB of zero bytes cannot be told from a null one here; both give false.
        if (bytes.isEmpty()) return false;
        Value = blob ? blob->BytesToValue(bytes) : QVariant(bytes);
        return true;
    }
    // Plain types are read right from the record. When this returns false, the value takes the
    // longer way through an engine variant below, which covers dates and decimals.
    if (FastFieldValue(def, buffer->constData(), Field, Value)) return !Value.isNull();
    TZORVariant v;
    FHandle->GetFieldValue(&v, no, false);
    if (v.GetIsNull()) return false;
    Value = PlatformValue(v, Field);
    return !Value.isNull();
}

bool TZORDataSet::GetFieldScalar(TField* Field, QByteArray& Buffer, TFieldScalar& Value) {
    // Set first, so that each early return below already carries a null. True means that Value
    // holds the answer, null included; false means that the caller has to read the field as a
    // variant.
    Value.Kind = TFieldScalar::skNull;
    if (!FHandle || Buffer.size() != FHandle->RecordBufferSize()) return true;
    const qint32 no = VisibleFieldNo(Field);
    if (no < 0 || no >= FHandle->VisibleFieldDefs().GetCount()) return true;
    const TZORFieldDef* def = FHandle->VisibleFieldDefs().GetDef(no);
    if (IsBLOBFieldType(def->AdvancedFieldType())) {
        // Memo texts skip the variant; other BLOB values are bytes, which the readers take from it.
        auto* blob = AsBlobField(Field);
        if (!blob || !blob->IsText()) return false;
        TCurrentBuffer current(FHandle, Buffer.data());
        const auto toText = [&](const char* Data, qint64 Size) {
            if (Size <= 0) return;
            Value.Text = blob->BytesToText(QByteArrayView(Data, qsizetype(Size)));
            Value.Kind = TFieldScalar::skText;
        };
        FHandle->ReadWholeBlobInto(def->FieldNoReference(), Buffer.data(), toText);
        return true;
    }
    return FastFieldScalar(def, Buffer.constData(), Field, Value);
}

void TZORDataSet::SetFieldData(TField* Field, const QVariant& Value) {
    if (!IsWriteState(State())) throw EZORException(10007, QStringLiteral("Dataset not in edit or insert mode"));
    CheckHandle(10014);
    QByteArray* buffer = GetActiveRecordBuffer();
    if (!buffer) return;
    const qint32 no = VisibleFieldNo(Field);
    if (no < 0 || no >= FHandle->VisibleFieldDefs().GetCount())
        throw EZORException(10015, QStringLiteral("Field %s not found"), {Field->FieldName()});
    const TZORFieldDef* def = FHandle->VisibleFieldDefs().GetDef(no);
    TCurrentBuffer current(FHandle, buffer->data());
    if (IsBLOBFieldType(def->AdvancedFieldType())) {
        auto* blob = AsBlobField(Field);
        // A null becomes an empty byte array, which leaves the BLOB with no bytes, and
        // GetFieldData reads that as null.
        const QByteArray bytes = Value.isNull() ? QByteArray()
                                 : blob         ? blob->ValueToBytes(Value)
                                                : Value.toByteArray();
        TZORStream* stream = FHandle->InternalCreateBlobStream(State() == dsInsert, State() == dsEdit, no, bomWrite,
                                                               false);
        if (!stream) return;
        {
            // Closing the BLOB is what ends the write on the cursor, so it happens even if writing
            // throws.
            const auto cleanUp = ZORFinally([&] { FHandle->InternalCloseBLOB(no); });
            // The old content is cut off first. Without that, writing 4 bytes over a BLOB of 10
            // would leave the last 6 of the old ones.
            stream->SetSize(0);
            if (!bytes.isEmpty()) stream->Write(bytes.constData(), bytes.size());
        }
        return;
    }
    TZORVariant v;
    SetEngineValue(v, Field, Value);
    FHandle->SetFieldValue(&v, no, false);
}

void TZORDataSet::GetFieldValue(TZORVariant* Value, qint32 FieldNo, bool DirectAccess) {
    CheckHandle(10016);
    QByteArray* buffer = GetActiveRecordBuffer();
    if (!buffer) {
        Value->SetNull();
        return;
    }
    // With direct access the number counts all stored fields, otherwise only the visible ones. The
    // range check has to use the list that the number belongs to.
    const TZORFieldDefs& defs = DirectAccess ? FHandle->FieldDefs() : FHandle->VisibleFieldDefs();
    if (FieldNo < 0 || FieldNo >= defs.GetCount())
        throw EZORException(10017, QStringLiteral("Invalid field number %d"), {FieldNo});
    const TZORFieldDef* def = defs.GetDef(FieldNo);
    TCurrentBuffer current(FHandle, buffer->data());
    if (IsBLOBFieldType(def->AdvancedFieldType())) {
        // The BLOB read wants the stored field number. A visible number is translated through the
        // definition; a direct one is that number already.
        const qint32 physical = DirectAccess ? FieldNo : def->FieldNoReference();
        const QByteArray bytes = FHandle->ReadWholeBlob(physical, buffer->data());
        // An empty BLOB gives a null that still carries the field's type.
        if (bytes.isEmpty())
            Value->SetNull(def->BaseFieldType());
        else
            Value->SetData(bytes.constData(), qint32(bytes.size()), def->BaseFieldType(), true);
        return;
    }
    FHandle->GetFieldValue(Value, FieldNo, DirectAccess);
}

void TZORDataSet::SetFieldValue(TZORVariant* Value, qint32 FieldNo) {
    CheckHandle(10018);
    QByteArray* buffer = GetActiveRecordBuffer();
    // Reading without an active record gives a null, but a write would be lost, so it is an error.
    if (!buffer) throw EZORException(10019, QStringLiteral("Dataset not in edit or insert mode"));
    if (FieldNo < 0 || FieldNo >= FHandle->VisibleFieldDefs().GetCount())
        throw EZORException(10020, QStringLiteral("Invalid field number %d"), {FieldNo});
    const TZORFieldDef* def = FHandle->VisibleFieldDefs().GetDef(FieldNo);
    TCurrentBuffer current(FHandle, buffer->data());
    // A null for a BLOB field does not open a stream. It goes down to the cursor's SetFieldValue
    // like the value of an ordinary field.
    if (IsBLOBFieldType(def->AdvancedFieldType()) && !Value->GetIsNull()) {
        TZORStream* stream = FHandle->InternalCreateBlobStream(State() == dsInsert, State() == dsEdit, FieldNo,
                                                               bomWrite, false);
        if (!stream) return;
        {
            const auto cleanUp = ZORFinally([&] { FHandle->InternalCloseBLOB(FieldNo); });
            stream->SetSize(0);
            const TZORBaseFieldType memo = def->BaseFieldType();
            if (Value->IsStringDataType() && (memo == bftClob || memo == bftWideClob)) {
                // A text value carries its column's padding and terminator; the memo keeps the
                // text alone, in its own character width.
                if (memo == bftClob) {
                    const QByteArray text = Value->GetDataAsAnsiString();
                    if (!text.isEmpty()) stream->Write(text.constData(), qint32(text.size()));
                } else {
                    const QString text = Value->GetDataAsWideString();
                    // The stream counts bytes and each character unit has two, so a text of 5
                    // units is written as 10 bytes.
                    if (!text.isEmpty()) stream->Write(text.constData(), qint32(text.size() * 2));
                }
            } else if (Value->DataSize() > 0) {
                stream->Write(Value->Data(), Value->DataSize());
            }
        }
        return;
    }
    FHandle->SetFieldValue(Value, FieldNo, false);
}

void TZORDataSet::CopyFieldValue(qint32 SrcFieldNo, bool UseDirectFieldAccess, qint32 DestFieldNo,
                                 TZORDataSet* DestDataset) {
    CheckHandle(10021);
    if (!DestDataset || !DestDataset->FHandle) throw EZORException(10022, NilPointer);
    QByteArray* source = GetActiveRecordBuffer();
    QByteArray* dest = DestDataset->GetActiveRecordBuffer();
    if (!source || !dest) throw EZORException(10023, NilPointer);
    // Each cursor needs its own record in place, the source to read from and the destination to
    // write to. Both are put back when the method returns.
    TCurrentBuffer from(FHandle, source->data());
    TCurrentBuffer to(DestDataset->FHandle, dest->data());
    FHandle->CopyFieldValue(SrcFieldNo, UseDirectFieldAccess, DestFieldNo, DestDataset->FHandle);
}

// ---- BLOB streams -------------------------------------------------------------------------------

std::unique_ptr<QIODevice> TZORDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    if (Mode != bmRead && FReadOnly) throw EZORException(10107, QStringLiteral("Dataset is in read only mode"));
    auto stream = std::make_unique<TZORBLOBStream>(Field, Mode);
    // If the cursor gave no stream, the data set is refreshed. The flag stops this from repeating
    // itself if the refresh creates BLOB streams in turn. The stream already made is still
    // returned, and it reads as empty.
    if (!stream->HasEngineStream() && !FIsRefreshing) {
        FIsRefreshing = true;
        {
            const auto cleanUp = ZORFinally([&] { FIsRefreshing = false; });
            Refresh();
        }
    }
    return stream;
}

TZORStream* TZORDataSet::InternalCreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    if (Mode != bmRead && State() != dsEdit && State() != dsInsert)
        throw EZORException(10111, QStringLiteral("Dataset not in edit or insert mode"));
    CheckHandle(10112);
    const TZORBLOBOpenMode mode = Mode == bmRead ? bomRead : Mode == bmWrite ? bomWrite : bomReadWrite;
    const qint32 no = VisibleFieldNo(Field);
    QByteArray* buffer = GetActiveRecordBuffer();
    // Without an active record, the stream is opened on the scratch buffer and treated as
    // belonging to an insert, so no stored record is needed.
    if (!buffer) {
        TCurrentBuffer current(FHandle, FScratch);
        return FHandle->InternalCreateBlobStream(true, false, no, mode, false);
    }
    TCurrentBuffer current(FHandle, buffer->data());
    TSavedPosition saved(FHandle);
    // The cursor may stand on another record than the one shown. It is moved to the record in the
    // buffer for opening the stream, and the saved position is restored on return.
    PointCursorAt(buffer->constData() + FHandle->BookmarkOffset());
    return FHandle->InternalCreateBlobStream(State() == dsInsert, State() == dsEdit, no, mode, State() == dsBrowse);
}

void TZORDataSet::CloseBlob(TField* Field) {
    if (!FHandle) return;
    QByteArray* buffer = GetActiveRecordBuffer();
    // Chooses the buffer the same way as the opening did, so the cursor closes the BLOB in the
    // record that the stream was opened for.
    TCurrentBuffer current(FHandle, buffer ? buffer->data() : FScratch);
    FHandle->InternalCloseBLOB(VisibleFieldNo(Field));
}

// ---- filters and searches -----------------------------------------------------------------------

void TZORDataSet::ActivateFilters() {
    if (!FHandle) return;
    // The filter text and the handler are set independently: without a text the expression is
    // dropped, while a handler can still be installed below.
    if (!Filter().isEmpty())
        FHandle->ActivateFilters(Filter(), FilterOptions().testFlag(foCaseInsensitive),
                                 !FilterOptions().testFlag(foNoPartialCompare));
    else
        FHandle->DeactivateFilters();
    if (OnFilterRecord()) {
        // The handler sees a copy of the cursor's record, so that writing to the fields cannot
        // change it. One copy serves every candidate of a scan; a handler that starts a scan of
        // its own gets fresh copies there. The copy lives while a handler runs, even when the
        // handler replaces the filter.
        struct TCandidate {
            QByteArray Buffer;
            bool Busy = false;
        };
        FHandle->SetFilterRecord([this, shared = std::make_shared<TCandidate>()](TZORCursor* Cursor) {
            // A handler that replaces the filter destroys this callback while it runs. The local
            // pointer keeps the candidate alive until the call is over.
            const std::shared_ptr<TCandidate> candidate = shared;
            if (candidate->Busy) {
                QByteArray nested(Cursor->FCurrentRecordBuffer, Cursor->RecordBufferSize());
                return InternalFilterRecord(nested, FForceFilter);
            }
            // Resets the mark when the handler throws as well. Otherwise every later candidate
            // would take the nested path and be copied into a new buffer.
            struct TBusy {
                TCandidate& Owner;
                ~TBusy() { Owner.Busy = false; }
            } busy{*candidate};
            candidate->Busy = true;
            QByteArray& buffer = candidate->Buffer;
            // The buffer size can differ from the last call if the record layout of the cursor has
            // changed.
            if (buffer.size() != Cursor->RecordBufferSize()) buffer.resize(Cursor->RecordBufferSize());
            std::memcpy(buffer.data(), Cursor->FCurrentRecordBuffer, size_t(Cursor->RecordBufferSize()));
            // FForceFilter is set while FindRecord searches a data set whose filter is off, so
            // that the handler is asked even then.
            return InternalFilterRecord(buffer, FForceFilter);
        });
    } else {
        FHandle->SetFilterRecord(nullptr);
    }
}

void TZORDataSet::DeactivateFilters() {
    if (FHandle) FHandle->DeactivateFilters();
}

void TZORDataSet::SetFilterText(const QString& Value) {
    // The base class has to store the text first, as ActivateFilters reads it from there. The data
    // set then goes to the first record that passes.
    TDataSet::SetFilterText(Value);
    if (Active() && Filtered()) {
        ActivateFilters();
        First();
    }
}

void TZORDataSet::SetFilterOptions(TFilterOptions Value) {
    TDataSet::SetFilterOptions(Value);
    if (Active() && Filtered()) {
        ActivateFilters();
        First();
    }
}

void TZORDataSet::SetFiltered(bool Value) {
    if (Active()) {
        CheckBrowseMode();
        if (Filtered() != Value) {
            if (Value) {
                // The flag goes first: the cursor's callback asks whether the data set filters.
                TDataSet::SetFiltered(false);
                ActivateFilters();
            } else {
                DeactivateFilters();
            }
        }
    }
    // The new value is stored last, and on a closed data set this is all that happens:
    // InternalOpen applies the filter at the next opening.
    TDataSet::SetFiltered(Value);
}

void TZORDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
    const bool had = static_cast<bool>(OnFilterRecord());
    TDataSet::SetOnFilterRecord(Value);
    // Replacing one handler by another needs no new callback, since the installed one goes through
    // InternalFilterRecord and does not hold the handler itself. Only gaining or losing a handler
    // changes the cursor.
    if (!Active() || had == static_cast<bool>(Value)) return;
    if (Filtered()) {
        ActivateFilters();
        First();
    } else {
        DeactivateFilters();
    }
}

void TZORDataSet::InternalRefresh() {
    // A handler can judge the same record differently from one time to the next, so matches
    // remembered in the bitmap cannot be reused after a refresh. Without a handler the bitmap
    // stays.
    if (FHandle && IsOnFilterRecordApplied()) FHandle->DisableRecordBitmap();
}

bool TZORDataSet::FindRecord(bool Restart, bool GoForward) {
    CheckActive();
    CheckBrowseMode();
    DoBeforeScroll();
    // Puts the cursor on the active record, so that a search without Restart continues from what
    // the user sees.
    UpdateCursorPos();
    CursorPosChanged();
    const bool unfiltered = !Filtered();
    // With the filter switched off, it is applied for this one search only. The flag tells the
    // filter callback to judge records although the data set is not filtered.
    if (unfiltered) {
        FForceFilter = true;
        ActivateFilters();
    }
    QByteArray probe = AllocRecordBuffer();
    bool found = false;
    auto restore = [&] {
        FreeRecordBuffer(probe);
        if (unfiltered) {
            DeactivateFilters();
            FForceFilter = false;
        }
    };
    {
        // Declared before the buffer guard and therefore run after it: the cursor lets go of the
        // probe before the probe is freed. It also runs if the search throws, so a temporary
        // filter cannot stay on.
        const auto cleanUp = ZORFinally([&] { restore(); });
        TCurrentBuffer current(FHandle, probe.data());
        if (GoForward) {
            // From the start position the next record is the first match, and from the end
            // position the prior record is the last one.
            if (Restart) FHandle->InternalFirst();
            found = FHandle->GetRecordBuffer(grmNext) == grrOK;
        } else {
            if (Restart) FHandle->InternalLast();
            found = FHandle->GetRecordBuffer(grmPrior) == grrOK;
        }
    }
    // If nothing was found, the record buffers are left alone and the data set goes on showing the
    // record it had.
    if (found) {
        Resync(TResyncMode(rmExact) | rmCenter);
        DoAfterScroll();
    }
    return found;
}

bool TZORDataSet::LocateRecord(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options,
                               bool SyncCursor) {
    if (!FHandle) throw EZORException(10271, QStringLiteral("Cannot perform LOCATE on a closed dataset"));
    CheckBrowseMode();
    CursorPosChanged();
    // The names are separated by semicolons and may have blanks around them: "A; B" gives A and B.
    QStringList fields = KeyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& f : fields) f = f.trimmed();
    const QVariantList keys = LocateKeyList(fields.size(), KeyValues);
    // The cursor takes bare pointers, so this list owns the variants and keeps them alive until
    // the search is over.
    std::vector<std::unique_ptr<TZORVariant>> owned;
    std::vector<TZORVariant*> values;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        owned.push_back(std::make_unique<TZORVariant>());
        TField* field = i < fields.size() ? FindField(fields[i]) : nullptr;
        // A key for a stored field is converted by the field's type, so that a date is compared as
        // the engine's day number. Keys for calculated or unknown fields are passed on as they
        // are.
        if (field && field->FieldKind() == fkData && !keys[i].isNull())
            SetEngineValue(*owned.back(), field, keys[i]);
        else if (keys[i].isNull())
            owned.back()->SetNull();
        else
            owned.back()->SetDataAsVariant(keys[i]);
        values.push_back(owned.back().get());
    }
    // The search works on the spare buffer, so the active record is not overwritten while
    // candidates are read.
    QByteArray& buffer = TempBuffer();
    bool found = false;
    {
        TCurrentBuffer current(FHandle, buffer.data());
        found = FHandle->Locate(fields, values, Options.testFlag(loCaseInsensitive), Options.testFlag(loPartialKey));
    }
    // The search may have left the cursor away from the active record. Marking its position as
    // changed keeps the data set from relying on it.
    if (!SyncCursor || !found) CursorPosChanged();
    return found;
}

// Compares with the list recorded by InternalInitFieldDefs, position by position, so the same
// fields in another order count as a change. Needs a cursor.
bool TZORDataSet::ShowsVisibleFieldDefs() const {
    const TZORFieldDefs& visible = FHandle->VisibleFieldDefs();
    if (size_t(visible.GetCount()) != FShownFields.size()) return false;
    for (qint32 i = 0; i < visible.GetCount(); ++i) {
        const TZORFieldDef* a = visible.GetDef(i);
        const TShownField& b = FShownFields[size_t(i)];
        // The offset in the record tells the stored field behind a name.
        if (a->Name() != b.Name || a->AdvancedFieldType() != b.DataType || a->FieldSize() != b.Size ||
            a->MemoryOffset() != b.Offset)
            return false;
    }
    return true;
}

bool TZORDataSet::IsDistinctApplied() const { return FHandle && FHandle->IsDistinctApplied(); }

void TZORDataSet::ApplyProjection(const QStringList& FieldNamesList, const QStringList& AliasList) {
    CheckHandle(10330);
    TZORCursor* cursor = FHandle;
    cursor->ApplyProjection(FieldNamesList, AliasList);
    // A projection that shows the fields this data set already shows needs no new fields: only
    // the position a reopen would give.
    if (Active() && State() == dsBrowse && ShowsVisibleFieldDefs()) {
        // The cursor and then the data set go to the first record, which is where a reopen would
        // have ended.
        cursor->InternalFirst();
        First();
        return;
    }
    cursor->SetSettingProjection(true);
    // Marking the cursor as external keeps DestroyHandle from deleting it when the data set
    // closes, so the projection just set on it survives the reopen.
    FExternalHandle = cursor;
    cursor->InternalFirst();
    auto finish = [&] {
        cursor->SetSettingProjection(false);
        FExternalHandle = nullptr;
    };
    {
        // If the reopen fails, the data set is closed first, while the cursor is not its own. Then
        // the cursor with the failed projection is deleted and the data set is opened again with a
        // new one. The caller still gets the first error.
        const auto cleanUp = ZOROnThrow([&] {
            try {
                Close();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
            finish();
            // The data set stays usable on its own cursor.
            delete cursor;
            try {
                Open();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
        });
        Close();
        // DestroyHandle has cleared the mark during the close, so it has to be set again before
        // opening.
        FExternalHandle = cursor;
        Open();
    }
    // With the external mark gone, the cursor belongs to the data set again and the next close
    // deletes it.
    finish();
}

// ---- the BLOB stream component ------------------------------------------------------------------

TZORBLOBStream::TZORBLOBStream(TField* Field, TBlobStreamMode Mode) : FField(Field) {
    FDataSet = dynamic_cast<TZORDataSet*>(Field->DataSet());
    if (!FDataSet) throw EZORException(10105, NilPointer);
    if (Mode != bmRead && FDataSet->ReadOnly())
        throw EZORException(10106, QStringLiteral("Dataset is in read only mode"));
    FBLOBStream = FDataSet->InternalCreateBlobStream(Field, Mode);
    // A stream opened just for writing replaces the value, so the old content from the start
    // position on is cut off.
    if (FBLOBStream && Mode == bmWrite) FBLOBStream->SetSize(FBLOBStream->GetPosition());
    const OpenMode mode = Mode == bmRead ? QIODevice::ReadOnly : Mode == bmWrite ? QIODevice::WriteOnly : QIODevice::ReadWrite;
    // Unbuffered, so each read and write goes straight to the engine stream. A Qt buffer could
    // still hold bytes when Detach gives the engine stream back.
    QIODevice::open(mode | QIODevice::Unbuffered);
}

TZORBLOBStream::~TZORBLOBStream() {
    try {
        Detach();
    } catch (...) {
        // A value that could not be written into the record is reported by the record's post.
    }
}

qint64 TZORBLOBStream::size() const { return FBLOBStream ? FBLOBStream->GetSize() : 0; }

bool TZORBLOBStream::seek(qint64 Pos) {
    if (!FBLOBStream) return QIODevice::seek(Pos);
    // There are two positions, the engine stream's and the one QIODevice keeps, and both have to
    // move. Reads and writes use the first, Truncate the second.
    FBLOBStream->Seek(Pos, soBeginning);
    return QIODevice::seek(Pos);
}

qint64 TZORBLOBStream::readData(char* Data, qint64 MaxSize) {
    // Without an engine stream the BLOB behaves as an empty one: nothing is read and nothing is
    // written.
    if (!FBLOBStream) return 0;
    return FBLOBStream->Read(Data, MaxSize);
}

qint64 TZORBLOBStream::writeData(const char* Data, qint64 Size) {
    if (!FBLOBStream) return 0;
    return FBLOBStream->Write(Data, Size);
}

void TZORBLOBStream::Truncate() {
    if (FBLOBStream) FBLOBStream->SetSize(pos());
}

qint64 TZORBLOBStream::GetCompressedSize() const {
    // Only a local BLOB stream with a compressed stream beneath it has a compressed size. In all
    // other cases the answer is 0.
    auto* local = dynamic_cast<TZORLocalBLOBStream*>(FBLOBStream);
    if (!local) return 0;
    auto* compressed = dynamic_cast<TZORCompressedBLOBStream*>(local->TemporaryStream());
    return compressed ? compressed->GetCompressedSize() : 0;
}

void TZORBLOBStream::close() {
    // The engine stream is given back before the device closes. Later calls find no engine stream.
    Detach();
    QIODevice::close();
}

void TZORBLOBStream::Detach() {
    if (!FBLOBStream) return;
    // Has to be read before CloseBlob, because the stream belongs to the cursor and must not be
    // used once the BLOB is closed.
    const bool modified = FBLOBStream->Modified();
    // Cleared before closing, so the destructor finds nothing left to do after an explicit close.
    FBLOBStream = nullptr;
    FDataSet->CloseBlob(FField);
    if (!modified) return;
    if (auto* blob = dynamic_cast<TBlobField*>(FField)) blob->Modified = true;
    // Sent only if something was written, so just reading a BLOB does not make the field look
    // changed to those who listen.
    FDataSet->DataEvent(deFieldChange, reinterpret_cast<qintptr>(FField));
}

