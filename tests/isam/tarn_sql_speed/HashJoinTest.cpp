// Joins that no index serves, and joins an index serves whose outer rows
// visit most of the inner table, read their inner table through a hash
// table; every statement must give the rows, in the order, of the nested
// loop that filters the inner cursor for each outer row (the same statement
// with the hash tables turned off, the filter then served by the index
// where there is one), and sqlite3's rows where the engine's rules are
// sqlite3's (no NULL keys, no conversions between types). The tables hold
// NULL and duplicate keys, texts differing only in case, floats with and
// without a fraction, dates, and one table with a language of its own; HX
// holds HB's rows with an index on every column but ID, HN whole numbers
// of every width with deleted records between its rows. The hash tables
// hold only the inner columns a statement reads.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/HashJoinRows.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/sql/DataQuery.h"
#include "isam/sql/HashJoin.h"
#include "isam/sql/SourceTable.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

struct TJoinCase {
    const char* Sql;
    bool Hashed;   // some join is served by a hash table
    bool BySqlite; // sqlite3 gives the same rows
};

void PrintTo(const TJoinCase& join, std::ostream* out) { *out << join.Sql; }

const char* const Texts[] = {"ab", "AB", "Ab", "x", "", "ab "};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class TarnSqlSpeedHashJoin : public ::testing::TestWithParam<TJoinCase> {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        const std::string columns = " (ID INTEGER, K INTEGER, G INTEGER, S CHAR(8), F FLOAT, D DATE)";
        for (const char* table : {"HA", "HB", "HI", "HX"})
            Both(std::string("CREATE TABLE ") + table + columns);
        Both("CREATE TABLE HC (ID INTEGER, K INTEGER, G INTEGER)");
        Tarn("CREATE TABLE HL (ID INTEGER, S CHAR(8), LANGUAGE 'German (Standard)')");
        Tarn("CREATE TABLE HM (ID INTEGER, G INTEGER, M MEMO)");
        Both("CREATE TABLE HW (ID INTEGER, G INTEGER)");
        Tarn("CREATE TABLE HN (N AUTOINC, ID INTEGER, S SMALLINT, W WORD, L LARGEINT, G INTEGER)");
        Tarn("START TRANSACTION");
        for (int i = 1; i <= 60; ++i)
            Both("INSERT INTO HA VALUES (" + std::to_string(i) + ", " +
                 (i % 11 == 0 ? "NULL" : std::to_string(i % 7)) + ", " + std::to_string(i % 5) + ", " +
                 Quoted(Texts[i % 6]) + ", " + std::to_string((i % 6) / 2.0) + ", '2026-01-0" +
                 std::to_string(i % 4 + 1) + "')");
        for (const char* table : {"HB", "HI", "HX"})
            for (int i = 1; i <= 40; ++i)
                Both(std::string("INSERT INTO ") + table + " VALUES (" + std::to_string(i) + ", " +
                     (i % 9 == 0 ? "NULL" : std::to_string(i % 5)) + ", " + std::to_string(i % 4) + ", " +
                     Quoted(Texts[i % 5]) + ", " + std::to_string(i % 4) + ", '2026-01-0" + std::to_string(i % 3 + 1) +
                     "')");
        for (int i = 1; i <= 25; ++i)
            Both("INSERT INTO HC VALUES (" + std::to_string(i) + ", " + std::to_string(i % 13) + ", " +
                 std::to_string(i % 3) + ")");
        // More rows than the hash table reads from the cursor at a time.
        for (int i = 1; i <= 700; ++i)
            Both("INSERT INTO HW VALUES (" + std::to_string(i) + ", " + std::to_string(i % 13) + ")");
        for (int i = 1; i <= 30; ++i)
            Tarn("INSERT INTO HM VALUES (" + std::to_string(i) + ", " + std::to_string(i % 4) + ", 'memo " +
                 std::to_string(i % 3) + "')");
        for (int i = 1; i <= 20; ++i)
            Tarn("INSERT INTO HL VALUES (" + std::to_string(i) + ", " + Quoted(Texts[i % 6]) + ")");
        // Whole numbers of every width, NULLs and negatives among them, and
        // a LARGEINT beyond 32 bits that equals a small key in its low
        // bits; more rows than a read of the table takes at a time, with
        // deleted records between them.
        for (int i = 1; i <= 700; ++i)
            Tarn("INSERT INTO HN (ID, S, W, L, G) VALUES (" + std::to_string(i) + ", " +
                 (i % 11 == 0 ? "NULL" : std::to_string(i % 13 - 6)) + ", " + std::to_string(i % 13) + ", " +
                 std::to_string(i % 13 + (i % 2 == 0 ? 4294967296LL : 0LL)) + ", " + std::to_string(i % 25) + ")");
        Tarn("COMMIT");
        Tarn("DELETE FROM HN WHERE W = 0 OR W = 5");
        Both("CREATE INDEX HI_K ON HI (K)");
        for (const char* column : {"K", "G", "S", "F", "D"})
            Both(std::string("CREATE INDEX HX_") + column + " ON HX (" + column + ")");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }

    static void Tarn(const std::string& sql) { Dbs->Run(sql); }
    static void Both(const std::string& sql) { Dbs->Both(sql); }

    static bool AnyHashed(const TLocalQueryStatement& statement)
    {
        for (const auto& query : statement.Queries)
            for (const auto& table : query->SourceTables)
                if (table->HashRows)
                    return true;
        return false;
    }

    static void Prepare(TLocalQueryStatement& statement, const std::string& sql, bool hashJoins)
    {
        statement.Options.HashJoins = hashJoins;
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
    }

    // The rows in their order; whether a hash table served a join.
    static TRows Rows(const std::string& sql, bool hashJoins, bool* hashed = nullptr)
    {
        TLocalQueryStatement statement(Dbs->Db.Directory);
        Prepare(statement, sql, hashJoins);
        TRows rows = OrderedRows(*statement.Execute());
        if (hashed)
            *hashed = AnyHashed(statement);
        return rows;
    }

    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_P(TarnSqlSpeedHashJoin, GivesTheNestedLoopsRowsInItsOrder)
{
    const TJoinCase& join = GetParam();
    bool hashed = false;
    const TRows rows = Rows(join.Sql, true, &hashed);
    EXPECT_EQ(hashed, join.Hashed);
    ExpectNestedLoopRows(*Dbs, join.Sql, rows, Rows(join.Sql, false), join.BySqlite);
}

