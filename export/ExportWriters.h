// The writer of each of the twenty export targets, made on demand by the
// export monitor and asked about by the wizard's target list, which disables
// the targets whose automation server or database engine is missing.
#pragma once

#include "export/ExportDS.h"

#include <memory>
#include <string>

class QObject;

namespace tavix::exporter {

// True when the target's automation server or database engine (where it
// needs one) is available.
bool ExportWriterAvailable(TTableTypeExport target);

// A new writer of the target, owned by owner.
std::unique_ptr<TKVExportBaseComponent> CreateExportWriter(TTableTypeExport target, QObject* owner);

// The writer's own settings that follow the copied ones (the BDE table writer
// of teParadox writes Paradox tables).
void PrepareExportWriter(TTableTypeExport target, TKVExportBaseComponent& writer);

// The Access writer's version setting, kept for the whole program: 0 automatic,
// 1 Access 97, 2 Access 2000; every Access writer made here takes it.
int ExportAccessVersion();
void SetExportAccessVersion(int version);

} // namespace tavix::exporter
