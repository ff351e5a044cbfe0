// Aggregates as a new user writes them: HAVING naming the select list's
// COUNT(*) again, and the one row of aggregates over no rows, whose counts
// are 0 in every form. Compared with sqlite3 where the dialects agree; the
// average of no rows is the engine's own 0.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

class NewUserWalkAggregates : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        // Customers 1 and 3 ordered twice or more, 2 and 4 once; 5 never.
        Dbs->Create({"ORDERS",
                     {"ID", "CUSTOMER_ID", "AMOUNT"},
                     {{1, 1, 40}, {2, 1, 70}, {3, 2, 500}, {4, 3, 10}, {5, 3, 20}, {6, 3, 30}, {7, 4, 90}}},
                    false);
        Dbs->Create({"CUSTOMERS", {"ID", "REGION"}, {{1, 10}, {2, 10}, {3, 20}, {4, 20}, {5, 30}}}, false);
        Dbs->Create({"BLANK", {"A", "B"}, {}}, false);
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }
    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_F(NewUserWalkAggregates, HavingNamesTheSelectListsAggregatesAsSqliteDoes)
{
    for (const char* sql : {
             "SELECT CUSTOMER_ID, COUNT(*) AS N FROM ORDERS GROUP BY CUSTOMER_ID HAVING COUNT(*) > 1",
             "SELECT CUSTOMER_ID, COUNT(*) FROM ORDERS GROUP BY CUSTOMER_ID HAVING COUNT(*) = 1",
             "SELECT CUSTOMER_ID, COUNT(*), SUM(AMOUNT) FROM ORDERS GROUP BY CUSTOMER_ID "
             "HAVING COUNT(*) > 1 AND SUM(AMOUNT) > 100",
             "SELECT CUSTOMER_ID, SUM(AMOUNT), COUNT(*) FROM ORDERS GROUP BY CUSTOMER_ID "
             "HAVING COUNT(*) >= 2 OR SUM(AMOUNT) > 400",
             "SELECT CUSTOMER_ID, COUNT(AMOUNT) FROM ORDERS GROUP BY CUSTOMER_ID HAVING COUNT(AMOUNT) > 2",
             "SELECT CUSTOMER_ID, SUM(AMOUNT) FROM ORDERS GROUP BY CUSTOMER_ID HAVING SUM(AMOUNT) > 100",
             "SELECT REGION, COUNT(*) FROM ORDERS, CUSTOMERS WHERE ORDERS.CUSTOMER_ID = CUSTOMERS.ID "
             "GROUP BY REGION HAVING COUNT(*) > 3",
         }) {
        SCOPED_TRACE(sql);
        const TRows rows = Dbs->Tarn(sql);
        EXPECT_EQ(rows, Dbs->Sqlite(sql));
        EXPECT_FALSE(rows.empty());
    }
}

TEST_F(NewUserWalkAggregates, HavingRefusesWhatTheSelectListDoesNotHold)
{
    struct TRefusal {
        const char* Sql;
        const char* Message;
    };
    for (const TRefusal& refusal : {
             TRefusal{"SELECT CUSTOMER_ID, SUM(AMOUNT) FROM ORDERS GROUP BY CUSTOMER_ID HAVING COUNT(*) > 1",
                      "Expression in HAVING clause not found in source columns"},
             // The star belongs to COUNT alone.
             TRefusal{"SELECT CUSTOMER_ID, COUNT(*) FROM ORDERS GROUP BY CUSTOMER_ID HAVING * > 1",
                      "* (all columns) symbol is not allowed in HAVING clause"},
             TRefusal{"SELECT CUSTOMER_ID, COUNT(*) FROM ORDERS GROUP BY CUSTOMER_ID HAVING SUM(*) > 1",
                      "* (all columns) symbol is not allowed in HAVING clause"},
         }) {
        SCOPED_TRACE(refusal.Sql);
        const TRows rows = Dbs->Tarn(refusal.Sql);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NE(rows.front().find(refusal.Message), std::string::npos) << rows.front();
    }
}

TEST_F(NewUserWalkAggregates, CountOverNoRowsIsZeroInEveryForm)
{
    // Where sqlite3 agrees: counts 0, the other aggregates NULL.
    for (const char* sql : {
             "SELECT COUNT(*) FROM ORDERS WHERE AMOUNT > 1000",
             "SELECT COUNT(*), SUM(AMOUNT) FROM ORDERS WHERE AMOUNT > 1000",
             "SELECT COUNT(AMOUNT) FROM ORDERS WHERE AMOUNT > 1000",
             "SELECT SUM(AMOUNT), COUNT(AMOUNT), MIN(AMOUNT), MAX(AMOUNT), COUNT(*) FROM ORDERS WHERE AMOUNT > 1000",
             "SELECT COUNT(AMOUNT + 1) FROM ORDERS WHERE AMOUNT > 1000",
             "SELECT COUNT(*), COUNT(A), SUM(B) FROM BLANK",
             "SELECT COUNT(*) FROM ORDERS, CUSTOMERS WHERE ORDERS.CUSTOMER_ID = CUSTOMERS.ID AND AMOUNT > 1000",
             "SELECT COUNT(REGION), MAX(AMOUNT) FROM ORDERS, CUSTOMERS "
             "WHERE ORDERS.CUSTOMER_ID = CUSTOMERS.ID AND AMOUNT > 1000",
         }) {
        SCOPED_TRACE(sql);
        const TRows rows = Dbs->Tarn(sql);
        EXPECT_EQ(rows, Dbs->Sqlite(sql));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.front().find("ERROR"), std::string::npos) << rows.front();
    }
    // The average of no rows is 0 here (sqlite3 says NULL); the count
    // beside it stays 0.
    const TRows rows = Dbs->Tarn("SELECT AVG(AMOUNT), COUNT(*), COUNT(AMOUNT) FROM ORDERS WHERE AMOUNT > 1000");
    ASSERT_EQ(rows.size(), 1u);
    // The row holds every column of the result table: the average's hidden
    // count comes last.
    EXPECT_EQ(rows.front().substr(0, 6), "0\t0\t0\t") << rows.front();
}

} // namespace
} // namespace tarn::test::sqljoins
