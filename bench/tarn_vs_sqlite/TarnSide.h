// The engine's side of the comparison: one session and directory, the
// cursors the workloads read through, and the row, memo and filter
// operations they time.
#pragma once

#include "BenchData.h"

#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/TableDefinition.h"

#include <cstring>
#include <memory>
#include <vector>

namespace tarnbench {

using tarn::TDataCursor;
using tarn::TEngineDataType;

// Drives the engine through two cursors: cursor_ for the table that Create and Open prepare, and
// memo_ for the table that CreateMemoTable both creates and opens. Open must come before any
// method that uses cursor_, and CreateMemoTable before any memo method, since neither pointer is
// checked. Searches fill a record buffer with a key, position the cursor, then load the record
// found into a buffer to read its columns. The buffers are shared between calls.
class TTarnSide {
public:
    TTarnSide(const std::string& folder, const TSettings& settings)
        : directory_(session_.OpenDirectory("Bench", folder + "/"))
    {
        session_.SetForceBufferFlush(settings.PowerSafe);
        // The bytes decide; the counts only cap them.
        session_.RecordCacheBytes = settings.RecordCacheBytes();
        // The limit takes the byte figure as a count. An entry of at least one byte cannot reach
        // that count before the byte budget is used up.
        session_.RecordCacheLimit = settings.RecordCacheBytes();
        session_.IndexCacheBytes = settings.IndexCacheBytes();
        session_.BlobCacheBytes = settings.BlobCacheBytes();
        session_.BlobCacheLimit = settings.BlobCacheBytes();
    }
    TTarnSide(const TTarnSide&) = delete;
    TTarnSide& operator=(const TTarnSide&) = delete;

    // Creates the table but leaves it closed: the exclusive cursor is local and ends with this
    // method. Open then makes the cursor the workloads use.
    void Create(const std::string& name)
    {
        tarn::TTableDefinition definition;
        const auto add = [&](const char* field, TEngineDataType type, uint8_t size,
                             tarn::TEngineSubType subType = tarn::TEngineSubType::estNone) {
            tarn::TFieldDescriptor descriptor;
            descriptor.FieldNo = static_cast<uint16_t>(definition.Fields.size() + 1);
            descriptor.FieldName.Set(field);
            descriptor.DataType = type;
            descriptor.SubType = subType;
            descriptor.DeclaredSize = size;
            definition.Fields.push_back(descriptor);
        };
        add("ID", TEngineDataType::edtInteger, 0, tarn::TEngineSubType::estAutoInc);
        add("I", TEngineDataType::edtInteger, 0);
        add("F", TEngineDataType::edtFloat, 0);
        add("D", TEngineDataType::edtDate, 0);
        add("S", TEngineDataType::edtString, kStringSize);
        add("S2", TEngineDataType::edtString, kStringSize);
        definition.Indexes[tarn::PrimaryIndexSlot].KeyFieldNumbers[0] = 1;
        // The count is raised first and its new value is the slot used, so the count and the last
        // filled slot stay in step.
        tarn::TIndexDescriptor& byS = definition.Indexes[++definition.IndexCount];
        byS.Name.Set("BYS");
        byS.KeyFieldNumbers[0] = 5;
        TDataCursor creator(directory_);
        creator.SetTableName(name);
        creator.SetExclusive(true);
        creator.CreateTable(std::move(definition));
    }

    // Replaces any cursor opened before and sizes both buffers to this table's record. Later code
    // writes into them at field offsets, so they must never be smaller than that.
    void Open(const std::string& name)
    {
        cursor_ = std::make_unique<TDataCursor>(directory_);
        cursor_->SetTableName(name);
        cursor_->OpenCursor();
        row_.assign(cursor_->GetRecordSize(), 0);
        probe_.assign(cursor_->GetRecordSize(), 0);
    }
    // Drops the cursor; Open is needed again before the next operation on this table.
    void Close() { cursor_.reset(); }

    // Counted as a read, so what other sessions wrote is seen first.
    int64_t RecordCount()
    {
        cursor_->BeginRead();
        const int64_t count = cursor_->GetRecordCount();
        cursor_->EndRead();
        return count;
    }

    // The ID field is left to the auto-increment; the id passed here only chooses the generated
    // data, as on the SQLite side.
    void Append(int32_t id, int32_t rows)
    {
        const TRowData data = Generate(id, rows);
        cursor_->InitNewRecord(row_.data());
        cursor_->SetFieldValue(2, row_.data(), false, false, &data.I);
        cursor_->SetFieldValue(3, row_.data(), false, false, &data.F);
        cursor_->SetFieldValue(4, row_.data(), false, false, &data.D);
        SetString(row_, 5, data.S);
        SetString(row_, 6, data.S2);
        cursor_->AppendRecord(row_.data());
    }

    void Begin() { directory_.BeginTransaction(); }
    void Commit() { directory_.CommitTransaction(true, false); }

    // The choice stays in force for later calls. SumIdsWithS fills only S in its key and does not
    // choose an index itself, so an index led by S must be selected first; the id searches
    // likewise need one led by ID.
    void UseIndex(const std::string& name) { cursor_->SetIndexName(name); }

