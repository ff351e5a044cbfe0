// The log record, byte for byte: every part in its place for several format
// sets, the source-line variants, and the standard exception report.
#include "app/log/LogRecord.h"

#include <gtest/gtest.h>

using namespace tavix::app;

namespace {

using F = TKVLFormat;

// Every part is filled, so whatever is missing from a record was left out by the formats or by the
// test that cleared it. Each call returns a new copy that a test may change freely.
TKVLRecordParts SampleParts()
{
    TKVLRecordParts parts;
    parts.date = "12/12/2026";
    parts.time = "6:51:20 PM";
    parts.address = 0x0001A2B3;
    parts.className = "EConvertError";
    // Already the full report with module and address; the record only puts "Message: " in front
    // of it.
    parts.message = "Exception EConvertError in module tavix at 0001A2B3.\r\n'x' is not a valid integer value.";
    // In order: whether a look-up was made, unit, procedure and line number.
    parts.source = {true, "app/log/Unit", "tavix::app::Proc()", 42};
    parts.exeName = "/opt/tavix/tavix";
    parts.title = "Tavix - Tavix Navigator";
    parts.parameters = {"-a", "b c"};
    parts.activeFormName = "frmMain";
    parts.activeFormCaption = "Tavix";
    parts.activeControlName = "edtSQL";
    parts.computerName = "host1";
    parts.userName = "ann";
    parts.osName = "Debian GNU/Linux 12 (bookworm)";
    parts.osBuild = "6.1.0-18-amd64";
    // Sizes in bytes, in the order the record prints them, then the percentage in use. The record
    // shows whole Kb, rounded down: 2048 * 1024 gives 2048 Kb, and the 1023 bytes of available
    // memory give 0 Kb.
    parts.memory = {2048 * 1024, 1024 * 1024, 4096 * 1024, 3072 * 1024, 8192 * 1024, 1023, 37};
    return parts;
}

struct RecordCase {
    const char* name;
    TKVLFormats formats;
    const char* expected;
};

// The order of the parts is fixed by the record, not by how a set is written: the main window's
// set names lfSeparator before lfSourceLine, yet the source lines come first. Date, time and
// address share the first line, which is ended even when it is empty, so "class name only" begins
// with a line end. The application, form, computer, system and memory groups open with their own
// "======"; lfSeparator adds the closing one.
TEST(AppLogRecord, FormatSetsGiveExactRecords)
{
    const RecordCase cases[] = {
        {"empty set", {}, "\r\n"},
        {"main window's set",
         {F::lfDate, F::lfTime, F::lfPhysAddress, F::lfMessage, F::lfSeparator, F::lfSourceLine},
         "12/12/2026 6:51:20 PM Phys.addr: 0001A2B3 \r\nMessage: Exception EConvertError in module tavix at "
         "0001A2B3.\r\n'x' is not a valid integer value.\r\nUnit: app/log/Unit\r\nProcedure: tavix::app::Proc()"
         "\r\nLine No: 42\r\n======\r\n"},
        {"default set", DefaultLogFormats(),
         "12/12/2026 6:51:20 PM Phys.addr: 0001A2B3 \r\nMessage: Exception EConvertError in module tavix at "
         "0001A2B3.\r\n'x' is not a valid integer value.\r\n======\r\nEXE file name: /opt/tavix/tavix\r\n"
         "Application Title:Tavix - Tavix Navigator\r\nParameters: \r\n-a\r\nb c\r\n======\r\n"
         "Active Form: frmMain, Tavix\r\nActive Control: edtSQL\r\n======\r\nComputer: host1\r\nUser Name: ann"
         "\r\n======\r\n"},
        {"class name only", {F::lfExceptionClassName}, "\r\nClassname: EConvertError\r\n"},
        {"system parts",
         {F::lfOSInfo, F::lfMemoryInfo},
         "\r\n======\r\nDebian GNU/Linux 12 (bookworm)(build 6.1.0-18-amd64)\r\n======\r\nTotal pagefile: 2048 Kb"
         "\r\nAvailable pagefile: 1024 Kb\r\nTotal virtual memory: 4096 Kb\r\nAvailable virtual memory: 3072 Kb"
         "\r\nTotal memory: 8192 Kb\r\nAvailable memory: 0 Kb\r\nMemory in use: 37%\r\n"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildLogRecord(c.formats, SampleParts()), c.expected);
    }
}

TEST(AppLogRecord, OptionalPartsAreLeftOutWhenUnknown)
{
    TKVLRecordParts parts = SampleParts();
    // Without parameters their heading goes as well.
    parts.parameters.clear();
    // The caption is still set, but without a form name the whole form line is left out.
    parts.activeFormName.reset();
    parts.computerName.reset();
    EXPECT_EQ(BuildLogRecord({F::lfApplication, F::lfActiveControl, F::lfComputerInfo}, parts),
              "\r\n======\r\nEXE file name: /opt/tavix/tavix\r\nApplication Title:Tavix - Tavix Navigator"
              "\r\n======\r\nActive Control: edtSQL\r\n======\r\nUser Name: ann\r\n");

    parts.activeControlName.reset();
    parts.userName.reset();
    // When a group has nothing to show, its opening "======" is dropped too, and only the end of
    // the first line remains.
    EXPECT_EQ(BuildLogRecord({F::lfActiveControl, F::lfComputerInfo}, parts), "\r\n");

    parts.activeFormName = "dlgFind";
    parts.activeFormCaption = "Find";
    parts.computerName = "host1";
    EXPECT_EQ(BuildLogRecord({F::lfActiveControl, F::lfComputerInfo}, parts),
              "\r\n======\r\nActive Form: dlgFind, Find\r\n======\r\nComputer: host1\r\n");
}

TEST(AppLogRecord, SourcePartFollowsTheLookup)
{
    struct SourceCase {
        TKVLSourceLine source;
        const char* expected;
    } cases[] = {
        {{false, "", "", 0}, "\r\n"},                   // no exception address: no look-up
        {{true, "", "", 0}, "\r\n"},                    // a look-up that found nothing
        {{true, "U", "", 0}, "\r\nUnit: U\r\n"},
        {{true, "", "P", 7}, "\r\nProcedure: P\r\nLine No: 7\r\n"},
    };
    for (const SourceCase& c : cases) {
        TKVLRecordParts parts = SampleParts();
        parts.source = c.source;
        EXPECT_EQ(BuildLogRecord({F::lfSourceLine}, parts), c.expected);
    }
}

TEST(AppLogRecord, StandardReportAddsFullStopAndIsCut)
{
    // The offset is padded to eight digits, and "Stopped" gets the full stop it lacks.
    EXPECT_EQ(ExceptionReport("EAbort", "tavix", 0xABC, "Stopped"),
              "Exception EAbort in module tavix at 00000ABC.\r\nStopped.");
    // A message ending in '.', '!' or ')' keeps its end.
    EXPECT_EQ(ExceptionReport("E", "m", 0, "Done."), "Exception E in module m at 00000000.\r\nDone.");
    EXPECT_EQ(ExceptionReport("E", "m", 0, "Stop!"), "Exception E in module m at 00000000.\r\nStop!");
    EXPECT_EQ(ExceptionReport("E", "m", 0, "(x)"), "Exception E in module m at 00000000.\r\n(x)");

    // At most 1024 bytes, never half a character.
    const std::string report = ExceptionReport("E", "m", 0, std::string(1100, 'a'));
    // The prefix takes 38 bytes, so with 1100 letters and the full stop the report would have
    // 1139.
    EXPECT_EQ(report.size(), 1024u);
    const std::string prefix = "Exception E in module m at 00000000.\r\n";
    // Leaves one byte for a character of two: 38 + 985 letters make 1023 bytes, and the first half
    // of the last character would be byte 1024. The whole character is dropped, so the report ends
    // at 1023.
    const std::string cut = ExceptionReport("E", "m", 0, std::string(1024 - prefix.size() - 1, 'a') + "\xC3\xA9");
    EXPECT_EQ(cut.size(), 1023u);
    EXPECT_EQ(cut.back(), 'a');
}

TEST(AppLogRecord, DefaultFormatsAreTheDocumentedSet)
{
    unsigned bits = 0;
    // Relies on the formats being numbered 0 to 11. The sum 951 is 1 + 2 + 4 + 16 + 32 + 128 + 256
    // + 512, so eight of the twelve are in the default set; renumbering the enum changes the sum
    // even if the set stays the same.
    for (int i = 0; i < 12; ++i)
        if (DefaultLogFormats().Contains(static_cast<TKVLFormat>(i)))
            bits |= 1u << i;
    EXPECT_EQ(bits, 951u);
}

} // namespace
