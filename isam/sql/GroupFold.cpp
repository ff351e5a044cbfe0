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

namespace {

// FNV-1a over the key bytes; keys are a few bytes long, and the table's
// size is a power of two, so the high bits are folded in.
uint64_t HashKey(const uint8_t* key, size_t length)
{
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ key[i]) * 1099511628211ull;
    return hash ^ (hash >> 29);
}

} // namespace

int32_t* TGroupFold::FindSlot(const uint8_t* key)
{
    const size_t length = key_.size();
    const size_t mask = slots_.size() - 1;
    for (size_t at = HashKey(key, length) & mask;; at = (at + 1) & mask) {
        int32_t& slot = slots_[at];
        if (slot < 0 || std::memcmp(keys_.data() + size_t(slot) * length, key, length) == 0)
            return &slot;
    }
}

void TGroupFold::Grow()
{
    std::vector<int32_t> old(std::max<size_t>(64, slots_.size() * 2), -1);
    old.swap(slots_);
    const auto* keys = keys_.data();
    for (int32_t group = 0; group < groupCount_; ++group)
        *FindSlot(keys + size_t(group) * key_.size()) = group;
}

bool TGroupFold::Add(uint8_t* row)
{
    BuildKey(row);
    if (size_t(groupCount_) * 2 >= slots_.size())
        Grow();
    const auto* key = reinterpret_cast<const uint8_t*>(key_.data());
    int32_t* slot = FindSlot(key);
    if (*slot >= 0) {
        query_.AccumulateAggregates(false, row, rows_.data() + size_t(*slot) * recordSize_);
        return true;
    }
    // The group rows are held at most the statement's MaxFoldBytes; more
    // groups than this fall back to the sort, which keeps only its runs in
    // memory.
    if (rows_.size() + recordSize_ + key_.size() * 2 > query_.Options().MaxFoldBytes)
        return false;
    // A group starts with its first row, as the sort starts it.
    query_.AccumulateAggregates(true, row, row);
    *slot = groupCount_++;
    keys_.insert(keys_.end(), key, key + key_.size());
    rows_.insert(rows_.end(), row, row + recordSize_);
    return true;
}

void TGroupFold::Write(int32_t limit)
{
    std::vector<int32_t> order(static_cast<size_t>(groupCount_));
    for (int32_t group = 0; group < groupCount_; ++group)
        order[size_t(group)] = group;
    // Group keys are unique; as unsigned bytes they order as the sort's
    // comparison of language-0 keys and of non-text keys does.
    const size_t length = key_.size();
    std::sort(order.begin(), order.end(), [this, length](int32_t a, int32_t b) {
        return std::memcmp(keys_.data() + size_t(a) * length, keys_.data() + size_t(b) * length, length) < 0;
    });
    TDataCursor& result = *query_.ResultTable;
    int32_t written = 0;
    for (const int32_t group : order) {
        if (limit >= 0 && written >= limit)
            break;
        uint8_t* row = rows_.data() + size_t(group) * recordSize_;
        if (query_.HasAvg)
            query_.FinishAverages(row);
        if (query_.HasHaving && query_.Having && !query_.HavingCallback(row))
            continue;
        result.AppendRecord(row);
        ++written;
    }
    slots_.clear();
    keys_.clear();
    rows_.clear();
    groupCount_ = 0;
    result.Refresh();
}

} // namespace tarn
