// The table's full-text index ("Sys Text") as the cursor keeps it: its word
// rules, read from and written to the index file's parameter pages, a
// field's text for the word index (which enters, changes and removes the
// words with their records), and the TEXTSEARCH and TEXTOCCURS predicates
// over a column's text.
#include "isam/base/ErrorCodes.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/WordSplitter.h"
#include "isam/engine/BlobBuffer.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexKey.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace tarn {

namespace {

// Reads the parameter stream along a chain of kind-4 pages: an item's length
// and its bytes each start a new page when the rest of the page is too short.
class TParamReader {
public:
    // The corrupt callback has to throw: the methods go on to use the page or the length right
    // after calling it.
    TParamReader(TIndexFile& file, TFileCursor* cursor, int32_t first, const std::function<void()>& corrupt)
        : file_(file), cursor_(cursor), corrupt_(corrupt)
    {
        Load(first);
    }
    ~TParamReader() { file_.ReleasePage(page_); }
    TParamReader(const TParamReader&) = delete;
    TParamReader& operator=(const TParamReader&) = delete;

    // Four bytes copied in the machine's own byte order, matching what TParamWriter::Number
    // stores.
    int32_t Number()
    {
        int32_t number;
        Take(reinterpret_cast<uint8_t*>(&number), 4);
        return number;
    }
    std::string Item()
    {
        const int32_t length = Number();
        // An item never spans two pages, so no valid length exceeds PageDataSize. The test also
        // keeps a damaged length from causing a huge allocation or a read past the page.
        if (length < 0 || length > PageDataSize)
            corrupt_();
        std::string bytes(static_cast<size_t>(length), '\0');
        Take(reinterpret_cast<uint8_t*>(bytes.data()), length);
        return bytes;
    }

private:
    // Holds one page at a time: the old page is released before the next is fetched, and page_ is
    // cleared so that the destructor can't release it twice. Page number 0, the end of the chain,
    // skips the fetch and is reported as corruption, because the stream still expected data.
    void Load(int32_t number)
    {
        file_.ReleasePage(page_);
        page_ = nullptr;
        for (int attempt = 0; number > 0 && attempt < 3 && !page_; ++attempt)
            file_.GetPage(cursor_, TextIndexSlot, number, page_);
        if (!page_ || page_->Kind != TPageKind::pkParameter)
            corrupt_();
        at_ = 0;
    }
    void Take(uint8_t* into, int32_t n)
    {
        // This test must stay the same as the one in TParamWriter::Put. With 3 bytes left, a
        // 4-byte length skips them and starts the next page; with exactly 4 left it fits, and the
        // item's bytes go to the next page unless the item is empty.
        if (at_ + n > PageDataSize)
            Load(static_cast<int32_t>(page_->NextPage));
        std::memcpy(into, page_->ParameterData() + at_, static_cast<size_t>(n));
        at_ += n;
    }

    TIndexFile& file_;
    TFileCursor* cursor_;
    std::function<void()> corrupt_;
    TPage* page_ = nullptr;
    int32_t at_ = 0;
};

// Writes the stream over the chain, making and linking pages as it grows.
// A page's bytes are reached once and the page marked changed once, when
// the writer leaves it: a new table's default rules are some fifty items.
class TParamWriter {
public:
    // Takes over the page it is given: the destructor, or the move to the next page, releases it,
    // so the caller must not.
    TParamWriter(TIndexFile& file, TFileCursor* cursor, TPage* first)
        : file_(file), cursor_(cursor), page_(first), data_(first->ParameterData())
    {
    }
    ~TParamWriter()
    {
        // The last page is never left through Next, so its change is marked here, before the page
        // is released.
        MarkWritten();
        file_.ReleasePage(page_);
    }
    TParamWriter(const TParamWriter&) = delete;
    TParamWriter& operator=(const TParamWriter&) = delete;

    void Number(int32_t number) { Put(&number, 4); }
    void Item(const void* bytes, int32_t length)
    {
        Number(length);
        Put(bytes, length);
    }

private:
    void Put(const void* bytes, int32_t n)
    {
        // A piece may be at most PageDataSize long, as moving on gives it one fresh page and no
        // more.
        if (at_ + n > PageDataSize)
            Next();
        std::memcpy(data_ + at_, bytes, static_cast<size_t>(n));
        written_ = true;
        at_ += n;
    }
    void MarkWritten()
    {
        if (written_)
            page_->MarkDirty();
        written_ = false;
    }
    void Next()
    {
        MarkWritten();
        TPage* next = nullptr;
        // Pages from an earlier, longer write are used again before new ones are made. If the new
        // stream is shorter, the rest of the chain stays linked; the reader never gets there,
        // because it stops after the counted words and the two character sets.
        if (page_->NextPage != 0)
            file_.GetPage(cursor_, TextIndexSlot, static_cast<int32_t>(page_->NextPage), next);
        if (!next) {
            if (!file_.NewPage(cursor_, TextIndexSlot, next) || !next)
                file_.RaiseIndexError(TARN_INDEXCORRUPT, TextIndexName);
            // The kind is set before the page is linked in, since the reader rejects a page in the
            // chain that isn't a parameter page.
            next->SetKind(TPageKind::pkParameter);
            page_->SetNextPage(static_cast<uint32_t>(next->Number()));
        }
        file_.ReleasePage(page_);
        page_ = next;
        data_ = page_->ParameterData();
        at_ = 0;
    }

