// The map reader. The file is kept as three lists of lines (segments, publics
// by value, line numbers) and scanned linearly per look-up; fields sit at
// fixed columns, and any line that cannot be read is passed over.
#include "app/log/MapFile.h"

#include "app/log/CodeAddress.h"

#include <fstream>
#include <optional>
#include <string_view>

namespace tavix::app {

namespace {

// Resolves an address in two stages: the map text is read into line lists, then each look-up
// searches those lists. Lookup drives it, calling Load only when nothing was read since the file
// name last changed, and turns the address into offset_. The three Find methods read offset_ and
// leave their results in members. FindUnit has to run before FindLineNumber, which uses unitName_
// to pick its block.
constexpr std::string_view SegmentsHeader = "Detailed map of segments";
constexpr std::string_view PublicsByName[] = {"Address         Publics by Name", "Address Publics by Name"};
constexpr std::string_view PublicsByValue[] = {"Address         Publics by Value", "Address Publics by Value"};
constexpr std::string_view LineNumbersHeader = "Line numbers for";

bool Contains(const std::string& line, std::string_view text)
{
    return line.find(text) != std::string::npos;
}

bool ContainsAny(const std::string& line, const std::string_view (&texts)[2])
{
    return Contains(line, texts[0]) || Contains(line, texts[1]);
}

std::string Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Columns count from 1, as the layout is described.
std::optional<std::string_view> Columns(const std::string& line, std::size_t first, std::size_t last)
{
    // Columns 7 to 14 become characters 6 to 13, so the line needs a length of at least 14.
    if (line.size() < last)
        return std::nullopt;
    return std::string_view(line).substr(first - 1, last - first + 1);
}

std::optional<std::uint32_t> Hex8(std::optional<std::string_view> field)
{
    if (!field || field->size() != 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : *field) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        // Eight hex digits fill exactly 32 bits, so the value cannot overflow; "0000001F" gives
        // 31.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::optional<std::uint32_t> Decimal(std::optional<std::string_view> field)
{
    if (!field)
        return std::nullopt;
    const std::string digits = Trim(*field);
    if (digits.empty() || digits.size() > 9)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

std::optional<std::string> SegmentModule(const std::string& line)
{
    const auto module = line.find("M=");
    const auto acbp = line.find("ACBP=");
    // At least one character must stand between the marks, or the length below would wrap round.
    // In "M=Main ACBP=" the marks are at 0 and 7, so four characters from 2 are taken and the one
    // before "ACBP=" is dropped.
    if (module == std::string::npos || acbp == std::string::npos || acbp < module + 3)
        return std::nullopt;
    return Trim(std::string_view(line).substr(module + 2, acbp - 1 - (module + 2)));
}

} // namespace

TKVMapFile::TKVMapFile() : codeBase_(ExecutableLoadBase()) {}

void TKVMapFile::SetFileName(const std::string& fileName)
{
    if (fileName == fileName_)
        return;
    fileName_ = fileName;
    loaded_ = false;
}

void TKVMapFile::Load()
{
    segments_.clear();
    publics_.clear();
    lineNumbers_.clear();
    // Set before the file is opened, so a missing file is tried once and not at each look-up.
    loaded_ = true;
    if (fileName_.empty())
        return;
    std::ifstream file(fileName_, std::ios::binary);
    if (!file)
        return;
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }

    std::size_t i = 0;
    while (i < lines.size() && !Contains(lines[i], SegmentsHeader))
        ++i;
    // Skips the heading and the line below it. When a heading is missing, i is at or past the end
    // and the later loops take nothing.
    for (i += 2; i < lines.size() && !ContainsAny(lines[i], PublicsByName); ++i)
        segments_.push_back(lines[i]);
    while (i < lines.size() && !ContainsAny(lines[i], PublicsByValue))
        ++i;
    for (i += 3; i < lines.size() && !Contains(lines[i], LineNumbersHeader); ++i)
        publics_.push_back(lines[i]);
    // The first heading is stored too, because FindLineNumber searches for the unit's name there.
    for (; i < lines.size(); ++i)
        lineNumbers_.push_back(lines[i]);
}

void TKVMapFile::Lookup(const void* address)
{
    offset_ = 0;
    lineNumber_ = 0;
    procedureName_.clear();
    unitName_.clear();
    found_ = false;
    if (!loaded_)
        Load();
    if (!address)
        return;
    offset_ = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) - codeBase_);
    FindUnit();
    FindProcedure();
    FindLineNumber();
    found_ = true;
}

void TKVMapFile::FindUnit()
{
    // Relies on ascending start addresses: the last start not above the offset wins. With starts
    // at 0, 1000 and 3000 (hex), offset 1800 belongs to the second module.
    for (const std::string& line : segments_) {
        if (line.empty())
            continue;
        const auto start = Hex8(Columns(line, 7, 14));
        const auto module = SegmentModule(line);
        if (!start || !module)
            continue;
        if (*start > offset_)
            break;
        unitName_ = *module;
    }
}

void TKVMapFile::FindProcedure()
{
    const std::string* previous = nullptr;
    for (const std::string& line : publics_) {
        if (line.empty())
            continue;
        const auto address = Hex8(Columns(line, 7, 14));
        if (!address || line.size() < 22)
            continue;
        // The first address at or above the offset decides. With publics at 100 and 180 (hex),
        // offset 150 takes the name at 100 and offset 180 its own; offset 200 gets no name.
        if (*address >= offset_) {
            const std::string* named = *address == offset_ ? &line : previous;
            if (named)
                procedureName_ = Trim(std::string_view(*named).substr(21));
            return;
        }
        previous = &line;
    }
}

void TKVMapFile::FindLineNumber()
{
    if (unitName_.empty())
        return;
    std::size_t i = 0;
    while (i < lineNumbers_.size() && (lineNumbers_[i].empty() || !Contains(lineNumbers_[i], unitName_)))
        ++i;
    if (i == lineNumbers_.size())
        return;
    std::optional<std::uint32_t> lastAddress;
    std::uint32_t lastLine = 0;
    for (i += 2; i < lineNumbers_.size() && !Contains(lineNumbers_[i], LineNumbersHeader); ++i) {
        const std::string& line = lineNumbers_[i];
        // A row holds up to four entries of 20 columns; the second has its number in columns 21 to
        // 26 and its address in 33 to 40.
        for (std::size_t entry = 0; entry < 4; ++entry) {
            const auto number = Decimal(Columns(line, 20 * entry + 1, 20 * entry + 6));
            const auto address = Hex8(Columns(line, 20 * entry + 13, 20 * entry + 20));
            if (!number || !address)
                break;
            lastAddress = address;
            if (*address > offset_)
                break;
            lastLine = *number;
            if (*address == offset_)
                break;
        }
    }
    if (lastAddress && *lastAddress >= offset_)
        lineNumber_ = lastLine;
}

} // namespace tavix::app
