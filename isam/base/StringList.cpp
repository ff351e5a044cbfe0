// The string list's storage, ordered insertion and searches.
#include "isam/base/StringList.h"

#include "isam/base/LocaleCompare.h"
#include "platform/sys/Exception.h"

#include <algorithm>

namespace tarn {

const std::string& TStringList::Strings(int index) const
{
    CheckIndex(index);
    return Items[index].Text;
}

// The new text stays at its index even on a sorted list. The caller must keep it in order, as
// Find's binary search relies on that.
void TStringList::SetString(int index, const std::string& text)
{
    CheckIndex(index);
    Items[index].Text = text;
}

intptr_t TStringList::Objects(int index) const
{
    CheckIndex(index);
    return Items[index].Object;
}

void TStringList::SetObject(int index, intptr_t object)
{
    CheckIndex(index);
    Items[index].Object = object;
}

void TStringList::SetCapacity(int capacity)
{
    // A capacity not above Count(), negatives included, is ignored, so the cast to size_t is never
    // given a negative number.
    if (capacity > Count())
        Items.reserve(static_cast<size_t>(capacity));
}

int TStringList::AddObject(const std::string& text, intptr_t object)
{
    // Count() is the place for an append; on a sorted list Find overwrites it with the equal
    // item's index or the insertion point. With dupAccept a found item falls through to the
    // insertion, ahead of its equals.
    int index = Count();
    if (sorted_ && Find(text, index)) {
        if (Duplicates == TDuplicates::dupIgnore)
            return index;
        if (Duplicates == TDuplicates::dupError)
            throw tavix::sys::Exception("String list does not allow duplicates");
    }
    InsertObject(index, text, object);
    return index;
}

void TStringList::InsertObject(int index, const std::string& text, intptr_t object)
{
    CheckIndex(index, true);
    Items.insert(Items.begin() + index, TItem{text, object});
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    Items.erase(Items.begin() + index);
}

int TStringList::IndexOf(const std::string& text)
{
    if (sorted_) {
        int index = 0;
        return Find(text, index) ? index : -1;
    }
    // The unsorted scan uses the same CompareStrings as the sorted search, so both agree on what
    // counts as equal; here the first match wins.
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(Items[i].Text, text) == 0)
            return i;
    return -1;
}

void TStringList::SetSorted(bool sorted)
{
    // Sorts only when the flag goes from off to on; switching it off leaves the items in their
    // present order.
    if (sorted && !sorted_)
        Sort();
    sorted_ = sorted;
}

bool TStringList::Find(const std::string& text, int& index)
{
    // The lambda compares item against text, so a negative result sends Search to the right. With
    // dupAccept, looking for B in A, B, B, C hits index 1, goes on left, rejects A and ends at
    // index 1.
    return Search(0, index, [this, &text](const std::string& item) { return CompareStrings(item, text); });
}

void TStringList::Sort()
{
    // Stable: items that compare equal keep the order they were added in.
    std::stable_sort(Items.begin(), Items.end(),
                     [this](const TItem& a, const TItem& b) { return CompareStrings(a.Text, b.Text) < 0; });
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const
{
    return static_cast<int>(CompareTextWithLocale(0, 0, a.c_str(), b.c_str(), 0, true));
}

void TStringList::CheckIndex(int index, bool forInsert) const
{
    // Count() itself is valid only for inserting: with 3 items, index 3 appends but cannot be
    // read.
    if (index < 0 || index > Count() || (index == Count() && !forInsert))
        throw tavix::sys::Exception("List index out of bounds (" + std::to_string(index) + ")");
}

} // namespace tarn
