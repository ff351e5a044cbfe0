// The dataset base: opening and closing, fields and their binding, states
// and the buffer each state addresses, data events to the data sources, and
// DisableControls. Navigation and the ring are in DataSetNavigation.cpp,
// editing in DataSetEditing.cpp, filters and searching in DataSetSearch.cpp.
#include "platform/db/DataSet.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataLink.h"
#include "platform/db/DataSource.h"
#include "platform/db/FieldClasses.h"
#include "platform/db/ListenerSnapshot.h"

#include <algorithm>

namespace tavix::db {

// Runs a dataset's life around one state value: opening fills the ring of record buffers and
// settles in browse, closing tells the sources first and then gives up the buffers, the cursor and
// the field bindings. Fields find their data through GetStateBuffer, so a temporary change of
// state points the same field at another buffer. Changes travel through DataEvent to the data
// sources and on to their links, whose largest buffer count sets the ring's size. DisableControls
// holds these events back, and EnableControls sends a summary in their place.
std::function<void(std::exception_ptr)>& ApplicationExceptionHandler()
{
    // Being local, the handler is constructed on the first call, so code that runs during static
    // initialization can already install one through the returned reference.
    static std::function<void(std::exception_ptr)> handler;
    return handler;
}

TDataSet::TDataSet() : fields_(std::make_unique<TFields>(this)), fieldDefs_(this), indexDefs_(this) {}

TDataSet::~TDataSet()
{
    // A concrete dataset closes itself in its own destructor, while its
    // steps still exist; here only the sources are told.
    for (TDataSource* source : TListenerSnapshot<TDataSource>(dataSources_))
        source->DataSetDestroyed();
    dataSources_.clear();
}

void TDataSet::RaiseClosed() const
{
    DatabaseError(consts::SDataSetClosed, name_);
}

void TDataSet::CheckInactive() const
{
    if (state_ != TDataSetState::dsInactive)
        DatabaseError(consts::SDataSetOpen, name_);
}

void TDataSet::SetActive(bool value)
{
    if (Active() == value)
        return;
    if (value) {
        Fire(BeforeOpen);
        // Assigned directly rather than through SetState, so the sources hear nothing until the
        // ring is filled and the state becomes browse.
        state_ = TDataSetState::dsOpening;
        try {
            OpenCursor();
        } catch (...) {
            // The sources were never told of the opening, so the state goes back without an event.
            // CloseCursor then undoes whatever part of the opening was done.
            state_ = TDataSetState::dsInactive;
            CloseCursor();
            throw;
        }
        SetState(TDataSetState::dsBrowse);
        Fire(AfterOpen);
        if (!IsEmpty())
            DoAfterScroll();
    } else {
        if (!destroying_)
            Fire(BeforeClose);
        // The links turn inactive here, while the buffers still exist; CloseCursor takes the
        // buffers away only afterwards.
        SetState(TDataSetState::dsInactive);
        CloseCursor();
        if (!destroying_)
            Fire(AfterClose);
    }
}

void TDataSet::OpenCursor()
{
    // Noted before InternalOpen, which may itself create fields: only a dataset that had none
    // beforehand has its fields destroyed on closing.
    defaultFields_ = fields_->Count() == 0;
    internalOpenComplete_ = false;
    InternalOpen();
    // Must be set before the next call, because UpdateBufferCount does nothing while it is false.
    internalOpenComplete_ = true;
    UpdateBufferCount();
    ClearBuffers();
    InternalFirst();
    GetNextRecords();
    bof_ = true;
    eof_ = recordCount_ == 0;
}

void TDataSet::CloseCursor()
{
    // Also cleans up after an opening that failed halfway, so each step has to cope with parts
    // that were never set up.
    blockReadSize_ = 0;
    modified_ = false;
    SetBufListSize(0);
    bufferCount_ = 0;
    ClearBuffers();
    calcBuffer_ = nullptr;
    filterBuffer_ = nullptr;
    // The second test covers an InternalOpen that raised after its cursor was already open, when
    // the flag is still false.
    if (internalOpenComplete_ || IsCursorOpen())
        InternalClose();
    internalOpenComplete_ = false;
    BindFields(false);
    if (defaultFields_)
        DestroyDefaultFields();
}

void TDataSet::InitFieldDefs()
{
    InternalInitFieldDefs();
    // The definitions count as current until a dePropertyChange event clears this mark in
    // DataEvent.
    fieldDefs_.SetUpdated(true);
}

void TDataSet::CreateFields()
{
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        const TFieldDef& def = fieldDefs_[i];
        // Definitions of an unknown type, or of one without a field class, are passed over without
        // an error, so there can be fewer fields than definitions.
        if (def.DataType != TFieldType::ftUnknown && HasFieldClass(def.DataType))
            def.CreateField(*this);
    }
}

