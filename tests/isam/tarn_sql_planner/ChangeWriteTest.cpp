// UPDATE and DELETE of many rows against sqlite3 over random data with NULLs
// and duplicates: key and non-key columns, NULLs set and tested, IN and NOT
// IN over sub-selects, each run in the statement's own transaction (with
// its own interval and with intervals of a few rows) and inside the
// caller's transaction; afterwards the rows agree, every index holds
// exactly the records in its key's order, and the inspector finds the
// files sound. A unique key broken part-way keeps what each kind of
// transaction promises: the intervals committed before the failing row stay,
// a caller's transaction goes on without any of the statement's rows.
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tarn::test::sqlplanner {
namespace {

struct TChange {
    const char* Tarn;
    const char* Sqlite; // nullptr: the same text
};

const TChange Changes[] = {
    {"UPDATE FW SET V = V + 1", nullptr},
    {"UPDATE FW SET A = A + 100 WHERE B < 7", nullptr},
    {"UPDATE FW SET A = NULL, B = B + 1 WHERE V > 300", nullptr},
    {"UPDATE FW SET S = 'zz' WHERE A IS NULL", nullptr},
    {"UPDATE FW SET B = V - B, C = 'c' + C WHERE G IS NOT NULL", "UPDATE FW SET B = V - B, C = 'c' || C WHERE G IS NOT NULL"},
    {"UPDATE FW SET ID = ID + 1 WHERE A > 10", nullptr},
    {"UPDATE FW SET V = V * 2 WHERE ID IN (SELECT FID FROM H WHERE W < 20)", nullptr},
    {"UPDATE FW SET A = A - 1 WHERE A IN (SELECT CAT FROM D)", nullptr},
    // The engine's NOT IN holds for a NULL on its left (its filters invert
    // the IN set); sqlite3 is told so.
    {"UPDATE FW SET B = 0 WHERE G NOT IN (SELECT ID FROM D WHERE CAT < 3)",
     "UPDATE FW SET B = 0 WHERE G IS NULL OR G NOT IN (SELECT ID FROM D WHERE CAT < 3)"},
    {"DELETE FROM FW", nullptr},
    {"DELETE FROM FW WHERE B = 3", nullptr},
    {"DELETE FROM FW WHERE A IS NULL OR V < 0", nullptr},
    {"DELETE FROM FW WHERE ID IN (SELECT FID FROM H WHERE W > 30)", nullptr},
    {"DELETE FROM FW WHERE A NOT IN (SELECT CAT FROM D)", "DELETE FROM FW WHERE A IS NULL OR A NOT IN (SELECT CAT FROM D)"},
    {"DELETE FROM FW WHERE G IN (SELECT ID FROM DE)", nullptr},
};

// How the statement runs: its own transaction with the session's interval,
// its own with an interval of a few rows, or inside the caller's.
enum class TRunKind { OwnTransaction, ShortIntervals, CallersTransaction };

class TarnSqlPlannerChangeWrite : public ::testing::Test {
protected:
    void RunTarn(const std::string& sql, TRunKind kind)
    {
        if (kind == TRunKind::CallersTransaction)
            ExpectNoError(Dbs.Tarn("START TRANSACTION"), "START TRANSACTION");
        ExpectNoError(Dbs.Tarn(kind == TRunKind::ShortIntervals ? sql + " COMMIT INTERVAL 7" : sql), sql);
        if (kind == TRunKind::CallersTransaction)
            ExpectNoError(Dbs.Tarn("COMMIT"), "COMMIT");
    }

    static void ExpectNoError(const TRows& rows, const std::string& sql)
    {
        if (!rows.empty() && rows.front().starts_with("ERROR"))
            ADD_FAILURE() << sql << ": " << rows.front();
    }

    // Every index of FW walks the records record order shows, each once,
    // in its key's order; the inspector agrees.
    void ExpectIndexesSound()
    {
        const std::vector<std::string> records = Walk(255, nullptr);
        std::vector<std::string> sorted = records;
        std::sort(sorted.begin(), sorted.end());
        for (const char* index : {"FWA", "FWB"}) {
            std::vector<std::string> rows = Walk(0, index);
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, sorted) << index;
        }
        std::vector<std::string> primary = Walk(0, nullptr);
        std::sort(primary.begin(), primary.end());
        EXPECT_EQ(primary, sorted) << "primary";
        const TCommandResult inspected = InspectTable(Dbs.Tables, "FW");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
    }

    // The rows through one index (or record order), as "ID A B"; checks the
    // index's key ascends (NULLs first) on the way.
    std::vector<std::string> Walk(int indexNumber, const char* indexName)
    {
        auto cursor = Dbs.Db.Open("FW");
        if (indexName)
            cursor->SetIndexName(indexName);
        else
            cursor->SetIndexNumber(static_cast<uint8_t>(indexNumber));
        const int keyField = !indexName ? 1 : std::string(indexName) == "FWA" ? 2 : 3;
        std::vector<std::string> rows;
        std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
        bool started = false;
        bool lastNull = true;
        int32_t last = 0;
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) {
            std::string row;
            int32_t key = 0;
            bool keyNull = false;
            for (uint16_t n = 1; n <= 3; ++n) {
                int32_t value = 0;
                bool isNull = false;
                cursor->GetFieldValue(n, record.data(), isNull, &value);
                row += (n > 1 ? " " : "") + (isNull ? std::string("NULL") : std::to_string(value));
                if (n == keyField) {
                    key = value;
                    keyNull = isNull;
                }
            }
            if (indexNumber != 255 || indexName) {
                const bool ordered = !started || lastNull || (!keyNull && key >= last);
                EXPECT_TRUE(ordered) << (indexName ? indexName : "primary") << " out of order at " << row;
                started = true;
                lastNull = keyNull;
                last = key;
            }
            rows.push_back(row);
        }
        return rows;
    }

    void ExpectSameRows(const std::string& what)
    {
        const TRows tarn = Dbs.Tarn("SELECT * FROM FW ORDER BY ID");
        const TRows sqlite = Dbs.Sqlite("SELECT * FROM FW ORDER BY ID");
        EXPECT_EQ(tarn, sqlite) << what;
    }

    TDifferentialDatabases Dbs;
};

