// Record-number order: tables without a primary key and index 255 walk
// their live records by record number, forwards and backwards, through
// appends (which reuse deleted slots) and deletes; the rows shown equal what
// python3's csv module makes of the rows appended minus those deleted.
#include "isam/tarn_filters/FilterTestSupport.h"

#include <fstream>
#include <map>
#include <random>

namespace tarn::test {
namespace {

using enum TEngineDataType;

// Tables are built in a fresh folder, driven through cursors, and their walks compared with
// something that does not depend on the cursor under test. The first test writes its appends and
// deletes to text files as it goes and lets python work out the rows that should be left. The next
// two compare with literal id lists, after index changes, filters and another cursor's writes. The
// last takes its answer from a second cursor with the same filter, walked in full for each check.
class TarnFiltersRecordOrder : public ::testing::Test {
protected:
    // Declared before Db, whose initializer takes the folder's path; members are built in this
    // order and destroyed in reverse, so the folder outlives the database.
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};

    // Quotes the field and doubles the quotes inside it, so that commas and quotes survive a csv
    // reader: row "1", b is written as "row ""1"", b".
    static std::string CsvField(const std::string& text)
    {
        std::string field = "\"";
        for (char c : text)
            field += c == '"' ? std::string("\"\"") : std::string(1, c);
        return field + "\"";
    }

