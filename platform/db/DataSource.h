// The data source: the hub between one dataset and the data links of the
// controls that show it. It forwards every data event of its dataset to its
// links and reports state changes; a detail dataset's master link attaches
// here too, which is why rebinding refuses a dataset that depends on it.
#pragma once

#include "platform/db/DBTypes.h"

#include <functional>
#include <string>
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

    // The component name that prefixes this source's error messages.
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    TDataSet* DataSet() const { return dataSet_; }
    // Rebinding detaches from the old dataset and refreshes every link.
    // Raises "Circular data links are not allowed." for a dataset whose
    // masters lead back to this source.
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // Whether a link's Edit may put a browsing dataset into edit state.
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool value) { autoEdit_ = value; }
    // Inactive while disabled or without a dataset.
    TDataSetState State() const { return state_; }
    const std::vector<TDataLink*>& DataLinks() const { return links_; }

    // Starts editing the dataset when AutoEdit allows and it is browsing.
    void Edit();
    // Whether the dataset, or a master of it, master of that and so on, is
    // shown through this source.
    bool IsLinkedTo(TDataSet* dataSet) const;

    TNotifyEvent OnStateChange;
    // Field is nullptr for a record move or a whole-record change.
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

    // Called by the dataset for each data event.
    virtual void DataEvent(TDataEvent event, intptr_t info);
    // A source kept only to learn which dataset it watches and when that is
    // freed does nothing with a data event while inactive, the state's own
    // aside: it may say so, and the dataset then passes it by for every step
    // instead of calling it. A source whose DataEvent does more must not.
    void SetQuietWhileInactive(bool value) { quietWhileInactive_ = value; }
    bool TakesDataEvent(TDataEvent event) const
    {
        return !quietWhileInactive_ || state_ != TDataSetState::dsInactive || event == TDataEvent::deUpdateState;
    }

private:
    friend class TDataLink;
    friend class TDataSet;
    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link);
    void NotifyDataLinks(TDataEvent event, intptr_t info);
    void SetState(TDataSetState value);
    // The dataset is going away: forget it without calling it.
    void DataSetDestroyed();

    std::string name_;
    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    bool autoEdit_ = true;
    bool quietWhileInactive_ = false;
    TDataSetState state_ = TDataSetState::dsInactive;
    std::vector<TDataLink*> links_;
};

} // namespace tavix::db
