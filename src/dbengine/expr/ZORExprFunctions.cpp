// Evaluation of the built-in functions: string functions, the mathematical functions and
// CASE/COALESCE. The parser builds their nodes (ZORExpression.cpp).

#include "dbengine/codecs/ZORProtection.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORDateFormat.h"
#include "dbengine/core/ZORDecimalRound.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/expr/ZORExprNodes.h"

#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Copies Source into Value as a string: values of other types become a single-byte string.
void PrepareString(TZORVariant& Value, const TZORVariant* Source) {
    // The node's own Value is often the target here, so the source is taken over first and only
    // then converted; a source that already is a string keeps its wide or single-byte form.
    Value.Assign(Source, true);
    if (!Value.IsStringDataType()) Value.Cast(bftVarchar);
}

// Codes 0 to 32 all count as blank, so tabs, line breaks and other control characters are trimmed
// along with spaces; a no-break space (160) is not.
bool IsBlank(uint code) { return code <= ' '; }

// One body serves QString and QByteArray; code turns an element of either into an unsigned number
// for IsBlank. With two blanks before and one after "ab", leading alone moves first to 2 and
// leaves last at 5, giving "ab" plus its trailing blank. The first < last tests stop an all-blank
// text at an empty result instead of running past its end.
template <class S, class Code>
S TrimText(const S& text, bool leading, bool trailing, Code code) {
    qsizetype first = 0, last = text.size();
    if (leading)
        while (first < last && IsBlank(code(text[first]))) ++first;
    if (trailing)
        while (last > first && IsBlank(code(text[last - 1]))) --last;
    return text.mid(first, last - first);
}

// Replaces Value's text, keeping its wide or single-byte form.
void SetText(TZORVariant& Value, const QString& Wide, const QByteArray& Ansi) {
    // Just the argument that matches Value's present form is read, so callers pass {} for the
    // other one. The text must be computed before the call, because Value is overwritten here.
    const TZORBaseFieldType type = Value.DataType();
    if (Value.IsWideStringDataType()) {
        Value.SetDataType(type);
        Value.SetDataAsWideString(Wide);
    } else {
        Value.SetDataType(type);
        Value.SetDataAsAnsiString(Ansi);
    }
}

// Counts UTF-16 units for wide text and bytes for single-byte text, so a character outside the
// basic plane counts as two in wide form. Null counts as 0. Value must already be a string.
qint32 TextLength(const TZORVariant& Value) {
    if (Value.GetIsNull()) return 0;
    return Value.IsWideStringDataType() ? qint32(Value.GetDataAsWideString().size())
                                        : qint32(Value.GetDataAsAnsiString().size());
}

// A function over a memo gives an ordinary string of the same width, so UPPER of a wide memo is
// declared as a wide string. Other types pass through unchanged.
TZORAdvancedFieldType StringResultType(TZORAdvancedFieldType argument) {
    switch (argument) {
        case aftMemo:
        case aftFormattedMemo: return aftString;
        case aftWideMemo: return aftWideString;
        default: return argument;
    }
}

bool IsStringAdvancedType(TZORAdvancedFieldType t) {
    return IsStringFieldType(AdvancedFieldTypeToBaseFieldType(t));
}

// A whole double as a 32-bit integer; one outside the range (or not a number) fails as the
// platform's checked conversion does instead of wrapping.
qint32 ToInt32Checked(double Value) {
    // The range test is written as a negated "inside" test so that NaN, for which both comparisons
    // are false, is refused too. Both limits are exact as doubles: 2147483647.0 passes and
    // 2147483648.0 throws. The conversion below would drop a fraction, so callers round first.
    if (!(Value >= double(std::numeric_limits<qint32>::min()) && Value <= double(std::numeric_limits<qint32>::max())))
        throw kv::rt::EIntOverflow(QStringLiteral("Value %1 is out of the 32-bit integer range").arg(Value));
    return qint32(Value);
}

