// Small statements one after another: the second finds what the first read
// of a table's files (descriptors, cached records and index pages, the open
// checks' verdict) and reads none of it again while the files are unwritten,
// also where the look-ups of one statement are more than the index cache
// holds.
// Whatever changes them in between, this session, a second session of this
// process or another program, be it rows, the structure, or the files
// replaced or removed, the next statement sees the change, as sqlite3 does.
#include "isam/tarn_multiproc/TarnCtlProcess.h"
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include "isam/base/DiskFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

// The small statements: a point look-up, an indexed range count, TOP n
// through an index, a LIKE prefix count, and an unindexed filter.
const std::vector<TDialects> kStatements = {
    {"SELECT V, NAME FROM T WHERE ID = 17", "SELECT V, NAME FROM T WHERE ID = 17", true},
    {"SELECT COUNT(*), SUM(V), SUM(ID) FROM T WHERE K BETWEEN 10 AND 60",
     "SELECT COUNT(*), SUM(V), SUM(ID) FROM T WHERE K BETWEEN 10 AND 60", true},
    {"SELECT ID, K FROM T ORDER BY K DESC, ID TOP 5", "SELECT ID, K FROM T ORDER BY K DESC, ID LIMIT 5", true},
    {"SELECT COUNT(*) FROM T WHERE NAME LIKE 'key1%'", "SELECT COUNT(*) FROM T WHERE NAME LIKE 'key1%'", true},
    {"SELECT COUNT(*), SUM(ID) FROM T WHERE V = 3", "SELECT COUNT(*), SUM(ID) FROM T WHERE V = 3", true},
};

class TReuseFixture : public TDifferentialDatabases {
public:
    TReuseFixture()
    {
        // Results in memory: the disk reads counted below are the tables'.
        Db.Session.SetPrivateDirectory("");
        for (const char* table : {"T", "U"}) {
            Both(std::string("CREATE TABLE ") + table +
                 " (ID INTEGER, K INTEGER, V INTEGER, NAME CHAR(12), PRIMARY KEY (ID))");
            Both(std::string("CREATE INDEX ") + table + "K ON " + table + " (K)");
            Both(std::string("CREATE INDEX ") + table + "NAME ON " + table + " (NAME)");
        }
        for (int i = 1; i <= 90; ++i) {
            Both("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i * 7 % 100) + ", " +
                 std::to_string(i % 9) + ", 'key" + std::to_string(i) + "')");
            Both("INSERT INTO U VALUES (" + std::to_string(i * 2) + ", " + std::to_string(i * 3 % 100) + ", " +
                 std::to_string(i % 5) + ", 'key" + std::to_string(i * 2) + "')");
        }
        // Files written within the last second cannot prove themselves
        // unwritten by their times: the reuse starts once they settle.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    }

    // Every small statement, in both, answering alike.
    void ExpectSameAnswers(const std::string& when)
    {
        for (const TDialects& statement : kStatements) {
            const TRows tarn = Tarn(statement.Tarn);
            const TRows sqlite = Sqlite(statement.Sqlite);
            EXPECT_TRUE(SameAnswer(statement, tarn, sqlite))
                << when << ": " << statement.Tarn << "\n  tarn:    " << Shown(tarn) << "\n  sqlite3: " << Shown(sqlite);
        }
    }

    // The disk reads one run of every small statement makes.
    uint64_t ReadsOfOneRound()
    {
        const uint64_t before = DiskCallCounts().Reads;
        for (const TDialects& statement : kStatements)
            Tarn(statement.Tarn);
        return DiskCallCounts().Reads - before;
    }

    // Another program's statements, through tarnctl.
    void RunProgram(const std::string& script)
    {
        const std::string file = Results.File("other.sql");
        std::ofstream(file) << script << "\n";
        const std::string command = TarnCtlPath() + " sql " + Tables.Path() + " " + file + " > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << script;
    }

    // sqlite3 alone: what the other party did to the engine's tables.
    void Mirror(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(Oracle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "");
            sqlite3_free(error);
        }
    }
};

