/*
 * Keeps a window of record buffers over a cursor that descendants move, and builds navigation,
 * editing, searching and calculated fields on it. FSlots holds the window plus one spare slot;
 * FRecordCount counts the filled rows, FActiveRecord is the user's row and FCurrentRecord the row
 * the cursor stands on, -1 for none. Moves fetch into the spare slot and rotate it into place;
 * edits end in Resync, which rebuilds the window around the cursor. FState decides which buffer
 * field access reaches, so calculating and filtering switch it briefly. Sources hear of changes
 * through DataEvent, which holds news back while controls are disabled.
 */
#include "platform/dataset/DataSet.h"

#include "platform/dataset/BlobStream.h"
#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DataSource.h"

#include <QScopedValueRollback>

#include <algorithm>

TDataSet::TDataSet() : FFields(this), FFieldDefs(this) {}

TDataSet::~TDataSet() {
    // Descendants have closed already; what is left is to let go of sources and fields. The
    // sources must not call back into this object, whose overrides are gone.
    std::vector<TDataSource*> sources;
    // The member is emptied before the loop, so a RemoveDataSource arriving from a source edits
    // the empty list and not the vector being walked.
    sources.swap(FDataSources);
    for (TDataSource* source : sources) source->DataSetDestroyed();
    FFields.Clear();
}

void TDataSet::CheckActive() const {
    if (!Active()) DatabaseError(DBConsts::SDataSetClosed, ErrorName());
}

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError(DBConsts::SDataSetOpen, ErrorName());
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TDataSet::SetActive(bool Value) {
    if (Active() == Value) return;
    if (Value) {
        // Runs outside the try block: a handler that throws here stops the opening before any
        // state has changed, so there is nothing to undo.
        CallEvent(BeforeOpen);
        try {
            // Assigned directly, so sources get no deUpdateState for the half-open stage.
            // GetFieldValue accepts dsOpening, which makes fields readable while the cursor opens.
            FState = dsOpening;
            OpenCursor(false);
        } catch (...) {
            FState = dsInactive;
            try {
                CloseCursor();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
            // FState was set without SetState on this path, so the event has to be sent by hand.
            DataEvent(deUpdateState);
            throw;
        }
        SetState(dsBrowse);
        CallEvent(AfterOpen);
        if (!IsEmpty()) DoAfterScroll();
    } else {
        CallEvent(BeforeClose);
        // The state changes before the cursor closes: sources are told to stop reading while the
        // buffers still exist, and CloseCursor then frees them.
        SetState(dsInactive);
        CloseCursor();
        CallEvent(AfterClose);
    }
}

void TDataSet::OpenCursor(bool InfoQuery) {
    if (InfoQuery)
        InternalInitFieldDefs();
    else
        DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
    // Must be noted before InternalOpen, which may create fields itself. CloseCursor uses the
    // answer to destroy only fields that were not there before the opening.
    FDefaultFields = FFields.Count() == 0;
    InternalOpen();
    FInternalOpenComplete = true;
    // Slots have to exist before the first fetch. The state is not dsBrowse yet during an opening,
    // so SetBufferCount allocates without fetching anything.
    UpdateBufferCount();
    ClearBuffers();
    InternalFirst();
    GetNextRecords();
    // Set after the fetch, because the first row passes through ActivateBuffers, which clears both
    // flags.
    FBOF = true;
    FEOF = FRecordCount == 0;
}

void TDataSet::CloseCursor() {
    FInternalOpenComplete = false;
    FOldBuffer.clear();
    ClearBuffers();
    FreeAllBuffers();
    if (IsCursorOpen()) InternalClose();
    // A failed open may leave fields bound or made from the definitions.
    BindFields(false);
    // Comes after the unbinding. Fields that were present before the opening stay, unbound, for
    // the next one.
    if (FDefaultFields) DestroyFields();
    FBOF = FEOF = false;
}

void TDataSet::InitFieldDefs() {
    if (IsCursorOpen())
        InternalInitFieldDefs();
    else
        OpenCursor(true);
}

// ---------------------------------------------------------------------------------------------
// States and events

void TDataSet::SetState(TDataSetState Value) {
    if (FState == Value) return;
    FState = Value;
    // Each state change starts unmodified. CheckBrowseMode relies on this to tell an edit with
    // changes, which it posts, from one without, which it cancels.
    FModified = false;
    // Moves on when an edit or insert starts and stays put when it ends, so two different values
    // mean that another session began in between.
    if (Value == dsEdit || Value == dsInsert) ++FEditSession;
    DataEvent(deUpdateState);
}

// Switches the state without an event and without touching FModified or FEditSession. The caller
// must hand the returned state back to RestoreState.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
    TDataSetState old = FState;
    FState = Value;
    return old;
}

void TDataSet::RestoreState(TDataSetState Value) {
    FState = Value;
}

// Field changes go on even with no source attached, because SendDataEvent also marks the record as
// modified and recalculates it. While controls are disabled the other events go on too, since a
// layout change or a closing has to be remembered.
void TDataSet::DataEvent(TDataEvent Event, qintptr Info) {
    // A move of a data set that no source listens to, the usual way of reading one row by row,
    // has nothing to do: answered without setting up for the rest.
    if (Event != deFieldChange && FDisableCount <= 0 && FDataSources.empty()) return;
    SendDataEvent(Event, Info);
}

void TDataSet::SendDataEvent(TDataEvent Event, qintptr Info) {
    if (Event == deFieldChange) {
        auto* field = reinterpret_cast<TField*>(Info);
        // Calculated and lookup fields do not count as a modification: their values are derived
        // and nothing of them needs posting.
        if (field && (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc)) FModified = true;
        if (FState != dsSetKey && AutoCalcFields && HasCalcFields() && field &&
            field->FieldKind() == fkData && FRecordCount > 0) {
            // A change to a stored field may alter values derived from it, so the active slot is
            // recalculated before anyone is told.
            TRecordSlot& slot = FSlots[FActiveRecord];
            CalculateFields(&slot.Buffer, &slot.Calc);
            // Calculated values changed too: the whole record is news for the controls.
            Event = deRecordChange;
            Info = 0;
        }
        if (field) field->Change();
    }
    if (FDisableCount > 0) {
        // Controls hear about it once, when they are enabled again; closing is the exception,
        // since links must not go on reading a closed data set in the meantime.
        if (Event == deUpdateState && FState == dsInactive && FDisableState != dsInactive) {
            // Lets the closing through once: a second one no longer meets the condition.
            // EnableControls then finds equal states and stays silent, unless the data set was
            // reopened meanwhile, in which case it reports the new state.
            FDisableState = dsInactive;
        } else {
            // A layout change is kept until controls are enabled again; plain data changes
            // arriving later do not replace it, as they return without touching FEnableEvent.
            if (Event == deLayoutChange) FEnableEvent = deLayoutChange;
            return;
        }
    }
    // Most data sets read row by row have no source listening: no copy of the empty list.
    if (FDataSources.empty()) return;
    // The loop walks a copy, so a handler that adds or removes a source cannot invalidate the
    // iteration.
    for (TDataSource* source : std::vector<TDataSource*>(FDataSources)) source->DataEvent(Event, Info);
}

