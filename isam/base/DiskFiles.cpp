// POSIX implementation of the engine's disk files: see DiskFiles.h for the
// share-mode and lock scheme. Every failure records errno immediately (before
// a clean-up call can change it) through SetLastOSError.
#include "isam/base/DiskFiles.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/PathUtils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <climits>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tarn {

TFolderSyncedEvent OnFolderSynced = nullptr;

namespace {

struct THeldRange {
    TDiskHandle Handle;
    int64_t Last;
};

// The ranges held in one file never overlap (an overlapping lock is
// refused), so ordered by their first byte they are ordered by their last
// too: a range overlaps one of them only if it overlaps the last one that
// starts at or before its own last byte.
using TFileKey = std::pair<dev_t, ino_t>;
using TFileRanges = std::map<int64_t, THeldRange>;

struct THandleInfo {
    std::string Path;
    dev_t Device = 0;
    ino_t Inode = 0;
    bool Readable = false;
    bool Writable = false;
    bool HoldsExclusive = false;
    bool DeleteOnClose = false;
    // The read-ahead hint was given.
    bool Hinted = false;
    // RemoveDiskFileName took the file's name away.
    bool NameRemoved = false;
    TDiskFileStamp Stamp;
    // The open's flags and what its permission check saw, for keeping the
    // descriptor past the close.
    int OpenFlags = 0;
    mode_t Mode = 0;
    uid_t Owner = 0;
    gid_t Group = 0;
};

// Handles of this process and the ranges they lock.
std::mutex tableLock;
std::map<TDiskHandle, THandleInfo> handles;
std::map<TFileKey, TFileRanges> heldRanges;

// The calls of TDiskCallCounts, counted where they are made.
struct TCallCounters {
    std::atomic<uint64_t> Seeks{0}, Reads{0}, Writes{0}, Locks{0}, Flushes{0}, Others{0};
    std::atomic<uint64_t> Opens{0}, FolderScans{0}, Looks{0};
    std::atomic<uint64_t> Hints{0};
};
TCallCounters calls;

void Count(std::atomic<uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

// The two names of the last ambiguous name this thread resolved.
thread_local std::string ambiguousNames;

// stat and lstat of a name, counted: looking a name up walks its path.
int StatName(const std::string& path, struct stat& st)
{
    Count(calls.Looks);
    return stat(path.c_str(), &st);
}

int LstatName(const std::string& path, struct stat& st)
{
    Count(calls.Looks);
    return lstat(path.c_str(), &st);
}

// Opens give up after this many times of finding their name moved to
// another file between the open and the locks.
constexpr int MaxOpenAttempts = 1000;

bool Fail(int error)
{
    SetLastOSError(error);
    return false;
}

bool FailErrno() { return Fail(errno); }

bool FindHandle(TDiskHandle handle, THandleInfo& info)
{
    std::lock_guard guard(tableLock);
    auto it = handles.find(handle);
    if (it == handles.end())
        return false;
    info = it->second;
    return true;
}

// A read lock needs a readable descriptor; a write-only one can only take
// write locks, which keep other openers out as well.
short LockType(bool readable) { return readable ? F_RDLCK : F_WRLCK; }

bool SetOfdLock(int fd, short type, int64_t offset, int64_t length)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    Count(calls.Locks);
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when a descriptor other than fd's open file description holds a lock
// on a byte of the range (or when that cannot be learnt).
bool OthersHoldRange(int fd, int64_t offset, int64_t length)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    Count(calls.Locks);
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return true;
    return fl.l_type != F_UNLCK;
}

bool OthersHoldByte(int fd, int64_t offset) { return OthersHoldRange(fd, offset, 1); }

// Takes the share-mode locks of a new handle; on refusal errno is EBUSY.
bool TakeShareLocks(int fd, bool readable, bool exclusive)
{
    const short type = LockType(readable);
    if (!SetOfdLock(fd, type, ShareLockOffset, 1)) {
        const int error = errno;
        errno = (error == EAGAIN || error == EACCES) ? EBUSY : error;
        return false;
    }
    if (!exclusive) {
        if (OthersHoldByte(fd, ExclusiveLockOffset)) {
            SetOfdLock(fd, F_UNLCK, ShareLockOffset, 1);
            errno = EBUSY;
            return false;
        }
        return true;
    }
    // Exclusive openers and the checks of delete and rename all hold the
    // exclusive byte shared, so each also looks for another holder of it.
    if (!SetOfdLock(fd, type, ExclusiveLockOffset, 1) || OthersHoldByte(fd, ShareLockOffset) ||
        OthersHoldByte(fd, ExclusiveLockOffset)) {
        SetOfdLock(fd, F_UNLCK, ExclusiveLockOffset, 1);
        SetOfdLock(fd, F_UNLCK, ShareLockOffset, 1);
        errno = EBUSY;
        return false;
    }
    return true;
}

// The exclusive byte for one operation on a file this handle may share:
// refused (EBUSY) while another handle holds the file.
class TExclusiveAccess {
public:
    TExclusiveAccess(int fd, bool readable, bool alreadyExclusive) : fd_(fd), release_(!alreadyExclusive)
    {
        if (release_ && !SetOfdLock(fd_, LockType(readable), ExclusiveLockOffset, 1)) {
            release_ = false;
            return;
        }
        granted_ = !OthersHoldByte(fd_, ShareLockOffset) && !OthersHoldByte(fd_, ExclusiveLockOffset);
    }
    ~TExclusiveAccess()
    {
        if (release_)
            SetOfdLock(fd_, F_UNLCK, ExclusiveLockOffset, 1);
    }
    bool Granted() const { return granted_; }

private:
    int fd_;
    bool release_;
    bool granted_ = false;
};

// Registers a new descriptor; closes it and fails when it cannot be known.
// `st` is what fstat said of the descriptor: the file a descriptor holds
// never changes, so one look serves every check of an open.
int64_t Nanoseconds(const struct timespec& time) { return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec; }

// A file's times come from the kernel's coarse clock: a second behind the
// clock is far more than its tick, and than the skew of a network file
// system's server that has its clock kept.
constexpr int64_t SettledAgeNs = 1000000000;

TDiskFileStamp StampOf(const struct stat& st)
{
    TDiskFileStamp stamp;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Size = st.st_size;
    stamp.ModifiedNs = Nanoseconds(st.st_mtim);
    stamp.ChangedNs = Nanoseconds(st.st_ctim);
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t settledBefore = Nanoseconds(now) - SettledAgeNs;
    stamp.Settled = stamp.ModifiedNs < settledBefore && stamp.ChangedNs < settledBefore;
    return stamp;
}

TDiskHandle Register(int fd, const struct stat& st, std::string path, bool readable, bool writable,
                     bool exclusive, bool deleteOnClose, int openFlags = 0)
{
    THandleInfo info;
    info.OpenFlags = openFlags;
    info.Mode = st.st_mode;
    info.Owner = st.st_uid;
    info.Group = st.st_gid;
    info.Path = std::move(path);
    info.Device = st.st_dev;
    info.Inode = st.st_ino;
    info.Readable = readable;
    info.Writable = writable;
    info.HoldsExclusive = exclusive;
    info.DeleteOnClose = deleteOnClose;
    info.Stamp = StampOf(st);
    std::lock_guard guard(tableLock);
    handles[fd] = std::move(info);
    return fd;
}

// Descriptors of files this process closed while sharing them, kept with
// no lock for the next open of the same name: a table is closed and opened
// again by every statement that finds it unused, and an open, its look at
// the descriptor and the close are half of what a small statement asks of
// the system. A kept descriptor holds no lock, so others may delete, rename
// or take the file alone as if it were closed; its next open takes the
// share locks and checks that the name still names its file, as any open
// does, and opens afresh when it does not.
struct TParkedHandle {
    std::string Path;
    int Flags = 0;
    int Fd = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
    // What the open's permission check saw: a change of them opens afresh.
    mode_t Mode = 0;
    uid_t Owner = 0;
    gid_t Group = 0;
};
constexpr size_t ParkedHandleLimit = 16;
std::vector<TParkedHandle> parkedHandles; // oldest first, under tableLock

// A forked child shares each kept descriptor's open file description, and
// with it the locks taken through it, with its parent: it keeps none.
void ForgetParkedHandlesInChild()
{
    for (const TParkedHandle& parked : parkedHandles)
        close(parked.Fd);
    parkedHandles.clear();
    tableLock.unlock();
}

void WatchForks()
{
    static std::once_flag watched;
    std::call_once(watched, [] {
        pthread_atfork([] { tableLock.lock(); }, [] { tableLock.unlock(); }, ForgetParkedHandlesInChild);
    });
}

// The kept descriptor of that name and open flags, taken out of the kept
// ones; false when there is none.
bool TakeParkedHandle(const std::string& path, int flags, TParkedHandle& found)
{
    std::lock_guard guard(tableLock);
    for (auto it = parkedHandles.rbegin(); it != parkedHandles.rend(); ++it)
        if (it->Flags == flags && it->Path == path) {
            found = std::move(*it);
            parkedHandles.erase(std::next(it).base());
            return true;
        }
    return false;
}

// Keeps the descriptor of a closing handle that shared its file, its locks
// released; false when it is not to be kept (the caller closes it).
bool ParkHandle(TDiskHandle handle, THandleInfo& info)
{
    if (info.HoldsExclusive || info.DeleteOnClose || info.NameRemoved)
        return false;
    struct flock everything {};
    everything.l_type = F_UNLCK;
    everything.l_whence = SEEK_SET;
    Count(calls.Locks);
    if (fcntl(handle, F_OFD_SETLK, &everything) != 0)
        return false;
    WatchForks();
    int evicted = -1;
    {
        std::lock_guard guard(tableLock);
        if (parkedHandles.size() >= ParkedHandleLimit) {
            evicted = parkedHandles.front().Fd;
            parkedHandles.erase(parkedHandles.begin());
        }
        parkedHandles.push_back({std::move(info.Path), info.OpenFlags, handle, info.Device, info.Inode, info.Mode,
                                 info.Owner, info.Group});
    }
    if (evicted >= 0)
        close(evicted);
    return true;
}

// Closes the kept descriptors of a file whose name was removed: its space
// goes back to the disk only once nothing holds it.
void DropParkedHandles(dev_t device, ino_t inode)
{
    std::vector<int> dropped;
    {
        std::lock_guard guard(tableLock);
        std::erase_if(parkedHandles, [&](const TParkedHandle& parked) {
            if (parked.Device != device || parked.Inode != inode)
                return false;
            dropped.push_back(parked.Fd);
            return true;
        });
    }
    for (const int fd : dropped)
        close(fd);
}

// Disk names are UTF-8, so only ASCII letters are folded.
unsigned char AsciiUpper(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 32) : u;
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    return true;
}

