// A link that finds its inner row by a unique key hands the walk that row
// where the inner cursor holds it, instead of copying it into the table's
// record buffer for every outer row; a miss of a left outer join still
// reads as the null row of the buffer. The rows stay sqlite3's.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/Record.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/SourceTable.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

class TarnSqlPlannerJoinLookupInPlace : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        Dbs->Both("CREATE TABLE BIG (ID INTEGER, V INTEGER, PRIMARY KEY (ID))");
        Dbs->Both("CREATE TABLE SMALL (SID INTEGER, BID INTEGER)");
        Dbs->Run("START TRANSACTION");
        for (int i = 1; i <= 400; ++i)
            Dbs->Both("INSERT INTO BIG VALUES (" + std::to_string(i) + ", " + std::to_string(i * 3 % 17) + ")");
        // Keys beyond 400 find no row.
        for (int i = 1; i <= 20; ++i)
            Dbs->Both("INSERT INTO SMALL VALUES (" + std::to_string(i) + ", " + std::to_string(i * 29) + ")");
        Dbs->Run("COMMIT");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }

    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_P(TarnSqlPlannerJoinLookupInPlace, ReadsTheFoundRowWhereTheCursorHoldsIt)
{
    const std::string sql = GetParam();
    TLocalQueryStatement statement(Dbs->Db.Directory);
    statement.SetMaxRowCount(-1);
    statement.Prepare(sql);
    TDataQuery& query = *statement.Queries.front();
    int looked = 0, inPlace = 0, nullRows = 0;
    query.RowSink = [&](const uint8_t*) {
        for (const auto& table : query.SourceTables) {
            if (!table->LookupRows)
                continue;
            ++looked;
            if (table->AtEnd)
                nullRows += table->Row() == table->RecordBuffer.data() ? 1 : 0;
            else
                inPlace += table->Row() == table->DataCursor->CurrentRecord->Data() ? 1 : 0;
        }
    };
    statement.Execute();
    EXPECT_GT(looked, 0) << "no look-up served the join";
    EXPECT_GT(inPlace, 0);
    EXPECT_EQ(inPlace + nullRows, looked);
    EXPECT_EQ(Dbs->Tarn(sql), Dbs->Sqlite(sql));
}

INSTANTIATE_TEST_SUITE_P(TarnSqlPlannerCases, TarnSqlPlannerJoinLookupInPlace,
                         ::testing::Values("SELECT SMALL.SID, BIG.V FROM SMALL, BIG WHERE SMALL.BID = BIG.ID",
                                           "SELECT SMALL.SID, BIG.V FROM SMALL LEFT JOIN BIG ON SMALL.BID = BIG.ID"));

} // namespace
} // namespace tarn::test::sqljoins
