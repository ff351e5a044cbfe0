// The SQL cursor interface under every binding. A connection prepares a
// statement, which is described at once (its result columns as field types,
// its parameter markers), runs once per Execute with bound values and hands
// its rows out in blocks. A connection serves one open result at a time: a
// statement about to run first asks the one still reading to take the rest
// of its rows into memory, so neither is cut short. A connection serves one
// thread at a time: while a statement of one thread runs or holds an open
// result, a call from another thread is refused with EConnectionBusy.
#pragma once

#include "platform/access/core/SqlDialect.h"
#include "platform/access/core/SqlError.h"
#include "platform/access/core/SqlTypes.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavix::access {

class ESqlError;
class TSqlConnection;

class TSqlStatement {
public:
    virtual ~TSqlStatement();
    TSqlStatement(const TSqlStatement&) = delete;
    TSqlStatement& operator=(const TSqlStatement&) = delete;

    const std::string& Sql() const { return sql_; }
    // Empty for a statement that returns no rows.
    const std::vector<TSqlColumn>& Columns() const { return columns_; }
    bool ReturnsRows() const { return !columns_.empty(); }

    // One entry per marker in text order: the ":name" without the colon, or
    // "" for "?".
    const std::vector<std::string>& ParamNames() const { return markers_; }
    int ParamCount() const { return int(markers_.size()); }
    // By position (0-based), or every marker of a name (without regard to
    // case); an unknown name or position raises. Unset values are NULL.
    void SetParam(int index, const Variant& value);
    void SetParam(const std::string& name, const Variant& value);
    void ClearParams();

    // Runs the statement once with the values set. A statement that
    // returns rows is then read with Fetch.
    void Execute();
    // Appends up to maxRows rows; answers how many (0 once all are read).
    int Fetch(int maxRows, std::vector<TSqlRow>& rows);
    // The same, handed to a sink value by value.
    int Fetch(int maxRows, TRowSink& sink);
    // Rows the last run inserted, changed or deleted; -1 when unknown.
    int64_t RowsAffected() const { return rowsAffected_; }
    // Takes the rest of the result into memory and releases the server's
    // side of it; Fetch then serves from memory.
    void Detach();
    // Drops the rest of the result.
    void CloseResult();

protected:
    TSqlStatement(TSqlConnection& connection, std::string sql);
    // Set by the binding when it prepares (and again by one whose server
    // describes some results only after running them).
    void Describe(std::vector<TSqlColumn> columns, std::vector<std::string> markers);
    void SetRowsAffected(int64_t count) { rowsAffected_ = count; }
    TSqlConnection& Connection() const { return connection_; }

    // Runs with one value per marker; a row statement leaves its result
    // open for DoFetch.
    virtual void DoExecute(const std::vector<Variant>& values) = 0;
    // A binding gives its rows one of two ways and overrides that one: as
    // rows of variants, or value by value to a sink straight from the
    // library's buffers (no variant per value on the way to a dataset).
    // Each base form serves through the other.
    virtual int DoFetch(int maxRows, std::vector<TSqlRow>& rows);
    virtual int DoFetchInto(int maxRows, TRowSink& sink);
    virtual void DoCloseResult() = 0;

private:
    TSqlConnection& connection_;
    std::string sql_;
    std::vector<TSqlColumn> columns_;
    std::vector<std::string> markers_;
    std::vector<Variant> values_;
    int64_t rowsAffected_ = -1;
    bool resultOpen_ = false;  // the server still holds rows for us
    std::deque<TSqlRow> held_; // rows taken in by Detach
};

class TSqlConnection {
public:
    virtual ~TSqlConnection();
    TSqlConnection(const TSqlConnection&) = delete;
    TSqlConnection& operator=(const TSqlConnection&) = delete;

    virtual const TSqlDialect& Dialect() const = 0;
    // "user@host:port/database" of the connection, without the password.
    const std::string& Description() const { return description_; }

    // Whether the link to the server broke under a round trip (the server
    // restarted, the session was ended there). Every later round trip
    // raises EConnectionLost at once; the owner connects anew.
    bool Lost() const { return lost_; }
    // Runs once, when the link is found broken.
    std::function<void()> OnLost;

