// SQL on a database of the desktop-table layer: local SQL over the folder's
// tables, or the server's own SQL through its binding. Whether a statement
// returns rows is decided from its result columns before it runs.
#pragma once

#include "platform/access/bde/LocalSql.h"
#include "platform/access/bde/Session.h"

#include <memory>
#include <string>

namespace tavix::access::bde {

class TStatementRunner {
public:
    explicit TStatementRunner(TDatabase& database) : database_(database) {}

    std::string SQL;

    // Runs the statement and keeps its rows; a statement without result
    // columns runs once and leaves no rows.
    // With `live`, local SQL also says whether the rows are records of one
    // table (a server's result never is).
    const TLocalSqlResult& Open(bool live = false);
    // Runs a statement once; the number of rows it changed.
    int ExecSQL();
    // Whether the statement has result columns, decided without running it.
    bool ReturnsRows();
    const TLocalSqlResult& Result() const { return result_; }

private:
    TLocalSqlResult Run(bool live = false);
    TLocalSql& Local();

    TDatabase& database_;
    std::unique_ptr<TLocalSql> local_;
    TLocalSqlResult result_;
};

} // namespace tavix::access::bde
