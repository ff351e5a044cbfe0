// End to end in a child process: an exception thrown inside a slot under a
// TApplication reaches the logger, whose record names the throwing line
// through the build's map; a segmentation fault leaves its short record.
#include "app/log/FatalSignals.h"
#include "support/BuildPaths.h"

#include "AppLogSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <signal.h>

#include <gtest/gtest.h>

#include <regex>

using namespace applog_test;

namespace {

// Expected line numbers are found by searching this source for marker comments, so they follow
// when the probe is edited.
const std::string ProbeSource = tavix::test::SourcePath("/tests/app/app_log/probe/LogProbe.cpp");

// Reads the eight upper-case hex digits after "Phys.addr: " as a number: "0001A2B4" gives 0x1A2B4.
// Returns 0 when the record has no such field.
std::uint32_t PhysicalAddress(const std::string& record)
{
    std::smatch match;
    if (!std::regex_search(record, match, std::regex("Phys\\.addr: ([0-9A-F]{8}) ")))
        return 0;
    return static_cast<std::uint32_t>(std::stoul(match[1].str(), nullptr, 16));
}

TEST(AppLogProbe, ExceptionInASlotReachesTheLogger)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("kvevents.log");
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the probe run on a machine without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    probe.setProcessEnvironment(environment);
    probe.start(ProbePath(), {"slot", log});
    ASSERT_TRUE(probe.waitForFinished(-1));
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.exitCode(), 0);

    const std::string record = ReadFile(log);
    const std::uint32_t line = LineOf(ProbeSource, "// slot throw site");
    const std::uint32_t address = PhysicalAddress(record);
    ASSERT_NE(address, 0u) << record;
    // Eight digits and the terminating NUL.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", address);
    // The start and the end of the record are compared exactly. Only the procedure name between
    // them is left out here, and it is checked below against the function addr2line reports.
    const std::string expectedStart = std::string("Phys.addr: ") + hex +
                                      " \r\nClassname: EConvertError\r\nMessage: Exception EConvertError in module "
                                      "applog_probe at " + hex + ".\r\n'probe' is not a valid integer value.\r\n"
                                      "Unit: tests/app/app_log/probe/LogProbe\r\nProcedure: ";
    EXPECT_EQ(record.substr(0, expectedStart.size()), expectedStart);
    const std::string expectedEnd = "\r\nLine No: " + std::to_string(line) + "\r\n======\r\n";
    // The sizes are unsigned, so on a shorter record the subtraction below would wrap round and
    // substr would throw.
    ASSERT_GE(record.size(), expectedEnd.size());
    EXPECT_EQ(record.substr(record.size() - expectedEnd.size()), expectedEnd) << record;

    // The address itself, read by addr2line, is the throwing line.
    const auto located = Addr2Line(ProbePath(), {address});
    ASSERT_EQ(located.size(), 1u);
    EXPECT_EQ(located[0].line, line);
    EXPECT_NE(record.find("Procedure: " + located[0].function + "\r\n"), std::string::npos) << record;
}

TEST(AppLogProbe, SegmentationFaultAppendsAShortRecordAndEndsTheProcess)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("kvevents.log");
    // Eight characters without a line break: the new record must follow them directly, and the
    // substr(8) below cuts them off again.
    WriteFile(log, "earlier?");
    QProcess probe;
    LetProbeCrash(probe);
    probe.start(ProbePath(), {"segv", log});
    ASSERT_TRUE(probe.waitForFinished(-1));
    // Ended by the signal itself, as without the logger.
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);

    const std::string text = ReadFile(log);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // showing the old content was kept.
    ASSERT_EQ(text.rfind("earlier?", 0), 0u) << text;
    const std::string record = text.substr(8);
    const std::uint32_t address = PhysicalAddress(record);
    // The expected text is built from the address found in the record itself, so this proves the
    // layout only. That the address is the right one is shown by addr2line below.
    EXPECT_EQ(record, tavix::app::FatalSignalRecord(SIGSEGV, address));
    EXPECT_NE(record.find("\r\nMessage: Fatal signal SIGSEGV (segmentation fault).\r\n======\r\n"),
              std::string::npos);
    const auto located = Addr2Line(ProbePath(), {address});
    ASSERT_EQ(located.size(), 1u);
    EXPECT_EQ(located[0].line, LineOf(ProbeSource, "// fault site"));
}

} // namespace
