// TQuery: SQL on a database of the desktop-table layer as a framework
// dataset. Opening runs a statement with result columns and holds its rows;
// a statement without them is refused before it runs (it runs, once, through
// ExecSQL), so a text is never carried out twice.
#pragma once

#include "platform/access/bde/Session.h"
#include "platform/access/bde/StatementRunner.h"
#include "platform/db/CachedDataSet.h"

#include <string>

namespace tavix::access::bde {

class TQuery : public tavix::db::TCachedDataSet {
public:
    explicit TQuery(TDatabase& database);
    ~TQuery() override;

    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& name) { databaseName_ = name; }
    const std::string& SQL() const { return sql_; }
    void SetSQL(const std::string& text);
    std::string PublishedSQL() const override { return sql_; }
    // Runs the text once as a statement without a result; the rows it changed.
    int ExecSQL();
    int RowsAffected() const { return rowsAffected_; }

protected:
    void InternalOpen() override;

private:
    TDatabase& database_;
    std::string databaseName_;
    std::string sql_;
    int rowsAffected_ = -1;
};

} // namespace tavix::access::bde
