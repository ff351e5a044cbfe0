// Which binding serves an OLE DB provider, and the connection settings that
// binding takes from the connection string: MSDASQL goes to the ODBC
// binding (DSN, DRIVER or an ODBC string in "Extended Properties"), the SQL
// Server, PostgreSQL and MySQL providers to their native bindings.
#pragma once

#include "platform/access/ado/ConnectionString.h"
#include "platform/access/core/SqlTypes.h"
#include "platform/access/odbc/OdbcClient.h"

#include <string>

namespace tavix::access::ado {

enum class TAdoRouteKind { arOdbc, arNative };

struct TAdoRoute {
    TAdoRouteKind Kind = TAdoRouteKind::arOdbc;
    // The native binding's kind ("postgresql", "mysql", "freetds").
    std::string Binding;
    // The provider as the connection names it once open ("MSDASQL.1").
    std::string ProviderName;
    // Whether an open table may change its index: the ODBC route reads a
    // forward cursor that cannot be reordered and refuses, as a provider
    // whose rowset cannot change its index does.
    bool ReordersOpenTable = false;
};

// The route of a provider name (without regard to case, a version suffix
// ".n" allowed; no provider means MSDASQL, as in ADO). Raises
// EDatabaseError with ADO's "Provider cannot be found ..." otherwise.
TAdoRoute RouteProvider(const std::string& provider);

// The ODBC binding's settings: the data source ("DSN", or "Data Source" as
// MSDASQL reads it) or driver ("DRIVER", braces dropped), "UID"/"User ID",
// "PWD"/"Password", and every other key of the string or of its "Extended
// Properties" as a driver keyword; keys that belong to OLE DB itself are
// not passed on. The ODBC binding checks the names and values.
odbc::TOdbcConnectParams OdbcParams(const TConnectionString& text);

// A native binding's settings: "Data Source"/"Server"/"Host" (with
// "host,port" or "host:port"), "Port", "Initial Catalog"/"Database",
// "User ID"/"UID", "Password"/"PWD".
TConnectionParams NativeParams(const TConnectionString& text);

} // namespace tavix::access::ado
