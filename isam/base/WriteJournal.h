// Before-images of the bytes a group of writes overwrites, so that a group
// failing half-way (one file written, the next refusing) can put every file
// back as it was: a table's files then never disagree after a failed write.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tarn {

class TFileHandler;

// Where a journal also leaves what it keeps, so that the images outlive a
// process killed half-way through its writes: told of each file's size
// when the group first meets the file, and of each image, always before
// the write that overwrites those bytes. The sink holds the only copy of
// an image's bytes: an undo reads them back from it.
class TJournalSink {
public:
    // Before any image of a write, while no file of the group is locked.
    virtual void Begin() = 0;
    virtual void KeepSize(TFileHandler& file, int64_t size) = 0;
    // Returns where the sink holds the bytes, for ReadImage.
    virtual int64_t KeepImage(TFileHandler& file, int64_t position, const uint8_t* bytes, int32_t length) = 0;
    // The bytes of an image kept in this group; false when they cannot be
    // had again.
    virtual bool ReadImage(int64_t at, uint8_t* bytes, int32_t length) noexcept = 0;
    // The write that needs what was kept is next: it must be kept by now.
    virtual void Sync() = 0;
    // Room for the bytes of an image of at most length bytes that the
    // journal is about to read, so that they are read where the sink keeps
    // them instead of being read elsewhere and copied: nullptr when the sink
    // keeps no bytes of its own. Until KeepRoomImage or DropRoom, nothing
    // else is kept.
    virtual uint8_t* ImageRoom(int32_t length);
    // Keeps the first length bytes of the room as the image at position:
    // as KeepImage of them.
    virtual int64_t KeepRoomImage(TFileHandler& file, int64_t position, int32_t length);
    // The room goes unused (its read failed).
    virtual void DropRoom() noexcept {}

protected:
    ~TJournalSink() = default;
};

