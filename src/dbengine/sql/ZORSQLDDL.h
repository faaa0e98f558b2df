#pragma once

// The table and index definition statements: CREATE, DROP, TRUNCATE, ALTER and RENAME TABLE,
// CREATE and DROP INDEX. They parse column and index definitions into the engine's advanced
// definitions and carry them out through a table component. None of them affects rows.

#include "dbengine/components/ZORDataSet.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/sql/ZORSQLProcessor.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORTable;

// One parsed column definition; each "new" flag tells that the statement gave that setting, so
// that ALTER ... MODIFY changes only what it names.
class TSQLFieldDef {
public:
    QString FieldName;
    bool CreateIfNotExists = false;
    TZORAdvancedFieldType FieldType = aftUnknown;
    qint32 Length = 0;
    bool Required = false;
    qint64 AutoincIncrement = 1;
    qint64 AutoincLastValue = 0;
    qint64 AutoincMinValue = 0;
    qint64 AutoincMaxValue = 0;
    bool AutoincCycled = false;
    qint32 BlobBlockSize = 0;
    TCompressionAlgorithm BlobCompressionAlgorithm = caNone;
    quint8 BlobCompressionMode = 0;
    TZORVariant DefaultValue;
    TZORVariant MinValue;
    TZORVariant MaxValue;
    bool newFieldType = false, newLength = false, newRequired = false;
    bool newAutoincIncrement = false, newAutoincLastValue = false, newAutoincMinValue = false,
         newAutoincMaxValue = false, newAutoincCycled = false;
    bool newBlobBlockSize = false, newBlobCompressionAlgorithm = false, newBlobCompressionMode = false;
    bool newDefaultValue = false, newMinValue = false, newMaxValue = false;
    bool newPrimaryKey = false, newUnique = false;
};

class TSQLFieldDefs {
public:
    TSQLFieldDef* AddCreated() {
        FDefs.push_back(std::make_unique<TSQLFieldDef>());
        return FDefs.back().get();
    }
    qint32 GetCount() const { return qint32(FDefs.size()); }
    TSQLFieldDef* GetDef(qint32 Index) const { return FDefs[size_t(Index)].get(); }

private:
    std::vector<std::unique_ptr<TSQLFieldDef>> FDefs;
};

struct TZORSQLIndexField {
    QString FieldName;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// One parsed index of a table definition.
struct TZORSQLIndex {
public:
    // Empty: named from its kind and columns.
    const QString& IndexName() const { return FIndexName; }
    void SetIndexName(const QString& Value) { FIndexName = Value; }
    bool Unique() const { return FUnique; }
    void SetUnique(bool Value) { FUnique = Value; }
    bool Primary() const { return FPrimary; }
    void SetPrimary(bool Value) { FPrimary = Value; }
    const std::vector<TZORSQLIndexField>& Fields() const { return FFields; }
    void AddField(const TZORSQLIndexField& Field) { FFields.push_back(Field); }

    // "C_PK", "C_Unique" or "i", then "$" and each column name, unless the statement named it.
    QString GeneratedName() const;

private:
    QString FIndexName;
    bool FUnique = false;
    bool FPrimary = false;
    std::vector<TZORSQLIndexField> FFields;
};

// What the table statements share: the table clause, column and index definitions, and the
// table component a statement works through.
class TZORDDLTableManipulation : public TZORSQLCommand {
public:
    using TZORSQLCommand::TZORSQLCommand;

    QString TableAlias;
    TSQLFieldDefs SQLFieldDefs;
    std::vector<TZORSQLIndex> Indexes;

protected:
    QString DatabaseName;  // a database file name
    QString TableName;
    QString Password;

    void ParseTableNameToken();
    // "(" element {"," element} ")"; the current token is the "("; ends on the token after ")".
    // TypeOptional: a column may leave its type out (ALTER ... MODIFY).
    void ParseTableElementList(int OpenCode, bool TypeOptional = false);
    void ParseColumn(bool TypeOptional);
    void FillColumnType(TSQLFieldDef& Def);
    void ParseAutoincOptions(TSQLFieldDef& Def);
    void ParseColumnOptions(TSQLFieldDef& Def);
    void ParseDefaultValue(TSQLFieldDef& Def);
    // "(" index-column {"," index-column} ")"; the current token is the "(". Password: an item
    // PASSWORD quoted sets the table password (CREATE INDEX).
    void ParseIndexFields(TZORSQLIndex& Index, bool AllowPassword);
    qint64 ParseInteger(int Code, int EndCode);
    // Raises 30246 when a token follows the statement.
    void CheckEnd();
    // Advances; the end of the command raises Code with the "unexpected end" message.
    void NextOrEnd(int Code);

    static void FillAdvFieldDef(TZORAdvFieldDef& Def, const TSQLFieldDef& Parsed);
    void AddIndexes(TZORTable& Table, bool ToRestructure);
};

class TZORDDLCreateTable : public TZORDDLTableManipulation {
public:
    using TZORDDLTableManipulation::TZORDDLTableManipulation;
    void Parse() override;
    void ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) override;
    bool FCreateIfNotExists = false;
};

class TZORDDLDropTable : public TZORDDLTableManipulation {
public:
    using TZORDDLTableManipulation::TZORDDLTableManipulation;
    void Parse() override;
    void ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) override;
};

class TZORDDLTruncateTable : public TZORDDLTableManipulation {
public:
    using TZORDDLTableManipulation::TZORDDLTableManipulation;
    void Parse() override;
    void ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) override;
};

enum TAlterType : quint8 { atAdd, atDrop, atModify, atRenameColumn, atRenameTable };

class TZORDDLAlterTable : public TZORDDLTableManipulation {
public:
    using TZORDDLTableManipulation::TZORDDLTableManipulation;
    void Parse() override;
    void ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) override;

    TAlterType AlterType = atAdd;
    QStringList DropColumnNamesList;
    QStringList RenameColumnOldNamesList;
    QStringList RenameColumnNewNamesList;
    QString NewTableName;
};

class TZORDDLRenameTable : public TZORDDLAlterTable {
public:
    using TZORDDLAlterTable::TZORDDLAlterTable;
    void Parse() override;
};

class TZORDDLCreateIndex : public TZORDDLTableManipulation {
public:
    using TZORDDLTableManipulation::TZORDDLTableManipulation;
    void Parse() override;
    void ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) override;

private:
    TZORSQLIndex FIndex;
};

class TZORDDLDropIndex : public TZORDDLTableManipulation {
public:
    using TZORDDLTableManipulation::TZORDDLTableManipulation;
    void Parse() override;
    void ExecSQL(TZORQuery* Query, bool, TZORExprCursor*, TZORAO*, bool*, bool) override;

private:
    QString FIndexName;
};
