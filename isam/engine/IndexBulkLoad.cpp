// The bottom-up tree builder. Pages are taken from the index file's page
// allocation, so they land on the slot's free list or at the file's end like
// any page a split would make.
#include "isam/engine/IndexBulkLoad.h"

#include "isam/base/EngineErrors.h"

namespace tarn {

namespace {

// What a parent level needs to know of a finished page: its first key, its number and how many
// index entries lie beneath it.
struct TChild {
    std::vector<uint8_t> FirstKey;
    uint32_t Page = 0;
    uint32_t Count = 0;
};

TPage* NewPageOf(TIndexFile& file, uint8_t slot, TPageKind kind)
{
    TPage* page = nullptr;
    // The page comes back pinned by GetPage, so whoever calls this owes it a ReleasePage.
    if (!file.NewPage(nullptr, slot, page) || !page)
        file.RaiseIndexError(TARN_INDEXCORRUPT);
    page->SetKind(kind);
    return page;
}

// Links `page` after `previous` on their level and lets `previous` go.
void LinkAfter(TIndexFile& file, TPage* previous, TPage* page)
{
    if (!previous)
        return;
    // The forward link can only be set now, as the next page's number is not known before it is
    // allocated; that is why the previous page stays pinned until here.
    previous->SetNextPage(page->PageNumber);
    page->SetPriorPage(previous->PageNumber);
    file.ReleasePage(previous);
}

std::vector<uint8_t> FirstKeyOf(const TPage& page)
{
    const uint8_t* key = page.EntryAddress(1);
    return std::vector<uint8_t>(key, key + page.KeyLength);
}

std::vector<TChild> LoadLeaves(TIndexFile& file, uint8_t slot, const std::vector<TIndexEntry>& entries)
{
    std::vector<TChild> level;
    TPage* previous = nullptr;
    size_t at = 0;
    try {
        while (at < entries.size()) {
            TPage* leaf = NewPageOf(file, slot, TPageKind::pkLeaf);
            LinkAfter(file, previous, leaf);
            previous = leaf;
            int32_t position = 0;
            while (at < entries.size()) {
                // Nothing here advances position, so the loop relies on InsertKeyAt to move it to
                // the new entry.
                leaf->InsertKeyAt(entries[at].Key.data(), position);
                leaf->SetValue(position, static_cast<uint32_t>(entries[at].RecordNo));
                leaf->UpdateCompression();
                // Whether an entry fits shows only after compression, so it is inserted first and
                // taken out again if the page is overfull. As at has not moved, the same entry
                // opens the next leaf.
                if (leaf->IsOverfull()) {
                    leaf->RemoveEntryAt(position);
                    leaf->UpdateCompression();
                    break;
                }
                ++at;
            }
            // A leaf that cannot hold even one entry would leave at unmoved and the outer loop
            // allocating pages forever.
            if (leaf->EntryCount == 0)
                file.RaiseIndexError(TARN_INDEXCORRUPT);
            level.push_back({FirstKeyOf(*leaf), leaf->PageNumber, leaf->EntryCount});
        }
    } catch (...) {
        // Earlier pages were released when linked, so at most this one is still pinned; it is null
        // if the first allocation failed.
        file.ReleasePage(previous);
        throw;
    }
    file.ReleasePage(previous);
    return level;
}

std::vector<TChild> LoadInnerLevel(TIndexFile& file, uint8_t slot, const std::vector<TChild>& children)
{
    std::vector<TChild> level;
    TPage* previous = nullptr;
    size_t at = 0;
    try {
        while (at < children.size()) {
            TPage* inner = NewPageOf(file, slot, TPageKind::pkInner);
            LinkAfter(file, previous, inner);
            previous = inner;
            const size_t first = at;
            int32_t position = 0;
            uint32_t count = 0;
            while (at < children.size() && position < inner->GetCapacity()) {
                inner->InsertKeyAt(children[at].FirstKey.data(), position);
                inner->SetValue(position, children[at].Page);
                if (!inner->WithoutCounts())
                    inner->SetSubtreeCount(position, children[at].Count);
                // The sum becomes this page's own count one level up: children of 40 and 35
                // entries give 75.
                count += children[at].Count;
                ++at;
            }
            if (at == first)
                file.RaiseIndexError(TARN_INDEXCORRUPT);
            level.push_back({FirstKeyOf(*inner), inner->PageNumber, count});
        }
    } catch (...) {
        file.ReleasePage(previous);
        throw;
    }
    file.ReleasePage(previous);
    return level;
}

} // namespace

void LoadSortedEntries(TIndexFile& file, uint8_t slot, const std::vector<TIndexEntry>& entries)
{
    if (entries.empty())
        return;
    std::vector<TChild> level = LoadLeaves(file, slot, entries);
    // With room for 100 children a page, 250 leaves give 3 inner pages, then 1, which ends the
    // loop.
    while (level.size() > 1)
        level = LoadInnerLevel(file, slot, level);
    TPage* root = nullptr;
    if (!file.GetPage(nullptr, slot, static_cast<int32_t>(level[0].Page), root) || !root)
        file.RaiseIndexError(TARN_INDEXCORRUPT);
    // Only now is the top page known; a tree of one leaf becomes a root leaf.
    root->SetKind(root->IsLeaf() ? TPageKind::pkRootLeaf : TPageKind::pkRootInner);
    file.ReleasePage(root);
    // Set last, so an error while building leaves the slot's root number as it was.
    file.SetRootPageNumber(slot, static_cast<int32_t>(level[0].Page));
}

} // namespace tarn
