// GROUP BY and DISTINCT folded in a hash table while the rows are read; see GroupFold.h.
#include "isam/sql/GroupFold.h"

#include "isam/base/LocaleCompare.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/FieldKeys.h"
#include "isam/engine/FieldTypes.h"
#include "isam/sql/ClauseItems.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/ResultKeyBatch.h"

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
    std::string probe;
    for (const TFieldDescriptor& field : fields) {
        if (field.DataType == TEngineDataType::edtString && query.LanguageId != 0 &&
            !TextSortKeyWithLocale(query.LanguageId, query.SortId, "", probe))
            return nullptr;
        if (field.DataType == TEngineDataType::edtInteger && field.SubType == TEngineSubType::estAutoInc)
            return nullptr;
    }
    const uint16_t recordSize = query.ResultTable->GetRecordSize();
    return std::make_unique<TGroupFold>(query, std::move(fields), recordSize);
}

namespace {

// Types whose sort key segment is a one-to-one image of the stored bytes:
// equal bytes, equal keys, and nothing else ties. A boolean (any non-zero is
// True), a float (two zeros), a BCD and a text do not qualify.
bool KeysByStoredBytes(const TFieldDescriptor& field)
{
    switch (field.DataType) {
    case TEngineDataType::edtDate:
    case TEngineDataType::edtTime:
    case TEngineDataType::edtInteger:
    case TEngineDataType::edtSmallInt:
    case TEngineDataType::edtWord:
    case TEngineDataType::edtCardinal:
    case TEngineDataType::edtLargeInt:
        return true;
    default:
        return false;
    }
}

} // namespace

TGroupFold::TGroupFold(TDataQuery& query, std::vector<TFieldDescriptor> fields, uint16_t recordSize)
    : query_(query), fields_(std::move(fields)), recordSize_(recordSize), collated_(query.LanguageId != 0)
{
    for (size_t index = 0; index < fields_.size(); ++index) {
        const TFieldDescriptor& field = fields_[index];
        const bool stored = KeysByStoredBytes(field);
        // Neighbouring stored fields read as one run of the row.
        if (stored && !parts_.empty() && parts_.back().Stored &&
            parts_.back().Offset + parts_.back().Length == field.ValueOffset)
            parts_.back().Length = static_cast<uint16_t>(parts_.back().Length + 1u + field.StoredSize);
        else
            parts_.push_back({field.ValueOffset, static_cast<uint16_t>(stored ? 1u + field.StoredSize : 0u), stored,
                              static_cast<uint16_t>(index)});
    }
}

void TGroupFold::AppendKeySegment(const TFieldDescriptor& field, const uint8_t* row, std::string& key)
{
    // Filled before each use: a text's bytes are copied over zeros.
    std::array<uint8_t, 256> value;
    const uint8_t flag = row[field.ValueOffset];
    const uint8_t* stored = row + field.ValueOffset + 1;
    const bool text = field.DataType == TEngineDataType::edtString;
    if (text && collated_) {
        key.push_back(static_cast<char>(flag));
        if (flag == 0)
            return;
        // A stored text fills its field only short of its end.
        value.fill(0);
        std::memcpy(value.data(), stored, std::min<size_t>(field.StoredSize, value.size() - 1));
        TextSortKeyWithLocale(query_.LanguageId, query_.SortId, reinterpret_cast<const char*>(value.data()),
                              textKey_);
        key += textKey_;
        return;
    }
    const size_t position = key.size();
    key.resize(position + GetKeySize(field) + 1u);
    auto* segment = reinterpret_cast<uint8_t*>(key.data()) + position;
    segment[0] = flag;
    // Only a text's key may read past its stored bytes (up to its
    // terminator); every other key reads the stored bytes alone.
    if (text) {
        value.fill(0);
        std::memcpy(value.data(), stored, field.StoredSize);
        stored = value.data();
    }
    FieldValueToKey(field, stored, segment, false, false, query_.LanguageId, query_.SortId);
}

// Every part's flag and bytes, or its sort key segment: equal identities
// are exactly equal sort keys, so the groups are the sort's.
void TGroupFold::BuildIdentity(const uint8_t* row)
{
    identity_.clear();
    for (const TPart& part : parts_) {
        if (part.Stored)
            identity_.append(reinterpret_cast<const char*>(row + part.Offset), part.Length);
        else
            AppendKeySegment(fields_[part.Field], row, identity_);
    }
}

