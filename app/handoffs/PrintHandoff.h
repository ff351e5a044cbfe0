// The program's print hand-off: the grid frame's print command lays its grid
// out with the table report and shows the report's preview.
#pragma once

namespace tavix::app {

// Fills Handoffs().PrintData.
void InstallPrintHandoff();

} // namespace tavix::app
