// The dataset base: a cursor over records seen through a ring of record
// buffers, with states, navigation, editing, bookmarks, fields, filters,
// Locate/Lookup and the Before/After events. A concrete dataset supplies the
// protected virtual steps (GetRecord, InternalOpen, InternalPost, ...);
// data sources attach here and receive every data event.
#pragma once

#include "platform/db/DBTypes.h"
#include "platform/db/Field.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/IndexDefs.h"
#include "platform/db/Stream.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavix::db {

class TDataSource;

// The application's handler for exceptions that must not leave a callback
// (OnFilterRecord); the shell installs it. Unset, such exceptions are dropped.
std::function<void(std::exception_ptr)>& ApplicationExceptionHandler();

class TDataSet {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet& sender)>;
    using TDataSetErrorEvent =
        std::function<void(TDataSet& sender, const tavix::sys::Exception& error, TDataAction& action)>;
    using TFilterRecordEvent = std::function<void(TDataSet& sender, bool& accept)>;

    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    // The component name that prefixes this dataset's error messages.
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    // Opening and closing.
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Active() const { return state_ != TDataSetState::dsInactive && state_ != TDataSetState::dsOpening; }
    void SetActive(bool value);
    TDataSetState State() const { return state_; }

    // Navigation.
    void First();
    void Last();
    // While reading blocks, Next goes through BlockReadNext.
    void Next();
    void Prior() { MoveBy(-1); }
    // Answers the distance actually moved (less than asked at either end).
    int MoveBy(int distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return activeRecord_ >= recordCount_; }
    // Refills the buffer ring around the cursor's current record.
    void Resync(TResyncMode mode);
    void Refresh();
    // -1 when the dataset does not number its records.
    int RecNo() { return GetRecNo(); }
    void SetRecNo(int value) { SetRecNoImpl(value); }
    int RecordCount() { return GetRecordCount(); }
    virtual bool IsSequenced() { return false; }

    // Editing.
    void Append();
    void Insert();
    void Edit();
    // Virtual so that a dataset can leave states of its own (key editing).
    virtual void Post();
    virtual void Cancel();
    void Delete();
    // Leaves edit or insert: posts when modified, else cancels. Every move
    // begins here, mostly in browse state.
    void CheckBrowseMode()
    {
        CheckActive();
        DataEvent(TDataEvent::deCheckBrowseMode, 0);
        if (state_ != TDataSetState::dsBrowse)
            LeaveEditStates();
    }
    // Lets attached controls write their pending edits into the fields.
    void UpdateRecord();
    bool Modified() const { return modified_; }
    bool CanModify() { return GetCanModify(); }
    void ClearFields();
    // Assigns values to the fields in order, then posts (Insert first).
    void InsertRecord(const TVariantArray& values);
    void AppendRecord(const TVariantArray& values);
    void SetFields(const TVariantArray& values);

    // Bookmarks: opaque bytes; an empty bookmark is none.
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
    virtual bool BookmarkValid(const TBookmark& bookmark);
    // An empty bookmark orders after every other; two empty ones are equal;
    // two others are ordered by CompareBookmarkData.
    int CompareBookmarks(const TBookmark& first, const TBookmark& second);
    TBookmark Bookmark() { return GetBookmark(); }
    void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
    bool BookmarkAvailable();

    // Controls: nested; the last EnableControls refills the ring around the
    // current record and tells the data sources what changed meanwhile.
    // While disabled, Append, Post, Delete and Cancel fetch only the current
    // record: nobody looks at its neighbours until the controls come back.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ != 0; }

    // Fields.
    TFields& Fields() { return *fields_; }
    int FieldCount() const { return fields_->Count(); }
    TField* FindField(const std::string& name) const { return fields_->FindField(name); }
    TField* FieldByName(const std::string& name) const;
    TField* FieldByNumber(int fieldNo) const { return fields_->FieldByNumber(fieldNo); }
    // Takes ownership of a persistent field; only while closed.
    TField* AddField(std::unique_ptr<TField> field);
    void RemoveField(TField* field);
    // The fields named in a "a;b" list; raises for an unknown name.
    std::vector<TField*> GetFieldList(const std::string& names) const;
    // One field's value, or several as an array.
    Variant FieldValue(const std::string& name) const;
    TVariantArray FieldValues(const std::string& names) const;
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    // What the published TableName and SQL properties of a table or query
    // dataset hold, for the readers that look them up by name (the code
    // generator, export, import); empty for a dataset that has neither.
    virtual std::string PublishedTableName() const { return {}; }
    virtual std::string PublishedSQL() const { return {}; }
    TIndexDefs& IndexDefs() { return indexDefs_; }
    bool DefaultFields() const { return defaultFields_; }
    // Reads the field definitions from the cursor.
    void InitFieldDefs();
    virtual void UpdateIndexDefs() {}
    bool AutoCalcFields() const { return autoCalcFields_; }
    void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }

    // Filtering.
    const std::string& Filter() const { return filterText_; }
    virtual void SetFilter(const std::string& text);
    bool Filtered() const { return filtered_; }
    virtual void SetFiltered(bool value);
    TFilterOptions FilterOptions() const { return filterOptions_; }
    virtual void SetFilterOptions(TFilterOptions options);
    const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
    virtual void SetOnFilterRecord(TFilterRecordEvent handler);
    // Records that pass the filters even when Filtered is off; the answer
    // is whether one was found (it becomes current).
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool Found() const { return found_; }

    // Searching: the first record whose key fields hold the values (one per
    // name of "a;b"); Null matches a null field.
    virtual bool Locate(const std::string& keyFields, const TVariantArray& keyValues, TLocateOptions options);
    bool Locate(const std::string& keyFields, const Variant& keyValue, TLocateOptions options)
    {
        return Locate(keyFields, TVariantArray{keyValue}, options);
    }
    // The result field's value of the matching record, Null when none; the
    // cursor does not move. Several result fields ("a;b") give a variant array
    // of their values.
    virtual Variant Lookup(const std::string& keyFields, const TVariantArray& keyValues,
                           const std::string& resultField);
    // As Lookup for several result fields; false when no record matches.
    bool LookupValues(const std::string& keyFields, const TVariantArray& keyValues,
                      const std::string& resultFields, TVariantArray& results);

    // Block reads: fast forward reading while no control shows the records.
    int BlockReadSize() const { return blockReadSize_; }
    virtual void SetBlockReadSize(int value);

    // Blobs.
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
    // The whole blob of a field of the state buffer; answers its size.
    virtual int64_t GetBlobFieldData(int fieldNo, std::string& data);

    // Field data exchange in the fields' native form (see Field.h).
    virtual bool GetFieldData(const TField* field, void* buffer) = 0;
    // Writes (nullptr clears) after CheckFieldWrite, then FieldValueChanged.
    virtual void SetFieldData(TField* field, const void* buffer) = 0;
    // By cursor column number; the field of that number by default.
    virtual bool GetFieldDataByNumber(int fieldNo, void* buffer);
    // Values of the old-value and new-value states (TField::OldValue,
    // NewValue); a dataset may refuse writes to old values.
    virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
    virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);
    // Whether the field is a key field of the dataset's current order.
    virtual bool IsIndexField(const TField*) { return false; }
    // The ring slot of the current record, the buffer calculated fields are
    // being computed into, and the spare slot searches fetch into.
    TRecordBuffer ActiveBuffer() const;
    TRecordBuffer CalcBuffer() const { return calcBuffer_; }
    TRecordBuffer TempBuffer() const { return buffers_.empty() ? nullptr : buffers_[bufferCount_]; }
    // The buffer that field reads and writes address in the current state
    // (see the state table in DataSet.cpp); false when there is none.
    virtual bool GetStateBuffer(TRecordBuffer& buffer);

    // Master/detail. The data source this dataset takes its master record
    // from (a detail link's or a parameter link's), or nullptr.
    virtual TDataSource* GetDataSource() const { return nullptr; }
    // Whether the source shows this dataset or a dataset that has this one
    // among its masters: assigning it as a master would close a circle.
    bool IsLinkedTo(TDataSource* source) const;
    // The master fields and this dataset's fields they restrict, in pairs;
    // both empty for a dataset without a master link.
    virtual void ListMasterDetailFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields)
    {
        masterFields.clear();
        detailFields.clear();
    }

    // Data sources and notification.
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);
    const std::vector<TDataSource*>& DataSources() const { return dataSources_; }
    // Recomputes the ring size from the attached links (at least 1).
    void UpdateBufferCount();
    virtual void DataEvent(TDataEvent event, intptr_t info);
    int BufferCount() const { return bufferCount_; }
    // Records held in the ring and the active one's index (for data links).
    int BufferedRecordCount() const { return recordCount_; }
    int ActiveRecord() const { return activeRecord_; }
    // Points ActiveBuffer at another ring slot without moving the cursor.
    // Answers the previous slot. Used by controls that paint several rows.
    int SetActiveRecordIndex(int index);

    // Events.
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

    // Checks that raise the framework's errors.
    void CheckActive() const
    {
        if (state_ == TDataSetState::dsInactive)
            RaiseClosed();
    }
    void CheckInactive() const;

