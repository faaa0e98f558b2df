/*
 * Runs the tree of nodes behind a SELECT: a leaf reads a table, and the nodes above it filter,
 * limit, order or de-duplicate the rows of their child. Clauses are set on a node before Execute,
 * which binds the filter, runs the child and then creates, fills and finishes a result table.
 * Field links tie the nodes together: a link points at an expression, a child's field or a table's
 * field, and its index is the number by which callers ask for it. Once a node has its result table
 * the links point there and the child is released. Shortcuts that copy record bytes, walk the
 * stored records or keep a bounded sorted selection replace the row loop where their conditions
 * hold, and otherwise give way to it.
 */
#include "dbengine/sql/ZORRelationalAlgebra.h"

#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORBaseEngine.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/engine/ZORLocalCursor.h"
#include "dbengine/expr/ZORCompiledFilter.h"
#include "dbengine/sql/ZORRowWalk.h"
#include "dbengine/sql/ZORSQLNames.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Names of tables, aliases and fields are compared through this one rule throughout the nodes, so
// that a name found by one step is also found by the next.
bool Same(const QString& A, const QString& B) { return ZORSQLSameName(A, B); }

const QString HiddenFieldMessage =
    QStringLiteral("Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d");

// The type a result table stores a link's values in: automatic values are plain values there.
TZORAdvancedFieldType StoredType(TZORAdvancedFieldType Type) {
    if (IsAutoincFieldType(Type)) return BaseFieldTypeToAdvancedFieldType(AdvancedFieldTypeToBaseFieldType(Type));
    return Type;
}

// Appends the bytes that identify a value for DISTINCT: its null state, then its data as the
// column's type stores it.
void AppendKey(QByteArray& Key, TZORVariant& Value, TZORBaseFieldType ColumnType) {
    // A null adds one byte and no length. Any other value adds a marker, its size and its bytes,
    // so that neighbouring columns cannot run together: the pairs "ab","c" and "a","bc" hold the
    // same letters but give different keys because the sizes differ.
    if (Value.GetIsNull()) {
        Key.append('\0');
        return;
    }
    // Rows of one column may deliver values of different types. The cast brings them to the
    // column's own type first, or equal values would give different bytes and be kept as two rows.
    if (Value.DataType() != ColumnType && ColumnType != bftUnknown) Value.Cast(ColumnType);
    Key.append('\1');
    const qint32 size = Value.DataSize();
    Key.append(reinterpret_cast<const char*>(&size), sizeof size);
    Key.append(static_cast<const char*>(Value.Data()), size);
}

// A name for a node's result table. The temporary database belongs to this process, so a random
// part drawn once and a count keep the names apart as a fresh GUID each would, at far less cost
// per statement; the name is short too, which the catalogue's look-ups by name compare.
QString NewResultTableName() {
    // The static is initialised once, on the first call, and shared by later ones. The number is
    // written as 16 hexadecimal digits padded with zeros, so the prefix has a fixed length.
    static const QString prefix = QStringLiteral("TEMPORARY_TABLE_%1_")
                                      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                                      .toUpper();
    // The count is atomic so that two threads naming tables at the same moment get different
    // numbers. It starts at 1 and is written in hexadecimal: the tenth table ends in A.
    static std::atomic<quint64> made{0};
    return prefix + QString::number(++made, 16).toUpper();
}

}  // namespace

// Splits a list at semicolons, trims the parts and drops the blank ones: " City ; ;Name" gives
// "City" and "Name". An empty text and one of blanks give an empty list, which the callers read as
// "no such clause".
QStringList ZORFillFieldNames(const QString& Text) {
    // Most lists name one field or none, as a join's key or an option left out does: those need
    // no splitting.
    if (Text.isEmpty()) return {};
    if (!Text.contains(QLatin1Char(';'))) {
        QString name = Text.trimmed();
        if (name.isEmpty()) return {};
        return {std::move(name)};
    }
    QStringList names;
    for (const QString& part : Text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty()) names << name;
    }
    return names;
}

void TZORFields::Append(const QString& TableName, const QString& FieldName) {
    TZORSQLSelectItem item;
    item.TableName = TableName;
    item.FieldName = FieldName;
    FItems.push_back(std::move(item));
}

// ---- the common node --------------------------------------------------------------------------------

TZORAOBase::TZORAOBase(std::unique_ptr<TZORAOBase> Left, const QString& Alias, const QString& Name,
                       const QString& Session)
    : FLeftAO(std::move(Left)), FTableName(Name), FTableAlias(Alias), FSessionName(Session) {
    // The child's settings are copied once, here. A later SetParents on the child changes that
    // node alone, so this node keeps the parents the child had when it was built.
    if (FLeftAO) {
        FDisableTempFiles = FLeftAO->DisableTempFiles();
        FParentQueryAO = FLeftAO->FParentQueryAO;
        FParentCursor = FLeftAO->FParentCursor;
    }
}

TZORAOBase::~TZORAOBase() {
    // The links go first because they hold raw pointers into the child, and their expressions may
    // be bound to this node. Only then is the child destroyed, and the result table last.
    FFieldLinks.clear();
    FLeftAO.reset();
    if (FResultDataset && !FIsAOTable) {
        try {
            // A temporary result is deleted with its node, while a table written as the
            // statement's INTO target is just closed and stays. Nothing may leave a destructor as
            // an exception, hence the catch.
            if (FResultIsTemporary)
                FResultDataset->CloseAndDeleteTable();
            else
                FResultDataset->Close();
        } catch (...) {
            // A temporary table that cannot be deleted stays in the temporary database.
        }
    }
}

void TZORAOBase::SetParents(TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    FParentQueryAO = ParentQueryAO;
    FParentCursor = ParentCursor;
}

qint64 TZORAOBase::InternalGetRecordCount() {
    return FIsMaterialized && FResultDataset ? FResultDataset->RecordCount() : 0;
}

void TZORAOBase::First() {
    // While the result table is being filled FIsMaterialized is still false, so the loop in
    // FillTableForMaterialize steps through the node's inputs. ForgetInputs sets the flag, and
    // from then on the same calls read the finished table.
    if (FIsMaterialized)
        FResultDataset->First();
    else
        InternalFirst();
}

void TZORAOBase::Next() {
    if (FIsMaterialized)
        FResultDataset->Next();
    else
        InternalNext();
}

bool TZORAOBase::GetEof() { return FIsMaterialized ? FResultDataset->Eof() : InternalGetEof(); }

qint64 TZORAOBase::GetRecordCount() {
    return FIsMaterialized ? FResultDataset->RecordCount() : InternalGetRecordCount();
}

// Takes ownership of the filter. The first one given becomes the node's filter; the nodes of a
// later one are moved into it, and what is left of the later one is destroyed on return. A null
// filter changes nothing.
void TZORAOBase::SetFilter(std::unique_ptr<TZORExpression> Filter) {
    if (!Filter) return;
    if (!FFilterExpr) {
        FFilterExpr = std::move(Filter);
        return;
    }
    FFilterExpr->AddAndMoveNodesFromExpression(Filter.get());
}

void TZORAOBase::SetFilters(std::vector<std::unique_ptr<TZORExpression>> Filters) {
    // Passes over leading nulls until one filter has become the node's own, then moves the others
    // in with a single call. With null, A, B, C the loop uses up null and A, and B and C are
    // handed over together.
    auto first = Filters.begin();
    while (!FFilterExpr && first != Filters.end()) SetFilter(std::move(*first++));
    std::vector<std::unique_ptr<TZORExpression>> rest(std::make_move_iterator(first), std::make_move_iterator(Filters.end()));
    if (FFilterExpr) FFilterExpr->AddAndMoveNodesFromExpressions(rest);
}

void TZORAOBase::SetResultTable(bool InMemory, bool Immediate, const QString& DatabaseName, const QString& TableName) {
    // The target is just noted here. CreateTableForMaterialize uses it if the node turns out to be
    // the root, the result is wanted immediately and the name is not empty.
    FResultInMemory = InMemory;
    FResultImmediate = Immediate;
    FResultDatabaseName = DatabaseName;
    FResultTableName = TableName;
}

// ---- fields -----------------------------------------------------------------------------------------

void TZORAOBase::CheckFieldNo(qint32 FieldNo, int Code) const {
    // Field numbers are indexes of FFieldLinks, from 0 to FieldCount() - 1. The code differs from
    // caller to caller, so the error tells which kind of access had the wrong number.
    if (FieldNo < 0 || FieldNo >= FieldCount())
        throw EZORException(Code, QStringLiteral("Invalid field number - FieldNo = %d, FieldCount = %d"),
                            {FieldNo, FieldCount()});
}

qint32 TZORAOBase::FieldExists(const QString& FieldName, const QString& TableName, bool SkipHidden,
                               std::vector<qint32>* ColumnNumbers, bool DoNotReveal, bool Reveal) {
    // Every name of a statement is asked for, most by a leaf that finds one field: what is found
    // is gathered in place rather than in a vector of its own.
    QVarLengthArray<qint32, 16> found;
    // The same link can be reached through the child's answer and through its own name; it must
    // count once, since callers use the number of fields found.
    const auto add = [&](qint32 No) {
        if (std::find(found.begin(), found.end(), No) == found.end()) found.push_back(No);
    };
    if (!ZORSQLIsAllFields(FieldName)) {
        if (FLeftAO) {
            // The child resolves the name first, as it knows its own tables and aliases. Its
            // numbers are then translated to the links that point at them: if the child reports
            // field 2 and link 5 stands for that field, 5 is the answer. The child is told not to
            // reveal anything, because the search must not change which of its fields are stored.
            std::vector<qint32> child;
            FLeftAO->FieldExists(FieldName, TableName, false, &child, true, false);
            for (qint32 c : child)
                for (qint32 i = 0; i < FieldCount(); ++i) {
                    const TZORFieldLink& l = *FFieldLinks[size_t(i)];
                    if (l.AO == FLeftAO.get() && l.FieldNo == c && !(SkipHidden && l.IsHidden)) add(i);
                }
        }
        for (qint32 i = 0; i < FieldCount(); ++i) {
            // The node's own names are tried as well, field name or display name, which also finds
            // expressions that the child does not know. The search by name ends at the first
            // match.
            const TZORFieldLink& l = *FFieldLinks[size_t(i)];
            if (SkipHidden && l.IsHidden) continue;
            if (!Same(l.FieldName, FieldName) && !Same(l.DisplayName, FieldName)) continue;
            if (!TableName.isEmpty()) {
                // A table name may be that of the link's direct source or of this node itself;
                // either name or alias is enough.
                const TZORAOBase* owner = l.AO ? l.AO : this;
                if (!Same(owner->FTableName, TableName) && !Same(owner->FTableAlias, TableName) &&
                    !Same(FTableName, TableName) && !Same(FTableAlias, TableName))
                    continue;
            }
            add(i);
            break;
        }
    } else {
        std::vector<qint32> child;
        if (FLeftAO) FLeftAO->FieldExists(FieldName, TableName, false, &child, true, false);
        for (qint32 i = 0; i < FieldCount(); ++i) {
            const TZORFieldLink& l = *FFieldLinks[size_t(i)];
            // For "*" a computed column belongs to no table, so it is taken when no table name is
            // given and left out of a list such as T.*. The other links are taken if the child
            // counts their field among its own.
            if (l.IsExpression && l.AO == nullptr && l.Dataset == nullptr) {
                if (TableName.isEmpty()) add(i);
            } else if (l.AO == FLeftAO.get() && FLeftAO &&
                       std::find(child.begin(), child.end(), l.FieldNo) != child.end()) {
                add(i);
            }
        }
    }
    // Revealing a field is what gets it stored: links of a table leaf start hidden, and
    // CreateTableForMaterialize leaves hidden links out of the result table.
    if (Reveal && !DoNotReveal)
        for (qint32 i : found) FFieldLinks[size_t(i)]->IsHidden = false;
    // The numbers are added behind those already in the vector. SetResultFields relies on this for
    // an empty select list and clears its scratch vector between items.
    if (ColumnNumbers) ColumnNumbers->insert(ColumnNumbers->end(), found.begin(), found.end());
    return qint32(found.size());
}