void TDataSet::DisableControls() {
    // Calls nest, and only the outermost one records the state to compare with later.
    if (FDisableCount == 0) {
        FDisableState = FState;
        FEnableEvent = deDataSetChange;
    }
    ++FDisableCount;
}

void TDataSet::EnableControls() {
    // A surplus call is ignored, so the count does not fall below zero.
    if (FDisableCount == 0) return;
    if (--FDisableCount > 0) return;
    if (FState != FDisableState) DataEvent(deUpdateState);
    // No data event goes out if the data set was closed at either end of the disabled stretch; the
    // state event above covers opening and closing.
    if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent);
}

bool TDataSet::IsLinkedTo(const TDataSource* DataSource) const {
    // Walks the master chain: a data set is linked to a source that feeds it directly or
    // through its masters.
    const TDataSet* dataSet = this;
    // Bounds the walk: in a chain of masters that loops back on itself without meeting the source,
    // the answer is false after 1000 steps.
    int guard = 0;
    while (dataSet && guard++ < 1000) {
        TDataSource* own = const_cast<TDataSet*>(dataSet)->GetDataSource();
        if (!own) return false;
        if (own == DataSource) return true;
        dataSet = own->DataSet();
    }
    return false;
}

void TDataSet::AddDataSource(TDataSource* Source) {
    if (std::find(FDataSources.begin(), FDataSources.end(), Source) == FDataSources.end())
        FDataSources.push_back(Source);
    // The links of a new source may show more rows than the window holds, so its size is worked
    // out again. The existing rows stay.
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* Source) {
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), Source), FDataSources.end());
    UpdateBufferCount();
}

// Without a handler the error ends here and the caller goes on.
void TDataSet::InternalHandleException(std::exception_ptr E) {
    if (FOnException) FOnException(E);
}

