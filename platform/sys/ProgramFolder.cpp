// The program folder choice. It is worked out on every call (it is cheap), so
// a test that sets it, or changes the environment, is seen at once.
#include "platform/sys/ProgramFolder.h"

#include "platform/sys/Exception.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavix::sys {

namespace {

// Picks the per-user folders the program works in, each returned with a trailing slash.
// ProgramFolder tries the folder set by SetProgramFolder, then the environment, then the
// executable's folder, then the XDG data folder. UserStateFolder goes straight to its XDG folder,
// and both create what they choose through CreateFolders. UserDocumentsFolder creates nothing and
// accepts only folders that exist, with the home folder as its last resort. The override is the
// only state kept between calls, and overrideMutex guards it.
std::mutex overrideMutex;
std::string overrideFolder;

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string ExecutableFolder()
{
    char path[PATH_MAX + 1];
    // readlink adds no terminating null, so the string is built from the returned length.
    ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0)
        return {};
    std::string executable(path, static_cast<std::size_t>(length));
    std::size_t slash = executable.rfind('/');
    // The slash is kept, so "/opt/x/prog" gives "/opt/x/" and a program in the root folder gives
    // "/". ProgramFolder returns this text unchanged and relies on that slash.
    return slash == std::string::npos ? std::string() : executable.substr(0, slash + 1);
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    throw Exception("Cannot find the home folder for the program folder");
}

// The program's folder under one of the XDG base folders: `variable` when it
// holds an absolute path (the XDG rules ignore a relative one), else
// `fallback` under the home folder.
std::string XdgFolder(const char* variable, const char* fallback)
{
    const char* base = std::getenv(variable);
    if (base != nullptr && base[0] == '/')
        return WithSlash(base) + "tavix/";
    // With the home folder /home/u and the fallback ".local/share" this gives
    // "/home/u/.local/share/tavix/".
    return WithSlash(HomeFolder()) + fallback + "/tavix/";
}

std::string UserDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

void CreateFolders(const std::string& folder)
{
    // Each slash after the first character ends one part to create: "/a/b/" makes "/a", then
    // "/a/b". Without the trailing slash the last part would not be made, so callers add it first.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), S_IRWXU) != 0 && errno != EEXIST)
            throw Exception("Cannot create the program folder '" + folder +
                            "': " + std::strerror(errno));
    }
    // EEXIST above is also the answer when a plain file has the name, so the finished path is
    // checked to be a folder.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw Exception("The program folder '" + folder + "' is not a folder");
}

} // namespace

std::string ProgramFolder()
{
    std::string folder;
    {
        // The lock covers only the copy, so the file system calls below run without it.
        std::lock_guard lock(overrideMutex);
        folder = overrideFolder;
    }
    if (folder.empty()) {
        const char* variable = std::getenv("TAVIX_PROGRAM_FOLDER");
        if (variable != nullptr && *variable != '\0')
            folder = variable;
    }
    if (folder.empty()) {
        std::string executable = ExecutableFolder();
        // The executable's folder already exists, so it skips CreateFolders. An unreadable link
        // gives an empty text and falls through to the user's data folder.
        if (!executable.empty() && ::access(executable.c_str(), W_OK) == 0)
            return executable;
        folder = UserDataFolder();
    }
    folder = WithSlash(folder);
    CreateFolders(folder);
    return folder;
}

std::string UserStateFolder()
{
    const std::string folder = XdgFolder("XDG_STATE_HOME", ".local/state");
    CreateFolders(folder);
    return folder;
}

namespace {

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// XDG_DOCUMENTS_DIR as user-dirs.dirs sets it: a shell assignment of a
// quoted path that starts with "$HOME/" or "/".
std::string DocumentsFromUserDirs()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base = config != nullptr && config[0] == '/' ? std::string(config) : HomeFolder() + "/.config";
    std::ifstream file(base + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    // The first line that starts with the key decides. A commented line starts with '#' and does
    // not match, and a missing file ends the loop at once.
    while (std::getline(file, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        const std::size_t end = line.find('"', key.size());
        std::string path = line.substr(key.size(), end == std::string::npos ? std::string::npos : end - key.size());
        // "$HOME/Docs" with the home folder /home/u becomes "/home/u/Docs".
        if (path.compare(0, 5, "$HOME") == 0)
            path = HomeFolder() + path.substr(5);
        return path;
    }
    return {};
}

} // namespace

std::string UserDocumentsFolder()
{
    if (const char* variable = std::getenv("XDG_DOCUMENTS_DIR"); variable != nullptr && IsFolder(variable))
        return WithSlash(variable);
    // An empty or relative result, or one naming no existing folder, fails IsFolder and leaves the
    // home folder.
    if (const std::string configured = DocumentsFromUserDirs(); IsFolder(configured))
        return WithSlash(configured);
    return WithSlash(HomeFolder());
}

void SetProgramFolder(const std::string& folder)
{
    std::lock_guard lock(overrideMutex);
    overrideFolder = folder;
}

} // namespace tavix::sys