QString TZORAOBase::GetFieldName(qint32 FieldNo, bool AsSeenByOrderBy) {
    CheckFieldNo(FieldNo, 10306);
    const TZORFieldLink& l = Link(FieldNo);
    // A link into a foreign data set takes the name from the cursor's definition. For the node's
    // own data set, or one without a cursor, the name kept in the link is used.
    if (l.Dataset) {
        if (l.Dataset == FResultDataset.get() || !l.Dataset->Handle()) return l.FieldName;
        const TZORFieldDefs& defs = l.Dataset->Handle()->FieldDefs();
        return l.FieldNo >= 0 && l.FieldNo < defs.GetCount() ? defs.GetDef(l.FieldNo)->Name() : l.FieldName;
    }
    // An ORDER BY has to see the name this node gives the column. Other callers are led down
    // through the child links to the name at the source.
    if (l.AO && !AsSeenByOrderBy) return l.AO->GetFieldName(l.FieldNo, false);
    return l.FieldName;
}

QString TZORAOBase::GetFieldNameByColumnNo(qint32 ColumnNo) { return GetFieldName(ColumnNo, false); }

QString TZORAOBase::GetFieldNameByVisibleNumber(qint32 VisibleNo) {
    // Visible numbers count from 0 over the select list or, without one, over the links that are
    // not hidden. With links shown, hidden, shown, number 1 means link 2, and number 2 is refused.
    // The message adds one, as positions in an ORDER BY count from 1.
    std::vector<qint32> columns = FResultFieldsOrder;
    if (columns.empty())
        for (qint32 i = 0; i < FieldCount(); ++i)
            if (!Link(i).IsHidden) columns.push_back(i);
    if (VisibleNo < 0 || VisibleNo >= qint32(columns.size()))
        throw EZORException(20243, QStringLiteral("Invalid field number in ORDER BY clause: %d"), {VisibleNo + 1});
    return Link(columns[size_t(VisibleNo)]).DisplayName.isEmpty() ? Link(columns[size_t(VisibleNo)]).FieldName
                                                                   : Link(columns[size_t(VisibleNo)]).DisplayName;
}

qint32 TZORAOBase::GetFieldNoByVisibleNumber(qint32 VisibleNo) {
    // Translates a position in the select list to a link number. Without a list, or for a position
    // outside it, the number comes back unchanged, so the result is not yet known to be a valid
    // link.
    if (!FResultFieldsOrder.empty() && VisibleNo >= 0 && VisibleNo < qint32(FResultFieldsOrder.size()))
        return FResultFieldsOrder[size_t(VisibleNo)];
    return VisibleNo;
}

void TZORAOBase::GetFieldValue(TZORVariant* Value, qint32 ColumnNo, bool AllowHidden, bool) {
    CheckFieldNo(ColumnNo, 10307);
    // The value is null from the start, so a row without a value, such as one from an empty data
    // set, leaves null and not the value of the row before.
    Value->SetNull();
    const TZORFieldLink& l = Link(ColumnNo);
    if (!l.Dataset && !l.AO && !l.Expr)
        throw EZORException(10309, QStringLiteral("Invalid field link: table name = %s, FieldNo = %d"),
                            {FTableName, ColumnNo});
    // Hidden fields are refused unless the caller allows them. The fill loops allow them, because
    // they ask by link number for fields chosen beforehand.
    if (l.IsHidden && !AllowHidden)
        throw EZORException(10310, HiddenFieldMessage, {FTableName, l.FieldName, l.DisplayName, ColumnNo});
    // An expression comes before a child, and a child before a data set. The child is asked with
    // hidden fields allowed, because being hidden there says nothing about this node's right to
    // read the field.
    if (l.Expr) {
        if (TZORVariant* v = l.Expr->GetValue(true)) Value->Assign(v, true);
        return;
    }
    if (l.AO) {
        l.AO->GetFieldValue(Value, l.FieldNo, true, true);
        return;
    }
    if (l.Dataset->IsEmpty()) return;
    l.Dataset->GetFieldValue(Value, l.FieldNo, true);
}

TZORAdvancedFieldType TZORAOBase::GetFieldType(qint32 ColumnNo) {
    CheckFieldNo(ColumnNo, 10376);
    return Link(ColumnNo).FieldType;
}

qint32 TZORAOBase::GetFieldSize(qint32 ColumnNo) {
    CheckFieldNo(ColumnNo, 10377);
    return Link(ColumnNo).FieldSize;
}

qint32 TZORAOBase::GetFieldPrecision(qint32 ColumnNo) {
    CheckFieldNo(ColumnNo, 10378);
    return Link(ColumnNo).Precision;
}

void TZORAOBase::LinkChildColumns(bool SkipHidden) {
    // If the child has a select list, its columns are taken in the order of that list; otherwise
    // they follow the child's link order, with hidden ones left out on request.
    const std::vector<qint32>& order = FLeftAO->ResultColumns();
    if (FLeftAO->HasSetResultFields() && !order.empty()) {
        for (qint32 no : order) AddFieldLink(no, false);
    } else {
        for (qint32 i = 0; i < FLeftAO->FieldCount(); ++i) AddFieldLink(i, SkipHidden);
    }
}

void TZORAOBase::AddFieldLink(qint32 ChildFieldNo, bool SkipHidden, TZORAOBase* Child) {
    TZORAOBase* child = Child ? Child : FLeftAO.get();
    const TZORFieldLink& c = child->Link(ChildFieldNo);
    if (SkipHidden && c.IsHidden) return;
    // The new link keeps a raw pointer to the child and a copy of the column's description, so the
    // child has to outlive it. ForgetInputs and the destructor both drop the links' pointers
    // before they release the child.
    auto l = std::make_unique<TZORFieldLink>();
    l->AO = child;
    l->FieldNo = ChildFieldNo;
    // A child with a select list is known by what it shows: a Price selected as Cost is Cost for
    // the node above. Without a select list the field name is passed on.
    l->FieldName = child->HasSetResultFields() && !c.DisplayName.isEmpty() ? c.DisplayName : c.FieldName;
    l->IsHidden = c.IsHidden;
    l->FieldType = c.FieldType;
    l->FieldSize = c.FieldSize;
    l->Precision = c.Precision;
    l->BLOBCompressionAlgorithm = c.BLOBCompressionAlgorithm;
    l->BLOBCompressionMode = c.BLOBCompressionMode;
    l->BLOBBlockSize = c.BLOBBlockSize;
    FFieldLinks.push_back(std::move(l));
}

void TZORAOBase::SetFieldNames() {
    // The names become the field names of the result table, so they must be filled in and distinct
    // before the table is created. A nameless column gets a generated name.
    for (qint32 i = 0; i < FieldCount(); ++i) {
        TZORFieldLink& l = *FFieldLinks[size_t(i)];
        QString name = l.Expr ? l.FieldName : GetFieldName(i, true);
        if (name.isEmpty()) name = GetTemporaryName(QStringLiteral("Expr"));
        l.FieldName = name;
    }
    const auto makeUnique = [&](qint32 i) {
        TZORFieldLink& l = *FFieldLinks[size_t(i)];
        const auto taken = [&](const QString& Name) {
            // Only links before this one are compared, so the first holder of a name keeps it and
            // later ones give way.
            for (qint32 j = 0; j < i; ++j)
                if (Same(FFieldLinks[size_t(j)]->FieldName, Name)) return true;
            return false;
        };
        if (!taken(l.FieldName)) return;
        QString attempt = l.FieldName + QStringLiteral("_1");
        // The number is appended to the previous attempt. Three columns called Name become Name,
        // Name_1 and Name_12: the third finds Name_1 taken and adds the 2.
        for (int n = 2; taken(attempt); ++n) attempt += QString::number(n);
        l.FieldName = attempt;
    };
    // Hidden links are made distinct in a pass of their own, before the pass over the whole list
    // settles what clashes remain.
    for (qint32 i = 1; i < FieldCount(); ++i)
        if (FFieldLinks[size_t(i)]->IsHidden) makeUnique(i);
    for (qint32 i = 1; i < FieldCount(); ++i) makeUnique(i);
}

// ---- clauses ----------------------------------------------------------------------------------------

void TZORAOBase::SetResultFields(TZORSelectList& SelectList, bool Distinct) {
    if (SelectList.empty()) {
        // An empty select list means all fields: the search for "*" reveals them and writes their
        // numbers straight into the result order.
        FieldExists(QStringLiteral("*"), QString(), false, &FResultFieldsOrder, false, true);
    } else {
        FResultFieldsOrder.reserve(FResultFieldsOrder.size() + SelectList.size());
        std::vector<qint32> numbers;  // one for every item, not one each
        for (TZORSQLSelectItem& item : SelectList) {
            // A plain expression becomes a link of its own. An aggregated one is not evaluated
            // here; it goes on to the search by name below and must be found as a field of this
            // node.
            if (item.ValueExpr && !item.ValueExpr->IsAggregated()) {
                auto l = std::make_unique<TZORFieldLink>();
                // The expression is bound to this node before its type, size and precision are
                // asked for, since those can depend on the fields it refers to.
                item.ValueExpr->AssignAO(this, FParentQueryAO, FParentCursor);
                l->IsExpression = true;
                l->FieldName = item.Pseudonym.isEmpty() ? GetTemporaryName(QStringLiteral("Expr")) : item.Pseudonym;
                l->DisplayName = l->FieldName;
                l->FieldType = item.ValueExpr->GetDataType();
                l->FieldSize = item.ValueExpr->GetDataSize();
                l->Precision = item.ValueExpr->GetPrecision();
                l->Expr = std::move(item.ValueExpr);
                // The number is taken before the link is added, so it is the index the link is
                // about to get: with four links present it is 4.
                FResultFieldsOrder.push_back(FieldCount());
                // The expression has moved into the link, so the item is rewritten as a plain
                // reference to the new column. Code that reads the list afterwards finds a field
                // name and no expression.
                item.IsExpression = false;
                item.TableName.clear();
                item.FieldName = l->FieldName;
                FFieldLinks.push_back(std::move(l));
                continue;
            }
            numbers.clear();
            const QString name = item.AllFields ? QStringLiteral("*") : item.FieldName;
            if (FieldExists(name, item.TableName, false, &numbers, false, true) == 0)
                throw EZORException(10305, QStringLiteral("Cannot find field %s"),
                                    {item.TableName.isEmpty() ? name : item.TableName + u'.' + name});
            // A single name may match several links, but it stands for one column; the first match
            // is used. "*" keeps its whole list.
            if (!item.AllFields) numbers.resize(1);
            FResultFieldsOrder.insert(FResultFieldsOrder.end(), numbers.begin(), numbers.end());
            if (!item.Pseudonym.isEmpty()) FFieldLinks[size_t(numbers.back())]->DisplayName = item.Pseudonym;
        }
    }
    QStringList names;
    if (Distinct) names.reserve(qsizetype(FResultFieldsOrder.size()));
    for (qint32 no : FResultFieldsOrder) {
        TZORFieldLink& l = *FFieldLinks[size_t(no)];
        // A column without a name of its own choosing shows its field name. FinalizeMaterialize
        // passes these display names on as the aliases of the projection.
        if (l.DisplayName.isEmpty()) l.DisplayName = l.FieldName;
        if (Distinct) names << l.FieldName;
    }
    // DISTINCT covers the whole select list, so it can be applied only after the last item has
    // been resolved.
    if (Distinct) ApplyDistinct(names.join(QLatin1Char(';')));
    // From here on a parent node takes this node's columns in select order and under their display
    // names; see LinkChildColumns and AddFieldLink.
    FHasSetResultFields = true;
}

