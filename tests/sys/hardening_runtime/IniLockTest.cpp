// Profile files written by two processes at once, batched updates that
// rewrite the file once, and the lock file that must not be a link.
#include "platform/sys/Exception.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/TempFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

using namespace tavix::sys;

namespace {

// Every test gets a folder of its own, and removing it also clears away the profile and lock files
// left inside.
class HardeningRuntimeIniLock : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return folder_.Path() + "/" + name; }
    TempFolder folder_;
};

// A child process that writes `count` keys of its own, one rewrite each.
pid_t StartWriter(const std::string& path, const std::string& prefix, int count)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    int status = 0;
    try {
        // Opened after the fork, so each writer has its own IniFile and they meet only through the
        // files on disk.
        IniFile ini(path);
        for (int i = 0; i < count; ++i)
            ini.WriteString(i % 2 == 0 ? "Even" : "Odd", prefix + std::to_string(i), std::to_string(i));
    } catch (...) {
        status = 1;
    }
    // _exit ends the child without running destructors or the rest of the test program; a normal
    // return would carry on with the tests in the child and remove the shared folder under the
    // parent.
    _exit(status);
}

} // namespace

TEST_F(HardeningRuntimeIniLock, TwoProcessesWritingAtOnceKeepEveryKey)
{
    // Both writers use the same two sections with different key prefixes. A rewrite based on
    // content read before the other's last write would drop keys, and the total would fall short
    // of 400.
    const std::string path = PathOf("shared.ini");
    const pid_t first = StartWriter(path, "first", 200);
    const pid_t second = StartWriter(path, "second", 200);
    for (pid_t pid : {first, second}) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    IniFile ini(path);
    int present = 0;
    for (const char* prefix : {"first", "second"})
        for (int i = 0; i < 200; ++i)
            present += ini.ReadString(i % 2 == 0 ? "Even" : "Odd", prefix + std::to_string(i), "") ==
                       std::to_string(i);
    EXPECT_EQ(present, 400);
}

TEST_F(HardeningRuntimeIniLock, AnUpdateRewritesOnceAndSeesItsOwnEdits)
{
    const std::string path = PathOf("batch.ini");
    IniFile ini(path);
    ini.WriteString("Keep", "old", "1");
    // The count is shared by all IniFile objects in the process, so only the difference from this
    // point matters.
    const auto before = IniFile::RewriteCount();
    {
        IniUpdate update(ini);
        for (int i = 0; i < 50; ++i)
            ini.WriteInteger("Many", "K" + std::to_string(i), i);
        ini.DeleteKey("Many", "K7");
        EXPECT_EQ(ini.ReadInteger("Many", "K49", -1), 49);
        EXPECT_FALSE(ini.ValueExists("Many", "K7"));
        EXPECT_EQ(IniFile::RewriteCount(), before) << "an edit inside the update was written at once";
        update.Commit();
    }
    EXPECT_EQ(IniFile::RewriteCount(), before + 1);
    IniFile reader(path);
    EXPECT_EQ(reader.ReadString("Keep", "old", ""), "1");
    // Fifty keys, K0 to K49, less the deleted K7.
    EXPECT_EQ(reader.ReadSection("Many").size(), 49u);

    // Nothing changed: nothing written.
    {
        IniUpdate update(ini);
        // K3 already holds 3, so the commit finds no difference and the count must stay put.
        ini.WriteInteger("Many", "K3", 3);
        update.Commit();
    }
    EXPECT_EQ(IniFile::RewriteCount(), before + 1);
}

TEST_F(HardeningRuntimeIniLock, AnUpdateLeftByAnExceptionWritesNothing)
{
    const std::string path = PathOf("cancel.ini");
    IniFile ini(path);
    ini.WriteString("S", "k", "before");
    try {
        IniUpdate update(ini);
        ini.WriteString("S", "k", "half");
        throw Exception("stop");
    } catch (const Exception&) {
    }
    // Leaving the block without Commit has to discard the edit in memory too, and the next write
    // shows that the object is out of the update and usable.
    EXPECT_EQ(ini.ReadString("S", "k", ""), "before");
    ini.WriteString("S", "k", "after");
    EXPECT_EQ(IniFile(path).ReadString("S", "k", ""), "after");
}

TEST_F(HardeningRuntimeIniLock, ALockFileThatIsALinkOrAFifoIsRefused)
{
    const std::string path = PathOf("linked.ini");
    const std::string elsewhere = PathOf("elsewhere");
    // The link points at nothing, so an open that follows links and creates files would make
    // "elsewhere" appear.
    ASSERT_EQ(symlink(elsewhere.c_str(), (path + ".lock").c_str()), 0);
    IniFile ini(path);
    EXPECT_THROW(ini.WriteString("S", "k", "v"), Exception);
    struct stat info {};
    EXPECT_NE(lstat(elsewhere.c_str(), &info), 0) << "the lock was created through the link";

    const std::string fifoPath = PathOf("fifo.ini");
    // Opening a FIFO can block until another process opens the other end, so a lock that accepted
    // one could hang here.
    ASSERT_EQ(mkfifo((fifoPath + ".lock").c_str(), 0600), 0);
    IniFile fifo(fifoPath);
    EXPECT_THROW(fifo.WriteString("S", "k", "v"), Exception);
}
