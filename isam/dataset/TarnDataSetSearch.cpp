// The searching and restricting side of the engine dataset: Filter and
// OnFilterRecord as cursor filters, key ranges, the key-editing state,
// Locate and Lookup (current index, lookup cursor or a temporary filter),
// bookmarks, whole-blob reads and block reads.
#include "isam/dataset/TarnDataSet.h"

#include "isam/base/ErrorCodes.h"
#include "isam/base/ErrorTable.h"
#include "isam/base/ExpToken.h"
#include "isam/base/ValueStorage.h"
#include "isam/dataset/DatasetTexts.h"
#include "isam/dataset/TarnBlobStream.h"
#include "isam/dataset/TypeMaps.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"
#include "platform/db/DBError.h"
#include "platform/sys/Bcd.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tarn {

using namespace tavix::db;

namespace {

// Case matters only for these two types, so IndexServesFields asks this before it compares an
// index's case setting with the search's.
bool IsStringField(const TField* field)
{
    return field->DataType() == TFieldType::ftString || field->DataType() == TFieldType::ftFixedChar;
}

// The callers name T explicitly, so the width stored is the one chosen for the column's engine
// type and not that of the argument. A Boolean stored with int16_t, for example, gets a buffer of
// exactly 2 bytes.
template <class T>
void StoreValue(TExpToken& node, T value)
{
    node.SetBufferSize(int32_t(sizeof(T)));
    std::memcpy(node.Value.data(), &value, sizeof(T));
}

} // namespace

// --- Filters ---

TFilter* TTarnDataSet::AddExpressionFilter(const std::string& text, TFilterOptions options)
{
    if (!cursor_)
        return nullptr;
    // The conversion runs before the engine sees the text, so a character the table's code page
    // can't hold raises while no filter has been added yet. The empty field name stands for the
    // filter in that message.
    return cursor_->AddFilter(true, ToTableText(text, {}), nullptr, true, nullptr, nullptr, false, true, true,
                              options.Contains(TFilterOption::foCaseInsensitive),
                              options.Contains(TFilterOption::foNoPartialCompare));
}

// Registers the static FilterRecordHandler with this dataset as its owner, which is how the
// handler finds its way back to the instance and its OnFilterRecord event.
TFilter* TTarnDataSet::AddCallbackFilter()
{
    if (!cursor_)
        return nullptr;
    return cursor_->AddFilter(true, {}, nullptr, false, &TTarnDataSet::FilterRecordHandler, this, true, true, true,
                              false, false);
}

void TTarnDataSet::ActivateFilters()
{
    if (!cursor_)
        return;
    if (exprFilter_)
        cursor_->ActivateFilter(exprFilter_);
    if (callbackFilter_)
        cursor_->ActivateFilter(callbackFilter_);
}

// Undoes ActivateFilters in the opposite order, callback first. The handles stay with the cursor,
// so a later ActivateFilters can use them again.
void TTarnDataSet::DeactivateFilters()
{
    if (!cursor_)
        return;
    if (callbackFilter_)
        cursor_->DeactivateFilter(callbackFilter_);
    if (exprFilter_)
        cursor_->DeactivateFilter(exprFilter_);
}

// Serves both handles, hence the reference. The replacement must already exist, and nullptr simply
// removes the old filter. On a filtered dataset the lookup cursor goes as well, because it was
// made under the old restriction, and the new filter takes effect at once; otherwise it waits for
// ActivateFilters.
void TTarnDataSet::ReplaceFilter(TFilter*& handle, TFilter* replacement)
{
    if (Filtered()) {
        CursorPosChanged();
        FreeLookupCursor();
    }
    if (cursor_ && handle)
        cursor_->DropFilter(handle);
    handle = replacement;
    if (Filtered() && cursor_ && handle)
        cursor_->ActivateFilter(handle);
}

// Both the text and the options setter end here, since either change needs a newly compiled engine
// filter. On an open dataset the replacement is built first, so a refused text leaves the old
// filter, text and options as they were. An empty text means no expression filter.
void TTarnDataSet::ChangeFilterText(const std::string& text, TFilterOptions options)
{
    if (Active()) {
        CheckBrowseMode();
        if (text != Filter() || !(options == FilterOptions())) {
            // A text the engine refuses raises here, before the old filter goes.
            TFilter* replacement = text.empty() ? nullptr : AddExpressionFilter(text, options);
            ReplaceFilter(exprFilter_, replacement);
        }
    }
    if (!(options == FilterOptions()))
        TDataSet::SetFilterOptions(options);
    // This still compares with the old text. When only the options changed on an open dataset, the
    // framework's text setter is skipped, and a filtered dataset is sent back to its first record
    // here instead.
    if (text != Filter() || !Active())
        TDataSet::SetFilter(text);
    else if (Filtered())
        First();
}

