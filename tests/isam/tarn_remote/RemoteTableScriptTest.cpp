// One script of table work run in a local directory and through the test
// server (plain and compressed links, servers before and after the text-rule
// and blob changes): create, append with memos, walk, find and range by raw
// keys, add and drop an index, optimise with progress, restructure with the
// data-lost handler declining and then accepting, empty, rename, delete.
// Every answer, the handler calls included, must be the same.
#include "isam/tarn_remote/RemoteTestSupport.h"
#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataTable.h"

#include <cstring>
#include <sstream>

namespace tarn::test {
namespace {

// Drives one fixed sequence of table operations through a cursor and turns each step's result into
// text, so that runs over different directories can be compared answer by answer. The run against
// a local directory gives the reference, and the same sequence then goes over a session to a test
// server. Further tests replace single server replies with damaged ones, compare where the text
// rules come from, and follow a record lock between two cursors. The field numbers below count
// from one in the order of the definition, and the key, row and memo helpers all rely on that
// order.
constexpr uint16_t IdField = 1, NameField = 2, QtyField = 3, NoteField = 4;

// The primary index is on ID and the secondary BYNAME on NAME, which admits repeats. The 20
// characters of NAME fit the 32-byte buffer that RowText reads into.
TTableDefinition ItemsTable()
{
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"NAME", TEngineDataType::edtString, 20},
                                                  {"QTY", TEngineDataType::edtInteger},
                                                  {"NOTE", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}},
                                                 {1});
    AddIndex(definition, "BYNAME", {2});
    return definition;
}

// Describes the cursor's position, not its data. It is appended to most answers so that a run that
// returns the right rows but leaves the cursor elsewhere still differs.
std::string Where(TDataCursor& c)
{
    std::ostringstream text;
    text << " count=" << c.GetRecordCount() << " no=" << c.GetRecordNumber() << " id=" << c.GetCurrentRecordId()
         << " bof=" << c.Bof << " eof=" << c.Eof;
    return text.str();
}

// Gives id, name and, where the table has it, quantity, for example 8:BOB:80, with null in place
// of a missing value.
std::string RowText(TDataCursor& c, const uint8_t* row)
{
    bool null = false;
    int32_t id = 0, qty = 0;
    char name[32] = {};
    std::string text;
    c.GetFieldValue(IdField, row, null, &id);
    text += null ? "null" : std::to_string(id);
    c.GetFieldValue(NameField, row, null, name);
    text += std::string(":") + (null ? "null" : name);
    // After Restructure drops QTY the table has three fields and field 3 is the memo. Reading it
    // into an integer would be wrong, so the quantity is left out and the same row reads 8:BOB.
    if (c.FieldCount >= 4) {
        c.GetFieldValue(QtyField, row, null, &qty);
        text += ":" + (null ? std::string("null") : std::to_string(qty));
    }
    return text;
}

// Reads on from where the cursor stands and does not rewind, so the caller must position it first.
// The code that ended the loop and the final position are part of the answer. The walk moves the
// cursor, so a caller that also wants the position before it must take that in an earlier
// statement.
std::string Walk(TDataCursor& c)
{
    std::vector<uint8_t> row(c.RecordBufferSize);
    std::string text;
    for (;;) {
        const int16_t result = c.GetNextRecord(row.data());
        if (result != 0)
            return text + "end " + std::to_string(result) + Where(c);
        text += RowText(c, row.data()) + Where(c) + "; ";
    }
}

// Rereads the record the cursor is on. The row text is added only when the read succeeded, since
// otherwise the buffer holds nothing but its initial zeros.
std::string Current(TDataCursor& c)
{
    std::vector<uint8_t> row(c.RecordBufferSize);
    const int16_t result = c.GetCurRecord(row.data());
    return std::to_string(result) + " " + (result == 0 ? RowText(c, row.data()) : "") + Where(c);
}

