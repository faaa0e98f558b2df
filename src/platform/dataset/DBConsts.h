/*
 * Gathers the error texts as compile-time C strings, so that code raising the same error uses the
 * same wording. A caller turns one into a QString, fills its placeholders and usually hands it to
 * DatabaseError, which may put a component name in front. The order of the placeholders differs
 * between texts and has to match the order of the arguments.
 */
#pragma once

// Texts of the framework's errors. They are the messages users and callers know; "%1", "%2"
// are filled with QString::arg.

namespace DBConsts {

// TBlobFieldStream fills in an empty name when it is given no field at all, which reads "Field ''
// not found".
inline constexpr const char* SFieldNotFound = "Field '%1' not found";
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
// TBlobFieldStream raises this both when opened for writing outside an edit and when storing after
// that edit has ended.
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SNotBrowsing = "Dataset not in browse mode";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SFieldRequired = "Field '%1' must have a value";
inline constexpr const char* SFieldReadOnly = "Field '%1' cannot be modified";
inline constexpr const char* SFieldIndexError = "Field index out of range";
inline constexpr const char* SFieldAccessError = "Cannot access field '%1' as type %2";
// Field, expected type, actual type. Passing all three in one arg(a, b, c) call keeps a "%2"
// inside a field name from being taken for a placeholder.
inline constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%1', expecting: %2 actual: %3";
// The value comes first here, then the field and both limits: "300 is not a valid value for field
// 'Age'. The allowed range is 0 to 255".
inline constexpr const char* SFieldRangeError =
    "%1 is not a valid value for field '%2'. The allowed range is %3 to %4";
// In this text and the three after it the rejected value is "%1" and the field "%2", whereas
// SFieldAccessError names the field first.
inline constexpr const char* SInvalidIntegerValue = "'%1' is not a valid integer value for field '%2'";
inline constexpr const char* SInvalidFloatValue = "'%1' is not a valid floating point value for field '%2'";
inline constexpr const char* SInvalidBoolValue = "'%1' is not a valid boolean value for field '%2'";
inline constexpr const char* SInvalidDateTimeValue = "'%1' is not a valid date and time for field '%2'";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%1'";
inline constexpr const char* SFieldNameMissing = "Field name missing";
inline constexpr const char* SInvalidFieldSize = "Invalid field size";
inline constexpr const char* SUnknownFieldType = "Field '%1' is of an unknown type";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SIndexNotFound = "Index '%1' not found";
inline constexpr const char* SNoIndexForFields = "No index for fields '%1'";
inline constexpr const char* SDuplicateIndexName = "Duplicate index name '%1'";
inline constexpr const char* SIndexFieldMissing = "Cannot access index field '%1'";
inline constexpr const char* SParameterNotFound = "Parameter '%1' not found";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* SDataSourceChange = "DataSource cannot be changed";
inline constexpr const char* SLookupInfoError = "Lookup information for field '%1' is incomplete";
inline constexpr const char* SNotABlobField = "Field '%1' is not a blob field";
inline constexpr const char* SKeyValueCount = "Number of key values does not match number of key fields";
inline constexpr const char* SDatabaseNameMissing = "DatabaseName property is blank";
inline constexpr const char* SDatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr const char* STableNameMissing = "Missing TableName property";
// Goes to std::runtime_error as it stands when EDatabaseAbort is built, so it takes no
// placeholder.
inline constexpr const char* SOperationAborted = "Operation aborted";

}  // namespace DBConsts
