// Settings and specification files (.INI, .kve, .kvi, .kvf, .kvd, .sch) with
// the semantics of Windows profile files: case-insensitive section and key
// names, the value as the rest of its line, and edits that keep every other
// line, comment and the order of the file.
#pragma once

#include "platform/sys/DateTime.h"

#include <cstdint>
#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavix::sys {

// The file format, as read:
// - A line ends with CR LF, LF or a lone CR; the last line needs no line end.
//   A UTF-8 byte order mark at the start is skipped (and kept when writing).
// - Blanks (spaces, tabs) at the start of a line are ignored. A line starting
//   with ';' is a comment. A line starting with '[' opens a section named by
//   the text up to the last ']' (the whole rest when there is none), trimmed.
// - Any other line with '=' holds a key: the trimmed text before the first
//   '=' is the name, the trimmed text after it the value, taken raw (quotes,
//   further '=', ';' and ']' are part of it). Lines without '=' and lines
//   before the first section are kept but hold no key.
// - Names compare case-insensitively (Unicode case folding). Where a section
//   or a key appears twice, the first one is the one read and written.
//
// Every write goes to the disk at once, as with Windows: under a lock file
// beside the file ("<name>.lock", held exclusively from the read to the
// rename) the file is read afresh, changed, written to a new file created
// exclusively in the same folder, flushed and renamed over the old one, so a
// crash leaves either the old or the new file, never half of one, and two
// programs writing at once lose none of each other's keys. All lines are
// written with CR LF. Reads see changes other programs or IniFile objects
// made to the file. BeginUpdate .. EndUpdate group many writes into one
// rewrite. A new file is created readable by its owner only.
//
// Names with line breaks, leading or trailing blanks, or a '=' or a leading
// ';' or '[' (keys) would not read back and are refused with an Exception, as
// are values with line breaks. A ']' in a section name reads back, since the
// name runs to the last ']' of its line. A value's own leading and trailing blanks are not
// kept, as in any profile file.
// Whether two section or key names are the same name to a profile file.
bool SameIniName(const std::string& a, const std::string& b);

struct IniIndex;

class IniFile {
public:
    explicit IniFile(std::string fileName);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& defaultValue) const;
    void WriteString(const std::string& section, const std::string& ident,
                     const std::string& value);
    // Decimal, "$" or "0x" hexadecimal; the default when the text is missing
    // or not a valid integer.
    int32_t ReadInteger(const std::string& section, const std::string& ident,
                        int32_t defaultValue) const;
    void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
    // Stored as 0 / 1; read as an integer, true when it is not 0. A text that
    // is no integer ("true") gives the default.
    bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue) const;
    void WriteBool(const std::string& section, const std::string& ident, bool value);
    // Written with FloatToStr and read with StrToFloat, both under the current
    // FormatSettings; the default when the text is empty or not a number.
    double ReadFloat(const std::string& section, const std::string& ident,
                     double defaultValue) const;
    void WriteFloat(const std::string& section, const std::string& ident, double value);
    // Written with DateToStr / TimeToStr / DateTimeToStr and read with the
    // matching StrTo... routine under the current FormatSettings; the default
    // when the text is empty or not valid.
    TDateTime ReadDate(const std::string& section, const std::string& ident,
                       TDateTime defaultValue) const;
    void WriteDate(const std::string& section, const std::string& ident, TDateTime value);
    TDateTime ReadTime(const std::string& section, const std::string& ident,
                       TDateTime defaultValue) const;
    void WriteTime(const std::string& section, const std::string& ident, TDateTime value);
    TDateTime ReadDateTime(const std::string& section, const std::string& ident,
                           TDateTime defaultValue) const;
    void WriteDateTime(const std::string& section, const std::string& ident, TDateTime value);

    // The key names of a section, in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    // The section names, in file order, each once.
    std::vector<std::string> ReadSections() const;
    // "name=value" for each key of a section, in file order.
    std::vector<std::string> ReadSectionValues(const std::string& section) const;

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& ident) const;

    // Adds an empty section at the end of the file unless it exists (the
    // registry store keeps keys that hold no values this way).
    void CreateSection(const std::string& section);
    // Removes every section of that name with its keys and the lines between
    // them; blank lines and comments after its last key stay.
    void EraseSection(const std::string& section);
    // Removes every line of that key in the section.
    void DeleteKey(const std::string& section, const std::string& ident);

    // Writes go to the disk at once, so there is nothing left to flush.
    void UpdateFile() {}

    // Groups the writes that follow into one rewrite: the lock file is taken
    // and the file re-read now, writes change the copy in memory, and the
    // outermost EndUpdate writes the file once (when anything changed) and
    // releases the lock; it raises when the file cannot be written. Calls
    // nest. Other threads wait for EndUpdate; CancelUpdate drops the edits.
    void BeginUpdate();
    void EndUpdate();
    void CancelUpdate() noexcept;

    // Every rewrite leaves the file readable and writable by its owner only
    // (for files that hold names of hosts, databases and users); otherwise an
    // existing file keeps its permissions.
    void SetOwnerOnly(bool value) { ownerOnly_ = value; }

    // How many times this process has rewritten a profile file (any
    // IniFile), for diagnostics and for tests that count rewrites.
    static std::uint64_t RewriteCount() { return rewriteCount_.load(); }

private:
    struct Snapshot {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const Snapshot&) const = default;
    };

    // Brings lines_ up to date with the file; raises when it cannot be read.
    // Within an update the copy in memory is the truth and stays.
    void Refresh() const;
    void Save();
    // Takes the lock file and re-reads the file under it.
    void LockAndReload();
    void Unlock() noexcept;
    // Runs an edit of lines_ (answering whether it changed them) under the
    // lock, and saves unless an update collects the edits.
    template <typename Edit>
    void Modify(Edit edit);
    // Section and key positions of lines_, rebuilt after lines move.
    const IniIndex& Index() const;

    std::string fileName_;
    mutable std::recursive_mutex mutex_;
    int updateDepth_ = 0;
    bool updateChanged_ = false;
    int lockFd_ = -1;
    mutable std::shared_ptr<IniIndex> index_;
    bool ownerOnly_ = false;
    static std::atomic<std::uint64_t> rewriteCount_;
    mutable bool loaded_ = false;
    mutable Snapshot snapshot_;
    mutable bool byteOrderMark_ = false;
    mutable std::vector<std::string> lines_;
    // The first line of the file the reader could not take (1-based), 0
    // when there is none; the file is then never rewritten.
    mutable std::size_t unreadableLine_ = 0;
};

// An update for the length of a scope: Commit writes the file once; leaving
// the scope without it (an exception) drops the edits and releases the lock.
class IniUpdate {
public:
    explicit IniUpdate(IniFile& ini) : ini_(ini) { ini_.BeginUpdate(); }
    ~IniUpdate()
    {
        if (open_)
            ini_.CancelUpdate();
    }
    IniUpdate(const IniUpdate&) = delete;
    IniUpdate& operator=(const IniUpdate&) = delete;

    void Commit()
    {
        open_ = false;
        ini_.EndUpdate();
    }

private:
    IniFile& ini_;
    bool open_ = true;
};

} // namespace tavix::sys
