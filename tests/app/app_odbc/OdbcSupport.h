// The ODBC test services (build/services.env: a private odbcinst.ini and
// odbc.ini) and their oracles: odbcinst, isql, sqlite3 and psql. Tests
// needing them skip when the settings are absent.
#pragma once

#include <string>
#include <vector>

namespace odbc_test {

// True when the ODBC data sources of the test services are configured.
bool ServicesConfigured();
std::string Env(const char* name);

// The names odbcinst lists ("-s" data sources, "-d" drivers), sorted.
std::vector<std::string> OdbcinstNames(const std::string& option);
// The tables and views isql reports for a data source, without its system
// tables, sorted.
std::vector<std::string> IsqlTables(const std::string& dsn);
// Rows of sqlite3 on a file / psql on the ODBC database: one line each,
// fields separated by tabs.
std::vector<std::string> SqliteRows(const std::string& file, const std::string& sql);
std::vector<std::string> PsqlRows(const std::string& sql);

} // namespace odbc_test

#define ODBC_SERVICES_OR_SKIP()                                                                          \
    do {                                                                                                 \
        if (!odbc_test::ServicesConfigured())                                                            \
            GTEST_SKIP() << "the ODBC test services are not configured (scripts/services start)";       \
    } while (0)
