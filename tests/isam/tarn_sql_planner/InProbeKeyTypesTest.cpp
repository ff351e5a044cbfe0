// IN and NOT IN over a sub-select for every type its values can have, in
// SELECT, UPDATE and DELETE, with the outer column indexed (its keys looked
// up) and not (each row probed in the set, and each changed row tested
// again): the rows must be sqlite3's. The engine's rule where NULL meets
// NULL (a NULL equals a NULL) is asked of sqlite3 with IS, through EXISTS.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::RunForPlan;
using sqljoins::TJoinDatabases;

// The outer column's type and the sub-select column's, and the k-th value
// of a type as a literal both engines read alike.
struct TTypePair {
    const char* Outer;
    const char* Inner;
};

std::string Literal(const std::string& type, int k)
{
    char text[40];
    if (type == "DATE")
        std::snprintf(text, sizeof text, "'2021-02-%02d'", 1 + k % 28);
    else if (type == "TIME")
        std::snprintf(text, sizeof text, "'10:%02d:30'", k % 60);
    else if (type == "FLOAT")
        std::snprintf(text, sizeof text, "%d.25", k - 3);
    else if (type == "CHAR(8)")
        // Lower-case letters and digits: the language's "=" and sqlite3's
        // byte equality agree on them.
        std::snprintf(text, sizeof text, "'%s%d'", k % 2 ? "oel" : "mühle", k);
    else if (type == "LARGEINT")
        // Beyond 32 bits, so that a narrower read would find other values.
        std::snprintf(text, sizeof text, "%lld", k * 10000000000LL - 7);
    else if (type == "WORD")
        std::snprintf(text, sizeof text, "%d", 60000 + k);
    else
        std::snprintf(text, sizeof text, "%d", k - 5);
    return text;
}

// A of 150 rows (every eleventh X NULL, values 0..22), its working copy AW,
// and B of 45 rows whose Y takes values 0..28 (some A never holds) with
// duplicates; group 1 has no NULL, group 2 holds NULLs, no row is in group 9.
void MakeTables(TJoinDatabases& db, const TTypePair& types, bool indexed)
{
    const std::string language = std::string(types.Outer) == "CHAR(8)" ? ", LANGUAGE 'German (Standard)'" : "";
    for (const char* name : {"A", "AW"}) {
        db.Run(std::string("CREATE TABLE ") + name + " (ID INTEGER, X " + types.Outer + ", U INTEGER" + language + ")");
        db.OracleOnly(std::string("CREATE TABLE ") + name + " (ID INTEGER, X " + types.Outer + ", U INTEGER)");
        if (indexed)
            db.Both(std::string("CREATE INDEX ") + name + "_X ON " + name + " (X)");
    }
    db.Run(std::string("CREATE TABLE B (Y ") + types.Inner + ", G INTEGER" + language + ")");
    db.OracleOnly(std::string("CREATE TABLE B (Y ") + types.Inner + ", G INTEGER)");
    for (int i = 1; i <= 150; ++i)
        db.Both("INSERT INTO A VALUES (" + std::to_string(i) + ", " +
                (i % 11 == 0 ? std::string("NULL") : Literal(types.Outer, i % 23)) + ", " + std::to_string(i % 7) +
                ")");
    for (int i = 1; i <= 45; ++i) {
        const int group = i % 3;
        const bool isNull = group == 2 && i % 4 == 0;
        db.Both("INSERT INTO B VALUES (" + (isNull ? std::string("NULL") : Literal(types.Inner, i * 3 % 29)) + ", " +
                std::to_string(group) + ")");
    }
}

struct TInForm {
    std::string Engine;
    std::string Oracle;
};

// The predicate on table `outer` in both dialects.
TInForm InForm(const std::string& outer, const std::string& condition, bool negated)
{
    return {std::string("X ") + (negated ? "NOT IN" : "IN") + " (SELECT Y FROM B WHERE " + condition + ")",
            std::string(negated ? "NOT EXISTS" : "EXISTS") + " (SELECT 1 FROM B WHERE " + condition + " AND B.Y IS " +
                outer + ".X)"};
}

const TTypePair TypePairs[] = {
    {"SMALLINT", "SMALLINT"}, {"WORD", "WORD"},       {"INTEGER", "INTEGER"}, {"LARGEINT", "LARGEINT"},
    {"INTEGER", "SMALLINT"},  {"SMALLINT", "INTEGER"}, {"DATE", "DATE"},       {"TIME", "TIME"},
    {"FLOAT", "FLOAT"},       {"CHAR(8)", "CHAR(8)"},
};

