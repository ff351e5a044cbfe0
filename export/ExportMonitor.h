// The export monitor: an export component that can write to any of the twenty
// targets. It holds the settings, optionally lets the user pick target, file
// and a few options in the setup window, then runs the target's writer.
#pragma once

#include "export/ExportDS.h"

namespace tavix::exporter {

// Every target; the Paradox one stays because its engine is always present here.
TExportFormatTypes DefaultExportFormats();

class TKVExportMonitor : public TKVExportBaseComponent {
    Q_OBJECT
public:
    explicit TKVExportMonitor(QObject* parent = nullptr);

    // The targets the setup window offers; not a limit on TableType.
    TExportFormatTypes Formats;

    void Assign(const TKVECustomBaseComponent& source) override;
    // One export of TableType, first through the setup window when asked;
    // the outcome is in Statistic.
    void RunExport(bool showDialog);
};

} // namespace tavix::exporter
