// Keeping and restoring the before-images of a group of file writes. Only
// the bytes the files held before the group began are worth keeping: what a
// write puts beyond a file's first size goes again when the file is cut back
// to it, and bytes kept once need no second image. The images of a single
// write are read in whole blocks, so that the neighbouring writes of a
// change (the mark and the header that clears it, a record and its
// neighbour) mostly find their bytes kept already, and a read the end of the
// file cuts short tells the file's size on the way. The writes of a flush,
// known ahead, have images of the bytes they overwrite and no more: the
// journal's copying, checksums and writes grow with what a change changes,
// not with the blocks it touches.
#include "isam/base/WriteJournal.h"

#include "isam/base/FileHandler.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

// Before-images are read in blocks of this many bytes, aligned.
constexpr int64_t ImageBlock = 4096;
// The ranges a flush will write are read together where they lie at most
// this many bytes apart: a read of its own costs more than the bytes
// between. One read spans at most MaxJoinedRead bytes (a single longer range
// is read alone), so that its buffer stays small.
constexpr int64_t JoinedGap = 4096;
constexpr int64_t MaxJoinedRead = int64_t{1} << 20;
// Two ranges at most this many bytes apart are one image: an image of its
// own (a head in the journal, a place among the kept ranges, its checksum
// begun) costs about as much as copying, checksumming and writing this
// many bytes.
constexpr int64_t JoinedImageGap = 1024;

} // namespace

TWriteJournal::TSize& TWriteJournal::SizeEntry(TFileHandler& file)
{
    for (TSize& size : sizes_)
        if (size.File == &file)
            return size;
    // A sink needs the size before the first write that may grow the file.
    const int64_t known = sink_ ? file.SharedFile->GetSize() : -1;
    if (sink_)
        sink_->KeepSize(file, known);
    sizes_.push_back({&file, known});
    return sizes_.back();
}

bool TWriteJournal::AlreadyKept(TFileHandler* file, int64_t begin, int64_t end) const
{
    auto it = kept_.upper_bound({file, begin});
    if (it == kept_.begin())
        return false;
    --it;
    return it->first.first == file && it->second >= end;
}

int64_t TWriteJournal::KeptEnd(TFileHandler* file, int64_t at) const
{
    auto it = kept_.upper_bound({file, at});
    if (it == kept_.begin())
        return at;
    --it;
    return it->first.first == file && it->second > at ? it->second : at;
}

