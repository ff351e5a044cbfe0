// The byte-stream interface that blob fields read and write through; a
// dataset's CreateBlobStream answers one for a blob field of its state buffer.
#pragma once

#include <cstdint>
#include <string>

namespace tavix::db {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    // Both answer how many bytes moved.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Answers the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    // Grows with zero bytes or truncates.
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    int64_t Size();
    // From the current position to the end.
    std::string ReadAll();
    void WriteString(const std::string& bytes) { Write(bytes.data(), int64_t(bytes.size())); }
};

} // namespace tavix::db
