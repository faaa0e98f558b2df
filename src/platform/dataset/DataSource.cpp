/*
 * Connects data sets to their listeners: a source forwards events to its registered links, and
 * each link turns them into overridable calls. State is derived: when the data set, the enabled
 * flag or the attachment changes, the source recomputes its state and the links recompute whether
 * they are active and editing. A link also keeps a window of FBufferCount records over the data
 * set's buffer, which is adjusted before listeners hear of a change or scroll. The master link
 * adds a resolved list of fields and reports relevant changes through callbacks.
 */
#include "platform/dataset/DataSource.h"

#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DataSet.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(TDataSet* DataSet) {
    SetDataSet(DataSet);
}

TDataSource::~TDataSource() {
    // Iterates over a copy, because detaching a link erases it from FDataLinks. The links go first
    // and hear that they are inactive while this source is still intact.
    for (TDataLink* link : std::vector<TDataLink*>(FDataLinks)) link->SetDataSource(nullptr);
    if (FDataSet) FDataSet->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* Value) {
    if (Value == FDataSet) return;
    // The check precedes any change to the connection: a data set that already reads from this
    // source, directly or through its masters, would end up feeding itself.
    if (Value && Value->IsLinkedTo(this)) DatabaseError(DBConsts::SCircularDataLink, Value->Name());
    if (FDataSet) FDataSet->RemoveDataSource(this);
    FDataSet = Value;
    if (FDataSet) FDataSet->AddDataSource(this);
    UpdateState();
    // Moving from one open data set to another leaves a link's active flag unchanged, so it gets
    // no ActiveChanged; an owner that caches fields or rows has to refresh them itself.
    for (TDataLink* link : std::vector<TDataLink*>(FDataLinks)) link->UpdateState();
}

// The pointer is cleared before the links are told, so their handlers find no data set.
// RemoveDataSource is not called on the object going away.
void TDataSource::DataSetDestroyed() {
    FDataSet = nullptr;
    UpdateState();
    for (TDataLink* link : std::vector<TDataLink*>(FDataLinks)) link->UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
    if (FEnabled == Value) return;
    FEnabled = Value;
    UpdateState();
    for (TDataLink* link : std::vector<TDataLink*>(FDataLinks)) link->UpdateState();
}

void TDataSource::Edit() {
    if (AutoEdit && FDataSet && FState == dsBrowse) FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* DataSet) const {
    // A source is linked to a data set when that data set (or its master chain) reads from it.
    return DataSet && DataSet->IsLinkedTo(this);
}

void TDataSource::UpdateState() {
    // A disabled source counts as inactive even when its data set is open.
    const TDataSetState state = FEnabled && FDataSet ? FDataSet->State() : dsInactive;
    if (state == FState) return;
    FState = state;
    if (OnStateChange) OnStateChange(this);
}

void TDataSource::AddDataLink(TDataLink* Link) {
    // Adding a link twice keeps one entry, so it is not notified twice for the same event.
    if (std::find(FDataLinks.begin(), FDataLinks.end(), Link) == FDataLinks.end()) FDataLinks.push_back(Link);
    if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
    FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), Link), FDataLinks.end());
    if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::DataEvent(TDataEvent Event, qintptr Info) {
    // The source's own state is brought up to date before the links hear of the event, so a link
    // asking the source sees the new state.
    if (Event == deUpdateState) {
        UpdateState();
    } else if (FState != dsInactive) {
        switch (Event) {
            case deFieldChange:
            case deRecordChange:
                if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(Info));
                break;
            case deDataSetChange:
            case deDataSetScroll:
            case deLayoutChange:
                if (OnDataChange) OnDataChange(this, nullptr);
                break;
            case deUpdateRecord:
                if (OnUpdateData) OnUpdateData(this);
                break;
            default:
                break;
        }
    }
    // Passed on even when the source is inactive, since each link does its own check and needs
    // deUpdateState to become active again.
    NotifyLinks(Event, Info);
}