void TWriteJournal::KeepRange(TFileHandler& file, int64_t offset, int32_t count)
{
    TAbstractFile* shared = file.SharedFile;
    TSize& size = SizeEntry(file);
    // A cut keeps everything behind it, so it needs the size at once; so
    // does a write of more than a block (a commit's runs), whose image
    // would otherwise be a buffer of the whole run, allocated and read into,
    // for bytes that mostly lie past the end of the file; and so does a
    // write into the first block (the headers), whose image then comes
    // from the file's view of its first page, which shows no end of the
    // file, and whose neighbours at the end need no read to learn it.
    if (size.Size < 0 && (count == 0 || count > ImageBlock || offset < ImageBlock))
        size.Size = shared->GetSize();
    int64_t end = count == 0 ? size.Size : offset + count;
    if (size.Size >= 0)
        end = std::min(end, size.Size);
    if (offset < 0 || end <= offset || AlreadyKept(&file, offset, end))
        return;
    // A run of blocks kept one by one (pages whose images were at hand)
    // needs no image of its own where they reach.
    for (int64_t kept = KeptEnd(&file, offset); kept > offset; kept = KeptEnd(&file, offset)) {
        offset = kept;
        if (offset >= end)
            return;
        count = static_cast<int32_t>(end - offset);
    }
    // The first block's images (the header, whose image a restore puts back
    // after every other) hold that block alone: a later image of it must not
    // reach over bytes an older image of another block holds.
    if (count != 0 && offset < ImageBlock && end > ImageBlock) {
        KeepRange(file, offset, static_cast<int32_t>(ImageBlock - offset));
        KeepRange(file, ImageBlock, static_cast<int32_t>(end - ImageBlock));
        return;
    }
    // Bytes of the block before the offset may hold this group's writes
    // already; their first images, restored last, put them right.
    const int64_t from = offset / ImageBlock * ImageBlock;
    int64_t to = (end + ImageBlock - 1) / ImageBlock * ImageBlock;
    if (size.Size >= 0)
        to = std::min(to, size.Size);
    const auto length = static_cast<int32_t>(to - from);
    // The first block (a header, written at every change) needs no read.
    const bool head = from == 0 && size.Size >= to;
    const auto read = [&](uint8_t* bytes) {
        return head ? shared->ReadHead(file.OpenerId, bytes, length) : ReadImageBytes(file, from, bytes, length);
    };
    // Read where the sink keeps its images, when it offers room.
    if (uint8_t* room = sink_ ? sink_->ImageRoom(length) : nullptr) {
        int32_t got = -1;
        try {
            got = read(room);
        } catch (...) {
            sink_->DropRoom();
            throw;
        }
        if (size.Size < 0 && got >= 0 && got < to - from)
            size.Size = got > 0 ? from + got : shared->GetSize();
        if (got <= 0)
            return sink_->DropRoom();
        AddRoomImage(file, from, got);
        return;
    }
    // With a sink the bytes pass through a buffer kept for the next image.
    std::unique_ptr<uint8_t[]> owned;
    uint8_t* bytes = nullptr;
    if (sink_) {
        bytes = ReadBuffer(length);
    } else {
        owned = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(length));
        bytes = owned.get();
    }
    const int32_t got = read(bytes);
    if (got < 0)
        return;
    if (size.Size < 0 && got < to - from)
        size.Size = got > 0 ? from + got : shared->GetSize();
    if (got == 0)
        return;
    AddImage(file, from, bytes, got, std::move(owned));
    // A large run's buffer is not kept for the images of single blocks.
    if (readBufferSize_ > MaxJoinedRead) {
        readBuffer_.reset();
        readBufferSize_ = 0;
    }
}

uint8_t* TWriteJournal::ReadBuffer(int32_t length)
{
    if (readBufferSize_ < length) {
        readBuffer_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(length));
        readBufferSize_ = length;
    }
    return readBuffer_.get();
}

void TWriteJournal::AddImage(TFileHandler& file, int64_t position, const uint8_t* bytes, int32_t length,
                             std::unique_ptr<uint8_t[]> owned)
{
    TImage image{&file, position, std::move(owned), length};
    if (sink_) {
        image.Source = sink_;
        image.SourceAt = sink_->KeepImage(file, position, bytes, length);
    } else if (!image.Bytes) {
        image.Bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(length));
        std::memcpy(image.Bytes.get(), bytes, static_cast<size_t>(length));
    }
    int64_t& keptEnd = kept_[{&file, position}];
    keptEnd = std::max(keptEnd, position + length);
    images_.push_back(std::move(image));
}

void TWriteJournal::AddRoomImage(TFileHandler& file, int64_t position, int32_t length)
{
    TImage image{&file, position, nullptr, length, sink_};
    image.SourceAt = sink_->KeepRoomImage(file, position, length);
    int64_t& keptEnd = kept_[{&file, position}];
    keptEnd = std::max(keptEnd, position + length);
    images_.push_back(std::move(image));
}

