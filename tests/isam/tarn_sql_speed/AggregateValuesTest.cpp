// Aggregates fold their values where they stand in the result records, and
// a plain number, date or time column is copied into the result row by its
// stored bytes. Both must give the values the engine's rules give:
// - numbers (with NULLs, NULL groups, HAVING, empty tables) as sqlite3
//   gives them, through the hash fold, through the sort's grouping and as
//   the one row of aggregates without GROUP BY;
// - MIN, MAX and COUNT of every type they take as read off the same rows
//   ordered, and plain columns of every type byte for byte as the table
//   holds them.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/sql/GroupFold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace tarn::test::sqljoins {
namespace {

std::string RawInteger(int32_t value)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<uint8_t>(value >> (8 * i)));
        text += hex;
    }
    return text;
}

class TarnSqlSpeedAggregateValues : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        const std::string numbers = " (ID INTEGER, G INTEGER, SI SMALLINT, W WORD, I INTEGER, L LARGEINT, "
                                    "F FLOAT, M MONEY)";
        Dbs->Both("CREATE TABLE AV" + numbers);
        Dbs->Both("CREATE TABLE AE" + numbers);
        Dbs->Run("START TRANSACTION");
        for (int i = 1; i <= 400; ++i) {
            const auto value = [i](int every, const std::string& text) { return i % every == 0 ? "NULL" : text; };
            // Quarters add up exactly in any order, so float sums compare.
            Dbs->Both("INSERT INTO AV VALUES (" + std::to_string(i) + ", " +
                      value(17, std::to_string(i % 9)) + ", " + value(5, std::to_string(i * 37 % 200 - 100)) +
                      ", " + value(6, std::to_string(i * 13 % 500)) + ", " +
                      value(7, std::to_string(i * 7919 % 100000 - 50000)) + ", " +
                      value(8, std::to_string((i * 104729LL % 1000) * 10000000000LL)) + ", " +
                      value(9, std::to_string((i * 31 % 400 - 200) / 4.0)) + ", " +
                      value(10, std::to_string((i * 11 % 80) / 4.0)) + ")");
        }
        // A group whose values are all NULL.
        for (int i = 401; i <= 403; ++i)
            Dbs->Both("INSERT INTO AV VALUES (" + std::to_string(i) + ", 99, NULL, NULL, NULL, NULL, NULL, NULL)");
        Dbs->Run("COMMIT");

        Dbs->Run("CREATE TABLE TV (ID INTEGER, G INTEGER, D DATE, T TIME, TS TIMESTAMP, B BOOLEAN, S CHAR(6), "
                 "N NUMERIC(10,2), SI SMALLINT, L LARGEINT, F FLOAT)");
        Dbs->Run("START TRANSACTION");
        for (int i = 1; i <= 300; ++i) {
            const auto value = [i](int every, const std::string& text) { return i % every == 0 ? "NULL" : text; };
            char date[16];
            std::snprintf(date, sizeof date, "'2026-%02d-%02d'", i % 12 + 1, i * 7 % 28 + 1);
            char time[16];
            std::snprintf(time, sizeof time, "'%02d:%02d:%02d'", i % 24, i * 7 % 60, i * 11 % 60);
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "'2025-%02d-%02d %02d:%02d:00'", i * 5 % 12 + 1, i % 28 + 1,
                          i * 3 % 24, i % 60);
            char text[16];
            std::snprintf(text, sizeof text, "'%c%c%d'", 'a' + i * 7 % 26, 'a' + i % 26, i % 10);
            char numeric[32];
            std::snprintf(numeric, sizeof numeric, "%d.%02d", i * 37 % 1000 - 500, i * 13 % 100);
            Dbs->Run("INSERT INTO TV VALUES (" + std::to_string(i) + ", " + value(23, std::to_string(i % 7)) + ", " +
                     value(5, date) + ", " + value(6, time) + ", " + value(7, stamp) + ", " +
                     value(8, i % 3 == 0 ? "TRUE" : "FALSE") + ", " + value(9, text) + ", " + value(10, numeric) +
                     ", " + value(11, std::to_string(i * 37 % 200 - 100)) + ", " +
                     value(12, std::to_string((i * 104729LL % 1000) * 10000000000LL)) + ", " +
                     value(13, std::to_string((i * 31 % 400 - 200) / 4.0)) + ")");
        }
        Dbs->Run("COMMIT");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }
    void TearDown() override { Dbs->Options = {}; }

    static TRows Raw(const std::string& sql, bool live = false)
    {
        TLocalQueryStatement statement(Dbs->Db.Directory);
        statement.Options = Dbs->Options;
        statement.SetMaxRowCount(-1);
        statement.RequestLive = live;
        statement.Prepare(sql);
        return RawRows(*statement.Execute());
    }

    // Each group's lowest and highest value and count of values, read off
    // the rows ordered by group and value.
    static TRows MinMaxCount(const std::string& column)
    {
        const TRows ordered = Raw("SELECT G, " + column + " FROM TV ORDER BY G, " + column);
        std::map<std::string, std::vector<std::string>> groups;
        for (const std::string& row : ordered) {
            const size_t tab = row.find('\t');
            std::vector<std::string>& values = groups[row.substr(0, tab)];
            if (row.substr(tab + 1) != "NULL")
                values.push_back(row.substr(tab + 1));
        }
        TRows rows;
        for (const auto& [group, values] : groups)
            rows.push_back(group + "\t" + (values.empty() ? "NULL" : values.front()) + "\t" +
                           (values.empty() ? "NULL" : values.back()) + "\t" +
                           RawInteger(static_cast<int32_t>(values.size())));
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    static inline TJoinDatabases* Dbs = nullptr;
};

