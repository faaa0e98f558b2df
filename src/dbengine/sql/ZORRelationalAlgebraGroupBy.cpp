/*
 * Groups the rows of one input and gives one output row per group, with aggregates computed in a
 * single forward pass. The constructor links every input field as hidden and asks the input for an
 * order on the group fields; SetResultFields then picks what is shown and takes over the select
 * list's expressions. Execute either lets the base class run the input or first sorts a table
 * leaf's record positions, and the Input methods hide that difference from the grouping code.
 * InternalFirst and InternalNext call ReadGroup, which relies on equal group values being adjacent
 * and leaves the input on the group's last row.
 */
#include "dbengine/sql/ZORRelationalAlgebraGroupBy.h"

#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/sql/ZORRowWalk.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

bool Same(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

// Types whose values compare equal only when their bytes are equal.
bool EqualMeansSameBytes(TZORAdvancedFieldType Type) {
    // Types not listed fall to the default and are read again from the record. A double, for
    // example, can hold 0.0 and -0.0, which are equal but differ in their bytes.
    switch (AdvancedFieldTypeToBaseFieldType(Type)) {
        case bftSignedInt8:
        case bftSignedInt16:
        case bftSignedInt32:
        case bftSignedInt64:
        case bftUnsignedInt8:
        case bftUnsignedInt16:
        case bftUnsignedInt32:
        case bftDate:
        case bftTime:
            return true;
        default:
            return false;
    }
}

}  // namespace

TZORAOGroupBy::TZORAOGroupBy(std::unique_ptr<TZORAOBase> Input, const TZORSelectList& SelectList,
                             const TZORFields* GroupBy)
    : TZORAOBase(std::move(Input), QString(), QString(), QString()) {
    FSessionName = FLeftAO->ResultDataset() ? FLeftAO->ResultDataset()->SessionName() : FLeftAO->SessionName();
    FIsMaterialized = false;
    FAllFields = !GroupBy || GroupBy->ItemCount() == 0;
    FScratch = std::make_unique<TZORVariant>();
    // The grouping reads any field of its input, so an input that materialises keeps them all.
    if (!FLeftAO->IsAOTable()) FLeftAO->RevealAll();
    for (qint32 i = 0; i < FLeftAO->FieldCount(); ++i) {
        AddFieldLink(i, false);
        FFieldLinks.back()->IsHidden = true;
    }
    // Without group fields FFields stays empty and the input is asked for no order, since one
    // group over all rows needs none.
    if (FAllFields) return;
    QStringList inputNames;
    for (qint32 i = 0; i < GroupBy->ItemCount(); ++i) {
        const TZORSQLSelectItem& g = GroupBy->Items()[size_t(i)];
        std::vector<qint32> found;
        qint32 n = FieldExists(g.FieldName, g.TableName, false, &found, false, true);
        if (n == 0 && g.TableName.isEmpty()) {
            // An alias of the select list stands for its field.
            for (const TZORSQLSelectItem& item : SelectList)
                if (!item.Pseudonym.isEmpty() && Same(item.Pseudonym, g.FieldName) &&
                    (!item.ValueExpr || !item.ValueExpr->IsAggregated())) {
                    // With "City AS C" in the select list, GROUP BY C looks up City here. The
                    // alias of an aggregate is passed over, because its value is known only once
                    // the group has been read.
                    n = FieldExists(item.FieldName, item.TableName, false, &found, false, true);
                    break;
                }
        }
        if (n == 0)
            throw EZORException(
                20245, QStringLiteral("Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d"),
                {g.TableName, g.FieldName, i, n});
        // When several input fields match the name, the first match is the group field.
        const qint32 no = found.front();
        FFields.push_back(no);
        FGroupValues.push_back(std::make_unique<TZORVariant>());
        const TZORFieldLink& l = Link(no);
        inputNames << FLeftAO->Link(l.FieldNo).FieldName;
        // Both the name written in GROUP BY and the link's own name are kept, so a select
        // expression may use either. GROUP BY C, standing for City, stores C and City.
        FGroupFieldNames << g.FieldName << l.FieldName;
    }
    FGroupByFields = inputNames.join(QLatin1Char(';'));
    // The names are the input's own, joined as in "City;Year". ReadGroup depends on this order: if
    // equal values were scattered, one group would come out as several rows.
    FLeftAO->SetIndex(FGroupByFields, QString(), QString());
}

