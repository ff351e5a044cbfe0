// A list of strings with an integer or pointer-sized object per item, kept in
// order by a comparison that descendants choose: the engine's small stand-in
// for the class library's string list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    virtual ~TStringList() = default;

    int Count() const { return static_cast<int>(Items.size()); }
    const std::string& Strings(int index) const;
    void SetString(int index, const std::string& text);
    intptr_t Objects(int index) const;
    void SetObject(int index, intptr_t object);
    int Capacity() const { return static_cast<int>(Items.capacity()); }
    void SetCapacity(int capacity);

    // On a sorted list Add inserts in order: an equal item already there is
    // kept (dupIgnore, its index returned), added before (dupAccept) or
    // refused with an exception (dupError).
    int Add(const std::string& text) { return AddObject(text, 0); }
    int AddObject(const std::string& text, intptr_t object);
    // Inserting at a given place is the caller's promise to keep a sorted
    // list in order.
    void Insert(int index, const std::string& text) { InsertObject(index, text, 0); }
    void InsertObject(int index, const std::string& text, intptr_t object);
    void Delete(int index);
    void Clear() { Items.clear(); }
    int IndexOf(const std::string& text);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates = TDuplicates::dupIgnore;

    // Binary search of a sorted list: whether an equal item exists; index is
    // set to it (with duplicates accepted, to the first of the equal items)
    // or to where the text would be inserted.
    virtual bool Find(const std::string& text, int& index);
    virtual void Sort();

protected:
    // The order of the list; by default byte order after upper-casing.
    virtual int CompareStrings(const std::string& a, const std::string& b) const;
    // The binary search of Find over [first, Count) with a comparison of an
    // item against the text.
    template <typename Compare>
    bool Search(int first, int& index, Compare compare) const;

private:
    struct TItem {
        std::string Text;
        intptr_t Object;
    };
    void CheckIndex(int index, bool forInsert = false) const;

    std::vector<TItem> Items;
    bool sorted_ = false;
};

template <typename Compare>
bool TStringList::Search(int first, int& index, Compare compare) const
{
    bool found = false;
    int low = first;
    int high = Count() - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int result = compare(Items[middle].Text);
        if (result < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (result == 0) {
                found = true;
                if (Duplicates != TDuplicates::dupAccept)
                    low = middle;
            }
        }
    }
    index = low;
    return found;
}

} // namespace tarn