// Nothing changed: the second round reads nothing from disk.
class TarnSqlPlannerSmallStatementReuse : public ::testing::Test {};

TEST_F(TarnSqlPlannerSmallStatementReuse, UnchangedFilesAreNotReadAgain)
{
    TReuseFixture fixture;
    fixture.ExpectSameAnswers("first round");
    fixture.ReadsOfOneRound();
    EXPECT_EQ(fixture.ReadsOfOneRound(), 0u);
    fixture.ExpectSameAnswers("kept round");
}

// What a statement asks of the system to open its table again: the files
// are not opened anew (their descriptors were kept) and the only locks are
// each file's share lock and its look for an exclusive holder, which keep
// another program's exclusive work out as any open does; the read lock that
// checks a table's files is not taken for files that proved unwritten.
TEST_F(TarnSqlPlannerSmallStatementReuse, AKeptRoundOpensNoFileAndTakesOnlyTheShareLocks)
{
    TReuseFixture fixture;
    fixture.ExpectSameAnswers("first round");
    fixture.ReadsOfOneRound();
    for (const TDialects& sql : kStatements) {
        TLocalQueryStatement statement(fixture.Db.Directory);
        statement.SetMaxRowCount(-1);
        const TDiskNameCounts namesBefore = DiskNameCounts();
        const TDiskCallCounts callsBefore = DiskCallCounts();
        statement.Prepare(sql.Tarn);
        statement.Execute();
        const TDiskNameCounts names = DiskNameCounts() - namesBefore;
        const TDiskCallCounts calls = DiskCallCounts() - callsBefore;
        EXPECT_EQ(names.Opens, 0u) << sql.Tarn;
        // Two files, each locked shared and checked once.
        EXPECT_EQ(calls.Locks, 4u) << sql.Tarn;
        EXPECT_EQ(calls.Reads, 0u) << sql.Tarn;
    }
    fixture.ExpectSameAnswers("after the counted round");
}

// A change between two statements of the first session, and how sqlite3
// mirrors it.
struct TChange {
    const char* Name;
    std::function<void(TReuseFixture&)> Make;
};

