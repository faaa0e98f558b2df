#pragma once

// The abstract data set: a cursor over records with states, a window of record buffers, fields,
// events and data links. Descendants (tables of the database engine, xBase tables, test data
// sets) supply storage by overriding the protected operations below; everything users call is
// implemented here on top of them.
//
// What a descendant provides, at the least:
//   - record buffers: AllocRecordBuffer, FreeRecordBuffer, GetRecordSize, InternalInitRecord;
//   - reading: InternalOpen, InternalClose, IsCursorOpen, InternalInitFieldDefs, InternalFirst,
//     InternalLast, GetRecord (which also applies the descendant's filtering, calling
//     InternalFilterRecord for the OnFilterRecord handler);
//   - bookmarks: GetBookmarkData, SetBookmarkData, GetBookmarkFlag, SetBookmarkFlag,
//     InternalGotoBookmark, InternalSetToRecord;
//   - values: GetFieldData, SetFieldData on GetActiveRecordBuffer();
//   - writing: InternalPost, InternalAddRecord, InternalDelete (and InternalEdit, InternalInsert,
//     InternalCancel where the storage needs to know).
// InternalOpen is expected to read the field definitions, call CreateFields when DefaultFields()
// and BindFields(true); InternalClose calls BindFields(false) and, when DefaultFields(),
// DestroyFields(). Descendants call Close() in their destructors: the base destructor can no
// longer reach their overrides.

#include "platform/dataset/DBTypes.h"
#include "platform/dataset/FieldDefs.h"
#include "platform/dataset/Fields.h"

#include <QIODevice>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TDataSource;
class TDataLink;

class TDataSet;
using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;
using TUpdateRecordEvent =
    std::function<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

class TParams;

// Receives exceptions that a data set must not let escape (an OnFilterRecord handler that
// fails in the middle of a scan). Its owner gives it to the data set; without one such
// exceptions are dropped.
using TDataSetExceptionHandler = std::function<void(std::exception_ptr E)>;

class TDataSet {
public:
    TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;
    virtual ~TDataSet();

    QString Name() const { return FName; }
    void SetName(const QString& Value) { FName = Value; }

    // Opening and state.
    bool Active() const { return FState != dsInactive && FState != dsOpening; }
    virtual void SetActive(bool Value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return FState; }
    bool Modified() const { return FModified; }
    bool CanModify() const { return const_cast<TDataSet*>(this)->GetCanModify(); }
    bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
    void CheckActive() const;
    void CheckInactive() const;
    bool AutoCalcFields = true;

    // Navigation.
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves by Distance records and returns how many it moved; stops at either end, which
    // sets Eof or Bof.
    int MoveBy(int Distance);
    bool Bof() const { return FBOF; }
    bool Eof() const { return FEOF; }
    // 1-based number of the current record; -1 when unknown (insert state, no record).
    int RecNo() const { return const_cast<TDataSet*>(this)->GetRecNo(); }
    // Descendants that know record numbers override it (browse mode, scroll events, resync).
    virtual void SetRecNo(int /*Value*/) {}
    int RecordCount() const { return const_cast<TDataSet*>(this)->GetRecordCount(); }
    virtual bool IsSequenced() { return true; }

    // Editing.
    void Append();
    void Insert();
    void Edit();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    void Refresh();
    // Re-reads the buffers around the cursor's record; rmExact demands that record still
    // exists ("Record not found"), rmCenter centres it in the window.
    void Resync(TResyncMode Mode);
    // Posts a pending edit or insert (after telling the links to hand over their edits).
    void CheckBrowseMode();
    // Asks the links to write pending control contents into the fields.
    void UpdateRecord();
    // Adds a record with the given field values in field order in one step.
    void AppendRecord(const QVariantList& Values) { InsertOrAppendRecord(Values, true); }
    void InsertRecord(const QVariantList& Values) { InsertOrAppendRecord(Values, false); }
    void SetFields(const QVariantList& Values);
    void ClearFields();

