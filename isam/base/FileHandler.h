// The base of the engine's data, index and BLOB files: a handler names one
// file, opens it as one opener of the shared file in the registry, and turns
// every failure into an engine error carrying the file name as the table
// context. Subclasses override Open, Close and CreateNew to add their header
// work around the inherited file work.
#pragma once

#include "isam/base/AbstractFile.h"
#include "isam/base/FileList.h"
#include "isam/base/WriteJournal.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarn {

class TFileHandler;

// Told before a handler writes or cuts, so the owner of several files can
// put a mark on disk before the first byte of a change reaches any of them.
class TWriteWatcher {
public:
    virtual void BeforeWrite(TFileHandler& file) = 0;
    // The header write that ends a change (and clears the mark) is done.
    virtual void ChangeEnded() = 0;

protected:
    ~TWriteWatcher() = default;
};

class TFileHandler {
public:
    TFileHandler() = default;
    // Closes the file when open (with this class's Close: a subclass that
    // buffers must close in its own destructor).
    virtual ~TFileHandler();
    TFileHandler(const TFileHandler&) = delete;
    TFileHandler& operator=(const TFileHandler&) = delete;

    // Nothing when already open; 11010 when the file does not exist.
    virtual void Open();
    virtual void Close();
    // Creates or empties the file and opens it exclusively.
    virtual void CreateNew();
    // Refused (11013) while any opener, this one included, holds the file.
    virtual void Delete();
    virtual void Rename(const std::string& newName);
    // Only when open. Compressed copies are refused (15001).
    virtual void CopyTo(const std::string& destinationName, bool compress, void* userData,
                        TCopyProgressEvent progress, uint16_t progressStep);
    virtual void CopyFrom(const std::string& sourceName, bool compress, void* userData,
                          TCopyProgressEvent progress, uint16_t progressStep);
    // Reads at this opener's position; fewer bytes raise 9217 unless short
    // reads are allowed. A failed system read raises 9217 in any case.
    virtual int32_t Read(void* buffer, int32_t count, bool allowShort = false);
    // The same from an offset, in one system call on a disk file; callers
    // seek before their next transfer, as the position may not follow.
    int32_t ReadAt(int64_t offset, void* buffer, int32_t count, bool allowShort = false);
    // The file's first bytes as they are now (another process may have
    // written them): without a system call where the file allows it. Fewer
    // bytes raise 9217. `look` false for a read of a whole header, which
    // HeadLooks leaves out.
    void ReadHead(void* buffer, int32_t count, bool look = true);
    // Looks at the first bytes (ReadHead) since the handler was made: what
    // keeping in step with other openers cost a caller's work.
    int64_t HeadLooks = 0;
    // Reads a journal made of this file for before-images of its bytes.
    int64_t ImageReads = 0;
    // Reads of the bytes between the buffers of a joined write.
    int64_t GapReads = 0;
    // Fewer bytes raise 9218; a count of 0 cuts the file at the position.
    virtual void Write(const void* buffer, int32_t count);
    // The same at an offset (count above 0), in one system call on a disk
    // file, which then may leave the position where it was. A subclass
    // that watches writes overrides all three.
    virtual void WriteAt(int64_t offset, const void* buffer, int32_t count);
    // WriteAt of the pieces one after another, as if they were one buffer.
    virtual void WritePiecesAt(int64_t offset, std::span<const std::span<const uint8_t>> pieces);
    // WriteAt of a span whose bytes outside the changed ranges (offset,
    // length, inside the span) are the file's own, read and written back as
    // they stand: only the changed ranges need before-images, as bytes
    // written over with themselves are the same whenever the write stops.
    void WriteChangedAt(int64_t offset, const void* buffer, int32_t count,
                        std::vector<std::pair<int64_t, int32_t>>& changed);
    virtual void Flush();
    // For an open temporary file that only this handler reaches: its disk
    // name goes at once, so the file lives only as long as it is open, even
    // when the process is killed. Raises 9218 when the name stays.
    void RemoveName();

    // The new position; 0 when closed.
    int64_t Seek(int64_t offset, int origin = 0);
    int64_t GetSize();
    // GetSize for the checks an open makes of the file it just opened.
    int64_t GetSizeAtOpen();
    // What this handler's open saw of a disk file it opened itself
    // (TAbstractFile::StampAtOpen).
    bool GetStampAtOpen(TDiskFileStamp& stamp);
    // False without a file, when the range is held, or when the range to
    // release was not locked with exactly this offset and length.
    bool SetRegionLock(bool lock, int64_t offset, int64_t length);
    // Releases held ranges that follow one another and make up exactly
    // this one, in one step; false, releasing nothing, when they do not.
    bool ReleaseRegionRun(int64_t offset, int64_t length);
    // Releases part of one held range, the rest of it staying held; false,
    // releasing nothing, when no held range covers the part.
    bool ReleaseRegionPart(int64_t offset, int64_t length);
    bool Exists();
    // Bracket a seek and its transfer: openers of a disk file share one
    // position.
    void BeginAccess();
    void EndAccess();

    bool InMemory = false;
    TAbstractFile* SharedFile = nullptr;
    std::string FileName;
    int32_t OpenerId = 0;
    bool Exclusive = false;
    bool ReadOnly = false;
    bool ReadOnlyAttribute = false;
    bool IsOpen = false;
    bool Temporary = false;
    // While set, every write first leaves the bytes it overwrites here.
    TWriteJournal* Journal = nullptr;
    // While set, asked before every write and cut.
    TWriteWatcher* Watcher = nullptr;

    // Closes the file, letting the subclass keep what it decoded of it
    // (headers, cached pages or records) for its next open; called only
    // with nothing of its own left unwritten.
    void CloseKeepingContents();
    // Right after the open at the layer below: true when the file is the one
    // the last CloseKeepingContents left, not written by anybody since, as
    // both opens' stamps prove. Asked once per open.
    bool KeptContentsHold();

protected:
    [[noreturn]] void RaiseFileError(int16_t code) const;
    void CheckResult(int32_t result) const;

private:
    TDiskFileStamp keptStamp_;
    bool contentsKept_ = false;
};

// A file's writes without its watcher or journal for one scope: writes that
// are no change of their own (a restore's) or that were kept already.
class TPlainWrites {
public:
    explicit TPlainWrites(TFileHandler& file)
        : file_(file), watcher_(std::exchange(file.Watcher, nullptr)), journal_(std::exchange(file.Journal, nullptr))
    {
    }
    ~TPlainWrites()
    {
        file_.Watcher = watcher_;
        file_.Journal = journal_;
    }
    TPlainWrites(const TPlainWrites&) = delete;
    TPlainWrites& operator=(const TPlainWrites&) = delete;

private:
    TFileHandler& file_;
    TWriteWatcher* watcher_;
    TWriteJournal* journal_;
};

} // namespace tarn
