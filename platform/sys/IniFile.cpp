// Profile files: the whole file is held as its lines and parsed on each
// operation (settings files are small), so an edit touches only the lines it
// must. The copy in memory is re-read whenever the file on disk changes.
#include "platform/sys/IniFile.h"

#include "platform/sys/Exception.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/StrConv.h"
#include "platform/sys/TempFiles.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tavix::sys {

namespace {

// Far beyond any settings or specification file; a larger file is refused
// rather than read into memory.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class LineKind { Blank, Comment, Section, Key, Other };

struct ParsedLine {
    LineKind kind = LineKind::Blank;
    std::string_view name;
    std::string_view value;
    std::size_t equals = 0;  // position of the '=' of a key line
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

ParsedLine Parse(std::string_view line)
{
    ParsedLine parsed;
    std::string_view text = Trim(line);
    if (text.empty())
        return parsed;
    if (text.front() == ';') {
        parsed.kind = LineKind::Comment;
    } else if (text.front() == '[') {
        parsed.kind = LineKind::Section;
        std::size_t close = text.rfind(']');
        parsed.name =
            Trim(close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1));
    } else if (std::size_t equals = line.find('='); equals != std::string_view::npos) {
        parsed.kind = LineKind::Key;
        parsed.name = Trim(line.substr(0, equals));
        parsed.value = Trim(line.substr(equals + 1));
        parsed.equals = equals;
    } else {
        parsed.kind = LineKind::Other;
    }
    return parsed;
}

// Case folding for name comparison, one code point at a time (simple
// folding, as a profile file compares letter by letter: "ß" is not "SS").
// Bytes that are not valid UTF-8 compare as they are.
std::string Fold(std::string_view name)
{
    std::string folded;
    folded.reserve(name.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(name.size(), INT32_MAX));
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            folded.append(name.substr(static_cast<std::size_t>(start),
                                      static_cast<std::size_t>(i - start)));
            continue;
        }
        c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        uint8_t encoded[U8_MAX_LENGTH];
        int32_t size = 0;
        U8_APPEND_UNSAFE(encoded, size, c);
        folded.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(size));
    }
    return folded;
}

// One section's lines: the header at `header`, its content up to `end`.
struct SectionRange {
    std::size_t header;
    std::size_t end;
};

// Every section of that (folded) name, in file order.
std::vector<SectionRange> FindSections(const std::vector<std::string>& lines,
                                       const std::string& foldedName)
{
    std::vector<SectionRange> found;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ParsedLine parsed = Parse(lines[i]);
        if (parsed.kind != LineKind::Section)
            continue;
        if (inside)
            found.back().end = i;
        inside = Fold(parsed.name) == foldedName;
        if (inside)
            found.push_back({i, lines.size()});
    }
    return found;
}

// The line of the first key of that (folded) name in the section, or npos.
std::size_t FindKey(const std::vector<std::string>& lines, const SectionRange& range,
                    const std::string& foldedName)
{
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        ParsedLine parsed = Parse(lines[i]);
        if (parsed.kind == LineKind::Key && Fold(parsed.name) == foldedName)
            return i;
    }
    return std::string::npos;
}

bool HasLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void CheckSectionName(const std::string& section)
{
    if (section.empty() || HasLineBreakOrNul(section) || Trim(section).size() != section.size())
        throw Exception("Invalid section name '" + section + "'");
}

void CheckIdent(const std::string& ident)
{
    if (ident.empty() || HasLineBreakOrNul(ident) || ident.find('=') != std::string::npos ||
        ident.front() == ';' || ident.front() == '[' || Trim(ident).size() != ident.size())
        throw Exception("Invalid key name '" + ident + "'");
}

void CheckValue(const std::string& ident, const std::string& value)
{
    if (HasLineBreakOrNul(value))
        throw Exception("The value of '" + ident + "' contains a line break");
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

std::string ErrnoText() { return std::strerror(errno); }

} // namespace

bool SameIniName(const std::string& a, const std::string& b) { return Fold(a) == Fold(b); }

IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)) {}

void IniFile::Refresh() const
{
    Snapshot now;
    struct stat info {};
    if (::stat(fileName_.c_str(), &info) == 0) {
        now = {true, info.st_dev, info.st_ino, info.st_size,
               int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    } else if (errno != ENOENT) {
        throw Exception("Cannot read '" + fileName_ + "': " + ErrnoText());
    }
    if (loaded_ && now == snapshot_)
        return;
    if (!now.exists) {
        lines_.clear();
        byteOrderMark_ = false;
        snapshot_ = now;
        loaded_ = true;
        return;
    }

    int fd = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Exception("Cannot read '" + fileName_ + "': " + ErrnoText());
    std::string content;
    try {
        if (::fstat(fd, &info) != 0)
            throw Exception("Cannot read '" + fileName_ + "': " + ErrnoText());
        if (!S_ISREG(info.st_mode))
            throw Exception("Cannot read '" + fileName_ + "': not a regular file");
        if (info.st_size > kMaxFileSize)
            throw Exception("Cannot read '" + fileName_ + "': the file is too large");
        char buffer[65536];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw Exception("Cannot read '" + fileName_ + "': " + ErrnoText());
            }
            if (got == 0)
                break;
            content.append(buffer, static_cast<std::size_t>(got));
            if (content.size() > static_cast<std::size_t>(kMaxFileSize))
                throw Exception("Cannot read '" + fileName_ + "': the file is too large");
        }
    } catch (...) {
        ::close(fd);
        loaded_ = false;
        throw;
    }
    ::close(fd);

    std::string_view text = content;
    byteOrderMark_ = text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
    if (byteOrderMark_)
        text.remove_prefix(kByteOrderMark.size());
    lines_ = SplitLines(text);
    snapshot_ = {true, info.st_dev, info.st_ino, info.st_size,
                 int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    loaded_ = true;
}

void IniFile::Save()
{
    std::string content = byteOrderMark_ ? std::string(kByteOrderMark) : std::string();
    for (const std::string& line : lines_) {
        content += line;
        content += "\r\n";
    }

    // Writing through a symbolic link replaces its target, not the link.
    std::string target = fileName_;
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    mode_t mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    if (::stat(target.c_str(), &info) == 0)
        mode = info.st_mode & 07777;

    std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    try {
        TempFile temp(folder, "." + base.substr(0, 160) + ".", ".tmp");
        temp.Write(content);
        if (::fchmod(temp.Fd(), mode) != 0)
            throw Exception(ErrnoText());
        temp.Sync();
        temp.Close();
        if (::rename(temp.Path().c_str(), target.c_str()) != 0)
            throw Exception(ErrnoText());
        temp.Release();
    } catch (const Exception& e) {
        loaded_ = false;
        throw Exception("Unable to write to '" + fileName_ + "': " + e.Message());
    }
    // The rename is durable only once the folder's entry is on the disk.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    loaded_ = false;
    Refresh();
}

namespace {

// Runs an edit on a fresh copy of the lines; saves only when it changed them.
template <typename Edit>
void ApplyEdit(std::vector<std::string>& lines, Edit edit, const std::function<void()>& save,
               const std::function<void()>& restore)
{
    std::vector<std::string> before = lines;
    edit(lines);
    if (lines == before)
        return;
    try {
        save();
    } catch (...) {
        lines = std::move(before);
        restore();
        throw;
    }
}

} // namespace

std::string IniFile::ReadString(const std::string& section, const std::string& ident,
                                const std::string& defaultValue) const
{
    std::lock_guard lock(mutex_);
    Refresh();
    std::vector<SectionRange> sections = FindSections(lines_, Fold(section));
    if (sections.empty())
        return defaultValue;
    std::size_t line = FindKey(lines_, sections.front(), Fold(ident));
    if (line == std::string::npos)
        return defaultValue;
    return std::string(Parse(lines_[line]).value);
}

