// dBase and FoxPro table codec: header and field checks, record cells in the
// table's code page, memo blocks in the three memo layouts, and pack.

#include "platform/access/bde/DbfFile.h"

#include "platform/access/bde/FileReads.h"
#include "platform/access/bde/NestedRangeLock.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/FileNames.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <unistd.h>

namespace tavix::access::bde {
namespace {

namespace fs = std::filesystem;

// The top byte is cast before its shift because a byte of 0x80 or more, shifted left 24 as an int,
// would land in the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void PutLe32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void PutLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void PutBe32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i)); }
void PutBe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }

// Reads a table or memo file into memory in one pass; the codec then works from that copy, and
// ReadFileAt or a fresh ReadWhole brings in what others added later.
std::vector<uint8_t> ReadWhole(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in)
        throw EDbfError("Cannot open '" + name + "'");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's whole content: the mode truncates an existing file before the first byte is
// written. Changes to part of a table go through WriteAt.
void WriteWhole(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        throw EDbfError("Cannot create '" + name + "'");
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The call stands left of the && so that it runs even after a failed write. Otherwise an
    // earlier failure would skip fclose and leak the stream.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        throw EDbfError("Cannot write '" + name + "'");
}

// Overwrites n bytes in place or extends the file when they reach past its end. The mode requires
// an existing file and keeps the bytes around the range. Buffered data reaches the system at
// fclose, whose result therefore counts as part of the write.
void WriteAt(const std::string& name, uint64_t at, const uint8_t* p, size_t n) {
    std::FILE* f = std::fopen(name.c_str(), "r+b");
    if (!f)
        throw EDbfError("Cannot open '" + name + "' for writing");
    bool ok = std::fseek(f, long(at), SEEK_SET) == 0 && std::fwrite(p, 1, n, f) == n;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        throw EDbfError("Cannot write '" + name + "'");
}

// Cuts blanks and zero bytes from both ends, so a cell padded either way, or one never filled,
// comes out empty. Get treats an empty number, date or text memo pointer as NULL.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
    return std::string(s.substr(b, e - b));
}

// Leading blanks are kept because they belong to the text of a character field; padding in such a
// field stands at the right.
std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
    return std::string(s.substr(0, e));
}

// Byte-range locks far past the end of any real table: the header's byte at
// kLockBase, record r's at kLockBase + 1 + r. Readers take none, so only
// writers of ours wait on each other. Locks of the open file description,
// so two tables open in one process exclude each other as two programs do.
constexpr uint64_t kLockBase = 0x40000000;
constexpr const char* SRecordLocked = "Record locked by another user.";


// The value's text with exactly `decimals` digits after the point, rounded
// half away from zero; nullopt when it is not a number.
std::optional<std::string> FixedText(std::string_view v, int decimals) {
    size_t i = 0;
    while (i < v.size() && v[i] == ' ') ++i;
    // The sign is held apart from the digits, so rounding works on the magnitude, and a minus is
    // put back only when a nonzero digit is left.
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+'))
        negative = v[i++] == '-';
    std::string whole, fraction;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) whole += v[i++];
    if (i < v.size() && v[i] == '.')
        for (++i; i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]));) fraction += v[i++];
    while (i < v.size() && v[i] == ' ') ++i;
    // Refuses input without a digit, such as an empty string, a lone sign or a lone point. A form
    // like .5 passes and gets a zero before the point.
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    if (i < v.size()) {
        // An exponent: the digits come from the number's value.
        if (v[i] != 'e' && v[i] != 'E')
            return std::nullopt;
        std::string text(v);
        char* end = nullptr;
        // strtold must consume the text up to trailing blanks, otherwise the value is refused. For
        // example, 1e3 with two decimals becomes 1000.00.
        long double d = std::strtold(text.c_str(), &end);
        while (end && *end == ' ') ++end;
        if (!end || *end != '\0')
            return std::nullopt;
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*Lf", decimals, d);
        return std::string(buf);
    }
    // Only the first dropped digit decides the rounding. 2.345 with two decimals has 5 there, so
    // the digits 234 go up to 235 and the result is 2.35.
    bool up = fraction.size() > size_t(decimals) && fraction[size_t(decimals)] >= '5';
    fraction.resize(size_t(decimals), '0');
    std::string digits = (whole.empty() ? "0" : whole) + fraction;
    if (up) {
        // Carries through trailing nines. 99.96 with one decimal gives the digits 999; they turn
        // to 000, a 1 is put in front, and 1000 is split into 100.0.
        int k = int(digits.size()) - 1;
        while (k >= 0 && digits[size_t(k)] == '9') digits[size_t(k--)] = '0';
        if (k < 0) digits.insert(digits.begin(), '1');
        else ++digits[size_t(k)];
    }
    std::string intPart = digits.substr(0, digits.size() - size_t(decimals));
    while (intPart.size() > 1 && intPart[0] == '0') intPart.erase(0, 1);
    std::string out = intPart;
    if (decimals > 0)
        out += "." + digits.substr(digits.size() - size_t(decimals));
    // Keeps a negative zero out of the table: -0.001 with two decimals is stored as 0.00.
    if (negative && digits.find_first_not_of('0') != std::string::npos)
        out.insert(out.begin(), '-');
    return out;
}

// Julian day numbers, which Visual FoxPro date-times count days in.
int64_t JulianDay(int y, int m, int d) {
    // Counts the year from March, so that a leap day falls at its end and the month lengths follow
    // one formula. For 1 January 2000, a is 1, yy is 6799 and mm is 10, and the result is 2451545.
    // Impossible dates are not refused here; they run on into a neighbouring month, which Encode
    // uses to detect them.
    int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365LL * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// The inverse of JulianDay, with the same March-based year: 2451545 gives b = 67, dd = 99, e = 306
// and mm = 10, which is 1 January 2000. Days that JulianDay made from a real date come back
// unchanged.
void CivilDate(int64_t jdn, int& y, int& m, int& d) {
    int64_t a = jdn + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
    int64_t dd = (4 * c + 3) / 1461, e = c - 1461 * dd / 4, mm = (5 * e + 2) / 153;
    d = int(e - (153 * mm + 2) / 5 + 1);
    m = int(mm + 3 - 12 * (mm / 10));
    y = int(100 * b + dd - 4800 + mm / 10);
}

// Finds the memo file beside the table whatever the case of its extension.
std::string FindBeside(const std::string& fileName, const std::string& ext) {
    // Both stem and extension are compared without regard to ASCII case, so CUST.DBF finds
    // cust.fpt on a case-sensitive file system. With several matches the first one the directory
    // listing yields is taken.
    fs::path p(fileName);
    fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    std::string stem = p.stem().string();
    std::error_code ec;
    // With the error code form a directory that cannot be opened yields no entries, so the caller
    // gets the empty string, the same as for no match.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        fs::path q = entry.path();
        std::string s = q.stem().string(), x = q.extension().string();
        auto eq = [](const std::string& a, const std::string& b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char c, char d) {
                return std::toupper(static_cast<unsigned char>(c)) == std::toupper(static_cast<unsigned char>(d));
            });
        };
        if (eq(s, stem) && eq(x, ext))
            return q.string();
    }
    return {};
}

// Letters whose cell may hold a block number instead of the value. 'B' is ambiguous: in Visual
// FoxPro it is an eight-byte double, so Load and Get test the table kind as well.
bool IsMemoType(char t) { return t == 'M' || t == 'G' || t == 'B' || t == 'P'; }

