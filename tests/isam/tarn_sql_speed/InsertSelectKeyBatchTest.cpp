// INSERT ... SELECT whose target keys wait in a key batch and go in a leaf
// at a time leaves the target as putting every key in by itself does: the
// same records in record order, the same entries in every index's order,
// the same count and error, and the same rows left by a key violation in
// the middle, in the statement's own transaction and in the caller's. The
// inspector finds the batch's files consistent. The appending cursor's
// record sets come out of a batch as appending one by one leaves them.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/sql/DataQuery.h"
#include "isam/tarn_filters/FilterTestSupport.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

// The records of a table in the order of one index (empty: record order),
// each as its record number and every column as text.
std::vector<std::string> RowsInOrder(TDatabase& db, const std::string& table, const std::string& index)
{
    return RecordsInIndexOrder(db, table, index, "\t", true);
}

class TarnSqlSpeedInsertKeyBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A: IDs ascending; K ascending with one repeat at row 250; B null
        // for the first rows, then ascending; C descending; N text whose
        // case changes but whose order without case ascends.
        Run("CREATE TABLE A (ID INTEGER, K INTEGER, B INTEGER, C INTEGER, N CHAR(12), PRIMARY KEY (ID))");
        Run("START TRANSACTION");
        for (int i = 1; i <= 600; ++i) {
            const int k = i == 250 ? 249 : i;
            char name[16];
            std::snprintf(name, sizeof name, i % 2 ? "key%05d" : "KEY%05d", i);
            Run("INSERT INTO A VALUES (" + std::to_string(i) + ", " + std::to_string(k) + ", " +
                (i <= 40 ? std::string("NULL") : std::to_string(i / 3)) + ", " + std::to_string(1000 - i) + ", '" +
                name + "')");
        }
        Run("COMMIT");
    }

    void Run(const std::string& sql)
    {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Options = Dbs.Options;
        statement.Prepare(sql);
        statement.Execute();
    }

    struct TOutcome {
        std::vector<std::vector<std::string>> Orders; // record order, then each index's
        int32_t RowsAffected = -1;
        std::string Error;
        bool operator==(const TOutcome& other) const = default;
    };
    // Makes the target D afresh, runs the statement (inside the caller's
    // transaction when asked: the rows before a failure stay there), and
    // reads D in record order and in each index's order.
    TOutcome Outcome(const std::vector<std::string>& target, const std::string& sql, bool batch, bool inTransaction,
                     const std::vector<std::string>& indexes, bool inspect)
    {
        Dbs.Options.BatchInsertKeys = batch;
        Run("DROP TABLE IF EXISTS D");
        for (const std::string& definition : target)
            Run(definition);
        TOutcome outcome;
        if (inTransaction)
            Run("START TRANSACTION");
        Dbs.RunInto(sql, outcome);
        if (inTransaction)
            Run("COMMIT");
        outcome.Orders.push_back(RowsInOrder(Dbs.Db, "D", ""));
        for (const std::string& index : indexes)
            outcome.Orders.push_back(RowsInOrder(Dbs.Db, "D", index));
        if (inspect) {
            const TCommandResult inspection = InspectTable(Dbs.Tables, "D");
            EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
        }
        return outcome;
    }

    TJoinDatabases Dbs;
};

const std::string MakeD = "CREATE TABLE D (ID INTEGER, K INTEGER, B INTEGER, C INTEGER, N CHAR(12)";

