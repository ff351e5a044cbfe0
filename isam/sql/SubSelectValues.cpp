// The sub-select's column read into sorted values. The "=" decided here is
// the evaluator's (CompareOperandValues after its NULL rule), so an IN gives
// the answer the filter over the sub-select's result gave, row for row.
#include "isam/sql/SubSelectValues.h"

#include "isam/base/Comparisons.h"
#include "isam/base/CompiledExpression.h"
#include "isam/base/CursorServices.h"
#include "isam/base/FilterPrepare.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/StoredColumns.h"
#include "isam/sql/DataQuery.h"

#include <algorithm>
#include <cstring>

namespace tarn {

TSubSelectValues::TSubSelectValues(TDataQuery& query, const TExpToken& column, uint16_t language, uint16_t sort)
    : language_(language), sort_(sort), dataType_(column.DataType), subType_(column.SubType), scale_(column.Scale),
      left_(std::make_unique<TExpToken>()), right_(std::make_unique<TExpToken>())
{
    for (TExpToken* slot : {left_.get(), right_.get()}) {
        slot->Kind = TExpTokenKind::xkConstant;
        slot->DataType = column.DataType;
        slot->SubType = column.SubType;
        slot->Scale = column.Scale;
    }
    wholeNumbers_ = IsWholeNumberType(column.DataType);
    TDataCursor& result = *query.ResultTable;
    TExpToken value;
    value.CopyFrom(column);
    value.Kind = TExpTokenKind::xkColumn;
    value.Left = value.Right = nullptr;
    value.Arguments.clear();
    std::vector<uint8_t> record(std::max<size_t>(result.GetRecordSize(), result.RecordBufferSize));
    const bool scanned = wholeNumbers_ && ScanWholeNumbers(result, value);
    if (!scanned)
        result.SetToBegin();
    while (!scanned && result.GetNextRecord(record.data()) == 0) {
        TDataQuery::GetResultColumnValue(&query, record.data(), value);
        if (value.IsNull)
            hasNull_ = true;
        else if (wholeNumbers_)
            numbers_.push_back(ReadWholeNumber(value));
        else
            values_.emplace_back(reinterpret_cast<const char*>(value.Value.data()), static_cast<size_t>(value.Size));
    }
    std::sort(numbers_.begin(), numbers_.end());
    numbers_.erase(std::unique(numbers_.begin(), numbers_.end()), numbers_.end());
    hashed_ = TWholeNumberSet(numbers_);
    std::sort(values_.begin(), values_.end(), [this](const std::string& a, const std::string& b) { return Less(a, b); });
    // Sorted, a value equal to its neighbour by the comparison (the
    // collation's, for texts) adds nothing a search or a look-up could find.
    values_.erase(std::unique(values_.begin(), values_.end(),
                              [this](const std::string& a, const std::string& b) { return !Less(a, b); }),
                  values_.end());
    if (dataType_ == TEngineDataType::edtDate || dataType_ == TEngineDataType::edtTime) {
        dayNumbers_ = std::all_of(values_.begin(), values_.end(), [](const std::string& bytes) { return bytes.size() == 4; });
        std::vector<int64_t> days;
        days.reserve(dayNumbers_ ? values_.size() : 0);
        for (size_t i = 0; dayNumbers_ && i < values_.size(); ++i) {
            int32_t day = 0;
            std::memcpy(&day, values_[i].data(), 4);
            days.push_back(day);
        }
        days_ = TWholeNumberSet(days);
    }
}

TSubSelectValues::~TSubSelectValues() = default;

bool TSubSelectValues::ScanWholeNumbers(TDataCursor& result, const TExpToken& column)
{
    // A result whose records are stored records (no computed column) shows
    // its numbers in their stored bytes: they are read there, in one scan
    // of the table's buffers, rather than a record copied and a field read
    // out of it per row.
    if (result.HasComputedFields || column.FieldNo == 0 || column.FieldNo > result.TableFields().size())
        return false;
    TCompiledExpression load(&column, StoredColumnLocator(result.TableFields()), language_, sort_);
    const bool scanned = result.ScanVisibleRecords(
        [&](const uint8_t* record, size_t) {
            const TExpToken& value = *load.Evaluate(record, &result, CursorGetFilterColumnValue);
            if (value.IsNull)
                hasNull_ = true;
            else
                numbers_.push_back(ReadWholeNumber(value));
            return true;
        },
        ScanBlock);
    // A scan that could not go on (another process's change met) leaves the
    // values to the reads from the start.
    if (!scanned) {
        numbers_.clear();
        hasNull_ = false;
    }
    return scanned;
}

bool TSubSelectValues::ConvertibleTo(const TExpToken& column, uint16_t storedSize) const
{
    // Whole numbers of any width compare by their value; every other type
    // only as the same type, its bytes the column's own.
    if (wholeNumbers_)
        return IsWholeNumberType(column.DataType);
    if (dataType_ != column.DataType || dataType_ == TEngineDataType::edtBlob || subType_ != column.SubType ||
        scale_ != column.Scale)
        return false;
    // A text as long as the field's stored size has no key of its own.
    if (dataType_ == TEngineDataType::edtString)
        return std::all_of(values_.begin(), values_.end(), [storedSize](const std::string& bytes) {
            return strnlen(bytes.data(), bytes.size()) < storedSize;
        });
    return true;
}

bool TSubSelectValues::ConstantFor(size_t i, const TExpToken& column, TExpToken& into) const
{
    into.Kind = TExpTokenKind::xkConstant;
    into.DataType = column.DataType;
    into.SubType = column.SubType;
    into.Scale = column.Scale;
    into.IsNull = 0;
    const size_t stored = numbers_.size() + values_.size();
    if (i >= stored) {
        into.IsNull = 1;
        return hasNull_ && i == stored;
    }
    if (wholeNumbers_) {
        // A number beyond the column's range equals none of its values.
        const int64_t number = numbers_[i];
        if (!WholeFits(column.DataType, number))
            return false;
        into.SetValueSize(8);
        std::memset(into.Value.data(), 0, 8);
        switch (column.DataType) {
        case TEngineDataType::edtSmallInt: WriteStored(into.Value.data(), static_cast<int16_t>(number)); break;
        case TEngineDataType::edtWord: WriteStored(into.Value.data(), static_cast<uint16_t>(number)); break;
        case TEngineDataType::edtInteger: WriteStored(into.Value.data(), static_cast<int32_t>(number)); break;
        default: WriteStored(into.Value.data(), number); break;
        }
        return true;
    }
    Load(into, values_[i]);
    return true;
}

bool TSubSelectValues::Contains(const TExpToken& probe) const
{
    if (probe.IsNull)
        return hasNull_;
    if (wholeNumbers_ && IsWholeNumberType(probe.DataType))
        return hashed_.Contains(ReadWholeNumber(probe));
    if (!wholeNumbers_ && probe.DataType == left_->DataType) {
        // The probe's own bytes stand in the sort's terms.
        const std::string bytes(reinterpret_cast<const char*>(probe.Value.data()), static_cast<size_t>(probe.Size));
        const auto found =
            std::lower_bound(values_.begin(), values_.end(), bytes,
                             [this](const std::string& a, const std::string& b) { return Less(a, b); });
        if (found == values_.end())
            return false;
        Load(*left_, *found);
        return Equal(*left_, probe);
    }
    // A probe of another type (a text against numbers): each value is
    // compared as the filter compared it.
    if (wholeNumbers_) {
        for (const int64_t number : numbers_) {
            left_->SetValueSize(8);
            std::memset(left_->Value.data(), 0, 8);
            left_->DataType = TEngineDataType::edtLargeInt;
            std::memcpy(left_->Value.data(), &number, 8);
            if (Equal(*left_, probe))
                return true;
        }
        return false;
    }
    for (const std::string& value : values_) {
        Load(*left_, value);
        if (Equal(*left_, probe))
            return true;
    }
    return false;
}

bool TSubSelectValues::HoldsNumber(TEngineDataType outer, bool isNull, int64_t value, bool& found) const
{
    // Whole numbers of any width equal by value; a date only a date, a time
    // only a time (any other pair converts, as the walker's probe does).
    const TWholeNumberSet* set = nullptr;
    if (wholeNumbers_ && IsWholeNumberType(outer))
        set = &hashed_;
    else if (dayNumbers_ && outer == dataType_)
        set = &days_;
    if (!set)
        return false;
    found = isNull ? hasNull_ : set->Contains(value);
    return true;
}

void TSubSelectValues::Load(TExpToken& into, const std::string& bytes) const
{
    into.SetValueSize(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(into.Value.data(), bytes.data(), bytes.size());
    into.IsNull = 0;
}

bool TSubSelectValues::Less(const std::string& a, const std::string& b) const
{
    Load(*left_, a);
    Load(*right_, b);
    bool holds = false;
    return CompareOperandValues(TExpOperator::xoLess, *left_, *right_, language_, sort_, holds) && holds;
}

bool TSubSelectValues::Equal(const TExpToken& value, const TExpToken& probe) const
{
    bool holds = false;
    return CompareOperandValues(TExpOperator::xoEqual, value, probe, language_, sort_, holds) && holds;
}

} // namespace tarn