// Puts a CAST to Type over each of the node's children at Indexes whose type differs and that
// is not already a CAST, so that the value it gives has the type (and size) the node declares.
void CastChildrenTo(TZORExprNode& Node, const std::vector<qint32>& Indexes, TZORAdvancedFieldType Type) {
    // A type no CAST can name is left alone; its values keep their own type.
    if (!IsConvertableFieldType(Type)) return;
    // The slot is replaced in place, so positions in Children stay valid for nodes that refer to
    // children by index. Skipping existing CAST nodes lets size queries run repeatedly without
    // stacking one CAST on another.
    for (qint32 i : Indexes) {
        std::unique_ptr<TZORExprNode>& child = Node.Children[size_t(i)];
        if (dynamic_cast<TZORExprNodeCast*>(child.get()) || child->GetDataType() == Type) continue;
        // The raw pointer passes from the slot to the new CAST node, which then sits in the
        // operand's place; without the release the old operand would be deleted when the slot is
        // reassigned.
        TZORExprNode* operand = child.release();
        child = std::make_unique<TZORExprNodeCast>(operand, Type);
    }
}

}  // namespace

// ---- string functions -----------------------------------------------------------------------------

TZORVariant* TZORExprNodeStringFunction::GetDataValue() {
    // The result lives in the node's own Value and its address is returned, so the next evaluation
    // of the same node overwrites it. A caller that needs the result for longer has to copy it.
    switch (Operator) {
        case doCONCAT:
            // The first operand is made a string before anything is added, so the accumulation
            // starts from text even when that operand is a number.
            PrepareString(Value, Children[0]->GetDataValue());
            for (size_t i = 1; i < Children.size(); ++i) Value.Add(Children[i]->GetDataValue());
            break;
        case doUPPER:
        case doLOWER: {
            PrepareString(Value, Children[0]->GetDataValue());
            if (Value.GetIsNull()) break;
            const bool upper = Operator == doUPPER;
            if (Value.IsWideStringDataType()) {
                const QString text = Value.GetDataAsWideString();
                SetText(Value, upper ? WideUpperCase(text) : WideLowerCase(text), {});
            } else {
                // Single-byte text takes a detour through Unicode so that letters beyond ASCII
                // change case as well, and is converted back to keep the value's form.
                const QString text = ZORAnsiToWide(Value.GetDataAsAnsiString());
                SetText(Value, {}, ZORWideToAnsi(upper ? text.toUpper() : text.toLower()));
            }
            break;
        }
        case doTRIM:
        case doLTRIM:
        case doRTRIM: {
            PrepareString(Value, Children[0]->GetDataValue());
            if (Value.GetIsNull()) break;
            // TRIM matches neither excluded operator, so both flags are true; LTRIM clears
            // trailing and RTRIM clears leading.
            const bool leading = Operator != doRTRIM, trailing = Operator != doLTRIM;
            if (Value.IsWideStringDataType())
                SetText(Value, TrimText(Value.GetDataAsWideString(), leading, trailing, [](QChar c) { return uint(c.unicode()); }),
                        {});
            else
                SetText(Value, {},
                        TrimText(Value.GetDataAsAnsiString(), leading, trailing, [](char c) { return uint(uchar(c)); }));
            break;
        }
        case doLENGTH: {
            // The text goes into a local variant because Value has to become an integer. A null
            // argument gives 0 through TextLength, not null.
            TZORVariant argument;
            PrepareString(argument, Children[0]->GetDataValue());
            Value.Clear(bftSignedInt32);
            Value.SetDataAsSignedInt32(TextLength(argument));
            break;
        }
        case doPOS: {
            TZORVariant needle, haystack;
            PrepareString(needle, Children[0]->GetDataValue());
            PrepareString(haystack, Children[1]->GetDataValue());
            qsizetype at = -1;
            // If either side is wide, both are read as wide text, so that the search compares like
            // with like.
            if (needle.IsWideStringDataType() || haystack.IsWideStringDataType()) {
                // A null side is searched as an empty text. An empty needle is found at index 0,
                // so a null needle gives position 1.
                const QString n = needle.GetIsNull() ? QString() : needle.GetDataAsWideString();
                const QString h = haystack.GetIsNull() ? QString() : haystack.GetDataAsWideString();
                at = h.indexOf(n);
            } else {
                const QByteArray n = needle.GetIsNull() ? QByteArray() : needle.GetDataAsAnsiString();
                const QByteArray h = haystack.GetIsNull() ? QByteArray() : haystack.GetDataAsAnsiString();
                at = h.indexOf(n);
            }
            Value.Clear(bftSignedInt32);
            // Qt's index is zero-based with -1 for "not found", so adding one gives the SQL
            // position: "b" in "abc" is found at 1 and returned as 2, and a miss becomes 0.
            Value.SetDataAsSignedInt32(qint32(at + 1));
            break;
        }
        case doSUBSTRING: {
            const qint64 startArg = Children[1]->GetDataValue()->GetDataAsSignedInt64();
            Value.Assign(Children[0]->GetDataValue(), true);
            if (Value.GetIsNull()) break;
            // The conversion must come before the default count below, since TextLength expects a
            // string.
            if (!Value.IsStringDataType()) Value.Cast(bftVarchar);
            // Without a third argument the count is the whole text length, which is enough from
            // any start because mid() stops at the end of the text.
            const qint64 count = Children.size() > 2 ? Children[2]->GetDataValue()->GetDataAsSignedInt64()
                                                      : qint64(TextLength(Value));
            // Positions count from 1, and a start below 1 is treated as 1 without shortening the
            // count: for "abcdef", start 3 and count 2 give mid(2, 2), "cd", while start -3 and
            // count 2 give "ab".
            const qint64 start = std::max<qint64>(startArg, 1) - 1;
            // A negative count must become 0, because mid() reads -1 as "up to the end" and would
            // return the rest of the text.
            const qint64 n = std::max<qint64>(count, 0);
            if (Value.IsWideStringDataType())
                SetText(Value, Value.GetDataAsWideString().mid(start, n), {});
            else
                SetText(Value, {}, Value.GetDataAsAnsiString().mid(start, n));
            break;
        }
        default:
            throw EZORException(30131, QStringLiteral("Unknown operator: '%s'"), {GetOperatorName(Operator)});
    }
    return &Value;
}