TEST_F(TarnSqlPlannerChangeWrite, EveryFormAgreesWithSqliteInEveryKindOfTransaction)
{
    TShape shape;
    shape.FactRows = 400;
    Dbs.Load(shape, 116);
    for (const TRunKind kind : {TRunKind::OwnTransaction, TRunKind::ShortIntervals, TRunKind::CallersTransaction})
        for (const TChange& change : Changes) {
            const std::string what = std::string(change.Tarn) + " (run " + std::to_string(static_cast<int>(kind)) + ")";
            SCOPED_TRACE(what);
            Dbs.ResetWorkingCopies();
            RunTarn(change.Tarn, kind);
            char* error = nullptr;
            ASSERT_EQ(sqlite3_exec(Dbs.Oracle, change.Sqlite ? change.Sqlite : change.Tarn, nullptr, nullptr, &error),
                      SQLITE_OK)
                << (error ? error : "");
            ExpectSameRows(what);
            ExpectIndexesSound();
            if (HasFailure())
                return;
        }
}

TEST_F(TarnSqlPlannerChangeWrite, AnEmptyTableChangesNothing)
{
    TShape shape;
    shape.FactRows = 0;
    Dbs.Load(shape, 7);
    for (const TChange& change : Changes) {
        SCOPED_TRACE(change.Tarn);
        RunTarn(change.Tarn, TRunKind::ShortIntervals);
        ExpectSameRows(change.Tarn);
    }
    ExpectIndexesSound();
}

// U: K unique, K = ID but for row 60, whose K is 1045: adding 1000 to every
// K in record order breaks the key at the 45th row.
class TarnSqlPlannerChangeWriteUnique : public TarnSqlPlannerChangeWrite {
protected:
    void SetUp() override
    {
        Dbs.Both("CREATE TABLE U (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY (ID))");
        Dbs.Both("CREATE UNIQUE INDEX UK ON U (K)");
        Dbs.Tarn("START TRANSACTION");
        for (int i = 1; i <= 100; ++i)
            Dbs.Both("INSERT INTO U VALUES (" + std::to_string(i) + ", " + std::to_string(i == 60 ? 1045 : i) + ", 0)");
        Dbs.Tarn("COMMIT");
    }

