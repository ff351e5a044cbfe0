// Joins over tables larger than a scan's read-ahead transfer, with deleted
// records among them, give sqlite3's rows in every FROM order: the rows the
// scans take in place (the driving walk, the hashed inner rows) are the
// rows the usual reads give, with and without indexes on the joined columns.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarn::test::sqljoins {
namespace {

struct TScannedTable {
    const char* Name;
    std::vector<std::string> Columns;
    int32_t Rows;
    // Row i's values.
    std::vector<int32_t> (*Values)(int32_t i);
    // The rows deleted on both sides once loaded.
    const char* Deleted;
};

const TScannedTable ScannedTables[] = {
    {"A", {"x", "y", "z"}, 6000, [](int32_t i) { return std::vector<int32_t>{i, i % 2500 + 1, i % 10}; },
     "DELETE FROM A WHERE z = 7 OR x BETWEEN 3000 AND 3400"},
    {"B", {"x", "y"}, 2000, [](int32_t i) { return std::vector<int32_t>{i, i % 300 + 1}; },
     "DELETE FROM B WHERE y = 5 OR x BETWEEN 900 AND 1300"},
    {"C", {"x", "w"}, 300, [](int32_t i) { return std::vector<int32_t>{i, i % 17}; }, "DELETE FROM C WHERE w = 3"},
};

void Load(TJoinDatabases& databases, const TScannedTable& table, bool indexed)
{
    std::string columns;
    for (const std::string& column : table.Columns)
        columns += (columns.empty() ? "" : ", ") + column + " INTEGER";
    databases.Both(std::string("CREATE TABLE ") + table.Name + " (" + columns + ")");
    {
        auto cursor = databases.Db.Open(table.Name);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        databases.OracleOnly("BEGIN");
        databases.Db.Directory.BeginTransaction();
        for (int32_t i = 1; i <= table.Rows; ++i)
            databases.AppendBoth(*cursor, record, table.Name, table.Values(i));
        databases.Db.Directory.CommitTransaction(true, false);
        databases.OracleOnly("COMMIT");
    }
    databases.Both(table.Deleted);
    if (indexed)
        for (const std::string& column : table.Columns)
            databases.Both(std::string("CREATE INDEX ") + table.Name + "_" + column + " ON " + table.Name + " (" +
                           column + ")");
}

std::string Joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

TEST(TarnSqlJoinsScanned, EveryFromOrderOverLargeTablesWithDeletedRowsGivesTheOraclesRows)
{
    // The select lists and conditions of inner joins of the three tables;
    // FROM names the tables in each order.
    struct TQuery {
        const char* Select;
        const char* Where;
    };
    const TQuery queries[] = {
        {"SELECT C.w, COUNT(*), SUM(A.z)", "A.y = B.x AND B.y = C.x GROUP BY C.w"},
        {"SELECT A.x, B.y, C.w", "A.y = B.x AND B.y = C.x AND A.z = 3"},
        {"SELECT DISTINCT A.z, C.w", "A.y = B.x AND B.y = C.x"},
        {"SELECT COUNT(*), SUM(A.x), SUM(C.w)", "A.y = B.x AND A.z = C.w"},
    };
    // Outer joins whose unmatched rows are the answer, both ways round.
    const char* const outer[] = {
        "SELECT COUNT(*), SUM(A.x) FROM A LEFT JOIN B ON A.y = B.x WHERE B.x IS NULL",
        "SELECT COUNT(*), SUM(B.x) FROM B LEFT JOIN A ON B.x = A.y WHERE A.y IS NULL",
        "SELECT B.y, COUNT(*) FROM B LEFT JOIN C ON B.y = C.x WHERE C.x IS NULL GROUP BY B.y",
    };
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "no index");
        TJoinDatabases databases;
        for (const TScannedTable& table : ScannedTables)
            Load(databases, table, indexed);
        std::vector<std::string> failures;
        const auto check = [&](const std::string& sql) {
            const TRows expected = databases.Sqlite(sql);
            const TRows rows = databases.Tarn(sql);
            EXPECT_FALSE(expected.empty()) << sql;
            if (rows != expected)
                failures.push_back(sql + ": " + std::to_string(rows.size()) + " rows" +
                                   (rows.empty() ? "" : ", first " + rows.front()) + "; expected " +
                                   std::to_string(expected.size()));
        };
        for (const TQuery& query : queries) {
            std::vector<std::string> order = {"A", "B", "C"};
            do {
                check(std::string(query.Select) + " FROM " + Joined(order, ", ") + " WHERE " + query.Where);
            } while (std::next_permutation(order.begin(), order.end()));
        }
        for (const char* sql : outer)
            check(sql);
        EXPECT_TRUE(failures.empty()) << Joined(failures, "\n");
    }
}

} // namespace
} // namespace tarn::test::sqljoins
