// The index file's counts held against the data file when a table is first
// opened. The header's checks see only the header: an index file copied from
// another table of the same layout passes them, and the walks would then
// give that table's rows, or too few of this one's, without an error. The
// roots' subtree counts say how many entries each tree holds at the cost of
// one page per index.
#include "isam/engine/IndexFile.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/IndexPage.h"

#include <algorithm>

namespace tarn {

namespace {

// The entries of the tree rooted at root, or -1 when its root does not say
// (an inner root of an index that keeps no counts).
int64_t EntriesOf(TIndexFile& file, uint8_t slot, int32_t root)
{
    if (root == 0)
        return 0;
    TPage* page = nullptr;
    if (!file.GetPage(nullptr, slot, root, page) || !page)
        return -1;
    const TIndexDescriptor& descriptor = file.Header().Descriptors[slot];
    int64_t entries = -1;
    if (page->IsLeaf())
        entries = page->EntryCount;
    else if (page->IsInner() && descriptor.NoCounts == 0 && slot != TextIndexSlot)
        entries = page->SumCounts();
    const bool isTreePage = page->IsLeaf() || page->IsInner();
    file.ReleasePage(page);
    if (!isTreePage)
        file.RaiseIndexError(TARN_HEADERCORRUPT);
    return entries;
}

} // namespace

void TIndexFile::CheckCounts(int32_t physicalRecords)
{
    const int32_t active = header_.RecordCount;
    if (active < 0 || active > physicalRecords)
        RaiseIndexError(TARN_HEADERCORRUPT);
    const auto agrees = [this](uint8_t slot, int64_t expected) {
        const int64_t entries = EntriesOf(*this, slot, header_.Descriptors[slot].RootPage);
        return entries < 0 || entries == expected;
    };
    if (!agrees(DeletedIndexSlot, physicalRecords))
        RaiseIndexError(TARN_HEADERCORRUPT);
    const int count = std::min<int>(header_.SecondaryIndexCount, MaxSecondaryIndexes);
    for (int slot = header_.NoPrimaryKey ? 1 : 0; slot <= count; ++slot)
        if (!agrees(static_cast<uint8_t>(slot), active))
            RaiseIndexError(TARN_HEADERCORRUPT);
}

} // namespace tarn
