/*
 * Computes aggregate values row by row and evaluates subqueries inside an expression. An aggregate
 * is reset with Init, fed through Accumulate once per row or given its row count by SetCountAll,
 * and read with GetDataValue. The forms of a subquery (single value, row of values, EXISTS, IN,
 * ALL and ANY) share one path: RunQueryAndCheckResults obtains the rows, checks their shape and
 * passes them to a callback that extracts the answer. An uncorrelated subquery keeps its result
 * between calls, while a correlated one runs again for each call and is released afterwards. The
 * cursor and record buffer of the outer query must be assigned before a run that depends on them.
 */
#include "dbengine/expr/ZORExprAggregates.h"

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"

#include "platform/runtime/Exceptions.h"

#include <QString>

#include <algorithm>
#include <limits>
#include <utility>

// ---- aggregates -----------------------------------------------------------------------------------

TZORExprNodeAggregated::TZORExprNodeAggregated(TZORDataOperator Operator, TZORExprNode* Argument, bool Distinct)
    : TZORExprNode(Operator, Argument), distinct(Distinct) {}

// Must run before the first row of each group. A null Value or AvgSum is how Accumulate recognises
// that no value has been taken yet, so leftovers would flow into the next group.
void TZORExprNodeAggregated::Init() {
    TZORExprNode::Init();
    count = 0;
    Value.SetNull();
    AvgSum.SetNull();
}

void TZORExprNodeAggregated::Increment() {
    // Tested before the increment, since overflowing a signed integer is undefined: the count can
    // reach 2147483647 and the next row raises the error.
    if (count == std::numeric_limits<qint32>::max()) throw kv::rt::EIntOverflow(QStringLiteral("Integer overflow"));
    ++count;
}

void TZORExprNodeAggregated::Accumulate() {
    // Counts the row without evaluating an argument, so nulls count as well and no child is
    // needed.
    if (Operator == doCOUNTALL) {
        Increment();
        return;
    }
    if (Children.empty())
        throw EZORException(30134, QStringLiteral("Unknown operator: '%s'"), {GetOperatorName(Operator)});
    const TZORVariant* argument = Children[0]->GetDataValue();
    switch (Operator) {
        case doSUM:
            // Nulls are skipped, so a group holding nothing else keeps Value null and its sum is
            // null, not zero.
            if (argument->GetIsNull()) break;
            if (!argument->IsNumericDataType())
                throw EZORException(30132, QStringLiteral("Non-numeric argument in numeric operator '%s'"),
                                    {QStringLiteral("SUM")});
            if (Value.GetIsNull()) {
                Value.Assign(argument, true);
                // Integers are summed in 64 bits, the type the sum declares, so that a sum of
                // 32-bit values does not wrap.
                if (IsIntegerFieldType(Value.DataType())) Value.Cast(bftSignedInt64);
            } else {
                Value.Add(argument);
            }
            break;
        case doAVG:
            if (argument->GetIsNull()) break;
            if (!argument->IsNumericDataType())
                throw EZORException(30133, QStringLiteral("Non-numeric argument in numeric operator '%s'"),
                                    {QStringLiteral("AVG")});
            if (AvgSum.GetIsNull()) {
                AvgSum.Assign(argument, true);
                // The running sum is kept as a double from the first value on, so averaging
                // integers neither wraps nor loses fractions in the division.
                if (AvgSum.DataType() != bftDouble) AvgSum.Cast(bftDouble);
            } else {
                AvgSum.Add(argument);
            }
            // Just the values that entered the sum are counted: 2, null and 4 give a sum of 6, a
            // count of 2 and an average of 3.
            Increment();
            break;
        case doMIN:
        case doMAX: {
            // While nothing has been kept, the argument is taken whatever it is. A leading null
            // leaves Value null and the next row lands here again; once a real value is held,
            // later nulls are passed over.
            if (Value.GetIsNull()) {
                Value.Assign(argument, true);
                break;
            }
            if (argument->GetIsNull()) break;
            const TZORCompareResult r = argument->Compare(&Value, true, true, false);
            // Only a strictly lower or greater argument replaces the value, so among equals the
            // first one met is kept.
            if (r == (Operator == doMIN ? cmprLower : cmprGreater)) Value.Assign(argument, true);
            break;
        }
        case doCOUNT:
            if (!argument->GetIsNull()) Increment();
            break;
        default:
            throw EZORException(30134, QStringLiteral("Unknown operator: '%s'"), {GetOperatorName(Operator)});
    }
}

// Sets the count in one step in place of a call per row. It replaces the count and does not add to
// it, and it refuses what the 32-bit count cannot hold.
void TZORExprNodeAggregated::SetCountAll(qint64 RecordCount) {
    if (RecordCount > std::numeric_limits<qint32>::max())
        throw kv::rt::EIntOverflow(QStringLiteral("Integer overflow"));
    count = qint32(RecordCount);
}

