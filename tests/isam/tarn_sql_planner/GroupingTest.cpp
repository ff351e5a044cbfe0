// DISTINCT, GROUP BY with HAVING, aggregates of expressions and TOP n with
// ties give sqlite3's rows in sqlite3's order over random data with NULLs
// and duplicates, and over an empty table. The grouped results come out in
// key order with NULL first, so sqlite3 is asked for that order; ties of a
// TOP fall to the row read first, which sqlite3 gives through the row id.
// Texts that differ only in case or accents under a table language group
// by the language's collation, which sqlite3 does not know: there the rows
// are those the record sort gives, the fold turned off by giving it no
// memory.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace tarn::test::sqljoins {
namespace {

// Loads random rows into the engine and sqlite3 once, then compares what the two answer to
// grouping and TOP statements. R is filled and E left empty in both, while L, the table with a
// language, exists in the engine alone, so its answers are checked against the engine's own record
// sort. Tarn and Sqlite give the rows as text in the order they arrive, which makes every
// comparison one of order as well as content. Setting MaxFoldBytes and MaxHeldBytes in the shared
// Dbs->Options to 0 switches a statement to the sort.
class TarnSqlPlannerGrouping : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        const std::string columns = "(ID INTEGER, A INTEGER, B INTEGER, C INTEGER, S CHAR(8))";
        Both("CREATE TABLE R " + columns);
        Both("CREATE TABLE E " + columns);
        Dbs->Run("CREATE TABLE L (ID INTEGER, A INTEGER, S CHAR(8), LANGUAGE 'German (Standard)')");
        // R has no language, so the three spellings of "ab" are separate groups. sqlite3 compares
        // bytes by default and puts them as AB, Ab, ab, b, ba, x, and the engine has to give the
        // same order.
        const char* const texts[] = {"ab", "AB", "Ab", "b", "ba", "x"};
        const char* const accented[] = {"ab", "AB", "Ab", "\xe4" "b", "\xc4" "B", "stra\xdf" "e", "STRASSE", "b"};
        std::mt19937 random(116);
        // The caller draws the value before this draws again for the NULL, so a row takes the same
        // count of random numbers whether or not the value is kept.
        const auto maybeNull = [&](int value) {
            return random() % 8 == 0 ? std::string("NULL") : std::to_string(value);
        };
        Dbs->Run("START TRANSACTION");
        for (int i = 1; i <= 600; ++i) {
            // The texts and numbers are drawn in statements of their own, which fixes the order of
            // the draws. Inside one long concatenation the order would be up to the compiler, and
            // the same seed could give other rows.
            const std::string s = random() % 9 == 0 ? "NULL" : "'" + std::string(texts[random() % 6]) + "'";
            const std::string a = maybeNull(int(random() % 7));
            // The remainder is made an int before 12 is taken off: a draw of 3 gives -9, where
            // unsigned arithmetic would wrap to a huge number. B runs from -12 to 12, so its sums
            // and minima meet both signs.
            const std::string b = maybeNull(int(random() % 25) - 12);
            Both("INSERT INTO R VALUES (" + std::to_string(i) + ", " + a + ", " + b + ", " +
                 std::to_string(random() % 1000) + ", " + s + ")");
            // A follows from the row number, i % 3, and S is never NULL here, so each group of L
            // by S comes from a spelling in the list above.
            if (i <= 200)
                Dbs->Run("INSERT INTO L VALUES (" + std::to_string(i) + ", " + std::to_string(i % 3) + ", '" +
                         accented[random() % 8] + "')");
        }
        Dbs->Run("COMMIT");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }
    // Puts the defaults back after each test, also where a test ends with its options still
    // changed, as the plan test does with RecordPlan.
    void TearDown() override { Dbs->Options = {}; }

    static void Both(const std::string& sql) { Dbs->Both(sql); }

    static std::vector<std::string> Tarn(const std::string& sql)
    {
        TLocalQueryStatement statement(Dbs->Db.Directory);
        statement.Options = Dbs->Options;
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        return OrderedRows(*statement.Execute());
    }

    // The same form as OrderedRows, in sqlite3's order.
    static std::vector<std::string> Sqlite(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        // The message is returned as a row so that a mistyped sqlite3 statement fails the
        // comparison. An empty list would pass unnoticed for the statements over the empty table
        // E.
        if (sqlite3_prepare_v2(Dbs->Oracle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return {std::string("ERROR sqlite3 ") + sqlite3_errmsg(Dbs->Oracle)};
        std::vector<std::string> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                row += i ? "\t" : "";
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_NULL: row += "NULL"; break;
                case SQLITE_TEXT: row += reinterpret_cast<const char*>(sqlite3_column_text(statement, i)); break;
                case SQLITE_FLOAT: {
                    char text[64];
                    // Seventeen significant digits are enough to tell any two doubles apart, so
                    // rounding in the text cannot hide a difference.
                    std::snprintf(text, sizeof text, "%.17g", sqlite3_column_double(statement, i));
                    row += text;
                    break;
                }
                default: row += std::to_string(sqlite3_column_int64(statement, i));
                }
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }

    static inline TJoinDatabases* Dbs = nullptr;
};

