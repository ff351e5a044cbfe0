// The record sort: a data file's records rewritten in the order of a list of
// sort fields and renumbered 1 to n, optionally de-duplicated, grouped through
// callbacks, filtered and limited. A table held whole in the record cache is
// sorted in memory; any other is cut into sorted runs in ".TMP" files, each
// record there followed by its key, that are then merged through a heap of
// run heads, each run read in blocks. Run
// files never outlive the sort, failed or stopped or not. Deleted records are
// left out, and the file is then cut after the last row. A sort through runs
// reports its progress and can be stopped there; a table held whole in the
// cache is small enough to need neither.
#include "isam/base/FileList.h"
#include "isam/base/KeyEncoding.h"
#include "isam/base/MemoryUtils.h"
#include "isam/engine/BufferCacheIo.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/FileAccessGuard.h"
#include "isam/engine/TableScrambling.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace tarn {

namespace {

constexpr int32_t MaxRunBytes = 1048576;
// The merge reads each run in blocks of up to this many bytes, all blocks
// together within MergeBufferBytes: one seek and read per block instead of
// one per record.
constexpr int64_t MaxBlockBytes = 65536;
constexpr int64_t MergeBufferBytes = 8388608;
// The merge writes its output in chunks of at least this many bytes.
constexpr int32_t OutputChunkBytes = 65536;
const char* const RunFileExtension = ".TMP";

struct TRunEntry {
    std::unique_ptr<TFileHandler> File;
    // The next record (1-based) to read from the file into the block.
    int32_t NextRecord = 1;
    int32_t Count = 0;
    std::vector<uint8_t> Block;
    int32_t BlockRecords = 0;
    int32_t BlockPosition = 0;
    // The run's smallest record not yet merged, in the block, and its key.
    uint8_t* Head = nullptr;
    const uint8_t* HeadKey = nullptr;
};

int32_t RecordIdOf(const uint8_t* record)
{
    int32_t id = 0;
    std::memcpy(&id, record + RecordIdOffset, 4);
    return id;
}

} // namespace

std::unique_ptr<TFileHandler> TDataFile::NewRunFile() { return std::make_unique<TFileHandler>(); }

// One sort in progress: the output rows and the run files. Records are
// sorted as bytes where they lie (the cache's buffers, a run's read, a
// merge block), their keys side by side in one buffer: no record buffer is
// taken per record, and a comparison reads two keys a fixed stride apart.
class TRecordSort {
public:
    TRecordSort(TDataFile& file, bool distinct, void* context, const TSortAggregate& aggregate,
                const TSortFinalize& finalize, const TSortFilter& filter, int32_t limit,
                const TSortProgress& progress)
        : file_(file), rs_(file.header_.RecordSize), keyLength_(file.sortKeyLength_),
          asBytes_(SortKeysCompareAsBytes(file.sortRules_)), distinct_(distinct), context_(context),
          aggregate_(aggregate), finalize_(finalize), filter_(filter), limit_(limit), progress_(progress)
    {
    }

    ~TRecordSort() { Cleanup(); }

    // False when the progress callback stopped the sort.
    bool Run()
    {
        const int32_t total = file_.header_.NextRecordNo - 1;
        if (static_cast<int64_t>(file_.cache_.Count()) == total)
            SortInMemory(total);
        else
            SortInRuns(total);
        if (stopped_)
            return false;
        Finish();
        return true;
    }

private:
    uint8_t* Row(int32_t i) { return file_.writeBuffer_.data() + int64_t{i} * rs_; }
    uint8_t* LastRow() { return rowsInBuffer_ > 0 ? Row(rowsInBuffer_ - 1) : nullptr; }
    uint8_t* KeyAt(int32_t i) { return keys_.data() + int64_t{i} * keyLength_; }
    // A run holds each record followed by its key, so that the merge builds
    // no key again.
    int32_t RunEntrySize() const { return rs_ + keyLength_; }

    void BuildKey(const uint8_t* record, uint8_t* key)
    {
        BuildSortKey(file_.sortRules_, record, RecordIdOf(record), key);
    }

    bool Less(const uint8_t* a, const uint8_t* b) const
    {
        if (asBytes_)
            return KeyBytesOrder(a, b, keyLength_) < 0;
        return CompareSortKeys(file_.sortRules_, a, b, true) == TCompareResult::cmpLess;
    }

    bool SameGroup(const uint8_t* a, const uint8_t* b) const
    {
        if (asBytes_)
            return std::memcmp(a, b, keyLength_ - SortTieBreakerSize) == 0;
        return CompareSortKeys(file_.sortRules_, a, b, false) == TCompareResult::cmpEqual;
    }

