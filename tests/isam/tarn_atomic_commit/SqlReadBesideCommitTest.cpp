// SQL statements that read while another process commits transactions of
// many rows with memos: each read waits for the commit or reads again; none
// fails for a change it did not make, and every row it gives is whole.
#include "isam/tarn_atomic_commit/AtomicCommitSupport.h"

#include "isam/sql/QueryStatement.h"

#include <sys/wait.h>
#include <unistd.h>

namespace tarn::test {
namespace {

// Checks that SELECTs give consistent rows while transactions rewrite every row of one table. The
// fixture fills table T with rows of version 0; a commit then gives each row a new name and a memo
// that begins with that name, so a memo that does not start with its row's name comes from another
// version. One test forks a writer process and reads in a loop beside it, the other commits
// through a second TDatabase from inside the SELECT's progress handler. Both copy the result into
// a map with ResultRows before judging it.
constexpr int32_t TableRows = 2000;
// Versions run from 1 to this number. The memo's padding is 700 + 97 * version characters, so it
// grows from 797 to 2252 and every commit changes the memos' length as well as their text.
constexpr int Commits = 16;

// The result's rows in the order it holds them, memos read whole.
TNotedRows ResultRows(TDataCursor& cursor)
{
    TNotedRows rows;
    cursor.SetToBegin();
    std::vector<uint8_t> buffer(std::max<size_t>(cursor.GetRecordSize(), cursor.RecordBufferSize));
    while (cursor.GetNextRecord(buffer.data()) == 0) {
        bool isNull = false;
        int32_t id = 0;
        cursor.GetFieldValue(1, buffer.data(), isNull, &id);
        char name[21] = {};
        cursor.GetFieldValue(2, buffer.data(), isNull, name);
        // Keyed by ID, so the map's size counts distinct IDs: a row given twice does not make up
        // for a missing one.
        TNotedRow& row = rows[id];
        row.Name = isNull ? "" : name;
        int32_t size = 0;
        // A memo that does not open leaves Note empty, and the prefix checks of the tests then
        // fail for a row with a committed name.
        if (cursor.OpenBlob(3, buffer.data(), size, false, false, 1) == 0) {
            row.Note.resize(static_cast<size_t>(size));
            int32_t count = 0;
            if (size > 0)
                cursor.GetBlob(3, buffer.data(), 0, row.Note.data(), size, count, false);
            cursor.FreeBlob(3, buffer.data(), false);
        }
    }
    return rows;
}

class TarnAtomicCommitSqlRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDatabase db(Folder.Path());
        db.Create("T", NotedTable());
        auto cursor = db.Open("T");
        for (int32_t id = 1; id <= TableRows; ++id)
            AppendRow(*cursor, id, RowOf(id, 0));
    }

    // A child that commits a transaction changing every row's name and
    // memo, again and again.
    pid_t StartWriter()
    {
        // The test calls this before it opens its own TDatabase, so the child inherits no open
        // table of the parent's.
        const pid_t child = fork();
        if (child == 0) {
            try {
                TDatabase db(Folder.Path());
                for (int version = 1; version <= Commits; ++version) {
                    // Version 3 gives row 7 the name 'v3n7' and a memo of 'v3n7' followed by 991
                    // x's. The 'n' keeps version and ID apart: without it, version 1 of row 12 and
                    // version 11 of row 2 would share a name.
                    for (const std::string& sql :
                         {std::string("START TRANSACTION"),
                          "UPDATE T SET NAME = 'v" + std::to_string(version) + "n' || CAST(ID AS CHAR(10)), NOTE = 'v" +
                              std::to_string(version) + "n' || CAST(ID AS CHAR(10)) || '" +
                              std::string(static_cast<size_t>(700 + 97 * version), 'x') + "'",
                          std::string("COMMIT")}) {
                        TLocalQueryStatement statement(db.Directory);
                        statement.Prepare(sql);
                        statement.Execute();
                    }
                }
            } catch (const std::exception& error) {
                std::fprintf(stderr, "writer: %s\n", error.what());
                _exit(2);
            }
            // Leaving by _exit keeps the child from running the rest of the test and the fixture's
            // destructors on its copy.
            _exit(0);
        }
        return child;
    }

    TTablesFolder Folder;
};

