// The key index of the key-matching import modes (see KeyIndex.h).
#include "import/KeyIndex.h"

#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/Variant.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavix::importer {

namespace {

void AppendBytes(std::string& key, const void* data, size_t size)
{
    key.append(static_cast<const char*>(data), size);
}

} // namespace

TKVIKeyIndex::TKeyKind TKVIKeyIndex::KindOfField(const db::TField& field)
{
    using F = db::TFieldType;
    switch (field.DataType()) {
    case F::ftString:
    case F::ftFixedChar:
    case F::ftWideString:
    case F::ftGuid:
    case F::ftMemo:
    case F::ftFmtMemo: return TKeyKind::kText;
    case F::ftSmallint:
    case F::ftInteger:
    case F::ftWord:
    case F::ftAutoInc:
    case F::ftLargeint: return TKeyKind::kIntegral;
    case F::ftFloat: return TKeyKind::kFloating;
    case F::ftDate:
    case F::ftTime:
    case F::ftDateTime: return TKeyKind::kDate;
    case F::ftBoolean: return TKeyKind::kBoolean;
    default: return TKeyKind::kOther;
    }
}

TKVIKeyIndex::TKeyKind TKVIKeyIndex::KindOfValue(const sys::Variant& value)
{
    using T = sys::TVarType;
    switch (value.VarType()) {
    case T::varSmallint:
    case T::varInteger:
    case T::varShortInt:
    case T::varByte:
    case T::varWord:
    case T::varLongWord:
    case T::varInt64: return TKeyKind::kIntegral;
    case T::varSingle:
    case T::varDouble: return TKeyKind::kFloating;
    case T::varDate: return TKeyKind::kDate;
    case T::varBoolean: return TKeyKind::kBoolean;
    default: return TKeyKind::kOther;
    }
}

void TKVIKeyIndex::Clear()
{
    active_ = false;
    dataSet_ = nullptr;
    fields_.clear();
    kinds_.clear();
    records_.clear();
    editedKey_.clear();
    deletedKey_.clear();
    deletedBookmark_.clear();
}

void TKVIKeyIndex::Build(db::TDataSet& dataSet, const std::string& keyFields)
{
    Clear();
    // Only where Locate scans the rows in the dataset's own order and an
    // appended record goes last: an index order, a filter or a master
    // range would each change which record Locate finds first.
    auto* cached = dynamic_cast<db::TCachedDataSet*>(&dataSet);
    if (!cached || !cached->IndexFieldNames().empty() || dataSet.Filtered() || dataSet.OnFilterRecord() ||
        dataSet.GetDataSource() || !dataSet.Active())
        return;
    std::vector<db::TField*> fields;
    try {
        fields = dataSet.GetFieldList(keyFields);
    } catch (const std::exception&) {
        return; // Locate reports the unknown field
    }
    for (db::TField* field : fields) {
        const TKeyKind kind = KindOfField(*field);
        if (kind == TKeyKind::kOther || field->FieldKind() != db::TFieldKind::fkData)
            return;
        kinds_.push_back(kind);
    }
    fields_ = std::move(fields);
    dataSet_ = &dataSet;
    dataSet.First();
    std::string key;
    while (!dataSet.Eof()) {
        if (!KeyOfRecord(key)) {
            Clear();
            dataSet.First();
            return;
        }
        records_[key].push_back(dataSet.GetBookmark());
        dataSet.Next();
    }
    active_ = true;
}

bool TKVIKeyIndex::KeyOfValues(const db::TVariantArray& values, std::string& key) const
{
    key.clear();
    if (values.size() != fields_.size())
        return false;
    for (size_t i = 0; i < values.size(); ++i) {
        const sys::Variant& value = values[i];
        if (value.IsClear()) {
            key += 'N';
            continue;
        }
        const TKeyKind kind = kinds_[i];
        if (kind == TKeyKind::kText) {
            // Text fields compare with the value's text, whatever its type.
            const std::string text = sys::VarToStr(value);
            const uint32_t size = uint32_t(text.size());
            key += 'S';
            AppendBytes(key, &size, sizeof size);
            key += text;
            continue;
        }
        // The variant rules compare a number field with a number or a
        // number's text as doubles, a date field as date-times, a Boolean
        // field with a Boolean or its text as Booleans; the key holds that
        // double or Boolean. Any other pairing (a currency, a Boolean for a
        // number) is left to the dataset's Locate.
        const TKeyKind valueKind = sys::VarIsStr(value) ? TKeyKind::kText : KindOfValue(value);
        try {
            switch (kind) {
            case TKeyKind::kIntegral:
            case TKeyKind::kFloating:
            case TKeyKind::kDate: {
                const bool numeric = valueKind == TKeyKind::kIntegral || valueKind == TKeyKind::kFloating;
                if (!numeric && valueKind != TKeyKind::kText && !(kind == TKeyKind::kDate && valueKind == kind))
                    return false;
                if (kind != TKeyKind::kDate && valueKind == TKeyKind::kDate)
                    return false;
                double number = kind == TKeyKind::kDate ? value.AsDateTime() : value.AsDouble();
                if (number == 0)
                    number = 0; // -0 equals 0
                key += 'F';
                AppendBytes(key, &number, sizeof number);
                break;
            }
            case TKeyKind::kBoolean:
                if (valueKind != TKeyKind::kBoolean && valueKind != TKeyKind::kText)
                    return false;
                key += value.AsBoolean() ? 'T' : 'f';
                break;
            default: return false;
            }
        } catch (const std::exception&) {
            // A text that reads as no number: Locate reports it.
            return false;
        }
    }
    return true;
}

