#pragma once

// Definitions of a table's fields, indexes and constraints, the record layouts a field list gives
// (null flags, memory and disk offsets) and the byte form in which every definition is kept in a
// table's metadata. That byte form is part of the database file: widths and order must not change.

#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <limits>
#include <memory>
#include <vector>

class TZORStream;
class TZORExpression;

// The compression algorithms of large-object blocks (acaNone .. acaPPM, declared with the codecs);
// a definition keeps the ordinal, which is what its stream stores.
constexpr int ZORCompressionAlgorithmCount = 4;

enum TZORIndexType : quint8 { itBTree, itAnotherOne };

enum TZORConstraintType : quint8 { ctPK, ctFK, ctUnique, ctNotNull, ctCheck };

// Longest name a definition keeps; longer ones are cut when they are set.
constexpr int ZORMaxNameLength = 255;
constexpr qint32 ZORDefaultBLOBBlockSize = 102400;

// ---- definitions --------------------------------------------------------------------------------

class TZORMetaObjectDef {
public:
    TZORMetaObjectDef() = default;
    virtual ~TZORMetaObjectDef() = default;
    TZORMetaObjectDef(const TZORMetaObjectDef&) = delete;
    TZORMetaObjectDef& operator=(const TZORMetaObjectDef&) = delete;

    virtual void Assign(const TZORMetaObjectDef* Source);
    virtual void LoadFromStream(TZORStream* Stream);
    virtual void SaveToStream(TZORStream* Stream) const;

    const QString& Name() const { return FName; }
    void SetName(const QString& Value) { FName = Value; }
    qint32 ObjectID() const { return FObjectID; }
    void SetObjectID(qint32 Value) { FObjectID = Value; }
protected:
    QString FName;
    qint32 FObjectID = -1;
    QString FSchemaName;  // carried and copied, never stored
    qint32 FSchemaID = -1;
};

class TZORFieldDef : public TZORMetaObjectDef {
public:
    TZORFieldDef();
    ~TZORFieldDef() override;

    void Assign(const TZORMetaObjectDef* Source) override;
    void LoadFromStream(TZORStream* Stream) override;
    void SaveToStream(TZORStream* Stream) const override;

    // Raises 30007 for an advanced type the type table has no base type for.
    void SetFieldDefDataType(TZORAdvancedFieldType AdvancedFieldType, qint32 FieldSize);
    void RecalcInternalSizes();
    // Default values that must be computed per insert (a function call such as the current date)
    // are parsed once here; plain constants need nothing.
    void CreateDefaultValueExprIfNeeded();

