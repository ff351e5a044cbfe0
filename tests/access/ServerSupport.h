// The test services' connection settings (from build/services.env) and the
// servers' own command-line clients as oracles. A test skips only when the
// settings are absent; with them set, a server that does not answer fails.
#pragma once

#include "platform/access/core/SqlConnection.h"
#include "support/RunProgram.h"

#include <optional>
#include <string>

namespace tavix::test {

enum class ServerKind { PostgreSQL, MariaDB };

std::optional<tavix::access::TConnectionParams> ServerParams(ServerKind kind);
const char* KindName(ServerKind kind);
std::shared_ptr<tavix::access::TSqlConnection> ConnectTo(ServerKind kind);

// Runs SQL through psql or the mariadb client; rows come back one a line,
// fields separated by tabs. Variables (psql: -v name=value, used as
// :"name" or :'name') are passed outside the SQL text.
std::string OracleQuery(ServerKind kind, const std::string& sql, const std::map<std::string, std::string>& variables = {});

} // namespace tavix::test