int32_t TWriteJournal::ReadRun(TFileHandler& file, int64_t from, int32_t length, uint8_t*& bytes, bool fresh)
{
    if (uint8_t* room = sink_ ? sink_->ImageRoom(length) : nullptr) {
        int32_t got = -1;
        try {
            got = ReadImageBytes(file, from, room, length);
        } catch (...) {
            sink_->DropRoom();
            throw;
        }
        if (got <= 0) {
            sink_->DropRoom();
            return got;
        }
        if (fresh)
            NoteFresh(file, from, room, got);
        AddRoomImage(file, from, got);
        bytes = nullptr;
        return got;
    }
    bytes = ReadBuffer(length);
    const int32_t got = ReadImageBytes(file, from, bytes, length);
    if (fresh)
        NoteFresh(file, from, bytes, got);
    return got;
}

int32_t TWriteJournal::ReadImageBytes(TFileHandler& file, int64_t from, uint8_t* bytes, int32_t length)
{
    int64_t begin = from;
    int64_t end = from + length;
    if (held_) {
        // Held runs may meet end to end (a walk's last two): each pass
        // takes what one of them covers at either end of what is left.
        for (bool took = true; took && begin < end;) {
            took = false;
            for (const THeldBytes& run : *held_) {
                const int64_t runEnd = run.Offset + run.Length;
                if (run.Offset <= begin && runEnd > begin) {
                    const int64_t to = std::min(runEnd, end);
                    std::memcpy(bytes + (begin - from), run.Bytes + (begin - run.Offset), static_cast<size_t>(to - begin));
                    begin = to;
                    took = true;
                } else if (run.Offset < end && runEnd >= end && run.Offset > begin) {
                    std::memcpy(bytes + (run.Offset - from), run.Bytes, static_cast<size_t>(end - run.Offset));
                    end = run.Offset;
                    took = true;
                }
            }
        }
    }
    if (begin >= end)
        return length;
    TAbstractFile* shared = file.SharedFile;
    ++file.ImageReads;
    const auto middle = static_cast<int32_t>(end - begin);
    const int32_t got = shared->ReadAt(file.OpenerId, begin, bytes + (begin - from), middle);
    if (got == middle)
        return length;
    // Short: the file ends inside the part read, so held bytes past it
    // cannot be; the whole range is read as it stands.
    if (begin == from && end == from + length)
        return got;
    ++file.ImageReads;
    return shared->ReadAt(file.OpenerId, from, bytes, length);
}

uint8_t* TJournalSink::ImageRoom(int32_t) { return nullptr; }

int64_t TJournalSink::KeepRoomImage(TFileHandler&, int64_t, int32_t) { return 0; }

void TWriteJournal::Keep(TFileHandler& file, int32_t count)
{
    TAbstractFile* shared = file.SharedFile;
    if (!shared)
        return;
    if (sink_)
        sink_->Begin();
    TSectionGuard guard(shared->Lock);
    const int64_t position = shared->Seek(file.OpenerId, 1, 0);
    if (!fresh_.empty())
        ForgetFresh(file, position, count);
    KeepRange(file, position, count);
    // A disk file reads at an offset without moving; a memory file's read
    // moved the position that the caller's write is about to use.
    if (shared->IsMemoryFile())
        shared->Seek(file.OpenerId, 0, position);
    if (sink_)
        sink_->Sync();
}

void TWriteJournal::KeepAt(TFileHandler& file, int64_t offset, int32_t count)
{
    TAbstractFile* shared = file.SharedFile;
    if (!shared || count <= 0)
        return;
    if (!fresh_.empty())
        ForgetFresh(file, offset, count);
    if (sink_)
        sink_->Begin();
    {
        TSectionGuard guard(shared->Lock);
        KeepRange(file, offset, count);
    }
    if (sink_)
        sink_->Sync();
}