TZORAdvancedFieldType TZORExprNodeStringFunction::GetDataType() {
    switch (Operator) {
        case doLENGTH:
        case doPOS: return aftInteger;
        case doUPPER:
        case doLOWER:
        case doTRIM:
        case doLTRIM:
        case doRTRIM:
        case doSUBSTRING: return StringResultType(Children[0]->GetDataType());
        // CONCAT arrives here, and its type is settled by the base class from the node as a whole.
        // GetDataSize then casts the operands to that type.
        default: return TZORExprNode::GetDataType();
    }
}

qint32 TZORExprNodeStringFunction::GetDataSize() {
    switch (Operator) {
        case doLENGTH:
        case doPOS: return 0;
        case doUPPER:
        case doLOWER:
        case doTRIM:
        case doLTRIM:
        case doRTRIM: return Children[0]->GetDataSize();
        case doSUBSTRING: {
            const qint32 size = Children[0]->GetDataSize();
            // A non-zero size of the operand is an upper bound for any part of it. The lines below
            // are reached for a string result whose operand reports no size.
            if (size != 0 || !IsStringAdvancedType(GetDataType())) return size;
            // The length argument is evaluated when the size is asked for, not while rows are
            // read, so it has to be computable at that moment. 4096 is the fallback without a
            // length.
            return Children.size() > 2 ? Children[2]->GetDataValue()->GetDataAsSignedInt32() : 4096;
        }
        case doCONCAT: {
            // Asking for the size changes the tree: operands of another type are wrapped in a
            // CAST, and later evaluations run through it. The wrapping has to precede the sum,
            // because a bare integer has no text size while its CAST to a string reports one. For
            // a string result, a 10-character operand and an integer give 10 + 11 = 21.
            std::vector<qint32> all(Children.size());
            for (size_t i = 0; i < all.size(); ++i) all[i] = qint32(i);
            CastChildrenTo(*this, all, GetDataType());
            qint32 size = 0;
            for (auto& c : Children) size += c->GetDataSize();
            return size;
        }
        default: return TZORExprNode::GetDataSize();
    }
}

// ---- mathematical functions -----------------------------------------------------------------------

