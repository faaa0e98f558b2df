#pragma once

// TAdsTable: a case table as a data set. It opens a Visual FoxPro table (or an older xBase
// table) from a folder (DatabaseName) and a file name (TableName), and offers the table calls
// the program makes: record numbers, counts with and without the filter, xBase filters and
// expressions, in-memory indexes with custom keys, copy, pack and restructure. Deleted records
// are hidden. Index files are not kept: indexes live while the table is open.

#include "platform/dataset/DataSet.h"
#include "platform/dbf/DbfTable.h"

#include <QString>

#include <functional>

// Client settings of every table of the process.
void AdsSetExact(bool Exact);
bool AdsGetExact();
// The client date format ("DD.MM.YYYY", "MM/DD/YYYY", ...) that CTOD, DTOC and TTOC follow.
void AdsSetDateFormat(const QString& Format);
QString AdsGetDateFormat();
// Back to the defaults (exact off, "MM/DD/YYYY"); tests call it.
void AdsResetSettings();

// Types an expression can have (AdsEvalTestExpr).
enum TAdsExprType { adsExprLogical, adsExprNumeric, adsExprDate, adsExprString, adsExprDateTime };

// Creates an empty Visual FoxPro table (memo blocks of 64 bytes, 8-bit text in the ANSI code
// page) from a field list "name,TYPE,len[,dec][,NULL];...". Throws EDatabaseError.
void AdsCreateTable(const QString& FileName, const QString& FieldList);

class TAdsTable : public TDataSet {
public:
    TAdsTable();
    ~TAdsTable() override;

    // Where the table is: folder and file name (a full path in TableName works too).
    QString DatabaseName;
    QString TableName;
    // A writable table is always exclusive; ReadOnly opens share reading with other readers.
    bool Exclusive = true;
    bool ReadOnly = false;
    // Whether RecordCount (and AdsGetRecordCount without an argument) counts only the
    // records that pass the filter; otherwise it is the physical count.
    bool RespectFiltersWhenCounting = false;

    QString FileName() const;
    kv::dbf::DbfTable& Core() { return FCore; }

    // Record numbers and counts.
    quint32 AdsGetRecordNum();
    // Goes to a physical record, even one the filter hides; past the end gives Eof.
    void AdsGotoRecord(quint32 RecordNumber);
    quint32 AdsGetRecordCount(bool RespectFilters);
    quint32 AdsGetRecordCount() { return AdsGetRecordCount(RespectFiltersWhenCounting); }
    // Position of the current record among the visible records in the current order.
    quint32 AdsGetKeyNum();
    // Whether a field of the current record holds nothing, told from the record alone: a memo
    // with no block is blank without its memo being read. A damaged field is not called blank.
    bool FieldIsBlank(TField* Field);

    // Expressions on the current record. The evaluator reads only the record.
    bool AdsIsExprValid(const QString& Expression);
    TAdsExprType AdsEvalTestExpr(const QString& Expression);
    bool AdsEvalLogicalExpr(const QString& Expression);
    // Makes current the next record (from the first when FromFirst) that meets the condition.
    bool AdsLocate(const QString& Expression, bool FromFirst);
    // A date field's value as text in the client date format (blank for an empty date).
    QString AdsGetDate(const QString& FieldName);

    // Indexes: a compound index tag on an expression; a custom one starts empty and holds the
    // records added with AdsAddCustomKey. Order 0 is the natural order.
    void AdsCreateIndex(const QString& Tag, const QString& Expression, bool Custom = false);
    void AdsSetIndexByOrder(int Order);
    QString IndexName() const;
    void SetIndexName(const QString& Tag);
    void AdsAddCustomKey();
    void AdsCloseAllIndexes();

    // Whole-table operations.
    void AdsCopyTable(const QString& Destination);
    void PackTable();
    // Gives BLOB and memo fields (or the Fields listed) of some records new bytes at once (see
    // DbfTable::rewriteWithValues): all of them or, after any failure or kill, none. The field
    // index counts the table's fields. The current record stays current.
    void ReplaceFieldValues(const kv::dbf::DbfTable::ValueReplacement& Replaced,
                            const std::function<void()>& BeforeSwap = {}, const std::vector<int>& Fields = {});
    // On the closed table: add, drop and change lists (see DbfFieldDefs.h); Progress gets
    // the percentage done; BeforeSwap as DbfTable::restructure has it.
    void Restructure(const QString& AddFields, const QString& DeleteFields, const QString& ChangeFields,
                     const std::function<void(int)>& Progress = {}, const std::function<void()>& BeforeSwap = {});
    // On the closed table: renames fields in the header alone where nothing else changes (see
    // DbfTable::renameInPlace); false, with nothing touched, where Restructure is needed.
    bool RenameInPlace(const QString& ChangeFields,
                       const std::function<void(const QStringList& NewNames)>& BeforePatch = {});

    bool BookmarkValid(const TBookmark& Bookmark) override;
    int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
    void SetRecNo(int Value) override;
    void SetFiltered(bool Value) override;

protected:
    QByteArray AllocRecordBuffer() override;
    int GetRecordSize() override;
    void InternalInitRecord(QByteArray& Buffer) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() override { return FCore.isOpen(); }
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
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
    void InternalPost() override;
    void InternalCancel() override;
    void InternalAddRecord(QByteArray& Buffer, bool Append) override;
    void InternalDelete() override;
    bool GetFieldData(TField* Field, QVariant& Value) override;
    void SetFieldData(TField* Field, const QVariant& Value) override;
    void SetFilterText(const QString& Value) override;

private:
    enum class Crack { None, Bof, Eof };
    static constexpr int kHeader = 5;  // record number (4 bytes), bookmark flag (1 byte)
    static quint32 RecOf(const QByteArray& Buffer);
    void Fill(QByteArray& Buffer, quint32 Recno);
    const kv::dbf::DbfField& RawField(const TField* Field) const;
    void SyncCore();
    void Reposition(quint32 Recno);
    static bool ReadField(const kv::dbf::DbfFile& File, const char* Rec, const kv::dbf::DbfField& F,
                          QVariant& Value);

    kv::dbf::DbfTable FCore;
    quint32 FPos = 0;
    Crack FCrack = Crack::Bof;
    bool FGotoHidden = false;  // AdsGotoRecord may stand on a record the filter hides
};
