// The operating system's last error as the engine sees it, and its mapping
// to the engine's error codes. The disk routines record errno right at the
// failing call, so the number still names that failure when an engine error
// is raised later.
#pragma once

#include <cstdint>

namespace tarn {

int LastOSError();
int LastSocketError();

// The engine error code for an errno value, and for the last recorded one.
int16_t MapErrnoToEngineCode(int osError);
int16_t MapOSErrorCode();

} // namespace tarn