void TTarnDataSet::SetFilter(const std::string& text) { ChangeFilterText(text, FilterOptions()); }

void TTarnDataSet::SetFilterOptions(TFilterOptions options) { ChangeFilterText(Filter(), options); }

// The engine filters are switched only when the value really changes, and before the framework
// stores it, so the cursor already applies the new restriction when the framework's own step runs.
// On a closed dataset the value is just stored.
void TTarnDataSet::SetFiltered(bool value)
{
    if (Active()) {
        CheckBrowseMode();
        if (value != Filtered()) {
            FreeLookupCursor();
            if (value)
                ActivateFilters();
            else
                DeactivateFilters();
        }
    }
    TDataSet::SetFiltered(value);
}

void TTarnDataSet::SetOnFilterRecord(TFilterRecordEvent handler)
{
    if (!Active()) {
        TDataSet::SetOnFilterRecord(std::move(handler));
        return;
    }
    CheckBrowseMode();
    // Read before the handler is moved away, as a moved-from handler no longer tells whether one
    // was assigned.
    const bool assigned = static_cast<bool>(handler);
    const bool wasFiltered = Filtered();
    // Stored without the framework's move: the callback filter changes first.
    TDataSet::SetFiltered(false);
    TDataSet::SetOnFilterRecord(std::move(handler));
    // Filtered must be back before ReplaceFilter runs, because that method reads it to decide
    // whether the new callback filter is activated.
    TDataSet::SetFiltered(wasFiltered);
    ReplaceFilter(callbackFilter_, assigned ? AddCallbackFilter() : nullptr);
    if (Filtered())
        First();
}

// Runs the user's event for one engine record. The dsFilter state and the filter buffer make field
// reads inside the event come from that record and not from the current one. Both are saved and
// put back, so a call made while another temporary state is in force returns to it. Without an
// event the record is accepted.
bool TTarnDataSet::FilterRecordHandler(void* owner, TDataCursor&, const uint8_t* record, int32_t)
{
    auto* self = static_cast<TTarnDataSet*>(owner);
    const TDataSetState saved = self->SetTempState(TDataSetState::dsFilter);
    const TRecordBuffer savedBuffer = self->FilterBuffer();
    self->SetFilterBuffer(const_cast<uint8_t*>(record));
    bool accept = true;
    try {
        if (self->OnFilterRecord())
            self->OnFilterRecord()(*self, accept);
    } catch (...) {
        // The exception is handed to the dataset's handler here so that it need not pass through
        // the engine's scan. The record's fate is then whatever the event had set in accept, true
        // if it had set nothing.
        self->InternalHandleException();
    }
    self->SetFilterBuffer(savedBuffer);
    self->RestoreState(saved);
    return accept;
}