// The key of a row's values in the current index; the record identifier of
// an index admitting duplicates padded low (or high), as a bound wants it.
std::vector<uint8_t> RawKey(TDataCursor& c, int32_t id, const std::string& name, bool high = false)
{
    std::vector<uint8_t> row(c.RecordBufferSize);
    // The row is initialised before the two values are set, so the fields not given here have a
    // defined state when the key is built.
    c.InitNewRecord(row.data());
    c.SetFieldValue(IdField, row.data(), false, false, &id);
    c.SetFieldValue(NameField, row.data(), false, false, name.c_str());
    std::vector<uint8_t> key(KeyBufferSize + 8, 0);
    // The key is built for whichever index is current, so SetIndexName has to come before this
    // call when a BYNAME key is wanted.
    c.BuildKey(row.data(), c.IndexNumber, key.data());
    const TIndexDescriptor index = c.Table->IndexFile().GetDescriptor(c.IndexNumber);
    // In an index with repeats the last four bytes of the key hold the record identifier. Zeros
    // put a bound before all entries of the same name and 0xFF bytes after them, so a range from
    // BOB low to DAN high takes in both BOB rows and DAN.
    if (!index.Unique)
        std::fill(key.begin() + index.KeyLength - 4, key.begin() + index.KeyLength, high ? 0xFF : 0x00);
    return key;
}

// State of one pass of the script. Answers is what the tests compare; Calls collects handler calls
// until a step clears it and copies them into its answer. The handlers are static functions that
// get the run back through the owner pointer, so the run must outlive the cursors it is registered
// with.
struct TRun {
    explicit TRun(TDataDirectory& directory) : Directory(directory) {}
    TDataDirectory& Directory;
    std::vector<std::string> Answers;
    std::vector<std::string> Calls;

    void Say(const std::string& step, const std::string& answer) { Answers.push_back(step + ": " + answer); }

    static void Progress(void* owner, int32_t percent)
    {
        static_cast<TRun*>(owner)->Calls.push_back("progress " + std::to_string(percent));
    }
    static void RestructureProgress(void* owner, int32_t percent)
    {
        static_cast<TRun*>(owner)->Calls.push_back("restructure " + std::to_string(percent));
    }
    // Declines the first loss when asked to, accepts the others.
    bool Decline = false;
    // The flags are written down as they arrive, before any change, so their starting values are
    // compared as well. While Decline is set the answer is to stop; otherwise both flags go back
    // untouched.
    static void Lost(void* owner, TDataLossKind kind, const std::string& text, bool& continueRun, bool& stopAsking)
    {
        TRun& run = *static_cast<TRun*>(owner);
        run.Calls.push_back("lost " + std::to_string(static_cast<int>(kind)) + " " + text + " " +
                            std::to_string(continueRun) + std::to_string(stopAsking));
        if (run.Decline)
            continueRun = false;
    }

    // Table name and exclusive mode are set before the open. The cursor keeps working on
    // Directory, so it must not outlive the run's directory.
    std::unique_ptr<TDataCursor> Open(const std::string& name = "ITEMS")
    {
        auto c = std::make_unique<TDataCursor>(Directory);
        c->SetTableName(name);
        c->SetExclusive(true);
        c->OpenCursor();
        return c;
    }

    // The memo is opened and written against the same row buffer that is then appended, so these
    // calls must share one buffer and keep this order. The answer begins with the two blob result
    // codes run together, so two zeros read 00, followed by the position after the append.
    void Append(TDataCursor& c, int32_t id, const std::string& name, int32_t qty, const std::string& note)
    {
        std::vector<uint8_t> row(c.RecordBufferSize);
        c.InitNewRecord(row.data());
        c.SetFieldValue(IdField, row.data(), false, false, &id);
        c.SetFieldValue(NameField, row.data(), false, false, name.c_str());
        c.SetFieldValue(QtyField, row.data(), false, false, &qty);
        int32_t size = 0;
        std::string answer = std::to_string(c.OpenBlob(NoteField, row.data(), size, true, false, 2));
        answer += std::to_string(
            c.PutBlob(NoteField, row.data(), 0, static_cast<int32_t>(note.size()), note.data(), false));
        c.AppendRecord(row.data());
        Say("append " + std::to_string(id), answer + Where(c));
    }

