// The data grid's link: data events become the grid's layout, scroll and
// record updates.
#include "platform/ui/GridDataLink.h"

#include "platform/db/DataSet.h"
#include "platform/ui/CustomDBGrid.h"

namespace tavix::ui {

void TGridDataLink::Reset()
{
    if (modified_)
        RecordChanged(nullptr);
    else if (DataSet())
        DataSet()->Cancel();
}

void TGridDataLink::ActiveChanged()
{
    modified_ = false;
    grid_.LinkActive(Active());
}

void TGridDataLink::DataSetChanged()
{
    grid_.DataChanged();
}

void TGridDataLink::DataSetScrolled(int distance)
{
    grid_.Scroll(distance);
}

void TGridDataLink::EditingChanged()
{
    grid_.EditingChanged();
}

void TGridDataLink::LayoutChanged()
{
    grid_.LayoutChanged();
}

void TGridDataLink::RecordChanged(tavix::db::TField* field)
{
    grid_.RecordChanged(field);
    modified_ = false;
}

void TGridDataLink::UpdateData()
{
    if (modified_)
        grid_.UpdateData();
    modified_ = false;
}

void TGridDataLink::FocusControl(tavix::db::TField* field)
{
    grid_.FocusFieldControl(field);
}

} // namespace tavix::ui
