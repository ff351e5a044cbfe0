// POSIX implementation of the engine's disk files: see DiskFiles.h for the
// share-mode and lock scheme. Every failure records errno immediately (before
// a clean-up call can change it) through SetLastOSError.
#include "isam/base/DiskFiles.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/PathUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn {

namespace {

struct THeldRange {
    dev_t Device;
    ino_t Inode;
    TDiskHandle Handle;
    int64_t First;
    int64_t Last;
};

struct THandleInfo {
    std::string Path;
    dev_t Device = 0;
    ino_t Inode = 0;
    bool Readable = false;
    bool Writable = false;
    bool HoldsExclusive = false;
    bool DeleteOnClose = false;
};

// Handles of this process and the ranges they lock.
std::mutex tableLock;
std::map<TDiskHandle, THandleInfo> handles;
std::vector<THeldRange> heldRanges;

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
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when a descriptor other than fd's open file description holds a lock
// on the byte (or when that cannot be learnt).
bool OthersHoldByte(int fd, int64_t offset)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return true;
    return fl.l_type != F_UNLCK;
}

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
    if (!SetOfdLock(fd, type, ExclusiveLockOffset, 1) || OthersHoldByte(fd, ShareLockOffset)) {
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
        granted_ = !OthersHoldByte(fd_, ShareLockOffset);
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
TDiskHandle Register(int fd, const std::string& path, bool readable, bool writable, bool exclusive,
                     bool deleteOnClose)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        Fail(errno);
        close(fd);
        return InvalidDiskHandle;
    }
    THandleInfo info;
    info.Path = path;
    info.Device = st.st_dev;
    info.Inode = st.st_ino;
    info.Readable = readable;
    info.Writable = writable;
    info.HoldsExclusive = exclusive;
    info.DeleteOnClose = deleteOnClose;
    std::lock_guard guard(tableLock);
    handles[fd] = info;
    return fd;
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

// Opens a file only to take its exclusive byte for a delete or rename. A
// file that cannot be opened at all cannot be held by the engine either.
int OpenForCheck(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno == EACCES)
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    return fd;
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

} // namespace

std::string NativeFileName(const std::string& name)
{
    std::string path = name;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    struct stat st {};
    if (path.empty() || lstat(path.c_str(), &st) == 0)
        return path;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty())
        return path;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return path;
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        if (EqualIgnoringAsciiCase(entry->d_name, base)) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    if (found.empty())
        return path;
    return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

