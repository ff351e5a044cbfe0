// The InterBase components over the Firebird binding: TIBDatabase (a
// database name, the login parameters and the SQL dialect), TIBTransaction
// (an explicit transaction on it) and the datasets TIBTable and TIBQuery,
// which connect their database when they open.
#pragma once

#include "platform/access/core/SqlTable.h"
#include "platform/access/fb/FbClient.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavix::access::fb {

class TIBTransaction;
class TIBTable;
class TIBQuery;

class TIBDatabase {
public:
    TIBDatabase() = default;
    ~TIBDatabase();
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    // The database file, "host/port:path" or "host:path" for a server.
    std::string DatabaseName;
    bool LoginPrompt = false;
    int SQLDialect = 3;
    // Milliseconds of idleness before the connection is dropped; 0: never.
    int IdleTimer = 0;
    TIBTransaction* DefaultTransaction = nullptr;

    // The connection parameters "USER_NAME", "PASSWORD", ... by name (case
    // does not matter). The password is write-only: Param answers "" for it.
    void SetParam(const std::string& name, const std::string& value);
    std::string Param(const std::string& name) const;

    bool Connected() const { return connection_ != nullptr; }
    // Raises the binding's error (the server's message, never the password).
    // A connection whose link broke is dropped, its datasets closed (all
    // but `keep`, which goes on with the new one), and made anew.
    void Open(const tavix::db::TDataSet* keep = nullptr);
    // Closes the datasets on it and drops the connection.
    void Close();
    // The open connection, connecting first.
    std::shared_ptr<TFbConnection> Connection();

    // Runs when the link to the server breaks under a statement (a server
    // restart, the session ended there); the next use connects again with
    // the kept login.
    std::function<void()> OnConnectionLost;
    // Runs after each connect, the first and any that replaces a lost link.
    std::function<void()> AfterConnect;

private:
    friend class TIBTable;
    friend class TIBQuery;
    void Attach(tavix::db::TDataSet* dataSet);
    void Detach(tavix::db::TDataSet* dataSet);
    // Moves a dataset from the database it is on to another (or none),
    // closing it first.
    static void Rebind(tavix::db::TDataSet& dataSet, TIBDatabase*& current, TIBDatabase* next);
    // The connection a dataset opens on, connecting first; raises when the
    // dataset has no database.
    static std::shared_ptr<TFbConnection> ConnectionFor(TIBDatabase* database, const std::string& dataSetName);

    std::map<std::string, std::string> params_;
    std::shared_ptr<TFbConnection> connection_;
    std::vector<tavix::db::TDataSet*> dataSets_;
};

class TIBTransaction {
public:
    TIBDatabase* DefaultDatabase = nullptr;
    bool Active() const;
    void StartTransaction();
    void Commit();
    void Rollback();

private:
    TFbConnection& CheckConnection() const;
};

class TIBTable : public TSqlTable {
public:
    TIBTable() = default;
    ~TIBTable() override;

    TIBDatabase* Database() const { return database_; }
    void SetDatabase(TIBDatabase* database);
    TIBTransaction* Transaction = nullptr;
    bool CachedUpdates = false;

    // Deletes every row of the table; the table stays as it was (open or closed).
    void EmptyTable();
    // Drops the table; the dataset is closed first.
    void DeleteTable();

protected:
    void InternalOpen() override;
    std::shared_ptr<TSqlConnection> Reconnect() override;

private:
    friend class TIBDatabase;
    std::string QuotedTableName();
    TIBDatabase* database_ = nullptr;
};

class TIBQuery : public TSqlQuery {
public:
    TIBQuery() = default;
    ~TIBQuery() override;

    TIBDatabase* Database() const { return database_; }
    void SetDatabase(TIBDatabase* database);
    TIBTransaction* Transaction = nullptr;
    bool CachedUpdates = false;

    // Connects first, then runs the statement once.
    void ExecSQL();

protected:
    void InternalOpen() override;

private:
    friend class TIBDatabase;
    TIBDatabase* database_ = nullptr;
};

} // namespace tavix::access::fb
