// Facts about the program shared by its windows.
#pragma once

namespace tavix::app {

extern const char* const ProgramTitle;

} // namespace tavix::app
