// Path and file-name routines on engine names. The engine writes paths with
// backslashes; "/" is accepted as a separator wherever a routine looks for
// the end of the folder part, since names come from Linux paths too.
#pragma once

#include <string>

namespace tarn {

extern const std::string PathSeparator;      // "\"
extern const std::string AltPathSeparator;   // "/"
extern const std::string DriveSeparator;     // ":"
extern const std::string ExtensionSeparator; // "."

std::string EnsureTrailingBackslash(const std::string& dir);
std::string StripTrailingBackslash(const std::string& name);
std::string StripLeadingBackslash(const std::string& name);
std::string StripTrailingBackslashes(const std::string& name);
std::string StripLeadingBackslashes(const std::string& name);
std::string StripBackslashes(const std::string& name);
std::string SlashesToBackslashes(const std::string& path);
// True for an empty name and for a name with ":", "\" or "/".
bool NameHasPath(const std::string& name);
std::string StripFileExtension(const std::string& name, const std::string& ext);
std::string ReplaceFileExtension(const std::string& name, const std::string& ext, const std::string& newExt);
std::string TableNameFromFileName(const std::string& path, const std::string& ext);

} // namespace tarn
