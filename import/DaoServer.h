// The import's server of "DAO.DBEngine.36" over libmdb: an engine opens an
// Access database file, whose tables, stored queries and rows it reads.
#pragma once

#include "platform/sys/Automation.h"

#include <memory>
#include <string>

namespace tavix::importer {

// The host that serves the DAO engine.
std::shared_ptr<sys::AutomationHost> CreateDaoServer();

} // namespace tavix::importer
