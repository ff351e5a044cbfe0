// TRecord: one cached record of a data file, the stored bytes (9-byte record
// header, then each field's flag byte and value) with its cache state.
// Records are recycled through the file's TRecordStack.
#pragma once

#include "isam/engine/BufferCache.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tarn {

class TDataFile;

// Record header: status byte, then the own number (live) or the link to the
// next reusable deleted record, then the record id.
constexpr int32_t RecordHeaderSize = 9;
constexpr int32_t RecordLinkOffset = 1;
constexpr int32_t RecordIdOffset = 5;
constexpr uint8_t RecordLive = 0;
constexpr uint8_t RecordDeleted = 1;

class TRecord : public TCacheEntry<TRecord> {
public:
    // A record buffer with room for `size` bytes in the same heap block as
    // the buffer itself: inside a transaction every appended record stays
    // cached until the commit, one block each.
    static std::unique_ptr<TRecord> Make(TDataFile* file, uint16_t size);
    static void operator delete(void* block) { ::operator delete(block); }
    // The bytes may live in the buffer's own block: never copied whole.
    TRecord(const TRecord&) = delete;
    TRecord& operator=(const TRecord&) = delete;

    int32_t Number() const { return RecordNo; }
    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }

    // Zeroes the data; with auto-increment the record id becomes the file's
    // next auto-increment value. The link field then holds RecordNo.
    void Clear(bool withAutoInc);
    // Raw file bytes (unscrambled here when the table is encrypted). These
    // three move and compare the file's record size, never Size: a pooled
    // buffer keeps the largest size it was ever given.
    void LoadFrom(const uint8_t* bytes);
    // LoadFrom for the `length` stored bytes of a live record that links to
    // RecordNo, of a file that is not encrypted: a scan's every step, with
    // nothing to unscramble or mend.
    void LoadLiveFrom(const uint8_t* bytes, size_t length)
    {
        if (length > capacity_)
            GrowData(length);
        std::memcpy(data_, bytes, length);
        MarkClean();
    }
    // Copies the record out as the file stores it.
    void StoreTo(uint8_t* bytes);
    // Marks dirty; a record made live gets its own number in the link field.
    void SetStatus(uint8_t status);
    void SetLink(int32_t link);
    void SetRecordId(int32_t id);
    uint8_t GetStatus() const { return data_[0]; }
    // The link of a deleted record; 0 for a live one.
    int32_t GetLink() const;
    int32_t GetRecordId() const;
    // Renumbers without marking dirty; a live record's own-number field follows.
    void SetRecordNumber(int32_t n);
    void CopyFrom(const TRecord& other);
    bool SameAs(const uint8_t* bytes) const;
    // Everything after the record header of another record; dirty.
    void CopyFields(const TRecord& other);
    void SetSize(uint16_t size);

    // The first field fills the room the cache's fields leave.
    int32_t RecordNo = 0;
    TDataFile* File;
    uint16_t Size;

private:
    struct TInlineBytes {
        size_t Count;
    };
    TRecord(TDataFile* file, uint16_t size, size_t inlineBytes);
    static void* operator new(size_t size, TInlineBytes bytes) { return ::operator new(size + bytes.Count); }
    static void operator delete(void* block, TInlineBytes) { ::operator delete(block); }

    // The bytes of one record as its file stores it, the buffer grown to them.
    size_t StoredLength();
    // Room for n bytes (in steps of 64), the bytes held kept, new ones zero;
    // past the block's own room the bytes move to a buffer of their own.
    void GrowData(size_t n);
    void WriteInt(int32_t offset, int32_t value);
    int32_t ReadInt(int32_t offset) const;

    // What only some buffers need: bytes grown past the buffer's own
    // block. A transaction keeps a buffer per row it appends until its
    // commit, so those carry a pointer, not an empty container.
    struct TExtra {
        std::vector<uint8_t> Grown;
    };
    TExtra& Extra();

    uint8_t* data_ = nullptr;
    std::unique_ptr<TExtra> extra_;
    uint32_t capacity_ = 0;
};

} // namespace tarn
