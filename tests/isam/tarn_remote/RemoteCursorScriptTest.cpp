// One cursor script run on a local cursor and on remote cursors of the test
// server (plain and compressed links, new and old servers): every step must
// give the same answers, so the remote branches carry out what the local
// code does.
#include "isam/tarn_records/RecordsTestSupport.h"
#include "isam/tarn_remote/RemoteTestSupport.h"

#include "isam/engine/DataCursor.h"

#include <algorithm>
#include <sstream>

namespace tarn::test {
namespace {

// Turns the results of cursor operations (rows, positions, result codes) into plain text, so that
// two runs can be compared string by string. Script holds the steps and RunScript plays them in
// order on one cursor; nothing is reset in between, so the rows, index and position left by one
// step are the starting point of the next. A run on a local table gives the expected strings, and
// a run through a session on a table of the same definition must reproduce them. Table optimising
// and blob fields have shorter scripts of their own, compared in the same way.
std::string RowText(TDataCursor& cursor, const uint8_t* buffer)
{
    bool idNull = false, nameNull = false;
    int32_t id = 0;
    char name[32] = {};
    cursor.GetFieldValue(1, buffer, idNull, &id);
    cursor.GetFieldValue(2, buffer, nameNull, name);
    std::ostringstream text;
    text << (idNull ? std::string("null") : std::to_string(id)) << ":" << (nameNull ? "null" : name);
    return text.str();
}

// Added to most answers so that a step also fails when the row is right but the count, record
// number, record id or Bof/Eof flags differ between the two sides.
std::string Where(TDataCursor& cursor)
{
    std::ostringstream text;
    text << " count=" << cursor.GetRecordCount() << " no=" << cursor.GetRecordNumber()
         << " id=" << cursor.GetCurrentRecordId() << " bof=" << cursor.Bof << " eof=" << cursor.Eof;
    return text.str();
}

// Starts from wherever the cursor stands and does not rewind, so callers that want the whole table
// call SetToBegin or SetToEnd first. The first nonzero result ends the walk and goes into the
// text, so stopping for another reason than the local cursor shows up as a difference.
std::string Walk(TDataCursor& cursor, bool forward)
{
    std::vector<uint8_t> buffer(cursor.GetRecordSize());
    std::string text;
    for (;;) {
        const int16_t result = forward ? cursor.GetNextRecord(buffer.data()) : cursor.GetPriorRecord(buffer.data());
        if (result != 0)
            return text + "end " + std::to_string(result) + Where(cursor);
        text += RowText(cursor, buffer.data()) + Where(cursor) + "; ";
    }
}

// The row is printed only when the read gave 0; otherwise the buffer may hold nothing but the
// zeroes it was created with, and the result code alone is the answer.
std::string Current(TDataCursor& cursor)
{
    std::vector<uint8_t> buffer(cursor.GetRecordSize());
    const int16_t result = cursor.GetCurRecord(buffer.data());
    return std::to_string(result) + " " + (result == 0 ? RowText(cursor, buffer.data()) : "") + Where(cursor);
}

struct TStep {
    const char* Name;
    std::function<std::string(TDataCursor&)> Run;
};

// The order of the steps is part of the test. Inserting, removing or moving one changes the rows,
// index or position that later steps meet; "find exact", for example, searches by name only
// because "secondary index" selected BYNAME earlier.
const std::vector<TStep>& Script()
{
    static const std::vector<TStep> steps = {
        {"open",
         [](TDataCursor& c) {
             return std::to_string(c.GetTableFieldCount()) + " fields, " + std::to_string(c.GetRecordSize()) +
                    " bytes" + Where(c) + " index=" + c.IndexName;
         }},
        {"append",
         [](TDataCursor& c) {
             std::string text;
             // Ids come out of order, so insertion order and key order differ. ALICE appears
             // twice, giving BYNAME two equal entries, and id 7 has an empty name. Later steps
             // count on exactly these seven rows.
             const std::vector<std::pair<int32_t, std::string>> rows = {
                 {3, "CAROL"}, {1, "ALICE"}, {5, "EVE"}, {2, "BOB"}, {4, "DAVE"}, {6, "ALICE"}, {7, ""}};
             for (const auto& [id, name] : rows) {
                 std::vector<uint8_t> row = Row(c, id, name);
                 c.AppendRecord(row.data());
                 text += Where(c) + " auto=" + std::to_string(c.GetLastAutoIncValue()) + ";";
             }
             // The comma operator guarantees that the cursor is placed before Walk starts; the
             // same form is used in the steps below.
             return text;
         }},
        {"forward", [](TDataCursor& c) { return c.SetToBegin(), Walk(c, true); }},
        {"backward", [](TDataCursor& c) { return c.SetToEnd(), Walk(c, false); }},
        {"past the end", [](TDataCursor& c) { return Walk(c, true) + " | " + Current(c); }},
        {"secondary index",
         [](TDataCursor& c) { return c.SetIndexName("BYNAME"), c.IndexName + " " + Where(c) + Walk(c, true); }},
        {"record numbers",
         [](TDataCursor& c) {
             std::string text;
             // With seven rows, 1, 4 and 7 are the first, a middle and the last number, while 0
             // and 9 lie outside on either side. Current records where the cursor ends up after
             // each of them.
             for (int32_t n : {1, 4, 7, 0, 9}) {
                 c.SetToRecNo(n);
                 text += std::to_string(n) + ": " + Current(c) + "; ";
             }
             return text;
         }},
        {"find nearest",
         [](TDataCursor& c) {
             std::vector<uint8_t> probe = Row(c, 0, "CA"), out(c.GetRecordSize());
             // BYNAME is still in force here. The probe holds only "CA", and the closing 2 is the
             // length of that text. The row is printed from the out buffer, so this also checks
             // what the search hands back, not just where it leaves the cursor.
             const bool found = c.FindKey(false, probe.data(), out.data(), 0, true, 2);
             return std::to_string(found) + " " + RowText(c, out.data()) + Where(c);
         }},
        {"find exact",
         [](TDataCursor& c) {
             std::vector<uint8_t> probe = Row(c, 0, "DAVE");
             // No output buffer is passed this time, so Current has to read the row back from the
             // cursor's new position.
             const bool found = c.FindKey(false, probe.data(), nullptr, 1, false, 0);
             return std::to_string(found) + " " + Current(c);
         }},
        {"find missing",
         [](TDataCursor& c) {
             c.SetIndexName("");
             // Id 42 is beyond the appended ids 1 to 7, so the same probe is tried as an exact
             // search and then as a nearest one.
             std::vector<uint8_t> probe = Row(c, 42, "");
             const bool exact = c.FindKey(false, probe.data(), nullptr, 0, false, 0);
             // Taken before the second search, because that one may move the cursor; it records
             // where a failed exact search leaves it.
             const std::string after = Current(c);
             const bool nearest = c.FindKey(false, probe.data(), nullptr, 0, true, 0);
             return std::to_string(exact) + " " + after + " | " + std::to_string(nearest) + " " + Current(c);
         }},
        {"range",
         [](TDataCursor& c) {
             c.SetIndexName("BYNAME");
             std::vector<uint8_t> low = Row(c, 0, "ALICE"), high = Row(c, 0, "CAROL");
             // One field of each bound is used. Of the appended names, both ALICE rows, BOB and
             // CAROL lie from the low to the high bound, while DAVE and EVE lie above it.
             c.SetRange(false, low.data(), 1, high.data(), 1);
             std::string text = Where(c) + " " + Walk(c, true);
             // The range is also entered from its far end, because the backward walk has to stop
             // at the low bound just as the forward one stops at the high bound.
             c.SetToEnd();
             text += " | " + Walk(c, false);
             // The number is asked for while the range is still on, so both sides must agree on
             // how records are numbered inside a range.
             c.SetToRecNo(2);
             text += " | " + Current(c);
             // Without this the following steps would still run inside the range.
             c.ResetRange();
             return text + " | reset" + Where(c) + " " + Current(c);
         }},
        {"open range",
         [](TDataCursor& c) {
             std::vector<uint8_t> low = Row(c, 0, "DAVE");
             // A null upper bound with 0 fields leaves the range open above: from DAVE on, that
             // keeps DAVE and EVE out of the appended names.
             c.SetRange(false, low.data(), 1, nullptr, 0);
             const std::string text = Walk(c, true);
             c.ResetRange();
             return text;
         }},
        {"filter",
         [](TDataCursor& c) {
             c.SetIndexName("BYNAME");
             // Ids 1 and 2 fail the first condition and id 5, EVE, fails the second; ids 3, 4 and
             // 6 pass both. The pointer is kept because the filter is later switched off and
             // dropped individually.
             TFilter* filter = c.AddFilter(true, "ID > 2 AND NAME <> 'EVE'", nullptr, true, nullptr, nullptr, false,
                                           true, true, false, false);
             c.ActivateFilter(filter);
             // Activating a filter is followed by a fresh placement, since Walk would otherwise
             // start from the old position and could miss rows that pass.
             c.SetToBegin();
             std::string text = Where(c) + " " + Walk(c, true);
             c.SetToEnd();
             text += " | " + Walk(c, false);
             std::vector<uint8_t> probe = Row(c, 0, "DAVE");
             text += " | find " + std::to_string(c.FindKey(false, probe.data(), nullptr, 1, true, 0)) + Where(c);
             // Switching off and dropping are checked apart: the walk that follows runs with the
             // filter still added but inactive, and only then is it dropped.
             c.DeactivateFilter(filter);
             c.SetToBegin();
             text += " | off" + Where(c) + " " + Walk(c, true);
             c.DropFilter(filter);
             TFilter* second = c.AddFilter(true, "ID < 3 OR NAME IS NULL", nullptr, true, nullptr, nullptr, false,
                                           true, true, false, false);
             // The second filter is switched on and removed through the calls for all filters, so
             // its own pointer is not needed. Filters.size() is printed before and after the
             // removal to show the list being emptied.
             c.ActivateAllFilters();
             c.SetToBegin();
             text += " | second " + Walk(c, true) + " filters=" + std::to_string(c.Filters.size());
             c.DropAllFilters();
             (void)second;
             c.SetToBegin();
             return text + " | none " + std::to_string(c.Filters.size()) + Where(c) + " " + Walk(c, true);
         }},
        {"bookmark",
         [](TDataCursor& c) {
             c.SetToRecNo(3);
             // The caller provides the bookmark's memory, and GetKeySize gives its size.
             std::vector<uint8_t> mark(c.GetKeySize());
             c.GetBookmark(mark.data());
             const std::string at = Current(c);
             // Moves away first; otherwise returning to the bookmark would give the same answer
             // even if SetToBookmark did nothing.
             c.SetToBegin();
             const bool found = c.SetToBookmark(mark.data(), false);
             return at + " | " + std::to_string(found) + " " + Current(c);
         }},
        {"clone",
         [](TDataCursor& c) {
             c.SetIndexName("BYNAME");
             c.SetToRecNo(3);
             std::unique_ptr<TDataCursor> clone = c.CloneCursor();
             std::string text = clone->IndexName + " " + Current(*clone) + " | " + Walk(*clone, true);
             clone->SetToBegin();
             // Read after the clone has walked to its end and been set to its beginning. If the
             // two shared a position, the source would no longer stand on record 3.
             text += " | source " + Current(c);
             clone.reset();
             return text;
         }},
        {"blocks and copies",
         [](TDataCursor& c) {
             c.SetIndexName("");
             c.SetToBegin();
             std::vector<uint8_t> block(static_cast<size_t>(c.GetRecordSize()) * 10);
             int32_t count = 3;
             // count goes in as the number of records wanted and is used afterwards as the number
             // delivered. Records lie back to back in the block, so record i starts at i times
             // GetRecordSize.
             const int16_t first = c.ReadRecordBlock(count, block.data());
             std::string text = std::to_string(first) + " " + std::to_string(count);
             for (int32_t i = 0; i < count; ++i)
                 text += " " + RowText(c, block.data() + static_cast<size_t>(i) * c.GetRecordSize());
             // Asks for more than is left: after 3 of the 7 rows at most 4 remain. This covers a
             // partly filled block, and the loop below prints only the delivered rows.
             count = 10;
             const int16_t rest = c.ReadRecordBlock(count, block.data());
             text += " | " + std::to_string(rest) + " " + std::to_string(count) + Where(c);
             for (int32_t i = 0; i < count; ++i)
                 text += " " + RowText(c, block.data() + static_cast<size_t>(i) * c.GetRecordSize());
             c.SetToRecNo(2);
             std::vector<uint8_t> copy(c.GetRecordSize());
             const int16_t cloned = c.CloneCurRecord(copy.data());
             text += " | copy " + std::to_string(cloned) + " " + RowText(c, copy.data());
             std::unique_ptr<TDataCursor> other = c.CloneCursor();
             // The other cursor uses a different index than c, so SetToCursor has to carry the
             // position across two orders. Further down the other cursor is put at its end, where
             // it has no current row to pass on.
             other->SetIndexName("BYNAME");
             other->SetToRecNo(4);
             const int16_t moved = c.SetToCursor(*other);
             text += " | to " + std::to_string(moved) + " " + Current(c);
             other->SetToEnd();
             const int16_t toEnd = c.SetToCursor(*other);
             return text + " | to end " + std::to_string(toEnd) + " " + Current(c);
         }},
        {"modify",
         [](TDataCursor& c) {
             c.SetIndexName("");
             c.SetToRecNo(2);
             std::vector<uint8_t> buffer(c.GetRecordSize());
             c.GetCurRecord(buffer.data());
             // The record is read a second time with the flag set before ModifyRecord. The next
             // step makes the same pair of reads and ends with CancelRecord instead, so both ways
             // out of an edit are covered.
             c.GetCurRecord(buffer.data(), true);
             // The id stays 2 and only the name changes, from BOB to ZOE. Under BYNAME the row
             // must therefore move behind all the others, which the walk after the index change
             // shows.
             std::vector<uint8_t> changed = Row(c, 2, "ZOE");
             c.ModifyRecord(changed.data());
             std::string text = Current(c);
             c.SetIndexName("BYNAME");
             return text + " | " + Walk(c, true);
         }},
        {"modify then cancel",
         [](TDataCursor& c) {
             c.SetIndexName("");
             c.SetToRecNo(1);
             std::vector<uint8_t> buffer(c.GetRecordSize());
             c.GetCurRecord(buffer.data());
             c.GetCurRecord(buffer.data(), true);
             c.CancelRecord();
             return Current(c);
         }},
        {"delete",
         [](TDataCursor& c) {
             c.SetToRecNo(4);
             std::vector<uint8_t> buffer(c.GetRecordSize());
             // The buffer is filled from the current record because DeleteRecord receives its
             // contents.
             c.GetCurRecord(buffer.data());
             c.DeleteRecord(buffer.data());
             std::string text = Where(c) + " " + Walk(c, true);
             c.SetToRecNo(3);
             c.GetCurRecord(buffer.data());
             // The second deletion differs from the first by the extra true argument; Current and
             // the walk then show where the cursor stands and what is left.
             c.DeleteRecord(buffer.data(), true);
             return text + " | " + Current(c) + " | " + Walk(c, true);
         }},
        {"errors",
         [](TDataCursor& c) {
             // Id 1 survived the deletions of the previous step, so appending it again collides
             // with an existing key.
             std::vector<uint8_t> duplicate = Row(c, 1, "ALICE");
             const int appended = EngineErrorOf([&] { c.AppendRecord(duplicate.data()); });
             const int index = EngineErrorOf([&] { c.SetIndexName("NOSUCH"); });
             // The size of Filters printed at the end shows whether the failed call left an entry
             // behind.
             const int filter = EngineErrorOf([&] {
                 c.AddFilter(true, "NOSUCH > 1", nullptr, true, nullptr, nullptr, false, true, true, false, false);
             });
             // At the end there is no current record, so the deletion has nothing to work on.
             c.SetToEnd();
             const int none = EngineErrorOf([&] { c.DeleteRecord(); });
             return std::to_string(appended) + " " + std::to_string(index) + " " + std::to_string(filter) + " " +
                    std::to_string(none) + " filters=" + std::to_string(c.Filters.size()) + Where(c);
         }},
        {"close and reopen",
         [](TDataCursor& c) {
             c.CloseCursor();
             // Opened is captured before the cursor is opened again, as it would otherwise show
             // the new state.
             const std::string closed = std::to_string(c.Opened);
             c.OpenCursor();
             return closed + Where(c) + " " + Walk(c, true);
         }},
    };
    return steps;
}

std::vector<std::string> RunScript(TDataCursor& cursor)
{
    std::vector<std::string> answers;
    for (const TStep& step : Script())
        answers.push_back(std::string(step.Name) + ": " + step.Run(cursor));
    return answers;
}

std::vector<std::string> LocalAnswers()
{
    // Destruction runs in reverse order: cursor, then database, then folder, so the table is no
    // longer in use when the folder object goes. Keep the declarations in this order.
    TTablesFolder folder;
    TDatabase database(folder.Path());
    database.Create("PEOPLE", PeopleTable());
    auto cursor = database.Open("PEOPLE");
    return RunScript(*cursor);
}

// One way of reaching the test server: Version goes to the fixture, Compress to the login, and
// Name becomes part of the test's name.
struct TSide {
    const char* Name;
    int64_t Version;
    bool Compress;
};

// Holds no state. The plain TEST cases below use the same suite name without this class; the
// parameterised ones are registered with the prefix TarnRemoteSides, which keeps the two groups
// apart.
class TarnRemoteScript : public ::testing::TestWithParam<TSide> {};

TEST_P(TarnRemoteScript, AnswersAsTheLocalCursorDoes)
{
    // Declared first so that it outlives every database, session and cursor of the test.
    TEngineRunning engine;
    const std::vector<std::string> local = LocalAnswers();
    TRemoteFixture fixture(GetParam().Version);
    {
        // The table is created directly in the server's folder, in a scope of its own, so that
        // this database object is gone before the session opens the table.
        TDatabase maker(fixture.Folder.Path());
        maker.Create("PEOPLE", PeopleTable());
    }
    auto session = fixture.LoggedIn(GetParam().Compress);
    TDataDirectory& directory = session->OpenDirectory("Work", "");
    std::vector<std::string> remote;
    {
        // The inner scope ends the cursor before the server's cursor count is checked, while the
        // session that owns its directory is still alive.
        TDataCursor cursor(directory);
        cursor.SetTableName("PEOPLE");
        cursor.OpenCursor();
        remote = RunScript(cursor);
    }
    // Must stop the test on a mismatch, because the loop indexes both lists by the local size.
    // Comparing step by step lets a failure show the step's name.
    ASSERT_EQ(local.size(), remote.size());
    for (size_t i = 0; i < local.size(); ++i)
        EXPECT_EQ(local[i], remote[i]);
    // The cursor went back to the server when it was destroyed.
    EXPECT_EQ(fixture.Server.CursorCount(), 0u);
}

// Optimising through a closed exclusive cursor: the server rewrites the
// table in the index's order, as the local engine does.
std::string OptimizeAndWalk(TDataCursor& c)
{
    for (const auto& [id, name] : std::vector<std::pair<int32_t, std::string>>{{3, "C"}, {1, "A"}, {2, "B"}}) {
        std::vector<uint8_t> row = Row(c, id, name);
        c.AppendRecord(row.data());
    }
    // One of the three rows is deleted before optimising, so the physical record count printed at
    // the end tells whether its space is still in the table.
    c.SetToRecNo(2);
    std::vector<uint8_t> row(c.GetRecordSize());
    c.GetCurRecord(row.data());
    c.DeleteRecord(row.data());
    // The order matters: OptimizeTable refuses an open cursor with TARN_TABLEOPEN, as the test
    // below checks, and exclusive use is set while the cursor is closed and taken back before it
    // reopens.
    c.CloseCursor();
    c.SetExclusive(true);
    c.OptimizeTable("BYNAME", true, false);
    c.SetExclusive(false);
    c.OpenCursor();
    c.SetToBegin();
    return std::to_string(c.GetPhysicalRecordCount()) + " " + Walk(c, true);
}

TEST(TarnRemoteScript, OptimiseAnswersAsLocally)
{
    TEngineRunning engine;
    std::string local;
    {
        TTablesFolder folder;
        TDatabase database(folder.Path());
        database.Create("PEOPLE", PeopleTable());
        local = OptimizeAndWalk(*database.Open("PEOPLE"));
    }
    TRemoteFixture fixture;
    {
        TDatabase maker(fixture.Folder.Path());
        maker.Create("PEOPLE", PeopleTable());
    }
    auto session = fixture.LoggedIn();
    TDataDirectory& directory = session->OpenDirectory("Work", "");
    TDataCursor cursor(directory);
    cursor.SetTableName("PEOPLE");
    cursor.OpenCursor();
    // OptimizeAndWalk leaves the cursor open again, which the refusal checked next depends on.
    EXPECT_EQ(OptimizeAndWalk(cursor), local);
    // An open cursor is refused before anything is sent.
    const size_t before = fixture.Server.RequestCodes().size();
    EXPECT_EQ(ErrorCodeOf([&] { cursor.OptimizeTable("", true, false); }), TARN_TABLEOPEN);
    EXPECT_EQ(fixture.Server.RequestCodes().size(), before);
}

// Blob fields: servers before 31100 keep open blobs and take one request for
// each blob operation; newer servers leave open blobs to the client, which
// sends their changed contents with the record.
TTableDefinition NotesTable()
{
    return MakeDefinition(
        {{"ID", TEngineDataType::edtInteger}, {"MEMO", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}}, {1});
}

// The blob calls take the row buffer as an argument, so the same buffer has to go through
// OpenBlob, PutBlob and finally AppendRecord or ModifyRecord.
std::vector<uint8_t> NewNote(TDataCursor& c, int32_t id)
{
    std::vector<uint8_t> row(c.RecordBufferSize);
    c.InitNewRecord(row.data());
    c.SetFieldValue(1, row.data(), false, false, &id);
    return row;
}

// Reads the memo of the current record and reports the result code of each call next to the data.
// It uses its own buffer and does not move the cursor, so it can be called inside a GetNextRecord
// loop.
std::string ReadNote(TDataCursor& c)
{
    std::vector<uint8_t> row(c.RecordBufferSize);
    const int16_t current = c.GetCurRecord(row.data());
    int32_t size = 0, blobSize = 0, count = 0;
    const int16_t opened = c.OpenBlob(2, row.data(), size, false, false, 1);
    const int16_t sized = c.GetBlobSize(2, row.data(), false, blobSize);
    std::string text(64, '\0');
    const int16_t read = c.GetBlob(2, row.data(), 0, text.data(), 64, count, false);
    // Cuts the text to the bytes delivered. A negative count is raised to 0, since converting it
    // to size_t would ask for an enormous string.
    text.resize(static_cast<size_t>(std::max(count, 0)));
    std::string part(4, '\0');
    int32_t partCount = 0;
    // Starts two bytes before the end but asks for four. For "hello world" the size is 11 and the
    // offset 9, so only "ld" is left and partCount should be 2.
    const int16_t past = c.GetBlob(2, row.data(), blobSize - 2, part.data(), 4, partCount, false);
    part.resize(static_cast<size_t>(std::max(partCount, 0)));
    const int16_t freed = c.FreeBlob(2, row.data(), false);
    return std::to_string(current) + " " + std::to_string(opened) + " " + std::to_string(sized) + " size=" +
           std::to_string(blobSize) + " " + std::to_string(read) + " '" + text + "' " + std::to_string(past) + " '" +
           part + "' " + std::to_string(freed);
}

std::vector<std::string> RunBlobScript(TDataCursor& c)
{
    std::vector<std::string> answers;
    for (const auto& [id, text] : std::vector<std::pair<int32_t, std::string>>{{1, "hello world"}, {2, "tarn"}}) {
        std::vector<uint8_t> row = NewNote(c, id);
        int32_t size = 0;
        const int16_t opened = c.OpenBlob(2, row.data(), size, true, false, 2);
        // The contents are written before the record is appended, so that the row is stored
        // together with its memo.
        const int16_t put = c.PutBlob(2, row.data(), 0, static_cast<int32_t>(text.size()), text.data(), false);
        c.AppendRecord(row.data());
        answers.push_back("append " + std::to_string(opened) + " " + std::to_string(put) + Where(c));
    }
    c.SetToBegin();
    std::vector<uint8_t> row(c.RecordBufferSize);
    while (c.GetNextRecord(row.data()) == 0)
        answers.push_back("read " + ReadNote(c));
    c.SetToRecNo(1);
    c.GetCurRecord(row.data());
    c.GetCurRecord(row.data(), true);
    int32_t size = 0;
    const int16_t opened = c.OpenBlob(2, row.data(), size, true, false, 2);
    // Cutting "hello world" to 5 bytes leaves "hello", and writing " there" at offset 5 gives
    // "hello there". The old and new texts are both 11 bytes long, so the size alone would not
    // reveal a lost change; ReadNote compares the text.
    const int16_t cut = c.TruncateBlob(2, row.data(), false, 5);
    const std::string more = " there";
    const int16_t put = c.PutBlob(2, row.data(), 5, static_cast<int32_t>(more.size()), more.data(), false);
    c.ModifyRecord(row.data());
    answers.push_back("modify " + std::to_string(opened) + " " + std::to_string(cut) + " " + std::to_string(put) +
                      " | " + ReadNote(c));
    // Errors: a field that is no blob, a handle that is none.
    std::vector<uint8_t> plain(c.RecordBufferSize);
    c.GetCurRecord(plain.data());
    int32_t ignored = 0;
    // Field 1 is the integer ID, and the memo in this fresh buffer was not opened. Blob calls
    // report such errors as return codes, so they go straight into the text without EngineErrorOf.
    answers.push_back("errors " + std::to_string(c.OpenBlob(1, plain.data(), ignored, false, false, 1)) + " " +
                      std::to_string(c.FreeBlob(2, plain.data(), false)));
    c.FreeAllBlobs(true);
    return answers;
}

TEST(TarnRemoteScript, BlobsAnswerAsLocallyOnServersKeepingOpenBlobs)
{
    TEngineRunning engine;
    std::vector<std::string> local;
    {
        TTablesFolder folder;
        TDatabase database(folder.Path());
        database.Create("NOTES", NotesTable());
        local = RunBlobScript(*database.Open("NOTES"));
    }
    // 30500 is below the limit of 31100, so each blob operation here is a request to the server.
    TRemoteFixture fixture(30500);
    {
        TDatabase maker(fixture.Folder.Path());
        maker.Create("NOTES", NotesTable());
    }
    auto session = fixture.LoggedIn();
    TDataDirectory& directory = session->OpenDirectory("Work", "");
    TDataCursor cursor(directory);
    cursor.SetTableName("NOTES");
    cursor.OpenCursor();
    const std::vector<std::string> remote = RunBlobScript(cursor);
    ASSERT_EQ(local.size(), remote.size());
    for (size_t i = 0; i < local.size(); ++i)
        EXPECT_EQ(local[i], remote[i]);
}

// Reading, writing, cutting and sizing work on the client's copy: only
// opening, freeing and the record changes reach the server.
TEST(TarnRemoteScript, BlobsOfServersLeavingOpenBlobsToTheClientAnswerAsLocally)
{
    TEngineRunning engine;
    std::vector<std::string> local;
    {
        TTablesFolder folder;
        TDatabase database(folder.Path());
        database.Create("NOTES", NotesTable());
        local = RunBlobScript(*database.Open("NOTES"));
    }
    // 31100 is the first version that leaves open blobs to the client, so it tests the limit
    // itself; 32400 is run over both kinds of link.
    for (const auto& [version, compress] : std::vector<std::pair<int64_t, bool>>{{31100, false}, {32400, false},
                                                                                 {32400, true}}) {
        // All three sides share one test, so the trace tells which of them a failure belongs to.
        SCOPED_TRACE(std::to_string(version) + (compress ? " compressed" : " plain"));
        TRemoteFixture fixture(version);
        {
            TDatabase maker(fixture.Folder.Path());
            maker.Create("NOTES", NotesTable());
        }
        auto session = fixture.LoggedIn(compress);
        TDataDirectory& directory = session->OpenDirectory("Work", "");
        TDataCursor cursor(directory);
        cursor.SetTableName("NOTES");
        cursor.OpenCursor();
        const std::vector<std::string> remote = RunBlobScript(cursor);
        ASSERT_EQ(local.size(), remote.size());
        for (size_t i = 0; i < local.size(); ++i)
            EXPECT_EQ(local[i], remote[i]);
        const std::vector<int16_t> codes = fixture.Server.RequestCodes();
        // Requiring one known code keeps the loop below from passing merely because no requests
        // were logged. That loop rules out codes 65 to 68; 65, for instance, is GETBLOB, which
        // must not be sent when the client reads its own copy.
        EXPECT_NE(std::find(codes.begin(), codes.end(), 62), codes.end());
        for (const int16_t code : codes)
            EXPECT_TRUE(code < 65 || code > 68) << code;
        EXPECT_TRUE(session->Connected());
    }
}

// 31000 and 30500 lie below the version where blob handling changes and 32400 above it, with both
// link kinds among them. GoogleTest accepts only letters, digits and underscores in generated
// names and needs them to be unique, so each Name must keep to that.
INSTANTIATE_TEST_SUITE_P(TarnRemoteSides, TarnRemoteScript,
                         ::testing::Values(TSide{"Lan", 32400, false}, TSide{"Internet", 32400, true},
                                           TSide{"Server31000", 31000, false}, TSide{"Server30500", 30500, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace tarn::test
