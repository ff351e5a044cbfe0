// Folders and facts of the machine the engine asks for: the current folder,
// the private temporary folder, the computer name and the system version.
#pragma once

#include <string>

namespace tarn {

// The process's current folder, at most 255 characters.
std::string CurrentDirectoryName();
// A folder of this process alone (mode 0700, made once under $TMPDIR or
// /tmp, removed with its files at exit), with a trailing "/"; the session's
// private folder and the home of temporary files. Empty when it cannot be made.
std::string TempDirectoryName();
// The host name, at most 15 characters.
std::string LocalComputerName();
// Kernel major and minor version read as a decimal number (6.1 for 6.1.x).
double OSVersionNumber();
// The platform id: 2 everywhere but the 9x family (1), which this is not.
int OSPlatformId();

} // namespace tarn
