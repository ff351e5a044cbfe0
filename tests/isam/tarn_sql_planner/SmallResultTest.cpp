// Small results: TOP n through an index or a heap, and LIKE prefix counts
// served by an index, against sqlite3 (ties, NULLs, DESC, text keys, a TOP
// larger than the table, an empty table; prefixes with wildcards, escapes
// and either case). Then the reading of a table's folder, kept from one
// statement to the next while the folder's times prove it unchanged, and
// table files opened with no look at their names before the open: files
// renamed to another case, a second file differing only in case, files
// removed or replaced by a folder, write marks taken away and given back,
// and tables made or changed by another program or session between two
// statements are found, refused or missed as a fresh session finds them.
#include "isam/tarn_multiproc/TarnCtlProcess.h"
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

class TSmallResultFixture : public TDifferentialDatabases {
public:
    TSmallResultFixture()
    {
        // Results in memory, as an unnamed small result is.
        Db.Session.SetPrivateDirectory("");
        Both("CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER, NAME CHAR(12), PRIMARY KEY (ID))");
        Both("CREATE INDEX TK ON T (K)");
        Both("CREATE INDEX TNAME ON T (NAME)");
        Both("CREATE TABLE E (ID INTEGER, K INTEGER, NAME CHAR(12), PRIMARY KEY (ID))");
        Both("CREATE INDEX EK ON E (K)");
        const char* const names[] = {"Key1", "key12", "KEY123", "key1234", "Ke_y1", "ke%y2", "Other", "k"};
        for (int i = 1; i <= 60; ++i) {
            const std::string k = i % 11 == 0 ? "NULL" : std::to_string(i * 7 % 13);
            const std::string v = i % 7 == 0 ? "NULL" : std::to_string(i % 5);
            const std::string name = i % 13 == 0 ? "NULL"
                                                 : "'" + std::string(names[i % 8]) + std::to_string(i % 3) + "'";
            Both("INSERT INTO T VALUES (" + std::to_string(i) + ", " + k + ", " + v + ", " + name + ")");
        }
    }

    void ExpectSame(const TDialects& statement)
    {
        const TRows tarn = Tarn(statement.Tarn);
        const TRows sqlite = Sqlite(statement.Sqlite);
        EXPECT_TRUE(SameAnswer(statement, tarn, sqlite))
            << statement.Tarn << "\n  tarn:    " << Shown(tarn) << "\n  sqlite3: " << Shown(sqlite);
    }
};

class TarnSqlPlannerSmallResult : public ::testing::Test {};