    // Bookmarks.
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& Bookmark);
    bool BookmarkAvailable();
    // Whether the record still exists; the current record does not move.
    virtual bool BookmarkValid(const TBookmark& Bookmark);
    // Order of two bookmarks: 0 when both are missing, 1 when only the first is missing, -1
    // when only the second is; otherwise negative, zero or positive by record order.
    virtual int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);

    // Filters and searching.
    QString Filter() const { return FFilterText; }
    void SetFilter(const QString& Value) { SetFilterText(Value); }
    bool Filtered() const { return FFiltered; }
    virtual void SetFiltered(bool Value);
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    virtual void SetFilterOptions(TFilterOptions Value);
    const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
    void SetOnException(TDataSetExceptionHandler Handler) { FOnException = std::move(Handler); }
    virtual void SetOnFilterRecord(const TFilterRecordEvent& Value);
    // KeyFields are names separated by ";"; KeyValues is one value or a QVariantList with one
    // value per key field. Locate makes the found record current; Lookup returns the values of
    // ResultFields (one value or a QVariantList) and moves nothing.
    virtual bool Locate(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options);
    virtual QVariant Lookup(const QString& KeyFields, const QVariant& KeyValues, const QString& ResultFields);
    // Reads records in the data set's order for a view that keeps its own copy of many of
    // them, without moving the current record, touching the record window or raising scroll
    // events. Starts after the record of After (at the first record when After is empty) and
    // reads at most Count records; Visit sees each one through the fields, with its bookmark,
    // and returns false to stop. True when the reading ran past the last record. Only in
    // browse state ("Dataset not in browse mode"): an edit in progress is not the reader's to
    // post.
    bool ReadRecords(const TBookmark& After, int Count, const std::function<bool(const TBookmark&)>& Visit);
    bool FindFirst();
    bool FindLast();
    bool FindNext();
    bool FindPrior();
    bool Found() const { return FFound; }

    // Fields and definitions.
    TFields& Fields() { return FFields; }
    const TFields& Fields() const { return FFields; }
    int FieldCount() const { return FFields.Count(); }
    TField* FieldByName(const QString& FieldName) const { return FFields.FieldByName(FieldName); }
    TField* FindField(const QString& FieldName) const { return FFields.FindField(FieldName); }
    // Fields of a ";"-separated list, raising for a name that is not there.
    std::vector<TField*> GetFieldList(const QString& FieldNames) const;
    QStringList GetFieldNames() const { return FFields.FieldNames(); }
    QVariant FieldValues(const QString& FieldNames) const;
    void SetFieldValues(const QString& FieldNames, const QVariant& Value);
    TFieldDefs& FieldDefs() { return FFieldDefs; }
    // True while the fields were made from the definitions when opening (no persistent fields).
    bool DefaultFields() const { return FDefaultFields; }
    // Fills FieldDefs without opening (reads the definitions through the descendant).
    virtual void InitFieldDefs();
    // Refreshes index definitions that descendants keep (TIndexDefs::Update calls it).
    virtual void UpdateIndexDefs() {}

    // Controls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount != 0; }
    bool IsLinkedTo(const TDataSource* DataSource) const;

    // BLOB access; the caller owns the stream. Writing needs edit or insert state; the value
    // is stored when the stream is closed or destroyed.
    virtual std::unique_ptr<QIODevice> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
    // Copies the current record into Buffer; false when there is none.
    virtual bool GetCurrentRecord(QByteArray& Buffer);

    // Sends an event to the attached data sources (and so to every link).
    virtual void DataEvent(TDataEvent Event, qintptr Info = 0);

    // Size of the record window the links asked for, and the window's state (for links).
    int BufferCount() const { return FBufferCount; }
    int BufferedRecordCount() const { return FRecordCount; }
    int ActiveRecordIndex() const { return FActiveRecord; }

    // Provider interface: how a data-provider component reads and updates a data set. The
    // base describes a data set that knows no SQL, no transactions and no key fields.
    virtual bool PSIsSQLBased() { return false; }
    virtual bool PSIsSQLSupported() { return false; }
    virtual QString PSGetQuoteChar() { return QStringLiteral("\""); }
    virtual bool PSInTransaction() { return false; }
    virtual void PSStartTransaction() {}
    virtual void PSEndTransaction(bool /*Commit*/) {}
    // Forgets what the data set cached for the provider; descendants reopen where needed.
    virtual void PSReset() {}
    // Runs a statement that returns no records and gives the number of rows it touched.
    virtual int PSExecuteStatement(const QString& /*ASQL*/, TParams* /*AParams*/) { return 0; }
    virtual QString PSGetTableName() { return QString(); }
    virtual void PSSetCommandText(const QString& /*CommandText*/) {}
    virtual void PSSetParams(TParams& /*AParams*/) {}
    virtual QString PSGetKeyFields() { return QString(); }
    // Whether the update was applied (false: the provider applies it itself).
    virtual bool PSUpdateRecord(TUpdateKind /*UpdateKind*/, TDataSet* /*Delta*/) { return false; }

    // Events.
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

