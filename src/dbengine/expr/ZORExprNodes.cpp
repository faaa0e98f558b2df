/*
 * Implements the nodes of an expression tree: constants, field references, comparisons, boolean
 * forms and arithmetic, plus a few helpers on operators and type names. Binding comes first:
 * AssignCursor or AssignAO travels down to the field nodes, which record where their value lives.
 * After that GetDataValue on a parent pulls values from its children. Field, comparison, boolean
 * and arithmetic nodes return a pointer to a variant they hold themselves, so a result lasts only
 * until the same node is evaluated again. Construction, destruction and field binding all move a
 * shared tree epoch, while switching a record buffer does not.
 */
#include "dbengine/expr/ZORExprNodes.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMetadata.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <vector>

// ---- base -----------------------------------------------------------------------------------------

std::atomic<quint64> ZORExprTreeEpochCounter{1};

// Takes ownership of the children passed in. Null arguments are skipped rather than stored, so
// later children move up: with Child1 and Child3 set and Child2 null, Child3 ends up as
// Children[1].
TZORExprNode::TZORExprNode(TZORDataOperator Operator, TZORExprNode* Child1, TZORExprNode* Child2,
                           TZORExprNode* Child3, bool CaseInsensitive, bool PartialKey)
    : Operator(Operator), FCaseInsensitive(CaseInsensitive), FPartialKey(PartialKey) {
    ZORMoveExprTreeEpoch();
    for (TZORExprNode* c : {Child1, Child2, Child3})
        if (c) Children.emplace_back(c);
}

TZORExprNode::~TZORExprNode() {
    ZORMoveExprTreeEpoch();
}

// The base version only passes the call down. TZORExprNodeComparison adds the real conversion, and
// an override has to call this one to reach nested comparisons.
void TZORExprNode::PatchWideStrings() {
    for (auto& c : Children) c->PatchWideStrings();
}

// One aggregated descendant is enough to make the whole expression aggregated. A node without
// children answers false here, so a node that aggregates by itself must override this.
bool TZORExprNode::IsAggregated() {
    for (auto& c : Children)
        if (c && c->IsAggregated()) return true;
    return false;
}

void TZORExprNode::Init() {
    for (auto& c : Children) c->Init();
}

void TZORExprNode::Accumulate() {
    for (auto& c : Children) c->Accumulate();
}

void TZORExprNode::AssignAO(TZORAO* AO, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    for (auto& c : Children) c->AssignAO(AO, ParentQueryAO, ParentCursor);
}

// Inner nodes hold no binding of their own, so they just forward the arguments unchanged. The work
// is done in TZORExprNodeField::AssignCursor, which may throw and leave the siblings visited
// earlier already bound to the new cursor.
void TZORExprNode::AssignCursor(TZORExprCursor* Cursor, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    for (auto& c : Children) c->AssignCursor(Cursor, ParentQueryAO, ParentCursor);
}

// Cheap way to move a bound tree to another record: only the buffer pointer in the field nodes
// changes, with no lookup by name.
void TZORExprNode::AssignCursorBuffer(char* RecordBuffer, bool ApplyToParentQueryFields) {
    for (auto& c : Children) c->AssignCursorBuffer(RecordBuffer, ApplyToParentQueryFields);
}

// Folds the child types from left to right, so three children give common(common(t0, t1), t2).
// With no children the type stays aftUnknown and the call throws, which is why constants and
// fields supply their own version.
TZORAdvancedFieldType TZORExprNode::GetDataType() {
    TZORAdvancedFieldType t = aftUnknown;
    if (!Children.empty()) {
        t = Children[0]->GetDataType();
        for (size_t i = 1; i < Children.size(); ++i) t = GetCommonDataType(t, Children[i]->GetDataType(), false);
    }
    if (t == aftUnknown) throw EZORException(30283, QStringLiteral("Cannot determine expression type"));
    return t;
}

// Gives a size only for string results of doADD, doCONCAT and doCAST, as the sum of the child
// sizes: a field of size 20 joined with the ANSI constant 'abc' gives 23. Other cases return 0.
// The type is worked out first, so an expression of unknown type throws here too.
qint32 TZORExprNode::GetDataSize() {
    if (!IsStringFieldType(AdvancedFieldTypeToBaseFieldType(GetDataType()))) return 0;
    if (Operator != doADD && Operator != doCONCAT && Operator != doCAST) return 0;
    qint32 size = 0;
    for (auto& c : Children) size += c->GetDataSize();
    return size;
}

void TZORExprNode::ReplacePseudonyms(const std::vector<TZORSelectListItem>& SelectList) {
    for (auto& c : Children) c->ReplacePseudonyms(SelectList);
}