void IniFile::WriteString(const std::string& section, const std::string& ident,
                          const std::string& value)
{
    CheckSectionName(section);
    CheckIdent(ident);
    CheckValue(ident, value);
    std::lock_guard lock(mutex_);
    Refresh();
    auto edit = [&](std::vector<std::string>& lines) {
        std::vector<SectionRange> sections = FindSections(lines, Fold(section));
        if (sections.empty()) {
            if (!lines.empty() && Parse(lines.back()).kind != LineKind::Blank)
                lines.emplace_back();
            lines.push_back("[" + section + "]");
            lines.push_back(ident + "=" + value);
            return;
        }
        const SectionRange& range = sections.front();
        std::size_t line = FindKey(lines, range, Fold(ident));
        if (line != std::string::npos) {
            // Keep the key's spelling and the spacing around its '='.
            std::string& text = lines[line];
            std::size_t valueStart = Parse(text).equals + 1;
            while (valueStart < text.size() && IsBlank(text[valueStart]))
                ++valueStart;
            text = text.substr(0, valueStart) + value;
            return;
        }
        // After the section's last key, before blank lines and comments that
        // usually lead into the next section.
        std::size_t insertAt = range.header + 1;
        for (std::size_t i = range.header + 1; i < range.end; ++i) {
            LineKind kind = Parse(lines[i]).kind;
            if (kind == LineKind::Key || kind == LineKind::Other)
                insertAt = i + 1;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), ident + "=" + value);
    };
    ApplyEdit(lines_, edit, [this] { Save(); }, [this] { loaded_ = false; });
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& ident,
                             int32_t defaultValue) const
{
    return StrToIntDef(ReadString(section, ident, ""), defaultValue);
}

void IniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value)
{
    WriteString(section, ident, std::to_string(value));
}

