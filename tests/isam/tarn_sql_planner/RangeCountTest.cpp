// Counting an index range from the subtree counts: the two bounds go down
// one path until they part. On an index of wide text keys a few thousand
// rows make a tree of several levels, so ranges of every width part at the
// root, in between or on one leaf, or not at all (an empty or an inverted
// range). COUNT(*) answers straight from the count and the other aggregates
// plan by it; both, on an ascending and a descending index and on whole
// numbers with many duplicates, agree with sqlite3, and again after another
// program changed the table between two statements.
#include "isam/tarn_multiproc/TarnCtlProcess.h"
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include "isam/engine/DataCursor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

constexpr int kRows = 3000;

// A wide name, so that an index page holds few keys: a prefix in one of
// several cases, a number, and filler that differs from row to row, so that
// neighbouring keys share little.
std::string NameOf(int i)
{
    const char* const prefixes[] = {"key", "Key", "KEY", "kez", "ka", "k"};
    std::string name = std::string(prefixes[i % 6]) + std::to_string(i * 7919 % 10007) + "-";
    for (int j = 0; name.size() < 110; ++j)
        name += static_cast<char>('a' + (i * 31 + j * 17) % 26);
    return name;
}

int KOf(int i) { return i * 37 % 500; }

class TRangeCountFixture : public TDifferentialDatabases {
public:
    TRangeCountFixture()
    {
        // A: the names under an ascending index and K under one with many
        // duplicates; D: the same rows under a descending index.
        Both("CREATE TABLE A (ID INTEGER, K INTEGER, NAME CHAR(120), PRIMARY KEY (ID))");
        Both("CREATE INDEX AN ON A (NAME)");
        Both("CREATE INDEX AK ON A (K)");
        Both("CREATE TABLE D (ID INTEGER, K INTEGER, NAME CHAR(120), PRIMARY KEY (ID))");
        EXPECT_EQ(Tarn("CREATE DESC INDEX DN ON D (NAME)"), TRows{});
        EXPECT_EQ(Sqlite("CREATE INDEX DN ON D (NAME DESC)"), TRows{});
        for (const char* table : {"A", "D"})
            Load(table);
    }

    void ExpectSame(const TDialects& statement)
    {
        const TRows tarn = Tarn(statement.Tarn);
        const TRows sqlite = Sqlite(statement.Sqlite);
        EXPECT_TRUE(SameAnswer(statement, tarn, sqlite))
            << statement.Tarn << "\n  tarn:    " << Shown(tarn) << "\n  sqlite3: " << Shown(sqlite);
    }

    // Every range of the table: LIKE prefixes (in either case, wide and
    // narrow, matching nothing or everything) and comparisons of the
    // names, empty and inverted ones among them; on A also ranges of K.
    void ExpectSameCounts(const std::string& table)
    {
        std::vector<std::string> conditions = {
            "NAME LIKE 'k%'",       "NAME LIKE 'key%'",        "NAME LIKE 'Key1%'",
            "NAME LIKE 'KEY12%'",   "NAME LIKE 'key123%'",     "NAME LIKE 'kez5%'",
            "NAME LIKE 'ka%'",      "NAME LIKE 'z%'",          "NAME LIKE '%'",
            "NAME LIKE 'k1%'",      "NAME BETWEEN 'Key1' AND 'Key3'",
            "NAME >= 'kez'",        "NAME < 'KEY5'",           "NAME > 'ka9'",
            "NAME <= 'k'",          "NAME BETWEEN 'kez9' AND 'kez1'",
            "NAME BETWEEN 'a' AND 'b'",                        "NAME = '" + NameOf(77) + "'",
            "NAME BETWEEN '" + NameOf(12) + "' AND '" + NameOf(13) + "'",
        };
        if (table == "A")
            for (const char* range : {"K BETWEEN 10 AND 20", "K BETWEEN 0 AND 499", "K < 3", "K >= 498", "K = 250",
                                      "K > 499", "K BETWEEN 300 AND 200", "K BETWEEN 17 AND 17", "K <= 0"})
                conditions.emplace_back(range);
        for (const std::string& condition : conditions)
            for (const char* columns : {"COUNT(*)", "COUNT(*), SUM(ID)"}) {
                const std::string sql = std::string("SELECT ") + columns + " FROM " + table + " WHERE " + condition;
                ExpectSame({sql, sql, true});
            }
    }

private:
    void Load(const std::string& table)
    {
        TDataCursor cursor(Db.Directory);
        cursor.SetTableName(table);
        cursor.OpenCursor();
        std::vector<uint8_t> record(cursor.RecordBufferSize);
        sqlite3_exec(Oracle, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(Oracle, ("INSERT INTO " + table + " VALUES (?, ?, ?)").c_str(), -1, &insert, nullptr);
        for (int i = 1; i <= kRows; ++i) {
            const int32_t k = KOf(i);
            const std::string name = NameOf(i);
            cursor.InitNewRecord(record.data());
            cursor.SetFieldValue(1, record.data(), false, false, &i);
            cursor.SetFieldValue(2, record.data(), false, false, &k);
            cursor.SetFieldValue(3, record.data(), false, false, name.c_str());
            cursor.AppendRecord(record.data());
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, k);
            sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(Oracle, "COMMIT", nullptr, nullptr, nullptr);
        cursor.CloseCursor();
    }
};

class TarnSqlPlannerRangeCount : public ::testing::Test {};

TEST_F(TarnSqlPlannerRangeCount, CountsOfEveryRangeAgreeWithSqlite)
{
    TRangeCountFixture fixture;
    fixture.ExpectSameCounts("A");
    fixture.ExpectSameCounts("D");
}

// Rows removed, added and renamed by another program between two runs of
// the same counts, once the folder has settled and the session may keep
// what it read of the index: the next counts are the table's new ones.
TEST_F(TarnSqlPlannerRangeCount, CountsFollowAnotherProgramsChanges)
{
    TRangeCountFixture fixture;
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    fixture.ExpectSameCounts("A");
    const std::vector<std::string> changes = {
        "DELETE FROM A WHERE ID < 700",
        "INSERT INTO A VALUES (5001, 15, 'Key1-new')",
        "INSERT INTO A VALUES (5002, 250, 'kez5-new')",
        "UPDATE A SET NAME = 'KEY120-moved', K = 12 WHERE ID BETWEEN 1200 AND 1260",
    };
    const std::string file = fixture.Results.File("other.sql");
    std::ofstream script(file);
    for (const std::string& change : changes) {
        script << change << ";\n";
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(fixture.Oracle, change.c_str(), nullptr, nullptr, &error), SQLITE_OK) << change;
        sqlite3_free(error);
    }
    script.close();
    const std::string command = TarnCtlPath() + " sql " + fixture.Tables.Path() + " " + file + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fixture.ExpectSameCounts("A");
}

} // namespace
} // namespace tarn::test::sqlplanner
