// Key buffers, ranges over the current index, the master-detail link that drives a detail table's
// range, and the provider interface through which data-provider components use a data set.

#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORDataSet.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORFieldAssign.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/engine/ZORCursor.h"
#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DBTypes.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/FieldDefs.h"
#include "platform/dataset/Fields.h"
#include "platform/dataset/Params.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace {

// Keeps search keys and range bounds in record-sized buffers and hands them to the cursor as a
// range. Each buffer ends in a trailer with a modified byte, an exclusive byte and a field count.
// Bounds are edited in one pair of buffers, and SetCursorRange copies them into a second, current
// pair that the cursor points to. Field values reach a buffer through the ordinary field objects
// while the state is dsSetKey. The master-detail link and the provider methods fill the same
// buffers and go through ApplyRange, CancelRange or SetCursorRange.
constexpr int kModified = 0;
constexpr int kExclusive = 1;
constexpr int kFieldCount = 2;

void CopyKey(QByteArray& Dest, const QByteArray& Source) {
    // The cursor holds pointers into the current range buffers: copy bytes, never share storage.
    if (Dest.size() == Source.size() && !Dest.isEmpty()) std::memcpy(Dest.data(), Source.constData(), size_t(Dest.size()));
}

qint32 TrailerCount(const char* Trailer) {
    qint32 count = 0;
    // The count starts two bytes into the trailer and need not be aligned for a qint32, so it is
    // copied out instead of read through a cast pointer.
    std::memcpy(&count, Trailer + kFieldCount, sizeof count);
    return count;
}

}  // namespace

// ---- key buffers --------------------------------------------------------------------------------

char* TZORDataSet::KeyTrailer(QByteArray& Buffer) const { return Buffer.data() + FHandle->KeyOffset(); }

void TZORDataSet::InitKeyBuffer(QByteArray& Buffer) {
    // Wipes the trailer as well, which makes the bound unset, inclusive and without a field count.
    // The cursor's own preparation has to come second, or it would be wiped too.
    std::memset(Buffer.data(), 0, size_t(Buffer.size()));
    FHandle->InternalInitKeyBuffer(Buffer.data());
}

void TZORDataSet::AllocKeyBuffers() {
    CheckHandle(10014);
    {
        // Either the whole set of buffers exists or none does. Other methods rely on this when
        // they test a single buffer for being empty.
        const auto cleanUp = ZOROnThrow([&] { FreeKeyBuffers(); });
        for (QByteArray& buffer : FKeyBuffers) {
            buffer = QByteArray(FHandle->RecordBufferSize(), '\0');
            InitKeyBuffer(buffer);
        }
    }
    FKeyBuffer = nullptr;
}

void TZORDataSet::FreeKeyBuffers() {
    // The cursor may still point into the current range buffers, so it has to let go of them
    // before their memory is released.
    if (FHandle) FHandle->ResetRange();
    for (QByteArray& buffer : FKeyBuffers) buffer = QByteArray();
    FKeyBuffer = nullptr;
}

QByteArray* TZORDataSet::GetActiveRecordBuffer() {
    // While a key is being edited, fields read and write the key buffer instead of the current
    // record. This is what lets ordinary field assignments fill a key.
    if (State() == dsSetKey) return FKeyBuffer;
    return TDataSet::GetActiveRecordBuffer();
}

void TZORDataSet::SetKeyBuffer(TZORKeyIndex KeyIndex, bool Clear) {
    CheckBrowseMode();
    if (FKeyBuffers[KeyIndex].isEmpty()) AllocKeyBuffers();
    FKeyBuffer = &FKeyBuffers[KeyIndex];
    // Saved before the buffer is cleared, so that Cancel brings back the key as it was before this
    // call.
    CopyKey(FKeyBuffers[kiSave], *FKeyBuffer);
    if (Clear) InitKeyBuffer(*FKeyBuffer);
    SetState(dsSetKey);
    // A key that already held values starts out as modified, so posting it without a change keeps
    // it in force.
    SetModified(KeyTrailer(*FKeyBuffer)[kModified] != 0);
    DataEvent(deDataSetChange);
}

void TZORDataSet::PostKeyBuffer(bool Commit) {
    // Sent before Modified is read, so that a value written in answer to the event still counts.
    DataEvent(deCheckBrowseMode);
    if (Commit)
        KeyTrailer(*FKeyBuffer)[kModified] = char(Modified() ? 1 : 0);
    else
        CopyKey(*FKeyBuffer, FKeyBuffers[kiSave]);
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
}

