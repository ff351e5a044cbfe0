// The default session component and path names. UTF-8 continuation bytes are
// never ":", "\" or "/", so a byte scan cannot mistake part of a character
// for a separator.
#include "isam/sql/ComponentHelpers.h"

#include <atomic>

namespace tarn {

namespace {

std::atomic<TTarnSession*> defaultSession{nullptr};

} // namespace

void RegisterDefaultSession(TTarnSession* session) { defaultSession = session; }

TTarnSession* GetDefaultSession() { return defaultSession; }

bool IsPathName(const std::string& text)
{
    return text.empty() || text.find_first_of(":\\/") != std::string::npos;
}

} // namespace tarn
