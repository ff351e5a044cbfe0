// The provider table and the translation of a connection string into the
// settings of the binding that serves it.
#include "platform/access/ado/Providers.h"

#include "platform/access/ado/AdoMessages.h"
#include "platform/db/DBError.h"

#include <array>
#include <cctype>
#include <cstdlib>

namespace tavix::access::ado {

namespace {

// Maps a provider name to the binding that serves it and turns a connection string into that
// binding's settings. RouteProvider looks the name up in the table, and the kind of route it
// returns decides whether OdbcParams or NativeParams reads the string. The two differ in what they
// keep: the ODBC side passes keys it does not know on to the driver, while the native side picks
// out only the settings it needs.
struct ProviderEntry {
    const char* name;
    TAdoRouteKind kind;
    const char* binding;
    bool reordersOpenTable;
};

// Names stand here without a version suffix, because RouteProvider strips it before comparing. The
// flag tells whether an open table may change its order.
constexpr std::array<ProviderEntry, 9> Providers{{
    {"MSDASQL", TAdoRouteKind::arOdbc, "", false},
    {"SQLOLEDB", TAdoRouteKind::arNative, "freetds", true},
    {"SQLNCLI", TAdoRouteKind::arNative, "freetds", true},
    {"SQLNCLI10", TAdoRouteKind::arNative, "freetds", true},
    {"SQLNCLI11", TAdoRouteKind::arNative, "freetds", true},
    {"MSOLEDBSQL", TAdoRouteKind::arNative, "freetds", true},
    {"PostgreSQL", TAdoRouteKind::arNative, "postgresql", true},
    {"PGNP", TAdoRouteKind::arNative, "postgresql", true},
    {"MySQLProv", TAdoRouteKind::arNative, "mysql", true},
}};

// "MSDASQL.1" -> "MSDASQL"; a name ending in ".digits" drops them.
std::string WithoutVersion(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        return name;
    // The suffix must be digits to its end: "SQLNCLI11.1" becomes "SQLNCLI11", while a name such
    // as "Some.Provider" stays whole.
    for (size_t i = dot + 1; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return name;
    return name.substr(0, dot);
}

// Keys of OLE DB and ADO themselves, which no driver reads.
bool OleDbKey(const std::string& key)
{
    // OdbcParams tests this list last, after taking the data source, login and catalog keys for
    // itself; what matches here is left out of the driver's attributes.
    for (const char* own : {"Provider", "Persist Security Info", "Extended Properties", "Mode", "Connect Timeout",
                            "Prompt", "Location", "Locale Identifier", "OLE DB Services", "Initial Catalog",
                            "Data Source", "User ID", "Password", "Integrated Security"})
        if (SameKey(key, own))
            return true;
    return false;
}

std::string WithoutBraces(const std::string& name)
{
    // "{SQL Server}" gives "SQL Server"; the size test keeps a lone brace from counting as both
    // ends.
    if (name.size() >= 2 && name.front() == '{' && name.back() == '}')
        return name.substr(1, name.size() - 2);
    return name;
}

} // namespace

TAdoRoute RouteProvider(const std::string& provider)
{
    // A string without a provider means MSDASQL, ADO's default.
    const std::string name = WithoutVersion(provider.empty() ? std::string("MSDASQL") : provider);
    for (const ProviderEntry& entry : Providers)
        if (SameKey(name, entry.name)) {
            TAdoRoute route;
            route.Kind = entry.kind;
            route.Binding = entry.binding;
            // The table's spelling with the caller's version: "sqloledb.1" is cut to 8 characters
            // for the lookup, and the ".1" after them is put back to give "SQLOLEDB.1". No
            // provider at all gives "MSDASQL.1".
            route.ProviderName = std::string(entry.name) + (provider.empty() ? ".1" : provider.substr(name.size()));
            route.ReordersOpenTable = entry.reordersOpenTable;
            return route;
        }
    tavix::db::DatabaseError(msgProviderNotFound);
}

odbc::TOdbcConnectParams OdbcParams(const TConnectionString& text)
{
    // The nested ODBC string is read first; keys of the string itself win.
    std::vector<TConnectionStringPair> pairs;
    if (text.Has("Extended Properties"))
        pairs = ParseOdbcString(text.Value("Extended Properties"));
    for (const TConnectionStringPair& pair : text.Pairs()) {
        if (SameKey(pair.Key, "Extended Properties"))
            continue;
        // Replacing in place covers only equal keys. A synonym, such as "User ID" beside a nested
        // "UID", is appended and settled by the loop further down.
        bool replaced = false;
        for (TConnectionStringPair& nested : pairs)
            if (SameKey(nested.Key, pair.Key)) {
                nested.Value = pair.Value;
                replaced = true;
            }
        if (!replaced)
            pairs.push_back(pair);
    }
    odbc::TOdbcConnectParams params;
    // ADO is a Unicode client: Unicode drivers describe its text as wide.
    params.Unicode = true;
    std::string dsn, driver, database;
    // Later pairs overwrite earlier ones, so an outer "User ID=y" appended after a nested "UID=x"
    // makes the user y.
    for (const TConnectionStringPair& pair : pairs) {
        if (SameKey(pair.Key, "DSN") || SameKey(pair.Key, "Data Source"))
            dsn = pair.Value;
        else if (SameKey(pair.Key, "DRIVER"))
            driver = WithoutBraces(pair.Value);
        else if (SameKey(pair.Key, "UID") || SameKey(pair.Key, "User ID"))
            params.User = pair.Value;
        else if (IsPasswordKey(pair.Key))
            params.Password = pair.Value;
        else if (SameKey(pair.Key, "Initial Catalog"))
            database = pair.Value;
        else if (!OleDbKey(pair.Key))
            params.Attributes.emplace_back(pair.Key, pair.Value);
    }
    // MSDASQL hands the initial catalog to the driver as its database.
    if (!database.empty()) {
        // A "Database" given by name wins over the initial catalog, and the driver does not get
        // the key twice.
        bool given = false;
        for (const auto& [key, value] : params.Attributes)
            given = given || SameKey(key, "Database");
        if (!given)
            params.Attributes.emplace_back("Database", database);
    }
    // A data source name goes before a driver; the driver's name serves only when there is none.
    params.DBName = dsn.empty() ? driver : dsn;
    if (params.DBName.empty())
        tavix::db::DatabaseError("The connection string names no ODBC data source (DSN) or driver (DRIVER)");
    return params;
}

// Reads each setting through its synonyms in the order listed, where the first key present counts
// even if its value is empty.
TConnectionParams NativeParams(const TConnectionString& text)
{
    TConnectionParams params;
    std::string host = text.ValueOf({"Data Source", "Server", "Host"});
    // The port may follow the host after a comma or a colon: "db1,1433" gives host "db1" and port
    // 1433. The last separator is the one that splits.
    const size_t separator = host.find_last_of(",:");
    if (separator != std::string::npos) {
        params.Port = std::atoi(host.c_str() + separator + 1);
        host.erase(separator);
    }
    params.Host = host;
    // Read after the host, so a "Port" key overrides a port written there.
    if (text.Has("Port"))
        params.Port = std::atoi(text.Value("Port").c_str());
    params.Database = text.ValueOf({"Initial Catalog", "Database"});
    params.User = text.ValueOf({"User ID", "UID", "User"});
    params.Password = text.ValueOf({"Password", "PWD"});
    return params;
}

} // namespace tavix::access::ado
