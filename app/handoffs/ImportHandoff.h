// The program's import hand-off: the datasource window's import command
// runs the import wizard on the dataset of the shown page.
#pragma once

#include "app/handoffs/Handoffs.h"

namespace tavix::importer {
class TKVIWizardDlg;
}

namespace tavix::app {

// Fills Handoffs().ImportWizard.
void InstallImportHandoff();

// Sets the window's published settings on a wizard component; names that
// are no enumeration value are passed over.
void ApplyImportSettings(const TImportWizardSettings& settings, importer::TKVIWizardDlg& wizard);

} // namespace tavix::app
