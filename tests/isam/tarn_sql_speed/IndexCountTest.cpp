// COUNT(*) of one table whose WHERE is one condition an index answers
// exactly (a comparison, BETWEEN, a prefix compare, LIKE 'prefix%') is
// counted from the index's subtree counts, without bitmaps or record reads.
// The counts equal the records that record-by-record evaluation accepts, on
// indexes ascending, descending and with a descending key field, of either
// case rule, with nulls, empty texts and deleted records, ranges at and
// beyond the ends of the index, empty ranges, and LIKE patterns whose case
// pairs, escapes and wildcards the ranges must not get wrong; the conditions
// that need more (<>, NOT, AND, OR, IN, other LIKE patterns) keep the
// filter. Through SQL the counts are sqlite3's.
#include "isam/tarn_filters/FilterTestSupport.h"
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/DataFile.h"

#include <random>

namespace tarn::test {
namespace {

using enum TEngineDataType;

// The same integer in NA (ascending index), ND (descending index), NF (an
// index whose key field alone is descending) and NP (no index); the same
// text in CS (case-sensitive index), CI (index of upper-cased keys), DS
// (descending index) and PL (no index).
TTableDefinition CountsDefinition()
{
    TTableDefinition definition = MakeDefinition({{"ID", edtInteger},
                                                  {"NA", edtInteger},
                                                  {"ND", edtInteger},
                                                  {"NF", edtInteger},
                                                  {"NP", edtInteger},
                                                  {"CS", edtString, 9},
                                                  {"CI", edtString, 9},
                                                  {"DS", edtString, 9},
                                                  {"PL", edtString, 9}},
                                                 {1});
    AddIndex(definition, "BYNA", {2});
    AddIndex(definition, "BYND", {3});
    definition.Indexes[definition.IndexCount].Descending = 1;
    AddIndex(definition, "BYNF", {4});
    definition.Indexes[definition.IndexCount].FieldDescending[0] = 1;
    AddIndex(definition, "BYCS", {6});
    AddIndex(definition, "BYCI", {7});
    definition.Indexes[definition.IndexCount].CaseInsensitive = 1;
    AddIndex(definition, "BYDS", {8});
    definition.Indexes[definition.IndexCount].Descending = 1;
    return definition;
}

// Letters with both cases (ASCII and the Windows-1252 pairs 0xFF/0x9F and
// 0xE9/0xC9), the caseless 0xDF, a digit and "\", "_", "%" as plain text.
const std::string Alphabet = "aAbBcC9\\_%\xFF\x9F\xE9\xC9\xDF";

class TarnSqlSpeedIndexCount : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};

    // Random numbers from -50 to 50 and short words (some null, some
    // empty); every seventh record deleted afterwards.
    std::unique_ptr<TDataCursor> Table(int32_t rows)
    {
        Db.Create("COUNTS", CountsDefinition());
        {
            auto cursor = Db.Open("COUNTS", true);
            std::mt19937 random(17);
            for (int64_t id = 1; id <= rows; ++id) {
                TCell number;
                if (random() % 13 != 0)
                    number.emplace<int64_t>(static_cast<int>(random() % 101) - 50);
                std::string word;
                const size_t length = random() % 5;
                while (word.size() < length)
                    word += Alphabet[random() % Alphabet.size()];
                const TCell text = random() % 11 == 0 ? TCell{} : TCell{word};
                auto row = MakeRow(*cursor, {id, number, number, number, number, text, text, text, text});
                cursor->AppendRecord(row.data());
            }
            cursor->SetToBegin();
            for (int32_t n = 1; cursor->GetNextRecord() == 0; ++n)
                if (n % 7 == 0)
                    cursor->DeleteRecord();
        }
        return Db.Open("COUNTS");
    }
};

// "@" stands for each column of the kind; CountedOn names those whose
// index gives the count alone (a text comparison wants an index of its own
// case rule, UPPER one of upper-cased keys, LIKE either).
struct TCountCase {
    const char* Text;
    const char* CountedOn;
};

constexpr const char* Numbers = "NA ND NF";
constexpr const char* Texts = "CS DS";
constexpr const char* Prefixes = "CS CI DS";

