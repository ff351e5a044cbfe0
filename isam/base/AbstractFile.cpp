// Base behaviour of shared files: opener bookkeeping, per-opener positions
// and the emulated lock table that memory files use as they stand.
#include "isam/base/AbstractFile.h"

#include <algorithm>

namespace tarn {

namespace {

// Memory files live in one buffer indexed by 32-bit sizes.
constexpr int64_t MaxFileSize = INT32_MAX;

} // namespace

TAbstractFile::TAbstractFile(const std::string& name, bool inMemory) : Name(name), inMemory_(inMemory) {}

int16_t TAbstractFile::OpenerCount()
{
    TSectionGuard guard(Lock);
    return static_cast<int16_t>(Openers.size());
}

int TAbstractFile::FindOpener(int32_t id)
{
    TSectionGuard guard(Lock);
    for (size_t i = 0; i < Openers.size(); ++i)
        if (Openers[i].Id == id)
            return static_cast<int>(i);
    return -1;
}

int64_t TAbstractFile::GetSize()
{
    TSectionGuard guard(Lock);
    return Size;
}

// The base remembers nothing per open, so this is the size at the time of the call.
int64_t TAbstractFile::SizeAtOpen(int32_t) { return GetSize(); }

bool TAbstractFile::StampAtOpen(int32_t, TDiskFileStamp&) { return false; }

// Ids start at 1 and are not handed out again after a Close, so a stale id finds no opener instead
// of somebody else's.
int32_t TAbstractFile::AddOpener()
{
    TSectionGuard guard(Lock);
    Openers.push_back({++NextOpenerId, 0});
    return NextOpenerId;
}

int32_t TAbstractFile::CreateNew()
{
    // AddOpener enters Lock again under this guard, as many methods here do through one another,
    // so Lock must let the thread that holds it enter repeatedly.
    TSectionGuard guard(Lock);
    // Other openers keep their positions. One that now lies past the end reads 0 bytes.
    Size = 0;
    return AddOpener();
}

int32_t TAbstractFile::Open() { return AddOpener(); }

// Lock records carry no opener id, so ranges locked through this opener stay recorded until they
// are unlocked.
void TAbstractFile::Close(int32_t id)
{
    TSectionGuard guard(Lock);
    const int index = FindOpener(id);
    if (index >= 0)
        Openers.erase(Openers.begin() + index);
}

int32_t TAbstractFile::Rename(const std::string& newName)
{
    TSectionGuard guard(Lock);
    Name = newName;
    return 0;
}

int32_t TAbstractFile::Delete() { return 0; }

// With Size 100 and position 90, a count of 20 returns 10, sets start to 90 and leaves the
// position at 100. For an unknown opener or a count of 0 or less, start is not set.
int32_t TAbstractFile::AdvanceRead(int32_t id, int32_t count, int64_t& start)
{
    TSectionGuard guard(Lock);
    const int index = FindOpener(id);
    if (index < 0 || count <= 0)
        return 0;
    int64_t& position = Openers[index].Position;
    start = position;
    if (position < 0 || position >= Size)
        return 0;
    const int64_t available = std::min<int64_t>(count, Size - position);
    position += available;
    return static_cast<int32_t>(available);
}

int32_t TAbstractFile::AdvanceWrite(int32_t id, int32_t count, int64_t& start)
{
    TSectionGuard guard(Lock);
    const int index = FindOpener(id);
    if (index < 0 || count < 0)
        return -1;
    int64_t& position = Openers[index].Position;
    start = position;
    // Subtracting count from the maximum avoids an overflow that adding it to the position could
    // cause.
    if (position < 0 || position > MaxFileSize - count)
        return -1;
    if (count == 0) {
        // Sets Size both ways: position 50 cuts a file of 100 to 50, while position 120 extends it
        // to 120.
        Size = position;
        return 0;
    }
    // A write inside the file leaves Size alone, and one that starts past the end takes the gap
    // into Size as well.
    Size = std::max(Size, position + count);
    position += count;
    return count;
}

// Only the position moves; the buffer is not touched.
int32_t TAbstractFile::Read(int32_t id, void*, int32_t count)
{
    int64_t start = 0;
    return AdvanceRead(id, count, start);
}

int32_t TAbstractFile::ReadAt(int32_t id, int64_t offset, void* buffer, int32_t count)
{
    // Held over both steps, so no other thread can move this opener's position between the seek
    // and the read.
    TSectionGuard guard(Lock);
    // Only a refused position gives -1. For an unknown opener Seek returns 0, and the base Read
    // then returns 0 as well.
    if (Seek(id, 0, offset) < 0)
        return -1;
    return Read(id, buffer, count);
}

int32_t TAbstractFile::ReadHead(int32_t id, void* buffer, int32_t count) { return ReadAt(id, 0, buffer, count); }

int32_t TAbstractFile::WriteAt(int32_t id, int64_t offset, const void* buffer, int32_t count)
{
    TSectionGuard guard(Lock);
    if (Seek(id, 0, offset) < 0)
        return -1;
    return Write(id, buffer, count);
}

int32_t TAbstractFile::WritePiecesAt(int32_t id, int64_t offset, std::span<const std::span<const uint8_t>> pieces)
{
    TSectionGuard guard(Lock);
    int32_t done = 0;
    for (const std::span<const uint8_t> piece : pieces) {
        // A write of nothing would cut the file.
        if (piece.empty())
            continue;
        const auto count = static_cast<int32_t>(piece.size());
        const int32_t written = WriteAt(id, offset + done, piece.data(), count);
        if (written < 0)
            return -1;
        done += written;
        // Stops at a short write, since going on would put the next piece at the wrong offset. If
        // 4096 bytes and then 100 of the next 4096 are written, the result is 4196.
        if (written != count)
            break;
    }
    return done;
}

int32_t TAbstractFile::Write(int32_t id, const void*, int32_t count)
{
    int64_t start = 0;
    // The -1 of a refused write becomes 0 here.
    return std::max(AdvanceWrite(id, count, start), 0);
}

bool TAbstractFile::Flush() { return true; }

int64_t TAbstractFile::Seek(int32_t id, int origin, int64_t offset)
{
    TSectionGuard guard(Lock);
    const int index = FindOpener(id);
    if (index < 0)
        return 0;
    int64_t& position = Openers[index].Position;
    // The end origin counts like the operating system's, so both kinds of
    // file answer the same seek alike.
    const int64_t base = origin == 1 ? position : origin == 2 ? Size : 0;
    // base is never negative, so a negative offset cannot overflow the sum, and a positive one is
    // tested by subtraction. Positions past the end are allowed. With Size 100, origin 2 and
    // offset -10 give 90.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        return -1;
    position = base + offset;
    return position;
}

bool TAbstractFile::LockRegion(int64_t offset, int64_t length)
{
    // Rejected before last is computed, which could otherwise overflow.
    if (offset < 0 || length <= 0 || offset > INT64_MAX - length)
        return false;
    TSectionGuard guard(Lock);
    // Last is inclusive: offset 10 with length 5 covers 10 to 14, so a lock starting at 15 does
    // not collide.
    const int64_t last = offset + length - 1;
    for (const TLockRecord& held : Locks)
        if (held.First <= last && offset <= held.Last)
            return false;
    Locks.push_back({offset, last, length});
    return true;
}

bool TAbstractFile::UnlockRegion(int64_t offset, int64_t length)
{
    TSectionGuard guard(Lock);
    auto it = std::find_if(Locks.begin(), Locks.end(),
                           [&](const TLockRecord& held) { return held.First == offset && held.Length == length; });
    if (it == Locks.end())
        return false;
    Locks.erase(it);
    return true;
}

bool TAbstractFile::UnlockRegionRun(int64_t offset, int64_t length)
{
    if (offset < 0 || length <= 0 || offset > INT64_MAX - length)
        return false;
    TSectionGuard guard(Lock);
    const int64_t last = offset + length - 1;
    // The split is built beside Locks, so every early return leaves the recorded ranges as they
    // were.
    std::vector<TLockRecord> inside, outside;
    int64_t covered = 0;
    for (const TLockRecord& held : Locks) {
        // Records 0 to 9 and 10 to 19 are released by offset 0 and length 20. A length of 15
        // fails, as the second record reaches out of it.
        if (held.First >= offset && held.Last <= last) {
            inside.push_back(held);
            covered += held.Length;
        } else if (held.First <= last && offset <= held.Last) {
            return false; // reaches out of the run
        } else {
            outside.push_back(held);
        }
    }
    // Recorded ranges never overlap, so covering every byte means tiling.
    if (covered != length)
        return false;
    Locks = std::move(outside);
    return true;
}

bool TAbstractFile::UnlockRegionPart(int64_t offset, int64_t length)
{
    if (offset < 0 || length <= 0 || offset > INT64_MAX - length)
        return false;
    TSectionGuard guard(Lock);
    const int64_t last = offset + length - 1;
    auto it = std::find_if(Locks.begin(), Locks.end(),
                           [&](const TLockRecord& held) { return held.First <= offset && last <= held.Last; });
    if (it == Locks.end())
        return false;
    // Copied because the erase invalidates the iterator, and the bounds are still needed for the
    // remainders.
    const TLockRecord held = *it;
    Locks.erase(it);
    // Releasing 40 to 59 from 0 to 99 leaves 0 to 39 and 60 to 99, each of length 40. A part that
    // touches an edge leaves no empty record there, and UnlockRegion then needs the new bounds.
    if (held.First < offset)
        Locks.push_back({held.First, offset - 1, offset - held.First});
    if (held.Last > last)
        Locks.push_back({last + 1, held.Last, held.Last - last});
    return true;
}

} // namespace tarn