bool TZORExprNodeArithmetic::EvaluateMathFunction() {
    // A node built by hand without its arguments is refused like an unknown operator.
    if (Children.size() < (Operator == doPOWER ? 2u : 1u)) return false;
    // Arguments are evaluated when a case calls this, not up front, so each case decides which
    // children it reads and in what order.
    auto asDouble = [this](size_t i) { return Children[i]->GetDataValue()->GetDataAsDouble(); };
    auto setDouble = [this](double v) {
        Value.Clear(bftDouble);
        Value.SetDataAsDouble(v);
    };
    auto setInt = [this](qint32 v) {
        Value.Clear(bftSignedInt32);
        Value.SetDataAsSignedInt32(v);
    };
    // A true result means Value holds the answer. For an operator not listed, the function returns
    // false without having touched Value.
    switch (Operator) {
        case doABS: {
            // The argument's own type is kept instead of going through a double, which could lose
            // digits of large integers. The sign is turned when the value compares lower than
            // zero, and null stays null.
            Value.Assign(Children[0]->GetDataValue(), true);
            if (Value.GetIsNull()) break;
            TZORVariant zero(bftSignedInt32);
            zero.SetDataAsSignedInt32(0);
            if (Value.Compare(&zero, false, false, false) == cmprLower) Value.InvertValue();
            break;
        }
        case doSQR: {
            Value.Assign(Children[0]->GetDataValue(), true);
            // Mul writes into Value, so the second factor is a separate copy and does not change
            // while the product is formed.
            TZORVariant copy;
            copy.Assign(&Value, true);
            Value.Mul(&copy);
            break;
        }
        // These functions work in doubles, and an argument outside the mathematical domain raises
        // nothing here: SQRT of -1 gives NaN. LOG is the natural logarithm.
        case doACOS: setDouble(std::acos(asDouble(0))); break;
        case doASIN: setDouble(std::asin(asDouble(0))); break;
        case doATAN: setDouble(std::atan(asDouble(0))); break;
        case doCOS: setDouble(std::cos(asDouble(0))); break;
        case doEXP: setDouble(std::exp(asDouble(0))); break;
        case doLOG: setDouble(std::log(asDouble(0))); break;
        case doSIN: setDouble(std::sin(asDouble(0))); break;
        case doSQRT: setDouble(std::sqrt(asDouble(0))); break;
        case doPOWER: {
            // Reading the base into a local fixes the order of evaluation, which C++ leaves open
            // between the arguments of one call.
            const double base = asDouble(0);
            setDouble(std::pow(base, asDouble(1)));
            break;
        }
        // CEIL(-2.1) is -2 and FLOOR(-2.1) is -3. The result is declared as a 32-bit integer, so a
        // larger one throws instead of wrapping.
        case doCEIL: setInt(ToInt32Checked(std::ceil(asDouble(0)))); break;
        case doFLOOR: setInt(ToInt32Checked(std::floor(asDouble(0)))); break;
        case doSIGN: {
            const double v = asDouble(0);
            setInt(v > 0 ? 1 : v < 0 ? -1 : 0);
            break;
        }
        case doRAND: {
            const qint32 bound = Children[0]->GetDataValue()->GetDataAsSignedInt32();
            // The result runs from 0 to bound - 1, so a bound of 6 gives 0 to 5. The test keeps
            // zero and negative bounds away from the generator, which needs a positive one.
            setInt(bound > 0 ? qint32(QRandomGenerator::global()->bounded(bound)) : 0);
            break;
        }
        case doROUND: {
            const double v = asDouble(0);
            // The number of arguments decides the result type: one gives an integer, more give a
            // double, and GetDataType makes the same distinction. Ties go to the even neighbour by
            // default, so 2.5 becomes 2 and 3.5 becomes 4.
            if (Children.size() == 1) {
                setInt(ToInt32Checked(DecimalRoundDbl(v, 0, drHalfEven)));
                break;
            }
            const qint32 places = Children[1]->GetDataValue()->GetDataAsSignedInt32();
            // The third argument is the numeric value of a tDecimalRoundingCtrl member.
            const auto mode = Children.size() > 2
                                  ? tDecimalRoundingCtrl(Children[2]->GetDataValue()->GetDataAsSignedInt32())
                                  : drHalfEven;
            setDouble(DecimalRoundDbl(v, places, mode));
            break;
        }
        default: return false;
    }
    return true;
}

TZORAdvancedFieldType TZORExprNodeArithmetic::GetDataType() {
    // These types have to agree with what EvaluateMathFunction stores: ABS and SQR keep the
    // argument's type, the setInt cases give an integer and the setDouble cases a double.
    switch (Operator) {
        case doABS:
        case doSQR: return Children[0]->GetDataType();
        case doCEIL:
        case doFLOOR:
        case doRAND:
        case doSIGN: return aftInteger;
        case doROUND: return Children.size() == 1 ? aftInteger : aftDouble;
        case doACOS:
        case doASIN:
        case doATAN:
        case doCOS:
        case doEXP:
        case doLOG:
        case doSIN:
        case doSQRT:
        case doPOWER: return aftDouble;
        default: return TZORExprNode::GetDataType();
    }
}

// ---- CASE and COALESCE ----------------------------------------------------------------------------

