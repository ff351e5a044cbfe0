// The report's dataset list.
#include "report/KVRDMan.h"

#include "platform/db/DataSet.h"

namespace tavix::report {

// Keeps a list that pairs each dataset with a caption; CollectDatasets makes a fresh entry per
// dataset, and SetDataset then fills its still empty caption from the dataset's name.
void TKVRDataset::SetDataset(db::TDataSet* dataset)
{
    dataset_ = dataset;
    if (!dataset)
        Caption.clear();
    else if (Caption.isEmpty())
        Caption = QString::fromStdString(dataset->Name());
}

void TKVRDataManager::CollectDatasets(const std::vector<db::TDataSet*>& candidates, db::TDataSet* main)
{
    // Rebuilding from empty drops captions changed on earlier entries.
    Datasets.clear();
    const auto add = [this](db::TDataSet* dataset) {
        TKVRDataset entry;
        entry.SetDataset(dataset);
        Datasets.push_back(entry);
    };
    if (main)
        add(main);
    for (db::TDataSet* dataset : candidates)
        if (dataset && dataset != main)
            add(dataset);
}

} // namespace tavix::report