protected:
    // Record buffers.
    virtual QByteArray AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(QByteArray& Buffer) { Buffer.clear(); }
    virtual int GetRecordSize() = 0;
    virtual void InternalInitRecord(QByteArray& Buffer) = 0;
    // The platform's record initialisation: InternalInitRecord, calculated values cleared,
    // bookmark flag bfInserted.
    virtual void InitRecord(QByteArray& Buffer);
    virtual void ClearCalcFields(QByteArray& /*Buffer*/) {}

    // Reading.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual TGetResult GetRecord(QByteArray& Buffer, TGetMode GetMode, bool DoCheck) = 0;
    virtual void InternalRefresh() {}
    virtual void InternalHandleException(std::exception_ptr E);
    virtual void OpenCursor(bool InfoQuery);
    virtual void CloseCursor();
    virtual int GetRecordCount() { return -1; }
    virtual int GetRecNo() { return -1; }
    virtual bool GetCanModify() { return true; }

    // Bookmarks.
    virtual void GetBookmarkData(const QByteArray& Buffer, TBookmark& Data) = 0;
    virtual void SetBookmarkData(QByteArray& Buffer, const TBookmark& Data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(const QByteArray& Buffer) = 0;
    virtual void SetBookmarkFlag(QByteArray& Buffer, TBookmarkFlag Value) = 0;
    virtual void InternalGotoBookmark(const TBookmark& Bookmark) = 0;
    virtual void InternalSetToRecord(QByteArray& Buffer) = 0;

    // Writing.
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalCancel() {}
    // The base checks required fields; descendants call it before storing.
    virtual void InternalPost();
    virtual void InternalAddRecord(QByteArray& Buffer, bool Append) = 0;
    virtual void InternalDelete() = 0;
    virtual void DoOnNewRecord();

    // Values of data fields in the buffer that GetActiveRecordBuffer() gives; the framework
    // calls these only when there is such a buffer, after checking state and read-only rules,
    // and announces the change itself. A null QVariant is null.
    virtual bool GetFieldData(TField* Field, QVariant& Value) = 0;
    virtual void SetFieldData(TField* Field, const QVariant& Value) = 0;
    // The typed readers' way to a data field's value in Buffer (the active record buffer)
    // without a QVariant: a descendant that can read the field so fills Value with exactly
    // what GetFieldData and DataConvert would give, null included, and answers true; false
    // sends the reader through GetFieldData. The base reads nothing so.
    virtual bool GetFieldScalar(TField* /*Field*/, QByteArray& /*Buffer*/, TFieldScalar& /*Value*/) {
        return false;
    }
    // Converts between a field's value type and the descendant's own form (ToNative when
    // storing). The base passes values through.
    virtual QVariant DataConvert(TField* Field, const QVariant& Value, bool ToNative);
    // The buffer that field values refer to in the current state, or null.
    virtual QByteArray* GetActiveRecordBuffer();
    virtual void CloseBlob(TField* /*Field*/) {}

    // Searching: FindFirst/FindLast/FindNext/FindPrior call FindRecord, which descendants
    // implement (the base finds nothing).
    virtual bool FindRecord(bool Restart, bool GoForward);
    virtual void SetFilterText(const QString& Value);
    // Runs OnFilterRecord on Buffer in the filter state when Filtered (or Force, for searches
    // of an unfiltered data set) and a handler is set; true when there is nothing to ask. An
    // exception in the handler goes to InternalHandleException and the answer is what Accept
    // held.
    bool InternalFilterRecord(QByteArray& Buffer, bool Force = false);
    bool IsOnFilterRecordApplied() const { return FFiltered && static_cast<bool>(FOnFilterRecord); }
    // Scans from the first record for a match without moving the visible record; on success the
    // cursor stands on the match. Descendants with indexes override it.
    virtual bool LocateRecord(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options,
                              bool SyncCursor);
    // The search keys of a Locate or Lookup over FieldCount fields: one key may come bare or as a
    // list of one; several come as a list.
    static QVariantList LocateKeyList(qsizetype FieldCount, const QVariant& KeyValues);
    // Whether a field value matches a search key under the options.
    static bool LocateValueMatches(TField* Field, const QVariant& Value, const QVariant& Key,
                                   TLocateOptions Options);

    // Fields.
    void CreateFields();
    void DestroyFields();
    void BindFields(bool Binding);
    virtual void DefChanged() {}
    virtual bool GetIsIndexField(TField* /*Field*/) { return false; }
    virtual TDataSource* GetDataSource() { return nullptr; }

    // State, buffers and cursor bookkeeping.
    void SetState(TDataSetState Value);
    TDataSetState SetTempState(TDataSetState Value);
    void RestoreState(TDataSetState Value);
    void SetModified(bool Value) { FModified = Value; }
    QByteArray& ActiveBuffer();
    QByteArray& Buffers(int Index);
    QByteArray& TempBuffer();
    // The filter state's buffer (set while InternalFilterRecord or a scan runs).
    QByteArray* FilterBuffer() const { return FFilterBuffer; }
    int CurrentRecord() const { return FCurrentRecord; }
    void CursorPosChanged() { FCurrentRecord = -1; }
    void UpdateCursorPos();
    void ClearBuffers();
    void SetBufferCount(int Value);
    void UpdateBufferCount();
    // Runs the calculated and lookup fields for a buffer of the window, or for a buffer of the
    // descendant's own (a search candidate), whose values are then read in the filter and
    // calculation states.
    void GetCalcFields(int Index);
    void GetCalcFields(QByteArray& Buffer);
    // The buffer the calculation state works on (null outside it).
    QByteArray* CalcBuffer() const { return FCalcBuffer; }
    bool HasCalcFields() const { return FCalcFieldCount > 0; }
    void CheckCanModify();
    void CheckRequiredFields();
    void DoBeforeScroll();
    void DoAfterScroll();

private:
    friend class TField;
    friend class TFields;
    friend class TDataSource;
    friend class TDataLink;
    friend class TBlobFieldStream;

    struct TRecordSlot {
        QByteArray Buffer;
        std::vector<QVariant> Calc;
        // Moving the window of buffers on by one record swaps slots: a swap of the handles, not
        // three moves through a temporary.
        friend void swap(TRecordSlot& A, TRecordSlot& B) noexcept {
            A.Buffer.swap(B.Buffer);
            A.Calc.swap(B.Calc);
        }
    };

    void DoInternalOpen();
    // The work of DataEvent once it has something to do.
    void SendDataEvent(TDataEvent Event, qintptr Info);
    void FreeAllBuffers();
    void ActivateBuffers();
    void MoveBuffer(int CurIndex, int NewIndex);
    void SetCurrentRecord(int Index);
    TGetResult FetchInto(int SlotIndex, TGetMode Mode, bool DoCheck);
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    void BeginInsertAppend();
    // Prepares the window's slot for a new record: at the end (Append) or before the current one.
    void InitInsertSlot(bool Append);
    void EndInsertAppend();
    void InsertOrAppendRecord(const QVariantList& Values, bool Append);
    void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
    void CalculateFields(QByteArray* Buffer, std::vector<QVariant>* Calc);
    std::vector<QVariant>* CalcValuesForState();
    void SetFindRecord(bool Found);
    void CallEvent(const TDataSetNotifyEvent& Event) {
        if (Event) Event(this);
    }
    QString ErrorName() const { return FName; }

    // Field value plumbing for TField.
    bool GetFieldValue(const TField* Field, QVariant& Value);
    // GetFieldValue's rules around GetFieldScalar; false when the reader must take the variant.
    bool GetFieldScalarValue(const TField* Field, TFieldScalar& Value);
    void SetFieldValue(TField* Field, const QVariant& Value);
    void AddDataSource(TDataSource* Source);
    void RemoveDataSource(TDataSource* Source);
    void SetActiveRecordIndex(int Value);

    QString FName;
    TDataSetState FState = dsInactive;
    TDataSetState FDisableState = dsInactive;
    TDataEvent FEnableEvent = deDataSetChange;
    TFields FFields;
    TFieldDefs FFieldDefs;
    std::vector<TRecordSlot> FSlots;
    TRecordSlot FTempSlot;
    QByteArray FOldBuffer;
    QByteArray* FCalcBuffer = nullptr;
    std::vector<QVariant>* FCalcValues = nullptr;
    QByteArray* FFilterBuffer = nullptr;
    std::vector<QVariant> FFilterCalc;
    std::vector<TDataSource*> FDataSources;
    int FBufferCount = 0;
    int FRecordCount = 0;
    int FActiveRecord = 0;
    int FCurrentRecord = -1;
    int FDisableCount = 0;
    int FCalcFieldCount = 0;
    // Counts edit and insert sessions, so that a BLOB stream can tell its own session.
    quint64 FEditSession = 0;
    bool FBOF = false;
    bool FEOF = false;
    bool FModified = false;
    bool FDefaultFields = false;
    bool FInternalOpenComplete = false;
    bool FFound = false;
    bool FFiltered = false;
    QString FFilterText;
    TFilterOptions FFilterOptions;
    TFilterRecordEvent FOnFilterRecord;
    TDataSetExceptionHandler FOnException;
};