    TZORAdvancedFieldType AdvancedFieldType() const { return FAdvancedFieldType; }
    bool AutoincCycled() const { return FAutoincCycled; }
    void SetAutoincCycled(bool Value) { FAutoincCycled = Value; }
    qint64 AutoincIncrement() const { return FAutoincIncrement; }
    void SetAutoincIncrement(qint64 Value) { FAutoincIncrement = Value; }
    qint64 AutoincInitialValue() const { return FAutoincInitialValue; }
    void SetAutoincInitialValue(qint64 Value) { FAutoincInitialValue = Value; }
    qint64 AutoincMaxValue() const { return FAutoincMaxValue; }
    void SetAutoincMaxValue(qint64 Value) { FAutoincMaxValue = Value; }
    qint64 AutoincMinValue() const { return FAutoincMinValue; }
    void SetAutoincMinValue(qint64 Value) { FAutoincMinValue = Value; }
    qint32 BLOBBlockSize() const { return FBLOBBlockSize; }
    void SetBLOBBlockSize(qint32 Value) { FBLOBBlockSize = Value; }
    quint8 BLOBCompressionAlgorithm() const { return FBLOBCompressionAlgorithm; }
    void SetBLOBCompressionAlgorithm(quint8 Value) { FBLOBCompressionAlgorithm = Value; }
    quint8 BLOBCompressionMode() const { return FBLOBCompressionMode; }
    void SetBLOBCompressionMode(quint8 Value) { FBLOBCompressionMode = Value; }
    TZORBaseFieldType BaseFieldType() const { return FBaseFieldType; }
    const TZORVariant& DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(const TZORVariant& Value) { FDefaultValue.Assign(&Value, true); }
    qint32 DiskDataSize() const { return FDiskDataSize; }
    qint32 DiskOffset() const { return FDiskOffset; }
    void SetDiskOffset(qint32 Value) { FDiskOffset = Value; }
    qint32 FieldNoReference() const { return FFieldNoReference; }
    void SetFieldNoReference(qint32 Value) { FFieldNoReference = Value; }
    qint32 FieldSize() const { return FFieldSize; }
    qint32 MemoryDataSize() const { return FMemoryDataSize; }
    qint32 MemoryOffset() const { return FMemoryOffset; }
    void SetMemoryOffset(qint32 Value) { FMemoryOffset = Value; }
private:
    TZORBaseFieldType FBaseFieldType = bftUnknown;
    TZORAdvancedFieldType FAdvancedFieldType = aftUnknown;
    qint32 FFieldSize = 0;
    qint32 FDiskDataSize = 0;
    qint32 FMemoryDataSize = 0;
    qint32 FDiskOffset = 0;
    qint32 FMemoryOffset = 0;
    qint32 FFieldNoReference = 0;
    TZORVariant FDefaultValue;
    TZORExpression* FDefaultValueExpr = nullptr;  // owned; none until expressions can be parsed
    quint8 FBLOBCompressionAlgorithm = 0;         // acaNone
    quint8 FBLOBCompressionMode = 0;
    qint32 FBLOBBlockSize = ZORDefaultBLOBBlockSize;
    qint64 FAutoincIncrement = 1;
    qint64 FAutoincInitialValue = 0;
    qint64 FAutoincMinValue = 0;
    qint64 FAutoincMaxValue = std::numeric_limits<qint64>::max();
    bool FAutoincCycled = false;
};

class TZORIndexColumn {
public:
    void Assign(const TZORIndexColumn& Source);
    void LoadFromStream(TZORStream* Stream);
    void SaveToStream(TZORStream* Stream) const;

    bool CaseInsensitive() const { return FCaseInsensitive; }
    void SetCaseInsensitive(bool Value) { FCaseInsensitive = Value; }
    bool Descending() const { return FDescending; }
    void SetDescending(bool Value) { FDescending = Value; }
    const QString& FieldName() const { return FFieldName; }
    void SetFieldName(const QString& Value) { FFieldName = Value; }
    qint32 MaxIndexedSize() const { return FMaxIndexedSize; }
    void SetMaxIndexedSize(qint32 Value) { FMaxIndexedSize = Value; }
private:
    QString FFieldName;
    bool FDescending = false;
    bool FCaseInsensitive = false;
    qint32 FMaxIndexedSize = 0;
};

class TZORIndexDef : public TZORMetaObjectDef {
public:
    void Assign(const TZORMetaObjectDef* Source) override;
    void LoadFromStream(TZORStream* Stream) override;
    void SaveToStream(TZORStream* Stream) const override;

    qint32 GetColumnCount() const { return qint32(FIndexColumns.size()); }
    // Growing adds default columns, shrinking frees the removed ones.
    void SetColumnCount(qint32 Value);
    TZORIndexColumn* GetIndexColumn(qint32 Index) const;
    // "DESC" makes a column descending and "NO_CASE" case-insensitive; any other entry does not.
    void AssignByNames(const QStringList& FieldNames, const QStringList& AscDescList,
                       const QStringList& CaseSensitivityList);

    const std::vector<std::unique_ptr<TZORIndexColumn>>& IndexColumns() const { return FIndexColumns; }
    TZORIndexType IndexType() const { return FIndexType; }
    void SetIndexType(TZORIndexType Value) { FIndexType = Value; }
    bool Primary() const { return FPrimary; }
    void SetPrimary(bool Value) { FPrimary = Value; }
    qint32 RootPageNo() const { return FRootPageNo; }
    void SetRootPageNo(qint32 Value) { FRootPageNo = Value; }
    qint32 SessionID() const { return FSessionID; }
    void SetSessionID(qint32 Value) { FSessionID = Value; }
    qint32 TableState() const { return FTableState; }
    void IncrementTableState() { ++FTableState; }
    void SetTableState(qint32 Value) { FTableState = Value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }
    bool Unique() const { return FUnique; }
    void SetUnique(bool Value) { FUnique = Value; }
private:
    TZORIndexType FIndexType = itBTree;
    std::vector<std::unique_ptr<TZORIndexColumn>> FIndexColumns;
    bool FUnique = false;
    bool FPrimary = false;
    qint32 FRootPageNo = -1;
    bool FTemporary = false;  // belongs to one session and is never stored
    qint32 FSessionID = -1;
    qint32 FTableState = 0;
    bool FNeedRebuild = false;
};

