// Record buffers: header fields are read and written by copy because records
// sit unaligned in file images.
#include "isam/engine/Record.h"

#include "isam/base/MemoryUtils.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/TableScrambling.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {
constexpr int64_t RecordBufferStep = 64;
}

TRecord::TRecord(TDataFile* file, uint16_t size) : File(file), Size(size)
{
    GrowBuffer(std::max<int32_t>(size, RecordHeaderSize), RecordBufferStep, data_);
}

void TRecord::WriteInt(int32_t offset, int32_t value) { std::memcpy(data_.data() + offset, &value, 4); }

int32_t TRecord::ReadInt(int32_t offset) const
{
    int32_t value;
    std::memcpy(&value, data_.data() + offset, 4);
    return value;
}

void TRecord::Clear(bool withAutoInc)
{
    std::fill(data_.begin(), data_.end(), 0);
    if (withAutoInc && File)
        WriteInt(RecordIdOffset, File->NextAutoInc());
    WriteInt(RecordLinkOffset, RecordNo);
    Dirty = false;
}

size_t TRecord::StoredLength()
{
    const size_t length = File ? File->GetRecordSize() : Size;
    GrowBuffer(static_cast<int64_t>(std::max<size_t>(length, RecordHeaderSize)), RecordBufferStep, data_);
    return length;
}

void TRecord::LoadFrom(const uint8_t* bytes)
{
    const size_t length = StoredLength();
    std::memcpy(data_.data(), bytes, length);
    if (File && File->IsEncrypted())
        ScrambleBytes(data_.data(), length, TableDataKey);
    if (GetStatus() == RecordLive)
        WriteInt(RecordLinkOffset, RecordNo);
    Dirty = false;
}

void TRecord::StoreTo(uint8_t* bytes)
{
    const size_t length = StoredLength();
    std::memcpy(bytes, data_.data(), length);
    if (File && File->IsEncrypted())
        ScrambleBytes(bytes, length, TableDataKey);
    Dirty = false;
}

void TRecord::SetStatus(uint8_t status)
{
    data_[0] = status;
    // A live record's link field always holds its own number.
    if (status == RecordLive)
        WriteInt(RecordLinkOffset, RecordNo);
    Dirty = true;
}

void TRecord::SetLink(int32_t link)
{
    WriteInt(RecordLinkOffset, link);
    Dirty = true;
}

void TRecord::SetRecordId(int32_t id)
{
    WriteInt(RecordIdOffset, id);
    Dirty = true;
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
    Dirty = other.Dirty;
    RecordNo = other.RecordNo;
    std::memcpy(data_.data(), other.data_.data(), std::min(Size, other.Size));
}

bool TRecord::SameAs(const uint8_t* bytes) const
{
    const size_t length = File ? File->GetRecordSize() : Size;
    return length <= data_.size() && std::memcmp(data_.data(), bytes, length) == 0;
}

void TRecord::CopyFields(const TRecord& other)
{
    const int32_t n = std::min(Size, other.Size) - RecordHeaderSize;
    if (n > 0)
        std::memcpy(data_.data() + RecordHeaderSize, other.data_.data() + RecordHeaderSize, static_cast<size_t>(n));
    Dirty = true;
}

void TRecord::SetSize(uint16_t size)
{
    GrowBuffer(std::max<int32_t>(size, RecordHeaderSize), RecordBufferStep, data_);
    Size = std::max(Size, size);
}

void TRecord::SetKeySize(uint16_t size)
{
    GrowBuffer(size, RecordBufferStep, key_);
    keySize_ = std::max(keySize_, size);
}

} // namespace tarn