void TWriteJournal::KeepAhead(TFileHandler& file, std::vector<std::pair<int64_t, int32_t>>& ranges, bool fresh)
{
    TAbstractFile* shared = file.SharedFile;
    if (!shared || ranges.empty())
        return;
    if (sink_)
        sink_->Begin();
    TSectionGuard guard(shared->Lock);
    TSize& size = SizeEntry(file);
    if (size.Size < 0)
        size.Size = shared->GetSize();
    // A flush's ranges mostly come in order already.
    if (!std::is_sorted(ranges.begin(), ranges.end()))
        std::sort(ranges.begin(), ranges.end());
    // The kept ranges are walked once beside the sorted ranges: reach is
    // the furthest end of those that start at or before the range.
    auto next = kept_.upper_bound({&file, ranges.front().first});
    int64_t reach = KeptEnd(&file, ranges.front().first);
    const auto keptEnd = [&](int64_t at) {
        for (; next != kept_.end() && next->first.first == &file && next->first.second <= at; ++next)
            reach = std::max(reach, next->second);
        return std::max(reach, at);
    };
    // The images: the ranges joined across small gaps, without the bytes
    // past the group's first size (they go with the cut back to it) and
    // without those kept already.
    std::vector<std::pair<int64_t, int64_t>> images;
    // Whether an image holds bytes between its ranges: only those are worth
    // keeping fresh for the flush's joined writes.
    std::vector<bool> gapped;
    for (const auto& [offset, length] : ranges) {
        int64_t from = offset;
        const int64_t to = std::min(offset + int64_t{length}, size.Size);
        for (int64_t kept = keptEnd(from); kept > from; kept = keptEnd(from))
            from = kept;
        if (to <= from)
            continue;
        if (!images.empty() && from <= images.back().second + JoinedImageGap &&
            to - images.back().first <= MaxJoinedRead) {
            if (from > images.back().second)
                gapped.back() = true;
            images.back().second = std::max(images.back().second, to);
            continue;
        }
        gapped.push_back(false);
        if (!images.empty())
            from = std::max(from, images.back().second);
        if (to > from)
            images.emplace_back(from, to);
        else
            gapped.pop_back();
    }
    for (size_t first = 0; first < images.size();) {
        // The first block keeps its own rule (KeepRange's).
        if (images[first].first < ImageBlock) {
            KeepRange(file, images[first].first, static_cast<int32_t>(images[first].second - images[first].first));
            ++first;
            continue;
        }
        size_t end = first + 1;
        while (end < images.size() && images[end].first <= images[end - 1].second + JoinedGap &&
               images[end].second - images[first].first <= MaxJoinedRead)
            ++end;
        const int64_t from = images[first].first;
        const auto length = static_cast<int32_t>(images[end - 1].second - from);
        // A read of one image goes where the sink keeps it: no copy.
        if (end == first + 1) {
            uint8_t* bytes = nullptr;
            const int32_t got = ReadRun(file, from, length, bytes, fresh && gapped[first]);
            if (bytes && got > 0)
                AddImage(file, from, bytes, got, nullptr);
            first = end;
            continue;
        }
        uint8_t* bytes = ReadBuffer(length);
        const int32_t got = ReadImageBytes(file, from, bytes, length);
        if (fresh)
            NoteFresh(file, from, bytes, got);
        for (; first < end; ++first) {
            const int64_t to = std::min(images[first].second, from + got);
            if (to > images[first].first)
                AddImage(file, images[first].first, bytes + (images[first].first - from),
                         static_cast<int32_t>(to - images[first].first), nullptr);
        }
    }
    // A large range's buffer is not kept for the images of single blocks.
    if (readBufferSize_ > MaxJoinedRead) {
        readBuffer_.reset();
        readBufferSize_ = 0;
    }
}

void TWriteJournal::KeepAhead(TFileHandler& file, std::vector<std::pair<int64_t, int32_t>>& ranges,
                              const std::vector<THeldBytes>& held, bool fresh)
{
    held_ = held.empty() ? nullptr : &held;
    try {
        KeepAhead(file, ranges, fresh);
    } catch (...) {
        held_ = nullptr;
        throw;
    }
    held_ = nullptr;
}

void TWriteJournal::KeepChanged(TFileHandler& file, std::vector<std::pair<int64_t, int32_t>>& ranges)
{
    KeepAhead(file, ranges);
    if (sink_)
        sink_->Sync();
}

