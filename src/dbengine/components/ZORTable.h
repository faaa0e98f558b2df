#pragma once

// The data set over one table of a database: its name, the creation of its cursor, its field and
// index definitions, the structural operations (create, delete, empty, rename, rename a field, add
// and delete an index), the choice of the current index, and the default text of BLOB fields of
// new records.

#include "dbengine/components/ZORDataSet.h"
#include "dbengine/components/ZORUiServices.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/FieldDefs.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class TZORLocalCursor;
class TParams;

// What an export of a table to SQL text writes.
class TZORExportToSqlOptions {
public:
    void Assign(const TZORExportToSqlOptions& Source) { *this = Source; }

    bool Structure = true;
    bool AddDropTable = true;
    bool BlobSettings = false;
    bool Data = false;
    bool FieldNamesInInserts = false;
};

class TZORTable : public TZORDataSet {
public:
    TZORTable();
    ~TZORTable() override;

    QString TableName() const { return FTableName; }
    void SetTableName(const QString& Value);
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value);
    bool Temporary() const { return FTemporary; }
    // A temporary table lives in the engine's "TEMP" database.
    void SetTemporary(bool Value);
    bool DisableTempFiles() const { return FDisableTempFiles; }
    void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }
    // Whether the table exists; false for any failure to find out.
    bool Exists();
    QString IndexName() const { return FFieldsIndex ? QString() : FIndexName; }
    void SetIndexName(const QString& Value) { SetIndex(Value, false); }
    QString IndexFieldNames() const { return FFieldsIndex ? FIndexName : QString(); }
    void SetIndexFieldNames(const QString& Value) { SetIndex(Value, !Value.isEmpty()); }
    TZORExportToSqlOptions& ExportToSqlOptions() { return FExportToSqlOptions; }

    // How often and how far apart AddIndex asks for the table to itself before giving up.
    qint32 ExclusiveLockTries = 50;
    qint32 ExclusiveLockDelayMS = 100;

    void InitFieldDefs() override;
    void UpdateIndexDefs() override;

    void CreateTable();
    void DeleteTable();
    // CreateTable followed by OpenCursorAhead. A temporary table given its definitions as
    // AdvFieldDefs is made by the cursor that then stays open on it, in one pass; the data set's
    // FieldDefs are then made when it opens.
    TZORCursor* CreateTableAndOpenCursorAhead();
    // Close followed by DeleteTable. A temporary table is deleted by the closing of the data
    // set's own cursor, unless another cursor still has it open (where DeleteTable would refuse).
    void CloseAndDeleteTable();
    // The current record's bytes, laid out as the cursor lays out a record (the bytes
    // GetFieldValue reads a field from); nil when the data set is closed or shows no record.
    const char* CurrentRecordBytes();
    void EmptyTable();
    void RenameTable(const QString& NewTableName);
    void RenameField(const QString& FieldName, const QString& NewFieldName);
    void AddIndex(const QString& Name, const QString& Fields, TIndexOptions Options = {},
                  const QString& DescFields = QString(), const QString& CaseInsFields = QString());
    void DeleteIndex(const QString& Name);
    qint64 LastAutoincValue(const QString& FieldName);

    // ---- what the SQL layer uses ----
    // The name of an index over those fields in that order, direction ("ASC"/"DESC") and case
    // ("CASE"/"NO_CASE"); a session-bound one is made when none exists.
    QString FindOrCreateIndex(const QStringList& FieldNamesList, const QStringList& AscDescList,
                              const QStringList& CaseSensitivityList, bool& IsCreated);
    bool IndexExists(const QStringList& FieldNamesList, const QStringList& AscDescList,
                     const QStringList& CaseSensitivityList);
    // Shows one record per distinct value of the fields, in the order of the index it uses.
    void ApplyDistinct(const QStringList& FieldNamesList, const QStringList& AscDescList,
                       const QStringList& CaseSensitivityList);
    // Takes over the distinct view of another data set over the same table.
    void ApplyDistinct(TZORDataSet* Source);
    void DataEvent(TDataEvent Event, qintptr Info = 0) override;

    // ---- copying, importing and restructuring ----
    // Copies the table record by record into NewTableName of this database (DestDatabaseFileName
    // empty), of another file, or of the in-memory database ("MEMORY").
    bool CopyTable(const QString& NewTableName, QString& Log, bool& Continue,
                   const QString& DestDatabaseFileName = QString(), const QString& DestDatabasePassword = QString(),
                   bool IgnoreErrors = false, bool OverwriteExistingTable = false, bool CopyIndexes = true,
                   qint32 MinProgress = 0, qint32 MaxProgress = 100);
    // Creates this table anew with the structure of SourceTable and copies its records; true when
    // nothing was added to Log.
    bool ImportTable(TDataSet* SourceTable, QString& Log, TIndexDefs* aIndexDefs = nullptr);
    // Rebuilds the table with RestructureFieldDefs and RestructureIndexDefs.
    bool RestructureTable(QString& Log);
    // Opens the table once so that its record index and most-updated list are checked and rebuilt.
    void ValidateAndRepairMostUpdatedAndRecordPageIndex();

    void SetBeforeCopy(TZORDataSetNotifyEvent Value) { FBeforeCopy = std::move(Value); }
    void SetAfterCopy(TZORDataSetNotifyEvent Value) { FAfterCopy = std::move(Value); }
    void SetOnCopyProgress(TZORCopyProgressEvent Value) { FOnCopyProgress = std::move(Value); }
    TZORDataSetNotifyEvent BeforeImport, AfterImport, BeforeRestructure, AfterRestructure;
    TZORCopyProgressEvent OnImportProgress, OnRestructureProgress;

    // ---- master-detail ----
    TDataSource* MasterSource() const;
    // Refuses a source that would link the table to itself.
    void SetMasterSource(TDataSource* Value);
    QString MasterFields() const;
    void SetMasterFields(const QString& Value);

    // ---- provider interface ----
    QString PSGetTableName() override { return FTableName; }
    void PSSetCommandText(const QString& CommandText) override;
    QString PSGetKeyFields() override;
    void PSSetParams(TParams& AParams) override;
    // The index the records are read in by default, or null.
    std::unique_ptr<TIndexDef> PSGetDefaultOrder();

    // The definitions a new table gets: defaults corrected, then checked.
    void AutoCorrectAdvFieldDefs();
    void AutoCorrectAdvIndexDefs();
    // Index definitions given through either list end up in both, corrected.
    void SettleIndexDefs();

