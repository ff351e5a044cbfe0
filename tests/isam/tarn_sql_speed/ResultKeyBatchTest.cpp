// A SELECT that writes its rows into its result (straight from the walk, or
// from its groups or its top rows) lets their keys wait and puts them into
// the result's indexes a leaf at a time when they are written, where each
// key found its leaf by itself; a result of a few rows is written as
// before. The result
// reads as it does when every key goes in with its row (the rows forwards
// and backwards, the count, where the statement leaves the cursor, a row
// found again by its record number), and its rows are those of sqlite3.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"
#include "isam/sql/ResultKeyBatch.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

constexpr int kRows = 3000;

struct TResultRead {
    TRows Forward, Backward;
    int32_t Count = -1;
    int32_t Position = -1;
    std::string Found;
    int64_t SingleKeyInserts = -1;
    bool operator==(const TResultRead& other) const
    {
        return Forward == other.Forward && Backward == other.Backward && Count == other.Count &&
               Position == other.Position && Found == other.Found;
    }
};

std::string RowText(TDataCursor& cursor, const uint8_t* record)
{
    std::string row;
    for (uint16_t n = 1; n <= cursor.FieldCount; ++n) {
        int32_t value = 0;
        bool isNull = false;
        cursor.GetFieldValue(n, record, isNull, &value);
        row += (n > 1 ? "\t" : "") + (isNull ? std::string("NULL") : std::to_string(value));
    }
    return row;
}

class TarnSqlSpeedResultKeyBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dbs.Create({"T", {"ID", "G", "V"}, {}}, false);
        auto cursor = Dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        Dbs.OracleOnly("BEGIN");
        for (int32_t i = 1; i <= kRows; ++i)
            Dbs.AppendBoth(*cursor, record, "T", {i, i % 41, i * 7919 % 997});
        Dbs.OracleOnly("COMMIT");
        cursor->CloseCursor();
    }

    TResultRead Read(const std::string& sql, bool batch, int32_t maxRows)
    {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Options = Dbs.Options;
        statement.Options.BatchInsertKeys = batch;
        statement.SetMaxRowCount(maxRows);
        statement.Prepare(sql);
        TDataCursor* result = statement.Execute();
        TResultRead read;
        if (!result)
            return read;
        read.Position = result->GetRecordNumber();
        read.Count = result->GetRecordCount();
        read.SingleKeyInserts = result->Table->IndexFile().GetStatistics().SingleKeyInserts;
        std::vector<uint8_t> record(std::max<size_t>(result->GetRecordSize(), result->RecordBufferSize));
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0)
            read.Forward.push_back(RowText(*result, record.data()));
        result->SetToEnd();
        while (result->GetPriorRecord(record.data()) == 0)
            read.Backward.push_back(RowText(*result, record.data()));
        if (read.Count > 2) {
            if (result->SetToRecNo(read.Count / 2) && result->GetCurRecord(record.data()) == 0)
                read.Found = RowText(*result, record.data());
        }
        return read;
    }

    TJoinDatabases Dbs;
};

TEST_F(TarnSqlSpeedResultKeyBatch, AResultWhoseKeysWaitedReadsAsOneWhoseKeysWentInOneByOne)
{
    struct TCase {
        const char* Sql;
        const char* SqliteSql;
        int32_t MaxRows;
    };
    const TCase cases[] = {
        {"SELECT ID, G, V FROM T", "SELECT ID, G, V FROM T", -1},
        {"SELECT ID, V FROM T WHERE G < 7", "SELECT ID, V FROM T WHERE G < 7", -1},
        {"SELECT ID, V FROM T ORDER BY V DESC, ID", "SELECT ID, V FROM T ORDER BY V DESC, ID", -1},
        {"SELECT ID, G FROM T WHERE V < 300", "SELECT ID, G FROM T WHERE V < 300 LIMIT 250", 250},
        {"SELECT G FROM T WHERE ID < 100 UNION SELECT V FROM T WHERE ID > 2900",
         "SELECT G FROM T WHERE ID < 100 UNION SELECT V FROM T WHERE ID > 2900", -1},
        {"SELECT ID FROM T WHERE ID < 0", "SELECT ID FROM T WHERE ID < 0", -1},
        {"SELECT ID, V FROM T WHERE ID <= 40", "SELECT ID, V FROM T WHERE ID <= 40", -1},
        {"SELECT G, COUNT(*), SUM(V) FROM T GROUP BY G", "SELECT G, COUNT(*), SUM(V) FROM T GROUP BY G", -1},
        {"SELECT ID, V FROM T ORDER BY V, ID TOP 100", "SELECT ID, V FROM T ORDER BY V, ID LIMIT 100", -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        const TResultRead batched = Read(c.Sql, true, c.MaxRows);
        const TResultRead single = Read(c.Sql, false, c.MaxRows);
        EXPECT_TRUE(batched == single) << batched.Count << " / " << single.Count << ", " << batched.Position << " / "
                                       << single.Position;
        // The order of a sorted result is the one the key-by-key result
        // gives, compared above.
        TRows expected = Dbs.Sqlite(c.SqliteSql), got = batched.Forward;
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(batched.Count, static_cast<int32_t>(expected.size()));
    }
    // Only the keys of the rows before the batch opens go in by themselves,
    // where every one did before.
    for (const char* sql : {"SELECT ID, G, V FROM T", "SELECT G, V, COUNT(*) FROM T GROUP BY G, V",
                            "SELECT ID, V FROM T ORDER BY V, ID TOP 500"}) {
        SCOPED_TRACE(sql);
        const TResultRead batched = Read(sql, true, -1);
        const TResultRead single = Read(sql, false, -1);
        EXPECT_LE(batched.SingleKeyInserts, TResultKeyBatch::BatchRows);
        EXPECT_GE(single.SingleKeyInserts, std::min(batched.Count, 500));
    }
}

} // namespace
} // namespace tarn::test::sqljoins
