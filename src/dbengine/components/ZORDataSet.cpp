/*
 * Translates table definitions between three descriptions: the dataset's own field and index
 * definitions, the advanced ones, and the engine's stored ones. In the stored form a required flag
 * or a value range is a separate constraint, not part of the column, so converting advanced fields
 * to it also produces a constraint list, and converting back folds that list into the fields. The
 * stored index definitions have to be ready before the advanced fields are converted, because
 * unique and primary constraints are drawn from them. Advanced field lists can be shared between
 * holders and are then copied on the first change.
 */
#include "dbengine/components/ZORDataSet.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "platform/dataset/FieldDefs.h"
#include "platform/runtime/NumberFormat.h"
#include "platform/runtime/StringCompare.h"

#include <algorithm>

namespace {

const QString FieldNotFoundMsg = QStringLiteral("Field #%d not found");
const QString InvalidItemMsg = QStringLiteral("Invalid item number - ItemNo = %d, ItemCount = %d");

bool NameInList(const QStringList& List, const QString& Name) {
    return std::any_of(List.cbegin(), List.cend(), [&](const QString& Item) { return ZORSameName(Item, Name); });
}

bool IsSizeableFieldType(TFieldType Type) {
    switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftBytes:
    case ftVarBytes:
        return true;
    default:
        return false;
    }
}

// The stored column a constraint names: by its object id where it has one, else by its name.
qint32 FindConstraintColumn(const TZORFieldDefs& Defs, qint32 ColumnObjectID, const QString& ColumnName) {
    // An id that is present decides alone: when it finds nothing there is no second try by name,
    // so a name that now belongs to another column is not picked up by mistake.
    if (ColumnObjectID >= 0) return Defs.GetDefNumberByObjectId(ColumnObjectID);
    return Defs.GetDefNumberByName(ColumnName);
}

// The position among the visible definitions of the column a not-null or check constraint names;
// -1 when the column exists but is hidden. A column the table does not have is an error.
qint32 VisibleFieldOfConstraint(const TZORConstraintDefNotNull& Constraint, const TZORFieldDefs& VisibleFieldDefs,
                                const TZORFieldDefs& AllFieldDefs, int MissingCode) {
    // The search covers all columns first, which is how a hidden column is told from one the table
    // lacks. The name found there then gives the visible position, which may be lower: with A
    // hidden in A, B, C, a constraint on C goes from 2 to 1.
    const qint32 All = FindConstraintColumn(AllFieldDefs, Constraint.ColumnObjectID(), Constraint.ColumnName());
    if (All < 0) throw EZORException(MissingCode, FieldNotFoundMsg, {Constraint.ColumnObjectID()});
    return VisibleFieldDefs.GetDefNumberByName(AllFieldDefs.GetDef(All)->Name());
}

}  // namespace

// ---- advanced field definitions -----------------------------------------------------------------

void TZORAdvFieldDef::Assign(const TZORAdvFieldDef& Source) {
    FName = Source.FName;
    FObjectID = Source.FObjectID;
    FDataType = Source.FDataType;
    FRequired = Source.FRequired;
    FSize = Source.FSize;
    FDefaultValue.Assign(&Source.FDefaultValue, true);
    FMinValue.Assign(&Source.FMinValue, true);
    FMaxValue.Assign(&Source.FMaxValue, true);
    FAutoincIncrement = Source.FAutoincIncrement;
    FAutoincInitialValue = Source.FAutoincInitialValue;
    FAutoincMinValue = Source.FAutoincMinValue;
    FAutoincMaxValue = Source.FAutoincMaxValue;
    FAutoincCycled = Source.FAutoincCycled;
    FBLOBCompressionAlgorithm = Source.FBLOBCompressionAlgorithm;
    FBLOBCompressionMode = Source.FBLOBCompressionMode;
    FBLOBBlockSize = Source.FBLOBBlockSize;
}

