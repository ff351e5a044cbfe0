// TPage: one 4096-byte index page held decoded in memory, with its cache
// state, and the codec between that form and the page bytes (fixed inner and
// leaf entries, compressed leaves, parameter pages). TPageStack is the index
// file's small pool of spare page buffers.
#pragma once

#include "isam/base/MemoryUtils.h"
#include "isam/engine/BufferCache.h"
#include "isam/engine/IndexHeader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarn {

class TIndexFile;

enum class TPageKind : uint8_t { pkRootInner = 0, pkInner = 1, pkLeaf = 2, pkRootLeaf = 3, pkParameter = 4 };

constexpr int32_t PageHeaderSize = 13;
constexpr int32_t PageDataSize = IndexPageSize - PageHeaderSize; // 4083
// A decoded entry: the key, then value, subtree count, p and t.
constexpr int32_t EntryExtraBytes = 10;

// The record id that ends a non-unique key: never compressed away, and no
// part of the key's order among entries of other records.
inline int32_t RecordIdTail(uint16_t keyLength, bool unique)
{
    return !unique && keyLength >= RecordIdKeyLength ? RecordIdKeyLength : 0;
}

// Room that a resize without a value leaves as it finds it: a page read
// from disk has every byte of its entries written by the decoder, so zeroing
// them first is a pass over up to a page for nothing. A resize with a value
// (every other way room grows) still writes that value.
using TEntryBytes = std::vector<uint8_t, TUnfilledAllocator<uint8_t>>;

class TPage : public TCacheLinks<TPage> {
public:
    explicit TPage(TIndexFile* owner = nullptr) : Owner(owner) {}

    // The cache's ordering key.
    int32_t Number() const { return static_cast<int32_t>(PageNumber); }
    // IndexSlot, KeyLength and the option bytes from the slot's descriptor.
    void SetOptions(uint8_t slot, const TIndexDescriptor& descriptor);

    bool IsInner() const { return Kind == TPageKind::pkRootInner || Kind == TPageKind::pkInner; }
    bool IsLeaf() const { return Kind == TPageKind::pkLeaf || Kind == TPageKind::pkRootLeaf; }
    bool IsCompressedLeaf() const { return IsLeaf() && Compression != 0; }
    // Inner entries of "Sys Text" never carry counts, whatever its descriptor says.
    bool WithoutCounts() const { return NoCounts != 0 || IndexSlot == TextIndexSlot; }
    int32_t EntrySize() const { return KeyLength + EntryExtraBytes; }

    // Fixed entries per page; 0 for a compressed leaf, which fills by bytes.
    int32_t GetCapacity() const;
    bool IsOverfull() const;
    void SetCount(uint16_t n);
    // Gives back the room beyond what the entries use.
    void FitRoom();
    void SetKind(TPageKind kind);
    void SetPriorPage(uint32_t page);
    void SetNextPage(uint32_t page);
    void Assign(const TPage& source);
    void Clear();
    // Decodes the page's 4096 file bytes (unscrambled here, in place, on an
    // encrypted table); a new page keeps only the header. A page whose bytes
    // cannot be what they claim raises 8965.
    void LoadFromBuffer(uint8_t* buffer, bool isNew);
    // Encodes into 4096 bytes; the leaf compression is recomputed first so
    // the bytes always match the keys.
    void SaveToBuffer(uint8_t* buffer);
    void UpdateCompression();

    // Entries 1 to EntryCount. The readers are inline: every binary search
    // step and every entry a walk passes reads through them.
    uint8_t* EntryAddress(int32_t n) { return Entries.data() + int64_t{n - 1} * EntrySize(); }
    const uint8_t* EntryAddress(int32_t n) const { return Entries.data() + int64_t{n - 1} * EntrySize(); }
    uint32_t GetValue(int32_t n) const
    {
        if (n < 1 || n > EntryCount)
            return 0;
        uint32_t value;
        std::memcpy(&value, EntryAddress(n) + KeyLength, 4);
        return value;
    }
    void SetValue(int32_t n, uint32_t value);
    uint32_t GetSubtreeCount(int32_t n) const
    {
        if (IsLeaf())
            return 1;
        if (n < 1 || n > EntryCount)
            return 0;
        uint32_t count;
        std::memcpy(&count, EntryAddress(n) + KeyLength + 4, 4);
        return count;
    }
    void SetSubtreeCount(int32_t n, uint32_t count);
    uint32_t SumCounts() const;
    uint32_t CountBefore(int32_t n) const;
    uint8_t GetPrefixCount(int32_t n) const;
    uint8_t GetTrailingZeroCount(int32_t n) const;
    void InsertKeyAt(const uint8_t* key, int32_t& position);
    // Puts the keys (count of them, KeyLength bytes apart) with their values
    // after a leaf's last entry, as many as fit; returns how many did. The
    // keys of a batch of appends fill a leaf in one pass rather than an
    // insert and a check of the page each.
    int32_t AppendEntries(const uint8_t* keys, const uint32_t* values, int32_t count);
    void SetKeyAt(const uint8_t* key, int32_t n);
    void RemoveEntryAt(int32_t& position);
    // Takes out the entries at the positions (ascending, distinct, each as
    // the page numbered them before any went): the page ends as removing
    // them one at a time would leave it, the rest moved up once.
    void RemoveEntries(const std::vector<int32_t>& positions);
    // The 4083 raw bytes of a parameter page.
    uint8_t* ParameterData();