int OpenFlagsOfMode(uint8_t mode, bool& readable, bool& writable)
{
    switch (mode & 3) {
    case fmOpenWrite:
        readable = false;
        writable = true;
        return O_WRONLY;
    case fmOpenReadWrite:
        readable = writable = true;
        return O_RDWR;
    default:
        readable = true;
        writable = false;
        return O_RDONLY;
    }
}

// "*" any run, "?" any one character, ASCII case ignored.
bool WildcardMatch(const char* name, const char* pattern)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && AsciiUpper(*pattern) == AsciiUpper(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

std::string SlashedName(const std::string& name)
{
    std::string path = name;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// Of the folder's names, those equal to base without regard to ASCII case,
// the exact name first: the first as the path, a second one to `second`;
// the path as it stands when none is.
std::string PickMatch(const std::string& path, const std::string& base, const std::vector<std::string>& names,
                      std::string& second)
{
    second.clear();
    // Names of one folder differ, so at most one is exact; the others keep
    // the folder's order. Only the two wanted are copied, once.
    const std::string* exact = nullptr;
    const std::string* others[2] = {nullptr, nullptr};
    for (const std::string& name : names) {
        if (!EqualIgnoringAsciiCase(name, base))
            continue;
        if (!exact && name == base)
            exact = &name;
        else if (!others[0])
            others[0] = &name;
        else if (!others[1])
            others[1] = &name;
    }
    const std::string* first = exact ? exact : others[0];
    if (!first)
        return path;
    const std::string* next = exact ? others[0] : others[1];
    const size_t slash = path.rfind('/');
    const size_t prefix = slash == std::string::npos ? 0 : slash + 1;
    if (next)
        second.assign(path, 0, prefix).append(*next);
    std::string picked;
    picked.reserve(prefix + first->size());
    picked.assign(path, 0, prefix).append(*first);
    return picked;
}

// The folder's names that `keep` takes, read by their entries alone: a
// folder stream would also ask the folder's status, a call a statement
// paid at each of its folder readings. False when the folder cannot be
// opened.
// With `look`, the folder's status is taken first, before any name is read.
template <class TKeep>
bool ReadFolderNames(const std::string& folder, std::vector<std::string>& names, TKeep keep,
                     struct stat* look = nullptr)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (look && fstat(fd, look) != 0) {
        close(fd);
        return false;
    }
    alignas(dirent64) char entries[32768];
    for (;;) {
        const ssize_t got = getdents64(fd, entries, sizeof entries);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            if (keep(entry->d_name))
                names.emplace_back(entry->d_name);
            at += entry->d_reclen;
        }
    }
    close(fd);
    return true;
}

