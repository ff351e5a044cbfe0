// Facts about the machine for error reports: computer and user name, system
// name and build, and memory figures. A fact that cannot be read is left out.
#pragma once

#include "app/log/LogRecord.h"

#include <optional>
#include <string>

namespace tavix::app {

std::optional<std::string> ComputerName();
std::optional<std::string> LoggedOnUserName();
// The distribution's name ("Debian GNU/Linux 12 (bookworm)") and the kernel release.
std::string OperatingSystemName();
std::string OperatingSystemBuild();
// Page file = swap, virtual = this process's address space, memory = RAM.
TKVLMemoryInfo MemoryInfo();

} // namespace tavix::app
