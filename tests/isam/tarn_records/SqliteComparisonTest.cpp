// Counts, record numbers, FindKey and ranges of the engine's index trees
// against sqlite3 on the same 100,000 random rows (language 0, ASCII, where
// both order text by bytes): a non-unique name index walked and ranged with
// partial and open bounds, and a descending age index ranged from high to
// low. The engine's record ids are sqlite's `seq`, the order of insertion.
#include "isam/tarn_records/RecordsTestSupport.h"
#include "support/RunProgram.h"

#include "isam/base/ErrorCodes.h"

#include <climits>
#include <set>
#include <random>
#include <sstream>

namespace tarn::test {
namespace {

// Puts one set of random rows into an engine table and into sqlite3, and expects both to give the
// same answers. The fixture fills the table before each test and keeps the rows for the SQL
// script. A test moves the cursor, turns the engine's result into text at once and stores it
// beside an SQL query that asks the same thing. AskSqlite then runs the stored queries in a single
// sqlite3 process, and the two lists are compared position by position. Bound and search keys are
// built for the cursor's current index, so the index has to be chosen before a key is made.
constexpr int32_t Rows = 100000;

struct TRow {
    int32_t Id;
    std::string Name; // empty: null
    int32_t Age;
};

TTableDefinition PersonsTable()
{
    TTableDefinition definition = MakeDefinition(
        {{"ID", TEngineDataType::edtInteger}, {"NAME", TEngineDataType::edtString, 8}, {"AGE", TEngineDataType::edtInteger}},
        {1});
    AddIndex(definition, "BYNAME", {2});
    AddIndex(definition, "AGEDESC", {3});
    // Position 2 is AGEDESC, after the primary key's index and BYNAME. The flag has to be set
    // before the definition goes to Create.
    definition.Indexes[2].Descending = 1;
    return definition;
}

// The text goes between the apostrophes as it stands, so it must not contain one itself; the names
// made here are plain lower-case letters. An empty name turns into NULL, matching the null that
// SetUp stores for it.
std::string Sql(const std::string& text) { return text.empty() ? "NULL" : "'" + text + "'"; }

class TarnRecordsSqlite : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and googletest then skips the test body, so no test
        // runs against an empty cursor.
        ASSERT_TRUE(tavix::test::ProgramAvailable("sqlite3"))
            << "sqlite3 is missing: the test profile of scripts/install-deps installs it";
        std::mt19937 random(2024);
        std::set<int32_t> ids;
        // ID is the primary key, so a repeated number is drawn again until 100,000 distinct ones
        // exist. About one name in twenty stays null. The others have one to five letters from a
        // to f, which makes many records share a name and leaves their order to the record id.
        while (rows_.size() < static_cast<size_t>(Rows)) {
            const int32_t id = static_cast<int32_t>(random() % 10000000);
            if (!ids.insert(id).second)
                continue;
            std::string name;
            if (random() % 20 != 0) {
                name.resize(1 + random() % 5);
                for (char& c : name)
                    c = static_cast<char>('a' + random() % 6);
            }
            rows_.push_back({id, name, static_cast<int32_t>(random() % 100)});
        }
        Db.Create("PERSONS", PersonsTable(), true);
        Cursor = Db.Open("PERSONS", true, true);
        // Appending in the order of rows_ makes rows_[i] record i + 1, the same number the SQL
        // script gives it as seq.
        for (const TRow& row : rows_) {
            std::vector<uint8_t> buffer(Cursor->RecordBufferSize);
            Cursor->ClearRecordBuffer(buffer.data());
            Cursor->SetFieldValue(1, buffer.data(), false, false, &row.Id);
            Cursor->SetFieldValue(2, buffer.data(), false, false, row.Name.empty() ? nullptr : row.Name.c_str());
            Cursor->SetFieldValue(3, buffer.data(), false, false, &row.Age);
            Cursor->AppendRecord(buffer.data());
        }
    }

    // Memory tables outlive the session: the next test makes its own.
    void TearDown() override
    {
        // The cursor has to let go of the table before the table is deleted.
        Cursor.reset();
        Db.Directory.DeleteTableFiles("PERSONS", true);
    }

