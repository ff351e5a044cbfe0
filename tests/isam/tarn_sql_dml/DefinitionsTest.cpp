// Table definitions, the engine's own INSERT rules and the transaction
// statements through tarnctl sql: each script's blocks against the expected
// ones, where an expected line ending in "*" only has to begin the same way
// (engine messages name the folder and files).
#include "isam/tarn_sql_select/SqlSelectSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tarn::test::sqlselect {
namespace {

// Splits on newlines the way getline does: a final newline adds no element, while a blank line
// between two blocks stays as "". So "OK\t0\n\nOK\t1\n" gives "OK\t0", "", "OK\t1", and empty
// output gives an empty list.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Database holds the tables under test and Scratch is handed to TarnSql separately, because some
// tests compare the complete file list of Database. gtest builds a new fixture for each test, so
// no table carries over, but several Expect calls within one test work on the same tables.
class TarnSqlDmlDefinitions : public ::testing::Test {
protected:
    // Runs the script in the folder and compares its output line by line.
    void Expect(const std::string& script, const std::vector<std::string>& expected)
    {
        const TCommandResult result = TarnSql(Scratch, Database.Path(), script);
        const std::vector<std::string> got = Lines(result.Output);
        // Guards the indexing of expected below. The assertion leaves only Expect, so the calling
        // test still runs its remaining statements after a mismatch.
        ASSERT_EQ(got.size(), expected.size()) << result.Output;
        for (size_t i = 0; i < got.size(); ++i) {
            std::string wanted = expected[i];
            // Only the first "<DB>" in a line is replaced, by the folder's path with a closing
            // slash; 4 is the placeholder's length. This happens before the "*" test, so a line
            // may use both.
            size_t at = wanted.find("<DB>");
            if (at != std::string::npos)
                wanted.replace(at, 4, Database.Path() + "/");
            // Both sides are cut to the length before the star: "ERROR\t9732\t*" compares 11
            // characters, which pins the error code and leaves the message free. A shorter output
            // line fails the comparison instead of throwing, since substr from 0 accepts a count
            // past the end.
            if (!wanted.empty() && wanted.back() == '*')
                EXPECT_EQ(got[i].substr(0, wanted.size() - 1), wanted.substr(0, wanted.size() - 1)) << result.Output;
            else
                EXPECT_EQ(got[i], wanted) << "line " << i + 1 << "\n" << result.Output;
        }
    }

