// Calculated and lookup fields, OnFilterRecord filtering, FindFirst/Next and
// the record-scan Locate and Lookup that datasets without an index search of
// their own use.
#include "platform/db/DataSet.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/sys/VariantArray.h"

#include <unicode/unistr.h>

namespace tavix::db {

namespace {

// Computes calculated and lookup fields, applies the filter handler and searches by reading
// records one after another. These tasks work on a buffer other than the active one, so they
// switch the state temporarily and point calcBuffer_ or filterBuffer_ at that buffer, then restore
// what was there. Searches read into TempBuffer and leave the ring alone. FindRecord and Locate
// rebuild the ring with Resync after a hit, while Lookup returns values and keeps the active
// record.
bool IsTextField(const TField* field)
{
    switch (field->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
        return true;
    default:
        return false;
    }
}

// Folding can change the length of a text, for example "ß" becomes "ss", so both sides of a
// comparison must be folded before lengths or prefixes are compared.
std::string FoldCase(const std::string& text)
{
    std::string folded;
    icu::UnicodeString::fromUTF8(text).foldCase().toUTF8String(folded);
    return folded;
}

} // namespace

void TDataSet::ComputeCalcFields(TRecordBuffer buffer)
{
    InTempState(TDataSetState::dsCalcFields, [&] { CalculateFields(buffer); });
}

// Lookup fields are filled before OnCalcFields fires, so the handler can use their values. In
// dsInternalCalc the clearing and the lookups are skipped and the handler runs alone.
void TDataSet::CalculateFields(TRecordBuffer buffer)
{
    calcBuffer_ = buffer;
    if (state_ != TDataSetState::dsInternalCalc) {
        ClearCalcFields(buffer);
        for (const auto& field : *fields_)
            if (field->FieldKind() == TFieldKind::fkLookup)
                CalcLookupValue(field.get());
    }
    Fire(OnCalcFields);
}

// With no open lookup dataset the field keeps the cleared value from CalculateFields; a key
// without a match sets it to Null.
void TDataSet::CalcLookupValue(TField* field)
{
    TDataSet* lookup = field->LookupDataSet();
    if (!lookup || !lookup->Active())
        return;
    field->SetAsVariant(lookup->Lookup(field->LookupKeyFields(), FieldValues(field->KeyFields()),
                                       field->LookupResultField()));
}

// Recalculates the active record after a change to a stored or internally calculated field.
// Changes to other kinds are ignored, so the results of a calculation do not start another one.
void TDataSet::UpdateCalcFields(TField* changed)
{
    if (state_ == TDataSetState::dsSetKey || !autoCalcFields_ || !hasCalcFields_)
        return;
    if (changed->FieldKind() != TFieldKind::fkData && changed->FieldKind() != TFieldKind::fkInternalCalc)
        return;
    GetCalcFields(ActiveBuffer());
}

// Needs onFilterRecord_ to be set, as it is called without a test. The previous buffer and state
// are restored so that a call made during another scan does not disturb it. After a handler error
// the answer is whatever accept held by then, which is true unless the handler had already changed
// it.
bool TDataSet::AskRecordFilter(TRecordBuffer buffer)
{
    TDataSetState saved = SetTempState(TDataSetState::dsFilter);
    TRecordBuffer savedBuffer = filterBuffer_;
    filterBuffer_ = buffer;
    bool accept = true;
    try {
        onFilterRecord_(*this, accept);
    } catch (...) {
        // The handler's failure must not break the fetch that asked.
        InternalHandleException();
    }
    filterBuffer_ = savedBuffer;
    RestoreState(saved);
    return accept;
}

void TDataSet::FilterChanged()
{
    if (Active() && filtered_)
        First();
}

void TDataSet::SetFilter(const std::string& text)
{
    // Settles a pending edit while the old filter still applies, before the text changes.
    if (Active())
        CheckBrowseMode();
    filterText_ = text;
    FilterChanged();
}

void TDataSet::SetFilterOptions(TFilterOptions options)
{
    if (Active())
        CheckBrowseMode();
    filterOptions_ = options;
    FilterChanged();
}

void TDataSet::SetFiltered(bool value)
{
    if (Active()) {
        CheckBrowseMode();
        filtered_ = value;
        // Also when unchanged: the caller expects to stand on the first record.
        First();
    } else {
        filtered_ = value;
    }
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler)
{
    if (Active())
        CheckBrowseMode();
    onFilterRecord_ = std::move(handler);
    FilterChanged();
}

// With restart the search begins at the first or last record, otherwise at the active one. A miss
// leaves the ring and the active record as they were; BeforeScroll has fired by then, AfterScroll
// has not.
bool TDataSet::FindRecord(bool restart, bool goForward)
{
    CheckBrowseMode();
    DoBeforeScroll();
    found_ = false;
    UpdateCursorPos();
    // The read below moves the cursor away from the ring, so the remembered position must be
    // dropped or a later UpdateCursorPos could skip repositioning.
    CursorPosChanged();
    findingRecord_ = true;
    TGetResult result;
    try {
        if (goForward) {
            if (restart)
                InternalFirst();
            result = GetRecord(TempBuffer(), TGetMode::gmNext, true);
        } else {
            if (restart)
                InternalLast();
            result = GetRecord(TempBuffer(), TGetMode::gmPrior, true);
        }
    } catch (...) {
        findingRecord_ = false;
        throw;
    }
    findingRecord_ = false;
    if (result == TGetResult::grOK) {
        // The cursor stands on the hit, so it must be read exactly there. Centring in a ring of
        // five gives (5 - 1) / 2 = 2, so up to two records are loaded before it.
        Resync({TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
        found_ = true;
        DoAfterScroll();
    }
    return found_;
}

// Compares pairwise, so values must hold at least as many entries as fields. A null key matches a
// null field and nothing else. The case and prefix options affect text fields; other types must be
// equal.
bool TDataSet::MatchRecord(const std::vector<TField*>& fields, const TVariantArray& values,
                           TLocateOptions options)
{
    bool caseless = options.Contains(TLocateOption::loCaseInsensitive);
    bool partial = options.Contains(TLocateOption::loPartialKey);
    for (size_t i = 0; i < fields.size(); ++i) {
        TField* field = fields[i];
        const Variant& key = values[i];
        if (key.IsClear()) {
            if (!field->IsNull())
                return false;
            continue;
        }
        if (field->IsNull())
            return false;
        if (IsTextField(field)) {
            std::string text = field->AsString();
            std::string wanted = tavix::sys::VarToStr(key);
            if (caseless) {
                text = FoldCase(text);
                wanted = FoldCase(wanted);
            }
            // With a partial key "Sm" the first two bytes of "Smith" are compared and match. A
            // text shorter than the key does not match.
            if (partial ? text.compare(0, wanted.size(), wanted) != 0 : text != wanted)
                return false;
        } else if (!(field->AsVariant() == key)) {
            return false;
        }
    }
    return true;
}

// Scans from the first record, whatever record is active, so the cost grows with the dataset. On a
// hit TempBuffer holds the record; with moveTo the cursor also stays on it, and the caller must
// follow with Resync, as Locate does.
bool TDataSet::LocateRecord(const std::string& keyFields, const TVariantArray& keyValues,
                            TLocateOptions options, bool moveTo)
{
    CheckBrowseMode();
    std::vector<TField*> fields = GetFieldList(keyFields);
    if (fields.size() != keyValues.size())
        DatabaseError(consts::SFieldIndexError, name_);
    CursorPosChanged();
    TRecordBuffer buffer = TempBuffer();
    bool found = false;
    InternalFirst();
    while (!found && GetRecord(buffer, TGetMode::gmNext, true) == TGetResult::grOK) {
        // Set around the comparison and not around the fetch, so field reads go to the scanned
        // buffer while GetRecord runs in the normal state.
        TDataSetState saved = SetTempState(TDataSetState::dsFilter);
        TRecordBuffer savedBuffer = filterBuffer_;
        filterBuffer_ = buffer;
        try {
            found = MatchRecord(fields, keyValues, options);
        } catch (...) {
            filterBuffer_ = savedBuffer;
            RestoreState(saved);
            throw;
        }
        filterBuffer_ = savedBuffer;
        RestoreState(saved);
    }
    // Without a move the cursor is left where the scan ended; the next
    // operation puts it back on the active record.
    if (!found || !moveTo)
        CursorPosChanged();
    return found;
}

bool TDataSet::Locate(const std::string& keyFields, const TVariantArray& keyValues, TLocateOptions options)
{
    CheckBrowseMode();
    DoBeforeScroll();
    bool found = LocateRecord(keyFields, keyValues, options, true);
    if (found) {
        Resync({TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
        DoAfterScroll();
    }
    return found;
}

// A missing record and a found record whose single result field is null both return Null;
// LookupValues tells them apart by its return value.
Variant TDataSet::Lookup(const std::string& keyFields, const TVariantArray& keyValues,
                         const std::string& resultField)
{
    TVariantArray results;
    if (!LookupValues(keyFields, keyValues, resultField, results))
        return Variant::Null();
    // Several result fields come back as one variant array, in their order.
    return results.size() == 1 ? results[0] : sys::VarArrayOf(results);
}

bool TDataSet::LookupValues(const std::string& keyFields, const TVariantArray& keyValues,
                            const std::string& resultFields, TVariantArray& results)
{
    results.clear();
    if (!LocateRecord(keyFields, keyValues, {}, false))
        return false;
    // The scan left the found record in TempBuffer. Its calculated fields are filled first so they
    // can be asked for too, and the values must be read before the temporary state ends, while the
    // fields still refer to that buffer.
    InTempState(TDataSetState::dsCalcFields, [&] {
        CalculateFields(TempBuffer());
        results = FieldValues(resultFields);
    });
    return true;
}

} // namespace tavix::db
