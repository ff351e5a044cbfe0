// The import's automation host for "ADODB.Connection" and "ADODB.Recordset",
// served over the ODBC binding: a connection opens an OLE DB connection
// string whose provider is MSDASQL (or none), a recordset reads a table or a
// SELECT statement through it. The host is the import's own, so no export
// target looks available through it; tests put a double in its place.
#pragma once

#include "platform/sys/Automation.h"

#include <memory>
#include <string>

namespace tavix::importer {

// The host the importers create their automation objects with.
std::shared_ptr<sys::AutomationHost> ImportAutomationHost();
// Replaces the host until the returned holder is destroyed (tests use a
// recording double).
std::shared_ptr<void> OverrideImportAutomationHost(std::shared_ptr<sys::AutomationHost> host);

// A new object of the program id from the import's host; EOleNotAvailable
// when the host does not serve it.
sys::Variant CreateImportObject(const std::string& progId);
// The running object, or EOleError when none runs.
sys::Variant GetActiveImportObject(const std::string& progId);

// The host that serves ADODB over the ODBC binding.
std::shared_ptr<sys::AutomationHost> CreateAdoServer();

} // namespace tavix::importer
