// sqlite3's rows of a table as the engine's tests print a record: the
// columns' texts joined by tabs, NULL as "NULL"; sorted, for comparing
// with rows read in any order.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarn::test::sqlplanner {

inline std::vector<std::string> OracleTableRows(sqlite3* oracle, const std::string& table)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(oracle, ("SELECT * FROM " + table).c_str(), -1, &statement, nullptr);
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            row += (i ? "\t" : "") + (text ? std::string(reinterpret_cast<const char*>(text)) : "NULL");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace tarn::test::sqlplanner