TEST_F(TarnSqlPlannerSmallResult, TopAnswersAgreeWithSqlite)
{
    TSmallResultFixture fixture;
    // sqlite3 orders NULL first ascending and last descending, as the
    // engine does.
    const std::vector<TDialects> cases = {
        {"SELECT ID, K FROM T ORDER BY K DESC, ID TOP 5", "SELECT ID, K FROM T ORDER BY K DESC, ID LIMIT 5", true},
        {"SELECT ID, K FROM T ORDER BY K, ID TOP 7", "SELECT ID, K FROM T ORDER BY K, ID LIMIT 7", true},
        // Ties at the cut: only the ordering keys are defined.
        {"SELECT K, ID FROM T ORDER BY K DESC TOP 6", "SELECT K, ID FROM T ORDER BY K DESC LIMIT 6", true, 1},
        {"SELECT K, ID FROM T ORDER BY K TOP 4", "SELECT K, ID FROM T ORDER BY K LIMIT 4", true, 1},
        // Unindexed columns with NULLs, through the heap.
        {"SELECT V, ID FROM T ORDER BY V DESC, ID TOP 9", "SELECT V, ID FROM T ORDER BY V DESC, ID LIMIT 9", true},
        {"SELECT V, ID FROM T ORDER BY V, ID DESC TOP 3", "SELECT V, ID FROM T ORDER BY V, ID DESC LIMIT 3", true},
        // Text keys through the index and through the heap (the table's
        // language orders by the code page's bytes, as sqlite3's BINARY).
        {"SELECT NAME, ID FROM T WHERE NAME IS NOT NULL ORDER BY NAME, ID TOP 5",
         "SELECT NAME, ID FROM T WHERE NAME IS NOT NULL ORDER BY NAME, ID LIMIT 5", true},
        {"SELECT ID, NAME FROM T WHERE NAME LIKE 'k%' ORDER BY ID DESC TOP 4",
         "SELECT ID, NAME FROM T WHERE NAME LIKE 'k%' ORDER BY ID DESC LIMIT 4", true},
        // More asked than there are.
        {"SELECT ID, K FROM T ORDER BY K DESC, ID TOP 500", "SELECT ID, K FROM T ORDER BY K DESC, ID LIMIT 500",
         true},
        {"SELECT ID, K FROM T WHERE K = 3 ORDER BY ID TOP 100",
         "SELECT ID, K FROM T WHERE K = 3 ORDER BY ID LIMIT 100", true},
        {"SELECT ID, K FROM T ORDER BY K TOP 0", "SELECT ID, K FROM T ORDER BY K LIMIT 0", true},
        // An empty table, indexed and not.
        {"SELECT ID, K FROM E ORDER BY K DESC, ID TOP 5", "SELECT ID, K FROM E ORDER BY K DESC, ID LIMIT 5", true},
        {"SELECT ID, NAME FROM E ORDER BY NAME TOP 5", "SELECT ID, NAME FROM E ORDER BY NAME LIMIT 5", true},
        {"SELECT COUNT(*) FROM E WHERE NAME LIKE 'k%'", "SELECT COUNT(*) FROM E WHERE NAME LIKE 'k%'", true},
    };
    for (const TDialects& statement : cases)
        fixture.ExpectSame(statement);
}

TEST_F(TarnSqlPlannerSmallResult, LikePrefixCountsAgreeWithSqlite)
{
    TSmallResultFixture fixture;
    // Prefixes in either case, with wildcards inside and after them; the
    // data holds "_" and "%" as characters too.
    const std::vector<std::pair<std::string, std::string>> patterns = {
        {"'key1%'", "'key1%'"},
        {"'KEY123%'", "'KEY123%'"},
        {"'kEy12%'", "'kEy12%'"},
        {"'key_2%'", "'key_2%'"},
        {"'k%1'", "'k%1'"},
        {"'key1%4%'", "'key1%4%'"},
        {"'Ke_y%'", "'Ke_y%'"},
        {"'%'", "'%'"},
        {"'k'", "'k'"},
        {"'nothing%'", "'nothing%'"},
        {"'KEY1'", "'KEY1'"},
    };
    for (const auto& [tarn, sqlite] : patterns) {
        fixture.ExpectSame({"SELECT COUNT(*) FROM T WHERE NAME LIKE " + tarn,
                            "SELECT COUNT(*) FROM T WHERE NAME LIKE " + sqlite, true});
        fixture.ExpectSame({"SELECT COUNT(*), SUM(V) FROM T WHERE NAME LIKE " + tarn + " AND K > 3",
                            "SELECT COUNT(*), SUM(V) FROM T WHERE NAME LIKE " + sqlite + " AND K > 3", true});
    }
}

// The folder's reading kept between statements.

// Once the folder has settled (its times a second behind the clock), the
// next statements may keep its reading; the change comes after that.
void LetTheFolderSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(1200)); }

