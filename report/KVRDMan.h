// The datasets report expressions may name: a list of captions and datasets
// the host collects, the main dataset first.
#pragma once

#include <QString>

#include <vector>

namespace tavix::db {
class TDataSet;
}

namespace tavix::report {

struct TKVRDataset {
    QString Caption;
    db::TDataSet* Dataset() const { return dataset_; }
    // A dataset fills an empty caption with its name; none clears the caption.
    void SetDataset(db::TDataSet* dataset);

private:
    db::TDataSet* dataset_ = nullptr;
};

class TKVRDataManager {
public:
    std::vector<TKVRDataset> Datasets;

    // Our datasets have no owning component, so the host hands over the
    // candidates itself: Main first (when given), then every other
    // candidate in the order given, Main not twice.
    void CollectDatasets(const std::vector<db::TDataSet*>& candidates, db::TDataSet* main);
};

} // namespace tavix::report