// Brings the default, the bounds and the size into line with the current data type, so it belongs
// after the last change of type. Only a default that fails to cast is tolerated; a bound that
// cannot be cast lets the exception out, with the default already dealt with.
void TZORAdvFieldDef::AutoCorrect() {
    const TZORBaseFieldType base = AdvancedFieldTypeToBaseFieldType(FDataType);
    if (!FDefaultValue.GetIsNull() && FDefaultValue.DataType() != base) {
        try {
            FDefaultValue.Cast(base);
        } catch (const EZORException&) {
            // A default that is an expression stays text; the engine evaluates it per record.
        }
    }
    // A null bound still gets the base type, so both bounds carry the field's type whether or not
    // they hold a value.
    for (TZORVariant* bound : {&FMinValue, &FMaxValue}) {
        if (bound->GetIsNull())
            bound->SetNull(base);
        else if (bound->DataType() != base)
            bound->Cast(base);
    }
    if (FSize != 0 && !IsStringFieldType(FDataType) && !IsBytesFieldType(FDataType)) FSize = 0;
    if (FDataType == aftGuid) FSize = 38;
}

void TZORAdvFieldDefs::Add(const QString& Name, TZORAdvancedFieldType DataType, qint32 Size, bool Required,
                           TCompressionAlgorithm BLOBCompressionAlgorithm, quint8 BLOBCompressionMode) {
    TZORAdvFieldDef* Def = Append(false);
    Def->SetName(Name);
    Def->SetDataType(DataType);
    Def->SetSize(Size);
    Def->SetRequired(Required);
    Def->SetBLOBCompressionAlgorithm(BLOBCompressionAlgorithm);
    Def->SetBLOBCompressionMode(BLOBCompressionMode);
}

// Makes new definition objects, not just a new vector, so an edit through a pointer into one list
// does not show in the other.
std::shared_ptr<TZORAdvFieldDefs::TList> TZORAdvFieldDefs::CopyOf(const TList& List) {
    auto copy = std::make_shared<TList>();
    copy->reserve(List.size());
    for (const auto& Def : List) {
        copy->push_back(std::make_unique<TZORAdvFieldDef>());
        copy->back()->Assign(*Def);
    }
    return copy;
}

// Append, Def and DeleteFieldDef come through here before touching the list. If another holder
// shares it, this object moves to a copy and the other keeps the original, so pointers and
// iterators must be taken from the returned list, after the call. Being const, it can also
// separate the list for Def, which is const itself.
TZORAdvFieldDefs::TList& TZORAdvFieldDefs::Own() const {
    if (!FList)
        FList = std::make_shared<TList>();
    else if (FList.use_count() > 1)
        FList = CopyOf(*FList);
    return *FList;
}

// HandOut is for a pointer that goes to code which may keep it and edit later; the flag it sets
// makes Assign copy the list at once. The pointer stays good when the list grows, since the vector
// moves only the owning pointers.
TZORAdvFieldDef* TZORAdvFieldDefs::Append(bool HandOut) {
    TList& list = Own();
    list.push_back(std::make_unique<TZORAdvFieldDef>());
    if (HandOut) FHandedOut = true;
    return list.back().get();
}

// Even a read through here separates a shared list, because the caller can edit the definition it
// gets. Valid indexes run from 0 to Count() - 1: index 3 of 3 raises 10413.
TZORAdvFieldDef* TZORAdvFieldDefs::Def(qint32 Index, bool HandOut) const {
    if (Index < 0 || Index >= Count())
        throw EZORException(10413, InvalidItemMsg, {Index, Count()});
    TZORAdvFieldDef* def = Own()[size_t(Index)].get();
    if (HandOut) FHandedOut = true;
    return def;
}

void TZORAdvFieldDefs::Assign(const TZORAdvFieldDefs& Source) {
    if (&Source == this) return;
    // While no pointer into the source has been handed out, both objects can share one list: the
    // first change through Own on either side sees two users and copies.
    if (!Source.FHandedOut) {
        FList = Source.FList;
        FHandedOut = false;
        return;
    }
    // A definition the source handed out may still be edited through its pointer.
    FList = Source.FList ? CopyOf(*Source.FList) : std::make_shared<TList>();
    FHandedOut = false;
}

