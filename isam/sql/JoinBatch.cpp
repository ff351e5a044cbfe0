#include "isam/sql/JoinBatch.h"

#include "isam/base/ErrorCodes.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/IndexHeader.h"
#include "isam/sql/ClauseItems.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/QueryTrees.h"
#include "isam/sql/SourceTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace tarn {

namespace {

using enum TExpTokenKind;
using enum TExpOperator;
using enum TEngineDataType;

// Rows of the driving table held per batch: enough that the look-ups of a
// batch share most leaves and record pages, few enough that the bytes stay
// in the processor's caches.
constexpr size_t BatchBytes = 1u << 20;
constexpr size_t MaxBatchRows = 16384;

bool IsFloating(TEngineDataType type) { return type == edtFloat || type == edtExtended; }

// A value whose equal-comparing forms may differ in their bytes (text under
// a language, -0 and 0): which row's form a group or a MIN keeps would be
// the walk's order.
bool FormsMayDiffer(TEngineDataType type) { return type == edtString || IsFloating(type); }

// Whether the statement gives the same rows whatever order its joined rows
// come in: one row of aggregates, or groups that the result sorts by their
// key, each column a group key or an aggregate that folds its rows in any
// order to the same value (a running sum or a sum of floating numbers does
// not).
bool ResultIgnoresRowOrder(const TDataQuery& query)
{
    if (query.StatementKind != TStatementKind::skSelect || query.IsSubQuery || query.LiveResult ||
        query.RequestLive || query.WithLocks || query.Distinct || query.HasUnion || query.IsUnionPart ||
        query.InsertSelect || query.TopCount >= 0 || query.MaxRowCount >= 0 || query.HasBlobColumns ||
        !query.HasGroupBy)
        return false;
    const bool grouped = !query.AllAggregates;
    std::vector<bool> groupColumn(query.ResultFields.size() + 1, false);
    for (const auto& item : query.GroupBy) {
        if (item->ColumnNumber < 1 || static_cast<size_t>(item->ColumnNumber) > query.ResultFields.size())
            return false;
        groupColumn[static_cast<size_t>(item->ColumnNumber)] = true;
    }
    for (size_t i = 0; i < query.ResultFields.size(); ++i) {
        const TResultField& field = *query.ResultFields[i];
        const TEngineDataType argument = field.Expression ? field.Expression->DataType : field.DataType;
        switch (field.Aggregate) {
        case TAggregateKind::akCount: break;
        case TAggregateKind::akSum:
        case TAggregateKind::akAvg:
            if (IsFloating(argument) || IsFloating(field.ResultDataType))
                return false;
            break;
        case TAggregateKind::akMin:
        case TAggregateKind::akMax:
            if (FormsMayDiffer(argument) || FormsMayDiffer(field.ResultDataType))
                return false;
            break;
        case TAggregateKind::akNone:
            if (grouped && (!groupColumn[i + 1] || FormsMayDiffer(field.ResultDataType)))
                return false;
            break;
        default: return false;
        }
    }
    return true;
}

// The equality of the condition (itself, or one term of its AND) that
// compares a column of the inner table with a value of the outer one.
const TExpToken* KeyEquality(const TExpToken* node, const TSourceTable& outer, const TSourceTable& inner)
{
    if (!node || node->Kind != xkBinary)
        return nullptr;
    if (node->Operator == xoAnd) {
        if (const TExpToken* found = KeyEquality(node->Left, outer, inner))
            return found;
        return KeyEquality(node->Right, outer, inner);
    }
    if (node->Operator != xoEqual || !node->Left || !node->Right)
        return nullptr;
    // The outer side reads columns of the outer table alone, and no
    // sub-select hides in it.
    const auto readsOther = [&](const TExpToken& each) {
        return each.Kind == xkSubSelect || (each.Kind == xkColumn && each.SourceTable != &outer);
    };
    const TExpToken& column = *node->Right;
    if (column.Kind != xkColumn || column.SourceTable != &inner || AnyNode(node->Left, readsOther) ||
        !HasColumn(node->Left))
        return nullptr;
    const bool whole = IsWholeNumberType(column.DataType) && IsWholeNumberType(node->Left->DataType);
    const bool text = column.DataType == edtString && node->Left->DataType == edtString;
    return whole || text ? node : nullptr;
}


// Orders the items by their Lead, items of equal leads in the order they
// came: a radix sort, a byte of the leads at a time from the lowest, that
// passes over the bytes every lead of the batch shares (most of them, for
// keys of a few bytes or of a narrow range).
template <class TItem>
void SortByLead(std::vector<TItem>& items)
{
    const size_t count = items.size();
    if (count < 2)
        return;
    std::array<std::array<uint32_t, 256>, 8> counts{};
    for (const TItem& item : items)
        for (size_t byte = 0; byte < 8; ++byte)
            ++counts[byte][(item.Lead >> (8 * byte)) & 0xFF];
    std::vector<TItem> spare(count);
    for (size_t byte = 0; byte < 8; ++byte) {
        std::array<uint32_t, 256>& places = counts[byte];
        if (places[(items.front().Lead >> (8 * byte)) & 0xFF] == count)
            continue;
        uint32_t at = 0;
        for (uint32_t& place : places) {
            const uint32_t here = place;
            place = at;
            at += here;
        }
        for (const TItem& item : items)
            spare[places[(item.Lead >> (8 * byte)) & 0xFF]++] = item;
        items.swap(spare);
    }
}

template <typename T>
bool PutWhole(uint8_t* bytes, int64_t value)
{
    if (value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (value > 0 && static_cast<uint64_t>(value) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
        return false;
    WriteStored(bytes, static_cast<T>(value));
    return true;
}

} // namespace

bool FindLeadingIndex(TDataCursor& cursor, uint16_t fieldNo, uint8_t& slot, uint16_t& keyLength)
{
    for (const uint8_t each : cursor.Keys.KeyedSlots()) {
        const TIndexDescriptor index = cursor.IndexDescriptor(each);
        if (index.IndexFieldCount >= 1 && index.KeyFieldNumbers[0] == fieldNo && index.KeyLength > 0) {
            slot = each;
            keyLength = index.KeyLength;
            return true;
        }
    }
    return false;
}

TJoinBatch::TJoinBatch(const TTableJoin& link, TDataCursor& inner, uint16_t fieldNo, TEngineDataType type,
                       const TExpToken* outerSide, TKeyCompare compare, uint8_t slot, uint16_t keyLength,
                       size_t rowSize, size_t capacity)
    : Link(link), Inner(inner), FieldNo(fieldNo), Type(type), OuterSide(outerSide), Compare(std::move(compare)),
      Slot(slot), KeyLength(keyLength), RowSize(rowSize), Capacity(capacity), KeyRecord(inner.RecordBufferSize, 0)
{
}

std::unique_ptr<TJoinBatch> TJoinBatch::Build(TDataQuery& query)
{
    TSourceTable* driving = query.DrivingTable;
    if (!query.Options().BatchJoinLookups || !driving || !driving->DataCursor || driving->DataCursor->IsRemote() || driving->ReadBackward ||
        driving->Joins.empty() || !ResultIgnoresRowOrder(query))
        return nullptr;
    // A blob is read through the cursor that stands on its record.
    for (const TFieldDescriptor& field : driving->DataCursor->TableFields())
        if (field.DataType == edtBlob)
            return nullptr;
    const int64_t outerRows = driving->DataCursor->GetRecordCount();
    for (const auto& link : driving->Joins) {
        if (link->Kind != TJoinKind::jkInner && link->Kind != TJoinKind::jkLeftOuter)
            continue;
        TSourceTable& inner = *link->Other;
        if (!inner.DataCursor || inner.DataCursor->IsRemote() || inner.DataCursor->HasComputedFields)
            continue;
        TDataCursor& cursor = *inner.DataCursor;
        const TExpToken* equality = KeyEquality(link->Condition.get(), *driving, inner);
        if (!equality)
            continue;
        const TExpToken& column = *equality->Right;
        if (column.FieldNo == 0 || column.FieldNo > cursor.TableFields().size())
            continue;
        const TFieldDescriptor& field = cursor.TableFields()[column.FieldNo - 1u];
        if (field.Computed != 0 || field.DataType != column.DataType)
            continue;
        // An outer table of half the inner one's rows or more reads it
        // through a hash table, whose probes gain nothing from key order.
        if (outerRows * 2 >= cursor.GetRecordCount())
            continue;
        uint8_t slot = 0;
        uint16_t keyLength = 0;
        if (!FindLeadingIndex(cursor, column.FieldNo, slot, keyLength))
            continue;
        driving->AllocRecordBuffer();
        const size_t rowSize = driving->RecordBuffer.size();
        const size_t capacity = query.Options().JoinBatchRows > 0
                                    ? query.Options().JoinBatchRows
                                    : std::clamp<size_t>(BatchBytes / std::max<size_t>(rowSize, 1), 256, MaxBatchRows);
        return std::unique_ptr<TJoinBatch>(new TJoinBatch(*link, cursor, column.FieldNo, column.DataType,
                                                          equality->Left, cursor.Keys.CompareOf(slot), slot,
                                                          keyLength, rowSize, capacity));
    }
    return nullptr;
}

bool TJoinBatch::KeyOf(TSourceTable& table, uint8_t* key)
{
    TDataQuery& query = *table.Query;
    if (!OuterProgram)
        OuterProgram = std::make_unique<TCompiledExpression>(OuterSide, SourceRowColumns(table), query.LanguageId,
                                                             query.SortId);
    const TExpToken* value = OuterProgram->Evaluate(table.Row(), &query, &TDataQuery::GetSourceColumnValue);
    if (!value || value->IsNull)
        return false;
    if (Type == edtString) {
        if (value->DataType != edtString)
            return false;
        // A text takes the field's case and length rules on its way into
        // the record.
        std::fill(KeyRecord.begin(), KeyRecord.end(), uint8_t{0});
        std::string spare;
        Inner.SetTableFieldValue(FieldNo, KeyRecord.data(), false, NodeTextPointer(*value, spare));
        Inner.BuildKey(KeyRecord.data(), Slot, key);
        return true;
    }
    if (!IsWholeNumberType(value->DataType))
        return false;
    const int64_t number = ReadWholeNumber(*value);
    uint8_t bytes[8] = {};
    bool fits = false;
    switch (Type) {
    case edtSmallInt: fits = PutWhole<int16_t>(bytes, number); break;
    case edtWord: fits = PutWhole<uint16_t>(bytes, number); break;
    case edtInteger: fits = PutWhole<int32_t>(bytes, number); break;
    case edtCardinal: fits = PutWhole<uint32_t>(bytes, number); break;
    default: fits = PutWhole<int64_t>(bytes, number); break;
    }
    if (!fits)
        return false;
    if (Inner.BuildKeyOfValue(Slot, FieldNo, bytes, key))
        return true;
    std::fill(KeyRecord.begin(), KeyRecord.end(), uint8_t{0});
    Inner.SetTableFieldValue(FieldNo, KeyRecord.data(), false, bytes);
    Inner.BuildKey(KeyRecord.data(), Slot, key);
    return true;
}

bool TJoinBatch::Fill(TSourceTable& table)
{
    Count = Taken = 0;
    if (CursorDone)
        return false;
    if (Rows.empty()) {
        Rows.resize(Capacity * RowSize);
        Keys.resize(Capacity * KeyLength);
        HasKey.resize(Capacity);
        Order.resize(Capacity);
    }
    TDataCursor& cursor = *table.DataCursor;
    table.HeldRow = nullptr;
    while (Count < Capacity) {
        table.AtEnd = cursor.GetNextRecord(table.RecordBuffer.data()) == TARN_EOF;
        if (table.AtEnd) {
            CursorDone = true;
            break;
        }
        std::memcpy(&Rows[Count * RowSize], table.RecordBuffer.data(), RowSize);
        HasKey[Count] = KeyOf(table, &Keys[Count * KeyLength]) ? 1 : 0;
        ++Count;
    }
    // Rows without a key find no inner row and come first, in record
    // order; the others by key, rows of one key in record order. Where keys
    // order as bytes their first eight bytes, read as one number, decide
    // most comparisons without a call.
    const bool bytes = Compare.OrdersBytes();
    const size_t leadBytes = std::min<size_t>(KeyLength, 8);
    size_t unkeyed = 0;
    Sorted.clear();
    for (uint32_t row = 0; row < Count; ++row) {
        if (!HasKey[row]) {
            Order[unkeyed++] = row;
            continue;
        }
        uint64_t lead = 0;
        if (bytes) {
            for (size_t i = 0; i < leadBytes; ++i)
                lead = lead << 8 | Keys[row * KeyLength + i];
            lead <<= 8 * (8 - leadBytes);
            if (Compare.Descending())
                lead = ~lead;
        }
        Sorted.push_back({lead, row});
    }
    // Where the lead is the whole key, the leads alone order the rows
    // (taken in record order, which a tie keeps).
    if (bytes && KeyLength <= 8)
        SortByLead(Sorted);
    else
        std::sort(Sorted.begin(), Sorted.end(), [this](const TLead& a, const TLead& b) {
            if (a.Lead != b.Lead)
                return a.Lead < b.Lead;
            const int order = Compare(&Keys[a.Row * KeyLength], &Keys[b.Row * KeyLength]);
            if (order != 0)
                return order < 0;
            return a.Row < b.Row;
        });
    for (const TLead& lead : Sorted)
        Order[unkeyed++] = lead.Row;
    return Count > 0;
}

void TJoinBatch::Take(TSourceTable& table)
{
    std::memcpy(table.RecordBuffer.data(), &Rows[Order[Taken++] * RowSize], RowSize);
    table.HeldRow = nullptr;
    table.AtEnd = false;
}

const uint8_t* TJoinBatch::KeyFor(const TTableJoin& link, uint8_t slot) const
{
    if (&link != &Link || slot != Slot || Taken == 0)
        return nullptr;
    const uint32_t row = Order[Taken - 1];
    return HasKey[row] ? &Keys[row * KeyLength] : nullptr;
}

bool TJoinBatch::First(TSourceTable& table)
{
    table.AllocRecordBuffer();
    table.DataCursor->SetToBegin();
    CursorDone = false;
    Count = Taken = 0;
    return Next(table);
}

bool TJoinBatch::Next(TSourceTable& table)
{
    if (Taken == Count && !Fill(table)) {
        table.AtEnd = true;
        return false;
    }
    Take(table);
    return true;
}

} // namespace tarn
