// The error routine of the engine. The table of codes here holds the codes
// raised by the base library; the storage layer extends it.
#include "isam/engine/EngineErrors.h"

#include "isam/sql/ETarnEngineError.h"

#include <map>
#include <mutex>
#include <vector>

namespace tarn {

namespace {

// Built once on the first call and constant afterwards, so lookups take no lock; C++ makes other
// threads wait while the first one builds it.
const std::map<int16_t, const char*>& ErrorTexts()
{
    static const std::map<int16_t, const char*> texts = {
        {TARN_READERR, "Error reading from the table '%s'"},
        {TARN_WRITEERR, "Error writing to the table '%s'"},
        {TARN_INVALIDFILTER, "Filter error for the table '%s' - %s"},
        {TARN_OSENOENT, "Table '%s' does not exist"},
        {TARN_OSEMFILE, "Too many operating system files open while attempting to open the table '%s'"},
        {TARN_OSEACCES, "Access denied to table '%s'"},
        {TARN_OSEBADF, "Invalid operating system file handle for the table '%s'"},
        {TARN_OSENOMEM, "There is insufficient operating system memory available for the current operation"},
        {TARN_OSENODEV, "Access denied to logical operating system device for the table '%s'"},
        {TARN_OSENOTSAM, "The table '%s' has been moved"},
        {TARN_OSUNKNOWN, "An unknown operating system error %s occurred with the table '%s'"},
        {TARN_SQLPARSE, "SQL error - %s"},
        {TARN_COMPRESS, "Error compressing data"},
        {TARN_UNCOMPRESS, "Error uncompressing data"},
    };
    return texts;
}

// The context of the last error is process-wide; engine calls may come from
// any thread of a host program, so it is guarded.
std::recursive_mutex errorLock;
EngineErrorContext lastContext;
int16_t lastCode = 0;
// Copies of the raising thread's numbers, taken under errorLock together with lastContext.
// GetEngineErrorContext therefore reports numbers and texts of the same error, even when another
// thread asks.
int savedOSError = 0;
int savedSocketError = 0;
// Kept per thread, so a failing call in one thread cannot replace the number another is about to
// raise with. Raising does not reset them: a number stays until its thread sets a new one.
thread_local int lastOSError = 0;
thread_local int lastSocketError = 0;

// Fills the "%s" placeholders in order with the texts the code's message
// names: the OS error number first where the message has one, then the table
// context, then the extra text.
std::string FillMessage(int16_t code, const std::string& text, const EngineErrorContext& context, int osError)
{
    // The order here must match the order of the placeholders in ErrorTexts. TARN_OSUNKNOWN with
    // OS error 5 and table "orders" gives {"5", "orders", extra}, and its two placeholders take
    // the first two. TARN_SQLPARSE leaves the table out so that its only placeholder gets the
    // extra text.
    std::vector<std::string> args;
    if (code == TARN_OSUNKNOWN)
        args.push_back(std::to_string(osError));
    if (code != TARN_SQLPARSE)
        args.push_back(context.Table);
    args.push_back(context.Extra);
    std::string result;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Inserted texts go straight to the result and are not scanned again, so a table name
        // containing "%s" appears unchanged. A placeholder with no argument left is dropped, and a
        // '%' before any other character is copied.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            if (next < args.size())
                result += args[next++];
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace

void SetLastOSError(int osError) { lastOSError = osError; }
int GetLastOSError() { return lastOSError; }
void SetLastSocketError(int socketError) { lastSocketError = socketError; }
int GetLastSocketError() { return lastSocketError; }

std::string GetEngineErrorText(int16_t code)
{
    auto it = ErrorTexts().find(code);
    return it == ErrorTexts().end() ? std::string() : it->second;
}

void RaiseEngineError(int16_t code, const EngineErrorContext& context)
{
    std::string message;
    {
        std::lock_guard guard(errorLock);
        lastCode = code;
        lastContext = context;
        savedOSError = lastOSError;
        savedSocketError = lastSocketError;
        // Code 11010 with table "orders" becomes "Tarn Engine Error # 11010 Table 'orders' does
        // not exist". An unknown code has an empty text, so the message ends after the number and
        // a space.
        message = "Tarn Engine Error # " + std::to_string(code) + " " +
                  FillMessage(code, GetEngineErrorText(code), context, lastOSError);
    }
    ETarnEngineError error(code, message);
    // Filled from the caller's context and this thread's numbers, not from lastContext, which
    // another thread may have replaced now that the lock is released.
    error.OSErrorCode = lastOSError;
    error.SocketErrorCode = lastSocketError;
    error.ServerName = context.Server;
    error.UserName = context.User;
    error.DatabaseName = context.Database;
    error.TableName = context.Table;
    error.FieldName = context.Field;
    error.IndexName = context.Index;
    error.ExtraText = context.Extra;
    throw error;
}

void RaiseEngineError(int16_t code, const std::string& server, const std::string& user,
                      const std::string& database, const std::string& table, const std::string& field,
                      const std::string& index, const std::string& extra)
{
    // The initialisers are matched by position, and all seven are strings, so reordering the
    // members of EngineErrorContext would still compile but mix up the texts.
    RaiseEngineError(code, EngineErrorContext{server, user, database, table, field, index, extra});
}

std::string GetEngineErrorContext(int kind)
{
    // Returns a copy made under the lock. Each call locks separately, so two calls describe the
    // same error only if no thread raises one in between.
    std::lock_guard guard(errorLock);
    switch (kind) {
    case 0: return lastContext.Server;
    case 1: return lastContext.User;
    case 2: return lastContext.Database;
    case 3: return lastContext.Table;
    case 4: return lastContext.Field;
    case 5: return lastContext.Index;
    case 6: return lastContext.Extra;
    case 7: return std::to_string(savedOSError);
    case 8: return std::to_string(savedSocketError);
    default: return {};
    }
}

} // namespace tarn