void TZORDataSet::Post() {
    TDataSet::Post();
    // The base class handles ordinary records; a key being edited is committed here and goes to a
    // buffer, not to the table.
    if (State() == dsSetKey) PostKeyBuffer(true);
}

void TZORDataSet::Cancel() {
    TDataSet::Cancel();
    if (State() == dsSetKey) PostKeyBuffer(false);
}

bool TZORDataSet::KeyExclusive() const {
    if (State() != dsSetKey || !FKeyBuffer) DatabaseError(QString::fromLatin1(DBConsts::SNotEditing), Name());
    return FKeyBuffer->constData()[FHandle->KeyOffset() + kExclusive] != 0;
}

void TZORDataSet::SetKeyExclusive(bool Value) {
    if (State() != dsSetKey || !FKeyBuffer) DatabaseError(QString::fromLatin1(DBConsts::SNotEditing), Name());
    KeyTrailer(*FKeyBuffer)[kExclusive] = char(Value ? 1 : 0);
}

qint32 TZORDataSet::KeyFieldCount() const {
    if (State() != dsSetKey || !FKeyBuffer) DatabaseError(QString::fromLatin1(DBConsts::SNotEditing), Name());
    return TrailerCount(FKeyBuffer->constData() + FHandle->KeyOffset());
}

void TZORDataSet::SetKeyFieldCount(qint32 Value) {
    if (State() != dsSetKey || !FKeyBuffer) DatabaseError(QString::fromLatin1(DBConsts::SNotEditing), Name());
    // Stored as given. SetCursorRange later takes a count of zero or less, or one above the number
    // of index fields, to mean the full key.
    std::memcpy(KeyTrailer(*FKeyBuffer) + kFieldCount, &Value, sizeof Value);
}

// ---- ranges -------------------------------------------------------------------------------------

bool TZORDataSet::SetCursorRange() {
    // The buffers are compared byte by byte below, so leftover bytes in string fields would make
    // equal bounds look different.
    for (TZORKeyIndex k : {kiRangeStart, kiCurRangeStart, kiRangeEnd, kiCurRangeEnd})
        FHandle->ClearStringFieldsGarbage(FKeyBuffers[k].data());
    const size_t size = size_t(FHandle->KeyBufferSize());
    if (std::memcmp(FKeyBuffers[kiRangeStart].constData(), FKeyBuffers[kiCurRangeStart].constData(), size) == 0 &&
        std::memcmp(FKeyBuffers[kiRangeEnd].constData(), FKeyBuffers[kiCurRangeEnd].constData(), size) == 0)
        return false;
    CopyKey(FKeyBuffers[kiCurRangeStart], FKeyBuffers[kiRangeStart]);
    CopyKey(FKeyBuffers[kiCurRangeEnd], FKeyBuffers[kiRangeEnd]);
    // The cursor keeps the buffers it is given, so it gets the current copies, which change only
    // here; a bound nobody set leaves that side of the range open.
    char* start = FKeyBuffers[kiCurRangeStart].data();
    char* end = FKeyBuffers[kiCurRangeEnd].data();
    const char* startTrailer = start + FHandle->KeyOffset();
    const char* endTrailer = end + FHandle->KeyOffset();
    // Example with an index of three fields: a count of 2 stays 2, while 0 and 5 both become 3.
    auto columns = [this](qint32 Count) { return Count <= 0 || Count > FIndexFieldCount ? FIndexFieldCount : Count; };
    FHandle->ApplyRange(startTrailer[kModified] ? start : nullptr, endTrailer[kModified] ? end : nullptr,
                        columns(TrailerCount(startTrailer)), columns(TrailerCount(endTrailer)),
                        startTrailer[kExclusive] != 0, endTrailer[kExclusive] != 0);
    return true;
}

bool TZORDataSet::ResetCursorRange() {
    QByteArray& start = FKeyBuffers[kiCurRangeStart];
    QByteArray& end = FKeyBuffers[kiCurRangeEnd];
    // Tells whether a bound was in force, so that CancelRange refreshes only when the visible
    // records may change. Buffers never allocated count as no range.
    const bool set = !start.isEmpty() && (KeyTrailer(start)[kModified] != 0 || KeyTrailer(end)[kModified] != 0);
    if (set) {
        // Clearing the current pair also makes it differ from bounds still kept in the edit pair,
        // so a later ApplyRange puts those into force again.
        InitKeyBuffer(start);
        InitKeyBuffer(end);
    }
    FHandle->ResetRange();
    return set;
}