TEST_F(TarnAtomicCommitSqlRead, ReadsBesideCommitsNeverFailForAnotherProcesssChange)
{
    const pid_t writer = StartWriter();
    TDatabase db(Folder.Path());
    int reads = 0;
    int status = 0;
    bool running = true;
    // At least three passes run even if the writer ends early. The pass that sees the writer's end
    // still reads, so the table is also read after the last commit.
    for (; running || reads < 3; ++reads) {
        SCOPED_TRACE("read " + std::to_string(reads));
        // Zero means the child still runs. Once it has been reaped, further calls return -1 and
        // leave status alone, so running stays false and the exit status is kept.
        running = waitpid(writer, &status, WNOHANG) == 0;
        for (const char* sql : {"SELECT ID, NAME, NOTE FROM T", "SELECT ID, NAME, NOTE FROM T WHERE NAME > 'v'",
                                "SELECT ID, NAME, NOTE FROM T ORDER BY NAME"}) {
            SCOPED_TRACE(sql);
            try {
                TLocalQueryStatement statement(db.Directory);
                statement.SetMaxRowCount(-1);
                statement.Prepare(sql);
                TDataCursor* result = statement.Execute();
                ASSERT_NE(result, nullptr);
                const TNotedRows rows = ResultRows(*result);
                // The number of names above 'v' changes as commits land, so only the statements
                // without WHERE have a fixed row count.
                if (std::string(sql).find("WHERE") == std::string::npos) {
                    EXPECT_EQ(rows.size(), static_cast<size_t>(TableRows));
                }
                for (const auto& [id, row] : rows) {
                    // rfind with position 0 is a starts-with test. A row named 'v3n7' with the
                    // memo of version 2 would begin with 'v2n7' and fail here.
                    if (row.Name.rfind("v", 0) == 0) {
                        EXPECT_EQ(row.Note.rfind(row.Name, 0), 0u) << id << " " << row.Name << " " << row.Note;
                    }
                }
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
            }
            if (HasFailure())
                break;
        }
        if (HasFailure())
            break;
    }
    // Reached with the writer still running when a failure broke the loop; waiting here fills in
    // status for the check below.
    if (running)
        waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::printf("%d reads beside %d commits\n", reads, Commits);
}

// The same at a fixed point: another session commits new memos for every
// row while the SELECT stands on a row whose record it has read.
TEST_F(TarnAtomicCommitSqlRead, ACommitBetweenARowsRecordAndItsMemoIsWaitedForAndReadAgain)
{
    TDatabase db(Folder.Path());
    TDatabase writer(Folder.Path());
    TLocalQueryStatement statement(db.Directory);
    statement.SetMaxRowCount(-1);
    int commits = 0;
    statement.ProgressHandler = [&](int32_t percent, bool&) {
        // Acts once, at the first report of 40 percent or more, when the SELECT is under way but
        // not finished.
        if (percent < 40 || commits > 0)
            return;
        // Counted before the statements run, so a further call makes no second change even if one
        // of them throws.
        ++commits;
        for (const char* sql : {"START TRANSACTION",
                                "UPDATE T SET NAME = 'v1n' || CAST(ID AS CHAR(10)), NOTE = 'v1n' || CAST(ID AS "
                                "CHAR(10)) || ' a memo of another length'",
                                "COMMIT"}) {
            TLocalQueryStatement change(writer.Directory);
            change.Prepare(sql);
            change.Execute();
        }
    };
    statement.Prepare("SELECT ID, NAME, NOTE FROM T");
    TNotedRows rows;
    try {
        TDataCursor* result = statement.Execute();
        ASSERT_NE(result, nullptr);
        rows = ResultRows(*result);
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    // Without this the test could pass with no commit having happened during the SELECT.
    ASSERT_EQ(commits, 1);
    EXPECT_EQ(rows.size(), static_cast<size_t>(TableRows));
    for (const auto& [id, row] : rows) {
        // Either version is accepted for a row, but name and memo must match: 'v1n7' needs a memo
        // starting with 'v1n7', any other name needs the memo of version 0.
        const std::string expected = row.Name.rfind("v1n", 0) == 0 ? row.Name : NoteOf(id, 0);
        EXPECT_EQ(row.Note.substr(0, expected.size()), expected) << id;
    }
}

} // namespace
} // namespace tarn::test
