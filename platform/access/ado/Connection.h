// TADOConnection: one connection by an OLE DB connection string, routed by
// its provider to the binding that serves it. Its tables, queries and
// rowsets share it; it lists tables and procedures, hands out schema
// rowsets and keeps a property collection read from the driver.
#pragma once

#include "platform/access/ado/Providers.h"
#include "platform/access/ado/Schema.h"
#include "platform/access/core/SqlConnection.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavix::db {
class TDataSet;
}

namespace tavix::access::ado {

class TADODataSet;
class TADOLink;

struct TADOProperty {
    std::string Name;
    std::string Value;
};

class TADOConnection {
public:
    TADOConnection();
    ~TADOConnection();
    TADOConnection(const TADOConnection&) = delete;
    TADOConnection& operator=(const TADOConnection&) = delete;

    // As given, password included; whoever shows it hides the password
    // (HidePasswords). Changing it closes the connection.
    const std::string& ConnectionString() const { return connectionString_; }
    void SetConnectionString(const std::string& text);
    // The provider as written in the string, or "MSDASQL.1" once connected
    // without one.
    std::string Provider() const;
    bool LoginPrompt() const { return loginPrompt_; }
    void SetLoginPrompt(bool value) { loginPrompt_ = value; }

    bool Connected() const { return connection_ != nullptr; }
    // Raises ADO's "Provider cannot be found ..." for a provider no binding
    // serves and the binding's error when it refuses; messages never hold
    // the string's password. A connection whose link broke is dropped, its
    // datasets closed (all but `keep`, which goes on with the new one),
    // and made anew from the connection string.
    void Open(const TADOLink* keep = nullptr);
    // Closes the datasets on it first.
    void Close();

    // While connected.
    const std::shared_ptr<TSqlConnection>& Connection() const { return connection_; }
    const TAdoRoute& Route() const { return route_; }

    // Runs when the link to the server breaks under a statement (a server
    // restart, the session ended there); the next use connects again with
    // the kept login.
    std::function<void()> OnConnectionLost;
    // Runs after each connect, the first and any that replaces a lost link.
    std::function<void()> AfterConnect;
    // Read once on connecting, in this order: "Provider Name", "DBMS Name",
    // "DBMS Version", "Data Source Name", "Current Catalog", "User Name",
    // and "Password" shown as "***" when one was given.
    const std::vector<TADOProperty>& Properties() const { return properties_; }

    // Tables and views (system tables only when asked), sorted.
    void GetTableNames(std::vector<std::string>& list, bool systemTables = false);
    void GetProcedureNames(std::vector<std::string>& list);
    // Fills the dataset with a schema rowset and opens it (see Schema.h);
    // a provider-specific schema id is not supported: a non-empty one fails
    // as not capable.
    void OpenSchema(TSchemaInfo schema, const std::vector<Variant>& restrictions, const Variant& schemaID,
                    TADODataSet& dataSet);

private:
    friend class TADOLink;
    void ReadProperties(const std::string& password);
    TSqlConnection& CheckConnected();

    std::string connectionString_;
    bool loginPrompt_ = true;
    TAdoRoute route_;
    std::shared_ptr<TSqlConnection> connection_;
    std::vector<TADOProperty> properties_;
    std::vector<TADOLink*> dataSets_;
};

// What a table or query keeps of its connection: closing the connection
// closes it, and it connects the connection when it opens.
class TADOLink {
public:
    explicit TADOLink(tavix::db::TDataSet& owner) : owner_(owner) {}
    ~TADOLink();
    TADOLink(const TADOLink&) = delete;
    TADOLink& operator=(const TADOLink&) = delete;

    TADOConnection* Connection() const { return connection_; }
    void SetConnection(TADOConnection* connection);
    // The connection's open connection, connecting it first; raises when no
    // connection is set.
    std::shared_ptr<TSqlConnection> Connect();
    // The same for an owner that stays open through a reconnect (an edit
    // kept through a lost link).
    std::shared_ptr<TSqlConnection> Reconnect();

private:
    friend class TADOConnection;
    tavix::db::TDataSet& owner_;
    TADOConnection* connection_ = nullptr;
};

} // namespace tavix::access::ado
