// The shared test helpers: a program's exit status, output, error output and
// input, with arguments that no shell ever reads; a scratch folder that goes
// with everything in it.
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tavix::test;

TEST(PlatformSharedTestHelpers, ProgramsRunWithoutAShell)
{
    // printf repeats its format for each argument, so the bars show where each one ends. A shell
    // would have split "a b", run touch and removed the quotes.
    const ProgramRun echo = RunProgram("printf", {"%s|", "a b", "$(touch x)", "'q'"});
    EXPECT_EQ(echo.ExitStatus, 0);
    EXPECT_EQ(echo.Output, "a b|$(touch x)|'q'|");

    ProgramOptions options;
    options.Input = "line 1\nline 2\n";
    // wc prints the bare count, without a file name, because it reads standard input.
    EXPECT_EQ(RunProgram("wc", {"-l"}, options).Output, "2\n");

    const ProgramRun failing = RunProgram("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(failing.ExitStatus, 3);
    EXPECT_EQ(failing.Output, "out\n");
    EXPECT_EQ(failing.ErrorOutput, "err\n");
    // Starting from fresh options keeps the input given to wc out of this run.
    options = {};
    options.MergeErrorOutput = true;
    // Merged output must keep the order in which the program wrote.
    EXPECT_EQ(RunProgram("/bin/sh", {"-c", "echo out; echo err >&2"}, options).Output, "out\nerr\n");

    // Death by a signal is reported as shells do it, 128 plus the signal number, here 137. A
    // program that cannot be found gives 127, again as in a shell.
    EXPECT_EQ(RunProgram("/bin/sh", {"-c", "kill -9 $$"}).ExitStatus, 128 + 9);
    EXPECT_EQ(RunProgram("no-such-program-here", {}).ExitStatus, 127);
    EXPECT_FALSE(ProgramAvailable("no-such-program-here"));
    EXPECT_TRUE(ProgramAvailable("sh"));

    options = {};
    options.Environment = {{"TAVIX_PROBE", "set"}, {"HOME", ""}};
    // ${HOME-unset} prints "unset" just when HOME is missing, so the empty end of the line shows
    // that an empty value is passed on as set.
    EXPECT_EQ(RunProgram("/bin/sh", {"-c", "echo \"$TAVIX_PROBE:${HOME-unset}\""}, options).Output, "set:unset\n");
    EXPECT_EQ(RunPython({"-c", "print(6 * 7)"}).Output, "42\n");
}

TEST(PlatformSharedTestHelpers, ScratchFoldersGoWithTheirContent)
{
    std::string path;
    {
        ScratchFolder folder;
        path = folder.Path();
        EXPECT_TRUE(std::filesystem::is_directory(path));
        // The mask keeps the bits for other users, and none of them may be set.
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_all,
                  std::filesystem::perms::none);
        // The length is given because a string built from the bare literal would end at the zero
        // byte.
        const std::string file = folder.Write("a.bin", std::string("x\0y", 3));
        EXPECT_EQ(file, path + "/a.bin");
        EXPECT_EQ(folder.Read("a.bin"), std::string("x\0y", 3));
        // A file two levels down means that removing the folder has to be recursive.
        std::filesystem::create_directories(folder.File("sub/deeper"));
        folder.Write("sub/deeper/b", "b");
        EXPECT_EQ(folder.Read("sub/deeper/b"), "b");
        ScratchFolder other;
        EXPECT_NE(other.Path(), path);
    }
    // Both folders went out of scope with the block, so the path and its nested content must be
    // gone.
    EXPECT_FALSE(std::filesystem::exists(path));
}
