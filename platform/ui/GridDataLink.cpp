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
    // A change that leaves the record out of editing (a cancel from the
    // navigator or the program) drops what the editor held: it shows the
    // field again instead of the cancelled text.
    if (!Editing())
        modified_ = false;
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
