// Sheets in memory first, then appended to the spill file and read back by
// position, so a long report does not hold all its pages in memory.
#include "report/emf/SheetStore.h"

#include "platform/sys/Exception.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tavix::report::emf {

// Keeps each sheet either as a byte vector or as an offset and size in one spill file, and gives
// it back by index. Add chooses the place, and Read follows what the sheet's entry says, so
// callers see no difference. Clear returns the store to its empty state, after which earlier
// indexes no longer hold.
TSheetStore::TSheetStore(std::size_t memoryLimit, std::string folder)
    : memoryLimit_(memoryLimit), folder_(std::move(folder)) {}

std::size_t TSheetStore::Add(const std::vector<std::uint8_t>& bytes) {
    TSheet sheet;
    // Once a spill file exists, later sheets go there too, however small. With a limit of 100,
    // sheets of 60, 50 and 10 bytes leave only the first in memory.
    if (!spill_ && memoryUsed_ + bytes.size() <= memoryLimit_) {
        sheet.Bytes = bytes;
        memoryUsed_ += bytes.size();
    } else {
        if (!spill_)
            spill_ = std::make_unique<sys::TempFile>(folder_, "KVRsheets-", ".tmp");
        // Written at its own place, so that a failed write leaves no gap before the next sheet.
        std::size_t done = 0;
        while (done < bytes.size()) {
            // pwrite may take only part of the bytes, so the loop goes on from done.
            const ssize_t put = ::pwrite(spill_->Fd(), bytes.data() + done, bytes.size() - done,
                                         static_cast<off_t>(spillEnd_ + done));
            if (put < 0 && errno == EINTR)
                continue;
            // Zero counts as failure too, or the loop might never end.
            if (put <= 0)
                throw sys::Exception("Cannot write a sheet to " + spill_->Path() + ": " +
                                     (put < 0 ? std::strerror(errno) : "nothing written"));
            done += static_cast<std::size_t>(put);
        }
        sheet.Spilled = true;
        sheet.Offset = spillEnd_;
        sheet.Size = bytes.size();
        // Moved only after the whole sheet is written, so a retry overwrites the partial bytes.
        spillEnd_ += bytes.size();
    }
    sheets_.push_back(std::move(sheet));
    return sheets_.size() - 1;
}

std::vector<std::uint8_t> TSheetStore::Read(std::size_t index) const {
    // An index out of range raises std::out_of_range here.
    const TSheet& sheet = sheets_.at(index);
    if (!sheet.Spilled)
        return sheet.Bytes;
    std::vector<std::uint8_t> bytes(sheet.Size);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(spill_->Fd(), bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(sheet.Offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the recorded size.
        if (got <= 0)
            throw sys::Exception("Cannot read sheet " + std::to_string(index) + " from " + spill_->Path() + ": " +
                                 (got < 0 ? std::strerror(errno) : "file cut short"));
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

void TSheetStore::Clear() {
    sheets_.clear();
    spill_.reset();
    memoryUsed_ = 0;
    // The next spill starts a new file, so its offsets must begin at zero again.
    spillEnd_ = 0;
}

} // namespace tavix::report::emf