struct LdidPage { uint8_t ldid; int page; };
// The order matters for the lookup from page to driver, which takes the first match: 1252 gives
// 0x03 and 866 gives 0x26. New entries for a page already listed belong after its present one,
// unless the driver byte of newly created tables is meant to change.
const LdidPage kLdids[] = {
    {0x03, 1252}, {0x01, 437}, {0x02, 850}, {0x26, 866}, {0x65, 866}, {0x64, 852},
    {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253}, {0x7D, 1255}, {0x7E, 1256},
    {0x57, 1252}, {0x58, 1252}, {0x59, 1252}, {0x08, 865}, {0x6A, 737}, {0x6B, 857},
    {0x7B, 932}, {0x7A, 936}, {0x79, 949}, {0x78, 950}, {0x7C, 874},
};

} // namespace

// Returns 0 for a byte that is not in the table; Load then falls back to page 1252.
int CodePageOfLanguageDriver(uint8_t ldid) {
    for (const auto& e : kLdids)
        if (e.ldid == ldid)
            return e.page;
    return 0;
}

// Throws for a page without an entry. Create calls it before it writes anything, so such a failure
// leaves no file behind.
uint8_t LanguageDriverOfCodePage(int codePage) {
    for (const auto& e : kLdids)
        if (e.page == codePage)
            return e.ldid;
    throw EDbfError("Code page " + std::to_string(codePage) + " has no language driver for tables");
}

// Load comes before the descriptor is opened because it decides whether the table is writable: a
// level 7 table turns read-only there, whatever the caller asked, and is then opened without write
// access. A change made by others between the read and a later edit is caught by CheckUnchanged.
std::unique_ptr<TDbfFile> TDbfFile::Open(const std::string& fileName, bool readOnly) {
    std::unique_ptr<TDbfFile> f(new TDbfFile);
    f->fileName_ = fileName;
    f->data_ = ReadWhole(fileName);
    f->Load(readOnly);
    f->fd_ = ::open(fileName.c_str(), (f->readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (f->fd_ < 0)
        throw EDbfError("Cannot open '" + fileName + "'" + (f->readOnly_ ? "" : " for writing"));
    return f;
}

// Close may still have to write the count and needs the descriptor for its lock, so the descriptor
// is closed last.
TDbfFile::~TDbfFile() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; Close() called directly does.
    }
    if (fd_ >= 0)
        ::close(fd_);   // drops every lock this table held
}

// Takes or drops a one-byte lock and reports failure at once instead of waiting. Tables without a
// descriptor, such as the one PackDbf builds, and read-only ones report success without locking.
bool TDbfFile::TryRangeLock(uint64_t at, bool lock) const {
    if (fd_ < 0 || readOnly_)
        return true;   // a table no one else can be given, or one this never writes
    // The structure must start zeroed: open file description locks require l_pid to be 0.
    struct flock l {};
    l.l_type = lock ? F_WRLCK : F_UNLCK;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(at);
    l.l_len = 1;
    // The lock belongs to this descriptor and not to the process. WriteAt opens and closes the
    // same file for its writes, and with ordinary POSIX record locks that close would drop the
    // locks this table holds.
    return ::fcntl(fd_, F_OFD_SETLK, &l) == 0;
}

// The header is held only for the few writes of an append or of a count.
class TDbfFile::HeaderLock : public TNestedRangeLock {
public:
    // Append holds one of these while WriteMemo and Close, which it calls, create their own. They
    // share the counter headerLocks_ of the table for that reason.
    explicit HeaderLock(TDbfFile& f)
        : TNestedRangeLock(f.headerLocks_, [&f](bool take) { return f.TryRangeLock(kLockBase, take); },
                           "Table '" + f.fileName_ + "' is in use: another user keeps its header locked") {}
};

