// The key layer: key building and key order per index slot, the single-key
// operations on a slot's tree, and the record-wide steps a record change
// takes through them (a new record's keys built once for its checks and its
// inserts, a changed record's changed keys built once for the check and the
// replacement, a removed record's keys taken out).
#include "isam/engine/RecordKeys.h"

#include "isam/base/ErrorCodes.h"
#include "isam/base/KeyEncoding.h"
#include "isam/base/LocaleCompare.h"
#include "isam/engine/AutoIncField.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexKey.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <tuple>

namespace tarn {

namespace {

TCompareResult Flip(TCompareResult r, bool reverse)
{
    return reverse ? static_cast<TCompareResult>(-static_cast<int>(r)) : r;
}

// Field by field: strings under the table's collation, the rest and every
// flag byte in byte order, the record id last.
class TCollatedKeys final : public TKeyRule {
public:
    TCollatedKeys(const TIndexDescriptor& descriptor, std::span<const TFieldDescriptor> tableFields, uint16_t language,
                  uint16_t sort)
        : keyLength_(descriptor.KeyLength), descending_(descriptor.Descending != 0), language_(language), sort_(sort)
    {
        for (int i = 0; i < descriptor.IndexFieldCount; ++i) {
            const TFieldDescriptor& field = tableFields[static_cast<size_t>(descriptor.KeyFieldNumbers[i] - 1)];
            fields_.push_back({.Size = tarn::GetKeySize(field),
                               .Text = field.DataType == TEngineDataType::edtString,
                               .Reverse = descending_ || descriptor.FieldDescending[i] != 0});
        }
    }

