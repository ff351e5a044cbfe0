// Schema rowsets through the connection: restrictions by ADO's positions
// (the index rowset's third one is the index name), the security and
// catalog rowsets, refusals as ADO words them, and the native routes:
// MySQL's provider on the MariaDB service, SQL Server's without a binding.
#include "platform/access/ado/AdoMessages.h"
#include "platform/access/ado/DataSets.h"
#include "platform/db/DBError.h"
#include "platform/db/Field.h"

#include "app/app_odbc/OdbcSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace tavix::access::ado;
using tavix::sys::Variant;

namespace {

// Moves the rowset's cursor, starting from the first row on each call. Columns read one after
// another therefore line up by index, as long as the rowset is not reopened in between.
std::vector<std::string> ColumnValues(TADODataSet& rowset, const std::string& field)
{
    std::vector<std::string> values;
    for (rowset.First(); !rowset.Eof(); rowset.Next())
        values.push_back(rowset.FieldByName(field)->AsString());
    return values;
}

std::string FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const tavix::db::EDatabaseError& e) {
        return e.what();
    }
    return "no failure";
}

// The place in the list decides what a value restricts. An empty string holds a place without
// restricting anything, so later positions can be reached.
std::vector<Variant> Restrictions(std::initializer_list<const char*> values)
{
    std::vector<Variant> list;
    for (const char* value : values)
        list.emplace_back(std::string(value));
    return list;
}

} // namespace

TEST(AppAdoSchema, RestrictionsFollowAdosPositions)
{
    ODBC_SERVICES_OR_SKIP();
    TADOConnection connection;
    connection.SetConnectionString("Provider=MSDASQL;DSN=tavix_pg");
    connection.Open();
    TADODataSet rowset;

    // The positions are catalog, schema, table and column. All four are given, so exactly one row
    // comes back: city, third in the table, with a length of 40.
    connection.OpenSchema(TSchemaInfo::siColumns, Restrictions({"", "", "customer", "city"}), Variant(), rowset);
    EXPECT_EQ(ColumnValues(rowset, "COLUMN_NAME"), (std::vector<std::string>{"city"}));
    EXPECT_EQ(ColumnValues(rowset, "ORDINAL_POSITION"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(ColumnValues(rowset, "CHARACTER_MAXIMUM_LENGTH"), (std::vector<std::string>{"40"}));

    // Without a table every table's columns; the view's too.
    connection.OpenSchema(TSchemaInfo::siColumns, {}, Variant(), rowset);
    const auto tables = ColumnValues(rowset, "TABLE_NAME");
    for (const char* table : {"customer", "orders", "customer_city"})
        EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table;

    // The index rowset: third is the index name, fifth the table.
    connection.OpenSchema(TSchemaInfo::siIndexes, Restrictions({"", "", "customer_by_city"}), Variant(), rowset);
    EXPECT_EQ(ColumnValues(rowset, "TABLE_NAME"), (std::vector<std::string>{"customer"}));
    // A table name in the index name's place matches no index. The result is an empty rowset, not
    // an error, so a mix-up of positions would otherwise go unnoticed.
    connection.OpenSchema(TSchemaInfo::siIndexes, Restrictions({"", "", "customer"}), Variant(), rowset);
    EXPECT_EQ(rowset.RecordCount(), 0);
    connection.OpenSchema(TSchemaInfo::siIndexes, Restrictions({"", "", "", "", "orders"}), Variant(), rowset);
    // There is one row for each column of an index, so orders_by_customer has two rows and
    // orders_pkey one. Name, position and column are joined row by row, as in
    // orders_by_customer:2:order_no, and sorted because the order of the rows is not part of the
    // check.
    std::vector<std::string> entries;
    const auto indexNames = ColumnValues(rowset, "INDEX_NAME");
    const auto columns = ColumnValues(rowset, "COLUMN_NAME");
    const auto positions = ColumnValues(rowset, "ORDINAL_POSITION");
    for (size_t i = 0; i < indexNames.size(); ++i)
        entries.push_back(indexNames[i] + ":" + positions[i] + ":" + columns[i]);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"orders_by_customer:1:customer_id", "orders_by_customer:2:order_no",
                                                  "orders_pkey:1:order_no"}));
    // The flag is repeated on each row of an index, hence three values for two indexes.
    EXPECT_EQ(ColumnValues(rowset, "UNIQUE"), (std::vector<std::string>{"True", "True", "True"}));

    // Catalogs: the database the data source reaches.
    connection.OpenSchema(TSchemaInfo::siCatalogs, {}, Variant(), rowset);
    const auto catalogs = ColumnValues(rowset, "CATALOG_NAME");
    EXPECT_NE(std::find(catalogs.begin(), catalogs.end(), odbc_test::Env("TAVIX_ODBC_PG_DATABASE")), catalogs.end());

    // A restriction past the rowset's own, or a provider-specific schema id,
    // is more than the provider can do.
    EXPECT_EQ(FailureOf([&] {
                  // The catalog rowset can be restricted by catalog name alone, so x in second
                  // place is one too many.
                  connection.OpenSchema(TSchemaInfo::siCatalogs, Restrictions({"", "x"}), Variant(), rowset);
              }),
              msgNotCapable);
    EXPECT_EQ(FailureOf([&] { connection.OpenSchema(TSchemaInfo::siColumns, {}, Variant("{guid}"), rowset); }),
              msgNotCapable);
    for (TSchemaInfo schema : {TSchemaInfo::siAsserts, TSchemaInfo::siCheckConstraints, TSchemaInfo::siCharacterSets})
        EXPECT_EQ(FailureOf([&] { connection.OpenSchema(schema, {}, Variant(), rowset); }), msgNotCapable);
}

