// The importers' table and workbook readers refuse what the engine and the
// desktop-table layer refuse, instead of importing rows without columns, too
// few rows or empty memos: a dBase header too short for its descriptors, a
// memo file that is missing, an engine table whose header counts other
// records or no fields, and a workbook stream of no bytes. Each damaged file
// is made here from a sound fixture, which itself still reads.
#include "import/KVDBF.h"
#include "support/BuildPaths.h"
#include "import/KVTarn.h"
#include "import/KVXLS.h"

#include "platform/sys/Exception.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

using namespace tavix::importer;

namespace {

const std::string TablesDir = tavix::test::SourcePath("/tests/data/import/tables/");
const std::string ExcelDir = tavix::test::SourcePath("/tests/data/import/excel/");

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

template <class T> void Put(std::string& bytes, size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

struct TDamagedCopy {
    const char* Label;
    const char* Source;  // under tests/data/import
    std::vector<const char*> SideFiles;  // copied beside it under the same name
    std::function<void(std::string&)> Damage;
    std::function<void(const std::string&)> Load;
    // The damage is the side files left out of the damaged copy.
    bool WithoutSideFiles = false;
};

void PrintTo(const TDamagedCopy& copy, std::ostream* out) { *out << copy.Label; }

class TarnDamagedFilesImporters : public testing::TestWithParam<TDamagedCopy> {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() / ("import-damage-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The source (damaged by `damage` when given) and its side files in the
    // scratch folder; the path of the copy.
    std::string Copy(const TDamagedCopy& c, bool damaged)
    {
        const std::filesystem::path source = tavix::test::SourcePath("/tests/data/import/") + c.Source;
        std::string bytes = ReadFile(source.string());
        if (damaged)
            c.Damage(bytes);
        const std::string target = (folder_ / source.filename()).string();
        WriteFile(target, bytes);
        for (const char* side : c.SideFiles)
            if (!(damaged && c.WithoutSideFiles))
                std::filesystem::copy_file(source.parent_path() / side, folder_ / side,
                                       std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    std::filesystem::path folder_;
};

TEST_P(TarnDamagedFilesImporters, TheSoundFileReadsTheDamagedOneIsRefused)
{
    const TDamagedCopy& c = GetParam();
    EXPECT_NO_THROW(c.Load(Copy(c, false))) << "the sound fixture";
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    EXPECT_THROW(c.Load(Copy(c, true)), tavix::sys::Exception);
}

void LoadDbf(const std::string& path)
{
    TDBF reader;
    reader.LoadFromFile(path);
}

void LoadTarn(const std::string& path)
{
    TTarn reader;
    reader.LoadFromFile(path);
}

void LoadXls(const std::string& path)
{
    TMSExcel reader;
    reader.LoadFromFile(path);
}

// The compound file's directory entry of the workbook stream: its UTF-16
// name starts the 128-byte entry, whose stream size is at byte 120.
void EmptyWorkbookStream(std::string& bytes)
{
    const std::string name("W\0o\0r\0k\0b\0o\0o\0k\0", 16);
    const size_t entry = bytes.find(name);
    ASSERT_NE(entry, std::string::npos);
    Put<uint32_t>(bytes, entry + 120, 0);
}

INSTANTIATE_TEST_SUITE_P(
    TarnDamagedFilesCases, TarnDamagedFilesImporters,
    testing::Values(
        TDamagedCopy{"dbfHeaderLength0", "tables/people3.dbf", {"people3.dbt"},
                     [](std::string& b) { Put<uint16_t>(b, 8, 0); }, LoadDbf},
        TDamagedCopy{"dbfHeaderLength33", "tables/people3.dbf", {"people3.dbt"},
                     [](std::string& b) { Put<uint16_t>(b, 8, 33); }, LoadDbf},
        TDamagedCopy{"dbfMemoFileMissing", "tables/people3.dbf", {"people3.dbt"}, [](std::string&) {}, LoadDbf,
                     true},
        TDamagedCopy{"tarnNextRecordNo2", "tables/engine.dat", {"engine.blb"},
                     [](std::string& b) { Put<int32_t>(b, 13, 2); }, LoadTarn},
        TDamagedCopy{"tarnFieldCount0", "tables/engine.dat", {"engine.blb"},
                     [](std::string& b) { Put<uint16_t>(b, 23, 0); }, LoadTarn},
        TDamagedCopy{"xlsWorkbookStreamOfNoBytes", "excel/office97.xls", {}, EmptyWorkbookStream, LoadXls}),
    [](const auto& info) { return std::string(info.param.Label); });

} // namespace
