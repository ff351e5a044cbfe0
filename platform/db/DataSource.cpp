// Forwarding of data events from a dataset to the links of its data source.
#include "platform/db/DataSource.h"

#include "platform/db/DataLink.h"
#include "platform/db/DataSet.h"

#include <algorithm>

namespace tavix::db {

TDataSource::~TDataSource()
{
    for (TDataLink* link : std::vector<TDataLink*>(links_))
        link->SetDataSource(nullptr);
    if (dataSet_)
        dataSet_->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == dataSet_)
        return;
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
    for (TDataLink* link : std::vector<TDataLink*>(links_))
        link->DataEvent(event, info);
}

void TDataSource::SetState(TDataSetState value)
{
    if (state_ == value)
        return;
    state_ = value;
    if (OnStateChange)
        OnStateChange(*this);
}

void TDataSource::DataSetDestroyed()
{
    dataSet_ = nullptr;
    DataEvent(TDataEvent::deUpdateState, 0);
}

} // namespace tavix::db
