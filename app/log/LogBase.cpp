// The log append. One mutex orders the appends of every logger in the
// process; an open-file-description lock on the whole file orders them
// against other processes, and is waited for, so two programs writing the
// same log never interleave their records.
#include "app/log/LogBase.h"

#include "platform/sys/Exception.h"
#include "platform/sys/ProgramFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace tavix::app {

const char* const DefaultLogFile = "kvevents.log";

namespace {

std::mutex& LogLock()
{
    static std::mutex lock;
    return lock;
}

[[noreturn]] void Fail(const std::string& what, const std::string& fileName, int error)
{
    throw tavix::sys::Exception(what + " \"" + fileName + "\". " + std::strerror(error));
}

// The log is a regular file: a symbolic link in its place is not followed
// (records would land in its target), and a FIFO or device is refused
// before anything waits on it (O_NONBLOCK keeps the open itself from hanging).
class LogFileHandle {
public:
    LogFileHandle(const std::string& fileName)
        : fd_(::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600))
    {
        if (fd_ < 0 && errno == ELOOP)
            throw tavix::sys::Exception("Cannot open file \"" + fileName + "\". It is a symbolic link.");
        if (fd_ < 0)
            Fail("Cannot open file", fileName, errno);
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            const int error = errno;
            ::close(fd_);
            Fail("Cannot open file", fileName, error);
        }
        if (!S_ISREG(info.st_mode)) {
            ::close(fd_);
            throw tavix::sys::Exception("Cannot open file \"" + fileName + "\". It is not a regular file.");
        }
    }
    ~LogFileHandle() { ::close(fd_); }
    LogFileHandle(const LogFileHandle&) = delete;
    LogFileHandle& operator=(const LogFileHandle&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Appends to a file under the log lock; the work of AppendToLog.
void AppendToLogFile(const std::string& fileName, const std::string& text)
{
    if (text.empty())
        return;
    std::lock_guard<std::mutex> processLock(LogLock());
    LogFileHandle file(fileName);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (::fcntl(file.Fd(), F_OFD_SETLKW, &whole) != 0) {
        if (errno != EINTR)
            Fail("Cannot lock file", fileName, errno);
    }
    // O_APPEND puts every write at the end; the lock keeps the record whole.
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(file.Fd(), data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            Fail("Cannot write file", fileName, written < 0 ? errno : ENOSPC);
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Closing the file releases the lock.
}

} // namespace

TKVLogBase::TKVLogBase(QObject* owner)
    : QObject(owner), logFile_(DefaultLogFile), sendTo_(std::make_unique<TKVLSendTo>())
{
}

TKVLogBase::~TKVLogBase() = default;

void TKVLogBase::SetActive(bool active)
{
    active_ = active;
}

void TKVLogBase::SetLogFile(const std::string& logFile)
{
    logFile_ = logFile;
}

std::string TKVLogBase::LogFilePath() const
{
    if (logFile_.empty() || logFile_.find('/') != std::string::npos)
        return logFile_;
    return tavix::sys::UserStateFolder() + logFile_;
}

void TKVLogBase::AppendToLog(const std::string& text)
{
    AppendToLogFile(LogFilePath(), text);
}

} // namespace tavix::app
