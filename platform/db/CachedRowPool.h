// The memory of the in-memory dataset's rows: blocks carved from slabs, with
// a free list per block size for rows deleted or rewritten at another size
// (kept in the freed blocks themselves, so that dropping a million rows
// builds no list of a million entries); the slabs go back to the system
// when the last row does. The first slabs are small heap blocks; a result
// that outgrows them takes whole page blocks, which arrive present, so its
// rows cost no page fault each.
#pragma once

#include "platform/db/CachedDataSet.h"
#include "platform/sys/PageMemory.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace tavix::db {

class TCachedDataSet::RowPool {
public:
    // Row blocks are whole multiples of this, so that each stays aligned
    // for the blob values that follow its header.
    static constexpr size_t Granule = alignof(Row);

    ~RowPool() { Release(); }

    // A block of `bytes` (a multiple of Granule), not cleared.
    void* Take(size_t bytes)
    {
        ++live_;
        const size_t sizeClass = bytes / Granule;
        if (sizeClass < free_.size() && free_[sizeClass]) {
            FreeBlock* block = free_[sizeClass];
            free_[sizeClass] = block->next;
            return block;
        }
        if (slabs_.empty() || capacity_ - used_ < bytes)
            AddSlab(bytes);
        void* block = slabs_.back().memory + used_;
        used_ += bytes;
        return block;
    }
    void Give(void* block, size_t bytes)
    {
        if (--live_ == 0) {
            Release();
            return;
        }
        const size_t sizeClass = bytes / Granule;
        if (sizeClass >= free_.size())
            free_.resize(sizeClass + 1, nullptr);
        free_[sizeClass] = new (block) FreeBlock{free_[sizeClass]};
    }
    // Whether these are all the blocks taken: then they go back together.
    bool AllTaken(size_t count) const { return count == live_; }
    void GiveAll()
    {
        live_ = 0;
        Release();
    }

private:
    static constexpr size_t HeapSlabBytes = size_t(64) << 10;
    static constexpr size_t HeapSlabs = 8;
    struct Slab {
        std::byte* memory;
        bool mapped;
    };
    // A block on a free list; every block is at least a row header.
    struct FreeBlock {
        FreeBlock* next;
    };
    static_assert(sizeof(FreeBlock) <= sizeof(Row) && alignof(FreeBlock) <= alignof(Row));
    // The rest of the current slab is left unused: at most one row's size.
    void AddSlab(size_t bytes)
    {
        if (slabs_.size() >= HeapSlabs && bytes <= tavix::sys::PageBlockBytes / 64) {
            if (void* block = tavix::sys::AllocatePageBlock()) {
                slabs_.push_back({static_cast<std::byte*>(block), true});
                capacity_ = tavix::sys::PageBlockBytes;
                used_ = 0;
                return;
            }
        }
        const size_t slabBytes = std::max(HeapSlabBytes, bytes);
        slabs_.push_back({new std::byte[slabBytes], false});
        capacity_ = slabBytes;
        used_ = 0;
    }
    void Release()
    {
        for (const Slab& slab : slabs_) {
            if (slab.mapped)
                tavix::sys::FreePageBlock(slab.memory);
            else
                delete[] slab.memory;
        }
        slabs_.clear();
        free_.clear();
        used_ = 0;
        capacity_ = 0;
    }

    size_t live_ = 0;
    size_t used_ = 0;
    size_t capacity_ = 0;
    std::vector<Slab> slabs_;
    std::vector<FreeBlock*> free_; // by size in granules
};

} // namespace tavix::db