void TZORAOBase::ApplyDistinct(const QString& FieldNames) {
    const QStringList names = ZORFillFieldNames(FieldNames);
    if (names.isEmpty()) return;
    // The names are kept for a table leaf, which builds a distinct view from them, and the link
    // numbers for other nodes, which build keys while filling. A name that matches no link gets no
    // number, and an empty list leaves DISTINCT off.
    FDistinctApplied = true;
    FDistinctFields = names;
    FDistinctFieldsMap.clear();
    for (const QString& n : names)
        for (qint32 i = 0; i < FieldCount(); ++i)
            if (Same(Link(i).FieldName, n)) {
                FDistinctFieldsMap.push_back(i);
                break;
            }
}

void TZORAOBase::SetIndex(const QString& FieldNames, const QString& DescFieldNames, const QString& CaseInsFieldNames) {
    // The three lists run parallel: entry n of each describes sort field n. Fields "City;Name"
    // with "Name" descending give ASC, DESC and CASE, CASE. They are rebuilt on each call, so a
    // second order replaces the first.
    const QStringList desc = ZORFillFieldNames(DescFieldNames);
    const QStringList caseIns = ZORFillFieldNames(CaseInsFieldNames);
    FResultIndexFieldsList = ZORFillFieldNames(FieldNames);
    FResultIndexAscDescFieldsList.clear();
    FResultIndexCaseInsFieldsList.clear();
    if (!FResultIndexFieldsList.isEmpty()) {
        FResultIndexAscDescFieldsList.reserve(FResultIndexFieldsList.size());
        FResultIndexCaseInsFieldsList.reserve(FResultIndexFieldsList.size());
    }
    for (const QString& f : FResultIndexFieldsList) {
        FResultIndexAscDescFieldsList << (desc.contains(f, Qt::CaseInsensitive) ? QStringLiteral("DESC")
                                                                                : QStringLiteral("ASC"));
        FResultIndexCaseInsFieldsList << (caseIns.contains(f, Qt::CaseInsensitive) ? QStringLiteral("NO_CASE")
                                                                                   : QStringLiteral("CASE"));
    }
}

void TZORAOBase::SetTopRowCount(qint64 FirstRowNo, qint64 TopRowCount) {
    // A limit taken before sorting or removing duplicates would cut off the wrong rows, so it is
    // ignored once either is set. Hence those clauses have to be set before the limit for this
    // check to work.
    if (FDistinctApplied || HasSortOrder()) return;
    FTopRowCount = TopRowCount;
    // Row numbers count from 1, and a negative first row means the start. A negative TopRowCount
    // means there is no limit.
    FFirstRowNo = FirstRowNo < 0 ? 1 : FirstRowNo;
}

// ---- tables -----------------------------------------------------------------------------------------

bool TZORAOBase::OpenTables() { return FLeftAO ? FLeftAO->OpenTables() : true; }

bool TZORAOBase::LockTables() { return FLeftAO ? FLeftAO->LockTables() : true; }

void TZORAOBase::UnlockTables() {
    if (FLeftAO) FLeftAO->UnlockTables();
}

// ---- execution --------------------------------------------------------------------------------------

void TZORAOBase::Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    FIsRootAO = IsRoot;
    // The filter is bound before anything is read, then the child is run, and last this node
    // copies the rows it accepts into a table of its own. The child runs with IsRoot false, so
    // that only the topmost node can write the statement's target.
    if (FFilterExpr) FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
    if (FLeftAO) FLeftAO->Execute(false, ParentQueryAO, ParentCursor);
    if (FLeftAO) DoMaterialize();
}

bool TZORAOBase::FilterAccepts() {
    // A missing or empty filter accepts the row. Otherwise the filter is evaluated on the row the
    // inputs stand on now, so it must be asked after First or Next and before the next step.
    if (!FFilterExpr || FFilterExpr->IsEmpty()) return true;
    return FFilterExpr->GetResult();
}

void TZORAOBase::DoMaterialize() {
    // Names come first, since the table's fields are created from them; the rows come next, and
    // index and projection follow when the rows are there.
    SetFieldNames();
    // Allows CreateTableForMaterialize to put off opening the data set until the rows are stored.
    // It holds for this call alone and is reset even on an exception, so a node that calls the
    // steps itself gets an open data set at once.
    FOpenAfterFilling = true;
    const auto cleanUp = ZORFinally([&] { FOpenAfterFilling = false; });
    CreateTableForMaterialize();
    FillTableForMaterialize();
    FinalizeMaterialize();
}

void TZORAOBase::CreateTableForMaterialize() {
    auto table = std::make_unique<TZORTable>();
    table->SetSessionName(FSessionName);
    bool intoTarget = FIsRootAO && FResultImmediate && !FResultTableName.isEmpty();
    if (!FResultFieldsOrder.empty()) {
        for (qint32 no : FResultFieldsOrder) {
            const TZORFieldLink& l = Link(no);
            // A column of the select list that is still hidden would have no field in the table
            // for the projection to show, so the statement stops here.
            if (l.IsHidden) throw EZORException(10312, HiddenFieldMessage, {FTableName, l.FieldName, l.DisplayName, no});
        }
    }
    // A table written directly as the statement's INTO target holds the result's columns in the
    // order and under the names the result shows. When the node also keeps other fields (a sort
    // field outside the select list) or shows one field twice, the target cannot be written
    // directly: the rows go to a temporary table and are copied into the target afterwards.
    FStoredLinks.clear();
    FStoredNames.clear();
    if (intoTarget && !FResultFieldsOrder.empty()) {
        // The sorted copy serves two tests: equal neighbours show a column selected twice, and a
        // binary search finds shown links missing from the list. With order 2, 0 the target can be
        // written directly if link 1 is hidden; if link 1 is shown it cannot.
        std::vector<qint32> columns = FResultFieldsOrder;
        std::sort(columns.begin(), columns.end());
        bool exact = std::adjacent_find(columns.begin(), columns.end()) == columns.end();
        for (qint32 i = 0; i < FieldCount() && exact; ++i)
            if (!Link(i).IsHidden && !std::binary_search(columns.begin(), columns.end(), i)) exact = false;
        if (exact) {
            for (qint32 no : FResultFieldsOrder) {
                FStoredLinks.push_back(no);
                FStoredNames << (Link(no).DisplayName.isEmpty() ? Link(no).FieldName : Link(no).DisplayName);
            }
        } else {
            intoTarget = false;
            // Without a target name the rows go to a temporary table, which FResultIsTemporary
            // then marks for deletion with the node.
            FResultTableName.clear();
        }
    }
    // In the usual case the table holds the shown links in link order. From here on, position k in
    // FStoredLinks is field k of the table, and the methods that append rows depend on that.
    if (FStoredLinks.empty())
        for (qint32 i = 0; i < FieldCount(); ++i)
            if (!Link(i).IsHidden) {
                FStoredLinks.push_back(i);
                FStoredNames << Link(i).FieldName;
            }
    TZORAdvFieldDefs& defs = table->AdvFieldDefs();
    for (size_t k = 0; k < FStoredLinks.size(); ++k) {
        const TZORFieldLink& l = Link(FStoredLinks[k]);
        TZORAdvFieldDef* d = defs.AddFieldDef();
        d->SetName(FStoredNames[qsizetype(k)]);
        d->SetDataType(StoredType(l.FieldType));
        d->SetSize(l.FieldSize);
        // An expression can report a size of 0 for a string or bytes; the field is given at least
        // one unit so that it can be created.
        if ((IsStringFieldType(d->DataType()) || IsBytesFieldType(d->DataType())) && d->Size() <= 0) d->SetSize(1);
        d->SetBLOBCompressionAlgorithm(l.BLOBCompressionAlgorithm);
        d->SetBLOBCompressionMode(l.BLOBCompressionMode);
        d->SetBLOBBlockSize(l.BLOBBlockSize);
    }
    if (intoTarget) {
        if (FResultInMemory)
            table->SetInMemory(true);
        else
            table->SetDatabaseName(FResultDatabaseName);
        table->SetTableName(FResultTableName);
        FResultIsTemporary = false;
    } else {
        table->SetTemporary(true);
        table->SetTableName(NewResultTableName());
        FResultIsTemporary = true;
    }
    table->SetDisableTempFiles(FDisableTempFiles);
    // Rows that go straight to the cursor need no data set: it is opened once they are all there,
    // with the result's columns chosen on the cursor beforehand, instead of being opened now and
    // opened again for those columns. An order is set through the open data set. The cursor
    // opened ahead is the one that makes the table.
    bool blobs = false;
    // BLOB columns rule out the late opening: ChooseDirectAppend refuses them, so their rows have
    // to go through an open data set.
    for (qint32 no : FStoredLinks) blobs = blobs || IsBLOBFieldType(StoredType(Link(no).FieldType));
    if (FOpenAfterFilling && FResultIsTemporary && !FResultFieldsOrder.empty() && !HasSortOrder() && !blobs) {
        // Held first, so that a table made before a failure is deleted with the node.
        FResultDataset = std::move(table);
        FResultDataset->CreateTableAndOpenCursorAhead();
    } else {
        table->CreateTable();
        FResultDataset = std::move(table);
        FResultDataset->Open();
    }
    ChooseDirectAppend();
    // An empty FAppendRecord means that the rows are appended through the data set, which
    // therefore has to be open before the first one arrives.
    if (FAppendRecord.empty() && !FResultDataset->Active()) FResultDataset->Open();
}

void TZORAOBase::ChooseDirectAppend() {
    // Starts from "no direct append". Each early return below leaves FAppendRecord empty, which is
    // how the other methods recognise that rows must go through the data set.
    FAppendRecord.clear();
    FAppendTemplate.clear();
    FAppendPending = 0;
    FAppendPlaces.clear();
    TZORCursor* cursor = FResultDataset->Handle();
    if (!cursor || FResultDataset->ReadOnly()) return;
    const TZORFieldDefs& defs = cursor->VisibleFieldDefs();
    // Values are written by position, field k of the cursor from stored link k, so the two lists
    // have to be equally long.
    if (defs.GetCount() != qint32(FStoredLinks.size())) return;
    for (qint32 i = 0; i < defs.GetCount(); ++i) {
        const TZORFieldDef* d = defs.GetDef(i);
        if (IsBLOBFieldType(d->AdvancedFieldType()) || IsBLOBFieldType(d->BaseFieldType())) return;
    }
    FAppendRecordSize = cursor->RecordBufferSize();
    FAppendPending = 0;
    FAppendSlots = 1;
    FAppendTemplate.clear();
    if (cursor->InsertsInBatches()) {
        // About 64 KB of records at a time; every new record starts out the same.
        FAppendSlots = std::clamp<qint32>(65536 / std::max<qint32>(FAppendRecordSize, 1), 16, 512);
        // FAppendTemplate is still empty here, so StartAppendRecord takes its long way and lays
        // out a new record through the cursor. The copy made of it then starts the later records
        // with a plain memory copy.
        FAppendRecord.assign(size_t(FAppendRecordSize), '\0');
        const char* first = StartAppendRecord();
        FAppendTemplate.assign(first, first + FAppendRecordSize);
    }
    // The slots grow as rows come (see StartAppendRecord): most results are a few rows, and
    // clearing a whole batch of slots would cost such a statement more than its rows do.
    FAppendRecord.assign(size_t(FAppendRecordSize) * size_t(std::min<qint32>(FAppendSlots, FirstAppendSlots)), '\0');
    // Where SetFieldValue puts each field: the visible definition's bytes, the physical null bit.
    for (qint32 i = 0; i < defs.GetCount(); ++i) {
        const TZORFieldDef* d = defs.GetDef(i);
        // The null bit belongs to the physical field number, eight fields to a byte: physical
        // field 10 has byte 1 and mask 4. The offset and size come from the visible definition.
        const qint32 physical = d->FieldNoReference();
        FAppendPlaces.emplace_back(physical / 8, quint8(1u << (physical % 8)), d->MemoryOffset(), d->MemoryDataSize(),
                                   d->BaseFieldType());
    }
}

// The base has no stored record to offer. Null makes the fill loop fetch the row value by value; a
// node whose row lies in one record can return it with the places of its fields.
const std::vector<TZORRowField>* TZORAOBase::CurrentRowRecord(const char*&) { return nullptr; }