// What a session that never ran a statement in the folder answers.
TRows FreshAnswer(TSmallResultFixture& fixture, const std::string& sql)
{
    TDatabase fresh(fixture.Tables.Path());
    try {
        TLocalQueryStatement statement(fresh.Directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        statement.Execute();
        return {"answered"};
    } catch (const ETarnEngineError& error) {
        return {"ERROR " + std::to_string(error.ErrorCode) + " " + error.ErrorExtra};
    }
}

const char* const kCount = "SELECT COUNT(*), SUM(ID) FROM T WHERE K > 2";

struct TFolderChange {
    const char* Name;
    std::function<void(TSmallResultFixture&)> Make;
    // Whether the table is still there to answer as sqlite3 does.
    bool Answers;
};

void RenameFiles(TSmallResultFixture& f, const char* from, const char* to)
{
    for (const char* extension : {".DAT", ".IDX"})
        std::filesystem::rename(f.Tables.File(std::string(from) + extension), f.Tables.File(std::string(to) + extension));
}

const std::vector<TFolderChange> kFolderChanges = {
    {"RenamedToLowerCase", [](TSmallResultFixture& f) { RenameFiles(f, "T", "t"); }, true},
    {"RenamedToLowerCaseAndBack",
     [](TSmallResultFixture& f) {
         RenameFiles(f, "T", "t");
         RenameFiles(f, "t", "T");
     },
     true},
    {"CaseTwinMade",
     [](TSmallResultFixture& f) {
         std::filesystem::copy_file(f.Tables.File("T.DAT"), f.Tables.File("t.DAT"));
     },
     false},
    {"FilesRemoved",
     [](TSmallResultFixture& f) {
         for (const char* extension : {".DAT", ".IDX"})
             std::filesystem::remove(f.Tables.File(std::string("T") + extension));
     },
     false},
    {"IndexFileRemoved", [](TSmallResultFixture& f) { std::filesystem::remove(f.Tables.File("T.IDX")); }, true},
    {"DataFileReplacedByAFolder",
     [](TSmallResultFixture& f) {
         std::filesystem::remove(f.Tables.File("T.DAT"));
         std::filesystem::create_directory(f.Tables.File("T.DAT"));
     },
     false},
    {"OtherTableRenamedIntoPlace",
     [](TSmallResultFixture& f) {
         for (const char* extension : {".DAT", ".IDX"})
             std::filesystem::remove(f.Tables.File(std::string("T") + extension));
         f.Both("INSERT INTO E VALUES (1, 5, 'x')");
         f.Both("INSERT INTO E VALUES (2, 1, 'y')");
         RenameFiles(f, "E", "t");
         char* error = nullptr;
         sqlite3_exec(f.Oracle, "DELETE FROM T; INSERT INTO T (ID, K, NAME) SELECT ID, K, NAME FROM E", nullptr,
                      nullptr, &error);
         sqlite3_free(error);
     },
     true},
};

class TarnSqlPlannerSmallResultFolder : public ::testing::TestWithParam<TFolderChange> {};

TEST_P(TarnSqlPlannerSmallResultFolder, NextStatementFindsTheFilesAsAFreshSessionDoes)
{
    TSmallResultFixture fixture;
    const TDialects count{kCount, kCount, true};
    LetTheFolderSettle();
    fixture.ExpectSame(count);
    fixture.ExpectSame(count);
    GetParam().Make(fixture);
    const TRows fresh = FreshAnswer(fixture, kCount);
    if (GetParam().Answers) {
        EXPECT_EQ(fresh, TRows{"answered"});
        fixture.ExpectSame(count);
        fixture.ExpectSame(count);
    } else {
        ASSERT_EQ(fresh.size(), 1u);
        EXPECT_TRUE(fresh.front().starts_with("ERROR")) << fresh.front();
        EXPECT_EQ(fixture.Tarn(kCount), fresh);
        EXPECT_EQ(fixture.Tarn(kCount), fresh);
    }
}

INSTANTIATE_TEST_SUITE_P(TarnSqlPlannerSmallResultFolders, TarnSqlPlannerSmallResultFolder,
                         ::testing::ValuesIn(kFolderChanges),
                         [](const ::testing::TestParamInfo<TFolderChange>& info) { return std::string(info.param.Name); });

// A table made by another program, and one by a second session, after the
// folder's reading was kept: the next statement finds each.
TEST_F(TarnSqlPlannerSmallResult, TablesMadeElsewhereAreFoundByTheNextStatement)
{
    TSmallResultFixture fixture;
    LetTheFolderSettle();
    fixture.ExpectSame({kCount, kCount, true});
    const std::string missing = FreshAnswer(fixture, "SELECT COUNT(*) FROM Made").front();
    ASSERT_TRUE(missing.starts_with("ERROR")) << missing;
    EXPECT_EQ(fixture.Tarn("SELECT COUNT(*) FROM Made").front(), missing);
    EXPECT_EQ(fixture.Tarn("SELECT COUNT(*) FROM made").front(), missing);
    LetTheFolderSettle();
    fixture.ExpectSame({kCount, kCount, true});

    const std::string file = fixture.Results.File("other.sql");
    std::ofstream(file) << "CREATE TABLE made (ID INTEGER, PRIMARY KEY (ID));\nINSERT INTO made VALUES (4);\n";
    const std::string command = TarnCtlPath() + " sql " + fixture.Tables.Path() + " " + file + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(fixture.Tarn("SELECT COUNT(*), SUM(ID) FROM MADE"), (TRows{"1\t4"}));

    LetTheFolderSettle();
    EXPECT_EQ(fixture.Tarn("SELECT COUNT(*) FROM Second").front(), FreshAnswer(fixture, "SELECT COUNT(*) FROM Second").front());
    {
        TDatabase other(fixture.Tables.Path());
        TLocalQueryStatement statement(other.Directory);
        statement.Prepare("CREATE TABLE SECOND (ID INTEGER, PRIMARY KEY (ID))");
        statement.Execute();
    }
    EXPECT_EQ(fixture.Tarn("SELECT COUNT(*) FROM second"), (TRows{"0"}));
}

// The write mark of a table's files, taken away and given back by another
// program between two statements, and rows that program adds: each next
// statement reads, refuses or writes as a fresh session does.
TEST_F(TarnSqlPlannerSmallResult, WriteMarksAndRowsChangedElsewhereAreSeenByTheNextStatement)
{
    TSmallResultFixture fixture;
    const TDialects count{kCount, kCount, true};
    const TDialects top{"SELECT ID, K FROM T ORDER BY K DESC, ID TOP 3",
                        "SELECT ID, K FROM T ORDER BY K DESC, ID LIMIT 3", true};
    LetTheFolderSettle();
    fixture.ExpectSame(count);
    fixture.ExpectSame(top);

    const std::string file = fixture.Results.File("other.sql");
    std::ofstream(file) << "INSERT INTO T VALUES (100, 12, 1, 'zz');\n";
    const std::string command = TarnCtlPath() + " sql " + fixture.Tables.Path() + " " + file + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    char* error = nullptr;
    sqlite3_exec(fixture.Oracle, "INSERT INTO T VALUES (100, 12, 1, 'zz')", nullptr, nullptr, &error);
    sqlite3_free(error);
    fixture.ExpectSame(count);
    fixture.ExpectSame(top);

    const std::string insert = "INSERT INTO T VALUES (101, 12, 2, 'yy')";
    const auto mark = [&](std::filesystem::perms perms) {
        for (const char* extension : {".DAT", ".IDX"})
            std::filesystem::permissions(fixture.Tables.File(std::string("T") + extension), perms);
    };
    LetTheFolderSettle();
    fixture.ExpectSame(count);
    mark(std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    fixture.ExpectSame(count);
    fixture.ExpectSame(top);
    const TRows refused = FreshAnswer(fixture, insert);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused.front().starts_with("ERROR")) << refused.front();
    EXPECT_EQ(fixture.Tarn(insert), refused);
    fixture.ExpectSame(count);

    mark(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
    fixture.Both(insert);
    fixture.ExpectSame(count);
    fixture.ExpectSame(top);
}

} // namespace
} // namespace tarn::test::sqlplanner
