// The automation objects the export writers can reach: the export's own host,
// registered with the program-wide registry, serves "ADODB.Connection" and
// "ADODB.Recordset" over the ADO substitute and nothing else, so the
// spreadsheet, word-processor and DAO targets stay "not available".
#pragma once

#include "platform/sys/Automation.h"

#include <memory>

namespace tavix::exporter {

// Registers the export's host once; later calls do nothing. A host
// registered after it (a test's double) is asked first.
void RegisterExportAutomationHost();

// The host on its own, for callers that register it themselves.
std::shared_ptr<tavix::sys::AutomationHost> CreateExportAdoServer();

} // namespace tavix::exporter
