// The import's server of "DAO.DBEngine.36" over mdbtools' command-line
// readers (mdb-tables, mdb-queries, mdb-export): an engine opens an Access
// database file, whose tables, stored queries and table rows it reads.
#pragma once

#include "platform/sys/Automation.h"

#include <memory>
#include <string>

namespace tavix::importer {

// The host that serves the DAO engine.
std::shared_ptr<sys::AutomationHost> CreateDaoServer();

// Runs mdbtools' readers from this folder instead of the system's until the
// returned holder is destroyed.
std::shared_ptr<void> OverrideMdbToolsFolder(const std::string& folder);

} // namespace tavix::importer