    TTablesFolder Database;
    TTablesFolder Scratch;
};

// The tests depend on these exact values: CODE '10' stands in rows 1 and 3 (a duplicate key), CODE
// 'x' is no number, and N is 5, NULL and 7. Changing one can remove the conflict that a statement
// below is expected to hit.
const std::string People = "CREATE TABLE P (ID INTEGER, NAME CHAR(10), CODE CHAR(5), N INTEGER, PRIMARY KEY (ID));"
                           "INSERT INTO P VALUES (1, 'a', '10', 5);"
                           "INSERT INTO P VALUES (2, 'b', 'x', NULL);"
                           "INSERT INTO P VALUES (3, 'c', '10', 7);";

// Output of the four statements in People. It ends with the blank separator line, so it fits only
// where at least one more statement follows.
const std::vector<std::string> PeopleMade = {"OK\t0", "", "OK\t1", "", "OK\t1", "", "OK\t1", ""};

// Takes the first list by value, so appending to it leaves the shared PeopleMade unchanged.
std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

TEST_F(TarnSqlDmlDefinitions, AlterTableKeepsTheValuesOfTheOtherColumns)
{
    // Positions count from 1 and apply to the table as it stands at that step. C at 1 gives C, ID,
    // NAME, CODE, N; moving NAME to 5 as TITLE gives C, ID, CODE, N, TITLE; dropping CODE leaves
    // the order the SELECT shows.
    Expect(People + "ALTER TABLE P ADD C INTEGER AT 1;"
                    "UPDATE P SET C = ID * 10;"
                    "ALTER TABLE P REDEFINE NAME TITLE CHAR(20) AT 5;"
                    "ALTER TABLE P DROP CODE;"
                    "ALTER TABLE P REDEFINE N N LARGEINT;"
                    "SELECT * FROM P ORDER BY ID",
           Joined(PeopleMade, {"OK\t0", "", "OK\t3", "", "OK\t0", "", "OK\t0", "", "OK\t0", "",
                               "C\tID\tN\tTITLE", "10\t1\t5\ta", "20\t2\tNULL\tb", "30\t3\t7\tc"}));
}

TEST_F(TarnSqlDmlDefinitions, AlterTableOptionsReachTheRestructure)
{
    // LAST AUTOINC 100 makes the next generated ID 101, while the existing row keeps 1 and has
    // NULL in the new column N.
    Expect("CREATE TABLE A (ID AUTOINC, NAME CHAR(10), PRIMARY KEY (ID));"
           "INSERT INTO A (NAME) VALUES ('x');"
           "ALTER TABLE A ADD N INTEGER TEXT INDEX (NAME) LAST AUTOINC 100 NOBACKUP;"
           "INSERT INTO A (NAME) VALUES ('y');"
           "SELECT * FROM A ORDER BY ID",
           {"OK\t0", "", "OK\t1", "", "OK\t0", "", "OK\t1", "", "ID\tNAME\tN", "1\tx\tNULL", "101\ty\tNULL"});
    // Must be checked before the next ALTER TABLE: NOBACKUP leaves just the two table files,
    // whereas the statement without it adds A.DBK and A.IBK.
    EXPECT_EQ(Database.Files(), (std::vector<std::string>{"A.DAT", "A.IDX"}));
    Expect("ALTER TABLE A ADD M INTEGER", {"OK\t0"});
    EXPECT_EQ(Database.Files(), (std::vector<std::string>{"A.DAT", "A.DBK", "A.IBK", "A.IDX"}));
}

// The refusals follow from the rows in People: 'x' is no integer (11949), row 2 has a NULL N
// (9732), 5 is below MIN 6 (9730), 7 is above MAX 6 (9731), and '10' occurs twice as a key (9729).
// The statement that also drops CODE fails as a whole, so CODE must still appear in the final
// SELECT.
TEST_F(TarnSqlDmlDefinitions, ALossOtherThanADroppedColumnLeavesTheTableAsItWas)
{
    // Each statement must fail and change nothing; the last SELECT shows it.
    Expect(People + "ALTER TABLE P REDEFINE CODE INTEGER;"
                    "ALTER TABLE P REDEFINE N NOT NULL;"
                    "ALTER TABLE P REDEFINE N MIN 6;"
                    "ALTER TABLE P REDEFINE N MAX 6;"
                    "ALTER TABLE P DROP PRIMARY KEY, ADD PRIMARY KEY (CODE);"
                    "ALTER TABLE P ADD PRIMARY KEY (CODE);"
                    "ALTER TABLE P REDEFINE QQ INTEGER;"
                    "ALTER TABLE P DROP CODE, REDEFINE N NOT NULL;"
                    "SELECT * FROM P ORDER BY ID",
           Joined(PeopleMade, {"ERROR\t11949\tValues of column CODE cannot be converted", "",
                               "ERROR\t9732\t*", "", "ERROR\t9730\t*", "", "ERROR\t9731\t*", "",
                               "ERROR\t9729\t*", "",
                               "ERROR\t11949\tCannot REDEFINE the primary key using the ADD keyword", "",
                               "ERROR\t11949\tColumn QQ not found", "", "ERROR\t9732\t*", "",
                               "ID\tNAME\tCODE\tN", "1\ta\t10\t5", "2\tb\tx\tNULL", "3\tc\t10\t7"}));
}

TEST_F(TarnSqlDmlDefinitions, AUniqueIndexOverRepeatedKeysIsRefusedAndNoRecordGoes)
{
    // The plain index reuses the name BYCODE, so it can succeed only if the refused unique index
    // left nothing under that name. NAME has no repeated values, so a unique index over it is
    // accepted.
    Expect(People + "CREATE UNIQUE INDEX BYCODE ON P (CODE);"
                    "SELECT COUNT(*) AS N FROM P;"
                    "CREATE INDEX BYCODE ON P (CODE);"
                    "CREATE UNIQUE INDEX BYNAME ON P (NAME);"
                    "SELECT ID FROM P WHERE CODE = '10' ORDER BY ID",
           Joined(PeopleMade, {"ERROR\t9729\tTarn Engine Error # 9729 Duplicate key found in the index 'BYCODE'*", "",
                               "N", "3", "", "OK\t0", "", "OK\t0", "", "ID", "1",
                               "3"}));
}

TEST_F(TarnSqlDmlDefinitions, ExistenceClausesSkipWhatIsOrIsNotThere)
{
    // Most statements come in pairs: the plain form gives an engine error where the form with IF
    // EXISTS or IF NOT EXISTS gives OK with 0 rows. Order matters, as each step relies on what the
    // earlier ones created or dropped.
    Expect(People + "CREATE TABLE P (X INTEGER);"
                    "CREATE TABLE IF NOT EXISTS P (X INTEGER);"
                    "CREATE INDEX BYN ON P (N);"
                    "CREATE INDEX BYN ON P (N);"
                    "CREATE INDEX IF NOT EXISTS BYN ON P (N);"
                    "CREATE INDEX BYQ ON P (QQ);"
                    "DROP INDEX P.BYN;"
                    "DROP INDEX P.BYN;"
                    "DROP INDEX IF EXISTS P.BYN;"
                    "DROP INDEX P.PRIMARY;"
                    "DROP INDEX IF EXISTS P.PRIMARY;"
                    "DROP TABLE P;"
                    "DROP TABLE P;"
                    "DROP TABLE IF EXISTS P;"
                    "CREATE TABLE Q (A INTEGER, B CHAR(10), TEXT INDEX (C));"
                    "CREATE TABLE Q (A INTEGER, B CHAR(10), PRIMARY KEY (C))",
           Joined(PeopleMade, {"ERROR\t13060\t*", "", "OK\t0", "", "OK\t0", "", "ERROR\t10027\t*", "", "OK\t0", "",
                               "ERROR\t11949\tInvalid field name 'QQ' specified for index 'BYQ'", "", "OK\t0", "",
                               "ERROR\t10022\t*", "", "OK\t0", "", "OK\t0", "", "OK\t0", "", "OK\t0", "",
                               "ERROR\t11010\t*", "", "OK\t0", "",
                               "ERROR\t11949\tInvalid field name 'C' specified for text index", "",
                               "ERROR\t11949\tInvalid field name 'C' specified for index ''"}));
    EXPECT_FALSE(Database.Has("P.DAT"));
    // Both CREATE TABLE Q statements name a missing column C, and neither may leave a data file
    // behind.
    EXPECT_FALSE(Database.Has("Q.DAT"));
}

TEST_F(TarnSqlDmlDefinitions, TransactionStatementsSayWhatIsWrong)
{
    // A failed statement does not end the script. The second START TRANSACTION is refused but the
    // first stays open, so the first COMMIT succeeds, and the next COMMIT and ROLLBACK find
    // nothing to end.
    Expect("START TRANSACTION; START TRANSACTION; COMMIT; COMMIT; ROLLBACK; START TRANSACTION; ROLLBACK",
           {"OK\t0", "", "ERROR\t11949\tTransaction already in progress for database '<DB>'", "", "OK\t0", "",
            "ERROR\t11949\tTransaction not in progress for database '<DB>'", "",
            "ERROR\t11949\tTransaction not in progress for database '<DB>'", "", "OK\t0", "", "OK\t0"});
}

TEST_F(TarnSqlDmlDefinitions, InsertFollowsTheEnginesOwnRules)
{
    // IDs run 1, 2, then 50 is kept because of NOAUTOINC; the given 60 is replaced by the next
    // number, 51, which LASTAUTOINC then reports on every row. The empty NAME of row 2 reads back
    // as NULL.
    Expect("CREATE TABLE A (ID AUTOINC, NAME CHAR(10), DAY DATE, PRIMARY KEY (ID));"
           "INSERT INTO A (NAME) VALUES ('x');"
           "INSERT INTO A (NAME, DAY) VALUES ('', '2004-01-31');"
           "INSERT INTO A VALUES (50, 'z', NULL) NOAUTOINC;"
           "INSERT INTO A VALUES (60, 'w', NULL);"
           "SELECT ID, NAME, DAY, LASTAUTOINC('A') AS L FROM A ORDER BY ID;"
           "SELECT ID FROM A WHERE NAME IS NULL;"
           "INSERT INTO A (DAY) VALUES ('31 of January');"
           "INSERT INTO A VALUES (1, 'q');"
           "INSERT INTO A (ID) VALUES ('abc');"
           "UPDATE A SET ID = 'abc';"
           "INSERT INTO A (NOPE) VALUES (1)",
           {"OK\t0", "", "OK\t1", "", "OK\t1", "", "OK\t1", "", "OK\t1", "", "ID\tNAME\tDAY\tL", "1\tx\tNULL\t51",
            "2\tNULL\t2004-01-31\t51", "50\tz\tNULL\t51", "51\tw\tNULL\t51", "", "ID", "2", "",
            "ERROR\t11949\tDate, time, or timestamp expression expected, instead found '31 of January' in update "
            "values",
            "", "ERROR\t11949\tThe number of values must match the number of table columns", "",
            "ERROR\t11949\tType mismatch between column 'ID' and constant 'abc' in update values", "",
            "ERROR\t11949\tType mismatch between column 'ID' and constant 'abc' in update values", "",
            "ERROR\t11949\tInvalid column name 'NOPE' or table correlation name '' specified in table columns"});
}

TEST_F(TarnSqlDmlDefinitions, UpdateWritesOnlyColumnsOfTheChangedTable)
{
    // R may be read on the right of SET but not assigned, even though FROM lists it. Only ID 1
    // joins, so one row changes, and W still being 100 shows the refused statement wrote nothing.
    Expect(People + "CREATE TABLE R (ID INTEGER, W INTEGER);"
                    "INSERT INTO R VALUES (1, 100);"
                    "UPDATE P SET R.W = 5 FROM P, R WHERE P.ID = R.ID;"
                    "UPDATE P SET N = R.W FROM P, R WHERE P.ID = R.ID;"
                    "SELECT P.ID, P.N, R.W FROM P, R WHERE P.ID = R.ID",
           Joined(PeopleMade, {"OK\t0", "", "OK\t1", "",
                               "ERROR\t11949\tInvalid column name 'W' or table correlation name 'R' specified in "
                               "table columns",
                               "", "OK\t1", "", "ID\tN\tW", "1\t100\t100"}));
}

} // namespace
} // namespace tarn::test::sqlselect
