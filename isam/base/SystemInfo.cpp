// Machine facts from POSIX calls. The private temporary folder replaces the
// shared system temporary path, so no other user can predict or pre-create
// the engine's temporary files.
#include "isam/base/SystemInfo.h"

#include "isam/base/EngineErrors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace tarn {

namespace {

std::mutex tempLock;
std::string tempFolder;

// Removes the private folder and the plain files left in it.
void RemoveTempFolder()
{
    std::lock_guard guard(tempLock);
    if (tempFolder.empty())
        return;
    if (DIR* dir = opendir(tempFolder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                unlinkat(dirfd(dir), name.c_str(), 0);
        }
        closedir(dir);
    }
    rmdir(tempFolder.c_str());
    tempFolder.clear();
}

} // namespace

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
    if (tempFolder.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = (base && *base) ? base : "/tmp";
        if (pattern.back() != '/')
            pattern += '/';
        pattern += "tarn-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            SetLastOSError(errno);
            return {};
        }
        tempFolder = pattern;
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