    // The cursor must stand on a record. The text starts one byte after the field's value offset
    // and ends at the first zero byte or after StoredSize bytes, so a name without a terminator is
    // still bounded.
    static std::string NameOf(TDataCursor& cursor)
    {
        const TFieldDescriptor& field = cursor.Descriptors[1];
        const auto* text = reinterpret_cast<const char*>(cursor.CurrentRecord->Data() + field.ValueOffset + 1);
        return std::string(text, strnlen(text, field.StoredSize));
    }
};

TEST_F(TarnFiltersRecordOrder, ATableWithoutPrimaryKeyShowsWhatCsvMakesOfItsAppendsAndDeletes)
{
    Db.Create("LOOSE", MakeDefinition({{"ID", edtInteger}, {"NAME", edtString, 20}}, {}));
    auto cursor = Db.Open("LOOSE", true);
    ASSERT_TRUE(cursor->BitmapNavigation);
    // The standard fixes this generator's output for a given seed, and the raw values are used
    // with %, so the same ids are deleted on each run.
    std::mt19937 random(77);
    std::ofstream appended(Folder.File("appended.csv")), deleted(Folder.File("deleted.csv"));
    // An ordered map, so reading it back yields the ids by ascending record number, which is the
    // order written to order.txt.
    std::map<int32_t, int32_t> idOfRecord; // record number -> id
    int32_t nextId = 1;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 60; ++i) {
            const int64_t id = nextId++;
            const std::string name = "row \"" + std::to_string(id) + "\", " + std::string(1, char('a' + id % 26));
            auto row = MakeRow(*cursor, {id, name});
            cursor->AppendRecord(row.data());
            appended << id << "," << CsvField(name) << "\r\n";
        }
        // Delete about a third of what is shown, found walking in record order.
        std::vector<int32_t> doomed;
        // The ids are gathered in a complete walk before the first delete, so no delete moves the
        // cursor while the walk is under way.
        for (int32_t id : ShownIds(*cursor))
            if (random() % 3 == 0)
                doomed.push_back(id);
        for (int32_t id : doomed) {
            cursor->SetToBegin();
            // Without a key the id has to be searched from the start. The loop also ends when the
            // records run out, so the assertion after it keeps a wrong record from being deleted.
            while (cursor->GetNextRecord() == 0 && CurrentId(*cursor) != id) {
            }
            ASSERT_EQ(CurrentId(*cursor), id);
            deleted << id << "\n";
            cursor->DeleteRecord();
        }
    }
    // Closing flushes both streams; python reads these files while the stream objects still exist,
    // and would otherwise miss buffered rows.
    appended.close();
    deleted.close();

    // The record-number order of the rows that are left.
    std::vector<std::string> shown;
    cursor->SetToBegin();
    int32_t lastRecord = 0;
    while (cursor->GetNextRecord() == 0) {
        EXPECT_GT(cursor->CurrentRecord->RecordNo, lastRecord);
        lastRecord = cursor->CurrentRecord->RecordNo;
        idOfRecord[lastRecord] = CurrentId(*cursor);
        shown.push_back(std::to_string(CurrentId(*cursor)) + "\t" + NameOf(*cursor));
        // GetRecordNumber is the position among the rows shown, not RecordNo: the two part as soon
        // as an earlier record has been deleted.
        EXPECT_EQ(cursor->GetRecordNumber(), static_cast<int32_t>(shown.size()));
    }
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(shown.size()));
    // Each of the 360 ids faces a one in three chance of deletion in its own round and every later
    // one, which leaves about 60 * (2/3 + 4/9 + ... ) = 109 on average. Deletes without effect
    // would leave 360 and fail here.
    EXPECT_LT(shown.size(), 300u);
    EXPECT_GT(shown.size(), 100u);
    std::vector<std::string> backwards;
    cursor->SetToEnd();
    while (cursor->GetPriorRecord() == 0)
        backwards.insert(backwards.begin(), std::to_string(CurrentId(*cursor)) + "\t" + NameOf(*cursor));
    EXPECT_EQ(backwards, shown);

    // python3's csv reading of the rows appended minus those deleted, in the
    // order of the record numbers they ended in.
    std::ofstream order(Folder.File("order.txt"));
    for (const auto& [record, id] : idOfRecord)
        order << id << "\n";
    order.close();
    // The order printed is the cursor's own, so this script checks which ids are left and their
    // names, not the order. A failed assert gives a nonzero exit code.
    const std::string script = "import csv,sys\n"
                               "rows={int(r[0]):r[1] for r in csv.reader(open(sys.argv[1],newline=''))}\n"
                               "gone={int(l) for l in open(sys.argv[2]) if l.strip()}\n"
                               "order=[int(l) for l in open(sys.argv[3]) if l.strip()]\n"
                               "assert set(order)==set(rows)-gone, 'shown ids differ'\n"
                               "for i in order: print(str(i)+'\\t'+rows[i])\n";
    // The temporary stream is destroyed at the end of the statement, so the script is closed on
    // disk before python starts.
    std::ofstream(Folder.File("check.py")) << script;
    const TCommandResult result =
        RunCommand("/usr/bin/python3 " + Quoted(Folder.File("check.py")) + " " + Quoted(Folder.File("appended.csv")) +
                   " " + Quoted(Folder.File("deleted.csv")) + " " + Quoted(Folder.File("order.txt")));
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    std::string expected;
    for (const std::string& line : shown)
        expected += line + "\n";
    EXPECT_EQ(result.Output, expected);
    const TCommandResult inspected = InspectTable(Folder, "LOOSE");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);

    // tarnctl dumps the same rows in record-number order, as python3's csv
    // module reads its output: the rows appended, in order, minus those
    // deleted (a table without primary key puts every new record at the end).
    cursor->CloseCursor();
    // Error output is dropped so that Output holds only the csv, and the empty standard input
    // keeps the command from waiting for a terminal.
    const TCommandResult dumped = RunCommand(Quoted(TarnCtlPath()) + " dump " + Quoted(Folder.Path()) +
                                             " LOOSE 2>/dev/null </dev/null");
    ASSERT_EQ(dumped.ExitCode, 0) << dumped.Output.substr(0, 2000);
    std::ofstream(Folder.File("dump.csv"), std::ios::binary) << dumped.Output;
    // Lists are compared, so order counts here. Ids stay strings on both sides, and as none is
    // used twice, a deleted id removes exactly one appended row.
    const std::string compare = "import csv,sys\n"
                                "appended=list(csv.reader(open(sys.argv[1],newline='')))\n"
                                "gone={l.strip() for l in open(sys.argv[2]) if l.strip()}\n"
                                "dump=list(csv.reader(open(sys.argv[3],newline='',encoding='utf-8')))\n"
                                "assert dump[0]==['ID','NAME'], dump[0]\n"
                                "want=[r for r in appended if r[0] not in gone]\n"
                                "print('same' if dump[1:]==want else 'differ')\n";
    std::ofstream(Folder.File("compare.py")) << compare;
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + Quoted(Folder.File("compare.py")) + " " +
                         Quoted(Folder.File("appended.csv")) + " " + Quoted(Folder.File("deleted.csv")) + " " +
                         Quoted(Folder.File("dump.csv")))
                  .Output,
              "same\n");
}