// A record held for one change unless an edit holds it already.
class TDbfFile::RecordLock {
public:
    // Leaves own_ false when the record is locked already, so that a single PutRecord or
    // SetDeleted within a longer edit does not end that edit's lock. If LockRecord throws, the
    // object was never built and its destructor does not run.
    RecordLock(TDbfFile& f, uint32_t record) : f_(f), record_(record) {
        if (f_.lockedRecords_.count(record))
            return;
        f_.LockRecord(record);
        own_ = true;
    }
    ~RecordLock() {
        if (own_)
            f_.UnlockRecord(record_);
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;
private:
    TDbfFile& f_;
    uint32_t record_;
    bool own_ = false;
};

// Locks a record for an edit that may span several calls, until UnlockRecord. Locking a record
// twice is harmless, but the locks are not counted: one UnlockRecord releases it.
void TDbfFile::LockRecord(uint32_t record) {
    Record(record);
    if (lockedRecords_.count(record))
        return;
    // The bytes lie at kLockBase + 1 + record, so record 0 does not collide with the header's lock
    // at kLockBase itself.
    if (!TryRangeLock(kLockBase + 1 + record, true))
        throw EDbfConflict(SRecordLocked);
    lockedRecords_.insert(record);
    try {
        // Compared after the lock is taken: before it, another writer could still change the
        // record between the comparison and the lock. If the comparison fails the lock is given
        // back, so a refused edit holds nothing.
        CheckUnchanged(record);
    } catch (...) {
        UnlockRecord(record);
        throw;
    }
}

// Does nothing for a record that is not in lockedRecords_, so it can be called again without harm.
void TDbfFile::UnlockRecord(uint32_t record) {
    if (lockedRecords_.erase(record))
        TryRangeLock(kLockBase + 1 + record, false);
}

// Compares the whole record in memory with the one on disk and throws EDbfConflict when a byte
// differs, so an edit based on old values cannot overwrite someone else's change. The memory copy
// is left as it is; the caller has to refresh.
void TDbfFile::CheckUnchanged(uint32_t record) const {
    if (fd_ < 0)
        return;
    const uint8_t* held = Record(record);
    std::vector<uint8_t> disk(recordSize_);
    if (!ReadFileAt(fd_, headerLength_ + uint64_t(record) * recordSize_, disk.data(), disk.size()))
        throw EDbfError("Cannot read record " + std::to_string(record + 1) + " of '" + fileName_ + "'");
    if (std::memcmp(held, disk.data(), recordSize_) == 0)
        return;
    // A record that was live when read and is now marked deleted gets its own message; other
    // differences, including an undone deletion, count as a change.
    if (disk[0] == '*' && held[0] != '*')
        throw EDbfConflict("Record " + std::to_string(record + 1) + " of '" + fileName_ +
                           "' was deleted by another user; refresh the table");
    throw EDbfConflict("Record " + std::to_string(record + 1) + " of '" + fileName_ +
                       "' was changed by another user since it was read; refresh the table to see the change");
}

// Takes in records that others appended since this table was read. It only ever grows the count,
// because a disk count at or below ours means there is nothing to fetch. Append and Close call it
// while holding the header lock, so the count cannot move under them among programs that use these
// locks.
void TDbfFile::SyncRecordCount() {
    if (fd_ < 0)
        return;
    uint8_t h[8];
    if (!ReadFileAt(fd_, 0, h, sizeof h))
        throw EDbfError("Cannot read the header of '" + fileName_ + "'");
    const uint32_t onDisk = Le32(h + 4);
    if (onDisk <= recordCount_)
        return;
    // With 10 records of 50 bytes in memory and 12 on disk, the 100 bytes behind record 9 are
    // read.
    const uint64_t from = headerLength_ + uint64_t(recordCount_) * recordSize_;
    const uint64_t bytes = uint64_t(onDisk - recordCount_) * recordSize_;
    std::vector<uint8_t> added(bytes);
    if (!ReadFileAt(fd_, from, added.data(), added.size()))
        throw EDbfError("'" + fileName_ + "' counts " + std::to_string(onDisk) +
                        " records in its header, more than the file holds");
    // Cuts off an end mark or other bytes after the last known record, so the fetched records
    // follow directly and the address formula in Record stays valid.
    data_.resize(from);
    data_.insert(data_.end(), added.begin(), added.end());
    recordCount_ = onDisk;
}

// Parses data_ and establishes the bounds the other methods rely on: the header lies within the
// file, the fields fit in the record, and the counted records fit in the file. After it succeeds,
// Record and Get can index without checking those again.
void TDbfFile::Load(bool readOnly) {
    readOnly_ = readOnly;
    const std::string& n = fileName_;
    if (data_.size() < 32)
        throw EDbfError("Table '" + n + "' is too short for its header");
    const uint8_t* h = data_.data();
    uint8_t version = h[0];
    switch (version) {
    case 0x03: case 0x83: kind_ = TDbfKind::dBase3; break;
    case 0x8B: case 0x43: case 0x63: case 0xCB: kind_ = TDbfKind::dBase4; break;
    case 0x04: case 0x8C: kind_ = TDbfKind::dBase7; break;
    case 0xF5: case 0xFB: kind_ = TDbfKind::FoxPro; break;
    case 0x30: case 0x31: case 0x32: kind_ = TDbfKind::VisualFoxPro; break;
    default: throw EDbfError("'" + n + "' is not a dBase or FoxPro table (version byte " + std::to_string(version) + ")");
    }
    if (kind_ == TDbfKind::dBase7)
        readOnly_ = true;   // level 7 is read only
    recordCount_ = Le32(h + 4);
    headerLength_ = Le16(h + 8);
    recordSize_ = Le16(h + 10);
    indexFlag_ = (h[28] & 0x01) != 0;
    codePage_ = CodePageOfLanguageDriver(h[29]);
    // Done for an unlisted driver byte too, so text is decoded with page 1252 in both cases.
    if (codePage_ == 0)
        codePage_ = 1252;   // no language driver: the Windows Western page
    if (headerLength_ > data_.size())
        throw EDbfError("The header length of '" + n + "' (" + std::to_string(headerLength_) +
                        ") lies beyond the end of the file (" + std::to_string(data_.size()) + " bytes)");
    if (recordSize_ < 1)
        throw EDbfError("The record size of '" + n + "' is zero");

    // Level 7 has a longer header before its field list and 48-byte descriptors with 32-byte
    // names; the other kinds use 32-byte descriptors with 11-byte names.
    const size_t descStart = kind_ == TDbfKind::dBase7 ? 68 : 32;
    const size_t descSize = kind_ == TDbfKind::dBase7 ? 48 : 32;
    // Field data starts at 1 because byte 0 of a record is the deletion mark, '*' or blank.
    int offset = 1;
    // Counts nullable fields, not all fields: the third nullable field has bit 2 wherever it
    // stands in the list.
    int nullBit = 0;
    // The list ends at the byte 0D, not at the header length, since a header may go on after it,
    // as Create's Visual FoxPro headers do. The bounds are tested before each descriptor is read.
    for (size_t at = descStart;; at += descSize) {
        if (at >= headerLength_)
            throw EDbfError("The field list of '" + n + "' has no end within its header");
        if (data_[at] == 0x0D)
            break;
        if (at + descSize > headerLength_)
            throw EDbfError("A field of '" + n + "' runs past the end of its header");
        const uint8_t* d = data_.data() + at;
        TDbfField f;
        size_t nameLen = kind_ == TDbfKind::dBase7 ? 32 : 11;
        f.Name = std::string(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), nameLen));
        if (kind_ == TDbfKind::dBase7) {
            f.Type = char(d[32]);
            f.Length = d[33];
            f.Decimals = d[34];
        } else {
            f.Type = char(d[11]);
            f.Length = d[16];
            f.Decimals = d[17];
            if (kind_ == TDbfKind::VisualFoxPro)
                f.Nullable = (d[18] & 0x02) != 0;
            // In these kinds a character field wider than 255 bytes is split over both bytes:
            // length 44 with 1 in the decimals byte is 1 * 256 + 44 = 300. Both FoxPro kinds are
            // left out and keep the plain length byte.
            if (f.Type == 'C' && kind_ != TDbfKind::VisualFoxPro && kind_ != TDbfKind::FoxPro)
                f.Length |= f.Decimals << 8;   // long character fields keep their high byte here
        }
        // A zero length would break Get, which looks at the first byte of a logical cell without
        // asking.
        if (f.Length == 0)
            throw EDbfError("Field " + f.Name + " of '" + n + "' has no length");
        f.Offset = offset;
        offset += f.Length;
        // The hidden column that holds the NULL marks is remembered by index and takes no bit
        // itself.
        if (f.Type == '0')
            nullFlagsField_ = int(fields_.size());
        else if (f.Nullable)
            f.NullBit = nullBit++;
        // strchr also finds the string's closing zero, so a type byte of 0 would pass the first
        // test; the second one catches it.
        if (!std::strchr("CNFDLMGBPIYTO+@0", f.Type) || f.Type == 0)
            throw EDbfError("Field " + f.Name + " of '" + n + "' has the type '" + std::string(1, f.Type) +
                            "', which is not read");
        fields_.push_back(f);
    }
    // The sum includes the deletion byte. A record may be longer than its fields, so only the
    // opposite case is refused.
    if (uint32_t(offset) > recordSize_)
        throw EDbfError("The fields of '" + n + "' need " + std::to_string(offset) +
                        " bytes a record, more than its record size " + std::to_string(recordSize_));
    // Computed in 64 bits, since the count times the size can exceed 32 bits.
    uint64_t need = uint64_t(headerLength_) + uint64_t(recordCount_) * recordSize_;
    if (need > data_.size())
        throw EDbfError("'" + n + "' holds " + std::to_string(recordCount_) + " records of " +
                        std::to_string(recordSize_) + " bytes, which runs past the end of the file");
    // The memo file is loaded, and required, only when a field points into one, and one such field
    // is enough. A Visual FoxPro 'B' holds its value in the record and asks for none.
    for (const auto& f : fields_)
        if (IsMemoType(f.Type) && !(f.Type == 'B' && kind_ == TDbfKind::VisualFoxPro)) {
            LoadMemo();
            break;
        }
}

// Finds and reads the memo file and settles the block size by which block numbers turn into
// offsets. FoxPro keeps it big-endian at byte 6, dBase IV and 7 little-endian at byte 20; for
// dBase III the header is not asked. A stored zero means 512, which also keeps later divisions by
// the block size valid.
void TDbfFile::LoadMemo() {
    bool fpt = kind_ == TDbfKind::FoxPro || kind_ == TDbfKind::VisualFoxPro;
    memoName_ = FindBeside(fileName_, fpt ? ".fpt" : ".dbt");
    if (memoName_.empty())
        throw EDbfError("The memo file of '" + fileName_ + "' is missing");
    memo_ = ReadWhole(memoName_);
    if (memo_.size() < 512)
        throw EDbfError("The memo file '" + memoName_ + "' is too short for its header");
    if (fpt)
        memoBlockSize_ = Be16(memo_.data() + 6);
    else if (kind_ != TDbfKind::dBase3)
        memoBlockSize_ = Le16(memo_.data() + 20);
    if (memoBlockSize_ == 0)
        memoBlockSize_ = 512;
}