// Runs an operation until it succeeds or the error handler gives up. Only EDatabaseError reaches
// the handler; other exceptions pass straight to the caller.
void TDataSet::CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent) {
    for (;;) {
        try {
            // Inside the loop on purpose: an attempt that failed may have moved the cursor, and a
            // retry must work on the active record again.
            UpdateCursorPos();
            Operation();
            return;
        } catch (EDatabaseError& e) {
            // The default makes a missing handler, or one that leaves the action alone, pass the
            // original error on.
            TDataAction action = daFail;
            if (ErrorEvent) ErrorEvent(this, e, action);
            if (action == daFail) throw;
            if (action == daAbort) throw EDatabaseAbort();
            // daRetry: try again.
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The record window

void TDataSet::FreeAllBuffers() {
    for (TRecordSlot& slot : FSlots) FreeRecordBuffer(slot.Buffer);
    FSlots.clear();
    // The temporary buffer is made on first use by TempBuffer, so it may not exist.
    if (!FTempSlot.Buffer.isNull()) FreeRecordBuffer(FTempSlot.Buffer);
    FTempSlot = {};
    FBufferCount = 0;
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
}

void TDataSet::SetBufferCount(int Value) {
    // Equal counts are not enough to return: after FreeAllBuffers both may be 0 with no slots, and
    // the spare slot would be missing.
    if (Value == FBufferCount && !FSlots.empty()) return;
    if (Value > FBufferCount || FSlots.empty()) {
        const int oldSlots = static_cast<int>(FSlots.size());
        // One slot more than the count: a count of 5 gives 6 slots. Fetches read into the slot at
        // FRecordCount, which must exist even when the window is full.
        FSlots.resize(Value + 1);
        for (int i = oldSlots; i <= Value; ++i) {
            FSlots[i].Buffer = AllocRecordBuffer();
            FSlots[i].Calc.assign(FCalcFieldCount, QVariant());
        }
        FBufferCount = Value;
        // Outside dsBrowse the window only gains room. Fetching would move the cursor away from a
        // record being edited.
        if (FState == dsBrowse && FRecordCount > 0) {
            GetNextRecords();
            GetPriorRecords();
            DataEvent(deDataSetChange);
        }
        return;
    }
    // Shrinking keeps the current record in the window.
    if (FActiveRecord >= Value) {
        // With 10 rows, row 7 active and a new count of 5, drop is 3: the first three rows rotate
        // out to the end, the active record lands in row 4, the last one that stays, and the row
        // count goes from 10 to 7 and then to 5.
        const int drop = FActiveRecord - Value + 1;
        std::rotate(FSlots.begin(), FSlots.begin() + drop, FSlots.begin() + FRecordCount);
        FRecordCount -= drop;
        FActiveRecord -= drop;
    }
    FRecordCount = std::min(FRecordCount, Value);
    for (int i = Value + 1; i < static_cast<int>(FSlots.size()); ++i) FreeRecordBuffer(FSlots[i].Buffer);
    FSlots.resize(Value + 1);
    FBufferCount = Value;
    // FCurrentRecord may name a slot that has moved or gone.
    CursorPosChanged();
}

// The window is as large as the hungriest link asks for and at least one row, so a data set
// without sources still has a current record. Links wanting 1, 12 and 5 rows give 12.
void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen() && !FInternalOpenComplete) return;
    int count = 1;
    for (TDataSource* source : FDataSources)
        for (TDataLink* link : source->FDataLinks) count = std::max(count, link->BufferCount());
    SetBufferCount(count);
}

void TDataSet::ClearBuffers() {
    FRecordCount = 0;
    FActiveRecord = 0;
    // The value -1 matches no slot, so the next SetCurrentRecord really positions the cursor.
    FCurrentRecord = -1;
    FBOF = false;
    FEOF = false;
}

// Declares slot 0 the only row, just fetched, with the cursor standing on it. Callers that want
// FBOF or FEOF must set them afterwards.
void TDataSet::ActivateBuffers() {
    FRecordCount = 1;
    FActiveRecord = 0;
    FCurrentRecord = 0;
    FBOF = false;
    FEOF = false;
}

// Takes one slot out and puts it in at another place, shifting those between by one. For slots a b
// c d, moving 0 to 3 gives b c d a, and moving 3 to 0 gives d a b c. Buffers and calculated values
// travel together, and no index such as FActiveRecord is adjusted.
void TDataSet::MoveBuffer(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    if (CurIndex < NewIndex)
        std::rotate(FSlots.begin() + CurIndex, FSlots.begin() + CurIndex + 1, FSlots.begin() + NewIndex + 1);
    else
        std::rotate(FSlots.begin() + NewIndex, FSlots.begin() + CurIndex, FSlots.begin() + CurIndex + 1);
}

void TDataSet::SetCurrentRecord(int Index) {
    if (FCurrentRecord == Index) return;
    QByteArray& buffer = FSlots[Index].Buffer;
    // A new record has no position of its own. One that took over a neighbour's bookmark is found
    // through it; one made in an empty data set or by Append sends the cursor to the matching end.
    switch (GetBookmarkFlag(buffer)) {
        case bfCurrent:
        case bfInserted:
            InternalSetToRecord(buffer);
            break;
        case bfBOF:
            InternalFirst();
            break;
        case bfEOF:
            InternalLast();
            break;
    }
    FCurrentRecord = Index;
}

// Brings the descendant's cursor to the record the user sees. Needed before an operation that acts
// at the cursor, since fetching leaves it at an edge of the window.
void TDataSet::UpdateCursorPos() {
    if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

TGetResult TDataSet::FetchInto(int SlotIndex, TGetMode Mode, bool DoCheck) {
    TRecordSlot& slot = FSlots[SlotIndex];
    TGetResult result = GetRecord(slot.Buffer, Mode, DoCheck);
    if (result == grOK) {
        // Calculated values are filled in at once, so a row entering the window is complete before
        // any control reads it.
        if (HasCalcFields()) CalculateFields(&slot.Buffer, &slot.Calc);
    }
    return result;
}

bool TDataSet::GetNextRecord() {
    // The fetch is relative to the cursor, so it must first stand on the last row of the window.
    if (FRecordCount > 0) SetCurrentRecord(FRecordCount - 1);
    const bool ok = FetchInto(FRecordCount, gmNext, true) == grOK;
    if (ok) {
        // The record was read into the spare slot at FRecordCount. If there is room, counting it
        // in is enough. In a full window of a b c with d in the spare slot, the rotation gives b c
        // d and leaves a as the new spare; FActiveRecord keeps its number and so denotes the
        // following record.
        if (FRecordCount == 0)
            ActivateBuffers();
        else if (FRecordCount < FBufferCount)
            ++FRecordCount;
        else
            MoveBuffer(0, FRecordCount);
        FCurrentRecord = FRecordCount - 1;
    } else {
        // After a failed fetch the cursor may be off the rows, so FCurrentRecord must not claim a
        // position.
        CursorPosChanged();
    }
    return ok;
}

bool TDataSet::GetPriorRecord() {
    if (FRecordCount > 0) SetCurrentRecord(0);
    const bool ok = FetchInto(FRecordCount, gmPrior, true) == grOK;
    if (ok) {
        if (FRecordCount == 0) {
            ActivateBuffers();
        } else {
            // The new record comes in from the spare slot as row 0 and moves the others down by
            // one. In a full window the last row drops out and becomes the spare.
            MoveBuffer(FRecordCount, 0);
            if (FRecordCount < FBufferCount) {
                ++FRecordCount;
                // The active record moved down with the rest, so its index follows. In the full
                // case below it follows too, unless it was the last row, which has just dropped
                // out.
                ++FActiveRecord;
            } else if (FActiveRecord < FRecordCount - 1) {
                ++FActiveRecord;
            }
        }
        FCurrentRecord = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

// Fills free rows below the window and returns how many were added. A full window fetches nothing,
// and the end of the data stops the loop.
int TDataSet::GetNextRecords() {
    int count = 0;
    while (FRecordCount < FBufferCount && GetNextRecord()) ++count;
    return count;
}

int TDataSet::GetPriorRecords() {
    int count = 0;
    while (FRecordCount < FBufferCount && GetPriorRecord()) ++count;
    return count;
}

// Index 0 is accepted even for an empty window; an index outside the rows is ignored.
void TDataSet::SetActiveRecordIndex(int Value) {
    if (Value >= 0 && Value < std::max(FRecordCount, 1)) FActiveRecord = Value;
}

QByteArray& TDataSet::ActiveBuffer() {
    return FSlots[FActiveRecord].Buffer;
}

QByteArray& TDataSet::Buffers(int Index) {
    return FSlots[Index].Buffer;
}

// A buffer outside the window, used by searches so that the visible rows stay as they are. It is
// kept until FreeAllBuffers.
QByteArray& TDataSet::TempBuffer() {
    if (FTempSlot.Buffer.isNull()) FTempSlot.Buffer = AllocRecordBuffer();
    return FTempSlot.Buffer;
}

// Rebuilds the window around the record at the descendant's cursor, which the caller has to place
// first. With rmExact that very record must be readable, or an error is raised; otherwise a
// neighbour will do.
void TDataSet::Resync(TResyncMode Mode) {
    if (Mode.testFlag(rmExact)) {
        CursorPosChanged();
        if (FetchInto(FRecordCount, gmCurrent, true) != grOK)
            DatabaseError(DBConsts::SRecordNotFound, ErrorName());
    } else if (FetchInto(FRecordCount, gmCurrent, false) != grOK &&
               FetchInto(FRecordCount, gmNext, false) != grOK &&
               FetchInto(FRecordCount, gmPrior, false) != grOK) {
        // Neither the current, next nor prior record could be read, so the data set counts as
        // empty and both end flags are set.
        ClearBuffers();
        FBOF = FEOF = true;
        DataEvent(deDataSetChange);
        return;
    }
    // The number of rows wanted above the record. Centred in a window of 11 it is 5; otherwise it
    // is the old active row, which keeps the record at the same height on screen. It must be read
    // before ActivateBuffers resets FActiveRecord.
    int count = Mode.testFlag(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
    // The record just fetched sits in the spare slot and becomes row 0.
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    try {
        while (count > 0 && GetPriorRecord()) --count;
        GetNextRecords();
        // Near the end of the data the rows below may not fill the window; the rest is then taken
        // from above.
        GetPriorRecords();
    } catch (...) {
        DataEvent(deDataSetChange);
        throw;
    }
    DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TDataSet::DoBeforeScroll() {
    CallEvent(BeforeScroll);
}

void TDataSet::DoAfterScroll() {
    CallEvent(AfterScroll);
}

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    // With no rows left, GetNextRecord does not move the cursor back to an old row, so
    // InternalFirst decides where the fetch starts.
    ClearBuffers();
    try {
        InternalFirst();
        GetNextRecords();
    } catch (...) {
        FBOF = true;
        DataEvent(deDataSetChange);
        throw;
    }
    // Must follow the fetch, which clears the flags when the first row arrives.
    FBOF = true;
    FEOF = FRecordCount == 0;
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalLast();
        // Each prior record comes in above and pushes the active one down, so the last record ends
        // up active in the bottom row.
        GetPriorRecords();
    } catch (...) {
        FEOF = true;
        DataEvent(deDataSetChange);
        throw;
    }
    FEOF = true;
    FBOF = FRecordCount == 0;
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

// Returns the signed distance really covered: asked for 5 with two records left, it returns 2 and
// sets FEOF. At an end already, it only calls BeforeScroll and returns 0.
int TDataSet::MoveBy(int Distance) {
    CheckBrowseMode();
    int result = 0;
    DoBeforeScroll();
    if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
        FBOF = false;
        FEOF = false;
        bool fetched = false;
        try {
            while (Distance > 0) {
                if (FActiveRecord < FRecordCount - 1) {
                    ++FActiveRecord;
                } else {
                    const int before = FRecordCount;
                    if (!GetNextRecord()) {
                        FEOF = true;
                        break;
                    }
                    fetched = true;
                    // If the window grew, the new record is one row further down. If it was full,
                    // the rows rotated and the same index already denotes the new record.
                    if (FRecordCount > before) ++FActiveRecord;
                }
                --Distance;
                ++result;
            }
            while (Distance < 0) {
                if (FActiveRecord > 0) {
                    --FActiveRecord;
                } else {
                    if (!GetPriorRecord()) {
                        FBOF = true;
                        break;
                    }
                    fetched = true;
                    // GetPriorRecord has moved the index down to follow the old record; the new
                    // one is in row 0.
                    FActiveRecord = 0;
                }
                ++Distance;
                --result;
            }
        } catch (...) {
            DataEvent(deDataSetChange);
            throw;
        }
        // If no row was fetched, the window is unchanged and links need only follow the active row
        // by the given distance.
        DataEvent(fetched ? deDataSetChange : deDataSetScroll, result);
        DoAfterScroll();
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Editing

void TDataSet::CheckCanModify() {
    if (!GetCanModify()) DatabaseError(DBConsts::SDataSetReadOnly, ErrorName());
}

// Ends a pending edit before an operation that needs to move. Changes are posted, and an edit or
// insert without changes is cancelled, so the call can fail with a posting error.
void TDataSet::CheckBrowseMode() {
    CheckActive();
    // Goes out before the state is examined, because a handler may end the edit itself.
    DataEvent(deCheckBrowseMode);
    switch (FState) {
        case dsEdit:
        case dsInsert:
            UpdateRecord();
            if (FModified)
                Post();
            else
                Cancel();
            break;
        case dsSetKey:
            Post();
            break;
        default:
            break;
    }
}

void TDataSet::UpdateRecord() {
    if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
        DatabaseError(DBConsts::SNotEditing, ErrorName());
    // Links write what they still hold into the fields, which may set FModified. Callers therefore
    // test that flag afterwards.
    DataEvent(deUpdateRecord);
}

void TDataSet::InitRecord(QByteArray& Buffer) {
    InternalInitRecord(Buffer);
    ClearCalcFields(Buffer);
    // The mark for a new record; InitInsertSlot replaces it with an end mark where no neighbour
    // gives a position.
    SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    CallEvent(BeforeInsert);
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    // Default values are written through SetFieldValue, which demands a write state, so the state
    // changes before DoOnNewRecord.
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // On failure the new slot still stands in the window. The cursor goes back to where it
        // belongs, and Resync reads the real rows again.
        UpdateCursorPos();
        FOldBuffer.clear();
        SetState(dsBrowse);
        Resync({});
        throw;
    }
    // Defaults and OnNewRecord do not count as user changes: a new record left untouched is
    // cancelled, not posted, by CheckBrowseMode.
    FModified = false;
    DataEvent(deDataSetChange);
    CallEvent(AfterInsert);
    DoAfterScroll();
}

void TDataSet::InitInsertSlot(bool Append) {
    if (Append) {
        // The new record stands alone after the last one.
        ClearBuffers();
        InitRecord(FSlots[0].Buffer);
        // The mark makes GetPriorRecords start from the last record when Append fills the rows
        // above.
        SetBookmarkFlag(FSlots[0].Buffer, bfEOF);
        FRecordCount = 1;
    } else {
        // The new record takes the current one's place in the window and carries its bookmark.
        const TBookmark oldCurrent = GetBookmark();
        // For rows a b c with b active, the spare slot s is moved in to give a s b c, and s is
        // active under the same index. In a full window c becomes the spare. The bookmark is taken
        // before this, while the index still denotes b.
        MoveBuffer(FRecordCount, FActiveRecord);
        CursorPosChanged();
        InitRecord(ActiveBuffer());
        if (FRecordCount == 0)
            SetBookmarkFlag(ActiveBuffer(), bfBOF);
        else
            SetBookmarkData(ActiveBuffer(), oldCurrent);
        if (FRecordCount < FBufferCount) ++FRecordCount;
    }
    // The slot was in use before and may still hold another record's calculated values.
    FSlots[FActiveRecord].Calc.assign(FCalcFieldCount, QVariant());
}

void TDataSet::Insert() {
    BeginInsertAppend();
    InitInsertSlot(false);
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    InitInsertSlot(true);
    // The new record starts alone in row 0 and is pushed down as earlier records come in; in a
    // window of 3 with enough data it ends in row 2.
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

// Defaults are set before the event, so that an OnNewRecord handler can see and replace them.
void TDataSet::DoOnNewRecord() {
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* field = FFields[i];
        if (!field->DefaultExpression.isEmpty() && field->FieldKind() == fkData)
            field->SetAsString(field->DefaultExpression);
    }
    CallEvent(OnNewRecord);
}

void TDataSet::Edit() {
    if (FState == dsEdit || FState == dsInsert) return;
    // With nothing to edit, an empty data set starts a new record instead.
    if (FRecordCount == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    CallEvent(BeforeEdit);
    // The record as it was before the edit, which fields read in the dsOldValue state. Ending or
    // failing the edit clears it.
    FOldBuffer = ActiveBuffer();
    try {
        CheckOperation([this] { InternalEdit(); }, OnEditError);
    } catch (...) {
        FOldBuffer.clear();
        throw;
    }
    // Recalculated before controls are told, since InternalEdit may have brought a fresher record
    // into the buffer.
    GetCalcFields(FActiveRecord);
    SetState(dsEdit);
    DataEvent(deRecordChange);
    CallEvent(AfterEdit);
}

void TDataSet::CheckRequiredFields() {
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* field = FFields[i];
        // Read-only fields are exempt, because a user could not fill them in.
        if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull()) {
            // Sent before the error is raised, so that the control of the missing field can take
            // the focus.
            DataEvent(deFocusControl, reinterpret_cast<qintptr>(field));
            DatabaseError(QString::fromLatin1(DBConsts::SFieldRequired).arg(field->DisplayName()),
                          ErrorName());
        }
    }
}

void TDataSet::InternalPost() {
    CheckRequiredFields();
}

void TDataSet::Post() {
    UpdateRecord();
    if (FState != dsEdit && FState != dsInsert) return;  // set-key posts belong to descendants
    DataEvent(deCheckBrowseMode);
    CallEvent(BeforePost);
    // If this throws, the state stays dsEdit or dsInsert and the old buffer is kept, so the user
    // can correct the record and post again.
    CheckOperation([this] { InternalPost(); }, OnPostError);
    FOldBuffer.clear();
    SetState(dsBrowse);
    // Not exact: the posted record may have moved or left the filter, and a neighbour is then
    // shown.
    Resync({});
    CallEvent(AfterPost);
}

void TDataSet::Cancel() {
    if (FState != dsEdit && FState != dsInsert) return;
    DataEvent(deCheckBrowseMode);
    CallEvent(BeforeCancel);
    // The cursor must stand on the record whose edit is dropped, both for InternalCancel and for
    // the Resync that follows.
    UpdateCursorPos();
    InternalCancel();
    FOldBuffer.clear();
    SetState(dsBrowse);
    Resync({});
    CallEvent(AfterCancel);
}

void TDataSet::Delete() {
    CheckActive();
    // A record still being inserted is not stored yet, so removing it means cancelling.
    if (FState == dsInsert || FState == dsSetKey) {
        Cancel();
        return;
    }
    if (FRecordCount == 0) DatabaseError(DBConsts::SDataSetEmpty, ErrorName());
    CheckCanModify();
    DataEvent(deCheckBrowseMode);
    CallEvent(BeforeDelete);
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    FOldBuffer.clear();
    // Deleting is allowed in the middle of an edit, which ends here.
    SetState(dsBrowse);
    // Once the record is gone, this settles on what now stands at the cursor, or else the next or
    // the prior record; deleting the last one thus shows the one before it.
    Resync({});
    CallEvent(AfterDelete);
    DoAfterScroll();
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    CallEvent(BeforeRefresh);
    // The cursor is put on the active record first, so that refreshing can stay near it.
    UpdateCursorPos();
    InternalRefresh();
    Resync({});
    CallEvent(AfterRefresh);
}

void TDataSet::SetFields(const QVariantList& Values) {
    if (FState != dsEdit && FState != dsInsert) DatabaseError(DBConsts::SNotEditing, ErrorName());
    // Values go to fields by position. Three values for five fields set the first three, and
    // surplus values are ignored.
    const int count = std::min(static_cast<int>(Values.size()), FFields.Count());
    for (int i = 0; i < count; ++i) {
        // An invalid QVariant in the list leaves the field as it is; an explicit null clears it.
        const QVariant& value = Values[i];
        if (!value.isValid()) continue;
        FFields[i]->SetAsVariant(value.isNull() ? QVariant() : value);
    }
}

void TDataSet::ClearFields() {
    if (FState != dsEdit && FState != dsInsert) DatabaseError(DBConsts::SNotEditing, ErrorName());
    for (int i = 0; i < FFields.Count(); ++i)
        if (FFields[i]->FieldKind() == fkData && !FFields[i]->ReadOnly()) FFields[i]->Clear();
}

// Adds a finished record in one step. Unlike Insert followed by Post, it applies no default
// expressions and calls none of OnNewRecord, BeforeEdit or AfterInsert; only BeforePost and
// AfterPost surround the storing.
void TDataSet::InsertOrAppendRecord(const QVariantList& Values, bool Append) {
    BeginInsertAppend();
    InitInsertSlot(Append);
    // SetFields demands dsEdit or dsInsert, so the state changes before the values are written.
    SetState(dsInsert);
    try {
        SetFields(Values);
        CallEvent(BeforePost);
        CheckRequiredFields();
        InternalAddRecord(ActiveBuffer(), Append);
    } catch (...) {
        FOldBuffer.clear();
        SetState(dsBrowse);
        CursorPosChanged();
        Resync({});
        throw;
    }
    SetState(dsBrowse);
    Resync({});
    CallEvent(AfterPost);
    DoAfterScroll();
}

// ---------------------------------------------------------------------------------------------
// Bookmarks

bool TDataSet::BookmarkAvailable() {
    // Only a stored record has a bookmark; a new one carries another flag, and GetBookmark then
    // returns an empty result.
    return (FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() &&
           GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
    TBookmark result;
    if (BookmarkAvailable()) GetBookmarkData(ActiveBuffer(), result);
    return result;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
    if (Bookmark.isEmpty()) return;
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(Bookmark);
    // The bookmarked record itself must be found, or Resync raises an error. It is shown in the
    // middle of the window where there are enough rows.
    Resync(TResyncMode(rmExact) | rmCenter);
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& /*Bookmark*/) {
    return false;
}

// Empty bookmarks sort after filled ones and equal each other. Two filled ones compare as 0 here,
// since their content is known to descendants only.
int TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    if (Bookmark1.isEmpty() && Bookmark2.isEmpty()) return 0;
    if (Bookmark1.isEmpty()) return 1;
    if (Bookmark2.isEmpty()) return -1;
    return 0;
}

bool TDataSet::GetCurrentRecord(QByteArray& /*Buffer*/) {
    return false;
}

// ---------------------------------------------------------------------------------------------
// Calculated fields

void TDataSet::CalculateFields(QByteArray* Buffer, std::vector<QVariant>* Calc) {
    if (FCalcFieldCount == 0) return;
    // Restored on every path, also when a handler fails.
    const QScopedValueRollback calcBuffer(FCalcBuffer, Buffer);
    const QScopedValueRollback calcValues(FCalcValues, Calc);
    // In this state field access goes to the buffer and values set above, and SetFieldValue sends
    // no change event, so a handler that writes calculated fields does not trigger another
    // calculation.
    const QScopedValueRollback state(FState, dsCalcFields);
    // Starts blank, so that a lookup skipped below or a field the handler leaves alone does not
    // keep the value of another record.
    Calc->assign(FCalcFieldCount, QVariant());
    ClearCalcFields(*Buffer);
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* field = FFields[i];
        if (field->FieldKind() != fkLookup || !field->LookupDataSet) continue;
        if (!field->LookupDataSet->Active() || field->KeyFields.isEmpty() ||
            field->LookupKeyFields.isEmpty() || field->LookupResultField.isEmpty())
            continue;
        // The key values are read from the record being calculated, not from the active one.
        const QVariant keys = FieldValues(field->KeyFields);
        (*Calc)[field->FCalcIndex] =
            field->LookupDataSet->Lookup(field->LookupKeyFields, keys, field->LookupResultField);
    }
    // Called after the lookups, so the handler can use their results.
    if (OnCalcFields) OnCalcFields(this);
}

void TDataSet::GetCalcFields(int Index) {
    if (!HasCalcFields() || Index < 0 || Index >= static_cast<int>(FSlots.size())) return;
    CalculateFields(&FSlots[Index].Buffer, &FSlots[Index].Calc);
}

void TDataSet::GetCalcFields(QByteArray& Buffer) {
    if (!HasCalcFields()) return;
    // A window slot is recognised by the address of its buffer and keeps its own values. A foreign
    // buffer has its results put in FFilterCalc.
    for (TRecordSlot& slot : FSlots)
        if (&slot.Buffer == &Buffer) {
            CalculateFields(&slot.Buffer, &slot.Calc);
            return;
        }
    CalculateFields(&Buffer, &FFilterCalc);
}

// The counterpart of GetActiveRecordBuffer for calculated and lookup values; both must choose the
// same record for a state. Old values have no calculated part, so dsOldValue yields nothing.
std::vector<QVariant>* TDataSet::CalcValuesForState() {
    switch (FState) {
        case dsCalcFields:
        case dsInternalCalc:
            // Outside a running calculation a descendant reads what GetCalcFields left for
            // its own buffer.
            return FCalcValues ? FCalcValues : &FFilterCalc;
        case dsFilter:
            return &FFilterCalc;
        case dsBrowse:
            if (IsEmpty()) return nullptr;
            return &FSlots[FActiveRecord].Calc;
        case dsEdit:
        case dsInsert:
        case dsNewValue:
            if (FSlots.empty()) return nullptr;
            return &FSlots[FActiveRecord].Calc;
        default:
            return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Field values

QByteArray* TDataSet::GetActiveRecordBuffer() {
    switch (FState) {
        case dsBrowse:
            return IsEmpty() ? nullptr : &ActiveBuffer();
        case dsEdit:
        case dsInsert:
        case dsNewValue:
            // Only the slots matter here: a new record in an empty data set has to be reachable
            // while it is edited.
            return FSlots.empty() ? nullptr : &ActiveBuffer();
        case dsCalcFields:
        case dsInternalCalc:
            return FCalcBuffer;
        case dsFilter:
            return FFilterBuffer;
        case dsOldValue:
            // No old record exists during an insert, so old values read as missing there.
            return FOldBuffer.isNull() ? nullptr : &FOldBuffer;
        default:
            return nullptr;
    }
}

QVariant TDataSet::DataConvert(TField* /*Field*/, const QVariant& Value, bool /*ToNative*/) {
    return Value;
}

bool TDataSet::GetFieldValue(const TField* Field, QVariant& Value) {
    if (Value.isValid()) Value = QVariant();
    // The result tells whether there is a value: false stands for null as well as for a closed
    // data set.
    if (!Active() && FState != dsOpening) return false;
    auto* field = const_cast<TField*>(Field);
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
        std::vector<QVariant>* calc = CalcValuesForState();
        if (!calc || field->FCalcIndex < 0 || field->FCalcIndex >= static_cast<int>(calc->size()))
            return false;
        Value = (*calc)[field->FCalcIndex];
        return !Value.isNull();
    }
    // Bound columns have numbers from 1; 0 means unbound, and negative numbers belong to
    // calculated and lookup fields.
    if (field->FieldNo() <= 0 || !GetActiveRecordBuffer()) return false;
    QVariant native;
    if (!GetFieldData(field, native) || native.isNull()) return false;
    Value = DataConvert(field, native, false);
    return !Value.isNull();
}

// A false result for calculated and lookup fields means this route does not serve them. A closed
// data set, an unbound field or a missing buffer is answered with true and a null value.
bool TDataSet::GetFieldScalarValue(const TField* Field, TFieldScalar& Value) {
    auto* field = const_cast<TField*>(Field);
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) return false;
    Value.Kind = TFieldScalar::skNull;
    if (!Active() && FState != dsOpening) return true;
    if (field->FieldNo() <= 0) return true;
    QByteArray* buffer = GetActiveRecordBuffer();
    if (!buffer) return true;
    return GetFieldScalar(field, *buffer, Value);
}

void TDataSet::SetFieldValue(TField* Field, const QVariant& Value) {
    if (!IsWriteState(FState)) DatabaseError(DBConsts::SNotEditing, ErrorName());
    const bool calcKind = Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup;
    // Every value reaches storage in the field's own type and size, also when a caller hands
    // SetData something else (text for a number, a string longer than the column).
    const QVariant value = Value.isValid() && !Value.isNull() ? Field->ConvertValue(Value) : QVariant();
    // Read-only protects against changes in dsEdit and dsInsert only; the other write states may
    // still fill such a field.
    if (Field->ReadOnly() && !calcKind && (FState == dsEdit || FState == dsInsert))
        DatabaseError(QString::fromLatin1(DBConsts::SFieldReadOnly).arg(Field->DisplayName()), ErrorName());
    if (calcKind) {
        std::vector<QVariant>* calc = CalcValuesForState();
        if (!calc || Field->FCalcIndex < 0) return;
        // The vector may be shorter than the present number of calculated fields, so it grows
        // before the value is stored.
        if (Field->FCalcIndex >= static_cast<int>(calc->size())) calc->resize(FCalcFieldCount);
        (*calc)[Field->FCalcIndex] = value;
    } else {
        if (Field->FieldNo() <= 0 || !GetActiveRecordBuffer())
            DatabaseError(QString::fromLatin1(DBConsts::SFieldNotFound).arg(Field->FieldName()), ErrorName());
        // Validation comes before the write: a handler that throws leaves the buffer as it was.
        Field->Validate(value);
        SetFieldData(Field, value.isNull() ? QVariant() : DataConvert(Field, value, true));
    }
    // These states fill values for internal use. Reporting them would mark the record as modified
    // and start a recalculation.
    if (FState != dsCalcFields && FState != dsFilter && FState != dsNewValue && FState != dsInternalCalc)
        DataEvent(deFieldChange, reinterpret_cast<qintptr>(Field));
}

std::vector<TField*> TDataSet::GetFieldList(const QString& FieldNames) const {
    std::vector<TField*> result;
    for (const QString& name : SplitFieldNames(FieldNames)) result.push_back(FieldByName(name));
    return result;
}

// One name gives the plain value, several give a list in the order of the names. SetFieldValues
// takes the same two shapes.
QVariant TDataSet::FieldValues(const QString& FieldNames) const {
    const std::vector<TField*> fields = GetFieldList(FieldNames);
    if (fields.size() == 1) return fields[0]->AsVariant();
    QVariantList values;
    for (TField* field : fields) values.append(field->AsVariant());
    return values;
}

void TDataSet::SetFieldValues(const QString& FieldNames, const QVariant& Value) {
    const std::vector<TField*> fields = GetFieldList(FieldNames);
    if (fields.size() == 1) {
        fields[0]->SetAsVariant(Value);
        return;
    }
    const QVariantList values = Value.toList();
    // Checked before the first assignment, so a list of the wrong length changes no field.
    if (values.size() != static_cast<qsizetype>(fields.size()))
        DatabaseError(DBConsts::SKeyValueCount, ErrorName());
    for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetAsVariant(values[static_cast<qsizetype>(i)]);
}

// ---------------------------------------------------------------------------------------------
// Fields

void TDataSet::CreateFields() {
    FFields.Reserve(FFields.Count() + FFieldDefs.Count());
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        const TFieldDef* def = FFieldDefs[i];
        if (def->Attributes.testFlag(faHiddenCol)) continue;
        def->CreateField(this);
    }
}

void TDataSet::DestroyFields() {
    FFields.Clear();
}

void TDataSet::BindFields(bool Binding) {
    FCalcFieldCount = 0;
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* field = FFields[i];
        field->FCalcIndex = -1;
        if (!Binding) {
            field->FFieldNo = 0;
            continue;
        }
        if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
            field->FCalcIndex = FCalcFieldCount++;
            // The third field gets -3, so the test for a number above 0 keeps it away from record
            // storage. Its place among the calculated values is FCalcIndex, counted from 0.
            field->FFieldNo = -(i + 1);
            continue;
        }
        const int defIndex = FFieldDefs.IndexOf(field->FieldName());
        if (defIndex < 0)
            DatabaseError(QString::fromLatin1(DBConsts::SFieldNotFound).arg(field->FieldName()), ErrorName());
        const TFieldDef* def = FFieldDefs[defIndex];
        // Types of one family may stand in for each other: an ftInteger field fits an ftLargeint
        // column but not an ftFloat one. A type not listed forms a family of its own and must
        // match exactly.
        auto family = [](TFieldType t) {
            switch (t) {
                case ftString:
                case ftFixedChar:
                case ftWideString:
                case ftFixedWideChar:
                case ftGuid:
                    return 1;
                case ftSmallint:
                case ftInteger:
                case ftWord:
                case ftAutoInc:
                case ftLargeint:
                case ftShortint:
                case ftByte:
                case ftLongWord:
                    return 2;
                case ftFloat:
                case ftCurrency:
                case ftBCD:
                case ftFMTBcd:
                case ftExtended:
                case ftSingle:
                    return 3;
                case ftBlob:
                case ftMemo:
                case ftGraphic:
                case ftFmtMemo:
                case ftWideMemo:
                case ftTypedBinary:
                case ftOraBlob:
                case ftOraClob:
                    return 4;
                default:
                    return 100 + static_cast<int>(t);
            }
        };
        if (family(def->DataType) != family(field->DataType()))
            DatabaseError(QString::fromLatin1(DBConsts::SFieldTypeMismatch)
                              .arg(field->DisplayName(), FieldTypeName(field->DataType()),
                                   FieldTypeName(def->DataType)),
                          ErrorName());
        // A definition without a number is numbered by its place, so the first one, at index 0,
        // becomes 1.
        field->FFieldNo = def->FieldNo > 0 ? def->FieldNo : defIndex + 1;
    }
    FFilterCalc.assign(FCalcFieldCount, QVariant());
}

