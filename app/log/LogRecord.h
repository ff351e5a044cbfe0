// The text record the exception logger appends to its log file: the parts
// chosen by the format set, in their fixed order, with CR LF line breaks,
// ending on a line end. The parts are gathered by the logger; building them
// into text is kept apart so that every byte of the layout can be checked.
#pragma once

#include "platform/ui/Dialogs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavix::app {

enum class TKVLFormat {
    lfDate, lfTime, lfPhysAddress, lfExceptionClassName, lfMessage, lfSeparator, lfSourceLine,
    lfApplication, lfActiveControl, lfComputerInfo, lfOSInfo, lfMemoryInfo
};
using TKVLFormats = tavix::ui::EnumSet<TKVLFormat>;

// The logger's default: date, time, address, message, separator, application,
// active control and computer.
TKVLFormats DefaultLogFormats();

// The result of a map file look-up, as the record and the error dialog show it.
struct TKVLSourceLine {
    bool lookedUp = false;  // false when there was no exception address
    std::string unit;
    std::string procedure;
    std::uint32_t line = 0;
};

// "\r\nUnit: u\r\nProcedure: p\r\nLine No: n" with the parts found; empty without a look-up.
std::string SourceLineText(const TKVLSourceLine& source);

struct TKVLMemoryInfo {
    std::uint64_t totalPageFile = 0, availPageFile = 0;  // bytes
    std::uint64_t totalVirtual = 0, availVirtual = 0;
    std::uint64_t totalPhys = 0, availPhys = 0;
    unsigned memoryLoad = 0;                              // percent
};

struct TKVLRecordParts {
    std::string date;       // already formatted
    std::string time;
    std::uint32_t address = 0;
    std::string className;
    std::string message;    // the standard exception report (ExceptionReport)
    TKVLSourceLine source;
    std::string exeName;
    std::string title;
    std::vector<std::string> parameters;
    std::optional<std::string> activeFormName;     // empty optional: no active form
    std::string activeFormCaption;
    std::optional<std::string> activeControlName;  // empty optional: nothing has the focus
    std::optional<std::string> computerName;       // empty optional: could not be read
    std::optional<std::string> userName;
    std::string osName;
    std::string osBuild;
    TKVLMemoryInfo memory;
};

std::string BuildLogRecord(TKVLFormats formats, const TKVLRecordParts& parts);

// The library's standard exception report, at most 1024 bytes:
// "Exception <class> in module <module> at <address>.\r\n<message>."
std::string ExceptionReport(const std::string& className, const std::string& module, std::uint32_t address,
                            const std::string& message);

// An address as "%p" writes it: eight upper-case hexadecimal digits.
std::string AddressText(std::uint32_t address);

} // namespace tavix::app