// The path of the file in the folder whose name equals the path's last part
// without regard to ASCII case, the exact name first; the path as it stands
// when none does. A second such file, when there is one, goes to `second`.
std::string MatchInFolder(const std::string& path, std::string& second)
{
    second.clear();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || base == "." || base == "..")
        return path;
    Count(calls.FolderScans);
    std::vector<std::string> names;
    if (!ReadFolderNames(folder, names, [&](const char* name) { return EqualIgnoringAsciiCase(name, base); }))
        return path;
    return PickMatch(path, base, names, second);
}

// What a look at a folder saw, taken before any of its names were read: a
// name made, removed or renamed in it since then changes its times.
struct TFolderLook {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t ModifiedNs = 0;
    int64_t ChangedNs = 0;
    // The times were well behind the clock at the look (as a file stamp's
    // must be): a change within the clock's tick could not hide behind them.
    bool Settled = false;
    // CLOCK_MONOTONIC of the look.
    int64_t TakenNs = 0;
    // The scope that took or trusted this look; its readings may be kept
    // past that scope only when the look was settled.
    uint64_t Scope = 0;
    bool operator==(const TFolderLook& other) const
    {
        return Device == other.Device && Inode == other.Inode && ModifiedNs == other.ModifiedNs &&
               ChangedNs == other.ChangedNs;
    }
};

// While a TFolderMatchScope lives on this thread, the names of a folder
// that share a stem (the name before its last dot) without regard to case
// are read from the folder once and kept: the data, index and blob files
// of a table and its replacement mark are matched from one reading. What
// this thread creates is added; a delete or rename it makes forgets all.
// The readings of a folder whose times were settled outlive the scope: the
// next scope's first use of the folder looks at it once, and keeps them
// only if its times are still the ones seen before they were read.
struct TFolderMatches {
    int Scopes = 0;
    uint64_t Scope = 0;
    std::map<std::string, std::vector<std::string>> Families;
    std::map<std::string, TFolderLook> Folders;
};
thread_local TFolderMatches folderMatches;

std::string UpperStem(const std::string& name)
{
    std::string stem = name.substr(0, name.rfind('.'));
    for (char& c : stem)
        c = static_cast<char>(AsciiUpper(c));
    return stem;
}

bool SameStem(const std::string& name, const std::string& upperStem)
{
    const size_t dot = name.rfind('.');
    const size_t length = dot == std::string::npos ? name.size() : dot;
    if (length != upperStem.size())
        return false;
    for (size_t i = 0; i < length; ++i)
        if (AsciiUpper(name[i]) != static_cast<unsigned char>(upperStem[i]))
            return false;
    return true;
}

void SplitPath(const std::string& path, std::string& folder, std::string& base)
{
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
}

int64_t ClockNs(clockid_t clock)
{
    struct timespec now {};
    clock_gettime(clock, &now);
    return Nanoseconds(now);
}

// Forgets the readings of the folder's families.
void ForgetFolderFamilies(const std::string& folder)
{
    const std::string prefix = folder + "/";
    for (auto family = folderMatches.Families.lower_bound(prefix);
         family != folderMatches.Families.end() && family->first.compare(0, prefix.size(), prefix) == 0;)
        family = folderMatches.Families.erase(family);
}

// A folder whose look a moment ago was not settled is being changed: its
// names are read as they stand, without a look, until a second has passed.
constexpr int64_t BusyFolderNs = SettledAgeNs;

TFolderLook LookOf(const struct stat& st)
{
    TFolderLook look;
    look.Device = st.st_dev;
    look.Inode = st.st_ino;
    look.ModifiedNs = Nanoseconds(st.st_mtim);
    look.ChangedNs = Nanoseconds(st.st_ctim);
    const int64_t settledBefore = ClockNs(CLOCK_REALTIME) - SettledAgeNs;
    look.Settled = look.ModifiedNs < settledBefore && look.ChangedNs < settledBefore;
    look.TakenNs = ClockNs(CLOCK_MONOTONIC);
    look.Scope = folderMatches.Scope;
    return look;
}

// At the scope's first use of a folder: the readings an earlier scope kept
// of it stay only when the folder's times are still the settled ones seen
// before they were read. The look stands in for a reading of the folder.
void CheckFolderReadings(const std::string& folder)
{
    const auto kept = folderMatches.Folders.find(folder);
    if (kept == folderMatches.Folders.end() || kept->second.Scope == folderMatches.Scope)
        return;
    struct stat st {};
    bool same = false;
    if (kept->second.Settled) {
        Count(calls.FolderScans);
        if (stat(folder.c_str(), &st) == 0) {
            const TFolderLook look = LookOf(st);
            same = look.Settled && look == kept->second;
            if (same)
                kept->second = look;
        }
    }
    if (!same) {
        ForgetFolderFamilies(folder);
        // A busy folder keeps its unsettled look for a while: the next
        // reading then spares the look at its times.
        if (kept->second.Settled || ClockNs(CLOCK_MONOTONIC) - kept->second.TakenNs >= BusyFolderNs)
            folderMatches.Folders.erase(kept);
        else
            kept->second.Scope = folderMatches.Scope;
    }
}

// Whether a reading of the folder should first look at its times, so that
// it may be kept: not while it is busy, nor once this scope has looked.
bool FolderWantsLook(const std::string& folder)
{
    const auto kept = folderMatches.Folders.find(folder);
    return kept == folderMatches.Folders.end();
}

// The end of the outermost scope: only the readings of settled folders
// stay, and not without bound.
constexpr size_t KeptFamilyLimit = 256;

void EndFolderMatches()
{
    if (folderMatches.Families.size() > KeptFamilyLimit || folderMatches.Folders.size() > KeptFamilyLimit) {
        ForgetFolderMatches();
        return;
    }
    std::erase_if(folderMatches.Families, [](const auto& family) {
        const size_t slash = family.first.rfind('/');
        const auto look = folderMatches.Folders.find(family.first.substr(0, slash));
        return look == folderMatches.Folders.end() || !look->second.Settled;
    });
}

// MatchInFolder, from the kept reading of the name's family when a scope
// is open.
std::string MatchInFolderKept(const std::string& path, std::string& second)
{
    second.clear();
    if (folderMatches.Scopes == 0)
        return MatchInFolder(path, second);
    std::string folder, base;
    SplitPath(path, folder, base);
    if (base.empty() || base == "." || base == "..")
        return MatchInFolder(path, second);
    CheckFolderReadings(folder);
    const std::string key = folder + "/" + UpperStem(base);
    auto family = folderMatches.Families.find(key);
    if (family == folderMatches.Families.end()) {
        Count(calls.FolderScans);
        std::vector<std::string> names;
        const std::string stem = UpperStem(base);
        struct stat st {};
        const bool look = FolderWantsLook(folder);
        if (!ReadFolderNames(folder, names, [&](const char* name) { return SameStem(name, stem); },
                             look ? &st : nullptr))
            return path;
        if (look)
            folderMatches.Folders[folder] = LookOf(st);
        family = folderMatches.Families.emplace(key, std::move(names)).first;
    }
    return PickMatch(path, base, family->second, second);
}