// One question in both dialects. The sqlite3 side spells out what the engine does unasked: key
// order for groups, the row id as last sort key for ties, and LIMIT in place of TOP.
struct TOracleCase {
    const char* Tarn;
    const char* Sqlite;
};

TEST_F(TarnSqlPlannerGrouping, GivesSqlitesRowsInItsOrder)
{
    // Ties decide many of the TOP cases. About one row in eight has B NULL and NULL sorts first,
    // so ORDER BY B TOP 7 picks seven rows among equals; rows were inserted with rising ID, which
    // is why ID as sqlite3's last key names the ones read first.
    const TOracleCase cases[] = {
        {"SELECT DISTINCT A FROM R", "SELECT DISTINCT A FROM R ORDER BY A"},
        {"SELECT DISTINCT A, B FROM R", "SELECT DISTINCT A, B FROM R ORDER BY A, B"},
        {"SELECT DISTINCT S, A FROM R", "SELECT DISTINCT S, A FROM R ORDER BY S, A"},
        {"SELECT DISTINCT B FROM R ORDER BY B DESC", "SELECT DISTINCT B FROM R ORDER BY B DESC NULLS LAST"},
        {"SELECT DISTINCT A, S FROM R WHERE C > 500", "SELECT DISTINCT A, S FROM R WHERE C > 500 ORDER BY A, S"},
        {"SELECT DISTINCT A + B FROM R", "SELECT DISTINCT A + B FROM R ORDER BY 1"},
        {"SELECT DISTINCT A FROM R TOP 3", "SELECT DISTINCT A FROM R ORDER BY A LIMIT 3"},
        {"SELECT A, COUNT(*), COUNT(B), SUM(B), MIN(B), MAX(B) FROM R GROUP BY A",
         "SELECT A, COUNT(*), COUNT(B), SUM(B), MIN(B), MAX(B) FROM R GROUP BY A ORDER BY A"},
        {"SELECT A, S, COUNT(*), SUM(C) FROM R GROUP BY A, S", "SELECT A, S, COUNT(*), SUM(C) FROM R GROUP BY A, S ORDER BY A, S"},
        {"SELECT S, SUM(C) FROM R GROUP BY S HAVING SUM(C) > 40000",
         "SELECT S, SUM(C) FROM R GROUP BY S HAVING SUM(C) > 40000 ORDER BY S"},
        {"SELECT A, COUNT(*), MIN(C) FROM R GROUP BY A HAVING COUNT(*) > 80 AND MIN(C) < 10",
         "SELECT A, COUNT(*), MIN(C) FROM R GROUP BY A HAVING COUNT(*) > 80 AND MIN(C) < 10 ORDER BY A"},
        {"SELECT B, SUM(C * 2 + ID), MIN(C - ID), MAX(C * 3) FROM R GROUP BY B",
         "SELECT B, SUM(C * 2 + ID), MIN(C - ID), MAX(C * 3) FROM R GROUP BY B ORDER BY B"},
        {"SELECT SUM(C * 2 + ID), MIN(C - ID), MAX(C * 3), COUNT(*) FROM R WHERE A = 3",
         "SELECT SUM(C * 2 + ID), MIN(C - ID), MAX(C * 3), COUNT(*) FROM R WHERE A = 3"},
        {"SELECT A, COUNT(*) FROM R GROUP BY A ORDER BY 2 DESC, A", "SELECT A, COUNT(*) FROM R GROUP BY A ORDER BY 2 DESC, A"},
        {"SELECT ID, B FROM R ORDER BY B TOP 7", "SELECT ID, B FROM R ORDER BY B, ID LIMIT 7"},
        {"SELECT ID, B FROM R ORDER BY B DESC TOP 7", "SELECT ID, B FROM R ORDER BY B DESC NULLS LAST, ID LIMIT 7"},
        {"SELECT ID, A, S FROM R ORDER BY S, A DESC TOP 9",
         "SELECT ID, A, S FROM R ORDER BY S, A DESC NULLS LAST, ID LIMIT 9"},
        {"SELECT ID, C * 2 - A AS X FROM R ORDER BY X TOP 6", "SELECT ID, C * 2 - A AS X FROM R ORDER BY X, ID LIMIT 6"},
        {"SELECT ID, A FROM R WHERE B > 0 ORDER BY A TOP 50", "SELECT ID, A FROM R WHERE B > 0 ORDER BY A, ID LIMIT 50"},
        {"SELECT DISTINCT A FROM E", "SELECT DISTINCT A FROM E"},
        {"SELECT A, COUNT(*), SUM(B) FROM E GROUP BY A", "SELECT A, COUNT(*), SUM(B) FROM E GROUP BY A"},
        {"SELECT ID, B FROM E ORDER BY B TOP 3", "SELECT ID, B FROM E ORDER BY B LIMIT 3"},
    };
    for (const TOracleCase& c : cases) {
        // Asked once and used for both ways, as the engine's options have no effect on sqlite3.
        const std::vector<std::string> expected = Sqlite(c.Sqlite);
        EXPECT_EQ(Tarn(c.Tarn), expected) << c.Tarn;
        // The same answers with the fold and the heap given no memory: the
        // record sort's way.
        Dbs->Options.MaxFoldBytes = 0;
        Dbs->Options.MaxHeldBytes = 0;
        EXPECT_EQ(Tarn(c.Tarn), expected) << c.Tarn << " (through the sort)";
        // Back to the defaults before the next case, whose first query would otherwise go through
        // the sort as well and leave the hash and the heap untested.
        Dbs->Options = {};
    }
}

