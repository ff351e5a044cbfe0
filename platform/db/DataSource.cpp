// Forwarding of data events from a dataset to the links of its data source,
// binding with its circularity check, and the detaching of both sides when
// either goes away.
#include "platform/db/DataSource.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataLink.h"
#include "platform/db/DataSet.h"
#include "platform/db/ListenerSnapshot.h"

#include <algorithm>
#include <unordered_set>

namespace tavix::db {

TDataSource::~TDataSource()
{
    // The owner of these handlers is usually going away too.
    OnStateChange = nullptr;
    OnDataChange = nullptr;
    OnUpdateData = nullptr;
    for (TDataLink* link : TListenerSnapshot<TDataLink>(links_))
        link->SetDataSource(nullptr);
    if (dataSet_)
        dataSet_->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == dataSet_)
        return;
    if (IsLinkedTo(dataSet))
        DatabaseError(consts::SCircularDataLink, name_);
    if (dataSet_)
        dataSet_->RemoveDataSource(this);
    if (dataSet)
        dataSet->AddDataSource(this);
}

void TDataSource::SetEnabled(bool value)
{
    if (enabled_ == value)
        return;
    enabled_ = value;
    DataEvent(TDataEvent::deUpdateState, 0);
}

void TDataSource::Edit()
{
    if (autoEdit_ && state_ == TDataSetState::dsBrowse)
        dataSet_->Edit();
}

bool TDataSource::IsLinkedTo(TDataSet* dataSet) const
{
    // A chain that loops without reaching this source was made elsewhere;
    // the visited set keeps the walk finite anyway.
    std::unordered_set<const TDataSet*> visited;
    while (dataSet && visited.insert(dataSet).second) {
        TDataSource* master = dataSet->GetDataSource();
        if (!master)
            return false;
        if (master == this)
            return true;
        dataSet = master->DataSet();
    }
    return false;
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info)
{
    if (event == TDataEvent::deUpdateState) {
        SetState(dataSet_ && enabled_ ? dataSet_->State() : TDataSetState::dsInactive);
        NotifyDataLinks(event, info);
        return;
    }
    if (state_ == TDataSetState::dsInactive)
        return;
    NotifyDataLinks(event, info);
    switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
        if (OnDataChange)
            OnDataChange(*this, reinterpret_cast<TField*>(info));
        break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
        if (OnDataChange)
            OnDataChange(*this, nullptr);
        break;
    case TDataEvent::deUpdateRecord:
        if (OnUpdateData)
            OnUpdateData(*this);
        break;
    default:
        break;
    }
}

void TDataSource::AddDataLink(TDataLink* link)
{
    links_.push_back(link);
    if (dataSet_)
        dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link)
{
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
    if (dataSet_)
        dataSet_->UpdateBufferCount();
}

void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info)
{
    for (TDataLink* link : TListenerSnapshot<TDataLink>(links_))
        link->DataEvent(event, info);
}

void TDataSource::SetState(TDataSetState value)
{
    if (state_ == value)
        return;
    const TDataSetState prior = state_;
    state_ = value;
    if (OnStateChange)
        OnStateChange(*this);
    // A dataset that has just opened has data to show: the data events it
    // sent while opening found this source still inactive and went nowhere.
    if (prior == TDataSetState::dsInactive && OnDataChange)
        OnDataChange(*this, nullptr);
}

void TDataSource::DataSetDestroyed()
{
    dataSet_ = nullptr;
    DataEvent(TDataEvent::deUpdateState, 0);
}

} // namespace tavix::db
