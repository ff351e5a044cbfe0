// The ODBC pack's session and database components. TmSession answers the
// driver manager's data source and driver lists; TmDataBase is one
// connection, by a data source name or a listed driver's name, that its
// tables and queries share and that connects on their first need.
#pragma once

#include "platform/access/odbc/OdbcClient.h"
#include "platform/db/DataSet.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavix::access::odbc {

class TmSession {
public:
    std::vector<std::string> DataSourceNames() const { return odbc::DataSourceNames(); }
    std::vector<std::string> DriverNames() const { return odbc::DriverNames(); }
};

class TmDataSetLink;

class TmDataBase {
public:
    TmDataBase();
    ~TmDataBase();
    TmDataBase(const TmDataBase&) = delete;
    TmDataBase& operator=(const TmDataBase&) = delete;

    TmSession* Session() const { return session_; }
    void SetSession(TmSession* session) { session_ = session; }

    // A data source name, or the name of a driver the driver manager lists;
    // changing it closes the database.
    const std::string& DatabaseName() const { return params_.DBName; }
    void SetDatabaseName(const std::string& name);
    const std::string& UserName() const { return params_.User; }
    void SetUserName(const std::string& name);
    void SetPassword(const std::string& password);
    // Further connection keywords (a file driver's "Database").
    const TOdbcAttributes& Params() const { return params_.Attributes; }
    void SetParams(TOdbcAttributes params);

    bool Connected() const { return connection_ != nullptr; }
    // Connects; a connection whose link broke is dropped, its datasets
    // closed (all but `keep`'s, which goes on with the new one), and made
    // anew with the kept login.
    void Open(const TmDataSetLink* keep = nullptr);
    // Closes the datasets on it first.
    void Close();
    // The open connection; empty while closed.
    const std::shared_ptr<TSqlConnection>& Connection() const { return connection_; }

    // Runs when the link to the source breaks under a call (a server
    // restart); the next use connects again.
    std::function<void()> OnConnectionLost;
    // Runs after each connect, the first and any that replaces a lost link.
    std::function<void()> AfterConnect;

    // The names of the tables and views the source reports, without its
    // system tables; connects first when needed.
    void GetTableNames(std::vector<std::string>& list);

private:
    friend class TmDataSetLink;
    TmSession* session_ = nullptr;
    TOdbcConnectParams params_;
    std::shared_ptr<TSqlConnection> connection_;
    std::vector<TmDataSetLink*> dataSets_;
};

// What a table or query keeps of its database: closing the database closes
// it, and it connects the database when it opens.
class TmDataSetLink {
public:
    explicit TmDataSetLink(tavix::db::TDataSet& owner) : owner_(owner) {}
    ~TmDataSetLink();
    TmDataSetLink(const TmDataSetLink&) = delete;
    TmDataSetLink& operator=(const TmDataSetLink&) = delete;

    TmDataBase* DataBase() const { return database_; }
    void SetDataBase(TmDataBase* database);
    // The database's connection, connecting it first; raises when no
    // database is set.
    std::shared_ptr<TSqlConnection> Connect();
    // The same for an owner that stays open through a reconnect (an edit
    // kept through a lost link).
    std::shared_ptr<TSqlConnection> Reconnect();

private:
    friend class TmDataBase;
    tavix::db::TDataSet& owner_;
    TmDataBase* database_ = nullptr;
};

} // namespace tavix::access::odbc