// False tells the fill loop that nothing was appended and the row is still to be stored. A node
// that returns true must have appended it completely.
bool TZORAOBase::AppendCurrentRowFromRecords(const std::vector<std::unique_ptr<TZORVariant>>&) { return false; }

// The reverse of FStoredLinks: with links 2 and 0 stored, link 0 is at position 1 and link 1 gives
// -1, meaning that it has no field in the table.
qint32 TZORAOBase::StoredPosition(qint32 LinkNo) const {
    const auto at = std::find(FStoredLinks.begin(), FStoredLinks.end(), LinkNo);
    return at == FStoredLinks.end() ? -1 : qint32(at - FStoredLinks.begin());
}

void TZORAOBase::FillTableForMaterialize() {
    // The fill loop reads the child a single time from first to last row. A table leaf told so can
    // scan through the cursor with a buffer of its own instead of moving its data set.
    if (FLeftAO && ReadsChildOnce()) FLeftAO->SetReadOnce();
    // The shortcut reports false before it has appended a row, so the loop below can start over on
    // an empty table.
    if (FDistinctApplied && FillDistinctFromStoredRecords()) return;
    const size_t width = FStoredLinks.size();
    std::vector<TZORBaseFieldType> types;
    for (qint32 no : FStoredLinks) types.push_back(AdvancedFieldTypeToBaseFieldType(StoredType(Link(no).FieldType)));
    std::vector<std::unique_ptr<TZORVariant>> values;
    for (size_t i = 0; i < width; ++i) values.push_back(std::make_unique<TZORVariant>());
    std::vector<size_t> distinctAt;
    for (qint32 d : FDistinctFieldsMap) {
        // Distinct fields are turned from link numbers into positions of the value array. One that
        // is not stored has no position and takes no part in the key.
        const qint32 k = StoredPosition(d);
        if (k >= 0) distinctAt.push_back(size_t(k));
    }
    std::unordered_set<QByteArray> seen;
    QByteArray key;
    qint64 rowNo = 0;
    qint64 stored = 0;
    for (First(); !GetEof(); Next()) {
        // rowNo counts rows read and stored counts rows written. With first row 3 and limit 2,
        // rows 1 and 2 are passed over, 3 and 4 are stored, and the loop ends on row 5.
        ++rowNo;
        if (FTopRowCount >= 0 && stored >= FTopRowCount) break;
        if (FFirstRowNo > 0 && rowNo < FFirstRowNo) continue;
        if (!FilterAccepts()) continue;
        if (FDistinctApplied) {
            // The distinct fields decide first, so that a repeated row costs no other reads.
            key.resize(0);  // keeps the buffer for the next row
            for (size_t k : distinctAt) {
                GetFieldValue(values[k].get(), FStoredLinks[k], true, true);
                AppendKey(key, *values[k], types[k]);
            }
            if (seen.contains(key)) continue;
            seen.insert(key);
            // The row is new, so the columns that were not part of the key are fetched now; the
            // key columns already hold their values.
            for (size_t k = 0; k < width; ++k)
                if (std::find(distinctAt.begin(), distinctAt.end(), k) == distinctAt.end())
                    GetFieldValue(values[k].get(), FStoredLinks[k], true, true);
        } else {
            // The quick ways come first: a node that appends from several records itself, then a
            // copy from one record, then value by value. The first two write into the append
            // record and so need direct append.
            if (!FAppendRecord.empty() && AppendCurrentRowFromRecords(values)) {
                ++stored;
                continue;
            }
            const char* record = nullptr;
            const std::vector<TZORRowField>* from = FAppendRecord.empty() ? nullptr : CurrentRowRecord(record);
            if (from) {
                AppendCopiedRecord(record, *from, values);
                ++stored;
                continue;
            }
            for (size_t k = 0; k < width; ++k) GetFieldValue(values[k].get(), FStoredLinks[k], true, true);
        }
        AppendStoredValues(values);
        ++stored;
    }
    FlushAppendRecords();
    // The limit has been used up by the rows stored. It is switched off so that it is not applied
    // a second time to the finished table.
    if (FTopRowCount >= 0) FTopRowCount = -1;
}

char* TZORAOBase::StartAppendRecord() {
    // The record is laid out as the data set's append lays out a new one, and posted by the same
    // cursor call; only the data set's window over its records is left alone, as nothing reads
    // the table before it is filled.
    if (!FAppendTemplate.empty()) {
        // The buffer doubles when the next record does not fit, up to the full batch. One doubling
        // is enough, since the number of pending records grows by one at a time. Growing may move
        // the buffer, so a pointer from an earlier call must not be used again.
        const size_t needed = size_t(FAppendPending + 1) * size_t(FAppendRecordSize);
        if (needed > FAppendRecord.size())
            FAppendRecord.resize(std::min(FAppendRecord.size() * 2, size_t(FAppendSlots) * size_t(FAppendRecordSize)));
        char* slot = FAppendRecord.data() + qsizetype(FAppendPending) * FAppendRecordSize;
        std::memcpy(slot, FAppendTemplate.data(), FAppendTemplate.size());
        return slot;
    }
    TZORCursor* cursor = FResultDataset->Handle();
    char* record = FAppendRecord.data();
    std::fill(FAppendRecord.begin(), FAppendRecord.begin() + FAppendRecordSize, '\0');
    cursor->InternalInitRecord(record, true);
    // A record not yet stored has no position. Its bookmark gets page -1 in four bytes, item 65535
    // in two, and the flag in the byte after them.
    const qint32 noPage = -1;
    const quint16 noItem = 65535;
    std::memcpy(record + cursor->BookmarkOffset(), &noPage, sizeof noPage);
    std::memcpy(record + cursor->BookmarkOffset() + sizeof noPage, &noItem, sizeof noItem);
    record[cursor->BookmarkOffset() + sizeof noPage + sizeof noItem] = char(bfEOF);
    return record;
}

void TZORAOBase::PostAppendRecord() {
    // In batch mode a finished record is merely counted, and its slot stays filled until the batch
    // is full. Errors of the insert can therefore appear several rows later, or in the last flush.
    if (!FAppendTemplate.empty()) {
        if (++FAppendPending == FAppendSlots) FlushAppendRecords();
        return;
    }
    TZORCursor* cursor = FResultDataset->Handle();
    // The cursor posts whatever its current buffer holds, so the append record takes that place
    // for the one call. The old buffer is put back even if posting throws, as the cursor must not
    // keep a pointer into FAppendRecord.
    char* const saved = cursor->FCurrentRecordBuffer;
    cursor->FCurrentRecordBuffer = FAppendRecord.data();
    {
        const auto cleanUp = ZORFinally([&] { cursor->FCurrentRecordBuffer = saved; });
        cursor->InternalPost(true);
    }
    if (cursor->ErrorCode() == 0) {
        cursor->FirstPosition = false;
        cursor->LastPosition = false;
    }
    Check(cursor->ErrorCode(), cursor->ErrorMessage());
}

void TZORAOBase::FlushAppendRecords() {
    // Does nothing when no record waits, so both the fill loop and FinalizeMaterialize may call
    // it.
    if (FAppendPending == 0) return;
    TZORCursor* cursor = FResultDataset->Handle();
    // The count is cleared before the insert: if the insert fails, a later flush does not send the
    // same records again.
    const qint32 count = std::exchange(FAppendPending, 0);
    cursor->InsertRecords(FAppendRecord.data(), count, FAppendRecordSize);
    if (cursor->ErrorCode() == 0) {
        cursor->FirstPosition = false;
        cursor->LastPosition = false;
    }
    Check(cursor->ErrorCode(), cursor->ErrorMessage());
}

namespace {
// One field of a stored source record into the record being appended, as its value would be
// stored: a string of its terminator alone clears the field. The usual fields are numbers: a copy
// of a known size is a move, not a call.
inline void CopyStoredField(char* record, const TZORRowField& to, const TZORRowField& from, const char* source) {
    // For a null the bit is set and the data bytes stay as the new record had them; nothing is
    // copied from the source.
    if (from.IsNull(source)) {
        record[to.NullByte()] = char(quint8(record[to.NullByte()]) | to.NullMask());
        return;
    }
    if (from.Size() <= 1 && IsStringFieldType(to.Type()))
        std::memset(record + to.Offset(), 0, size_t(to.Size()));
    else if (from.Size() == 4)
        std::memcpy(record + to.Offset(), from.Data(source), 4);
    else if (from.Size() == 8)
        std::memcpy(record + to.Offset(), from.Data(source), 8);
    else
        std::memcpy(record + to.Offset(), from.Data(source), size_t(from.Size()));
    // The null bit is cleared explicitly, because the record may start out with it set. With mask
    // 4 the byte 0xFF becomes 0xFB, and the neighbouring fields keep their bits.
    record[to.NullByte()] = char(quint8(record[to.NullByte()]) & quint8(~to.NullMask()));
}
}  // namespace

void TZORAOBase::AppendCopiedRecord(const char* Record, const std::vector<TZORRowField>& From,
                                    const std::vector<std::unique_ptr<TZORVariant>>& Values) {
    // From has one entry for each stored column, in stored order. An entry of size 0 marks a
    // column that cannot be copied as bytes, such as a computed one; it is fetched as a value and
    // written by the cursor into the same record.
    TZORCursor* cursor = FResultDataset->Handle();
    char* record = StartAppendRecord();
    for (size_t k = 0; k < From.size(); ++k) {
        const TZORRowField& from = From[k];
        if (from.Size() == 0) {
            GetFieldValue(Values[k].get(), FStoredLinks[k], true, true);
            cursor->SetFieldValue(Values[k].get(), qint32(k), false, record);
            continue;
        }
        CopyStoredField(record, FAppendPlaces[k], from, Record);
    }
    PostAppendRecord();
}

void TZORAOBase::AppendCopiedFields(const std::vector<const char*>& Records, const std::vector<TZORRowField>& From,
                                    const std::vector<std::unique_ptr<TZORVariant>>& Values) {
    // Works like AppendCopiedRecord, but each column names its own source record, as when one
    // result row is put together from several inputs. A null source pointer sends the column to
    // GetFieldValue, which decides what it holds.
    TZORCursor* cursor = FResultDataset->Handle();
    char* record = StartAppendRecord();
    for (size_t k = 0; k < From.size(); ++k) {
        const TZORRowField& from = From[k];
        const char* source = Records[k];
        if (!source || from.Size() == 0) {
            GetFieldValue(Values[k].get(), FStoredLinks[k], true, true);
            cursor->SetFieldValue(Values[k].get(), qint32(k), false, record);
            continue;
        }
        CopyStoredField(record, FAppendPlaces[k], from, source);
    }
    PostAppendRecord();
}

void TZORAOBase::AppendStoredValues(const std::vector<std::unique_ptr<TZORVariant>>& Values) {
    // Values[k] belongs to stored column k. With direct append the cursor writes them into the
    // append record; otherwise the open data set takes them as an ordinary new row.
    TZORTable* result = FResultDataset.get();
    if (!FAppendRecord.empty()) {
        TZORCursor* cursor = result->Handle();
        char* record = StartAppendRecord();
        for (size_t k = 0; k < Values.size(); ++k) cursor->SetFieldValue(Values[k].get(), qint32(k), false, record);
        PostAppendRecord();
        return;
    }
    result->Append();
    {
        // If a value cannot be set or the row cannot be posted, the started row is cancelled, so
        // the data set is not left in the middle of an append.
        const auto cleanUp = ZOROnThrow([&] { result->Cancel(); });
        for (size_t k = 0; k < Values.size(); ++k) result->SetFieldValue(Values[k].get(), qint32(k));
        result->Post();
    }
}

