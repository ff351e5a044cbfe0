// Code addresses as the exception logger reports them: offsets from the load
// base of the executable, so that they match the map file and the line tables
// whether or not the executable is position-independent.
#pragma once

#include <cstdint>
#include <string>

namespace tavix::app {

// The address the executable was loaded at (0 for a fixed-address build).
std::uintptr_t ExecutableLoadBase();

// The address less the executable's load base, cut to 32 bits as the log
// record and the map file write it.
std::uint32_t CodeOffset(const void* address);

// The file name (without folder) of the executable or library holding the
// address; the executable's name when the address lies in none.
std::string ModuleFileName(const void* address);

} // namespace tavix::app