// A file this thread made under the path: its family now holds the name.
void KeepCreatedName(const std::string& path)
{
    if (folderMatches.Scopes == 0)
        return;
    std::string folder, base;
    SplitPath(path, folder, base);
    auto family = folderMatches.Families.find(folder + "/" + UpperStem(base));
    if (family != folderMatches.Families.end() &&
        std::find(family->second.begin(), family->second.end(), base) == family->second.end())
        family->second.push_back(base);
}

// True when the path still names the file open on fd: a rename or delete
// may have moved the name between the open and the taking of the locks.
// What the look saw goes to `byName`.
bool PathNamesHandle(const struct stat& byHandle, const std::string& path, struct stat& byName)
{
    if (StatName(path, byName) != 0)
        return false;
    return byName.st_dev == byHandle.st_dev && byName.st_ino == byHandle.st_ino;
}

bool PathNamesHandle(const struct stat& byHandle, const std::string& path)
{
    struct stat byName {};
    return PathNamesHandle(byHandle, path, byName);
}

bool PathNamesHandle(int fd, const std::string& path)
{
    struct stat byHandle {};
    return fstat(fd, &byHandle) == 0 && PathNamesHandle(byHandle, path);
}

// Pushes the folder's entries to disk, so that a created, renamed or
// deleted name survives a power loss together with the file's data.
bool SyncFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FailErrno();
    // File systems that cannot sync a folder say EINVAL; they keep their
    // entries by other means.
    const bool synced = fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    close(fd);
    if (!synced)
        return Fail(error);
    if (OnFolderSynced)
        OnFolderSynced(folder);
    return true;
}

// The last-write time of a file's status as DiskFileAge gives it.
int32_t DosAgeOf(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return -1;
    struct tm local {};
    if (!localtime_r(&st.st_mtime, &local))
        return -1;
    const int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107)
        return -1;
    const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    const uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return static_cast<int32_t>((date << 16) | time);
}

// Whether DiskFileExists would say the file is there.
bool ListedAsFile(const struct stat& st) { return DosAgeOf(st) != -1; }

} // namespace

std::string NativeFileName(const std::string& name)
{
    std::string path = SlashedName(name);
    struct stat st {};
    if (path.empty() || LstatName(path, st) == 0)
        return path;
    std::string second;
    return MatchInFolderKept(path, second);
}

bool DiskNameMayExist(const std::string& name)
{
    const std::string path = SlashedName(name);
    if (path.empty() || folderMatches.Scopes == 0)
        return true;
    std::string folder, base, second;
    SplitPath(path, folder, base);
    if (base.empty() || base == "." || base == "..")
        return true;
    const std::string matched = MatchInFolderKept(path, second);
    // A listed name is picked in its own spelling; the path as it stands
    // comes back only when none matched.
    if (matched != path)
        return true;
    const auto family = folderMatches.Families.find(folder + "/" + UpperStem(base));
    return family == folderMatches.Families.end() ||
           std::find(family->second.begin(), family->second.end(), base) != family->second.end();
}

bool ResolveDiskName(const std::string& name, std::string& path)
{
    path = SlashedName(name);
    if (path.empty())
        return true;
    std::string second;
    const std::string first = MatchInFolderKept(path, second);
    if (second.empty()) {
        path = first;
        return true;
    }
    ambiguousNames = "'" + first + "' and '" + second + "' differ only in case";
    return Fail(ENOTUNIQ);
}

std::string AmbiguousDiskNames() { return ambiguousNames; }

TFolderMatchScope::TFolderMatchScope()
{
    if (folderMatches.Scopes++ == 0)
        ++folderMatches.Scope;
}

TFolderMatchScope::~TFolderMatchScope()
{
    if (--folderMatches.Scopes == 0)
        EndFolderMatches();
}

void ForgetFolderMatches()
{
    folderMatches.Families.clear();
    folderMatches.Folders.clear();
}

TDiskHandle OpenDiskFile(const std::string& name, uint8_t mode, bool temporary, int64_t* size, bool* readOnly)
{
    bool readable = false, writable = false;
    const int flags = OpenFlagsOfMode(mode, readable, writable) | O_CLOEXEC | O_NOCTTY;
    const bool exclusive = (mode >> 4) != (fmShareDenyNone >> 4);
    for (int attempt = 0; attempt < MaxOpenAttempts; ++attempt) {
        std::string path;
        if (!ResolveDiskName(name, path))
            return InvalidDiskHandle;
        TParkedHandle parked;
        const bool reused = !exclusive && TakeParkedHandle(path, flags, parked);
        int fd = parked.Fd;
        struct stat st {};
        if (reused) {
            st.st_dev = parked.Device;
            st.st_ino = parked.Inode;
        } else {
            Count(calls.Opens);
            fd = open(path.c_str(), flags);
            if (fd < 0) {
                FailErrno();
                return InvalidDiskHandle;
            }
            if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
                Fail(S_ISDIR(st.st_mode) ? EISDIR : errno);
                close(fd);
                return InvalidDiskHandle;
            }
        }
        if (!TakeShareLocks(fd, readable, exclusive)) {
            FailErrno();
            close(fd);
            return InvalidDiskHandle;
        }
        // Held now, the file can no longer be renamed or deleted by an
        // engine; it must still be the one the name names. That look is
        // also the first with the locks held, so its size is the one no
        // exclusive holder was still changing.
        struct stat locked {};
        if (!PathNamesHandle(st, path, locked)) {
            close(fd);
            ForgetFolderMatches();
            continue;
        }
        // A kept descriptor passed the permission check of an earlier open:
        // changed permissions or owners take a fresh open and its check.
        if (reused && (locked.st_mode != parked.Mode || locked.st_uid != parked.Owner ||
                       locked.st_gid != parked.Group)) {
            close(fd);
            continue;
        }
        if (readOnly && !ListedAsFile(locked)) {
            close(fd);
            Fail(ENOENT);
            return InvalidDiskHandle;
        }
        if (size)
            *size = locked.st_size;
        if (readOnly)
            *readOnly = !(locked.st_mode & S_IWUSR);
        return Register(fd, locked, std::move(path), readable, writable, exclusive, temporary, flags);
    }
    Fail(EBUSY);
    return InvalidDiskHandle;
}