    // Fetches the current record into a buffer of its own, so a caller's walk keeps its row. The
    // open, read and free codes are all reported, and the blob is freed before the buffer goes
    // away.
    std::string Memo(TDataCursor& c)
    {
        std::vector<uint8_t> row(c.RecordBufferSize);
        c.GetCurRecord(row.data());
        int32_t size = 0, count = 0;
        const int16_t opened = c.OpenBlob(NoteField, row.data(), size, false, false, 1);
        std::string text(64, '\0');
        const int16_t read = c.GetBlob(NoteField, row.data(), 0, text.data(), 64, count, false);
        // The text is cut to the number of bytes read, so "fifth" comes back as 5 characters out
        // of 64. A negative count is raised to zero first, because converted to size_t it would
        // ask for an enormous string.
        text.resize(static_cast<size_t>(std::max(count, 0)));
        const int16_t freed = c.FreeBlob(NoteField, row.data(), false);
        return std::to_string(opened) + std::to_string(read) + std::to_string(freed) + " '" + text + "'";
    }

    // Builds the target definition for the restructure. The indexes come from ItemsTable and still
    // fit, because ID and NAME stay fields 1 and 2; NOTE moves from 4 to 3.
    TTableDefinition WithoutQty(TDataCursor& c)
    {
        TTableDefinition definition = ItemsTable();
        definition.Fields.clear();
        for (uint16_t n : {IdField, NameField, NoteField}) {
            TFieldDescriptor field{};
            // The descriptors are read from the open table rather than made afresh, so the cursor
            // must still be open here.
            c.GetFieldDescriptor(n, reinterpret_cast<uint8_t*>(&field));
            definition.Fields.push_back(field);
        }
        definition.LastAutoInc = -1;
        return definition;
    }

    // Opens a cursor of its own, so the caller must have closed any other exclusive one. The
    // definition is read while the table is open, the table is closed for the restructure, then
    // reopened to report what is now in it.
    std::string Restructure(bool decline)
    {
        auto c = Open();
        TTableDefinition definition = WithoutQty(*c);
        c->CloseCursor();
        // Cleared so that the answer holds just the handler calls of this restructure, not those
        // of the optimise or of an earlier attempt.
        Calls.clear();
        Decline = decline;
        c->SetDataLostHandler({this, &TRun::Lost});
        c->SetRestructureProgressHandler({this, &TRun::RestructureProgress});
        const TRestructureReport report = c->RestructureTable(definition, true);
        std::string text = "stopped=" + std::to_string(report.Stopped) +
                           " dropped=" + std::to_string(report.CountOf(TDataLossKind::dlkDroppedField));
        for (const std::string& call : Calls)
            text += " | " + call;
        c->OpenCursor();
        // Field count and rows show whether the table itself changed, independently of what the
        // report says.
        return text + " | fields=" + std::to_string(c->FieldCount) + " " + Walk(*c);
    }