TZORAdvFieldDef* TZORAdvFieldDefs::Find(const QString& Name) const {
    // The search reads FList directly so that a miss costs no copy; only the match goes through
    // Def, which may copy a shared list and marks it as handed out. With duplicate names the first
    // wins.
    const qint32 count = Count();
    for (qint32 I = 0; I < count; ++I)
        if (ZORSameName((*FList)[size_t(I)]->Name(), Name)) return Def(I, true);
    return nullptr;
}

void TZORAdvFieldDefs::DeleteFieldDef(const QString& FieldName) {
    // Own comes before the search, since an iterator into a list still shared would not belong to
    // the copy being changed. Erasing destroys the definition, so pointers to it obtained earlier
    // must not be used afterwards.
    TList& list = Own();
    const auto It = std::find_if(list.begin(), list.end(),
                                 [&](const auto& Def) { return ZORSameName(Def->Name(), FieldName); });
    if (It == list.end()) throw EZORException(30349, QStringLiteral("Field '%s' not found"), {FieldName});
    list.erase(It);
}

// ---- advanced index definitions -----------------------------------------------------------------

TZORAdvIndexDef* TZORAdvIndexDefs::AddIndexDef() {
    FDefsList.push_back(std::make_unique<TZORAdvIndexDef>());
    return FDefsList.back().get();
}

TZORAdvIndexDef* TZORAdvIndexDefs::GetDef(qint32 Index) const {
    if (Index < 0 || Index >= Count())
        throw EZORException(10413, InvalidItemMsg, {Index, Count()});
    return FDefsList[size_t(Index)].get();
}

// Assigning a list to itself has to stop early, or Clear would empty the source before it is read.
// With SkipTemporaryIndexes the name alone can exclude an index: "MyTemporaryIdx" is skipped even
// when its Temporary() is false.
void TZORAdvIndexDefs::Assign(const TZORAdvIndexDefs& Source, bool SkipTemporaryIndexes) {
    if (&Source == this) return;
    Clear();
    for (const auto& Def : Source.FDefsList) {
        if (SkipTemporaryIndexes &&
            (Def->Temporary() || kv::rt::WideUpperCase(Def->Name()).contains(QLatin1String("TEMPORARY"))))
            continue;
        AddIndexDef()->Assign(*Def);
    }
}

// ---- helpers ------------------------------------------------------------------------------------

void GetNamesList(QStringList& List, const QString& Text) {
    List.clear();
    // Splitting blank text would give one empty item, and FillZORIndexDef takes an empty list to
    // mean that no names were given, so blank text has to stop here.
    if (Text.trimmed().isEmpty()) return;
    QString Names = Text;
    Names.replace(QLatin1Char(','), QLatin1Char(';'));
    // Empty parts are kept, because sizes are matched to fields by position: "20;;10" gives 20, an
    // empty item and 10. A trailing separator in a field list therefore adds an empty name, which
    // FillZORIndexDef looks up like any other.
    for (const QString& Name : Names.split(QLatin1Char(';'))) List.append(Name.trimmed());
}

bool FindFieldInFieldDefs(const TFieldDefs& FieldDefs, const QString& Name) {
    for (int I = 0; I < FieldDefs.Count(); ++I)
        if (ZORSameName(FieldDefs.Items(I)->Name, Name)) return true;
    return false;
}

// Codes other than 1 to 3, 0 included, count as uncompressed. The opposite direction is a plain
// cast to quint8 in ConvertAdvFieldDefsToZORFieldDefs, so the enumeration's values have to match
// these numbers.
TCompressionAlgorithm ConvertZORCompressionAlgorithmToCompressionAlgorithm(quint8 Algorithm) {
    switch (Algorithm) {
    case 1: return caZLIB;
    case 2: return caBZIP;
    case 3: return caPPM;
    default: return caNone;
    }
}

// ---- field definition conversions ---------------------------------------------------------------

void ConvertFieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TZORAdvFieldDefs& AdvFieldDefs) {
    // Only name, type, size and the required flag cross over; ranges, automatic values and block
    // sizes keep what a new definition starts with.
    AdvFieldDefs.Clear();
    for (int I = 0; I < FieldDefs.Count(); ++I) {
        const TFieldDef* Def = FieldDefs.Items(I);
        AdvFieldDefs.Add(Def->Name, FieldTypeToZORAdvFieldType(Def->DataType), Def->Size, Def->Required());
    }
}

void ConvertAdvFieldDefsToFieldDefs(const TZORAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs) {
    FieldDefs.Clear();
    for (qint32 I = 0; I < AdvFieldDefs.Count(); ++I) {
        const TZORAdvFieldDef* Def = AdvFieldDefs.GetDef(I);
        FieldDefs.Add(Def->Name(), ZORAdvFieldTypeToFieldType(Def->DataType()), Def->Size(), Def->Required());
    }
}

void ConvertFieldDefsToZORFieldDefs(const TFieldDefs& FieldDefs, TZORFieldDefs& ZORFieldDefs) {
    ZORFieldDefs.Clear();
    for (int I = 0; I < FieldDefs.Count(); ++I) {
        const TFieldDef* Def = FieldDefs.Items(I);
        TZORFieldDef* ZORDef = ZORFieldDefs.AddCreated();
        ZORDef->SetName(Def->Name.left(ZORMaxNameLength));
        ZORDef->SetFieldDefDataType(FieldTypeToZORAdvFieldType(Def->DataType), Def->Size);
    }
}

// Turns a primary or unique index into the matching constraint; a plain index adds none. Primary
// is tested first, so an index that is both gives only the primary key. The name grows by one part
// per column: a primary index on ID and Code gives C_PK$ID$Code. Columns are recorded by name,
// with -1 in place of an object id.
void AddConstraintForIndex(const TZORIndexDef& IndexDef, TZORConstraintDefs& ConstraintDefs) {
    TZORConstraintDefUnique* Constraint;
    if (IndexDef.Primary()) {
        Constraint = ConstraintDefs.AddPK();
        Constraint->SetName(QStringLiteral("C_PK"));
    } else if (IndexDef.Unique()) {
        Constraint = ConstraintDefs.AddUnique();
        Constraint->SetName(QStringLiteral("C_Unique"));
    } else {
        return;
    }
    Constraint->SetIndexName(IndexDef.Name());
    Constraint->SetIndexObjectID(IndexDef.ObjectID());
    for (const auto& Column : IndexDef.IndexColumns()) {
        Constraint->AddColumn({Column->FieldName(), -1});
        Constraint->SetName(Constraint->Name() + QLatin1Char('$') + Column->FieldName());
    }
}

void ConvertAdvFieldDefsToZORFieldDefs(const TZORAdvFieldDefs& AdvFieldDefs, TZORFieldDefs& ZORFieldDefs,
                                       const TZORIndexDefs& ZORIndexDefs, bool TemporaryTable,
                                       TZORConstraintDefs& ConstraintDefs) {
    ZORFieldDefs.Clear();
    ConstraintDefs.Clear();
    for (qint32 I = 0; I < AdvFieldDefs.Count(); ++I) {
        const TZORAdvFieldDef* Def = AdvFieldDefs.GetDef(I);
        TZORFieldDef* ZORDef = ZORFieldDefs.AddCreated();
        ZORDef->SetName(Def->Name().left(ZORMaxNameLength));
        ZORDef->SetFieldDefDataType(Def->DataType(), Def->Size());
        ZORDef->SetBLOBCompressionAlgorithm(quint8(Def->BLOBCompressionAlgorithm()));
        ZORDef->SetBLOBCompressionMode(Def->BLOBCompressionMode());
        ZORDef->SetBLOBBlockSize(Def->BLOBBlockSize() > 0 ? Def->BLOBBlockSize() : ZORDefaultBLOBBlockSize);
        ZORDef->SetAutoincIncrement(Def->AutoincIncrement());
        ZORDef->SetAutoincInitialValue(Def->AutoincInitialValue());
        ZORDef->SetAutoincMinValue(Def->AutoincMinValue());
        ZORDef->SetAutoincMaxValue(Def->AutoincMaxValue());
        ZORDef->SetAutoincCycled(Def->AutoincCycled());
        ZORDef->SetDefaultValue(Def->DefaultValue());
        // A temporary table gets no not-null or range constraints, but its unique and primary
        // indexes still add theirs below, outside this loop.
        if (TemporaryTable) continue;
        // The constraint takes the stored name, which may have been cut to ZORMaxNameLength; with
        // the full name, a lookup by name would miss a long column.
        if (Def->Required()) ConstraintDefs.AddNotNull()->SetColumnName(ZORDef->Name());
        if (!Def->MinValue().GetIsNull() || !Def->MaxValue().GetIsNull()) {
            TZORConstraintDefCheck* Check = ConstraintDefs.AddCheck();
            Check->SetColumnName(ZORDef->Name());
            Check->SetMinValue(Def->MinValue());
            Check->SetMaxValue(Def->MaxValue());
        }
    }
    for (qint32 I = 0; I < ZORIndexDefs.GetCount(); ++I) AddConstraintForIndex(*ZORIndexDefs.GetIndexDef(I), ConstraintDefs);
}

