// The word index of a table cursor: the words of a record's text-indexed
// fields as entries of the table's full-text index ("Sys Text"), entered,
// changed and removed with the record. The cursor owns it and hands it the
// word rules it keeps and the two things only the cursor knows (the rules
// read from the index file, and a field's text where a memo is open); the
// index never calls back into the cursor otherwise, and puts its entries in
// through the key layer.
#pragma once

#include "isam/base/WordSplitter.h"
#include "isam/engine/RecordKeys.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarn {

class TLanguageStringList;

// The word rules the cursor keeps for its table's text index, by reference.
struct TWordRules {
    const std::vector<std::string>& StopWords;
    const TCharSet& SpaceChars;
    const TCharSet& IncludeChars;
};

// What the word index asks of its cursor.
struct TWordSource {
    // Reads the word rules of the table once per open cursor.
    std::function<void()> LoadRules;
    // The text of a text-indexed field: a string's value, or a memo's, open
    // in the record (as it is now, or as it was opened) or as stored. False
    // for a null field.
    std::function<bool(uint16_t fieldNo, const uint8_t* record, bool asOpened, std::string& text)> FieldText;
    // Whether the blob reference names a memo open in the cursor.
    std::function<bool(int32_t reference)> IsOpenBlob;
};

class TWordIndex {
public:
    TWordIndex(TRecordKeys& keys, const TKeyTableView& view, const TWordRules& rules, TWordSource source);
    TWordIndex(const TWordIndex&) = delete;
    TWordIndex& operator=(const TWordIndex&) = delete;

    // Splits by the table's rules (read first when not yet read).
    void SplitWords(const char* text, size_t length, bool searchMode, TLanguageStringList& list);
    bool IsStopWord(const std::string& word) const;
    // The indexed words of a text, stop words left out.
    std::vector<std::string> TextWords(const std::string& text);
    std::vector<std::string> FieldWords(uint16_t fieldNo, const uint8_t* record);
    std::vector<uint16_t> TextIndexedFields() const;

    // Keeps "Sys Text" in step with a record change.
    void AddRecordWords(const uint8_t* record, int32_t recordNo);
    void RemoveRecordWords(const uint8_t* record);
    // True when any entry changed.
    bool UpdateRecordWords(const uint8_t* record, const uint8_t* current, int32_t recordNo);
    // Takes out whatever entries of the record's words the index holds: a
    // rebuilt text index may not hold them yet.
    void DropRecordWords(const uint8_t* record);

private:
    void ChangeTextWords(uint16_t fieldNo, const std::vector<std::string>& words, int32_t recordId, int32_t recordNo,
                         bool add);

    TRecordKeys& keys_;
    TKeyTableView view_;
    TWordRules rules_;
    TWordSource source_;
};

} // namespace tarn
