// A TOP statement's rows in their order on either engine: what the tests of
// ORDER BY ... TOP compare between the engine's ways of keeping the rows
// and sqlite3 (LIMIT for TOP).
#pragma once

#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/sql/QueryStatement.h"

#include <sqlite3.h>

#include <ostream>
#include <string>
#include <vector>

namespace tarn::test::sqljoins {

// A statement of a case table and whether sqlite3 agrees with its rows.
struct TTopCase {
    const char* Sql;
    bool BySqlite; // sqlite3 gives the same rows in the same order (LIMIT for TOP)
    int32_t MaxRows = -1;
};

inline void PrintTo(const TTopCase& top, std::ostream* out) { *out << top.Sql; }

// Texts with ties, case variants, an empty text and NULL, as SQL values.
inline std::string TopTextValue(int i)
{
    static const char* const texts[] = {"ab", "AB", "Ab", "x", "", "b", "NULL"};
    const std::string text = texts[i % 7];
    return text == "NULL" ? text : "'" + text + "'";
}

// sortCount, when given, gets how many times the result table was sorted.
inline std::vector<std::string> TarnTopRows(TDataDirectory& directory, const std::string& sql, int32_t maxRows,
                                            const TStatementOptions& options = {}, int32_t* sortCount = nullptr)
{
    TLocalQueryStatement statement(directory);
    statement.Options = options;
    statement.SetMaxRowCount(maxRows);
    statement.Prepare(sql);
    TDataCursor& result = *statement.Execute();
    if (sortCount)
        *sortCount = result.Table->DataFile().SortCount();
    return OrderedRows(result);
}

// Integers and texts as OrderedRows gives them; floats are written
// otherwise.
inline std::vector<std::string> SqliteTopRows(sqlite3* oracle, std::string sql)
{
    const size_t top = sql.rfind(" TOP ");
    sql = sql.substr(0, top) + " LIMIT " + sql.substr(top + 5);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(oracle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return {std::string("ERROR ") + sqlite3_errmsg(oracle)};
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            row += i ? "\t" : "";
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            row += text ? text : "NULL";
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
}

} // namespace tarn::test::sqljoins
