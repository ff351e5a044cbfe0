// ORDER BY ... TOP n keeps the n best rows in a bounded heap while reading;
// every statement must give the rows, in the order, of the sort of every
// row that it replaces (the same statement with the heap given no memory),
// and where the order is total (ID last) and the engine's rules are
// sqlite3's, sqlite3's rows in its order; the heap's rows are written in
// that order and not sorted again. The tables hold many ties, NULLs
// in numbers and texts, texts differing only in case, floats, and one table
// with a language of its own.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/TopStatementRows.h"

#include "isam/sql/TopRows.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tarn::test::sqljoins {
namespace {

class TarnSqlSpeedTopRows : public ::testing::TestWithParam<TTopCase> {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        Both("CREATE TABLE TR (ID INTEGER, K INTEGER, G INTEGER, S CHAR(8), F FLOAT)");
        Both("CREATE TABLE TJ (ID INTEGER, W INTEGER)");
        Both("CREATE TABLE TW (ID INTEGER, SI SMALLINT, W WORD, L LARGEINT, D DATE, T TIME)");
        Tarn("CREATE TABLE TL (ID INTEGER, S CHAR(8), LANGUAGE 'German (Standard)')");
        Tarn("START TRANSACTION");
        for (int i = 1; i <= 400; ++i)
            Both("INSERT INTO TR VALUES (" + std::to_string(i) + ", " +
                 (i % 13 == 0 ? "NULL" : std::to_string(i * 7919 % 31)) + ", " + std::to_string(i % 4) + ", " +
                 TopTextValue(i) + ", " + std::to_string((i % 9) / 4.0 - 1) + ")");
        // TW: a first sort column of every whole-number, date and time
        // type, with ties, NULLs and each type's ends.
        for (int i = 1; i <= 300; ++i) {
            const auto value = [i](int every, const std::string& text) { return i % every == 0 ? "NULL" : text; };
            char date[16];
            std::snprintf(date, sizeof date, "'%04d-%02d-%02d'", i % 7 == 1 ? 9999 : 2000 + i % 5, i % 12 + 1,
                          i % 3 + 1);
            char time[16];
            std::snprintf(time, sizeof time, "'%02d:%02d:00'", i % 7 == 1 ? 23 : i % 4, i % 6 * 10);
            Both("INSERT INTO TW VALUES (" + std::to_string(i) + ", " +
                 value(11, i % 7 == 2 ? "-32768" : std::to_string(i * 37 % 41 - 20)) + ", " +
                 value(13, i % 7 == 3 ? "65535" : std::to_string(i * 53 % 29)) + ", " +
                 value(9, i % 7 == 4 ? "-9223372036854775807" : std::to_string((i * 31 % 23 - 11) * 3000000000LL)) +
                 ", " + value(8, date) + ", " + value(10, time) + ")");
        }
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

    static std::vector<std::string> Rows(const std::string& sql, int32_t maxRows, int32_t* sortCount = nullptr)
    {
        return TarnTopRows(Dbs->Db.Directory, sql, maxRows, Dbs->Options, sortCount);
    }
    // The cases it checks hold no floats.
    static std::vector<std::string> SqliteRows(const std::string& sql) { return SqliteTopRows(Dbs->Oracle, sql); }

    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_P(TarnSqlSpeedTopRows, GivesTheRowsAndOrderOfTheWholeSort)
{
    const TTopCase& top = GetParam();
    int32_t heapSorts = -1;
    const std::vector<std::string> kept = Rows(top.Sql, top.MaxRows, &heapSorts);
    ASSERT_FALSE(kept.empty());
    // The heap writes its rows in order: the result is not sorted again.
    // The row limit cuts the rows before they are ordered, so no heap
    // serves it.
    if (top.MaxRows < 0) {
        EXPECT_EQ(heapSorts, 0);
    }
    Dbs->Options.MaxHeldBytes = 0;
    int32_t wholeSorts = -1;
    EXPECT_EQ(kept, Rows(top.Sql, top.MaxRows, &wholeSorts));
    EXPECT_EQ(wholeSorts, 1);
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
        // A first sort column of each whole-number, date and time type,
        // either way, rows turned away by its number alone.
        TTopCase{"SELECT ID, SI FROM TW ORDER BY SI, ID TOP 8", true},
        TTopCase{"SELECT ID, SI FROM TW ORDER BY SI DESC TOP 8", false},
        TTopCase{"SELECT ID, W FROM TW ORDER BY W DESC, ID TOP 9", true},
        TTopCase{"SELECT ID, W FROM TW ORDER BY W TOP 30", false},
        TTopCase{"SELECT ID, L FROM TW ORDER BY L, ID DESC TOP 10", true},
        TTopCase{"SELECT ID, L FROM TW ORDER BY L DESC, ID TOP 40", true},
        TTopCase{"SELECT ID, D FROM TW ORDER BY D DESC, ID TOP 12", false},
        TTopCase{"SELECT ID, D, T FROM TW ORDER BY D, T DESC TOP 35", false},
        TTopCase{"SELECT ID, T FROM TW ORDER BY T DESC, ID DESC TOP 11", false},
        TTopCase{"SELECT ID, T FROM TW ORDER BY T, ID TOP 3", false},
        // The row limit cuts the rows before they are ordered.
        TTopCase{"SELECT ID, K FROM TR ORDER BY K DESC TOP 6", false, 100}));

} // namespace
} // namespace tarn::test::sqljoins
