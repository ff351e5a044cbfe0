// The program's export hand-off: the grid frame's Export command runs the
// export wizard component on the frame's grid.
#pragma once

namespace tavix::app {

// Fills Handoffs().ExportWizard.
void InstallExportHandoff();

} // namespace tavix::app
