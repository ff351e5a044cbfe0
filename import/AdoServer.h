// The import's server of "ADODB.Connection" and "ADODB.Recordset" over the
// ODBC binding: a connection opens an OLE DB connection string whose
// provider is MSDASQL (or none), a recordset reads a table or a SELECT
// statement through it.
#pragma once

#include "platform/sys/Automation.h"

#include <memory>
#include <string>

namespace tavix::importer {

// The host that serves ADODB over the ODBC binding.
std::shared_ptr<sys::AutomationHost> CreateAdoServer();

} // namespace tavix::importer
