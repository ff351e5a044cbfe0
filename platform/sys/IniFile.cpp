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
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tavix::sys {

namespace {

// Far beyond any settings or specification file; a larger file is refused
// rather than read into memory.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;
// Refresh strips this mark before the lines are split and notes that it was there, so that Save
// can put it back.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Other is a non-blank line that is no comment, no header and has no '='. Readers skip it, but
// edits treat it as section content: new keys go after it and EraseSection removes it.
enum class LineKind { Blank, Comment, Section, Key, Other };

// The views point into the line given to Parse, so that line must outlive the result and stay
// unmodified while it is used.
struct ParsedLine {
    LineKind kind = LineKind::Blank;
    std::string_view name;
    std::string_view value;
    std::size_t equals = 0;  // position of the '=' of a key line
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips spaces and tabs at both ends without copying. Line breaks need no care here because
// SplitLines has already removed them.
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
    // A ';' starts a comment at the front of a line and nowhere else: "a=1 ; note" is a key whose
    // value is "1 ; note".
    if (text.front() == ';') {
        parsed.kind = LineKind::Comment;
    } else if (text.front() == '[') {
        parsed.kind = LineKind::Section;
        // The last ']' closes the name, so "[a]b]" is section "a]b", and text after the bracket is
        // ignored. A header with no ']' takes the rest of the line as its name.
        std::size_t close = text.rfind(']');
        parsed.name =
            Trim(close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1));
    } else if (std::size_t equals = line.find('='); equals != std::string_view::npos) {
        // The first '=' splits the line, so "a=b=c" has the name "a" and the value "b=c". The
        // search runs on the untrimmed line, which makes `equals` an index into the stored line
        // that WriteString can edit at: for " a = 1" it is 3.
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
// Bytes that are not valid UTF-8 compare as they are. ASCII names, nearly
// all of them, fold without ICU.
std::string Fold(std::string_view name)
{
    std::string folded;
    folded.reserve(name.size());
    bool ascii = true;
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
        folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (ascii)
        return folded;
    folded.clear();
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(name.size(), INT32_MAX));
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT returns a negative value for an ill-formed sequence and has already moved `i`
        // past it, so the bytes from `start` to `i` are copied through unfolded.
        if (c < 0) {
            folded.append(name.substr(static_cast<std::size_t>(start),
                                      static_cast<std::size_t>(i - start)));
            continue;
        }
        c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        uint8_t encoded[U8_MAX_LENGTH];
        int32_t size = 0;
        // The macro does no bounds check. U8_MAX_LENGTH bytes are enough for one code point, and
        // `size` starts at 0 for each.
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
    // A range stays open to the end of the file until the next header of whatever name closes it.
    // Two headers of the wanted name in a row therefore give two ranges, the first holding just
    // its header line.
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

bool HasLineBreakOrNul(std::string_view text)
{
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
    // would stop before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void CheckSectionName(const std::string& section)
{
    // The name must read back as it was written. Parse trims names, so blanks at the ends would be
    // lost, and a line break would split the header. A ']' inside is allowed because Parse looks
    // for the last one.
    if (section.empty() || HasLineBreakOrNul(section) || Trim(section).size() != section.size())
        throw Exception("Invalid section name '" + section + "'");
}

void CheckIdent(const std::string& ident)
{
    // Each refused form would read back as something else: an '=' would end the name early, a
    // leading ';' or '[' would make the line a comment or a header, and outer blanks would be
    // trimmed away.
    if (ident.empty() || HasLineBreakOrNul(ident) || ident.find('=') != std::string::npos ||
        ident.front() == ';' || ident.front() == '[' || Trim(ident).size() != ident.size())
        throw Exception("Invalid key name '" + ident + "'");
}

void CheckValue(const std::string& ident, const std::string& value)
{
    // A line break would end the value early and turn its remainder into a line of its own,
    // possibly a key or a header. A NUL would make SplitLines drop the line on the next read.
    if (HasLineBreakOrNul(value))
        throw Exception("The value of '" + ident + "' contains a line break or a NUL character");
}

// A line with a NUL byte is damage: no write could produce it and none could
// write it back, so it is left out of the lines read; `firstDropped` tells
// the first such line (1-based, 0 for none), so that no rewrite loses it.
std::vector<std::string> SplitLines(std::string_view text, std::size_t& firstDropped)
{
    std::vector<std::string> lines;
    std::size_t number = 0;
    firstDropped = 0;
    // Dropped lines are counted too, so `firstDropped` is the line's number in the file and not
    // its position among the lines kept.
    auto keep = [&](std::string_view line) {
        ++number;
        if (line.find('\0') == std::string_view::npos)
            lines.emplace_back(line);
        else if (firstDropped == 0)
            firstDropped = number;
    };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            keep(text.substr(start));
            break;
        }
        keep(text.substr(start, end - start));
        start = end + 1;
        // CR LF counts as one break, while a lone CR or LF also ends a line. "a\r\n\r\nb" gives
        // "a", "" and "b", and a break at the very end adds no empty line.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

std::string ErrnoText() { return std::strerror(errno); }

// How long a writer waits for another program's write to end before giving up.
constexpr auto kLockPatience = std::chrono::seconds(20);
constexpr auto kLockPoll = std::chrono::milliseconds(5);

// The file a profile name stands for. A symbolic link is followed only when
// the link and its target both belong to this user; any other link is no
// settings file of the user's: it reads as no file, and a write replaces the
// link itself instead of writing through it.
struct LinkUse {
    bool isLink = false;
    bool follow = false;
    std::string target;
};

LinkUse ExamineLink(const std::string& path)
{
    LinkUse use;
    struct stat link {};
    // lstat looks at the last part of the path itself, so a link among the folders before it does
    // not count as a link here.
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return use;
    use.isLink = true;
    struct stat target {};
    // stat follows the link, so a dangling one fails here and comes back with isLink set and
    // follow clear, the same as a link with a foreign owner.
    if (link.st_uid != ::geteuid() || ::stat(path.c_str(), &target) != 0 || target.st_uid != ::geteuid())
        return use;
    // realpath allocates the result, which has to be released with free. Should it fail, `follow`
    // stays false and the link is treated as one not to be followed.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        use.target = resolved;
        use.follow = true;
        std::free(resolved);
    }
    return use;
}

} // namespace

// Where each section's first occurrence lies and, within it, the line of each
// key's first occurrence, so reads and in-place writes need no scan.
struct IniIndex {
    struct Range {
        std::size_t header;
        std::size_t end;
    };
    std::unordered_map<std::string, Range> sections;
    // The line break is an unambiguous separator because no name taken from a line can contain
    // one. A lookup with a line break in either name has more than one separator and so matches
    // nothing.
    std::unordered_map<std::string, std::size_t> keys; // folded section '\n' folded key

    static std::string KeyOf(const std::string& foldedSection, const std::string& foldedKey)
    {
        return foldedSection + '\n' + foldedKey;
    }
};

// Shared by all IniFile objects; Save raises it once for each file it has put in place.
std::atomic<std::uint64_t> IniFile::rewriteCount_{0};

// Applies the same folding as the section and key lookups, so callers can tell whether two names
// would reach the same entry.
bool SameIniName(const std::string& a, const std::string& b) { return Fold(a) == Fold(b); }

IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)) {}

