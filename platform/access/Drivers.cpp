// The driver list: server kinds to their bindings.
#include "platform/access/Drivers.h"

#include "platform/access/fb/FbClient.h"
#include "platform/access/mysql/MySqlClient.h"
#include "platform/access/pg/PgClient.h"
#include "platform/access/tds/TdsClient.h"
#include "platform/db/DBError.h"

#include <map>
#include <mutex>

namespace tavix::access {

namespace {

// Opens a connection by server kind: five built-in names go straight to their client's Connect,
// and other names are looked up in one map of registered bindings shared by the whole process. The
// map and its lock are built on first use, so registration also works during static
// initialisation.
std::mutex& BindingsLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, TSqlBinding>& Bindings()
{
    static std::map<std::string, TSqlBinding> bindings;
    return bindings;
}

TSqlBinding FindBinding(const std::string& kind)
{
    // The binding is copied out under the lock and called after its release, so a slow connect
    // doesn't block other lookups.
    std::lock_guard<std::mutex> guard(BindingsLock());
    auto found = Bindings().find(kind);
    return found == Bindings().end() ? TSqlBinding() : found->second;
}

} // namespace

void RegisterSqlBinding(const std::string& kind, TSqlBinding binding)
{
    std::lock_guard<std::mutex> guard(BindingsLock());
    Bindings()[kind] = std::move(binding);
}

bool HasSqlBinding(const std::string& kind)
{
    // A kind registered with an empty function counts as absent.
    return kind == "postgresql" || kind == "mysql" || kind == "firebird" || kind == "freetds" || kind == "sybase" || FindBinding(kind) != nullptr;
}

std::shared_ptr<TSqlConnection> OpenSqlConnection(const std::string& kind, const TConnectionParams& params)
{
    if (kind == "postgresql")
        return pg::Connect(params);
    if (kind == "mysql")
        return mysql::Connect(params);
    if (kind == "firebird")
        return fb::Connect(params);
    if (kind == "freetds")
        return tds::Connect(params, tds::TTdsServer::MsSql);
    if (kind == "sybase")
        return tds::Connect(params, tds::TTdsServer::Sybase);
    // Reached only by other names: a binding registered as "mysql" is stored but not called here.
    if (TSqlBinding binding = FindBinding(kind))
        return binding(params);
    tavix::db::DatabaseError("Unknown server kind '" + kind + "'");
}

} // namespace tavix::access