    void Script()
    {
        {
            // This cursor lives in its own block so that it is gone before Open asks for the table
            // exclusively.
            TDataCursor c(Directory);
            c.SetTableName("ITEMS");
            c.SetExclusive(true);
            c.CreateTable(ItemsTable());
            const TDataFileHeader header = c.GetDataHeader();
            Say("create", std::to_string(Directory.TableExists("ITEMS", false)) + " fields=" +
                              std::to_string(header.FieldCount) + " size=" + std::to_string(header.RecordSize) +
                              " opened=" + std::to_string(c.Opened));
            // Creating over an existing table is expected to fail. The code is recorded, not
            // checked against a constant; what counts is that both sides give the same one.
            Say("create again", std::to_string(ErrorCodeOf([&] { c.CreateTable(ItemsTable()); })));
        }
        auto c = Open();
        Say("open", std::to_string(c->FieldCount) + Where(*c));
        // The rows are appended out of key order, so a walk in ID order (1, 2, 3, 5, 8, 9) shows
        // that the index is used. BOB appears twice to give BYNAME a repeat and to make the unique
        // index lose a row later. Each quantity is ten times the ID.
        const std::vector<std::tuple<int32_t, std::string, int32_t, std::string>> rows = {
            {5, "EVE", 50, "fifth"}, {3, "CAROL", 30, "third"}, {8, "BOB", 80, "eighth"},
            {1, "ALICE", 10, "first"}, {9, "BOB", 90, "ninth"}, {2, "DAN", 20, "second"}};
        for (const auto& [id, name, qty, note] : rows)
            Append(*c, id, name, qty, note);
        c->SetToBegin();
        Say("walk", Walk(*c));
        {
            std::string text;
            c->SetToBegin();
            std::vector<uint8_t> row(c->RecordBufferSize);
            while (c->GetNextRecord(row.data()) == 0)
                text += Memo(*c) + "; ";
            Say("memos", text);
        }
        // One identifier that exists, one that falls between 3 and 5, and one past the last. Where
        // the cursor ends up after a miss is compared too.
        for (int32_t id : {8, 4, 99}) {
            const std::vector<uint8_t> key = RawKey(*c, id, "");
            const bool found = c->FindKey(key.data());
            Say("find " + std::to_string(id), std::to_string(found) + " " + Current(*c));
        }
        c->SetIndexName("BYNAME");
        // A repeated name, a missing one that sorts between CAROL and DAN, and one after the last
        // name.
        for (const std::string name : {"BOB", "CAT", "ZED"}) {
            const std::vector<uint8_t> key = RawKey(*c, 0, name);
            const bool found = c->FindKey(key.data());
            Say("find " + name, std::to_string(found) + " " + Current(*c));
        }
        {
            // The bounds take in four entries: both BOB rows, CAROL and DAN. ALICE lies before the
            // range and EVE after it.
            const std::vector<uint8_t> low = RawKey(*c, 0, "BOB"), high = RawKey(*c, 0, "DAN", true);
            c->SetRange(low.data(), high.data());
            // Taken in its own statement because Walk moves the cursor and the operands of + may
            // be evaluated in either order.
            std::string where = Where(*c);
            Say("range", where + " " + Walk(*c));
            // Below the range's start (with entries between), inside it, and
            // past its end.
            for (const std::string name : {"ALICE", "CAT", "EVE"}) {
                const std::vector<uint8_t> key = RawKey(*c, 0, name);
                const bool found = c->FindKey(key.data());
                Say("range find " + name, std::to_string(found) + " " + Current(*c));
            }
            // Without an upper bound the range runs from BOB to the end of the index and so takes
            // in EVE as well, five entries.
            c->SetRange(low.data(), nullptr);
            where = Where(*c);
            Say("open range", where + " " + Walk(*c));
            c->ResetRange();
            Say("reset", Where(*c));
        }
        {
            TIndexDescriptor byQty;
            byQty.Name.Set("BYQTY");
            byQty.KeyFieldNumbers[0] = QtyField;
            c->AddSecondaryIndex(byQty);
            c->SetIndexName("BYQTY");
            // Index count and current index name are captured before the walk starts.
            const std::string added =
                std::to_string(c->Table->IndexFile().GetSecondaryIndexCount()) + " " + c->IndexName;
            Say("add index", added + " " + Walk(*c));
            Say("add twice", std::to_string(ErrorCodeOf([&] { c->AddSecondaryIndex(byQty); })) + " " +
                                 std::to_string(c->Table->IndexFile().GetSecondaryIndexCount()));
            // The index being deleted is the current one, so the answer also shows which index and
            // position the cursor is left with.
            c->DeleteIndex("BYQTY", true);
            Say("delete index", std::to_string(c->Table->IndexFile().GetSecondaryIndexCount()) + " '" +
                                    c->IndexName + "'" + Where(*c));
            Say("delete missing", std::to_string(ErrorCodeOf([&] { c->DeleteIndex("BYQTY", true); })));
        }
        c->FlushBuffers(true, false, true, true, true);
        c->Refresh();
        Say("flush and refresh", Where(*c));
        // The table is closed before it is optimised and opened again afterwards, so the walk
        // reads the rebuilt files.
        c->CloseCursor();
        Calls.clear();
        c->SetOptimizeProgressHandler({this, &TRun::Progress});
        c->OptimizeTable("BYNAME", true, true);
        // The progress calls become part of the answer, so the two sides must report the same
        // percentages in the same order.
        std::string calls;
        for (const std::string& call : Calls)
            calls += call + "; ";
        c->SetExclusive(true);
        c->OpenCursor();
        Say("optimise", calls + std::to_string(c->GetPhysicalRecordCount()) + " " + Walk(*c));
        c->CloseCursor();
        // Declining comes first, as accepting drops QTY and would leave the second call no such
        // field to lose.
        Say("restructure declined", Restructure(true));
        Say("restructure accepted", Restructure(false));
        // A new cursor, so it sees the restructured table and carries none of the handlers set on
        // the old one.
        c = Open();
        {
            // A unique index over repeated names: refused whole without a
            // handler; with one accepting, the repeat goes.
            TIndexDescriptor unique;
            unique.Name.Set("UNIQUENAME");
            unique.Unique = 1;
            unique.KeyFieldNumbers[0] = NameField;
            const int refused = ErrorCodeOf([&] { c->AddSecondaryIndex(unique); });
            // The index count after the refusal shows whether anything of the refused index stayed
            // behind.
            std::string text = std::to_string(refused) + " " +
                               std::to_string(c->Table->IndexFile().GetSecondaryIndexCount());
            Calls.clear();
            Decline = false;
            c->SetDataLostHandler({this, &TRun::Lost});
            c->AddSecondaryIndex(unique);
            // The handler is removed again so that the remaining steps run without one.
            c->SetDataLostHandler({});
            for (const std::string& call : Calls)
                text += " | " + call;
            c->SetIndexName("UNIQUENAME");
            text += " | " + std::to_string(c->Table->IndexFile().GetSecondaryIndexCount()) + " ";
            Say("unique index over repeats", text + Walk(*c));
        }
        c->EmptyTable();
        // Position after emptying, taken before the walk tries to read.
        const std::string emptied = Where(*c);
        Say("empty", emptied + " " + Walk(*c));
        c->CloseCursor();
        c->RenameTable("ITEMS2");
        Say("rename", std::to_string(Directory.TableExists("ITEMS", false)) +
                          std::to_string(Directory.TableExists("ITEMS2", false)));
        // The cursor is pointed at the new name before the delete. Reading the header afterwards
        // is expected to fail, and its code is compared as well.
        c->SetTableName("ITEMS2");
        c->DeleteTable();
        Say("delete", std::to_string(Directory.TableExists("ITEMS2", false)) + " " +
                          std::to_string(ErrorCodeOf([&] { c->GetDataHeader(); })));
    }
};