void TDataSet::DestroyDefaultFields()
{
    fields_->Clear();
    defaultFields_ = false;
}

void TDataSet::BindFields(bool binding)
{
    // The layout of the calculated fields is rebuilt from zero on each call, so binding twice does
    // not add their sizes up.
    calcFieldsSize_ = 0;
    hasCalcFields_ = false;
    for (TField* field : GetFieldList({})) {
        if (!binding) {
            if (field->FieldKind() == TFieldKind::fkData)
                field->SetFieldNo(0);
            continue;
        }
        switch (field->FieldKind()) {
        case TFieldKind::fkData:
        case TFieldKind::fkInternalCalc: {
            const TFieldDef* def = fieldDefs_.FindDef(field->FieldName());
            if (!def) {
                // A data field must have a definition, or the opening fails; an internally
                // calculated one may lack it and then keeps its field number.
                if (field->FieldKind() == TFieldKind::fkData)
                    DatabaseErrorFmt(consts::SFieldNotFound, {field->DisplayName()}, name_);
                break;
            }
            field->SetFieldNo(def->FieldNo);
            break;
        }
        case TFieldKind::fkCalculated:
        case TFieldKind::fkLookup:
            if (field->Lookup() && (!field->LookupDataSet() || field->KeyFields().empty() ||
                                    field->LookupKeyFields().empty() || field->LookupResultField().empty()))
                DatabaseErrorFmt(consts::SLookupInfoError, {field->DisplayName()}, name_);
            field->SetFieldNo(-1);
            field->SetOffset(calcFieldsSize_);
            // Each field takes one byte more than its data. Two fields with data sizes 4 and 8 get
            // offsets 0 and 5, and the total becomes 14.
            calcFieldsSize_ += 1 + field->DataSize();
            hasCalcFields_ = true;
            break;
        case TFieldKind::fkAggregate:
            break;
        }
    }
}

TField* TDataSet::AddField(std::unique_ptr<TField> field)
{
    // Binding and calculated offsets are worked out for a fixed set of fields, so fields change
    // only while the dataset is closed.
    CheckInactive();
    return fields_->Add(std::move(field));
}

void TDataSet::RemoveField(TField* field)
{
    CheckInactive();
    fields_->Remove(field);
}

TField* TDataSet::FieldByName(const std::string& name) const
{
    TField* field = fields_->FindField(name);
    if (!field)
        DatabaseErrorFmt(consts::SFieldNotFound, {name}, name_);
    return field;
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& names) const
{
    std::vector<TField*> result;
    if (names.empty()) {
        for (const auto& field : *fields_)
            result.push_back(field.get());
        return result;
    }
    // The result follows the order of the names, and the first unknown name raises through
    // FieldByName.
    for (const std::string& name : SplitFieldNames(names))
        result.push_back(FieldByName(name));
    return result;
}

Variant TDataSet::FieldValue(const std::string& name) const
{
    return FieldByName(name)->AsVariant();
}

TVariantArray TDataSet::FieldValues(const std::string& names) const
{
    TVariantArray values;
    for (TField* field : GetFieldList(names))
        values.push_back(field->AsVariant());
    return values;
}

TRecordBuffer TDataSet::ActiveBuffer() const
{
    return buffers_.empty() ? nullptr : buffers_[activeRecord_];
}

