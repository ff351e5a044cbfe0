// The full-text predicates and the "Sys Text" index: TEXTSEARCH and TEXTOCCURS
// cases with prefixes, letter case and stop words, and the index after random
// appends, changes and deletes equal to the one the surviving records make
// from scratch.
#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/IndexKey.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace tarn::test {
namespace {

// Checks word matching on given texts and compares the stored word index with keys worked out
// afresh from the records. NotesTable supplies the table for three of the tests; the memo test
// defines its own. The two random tests share a path: append, change and delete through one
// cursor, walk the survivors, split their text, build and sort the keys, then compare them with
// the index leaves. Each test that writes records drops its cursor before the table is inspected.
TTableDefinition NotesTable()
{
    TTableDefinition definition =
        MakeDefinition({{"ID", TEngineDataType::edtInteger}, {"NOTE", TEngineDataType::edtString, 60}}, {1});
    // Key field numbers count from 1, so 2 means NOTE; the Descriptors array counts from 0 and has
    // NOTE at 1.
    definition.Indexes[TextIndexSlot].KeyFieldNumbers[0] = 2;
    return definition;
}

class TarnRecordsText : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_F(TarnRecordsText, SearchAndOccurrencesFollowPrefixesCaseAndStopWords)
{
    Db.Create("NOTES", NotesTable());
    auto cursor = Db.Open("NOTES");
    EXPECT_TRUE(cursor->IsTextIndexed(2));
    EXPECT_FALSE(cursor->IsTextIndexed(1));
    // Found and Occurrences are separate answers: a match needs each search word that is not a
    // stop word, while the count adds up the hits of them all. "apple pear" in "apple" is
    // therefore not found, yet counts 1.
    struct TCase {
        const char* Search;
        const char* Text;
        bool Found;
        int32_t Occurrences;
    };
    // A trailing star matches word beginnings, otherwise whole words count: "base" is met twice in
    // "database base BASE", not three times. A search left with no words, as "the" or the empty
    // one, matches any text with 0 occurrences.
    const TCase cases[] = {
        {"data*", "database datapoint Database", true, 3},
        {"data*", "Datapoint database database", true, 3},
        {"DAT*", "a database", true, 1},
        {"base", "database base BASE", true, 2},
        {"base", "database", false, 0},
        {"the", "nothing alike", true, 0},
        {"the apple", "an Apple", true, 1},
        {"apple pear", "apple", false, 1},
        {"apple pear", "pear, apple; apple", true, 3},
        {"", "anything", true, 0},
        {"xyz*", "abc", false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Search) + " in " + c.Text);
        EXPECT_EQ(cursor->MatchText(2, c.Search, strlen(c.Search), c.Text, strlen(c.Text)), c.Found);
        EXPECT_EQ(cursor->CountTextOccurrences(2, c.Search, strlen(c.Search), c.Text, strlen(c.Text)), c.Occurrences);
    }
}

