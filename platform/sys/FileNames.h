// The class library's file-name routines, with "/" as the one path
// delimiter: the parts of a path and the changes the Parts make to names.
#pragma once

#include <string>
#include <string_view>

namespace tavix::sys {

inline constexpr char PathDelim = '/';

// After the last delimiter: "/a/b.txt" -> "b.txt".
std::string ExtractFileName(std::string_view fileName);
// Up to and including the last delimiter: "/a/b.txt" -> "/a/"; "" without one.
std::string ExtractFilePath(std::string_view fileName);
// From the last dot of the name on: "b.tar.gz" -> ".gz"; "" without one
// (a dot in a folder's name does not count).
std::string ExtractFileExt(std::string_view fileName);
// The name with its extension replaced (or added): ("b.txt", ".csv") -> "b.csv";
// an empty extension removes it.
std::string ChangeFileExt(std::string_view fileName, std::string_view extension);
// The path with one delimiter at its end ("" gives "/").
std::string IncludeTrailingPathDelimiter(std::string_view path);

} // namespace tavix::sys
