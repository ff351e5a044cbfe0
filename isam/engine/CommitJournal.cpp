// Writing a change's before-images ahead of its writes, and putting them back
// after its writer died.
#include "isam/engine/CommitJournal.h"

#include "isam/base/ETarnEngineError.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/JournalChecksum.h"
#include "isam/engine/FileAccessGuard.h"

#include <zlib.h>

#include <algorithm>
#include <random>
#include <cstring>
#include <utility>

namespace tarn {

namespace {

// Journals of version 1 checksum with zlib's CRC-32; those of version 2
// with CRC-32C, which the processor computes, and carry a generation after
// the magic: a file kept for the next interval is written over from its
// start instead of being cut, and the entries of an older generation that
// lie past the new ones fail the checks of this one. A journal that an
// older build left behind is still restored.
constexpr char Magic[16] = "Tarn journal 2\n";
constexpr char MagicVersion1[16] = "Tarn journal 1\n";
constexpr size_t MagicSize = sizeof Magic;
constexpr size_t HeaderSize = MagicSize + sizeof(uint64_t);
static_assert(sizeof MagicVersion1 == MagicSize);
constexpr uint32_t SizeTag = 0x5A53; // "SZ"
constexpr uint32_t ImageTag = 0x4D49; // "IM"

// A version 2 entry's tag carries the low bits of its generation above the
// kind, so a stale entry must pass two checks to be taken for a new one.
uint32_t StampedTag(uint32_t tag, uint64_t generation) { return tag | static_cast<uint32_t>(generation & 0xFFFF) << 16; }

// tag, file, value (offset or size), length, checksum.
struct TEntryHead {
    uint32_t Tag;
    uint32_t File;
    int64_t Value;
    int32_t Length;
    uint32_t Check;
};
static_assert(sizeof(TEntryHead) == 24);

uint32_t Checksum(uint64_t generation, const TEntryHead& head, const uint8_t* bytes, int32_t length)
{
    TEntryHead unchecked = head;
    unchecked.Check = 0;
    uint32_t crc = JournalChecksum(0, reinterpret_cast<const uint8_t*>(&generation), sizeof generation);
    crc = JournalChecksum(crc, reinterpret_cast<const uint8_t*>(&unchecked), sizeof unchecked);
    if (length > 0)
        crc = JournalChecksum(crc, bytes, static_cast<size_t>(length));
    return crc;
}

uint32_t ChecksumVersion1(const TEntryHead& head, const uint8_t* bytes, int32_t length)
{
    TEntryHead unchecked = head;
    unchecked.Check = 0;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(&unchecked), sizeof unchecked);
    if (length > 0)
        crc = crc32(crc, bytes, static_cast<uInt>(length));
    return static_cast<uint32_t>(crc);
}

struct TEntry {
    TEntryHead Head;
    size_t At;
};

} // namespace

void TCommitJournal::Prepare(const std::string& fileName, std::vector<TFileHandler*> files, bool forceFlush)
{
    if (!retired_ || file_.FileName != fileName || forceFlush)
        Discard();
    file_.FileName = fileName;
    files_ = std::move(files);
    forceFlush_ = forceFlush;
}

void TCommitJournal::Begin()
{
    if (file_.IsOpen && retired_) {
        retired_ = false;
        ++generation_;
        StartEntries();
        return;
    }
    if (file_.IsOpen || file_.FileName.empty())
        return;
    // Without forced flushes the journal need not outlive the machine,
    // only the process: its folder entry is not pushed to disk.
    file_.Temporary = !forceFlush_;
    file_.CreateNew();
    // Another writer's journal of this table may have lain here before:
    // a generation of our own keeps its entries apart from ours.
    generation_ = std::random_device{}() | uint64_t{std::random_device{}()} << 32;
    StartEntries();
}

void TCommitJournal::StartEntries()
{
    end_ = 0;
    entry_.assign(Magic, Magic + MagicSize);
    const auto* generation = reinterpret_cast<const uint8_t*>(&generation_);
    entry_.insert(entry_.end(), generation, generation + sizeof generation_);
}

uint32_t TCommitJournal::FileNumber(const TFileHandler& file) const
{
    for (size_t i = 0; i < files_.size(); ++i)
        if (files_[i] == &file)
            return static_cast<uint32_t>(i);
    RaiseEngineError(TARN_WRITEERR, EngineErrorContext{.Table = file.FileName});
}