TZORVariant* TZORExprNodeCase::GetDataValue() {
    // Starting from null supplies the answer when nothing is chosen: a COALESCE whose arguments
    // are all null, or a CASE with no match and no ELSE.
    Value.SetNull();
    if (FIsCoalesceExpression) {
        for (auto& c : Children) {
            const TZORVariant* v = c->GetDataValue();
            // The loop stops at the first non-null argument, so the ones after it are not
            // evaluated.
            if (!v->GetIsNull()) {
                Value.Assign(v, true);
                break;
            }
        }
        return &Value;
    }
    // A negative index means there is no input expression. The input is evaluated once and
    // compared with each WHEN in turn, and the pointer refers to the input node's own value.
    const TZORVariant* input = FInputExpression >= 0 ? Children[size_t(FInputExpression)]->GetDataValue() : nullptr;
    for (size_t i = 0; i < FWhenExpressions.size(); ++i) {
        const TZORVariant* when = Children[size_t(FWhenExpressions[i])]->GetDataValue();
        TZORCompareResult r = cmprLower;
        if (input) r = input->Compare(when, false, true, false);
        // With an input, two nulls count as a match, so CASE NULL WHEN NULL takes that branch,
        // unlike the SQL "=" operator. Without an input the WHEN is a condition, and a null
        // condition does not match.
        const bool match = input ? (r == cmprEqual || r == cmprBothNull)
                                 : !when->GetIsNull() && when->GetDataAsBoolean();
        if (match) {
            // Entry i of FWhenExpressions belongs to entry i of FResultExpressions, so both lists
            // must have the same length. Just the chosen result is evaluated; a failing expression
            // in another branch does no harm.
            Value.Assign(Children[size_t(FResultExpressions[i])]->GetDataValue(), true);
            return &Value;
        }
    }
    if (FElseResultExpression >= 0) Value.Assign(Children[size_t(FElseResultExpression)]->GetDataValue(), true);
    return &Value;
}

// Gives the indexes of the children whose value can become the node's value. The input and the
// WHEN expressions are left out because their types and sizes must not affect the result's.
std::vector<qint32> TZORExprNodeCase::ResultChildren() const {
    std::vector<qint32> result;
    if (FIsCoalesceExpression) {
        for (qint32 i = 0; i < ChildCount(); ++i) result.push_back(i);
        return result;
    }
    result = FResultExpressions;
    if (FElseResultExpression >= 0) result.push_back(FElseResultExpression);
    return result;
}

TZORAdvancedFieldType TZORExprNodeCase::GetDataType() {
    TZORAdvancedFieldType t = aftUnknown;
    for (qint32 i : ResultChildren()) {
        const TZORAdvancedFieldType c = Child(i)->GetDataType();
        // The first known type is taken as it is and each later one is merged into it. If the type
        // is still unknown after the loop, no result expression had a type to offer.
        t = t == aftUnknown ? c : GetCommonDataType(t, c, false);
    }
    if (t == aftUnknown) throw EZORException(30283, QStringLiteral("Cannot determine expression type"));
    return t;
}

qint32 TZORExprNodeCase::GetDataSize() {
    const std::vector<qint32> results = ResultChildren();
    // The common type is worked out before any child is wrapped, then the differing results get a
    // CAST to it, so that whichever branch is chosen delivers the declared type. This alters the
    // tree that GetDataValue walks later.
    CastChildrenTo(*this, results, GetDataType());
    qint32 size = 0;
    // One result is returned per row, so the widest one decides: sizes 10 and 25 give 25, where
    // CONCAT would need 35.
    for (qint32 i : results) size = std::max(size, Child(i)->GetDataSize());
    return size;
}

std::unique_ptr<TZORExprNode> TZORExprNodeCase::Clone() const {
    auto copy = std::make_unique<TZORExprNodeCase>();
    // A failed child copy makes the whole copy fail. The lists below hold positions in Children,
    // not pointers, so they can be taken over unchanged as long as the copy's children keep their
    // order.
    if (!CloneInto(*copy)) return nullptr;
    copy->FWhenExpressions = FWhenExpressions;
    copy->FResultExpressions = FResultExpressions;
    copy->FElseResultExpression = FElseResultExpression;
    copy->FInputExpression = FInputExpression;
    copy->FIsCoalesceExpression = FIsCoalesceExpression;
    return copy;
}

// ---- date functions -------------------------------------------------------------------------------