TDiskHandle OpenDiskFile(const std::string& name, uint8_t mode, bool temporary)
{
    const std::string path = NativeFileName(name);
    bool readable = false, writable = false;
    const int flags = OpenFlagsOfMode(mode, readable, writable) | O_CLOEXEC | O_NOCTTY;
    const int fd = open(path.c_str(), flags);
    if (fd < 0) {
        FailErrno();
        return InvalidDiskHandle;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        Fail(S_ISDIR(st.st_mode) ? EISDIR : errno);
        close(fd);
        return InvalidDiskHandle;
    }
    const bool exclusive = (mode >> 4) != (fmShareDenyNone >> 4);
    if (!TakeShareLocks(fd, readable, exclusive)) {
        FailErrno();
        close(fd);
        return InvalidDiskHandle;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return Register(fd, path, readable, writable, exclusive, temporary);
}

TDiskHandle CreateDiskFile(const std::string& name, bool temporary)
{
    const std::string path = NativeFileName(name);
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | (temporary ? O_NOFOLLOW : 0);
    const int fd = open(path.c_str(), flags, temporary ? 0600 : 0666);
    if (fd < 0) {
        FailErrno();
        return InvalidDiskHandle;
    }
    // The existing contents go only once no other handle holds the file.
    if (!TakeShareLocks(fd, true, true) || ftruncate(fd, 0) != 0) {
        FailErrno();
        close(fd);
        return InvalidDiskHandle;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return Register(fd, path, true, true, true, false);
}

bool CloseDiskFile(TDiskHandle handle)
{
    THandleInfo info;
    {
        std::lock_guard guard(tableLock);
        auto it = handles.find(handle);
        if (it == handles.end())
            return Fail(EBADF);
        info = it->second;
        handles.erase(it);
        std::erase_if(heldRanges, [&](const THeldRange& range) { return range.Handle == handle; });
    }
    if (info.DeleteOnClose) {
        // Only the file this handle had open: the name may have been reused.
        struct stat st {};
        if (stat(info.Path.c_str(), &st) == 0 && st.st_dev == info.Device && st.st_ino == info.Inode)
            unlink(info.Path.c_str());
    }
    if (close(handle) != 0)
        return FailErrno();
    return true;
}

bool DeleteDiskFile(const std::string& name)
{
    const std::string path = NativeFileName(name);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return FailErrno();
    if (S_ISDIR(st.st_mode))
        return Fail(EISDIR);
    const int fd = S_ISREG(st.st_mode) ? OpenForCheck(path) : -1;
    if (fd >= 0) {
        bool granted;
        {
            TExclusiveAccess access(fd, (fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY, false);
            granted = access.Granted();
            if (granted && unlink(path.c_str()) != 0) {
                const int error = errno;
                close(fd);
                return Fail(error);
            }
        }
        close(fd);
        return granted ? true : Fail(EBUSY);
    }
    if (unlink(path.c_str()) != 0)
        return FailErrno();
    return true;
}

bool RenameDiskFile(const std::string& oldName, const std::string& newName)
{
    const std::string oldPath = NativeFileName(oldName);
    const std::string newPath = NativeFileName(newName);
    struct stat oldStat {}, newStat {};
    if (lstat(oldPath.c_str(), &oldStat) != 0)
        return FailErrno();
    // A new name that differs only in case resolves to the file itself.
    const bool sameFile = lstat(newPath.c_str(), &newStat) == 0 && newStat.st_dev == oldStat.st_dev &&
                          newStat.st_ino == oldStat.st_ino;
    std::string target = newPath;
    if (sameFile) {
        target = newName;
        for (char& c : target)
            if (c == '\\')
                c = '/';
        if (target == oldPath)
            return true;
    }
    const int fd = S_ISREG(oldStat.st_mode) ? OpenForCheck(oldPath) : -1;
    bool granted = true;
    int error = 0;
    {
        std::unique_ptr<TExclusiveAccess> access;
        if (fd >= 0) {
            access = std::make_unique<TExclusiveAccess>(fd, (fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY, false);
            granted = access->Granted();
        }
        if (granted) {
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
                error = errno;
        }
    }
    if (fd >= 0)
        close(fd);
    if (!granted)
        return Fail(EBUSY);
    if (error != 0)
        return Fail(error);
    return true;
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
    for (const THeldRange& range : heldRanges)
        if (range.Device == info.Device && range.Inode == info.Inode && range.First <= last && offset <= range.Last)
            return Fail(EAGAIN);
    if (!SetOfdLock(handle, info.Writable ? F_WRLCK : F_RDLCK, offset, length))
        return FailErrno();
    heldRanges.push_back({info.Device, info.Inode, handle, offset, last});
    return true;
}

bool UnlockDiskRegion(TDiskHandle handle, int64_t offset, int64_t length)
{
    std::lock_guard guard(tableLock);
    auto it = std::find_if(heldRanges.begin(), heldRanges.end(), [&](const THeldRange& range) {
        return range.Handle == handle && range.First == offset && range.Last == offset + length - 1;
    });
    if (it == heldRanges.end())
        return Fail(EINVAL);
    if (!SetOfdLock(handle, F_UNLCK, offset, length))
        return FailErrno();
    heldRanges.erase(it);
    return true;
}

int64_t SeekDiskFile(TDiskHandle handle, int origin, int64_t distance)
{
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    const off_t position = lseek(handle, distance, whence);
    if (position < 0) {
        FailErrno();
        return -1;
    }
    return position;
}

int32_t ReadDiskFile(TDiskHandle handle, void* buffer, int32_t count)
{
    int32_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t got = read(handle, bytes + done, static_cast<size_t>(count - done));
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

int32_t WriteDiskFile(TDiskHandle handle, const void* buffer, int32_t count)
{
    int32_t done = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t put = write(handle, bytes + done, static_cast<size_t>(count - done));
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

bool TruncateDiskFile(TDiskHandle handle)
{
    THandleInfo info;
    if (!FindHandle(handle, info))
        return Fail(EBADF);
    const off_t position = lseek(handle, 0, SEEK_CUR);
    if (position < 0)
        return FailErrno();
    TExclusiveAccess access(handle, info.Readable, info.HoldsExclusive);
    if (!access.Granted())
        return Fail(EBUSY);
    if (ftruncate(handle, position) != 0)
        return FailErrno();
    return true;
}

bool FlushDiskFile(TDiskHandle handle)
{
    if (fsync(handle) != 0)
        return FailErrno();
    return true;
}

int32_t DiskFileAttributes(const std::string& name)
{
    struct stat st {};
    if (stat(NativeFileName(name).c_str(), &st) != 0) {
        FailErrno();
        return -1;
    }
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
    if (stat(NativeFileName(name).c_str(), &st) != 0) {
        FailErrno();
        return -1;
    }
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

bool DiskFileExists(const std::string& name) { return DiskFileAge(name) != -1; }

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
        mask = "*";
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