class TZORConstraintDef : public TZORMetaObjectDef {
public:
    explicit TZORConstraintDef(TZORConstraintType Type) : FConstraintType(Type) {}
    void Assign(const TZORMetaObjectDef* Source) override;

    TZORConstraintType ConstraintType() const { return FConstraintType; }
protected:
    TZORConstraintType FConstraintType;
};

class TZORConstraintDefNotNull : public TZORConstraintDef {
public:
    TZORConstraintDefNotNull() : TZORConstraintDef(ctNotNull) {}
    void Assign(const TZORMetaObjectDef* Source) override;
    void LoadFromStream(TZORStream* Stream) override;
    void SaveToStream(TZORStream* Stream) const override;

    const QString& ColumnName() const { return FColumnName; }
    void SetColumnName(const QString& Value) { FColumnName = Value; }
    qint32 ColumnObjectID() const { return FColumnObjectID; }
    void SetColumnObjectID(qint32 Value) { FColumnObjectID = Value; }
    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& Value) { FTableName = Value; }
    qint32 TableObjectID() const { return FTableObjectID; }
    void SetTableObjectID(qint32 Value) { FTableObjectID = Value; }
protected:
    QString FTableSchemaName;
    qint32 FTableSchemaObjectID = -1;
    QString FTableName;
    qint32 FTableObjectID = -1;
    QString FColumnName;
    qint32 FColumnObjectID = -1;
public:

    // The error codes of the head fields differ between NOT NULL and CHECK: {write, read}.
    struct TCodes {
        int SchemaId[2], TableId[2], ColumnId[2], SchemaCount[2], SchemaText[2], TableCount[2], TableText[2],
            ColumnCount[2], ColumnText[2];
    };

protected:
    explicit TZORConstraintDefNotNull(TZORConstraintType Type) : TZORConstraintDef(Type) {}
    void SaveColumnHead(TZORStream* Stream, const TCodes& Codes) const;
    void LoadColumnHead(TZORStream* Stream, const TCodes& Codes);
};

class TZORConstraintDefCheck : public TZORConstraintDefNotNull {
public:
    TZORConstraintDefCheck() : TZORConstraintDefNotNull(ctCheck) {}
    void Assign(const TZORMetaObjectDef* Source) override;
    void LoadFromStream(TZORStream* Stream) override;
    void SaveToStream(TZORStream* Stream) const override;

    const TZORVariant& MaxValue() const { return FMaxValue; }
    const TZORVariant& MinValue() const { return FMinValue; }
    void SetMaxValue(const TZORVariant& Value) { FMaxValue.Assign(&Value, true); }
    void SetMinValue(const TZORVariant& Value) { FMinValue.Assign(&Value, true); }
private:
    TZORVariant FMinValue;
    TZORVariant FMaxValue;
};

struct TZORConstraintColumn {
    QString ColumnName;
    qint32 ColumnObjectID = -1;
};

class TZORConstraintDefUnique : public TZORConstraintDef {
public:
    TZORConstraintDefUnique() : TZORConstraintDef(ctUnique) {}
    void Assign(const TZORMetaObjectDef* Source) override;
    void LoadFromStream(TZORStream* Stream) override;
    void SaveToStream(TZORStream* Stream) const override;

    const QString& IndexName() const { return FIndexName; }
    void SetIndexName(const QString& Value) { FIndexName = Value; }
    qint32 IndexObjectID() const { return FIndexObjectID; }
    void SetIndexObjectID(qint32 Value) { FIndexObjectID = Value; }
    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& Value) { FTableName = Value; }
    qint32 TableObjectID() const { return FTableObjectID; }
    void SetTableObjectID(qint32 Value) { FTableObjectID = Value; }
