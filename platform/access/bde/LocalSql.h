// Local SQL over a folder of desktop tables: SQLite, loaded by soname, with a
// virtual-table module that reads and changes the tables through the codecs.
// Each table is known by its file name as listed ("CUST.DBF", "ORDERS.DB")
// and by its bare name ("CUST").
#pragma once

#include "platform/access/bde/DbfFile.h"

#include <memory>
#include <string>
#include <vector>

namespace tavix::access::bde {

struct TLocalSqlResult {
    std::vector<std::string> Columns;
    std::vector<std::vector<TDbfValue>> Rows;
    int RowsAffected = 0;
    bool ReturnsRows = false;
    // Asked for a live result: when every row is one record of one table,
    // that table (as listed), the field each column shows (empty for an
    // expression) and each row's record; otherwise why the result is not live.
    std::string LiveTable;
    std::string NotLiveReason;
    std::vector<std::string> ColumnFields;
    std::vector<uint32_t> Records;
};

class TLocalSql {
public:
    // The library's soname; tests may point it elsewhere.
    static std::string& LibraryName();

    // `defaultDriver` ("DBASE", "PARADOX") picks the table a bare name
    // stands for when two tables share it.
    explicit TLocalSql(const std::string& folder, const std::string& defaultDriver = "DBASE");
    ~TLocalSql();
    TLocalSql(const TLocalSql&) = delete;
    TLocalSql& operator=(const TLocalSql&) = delete;

    // The tables the folder holds, as SQL knows them (a file that does not
    // open as a table is left out; a statement naming it gets the reason).
    const std::vector<std::string>& TableNames() const { return tables_; }

    // A statement that has result columns is read to its end; any other is
    // stepped exactly once. Which of the two is decided before stepping.
    // With `live`, a result whose rows are records of one table says which.
    TLocalSqlResult Run(const std::string& sql, bool live = false);
    // Whether the statement has result columns, decided without running it.
    bool ReturnsRows(const std::string& sql);

private:
    void Prepare(const std::string& sql, void** statement, const char** tail);
    // Why the prepared statement's rows are not records of one table; empty
    // when they are, with the table and the columns' fields filled in.
    std::string LiveShape(void* statement, const std::string& sql, TLocalSqlResult& result);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<std::string> tables_;
};

// The SQL text for a table name: double quotes, the closing quote doubled.
std::string QuoteSqlName(const std::string& name);

} // namespace tavix::access::bde