    TIndexFile& file_;
    TFileCursor* cursor_;
    TPage* page_;
    uint8_t* data_;
    int32_t at_ = 0;
    bool written_ = false;
};

} // namespace

// Fills the cursor's rules once, on first need. TextParamsLoaded is set at the very end, so a load
// that fails is tried again by the next call.
void TDataCursor::LoadTextParams()
{
    if (TextParamsLoaded)
        return;
    if (IsRemote())
        return RemoteLoadTextParams();
    StopWords.clear();
    SpaceChars = {};
    IncludeChars = {};
    TIndexFile& file = Table->IndexFile();
    const int32_t first = file.GetParameterPageNumber(TextIndexSlot);
    if (first == 0) {
        // A text index without parameter pages uses the default rules.
        TStringList defaults;
        LoadDefaultTextIndexParams(defaults, SpaceChars, IncludeChars);
        for (int i = 0; i < defaults.Count(); ++i)
            StopWords.push_back(defaults.Strings(i));
    } else {
        // Raises the error under the text index's name. The reader gets it as its callback, and
        // the checks below use it too.
        const auto corrupt = [this] { RaiseCursorError(TARN_INDEXCORRUPT, {}, TextIndexName); };
        TParamReader reader(file, this, first, corrupt);
        const int32_t count = reader.Number();
        if (count < 0)
            corrupt();
        for (int32_t i = 0; i < count; ++i)
            StopWords.push_back(reader.Item());
        // The two items are read in the order they are written, space characters first. Each
        // declarator is evaluated completely before the next, so the order is fixed even on one
        // line.
        const std::string space = reader.Item(), include = reader.Item();
        // The sizes must match exactly, or the copies below would overrun a set or leave part of
        // it unset.
        if (space.size() != SpaceChars.Bytes.size() || include.size() != IncludeChars.Bytes.size())
            corrupt();
        std::memcpy(SpaceChars.Bytes.data(), space.data(), space.size());
        std::memcpy(IncludeChars.Bytes.data(), include.data(), include.size());
    }
    TextParamsChanged = false;
    TextParamsLoaded = true;
}

// Changes the rules in memory only; they reach the file with the next WriteTextParams. A null list
// means no stop words at all, not the default ones.
void TDataCursor::SetTextParams(const std::vector<std::string>* stopWords, const TCharSet& space,
                                const TCharSet& include)
{
    StopWords.clear();
    if (stopWords)
        for (const std::string& word : *stopWords)
            StopWords.push_back(word.substr(0, PageDataSize));
    SpaceChars = space;
    IncludeChars = include;
    TextParamsChanged = true;
    TextParamsLoaded = true;
}

// Does nothing unless the rules changed and the files are local and writable. TextParamsChanged is
// cleared last, so after a failed write the rules are still due.
void TDataCursor::WriteTextParams()
{
    if (!TextParamsChanged || !Table || IsRemote() || ReadOnlyFiles)
        return;
    TIndexFile& file = Table->IndexFile();
    LockForWrite();
    try {
        TPage* first = nullptr;
        const int32_t number = file.GetParameterPageNumber(TextIndexSlot);
        if (number != 0) {
            for (int attempt = 0; attempt < 3 && !first; ++attempt)
                file.GetPage(this, TextIndexSlot, number, first);
        } else if (file.NewPage(this, TextIndexSlot, first) && first) {
            first->SetKind(TPageKind::pkParameter);
            file.SetParameterPageNumber(TextIndexSlot, first->Number());
        }
        if (!first)
            RaiseCursorError(TARN_INDEXCORRUPT, {}, TextIndexName);
        {
            TParamWriter writer(file, this, first);
            const int32_t count = static_cast<int32_t>(StopWords.size());
            writer.Number(count);
            for (const std::string& word : StopWords)
                writer.Item(word.data(), static_cast<int32_t>(word.size()));
            writer.Item(SpaceChars.Bytes.data(), static_cast<int32_t>(SpaceChars.Bytes.size()));
            writer.Item(IncludeChars.Bytes.data(), static_cast<int32_t>(IncludeChars.Bytes.size()));
        }
        FlushBuffers(true, false, false, true, false);
    } catch (...) {
        UnlockForWrite();
        throw;
    }
    UnlockForWrite();
    TextParamsChanged = false;
}

