// GROUP BY and DISTINCT folded in a hash table while the rows are read; see GroupFold.h.
#include "isam/sql/GroupFold.h"

#include "isam/base/LocaleCompare.h"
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

TGroupFold::TGroupFold(TDataQuery& query, std::vector<TFieldDescriptor> fields, uint16_t recordSize)
    : query_(query), fields_(std::move(fields)), recordSize_(recordSize), collated_(query.LanguageId != 0)
{
}

// The sort key of the row without its tie-breaker, as the record sort
// builds it: per field the flag byte and the value's key segment. Under a
// language a text's segment is its collation key instead, which ends in its
// only zero byte: keys still compare field by field, and a NULL text (its
// flag alone) ties only with another NULL.
void TGroupFold::BuildKey(const uint8_t* row)
{
    key_.clear();
    // Filled before each use: a text's bytes are copied over zeros.
    std::array<uint8_t, 256> value;
    for (const TFieldDescriptor& field : fields_) {
        const uint8_t flag = row[field.ValueOffset];
        const uint8_t* stored = row + field.ValueOffset + 1;
        const bool text = field.DataType == TEngineDataType::edtString;
        if (text && collated_) {
            key_.push_back(static_cast<char>(flag));
            if (flag == 0)
                continue;
            // A stored text fills its field only short of its end.
            value.fill(0);
            std::memcpy(value.data(), stored, std::min<size_t>(field.StoredSize, value.size() - 1));
            TextSortKeyWithLocale(query_.LanguageId, query_.SortId, reinterpret_cast<const char*>(value.data()),
                                  textKey_);
            key_ += textKey_;
            continue;
        }
        const size_t position = key_.size();
        key_.resize(position + GetKeySize(field) + 1u);
        auto* key = reinterpret_cast<uint8_t*>(key_.data()) + position;
        key[0] = flag;
        // Only a text's key may read past its stored bytes (up to its
        // terminator); every other key reads the stored bytes alone.
        if (text) {
            value.fill(0);
            std::memcpy(value.data(), stored, field.StoredSize);
            stored = value.data();
        }
        FieldValueToKey(field, stored, key, false, false, query_.LanguageId, query_.SortId);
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

bool TGroupFold::Add(uint8_t* row)
{
    BuildKey(row);
    if (size_t(groupCount_) * 2 >= slots_.size())
        Grow();
    const auto* key = reinterpret_cast<const uint8_t*>(key_.data());
    const size_t length = key_.size();
    int32_t* slot = FindSlot(key, length);
    if (*slot >= 0) {
        query_.AccumulateAggregates(false, row, rows_.data() + size_t(*slot) * recordSize_);
        return true;
    }
    // The group rows are held at most the statement's MaxFoldBytes; more
    // groups than this fall back to the sort, which keeps only its runs in
    // memory.
    if (rows_.size() + keys_.size() + recordSize_ + length * 2 > query_.Options().MaxFoldBytes)
        return false;
    // A group starts with its first row, as the sort starts it.
    query_.AccumulateAggregates(true, row, row);
    *slot = groupCount_++;
    keys_.insert(keys_.end(), key, key + length);
    keyStarts_.push_back(keys_.size());
    rows_.insert(rows_.end(), row, row + recordSize_);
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
        const size_t lengthA = KeyLength(a);
        const size_t lengthB = KeyLength(b);
        const int order = std::memcmp(KeyOf(a), KeyOf(b), std::min(lengthA, lengthB));
        return order < 0 || (order == 0 && lengthA < lengthB);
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
    keyStarts_.assign(1, 0);
    rows_.clear();
    groupCount_ = 0;
    result.Refresh();
}

} // namespace tarn