IniFile::~IniFile()
{
    if (updateDepth_ > 0)
        Unlock();
}

// Builds the index on first use and keeps it until index_ is reset, which has to happen whenever
// lines are added, removed or reloaded. The caller holds mutex_, and the reference returned is
// good until that reset.
const IniIndex& IniFile::Index() const
{
    if (index_)
        return *index_;
    auto index = std::make_shared<IniIndex>();
    std::string current;
    bool first = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        ParsedLine parsed = Parse(lines_[i]);
        if (parsed.kind == LineKind::Section) {
            if (first)
                index->sections[current].end = i;
            current = Fold(parsed.name);
            first = index->sections.emplace(current, IniIndex::Range{i, lines_.size()}).second;
        } else if (parsed.kind == LineKind::Key && first) {
            // emplace leaves an existing entry alone, so the first of several equal keys in a
            // section wins.
            index->keys.emplace(IniIndex::KeyOf(current, Fold(parsed.name)), i);
        }
    }
    index_ = std::move(index);
    return *index_;
}

void IniFile::Refresh() const
{
    // During an update the lock is held and lines_ may carry edits not yet saved; reading the file
    // again would throw them away.
    if (updateDepth_ > 0 && loaded_)
        return;
    Snapshot now;
    struct stat info {};
    const LinkUse link = ExamineLink(fileName_);
    // A link that is not followed leaves the snapshot at its default, which the code below handles
    // like a missing file.
    if (link.isLink && !link.follow) {
        now = {};
    } else if (::stat(fileName_.c_str(), &info) == 0) {
        // Device and inode are compared as well as size and time: a file swapped in by rename has
        // a different inode from the one it replaces, even when size and time agree.
        now = {true, info.st_dev, info.st_ino, info.st_size,
               int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    } else if (errno != ENOENT) {
        throw Exception("Cannot read '" + fileName_ + "': " + ErrnoText());
    }
    if (loaded_ && now == snapshot_)
        return;
    index_.reset();
    // A missing file is an empty profile and not an error: reads give their defaults, and the
    // first write that changes something creates the file.
    if (!now.exists) {
        lines_.clear();
        unreadableLine_ = 0;
        byteOrderMark_ = false;
        snapshot_ = now;
        loaded_ = true;
        return;
    }

    // Non-blocking, so a FIFO in the file's place cannot hang the open.
    int fd = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw Exception("Cannot read '" + fileName_ + "': " + ErrnoText());
    std::string content;
    try {
        // The facts are taken again from the open descriptor, since the name may have come to mean
        // another file after the stat above. They then describe the file whose bytes are read.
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
            // The size from fstat is just a first check. A file that grows while it is being read
            // is stopped here.
            if (content.size() > static_cast<std::size_t>(kMaxFileSize))
                throw Exception("Cannot read '" + fileName_ + "': the file is too large");
        }
    } catch (...) {
        ::close(fd);
        // The index is already gone and lines_ still has the previous content, so the next Refresh
        // must not accept that copy as current.
        loaded_ = false;
        throw;
    }
    ::close(fd);

    std::string_view text = content;
    // Left in place, the mark would sit in front of the first line, and a header there would no
    // longer begin with '['.
    byteOrderMark_ = text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
    if (byteOrderMark_)
        text.remove_prefix(kByteOrderMark.size());
    lines_ = SplitLines(text, unreadableLine_);
    // The size and time date from before the read. If the file changes during or after it, the
    // next Refresh sees a difference and reads again.
    snapshot_ = {true, info.st_dev, info.st_ino, info.st_size,
                 int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    loaded_ = true;
}

// Takes the lock between programs and then reads the file afresh. On return lockFd_ is held and
// the caller must call Unlock; when this throws an Exception, the lock has already been given
// back.
void IniFile::LockAndReload()
{
    // The lock has a file of its own because Save replaces the profile by rename: a lock on the
    // old file would not hold back a program that opens the new one. flock is advisory, so it
    // works among programs that take this same lock.
    const std::string lockName = fileName_ + ".lock";
    // O_NOFOLLOW: a link in the lock's place must not make us create or
    // lock a file elsewhere; O_NONBLOCK: nor may a FIFO there hang us.
    int fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Exception("Unable to write to '" + fileName_ + "': cannot open its lock file '" + lockName +
                        "': " + ErrnoText());
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Exception("Unable to write to '" + fileName_ + "': its lock file '" + lockName +
                        "' is not a regular file");
    }
    const auto giveUp = std::chrono::steady_clock::now() + kLockPatience;
    // The non-blocking call is repeated so that the wait can time out; a blocking flock has no
    // limit. A held lock or an interrupted call is tried again every 5 ms for 20 seconds, while
    // other errors end the wait at once.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > giveUp) {
            // The text is made before close, which may change errno.
            const std::string reason = errno == EWOULDBLOCK ? "another program holds its lock" : ErrnoText();
            ::close(fd);
            throw Exception("Unable to write to '" + fileName_ + "': " + reason);
        }
        std::this_thread::sleep_for(kLockPoll);
    }
    lockFd_ = fd;
    // What another program wrote before we got the lock must not be lost:
    // the edit starts from the file as it is now.
    loaded_ = false;
    try {
        Refresh();
    } catch (const Exception& e) {
        Unlock();
        throw Exception("Unable to write to '" + fileName_ + "': " + e.Message());
    }
}