TEST_F(TarnRecordsText, TheTextIndexAfterRandomChangesEqualsOneBuiltFromScratch)
{
    Db.Create("NOTES", NotesTable());
    auto cursor = Db.Open("NOTES");
    // "alpha" and "ALPHA" differ only in case, so one note can hold the same index word twice.
    const char* vocabulary[] = {"alpha", "Beta", "gamma", "the", "delta", "ALPHA", "of", "epsilon", "zeta", "a"};
    std::mt19937 random(17);
    const auto text = [&] {
        std::string note;
        // Zero to five words: empty notes occur, and the longest, five times "epsilon" with four
        // two-character separators, has 43 characters and fits the field's 60.
        const int words = static_cast<int>(random() % 6);
        for (int i = 0; i < words; ++i)
            note += std::string(i ? (random() % 2 ? " " : ", ") : "") + vocabulary[random() % std::size(vocabulary)];
        return note;
    };
    // The keys decide whether a step appends or changes, and the size is checked against the live
    // records. The texts are not compared at the end; the expected keys come from the stored
    // records.
    std::map<int32_t, std::string> notes;
    for (int step = 0; step < 600; ++step) {
        // With 150 ids over 600 steps, ids come up again, which leads to changes, deletes and
        // appends of an id deleted before.
        const int32_t id = static_cast<int32_t>(random() % 150);
        std::vector<uint8_t> row = Row(*cursor, id, text());
        cursor->SetIndexName("");
        std::vector<uint8_t> key(KeyBufferSize + 8);
        cursor->BuildKey(row.data(), 0, key.data());
        const bool exists = notes.count(id) > 0;
        if (!exists) {
            // The new record gets a second random text at once. ModifyRecord follows without a
            // search, so it relies on the cursor standing on the record just appended, and the
            // words of the first text must leave the index again.
            cursor->AppendRecord(row.data());
            notes[id] = text();
            std::vector<uint8_t> again = Row(*cursor, id, notes[id]);
            cursor->ModifyRecord(again.data());
            continue;
        }
        // The key was built from the new row, but the row carries the same ID as the stored
        // record, so it finds the record to change or delete.
        ASSERT_TRUE(cursor->FindKey(key.data()));
        if (random() % 3 == 0) {
            cursor->DeleteRecord();
            notes.erase(id);
        } else {
            cursor->ModifyRecord(row.data());
            // One flag byte precedes the value, hence the 1 added; the text is then read up to its
            // terminating zero.
            notes[id] = reinterpret_cast<const char*>(row.data() + cursor->Descriptors[1].ValueOffset + 1);
        }
    }
    // From scratch: every live record's distinct words, stop words left out.
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> expected;
    cursor->SetIndexName("");
    cursor->SetToBegin();
    std::vector<uint8_t> buffer(cursor->RecordBufferSize);
    size_t live = 0;
    while (cursor->GetNextRecord(buffer.data()) == 0) {
        ++live;
        const char* note = reinterpret_cast<const char*>(buffer.data() + cursor->Descriptors[1].ValueOffset + 1);
        TLanguageStringList words;
        // The word list is used as SplitWords fills it, one key for each entry that is not a stop
        // word; no duplicates are removed here.
        cursor->SplitWords(note, strlen(note), false, words);
        for (int i = 0; i < words.Count(); ++i) {
            // The lookup compares capitals, which suits the default stop words. A list set by
            // SetTextParams keeps its letters as given, so a lower-case entry such as "zebra"
            // would not be found this way.
            std::string upper = words.Strings(i);
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            if (std::find(cursor->StopWords.begin(), cursor->StopWords.end(), upper) != cursor->StopWords.end())
                continue;
            std::vector<uint8_t> key(TextKeyLength);
            // The key starts from the field number and the word and carries the record's id; the
            // record number goes beside it as the entry's reference.
            BuildTextKey(2, words.Strings(i), TDataCursor::GetBufferRecordId(buffer.data()), 0, 0, key.data());
            expected.emplace_back(key, static_cast<uint32_t>(cursor->CurrentRecord->RecordNo));
        }
    }
    EXPECT_EQ(live, notes.size());
    // The walk yields keys record by record, while the leaves are read in index order. Sorting by
    // key bytes, then by record number, brings both lists into one order.
    std::sort(expected.begin(), expected.end());
    const auto actual = LeafEntries(*cursor, TextIndexSlot);
    // Keeps the comparison from passing on two empty or nearly empty lists.
    EXPECT_GT(expected.size(), 100u);
    EXPECT_TRUE(actual == expected) << actual.size() << " entries, " << expected.size() << " expected";
    cursor.reset();
    const TCommandResult inspected = InspectTable(Folder, "NOTES");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
}

