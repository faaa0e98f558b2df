#pragma once

// A data set over records kept in memory, for testing the framework without a storage engine.
// Several data sets may share one table, so that a test can change records "elsewhere".

#include "platform/dataset/DataSet.h"

#include <QStringList>

#include <memory>
#include <vector>

struct MemTable {
    struct Row {
        qint32 Id;
        QVariantList Values;
    };
    std::vector<TFieldDef> Defs;
    std::vector<Row> Rows;
    qint32 NextId = 1;

    int IndexOfId(qint32 Id) const;
    void AddRow(const QVariantList& Values) { Rows.push_back({NextId++, Values}); }
};

class TMemDataSet : public TDataSet {
public:
    explicit TMemDataSet(std::shared_ptr<MemTable> Table);
    ~TMemDataSet() override;

    bool ReadOnly = false;
    // The source this data set reads its master values from (a detail table's master).
    TDataSource* Master = nullptr;
    // When set, the storage operations append their names here, so that tests see them
    // between the events.
    QStringList* Log = nullptr;

    bool BookmarkValid(const TBookmark& Bookmark) override;
    int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
    void SetRecNo(int Value) override;

    // Filter text understood here: FIELD = 'text', FIELD = "text" (a double quote in it doubled)
    // or FIELD = number; with partial comparison a single-quoted text ending in "*" matches
    // values that begin with the rest.
    bool TextFilterAccepts(const QVariantList& Values) const;

protected:
    QByteArray AllocRecordBuffer() override;
    int GetRecordSize() override { return 5; }
    void InternalInitRecord(QByteArray& Buffer) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() override { return FOpen; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override { FPos = -1; }
    void InternalLast() override { FPos = static_cast<int>(FTable->Rows.size()); }
    TGetResult GetRecord(QByteArray& Buffer, TGetMode GetMode, bool DoCheck) override;
    int GetRecordCount() override;
    int GetRecNo() override;
    bool GetCanModify() override { return !ReadOnly; }
    void GetBookmarkData(const QByteArray& Buffer, TBookmark& Data) override;
    void SetBookmarkData(QByteArray& Buffer, const TBookmark& Data) override;
    TBookmarkFlag GetBookmarkFlag(const QByteArray& Buffer) override;
    void SetBookmarkFlag(QByteArray& Buffer, TBookmarkFlag Value) override;
    void InternalGotoBookmark(const TBookmark& Bookmark) override;
    void InternalSetToRecord(QByteArray& Buffer) override;
    void InternalEdit() override { Note("InternalEdit"); }
    void InternalInsert() override { Note("InternalInsert"); }
    void InternalCancel() override { Note("InternalCancel"); }
    void InternalPost() override;
    void InternalAddRecord(QByteArray& Buffer, bool Append) override;
    void InternalDelete() override;
    bool GetFieldData(TField* Field, QVariant& Value) override;
    void SetFieldData(TField* Field, const QVariant& Value) override;
    bool FindRecord(bool Restart, bool GoForward) override;
    TDataSource* GetDataSource() override { return Master; }

private:
    void Note(const char* What) {
        if (Log) Log->append(QString::fromLatin1(What));
    }
    static qint32 IdOf(const QByteArray& Buffer);
    static QVariantList ValuesOf(const QByteArray& Buffer);
    static void SetValues(QByteArray& Buffer, const QVariantList& Values);
    void Fill(QByteArray& Buffer, int Index);
    bool Accepts(QByteArray& Buffer, int Index);
    void StoreNew(const QByteArray& Buffer, bool Append);

    std::shared_ptr<MemTable> FTable;
    int FPos = -1;
    bool FOpen = false;
    bool FForceFilter = false;
    QByteArray FScratch;
};

// The message of the framework error f raised; "<no error>" when it raised none.
template <class F>
QString MessageOf(F f) {
    try {
        f();
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}