bool IniFile::ReadBool(const std::string& section, const std::string& ident,
                       bool defaultValue) const
{
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteBool(const std::string& section, const std::string& ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

double IniFile::ReadFloat(const std::string& section, const std::string& ident,
                          double defaultValue) const
{
    std::string text = ReadString(section, ident, "");
    double value = 0;
    if (!text.empty() && TryStrToFloat(text, value))
        return value;
    return defaultValue;
}

void IniFile::WriteFloat(const std::string& section, const std::string& ident, double value)
{
    WriteString(section, ident, FloatToStr(value));
}

namespace {

TDateTime ReadDateValue(const IniFile& ini, const std::string& section, const std::string& ident,
                        TDateTime defaultValue, bool (*parse)(const std::string&, TDateTime&))
{
    std::string text = ini.ReadString(section, ident, "");
    TDateTime value = 0;
    if (!text.empty() && parse(text, value))
        return value;
    return defaultValue;
}

} // namespace

TDateTime IniFile::ReadDate(const std::string& section, const std::string& ident,
                            TDateTime defaultValue) const
{
    return ReadDateValue(*this, section, ident, defaultValue, TryStrToDate);
}

void IniFile::WriteDate(const std::string& section, const std::string& ident, TDateTime value)
{
    WriteString(section, ident, DateToStr(value));
}

TDateTime IniFile::ReadTime(const std::string& section, const std::string& ident,
                            TDateTime defaultValue) const
{
    return ReadDateValue(*this, section, ident, defaultValue, TryStrToTime);
}

void IniFile::WriteTime(const std::string& section, const std::string& ident, TDateTime value)
{
    WriteString(section, ident, TimeToStr(value));
}

TDateTime IniFile::ReadDateTime(const std::string& section, const std::string& ident,
                                TDateTime defaultValue) const
{
    return ReadDateValue(*this, section, ident, defaultValue, TryStrToDateTime);
}

void IniFile::WriteDateTime(const std::string& section, const std::string& ident,
                            TDateTime value)
{
    WriteString(section, ident, DateTimeToStr(value));
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const
{
    std::lock_guard lock(mutex_);
    Refresh();
    std::vector<std::string> names;
    std::vector<std::string> folded;
    std::vector<SectionRange> sections = FindSections(lines_, Fold(section));
    if (sections.empty())
        return names;
    const SectionRange& range = sections.front();
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        ParsedLine parsed = Parse(lines_[i]);
        if (parsed.kind != LineKind::Key)
            continue;
        std::string key = Fold(parsed.name);
        if (std::find(folded.begin(), folded.end(), key) != folded.end())
            continue;
        folded.push_back(std::move(key));
        names.emplace_back(parsed.name);
    }
    return names;
}

std::vector<std::string> IniFile::ReadSections() const
{
    std::lock_guard lock(mutex_);
    Refresh();
    std::vector<std::string> names;
    std::vector<std::string> folded;
    for (const std::string& line : lines_) {
        ParsedLine parsed = Parse(line);
        if (parsed.kind != LineKind::Section)
            continue;
        std::string name = Fold(parsed.name);
        if (std::find(folded.begin(), folded.end(), name) != folded.end())
            continue;
        folded.push_back(std::move(name));
        names.emplace_back(parsed.name);
    }
    return names;
}

std::vector<std::string> IniFile::ReadSectionValues(const std::string& section) const
{
    std::vector<std::string> values;
    for (const std::string& name : ReadSection(section))
        values.push_back(name + "=" + ReadString(section, name, ""));
    return values;
}

bool IniFile::SectionExists(const std::string& section) const
{
    std::lock_guard lock(mutex_);
    Refresh();
    return !FindSections(lines_, Fold(section)).empty();
}

bool IniFile::ValueExists(const std::string& section, const std::string& ident) const
{
    std::lock_guard lock(mutex_);
    Refresh();
    std::vector<SectionRange> sections = FindSections(lines_, Fold(section));
    return !sections.empty() && FindKey(lines_, sections.front(), Fold(ident)) != std::string::npos;
}

void IniFile::CreateSection(const std::string& section)
{
    CheckSectionName(section);
    std::lock_guard lock(mutex_);
    Refresh();
    auto edit = [&](std::vector<std::string>& lines) {
        if (!FindSections(lines, Fold(section)).empty())
            return;
        if (!lines.empty() && Parse(lines.back()).kind != LineKind::Blank)
            lines.emplace_back();
        lines.push_back("[" + section + "]");
    };
    ApplyEdit(lines_, edit, [this] { Save(); }, [this] { loaded_ = false; });
}

void IniFile::EraseSection(const std::string& section)
{
    std::lock_guard lock(mutex_);
    Refresh();
    auto edit = [&](std::vector<std::string>& lines) {
        std::vector<SectionRange> sections = FindSections(lines, Fold(section));
        for (auto range = sections.rbegin(); range != sections.rend(); ++range) {
            // Blank lines and comments after the last key stay: they usually
            // lead into the next section.
            std::size_t end = range->header + 1;
            for (std::size_t i = range->header + 1; i < range->end; ++i) {
                LineKind kind = Parse(lines[i]).kind;
                if (kind == LineKind::Key || kind == LineKind::Other)
                    end = i + 1;
            }
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                        lines.begin() + static_cast<std::ptrdiff_t>(end));
        }
    };
    ApplyEdit(lines_, edit, [this] { Save(); }, [this] { loaded_ = false; });
}

void IniFile::DeleteKey(const std::string& section, const std::string& ident)
{
    std::lock_guard lock(mutex_);
    Refresh();
    auto edit = [&](std::vector<std::string>& lines) {
        std::string foldedIdent = Fold(ident);
        std::vector<SectionRange> sections = FindSections(lines, Fold(section));
        for (auto range = sections.rbegin(); range != sections.rend(); ++range) {
            for (std::size_t i = range->end; i-- > range->header + 1;) {
                ParsedLine parsed = Parse(lines[i]);
                if (parsed.kind == LineKind::Key && Fold(parsed.name) == foldedIdent)
                    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    };
    ApplyEdit(lines_, edit, [this] { Save(); }, [this] { loaded_ = false; });
}

} // namespace tavix::sys