TEST_F(TarnFiltersRecordOrder, IndexTwoHundredFiftyFiveWalksAKeyedTableByRecordNumberWithFilters)
{
    Db.Create("KEYED", MakeDefinition({{"ID", edtInteger}, {"NAME", edtString, 20}}, {1}));
    auto cursor = Db.Open("KEYED", true);
    // Ids descending, so key order and record order differ.
    for (int64_t id = 100; id >= 1; --id) {
        auto row = MakeRow(*cursor, {id, "n" + std::to_string(id)});
        cursor->AppendRecord(row.data());
    }
    cursor->SetIndexNumber(RecordOrderIndex);
    std::vector<int32_t> expected;
    // Id 100 was appended first and id 1 last, so record order is the reverse of key order.
    for (int32_t id = 100; id >= 1; --id)
        expected.push_back(id);
    EXPECT_EQ(ShownIds(*cursor), expected);
    EXPECT_EQ(ShownIdsBackwards(*cursor), expected);

    TFilter* filter = AddTextFilter(*cursor, "(ID > 30) AND (ID <= 40)");
    cursor->ActivateFilter(filter);
    EXPECT_EQ(ShownIds(*cursor), (std::vector<int32_t>{40, 39, 38, 37, 36, 35, 34, 33, 32, 31}));
    EXPECT_EQ(cursor->GetRecordCount(), 10);
    // Appends and deletes keep the filtered view current.
    auto row = MakeRow(*cursor, {int64_t{135}, std::string("late")});
    // Id 135 lies outside the filter, so the count must stay at 10.
    cursor->AppendRecord(row.data());
    EXPECT_EQ(cursor->GetRecordCount(), 10);
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    EXPECT_EQ(CurrentId(*cursor), 40);
    cursor->DeleteRecord();
    EXPECT_EQ(cursor->GetRecordCount(), 9);
    EXPECT_EQ(ShownIds(*cursor), (std::vector<int32_t>{39, 38, 37, 36, 35, 34, 33, 32, 31}));
    cursor->DropFilter(filter);
    // 100 rows, plus id 135, minus id 40.
    EXPECT_EQ(cursor->GetRecordCount(), 100);
    // Back to key order.
    cursor->SetIndexName("");
    const std::vector<int32_t> keyed = ShownIds(*cursor);
    ASSERT_EQ(keyed.size(), 100u);
    EXPECT_EQ(keyed.front(), 1);
    EXPECT_EQ(keyed.back(), 135);
}

TEST_F(TarnFiltersRecordOrder, AnotherCursorsWritesReachTheFilteredView)
{
    Db.Create("SHARED", MakeDefinition({{"ID", edtInteger}, {"NAME", edtString, 20}}, {}));
    auto writer = Db.Open("SHARED");
    for (int64_t id = 1; id <= 50; ++id) {
        auto row = MakeRow(*writer, {id, "n"});
        writer->AppendRecord(row.data());
    }
    auto reader = Db.Open("SHARED");
    TFilter* filter = AddTextFilter(*reader, "ID > 40");
    reader->ActivateFilter(filter);
    EXPECT_EQ(ShownIds(*reader).size(), 10u);

    // The writer deletes id 45 and appends ids 60 and 5.
    writer->SetToBegin();
    while (writer->GetNextRecord() == 0 && CurrentId(*writer) != 45) {
    }
    ASSERT_EQ(CurrentId(*writer), 45);
    writer->DeleteRecord();
    // Id 5 exists already, which a table without a primary key allows. The filter hides it, while
    // 60 takes the place of 45 in the count.
    for (int64_t id : {60, 5}) {
        auto row = MakeRow(*writer, {id, "late"});
        writer->AppendRecord(row.data());
    }
    std::vector<int32_t> shown = ShownIds(*reader);
    std::sort(shown.begin(), shown.end()); // a deleted slot may be reused
    EXPECT_EQ(shown, (std::vector<int32_t>{41, 42, 43, 44, 46, 47, 48, 49, 50, 60}));
    EXPECT_EQ(reader->GetRecordCount(), 10);
}