qint32 TZORAOGroupBy::FieldExists(const QString& FieldName, const QString& TableName, bool SkipHidden,
                                  std::vector<qint32>* ColumnNumbers, bool DoNotReveal, bool Reveal) {
    // "*" shows nothing of a grouping's input.
    if (FieldName == QLatin1String("*")) Reveal = false;
    return TZORAOBase::FieldExists(FieldName, TableName, SkipHidden, ColumnNumbers, DoNotReveal, Reveal);
}

void TZORAOGroupBy::SetResultFields(TZORSelectList& SelectList, bool Distinct) {
    for (TZORSQLSelectItem& item : SelectList) {
        if (item.ValueExpr) {
            auto l = std::make_unique<TZORFieldLink>();
            // The expression is bound to this node before its type, size and precision are asked
            // for below.
            item.ValueExpr->AssignAO(this, FParentQueryAO, FParentCursor);
            l->IsExpression = true;
            l->IsAggregate = item.ValueExpr->IsAggregated();
            l->FieldName = item.Pseudonym.isEmpty() ? GetTemporaryName(QStringLiteral("Expr")) : item.Pseudonym;
            l->DisplayName = l->FieldName;
            l->FieldType = item.ValueExpr->GetDataType();
            l->FieldSize = item.ValueExpr->GetDataSize();
            l->Precision = item.ValueExpr->GetPrecision();
            // Ownership moves to the link, so the select list's item has no expression from here
            // on and the checks below must go through l->Expr.
            l->Expr = std::move(item.ValueExpr);
            if (!l->Expr->CanBeUsedInGroupBy(FGroupFieldNames.join(QLatin1Char(';'))))
                throw EZORException(20269,
                                    QStringLiteral("Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with "
                                                   "GROUP BY. Possibly expression is not aggregate, but it uses fields "
                                                   "not included into group fields"),
                                    {l->FieldName, l->DisplayName});
            // FieldCount is read before the link is added, so it is the number the new link gets:
            // with 5 links present, the expression becomes number 5.
            FResultFieldsOrder.push_back(FieldCount());
            FFieldLinks.push_back(std::move(l));
            continue;
        }
        std::vector<qint32> numbers;
        const QString name = item.AllFields ? QStringLiteral("*") : item.FieldName;
        if (FieldExists(name, item.TableName, false, &numbers, true, false) == 0)
            throw EZORException(10341, QStringLiteral("Cannot find field %s in table %s"), {name, item.TableName});
        // Without GROUP BY the list FFields is empty, so a plain field that stands beside an
        // aggregate is refused here.
        for (qint32 no : numbers)
            if (std::find(FFields.begin(), FFields.end(), no) == FFields.end())
                throw EZORException(10342,
                                    QStringLiteral("Field is not included in GROUP BY list. Table name = '%s', Field "
                                                   "name = '%s', FieldNo = %d, Found field name = '%s'"),
                                    {item.TableName, item.FieldName, no, Link(no).FieldName});
        const qint32 no = numbers.front();
        FFieldLinks[size_t(no)]->IsHidden = false;
        FResultFieldsOrder.push_back(no);
        if (!item.Pseudonym.isEmpty()) FFieldLinks[size_t(no)]->DisplayName = item.Pseudonym;
    }
    QStringList names;
    for (qint32 no : FResultFieldsOrder) {
        TZORFieldLink& l = *FFieldLinks[size_t(no)];
        if (l.DisplayName.isEmpty()) l.DisplayName = l.FieldName;
        names << l.FieldName;
    }
    if (Distinct) ApplyDistinct(names.join(QLatin1Char(';')));
    FHasSetResultFields = true;
}

void TZORAOGroupBy::InitAggregates() {
    for (auto& l : FFieldLinks)
        if (l->Expr && l->IsAggregate) l->Expr->Init();
    // The filter is reset and accumulated together with the select list's aggregates, so both
    // cover exactly the rows of the current group.
    if (FFilterExpr) FFilterExpr->Init();
}

void TZORAOGroupBy::AccumulateRow() {
    for (auto& l : FFieldLinks)
        if (l->Expr && l->IsAggregate) l->Expr->Accumulate();
    if (FFilterExpr) FFilterExpr->Accumulate();
}

bool TZORAOGroupBy::IsCountAll() const {
    bool any = false;
    for (const auto& l : FFieldLinks) {
        if (!l->Expr || !l->IsAggregate) continue;
        if (!l->Expr->IsAggregatedCountAll()) return false;
        any = true;
    }
    // A filter rules the shortcut out, because InternalFirst hands the ready count only to the
    // links' expressions and never to the filter. A list with no aggregate at all also gives
    // false.
    return any && !FFilterExpr;
}