TZORExprNodeDateFunction::TZORExprNodeDateFunction(TZORDataOperator Operator, TZORExprNode* Argument,
                                                   const QString& DateFormat,
                                                   TZORDateTimeExtractField ExtractField)
    : TZORExprNode(Operator, Argument), FDateFormat(DateFormat), ExtractDateTimeField(ExtractField) {
    // The formatter exists for these two operators alone. Other methods must not touch
    // DateFormater for any other operator.
    if (Operator == doTODATE || Operator == doTOSTRING) DateFormater = std::make_unique<TDateFormater>(DateFormat);
}

TZORExprNodeDateFunction::~TZORExprNodeDateFunction() = default;

TZORVariant* TZORExprNodeDateFunction::GetDataValue() {
    switch (Operator) {
        case doSYSDATE:
            Value.Clear(bftDateTime);
            Value.SetDataAsTDateTime(kv::rt::Now());
            break;
        case doCURRENT_DATE:
            Value.Clear(bftDate);
            // The whole part of the timestamp is the day and the fraction is the time of day:
            // 45000.75 gives the date 45000, and CURRENT_TIME takes 0.75, which is 18:00.
            Value.SetDataAsTDate(std::trunc(kv::rt::Now()));
            break;
        case doCURRENT_TIME: {
            // The clock is read once. With two reads, midnight could pass between them, and
            // subtracting the later day from the earlier moment would give a negative time.
            const double now = kv::rt::Now();
            Value.Clear(bftTime);
            Value.SetDataAsTTime(now - std::trunc(now));
            break;
        }
        case doTODATE: {
            const TZORVariant* arg = Children[0]->GetDataValue();
            if (arg->GetIsNull()) {
                Value.SetNull(bftDateTime);
                break;
            }
            const double dt = DateFormater->ToDate(arg->GetDataAsWideString());
            // The value's type follows from the parsed number: 0.5 is a time, 45000 a date and
            // 45000.5 a date with time. The time test comes first, so exactly 0 becomes a time.
            if (std::trunc(dt) == 0) {
                Value.Clear(bftTime);
                Value.SetDataAsTTime(dt);
            } else if (dt == std::trunc(dt)) {
                Value.Clear(bftDate);
                Value.SetDataAsTDate(dt);
            } else {
                Value.Clear(bftDateTime);
                Value.SetDataAsTDateTime(dt);
            }
            break;
        }
        case doTOSTRING: {
            const TZORVariant* arg = Children[0]->GetDataValue();
            if (arg->GetIsNull()) {
                Value.SetNull(bftVarchar);
                break;
            }
            const QString text = DateFormater->ToString(arg->GetDataAsTDateTime());
            Value.Clear(bftVarchar);
            // The result is a single-byte string whatever the format text contains, in line with
            // the aftString that GetDataType declares.
            Value.SetDataAsAnsiString(ZORWideToAnsi(text));
            break;
        }
        case doEXTRACT: {
            const TZORVariant* arg = Children[0]->GetDataValue();
            if (arg->GetIsNull()) {
                Value.SetNull(bftUnsignedInt16);
                break;
            }
            int part = 0;
            // This relies on the order of the enumeration: year, month and day must stay at or
            // before dtefDay and the time fields after it. A new field placed carelessly would be
            // decoded by the wrong branch.
            if (ExtractDateTimeField <= dtefDay) {
                int y = 0, m = 0, d = 0;
                kv::rt::DecodeDate(arg->GetDataAsTDate(), y, m, d);
                part = ExtractDateTimeField == dtefYear ? y : ExtractDateTimeField == dtefMonth ? m : d;
            } else {
                int h = 0, n = 0, sec = 0, ms = 0;
                kv::rt::DecodeTime(arg->GetDataAsTTime(), h, n, sec, ms);
                // Anything that is neither hour nor minute yields the seconds; the decoded
                // milliseconds are dropped.
                part = ExtractDateTimeField == dtefHour ? h : ExtractDateTimeField == dtefMinute ? n : sec;
            }
            Value.Clear(bftUnsignedInt16);
            Value.SetDataAsUnsignedInt16(quint16(part));
            break;
        }
        default:
            throw EZORException(30130, QStringLiteral("Unknown operator: '%s'"), {GetOperatorName(Operator)});
    }
    return &Value;
}

TZORAdvancedFieldType TZORExprNodeDateFunction::GetDataType() {
    switch (Operator) {
        case doSYSDATE: return aftDateTime;
        case doCURRENT_DATE: return aftDate;
        case doCURRENT_TIME: return aftTime;
        // The declared type comes from the format, since no value exists yet, whereas GetDataValue
        // picks the type from each parsed value.
        case doTODATE: return DateFormater->GetDataType();
        case doTOSTRING: return aftString;
        case doEXTRACT: return aftWord;
        default:
            throw EZORException(30287, QStringLiteral("Unknown operator: '%s'"), {GetOperatorName(Operator)});
    }
}