// The result points to the node's own Value, so it changes with the next row or the next read and
// has to be used before then.
TZORVariant* TZORExprNodeAggregated::GetDataValue() {
    switch (Operator) {
        case doSUM:
        case doMIN:
        case doMAX: break;
        case doAVG: {
            Value.Assign(&AvgSum, true);
            // The divisor is a value of its own: the running sum stays intact, so the average can
            // be read more than once per group.
            TZORVariant divisor(bftDouble);
            divisor.SetDataAsDouble(double(count));
            Value.Division(&divisor);
            break;
        }
        case doCOUNT:
        case doCOUNTALL:
            Value.Clear(bftSignedInt32);
            Value.SetDataAsSignedInt32(count);
            break;
        default:
            throw EZORException(30134, QStringLiteral("Unknown operator: '%s'"), {GetOperatorName(Operator)});
    }
    return &Value;
}

TZORAdvancedFieldType TZORExprNodeAggregated::GetDataType() {
    switch (Operator) {
        case doSUM: {
            const TZORAdvancedFieldType t = Children[0]->GetDataType();
            // Floating-point and currency arguments keep their type; any other is declared as a
            // 64-bit integer. This has to agree with the cast in Accumulate, which widens integer
            // sums to bftSignedInt64.
            return t == aftSingle || t == aftDouble || t == aftExtended || t == aftCurrency ? t : aftLargeint;
        }
        case doAVG: return aftDouble;
        case doMIN:
        case doMAX: return Children[0]->GetDataType();
        case doCOUNT:
        case doCOUNTALL: return aftInteger;
        default: return TZORExprNode::GetDataType();
    }
}

qint32 TZORExprNodeAggregated::GetDataSize() {
    // The result is one of the argument's own values, so it needs the argument's size.
    if (Operator == doMIN || Operator == doMAX) return Children[0]->GetDataSize();
    return TZORExprNode::GetDataSize();
}

std::unique_ptr<TZORExprNode> TZORExprNodeAggregated::Clone() const {
    auto copy = std::make_unique<TZORExprNodeAggregated>(Operator, nullptr, distinct);
    if (!CloneInto(*copy)) return nullptr;
    // The count and the running sum go along, so a copy made in the middle of a group continues
    // from the same average.
    copy->count = count;
    copy->AvgSum.Assign(&AvgSum, true);
    return copy;
}

// ---- subqueries -----------------------------------------------------------------------------------

TZORExprNodeSubquery::TZORExprNodeSubquery(std::unique_ptr<TZORSubqueryStatement> Statement, bool MustHaveOneField,
                                           bool MustHaveOneRow)
    : TZORExprSubqueryNode(doUNDEFINED),
      FMustHaveOneField(MustHaveOneField),
      FMustHaveOneRow(MustHaveOneRow),
      FSubquery(std::move(Statement)),
      FCorrelated(FSubquery->IsCorrelated()) {}

TZORExprNodeSubquery::~TZORExprNodeSubquery() = default;

// Check receives the rows while they are still held. For a correlated subquery they are released
// on return, so the callback must take what it needs and not keep the reference.
void TZORExprNodeSubquery::RunQueryAndCheckResults(const std::function<void(TZORSubqueryResult&)>& Check) {
    // A guard object does the release because the checks and the callback can throw; a correlated
    // subquery is let go on those paths too.
    struct TRelease {
        TZORExprNodeSubquery& N;
        ~TRelease() {
            if (N.FCorrelated) N.FSubquery->Release();
        }
    } release{*this};

    // The rows of a correlated subquery depend on the outer record, so it never reuses a result.
    // Otherwise the first run is kept in LResult and serves the later calls.
    TZORSubqueryResult* result = FCorrelated ? nullptr : LResult;
    if (!result) {
        result = FSubquery->Execute(LAO, LCursor, LCursorRecordBuffer);
        if (!FCorrelated) LResult = result;
    }
    if (FMustHaveOneField) {
        const qint32 fields = result->FieldCount();
        if (fields != 1)
            throw EZORException(20246,
                                QStringLiteral("Subquery must have only one result field, but subquery's FieldCount=%d"),
                                {fields});
    }
    if (FMustHaveOneRow) {
        if (!result->First())
            throw EZORException(20249, QStringLiteral("Subquery must have one row, but it contains 0 rows"));
        // Looking for a second row moves the position in the result, so the callbacks go back with
        // First before they read.
        if (result->Next()) throw EZORException(20247, QStringLiteral("Subquery must have only one row"));
    }
    Check(*result);
}