void TZORDataSet::WithSharedTableLock(const std::function<void()>& Work) {
    bool locked = false;
    try {
        // A refused lock and an exception are treated alike: the work runs either way, and only a
        // lock that was obtained is released.
        locked = FHandle->LockTable(ltS, 900, 100, true);
    } catch (const std::exception&) {
        // Without the lock the move still happens, only without protection from other writers.
        locked = false;
    }
    {
        const auto cleanUp = ZORFinally([&] { if (locked) FHandle->UnlockTable(ltS, true); });
        Work();
    }
}

void TZORDataSet::ApplyRange() {
    CheckBrowseMode();
    if (FKeyBuffers[kiRangeStart].isEmpty()) AllocKeyBuffers();
    // The range is already in force when First runs, so the move goes to the first record inside
    // it.
    if (SetCursorRange()) WithSharedTableLock([this] { First(); });
}

void TZORDataSet::CancelRange() {
    CheckBrowseMode();
    // Brings the cursor to the current record before the bounds are lifted, so that Resync can
    // rebuild the view around that record.
    UpdateCursorPos();
    if (FKeyBuffers[kiCurRangeStart].isEmpty()) {
        FHandle->ResetRange();
        return;
    }
    if (ResetCursorRange()) WithSharedTableLock([this] { Resync({}); });
}

// Both bounds at once, each given as the values of the current index's first key fields in order;
// a bound with fewer values than key fields compares only those, and one without values is open.
void TZORDataSet::SetRange(const QVariantList& StartValues, const QVariantList& EndValues) {
    CheckBrowseMode();
    if (FKeyBuffers[kiRangeStart].isEmpty()) AllocKeyBuffers();
    // Example: SetRange({10}, {20, 5}) compares one key field at the start and two at the end.
    // Passing more values than the index has fields raises an error from IndexFields.
    for (const TZORKeyIndex side : {kiRangeStart, kiRangeEnd}) {
        const QVariantList& values = side == kiRangeStart ? StartValues : EndValues;
        FillKeyBuffer(side, qint32(values.size()),
                      [&](qint32 i) { IndexFields(i)->SetAsVariant(values[i]); });
    }
    ApplyRange();
}

void TZORDataSet::FillKeyBuffer(TZORKeyIndex KeyIndex, qint32 Count,
                                const std::function<void(qint32)>& SetValue) {
    // The state is switched just for the filling, so that field assignments land in the key
    // buffer; it is restored even if a value cannot be assigned.
    const TDataSetState saved = SetTempState(dsSetKey);
    {
        const auto cleanUp = ZORFinally([&] { RestoreState(saved); });
        FKeyBuffer = &FKeyBuffers[KeyIndex];
        // Starts from a cleared buffer, so a previous exclusive mark is gone and bounds set this
        // way are inclusive.
        InitKeyBuffer(*FKeyBuffer);
        for (qint32 i = 0; i < Count; ++i) SetValue(i);
        std::memcpy(KeyTrailer(*FKeyBuffer) + kFieldCount, &Count, sizeof Count);
        // A bound without values stays unmodified, and SetCursorRange passes it to the cursor as
        // null, an open side.
        KeyTrailer(*FKeyBuffer)[kModified] = char(Count > 0 ? 1 : 0);
    }
}

// ---- index fields -------------------------------------------------------------------------------

TField* TZORDataSet::IndexFields(qint32 Index) const {
    if (Index < 0 || Index >= FIndexFieldCount) DatabaseError(QString::fromLatin1(DBConsts::SFieldIndexError), Name());
    // The map gives the field number for each key position. An entry of 0 matches no field object.
    const int no = FIndexFieldMap[size_t(Index)];
    for (int i = 0; i < FieldCount(); ++i)
        if (no > 0 && Fields()[i]->FieldNo() == no) return Fields()[i];
    // Reached when the key column has no field object. The search through the index definitions
    // only finds the column's name for the error text.
    QString name;
    const TZORIndexDefs* defs = FHandle->GetIndexDefs();
    for (qint32 i = 0; i < defs->GetCount(); ++i)
        if (defs->GetIndexDef(i)->ObjectID() == FHandle->IndexID() && Index < defs->GetIndexDef(i)->GetColumnCount())
            name = defs->GetIndexDef(i)->GetIndexColumn(Index)->FieldName();
    DatabaseError(QString::fromLatin1(DBConsts::SIndexFieldMissing).arg(name), Name());
}

void TZORDataSet::SetIndexFields(qint32 Index, TField* Value) { AssignField(Value, IndexFields(Index)); }