void IniFile::Unlock() noexcept
{
    // Does nothing when no lock is held, so a second call is harmless.
    if (lockFd_ >= 0) {
        ::close(lockFd_); // closing the last descriptor releases the flock
        lockFd_ = -1;
    }
}

// Writes lines_ to a temporary file and renames it over the profile, so a reader sees either the
// old file or the new one, not a half-written one. Callers hold both mutex_ and the file lock.
void IniFile::Save()
{
    // Writing would drop the lines the reader could not take; the file is
    // left as it is, and the reason names it and the line.
    if (unreadableLine_ != 0)
        throw Exception("Unable to write to '" + fileName_ + "': line " + std::to_string(unreadableLine_) +
                        " holds a NUL byte, and the file is not a settings file this program can rewrite "
                        "without losing it");
    std::string content = byteOrderMark_ ? std::string(kByteOrderMark) : std::string();
    std::size_t total = content.size();
    for (const std::string& line : lines_)
        total += line.size() + 2;
    content.reserve(total);
    for (const std::string& line : lines_) {
        content += line;
        // Each line gets CR LF whatever ended it before, the last one included: "a=1\nb=2" is
        // saved as "a=1\r\nb=2\r\n".
        content += "\r\n";
    }

    const LinkUse link = ExamineLink(fileName_);
    const std::string target = link.follow ? link.target : fileName_;
    // Owner-only access is the starting point and stays for a new file, for ownerOnly_ and where a
    // link is being replaced. Otherwise the existing file's mode is carried over, say 0644, since
    // the rename would put the temporary file's mode in its place.
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat info {};
    if (!ownerOnly_ && (!link.isLink || link.follow) && ::stat(target.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode))
        mode = info.st_mode & 07777;

    // The folder keeps its slash: "/home/app.ini" splits into "/home/" and "app.ini", and a bare
    // "app.ini" belongs to ".".
    std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    try {
        // The temporary file lies in the target's own folder because rename works only within one
        // file system. A long base name is cut so that the parts added around it still fit.
        TempFile temp(folder, "." + base.substr(0, 160) + ".", ".tmp");
        temp.Write(content);
        if (::fchmod(temp.Fd(), mode) != 0)
            throw Exception(ErrnoText());
        // The content must reach the disk before the rename; otherwise a crash could leave the
        // profile's name on a file whose data was not yet written.
        temp.Sync();
        temp.Close();
        if (::rename(temp.Path().c_str(), target.c_str()) != 0)
            throw Exception(ErrnoText());
        temp.Release();
    } catch (const Exception& e) {
        // lines_ has the edit but the file does not, so the copy in memory is given up and the
        // next read starts from the disk.
        loaded_ = false;
        index_.reset();
        throw Exception("Unable to write to '" + fileName_ + "': " + e.Message());
    }
    ++rewriteCount_;
    // The rename is durable only once the folder's entry is on the disk.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    // The new file has another inode and time, so it is read back to bring lines_ and snapshot_ in
    // line with it.
    loaded_ = false;
    Refresh();
}

