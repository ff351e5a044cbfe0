// GROUP BY folded in a hash table while the rows are read; see GroupFold.h.
#include "isam/sql/GroupFold.h"

#include "isam/engine/DataCursor.h"
#include "isam/engine/FieldKeys.h"
#include "isam/engine/FieldTypes.h"
#include "isam/sql/ClauseItems.h"
#include "isam/sql/DataQuery.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarn {

size_t TGroupFold::MaxFoldBytes = 64u * 1024u * 1024u;

std::unique_ptr<TGroupFold> TGroupFold::Make(TDataQuery& query, std::vector<TFieldDescriptor> fields)
{
    if (query.HasBlobColumns || fields.empty())
        return nullptr;
    for (const auto& field : query.ResultFields)
        if (field->Aggregate == TAggregateKind::akRunSum)
            return nullptr;
    for (const TFieldDescriptor& field : fields) {
        if (field.DataType == TEngineDataType::edtString && query.LanguageId != 0)
            return nullptr;
        if (field.DataType == TEngineDataType::edtInteger && field.SubType == TEngineSubType::estAutoInc)
            return nullptr;
    }
    const uint16_t recordSize = query.ResultTable->GetRecordSize();
    return std::make_unique<TGroupFold>(query, std::move(fields), recordSize);
}

TGroupFold::TGroupFold(TDataQuery& query, std::vector<TFieldDescriptor> fields, uint16_t recordSize)
    : query_(query), fields_(std::move(fields)), recordSize_(recordSize)
{
    size_t length = 0;
    for (const TFieldDescriptor& field : fields_)
        length += GetKeySize(field) + 1u;
    key_.assign(length, '\0');
}

// The sort key of the row without its tie-breaker, as the record sort
// builds it: per field the flag byte and the value's key segment.
void TGroupFold::BuildKey(const uint8_t* row)
{
    std::fill(key_.begin(), key_.end(), '\0');
    auto* key = reinterpret_cast<uint8_t*>(key_.data());
    size_t position = 0;
    std::array<uint8_t, 256> value{};
    for (const TFieldDescriptor& field : fields_) {
        key[position] = row[field.ValueOffset];
        // Only a text's key may read past its stored bytes (up to its
        // terminator); every other key reads the stored bytes alone.
        const uint8_t* stored = row + field.ValueOffset + 1;
        if (field.DataType == TEngineDataType::edtString) {
            value.fill(0);
            std::memcpy(value.data(), stored, field.StoredSize);
            stored = value.data();
        }
        FieldValueToKey(field, stored, key + position, false, false, query_.LanguageId, query_.SortId);
        position += GetKeySize(field) + 1u;
    }
}

bool TGroupFold::Add(uint8_t* row)
{
    BuildKey(row);
    const auto found = groups_.find(key_);
    if (found != groups_.end()) {
        query_.AccumulateAggregates(false, row, rows_.data() + found->second * recordSize_);
        return true;
    }
    if (rows_.size() + recordSize_ + key_.size() * 2 > MaxFoldBytes)
        return false;
    // A group starts with its first row, as the sort starts it.
    query_.AccumulateAggregates(true, row, row);
    groups_.emplace(key_, rows_.size() / recordSize_);
    rows_.insert(rows_.end(), row, row + recordSize_);
    return true;
}

void TGroupFold::Write(int32_t limit)
{
    std::vector<std::pair<const std::string*, size_t>> order;
    order.reserve(groups_.size());
    for (const auto& [key, index] : groups_)
        order.emplace_back(&key, index);
    // Group keys are unique; as unsigned bytes they order as the sort's
    // comparison of language-0 keys and of non-text keys does.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return std::memcmp(a.first->data(), b.first->data(), a.first->size()) < 0;
    });
    TDataCursor& result = *query_.ResultTable;
    int32_t written = 0;
    for (const auto& [key, index] : order) {
        if (limit >= 0 && written >= limit)
            break;
        uint8_t* row = rows_.data() + index * recordSize_;
        if (query_.HasAvg)
            query_.FinishAverages(row);
        if (query_.HasHaving && query_.Having && !query_.HavingCallback(row))
            continue;
        result.AppendRecord(row);
        ++written;
    }
    groups_.clear();
    rows_.clear();
    result.Refresh();
}

} // namespace tarn
