// TCommitJournal: the before-images of a table's change on disk, in a file
// beside the table, so that a writer killed half-way through its in-place
// writes leaves enough behind for the next taker of the table to put every
// file back as it was before the change. Each image reaches the journal file
// before the write that overwrites its bytes (ordering is enough against a
// killed process; with every write forced to disk each image is pushed to
// disk first as well). The journal goes once the change is complete or
// undone.
//
// The file: a fixed header (a magic and the group's generation), then
// entries of a tag (the size a file had when the change began, or an
// image), the file's number, an offset or size, a length, a checksum and
// the image's bytes. An entry cut short or
// failing its checksum ends the journal: its in-place write never began.
#pragma once

#include "isam/base/FileHandler.h"
#include "isam/base/MemoryUtils.h"
#include "isam/base/WriteJournal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

class TCommitJournal : public TJournalSink {
public:
    // The next group's journal: its file name and the table's files, by
    // their number in the journal. forceFlush pushes each entry to disk
    // before the write it guards.
    void Prepare(const std::string& fileName, std::vector<TFileHandler*> files, bool forceFlush);
    void Begin() override;
    void KeepSize(TFileHandler& file, int64_t size) override;
    int64_t KeepImage(TFileHandler& file, int64_t position, const uint8_t* bytes, int32_t length) override;
    bool ReadImage(int64_t at, uint8_t* bytes, int32_t length) noexcept override;
    // An image is read straight into its entry, after room for the head.
    uint8_t* ImageRoom(int32_t length) override;
    int64_t KeepRoomImage(TFileHandler& file, int64_t position, int32_t length) override;
    void DropRoom() noexcept override;
    // Writes the entries kept since the last time in one write (pushed to
    // disk when forced).
    void Sync() override;
    // The group is over, complete or undone: the file goes (a failure to
    // remove it is harmless, as the journal counts only while the table's
    // change mark is set).
    void Discard() noexcept;
    // The group is complete and another of the same table follows (the
    // interval commits of one transaction): the file is kept open for it,
    // which spares each interval making, cutting and removing a file. The
    // next group writes over it from the start under a new generation,
    // which ends the journal at the first stale entry; and a journal counts
    // only while the table's mark is set. Forced to disk, the next group's
    // writes and the stale bytes might reach the disk in any order, so the
    // file goes as after any group.
    void Retire() noexcept;
    // The group failed and could not be undone: the file stays for the
    // next taker of the table.
    void Abandon() noexcept;
    // Whether this group's file exists.
    bool Written() const { return file_.IsOpen && !retired_; }

    // A journal left by a writer that died: puts its images back and cuts
    // every file to its size at the change's start, the first block of the
    // first file (the data header, whose mark the change set) last. False
    // when there is no journal or it holds nothing valid. The journal file
    // stays; Remove takes it away once the table is sound again.
    static bool Restore(const std::string& fileName, const std::vector<TFileHandler*>& files);
    static void Remove(const std::string& fileName) noexcept;

    // Image bytes copied into the journal's entries from elsewhere, since
    // the journal was made: a read into an entry's room copies nothing.
    int64_t CopiedImageBytes() const { return copiedImageBytes_; }

private:
    void Append(uint32_t tag, TFileHandler& file, int64_t value, const uint8_t* bytes, int32_t length);
    // Room at the end of the entries for a head and length bytes: where
    // the bytes go.
    uint8_t* EntryRoom(int32_t length);
    // Writes the entries waiting in memory at the file's end.
    void WriteWaitingEntries();
    // How many bytes of entries wait in memory before they go ahead.
    static constexpr size_t WaitingEntryBytes = size_t{8} << 20;
    // Fills in the head of the entry whose room starts at `at`, its image
    // (length bytes) in place.
    void PutHead(size_t at, uint32_t tag, uint32_t fileNumber, int64_t value, int32_t length);
    // The file's header, the first thing the group's first Sync writes.
    void StartEntries();
    uint32_t FileNumber(const TFileHandler& file) const;

    TFileHandler file_;
    std::vector<TFileHandler*> files_;
    bool forceFlush_ = false;
    // The file is open, cut to nothing by Retire, for the next group.
    bool retired_ = false;
    int64_t end_ = 0;
    // Stamped on the header and every entry of the group.
    uint64_t generation_ = 0;
    std::vector<uint8_t, TUnfilledAllocator<uint8_t>> entry_;
    // Where the room ImageRoom made begins, until it is kept or dropped.
    size_t roomAt_ = 0;
    int64_t copiedImageBytes_ = 0;
};

} // namespace tarn