TZORVariant* TZORExprNodeSubquery::GetDataValue() {
    RunQueryAndCheckResults([this](TZORSubqueryResult& r) {
        // A missing row gives null. This can happen only when one row is not demanded, as the
        // check before the callback raises an error otherwise.
        if (r.First())
            r.GetFieldValue(0, &Value);
        else
            Value.SetNull();
    });
    return &Value;
}

// Fetches all columns of the first row in a single run; GetSubqueryFieldValue then hands them out
// one at a time without running the query.
void TZORExprNodeSubquery::ResetSubqueryFieldValues() {
    RunQueryAndCheckResults([this](TZORSubqueryResult& r) {
        const qint32 fields = r.FieldCount();
        FFieldValues.resize(size_t(std::max(fields, 0)));
        // Variants from an earlier call are filled again instead of replaced, so pointers to them
        // stay valid as long as the number of columns does not shrink.
        for (auto& v : FFieldValues)
            if (!v) v = std::make_unique<TZORVariant>();
        const bool hasRow = r.First();
        for (qint32 i = 0; i < fields; ++i) {
            if (hasRow)
                r.GetFieldValue(i, FFieldValues[size_t(i)].get());
            else
                FFieldValues[size_t(i)]->SetNull();
        }
    });
}

TZORVariant* TZORExprNodeSubquery::GetSubqueryFieldValue(qint32 FieldNo) {
    // Also the answer for every number before ResetSubqueryFieldValues has filled the list.
    if (FieldNo < 0 || size_t(FieldNo) >= FFieldValues.size()) return nullptr;
    return FFieldValues[size_t(FieldNo)].get();
}

void TZORExprNodeSubquery::EvaluateExists(TZORVariant& Result) {
    bool exists = false;
    RunQueryAndCheckResults([&exists](TZORSubqueryResult& r) { exists = r.First(); });
    Result.SetDataAsBoolean(exists);
}

void TZORExprNodeSubquery::EvaluateIn(const TZORVariant* Tested, TZORVariant& Result) {
    // The same value asked again of the same rows gets the same answer without a search.
    if (!FCorrelated && FPriorResultInitalized &&
        Tested->Compare(&FPriorValueToCheck, false, false, false) == cmprEqual) {
        Result.SetDataAsBoolean(FPriorResult);
        return;
    }
    bool found = false;
    RunQueryAndCheckResults([&found, Tested](TZORSubqueryResult& r) { found = r.Locate(Tested); });
    // The answer is remembered only when the rows stay the same between calls. With a correlated
    // subquery an equal value may meet other rows.
    if (!FCorrelated) {
        FPriorValueToCheck.Assign(Tested, true);
        FPriorResult = found;
        FPriorResultInitalized = true;
    }
    Result.SetDataAsBoolean(found);
}

void TZORExprNodeSubquery::CompareQuantified(const TZORVariant* Left, TZORDataOperator Operator,
                                             TZORQuantifier Quantifier, TZORVariant& Result) {
    bool answer = false;
    RunQueryAndCheckResults([&](TZORSubqueryResult& r) {
        if (!r.First()) return;  // no rows: false for ALL and for ANY
        // The result field stands on the left of the question put to the rows; ALL asks whether
        // some row breaks the comparison.
        TZORDataOperator op = ReverseComparisonOperator(Operator);
        // For 5 > ALL the rows are asked for one that is >= 5: 1 and 3 have none, so the answer is
        // true, while 1 and 7 have one, so it is false. For 5 > ANY they are asked for one that is
        // < 5, and a match makes it true.
        if (Quantifier == qALL) op = InvertComparisonOperator(op);
        const bool any = r.IsAnyRecordMatchCondition(op, Left);
        answer = Quantifier == qALL ? !any : any;
    });
    Result.SetDataAsBoolean(answer);
}

void TZORExprNodeSubquery::AssignAO(TZORAO* AO, TZORAO*, TZORExprCursor*) {
    LAO = AO;
}

void TZORExprNodeSubquery::AssignCursor(TZORExprCursor* Cursor, TZORAO*, TZORExprCursor*) {
    LCursor = Cursor;
    // The buffer is taken from the cursor at this moment. A buffer set with AssignCursorBuffer
    // must therefore be assigned after the cursor, or it is overwritten here.
    LCursorRecordBuffer = Cursor ? Cursor->ExprCurrentRecordBuffer() : nullptr;
}

void TZORExprNodeSubquery::AssignCursorBuffer(char* RecordBuffer, bool) {
    LCursorRecordBuffer = RecordBuffer;
}

// The type comes from the statement itself, so it can be asked before the subquery has run.
TZORAdvancedFieldType TZORExprNodeSubquery::GetDataType() {
    return FSubquery->FirstColumnType();
}

qint32 TZORExprNodeSubquery::GetDataSize() {
    return FSubquery->FirstColumnSize();
}