qint32 TZORExprNodeDateFunction::GetDataSize() {
    return Operator == doTOSTRING ? DateFormater->GetStringMaxSize() : 0;
}

std::unique_ptr<TZORExprNode> TZORExprNodeDateFunction::Clone() const {
    // Building the copy from the format text gives it a formatter of its own. The argument is
    // passed as null because CloneInto supplies the children.
    auto copy = std::make_unique<TZORExprNodeDateFunction>(Operator, nullptr, FDateFormat, ExtractDateTimeField);
    if (!CloneInto(*copy)) return nullptr;
    return copy;
}

// ---- CAST -----------------------------------------------------------------------------------------

namespace {

// These are the targets whose text is cut to a length. Memo targets are not among them, so their
// text keeps its full length.
bool IsStringCastTarget(TZORAdvancedFieldType t) {
    return t == aftChar || t == aftString || t == aftWideChar || t == aftWideString || t == aftGuid;
}

}  // namespace

TZORExprNodeCast::TZORExprNodeCast(TZORExprNode* Operand, TZORAdvancedFieldType CastType, TZORExprNode* SizeNode)
    : TZORExprNode(doCAST, Operand, SizeNode), FCastType(CastType), LCastSizeNode(SizeNode) {}

TZORVariant* TZORExprNodeCast::GetDataValue() {
    // The operand's value is taken into this node before the conversion, so the cast is applied to
    // Value.
    Value.Assign(Children[0]->GetDataValue(), true);
    Value.Cast(AdvancedFieldTypeToBaseFieldType(FCastType));
    if (!IsStringCastTarget(FCastType) || Value.GetIsNull()) return &Value;
    // The size is evaluated anew on each call, and 4096 applies when none is written. A negative
    // size becomes 0 because left() returns the whole text for a negative length. With size 3,
    // "abcdef" becomes "abc".
    const qint64 size = LCastSizeNode ? std::max<qint64>(LCastSizeNode->GetDataValue()->GetDataAsSignedInt64(), 0) : 4096;
    if (Value.IsWideStringDataType())
        SetText(Value, Value.GetDataAsWideString().left(size), {});
    else
        SetText(Value, {}, Value.GetDataAsAnsiString().left(size));
    return &Value;
}

qint32 TZORExprNodeCast::GetDataSize() {
    // A written size wins for every target type, before the type is looked at.
    if (LCastSizeNode) return LCastSizeNode->GetDataValue()->GetDataAsSignedInt32();
    if (!IsStringCastTarget(FCastType)) return 0;
    const TZORAdvancedFieldType operand = Children[0]->GetDataType();
    // Without a written size, the length is estimated from the operand's type. The integer entries
    // leave room for the longest decimal text with its sign: 11 for "-2147483648", 5 for the
    // unsigned 16-bit "65535". Operands that carry their own size pass it on, and a type not
    // listed is refused.
    switch (operand) {
        case aftChar:
        case aftString:
        case aftWideChar:
        case aftWideString:
        case aftBytes:
        case aftVarBytes:
        case aftBlob:
        case aftGraphic: return Children[0]->GetDataSize();
        case aftShortint:
        case aftAutoIncShortint: return 4;
        case aftSmallint:
        case aftAutoIncSmallint: return 6;
        case aftInteger:
        case aftAutoInc:
        case aftAutoIncInteger: return 11;
        case aftLargeint:
        case aftAutoIncLargeint: return 20;
        case aftByte:
        case aftAutoIncByte: return 3;
        case aftWord:
        case aftAutoIncWord: return 5;
        case aftCardinal:
        case aftAutoIncCardinal: return 10;
        case aftSingle:
        case aftDouble:
        case aftExtended:
        case aftDate:
        case aftTime:
        case aftDateTime:
        case aftTimeStamp: return 26;
        case aftBoolean: return 5;
        case aftCurrency: return 21;
        case aftMemo:
        case aftFormattedMemo:
        case aftWideMemo: return 4096;
        case aftGuid: return 38;
        default:
            throw EZORException(30466, QStringLiteral("Unsupported data type '%s'"), {int(operand)});
    }
}

