// An INSERT ... SELECT that commits every so many rows, its process ended
// at each of its writes in turn: the table it fills holds the rows of
// before and then whole intervals, the first ones the SELECT read, with
// every index holding exactly those records in its order, and the
// inspector finds the files sound.
#include "isam/tarn_tables/TablesTestSupport.h"
#include "isam/tarn_sql_planner/KilledWriter.h"
#include "support/FaultyFiles.h"

#include "isam/sql/QueryStatement.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace tarn::test::sqlplanner {
namespace {

// Repeats one batched INSERT from identical starting files, letting each run get one write
// further, until a run completes. The fixture builds both tables, copies their files aside and
// remembers the IDs in the order they were inserted. Each pass restores the files, runs the
// statement, then reopens the table and reads its IDs in record order and through each index. The
// number of records found gives the number of rows added, and that number decides exactly which
// source IDs must be present.
constexpr int SourceRows = 400;
constexpr int TargetRows = 60;
constexpr int Interval = 90;
// Must match the indexes SetUp creates on A: one that is not listed here is not compared with the
// records.
const std::vector<std::string> Indexes = {"PRIMARY", "A_B", "A_C", "A_N", "A_K", "A_BC"};
// The 90 in the text must equal Interval, which the checks use. K * 2 + 1 turns the source's K of
// 1 to 400 into odd values from 3 to 801, which cannot collide in the unique A_K with the even
// ones already in A.
const char* const Statement = "INSERT INTO A SELECT ID, P, K * 2 + 1, B, C, UPPER(N) FROM S COMMIT INTERVAL 90";

// The first column (ID) of each record of A in an index's order (empty:
// record order).
std::vector<int32_t> Ids(TDatabase& db, const std::string& index)
{
    auto cursor = db.Open("A");
    if (index.empty())
        cursor->SetIndexNumber(255);
    else if (index == "PRIMARY")
        cursor->SetIndexNumber(0);
    else
        cursor->SetIndexName(index);
    std::vector<int32_t> ids;
    // Takes the larger of the two sizes, so a record fits whichever of them is greater.
    std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        int32_t id = 0;
        bool isNull = false;
        cursor->GetFieldValue(1, record.data(), isNull, &id);
        ids.push_back(id);
    }
    return ids;
}

class TarnSqlPlannerInsertBatchKill : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            TDatabase db(Folder.Path());
            RunSql(db, "CREATE TABLE S (ID INTEGER, P INTEGER, K INTEGER, B INTEGER, C INTEGER, N CHAR(12), "
                    "PRIMARY KEY (ID))");
            RunSql(db, "CREATE TABLE A (ID INTEGER, P INTEGER, K INTEGER, B INTEGER, C INTEGER, N CHAR(12), "
                    "PRIMARY KEY (ID))");
            RunSql(db, "CREATE INDEX A_B ON A (B)");
            RunSql(db, "CREATE DESC INDEX A_C ON A (C)");
            RunSql(db, "CREATE NOCASE INDEX A_N ON A (N)");
            RunSql(db, "CREATE UNIQUE INDEX A_K ON A (K)");
            RunSql(db, "CREATE INDEX A_BC ON A (B, C)");
            RunSql(db, "START TRANSACTION");
            // Gives the values and the closing parenthesis; the caller writes the opening one. For
            // i = 3 the name is Key03743 (23757 % 10007), P is 1, B is 3 and C is 93. Names start
            // with Key or key, so the NOCASE index gets both spellings.
            const auto row = [](int id, int i) {
                char name[16];
                std::snprintf(name, sizeof name, i % 3 ? "key%05d" : "Key%05d", (i * 7919) % 10007);
                return std::to_string(id) + ", " + std::to_string(i % 2) + ", " + std::to_string(i) + ", " +
                       (i % 11 == 0 ? std::string("NULL") : std::to_string(i % 37)) + ", " +
                       std::to_string((i * 31) % 997) + ", '" + name + "')";
            };
            // S's IDs odd and in no order; A's even, with even K.
            for (int i = 1; i <= SourceRows; ++i) {
                // 10007 is prime, so the 400 remainders differ and no ID repeats.
                const int id = 2 * ((i * 7919) % 10007) + 1;
                SourceIds.push_back(id);
                RunSql(db, "INSERT INTO S VALUES (" + row(id, i));
            }
            for (int i = 1; i <= TargetRows; ++i) {
                RunSql(db, "INSERT INTO A VALUES (" + row(2 * ((i * 53) % 1009), 2 * i + 5000));
                BeforeIds.push_back(2 * ((i * 53) % 1009));
            }
            RunSql(db, "COMMIT");
        }
        // Copied only after the block above has destroyed its database object.
        for (const std::string& name : Folder.Files())
            std::filesystem::copy_file(Folder.File(name), Pristine.File(name));
    }

    void Restore() { RestoreFolder(Pristine, Folder); }

    int RunEndedAt(int n) { return RunEndedAtWrite(Folder, Statement, n); }

    TTablesFolder Folder;
    TTablesFolder Pristine;
    // Kept in insertion order, because the test takes a prefix of it as the rows the SELECT read
    // first.
    std::vector<int32_t> SourceIds;
    std::vector<int32_t> BeforeIds;
};