protected:
    TZORCursor* CreateHandle() override;
    void DoOnNewRecord() override;
    void PrepareCursor() override;
    TDataSource* GetDataSource() override { return MasterSource(); }

private:
    bool FDisableTempFiles = false;
    TZORDataSetNotifyEvent FBeforeCopy, FAfterCopy;
    TZORCopyProgressEvent FOnCopyProgress;

    void CheckBlankTableName() const;
    // A cursor on the database's connection for one structural operation (not read-only).
    std::unique_ptr<TZORLocalCursor> StructureCursor(bool Exclusive);
    // The cursor an open data set uses: opened on the table with the stored definitions.
    std::unique_ptr<TZORLocalCursor> GetHandle();
    void CheckNoTransaction(int Code, const char* Operation) const;
    void SetIndex(const QString& Value, bool FieldsIndex);
    // The index name IndexName or IndexFieldNames stands for ("" for physical order).
    QString ResolveIndexName(TZORCursor* Cursor) const;
    void SetDefaultBlobFieldsValues();
    // Runs Work with database flag Flag set; the flag is cleared again in every case.
    template <class F>
    void WithFlag(int Flag, F Work);

    bool IsSilent();
    void DefaultBefore(const QString& Caption, bool ProcessMessages);
    void DefaultProgress(qint32 PercentDone, bool& Continue);
    void DefaultAfter();
    void RemoveUnfinishedRestructures(const QString& Name);
    // This table takes the name of Replaced, which moves to AsideName, in one commit.
    void TakeOverName(TZORTable& Replaced, const QString& AsideName);
    void CheckMasterRange();
    void SetLinkRanges();
    void MasterChanged();
    void MasterDisabled();

    std::unique_ptr<ZORWaitWindow> FWaitWindow;
    std::unique_ptr<TMasterDataLink> FMasterLink;
    QString FTableName;
    bool FExclusive = false;
    bool FTemporary = false;
    QString FIndexName;
    bool FFieldsIndex = false;
    bool FIsRepairing = false;
    // Set while CreateTableAndOpenCursorAhead has the cursor it opens make the table.
    bool FCreatingWithHandle = false;
    // Makes the table through Cursor, which stays open on it: the definitions as CreateTable
    // makes them.
    void CreateTableThrough(TZORLocalCursor& Cursor);
    TZORExportToSqlOptions FExportToSqlOptions;
};
