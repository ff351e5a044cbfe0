// The driver manager's functions the binding calls, looked up in the loaded
// library (narrow entry points: text goes in and out as UTF-8).
#pragma once

#include "platform/sys/DynamicLibrary.h"

#include <sql.h>
#include <sqlext.h>

namespace tavix::access::odbc {

// Keeps the ODBC entry points as typed pointers taken from a library opened at run time. Each type
// comes from decltype on the header's own declaration, which is never evaluated, so signatures
// follow sql.h without linking to the driver manager. The pointers are good only while the library
// stays loaded, which is why Environment holds a shared reference beside them.
struct OdbcApi {
    explicit OdbcApi(const tavix::sys::DynamicLibrary& library);

    decltype(&::SQLAllocHandle) SQLAllocHandle;
    decltype(&::SQLFreeHandle) SQLFreeHandle;
    decltype(&::SQLSetEnvAttr) SQLSetEnvAttr;
    decltype(&::SQLDriverConnect) SQLDriverConnect;
    // Takes UTF-16 text with lengths counted in SQLWCHAR units; Connect picks it when Unicode is
    // set.
    decltype(&::SQLDriverConnectW) SQLDriverConnectW;
    decltype(&::SQLDisconnect) SQLDisconnect;
    decltype(&::SQLGetDiagRec) SQLGetDiagRec;
    decltype(&::SQLDataSources) SQLDataSources;
    decltype(&::SQLDrivers) SQLDrivers;
    decltype(&::SQLGetInfo) SQLGetInfo;
    decltype(&::SQLPrepare) SQLPrepare;
    decltype(&::SQLNumResultCols) SQLNumResultCols;
    decltype(&::SQLDescribeCol) SQLDescribeCol;
    decltype(&::SQLBindParameter) SQLBindParameter;
    decltype(&::SQLExecute) SQLExecute;
    decltype(&::SQLCancel) SQLCancel;
    decltype(&::SQLFetch) SQLFetch;
    decltype(&::SQLGetData) SQLGetData;
    decltype(&::SQLRowCount) SQLRowCount;
    decltype(&::SQLFreeStmt) SQLFreeStmt;
    decltype(&::SQLCloseCursor) SQLCloseCursor;
    decltype(&::SQLTables) SQLTables;
    decltype(&::SQLStatistics) SQLStatistics;
    decltype(&::SQLPrimaryKeys) SQLPrimaryKeys;
    decltype(&::SQLProcedures) SQLProcedures;
    decltype(&::SQLColumns) SQLColumns;
    decltype(&::SQLTablePrivileges) SQLTablePrivileges;
};

} // namespace tavix::access::odbc