// Goes in two passes: first the visible columns, one definition each in the same order, then the
// constraints. The second pass depends on that order, since it uses a position among the visible
// columns as an index into AdvFieldDefs.
void ConvertZORFieldDefsToAdvFieldDefs(const TZORFieldDefs& VisibleFieldDefs, const TZORFieldDefs& AllFieldDefs,
                                       const TZORConstraintDefs& ConstraintDefs, TZORAdvFieldDefs& AdvFieldDefs) {
    AdvFieldDefs.Clear();
    AdvFieldDefs.Reserve(VisibleFieldDefs.GetCount());
    for (qint32 I = 0; I < VisibleFieldDefs.GetCount(); ++I) {
        const TZORFieldDef* ZORDef = VisibleFieldDefs.GetDef(I);
        // The list is filled here and handed out by nobody yet, so a holder may still share it.
        TZORAdvFieldDef* Def = AdvFieldDefs.Append(false);
        Def->SetName(ZORDef->Name());
        Def->SetObjectID(ZORDef->ObjectID());
        Def->SetDataType(ZORDef->AdvancedFieldType());
        Def->SetSize(ZORDef->AdvancedFieldType() == aftGuid ? 0 : ZORDef->FieldSize());
        Def->SetAutoincIncrement(ZORDef->AutoincIncrement());
        Def->SetAutoincInitialValue(ZORDef->AutoincInitialValue());
        Def->SetAutoincMinValue(ZORDef->AutoincMinValue());
        Def->SetAutoincMaxValue(ZORDef->AutoincMaxValue());
        Def->SetAutoincCycled(ZORDef->AutoincCycled());
        Def->SetBLOBCompressionAlgorithm(ConvertZORCompressionAlgorithmToCompressionAlgorithm(ZORDef->BLOBCompressionAlgorithm()));
        Def->SetBLOBCompressionMode(ZORDef->BLOBCompressionMode());
        Def->SetBLOBBlockSize(ZORDef->BLOBBlockSize());
        Def->SetDefaultValue(ZORDef->DefaultValue());
    }
    for (qint32 I = 0; I < ConstraintDefs.GetCount(); ++I) {
        const TZORConstraintDef* Constraint = ConstraintDefs.GetDef(I);
        switch (Constraint->ConstraintType()) {
        case ctNotNull: {
            const qint32 No = VisibleFieldOfConstraint(*static_cast<const TZORConstraintDefNotNull*>(Constraint),
                                                       VisibleFieldDefs, AllFieldDefs, 30032);
            // No is negative for a hidden column, whose constraint has no visible field to mark
            // and is passed over.
            if (No >= 0) AdvFieldDefs.Def(No, false)->SetRequired(true);
            break;
        }
        case ctCheck: {
            const auto* Check = static_cast<const TZORConstraintDefCheck*>(Constraint);
            const qint32 No = VisibleFieldOfConstraint(*Check, VisibleFieldDefs, AllFieldDefs, 30031);
            if (No >= 0) {
                TZORAdvFieldDef* Def = AdvFieldDefs.Def(No, false);
                Def->SetMinValue(Check->MinValue());
                Def->SetMaxValue(Check->MaxValue());
            }
            break;
        }
        // Primary and unique constraints have no counterpart in a field definition; they belong to
        // the indexes, from which AddConstraintForIndex makes them.
        case ctPK:
        case ctUnique:
            break;
        default:
            throw EZORException(30039, QStringLiteral("Not implemented yet"));
        }
    }
}