// The engine's rows without the hidden counts its averages keep after the
// columns asked for.
TRows Columns(TRows rows, size_t columns)
{
    for (std::string& row : rows) {
        size_t end = 0;
        for (size_t n = 0; n < columns && end != std::string::npos; ++n)
            end = row.find('\t', end + (n > 0 ? 1 : 0));
        if (end != std::string::npos)
            row.resize(end);
    }
    return rows;
}

TEST_F(TarnSqlSpeedAggregateValues, NumbersAsSqliteGivesThemThroughEveryGroupingRoute)
{
    // Where the engine's rules differ from sqlite3's: an average of no
    // values is 0, and HAVING names aggregates of the select list.
    std::vector<std::string> statements = {
        "SELECT G, COUNT(*) AS N FROM AV GROUP BY G",
        "SELECT G, COUNT(I) AS C, SUM(I) AS S FROM AV GROUP BY G HAVING COUNT(I) > 40",
        "SELECT G, SUM(L) AS S FROM AV GROUP BY G HAVING SUM(L) > 200000000000000",
        "SELECT G, COUNT(*) AS N, SUM(I) AS S, MIN(F) AS LO FROM AE GROUP BY G",
        "SELECT SI, W, I, L, F, M FROM AV",
        "SELECT G, I, F FROM AV WHERE I > 0 ORDER BY F",
        "SELECT SI * 2 AS S2, I + 1 AS I1 FROM AV",
    };
    for (const char* column : {"SI", "W", "I", "L", "F", "M"}) {
        const std::string c = column;
        const std::string aggregates = "COUNT(" + c + ") AS C, SUM(" + c + ") AS S, MIN(" + c + ") AS LO, MAX(" + c +
                                       ") AS HI, AVG(" + c + ") AS A";
        statements.push_back("SELECT G, COUNT(*) AS N, " + aggregates + " FROM AV GROUP BY G");
        statements.push_back("SELECT COUNT(*) AS N, " + aggregates + " FROM AV");
        statements.push_back("SELECT " + aggregates + " FROM AV WHERE G = 99");
    }
    for (const std::string& sql : statements) {
        std::string oracle = sql;
        for (size_t at = oracle.find("AVG("); at != std::string::npos; at = oracle.find("AVG(", at + 14)) {
            oracle.insert(oracle.find(')', at) + 1, ", 0)");
            oracle.insert(at, "COALESCE(");
        }
        const TRows expected = Dbs->Sqlite(oracle);
        const size_t columns = expected.empty() ? 0 : std::count(expected[0].begin(), expected[0].end(), '\t') + 1;
        EXPECT_EQ(Columns(Dbs->Tarn(sql), columns), expected) << sql;
        Dbs->Options.MaxFoldBytes = 0;
        EXPECT_EQ(Columns(Dbs->Tarn(sql), columns), expected) << "through the sort: " << sql;
        Dbs->Options.MaxFoldBytes = TStatementOptions().MaxFoldBytes;
    }
}

TEST_F(TarnSqlSpeedAggregateValues, MinMaxAndCountOfEveryTypeAreTheOrderedRowsEnds)
{
    for (const char* column : {"D", "T", "TS", "N", "SI", "L", "F"}) {
        const std::string c = column;
        const std::string sql =
            "SELECT G, MIN(" + c + ") AS LO, MAX(" + c + ") AS HI, COUNT(" + c + ") AS C FROM TV GROUP BY G";
        const TRows expected = MinMaxCount(c);
        ASSERT_FALSE(expected.empty());
        TRows folded = Raw(sql);
        std::sort(folded.begin(), folded.end());
        EXPECT_EQ(folded, expected) << sql;
        Dbs->Options.MaxFoldBytes = 0;
        TRows sorted = Raw(sql);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, expected) << "through the sort: " << sql;
        Dbs->Options.MaxFoldBytes = TStatementOptions().MaxFoldBytes;
    }
}

