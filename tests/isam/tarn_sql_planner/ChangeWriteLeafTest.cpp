// A long DELETE takes its keys out of each index a leaf at a time, and a
// deleted record's live key in "Sys Deleted" waits with them. Tables of a
// few thousand rows, so that every index has many leaves and each leaf loses
// many keys at once: halves, most of the table, a few, all of it, through
// record order and through an index, with intervals of a few rows, of some
// hundred and the session's own, and inside a caller's transaction. Each
// run is checked against sqlite3, every index walks exactly the records in
// its key's order, the counts an index keeps answer range counts as sqlite3
// does, and the inspector finds the files sound. Then a unique key after
// such a DELETE in one transaction (the removals waiting in the batch must
// be seen by the keys that follow), and writers ended at each of their
// writes, which leave whole intervals only.
#include "isam/tarn_sql_planner/DifferentialSupport.h"
#include "isam/tarn_sql_planner/KilledWriter.h"
#include "support/FaultyFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tarn::test::sqlplanner {
namespace {

constexpr int LeafRows = 2400;

// Row i of L: K one of 50 (many duplicates per leaf), B = 2i (unique), P
// the parity, V spread over 0..999 apart from the key, S a short text.
std::string LeafRow(int i)
{
    const char* words[] = {"apple", "berry", "cherry", "damson", "elder"};
    return "(" + std::to_string(i) + ", " + std::to_string(i * 7 % 50) + ", " + std::to_string(2 * i) + ", " +
           std::to_string(i % 2) + ", " + std::to_string(i * 7919 % 1000) + ", '" + words[i * 13 % 5] +
           std::to_string(i % 97) + "')";
}

struct TLeafDelete {
    const char* Tarn;
    const char* Sqlite; // nullptr: the same text
};

const TLeafDelete Deletes[] = {
    {"DELETE FROM L WHERE V < 500", nullptr},
    {"DELETE FROM L WHERE V < 930", nullptr},
    {"DELETE FROM L WHERE P = 1", nullptr},
    {"DELETE FROM L WHERE V BETWEEN 200 AND 215", nullptr},
    {"DELETE FROM L WHERE ID > 100 AND ID <= 2000 AND V >= 40", nullptr},
    {"DELETE FROM L WHERE K = 3", nullptr},
    {"DELETE FROM L WHERE S LIKE 'c%'", nullptr},
    {"DELETE FROM L", nullptr},
};

// How the statement runs: its own transaction with the session's interval,
// with intervals of 5 and of 97 rows, or inside the caller's.
const char* const Intervals[] = {"", " COMMIT INTERVAL 5", " COMMIT INTERVAL 97"};

class TarnSqlPlannerChangeWriteLeaf : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* table : {"L", "L0"}) {
            Dbs.Both(std::string("CREATE TABLE ") + table +
                     " (ID INTEGER, K INTEGER, B INTEGER, P INTEGER, V INTEGER, S CHAR(12), PRIMARY KEY (ID))");
        }
        Dbs.Both("CREATE INDEX LK ON L (K)");
        Dbs.Both("CREATE UNIQUE INDEX LB ON L (B)");
        Dbs.Both("CREATE INDEX LS ON L (S)");
        Dbs.Tarn("START TRANSACTION");
        for (int i = 1; i <= LeafRows; ++i)
            Dbs.Both("INSERT INTO L0 VALUES " + LeafRow(i));
        Dbs.Tarn("COMMIT");
    }

    void Reset()
    {
        Dbs.Both("DELETE FROM L");
        Dbs.Both("INSERT INTO L SELECT * FROM L0");
    }

    static void ExpectNoError(const TRows& rows, const std::string& sql)
    {
        if (!rows.empty() && rows.front().starts_with("ERROR"))
            ADD_FAILURE() << sql << ": " << rows.front();
    }

    // The rows of L through an index (or record order), as "ID K B S";
    // each index's key ascends on the way.
    std::vector<std::string> Walk(const char* indexName)
    {
        auto cursor = Dbs.Db.Open("L");
        if (indexName)
            cursor->SetIndexName(indexName);
        else
            cursor->SetIndexNumber(255);
        const std::string index = indexName ? indexName : "";
        std::vector<std::string> rows;
        std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
        std::string lastKey;
        int32_t lastNumber = INT32_MIN;
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) {
            int32_t numbers[3] = {};
            bool isNull = false;
            for (uint16_t n = 1; n <= 3; ++n)
                cursor->GetFieldValue(n, record.data(), isNull, &numbers[n - 1]);
            char text[32] = {};
            cursor->GetFieldValue(6, record.data(), isNull, text);
            if (index == "LS") {
                EXPECT_GE(std::string(text), lastKey) << "LS out of order at " << numbers[0];
                lastKey = text;
            } else if (!index.empty()) {
                const int32_t key = index == "LK" ? numbers[1] : numbers[2];
                EXPECT_GE(key, lastNumber) << index << " out of order at " << numbers[0];
                lastNumber = key;
            }
            rows.push_back(std::to_string(numbers[0]) + " " + std::to_string(numbers[1]) + " " +
                           std::to_string(numbers[2]) + " " + text);
        }
        return rows;
    }

    void ExpectSound(const std::string& what)
    {
        EXPECT_EQ(Dbs.Tarn("SELECT * FROM L ORDER BY ID"), Dbs.Sqlite("SELECT * FROM L ORDER BY ID")) << what;
        std::vector<std::string> records = Walk(nullptr);
        std::sort(records.begin(), records.end());
        for (const char* index : {"LK", "LB", "LS"}) {
            std::vector<std::string> rows = Walk(index);
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, records) << what << ": " << index;
        }
        // Range counts come from the counts the indexes keep on their inner
        // pages, which each leaf's removals adjust once.
        for (const char* count : {"SELECT COUNT(*) FROM L WHERE K < 20", "SELECT COUNT(*) FROM L WHERE K >= 31",
                                  "SELECT COUNT(*) FROM L WHERE B BETWEEN 800 AND 3100",
                                  "SELECT COUNT(*) FROM L WHERE ID > 1200", "SELECT COUNT(*) FROM L"})
            EXPECT_EQ(Dbs.Tarn(count), Dbs.Sqlite(count)) << what << ": " << count;
        const TCommandResult inspected = InspectTable(Dbs.Tables, "L");
        EXPECT_EQ(inspected.ExitCode, 0) << what << ": " << inspected.Output;
    }

    TDifferentialDatabases Dbs;
};

