// DELETE and UPDATE change the record their walk holds: while the
// statement's transaction holds the table and nothing has changed it since
// the walk read the record, the change neither reads the record again nor
// asks for its lock when the transaction already holds it to its end (a
// run or a range locked ahead). The rows left are sqlite3's, the files hold
// the bytes they held when every change read and locked its record, and a
// record another session or another cursor holds still stops the change.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataFileHeader.h"
#include "isam/engine/DataTable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

namespace tarn::test::sqljoins {
namespace {

constexpr int32_t kRows = 6000;

// Row i of T: V its number, P one of two by turns, K spread out of ID order
// over 0..996.
std::vector<int> RowOf(int i) { return {i, i, i % 2, (i * 37) % 997}; }

// FNV-1a over a file, the data header's last-update time read as 0 (the one
// field that differs between runs).
std::string Digest(const std::filesystem::path& path, bool dataFile)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const bool time = dataFile && i >= offsetof(TDataFileHeader, LastUpdated) &&
                          i < offsetof(TDataFileHeader, LastUpdated) + sizeof(double);
        hash = (hash ^ (time ? 0u : static_cast<uint8_t>(bytes[i]))) * 1099511628211ull;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(), static_cast<unsigned long long>(hash));
    return text;
}

class TarnSqlSpeedHeldRecordChanges : public ::testing::Test {
protected:
    // T in the engine (appended through a cursor, as a program fills a
    // table) and in sqlite3, with indexes on ID and K.
    void Fill()
    {
        Dbs.Create({"T", {"ID", "V", "P", "K"}, {}}, false);
        ASSERT_EQ(sqlite3_exec(Dbs.Oracle, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
        auto cursor = Dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t i = 1; i <= kRows; ++i) {
            const std::vector<int> row = RowOf(i);
            cursor->InitNewRecord(record.data());
            for (uint16_t f = 0; f < row.size(); ++f)
                cursor->SetFieldValue(static_cast<uint16_t>(f + 1), record.data(), false, false, &row[f]);
            cursor->AppendRecord(record.data());
            const std::string insert = "INSERT INTO T VALUES (" + std::to_string(row[0]) + ", " +
                                       std::to_string(row[1]) + ", " + std::to_string(row[2]) + ", " +
                                       std::to_string(row[3]) + ")";
            ASSERT_EQ(sqlite3_exec(Dbs.Oracle, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        cursor->CloseCursor();
        ASSERT_EQ(sqlite3_exec(Dbs.Oracle, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        Dbs.Both("CREATE INDEX T_ID ON T (ID)");
        Dbs.Both("CREATE INDEX T_K ON T (K)");
    }

    // The statement's rows, or "ERROR code" when it fails.
    std::string Run(const std::string& sql)
    {
        try {
            TLocalQueryStatement statement(Dbs.Db.Directory);
            statement.Prepare(sql);
            statement.Execute();
            return std::to_string(statement.RowsAffected);
        } catch (const ETarnEngineError& error) {
            return "ERROR " + std::to_string(error.ErrorCode);
        }
    }

    // The statement run on a fresh fill beside a cursor open on T, as a
    // browsing window would hold it (the table shared, never exclusive),
    // then on sqlite3: its rows and how far the data file's counter moved.
    std::pair<std::string, int64_t> RunBesideOpenTable(const char* sql, int64_t TDataFile::*counter)
    {
        Fill();
        auto holder = Dbs.Db.Open("T");
        const TDataFile& file = holder->Table->DataFile();
        const int64_t before = file.*counter;
        std::string rows = Run(sql);
        const int64_t moved = file.*counter - before;
        holder->CloseCursor();
        EXPECT_EQ(sqlite3_exec(Dbs.Oracle, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        return {rows, moved};
    }

    TJoinDatabases Dbs;
};

TEST_F(TarnSqlSpeedHeldRecordChanges, TheWalkedRecordIsChangedWithoutASecondRead)
{
    struct TCase {
        const char* Sql;
        int32_t Rows;
        // The records the walk itself reads: each once.
        int64_t Walked;
        // The data and index files after the statement, as written when
        // every change read its record again and asked for its lock.
        const char* DataDigest;
        const char* IndexDigest;
    };
    const TCase cases[] = {
        // A condition each row checks: the changed records lie apart among
        // the ones the walk reaches, under a range locked ahead.
        {"DELETE FROM T WHERE P + 0 = 0", kRows / 2, kRows, "177199:d95a32d20226ad9a", "409600:6a9de5223d8186c7"},
        {"UPDATE T SET V = V + 1 WHERE P + 0 = 1", kRows / 2, kRows, "177199:9ec7c90b3d90f795",
         "409600:34e294d4d0795cb5"},
        // A condition the table's filters serve, built by reading every
        // record.
        {"DELETE FROM T WHERE P = 0", kRows / 2, kRows, "177199:d95a32d20226ad9a", "409600:6a9de5223d8186c7"},
        {"UPDATE T SET V = V + 7 WHERE P = 1", kRows / 2, kRows, "177199:85c9def297fdeb82",
         "409600:34e294d4d0795cb5"},
        // Neighbours, locked ahead in runs.
        {"DELETE FROM T WHERE ID BETWEEN 1001 AND 4000", 3000, 3000, "177199:99d68530d4f2e73c",
         "409600:c9bac2322ad3b3ba"},
        {"UPDATE T SET V = V + 1", kRows, kRows, "177199:adf6b461b9fecd32", "409600:34e294d4d0795cb5"},
        // Keys of an index moved by the change.
        {"UPDATE T SET K = 1000 - K WHERE P + 0 = 0", kRows / 2, kRows, "177199:775e3f2029eb5e87",
         "409600:1716e55d646d95ef"},
    };
    const char* const checks[] = {"SELECT ID, V, P, K FROM T", "SELECT ID, K FROM T WHERE K BETWEEN 100 AND 300",
                                  "SELECT COUNT(*), SUM(V) FROM T WHERE ID > 2500"};
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Sql);
        const auto [rows, reads] = RunBesideOpenTable(item.Sql, &TDataFile::RecordReads);
        EXPECT_EQ(rows, std::to_string(item.Rows));
        // A second read of each changed record would add its rows.
        EXPECT_LE(reads, item.Walked);
        for (const char* check : checks)
            EXPECT_EQ(Dbs.Tarn(check), Dbs.Sqlite(check)) << check;
        const std::filesystem::path folder(Dbs.Tables.Path());
        EXPECT_EQ(Digest(folder / "T.DAT", true), item.DataDigest);
        EXPECT_EQ(Digest(folder / "T.IDX", false), item.IndexDigest);
    }
}

// A commit's journal takes the before-images of the records its walk read
// from the bytes the walk still holds, as the file has them: a change of a
// share of the rows reads its records once, not again for the journal. The
// rows left are sqlite3's.
TEST_F(TarnSqlSpeedHeldRecordChanges, TheJournalTakesTheWalkedRecordsImagesWithoutARead)
{
    struct TCase {
        const char* Sql;
        int32_t Rows;
        // Reads of the data file for before-images: one, of the first
        // records, which the walk's first small transfers read and its last
        // two no longer hold at the commit (a journal reading every image
        // makes 3, 3 and 6).
        int64_t ImageReads;
    };
    const TCase cases[] = {
        {"DELETE FROM T WHERE P + 0 = 0", kRows / 2, 1},
        {"UPDATE T SET V = V + 1 WHERE P + 0 = 1", kRows / 2, 1},
        {"UPDATE T SET V = V + 1", kRows, 1},
        // One row in two hundred, kilobytes apart over the whole table: the
        // commit's records lie in every run the walk read, which a walk that
        // changes keeps (reading the images of all but the last two made 5).
        {"UPDATE T SET V = V + 1 WHERE K + 0 < 5", 30, 1},
        {"DELETE FROM T WHERE K + 0 < 5", 30, 1},
    };
    const char* const checks[] = {"SELECT ID, V, P, K FROM T", "SELECT COUNT(*), SUM(V) FROM T WHERE ID > 2500"};
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Sql);
        const auto [rows, reads] = RunBesideOpenTable(item.Sql, &TDataFile::ImageReads);
        EXPECT_EQ(rows, std::to_string(item.Rows));
        EXPECT_EQ(reads, item.ImageReads);
        for (const char* check : checks)
            EXPECT_EQ(Dbs.Tarn(check), Dbs.Sqlite(check)) << check;
    }
}

// A commit writes records a few apart in one write with the bytes between
// them as the file has them: those bytes come from what its journal has just
// read or taken for the images, not from a second read. The files are the
// ones written when the gaps were read.
TEST_F(TarnSqlSpeedHeldRecordChanges, AJoinedWriteTakesTheBytesBetweenItsRecordsFromTheJournalsRead)
{
    struct TCase {
        const char* Sql;
        int32_t Rows;
        const char* DataDigest;
    };
    // Every other record, or a third here and there: the commits' writes
    // join them across the records left alone.
    const TCase cases[] = {
        {"DELETE FROM T WHERE P + 0 = 0", kRows / 2, "177199:d95a32d20226ad9a"},
        {"UPDATE T SET V = V + 1 WHERE P + 0 = 1", kRows / 2, "177199:9ec7c90b3d90f795"},
        {"UPDATE T SET V = V + 2 WHERE K + 0 < 333", 2006, nullptr},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Sql);
        Fill();
        auto holder = Dbs.Db.Open("T");
        const TDataFile& file = holder->Table->DataFile();
        const int64_t before = file.GapReads;
        EXPECT_EQ(Run(item.Sql), std::to_string(item.Rows));
        // Only the first records, which lie in the file's first block, keep
        // their images by a rule of their own (3, 3 and 2 reads when every
        // gap was read again).
        EXPECT_LE(file.GapReads - before, 1);
        holder->CloseCursor();
        ASSERT_EQ(sqlite3_exec(Dbs.Oracle, item.Sql, nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(Dbs.Tarn("SELECT ID, V, P, K FROM T"), Dbs.Sqlite("SELECT ID, V, P, K FROM T"));
        if (item.DataDigest)
            EXPECT_EQ(Digest(std::filesystem::path(Dbs.Tables.Path()) / "T.DAT", true), item.DataDigest);
    }
}

// A record the statement would change that another session or another
// cursor of its own session holds: the range locked ahead stops short of it
// (or is refused), and the change of that record asks for its lock and is
// refused, whether the walk holds the record as stored or not. The holder
// keeps its lock and its record; let go, the same statement changes the
// rows sqlite3 changes.
TEST_F(TarnSqlSpeedHeldRecordChanges, ARecordHeldElsewhereStopsTheChange)
{
    // Past the first 64 changed rows, where a range covers the rest.
    constexpr int32_t kHeld = 3002;
    const char* const statements[] = {"DELETE FROM T WHERE P + 0 = 0", "UPDATE T SET V = V + 1 WHERE P + 0 = 0",
                                      "DELETE FROM T WHERE P = 0"};
    Dbs.Db.Session.SetLockRetryCount(1);
    Dbs.Db.Session.SetLockWaitTime(1);
    for (const bool otherSession : {true, false})
        for (const char* sql : statements) {
            SCOPED_TRACE(std::string(sql) + (otherSession ? " (another session)" : " (another cursor)"));
            Fill();
            TDatabase other(Dbs.Tables.Path());
            auto probe = (otherSession ? other : Dbs.Db).Open("T");
            std::vector<uint8_t> record(probe->RecordBufferSize);
            if (otherSession) {
                ASSERT_TRUE(probe->Table->DataFile().LockRecord(kHeld));
            } else {
                probe->SetToBegin();
                for (int32_t i = 1; i <= kHeld; ++i)
                    ASSERT_EQ(probe->GetNextRecord(record.data()), 0);
                ASSERT_EQ(probe->GetCurRecord(record.data(), true), 0);
            }
            EXPECT_EQ(Run(sql), "ERROR " + std::to_string(TARN_RECLOCKFAILED));
            EXPECT_EQ(Dbs.Tarn("SELECT V FROM T WHERE ID = " + std::to_string(kHeld)),
                      TRows{std::to_string(kHeld)});
            // Still the holder's, and only its own.
            if (otherSession) {
                EXPECT_TRUE(probe->Table->DataFile().UnlockRecord(kHeld));
                EXPECT_FALSE(probe->Table->DataFile().UnlockRecord(kHeld));
            } else {
                EXPECT_TRUE(probe->Table->IsRecordLocked(kHeld));
                probe->UnlockRecord(kHeld);
            }
            probe->CloseCursor();
            // Let go: the intervals committed before the refusal stay, and
            // the statement again changes the rest.
            EXPECT_NE(Run(sql).rfind("ERROR", 0), 0u);
            ASSERT_EQ(sqlite3_exec(Dbs.Oracle, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            if (std::string(sql).rfind("UPDATE", 0) == 0) {
                // The rows of the intervals the refused run committed, all
                // before the held one, went up twice; every other row of P
                // 0 once, and no row of P 1.
                EXPECT_EQ(Dbs.Tarn("SELECT COUNT(*) FROM T WHERE (P = 0 AND (V - ID < 1 OR V - ID > 2)) OR "
                                   "(P = 1 AND V <> ID)"),
                          TRows{"0"});
                EXPECT_EQ(Dbs.Tarn("SELECT COUNT(*) FROM T WHERE V = ID + 2 AND ID >= " + std::to_string(kHeld)),
                          TRows{"0"});
                EXPECT_EQ(Dbs.Tarn("SELECT V FROM T WHERE ID = " + std::to_string(kHeld)),
                          TRows{std::to_string(kHeld + 1)});
            } else {
                EXPECT_EQ(Dbs.Tarn("SELECT ID, V, P, K FROM T"), Dbs.Sqlite("SELECT ID, V, P, K FROM T"));
            }
        }
}

// A lock another session asks for while the statement runs, on a record
// the statement has not reached yet: the statement asks once per record
// what it holds of that record's lock, at the record's turn, so either it
// holds the record already (a range or a run locked ahead) and the other
// session is refused, or the other session gets it and the change of that
// record is refused. Never both, and never a change of a record another
// holds.
TEST_F(TarnSqlSpeedHeldRecordChanges, ALockTakenElsewhereWhileTheStatementRunsIsNeverChangedThrough)
{
    Dbs.Db.Session.SetLockRetryCount(1);
    Dbs.Db.Session.SetLockWaitTime(1);
    int takenCount = 0, refusedCount = 0;
    for (const char* sql : {"UPDATE T SET V = V + 1 WHERE P + 0 = 0", "DELETE FROM T WHERE P + 0 = 0",
                            "UPDATE T SET V = V + 1 WHERE P = 0", "UPDATE T SET V = V + 1",
                            "DELETE FROM T WHERE K < 500"}) {
        // Changed by every statement here (P 0, K 74 and 245): one the walk
        // has passed by its first report, held until the commit, and one
        // still ahead of it.
        for (const int32_t target : {2, 5800}) {
            SCOPED_TRACE(std::string(sql) + ", record " + std::to_string(target));
            Fill();
            TDatabase other(Dbs.Tables.Path());
            auto probe = other.Open("T");
            TDataFile& data = probe->Table->DataFile();
            bool tried = false, taken = false;
            TLocalQueryStatement statement(Dbs.Db.Directory);
            statement.ProgressHandler = [&](int32_t percent, bool&) {
                if (tried || percent >= 100)
                    return;
                tried = true;
                taken = data.LockRecord(target);
            };
            std::string result;
            try {
                statement.Prepare(sql);
                statement.Execute();
                result = std::to_string(statement.RowsAffected);
            } catch (const ETarnEngineError& error) {
                result = "ERROR " + std::to_string(error.ErrorCode);
            }
            ASSERT_TRUE(tried);
            if (taken) {
                ++takenCount;
                // Held elsewhere: the record stays as it was, and the
                // statement stops at it.
                EXPECT_EQ(Dbs.Tarn("SELECT V FROM T WHERE ID = " + std::to_string(target)),
                          TRows{std::to_string(target)});
                EXPECT_EQ(result, "ERROR " + std::to_string(TARN_RECLOCKFAILED));
                EXPECT_TRUE(data.UnlockRecord(target));
            } else {
                ++refusedCount;
                // Held by the statement: it changed every row.
                EXPECT_EQ(result.rfind("ERROR", 0), std::string::npos) << result;
                ASSERT_EQ(sqlite3_exec(Dbs.Oracle, sql, nullptr, nullptr, nullptr), SQLITE_OK);
                EXPECT_EQ(Dbs.Tarn("SELECT ID, V, P, K FROM T"), Dbs.Sqlite("SELECT ID, V, P, K FROM T"));
                // Committed: free again.
                EXPECT_TRUE(data.LockRecord(target));
                data.UnlockRecord(target);
            }
            probe->CloseCursor();
        }
    }
    // Both sides were met.
    EXPECT_GT(takenCount, 0);
    EXPECT_GT(refusedCount, 0);
}

} // namespace
} // namespace tarn::test::sqljoins
