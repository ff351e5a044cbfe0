// The grid frame's handlers. Until its grid and navigator are placed the frame
// has no records to print, export, search or set up, so each command finds
// nothing to act on.
#include "app/frameData.h"

namespace tavix::app {

TframeGrid::TframeGrid(QWidget* parent)
    : QFrame(parent)
{
}

void TframeGrid::KVDBNavigatorPrintData(QObject*) {}
void TframeGrid::dbgDataExportData(QObject*) {}
void TframeGrid::KVDBNavigatorClick(QObject*, controls::TKVNavigateBtn) {}
void TframeGrid::dbgDataSetupGrid(QObject*) {}

} // namespace tavix::app