// Unlike the conversion to advanced definitions, this one looks constraints up among the visible
// columns only, so one on a hidden or unknown column is skipped without an error. Ranges are not
// carried over. Required starts as false and is raised in the second loop.
void ConvertZORFieldDefsToFieldDefs(const TZORFieldDefs& VisibleFieldDefs, const TZORConstraintDefs& ConstraintDefs,
                                    TFieldDefs& FieldDefs) {
    FieldDefs.Clear();
    FieldDefs.Reserve(VisibleFieldDefs.GetCount());
    for (qint32 I = 0; I < VisibleFieldDefs.GetCount(); ++I) {
        const TZORFieldDef* ZORDef = VisibleFieldDefs.GetDef(I);
        const TFieldType Type = ZORAdvFieldTypeToFieldType(ZORDef->AdvancedFieldType());
        FieldDefs.Add(ZORDef->Name(), Type, IsSizeableFieldType(Type) ? ZORDef->FieldSize() : 0, false);
    }
    for (qint32 I = 0; I < ConstraintDefs.GetCount(); ++I) {
        const TZORConstraintDef* Constraint = ConstraintDefs.GetDef(I);
        if (Constraint->ConstraintType() != ctNotNull) continue;
        const auto* NotNull = static_cast<const TZORConstraintDefNotNull*>(Constraint);
        const qint32 No = FindConstraintColumn(VisibleFieldDefs, NotNull->ColumnObjectID(), NotNull->ColumnName());
        // An automatic value is filled in by the engine, so the application need not give one.
        if (No >= 0 && !IsAutoincFieldType(VisibleFieldDefs.GetDef(No)->AdvancedFieldType()))
            FieldDefs.Items(No)->SetRequired(true);
    }
}

// ---- index definition conversions ---------------------------------------------------------------

void ConvertIndexDefsToAdvIndexDefs(const TIndexDefs& IndexDefs, TZORAdvIndexDefs& AdvIndexDefs) {
    AdvIndexDefs.Clear();
    for (int I = 0; I < IndexDefs.Count(); ++I) {
        const TIndexDef* Def = IndexDefs.Items(I);
        TZORAdvIndexDef* AdvDef = AdvIndexDefs.AddIndexDef();
        AdvDef->SetName(Def->Name);
        AdvDef->SetFields(Def->Fields);
        AdvDef->SetDescFields(Def->DescFields);
        AdvDef->SetCaseInsFields(Def->CaseInsFields);
        AdvDef->SetOptions(Def->Options);
    }
}

void ConvertAdvIndexDefsToIndexDefs(const TZORAdvIndexDefs& AdvIndexDefs, TIndexDefs& IndexDefs) {
    IndexDefs.Clear();
    for (qint32 I = 0; I < AdvIndexDefs.Count(); ++I) {
        const TZORAdvIndexDef* AdvDef = AdvIndexDefs.GetDef(I);
        TIndexDef* Def = IndexDefs.AddIndexDef();
        Def->Name = AdvDef->Name();
        Def->Fields = AdvDef->Fields();
        Def->DescFields = AdvDef->DescFields();
        Def->CaseInsFields = AdvDef->CaseInsFields();
        Def->Options = AdvDef->Options();
        const QString Fields = AdvDef->Fields().trimmed();
        // An index without fields is no whole-index anything; it is refused on its way to the engine.
        if (Fields.isEmpty()) continue;
        // When the list names the same fields as the index, the option for the whole index is set
        // too. The texts are compared as a whole: with Fields "A;B", DescFields "A;B" sets
        // ixDescending, while "A" leaves the direction to the list.
        if (ZORSameName(AdvDef->DescFields().trimmed(), Fields)) Def->Options |= ixDescending;
        if (ZORSameName(AdvDef->CaseInsFields().trimmed(), Fields)) Def->Options |= ixCaseInsensitive;
    }
}

