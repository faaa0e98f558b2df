/*
 * Keeps the field and index definitions of a data set and turns a field definition into a live
 * field object. Both lists own their items through unique_ptr, so a pointer they hand out stays
 * good while the list grows, but not after Clear, Assign or the deletion of that item. Lookups run
 * through IndexOf, which answers -1, and Find, which raises an error naming the data set. Update
 * goes back to the data set, which fills the lists.
 */
#include "platform/dataset/FieldDefs.h"

#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DataSet.h"

namespace {

QString OwnerName(const TDataSet* DataSet) {
    return DataSet ? DataSet->Name() : QString();
}

}  // namespace

// Commas become semicolons first, so that one split serves both: "A, B;;C" gives "A", "B" and "C".
QStringList SplitFieldNames(const QString& Names) {
    QStringList result;
    QString text = Names;
    text.replace(QLatin1Char(','), QLatin1Char(';'));
    for (const QString& part : text.split(QLatin1Char(';'))) {
        const QString name = part.trimmed();
        if (!name.isEmpty()) result.append(name);
    }
    return result;
}

TFieldDef::TFieldDef(const QString& Name, TFieldType DataType, int Size, bool Required, int FieldNo)
    : Name(Name), DataType(DataType), Size(Size), FieldNo(FieldNo) {
    SetRequired(Required);
}

// With a data set the field list owns the new field; without one the pointer is released and the
// caller must delete it. The name is set before Fields().Add, because Add looks for duplicates by
// name.
TField* TFieldDef::CreateField(TDataSet* DataSet) const {
    std::unique_ptr<TField> field = CreateFieldForType(DataType, Size);
    if (!field) DatabaseError(QString::fromLatin1(DBConsts::SUnknownFieldType).arg(Name), OwnerName(DataSet));
    field->SetFieldName(Name);
    field->SetRequired(Required());
    field->SetReadOnly(Attributes.testFlag(faReadonly));
    if (InternalCalcField) field->SetFieldKind(fkInternalCalc);
    // Fields are made on every open; only a definition that gives a precision needs the cast.
    if (Precision > 0)
        if (auto* floatField = dynamic_cast<TFloatField*>(field.get())) floatField->Precision = Precision;
    if (!DataSet) return field.release();
    return DataSet->Fields().Add(std::move(field));
}

// ---------------------------------------------------------------------------------------------

TFieldDef* TFieldDefs::Add(const QString& Name, TFieldType DataType, int Size, bool Required) {
    // Every field of every opening passes here: the blank test looks at the name in place.
    if (QStringView(Name).trimmed().isEmpty()) DatabaseError(DBConsts::SFieldNameMissing, OwnerName(FDataSet));
    if (IndexOf(Name) >= 0)
        DatabaseError(QString::fromLatin1(DBConsts::SDuplicateFieldName).arg(Name), OwnerName(FDataSet));
    if (Size < 0) DatabaseError(DBConsts::SInvalidFieldSize, OwnerName(FDataSet));
    // Count() is read before the item is in the list, hence the + 1: the first definition gets
    // number 1.
    FItems.push_back(std::make_unique<TFieldDef>(Name, DataType, Size, Required, Count() + 1));
    return FItems.back().get();
}

TFieldDef* TFieldDefs::AddFieldDef() {
    FItems.push_back(std::make_unique<TFieldDef>());
    // The new item is already counted here, so Count() itself is the 1-based number.
    FItems.back()->FieldNo = Count();
    return FItems.back().get();
}

void TFieldDefs::Clear() {
    FItems.clear();
}

void TFieldDefs::Delete(int Index) {
    if (Index < 0 || Index >= Count()) DatabaseError(DBConsts::SFieldIndexError, OwnerName(FDataSet));
    FItems.erase(FItems.begin() + Index);
}

TFieldDef* TFieldDefs::Items(int Index) const {
    if (Index < 0 || Index >= Count()) DatabaseError(DBConsts::SFieldIndexError, OwnerName(FDataSet));
    return FItems[static_cast<size_t>(Index)].get();
}

int TFieldDefs::IndexOf(const QString& Name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameFieldName(FItems[i]->Name, Name)) return static_cast<int>(i);
    return -1;
}