    // K per ID.
    std::map<int, int> Keys()
    {
        std::map<int, int> keys;
        for (const std::string& row : Dbs.Tarn("SELECT ID, K FROM U ORDER BY ID")) {
            const size_t tab = row.find('\t');
            keys[std::stoi(row.substr(0, tab))] = std::stoi(row.substr(tab + 1));
        }
        return keys;
    }

    static std::map<int, int> KeysWithFirstChanged(int changed)
    {
        std::map<int, int> keys;
        for (int i = 1; i <= 100; ++i)
            keys[i] = (i == 60 ? 1045 : i) + (i <= changed ? 1000 : 0);
        return keys;
    }

    void ExpectUniqueIndexSound()
    {
        auto cursor = Dbs.Db.Open("U");
        cursor->SetIndexName("UK");
        std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
        int32_t last = INT32_MIN;
        int count = 0;
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) {
            int32_t key = 0;
            bool isNull = false;
            cursor->GetFieldValue(2, record.data(), isNull, &key);
            EXPECT_GT(key, last);
            last = key;
            ++count;
        }
        EXPECT_EQ(count, 100);
        const TCommandResult inspected = InspectTable(Dbs.Tables, "U");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
    }
};

TEST_F(TarnSqlPlannerChangeWriteUnique, OwnTransactionKeepsTheIntervalsCommittedBeforeTheBrokenKey)
{
    const TRows answer = Dbs.Tarn("UPDATE U SET K = K + 1000 COMMIT INTERVAL 10");
    ASSERT_FALSE(answer.empty());
    EXPECT_TRUE(answer.front().starts_with("ERROR")) << answer.front();
    // Rows 1 to 40 in four finished intervals; 41 to 44 went back with the
    // failing one.
    EXPECT_EQ(Keys(), KeysWithFirstChanged(40));
    ExpectUniqueIndexSound();
}

TEST_F(TarnSqlPlannerChangeWriteUnique, OwnTransactionOfOneIntervalChangesNothingLikeSqlite)
{
    const TRows answer = Dbs.Tarn("UPDATE U SET K = K + 1000");
    ASSERT_FALSE(answer.empty());
    EXPECT_TRUE(answer.front().starts_with("ERROR")) << answer.front();
    EXPECT_NE(Dbs.Sqlite("UPDATE U SET K = K + 1000").front().find("ERROR"), std::string::npos);
    EXPECT_EQ(Keys(), KeysWithFirstChanged(0));
    EXPECT_EQ(Dbs.Tarn("SELECT * FROM U ORDER BY ID"), Dbs.Sqlite("SELECT * FROM U ORDER BY ID"));
    ExpectUniqueIndexSound();
}

TEST_F(TarnSqlPlannerChangeWriteUnique, CallersTransactionGoesOnWithoutTheStatementsRows)
{
    ExpectNoError(Dbs.Tarn("START TRANSACTION"), "START TRANSACTION");
    ExpectNoError(Dbs.Tarn("UPDATE U SET V = 5 WHERE ID = 3"), "first UPDATE");
    const TRows answer = Dbs.Tarn("UPDATE U SET K = K + 1000");
    ASSERT_FALSE(answer.empty());
    EXPECT_TRUE(answer.front().starts_with("ERROR")) << answer.front();
    ExpectNoError(Dbs.Tarn("DELETE FROM U WHERE ID = 100"), "DELETE after the failure");
    ExpectNoError(Dbs.Tarn("COMMIT"), "COMMIT");
    std::map<int, int> expected = KeysWithFirstChanged(0);
    expected.erase(100);
    EXPECT_EQ(Keys(), expected);
    EXPECT_EQ(Dbs.Tarn("SELECT V FROM U WHERE ID = 3"), TRows{"5"});
}

} // namespace
} // namespace tarn::test::sqlplanner
