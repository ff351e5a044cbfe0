// The protocol table: the version suffixes name old server generations that
// today's client libraries all still reach, so each family shares a binding.
#include "platform/access/driverpack/Protocols.h"

#include <algorithm>
#include <cctype>

namespace tavix::access::driverpack {

const std::vector<TZDriver>& Drivers()
{
    static const std::vector<TZDriver> drivers = {
        {"MsSql", {"mssql"}, "freetds"},
        {"Sybase", {"sybase"}, "sybase"},
        {"MySQL", {"mysql-3.20", "mysql-3.23", "mysql-4.0"}, "mysql"},
        {"PostgreSQL", {"postgresql-6.5", "postgresql-7.2", "postgresql-7.3"}, "postgresql"},
        {"Interbase", {"interbase-5", "interbase-6", "firebird-1.0", "firebird-1.5"}, "firebird"},
    };
    return drivers;
}

std::string BindingOfProtocol(const std::string& protocol)
{
    std::string lower = protocol;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const TZDriver& driver : Drivers())
        if (std::find(driver.Protocols.begin(), driver.Protocols.end(), lower) != driver.Protocols.end())
            return driver.Binding;
    return {};
}

} // namespace tavix::access::driverpack