TEST_F(TarnSqlPlannerChangeWriteLeaf, EveryDeleteAgreesWithSqliteAtEveryInterval)
{
    for (const TLeafDelete& change : Deletes) {
        for (int run = 0; run <= 3; ++run) {
            const bool callers = run == 3;
            const std::string sql = std::string(change.Tarn) + (callers ? "" : Intervals[run]);
            SCOPED_TRACE(sql + (callers ? " (caller's transaction)" : ""));
            Reset();
            if (callers)
                ExpectNoError(Dbs.Tarn("START TRANSACTION"), "START TRANSACTION");
            ExpectNoError(Dbs.Tarn(sql), sql);
            if (callers)
                ExpectNoError(Dbs.Tarn("COMMIT"), "COMMIT");
            char* error = nullptr;
            ASSERT_EQ(sqlite3_exec(Dbs.Oracle, change.Sqlite ? change.Sqlite : change.Tarn, nullptr, nullptr, &error),
                      SQLITE_OK)
                << (error ? error : "");
            ExpectSound(sql);
            if (HasFailure())
                return;
        }
    }
}

// Odd rows go; then every even row's B moves onto the B an odd row had
// (B - 2): only the removals waiting in the DELETE's batch make room for
// them. A move onto a B that still stands breaks the unique key at its
// first row and takes back its own rows only; a deleted ID comes back, a
// standing one is refused. All in a caller's transaction (the session's
// interval), or each statement in its own, the DELETE's of a few rows.
TEST_F(TarnSqlPlannerChangeWriteLeaf, UniqueKeysAfterTheBatchSeeItsRemovals)
{
    for (const char* interval : Intervals) {
        SCOPED_TRACE(std::string("DELETE") + interval);
        const bool callers = *interval == '\0';
        Reset();
        if (callers)
            ExpectNoError(Dbs.Tarn("START TRANSACTION"), "START TRANSACTION");
        const std::vector<std::pair<std::string, bool>> steps = {
            {std::string("DELETE FROM L WHERE P = 1") + interval, true},
            {"UPDATE L SET B = B - 2", true},
            {"UPDATE L SET B = B + 8 WHERE ID > 1000", false},
            {"INSERT INTO L VALUES (1, 1, 1, 1, 1, 'back')", true},
            {"INSERT INTO L VALUES (2, 2, 99999, 0, 2, 'twice')", false},
            {"UPDATE L SET B = B + 100000 WHERE ID < 1500", true},
        };
        for (const auto& [sql, succeeds] : steps) {
            const TRows tarn = Dbs.Tarn(sql);
            const bool failed = !tarn.empty() && tarn.front().starts_with("ERROR");
            EXPECT_EQ(failed, !succeeds) << sql << ": " << (tarn.empty() ? "" : tarn.front());
            const std::string plain = sql.substr(0, sql.find(" COMMIT INTERVAL"));
            char* error = nullptr;
            EXPECT_EQ(sqlite3_exec(Dbs.Oracle, plain.c_str(), nullptr, nullptr, &error) == SQLITE_OK, succeeds)
                << plain;
            sqlite3_free(error);
        }
        if (callers)
            ExpectNoError(Dbs.Tarn("COMMIT"), "COMMIT");
        ExpectSound(std::string("unique keys after DELETE") + interval);
        if (HasFailure())
            return;
    }
}