// An expression can be grouped on when each of its children can; a node without children passes.
// Field nodes make the actual check against the list.
bool TZORExprNode::CanBeUsedInGroupBy(const QStringList& GroupByFields) {
    for (auto& c : Children)
        if (!c->CanBeUsedInGroupBy(GroupByFields)) return false;
    return true;
}

// Shared half of the Clone methods: copies the common state and deep-clones the children. Children
// are appended, so Copy must start without any, and the Clone methods pass null children to the
// constructor for that reason. If a child cannot be cloned the result is false and Copy is only
// partly filled; the callers then drop it and return null.
bool TZORExprNode::CloneInto(TZORExprNode& Copy) const {
    Copy.Operator = Operator;
    Copy.FCaseInsensitive = FCaseInsensitive;
    Copy.FPartialKey = FPartialKey;
    Copy.Value.Assign(&Value, true);
    for (const auto& c : Children) {
        std::unique_ptr<TZORExprNode> child = c->Clone();
        if (!child) return false;
        Copy.Children.push_back(std::move(child));
    }
    return true;
}

// ---- constants ------------------------------------------------------------------------------------

TZORExprNodeConst::TZORExprNodeConst() : TZORExprNode(doUNDEFINED) {}

TZORAdvancedFieldType TZORExprNodeConst::GetDataType() {
    return BaseFieldTypeToAdvancedFieldType(Value.DataType());
}

// Size in bytes, not characters: 'abc' gives 3 as an ANSI string and 6 as a wide one, at two bytes
// per UTF-16 unit. Null and non-string constants give 0.
qint32 TZORExprNodeConst::GetDataSize() {
    if (Value.GetIsNull() || !Value.IsStringDataType()) return 0;
    if (Value.IsWideStringDataType()) return qint32(Value.GetDataAsWideString().size()) * 2;
    return qint32(Value.GetDataAsAnsiString().size());
}

std::unique_ptr<TZORExprNode> TZORExprNodeConst::Clone() const {
    auto copy = std::make_unique<TZORExprNodeConst>();
    if (!CloneInto(*copy)) return nullptr;
    return copy;
}

static QString ConstText(const TZORVariant& Value) {
    if (Value.GetIsNull() || !Value.IsStringDataType()) return {};
    return Value.GetDataAsWideString();
}

// True when the first '%' is also the last character and some text stands before it. 'ab%' passes
// (index 2, size 3); '%' fails on size, and 'a%b%' fails because its first '%' is at index 1, not
// 3.
bool TZORExprNodeConst::IsLikePatternEqualToPartialComparePattern() const {
    if (Value.GetIsNull() || !Value.IsStringDataType()) return false;
    const QString text = ConstText(Value);
    return text.size() >= 2 && text.indexOf(u'%') == text.size() - 1;
}

// Removes the last character without looking at it, so call this only after
// IsLikePatternEqualToPartialComparePattern returned true: 'ab%' becomes 'ab', but a second call
// would cut it to 'a'. The text is edited in its own width, so a wide constant stays wide and an
// ANSI one stays ANSI.
void TZORExprNodeConst::TruncateForPartialCompare() {
    if (Value.GetIsNull() || !Value.IsStringDataType()) return;
    if (Value.IsWideStringDataType()) {
        QString text = Value.GetDataAsWideString();
        text.chop(1);
        Value.SetDataAsWideString(text);
    } else {
        QByteArray text = Value.GetDataAsAnsiString();
        text.chop(1);
        Value.SetDataAsAnsiString(text);
    }
}

// Text that case conversion leaves alone, such as '123', passes both this test and IsLowerCase, so
// the two answers do not exclude each other. Null and non-string constants fail both.
bool TZORExprNodeConst::IsUpperCase() const {
    if (Value.GetIsNull() || !Value.IsStringDataType()) return false;
    const QString text = ConstText(Value);
    return text == WideUpperCase(text);
}

bool TZORExprNodeConst::IsLowerCase() const {
    if (Value.GetIsNull() || !Value.IsStringDataType()) return false;
    const QString text = ConstText(Value);
    return text == WideLowerCase(text);
}

// ---- field references -----------------------------------------------------------------------------

TZORExprNodeField::TZORExprNodeField(TZORExprCursor* Cursor, const QString& TableName, const QString& FieldName)
    : TZORExprNode(doUNDEFINED), FTableName(TableName), FFieldName(FieldName) {
    // With a cursor the field is bound at once, and an unknown name throws from the constructor.
    // With null the node stays unbound until a later Assign call; Clone relies on this.
    if (Cursor) AssignCursor(Cursor, nullptr, nullptr);
}