TDiskHandle CreateDiskFile(const std::string& name, bool temporary)
{
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | (temporary ? O_NOFOLLOW : 0);
    for (int attempt = 0; attempt < MaxOpenAttempts; ++attempt) {
        std::string path;
        if (!ResolveDiskName(name, path))
            return InvalidDiskHandle;
        Count(calls.Opens);
        const int fd = open(path.c_str(), flags, temporary ? 0600 : 0666);
        if (fd < 0) {
            FailErrno();
            return InvalidDiskHandle;
        }
        if (!TakeShareLocks(fd, true, true)) {
            FailErrno();
            close(fd);
            return InvalidDiskHandle;
        }
        // The existing contents go only once no other handle holds the file
        // and the name still names it: never cut a file just renamed away.
        struct stat st {};
        if (fstat(fd, &st) != 0 || !PathNamesHandle(st, path)) {
            close(fd);
            ForgetFolderMatches();
            continue;
        }
        // An empty file is left as it is: cutting it changes nothing, and
        // a file system may take the cut as a file rewritten from nothing
        // and push its first writes to the disk when it is closed (a
        // statement's result files would wait on the disk at every run).
        // The size is the one seen with the locks held.
        if (st.st_size != 0 && ftruncate(fd, 0) != 0) {
            FailErrno();
            close(fd);
            return InvalidDiskHandle;
        }
        // Temporary files need not survive a power loss.
        if (!temporary && !SyncFolderOf(path)) {
            close(fd);
            return InvalidDiskHandle;
        }
        KeepCreatedName(path);
        return Register(fd, st, std::move(path), true, true, true, false);
    }
    Fail(EBUSY);
    return InvalidDiskHandle;
}

bool TDiskFileStamp::ProvesUnchangedSince(const TDiskFileStamp& earlier) const
{
    return Settled && earlier.Settled && Device == earlier.Device && Inode == earlier.Inode &&
           Size == earlier.Size && ModifiedNs == earlier.ModifiedNs && ChangedNs == earlier.ChangedNs;
}

bool DiskFileStampAtOpen(TDiskHandle handle, TDiskFileStamp& stamp)
{
    std::lock_guard guard(tableLock);
    const auto it = handles.find(handle);
    if (it == handles.end())
        return false;
    stamp = it->second.Stamp;
    return true;
}

bool CloseDiskFile(TDiskHandle handle)
{
    THandleInfo info;
    {
        std::lock_guard guard(tableLock);
        auto it = handles.find(handle);
        if (it == handles.end())
            return Fail(EBADF);
        info = std::move(it->second);
        handles.erase(it);
        auto file = heldRanges.find({info.Device, info.Inode});
        if (file != heldRanges.end()) {
            std::erase_if(file->second, [&](const auto& range) { return range.second.Handle == handle; });
            if (file->second.empty())
                heldRanges.erase(file);
        }
    }
    if (info.DeleteOnClose) {
        ForgetFolderMatches();
        // Only the file this handle had open: the name may have been reused.
        struct stat st {};
        if (StatName(info.Path, st) == 0 && st.st_dev == info.Device && st.st_ino == info.Inode)
            unlink(info.Path.c_str());
    }
    if (ParkHandle(handle, info))
        return true;
    if (close(handle) != 0)
        return FailErrno();
    return true;
}

bool DeleteDiskFileAtClose(TDiskHandle handle)
{
    std::lock_guard guard(tableLock);
    auto it = handles.find(handle);
    if (it == handles.end())
        return Fail(EBADF);
    it->second.DeleteOnClose = true;
    return true;
}

bool RemoveDiskFileName(TDiskHandle handle)
{
    std::string path;
    {
        std::lock_guard guard(tableLock);
        auto it = handles.find(handle);
        if (it == handles.end())
            return Fail(EBADF);
        path = it->second.Path;
        it->second.DeleteOnClose = false;
        it->second.NameRemoved = true;
    }
    ForgetFolderMatches();
    if (PathNamesHandle(handle, path) && unlink(path.c_str()) != 0)
        return FailErrno();
    return true;
}

namespace {

// Opens the file a delete or rename is about to act on and takes its
// exclusive byte, so the operation is refused while another handle holds
// it. Any failure to open other than a vanished file fails the operation:
// a file this process cannot open (no descriptors left, no permission) may
// still be held by another.
class TCheckedFile {
public:
    explicit TCheckedFile(const std::string& path)
    {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd_ < 0 && errno == EACCES)
            fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        access_ = std::make_unique<TExclusiveAccess>(fd_, (fcntl(fd_, F_GETFL) & O_ACCMODE) != O_WRONLY, false);
        if (!access_->Granted())
            error_ = EBUSY;
        else if (!PathNamesHandle(fd_, path))
            moved_ = true;
    }
    ~TCheckedFile()
    {
        access_.reset();
        if (fd_ >= 0)
            close(fd_);
    }
    // 0 when the operation may go ahead.
    int Error() const { return error_; }
    // The name went to another file meanwhile: look again.
    bool Moved() const { return moved_; }

private:
    int fd_ = -1;
    int error_ = 0;
    bool moved_ = false;
    std::unique_ptr<TExclusiveAccess> access_;
};

} // namespace

namespace {
void DropParkedView(dev_t device, ino_t inode);
} // namespace

bool DeleteDiskFile(const std::string& name)
{
    ForgetFolderMatches();
    for (int attempt = 0; attempt < MaxOpenAttempts; ++attempt) {
        std::string path;
        if (!ResolveDiskName(name, path))
            return false;
        struct stat st {};
        if (LstatName(path, st) != 0)
            return FailErrno();
        if (S_ISDIR(st.st_mode))
            return Fail(EISDIR);
        if (!S_ISREG(st.st_mode)) {
            // A link or special file is not what the engine holds.
            if (unlink(path.c_str()) != 0)
                return FailErrno();
            return SyncFolderOf(path);
        }
        TCheckedFile check(path);
        if (check.Error() != 0)
            return Fail(check.Error());
        if (check.Moved())
            continue;
        if (unlink(path.c_str()) != 0)
            return FailErrno();
        DropParkedView(st.st_dev, st.st_ino);
        DropParkedHandles(st.st_dev, st.st_ino);
        return SyncFolderOf(path);
    }
    return Fail(EBUSY);
}

bool RenameDiskFile(const std::string& oldName, const std::string& newName)
{
    ForgetFolderMatches();
    for (int attempt = 0; attempt < MaxOpenAttempts; ++attempt) {
        std::string oldPath, newPath;
        if (!ResolveDiskName(oldName, oldPath) || !ResolveDiskName(newName, newPath))
            return false;
        struct stat oldStat {}, newStat {};
        if (LstatName(oldPath, oldStat) != 0)
            return FailErrno();
        // A new name that differs only in case resolves to the file itself.
        const bool sameFile = LstatName(newPath, newStat) == 0 && newStat.st_dev == oldStat.st_dev &&
                              newStat.st_ino == oldStat.st_ino;
        std::string target = newPath;
        if (sameFile) {
            target = SlashedName(newName);
            if (target == oldPath)
                return true;
        }
        std::unique_ptr<TCheckedFile> check;
        if (S_ISREG(oldStat.st_mode)) {
            check = std::make_unique<TCheckedFile>(oldPath);
            if (check->Error() != 0)
                return Fail(check->Error());
            if (check->Moved())
                continue;
        }
        int rc = sameFile ? rename(oldPath.c_str(), target.c_str())
                          : renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        // File systems without the no-replace flag: a hard link fails on
        // an existing target just the same.
        if (rc != 0 && !sameFile && (errno == EINVAL || errno == ENOSYS)) {
            rc = link(oldPath.c_str(), target.c_str());
            if (rc == 0)
                unlink(oldPath.c_str());
        }
        if (rc != 0)
            return FailErrno();
        check.reset();
        if (!SyncFolderOf(target))
            return false;
        const size_t oldSlash = oldPath.rfind('/'), newSlash = target.rfind('/');
        const bool sameFolder = oldPath.substr(0, oldSlash == std::string::npos ? 0 : oldSlash) ==
                                target.substr(0, newSlash == std::string::npos ? 0 : newSlash);
        return sameFolder || SyncFolderOf(oldPath);
    }
    return Fail(EBUSY);
}

