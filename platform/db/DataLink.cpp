// A link's window onto the buffer ring and the translation of data events
// into its hooks. The window follows the active record: after every change
// it is moved just enough to keep the active record inside.
#include "platform/db/DataLink.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"

#include <algorithm>

namespace tavix::db {

TDataLink::~TDataLink()
{
    if (dataSource_)
        dataSource_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* source)
{
    if (source == dataSource_)
        return;
    if (dataSource_)
        dataSource_->RemoveDataLink(this);
    dataSource_ = source;
    if (dataSource_)
        dataSource_->AddDataLink(this);
    UpdateState();
}

TDataSet* TDataLink::DataSet() const
{
    return dataSource_ ? dataSource_->DataSet() : nullptr;
}

int TDataLink::ActiveRecord() const
{
    if (!active_)
        return 0;
    return DataSet()->ActiveRecord() - firstRecord_;
}

void TDataLink::SetActiveRecord(int value)
{
    if (active_)
        DataSet()->SetActiveRecordIndex(value + firstRecord_);
}

void TDataLink::SetBufferCount(int value)
{
    value = std::max(value, 1);
    if (value == bufferCount_)
        return;
    bufferCount_ = value;
    // An inactive link counts too: the ring must be right the moment a
    // disabled source is enabled again.
    if (TDataSet* dataSet = DataSet()) {
        dataSet->UpdateBufferCount();
        if (active_)
            UpdateRange();
    }
}

int TDataLink::RecordCount() const
{
    if (!active_)
        return 0;
    return std::clamp(DataSet()->BufferedRecordCount() - firstRecord_, 0, bufferCount_);
}

bool TDataLink::Edit()
{
    if (!readOnly_ && dataSource_)
        dataSource_->Edit();
    return editing_;
}

void TDataLink::UpdateRecord()
{
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void TDataLink::UpdateState()
{
    bool active = dataSource_ && dataSource_->State() != TDataSetState::dsInactive;
    SetActive(active);
    TDataSetState state = active ? dataSource_->State() : TDataSetState::dsInactive;
    SetEditing(state == TDataSetState::dsEdit || state == TDataSetState::dsInsert ||
               state == TDataSetState::dsSetKey);
}

void TDataLink::SetActive(bool value)
{
    if (active_ == value)
        return;
    active_ = value;
    if (active_) {
        firstRecord_ = 0;
        UpdateRange();
    }
    ActiveChanged();
}

void TDataLink::SetEditing(bool value)
{
    if (editing_ == value)
        return;
    editing_ = value;
    EditingChanged();
}

void TDataLink::UpdateRange()
{
    TDataSet* dataSet = DataSet();
    int active = dataSet->ActiveRecord();
    int lowest = std::max(active - bufferCount_ + 1, 0);
    int highest = std::max(std::min(dataSet->BufferCount() - bufferCount_, active), lowest);
    firstRecord_ = std::clamp(firstRecord_, lowest, highest);
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info)
{
    if (event == TDataEvent::deUpdateState) {
        UpdateState();
        return;
    }
    if (!active_)
        return;
    switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
        if (!updating_)
            RecordChanged(reinterpret_cast<TField*>(info));
        break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange: {
        // A scroll's info is how far the ring content moved: the window
        // first follows its records, then is clamped around the active one.
        int following = firstRecord_ + (event == TDataEvent::deDataSetScroll ? int(info) : 0);
        firstRecord_ = following;
        UpdateRange();
        if (event == TDataEvent::deDataSetScroll)
            DataSetScrolled(firstRecord_ - following);
        else if (event == TDataEvent::deDataSetChange)
            DataSetChanged();
        else
            LayoutChanged();
        break;
    }
    case TDataEvent::deUpdateRecord:
        UpdateRecord();
        break;
    case TDataEvent::deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case TDataEvent::deFocusControl:
        FocusControl(reinterpret_cast<TField*>(info));
        break;
    default:
        break;
    }
}

} // namespace tavix::db
