// TQuery: SQL on a database of the desktop-table layer as a framework
// dataset. Opening runs a statement with result columns and holds its rows;
// a statement without them is refused before it runs (it runs, once, through
// ExecSQL), so a text is never carried out twice. Asked for a live result,
// a query whose rows are records of one desktop table can be edited: posts,
// inserts and deletes go to that table's file.
#pragma once

#include "platform/access/bde/Session.h"
#include "platform/access/bde/StatementRunner.h"
#include "platform/access/bde/TableFile.h"
#include "platform/db/CachedDataSet.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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
    // Asks for a result that can be edited. It is granted when every row is
    // one record of one table of the folder and that table accepts changes;
    // otherwise the result opens read-only and ReadOnlyReason says why.
    bool RequestLive() const { return requestLive_; }
    void SetRequestLive(bool value);
    // Whether the open result is live.
    bool Live() const { return liveFile_ != nullptr; }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool GetCanModify() override;
    std::string GetReadOnlyReason() override;
    void InternalPost() override;
    void InternalDelete() override;

private:
    // Builds the result's fields and rows; `file` the live table or null.
    void LoadResult(const TLocalSqlResult& result, TTableFile* file);
    TTableFile& LiveFile();

    TDatabase& database_;
    std::string databaseName_;
    std::string sql_;
    int rowsAffected_ = -1;
    bool requestLive_ = false;
    std::string notLiveReason_;
    std::unique_ptr<TTableFile> liveFile_;
    std::vector<std::string> columnFields_;          // per field def: the table's field it shows, or ""
    std::unordered_map<int32_t, uint32_t> records_;   // row -> the table's record
};

} // namespace tavix::access::bde
