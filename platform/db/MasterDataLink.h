// The master link of a detail dataset: it watches the master's current
// record through the master's data source and tells its owner when the
// values of the linking fields (FieldNames) may have changed, or when the
// master went away so that the restriction must be lifted.
#pragma once

#include "platform/db/DetailDataLink.h"

#include <functional>
#include <string>
#include <vector>

namespace tavix::db {

class TMasterDataLink : public TDetailDataLink {
public:
    using TNotifyEvent = std::function<void(TMasterDataLink& sender)>;

    // The detail dataset that owns this link.
    explicit TMasterDataLink(TDataSet* dataSet) : dataSet_(dataSet) {}

    // The master's linking fields, "a;b".
    const std::string& FieldNames() const { return fieldNames_; }
    void SetFieldNames(const std::string& names);
    // Those fields of the master while the link is active.
    const std::vector<TField*>& Fields() const { return fields_; }
    TDataSet* DetailDataSet() const override { return dataSet_; }

    // The master moved or a linking field changed: restrict the detail
    // to the master's values now. Fired only while the detail is open.
    TNotifyEvent OnMasterChange;
    // The master closed, or there are no linking fields: lift the
    // restriction. Fired only while the detail is open.
    TNotifyEvent OnMasterDisable;

protected:
    // Looks the fields up again; raises for a name the master lacks.
    void ActiveChanged() override;
    // The master is about to leave its record: the detail posts first.
    void CheckBrowseMode() override;
    void LayoutChanged() override { ActiveChanged(); }
    void RecordChanged(TField* field) override;

private:
    void Notify(const TNotifyEvent& event);

    TDataSet* dataSet_;
    std::string fieldNames_;
    std::vector<TField*> fields_;
};

} // namespace tavix::db
