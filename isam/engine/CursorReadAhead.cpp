// Reading ahead in index order the records a reader has said it will read
// (EntriesAhead, KeyTiesAhead): entries with equal keys name records spread
// all over the file, and a step reads each of them on its own, with its own
// looks at the headers. Read as a set they come in file order, neighbours
// in one transfer, under one look.
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"
#include "isam/engine/IndexPage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarn {

void TDataCursor::ReadEntriesAhead(uint32_t recordNumber, int direction)
{
    if (IsRemote() || IsRecordOrder())
        return;
    TDataFile& data = Table->DataFile();
    TIndexFile& index = Table->IndexFile();
    if (data.PeekCachedRecord(static_cast<int32_t>(recordNumber)) || StepHint.Page == 0 ||
        StepHint.Value != recordNumber || StepHint.Generation != index.Generation() ||
        StepHint.IndexSlot != IndexNumber)
        return;
    TPage* page = nullptr;
    if (!index.GetPage(nullptr, IndexNumber, static_cast<int32_t>(StepHint.Page), page) || !page)
        return;
    std::vector<int32_t> numbers{static_cast<int32_t>(recordNumber)};
    if (page->IsLeaf() && StepHint.Slot >= 1 && StepHint.Slot <= page->EntryCount) {
        // A leaf holds the entries of one page only: what lies beyond it is
        // read by the step that reaches it. The same key bytes (the record
        // id that ends a key of a non-unique index left out) are the same
        // key under any order; a range ends between two different keys, so
        // ties of an entry inside it are inside it too.
        const size_t keyBytes = page->KeyLength - RecordIdTail(page->KeyLength, page->Unique != 0);
        const uint8_t* last = page->EntryAddress(StepHint.Slot);
        const bool tiesBefore = CurrentKey.size() >= keyBytes && std::memcmp(CurrentKey.data(), last, keyBytes) == 0;
        const bool ties = KeyTiesAhead && (EntriesAhead > 0 || tiesBefore);
        const int32_t limit = std::max(1, data.CacheLimit() / 2);
        int32_t wanted = EntriesAhead - 1;
        for (int32_t slot = StepHint.Slot + direction;
             slot >= 1 && slot <= page->EntryCount && static_cast<int32_t>(numbers.size()) < limit;
             slot += direction) {
            const uint8_t* entry = page->EntryAddress(slot);
            if (wanted <= 0 && !(ties && std::memcmp(entry, last, keyBytes) == 0))
                break;
            const int32_t number = static_cast<int32_t>(page->GetValue(slot));
            if (!Visible(number))
                continue;
            --wanted;
            numbers.push_back(number);
            last = entry;
        }
    }
    index.ReleasePage(page);
    if (numbers.size() < 2)
        return;
    // Another opener's change met on the way: the entry may be stale, and
    // the step starts again as a failed record read makes it.
    if (!data.ReadRecordSet(this, std::move(numbers)))
        throw ETreeChanged{};
}

} // namespace tarn