    TIndexFile* Owner;
    int16_t PinCount = 0;
    uint32_t PageNumber = 0;
    uint16_t UsedBytes = 0;
    uint16_t EntryCount = 0;
    uint16_t KeyLength = 0;
    uint8_t IndexSlot = 0;
    uint8_t Descending = 0;
    uint8_t Unique = 0;
    uint8_t NoCounts = 0;
    uint8_t Compression = 0;
    uint8_t HeaderImage[PageHeaderSize] = {};
    TEntryBytes Entries;
    uint32_t PriorPage = 0;
    uint32_t NextPage = 0;
    TPageKind Kind = TPageKind::pkRootInner;
    bool Freed = false;
    // The interval of its file's writing transaction in which the page was
    // last cached or used (TIndexFile::CommitInterval).
    uint32_t Interval = 0;
    // The page's bytes as the file holds them (scrambled as stored), known
    // from its read or from its last write: a journalled change keeps them
    // as the page's before-image without reading the page a second time.
    // Unknown for a page made in memory, restored, or copied.
    std::unique_ptr<uint8_t[]> FileImage;
    bool FileImageKnown = false;
    void KeepFileImage(const uint8_t* bytes);
    // The page's bytes as just written, in a buffer of IndexPageSize bytes:
    // they become the file image, and the buffer gets the one they replace
    // (empty when there was none).
    void TakeFileImage(std::unique_ptr<uint8_t[]>& bytes)
    {
        FileImage.swap(bytes);
        FileImageKnown = true;
    }

private:
    // Whether UsedBytes and every entry's prefix and trailing-zero counts
    // are what a whole pass of UpdateCompression sets, but for the one entry
    // InsertKeyAt put in since (insertedAt_, 0 for none): that entry and the
    // one after it are then all the next update has to count again, as an
    // entry's counts follow from its key and the key before it alone.
    // Anything else that changes the entries forgets it.
    bool compressionKnown_ = false;
    int32_t insertedAt_ = 0;
    void ForgetCompression()
    {
        compressionKnown_ = false;
        insertedAt_ = 0;
    }
    // Sets entry n's two counts; the bytes the entry takes on the page.
    int32_t CompressEntry(int32_t n, int32_t tail);
    // The bytes entry n takes by the counts it holds.
    int32_t CompressedSize(int32_t n) const;
    [[noreturn]] void RaiseCorrupt() const;
    // Room for the bytes; new room is zeroed unless `zeroed` is false.
    void GrowEntries(int64_t bytes, bool zeroed = true);
    // EntryCount n with room for it as a read page needs: the entries'
    // bytes are left for the decoder, which writes every one of them; the
    // room past them is zero, as after SetCount.
    void LoadRoom(uint16_t n);
    void DecodeCompressed(const uint8_t* data);
    uint16_t EncodeCompressed(uint8_t* data) const;
};

class TPageStack {
public:
    explicit TPageStack(TIndexFile* owner) : Owner(owner) {}

    // A spare (cleared, unpinned) or a new buffer.
    std::unique_ptr<TPage> Take();
    // Keeps up to four spares; the reference is emptied either way.
    void Put(std::unique_ptr<TPage>& page);
    void Clear() { spares_.clear(); }
    size_t Count() const { return spares_.size(); }

    TIndexFile* Owner;

private:
    std::vector<std::unique_ptr<TPage>> spares_;
};

} // namespace tarn
