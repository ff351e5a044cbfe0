// ORDER BY ... TOP n and DISTINCT give sqlite3's rows over random data with
// NULLs and duplicates. A bounded TOP turns rows away by their first sort
// column before it fills them, so the cases lead with whole numbers (nullable
// and not, from either table of a join), tie on that column at the cut, mix
// the directions, ask for no row, one, and more than there are, and lead with
// a text or an expression, which take the whole key. Ties fall to the row
// read first, which sqlite3 gives through ID (F's rows are written in ID
// order). Texts that differ only in case under a table language are one
// value to DISTINCT and compare equal to ORDER BY.
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

const std::vector<TDialects>& TopCases()
{
    static const std::vector<TDialects> cases = {
        {"SELECT ID, V FROM F ORDER BY V DESC, ID TOP 10", "SELECT ID, V FROM F ORDER BY V DESC, ID LIMIT 10", true},
        {"SELECT ID, V FROM F ORDER BY V, ID TOP 1", "SELECT ID, V FROM F ORDER BY V, ID LIMIT 1", true},
        {"SELECT ID, V FROM F ORDER BY V TOP 0", "SELECT ID, V FROM F ORDER BY V LIMIT 0", true},
        {"SELECT ID, V FROM F ORDER BY V DESC, ID TOP 100000",
         "SELECT ID, V FROM F ORDER BY V DESC, ID LIMIT 100000", true},
        // B has few values: the cut falls inside a run of ties.
        {"SELECT ID, B FROM F ORDER BY B TOP 7", "SELECT ID, B FROM F ORDER BY B, ID LIMIT 7", true},
        {"SELECT ID, B FROM F ORDER BY B DESC TOP 13", "SELECT ID, B FROM F ORDER BY B DESC, ID LIMIT 13", true},
        {"SELECT B, V, ID FROM F ORDER BY B DESC, V, ID TOP 9",
         "SELECT B, V, ID FROM F ORDER BY B DESC, V, ID LIMIT 9", true},
        {"SELECT ID, B, V FROM F ORDER BY B, V DESC TOP 11", "SELECT ID, B, V FROM F ORDER BY B, V DESC, ID LIMIT 11",
         true},
        // A holds NULLs: first going up, last going down.
        {"SELECT ID, A FROM F ORDER BY A TOP 12", "SELECT ID, A FROM F ORDER BY A, ID LIMIT 12", true},
        {"SELECT ID, A FROM F ORDER BY A DESC TOP 12", "SELECT ID, A FROM F ORDER BY A DESC NULLS LAST, ID LIMIT 12",
         true},
        {"SELECT ID, G FROM F WHERE B < 5 ORDER BY G DESC, ID TOP 6",
         "SELECT ID, G FROM F WHERE B < 5 ORDER BY G DESC NULLS LAST, ID LIMIT 6", true},
        // The first sort column is not the first selected, or comes from
        // the joined table.
        {"SELECT S, C, V, ID FROM F ORDER BY V, ID TOP 8", "SELECT S, C, V, ID FROM F ORDER BY V, ID LIMIT 8", true},
        {"SELECT F.ID, D.CAT FROM F, D WHERE F.G = D.ID ORDER BY D.CAT DESC, F.ID TOP 6",
         "SELECT F.ID, D.CAT FROM F, D WHERE F.G = D.ID ORDER BY D.CAT DESC, F.ID LIMIT 6", true},
        {"SELECT H.ID, F.V FROM H, F WHERE H.FID = F.ID ORDER BY F.V, H.ID TOP 5",
         "SELECT H.ID, F.V FROM H, F WHERE H.FID = F.ID ORDER BY F.V, H.ID LIMIT 5", true},
        // A text or an expression leads: the whole key decides.
        {"SELECT ID, S FROM F ORDER BY S DESC, ID TOP 9", "SELECT ID, S FROM F ORDER BY S DESC NULLS LAST, ID LIMIT 9",
         true},
        {"SELECT ID, V + B AS X FROM F ORDER BY X, ID TOP 7", "SELECT ID, V + B AS X FROM F ORDER BY X, ID LIMIT 7",
         true},
        {"SELECT ID, CAT FROM DE ORDER BY CAT TOP 3", "SELECT ID, CAT FROM DE ORDER BY CAT LIMIT 3", true},
        // No row asked for, through the sort and through the groups.
        {"SELECT ID, S FROM F ORDER BY S TOP 0", "SELECT ID, S FROM F ORDER BY S LIMIT 0", true},
        {"SELECT B, COUNT(*) FROM F GROUP BY B TOP 0", "SELECT B, COUNT(*) FROM F GROUP BY B LIMIT 0", true},
        {"SELECT DISTINCT B FROM F TOP 0", "SELECT DISTINCT B FROM F LIMIT 0", true},
    };
    return cases;
}

