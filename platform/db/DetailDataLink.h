// The base of links through which a dataset follows another dataset's
// current record (a detail table's master link, a query's parameter link).
// The framework asks such a link which dataset depends on the master.
#pragma once

#include "platform/db/DataLink.h"

namespace tavix::db {

class TDetailDataLink : public TDataLink {
public:
    // The dataset that follows the master; nullptr in this base.
    virtual TDataSet* DetailDataSet() const { return nullptr; }
};

} // namespace tavix::db