class TWriteJournal {
public:
    // Called by a handler before it writes count bytes at its position (a
    // count of 0 cuts the file there): keeps the bytes about to be lost and,
    // the first time the file is seen, its size. The position stays.
    void Keep(TFileHandler& file, int32_t count);
    // The same for a write of count (above 0) bytes at an offset.
    void KeepAt(TFileHandler& file, int64_t offset, int32_t count);
    // Keeps the bytes of the writes a flush will make, the ranges (offset,
    // length) in any order, so that the writes find their images kept and
    // the sink gets them all at once. Ranges a few blocks apart are read in
    // one read, but each image holds only the bytes a write will overwrite
    // (and small gaps between them): a change that takes rows here and there
    // journals its records, not the blocks around them. With `fresh`, the
    // bytes read for images that hold gaps between their ranges, or taken
    // from held ones, also stay here, whole reads with the gaps between
    // their images, until DropFresh: they are the file's bytes until that
    // range is written, and a flush that writes buffers across those gaps
    // takes them from here (CopyFresh) instead of reading them again right
    // after the journal did.
    void KeepAhead(TFileHandler& file, std::vector<std::pair<int64_t, int32_t>>& ranges, bool fresh = false);
    // Bytes of a file its caller holds as the file has them now, unchanged
    // since they were read (a walk's read-ahead, which the file's every
    // write makes its owner forget).
    struct THeldBytes {
        int64_t Offset;
        const uint8_t* Bytes;
        int64_t Length;
    };
    // KeepAhead taking the bytes of an image from the held ones where they
    // cover it, or cover one end of it so that a single read still brings
    // the rest: the images are the same, fewer bytes are read again.
    void KeepAhead(TFileHandler& file, std::vector<std::pair<int64_t, int32_t>>& ranges,
                   const std::vector<THeldBytes>& held, bool fresh = false);
    // KeepAhead for a write that is next: the sink has the images once
    // this returns.
    void KeepChanged(TFileHandler& file, std::vector<std::pair<int64_t, int32_t>>& ranges);
    // The same for bytes the caller already holds as the file had them when
    // the group began (a page read or written before any write of the
    // group): kept without a read. Whole blocks only; anything else is read.
    void KeepKnown(TFileHandler& file, int64_t offset, const uint8_t* bytes, int32_t count);
    void DropFresh() { fresh_.clear(); }
    // Copies [offset, offset + length) of the file's bytes when one fresh
    // read holds all of it; false otherwise.
    bool CopyFresh(const TFileHandler& file, int64_t offset, uint8_t* into, int32_t length) const;
    // Writes the kept bytes back, last first, and gives every file its size
    // again. False when a file refused the restoring writes too.
    bool Undo();
    void Clear();
    bool Empty() const { return sizes_.empty(); }
    // Every image and size kept from now on also goes to the sink (none
    // with nullptr); Clear leaves it.
    void SetSink(TJournalSink* sink) { sink_ = sink; }

private:
    struct TImage {
        TFileHandler* File;
        int64_t Position;
        // Read into as allocated: zeroing it first would cost a pass over
        // every byte kept. Empty when a sink holds them (Source, at
        // SourceAt): each image is copied once, into the sink.
        std::unique_ptr<uint8_t[]> Bytes;
        int32_t Length;
        TJournalSink* Source = nullptr;
        int64_t SourceAt = 0;
    };
    // Records an image read or known, with its bytes held by the sink when
    // there is one.
    void AddImage(TFileHandler& file, int64_t position, const uint8_t* bytes, int32_t length,
                  std::unique_ptr<uint8_t[]> owned);
    struct TSize {
        TFileHandler* File;
        // -1 until learnt: from a read that the end of the file cut short
        // (while unknown, every write so far lay inside the file, so its
        // size is still the first one), else from the file system.
        int64_t Size;
    };
    TSize& SizeEntry(TFileHandler& file);
    // Keeps the bytes of [offset, offset + count) (to the end of the file
    // for a count of 0) that the file had before the group began.
    void KeepRange(TFileHandler& file, int64_t offset, int32_t count);
    bool AlreadyKept(TFileHandler* file, int64_t begin, int64_t end) const;
    // The read buffer, at least length bytes.
    uint8_t* ReadBuffer(int32_t length);
    // An image read into the sink's room.
    void AddRoomImage(TFileHandler& file, int64_t position, int32_t length);
    // Reads the bytes of one image at an offset: into the sink's room,
    // kept at once (bytes set to nullptr), where the sink offers one, else
    // into the read buffer (bytes), for the caller to keep; kept fresh too
    // when asked (NoteFresh). The bytes read.
    int32_t ReadRun(TFileHandler& file, int64_t from, int32_t length, uint8_t*& bytes, bool fresh);
    // Reads [from, from + length) of a file for its images, the bytes held
    // copied instead of read: at most one read, of the part between the
    // held bytes at its ends. The bytes had (short at the file's end).
    int32_t ReadImageBytes(TFileHandler& file, int64_t from, uint8_t* bytes, int32_t length);
    // The end of the kept range that holds the byte at `at`; `at` when none.
    int64_t KeptEnd(TFileHandler* file, int64_t at) const;
    // Bytes read for images (KeepAhead with `fresh`).
    void NoteFresh(const TFileHandler& file, int64_t offset, const uint8_t* bytes, int32_t length);
    // The file's bytes from offset on (to its end for a length of 0) are
    // about to be written: no fresh copy of any of them stands any longer.
    void ForgetFresh(const TFileHandler& file, int64_t offset, int64_t length);
    friend class TFileHandler;

    std::vector<TImage> images_;
    std::vector<TSize> sizes_;
    // The ranges kept, by file and first byte: the undo ends with the
    // oldest image of a byte, so a later write over kept bytes needs none.
    std::map<std::pair<TFileHandler*, int64_t>, int64_t> kept_;
    TJournalSink* sink_ = nullptr;
    // The held bytes of the file a KeepAhead is keeping; none otherwise.
    const std::vector<THeldBytes>* held_ = nullptr;
    // The buffer images are read into on their way to a sink.
    std::unique_ptr<uint8_t[]> readBuffer_;
    int32_t readBufferSize_ = 0;
    struct TFresh {
        const TFileHandler* File;
        int64_t Offset;
        std::vector<uint8_t> Bytes;
    };
    std::vector<TFresh> fresh_;
};

} // namespace tarn