const std::vector<TDialects>& DistinctCases()
{
    static const std::vector<TDialects> cases = {
        {"SELECT DISTINCT A FROM F", "SELECT DISTINCT A FROM F"},
        {"SELECT DISTINCT B, G FROM F", "SELECT DISTINCT B, G FROM F"},
        {"SELECT DISTINCT A, B, G FROM F", "SELECT DISTINCT A, B, G FROM F"},
        {"SELECT DISTINCT S FROM F", "SELECT DISTINCT S FROM F"},
        {"SELECT DISTINCT G, S FROM F WHERE B < 10", "SELECT DISTINCT G, S FROM F WHERE B < 10"},
        {"SELECT DISTINCT D.CAT, F.B FROM F, D WHERE F.G = D.ID", "SELECT DISTINCT D.CAT, F.B FROM F, D WHERE F.G = D.ID"},
        {"SELECT DISTINCT CAT, NAME FROM DE", "SELECT DISTINCT CAT, NAME FROM DE"},
    };
    return cases;
}

class TarnSqlPlannerTopDistinct : public ::testing::TestWithParam<int> {};

TEST_P(TarnSqlPlannerTopDistinct, GivesSqlitesRows)
{
    // A round of the usual sizes, one where half of the nullable values are
    // NULL, and one with fewer rows than the larger TOPs ask for.
    const TShape shapes[] = {{}, {.NullPercent = 50, .BValues = 4}, {.FactRows = 9, .NullPercent = 30}};
    TDifferentialDatabases databases;
    databases.Load(shapes[GetParam()], 116u + static_cast<uint32_t>(GetParam()));
    for (const auto* cases : {&TopCases(), &DistinctCases()})
        for (const TDialects& statement : *cases) {
            const TRows tarn = databases.Tarn(statement.Tarn);
            const TRows sqlite = databases.Sqlite(statement.Sqlite);
            EXPECT_TRUE(SameAnswer(statement, tarn, sqlite))
                << statement.Tarn << "\n  tarn:    " << Shown(tarn) << "\n  sqlite3: " << Shown(sqlite);
        }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TarnSqlPlannerTopDistinct, ::testing::Values(0, 1, 2));

// Under a table language the heap keeps the rows the record sort puts
// first: the first n rows of the whole ORDER BY, ties (texts the language
// holds equal) to the row written first.
TEST(TarnSqlPlannerTopDistinctLanguage, HeapKeepsTheSortsFirstRows)
{
    TDifferentialDatabases databases;
    TLocalQueryStatement create(databases.Db.Directory);
    create.Prepare("CREATE TABLE L (ID INTEGER, N INTEGER, S CHAR(8), LANGUAGE 'German (Standard)')");
    create.Execute();
    const char* const texts[] = {"abc", "ABC", "Abc", "b", "B", "\xe4" "bc"};
    for (int i = 1; i <= 24; ++i) {
        TLocalQueryStatement insert(databases.Db.Directory);
        insert.Prepare("INSERT INTO L VALUES (" + std::to_string(i) + ", " + (i % 7 == 0 ? "NULL" : std::to_string(i % 4)) +
                       ", '" + texts[(i * 5) % 6] + "')");
        insert.Execute();
    }
    for (const char* order : {"S", "S DESC", "N DESC", "N, S DESC"})
        for (size_t n : {1u, 5u, 9u}) {
            TRows sorted = databases.Tarn(std::string("SELECT ID, N, S FROM L ORDER BY ") + order);
            ASSERT_EQ(sorted.size(), 24u);
            sorted.resize(n);
            EXPECT_EQ(databases.Tarn(std::string("SELECT ID, N, S FROM L ORDER BY ") + order + " TOP " +
                                     std::to_string(n)),
                      sorted)
                << order << " TOP " << n;
        }
}

} // namespace
} // namespace tarn::test::sqlplanner
