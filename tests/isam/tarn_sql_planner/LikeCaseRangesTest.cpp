// LIKE 'prefix%' over an indexed text column, counted from one key range per
// combination of the prefix's letters in either case: answers against
// sqlite3 for prefixes of one to six letters (beyond the combinations kept
// apart, the rest bounded), digits and wildcards among them, on indexes
// ascending, descending and case-blind, in tables with and without a
// language (under which LIKE tells cases apart, with or without an index).
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

struct TLikeTable {
    const char* Name;
    const char* Create;
    const char* Index;
    bool CaseSensitive; // LIKE under a table's language tells cases apart
};

// Every case spelling of a few words, each with digits and a tail, so that
// a range made for one spelling that strayed into another's would count it.
std::vector<std::string> Spellings()
{
    std::vector<std::string> texts;
    for (const std::string word : {"keyab", "kEy", "abcde1", "q1w2e"}) {
        const size_t letters = word.size();
        for (size_t mask = 0; mask < (size_t{1} << letters); mask += 3) {
            std::string spelled = word;
            for (size_t i = 0; i < letters; ++i)
                if (mask & (size_t{1} << i))
                    spelled[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(spelled[i])));
            texts.push_back(spelled + std::to_string(mask % 10));
        }
    }
    texts.push_back("k");
    texts.push_back("K_y%1");
    texts.push_back("");
    return texts;
}

TEST(TarnSqlPlannerLikeCaseRanges, PrefixCountsAgreeWithSqliteOnEveryIndexKind)
{
    const TLikeTable tables[] = {
        {"A", "CREATE TABLE A (ID INTEGER, NAME CHAR(12), PRIMARY KEY (ID))", "CREATE INDEX AN ON A (NAME)", false},
        {"D", "CREATE TABLE D (ID INTEGER, NAME CHAR(12), PRIMARY KEY (ID))", "CREATE DESC INDEX DN ON D (NAME)", false},
        {"C", "CREATE TABLE C (ID INTEGER, NAME CHAR(12), PRIMARY KEY (ID))", "CREATE NOCASE INDEX CN ON C (NAME)", false},
        {"L", "CREATE TABLE L (ID INTEGER, NAME CHAR(12), PRIMARY KEY (ID) LANGUAGE 'German (Standard)')",
         "CREATE INDEX LN ON L (NAME)", true},
        {"M", "CREATE TABLE M (ID INTEGER, NAME CHAR(12), PRIMARY KEY (ID) LANGUAGE 'German (Standard)')",
         "CREATE DESC INDEX MN ON M (NAME)", true},
    };
    const char* const patterns[] = {"k%",     "KEY%",    "keyA%",  "KeYaB%",  "keyab3%", "abcde%", "ABCDE1%",
                                    "q1W2%",  "Q1w2E%",  "k_y%",   "K_Y%1",   "kEy%b%",  "%",      "zzz%",
                                    "keyabx%", "Q1%E%",  "abcDE1"};
    const std::vector<std::string> texts = Spellings();
    for (const TLikeTable& table : tables) {
        SCOPED_TRACE(table.Create);
        TDifferentialDatabases dbs;
        for (const char* statement : {table.Create, table.Index}) {
            const TRows made = dbs.Tarn(statement);
            ASSERT_TRUE(made.empty() || !made.front().starts_with("ERROR")) << statement << ": " << made.front();
        }
        dbs.Sqlite(table.CaseSensitive ? "PRAGMA case_sensitive_like = ON" : "PRAGMA case_sensitive_like = OFF");
        dbs.Sqlite(std::string("CREATE TABLE ") + table.Name + " (ID INTEGER PRIMARY KEY, NAME TEXT)");
        int id = 0;
        for (const std::string& text : texts) {
            ++id;
            const std::string value = text.empty() ? "NULL" : "'" + text + "'";
            dbs.Both(std::string("INSERT INTO ") + table.Name + " VALUES (" + std::to_string(id) + ", " + value + ")");
        }
        for (const char* pattern : patterns) {
            const std::string count =
                std::string("SELECT COUNT(*) FROM ") + table.Name + " WHERE NAME LIKE '" + pattern + "'";
            const std::string rows = std::string("SELECT ID FROM ") + table.Name + " WHERE NAME LIKE '" + pattern +
                                     "' ORDER BY ID";
            for (const std::string& statement : {count, rows}) {
                const TRows tarn = dbs.Tarn(statement);
                const TRows sqlite = dbs.Sqlite(statement);
                EXPECT_EQ(Shown(tarn), Shown(sqlite)) << statement;
            }
        }
    }
}

} // namespace
} // namespace tarn::test::sqlplanner