// Finds the first, last, next or prior record that passes the filters, even when Filtered is off:
// the filters are then active just for the single cursor step. A failed search leaves Found false
// and skips both the resync and the after-scroll event.
bool TTarnDataSet::FindRecord(bool restart, bool goForward)
{
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    // The engine cursor may stand elsewhere than the current record, so it is brought in line
    // first; a search without restart goes on from there.
    UpdateCursorPos();
    CursorPosChanged();
    const bool forSearchOnly = !Filtered();
    if (forSearchOnly)
        ActivateFilters();
    int code = 0;
    try {
        if (goForward) {
            if (restart)
                cursor_->SetToBegin();
            code = cursor_->GetNextRecord(nullptr);
        } else {
            if (restart)
                cursor_->SetToEnd();
            code = cursor_->GetPriorRecord(nullptr);
        }
    } catch (...) {
        // Without this an exception would leave the filters restricting a dataset whose Filtered
        // is false.
        if (forSearchOnly)
            DeactivateFilters();
        throw;
    }
    if (forSearchOnly)
        DeactivateFilters();
    if (code == 0) {
        Resync({TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
        SetFound(true);
        DoAfterScroll();
        return true;
    }
    return false;
}

// --- Index information and key ranges ---

void TTarnDataSet::ReadIndexInfo()
{
    // The fields are cleared before the early return, so with no cursor or with a result cursor
    // the key field count is 0. IsIndexField and IndexServesFields then answer false, and Locate
    // turns to its other ways.
    indexCaseInsensitive_ = false;
    indexKeyFieldCount_ = 0;
    indexFieldNumbers_.fill(0);
    indexKeyLength_ = 0;
    if (!cursor_ || cursor_->ResultCursor)
        return;
    const TIndexDescriptor descriptor = cursor_->IndexDescriptor(cursor_->IndexNumber);
    indexCaseInsensitive_ = descriptor.CaseInsensitive != 0;
    indexKeyFieldCount_ = descriptor.IndexFieldCount;
    for (size_t i = 0; i < indexFieldNumbers_.size(); ++i)
        indexFieldNumbers_[i] = uint16_t(descriptor.KeyFieldNumbers[i]);
    indexKeyLength_ = descriptor.KeyLength;
}

bool TTarnDataSet::IsIndexField(const TField* field)
{
    if (field->FieldNo() <= 0)
        return false;
    for (int i = 0; i < indexKeyFieldCount_; ++i)
        if (indexFieldNumbers_[size_t(i)] == field->FieldNo())
            return true;
    return false;
}

// Changes the order of the open cursor. The range goes first, since its keys were built for the
// old index, and the cursor is brought to the current record before the index changes.
void TTarnDataSet::SwitchToIndex(const std::string& indexName)
{
    ResetKeyRange();
    UpdateCursorPos();
    cursor_->SetIndexName(indexName);
    indexKeyLength_ = 0;
    indexCaseInsensitive_ = false;
    indexKeyFieldCount_ = 0;
    // The buffers are released before the layout is computed, because their bookmark part is sized
    // for the old index and can't be reused.
    SetBufListSize(0);
    try {
        // The bookmark follows the new index, so every buffer is made anew.
        ComputeBufferLayout();
        oldRecordBuffer_.assign(size_t(bufferSize_), 0);
        SetBufListSize(BufferCount() + 1);
    } catch (...) {
        // With the buffer list gone or half built the dataset can't go on browsing, so it is made
        // inactive and its cursor closed before the error travels on.
        SetState(TDataSetState::dsInactive);
        CloseCursor();
        throw;
    }
    ReadIndexInfo();
}

// Positions count from 0 and must lie below the index's field count. An index field may have no
// field object in the dataset; its name is then looked up in the field definitions so that the
// error can tell which one is needed.
TField* TTarnDataSet::GetIndexKeyField(int position)
{
    if (position < 0 || position >= indexKeyFieldCount_)
        DatabaseError(texts::SFieldIndexError, Name());
    const int number = indexFieldNumbers_[size_t(position)];
    TField* field = FieldByNumber(number);
    if (!field) {
        std::string name;
        for (int i = 0; i < FieldDefs().Count(); ++i)
            if (FieldDefs()[i].FieldNo == number)
                name = FieldDefs()[i].Name;
        DatabaseErrorFmt(texts::SIndexFieldMissing, {name}, Name());
    }
    return field;
}

void TTarnDataSet::AssignIndexKeyField(int position, TField* source)
{
    GetIndexKeyField(position)->SetAsVariant(source->AsVariant());
}

// Prepares an equality range on the leading index fields; nothing reaches the cursor until
// ApplyKeyRange. Under dsSetKey with keyBufferIndex_ set, the assignments go to the range start
// buffer. More values than index fields raise in GetIndexKeyField, and the state and index are
// restored before the error leaves.
void TTarnDataSet::SetKeyRangeFromValues(const std::vector<TField*>& fields)
{
    const TDataSetState saved = SetTempState(TDataSetState::dsSetKey);
    ClearKeyBuffer(kiRangeStart);
    keyBufferIndex_ = kiRangeStart;
    KeyModified(kiRangeStart) = 1;
    try {
        for (size_t i = 0; i < fields.size(); ++i)
            GetIndexKeyField(int(i))->SetAsVariant(fields[i]->AsVariant());
    } catch (...) {
        keyBufferIndex_ = -1;
        RestoreState(saved);
        throw;
    }
    KeyFieldCount(kiRangeStart) = int32_t(fields.size());
    keyBufferIndex_ = -1;
    RestoreState(saved);
    // Start and end hold the same values and part only when the keys are built. With an index on
    // two fields and one value 5, the start key is 5 plus the lowest bytes and the end key 5 plus
    // the highest, which brackets every entry whose first field is 5.
    keyBuffers_[kiRangeEnd] = keyBuffers_[kiRangeStart];
}

// Builds a whole key from the record and then overwrites the segments from fieldCount on, so
// whatever the record holds in those fields has no influence. It takes the cursor as a parameter
// because SeekWithIndex also needs keys of a lookup cursor's index.
std::vector<uint8_t> BuildBoundKeyOf(const TDataCursor& cursor, const uint8_t* record, int fieldCount, bool highest)
{
    std::vector<uint8_t> key(size_t(KeyBufferSize) + 8, 0);
    cursor.BuildKey(record, cursor.IndexNumber, key.data());
    const TIndexDescriptor descriptor = cursor.IndexDescriptor(cursor.IndexNumber);
    // The fields past the given ones take the lowest (or highest) bytes the
    // index's comparison knows: a byte order turned round for descending
    // parts, so the bound brackets every key with those leading fields.
    size_t at = 0;
    for (int i = 0; i < descriptor.IndexFieldCount; ++i) {
        const TFieldDescriptor& field = cursor.Descriptors.at(size_t(descriptor.KeyFieldNumbers[i] - 1));
        // Each field takes one byte more in the key than its key size. SeekWithIndex adds up its
        // segments the same way, so the two must change together.
        const size_t segment = size_t(GetKeySize(field)) + 1;
        if (i >= fieldCount) {
            const bool reversed = descriptor.Descending != 0 ||
                                  (cursor.LanguageId != 0 && descriptor.FieldDescending[i] != 0);
            // Ascending parts get 0x00 for the lowest bound and 0xFF for the highest; descending
            // parts get the opposite. A descending part with highest false, for instance, has
            // reversed true, the two differ, and the fill is 0xFF.
            std::memset(key.data() + at, (reversed != highest) ? 0xFF : 0x00, segment);
        }
        at += segment;
    }
    // Key bytes left after the last field's segment are filled by the same rule, but only the
    // direction of the index as a whole counts here.
    if (at < descriptor.KeyLength) {
        const bool reversed = descriptor.Descending != 0;
        std::memset(key.data() + at, (reversed != highest) ? 0xFF : 0x00, descriptor.KeyLength - at);
    }
    return key;
}

std::vector<uint8_t> TTarnDataSet::BuildBoundKey(const uint8_t* record, int fieldCount, bool highest) const
{
    return BuildBoundKeyOf(*cursor_, record, fieldCount, highest);
}

// The buffers are empty vectors until they are sized, so emptiness is tested before their first
// byte, the modified flag, is read. One set bound is enough to count as a range.
bool TTarnDataSet::AppliedRangeSet() const
{
    return !keyBuffers_[kiAppliedStart].empty() &&
           (keyBuffers_[kiAppliedStart][0] != 0 || keyBuffers_[kiAppliedEnd][0] != 0);
}

// Brings the cursor's range in line with the requested one and returns whether anything changed,
// so callers can skip rereading. The comparison covers whole buffers: flag, field count and
// record. Buffers not yet sized compare equal and return here, before their flags are read.
bool TTarnDataSet::ApplyKeyRange()
{
    if (keyBuffers_[kiRangeStart] == keyBuffers_[kiAppliedStart] &&
        keyBuffers_[kiRangeEnd] == keyBuffers_[kiAppliedEnd])
        return false;
    std::vector<uint8_t> startKey, endKey;
    if (KeyModified(kiRangeStart))
        startKey = BuildBoundKey(KeyRecord(kiRangeStart), KeyFieldCount(kiRangeStart), false);
    if (KeyModified(kiRangeEnd))
        endKey = BuildBoundKey(KeyRecord(kiRangeEnd), KeyFieldCount(kiRangeEnd), true);
    // A bound whose modified flag is 0 is passed as nullptr, which leaves that side without a key.
    cursor_->SetRange(startKey.empty() ? nullptr : startKey.data(), endKey.empty() ? nullptr : endKey.data());
    // Copied only after SetRange returned. If it raises, the applied buffers still differ from the
    // requested ones and the next call tries again.
    keyBuffers_[kiAppliedStart] = keyBuffers_[kiRangeStart];
    keyBuffers_[kiAppliedEnd] = keyBuffers_[kiRangeEnd];
    FreeLookupCursor();
    return true;
}

// Clears just the applied buffers. The requested range stays in the range start and end buffers,
// so a later ApplyKeyRange can set it again.
bool TTarnDataSet::ResetKeyRange()
{
    if (!AppliedRangeSet())
        return false;
    cursor_->ResetRange();
    ClearKeyBuffer(kiAppliedStart);
    ClearKeyBuffer(kiAppliedEnd);
    FreeLookupCursor();
    return true;
}

// Ends the editing of the key buffer that keyBufferIndex_ points to, which must be a valid index.
// The event comes first, so anything it causes to be written is in the buffer before Modified is
// read or the saved copy is put back.
void TTarnDataSet::EndKeyEditing(bool post)
{
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    // A key posted without a change gets flag 0, and ApplyKeyRange then treats that bound as not
    // given.
    if (post)
        KeyModified(keyBufferIndex_) = Modified() ? 1 : 0;
    else
        keyBuffers_[size_t(keyBufferIndex_)] = keyBuffers_[kiSaved];
    keyBufferIndex_ = -1;
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange, 0);
}

// In key editing there is no record to write, so Post just closes the key buffer. The test of
// keyBufferIndex_ keeps EndKeyEditing from indexing the buffers with -1.
void TTarnDataSet::Post()
{
    if (State() == TDataSetState::dsSetKey && keyBufferIndex_ >= 0)
        EndKeyEditing(true);
    else
        TDataSet::Post();
}

void TTarnDataSet::Cancel()
{
    if (State() == TDataSetState::dsSetKey && keyBufferIndex_ >= 0)
        EndKeyEditing(false);
    else
        TDataSet::Cancel();
}

// --- Locate and Lookup ---

bool TTarnDataSet::IndexServesFields(const std::vector<TField*>& fields, bool caseInsensitive) const
{
    // The case setting must match only when a text field takes part; a search on numbers alone can
    // use an index of either kind.
    const bool text = std::any_of(fields.begin(), fields.end(), IsStringField);
    if (text && indexCaseInsensitive_ != caseInsensitive)
        return false;
    if (int(fields.size()) > indexKeyFieldCount_)
        return false;
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i]->FieldNo() != indexFieldNumbers_[i])
            return false;
    return true;
}

