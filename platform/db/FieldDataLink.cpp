// A single-field control's link: field lookup on activation and layout
// changes, change reports filtered to its own field, and the write-back.
#include "platform/db/FieldDataLink.h"

#include "platform/db/DataSet.h"

namespace tavix::db {

void TFieldDataLink::SetFieldName(const std::string& name)
{
    if (name == fieldName_)
        return;
    fieldName_ = name;
    UpdateField();
}

bool TFieldDataLink::CanModify() const
{
    return !ReadOnly() && (!field_ || field_->CanModify());
}

void TFieldDataLink::UpdateField()
{
    // The old field may be gone already (default fields die at close), so
    // it is dropped before the new one is looked up.
    SetField(nullptr);
    if (Active() && !fieldName_.empty())
        SetField(DataSet()->FieldByName(fieldName_));
}

void TFieldDataLink::SetField(TField* field)
{
    if (field == field_)
        return;
    field_ = field;
    UpdateEditing();
    RecordChanged(nullptr);
}

void TFieldDataLink::UpdateEditing()
{
    bool editing = TDataLink::Editing() && CanModify();
    if (editing == fieldEditing_)
        return;
    fieldEditing_ = editing;
    modified_ = false;
    if (OnEditingChange)
        OnEditingChange(*this);
}

void TFieldDataLink::ActiveChanged()
{
    UpdateField();
    if (OnActiveChange)
        OnActiveChange(*this);
}

void TFieldDataLink::EditingChanged()
{
    UpdateEditing();
}

void TFieldDataLink::LayoutChanged()
{
    UpdateField();
}

void TFieldDataLink::RecordChanged(TField* field)
{
    if (field && field != field_)
        return;
    if (OnDataChange)
        OnDataChange(*this);
    modified_ = false;
}

void TFieldDataLink::UpdateData()
{
    if (!modified_)
        return;
    if (field_ && OnUpdateData)
        OnUpdateData(*this);
    modified_ = false;
}

} // namespace tavix::db
