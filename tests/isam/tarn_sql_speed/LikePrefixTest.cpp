// LIKE with a literal prefix, served by key ranges of an index on the column
// and then tested by the LIKE itself, accepts exactly the records that
// record-by-record evaluation accepts: for indexes of either case rule,
// descending ones, prefixes of Windows-1252 letters whose case pairs lie far
// apart (the highest character among them), wildcards after the prefix,
// characters that other pattern syntaxes treat as escapes, no prefix at all,
// and in tables with a language, whose collations decide LIKE themselves.
// The same statements through SQL give sqlite3's rows on ASCII texts.
#include "isam/tarn_filters/FilterTestSupport.h"
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/base/LocaleTable.h"
#include "isam/engine/IndexFile.h"

#include <random>

namespace tarn::test {
namespace {

using enum TEngineDataType;

// Columns holding the same text in every row: a case-sensitive index, an
// index of upper-cased keys, a descending index, an index whose key field
// alone is descending, and no index (the record-by-record form).
const char* const IndexedColumns[] = {"CS", "CI", "DS", "FD"};

TTableDefinition WordsDefinition(uint16_t language = 0, uint16_t sort = 0)
{
    TTableDefinition definition = MakeDefinition(
        {{"ID", edtInteger}, {"CS", edtString, 9}, {"CI", edtString, 9}, {"DS", edtString, 9}, {"FD", edtString, 9},
         {"PL", edtString, 9}},
        {1});
    definition.LanguageId = language;
    definition.SortId = sort;
    AddIndex(definition, "BYCS", {2});
    AddIndex(definition, "BYCI", {3});
    definition.Indexes[definition.IndexCount].CaseInsensitive = 1;
    AddIndex(definition, "BYDS", {4});
    definition.Indexes[definition.IndexCount].Descending = 1;
    AddIndex(definition, "BYFD", {5});
    definition.Indexes[definition.IndexCount].FieldDescending[0] = 1;
    return definition;
}

// Letters with both cases (ASCII, and the Windows-1252 pairs 0xFF/0x9F,
// 0xE9/0xC9 and 0x9A/0x8A), the caseless 0xDF, digits, and the characters
// "\", "[", "_" and "%" stored as plain text.
const std::string Alphabet = "aAbBcC9\\[_%\xFF\x9F\xE9\xC9\xDF\x9A\x8A";

class TarnSqlSpeedLikePrefix : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};

    // Rows of random short words over the alphabet (some null, some empty).
    std::unique_ptr<TDataCursor> Words(int32_t rows, const std::string& alphabet, uint32_t seed,
                                       uint16_t language = 0, uint16_t sort = 0)
    {
        const std::string name = "WORDS" + std::to_string(language);
        Db.Create(name, WordsDefinition(language, sort));
        {
            auto cursor = Db.Open(name, true);
            std::mt19937 random(seed);
            for (int64_t id = 1; id <= rows; ++id) {
                std::string word;
                const size_t length = random() % 6;
                while (word.size() < length)
                    word += alphabet[random() % alphabet.size()];
                const TCell cell = random() % 15 == 0 ? TCell{} : TCell{word};
                auto row = MakeRow(*cursor, {id, cell, cell, cell, cell, cell});
                cursor->AppendRecord(row.data());
            }
        }
        return Db.Open(name);
    }

    static std::set<int32_t> Shown(TDataCursor& cursor, const std::string& text)
    {
        TFilter* filter = AddTextFilter(cursor, text);
        cursor.ActivateFilter(filter);
        const std::vector<int32_t> shown = ShownIds(cursor);
        std::set<int32_t> ids(shown.begin(), shown.end());
        EXPECT_EQ(ids, EvaluatedIds(cursor, filter->Expression)) << text;
        EXPECT_EQ(cursor.GetRecordCount(), static_cast<int32_t>(shown.size())) << text;
        cursor.DropFilter(filter);
        return ids;
    }

    static int64_t RecordReads(TDataCursor& cursor) { return cursor.Table->DataFile().RecordReads; }
};

// Patterns: prefixes of either case, wildcards after and within them, the
// highest character of Windows-1252 and its upper case, characters that are
// escapes elsewhere, a prefix of more case pairs than the ranges enumerate,
// no prefix, and no wildcard at all.
const char* const Patterns[] = {
    "a%",      "A%",     "ab%",     "aB%",     "AbC%",   "abcab%",  "aBcAbC%", "a%b",    "a%b%",  "ab_",
    "a_c%",    "a_%",    "_a%",     "\\%",     "a\\%",   "[%",      "[a%",     "\xFF%",  "\x9F%", "\xFF\xFF%",
    "a\xFF%",  "\xE9%",  "\xC9\xDF%", "\x9A%", "9%",     "%",       "%a",      "",       "ab",    "AbC",
    "a%%",     "ab%c%a", "%%a%",    "a_",      "\xDF%",
};