// Returns a pointer into data_, which lasts until data_ is resized, as Append, SyncRecordCount and
// Empty do. Records count from 0 here, while the messages count from 1.
const uint8_t* TDbfFile::Record(uint32_t record) const {
    if (record >= recordCount_)
        throw EDbfError("Record " + std::to_string(record + 1) + " lies beyond the " +
                        std::to_string(recordCount_) + " records of '" + fileName_ + "'");
    return data_.data() + headerLength_ + uint64_t(record) * recordSize_;
}

bool TDbfFile::IsDeleted(uint32_t record) const { return Record(record)[0] == '*'; }

// Compares names without regard to ASCII case and returns -1 when there is none; with duplicate
// names the first field wins.
int TDbfFile::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].Name.size() == name.size() &&
            std::equal(name.begin(), name.end(), fields_[i].Name.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
            }))
            return int(i);
    return -1;
}

// Returns the raw bytes of the memo at a block number, in whichever of the three layouts the table
// kind uses. Code page conversion is left to Get. It may reload memo_ although the method is
// const, so pointers into memo_ must not be kept across a call.
std::string TDbfFile::ReadMemo(uint64_t block, bool& binary) const {
    binary = false;
    // Block numbers count from the start of the file, header included: with 64-byte blocks, block
    // 8 starts at byte 512.
    const uint64_t at = block * memoBlockSize_;
    if (block > 0 && at >= memo_.size())
        memo_ = ReadWhole(memoName_);   // a memo another program added since the file was read
    const uint64_t size = memo_.size();
    if (block == 0 || at >= size)
        throw EDbfError("A memo of '" + fileName_ + "' points to block " + std::to_string(block) +
                        ", which lies beyond the end of '" + memoName_ + "'");
    const uint8_t* p = memo_.data() + at;
    if (kind_ == TDbfKind::FoxPro || kind_ == TDbfKind::VisualFoxPro) {
        if (at + 8 > size)
            throw EDbfError("The memo at block " + std::to_string(block) + " of '" + memoName_ + "' leaves the file");
        // FoxPro stores type and length big-endian, and the length counts the data without these
        // eight bytes. The length is checked against the file before the copy, so a damaged one
        // cannot read past the buffer.
        uint32_t type = Be32(p), len = Be32(p + 4);
        if (at + 8 + uint64_t(len) > size)
            throw EDbfError("The memo at block " + std::to_string(block) + " of '" + memoName_ + "' leaves the file");
        // Type 1 marks text; other types are handed on as bytes without conversion.
        binary = type != 1;
        return std::string(reinterpret_cast<const char*>(p + 8), len);
    }
    if (kind_ != TDbfKind::dBase3 && at + 8 <= size && Le32(p) == 0x0008FFFF) {
        // This length includes the eight header bytes, so a stored 13 means five bytes of text,
        // and less than 8 is impossible. Without the marker the block is read by its end mark as
        // in dBase III.
        uint32_t len = Le32(p + 4);
        if (len < 8 || at + uint64_t(len) > size)
            throw EDbfError("The memo at block " + std::to_string(block) + " of '" + memoName_ + "' leaves the file");
        std::string s(reinterpret_cast<const char*>(p + 8), len - 8);
        return s;
    }
    // dBase III: the text runs on, block after block, to its end mark.
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(p, 0x1A, size - at));
    if (!end)
        throw EDbfError("The memo at block " + std::to_string(block) + " of '" + memoName_ +
                        "' has no end mark and leaves the file");
    return std::string(reinterpret_cast<const char*>(p), end - p);
}

// Turns a cell into UTF-8 text, or nullopt for NULL. A set NULL bit goes before whatever bytes the
// cell holds. Dates come out as YYYYMMDD, date-times as YYYYMMDDhhmmss, and binary memos as raw
// bytes; these are largely the forms Encode takes.
TDbfValue TDbfFile::Get(uint32_t record, int field) const {
    const uint8_t* r = Record(record);
    const TDbfField& f = fields_.at(size_t(field));
    if (f.NullBit >= 0 && nullFlagsField_ >= 0) {
        const TDbfField& nf = fields_[size_t(nullFlagsField_)];
        // Bit 9, for example, is bit 1 of the second flag byte. A bit beyond the flag column's
        // width counts as not set.
        if (f.NullBit / 8 < nf.Length && (r[nf.Offset + f.NullBit / 8] >> (f.NullBit % 8) & 1))
            return std::nullopt;
    }
    std::string_view raw(reinterpret_cast<const char*>(r + f.Offset), size_t(f.Length));
    const auto* u = reinterpret_cast<const uint8_t*>(raw.data());
    switch (f.Type) {
    case 'C':
        return tavix::sys::CodePageToUtf8(TrimRight(raw), codePage_, tavix::sys::TUnmappable::umRaise);
    case 'N': case 'F': {
        std::string t = Trim(raw);
        if (t.empty())
            return std::nullopt;
        return t;
    }
    case 'D': {
        std::string t = Trim(raw);
        if (t.empty())
            return std::nullopt;
        return t;
    }
    case 'L': {
        char c = char(std::toupper(static_cast<unsigned char>(raw[0])));
        // Besides T, Y, F and N in either case, a logical cell has no value; blank and '?' end up
        // as NULL.
        if (c == 'T' || c == 'Y') return std::string("T");
        if (c == 'F' || c == 'N') return std::string("F");
        return std::nullopt;
    }
    case 'I': case '+': {
        if (f.Length != 4) return std::nullopt;
        // Level 7 stores integers big-endian with the sign bit flipped, so that they sort as
        // bytes: 80 00 00 05 is 5 and 7F FF FF FF is -1.
        int32_t v = kind_ == TDbfKind::dBase7 ? int32_t(Be32(u) ^ 0x80000000u) : int32_t(Le32(u));
        return std::to_string(v);
    }
    case 'O': case 'B': {
        if (f.Type == 'B' && kind_ != TDbfKind::VisualFoxPro)
            break;
        if (f.Length != 8) return std::nullopt;
        uint64_t bits = 0;
        if (kind_ == TDbfKind::dBase7) {
            for (int i = 0; i < 8; ++i) bits = bits << 8 | u[i];
            // The level 7 double also sorts as bytes: positive values have the sign bit set and
            // negative ones have every bit inverted. 1.0 is stored as BFF0 and zeros, and clearing
            // the top bit restores 3FF0.
            bits = (bits >> 63) ? bits & ~(uint64_t(1) << 63) : ~bits;
        } else {
            for (int i = 7; i >= 0; --i) bits = bits << 8 | u[i];
        }
        double d;
        std::memcpy(&d, &bits, 8);
        char buf[40];
        // Seventeen significant digits bring back the same double when parsed again, at the price
        // of forms like 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", d);
        return std::string(buf);
    }
    case 'Y': {
        if (f.Length != 8) return std::nullopt;
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = bits << 8 | u[i];
        const int64_t v = int64_t(bits);
        // The magnitude is taken in unsigned arithmetic because negating the smallest int64_t
        // would overflow. The sign is printed apart, as a whole part of 0 has none: -5000 becomes
        // -0.5000.
        const uint64_t mag = v < 0 ? uint64_t(0) - bits : bits;
        char buf[40];
        std::snprintf(buf, sizeof buf, "%s%llu.%04llu", v < 0 ? "-" : "", (unsigned long long)(mag / 10000),
                      (unsigned long long)(mag % 10000));
        return std::string(buf);
    }
    case 'T': {
        if (f.Length != 8) return std::nullopt;
        const uint32_t day = Le32(u), ms = Le32(u + 4);
        // Day 0 is what Encode writes for NULL; a cell of blanks is taken as empty too.
        if (day == 0 || raw.find_first_not_of(' ') == std::string_view::npos)
            return std::nullopt;
        int y = 0, m = 0, d = 0;
        CivilDate(day, y, m, d);
        const uint32_t secs = (ms + 500) / 1000;   // kept to the second, as it is edited
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d%02u%02u%02u", y, m, d, secs / 3600 % 100, secs / 60 % 60, secs % 60);
        return std::string(buf);
    }
    case '0':
        return std::nullopt;
    default:
        break;
    }
    if (IsMemoType(f.Type)) {
        uint64_t block = 0;
        // A four-byte cell holds the block number in binary; other widths hold it as digits padded
        // with blanks.
        if (f.Length == 4) {
            block = Le32(u);
        } else {
            std::string t = Trim(raw);
            if (t.empty())
                return std::nullopt;
            // std::stoull alone would accept a leading minus and stop quietly at the first letter,
            // so the digits are checked first.
            for (char c : t)
                if (c < '0' || c > '9')
                    throw EDbfError("The memo pointer of field " + f.Name + " in record " +
                                    std::to_string(record + 1) + " of '" + fileName_ + "' is not a number");
            block = std::stoull(t);
        }
        // Block 0 is the memo file's header and can hold no memo, so it means no value.
        if (block == 0)
            return std::nullopt;
        bool binary = false;
        std::string bytes = ReadMemo(block, binary);
        // Only text memos are converted; a 'G' field and a block marked binary keep their bytes.
        if (f.Type == 'M' && !binary)
            return tavix::sys::CodePageToUtf8(bytes, codePage_, tavix::sys::TUnmappable::umRaise);
        return bytes;
    }
    // Reached by '@' cells, which have no case above and are returned undecoded.
    return std::string(raw);
}

