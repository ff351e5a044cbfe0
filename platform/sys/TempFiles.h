// Temporary files and folders, always created exclusively (never name-then-open)
// with owner-only permissions. The RAII holders remove what they created unless
// the caller releases it, e.g. after renaming a finished file into place.
#pragma once

#include <string>

namespace tavix::sys {

// The folder for temporary files: $TMPDIR when it names a folder, else /tmp.
std::string TempDirectory();

// Creates a new file "<folder>/<prefix><random><suffix>" with
// open(O_CREAT|O_EXCL|O_NOFOLLOW), mode 0600, and returns its open descriptor.
// The prefix and suffix may not contain '/'. Raises Exception on failure.
int CreateExclusiveFile(const std::string& folder, const std::string& prefix,
                        const std::string& suffix, std::string& path);

// An exclusively created temporary file, open for reading and writing.
class TempFile {
public:
    // Raises Exception when the file cannot be created.
    explicit TempFile(const std::string& folder = TempDirectory(),
                      const std::string& prefix = "tavix-", const std::string& suffix = ".tmp");
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return path_; }
    // -1 once closed.
    int Fd() const { return fd_; }
    // Writes everything or raises Exception naming the file.
    void Write(const void* data, std::size_t size);
    void Write(const std::string& data) { Write(data.data(), data.size()); }
    // Flushes the contents to the disk (fsync); raises Exception on failure.
    void Sync();
    // Closes the descriptor; the file itself stays until destruction.
    void Close();
    // Gives up ownership: the file is kept and its path returned.
    std::string Release();

private:
    void Discard() noexcept;

    std::string path_;
    int fd_ = -1;
};

// An exclusively created temporary folder (mkdtemp, mode 0700), removed with
// everything in it on destruction unless released.
class TempFolder {
public:
    // Raises Exception when the folder cannot be created.
    explicit TempFolder(const std::string& parent = TempDirectory(),
                        const std::string& prefix = "tavix-");
    ~TempFolder();
    TempFolder(TempFolder&& other) noexcept;
    TempFolder& operator=(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Without a trailing '/'.
    const std::string& Path() const { return path_; }
    std::string Release();

private:
    void Discard() noexcept;

    std::string path_;
};

} // namespace tavix::sys
