// What pack and ALTER TABLE leave in a shared database folder: the rebuilt
// files keep the permission bits of the files they replace, their work
// table never shows as a table, and one left by a process killed midway is
// gone when the folder is next opened, with the table whole.
#include "isam/tarn_datasets/DatasetsTestSupport.h"

#include "isam/dataset/TarnQuery.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

namespace tarn::test {
namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

class TarnBrowsingMaintenance : public TDatasetsTest {
protected:
    void MakeNotes(int rows)
    {
        TTarnTable& table = MakeTable("NOTES");
        table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        table.FieldDefs().Add("NAME", TFieldType::ftString, 20);
        table.FieldDefs().Add("NOTE", TFieldType::ftMemo);
        table.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
        table.CreateTable();
        table.Open();
        for (int id = 1; id <= rows; ++id)
            table.AppendRecord({Variant(id), Variant("name " + std::to_string(id)), Variant(std::string(40, 'n'))});
        table.Close();
    }

    void Run(const std::string& sql)
    {
        TTarnQuery query(&Owner);
        query.SetName("qrySQL");
        query.SetDatabaseName("dbTest");
        query.SetSQLText(sql);
        query.ExecuteStatement();
    }
};

TEST_F(TarnBrowsingMaintenance, RebuiltFilesKeepTheModesOfTheFilesTheyReplace)
{
    MakeNotes(30);
    struct TCase {
        const char* What;
        mode_t Data, Index, Blob;
        std::function<void()> Rebuild;
    };
    const TCase cases[] = {
        {"pack, shared", 0644, 0644, 0644, [&] { MakeTable("NOTES").CompactTable("", false); }},
        {"pack, group", 0660, 0640, 0664, [&] { MakeTable("NOTES").CompactTable("", true); }},
        {"alter, shared", 0644, 0644, 0644, [&] { Run("ALTER TABLE NOTES ADD EXTRA INTEGER"); }},
        {"alter, group", 0664, 0660, 0640, [&] { Run("ALTER TABLE NOTES DROP EXTRA"); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_EQ(chmod(Folder.File("NOTES.DAT").c_str(), c.Data), 0);
        ASSERT_EQ(chmod(Folder.File("NOTES.IDX").c_str(), c.Index), 0);
        ASSERT_EQ(chmod(Folder.File("NOTES.BLB").c_str(), c.Blob), 0);
        const ino_t before = [&] {
            struct stat status {};
            stat(Folder.File("NOTES.DAT").c_str(), &status);
            return status.st_ino;
        }();
        c.Rebuild();
        struct stat after {};
        ASSERT_EQ(stat(Folder.File("NOTES.DAT").c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before) << "the table was not rebuilt";
        EXPECT_EQ(ModeOf(Folder.File("NOTES.DAT")), c.Data);
        EXPECT_EQ(ModeOf(Folder.File("NOTES.IDX")), c.Index);
        EXPECT_EQ(ModeOf(Folder.File("NOTES.BLB")), c.Blob);
    }
}

TEST_F(TarnBrowsingMaintenance, APackKilledMidwayLeavesNoWorkTableBehind)
{
    MakeNotes(3000);
    const std::vector<std::string> tableFiles = Folder.Files();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed as hard as a process can be, halfway through the copy.
        TTarnTable& table = MakeTable("NOTES");
        table.OnOptimizeProgress = [](TTarnTable&, uint16_t percent) {
            if (percent >= 50)
                raise(SIGKILL);
        };
        try {
            table.CompactTable("", false);
        } catch (...) {
        }
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the pack ended before it was killed";

    // Whatever the killed pack left is hidden from the table list ...
    std::vector<std::string> names;
    Database->Handle()->GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"NOTES"});
    // ... and gone once a session opens the folder again.
    {
        TDatabase reopened(Folder.Path());
        std::vector<std::string> listed;
        reopened.Directory.GetTableNames(listed);
        EXPECT_EQ(listed, std::vector<std::string>{"NOTES"});
    }
    EXPECT_EQ(Folder.Files(), tableFiles);
    TTarnTable& table = MakeTable("NOTES");
    table.Open();
    EXPECT_EQ(table.RecordCount(), 3000);
    table.Close();
    EXPECT_EQ(InspectTable(Folder, "NOTES").ExitCode, 0);
}

} // namespace
} // namespace tarn::test
