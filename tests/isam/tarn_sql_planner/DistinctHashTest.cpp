// DISTINCT and GROUP BY of one to three columns of every whole-number,
// date, time and text type, with NULLs and duplicates, give sqlite3's rows
// in key order (NULL first), whether the groups are looked up by their
// stored bytes in the hash or sorted by the record sort (the fold given no
// memory). Columns are asked for in and out of their stored order, so that
// neighbouring columns read as one run and apart. Under a table language
// texts of different bytes that the language finds equal are one group and
// come out as the sort gives them.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/base/ValueStorage.h"
#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace tarn::test::sqljoins {
namespace {

// Fills three tables once for the suite, in the engine and in sqlite3, and then puts the same
// questions to both. R and U get random rows while E stays empty; the tests read the tables and
// change nothing but Dbs->Options. Tarn and Sqlite each turn an answer into one text per row, and
// ExpectBothWays compares the two lists in order, under the current options and again with
// MaxFoldBytes at 0. The options are shared by every query, so a change has to be undone before a
// query that needs the defaults.
class TarnSqlPlannerDistinctHash : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        const std::string columns =
            "(ID INTEGER, A INTEGER, N SMALLINT, W WORD, L LARGEINT, D DATE, T TIME, S CHAR(6), C CHAR(6))";
        Dbs->Run("CREATE TABLE R " + columns);
        Dbs->Run("CREATE TABLE E " + columns);
        Dbs->Run("CREATE TABLE U (ID INTEGER, A INTEGER, S CHAR(6), LANGUAGE 'German (Standard)')");
        // sqlite3 has no LANGUAGE clause, so U is declared there with a plain TEXT column. Its S
        // therefore compares byte by byte, which the language test uses to count the spellings.
        sqlite3_exec(Dbs->Oracle,
                     ("CREATE TABLE R " + columns + "; CREATE TABLE E " + columns +
                      "; CREATE TABLE U (ID INTEGER, A INTEGER, S TEXT)")
                         .c_str(),
                     nullptr, nullptr, nullptr);
        const char* const texts[] = {"ab", "b", "ba", "x", "y0", "zz"};
        // The literals are split after each hex escape because b, B and e are hex digits
        // themselves: "\xe4b" in one piece would be read as a single escape too large for a char.
        const char* const spelt[] = {"ab", "AB", "\xe4" "b", "\xc4" "B", "stra\xdf" "e", "STRASSE", "strasse", "b"};
        std::mt19937 random(1160);
        const auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
        // Takes a finished SQL literal, quotes included, so that one value in seven is replaced as
        // a whole by a bare NULL and not by the text 'NULL'.
        const auto maybeNull = [&](const std::string& value) {
            return pick(7) == 0 ? std::string("NULL") : value;
        };
        Dbs->Run("START TRANSACTION");
        for (int i = 1; i <= 500; ++i) {
            char date[16];
            // Three months by four days leave twelve dates for 500 rows, so every date key is
            // bound to have duplicates.
            std::snprintf(date, sizeof date, "'2026-%02d-%02d'", pick(3) + 1, pick(4) + 1);
            char time[16];
            std::snprintf(time, sizeof time, "'%02d:%02d:00'", pick(3) + 8, pick(2) * 30);
            // The ranges are small to force duplicates and include negative numbers: A runs from
            // -4 to 4, N from -2 to 2. L is -5000000000, 0 or 5000000000, which a 32-bit read
            // would get wrong; the cast to int64_t comes before the subtraction and the product. C
            // takes one of the first three texts and is the one key column without NULLs.
            const std::string values =
                std::to_string(i) + ", " + maybeNull(std::to_string(pick(9) - 4)) + ", " +
                maybeNull(std::to_string(pick(5) - 2)) + ", " + maybeNull(std::to_string(pick(4) * 1000)) + ", " +
                maybeNull(std::to_string((int64_t(pick(3)) - 1) * 5000000000LL)) + ", " + maybeNull(date) + ", " +
                maybeNull(time) + ", " + maybeNull("'" + std::string(texts[pick(6)]) + "'") + ", '" +
                texts[pick(3)] + "'";
            Dbs->Both("INSERT INTO R VALUES (" + values + ")");
            if (i <= 200)
                Dbs->Both("INSERT INTO U VALUES (" + std::to_string(i) + ", " + std::to_string(pick(3)) + ", " +
                          maybeNull("'" + std::string(spelt[pick(8)]) + "'") + ")");
        }
        Dbs->Run("COMMIT");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }
    // Runs after a failed test too, so options left set, such as RecordPlan in the plan test, do
    // not reach the next test.
    void TearDown() override { Dbs->Options = {}; }

    // Dates and times as sqlite3 holds them, as text; everything else as
    // OrderedRows gives it.
    static std::vector<std::string> Tarn(const std::string& sql)
    {
        // The options are taken from the shared Dbs->Options on each call, so a test chooses the
        // way a statement runs by setting them before it calls Tarn.
        TLocalQueryStatement statement(Dbs->Db.Directory);
        statement.Options = Dbs->Options;
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        return RowsAsText(*statement.Execute(), [](const TFieldDescriptor& field, const uint8_t* value,
                                                   std::string& row) {
            int32_t number = 0;
            std::memcpy(&number, value, 4);
            char text[32];
            switch (field.DataType) {
            case TEngineDataType::edtDate: {
                // Serial days from 1899-12-30.
                using namespace std::chrono;
                // The day number becomes a serial day and is rounded, as the conversion works in
                // floating point. Serial 46023, counted from 1899-12-30, is printed as 2026-01-01,
                // the form in which sqlite3 holds the inserted text.
                const auto serial = static_cast<int>(std::lround(DayNumberToDateTime(number)));
                const year_month_day day{sys_days{year{1899} / December / 30} + days{serial}};
                std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(day.year()), unsigned(day.month()),
                              unsigned(day.day()));
                row += text;
                return;
            }
            case TEngineDataType::edtTime:
                // The value is milliseconds since midnight: 30600000 gives 8 hours, 510 % 60 = 30
                // minutes and 30600 % 60 = 0 seconds, so 08:30:00.
                std::snprintf(text, sizeof text, "%02d:%02d:%02d", number / 3600000, number / 60000 % 60,
                              number / 1000 % 60);
                row += text;
                return;
            case TEngineDataType::edtWord: {
                uint16_t word = 0;
                std::memcpy(&word, value, 2);
                row += std::to_string(word);
                return;
            }
            case TEngineDataType::edtLargeInt: {
                int64_t large = 0;
                std::memcpy(&large, value, 8);
                row += std::to_string(large);
                return;
            }
            case TEngineDataType::edtSmallInt: {
                int16_t small = 0;
                std::memcpy(&small, value, 2);
                row += std::to_string(small);
                return;
            }
            case TEngineDataType::edtString: row += reinterpret_cast<const char*>(value); return;
            default: row += std::to_string(number);
            }
        });
    }

    static std::vector<std::string> Sqlite(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        // A statement sqlite3 rejects comes back as one row with its message. An empty list
        // instead would agree with the engine's empty answer on table E and hide the mistake.
        if (sqlite3_prepare_v2(Dbs->Oracle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return {std::string("ERROR sqlite3 ") + sqlite3_errmsg(Dbs->Oracle)};
        std::vector<std::string> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                row += i ? "\t" : "";
                if (sqlite3_column_type(statement, i) == SQLITE_NULL)
                    row += "NULL";
                else
                    row += reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }

    // The hashed answer, then the record sort's, against the expected rows.
    static void ExpectBothWays(const std::string& sql, const std::vector<std::string>& expected)
    {
        EXPECT_EQ(Tarn(sql), expected) << sql;
        Dbs->Options.MaxFoldBytes = 0;
        EXPECT_EQ(Tarn(sql), expected) << sql << " (through the sort)";
        Dbs->Options = {};
    }

    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_F(TarnSqlPlannerDistinctHash, EveryKeyTypeGivesSqlitesGroupsInKeyOrder)
{
    // Column lists of one to three columns, in and out of their stored
    // order, mixing stored-byte keys with texts.
    const char* const lists[] = {
        "A", "N", "W", "L", "D", "T", "S",
        "A, N", "N, A", "D, T", "T, D", "L, S", "S, L", "W, A",
        "A, N, W", "W, N, A", "D, S, A", "S, T, L", "C, A, S", "N, C, D",
    };
    for (const char* list : lists) {
        const std::string columns = list;
        for (const char* table : {"R", "E"}) {
            // The engine's statement has no ORDER BY while sqlite3's has one, so the key order
            // must come from the grouping itself. sqlite3 sorts NULL first in ascending order,
            // which is the order expected here.
            ExpectBothWays("SELECT DISTINCT " + columns + " FROM " + table,
                           Sqlite("SELECT DISTINCT " + columns + " FROM " + table + " ORDER BY " + columns));
            // ID differs in every row, so SUM(ID) and MIN(ID) show a row that was counted in the
            // wrong group even where the group sizes happen to agree.
            ExpectBothWays("SELECT " + columns + ", COUNT(*), SUM(ID), MIN(ID) FROM " + table + " GROUP BY " +
                               columns,
                           Sqlite("SELECT " + columns + ", COUNT(*), SUM(ID), MIN(ID) FROM " + table +
                                  " GROUP BY " + columns + " ORDER BY " + columns));
        }
        ExpectBothWays("SELECT DISTINCT " + columns + " FROM R WHERE ID > 250",
                       Sqlite("SELECT DISTINCT " + columns + " FROM R WHERE ID > 250 ORDER BY " + columns));
    }
}

TEST_F(TarnSqlPlannerDistinctHash, TextsOfDifferentBytesUnderTheLanguageAreOneGroup)
{
    // sqlite3 knows no such language: the record sort is the reference, and
    // some groups must hold texts of different bytes.
    const char* const statements[] = {
        "SELECT DISTINCT S FROM U",
        "SELECT DISTINCT A, S FROM U",
        "SELECT DISTINCT S, A FROM U",
        "SELECT S, A, COUNT(*), SUM(ID) FROM U GROUP BY S, A",
    };
    for (const char* statement : statements) {
        const std::vector<std::string> hashed = Tarn(statement);
        Dbs->Options.MaxFoldBytes = 0;
        EXPECT_EQ(Tarn(statement), hashed) << statement << " (through the sort)";
        Dbs->Options = {};
    }
    const size_t spellings = Sqlite("SELECT DISTINCT S FROM U").size();
    // A NULL counts as one row on both sides, so a strictly smaller number means that at least two
    // spellings fell into one group. Without this check the comparison above would also pass if
    // both ways grouped by bytes.
    EXPECT_LT(Tarn("SELECT DISTINCT S FROM U").size(), spellings);
}

TEST_F(TarnSqlPlannerDistinctHash, PlanNamesTheHash)
{
    Dbs->Options.RecordPlan = true;
    TLocalQueryStatement statement(Dbs->Db.Directory);
    statement.Options = Dbs->Options;
    statement.Prepare("SELECT DISTINCT D, T, A FROM R");
    statement.Execute();
    std::string text;
    // The rows are of no interest here, but the statement must have been executed first: a query
    // that has not run adds nothing to the text.
    for (const auto& query : statement.Queries)
        if (query->Plan.Ran())
            text += query->Plan.Text();
    EXPECT_NE(text.find("hash groups"), std::string::npos) << text;
}

} // namespace
} // namespace tarn::test::sqljoins
