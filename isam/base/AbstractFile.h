// One shared open file of the engine with its openers, emulated byte-range
// locks and its own critical section. Memory files (the in-memory database)
// and disk files derive from it; the file registry hands them out.
#pragma once

#include "isam/base/CriticalSection.h"
#include "isam/base/DiskFileStamp.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarn {

struct TLockRecord {
    int64_t First;
    int64_t Last;
    int64_t Length;
};

struct TOpenerRecord {
    int32_t Id;
    int64_t Position;
};

// Results of the create and open operations: an opener id (1 or more) or a
// negative engine error code. Every operation runs under Lock.
class TAbstractFile {
public:
    TAbstractFile(const std::string& name, bool inMemory);
    virtual ~TAbstractFile() = default;
    TAbstractFile(const TAbstractFile&) = delete;
    TAbstractFile& operator=(const TAbstractFile&) = delete;

    bool IsMemoryFile() const { return inMemory_; }
    int16_t OpenerCount();

    // The index of the opener with the id, -1 when none.
    virtual int FindOpener(int32_t id);
    virtual int64_t GetSize();
    // The size for an opener's checks right after its open: a disk file
    // that this opener's open opened answers, once and while nothing was
    // written through it, with the size its open saw; else GetSize.
    virtual int64_t SizeAtOpen(int32_t id);
    // What the open of this opener saw of the file with its share locks
    // held, when this opener's open was the one that opened it: false for
    // files of memory and for openers that joined a file already open.
    virtual bool StampAtOpen(int32_t id, TDiskFileStamp& stamp);
    virtual int32_t CreateNew();
    virtual int32_t Open();
    // An id without an opener is ignored.
    virtual void Close(int32_t id);
    virtual int32_t Rename(const std::string& newName);
    virtual int32_t Delete();
    // Bytes transferred, or -1 when the operating system failed.
    virtual int32_t Read(int32_t id, void* buffer, int32_t count);
    // A read from an offset: a seek and a read, unless the kind of file
    // reads at an offset in one step. Only for callers that seek before
    // every transfer, as the engine's files do: a disk file's position may
    // stay where it was.
    virtual int32_t ReadAt(int32_t id, int64_t offset, void* buffer, int32_t count);
    // The first bytes of the file as they are now, for looks at a header
    // that another process may rewrite at any time: a read at offset 0,
    // which a disk file answers from a view of its first page.
    virtual int32_t ReadHead(int32_t id, void* buffer, int32_t count);
    // A count of 0 cuts the file at the opener's position.
    virtual int32_t Write(int32_t id, const void* buffer, int32_t count);
    // A write at an offset (count above 0), in one step on a disk file,
    // whose position then may stay where it was: the same terms as ReadAt.
    virtual int32_t WriteAt(int32_t id, int64_t offset, const void* buffer, int32_t count);
    // WriteAt of the pieces one after another from the offset, as if they
    // were one buffer: one system call on a disk file, so that bytes held
    // apart (each page in its own buffer) need no copy into one. The bytes
    // written, or -1.
    virtual int32_t WritePiecesAt(int32_t id, int64_t offset, std::span<const std::span<const uint8_t>> pieces);
    virtual bool Flush();
    // Takes the disk name away from an open file that nothing reopens by
    // name; memory files have nothing to take.
    virtual bool RemoveName() { return true; }
    // Origin 0 begin, 1 current, 2 end; the new position, -1 when it would
    // be negative (the position stays), 0 for an unknown opener.
    virtual int64_t Seek(int32_t id, int origin, int64_t offset);
    // Refuses a range overlapping any recorded range, whoever recorded it.
    virtual bool LockRegion(int64_t offset, int64_t length);
    // Only a range recorded with exactly this offset and length.
    virtual bool UnlockRegion(int64_t offset, int64_t length);
    // Ranges recorded one after another that together are exactly this
    // one, released at once; false, releasing nothing, otherwise.
    virtual bool UnlockRegionRun(int64_t offset, int64_t length);
    // Part of one recorded range released; the bytes before and after it
    // stay recorded as ranges of their own. False, releasing nothing, when
    // no recorded range holds the whole part.
    virtual bool UnlockRegionPart(int64_t offset, int64_t length);

    TCriticalSection Lock;
    bool Exclusive = false;
    bool ReadOnly = false;
    bool ReadOnlyAttribute = false;
    bool Temporary = false;
    std::string Name;
    int64_t Size = 0;
    std::vector<TLockRecord> Locks;
    std::vector<TOpenerRecord> Openers;
    int32_t NextOpenerId = 0;

protected:
    int32_t AddOpener();
    // The position moves over the bytes an opener can read: n clipped at
    // Size; returns that count and the start position.
    int32_t AdvanceRead(int32_t id, int32_t count, int64_t& start);
    // Size grows over the bytes written (or is cut at the position for a
    // count of 0); returns the count and the start position, -1 when the
    // opener is unknown or the write would pass the largest size.
    int32_t AdvanceWrite(int32_t id, int32_t count, int64_t& start);

private:
    const bool inMemory_;
};

} // namespace tarn
