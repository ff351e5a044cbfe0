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
// The counts and the first refused rows that follow the outcome.
inline constexpr const char* SImportCounts = "Added: %d, updated: %d, deleted: %d, refused: %d.";
inline constexpr const char* SImportFirstRefused = "First refused rows:";
inline constexpr const char* SImportRefusedRow = "Row %d: %s";
inline constexpr const char* SImportRefusedValue = "field %s, value '%s': %s";
inline constexpr const char* SImportAllRefused = "Every record was refused; nothing was imported.";
inline constexpr const char* SImportSomeRefused = "The data import process has completed, but some records were refused.";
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

// Texts of the text, clipboard, HTML and XML importers.
inline constexpr const char* STextFileFilter =
    "Comma-delimited file (*.csv)|*.CSV|Text file (*.txt)|*.TXT|Data file (*.dat)|*.DAT|"
    "Text file (*.prn)|*.PRN|Tabular file (*.tab)|*.TAB|ASCII file (*.asc)|*.ASC|";
inline constexpr const char* SHTMLFileFilter = "HTML file (*.htm;*.html)|*.HTM;*.HTML|";
inline constexpr const char* SXMLFileFilter = "XML file (*.xml)|*.XML|";
inline constexpr const char* SCannotOpenFile = "Cannot open file \"%s\". %s";
inline constexpr const char* SSourceStreamNotSeekable =
    "The source stream cannot be read twice: it does not tell its position.";
inline constexpr const char* SInvalidUtf8Text = "The text is not valid UTF-8 at byte %d.";
inline constexpr const char* SInvalidUtf16Text = "The text is not valid UTF-16 at byte %d.";
inline constexpr const char* SUnmappedSourceByte =
    "The byte $%s at byte %d of the text stands for no character in code page %d.";
inline constexpr const char* STextRecordTooLong =
    "Record %d is longer than %d bytes; a text qualifier may be left open.";
inline constexpr const char* SUnknownEncoding = "The document declares the encoding \"%s\", which is not known.";
inline constexpr const char* SInvalidEncodedText = "The document is not valid %s text at byte %d.";

} // namespace tavix::importer
