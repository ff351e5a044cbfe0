// The mark that makes replacing a table's files by a complete copy survive
// the end of the process at any point, and the opener's side that finishes
// an interrupted replacement.
#include "isam/engine/TableReplacement.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataTable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace tarn {

namespace {

// The last line tells a mark written whole from one cut short; a cut-short
// mark was never followed by a move.
constexpr const char* MarkEnd = "END";

struct TFileRole {
    const char* Extension;
    const char* BackupExtension;
};

constexpr TFileRole TableFiles[] = {{DataFileExtension, DataBackupExtension},
                                    {IndexFileExtension, IndexBackupExtension},
                                    {BlobFileExtension, BlobBackupExtension}};

std::string Native(const std::string& name) { return NativeFileName(name); }

bool Exists(const std::string& name)
{
    struct stat status {};
    return lstat(Native(name).c_str(), &status) == 0;
}

[[noreturn]] void RaiseWriteError(int error, const std::string& tableName)
{
    SetLastOSError(error);
    RaiseEngineError(TARN_WRITEERR, EngineErrorContext{.Table = tableName});
}

void CheckCall(bool succeeded, const std::string& tableName)
{
    if (!succeeded)
        RaiseWriteError(errno, tableName);
}

std::string ReadAll(int fd)
{
    std::string text;
    char chunk[512];
    ssize_t count = 0;
    while ((count = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(count));
    return text;
}

} // namespace

void SyncFolder(const std::string& folder, const std::string& tableName)
{
    const int fd = open(Native(folder.empty() ? "." : folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    const bool synced = fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    close(fd);
    if (!synced)
        RaiseWriteError(error, tableName);
}

void SyncTableFiles(const std::string& folder, const std::string& tableName)
{
    for (const TFileRole& role : TableFiles) {
        const int fd = open(Native(folder + tableName + role.Extension).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool synced = fsync(fd) == 0;
        const int error = errno;
        close(fd);
        if (!synced)
            RaiseWriteError(error, tableName);
    }
    SyncFolder(folder, tableName);
}

void KeepTableFileModes(const std::string& folder, const std::string& tableName, const std::string& copyName)
{
    struct stat dataFile {};
    const bool hasData = stat(Native(folder + tableName + DataFileExtension).c_str(), &dataFile) == 0;
    for (const TFileRole& role : TableFiles) {
        const std::string copy = folder + copyName + role.Extension;
        if (!Exists(copy))
            continue;
        struct stat replaced {};
        const bool hasOwn = stat(Native(folder + tableName + role.Extension).c_str(), &replaced) == 0;
        if (!hasOwn && !hasData)
            continue;
        const mode_t mode = (hasOwn ? replaced.st_mode : dataFile.st_mode) & 07777;
        CheckCall(chmod(Native(copy).c_str(), mode) == 0, tableName);
    }
}

TReplacementMark::TReplacementMark(const std::string& folder, const std::string& tableName,
                                   const std::string& copyName, bool noBackup)
    : folder_(folder), markName_(folder + tableName + ReplacementMarkExtension)
{
    // The lock keeps an opener of the table in this or another process from
    // finishing the moves while they are still being made.
    fd_ = open(Native(markName_).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    CheckCall(fd_ >= 0, tableName);
    // A reading of the folder made before the mark existed would tell a
    // later opener under the same scope that there is none to finish.
    ForgetFolderMatches();
    try {
        CheckCall(flock(fd_, LOCK_EX) == 0, tableName);
        std::ostringstream text;
        text << copyName << '\n' << (noBackup ? 1 : 0) << '\n';
        for (const TFileRole& role : TableFiles)
            text << (Exists(folder + copyName + role.Extension) ? 1 : 0);
        text << '\n' << MarkEnd << '\n';
        const std::string bytes = text.str();
        CheckCall(write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), tableName);
        CheckCall(fsync(fd_) == 0, tableName);
        SyncFolder(folder, tableName);
    } catch (...) {
        ForgetFolderMatches();
        unlink(Native(markName_).c_str());
        close(fd_);
        fd_ = -1;
        throw;
    }
}

TReplacementMark::~TReplacementMark()
{
    // A mark not finished stays for the next opener; the lock goes with the
    // descriptor.
    if (fd_ >= 0)
        close(fd_);
}

void TReplacementMark::Finish()
{
    SyncFolder(folder_, markName_);
    ForgetFolderMatches();
    unlink(Native(markName_).c_str());
    SyncFolder(folder_, markName_);
    close(fd_);
    fd_ = -1;
}

void FinishInterruptedReplacement(const std::string& folder, const std::string& tableName)
{
    const std::string markName = folder + tableName + ReplacementMarkExtension;
    // Under a statement's reading of the folder, an absent mark costs no
    // further look.
    if (!DiskNameMayExist(markName))
        return;
    const int fd = open(Native(markName).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    struct TCloser {
        int Fd;
        ~TCloser() { close(Fd); }
    } closer{fd};
    CheckCall(flock(fd, LOCK_EX) == 0, tableName);
    struct stat status {};
    // Its writer finished (and removed it) while this opener waited.
    if (fstat(fd, &status) != 0 || status.st_nlink == 0)
        return;
    std::istringstream text(ReadAll(fd));
    std::string copyName, noBackupText, copyFiles, end;
    std::getline(text, copyName);
    std::getline(text, noBackupText);
    std::getline(text, copyFiles);
    std::getline(text, end);
    const bool whole = end == MarkEnd && !copyName.empty() && copyFiles.size() == std::size(TableFiles);
    // The moves below are made by name, past the disk layer's own calls.
    ForgetFolderMatches();
    if (whole) {
        const bool noBackup = noBackupText == "1";
        for (size_t i = 0; i < std::size(TableFiles); ++i) {
            const TFileRole& role = TableFiles[i];
            const std::string source = folder + tableName + role.Extension;
            const std::string copy = folder + copyName + role.Extension;
            // A file of the copy still under its own name means the table's
            // file of that kind is the old one; once moved, the copy's file
            // is the table's. A kind the copy has none of is always old.
            const bool copyHasFile = copyFiles[i] == '1';
            if (copyHasFile && !Exists(copy))
                continue;
            if (Exists(source)) {
                if (noBackup)
                    CheckCall(unlink(Native(source).c_str()) == 0, tableName);
                else
                    CheckCall(rename(Native(source).c_str(),
                                     Native(folder + tableName + role.BackupExtension).c_str()) == 0,
                              tableName);
            }
            if (copyHasFile)
                CheckCall(rename(Native(copy).c_str(), Native(source).c_str()) == 0, tableName);
        }
    }
    SyncFolder(folder, tableName);
    CheckCall(unlink(Native(markName).c_str()) == 0, tableName);
    SyncFolder(folder, tableName);
}

} // namespace tarn