TEST_F(TarnSqlSpeedAggregateValues, PlainColumnsOfEveryTypeKeepTheirStoredBytes)
{
    const std::string columns = "ID, G, D, T, TS, B, S, N, SI, L, F";
    const TRows stored = Raw("SELECT " + columns + " FROM TV", true);
    ASSERT_EQ(stored.size(), 300u);
    EXPECT_EQ(Raw("SELECT " + columns + " FROM TV"), stored);
    // Through a join, with the table on either side (read as the outer
    // table or as the inner one, whose rows a join may hold elsewhere).
    TRows sorted = stored;
    std::sort(sorted.begin(), sorted.end());
    const std::string joinedColumns = "TV.ID, TV.G, D, T, TS, B, S, N, TV.SI, TV.L, TV.F";
    for (const char* tables : {"TV, AV", "AV, TV"}) {
        TRows joined = Raw("SELECT " + joinedColumns + " FROM " + tables + " WHERE TV.ID = AV.ID");
        std::sort(joined.begin(), joined.end());
        EXPECT_EQ(joined, sorted) << tables;
        TRows grouped = Raw("SELECT TV.ID, SUM(TV.SI) AS S, MAX(D) AS HI FROM " + std::string(tables) +
                            " WHERE TV.ID = AV.ID GROUP BY TV.ID");
        TRows alone = Raw("SELECT ID, SUM(SI) AS S, MAX(D) AS HI FROM TV GROUP BY ID");
        EXPECT_EQ(grouped, alone) << tables;
    }
}

TEST_F(TarnSqlSpeedAggregateValues, PreparedStatementsRunAgainFillRowsAsFreshOnes)
{
    // A prepared statement works out on each run how its result row's
    // columns are filled (copied bytes, the token's way, counts). Run again
    // with other parameters and after its rows change, it must give what a
    // statement prepared for that run alone gives, byte for byte: every
    // column type with NULLs, a join, aggregates over empty, one-row and
    // larger groups, and the one row of aggregates without GROUP BY.
    Dbs->Run("CREATE TABLE RV (ID INTEGER, G INTEGER, D DATE, T TIME, TS TIMESTAMP, B BOOLEAN, S CHAR(6), "
             "N NUMERIC(10,2), SI SMALLINT, L LARGEINT, F FLOAT)");
    Dbs->Run("INSERT INTO RV SELECT * FROM TV");
    const std::string queries[] = {
        "SELECT ID, G, D, T, TS, B, S, N, SI, L, F FROM RV WHERE G = ?",
        "SELECT RV.ID, D, S, N, RV.SI, AV.I, AV.M, AV.L FROM RV, AV WHERE RV.ID = AV.ID AND RV.G = ?",
        "SELECT DISTINCT G, B, SI FROM RV WHERE G >= ?",
        "SELECT G, COUNT(*) AS C, COUNT(D) AS CD, SUM(SI) AS S, MIN(T) AS LO, MAX(N) AS HI, AVG(F) AS A "
        "FROM RV WHERE G >= ? GROUP BY G",
        "SELECT COUNT(*) AS C, COUNT(D) AS CD, SUM(L) AS S, SUM(N) AS SN, MIN(D) AS LO, MAX(TS) AS HI, "
        "AVG(SI) AS A FROM RV WHERE G = ?",
    };
    const int32_t parameters[] = {3, 0, 42, 6, 3};
    std::vector<std::unique_ptr<TLocalQueryStatement>> statements;
    for (const std::string& sql : queries) {
        statements.push_back(std::make_unique<TLocalQueryStatement>(Dbs->Db.Directory));
        statements.back()->SetMaxRowCount(-1);
        statements.back()->Prepare(sql);
    }
    const auto check = [&](const std::string& stage) {
        for (size_t q = 0; q < statements.size(); ++q)
            for (const int32_t parameter : parameters) {
                TRows again = RawRows(*statements[q]->Execute({IntegerParameter(parameter)}));
                std::string sql = queries[q];
                sql.replace(sql.find('?'), 1, std::to_string(parameter));
                TRows fresh = Raw(sql);
                std::sort(again.begin(), again.end());
                std::sort(fresh.begin(), fresh.end());
                EXPECT_EQ(again, fresh) << stage << ": " << sql;
            }
    };
    check("as loaded");
    Dbs->Run("UPDATE RV SET D = NULL, N = NULL, S = NULL, SI = 7 WHERE G = 3");
    Dbs->Run("DELETE FROM RV WHERE G = 6 AND ID > 20");
    Dbs->Run("INSERT INTO RV VALUES (1001, 42, '2026-01-02', '03:04:05', '2026-01-02 03:04:05', TRUE, 'zz', "
             "12.34, -5, 7, 0.25)");
    check("after changes");
    statements.clear();
    Dbs->Run("DROP TABLE RV");
}

} // namespace
} // namespace tarn::test::sqljoins