// State by state, the buffer fields address:
//   browse                      the active buffer; none when empty
//   edit, insert, new value     the active buffer
//   key editing                 the dataset's key buffer
//   calculated fields           the buffer under calculation
//   filter                      the buffer under test
//   old value                   the dataset's copy of the record before editing
//   block read                  the active buffer (or the dataset's block)
//   inactive, current value, internal calculation, opening: none
bool TDataSet::GetStateBuffer(TRecordBuffer& buffer)
{
    buffer = nullptr;
    switch (state_) {
    case TDataSetState::dsBrowse:
        if (!IsEmpty())
            buffer = ActiveBuffer();
        break;
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
        // Unlike browse there is no test for emptiness: a record being inserted into an empty
        // dataset needs its buffer too.
        buffer = ActiveBuffer();
        break;
    case TDataSetState::dsSetKey:
        GetKeyBuffer(buffer);
        break;
    case TDataSetState::dsCalcFields:
        buffer = calcBuffer_;
        break;
    case TDataSetState::dsFilter:
        buffer = filterBuffer_;
        break;
    case TDataSetState::dsOldValue:
        GetOldValueBuffer(buffer);
        break;
    case TDataSetState::dsBlockRead:
        GetBlockReadBuffer(buffer);
        break;
    case TDataSetState::dsInactive:
    case TDataSetState::dsCurValue:
    case TDataSetState::dsInternalCalc:
    case TDataSetState::dsOpening:
        break;
    }
    return buffer != nullptr;
}

bool TDataSet::GetBlockReadBuffer(TRecordBuffer& buffer)
{
    buffer = IsEmpty() ? nullptr : ActiveBuffer();
    return buffer != nullptr;
}

// Sends no event and leaves modified_ alone, unlike SetState. The caller must hand the returned
// state to RestoreState, on failure as well, or fields keep addressing the wrong buffer.
TDataSetState TDataSet::SetTempState(TDataSetState value)
{
    TDataSetState saved = state_;
    state_ = value;
    return saved;
}

void TDataSet::RestoreState(TDataSetState value)
{
    state_ = value;
}

void TDataSet::SetState(TDataSetState value)
{
    if (state_ == value)
        return;
    state_ = value;
    // A real change of state also forgets the modified mark; setting the same state again returns
    // above and keeps it.
    modified_ = false;
    DataEvent(TDataEvent::deUpdateState, 0);
}

bool TDataSet::IsLinkedTo(TDataSource* source) const
{
    std::vector<const TDataSet*> visited;
    while (source && source->DataSet()) {
        const TDataSet* dataSet = source->DataSet();
        if (dataSet == this)
            return true;
        // Stops at a ring of datasets that does not include this one, which would otherwise be
        // followed forever.
        if (std::find(visited.begin(), visited.end(), dataSet) != visited.end())
            return false;
        visited.push_back(dataSet);
        source = dataSet->GetDataSource();
    }
    return false;
}

void TDataSet::AddDataSource(TDataSource* source)
{
    if (std::find(dataSources_.begin(), dataSources_.end(), source) != dataSources_.end())
        return;
    dataSources_.push_back(source);
    source->dataSet_ = this;
    // The ring grows to the size the new links ask for before the event makes them active and they
    // place their windows in it.
    UpdateBufferCount();
    source->DataEvent(TDataEvent::deUpdateState, 0);
}

void TDataSet::RemoveDataSource(TDataSource* source)
{
    auto it = std::find(dataSources_.begin(), dataSources_.end(), source);
    if (it == dataSources_.end())
        return;
    dataSources_.erase(it);
    // Cleared before the event, so that the links already find no dataset when they update their
    // state.
    source->dataSet_ = nullptr;
    source->DataEvent(TDataEvent::deUpdateState, 0);
    UpdateBufferCount();
}

void TDataSet::UpdateBufferCount()
{
    if (!IsCursorOpen() || !internalOpenComplete_)
        return;
    // The most demanding link decides: links asking for 1, 10 and 25 records give a ring of 25,
    // and without links one buffer remains.
    int wanted = 1;
    for (TDataSource* source : dataSources_)
        for (TDataLink* link : source->DataLinks())
            wanted = std::max(wanted, link->BufferCount());
    SetBufferCount(wanted);
}

// Two events reach every record move: the work beyond them (a field's
// change, the sources) stays in functions of its own, so that a move
// nobody listens to pays for no more than these tests.
void TDataSet::DataEvent(TDataEvent event, intptr_t info)
{
    // Done even while controls are disabled, so modified_, the calculated fields and OnChange do
    // not depend on anyone listening.
    if (event == TDataEvent::deFieldChange)
        FieldChanged(reinterpret_cast<TField*>(info));
    else if (event == TDataEvent::dePropertyChange)
        fieldDefs_.SetUpdated(false);
    if (disableCount_ == 0 && state_ != TDataSetState::dsBlockRead) {
        if (!dataSources_.empty())
            NotifyDataSources(event, info);
    } else if ((event == TDataEvent::deUpdateState && state_ == TDataSetState::dsInactive) ||
               event == TDataEvent::deLayoutChange) {
        // Events held back are not queued. A close or a layout change only raises the later
        // summary to a layout change, which tells the links more than changed data.
        enableEvent_ = TDataEvent::deLayoutChange;
    }
}