TFieldDef* TFieldDefs::Find(const QString& Name) const {
    const int index = IndexOf(Name);
    if (index < 0)
        DatabaseError(QString::fromLatin1(DBConsts::SFieldNotFound).arg(Name), OwnerName(FDataSet));
    return FItems[static_cast<size_t>(index)].get();
}

void TFieldDefs::Assign(const TFieldDefs& Source) {
    // Assigning a list to itself must stop here, as the clearing below would empty the source
    // before it is copied.
    if (&Source == this) return;
    FItems.clear();
    for (const auto& def : Source.FItems) FItems.push_back(std::make_unique<TFieldDef>(*def));
}

void TFieldDefs::Update() {
    if (!Updated && FDataSet) {
        FDataSet->InitFieldDefs();
        // Set only after InitFieldDefs has returned: if that raises, the definitions stay stale
        // and the next Update reads them again.
        Updated = true;
    }
}

// ---------------------------------------------------------------------------------------------

TIndexDef* TIndexDefs::Add(const QString& Name, const QString& Fields, TIndexOptions Options) {
    // Only named indexes must be unique; several may have an empty name.
    if (!Name.isEmpty() && IndexOf(Name) >= 0)
        DatabaseError(QString::fromLatin1(DBConsts::SDuplicateIndexName).arg(Name), OwnerName(FDataSet));
    TIndexDef* def = AddIndexDef();
    def->Name = Name;
    // An expression index leaves its Fields empty, and GetIndexForFields passes over it.
    if (Options.testFlag(ixExpression))
        def->Expression = Fields;
    else
        def->Fields = Fields;
    def->Options = Options;
    return def;
}

TIndexDef* TIndexDefs::AddIndexDef() {
    FItems.push_back(std::make_unique<TIndexDef>());
    return FItems.back().get();
}

void TIndexDefs::Clear() {
    FItems.clear();
}

void TIndexDefs::Delete(int Index) {
    if (Index < 0 || Index >= Count()) DatabaseError(DBConsts::SFieldIndexError, OwnerName(FDataSet));
    FItems.erase(FItems.begin() + Index);
}

TIndexDef* TIndexDefs::Items(int Index) const {
    if (Index < 0 || Index >= Count()) DatabaseError(DBConsts::SFieldIndexError, OwnerName(FDataSet));
    return FItems[static_cast<size_t>(Index)].get();
}

int TIndexDefs::IndexOf(const QString& Name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Name.compare(Name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

TIndexDef* TIndexDefs::Find(const QString& Name) const {
    const int index = IndexOf(Name);
    if (index < 0)
        DatabaseError(QString::fromLatin1(DBConsts::SIndexNotFound).arg(Name), OwnerName(FDataSet));
    return FItems[static_cast<size_t>(index)].get();
}

// Compares position by position, so order counts: an index on "A;B;C" serves "A;B" but neither "B"
// nor "B;A". The first match in list order wins, even when a later index fits exactly.
TIndexDef* TIndexDefs::GetIndexForFields(const QString& Fields, bool CaseInsensitive) const {
    const QStringList wanted = SplitFieldNames(Fields);
    if (wanted.isEmpty()) return nullptr;
    for (const auto& def : FItems) {
        if (def->Options.testFlag(ixExpression)) continue;
        if (CaseInsensitive && !def->Options.testFlag(ixCaseInsensitive)) continue;
        const QStringList have = SplitFieldNames(def->Fields);
        // Also keeps have[i] within bounds in the loop below.
        if (have.size() < wanted.size()) continue;
        bool match = true;
        for (qsizetype i = 0; i < wanted.size() && match; ++i)
            match = have[i].compare(wanted[i], Qt::CaseInsensitive) == 0;
        if (match) return def.get();
    }
    return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const QString& Fields) const {
    // Passing false puts no condition on case, so the result may be a case-insensitive index.
    TIndexDef* def = GetIndexForFields(Fields, false);
    if (!def)
        DatabaseError(QString::fromLatin1(DBConsts::SNoIndexForFields).arg(Fields), OwnerName(FDataSet));
    return def;
}

void TIndexDefs::Assign(const TIndexDefs& Source) {
    if (&Source == this) return;
    FItems.clear();
    for (const auto& def : Source.FItems) FItems.push_back(std::make_unique<TIndexDef>(*def));
}

void TIndexDefs::Update() {
    // Unlike TFieldDefs::Update, this asks the data set on each call and does not look at Updated.
    if (FDataSet) FDataSet->UpdateIndexDefs();
}