protected:
    QString FTableSchemaName;
    qint32 FTableSchemaObjectID = -1;
    QString FTableName;
    qint32 FTableObjectID = -1;
    QString FIndexName;
    qint32 FIndexObjectID = -1;
    std::vector<TZORConstraintColumn> FColumns;

public:
    const std::vector<TZORConstraintColumn>& Columns() const { return FColumns; }
    void AddColumn(const TZORConstraintColumn& Column) { FColumns.push_back(Column); }
    void SetColumnObjectID(qint32 ColumnNo, qint32 ObjectID) { FColumns[size_t(ColumnNo)].ColumnObjectID = ObjectID; }

protected:
    explicit TZORConstraintDefUnique(TZORConstraintType Type) : TZORConstraintDef(Type) {}
};

class TZORConstraintDefPrimary : public TZORConstraintDefUnique {
public:
    TZORConstraintDefPrimary() : TZORConstraintDefUnique(ctPK) {}
};

// ---- lists --------------------------------------------------------------------------------------

// Holders filled by Assign share one list of definitions: every open copies the table's lists
// into its cursor, and most cursors only read them. Whatever hands a definition out to be edited
// (GetDef, GetDefByName, GetDefByObjectId of a list that may be changed, AddCreated, Add, Insert,
// SetDef) first takes a list of the holder's own, and a holder that has handed definitions out is
// copied, not shared, by Assign: a definition edited through a pointer never shows in another
// holder. EditDef takes a list of the holder's own for one edit made at once. Through a list only
// read (ReadDef, and the accessors of a const list) nothing is handed out and the list stays shared.
class TZORMetaObjectDefs {
public:
    TZORMetaObjectDefs() = default;
    virtual ~TZORMetaObjectDefs() = default;
    TZORMetaObjectDefs(const TZORMetaObjectDefs&) = delete;
    TZORMetaObjectDefs& operator=(const TZORMetaObjectDefs&) = delete;

    // Asked for on every record read: no list kind counts otherwise, so the call is inline.
    qint32 GetCount() const { return FList ? qint32(FList->Defs.size()) : 0; }
    // Appends without checks; the list owns Item from then on.
    virtual void Add(TZORMetaObjectDef* Item);
    virtual TZORMetaObjectDef* InternalAddCreated();
    virtual void LoadFromStream(TZORStream* Stream);
    virtual void SaveToStream(TZORStream* Stream) const;
    virtual void Assign(const TZORMetaObjectDefs* Source);
    virtual void Delete(qint32 Index);
    virtual void Insert(qint32 Index, TZORMetaObjectDef* MetaObjectDef);
    virtual void Move(qint32 CurIndex, qint32 NewIndex);
    virtual void Clear();
    // Room for Count definitions in all, made at once for a list about to be filled.
    void Reserve(qint32 Count) { Own().reserve(Count > 0 ? size_t(Count) : 0); }

    // Asked for for every field of every record stored: the check that passes stays inline.
    // Through a list that may be changed the definition may be too; through a list only read it
    // is read, and the list stays shared.
    TZORMetaObjectDef* GetDef(qint32 Index) {
        if (Index < 0 || Index >= GetCount()) CheckIndex(Index, false);
        if (!FHandedOut) HandOut();
        return FList->Defs[size_t(Index)].get();
    }
    const TZORMetaObjectDef* GetDef(qint32 Index) const { return ReadDef(Index); }
    const TZORMetaObjectDef* ReadDef(qint32 Index) const {
        if (Index < 0 || Index >= GetCount()) CheckIndex(Index, false);
        return FList->Defs[size_t(Index)].get();
    }
    // For an edit made at once through the pointer, which is not kept: the list becomes the
    // holder's own but stays shareable afterwards.
    TZORMetaObjectDef* EditDef(qint32 Index) {
        if (Index < 0 || Index >= GetCount()) CheckIndex(Index, false);
        return Own()[size_t(Index)].get();
    }
    // Frees the definition it replaces.
    void SetDef(qint32 Index, TZORMetaObjectDef* Value);
    qint32 GetDefNumberByName(const QString& Name) const;
    TZORMetaObjectDef* GetDefByName(const QString& Name);
    const TZORMetaObjectDef* GetDefByName(const QString& Name) const;
    qint32 GetDefNumberByObjectId(qint32 ObjectId) const;
    TZORMetaObjectDef* GetDefByObjectId(qint32 ObjectId);
    const TZORMetaObjectDef* GetDefByObjectId(qint32 ObjectId) const;
    // Whether the two hold one list (neither has taken its own since one was assigned the other).
    bool SharesDefinitionsWith(const TZORMetaObjectDefs& Other) const { return FList && FList == Other.FList; }