void TDataSet::FieldChanged(TField* field)
{
    if (field->FieldKind() == TFieldKind::fkData || field->FieldKind() == TFieldKind::fkInternalCalc)
        modified_ = true;
    UpdateCalcFields(field);
    if (field->OnChange)
        field->OnChange(*field);
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info)
{
    // When every source passes the event by (watchers kept only for the
    // dataset's end), no copy of the list is made for it.
    if (std::none_of(dataSources_.begin(), dataSources_.end(),
                     [event](const TDataSource* source) { return source->TakesDataEvent(event); }))
        return;
    for (TDataSource* source : TListenerSnapshot<TDataSource>(dataSources_))
        if (source->TakesDataEvent(event))
            source->DataEvent(event, info);
}

void TDataSet::DisableControls()
{
    if (disableCount_ == 0) {
        // Only the outermost call records the state; nested calls just raise the count.
        disableState_ = state_;
        enableEvent_ = TDataEvent::deDataSetChange;
    }
    ++disableCount_;
}

void TDataSet::EnableControls()
{
    if (disableCount_ == 0)
        return;
    if (--disableCount_ != 0)
        return;
    auto notify = [this] {
        // A dataset closed and reopened while disabled is in browse both times, so no state event
        // is sent; the close has made enableEvent_ a layout change, and that goes out instead.
        if (disableState_ != state_)
            DataEvent(TDataEvent::deUpdateState, 0);
        if (disableState_ != TDataSetState::dsInactive && state_ != TDataSetState::dsInactive)
            DataEvent(enableEvent_, 0);
    };
    try {
        CompleteWindow();
    } catch (...) {
        // The sources are told even when this step fails, since nothing else would make up for the
        // events held back.
        notify();
        throw;
    }
    notify();
}

int TDataSet::SetActiveRecordIndex(int index)
{
    int previous = activeRecord_;
    // An index out of range is ignored. An empty dataset still accepts 0, and the previous index
    // is returned so the caller can set it back.
    if (index >= 0 && index < std::max(recordCount_, 1))
        activeRecord_ = index;
    return previous;
}

void TDataSet::InternalHandleException()
{
    // Has to be called from within a catch block, as current_exception is null elsewhere.
    if (auto& handler = ApplicationExceptionHandler())
        handler(std::current_exception());
}

bool TDataSet::GetFieldDataByNumber(int fieldNo, void* buffer)
{
    TField* field = FieldByNumber(fieldNo);
    return field && GetFieldData(field, buffer);
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field)
{
    Variant value;
    // The field's own getter does the reading; with dsOldValue, for example, it gets the copy kept
    // from before editing.
    InTempState(state, [&] { value = field->AsVariant(); });
    return value;
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value)
{
    InTempState(state, [&] { field->SetAsVariant(value); });
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode)
{
    // The base has no blob storage, and GetBlobFieldData turns the null into empty data of length
    // 0.
    return nullptr;
}

int64_t TDataSet::GetBlobFieldData(int fieldNo, std::string& data)
{
    data.clear();
    TField* field = FieldByNumber(fieldNo);
    if (!field)
        return 0;
    std::unique_ptr<TStream> stream = CreateBlobStream(field, TBlobStreamMode::bmRead);
    if (stream)
        data = stream->ReadAll();
    return int64_t(data.size());
}

void TDataSet::SetBlockReadSize(int value)
{
    if (value > 0) {
        CheckActive();
        // From here DataEvent passes nothing to the sources until the state leaves block read.
        SetState(TDataSetState::dsBlockRead);
    } else if (state_ == TDataSetState::dsBlockRead) {
        SetState(TDataSetState::dsBrowse);
        // The links missed every move made during block read, so they are told to show the data
        // afresh.
        DataEvent(TDataEvent::deDataSetChange, 0);
    }
    blockReadSize_ = std::max(value, 0);
}

} // namespace tavix::db
