// The oracle of the changing statements' tests: the rows sqlite3 leaves in an
// in-memory database after a set-up script and the statements under test.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace tarn::test::sqlplanner {

// The rows of `select` after `setup` (which must run) and `change`, each as
// its columns' texts joined by "|", NULL as "NULL"; empty when sqlite3
// refuses the change.
inline std::vector<std::string> SqliteRowsAfter(const std::string& setup, const std::string& change,
                                                const std::string& select)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    EXPECT_EQ(sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
    if (sqlite3_exec(db, change.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, select.c_str(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const unsigned char* text = sqlite3_column_text(statement, c);
                row += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

} // namespace tarn::test::sqlplanner