// Two fields feed one text index here, and the memo's words live in a blob outside the record.
// Changing one field must replace its own words and leave the other's entries alone.
TEST_F(TarnRecordsText, MemoWordsFollowTheirBlobThroughChanges)
{
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"NOTE", TEngineDataType::edtString, 60},
                                                  {"MEMO", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}},
                                                 {1});
    definition.Indexes[TextIndexSlot].KeyFieldNumbers[0] = 2;
    definition.Indexes[TextIndexSlot].KeyFieldNumbers[1] = 3;
    Db.Create("MEMOS", definition);
    auto cursor = Db.Open("MEMOS");
    const char* vocabulary[] = {"north", "South", "east", "the", "west", "NORTH", "of", "up", "down"};
    std::mt19937 random(23);
    const auto text = [&] {
        std::string note;
        for (int i = 0, n = static_cast<int>(random() % 5); i < n; ++i)
            note += std::string(i ? " " : "") + vocabulary[random() % std::size(vocabulary)];
        return note;
    };
    // Emptying the blob before writing leaves no tail when the new memo is shorter, as "up" after
    // "north east". The memo belongs to the row only once the caller appends or modifies that row.
    // A failed ASSERT leaves just this lambda, not the test.
    const auto setMemo = [&](std::vector<uint8_t>& row, const std::string& memo) {
        int32_t size = 0;
        ASSERT_EQ(cursor->OpenBlob(3, row.data(), size, true, false, 2), 0);
        ASSERT_EQ(cursor->TruncateBlob(3, row.data(), false, 0), 0);
        ASSERT_EQ(cursor->PutBlob(3, row.data(), 0, static_cast<int32_t>(memo.size()), memo.data(), false), 0);
    };
    std::set<int32_t> ids;
    for (int step = 0; step < 300; ++step) {
        const int32_t id = static_cast<int32_t>(random() % 60);
        std::vector<uint8_t> row = Row(*cursor, id, text());
        if (!ids.count(id)) {
            setMemo(row, text());
            cursor->AppendRecord(row.data());
            ids.insert(id);
            continue;
        }
        cursor->SetIndexName("");
        std::vector<uint8_t> key(KeyBufferSize + 8);
        cursor->BuildKey(row.data(), 0, key.data());
        ASSERT_TRUE(cursor->FindKey(key.data()));
        // Changes start from the stored record, not from the fresh row, because the stored one
        // carries the memo's blob reference that the note-only change must keep.
        std::vector<uint8_t> current(cursor->RecordBufferSize);
        ASSERT_EQ(cursor->GetCurRecord(current.data()), 0);
        const int action = static_cast<int>(random() % 3);
        if (action == 0) {
            cursor->DeleteRecord();
            ids.erase(id);
        } else if (action == 1) {
            // The memo alone changes.
            setMemo(current, text());
            cursor->ModifyRecord(current.data());
        } else {
            // The note changes, the memo is left as stored.
            std::memcpy(current.data() + cursor->Descriptors[1].ValueOffset, row.data() + cursor->Descriptors[1].ValueOffset,
                        cursor->Descriptors[1].StoredSize + 1u);
            cursor->ModifyRecord(current.data());
        }
    }
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> expected;
    cursor->SetIndexName("");
    cursor->SetToBegin();
    std::vector<uint8_t> buffer(cursor->RecordBufferSize);
    while (cursor->GetNextRecord(buffer.data()) == 0) {
        std::string memo;
        int32_t size = 0, count = 0;
        // A zero flag byte means the record has no memo: no blob is opened and the empty string
        // yields no words.
        if (buffer[cursor->Descriptors[2].ValueOffset] != 0) {
            ASSERT_EQ(cursor->OpenBlob(3, buffer.data(), size, false, false, 1), 0);
            memo.resize(static_cast<size_t>(size));
            cursor->GetBlob(3, buffer.data(), 0, memo.data(), size, count, false);
            // Each blob opened in this walk is freed before the next record is read into the same
            // buffer.
            cursor->FreeBlob(3, buffer.data(), false);
        }
        const std::string note(reinterpret_cast<const char*>(buffer.data() + cursor->Descriptors[1].ValueOffset + 1));
        // The field number is part of the key, so a word standing in both note and memo of one
        // record gives two entries.
        for (const auto& [field, value] : {std::pair<uint16_t, std::string>{2, note}, {3, memo}}) {
            TLanguageStringList words;
            cursor->SplitWords(value.data(), value.size(), false, words);
            for (int i = 0; i < words.Count(); ++i) {
                std::string upper = words.Strings(i);
                std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
                if (std::find(cursor->StopWords.begin(), cursor->StopWords.end(), upper) != cursor->StopWords.end())
                    continue;
                std::vector<uint8_t> key(TextKeyLength);
                BuildTextKey(field, words.Strings(i), TDataCursor::GetBufferRecordId(buffer.data()), 0, 0, key.data());
                expected.emplace_back(key, static_cast<uint32_t>(cursor->CurrentRecord->RecordNo));
            }
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_GT(expected.size(), 50u);
    EXPECT_TRUE(LeafEntries(*cursor, TextIndexSlot) == expected);
    cursor.reset();
    const TCommandResult inspected = InspectTable(Folder, "MEMOS");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
}

TEST_F(TarnRecordsText, WordRulesComeFromDefaultsOrFromTheParameterPages)
{
    Db.Create("NOTES", NotesTable());
    {
        // Table creation wrote the default rules; without parameter pages
        // they are the defaults too.
        auto cursor = Db.Open("NOTES");
        TIndexFile& file = cursor->Table->IndexFile();
        const int32_t written = file.GetParameterPageNumber(TextIndexSlot);
        EXPECT_NE(written, 0);
        // Page number 0 stands for no parameter pages. The real number is put back right after
        // loading, since the cursors opened later need the pages it leads to.
        file.SetParameterPageNumber(TextIndexSlot, 0);
        cursor->LoadTextParams();
        file.SetParameterPageNumber(TextIndexSlot, written);
        EXPECT_EQ(cursor->StopWords.size(), 22u);
        EXPECT_TRUE(cursor->SpaceChars == DefaultSpaceChars());
        EXPECT_TRUE(cursor->IncludeChars == DefaultIncludeChars());
    }
    // Enough stop words for three pages, one of them longer than any rest
    // of a page, and "zebra" last.
    std::vector<std::string> stopWords;
    // These words have 29 to 31 characters, 7640 in all, before the 4000 of the next one.
    for (int i = 0; i < 250; ++i)
        stopWords.push_back("word" + std::to_string(i) + std::string(24, 'x'));
    stopWords.push_back(std::string(4000, 'q'));
    stopWords.push_back("zebra");
    TCharSet space = DefaultSpaceChars(), include = DefaultIncludeChars();
    // The underscore moves from the word characters to the separators, so both sets differ from
    // the defaults when they are read back.
    space.Include('_');
    include.Exclude('_');
    {
        // The cursor that writes the rules is gone before the next one opens, so the rules
        // compared below must come from the table.
        auto cursor = Db.Open("NOTES");
        cursor->SetTextParams(&stopWords, space, include);
    }
    auto cursor = Db.Open("NOTES");
    cursor->LoadTextParams();
    EXPECT_TRUE(cursor->StopWords == stopWords);
    EXPECT_TRUE(cursor->SpaceChars == space);
    EXPECT_TRUE(cursor->IncludeChars == include);
    // The new list replaces the defaults instead of adding to them: "zebra" is now ignored and
    // matches any text, while "the" has become a word that must occur.
    EXPECT_TRUE(cursor->MatchText(2, "zebra", 5, "no such word", 12));
    EXPECT_FALSE(cursor->MatchText(2, "the", 3, "no such word", 12));
    // "_" now separates words.
    EXPECT_EQ(cursor->CountTextOccurrences(2, "snake", 5, "snake_case snake", 16), 2);
    // This is the table's only record, so the leaves hold its words alone: "zebra" is dropped,
    // "the" appears once although written twice, and "snake_case" gives two words.
    std::vector<uint8_t> row = Row(*cursor, 1, "the zebra and the snake_case");
    cursor->AppendRecord(row.data());
    const auto entries = LeafEntries(*cursor, TextIndexSlot);
    std::vector<std::string> words;
    for (const auto& [key, recordNo] : entries)
        words.emplace_back(reinterpret_cast<const char*>(key.data() + TextKeyWordOffset));
    EXPECT_EQ(words, (std::vector<std::string>{"AND", "CASE", "SNAKE", "THE"}));
    cursor.reset();
    const TCommandResult inspected = InspectTable(Folder, "NOTES");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
}

} // namespace
} // namespace tarn::test