// What an edit did to the lines: index positions survive a value changed in
// place but not lines added or removed.
enum class EditResult { Unchanged, ValueChanged, LinesMoved };

template <typename Edit>
void IniFile::Modify(Edit edit)
{
    // Inside an update the calling thread already holds mutex_ from BeginUpdate, so it must be a
    // recursive mutex.
    std::lock_guard lock(mutex_);
    // Between BeginUpdate and EndUpdate an edit changes just the lines in memory and marks them as
    // changed; the outermost EndUpdate writes them all at once.
    if (updateDepth_ > 0) {
        const EditResult result = edit();
        if (result == EditResult::LinesMoved)
            index_.reset();
        if (result != EditResult::Unchanged)
            updateChanged_ = true;
        return;
    }
    // Outside an update, each edit locks, reads, saves and unlocks on its own. Ten separate writes
    // that change something mean ten rewrites of the file, where one update around them means one.
    LockAndReload();
    try {
        const EditResult result = edit();
        if (result == EditResult::LinesMoved)
            index_.reset();
        if (result != EditResult::Unchanged)
            Save();
    } catch (...) {
        // The copy in memory may hold the failed edit: read the file again.
        loaded_ = false;
        index_.reset();
        Unlock();
        throw;
    }
    Unlock();
}

// Returns with mutex_ still locked, once per nesting level, so other threads wait until the update
// ends. Each successful call needs one EndUpdate or CancelUpdate on the same thread; a call that
// throws needs none.
void IniFile::BeginUpdate()
{
    mutex_.lock();
    if (updateDepth_ == 0) {
        try {
            LockAndReload();
        } catch (...) {
            mutex_.unlock();
            throw;
        }
        updateChanged_ = false;
    }
    ++updateDepth_;
}

