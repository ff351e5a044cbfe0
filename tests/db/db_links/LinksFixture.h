// Probes for the data-link tests: a link that records every hook it hears,
// and a detail dataset that shows only the rows matching its master's
// current record, driven by a master link the way a table component's is.
#pragma once

#include "db/DataSetFixture.h"

#include "platform/db/DBConsts.h"
#include "platform/db/MasterDataLink.h"

#include <string>
#include <vector>

namespace tavix::db::test {

class FullRecordingLink : public RecordingLink {
protected:
    void DataSetScrolled(int distance) override
    {
        calls.push_back("DataSetScrolled(" + std::to_string(distance) + ")");
    }
    void LayoutChanged() override { calls.push_back("LayoutChanged"); }
    void UpdateData() override { calls.push_back("UpdateData"); }
    void CheckBrowseMode() override { calls.push_back("CheckBrowseMode"); }
    void FocusControl(TField* field) override { calls.push_back("FocusControl(" + field->FieldName() + ")"); }
};

// Rows whose DetailFields equal the master's MasterFields, position by
// position; all rows while the master link is inactive.
class DetailDataSet : public TCachedDataSet {
public:
    DetailDataSet()
    {
        masterLink.OnMasterChange = [this](TMasterDataLink&) {
            ++masterChanges;
            CheckBrowseMode();
            First();
        };
        masterLink.OnMasterDisable = [this](TMasterDataLink&) {
            ++masterDisables;
            CheckBrowseMode();
            First();
        };
        SetOnFilterRecord([this](TDataSet&, bool& accept) { accept = MatchesMaster(); });
        SetFiltered(true);
    }

    TDataSource* GetDataSource() const override { return masterLink.DataSource(); }
    void SetMasterSource(TDataSource* source)
    {
        if (source && IsLinkedTo(source))
            DatabaseError(consts::SCircularDataLink, Name());
        masterLink.SetDataSource(source);
    }
    void SetMasterFields(const std::string& names) { masterLink.SetFieldNames(names); }
    void ListMasterDetailFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override
    {
        masterFields = masterLink.Fields();
        detailFields = GetFieldList(detailFieldNames);
    }

    std::string detailFieldNames;
    TMasterDataLink masterLink{this};
    int masterChanges = 0;
    int masterDisables = 0;

private:
    bool MatchesMaster() const
    {
        const std::vector<TField*>& master = masterLink.Fields();
        if (!masterLink.Active() || master.empty())
            return true;
        std::vector<TField*> detail = GetFieldList(detailFieldNames);
        for (size_t i = 0; i < master.size() && i < detail.size(); ++i)
            if (!(detail[i]->AsVariant() == master[i]->AsVariant()))
                return false;
        return true;
    }
};

} // namespace tavix::db::test