    // The I column of the row with the id; -1 when there is none.
    int64_t FindById(int32_t id)
    {
        cursor_->InitNewRecord(probe_.data());
        // Writes the four bytes of the id straight into the key's place in the record. Descriptors
        // counts from 0 while field numbers count from 1, so Descriptors[0] describes field 1.
        std::memcpy(probe_.data() + cursor_->Descriptors[0].ValueOffset, &id, 4);
        if (!cursor_->FindKey(false, probe_.data(), nullptr, 1, false, 0))
            return -1;
        return CurrentI();
    }

    // Sum of the ids of the rows whose S is the value.
    int64_t SumIdsWithS(const std::string& value)
    {
        cursor_->InitNewRecord(probe_.data());
        SetString(probe_, 5, value);
        // The same buffer serves as lower and upper bound, which narrows the range to rows whose S
        // equals the value.
        cursor_->SetRange(false, probe_.data(), 1, probe_.data(), 1);
        const int64_t sum = SumRange(1);
        // The range belongs to the cursor and would otherwise narrow later scans and counts as
        // well.
        cursor_->ResetRange();
        return sum;
    }

    // Sum of column (1 id, 2 I) over the ids from..to on the primary index.
    int64_t SumIdRange(int32_t from, int32_t to, uint16_t column)
    {
        cursor_->InitNewRecord(probe_.data());
        // The upper bound needs a buffer of its own, since probe_ holds the lower one. It takes
        // probe_'s size, which Open set to the record size.
        std::vector<uint8_t> end(probe_.size(), 0);
        cursor_->InitNewRecord(end.data());
        std::memcpy(probe_.data() + cursor_->Descriptors[0].ValueOffset, &from, 4);
        std::memcpy(end.data() + cursor_->Descriptors[0].ValueOffset, &to, 4);
        cursor_->SetRange(false, probe_.data(), 1, end.data(), 1);
        const int64_t sum = SumRange(column);
        cursor_->ResetRange();
        return sum;
    }

    int64_t CountIdRange(int32_t from, int32_t to)
    {
        cursor_->InitNewRecord(probe_.data());
        std::vector<uint8_t> end(probe_.size(), 0);
        cursor_->InitNewRecord(end.data());
        std::memcpy(probe_.data() + cursor_->Descriptors[0].ValueOffset, &from, 4);
        std::memcpy(end.data() + cursor_->Descriptors[0].ValueOffset, &to, 4);
        cursor_->SetRange(false, probe_.data(), 1, end.data(), 1);
        // Asks the cursor for its count while the range is set, instead of walking the rows as
        // SumIdRange does.
        const int64_t count = cursor_->GetRecordCount();
        cursor_->ResetRange();
        return count;
    }

    // The id at a 1-based position of the primary order.
    int64_t IdAtPosition(int32_t position)
    {
        if (!cursor_->SetToRecNo(position))
            return -1;
        return CurrentId();
    }

    // Sums over whatever the cursor currently shows, so an active index, range or filter applies.
    // SumIdsFiltered depends on this.
    int64_t SumAll(uint16_t column)
    {
        cursor_->SetToBegin();
        return SumRange(column);
    }

    // Sum of the ids of the rows the expression filter shows. Like the
    // WHERE clause it is compared with, it asks for no order: the rows are
    // walked in record-number order, straight through the filter's bitmap.
    int64_t SumIdsFiltered(const std::string& expression)
    {
        cursor_->SetIndexNumber(tarn::RecordOrderIndex);
        tarn::TFilter* filter =
            cursor_->AddFilter(true, expression, nullptr, true, nullptr, nullptr, false, true, true, false, false);
        cursor_->ActivateFilter(filter);
        const int64_t sum = SumAll(1);
        // The filter is dropped only after the sum has been taken. It must not stay on the cursor,
        // where it would hide rows from later workloads, and the pointer is not used after this.
        cursor_->DropFilter(filter);
        cursor_->SetIndexName("");
        return sum;
    }

    // The memo table: an auto-increment id and a memo.
    void CreateMemoTable(const std::string& name)
    {
        tarn::TTableDefinition definition;
        tarn::TFieldDescriptor id;
        id.FieldNo = 1;
        id.FieldName.Set("ID");
        id.DataType = TEngineDataType::edtInteger;
        id.SubType = tarn::TEngineSubType::estAutoInc;
        tarn::TFieldDescriptor memo;
        memo.FieldNo = 2;
        memo.FieldName.Set("NOTE");
        memo.DataType = TEngineDataType::edtBlob;
        memo.SubType = tarn::TEngineSubType::estMemo;
        // Order matters here too: the memo is field 2, the number passed to the blob calls below,
        // and ID is field 1, the primary key.
        definition.Fields = {id, memo};
        definition.Indexes[tarn::PrimaryIndexSlot].KeyFieldNumbers[0] = 1;
        TDataCursor creator(directory_);
        creator.SetTableName(name);
        creator.SetExclusive(true);
        creator.CreateTable(std::move(definition));
        // Opens the table at once, so the memo methods need no separate Open and cursor_ is left
        // alone.
        memo_ = std::make_unique<TDataCursor>(directory_);
        memo_->SetTableName(name);
        memo_->OpenCursor();
        memoRow_.assign(memo_->GetRecordSize(), 0);
    }