void IniFile::EndUpdate()
{
    // An inner level gives back just its own hold on mutex_. With two nested updates the depth
    // goes from 2 to 1 here, and the save waits for the outer call.
    if (--updateDepth_ > 0) {
        mutex_.unlock();
        return;
    }
    try {
        if (updateChanged_)
            Save();
    } catch (...) {
        // A failed save still ends the update: the edits are dropped and both locks released
        // before the exception goes on, so no CancelUpdate may follow.
        updateChanged_ = false;
        loaded_ = false;
        index_.reset();
        Unlock();
        mutex_.unlock();
        throw;
    }
    updateChanged_ = false;
    Unlock();
    mutex_.unlock();
}

void IniFile::CancelUpdate() noexcept
{
    // Edits are discarded when the outermost level is cancelled. Cancelling an inner level undoes
    // nothing, and an EndUpdate of the outer one still saves what was changed.
    if (--updateDepth_ == 0) {
        updateChanged_ = false;
        loaded_ = false;
        index_.reset();
        Unlock();
    }
    mutex_.unlock();
}

std::string IniFile::ReadString(const std::string& section, const std::string& ident,
                                const std::string& defaultValue) const
{
    std::lock_guard lock(mutex_);
    Refresh();
    const IniIndex& index = Index();
    auto found = index.keys.find(IniIndex::KeyOf(Fold(section), Fold(ident)));
    // The default stands in for a missing key. A key with nothing after its '=' is present and
    // gives an empty string.
    if (found == index.keys.end())
        return defaultValue;
    // The value is a view into lines_, so it is copied while mutex_ is still held.
    return std::string(Parse(lines_[found->second]).value);
}

