// The one way into a sheet's records: the whole metafile is checked first
// (header, every record's size, every offset and count inside its record,
// object handles), and only a metafile that passes is enumerated.
#pragma once

#include "platform/sys/Exception.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavix::report::emf {

class EInvalidMetafile : public sys::Exception {
public:
    using sys::Exception::Exception;
};

struct TRect32 {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect32&) const = default;
};

// One record as it stands in the checked metafile; Index counts from 1 (the
// header), as the error texts do.
struct TMetafileRecord {
    std::uint32_t Index = 0;
    std::uint32_t Type = 0;
    const std::uint8_t* Data = nullptr;
    std::uint32_t Size = 0;

    std::uint32_t U32(std::size_t offset) const;
    std::int32_t I32(std::size_t offset) const;
    TRect32 Rect(std::size_t offset) const;
};

class TMetafileReader {
public:
    // Raises EInvalidMetafile ("Invalid metafile: record N: ...") and keeps
    // nothing when any check fails. The bytes must outlive the reader.
    explicit TMetafileReader(std::span<const std::uint8_t> bytes);

    const std::vector<TMetafileRecord>& Records() const { return records_; }
    TRect32 Bounds() const;
    TRect32 Frame() const;
    std::uint32_t Bytes() const;
    std::uint16_t Handles() const;
    // The description pair (creator, title), each empty when missing.
    std::u16string Creator() const { return creator_; }
    std::u16string Title() const { return title_; }

    // The characters of a checked EMR_EXTTEXTOUTW record (UTF-16), or of an
    // EMR_EXTTEXTOUTA record widened byte by byte.
    static std::u16string Text(const TMetafileRecord& record);

private:
    void CheckHeader(std::span<const std::uint8_t> bytes);
    static void CheckRecord(const TMetafileRecord& record, std::uint32_t handles);

    std::vector<TMetafileRecord> records_;
    std::u16string creator_, title_;
};

} // namespace tavix::report::emf
