// The writer of each of the twenty export targets, made on demand by the
// export monitor and asked about by the wizard's target list. A target whose
// writer this build lacks is reported "not available" instead of running.
#pragma once

#include "export/ExportDS.h"

#include <memory>
#include <string>

class QObject;

namespace tavix::exporter {

// True when the target has a writer here and its automation server or
// database engine (where it needs one) is available.
bool ExportWriterAvailable(TTableTypeExport target);

// A new writer of the target, owned by owner; raises a plain error naming the
// target when no writer of it exists in this build.
std::unique_ptr<TKVExportBaseComponent> CreateExportWriter(TTableTypeExport target, QObject* owner);

// The writer's own settings that follow the copied ones (the BDE table writer
// of teParadox writes Paradox tables).
void PrepareExportWriter(TTableTypeExport target, TKVExportBaseComponent& writer);

} // namespace tavix::exporter