// The Parts' own rules where sqlite3's differ: aggregates over no rows keep
// COUNT(*) at 0 but give NULL for the rest.
TEST_F(TarnSqlPlannerGrouping, AggregatesOverNoRows)
{
    // Without GROUP BY there is one row even when nothing was read, whereas GROUP BY over E in the
    // test above gives no row at all. The second statement reaches the same state through a
    // filter: C lies between 0 and 999, so C < 0 rejects every row of R.
    EXPECT_EQ(Tarn("SELECT COUNT(*), SUM(B), MIN(B), MAX(B) FROM E"), std::vector<std::string>{"0\tNULL\tNULL\tNULL"});
    EXPECT_EQ(Tarn("SELECT COUNT(*), SUM(B), MIN(B) FROM R WHERE C < 0"),
              std::vector<std::string>{"0\tNULL\tNULL"});
}

TEST_F(TarnSqlPlannerGrouping, TextsEqualUnderTheLanguageAreOneGroup)
{
    const char* const statements[] = {
        "SELECT DISTINCT S FROM L",
        "SELECT S, COUNT(*), SUM(A) FROM L GROUP BY S",
        "SELECT DISTINCT A, S FROM L",
        "SELECT S, A, COUNT(*) FROM L GROUP BY S, A HAVING COUNT(*) > 5",
        "SELECT ID, S FROM L ORDER BY S DESC TOP 12",
    };
    // The hashed answer is taken first and the sort's must equal it row by row. That includes
    // which spelling stands for a group of several, as S itself is selected.
    for (const char* statement : statements) {
        const std::vector<std::string> hashed = Tarn(statement);
        Dbs->Options.MaxFoldBytes = 0;
        Dbs->Options.MaxHeldBytes = 0;
        EXPECT_EQ(Tarn(statement), hashed) << statement;
        Dbs->Options = {};
    }
    // Case and accents apart, "ab" and "\xe4" "b" are one group each way.
    const std::vector<std::string> groups = Tarn("SELECT DISTINCT S FROM L");
    // The list holds eight spellings and L has no NULL in S, so grouping by bytes would give eight
    // groups once each spelling is drawn; fewer shows that the language joined some.
    EXPECT_LT(groups.size(), 8u);
}

TEST_F(TarnSqlPlannerGrouping, PlanNamesTheHashAndTheHeap)
{
    Dbs->Options.RecordPlan = true;
    // Each call has a statement of its own, so the text holds the plan of that one statement. It
    // is gathered after Execute because queries that did not run are passed over.
    const auto plan = [](const std::string& sql) {
        TLocalQueryStatement statement(Dbs->Db.Directory);
        statement.Options = Dbs->Options;
        statement.Prepare(sql);
        statement.Execute();
        std::string text;
        for (const auto& query : statement.Queries)
            if (query->Plan.Ran())
                text += query->Plan.Text();
        return text;
    };
    // The row comparisons above cannot tell which way was taken, since both must give equal rows.
    // These checks make sure that the default options really lead to the hash and the heap.
    EXPECT_NE(plan("SELECT DISTINCT A, B FROM R").find("hash groups"), std::string::npos);
    EXPECT_NE(plan("SELECT A, SUM(C) FROM R GROUP BY A").find("hash groups"), std::string::npos);
    EXPECT_NE(plan("SELECT ID, C FROM R ORDER BY C DESC TOP 5").find("top-n heap"), std::string::npos);
}

} // namespace
} // namespace tarn::test::sqljoins
