// Word splitting for full-text indexes and the default index parameters.
#include "isam/base/WordSplitter.h"

#include "isam/base/StringUtils.h"

#include <algorithm>
#include <iterator>

namespace tarn {

namespace {

// Cuts texts into words for full-text indexing and searching, and supplies the default stop words
// and character sets. SplitTextWords tests each byte against the space set first and the include
// set second, gathers a word in a fixed buffer and hands it to the list when it ends. The sets are
// bitmaps that can be turned into text and back.
constexpr char Wildcard = '*';

const char* const DefaultStopWords[] = {"A",  "AN", "AND",  "BE",  "FOR",  "HOW",  "IN",   "IS",
                                        "IT", "OF", "ON",   "OR",  "THAT", "THE",  "THIS", "TO",
                                        "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

bool IsWordSeparatorSymbol(uint8_t c) { return (c >= 42 && c <= 47) || (c >= 58 && c <= 62) || c == 92 || c == 96; }

} // namespace

// With the default sets, "red, red blue" lists red at 0, red at 5 and blue at 9; counting gives
// blue 1 and red 2.
void SplitTextWords(const char* text, size_t length, TLanguageStringList& list, const TCharSet& spaceChars,
                    const TCharSet& includeChars, bool countingMode, bool searchMode)
{
    list.Clear();
    // One fixed work buffer, as long as the longest word.
    char word[MaxTextWordLength];
    size_t wordLength = 0;
    size_t wordStart = 0;

    // An empty word is skipped, so a run of separators such as ", " adds nothing.
    auto finishWord = [&] {
        if (wordLength == 0)
            return;
        const std::string finished(word, wordLength);
        wordLength = 0;
        if (!countingMode) {
            list.AddObject(finished, static_cast<intptr_t>(wordStart));
            return;
        }
        // When the word is absent, index is the place to insert it, which keeps the list in order
        // for the next Find.
        int index = 0;
        if (list.Find(finished, index))
            list.SetObject(index, std::min(list.Objects(index) + 1, MaxTextWordCount));
        else
            list.InsertObject(index, finished, 1);
    };

    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        // "*" belongs to the default space set, so search mode has to exempt it from that test as
        // well as let it join the word.
        const bool wildcard = searchMode && c == Wildcard;
        if (spaceChars.Contains(c) && !wildcard) {
            finishWord();
            continue;
        }
        // Letters past the length limit are dropped until a space character comes, so the tail of
        // a long word does not start a new one. With the default sets "don't" becomes "dont".
        if ((includeChars.Contains(c) || wildcard) && wordLength < MaxTextWordLength) {
            if (wordLength == 0)
                wordStart = i;
            word[wordLength++] = static_cast<char>(c);
        }
    }
    // The last word may end with the text instead of a separator.
    finishWord();
}

void LoadDefaultTextIndexParams(TStringList& stopWords, TCharSet& spaceChars, TCharSet& includeChars)
{
    stopWords.Clear();
    stopWords.SetCapacity(static_cast<int>(std::size(DefaultStopWords)));
    for (const char* stopWord : DefaultStopWords)
        stopWords.Add(stopWord);
    spaceChars = DefaultSpaceChars();
    includeChars = DefaultIncludeChars();
}

std::vector<std::string> SortedStopWords(std::vector<std::string> words, uint16_t languageId, uint16_t sortId)
{
    std::sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
        return CompareLanguageStrings(languageId, sortId, a, b) < 0;
    });
    // unique compares neighbours, so it needs the sort above with the same comparison. Which of
    // several equal spellings stays is not fixed, as std::sort is not stable.
    words.erase(std::unique(words.begin(), words.end(),
                            [&](const std::string& a, const std::string& b) {
                                return CompareLanguageStrings(languageId, sortId, a, b) == 0;
                            }),
                words.end());
    return words;
}

TCharSet DefaultSpaceChars()
{
    TCharSet set;
    // Zero is left out of both default sets, so a zero byte is dropped without ending a word.
    for (int c = 1; c <= 255; ++c)
        if (c <= 32 || IsWordSeparatorSymbol(static_cast<uint8_t>(c)))
            set.Include(static_cast<uint8_t>(c));
    return set;
}

TCharSet DefaultIncludeChars()
{
    TCharSet set;
    for (int c = 33; c <= 255; ++c)
        if (IsIdentChar(static_cast<uint8_t>(c)))
            set.Include(static_cast<uint8_t>(c));
    return set;
}

std::string CharSetToText(const TCharSet& set)
{
    std::string text;
    // Character 0 is skipped; a set holding it loses it on the way through text.
    for (int c = 1; c <= 255; ++c)
        if (set.Contains(static_cast<uint8_t>(c)))
            text += static_cast<char>(c);
    return text;
}

TCharSet TextToCharSet(const std::string& text)
{
    TCharSet set;
    for (char c : text)
        set.Include(static_cast<uint8_t>(c));
    return set;
}

} // namespace tarn