bool TZORAOBase::FillDistinctFromStoredRecords() {
    // The walk looks at the table's stored records themselves, so it can stand in for the row loop
    // only if the child is a table read once and this node neither filters nor limits the rows.
    if (!FLeftAO || !FLeftAO->IsAOTable() || !ReadsChildOnce() || HasFilter() || FTopRowCount >= 0 ||
        FFirstRowNo > 1)
        return false;
    auto* leaf = static_cast<TZORAOTable*>(FLeftAO.get());
    std::vector<TZORRowField> fields;
    for (qint32 d : FDistinctFieldsMap) {
        const qint32 k = StoredPosition(d);
        if (k < 0) continue;
        const TZORFieldLink& l = Link(FStoredLinks[size_t(k)]);
        TZORRowField f;
        // The value must reach the key as the record holds it: no expression, no conversion.
        if (l.AO != leaf || l.Expr || !leaf->RowField(l.FieldNo, f) ||
            f.Type() != AdvancedFieldTypeToBaseFieldType(StoredType(l.FieldType)))
            return false;
        fields.push_back(f);
    }
    // Without a single stored distinct field there is nothing to compare, and the row loop takes
    // over.
    if (fields.empty()) return false;
    TZORDistinctRowsWalk walk(std::move(fields));
    if (!leaf->WalkStoredRecords(walk)) return false;
    const size_t width = FStoredLinks.size();
    std::vector<std::unique_ptr<TZORVariant>> values;
    for (size_t i = 0; i < width; ++i) values.push_back(std::make_unique<TZORVariant>());
    // The walk yields positions of records, not values. Each chosen record is read again into the
    // leaf's buffer, from which GetFieldValue then fetches the stored columns through the links.
    for (const TZORPageItemID& id : walk.Rows()) {
        leaf->ReadStoredRecord(id);
        for (size_t k = 0; k < width; ++k) GetFieldValue(values[k].get(), FStoredLinks[k], true, true);
        AppendStoredValues(values);
    }
    return true;
}

void TZORAOBase::FinalizeMaterialize() {
    TZORTable* result = FResultDataset.get();
    FlushAppendRecords();
    FAppendRecord.clear();
    FAppendTemplate.clear();
    FAppendRecord.shrink_to_fit();
    FAppendPlaces.clear();
    // Maps link numbers to fields of the table. With links 0, 2 and 3 stored, newNo is 0, -1, 1,
    // 2; the -1 marks a link that has no field.
    std::vector<qint32> newNo(size_t(FieldCount()), -1);
    for (size_t k = 0; k < FStoredLinks.size(); ++k) newNo[size_t(FStoredLinks[k])] = qint32(k);
    const auto projection = [&](QStringList& Names, QStringList& Aliases) {
        // The projection gives the columns in select order by stored name, with their display
        // names as aliases. A column selected twice is listed twice over one stored field.
        for (qint32 no : FResultFieldsOrder) {
            Names << FStoredNames[newNo[size_t(no)]];
            Aliases << Link(no).DisplayName;
        }
    };
    bool projected = false;
    if (!result->Active()) {
        // Filled through a cursor opened ahead: the data set opens on the result's columns,
        // which the cursor keeps while the data set reads its definitions, as for a projection
        // applied to an open data set.
        TZORCursor* cursor = result->Handle();
        // The projection is set on the cursor before the data set opens, so the data set comes up
        // with the right columns and need not be opened a second time.
        if (!FResultFieldsOrder.empty()) {
            QStringList names, aliases;
            projection(names, aliases);
            cursor->ApplyProjection(names, aliases);
            projected = true;
        }
        // A root read only through the cursor leaves it as the projection set it: the query
        // opens its data set over it, as over a table leaf read the same way.
        if (FIsRootAO && FResultReadThroughCursor && !HasSortOrder()) {
            ForgetInputs(newNo, result);
            return;
        }
        // The flag is set just for the opening and taken back even if Open throws.
        cursor->SetSettingProjection(projected);
        const auto settled = ZORFinally([&] { cursor->SetSettingProjection(false); });
        result->Open();
    }
    if (HasSortOrder()) {
        QStringList fields;
        for (const QString& f : FResultIndexFieldsList) {
            // The order was given in the names of links or display names, while the index needs
            // the names of stored fields. The first shown link that matches supplies its stored
            // name; a name without a match is passed on as it is.
            QString name = f;
            for (qint32 i = 0; i < FieldCount(); ++i)
                if (!Link(i).IsHidden && (Same(Link(i).FieldName, f) || Same(Link(i).DisplayName, f))) {
                    if (newNo[size_t(i)] >= 0) name = FStoredNames[newNo[size_t(i)]];
                    break;
                }
            fields << name;
        }
        bool created = false;
        const QString index = result->FindOrCreateIndex(fields, FResultIndexAscDescFieldsList,
                                                        FResultIndexCaseInsFieldsList, created);
        result->SetIndexName(index);
    }
    if (!FResultFieldsOrder.empty() && !projected) {
        QStringList names, aliases;
        projection(names, aliases);
        result->ApplyProjection(names, aliases);
    }
    // The table is placed on its first row and then becomes the node's source. ForgetInputs comes
    // last, because the projection and the index names above still need the links as they were.
    result->First();
    ForgetInputs(newNo, result);
}

void TZORAOBase::ForgetInputs(const std::vector<qint32>& StoredAt, TZORTable* Result) {
    for (qint32 i = 0; i < FieldCount(); ++i) {
        TZORFieldLink& l = *FFieldLinks[size_t(i)];
        // Expressions and child pointers are dropped before the child itself is released at the
        // end, so that no link points at a destroyed node.
        l.Expr.reset();
        l.AO = nullptr;
        l.IsExpression = false;
        // Links keep their numbers, so field numbers handed out earlier stay valid. One that was
        // stored now reads from the result table in its stored type; the others lose their source,
        // and GetFieldValue raises an error for them.
        if (StoredAt[size_t(i)] >= 0) {
            l.Dataset = Result;
            l.FieldNo = StoredAt[size_t(i)];
            l.FieldType = StoredType(l.FieldType);
        } else {
            l.Dataset = nullptr;
            l.FieldNo = -1;
        }
    }
    FIsMaterialized = true;
    FFilterExpr.reset();
    FLeftAO.reset();
}

// ---- reading a child once in its sort order -----------------------------------------------------------

bool TZORAOBase::ExecuteForSortedStream(TZORAO*, TZORExprCursor*, TZORSortedStream&) { return false; }

// False means that the current row has no stored record behind it that could decide between equal
// sort keys. The table leaf gives the position while it scans.
bool TZORAOBase::CurrentRecordID(TZORPageItemID&) { return false; }

void TZORAOBase::FillSortedStream(TZORSortedStream& Stream, bool StoredTypes) {
    // Turns the names of the sort order into link numbers and key types, four lists that run
    // parallel. With StoredTypes the keys are compared in the type a result table would give them,
    // so an automatic number counts as a plain one.
    Stream.KeyLinks.clear();
    Stream.KeyTypes.clear();
    Stream.Descending.clear();
    Stream.CaseInsensitive.clear();
    for (qsizetype n = 0; n < FResultIndexFieldsList.size(); ++n) {
        const QString& f = FResultIndexFieldsList[n];
        qint32 found = -1;
        for (qint32 i = 0; i < FieldCount() && found < 0; ++i)
            if (!Link(i).IsHidden && (Same(Link(i).FieldName, f) || Same(Link(i).DisplayName, f))) found = i;
        if (found < 0) throw EZORException(10305, QStringLiteral("Cannot find field %s"), {f});
        const TZORAdvancedFieldType type = StoredTypes ? StoredType(Link(found).FieldType) : Link(found).FieldType;
        Stream.KeyLinks.push_back(found);
        Stream.KeyTypes.push_back(AdvancedFieldTypeToBaseFieldType(type));
        Stream.Descending.push_back(Same(FResultIndexAscDescFieldsList.value(n), QStringLiteral("DESC")));
        Stream.CaseInsensitive.push_back(Same(FResultIndexCaseInsFieldsList.value(n), QStringLiteral("NO_CASE")));
    }
}

// ---- the table leaf ---------------------------------------------------------------------------------

TZORAOTable::TZORAOTable(const QString& TableName, std::unique_ptr<TZORTable> Table,
                         std::unique_ptr<TZORDatabase> Database, const QString& Alias, bool CursorOnly)
    : TZORAOBase(nullptr, Alias, TableName, Table->SessionName()), FDatabase(std::move(Database)) {
    FIsAOTable = true;
    FCursorOnly = CursorOnly;
    // The base has already read the session name from Table in the initialiser list, so the table
    // can be moved now.
    FResultDataset = std::move(Table);
    if (FDatabase) FResultDataset->SetDisableTempFiles(FDatabase->DisableTempFiles());
    FDisableTempFiles = FResultDataset->DisableTempFiles();
    try {
        // In the cursor-only case the data set stays closed and the node reads through the bare
        // cursor. Other methods test Active() to learn which of the two they have.
        if (FCursorOnly) {
            FResultDataset->OpenCursorAhead();
            ReadFirstThroughCursor();
        } else {
            FResultDataset->Open();
        }
    } catch (const std::exception& e) {
        QString message = QString::fromLocal8Bit(e.what());
        // The engine's own exception carries its message as a QString, which is preferred to the
        // converted text of what(). The new error adds the table's name to it.
        if (const auto* z = dynamic_cast<const EZORException*>(&e)) message = z->Message();
        throw EZORException(10303, QStringLiteral("Error on opening table \"%s\" (InMemory = %d) in SQL query: %s"),
                            {TableName, int(FResultDataset->InMemory()), message});
    }
    const TZORFieldDefs& defs = FResultDataset->Handle()->FieldDefs();
    FFieldLinks.reserve(FFieldLinks.size() + size_t(defs.GetCount()));
    // There is one link for each physical field and in the same order, so link i stands for field
    // i. They start hidden; FieldExists reveals the ones the statement names.
    for (qint32 i = 0; i < defs.GetCount(); ++i) {
        const TZORFieldDef* d = defs.ReadDef(i);
        auto l = std::make_unique<TZORFieldLink>();
        l->FieldName = d->Name();
        l->Dataset = FResultDataset.get();
        l->FieldNo = i;
        l->FieldType = d->AdvancedFieldType();
        l->FieldSize = d->FieldSize();
        l->BLOBCompressionAlgorithm = ConvertZORCompressionAlgorithmToCompressionAlgorithm(d->BLOBCompressionAlgorithm());
        l->BLOBCompressionMode = d->BLOBCompressionMode();
        l->BLOBBlockSize = d->BLOBBlockSize();
        l->IsHidden = true;
        FFieldLinks.push_back(std::move(l));
    }
}

void TZORAOTable::ReadFirstThroughCursor() {
    TZORCursor* cursor = FResultDataset->Handle();
    // The buffer is allocated once and used again when Execute positions the cursor anew. It has
    // to be the cursor's current buffer before the first read, as the record is delivered into it.
    if (!FCursorBuffer) FCursorBuffer = cursor->AllocateRecordBuffer();
    cursor->FCurrentRecordBuffer = FCursorBuffer;
    cursor->InternalFirst();
    // Only a read error is raised. An empty table is a normal result and passes.
    if (cursor->GetRecordBuffer(grmNext) == grrError)
        throw EZORException(10026, QStringLiteral("Cannot retrieve record"));
}

TZORAOTable::~TZORAOTable() {
    // The scan is ended first, as that puts the cursor's earlier buffer back in place; the checks
    // below then see the buffer the leaf itself had installed.
    EndScan();
    if (FResultDataset) {
        if (TZORCursor* cursor = FResultDataset->Handle()) {
            if (FCursorBuffer) {
                if (cursor->FCurrentRecordBuffer == FCursorBuffer) cursor->FCurrentRecordBuffer = nullptr;
                cursor->FreeRecordBuffer(FCursorBuffer);
            }
            // The cursor merely refers to the filter, which belongs to this node. The reference is
            // removed here, before the filter is destroyed.
            if (cursor->SQLFilterExpression() == FFilterExpr.get()) cursor->SetSQLFilterExpression(nullptr);
            if (TableLocked) {
                try {
                    cursor->UnlockTable(ltS, true);
                } catch (...) {
                }
            }
        }
        // The data set is closed and destroyed before the database it may use. Failures on the way
        // are swallowed, since a destructor must not throw.
        try {
            FResultDataset->Close();
        } catch (...) {
        }
    }
    FResultDataset.reset();
    FDatabase.reset();
}

