// Facts about the program shared by its windows.
#include "app/program/AppInfo.h"

namespace tavix::app {

const char* const ProgramTitle = "Tavix - Tavix Navigator";
const char* const SupportMailAddress = "support@tavix-navigator.example";
const char* const ProductWebPage = "https://tavix-navigator.example/";
const char* const MakerHomePage = "https://vorlane.example/";
const char* const WebUpdateHost = "tavix-navigator.example";

} // namespace tavix::app
