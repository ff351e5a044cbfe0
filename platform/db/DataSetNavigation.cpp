// The buffer ring and moving through it: fetching next and prior records into
// the spare slot and rotating, MoveBy with its distance, First/Last, Resync,
// ring resizing while open, and bookmarks.
#include "platform/db/DataSet.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataLink.h"
#include "platform/db/DataSource.h"

#include <algorithm>

namespace tavix::db {

void TDataSet::SetBufListSize(int size)
{
    int current = int(buffers_.size());
    if (size < current) {
        for (int i = size; i < current; ++i)
            FreeRecordBuffer(buffers_[i]);
        buffers_.resize(size);
    } else {
        buffers_.reserve(size);
        try {
            while (int(buffers_.size()) < size)
                buffers_.push_back(AllocRecordBuffer());
        } catch (...) {
            SetBufListSize(current);
            throw;
        }
    }
}

void TDataSet::SetBufferCount(int value)
{
    value = std::max(value, 1);
    if (value == bufferCount_ && !buffers_.empty())
        return;
    // The arithmetic below keeps the links' rows on their records, which
    // holds only for a ring filled as the links last saw it.
    CompleteWindow();
    // Positive shift: the ring's records moved to higher slots.
    int shift = 0;
    bool grow = value > bufferCount_;
    if (!grow && recordCount_ > value) {
        // Keep the active record; where a remaining link shows as many rows
        // as the new ring, keep exactly its rows.
        int drop = std::max(activeRecord_ - value + 1, 0);
        for (TDataSource* source : dataSources_)
            for (TDataLink* link : source->DataLinks())
                if (link->Active() && link->BufferCount() == value)
                    drop = std::clamp(link->firstRecord_, drop, activeRecord_);
        for (int i = 0; i < drop; ++i)
            MoveBuffer(0, bufferCount_);
        activeRecord_ -= drop;
        recordCount_ = std::min(recordCount_ - drop, value);
        shift = -drop;
        currentRecord_ -= drop;
        if (currentRecord_ < 0 || currentRecord_ >= recordCount_)
            currentRecord_ = -1;
    }
    // Slots from recordCount_ on hold no record, so the ring simply grows
    // or loses slots at its end; the last slot is the spare.
    SetBufListSize(value + 1);
    bufferCount_ = value;
    if (recordCount_ > 0) {
        GetNextRecords();
        if (grow)
            shift += GetPriorRecords();
    }
    if (shift != 0 || !grow) {
        for (TDataSource* source : dataSources_)
            for (TDataLink* link : source->DataLinks())
                if (link->Active()) {
                    link->firstRecord_ += shift;
                    link->UpdateRange();
                }
    }
}

void TDataSet::RotateBuffers(int from, int to)
{
    TRecordBuffer moving = buffers_[from];
    if (from < to)
        std::move(buffers_.begin() + from + 1, buffers_.begin() + to + 1, buffers_.begin() + from);
    else
        std::move_backward(buffers_.begin() + to, buffers_.begin() + from, buffers_.begin() + from + 1);
    buffers_[to] = moving;
}

void TDataSet::ClearBuffers()
{
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = true;
    eof_ = true;
    ringMayHoldInserted_ = false;
    windowDeferred_ = false;
}

void TDataSet::ActivateBuffers()
{
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = false;
    eof_ = false;
    ringMayHoldInserted_ = false;
}

void TDataSet::PositionCursorOn(int index)
{
    TRecordBuffer buffer = buffers_[index];
    switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::bfCurrent:
    case TBookmarkFlag::bfInserted:
        InternalSetToRecord(buffer);
        break;
    case TBookmarkFlag::bfBOF:
        InternalFirst();
        break;
    case TBookmarkFlag::bfEOF:
        InternalLast();
        break;
    }
    currentRecord_ = index;
}

void TDataSet::UpdateCursorPos()
{
    if (recordCount_ > 0)
        SetCurrentRecord(activeRecord_);
}

inline bool TDataSet::FetchNextRecord()
{
    TGetMode mode = TGetMode::gmNext;
    if (recordCount_ > 0) {
        SetCurrentRecord(recordCount_ - 1);
        // An unposted inserted record stands before the record its cursor
        // position names, so that record itself comes next.
        if (ringMayHoldInserted_ && GetBookmarkFlag(buffers_[recordCount_ - 1]) == TBookmarkFlag::bfInserted)
            mode = TGetMode::gmCurrent;
    }
    bool ok = GetRecord(buffers_[recordCount_], mode, true) == TGetResult::grOK;
    if (ok) {
        if (recordCount_ == 0) {
            ActivateBuffers();
        } else if (recordCount_ < bufferCount_) {
            ++recordCount_;
        } else {
            MoveBuffer(0, recordCount_);
            --activeRecord_;
        }
        currentRecord_ = recordCount_ - 1;
    } else {
        CursorPosChanged();
    }
    return ok;
}

bool TDataSet::GetNextRecord()
{
    return FetchNextRecord();
}

bool TDataSet::GetPriorRecord()
{
    if (recordCount_ > 0)
        SetCurrentRecord(0);
    bool ok = GetRecord(buffers_[bufferCount_], TGetMode::gmPrior, true) == TGetResult::grOK;
    if (ok) {
        MoveBuffer(bufferCount_, 0);
        if (recordCount_ == 0) {
            ActivateBuffers();
        } else {
            if (recordCount_ < bufferCount_)
                ++recordCount_;
            ++activeRecord_;
        }
        currentRecord_ = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

int TDataSet::GetNextRecords()
{
    int fetched = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord())
        ++fetched;
    return fetched;
}

int TDataSet::GetPriorRecords()
{
    int fetched = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord())
        ++fetched;
    return fetched;
}

