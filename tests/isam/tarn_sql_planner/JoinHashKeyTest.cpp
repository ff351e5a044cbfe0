// Joins read through a hash table on a column no index serves, keyed by
// every kind of column the keys are taken from: whole numbers of each
// stored width (negative, at and near their limits), dates, times, floats
// and text (a table under a language as well), against sqlite3 over random
// data with NULLs, duplicates and an empty table; inner joins in both FROM
// orders, written with a comma or JOIN ... ON, with and without
// NOJOINOPTIMIZE, and left joins keeping their unmatched rows; each again
// with hash joins off (the filter per outer row), and the plans that take
// the hash.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace tarn::test::sqljoins {
namespace {

// KA: a few dozen rows; KB: several hundred, many on KA's keys; KE: empty,
// shaped like KA. No column but ID is indexed, so that the links hash.
class THashKeyTables {
public:
    static constexpr int SmallRows = 45;
    static constexpr int LargeRows = 700;

    THashKeyTables()
    {
        const std::string columns = " (ID INTEGER, I INTEGER, N SMALLINT, W WORD, L LARGEINT, D DATE, T TIME, "
                                    "F FLOAT, S CHAR(8), V INTEGER, PRIMARY KEY (ID)";
        for (const char* table : {"KA", "KB", "KE"}) {
            Dbs.Run(std::string("CREATE TABLE ") + table + columns + ")");
            Dbs.OracleOnly(std::string("CREATE TABLE ") + table + columns + ")");
        }
        Dbs.Run("CREATE TABLE KG" + columns + " LANGUAGE 'German (Standard)')");
        Dbs.OracleOnly("CREATE TABLE KG" + columns + ")");
        std::mt19937 random(1163);
        const auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
        // A value of each key column from one of a few dozen draws, so that
        // the large table meets the small one's keys, repeats them, and has
        // keys of its own; one draw in nine NULL.
        const std::string integers[] = {"-2147483647", "2147483647", "-1", "0", "1", "77", "-77", "65536"};
        const std::string smalls[] = {"-32768", "32767", "-1", "0", "5", "300"};
        const std::string words[] = {"0", "65535", "1", "40000", "12"};
        const std::string larges[] = {"-9223372036854775807", "9223372036854775807", "4294967296", "-4294967296",
                                      "0", "-1", "3"};
        const std::string floats[] = {"-1.5", "0", "2.25", "10000000000", "-0.125", "3"};
        const auto value = [&](int draw, const std::string* list, size_t count) {
            return draw < static_cast<int>(count) ? list[draw] : std::to_string(draw * 37 - 500);
        };
        const auto row = [&](int id, int spread) {
            const auto column = [&](const std::string* list, size_t count) {
                return pick(9) == 0 ? std::string("NULL") : value(pick(spread), list, count);
            };
            const auto quoted = [&](const std::string& text) { return pick(9) == 0 ? std::string("NULL") : text; };
            char date[16];
            std::snprintf(date, sizeof date, "'%04d-%02d-%02d'", 1990 + pick(spread) % 40, 1 + pick(3), 1 + pick(4));
            char time[16];
            std::snprintf(time, sizeof time, "'%02d:%02d'", pick(spread) % 24, pick(2) * 30);
            const int n = pick(spread);
            const std::string smallint = pick(9) == 0 ? "NULL"
                                         : n < 6      ? smalls[n]
                                                      : std::to_string(n * 97 - 900);
            const int w = pick(spread);
            const std::string word = pick(9) == 0 ? "NULL" : w < 5 ? words[w] : std::to_string(w * 131);
            const int f = pick(spread);
            const std::string real = pick(9) == 0 ? "NULL" : f < 6 ? floats[f] : std::to_string(f) + ".5";
            return std::to_string(id) + ", " + column(integers, std::size(integers)) + ", " + smallint + ", " + word +
                   ", " + column(larges, std::size(larges)) + ", " + quoted(date) + ", " + quoted(time) + ", " + real +
                   ", " + quoted("'k" + std::to_string(pick(spread)) + "'") + ", " + std::to_string(pick(100) - 20);
        };
        Dbs.Run("START TRANSACTION");
        for (int i = 1; i <= SmallRows; ++i) {
            Dbs.Both("INSERT INTO KA VALUES (" + row(i, 14) + ")");
            Dbs.Both("INSERT INTO KG VALUES (" + row(i, 14) + ")");
        }
        for (int i = 1; i <= LargeRows; ++i)
            Dbs.Both("INSERT INTO KB VALUES (" + row(i, 20) + ")");
        Dbs.Run("COMMIT");
    }