INSTANTIATE_TEST_SUITE_P(
    TarnSqlSpeedCases, TarnSqlSpeedHashJoin,
    ::testing::Values(
        // Either table first, with and without the driving table's choice.
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.G = HB.G", true, true},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.G = HB.G NOJOINOPTIMIZE", true, true},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HB, HA WHERE HB.G = HA.G NOJOINOPTIMIZE", true, true},
        TJoinCase{"SELECT HB.ID, HA.ID FROM HB JOIN HA ON HA.G = HB.G", true, true},
        // NULL keys equal each other in the engine, not in sqlite3.
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA JOIN HB ON HA.K = HB.K", true, false},
        TJoinCase{"SELECT HA.ID, HB.ID, HB.K FROM HA LEFT JOIN HB ON HA.K = HB.K", true, false},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA LEFT JOIN HB ON HA.G = HB.G AND HB.ID > 30", true, true},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA RIGHT JOIN HB ON HA.G = HB.G AND HA.ID > 50", true, true},
        TJoinCase{"SELECT HA.ID, HB.ID, HC.ID FROM HA, HB, HC WHERE HA.G = HB.G AND HB.ID = HC.K", true, true},
        TJoinCase{"SELECT HC.ID, HB.ID, HA.ID FROM HC JOIN HB ON HB.ID = HC.K JOIN HA ON HA.G = HB.G "
                  "NOJOINOPTIMIZE",
                  true, true},
        // Further comparisons in the same condition, and filters of the
        // inner table.
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.G = HB.G AND HA.ID < HB.ID", true, true},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.G = HB.G AND HA.K >= HB.K NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.G = HB.G AND HB.ID > 5 AND HB.S <> 'x'", true, true},
        // Texts compare byte by byte in language 0, so case tells them
        // apart; a stored text keeps no trailing blanks (sqlite3's does).
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.S = HB.S", true, false},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.S = HB.S NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.S = HB.S AND HA.ID < 11 AND HA.ID <> 5", true, true},
        // The smaller table with a language of its own drives; the inner
        // table's texts compare in its language 0.
        TJoinCase{"SELECT HA.ID, HL.ID FROM HA, HL WHERE HA.S = HL.S", true, false},
        // The outer value is converted to the inner column's type first.
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.F = HB.G", true, false},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.F = HB.G NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.K = HB.F", true, false},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.K = HB.F NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.D = HB.D", true, false},
        // Result shapes over the joined rows.
        TJoinCase{"SELECT DISTINCT HA.G, HB.K FROM HA, HB WHERE HA.G = HB.G", true, true},
        TJoinCase{"SELECT HA.G, COUNT(*) AS N, SUM(HB.ID) AS S FROM HA, HB WHERE HA.G = HB.G GROUP BY HA.G", true,
                  true},
        TJoinCase{"SELECT X.ID, Y.ID FROM HA X, HA Y WHERE X.K = Y.K", true, false},
        TJoinCase{"SELECT HC.ID, HW.ID FROM HC, HW WHERE HC.K = HW.G NOJOINOPTIMIZE", true, true},
        TJoinCase{"SELECT HC.ID, HW.ID FROM HC, HW WHERE HC.K = HW.G AND HW.ID > 250 NOJOINOPTIMIZE", true, true},
        // Hundreds of distinct keys: the key table grows while it fills.
        TJoinCase{"SELECT HC.ID, HW.ID FROM HC, HW WHERE HC.K = HW.ID NOJOINOPTIMIZE", true, true},
        TJoinCase{"SELECT HC.ID, HW.ID FROM HC, HW WHERE HC.ID * 20 = HW.ID NOJOINOPTIMIZE", true, true},
        // Keys of every whole-number width, read from the inner records as
        // a scan hands them, the deleted ones passed over.
        TJoinCase{"SELECT HC.ID, HN.ID FROM HC, HN WHERE HC.K = HN.S NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HC.ID, HN.ID FROM HC, HN WHERE HC.K - 6 = HN.S NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HC.ID, HN.ID FROM HC, HN WHERE HC.K = HN.W NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HC.ID, HN.ID, HN.L FROM HC, HN WHERE HC.K = HN.L NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HC.ID, HN.ID FROM HC, HN WHERE HC.ID * 7 = HN.N NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HC.ID, HN.ID FROM HC LEFT JOIN HN ON HC.ID = HN.G AND HN.ID > 300 NOJOINOPTIMIZE", true,
                  false},
        TJoinCase{"SELECT HN.ID, HC.ID FROM HN, HC WHERE HN.G = HC.ID NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT X.ID, Y.ID, Y.S FROM HN X, HN Y WHERE X.S = Y.S AND X.ID < 40 NOJOINOPTIMIZE", true,
                  false},
        // A condition on every joined row that reads a memo of the inner
        // table: the blob is opened through the walk's copy of the row.
        TJoinCase{"SELECT HA.ID, HM.ID FROM HA, HM WHERE HA.G = HM.G AND (HM.M = 'memo 1' OR HA.ID > 50)", true,
                  false},
        // The inner rows hold only the columns the statement reads: every
        // place that reads one (select list, expressions, aggregates, the
        // per-row condition, the link onwards, GROUP BY, ORDER BY, an outer
        // join's null row) finds it.
        TJoinCase{"SELECT HA.ID, HB.ID, HB.S, HB.F, HB.D FROM HA, HB WHERE HA.G = HB.G NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HB.ID, HA.S, HA.D, HA.K FROM HA, HB WHERE HA.G = HB.G", true, false},
        TJoinCase{"SELECT HA.ID, HB.F * 2 + HB.ID, UPPER(HB.S) FROM HA, HB WHERE HA.G = HB.G NOJOINOPTIMIZE", true,
                  false},
        TJoinCase{"SELECT SUM(HB.F) AS S, MIN(HB.ID) AS L, MAX(HB.D) AS D, COUNT(*) AS N FROM HA, HB "
                  "WHERE HA.G = HB.G NOJOINOPTIMIZE",
                  true, false},
        TJoinCase{"SELECT HA.ID FROM HA, HB WHERE HA.G = HB.G AND (HB.F > 1 OR HA.ID > 50) NOJOINOPTIMIZE", true,
                  true},
        TJoinCase{"SELECT HA.ID, HC.ID FROM HA, HB, HC WHERE HA.G = HB.G AND HB.ID = HC.K NOJOINOPTIMIZE", true,
                  true},
        TJoinCase{"SELECT HB.S, COUNT(*) AS N FROM HA, HB WHERE HA.G = HB.G GROUP BY HB.S NOJOINOPTIMIZE", true,
                  false},
        TJoinCase{"SELECT HB.K, SUM(HB.F) AS S FROM HA, HB WHERE HA.G = HB.G GROUP BY HB.K HAVING SUM(HB.F) > 20 "
                  "NOJOINOPTIMIZE",
                  true, false},
        TJoinCase{"SELECT HA.ID, HB.F FROM HA, HB WHERE HA.G = HB.G ORDER BY HB.F, HA.ID NOJOINOPTIMIZE", true,
                  false},
        TJoinCase{"SELECT HA.ID, HB.S, HB.D FROM HA LEFT JOIN HB ON HA.G = HB.G AND HB.ID > 30 NOJOINOPTIMIZE", true,
                  false},
        TJoinCase{"SELECT * FROM HA, HB WHERE HA.G = HB.G NOJOINOPTIMIZE", true, false},
        // Served by an index, the outer rows visiting every inner row many
        // times over: the hash table gives the index's rows.
        TJoinCase{"SELECT HA.ID, HI.ID FROM HA, HI WHERE HA.K = HI.K NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HA.ID, HI.ID FROM HA, HI WHERE HA.K = HI.K", true, false},
        TJoinCase{"SELECT HA.ID, HX.ID FROM HA, HX WHERE HA.G = HX.G NOJOINOPTIMIZE", true, true},
        TJoinCase{"SELECT HX.ID, HA.ID FROM HX, HA WHERE HX.G = HA.G NOJOINOPTIMIZE", true, true},
        TJoinCase{"SELECT HA.ID, HX.ID, HX.K FROM HA JOIN HX ON HA.K = HX.K", true, false},
        TJoinCase{"SELECT HA.ID, HX.ID, HX.K FROM HA LEFT JOIN HX ON HA.K = HX.K", true, false},
        TJoinCase{"SELECT HA.ID, HX.ID FROM HA LEFT JOIN HX ON HA.G = HX.G AND HX.K > 2", true, true},
        TJoinCase{"SELECT HA.ID, HX.ID FROM HA RIGHT JOIN HX ON HA.G = HX.G AND HA.ID > 50", true, true},
        TJoinCase{"SELECT HA.ID, HX.ID FROM HA, HX WHERE HA.G = HX.G AND HX.ID > 5 NOJOINOPTIMIZE", true, true},
        TJoinCase{"SELECT HA.ID, HX.ID FROM HA, HX WHERE HA.G = HX.G AND HA.ID < HX.ID NOJOINOPTIMIZE", true, true},
        TJoinCase{"SELECT HA.ID, HX.ID, HC.ID FROM HA, HX, HC WHERE HA.G = HX.G AND HX.K = HC.G NOJOINOPTIMIZE",
                  true, true},
        TJoinCase{"SELECT HA.ID, HX.ID FROM HA, HX WHERE HA.S = HX.S NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HA.ID, HX.ID FROM HA, HX WHERE HA.F = HX.G NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HA.ID, HX.ID FROM HA, HX WHERE HA.K = HX.F NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HA.ID, HX.ID FROM HA, HX WHERE HA.D = HX.D NOJOINOPTIMIZE", true, false},
        TJoinCase{"SELECT HA.G, COUNT(*) AS N, SUM(HX.ID) AS S FROM HA, HX WHERE HA.G = HX.G GROUP BY HA.G "
                  "NOJOINOPTIMIZE",
                  true, true},
        TJoinCase{"SELECT X.ID, Y.ID FROM HX X, HX Y WHERE X.K = Y.K", true, false},
        // Served by an index for outer rows that visit a small part of the
        // inner table, by an expression of the inner table, by a language's
        // collation, or not a join condition at all: the nested loop as it
        // was.
        TJoinCase{"SELECT HA.ID, HX.ID FROM HA, HX WHERE HA.G = HX.G AND HA.ID = 3 NOJOINOPTIMIZE", false, true},
        TJoinCase{"SELECT HA.ID, HX.ID FROM HA, HX WHERE HA.G = HX.G AND HA.ID = 3 AND HX.ID > 10 NOJOINOPTIMIZE",
                  false, true},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.G = HB.G + 1 NOJOINOPTIMIZE", false, true},
        TJoinCase{"SELECT HA.ID, HL.ID FROM HA, HL WHERE HA.S = HL.S NOJOINOPTIMIZE", false, false},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE UPPER(HA.S) = UPPER(HB.S)", false, false},
        TJoinCase{"SELECT HA.ID, HB.ID FROM HA, HB WHERE HA.G = HB.G OR HA.K = HB.K", false, false}));