uint8_t* TCommitJournal::EntryRoom(int32_t length)
{
    if (!file_.IsOpen)
        Begin();
    // Entries wait for Sync (the header with the first of them): the
    // writes of a flush, kept ahead, go in one write. A flush of many
    // changes (a long interval under a large record cache) sends them
    // ahead a part at a time instead, so that memory holds one part: each
    // is an image of bytes the files still hold, and counts only once
    // the change's mark is set, which waits for the first write to a
    // table file, after Sync.
    if (entry_.size() >= WaitingEntryBytes)
        WriteWaitingEntries();
    // Room for the head and the image at once, without first zeroing what
    // the image's bytes overwrite (a commit keeps an image for every record
    // it changes).
    const size_t at = entry_.size();
    const size_t size = at + sizeof(TEntryHead) + static_cast<size_t>(std::max(length, 0));
    ResizeBytes(entry_, size, false, std::max(size, entry_.capacity() * 2));
    return entry_.data() + at + sizeof(TEntryHead);
}

void TCommitJournal::PutHead(size_t at, uint32_t tag, uint32_t fileNumber, int64_t value, int32_t length)
{
    TEntryHead head{
        .Tag = StampedTag(tag, generation_), .File = fileNumber, .Value = value, .Length = length, .Check = 0};
    head.Check = Checksum(generation_, head, entry_.data() + at + sizeof head, length);
    std::memcpy(entry_.data() + at, &head, sizeof head);
}

void TCommitJournal::Append(uint32_t tag, TFileHandler& file, int64_t value, const uint8_t* bytes, int32_t length)
{
    const uint32_t fileNumber = FileNumber(file);
    uint8_t* image = EntryRoom(length);
    if (length > 0) {
        std::memcpy(image, bytes, static_cast<size_t>(length));
        copiedImageBytes_ += length;
    }
    PutHead(static_cast<size_t>(image - entry_.data()) - sizeof(TEntryHead), tag, fileNumber, value, length);
}

uint8_t* TCommitJournal::ImageRoom(int32_t length)
{
    uint8_t* room = EntryRoom(length);
    roomAt_ = static_cast<size_t>(room - entry_.data()) - sizeof(TEntryHead);
    return room;
}

int64_t TCommitJournal::KeepRoomImage(TFileHandler& file, int64_t position, int32_t length)
{
    // A read cut short by the end of the file keeps what it got.
    uint32_t fileNumber = 0;
    try {
        fileNumber = FileNumber(file);
    } catch (...) {
        DropRoom();
        throw;
    }
    entry_.resize(roomAt_ + sizeof(TEntryHead) + static_cast<size_t>(length));
    PutHead(roomAt_, ImageTag, fileNumber, position, length);
    return end_ + static_cast<int64_t>(roomAt_ + sizeof(TEntryHead));
}

void TCommitJournal::DropRoom() noexcept { entry_.resize(roomAt_); }

void TCommitJournal::Sync()
{
    if (!file_.IsOpen || entry_.empty())
        return;
    WriteWaitingEntries();
    if (forceFlush_)
        file_.Flush();
}

void TCommitJournal::WriteWaitingEntries()
{
    constexpr size_t chunk = size_t{64} << 20;
    size_t at = 0;
    try {
        for (; at < entry_.size(); at += chunk) {
            const size_t length = std::min(chunk, entry_.size() - at);
            file_.WriteAt(end_, entry_.data() + at, static_cast<int32_t>(length));
            end_ += static_cast<int64_t>(length);
        }
    } catch (...) {
        // What did not reach the file stays, at end_, for ReadImage.
        entry_.erase(entry_.begin(), entry_.begin() + static_cast<std::ptrdiff_t>(at));
        throw;
    }
    entry_.clear();
}

void TCommitJournal::KeepSize(TFileHandler& file, int64_t size) { Append(SizeTag, file, size, nullptr, 0); }

int64_t TCommitJournal::KeepImage(TFileHandler& file, int64_t position, const uint8_t* bytes, int32_t length)
{
    Append(ImageTag, file, position, bytes, length);
    return end_ + static_cast<int64_t>(entry_.size()) - length;
}

bool TCommitJournal::ReadImage(int64_t at, uint8_t* bytes, int32_t length) noexcept
{
    if (!file_.IsOpen || at < 0 || length < 0)
        return false;
    // Entries still waiting for Sync are in memory; the rest in the file.
    if (at >= end_) {
        const auto from = static_cast<size_t>(at - end_);
        if (from + static_cast<size_t>(length) > entry_.size())
            return false;
        std::memcpy(bytes, entry_.data() + from, static_cast<size_t>(length));
        return true;
    }
    try {
        return file_.ReadAt(at, bytes, length) == length;
    } catch (...) {
        return false;
    }
}

