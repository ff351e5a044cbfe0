// The import family's fixed English texts: the expression language's
// messages and the group names under which the expression builder files the
// program-wide user functions.
#pragma once

namespace tavix::importer {

// Messages of the expression language; "%s" and "%d" are filled by Format.
inline constexpr const char* SExpIllegalCharacter = "Parse error: illegal character \"%s\" at position %d.";
inline constexpr const char* SExpParenthesisMismatch = "Compile error: parenthesis mismatch.";
inline constexpr const char* SExpFunctionParseError = "Function parse error.";
inline constexpr const char* SExpSyntaxFault = "Compile error: syntax fault.";
inline constexpr const char* SExpSyntaxTreeFault = "Calculate error: syntax tree fault.";
inline constexpr const char* SExpFunctionNotValid = "Function \"%s\" is not valid.";
inline constexpr const char* SExpFunctionHeaderNotValid = "Function header \"%s\" is not valid.";
inline constexpr const char* SExpDelimiterExpected =
    "Function parse error: delimitor \",\" expected between arguments.";
// The argument array holds eleven values; calls and headers beyond it are refused.
inline constexpr const char* SExpTooManyArguments =
    "Function \"%s\" is called with %d arguments; at most 11 are allowed.";
inline constexpr const char* SExpTooManyHeaderArguments =
    "Function header \"%s\" names more than 11 arguments.";
inline constexpr const char* SExpOrdOfEmptyText = "ORD of an empty text has no character code.";
inline constexpr const char* SExpInvalidCharCode = "%d is not a valid character code.";
// A built-in called with fewer arguments than it reads.
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";

// Messages and captions of the import run.
inline constexpr const char* SPropertyNotSpecified = "Property %s wasn't specified.";
inline constexpr const char* SImporting = "Importing...";
inline constexpr const char* SImportCompleted = "The data import process has completed successfully.";
inline constexpr const char* SImportCanceled = "The data import process was canceled by the user.";
inline constexpr const char* SImportFailed = "An error has occurred during the data import process.";
inline constexpr const char* SCantCreateProcessDialog = "Can't create a process dialog";
inline constexpr const char* SCaptionDeleted = "Deleted:";
inline constexpr const char* SCaptionUpdated = "Updated:";
inline constexpr const char* SCaptionAdded = "Added:";
inline constexpr const char* SCaptionErrors = "Errors:";
inline constexpr const char* SCaptionProcessed = "Processed:";
inline constexpr const char* SCaptionCancel = "&Cancel";
inline constexpr const char* SCaptionOK = "&OK";
inline constexpr const char* SAllFilesFilter = "All files (*.*)|*.*";
inline constexpr const char* SParameterProperties = "Parameter properties";
inline constexpr const char* SWideStringsIndex = "WideStrings index out of bounds";
inline constexpr const char* SBase64Invalid = "Invalid Base64 character \"%s\" at position %d.";
// The destination went away while the run let messages through.
inline constexpr const char* SDataSetGone = "The destination dataset no longer exists.";

// Groups of the expression builder.
inline constexpr const char* SCategoryFunctions = "Functions";
inline constexpr const char* SSubCategoryMath = "Math";
inline constexpr const char* SCategoryConstants = "Constants";
inline constexpr const char* SSubCategoryAll = "<All>";

} // namespace tavix::importer
