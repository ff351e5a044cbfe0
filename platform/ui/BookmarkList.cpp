// The selected-records list of the data grid.
#include "platform/ui/BookmarkList.h"

#include "platform/db/DataSet.h"
#include "platform/ui/CustomDBGrid.h"

namespace tavix::ui {

using tavix::db::TBookmark;
using tavix::db::TDataSet;

// The list stays sorted by Compare, which lets Find search by halves and tell
// SetCurrentRowSelected where to insert or erase. The dataset is fetched through the grid on each
// use; without one there is no current row, and Delete and Refresh do nothing.
TDataSet* TBookmarkList::DataSet() const
{
    return grid_.LinkedDataSet();
}

void TBookmarkList::Changed()
{
    grid_.InvalidateGrid();
}

void TBookmarkList::Clear()
{
    if (list_.empty())
        return;
    list_.clear();
    Changed();
}

TBookmark TBookmarkList::CurrentRow() const
{
    TDataSet* dataSet = DataSet();
    return dataSet ? dataSet->GetBookmark() : TBookmark();
}

int TBookmarkList::Compare(const TBookmark& a, const TBookmark& b) const
{
    TDataSet* dataSet = DataSet();
    // Without a dataset the bookmarks' own ordering stands in.
    if (!dataSet)
        return a == b ? 0 : (a < b ? -1 : 1);
    int result = dataSet->CompareBookmarks(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool TBookmarkList::Find(const TBookmark& item, int& index) const
{
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        int order = Compare(list_[middle], item);
        if (order == 0) {
            index = middle;
            return true;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    // The insertion place: for an item between the second and third of three, low ends at 2.
    index = low;
    return false;
}

int TBookmarkList::IndexOf(const TBookmark& item) const
{
    int index = -1;
    // Find sets index even on a miss, so its result decides.
    return Find(item, index) ? index : -1;
}

bool TBookmarkList::CurrentRowSelected() const
{
    TBookmark current = CurrentRow();
    int index = 0;
    return !current.empty() && Find(current, index);
}

void TBookmarkList::SetCurrentRowSelected(bool value)
{
    TBookmark current = CurrentRow();
    if (current.empty())
        return;
    int index = 0;
    bool found = Find(current, index);
    // Already in the wanted state; this also keeps duplicates out.
    if (found == value)
        return;
    if (value)
        list_.insert(list_.begin() + index, std::move(current));
    else
        list_.erase(list_.begin() + index);
    Changed();
}

void TBookmarkList::Delete()
{
    TDataSet* dataSet = DataSet();
    if (!dataSet)
        return;
    // Each DisableControls needs its EnableControls, so the catch block restores the controls
    // before rethrowing.
    dataSet->DisableControls();
    try {
        // From the last, so a failure leaves the records not yet deleted selected.
        while (!list_.empty()) {
            if (dataSet->BookmarkValid(list_.back())) {
                // The record must be made current first, because the dataset's Delete takes no
                // bookmark. Bookmarks no longer valid are simply dropped.
                dataSet->GotoBookmark(list_.back());
                dataSet->Delete();
            }
            list_.pop_back();
        }
    } catch (...) {
        dataSet->EnableControls();
        Changed();
        throw;
    }
    dataSet->EnableControls();
    Changed();
}

bool TBookmarkList::Refresh()
{
    TDataSet* dataSet = DataSet();
    if (!dataSet)
        return false;
    auto size = list_.size();
    // Erasing keeps the order of the rest, so the list stays sorted.
    std::erase_if(list_, [dataSet](const TBookmark& item) { return !dataSet->BookmarkValid(item); });
    bool dropped = list_.size() != size;
    if (dropped)
        Changed();
    return dropped;
}

void TBookmarkList::LinkActive(bool)
{
    // Cleared whichever way the link changes.
    Clear();
}

} // namespace tavix::ui
