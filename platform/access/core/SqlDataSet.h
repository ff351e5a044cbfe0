// The datasets of the access layers, on the framework's in-memory dataset:
// TSqlDataSet reads a statement's rows block by block as the cursor moves
// (opening costs the first block, whatever the size of the result);
// TSqlQuery runs the user's SQL; TSqlTable (SqlTable.h) shows one table.
// Every statement is prepared and described first: one with result columns
// opens, any other runs through ExecSQL, once.
#pragma once

#include "platform/access/core/SqlConnection.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/Params.h"

#include <memory>
#include <mutex>
#include <string>

namespace tavix::access {

class TSqlDataSet : public tavix::db::TCachedDataSet {
public:
    ~TSqlDataSet() override;

    const std::shared_ptr<TSqlConnection>& Connection() const { return connection_; }
    void SetConnection(std::shared_ptr<TSqlConnection> connection);
    // Rows read from the server per round trip.
    int PacketRecords() const { return packetRecords_; }
    void SetPacketRecords(int value) { packetRecords_ = value > 0 ? value : 1; }

    // Rows still arriving: no record numbers that would need them all.
    bool IsSequenced() override { return false; }
    // Asks the server to stop the statement this dataset runs on another
    // thread (TSqlConnection::Cancel); callable from any thread.
    bool CancelStatement();

protected:
    TSqlDataSet();
    // The statement text to prepare on the next open.
    const std::string& CommandText() const { return commandText_; }
    void SetCommandText(const std::string& text);
    // Prepares and describes the command once; later calls reuse it.
    TSqlStatement& Statement();
    // Values for the statement's markers, set before each run.
    virtual void BindValues(TSqlStatement&) {}
    TSqlConnection& CheckConnection() const;
    // Sets the connection while the dataset opens (a connection component
    // that connects on demand hands its connection over here).
    void UseConnection(std::shared_ptr<TSqlConnection> connection);
    // The next open prepares the command again.
    void ForgetStatement() { statement_.reset(); }
    // No more rows are read from the server: those read so far are all.
    void StopReading() { reading_ = false; }

    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool FetchMoreRows() override;

private:
    class RowWriter;

    std::shared_ptr<TSqlConnection> connection_;
    // Guards connection_ against Cancel from another thread while it changes.
    mutable std::mutex connectionLock_;
    std::string commandText_;
    std::unique_ptr<TSqlStatement> statement_;
    bool reading_ = false;
    int packetRecords_ = 100;
};

class TSqlQuery : public TSqlDataSet {
public:
    TSqlQuery();
    ~TSqlQuery() override;

    const std::string& SQL() const { return CommandText(); }
    // Closes the query; parameters of the names kept keep their values.
    void SetSQL(const std::string& text);
    std::string PublishedSQL() const override { return SQL(); }
    // One parameter per ":name" of the text (a name used twice is one
    // parameter), or one per "?" in order.
    tavix::db::TParams& Params() { return params_; }
    tavix::db::TParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }
    // Runs a statement that returns no rows, once; the query stays closed.
    // A statement that returns rows runs once too, its rows dropped.
    void ExecSQL();
    // Rows the last ExecSQL inserted, changed or deleted; -1 when unknown.
    int64_t RowsAffected() const { return rowsAffected_; }

protected:
    void BindValues(TSqlStatement& statement) override;

private:
    tavix::db::TParams params_;
    int64_t rowsAffected_ = -1;
};

} // namespace tavix::access