void TDataCursor::SplitWords(const char* text, size_t length, bool searchMode, TLanguageStringList& list)
{
    Words.SplitWords(text, length, searchMode, list);
}

// Key numbers of 0 are unused slots and are passed over, so field number 0 never counts as
// indexed.
bool TDataCursor::IsTextIndexed(uint16_t fieldNo) const
{
    if (!Table)
        return false;
    // By reference: every record change asks, and the descriptor is large.
    const TIndexDescriptor& text = Table->IndexFile().Header().Descriptors[TextIndexSlot];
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
                // Only as many characters as the prefix has are compared, under the table's
                // language and sort rules, so every text word has to be looked at and a direct
                // lookup isn't possible.
                if (CompareTextWithLocale(LanguageId, SortId, textWords.Strings(t).c_str(), prefix.c_str(),
                                          prefix.size(), true) != TCompareResult::cmpEqual)
                    continue;
                any = true;
                occurrences += static_cast<int32_t>(textWords.Objects(t));
            }
            allFound = allFound && any;
            continue;
        }
        // A stop word in the search neither counts nor fails the match. A search made only of stop
        // words, or of nothing, therefore reports all words found with 0 occurrences. Prefix words
        // are handled above and skip this test.
        if (Words.IsStopWord(word))
            continue;
        int index = 0;
        if (textWords.Find(word, index))
            occurrences += static_cast<int32_t>(textWords.Objects(index));
        else
            allFound = false;
    }
    return occurrences;
}

// True only if every search word that isn't a stop word occurs in the text; the number of
// occurrences is dropped. The field number isn't used.
bool TDataCursor::MatchText(uint16_t, const char* search, size_t searchLength, const char* text, size_t textLength)
{
    bool allFound = true;
    SearchText(search, searchLength, text, textLength, allFound);
    return allFound;
}

// Returns the total even when some search words are missing, so a result above 0 doesn't mean that
// MatchText would be true.
int32_t TDataCursor::CountTextOccurrences(uint16_t, const char* search, size_t searchLength, const char* text,
                                          size_t textLength)
{
    bool allFound = true;
    return SearchText(search, searchLength, text, textLength, allFound);
}

// The text of a text-indexed field: a string's value, or a memo's, open in
// the record (as it is now, or as it was opened) or as stored. False for a
// null field.
bool TDataCursor::FieldText(uint16_t fieldNo, const uint8_t* record, bool asOpened, std::string& text)
{
    // Field numbers start at 1. A number of 0 wraps around to a huge index, which at() rejects
    // with an exception, like any number past the last field.
    const TFieldDescriptor& field = TableFields().at(fieldNo - 1u);
    text.clear();
    if (field.DataType == TEngineDataType::edtString) {
        if (record[field.ValueOffset] == 0)
            return false;
        const char* value = reinterpret_cast<const char*>(record + field.ValueOffset + 1);
        // A value that fills the whole field has no terminating zero, so the length is bounded by
        // the stored size.
        text.assign(value, strnlen(value, field.StoredSize));
        return true;
    }
    if (field.DataType != TEngineDataType::edtBlob)
        return false;
    // After the null byte, a memo field holds its first block at offset 1 and its blob id at
    // offset 5. They are copied out because a record gives no alignment for 32-bit values.
    int32_t reference = 0, blobId = 0;
    std::memcpy(&reference, record + field.ValueOffset + 1, 4);
    std::memcpy(&blobId, record + field.ValueOffset + 5, 4);
    // An open memo is looked up before the null byte is tested, since its current text is in the
    // buffer and the record may not reflect it yet. An open but empty memo gives true with an
    // empty text.
    if (TOpenBlob* open = FindOpenBlob(reference)) {
        if (asOpened) {
            const std::vector<uint8_t>& copy = open->Buffer->GetComparisonCopy();
            text.assign(copy.begin(), copy.end());
        } else {
            text.assign(reinterpret_cast<const char*>(open->Buffer->GetData()),
                        static_cast<size_t>(open->Buffer->Size));
        }
        return true;
    }
    if (reference <= 0 || record[field.ValueOffset] == 0)
        return false;
    TBlobBuffer stored(Table->BlobFile(), this);
    stored.FirstBlock = reference;
    stored.BlobId = blobId;
    stored.Load();
    text.assign(reinterpret_cast<const char*>(stored.GetData()), static_cast<size_t>(stored.Size));
    return true;
}

} // namespace tarn
