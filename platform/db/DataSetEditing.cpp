// Editing: Insert and Append place a new buffer in the ring, Edit locks the
// record through the dataset, Post and Cancel leave the edit states and
// refill the ring, Delete removes the record. Errors of the dataset's own
// steps go through OnPostError/OnEditError/OnDeleteError, whose answer may
// retry, abort silently or let the error through.
#include "platform/db/DataSet.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"

namespace tavix::db {

namespace {

// Drives the change cycle of a record, from opening an edit or insert state, through writing field
// values, to posting, cancelling or deleting. The state gates which calls are legal, and the
// Internal steps do the storage work. Post, Edit and Delete run their step through CheckOperation,
// which first puts the cursor on the active record, and they change the state after the step has
// succeeded, so a failure leaves the earlier state in place. Post, Cancel and Delete then call
// Resync to rebuild the ring around the cursor.
bool IsEditState(TDataSetState state)
{
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

} // namespace

void TDataSet::CheckCanModify()
{
    if (!GetCanModify()) {
        std::string reason = GetReadOnlyReason();
        DatabaseError(reason.empty() ? std::string(consts::SDataSetReadOnly) : reason, name_);
    }
}

// Ends a pending edit without asking: a changed record is posted, an untouched one is cancelled. A
// post that fails throws from here, so the caller's own operation does not start.
void TDataSet::LeaveEditStates()
{
    switch (state_) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
        // Must come before modified_ is read, because listeners may write their pending input into
        // the fields on this event.
        UpdateRecord();
        if (modified_)
            Post();
        else
            Cancel();
        break;
    case TDataSetState::dsSetKey:
        Post();
        break;
    default:
        break;
    }
}

void TDataSet::UpdateRecord()
{
    if (!IsEditState(state_) && state_ != TDataSetState::dsSetKey)
        DatabaseError(consts::SNotEditing, name_);
    DataEvent(TDataEvent::deUpdateRecord, 0);
}

// Runs the operation until it succeeds or the handler gives up. daFail, the default without a
// handler, rethrows the original error, and daAbort replaces it with a silent EAbort. Another
// answer loops again with no limit on attempts, so the handler has to end the retries itself.
void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent)
{
    for (;;) {
        try {
            // Repeated on each attempt, since the failed operation or the handler may have moved
            // the cursor off the active record.
            UpdateCursorPos();
            operation();
            return;
        } catch (const tavix::sys::EAbort&) {
            throw;
        } catch (const tavix::sys::Exception& error) {
            TDataAction action = TDataAction::daFail;
            if (errorEvent)
                errorEvent(*this, error, action);
            if (action == TDataAction::daFail)
                throw;
            if (action == TDataAction::daAbort)
                throw tavix::sys::EAbort();
        }
    }
}

void TDataSet::InitRecord(TRecordBuffer buffer)
{
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
    ringMayHoldInserted_ = true;
}

void TDataSet::DoOnNewRecord()
{
    Fire(OnNewRecord);
}

void TDataSet::EndBlockRead()
{
    if (state_ == TDataSetState::dsBlockRead)
        SetBlockReadSize(0);
}

void TDataSet::BeginInsertAppend()
{
    EndBlockRead();
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeInsert);
    DoBeforeScroll();
}

// Shared tail of Insert and Append. The state is already dsInsert when OnNewRecord fires, so the
// handler can write default values into the new buffer.
void TDataSet::EndInsertAppend()
{
    SetState(TDataSetState::dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // Positions the cursor while the new buffer is still in the ring; Resync then reads from
        // that position and drops the unfinished record.
        UpdateCursorPos();
        SetState(TDataSetState::dsBrowse);
        Resync({});
        throw;
    }
    // Cleared after OnNewRecord, so defaults set by the handler do not count as changes and
    // LeaveEditStates cancels a record nobody touched.
    modified_ = false;
    DataEvent(TDataEvent::deDataSetChange, 0);
    Fire(AfterInsert);
    DoAfterScroll();
}

void TDataSet::Insert()
{
    BeginInsertAppend();
    // The new record goes before the active one; it remembers that record
    // so the cursor can stand there again.
    TBookmark before;
    // Has to be read before the ring is rotated, because afterwards ActiveBuffer is the new, blank
    // buffer.
    if (recordCount_ > 0 && GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent)
        GetBookmarkData(ActiveBuffer(), before);
    // Takes the spare slot after the last record into the active position. With 3 records and slot
    // 1 active, slot 3 moves to 1 and the old 1 and 2 become 2 and 3. In a full ring the last
    // record drops into the spare slot and recordCount_ stays the same.
    MoveBuffer(recordCount_, activeRecord_);
    CursorPosChanged();
    InternalInsert();
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    if (recordCount_ == 0)
        SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
    else
        SetBookmarkData(buffer, before);
    if (recordCount_ < bufferCount_)
        ++recordCount_;
    EndInsertAppend();
}

