// Looking up the driver manager's functions; a missing one fails the load
// naming it.
#include "platform/access/odbc/OdbcApi.h"

#include <type_traits>

namespace tavix::access::odbc {

// Expands to a member initializer: SQLFetch becomes a lookup of "SQLFetch" with the function type
// taken from the ODBC header's declaration. The header's function is named only inside decltype,
// which is not evaluated, so this needs no linking against the driver manager.
#define TAVIX_ODBC_FUNCTION(name) name(library.Function<std::remove_pointer_t<decltype(&::name)>>(#name))

// Every entry fills the member of the same name, so a further function needs both a member and an
// entry here. Members are initialized in the order the class declares them, not in this list's
// order.
OdbcApi::OdbcApi(const tavix::sys::DynamicLibrary& library)
    : TAVIX_ODBC_FUNCTION(SQLAllocHandle), TAVIX_ODBC_FUNCTION(SQLFreeHandle), TAVIX_ODBC_FUNCTION(SQLSetEnvAttr),
      TAVIX_ODBC_FUNCTION(SQLDriverConnect), TAVIX_ODBC_FUNCTION(SQLDriverConnectW),
      TAVIX_ODBC_FUNCTION(SQLDisconnect), TAVIX_ODBC_FUNCTION(SQLGetDiagRec),
      TAVIX_ODBC_FUNCTION(SQLDataSources), TAVIX_ODBC_FUNCTION(SQLDrivers), TAVIX_ODBC_FUNCTION(SQLGetInfo),
      TAVIX_ODBC_FUNCTION(SQLPrepare), TAVIX_ODBC_FUNCTION(SQLNumResultCols), TAVIX_ODBC_FUNCTION(SQLDescribeCol),
      TAVIX_ODBC_FUNCTION(SQLBindParameter), TAVIX_ODBC_FUNCTION(SQLExecute), TAVIX_ODBC_FUNCTION(SQLCancel), TAVIX_ODBC_FUNCTION(SQLFetch),
      TAVIX_ODBC_FUNCTION(SQLGetData), TAVIX_ODBC_FUNCTION(SQLRowCount), TAVIX_ODBC_FUNCTION(SQLFreeStmt),
      TAVIX_ODBC_FUNCTION(SQLCloseCursor), TAVIX_ODBC_FUNCTION(SQLTables), TAVIX_ODBC_FUNCTION(SQLStatistics),
      TAVIX_ODBC_FUNCTION(SQLPrimaryKeys), TAVIX_ODBC_FUNCTION(SQLProcedures),
      TAVIX_ODBC_FUNCTION(SQLColumns), TAVIX_ODBC_FUNCTION(SQLTablePrivileges)
{
}

#undef TAVIX_ODBC_FUNCTION

} // namespace tavix::access::odbc