// Turns the values into a key, seeks it and checks the entry reached. The work buffer is filled
// through this dataset's fields but read by the search cursor, so both must share one record
// layout. On success it holds the record found, which LocateRecord relies on when it doesn't move.
bool TTarnDataSet::SeekWithIndex(TDataCursor& search, const std::vector<TField*>& fields, const TVariantArray& values,
                                 TLocateOptions options, TRecordBuffer work)
{
    int fieldCount = int(fields.size());
    size_t partialLength = 0;
    const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
    const TRecordBuffer savedBuffer = FilterBuffer();
    SetFilterBuffer(work);
    try {
        cursor_->ClearRecordBuffer(work);
        for (size_t i = 0; i < fields.size(); ++i)
            fields[i]->SetAsVariant(values[i]);
        TField* last = fields.back();
        if (options.Contains(TLocateOption::loPartialKey) && last->DataType() == TFieldType::ftString) {
            // The partial field leaves the count of fields that must match in full. Its length is
            // taken in the table's code page, since keys hold those bytes: "Mül" is 4 bytes in
            // UTF-8 but 3 in page 1252.
            --fieldCount;
            const Variant& value = values.back();
            partialLength = value.IsClear() ? 0 : ToTableText(tavix::sys::VarToStr(value), last->DisplayName()).size();
            // An empty partial text leaves the field out of the search.
            if (partialLength == 0)
                cursor_->SetFieldValue(uint16_t(last->FieldNo()), work, true, false, nullptr);
        }
    } catch (...) {
        SetFilterBuffer(savedBuffer);
        RestoreState(saved);
        throw;
    }
    SetFilterBuffer(savedBuffer);
    RestoreState(saved);

    // For a city and a partial name "Sm", fieldCount is 1, partialLength 2 and keyFields 2, so the
    // name's segment keeps its text. With an empty partial text keyFields is 1 and that segment
    // gets the lowest bytes.
    const int keyFields = fieldCount + (partialLength > 0 ? 1 : 0);
    // The key must be built before GetCurRecord below, which overwrites the work buffer with the
    // record reached.
    const std::vector<uint8_t> wanted = BuildBoundKeyOf(search, work, keyFields, false);
    search.FindKey(wanted.data());
    if (search.Eof || search.GetCurRecord(work, false) != 0)
        return false;
    // The entry reached must carry the leading values (and the partial
    // text's first characters) of the search.
    std::vector<uint8_t> reached(size_t(KeyBufferSize) + 8, 0);
    search.BuildKey(work, search.IndexNumber, reached.data());
    const TIndexDescriptor descriptor = search.IndexDescriptor(search.IndexNumber);
    size_t exact = 0;
    for (int i = 0; i < fieldCount; ++i)
        exact += size_t(GetKeySize(search.Descriptors.at(size_t(descriptor.KeyFieldNumbers[i] - 1)))) + 1;
    if (std::memcmp(wanted.data(), reached.data(), exact) != 0)
        return false;
    // Compares the segment's extra byte and the partial text, hence the + 1, and ignores the rest
    // of the field.
    if (partialLength > 0 && std::memcmp(wanted.data() + exact, reached.data() + exact, partialLength + 1) != 0)
        return false;
    return true;
}

