#pragma once

// Kinds of case-table fields as the append and exchange routines tell them apart.

#include "platform/dataset/DBTypes.h"

namespace FieldKinds {

inline bool IsBlobOrMemo(TFieldType t) {
    return t == ftBlob || t == ftMemo || t == ftGraphic || t == ftFmtMemo || t == ftWideMemo;
}
inline bool IsDate(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp; }
inline bool IsString(TFieldType t) {
    return t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar;
}
inline bool IsInteger(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint || t == ftAutoInc || t == ftLongWord ||
           t == ftShortint || t == ftByte;
}
inline bool IsFloat(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd; }
// A field that holds a number: integers, floating point and Booleans.
inline bool IsNumber(TFieldType t) { return IsInteger(t) || IsFloat(t) || t == ftBoolean; }
// The types from small integer to date-time (numbers, Booleans, dates and times).
inline bool IsVNumeric(TFieldType t) {
    return (t >= ftSmallint && t <= ftDateTime) || t == ftLargeint || t == ftAutoInc || t == ftLongWord ||
           t == ftShortint || t == ftByte || t == ftTimeStamp;
}

}  // namespace FieldKinds
