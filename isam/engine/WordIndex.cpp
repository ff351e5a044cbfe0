// The word index: a record's words as entries of "Sys Text", entered,
// changed and removed with the record through the key layer.
#include "isam/engine/WordIndex.h"

#include "isam/base/LanguageStringList.h"
#include "isam/base/LocaleCompare.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexKey.h"
#include "isam/engine/Record.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

int32_t RecordIdOf(const uint8_t* record)
{
    int32_t id;
    std::memcpy(&id, record + RecordIdOffset, 4);
    return id;
}

} // namespace

TWordIndex::TWordIndex(TRecordKeys& keys, const TKeyTableView& view, const TWordRules& rules, TWordSource source)
    : keys_(keys), view_(view), rules_(rules), source_(std::move(source))
{
}

void TWordIndex::SplitWords(const char* text, size_t length, bool searchMode, TLanguageStringList& list)
{
    source_.LoadRules();
    list.LanguageId = view_.LanguageId;
    list.SortId = view_.SortId;
    list.SetSorted(true);
    SplitTextWords(text, length, list, rules_.SpaceChars, rules_.IncludeChars, true, searchMode);
}

bool TWordIndex::IsStopWord(const std::string& word) const
{
    for (const std::string& stop : rules_.StopWords)
        if (CompareLanguageStrings(view_.LanguageId, view_.SortId, word, stop) == 0)
            return true;
    return false;
}

// The indexed words of a text, stop words left out.
std::vector<std::string> TWordIndex::TextWords(const std::string& text)
{
    std::vector<std::string> words;
    TLanguageStringList list;
    SplitWords(text.data(), text.size(), false, list);
    for (int i = 0; i < list.Count(); ++i)
        if (!IsStopWord(list.Strings(i)))
            words.push_back(list.Strings(i));
    return words;
}

std::vector<std::string> TWordIndex::FieldWords(uint16_t fieldNo, const uint8_t* record)
{
    std::string text;
    return source_.FieldText(fieldNo, record, false, text) ? TextWords(text) : std::vector<std::string>();
}

void TWordIndex::ChangeTextWords(uint16_t fieldNo, const std::vector<std::string>& words, int32_t recordId,
                                 int32_t recordNo, bool add)
{
    std::vector<uint8_t> key(TextKeyLength);
    for (const std::string& word : words) {
        BuildTextKey(fieldNo, word, recordId, view_.LanguageId, view_.SortId, key.data());
        if (add)
            keys_.Insert(TextIndexSlot, key.data(), recordNo);
        else
            keys_.RemoveExisting(TextIndexSlot, key.data());
    }
}

static const TIndexDescriptor& TextDescriptorOf(const TKeyTableView& view)
{
    return view.TheTable().IndexFile().Header().Descriptors[TextIndexSlot];
}

// Whether the table's text index names any field, asked of the header as
// it is now (another opener may have added the index since the last
// change). Most tables have no text index: a table without one learns that
// from the largest number in a few vector instructions, not a look at each,
// and every record change asks before any list of fields is made.
static bool HasTextIndexedField(const TIndexDescriptor& text)
{
    int16_t largest = 0;
    for (int16_t number : text.KeyFieldNumbers)
        largest = std::max(largest, number);
    return largest > 0;
}

std::vector<uint16_t> TWordIndex::TextIndexedFields() const
{
    std::vector<uint16_t> fields;
    // In place: every record change asks, and a copy of the descriptor
    // cost more than the answer when no field is text-indexed.
    const TIndexDescriptor& text = TextDescriptorOf(view_);
    if (!HasTextIndexedField(text))
        return fields;
    for (int16_t number : text.KeyFieldNumbers)
        if (number > 0 && static_cast<size_t>(number) <= view_.Descriptors.size())
            fields.push_back(static_cast<uint16_t>(number));
    return fields;
}

void TWordIndex::AddRecordWords(const uint8_t* record, int32_t recordNo)
{
    if (!HasTextIndexedField(TextDescriptorOf(view_)))
        return;
    const std::vector<uint16_t> fields = TextIndexedFields();
    if (fields.empty())
        return;
    for (uint16_t field : fields)
        ChangeTextWords(field, FieldWords(field, record), RecordIdOf(record), recordNo, true);
}

void TWordIndex::RemoveRecordWords(const uint8_t* record)
{
    if (!HasTextIndexedField(TextDescriptorOf(view_)))
        return;
    const std::vector<uint16_t> fields = TextIndexedFields();
    if (fields.empty())
        return;
    for (uint16_t field : fields)
        ChangeTextWords(field, FieldWords(field, record), RecordIdOf(record), 0, false);
}

bool TWordIndex::UpdateRecordWords(const uint8_t* record, const uint8_t* current, int32_t recordNo)
{
    if (!HasTextIndexedField(TextDescriptorOf(view_)))
        return false;
    const std::vector<uint16_t> fields = TextIndexedFields();
    if (fields.empty())
        return false;
    const int32_t newId = RecordIdOf(record), oldId = RecordIdOf(current);
    bool changed = false;
    for (uint16_t fieldNo : fields) {
        const TFieldDescriptor& field = view_.TableFields().at(fieldNo - 1u);
        std::vector<std::string> added, removed;
        if (field.DataType == TEngineDataType::edtBlob) {
            // Only a memo open in the new record can have changed; its old
            // words are those of the text it was opened with.
            int32_t reference = 0;
            std::memcpy(&reference, record + field.ValueOffset + 1, 4);
            if (!source_.IsOpenBlob(reference))
                continue;
            std::string now, before;
            source_.FieldText(fieldNo, record, false, now);
            source_.FieldText(fieldNo, record, true, before);
            added = TextWords(now);
            removed = TextWords(before);
        } else {
            if (record[field.ValueOffset] == 0 && current[field.ValueOffset] == 0)
                continue;
            added = FieldWords(fieldNo, record);
            removed = FieldWords(fieldNo, current);
        }
        if (newId == oldId) {
            // Words in both texts keep their entries.
            const auto inOther = [&](const std::vector<std::string>& other, const std::string& word) {
                for (const std::string& o : other)
                    if (CompareLanguageStrings(view_.LanguageId, view_.SortId, word, o) == 0)
                        return true;
                return false;
            };
            std::vector<std::string> keptOut, keptIn;
            for (const std::string& word : removed)
                if (!inOther(added, word))
                    keptOut.push_back(word);
            for (const std::string& word : added)
                if (!inOther(removed, word))
                    keptIn.push_back(word);
            removed.swap(keptOut);
            added.swap(keptIn);
        }
        ChangeTextWords(fieldNo, removed, oldId, recordNo, false);
        ChangeTextWords(fieldNo, added, newId, recordNo, true);
        changed = changed || !removed.empty() || !added.empty();
    }
    return changed;
}

void TWordIndex::DropRecordWords(const uint8_t* record)
{
    if (!HasTextIndexedField(TextDescriptorOf(view_)))
        return;
    const std::vector<uint16_t> textFields = TextIndexedFields();
    if (textFields.empty())
        return;
    std::vector<uint8_t> key(TextKeyLength, 0);
    for (uint16_t field : textFields)
        for (const std::string& word : FieldWords(field, record)) {
            BuildTextKey(field, word, RecordIdOf(record), view_.LanguageId, view_.SortId, key.data());
            keys_.TreeOf(TextIndexSlot).RemoveKey(key.data());
        }
}

} // namespace tarn
