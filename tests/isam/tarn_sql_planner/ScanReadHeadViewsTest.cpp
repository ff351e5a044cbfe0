// The views of a file's first page that the engine looks at for other
// openers' changes outlive the file's close and serve its next open: a
// statement that opens and closes its table pays no view of its own. What
// such a view shows must stay that file's first page as the disk holds it
// now, and never another file's.
#include "isam/base/DiskFiles.h"
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>

namespace tarn::test::sqlplanner {
namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The first bytes of the file as its view shows them on a fresh open.
std::string HeadThroughView(const std::string& path, size_t count, const void** viewSeen = nullptr)
{
    const TDiskHandle handle = OpenDiskFile(path, fmOpenReadWrite | fmShareDenyNone, false);
    EXPECT_NE(handle, InvalidDiskHandle);
    const void* view = MapDiskFileHead(handle);
    EXPECT_NE(view, nullptr);
    std::atomic<const void*> slot{view};
    std::string bytes(count, '\0');
    const bool read = ReadDiskFileHead(slot, bytes.data(), static_cast<int32_t>(count));
    if (viewSeen)
        *viewSeen = view;
    UnmapDiskFileHead(handle, view, read);
    CloseDiskFile(handle);
    return read ? bytes : std::string("(no view)");
}

TEST(TarnSqlPlannerScanReadHeadViews, AReopenedFileTakesItsKeptViewWithoutASystemCall)
{
    TTablesFolder folder(ScratchBase());
    const std::string path = folder.File("A.DAT");
    WriteFile(path, "first header");
    EXPECT_EQ(HeadThroughView(path, 12), "first header");
    const TDiskCallCounts before = DiskCallCounts();
    const void* again = nullptr;
    EXPECT_EQ(HeadThroughView(path, 12, &again), "first header");
    EXPECT_EQ((DiskCallCounts() - before).Others, 0u);
    // Another program's write in place is seen through the kept view.
    {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(0);
        out << "later";
    }
    const void* third = nullptr;
    EXPECT_EQ(HeadThroughView(path, 12, &third), "later header");
    EXPECT_EQ(third, again);
}

TEST(TarnSqlPlannerScanReadHeadViews, ADeletedAndRemadeFileIsNeverSeenThroughTheOldView)
{
    TTablesFolder folder(ScratchBase());
    const std::string path = folder.File("B.DAT");
    const std::string other = folder.File("C.DAT");
    struct TCase {
        const char* Name;
        bool ThroughEngine; // deleted by the file layer, else by another program
    };
    for (const TCase& each : {TCase{"deleted through the engine", true}, TCase{"deleted by another program", false}}) {
        SCOPED_TRACE(each.Name);
        WriteFile(path, "old file bytes");
        EXPECT_EQ(HeadThroughView(path, 14), "old file bytes");
        if (each.ThroughEngine)
            EXPECT_TRUE(DeleteDiskFile(path));
        else
            ::unlink(path.c_str());
        // A new file under the old name, and one under another name, which
        // may come to carry the old file's inode number once it is freed.
        WriteFile(path, "new file bytes");
        WriteFile(other, "its neighbour!");
        EXPECT_EQ(HeadThroughView(path, 14), "new file bytes");
        EXPECT_EQ(HeadThroughView(other, 14), "its neighbour!");
        EXPECT_TRUE(DeleteDiskFile(other));
    }
}

TEST(TarnSqlPlannerScanReadHeadViews, AFileCutBelowItsViewIsReadAndItsViewNotKept)
{
    TTablesFolder folder(ScratchBase());
    const std::string path = folder.File("D.DAT");
    WriteFile(path, "bytes before the cut");
    EXPECT_EQ(HeadThroughView(path, 5), "bytes");
    // Cut to nothing: the kept view's page is gone, the look fails and the
    // caller reads; the next open maps afresh once the file has bytes again.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(HeadThroughView(path, 5), "(no view)");
    WriteFile(path, "grown again");
    EXPECT_EQ(HeadThroughView(path, 5), "grown");
}

TEST(TarnSqlPlannerScanReadHeadViews, StatementsSeeAnotherSessionsChangesAndARemadeTable)
{
    // Each statement opens the table and closes it again; in between another
    // session changes it, then drops it and makes it anew with other rows.
    TDifferentialDatabases dbs;
    dbs.Both("CREATE TABLE R (ID INTEGER, V INTEGER, PRIMARY KEY (ID))");
    for (int i = 1; i <= 50; ++i)
        dbs.Both("INSERT INTO R VALUES (" + std::to_string(i) + ", " + std::to_string(i * 3) + ")");
    const std::string sum = "SELECT COUNT(*), SUM(V) FROM R";
    EXPECT_EQ(dbs.Tarn(sum), dbs.Sqlite(sum));
    TDatabase other(dbs.Tables.Path());
    const auto run = [&](const std::string& sql) {
        TLocalQueryStatement statement(other.Directory);
        statement.Prepare(sql);
        statement.Execute();
    };
    run("UPDATE R SET V = V + 1 WHERE ID > 40");
    sqlite3_exec(dbs.Oracle, "UPDATE R SET V = V + 1 WHERE ID > 40", nullptr, nullptr, nullptr);
    EXPECT_EQ(dbs.Tarn(sum), dbs.Sqlite(sum));
    run("DROP TABLE R");
    run("CREATE TABLE R (ID INTEGER, V INTEGER, PRIMARY KEY (ID))");
    run("INSERT INTO R VALUES (7, 1000)");
    EXPECT_EQ(dbs.Tarn(sum), (TRows{"1\t1000"}));
}

} // namespace
} // namespace tarn::test::sqlplanner
