// The engine dataset's blob stream: opens the field's blob in the record of
// the dataset's state buffer (refreshing once when another session replaced
// the record), then reads and writes it through the cursor's blob calls.
#include "isam/dataset/TarnBlobStream.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/ErrorTable.h"
#include "isam/dataset/TarnDataSet.h"
#include "isam/engine/DataCursor.h"
#include "platform/db/DBError.h"
#include "platform/db/Field.h"

#include <cstring>

namespace tarn {

using namespace tavix::db;

namespace {

// Only these two types are converted between UTF-8 and the table's code page; a blob field of
// another type passes through as raw bytes.
bool IsTextBlob(const TField* field)
{
    return field->DataType() == TFieldType::ftMemo || field->DataType() == TFieldType::ftFmtMemo;
}

} // namespace

// Without an engine dataset or an open cursor the constructor stops here. engineOpen_ then stays
// false, which makes the destructor skip storing and freeing.
TTarnBlobStream::TTarnBlobStream(TField* field, TBlobStreamMode mode)
    : TBlobStream(field, mode), dataSet_(dynamic_cast<TTarnDataSet*>(field->DataSet()))
{
    if (!dataSet_ || !dataSet_->Cursor())
        return;
    fieldNo_ = uint16_t(field->FieldNo());
    text_ = IsTextBlob(field);
    OpenEngineBlob();
}

void TTarnBlobStream::OpenEngineBlob()
{
    TDataCursor& cursor = *dataSet_->Cursor();
    const bool writing = Mode() != TBlobStreamMode::bmRead;
    // The state buffer is fetched again on each pass, because Refresh may have changed which
    // record it holds. A writer never retries: a refresh under an edit would swap the record being
    // changed.
    for (bool retried = false;;) {
        TRecordBuffer buffer;
        if (!dataSet_->GetStateBuffer(buffer))
            return;
        record_ = buffer;
        int code = 0;
        try {
            int32_t size = 0;
            code = cursor.OpenBlob(fieldNo_, record_, size, writing, false, writing ? 2 : 1);
        } catch (const std::exception& error) {
            // Thrown and returned failures end up in the same code, so the retry test below sees
            // both.
            code = GetEngineErrorCode(error);
        }
        // Another session replaced the record: refresh once and read the
        // blob the refreshed record holds; a second failure is reported.
        if (code == TARN_KEYORRECDELETED && !writing && !retried) {
            retried = true;
            dataSet_->Refresh();
            continue;
        }
        if (code != 0)
            RaiseFieldCode(code);
        break;
    }
    engineOpen_ = true;
    // A memo is loaded whole and converted once. From then on offsets and sizes count UTF-8 bytes
    // of textImage_, not table bytes: an "é" stored as one byte in page 1252 takes two here.
    if (text_) {
        std::string bytes(size_t(std::max<int64_t>(0, BlobSizeOfEngine())), '\0');
        int32_t count = 0;
        if (!bytes.empty()) {
            const int code = cursor.GetBlob(fieldNo_, record_, 0, bytes.data(), int32_t(bytes.size()), count, false);
            if (code != 0 && code != TARN_ENDOFBLOB)
                RaiseFieldCode(code);
        }
        // The end-of-blob code is accepted above, so the buffer is cut to the bytes delivered; for
        // an empty memo count is still 0.
        bytes.resize(size_t(count));
        textImage_ = dataSet_->FromTableText(bytes);
    }
    BlobOpened();
}

// For a memo this is the size in the table's code page, which fits the loading buffer but not the
// stream's own size; BlobSize makes that distinction.
int64_t TTarnBlobStream::BlobSizeOfEngine()
{
    int32_t size = 0;
    const int code = dataSet_->Cursor()->GetBlobSize(fieldNo_, record_, false, size);
    if (code != 0)
        RaiseFieldCode(code);
    return size;
}

TTarnBlobStream::~TTarnBlobStream()
{
    if (!engineOpen_ || !dataSet_ || !dataSet_->Cursor())
        return;
    // Changed memo text reaches the engine only here. No exception may leave a destructor, so a
    // failure goes to the application's handler instead.
    try {
        if (textChanged_)
            StoreText();
    } catch (...) {
        dataSet_->InternalHandleException();
    }
    const TDataSetState state = dataSet_->State();
    // A written blob stays open in the record until it is posted or
    // cancelled; a read one is closed now.
    if (!Modified() || state == TDataSetState::dsFilter || state == TDataSetState::dsOldValue)
        dataSet_->Cursor()->FreeBlob(fieldNo_, record_, false);
}

void TTarnBlobStream::RaiseFieldCode(int code) const
{
    EngineErrorContext context;
    context.Table = dataSet_->Cursor() ? dataSet_->Cursor()->TableName : std::string();
    context.Field = Field()->FieldName();
    RaiseEngineError(uint16_t(code), context);
}

int64_t TTarnBlobStream::Write(const void* buffer, int64_t count)
{
    // Refuse text the table cannot hold before anything changes.
    if (text_ && engineOpen_ && count > 0) {
        // A character split between two writes is checked once whole.
        std::string piece = pendingText_ + std::string(static_cast<const char*>(buffer), size_t(count));
        // Steps back over continuation bytes to the last lead byte. If "é" (C3 A9) is split, the
        // first write sees C3, which wants 2 bytes and has 1, so complete is 0 and C3 waits in
        // pendingText_; the next write checks C3 A9 together.
        size_t start = piece.size();
        while (start > 0 && (static_cast<unsigned char>(piece[start - 1]) & 0xC0) == 0x80)
            --start;
        size_t complete = piece.size();
        if (start > 0) {
            const unsigned char lead = static_cast<unsigned char>(piece[start - 1]);
            const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (piece.size() - (start - 1) < length)
                complete = start - 1;
        }
        // The converted text is thrown away: the call is made for the error it raises. The base
        // Write below still receives the caller's bytes unchanged.
        dataSet_->ToTableText(piece.substr(0, complete), Field()->DisplayName());
        pendingText_ = piece.substr(complete);
    }
    return TBlobStream::Write(buffer, count);
}

int64_t TTarnBlobStream::ReadBlob(int64_t offset, void* buffer, int64_t count)
{
    if (text_) {
        if (offset >= int64_t(textImage_.size()))
            return 0;
        const size_t n = std::min<size_t>(size_t(count), textImage_.size() - size_t(offset));
        std::memcpy(buffer, textImage_.data() + offset, n);
        return int64_t(n);
    }
    int32_t read = 0;
    int code = 0;
    try {
        code = dataSet_->Cursor()->GetBlob(fieldNo_, record_, int32_t(offset), buffer, int32_t(count), read, false);
    } catch (const std::exception& error) {
        code = GetEngineErrorCode(error);
    }
    if (code == 0 || code == TARN_ENDOFBLOB)
        return read;
    // An offset the engine rejects reads as the end of the blob, just as an offset past textImage_
    // does.
    if (code == TARN_INVALIDBLOBOFFSET)
        return 0;
    RaiseFieldCode(code);
}

void TTarnBlobStream::WriteBlob(int64_t offset, const void* buffer, int64_t count)
{
    if (text_) {
        // A write past the end fills the gap with zero bytes: with 3 bytes held, 2 bytes at offset
        // 5 grow the text to 5, then to 7.
        if (size_t(offset) > textImage_.size())
            textImage_.resize(size_t(offset), '\0');
        const size_t end = size_t(offset + count);
        if (end > textImage_.size())
            textImage_.resize(end);
        std::memcpy(textImage_.data() + offset, buffer, size_t(count));
        textChanged_ = true;
        return;
    }
    const int code =
        dataSet_->Cursor()->PutBlob(fieldNo_, record_, int32_t(offset), int32_t(count), buffer, false);
    if (code != 0)
        RaiseFieldCode(code);
}

void TTarnBlobStream::ResizeBlob(int64_t size)
{
    if (text_) {
        textImage_.resize(size_t(size), '\0');
        textChanged_ = true;
        return;
    }
    int code = dataSet_->Cursor()->TruncateBlob(fieldNo_, record_, false, int32_t(size));
    if (code != 0)
        RaiseFieldCode(code);
}

int64_t TTarnBlobStream::BlobSize()
{
    if (text_)
        return int64_t(textImage_.size());
    return BlobSizeOfEngine();
}

void TTarnBlobStream::StoreText()
{
    // Conversion comes before truncation, so a refused character raises while the stored memo is
    // still whole. Truncating to 0 then keeps the tail of a longer old text from surviving.
    const std::string bytes = dataSet_->ToTableText(textImage_, Field()->DisplayName());
    TDataCursor& cursor = *dataSet_->Cursor();
    int code = cursor.TruncateBlob(fieldNo_, record_, false, 0);
    if (code == 0 && !bytes.empty())
        code = cursor.PutBlob(fieldNo_, record_, 0, int32_t(bytes.size()), bytes.data(), false);
    if (code != 0)
        RaiseFieldCode(code);
    textChanged_ = false;
}

} // namespace tarn
