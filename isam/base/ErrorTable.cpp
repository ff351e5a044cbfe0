// The engine's error codes and messages. The texts are the string table of
// the engine (ids 12232 to 12321); a code keeps its id and its text exactly,
// because messages are shown to users and compared by tools.
#include "isam/base/ErrorTable.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/ETarnEngineError.h"

#include <algorithm>

namespace tarn {

// Turns engine error codes into messages and names, and exceptions back into codes, from one
// constant table sorted by code. Each lookup goes through FindEngineError, which searches the
// table by halves, so the row order is checked when the file is compiled. FormatEngineErrorMessage
// copies a row's text, asks a callback for the context text of each placeholder and cuts the
// result to the message limit. GetEngineErrorMessage supplies the callback that reads the saved
// context of the last raised error. That path runs while ETarnEngineError is being constructed,
// when the raising thread already holds the context lock.
const char* const UnknownEngineErrorText = "An unknown error occurred";

namespace {

// Limit in bytes for one context text before it goes into a message. It is one more than
// MaxEngineErrorMessage, so a single long text can still fill the whole message, and the cut at
// the end of FormatEngineErrorMessage remains necessary.
constexpr size_t MaxShortStringLength = 255;

// Placeholders name context kinds: 0 server, 1 user, 2 database, 3 table,
// 4 field, 5 index, 6 extra text, 7 operating-system error number.
constexpr TEngineErrorEntry ErrorEntries[] = {
    {0, "TARN_NONE", 0, nullptr, 0, {}},
    {8705, "TARN_BOF", 12280, "Beginning of table '%s' unexpectedly encountered", 1, {3}},
    {8706, "TARN_EOF", 12281, "End of table '%s' unexpectedly encountered", 1, {3}},
    {8708, "TARN_KEYORRECDELETED", 12251, "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", 1, {3}},
    {8709, "TARN_NOCURRREC", 12295, "No current record in the table '%s'", 1, {3}},
    {8710, "TARN_RECNOTFOUND", 12282, "Record not found in the table '%s'", 1, {3}},
    {8711, "TARN_ENDOFBLOB", 12269, "End of blob data in the table '%s' reached prematurely", 1, {3}},
    {8961, "TARN_HEADERCORRUPT", 12256, "Header information corrupt in the table '%s'", 1, {3}},
    {8962, "TARN_FILECORRUPT", 12258, "Data record buffers corrupt in the table '%s'", 1, {3}},
    {8963, "TARN_MEMOCORRUPT", 12259, "BLOB block buffers corrupt in the table '%s'", 1, {3}},
    {8965, "TARN_INDEXCORRUPT", 12257, "Index page buffers corrupt in the table '%s'", 1, {3}},
    {9217, "TARN_READERR", 12242, "Error reading from the table '%s'", 1, {3}},
    {9218, "TARN_WRITEERR", 12243, "Error writing to the table '%s'", 1, {3}},
    {9220, "TARN_FILEDELETEFAIL", 12237, "Cannot delete the table '%s'", 1, {3}},
    {9221, "TARN_FILENOACCESS", 12236, "Error accessing header information for the table '%s'", 1, {3}},
    {9477, "TARN_RECTOOBIG", 12253, "Maximum record size exceeded in the table '%s'", 1, {3}},
    {9479, "TARN_TABLEFULL", 12294, "The table '%s' is full and cannot contain any more data", 1, {3}},
    {9482, "TARN_INTERNALLIMIT", 12285, "Too many filters defined for the table '%s'", 1, {3}},
    {9487, "TARN_INDEXLIMIT", 12254, "Maximum or minimum limits on number of indexes or fields in an index exceeded in the table '%s'", 1, {3}},
    {9492, "TARN_FLDLIMIT", 12252, "Maximum or minimum limits on number of fields, auto-increment field value, or field size exceeded in the table '%s'", 1, {3}},
    {9494, "TARN_OPENBLOBLIMIT", 12272, "Too many blobs opened in the table '%s'", 1, {3}},
    {9498, "TARN_BLOBLIMIT", 12273, "Too many blob fields or invalid blob block size specified for the table '%s'", 1, {3}},
    {9729, "TARN_KEYVIOL", 12250, "Duplicate key found in the index '%s' of the table '%s'", 2, {5, 3}},
    {9730, "TARN_MINVALERR", 12263, "The value for the field '%s' in the table '%s' is below the minimum allowable value", 2, {4, 3}},
    {9731, "TARN_MAXVALERR", 12264, "The value for the field '%s' in the table '%s' is above the maximum allowable value", 2, {4, 3}},
    {9732, "TARN_REQDERR", 12262, "A value must be provided for the field '%s' in the table '%s'", 2, {4, 3}},
    {9985, "TARN_OUTOFRANGE", 12260, "Invalid field number or name '%s' specified for the table '%s'", 2, {4, 3}},
    {9993, "TARN_PRIMARYKEYREDEFINE", 12274, "A primary index is already defined for the table '%s' and cannot be added again", 1, {3}},
    {9998, "TARN_INVALIDBLOBOFFSET", 12270, "Invalid blob offset into the table '%s' specified", 1, {3}},
    {10000, "TARN_INVALIDFLDTYPE", 12265, "Invalid field definition specified for the field '%s' in the table '%s'", 2, {4, 3}},
    {10006, "TARN_INVALIDVCHKSTRUCT", 12286, "Invalid default, min or max validity check, or expression specified for the field '%s' in the table '%s'", 2, {4, 3}},
    {10010, "TARN_INDEXNAMEREQUIRED", 12276, "The secondary index name is missing or not specified for the table '%s'", 1, {3}},
    {10015, "TARN_INVALIDPASSWORD", 12289, "Password provided for the table '%s' is invalid", 1, {3}},
    {10022, "TARN_INVALIDINDEXNAME", 12278, "Invalid secondary index name '%s' specified for the table '%s'", 2, {5, 3}},
    {10023, "TARN_INVALIDIDXDESC", 12279, "Invalid field number '%s' specified in the index '%s' for the table '%s'", 3, {4, 5, 3}},
    {10026, "TARN_INVALIDKEY", 12261, "Invalid key size specified in the index '%s' for the table '%s'", 2, {5, 3}},
    {10027, "TARN_INDEXEXISTS", 12277, "The secondary index '%s' already exists for the table '%s'", 2, {5, 3}},
    {10029, "TARN_INVALIDBLOBLEN", 12267, "Invalid blob length in the table '%s'", 1, {3}},
    {10030, "TARN_INVALIDBLOBHANDLE", 12271, "Invalid blob handle for the table '%s' specified", 1, {3}},
    {10031, "TARN_TABLEOPEN", 12241, "The table '%s' is already in use", 1, {3}},
    {10038, "TARN_INVALIDFIELDNAME", 12287, "Invalid or duplicate field name '%s' specified for the table '%s'", 2, {4, 3}},
    {10050, "TARN_NOSUCHFILTER", 12283, "Invalid filter handle specified for the table '%s'", 1, {3}},
    {10051, "TARN_INVALIDFILTER", 12284, "Filter error for the table '%s' - %s", 2, {3, 6}},
    {10055, "TARN_INVALIDINDEXDELETE", 12275, "The primary index cannot be removed from the table '%s'", 1, {3}},
    {10241, "TARN_LOCKED", 12238, "The table '%s' is already locked by another user", 1, {3}},
    {10242, "TARN_UNLOCKFAILED", 12240, "Cannot unlock table or record in the table '%s'", 1, {3}},
    {10249, "TARN_LOCKTIMEOUT", 12239, "General lock failure with the table '%s'", 1, {3}},
    {10253, "TARN_NEEDEXCLACCESS", 12255, "The table '%s' must be opened exclusively", 1, {3}},
    {10258, "TARN_RECLOCKFAILED", 12244, "Record in the table '%s' is in use by another user", 1, {3}},
    {10498, "TARN_NOTSUFFTABLERIGHTS", 12288, "Insufficient rights to the table '%s', a password is required", 1, {3}},
    {10753, "TARN_NOTABLOB", 12268, "Invalid blob field '%s' specified for the table '%s'", 2, {4, 3}},
    {10758, "TARN_NOTINITIALIZED", 12292, "The database engine is not initialized", 0, {}},
    {11010, "TARN_OSENOENT", 12234, "Table '%s' does not exist", 1, {3}},
    {11012, "TARN_OSEMFILE", 12245, "Too many operating system files open while attempting to open the table '%s'", 1, {3}},
    {11013, "TARN_OSEACCES", 12235, "Access denied to table '%s'", 1, {3}},
    {11014, "TARN_OSEBADF", 12246, "Invalid operating system file handle for the table '%s'", 1, {3}},
    {11016, "TARN_OSENOMEM", 12233, "There is insufficient operating system memory available for the current operation", 0, {}},
    {11017, "TARN_OSEINVMEM", 12290, "Invalid length for the in-memory table '%s'", 1, {3}},
    {11023, "TARN_OSENODEV", 12248, "Access denied to logical operating system device for the table '%s'", 1, {3}},
    {11025, "TARN_OSENOTSAM", 12247, "The table '%s' has been moved", 1, {3}},
    {11047, "TARN_OSUNKNOWN", 12232, "An unknown operating system error %s occurred with the table '%s'", 2, {7, 3}},
    {11276, "TARN_REMOTECOMMLOST", 12299, "The connection to the database server at '%s' has been lost", 1, {0}},
    {11279, "TARN_REMOTEUNKNOWN", 12300, "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log", 2, {6, 0}},
    {11280, "TARN_REMOTECONNECT", 12301, "A connection to the database server at '%s' cannot be established", 1, {0}},
    {11281, "TARN_REMOTENOLOGIN", 12302, "A connection to the database server at '%s' cannot be established, the server is not accepting new logins", 1, {0}},
    {11282, "TARN_REMOTEMAXCONNECT", 12303, "A connection to the database server at '%s' cannot be established, the maximum number of connections has been reached", 1, {0}},
    {11283, "TARN_REMOTEADDRESSBLOCK", 12304, "A connection to the database server at '%s' cannot be established, the client address is blocked", 1, {0}},
    {11284, "TARN_REMOTECALLBACK", 0, nullptr, 0, {}},
    {11285, "TARN_REMOTECALLBACKERR", 12305, "A server callback error occurred for the database server at '%s'", 1, {0}},
    {11286, "TARN_REMOTEVERSION", 12306, "A call to the database server at '%s' failed, the client engine version does not match the server", 1, {0}},
    {11287, "TARN_REMOTEINVLOGIN", 12307, "A connection to the database server at '%s' cannot be established, the login information provided is invalid", 1, {0}},
    {11288, "TARN_REMOTENOTAUTH", 12308, "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'", 3, {1, 2, 0}},
    {11289, "TARN_REMOTENOTADMIN", 12309, "The user '%s' is not authorized to perform administration functions on the database server at '%s'", 2, {1, 0}},
    {11290, "TARN_REMOTEINVUSER", 12310, "The user name is either invalid or blank", 0, {}},
    {11291, "TARN_REMOTENOUSER", 12311, "The user '%s' does not exist on the database server at '%s'", 2, {1, 0}},
    {11292, "TARN_REMOTEDUPUSER", 12312, "The user '%s' already exists on the database server at '%s'", 2, {1, 0}},
    {11293, "TARN_REMOTEINVDB", 12313, "The database name or directory is either invalid or blank", 0, {}},
    {11294, "TARN_REMOTENODB", 12314, "The database '%s' does not exist on the database server at '%s'", 2, {2, 0}},
    {11295, "TARN_REMOTEDUPDB", 12315, "The database '%s' already exists on the database server at '%s'", 2, {2, 0}},
    {11296, "TARN_REMOTEINVDBUSER", 12316, "The database user name is either invalid or blank", 0, {}},
    {11297, "TARN_REMOTENODBUSER", 12317, "The database user '%s' does not exist for the database '%s' on the database server at '%s'", 3, {1, 2, 0}},
    {11298, "TARN_REMOTEDUPDBUSER", 12318, "The database user '%s' already exists for the database '%s' on the database server at '%s'", 3, {1, 2, 0}},
    {11299, "TARN_REMOTEINVREQUEST", 12319, "An invalid or unknown request was made to the database server at '%s'", 1, {0}},
    {11300, "TARN_IMPORTERROR", 12320, "An error occurred during the import into the table '%s' - %s", 2, {3, 6}},
    {11301, "TARN_EXPORTERROR", 12321, "An error occurred during the export from the table '%s' - %s", 2, {3, 6}},
    {11949, "TARN_SQLPARSE", 12293, "SQL error - %s", 1, {6}},
    {12035, "TARN_OLDVERSION", 12249, "The table '%s' is not the correct version", 1, {3}},
    {12292, "TARN_SEARCHCOLREQD", 12266, "Invalid field '%s' specified for the index '%s' in the table '%s'", 3, {4, 5, 3}},
    {13060, "TARN_TABLEEXISTS", 12296, "The table '%s' already exists", 1, {3}},
    {15001, "TARN_COMPRESS", 12297, "Error compressing data", 0, {}},
    {15002, "TARN_UNCOMPRESS", 12298, "Error uncompressing data", 0, {}},
    {15878, "TARN_CANNOTLOADLDDRV", 12291, "The language driver for the table '%s' is not available or installed", 1, {3}},
};

// Compares each row with the one before it while compiling. The test is strict, so a repeated code
// fails as well as a misplaced one; of two rows with one code, the search would find just the
// first.
constexpr bool EntriesAscend()
{
    // Starts at 1 because row 0 has no predecessor to compare with.
    for (size_t i = 1; i < std::size(ErrorEntries); ++i)
        if (ErrorEntries[i - 1].Code >= ErrorEntries[i].Code)
            return false;
    return true;
}
// A new row must go in at its place by code. With 8707 put after 8708, for instance, the check
// meets 8708 >= 8707, returns false and the build stops, where otherwise the search could miss
// codes that are in the table.
static_assert(EntriesAscend(), "FindEngineError searches the table by halves");

// Cuts to at most n bytes; a cut inside a UTF-8 sequence drops the partial
// character, so messages stay valid text for the windows that show them.
std::string CutText(std::string text, size_t n)
{
    // Past this test the text is longer than n bytes, so text[n], which is read below, exists.
    if (text.size() <= n)
        return text;
    // The index of the first byte to be dropped. Whether the cut splits a character is decided by
    // looking at this byte, not at the last one kept.
    size_t end = n;
    // In UTF-8 the bytes after the first of a character have 10 as their top two bits, which is
    // what the mask 0xC0 and the value 0x80 test.
    auto isContinuation = [&](size_t i) { return (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80; };
    // If the first dropped byte starts a character, or is plain ASCII, the cut already falls
    // between two characters and stays at n.
    if (isContinuation(end)) {
        // Walks back to the first byte of the split character. For "abcd" followed by the three
        // bytes E2 82 AC and n = 5, text[5] is 82, so start moves from 5 to 4, finds E2 there, and
        // the result is "abcd".
        size_t start = end;
        // Three steps are enough, since a UTF-8 character has at most four bytes: its first byte
        // and three more. The bound also keeps bytes that are not UTF-8 from pulling the cut far
        // back.
        while (start > 0 && end - start < 3 && isContinuation(start))
            --start;
        // The cut moves only if a first byte of a longer character was found; in text that is not
        // valid UTF-8 it stays at n. The cast matters here: where char is signed, such a byte
        // would be negative and never reach 0xC0.
        if (static_cast<uint8_t>(text[start]) >= 0xC0)
            end = start;
    }
    // Since end is at most n and n is below the size, this can only shorten the text.
    text.resize(end);
    return text;
}

// A context text as a message shows it. The engine keeps database folders
// and table files with "\" between their parts; the user wrote them with "/",
// and a message names them that way.
std::string ShownText(uint8_t kind, const std::function<std::string(uint8_t kind)>& context)
{
    // The callback returns a string by value, so the replacement below changes this copy and the
    // saved context keeps its backslashes.
    std::string text = context(kind);
    // Limited to the two kinds that hold paths: a table "data\orders" is shown as "data/orders",
    // while a backslash in a user name, field name or extra text is left alone.
    if (kind == eckDatabase || kind == eckTable)
        std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace

// The span refers to the static array itself, so it stays valid for the life of the program. It
// includes the row for code 0.
std::span<const TEngineErrorEntry> EngineErrorTable() { return ErrorEntries; }

// The returned pointer refers to the static table and must not be freed. Finding an entry does not
// mean it has a message: codes 0 and 11284 are in the table with a null Text, so callers that need
// the text test for both.
const TEngineErrorEntry* FindEngineError(uint16_t code)
{
    // Finds the first row whose code is not below the wanted one, which need not be a match.
    // Looking for 8707 stops at the row of 8708.
    const auto* found = std::lower_bound(std::begin(ErrorEntries), std::end(ErrorEntries), code,
                                         [](const TEngineErrorEntry& e, uint16_t c) { return e.Code < c; });
    // The end test must come before the code is read, because a code above the last row gives the
    // end position. The equality test then turns a near miss such as 8707 into nullptr.
    return found != std::end(ErrorEntries) && found->Code == code ? found : nullptr;
}

namespace {

// Selects the codes whose message gets the extra text appended. Their rows have no placeholder for
// the extra text; a code added here that had one would show that text twice.
bool IsDamageCode(uint16_t code)
{
    return code == TARN_HEADERCORRUPT || code == TARN_FILECORRUPT || code == TARN_MEMOCORRUPT ||
           code == TARN_INDEXCORRUPT;
}

} // namespace

// Builds the message in three steps: fill the placeholders, append the place of the damage for the
// damage codes, cut to the limit. For 9729 with index "ByName" and table "data\orders" it gives
// "Duplicate key found in the index 'ByName' of the table 'data/orders'". The callback is asked
// just for the kinds the message uses, and not at all when the code has no text.
std::string FormatEngineErrorMessage(uint16_t code, const std::function<std::string(uint8_t kind)>& context)
{
    const TEngineErrorEntry* entry = FindEngineError(code);
    // Covers a code outside the table and a listed code without text alike. It has to precede the
    // loop, which reads through entry->Text.
    if (entry == nullptr || entry->Text == nullptr)
        return UnknownEngineErrorText;
    // One pass over the text: a context text that itself holds "%s" is
    // copied as it stands.
    std::string message;
    // Counts the "%s" marks met so far and serves as the index into Placeholders, so the kinds in
    // a row must follow the order of the marks in its text: 10051 names the table first and the
    // extra text second.
    size_t next = 0;
    for (const char* p = entry->Text; *p != '\0'; ++p) {
        // Reading p[1] stays inside the text, because p[0] is not the terminating zero and p[1] is
        // at worst that zero. A percent sign without an s after it is copied like any other
        // character.
        if (p[0] == '%' && p[1] == 's') {
            // Keeps the index within the kinds the row really sets. The unused slots of the array
            // are zero, which is also the value of eckServer, so reading past the count would put
            // the server name into the message.
            if (next < entry->PlaceholderCount)
                message += CutText(ShownText(entry->Placeholders[next], context), MaxShortStringLength);
            ++next;
            // Moves on to the "s"; the loop's own increment then passes it, so neither character
            // of the mark reaches the message.
            ++p;
        } else {
            message += *p;
        }
    }
    // The damaged-file errors name only the table; a raise that knows where
    // in it (a field of a record) adds that after the text.
    if (IsDamageCode(code)) {
        // Taken as it stands, without the slash replacement or the cut for a single text; just the
        // final cut limits it.
        const std::string where = context(eckExtra);
        // Without an extra text the message ends after the table name, with no dangling dash.
        if (!where.empty())
            message += " - " + where;
    }
    // The cut comes last so that it covers the appended text too. When a message is too long, its
    // end is lost first, which for the damage codes is the place of the damage.
    return CutText(std::move(message), MaxEngineErrorMessage);
}

// Any code may be passed, but the texts are those of the last raised error, whatever its code was.
// The callback takes the context lock anew for each kind; during a raise this thread already owns
// that re-entrant lock, so the calls do not block and the texts belong to one error.
std::string GetEngineErrorMessage(uint16_t code)
{
    return FormatEngineErrorMessage(code, [](uint8_t kind) { return GetEngineErrorContext(kind); });
}

std::string GetEngineErrorName(uint16_t code)
{
    // Codes without a message still have a name, so 11284 gives "TARN_REMOTECALLBACK" here
    // although its message is the unknown-error text.
    const TEngineErrorEntry* entry = FindEngineError(code);
    return entry != nullptr ? entry->Name : "";
}

uint16_t GetEngineErrorCode(const std::exception& error)
{
    // The pointer form of the cast gives nullptr for other exception types instead of throwing.
    // The code comes from the exception object, so errors raised since then do not change the
    // answer.
    if (const auto* engineError = dynamic_cast<const ETarnEngineError*>(&error))
        return engineError->ErrorCode;
    return TARN_OSUNKNOWN;
}

} // namespace tarn
