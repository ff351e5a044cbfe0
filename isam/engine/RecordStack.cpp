// The record pool.
#include "isam/engine/RecordStack.h"

#include "isam/engine/DataFile.h"

namespace tarn {

std::unique_ptr<TRecord> TRecordStack::Get()
{
    if (spares_.empty())
        return std::make_unique<TRecord>(file_, file_->GetRecordSize());
    std::unique_ptr<TRecord> record = std::move(spares_.back());
    spares_.pop_back();
    record->SetSize(file_->GetRecordSize());
    record->Clear(false);
    record->ClearUse();
    record->RunIndex = 0;
    return record;
}

void TRecordStack::Put(std::unique_ptr<TRecord>& record)
{
    if (record && spares_.size() < Capacity) {
        record->Older = record->Newer = nullptr;
        spares_.push_back(std::move(record));
    }
    record.reset();
}

} // namespace tarn