// ---------------------------------------------------------------------------------------------
// Filters and searching

void TDataSet::SetFilterText(const QString& Value) {
    // A pending edit is finished under the old filter before the new one takes effect.
    if (Active()) CheckBrowseMode();
    FFilterText = Value;
    // The rows in the window were chosen by the old filter, so reading starts over.
    if (Active() && FFiltered) First();
}

void TDataSet::SetFilterOptions(TFilterOptions Value) {
    if (Active()) CheckBrowseMode();
    FFilterOptions = Value;
    if (Active() && FFiltered) First();
}

void TDataSet::SetFiltered(bool Value) {
    if (!Active()) {
        FFiltered = Value;
        return;
    }
    CheckBrowseMode();
    if (FFiltered == Value) return;
    FFiltered = Value;
    // Switching on may hide the current record, so it goes to the first match. Switching off hides
    // nothing, and Refresh can keep the place.
    if (Value)
        First();
    else
        Refresh();
}

void TDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
    if (Active()) CheckBrowseMode();
    FOnFilterRecord = Value;
    if (Active() && FFiltered) First();
}

bool TDataSet::InternalFilterRecord(QByteArray& Buffer, bool Force) {
    // With no handler, or with filtering off and not forced, each record passes.
    if (!FOnFilterRecord || !(FFiltered || Force)) return true;
    bool accept = true;
    const QScopedValueRollback filterBuffer(FFilterBuffer, &Buffer);
    const QScopedValueRollback state(FState, dsFilter);
    try {
        // The handler may test calculated fields, so they are worked out for this record first,
        // apart from the window's values.
        if (HasCalcFields()) CalculateFields(&Buffer, &FFilterCalc);
        FOnFilterRecord(this, accept);
    } catch (const std::exception&) {
        // An error in the handler does not stop the reading. The record is judged by what accept
        // held at that moment, which is true unless the handler had changed it.
        InternalHandleException(std::current_exception());
    }
    return accept;
}

