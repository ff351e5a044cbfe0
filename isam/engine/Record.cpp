// Record buffers: header fields are read and written by copy because records
// sit unaligned in file images.
#include "isam/engine/Record.h"

#include "isam/engine/DataFile.h"
#include "isam/engine/TableScrambling.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {
constexpr int64_t RecordBufferStep = 64;
}

namespace {
size_t RoundedCapacity(size_t n)
{
    // The header size is the floor, so a size of 0 still gets 64 bytes and the header fields have
    // room; 64 stays 64 and 65 becomes 128.
    return (std::max<size_t>(n, RecordHeaderSize) + RecordBufferStep - 1) / RecordBufferStep * RecordBufferStep;
}
} // namespace

std::unique_ptr<TRecord> TRecord::Make(TDataFile* file, uint16_t size)
{
    const size_t bytes = RoundedCapacity(size);
    // One count sizes both the block and capacity_: the data lies right behind the object, so a
    // smaller block than the constructor is told of would let its memset run past the end.
    return std::unique_ptr<TRecord>(new (TInlineBytes{bytes}) TRecord(file, size, bytes));
}

TRecord::TRecord(TDataFile* file, uint16_t size, size_t inlineBytes)
    : File(file), Size(size), data_(reinterpret_cast<uint8_t*>(this + 1)), capacity_(static_cast<uint32_t>(inlineBytes))
{
    std::memset(data_, 0, capacity_);
}

void TRecord::GrowData(size_t n)
{
    if (n <= capacity_)
        return;
    const size_t capacity = RoundedCapacity(n);
    std::vector<uint8_t> grown(capacity, 0);
    // The bytes are copied before the swap because data_ may already point into Grown; the swap
    // hands that old storage to the local vector, which frees it on return. Pointers taken from
    // Data() before a growth are stale after it.
    std::memcpy(grown.data(), data_, capacity_);
    TExtra& extra = Extra();
    extra.Grown.swap(grown);
    data_ = extra.Grown.data();
    capacity_ = static_cast<uint32_t>(capacity);
}

TRecord::TExtra& TRecord::Extra()
{
    if (!extra_)
        extra_ = std::make_unique<TExtra>();
    return *extra_;
}

void TRecord::WriteInt(int32_t offset, int32_t value) { std::memcpy(data_ + offset, &value, 4); }

int32_t TRecord::ReadInt(int32_t offset) const
{
    int32_t value;
    std::memcpy(&value, data_ + offset, 4);
    return value;
}

void TRecord::Clear(bool withAutoInc)
{
    // The whole capacity is zeroed, not just Size bytes, so nothing of a longer record held before
    // stays behind. The status becomes 0, which is RecordLive, hence the own number in the link
    // below.
    std::memset(data_, 0, capacity_);
    if (withAutoInc && File)
        WriteInt(RecordIdOffset, File->NextAutoInc());
    WriteInt(RecordLinkOffset, RecordNo);
    MarkClean();
}

size_t TRecord::StoredLength()
{
    const size_t length = File ? File->GetRecordSize() : Size;
    GrowData(length);
    return length;
}

void TRecord::LoadFrom(const uint8_t* bytes)
{
    const size_t length = StoredLength();
    std::memcpy(data_, bytes, length);
    if (File && File->IsEncrypted())
        ScrambleBytes(data_, length, TableDataKey);
    // The status is readable only after the unscrambling above. Setting the link here does not
    // count as a change, so the record still ends clean.
    if (GetStatus() == RecordLive)
        WriteInt(RecordLinkOffset, RecordNo);
    MarkClean();
}

void TRecord::StoreTo(uint8_t* bytes)
{
    const size_t length = StoredLength();
    std::memcpy(bytes, data_, length);
    // Scrambles the copy alone; the cached bytes stay readable.
    if (File && File->IsEncrypted())
        ScrambleBytes(bytes, length, TableDataKey);
}

void TRecord::SetStatus(uint8_t status)
{
    data_[0] = status;
    // A live record's link field always holds its own number.
    if (status == RecordLive)
        WriteInt(RecordLinkOffset, RecordNo);
    MarkDirty();
}

void TRecord::SetLink(int32_t link)
{
    WriteInt(RecordLinkOffset, link);
    MarkDirty();
}

void TRecord::SetRecordId(int32_t id)
{
    WriteInt(RecordIdOffset, id);
    MarkDirty();
}

int32_t TRecord::GetLink() const { return GetStatus() != RecordLive ? ReadInt(RecordLinkOffset) : 0; }

int32_t TRecord::GetRecordId() const { return ReadInt(RecordIdOffset); }

void TRecord::SetRecordNumber(int32_t n)
{
    if (n == RecordNo)
        return;
    RecordNo = n;
    if (GetStatus() == RecordLive)
        WriteInt(RecordLinkOffset, n);
}

void TRecord::CopyFrom(const TRecord& other)
{
    File = other.File;
    SetDirty(other.IsDirty());
    RecordNo = other.RecordNo;
    std::memcpy(data_, other.data_, std::min(Size, other.Size));
}

bool TRecord::SameAs(const uint8_t* bytes) const
{
    const size_t length = File ? File->GetRecordSize() : Size;
    // A const method cannot grow the buffer, so one too small for the file's record counts as
    // different before memcmp could read past it.
    return length <= capacity_ && std::memcmp(data_, bytes, length) == 0;
}

void TRecord::CopyFields(const TRecord& other)
{
    // Negative when a size is below the 9 header bytes; sizes 40 and 25 give 16 bytes.
    const int32_t n = std::min(Size, other.Size) - RecordHeaderSize;
    if (n > 0)
        std::memcpy(data_ + RecordHeaderSize, other.data_ + RecordHeaderSize, static_cast<size_t>(n));
    MarkDirty();
}

void TRecord::SetSize(uint16_t size)
{
    GrowData(size);
    Size = std::max(Size, size);
}

} // namespace tarn
