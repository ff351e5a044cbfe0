// Opening a connection by the kind of server: each kind's binding loads its
// client library on its first connect.
#pragma once

#include "platform/access/core/SqlConnection.h"

#include <functional>
#include <memory>
#include <string>

namespace tavix::access {

// Kinds: "postgresql", "mysql" (MariaDB and MySQL servers), "firebird"
// (Firebird and InterBase servers), "freetds" (MS SQL servers) and
// "sybase" (Sybase servers), both through FreeTDS. An unknown kind raises
// EDatabaseError.
std::shared_ptr<TSqlConnection> OpenSqlConnection(const std::string& kind, const TConnectionParams& params);

// Bindings that live outside this library add their kind here; a kind
// registered again replaces the earlier binding.
using TSqlBinding = std::function<std::shared_ptr<TSqlConnection>(const TConnectionParams&)>;
void RegisterSqlBinding(const std::string& kind, TSqlBinding binding);
bool HasSqlBinding(const std::string& kind);

} // namespace tavix::access
