// The ODBC binding's public face: the driver manager's data source and
// driver lists, connecting by a data source or a listed driver, and the
// soname of the driver manager it loads (changeable so a test can name a
// missing one).
#pragma once

#include "platform/access/core/SqlConnection.h"
#include "platform/access/odbc/ConnectionString.h"

#include <memory>
#include <string>
#include <vector>

namespace tavix::access::odbc {

struct TOdbcConnectParams {
    // A data source name, or the name of a driver the driver manager lists.
    std::string DBName;
    std::string User;
    std::string Password;
    TOdbcAttributes Attributes;
};

// Sorted, each name once. Raise EClientLibraryError when the driver manager
// cannot be loaded.
std::vector<std::string> DataSourceNames();
std::vector<std::string> DriverNames();

// Raises EDatabaseError for a name that is neither a listed data source nor
// a listed driver (or is refused by CheckSourceName), EODBCError when the
// driver refuses the connection; messages never hold the password.
std::shared_ptr<TSqlConnection> Connect(const TOdbcConnectParams& params);

void SetClientLibrary(const std::string& soname);
std::string ClientLibrary();

} // namespace tavix::access::odbc
