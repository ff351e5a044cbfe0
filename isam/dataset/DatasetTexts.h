// The fixed texts of the engine's session, database and dataset components,
// kept in one place; the ones with %s take their arguments through
// tavix::db::Fmt.
#pragma once

namespace tarn::texts {

// As inline constexpr, each text in this header is a single object shared by all the sources that
// include it, and neither the pointer nor its characters can be changed.
inline constexpr const char* EngineVersionText = "3.24";
inline constexpr const char* DefaultSessionName = "Default";
inline constexpr const char* MemoryDatabase = "Memory";

// Sessions.
inline constexpr const char* SSessionNameMissing = "Session name is missing.";
// The %s takes the rejected name; this text puts no quotes around it.
inline constexpr const char* SInvalidSessionName = "Session name %s is not valid.";
inline constexpr const char* SDuplicateSessionName = "Session name %s already exists.";
inline constexpr const char* SSessionActive = "Cannot perform this operation on an active session.";
inline constexpr const char* SAutoSessionActive = "Cannot perform this operation on the active auto-session.";
inline constexpr const char* SAutoSessionExclusive = "The active auto-session can be the only active session.";
inline constexpr const char* SAutoSessionExists = "This auto-session already exists.";

// Databases.
inline constexpr const char* SDatabaseNameMissing = "Database name is missing.";
inline constexpr const char* SInvalidDatabaseName = "Database name %s is not valid.";
inline constexpr const char* SDuplicateDatabaseName = "Database name %s already exists.";
inline constexpr const char* SDatabaseOpen = "Cannot perform this operation on an open database.";
// The counterpart of SDatabaseOpen. Neither has a placeholder, so they are used as they stand,
// while the two transaction texts below need the database name.
inline constexpr const char* SDatabaseClosed = "Cannot perform this operation on a closed database.";
inline constexpr const char* SNoActiveTransaction = "Database %s has no active transaction.";
inline constexpr const char* SActiveTransaction = "Database %s already has an active transaction.";

// Datasets.
inline constexpr const char* SHandleError = "Error creating table handle.";
inline constexpr const char* SNotEditing = "Table is not in edit or insert mode.";
inline constexpr const char* SNotIndexField = "Field %s is not in the current index.";
inline constexpr const char* SFieldReadOnly = "Field %s cannot be modified.";
inline constexpr const char* SFieldIndexError = "Field index out of range.";
inline constexpr const char* SIndexFieldMissing = "Cannot access index field %s.";
// The quotes are part of the text, so the name is passed bare: Total gives Field 'Total' not
// found.
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SNoTableName = "Missing table name.";
inline constexpr const char* SCircularDataLink = "Circular data links are not allowed.";
// Three arguments in this order: whose buffer it is, the bytes needed, the bytes allowed. With
// Orders, 70000 and 65536 it reads "The record buffer of Orders needs 70000 bytes; at most 65536
// are allowed."
inline constexpr const char* SBufferTooLarge = "The record buffer of %s needs %s bytes; at most %s are allowed.";
// Takes the field, then the character, then the code page; swapping them still gives a sentence,
// but a wrong one.
inline constexpr const char* SCharacterNotStored =
    "Field %s cannot hold the character %s: the table's code page %s has no place for it.";
// Queries.
inline constexpr const char* SNoSQLStatement = "No SQL statement available";
inline constexpr const char* SNoParameterValue = "No value for parameter '%s'";
// Concerns a single parameter: its name comes first, then the bytes its value needs, then the
// bytes that fit.
inline constexpr const char* SParamValueTooLong = "The value of parameter '%s' needs %s bytes; at most %s fit its type.";
// Concerns the parameter values together, so no name is passed: only the bytes needed and then the
// limit.
inline constexpr const char* SParamBufferTooLarge = "The parameter values need %s bytes; at most %s are allowed.";
// Takes the character and then the code page. Unlike SCharacterNotStored it has no field in front,
// so the argument list of one does not suit the other.
inline constexpr const char* SFilterCharacter = "The filter text holds the character %s, which the table's code page %s cannot hold.";

} // namespace tarn::texts
