// scripts/install-deps and its two profiles, run against a fake dpkg-query,
// apt-get and sudo on PATH that only record what they are asked: nothing is
// ever installed. `make run` on a machine without the test packages must
// install none of them.
#include "support/RunProgram.h"
#include "support/BuildPaths.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <sys/stat.h>

using tavix::test::ProgramOptions;
using tavix::test::RunProgram;
using tavix::test::ScratchFolder;

namespace {

const std::string kScript = tavix::test::SourcePath("/scripts/install-deps");

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

class PlatformSharedInstallDeps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // dpkg-query answers "installed" for the packages listed in the file.
        WriteTool("dpkg-query",
                  "#!/bin/sh\n"
                  "for p; do last=$p; done\n"
                  "if grep -qx \"$last\" \"$FAKE_DIR/installed\"; then printf 'install ok installed'; exit 0; fi\n"
                  "echo \"dpkg-query: no packages found matching $last\" >&2; exit 1\n");
        WriteTool("apt-get", "#!/bin/sh\necho \"apt-get $*\" >> \"$FAKE_DIR/apt.log\"\n");
        WriteTool("sudo", "#!/bin/sh\nexec \"$@\"\n");
        folder.Write("installed", "");
        folder.Write("apt.log", "");
    }

    void WriteTool(const std::string& name, const std::string& body)
    {
        const std::string path = folder.Write(name, body);
        chmod(path.c_str(), 0755);
    }

    std::vector<std::string> List(const std::string& profile)
    {
        const auto run = RunProgram("/bin/bash", {kScript, "--list", profile});
        EXPECT_EQ(run.ExitStatus, 0);
        return Lines(run.Output);
    }

    // Runs the script with the fakes first on PATH; returns the apt-get calls.
    std::vector<std::string> Install(const std::vector<std::string>& arguments, int expectedStatus = 0)
    {
        folder.Write("apt.log", "");
        std::vector<std::string> all{kScript};
        all.insert(all.end(), arguments.begin(), arguments.end());
        ProgramOptions options;
        options.Environment = {{"PATH", folder.Path() + ":/usr/bin:/bin"}, {"FAKE_DIR", folder.Path()}};
        const auto run = RunProgram("/bin/bash", all, options);
        EXPECT_EQ(run.ExitStatus, expectedStatus);
        return Lines(folder.Read("apt.log"));
    }

    static std::set<std::string> InstallArguments(const std::vector<std::string>& calls)
    {
        std::set<std::string> packages;
        for (const std::string& call : calls) {
            if (call.rfind("apt-get install", 0) != 0)
                continue;
            std::istringstream words(call);
            for (std::string word; words >> word;)
                if (word != "apt-get" && word != "install" && word[0] != '-')
                    packages.insert(word);
        }
        return packages;
    }

    ScratchFolder folder;
};

} // namespace

TEST_F(PlatformSharedInstallDeps, RunProfileHoldsNoTestPackages)
{
    const std::vector<std::string> run = List("run");
    const std::vector<std::string> test = List("test");
    ASSERT_FALSE(run.empty());
    for (const char* needed : {"cmake", "qt6-base-dev", "libicu-dev", "xdg-utils", "python3"})
        EXPECT_NE(std::find(run.begin(), run.end(), needed), run.end()) << needed;
    for (const char* testOnly : {"libgtest-dev", "googletest", "libbenchmark-dev", "sqlite3", "postgresql-15",
                                 "postgresql-client-15", "xvfb"}) {
        EXPECT_EQ(std::find(run.begin(), run.end(), testOnly), run.end()) << testOnly;
        EXPECT_NE(std::find(test.begin(), test.end(), testOnly), test.end()) << testOnly;
    }
    // test = run + the test packages.
    for (const std::string& p : run)
        EXPECT_NE(std::find(test.begin(), test.end(), p), test.end()) << p;
    EXPECT_EQ(List("test"), Lines(RunProgram("/bin/bash", {kScript, "--list"}).Output));
}

TEST_F(PlatformSharedInstallDeps, MakeRunInstallsNoTestPackage)
{
    // A machine with everything Tavix needs to build and run, and no test package.
    std::string installed;
    for (const std::string& p : List("run"))
        installed += p + "\n";
    folder.Write("installed", installed);
    EXPECT_TRUE(Install({"run"}).empty());

    // A bare machine: the run profile asks for exactly its own list.
    folder.Write("installed", "");
    const std::vector<std::string> calls = Install({"run"});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "apt-get update -q");
    const std::vector<std::string> run = List("run");
    EXPECT_EQ(InstallArguments(calls), std::set<std::string>(run.begin(), run.end()));

    // The test profile adds only what is missing.
    folder.Write("installed", installed);
    const std::vector<std::string> test = List("test");
    std::set<std::string> expected(test.begin(), test.end());
    for (const std::string& p : run)
        expected.erase(p);
    EXPECT_EQ(InstallArguments(Install({"test"})), expected);

    EXPECT_TRUE(Install({"bogus"}, 2).empty());
}