// Looks the field up in the cursor's own definitions first, then in the visible ones. FLCursor and
// FFieldNo change only on success, so a failed search leaves an earlier binding as it was.
bool TZORExprNodeField::FindFieldInCursor(TZORExprCursor* Cursor) {
    ZORMoveExprTreeEpoch();
    if (!Cursor) return false;
    const TZORFieldDefs& defs = Cursor->ExprFieldDefs();
    const TZORFieldDefs& visible = Cursor->ExprVisibleFieldDefs();
    // The second name is the one TryAssignAO stored. It lets a field that was bound to an AO
    // column be found again in a cursor that knows the column under that name.
    for (const QString* name : {&FFieldName, &FFieldNameInAO}) {
        if (name->isEmpty()) continue;
        qint32 no = defs.GetDefNumberByName(*name);
        if (no < 0) {
            const qint32 v = visible.GetDefNumberByName(*name);
            // A position in the visible list is not a position in the full list, so it is
            // translated: visible entry 2 whose FieldNoReference is 5 gives FFieldNo 5. FFieldNo
            // must index ExprFieldDefs, because the offset and null flag lookups use it that way.
            if (v >= 0) no = visible.GetDef(v)->FieldNoReference();
        }
        if (no >= 0 && no < defs.GetCount()) {
            FLCursor = Cursor;
            FFieldNo = no;
            return true;
        }
    }
    return false;
}

void TZORExprNodeField::AssignCursor(TZORExprCursor* Cursor, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    ZORMoveExprTreeEpoch();
    if (!Cursor) throw EZORException(30202, QStringLiteral("Value is Null"));
    // Old bindings are dropped only when a replacement from the outer query is offered. Without a
    // ParentQueryAO the current FLAO survives and can still satisfy the check further down.
    if (ParentQueryAO) FLAO = nullptr;
    if (ParentCursor) {
        FLCursor = nullptr;
        FLRecordBuffer = nullptr;
    }
    bool found;
    // A field marked FGetFromParent is searched for only in the outer query, so an inner column of
    // the same name cannot capture it. Other fields try their own cursor first and the parent
    // second, so the inner column wins.
    if (FGetFromParent) {
        found = FindFieldInCursor(ParentCursor) || TryAssignAO(ParentQueryAO);
        // An outer field that is not found is not an error at this point; it may be bound by a
        // later call. If it never is, GetDataValue throws.
        if (!found) return;
    } else {
        found = FindFieldInCursor(Cursor) || FindFieldInCursor(ParentCursor);
    }
    // Missing from the cursors is acceptable while an AO binding remains, since GetDataValue can
    // then read from the AO.
    if (!found && !FLAO) throw EZORException(30115, QStringLiteral("Field '%s' not found"), {FFieldName});
    // Caches offset, type and size so that reading a row needs no lookup by name. These values
    // belong to this cursor's record layout, so binding to another cursor must run this step
    // again. FLAO is cleared to leave the cursor as the single source.
    if (found && FLCursor) {
        const TZORFieldDef* def = FLCursor->ExprFieldDefs().GetDef(FFieldNo);
        FFieldOffsetInBuffer = def->MemoryOffset();
        FFieldType = def->AdvancedFieldType();
        FBaseFieldType = AdvancedFieldTypeToBaseFieldType(FFieldType);
        FFieldSize = def->MemoryDataSize();
        FLRecordBuffer = FLCursor->ExprCurrentRecordBuffer();
        FLAO = nullptr;
    }
}

void TZORExprNodeField::AssignCursorBuffer(char* RecordBuffer, bool ApplyToParentQueryFields) {
    // The flag selects which fields move: false switches the buffer of local fields only, true
    // that of outer-query fields only. Stepping through inner rows therefore leaves the outer row
    // in place.
    if (ApplyToParentQueryFields == FGetFromParent) FLRecordBuffer = RecordBuffer;
}

bool TZORExprNodeField::TryAssignAO(TZORAO* AO) {
    ZORMoveExprTreeEpoch();
    if (!AO) return false;
    std::vector<qint32> columns;
    // Nothing in the node has changed up to here, so a false result lets the caller try the next
    // source. When several columns match, the first one is taken.
    if (AO->FieldExists(FFieldName, FTableName, FScanOnlyVisibleFieldsInAO, &columns, false, false) <= 0 ||
        columns.empty())
        return false;
    FLAO = AO;
    FFieldNo = columns.front();
    // Kept for FindFieldInCursor, which tries this name when the field's own name is not in the
    // cursor.
    FFieldNameInAO = AO->GetFieldNameByColumnNo(FFieldNo);
    FFieldType = AO->GetFieldType(FFieldNo);
    FBaseFieldType = AdvancedFieldTypeToBaseFieldType(FFieldType);
    FFieldSize = AO->GetFieldSize(FFieldNo);
    FFieldPrecision = AO->GetFieldPrecision(FFieldNo);
    return true;
}