// Writes the value into the constant in the column's engine type, so the scan compares like with
// like. The comparison token is touched only for a partial text, which sets its CompareLength.
void TTarnDataSet::StoreLocateValue(TExpToken& comparison, TExpToken& constant, bool partial, const Variant& value,
                                    const TField& field)
{
    using tavix::sys::VarToStr;
    switch (constant.DataType) {
    case TEngineDataType::edtString:
    case TEngineDataType::edtBlob:
    case TEngineDataType::edtBytes: {
        std::string text = constant.DataType == TEngineDataType::edtBytes ? VarToStr(value)
                                                                           : ToTableText(VarToStr(value), field.DisplayName());
        if (text.empty()) {
            constant.IsNull = 1;
            break;
        }
        // "Sm" and "Sm*" both compare 2 characters, the latter with its star removed. A lone "*"
        // gives length 0 and keeps the star in the text.
        if (partial) {
            if (text.back() == '*') {
                comparison.CompareLength = int32_t(text.size()) - 1;
                if (comparison.CompareLength > 0)
                    text.pop_back();
            } else {
                comparison.CompareLength = int32_t(text.size());
            }
        }
        // The terminating zero is part of both the buffer and Size, so "Sm" takes 3 bytes.
        constant.SetBufferSize(int32_t(text.size()) + 1);
        std::memcpy(constant.Value.data(), text.c_str(), text.size() + 1);
        constant.Size = int32_t(text.size()) + 1;
        break;
    }
    case TEngineDataType::edtDate: StoreValue<int32_t>(constant, DateTimeToDayNumber(value.AsDateTime())); break;
    case TEngineDataType::edtTime: StoreValue<int32_t>(constant, DateTimeToMSecsOfDay(value.AsDateTime())); break;
    case TEngineDataType::edtTimeStamp: StoreValue<double>(constant, DateTimeToTimeStampMSecs(value.AsDateTime())); break;
    case TEngineDataType::edtBoolean: StoreValue<int16_t>(constant, value.AsBoolean() ? 1 : 0); break;
    case TEngineDataType::edtSmallInt:
    // Both types are 16 bits wide and share one store. A word above 32767 keeps its bit pattern:
    // 40000 is stored as 0x9C40.
    case TEngineDataType::edtWord: StoreValue<int16_t>(constant, int16_t(value.AsInteger())); break;
    case TEngineDataType::edtInteger: StoreValue<int32_t>(constant, value.AsInteger()); break;
    case TEngineDataType::edtFloat: StoreValue<double>(constant, value.AsDouble()); break;
    case TEngineDataType::edtBCD: WriteBcdCurrency(constant, constant.Scale, value.AsCurrency()); break;
    // Stored as well: without them a scan would compare an unset value.
    case TEngineDataType::edtCardinal: StoreValue<uint32_t>(constant, uint32_t(value.AsInt64())); break;
    case TEngineDataType::edtLargeInt: StoreValue<int64_t>(constant, value.AsInt64()); break;
    case TEngineDataType::edtVarBytes: {
        const std::string bytes = VarToStr(value);
        // The buffer gets at least one byte even for an empty value, while Size keeps the true
        // length of 0.
        constant.SetBufferSize(int32_t(std::max<size_t>(bytes.size(), 1)));
        std::memcpy(constant.Value.data(), bytes.data(), bytes.size());
        constant.Size = int32_t(bytes.size());
        break;
    }
    default: break;
    }
}