void TDbfFile::CheckWritable() const {
    if (readOnly_)
        throw EDbfError("Table '" + fileName_ + "' is open read-only");
}

// Stores a memo in fresh blocks at the end of the file and returns the number of the first. Blocks
// in use are not rewritten, so changing a memo leaves its old blocks behind until PackDbf copies
// the live ones. The caller puts the number into the record.
uint64_t TDbfFile::WriteMemo(std::string_view bytes) {
    const bool fpt = kind_ == TDbfKind::FoxPro || kind_ == TDbfKind::VisualFoxPro;
    // The next free block is taken under the table's header lock and read
    // from the file, so two programs never write their memos into one block.
    HeaderLock lock(*this);
    uint8_t head[4] = {};
    {
        std::ifstream in(memoName_, std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(head), 4))
            throw EDbfError("Cannot read the header of the memo file '" + memoName_ + "'");
    }
    const uint32_t onDisk = fpt ? Be32(head) : Le32(head);
    // If the file's next free block lies past the copy in memory, the copy is old, and writing
    // from it would overwrite another program's memo.
    if (uint64_t(onDisk) * memoBlockSize_ > memo_.size())
        memo_ = ReadWhole(memoName_);   // another program added memos since this one read the file
    uint32_t next = fpt ? Be32(memo_.data()) : Le32(memo_.data());
    uint64_t blockStart = uint64_t(next) * memoBlockSize_;
    // A next-block number of 0, or one pointing into existing data, is not trusted; the memo then
    // goes to the first block boundary at or after the end. With 700 bytes and 64-byte blocks that
    // is 11 * 64 = 704.
    if (next == 0 || blockStart < memo_.size())
        blockStart = (memo_.size() + memoBlockSize_ - 1) / memoBlockSize_ * memoBlockSize_;
    std::vector<uint8_t> block;
    if (fpt) {
        block.resize(8);
        PutBe32(block.data(), 1);
        PutBe32(block.data() + 4, uint32_t(bytes.size()));
        block.insert(block.end(), bytes.begin(), bytes.end());
    } else if (kind_ == TDbfKind::dBase3) {
        // The reader stops at the first 1A, so text containing one would come back cut short.
        if (bytes.find('\x1A') != std::string_view::npos)
            throw EDbfError("A dBase III memo cannot hold the byte 1A, which ends it");
        block.assign(bytes.begin(), bytes.end());
        block.push_back(0x1A);
        block.push_back(0x1A);
    } else {
        block.resize(8);
        PutLe32(block.data(), 0x0008FFFF);
        // The length counts the eight header bytes, as ReadMemo expects when it subtracts them.
        PutLe32(block.data() + 4, uint32_t(bytes.size() + 8));
        block.insert(block.end(), bytes.begin(), bytes.end());
        // Past the counted length: the end mark readers that ignore the
        // length look for.
        block.push_back(0x1F);
        block.push_back(0x1F);
    }
    // Pads to whole blocks so that the next memo starts on a boundary: 10 bytes of FoxPro text
    // plus the 8-byte head fill one 64-byte block.
    block.resize((block.size() + memoBlockSize_ - 1) / memoBlockSize_ * memoBlockSize_, 0);
    uint64_t blockNo = blockStart / memoBlockSize_;
    if (blockNo + block.size() / memoBlockSize_ > 0xFFFFFFFFu)
        throw EDbfError("The memo file '" + memoName_ + "' is full");
    // When the header's next free block lies beyond the end, the gap is filled with zeros, keeping
    // positions in memo_ equal to those in the file.
    memo_.resize(blockStart, 0);
    memo_.insert(memo_.end(), block.begin(), block.end());
    uint32_t newNext = uint32_t(memo_.size() / memoBlockSize_);
    if (fpt) PutBe32(memo_.data(), newNext); else PutLe32(memo_.data(), newNext);
    // The block goes down before the header points past it.
    WriteAt(memoName_, blockStart, block.data(), block.size());
    WriteAt(memoName_, 0, memo_.data(), 4);
    return blockNo;
}

