// Where a session's temporary result tables go: into the process's private
// temporary folder, never the folder the program was started in; a process
// ended by SIGTERM leaves nothing in its start folder, and its private
// folder goes when the next process makes its own.
#include "isam/tarn_datasets/DatasetsTestSupport.h"

#include "isam/base/SystemInfo.h"
#include "isam/dataset/TarnQuery.h"

#include <csignal>
#include <filesystem>
#include <sys/wait.h>

namespace tarn::test {
namespace {

class TarnBrowsingTempFiles : public TDatasetsTest {};

TEST_F(TarnBrowsingTempFiles, ASortedQueryEndedBySigtermWritesNothingToTheStartFolder)
{
    TTarnTable& table = MakeTable("BIG");
    table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
    table.FieldDefs().Add("AMOUNT", TFieldType::ftFloat);
    table.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
    table.CreateTable();
    table.Open();
    for (int id = 1; id <= 2000; ++id)
        table.AppendRecord({Variant(id), Variant((id * 7919) % 1000 * 0.25)});
    table.Close();
    const std::vector<std::string> tableFiles = Folder.Files();
    TTablesFolder startFolder;

    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(toParent[0]);
        std::string said = "failed";
        if (chdir(startFolder.Path().c_str()) == 0) {
            try {
                // A session of the child's own, started in the start folder,
                // with the settings' empty private folder.
                TTarnComponentOwner owner;
                TTarnSession session(&owner);
                session.SetSessionName("Started");
                TTarnDatabase database(&owner);
                database.SetSessionName("Started");
                database.SetDatabaseName("dbStarted");
                database.SetDirectory(Folder.Path());
                database.SetConnected(true);
                TTarnQuery query(&owner);
                query.SetName("qrySQL");
                query.SetSessionName("Started");
                query.SetDatabaseName("dbStarted");
                query.SetSQLText("SELECT * FROM BIG ORDER BY AMOUNT DESC");
                query.Open();
                said = query.RecordCount() == 2000 ? TempDirectoryName() : "wrong count";
            } catch (const std::exception& error) {
                said = error.what();
            }
        }
        said += "\n";
        [[maybe_unused]] const ssize_t written = write(toParent[1], said.data(), said.size());
        for (;;)
            pause();
    }
    close(toParent[1]);
    std::string privateFolder;
    char c;
    while (read(toParent[0], &c, 1) == 1 && c != '\n')
        privateFolder += c;
    close(toParent[0]);
    // Looked at while the child lives: once it is dead, any other process
    // starting a session (tests run side by side) may sweep its folder.
    const bool privateFolderMade = std::filesystem::is_directory(privateFolder);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(privateFolderMade) << privateFolder;

    EXPECT_EQ(startFolder.Files(), std::vector<std::string>{});
    EXPECT_EQ(Folder.Files(), tableFiles);
    // The next process to start a session sweeps the dead one's folder.
    const pid_t next = fork();
    ASSERT_GE(next, 0);
    if (next == 0) {
        TDataSession session;
        _exit(session.GetTempDirectory().empty() ? 1 : 0);
    }
    ASSERT_EQ(waitpid(next, &status, 0), next);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(privateFolder));
}

} // namespace
} // namespace tarn::test