qint32 TZORAOTable::FieldExists(const QString& FieldName, const QString& TableName, bool SkipHidden,
                                std::vector<qint32>* ColumnNumbers, bool DoNotReveal, bool Reveal) {
    // A table answers to its name or its alias. Once that is settled the base is asked without a
    // table name, so it does not compare it again for each field.
    if (!TableName.isEmpty() && !Same(TableName, FTableName) && !Same(TableName, FTableAlias)) return 0;
    if (ZORSQLIsAllFields(FieldName)) {
        const qint32 count = FieldCount();
        if (Reveal && !DoNotReveal)
            for (qint32 i = 0; i < count; ++i) FFieldLinks[size_t(i)]->IsHidden = false;
        if (ColumnNumbers)
            for (qint32 i = 0; i < count; ++i) ColumnNumbers->push_back(i);
        // "*" counts the table's whole list of fields, hidden ones included and whatever
        // SkipHidden says, because the links of a leaf are hidden until something asks for them.
        return count;
    }
    return TZORAOBase::FieldExists(FieldName, QString(), SkipHidden, ColumnNumbers, DoNotReveal, Reveal);
}

void TZORAOTable::SetResultFields(TZORSelectList& SelectList, bool Distinct) {
    if (SelectList.empty()) {
        TZORAOBase::SetResultFields(SelectList, Distinct);
        return;
    }
    bool allFields = false;
    // The table names are checked before the base method runs, so a wrong reference raises an
    // error before any field has been revealed.
    for (const TZORSQLSelectItem& item : SelectList) {
        if (!item.TableName.isEmpty() && !Same(item.TableName, FTableName) && !Same(item.TableName, FTableAlias))
            throw EZORException(30327,
                                QStringLiteral("Invalid table name in reference. Table name = %s, table alias = %s, "
                                               "tname = %s"),
                                {FTableName, FTableAlias, item.TableName});
        allFields = allFields || item.AllFields;
    }
    TZORAOBase::SetResultFields(SelectList, Distinct);
    // A list containing "*" needs no projection here. Otherwise the columns are narrowed to the
    // chosen ones, in select order and under their pseudonyms.
    if (allFields) return;
    // Without a data set of its own only the cursor shows the columns: the query's data set
    // opens over it. A cursor that shows its stored list, asked for every stored field in place
    // under its own name, already shows what it is asked for.
    const bool cursorOnly = FCursorOnly && !FResultDataset->Active();
    if (cursorOnly) {
        TZORCursor* cursor = FResultDataset->Handle();
        const auto field = [&](qint32 i) {
            const TZORSQLSelectItem& item = SelectList[size_t(i)];
            // The pair holds pointers to strings inside SelectList, so the comparison copies no
            // names. They are good for the duration of the call.
            return std::pair(&item.FieldName, item.Pseudonym.isEmpty() ? &item.FieldName : &item.Pseudonym);
        };
        if (cursor->VisibleFieldDefs().SharesDefinitionsWith(cursor->FieldDefs()) &&
            cursor->IsStoredProjection(qint32(SelectList.size()), field))
            return;
    }
    QStringList names, aliases;
    names.reserve(qsizetype(SelectList.size()));
    aliases.reserve(qsizetype(SelectList.size()));
    for (const TZORSQLSelectItem& item : SelectList) {
        names << item.FieldName;
        aliases << (item.Pseudonym.isEmpty() ? item.FieldName : item.Pseudonym);
    }
    if (cursorOnly)
        FResultDataset->Handle()->ApplyProjection(names, aliases);
    else
        FResultDataset->ApplyProjection(names, aliases);
}

void TZORAOTable::Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    FIsRootAO = IsRoot;
    TZORTable* table = FResultDataset.get();
    // An order or a distinct view is set through the data set.
    if ((HasSortOrder() || FDistinctApplied) && !table->Active()) table->Open();
    if (HasSortOrder()) {
        bool created = false;
        const QString index = table->FindOrCreateIndex(FResultIndexFieldsList, FResultIndexAscDescFieldsList,
                                                       FResultIndexCaseInsFieldsList, created);
        table->SetIndexName(index);
    }
    if (FDistinctApplied) {
        // The distinct view's key starts with the sort fields, so its rows come out in the wanted
        // order, and the other distinct fields follow in ascending order. Sorting by City
        // descending with City and Name distinct gives City DESC, Name ASC.
        QStringList fields = FResultIndexFieldsList;
        QStringList ascDesc = FResultIndexAscDescFieldsList;
        QStringList caseIns = FResultIndexCaseInsFieldsList;
        for (const QString& f : FDistinctFields)
            if (!fields.contains(f, Qt::CaseInsensitive)) {
                fields << f;
                ascDesc << QStringLiteral("ASC");
                caseIns << QStringLiteral("CASE");
            }
        table->ApplyDistinct(fields, ascDesc, caseIns);
        // The view now supplies the order itself. With the lists empty HasSortOrder no longer
        // reports an order still to be made.
        FResultIndexFieldsList.clear();
        FResultIndexAscDescFieldsList.clear();
        FResultIndexCaseInsFieldsList.clear();
    }
    if (FFilterExpr && !FFilterExpr->IsEmpty()) {
        TZORCursor* cursor = table->Handle();
        // The expression is bound to the cursor first and handed to it afterwards. What the cursor
        // had prepared before the filter came is then dropped, so that later reads take the filter
        // into account.
        FFilterExpr->AssignCursor(cursor, ParentQueryAO, ParentCursor);
        FFilterExpr->SetConstantsFixed(true);
        cursor->SetSQLFilterExpression(FFilterExpr.get());
        cursor->ForgetPreparedSearches();
        cursor->DisableRecordBitmap();
        // A join asks a filtered input's search how it would read (making the search without
        // running it) and then reads the input from its first row: a read here would only step
        // the index to the first row the filter takes. It is left out for a filter answered from
        // the record's bytes, which no record can make fail, so that the filter's errors come
        // when and where they came.
        if (FFirstReadByParent && table->Active()) {
            TZORCompiledFilter compiled;
            if (compiled.Compile(*FFilterExpr)) {
                FFilterCannotFail = true;
                return;
            }
        }
        // The constructor left the table on its first row without a filter. It is positioned again
        // so that the current row is one the filter accepts.
        if (table->Active())
            table->First();
        else
            ReadFirstThroughCursor();
    }
}

void TZORAOTable::EndScan() {
    FBatching = false;
    // Assigning new vectors gives the batch's memory back; clear() would keep it for as long as
    // the node lives.
    FBatch = std::vector<char>();
    FBatchIDs = std::vector<TZORPageItemID>();
    if (!FScanBuffer) return;
    if (TZORCursor* cursor = FResultDataset ? FResultDataset->Handle() : nullptr) {
        // The saved buffer is put back only if the scan's own buffer is still installed, so a
        // buffer set by somebody else in the meantime is left alone. Afterwards a null FScanBuffer
        // sends GetFieldValue back to the data set.
        if (cursor->FCurrentRecordBuffer == FScanBuffer) cursor->FCurrentRecordBuffer = FSavedBuffer;
        cursor->FreeRecordBuffer(FScanBuffer);
        if (FWalkBuffer) cursor->FreeRecordBuffer(FWalkBuffer);
    }
    FScanBuffer = nullptr;
    FWalkBuffer = nullptr;
    FSavedBuffer = nullptr;
    FScanEof = true;
}

namespace {

// Copies the records a walk shows into a batch until it holds Most of them.
class TBatchWalk : public TZORRecordWalkTest {
public:
    TBatchWalk(std::vector<char>& Records, std::vector<TZORPageItemID>& IDs, size_t RecordSize, size_t Most)
        : FRecords(Records), FIDs(IDs), FRecordSize(RecordSize), FMost(Most) {}
    bool Accept(char* RecordBuffer, const TZORPageItemID& RecordID) override {
        // The record goes to the slot given by the number of positions so far, so the third one
        // starts at twice the record size. FRecords must already have room for FMost records.
        // Returning true once that number is reached ends the walk.
        std::memcpy(FRecords.data() + FIDs.size() * FRecordSize, RecordBuffer, FRecordSize);
        FIDs.push_back(RecordID);
        return FIDs.size() >= FMost;
    }

private:
    std::vector<char>& FRecords;
    std::vector<TZORPageItemID>& FIDs;
    size_t FRecordSize;
    size_t FMost;
};

// Records a batch holds: enough that the walk's lock and its step to the first record cost little
// per record, few enough that the batch stays small.
constexpr size_t BatchRecords = 512;

}  // namespace

bool TZORAOTable::CanReadInBatches() const {
    TZORCursor* cursor = FResultDataset->Handle();
    auto* local = dynamic_cast<TZORLocalCursor*>(cursor);
    // A batch is filled by walking the stored records in physical order. A filter, a restricted
    // view or an index would choose or order the rows differently, so those reads go through the
    // cursor one by one.
    if (!FReadOnce || !FReadInBatches || HasFilter() || !local || !local->TableData() ||
        cursor->IsViewRestricted() || cursor->IndexID() != -1)
        return false;
    const TZORFieldDefs& defs = cursor->FieldDefs();
    for (qint32 i = 0; i < defs.GetCount(); ++i)
        if (IsBLOBFieldType(defs.GetDef(i)->AdvancedFieldType()) || IsBLOBFieldType(defs.GetDef(i)->BaseFieldType()))
            return false;
    return true;
}

bool TZORAOTable::FillBatch(const TZORPageItemID* After) {
    TZORCursor* cursor = FResultDataset->Handle();
    auto* local = static_cast<TZORLocalCursor*>(cursor);
    const size_t size = size_t(cursor->RecordBufferSize());
    // The walk reads into a buffer of its own, so the row shown in FScanBuffer is not overwritten
    // while the next batch is fetched.
    if (!FWalkBuffer) FWalkBuffer = cursor->AllocateRecordBuffer();
    FBatch.resize(BatchRecords * size);
    FBatchIDs.clear();
    FBatchIDs.reserve(BatchRecords);
    FBatchPos = 0;
    TBatchWalk walk(FBatch, FBatchIDs, size, BatchRecords);
    const TZORPageItemID after = After ? *After : TZORPageItemID();
    if (!local->TableData()->WalkStoredRecords(cursor, FWalkBuffer, walk, After ? &after : nullptr)) {
        // A refused walk leaves an empty batch that is marked as the last, so ShowBatchRow reports
        // the end and Next does not try again.
        FBatchIDs.clear();
        FBatchEnd = true;
        return false;
    }
    // A batch that is not full must be the last one. 1000 records come as 512 and 488; 1024 come
    // as two full batches and an empty third, which ends the scan.
    FBatchEnd = FBatchIDs.size() < BatchRecords;
    return true;
}

void TZORAOTable::ShowBatchRow() {
    if (FBatchPos >= FBatchIDs.size()) {
        FScanEof = true;
        return;
    }
    TZORCursor* cursor = FResultDataset->Handle();
    const size_t size = size_t(cursor->RecordBufferSize());
    // The record is copied to where a read by the cursor would have put it, and the cursor's
    // position is set to match. GetFieldValue and CurrentRecordID therefore need not know that
    // batches are in use.
    std::memcpy(FScanBuffer, FBatch.data() + FBatchPos * size, size);
    const TZORPageItemID& id = FBatchIDs[FBatchPos];
    // The bookmark the cursor's read leaves in the buffer: the record's position, no flag.
    if (qint32(size) >= cursor->BookmarkOffset() + 7) {
        std::memcpy(FScanBuffer + cursor->BookmarkOffset(), &id.PageNo, sizeof id.PageNo);
        std::memcpy(FScanBuffer + cursor->BookmarkOffset() + 4, &id.PageItemNo, sizeof id.PageItemNo);
        FScanBuffer[cursor->BookmarkOffset() + 6] = 0;
    }
    cursor->CurrentRecordID = id;
    cursor->FirstPosition = false;
    cursor->LastPosition = false;
    FScanEof = false;
}