// Builds the stored bytes of one cell, starting from blanks at the field's width. Encoding a memo
// has a side effect: the text is written to the memo file at once. If a later cell of the same
// record is refused, the record stays as it was and those blocks remain unused.
std::string TDbfFile::Encode(const TDbfField& f, const TDbfValue& value) {
    std::string out(size_t(f.Length), ' ');
    if (!value) {
        // Binary cells are zeroed, since blanks would read back as a number, a block or a day. For
        // memos and date-times Get reads the zero as NULL; a currency or integer zero needs its
        // NULL bit to be told from a real 0.
        if (f.Type == 'I' || f.Type == 'B' || ((f.Type == 'M' || f.Type == 'G') && f.Length == 4) || f.Type == 'Y' || f.Type == 'T')
            out.assign(size_t(f.Length), '\0');
        // A nullable logical field stores '?', one without a NULL bit stores a blank; Get returns
        // no value for either.
        if (f.Type == 'L') out[0] = '?';
        if (f.NullBit < 0 && f.Type == 'L') out[0] = ' ';
        return out;
    }
    const std::string& v = *value;
    auto tooLong = [&](size_t n) {
        return EDbfError("The value of field " + f.Name + " needs " + std::to_string(n) +
                         " characters; the field holds " + std::to_string(f.Length));
    };
    switch (f.Type) {
    case 'C': {
        std::string bytes;
        try {
            bytes = tavix::sys::Utf8ToCodePage(v, codePage_, tavix::sys::TUnmappable::umRaise);
        } catch (const tavix::sys::Exception& e) {
            throw EDbfError("Field " + f.Name + ": " + e.what());
        }
        // The width counts bytes after conversion, so a value whose UTF-8 form is longer than the
        // field may still fit.
        if (bytes.size() > size_t(f.Length)) throw tooLong(bytes.size());
        out.replace(0, bytes.size(), bytes);
        return out;
    }
    case 'N': case 'F': {
        if (v.find_first_not_of(' ') == std::string::npos)
            return out;   // blank: no value
        // Written with the field's own decimals, right-aligned in its width.
        std::optional<std::string> text = FixedText(v, f.Decimals);
        if (!text)
            throw EDbfError("'" + v + "' is not a number for field " + f.Name);
        if (text->size() > size_t(f.Length)) throw tooLong(text->size());
        out.replace(size_t(f.Length) - text->size(), text->size(), *text);
        return out;
    }
    case 'Y': {
        // Currency is an integer count of ten-thousandths. 12.5 is first written as 12.5000, and
        // with the point removed it is 125000.
        std::optional<std::string> text = FixedText(v, 4);
        if (!text)
            throw EDbfError("'" + v + "' is not a currency value for field " + f.Name);
        std::string digits = *text;
        digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
        // strtoll sets errno only on failure, so an old ERANGE would otherwise be mistaken for an
        // overflow.
        errno = 0;
        char* end = nullptr;
        const long long scaled = std::strtoll(digits.c_str(), &end, 10);
        if (errno == ERANGE || f.Length != 8)
            throw EDbfError("'" + v + "' is out of range for currency field " + f.Name);
        uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
        for (int i = 0; i < 8; ++i) p[i] = uint8_t(uint64_t(scaled) >> (8 * i));
        return out;
    }
    case 'T': {
        auto num = [&](size_t at, size_t n) { return std::atoi(v.substr(at, n).c_str()); };
        const bool digits = std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
        if ((v.size() != 8 && v.size() != 14) || !digits || f.Length != 8)
            throw EDbfError("'" + v + "' is not a date and time (YYYYMMDDhhmmss) for field " + f.Name);
        const int y = num(0, 4), mo = num(4, 2), d = num(6, 2);
        const int h = v.size() == 14 ? num(8, 2) : 0, mi = v.size() == 14 ? num(10, 2) : 0,
                  sec = v.size() == 14 ? num(12, 2) : 0;
        // Converting the day there and back exposes impossible dates: 30 February 2023 becomes the
        // day number of 2 March, which no longer matches the input. Eight digits without a time
        // mean midnight.
        int cy = 0, cm = 0, cd = 0;
        const int64_t day = JulianDay(y, mo, d);
        CivilDate(day, cy, cm, cd);
        if (cy != y || cm != mo || cd != d || h > 23 || mi > 59 || sec > 59)
            throw EDbfError("'" + v + "' is not a date and time (YYYYMMDDhhmmss) for field " + f.Name);
        uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
        PutLe32(p, uint32_t(day));
        // The time is stored as milliseconds since midnight; 01:02:03 gives 3723000.
        PutLe32(p + 4, uint32_t(((h * 60 + mi) * 60 + sec) * 1000));
        return out;
    }
    case 'D':
        if (v.size() != 8 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw EDbfError("'" + v + "' is not a date (YYYYMMDD) for field " + f.Name);
        return v;
    case 'L':
        // T and Y in either case are true; any other text, the empty string included, is stored as
        // false.
        out[0] = (v == "T" || v == "t" || v == "Y" || v == "y") ? 'T' : 'F';
        return out;
    case 'I':
        if (f.Length == 4) {
            int32_t i = std::stoi(v);
            PutLe32(reinterpret_cast<uint8_t*>(out.data()), uint32_t(i));
            return out;
        }
        break;
    case 'M': case 'G': {
        std::string bytes = f.Type == 'M'
            ? [&] {
                  try {
                      return tavix::sys::Utf8ToCodePage(v, codePage_, tavix::sys::TUnmappable::umRaise);
                  } catch (const tavix::sys::Exception& e) {
                      throw EDbfError("Field " + f.Name + ": " + e.what());
                  }
              }()
            : v;
        uint64_t block = WriteMemo(bytes);
        if (f.Length == 4) {
            PutLe32(reinterpret_cast<uint8_t*>(out.data()), uint32_t(block));
        } else {
            std::string t = std::to_string(block);
            // Block numbers in text form are aligned to the right with blanks before them, which
            // Get trims off.
            out.replace(size_t(f.Length) - t.size(), t.size(), t);
        }
        return out;
    }
    default:
        break;
    }
    throw EDbfError("Field " + f.Name + " of type '" + std::string(1, f.Type) + "' cannot be written");
}

// Writes the whole record from data_ and marks the table dirty, so that Close renews the date and
// count in the header.
void TDbfFile::WriteRecord(uint32_t record) {
    uint64_t at = headerLength_ + uint64_t(record) * recordSize_;
    WriteAt(fileName_, at, data_.data() + at, recordSize_);
    dirty_ = true;
}

void TDbfFile::Put(uint32_t record, int field, const TDbfValue& value) {
    PutRecord(record, {{field, value}});
}

// Changes several cells as one step: lock, compare with the disk, encode into a copy, then store
// and write the record once. It takes the record lock first and, for memos, the header lock inside
// WriteMemo.
void TDbfFile::PutRecord(uint32_t record, const std::vector<std::pair<int, TDbfValue>>& cells) {
    CheckWritable();
    Record(record);
    RecordLock lock(*this, record);
    // Needed although LockRecord compares as well: when an edit already holds the record,
    // RecordLock does nothing and no comparison would take place at this point.
    CheckUnchanged(record);
    // The cells go into a copy: a refused value leaves the record as it was.
    const uint64_t at = headerLength_ + uint64_t(record) * recordSize_;
    std::vector<uint8_t> r(data_.begin() + std::ptrdiff_t(at), data_.begin() + std::ptrdiff_t(at + recordSize_));
    for (const auto& [field, value] : cells) {
        const TDbfField& f = fields_.at(size_t(field));
        // A Visual FoxPro field without a NULL bit has no way to show a missing value, except a
        // memo, whose block 0 says the same.
        if (!value && f.NullBit < 0 && kind_ == TDbfKind::VisualFoxPro && f.Type != 'M')
            throw EDbfError("Field " + f.Name + " does not accept NULL");
        std::string bytes = Encode(f, value);
        std::memcpy(r.data() + f.Offset, bytes.data(), bytes.size());
        if (f.NullBit >= 0 && nullFlagsField_ >= 0) {
            uint8_t& b = r[size_t(fields_[size_t(nullFlagsField_)].Offset + f.NullBit / 8)];
            // Clearing the bit matters as much as setting it: a value stored over an old NULL
            // would otherwise stay hidden, as Get looks at the bit first.
            b = value ? uint8_t(b & ~(1 << (f.NullBit % 8))) : uint8_t(b | 1 << (f.NullBit % 8));
        }
    }
    // The record is the one on disk apart from the changed cells, so the
    // bytes of every other field stay as they are.
    std::memcpy(data_.data() + at, r.data(), r.size());
    WriteRecord(record);
}

// Flips the mark in byte 0 and leaves the fields alone, so a deleted record can be brought back
// until PackDbf drops it.
void TDbfFile::SetDeleted(uint32_t record, bool deleted) {
    CheckWritable();
    Record(record);
    RecordLock lock(*this, record);
    CheckUnchanged(record);
    const uint64_t at = headerLength_ + uint64_t(record) * recordSize_;
    data_[at] = deleted ? '*' : ' ';
    WriteAt(fileName_, at, data_.data() + at, 1);
    dirty_ = true;
}

// Adds a record and returns its index, which may be higher than the caller's old count if others
// appended meanwhile. Values go by field order without the NULL flag column, and missing ones at
// the end count as NULL. The header lock is held throughout, so two writers using it cannot choose
// the same place.
uint32_t TDbfFile::Append(const std::vector<TDbfValue>& values) {
    CheckWritable();
    HeaderLock lock(*this);
    // Cells are encoded first: a refused value leaves the table as it was.
    std::vector<uint8_t> rec(recordSize_, ' ');
    if (nullFlagsField_ >= 0) {
        const TDbfField& nf = fields_[size_t(nullFlagsField_)];
        // The blanks filling the record are 0x20, which would read as a set bit 5 in each flag
        // byte and make the sixth nullable field NULL.
        std::memset(rec.data() + nf.Offset, 0, size_t(nf.Length));
    }
    size_t vi = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const TDbfField& f = fields_[i];
        if (int(i) == nullFlagsField_)
            continue;
        // vi runs apart from i because the flag column has no entry in values.
        TDbfValue v = vi < values.size() ? values[vi] : TDbfValue{};
        ++vi;
        // For the listed types, blank or zero bytes can stand for a missing value. An integer has
        // no such form and is refused unless it has a NULL bit.
        if (!v && f.NullBit < 0 && kind_ == TDbfKind::VisualFoxPro && !std::strchr("MCLNDYT", f.Type))
            throw EDbfError("Field " + f.Name + " does not accept NULL");
        std::string bytes = Encode(f, v);
        std::memcpy(rec.data() + f.Offset, bytes.data(), bytes.size());
        if (!v && f.NullBit >= 0 && nullFlagsField_ >= 0)
            rec[size_t(fields_[size_t(nullFlagsField_)].Offset + f.NullBit / 8)] |= uint8_t(1 << (f.NullBit % 8));
    }
    // The record goes after the last one on disk: records other programs
    // added since this one read the table are taken in, never written over.
    SyncRecordCount();
    // Computed after SyncRecordCount has raised recordCount_, so the place lies behind the records
    // of others as well.
    uint64_t at = headerLength_ + uint64_t(recordCount_) * recordSize_;
    data_.resize(at);
    data_.insert(data_.end(), rec.begin(), rec.end());
    // The end mark goes out in the same write as the record and covers the old mark. It is then
    // taken off again so that data_ ends with the last record.
    data_.push_back(0x1A);
    WriteAt(fileName_, at, data_.data() + at, recordSize_ + 1);
    data_.pop_back();
    ++recordCount_;
    dirty_ = true;
    Close();   // the count on disk follows every append, so a crash loses no row
    return recordCount_ - 1;
}