const TCountCase NumberCases[] = {
    {"@ = 7", Numbers},          {"@ = -50", Numbers},          {"@ = 50", Numbers},
    {"@ = 51", Numbers},         {"@ = -51", Numbers},          {"@ > 40", Numbers},
    {"@ >= 50", Numbers},        {"@ > 50", Numbers},           {"@ < -49", Numbers},
    {"@ <= -50", Numbers},       {"@ < -50", Numbers},          {"@ < 100", Numbers},
    {"@ > -100", Numbers},       {"@ BETWEEN -3 AND 3", Numbers}, {"@ BETWEEN -50 AND -50", Numbers},
    {"@ BETWEEN 50 AND 90", Numbers}, {"@ BETWEEN 3 AND -3", Numbers}, {"@ BETWEEN -100 AND 100", Numbers},
    {"@ BETWEEN 60 AND 90", Numbers}, {"@ <> 7", ""},            {"NOT (@ = 7)", ""},
    {"@ NOT BETWEEN -3 AND 3", ""}, {"(@ > 3) AND (@ < 9)", ""}, {"(@ = 3) OR (@ = 9)", ""},
    {"@ IN (3, 9)", ""},
};

const TCountCase TextCases[] = {
    {"@ = 'ab'", Texts},          {"@ = 'a'", Texts},             {"@ > 'b'", Texts},
    {"@ >= ''", ""},           {"@ < 'b'", Texts},             {"@ <= 'a'", Texts},
    {"@ > '\xFF'", Texts},        {"@ < '%'", Texts},             {"@ BETWEEN 'a' AND 'c'", Texts},
    {"@ BETWEEN '' AND 'b'", ""}, {"@ BETWEEN 'c' AND 'a'", Texts}, {"UPPER(@) = 'AB'", "CI"},
    {"UPPER(@) >= 'B'", "CI"},    {"@ LIKE 'a%'", Prefixes},      {"@ LIKE 'A%'", Prefixes},
    {"@ LIKE 'ab%'", Prefixes},   {"@ LIKE 'aB%'", Prefixes},     {"@ LIKE '\xFF%'", Prefixes},
    {"@ LIKE '\x9F%'", Prefixes}, {"@ LIKE '\xE9\xDF%'", Prefixes}, {"@ LIKE '\\%'", Prefixes},
    {"@ LIKE '9%'", Prefixes},    {"@ LIKE 'abcab%'", "CI"},      {"@ LIKE 'a%%'", Prefixes},
    {"@ LIKE 'a_%'", ""},         {"@ LIKE 'a_'", ""},            {"@ LIKE 'a%b'", ""},
    {"@ LIKE '%a'", ""},          {"@ LIKE 'ab'", ""},            {"@ LIKE '%'", ""},
    {"@ LIKE '_%'", ""},          {"@ NOT LIKE 'a%'", ""},        {"NOT (@ LIKE 'a%')", ""},
    {"@ <> 'ab'", ""},
};

bool Names(const std::string& list, const std::string& column)
{
    return (" " + list + " ").find(" " + column + " ") != std::string::npos;
}

TEST_F(TarnSqlSpeedIndexCount, CountsEqualTheRecordsEvaluated)
{
    auto cursor = Table(1200);
    const uint8_t index = cursor->IndexNumber;
    const auto check = [&](const TCountCase& c, const std::vector<std::string>& columns) {
        for (const std::string& column : columns) {
            const std::string text = ReplaceColumn(c.Text, column);
            SCOPED_TRACE(text);
            TFilter* filter = AddTextFilter(*cursor, text, false, false);
            const std::set<int32_t> evaluated = EvaluatedIds(*cursor, filter->Expression);
            const int64_t reads = cursor->Table->DataFile().RecordReads;
            int32_t count = -1;
            const bool counted = cursor->CountFromIndex(filter->Expression, count);
            EXPECT_EQ(cursor->Table->DataFile().RecordReads, reads);
            EXPECT_EQ(counted, Names(c.CountedOn, column));
            if (counted) {
                EXPECT_EQ(count, static_cast<int32_t>(evaluated.size()));
            }
            // The filter's own bitmaps agree, and the count's index choice
            // leaves the cursor's index as it was.
            EXPECT_EQ(cursor->IndexNumber, index);
            cursor->ActivateFilter(filter);
            EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(evaluated.size()));
            // A cursor with an active filter is no longer counted alone.
            EXPECT_FALSE(cursor->CountFromIndex(filter->Expression, count));
            cursor->DropFilter(filter);
        }
    };
    for (const TCountCase& c : NumberCases)
        check(c, {"NA", "ND", "NF", "NP"});
    for (const TCountCase& c : TextCases)
        check(c, {"CS", "CI", "DS", "PL"});
}