// The folder is declared first and so destroyed last, after the database and the run that work in
// it. The answers are returned by value and outlive all three.
std::vector<std::string> LocalAnswers()
{
    TTablesFolder folder;
    TDatabase database(folder.Path());
    TRun run(database.Directory);
    run.Script();
    return run.Answers;
}

// One server setup: Name ends up in the test's name, Version is what the server presents itself
// as, and Compress selects a compressed link.
struct TSide {
    const char* Name;
    int64_t Version;
    bool Compress;
};

class TarnRemoteTableScript : public ::testing::TestWithParam<TSide> {};

TEST_P(TarnRemoteTableScript, AnswersAsTheLocalDirectoryDoes)
{
    TEngineRunning engine;
    const std::vector<std::string> local = LocalAnswers();
    TRemoteFixture fixture(GetParam().Version);
    auto session = fixture.LoggedIn(GetParam().Compress);
    TDataDirectory& directory = session->OpenDirectory("Work", "");
    std::vector<std::string> remote;
    {
        // The run ends with this block, but its answers have been copied out for the comparison.
        TRun run(directory);
        run.Script();
        remote = run.Answers;
    }
    // A different number of answers stops the test here, since the loop below indexes both lists
    // by the local size.
    ASSERT_EQ(local.size(), remote.size());
    for (size_t i = 0; i < local.size(); ++i)
        EXPECT_EQ(local[i], remote[i]);
    // A search below the range's start goes on from the start: the range's
    // first record, not found.
    const auto below = std::find_if(local.begin(), local.end(),
                                    [](const std::string& a) { return a.rfind("range find ALICE: ", 0) == 0; });
    ASSERT_NE(below, local.end());
    // The first 0 is FindKey's result and the second is the code of the read that follows. The
    // record is the first BOB row, number 1 of the 4 in the range. This pins the local answer
    // itself, which equality of the two sides alone would not.
    EXPECT_EQ(below->rfind("range find ALICE: 0 0 8:BOB:80 count=4 no=1 ", 0), 0u) << *below;
    // All cursors of the script have been destroyed by now, so one still counted would mean that a
    // close never reached the server.
    EXPECT_EQ(fixture.Server.CursorCount(), 0u);
    const std::vector<int16_t> codes = fixture.Server.RequestCodes();
    // Equal answers alone would not show that the work went to the server, so these request codes
    // must have arrived. The damage cases further down tie some of them to calls: 45 to
    // GetDataHeader, 52 to EmptyTable, 58 to AddSecondaryIndex and 59 to DeleteIndex.
    for (int16_t code : {48, 45, 52, 53, 54, 55, 49, 58, 59, 31, 33})
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
}