void TZORAOTable::First() {
    // The rows come from one of three sources: a gathered list of record positions, the data set,
    // or a scan through the cursor. Next and GetEof have to test for them in the same order.
    if (FGathering) {
        FGatheredAt = 0;
        if (FGathered.empty())
            FScanEof = true;
        else
            ReadStoredRecord(FGathered.front());
        return;
    }
    if (!FReadOnce && !FCursorSteps) {
        TZORAOBase::First();
        return;
    }
    TZORCursor* cursor = FResultDataset->Handle();
    // The cursor's buffer is saved only when the scan buffer is created. A second First would
    // otherwise save the scan buffer itself, and EndScan would put back a buffer it is about to
    // free.
    if (!FScanBuffer) {
        FScanBuffer = cursor->AllocateRecordBuffer();
        FSavedBuffer = cursor->FCurrentRecordBuffer;
    }
    cursor->FCurrentRecordBuffer = FScanBuffer;
    FBatching = CanReadInBatches();
    if (FBatching) {
        // A table that cannot be read now shows no rows, as a refused read of the first one does.
        FillBatch(nullptr);
        ShowBatchRow();
        return;
    }
    cursor->InternalFirst();
    FScanEof = cursor->GetRecordBuffer(grmNext) != grrOK;
    SkipRejectedRows();
}

void TZORAOTable::Next() {
    if (FGathering) {
        if (FGatheredAt >= FGathered.size()) return;
        if (++FGatheredAt < FGathered.size())
            ReadStoredRecord(FGathered[FGatheredAt]);
        else
            FScanEof = true;
        return;
    }
    if (!FReadOnce && !FCursorSteps) {
        TZORAOBase::Next();
        return;
    }
    // Next before First, or after the end, has no effect. For batches this also keeps the position
    // from moving on past the last record.
    if (!FScanBuffer || FScanEof) return;
    if (FBatching) {
        if (++FBatchPos >= FBatchIDs.size() && !FBatchEnd) {
            // The position is copied out because FillBatch empties FBatchIDs before it looks at
            // its argument; a pointer into the list would no longer be valid. A batch not marked
            // as the last is full, so back() exists.
            const TZORPageItemID last = FBatchIDs.back();
            FillBatch(&last);
        }
        ShowBatchRow();
        return;
    }
    FScanEof = FResultDataset->Handle()->GetRecordBuffer(grmNext) != grrOK;
    SkipRejectedRows();
}

bool TZORAOTable::GetEof() {
    if (FGathering) return FGatheredAt >= FGathered.size();
    if (!FReadOnce && !FCursorSteps) return TZORAOBase::GetEof();
    return !FScanBuffer || FScanEof;
}

void TZORAOTable::GetFieldValue(TZORVariant* Value, qint32 ColumnNo, bool AllowHidden, bool Unused) {
    // Without a scan the data set's current row is read. During a scan the value is taken from the
    // scan buffer, which the data set knows nothing about.
    if (!FScanBuffer) {
        TZORAOBase::GetFieldValue(Value, ColumnNo, AllowHidden, Unused);
        return;
    }
    CheckFieldNo(ColumnNo, 10307);
    Value->SetNull();
    const TZORFieldLink& l = Link(ColumnNo);
    if (l.IsHidden && !AllowHidden)
        throw EZORException(10310, HiddenFieldMessage, {FTableName, l.FieldName, l.DisplayName, ColumnNo});
    // After the last row the value stays null, as it does for an empty data set in the base
    // method.
    if (FScanEof) return;
    TZORCursor* cursor = FResultDataset->Handle();
    const TZORFieldDefs& defs = cursor->FieldDefs();
    if (l.FieldNo < 0 || l.FieldNo >= defs.GetCount())
        throw EZORException(10017, QStringLiteral("Invalid field number %d"), {l.FieldNo});
    const TZORFieldDef* def = defs.GetDef(l.FieldNo);
    if (IsBLOBFieldType(def->AdvancedFieldType())) {
        // The record does not carry the BLOB's content in its field, so it is read separately and
        // whole. Empty content becomes a null of the field's type.
        const QByteArray bytes = cursor->ReadWholeBlob(l.FieldNo, FScanBuffer);
        if (bytes.isEmpty())
            Value->SetNull(def->BaseFieldType());
        else
            Value->SetData(bytes.constData(), qint32(bytes.size()), def->BaseFieldType(), true);
        return;
    }
    cursor->GetFieldValue(Value, l.FieldNo, true);
}

bool TZORAOTable::SortedStreamKeys(const TZORSortedStream& Stream, std::vector<TZORRowField>& Keys) const {
    // The places found are usable only if the result is true. On false, Keys may hold the places
    // of just the first few keys, and the caller has to compare values instead.
    bool whole = Stream.TiesByRecordID;
    for (size_t k = 0; whole && k < Stream.KeyLinks.size(); ++k) {
        TZORRowField f;
        whole = RowField(Stream.KeyLinks[k], f) && f.Type() == Stream.KeyTypes[k];
        Keys.push_back(f);
    }
    return whole;
}

const char* TZORAOTable::DataSetRecord() { return FResultDataset->CurrentRecordBytes(); }

bool TZORAOTable::RowField(qint32 LinkNo, TZORRowField& Field) const {
    if (LinkNo < 0 || LinkNo >= FieldCount()) return false;
    const TZORFieldLink& l = Link(LinkNo);
    // Only a link that leads straight to this table's field can be read from the record's bytes.
    // BLOBs and fields without bytes in the record are refused further down.
    if (l.Dataset != FResultDataset.get() || l.AO || l.Expr) return false;
    const TZORFieldDefs& defs = FResultDataset->Handle()->FieldDefs();
    if (l.FieldNo < 0 || l.FieldNo >= defs.GetCount()) return false;
    const TZORFieldDef* def = defs.GetDef(l.FieldNo);
    if (IsBLOBFieldType(def->AdvancedFieldType()) || IsBLOBFieldType(def->BaseFieldType()) ||
        def->MemoryDataSize() <= 0)
        return false;
    // The null bit follows the physical field number: field 9 has byte 1 and mask 2. Size and
    // offset describe the data inside the record buffer.
    Field = TZORRowField(l.FieldNo / 8, quint8(1u << (l.FieldNo % 8)), def->MemoryOffset(), def->MemoryDataSize(),
                         def->BaseFieldType());
    return true;
}

bool TZORAOTable::WalkStoredRecords(TZORRecordWalkTest& Test) {
    // Only a plain read in physical order is the same as a walk over the stored records: a filter,
    // range, distinct view or index of the cursor would choose or order the rows differently.
    TZORCursor* cursor = FResultDataset->Handle();
    auto* local = dynamic_cast<TZORLocalCursor*>(cursor);
    if (!FReadOnce || HasFilter() || !local || !local->TableData() || cursor->IsViewRestricted() ||
        cursor->IndexID() != -1)
        return false;
    // The walk gets a buffer of its own, freed even on an exception, so a scan in progress keeps
    // its row. The return value tells whether the records were walked at all; on false the caller
    // must read the rows another way.
    char* buffer = cursor->AllocateRecordBuffer();
    bool walked = false;
    {
        const auto cleanUp = ZORFinally([&] { cursor->FreeRecordBuffer(buffer); });
        walked = local->TableData()->WalkStoredRecords(cursor, buffer, Test);
    }
    return walked;
}

// Goes straight to a record whose position an earlier walk has found. It installs the same scan
// buffer as First, so GetFieldValue reads the record as if a scan had reached it.
void TZORAOTable::ReadStoredRecord(const TZORPageItemID& RecordID) {
    TZORCursor* cursor = FResultDataset->Handle();
    if (!FScanBuffer) {
        FScanBuffer = cursor->AllocateRecordBuffer();
        FSavedBuffer = cursor->FCurrentRecordBuffer;
    }
    cursor->FCurrentRecordBuffer = FScanBuffer;
    cursor->CurrentRecordID = RecordID;
    cursor->FirstPosition = false;
    cursor->LastPosition = false;
    FScanEof = cursor->GetRecordBuffer(grmCurrent) != grrOK;
    // The position came from the table itself, so a record that cannot be read is an error here
    // and not the end of the rows.
    if (FScanEof) throw EZORException(20170, QStringLiteral("Cannot retrieve record for index"));
}

bool TZORAOTable::CurrentRecordID(TZORPageItemID& RecordID) {
    // There is a position only during a scan that stands on a row; before it and after the end the
    // answer is false.
    if (!FScanBuffer || FScanEof) return false;
    RecordID = FResultDataset->Handle()->CurrentRecordID;
    return true;
}

bool TZORAOTable::ExecuteForSortedStream(TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor,
                                         TZORSortedStream& Stream) {
    // An index that already holds the order is read as it is; a distinct view needs its index.
    if (!HasSortOrder() || FDistinctApplied) return false;
    // If a fitting index exists, reading through it costs no sorting, so the caller is sent to the
    // normal way. The refusals in this method come before Execute is called, so the caller can
    // still run the node normally.
    if (FResultDataset->IndexExists(FResultIndexFieldsList, FResultIndexAscDescFieldsList,
                                    FResultIndexCaseInsFieldsList))
        return false;
    // The order is the one an index on the table would give: by the physical fields the names
    // stand for, equal keys by the stored record's position.
    Stream = TZORSortedStream();
    const TZORFieldDefs& defs = FResultDataset->Handle()->FieldDefs();
    for (qsizetype n = 0; n < FResultIndexFieldsList.size(); ++n) {
        const QString& f = FResultIndexFieldsList[n];
        qint32 found = -1;
        // Field names are searched through the whole list before any display name is considered,
        // so a pseudonym that equals another column's real name does not take its place.
        for (qint32 i = 0; i < FieldCount() && found < 0; ++i)
            if (Same(Link(i).FieldName, f)) found = i;
        for (qint32 i = 0; i < FieldCount() && found < 0; ++i)
            if (Same(Link(i).DisplayName, f)) found = i;
        if (found < 0 || Link(found).FieldNo < 0 || Link(found).FieldNo >= defs.GetCount()) return false;
        Stream.KeyLinks.push_back(found);
        Stream.KeyTypes.push_back(defs.GetDef(Link(found).FieldNo)->BaseFieldType());
        Stream.Descending.push_back(Same(FResultIndexAscDescFieldsList.value(n), QStringLiteral("DESC")));
        Stream.CaseInsensitive.push_back(Same(FResultIndexCaseInsFieldsList.value(n), QStringLiteral("NO_CASE")));
    }
    Stream.TiesByRecordID = true;
    const QStringList fields = FResultIndexFieldsList;
    const QStringList ascDesc = FResultIndexAscDescFieldsList;
    const QStringList caseIns = FResultIndexCaseInsFieldsList;
    // Execute would build an index for the order. With the lists empty it just sets the filter and
    // positions the table; the lists are restored afterwards, on an exception too, and the caller
    // sorts by the keys in Stream.
    FResultIndexFieldsList.clear();
    FResultIndexAscDescFieldsList.clear();
    FResultIndexCaseInsFieldsList.clear();
    {
        const auto cleanUp = ZORFinally([&] {
            FResultIndexFieldsList = fields;
            FResultIndexAscDescFieldsList = ascDesc;
            FResultIndexCaseInsFieldsList = caseIns;
        });
        Execute(false, ParentQueryAO, ParentCursor);
    }
    SetReadOnce();
    return true;
}

