// Helpers of the engine's dataset components: the default session component
// and the test that tells a directory path from a database name.
#pragma once

#include <string>

namespace tarn {

class TTarnSession;

// The session list registers the session component it creates first, the
// one named "Default"; nullptr clears it when the list goes.
void RegisterDefaultSession(TTarnSession* session);
// The default session component; nullptr while no session list exists.
TTarnSession* GetDefaultSession();

// True for an empty text and for a text with a drive colon or a path
// separator ("\", and "/" as paths on this system are written).
bool IsPathName(const std::string& text);

} // namespace tarn
