// TframeGrid: the grid frame that every datasource window places twice (table
// data and SQL result). Declared here with the handlers that the main window's
// data tool bar calls on the table frame; the frame's grid, navigator, print,
// export, find and setup components complete it.
#pragma once

#include "controls/NavigateBtn.h"

#include <QFrame>

namespace tavix::app {

class TframeGrid : public QFrame {
    Q_OBJECT
public:
    explicit TframeGrid(QWidget* parent = nullptr);

    // Published handlers, virtual so that the frame's components can be bound
    // to them by name and a test can watch the main window's calls.
    virtual void KVDBNavigatorPrintData(QObject* sender);
    virtual void dbgDataExportData(QObject* sender);
    virtual void KVDBNavigatorClick(QObject* sender, controls::TKVNavigateBtn button);
    virtual void dbgDataSetupGrid(QObject* sender);
};

} // namespace tavix::app
