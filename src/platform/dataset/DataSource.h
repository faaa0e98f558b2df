#pragma once

// Data sources and data links: how controls and other data sets hear of a data set's changes.
// A data set tells each attached data source of every data event; the source passes it to its
// links, which turn it into the calls below (record changed, scrolled, state changed, ...).

#include "platform/dataset/DBTypes.h"

#include <QStringList>

#include <functional>
#include <vector>

class TDataSet;
class TDataLink;
class TField;

class TDataSource {
public:
    TDataSource() = default;
    explicit TDataSource(TDataSet* DataSet);
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;
    ~TDataSource();

    TDataSet* DataSet() const { return FDataSet; }
    // Raises "Circular datalinks are not allowed" when the data set is linked back to this
    // source (a detail table as its own master).
    void SetDataSet(TDataSet* Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool AutoEdit = true;
    TDataSetState State() const { return FState; }
    // Puts the data set in edit state when AutoEdit allows and it is browsing.
    void Edit();
    bool IsLinkedTo(const TDataSet* DataSet) const;
    int DataLinkCount() const { return static_cast<int>(FDataLinks.size()); }

    std::function<void(TDataSource* Sender, TField* Field)> OnDataChange;
    std::function<void(TDataSource* Sender)> OnStateChange;
    std::function<void(TDataSource* Sender)> OnUpdateData;

private:
    friend class TDataSet;
    friend class TDataLink;

    void DataEvent(TDataEvent Event, qintptr Info);
    void NotifyLinks(TDataEvent Event, qintptr Info);
    void AddDataLink(TDataLink* Link);
    void RemoveDataLink(TDataLink* Link);
    void UpdateState();
    void DataSetDestroyed();

    TDataSet* FDataSet = nullptr;
    bool FEnabled = true;
    TDataSetState FState = dsInactive;
    std::vector<TDataLink*> FDataLinks;
};

// An observer of one data source. Descendants override the notifications they need; the
// record window (ActiveRecord, BufferCount) lets a grid show several records at once.
class TDataLink {
public:
    TDataLink() = default;
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;
    virtual ~TDataLink();

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* Value);
    TDataSet* DataSet() const;
    bool Active() const { return FActive; }
    bool Editing() const { return FEditing; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    // Records this link wants to see at once (a grid's visible rows).
    int BufferCount() const { return FBufferCount; }
    void SetBufferCount(int Value);
    // Position of the data set's current record within this link's window, and the number of
    // records in it.
    int ActiveRecord() const;
    void SetActiveRecord(int Value);
    int RecordCount() const;
    bool Bof() const;
    bool Eof() const;
    bool Edit();
    int MoveBy(int Distance);
    void UpdateRecord();

protected:
    friend class TDataSource;
    friend class TDataSet;

    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int Distance);
    virtual void EditingChanged() {}
    virtual void FocusControl(TField* /*Field*/) {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* /*Field*/) {}
    virtual void UpdateData() {}
    virtual void DataEvent(TDataEvent Event, qintptr Info);

private:
    void UpdateState();
    void SetActive(bool Value);
    void SetEditing(bool Value);
    void UpdateRange();

    TDataSource* FDataSource = nullptr;
    int FBufferCount = 1;
    int FFirstRecord = 0;
    bool FActive = false;
    bool FEditing = false;
    bool FReadOnly = false;
    bool FUpdating = false;
};

// The link of a detail data set to its master: it resolves the master field names when the
// master opens and reports master scrolls and changes to those fields.
class TMasterDataLink : public TDataLink {
public:
    explicit TMasterDataLink(TDataSet* DataSet) : FDetail(DataSet) {}
    TDataSet* Detail() const { return FDetail; }
    QString FieldNames() const { return FFieldNames; }
    void SetFieldNames(const QString& Value);
    const std::vector<TField*>& Fields() const { return FFields; }

    std::function<void()> OnMasterChange;
    std::function<void()> OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override;
    void RecordChanged(TField* Field) override;

private:
    void ResolveFields();

    TDataSet* FDetail;
    QString FFieldNames;
    std::vector<TField*> FFields;
};