// A walk counts its record numbers on from the last one; whatever changes
// the view under it (another cursor's flips, appends and deletes, a jump)
// must show in the next number.
TEST_F(TarnFiltersRecordOrder, RecordNumbersFollowTheViewWhileOthersChangeItMidWalk)
{
    Db.Create("WALKED", MakeDefinition({{"ID", edtInteger}, {"NAME", edtString, 20}}, {}));
    auto writer = Db.Open("WALKED");
    int64_t nextId = 1;
    // Every third name is "out", so 200 of the 300 rows start in the view; nextId goes on from 301
    // for later appends.
    for (; nextId <= 300; ++nextId) {
        auto row = MakeRow(*writer, {nextId, std::string(nextId % 3 == 0 ? "out" : "in")});
        writer->AppendRecord(row.data());
    }
    auto reader = Db.Open("WALKED");
    reader->ActivateFilter(AddTextFilter(*reader, "NAME = 'in'"));
    // A cursor of its own, because ShownIds walks the cursor it is given and would lose the
    // reader's position.
    auto oracle = Db.Open("WALKED");
    oracle->ActivateFilter(AddTextFilter(*oracle, "NAME = 'in'"));
    std::mt19937 random(21);
    // The upper bound is read on each call, so appended records can be drawn too. The number may
    // belong to a deleted record, so the callers work with whatever record the writer then stands
    // on.
    const auto anyRecord = [&] {
        return std::uniform_int_distribution<int32_t>(1, writer->GetPhysicalRecordCount())(random);
    };
    reader->SetToBegin();
    int checked = 0;
    for (int step = 0; step < 500; ++step) {
        // Of 20 picks, 0 to 3 rewrite a name, 4 appends, 5 deletes, 6 jumps, 7 to 14 step forwards
        // and 15 to 19 backwards. A 5 with 50 rows or fewer falls through to a forward step.
        const int pick = std::uniform_int_distribution<int>(0, 19)(random);
        if (pick < 4) {
            // The writer flips a record in or out of the view.
            writer->SetToRecordId(anyRecord());
            const int32_t id = CurrentId(*writer);
            auto row = MakeRow(*writer, {int64_t{id}, std::string(random() % 2 ? "in" : "out")});
            writer->ModifyRecord(row.data());
            continue;
        }
        if (pick == 4) {
            auto row = MakeRow(*writer, {nextId++, std::string("in")});
            writer->AppendRecord(row.data());
            continue;
        }
        if (pick == 5 && writer->GetRecordCount() > 50) {
            writer->SetToRecordId(anyRecord());
            writer->DeleteRecord();
            continue;
        }
        int16_t result = 0;
        if (pick == 6) {
            reader->SetToRecordId(anyRecord());
        } else {
            result = pick < 15 ? reader->GetNextRecord() : reader->GetPriorRecord();
            if (result != 0) {
                // A walk that ran off one end starts again at the opposite one; there is no
                // current row to check until the next move.
                pick < 15 ? reader->SetToBegin() : reader->SetToEnd();
                continue;
            }
        }
        if (reader->Bof || reader->Eof)
            continue;
        const std::vector<int32_t> shown = ShownIds(*oracle);
        // Appends take fresh ids and rewrites keep theirs, so an id has one position. No write
        // comes between the reader's move and this check, so its row must be in the oracle's list.
        const auto at = std::find(shown.begin(), shown.end(), CurrentId(*reader));
        ASSERT_NE(at, shown.end()) << "step " << step;
        ASSERT_EQ(reader->GetRecordNumber(), static_cast<int32_t>(at - shown.begin()) + 1) << "step " << step;
        ++checked;
    }
    // 14 of 20 picks move the reader, about 350 of 500 steps; the bound keeps the test from
    // passing with few comparisons made.
    EXPECT_GT(checked, 200);
}

} // namespace
} // namespace tarn::test