void TDataSet::First()
{
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
    } catch (...) {
        bof_ = true;
        DataEvent(TDataEvent::deDataSetChange, 0);
        throw;
    }
    bof_ = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    DoAfterScroll();
}

void TDataSet::Last()
{
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalLast();
        GetPriorRecord();
        GetPriorRecords();
    } catch (...) {
        eof_ = true;
        DataEvent(TDataEvent::deDataSetChange, 0);
        throw;
    }
    eof_ = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    DoAfterScroll();
}

void TDataSet::Next()
{
    if (blockReadSize_ > 0)
        BlockReadNext();
    else
        MoveBy(1);
}

int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    int moved = 0;
    DoBeforeScroll();
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = false;
        eof_ = false;
        // How far the ring content moved, reported with the scroll event.
        int shift = 0;
        auto report = [&] {
            // The slot the record would have reached in a filled ring: it
            // climbs to the last slot, then the records scroll under it.
            if (windowDeferred_)
                deferredActive_ = std::clamp(deferredActive_ + moved, 0, bufferCount_ - 1);
            DataEvent(TDataEvent::deDataSetScroll, shift);
        };
        try {
            while (distance > 0) {
                if (activeRecord_ < recordCount_ - 1) {
                    ++activeRecord_;
                } else {
                    bool full = recordCount_ == bufferCount_;
                    if (!FetchNextRecord()) {
                        eof_ = true;
                        break;
                    }
                    if (full)
                        --shift;
                    activeRecord_ = recordCount_ - 1;
                }
                --distance;
                ++moved;
            }
            while (distance < 0) {
                if (activeRecord_ > 0) {
                    --activeRecord_;
                } else {
                    if (!GetPriorRecord()) {
                        bof_ = true;
                        break;
                    }
                    ++shift;
                    activeRecord_ = 0;
                }
                ++distance;
                --moved;
            }
        } catch (...) {
            report();
            throw;
        }
        report();
        DoAfterScroll();
    }
    return moved;
}

void TDataSet::Resync(TResyncMode mode)
{
    if (mode.Contains(TResyncModeFlag::rmExact)) {
        CursorPosChanged();
        if (GetRecord(buffers_[recordCount_], TGetMode::gmCurrent, true) != TGetResult::grOK)
            DatabaseError(consts::SRecordNotFound, name_);
    } else if (GetRecord(buffers_[recordCount_], TGetMode::gmCurrent, false) != TGetResult::grOK &&
               GetRecord(buffers_[recordCount_], TGetMode::gmNext, false) != TGetResult::grOK &&
               GetRecord(buffers_[recordCount_], TGetMode::gmPrior, false) != TGetResult::grOK) {
        ClearBuffers();
        DataEvent(TDataEvent::deDataSetChange, 0);
        return;
    }
    int before = mode.Contains(TResyncModeFlag::rmCenter) ? (bufferCount_ - 1) / 2
                 : windowDeferred_                          ? deferredActive_
                                                            : activeRecord_;
    MoveBuffer(recordCount_, 0);
    ActivateBuffers();
    if (disableCount_ != 0 && bufferCount_ > 1) {
        // Every post of an import or a batch lands here: the neighbours are
        // fetched once, when the controls are enabled again.
        windowDeferred_ = true;
        deferredActive_ = before;
        DataEvent(TDataEvent::deDataSetChange, 0);
        return;
    }
    try {
        while (before > 0 && GetPriorRecord())
            --before;
        GetNextRecords();
        GetPriorRecords();
    } catch (...) {
        DataEvent(TDataEvent::deDataSetChange, 0);
        throw;
    }
    DataEvent(TDataEvent::deDataSetChange, 0);
}

void TDataSet::CompleteWindow()
{
    if (!windowDeferred_)
        return;
    windowDeferred_ = false;
    if (recordCount_ == 0)
        return;
    // The ring may have grown by moves since it was cut; it is rebuilt from
    // the current record alone, so it ends as Resync would have left it.
    MoveBuffer(activeRecord_, 0);
    recordCount_ = 1;
    activeRecord_ = 0;
    CursorPosChanged();
    int before = deferredActive_;
    while (before > 0 && GetPriorRecord())
        --before;
    GetNextRecords();
    GetPriorRecords();
}

void TDataSet::Refresh()
{
    CheckBrowseMode();
    Fire(BeforeRefresh);
    UpdateCursorPos();
    InternalRefresh();
    Resync({});
    Fire(AfterRefresh);
}

bool TDataSet::BookmarkAvailable()
{
    return (state_ == TDataSetState::dsBrowse || state_ == TDataSetState::dsEdit ||
            state_ == TDataSetState::dsInsert) &&
           !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent;
}

TBookmark TDataSet::GetBookmark()
{
    TBookmark bookmark;
    if (BookmarkAvailable())
        GetBookmarkData(ActiveBuffer(), bookmark);
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark)
{
    if (bookmark.empty())
        return;
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark);
    Resync({TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&)
{
    return false;
}

int TDataSet::CompareBookmarks(const TBookmark& first, const TBookmark& second)
{
    if (first.empty() || second.empty()) {
        if (first.empty() && second.empty())
            return 0;
        return first.empty() ? 1 : -1;
    }
    return CompareBookmarkData(first, second);
}

} // namespace tavix::db
