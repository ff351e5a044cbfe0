// The data grid's selected records: bookmarks kept sorted in the dataset's
// own order, so membership is a binary search and the list walks in record
// order. Only selected records cost memory; the list survives scrolling
// because bookmarks name records, not rows on the screen.
#pragma once

#include "platform/db/DBTypes.h"

#include <vector>

namespace tavix::db {
class TDataSet;
}

namespace tavix::ui {

class TCustomDBGrid;

class TBookmarkList {
public:
    explicit TBookmarkList(TCustomDBGrid& grid) : grid_(grid) {}

    void Clear();
    int Count() const { return int(list_.size()); }
    const tavix::db::TBookmark& Items(int index) const { return list_.at(index); }
    const tavix::db::TBookmark& operator[](int index) const { return Items(index); }

    // The dataset's active record (the row being painted, while painting).
    tavix::db::TBookmark CurrentRow() const;
    bool CurrentRowSelected() const;
    void SetCurrentRowSelected(bool value);

    // Binary search: true when found; index is where it is or would go.
    bool Find(const tavix::db::TBookmark& item, int& index) const;
    int IndexOf(const tavix::db::TBookmark& item) const;
    // -1, 0 or 1 in the dataset's order.
    int Compare(const tavix::db::TBookmark& a, const tavix::db::TBookmark& b) const;
    // Deletes every selected record from the dataset, then empties the list.
    void Delete();
    // Drops bookmarks of records that no longer exist; true when any was dropped.
    bool Refresh();

private:
    friend class TCustomDBGrid;
    tavix::db::TDataSet* DataSet() const;
    // The dataset went away or changed: the bookmarks mean nothing now.
    void LinkActive(bool value);
    void Changed();

    TCustomDBGrid& grid_;
    std::vector<tavix::db::TBookmark> list_;
};

} // namespace tavix::ui