bool TZORDataSet::GetIsIndexField(TField* Field) {
    // Fields without a positive number are turned away first, as they could otherwise match an
    // unused 0 entry in the map.
    if (!Field || Field->FieldNo() <= 0) return false;
    return std::find(FIndexFieldMap.begin(), FIndexFieldMap.end(), quint16(Field->FieldNo())) != FIndexFieldMap.end();
}

// ---- provider interface -------------------------------------------------------------------------

bool TZORDataSet::PSInTransaction() { return FHandle && Database() && Database()->InTransaction(); }

void TZORDataSet::PSStartTransaction() {
    SetDBFlag(dbfProvider, true);
    {
        // On success the flag stays set for the length of the transaction, and PSEndTransaction
        // clears it. Here it is taken back only when the start fails.
        const auto cleanUp = ZOROnThrow([&] { SetDBFlag(dbfProvider, false); });
        Database()->StartTransaction();
    }
}

void TZORDataSet::PSEndTransaction(bool Commit) {
    {
        // Cleared whether the commit or rollback succeeds or not, so that a failed end does not
        // leave the data set marked.
        const auto cleanUp = ZORFinally([&] { SetDBFlag(dbfProvider, false); });
        if (Database()) {
            if (Commit)
                Database()->Commit(true);
            else
                Database()->Rollback();
        }
    }
}

void TZORDataSet::PSReset() {
    TDataSet::PSReset();
    if (Active()) {
        Close();
        Open();
    }
}

int TZORDataSet::PSExecuteStatement(const QString& ASQL, TParams* AParams) {
    TZORStatementRunner* runner = DBSession()->Environment().StatementRunner;
    if (!runner)
        throw EZORException(
            30064, QStringLiteral("SQL statements need the SQL processor, which is not available here"));
    return runner->ExecuteStatement(*this, ASQL, AParams);
}

int TZORDataSet::PSExecuteStatement(const QString& ASQL, TParams* AParams,
                                    std::unique_ptr<TDataSet>& ResultSet) {
    ResultSet.reset();
    return PSExecuteStatement(ASQL, AParams);
}

bool TZORDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
    if (!OnUpdateRecord) return false;
    // Starts as a failure, so a handler that sets no action does not count as having applied the
    // update.
    TUpdateAction action = uaFail;
    OnUpdateRecord(Delta, UpdateKind, action);
    return action == uaApplied;
}

// ---- master-detail ------------------------------------------------------------------------------

TDataSource* TZORTable::MasterSource() const { return FMasterLink ? FMasterLink->DataSource() : nullptr; }

void TZORTable::SetMasterSource(TDataSource* Value) {
    // A table must not be its own master, directly or through a chain of links, as each change
    // would set off the next without end.
    if (Value && (Value->DataSet() == this || IsLinkedTo(Value))) DatabaseError(QString::fromLatin1(DBConsts::SCircularDataLink), Name());
    // The link is created on first use, here or in SetMasterFields, so the two properties can be
    // set in either order. Setting null without a link needs none.
    if (!FMasterLink) {
        if (!Value) return;
        FMasterLink = std::make_unique<TMasterDataLink>(this);
        FMasterLink->OnMasterChange = [this] { MasterChanged(); };
        FMasterLink->OnMasterDisable = [this] { MasterDisabled(); };
    }
    FMasterLink->SetDataSource(Value);
}

QString TZORTable::MasterFields() const { return FMasterLink ? FMasterLink->FieldNames() : QString(); }

void TZORTable::SetMasterFields(const QString& Value) {
    if (!FMasterLink) {
        FMasterLink = std::make_unique<TMasterDataLink>(this);
        FMasterLink->OnMasterChange = [this] { MasterChanged(); };
        FMasterLink->OnMasterDisable = [this] { MasterDisabled(); };
    }
    FMasterLink->SetFieldNames(Value);
}

void TZORTable::PrepareCursor() { CheckMasterRange(); }

void TZORTable::CheckMasterRange() {
    if (!FMasterLink || !FMasterLink->Active() || FMasterLink->Fields().empty() || !Handle()) return;
    SetLinkRanges();
    // Sets the range without moving to a record, unlike MasterChanged, which goes through
    // ApplyRange for a table already open.
    SetCursorRange();
}