// ------------------------------------------------------------- kill sweep

constexpr int KillRows = 600;
constexpr int KillInterval = 40;

// ID -> (K, B) as record order or an index shows it.
using TRowMap = std::map<int32_t, std::pair<int32_t, int32_t>>;

TRowMap RowsThrough(TDatabase& db, const char* indexName)
{
    auto cursor = db.Open("T");
    if (indexName)
        cursor->SetIndexName(indexName);
    else
        cursor->SetIndexNumber(255);
    TRowMap rows;
    std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        int32_t values[3] = {};
        bool isNull = false;
        for (uint16_t n = 1; n <= 3; ++n)
            cursor->GetFieldValue(n, record.data(), isNull, &values[n - 1]);
        EXPECT_TRUE(rows.emplace(values[0], std::make_pair(values[1], values[2])).second) << values[0] << " twice";
    }
    return rows;
}

int KillV(int i) { return i * 37 % 1000; }

// The rows once the first `changed` rows of record order with V < 700 went.
TRowMap KillAfter(int changed)
{
    TRowMap rows;
    for (int i = 1; i <= KillRows; ++i) {
        if (KillV(i) < 700 && changed > 0) {
            --changed;
            continue;
        }
        rows[i] = {i * 7 % 30, 2 * i};
    }
    return rows;
}

class TarnSqlPlannerChangeWriteLeafKill : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDatabase db(Pristine.Path());
        RunSql(db, "CREATE TABLE T (ID INTEGER, K INTEGER, B INTEGER, V INTEGER, PRIMARY KEY (ID))");
        RunSql(db, "CREATE INDEX TK ON T (K)");
        RunSql(db, "CREATE UNIQUE INDEX TB ON T (B)");
        RunSql(db, "START TRANSACTION");
        for (int i = 1; i <= KillRows; ++i)
            RunSql(db, "INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i * 7 % 30) + ", " +
                           std::to_string(2 * i) + ", " + std::to_string(KillV(i)) + ")");
        RunSql(db, "COMMIT");
    }

    TTablesFolder Pristine{ScratchBase()};
    TTablesFolder Folder{ScratchBase()};
};

TEST_F(TarnSqlPlannerChangeWriteLeafKill, EveryFinishedIntervalIsWholeAndNothingElse)
{
    const std::string statement = "DELETE FROM T WHERE V < 700 COMMIT INTERVAL " + std::to_string(KillInterval);
    std::vector<int> intervalsSeen;
    for (int n = 0;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        RestoreFolder(Pristine, Folder);
        const int exitCode = RunEndedAtWrite(Folder, statement, n);
        ASSERT_TRUE(exitCode == 0 || exitCode == TFaultPlan::EndExitCode) << "the writer failed: " << exitCode;
        TRowMap rows;
        {
            TDatabase db(Folder.Path());
            rows = RowsThrough(db, nullptr);
            EXPECT_EQ(RowsThrough(db, "TK"), rows) << "TK differs from the records";
            EXPECT_EQ(RowsThrough(db, "TB"), rows) << "TB differs from the records";
        }
        const TCommandResult inspected = InspectTable(Folder, "T");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
        int changed = -1;
        for (int k = 0; k * KillInterval <= KillRows && changed < 0; ++k)
            if (rows == KillAfter(k * KillInterval))
                changed = k * KillInterval;
        if (changed < 0 && rows == KillAfter(KillRows))
            changed = KillRows;
        ASSERT_GE(changed, 0) << "the table holds a part of an interval";
        if (intervalsSeen.empty() || intervalsSeen.back() != changed)
            intervalsSeen.push_back(changed);
        if (exitCode == 0) {
            EXPECT_EQ(rows, KillAfter(KillRows));
            break;
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(intervalsSeen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(intervalsSeen.begin(), intervalsSeen.end()));
}

} // namespace
} // namespace tarn::test::sqlplanner
