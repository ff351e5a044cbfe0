// A settings file with lines the reader cannot take (a NUL byte in them, as in
// a binary file given as the settings file) is read without those lines, and
// is never rewritten: a write is refused, naming the file and the first such
// line, and the file stays byte for byte as it was.
#include "platform/sys/Exception.h"
#include "platform/sys/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace tavix::sys;

namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class TarnDamagedFilesIni : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() / ("ini-nul-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "tavix.INI").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
    std::string path_;
};

TEST_F(TarnDamagedFilesIni, AFileWithNulLinesIsReadButNeverRewritten)
{
    const std::string content = std::string("[Main]\r\nA=1\r\nbin\0ary\r\nB=2\r\n", 27) + std::string(4096, '\0');
    std::ofstream(path_, std::ios::binary) << content;
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadString("Main", "A", ""), "1");
    EXPECT_EQ(ini.ReadString("Main", "B", ""), "2");
    try {
        ini.WriteString("Main", "C", "3");
        ADD_FAILURE() << "the write went through";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(path_), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("line 3"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(Read(path_), content);
}

TEST_F(TarnDamagedFilesIni, ASoundFileIsStillWritten)
{
    std::ofstream(path_, std::ios::binary) << "[Main]\r\nA=1\r\n";
    IniFile ini(path_);
    ini.WriteString("Main", "C", "3");
    EXPECT_EQ(Read(path_), "[Main]\r\nA=1\r\nC=3\r\n");
    // Once the damage is mended outside, writes go through again.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << std::string("[Main]\r\nx\0y\r\n", 13);
    EXPECT_THROW(ini.WriteString("Main", "D", "4"), Exception);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << "[Main]\r\nA=1\r\n";
    ini.WriteString("Main", "D", "4");
    EXPECT_EQ(ini.ReadString("Main", "D", ""), "4");
}

} // namespace
