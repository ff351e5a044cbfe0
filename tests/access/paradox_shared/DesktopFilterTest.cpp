// A filter on a dBase, FoxPro or Paradox table shows exactly the records
// that meet it, checked against a model of the rows; a condition that
// cannot be read is refused with the place where reading stopped.

#include "platform/access/bde/DbfFile.h"
#include "platform/access/bde/ParadoxFile.h"
#include "platform/access/bde/Session.h"
#include "platform/access/bde/Table.h"
#include "platform/db/DBError.h"
#include "platform/db/Field.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace tavix::access::bde;
using tavix::test::ScratchFolder;

namespace {

// Fourteen rows: ID 1..14, NAME "a1".."a14" but empty for ID 7 and 12,
// CITY "oslo" for odd IDs and "Rome" for even ones.
struct Row {
    int Id;
    // No value means a null field in the file, which the IS NULL cases rely on.
    std::optional<std::string> Name;
    std::string City;
};

// Both the files and the expected results come from these rows, so they cannot drift apart.
std::vector<Row> Model() {
    std::vector<Row> rows;
    for (int id = 1; id <= 14; ++id)
        rows.push_back({id, id == 7 || id == 12 ? std::nullopt : std::optional<std::string>("a" + std::to_string(id)),
                        id % 2 ? "oslo" : "Rome"});
    return rows;
}

// The order must match the columns that MakeDbf and MakeParadox create: ID, NAME, CITY. The number
// is passed as text.
std::vector<TDbfValue> Cells(const Row& r) { return {std::to_string(r.Id), r.Name, r.City}; }

void MakeDbf(const std::string& name, TDbfKind kind) {
    TDbfFile::Create(name, kind, {{"ID", 'N', 6, 0, false}, {"NAME", 'C', 10, 0, false}, {"CITY", 'C', 10, 0, false}},
                     1252);
    auto t = TDbfFile::Open(name, false);
    for (const Row& r : Model())
        t->Append(Cells(r));
    t->Close();
}

void MakeParadox(const std::string& name) {
    // The library's type codes: long integer 4, alpha 1.
    auto t = TParadoxFile::Create(name, {{"ID", 4, 4}, {"NAME", 1, 10}, {"CITY", 1, 10}}, 1252);
    for (const Row& r : Model())
        t->Append(Cells(r));
}

// One file format under test: the file's name and the function that builds it at a full path. Both
// tests loop over kTables, so an entry added there is covered by each.
struct Table {
    const char* file;
    std::function<void(const std::string&)> make;
};

const Table kTables[] = {
    {"CUST.DBF", [](const std::string& n) { MakeDbf(n, TDbfKind::dBase3); }},
    {"FOX.DBF", [](const std::string& n) { MakeDbf(n, TDbfKind::FoxPro); }},
    {"CUSTPX.DB", MakeParadox},
};

class ParadoxSharedDesktopFilter : public ::testing::Test {
protected:
    // Walks from the first record to the end and keeps the order met, so comparing the result with
    // a list checks order as well as content. It leaves the table at its end.
    std::vector<int> Shown(TTable& table) {
        std::vector<int> ids;
        for (table.First(); !table.Eof(); table.Next())
            ids.push_back(table.FieldByName("ID")->AsInteger());
        return ids;
    }
    ScratchFolder folder;
};

} // namespace

