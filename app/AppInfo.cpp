// Facts about the program shared by its windows.
#include "app/AppInfo.h"

namespace tavix::app {

const char* const ProgramTitle = "Tavix - Tavix Navigator";

} // namespace tavix::app
