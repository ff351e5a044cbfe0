// The ODBC binding's public face: the driver manager's data source and
// driver lists, connecting by a data source or a listed driver, and the
// soname of the driver manager it loads (changeable so a test can name a
// missing one).
#pragma once

#include "platform/access/core/SqlConnection.h"
#include "platform/access/odbc/ConnectionString.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavix::access::odbc {

struct TOdbcConnectParams {
    // A data source name, or the name of a driver the driver manager lists.
    std::string DBName;
    std::string User;
    std::string Password;
    TOdbcAttributes Attributes;
    // Connect through the wide entry point, as a Unicode client does:
    // Unicode drivers then describe text as the wide SQL types.
    bool Unicode = false;
};

// Sorted, each name once. Raise EClientLibraryError when the driver manager
// cannot be loaded.
std::vector<std::string> DataSourceNames();
std::vector<std::string> DriverNames();

// Raises EDatabaseError for a name that is neither a listed data source nor
// a listed driver (or is refused by CheckSourceName), EODBCError when the
// driver refuses the connection; messages never hold the password.
std::shared_ptr<TSqlConnection> Connect(const TOdbcConnectParams& params);

// The result of one catalog call: the driver's column names and every row,
// each value as text (nothing for NULL).
struct TOdbcCatalog {
    std::vector<std::string> Columns;
    std::vector<std::vector<std::optional<std::string>>> Rows;
};

enum class TOdbcCatalogCall { ccColumns, ccStatistics, ccTablePrivileges, ccCatalogs };

// Runs a catalog call on a connection of this binding: columns, indexes
// (every index, the table's own statistics row left out) and privileges of
// one table, or the list of catalogs (table ignored). The table name is
// matched exactly, never as a pattern. Raises EDatabaseError for a
// connection of another binding, EODBCError when the driver refuses.
TOdbcCatalog CatalogCall(TSqlConnection& connection, TOdbcCatalogCall call, const std::string& table);

// A text answer of SQLGetInfo (SQL_DBMS_NAME, SQL_DBMS_VER, ...); empty when
// the driver gives none.
std::string ConnectionInfo(TSqlConnection& connection, int infoType);

void SetClientLibrary(const std::string& soname);
std::string ClientLibrary();

} // namespace tavix::access::odbc