qint64 TZORAOGroupBy::CountInputRows() {
    // A leaf's filter restricts its cursor's view, whose count marks every record that passes in
    // one walk over the table instead of a search for each next row.
    return FLeftAO->GetRecordCount();
}

bool TZORAOGroupBy::GroupChanged() {
    for (size_t i = 0; i < FFields.size(); ++i) {
        GetFieldValue(FScratch.get(), FFields[i], true, true);
        TZORCompareResult r;
        try {
            r = FScratch->Compare(FGroupValues[i].get(), true, false, false);
        } catch (const EZORException& e) {
            throw EZORException(10340, QStringLiteral("Cannot compare values for fields: %s, %s. Error: %s"),
                                {Link(FFields[i]).FieldName, Link(FFields[i]).FieldName, e.Message()});
        }
        // Two nulls count as equal, so rows with a null group value form one group instead of one
        // group each.
        if (r != cmprEqual && r != cmprBothNull) return true;
    }
    return false;
}

// Accumulates the group that starts at the input's current row; the input is left on the group's
// last row, which gives the group fields of the output row.
void TZORAOGroupBy::ReadGroup() {
    InitAggregates();
    // The caller must have the input on a row. These values are taken before the loop moves on, as
    // each later row is compared with them.
    for (size_t i = 0; i < FFields.size(); ++i) GetFieldValue(FGroupValues[i].get(), FFields[i], true, true);
    // For group values A, A, B the loop accumulates both A rows, meets B and steps back to the
    // second A. The next InputNext then lands on B, the start of the next group.
    for (;;) {
        AccumulateRow();
        InputNext();
        // No step back is made at the end. In sorted input the leaf still holds the last record,
        // as LoadInputRow reads nothing past the last position.
        if (InputEof()) return;
        if (GroupChanged()) {
            InputPrior();
            return;
        }
    }
}

void TZORAOGroupBy::InternalFirst() {
    // Without GROUP BY this stays false even for an empty input, which therefore still gives its
    // one row; with GROUP BY an empty input sets it to true below.
    FEof = false;
    InputFirst();
    if (FAllFields) {
        if (IsCountAll()) {
            const qint64 count = CountInputRows();
            for (auto& l : FFieldLinks)
                if (l->Expr && l->IsAggregate) l->Expr->SetCountAll(count);
            return;
        }
        InitAggregates();
        for (; !InputEof(); InputNext()) AccumulateRow();
        InputFirst();
        return;
    }
    if (InputEof()) {
        FEof = true;
        return;
    }
    ReadGroup();
}

void TZORAOGroupBy::InternalNext() {
    if (FEof) return;
    // The single group has been given, or the last ReadGroup ran to the input's end, so no further
    // group exists.
    if (FAllFields || InputEof()) {
        FEof = true;
        return;
    }
    InputNext();
    if (InputEof()) {
        FEof = true;
        return;
    }
    ReadGroup();
}

// ---- the input ----------------------------------------------------------------------------------------

void TZORAOGroupBy::Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    // A single group needs no order, so sorting is not tried for it. When SortInputRecords returns
    // true it has already executed the leaf, and the base Execute must not follow.
    if (FAllFields || !SortInputRecords(ParentQueryAO, ParentCursor)) {
        TZORAOBase::Execute(IsRoot, ParentQueryAO, ParentCursor);
        return;
    }
    FIsRootAO = IsRoot;
    if (FFilterExpr) FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
    try {
        DoMaterialize();
    } catch (...) {
        // The positions serve only while this node is being filled, so they are dropped on failure
        // as well as on success.
        FSorted = TSortedInput();
        throw;
    }
    FSorted = TSortedInput();
}

