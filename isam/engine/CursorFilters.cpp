// The cursor's filters: adding them from a text, a tree or a callback,
// activating, deactivating, dropping and refining them, the record-by-record
// evaluation of what no index serves, and the column binder and value
// provider through which filter expressions read the table's records.
#include "isam/base/CompiledExpression.h"
#include "isam/base/CursorServices.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/Evaluator.h"
#include "isam/base/ExpParser.h"
#include "isam/base/FilterPrepare.h"
#include "isam/base/OperatorTypes.h"
#include "isam/base/RecordsMemberWalk.h"
#include "isam/base/TreeQueries.h"
#include "isam/base/TypeChecker.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/FilterRuns.h"
#include "isam/engine/StoredColumns.h"
#include "isam/engine/Record.h"

#include <cctype>
#include <cstring>

namespace tarn {

namespace {

constexpr const char* FilterContext = "filter expression";

std::string Upper(std::string text)
{
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char can hold for letters beyond ASCII.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// Builds either a callback filter or an expression filter. A callback wins, and an expression
// passed along with it is then neither stored nor owned.
TFilter::TFilter(TDataCursor& cursor, TFilterCallback callback, void* callbackOwner, bool countOptimized,
                 bool estimateCounts, bool afterPrevious, bool ownsExpression, TExpToken* expression)
    : Cursor(&cursor), CountOptimized(countOptimized ? 1 : 0)
{
    EstimateCounts = estimateCounts ? 1 : 0;
    AfterPrevious = afterPrevious ? 1 : 0;
    if (callback) {
        IsCallback = 1;
        Callback = callback;
        CallbackOwner = callbackOwner;
    } else {
        Expression = expression;
        OwnsExpression = ownsExpression ? 1 : 0;
        const bool ninetyPercent = CountOptimized && cursor.QuerySource && !cursor.ResultCursor;
        // A remote cursor's server rates the expression.
        if (Expression && !cursor.IsRemote())
            OptimizeLevel = cursor.GetOptimizeLevel(TExpOperator::xoAnd, Expression, ninetyPercent, EstimateCounts);
    }
    // The bitmap comes last because rating the expression may raise. The destructor does not run
    // for a half-built filter, so a bitmap allocated earlier would be lost.
    Records = AllocRecordsBitmap();
}

TFilter::~TFilter()
{
    // A tree lent by the caller, with OwnsExpression at 0, outlives the filter and stays the
    // caller's to free.
    if (OwnsExpression)
        FreeExpressionTree(Expression);
    ReleaseRecordsBitmap(Records);
    Active = 0;
    OptimizeLevel = TOptimizeLevel::olNone;
}

// Keeps the filter's bitmap current for one added or changed record without a new pass over the
// table. Record numbers count from 1, so when record 12 arrives at a bitmap of 10, a size of 12 is
// enough to hold its bit.
void TFilter::RecordChanged(int32_t recordNumber, const uint8_t* record)
{
    if (Records->RecordCount < recordNumber)
        Records->SetSize(recordNumber);
    // The bit is set before the test because the tests below can only clear it. A record that
    // failed earlier and now passes would otherwise stay out.
    Records->SetBit(recordNumber);
    // With neither callback nor expression, the evaluation leaves the bit set, so the record
    // passes.
    if (IsCallback || !Expression) {
        Cursor->EvaluateFilterRecord(record, recordNumber, nullptr, IsCallback ? this : nullptr, *Records);
        return;
    }
    // Compiled at the first changed record and kept for later ones. It is built from Expression,
    // so whoever replaces that tree must reset RecordTest too, as RefineFilter does.
    if (!RecordTest)
        RecordTest = std::make_unique<TCompiledExpression>(Expression, StoredColumnLocator(Cursor->TableFields()),
                                                           Cursor->LanguageId, Cursor->SortId, TCompiledUse::Condition);
    if (!RecordTest->Holds(record, Cursor, CursorGetFilterColumnValue))
        Records->ClearBit(recordNumber);
}

void TFilter::RecordDeleted(int32_t recordNumber) { Records->ClearBit(recordNumber); }

// Column binding and values.

const TFieldDescriptor* TDataCursor::FindTableField(const std::string& name) const
{
    // Names match without regard to case. The pointer returned leads into Descriptors and holds
    // only as long as that list is unchanged; null means no such column.
    const std::string wanted = Upper(name);
    for (const TFieldDescriptor& field : Descriptors)
        if (Upper(field.FieldName.Get()) == wanted)
            return &field;
    return nullptr;
}

// Resolves a column node by its column name alone and copies the field's type, size and scale into
// it. On false the node is left untouched, so the caller can still report the name as written.
bool TDataCursor::BindFilterColumn(TExpToken& node)
{
    const TFieldDescriptor* field = FindTableField(node.ColumnName);
    if (!field)
        return false;
    node.FieldNo = field->FieldNo;
    node.TableName.clear();
    node.DataType = field->DataType;
    node.SubType = field->SubType;
    node.SetValueSize(field->StoredSize);
    node.Scale = field->StoredScale;
    return true;
}

void TDataCursor::GetFilterColumnValue(const void* record, TExpToken& node)
{
    // FieldNo 0 marks a node not bound yet. It is bound at its first read and keeps its number, so
    // later records skip the search by name.
    if (node.FieldNo == 0 && !BindFilterColumn(node))
        RaiseCursorError(TARN_INVALIDFILTER, node.ColumnName);
    // Field numbers count from 1, the list from 0: field 3 is element 2. A number out of range
    // throws instead of reading past the list.
    const TFieldDescriptor& field = TableFields().at(static_cast<size_t>(node.FieldNo - 1));
    const auto* bytes = static_cast<const uint8_t*>(record);
    // The auto-increment field is the record id itself, never null.
    const bool autoInc = field.ValueOffset == RecordIdOffset;
    // A stored field is a flag byte followed by its value, and a flag of 0 means null. With
    // ValueOffset 20 the flag is byte 20 and the value starts at 21. The record id has no flag, so
    // its value starts at the offset itself.
    const uint8_t* value = autoInc ? bytes + RecordIdOffset : bytes + field.ValueOffset + 1;
    const bool isNull = !autoInc && bytes[field.ValueOffset] == 0;
    if (field.DataType == TEngineDataType::edtBlob) {
        // Returns at once because the blob reader sets the node's sizes and its null mark itself.
        ReadBlobColumn(field, bytes, node);
        return;
    }
    if (field.DataType == TEngineDataType::edtString) {
        // A null text reads as the empty text, as the comparisons expect.
        const size_t length = isNull ? 0 : strnlen(reinterpret_cast<const char*>(value), field.StoredSize);
        // The text's length is bounded by StoredSize, so a text that fills its field without a
        // terminator does not run on into the next one. The node's size counts the terminator:
        // "abc" in a field of 20 gives length 3 and size 4.
        node.SetBufferSize(static_cast<int32_t>(length + 1));
        node.SetValueSize(static_cast<int32_t>(length + 1));
        std::memcpy(node.Value.data(), value, length);
        node.Value[length] = 0;
    } else {
        const int32_t size = autoInc ? 4 : field.StoredSize;
        node.SetBufferSize(size);
        node.SetValueSize(size);
        // The same node is filled again for record after record, so a null must overwrite the
        // bytes of the previous value with zeros.
        if (isNull)
            std::memset(node.Value.data(), 0, static_cast<size_t>(size));
        else
            std::memcpy(node.Value.data(), value, static_cast<size_t>(size));
    }
    node.IsNull = isNull ? 1 : 0;
}

void TDataCursor::ReadBlobColumn(const TFieldDescriptor& field, const uint8_t* record, TExpToken& node)
{
    // The whole value, read from the blob open in the record or from the
    // blob file; a memo's text ends in a terminator. A null or empty blob
    // reads as null with an empty value.
    std::string data;
    const bool present = FieldText(field.FieldNo, record, false, data) && !data.empty();
    const bool memo = field.SubType == TEngineSubType::estMemo || field.SubType == TEngineSubType::estFmtMemo;
    const size_t size = data.size() + (memo ? 1 : 0);
    // The buffer gets at least one byte even when the value has none, while the value size stays
    // exact. A memo "hello" gives 6 for both, an empty blob that is no memo gives a buffer of 1
    // and a value size of 0.
    node.SetBufferSize(static_cast<int32_t>(std::max<size_t>(size, 1)));
    node.SetValueSize(static_cast<int32_t>(size));
    std::memcpy(node.Value.data(), data.data(), data.size());
    if (memo)
        node.Value[data.size()] = 0;
    node.IsNull = present ? 0 : 1;
}

// Adding and checking.

TExpToken* TDataCursor::ParseFilterText(const std::string& text)
{
    // One parser is made at the first filter text and reused. Its error code, table and context
    // are therefore set before each text is loaded, so that errors from the first token on carry
    // them.
    if (!FilterParser)
        FilterParser = std::make_unique<TExpressionParser>();
    TExpressionParser& parser = *FilterParser;
    parser.ErrorCode = TARN_INVALIDFILTER;
    parser.ErrorTable = TableName;
    parser.ContextName = FilterContext;
    parser.SetText(text);
    // Reads the first token ahead. Being at the end already means the text held no token at all.
    parser.NextToken();
    if (parser.AtTextEnd())
        RaiseEngineError(TARN_INVALIDFILTER, EngineErrorContext{.Database = GetDatabaseName(), .Table = TableName,
                                                                .Extra = "filter expression is empty"});
    // The smart pointer frees the tree if the check for trailing text raises. In "Age > 5 )" the
    // comparison parses, and the leftover parenthesis is what gets reported.
    TExpTreePtr tree(parser.ParseExpression(pxPredicates));
    // One whole expression: anything after it is a syntax error.
    if (!parser.AtTextEnd())
        RaiseEngineError(TARN_INVALIDFILTER,
                         EngineErrorContext{.Table = TableName, .Extra = "Unknown or unexpected symbol '" +
                                                                             parser.TokenText() + "'" + " found in " +
                                                                             FilterContext});
    parser.FreeText();
    // Ownership passes to the caller, who has to free the tree.
    return tree.release();
}

void TDataCursor::CheckFilterExpression(TExpToken* tree)
{
    const TCheckContext context{.ErrorCode = TARN_INVALIDFILTER, .Database = GetDatabaseName(), .Table = TableName,
                                .ContextName = FilterContext};
    // Binds the column nodes to this cursor's fields through the binder while checking types. The
    // result type is known only afterwards, so the test for boolean has to follow: "Age + 1" may
    // be well typed and is still refused.
    CheckExpressionTypes(context, tree, nullptr, this, CursorBindFilterColumn, true, true);
    if (tree->DataType != TEngineDataType::edtBoolean)
        RaiseEngineError(TARN_INVALIDFILTER,
                         EngineErrorContext{.Database = GetDatabaseName(), .Table = TableName,
                                            .Extra = "filter expression must be a boolean expression"});
}

// Puts the column of a single comparison on the left, looking through unary nodes above it. A tree
// with AND or OR at its top is left as it is.
void TDataCursor::NormalizeFilterComparison(TExpToken* node)
{
    while (node && node->Kind == TExpTokenKind::xkUnary)
        node = node->Left;
    if (!node || node->Kind != TExpTokenKind::xkBinary || !IsComparison(node->Operator))
        return;
    // The operator is mirrored, not negated, so the meaning holds: 5 < Age becomes Age > 5.
    // Nothing is swapped when both sides or neither side have a column.
    if (!ExpressionHasColumn(node->Left) && ExpressionHasColumn(node->Right)) {
        std::swap(node->Left, node->Right);
        node->Operator = MirroredOperator(node->Operator);
    }
}

// The sources are tried in order: a text, then a tree, then a callback. A text is parsed, checked,
// normalized and prepared here, while a given tree is taken as it stands. Adding evaluates no
// records; activation does that.
TFilter* TDataCursor::AddFilter(bool, const std::string& text, TExpToken* tree, bool ownsTree,
                                TFilterCallback callback, void* callbackOwner, bool afterPrevious,
                                bool estimateCounts, bool countOptimized, bool caseInsensitive,
                                bool noPartialCompare)
{
    CheckOpen();
    if (Filters.size() >= MaxCursorFilters)
        RaiseEngineError(TARN_INTERNALLIMIT,
                         EngineErrorContext{.Database = GetDatabaseName(), .Table = TableName});
    std::unique_ptr<TFilter> filter;
    if (!text.empty()) {
        TExpTreePtr parsed(ParseFilterText(text));
        CheckFilterExpression(parsed.get());
        NormalizeFilterComparison(parsed.get());
        // Preparing yields a second tree beside the parsed one, which is freed at the end of this
        // block. The filter takes the prepared one.
        TExpTreePtr prepared(PrepareFilterTree(parsed.get(), this, CursorGetFilterColumnValue, LanguageId, SortId,
                                               caseInsensitive, noPartialCompare));
        filter = std::make_unique<TFilter>(*this, nullptr, nullptr, countOptimized, estimateCounts, afterPrevious,
                                           true, prepared.get());
        // Given up only after the filter is built: if the constructor raises, the smart pointer
        // still frees the tree.
        prepared.release();
    } else if (tree) {
        filter = std::make_unique<TFilter>(*this, nullptr, nullptr, countOptimized, estimateCounts, afterPrevious,
                                           ownsTree, tree);
    } else {
        if (!callback)
            RaiseEngineError(TARN_INVALIDFILTER,
                             EngineErrorContext{.Database = GetDatabaseName(), .Table = TableName,
                                                .Extra = "filter expression is invalid"});
        filter = std::make_unique<TFilter>(*this, callback, callbackOwner, countOptimized, estimateCounts,
                                           afterPrevious, false, nullptr);
    }
    // The plain pointer stays valid when the list grows or shifts, since the list moves its owning
    // pointers and not the filters. It ends when the filter is dropped.
    TFilter* added = filter.get();
    auto at = Filters.end();
    // Ordinary filters stay ahead of those marked AfterPrevious, each group in the order added.
    // With A, B and a marked P in the list, a new ordinary C goes between B and P.
    if (!afterPrevious)
        at = std::find_if(Filters.begin(), Filters.end(), [](const auto& f) { return f->AfterPrevious != 0; });
    Filters.insert(at, std::move(filter));
    if (IsRemote())
        RemoteAddFilter(*added);
    return added;
}

size_t TDataCursor::FilterPosition(const TFilter* filter) const
{
    for (size_t i = 0; i < Filters.size(); ++i)
        if (Filters[i].get() == filter)
            return i;
    // An unknown filter raises instead of returning a marker value, so a call that ignores the
    // result serves as a membership check.
    RaiseEngineError(TARN_NOSUCHFILTER, EngineErrorContext{.Database = GetDatabaseName(), .Table = TableName});
}

// change: 1 activate, 0 deactivate, -1 drop.
void TDataCursor::ChangeFilters(TFilter* filter, int change)
{
    if (IsRemote())
        return RemoteChangeFilters(filter, change);
    CheckOpen();
    // A null filter stands for all of them. A filter that is not this cursor's raises here, before
    // anything has changed.
    if (filter)
        FilterPosition(filter);
    if (change < 0) {
        // Erasing destroys the filter, so the pointer must not be followed afterwards. The code
        // below uses it only when activating.
        if (filter)
            Filters.erase(Filters.begin() + static_cast<std::ptrdiff_t>(FilterPosition(filter)));
        else
            Filters.clear();
    } else {
        for (auto& each : Filters)
            if (!filter || each.get() == filter)
                each->Active = change > 0 ? 1 : 0;
    }
    UpdateBitmapNavigation();
    BeginRead();
    try {
        // Only activation has to work out a filter's records. After deactivating or dropping,
        // combining the remaining bitmaps is enough. Combining precedes repositioning, as the
        // cursor must find its place in the new view.
        if (change > 0) {
            if (filter)
                RefreshFilter(filter);
            else
                RefreshFilters();
        }
        CombineFilters();
        RepositionInView();
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
}

void TDataCursor::ActivateFilter(TFilter* filter) { ChangeFilters(filter, 1); }

void TDataCursor::DeactivateFilter(TFilter* filter) { ChangeFilters(filter, 0); }

void TDataCursor::DropFilter(TFilter* filter) { ChangeFilters(filter, -1); }

void TDataCursor::DropAllFilters()
{
    // The usual way checks that the cursor is open and reads the table, so a closed cursor just
    // empties its list.
    if (Opened)
        DropFilter(nullptr);
    else
        Filters.clear();
}

void TDataCursor::ActivateAllFilters() { ActivateFilter(nullptr); }

void TDataCursor::DeactivateAllFilters() { DeactivateFilter(nullptr); }

// Replaces an active filter's condition and evaluates it again. Once the tree is stored the filter
// owns it; if a check raises before that, it remains the caller's.
void TDataCursor::RefineFilter(TExpToken* tree, TFilter* filter)
{
    if (!tree)
        return;
    CheckOpen();
    BeginRead();
    try {
        const size_t position = FilterPosition(filter);
        if (!Filters[position]->Active)
            RaiseEngineError(TARN_NOSUCHFILTER, EngineErrorContext{.Database = GetDatabaseName(), .Table = TableName});
        // The compiled test came from the old tree, so it goes first and is rebuilt from the new
        // one when a record next changes.
        filter->RecordTest.reset();
        FreeExpressionTree(filter->Expression);
        filter->Expression = tree;
        filter->OwnsExpression = 1;
        filter->OptimizeLevel = GetOptimizeLevel(TExpOperator::xoAnd, tree, false, false);
        RefreshFilter(filter);
        CombineFilters();
        RepositionInView();
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
}

void TDataCursor::UpdateBitmapNavigation()
{
    // Bitmaps steer navigation while any filter is active, and in record order even without
    // filters, where there is no index to walk.
    const bool anyActive = std::any_of(Filters.begin(), Filters.end(), [](const auto& f) { return f->Active != 0; });
    if (anyActive || (Table && IsRecordOrder())) {
        BitmapNavigation = true;
        return;
    }
    BitmapNavigation = false;
    // The live records stay: a statement run again drops and sets up its
    // filter, and a copy of the table's kept set still current is reused.
    for (TRecordsBitmap* bitmap : {VisibleRecords, RangeRecords})
        if (bitmap)
            bitmap->SetSize(0);
}

// Record by record.

void TDataCursor::EvaluateFilterRecords(TRecordsBitmap& bitmap, const TExpToken* expression,
                                        const TFilter* callbackFilter, bool& abort, TExpOperator parent)
{
    TDataFile& data = Table->DataFile();
    // Under AND the bitmap arrives holding the candidates, and only these are read. Under another
    // parent all bits are set first, so each record is visited. With 9 records and bits 2, 5 and 9
    // set, that is three records against nine. Either way the walk only clears bits.
    const bool candidatesOnly = parent == TExpOperator::xoAnd;
    if (!candidatesOnly)
        bitmap.SetAll();
    // The candidates' walk sizes its reads by their number (counted once).
    const int32_t candidates = candidatesOnly ? bitmap.CountSet() : 0;
    // Compiled once for the walk: each record is decided on its bytes
    // without a copy of the tree's nodes.
    TCompiledExpression condition(callbackFilter ? nullptr : expression, StoredColumnLocator(TableFields()),
                                  LanguageId, SortId, TCompiledUse::Condition);
    // Record n through a record of the file's: the first of each transfer,
    // any this opener changed, one not live. False when the read failed.
    const auto readOne = [&](int32_t recordNumber, const auto& drop) {
        TRecord* record = nullptr;
        const bool read = candidatesOnly
                              ? data.GetWalkRecord(this, recordNumber, 1, bitmap, candidates, record)
                              : data.GetRecord(this, recordNumber, true, false, 1, record);
        // After a failed read the records not reached are undecided and their bits still set, so
        // the caller must look at abort before using the bitmap.
        if (!read || !record) {
            abort = true;
            return false;
        }
        // Evaluating may raise, in a callback or in reading a column, and the record taken from
        // the file has to be given back then too.
        try {
            if (record->GetStatus() != RecordLive) {
                // A deleted record is no candidate; elsewhere its bit stays
                // for the live records to take away.
                if (candidatesOnly)
                    drop(recordNumber);
            } else if (callbackFilter || !expression) {
                EvaluateFilterRecord(record->Data(), recordNumber, expression, callbackFilter, bitmap);
            } else if (!condition.Holds(record->Data(), this, CursorGetFilterColumnValue)) {
                drop(recordNumber);
            }
        } catch (...) {
            data.ReleaseRecord(record);
            throw;
        }
        data.ReleaseRecord(record);
        return true;
    };
    // A condition on the record's bytes alone decides the runs the
    // read-ahead buffer holds in place a word of candidates at a time.
    if (!callbackFilter && expression && condition.ReadsRecordOnly() && bitmap.Form != TBitmapForm::bfListed) {
        DecideInRuns(data, bitmap, condition, [&](int32_t recordNumber) {
            return readOne(recordNumber, [&](int32_t n) { bitmap.ClearBit(n); });
        });
        return;
    }
    TRecordsMemberWalk members(bitmap);
    const auto drop = [&](int32_t n) { members.Drop(n); };
    int32_t recordNumber = 0;
    for (;;) {
        // Under AND the next member comes from the walk; otherwise numbers simply run from 1 to
        // RecordCount.
        if (candidatesOnly) {
            if (!members.Next(recordNumber))
                return;
        } else if (++recordNumber > bitmap.RecordCount) {
            return;
        }
        // Most records are decided in place in the read-ahead buffer.
        if (const uint8_t* bytes = callbackFilter || !expression ? nullptr : data.WalkedBytes(recordNumber)) {
            // Bytes are null for a callback, for a missing expression and for a record the buffer
            // cannot serve. Those go through readOne below.
            if (!condition.Holds(bytes, this, CursorGetFilterColumnValue))
                members.Drop(recordNumber);
            continue;
        }
        if (!readOne(recordNumber, drop))
            return;
    }
}

// Decides one record and can only clear its bit, so the bit must be set before the call. A
// callback takes precedence over the expression, and with neither the record passes.
void TDataCursor::EvaluateFilterRecord(const uint8_t* record, int32_t recordNumber, const TExpToken* expression,
                                       const TFilter* callbackFilter, TRecordsBitmap& bitmap)
{
    if (callbackFilter) {
        if (!callbackFilter->Callback(callbackFilter->CallbackOwner, *this, record, recordNumber))
            bitmap.ClearBit(recordNumber);
        return;
    }
    if (!expression)
        return;
    if (!EvaluateCondition(expression, record, this, CursorGetFilterColumnValue, TLanguageId{LanguageId},
                           TSortId{SortId}))
        bitmap.ClearBit(recordNumber);
}

} // namespace tarn