bool LockDiskRegion(TDiskHandle handle, int64_t offset, int64_t length)
{
    if (offset < 0 || length <= 0 || length > ShareLockOffset - offset)
        return Fail(EINVAL);
    std::lock_guard guard(tableLock);
    auto it = handles.find(handle);
    if (it == handles.end())
        return Fail(EBADF);
    const THandleInfo& info = it->second;
    const int64_t last = offset + length - 1;
    TFileRanges& held = heldRanges[{info.Device, info.Inode}];
    auto after = held.upper_bound(last);
    if (after != held.begin() && std::prev(after)->second.Last >= offset)
        return Fail(EAGAIN);
    if (info.Writable) {
        if (!SetOfdLock(handle, F_WRLCK, offset, length))
            return FailErrno();
    } else {
        // A read-only descriptor can take only shared locks, which other
        // processes would share; taking one and then finding no other
        // holder makes it exclusive all the same (two such tries can both
        // fail, never both succeed), and a writer's exclusive lock fails
        // on it as on any lock.
        if (!SetOfdLock(handle, F_RDLCK, offset, length))
            return FailErrno();
        if (OthersHoldRange(handle, offset, length)) {
            SetOfdLock(handle, F_UNLCK, offset, length);
            return Fail(EAGAIN);
        }
    }
    held.emplace(offset, THeldRange{handle, last});
    return true;
}

namespace {

// The ranges held in the handle's file (tableLock held); the end of the
// table when the handle is unknown or its file holds none.
std::map<TFileKey, TFileRanges>::iterator HeldRangesOf(TDiskHandle handle)
{
    const auto info = handles.find(handle);
    return info == handles.end() ? heldRanges.end() : heldRanges.find({info->second.Device, info->second.Inode});
}

} // namespace

bool UnlockDiskRegion(TDiskHandle handle, int64_t offset, int64_t length)
{
    std::lock_guard guard(tableLock);
    const auto file = HeldRangesOf(handle);
    if (file == heldRanges.end())
        return Fail(EINVAL);
    auto it = file->second.find(offset);
    if (it == file->second.end() || it->second.Handle != handle || it->second.Last != offset + length - 1)
        return Fail(EINVAL);
    if (!SetOfdLock(handle, F_UNLCK, offset, length))
        return FailErrno();
    file->second.erase(it);
    if (file->second.empty())
        heldRanges.erase(file);
    return true;
}

bool UnlockDiskRegionRun(TDiskHandle handle, int64_t offset, int64_t length)
{
    if (offset < 0 || length <= 0)
        return Fail(EINVAL);
    std::lock_guard guard(tableLock);
    const auto file = HeldRangesOf(handle);
    if (file == heldRanges.end())
        return Fail(EINVAL);
    const int64_t last = offset + length - 1;
    auto first = file->second.find(offset);
    auto end = first;
    int64_t next = offset;
    for (; end != file->second.end() && end->first <= last; ++end) {
        if (end->first != next || end->second.Handle != handle || end->second.Last > last)
            return Fail(EINVAL);
        next = end->second.Last + 1;
    }
    if (first == file->second.end() || next != last + 1)
        return Fail(EINVAL);
    if (!SetOfdLock(handle, F_UNLCK, offset, length))
        return FailErrno();
    file->second.erase(first, end);
    if (file->second.empty())
        heldRanges.erase(file);
    return true;
}

bool UnlockDiskRegionPart(TDiskHandle handle, int64_t offset, int64_t length)
{
    if (offset < 0 || length <= 0 || length > ShareLockOffset - offset)
        return Fail(EINVAL);
    std::lock_guard guard(tableLock);
    const auto file = HeldRangesOf(handle);
    if (file == heldRanges.end())
        return Fail(EINVAL);
    const int64_t last = offset + length - 1;
    auto after = file->second.upper_bound(offset);
    if (after == file->second.begin())
        return Fail(EINVAL);
    const auto held = std::prev(after);
    const int64_t first = held->first, heldLast = held->second.Last;
    if (held->second.Handle != handle || heldLast < last)
        return Fail(EINVAL);
    if (!SetOfdLock(handle, F_UNLCK, offset, length))
        return FailErrno();
    file->second.erase(held);
    if (first < offset)
        file->second.emplace(first, THeldRange{handle, offset - 1});
    if (heldLast > last)
        file->second.emplace(last + 1, THeldRange{handle, heldLast});
    if (file->second.empty())
        heldRanges.erase(file);
    return true;
}

int64_t SeekDiskFile(TDiskHandle handle, int origin, int64_t distance)
{
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    Count(calls.Seeks);
    const off_t position = lseek(handle, distance, whence);
    if (position < 0) {
        FailErrno();
        return -1;
    }
    return position;
}

namespace {

// Reads until count bytes or the end of the file, going on after a call
// that a signal interrupted; readSome(into, wanted, done) reads once.
template <class TReadSome> int32_t ReadFully(void* buffer, int32_t count, TReadSome readSome)
{
    int32_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < count) {
        Count(calls.Reads);
        const ssize_t got = readSome(bytes + done, static_cast<size_t>(count - done), done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            FailErrno();
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<int32_t>(got);
    }
    return done;
}

} // namespace

namespace {

// A read longer than a batch of records or an index page is a walk's
// transfer: the file is being read in its order.
constexpr int32_t WalkReadBytes = 8192;

// The sequential read-ahead hint, given once per handle at its first walk's
// transfer rather than at every open: a short statement reads a page or
// two of each file it opens and gains nothing from it.
void HintWalk(TDiskHandle handle, int32_t count)
{
    if (count <= WalkReadBytes)
        return;
    {
        std::lock_guard guard(tableLock);
        auto it = handles.find(handle);
        if (it == handles.end() || it->second.Hinted)
            return;
        it->second.Hinted = true;
    }
    Count(calls.Hints);
    posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
}

} // namespace