// Drops the records and cuts the memo file back to its header. Unlike the other writers it takes
// no lock, so the caller must have the table to itself.
void TDbfFile::Empty() {
    CheckWritable();
    recordCount_ = 0;
    data_.resize(headerLength_);
    std::filesystem::resize_file(fileName_, headerLength_);
    WriteHeader(0);   // used exclusively: the one count that may go down
    if (!memoName_.empty()) {
        // The header takes at least 512 bytes and at least one block. With 64-byte blocks 512
        // bytes remain and the next free block is 8; with 1024-byte blocks 1024 remain and it is
        // 1.
        memo_.resize(memoBlockSize_ >= 512 ? memoBlockSize_ : 512);
        uint32_t next = uint32_t((memo_.size() + memoBlockSize_ - 1) / memoBlockSize_);
        if (kind_ == TDbfKind::FoxPro || kind_ == TDbfKind::VisualFoxPro)
            PutBe32(memo_.data(), next);
        else
            PutLe32(memo_.data(), next);
        WriteWhole(memoName_, memo_);
    }
}

// Writes the date and count if something changed since the last header write. WriteHeader clears
// the dirty mark, so a second call does nothing. The table stays usable afterwards, which Append
// relies on.
void TDbfFile::Close() {
    if (!dirty_ || readOnly_)
        return;
    // Another program may have added records since this one last counted:
    // its count stands, so no reader loses sight of them.
    HeaderLock lock(*this);
    SyncRecordCount();
    WriteHeader(recordCount_);
}

// Writes just the first eight bytes: version, date and count. The rest of the header on disk is
// left alone. Except in Empty, the caller holds the header lock and has synchronised the count.
void TDbfFile::WriteHeader(uint32_t count) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    data_[1] = uint8_t(tm.tm_year);   // years since 1900, as readers expect
    data_[2] = uint8_t(tm.tm_mon + 1);
    data_[3] = uint8_t(tm.tm_mday);
    PutLe32(data_.data() + 4, count);
    WriteAt(fileName_, 0, data_.data(), 8);
    dirty_ = false;
}