void TCommitJournal::Discard() noexcept
{
    if (!file_.IsOpen)
        return;
    try {
        file_.RemoveName();
    } catch (...) {
        // Left behind, it is ignored: the table's mark is off.
    }
    file_.Close();
    entry_.clear();
    end_ = 0;
    retired_ = false;
}

void TCommitJournal::Retire() noexcept
{
    if (!file_.IsOpen || retired_)
        return;
    if (forceFlush_)
        return Discard();
    // The entries stay until the next group writes over them: they count
    // only while the table's mark is set, which the group's end took off,
    // and the next group's mark follows its own first entries, whose
    // generation ends the journal at the first of these.
    entry_.clear();
    end_ = 0;
    retired_ = true;
}

void TCommitJournal::Abandon() noexcept
{
    retired_ = false;
    file_.Close();
    entry_.clear();
    end_ = 0;
}

bool TCommitJournal::Restore(const std::string& fileName, const std::vector<TFileHandler*>& files)
{
    TFileHandler journal;
    journal.FileName = fileName;
    if (!journal.Exists())
        return false;
    journal.Open();
    const int64_t size = journal.GetSize();
    if (size < static_cast<int64_t>(MagicSize) || size > INT32_MAX)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    journal.ReadAt(0, bytes.data(), static_cast<int32_t>(size));
    journal.Close();
    const bool version1 = std::memcmp(bytes.data(), MagicVersion1, MagicSize) == 0;
    if (!version1 && (std::memcmp(bytes.data(), Magic, MagicSize) != 0 || bytes.size() < HeaderSize))
        return false;
    uint64_t generation = 0;
    if (!version1)
        std::memcpy(&generation, bytes.data() + MagicSize, sizeof generation);
    std::vector<TEntry> entries;
    for (size_t at = version1 ? MagicSize : HeaderSize; at + sizeof(TEntryHead) <= bytes.size();) {
        TEntry entry{};
        std::memcpy(&entry.Head, bytes.data() + at, sizeof entry.Head);
        entry.At = at + sizeof entry.Head;
        TEntryHead& head = entry.Head;
        if (head.Length < 0 || entry.At + static_cast<size_t>(head.Length) > bytes.size() ||
            head.File >= files.size() || !files[head.File] || !files[head.File]->IsOpen || head.Value < 0)
            break;
        const uint32_t tag = head.Tag & 0xFFFF;
        const bool checked = version1 ? head.Tag == tag && ChecksumVersion1(head, bytes.data() + entry.At, head.Length) == head.Check
                                      : head.Tag == StampedTag(tag, generation) &&
                                            Checksum(generation, head, bytes.data() + entry.At, head.Length) == head.Check;
        if ((tag != SizeTag && tag != ImageTag) || !checked)
            break;
        head.Tag = tag;
        entries.push_back(entry);
        at = entry.At + static_cast<size_t>(head.Length);
    }
    if (entries.empty())
        return false;
    const auto put = [&](const TEntry& entry) {
        TFileHandler& file = *files[entry.Head.File];
        TPlainWrites plain(file);
        TFileAccessGuard access(file);
        file.WriteAt(entry.Head.Value, bytes.data() + entry.At, entry.Head.Length);
    };
    // The oldest image of a byte is the one that counts: last first.
    const auto headerBlock = [](const TEntry& entry) { return entry.Head.File == 0 && entry.Head.Value == 0; };
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->Head.Tag == ImageTag && !headerBlock(*it))
            put(*it);
    for (const TEntry& entry : entries) {
        if (entry.Head.Tag != SizeTag)
            continue;
        TFileHandler& file = *files[entry.Head.File];
        if (file.GetSize() <= entry.Head.Value)
            continue;
        TPlainWrites plain(file);
        TFileAccessGuard access(file);
        file.Seek(entry.Head.Value);
        try {
            file.Write(nullptr, 0);
        } catch (const ETarnEngineError&) {
            // Refused while other programs hold the file: the restored
            // headers count nothing past the old end, which stays unused
            // until appends write over it, as a rolled-back transaction's
            // would.
        }
    }
    // The data header's image takes the mark off: while it is still set, a
    // restore cut short here is run again by the next taker.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->Head.Tag == ImageTag && headerBlock(*it))
            put(*it);
    return true;
}

void TCommitJournal::Remove(const std::string& fileName) noexcept
{
    try {
        TFileHandler journal;
        journal.FileName = fileName;
        if (!journal.Exists())
            return;
        journal.Open();
        journal.RemoveName();
        journal.Close();
    } catch (...) {
        // A journal left behind counts only while the table's mark is set.
    }
}

} // namespace tarn