const char* const Conditions[] = {"G = 1", "G = 2", "G = 9", "G < 3"};

TEST(TarnSqlPlannerInProbeKeyTypes, SelectUpdateDeleteAnswerAsSqlite)
{
    for (const TTypePair& types : TypePairs)
        for (const bool indexed : {false, true}) {
            TJoinDatabases db;
            MakeTables(db, types, indexed);
            const std::string context =
                std::string(types.Outer) + " IN " + types.Inner + (indexed ? ", indexed" : ", not indexed");
            for (const char* condition : Conditions)
                for (const bool negated : {false, true}) {
                    const TInForm in = InForm("A", condition, negated);
                    for (const std::string& tail : {std::string(), std::string(" OR U = 3")}) {
                        const std::string engine = "SELECT ID FROM A WHERE " + in.Engine + tail;
                        EXPECT_EQ(db.Tarn(engine), db.Sqlite("SELECT ID FROM A WHERE " + in.Oracle + tail))
                            << context << ": " << engine;
                    }
                    // Each change on a fresh copy; the second sets the very
                    // column the IN tests, so a changed row tested again
                    // must be decided on its new value.
                    const TInForm change = InForm("AW", condition, negated);
                    const struct {
                        std::string Engine, Oracle, Check;
                    } changes[] = {
                        {"UPDATE AW SET U = U + 10 WHERE " + change.Engine,
                         "UPDATE AW SET U = U + 10 WHERE " + change.Oracle, "SELECT ID, U FROM AW"},
                        {"UPDATE AW SET X = NULL WHERE " + change.Engine, "UPDATE AW SET X = NULL WHERE " + change.Oracle,
                         "SELECT ID FROM AW WHERE X IS NULL"},
                        {"UPDATE AW SET X = " + Literal(types.Outer, 4) + " WHERE " + change.Engine,
                         "UPDATE AW SET X = " + Literal(types.Outer, 4) + " WHERE " + change.Oracle,
                         "SELECT ID FROM AW WHERE X = " + Literal(types.Outer, 4)},
                        {"DELETE FROM AW WHERE " + change.Engine, "DELETE FROM AW WHERE " + change.Oracle,
                         "SELECT ID FROM AW"},
                    };
                    for (const auto& c : changes) {
                        db.Both("DELETE FROM AW");
                        db.Both("INSERT INTO AW SELECT * FROM A");
                        db.Run(c.Engine);
                        db.OracleOnly(c.Oracle);
                        EXPECT_EQ(db.Tarn(c.Check), db.Sqlite(c.Check)) << context << ": " << c.Engine;
                        const std::string after = "SELECT ID FROM AW WHERE " + change.Engine;
                        EXPECT_EQ(db.Tarn(after), db.Sqlite("SELECT ID FROM AW WHERE " + change.Oracle))
                            << context << ": " << c.Engine << ", then " << after;
                    }
                }
        }
}

// Without an index on the outer column every row is probed in the set; with
// one and few values, the values are looked up in it.
TEST(TarnSqlPlannerInProbeKeyTypes, PlanNamesTheWay)
{
    for (const TTypePair& types : TypePairs) {
        if (std::string(types.Outer) != types.Inner)
            continue;
        for (const bool indexed : {false, true}) {
            TJoinDatabases db;
            MakeTables(db, types, indexed);
            db.Both("INSERT INTO AW SELECT * FROM A");
            for (const char* sql : {"SELECT ID FROM A WHERE X IN (SELECT Y FROM B WHERE G = 1)",
                                    "UPDATE AW SET U = 1 WHERE X IN (SELECT Y FROM B WHERE G = 1)",
                                    "DELETE FROM AW WHERE X NOT IN (SELECT Y FROM B WHERE G = 1)"}) {
                const std::string plan = RunForPlan(db.Db.Directory, sql).Text();
                const std::string way =
                    !indexed ? "set probe"
                             : std::string(std::string(sql).find("NOT IN") != std::string::npos ? "anti-join"
                                                                                                 : "semi-join") +
                                   " through index";
                EXPECT_NE(plan.find(way), std::string::npos) << types.Outer << ": " << sql << "\n" << plan;
            }
        }
    }
}

} // namespace
} // namespace tarn::test::sqlplanner