// Writes an empty table and, if a field needs one, its memo file, replacing files of the same
// names. The checks and the language driver lookup come before the first write.
void TDbfFile::Create(const std::string& fileName, TDbfKind kind, const std::vector<TDbfField>& fields,
                      int codePage) {
    if (kind == TDbfKind::dBase7)
        throw EDbfError("Level 7 tables are read, not written");
    if (fields.empty() || fields.size() > 255)
        throw EDbfError("A table needs between 1 and 255 fields");
    bool memo = false, anyNull = false;
    // Works on a copy because fixed-width types get their length forced here and a flag column may
    // be added.
    std::vector<TDbfField> all = fields;
    for (auto& f : all) {
        if (f.Name.empty() || f.Name.size() > 10)
            throw EDbfError("Field name '" + f.Name + "' must have 1 to 10 characters");
        if (f.Type == 'M' || f.Type == 'G') {
            memo = true;
            // Visual FoxPro holds the block number in four binary bytes, the others as ten digits;
            // Encode chooses the form by this length.
            f.Length = kind == TDbfKind::VisualFoxPro ? 4 : 10;
        }
        if (f.Type == 'D') f.Length = 8;
        if (f.Type == 'L') f.Length = 1;
        if (f.Type == 'I') f.Length = 4;
        if (f.Length < 1 || f.Length > 254)
            throw EDbfError("Field " + f.Name + " needs a length from 1 to 254");
        if (f.Nullable && kind != TDbfKind::VisualFoxPro)
            throw EDbfError("Only Visual FoxPro tables hold NULL marks");
        anyNull = anyNull || f.Nullable;
    }
    if (anyNull) {
        int n = int(std::count_if(all.begin(), all.end(), [](const TDbfField& f) { return f.Nullable; }));
        TDbfField nf;
        nf.Name = "_NullFlags";
        nf.Type = '0';
        // One bit for each nullable field, rounded up to bytes: 9 fields take 2. The column goes
        // last, so the indexes of the caller's fields do not shift.
        nf.Length = (n + 7) / 8;
        all.push_back(nf);
    }
    uint32_t recSize = 1;
    // Fits the 16-bit size in the header: 255 fields of 254 bytes, 32 flag bytes and the deletion
    // mark make 64803.
    for (const auto& f : all) recSize += uint32_t(f.Length);
    // Fixed part, one descriptor per field, the end byte, and 263 further bytes for Visual FoxPro.
    // Two fields give 97 bytes, or 360 with that extra area.
    uint32_t headerLen = 32 + 32 * uint32_t(all.size()) + 1 + (kind == TDbfKind::VisualFoxPro ? 263 : 0);
    std::vector<uint8_t> h(headerLen, 0);
    switch (kind) {
    case TDbfKind::dBase3: h[0] = memo ? 0x83 : 0x03; break;
    // Without memos, dBase IV and FoxPro tables get the same version byte as dBase III, so Load
    // reports them as dBase3 when they are opened.
    case TDbfKind::dBase4: h[0] = memo ? 0x8B : 0x03; break;
    case TDbfKind::FoxPro: h[0] = memo ? 0xF5 : 0x03; break;
    default: h[0] = 0x30; break;
    }
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    h[1] = uint8_t(tm.tm_year); h[2] = uint8_t(tm.tm_mon + 1); h[3] = uint8_t(tm.tm_mday);
    PutLe16(h.data() + 8, uint16_t(headerLen));
    PutLe16(h.data() + 10, uint16_t(recSize));
    if (kind == TDbfKind::VisualFoxPro && memo) h[28] = 0x02;
    h[29] = LanguageDriverOfCodePage(codePage);
    uint32_t off = 1;
    for (size_t i = 0; i < all.size(); ++i) {
        uint8_t* d = h.data() + 32 + 32 * i;
        // A name has at most 10 of the 11 bytes, and the header began as zeros, so the name stays
        // terminated.
        std::memcpy(d, all[i].Name.data(), std::min<size_t>(all[i].Name.size(), 10));
        d[11] = uint8_t(all[i].Type);
        if (kind == TDbfKind::FoxPro || kind == TDbfKind::VisualFoxPro) PutLe32(d + 12, off);
        d[16] = uint8_t(all[i].Length);
        d[17] = uint8_t(all[i].Decimals);
        if (kind == TDbfKind::VisualFoxPro) {
            // Load reads the 0x02 bit of this byte as nullable and recognises the flag column by
            // its type '0'.
            if (all[i].Type == '0') d[18] = 0x05;
            else if (all[i].Nullable) d[18] = 0x02;
            if (all[i].Type == 'M' || all[i].Type == 'G') d[18] |= 0x04;
        }
        off += uint32_t(all[i].Length);
    }
    h[32 + 32 * all.size()] = 0x0D;
    h.push_back(0x1A);
    if (memo) {
        bool fpt = kind == TDbfKind::FoxPro || kind == TDbfKind::VisualFoxPro;
        std::string memoName = tavix::sys::ChangeFileExt(fileName, fpt ? ".fpt" : ".dbt");
        std::vector<uint8_t> m(512, 0);
        if (fpt) {
            PutBe32(m.data(), 8);          // 64-byte blocks, first free after the 512-byte header
            PutBe16(m.data() + 6, 64);
        } else {
            PutLe32(m.data(), 1);
            if (kind == TDbfKind::dBase4) PutLe16(m.data() + 20, 512);
        }
        // Written before the table, because Load refuses a table with memo fields whose memo file
        // is missing.
        WriteWhole(memoName, m);
    }
    WriteWhole(fileName, h);
}

// Rebuilds the table without its deleted records, and its memo file with only the memos those
// records still use. Everything goes into new files beside the old ones, which are replaced by
// renames at the end. The step callback may throw: until the renames begin, that removes the new
// files and leaves the originals as they were.
void PackDbf(const std::string& fileName, const std::function<void(std::string_view)>& step) {
    auto at = [&](std::string_view s) { if (step) step(s); };
    // Opened read-only, so the source takes no locks and writes nothing, not even a header on
    // closing.
    auto src = TDbfFile::Open(fileName, true);
    const bool fpt = src->Kind() == TDbfKind::FoxPro || src->Kind() == TDbfKind::VisualFoxPro;
    // Beside the table, named so the codec finds the new memo next to the new table.
    const fs::path original(fileName);
    const std::string newTable =
        (original.parent_path() / (original.stem().string() + "~pack" + original.extension().string())).string();
    const std::string newMemo =
        src->HasMemoFile() ? tavix::sys::ChangeFileExt(newTable, fpt ? ".fpt" : ".dbt") : std::string();
    std::vector<TDbfField> fields;
    // The flag column is left out because Create adds its own for the nullable fields; passing it
    // on would give the table two.
    for (const auto& f : src->Fields())
        if (f.Type != '0') fields.push_back(f);
    if (fs::exists(newTable) || (!newMemo.empty() && fs::exists(newMemo)))
        throw EDbfError("'" + newTable + "' is in the way of packing '" + fileName + "'");
    try {
        TDbfFile::Create(newTable, src->Kind(), fields, src->CodePage());
        at("created");
        {
            // The new table is written through the codec; its header takes the
            // original's flags and language driver.
            auto dst = std::unique_ptr<TDbfFile>(new TDbfFile);
            // Set up by hand instead of through Open, so no descriptor is opened for it, and its
            // appends skip locking and the look for other programs' records.
            dst->fileName_ = newTable;
            dst->data_ = ReadWhole(newTable);
            dst->Load(false);
            // Drops the end mark Create wrote, so the records begin right after the header.
            dst->data_.resize(dst->headerLength_);
            if (src->HasMemoFile()) {
                dst->memoName_ = newMemo;
                dst->memo_ = ReadWhole(newMemo);
                dst->memoBlockSize_ = src->memoBlockSize_;
                if (dst->kind_ == TDbfKind::FoxPro || dst->kind_ == TDbfKind::VisualFoxPro) {
                    PutBe16(dst->memo_.data() + 6, uint16_t(src->memoBlockSize_));
                    // The first block boundary at or after the 512-byte header: 8 for 64-byte
                    // blocks, and 16 for 33-byte ones, which is byte 528.
                    uint32_t next = (512 + src->memoBlockSize_ - 1) / src->memoBlockSize_;
                    PutBe32(dst->memo_.data(), next);
                    WriteWhole(newMemo, dst->memo_);
                }
            }
            std::vector<uint8_t> orig = ReadWhole(fileName);
            // Bytes 12 to 31 come from the original. The length fields before them stay as Create
            // computed them, since they describe the new layout.
            std::memcpy(dst->data_.data() + 12, orig.data() + 12, 20);   // flags, language driver
            dst->data_[28] = orig[28];
            PutLe32(dst->data_.data() + 4, 0);
            WriteWhole(newTable, dst->data_);
            for (uint32_t r = 0; r < src->RecordCount(); ++r) {
                // Reported once, before the middle record: with 5 records at index 2, and not at
                // all for an empty table. It comes ahead of the deletion test, so a deleted middle
                // record does not suppress it.
                if (r == src->RecordCount() / 2)
                    at("records");
                if (src->IsDeleted(r))
                    continue;
                std::vector<TDbfValue> values;
                // Collects values in the order Append expects, with the flag column skipped on
                // both sides. NULLs travel as nullopt and are marked anew.
                for (size_t i = 0; i < src->fields_.size(); ++i)
                    if (src->fields_[i].Type != '0')
                        values.push_back(src->Get(r, int(i)));
                dst->Append(values);
            }
            dst->Close();
        }
        at("complete");
        // Both new files are complete: the memo goes first, so a table never
        // points into a memo file older than itself.
        if (src->HasMemoFile())
            fs::rename(newMemo, src->MemoFileName());
        // Renaming within one directory replaces the old table in a single step, so another
        // program opening the name finds either the old file or the complete new one.
        fs::rename(newTable, fileName);
    } catch (...) {
        // Removal errors are swallowed so that the exception that stopped the packing is the one
        // the caller sees.
        std::error_code ec;
        fs::remove(newTable, ec);
        if (!newMemo.empty())
            fs::remove(newMemo, ec);
        throw;
    }
}

} // namespace tavix::access::bde
