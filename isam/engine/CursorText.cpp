// The table's full-text index ("Sys Text") as the cursor keeps it: its word
// rules, the words of string fields entered, changed and removed with their
// records, and the TEXTSEARCH and TEXTOCCURS predicates over a column's text.
#include "isam/base/ErrorCodes.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/WordSplitter.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexKey.h"

#include <cstring>

namespace tarn {

void TDataCursor::LoadTextParams()
{
    if (TextParamsLoaded)
        return;
    // A text index without parameter pages uses the default rules.
    TStringList defaults;
    LoadDefaultTextIndexParams(defaults, SpaceChars, IncludeChars);
    StopWords.clear();
    for (int i = 0; i < defaults.Count(); ++i)
        StopWords.push_back(defaults.Strings(i));
    TextParamsChanged = false;
    TextParamsLoaded = true;
}

void TDataCursor::SplitWords(const char* text, size_t length, bool searchMode, TLanguageStringList& list)
{
    LoadTextParams();
    list.LanguageId = LanguageId;
    list.SortId = SortId;
    list.SetSorted(true);
    SplitTextWords(text, length, list, SpaceChars, IncludeChars, true, searchMode);
}

bool TDataCursor::IsStopWord(const std::string& word) const
{
    for (const std::string& stop : StopWords)
        if (CompareLanguageStrings(LanguageId, SortId, word, stop) == 0)
            return true;
    return false;
}

bool TDataCursor::IsTextIndexed(uint16_t fieldNo) const
{
    if (!Table)
        return false;
    const TIndexDescriptor text = Table->IndexFile().GetDescriptor(TextIndexSlot);
    for (int16_t number : text.KeyFieldNumbers)
        if (number != 0 && static_cast<uint16_t>(number) == fieldNo)
            return true;
    return false;
}

// The words a search finds in a text: per search word, whether the text has
// it (a prefix word ending in "*": a word beginning so) and how often.
int32_t TDataCursor::SearchText(const char* search, size_t searchLength, const char* text, size_t textLength,
                                bool& allFound)
{
    TLanguageStringList searchWords, textWords;
    SplitWords(search, searchLength, true, searchWords);
    SplitWords(text, textLength, false, textWords);
    allFound = true;
    int32_t occurrences = 0;
    for (int i = 0; i < searchWords.Count(); ++i) {
        const std::string& word = searchWords.Strings(i);
        if (!word.empty() && word.back() == '*') {
            const std::string prefix = word.substr(0, word.size() - 1);
            bool any = false;
            for (int t = 0; t < textWords.Count(); ++t) {
                if (CompareTextWithLocale(LanguageId, SortId, textWords.Strings(t).c_str(), prefix.c_str(),
                                          prefix.size(), true) != TCompareResult::cmpEqual)
                    continue;
                any = true;
                occurrences += static_cast<int32_t>(textWords.Objects(t));
            }
            allFound = allFound && any;
            continue;
        }
        if (IsStopWord(word))
            continue;
        int index = 0;
        if (textWords.Find(word, index))
            occurrences += static_cast<int32_t>(textWords.Objects(index));
        else
            allFound = false;
    }
    return occurrences;
}

bool TDataCursor::MatchText(uint16_t, const char* search, size_t searchLength, const char* text, size_t textLength)
{
    bool allFound = true;
    SearchText(search, searchLength, text, textLength, allFound);
    return allFound;
}

int32_t TDataCursor::CountTextOccurrences(uint16_t, const char* search, size_t searchLength, const char* text,
                                          size_t textLength)
{
    bool allFound = true;
    return SearchText(search, searchLength, text, textLength, allFound);
}

// The indexed words of a record's field: none for a null field.
std::vector<std::string> TDataCursor::FieldWords(uint16_t fieldNo, const uint8_t* record)
{
    const TFieldDescriptor& field = Descriptors.at(fieldNo - 1u);
    std::vector<std::string> words;
    if (field.DataType != TEngineDataType::edtString || record[field.ValueOffset] == 0)
        return words;
    const char* text = reinterpret_cast<const char*>(record + field.ValueOffset + 1);
    TLanguageStringList list;
    SplitWords(text, strnlen(text, field.StoredSize), false, list);
    for (int i = 0; i < list.Count(); ++i)
        if (!IsStopWord(list.Strings(i)))
            words.push_back(list.Strings(i));
    return words;
}

void TDataCursor::ChangeTextWords(uint16_t fieldNo, const std::vector<std::string>& words, int32_t recordId,
                                  int32_t recordNo, bool add)
{
    std::vector<uint8_t> key(TextKeyLength);
    for (const std::string& word : words) {
        BuildTextKey(fieldNo, word, recordId, LanguageId, SortId, key.data());
        if (add)
            InsertKey(key.data(), recordNo);
        else
            DeleteExistingKey(key.data());
    }
}

std::vector<uint16_t> TDataCursor::TextIndexedFields() const
{
    std::vector<uint16_t> fields;
    const TIndexDescriptor text = Table->IndexFile().GetDescriptor(TextIndexSlot);
    for (int16_t number : text.KeyFieldNumbers)
        if (number > 0 && static_cast<size_t>(number) <= Descriptors.size())
            fields.push_back(static_cast<uint16_t>(number));
    return fields;
}

void TDataCursor::AddRecordWords(const uint8_t* record, int32_t recordNo)
{
    const std::vector<uint16_t> fields = TextIndexedFields();
    if (fields.empty())
        return;
    SelectIndexSlot(TextIndexSlot);
    for (uint16_t field : fields)
        ChangeTextWords(field, FieldWords(field, record), GetBufferRecordId(record), recordNo, true);
}

void TDataCursor::RemoveRecordWords(const uint8_t* record)
{
    const std::vector<uint16_t> fields = TextIndexedFields();
    if (fields.empty())
        return;
    SelectIndexSlot(TextIndexSlot);
    for (uint16_t field : fields)
        ChangeTextWords(field, FieldWords(field, record), GetBufferRecordId(record), 0, false);
}

bool TDataCursor::UpdateRecordWords(const uint8_t* record, const uint8_t* current, int32_t recordNo)
{
    const std::vector<uint16_t> fields = TextIndexedFields();
    if (fields.empty())
        return false;
    SelectIndexSlot(TextIndexSlot);
    const int32_t newId = GetBufferRecordId(record), oldId = GetBufferRecordId(current);
    bool changed = false;
    for (uint16_t fieldNo : fields) {
        const TFieldDescriptor& field = Descriptors.at(fieldNo - 1u);
        if (record[field.ValueOffset] == 0 && current[field.ValueOffset] == 0)
            continue;
        std::vector<std::string> added = FieldWords(fieldNo, record), removed = FieldWords(fieldNo, current);
        if (newId == oldId) {
            // Words in both texts keep their entries.
            const auto inOther = [&](const std::vector<std::string>& other, const std::string& word) {
                for (const std::string& o : other)
                    if (CompareLanguageStrings(LanguageId, SortId, word, o) == 0)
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

} // namespace tarn