TEST_F(TarnSqlPlannerInsertBatchKill, AKillAtAnyWriteLeavesWholeIntervals)
{
    int n = 0;
    std::vector<int> intervalsSeen;
    // Ends with the first run that exits with 0, so n is then the number of runs cut short before
    // it.
    for (;; ++n) {
        SCOPED_TRACE("ended at write " + std::to_string(n));
        Restore();
        const int exitCode = RunEndedAt(n);
        ASSERT_TRUE(exitCode == 0 || exitCode == TFaultPlan::EndExitCode) << "the writer failed: " << exitCode;
        std::vector<int32_t> ids;
        {
            TDatabase reader(Folder.Path());
            ids = Ids(reader, "");
            std::vector<int32_t> records = ids;
            std::sort(records.begin(), records.end());
            for (const std::string& index : Indexes) {
                // Sorted before comparing, so a missing, extra or doubled entry shows whatever the
                // index's own order. Only PRIMARY's order is checked here, as its key is the ID
                // itself.
                std::vector<int32_t> indexed = Ids(reader, index);
                if (index == "PRIMARY") {
                    EXPECT_TRUE(std::is_sorted(indexed.begin(), indexed.end()));
                }
                std::sort(indexed.begin(), indexed.end());
                EXPECT_EQ(indexed, records) << index;
            }
        }
        const TCommandResult inspection = InspectTable(Folder, "A");
        EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
        // The rows of before, then the first whole intervals read.
        ASSERT_GE(ids.size(), BeforeIds.size());
        // The assertion above keeps this unsigned difference from wrapping.
        const size_t added = ids.size() - BeforeIds.size();
        // A run cut short may still have added all 400 rows: the last interval holds only 40, so
        // 400 is accepted beside the multiples of 90.
        if (exitCode == 0)
            EXPECT_EQ(added, static_cast<size_t>(SourceRows));
        else
            EXPECT_EQ(added % Interval == 0 || added == static_cast<size_t>(SourceRows), true) << added;
        std::vector<int32_t> expected = BeforeIds;
        expected.insert(expected.end(), SourceIds.begin(), SourceIds.begin() + static_cast<std::ptrdiff_t>(added));
        std::vector<int32_t> got = ids;
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        // Neighbouring runs often end with the same count, so only a change is noted. The possible
        // counts are 0, 90, 180, 270, 360 and 400; the check after the loop asks for at least 400
        // / 90 + 1 = 5 entries.
        if (intervalsSeen.empty() || intervalsSeen.back() != static_cast<int>(added))
            intervalsSeen.push_back(static_cast<int>(added));
        if (exitCode == 0 || HasFailure())
            break;
    }
    // Every interval's commit was met on the way.
    EXPECT_GE(intervalsSeen.size(), static_cast<size_t>(SourceRows / Interval + 1));
    // Guards against a loop that ends almost at once, having tried hardly any writes.
    EXPECT_GT(n, 10);
}

} // namespace
} // namespace tarn::test::sqlplanner
