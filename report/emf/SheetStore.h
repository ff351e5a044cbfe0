// Where a report keeps its sheets: as byte streams in memory up to a limit,
// and beyond it in one exclusively created temporary file that goes away
// with the store.
#pragma once

#include "platform/sys/TempFiles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavix::report::emf {

class TSheetStore {
public:
    static constexpr std::size_t kDefaultMemoryLimit = 64u << 20;

    explicit TSheetStore(std::size_t memoryLimit = kDefaultMemoryLimit, std::string folder = sys::TempDirectory());

    // Appends a sheet; returns its index.
    std::size_t Add(const std::vector<std::uint8_t>& bytes);
    std::size_t Count() const { return sheets_.size(); }
    // Raises sys::Exception when a spilled sheet cannot be read back whole.
    std::vector<std::uint8_t> Read(std::size_t index) const;
    std::size_t MemoryUsed() const { return memoryUsed_; }
    // The spill file, empty while every sheet is in memory.
    std::string SpillPath() const { return spill_ ? spill_->Path() : std::string(); }
    // Drops every sheet and removes the spill file.
    void Clear();

private:
    struct TSheet {
        std::vector<std::uint8_t> Bytes;  // in memory when not spilled
        bool Spilled = false;
        std::uint64_t Offset = 0, Size = 0;
    };

    std::size_t memoryLimit_;
    std::string folder_;
    std::size_t memoryUsed_ = 0;
    std::uint64_t spillEnd_ = 0;
    std::unique_ptr<sys::TempFile> spill_;
    std::vector<TSheet> sheets_;
};

} // namespace tavix::report::emf