void TDataSource::NotifyLinks(TDataEvent Event, qintptr Info) {
    for (TDataLink* link : std::vector<TDataLink*>(FDataLinks)) link->DataEvent(Event, Info);
}

// ---------------------------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink() {
    // Deregisters without UpdateState, so destroying a link raises no ActiveChanged.
    if (FDataSource) FDataSource->RemoveDataLink(this);
    FDataSource = nullptr;
}

TDataSet* TDataLink::DataSet() const {
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetDataSource(TDataSource* Value) {
    if (Value == FDataSource) return;
    if (FDataSource) FDataSource->RemoveDataLink(this);
    FDataSource = Value;
    if (FDataSource) FDataSource->AddDataLink(this);
    UpdateState();
}

void TDataLink::SetReadOnly(bool Value) {
    if (FReadOnly == Value) return;
    FReadOnly = Value;
    UpdateState();
}

void TDataLink::UpdateState() {
    TDataSet* dataSet = DataSet();
    // The active flag is settled first because the editing flag is derived from it; closing a data
    // set therefore also ends editing.
    SetActive(FDataSource && FDataSource->Enabled() && dataSet && dataSet->Active());
    SetEditing(FActive && !FReadOnly && dataSet &&
               (dataSet->State() == dsEdit || dataSet->State() == dsInsert || dataSet->State() == dsSetKey));
}

void TDataLink::SetActive(bool Value) {
    if (FActive == Value) return;
    FActive = Value;
    if (Value) {
        // The window is placed before ActiveChanged runs, so a handler can already use
        // ActiveRecord and RecordCount.
        FFirstRecord = 0;
        UpdateRange();
    }
    ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
    if (FEditing == Value) return;
    FEditing = Value;
    EditingChanged();
}

void TDataLink::SetBufferCount(int Value) {
    if (Value < 1) Value = 1;
    if (FBufferCount == Value) return;
    FBufferCount = Value;
    // The data set reconsiders its buffer first, as UpdateRange reads the resulting record count
    // and active index.
    if (TDataSet* dataSet = DataSet()) dataSet->UpdateBufferCount();
    UpdateRange();
}

void TDataLink::UpdateRange() {
    // Keeps the data set's current record inside this link's window.
    TDataSet* dataSet = DataSet();
    if (!dataSet || !FActive) return;
    const int active = dataSet->ActiveRecordIndex();
    const int count = dataSet->BufferedRecordCount();
    // With 10 records in the window, active index 25 moves a start of 0 to 16. If the active index
    // is 12 and 20 records are buffered, a start of 16 first becomes 12 and is then pulled back to
    // 10, so the window has no empty tail. Fewer records than the window holds give a start of 0.
    if (active < FFirstRecord) FFirstRecord = active;
    if (active >= FFirstRecord + FBufferCount) FFirstRecord = active - FBufferCount + 1;
    if (FFirstRecord + FBufferCount > std::max(count, FBufferCount))
        FFirstRecord = std::max(0, std::max(count, FBufferCount) - FBufferCount);
    if (FFirstRecord < 0) FFirstRecord = 0;
}

int TDataLink::ActiveRecord() const {
    TDataSet* dataSet = DataSet();
    if (!dataSet || !FActive) return 0;
    // Relative to the window, not the buffer: active index 25 with a start of 16 is record 9. An
    // inactive link answers 0 as well, so callers have to check Active to tell the two apart.
    return dataSet->ActiveRecordIndex() - FFirstRecord;
}

void TDataLink::SetActiveRecord(int Value) {
    if (TDataSet* dataSet = DataSet(); dataSet && FActive)
        dataSet->SetActiveRecordIndex(Value + FFirstRecord);
}

int TDataLink::RecordCount() const {
    TDataSet* dataSet = DataSet();
    if (!dataSet || !FActive) return 0;
    // The last window may be partly filled: 25 buffered records and a start of 20 leave 5 of 10.
    return std::clamp(dataSet->BufferedRecordCount() - FFirstRecord, 0, FBufferCount);
}

bool TDataLink::Bof() const {
    return DataSet() && DataSet()->Bof();
}
bool TDataLink::Eof() const {
    return DataSet() && DataSet()->Eof();
}

bool TDataLink::Edit() {
    // The source starts an edit when AutoEdit is on and it is browsing. The answer is the link's
    // own flag, so an edit already in progress also counts as success.
    if (!FReadOnly && FDataSource) FDataSource->Edit();
    return FEditing;
}

int TDataLink::MoveBy(int Distance) {
    return DataSet() ? DataSet()->MoveBy(Distance) : 0;
}

void TDataLink::UpdateRecord() {
    // While the flag is set, DataEvent holds back RecordChanged, so values written by UpdateData
    // do not come back to the listener that is writing them. It is cleared on an exception too, or
    // the link would stay deaf to field changes.
    FUpdating = true;
    try {
        UpdateData();
    } catch (...) {
        FUpdating = false;
        throw;
    }
    FUpdating = false;
}

void TDataLink::DataSetScrolled(int /*Distance*/) {
    DataSetChanged();
}

void TDataLink::DataEvent(TDataEvent Event, qintptr Info) {
    if (Event == deUpdateState) {
        UpdateState();
        return;
    }
    // State updates are handled before this test, since they are what makes an inactive link
    // active.
    if (!FActive) return;
    switch (Event) {
        case deFieldChange:
        case deRecordChange:
            if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
            break;
        case deDataSetChange:
            UpdateRange();
            DataSetChanged();
            break;
        case deDataSetScroll:
            UpdateRange();
            // Info depends on the event: here it is the distance moved, while for field and focus
            // events it is a field pointer.
            DataSetScrolled(static_cast<int>(Info));
            break;
        case deLayoutChange:
            UpdateRange();
            LayoutChanged();
            break;
        case deUpdateRecord:
            UpdateRecord();
            break;
        case deCheckBrowseMode:
            CheckBrowseMode();
            break;
        case deFocusControl:
            FocusControl(reinterpret_cast<TField*>(Info));
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// TMasterDataLink

void TMasterDataLink::SetFieldNames(const QString& Value) {
    if (FFieldNames == Value) return;
    FFieldNames = Value;
    ResolveFields();
}

void TMasterDataLink::ResolveFields() {
    // The list holds pointers to fields of the open data set, so it is emptied as soon as the link
    // is inactive. Blank names give an empty list.
    FFields.clear();
    if (Active() && DataSet() && !FFieldNames.trimmed().isEmpty())
        FFields = DataSet()->GetFieldList(FFieldNames);
}

void TMasterDataLink::ActiveChanged() {
    // The fields are resolved before the callbacks, so a handler reading them gets those of the
    // current data set.
    ResolveFields();
    if (Active()) {
        if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
        OnMasterDisable();
    }
}

void TMasterDataLink::CheckBrowseMode() {
    // A master about to post or move: the detail posts its own pending change first.
    if (FDetail && FDetail->Active()) FDetail->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() {
    // A new layout may have replaced the fields, so they are looked up again and the detail is
    // told as on opening.
    ActiveChanged();
}

void TMasterDataLink::RecordChanged(TField* Field) {
    if (!OnMasterChange || !DataSet()) return;
    if (DataSet()->State() != dsBrowse && DataSet()->State() != dsSetKey && Field == nullptr) {
        // Edits of the master's record reach the detail when they are posted.
        return;
    }
    // A named field counts when it is one of the master fields, even during an edit, so changing
    // another column does not disturb the detail.
    if (Field == nullptr || std::find(FFields.begin(), FFields.end(), Field) != FFields.end())
        OnMasterChange();
}
