// The record pool.
#include "isam/engine/RecordStack.h"

#include "isam/engine/DataFile.h"

namespace tarn {

// Asks the file for its record size at each call, so a pooled buffer is resized before it is
// cleared.
std::unique_ptr<TRecord> TRecordStack::Get()
{
    std::unique_ptr<TRecord> record = Pop();
    if (!record)
        return TRecord::Make(file_, file_->GetRecordSize());
    record->SetSize(file_->GetRecordSize());
    record->Clear(false);
    record->ClearUse();
    return record;
}

} // namespace tarn