void TWriteJournal::KeepKnown(TFileHandler& file, int64_t offset, const uint8_t* bytes, int32_t count)
{
    TAbstractFile* shared = file.SharedFile;
    if (!shared || count <= 0)
        return;
    // The header block keeps its own rule (its image holds that block
    // alone and comes from the file's view of it); pages known whole only.
    if (offset < ImageBlock || offset % ImageBlock != 0 || count % ImageBlock != 0) {
        std::vector<std::pair<int64_t, int32_t>> range{{offset, count}};
        return KeepAhead(file, range);
    }
    if (sink_)
        sink_->Begin();
    TSectionGuard guard(shared->Lock);
    TSize& size = SizeEntry(file);
    if (size.Size < 0)
        size.Size = shared->GetSize();
    // Bytes past the group's first size go with the cut back to it.
    const int64_t end = std::min(offset + count, size.Size);
    if (end <= offset || AlreadyKept(&file, offset, end))
        return;
    AddImage(file, offset, bytes, static_cast<int32_t>(end - offset), nullptr);
}

bool TWriteJournal::Undo()
{
    bool whole = true;
    std::unique_ptr<uint8_t[]> fetched;
    int32_t fetchedSize = 0;
    for (auto it = images_.rbegin(); it != images_.rend(); ++it) {
        TAbstractFile* shared = it->File->SharedFile;
        if (!shared) {
            whole = false;
            continue;
        }
        const uint8_t* bytes = it->Bytes.get();
        if (it->Source) {
            if (fetchedSize < it->Length) {
                fetched = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(it->Length));
                fetchedSize = it->Length;
            }
            if (!it->Source->ReadImage(it->SourceAt, fetched.get(), it->Length)) {
                whole = false;
                continue;
            }
            bytes = fetched.get();
        }
        whole = shared->WriteAt(it->File->OpenerId, it->Position, bytes, it->Length) == it->Length && whole;
    }
    for (const TSize& size : sizes_) {
        TAbstractFile* shared = size.File->SharedFile;
        if (!shared) {
            whole = false;
            continue;
        }
        // Unknown, the size never changed: every write lay inside it.
        if (size.Size < 0)
            continue;
        TSectionGuard guard(shared->Lock);
        if (shared->GetSize() > size.Size)
            whole = shared->Seek(size.File->OpenerId, 0, size.Size) == size.Size &&
                    shared->Write(size.File->OpenerId, nullptr, 0) == 0 && whole;
    }
    Clear();
    return whole;
}

void TWriteJournal::NoteFresh(const TFileHandler& file, int64_t offset, const uint8_t* bytes, int32_t length)
{
    if (length > 0)
        fresh_.push_back({&file, offset, std::vector<uint8_t>(bytes, bytes + length)});
}

bool TWriteJournal::CopyFresh(const TFileHandler& file, int64_t offset, uint8_t* into, int32_t length) const
{
    for (const TFresh& fresh : fresh_)
        if (fresh.File == &file && fresh.Offset <= offset &&
            offset + length <= fresh.Offset + static_cast<int64_t>(fresh.Bytes.size())) {
            std::memcpy(into, fresh.Bytes.data() + (offset - fresh.Offset), static_cast<size_t>(length));
            return true;
        }
    return false;
}

void TWriteJournal::ForgetFresh(const TFileHandler& file, int64_t offset, int64_t length)
{
    const int64_t end = length > 0 ? offset + length : INT64_MAX;
    std::erase_if(fresh_, [&](const TFresh& fresh) {
        return fresh.File == &file && fresh.Offset < end &&
               offset < fresh.Offset + static_cast<int64_t>(fresh.Bytes.size());
    });
}

void TWriteJournal::Clear()
{
    images_.clear();
    sizes_.clear();
    kept_.clear();
}

} // namespace tarn