// The name function makes the test names, so each Name must be unique and made of characters
// googletest accepts. The two older versions lie on either side of 30400, from which the text
// rules are asked for.
INSTANTIATE_TEST_SUITE_P(TarnRemoteSides, TarnRemoteTableScript,
                         ::testing::Values(TSide{"Lan", 32400, false}, TSide{"Internet", 32400, true},
                                           TSide{"Server30500", 30500, false}, TSide{"Server30300", 30300, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Damaged replies to the new requests: each is refused with 15002, the link
// is closed, and the cursor and the table's header copy stay as they were.
struct TTableDamage {
    const char* Name;
    // Request code whose reply is replaced. Run must make a call that sends this request.
    int16_t Code;
    // Writes the replacement. It is given the current index's key size so that the key part can
    // have exactly the right length, or deliberately not.
    std::function<void(tavix::test::TarnFrameItems&, size_t keySize)> Reply;
    std::function<void(TDataCursor&)> Run;
};

// Writes a well-formed position block, which several replies end with. With the true key size the
// block is sound, so a case that puts a bad item before it is refused for that item alone; the
// short-key case passes one byte less.
void PositionItems(tavix::test::TarnFrameItems& out, size_t keySize)
{
    for (int i = 0; i < 5; ++i)
        out.Value<int32_t>(0);
    out.Value<double>(693594.0);
    out.Value<int32_t>(0);
    const std::vector<uint8_t> key(keySize, 0);
    out.Add(key.data(), key.size());
    out.Value<uint8_t>(1);
    out.Value<uint8_t>(0);
}

TEST(TarnRemoteTableReplies, DamagedRepliesAreRefusedAndCloseTheLink)
{
    TEngineRunning engine;
    const std::vector<TTableDamage> cases = {
        {"short data header", 45, [](auto& out, size_t) { out.Add(std::vector<uint8_t>(126).data(), 126); },
         [](TDataCursor& c) {
             // This case closes the cursor itself, which is why the checks after the call ask
             // whether it is still open.
             c.CloseCursor();
             c.GetDataHeader();
         }},
        {"data header over the field limit", 45,
         [](auto& out, size_t) {
             // The header has its full size, so the field count of 2000 is what must be refused,
             // not the length.
             TDataFileHeader header;
             header.FieldCount = 2000;
             out.Add(&header, sizeof header);
         },
         [](TDataCursor& c) {
             c.CloseCursor();
             c.GetDataHeader();
         }},
        {"negative stop-word count", 120, [](auto& out, size_t) { out.template Value<int32_t>(-1); },
         [](TDataCursor& c) { c.LoadTextParams(); }},
        {"stop-word count past the reply", 120, [](auto& out, size_t) { out.template Value<int32_t>(1000000); },
         [](TDataCursor& c) { c.LoadTextParams(); }},
        {"character set over 255", 120,
         [](auto& out, size_t) {
             // A stop-word count of zero is valid and lets reading go on to the character set,
             // whose 300 bytes are the actual damage.
             out.template Value<int32_t>(0);
             out.Add(std::string(300, 'x').data(), 300);
             out.Text("");
         },
         [](TDataCursor& c) { c.LoadTextParams(); }},
        {"index number past the indexes", 59,
         [](auto& out, size_t keySize) {
             // The table has just the primary index and BYNAME, so 40 points far outside them.
             out.template Value<uint8_t>(40);
             PositionItems(out, keySize);
         },
         [](TDataCursor& c) { c.DeleteIndex("BYNAME", true); }},
        {"index number of another width", 59,
         [](auto& out, size_t keySize) {
             // The value 0 would be a valid index number; the damage is that it takes two bytes
             // where one belongs.
             out.template Value<int16_t>(0);
             PositionItems(out, keySize);
         },
         [](TDataCursor& c) { c.DeleteIndex("BYNAME", true); }},
        {"short key after a new index", 58, [](auto& out, size_t keySize) { PositionItems(out, keySize - 1); },
         [](TDataCursor& c) {
             TIndexDescriptor byQty;
             byQty.Name.Set("BYQTY");
             byQty.KeyFieldNumbers[0] = QtyField;
             c.AddSecondaryIndex(byQty);
         }},
        {"empty table without position", 52, [](auto&, size_t) {}, [](TDataCursor& c) { c.EmptyTable(); }},
        {"found flag of another width", 35,
         [](auto& out, size_t keySize) {
             out.template Value<int16_t>(1);
             PositionItems(out, keySize);
         },
         [](TDataCursor& c) {
             const std::vector<uint8_t> key(KeyBufferSize + 8, 0);
             c.FindKey(key.data());
         }},
    };
    // Each case gets its own server, folder and session, because the link ends up closed and the
    // server may already have changed the table.
    for (const TTableDamage& damage : cases) {
        SCOPED_TRACE(damage.Name);
        // The server carries each request out before its reply is damaged.
        TRemoteFixture fixture;
        {
            TDatabase maker(fixture.Folder.Path());
            maker.Create("ITEMS", ItemsTable());
        }
        auto session = fixture.LoggedIn();
        TDataDirectory& directory = session->OpenDirectory("Work", "");
        TDataCursor cursor(directory);
        cursor.SetTableName("ITEMS");
        cursor.SetExclusive(true);
        cursor.OpenCursor();
        // A copy, not a reference, so that it keeps the state before the damaged reply.
        const TIndexHeader before = cursor.Table->IndexFile().Header();
        const std::string indexName = cursor.IndexName;
        tavix::test::TarnFrameItems reply;
        damage.Reply(reply, cursor.GetKeySize());
        // Set after the cursor has been opened, so the requests of the login and the open get
        // their genuine replies and the key size is already known.
        fixture.Server.SetFault(damage.Code, tavix::test::TarnTestServer::TFault::ReplaceReply, reply.Bytes());
        EXPECT_EQ(ErrorCodeOf([&] { damage.Run(cursor); }), TARN_UNCOMPRESS);
        EXPECT_FALSE(session->Connected());
        if (cursor.Opened) {
            const TIndexHeader after = cursor.Table->IndexFile().Header();
            // The whole header is compared byte for byte, so even a single field taken over from
            // the reply before it was refused would show.
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
            EXPECT_EQ(cursor.IndexName, indexName);
            EXPECT_FALSE(cursor.TextParamsLoaded);
        }
    }
}

// The text index's rules come from servers that keep them; older servers
// are not asked and the rules stay empty.
TEST(TarnRemoteTableReplies, TextRulesComeFromServersThatKeepThem)
{
    TEngineRunning engine;
    std::vector<std::string> localWords;
    {
        TTablesFolder folder;
        TDatabase database(folder.Path());
        database.Create("ITEMS", ItemsTable());
        auto cursor = database.Open("ITEMS");
        cursor->LoadTextParams();
        localWords = cursor->StopWords;
    }
    // With an empty reference list the comparison below would pass without proving anything.
    ASSERT_FALSE(localWords.empty());
    for (const int64_t version : {32400, 30300}) {
        SCOPED_TRACE(version);
        TRemoteFixture fixture(version);
        {
            TDatabase maker(fixture.Folder.Path());
            maker.Create("ITEMS", ItemsTable());
        }
        auto session = fixture.LoggedIn();
        TDataDirectory& directory = session->OpenDirectory("Work", "");
        TDataCursor cursor(directory);
        cursor.SetTableName("ITEMS");
        cursor.OpenCursor();
        // Counted after the open, so the difference is what LoadTextParams itself sends.
        const size_t before = fixture.Server.RequestCodes().size();
        cursor.LoadTextParams();
        const std::vector<int16_t> codes = fixture.Server.RequestCodes();
        // The rules count as loaded for the older server too, although it was not asked and the
        // list stays empty.
        EXPECT_TRUE(cursor.TextParamsLoaded);
        if (version >= 30400) {
            EXPECT_EQ(cursor.StopWords, localWords);
            // One request brings all the rules. In the other branch the count must not move at
            // all.
            ASSERT_EQ(codes.size(), before + 1);
            EXPECT_EQ(codes.back(), 120);
        } else {
            EXPECT_TRUE(cursor.StopWords.empty());
            EXPECT_EQ(codes.size(), before);
        }
    }
}

// A record lock of a remote table is held by the server and marked in this
// process: a standalone lock only marks, the release goes to the server.
TEST(TarnRemoteTableReplies, RecordLockIsMarkedAndItsReleaseSent)
{
    TEngineRunning engine;
    TRemoteFixture fixture;
    {
        TDatabase maker(fixture.Folder.Path());
        maker.Create("ITEMS", ItemsTable());
        // The writer and its database close with this block, before the server opens the same
        // table.
        auto writer = maker.Open("ITEMS");
        std::vector<uint8_t> row(writer->RecordBufferSize);
        writer->InitNewRecord(row.data());
        const int32_t id = 7;
        writer->SetFieldValue(IdField, row.data(), false, false, &id);
        writer->AppendRecord(row.data());
    }
    auto session = fixture.LoggedIn();
    TDataDirectory& directory = session->OpenDirectory("Work", "");
    // Both cursors belong to one session and are not exclusive, so they can hold the table
    // together. The loop below puts both on its single record.
    TDataCursor cursor(directory), other(directory);
    std::vector<uint8_t> row;
    for (TDataCursor* c : {&cursor, &other}) {
        c->SetTableName("ITEMS");
        c->OpenCursor();
        c->SetToBegin();
        row.assign(c->RecordBufferSize, 0);
        ASSERT_EQ(c->GetNextRecord(row.data()), 0);
    }
    // With the second argument true the read also takes the lock.
    ASSERT_EQ(cursor.GetCurRecord(row.data(), true), 0);
    EXPECT_TRUE(cursor.Table->IsRecordLocked(cursor.CurrentRecordId));
    const size_t before = fixture.Server.RequestCodes().size();
    // The other cursor is refused by the mark in this process, as the unchanged request count
    // confirms. The argument 0 means the current record, which the check of LockedRecord at the
    // end shows.
    EXPECT_EQ(ErrorCodeOf([&] { other.LockRecord(0); }), TARN_RECLOCKFAILED);
    EXPECT_EQ(fixture.Server.RequestCodes().size(), before);
    cursor.UnlockRecord(0);
    EXPECT_EQ(fixture.Server.RequestCodes().back(), 42);
    EXPECT_FALSE(cursor.Table->IsRecordLocked(cursor.CurrentRecordId));
    EXPECT_EQ(cursor.LockedRecord, 0);
    other.LockRecord(0);
    EXPECT_EQ(other.LockedRecord, other.CurrentRecordId);
    // The one request since the count was taken is the unlock. The refused lock and the second
    // cursor's successful one sent nothing.
    EXPECT_EQ(fixture.Server.RequestCodes().size(), before + 1);
}

} // namespace
} // namespace tarn::test