// Each condition is paired with a predicate over the model, and the expected IDs are computed from
// it. One open table serves all cases of a format, so each case must leave the filter switched
// off.
TEST_F(ParadoxSharedDesktopFilter, OnlyTheRecordsThatMeetTheFilterAreShown) {
    // NAME = 'a1' meets ID 1 alone, while LIKE 'a1%' and the trailing star in 'a1*' meet 1, 10,
    // 11, 13 and 14; ID 12 is left out because its name is null.
    const struct {
        const char* filter;
        std::function<bool(const Row&)> meets;
        // The two 'rome' cases differ only here: without it no row matches "Rome", with it the
        // seven even IDs do.
        bool caseInsensitive = false;
    } cases[] = {
        {"ID > 10", [](const Row& r) { return r.Id > 10; }},
        {"NAME = 'a1'", [](const Row& r) { return r.Name == "a1"; }},
        {"ID >= 3 AND ID <= 5", [](const Row& r) { return r.Id >= 3 && r.Id <= 5; }},
        {"(ID >= '2') AND (ID <= '4')", [](const Row& r) { return r.Id >= 2 && r.Id <= 4; }},
        {"ID < 3 OR NOT (ID < 13)", [](const Row& r) { return r.Id < 3 || r.Id >= 13; }},
        {"NAME IS NULL", [](const Row& r) { return !r.Name; }},
        {"(NAME IS NOT NULL ) AND (ID > 10)", [](const Row& r) { return r.Name && r.Id > 10; }},
        {"ID IN (2, 4, 99)", [](const Row& r) { return r.Id == 2 || r.Id == 4; }},
        {"NAME LIKE 'a1%'", [](const Row& r) { return r.Name && r.Name->rfind("a1", 0) == 0; }},
        {"NAME = 'a1*'", [](const Row& r) { return r.Name && r.Name->rfind("a1", 0) == 0; }},
        {"CITY = 'rome'", [](const Row&) { return false; }},
        {"CITY = 'rome'", [](const Row& r) { return r.Id % 2 == 0; }, true},
        {"[CITY] <> 'oslo' AND ID <> 2", [](const Row& r) { return r.Id % 2 == 0 && r.Id != 2; }},
    };
    for (const Table& t : kTables) {
        SCOPED_TRACE(t.file);
        t.make(folder.File(t.file));
        TSession session;
        TDatabase database(session);
        database.DatabaseName = folder.Path();
        TTable table(database);
        table.SetTableName(t.file);
        table.Open();
        // Checked before any filter is set, so a short list later on is the filter's doing and not
        // a badly built file.
        ASSERT_EQ(Shown(table).size(), 14u);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.filter);
            // Built anew for each case, so that ignoring case in one does not carry over to the
            // next.
            tavix::db::TFilterOptions options;
            if (c.caseInsensitive)
                options.Include(tavix::db::TFilterOption::foCaseInsensitive);
            table.SetFilterOptions(options);
            table.SetFilter(c.filter);
            table.SetFiltered(true);
            std::vector<int> expected;
            for (const Row& r : Model())
                if (c.meets(r))
                    expected.push_back(r.Id);
            EXPECT_EQ(Shown(table), expected);
            // Switching off must bring back all fourteen rows, which also gives the next case a
            // clean start.
            table.SetFiltered(false);
            EXPECT_EQ(Shown(table).size(), 14u);
        }
    }
}

// Tries every unreadable condition on each format, once with no filter in force and once over a
// working one, and checks after each refusal that the table still shows what it did before.
TEST_F(ParadoxSharedDesktopFilter, AConditionThatCannotBeReadIsRefusedSayingWhere) {
    // Positions count from 1. In "ID > 10ID > 10" seven characters come before the second ID,
    // hence 8; "ID >" is four long, so its missing value is at 5, just past the end. Unclosed text
    // is reported where its quote opens.
    const struct {
        const char* filter;
        const char* says;
    } cases[] = {
        {"ID > 10ID > 10", "Unknown or unexpected symbol 'ID' at position 8"},
        {"NOSUCH = 1", "Field 'NOSUCH' is not in the table at position 1"},
        {"ID >", "A value is missing at position 5"},
        {"(ID > 1", "A closing parenthesis is missing at position 8"},
        {"NAME = 'a1", "Text is not closed by a quote at position 8"},
        {"ID > 1; DROP", "Unknown or unexpected symbol ';' at position 7"},
    };
    // The refusal leaves the table open with the rows and the filter that
    // were in force: none, or an earlier condition. It reads as the user's
    // own words, without the dataset's name the window gives it.
    const struct {
        const char* before;
        // "ID > 10" leaves IDs 11 to 14, hence four.
        size_t rows;
    } states[] = {{"", 14u}, {"ID > 10", 4u}};
    for (const Table& t : kTables) {
        SCOPED_TRACE(t.file);
        t.make(folder.File(t.file));
        TSession session;
        TDatabase database(session);
        database.DatabaseName = folder.Path();
        TTable table(database);
        table.SetName("tblData");
        table.SetTableName(t.file);
        table.Open();
        for (const auto& state : states) {
            SCOPED_TRACE(state.before);
            // The switch goes off before the text changes and comes on again only if this state
            // has a condition.
            table.SetFiltered(false);
            table.SetFilter(state.before);
            table.SetFiltered(*state.before != '\0');
            for (const auto& c : cases) {
                SCOPED_TRACE(c.filter);
                // As the grid's filter command sets it: the text, then the switch.
                try {
                    // Either call may refuse: the test only asks that one of them throws before
                    // the failure below is reached.
                    table.SetFilter(c.filter);
                    table.SetFiltered(true);
                    ADD_FAILURE() << "the filter was taken";
                } catch (const tavix::db::EDatabaseError& e) {
                    // The message must begin with the expected words, so a dataset name put in
                    // front would fail; text after the position is allowed.
                    EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
                }
                ASSERT_TRUE(table.Active());
                EXPECT_EQ(Shown(table).size(), state.rows);
                // With an earlier condition, both the switch and the text must have survived. With
                // none, only the switch is checked, as the refused text may still be stored.
                if (*state.before != '\0') {
                    EXPECT_TRUE(table.Filtered());
                    EXPECT_EQ(table.Filter(), state.before);
                } else {
                    EXPECT_FALSE(table.Filtered());
                }
                // Puts the state's own text back, so the next case does not start from a refused
                // one.
                table.SetFilter(state.before);
            }
        }
        table.Close();
    }
}