TEST_F(TarnSqlSpeedLikePrefix, IndexRangesGiveTheRecordByRecordRows)
{
    auto cursor = Words(1500, Alphabet, 7);
    const char* const shapes[] = {"@ LIKE '$'",        "(ID > 300) AND (@ LIKE '$')", "(@ LIKE '$') AND (ID < 1200)",
                                  "(ID < 100) OR (@ LIKE '$')", "NOT (@ LIKE '$')",           "@ NOT LIKE '$'",
                                  "(@ LIKE '$') AND (PL LIKE '%b%')"};
    int served = 0;
    for (const char* pattern : Patterns)
        for (const char* shape : shapes) {
            std::string text = shape;
            text.replace(text.find('$'), 1, pattern);
            const std::set<int32_t> expected = Shown(*cursor, ReplaceColumn(text, "PL"));
            for (const char* column : IndexedColumns) {
                const std::string filterText = ReplaceColumn(text, column);
                SCOPED_TRACE(filterText);
                TFilter* filter = AddTextFilter(*cursor, filterText);
                served += filter->OptimizeLevel != TOptimizeLevel::olNone ? 1 : 0;
                cursor->DropFilter(filter);
                EXPECT_EQ(Shown(*cursor, filterText), expected);
            }
        }
    EXPECT_GT(served, 100);
}

TEST_F(TarnSqlSpeedLikePrefix, APrefixReadsOnlyTheRecordsOfItsRanges)
{
    auto cursor = Words(20000, "abcdefghij", 11);
    struct TCase {
        const char* Text;
        int64_t MaxReads;
    };
    // Five-letter words over ten letters: "abc" begins about 20 of them,
    // "ab" about 200.
    const TCase cases[] = {{"CS LIKE 'abc%'", 0},       {"CS LIKE 'ABC%'", 0},        {"CI LIKE 'aBc%'", 0},
                           {"DS LIKE 'abc%'", 0},       {"FD LIKE 'Abc%'", 0},        {"CS LIKE 'ab%c'", 400},
                           {"CS LIKE 'a_c%'", 3000},    {"CS LIKE 'abcab%'", 400},   {"CI LIKE 'ab%c%'", 400},
                           {"(ID > 5000) AND (CS LIKE 'ab_d%')", 400}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TFilter* filter = AddTextFilter(*cursor, c.Text);
        EXPECT_NE(filter->OptimizeLevel, TOptimizeLevel::olNone);
        const int64_t before = RecordReads(*cursor);
        cursor->ActivateFilter(filter);
        EXPECT_LE(RecordReads(*cursor) - before, c.MaxReads);
        const std::vector<int32_t> shown = ShownIds(*cursor);
        EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), EvaluatedIds(*cursor, filter->Expression));
        cursor->DropFilter(filter);
    }
}

// An index that keeps its texts as they are (case kept, bytes not
// inverted: CS, DS) decides a LIKE with more after its prefix, and a prefix
// of more case pairs than its ranges enumerate, on the keys of the ranges,
// handing out no record, not even from the cache; one whose keys are
// upper-cased or inverted (CI, FD) still tests the records of its ranges
// where they hold more than the answer. Rows stay those of the
// record-by-record evaluation.
TEST_F(TarnSqlSpeedLikePrefix, KeysHoldingTheTextDecideLikeWithoutRecords)
{
    auto cursor = Words(20000, "abcdefghij", 11);
    struct TCase {
        const char* Pattern;
        const char* Reading; // the columns whose records may be read
    };
    const TCase cases[] = {{"ab%c", "CI FD"},  {"aB%C", "CI FD"},  {"a_c%", "CI FD"}, {"ab_d%", "CI FD"},
                           {"abc_", "CI FD"},  {"ab%c%e", "CI FD"}, {"abcde%", "FD"},  {"AbCdE%", "FD"},
                           {"abc%", ""}};
    const char* const shapes[] = {"@ LIKE '$'", "(ID > 5000) AND (@ LIKE '$')"};
    for (const TCase& c : cases)
        for (const char* shape : shapes)
            for (const char* column : IndexedColumns) {
                std::string text = ReplaceColumn(shape, column);
                text.replace(text.find('$'), 1, c.Pattern);
                SCOPED_TRACE(text);
                TFilter* filter = AddTextFilter(*cursor, text);
                EXPECT_NE(filter->OptimizeLevel, TOptimizeLevel::olNone);
                const int64_t before = RecordReads(*cursor);
                cursor->ActivateFilter(filter);
                const int64_t reads = RecordReads(*cursor) - before;
                if (std::string(c.Reading).find(column) == std::string::npos) {
                    EXPECT_EQ(reads, 0);
                }
                const std::vector<int32_t> shown = ShownIds(*cursor);
                EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), EvaluatedIds(*cursor, filter->Expression));
                cursor->DropFilter(filter);
            }
}

