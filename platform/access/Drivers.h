// Opening a connection by the kind of server: each kind's binding loads its
// client library on its first connect.
#pragma once

#include "platform/access/core/SqlConnection.h"

#include <memory>
#include <string>

namespace tavix::access {

// Kinds: "postgresql" and "mysql" (MariaDB and MySQL servers). An unknown kind
// raises EDatabaseError.
std::shared_ptr<TSqlConnection> OpenSqlConnection(const std::string& kind, const TConnectionParams& params);

} // namespace tavix::access
