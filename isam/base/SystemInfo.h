// Folders and facts of the machine the engine asks for: the current folder,
// the private temporary folder, the computer name and the system version.
#pragma once

#include <string>

namespace tarn {

// The process's current folder, at most 255 characters.
std::string CurrentDirectoryName();
// A folder of this process alone (mode 0700, made once under $TMPDIR or
// /tmp, removed with its files when this process exits, not when a forked
// child does), with a trailing "/"; the session's private folder and the
// home of temporary files. Empty when it cannot be made. Making it first
// sweeps the folders of processes that ended without removing theirs.
std::string TempDirectoryName();
// Removes, with their files, the private folders under base whose owners
// have all ended (killed, or crashed before their exit handlers).
void SweepStaleTempFolders(const std::string& base);
// The host name, at most 15 characters.
std::string LocalComputerName();
// Kernel major and minor version read as a decimal number (6.1 for 6.1.x).
double OSVersionNumber();
// The platform id: 2 everywhere but the 9x family (1), which this is not.
int OSPlatformId();

} // namespace tarn
