// Exclusive creation of temporary files and folders. Names get random parts
// from the kernel, and O_EXCL makes a name that already exists (even as a
// planted symbolic link) fail instead of being opened.
#include "platform/sys/TempFiles.h"

#include "platform/sys/Exception.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tavix::sys {

namespace {

// Each random byte picks one character of the alphabet, so the name is exactly `length` characters
// long and holds no '/' or '.'.
std::string RandomName(std::size_t length)
{
    static constexpr char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<unsigned char> bytes(length);
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked for, or be interrupted by a signal before it
    // returns any, so the loop goes on from `filled` until the buffer is full.
    while (filled < length) {
        ssize_t got = getrandom(bytes.data() + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Exception(std::string("Cannot obtain random bytes: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string name;
    // sizeof counts the literal's closing null, so 1 is taken off to leave 62 characters: byte 65
    // gives 65 % 62 = 3, which is 'd'.
    for (unsigned char byte : bytes)
        name += alphabet[byte % (sizeof(alphabet) - 1)];
    return name;
}

// A '/' would move the file into another folder, and a null character would end the name early at
// c_str(), so that the path kept no longer matched the file made. An empty part passes.
void RefuseSlash(const std::string& part, const char* what)
{
    if (part.find('/') != std::string::npos || part.find('\0') != std::string::npos)
        throw Exception(std::string("Invalid temporary file ") + what + " '" + part + "'");
}

// Makes a prefix that a bare name can follow: "" gives "./", "/tmp" gives "/tmp/", and "/tmp/"
// stays as it is.
std::string FolderPrefix(const std::string& folder)
{
    if (folder.empty())
        return "./";
    return folder.back() == '/' ? folder : folder + "/";
}

} // namespace

std::string TempDirectory()
{
    const char* tmpdir = std::getenv("TMPDIR");
    struct stat info {};
    // stat follows symbolic links, so a link to a folder is accepted too. The value is returned as
    // it was set, with any trailing '/'.
    if (tmpdir != nullptr && *tmpdir != '\0' && stat(tmpdir, &info) == 0 && S_ISDIR(info.st_mode))
        return tmpdir;
    return "/tmp";
}

int CreateExclusiveFile(const std::string& folder, const std::string& prefix,
                        const std::string& suffix, std::string& path)
{
    RefuseSlash(prefix, "prefix");
    RefuseSlash(suffix, "suffix");
    // A handful of retries covers collisions; more means something else is wrong.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = FolderPrefix(folder) + prefix + RandomName(12) + suffix;
        // O_CLOEXEC closes the descriptor in any program this process executes. The mode leaves
        // out group and others from the moment the file exists.
        int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            // `path` is set only on success; when an exception is raised the caller's string is
            // unchanged.
            path = std::move(candidate);
            return fd;
        }
        // Only a taken name or an interrupted call is worth another attempt, each with a fresh
        // random name. Errors such as a missing folder would come back every time, so they are
        // raised at once.
        if (errno != EEXIST && errno != EINTR)
            throw Exception("Cannot create a temporary file in '" + folder +
                            "': " + std::strerror(errno));
    }
    throw Exception("Cannot create a temporary file in '" + folder + "': no free name");
}

TempFile::TempFile(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    fd_ = CreateExclusiveFile(folder, prefix, suffix, path_);
}

TempFile::~TempFile() { Discard(); }

// The source is left with an empty path and descriptor -1, the state in which Discard does
// nothing, so only one object ever removes the file.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1))
{
}

TempFile& TempFile::operator=(TempFile&& other) noexcept
{
    // Without this test a self-move would delete the file the object still holds. Otherwise the
    // file held so far is discarded before the other one is taken over.
    if (this != &other) {
        Discard();
        path_ = std::exchange(other.path_, {});
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void TempFile::Write(const void* data, std::size_t size)
{
    if (fd_ < 0)
        throw Exception("Cannot write to '" + path_ + "': the file is closed");
    const char* bytes = static_cast<const char*>(data);
    // write may take only part of the data: if 4 of 10 bytes went out, the next round starts 4
    // bytes further on with 6 left.
    while (size > 0) {
        ssize_t written = ::write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw Exception("Cannot write to '" + path_ + "': " + std::strerror(errno));
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void TempFile::Sync()
{
    // Does nothing once the descriptor is closed, so a sync has to come before Close.
    if (fd_ >= 0 && ::fsync(fd_) != 0)
        throw Exception("Cannot write to '" + path_ + "': " + std::strerror(errno));
}

void TempFile::Close()
{
    if (fd_ >= 0) {
        // fd_ is cleared before the close, so a failing close is not repeated by Discard on a
        // number that may by then belong to another file. path_ stays set, so the destructor still
        // removes the file.
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0)
            throw Exception("Cannot write to '" + path_ + "': " + std::strerror(errno));
    }
}

std::string TempFile::Release()
{
    // The result of this close is dropped; a caller that must know of a failure calls Close first.
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    // The empty path left behind is what keeps the destructor from unlinking the file.
    return std::exchange(path_, {});
}

// Shared by the destructor and move assignment, so it reports no errors. Both fields are reset as
// they are used, which makes a second call harmless.
void TempFile::Discard() noexcept
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (!path_.empty())
        ::unlink(std::exchange(path_, {}).c_str());
}

TempFolder::TempFolder(const std::string& parent, const std::string& prefix)
{
    RefuseSlash(prefix, "prefix");
    std::string pattern = FolderPrefix(parent) + prefix + "XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy of the
    // pattern; the finished name is read back from the same buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw Exception("Cannot create a temporary folder in '" + parent +
                        "': " + std::strerror(errno));
    path_ = buffer.data();
}

TempFolder::~TempFolder() { Discard(); }

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept
{
    if (this != &other) {
        Discard();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

std::string TempFolder::Release() { return std::exchange(path_, {}); }

void TempFolder::Discard() noexcept
{
    if (path_.empty())
        return;
    // remove_all removes symbolic links themselves and never follows them out.
    std::error_code ignored;
    // The error_code overload reports failure without throwing, as noexcept requires; whatever
    // could not be removed stays on the disk.
    std::filesystem::remove_all(std::exchange(path_, {}), ignored);
}

} // namespace tavix::sys