// What a hash table holds of each inner row: the record's size when every
// column is read or a column is read in a way not traced, else less.
struct THeldCase {
    const char* Sql;
    bool Packed;
};

TEST_F(TarnSqlSpeedHashJoin, HoldsOnlyTheColumnsTheStatementReads)
{
    const THeldCase cases[] = {
        {"SELECT HA.ID FROM HA, HB WHERE HA.G = HB.G NOJOINOPTIMIZE", true},
        {"SELECT SUM(HB.ID) AS S FROM HA, HB WHERE HA.G = HB.G NOJOINOPTIMIZE", true},
        {"SELECT HA.ID, HB.F * 2 FROM HA, HB WHERE HA.G = HB.G NOJOINOPTIMIZE", true},
        {"SELECT HA.ID, HB.ID, HB.K, HB.G, HB.S, HB.F, HB.D FROM HA, HB WHERE HA.G = HB.G NOJOINOPTIMIZE", false},
        {"SELECT * FROM HA, HB WHERE HA.G = HB.G NOJOINOPTIMIZE", false},
        // A memo is read through the record's blob reference.
        {"SELECT HA.ID, HM.ID FROM HA, HM WHERE HA.G = HM.G NOJOINOPTIMIZE", false},
    };
    for (const THeldCase& held : cases) {
        TLocalQueryStatement statement(Dbs->Db.Directory);
        Prepare(statement, held.Sql, true);
        statement.Execute();
        bool found = false;
        for (const auto& query : statement.Queries)
            for (const auto& table : query->SourceTables)
                if (table->HashRows) {
                    found = true;
                    EXPECT_EQ(table->HashRows->HeldRowSize() < table->RecordBuffer.size(), held.Packed) << held.Sql;
                }
        EXPECT_TRUE(found) << held.Sql;
    }
}