    // One output line per query.
    std::vector<std::string> AskSqlite(const std::vector<std::string>& queries)
    {
        std::ostringstream script;
        script << "CREATE TABLE t(seq INTEGER PRIMARY KEY, id INTEGER, name TEXT, age INTEGER);\nBEGIN;\n";
        for (size_t i = 0; i < rows_.size(); ++i)
            script << "INSERT INTO t VALUES(" << i + 1 << "," << rows_[i].Id << "," << Sql(rows_[i].Name) << ","
                   << rows_[i].Age << ");\n";
        // Both indexes end in seq, the tie-breaker the engine's keys get from the record id.
        script << "COMMIT;\nCREATE INDEX byname ON t(name, seq);\nCREATE INDEX byage ON t(age, seq);\n";
        // A query without a row gives NULL, and so does group_concat over no rows; coalesce prints
        // both as "-", the text Walk returns for an empty walk. That keeps one line per query, so
        // line i answers query i.
        for (const std::string& query : queries)
            script << "SELECT coalesce((" << query << "), '-');\n";
        tavix::test::ProgramOptions options;
        options.Input = script.str();
        // Error text joins the output, so a failed run shows its reason in the message below.
        options.MergeErrorOutput = true;
        const auto run = tavix::test::RunProgram("sqlite3", {"-batch", "-bail", ":memory:"}, options);
        EXPECT_EQ(run.ExitStatus, 0) << run.Output.substr(0, 2000);
        std::vector<std::string> lines;
        std::istringstream output(run.Output);
        for (std::string line; std::getline(output, line);)
            lines.push_back(line);
        EXPECT_EQ(lines.size(), queries.size());
        // Callers index the answers by query number. Padding a short result with empty strings
        // keeps that within bounds after a failed run.
        lines.resize(queries.size());
        return lines;
    }

    // A key of the current index for a name or an age; the record id part is
    // the lowest (or highest) one, so the key stands before (after) every
    // record of that value.
    std::vector<uint8_t> NameKey(const std::string& name, bool high)
    {
        // Clearing the buffer first leaves the fields that aren't set null. With the name "ab",
        // the low key sorts before record 1 of that name and the high key after record 100,000 of
        // it, so a range between the two includes all records named "ab".
        std::vector<uint8_t> buffer(Cursor->RecordBufferSize);
        Cursor->ClearRecordBuffer(buffer.data());
        Cursor->SetFieldValue(2, buffer.data(), false, false, name.empty() ? nullptr : name.c_str());
        TDataCursor::SetBufferRecordId(buffer.data(), high ? INT32_MAX : INT32_MIN);
        std::vector<uint8_t> key(KeyBufferSize + 8);
        Cursor->BuildKey(buffer.data(), Cursor->IndexNumber, key.data());
        return key;
    }
    std::vector<uint8_t> AgeKey(int32_t age, bool first)
    {
        // Built like NameKey, but the index runs downwards in the record id as well: INT32_MAX
        // puts the key before the records of that age and INT32_MIN puts it after them.
        std::vector<uint8_t> buffer(Cursor->RecordBufferSize);
        Cursor->ClearRecordBuffer(buffer.data());
        Cursor->SetFieldValue(3, buffer.data(), false, false, &age);
        // Descending: the highest id comes first.
        TDataCursor::SetBufferRecordId(buffer.data(), first ? INT32_MAX : INT32_MIN);
        std::vector<uint8_t> key(KeyBufferSize + 8);
        Cursor->BuildKey(buffer.data(), Cursor->IndexNumber, key.data());
        return key;
    }

    // Record ids of up to n records from the current position on.
    std::string Walk(int n, bool forward)
    {
        // Each step moves before it reads. From SetToBegin the first id is therefore record 1 of
        // the range, and after SetToRecNo(k) it is record k + 1. The walk stops early at the first
        // nonzero result, which is how the ends of a range show.
        std::string ids;
        for (int i = 0; i < n && (forward ? Cursor->GetNextRecord() : Cursor->GetPriorRecord()) == 0; ++i)
            ids += (ids.empty() ? "" : ",") + std::to_string(Cursor->CurrentRecordId);
        return ids.empty() ? "-" : ids;
    }

    // Index i holds the row with record id i + 1.
    std::vector<TRow> rows_;
    TTablesFolder Folder;
    TDatabase Db{Folder.Path(), true};
    // Declared last and so destroyed first, before the database it was opened from.
    std::unique_ptr<TDataCursor> Cursor;
};

// Letters run to g, one past those in the stored names, so some bounds and probes lie behind all
// the records.
std::string RandomName(std::mt19937& random)
{
    std::string name(1 + random() % 3, 'a');
    for (char& c : name)
        c = static_cast<char>('a' + random() % 7);
    return name;
}

