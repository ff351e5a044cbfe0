// The import's server of "ADODB.Connection" and "ADODB.Recordset" over the
// ODBC binding: a connection opens an OLE DB connection string whose
// provider is MSDASQL (or none), or an Access file's provider (read through
// libmdb); a recordset reads a table or a SELECT statement through it.
#pragma once

#include "platform/sys/Automation.h"

#include <memory>
#include <string>

namespace tavix::importer {

// The host that serves ADODB over the ODBC binding.
std::shared_ptr<sys::AutomationHost> CreateAdoServer();

// The provider the connection-string window writes for an Access file.
constexpr const char* AccessProvider = "Microsoft.Jet.OLEDB.4.0";
// The key of an Access file's database password in a connection string.
constexpr const char* AccessPasswordKey = "Jet OLEDB:Database Password";

// Whether a provider name is one of an Access file's providers.
bool IsAccessProvider(const std::string& provider);

} // namespace tavix::importer
