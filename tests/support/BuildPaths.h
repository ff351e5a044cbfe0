// Where a test finds this tree's fixtures and tools, and the helper programs
// the build made. The absolute folders are compiled into one generated file of
// the build folder only, so every other object is the same in any clone of the
// sources and the compiler cache serves one clone's objects to the next.
#pragma once

#include <string>
#include <string_view>

namespace tavix::test {

// The source root followed by `tail` ("/tests/data/..."): an absolute path.
std::string SourcePath(std::string_view tail);

// The absolute path of a program this build made (px_oracle, emf_uemf_check,
// applog_probe, tavix), or "" when the build has no program of that name.
std::string BuiltProgram(std::string_view target);

} // namespace tavix::test