protected:
    friend class TField;
    friend class TBlobStream;

    // --- Steps a concrete dataset supplies ---
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    // Fetches the current, next or prior record into the buffer (the
    // dataset's filters applied) and computes its calculated fields.
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
    virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    // The base checks required fields; a dataset calls it before storing.
    virtual void InternalPost();
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
    virtual void InternalDelete() = 0;
    virtual void InternalCancel() {}
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalRefresh() {}
    // Where exceptions of handlers that must not leave go (OnFilterRecord).
    virtual void InternalHandleException();
    // -1, 0 or 1 for two bookmarks of this dataset; 0 when it cannot order them.
    virtual int CompareBookmarkData(const TBookmark&, const TBookmark&) { return 0; }
    virtual int GetRecordCount() { return -1; }
    virtual int GetRecNo() { return -1; }
    virtual void SetRecNoImpl(int) {}
    virtual bool GetCanModify() { return true; }
    // Why a dataset cannot be modified, for the error CheckCanModify raises;
    // empty gives the general message.
    virtual std::string GetReadOnlyReason() { return {}; }
    virtual void ClearCalcFields(TRecordBuffer) {}
    // Prepares a new record's buffer: InternalInitRecord, no calculated
    // values, the inserted flag.
    virtual void InitRecord(TRecordBuffer buffer);
    // Fires OnNewRecord; a dataset may fill the new record first.
    virtual void DoOnNewRecord();
    // The record scan behind Locate and Lookup: finds the first matching
    // record into TempBuffer, and makes it current when moveTo is set.
    virtual bool LocateRecord(const std::string& keyFields, const TVariantArray& keyValues,
                              TLocateOptions options, bool moveTo);
    // Filter hooks: a dataset that filters must call RecordFilter in GetRecord.
    virtual void FilterChanged();
    virtual bool FindRecord(bool restart, bool goForward);
    // Called by GetRecord implementations: whether a fetched record passes
    // OnFilterRecord while Filtered (or during FindFirst/FindNext).
    bool RecordFilter(TRecordBuffer buffer) { return !onFilterRecord_ || !FilterActive() || AskRecordFilter(buffer); }
    bool FilterActive() const { return filtered_ || findingRecord_; }

    // --- Framework services for concrete datasets ---
    // Size of the calculated-field area: a flag byte plus the data per field.
    int CalcFieldsSize() const { return calcFieldsSize_; }
    int BookmarkSize() const { return bookmarkSize_; }
    void SetBookmarkSize(int size) { bookmarkSize_ = size; }
    // Without a calculated or lookup field there is nothing to compute, and
    // OnCalcFields is not called.
    void GetCalcFields(TRecordBuffer buffer)
    {
        if (hasCalcFields_)
            ComputeCalcFields(buffer);
    }
    void CalculateFields(TRecordBuffer buffer);
    // Switches the state for a moment (calc, filter, old value...), answering
    // the one to restore.
    TDataSetState SetTempState(TDataSetState value);
    void RestoreState(TDataSetState value);
    void SetState(TDataSetState value);
    void SetModified(bool value) { modified_ = value; }
    // The buffer a temporary filter-state read addresses.
    TRecordBuffer FilterBuffer() const { return filterBuffer_; }
    void SetFilterBuffer(TRecordBuffer buffer) { filterBuffer_ = buffer; }
    // Old-value and key buffers where a dataset has them (none here).
    virtual bool GetOldValueBuffer(TRecordBuffer&) { return false; }
    virtual bool GetKeyBuffer(TRecordBuffer&) { return false; }
    // Buffer read in the block-read state: the active one unless a dataset
    // reads blocks of its own.
    virtual bool GetBlockReadBuffer(TRecordBuffer& buffer);
    // The checks a SetFieldData implementation makes before writing: a
    // writable state, a writable field, then OnValidate.
    void CheckFieldWrite(TField* field, const void* buffer);
    // Tells the fields and sources that a field changed (not in calc,
    // filter or new-value states).
    void FieldValueChanged(TField* field);
    void CheckRequiredFields();
    void CheckCanModify();
    // Positions the cursor on the active record when it moved elsewhere.
    void UpdateCursorPos();
    void CursorPosChanged() { currentRecord_ = -1; }
    void SetCurrentRecord(int index)
    {
        if (currentRecord_ != index)
            PositionCursorOn(index);
    }
    void ClearBuffers();
    void ActivateBuffers();
    // Fills the ring around the current record as Resync would have,
    // without telling the sources; nothing when the ring is complete.
    void CompleteWindow();
    // Fill the ring forward and backward; a remote dataset may widen its
    // read-ahead around them.
    virtual int GetNextRecords();
    virtual int GetPriorRecords();
    // One step of a block read; a dataset reading blocks of its own overrides it.
    virtual void BlockReadNext() { MoveBy(1); }
    // Opening and closing around InternalOpen/InternalClose; a dataset that
    // creates its cursor object first extends them.
    virtual void OpenCursor();
    virtual void CloseCursor();
    bool GetNextRecord();
    bool GetPriorRecord();
    // Resizes the ring, keeping the active record and refilling around it.
    void SetBufferCount(int value);
    // Allocates or frees buffers until the ring holds `size` of them. A
    // dataset whose record layout changes while open (a new index with a
    // longer key) drops the ring with 0 and rebuilds it with BufferCount()
    // + 1, so no buffer of the old, smaller size stays in use, then
    // repositions (GotoBookmark, First).
    void SetBufListSize(int size);
    // The result of the last search, for datasets with searches of their own.
    void SetFound(bool value) { found_ = value; }
    // The steps of InternalOpen that every dataset takes: default fields
    // from the definitions, then binding (field numbers, calc offsets).
    void CreateFields();
    void BindFields(bool binding);
    // A concrete dataset's destructor calls this before closing: no events
    // fire into handlers whose owners may be gone already.
    void BeginDestroy() { destroying_ = true; }
    void DoBeforeScroll() { Fire(BeforeScroll); }
    void DoAfterScroll() { Fire(AfterScroll); }