bool TKVIKeyIndex::KeyOfRecord(std::string& key) const
{
    db::TVariantArray values;
    values.reserve(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) {
        db::TField* field = fields_[i];
        // Text as Locate reads it: the field's text, not its stored value.
        if (field->IsNull())
            values.push_back(sys::Variant::Null());
        else
            values.push_back(kinds_[i] == TKeyKind::kText ? sys::Variant(field->AsString()) : field->AsVariant());
    }
    return KeyOfValues(values, key);
}

// Locate's own comparison, for the candidates the hash found.
bool TKVIKeyIndex::Matches(const db::TVariantArray& values) const
{
    for (size_t i = 0; i < fields_.size(); ++i) {
        db::TField* field = fields_[i];
        const sys::Variant& value = values[i];
        if (value.IsClear()) {
            if (!field->IsNull())
                return false;
            continue;
        }
        if (field->IsNull())
            return false;
        if (kinds_[i] == TKeyKind::kText ? field->AsString() != sys::VarToStr(value) : !(field->AsVariant() == value))
            return false;
    }
    return true;
}

bool TKVIKeyIndex::TryLocate(const db::TVariantArray& values, bool& found)
{
    std::string key;
    if (!active_ || !KeyOfValues(values, key))
        return false;
    found = false;
    auto entry = records_.find(key);
    if (entry == records_.end())
        return true;
    for (const db::TBookmark& bookmark : entry->second) {
        dataSet_->GotoBookmark(bookmark);
        if (Matches(values)) {
            found = true;
            return true;
        }
    }
    return true;
}

void TKVIKeyIndex::Insert(const std::string& key, db::TBookmark bookmark)
{
    std::vector<db::TBookmark>& list = records_[key];
    if (list.empty() || dataSet_->CompareBookmarks(list.back(), bookmark) < 0) {
        list.push_back(std::move(bookmark));
        return;
    }
    auto at = std::upper_bound(list.begin(), list.end(), bookmark, [this](const auto& a, const auto& b) {
        return dataSet_->CompareBookmarks(a, b) < 0;
    });
    list.insert(at, std::move(bookmark));
}

void TKVIKeyIndex::Erase(const std::string& key, const db::TBookmark& bookmark)
{
    auto entry = records_.find(key);
    if (entry == records_.end())
        return;
    auto& list = entry->second;
    list.erase(std::remove(list.begin(), list.end(), bookmark), list.end());
    if (list.empty())
        records_.erase(entry);
}

void TKVIKeyIndex::Editing()
{
    if (active_ && !KeyOfRecord(editedKey_))
        Clear();
}

void TKVIKeyIndex::Posted(bool added)
{
    if (!active_)
        return;
    std::string key;
    if (!KeyOfRecord(key)) {
        // A key the hash cannot hold: Locate serves the rest of the run.
        Clear();
        return;
    }
    db::TBookmark bookmark = dataSet_->GetBookmark();
    if (added) {
        // Appended records go last, after every record the index holds.
        records_[key].push_back(std::move(bookmark));
        return;
    }
    if (key == editedKey_)
        return;
    Erase(editedKey_, bookmark);
    Insert(key, std::move(bookmark));
}

void TKVIKeyIndex::Deleting()
{
    if (!active_)
        return;
    if (!KeyOfRecord(deletedKey_)) {
        Clear();
        return;
    }
    deletedBookmark_ = dataSet_->GetBookmark();
}

void TKVIKeyIndex::Deleted()
{
    if (active_)
        Erase(deletedKey_, deletedBookmark_);
}

} // namespace tavix::importer
