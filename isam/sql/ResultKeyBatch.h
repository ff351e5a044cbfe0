// A key batch of a statement's result table while the statement writes
// its rows.
#pragma once

#include "isam/engine/DataCursor.h"
#include "isam/sql/DataQuery.h"

#include <utility>

namespace tarn {

// The rows a statement writes into its result have their keys wait, as a
// long INSERT's do, and go into the result's indexes a leaf at a time at
// End, before anything reads the result (no other opener can). A batch
// costs about as much to open and close as a few keys put in one by one:
// it opens once the rows written or to come reach BatchRows, so that a
// result of a row or two pays nothing for it. Work that fails leaves a
// result nobody reads: the flush's own failure is not reported over the
// work's. Nothing when the statement's options say so.
class TResultKeyBatch {
public:
    static constexpr int64_t BatchRows = 32;

    // rowsAhead: the rows the work will write, -1 when not known.
    TResultKeyBatch(TDataQuery& query, TDataCursor* result, int64_t rowsAhead)
        : query_(query),
          result_(result && !result->Keys.Batch() && query.Options().BatchInsertKeys ? result : nullptr)
    {
        if (rowsAhead >= BatchRows)
            Begin();
    }
    ~TResultKeyBatch()
    {
        try {
            End();
        } catch (...) {
        }
    }
    TResultKeyBatch(const TResultKeyBatch&) = delete;
    TResultKeyBatch& operator=(const TResultKeyBatch&) = delete;

    // The rows written so far, where their number was not known ahead.
    void Written(int64_t rows)
    {
        if (rows == BatchRows)
            Begin();
    }

    void End()
    {
        if (!open_)
            return;
        open_ = false;
        if (query_.KeyBatchCursor == result_)
            query_.KeyBatchCursor = nullptr;
        result_->EndKeyBatch();
    }

private:
    void Begin()
    {
        if (!result_ || open_)
            return;
        result_->BeginKeyBatch(false);
        open_ = true;
        // A progress handler may read the result: a report flushes its keys.
        if (!query_.KeyBatchCursor)
            query_.KeyBatchCursor = result_;
    }

    TDataQuery& query_;
    TDataCursor* result_;
    bool open_ = false;
};

} // namespace tarn
