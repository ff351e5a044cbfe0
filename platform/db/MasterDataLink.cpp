// When a master link tells its detail dataset to follow, and when to let go.
#include "platform/db/MasterDataLink.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"

#include <algorithm>

namespace tavix::db {

void TMasterDataLink::SetFieldNames(const std::string& names)
{
    if (names == fieldNames_)
        return;
    fieldNames_ = names;
    ActiveChanged();
}

void TMasterDataLink::ActiveChanged()
{
    fields_.clear();
    // An empty list would name every field of the master.
    if (Active() && !fieldNames_.empty())
        fields_ = DataSet()->GetFieldList(fieldNames_);
    if (!dataSet_->Active())
        return;
    if (Active() && !fields_.empty())
        Notify(OnMasterChange);
    else
        Notify(OnMasterDisable);
}

void TMasterDataLink::CheckBrowseMode()
{
    if (dataSet_->Active())
        dataSet_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field)
{
    if (DataSource()->State() == TDataSetState::dsSetKey || !dataSet_->Active() || fields_.empty())
        return;
    if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end())
        return;
    Notify(OnMasterChange);
}

void TMasterDataLink::Notify(const TNotifyEvent& event)
{
    if (event)
        event(*this);
}

} // namespace tavix::db