TEST_F(TarnSqlSpeedInsertKeyBatch, BatchedKeysEqualKeysPutInOneByOne)
{
    const std::vector<std::string> keyed = {MakeD + ", PRIMARY KEY (ID))", "CREATE INDEX D_B ON D (B)",
                                            "CREATE DESC INDEX D_C ON D (C)", "CREATE NOCASE INDEX D_N ON D (N)",
                                            "CREATE UNIQUE INDEX D_K ON D (K)"};
    const std::vector<std::string> indexes = {"D_B", "D_C", "D_N", "D_K"};
    std::vector<std::string> lowerHeld = keyed;
    lowerHeld.push_back("INSERT INTO D VALUES (-5, -5, NULL, 5000, 'aaa')");
    lowerHeld.push_back("INSERT INTO D VALUES (0, 0, 0, 4000, 'AAB')");
    std::vector<std::string> higherHeld = keyed;
    higherHeld.push_back("INSERT INTO D VALUES (100000, 100000, 100000, -100000, 'zzz')");
    std::vector<std::string> freedSlots = keyed;
    freedSlots.push_back("INSERT INTO D VALUES (-7, -7, -7, 7000, 'aa')");
    freedSlots.push_back("INSERT INTO D VALUES (-6, -6, -6, 6000, 'ab')");
    freedSlots.push_back("DELETE FROM D WHERE ID = -7");
    std::vector<std::string> compressed = {MakeD + ", PRIMARY KEY (ID) COMPRESS TRAILBYTE)",
                                           "CREATE INDEX D_B ON D (B)", "CREATE DESC INDEX D_C ON D (C)",
                                           "CREATE NOCASE INDEX D_N ON D (N)", "CREATE UNIQUE INDEX D_K ON D (K)"};
    std::vector<std::string> collated = keyed;
    collated[0] = MakeD + ", PRIMARY KEY (ID) LANGUAGE 'French (Standard)')";
    const std::vector<std::string> plain = {MakeD + ")"};
    // C falls below its minimum at row 501, while the keys before it wait.
    std::vector<std::string> bounded = keyed;
    bounded[0] = "CREATE TABLE D (ID INTEGER, K INTEGER, B INTEGER, C INTEGER MIN 500, N CHAR(12), PRIMARY KEY (ID))";
    struct TCase {
        const char* Name;
        const std::vector<std::string>* Target;
        const char* Sql;
        bool InTransaction;
        bool Fails;
        size_t Rows;
    };
    const TCase cases[] = {
        {"empty, streamed", &keyed, "INSERT INTO D SELECT * FROM A WHERE ID <> 250", false, false, 599},
        {"empty, small intervals", &keyed, "INSERT INTO D SELECT * FROM A WHERE ID <> 250 COMMIT INTERVAL 7", false,
         false, 599},
        {"empty, caller's transaction", &keyed, "INSERT INTO D SELECT * FROM A WHERE ID <> 250", true, false, 599},
        {"empty, result table first", &keyed, "INSERT INTO D SELECT * FROM A WHERE ID <> 250 ORDER BY ID", false,
         false, 599},
        {"empty, keys out of order", &keyed, "INSERT INTO D SELECT * FROM A WHERE ID <> 250 ORDER BY C", false, false,
         599},
        {"lower keys held", &lowerHeld, "INSERT INTO D SELECT * FROM A WHERE ID <> 250", false, false, 601},
        {"higher keys held", &higherHeld, "INSERT INTO D SELECT * FROM A WHERE ID <> 250", false, false, 600},
        {"freed slots", &freedSlots, "INSERT INTO D SELECT * FROM A WHERE ID <> 250", false, false, 600},
        {"compressed primary key", &compressed, "INSERT INTO D SELECT * FROM A WHERE ID <> 250", false, false, 599},
        {"collated table", &collated, "INSERT INTO D SELECT * FROM A WHERE ID <> 250", false, false, 599},
        {"no keyed index", &plain, "INSERT INTO D SELECT * FROM A", false, false, 600},
        // K repeats at row 250: the statement's own transaction leaves
        // nothing, or the rows of its commits, every 7 rows; inside the
        // caller's transaction the failed statement undoes its own rows.
        {"unique violation midway", &keyed, "INSERT INTO D SELECT * FROM A", false, true, 0},
        {"unique violation midway, intervals", &keyed, "INSERT INTO D SELECT * FROM A COMMIT INTERVAL 7", false, true,
         245},
        {"unique violation midway, caller's transaction", &keyed, "INSERT INTO D SELECT * FROM A", true, true, 0},
        {"unique violation midway, result table first", &keyed,
         "INSERT INTO D SELECT * FROM A ORDER BY ID COMMIT INTERVAL 7", false, true, 245},
        {"value check fails midway, caller's transaction", &bounded, "INSERT INTO D SELECT * FROM A WHERE ID <> 250",
         true, true, 0},
        {"value check fails midway, intervals", &bounded,
         "INSERT INTO D SELECT * FROM A WHERE ID <> 250 COMMIT INTERVAL 7", false, true, 497},
        {"duplicate of a waiting key", &keyed,
         "INSERT INTO D (ID, K, B, C, N) SELECT (ID + 1) / 2, ID, B, C, N FROM A", true, true, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::string>& orderedBy = c.Target == &plain ? std::vector<std::string>() : indexes;
        const TOutcome batched = Outcome(*c.Target, c.Sql, true, c.InTransaction, orderedBy, true);
        const TOutcome single = Outcome(*c.Target, c.Sql, false, c.InTransaction, orderedBy, false);
        EXPECT_TRUE(batched == single) << batched.Error << " / " << single.Error;
        EXPECT_EQ(batched.Error.empty(), !c.Fails) << batched.Error;
        ASSERT_FALSE(batched.Orders.empty());
        EXPECT_EQ(batched.Orders[0].size(), c.Rows);
        for (const auto& order : batched.Orders)
            EXPECT_EQ(order.size(), batched.Orders[0].size());
    }
}

TEST_F(TarnSqlSpeedInsertKeyBatch, ATableInsertedIntoItselfGetsEveryKey)
{
    std::vector<std::vector<std::string>> orders;
    for (const bool batch : {true, false}) {
        Dbs.Options.BatchInsertKeys = batch;
        Run("DROP TABLE IF EXISTS A2");
        Run("CREATE TABLE A2 (ID INTEGER, K INTEGER, B INTEGER, C INTEGER, N CHAR(12), PRIMARY KEY (ID))");
        Run("CREATE UNIQUE INDEX A2_K ON A2 (K)");
        Run("INSERT INTO A2 SELECT * FROM A WHERE ID <> 250");
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Options = Dbs.Options;
        statement.Prepare("INSERT INTO A2 (ID, K, B, C, N) SELECT ID + 1000, K + 1000, B, C, N FROM A2");
        statement.Execute();
        EXPECT_EQ(statement.RowsAffected, 599);
        orders.push_back(RowsInOrder(Dbs.Db, "A2", ""));
        orders.push_back(RowsInOrder(Dbs.Db, "A2", "A2_K"));
        if (batch) {
            const TCommandResult inspection = InspectTable(Dbs.Tables, "A2");
            EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
        }
    }
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_EQ(orders[0], orders[2]);
    EXPECT_EQ(orders[1], orders[3]);
    EXPECT_EQ(orders[0].size(), 1198u);
}

// The record sets of the appending cursor, whose upkeep for records whose
// keys wait may be put off to the batch's flush: what the cursor counts,
// walks and stands on afterwards is what single appends leave, in record
// order and key order, with a filter or a range watching, and with flushes
// (as commit intervals make) between the appends.
TEST_F(TarnSqlSpeedInsertKeyBatch, RecordSetsAfterABatchEqualThoseOfSingleAppends)
{
    struct TCase {
        const char* Name;
        uint8_t Index;
        const char* Filter;
        bool Range;
        int FlushEvery;
    };
    const TCase cases[] = {
        {"record order", 255, "", false, 0},
        {"record order, flushes", 255, "", false, 7},
        {"key order", 0, "", false, 0},
        {"key order, flushes", 0, "", false, 7},
        {"filtered", 0, "K > 120", false, 0},
        {"filtered, record order, flushes", 255, "K > 120", false, 7},
        {"range", 0, "", true, 0},
        {"range, flushes", 0, "", true, 7},
    };
    struct TSeen {
        int32_t Count = -1;
        int32_t Position = -1;
        int32_t Current = -1;
        std::vector<int32_t> Ids, IdsAfterAppend;
        bool operator==(const TSeen& other) const = default;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TSeen> seen;
        for (const bool batch : {true, false}) {
            Run("DROP TABLE IF EXISTS D");
            Run(MakeD + ", PRIMARY KEY (ID))");
            Run("INSERT INTO D VALUES (-5, -5, NULL, 5000, 'aaa')");
            Run("INSERT INTO D VALUES (-4, 500, NULL, 4000, 'aab')");
            auto cursor = Dbs.Db.Open("D");
            cursor->SetIndexNumber(c.Index);
            if (*c.Filter)
                cursor->ActivateFilter(AddTextFilter(*cursor, c.Filter));
            if (c.Range) {
                const std::vector<uint8_t> low = MakeRow(*cursor, {int64_t{-4}});
                const std::vector<uint8_t> high = MakeRow(*cursor, {int64_t{150}});
                cursor->SetRange(false, low.data(), 1, high.data(), 1);
            }
            // Counted once before, so that a count kept beside the record
            // sets is carried through the appends.
            TSeen outcome;
            outcome.Count = cursor->GetRecordCount();
            Dbs.Db.Directory.BeginTransaction();
            if (batch)
                cursor->BeginKeyBatch();
            std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
            for (int i = 1; i <= 200; ++i) {
                cursor->InitNewRecord(record.data());
                const int32_t values[] = {i, i, i / 3, 1000 - i};
                for (uint16_t f = 0; f < 4; ++f)
                    cursor->SetFieldValue(static_cast<uint16_t>(f + 1), record.data(), false, false, &values[f]);
                cursor->SetFieldValue(5, record.data(), false, false, "name");
                cursor->AppendRecord(record.data());
                if (c.FlushEvery && i % c.FlushEvery == 0)
                    cursor->FlushKeyBatch();
            }
            if (batch)
                cursor->EndKeyBatch();
            outcome.Count = cursor->GetRecordCount();
            outcome.Position = cursor->GetRecordNumber();
            outcome.Current = cursor->GetCurrentRecordId();
            Dbs.Db.Directory.CommitTransaction(true, false);
            outcome.IdsAfterAppend = ShownIds(*cursor);
            outcome.Ids = ShownIds(*Dbs.Db.Open("D"));
            seen.push_back(outcome);
        }
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(seen[0] == seen[1]) << seen[0].Count << " / " << seen[1].Count << ", " << seen[0].Position
                                        << " / " << seen[1].Position;
        EXPECT_EQ(seen[0].Ids.size(), 202u);
    }
}

// New records past the end are held by the range the transaction locks
// there, and marked in the session as a lock given back within the
// transaction: another session cannot take one before the commit; a cursor
// of this session can, and the commit releases it with the others (as it
// releases what a cursor locked and gave back inside the transaction).
TEST_F(TarnSqlSpeedInsertKeyBatch, AppendedRecordsAreHeldUntilTheirCommit)
{
    const int32_t probes[] = {1, 2, 300, 599};
    for (const bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "keys batched" : "keys one by one");
        Dbs.Options.BatchInsertKeys = batch;
        Run("DROP TABLE IF EXISTS D");
        Run(MakeD + ", PRIMARY KEY (ID))");
        TDatabase other(Dbs.Tables.Path());
        auto probe = other.Open("D");
        TDataFile& data = probe->Table->DataFile();
        Run("START TRANSACTION");
        Run("INSERT INTO D SELECT * FROM A WHERE ID <> 250");
        for (int32_t n : probes) {
            EXPECT_FALSE(data.LockRecord(n)) << n;
        }
        auto cursor = Dbs.Db.Open("D");
        EXPECT_NO_THROW(cursor->LockRecord(300));
        EXPECT_NO_THROW(cursor->LockRecord(2));
        EXPECT_NO_THROW(cursor->UnlockRecord(2));
        Run("COMMIT");
        for (int32_t n : probes) {
            EXPECT_TRUE(data.LockRecord(n)) << n;
            data.UnlockRecord(n);
        }
        cursor.reset();
    }
}

} // namespace
} // namespace tarn::test::sqljoins