    // The positions 0 to count - 1 in the order of the keys KeyAt gives.
    void SortOrder(int32_t count)
    {
        order_.resize(static_cast<size_t>(count));
        std::iota(order_.begin(), order_.end(), 0);
        std::sort(order_.begin(), order_.end(), [this](int32_t a, int32_t b) { return Less(KeyAt(a), KeyAt(b)); });
    }

    void Output(const uint8_t* record)
    {
        if (rowsInBuffer_ == bufferRows_)
            WriteRows();
        uint8_t* row = Row(rowsInBuffer_++);
        std::memcpy(row, record, rs_);
        ++rowCount_;
        row[0] = RecordLive;
        std::memcpy(row + RecordLinkOffset, &rowCount_, 4);
        std::memcpy(row + RecordIdOffset, &rowCount_, 4);
        rowOpen_ = true;
    }

    // Finalizes and filters the last output row; a refused row is taken back.
    void FinishRow()
    {
        if (!rowOpen_ || rowsInBuffer_ == 0)
            return;
        rowOpen_ = false;
        if (finalize_)
            finalize_(context_, LastRow());
        if (filter_ && !filter_(context_, LastRow())) {
            --rowsInBuffer_;
            --rowCount_;
        }
    }

    bool LimitReached() const { return limit_ >= 0 && rowCount_ >= limit_; }

    // Counts records done, reading runs and merging them (each record
    // twice), and reports in the session's steps; true once stopped.
    bool Advance(int64_t records)
    {
        if (!progress_)
            return false;
        done_ += records;
        const auto percent = static_cast<int32_t>(std::min<int64_t>(100, done_ * 100 / std::max<int64_t>(1, units_)));
        if (percent >= reported_ + step_ || (percent == 100 && reported_ < 100)) {
            reported_ = percent;
            bool abort = false;
            progress_(percent, abort);
            stopped_ = abort;
        }
        return stopped_;
    }

    // Takes one record (its bytes and its key) in sorted order; true when
    // the sort stops here.
    bool Process(uint8_t* record, const uint8_t* key)
    {
        // The limit is looked at after a row is written; a limit of no
        // rows must stop before the first.
        if (limit_ == 0)
            return true;
        // A deleted record is no row: sorting it in would bring it back.
        if (record[0] != RecordLive) {
            ++skipped_;
            return false;
        }
        bool stop = false;
        if (!aggregate_ && !distinct_) {
            Output(record);
            return LimitReached() && (!filter_ || filter_(context_, LastRow()));
        }
        const bool newKey = !havePrevious_ || !SameGroup(previousKey_.data(), key);
        if (aggregate_) {
            if (!havePrevious_) {
                aggregate_(context_, true, record, record);
                Output(record);
            } else if (newKey) {
                aggregate_(context_, true, LastRow() ? LastRow() : record, record);
                FinishRow();
                // A group is complete only when the next one begins, so the
                // limit counts finished rows and never cuts a group short.
                if (LimitReached())
                    stop = true;
                else
                    Output(record);
            } else if (LastRow()) {
                aggregate_(context_, false, record, LastRow());
            }
        } else if (newKey) {
            Output(record);
            if (LimitReached() && (!filter_ || filter_(context_, LastRow())))
                stop = true;
        }
        previousKey_.assign(key, key + keyLength_);
        havePrevious_ = true;
        return stop;
    }

    void WriteRows()
    {
        if (file_.IsEncrypted())
            for (int32_t i = 0; i < rowsInBuffer_; ++i)
                ScrambleBytes(Row(i), rs_, TableDataKey);
        // A table sorted whole in memory can hold more than one write takes.
        const int32_t rowsPerWrite = std::max(1, MaxRunBytes / rs_);
        for (int32_t first = 0; first < rowsInBuffer_; first += rowsPerWrite) {
            const int64_t length = int64_t{std::min(rowsPerWrite, rowsInBuffer_ - first)} * rs_;
            file_.WriteBuffer(Row(first), writePosition_, length);
            writePosition_ += length;
        }
        rowsInBuffer_ = 0;
    }

    // Records read as the file stores them (`stride` bytes apart), made
    // plain in place; a run's keys are scrambled as its records are. Their
    // header is left as read: a row written out gets its number and id.
    void MakePlain(uint8_t* records, int32_t count, int32_t stride, bool withKeys)
    {
        if (!file_.IsEncrypted())
            return;
        for (int32_t i = 0; i < count; ++i) {
            uint8_t* record = records + int64_t{i} * stride;
            ScrambleBytes(record, rs_, TableDataKey);
            if (withKeys)
                ScrambleBytes(record + rs_, keyLength_, TableDataKey);
        }
    }

