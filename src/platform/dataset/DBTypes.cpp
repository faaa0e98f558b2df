/*
 * Builds and throws the framework's errors and answers two questions about its enumerations: the
 * name of a field type and whether a state allows writing. DatabaseError does not return, so code
 * after a call to it can rely on the condition that was checked.
 */
#include "platform/dataset/DBTypes.h"

#include "platform/dataset/DBConsts.h"

// The base class gets the text as UTF-8 for what(), while FMessage keeps the QString for
// Message().
EDatabaseError::EDatabaseError(const QString& Message)
    : std::runtime_error(Message.toStdString()), FMessage(Message) {}

// Not derived from EDatabaseError, so a handler for that class lets it pass.
EDatabaseAbort::EDatabaseAbort() : std::runtime_error(DBConsts::SOperationAborted) {}

void DatabaseError(const QString& Message, const QString& ComponentName) {
    if (ComponentName.isEmpty()) throw EDatabaseError(Message);
    // Gives, for example, "Orders: Dataset not in edit or insert mode".
    throw EDatabaseError(ComponentName + QStringLiteral(": ") + Message);
}

QString FieldTypeName(TFieldType Type) {
    // The position is the ordinal of TFieldType, so a new type needs its name at the same place: 3
    // is ftInteger and "Integer".
    static const char* const names[] = {
        "Unknown",    "String",          "SmallInt",      "Integer",     "Word",         "Boolean",
        "Float",      "Currency",        "BCD",           "Date",        "Time",         "DateTime",
        "Bytes",      "VarBytes",        "AutoInc",       "Blob",        "Memo",         "Graphic",
        "FmtMemo",    "ParadoxOle",      "DBaseOle",      "TypedBinary", "Cursor",       "FixedChar",
        "WideString", "Largeint",        "ADT",           "Array",       "Reference",    "DataSet",
        "OraBlob",    "OraClob",         "Variant",       "Interface",   "IDispatch",    "Guid",
        "TimeStamp",  "FMTBcd",          "FixedWideChar", "WideMemo",    "OraTimeStamp", "OraInterval",
        "LongWord",   "Shortint",        "Byte",          "Extended",    "Connection",   "Params",
        "Stream",     "TimeStampOffset", "Object",        "Single"};
    const int index = static_cast<int>(Type);
    if (index < 0 || index >= static_cast<int>(sizeof names / sizeof names[0]))
        return QStringLiteral("Unknown");
    return QString::fromLatin1(names[index]);
}

// Wider than the test in TBlobFieldStream, which accepts dsEdit and dsInsert alone.
bool IsWriteState(TDataSetState State) {
    switch (State) {
        case dsEdit:
        case dsInsert:
        case dsSetKey:
        case dsCalcFields:
        case dsFilter:
        case dsNewValue:
        case dsInternalCalc:
            return true;
        default:
            return false;
    }
}