// Both checks for empty text come before the first change. A later failure, such as an unknown
// field, leaves ZORIndexDef partly filled, so a caller that catches the exception has to discard
// it.
void FillZORIndexDef(TZORIndexDef& ZORIndexDef, const QString& Name, const QString& Fields, const TFieldDefs& FieldDefs,
                     const QString& MaxIndexedSizes, const QString& CaseInsFields, const QString& DescFields,
                     bool Temporary, TIndexOptions Options) {
    if (Name.isEmpty()) throw EZORException(20048, QStringLiteral("Invalid index name '%s'"), {Name});
    if (Fields.isEmpty()) throw EZORException(20049, QStringLiteral("Cannot find index field '%s'"), {Fields});
    ZORIndexDef.SetName(Name.left(ZORMaxNameLength));
    ZORIndexDef.SetIndexType(itBTree);
    ZORIndexDef.SetUnique(Options.testFlag(ixUnique));
    ZORIndexDef.SetPrimary(Options.testFlag(ixPrimary));
    ZORIndexDef.SetTemporary(Temporary);
    QStringList FieldList, SizeList, CaseInsList, DescList;
    GetNamesList(FieldList, Fields);
    GetNamesList(SizeList, MaxIndexedSizes);
    GetNamesList(CaseInsList, CaseInsFields);
    GetNamesList(DescList, DescFields);
    ZORIndexDef.SetColumnCount(qint32(FieldList.size()));
    for (qint32 I = 0; I < FieldList.size(); ++I) {
        const QString& FieldName = FieldList[I];
        if (!FindFieldInFieldDefs(FieldDefs, FieldName))
            throw EZORException(20050, QStringLiteral("Cannot find index field '%s'"), {FieldName});
        TZORIndexColumn* Column = ZORIndexDef.GetIndexColumn(I);
        Column->SetFieldName(FieldName);
        // A non-empty list overrides the option: with Fields "A;B", DescFields "B" and
        // ixDescending set, A is ascending and B descending. Only with no list does the option
        // cover all columns. Case works the same way below.
        Column->SetDescending(DescList.isEmpty() ? Options.testFlag(ixDescending) : NameInList(DescList, FieldName));
        Column->SetCaseInsensitive(
            CaseInsList.isEmpty() ? Options.testFlag(ixCaseInsensitive) : NameInList(CaseInsList, FieldName));
        Column->SetMaxIndexedSize(ZORDefaultMaxIndexedSize);
        // Sizes go by position, and a missing or empty entry keeps the default: "20;;10" over
        // three fields gives 20, the default and 10.
        if (I < SizeList.size() && !SizeList[I].isEmpty()) Column->SetMaxIndexedSize(kv::rt::StrToInt(SizeList[I]));
    }
}

void ConvertAdvIndexDefToZORIndexDef(const TZORAdvIndexDef& AdvIndexDef, TZORIndexDef& ZORIndexDef,
                                     const TFieldDefs& FieldDefs) {
    FillZORIndexDef(ZORIndexDef, AdvIndexDef.Name(), AdvIndexDef.Fields(), FieldDefs, AdvIndexDef.MaxIndexedSizes(),
                    AdvIndexDef.CaseInsFields(), AdvIndexDef.DescFields(), AdvIndexDef.Temporary(), AdvIndexDef.Options());
}

void ConvertAdvIndexDefsToZORIndexDefs(const TZORAdvIndexDefs& AdvIndexDefs, TZORIndexDefs& ZORIndexDefs,
                                       const TFieldDefs& FieldDefs) {
    // Each definition is added before it is filled, so an exception leaves the incomplete one at
    // the end of the list.
    ZORIndexDefs.Clear();
    for (qint32 I = 0; I < AdvIndexDefs.Count(); ++I)
        ConvertAdvIndexDefToZORIndexDef(*AdvIndexDefs.GetDef(I), *ZORIndexDefs.AddCreated(), FieldDefs);
}