bool TZORAOGroupBy::SortInputRecords(TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    // The sorted path handles only a plain table leaf with an order. One that also removes
    // duplicates or limits its rows goes through the ordinary execution.
    if (!FLeftAO->IsAOTable() || !FLeftAO->HasSortOrder() || FLeftAO->DistinctApplied() ||
        FLeftAO->HasTopRowCount())
        return false;
    auto* leaf = static_cast<TZORAOTable*>(FLeftAO.get());
    TZORSortedStream stream;
    if (!leaf->ExecuteForSortedStream(ParentQueryAO, ParentCursor, stream)) return false;
    // The leaf is now read once, in physical order and through its filter.
    std::vector<TZORRowField> keys;
    bool sorted = leaf->SortedStreamKeys(stream, keys);
    FSorted = TSortedInput();
    if (sorted) {
        // Every record is kept: the walk's order over all of them is the index's order, equal
        // group values by the record's position.
        TZORTopRowsWalk walk(std::move(keys), stream.Descending, stream.CaseInsensitive,
                             std::numeric_limits<size_t>::max());
        if (!leaf->WalkStoredRecords(walk)) {
            // The leaf's own reading (its filter applied by its cursor) shows the rows instead.
            for (leaf->First(); !leaf->GetEof(); leaf->Next()) {
                TZORPageItemID id;
                const char* record = leaf->ScanRecord();
                if (!record || !leaf->CurrentRecordID(id))
                    throw EZORException(20170, QStringLiteral("Cannot retrieve record for index"));
                walk.Accept(const_cast<char*>(record), id);
            }
        }
        FSorted.Rows = walk.TakeRows();
    } else {
        // A group field the walk cannot order by (a BLOB): executing the leaf again makes the
        // index after all, and the positions are taken in its order.
        leaf->Execute(false, ParentQueryAO, ParentCursor);
        for (leaf->First(); !leaf->GetEof(); leaf->Next()) {
            TZORPageItemID id;
            if (!leaf->CurrentRecordID(id))
                throw EZORException(20170, QStringLiteral("Cannot retrieve record for index"));
            FSorted.Rows.push_back(id);
        }
    }
    FSorted.Active = true;
    FSorted.Pos = 0;
    // Loaded equal to the number of rows means that no record is held. With 3 rows it starts at 3;
    // starting at 0 would make LoadInputRow take the first row as already read.
    FSorted.Loaded = FSorted.Rows.size();
    FSavedGroupValue.assign(size_t(FieldCount()), -1);
    // The table goes from link number to position in FGroupValues. If the second group field is
    // link 5 and a 32-bit integer, entry 5 becomes 1; a text field keeps -1.
    for (size_t i = 0; i < FFields.size(); ++i)
        if (EqualMeansSameBytes(Link(FFields[i]).FieldType)) FSavedGroupValue[size_t(FFields[i])] = qint32(i);
    return true;
}

void TZORAOGroupBy::LoadInputRow() {
    // Nothing is read when the leaf already holds the current row or when the position is past the
    // last one.
    if (FSorted.Loaded == FSorted.Pos || FSorted.Pos >= FSorted.Rows.size()) return;
    static_cast<TZORAOTable*>(FLeftAO.get())->ReadStoredRecord(FSorted.Rows[FSorted.Pos]);
    FSorted.Loaded = FSorted.Pos;
}

void TZORAOGroupBy::InputFirst() {
    if (!FSorted.Active) {
        FLeftAO->First();
        return;
    }
    FSorted.Pos = 0;
    LoadInputRow();
}

void TZORAOGroupBy::InputNext() {
    if (!FSorted.Active) {
        FLeftAO->Next();
        return;
    }
    // Stopping here keeps Pos from ever exceeding Rows.size(), the value that InputEof takes as
    // the end.
    if (FSorted.Pos >= FSorted.Rows.size()) return;
    ++FSorted.Pos;
    LoadInputRow();
}

bool TZORAOGroupBy::InputEof() {
    return FSorted.Active ? FSorted.Pos >= FSorted.Rows.size() : FLeftAO->GetEof();
}

void TZORAOGroupBy::InputPrior() {
    if (!FSorted.Active) {
        FLeftAO->ResultDataset()->Prior();
        return;
    }
    // Loaded is left alone on purpose of the next step: going back from 2 to 1 keeps record 2 in
    // the leaf, so the following InputNext finds it there without another read.
    if (FSorted.Pos > 0) --FSorted.Pos;
}

void TZORAOGroupBy::GetFieldValue(TZORVariant* Value, qint32 ColumnNo, bool AllowHidden, bool Unused) {
    // This matters only after a step back or at the end, when the leaf's record is not the one at
    // Pos. Expressions have no AO and go straight to the base class, as does everything once the
    // result is materialised.
    if (FSorted.Active && FSorted.Loaded != FSorted.Pos && !FIsMaterialized && ColumnNo >= 0 &&
        ColumnNo < FieldCount() && Link(ColumnNo).AO) {
        const TZORFieldLink& l = Link(ColumnNo);
        const qint32 saved = FSavedGroupValue[size_t(ColumnNo)];
        if (saved >= 0 && (AllowHidden || !l.IsHidden)) {
            Value->Assign(FGroupValues[size_t(saved)].get(), true);
            return;
        }
        // After this read Loaded equals Pos, so other fields of the same row come from the record
        // without a further read.
        LoadInputRow();
    }
    TZORAOBase::GetFieldValue(Value, ColumnNo, AllowHidden, Unused);
}
