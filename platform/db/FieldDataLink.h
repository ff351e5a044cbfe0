// The data link of a single-field control (an edit box, a memo, a viewer):
// it finds its field by name whenever the dataset opens or its layout
// changes, reports the field's changes and editing, and hands the control's
// pending value back when the dataset asks for it (UpdateData).
#pragma once

#include "platform/db/DataLink.h"

#include <functional>
#include <string>

namespace tavix::db {

class TFieldDataLink : public TDataLink {
public:
    using TNotifyEvent = std::function<void(TFieldDataLink& sender)>;

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    // The field of that name while the link is active, else nullptr.
    TField* Field() const { return field_; }
    // Not read-only, and the field (when there is one) takes values.
    bool CanModify() const;
    // The dataset edits and this control may write: Editing of the link
    // restricted to CanModify.
    bool Editing() const { return fieldEditing_; }

    // The control changed its value; UpdateData will be asked for it.
    void Modified() { modified_ = true; }
    bool IsModified() const { return modified_; }
    // Drops the control's change and shows the field's value again.
    void Reset() { RecordChanged(nullptr); }

    // The field's value changed or another record became current: show it.
    TNotifyEvent OnDataChange;
    TNotifyEvent OnEditingChange;
    // Write the control's value into the field.
    TNotifyEvent OnUpdateData;
    TNotifyEvent OnActiveChange;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;
    void UpdateData() override;

private:
    void UpdateField();
    void SetField(TField* field);
    void UpdateEditing();

    std::string fieldName_;
    TField* field_ = nullptr;
    bool fieldEditing_ = false;
    bool modified_ = false;
};

} // namespace tavix::db
