// File-name routines.
#include "platform/sys/FileNames.h"

namespace tavix::sys {

namespace {

// Where the name part starts.
std::size_t NameStart(std::string_view fileName)
{
    const std::size_t delimiter = fileName.rfind(PathDelim);
    return delimiter == std::string_view::npos ? 0 : delimiter + 1;
}

// The position of the extension's dot, or the end when there is none.
std::size_t ExtensionStart(std::string_view fileName)
{
    const std::size_t dot = fileName.rfind('.');
    // In "/a.d/b" the dot at 2 lies before the name at 5, so the result is the size, 6. A dot that
    // opens the name does count: all of ".profile" is extension.
    return dot == std::string_view::npos || dot < NameStart(fileName) ? fileName.size() : dot;
}

} // namespace

std::string ExtractFileName(std::string_view fileName) { return std::string(fileName.substr(NameStart(fileName))); }

std::string ExtractFilePath(std::string_view fileName) { return std::string(fileName.substr(0, NameStart(fileName))); }

std::string ExtractFileExt(std::string_view fileName)
{
    // substr accepts a start equal to the size and gives "", so a name without an extension needs
    // no test.
    return std::string(fileName.substr(ExtensionStart(fileName)));
}

std::string ChangeFileExt(std::string_view fileName, std::string_view extension)
{
    // The extension is joined as given, so the caller supplies the dot: ("b.txt", "csv") gives
    // "bcsv".
    return std::string(fileName.substr(0, ExtensionStart(fileName))) + std::string(extension);
}

std::string IncludeTrailingPathDelimiter(std::string_view path)
{
    std::string result(path);
    // The empty test comes first because back() on an empty string is undefined.
    if (result.empty() || result.back() != PathDelim)
        result += PathDelim;
    return result;
}

} // namespace tavix::sys