TEST(AppAdoSchema, SecurityRowsetNamesTheTablesPrivileges)
{
    ODBC_SERVICES_OR_SKIP();
    TADOConnection connection;
    connection.SetConnectionString("Provider=MSDASQL;DSN=tavix_sqlite");
    TADODataSet rowset;
    // The connection has not been opened yet; OpenSchema does that itself, as the next check
    // confirms.
    connection.OpenSchema(TSchemaInfo::siTablePrivileges, Restrictions({"", "", "edits"}), Variant(), rowset);
    EXPECT_TRUE(connection.Connected());
    std::vector<std::string> names;
    for (int i = 0; i < rowset.FieldCount(); ++i)
        names.push_back(rowset.Fields()[i]->FieldName());
    EXPECT_EQ(names, (std::vector<std::string>{"GRANTOR", "GRANTEE", "TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME",
                                               "PRIVILEGE_TYPE", "IS_GRANTABLE"}));
    const auto tables = ColumnValues(rowset, "TABLE_NAME");
    ASSERT_FALSE(tables.empty());
    // All rows must belong to edits, or the restriction was not applied. The check for an empty
    // list comes first because with no rows the count would be 0 on both sides and pass. The cast
    // matches the signed result of std::count.
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "edits"), long(tables.size()));
    const auto privileges = ColumnValues(rowset, "PRIVILEGE_TYPE");
    EXPECT_NE(std::find(privileges.begin(), privileges.end(), "SELECT"), privileges.end());
}

TEST(AppAdoSchema, NativeProvidersReachTheirBindings)
{
    ODBC_SERVICES_OR_SKIP();
    TADOConnection connection;
    // Host and port are joined by a colon in Data Source. The password stands in double quotes, so
    // a semicolon in it does not end the value.
    connection.SetConnectionString("Provider=MySQLProv;Data Source=" + odbc_test::Env("TAVIX_MARIADB_HOST") + ":"
                                   + odbc_test::Env("TAVIX_MARIADB_PORT") + ";Initial Catalog="
                                   + odbc_test::Env("TAVIX_MARIADB_DATABASE") + ";User ID="
                                   + odbc_test::Env("TAVIX_MARIADB_USER") + ";Password=\""
                                   + odbc_test::Env("TAVIX_MARIADB_PASSWORD") + "\"");
    connection.Open();
    // Collected into a map for lookup by name. A property that is not reported reads as an empty
    // string, so the comparisons below fail instead of throwing.
    std::map<std::string, std::string> properties;
    for (const TADOProperty& property : connection.Properties())
        properties[property.Name] = property.Value;
    EXPECT_EQ(properties["Provider Name"], "MySQLProv");
    EXPECT_EQ(properties["DBMS Name"], "MySQL");
    EXPECT_FALSE(properties["DBMS Version"].empty());
    EXPECT_EQ(properties["Current Catalog"], odbc_test::Env("TAVIX_MARIADB_DATABASE"));
    // The property list shows a mask in place of the password the connection was opened with.
    EXPECT_EQ(properties["Password"], "***");
    EXPECT_EQ(connection.Provider(), "MySQLProv");
    TADOQuery query;
    query.SetConnection(&connection);
    // Needs no table, so the answer 42 depends only on the route to the server.
    query.SetSQL("SELECT 6 * 7");
    query.Open();
    EXPECT_EQ(query.Fields()[0]->AsString(), "42");
    // Closing the connection closes its datasets.
    connection.Close();
    EXPECT_FALSE(query.Active());

    // The closed connection is used again with another provider, so the route has to follow the
    // new string.
    connection.SetConnectionString("Provider=SQLOLEDB.1;Data Source=127.0.0.1;User ID=sa;Password=secret");
    const std::string failure = FailureOf([&] { connection.Open(); });
    // Routed to the FreeTDS binding, which finds no server there.
    EXPECT_NE(failure.find("Cannot connect to sa@127.0.0.1"), std::string::npos) << failure;
    // The message names user and host for the reader but must leave out the password. After the
    // failed open the connection has to count as closed.
    EXPECT_EQ(failure.find("secret"), std::string::npos);
    EXPECT_FALSE(connection.Connected());
}
