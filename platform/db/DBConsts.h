// The fixed texts of the dataset framework's errors, kept in one place. The
// ones with %s/%d take their arguments through Fmt() in DBError.h.
#pragma once

namespace tavix::db::consts {

// Supplies message patterns that go to DatabaseError as they stand, or to DatabaseErrorFmt with a
// list of arguments. Placeholders are filled by position and the arguments are plain strings, so
// the compiler checks neither their number nor their order. Rewording a pattern must keep its %s
// in the same order, and adding one means changing the calls that raise it. A missing argument
// leaves a gap in the text instead of failing.
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* SFieldNameMissing = "Field name missing";
inline constexpr const char* SFieldIndexError = "Field index out of range";
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
// Takes four arguments in this order: the rejected value, the field, the lowest and the highest
// allowed value. With 300, Qty, 0 and 255 it ends in "The allowed range is 0 to 255".
inline constexpr const char* SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
// The rejected text comes first and the field second, the reverse of SFieldAccessError, which
// starts with the field.
inline constexpr const char* SInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* SInvalidFloatValue =
    "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
// The size has to be passed as text too, since Fmt takes strings.
inline constexpr const char* SFieldTooLong = "Value of field '%s' is longer than its size (%s)";
inline constexpr const char* SInvalidFieldSize = "Invalid field size";
inline constexpr const char* SUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr const char* SLookupInfoError = "Lookup information for field '%s' is incomplete";
inline constexpr const char* SDataSetMissing = "Missing DataSet for field '%s'";
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SIndexNotFound = "Index '%s' not found";
inline constexpr const char* SNoIndexForFields = "No index for fields '%s'";
inline constexpr const char* SDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr const char* SCircularDataLink = "Circular data links are not allowed.";
inline constexpr const char* SParameterNotFound = "Parameter '%s' not found";
inline constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* SBlobReadOnlyStream = "Blob stream of field '%s' was opened for reading";
inline constexpr const char* STextTrue = "True";
inline constexpr const char* STextFalse = "False";

} // namespace tavix::db::consts
