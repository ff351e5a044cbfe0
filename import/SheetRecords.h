// Bounded access to record-structured spreadsheet files: the whole stream is
// held in memory (its size is the file's), each record's body is checked
// against the bytes left and against the readers' 32,768-byte buffer, and
// every field read inside a body is checked against the body's length.
#pragma once

#include "platform/sys/Exception.h"

#include <cstdint>
#include <cstring>
#include <istream>
#include <string>
#include <string_view>

namespace tavix::importer {

inline constexpr size_t RecordBufferSize = 32768;

std::string RecordName(uint16_t code);

// 8-bit text in the given code page as UTF-8 and as wide text; bytes that
// stand for no character become '?'.
std::string DecodeText(std::string_view bytes, int codePage);
std::u16string DecodeWide(std::string_view bytes, int codePage);

// One record's body; reads past its end raise an error naming the record.
class TRecordBody {
public:
    TRecordBody(uint16_t code, const uint8_t* data, size_t size) : code_(code), data_(data), size_(size) {}
    uint16_t Code() const { return code_; }
    size_t Size() const { return size_; }
    const uint8_t* Data() const { return data_; }

    void Need(size_t offset, size_t count) const
    {
        if (offset > size_ || count > size_ - offset)
            throw tavix::sys::Exception(RecordName(code_) + " is too short: " + std::to_string(offset + count) +
                                        " bytes needed, " + std::to_string(size_) + " present");
    }
    uint8_t U8(size_t at) const
    {
        Need(at, 1);
        return data_[at];
    }
    uint16_t U16(size_t at) const
    {
        Need(at, 2);
        return uint16_t(data_[at] | (data_[at + 1] << 8));
    }
    int16_t I16(size_t at) const { return int16_t(U16(at)); }
    uint32_t U32(size_t at) const
    {
        Need(at, 4);
        return uint32_t(data_[at]) | (uint32_t(data_[at + 1]) << 8) | (uint32_t(data_[at + 2]) << 16) |
               (uint32_t(data_[at + 3]) << 24);
    }
    uint64_t U64(size_t at) const { return uint64_t(U32(at)) | (uint64_t(U32(at + 4)) << 32); }
    double F64(size_t at) const
    {
        uint64_t bits = U64(at);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // count bytes from at; a negative or overlong count is an error.
    std::string_view Bytes(size_t at, long long count) const
    {
        if (count < 0)
            throw tavix::sys::Exception(RecordName(code_) + " is too short for its text");
        Need(at, size_t(count));
        return {reinterpret_cast<const char*>(data_ + at), size_t(count)};
    }

private:
    uint16_t code_;
    const uint8_t* data_;
    size_t size_;
};

// Reads the 4-byte header and body of each record in turn.
class TRecordStream {
public:
    explicit TRecordStream(std::string bytes) : bytes_(std::move(bytes)) {}
    static TRecordStream FromStream(std::istream& stream);

    size_t Position() const { return pos_; }
    size_t Size() const { return bytes_.size(); }
    bool AtEnd() const { return pos_ >= bytes_.size(); }
    // The next record; raises when the header or body runs past the end or
    // the body is longer than the buffer.
    TRecordBody Next();

private:
    std::string bytes_;
    size_t pos_ = 0;
};

} // namespace tavix::importer