int32_t ReadDiskFile(TDiskHandle handle, void* buffer, int32_t count)
{
    HintWalk(handle, count);
    return ReadFully(buffer, count, [handle](char* into, size_t wanted, int32_t) { return read(handle, into, wanted); });
}

int32_t ReadDiskFileAt(TDiskHandle handle, int64_t offset, void* buffer, int32_t count)
{
    HintWalk(handle, count);
    return ReadFully(buffer, count, [handle, offset](char* into, size_t wanted, int32_t done) {
        return pread(handle, into, wanted, offset + done);
    });
}

namespace {

// Writes all count bytes, going on after a call that a signal interrupted
// or that wrote only part; writeSome(from, wanted, done) writes once.
template <class TWriteSome> int32_t WriteFully(const void* buffer, int32_t count, TWriteSome writeSome)
{
    int32_t done = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (done < count) {
        Count(calls.Writes);
        const ssize_t put = writeSome(bytes + done, static_cast<size_t>(count - done), done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            FailErrno();
            return -1;
        }
        done += static_cast<int32_t>(put);
    }
    return done;
}

} // namespace

int32_t WriteDiskFile(TDiskHandle handle, const void* buffer, int32_t count)
{
    return WriteFully(buffer, count,
                      [handle](const char* from, size_t wanted, int32_t) { return write(handle, from, wanted); });
}

int32_t WriteDiskFileAt(TDiskHandle handle, int64_t offset, const void* buffer, int32_t count)
{
    return WriteFully(buffer, count, [handle, offset](const char* from, size_t wanted, int32_t done) {
        return pwrite(handle, from, wanted, offset + done);
    });
}

int32_t WriteDiskFilePiecesAt(TDiskHandle handle, int64_t offset, std::span<const std::span<const uint8_t>> pieces)
{
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const std::span<const uint8_t> piece : pieces)
        if (!piece.empty())
            vectors.push_back({const_cast<uint8_t*>(piece.data()), piece.size()});
    int32_t done = 0;
    size_t next = 0;
    while (next < vectors.size()) {
        Count(calls.Writes);
        const int count = static_cast<int>(std::min<size_t>(vectors.size() - next, IOV_MAX));
        const ssize_t put = pwritev(handle, vectors.data() + next, count, offset + done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            FailErrno();
            return -1;
        }
        done += static_cast<int32_t>(put);
        // A write cut short goes on from the first byte it did not take.
        for (auto left = static_cast<size_t>(put); left > 0 && next < vectors.size();) {
            const size_t taken = std::min(left, vectors[next].iov_len);
            vectors[next].iov_base = static_cast<uint8_t*>(vectors[next].iov_base) + taken;
            vectors[next].iov_len -= taken;
            left -= taken;
            if (vectors[next].iov_len == 0)
                ++next;
        }
    }
    return done;
}

int64_t DiskFileSize(TDiskHandle handle)
{
    struct stat st {};
    Count(calls.Others);
    if (fstat(handle, &st) != 0) {
        FailErrno();
        return -1;
    }
    return st.st_size;
}

namespace {

// A view's page, while this thread copies from it. A file cut below the
// page makes the copy fault (SIGBUS) instead of coming back short as a read
// would: the handler first empties the slot the view was taken from, so that
// copies by other threads, which take no lock, find it gone when they check
// the slot after their copy; then it puts a page of zeros in the view's
// place, so that the copy can finish, and marks the copy failed.
struct THeadCopy {
    const uint8_t* Page = nullptr;
    std::atomic<const void*>* Slot = nullptr;
    volatile sig_atomic_t Faulted = 0;
};
thread_local THeadCopy headCopy;
// Copies longer than a look at a change mark go as one block.
constexpr int32_t WordCopyBytes = 256;
struct sigaction earlierBusAction {};

int32_t PageSize()
{
    static const int32_t size = static_cast<int32_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void OnBusError(int signal, siginfo_t* info, void* context)
{
    THeadCopy& copy = headCopy;
    const auto* address = static_cast<const uint8_t*>(info->si_addr);
    if (copy.Page && address >= copy.Page && address < copy.Page + PageSize()) {
        const void* expected = copy.Page;
        copy.Slot->compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
        mmap(const_cast<uint8_t*>(copy.Page), static_cast<size_t>(PageSize()), PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        copy.Faulted = 1;
        return;
    }
    // Not a view's fault: it goes where it went before the views came.
    if (earlierBusAction.sa_flags & SA_SIGINFO) {
        earlierBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (earlierBusAction.sa_handler != SIG_DFL && earlierBusAction.sa_handler != SIG_IGN) {
        earlierBusAction.sa_handler(signal);
        return;
    }
    // Returning runs the faulting access again, which the default action
    // then ends.
    std::signal(SIGBUS, SIG_DFL);
}

void CatchViewFaults()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &earlierBusAction);
    });
}

} // namespace

int32_t DiskFileHeadSize() { return PageSize(); }

namespace {

// Views of files this process closed, kept for their next open. Taking a
// view down costs a flush of the processor's address cache, which on a
// virtual machine is a call to the host of about 130 microseconds, several
// times what a small statement's own work takes; and a table is opened and
// closed again by every statement that finds it unused. A kept view holds
// its file's inode, so no other file can come to carry its device and inode
// numbers while it is kept: a match is the same file.
struct TParkedView {
    dev_t Device = 0;
    ino_t Inode = 0;
    const void* View = nullptr;
};
constexpr size_t ParkedViewLimit = 16;
std::vector<TParkedView> parkedViews; // oldest first, under tableLock
// The file of each view handed out, under tableLock.
std::map<const void*, TFileKey> viewFiles;

void Unmap(const void* view) { munmap(const_cast<void*>(view), static_cast<size_t>(PageSize())); }

// The kept view of a file whose name was removed: the space of a deleted
// file goes back to the disk only once nothing holds it.
void DropParkedView(dev_t device, ino_t inode)
{
    const void* view = nullptr;
    {
        std::lock_guard guard(tableLock);
        for (auto it = parkedViews.begin(); it != parkedViews.end(); ++it)
            if (it->Device == device && it->Inode == inode) {
                view = it->View;
                parkedViews.erase(it);
                break;
            }
    }
    if (view)
        Unmap(view);
}

} // namespace