    // The record buffer is initialised first, the blob is opened and filled against that buffer,
    // and the record is appended last, once its memo has been written.
    void AppendMemo(int32_t id)
    {
        const std::string text = Memo(id);
        memo_->InitNewRecord(memoRow_.data());
        int32_t size = 0;
        // Zero means success for both calls. The || runs PutBlob only after OpenBlob has
        // succeeded.
        if (memo_->OpenBlob(2, memoRow_.data(), size, true, false, 2) != 0 ||
            memo_->PutBlob(2, memoRow_.data(), 0, static_cast<int32_t>(text.size()), text.data(), false) != 0)
            throw std::runtime_error("memo not written");
        memo_->AppendRecord(memoRow_.data());
    }

    int64_t MemoCount() { return memo_->GetRecordCount(); }

    // The digest of the memo of the row with the id; -1 when there is none.
    int64_t MemoDigestById(int32_t id)
    {
        memo_->InitNewRecord(memoRow_.data());
        std::memcpy(memoRow_.data() + memo_->Descriptors[0].ValueOffset, &id, 4);
        if (!memo_->FindKey(false, memoRow_.data(), nullptr, 1, false, 0))
            return -1;
        // Until here the buffer holds only the search key. The found record has to replace it,
        // because CurrentMemoDigest opens the memo through this buffer.
        memo_->GetCurRecord(memoRow_.data(), false);
        return CurrentMemoDigest();
    }

    // The digests of every memo, read in primary order.
    int64_t SumMemoDigests()
    {
        int64_t sum = 0;
        memo_->SetToBegin();
        // The loop fetches even its first row with GetNextRecord, hence the SetToBegin before it.
        // Any result other than 0 ends the scan.
        while (memo_->GetNextRecord(memoRow_.data()) == 0)
            sum += CurrentMemoDigest();
        return sum;
    }

private:
    // Requires a loaded record in memoRow_. Opens its memo, copies the bytes into memoText_,
    // releases the blob and digests the copy.
    int64_t CurrentMemoDigest()
    {
        int32_t size = 0;
        if (memo_->OpenBlob(2, memoRow_.data(), size, false, false, 1) != 0)
            throw std::runtime_error("memo not opened");
        // The string is a member so that its capacity is reused from row to row instead of being
        // allocated for each memo.
        memoText_.resize(static_cast<size_t>(size));
        int32_t count = 0;
        if (size > 0)
            memo_->GetBlob(2, memoRow_.data(), 0, memoText_.data(), size, count, false);
        memo_->FreeBlob(2, memoRow_.data(), false);
        // Digests the number of bytes GetBlob reported. For an empty memo GetBlob is skipped and
        // the count stays 0.
        return MemoDigest(memoText_.data(), static_cast<size_t>(count));
    }

    void SetString(std::vector<uint8_t>& buffer, uint16_t field, const std::string& value)
    {
        // The buffer starts zeroed and is one byte longer than kStringSize, so the text ends in a
        // zero even at full length. A longer value is cut to kStringSize bytes.
        char text[kStringSize + 1] = {};
        std::memcpy(text, value.data(), std::min<size_t>(value.size(), kStringSize));
        cursor_->SetFieldValue(field, buffer.data(), false, false, text);
    }
    // Reads from row_, so a record must have been loaded there. The value has room for four bytes;
    // pass only integer columns, such as 1 (ID) or 2 (I).
    int64_t Column(uint16_t column)
    {
        bool isNull = false;
        int32_t value = 0;
        cursor_->GetFieldValue(column, row_.data(), isNull, &value);
        return value;
    }
    // FindById only positions the cursor, so the record is loaded here before its column is read.
    int64_t CurrentI()
    {
        cursor_->GetCurRecord(row_.data(), false);
        return Column(2);
    }
    int64_t CurrentId()
    {
        cursor_->GetCurRecord(row_.data(), false);
        return Column(1);
    }
    // Walks from the start of the current range and overwrites row_ with each record. The sum
    // needs 64 bits: the ids 1 to 1,000,000 add up to 500,000,500,000.
    int64_t SumRange(uint16_t column)
    {
        int64_t sum = 0;
        cursor_->SetToBegin();
        while (cursor_->GetNextRecord(row_.data()) == 0)
            sum += Column(column);
        return sum;
    }

    // Members are destroyed in reverse order, so the cursors go before the session. The session
    // also has to come before directory_, which is initialised by a call on it.
    tarn::TDataSession session_;
    tarn::TDataDirectory& directory_;
    std::unique_ptr<TDataCursor> cursor_, memo_;
    std::vector<uint8_t> row_, probe_, memoRow_;
    std::string memoText_;
};

} // namespace tarnbench