bool TZORAOTable::OpenTables() {
    try {
        // A cursor-only leaf counts as open when it has a cursor, although its data set is not
        // active. Failure is reported as false and not as an exception.
        if (!FResultDataset->Active() && !(FCursorOnly && FResultDataset->Handle())) FResultDataset->Open();
        return true;
    } catch (const std::exception&) {
        try {
            FResultDataset->Close();
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
        return false;
    }
}

bool TZORAOTable::LockTables() {
    TZORCursor* cursor = FResultDataset->Handle();
    if (!cursor) return false;
    if (!cursor->LockTable(ltS, 2, 20, true)) return false;
    // The flag records that a lock is held, so UnlockTables and the destructor release it once,
    // and only after it was granted.
    TableLocked = true;
    return true;
}

void TZORAOTable::UnlockTables() {
    if (!TableLocked) return;
    // Cleared before the call, so that the destructor does not unlock a second time if this call
    // throws.
    TableLocked = false;
    if (TZORCursor* cursor = FResultDataset->Handle()) cursor->UnlockTable(ltS, true);
}

// ---- expression and TOP nodes -------------------------------------------------------------------------

TZORAOTableExpr::TZORAOTableExpr(std::unique_ptr<TZORAOBase> Child)
    : TZORAOBase(std::move(Child), QString(), QString(), QString()) {
    // The base was given an empty session name, so it is taken from the child here: from its data
    // set if there is one, otherwise from the node. The result table is created in that session.
    FSessionName = FLeftAO->ResultDataset() ? FLeftAO->ResultDataset()->SessionName() : FLeftAO->SessionName();
    FIsMaterialized = false;
    LinkChildColumns(false);
}

bool TZORAOTableExpr::ExecuteForSortedStream(TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor,
                                             TZORSortedStream& Stream) {
    // The order is left to the reader only if there is one and neither DISTINCT nor a limit has to
    // be applied here. The test stands before the child is run, so after false the normal Execute
    // still runs it once.
    if (!HasSortOrder() || FDistinctApplied || FTopRowCount >= 0) return false;
    // What materialising would do, short of writing the rows: the reader applies the filter and
    // computes the columns row by row. Equal keys keep the order the rows arrive in, as the
    // index over a freshly filled result table keeps them.
    FIsRootAO = false;
    if (FFilterExpr) FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
    FLeftAO->Execute(false, ParentQueryAO, ParentCursor);
    FLeftAO->SetReadOnce();
    // The sort keys are looked up by field name, so the final names must be in place before
    // FillSortedStream searches for them.
    SetFieldNames();
    Stream = TZORSortedStream();
    FillSortedStream(Stream, true);
    Stream.TiesByRecordID = false;
    return true;
}

void TZORAOTableExpr::SetTopRowCount(qint64 FirstRowNo, qint64 TopRowCount) {
    const qint64 before = FTopRowCount;
    TZORAOBase::SetTopRowCount(FirstRowNo, TopRowCount);
    if (FTopRowCount != before || TopRowCount >= 0) FLeftAO->SetTopRowCount(FirstRowNo, TopRowCount);
}

TZORAOSQLTopRowCount::TZORAOSQLTopRowCount(std::unique_ptr<TZORAOBase> Child)
    : TZORAOBase(std::move(Child), QString(), QString(), QString()) {
    FSessionName = FLeftAO->ResultDataset() ? FLeftAO->ResultDataset()->SessionName() : FLeftAO->SessionName();
    FIsMaterialized = false;
    // Fields that the child hides get no link here, so they cannot reach the limited result.
    LinkChildColumns(true);
}

void TZORAOSQLTopRowCount::SetTopRowCount(qint64 FirstRowNo, qint64 TopRowCount) {
    TZORAOBase::SetTopRowCount(FirstRowNo, TopRowCount);
    FLeftAO->SetTopRowCount(FirstRowNo, TopRowCount);
}

namespace {

// One row the bounded selection keeps: its sort keys, what decides between equal keys, and the
// values it stores.
struct TSelectedRow {
    std::vector<std::unique_ptr<TZORVariant>> Keys;
    TZORPageItemID RecordID;
    // The number of the accepted row, counted from 0. It decides between equal keys when the child
    // has no stored records to compare; RecordID is filled in only when it has.
    qint64 Arrival = 0;
    std::vector<std::unique_ptr<TZORVariant>> Values;
};

// Compares two key values as the index would: nulls before every value, then by value.
int CompareKey(const TZORVariant& A, const TZORVariant& B, TZORBaseFieldType Type, bool CaseInsensitive) {
    // Two nulls are equal, and a null comes before any value. The caller turns the sign for a
    // descending key, so nulls come last there.
    const bool nullA = A.GetIsNull(), nullB = B.GetIsNull();
    if (nullA || nullB) return nullA == nullB ? 0 : (nullA ? -1 : 1);
    return CompareValueBuffersForOrder(A.Data(), B.Data(), Type, Type, false, false, -1, CaseInsensitive);
}

}  // namespace

void TZORAOSQLTopRowCount::Execute(bool IsRoot, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    // The selection has to hold the rows that are skipped as well: first row 11 with limit 10
    // means sorting out the best 20 and writing the last 10 of them.
    const qint64 skip = std::max<qint64>(FFirstRowNo, 1) - 1;
    TZORSortedStream stream;
    // ExecuteForSortedStream stands last because it runs the child. If one of the cheaper tests
    // decides, or it returns false, the base method executes the child; if it returns true, the
    // child has been run and must not be run again.
    if (FTopRowCount < 0 || skip + FTopRowCount > MaxSelectedRows || !FLeftAO->HasSortOrder() ||
        !FLeftAO->ExecuteForSortedStream(ParentQueryAO, ParentCursor, stream)) {
        TZORAOBase::Execute(IsRoot, ParentQueryAO, ParentCursor);
        return;
    }
    FIsRootAO = IsRoot;
    SetFieldNames();
    // These are the steps of DoMaterialize with a filling of their own. FOpenAfterFilling stays
    // false, so the data set is opened as soon as the table has been created.
    CreateTableForMaterialize();
    FillFromSortedStream(stream);
    FinalizeMaterialize();
}

bool TZORAOSQLTopRowCount::FillFromStoredRecords(const TZORSortedStream& Stream) {
    // Comparing stored bytes is possible only for a table leaf whose equal keys are ordered by
    // record position, and only if the record holds every key in the type to be compared.
    // Otherwise FillFromSortedStream goes on with values, and nothing has been written yet.
    if (!Stream.TiesByRecordID || !FLeftAO->IsAOTable()) return false;
    auto* leaf = static_cast<TZORAOTable*>(FLeftAO.get());
    const qint64 skip = std::max<qint64>(FFirstRowNo, 1) - 1;
    const size_t keep = size_t(skip + FTopRowCount);
    if (keep == 0) return false;
    std::vector<TZORRowField> keys;
    for (size_t k = 0; k < Stream.KeyLinks.size(); ++k) {
        TZORRowField f;
        if (!leaf->RowField(Stream.KeyLinks[k], f) || f.Type() != Stream.KeyTypes[k]) return false;
        keys.push_back(f);
    }
    TZORTopRowsWalk walk(std::move(keys), Stream.Descending, Stream.CaseInsensitive, keep);
    if (!leaf->WalkStoredRecords(walk)) return false;
    const std::vector<TZORPageItemID> rows = walk.TakeRows();
    const size_t width = FStoredLinks.size();
    std::vector<std::unique_ptr<TZORVariant>> values;
    for (size_t i = 0; i < width; ++i) values.push_back(std::make_unique<TZORVariant>());
    // The rows arrive in sort order, so the first ones are the ones to skip. The bound covers a
    // table with fewer rows than that: with skip 10 and 4 rows the loop does not run.
    for (size_t i = size_t(std::min<qint64>(skip, qint64(rows.size()))); i < rows.size(); ++i) {
        leaf->ReadStoredRecord(rows[i]);
        for (size_t k = 0; k < width; ++k) GetFieldValue(values[k].get(), FStoredLinks[k], true, true);
        AppendStoredValues(values);
    }
    FTopRowCount = -1;
    return true;
}

void TZORAOSQLTopRowCount::FillFromSortedStream(const TZORSortedStream& Stream) {
    if (FillFromStoredRecords(Stream)) return;
    const qint64 skip = std::max<qint64>(FFirstRowNo, 1) - 1;
    const size_t keep = size_t(skip + FTopRowCount);
    const size_t keyCount = Stream.KeyLinks.size();
    const size_t width = FStoredLinks.size();
    TZORAOBase* child = FLeftAO.get();
    // Orders two rows as the child's sort would: by the keys, then the record or the arrival.
    const auto before = [&](const TSelectedRow& A, const TSelectedRow& B) {
        // The first key that differs decides. Equal keys fall back on the record's position, page
        // before item, or on the order of arrival, so that two different rows do not compare as
        // equal.
        for (size_t k = 0; k < keyCount; ++k) {
            int r = CompareKey(*A.Keys[k], *B.Keys[k], Stream.KeyTypes[k], Stream.CaseInsensitive[k]);
            if (Stream.Descending[k]) r = -r;
            if (r != 0) return r < 0;
        }
        if (Stream.TiesByRecordID) {
            if (A.RecordID.PageNo != B.RecordID.PageNo) return A.RecordID.PageNo < B.RecordID.PageNo;
            return A.RecordID.PageItemNo < B.RecordID.PageItemNo;
        }
        return A.Arrival < B.Arrival;
    };
    const auto heapOrder = [&](const std::unique_ptr<TSelectedRow>& A, const std::unique_ptr<TSelectedRow>& B) {
        return before(*A, *B);
    };
    const auto newRow = [&] {
        auto row = std::make_unique<TSelectedRow>();
        for (size_t k = 0; k < keyCount; ++k) row->Keys.push_back(std::make_unique<TZORVariant>());
        for (size_t k = 0; k < width; ++k) row->Values.push_back(std::make_unique<TZORVariant>());
        return row;
    };
    // A max-heap on the order: its top is the last row kept, the first to give way.
    std::vector<std::unique_ptr<TSelectedRow>> kept;
    // One spare row receives the keys of the row being looked at. It is reused until its row is
    // kept, so rejected rows allocate nothing.
    std::unique_ptr<TSelectedRow> probe = newRow();
    qint64 arrival = 0;
    // With nothing to keep the child is not read, and kept.front() below is reached only when the
    // heap holds a row.
    if (keep > 0) {
        for (child->First(); !child->GetEof(); child->Next()) {
            // The child has left its filter to the reader, so it is asked here for each row.
            // Rejected rows get no arrival number.
            if (!child->FilterAccepts()) continue;
            TSelectedRow& row = *probe;
            row.Arrival = arrival++;
            if (Stream.TiesByRecordID && !child->CurrentRecordID(row.RecordID))
                throw EZORException(20170, QStringLiteral("Cannot retrieve record for index"));
            for (size_t k = 0; k < keyCount; ++k) {
                child->GetFieldValue(row.Keys[k].get(), Stream.KeyLinks[k], true, true);
                // Keys are compared as raw data of the key type, so a value that arrives in
                // another type is converted first. Nulls are compared without their data and need
                // no cast.
                if (!row.Keys[k]->GetIsNull() && row.Keys[k]->DataType() != Stream.KeyTypes[k])
                    row.Keys[k]->Cast(Stream.KeyTypes[k]);
            }
            // Once the selection is full, a row that does not come before the last one kept cannot
            // belong to it. It is dropped before its other columns are read, which spares most of
            // the work on a large input.
            if (kept.size() == keep && !before(row, *kept.front())) continue;
            for (size_t k = 0; k < width; ++k) GetFieldValue(row.Values[k].get(), FStoredLinks[k], true, true);
            if (kept.size() == keep) {
                // The last row kept moves to the back and changes places with the new one, and its
                // buffers become the next spare row. With 10, 20 and 30 kept, a new 15 pushes out
                // 30.
                std::pop_heap(kept.begin(), kept.end(), heapOrder);
                std::swap(probe, kept.back());
            } else {
                kept.push_back(std::move(probe));
                probe = newRow();
            }
            std::push_heap(kept.begin(), kept.end(), heapOrder);
        }
    }
    // Turns the heap into ascending sort order, which leaves the rows to be skipped at the front.
    std::sort_heap(kept.begin(), kept.end(), heapOrder);
    // With skip 10 and 20 rows kept, rows 10 to 19 are written. If fewer rows than the skip were
    // found, the start equals the size and nothing is written.
    for (size_t i = size_t(std::min<qint64>(skip, qint64(kept.size()))); i < kept.size(); ++i) {
        AppendStoredValues(kept[i]->Values);
    }
    // The limit has been applied by the selection, so it is switched off for the finished table,
    // as after the ordinary fill loop.
    FTopRowCount = -1;
}
