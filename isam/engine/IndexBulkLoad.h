// Builds an index tree at once from entries already in key order, for an
// index made anew from the records rather than grown key by key: leaves
// filled and linked left to right, then inner levels of first keys and
// subtree counts up to a single root.
#pragma once

#include "isam/engine/IndexFile.h"

#include <cstdint>
#include <vector>

namespace tarn {

struct TIndexEntry {
    std::vector<uint8_t> Key; // the slot's KeyLength bytes
    int32_t RecordNo = 0;
};

// The slot must have no tree; its root page number is set (0 stays for no
// entries).
void LoadSortedEntries(TIndexFile& file, uint8_t slot, const std::vector<TIndexEntry>& entries);

} // namespace tarn