void TZORExprNodeField::AssignAO(TZORAO* AO, TZORAO* ParentQueryAO, TZORExprCursor* ParentCursor) {
    ZORMoveExprTreeEpoch();
    // All earlier bindings are cleared first, because GetDataValue prefers a record buffer or
    // cursor over an AO and would otherwise go on reading the old one.
    FLCursor = nullptr;
    FLRecordBuffer = nullptr;
    FLAO = nullptr;
    // The inner AO is tried before the outer one, so an inner column hides an outer column of the
    // same name. The parent cursor is a last resort, open only to fields marked FGetFromParent.
    if (TryAssignAO(AO) || TryAssignAO(ParentQueryAO)) return;
    if (FGetFromParent && FindFieldInCursor(ParentCursor)) {
        const TZORFieldDef* def = FLCursor->ExprFieldDefs().GetDef(FFieldNo);
        FFieldOffsetInBuffer = def->MemoryOffset();
        FFieldType = def->AdvancedFieldType();
        FBaseFieldType = AdvancedFieldTypeToBaseFieldType(FFieldType);
        FFieldSize = def->MemoryDataSize();
        FLRecordBuffer = FLCursor->ExprCurrentRecordBuffer();
        return;
    }
    throw EZORException(30197, QStringLiteral("Field '%s' not found"), {FTableName + u'.' + FFieldName});
}

// Sources are tried in a fixed order: the assigned record buffer, the cursor's current record,
// then the AO. The result is the node's own Value, overwritten by the next call.
TZORVariant* TZORExprNodeField::GetDataValue() {
    // A null keeps the field's type (LIKE and concatenation read it); the buffer is kept when the
    // type is already right, so fixed-size values are copied without allocating.
    if (Value.DataType() != FBaseFieldType)
        Value.Clear(FBaseFieldType);
    else
        Value.SetNull();
    char* buffer = FLRecordBuffer ? FLRecordBuffer : (FLCursor ? FLCursor->ExprCurrentRecordBuffer() : nullptr);
    if (buffer) {
        // Value is already a null of the field's type, so returning here is enough and the field's
        // bytes are not read.
        if (CheckNullFlag(FFieldNo, buffer)) return &Value;
        // A large text is read whole into a string value; the record holds only its reference.
        if (FBaseFieldType == bftClob) {
            // The record buffer alone is not enough for large text: the content comes through
            // FLCursor, which must be set even when the buffer was assigned separately.
            const QByteArray bytes = FLCursor->ReadWholeBlob(FFieldNo, buffer);
            // The variant now has a string type instead of FBaseFieldType, so the next call sees a
            // mismatch and resets it through Clear.
            Value.Clear(bftVarchar);
            Value.SetDataAsAnsiString(bytes);
        } else if (FBaseFieldType == bftWideClob) {
            const QByteArray bytes = FLCursor->ReadWholeBlob(FFieldNo, buffer);
            Value.Clear(bftWideVarchar);
            // The blob length is in bytes and QString wants UTF-16 units, so 10 bytes become 5
            // characters. This QString constructor copies the data, so the text does not depend on
            // the local byte array.
            Value.SetDataAsWideString(
                QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / qsizetype(sizeof(QChar))));
        } else {
            Value.SetData(buffer + FFieldOffsetInBuffer, FFieldSize, FBaseFieldType, true);
        }
        return &Value;
    }
    if (FLAO) {
        FLAO->GetFieldValue(&Value, FFieldNo, true, true);
        return &Value;
    }
    throw EZORException(30196, QStringLiteral("Dataset and AO not assigned"));
}

TZORAdvancedFieldType TZORExprNodeField::GetDataType() {
    if (FFieldType == aftUnknown) throw EZORException(30284, QStringLiteral("Cannot determine expression type"));
    return FFieldType;
}

qint32 TZORExprNodeField::GetDataSize() {
    return FFieldSize;
}

// Replaces a select-list alias with the field behind it: with Price AS P in the list, a reference
// to P becomes Price and takes that item's table name. Expression items are skipped because no
// single field stands behind them. The first match wins, and a reference that already names a
// table must match the item's table too. Run it before binding, since binding uses the names.
void TZORExprNodeField::ReplacePseudonyms(const std::vector<TZORSelectListItem>& SelectList) {
    for (const TZORSelectListItem& item : SelectList) {
        if (item.IsExpression || item.Pseudonym.compare(FFieldName, Qt::CaseInsensitive) != 0) continue;
        if (!FTableName.isEmpty() && FTableName.compare(item.TableName, Qt::CaseInsensitive) != 0) continue;
        FFieldName = item.FieldName;
        FTableName = item.TableName;
        return;
    }
}

bool TZORExprNodeField::CanBeUsedInGroupBy(const QStringList& GroupByFields) {
    // A qualified field T.Name matches a list entry of either "Name" or "T.Name". An unqualified
    // field matches only the bare name, because its table is not known here.
    const QString qualified = FTableName.isEmpty() ? QString() : FTableName + u'.' + FFieldName;
    for (const QString& name : GroupByFields)
        if (name.compare(FFieldName, Qt::CaseInsensitive) == 0 ||
            (!qualified.isEmpty() && name.compare(qualified, Qt::CaseInsensitive) == 0))
            return true;
    return false;
}

