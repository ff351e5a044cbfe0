// sqlite3's rows as the engine's tests print a record: the columns' texts
// joined by a separator, NULL as "NULL".
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarn::test::sqlplanner {

// The rows `select` reads, in the order sqlite3 gives them.
inline std::vector<std::string> OracleRows(sqlite3* oracle, const std::string& select, const char* separator)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(oracle, select.c_str(), -1, &statement, nullptr);
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            row += (i ? separator : "") + (text ? std::string(reinterpret_cast<const char*>(text)) : "NULL");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
}

// A table's rows joined by tabs, sorted, for comparing with rows read in
// any order.
inline std::vector<std::string> OracleTableRows(sqlite3* oracle, const std::string& table)
{
    std::vector<std::string> rows = OracleRows(oracle, "SELECT * FROM " + table, "\t");
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The oracle of the changing statements' tests: the rows of `select`, joined
// by "|", that sqlite3 leaves in an in-memory database after `setup` (which
// must run) and `change`; empty when sqlite3 refuses the change.
inline std::vector<std::string> SqliteRowsAfter(const std::string& setup, const std::string& change,
                                                const std::string& select)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    EXPECT_EQ(sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
    if (sqlite3_exec(db, change.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
        rows = OracleRows(db, select, "|");
    sqlite3_close(db);
    return rows;
}

} // namespace tarn::test::sqlplanner
