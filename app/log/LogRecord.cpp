// Assembles the log record from its parts; see LogRecord.h for the layout.
#include "app/log/LogRecord.h"

#include "app/log/ExceptionInfo.h"

#include <cstdio>

namespace tavix::app {

namespace {

// Turns a filled TKVLRecordParts into the text of one log record and supplies the smaller texts
// that go into it. BuildLogRecord tests the format set once per section and appends to a single
// string, so the order of its tests is the layout. A section opens with its own line break or
// Separator instead of closing with one, which lets any section be left out. ExceptionReport
// builds the text meant for the message part, and AddressText and SourceLineText serve the address
// and source sections. No state is kept between calls.
constexpr const char* CRLF = "\r\n";
constexpr const char* Separator = "\r\n======\r\n";
constexpr std::size_t MaxReportLength = 1024;

// Whole kilobytes, rounded down: 1535 bytes gives "1 Kb".
std::string Kb(std::uint64_t bytes)
{
    return std::to_string(bytes / 1024) + " Kb";
}

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string CutUtf8(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // text[end] is the first byte dropped. While it is a continuation byte, the cut lies inside a
    // character, so it moves back to that character's lead byte. With a limit of 1024 and a
    // three-byte character at 1022 to 1024, end stops at 1022 and the whole character goes.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

} // namespace

TKVLFormats DefaultLogFormats()
{
    // The order of this list has no effect: lfSeparator stands before lfApplication here, yet
    // BuildLogRecord writes it last.
    return {TKVLFormat::lfDate,      TKVLFormat::lfTime,        TKVLFormat::lfPhysAddress,
            TKVLFormat::lfMessage,   TKVLFormat::lfSeparator,   TKVLFormat::lfApplication,
            TKVLFormat::lfActiveControl, TKVLFormat::lfComputerInfo};
}

std::string AddressText(std::uint32_t address)
{
    // Eight digits and the terminating null; 0x12AB0 becomes "00012AB0".
    char text[9];
    std::snprintf(text, sizeof text, "%08X", address);
    return text;
}

std::string ExceptionReport(const std::string& className, const std::string& module, std::uint32_t address,
                            const std::string& message)
{
    // The limit covers the heading and the message together, so a long class or module name leaves
    // less room for the message, and a cut report loses its closing full stop.
    return CutUtf8("Exception " + className + " in module " + module + " at " + AddressText(address) + "." +
                       CRLF + MessageWithFullStop(message),
                   MaxReportLength);
}

std::string SourceLineText(const TKVLSourceLine& source)
{
    if (!source.lookedUp)
        return {};
    // A look-up that found nothing still yields this one line break; only a missing look-up yields
    // an empty text.
    std::string text = CRLF;
    if (!source.unit.empty())
        text += "Unit: " + source.unit + CRLF;
    if (!source.procedure.empty())
        text += "Procedure: " + source.procedure + CRLF;
    // Zero means that no line number was found.
    if (source.line > 0)
        text += "Line No: " + std::to_string(source.line);
    return text;
}

std::string BuildLogRecord(TKVLFormats formats, const TKVLRecordParts& parts)
{
    auto has = [&formats](TKVLFormat format) { return formats.Contains(format); };
    std::string record;
    if (has(TKVLFormat::lfDate))
        record += parts.date + " ";
    if (has(TKVLFormat::lfTime))
        record += parts.time + " ";
    if (has(TKVLFormat::lfPhysAddress))
        record += "Phys.addr: " + AddressText(parts.address) + " ";
    if (has(TKVLFormat::lfExceptionClassName))
        record += "\r\nClassname: " + parts.className;
    if (has(TKVLFormat::lfMessage))
        record += "\r\nMessage: " + parts.message;
    if (has(TKVLFormat::lfSourceLine))
        record += SourceLineText(parts.source);
    if (has(TKVLFormat::lfApplication)) {
        record += Separator;
        record += "EXE file name: " + parts.exeName + CRLF + "Application Title" + ":" + parts.title;
        if (!parts.parameters.empty()) {
            // The std::string is needed because two character pointers cannot be added.
            record += std::string(CRLF) + "Parameters" + ": ";
            for (const std::string& parameter : parts.parameters)
                record += CRLF + parameter;
        }
    }
    if (has(TKVLFormat::lfActiveControl)) {
        std::string text;
        if (parts.activeFormName)
            text += "Active Form: " + *parts.activeFormName + ", " + parts.activeFormCaption;
        // The line break goes in only between two entries, so either one can stand alone.
        if (parts.activeControlName) {
            if (!text.empty())
                text += CRLF;
            text += "Active Control: " + *parts.activeControlName;
        }
        if (!text.empty())
            record += Separator + text;
    }
    if (has(TKVLFormat::lfComputerInfo)) {
        std::string text;
        if (parts.computerName)
            text += "Computer: " + *parts.computerName + CRLF;
        if (parts.userName)
            text += "User Name: " + *parts.userName;
        // With neither name readable the separator is dropped too, so no empty section appears.
        if (!text.empty())
            record += Separator + text;
    }
    if (has(TKVLFormat::lfOSInfo))
        record += Separator + parts.osName + "(build " + parts.osBuild + ")";
    if (has(TKVLFormat::lfMemoryInfo)) {
        const TKVLMemoryInfo& m = parts.memory;
        record += Separator;
        record += "Total pagefile: " + Kb(m.totalPageFile) + CRLF;
        record += "Available pagefile: " + Kb(m.availPageFile) + CRLF;
        record += "Total virtual memory: " + Kb(m.totalVirtual) + CRLF;
        record += "Available virtual memory: " + Kb(m.availVirtual) + CRLF;
        record += "Total memory: " + Kb(m.totalPhys) + CRLF;
        record += "Available memory: " + Kb(m.availPhys) + CRLF;
        record += "Memory in use: " + std::to_string(m.memoryLoad) + "%";
    }
    // When this separator is written, its own final CR LF already satisfies the check below and
    // nothing more is added.
    if (has(TKVLFormat::lfSeparator))
        record += Separator;
    // Records follow one another in the file with nothing between them, so
    // each ends on a line end of its own: the next record's date then starts
    // a line, and no marker character is left in front of it.
    if (record.size() < 2 || record.compare(record.size() - 2, 2, CRLF) != 0)
        record += CRLF;
    return record;
}

} // namespace tavix::app