// The binding is copied as well, so the clone can be evaluated without another Assign call. It
// points at the same cursor, AO and record buffer as the source node, and these must outlive both.
std::unique_ptr<TZORExprNode> TZORExprNodeField::Clone() const {
    auto copy = std::make_unique<TZORExprNodeField>(nullptr, FTableName, FFieldName);
    if (!CloneInto(*copy)) return nullptr;
    copy->FLCursor = FLCursor;
    copy->FLAO = FLAO;
    copy->FLRecordBuffer = FLRecordBuffer;
    copy->FFieldNameInAO = FFieldNameInAO;
    copy->FFieldNo = FFieldNo;
    copy->FFieldOffsetInBuffer = FFieldOffsetInBuffer;
    copy->FFieldType = FFieldType;
    copy->FBaseFieldType = FBaseFieldType;
    copy->FFieldSize = FFieldSize;
    copy->FFieldPrecision = FFieldPrecision;
    copy->FGetFromParent = FGetFromParent;
    copy->FScanOnlyVisibleFieldsInAO = FScanOnlyVisibleFieldsInAO;
    return copy;
}

// ---- comparisons ----------------------------------------------------------------------------------

TZORExprNodeComparison::TZORExprNodeComparison(TZORDataOperator Operator, TZORExprNode* Left, TZORExprNode* Right,
                                               bool CaseInsensitive, bool PartialKey, bool ThreeValueLogic,
                                               TZORQuantifier Quantifier)
    : TZORExprNode(Operator, Left, Right, nullptr, CaseInsensitive, PartialKey),
      F3ValueLogic(ThreeValueLogic),
      FQuantifier(Quantifier) {}

// Finds a constant compared directly with a narrow text or GUID field, on either side: f is the
// field's position and 1 - f the constant's, so both Name = 'x' and 'x' = Name are covered. The
// pointers returned still belong to Children.
std::vector<TZORExprNodeConst*> TZORExprNodeComparison::ConstantsAgainstText() const {
    std::vector<TZORExprNodeConst*> out;
    if (Children.size() < 2) return out;
    for (int f = 0; f < 2; ++f) {
        auto* field = ZORExactNode<TZORExprNodeField>(Children[size_t(f)].get());
        auto* constant = ZORExactNode<TZORExprNodeConst>(Children[size_t(1 - f)].get());
        if (!field || !constant) continue;
        const TZORAdvancedFieldType t = field->FieldType();
        if (t == aftChar || t == aftString || t == aftGuid) out.push_back(constant);
    }
    return out;
}

void TZORExprNodeComparison::PatchWideStrings() {
    TZORExprNode::PatchWideStrings();
    // Wide constants are cast once here, so that evaluation compares them with a narrow column in
    // the column's own width instead of mixing widths for each row.
    for (TZORExprNodeConst* constant : ConstantsAgainstText())
        if (constant->Value.IsWideStringDataType()) constant->Value.Cast(bftVarchar);
}

TZORVariant* TZORExprNodeComparison::GetDataValue() {
    Value.SetNull(bftLogical);
    // In the quantified form only the left operand is evaluated here. The subquery node goes over
    // its own rows and writes the answer into Value, which enters as a logical null.
    if (FQuantifier != qUNDEFINED) {
        auto* subquery = dynamic_cast<TZORExprSubqueryNode*>(Children.size() > 1 ? Children[1].get() : nullptr);
        if (!subquery)
            throw EZORException(30117, QStringLiteral("Unknown operator: '%s'"), {GetOperatorName(Operator)});
        subquery->CompareQuantified(Children[0]->GetDataValue(), Operator, FQuantifier, Value);
        return &Value;
    }
    const TZORVariant* left = Children[0]->GetDataValue();
    const TZORVariant* right = Children[1]->GetDataValue();
    const TZORCompareResult r = left->Compare(right, F3ValueLogic, FCaseInsensitive, FPartialKey);
    bool result;
    switch (Operator) {
        case doEQ:
            result = r == cmprEqual;
            break;
        case doNE:
            // Under three-valued logic a null operand gives an outcome that is neither lower,
            // equal nor greater. Testing for the two wanted outcomes makes <> false in that case,
            // where a plain "not equal" test would make it true. >= and <= list their outcomes for
            // the same reason.
            result = F3ValueLogic ? (r == cmprLower || r == cmprGreater) : r != cmprEqual;
            break;
        case doGT:
            result = r == cmprGreater;
            break;
        case doLT:
            result = r == cmprLower;
            break;
        case doGE:
            result = r == cmprEqual || r == cmprGreater;
            break;
        case doLE:
            result = r == cmprEqual || r == cmprLower;
            break;
        default:
            throw EZORException(30117, QStringLiteral("Unknown operator: '%s'"), {GetOperatorName(Operator)});
    }
    Value.SetDataAsBoolean(result);
    return &Value;
}