const std::vector<TChange> kChanges = {
    {"ThisSessionInserts", [](TReuseFixture& f) { f.Both("INSERT INTO T VALUES (500, 55, 3, 'key100')"); }},
    {"SecondSessionInserts",
     [](TReuseFixture& f) {
         TDatabase other(f.Tables.Path());
         TLocalQueryStatement statement(other.Directory);
         statement.Prepare("INSERT INTO T VALUES (500, 55, 3, 'key100')");
         statement.Execute();
         f.Mirror("INSERT INTO T VALUES (500, 55, 3, 'key100')");
     }},
    {"SecondSessionDeletes",
     [](TReuseFixture& f) {
         TDatabase other(f.Tables.Path());
         TLocalQueryStatement statement(other.Directory);
         statement.Prepare("DELETE FROM T WHERE ID IN (17, 20, 30)");
         statement.Execute();
         f.Mirror("DELETE FROM T WHERE ID IN (17, 20, 30)");
     }},
    {"OtherProgramInserts",
     [](TReuseFixture& f) {
         f.RunProgram("INSERT INTO T VALUES (500, 55, 3, 'key100');");
         f.Mirror("INSERT INTO T VALUES (500, 55, 3, 'key100')");
     }},
    {"OtherProgramDeletes",
     [](TReuseFixture& f) {
         f.RunProgram("DELETE FROM T WHERE K > 50;");
         f.Mirror("DELETE FROM T WHERE K > 50");
     }},
    {"OtherProgramUpdates",
     [](TReuseFixture& f) {
         f.RunProgram("UPDATE T SET V = V + 1, NAME = 'key1x' WHERE ID = 17;");
         f.Mirror("UPDATE T SET V = V + 1, NAME = 'key1x' WHERE ID = 17");
     }},
    {"OtherProgramAddsColumn",
     [](TReuseFixture& f) {
         f.RunProgram("ALTER TABLE T ADD W INTEGER AT 2;");
         f.Mirror("ALTER TABLE T ADD COLUMN W INTEGER");
     }},
    {"OtherProgramAddsIndex",
     [](TReuseFixture& f) {
         f.RunProgram("CREATE INDEX TV ON T (V);");
         f.Mirror("CREATE INDEX TV ON T (V)");
     }},
    {"OtherProgramRecreatesTable",
     [](TReuseFixture& f) {
         f.RunProgram("DROP TABLE T;\n"
                      "CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER, NAME CHAR(12), PRIMARY KEY (ID));\n"
                      "CREATE INDEX TK ON T (K);\n"
                      "INSERT INTO T VALUES (17, 20, 3, 'key17');");
         f.Mirror("DELETE FROM T");
         f.Mirror("INSERT INTO T VALUES (17, 20, 3, 'key17')");
     }},
    {"FilesRenamedOverTheTable",
     [](TReuseFixture& f) {
         for (const char* extension : {".DAT", ".IDX"})
             std::filesystem::rename(f.Tables.File(std::string("U") + extension),
                                     f.Tables.File(std::string("T") + extension));
         f.Mirror("DELETE FROM T");
         f.Mirror("INSERT INTO T SELECT * FROM U");
     }},
    {"FilesCopiedOverInPlace",
     [](TReuseFixture& f) {
         // The same inodes take the other table's bytes.
         for (const char* extension : {".DAT", ".IDX"}) {
             std::ifstream from(f.Tables.File(std::string("U") + extension), std::ios::binary);
             std::fstream to(f.Tables.File(std::string("T") + extension),
                             std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
             to << from.rdbuf();
         }
         f.Mirror("DELETE FROM T");
         f.Mirror("INSERT INTO T SELECT * FROM U");
     }},
};

class TarnSqlPlannerSmallStatementReuseChange : public ::testing::TestWithParam<TChange> {};

TEST_P(TarnSqlPlannerSmallStatementReuseChange, NextStatementSeesIt)
{
    TReuseFixture fixture;
    // Twice: the second round runs from what the first kept.
    fixture.ExpectSameAnswers("before");
    fixture.ExpectSameAnswers("before, kept");
    GetParam().Make(fixture);
    fixture.ExpectSameAnswers(std::string("after ") + GetParam().Name);
    fixture.ExpectSameAnswers(std::string("after ") + GetParam().Name + ", again");
}

INSTANTIATE_TEST_SUITE_P(TarnSqlPlannerSmallStatementReuseChanges, TarnSqlPlannerSmallStatementReuseChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<TChange>& info) { return std::string(info.param.Name); });

// The table removed by another program: the next statement fails as a first
// open of a missing table does, not from what was kept.
TEST_F(TarnSqlPlannerSmallStatementReuse, RemovedTableIsMissed)
{
    TReuseFixture fixture;
    fixture.ExpectSameAnswers("before");
    fixture.ExpectSameAnswers("before, kept");
    fixture.RunProgram("DROP TABLE T;");
    const TRows after = fixture.Tarn(kStatements[0].Tarn);
    ASSERT_EQ(after.size(), 1u);
    TDatabase fresh(fixture.Tables.Path());
    TLocalQueryStatement statement(fresh.Directory);
    std::string freshError;
    try {
        statement.Prepare(kStatements[0].Tarn);
        statement.Execute();
    } catch (const ETarnEngineError& error) {
        freshError = "ERROR " + std::to_string(error.ErrorCode) + " " + error.ErrorExtra;
    }
    EXPECT_FALSE(freshError.empty());
    EXPECT_EQ(after.front(), freshError);
}

