// The private temporary folder belongs to the process that made it: a forked
// child's exit leaves it alone, and the folders of processes that were killed
// are swept when the next process makes its own, while a living owner's stay.
#include "isam/tarn_base_os/OsTestSupport.h"

#include "isam/base/SystemInfo.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tarn::test {
namespace {

// Runs body in a forked child with TMPDIR set to base; the child sends the
// folder it made through the pipe, then ends as body's result says: a
// normal exit (true) or kill -9 (false).
std::string FolderOfChild(const std::string& base, const std::function<bool(const std::string&)>& body,
                          int& status)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setenv("TMPDIR", base.c_str(), 1);
        const std::string folder = TempDirectoryName();
        const uint32_t length = static_cast<uint32_t>(folder.size());
        (void)!write(channel[1], &length, sizeof length);
        (void)!write(channel[1], folder.data(), folder.size());
        if (body(folder))
            std::exit(0); // the exit handlers run, as for any normal end
        raise(SIGKILL);
    }
    close(channel[1]);
    uint32_t length = 0;
    std::string folder;
    if (read(channel[0], &length, sizeof length) == sizeof length && length < 4096) {
        folder.resize(length);
        if (read(channel[0], folder.data(), length) != static_cast<ssize_t>(length))
            folder.clear();
    }
    close(channel[0]);
    waitpid(child, &status, 0);
    return folder;
}

TEST(HardeningTarnFilesTempFolder, AForkedChildsExitLeavesTheParentsFolder)
{
    const std::string mine = TempDirectoryName();
    ASSERT_FALSE(mine.empty());
    std::ofstream(mine + "keep.TMP") << "parent";
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        std::exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(std::filesystem::exists(mine + "keep.TMP"));

    // A child that asks for a folder gets its own, and its exit removes only that.
    TScratchFolder base;
    const std::string childs = FolderOfChild(base.Path(), [](const std::string&) { return true; }, status);
    ASSERT_FALSE(childs.empty());
    EXPECT_NE(childs, mine);
    EXPECT_FALSE(std::filesystem::exists(childs));
    EXPECT_TRUE(std::filesystem::exists(mine + "keep.TMP"));
    std::filesystem::remove(mine + "keep.TMP");
}

TEST(HardeningTarnFilesTempFolder, AKilledProcessesFolderIsSweptAtTheNextStart)
{
    TScratchFolder base;
    int status = 0;
    const std::string stale = FolderOfChild(
        base.Path(),
        [](const std::string& folder) {
            std::ofstream(folder + "run.TMP") << "left behind";
            return false;
        },
        status);
    ASSERT_FALSE(stale.empty());
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(std::filesystem::exists(stale + "run.TMP"));

    // A living owner keeps its folder through a sweep.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    std::fflush(nullptr);
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        setenv("TMPDIR", base.Path().c_str(), 1);
        const std::string folder = TempDirectoryName();
        const uint32_t length = static_cast<uint32_t>(folder.size());
        (void)!write(ready[1], &length, sizeof length);
        (void)!write(ready[1], folder.data(), folder.size());
        char go = 0;
        (void)!read(release[0], &go, 1);
        std::exit(0);
    }
    uint32_t length = 0;
    ASSERT_EQ(read(ready[0], &length, sizeof length), static_cast<ssize_t>(sizeof length));
    std::string living(length, '\0');
    ASSERT_EQ(read(ready[0], living.data(), length), static_cast<ssize_t>(length));

    const std::string next = FolderOfChild(base.Path(), [](const std::string&) { return true; }, status);
    EXPECT_FALSE(next.empty());
    EXPECT_FALSE(std::filesystem::exists(stale)) << "swept when the next process made its folder";
    EXPECT_TRUE(std::filesystem::exists(living)) << "its owner still runs";

    const char go = 'G';
    (void)!write(release[1], &go, 1);
    waitpid(owner, &status, 0);
    EXPECT_FALSE(std::filesystem::exists(living)) << "its owner removed it at exit";
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

// Processes starting while others sweep: a folder whose owner file exists
// but is not locked yet is one being made, and must survive the sweeps.
// Sweeping children sweep over and over while the making children each
// make their folder; every maker then checks that its folder is there.
TEST(HardeningTarnFilesTempFolder, FoldersBeingMadeSurviveOtherProcessesSweeps)
{
    constexpr int Makers = 8;
    constexpr int Sweepers = 4;
    constexpr int Rounds = 6;
    for (int round = 0; round < Rounds; ++round) {
        TScratchFolder base;
        int made[2], go[2];
        ASSERT_EQ(pipe(made), 0);
        ASSERT_EQ(pipe(go), 0);
        std::fflush(nullptr);
        std::vector<pid_t> sweepers, makers;
        for (int n = 0; n < Sweepers; ++n) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                for (int sweep = 0; sweep < 1000; ++sweep)
                    SweepStaleTempFolders(base.Path() + "/");
                std::_Exit(0);
            }
            sweepers.push_back(child);
        }
        for (int n = 0; n < Makers; ++n) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                setenv("TMPDIR", base.Path().c_str(), 1);
                const std::string folder = TempDirectoryName();
                const char one = 'M';
                (void)!write(made[1], &one, 1);
                char start = 0;
                (void)!read(go[0], &start, 1);
                const bool kept = !folder.empty() && std::filesystem::exists(folder) &&
                                  static_cast<bool>(std::ofstream(folder + "mine.TMP") << "x");
                std::_Exit(kept ? 0 : 1);
            }
            makers.push_back(child);
        }
        for (int n = 0; n < Makers; ++n) {
            char one = 0;
            ASSERT_EQ(read(made[0], &one, 1), 1);
        }
        for (pid_t child : sweepers)
            waitpid(child, nullptr, 0);
        const std::string starts(Makers, 'G');
        ASSERT_EQ(write(go[1], starts.data(), starts.size()), static_cast<ssize_t>(starts.size()));
        int lost = 0;
        for (pid_t child : makers) {
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ++lost;
        }
        for (int fd : {made[0], made[1], go[0], go[1]})
            close(fd);
        ASSERT_EQ(lost, 0) << "folders swept while being made, round " << round;
    }
}

TEST(HardeningTarnFilesTempFolder, TheSweepLeavesOtherFoldersAlone)
{
    TScratchFolder base;
    // Look-alikes the engine did not make: no owner file, open permissions, a link.
    std::filesystem::create_directory(base.File("tarn-abcdef"));
    std::ofstream(base.File("tarn-abcdef/data.DAT")) << "user data";
    std::filesystem::create_directory(base.File("tarn-ghijkl"));
    std::ofstream(base.File("tarn-ghijkl/.owner"));
    std::filesystem::permissions(base.File("tarn-ghijkl"), std::filesystem::perms::all);
    TScratchFolder target;
    std::ofstream(target.File(".owner"));
    std::filesystem::permissions(target.Path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::filesystem::create_directory_symlink(target.Path(), base.File("tarn-mnopqr"));
    SweepStaleTempFolders(base.Path());
    EXPECT_TRUE(std::filesystem::exists(base.File("tarn-abcdef/data.DAT")));
    EXPECT_TRUE(std::filesystem::exists(base.File("tarn-ghijkl/.owner")));
    EXPECT_TRUE(std::filesystem::exists(target.File(".owner")));
}

} // namespace
} // namespace tarn::test
