// The error routine and the saved context of the last engine error. The
// context is process-wide, as callers ask for the last error after catching
// it; one re-entrant lock guards it, and the raising thread holds it while
// the exception copies the context, then leaves it as the exception unwinds.
#include "isam/base/EngineErrors.h"

#include "isam/base/ErrorTable.h"
#include "isam/base/EngineException.h"

#include <mutex>

namespace tarn {

namespace {

struct TSavedErrorContext {
    uint16_t Code = 0;
    int32_t OSError = 0;
    int32_t SocketError = 0;
    EngineErrorContext Texts;
};

std::recursive_mutex errorLock;
TSavedErrorContext saved;
thread_local int lastOSError = 0;
thread_local int lastSocketError = 0;

} // namespace

void SetLastOSError(int osError) { lastOSError = osError; }
int GetLastOSError() { return lastOSError; }
void SetLastSocketError(int socketError) { lastSocketError = socketError; }
int GetLastSocketError() { return lastSocketError; }

std::string GetEngineErrorText(uint16_t code)
{
    const TEngineErrorEntry* entry = FindEngineError(code);
    return entry != nullptr && entry->Text != nullptr ? entry->Text : "";
}

void RaiseEngineError(uint16_t code, const EngineErrorContext& context)
{
    std::unique_lock guard(errorLock);
    saved = TSavedErrorContext{};
    // The error numbers first, before anything else can change them.
    saved.OSError = lastOSError;
    saved.SocketError = lastSocketError;
    saved.Code = code;
    saved.Texts = context;
    RaiseEngineException(code);
}

void RaiseEngineError(uint16_t code, const std::string& server, const std::string& user,
                      const std::string& database, const std::string& table, const std::string& field,
                      const std::string& index, const std::string& extra)
{
    RaiseEngineError(code, EngineErrorContext{server, user, database, table, field, index, extra});
}

std::string GetEngineErrorContext(int kind)
{
    std::lock_guard guard(errorLock);
    switch (kind) {
    case eckServer: return saved.Texts.Server;
    case eckUser: return saved.Texts.User;
    case eckDatabase: return saved.Texts.Database;
    case eckTable: return saved.Texts.Table;
    case eckField: return saved.Texts.Field;
    case eckIndex: return saved.Texts.Index;
    case eckExtra: return saved.Texts.Extra;
    case eckOSError: return std::to_string(saved.OSError);
    case eckSocketError: return std::to_string(saved.SocketError);
    default: return {};
    }
}

uint16_t GetLastEngineErrorCode()
{
    std::lock_guard guard(errorLock);
    return saved.Code;
}

} // namespace tarn