// Another program holds the table open with a record locked while this
// session's statements close and reopen it; its change, made under that
// lock (which the change's post releases), is seen by the next statement.
TEST_F(TarnSqlPlannerSmallStatementReuse, ChangeUnderAnotherProgramsLockIsSeen)
{
    TReuseFixture fixture;
    TTarnCtlProcess other(fixture.Tables.Path(), "T");
    ASSERT_EQ(other.Ask("open"), "ok");
    ASSERT_EQ(other.Ask("lock 17"), "ok refused 0");
    fixture.ExpectSameAnswers("while locked");
    fixture.ExpectSameAnswers("while locked, kept");
    ASSERT_EQ(other.Ask("modify 17 17,80,8,key17"), "ok");
    fixture.Mirror("UPDATE T SET K = 80, V = 8 WHERE ID = 17");
    fixture.ExpectSameAnswers("after the change under the lock");
    ASSERT_EQ(other.Ask("close"), "ok");
    ASSERT_EQ(other.Ask("exit"), "bye");
    fixture.ExpectSameAnswers("after the other program closed");
}

// A join looks the inner table's rows up by its key, row after row, its
// look-ups after the first taking no look at the files' headers but where
// they read from disk: another program's change between two statements is
// seen by the next one all the same, where every page its look-ups need is
// cached too.
TEST_F(TarnSqlPlannerSmallStatementReuse, AJoinsLookUpsSeeAnotherProgramsChangeAtTheNextStatement)
{
    TReuseFixture fixture;
    const std::string join = "SELECT T.ID, U.V, U.NAME FROM T JOIN U ON U.ID = T.K WHERE T.ID < 12";
    const auto check = [&](const std::string& when) {
        TLocalQueryStatement statement(fixture.Db.Directory);
        statement.Options.RecordPlan = true;
        statement.SetMaxRowCount(-1);
        statement.Prepare(join);
        statement.Execute();
        const TStatementPlan& plan = statement.Queries.front()->Plan;
        ASSERT_EQ(plan.TableCount, 2u);
        EXPECT_EQ(plan.Tables[1].Name + ":" + plan.Tables[1].Link, "U:index") << when;
        EXPECT_EQ(fixture.Tarn(join), fixture.Sqlite(join)) << when;
    };
    check("first");
    check("kept");
    // T.K = 14 for T.ID 2: U's row of ID 14 is one the join finds.
    fixture.RunProgram("UPDATE U SET V = 77, NAME = 'changed' WHERE ID = 14");
    fixture.Mirror("UPDATE U SET V = 77, NAME = 'changed' WHERE ID = 14");
    check("after the other program's change");
    fixture.RunProgram("DELETE FROM U WHERE ID = 14");
    fixture.Mirror("DELETE FROM U WHERE ID = 14");
    check("after the other program's delete");
}

// A table of many index pages a tree: at the session's default index
// cache of two pages an index, the look-ups of IN, a LIKE prefix and a
// range push out each other's leaves and inner pages within one
// statement; the pages the cache lets go are set aside, so the next round
// reads none of them from disk.
const std::vector<TDialects> kWideStatements = {
    {"SELECT COUNT(*) FROM W WHERE ID IN (7, 613, 1229, 1871, 2503, 3119, 3757, 2000, 15)",
     "SELECT COUNT(*) FROM W WHERE ID IN (7, 613, 1229, 1871, 2503, 3119, 3757, 2000, 15)", true},
    {"SELECT COUNT(*) FROM W WHERE NAME LIKE 'key3%'", "SELECT COUNT(*) FROM W WHERE NAME LIKE 'key3%'", true},
    {"SELECT COUNT(*) FROM W WHERE NAME LIKE 'key1%'", "SELECT COUNT(*) FROM W WHERE NAME LIKE 'key1%'", true},
    {"SELECT COUNT(*) FROM W WHERE K BETWEEN 100 AND 180", "SELECT COUNT(*) FROM W WHERE K BETWEEN 100 AND 180",
     true},
};

constexpr int kWideRows = 4000;