    // Asks the server to stop the statement running on this connection.
    // Safe from another thread while that statement runs there (it is what
    // such a thread is for); the statement then fails with the server's
    // word that it was cancelled. False when the library has no cancel or
    // the request could not be sent.
    virtual bool Cancel() { return false; }

    // Whether a statement of another thread holds the connection now (it
    // runs, or its result is still open there).
    bool BusyElsewhere() const;

    // Holds the connection for the calling thread over several calls (a
    // dataset's open: prepare, run and first fetch), so no other thread's
    // call slips in between them. Raises EConnectionBusy when another
    // thread holds it.
    class THold {
    public:
        explicit THold(TSqlConnection& connection);
        ~THold();
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;

    private:
        TSqlConnection& connection_;
    };

    std::unique_ptr<TSqlStatement> Prepare(const std::string& sql);
    // Runs a statement with positional values; answers the rows affected.
    int64_t ExecSQL(const std::string& sql, const std::vector<Variant>& params = {});
    // Every row of a statement with positional values.
    std::vector<TSqlRow> Query(const std::string& sql, const std::vector<Variant>& params = {});

    // Catalog lists (names as stored, unquoted). The base runs the
    // dialect's catalog statements; a binding whose library has catalog
    // calls of its own answers through them.
    virtual std::vector<std::string> TableNames(bool includeSystem = false);
    virtual std::vector<std::string> ViewNames();
    virtual std::vector<std::string> ProcedureNames();
    virtual std::vector<std::string> PrimaryKey(const std::string& table);
    // The index columns of a table, one row each: index name, column name,
    // unique flag, primary flag (Booleans), by index, then position.
    virtual std::vector<TSqlRow> IndexColumns(const std::string& table);

    // Transactions a caller brackets (the import's batches); outside one
    // each statement commits when it runs. A binding whose server has them
    // answers HasTransactions and overrides the rest; the base raises.
    virtual bool HasTransactions() const { return false; }
    virtual bool InTransaction() const { return false; }
    virtual void StartTransaction();
    virtual void Commit();
    virtual void Rollback();

protected:
    explicit TSqlConnection(std::string description) : description_(std::move(description)) {}
    virtual std::unique_ptr<TSqlStatement> DoPrepare(const std::string& sql) = 0;
    // Whether the failure the library just reported means the link to the
    // server is gone (not a refusal of the statement).
    virtual bool LinkBroken(const ESqlError&) const { return false; }
    // Runs a round trip; a failure that broke the link becomes
    // EConnectionLost, as does any round trip once the link is gone.
    template <class Step> auto RoundTrip(Step&& step) -> decltype(step());
    // Takes the open result's rest into memory before a round trip that
    // is no statement (a catalog call).
    void DetachActive();
    [[noreturn]] void NoTransactions() const;
    // Raises EConnectionBusy when another thread holds the connection; for
    // a binding's own round trips outside RoundTrip (transaction control).
    void CheckFree() const;

private:
    friend class TSqlStatement;
    // The statement whose result is open on the server; another statement
    // about to run detaches it first.
    void MakeActive(TSqlStatement* statement);
    void Forget(TSqlStatement* statement)
    {
        if (active_ == statement)
            active_ = nullptr;
    }
    std::vector<std::string> FirstColumn(const std::string& sql, const std::vector<Variant>& params);
    void MarkLost();
    [[noreturn]] void RaiseLost(const std::string& serverText);

    void Claim();
    void Release();

    std::string description_;
    TSqlStatement* active_ = nullptr;
    bool lost_ = false;
    // The thread that holds the connection while claims > 0.
    mutable std::mutex holdLock_;
    std::thread::id holder_;
    int claims_ = 0;
};

template <class Step> auto TSqlConnection::RoundTrip(Step&& step) -> decltype(step())
{
    const THold hold(*this);
    if (lost_)
        RaiseLost("the link was broken earlier");
    try {
        return step();
    } catch (const EConnectionLost&) {
        throw;
    } catch (const ESqlError& error) {
        if (!LinkBroken(error))
            throw;
        RaiseLost(error.what());
    }
}

} // namespace tavix::access
