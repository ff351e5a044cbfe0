// Machine facts from POSIX calls. The private temporary folder replaces the
// shared system temporary path, so no other user can predict or pre-create
// the engine's temporary files; folders that a killed process left behind
// are swept when the next process makes its own.
#include "isam/base/SystemInfo.h"

#include "isam/base/EngineErrors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace tarn {

namespace {

constexpr char TempFolderPrefix[] = "tarn-";
constexpr char TempFolderPattern[] = "tarn-XXXXXX";
// Held locked by the process that made the folder, for as long as it runs:
// a folder whose lock can be taken belongs to no running process.
constexpr char OwnerFileName[] = ".owner";

std::mutex tempLock;
std::string tempFolder;
pid_t tempOwner = 0;
int ownerLock = -1;

// Removes the folder and the plain files left in it.
void RemoveFolder(const std::string& folder)
{
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                unlinkat(dirfd(dir), name.c_str(), 0);
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

// Only the process that made the folder removes it: a forked child that
// exits normally runs the same exit handlers.
void RemoveTempFolder()
{
    std::lock_guard guard(tempLock);
    if (tempFolder.empty() || tempOwner != getpid())
        return;
    RemoveFolder(tempFolder);
    tempFolder.clear();
    if (ownerLock >= 0)
        close(ownerLock);
    ownerLock = -1;
}

std::string TempBase()
{
    const char* base = std::getenv("TMPDIR");
    std::string folder = (base && *base) ? base : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

// A new private folder under base with its owner lock held; empty when it
// cannot be made.
std::string MakeTempFolder(const std::string& base, int& lock)
{
    std::string pattern = base + TempFolderPattern;
    if (!mkdtemp(pattern.data())) {
        SetLastOSError(errno);
        return {};
    }
    // The owner file is locked under another name and then renamed: a
    // sweeping process that found it under its own name unlocked would take
    // the folder for a dead process's and remove it.
    const std::string owner = pattern + "/" + OwnerFileName;
    const std::string unnamed = owner + ".new";
    lock = open(unnamed.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0 || rename(unnamed.c_str(), owner.c_str()) != 0) {
        SetLastOSError(errno);
        if (lock >= 0)
            close(lock);
        lock = -1;
        RemoveFolder(pattern);
        return {};
    }
    return pattern;
}

void SweepUnlocked(const std::string& base)
{
    DIR* dir = opendir(base.c_str());
    if (!dir)
        return;
    const std::string prefix = base.empty() || base.back() == '/' ? base : base + "/";
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != sizeof TempFolderPattern - 1 || name.rfind(TempFolderPrefix, 0) != 0)
            continue;
        const std::string folder = prefix + name;
        if (folder == tempFolder)
            continue;
        // Only our own private folders, never one reached through a link.
        struct stat st {};
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != geteuid() || (st.st_mode & 077) != 0)
            continue;
        // A folder without its owner file may be one being made right now.
        const int lock = open((folder + "/" + OwnerFileName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (lock < 0)
            continue;
        if (flock(lock, LOCK_EX | LOCK_NB) == 0)
            RemoveFolder(folder);
        close(lock);
    }
    closedir(dir);
}

} // namespace

void SweepStaleTempFolders(const std::string& base)
{
    std::lock_guard guard(tempLock);
    SweepUnlocked(base);
}

std::string CurrentDirectoryName()
{
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer)) {
        SetLastOSError(errno);
        return {};
    }
    return std::string(buffer).substr(0, 255);
}

std::string TempDirectoryName()
{
    std::lock_guard guard(tempLock);
    // A forked child makes its own folder: the parent's goes with the parent.
    if (tempFolder.empty() || tempOwner != getpid()) {
        const std::string base = TempBase();
        SweepUnlocked(base);
        if (ownerLock >= 0 && tempOwner != getpid())
            close(ownerLock);
        ownerLock = -1;
        tempFolder.clear();
        const std::string folder = MakeTempFolder(base, ownerLock);
        if (folder.empty())
            return {};
        tempFolder = folder;
        tempOwner = getpid();
        static const bool registered = (std::atexit(RemoveTempFolder), true);
        (void)registered;
    }
    return tempFolder + "/";
}

std::string LocalComputerName()
{
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) {
        SetLastOSError(errno);
        return {};
    }
    return std::string(buffer).substr(0, 15);
}

double OSVersionNumber()
{
    struct utsname info {};
    if (uname(&info) != 0)
        return 0;
    int major = 0, minor = 0;
    if (std::sscanf(info.release, "%d.%d", &major, &minor) < 1)
        return 0;
    double fraction = minor;
    for (int digits = minor; digits > 0; digits /= 10)
        fraction /= 10;
    return major + fraction;
}

int OSPlatformId() { return 2; }

} // namespace tarn