    int Compare(const uint8_t* a, const uint8_t* b) const override
    {
        int32_t at = 0;
        for (const TKeyField& field : fields_) {
            TCompareResult r = CompareKeyBuffers(a + at, b + at, 1, false);
            if (r == TCompareResult::cmpEqual) {
                if (field.Text)
                    r = CompareTextWithLocale(language_, sort_, reinterpret_cast<const char*>(a + at + 1),
                                              reinterpret_cast<const char*>(b + at + 1), field.Size, false);
                else
                    r = CompareKeyBuffers(a + at + 1, b + at + 1, field.Size, false);
            }
            if (r != TCompareResult::cmpEqual)
                return static_cast<int>(Flip(r, field.Reverse));
            at += field.Size + 1;
        }
        if (at < keyLength_)
            return static_cast<int>(
                CompareKeyBuffers(a + at, b + at, static_cast<uint16_t>(keyLength_ - at), descending_));
        return 0;
    }

private:
    struct TKeyField {
        uint16_t Size;
        bool Text;
        bool Reverse;
    };
    std::vector<TKeyField> fields_;
    uint16_t keyLength_;
    bool descending_;
    uint16_t language_, sort_;
};

// The descriptor bytes an order depends on: key length, direction, options
// and the key fields.
constexpr size_t KeyDefinitionStart = offsetof(TIndexDescriptor, KeyLength);
constexpr size_t KeyDefinitionEnd = offsetof(TIndexDescriptor, RootPage);

// Where a field's value stands in a record buffer, or null when the field
// is null; an auto-increment field has no null flag.
const uint8_t* StoredFieldValue(const TFieldDescriptor& field, const uint8_t* buffer)
{
    const uint8_t* flag = buffer + field.ValueOffset;
    if (IsAutoIncField(field))
        return flag;
    return *flag != 0 ? flag + 1 : nullptr;
}

} // namespace

TRecordKeys::TRecordKeys(TFileCursor& reader, const TKeyTableView& view, TKeyErrorRaiser raise)
    : reader_(reader), view_(view), raise_(std::move(raise))
{
}

TKeyCompare TRecordKeys::CompareOf(uint8_t slot) const
{
    const TIndexDescriptor& descriptor = view_.TheTable().IndexFile().Header().Descriptors[slot];
    if (view_.LanguageId == 0 || slot == DeletedIndexSlot || slot == TextIndexSlot)
        return ByteKeyCompare(descriptor.KeyLength, descriptor.Descending != 0);
    static_assert(KeyDefinitionEnd - KeyDefinitionStart == std::tuple_size_v<decltype(TKeptKeyOrder::Definition)>);
    const auto* definition = reinterpret_cast<const uint8_t*>(&descriptor) + KeyDefinitionStart;
    const std::vector<TFieldDescriptor>& fields = view_.TableFields();
    std::array<uint32_t, MaxIndexFields> shapes{};
    for (int i = 0; i < descriptor.IndexFieldCount && i < MaxIndexFields; ++i) {
        const TFieldDescriptor& field = fields.at(static_cast<size_t>(descriptor.KeyFieldNumbers[i] - 1));
        shapes[static_cast<size_t>(i)] = static_cast<uint32_t>(field.DataType) << 16 | tarn::GetKeySize(field);
    }
    TKeptKeyOrder& kept = keptKeyOrders_[slot];
    if (!kept.Built || kept.Language != view_.LanguageId || kept.Sort != view_.SortId || kept.FieldShapes != shapes ||
        std::memcmp(kept.Definition.data(), definition, kept.Definition.size()) != 0) {
        kept.Compare =
            TKeyCompare(std::make_shared<TCollatedKeys>(descriptor, fields, view_.LanguageId, view_.SortId));
        std::memcpy(kept.Definition.data(), definition, kept.Definition.size());
        kept.FieldShapes = shapes;
        kept.Language = view_.LanguageId;
        kept.Sort = view_.SortId;
        kept.Built = true;
    }
    return kept.Compare;
}

template <typename ValueOf>
bool TRecordKeys::BuildFromValues(uint8_t slot, int32_t recordId, uint8_t* key, const ValueOf& valueOf) const
{
    // Built for every index of every record changed: nothing here takes
    // memory of its own.
    const TIndexDescriptor& descriptor = view_.TheTable().IndexFile().Header().Descriptors[slot];
    std::array<TKeyFieldValue, MaxIndexFields> values;
    const size_t count = std::min<size_t>(descriptor.IndexFieldCount, values.size());
    const std::vector<TFieldDescriptor>& fields = view_.TableFields();
    for (size_t i = 0; i < count; ++i) {
        const TFieldDescriptor& field = fields.at(static_cast<size_t>(descriptor.KeyFieldNumbers[i] - 1));
        const uint8_t* value = nullptr;
        if (!valueOf(field, value))
            return false;
        values[i] = {&field, value};
    }
    BuildIndexKey(descriptor, std::span<const TKeyFieldValue>(values.data(), count), recordId, view_.LanguageId,
                  view_.SortId, key);
    return true;
}

void TRecordKeys::Build(const uint8_t* record, uint8_t slot, uint8_t* key) const
{
    int32_t recordId;
    std::memcpy(&recordId, record + RecordIdOffset, 4);
    BuildFromValues(slot, recordId, key, [record](const TFieldDescriptor& field, const uint8_t*& value) {
        value = StoredFieldValue(field, record);
        return true;
    });
}

bool TRecordKeys::BuildOfValue(uint8_t slot, uint16_t fieldNo, const uint8_t* stored, uint8_t* key) const
{
    // An auto-increment field has no null flag: in a record left empty it
    // reads as the number 0.
    static constexpr uint8_t EmptyNumber[8] = {};
    const TFieldDescriptor& target = view_.TableFields().at(fieldNo - 1u);
    // The auto-increment field stands where the record's id does, which a
    // key of duplicates ends with.
    int32_t recordId = 0;
    if (stored && target.ValueOffset == RecordIdOffset)
        std::memcpy(&recordId, stored, 4);
    return BuildFromValues(slot, recordId, key, [&](const TFieldDescriptor& field, const uint8_t*& value) {
        const uint8_t* empty = IsAutoIncField(field) ? EmptyNumber : nullptr;
        value = &field == &target && stored ? stored : empty;
        return !field.Computed;
    });
}

TIndexTree TRecordKeys::TreeOf(uint8_t slot)
{
    return TIndexTree(view_.TheTable().IndexFile(), slot, CompareOf(slot), &reader_);
}

std::string TRecordKeys::IndexNameOf(uint8_t slot) const
{
    const TShortString<30>& name = view_.TheTable().IndexFile().Header().Descriptors[slot].Name;
    return std::string(name.Chars, std::min<size_t>(name.Length, sizeof name.Chars));
}

void TRecordKeys::RaiseIndexError(uint16_t code, const std::string& index) const
{
    raise_(code, index);
    // The raiser throws; this keeps the promise of no return if it did not.
    std::terminate();
}

void TRecordKeys::Insert(uint8_t slot, const uint8_t* key, int32_t recordNumber)
{
    TreeOf(slot).InsertKey(key, static_cast<uint32_t>(recordNumber));
}

bool TRecordKeys::Exists(uint8_t slot, const uint8_t* key) { return TreeOf(slot).KeyExists(key); }

void TRecordKeys::RemoveExisting(uint8_t slot, const uint8_t* key)
{
    if (!TreeOf(slot).RemoveKey(key))
        RaiseIndexError(TARN_INDEXCORRUPT, IndexNameOf(slot));
}

void TRecordKeys::Replace(uint8_t slot, const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber)
{
    RemoveExisting(slot, oldKey);
    Insert(slot, newKey, recordNumber);
}

bool TRecordKeys::IsDuplicate(uint8_t slot, const uint8_t* key)
{
    const bool unique = slot == DeletedIndexSlot || slot == TextIndexSlot ||
                        view_.TheTable().IndexFile().Header().Descriptors[slot].Unique != 0;
    return unique && Exists(slot, key);
}

void TRecordKeys::RaiseViolation(uint8_t slot) const
{
    RaiseIndexError(TARN_KEYVIOL, slot == PrimaryIndexSlot ? std::string(PrimaryIndexMessageName) : IndexNameOf(slot));
}

TKeyedSlots TRecordKeys::KeyedSlots() const
{
    TKeyedSlots slots;
    TIndexFile& index = view_.TheTable().IndexFile();
    if (!index.GetNoPrimaryKey())
        slots.Add(0);
    const uint8_t secondary = std::min(index.GetSecondaryIndexCount(), MaxSecondaryIndexes);
    for (uint8_t slot = 1; slot <= secondary; ++slot)
        slots.Add(slot);
    return slots;
}

TKeyedSlots TRecordKeys::MayDiffer(const uint8_t* a, const uint8_t* b) const
{
    // Every key ends with the record id or stands for it.
    // Key fields are a few bytes each, for which the library call costs
    // more than the comparison.
    if (ShortKeyOrder(a + RecordIdOffset, b + RecordIdOffset, 4) != 0)
        return KeyedSlots();
    if (changesLimited_ && changeable_.none())
        return {};
    const TKeyedSlots keyed = KeyedSlots();
    // Looked up once for every slot: a change of every row asks.
    const auto& descriptors = view_.TheTable().IndexFile().Header().Descriptors;
    const std::vector<TFieldDescriptor>& fields = view_.TableFields();
    TKeyedSlots slots;
    for (uint8_t slot : keyed) {
        if (changesLimited_ && !changeable_.test(slot))
            continue;
        const TIndexDescriptor& descriptor = descriptors[slot];
        const size_t count = std::min<size_t>(descriptor.IndexFieldCount, MaxIndexFields);
        for (size_t i = 0; i < count; ++i) {
            const TFieldDescriptor& field = fields.at(static_cast<size_t>(descriptor.KeyFieldNumbers[i] - 1));
            // The null flag and the value (an automatic number has no flag).
            const bool autoInc =
                field.DataType == TEngineDataType::edtInteger && field.SubType == TEngineSubType::estAutoInc;
            const size_t length = autoInc ? 4 : size_t{1} + field.StoredSize;
            if (ShortKeyOrder(a + field.ValueOffset, b + field.ValueOffset, length) != 0) {
                slots.Add(slot);
                break;
            }
        }
    }
    return slots;
}

void TRecordKeys::LimitChangesTo(const std::vector<uint16_t>& fields)
{
    changesLimited_ = !fields.empty();
    changeable_.reset();
    if (!changesLimited_)
        return;
    // No index changes its definition under a writer: the slots are settled
    // for the statement.
    const auto& descriptors = view_.TheTable().IndexFile().Header().Descriptors;
    for (uint8_t slot : KeyedSlots()) {
        const TIndexDescriptor& descriptor = descriptors[slot];
        const size_t count = std::min<size_t>(descriptor.IndexFieldCount, MaxIndexFields);
        for (size_t i = 0; i < count; ++i)
            if (std::find(fields.begin(), fields.end(), static_cast<uint16_t>(descriptor.KeyFieldNumbers[i])) != fields.end())
                changeable_.set(slot);
    }
}

uint8_t* TRecordKeys::BuildAll(const uint8_t* record, const TKeyedSlots& slots)
{
    if (built_.size() < slots.size() * KeyStride)
        built_.resize(slots.size() * KeyStride);
    uint8_t* built = built_.data();
    for (uint8_t slot : slots) {
        Build(record, slot, built);
        built += KeyStride;
    }
    return built_.data();
}

const uint8_t* TRecordKeys::BuiltKeyOf(const TKeyedSlots& slots, uint8_t slot) const
{
    const uint8_t* next = built_.data();
    for (uint8_t keyed : slots) {
        if (keyed == slot)
            return next;
        next += KeyStride;
    }
    return nullptr;
}

void TRecordKeys::CheckBuilt(const TKeyedSlots& slots)
{
    const uint8_t* checked = built_.data();
    for (uint8_t slot : slots) {
        if (IsDuplicate(slot, checked))
            RaiseViolation(slot);
        checked += KeyStride;
    }
}

void TRecordKeys::InsertBuilt(const TKeyedSlots& slots, int32_t recordNumber)
{
    const uint8_t* built = built_.data();
    for (uint8_t slot : slots) {
        Insert(slot, built, recordNumber);
        built += KeyStride;
    }
}

void TRecordKeys::RemoveAll(const uint8_t* record)
{
    std::array<uint8_t, KeyStride> key{};
    for (uint8_t slot : KeyedSlots()) {
        Build(record, slot, key.data());
        RemoveExisting(slot, key.data());
    }
}

TKeyedSlots TRecordKeys::FindChanged(const uint8_t* newRecord, const uint8_t* oldRecord, bool check)
{
    TKeyedSlots changed;
    // A change that leaves the key's fields alone (an UPDATE of a column no
    // index holds) builds no keys.
    const TKeyedSlots candidates = MayDiffer(newRecord, oldRecord);
    if (candidates.empty())
        return changed;
    if (changed_.size() < candidates.size() * 2 * KeyStride)
        changed_.resize(candidates.size() * 2 * KeyStride);
    const TIndexFile& index = view_.TheTable().IndexFile();
    uint8_t* next = changed_.data();
    for (uint8_t slot : candidates) {
        uint8_t* newKey = next;
        uint8_t* oldKey = next + KeyStride;
        const uint16_t length = index.Header().Descriptors[slot].KeyLength;
        Build(newRecord, slot, newKey);
        Build(oldRecord, slot, oldKey);
        if (std::memcmp(oldKey, newKey, length) == 0)
            continue;
        if (check && IsDuplicate(slot, newKey))
            RaiseViolation(slot);
        changed.Add(slot);
        // The pair stays for the replacement; an unchanged one is built over.
        next += 2 * KeyStride;
    }
    return changed;
}

void TRecordKeys::ReplaceChanged(const TKeyedSlots& changed, int32_t recordNumber)
{
    const uint8_t* next = changed_.data();
    for (uint8_t slot : changed) {
        Replace(slot, next + KeyStride, next, recordNumber);
        next += 2 * KeyStride;
    }
}

void TRecordKeys::DropAll(const uint8_t* record, uint8_t except)
{
    std::vector<uint8_t> key(KeyStride);
    for (uint8_t slot : KeyedSlots()) {
        if (slot == except)
            continue;
        Build(record, slot, key.data());
        TreeOf(slot).RemoveKey(key.data());
    }
}

std::vector<int32_t> TRecordKeys::FillIndex(uint8_t slot, const TDataLostQuestion& ask, const std::string& name)
{
    TDataFile& data = view_.TheTable().DataFile();
    std::vector<uint8_t> key(KeyStride);
    // A question may accept losing the records that repeat a key; they go
    // once every key is in, so a refusal later still finds the records as
    // they were.
    std::vector<int32_t> repeated;
    bool stopAsking = false;
    for (int32_t n = 1; n <= data.GetRecordCount(); ++n) {
        TRecord* record = nullptr;
        if (!data.GetRecord(&reader_, n, true, false, 1, record) || !record)
            RaiseIndexError(TARN_INDEXCORRUPT, name);
        const bool live = record->GetStatus() == RecordLive;
        if (live)
            Build(record->Data(), slot, key.data());
        data.ReleaseRecord(record);
        if (!live)
            continue;
        if (IsDuplicate(slot, key.data())) {
            bool continueRun = true;
            if (ask && !stopAsking)
                ask(TDataLossKind::dlkKeyViolation, name, continueRun, stopAsking);
            if (!ask || !continueRun)
                RaiseViolation(slot);
            repeated.push_back(n);
            continue;
        }
        Insert(slot, key.data(), n);
    }
    return repeated;
}

} // namespace tarn
