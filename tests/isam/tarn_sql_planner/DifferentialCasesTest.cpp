// The corners of each statement kind the planner chooses a way for, on
// tables small enough to read: NULL keys on either side, duplicate partners,
// empty tables, sub-selects that hold NULL or nothing, groups of NULLs, ties
// at a TOP cut, ranges that hold nothing or everything, a change that moves
// the indexed value it is read by. Each runs as written and with
// NOJOINOPTIMIZE, against sqlite3 with the engine's NULL rules spelt out.
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include <gtest/gtest.h>

namespace tarn::test::sqlplanner {
namespace {

enum class TAnswer {
    Rows,        // rows in any order
    Ordered,     // rows in the statement's order
    TiedKey,     // ORDER BY ... TOP with ties at the cut: the first column's sequence
    ChangesLW,   // the statement changes LW: its rows afterwards
    ChangesX,    // the statement fills X: its rows afterwards
};

struct TCase {
    const char* Tarn;
    const char* Sqlite; // nullptr: the same text
    TAnswer Answer;
};

// L and R share keys 2 (twice on each side) and NULL; R has a partner for V
// 400 whose K is NULL; Z is empty; R is indexed on K and W, RN holds R's rows
// without an index; T3 links R.W to a third table; LW is the working copy of L.
const char* const kSetup[] = {
    "CREATE TABLE L (ID INTEGER, K INTEGER, V INTEGER, S CHAR(8), PRIMARY KEY (ID))",
    "CREATE INDEX LK ON L (K)",
    "CREATE TABLE LW (ID INTEGER, K INTEGER, V INTEGER, S CHAR(8), PRIMARY KEY (ID))",
    "CREATE INDEX LWK ON LW (K)",
    "CREATE INDEX LWV ON LW (V)",
    "CREATE TABLE R (ID INTEGER, K INTEGER, W INTEGER, PRIMARY KEY (ID))",
    "CREATE INDEX RK ON R (K)",
    "CREATE INDEX RW ON R (W)",
    "CREATE TABLE RN (ID INTEGER, K INTEGER, W INTEGER)",
    "CREATE TABLE Z (ID INTEGER, K INTEGER, W INTEGER, PRIMARY KEY (ID))",
    "CREATE TABLE T3 (W INTEGER, NAME CHAR(8))",
    "CREATE TABLE X (ID INTEGER, N INTEGER, T CHAR(40))",
    "INSERT INTO L VALUES (1, 1, 10, 'ab')",
    "INSERT INTO L VALUES (2, 2, 20, 'b1')",
    "INSERT INTO L VALUES (3, 2, 21, NULL)",
    "INSERT INTO L VALUES (4, NULL, 30, 'c')",
    "INSERT INTO L VALUES (5, 4, NULL, 'ab')",
    "INSERT INTO L VALUES (6, 5, 400, 'd2')",
    "INSERT INTO L VALUES (7, 7, 20, 'b1')",
    "INSERT INTO R VALUES (1, 2, 200)",
    "INSERT INTO R VALUES (2, 3, 300)",
    "INSERT INTO R VALUES (3, NULL, 400)",
    "INSERT INTO R VALUES (4, 2, 201)",
    "INSERT INTO R VALUES (5, 7, NULL)",
    "INSERT INTO RN SELECT * FROM R",
    "INSERT INTO T3 VALUES (200, 'x')",
    "INSERT INTO T3 VALUES (400, 'y')",
    "INSERT INTO T3 VALUES (400, 'z')",
};

const TCase kCases[] = {
    // IN and NOT IN with a sub-select: a NULL value finds a NULL in the
    // sub-select; an empty sub-select finds nothing.
    {"SELECT L.ID FROM L WHERE L.K IN (SELECT R.K FROM R)",
     "SELECT L.ID FROM L WHERE EXISTS (SELECT 1 FROM R WHERE R.K IS L.K)", TAnswer::Rows},
    {"SELECT L.ID FROM L WHERE L.K NOT IN (SELECT R.K FROM R)",
     "SELECT L.ID FROM L WHERE NOT EXISTS (SELECT 1 FROM R WHERE R.K IS L.K)", TAnswer::Rows},
    {"SELECT L.ID FROM L WHERE L.K IN (SELECT RN.K FROM RN)",
     "SELECT L.ID FROM L WHERE EXISTS (SELECT 1 FROM RN WHERE RN.K IS L.K)", TAnswer::Rows},
    {"SELECT L.ID FROM L WHERE L.K NOT IN (SELECT R.K FROM R WHERE R.K IS NOT NULL)",
     "SELECT L.ID FROM L WHERE L.K IS NULL OR L.K NOT IN (SELECT R.K FROM R WHERE R.K IS NOT NULL)", TAnswer::Rows},
    {"SELECT L.ID FROM L WHERE L.K IN (SELECT Z.K FROM Z)", "SELECT L.ID FROM L WHERE 0", TAnswer::Rows},
    {"SELECT L.ID FROM L WHERE L.K NOT IN (SELECT Z.K FROM Z)", "SELECT L.ID FROM L", TAnswer::Rows},
    {"SELECT L.ID FROM L WHERE L.K IN (SELECT R.K FROM R WHERE R.W > 1000)", "SELECT L.ID FROM L WHERE 0",
     TAnswer::Rows},
    {"SELECT L.ID FROM L WHERE L.V IN (SELECT R.W FROM R) OR L.K = 1",
     "SELECT L.ID FROM L WHERE EXISTS (SELECT 1 FROM R WHERE R.W IS L.V) OR L.K = 1", TAnswer::Rows},
    {"SELECT L.ID FROM L WHERE L.K IN (SELECT L.K FROM L WHERE L.V > 20)",
     "SELECT L.ID FROM L WHERE EXISTS (SELECT 1 FROM L AS L2 WHERE L2.V > 20 AND L2.K IS L.K)", TAnswer::Rows},
    {"SELECT COUNT(*) AS N, SUM(L.V) AS S FROM L WHERE L.K IN (SELECT R.K FROM R WHERE R.W >= 200)",
     "SELECT COUNT(*), SUM(L.V) FROM L WHERE EXISTS (SELECT 1 FROM R WHERE R.W >= 200 AND R.K IS L.K)",
     TAnswer::Rows},
    {"UPDATE LW SET V = V + 1000 WHERE K IN (SELECT R.K FROM R WHERE R.W < 300)",
     "UPDATE LW SET V = V + 1000 WHERE EXISTS (SELECT 1 FROM R WHERE R.W < 300 AND R.K IS LW.K)", TAnswer::ChangesLW},
    {"UPDATE LW SET K = 99 WHERE K IN (SELECT R.K FROM R)",
     "UPDATE LW SET K = 99 WHERE EXISTS (SELECT 1 FROM R WHERE R.K IS LW.K)", TAnswer::ChangesLW},
    {"DELETE FROM LW WHERE K NOT IN (SELECT R.K FROM R)",
     "DELETE FROM LW WHERE NOT EXISTS (SELECT 1 FROM R WHERE R.K IS LW.K)", TAnswer::ChangesLW},
    {"DELETE FROM LW WHERE V IN (SELECT Z.W FROM Z)", "DELETE FROM LW WHERE 0", TAnswer::ChangesLW},
    {"DELETE FROM LW WHERE V NOT IN (SELECT Z.W FROM Z)", "DELETE FROM LW", TAnswer::ChangesLW},

    // Inner joins: duplicate partners multiply, an empty table empties the
    // join in any order, three tables in every order.
    {"SELECT L.ID, R.ID FROM L, R WHERE L.K = R.K AND L.K IS NOT NULL", nullptr, TAnswer::Rows},
    {"SELECT L.ID, R.ID FROM R, L WHERE R.K = L.K AND R.K IS NOT NULL", nullptr, TAnswer::Rows},
    {"SELECT L.ID, RN.ID FROM L JOIN RN ON L.K = RN.K WHERE RN.K IS NOT NULL", nullptr, TAnswer::Rows},
    {"SELECT L.ID, R.ID FROM L, R, Z WHERE L.K = R.K AND Z.K = R.K", nullptr, TAnswer::Rows},
    {"SELECT L.ID, R.ID FROM Z, R, L WHERE L.K = R.K AND Z.K = R.K", nullptr, TAnswer::Rows},
    {"SELECT L.ID, R.ID, T3.NAME FROM L, R, T3 WHERE L.V = R.W AND R.W = T3.W", nullptr, TAnswer::Rows},
    {"SELECT L.ID, R.ID, T3.NAME FROM T3, L, R WHERE L.V = R.W AND R.W = T3.W", nullptr, TAnswer::Rows},
    {"SELECT L.ID, R.ID, T3.NAME FROM R, T3, L WHERE R.W = T3.W AND L.V = R.W", nullptr, TAnswer::Rows},
    {"SELECT L.ID, R.ID, T3.NAME FROM T3 JOIN R ON T3.W = R.W JOIN L ON R.W = L.V", nullptr, TAnswer::Rows},
    {"SELECT L.ID, R.ID, T3.NAME, RN.ID FROM L, R, T3, RN WHERE L.V = R.W AND R.W = T3.W AND RN.ID = R.ID",
     nullptr, TAnswer::Rows},
    {"SELECT L.ID, R.ID, T3.NAME, RN.ID FROM RN, T3, R, L WHERE L.V = R.W AND R.W = T3.W AND RN.ID = R.ID",
     nullptr, TAnswer::Rows},
    {"SELECT T3.NAME, COUNT(*) AS N, SUM(L.V) AS S FROM L, R, T3 WHERE L.V = R.W AND R.W = T3.W GROUP BY T3.NAME",
     "SELECT T3.NAME, COUNT(*), SUM(L.V) FROM L, R, T3 WHERE L.V = R.W AND R.W = T3.W GROUP BY T3.NAME",
     TAnswer::Rows},

    // A join's NULL key finds the other side's NULL keys, as NULL = NULL
    // holds; in an inner join as in an outer one.
    {"SELECT L.ID, R.ID FROM L, R WHERE L.K = R.K", "SELECT L.ID, R.ID FROM L, R WHERE L.K IS R.K", TAnswer::Rows},
    {"SELECT L.ID, R.ID FROM R, L WHERE L.V = R.W", "SELECT L.ID, R.ID FROM R, L WHERE L.V IS R.W", TAnswer::Rows},
    {"SELECT L.ID, RN.ID FROM L JOIN RN ON RN.W = L.V", "SELECT L.ID, RN.ID FROM L JOIN RN ON RN.W IS L.V",
     TAnswer::Rows},

    // Outer joins: the rows without a partner, a partner whose own key is
    // NULL (a partner all the same), an empty inner table, RIGHT JOIN.
    {"SELECT L.ID, R.ID FROM L LEFT JOIN R ON L.K = R.K WHERE R.ID IS NULL",
     "SELECT L.ID, R.ID FROM L LEFT JOIN R ON L.K IS R.K WHERE R.ID IS NULL", TAnswer::Rows},
    {"SELECT L.ID, R.ID FROM L LEFT JOIN R ON L.V = R.W WHERE R.K IS NULL",
     "SELECT L.ID, R.ID FROM L LEFT JOIN R ON L.V IS R.W WHERE R.K IS NULL", TAnswer::Rows},
    {"SELECT L.ID, RN.ID FROM L LEFT JOIN RN ON L.V = RN.W WHERE RN.ID IS NULL",
     "SELECT L.ID, RN.ID FROM L LEFT JOIN RN ON L.V IS RN.W WHERE RN.ID IS NULL", TAnswer::Rows},
    {"SELECT L.ID, R.ID FROM L LEFT JOIN R ON L.K = R.K WHERE L.K IS NOT NULL", nullptr, TAnswer::Rows},
    {"SELECT L.ID, Z.ID FROM L LEFT JOIN Z ON L.K = Z.K WHERE Z.ID IS NULL", nullptr, TAnswer::Rows},
    {"SELECT L.ID, R.ID FROM R RIGHT JOIN L ON R.W = L.V WHERE R.ID IS NULL",
     "SELECT L.ID, R.ID FROM R RIGHT JOIN L ON R.W IS L.V WHERE R.ID IS NULL", TAnswer::Rows},
    {"SELECT R.ID, L.ID FROM R LEFT JOIN L ON R.W = L.V WHERE L.ID IS NULL",
     "SELECT R.ID, L.ID FROM R LEFT JOIN L ON R.W IS L.V WHERE L.ID IS NULL", TAnswer::Rows},
    {"SELECT L.ID, R.ID, T3.NAME FROM L JOIN R ON L.V = R.W LEFT JOIN T3 ON R.W = T3.W WHERE T3.W IS NULL",
     "SELECT L.ID, R.ID, T3.NAME FROM L JOIN R ON L.V IS R.W LEFT JOIN T3 ON R.W = T3.W WHERE T3.W IS NULL",
     TAnswer::Rows},
    {"SELECT L.ID, R.ID, T3.NAME FROM L LEFT JOIN R ON L.V = R.W LEFT JOIN T3 ON R.W = T3.W",
     "SELECT L.ID, R.ID, T3.NAME FROM L LEFT JOIN R ON L.V IS R.W LEFT JOIN T3 ON R.W = T3.W", TAnswer::Rows},

    // DISTINCT: NULLs are one value; nothing from nothing.
    {"SELECT DISTINCT L.K FROM L", nullptr, TAnswer::Rows},
    {"SELECT DISTINCT L.S, L.V FROM L", nullptr, TAnswer::Rows},
    {"SELECT DISTINCT Z.K FROM Z", nullptr, TAnswer::Rows},
    {"SELECT DISTINCT L.K, R.W FROM L, R WHERE L.K = R.K AND L.K IS NOT NULL", nullptr, TAnswer::Rows},

    // GROUP BY with HAVING: a NULL group, HAVING that keeps nothing, groups of
    // an empty table, a group whose values are all NULL.
    {"SELECT L.K, COUNT(*) AS N, SUM(L.V) AS S FROM L GROUP BY L.K",
     "SELECT L.K, COUNT(*), SUM(L.V) FROM L GROUP BY L.K", TAnswer::Rows},
    {"SELECT L.K, COUNT(*) AS N FROM L GROUP BY L.K HAVING COUNT(*) > 1",
     "SELECT L.K, COUNT(*) FROM L GROUP BY L.K HAVING COUNT(*) > 1", TAnswer::Rows},
    {"SELECT L.K, SUM(L.V) AS S FROM L GROUP BY L.K HAVING SUM(L.V) > 10000",
     "SELECT L.K, SUM(L.V) FROM L GROUP BY L.K HAVING SUM(L.V) > 10000", TAnswer::Rows},
    {"SELECT Z.K, COUNT(*) AS N FROM Z GROUP BY Z.K", "SELECT Z.K, COUNT(*) FROM Z GROUP BY Z.K", TAnswer::Rows},
    {"SELECT L.S, MAX(L.V) AS M, MIN(L.K) AS K FROM L GROUP BY L.S HAVING MAX(L.V) < 1000",
     "SELECT L.S, MAX(L.V), MIN(L.K) FROM L GROUP BY L.S HAVING MAX(L.V) < 1000", TAnswer::Rows},
    {"SELECT L.K, L.S, COUNT(*) AS N FROM L GROUP BY L.K, L.S", "SELECT L.K, L.S, COUNT(*) FROM L GROUP BY L.K, L.S",
     TAnswer::Rows},

    // Aggregates of expressions: NULL operands drop out, nothing sums to NULL,
    // a one-table COUNT(*) of nothing is 0, AVG of nothing or of NULLs is 0.
    {"SELECT SUM(L.V * 2 + L.K) AS A, MIN(L.V - L.K) AS B, MAX(L.K * L.K) AS C FROM L WHERE L.K = 2",
     "SELECT SUM(L.V * 2 + L.K), MIN(L.V - L.K), MAX(L.K * L.K) FROM L WHERE L.K = 2", TAnswer::Rows},
    {"SELECT SUM(L.V + L.K) AS A, SUM(L.V / 4) AS B FROM L", "SELECT SUM(L.V + L.K), SUM(L.V / 4.0) FROM L",
     TAnswer::Rows},
    {"SELECT COUNT(*) AS N, SUM(L.V) AS S, MAX(L.V * 2) AS M FROM L WHERE L.K = 100",
     "SELECT COUNT(*), SUM(L.V), MAX(L.V * 2) FROM L WHERE L.K = 100", TAnswer::Rows},
    {"SELECT AVG(L.V) AS A FROM L WHERE L.K = 4", "SELECT COALESCE(AVG(L.V), 0) FROM L WHERE L.K = 4", TAnswer::Rows},
    {"SELECT AVG(L.V) AS A FROM L WHERE L.K = 100", "SELECT COALESCE(AVG(L.V), 0) FROM L WHERE L.K = 100",
     TAnswer::Rows},
    {"SELECT SUM(IF(L.K > 2 THEN L.V ELSE 0 - L.V)) AS A FROM L",
     "SELECT SUM(CASE WHEN L.K > 2 THEN L.V ELSE 0 - L.V END) FROM L", TAnswer::Rows},

    // ORDER BY ... TOP: NULL first going up and last going down, TOP beyond
    // the rows, ties at the cut (only the keys' sequence is defined).
    {"SELECT L.K, L.ID FROM L ORDER BY L.K, L.ID TOP 3", "SELECT L.K, L.ID FROM L ORDER BY L.K, L.ID LIMIT 3",
     TAnswer::Ordered},
    {"SELECT L.K, L.ID FROM L ORDER BY L.K DESC, L.ID TOP 100",
     "SELECT L.K, L.ID FROM L ORDER BY L.K DESC, L.ID LIMIT 100", TAnswer::Ordered},
    {"SELECT L.S, L.ID FROM L ORDER BY L.S, L.ID DESC TOP 4", "SELECT L.S, L.ID FROM L ORDER BY L.S, L.ID DESC LIMIT 4",
     TAnswer::Ordered},
    {"SELECT L.V, L.ID FROM L ORDER BY L.V TOP 3", "SELECT L.V, L.ID FROM L ORDER BY L.V LIMIT 3", TAnswer::TiedKey},
    {"SELECT L.K, L.ID FROM L ORDER BY L.K DESC TOP 4", "SELECT L.K, L.ID FROM L ORDER BY L.K DESC LIMIT 4",
     TAnswer::TiedKey},
    {"SELECT Z.K, Z.ID FROM Z ORDER BY Z.K TOP 5", "SELECT Z.K, Z.ID FROM Z ORDER BY Z.K LIMIT 5", TAnswer::Ordered},
    {"SELECT L.ID, R.W FROM L, R WHERE L.K = R.K AND L.K IS NOT NULL ORDER BY R.W DESC, L.ID TOP 2",
     "SELECT L.ID, R.W FROM L, R WHERE L.K = R.K AND L.K IS NOT NULL ORDER BY R.W DESC, L.ID LIMIT 2",
     TAnswer::Ordered},

    // INSERT ... SELECT: arithmetic with NULL, text functions, nothing from
    // an empty table, rows of a join.
    {"INSERT INTO X (ID, N, T) SELECT L.ID, L.V * 2 - L.K, UPPER(L.S) + '-' + SUBSTRING(L.S FROM 2 FOR 1) FROM L "
     "WHERE L.S IS NOT NULL",
     "INSERT INTO X (ID, N, T) SELECT L.ID, L.V * 2 - L.K, upper(L.S) || '-' || substr(L.S, 2, 1) FROM L "
     "WHERE L.S IS NOT NULL",
     TAnswer::ChangesX},
    {"INSERT INTO X (ID, N, T) SELECT Z.ID, Z.K, 'z' FROM Z", nullptr, TAnswer::ChangesX},
    {"INSERT INTO X (ID, N, T) SELECT L.ID, R.W, T3.NAME FROM L, R, T3 WHERE L.V = R.W AND R.W = T3.W", nullptr,
     TAnswer::ChangesX},

    // A bare NULL in the select list: a column of NULLs in every way a
    // result table is made, and stored as NULL by INSERT ... SELECT.
    {"SELECT L.ID, NULL FROM L", nullptr, TAnswer::Rows},
    {"SELECT DISTINCT L.K, NULL AS N FROM L", "SELECT DISTINCT L.K, NULL FROM L", TAnswer::Rows},
    {"SELECT L.ID, NULL FROM L ORDER BY L.ID DESC", nullptr, TAnswer::Ordered},
    {"SELECT L.ID, NULL, R.ID FROM L, R WHERE L.K = R.K AND L.K IS NOT NULL", nullptr, TAnswer::Rows},
    {"INSERT INTO X (ID, N, T) SELECT L.ID, NULL, NULL FROM L", nullptr, TAnswer::ChangesX},
    {"INSERT INTO X SELECT L.ID, NULL, L.S FROM L WHERE L.V > 20", nullptr, TAnswer::ChangesX},

    // DELETE and UPDATE by ranges: nothing, everything, one key, and a
    // change of the indexed value the range is read by.
    {"DELETE FROM LW WHERE K BETWEEN 50 AND 60", nullptr, TAnswer::ChangesLW},
    {"DELETE FROM LW WHERE ID BETWEEN 0 AND 100", nullptr, TAnswer::ChangesLW},
    {"DELETE FROM LW WHERE K BETWEEN 2 AND 2", nullptr, TAnswer::ChangesLW},
    {"DELETE FROM LW WHERE V >= 20 AND V < 400", nullptr, TAnswer::ChangesLW},
    {"UPDATE LW SET K = K + 1 WHERE K >= 1", nullptr, TAnswer::ChangesLW},
    {"UPDATE LW SET K = K - 1 WHERE K <= 5", nullptr, TAnswer::ChangesLW},
    {"UPDATE LW SET V = V + 100 WHERE V BETWEEN 10 AND 300", nullptr, TAnswer::ChangesLW},
    {"UPDATE LW SET ID = ID + 100 WHERE ID >= 3", nullptr, TAnswer::ChangesLW},
    {"UPDATE LW SET K = NULL WHERE K > 1 AND K < 5", nullptr, TAnswer::ChangesLW},
};

TEST(TarnSqlPlannerDifferentialCases, EachCornerGivesTheOraclesAnswer)
{
    TDifferentialDatabases databases;
    for (const char* sql : kSetup)
        databases.Both(sql);
    const auto reset = [&] {
        databases.Both("DELETE FROM LW");
        databases.Both("INSERT INTO LW SELECT * FROM L");
        databases.Both("DELETE FROM X");
    };
    for (const TCase& c : kCases) {
        TDialects made{c.Tarn, c.Sqlite ? c.Sqlite : c.Tarn};
        made.Ordered = c.Answer == TAnswer::Ordered;
        made.KeyColumns = c.Answer == TAnswer::TiedKey ? 1 : 0;
        const bool changes = c.Answer == TAnswer::ChangesLW || c.Answer == TAnswer::ChangesX;
        std::vector<TDialects> runs{made};
        if (!made.Tarn.starts_with("INSERT"))
            runs.push_back(WrittenOrder(made));
        for (TDialects statement : runs) {
            if (changes)
                reset();
            TRows tarn = databases.Tarn(statement.Tarn);
            TRows sqlite = databases.Sqlite(statement.Sqlite);
            if (changes && tarn.empty() && sqlite.empty()) {
                const std::string all = c.Answer == TAnswer::ChangesLW ? "SELECT * FROM LW" : "SELECT * FROM X";
                tarn = databases.Tarn(all);
                sqlite = databases.Sqlite(all);
                statement.Ordered = false;
            }
            EXPECT_TRUE(SameAnswer(statement, tarn, sqlite))
                << statement.Tarn << "\n  engine  " << Shown(tarn) << "\n  sqlite3 " << Shown(sqlite);
        }
    }
}

// NULL has no type of its own; its result column is a one-character text,
// so that it unites with a text column of another UNION part.
TEST(TarnSqlPlannerDifferentialCases, BareNullColumnIsOneCharacterText)
{
    TDifferentialDatabases databases;
    for (const char* sql : kSetup)
        databases.Both(sql);
    TLocalQueryStatement statement(databases.Db.Directory);
    statement.Prepare("SELECT L.ID, NULL AS N FROM L");
    TDataCursor* result = statement.Execute();
    ASSERT_NE(result, nullptr);
    const TFieldDescriptor& column = result->TableField(2);
    EXPECT_EQ(column.DataType, TEngineDataType::edtString);
    EXPECT_EQ(column.DeclaredSize, 1);

    const TDialects united{"SELECT L.ID, NULL FROM L WHERE L.ID < 3 UNION SELECT T3.W, T3.NAME FROM T3",
                           "SELECT L.ID, NULL FROM L WHERE L.ID < 3 UNION SELECT T3.W, T3.NAME FROM T3"};
    const TRows tarn = databases.Tarn(united.Tarn);
    const TRows sqlite = databases.Sqlite(united.Sqlite);
    EXPECT_TRUE(SameAnswer(united, tarn, sqlite)) << "engine  " << Shown(tarn) << "\n  sqlite3 " << Shown(sqlite);
}

} // namespace
} // namespace tarn::test::sqlplanner