std::unique_ptr<TZORExprNode> TZORExprNodeComparison::Clone() const {
    auto copy = std::make_unique<TZORExprNodeComparison>(Operator, nullptr, nullptr, FCaseInsensitive, FPartialKey,
                                                         F3ValueLogic, FQuantifier);
    if (!CloneInto(*copy)) return nullptr;
    return copy;
}

// ---- boolean forms --------------------------------------------------------------------------------
//
// Three-valued logic here follows the engine's rules, not the SQL standard's, and callers rely on
// them, so they are kept on purpose:
// - a comparison is never null: with a null operand it is false under three-valued logic, and
//   without it (string, date-time and null constants compared with a field, Locate) nulls order
//   before every value, so "Name <> 'x'" holds for a null Name while "Num <> 1" does not;
// - IN over a list with a null item is false, not null, when no item matches;
// - LIKE matches a null tested value as an empty text, so "Name LIKE '%'" holds for a null Name;
// - the pattern matcher's own rules stand, so 'a' LIKE 'a%%' is false.

TZORExprNodeBoolean::TZORExprNodeBoolean(TZORDataOperator Operator, TZORExprNode* Child1, TZORExprNode* Child2,
                                         TZORExprNode* Child3, bool CaseInsensitive, bool PartialKey,
                                         const QString& EscapeStr)
    : TZORExprNode(Operator, Child1, Child2, Child3, CaseInsensitive, PartialKey), EscapeStr(EscapeStr) {}

// The flags are fixed: three-valued logic on, case ignored, no partial key. IN lists and BETWEEN
// therefore do not follow the node's own FCaseInsensitive, and 'ABC' IN ('abc') matches.
TZORCompareResult TZORExprNodeBoolean::CompareItems(const TZORVariant* Left, const TZORVariant* Right) {
    return Left->Compare(Right, true, true, false);
}