TEST_F(TarnRecordsSqlite, NameRangesCountsRecordNumbersAndFindKeyAgree)
{
    std::mt19937 random(99);
    std::vector<std::string> queries, engine;
    // Queries are collected because each sqlite3 run has to load all the rows again. The answer
    // argument is evaluated before the call, while the cursor still stands where the question
    // needs it.
    const auto ask = [&](const std::string& query, const std::string& answer) {
        queries.push_back(query);
        engine.push_back(answer);
    };
    Cursor->SetIndexName("BYNAME");
    ask("SELECT COUNT(*) FROM t", std::to_string(Cursor->GetRecordCount()));
    for (int trial = 0; trial < 120; ++trial) {
        std::string low = RandomName(random), high = RandomName(random);
        if (high < low)
            std::swap(low, high);
        // A third of the ranges are open at one end, and prefix ranges take
        // every name that starts with the low bound (names are at most 5
        // letters of a-f, so the prefix then "zzzzzz" bounds them).
        const int shape = trial % 4;
        // Trials 0 to 3 give a closed range, an open start, an open end and a prefix range, and
        // then the cycle repeats, 30 trials of each.
        const bool openStart = shape == 1, openEnd = shape == 2;
        if (shape == 3)
            high = low + "zzzzzz";
        const std::string where = std::string("name IS NOT NULL") + (openStart ? "" : " AND name >= " + Sql(low)) +
                                  (openEnd ? "" : " AND name <= " + Sql(high));
        // Null names sort first in the index, so a range with an open start takes them in. SQL
        // comparisons with NULL are never true, hence the explicit IS NULL. A range with a start
        // key begins behind the nulls.
        const std::string whereAll = openStart ? (openEnd ? "1" : "(name IS NULL OR name <= " + Sql(high) + ")")
                                               : where;
        std::vector<uint8_t> start = NameKey(low, false), end = NameKey(high, true);
        Cursor->SetRange(openStart ? nullptr : start.data(), openEnd ? nullptr : end.data());
        ask("SELECT COUNT(*) FROM t WHERE " + whereAll, std::to_string(Cursor->GetRecordCount()));
        Cursor->SetToBegin();
        ask("SELECT group_concat(seq) FROM (SELECT seq FROM t WHERE " + whereAll + " ORDER BY name, seq LIMIT 15)",
            Walk(15, true));
        Cursor->SetToEnd();
        ask("SELECT group_concat(seq) FROM (SELECT seq FROM t WHERE " + whereAll +
                " ORDER BY name DESC, seq DESC LIMIT 15)",
            Walk(15, false));
        // The record number of the range's 8th record, from the counts alone.
        Cursor->SetToBegin();
        // A range with fewer than 8 records runs into its end here and sets Eof, which the query
        // mirrors with "-".
        for (int i = 0; i < 8 && Cursor->GetNextRecord() == 0; ++i) {
        }
        ask("SELECT CASE WHEN COUNT(*) >= 8 THEN 8 ELSE '-' END FROM t WHERE " + whereAll,
            Cursor->Eof ? "-" : std::to_string(Cursor->GetRecordNumber()));
        // A record by its number, from the counts alone: ORDER BY ... OFFSET.
        const int32_t count = Cursor->GetRecordCount();
        if (count > 0) {
            // The remainder is 0 to count - 1, so k is 1 to count; OFFSET counts from 0 and takes
            // k - 1. At k = count the walk below finds nothing and both sides give "-".
            const int32_t k = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(count));
            EXPECT_TRUE(Cursor->SetToRecNo(k));
            ask("SELECT seq FROM t WHERE " + whereAll + " ORDER BY name, seq LIMIT 1 OFFSET " + std::to_string(k - 1),
                std::to_string(Cursor->CurrentRecordId));
            // The walk goes on from there.
            ask("SELECT group_concat(seq) FROM (SELECT seq FROM t WHERE " + whereAll +
                    " ORDER BY name, seq LIMIT 3 OFFSET " + std::to_string(k) + ")",
                Walk(3, true));
        }
        // Numbers just outside 1 to count fail but still move the cursor to that end. From the
        // front, the next step reaches record 1, or reports the end if the range is empty.
        EXPECT_FALSE(Cursor->SetToRecNo(0));
        EXPECT_TRUE(Cursor->Bof);
        EXPECT_EQ(Cursor->GetNextRecord(), count > 0 ? 0 : TARN_EOF);
        EXPECT_FALSE(Cursor->SetToRecNo(count + 1));
        EXPECT_TRUE(Cursor->Eof);
        // The probe's record number is counted over the whole index, so the range has to go first.
        Cursor->ResetRange();

        // FindKey with a partial key: the first record at or after the name.
        const std::string probe = RandomName(random);
        std::vector<uint8_t> partial = NameKey(probe, false);
        const bool equal = Cursor->FindKey(partial.data());
        ask("SELECT seq FROM t WHERE name >= " + Sql(probe) + " ORDER BY name, seq LIMIT 1",
            Cursor->Eof ? "-" : std::to_string(Cursor->CurrentRecordId));
        // The rank is one more than the number of records before the probe, nulls included. A
        // probe of "g" lies behind all names: the cursor is at Eof and both sides give 100001.
        ask("SELECT COUNT(*) + 1 FROM t WHERE name IS NULL OR name < " + Sql(probe),
            Cursor->Eof ? std::to_string(Rows + 1) : std::to_string(Cursor->GetRecordNumber()));
        EXPECT_FALSE(equal) << "a key with the lowest record id equals no entry";
    }
    const std::vector<std::string> answers = AskSqlite(queries);
    for (size_t i = 0; i < queries.size(); ++i)
        EXPECT_EQ(engine[i], answers[i]) << queries[i];
}

