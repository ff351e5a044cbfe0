// `tarnctl append` of a long CSV file appends as it reads: its peak memory
// stays under a bound and does not grow with the file, and every record
// arrives.
#include "isam/tarn_tables/TablesTestSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>

namespace tarn::test {
namespace {

struct TRun {
    int ExitCode = -1;
    long PeakKiB = 0;
};

// Runs tarnctl with its output discarded and answers its exit code and peak
// resident memory.
TRun RunTarnCtl(const std::vector<std::string>& arguments)
{
    const std::string program = TarnCtlPath();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    TRun run;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) == child) {
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.PeakKiB = usage.ru_maxrss;
    }
    return run;
}

class NewUserWalkTarnCtlAppend : public ::testing::Test {
protected:
    // A table ORDERS (ID, NAME, AMOUNT, NOTE memo) and a CSV of `rows` rows.
    std::string Prepare(const std::string& name, int rows)
    {
        TDatabase database(folder_.Path());
        database.Create(name, MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                              {"NAME", TEngineDataType::edtString, 30},
                                              {"AMOUNT", TEngineDataType::edtFloat},
                                              {"NOTE", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}}));
        const std::string csv = folder_.File(name + ".csv");
        std::ofstream out(csv, std::ios::binary);
        out << "ID,NAME,AMOUNT,NOTE\r\n";
        for (int i = 1; i <= rows; ++i)
            out << i << ",\"Customer " << i << ", Ltd\"," << i * 0.25 << ','
                << (i % 100 == 0 ? "\"a memo\r\nof two lines\"" : "") << "\r\n";
        return csv;
    }

    int32_t Records(const std::string& name)
    {
        TDatabase database(folder_.Path());
        return database.Open(name)->GetRecordCount();
    }

    TTablesFolder folder_;
};

TEST_F(NewUserWalkTarnCtlAppend, MemoryStaysFlatWhateverTheFileLength)
{
    struct Case {
        const char* table;
        int rows;
    };
    const Case cases[] = {{"SMALL", 20000}, {"LARGE", 1000000}};
    long peaks[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const std::string csv = Prepare(cases[i].table, cases[i].rows);
        const TRun run = RunTarnCtl({"append", folder_.Path(), cases[i].table, csv});
        ASSERT_EQ(run.ExitCode, 0) << cases[i].table;
        EXPECT_EQ(Records(cases[i].table), cases[i].rows);
        peaks[i] = run.PeakKiB;
        std::remove(csv.c_str());
    }
    // The whole file held in memory took over 1 GB for a million rows.
    EXPECT_LT(peaks[1], 64 * 1024) << "peak KiB " << peaks[1];
    EXPECT_LT(peaks[1], peaks[0] + 16 * 1024) << "peaks KiB " << peaks[0] << " and " << peaks[1];
}

TEST_F(NewUserWalkTarnCtlAppend, AValueNoFieldTakesLeavesTheTableAsItWas)
{
    const std::string csv = Prepare("BAD", 30000);
    {
        std::ofstream out(csv, std::ios::binary | std::ios::app);
        out << "30001,late,not a number,\r\n";
    }
    const TRun run = RunTarnCtl({"append", folder_.Path(), "BAD", csv});
    EXPECT_NE(run.ExitCode, 0);
    EXPECT_EQ(Records("BAD"), 0);
}

} // namespace
} // namespace tarn::test
