// Small datasets and probes shared by the dataset tests: an in-memory dataset
// of numbered rows, a data link that records what it is told and can list
// the rows its window shows, and a dataset that exposes its protected state.
#pragma once

#include "platform/db/CachedDataSet.h"
#include "platform/db/DBError.h"
#include "platform/db/DataLink.h"
#include "platform/db/DataSource.h"
#include "platform/sys/FormatSettings.h"

#include <string>
#include <vector>

namespace tavix::db::test {

// Rows ID = 1..count, Name = "R<id>".
inline void FillNumbered(TCachedDataSet& dataSet, int count)
{
    if (dataSet.FieldDefs().Count() == 0) {
        dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
        dataSet.FieldDefs().Add("Name", TFieldType::ftString, 20);
    }
    dataSet.Open();
    for (int id = 1; id <= count; ++id)
        dataSet.AppendRecord({Variant(id), Variant("R" + std::to_string(id))});
    dataSet.First();
}

// A dataset whose protected framework state tests may inspect and set.
class ProbeDataSet : public TCachedDataSet {
public:
    using TDataSet::CalcBuffer;
    using TDataSet::FilterBuffer;
    using TDataSet::GetStateBuffer;
    using TDataSet::RestoreState;
    using TDataSet::SetBufferCount;
    using TDataSet::SetFilterBuffer;
    using TDataSet::SetTempState;
    using TDataSet::TempBuffer;
    bool OldValueBuffer(TRecordBuffer& buffer) { return GetOldValueBuffer(buffer); }
};

// A link that records its hooks and reads the IDs of its window's rows.
class RecordingLink : public TDataLink {
public:
    std::vector<std::string> calls;

    std::vector<int> WindowIds() { return WindowIdsOf("ID"); }

    std::vector<int> WindowIdsOf(const std::string& fieldName)
    {
        std::vector<int> ids;
        int saved = ActiveRecord();
        for (int row = 0; row < RecordCount(); ++row) {
            SetActiveRecord(row);
            ids.push_back(DataSet()->FieldByName(fieldName)->AsInteger());
        }
        SetActiveRecord(saved);
        return ids;
    }

protected:
    void ActiveChanged() override { calls.push_back("ActiveChanged"); }
    void DataSetChanged() override { calls.push_back("DataSetChanged"); }
    void DataSetScrolled(int distance) override { calls.push_back("DataSetScrolled(" + std::to_string(distance) + ")"); }
    void EditingChanged() override { calls.push_back("EditingChanged"); }
    void RecordChanged(TField* field) override
    {
        calls.push_back(field ? "RecordChanged(" + field->FieldName() + ")" : "RecordChanged");
    }
};

// Pins the format settings to the library's English defaults for a test.
struct EnglishFormats {
    tavix::sys::FormatSettingsGuard guard{tavix::sys::TFormatSettings::English()};
};

} // namespace tavix::db::test
