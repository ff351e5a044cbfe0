// Index pages: entry accessors and the page codec. Decoding trusts nothing in
// the bytes: every count, prefix and trailing-zero count is checked against
// the page and key sizes before a byte is copied, so a damaged page raises
// 8965 instead of reading or writing past a buffer.
#include "isam/engine/IndexPage.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/KeyEncoding.h"
#include "isam/engine/IndexFile.h"
#include "isam/engine/TableScrambling.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tarn {

namespace {

// Entry room is kept in multiples of this many bytes.
constexpr int64_t EntryRoomStep = 256;

// One fixed entry of width bytes between a page's stored and decoded
// forms. A page holds hundreds of entries of a few bytes, for which a
// library call per entry costs more than its bytes: with another entry
// after it (more), an entry moves as one block of a fixed size that reaches
// past its end, at most twice its width, so into the next entry's first
// bytes at most, which that entry's own copy writes over next. Both forms
// place entries at least their width apart; the bytes of the target entry
// past its width are the caller's to fill.
inline void CopyEntry(uint8_t* to, const uint8_t* from, size_t width, bool more)
{
    if (more && width >= 8 && width <= 16)
        std::memcpy(to, from, 16);
    else if (more && width > 16 && width <= 32)
        std::memcpy(to, from, 32);
    else
        std::memcpy(to, from, width);
}

uint32_t LoadU32(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

void StoreU32(uint8_t* bytes, uint32_t value) { std::memcpy(bytes, &value, 4); }

uint16_t LoadU16(const uint8_t* bytes)
{
    uint16_t value;
    std::memcpy(&value, bytes, 2);
    return value;
}

void StoreU16(uint8_t* bytes, uint16_t value) { std::memcpy(bytes, &value, 2); }

// Compression 3 keeps the record id only while the key beyond the shared
// prefix is longer than it; otherwise the rest is stored whole.
bool KeepsTail(uint16_t keyLength, int32_t tail, uint8_t p) { return tail > 0 && keyLength - p >= 5; }

} // namespace

void TPage::SetOptions(uint8_t slot, const TIndexDescriptor& descriptor)
{
    ForgetCompression();
    IndexSlot = slot;
    KeyLength = descriptor.KeyLength;
    Descending = descriptor.Descending;
    Unique = descriptor.Unique;
    NoCounts = descriptor.NoCounts;
    Compression = descriptor.Compression;
}

void TPage::RaiseCorrupt() const
{
    if (Owner)
        Owner->RaiseIndexError(TARN_INDEXCORRUPT);
    RaiseEngineError(TARN_INDEXCORRUPT);
}

void TPage::GrowEntries(int64_t bytes, bool zeroed)
{
    // A page fills entry by entry, so its room grows by half of what it
    // holds instead of a copy every step, never past a full page of fixed
    // entries (one over: the overfull moment before a split). Room is
    // zeroed, that is touched: inside a transaction every page stays until
    // the commit, and room the entries never use would be fresh memory
    // faulted in for nothing.
    if (bytes <= 0 || static_cast<uint64_t>(bytes) <= Entries.size())
        return;
    const int64_t held = static_cast<int64_t>(Entries.size());
    int64_t room = std::max(bytes, held + held / 2);
    const int32_t capacity = GetCapacity();
    if (capacity > 0)
        room = std::min(room, int64_t{capacity + 1} * EntrySize());
    room = (std::max(room, bytes) + EntryRoomStep - 1) / EntryRoomStep * EntryRoomStep;
    ResizeBytes(Entries, static_cast<size_t>(room), zeroed);
}

void TPage::FitRoom()
{
    // A page split while filling keeps the room of a full page for half of
    // it, and a page filled in key order never grows again: the room
    // follows the entries, growing again when they do.
    const size_t used = static_cast<size_t>(EntryCount) * static_cast<size_t>(EntrySize());
    const size_t fitted = (used + EntryRoomStep - 1) / EntryRoomStep * EntryRoomStep;
    if (Kind == TPageKind::pkParameter || fitted >= Entries.size())
        return;
    TEntryBytes room;
    ResizeBytes(room, fitted, false);
    std::memcpy(room.data(), Entries.data(), fitted);
    Entries.swap(room);
}

int32_t TPage::GetCapacity() const
{
    if (IsInner())
        return PageDataSize / (KeyLength + (WithoutCounts() ? 4 : 8));
    if (IsCompressedLeaf())
        return 0;
    return PageDataSize / (KeyLength + 4);
}

bool TPage::IsOverfull() const
{
    if (IsCompressedLeaf())
        return UsedBytes > PageDataSize;
    return EntryCount > GetCapacity();
}

void TPage::SetCount(uint16_t n)
{
    ForgetCompression();
    // Room past a tree page's entries is zero, as every change of them
    // leaves it: only the entries the count drops are cleared, not the
    // rest of the room again (a split halves a page of a few KB). A
    // parameter page's bytes are its data, not entries.
    const int64_t held = Kind == TPageKind::pkParameter ? static_cast<int64_t>(Entries.size())
                                                         : int64_t{EntryCount} * EntrySize();
    EntryCount = n;
    const int64_t used = int64_t{n} * EntrySize();
    GrowEntries(used);
    const int64_t end = std::min(held, static_cast<int64_t>(Entries.size()));
    if (used < end)
        std::memset(Entries.data() + used, 0, static_cast<size_t>(end - used));
    MarkDirty();
}

void TPage::LoadRoom(uint16_t n)
{
    ForgetCompression();
    EntryCount = n;
    const int64_t used = int64_t{n} * EntrySize();
    GrowEntries(used, false);
    if (static_cast<size_t>(used) < Entries.size())
        std::memset(Entries.data() + used, 0, Entries.size() - static_cast<size_t>(used));
}

void TPage::SetKind(TPageKind kind)
{
    if (Kind != kind) {
        ForgetCompression();
        Kind = kind;
        MarkDirty();
    }
}

void TPage::SetPriorPage(uint32_t page)
{
    if (PriorPage != page) {
        PriorPage = page;
        MarkDirty();
    }
}

void TPage::SetNextPage(uint32_t page)
{
    if (NextPage != page) {
        NextPage = page;
        MarkDirty();
    }
}

void TPage::Assign(const TPage& source)
{
    ForgetCompression();
    PageNumber = source.PageNumber;
    Kind = source.Kind;
    UsedBytes = source.UsedBytes;
    EntryCount = source.EntryCount;
    PriorPage = source.PriorPage;
    NextPage = source.NextPage;
    Freed = source.Freed;
    IndexSlot = source.IndexSlot;
    KeyLength = source.KeyLength;
    Descending = source.Descending;
    Unique = source.Unique;
    NoCounts = source.NoCounts;
    Compression = source.Compression;
    FileImageKnown = false;
    std::memcpy(HeaderImage, source.HeaderImage, PageHeaderSize);
    // The copy covers the source's bytes; only room past them is zeroed,
    // rather than all of it before the copy writes it again.
    GrowEntries(static_cast<int64_t>(source.Entries.size()), false);
    std::copy(source.Entries.begin(), source.Entries.end(), Entries.begin());
    std::fill(Entries.begin() + static_cast<std::ptrdiff_t>(source.Entries.size()), Entries.end(), 0);
    SetDirty(source.IsDirty());
}

void TPage::Clear()
{
    ForgetCompression();
    // No room, as in a new buffer: room is zeroed as the entries grow into
    // it, so a spare that held a full page costs nothing to clear and a
    // page holding one key zeroes only that key's room. The capacity stays.
    Entries.clear();
    Kind = TPageKind::pkRootInner;
    UsedBytes = 0;
    EntryCount = 0;
    PriorPage = NextPage = 0;
    Freed = false;
    FileImageKnown = false;
    MarkClean();
}

void TPage::KeepFileImage(const uint8_t* bytes)
{
    if (!FileImage)
        FileImage = std::make_unique_for_overwrite<uint8_t[]>(IndexPageSize);
    std::memcpy(FileImage.get(), bytes, IndexPageSize);
    FileImageKnown = true;
}

void TPage::SetValue(int32_t n, uint32_t value)
{
    if (EntryCount == 0 || n < 1 || n > EntryCount)
        return;
    StoreU32(EntryAddress(n) + KeyLength, value);
    MarkDirty();
}

void TPage::SetSubtreeCount(int32_t n, uint32_t count)
{
    if (!IsInner() || WithoutCounts() || n < 1 || n > EntryCount)
        return;
    StoreU32(EntryAddress(n) + KeyLength + 4, count);
    MarkDirty();
}

uint32_t TPage::SumCounts() const
{
    if (IsLeaf())
        return EntryCount;
    return CountBefore(EntryCount + 1);
}

uint32_t TPage::CountBefore(int32_t n) const
{
    if (IsLeaf())
        return static_cast<uint32_t>(n - 1);
    uint32_t sum = 0;
    for (int32_t i = 1; i < n && i <= EntryCount; ++i)
        sum += GetSubtreeCount(i);
    return sum;
}

uint8_t TPage::GetPrefixCount(int32_t n) const { return EntryAddress(n)[KeyLength + 8]; }

uint8_t TPage::GetTrailingZeroCount(int32_t n) const { return EntryAddress(n)[KeyLength + 9]; }

void TPage::InsertKeyAt(const uint8_t* key, int32_t& position)
{
    position = std::clamp<int32_t>(position, 0, EntryCount);
    const int32_t size = EntrySize();
    GrowEntries(int64_t{EntryCount + 1} * size);
    uint8_t* at = Entries.data() + int64_t{position} * size;
    std::memmove(at + size, at, static_cast<size_t>(EntryCount - position) * size);
    std::memset(at, 0, static_cast<size_t>(size));
    std::memcpy(at, key, KeyLength);
    ++EntryCount;
    ++position;
    if (compressionKnown_ && insertedAt_ == 0)
        insertedAt_ = position;
    else
        ForgetCompression();
    MarkDirty();
}

int32_t TPage::AppendEntries(const uint8_t* keys, const uint32_t* values, int32_t count)
{
    const bool compressed = IsCompressedLeaf();
    const int32_t room = compressed ? count : std::min(count, GetCapacity() - EntryCount);
    // The counts of the entries already there, as the first insert's update
    // would have made them.
    if (compressed && (!compressionKnown_ || insertedAt_ != 0))
        UpdateCompression();
    const int32_t size = EntrySize();
    const int32_t tail = compressed ? RecordIdTail(KeyLength, Unique != 0) : 0;
    int32_t used = UsedBytes, added = 0;
    // Fixed entries all fit: their room grows once. A compressed leaf's
    // room grows entry by entry, as only the bytes tell where it fills.
    if (!compressed)
        GrowEntries(int64_t{EntryCount + room} * size);
    for (; added < room; ++added) {
        if (compressed)
            GrowEntries(int64_t{EntryCount + 1} * size);
        uint8_t* at = Entries.data() + int64_t{EntryCount} * size;
        std::memcpy(at, keys + static_cast<size_t>(added) * KeyLength, KeyLength);
        std::memset(at + KeyLength, 0, static_cast<size_t>(size - KeyLength));
        StoreU32(at + KeyLength, values[added]);
        ++EntryCount;
        if (!compressed)
            continue;
        const int32_t bytes = CompressEntry(EntryCount, tail);
        if (used + bytes > PageDataSize) {
            // Room stays zeroed past the last entry.
            --EntryCount;
            std::memset(at, 0, static_cast<size_t>(size));
            break;
        }
        used += bytes;
    }
    UsedBytes = compressed ? static_cast<uint16_t>(used) : 0;
    compressionKnown_ = compressed;
    insertedAt_ = 0;
    MarkDirty();
    return added;
}

void TPage::SetKeyAt(const uint8_t* key, int32_t n)
{
    if (n < 1 || n > EntryCount)
        return;
    ForgetCompression();
    std::memcpy(EntryAddress(n), key, KeyLength);
    MarkDirty();
}

void TPage::RemoveEntryAt(int32_t& position)
{
    if (position < 1 || position > EntryCount)
        return;
    ForgetCompression();
    const int32_t size = EntrySize();
    uint8_t* at = EntryAddress(position);
    std::memmove(at, at + size, static_cast<size_t>(EntryCount - position) * size);
    --EntryCount;
    std::memset(Entries.data() + int64_t{EntryCount} * size, 0, static_cast<size_t>(size));
    if (position > EntryCount)
        position = EntryCount;
    MarkDirty();
}

void TPage::RemoveEntries(const std::vector<int32_t>& positions)
{
    if (positions.empty())
        return;
    if (positions.front() < 1 || positions.back() > EntryCount)
        RaiseCorrupt();
    ForgetCompression();
    const size_t size = static_cast<size_t>(EntrySize());
    uint8_t* entries = Entries.data();
    // Each stretch between two removed entries moves up by the number
    // removed before it; the room the last ones leave is zero.
    size_t kept = static_cast<size_t>(positions.front() - 1);
    for (size_t at = 0; at < positions.size(); ++at) {
        const size_t first = static_cast<size_t>(positions[at]);
        const size_t end = at + 1 < positions.size() ? static_cast<size_t>(positions[at + 1] - 1) : EntryCount;
        std::memmove(entries + kept * size, entries + first * size, (end - first) * size);
        kept += end - first;
    }
    std::memset(entries + kept * size, 0, positions.size() * size);
    EntryCount = static_cast<uint16_t>(kept);
    MarkDirty();
}

uint8_t* TPage::ParameterData()
{
    ForgetCompression();
    GrowEntries(PageDataSize);
    return Entries.data();
}

int32_t TPage::CompressEntry(int32_t n, int32_t tail)
{
    uint8_t* key = EntryAddress(n);
    // The first entry of every page starts from nothing, whatever the page
    // before it ends with: pages are decoded one at a time.
    const bool leading = Compression == 1 || Compression == 3;
    const uint8_t p = leading && n > 1 ? CommonPrefixLength(key, EntryAddress(n - 1), KeyLength) : 0;
    uint8_t t = 0;
    if (Compression == 2) {
        if (KeyLength > tail)
            t = CountTrailingZeros(key + KeyLength - tail - 1, static_cast<size_t>(KeyLength - tail));
    } else if (Compression == 3) {
        if (tail == 0 && KeyLength > p)
            t = CountTrailingZeros(key + KeyLength - 1, static_cast<size_t>(KeyLength - p));
        else if (KeepsTail(KeyLength, tail, p))
            t = CountTrailingZeros(key + KeyLength - tail - 1, static_cast<size_t>(KeyLength - p - tail));
    }
    key[KeyLength + 8] = p;
    key[KeyLength + 9] = t;
    return CompressedSize(n);
}

int32_t TPage::CompressedSize(int32_t n) const
{
    const int32_t p = GetPrefixCount(n), t = GetTrailingZeroCount(n);
    switch (Compression) {
    case 1: return KeyLength - p + 5;
    case 2: return KeyLength - t + 5;
    default: return KeyLength - p - t + 6;
    }
}

void TPage::UpdateCompression()
{
    if (!IsCompressedLeaf() || EntryCount == 0) {
        UsedBytes = 0;
        compressionKnown_ = IsCompressedLeaf();
        insertedAt_ = 0;
        return;
    }
    const int32_t tail = RecordIdTail(KeyLength, Unique != 0);
    int32_t used = 0;
    // A page filled key by key counts only what the last insert changed:
    // a whole pass for each would make filling a page quadratic.
    if (compressionKnown_ && insertedAt_ > 0 && insertedAt_ <= EntryCount && UsedBytes < 0xFFFF) {
        used = UsedBytes + CompressEntry(insertedAt_, tail);
        if (insertedAt_ < EntryCount) {
            // The entry after it still holds the counts it had before the
            // insert: take them off before counting it again.
            used -= CompressedSize(insertedAt_ + 1);
            used += CompressEntry(insertedAt_ + 1, tail);
        }
    } else {
        for (int32_t n = 1; n <= EntryCount; ++n)
            used += CompressEntry(n, tail);
    }
    // Above 65535 cannot be encoded anyway; keep the mark of "overfull".
    UsedBytes = static_cast<uint16_t>(std::min(used, 0xFFFF));
    compressionKnown_ = true;
    insertedAt_ = 0;
}

uint16_t TPage::EncodeCompressed(uint8_t* data) const
{
    const int32_t tail = RecordIdTail(KeyLength, Unique != 0);
    uint8_t* out = data;
    for (int32_t n = 1; n <= EntryCount; ++n) {
        const uint8_t* key = EntryAddress(n);
        const uint8_t p = GetPrefixCount(n);
        const uint8_t t = GetTrailingZeroCount(n);
        int32_t from = 0, to = KeyLength, keptTail = 0;
        if (Compression == 1) {
            *out++ = p;
            from = p;
        } else if (Compression == 2) {
            *out++ = t;
            keptTail = tail;
            to = KeyLength - tail - t;
        } else {
            *out++ = p;
            *out++ = t;
            from = p;
            keptTail = KeepsTail(KeyLength, tail, p) ? tail : 0;
            to = KeyLength - keptTail - t;
        }
        std::memcpy(out, key + from, static_cast<size_t>(to - from));
        out += to - from;
        std::memcpy(out, key + KeyLength - keptTail, static_cast<size_t>(keptTail));
        out += keptTail;
        StoreU32(out, LoadU32(key + KeyLength));
        out += 4;
    }
    return static_cast<uint16_t>(out - data);
}

void TPage::DecodeCompressed(const uint8_t* data)
{
    const int32_t tail = RecordIdTail(KeyLength, Unique != 0);
    if (UsedBytes > PageDataSize)
        RaiseCorrupt();
    const int32_t limit = UsedBytes;
    int32_t at = 0;
    const uint8_t* previous = nullptr;
    for (int32_t n = 1; n <= EntryCount; ++n) {
        uint8_t* key = EntryAddress(n);
        uint8_t p = 0, t = 0;
        const int32_t counters = Compression == 3 ? 2 : 1;
        if (at + counters > limit)
            RaiseCorrupt();
        if (Compression == 1 || Compression == 3)
            p = data[at];
        if (Compression == 2)
            t = data[at];
        if (Compression == 3)
            t = data[at + 1];
        at += counters;
        if (p > KeyLength || p > 254 || (n == 1 && p != 0))
            RaiseCorrupt();
        int32_t keptTail = 0;
        if (Compression == 2)
            keptTail = tail;
        else if (Compression == 3)
            keptTail = KeepsTail(KeyLength, tail, p) ? tail : 0;
        const int32_t stored = KeyLength - p - t - keptTail;
        if (stored < 0 || (Compression == 3 && keptTail == 0 && tail > 0 && t != 0))
            RaiseCorrupt();
        if (at + stored + keptTail + 4 > limit)
            RaiseCorrupt();
        if (p > 0)
            std::memcpy(key, previous, p);
        std::memcpy(key + p, data + at, static_cast<size_t>(stored));
        at += stored;
        std::memset(key + p + stored, 0, t);
        std::memcpy(key + KeyLength - keptTail, data + at, static_cast<size_t>(keptTail));
        at += keptTail;
        StoreU32(key + KeyLength, LoadU32(data + at));
        at += 4;
        StoreU32(key + KeyLength + 4, 0);
        key[KeyLength + 8] = p;
        key[KeyLength + 9] = t;
        previous = key;
    }
    if (at != UsedBytes)
        RaiseCorrupt();
}

void TPage::LoadFromBuffer(uint8_t* buffer, bool isNew)
{
    ForgetCompression();
    if (Owner && Owner->IsEncrypted())
        ScrambleBytes(buffer, IndexPageSize, TableDataKey);
    std::memcpy(HeaderImage, buffer, PageHeaderSize);
    if (buffer[0] > static_cast<uint8_t>(TPageKind::pkParameter))
        RaiseCorrupt();
    Kind = static_cast<TPageKind>(buffer[0]);
    const uint16_t storedCount = LoadU16(buffer + 1);
    PriorPage = LoadU32(buffer + 3);
    NextPage = LoadU32(buffer + 7);
    UsedBytes = LoadU16(buffer + 11);
    Freed = false;
    // A page linked to itself would turn every walk along its level, and
    // every insert that follows the links, into an endless loop.
    if (!isNew && PageNumber != 0 && (NextPage == PageNumber || PriorPage == PageNumber))
        RaiseCorrupt();
    if (isNew) {
        EntryCount = 0;
        std::fill(Entries.begin(), Entries.end(), 0);
        MarkClean();
        return;
    }
    const uint8_t* data = buffer + PageHeaderSize;
    if (Kind == TPageKind::pkParameter) {
        // Every byte of the page's data comes from the buffer: the room is
        // not zeroed before the copy, only what lies past the data.
        ForgetCompression();
        EntryCount = storedCount;
        GrowEntries(PageDataSize, false);
        std::memcpy(Entries.data(), data, PageDataSize);
        std::memset(Entries.data() + PageDataSize, 0, Entries.size() - PageDataSize);
    } else if (IsCompressedLeaf()) {
        // Every compressed entry takes at least five bytes.
        if (int64_t{storedCount} * 5 > PageDataSize)
            RaiseCorrupt();
        LoadRoom(storedCount);
        DecodeCompressed(data);
    } else {
        const int32_t width = KeyLength + (IsLeaf() || WithoutCounts() ? 4 : 8);
        if (int64_t{storedCount} * width > PageDataSize)
            RaiseCorrupt();
        LoadRoom(storedCount);
        // Every byte of each entry: the stored ones, then zeros for what a
        // fixed entry does not store (a leaf's count, the two compression
        // counts).
        const size_t stored = static_cast<size_t>(width);
        const size_t stride = static_cast<size_t>(EntrySize());
        const size_t counts = static_cast<size_t>(KeyLength) + 4;
        const size_t compression = static_cast<size_t>(KeyLength) + 8;
        const bool countStored = width != KeyLength + 4;
        uint8_t* entry = Entries.data();
        for (int32_t n = 0; n < storedCount; ++n, entry += stride, data += stored) {
            CopyEntry(entry, data, stored, n + 1 < storedCount);
            if (!countStored)
                StoreU32(entry + counts, 0);
            StoreU16(entry + compression, 0);
        }
        UsedBytes = 0;
    }
    MarkClean();
}

void TPage::SaveToBuffer(uint8_t* buffer)
{
    UpdateCompression();
    if (IsCompressedLeaf() && !Freed && UsedBytes > PageDataSize)
        RaiseCorrupt();
    buffer[0] = static_cast<uint8_t>(Kind);
    StoreU16(buffer + 1, Freed ? 0 : EntryCount);
    StoreU32(buffer + 3, PriorPage);
    StoreU32(buffer + 7, NextPage);
    StoreU16(buffer + 11, Freed ? 0 : UsedBytes);
    uint8_t* data = buffer + PageHeaderSize;
    // Only the bytes past the entries are zeroed: the entries write every
    // byte before them, and a flush encodes a page for each it writes.
    size_t used = 0;
    if (!Freed) {
        if (Kind == TPageKind::pkParameter) {
            std::memcpy(data, ParameterData(), PageDataSize);
            used = PageDataSize;
        } else if (IsCompressedLeaf()) {
            used = EncodeCompressed(data);
        } else {
            const int32_t width = KeyLength + (IsLeaf() || WithoutCounts() ? 4 : 8);
            if (int64_t{EntryCount} * width > PageDataSize)
                RaiseCorrupt();
            // Walked by pointers held in locals: the copies write bytes,
            // which may alias the page's own members, so a loop through
            // EntryAddress loaded the entries' address and sizes again
            // for every entry of every page a flush encodes.
            // Every entry but the last is copied with CopyEntry's whole
            // block, chosen once per page rather than per entry.
            const auto stored = static_cast<size_t>(width);
            const auto stride = static_cast<size_t>(EntrySize());
            const uint8_t* entry = Entries.data();
            uint8_t* out = data;
            int32_t left = EntryCount;
            if (stored >= 8 && stored <= 16)
                for (; left > 1; --left, entry += stride, out += stored)
                    std::memcpy(out, entry, 16);
            else if (stored > 16 && stored <= 32)
                for (; left > 1; --left, entry += stride, out += stored)
                    std::memcpy(out, entry, 32);
            for (; left > 0; --left, entry += stride, out += stored)
                CopyEntry(out, entry, stored, left > 1);
            used = static_cast<size_t>(out - data);
        }
    }
    // The tail goes in whole blocks of 32 bytes from the first boundary
    // past the entries: one variable length, which the C library might
    // fill a byte per step, would cost a near-empty page more than the
    // blocks do.
    const size_t tail = PageHeaderSize + used;
    const size_t blocks = std::min<size_t>((tail + 31) / 32 * 32, IndexPageSize);
    std::memset(buffer + tail, 0, blocks - tail);
    for (size_t at = blocks; at < IndexPageSize; at += 32)
        std::memset(buffer + at, 0, 32);
    std::memcpy(HeaderImage, buffer, PageHeaderSize);
    if (Owner && Owner->IsEncrypted())
        ScrambleBytes(buffer, IndexPageSize, TableDataKey);
}

std::unique_ptr<TPage> TPageStack::Take()
{
    if (spares_.empty())
        return std::make_unique<TPage>(Owner);
    std::unique_ptr<TPage> page = std::move(spares_.back());
    spares_.pop_back();
    page->Clear();
    page->PinCount = 0;
    page->Newer = page->Older = nullptr;
    return page;
}

void TPageStack::Put(std::unique_ptr<TPage>& page)
{
    if (page && spares_.size() < 4)
        spares_.push_back(std::move(page));
    page.reset();
}

} // namespace tarn