const void* MapDiskFileHead(TDiskHandle handle)
{
    CatchViewFaults();
    TFileKey file{};
    bool known = false;
    {
        std::lock_guard guard(tableLock);
        auto it = handles.find(handle);
        if (it != handles.end()) {
            known = true;
            file = {it->second.Device, it->second.Inode};
            for (auto parked = parkedViews.begin(); parked != parkedViews.end(); ++parked)
                if (parked->Device == file.first && parked->Inode == file.second) {
                    const void* view = parked->View;
                    parkedViews.erase(parked);
                    viewFiles[view] = file;
                    return view;
                }
        }
    }
    // A view holds the open file it was made from, and with it that open's
    // share and record locks past the close of the handle: a view that is
    // kept is made through an open of its own, which takes no lock.
    char own[40];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", handle);
    int viewHandle = -1;
    if (known) {
        Count(calls.Others);
        viewHandle = open(own, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    }
    Count(calls.Others);
    // A failure is no error of the caller's: it reads instead, and the
    // last recorded error stays that of the last failed operation.
    void* view =
        mmap(nullptr, static_cast<size_t>(PageSize()), PROT_READ, MAP_SHARED, viewHandle >= 0 ? viewHandle : handle, 0);
    if (viewHandle >= 0) {
        Count(calls.Others);
        close(viewHandle);
    }
    if (view == MAP_FAILED)
        return nullptr;
    if (viewHandle >= 0) {
        std::lock_guard guard(tableLock);
        viewFiles[view] = file;
    }
    return view;
}

void UnmapDiskFileHead(TDiskHandle handle, const void* view, bool intact)
{
    if (!view)
        return;
    const void* evicted = nullptr;
    {
        std::lock_guard guard(tableLock);
        auto file = viewFiles.find(view);
        auto info = handles.find(handle);
        // A view that met a cut holds zeros; a file about to lose its name
        // is not opened again.
        const bool keep = intact && file != viewFiles.end() && info != handles.end() && !info->second.DeleteOnClose &&
                          !info->second.NameRemoved;
        if (file != viewFiles.end()) {
            if (keep) {
                if (parkedViews.size() >= ParkedViewLimit) {
                    evicted = parkedViews.front().View;
                    parkedViews.erase(parkedViews.begin());
                }
                parkedViews.push_back({file->second.first, file->second.second, view});
            }
            viewFiles.erase(file);
        }
        if (keep)
            view = nullptr;
    }
    if (view)
        Unmap(view);
    if (evicted)
        Unmap(evicted);
}

bool ReadDiskFileHead(std::atomic<const void*>& slot, void* buffer, int32_t count)
{
    const void* view = slot.load(std::memory_order_acquire);
    if (!view || count < 0 || count > PageSize())
        return false;
    THeadCopy& copy = headCopy;
    copy.Page = static_cast<const uint8_t*>(view);
    copy.Slot = &slot;
    copy.Faulted = 0;
    // The handler must find the page set before the first byte is touched.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const volatile uint8_t* from = copy.Page;
    auto* into = static_cast<uint8_t*>(buffer);
    if (count > WordCopyBytes) {
        // A whole header (an index file's fills the page) in one block
        // copy, which a fault interrupts and the handler lets finish as it
        // does the word copy below.
        std::memcpy(into, copy.Page, static_cast<size_t>(count));
    } else {
        // Words while they fit (the view starts on a page): a look at a data
        // file's change mark copies 125 bytes, at every record read from disk.
        int32_t i = 0;
        for (; i + 8 <= count; i += 8) {
            const uint64_t word = *reinterpret_cast<const volatile uint64_t*>(from + i);
            std::memcpy(into + i, &word, 8);
        }
        for (; i < count; ++i)
            into[i] = from[i];
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    copy.Page = nullptr;
    copy.Slot = nullptr;
    if (copy.Faulted != 0)
        return false;
    // Another thread's fault on the same view empties the slot before the
    // zeros come: a copy that may have read them finds the slot changed.
    std::atomic_thread_fence(std::memory_order_acquire);
    return slot.load(std::memory_order_acquire) == view;
}

TDiskCallCounts DiskCallCounts()
{
    const auto load = [](const std::atomic<uint64_t>& counter) { return counter.load(std::memory_order_relaxed); };
    return {load(calls.Seeks), load(calls.Reads),   load(calls.Writes), load(calls.Locks),
            load(calls.Flushes), load(calls.Others), load(calls.Hints)};
}

TDiskNameCounts DiskNameCounts()
{
    return {calls.Opens.load(std::memory_order_relaxed), calls.FolderScans.load(std::memory_order_relaxed),
            calls.Looks.load(std::memory_order_relaxed)};
}

bool TruncateDiskFile(TDiskHandle handle)
{
    THandleInfo info;
    if (!FindHandle(handle, info))
        return Fail(EBADF);
    Count(calls.Seeks);
    const off_t position = lseek(handle, 0, SEEK_CUR);
    if (position < 0)
        return FailErrno();
    TExclusiveAccess access(handle, info.Readable, info.HoldsExclusive);
    if (!access.Granted())
        return Fail(EBUSY);
    Count(calls.Others);
    if (ftruncate(handle, position) != 0)
        return FailErrno();
    return true;
}

bool FlushDiskFile(TDiskHandle handle)
{
    Count(calls.Flushes);
    // The bytes and the size that reads need; a file's times are not worth
    // a second journal commit on every sync.
    if (fdatasync(handle) != 0)
        return FailErrno();
    return true;
}

namespace {

// stat of the disk file for an engine name. The exact name is tried first:
// when it answers, it is the file NativeFileName would pick, so the name is
// looked at once instead of twice; only a miss looks for the name in
// another case.
bool StatDiskName(const std::string& name, struct stat& st)
{
    const std::string path = SlashedName(name);
    if (path.empty())
        return Fail(ENOENT);
    if (StatName(path, st) == 0)
        return true;
    const int error = errno;
    std::string second;
    const std::string matched = MatchInFolderKept(path, second);
    if (matched == path) {
        // The same name again would fail again.
        Fail(error);
        return false;
    }
    if (StatName(matched, st) == 0)
        return true;
    FailErrno();
    return false;
}

} // namespace

int32_t DiskFileAttributes(const std::string& name)
{
    struct stat st {};
    if (!StatDiskName(name, st))
        return -1;
    int32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= faDirectory;
    if (!(st.st_mode & S_IWUSR))
        attributes |= faReadOnly;
    return attributes == 0 ? faNormal : attributes;
}

int32_t DiskFileAge(const std::string& name)
{
    struct stat st {};
    if (!StatDiskName(name, st))
        return -1;
    return DosAgeOf(st);
}

bool DiskFileExists(const std::string& name)
{
    struct stat st {};
    return StatDiskName(name, st) && ListedAsFile(st);
}

void ListDiskFiles(std::vector<std::string>& list, const std::string& pattern, bool withExtension)
{
    list.clear();
    std::string path = pattern;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string mask = slash == std::string::npos ? path : path.substr(slash + 1);
    if (mask == "*.*" || mask.empty())
        mask.assign(1, '*');
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        FailErrno();
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (!WildcardMatch(entryName.c_str(), mask.c_str()))
            continue;
        struct stat st {};
        if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        list.push_back(withExtension ? entryName : StripFileExtension(entryName, ""));
    }
    closedir(dir);
}

} // namespace tarn