    TJoinDatabases Dbs;
};

class TarnSqlPlannerJoinHashKey : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tables = new THashKeyTables; }
    static void TearDownTestSuite()
    {
        delete Tables;
        Tables = nullptr;
    }

    // The statement's rows with hash joins on and off, each sqlite3's.
    static void ExpectSqlitesRows(const std::string& sql)
    {
        ExpectSqlitesRowsEitherWay(Tables->Dbs, sql, &TStatementOptions::HashJoins, " (no hash joins)");
    }

    static inline THashKeyTables* Tables = nullptr;
};

// The key columns: each stored width of whole number, date, time, float
// and text. (A link between unlike whole-number types converts the outer
// value to the inner column's type, keeping its low bits, where sqlite3
// compares the values.)
const char* const KeyPairs[][2] = {{"I", "I"}, {"N", "N"}, {"W", "W"}, {"L", "L"},
                                   {"D", "D"}, {"T", "T"}, {"F", "F"}, {"S", "S"}};

TEST_F(TarnSqlPlannerJoinHashKey, InnerJoinsByEveryKeyTypeInEveryOrder)
{
    for (const auto& pair : KeyPairs)
        for (const char* small : {"KA", "KE", "KG"}) {
            const std::string condition = std::string("A.") + pair[0] + " = B." + pair[1];
            const std::string a = std::string(small) + " A";
            for (const bool smallFirst : {true, false})
                for (const char* option : {"", " NOJOINOPTIMIZE"}) {
                    const std::string from = smallFirst ? a + ", KB B" : "KB B, " + a;
                    const std::string joined = smallFirst ? a + " JOIN KB B ON " + condition
                                                          : "KB B JOIN " + a + " ON " + condition;
                    ExpectSqlitesRows("SELECT A.ID, B.ID, A.V, B.V FROM " + from + " WHERE " + condition + option);
                    ExpectSqlitesRows("SELECT COUNT(*), SUM(B.V), SUM(A.V) FROM " + joined + option);
                    ExpectSqlitesRows("SELECT A.ID, COUNT(*), SUM(B.V) FROM " + joined + " GROUP BY A.ID" + option);
                }
        }
}

TEST_F(TarnSqlPlannerJoinHashKey, LeftJoinsKeepTheRowsWithoutAPartner)
{
    for (const auto& pair : KeyPairs)
        for (const char* small : {"KA", "KE", "KG"})
            for (const char* option : {"", " NOJOINOPTIMIZE"}) {
                const std::string a = std::string(small) + " A";
                const std::string on = std::string(" ON A.") + pair[0] + " = B." + pair[1];
                ExpectSqlitesRows("SELECT COUNT(*), SUM(B.V) FROM KB B LEFT JOIN " + a + on + " WHERE A.ID IS NULL" +
                                  option);
                ExpectSqlitesRows("SELECT B.ID, A.ID, A.V FROM KB B LEFT JOIN " + a + on + option);
                ExpectSqlitesRows("SELECT A.ID, B.ID FROM " + a + " LEFT JOIN KB B" + on + " WHERE B.V > 40 OR B.ID IS NULL" +
                                  option);
            }
}

TEST_F(TarnSqlPlannerJoinHashKey, WholeDateAndTimeKeysAreHashed)
{
    for (const char* key : {"I", "N", "W", "L", "D", "T"})
        for (const char* sql : {"SELECT COUNT(*), SUM(B.V) FROM KA A, KB B WHERE A.%s = B.%s",
                                "SELECT COUNT(*), SUM(B.V) FROM KB B, KA A WHERE A.%s = B.%s NOJOINOPTIMIZE",
                                "SELECT COUNT(*), SUM(B.V) FROM KB B LEFT JOIN KA A ON A.%s = B.%s WHERE A.ID IS NULL"}) {
            char statement[200];
            std::snprintf(statement, sizeof statement, sql, key, key);
            const std::vector<std::string> plan = PlanTables(Tables->Dbs.Db.Directory, statement);
            ASSERT_EQ(plan.size(), 2u) << statement;
            EXPECT_EQ(plan[1].substr(plan[1].find(':')), ":hash") << statement << ": " << plan[1];
            EXPECT_EQ(Tables->Dbs.Tarn(statement), Tables->Dbs.Sqlite(WithIsForNullsOfB(statement))) << statement;
        }
}

} // namespace
} // namespace tarn::test::sqljoins