private:
    // Runs work in a temporary state and gives the state back, also when
    // work throws.
    template <class Work>
    void InTempState(TDataSetState state, Work&& work)
    {
        TDataSetState saved = SetTempState(state);
        try {
            work();
        } catch (...) {
            RestoreState(saved);
            throw;
        }
        RestoreState(saved);
    }
    [[noreturn]] void RaiseClosed() const;
    // OnFilterRecord's answer for the record in the buffer.
    bool AskRecordFilter(TRecordBuffer buffer);
    void ComputeCalcFields(TRecordBuffer buffer);
    void LeaveEditStates();
    void FieldChanged(TField* field);
    void NotifyDataSources(TDataEvent event, intptr_t info);
    void DestroyDefaultFields();
    void PositionCursorOn(int index);
    // Moves a ring slot to another place, the slots between shifting by one.
    void MoveBuffer(int from, int to)
    {
        // A step through a full ring moves its one record past the spare slot.
        if (from + 1 == to || to + 1 == from)
            std::swap(buffers_[size_t(from)], buffers_[size_t(to)]);
        else if (from != to)
            RotateBuffers(from, to);
    }
    void RotateBuffers(int from, int to);
    // The body of GetNextRecord, compiled into the step of MoveBy as well.
    inline bool FetchNextRecord();
    // Editing ends a block read first: the controls must see the edit.
    void EndBlockRead();
    void BeginInsertAppend();
    void EndInsertAppend();
    void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);
    void UpdateCalcFields(TField* changed);
    void CalcLookupValue(TField* field);
    bool MatchRecord(const std::vector<TField*>& fields, const TVariantArray& values, TLocateOptions options);
    void Fire(const TDataSetNotifyEvent& event) { if (event) event(*this); }

    std::string name_;
    TDataSetState state_ = TDataSetState::dsInactive;
    std::unique_ptr<TFields> fields_;
    TFieldDefs fieldDefs_;
    TIndexDefs indexDefs_;
    bool defaultFields_ = false;
    bool autoCalcFields_ = true;
    bool internalOpenComplete_ = false;
    bool destroying_ = false;

    // The ring: buffers_[0 .. bufferCount_-1] hold records, the extra last
    // slot is the temporary buffer new fetches land in.
    std::vector<TRecordBuffer> buffers_;
    int bufferCount_ = 0;
    int recordCount_ = 0;
    int activeRecord_ = 0;
    // Slot the cursor stands on, -1 when it moved elsewhere.
    int currentRecord_ = -1;
    // Whether a slot may hold an unposted new record: only InitRecord makes
    // one, and a ring emptied or restarted from one fetched record holds
    // none. Spares a step the question to every record it passes.
    bool ringMayHoldInserted_ = false;
    // While the controls are disabled the ring may hold the current record
    // alone; deferredActive_ is the slot it would stand in had the ring been
    // filled all along, so that the refill shows the controls the same rows.
    bool windowDeferred_ = false;
    int deferredActive_ = 0;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    int bookmarkSize_ = 0;
    int calcFieldsSize_ = 0;
    bool hasCalcFields_ = false;
    TRecordBuffer calcBuffer_ = nullptr;
    TRecordBuffer filterBuffer_ = nullptr;

    int disableCount_ = 0;
    // What the last EnableControls reports: the state change when the state
    // differs, then a layout change when one was held back, else a dataset change.
    TDataSetState disableState_ = TDataSetState::dsInactive;
    TDataEvent enableEvent_ = TDataEvent::deDataSetChange;
    std::vector<TDataSource*> dataSources_;

    std::string filterText_;
    bool filtered_ = false;
    TFilterOptions filterOptions_;
    TFilterRecordEvent onFilterRecord_;
    bool found_ = false;
    bool findingRecord_ = false;
    int blockReadSize_ = 0;
};

} // namespace tavix::db
