// TEXTSEARCH filters over text-indexed string and memo columns: served from
// the text index where it can answer exactly, decided record by record
// where it cannot, both equal to a model of the words before and after
// random changes; a served search reads no record; memo columns take part in
// other filter expressions with their whole text.
#include "isam/tarn_filters/FilterTestSupport.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <sstream>

namespace tarn::test {
namespace {

using enum TEngineDataType;

const std::vector<std::string> Vocabulary = {
    "alpha", "Alpine", "ALTO", "beta", "Betamax", "gamma", "the", "and", "thesis", "theory", "delta", "omega",
    std::string(70, 'x') + "one", std::string(70, 'x') + "two"};

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class TarnFiltersTextSearch : public ::testing::Test {
protected:
    struct TRow {
        std::string Title; // empty: null
        std::string Note;  // empty: null
    };

    void SetUp() override
    {
        TTableDefinition definition = MakeDefinition(
            {{"ID", edtInteger}, {"TITLE", edtString, 40}, {"NOTE", edtBlob, 0, TEngineSubType::estMemo}}, {1});
        definition.Indexes[TextIndexSlot].KeyFieldNumbers[0] = 2;
        definition.Indexes[TextIndexSlot].KeyFieldNumbers[1] = 3;
        Db.Create("DOCS", std::move(definition));
        Cursor = Db.Open("DOCS");
        for (int32_t id = 1; id <= 250; ++id)
            Write(id, false);
    }

    std::string Words(size_t most)
    {
        std::string text;
        const size_t count = Random() % (most + 1);
        for (size_t i = 0; i < count; ++i)
            text += (i ? (Random() % 2 ? " " : ", ") : "") + Vocabulary[Random() % Vocabulary.size()];
        return text;
    }

    // Appends the row with the id, or writes it over the current record.
    void Write(int32_t id, bool modify)
    {
        TRow row{Words(3), Words(12)};
        if (row.Title.size() >= 40)
            row.Title.clear();
        std::vector<uint8_t> buffer(Cursor->RecordBufferSize);
        Cursor->InitNewRecord(buffer.data());
        Cursor->SetFieldValue(1, buffer.data(), false, false, &id);
        Cursor->SetFieldValue(2, buffer.data(), row.Title.empty(), false, row.Title.empty() ? nullptr : row.Title.c_str());
        if (modify) {
            // The stored memo goes first; the new one is written in its place.
            const std::vector<uint8_t> current(Cursor->CurrentRecord->Data(),
                                               Cursor->CurrentRecord->Data() + Cursor->GetRecordSize());
            std::memcpy(buffer.data() + Cursor->Descriptors[2].ValueOffset,
                        current.data() + Cursor->Descriptors[2].ValueOffset, 9);
        }
        int32_t size = 0;
        ASSERT_EQ(Cursor->OpenBlob(3, buffer.data(), size, true, false, 2), 0);
        ASSERT_EQ(Cursor->TruncateBlob(3, buffer.data(), false, 0), 0);
        ASSERT_EQ(Cursor->PutBlob(3, buffer.data(), 0, static_cast<int32_t>(row.Note.size()), row.Note.data(), false),
                  0);
        if (modify)
            Cursor->ModifyRecord(buffer.data());
        else
            Cursor->AppendRecord(buffer.data());
        Rows[id] = row;
    }

    // The model: every search word (stop words aside) is a word of the text,
    // letter case ignored; "w*" any word beginning so, stop words included.
    // Words end after 60 characters, in the text and in the search alike.
    static bool Matches(const std::string& search, const std::string& text)
    {
        static const std::set<std::string> stops = {"A",  "AN",   "AND",  "BE",   "FOR",  "HOW",   "IN",  "IS",
                                                    "IT", "OF",   "ON",   "OR",   "THAT", "THE",   "THIS", "TO",
                                                    "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
        std::set<std::string> words;
        std::string word;
        for (char c : text + " ") {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                word += c;
            } else if (!word.empty()) {
                words.insert(Upper(word).substr(0, 60));
                word.clear();
            }
        }
        std::istringstream wanted(search);
        while (wanted >> word) {
            word = Upper(word).substr(0, 60);
            if (word.back() == '*') {
                const std::string prefix = word.substr(0, word.size() - 1);
                if (std::none_of(words.begin(), words.end(),
                                 [&](const std::string& w) { return w.compare(0, prefix.size(), prefix) == 0; }))
                    return false;
            } else if (!stops.count(word) && !words.count(word)) {
                return false;
            }
        }
        return true;
    }

    std::set<int32_t> ModelIds(const std::string& search, bool note)
    {
        std::set<int32_t> ids;
        for (const auto& [id, row] : Rows)
            if (Matches(search, note ? row.Note : row.Title))
                ids.insert(id);
        return ids;
    }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
    std::unique_ptr<TDataCursor> Cursor;
    std::map<int32_t, TRow> Rows;
    int32_t NextId = 251;
    std::mt19937 Random{77};
};

struct TSearchCase {
    std::string Search;
    bool Served;
};

const TSearchCase SearchCases[] = {
    {"alpha", true},
    {"ALPHA beta", true},
    {"alp*", true},
    {"Beta* gamma", true},
    {"the alpha", true},                    // the stop word is left out
    {"omega delta gamma", true},
    {"nothing", true},
    {"the", false},                         // nothing to look up: every record
    {"and the", false},
    {"th*", false},                         // stop words begin so
    {"thes*", true},
    {std::string(70, 'x'), true},           // both words end after 60 characters
    {"", false},
};

TEST_F(TarnFiltersTextSearch, ServedAndUnservedSearchesEqualTheModelThroughChanges)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const bool note : {false, true}) {
            for (const TSearchCase& c : SearchCases) {
                const std::string text =
                    "TEXTSEARCH('" + c.Search + "' IN " + (note ? "NOTE" : "TITLE") + ")";
                SCOPED_TRACE(text);
                TFilter* filter = AddTextFilter(*Cursor, text);
                Cursor->ActivateFilter(filter);
                EXPECT_EQ(filter->OptimizeLevel != TOptimizeLevel::olNone, c.Served);
                const std::vector<int32_t> shown = ShownIds(*Cursor);
                const std::set<int32_t> expected = ModelIds(c.Search, note);
                EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), expected);
                EXPECT_EQ(EvaluatedIds(*Cursor, filter->Expression), expected);
                EXPECT_EQ(Cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
                Cursor->DropFilter(filter);
            }
        }
        // Random changes: the first half on any record, the second through
        // the served filter's view, which its bitmap follows.
        TFilter* filter = AddTextFilter(*Cursor, "TEXTSEARCH('alpha' IN NOTE)");
        for (int step = 0; step < 60; ++step) {
            if (step == 30)
                Cursor->ActivateFilter(filter);
            const int32_t count = Cursor->GetRecordCount();
            if (count == 0 || Random() % 3 == 0) {
                Write(NextId++, false);
            } else {
                ASSERT_TRUE(Cursor->SetToRecNo(1 + static_cast<int32_t>(Random() % static_cast<uint32_t>(count))));
                const int32_t id = CurrentId(*Cursor);
                if (Random() % 2) {
                    Write(id, true);
                } else {
                    Cursor->DeleteRecord();
                    Rows.erase(id);
                }
            }
            if (step >= 30) {
                const std::vector<int32_t> shown = ShownIds(*Cursor);
                ASSERT_EQ(std::set<int32_t>(shown.begin(), shown.end()), ModelIds("alpha", true));
            }
        }
        Cursor->DropFilter(filter);
    }
}

