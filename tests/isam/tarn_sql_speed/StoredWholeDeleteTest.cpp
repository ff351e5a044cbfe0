// DELETE ... WHERE column op constant on a whole-number column no index
// serves tests each row on the column's stored bytes instead of through the
// evaluator. Each statement runs on one table as written and on a twin
// written as (column + 0), which always takes the evaluator: the rows
// deleted, the records left, every index's walk and count, and an error
// midway must match, and the inspector must find the table consistent. The
// columns hold NULLs and both limits of their widths, and the constants lie
// at, inside and beyond them, on either side of the operator.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/base/EngineErrors.h"
#include "isam/tarn_filters/FilterTestSupport.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

constexpr int kRows = 1200;

std::string Value(int i, int every, const std::vector<std::string>& limits, int64_t spread)
{
    if (i % every == 0)
        return "NULL";
    if (i % 50 < static_cast<int>(limits.size()))
        return limits[static_cast<size_t>(i % 50)];
    return std::to_string((int64_t{i} * 7919 % 2001 - 1000) * spread);
}

// The record ids in an index's order (record order for an empty name), and
// the table's count last.
std::vector<int32_t> Walk(TDatabase& db, const std::string& table, const std::string& index)
{
    auto cursor = db.Open(table);
    if (index.empty())
        cursor->SetIndexNumber(255);
    else
        cursor->SetIndexName(index);
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0)
        ids.push_back(TDataCursor::GetBufferRecordId(record.data()));
    ids.push_back(cursor->GetRecordCount());
    return ids;
}

class TarnSqlSpeedStoredWholeDelete : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dbs.Run("CREATE TABLE SEED (ID INTEGER, I INTEGER, S SMALLINT, L LARGEINT, PAD CHAR(40), PRIMARY KEY (ID))");
        const std::vector<std::string> ints = {"2147483647", "-2147483648", "0", "-1"};
        const std::vector<std::string> smalls = {"32767", "-32768", "0", "1"};
        const std::vector<std::string> larges = {"9223372036854775807", "-9223372036854775807", "0", "2147483648"};
        for (int i = 1; i <= kRows; ++i)
            Dbs.Run("INSERT INTO SEED VALUES (" + std::to_string(i) + ", " + Value(i, 7, ints, 1000) + ", " +
                    Value(i, 9, smalls, 10) + ", " + Value(i, 11, larges, 100000000) + ", 'row" +
                    std::to_string(i * 31 % kRows) + "')");
    }

    void Fill(const std::string& table)
    {
        Dbs.Run("CREATE TABLE " + table +
                " (ID INTEGER, I INTEGER, S SMALLINT, L LARGEINT, PAD CHAR(40), PRIMARY KEY (ID))");
        Dbs.Run("CREATE INDEX " + table + "_PAD ON " + table + " (PAD)");
        Dbs.Run("INSERT INTO " + table + " SELECT * FROM SEED");
    }

    // The rows deleted or the error, then every walk.
    std::pair<std::string, std::vector<std::vector<int32_t>>> Delete(const std::string& table,
                                                                       const std::string& where)
    {
        std::string outcome;
        try {
            TLocalQueryStatement statement(Dbs.Db.Directory);
            statement.Prepare("DELETE FROM " + table + " WHERE " + where);
            statement.Execute();
            outcome = std::to_string(statement.RowsAffected);
        } catch (const ETarnEngineError& error) {
            outcome = "ERROR " + std::to_string(error.ErrorCode) + " " + error.ErrorExtra;
        }
        return {outcome, {Walk(Dbs.Db, table, ""), Walk(Dbs.Db, table, table + "_PAD")}};
    }

    TJoinDatabases Dbs;
};

TEST_F(TarnSqlSpeedStoredWholeDelete, AStoredTestDeletesTheEvaluatorsRows)
{
    struct TColumn {
        const char* Name;
        std::vector<std::string> Constants;
    };
    const TColumn columns[] = {
        {"I", {"0", "2147483647", "-2147483648", "-500000", "3000000000"}},
        {"S", {"0", "32767", "-32768", "100000", "-70000"}},
        {"L", {"0", "9223372036854775807", "-9223372036854775807", "2147483648", "-30000000000"}},
    };
    const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
    int run = 0;
    for (const TColumn& column : columns)
        for (const char* op : ops)
            for (const std::string& constant : column.Constants)
                for (const bool columnLeft : {true, false}) {
                    const std::string c = column.Name;
                    const std::string stored = columnLeft ? c + " " + op + " " + constant
                                                          : constant + " " + op + " " + c;
                    const std::string general = columnLeft ? "(" + c + " + 0) " + op + " " + constant
                                                           : constant + " " + op + " (" + c + " + 0)";
                    SCOPED_TRACE(stored);
                    const std::string a = "A" + std::to_string(run), b = "B" + std::to_string(run);
                    ++run;
                    Fill(a);
                    Fill(b);
                    const auto fast = Delete(a, stored);
                    const auto slow = Delete(b, general);
                    EXPECT_EQ(fast.first, slow.first);
                    EXPECT_TRUE(fast.second == slow.second) << "the walks differ";
                    if (run % 9 == 0) {
                        const TCommandResult inspection = InspectTable(Dbs.Tables, a);
                        EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
                    }
                    Dbs.Run("DROP TABLE " + a);
                    Dbs.Run("DROP TABLE " + b);
                }
}

// A row another cursor holds stops the statement midway with the lock
// error: both forms leave the same rows.
TEST_F(TarnSqlSpeedStoredWholeDelete, ARowHeldElsewhereStopsBothFormsAlike)
{
    for (const bool transaction : {false, true}) {
        SCOPED_TRACE(transaction ? "in a transaction" : "alone");
        std::vector<std::vector<std::vector<int32_t>>> walks;
        std::vector<std::string> outcomes;
        for (const char* where : {"I <> 5", "(I + 0) <> 5"}) {
            const std::string table = walks.empty() ? "HA" : "HB";
            Fill(table);
            if (transaction)
                Dbs.Run("START TRANSACTION");
            auto other = Dbs.Db.Open(table);
            std::vector<uint8_t> record(other->RecordBufferSize);
            other->SetToBegin();
            for (int i = 1; i <= 700; ++i)
                ASSERT_EQ(other->GetNextRecord(record.data()), 0);
            ASSERT_EQ(other->GetCurRecord(record.data(), true), 0);
            auto outcome = Delete(table, where);
            if (transaction)
                Dbs.Run("ROLLBACK");
            other->CloseCursor();
            outcome.second = {Walk(Dbs.Db, table, ""), Walk(Dbs.Db, table, table + "_PAD")};
            EXPECT_EQ(outcome.first.rfind("ERROR " + std::to_string(TARN_RECLOCKFAILED) + " ", 0), 0u)
                << outcome.first;
            outcomes.push_back(outcome.first.substr(0, outcome.first.find(' ', 6)));
            walks.push_back(outcome.second);
            const TCommandResult inspection = InspectTable(Dbs.Tables, table);
            EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
            Dbs.Run("DROP TABLE " + table);
        }
        EXPECT_EQ(outcomes[0], outcomes[1]);
        EXPECT_TRUE(walks[0] == walks[1]) << "the walks differ";
    }
}

} // namespace
} // namespace tarn::test::sqljoins
