// Shared pieces of the data-control tests: an in-memory dataset of numbered
// rows and one that caches its updates, recording what it was asked.
#pragma once

#include "platform/db/CachedDataSet.h"
#include "platform/db/CachedUpdates.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"

#include <memory>
#include <string>

namespace tavix::controls::test {

using tavix::db::TCachedDataSet;
using tavix::db::TFieldType;
using tavix::sys::Variant;

// Rows ID = 1..count, Name = "Name <id>".
inline void FillNumbered(TCachedDataSet& dataSet, int count)
{
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    dataSet.FieldDefs().Add("Name", TFieldType::ftString, 20);
    dataSet.Open();
    for (int id = 1; id <= count; ++id)
        dataSet.AppendRecord({Variant(id), Variant("Name " + std::to_string(id))});
    dataSet.First();
}

// A dataset with cached updates switched on and changes waiting.
class CachingDataSet : public TCachedDataSet, public tavix::db::ICachedUpdates {
public:
    bool CachedUpdates() const override { return true; }
    bool UpdatesPending() const override { return pending; }
    void ApplyUpdates() override
    {
        ++applied;
        if (failApply)
            throw tavix::sys::Exception("server refused");
        pending = false;
    }
    void CancelUpdates() override
    {
        ++cancelled;
        pending = false;
    }

    bool pending = true;
    bool failApply = false;
    int applied = 0;
    int cancelled = 0;
};

} // namespace tavix::controls::test