// Builds the condition as a token tree instead of text, so values need no quoting or parsing. Each
// field gives one comparison, joined to the left: three fields become ((a AND b) AND c). The
// caller must pass at least one field and as many values as fields.
TFilter* TTarnDataSet::BuildLocateFilter(const std::vector<TField*>& fields, const TVariantArray& values,
                                         TLocateOptions options)
{
    const bool caseInsensitive = options.Contains(TLocateOption::loCaseInsensitive);
    const bool partial = options.Contains(TLocateOption::loPartialKey);
    TExpTreePtr tree;
    for (size_t i = 0; i < fields.size(); ++i) {
        TField* field = fields[i];
        const std::string name = ToTableText(field->FieldName(), field->FieldName());
        const TFieldDescriptor* descriptor = cursor_->FindTableField(name);
        if (!descriptor)
            DatabaseErrorFmt(texts::SFieldNotFound, {field->FieldName()}, Name());
        TExpTreePtr column(AllocExpToken());
        column->Kind = TExpTokenKind::xkColumn;
        column->Text = column->ColumnName = name;
        // Binding comes before the constant is made, because the constant copies its type,
        // subtype, scale and size from the bound column.
        cursor_->BindFilterColumn(*column);
        TExpTreePtr comparison(AllocExpToken());
        if (values[i].IsClear()) {
            // A Null value finds the records whose field is null.
            comparison->Kind = TExpTokenKind::xkUnary;
            comparison->Operator = TExpOperator::xoIsNull;
            comparison->Text = "IS NULL";
        } else {
            TExpTreePtr constant(AllocExpToken());
            constant->Kind = TExpTokenKind::xkConstant;
            constant->DataType = column->DataType;
            constant->SubType = column->SubType;
            constant->Scale = column->Scale;
            constant->Text = tavix::sys::VarToStr(values[i]);
            constant->Size = column->Size;
            comparison->Kind = TExpTokenKind::xkStringCompare;
            comparison->Operator = TExpOperator::xoEqual;
            comparison->Text = "=";
            comparison->CaseInsensitive = caseInsensitive ? 1 : 0;
            StoreLocateValue(*comparison, *constant, partial, values[i], *field);
            constant->Parent = comparison.get();
            comparison->Right = constant.release();
        }
        comparison->DataType = TEngineDataType::edtBoolean;
        comparison->SetValueSize(2);
        column->Parent = comparison.get();
        // Left, Right and Parent are plain pointers. A child is released into its parent once
        // linked, and from then on the topmost token held by a TExpTreePtr answers for the whole
        // branch.
        comparison->Left = column.release();
        if (!tree) {
            tree = std::move(comparison);
            continue;
        }
        TExpTreePtr both(AllocExpToken());
        both->Kind = TExpTokenKind::xkBinary;
        both->Operator = TExpOperator::xoAnd;
        both->Text = "AND";
        both->DataType = TEngineDataType::edtBoolean;
        both->SetValueSize(2);
        tree->Parent = both.get();
        comparison->Parent = both.get();
        both->Left = tree.release();
        both->Right = comparison.release();
        tree = std::move(both);
    }
    // The tree is released only after AddFilter has returned, so if it raises the tokens are still
    // freed here. Case and partial length are already in the comparison tokens, so the filter's
    // own two options stay false.
    TFilter* filter = cursor_->AddFilter(true, {}, tree.get(), true, nullptr, nullptr, false, true, true, false, false);
    tree.release();
    return filter;
}