TZORVariant* TZORExprNodeBoolean::GetDataValue() {
    // The result starts as a logical null, so a branch that breaks out without setting it returns
    // null. It is built in TempVal, not in Value.
    TempVal.SetNull(bftLogical);
    const auto setBool = [this](bool b) { TempVal.SetDataAsBoolean(b); };
    // Null stays null, so NOT IN, NOT BETWEEN and NOT LIKE are unknown exactly when their positive
    // forms are.
    const auto negate = [this] {
        if (!TempVal.GetIsNull()) TempVal.SetDataAsBoolean(!TempVal.GetDataAsBoolean());
    };
    switch (Operator) {
        case doNOT: {
            const TZORVariant* v = Children[0]->GetDataValue();
            if (!v->GetIsNull()) setBool(!v->GetDataAsBoolean());
            break;
        }
        case doAND:
        case doOR: {
            // One child with the deciding value settles the result: true for OR, false for AND.
            // Evaluation stops there and later children are not evaluated.
            const bool deciding = Operator == doOR;
            setBool(!deciding);
            bool sawNull = false;
            for (auto& c : Children) {
                const TZORVariant* v = c->GetDataValue();
                if (v->GetIsNull()) {
                    sawNull = true;
                    // A null cannot settle the result yet, because a later child still may: NULL
                    // AND false is false, while NULL AND true ends as null.
                    continue;
                }
                if (v->GetDataAsBoolean() == deciding) {
                    setBool(deciding);
                    return &TempVal;
                }
            }
            if (sawNull) TempVal.SetNull(bftLogical);
            break;
        }
        case doISNULL:
            setBool(Children[0]->GetDataValue()->GetIsNull());
            break;
        case doISNOTNULL:
            setBool(!Children[0]->GetDataValue()->GetIsNull());
            break;
        case doIN:
        case doNOTIN: {
            // Only a subquery as the sole item on the right gets this treatment; in a longer list
            // each item is evaluated as an ordinary value.
            auto* subquery = Children.size() == 2 ? dynamic_cast<TZORExprSubqueryNode*>(Children[1].get()) : nullptr;
            const TZORVariant* tested = Children[0]->GetDataValue();
            if (subquery) {
                subquery->EvaluateIn(tested, TempVal);
            } else if (!tested->GetIsNull()) {
                // Reached only for a non-null tested value; for a null one TempVal stays null, and
                // so does NOT IN.
                setBool(false);
                for (size_t i = 1; i < Children.size(); ++i) {
                    const TZORVariant* item = Children[i]->GetDataValue();
                    // Null items are passed over, so 5 IN (1, NULL) is false and 5 NOT IN (1,
                    // NULL) is true.
                    if (!item->GetIsNull() && CompareItems(tested, item) == cmprEqual) {
                        setBool(true);
                        break;
                    }
                }
            }
            if (Operator == doNOTIN) negate();
            break;
        }
        case doBETWEEN:
        case doNOTBETWEEN: {
            const TZORVariant* v = Children[0]->GetDataValue();
            const TZORVariant* low = Children[1]->GetDataValue();
            const TZORVariant* high = Children[2]->GetDataValue();
            // Any null operand makes the result null, even when the other bound would settle it: 5
            // BETWEEN 10 AND NULL is null, not false.
            if (v->GetIsNull() || low->GetIsNull() || high->GetIsNull()) break;
            const TZORCompareResult a = CompareItems(v, low), b = CompareItems(v, high);
            // Both bounds are inclusive: for 5 BETWEEN 5 AND 9 the comparisons give equal and
            // lower, so the result is true.
            setBool((a == cmprEqual || a == cmprGreater) && (b == cmprEqual || b == cmprLower));
            if (Operator == doNOTBETWEEN) negate();
            break;
        }
        case doLIKE:
        case doNOTLIKE: {
            const TZORVariant* tested = Children[0]->GetDataValue();
            const TZORVariant* pattern = Children[1]->GetDataValue();
            if (pattern->GetIsNull()) break;
            // A null tested value borrows the pattern's type, so it passes the string check below
            // and is then matched as empty text. A null pattern has already left the result null.
            const TZORBaseFieldType testedType = tested->GetIsNull() ? pattern->DataType() : tested->DataType();
            const TZORBaseFieldType common = GetCommonDataType(testedType, pattern->DataType(), false);
            if (!IsStringFieldType(common))
                throw EZORException(30120, QStringLiteral("Non-string argument in function '%s'"),
                                    {QStringLiteral("LIKE")});
            // Only the first character of EscapeStr is used; an empty string means the pattern has
            // no escape character.
            const bool useEscape = !EscapeStr.isEmpty();
            bool match;
            if (IsWideStringFieldType(common)) {
                const QString text = tested->GetIsNull() ? QString() : tested->GetDataAsWideString();
                const QString pat = pattern->GetDataAsWideString();
                // The matcher gets raw pointers into text and pat, so both must stay alive as
                // named locals until it returns.
                match = IsWideStrMatchPattern(reinterpret_cast<const char16_t*>(text.utf16()),
                                              reinterpret_cast<const char16_t*>(pat.utf16()), useEscape,
                                              useEscape ? char16_t(EscapeStr[0].unicode()) : u'\0', FCaseInsensitive);
            } else {
                const QByteArray text = tested->GetIsNull() ? QByteArray() : tested->GetDataAsAnsiString();
                const QByteArray pat = pattern->GetDataAsAnsiString();
                const QByteArray escape = useEscape ? ZORWideToAnsi(EscapeStr.left(1)) : QByteArray();
                match = IsStrMatchPattern(text.constData(), pat.constData(), useEscape,
                                          escape.isEmpty() ? '\0' : escape[0], FCaseInsensitive);
            }
            setBool(match);
            if (Operator == doNOTLIKE) negate();
            break;
        }
        case doEXISTS: {
            auto* subquery = Children.empty() ? nullptr : dynamic_cast<TZORExprSubqueryNode*>(Children[0].get());
            if (!subquery)
                throw EZORException(30116, QStringLiteral("Unknown operator: '%s'"), {GetOperatorName(Operator)});
            subquery->EvaluateExists(TempVal);
            break;
        }
        default:
            throw EZORException(30116, QStringLiteral("Unknown operator: '%s'"), {GetOperatorName(Operator)});
    }
    return &TempVal;
}

std::unique_ptr<TZORExprNode> TZORExprNodeBoolean::Clone() const {
    auto copy = std::make_unique<TZORExprNodeBoolean>(Operator, nullptr, nullptr, nullptr, FCaseInsensitive,
                                                      FPartialKey, EscapeStr);
    if (!CloneInto(*copy)) return nullptr;
    return copy;
}

// ---- arithmetic -----------------------------------------------------------------------------------

TZORVariant* TZORExprNodeArithmetic::GetDataValue() {
    switch (Operator) {
        case doADD:
        case doMUL:
        case doDIV: {
            // Works on a copy in the node's own Value, because the operations below change it in
            // place and must not alter the first child's variant.
            Value.Assign(Children[0]->GetDataValue(), true);
            // Sums and products fold all children: 2 * 3 * 4 goes through 2, 6 and 24. Division
            // uses the first two children at most.
            const size_t last = Operator == doDIV ? std::min<size_t>(Children.size(), 2) : Children.size();
            for (size_t i = 1; i < last; ++i) {
                const TZORVariant* v = Children[i]->GetDataValue();
                if (Operator == doADD)
                    Value.Add(v);
                else if (Operator == doMUL)
                    Value.Mul(v);
                else
                    Value.Division(v);
            }
            break;
        }
        // A one-operand form: only Children[0] is read and inverted. A difference of two values
        // therefore has to be built as a doADD node whose second term is a doSUB node.
        case doSUB:
            Value.Assign(Children[0]->GetDataValue(), true);
            Value.InvertValue();
            break;
        default:
            // Other operators are offered to the math functions before being rejected. A true
            // result means the answer is already in Value, which is what the caller receives.
            if (!EvaluateMathFunction())
                throw EZORException(30121, QStringLiteral("Unknown operator: '%s'"), {GetOperatorName(Operator)});
    }
    return &Value;
}

