// Exclusive temporary files and folders: owner-only modes, distinct names,
// removal on destruction unless released, and no following of links out of
// a folder being removed.
#include "platform/sys/Exception.h"
#include "platform/sys/TempFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavix::sys;

namespace {

// Uses lstat, so a symbolic link counts as present even when its target is gone, and any lstat
// failure counts as absent.
bool Exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Returns the whole st_mode, file type bits included, so callers mask with 07777 before comparing
// permissions.
mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

} // namespace

TEST(TempFiles, FileIsPrivateDistinctAndRemovedUnlessReleased)
{
    // Declared before the files, so it is destroyed last and also clears away the file that
    // Release leaves behind.
    TempFolder folder;
    std::string kept;
    std::string removed;
    {
        TempFile first(folder.Path(), "data-", ".kvd");
        TempFile second(folder.Path(), "data-", ".kvd");
        EXPECT_NE(first.Path(), second.Path());
        // With a start position of 0, rfind can match only at index 0, which makes this a
        // starts-with test.
        EXPECT_EQ(first.Path().rfind(folder.Path() + "/data-", 0), 0u) << first.Path();
        EXPECT_EQ(first.Path().substr(first.Path().size() - 4), ".kvd");
        EXPECT_EQ(ModeOf(first.Path()) & 07777, 0600u);
        first.Write("hello");
        first.Sync();
        // pread at offset 0 ignores the position left by Write, so no rewind is needed. The buffer
        // has no terminator, hence the explicit length below.
        char back[5] = {};
        EXPECT_EQ(pread(first.Fd(), back, sizeof back, 0), 5);
        EXPECT_EQ(std::string(back, 5), "hello");
        removed = first.Path();
        kept = second.Release();
        EXPECT_EQ(second.Fd(), -1);
    }
    EXPECT_FALSE(Exists(removed));
    EXPECT_TRUE(Exists(kept));
}

TEST(TempFiles, FolderIsPrivateAndRemovedWithoutFollowingLinks)
{
    TempFolder outside;
    std::string victim = outside.Path() + "/victim";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // folder holding the link is removed.
    std::ofstream(victim) << "must survive";
    std::string path;
    {
        TempFolder folder;
        path = folder.Path();
        EXPECT_EQ(ModeOf(path) & 07777, 0700u);
        ASSERT_EQ(mkdir((path + "/sub").c_str(), 0700), 0);
        std::ofstream(path + "/sub/file") << "x";
        ASSERT_EQ(symlink(outside.Path().c_str(), (path + "/link").c_str()), 0);
    }
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(Exists(victim));

    TempFolder released;
    std::string keptPath = released.Release();
    EXPECT_TRUE(Exists(keptPath));
    // A released folder is no longer removed by its holder, so the test deletes it; rmdir suffices
    // because it is empty.
    rmdir(keptPath.c_str());
}

TEST(TempFiles, MovedHolderOwnsTheFile)
{
    TempFolder folder;
    TempFile original(folder.Path());
    std::string path = original.Path();
    TempFile moved(std::move(original));
    EXPECT_EQ(moved.Path(), path);
    EXPECT_TRUE(original.Path().empty());
    moved = TempFile(folder.Path());
    EXPECT_FALSE(Exists(path)) << "assigning over a holder removes its old file";
}

TEST(TempFiles, BadPrefixesAndMissingFoldersRaise)
{
    TempFolder folder;
    EXPECT_THROW(TempFile(folder.Path(), "../escape-"), Exception);
    EXPECT_THROW(TempFile(folder.Path(), "x", "/y"), Exception);
    EXPECT_THROW(TempFolder(folder.Path(), "a/b"), Exception);
    // A plain EXPECT_THROW could not look at the message, which has to contain the path that
    // failed.
    try {
        TempFile file(folder.Path() + "/missing");
        FAIL() << "created a file in a missing folder";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(folder.Path() + "/missing"), std::string::npos) << e.Message();
    }
}