// Serves both Locate and Lookup, and tries the quickest way first: the current index, then a
// lookup cursor, then a scan through a temporary filter. The record found is left in the temporary
// buffer; moveTo decides whether the cursor is placed on it afterwards.
bool TTarnDataSet::LocateRecord(const std::string& keyFields, const TVariantArray& keyValues, TLocateOptions options,
                                bool moveTo)
{
    CheckBrowseMode();
    CursorPosChanged();
    const TRecordBuffer work = TempBuffer();
    const std::vector<TField*> fields = GetFieldList(keyFields);
    if (fields.empty() || fields.size() != keyValues.size())
        DatabaseError(texts::SFieldIndexError, Name());
    const bool caseInsensitive = options.Contains(TLocateOption::loCaseInsensitive);
    TDataCursor* search = IndexServesFields(fields, caseInsensitive) ? cursor_ : GetLookupCursor(keyFields, caseInsensitive);
    bool found = false;
    if (search) {
        lastLocatePath_ = search == cursor_ ? TLocatePath::lpCurrentIndex : TLocatePath::lpLookupCursor;
        found = SeekWithIndex(*search, fields, keyValues, options, work);
        // A search on the current index has already moved the cursor itself, so only a hit on the
        // lookup cursor has to be carried over.
        if (found && moveTo && search != cursor_) {
            const int code = cursor_->SetToCursor(*search);
            if (code != 0)
                RaiseCursorCode(code, {});
        }
    } else {
        lastLocatePath_ = TLocatePath::lpFilter;
        TFilter* filter = BuildLocateFilter(fields, keyValues, options);
        std::vector<uint8_t> mark(size_t(keySize_), 0);
        try {
            cursor_->ActivateFilter(filter);
            cursor_->SetToBegin();
            found = cursor_->GetNextRecord(work) == 0;
            // The position is saved while the filter is still active and restored after it is
            // dropped, so the cursor ends on the record found without the temporary restriction.
            if (found)
                cursor_->GetBookmark(mark.data());
        } catch (...) {
            cursor_->DropFilter(filter);
            throw;
        }
        cursor_->DropFilter(filter);
        if (found && moveTo)
            cursor_->SetToBookmark(mark.data(), false, false);
    }
    return found;
}

// --- Bookmarks ---

void TTarnDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& data)
{
    data.assign(buffer + bookmarkOffset_, buffer + bookmarkOffset_ + keySize_);
}

void TTarnDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& data)
{
    // The smaller of the two sizes is copied: a longer bookmark can't run into the bytes behind
    // the slot, and a shorter one leaves the end of the slot as it was.
    std::memcpy(buffer + bookmarkOffset_, data.data(), std::min(data.size(), size_t(keySize_)));
}