void IniFile::WriteString(const std::string& section, const std::string& ident,
                          const std::string& value)
{
    // The checks come before Modify, so a bad name or value throws before the lock is taken or a
    // line is touched.
    CheckSectionName(section);
    CheckIdent(ident);
    CheckValue(ident, value);
    Modify([&] {
        const IniIndex& index = Index();
        const std::string foldedSection = Fold(section);
        auto range = index.sections.find(foldedSection);
        if (range == index.sections.end()) {
            // A blank line sets the new section apart, unless the file is empty or already ends
            // with one.
            if (!lines_.empty() && Parse(lines_.back()).kind != LineKind::Blank)
                lines_.emplace_back();
            lines_.push_back("[" + section + "]");
            lines_.push_back(ident + "=" + value);
            return EditResult::LinesMoved;
        }
        auto key = index.keys.find(IniIndex::KeyOf(foldedSection, Fold(ident)));
        if (key != index.keys.end()) {
            // Keep the key's spelling and the spacing around its '='.
            std::string& text = lines_[key->second];
            // For "Key = 1" the '=' is at 4, the scan starts at 5 and stops at 6, so writing "2"
            // gives "Key = 2".
            std::size_t valueStart = Parse(text).equals + 1;
            while (valueStart < text.size() && IsBlank(text[valueStart]))
                ++valueStart;
            // The comparison takes the rest of the line as stored, trailing blanks included:
            // writing "1" over "a=1 " counts as a change and leaves "a=1".
            if (std::string_view(text).substr(valueStart) == value)
                return EditResult::Unchanged;
            text.replace(valueStart, std::string::npos, value);
            return EditResult::ValueChanged;
        }
        // After the section's last key, before blank lines and comments that
        // usually lead into the next section.
        const IniIndex::Range where = range->second;
        // A section without content lines gets the key right below its header. With the header at
        // 0, a key at 1, a blank at 2, a comment at 3 and the next header at 4, the backward scan
        // stops at 1 and the new key goes in at 2.
        std::size_t insertAt = where.header + 1;
        for (std::size_t i = where.end; i-- > where.header + 1;) {
            LineKind kind = Parse(lines_[i]).kind;
            if (kind == LineKind::Key || kind == LineKind::Other) {
                insertAt = i + 1;
                break;
            }
        }
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), ident + "=" + value);
        return EditResult::LinesMoved;
    });
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& ident,
                             int32_t defaultValue) const
{
    // A missing key arrives as an empty string, and StrToIntDef is relied on to turn that into the
    // default, as it does for text that is no number.
    return StrToIntDef(ReadString(section, ident, ""), defaultValue);
}

void IniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value)
{
    WriteString(section, ident, std::to_string(value));
}

bool IniFile::ReadBool(const std::string& section, const std::string& ident,
                       bool defaultValue) const
{
    // Any number other than 0 is true. Words such as "true" are not numbers and give the default.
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
    // `value` counts only when the parse succeeds, so missing, empty and unreadable text all end
    // in the default.
    if (!text.empty() && TryStrToFloat(text, value))
        return value;
    return defaultValue;
}

void IniFile::WriteFloat(const std::string& section, const std::string& ident, double value)
{
    WriteString(section, ident, FloatToStr(value));
}

namespace {

// The shared body of the date, time and date-time readers, which differ only in the parser they
// pass. Text that the parser refuses gives the default, not an exception.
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
    std::vector<std::string> names;
    // Names end at the first '=', just as Parse splits them, so cutting there gives the exact name
    // even when the value has an '=' of its own.
    for (std::string& entry : ReadSectionValues(section))
        names.push_back(entry.substr(0, entry.find('=')));
    return names;
}

std::vector<std::string> IniFile::ReadSections() const
{
    std::lock_guard lock(mutex_);
    Refresh();
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const std::string& line : lines_) {
        ParsedLine parsed = Parse(line);
        // Repeated sections are listed once, in file order and with the spelling of the first
        // header.
        if (parsed.kind == LineKind::Section && seen.insert(Fold(parsed.name)).second)
            names.emplace_back(parsed.name);
    }
    return names;
}