TEST_F(TarnSqlSpeedHashJoin, RunsAgainWithTheSameRows)
{
    // The second run starts from the join order the first one chose and
    // builds its hash table again.
    const std::string sql = "SELECT HA.ID, HB.ID, HC.ID FROM HA, HB, HC WHERE HA.G = HB.G AND HB.ID = HC.K";
    TLocalQueryStatement statement(Dbs->Db.Directory);
    Prepare(statement, sql, true);
    const TRows first = OrderedRows(*statement.Execute());
    EXPECT_TRUE(AnyHashed(statement));
    EXPECT_EQ(first, OrderedRows(*statement.Execute()));
    EXPECT_TRUE(AnyHashed(statement));
    TLocalQueryStatement nested(Dbs->Db.Directory);
    Prepare(nested, sql, false);
    nested.Execute();
    EXPECT_EQ(first, OrderedRows(*nested.Execute()));
}

TEST_F(TarnSqlSpeedHashJoin, InsertSelectCopiesTheInnerRowsItReads)
{
    // The copy takes the inner table's columns from the walk's current row,
    // the NULL keys and the left outer join's null rows included.
    Tarn("CREATE TABLE HT (ID INTEGER, K INTEGER, S CHAR(8))");
    for (const char* copy : {"INSERT INTO HT SELECT HA.ID, HB.K, HB.S FROM HA, HB WHERE HA.K = HB.K",
                             "INSERT INTO HT SELECT HA.ID, HB.K, HB.S FROM HA LEFT JOIN HB ON HA.G = HB.G AND HB.ID > 30"}) {
        TRows copied[2];
        for (const bool hashJoins : {true, false}) {
            Tarn("DELETE FROM HT");
            TLocalQueryStatement statement(Dbs->Db.Directory);
            Prepare(statement, copy, hashJoins);
            statement.Execute();
            EXPECT_EQ(AnyHashed(statement), hashJoins) << copy;
            copied[hashJoins] = Rows("SELECT ID, K, S FROM HT ORDER BY ID, K, S", true);
        }
        EXPECT_FALSE(copied[1].empty()) << copy;
        EXPECT_EQ(copied[1], copied[0]) << copy;
    }
}

} // namespace
} // namespace tarn::test::sqljoins