    void SortInMemory(int32_t total)
    {
        std::vector<TRecord*> list;
        list.reserve(static_cast<size_t>(total));
        for (size_t i = 0; i < file_.cache_.Count(); ++i)
            list.push_back(file_.cache_.At(i));
        // The cache holds its records in no order; the key sort gets them
        // in number order, so records with equal keys come out as before.
        std::sort(list.begin(), list.end(), [](const TRecord* a, const TRecord* b) { return a->RecordNo < b->RecordNo; });
        keys_.resize(static_cast<size_t>(total) * keyLength_);
        for (int32_t i = 0; i < total; ++i)
            BuildKey(list[static_cast<size_t>(i)]->Data(), KeyAt(i));
        SortOrder(total);
        bufferRows_ = std::max(1, total);
        GrowBuffer(int64_t{bufferRows_} * rs_, IoBufferStep, file_.writeBuffer_);
        writePosition_ = file_.FirstRecordOffset();
        for (int32_t i : order_)
            if (Process(list[static_cast<size_t>(i)]->Data(), KeyAt(i)))
                break;
        FinishRow();
        WriteRows();
        file_.DropRecords();
    }

    // Makes the run's next record its head, reading the next block when
    // the current one is used up; false when the run is exhausted.
    bool NextHead(TRunEntry& run, int32_t blockRecords)
    {
        if (run.BlockPosition == run.BlockRecords) {
            if (run.NextRecord > run.Count)
                return false;
            const int32_t count = std::min(blockRecords, run.Count - run.NextRecord + 1);
            {
                TFileAccessGuard access(*run.File);
                run.File->Seek(int64_t{run.NextRecord - 1} * RunEntrySize());
                run.File->Read(run.Block.data(), count * RunEntrySize());
            }
            MakePlain(run.Block.data(), count, RunEntrySize(), true);
            run.NextRecord += count;
            run.BlockRecords = count;
            run.BlockPosition = 0;
        }
        run.Head = run.Block.data() + int64_t{run.BlockPosition++} * RunEntrySize();
        run.HeadKey = run.Head + rs_;
        return true;
    }

    void SortInRuns(int32_t total)
    {
        file_.FlushRecords();
        file_.DropRecords();
        const TDataSession& session = file_.table_->GetSession();
        units_ = int64_t{total} * 2;
        step_ = std::max<int32_t>(1, session.GetProgressStepPercent());
        const int32_t runSize = std::max(1, std::min(session.RecordCacheLimit, MaxRunBytes / rs_));
        const bool encrypted = file_.IsEncrypted();
        for (int32_t done = 0; done < total;) {
            const int32_t count = std::min(runSize, total - done);
            const int64_t length = int64_t{count} * rs_;
            GrowBuffer(length, IoBufferStep, file_.readBuffer_);
            {
                TFileAccessGuard access(file_);
                file_.Seek(file_.FirstRecordOffset() + int64_t{done} * rs_);
                file_.Read(file_.readBuffer_.data(), static_cast<int32_t>(length));
            }
            MakePlain(file_.readBuffer_.data(), count, rs_, false);
            keys_.resize(static_cast<size_t>(count) * keyLength_);
            for (int32_t i = 0; i < count; ++i)
                BuildKey(file_.readBuffer_.data() + int64_t{i} * rs_, KeyAt(i));
            SortOrder(count);
            const int64_t runLength = int64_t{count} * RunEntrySize();
            GrowBuffer(runLength, IoBufferStep, file_.writeBuffer_);
            for (int32_t i = 0; i < count; ++i) {
                const int32_t from = order_[static_cast<size_t>(i)];
                uint8_t* entry = file_.writeBuffer_.data() + int64_t{i} * RunEntrySize();
                std::memcpy(entry, file_.readBuffer_.data() + int64_t{from} * rs_, rs_);
                std::memcpy(entry + rs_, KeyAt(from), keyLength_);
                if (encrypted) {
                    ScrambleBytes(entry, rs_, TableDataKey);
                    ScrambleBytes(entry + rs_, keyLength_, TableDataKey);
                }
            }
            TRunEntry& run = runs_.emplace_back();
            run.Count = count;
            run.File = file_.NewRunFile();
            run.File->InMemory = file_.InMemory;
            run.File->Temporary = true;
            run.File->FileName = UniqueTempFileName(session.GetTempDirectory(), RunFileExtension, file_.InMemory);
            run.File->CreateNew();
            // Read back only through this handler: the name can go now.
            run.File->RemoveName();
            {
                TFileAccessGuard access(*run.File);
                run.File->Seek(0);
                run.File->Write(file_.writeBuffer_.data(), static_cast<int32_t>(runLength));
            }
            done += count;
            if (Advance(count))
                return;
        }
        keys_ = {};
        order_ = {};
        Merge();
    }

