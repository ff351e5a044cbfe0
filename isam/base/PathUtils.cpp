// Path and file-name routines; results are short strings (255 characters).
#include "isam/base/PathUtils.h"

#include "isam/base/LocaleCompare.h"
#include "isam/base/StringUtils.h"

namespace tarn {

// A namespace-scope const is local to its file unless declared extern first, so these definitions
// need the header's declarations above them to be visible elsewhere.
const std::string PathSeparator = "\\";
const std::string AltPathSeparator = "/";
const std::string DriveSeparator = ":";
const std::string ExtensionSeparator = ".";

namespace {

// The colon is not counted here, so EnsureTrailingBackslash turns "C:" into "C:\".
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Index of the extension's "." when it lies in the file-name part.
size_t ExtensionStart(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::string::npos;
    const size_t separator = name.find_last_of("\\/:");
    // In "C:\data.v1\orders" the last dot, at 7, lies before the separator at 10, so there is no
    // extension. A name that starts with its only dot, such as ".dat", is all extension.
    return (separator == std::string::npos || dot > separator) ? dot : std::string::npos;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CompareTextWithLocale(0, 0, a.c_str(), b.c_str(), 0, true) == TCompareResult::cmpEqual;
}

} // namespace

std::string EnsureTrailingBackslash(const std::string& dir)
{
    // A blank folder stays empty; adding a backslash to it would turn "no folder" into the root.
    std::string result = TrimBlanks(dir);
    if (!result.empty() && !IsSeparator(result.back()))
        result += '\\';
    return ToShortString(result);
}

// Removes one backslash at most and leaves "/" in place: "C:\" becomes "C:".
std::string StripTrailingBackslash(const std::string& name)
{
    std::string result = TrimBlanks(name);
    if (!result.empty() && result.back() == '\\')
        result.pop_back();
    return result;
}

std::string StripLeadingBackslash(const std::string& name)
{
    std::string result = TrimBlanks(name);
    if (!result.empty() && result.front() == '\\')
        result.erase(0, 1);
    return result;
}

std::string StripTrailingBackslashes(const std::string& name)
{
    std::string result = TrimBlanks(name);
    TrimTrailingChar(result, '\\');
    return result;
}

std::string StripLeadingBackslashes(const std::string& name)
{
    std::string result = TrimBlanks(name);
    TrimLeadingChar(result, '\\');
    return result;
}

std::string StripBackslashes(const std::string& name)
{
    std::string result = TrimBlanks(name);
    TrimChar(result, '\\');
    return result;
}

std::string SlashesToBackslashes(const std::string& path)
{
    // Replacement is one character for one, so the length set by the cut still holds afterwards.
    std::string result = ToShortString(path);
    for (char& c : result)
        if (c == '/')
            c = '\\';
    return result;
}

bool NameHasPath(const std::string& name) { return name.empty() || name.find_first_of(":\\/") != std::string::npos; }

// The extension is compared with its dot, so `ext` must be given as ".dat"; "dat" matches nothing.
// An empty `ext` strips whatever extension is there.
std::string StripFileExtension(const std::string& name, const std::string& ext)
{
    const size_t dot = ExtensionStart(name);
    if (dot == std::string::npos)
        return name;
    if (!ext.empty() && !EqualIgnoringCase(name.substr(dot), ext))
        return name;
    return name.substr(0, dot);
}

// Only a matching extension is replaced; otherwise the new one is appended. From ".dat" to ".idx",
// "orders.DAT" gives "orders.idx" and "orders.txt" gives "orders.txt.idx". Unlike in
// StripFileExtension, an empty `ext` matches nothing.
std::string ReplaceFileExtension(const std::string& name, const std::string& ext, const std::string& newExt)
{
    const std::string trimmed = TrimBlanks(name);
    const size_t dot = ExtensionStart(trimmed);
    if (dot != std::string::npos && EqualIgnoringCase(trimmed.substr(dot), ext))
        return ToShortString(trimmed.substr(0, dot) + newExt);
    return ToShortString(trimmed + newExt);
}

// "C:\data\orders.dat" with ".dat" gives "orders", and so does "C:orders.dat", since the colon
// ends the folder part too. A path that ends in a separator gives an empty name.
std::string TableNameFromFileName(const std::string& path, const std::string& ext)
{
    const size_t separator = path.find_last_of("\\/:");
    return StripFileExtension(separator == std::string::npos ? path : path.substr(separator + 1), ext);
}

} // namespace tarn
