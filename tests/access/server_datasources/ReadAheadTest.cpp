// PostgreSQL: while the rows of one block are stored, the next block is on
// its way. Commands on the connection meanwhile (a transaction begun and
// committed, its status asked, another statement run) must neither lose nor
// reorder a row, and a reader that stops holds no transaction open.
#include "access/ServerSupport.h"
#include "platform/access/core/SqlDataSet.h"
#include "platform/db/Field.h"

#include <gtest/gtest.h>

namespace {

using tavix::test::ServerKind;

// Reads `count` rows from the current one, expecting the ids to run on from `first`.
void ExpectIds(tavix::access::TSqlQuery& query, int first, int count)
{
    for (int id = first; id < first + count; ++id, query.Next()) {
        ASSERT_FALSE(query.Eof()) << "ended before id " << id;
        ASSERT_EQ(query.FieldByName("id")->AsInteger(), id);
    }
}

std::string SessionState(const std::string& pid)
{
    return tavix::test::OracleQuery(ServerKind::PostgreSQL,
                                    "SELECT state FROM pg_stat_activity WHERE pid = " + pid);
}

TEST(ServerDatasourcesReadAhead, CommandsBetweenBlocksLoseNoRow)
{
    if (!tavix::test::ServerParams(ServerKind::PostgreSQL))
        GTEST_SKIP() << "PostgreSQL service not started";
    auto connection = tavix::test::ConnectTo(ServerKind::PostgreSQL);
    const std::string pid = connection->Query("SELECT pg_backend_pid()").at(0).at(0).AsString();
    const std::string sql = "SELECT g AS id, repeat('x', g % 50) AS pad FROM generate_series(1, 20000) g ORDER BY g";

    tavix::access::TSqlQuery query;
    query.SetConnection(connection);
    query.SetPacketRecords(100);
    query.SetSQL(sql);
    query.Open();
    ExpectIds(query, 1, 250);

    // The reader has stopped between blocks: nothing of its read is a
    // transaction, whether the block ahead has arrived or not.
    EXPECT_FALSE(connection->InTransaction());
    EXPECT_NE(SessionState(pid).rfind("idle in transaction", 0), 0u) << SessionState(pid);

    connection->StartTransaction();
    EXPECT_TRUE(connection->InTransaction());
    connection->Commit();
    EXPECT_FALSE(connection->InTransaction());
    ExpectIds(query, 251, 3000);

    // A second result on the same connection takes the first one's rest in
    // first; both read whole.
    tavix::access::TSqlQuery other;
    other.SetConnection(connection);
    other.SetPacketRecords(7);
    other.SetSQL(sql);
    other.Open();
    ExpectIds(other, 1, 20000);
    EXPECT_TRUE(other.Eof());
    ExpectIds(query, 3251, 20000 - 3250);
    EXPECT_TRUE(query.Eof());

    // Closed halfway with a block on its way, then read again from the start.
    query.Close();
    query.Open();
    ExpectIds(query, 1, 450);
    query.Close();
    query.Open();
    ExpectIds(query, 1, 20000);
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(SessionState(pid), "idle");
}

// Inside the user's own transaction the cursor is no holdable one; reading
// ahead must not outlive the transaction's end either.
TEST(ServerDatasourcesReadAhead, ReadsWholeInsideAUserTransaction)
{
    if (!tavix::test::ServerParams(ServerKind::PostgreSQL))
        GTEST_SKIP() << "PostgreSQL service not started";
    auto connection = tavix::test::ConnectTo(ServerKind::PostgreSQL);
    connection->StartTransaction();
    tavix::access::TSqlQuery query;
    query.SetConnection(connection);
    query.SetPacketRecords(64);
    query.SetSQL("SELECT g AS id FROM generate_series(1, 5000) g ORDER BY g");
    query.Open();
    ExpectIds(query, 1, 5000);
    EXPECT_TRUE(query.Eof());
    EXPECT_TRUE(connection->InTransaction());
    query.Close();
    connection->Commit();
    EXPECT_FALSE(connection->InTransaction());
}

// A row that fails further down a result read inside the user's
// transaction must not fail that transaction before the reader comes to it:
// the COMMIT would then undo the user's work while reporting success.
TEST(ServerDatasourcesReadAhead, AFailingRowNotYetReadLeavesTheUsersTransactionWhole)
{
    if (!tavix::test::ServerParams(ServerKind::PostgreSQL))
        GTEST_SKIP() << "PostgreSQL service not started";
    auto connection = tavix::test::ConnectTo(ServerKind::PostgreSQL);
    connection->ExecSQL("DROP TABLE IF EXISTS read_ahead_work");
    connection->ExecSQL("CREATE TABLE read_ahead_work (id integer)");
    connection->StartTransaction();
    connection->ExecSQL("INSERT INTO read_ahead_work VALUES (1)");
    {
        tavix::access::TSqlQuery query;
        query.SetConnection(connection);
        query.SetPacketRecords(100);
        // Row 300 divides by zero.
        query.SetSQL("SELECT g AS id, 1 / (g - 300) AS q FROM generate_series(1, 1000) g");
        query.Open();
        ExpectIds(query, 1, 150);
        query.Close();
    }
    connection->Commit();
    EXPECT_EQ(tavix::test::OracleQuery(ServerKind::PostgreSQL, "SELECT count(*) FROM read_ahead_work"), "1");
    connection->ExecSQL("DROP TABLE read_ahead_work");
}

} // namespace
