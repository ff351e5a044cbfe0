// Record numbers that outlive other programs' changes, the change lock and
// the record locks of a shared Paradox table.

#include "platform/access/bde/ParadoxRecords.h"
#include "platform/access/bde/NestedRangeLock.h"

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <fcntl.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace tavix::access::bde {
namespace {

// Lock bytes far past the end of any real table, as for dBase tables: the
// change lock at kLockBase, a record's after it. A record's place moves
// under other programs' deletes and inserts, its bytes do not: its lock
// byte is taken from them, so every program holds it at the same byte
// wherever the record lies (records alike in every byte share one). Locks
// of the open file description, so two tables open in one process exclude
// each other as two programs do.
constexpr uint64_t kLockBase = 0x40000000;
constexpr const char* SRecordLocked = "Record locked by another user.";

uint64_t RecordLockByte(const std::string& bytes) {
    uint64_t hash = 1469598103934665603ull;   // FNV-1a
    for (const unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return kLockBase + 1 + hash % (uint64_t(1) << 40);
}

} // namespace

// The change lock is held only for the few reads and writes of one change.
class TParadoxRecords::ChangeLock : public TNestedRangeLock {
public:
    explicit ChangeLock(TParadoxRecords& r)
        : TNestedRangeLock(r.changeLocks_, [&r](bool take) { return r.TryLock(kLockBase, take); },
                           "Table '" + r.tableName_ + "' is in use: another user is changing it") {}
};

TParadoxRecords::TParadoxRecords(TParadoxFile& file, std::string tableName, bool writable)
    : file_(file), tableName_(std::move(tableName)), fileName_(file.FileName()), writable_(writable) {
    OpenLockFile();
    // A change of another program of ours is let finish first: until it
    // closes the table, the header's count lags behind the blocks.
    struct flock l {};
    l.l_type = F_RDLCK;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(kLockBase);
    l.l_len = 1;
    for (int tries = 0; ::fcntl(fd_, F_OFD_SETLK, &l) != 0; ++tries) {
        if (tries == 200)
            throw EDbfConflict("Table '" + tableName_ + "' is in use: another user is changing it");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> disk;
    try {
        // The library read the table a moment before, perhaps before that
        // change: it reads it again, now that nothing changes it.
        file_.Refresh();
        disk = file_.RecordsOnDisk();
        if (int(disk.size()) != file_.RecordCount())
            throw EDbfError("Table '" + tableName_ + "' is damaged: the library reads " +
                            std::to_string(file_.RecordCount()) + " records, its blocks hold " +
                            std::to_string(disk.size()));
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    l.l_type = F_UNLCK;
    ::fcntl(fd_, F_OFD_SETLK, &l);
    for (size_t i = 0; i < disk.size(); ++i)
        rows_.push_back({disk[i], int(i), false});
    seenOnDisk_ = disk.size();
}

TParadoxRecords::~TParadoxRecords() {
    if (fd_ >= 0)
        ::close(fd_);   // drops every lock held
}

void TParadoxRecords::OpenLockFile() {
    // Write locks need a descriptor open for writing; a table only read
    // takes read locks alone.
    fd_ = ::open(fileName_.c_str(), (writable_ ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0)
        throw EDbfError("Cannot open table '" + fileName_ + "'" + (writable_ ? " for writing" : ""));
}

bool TParadoxRecords::TryLock(uint64_t at, bool lock) const {
    if (fd_ < 0 || !writable_)
        return true;   // a table this never writes
    struct flock l {};
    l.l_type = lock ? F_WRLCK : F_UNLCK;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(at);
    l.l_len = 1;
    return ::fcntl(fd_, F_OFD_SETLK, &l) == 0;
}

int TParadoxRecords::LastPosition(uint32_t record) const {
    if (record >= rows_.size() || rows_[record].Deleted)
        throw EDbfError("No record " + std::to_string(record + 1) + " in '" + tableName_ + "'");
    return rows_[record].Position;
}

int TParadoxRecords::Locate(uint32_t record, const std::vector<std::string>& disk) {
    if (record >= rows_.size() || rows_[record].Deleted)
        throw EDbfError("No record " + std::to_string(record + 1) + " in '" + tableName_ + "'");
    TRow& row = rows_[record];
    int found = -1;
    if (size_t(row.Position) < disk.size() && disk[size_t(row.Position)] == row.Bytes) {
        found = row.Position;
    } else {
        // Moved by another program's delete or insert: the nearest record
        // with its bytes is taken (equal records are alike in every field).
        for (size_t i = 0; i < disk.size(); ++i)
            if (disk[i] == row.Bytes &&
                (found < 0 || std::abs(int(i) - row.Position) < std::abs(found - row.Position)))
                found = int(i);
    }
    if (found < 0) {
        const std::string which = "Record " + std::to_string(record + 1) + " of '" + fileName_ + "'";
        if (ChangedNotDeleted(record, disk))
            throw EDbfConflict(which + " was changed by another user since it was read; refresh the table to see the change");
        throw EDbfConflict(which + " was deleted by another user; refresh the table");
    }
    row.Position = found;
    return found;
}

// Without record numbers in the file, what happened to a record gone from
// it is read from the order: the records read here and those on disk are
// walked side by side; a record that meets bytes this program never read
// where it was was changed into them, one that meets nothing was deleted.
bool TParadoxRecords::ChangedNotDeleted(uint32_t record, const std::vector<std::string>& disk) const {
    std::vector<uint32_t> ours;
    for (uint32_t r = 0; r < rows_.size(); ++r)
        if (!rows_[r].Deleted)
            ours.push_back(r);
    std::stable_sort(ours.begin(), ours.end(),
                     [&](uint32_t x, uint32_t y) { return rows_[x].Position < rows_[y].Position; });
    std::map<std::string_view, std::vector<size_t>> onDisk, read;
    for (size_t j = 0; j < disk.size(); ++j)
        onDisk[disk[j]].push_back(j);
    for (size_t i = 0; i < ours.size(); ++i)
        read[rows_[ours[i]].Bytes].push_back(i);
    auto later = [](const std::map<std::string_view, std::vector<size_t>>& in, std::string_view bytes, size_t from) {
        auto found = in.find(bytes);
        if (found == in.end())
            return size_t(-1);
        auto at = std::lower_bound(found->second.begin(), found->second.end(), from);
        return at == found->second.end() ? size_t(-1) : *at;
    };
    size_t j = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const std::string& bytes = rows_[ours[i]].Bytes;
        if (const size_t at = later(onDisk, bytes, j); at != size_t(-1)) {
            j = at + 1;   // still there; what lies before it others added
            continue;
        }
        const bool replaced = j < disk.size() && later(read, disk[j], i + 1) == size_t(-1);
        if (ours[i] == record)
            return replaced;
        if (replaced)
            ++j;
    }
    return false;
}

void TParadoxRecords::Lock(uint32_t record) {
    if (held_.count(record))
        return;
    ChangeLock change(*this);
    Locate(record, file_.RecordsOnDisk());
    const uint64_t byte = RecordLockByte(rows_[record].Bytes);
    if (!TryLock(byte, true))
        throw EDbfConflict(SRecordLocked);
    held_[record] = byte;
}

void TParadoxRecords::Unlock(uint32_t record) {
    auto held = held_.find(record);
    if (held == held_.end())
        return;
    TryLock(held->second, false);
    held_.erase(held);
}

void TParadoxRecords::Change(uint32_t record, const std::function<void(int position)>& write) {
    ChangeLock change(*this);
    const int at = Locate(record, file_.RecordsOnDisk());
    // Held for the change alone unless an edit holds it already.
    const bool ownHold = !held_.count(record);
    const uint64_t byte = RecordLockByte(rows_[record].Bytes);
    if (ownHold && !TryLock(byte, true))
        throw EDbfConflict(SRecordLocked);
    struct Release {
        TParadoxRecords& r;
        bool own;
        uint64_t byte;
        ~Release() { if (own) r.TryLock(byte, false); }
    } release{*this, ownHold, byte};
    write(at);
    const std::vector<std::string> disk = file_.RecordsOnDisk();
    if (size_t(at) < disk.size())
        rows_[record].Bytes = disk[size_t(at)];
    seenOnDisk_ = disk.size();
}

void TParadoxRecords::Delete(uint32_t record, const std::function<void(int position)>& remove) {
    ChangeLock change(*this);
    const int at = Locate(record, file_.RecordsOnDisk());
    const bool ownHold = !held_.count(record);
    const uint64_t byte = held_.count(record) ? held_[record] : RecordLockByte(rows_[record].Bytes);
    if (ownHold && !TryLock(byte, true))
        throw EDbfConflict(SRecordLocked);
    try {
        remove(at);
    } catch (...) {
        if (ownHold)
            TryLock(byte, false);
        throw;
    }
    held_.erase(record);
    TryLock(byte, false);
    rows_[record].Deleted = true;
    for (TRow& row : rows_)
        if (!row.Deleted && row.Position > at)
            --row.Position;
    seenOnDisk_ = file_.RecordsOnDisk().size();
}

uint32_t TParadoxRecords::Append(const std::function<void()>& add) {
    ChangeLock change(*this);
    const std::vector<std::string> before = file_.RecordsOnDisk();
    add();
    const std::vector<std::string> after = file_.RecordsOnDisk();
    // The new record is where the two first differ: at the end, or in a gap
    // a delete left, the records after it moving down by one.
    size_t at = 0;
    while (at < before.size() && at < after.size() && before[at] == after[at])
        ++at;
    if (at >= after.size())
        throw EDbfError("The new record is not in table '" + tableName_ + "'");
    for (TRow& row : rows_)
        if (!row.Deleted && row.Position >= int(at))
            ++row.Position;
    rows_.push_back({after[at], int(at), false});
    seenOnDisk_ = after.size();
    return uint32_t(rows_.size() - 1);
}

void TParadoxRecords::FileReplaced() {
    if (!writable_)
        return;
    ::close(fd_);
    fd_ = -1;
    OpenLockFile();
    if (changeLocks_ > 0)
        TryLock(kLockBase, true);
    for (const auto& [record, byte] : held_)
        TryLock(byte, true);
    // A table written anew holds its records afresh, blobs moved.
    const std::vector<std::string> disk = file_.RecordsOnDisk();
    for (TRow& row : rows_)
        if (!row.Deleted && size_t(row.Position) < disk.size())
            row.Bytes = disk[size_t(row.Position)];
    seenOnDisk_ = disk.size();
}

} // namespace tavix::access::bde