    qint32 FLoadedItemCount = 0;

protected:
    using TList = std::vector<std::unique_ptr<TZORMetaObjectDef>>;
    struct TShared {
        TList Defs;
        // Set once the names were found to differ; any change of the list makes a new one or clears it.
        std::atomic<bool> NamesChecked{false};
    };

    virtual QString ClassName() const { return QStringLiteral("TZORMetaObjectDefs"); }
    // A definition of the list's kind with Def's values, as Assign copies them.
    virtual std::unique_ptr<TZORMetaObjectDef> CopyDef(const TZORMetaObjectDef& Def) const;
    void CheckIndex(qint32 Index, bool AllowEnd) const;
    // The holder's own list, to be changed: a shared one is copied first.
    TList& Own() const;
    // Appends a definition made here; HandOut is false only where the pointer fills the list and
    // is then forgotten.
    TZORMetaObjectDef* Append(std::unique_ptr<TZORMetaObjectDef> Def, bool HandOut);
    // Shares Source's list when nothing of it was handed out and it is of this very kind of list;
    // CheckNames asks that the names differ, as a copy would check them.
    bool ShareList(const TZORMetaObjectDefs* Source, bool CheckNames);
    const TList& List() const {
        static const TList Empty;
        return FList ? FList->Defs : Empty;
    }

private:
    // A definition handed out may be edited through its pointer, so the list becomes the holder's own.
    void HandOut() const;
    std::shared_ptr<TShared> CopyOf(const TList& List) const;

    // Handing a definition out is no change of the list, so the const accessors may take a list
    // of the holder's own.
    mutable std::shared_ptr<TShared> FList;
    mutable bool FHandedOut = false;
};

class TZORFieldDefs : public TZORMetaObjectDefs {
public:
    TZORMetaObjectDef* InternalAddCreated() override;
    void LoadFromStream(TZORStream* Stream) override;

    TZORFieldDef* AddCreated() { return static_cast<TZORFieldDef*>(InternalAddCreated()); }
    TZORFieldDef* GetDef(qint32 Index) { return static_cast<TZORFieldDef*>(TZORMetaObjectDefs::GetDef(Index)); }
    const TZORFieldDef* GetDef(qint32 Index) const { return ReadDef(Index); }
    const TZORFieldDef* ReadDef(qint32 Index) const {
        return static_cast<const TZORFieldDef*>(TZORMetaObjectDefs::ReadDef(Index));
    }
    TZORFieldDef* EditDef(qint32 Index) { return static_cast<TZORFieldDef*>(TZORMetaObjectDefs::EditDef(Index)); }
    // Appends a copy of Source; as with EditDef, the pointer is for edits made at once.
    TZORFieldDef* AppendCopy(const TZORFieldDef& Source) {
        return static_cast<TZORFieldDef*>(Append(CopyDef(Source), false));
    }
    const TZORFieldDef* ReadDefByName(const QString& Name) const {
        const qint32 i = GetDefNumberByName(Name);
        return i < 0 ? nullptr : ReadDef(i);
    }
    TZORFieldDef* GetFieldDefByName(const QString& Name) { return static_cast<TZORFieldDef*>(GetDefByName(Name)); }
    const TZORFieldDef* GetFieldDefByName(const QString& Name) const {
        return static_cast<const TZORFieldDef*>(GetDefByName(Name));
    }