TBookmarkFlag TTarnDataSet::GetBookmarkFlag(TRecordBuffer buffer) { return TBookmarkFlag(RecordFlag(buffer)); }

void TTarnDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { RecordFlag(buffer) = uint8_t(flag); }

void TTarnDataSet::InternalGotoBookmark(const TBookmark& bookmark)
{
    cursor_->SetToBookmark(bookmark.data(), false, false);
}

void TTarnDataSet::InternalSetToRecord(TRecordBuffer buffer)
{
    cursor_->SetToBookmark(buffer + bookmarkOffset_, false, false);
}

// The test really moves the engine cursor, so the framework is told beforehand that its idea of
// the position no longer holds.
bool TTarnDataSet::BookmarkValid(const TBookmark& bookmark)
{
    if (!cursor_ || bookmark.empty())
        return false;
    CursorPosChanged();
    return cursor_->SetToBookmark(bookmark.data(), false, false);
}

int TTarnDataSet::CompareBookmarkData(const TBookmark& first, const TBookmark& second)
{
    if (!cursor_)
        return 0;
    return cursor_->CompareBookmarks(first.data(), second.data());
}

// --- Blobs ---

std::unique_ptr<TStream> TTarnDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode)
{
    return std::make_unique<TTarnBlobStream>(field, mode);
}

int64_t TTarnDataSet::GetBlobFieldData(int fieldNo, std::string& data)
{
    // The framework's whole-blob read goes through the stream, which
    // refreshes once when another session replaced the record.
    return TDataSet::GetBlobFieldData(fieldNo, data);
}

// --- Block reads ---

void TTarnDataSet::SetBlockReadSize(int value)
{
    if (value == BlockReadSize())
        return;
    if (value <= 0) {
        TDataSet::SetBlockReadSize(value);
        blockBuffer_.clear();
        return;
    }
    // A block read only while no control shows several rows.
    if (Eof() || BufferCount() > 1)
        return;
    blockBuffer_.clear();
    UpdateCursorPos();
    // Steps back one record, so that the block read, which goes forward from the cursor, begins
    // with the current record.
    cursor_->GetPriorRecord(nullptr);
    // The largest int asks for a default block of 65536 bytes, and at least one record always
    // fits. With records of 100 bytes this makes a capacity of 655.
    const size_t bytes = value == std::numeric_limits<int>::max() ? size_t(65536) : size_t(value) * size_t(recordSize_);
    blockBuffer_.assign(std::max(bytes, size_t(recordSize_)), 0);
    blockCapacity_ = int32_t(blockBuffer_.size() / size_t(recordSize_));
    // Index and count are set as if a full block had just been used up, which makes BlockReadNext
    // fetch the first block straight away.
    blockIndex_ = blockCount_ = blockCapacity_;
    blockTotal_ = 0;
    TDataSet::SetBlockReadSize(value);
    BlockReadNext();
}

// Moves within the block while records remain, and reads a new block only after a full one. With
// capacity 4 and 10 records the reads give 4, 4 and 2; the short third block shows that the end is
// reached, so the step after it goes to Last without another read.
void TTarnDataSet::BlockReadNext()
{
    if (blockIndex_ < blockCount_ - 1) {
        ++blockIndex_;
    } else if (blockCount_ < blockCapacity_) {
        Last();
        return;
    } else {
        // Goes in as the capacity and comes back as the number of records read.
        int32_t count = blockCapacity_;
        int code = 0;
        std::string message;
        try {
            code = cursor_->ReadRecordBlock(count, blockBuffer_.data());
        } catch (const std::exception& error) {
            // An engine error raised as an exception is turned into its code, so an end of file is
            // treated alike whether it is raised or returned. Other codes are raised again with
            // the original message.
            code = GetEngineErrorCode(error);
            message = error.what();
        }
        if (code != 0 && code != TARN_EOF)
            RaiseCursorCode(code, message);
        blockCount_ = count;
        // Happens when the records ended exactly at the end of the previous full block.
        if (count == 0) {
            Last();
            return;
        }
        blockTotal_ += count;
        blockIndex_ = 0;
    }
    if (CalcFieldsSize() > 0 && TempBuffer()) {
        // Block records are bare engine records with no room for calculated values, so the record
        // is copied into a full buffer before these are computed.
        std::memcpy(TempBuffer(), blockBuffer_.data() + size_t(recordSize_) * size_t(blockIndex_), size_t(recordSize_));
        GetCalcFields(TempBuffer());
    }
    DataEvent(TDataEvent::deDataSetScroll, -1);
}

} // namespace tarn