// Finds nothing by itself, so with this version the four Find methods return false and clear
// FFound. They differ only in whether to restart from an end and in the direction.
bool TDataSet::FindRecord(bool /*Restart*/, bool /*GoForward*/) {
    return false;
}

void TDataSet::SetFindRecord(bool Found) {
    FFound = Found;
}

bool TDataSet::FindFirst() {
    const bool found = FindRecord(true, true);
    SetFindRecord(found);
    return found;
}

bool TDataSet::FindLast() {
    const bool found = FindRecord(true, false);
    SetFindRecord(found);
    return found;
}

bool TDataSet::FindNext() {
    const bool found = FindRecord(false, true);
    SetFindRecord(found);
    return found;
}

bool TDataSet::FindPrior() {
    const bool found = FindRecord(false, false);
    SetFindRecord(found);
    return found;
}

bool TDataSet::LocateValueMatches(TField* Field, const QVariant& Value, const QVariant& Key,
                                  TLocateOptions Options) {
    // A null key matches null values only, and a null value matches no other key.
    if (Key.isNull() || !Key.isValid()) return Value.isNull();
    if (Value.isNull()) return false;
    const int type = Value.typeId();
    if (type == QMetaType::QString) {
        const QString value = Value.toString();
        const QString key = Key.toString();
        const Qt::CaseSensitivity cs =
            Options.testFlag(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        // With loPartialKey the key need only begin the text: "Ab" finds "Abc", and also "abc" if
        // loCaseInsensitive is set.
        if (Options.testFlag(loPartialKey)) return value.startsWith(key, cs);
        return value.compare(key, cs) == 0;
    }
    // Other kinds compare in the field's own type, so that "42" finds 42 and 42 finds 42.0.
    QVariant key;
    try {
        key = Field->ConvertValue(Key);
    } catch (const EDatabaseError&) {
        // A key that cannot be converted, such as "abc" for a number, is simply not found instead
        // of raising an error.
        return false;
    }
    if (key.isNull()) return false;
    if (type == QMetaType::Double) return key.toDouble() == Value.toDouble();
    return QVariant::compare(Value, key) == QPartialOrdering::Equivalent;
}

QVariantList TDataSet::LocateKeyList(qsizetype FieldCount, const QVariant& KeyValues) {
    if (FieldCount != 1) return KeyValues.toList();
    // For a single field both 7 and a list holding only 7 mean the key 7. A longer list is passed
    // on whole as one key, and for several fields a plain value becomes an empty list, which the
    // caller rejects by its count.
    if (KeyValues.typeId() == QMetaType::QVariantList && KeyValues.toList().size() == 1) return {KeyValues.toList().first()};
    return {KeyValues};
}

bool TDataSet::LocateRecord(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options,
                            bool SyncCursor) {
    CheckBrowseMode();
    const std::vector<TField*> fields = GetFieldList(KeyFields);
    const QVariantList keys = LocateKeyList(qsizetype(fields.size()), KeyValues);
    if (keys.size() != static_cast<qsizetype>(fields.size()))
        DatabaseError(DBConsts::SKeyValueCount, ErrorName());

    CursorPosChanged();
    // The scan reads outside the window, so the visible rows survive a search that fails.
    QByteArray& buffer = TempBuffer();
    bool found = false;
    {
        const QScopedValueRollback filterBuffer(FFilterBuffer, &buffer);
        // In this state AsVariant on a field reads from the scan buffer and not from the active
        // record.
        const QScopedValueRollback state(FState, dsFilter);
        InternalFirst();
        while (GetRecord(buffer, gmNext, true) == grOK) {
            if (HasCalcFields()) CalculateFields(&buffer, &FFilterCalc);
            bool match = true;
            for (size_t i = 0; i < fields.size() && match; ++i)
                match = LocateValueMatches(fields[i], fields[i]->AsVariant(), keys[static_cast<qsizetype>(i)],
                                           Options);
            if (match) {
                // The descendant's cursor rests on the match here, which is where Locate's Resync
                // picks the record up.
                found = true;
                break;
            }
        }
    }
    // Without a sync the caller only wanted the values: the window's cursor is found again
    // from the active buffer on the next move.
    if (!SyncCursor || !found) CursorPosChanged();
    return found;
}

// Visits up to Count records after the given bookmark, or from the start if it is empty. True
// means the end was met: with 4 records left, a Count of 10 visits 4 and returns true, while a
// Count of 4 returns false and the next call returns true without a visit.
bool TDataSet::ReadRecords(const TBookmark& After, int Count,
                           const std::function<bool(const TBookmark&)>& Visit) {
    CheckActive();
    // A pending edit is refused here, not posted, unlike in LocateRecord.
    if (FState != dsBrowse) DatabaseError(DBConsts::SNotBrowsing, ErrorName());
    // The descendant's cursor wanders off; the window finds it again from the active buffer
    // on the next move, as after a Lookup.
    CursorPosChanged();
    QByteArray& buffer = TempBuffer();
    bool pastEnd = false;
    try {
        const QScopedValueRollback filterBuffer(FFilterBuffer, &buffer);
        const QScopedValueRollback state(FState, dsFilter);
        if (After.isEmpty())
            InternalFirst();
        else
            InternalGotoBookmark(After);
        for (int read = 0; read < Count; ++read) {
            if (GetRecord(buffer, gmNext, true) != grOK) {
                pastEnd = true;
                break;
            }
            if (HasCalcFields()) CalculateFields(&buffer, &FFilterCalc);
            TBookmark bookmark;
            GetBookmarkData(buffer, bookmark);
            // Called while the filter state is in force, so the visitor can read the fields of the
            // record just fetched.
            if (!Visit(bookmark)) break;
        }
    } catch (...) {
        CursorPosChanged();
        throw;
    }
    CursorPosChanged();
    return pastEnd;
}

bool TDataSet::Locate(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options) {
    CheckActive();
    // Called before the search, so it is heard even when nothing is found; AfterScroll follows
    // only a hit.
    DoBeforeScroll();
    const bool found = LocateRecord(KeyFields, KeyValues, Options, true);
    if (found) {
        Resync(TResyncMode(rmExact) | rmCenter);
        DoAfterScroll();
    }
    return found;
}

QVariant TDataSet::Lookup(const QString& KeyFields, const QVariant& KeyValues, const QString& ResultFields) {
    CheckActive();
    // The search begins with CheckBrowseMode, so a lookup can post or cancel a pending edit of
    // this data set. No match gives an invalid QVariant.
    if (!LocateRecord(KeyFields, KeyValues, {}, false)) return QVariant();
    // The values stay readable in the temporary buffer through the filter state.
    const QScopedValueRollback filterBuffer(FFilterBuffer, &TempBuffer());
    const QScopedValueRollback state(FState, dsFilter);
    // Calculated result fields work too, since FFilterCalc still holds the values worked out for
    // the match.
    return FieldValues(ResultFields);
}

// ---------------------------------------------------------------------------------------------
// BLOB streams

std::unique_ptr<QIODevice> TDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    // The caller owns the stream, which works through the field object, so the field has to
    // outlive it.
    return std::make_unique<TBlobFieldStream>(Field, Mode);
}