    virtual void RecalcFieldOffsets();
    static qint32 NullFlagsSize(qint32 FieldCount) { return (FieldCount + 7) / 8; }
    qint32 GetMemoryRecordBufferSize() const;
    qint32 GetDiskRecordBufferSize() const;

protected:
    QString ClassName() const override { return QStringLiteral("TZORFieldDefs"); }
    std::unique_ptr<TZORMetaObjectDef> CopyDef(const TZORMetaObjectDef& Def) const override;
};

class TZORIndexDefs : public TZORMetaObjectDefs {
public:
    TZORMetaObjectDef* InternalAddCreated() override;
    void SaveToStream(TZORStream* Stream) const override;

    TZORIndexDef* AddCreated() { return static_cast<TZORIndexDef*>(InternalAddCreated()); }
    TZORIndexDef* GetIndexDef(qint32 Index) { return static_cast<TZORIndexDef*>(TZORMetaObjectDefs::GetDef(Index)); }
    const TZORIndexDef* GetIndexDef(qint32 Index) const { return ReadIndexDef(Index); }
    const TZORIndexDef* ReadIndexDef(qint32 Index) const {
        return static_cast<const TZORIndexDef*>(TZORMetaObjectDefs::ReadDef(Index));
    }
    TZORIndexDef* EditIndexDef(qint32 Index) { return static_cast<TZORIndexDef*>(TZORMetaObjectDefs::EditDef(Index)); }
    virtual void SetIndexDef(qint32 Index, TZORIndexDef* Value) { SetDef(Index, Value); }
    TZORIndexDef* GetIndexDefByName(const QString& Name) { return static_cast<TZORIndexDef*>(GetDefByName(Name)); }
    const TZORIndexDef* GetIndexDefByName(const QString& Name) const {
        return static_cast<const TZORIndexDef*>(GetDefByName(Name));
    }

    // The object id of the first index whose leading columns serve an ordering on FieldNames with
    // the given directions ("ASC", "DESC") and case rules ("CASE", "NO_CASE"), or -1. Temporary
    // indexes of other sessions are not offered.
    qint32 FindIndex(const QStringList* FieldNames, const QStringList* AscDescList,
                     const QStringList* CaseSensitivityList, qint32 SessionID,
                     const TZORFieldDefs* FieldDefs) const;
    bool IsIndexExists(const QStringList* FieldNames, const QStringList* AscDescList,
                       const QStringList* CaseSensitivityList, qint32 SessionID,
                       const TZORFieldDefs* FieldDefs) const {
        return FindIndex(FieldNames, AscDescList, CaseSensitivityList, SessionID, FieldDefs) != -1;
    }

protected:
    QString ClassName() const override { return QStringLiteral("TZORIndexDefs"); }
    std::unique_ptr<TZORMetaObjectDef> CopyDef(const TZORMetaObjectDef& Def) const override;
};

class TZORConstraintDefs : public TZORMetaObjectDefs {
public:
    void LoadFromStream(TZORStream* Stream) override;
    void SaveToStream(TZORStream* Stream) const override;
    // Copies every kind; constraint names may repeat (unnamed ones are named later).
    void Assign(const TZORMetaObjectDefs* Source) override;

    TZORConstraintDef* GetDef(qint32 Index) { return static_cast<TZORConstraintDef*>(TZORMetaObjectDefs::GetDef(Index)); }
    const TZORConstraintDef* GetDef(qint32 Index) const { return ReadDef(Index); }
    const TZORConstraintDef* ReadDef(qint32 Index) const {
        return static_cast<const TZORConstraintDef*>(TZORMetaObjectDefs::ReadDef(Index));
    }
    TZORConstraintDef* EditDef(qint32 Index) {
        return static_cast<TZORConstraintDef*>(TZORMetaObjectDefs::EditDef(Index));
    }
    TZORConstraintDefNotNull* AddNotNull();
    TZORConstraintDefCheck* AddCheck();
    TZORConstraintDefPrimary* AddPK();
    TZORConstraintDefUnique* AddUnique();

protected:
    QString ClassName() const override { return QStringLiteral("TZORConstraintDefs"); }
    std::unique_ptr<TZORMetaObjectDef> CopyDef(const TZORMetaObjectDef& Def) const override;
};

// Names compare as the engine's identifiers do: upper-cased with the locale's rules.
bool ZORSameName(const QString& A, const QString& B);
