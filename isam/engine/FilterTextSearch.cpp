// TEXTSEARCH filters answered from the text index: which searches the index
// answers exactly as the record-by-record match does, and the scan of their
// words into a record bitmap.
#include "isam/base/ExpParser.h"
#include "isam/base/LanguageStringList.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexKey.h"

#include <cstring>

namespace tarn {

bool TDataCursor::TextSearchWords(const TExpToken& comparison, uint16_t& fieldNo, std::vector<TTextSearchWord>& words)
{
    words.clear();
    // Only "is found": the comparison's operator and constant decide what
    // the scan means, and a search that must fail is no index range.
    const TExpToken* call = comparison.Left;
    const TExpToken* truth = comparison.Right;
    if (comparison.Operator != TExpOperator::xoEqual || !TExpressionParser::IsTextSearchCall(call) || !truth ||
        truth->Kind != TExpTokenKind::xkConstant || truth->IsNull || truth->IsParameter ||
        truth->DataType != TEngineDataType::edtBoolean || NormalizeBoolean(ReadNodeValue<int16_t>(*truth)) != 1)
        return false;
    const TExpToken* search = call->GetArgument(0);
    const TExpToken* column = call->GetArgument(1);
    if (!search || search->Kind != TExpTokenKind::xkConstant || search->IsNull || search->IsParameter || !column ||
        column->Kind != TExpTokenKind::xkColumn || column->FieldNo == 0 || !IsTextIndexed(column->FieldNo))
        return false;
    // The index holds words upper-cased byte by byte and the match compares
    // them case-blind the same way only without a table language; under
    // one the collation may equal words whose upper cases differ.
    if (LanguageId != 0)
        return false;
    fieldNo = column->FieldNo;
    const std::string text = NodeText(*search);
    TLanguageStringList list;
    SplitWords(text.data(), text.size(), true, list);
    for (int i = 0; i < list.Count(); ++i) {
        std::string word = list.Strings(i);
        const bool prefix = !word.empty() && word.back() == '*';
        if (prefix)
            word.pop_back();
        if (prefix) {
            // The match finds stop words by prefix, the index never holds them.
            if (word.empty())
                return false;
            for (const std::string& stop : StopWords)
                if (CompareTextWithLocale(LanguageId, SortId, stop.c_str(), word.c_str(), word.size(), true) ==
                    TCompareResult::cmpEqual)
                    return false;
        } else if (Words.IsStopWord(word)) {
            continue;
        }
        words.push_back({word, prefix});
    }
    // Nothing to look up: the match accepts every record, texts or not,
    // which no entry of the index tells.
    return !words.empty();
}

void TDataCursor::ScanTextWord(uint16_t fieldNo, const TTextSearchWord& word, TRecordsBitmap& bitmap)
{
    bitmap.ClearAll();
    std::vector<uint8_t> key(TextKeyLength);
    BuildTextKey(fieldNo, word.Word, 0, LanguageId, SortId, key.data());
    std::memset(key.data() + TextKeyRecordIdOffset, 0, TextKeyLength - TextKeyRecordIdOffset);
    const size_t compared = word.Prefix ? TextKeyWordOffset + std::strlen(reinterpret_cast<const char*>(
                                                                  key.data() + TextKeyWordOffset))
                                        : TextKeyRecordIdOffset;
    TIndexTree tree = Keys.TreeOf(TextIndexSlot);
    std::vector<uint8_t> found;
    uint32_t recordNumber = 0;
    for (bool on = tree.Step(key.data(), 1, true, found, recordNumber);
         on && std::memcmp(found.data(), key.data(), compared) == 0;
         on = tree.Step(std::vector<uint8_t>(found).data(), 1, false, found, recordNumber))
        bitmap.SetBit(static_cast<int32_t>(recordNumber));
}

bool TFilter::ScanTextSearch(TRecordsBitmap& bitmap, const TExpToken& node)
{
    TDataCursor& cursor = *Cursor;
    uint16_t fieldNo = 0;
    std::vector<TTextSearchWord> words;
    if (!cursor.TextSearchWords(node, fieldNo, words))
        return false;
    TPooledRecordsBitmap work(AllocRecordsBitmap());
    work->SetSize(bitmap.RecordCount);
    bitmap.SetAll();
    for (const TTextSearchWord& word : words) {
        cursor.ScanTextWord(fieldNo, word, *work);
        bitmap.AndWith(*work);
    }
    return true;
}

} // namespace tarn