// The inverse of FillZORIndexDef. Fields and sizes get one entry per column, which keeps them
// aligned by position, while the descending and case lists name only the columns concerned. With A
// ascending and B descending, Fields is "A;B" and DescFields is "B".
void ConvertZORIndexDefToAdvIndexDef(const TZORIndexDef& ZORIndexDef, TZORAdvIndexDef& AdvIndexDef) {
    QStringList Fields, DescFields, CaseInsFields, Sizes;
    for (const auto& Column : ZORIndexDef.IndexColumns()) {
        Fields.append(Column->FieldName());
        if (Column->Descending()) DescFields.append(Column->FieldName());
        if (Column->CaseInsensitive()) CaseInsFields.append(Column->FieldName());
        Sizes.append(QString::number(Column->MaxIndexedSize()));
    }
    const QString Separator = QStringLiteral(";");
    // Starting from a fresh definition drops whatever the caller's object held in settings not
    // written below.
    AdvIndexDef = TZORAdvIndexDef();
    AdvIndexDef.SetName(ZORIndexDef.Name());
    AdvIndexDef.SetFields(Fields.join(Separator));
    AdvIndexDef.SetDescFields(DescFields.join(Separator));
    AdvIndexDef.SetCaseInsFields(CaseInsFields.join(Separator));
    AdvIndexDef.SetMaxIndexedSizes(Sizes.join(Separator));
    TIndexOptions options = AdvIndexDef.Options();
    options.setFlag(ixUnique, ZORIndexDef.Unique());
    options.setFlag(ixPrimary, ZORIndexDef.Primary());
    AdvIndexDef.SetOptions(options);
    AdvIndexDef.SetTemporary(ZORIndexDef.Temporary());
}

void ConvertZORIndexDefsToAdvIndexDefs(const TZORIndexDefs& ZORIndexDefs, TZORAdvIndexDefs& AdvIndexDefs) {
    AdvIndexDefs.Clear();
    for (qint32 I = 0; I < ZORIndexDefs.GetCount(); ++I)
        ConvertZORIndexDefToAdvIndexDef(*ZORIndexDefs.GetIndexDef(I), *AdvIndexDefs.AddIndexDef());
}

// ---- checks -------------------------------------------------------------------------------------

void CheckAdvFieldDefs(const QString& TableName, const TZORAdvFieldDefs& AdvFieldDefs) {
    // Stops at the first field that fails a check, in list order; the number in the missing-name
    // message counts from 0.
    for (qint32 I = 0; I < AdvFieldDefs.Count(); ++I) {
        const TZORAdvFieldDef* Def = AdvFieldDefs.GetDef(I);
        if (Def->Name().isEmpty())
            throw EZORException(30499, QStringLiteral("Missing field name. FieldNo=%d, table '%s'"), {I, TableName});
        const TZORBaseFieldType Base = AdvancedFieldTypeToBaseFieldType(Def->DataType());
        // A GUID keeps its text in a fixed-size string column; its size is never the user's.
        const bool NeedsSize = Def->DataType() != aftGuid &&
                               (IsStringFieldType(Base) || Base == bftBytes || Base == bftVarBytes);
        if (NeedsSize && Def->Size() <= 0)
            throw EZORException(30453, QStringLiteral("Cannot create table '%s' with field: %s %s(%d)"),
                                {TableName, Def->Name(), BftToStr(Base), Def->Size()});
        // The mode matters only once an algorithm is chosen: mode 0 passes with caNone and is
        // refused with caZLIB.
        if (IsBLOBFieldType(Base) && Def->BLOBCompressionAlgorithm() != caNone &&
            (Def->BLOBCompressionMode() == 0 || Def->BLOBCompressionMode() > 9))
            throw EZORException(20257,
                                QStringLiteral("Invalid BlobCompressionMode (must be in 1..9 range) for blob field "
                                               "'%s'. Cannot create table '%s'"),
                                {Def->Name(), TableName});
    }
}