TEST_F(TarnRecordsSqlite, DescendingAgeRangesRunFromHighToLow)
{
    std::mt19937 random(5);
    std::vector<std::string> queries, engine;
    const auto ask = [&](const std::string& query, const std::string& answer) {
        queries.push_back(query);
        engine.push_back(answer);
    };
    Cursor->SetIndexName("AGEDESC");
    for (int trial = 0; trial < 80; ++trial) {
        // Bounds run from -5 to 104 while ages run from 0 to 99, so some ranges reach past either
        // end or hold no record at all.
        int32_t low = static_cast<int32_t>(random() % 110) - 5, high = static_cast<int32_t>(random() % 110) - 5;
        if (high < low)
            std::swap(low, high);
        const bool openHigh = trial % 5 == 1, openLow = trial % 5 == 2;
        // The index starts at the high ages, so the high bound is the start key and the low bound
        // the end key. Leaving out the high bound opens the front of the range.
        std::vector<uint8_t> start = AgeKey(high, true), end = AgeKey(low, false);
        Cursor->SetRange(openHigh ? nullptr : start.data(), openLow ? nullptr : end.data());
        const std::string where = std::string("1") + (openHigh ? "" : " AND age <= " + std::to_string(high)) +
                                  (openLow ? "" : " AND age >= " + std::to_string(low));
        ask("SELECT COUNT(*) FROM t WHERE " + where, std::to_string(Cursor->GetRecordCount()));
        Cursor->SetToBegin();
        ask("SELECT group_concat(seq) FROM (SELECT seq FROM t WHERE " + where + " ORDER BY age DESC, seq DESC LIMIT 12)",
            Walk(12, true));
        Cursor->SetToEnd();
        ask("SELECT group_concat(seq) FROM (SELECT seq FROM t WHERE " + where + " ORDER BY age, seq LIMIT 12)",
            Walk(12, false));
        Cursor->ResetRange();
        // The record number of one random record in the whole index.
        const size_t pick = random() % rows_.size();
        // Age and record id together form the complete key of an existing entry, so FindKey has to
        // report an exact match, unlike the partial keys of the name test.
        std::vector<uint8_t> buffer(Cursor->RecordBufferSize);
        Cursor->ClearRecordBuffer(buffer.data());
        Cursor->SetFieldValue(3, buffer.data(), false, false, &rows_[pick].Age);
        TDataCursor::SetBufferRecordId(buffer.data(), static_cast<int32_t>(pick + 1));
        std::vector<uint8_t> key(KeyBufferSize + 8);
        Cursor->BuildKey(buffer.data(), Cursor->IndexNumber, key.data());
        EXPECT_TRUE(Cursor->FindKey(key.data()));
        // Records ahead of the picked one are older, or of the same age with a higher seq. If seq
        // 5, 9 and 12 share an age, 9 comes second among them, after 12.
        ask("SELECT COUNT(*) + 1 FROM t WHERE age > " + std::to_string(rows_[pick].Age) +
                " OR (age = " + std::to_string(rows_[pick].Age) + " AND seq > " + std::to_string(pick + 1) + ")",
            std::to_string(Cursor->GetRecordNumber()));
    }
    const std::vector<std::string> answers = AskSqlite(queries);
    for (size_t i = 0; i < queries.size(); ++i)
        EXPECT_EQ(engine[i], answers[i]) << queries[i];
}

} // namespace
} // namespace tarn::test