TEST_F(TarnFiltersTextSearch, AServedSearchReadsNoRecordAndCombinesWithOtherNodes)
{
    TFilter* filter = AddTextFilter(*Cursor, "TEXTSEARCH('gamma' IN NOTE)");
    // Before the first record, the activation has no record to stand on again.
    Cursor->SetToBegin();
    const int64_t before = Cursor->Table->DataFile().RecordReads;
    Cursor->ActivateFilter(filter);
    EXPECT_EQ(Cursor->Table->DataFile().RecordReads, before);
    EXPECT_EQ(Cursor->GetRecordCount(), static_cast<int32_t>(ModelIds("gamma", true).size()));
    Cursor->DropFilter(filter);

    // Under AND with an unserved node, under OR, under NOT, and a search
    // that must fail.
    struct TCase {
        std::string Filter;
        std::function<bool(int32_t, const TRow&)> Model;
    };
    const TCase cases[] = {
        {"TEXTSEARCH('gamma' IN NOTE) AND (ID > 100)",
         [](int32_t id, const TRow& row) { return Matches("gamma", row.Note) && id > 100; }},
        {"TEXTSEARCH('gamma' IN NOTE) OR TEXTSEARCH('beta*' IN TITLE)",
         [](int32_t, const TRow& row) { return Matches("gamma", row.Note) || Matches("beta*", row.Title); }},
        {"NOT TEXTSEARCH('delta' IN TITLE)", [](int32_t, const TRow& row) { return !Matches("delta", row.Title); }},
        {"TEXTSEARCH('delta' IN TITLE) = FALSE",
         [](int32_t, const TRow& row) { return !Matches("delta", row.Title); }},
        // The memo's whole text, read for an expression no index serves.
        {"NOTE LIKE '%gamma, omega%'",
         [](int32_t, const TRow& row) { return Upper(row.Note).find("GAMMA, OMEGA") != std::string::npos; }},
        {"NOTE IS NULL", [](int32_t, const TRow& row) { return row.Note.empty(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Filter);
        filter = AddTextFilter(*Cursor, c.Filter);
        Cursor->ActivateFilter(filter);
        std::set<int32_t> expected;
        for (const auto& [id, row] : Rows)
            if (c.Model(id, row))
                expected.insert(id);
        const std::vector<int32_t> shown = ShownIds(*Cursor);
        EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), expected);
        EXPECT_EQ(EvaluatedIds(*Cursor, filter->Expression), expected);
        Cursor->DropFilter(filter);
    }
}

} // namespace
} // namespace tarn::test