std::unique_ptr<TZORExprNode> TZORExprNodeCast::Clone() const {
    // The children are cloned by hand because the size node is needed twice, as a child and as
    // LCastSizeNode. Passing the cloned one to the constructor makes both refer to the copy's own
    // node and not to the original's.
    std::unique_ptr<TZORExprNode> operand = Children[0]->Clone();
    if (!operand) return nullptr;
    std::unique_ptr<TZORExprNode> size;
    if (LCastSizeNode) {
        size = LCastSizeNode->Clone();
        // The operand already cloned is freed by its unique_ptr on this early return; ownership is
        // given up further down, when both copies exist.
        if (!size) return nullptr;
    }
    auto copy = std::make_unique<TZORExprNodeCast>(operand.release(), FCastType, size.release());
    // CloneInto is not used here, so the remaining state is carried over field by field; a further
    // field that a copy needs must be added to this list.
    copy->FCaseInsensitive = FCaseInsensitive;
    copy->FPartialKey = FPartialKey;
    copy->Value.Assign(&Value, true);
    return copy;
}

// ---- system functions -----------------------------------------------------------------------------

TZORExprNodeSystem::TZORExprNodeSystem(TZORDataOperator Operator) : TZORExprNode(Operator) {}

TZORExprNodeSystem::~TZORExprNodeSystem() = default;

TZORVariant* TZORExprNodeSystem::GetDataValue() {
    switch (Operator) {
        case doLASTAUTOINC:
            Value.Clear(bftSignedInt64);
            // The constructor takes the operator alone, so FTable, FColumnName and FFieldType must
            // be filled in before the node is used. The value is a 64-bit integer even if
            // FFieldType declares another type.
            Value.SetDataAsSignedInt64(FTable->LastAutoIncValue(FColumnName));
            break;
        case doROWNUM:
            // The test comes before the increment because overflowing a signed integer is
            // undefined behaviour in C++.
            if (FRowNumValue == std::numeric_limits<qint32>::max())
                throw kv::rt::EIntOverflow(QStringLiteral("Integer overflow"));
            Value.Clear(bftSignedInt32);
            // The counter advances on each evaluation, not on each row, so the node must be
            // evaluated exactly once per row; a second read for the same row would return the next
            // number.
            Value.SetDataAsSignedInt32(++FRowNumValue);
            break;
        default:
            throw EZORException(30338, QStringLiteral("Unknown operator: '%s'"), {GetOperatorName(Operator)});
    }
    return &Value;
}

TZORAdvancedFieldType TZORExprNodeSystem::GetDataType() {
    switch (Operator) {
        case doLASTAUTOINC: return FFieldType;
        case doROWNUM: return aftInteger;
        default:
            throw EZORException(30338, QStringLiteral("Unknown operator: '%s'"), {GetOperatorName(Operator)});
    }
}

std::unique_ptr<TZORExprNode> TZORExprNodeSystem::Clone() const {
    // LASTAUTOINC is not copied and callers get null for it. A ROWNUM copy carries on from the
    // current count and then counts independently of the original.
    if (Operator != doROWNUM) return nullptr;
    auto copy = std::make_unique<TZORExprNodeSystem>(Operator);
    if (!CloneInto(*copy)) return nullptr;
    copy->FRowNumValue = FRowNumValue;
    return copy;
}

// ---- MIMETOBIN ------------------------------------------------------------------------------------

TZORExprNodeBlob::TZORExprNodeBlob(const QString& Text) : TZORExprNode(doMIMETOBIN), FText(Text) {
    // Read as the engine's MIME string format reads text: characters outside the alphabet are
    // skipped and missing pads are supplied.
    const QByteArray digits = Text.toLatin1();
    // The decoding happens once, at construction. Characters that Latin-1 cannot hold have become
    // "?" by now, which is outside the MIME alphabet and so is skipped like other foreign
    // characters.
    const QByteArray bytes = TStringFormat_MIME64().ToStr(digits.constData(), digits.size());
    // The blob type is set before the data, so a value without bytes is still typed as a blob.
    Value.Clear(bftBlob);
    // No bytes is a null value, as an empty text is.
    if (!bytes.isEmpty()) Value.SetData(bytes.constData(), qint32(bytes.size()), bftBlob, true);
}

std::unique_ptr<TZORExprNode> TZORExprNodeBlob::Clone() const {
    // The copy decodes the kept text again and so ends up with the same bytes without sharing any
    // data.
    return std::make_unique<TZORExprNodeBlob>(FText);
}