class TWideFixture : public TReuseFixture {
public:
    TWideFixture()
    {
        Both("CREATE TABLE W (ID INTEGER, K INTEGER, NAME CHAR(12), PRIMARY KEY (ID))");
        Both("CREATE INDEX WK ON W (K)");
        Both("CREATE INDEX WNAME ON W (NAME)");
        for (int i = 1; i <= kWideRows; ++i)
            Both("INSERT INTO W VALUES (" + std::to_string(i) + ", " + std::to_string(i * 37 % 1000) + ", 'key" +
                 std::to_string(i * 7919 % 10000) + "')");
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    }

    void ExpectSameWideAnswers(const std::string& when)
    {
        for (const TDialects& statement : kWideStatements) {
            const TRows tarn = Tarn(statement.Tarn);
            const TRows sqlite = Sqlite(statement.Sqlite);
            EXPECT_TRUE(SameAnswer(statement, tarn, sqlite))
                << when << ": " << statement.Tarn << "\n  tarn:    " << Shown(tarn) << "\n  sqlite3: " << Shown(sqlite);
        }
    }

    uint64_t ReadsOfOneWideRound()
    {
        const uint64_t before = DiskCallCounts().Reads;
        for (const TDialects& statement : kWideStatements)
            Tarn(statement.Tarn);
        return DiskCallCounts().Reads - before;
    }
};

TEST_F(TarnSqlPlannerSmallStatementReuse, PagesBeyondTheIndexCacheAreNotReadAgain)
{
    TWideFixture fixture;
    fixture.ExpectSameWideAnswers("first round");
    fixture.ReadsOfOneWideRound();
    EXPECT_EQ(fixture.ReadsOfOneWideRound(), 0u);
    fixture.ExpectSameWideAnswers("kept round");
}

// Changes between two rounds over the pages set aside: this session's and
// another program's, of keys in and out of the statements' ranges.
const std::vector<TChange> kWideChanges = {
    {"ThisSessionDeletes", [](TReuseFixture& f) { f.Both("DELETE FROM W WHERE ID BETWEEN 1000 AND 1900"); }},
    {"ThisSessionMovesKeys",
     [](TReuseFixture& f) { f.Both("UPDATE W SET K = K + 40, NAME = 'key3x' WHERE ID < 700"); }},
    {"OtherProgramInserts",
     [](TReuseFixture& f) {
         f.RunProgram("INSERT INTO W VALUES (5000, 150, 'key3000');\nINSERT INTO W VALUES (613000, 1, 'key1');");
         f.Mirror("INSERT INTO W VALUES (5000, 150, 'key3000')");
         f.Mirror("INSERT INTO W VALUES (613000, 1, 'key1')");
     }},
    {"OtherProgramDeletes",
     [](TReuseFixture& f) {
         f.RunProgram("DELETE FROM W WHERE K BETWEEN 120 AND 160 OR ID = 1229;");
         f.Mirror("DELETE FROM W WHERE K BETWEEN 120 AND 160 OR ID = 1229");
     }},
};

class TarnSqlPlannerSmallStatementReuseWideChange : public ::testing::TestWithParam<TChange> {};

TEST_P(TarnSqlPlannerSmallStatementReuseWideChange, NextStatementSeesIt)
{
    TWideFixture fixture;
    fixture.ExpectSameWideAnswers("before");
    fixture.ExpectSameWideAnswers("before, kept");
    GetParam().Make(fixture);
    fixture.ExpectSameWideAnswers(std::string("after ") + GetParam().Name);
    fixture.ExpectSameWideAnswers(std::string("after ") + GetParam().Name + ", again");
}

INSTANTIATE_TEST_SUITE_P(TarnSqlPlannerSmallStatementReuseWideChanges, TarnSqlPlannerSmallStatementReuseWideChange,
                         ::testing::ValuesIn(kWideChanges),
                         [](const ::testing::TestParamInfo<TChange>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace tarn::test::sqlplanner
