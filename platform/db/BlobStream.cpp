// Position, mode checks and the change announcement of blob streams.
#include "platform/db/BlobStream.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"

#include <algorithm>

namespace tavix::db {

// Keeps a position over a blob and turns reads, writes and cuts into the storage steps a concrete
// stream supplies. The constructor refuses a writing mode that the field or the dataset's state
// does not allow, but leaves the stream closed: nothing is transferred until the concrete stream
// calls BlobOpened. Changes set the modified flag, which the destructor checks to announce the
// field once.
TBlobStream::TBlobStream(TField* field, TBlobStreamMode mode)
    : field_(field), dataSet_(field->DataSet()), mode_(mode)
{
    if (mode_ == TBlobStreamMode::bmRead)
        return;
    if (field_->ReadOnly())
        DatabaseErrorFmt(consts::SFieldReadOnly, {field_->DisplayName()}, dataSet_->Name());
    TDataSetState state = dataSet_->State();
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert)
        DatabaseError(consts::SNotEditing, dataSet_->Name());
}

TBlobStream::~TBlobStream()
{
    if (!modified_)
        return;
    // The change is announced once, when the writer is done; a handler's
    // failure must not escape a destructor.
    try {
        dataSet_->FieldValueChanged(field_);
    } catch (...) {
        dataSet_->InternalHandleException();
    }
}

// In write mode this calls the virtual ResizeBlob, so it belongs in the concrete class's
// constructor, not in the base's, where the override cannot be reached yet. Emptying counts as a
// change even if nothing is written afterwards.
void TBlobStream::BlobOpened()
{
    opened_ = true;
    if (mode_ == TBlobStreamMode::bmWrite) {
        position_ = 0;
        ResizeBlob(0);
        modified_ = true;
    }
}

void TBlobStream::CheckWriting() const
{
    if (mode_ == TBlobStreamMode::bmRead)
        DatabaseErrorFmt(consts::SBlobReadOnlyStream, {field_->DisplayName()}, dataSet_->Name());
}

int64_t TBlobStream::Read(void* buffer, int64_t count)
{
    if (!opened_ || count <= 0)
        return 0;
    // After a seek past the end the difference is negative and becomes 0. At position 8 of a
    // 10-byte blob, a request for 5 bytes reads 2.
    int64_t available = std::max<int64_t>(0, BlobSize() - position_);
    int64_t read = ReadBlob(position_, buffer, std::min(count, available));
    position_ += read;
    return read;
}

int64_t TBlobStream::Write(const void* buffer, int64_t count)
{
    CheckWriting();
    if (!opened_ || count <= 0)
        return 0;
    WriteBlob(position_, buffer, count);
    position_ += count;
    modified_ = true;
    return count;
}

int64_t TBlobStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent)
        base = position_;
    else if (origin == TSeekOrigin::soEnd)
        base = GetBlobSize();
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
}

void TBlobStream::SetSize(int64_t size)
{
    CheckWriting();
    if (!opened_)
        return;
    ResizeBlob(std::max<int64_t>(0, size));
    modified_ = true;
}

void TBlobStream::Truncate()
{
    CheckWriting();
    if (!opened_ || position_ >= BlobSize())
        return;
    ResizeBlob(position_);
    modified_ = true;
}

int64_t TBlobStream::GetBlobSize()
{
    return opened_ ? BlobSize() : 0;
}

} // namespace tavix::db