// Through SQL on ASCII texts: sqlite3's counts, also after deletes, on an
// empty table, and with parameters-free constants at the index's ends; a
// LIKE prefix count reads no record.
TEST_F(TarnSqlSpeedIndexCount, SqlCountsEqualSqlite)
{
    sqljoins::TJoinDatabases dbs;
    dbs.Both("CREATE TABLE N (ID INTEGER, K INTEGER, NAME CHAR(10), PRIMARY KEY (ID))");
    dbs.Both("CREATE INDEX BYK ON N (K)");
    dbs.Both("CREATE INDEX BYNAME ON N (NAME)");
    // The engine's filters decide with two values: a null fails LIKE and
    // =, so NOT and <> take it; sqlite3 is asked for the same rows.
    struct TCondition {
        const char* Tarn;
        const char* Sqlite;
    };
    const TCondition conditions[] = {
        {"K BETWEEN 20 AND 29", nullptr},  {"K BETWEEN -5 AND 0", nullptr},    {"K BETWEEN 99 AND 200", nullptr},
        {"K BETWEEN 30 AND 20", nullptr},  {"K = 0", nullptr},                 {"K = 99", nullptr},
        {"K = 1000", nullptr},             {"K >= 90", nullptr},               {"K < 1", nullptr},
        {"K <= -1", nullptr},              {"K > 99", nullptr},                {"NAME LIKE 'a%'", nullptr},
        {"NAME LIKE 'AB%'", nullptr},      {"NAME LIKE 'aBc%'", nullptr},      {"NAME LIKE 'abcab%'", nullptr},
        {"NAME LIKE '\\%'", nullptr},      {"NAME LIKE 'a_%'", nullptr},       {"NAME LIKE 'a%b'", nullptr},
        {"NAME LIKE 'zz%'", nullptr},      {"NAME LIKE '1%'", nullptr},        {"NAME = 'ab'", nullptr},
        {"NAME >= 'b'", nullptr},          {"NAME BETWEEN 'a' AND 'b'", nullptr},
        {"(K > 10) AND (NAME LIKE 'a%')", nullptr},
        {"K <> 5", "(K <> 5) OR (K IS NULL)"},
        {"NOT (NAME LIKE 'a%')", "(NOT (NAME LIKE 'a%')) OR (NAME IS NULL)"},
        {"NAME NOT LIKE 'b%'", "(NAME NOT LIKE 'b%') OR (NAME IS NULL)"},
    };
    const auto compare = [&](const std::string& stage) {
        for (const TCondition& condition : conditions) {
            const std::string sql = std::string("SELECT COUNT(*) FROM N WHERE ") + condition.Tarn;
            SCOPED_TRACE(stage + ": " + sql);
            EXPECT_EQ(dbs.Tarn(sql), dbs.Sqlite(condition.Sqlite
                                                     ? std::string("SELECT COUNT(*) FROM N WHERE ") + condition.Sqlite
                                                     : sql));
        }
    };
    compare("empty");
    std::mt19937 random(23);
    const std::string letters = "aAbBcC1\\";
    // No empty texts: the engine stores them as NULL, sqlite3 does not.
    for (int id = 1; id <= 700; ++id) {
        std::string word;
        const size_t length = 1 + random() % 5;
        while (word.size() < length)
            word += letters[random() % letters.size()];
        const std::string k = id % 13 == 0 ? "NULL" : std::to_string(static_cast<int>(random() % 100));
        dbs.Both("INSERT INTO N VALUES (" + std::to_string(id) + ", " + k + ", " +
             (id % 17 == 0 ? "NULL" : "'" + word + "'") + ")");
    }
    compare("filled");
    dbs.Both("DELETE FROM N WHERE (ID > 200) AND (ID < 260)");
    dbs.Both("DELETE FROM N WHERE K = 25");
    compare("after deletes");

    // The count of a LIKE prefix comes from the index: no record is read.
    auto held = dbs.Db.Open("N");
    const int64_t reads = held->Table->DataFile().RecordReads;
    EXPECT_EQ(dbs.Tarn("SELECT COUNT(*) FROM N WHERE NAME LIKE 'ab%'"),
              dbs.Sqlite("SELECT COUNT(*) FROM N WHERE NAME LIKE 'ab%'"));
    EXPECT_EQ(held->Table->DataFile().RecordReads, reads);
}

} // namespace
} // namespace tarn::test
