// ORDER BY ... TOP n keeps the n best rows in a bounded heap while reading;
// every statement must give the rows, in the order, of the sort of every
// row that it replaces (the same statement with the heap given no memory),
// and where the order is total (ID last) and the engine's rules are
// sqlite3's, sqlite3's rows in its order. The tables hold many ties, NULLs
// in numbers and texts, texts differing only in case, floats, and one table
// with a language of its own.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/TopStatementRows.h"

#include "isam/sql/TopRows.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

class TarnSqlSpeedTopRows : public ::testing::TestWithParam<TTopCase> {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        Both("CREATE TABLE TR (ID INTEGER, K INTEGER, G INTEGER, S CHAR(8), F FLOAT)");
        Both("CREATE TABLE TJ (ID INTEGER, W INTEGER)");
        Tarn("CREATE TABLE TL (ID INTEGER, S CHAR(8), LANGUAGE 'German (Standard)')");
        Tarn("START TRANSACTION");
        for (int i = 1; i <= 400; ++i)
            Both("INSERT INTO TR VALUES (" + std::to_string(i) + ", " +
                 (i % 13 == 0 ? "NULL" : std::to_string(i * 7919 % 31)) + ", " + std::to_string(i % 4) + ", " +
                 TopTextValue(i) + ", " + std::to_string((i % 9) / 4.0 - 1) + ")");
        for (int i = 1; i <= 12; ++i)
            Both("INSERT INTO TJ VALUES (" + std::to_string(i) + ", " + std::to_string(i % 5) + ")");
        for (int i = 1; i <= 60; ++i)
            Tarn("INSERT INTO TL VALUES (" + std::to_string(i) + ", " + TopTextValue(i) + ")");
        Tarn("COMMIT");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }
    void TearDown() override { Dbs->Options = {}; }

    static void Tarn(const std::string& sql) { Dbs->Run(sql); }
    static void Both(const std::string& sql) { Dbs->Both(sql); }

    static std::vector<std::string> Rows(const std::string& sql, int32_t maxRows)
    {
        return TarnTopRows(Dbs->Db.Directory, sql, maxRows, Dbs->Options);
    }
    // The cases it checks hold no floats.
    static std::vector<std::string> SqliteRows(const std::string& sql) { return SqliteTopRows(Dbs->Oracle, sql); }

    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_P(TarnSqlSpeedTopRows, GivesTheRowsAndOrderOfTheWholeSort)
{
    const TTopCase& top = GetParam();
    const std::vector<std::string> kept = Rows(top.Sql, top.MaxRows);
    ASSERT_FALSE(kept.empty());
    Dbs->Options.MaxHeldBytes = 0;
    EXPECT_EQ(kept, Rows(top.Sql, top.MaxRows));
    if (top.BySqlite) {
        EXPECT_EQ(kept, SqliteRows(top.Sql));
    }
}

INSTANTIATE_TEST_SUITE_P(
    TarnSqlSpeedCases, TarnSqlSpeedTopRows,
    ::testing::Values(
        // Ties everywhere: which of the equal rows are kept, and in which
        // order, is the sort's tie-breaker.
        TTopCase{"SELECT ID, K FROM TR ORDER BY K TOP 7", false},
        TTopCase{"SELECT ID, K FROM TR ORDER BY K DESC TOP 7", false},
        TTopCase{"SELECT ID, G, K FROM TR ORDER BY G DESC, K TOP 25", false},
        TTopCase{"SELECT ID, K FROM TR ORDER BY K DESC, ID TOP 5", true},
        TTopCase{"SELECT ID, K, G FROM TR ORDER BY G, K DESC, ID TOP 30", true},
        TTopCase{"SELECT ID, K FROM TR ORDER BY K, ID DESC TOP 1", true},
        // NULLs come first going up and last going down; an empty text is
        // NULL here, not in sqlite3.
        TTopCase{"SELECT ID, S FROM TR ORDER BY S, ID TOP 40", false},
        TTopCase{"SELECT ID, S FROM TR ORDER BY S DESC, ID TOP 40", true},
        TTopCase{"SELECT ID, S FROM TR ORDER BY S TOP 40", false},
        TTopCase{"SELECT ID, S FROM TR ORDER BY S DESC TOP 40", false},
        TTopCase{"SELECT ID, S, F FROM TR ORDER BY F, S DESC TOP 50", false},
        TTopCase{"SELECT ID, S FROM TR ORDER BY S NOCASE TOP 60", false},
        TTopCase{"SELECT ID, S FROM TL ORDER BY S TOP 20", false},
        TTopCase{"SELECT ID, S FROM TL ORDER BY S DESC, ID DESC TOP 20", false},
        // TOP beyond the rows there are, and after a WHERE.
        TTopCase{"SELECT ID, K FROM TR ORDER BY K DESC, ID TOP 1000", true},
        TTopCase{"SELECT ID, K, G FROM TR WHERE G = 2 AND K > 10 ORDER BY K, ID TOP 9", true},
        // Joined rows, an expression column and a sort by column number.
        TTopCase{"SELECT TR.ID, TJ.W, TR.K + TJ.W AS KW FROM TR, TJ WHERE TR.G = TJ.W ORDER BY 3 DESC, 1 TOP 12",
                 false},
        TTopCase{"SELECT TR.ID, TJ.ID, TJ.W FROM TR, TJ WHERE TR.G = TJ.W ORDER BY TJ.W, TR.ID DESC, TJ.ID TOP 15",
                 true},
        // The row limit cuts the rows before they are ordered.
        TTopCase{"SELECT ID, K FROM TR ORDER BY K DESC TOP 6", false, 100}));

} // namespace
} // namespace tarn::test::sqljoins