std::unique_ptr<TZORExprNode> TZORExprNodeArithmetic::Clone() const {
    auto copy = std::make_unique<TZORExprNodeArithmetic>(Operator);
    if (!CloneInto(*copy)) return nullptr;
    return copy;
}

// ---- string functions (evaluated in ZORExprFunctions.cpp) --------------------------------------------------------------------------------

std::unique_ptr<TZORExprNode> TZORExprNodeStringFunction::Clone() const {
    auto copy = std::make_unique<TZORExprNodeStringFunction>(Operator);
    if (!CloneInto(*copy)) return nullptr;
    return copy;
}

// ---- unit functions -------------------------------------------------------------------------------

QString GetOperatorName(TZORDataOperator Operator) {
    // These texts go into the error messages above. Operators without a case, doIN and doBETWEEN
    // among them, come out as "unknown".
    switch (Operator) {
        case doEQ: return QStringLiteral("=");
        case doNE: return QStringLiteral("<>");
        case doGT: return QStringLiteral(">");
        case doLT: return QStringLiteral("<");
        case doGE: return QStringLiteral(">=");
        case doLE: return QStringLiteral("<=");
        case doNOT: return QStringLiteral("NOT");
        case doAND: return QStringLiteral("AND");
        case doOR: return QStringLiteral("OR");
        case doLIKE: return QStringLiteral("LIKE");
        case doNOTLIKE: return QStringLiteral("NOT LIKE");
        case doISNULL: return QStringLiteral("IS NULL");
        case doISNOTNULL: return QStringLiteral("IS NOT NULL");
        case doADD: return QStringLiteral("+");
        case doSUB: return QStringLiteral("-");
        case doMUL: return QStringLiteral("*");
        case doDIV: return QStringLiteral("/");
        case doCONCAT: return QStringLiteral("||");
        case doUPPER: return QStringLiteral("UPPER");
        case doLOWER: return QStringLiteral("LOWER");
        case doTRIM: return QStringLiteral("TRIM");
        case doLTRIM: return QStringLiteral("LTRIM");
        case doRTRIM: return QStringLiteral("RTRIM");
        case doSUM: return QStringLiteral("SUM");
        case doAVG: return QStringLiteral("AVG");
        case doMIN: return QStringLiteral("MIN");
        case doMAX: return QStringLiteral("MAX");
        case doCOUNT: return QStringLiteral("COUNT");
        case doCOUNTALL: return QStringLiteral("COUNT(*)");
        default: return QStringLiteral("unknown");
    }
}

TZORAdvancedFieldType GetFieldType(const QString& TypeName) {
    // Only the input is converted to upper case, so the table's names must be upper case to match.
    // An unknown name gives aftUnknown rather than an exception, and the caller has to check for
    // it.
    const QString upper = TypeName.toUpper();
    for (int i = 0; i < ZORFieldTypeRowCount; ++i) {
        const TZORFieldTypeRow& row = ZORFieldTypeRow(i);
        if (upper == QLatin1String(row.Name)) return row.AdvancedType;
    }
    return aftUnknown;
}

// Gives the operator to use when the two operands change places: 5 < x becomes x > 5. Equality and
// inequality read the same both ways and come back unchanged, like any operator that is not a
// comparison.
TZORDataOperator ReverseComparisonOperator(TZORDataOperator Operator) {
    switch (Operator) {
        case doGT: return doLT;
        case doLT: return doGT;
        case doGE: return doLE;
        case doLE: return doGE;
        default: return Operator;
    }
}

// Gives the opposite comparison with the operands left in place: NOT (a < b) becomes a >= b. The
// two forms differ for nulls under three-valued logic: with a null, a < b is false and its NOT is
// true, while a >= b is false as well. Operators that are not comparisons come back unchanged, so
// the caller must not take the result as inverted for them.
TZORDataOperator InvertComparisonOperator(TZORDataOperator Operator) {
    switch (Operator) {
        case doEQ: return doNE;
        case doNE: return doEQ;
        case doGT: return doLE;
        case doLT: return doGE;
        case doGE: return doLT;
        case doLE: return doGT;
        default: return Operator;
    }
}
