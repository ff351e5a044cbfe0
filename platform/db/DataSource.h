// The data source: the hub between one dataset and the data links of the
// controls that show it. It forwards every data event of its dataset to its
// links and reports state changes.
#pragma once

#include "platform/db/DBTypes.h"

#include <functional>
#include <vector>

namespace tavix::db {

class TDataSet;
class TDataLink;
class TField;

class TDataSource {
public:
    using TNotifyEvent = std::function<void(TDataSource& sender)>;
    using TDataChangeEvent = std::function<void(TDataSource& sender, TField* field)>;

    TDataSource() = default;
    virtual ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    TDataSet* DataSet() const { return dataSet_; }
    // Rebinding detaches from the old dataset and refreshes every link.
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // Inactive while disabled or without a dataset.
    TDataSetState State() const { return state_; }
    const std::vector<TDataLink*>& DataLinks() const { return links_; }

    TNotifyEvent OnStateChange;
    // Field is nullptr for a record move or a whole-record change.
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

    // Called by the dataset for each data event.
    virtual void DataEvent(TDataEvent event, intptr_t info);

private:
    friend class TDataLink;
    friend class TDataSet;
    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link);
    void NotifyDataLinks(TDataEvent event, intptr_t info);
    void SetState(TDataSetState value);
    // The dataset is going away: forget it without calling it.
    void DataSetDestroyed();

    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    TDataSetState state_ = TDataSetState::dsInactive;
    std::vector<TDataLink*> links_;
};

} // namespace tavix::db