namespace {

// Eight bytes at a time, each word multiplied in; keys are a few bytes long,
// and the table's size is a power of two, so the high bits are folded in.
uint64_t HashKey(const uint8_t* key, size_t length)
{
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = length * kMultiplier;
    while (length >= 8) {
        uint64_t word;
        std::memcpy(&word, key, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 32;
        key += 8;
        length -= 8;
    }
    if (length > 0) {
        uint64_t word = 0;
        std::memcpy(&word, key, length);
        hash = (hash ^ word) * kMultiplier;
    }
    return hash ^ (hash >> 29);
}

} // namespace

int32_t* TGroupFold::FindSlot(const uint8_t* key, size_t length)
{
    const size_t mask = slots_.size() - 1;
    for (size_t at = HashKey(key, length) & mask;; at = (at + 1) & mask) {
        int32_t& slot = slots_[at];
        if (slot < 0 || (KeyLength(slot) == length && std::memcmp(KeyOf(slot), key, length) == 0))
            return &slot;
    }
}

void TGroupFold::Grow()
{
    std::vector<int32_t> old(std::max<size_t>(64, slots_.size() * 2), -1);
    old.swap(slots_);
    for (int32_t group = 0; group < groupCount_; ++group)
        *FindSlot(KeyOf(group), KeyLength(group)) = group;
}

bool TGroupFold::Add(uint8_t* row, int64_t times)
{
    BuildIdentity(row);
    if (size_t(groupCount_) * 2 >= slots_.size())
        Grow();
    const auto* key = reinterpret_cast<const uint8_t*>(identity_.data());
    const size_t length = identity_.size();
    int32_t* slot = FindSlot(key, length);
    if (*slot >= 0) {
        // Folding reads the row and writes only the group's record.
        for (; times > 0; --times)
            query_.AccumulateAggregates(false, row, rows_.data() + size_t(*slot) * recordSize_);
        return true;
    }
    // The sort key of the row without its tie-breaker, as the record sort
    // builds it: per field the flag byte and the value's key segment. Under
    // a language a text's segment is its collation key instead, which ends
    // in its only zero byte: keys still compare field by field, and a NULL
    // text (its flag alone) ties only with another NULL.
    key_.clear();
    for (const TFieldDescriptor& field : fields_)
        AppendKeySegment(field, row, key_);
    // The group rows are held at most the statement's MaxFoldBytes; more
    // groups than this fall back to the sort, which keeps only its runs in
    // memory.
    if (rows_.size() + keys_.size() + orderKeys_.size() + recordSize_ + (length + key_.size()) * 2 >
        query_.Options().MaxFoldBytes)
        return false;
    // A group starts with its first row, as the sort starts it; the rows
    // alike that follow fold in from the row as it came.
    if (times > 1)
        alike_.assign(row, row + recordSize_);
    query_.AccumulateAggregates(true, row, row);
    const int32_t group = groupCount_;
    *slot = groupCount_++;
    keys_.insert(keys_.end(), key, key + length);
    keyStarts_.push_back(keys_.size());
    orderKeys_.insert(orderKeys_.end(), key_.begin(), key_.end());
    orderStarts_.push_back(orderKeys_.size());
    rows_.insert(rows_.end(), row, row + recordSize_);
    for (; times > 1; --times)
        query_.AccumulateAggregates(false, alike_.data(), rows_.data() + size_t(group) * recordSize_);
    return true;
}

void TGroupFold::Write(int32_t limit)
{
    std::vector<int32_t> order(static_cast<size_t>(groupCount_));
    for (int32_t group = 0; group < groupCount_; ++group)
        order[size_t(group)] = group;
    // Group keys are unique; as unsigned bytes they order as the sort's
    // comparison does: language-0 and non-text keys by their bytes, texts
    // under a language by their collation keys.
    std::sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
        const size_t lengthA = OrderKeyLength(a);
        const size_t lengthB = OrderKeyLength(b);
        const int order = std::memcmp(OrderKeyOf(a), OrderKeyOf(b), std::min(lengthA, lengthB));
        return order < 0 || (order == 0 && lengthA < lengthB);
    });
    TDataCursor& result = *query_.ResultTable;
    TResultKeyBatch resultKeys(query_, &result, limit >= 0 ? std::min<int64_t>(limit, groupCount_) : groupCount_);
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
    resultKeys.End();
    result.Refresh();
}

} // namespace tarn
