// The data grid's link to its data source: it hands the dataset's events to
// the grid and remembers whether the in-place editor holds a change that
// has not yet been written to the field.
#pragma once

#include "platform/db/DataLink.h"

namespace tavix::ui {

class TCustomDBGrid;

class TGridDataLink : public tavix::db::TDataLink {
public:
    explicit TGridDataLink(TCustomDBGrid& grid) : grid_(grid) {}

    TCustomDBGrid& Grid() const { return grid_; }
    // The editor's text differs from the field since the last UpdateData.
    bool Modified() const { return modified_; }
    void SetModified() { modified_ = true; }
    // Escape: an editor change is dropped first; without one, the record's edit is cancelled.
    void Reset();

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(tavix::db::TField* field) override;
    void UpdateData() override;
    void FocusControl(tavix::db::TField* field) override;

private:
    TCustomDBGrid& grid_;
    bool modified_ = false;
};

} // namespace tavix::ui
