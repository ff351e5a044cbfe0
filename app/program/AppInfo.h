// Facts about the program shared by its windows.
#pragma once

namespace tavix::app {

extern const char* const ProgramTitle;
// Where the logger's reports and the support page point.
extern const char* const SupportMailAddress;
extern const char* const ProductWebPage;
extern const char* const MakerHomePage;
// The web server the update and news components fetch from (over HTTPS).
extern const char* const WebUpdateHost;

} // namespace tavix::app
