// The driver list: server kinds to their bindings.
#include "platform/access/Drivers.h"

#include "platform/access/mysql/MySqlClient.h"
#include "platform/access/pg/PgClient.h"
#include "platform/db/DBError.h"

namespace tavix::access {

std::shared_ptr<TSqlConnection> OpenSqlConnection(const std::string& kind, const TConnectionParams& params)
{
    if (kind == "postgresql")
        return pg::Connect(params);
    if (kind == "mysql")
        return mysql::Connect(params);
    tavix::db::DatabaseError("Unknown server kind '" + kind + "'");
}

} // namespace tavix::access