std::vector<std::string> IniFile::ReadSectionValues(const std::string& section) const
{
    std::lock_guard lock(mutex_);
    Refresh();
    std::vector<std::string> values;
    const IniIndex& index = Index();
    auto range = index.sections.find(Fold(section));
    if (range == index.sections.end())
        return values;
    std::unordered_set<std::string> seen;
    // Covers the first section of that name and the first of equal keys, so the list agrees with
    // ReadString. Entries are rebuilt from the trimmed parts: "x = 1" comes out as "x=1".
    for (std::size_t i = range->second.header + 1; i < range->second.end; ++i) {
        ParsedLine parsed = Parse(lines_[i]);
        if (parsed.kind == LineKind::Key && seen.insert(Fold(parsed.name)).second)
            values.push_back(std::string(parsed.name) + "=" + std::string(parsed.value));
    }
    return values;
}

bool IniFile::SectionExists(const std::string& section) const
{
    std::lock_guard lock(mutex_);
    Refresh();
    // A header alone is enough; the section may be empty.
    return Index().sections.count(Fold(section)) != 0;
}

bool IniFile::ValueExists(const std::string& section, const std::string& ident) const
{
    std::lock_guard lock(mutex_);
    Refresh();
    // A key with an empty value exists, which ReadString cannot tell from a missing key when the
    // default is also empty.
    return Index().keys.count(IniIndex::KeyOf(Fold(section), Fold(ident))) != 0;
}

void IniFile::CreateSection(const std::string& section)
{
    CheckSectionName(section);
    Modify([&] {
        // An existing section, in whatever letter case, is left alone and the file is not
        // rewritten.
        if (Index().sections.count(Fold(section)) != 0)
            return EditResult::Unchanged;
        if (!lines_.empty() && Parse(lines_.back()).kind != LineKind::Blank)
            lines_.emplace_back();
        lines_.push_back("[" + section + "]");
        return EditResult::LinesMoved;
    });
}

void IniFile::EraseSection(const std::string& section)
{
    Modify([&] {
        std::vector<SectionRange> sections = FindSections(lines_, Fold(section));
        // Every section of that name goes, since a second one left behind would become the first
        // and its keys would reappear. Going from the last to the first keeps the positions of the
        // earlier ranges valid after each erase.
        for (auto range = sections.rbegin(); range != sections.rend(); ++range) {
            // Blank lines and comments after the last key stay: they usually
            // lead into the next section.
            std::size_t end = range->header + 1;
            for (std::size_t i = range->header + 1; i < range->end; ++i) {
                LineKind kind = Parse(lines_[i]).kind;
                if (kind == LineKind::Key || kind == LineKind::Other)
                    end = i + 1;
            }
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
                         lines_.begin() + static_cast<std::ptrdiff_t>(end));
        }
        return sections.empty() ? EditResult::Unchanged : EditResult::LinesMoved;
    });
}

void IniFile::DeleteKey(const std::string& section, const std::string& ident)
{
    Modify([&] {
        std::string foldedIdent = Fold(ident);
        // Removes the key wherever it is repeated, also in later sections of the same name, so
        // that no hidden duplicate takes its place in ReadString. The headers stay, even over an
        // emptied section.
        std::vector<SectionRange> sections = FindSections(lines_, Fold(section));
        const std::size_t before = lines_.size();
        for (auto range = sections.rbegin(); range != sections.rend(); ++range) {
            // One pass that keeps the other lines, not an erase per key line.
            auto first = lines_.begin() + static_cast<std::ptrdiff_t>(range->header + 1);
            auto last = lines_.begin() + static_cast<std::ptrdiff_t>(range->end);
            lines_.erase(std::remove_if(first, last,
                                        [&](const std::string& line) {
                                            ParsedLine parsed = Parse(line);
                                            return parsed.kind == LineKind::Key &&
                                                   Fold(parsed.name) == foldedIdent;
                                        }),
                         last);
        }
        // Lines are only removed here, so an equal count means the key was not found and nothing
        // needs saving.
        return lines_.size() == before ? EditResult::Unchanged : EditResult::LinesMoved;
    });
}

} // namespace tavix::sys
