#pragma once

// Types shared by every part of the data-set framework: the enumerations that data sets, fields,
// definitions and data links speak in, the bookmark type and the framework's error classes.

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <cstdint>
#include <stdexcept>

// Whether two field names are the same name in any letter case. Tables of two thousand fields
// look every name up while they open: names whose last characters are plain ASCII letters or
// digits that differ are told apart there, without the full case-folding comparison.
inline bool SameFieldName(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    if (a.isEmpty()) return true;
    const char16_t x = a.back().unicode(), y = b.back().unicode();
    if (x < 0x80 && y < 0x80 && x != y) {
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(x) != lower(y)) return false;
    }
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Field types keep their ordinals (ftUnknown 0 ... ftSingle 51): descendants map their own type
// codes onto these numbers and stored definitions may carry them.
enum TFieldType : int {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftOraTimeStamp,
    ftOraInterval,
    ftLongWord,
    ftShortint,
    ftByte,
    ftExtended,
    ftConnection,
    ftParams,
    ftStream,
    ftTimeStampOffset,
    ftObject,
    ftSingle
};

// Readable name of a field type ("String", "Integer", ...), used in error texts.
QString FieldTypeName(TFieldType Type);

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening
};

// The states in which field values may be written.
bool IsWriteState(TDataSetState State);

enum TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deReconcileError,
    deDisabledStateChange
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
// The order is part of record layouts of descendants (0 current, 1 beginning, 2 end, 3 inserted).
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
enum TDataAction { daFail, daAbort, daRetry };
enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

enum TLocateOption { loCaseInsensitive = 0x1, loPartialKey = 0x2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

enum TFilterOption { foCaseInsensitive = 0x1, foNoPartialCompare = 0x2 };
Q_DECLARE_FLAGS(TFilterOptions, TFilterOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFilterOptions)

enum TResyncModeItem { rmExact = 0x1, rmCenter = 0x2 };
Q_DECLARE_FLAGS(TResyncMode, TResyncModeItem)
Q_DECLARE_OPERATORS_FOR_FLAGS(TResyncMode)

enum TIndexOption {
    ixPrimary = 0x01,
    ixUnique = 0x02,
    ixDescending = 0x04,
    ixCaseInsensitive = 0x08,
    ixExpression = 0x10,
    ixNonMaintained = 0x20
};
Q_DECLARE_FLAGS(TIndexOptions, TIndexOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TIndexOptions)

enum TFieldAttribute {
    faHiddenCol = 0x01,
    faReadonly = 0x02,
    faRequired = 0x04,
    faLink = 0x08,
    faFixed = 0x10
};
Q_DECLARE_FLAGS(TFieldAttributes, TFieldAttribute)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFieldAttributes)

// A bookmark is the descendant's own record identity, copied out of a record buffer. An empty
// array is "no bookmark".
using TBookmark = QByteArray;

// The framework's error: misuse of a data set, a field or a definition list. Engine errors that
// applications see derive from it.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& Message);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// Raised when an error handler chose daAbort: the operation ends without a message to the user.
class EDatabaseAbort : public std::runtime_error {
public:
    EDatabaseAbort();
};

// Raises EDatabaseError; a non-empty component name is put in front as "Name: message", so
// that the user can tell which data set complained.
[[noreturn]] void DatabaseError(const QString& Message, const QString& ComponentName = {});