    // Takes the smallest head of all runs each time, through a heap: the
    // tie-breaker makes every key unique, so the order is the one a single
    // sort of the whole file gives.
    void Merge()
    {
        const auto runCount = static_cast<int64_t>(runs_.size());
        const auto blockRecords = static_cast<int32_t>(
            std::max<int64_t>(1, std::min(MaxBlockBytes, MergeBufferBytes / std::max<int64_t>(1, runCount)) /
                                     RunEntrySize()));
        bufferRows_ = std::max<int32_t>({1, static_cast<int32_t>(runCount), OutputChunkBytes / rs_});
        GrowBuffer(int64_t{bufferRows_} * rs_, IoBufferStep, file_.writeBuffer_);
        writePosition_ = file_.FirstRecordOffset();
        std::vector<int32_t> heap;
        heap.reserve(runs_.size());
        for (size_t r = 0; r < runs_.size(); ++r) {
            TRunEntry& run = runs_[r];
            run.Block.resize(static_cast<size_t>(blockRecords) * static_cast<size_t>(RunEntrySize()));
            if (NextHead(run, blockRecords))
                heap.push_back(static_cast<int32_t>(r));
        }
        const auto later = [this](int32_t a, int32_t b) {
            return Less(runs_[static_cast<size_t>(b)].HeadKey, runs_[static_cast<size_t>(a)].HeadKey);
        };
        std::make_heap(heap.begin(), heap.end(), later);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), later);
            TRunEntry& run = runs_[static_cast<size_t>(heap.back())];
            if (Process(run.Head, run.HeadKey) || Advance(1))
                break;
            if (NextHead(run, blockRecords))
                std::push_heap(heap.begin(), heap.end(), later);
            else
                heap.pop_back();
        }
        if (stopped_)
            return;
        FinishRow();
        WriteRows();
        if (reported_ < 100)
            Advance(units_);
    }

    void Finish()
    {
        if (!distinct_ && !aggregate_ && limit_ < 0 && skipped_ == 0)
            return;
        {
            TFileAccessGuard access(file_);
            file_.Seek(writePosition_);
            file_.Write(nullptr, 0);
        }
        file_.header_.NextRecordNo = rowCount_ + 1;
        file_.header_.FreeRecordHead = 0;
        file_.header_.HeaderDirty = 1;
        file_.table_->SetRecordCount(rowCount_);
    }

    // Runs whether the sort succeeded or not, so it must not throw: a run
    // file that cannot be closed or deleted is still attempted by the next.
    void Cleanup() noexcept
    {
        file_.sortRules_ = {};
        file_.sortKeyLength_ = 0;
        GrowBuffer(0, IoBufferStep, file_.readBuffer_);
        GrowBuffer(0, IoBufferStep, file_.writeBuffer_);
        for (TRunEntry& run : runs_) {
            try {
                run.File->Close();
                if (run.File->Exists())
                    run.File->Delete();
            } catch (...) {
            }
        }
        runs_.clear();
    }

    TDataFile& file_;
    const int32_t rs_;
    const uint16_t keyLength_;
    const bool asBytes_;
    const bool distinct_;
    void* const context_;
    const TSortAggregate& aggregate_;
    const TSortFinalize& finalize_;
    const TSortFilter& filter_;
    const int32_t limit_;
    const TSortProgress& progress_;
    int64_t units_ = 0;
    int64_t done_ = 0;
    int32_t step_ = 100;
    int32_t reported_ = 0;
    bool stopped_ = false;
    // The keys of the records being sorted, keyLength_ bytes apart, and
    // their positions in sorted order.
    std::vector<uint8_t> keys_;
    std::vector<int32_t> order_;
    std::vector<TRunEntry> runs_;
    std::vector<uint8_t> previousKey_;
    bool havePrevious_ = false;
    bool rowOpen_ = false;
    int32_t rowCount_ = 0;
    int32_t skipped_ = 0;
    int32_t rowsInBuffer_ = 0;
    int32_t bufferRows_ = 1;
    int64_t writePosition_ = 0;
};

bool TDataFile::SortRecords(uint16_t sortFieldCount, const TFieldDescriptor* sortFields, bool upperCase,
                            bool distinct, void* context, const TSortAggregate& aggregate,
                            const TSortFinalize& finalize, const TSortFilter& filter, int32_t limit,
                            const TSortProgress& progress)
{
    ++sortCount_;
    sortRules_ = {.Fields = {sortFields, sortFields + sortFieldCount},
                  .UpperCase = upperCase,
                  .LanguageId = header_.LanguageId,
                  .SortId = header_.SortId};
    sortKeyLength_ = SortKeyLength(sortRules_.Fields);
    // The sort reads the rules as it starts, and clears them as it ends.
    TRecordSort sort(*this, distinct, context, aggregate, finalize, filter, limit, progress);
    return sort.Run();
}

} // namespace tarn