// Keys decide LIKE also where texts fill their keys (a key cannot show that
// a text was cut, so those records are read), beside deleted rows, nulls,
// and with a second condition on a column without an index.
TEST_F(TarnSqlSpeedLikePrefix, KeysDecideLikeBesideFullKeysDeletedRowsAndNulls)
{
    Db.Create("FULL", WordsDefinition());
    {
        auto writer = Db.Open("FULL", true);
        std::mt19937 random(13);
        const std::string letters = "aAbBc_%\\\xFF\x9F";
        for (int64_t id = 1; id <= 3000; ++id) {
            std::string word;
            // Up to the columns' size: the longest fill their keys.
            const size_t length = random() % 10;
            while (word.size() < length)
                word += letters[random() % letters.size()];
            const TCell cell = random() % 20 == 0 ? TCell{} : TCell{word};
            auto row = MakeRow(*writer, {id, cell, cell, cell, cell, cell});
            writer->AppendRecord(row.data());
        }
        writer->SetToBegin();
        while (writer->GetNextRecord() == 0)
            if (CurrentId(*writer) % 7 == 0)
                writer->DeleteRecord();
    }
    auto cursor = Db.Open("FULL");
    ASSERT_LT(cursor->GetRecordCount(), 3000);
    const char* const shapes[] = {"@ LIKE '$'", "(@ LIKE '$') AND (PL LIKE '%b%')", "(ID < 2000) AND (@ LIKE '$')"};
    for (const char* pattern : {"a%b", "ab%", "a_%", "aa%a_", "ab%b%", "\xFF%a", "a\\%", "a%_", "aaaaaaaa_", "b%c%", "aAbBa%",
                                "AaBbAaBb%"})
        for (const char* shape : shapes) {
            std::string text = shape;
            text.replace(text.find('$'), 1, pattern);
            const std::set<int32_t> expected = Shown(*cursor, ReplaceColumn(text, "PL"));
            for (const char* column : IndexedColumns)
                EXPECT_EQ(Shown(*cursor, ReplaceColumn(text, column)), expected) << column << " " << text;
        }
}

// In a table with a language LIKE compares characters through the
// collation (accents ignored, case honoured), whose order brackets no
// prefix: Czech "ch" sorts after "h", so the texts that begin with "c" do
// not form one key range. Every index there gives the record-by-record rows.
TEST_F(TarnSqlSpeedLikePrefix, LanguagesKeepTheirOwnRule)
{
    struct TLanguage {
        uint16_t Id;
        uint16_t Sort;
    };
    for (const TLanguage language : {TLanguage{0x0405, 0}, TLanguage{0x0407, SortIdGermanPhoneBook}}) {
        SCOPED_TRACE(language.Id);
        auto cursor = Words(600, "cChHaA\xE1\xC4\xE4", 3, language.Id, language.Sort);
        for (const char* pattern : {"c%", "C%", "ch%", "h%", "a%", "\xE4%", "A\xE1%", "c_%", "ca%h"}) {
            const std::string text = std::string("@ LIKE '") + pattern + "'";
            const std::set<int32_t> expected = Shown(*cursor, ReplaceColumn(text, "PL"));
            for (const char* column : IndexedColumns)
                EXPECT_EQ(Shown(*cursor, ReplaceColumn(text, column)), expected) << column << " " << pattern;
        }
    }
}

// Through SQL, whose WHERE becomes a filter of the table's cursor, on ASCII
// texts, where sqlite3's LIKE ignores case the same way.
TEST_F(TarnSqlSpeedLikePrefix, SqlRowsEqualSqlite)
{
    sqljoins::TJoinDatabases dbs;
    const auto both = [&](const std::string& sql) {
        TLocalQueryStatement statement(dbs.Db.Directory);
        statement.Prepare(sql);
        statement.Execute();
        ASSERT_EQ(sqlite3_exec(dbs.Oracle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    both("CREATE TABLE N (ID INTEGER, NAME CHAR(10), PRIMARY KEY (ID))");
    both("CREATE INDEX BYNAME ON N (NAME)");
    std::mt19937 random(5);
    const std::string letters = "aAbBcC1\\[";
    // No empty texts: the engine stores them as NULL, sqlite3 does not.
    for (int id = 1; id <= 800; ++id) {
        std::string word;
        const size_t length = 1 + random() % 5;
        while (word.size() < length)
            word += letters[random() % letters.size()];
        both("INSERT INTO N VALUES (" + std::to_string(id) + ", " + (id % 17 == 0 ? "NULL" : "'" + word + "'") + ")");
    }
    for (const char* pattern : {"a%", "AB%", "aBc%", "ab%c", "a_b%", "\\%", "[a%", "%", "%c", "1%", "abcab%"}) {
        const std::string sql = std::string("SELECT ID FROM N WHERE NAME LIKE '") + pattern + "'";
        SCOPED_TRACE(sql);
        const sqljoins::TRows rows = dbs.Tarn(sql);
        EXPECT_EQ(rows, dbs.Sqlite(sql));
        EXPECT_EQ(dbs.Tarn(std::string("SELECT ID FROM N WHERE (ID > 100) AND (NAME LIKE '") + pattern + "')"),
                  dbs.Sqlite(std::string("SELECT ID FROM N WHERE (ID > 100) AND (NAME LIKE '") + pattern + "')"));
    }
}

} // namespace
} // namespace tarn::test
