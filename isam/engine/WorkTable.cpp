// Hidden, lock-reserved names for the work tables of optimise and
// restructure, and the sweep of those a killed process left behind.
#include "isam/engine/WorkTable.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/TableReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <set>
#include <vector>

namespace tarn {

namespace {

constexpr char LockExtension[] = ".LCK";
constexpr uint32_t NameAttempts = 1000;

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Only `text` is put in upper case, so `end` must already be given in capitals.
bool UpperEndsWith(const std::string& text, const std::string& end)
{
    if (text.size() < end.size())
        return false;
    for (size_t i = 0; i < end.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i])
            return false;
    return true;
}

// The work tables that replacement marks of the folder still name.
std::set<std::string> NamedByMarks(const std::string& folder, const std::vector<std::string>& entries)
{
    std::set<std::string> named;
    for (const std::string& entry : entries) {
        if (!UpperEndsWith(entry, ReplacementMarkExtension))
            continue;
        // The first line of a mark is the work table's name; a mark that can't be opened or is
        // empty adds nothing.
        std::ifstream mark(folder + entry);
        std::string copyName;
        if (std::getline(mark, copyName))
            named.insert(copyName);
    }
    return named;
}

} // namespace

bool IsWorkTableName(const std::string& name) { return name.rfind(WorkTablePrefix, 0) == 0; }

TWorkTableName::TWorkTableName(TDataDirectory& directory, bool inMemory)
{
    // An in-memory table needs no lock file: `fd_` stays -1, which makes the destructor do
    // nothing.
    if (inMemory) {
        name_ = directory.MakeTempTableName(true);
        return;
    }
    // The process id keeps processes apart and the counter the tables of one process: process 812
    // tries .tarnwork-812-0, then .tarnwork-812-1, up to 999.
    const std::string stem = WorkTablePrefix + std::to_string(getpid()) + "-";
    for (uint32_t counter = 0; counter < NameAttempts; ++counter) {
        const std::string candidate = stem + std::to_string(counter);
        if (directory.TableExists(candidate, false))
            continue;
        const std::string lockFile = NativeFileName(directory.Path() + candidate + LockExtension);
        // O_EXCL makes creating the file the reservation itself: of two makers of one name only
        // one succeeds, and the other goes on to the next number.
        const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            SetLastOSError(errno);
            RaiseEngineError(TARN_OSEACCES,
                             EngineErrorContext{.Database = directory.GetDatabaseName(), .Table = candidate});
        }
        // A sweep in another process may have locked the new file before this one could. It may
        // then delete the file, so the name is given up for the next.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        fd_ = fd;
        lockFile_ = lockFile;
        name_ = candidate;
        return;
    }
    RaiseEngineError(TARN_TABLEEXISTS,
                     EngineErrorContext{.Database = directory.GetDatabaseName(), .Table = stem + DataFileExtension});
}

TWorkTableName::~TWorkTableName()
{
    if (fd_ < 0)
        return;
    // Unlinked while the lock is still held, so no sweep can lock the file between the two steps
    // and take the table for a stale one.
    unlink(lockFile_.c_str());
    close(fd_);
}

void SweepStaleWorkTables(const std::string& folder)
{
    // The names are gathered before anything is deleted, so the deletions can't disturb the
    // directory read. A folder that can't be opened gives an empty list and nothing is swept.
    std::vector<std::string> entries;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            entries.emplace_back(entry->d_name);
        closedir(dir);
    }
    std::set<std::string> named;
    bool marksRead = false;
    for (const std::string& entry : entries) {
        if (!IsWorkTableName(entry) || !EndsWith(entry, LockExtension))
            continue;
        // `sizeof` counts the terminating zero, hence the - 1: .tarnwork-812-0.LCK loses four
        // characters and gives .tarnwork-812-0.
        const std::string name = entry.substr(0, entry.size() - (sizeof LockExtension - 1));
        const int fd = open((folder + entry).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Its builder still runs while it holds the lock.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        // The marks are read once, and only when a first lock file without a living holder turns
        // up.
        if (!marksRead) {
            named = NamedByMarks(folder, entries);
            marksRead = true;
        }
        if (!named.count(name)) {
            ForgetFolderMatches();
            // The dot keeps .tarnwork-812-1 from matching the files of .tarnwork-812-10. The lock
            // file goes last, because a sweep finds work tables only through it: one cut short
            // leaves the rest to be found again.
            for (const std::string& file : entries)
                if (file != entry && file.rfind(name + ".", 0) == 0)
                    unlink((folder + file).c_str());
            unlink((folder + entry).c_str());
        }
        close(fd);
    }
}

} // namespace tarn