void TZORTable::SetLinkRanges() {
    if (FKeyBuffers[kiRangeStart].isEmpty()) AllocKeyBuffers();
    const std::vector<TField*>& master = FMasterLink->Fields();
    // Master field i supplies key field i, so the order of the names must follow the columns of
    // the detail's index.
    FillKeyBuffer(kiRangeStart, qint32(master.size()),
                  [&](qint32 i) { SetIndexFields(i, master[size_t(i)]); });
    // Copies the trailer too, so both bounds are equal and inclusive. Example: a detail index on
    // CustNo and OrderNo with the one master field CustNo = 7 compares one column and yields the
    // records with CustNo 7.
    CopyKey(FKeyBuffers[kiRangeEnd], FKeyBuffers[kiRangeStart]);
}

void TZORTable::MasterChanged() {
    if (!Active() || !FMasterLink || FMasterLink->Fields().empty()) return;
    // A record still being edited in the detail is settled before the range moves away from it.
    CheckBrowseMode();
    SetLinkRanges();
    ApplyRange();
}

void TZORTable::MasterDisabled() {
    if (!Active()) return;
    // Without an active master there is no value to link by, so the range is lifted and the detail
    // shows its records unrestricted.
    CancelRange();
}

// ---- provider interface of a table --------------------------------------------------------------

void TZORTable::PSSetCommandText(const QString& CommandText) {
    if (!CommandText.isEmpty()) SetTableName(CommandText);
}

namespace {

bool AllFieldsExist(const TDataSet& DataSet, const QString& Fields) {
    const QStringList names = Fields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // An empty list counts as missing, which keeps indexes that name no fields from being chosen
    // as an order or a key.
    if (names.isEmpty()) return false;
    for (const QString& name : names)
        if (!DataSet.FindField(name.trimmed())) return false;
    return true;
}

}  // namespace

std::unique_ptr<TIndexDef> TZORTable::PSGetDefaultOrder() {
    UpdateIndexDefs();
    const TIndexDef* chosen = nullptr;
    // A named index takes precedence over a field list. If the name is unknown, or no index fits
    // the fields, the search below still picks a primary or unique one.
    if (!IndexName().isEmpty()) {
        const int at = IndexDefs().IndexOf(IndexName());
        if (at >= 0) chosen = IndexDefs()[at];
    } else if (!IndexFieldNames().isEmpty() && AllFieldsExist(*this, IndexFieldNames())) {
        chosen = IndexDefs().GetIndexForFields(IndexFieldNames(), false);
    }
    // Two passes, so that a primary index wins over a unique one defined before it. Nothing is
    // searched once an index is chosen.
    for (TIndexOption wanted : {ixPrimary, ixUnique}) {
        for (int i = 0; !chosen && i < IndexDefs().Count(); ++i)
            if (IndexDefs()[i]->Options.testFlag(wanted) && AllFieldsExist(*this, IndexDefs()[i]->Fields))
                chosen = IndexDefs()[i];
    }
    if (!chosen) return nullptr;
    // The caller owns this copy, which stays valid when IndexDefs is read again.
    auto copy = std::make_unique<TIndexDef>();
    *copy = *chosen;
    return copy;
}

QString TZORTable::PSGetKeyFields() {
    QString result = TZORDataSet::PSGetKeyFields();
    if (!result.isEmpty() || !Exists()) return result;
    UpdateIndexDefs();
    for (int i = 0; i < IndexDefs().Count(); ++i) {
        const TIndexDef* def = IndexDefs()[i];
        // The first index that is primary or unique and has its fields present decides, in the
        // order of definition.
        if ((def->Options.testFlag(ixPrimary) || def->Options.testFlag(ixUnique)) && AllFieldsExist(*this, def->Fields))
            return def->Fields;
    }
    // With no such index, the fields taken together have to identify a record.
    QStringList names;
    if (FieldDefs().Count() == 0) InitFieldDefs();
    for (int i = 0; i < FieldDefs().Count(); ++i) names << FieldDefs()[i]->Name;
    return names.join(QLatin1Char(';'));
}

void TZORTable::PSSetParams(TParams& AParams) {
    if (AParams.Count() > 0) {
        Open();
        // Both bounds get the same values, which makes the range a test for equality. Post commits
        // each key buffer before the next one is opened.
        for (TZORKeyIndex side : {kiRangeStart, kiRangeEnd}) {
            SetKeyBuffer(side, true);
            for (int i = 0; i < AParams.Count(); ++i) {
                const TParam* param = AParams.Items(i);
                // A parameter without a name belongs to the key field at its own position, so the
                // second one fills the second field of the index.
                TField* field = param->Name.isEmpty() ? IndexFields(i) : FieldByName(param->Name);
                field->SetAsVariant(param->Value());
            }
            Post();
        }
        ApplyRange();
    } else if (Active()) {
        CancelRange();
    }
    PSReset();
}
