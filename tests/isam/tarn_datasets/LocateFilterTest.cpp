// Locate and Lookup on each path (the current index, a lookup cursor on
// another index, a temporary filter), Filter and OnFilterRecord counts, and
// detail records per master: all compared with sqlite3 on the same rows.
#include "isam/tarn_datasets/DatasetsTestSupport.h"

#include "platform/db/DataSource.h"
#include "platform/sys/DateTime.h"

#include <gmock/gmock.h>

#include <set>
#include <sstream>

namespace tarn::test {
namespace {

using tavix::db::TLocateOption;
using tavix::db::TLocateOptions;
using TPath = TTarnDataSet::TLocatePath;

// Writes the same 240 generated rows to a table through the component and to sqlite, then puts the
// same question to both and compares the answers. SetUp fills both copies from one MakeRows list,
// so they cannot drift apart. The locate test turns each condition into a set of matching IDs and
// asks whether the record found is one of them, while the filter test compares counts. The master
// and detail test fills two tables of its own and gives sqlite only the detail keys.
const char* const Cities[] = {"Oslo", "Paris", "Osaka", "Lima", "*", "Zürich"};

// One row in plain values, from which SetUp writes both the record and the INSERT. Day and Hour
// stay whole numbers, so sqlite compares integers and no date format has to match.
struct TRow {
    int Id;
    std::string Name;
    std::string City; // empty: null
    int Score;
    double Amount;
    bool Flag;
    long long Big;
    int Day;   // BORN: the base date plus this many days
    int Hour;  // STAMP: BORN at this hour
    int Small;
};

// Dates are doubles counted in days, so adding 5 gives 6 January 2020 and adding 11 / 24.0 gives
// eleven o'clock.
double BaseDate() { return tavix::sys::EncodeDate(2020, 1, 1); }

// Every column but ID repeats with a period of its own, so the expected rows can be worked out
// from the ID. Row 20 is "Charlie 3" in Osaka with score 40: 20 % 6 is 2, 20 % 17 is 3 and 740 %
// 100 is 40. IDs divisible by 7 have no city.
std::vector<TRow> MakeRows()
{
    static const char* const words[] = {"Alpha", "bravo", "Charlie", "DELTA", "echo", "Foxtrot"};
    std::vector<TRow> rows;
    for (int i = 1; i <= 240; ++i)
        rows.push_back({i, std::string(words[i % 6]) + " " + std::to_string(i % 17), i % 7 == 0 ? "" : Cities[i % 6],
                        (i * 37) % 100, (i % 13) * 0.25, i % 4 == 0, 5000000000LL + (i % 9), i % 30, i % 24,
                        (i % 11) - 5});
    return rows;
}

// Makes an sqlite text literal, doubling each quote inside, so it's becomes 'it''s'. An empty text
// gives '', so the caller must write NULL itself.
std::string Sql(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

class TarnDatasetsLocate : public TDatasetsTest {
protected:
    void SetUp() override
    {
        TDatasetsTest::SetUp();
        TTarnTable& table = MakeTable("T");
        table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        table.FieldDefs().Add("NAME", TFieldType::ftString, 30);
        table.FieldDefs().Add("CITY", TFieldType::ftString, 20);
        table.FieldDefs().Add("SCORE", TFieldType::ftInteger);
        table.FieldDefs().Add("AMOUNT", TFieldType::ftFloat);
        table.FieldDefs().Add("FLAG", TFieldType::ftBoolean);
        table.FieldDefs().Add("BIG", TFieldType::ftLargeint);
        table.FieldDefs().Add("BORN", TFieldType::ftDate);
        table.FieldDefs().Add("STAMP", TFieldType::ftDateTime);
        table.FieldDefs().Add("SMALL", TFieldType::ftSmallint);
        // Only ID and NAME are indexed. The locate cases rely on this: a search on any other
        // column is expected to take the filter path.
        table.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
        table.IndexDefs().Add("BYNAME", "NAME", {});
        table.IndexDefs().Add("BYNAMECI", "NAME", {TIndexOption::ixCaseInsensitive});
        table.CreateTable();
        table.Open();
        std::ostringstream sql;
        sql << "CREATE TABLE T(ID INTEGER, NAME TEXT, CITY TEXT, SCORE INTEGER, AMOUNT REAL, FLAG INTEGER, BIG "
               "INTEGER, BORNDAY INTEGER, STAMPHOUR INTEGER, SMALL INTEGER);\nBEGIN;\n";
        for (const TRow& row : MakeRows()) {
            table.Append();
            table.FieldByName("ID")->SetAsInteger(row.Id);
            table.FieldByName("NAME")->SetAsString(row.Name);
            // An empty city is left unassigned, so the record holds null, just as the INSERT below
            // writes NULL.
            if (!row.City.empty())
                table.FieldByName("CITY")->SetAsString(row.City);
            table.FieldByName("SCORE")->SetAsInteger(row.Score);
            table.FieldByName("AMOUNT")->SetAsFloat(row.Amount);
            table.FieldByName("FLAG")->SetAsBoolean(row.Flag);
            table.FieldByName("BIG")->SetAsLargeInt(row.Big);
            table.FieldByName("BORN")->SetAsDateTime(BaseDate() + row.Day);
            table.FieldByName("STAMP")->SetAsDateTime(BaseDate() + row.Day + row.Hour / 24.0);
            table.FieldByName("SMALL")->SetAsInteger(row.Small);
            table.Post();
            sql << "INSERT INTO T VALUES(" << row.Id << "," << Sql(row.Name) << ","
                << (row.City.empty() ? std::string("NULL") : Sql(row.City)) << "," << row.Score << "," << row.Amount
                << "," << (row.Flag ? 1 : 0) << "," << row.Big << "," << row.Day << "," << row.Hour << "," << row.Small
                << ");\n";
        }
        sql << "COMMIT;\n";
        Sqlite(sql.str());
    }

    // Runs the condition in sqlite and gathers the IDs, one per output line; no match gives an
    // empty set. A set is needed because several rows can match: NAME='Charlie 3' holds for 20,
    // 122 and 224.
    std::set<int> SqliteIds(const std::string& where)
    {
        std::istringstream lines(Sqlite("SELECT ID FROM T WHERE " + where + ";"));
        std::set<int> ids;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                ids.insert(std::stoi(line));
        return ids;
    }
};

// One search and what must come of it. Values pair up with the names in Fields, which semicolons
// separate. Where states the same search for sqlite and spells out the options, with substr for a
// partial key and lower for any case.
struct TLocateCase {
    const char* Title;
    const char* Index; // the table's current index
    const char* Fields;
    std::vector<Variant> Values;
    TLocateOptions Options;
    TPath Path;
    const char* Where;
};

TEST_F(TarnDatasetsLocate, LocateAndLookupAgreeWithSqliteOnEveryPath)
{
    const TLocateOptions none;
    const TLocateOptions partial{TLocateOption::loPartialKey};
    const TLocateOptions caseless{TLocateOption::loCaseInsensitive};
    const TLocateOptions both{TLocateOption::loPartialKey, TLocateOption::loCaseInsensitive};
    // Some cases must find nothing: Paris with score 11 is row 103 alone, while score 12 occurs
    // only in rows 76 and 176, neither in Paris. With a partial key "Os*" means the prefix Os, yet
    // a lone "*" must match only the city "*"; read as an empty prefix it could stop at row 1,
    // Paris, and fail.
    const std::vector<TLocateCase> cases = {
        {"primary key", "", "ID", {Variant(57)}, none, TPath::lpCurrentIndex, "ID=57"},
        {"primary key absent", "", "ID", {Variant(999)}, none, TPath::lpCurrentIndex, "ID=999"},
        {"other index, exact", "", "NAME", {Variant("Charlie 3")}, none, TPath::lpLookupCursor, "NAME='Charlie 3'"},
        {"other index, wrong case", "", "NAME", {Variant("charlie 3")}, none, TPath::lpLookupCursor,
         "NAME='charlie 3'"},
        {"other index, any case", "", "NAME", {Variant("charlie 3")}, caseless, TPath::lpLookupCursor,
         "lower(NAME)='charlie 3'"},
        {"other index, partial", "", "NAME", {Variant("Fox")}, partial, TPath::lpLookupCursor,
         "substr(NAME,1,3)='Fox'"},
        {"other index, partial any case", "", "NAME", {Variant("delta 1")}, both, TPath::lpLookupCursor,
         "lower(substr(NAME,1,7))='delta 1'"},
        {"other index, partial absent", "", "NAME", {Variant("Golf")}, partial, TPath::lpLookupCursor,
         "substr(NAME,1,4)='Golf'"},
        {"current index on the name", "BYNAME", "NAME", {Variant("echo 5")}, none, TPath::lpCurrentIndex,
         "NAME='echo 5'"},
        {"current index, partial", "BYNAME", "NAME", {Variant("bravo 1")}, partial, TPath::lpCurrentIndex,
         "substr(NAME,1,7)='bravo 1'"},
        {"scan, text", "", "CITY", {Variant("Lima")}, none, TPath::lpFilter, "CITY='Lima'"},
        {"scan, any case", "", "CITY", {Variant("OSAKA")}, caseless, TPath::lpFilter, "lower(CITY)='osaka'"},
        {"scan, null", "", "CITY", {Variant::Null()}, none, TPath::lpFilter, "CITY IS NULL"},
        {"scan, star prefix", "", "CITY", {Variant("Os*")}, partial, TPath::lpFilter, "substr(CITY,1,2)='Os'"},
        {"scan, star alone", "", "CITY", {Variant("*")}, partial, TPath::lpFilter, "CITY='*'"},
        {"scan, star kept without partial", "", "CITY", {Variant("Os*")}, none, TPath::lpFilter, "CITY='Os*'"},
        {"scan, non-ASCII", "", "CITY", {Variant("Zürich")}, none, TPath::lpFilter, "CITY='Zürich'"},
        {"scan, integer", "", "SCORE", {Variant(74)}, none, TPath::lpFilter, "SCORE=74"},
        {"scan, float", "", "AMOUNT", {Variant(1.75)}, none, TPath::lpFilter, "AMOUNT=1.75"},
        {"scan, boolean", "", "FLAG", {Variant(true)}, none, TPath::lpFilter, "FLAG=1"},
        {"scan, large integer", "", "BIG", {Variant(5000000004LL)}, none, TPath::lpFilter, "BIG=5000000004"},
        {"scan, date", "", "BORN", {Variant::FromDate(BaseDate() + 5)}, none, TPath::lpFilter, "BORNDAY=5"},
        {"scan, date and time", "", "STAMP", {Variant::FromDate(BaseDate() + 5 + 11 / 24.0)}, none, TPath::lpFilter,
         "BORNDAY=5 AND STAMPHOUR=11"},
        {"scan, small integer", "", "SMALL", {Variant(-3)}, none, TPath::lpFilter, "SMALL=-3"},
        {"scan, two fields", "", "CITY;SCORE", {Variant("Paris"), Variant(11)}, none, TPath::lpFilter,
         "CITY='Paris' AND SCORE=11"},
        {"scan, two fields absent", "", "CITY;SCORE", {Variant("Paris"), Variant(12)}, none, TPath::lpFilter,
         "CITY='Paris' AND SCORE=12"},
    };
    TTarnTable& table = *Tables.front();
    for (const TLocateCase& c : cases) {
        SCOPED_TRACE(c.Title);
        // Set for every case, since the empty name is what brings back primary order after a case
        // that used BYNAME.
        table.SetIndexName(c.Index);
        const std::set<int> ids = SqliteIds(c.Where);
        // Starts from the far end, so a search that only went forward from the current record
        // would miss earlier matches.
        table.Last();
        const bool found = table.Locate(c.Fields, c.Values, c.Options);
        EXPECT_EQ(table.LastLocatePath(), c.Path);
        ASSERT_EQ(found, !ids.empty());
        if (found) {
            // Several rows may match and the set has no order of preference, so any matching ID is
            // accepted.
            EXPECT_TRUE(ids.count(table.FieldByName("ID")->AsInteger())) << table.FieldByName("ID")->AsInteger();
        }
        // Gives Lookup a known starting position, which the RecNo check at the end of the loop
        // depends on.
        table.First();
        // Lookup has no options: it looks for the values as they stand.
        if (!c.Options.Empty())
            continue;
        const Variant id = table.Lookup(c.Fields, c.Values, "ID");
        if (ids.empty()) {
            EXPECT_TRUE(id.IsNull());
        } else {
            ASSERT_FALSE(id.IsClear());
            EXPECT_TRUE(ids.count(id.AsInteger()));
        }
        // Lookup leaves the current record alone.
        EXPECT_TRUE(table.Bof() || table.RecNo() == 1);
    }
}

TEST_F(TarnDatasetsLocate, FilterAndOnFilterRecordCountsAgreeWithSqlite)
{
    // ByEvent adds the handler that keeps IDs divisible by 3. With a filter text as well, both
    // must accept a record, hence the AND in Where; with an empty text the handler alone decides
    // and keeps 80 of the 240 rows.
    struct TFilterCase {
        const char* Filter;
        bool ByEvent;
        const char* Where;
    };
    const std::vector<TFilterCase> cases = {
        {"SCORE > 50", false, "SCORE > 50"},
        {"CITY = 'Oslo'", false, "CITY = 'Oslo'"},
        {"(SCORE < 20) OR (CITY = 'Paris')", false, "(SCORE < 20) OR (CITY = 'Paris')"},
        {"CITY = 'Zürich'", false, "CITY = 'Zürich'"},
        {"", true, "ID % 3 = 0"},
        {"SCORE > 50", true, "SCORE > 50 AND ID % 3 = 0"},
    };
    TTarnTable& table = *Tables.front();
    for (const TFilterCase& c : cases) {
        SCOPED_TRACE(c.Filter);
        // Switched off before the text and the handler change, because the handler of the case
        // before may still be set.
        table.SetFiltered(false);
        table.SetFilter(c.Filter);
        if (c.ByEvent)
            table.SetOnFilterRecord(
                [](tavix::db::TDataSet& ds, bool& accept) { accept = ds.FieldByName("ID")->AsInteger() % 3 == 0; });
        else
            table.SetOnFilterRecord(nullptr);
        table.SetFiltered(true);
        int shown = 0;
        for (table.First(); !table.Eof(); table.Next())
            ++shown;
        EXPECT_EQ(shown, SqliteCount(c.Where));
        // Backwards as well.
        int back = 0;
        for (table.Last(); !table.Bof(); table.Prior())
            ++back;
        EXPECT_EQ(back, shown);
    }
    table.SetFiltered(false);
    table.SetOnFilterRecord(nullptr);
    int all = 0;
    for (table.First(); !table.Eof(); table.Next())
        ++all;
    EXPECT_EQ(all, 240);
    // FindFirst/FindNext use the filter without Filtered.
    table.SetFilter("SCORE = 74");
    ASSERT_TRUE(table.FindFirst());
    EXPECT_EQ(table.FieldByName("SCORE")->AsInteger(), 74);
    // A text the engine cannot parse leaves the old filter in place.
    EXPECT_EQ(EngineErrorOf([&] { table.SetFilter("SCORE >"); }), 10051);
    EXPECT_EQ(table.Filter(), "SCORE = 74");
}

TEST_F(TarnDatasetsLocate, DetailRecordsFollowTheMasterAsSqliteCountsThem)
{
    TTarnTable& master = MakeTable("MASTER");
    master.FieldDefs().Add("MID", TFieldType::ftInteger, 0, true);
    master.FieldDefs().Add("TITLE", TFieldType::ftString, 20);
    master.IndexDefs().Add("", "MID", {TIndexOption::ixPrimary});
    master.CreateTable();
    TTarnTable& detail = MakeTable("DETAIL");
    detail.FieldDefs().Add("DID", TFieldType::ftInteger, 0, true);
    detail.FieldDefs().Add("MID", TFieldType::ftInteger);
    detail.FieldDefs().Add("QTY", TFieldType::ftInteger);
    detail.IndexDefs().Add("", "DID", {TIndexOption::ixPrimary});
    detail.IndexDefs().Add("BYMASTER", "MID", {});
    detail.CreateTable();
    master.Open();
    detail.Open();
    std::ostringstream sql;
    sql << "CREATE TABLE D(DID INTEGER, MID INTEGER);\nBEGIN;\n";
    for (int m = 1; m <= 30; ++m)
        master.AppendRecord({Variant(m), Variant("m" + std::to_string(m))});
    for (int d = 1; d <= 300; ++d) {
        // Spreads the details over keys 1 to 35 while only masters 1 to 30 exist, so some details
        // belong to no master. For d = 1, 7919 % 35 is 9 and the key is 10. As 9 and 35 share no
        // factor, 35 details in a row reach each key once, which gives every key 8 or 9 of the
        // 300.
        const int mid = (d * 7919) % 35 + 1;
        detail.AppendRecord({Variant(d), Variant(mid), Variant(d % 5)});
        sql << "INSERT INTO D VALUES(" << d << "," << mid << ");\n";
    }
    sql << "COMMIT;\n";
    Sqlite(sql.str());
    // The link is set up while the detail table is closed, so opening it again starts with the
    // master's range in force.
    detail.Close();

    tavix::db::TDataSource source;
    source.SetDataSet(&master);
    detail.SetIndexName("BYMASTER");
    detail.SetMasterSource(&source);
    detail.SetMasterFields("MID");
    detail.Open();
    for (master.First(); !master.Eof(); master.Next()) {
        const int mid = master.FieldByName("MID")->AsInteger();
        int shown = 0;
        for (detail.First(); !detail.Eof(); detail.Next()) {
            // Catches strays row by row; the count after the loop then shows that no detail is
            // lacking.
            ASSERT_EQ(detail.FieldByName("MID")->AsInteger(), mid);
            ++shown;
        }
        ASSERT_EQ(shown, SqliteCount("MID = " + std::to_string(mid), "D")) << mid;
        EXPECT_EQ(detail.RecordCount(), shown);
    }
    // A new detail takes the master's value.
    master.First();
    detail.Append();
    detail.FieldByName("DID")->SetAsInteger(1000);
    EXPECT_EQ(detail.FieldByName("MID")->AsInteger(), 1);
    detail.Post();
    // The master closing lifts the range.
    master.Close();
    int all = 0;
    for (detail.First(); !detail.Eof(); detail.Next())
        ++all;
    // The 300 loaded details, those without a master included, and the one just posted.
    EXPECT_EQ(all, 301);
}

} // namespace
} // namespace tarn::test