void TDataSet::Append()
{
    BeginInsertAppend();
    ClearBuffers();
    TRecordBuffer buffer = buffers_[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
    recordCount_ = 1;
    bof_ = false;
    if (ControlsDisabled() && bufferCount_ > 1) {
        // The records before the new one are fetched when the controls come
        // back; it would stand in the last slot, below them.
        windowDeferred_ = true;
        deferredActive_ = bufferCount_ - 1;
    } else {
        // Each prior record enters at slot 0 and pushes the new one down. With five slots and at
        // least four earlier records, the new record ends in slot 4.
        GetPriorRecords();
    }
    EndInsertAppend();
}

void TDataSet::Edit()
{
    if (IsEditState(state_))
        return;
    // An empty dataset has no record to edit, so the call turns into an insert.
    if (recordCount_ == 0) {
        Insert();
        return;
    }
    EndBlockRead();
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeEdit);
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(TDataSetState::dsEdit);
    DataEvent(TDataEvent::deRecordChange, 0);
    Fire(AfterEdit);
}

void TDataSet::InternalPost()
{
    CheckRequiredFields();
}

// Called from InternalPost and so inside CheckOperation: a missing value reaches OnPostError like
// a storage error. Read-only fields are exempt because the user could not fill them. The first
// empty field stops the check.
void TDataSet::CheckRequiredFields()
{
    for (const auto& field : *fields_) {
        if (field->Required() && !field->ReadOnly() && field->FieldKind() == TFieldKind::fkData &&
            field->IsNull()) {
            field->FocusControl();
            // The field's name says which value is missing; the dataset's
            // own name means nothing to the one who left it empty.
            DatabaseErrorFmt(consts::SFieldRequired, {field->DisplayName()});
        }
    }
}

// UpdateRecord raises an error outside the edit and key states, so posting while browsing fails
// rather than doing nothing. If BeforePost or the storage step throws, the record stays in its
// edit state with its values, ready to be corrected or cancelled.
void TDataSet::Post()
{
    UpdateRecord();
    if (!IsEditState(state_))
        return;
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    Fire(BeforePost);
    CheckOperation([this] { InternalPost(); }, OnPostError);
    SetState(TDataSetState::dsBrowse);
    Resync({});
    Fire(AfterPost);
}

void TDataSet::Cancel()
{
    if (!IsEditState(state_))
        return;
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    Fire(BeforeCancel);
    // Remembered now because SetState overwrites it. Dropping an inserted record makes another one
    // active, which counts as a scroll; cancelling an edit stays on the same record.
    bool scrolls = state_ == TDataSetState::dsInsert;
    if (scrolls)
        DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    SetState(TDataSetState::dsBrowse);
    Resync({});
    Fire(AfterCancel);
    if (scrolls)
        DoAfterScroll();
}

void TDataSet::Delete()
{
    CheckActive();
    if (state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey) {
        Cancel();
        return;
    }
    if (recordCount_ == 0)
        DatabaseError(consts::SDataSetEmpty, name_);
    EndBlockRead();
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    Fire(BeforeDelete);
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    SetState(TDataSetState::dsBrowse);
    // Takes the record at the cursor, else the next, else the prior one; if none can be read, the
    // ring is emptied.
    Resync({});
    Fire(AfterDelete);
    DoAfterScroll();
}

void TDataSet::ClearFields()
{
    if (!IsEditState(state_))
        DatabaseError(consts::SNotEditing, name_);
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    InternalInitRecord(ActiveBuffer());
    GetCalcFields(ActiveBuffer());
    DataEvent(TDataEvent::deRecordChange, 0);
}

void TDataSet::SetFields(const TVariantArray& values)
{
    for (size_t i = 0; i < values.size() && int(i) < fields_->Count(); ++i) {
        // Empty leaves a field as it is; Null clears it.
        if (!values[i].IsEmpty())
            (*fields_)[int(i)]->SetAsVariant(values[i]);
    }
}

// If setting a value or posting throws, the dataset stays in dsInsert, and the caller must correct
// and post the record or cancel it.
void TDataSet::InsertRecord(const TVariantArray& values)
{
    Insert();
    SetFields(values);
    Post();
}

void TDataSet::AppendRecord(const TVariantArray& values)
{
    Append();
    SetFields(values);
    Post();
}

// Gate for a field write: the state must allow it, then the field kind and read-only flag are
// checked. Key and filter states may write read-only fields, as those values are search criteria
// and not record data. Validation runs for edit, insert and key entry, not for computed values.
void TDataSet::CheckFieldWrite(TField* field, const void* buffer)
{
    switch (state_) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc:
        break;
    default:
        DatabaseError(consts::SNotEditing, name_);
    }
    bool dataField = field->FieldKind() == TFieldKind::fkData || field->FieldKind() == TFieldKind::fkInternalCalc;
    // Stored fields are closed to writes while calculated fields are being computed;
    // fkInternalCalc fields pass this test.
    if (dataField && field->FieldKind() == TFieldKind::fkData && state_ == TDataSetState::dsCalcFields)
        DatabaseError(consts::SNotEditing, name_);
    if (dataField && field->ReadOnly() && state_ != TDataSetState::dsSetKey && state_ != TDataSetState::dsFilter)
        DatabaseErrorFmt(consts::SFieldReadOnly, {field->DisplayName()}, name_);
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey)
        field->Validate(buffer);
}

// Writes made while calculating or filtering raise no change event, so listeners do not react to
// values computed for a buffer that may not be the active one.
void TDataSet::FieldValueChanged(TField* field)
{
    if (state_ != TDataSetState::dsCalcFields && state_ != TDataSetState::dsFilter &&
        state_ != TDataSetState::dsNewValue && state_ != TDataSetState::dsInternalCalc)
        DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(field));
}

} // namespace tavix::db
