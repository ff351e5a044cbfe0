// Blob fields through servers that leave open blobs to the client: memos
// appended, read back after reopening and changed, copied records with their
// memos and the open-blob limit give the same answers locally and remotely;
// damaged open and copy replies are refused with 15002 and the link closed,
// with nothing of them taken and no allocation of the size they announce.
#include "isam/tarn_records/RecordsTestSupport.h"
#include "isam/tarn_remote/RemoteTestSupport.h"

#include "isam/engine/DataCursor.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace tarn::test {
namespace {

using tavix::test::TarnFrameItems;
using tavix::test::TarnTestServer;

// Field numbers count from 1, as the cursor calls take them; code that indexes Descriptors
// directly has to subtract 1. They follow the column order in MemoTable, so moving a column there
// means changing these too.
constexpr uint16_t MemoField = 2;
constexpr uint16_t NoteField = 3;
// Request codes as the test server logs them. They serve two purposes here: counting what a script
// really sent over the link, and choosing which request gets its reply replaced.
constexpr int16_t RequestCloneCurRecord = 25;
constexpr int16_t RequestOpenBlob = 62;
constexpr int16_t RequestFreeBlob = 63;
constexpr int16_t RequestFreeAllBlobs = 64;

// ID is the only key, so appending an ID twice is refused, and a row holds two memos so that one
// can be damaged, emptied or left null while the other is sound.
TTableDefinition MemoTable()
{
    return MakeDefinition({{"ID", TEngineDataType::edtInteger},
                           {"MEMO", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo},
                           {"NOTE", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}},
                          {1});
}

// Text of n bytes that differs from block to block.
std::string Pattern(size_t n, char seed)
{
    // The letters step by 7 modulo 26, and as 7 shares no factor with 26 the text repeats only
    // after 26 bytes. With seed 'x' (120) it starts q, x, e: 120 % 26 is 16, 127 % 26 is 23, 134 %
    // 26 is 4. A piece put back at the wrong place therefore shows up in a comparison unless it is
    // shifted by a multiple of 26.
    std::string text(n, ' ');
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
    return text;
}

// A buffer for a record not yet appended, with only the ID set. The memo fields stay as
// InitNewRecord leaves them until WriteMemo opens them.
std::vector<uint8_t> NewRow(TDataCursor& c, int32_t id)
{
    std::vector<uint8_t> row(c.RecordBufferSize);
    c.InitNewRecord(row.data());
    c.SetFieldValue(1, row.data(), false, false, &id);
    return row;
}

// A null ID comes back as -1, which no script here uses as an ID, so it cannot be taken for a real
// row.
int32_t IdOf(TDataCursor& c, const std::vector<uint8_t>& row)
{
    bool isNull = false;
    int32_t id = 0;
    c.GetFieldValue(1, row.data(), isNull, &id);
    return isNull ? -1 : id;
}

// Opens the field for writing (freed with the record) and writes the text.
std::string WriteMemo(TDataCursor& c, uint16_t field, std::vector<uint8_t>& row, const std::string& text)
{
    // Both result codes go into the answer as "open/put" instead of being asserted, so a refusal
    // is compared between local and remote like any other outcome. An empty text is opened but not
    // put, which gives "0/0" on success and leaves the blob with no contents.
    int32_t size = 0;
    const int16_t opened = c.OpenBlob(field, row.data(), size, true, false, 2);
    const int16_t put =
        text.empty() ? 0 : c.PutBlob(field, row.data(), 0, static_cast<int32_t>(text.size()), text.data(), false);
    return std::to_string(opened) + "/" + std::to_string(put);
}

// "null", or the whole value read through an open for reading.
std::string MemoOf(TDataCursor& c, uint16_t field, std::vector<uint8_t>& row)
{
    // The null test comes first because a null field has no value to open. For the rest, the open
    // reports the size, which sets how much to read.
    bool isNull = false;
    int32_t reference = 0;
    c.GetFieldValue(field, row.data(), isNull, &reference);
    if (isNull)
        return "null";
    int32_t size = 0, count = 0;
    // A failed open returns before the free below, since there is nothing to release. After a
    // successful open the free runs even when the read failed, so the call leaves the number of
    // open blobs as it found it. On a blob that is already open, as in a copied record, the open
    // and free are only a nested pair and the blob stays open.
    if (const int16_t opened = c.OpenBlob(field, row.data(), size, false, false, 1))
        return "open " + std::to_string(opened);
    std::string text(static_cast<size_t>(size), '\0');
    const int16_t read = c.GetBlob(field, row.data(), 0, text.data(), size, count, false);
    const int16_t freed = c.FreeBlob(field, row.data(), false);
    if (read != 0 || freed != 0 || count != size)
        return "read " + std::to_string(read) + " free " + std::to_string(freed);
    return text;
}

// The value, or how it differs from what was written (a memo of 100,000
// bytes is not worth printing).
std::string Compared(const std::string& value, const std::string& expected)
{
    // A match reports only the length, and a mismatch at most the first 40 characters and the
    // length. The word "differs" is what the tests search the local answers for, so changing it
    // would make those checks pass on anything.
    if (value == expected)
        return "as written (" + std::to_string(value.size()) + ")";
    return "differs: " + value.substr(0, 40) + " (" + std::to_string(value.size()) + ")";
}

// Walks the table from the start and describes each row against what the script wrote. The answers
// come in cursor order, so a different order of rows on one side also makes the lists unequal.
std::vector<std::string> ReadAll(TDataCursor& c, const std::map<int32_t, std::pair<std::string, std::string>>& expected)
{
    std::vector<std::string> answers;
    std::vector<uint8_t> row(c.RecordBufferSize);
    c.SetToBegin();
    while (c.GetNextRecord(row.data()) == 0) {
        const int32_t id = IdOf(c, row);
        const auto found = expected.find(id);
        // Both memos are read before the row is looked up, so an unexpected row costs the same
        // blob calls as an expected one.
        const std::string memo = MemoOf(c, MemoField, row), note = MemoOf(c, NoteField, row);
        if (found == expected.end()) {
            answers.push_back("row " + std::to_string(id) + " unexpected");
            continue;
        }
        answers.push_back("row " + std::to_string(id) + " MEMO " + Compared(memo, found->second.first) + " NOTE " +
                          Compared(note, found->second.second));
    }
    return answers;
}

using TScript = std::function<std::vector<std::string>(TDataCursor&)>;

std::vector<std::string> RunLocally(const TScript& script)
{
    // A fresh folder for each run, so no script sees rows of an earlier one. The opened cursor is
    // a temporary that lives until the return expression is done, and so is gone before the
    // database and then the folder are destroyed.
    TTablesFolder folder;
    TDatabase database(folder.Path());
    database.Create("MEMOS", MemoTable());
    return script(*database.Open("MEMOS"));
}

// A cursor on MEMOS of a test server announcing the version.
struct TRemoteMemos {
    explicit TRemoteMemos(int64_t version, bool compress = false) : Fixture(version)
    {
        {
            // The inner scope ends the local database before a session opens the same table
            // through the server, so the maker holds no files open by then.
            TDatabase maker(Fixture.Folder.Path());
            maker.Create("MEMOS", MemoTable());
        }
        Session = Fixture.LoggedIn(compress);
        Cursor = std::make_unique<TDataCursor>(Session->OpenDirectory("Work", ""));
        Cursor->SetTableName("MEMOS");
        Cursor->OpenCursor();
    }
    size_t Count(int16_t code) const
    {
        // Counts in the whole log since the server started, so requests made while the fixture was
        // set up count as well.
        const std::vector<int16_t> codes = Fixture.Server.RequestCodes();
        return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
    }
    // The order of these three matters: members are destroyed in reverse, so the cursor goes
    // before the session it works through, and the session before the server and its folder.
    TRemoteFixture Fixture;
    std::unique_ptr<TDataSession> Session;
    std::unique_ptr<TDataCursor> Cursor;
};

// One way of reaching the server: the version it announces and whether the session compresses. The
// name only labels failures.
struct TSide {
    const char* Name;
    int64_t Version;
    bool Compress;
};

const std::vector<TSide>& Sides()
{
    static const std::vector<TSide> sides = {
        {"31100", 31100, false}, {"32400", 32400, false}, {"32400 compressed", 32400, true}};
    return sides;
}

// The script's answers locally and on every side; `check` looks at each
// remote side afterwards.
void ExpectSameEverywhere(const TScript& script, const std::function<void(TRemoteMemos&)>& check = {})
{
    // The local answers are the reference. The script then runs once for each side against a new
    // server and an empty table, so it may append the same IDs every time.
    const std::vector<std::string> local = RunLocally(script);
    for (const TSide& side : Sides()) {
        SCOPED_TRACE(side.Name);
        TRemoteMemos remote(side.Version, side.Compress);
        EXPECT_EQ(script(*remote.Cursor), local);
        // A refusal that the script expects, such as a repeated key, must not cost the connection.
        // This catches a client that closes the link on an ordinary error.
        EXPECT_TRUE(remote.Session->Connected());
        if (check)
            check(remote);
    }
}

// One long script on a single cursor: append, refused append and retry, reopen and read, then
// modify and read again. The later steps use the rows and buffers of the earlier ones, so their
// order cannot be changed freely.
TEST(TarnRemoteBlobs, AppendedMemosReadBackAfterReopeningAndChange)
{
    TEngineRunning engine;
    const TScript script = [](TDataCursor& c) {
        // What the table should hold, kept up to date as the script changes it. The lengths run
        // from empty through 10 and 600 bytes to 100,000, with the large text once in MEMO and
        // once, at 30,000, in NOTE, so that neither field is tried with short values alone.
        std::map<int32_t, std::pair<std::string, std::string>> written = {
            {1, {"short memo", ""}},
            {2, {Pattern(100000, 'x'), "second"}},
            {3, {"", ""}},
            {4, {Pattern(600, 'q'), Pattern(30000, 'r')}},
        };
        std::vector<std::string> answers;
        for (const auto& [id, texts] : written) {
            std::vector<uint8_t> row = NewRow(c, id);
            const std::string memo = WriteMemo(c, MemoField, row, texts.first);
            const std::string note = WriteMemo(c, NoteField, row, texts.second);
            c.AppendRecord(row.data());
            answers.push_back("append " + std::to_string(id) + " " + memo + " " + note + " count " +
                              std::to_string(c.GetRecordCount()));
        }
        // A refused append keeps its blobs open and changed for the next try.
        std::vector<uint8_t> again = NewRow(c, 1);
        // Row 1 exists already, so the append below must fail on the key, after the memo has been
        // written into its open blob.
        WriteMemo(c, MemoField, again, "kept for the next try");
        answers.push_back("repeated key " + std::to_string(ErrorCodeOf([&] { c.AppendRecord(again.data()); })));
        const int32_t free = 5;
        // Only the ID changes before the retry. The memo is not written again, so finding its text
        // in row 5 later proves that the refused append left the blob and its contents alone.
        c.SetFieldValue(1, again.data(), false, false, &free);
        c.AppendRecord(again.data());
        written[5] = {"kept for the next try", ""};
        // Its memo went with the record: the buffer names a blob no longer open.
        const int32_t other = 6;
        // ID 6 is unused, so the key cannot be the reason for this refusal. What remains is the
        // memo field, which still names the blob that was freed when row 5 was appended.
        c.SetFieldValue(1, again.data(), false, false, &other);
        answers.push_back("freed blob " + std::to_string(ErrorCodeOf([&] { c.AppendRecord(again.data()); })));
        // Closing and reopening makes the reads below start from what the table stored and not
        // from blobs still held by the cursor.
        c.CloseCursor();
        c.OpenCursor();
        // An empty memo is stored as null, so the expected texts are converted before comparing.
        // The map is taken by value: the conversion works on a copy, and the script's own record
        // of what it wrote keeps its empty strings.
        const auto asNull = [](std::map<int32_t, std::pair<std::string, std::string>> texts) {
            for (auto& [id, pair] : texts)
                for (std::string* text : {&pair.first, &pair.second})
                    if (text->empty())
                        *text = "null";
            return texts;
        };
        for (const std::string& answer : ReadAll(c, asNull(written)))
            answers.push_back(answer);
        // Emptying one memo (its contents go as a size of 0) and cutting and
        // extending the other.
        c.SetToRecNo(2);
        // Record number 2 is the row with ID 2, because the IDs run from 1 to 5 without a gap. The
        // update of written[2] further down depends on that.
        std::vector<uint8_t> row(c.RecordBufferSize);
        c.GetCurRecord(row.data());
        c.GetCurRecord(row.data(), true);
        int32_t size = 0;
        const int16_t memoOpened = c.OpenBlob(MemoField, row.data(), size, true, false, 2);
        const int16_t emptied = c.TruncateBlob(MemoField, row.data(), false, 0);
        const int16_t noteOpened = c.OpenBlob(NoteField, row.data(), size, true, false, 2);
        // NOTE holds "second": cutting it to 3 bytes leaves "sec", and putting 3 bytes at offset 3
        // extends it to "secxyz". The put starts exactly at the new end, so it leaves no gap to
        // fill.
        const int16_t cut = c.TruncateBlob(NoteField, row.data(), false, 3);
        const int16_t put = c.PutBlob(NoteField, row.data(), 3, 3, "xyz", false);
        c.ModifyRecord(row.data());
        answers.push_back("modify " + std::to_string(memoOpened) + " " + std::to_string(emptied) + " " +
                          std::to_string(noteOpened) + " " + std::to_string(cut) + " " + std::to_string(put));
        written[2] = {"", "secxyz"};
        for (const std::string& answer : ReadAll(c, asNull(written)))
            answers.push_back(answer);
        return answers;
    };
    // Equal answers alone would also pass if both sides were wrong in the same way, so the local
    // ones are first checked by themselves: each row as written, and both refusals with their
    // exact codes.
    const std::vector<std::string> local = RunLocally(script);
    for (const std::string& answer : local) {
        EXPECT_EQ(answer.find("differs"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("unexpected"), std::string::npos) << answer;
    }
    EXPECT_NE(std::find(local.begin(), local.end(), "repeated key " + std::to_string(TARN_KEYVIOL)), local.end());
    EXPECT_NE(std::find(local.begin(), local.end(), "freed blob " + std::to_string(TARN_INVALIDBLOBHANDLE)),
              local.end());
    ExpectSameEverywhere(script);
}

// Row 7 has a MEMO and a null NOTE, so the copy is tried with a blob that must come along and one
// that must stay null.
TEST(TarnRemoteBlobs, CopiedRecordCarriesItsMemosAsLocally)
{
    TEngineRunning engine;
    const TScript script = [](TDataCursor& c) {
        std::vector<std::string> answers;
        std::vector<uint8_t> row = NewRow(c, 7);
        WriteMemo(c, MemoField, row, "first memo");
        c.AppendRecord(row.data());
        std::vector<uint8_t> current(c.RecordBufferSize);
        // A copy appended as it came, then a copy changed before appending.
        for (const int32_t id : {8, 9}) {
            // The script returns to the first row in both rounds because the append moves the
            // cursor. Row 7 stays first, as 8 and 9 sort after it.
            c.SetToBegin();
            c.GetNextRecord(current.data());
            std::vector<uint8_t> copy(c.RecordBufferSize, 0);
            const int16_t result = c.CloneCurRecord(copy.data());
            // The copy still has ID 7 here; it gets its own ID only after its memos were read.
            // Without that change the append would repeat a key.
            answers.push_back("copy " + std::to_string(result) + " id " + std::to_string(IdOf(c, copy)) + " MEMO " +
                              MemoOf(c, MemoField, copy) + " NOTE " + MemoOf(c, NoteField, copy));
            // "first memo" is 10 bytes long, so offset 10 is its end and the result is "first memo
            // again". The put works without an open of its own, which shows that the copied blob
            // is open for writing already.
            if (id == 9)
                answers.push_back("put " + std::to_string(c.PutBlob(MemoField, copy.data(), 10, 6, " again", false)));
            c.SetFieldValue(1, copy.data(), false, false, &id);
            c.AppendRecord(copy.data());
            c.FreeAllBlobs(true);
        }
        for (const std::string& answer : ReadAll(c, {{7, {"first memo", "null"}},
                                                      {8, {"first memo", "null"}},
                                                      {9, {"first memo again", "null"}}}))
            answers.push_back(answer);
        return answers;
    };
    const std::vector<std::string> local = RunLocally(script);
    for (const std::string& answer : local)
        EXPECT_EQ(answer.find("differs"), std::string::npos) << answer;
    ExpectSameEverywhere(script, [](TRemoteMemos& remote) {
        // The copy's blobs come with it: no open request follows the copy.
        const std::vector<int16_t> codes = remote.Fixture.Server.RequestCodes();
        // The script reads the copy's MEMO directly after copying, so an open that was sent to the
        // server would be the very next code in the log. The count of copies guards the loop,
        // which would otherwise pass when no copy request was logged at all.
        size_t copies = 0;
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == RequestCloneCurRecord) {
                ++copies;
                EXPECT_TRUE(i + 1 == codes.size() || codes[i + 1] != RequestOpenBlob);
            }
        EXPECT_EQ(copies, 2u);
    });
}

TEST(TarnRemoteBlobs, The129thOpenBlobIsRefused)
{
    TEngineRunning engine;
    const TScript script = [](TDataCursor& c) {
        std::vector<uint8_t> row = NewRow(c, 1);
        WriteMemo(c, MemoField, row, "m");
        c.AppendRecord(row.data());
        c.SetToBegin();
        c.GetNextRecord(row.data());
        // Every buffer is a separate copy of the stored row and gets its own open blob. Opening
        // one buffer again would only nest and would not use up the limit. The extra buffer at the
        // back is the one to be refused.
        std::vector<std::vector<uint8_t>> copies(MaxOpenBlobs + 1, row);
        int32_t size = 0, opened = 0;
        for (size_t i = 0; i < MaxOpenBlobs; ++i)
            opened += c.OpenBlob(MemoField, copies[i].data(), size, false, false, 1) == 0 ? 1 : 0;
        std::vector<std::string> answers = {"opened " + std::to_string(opened)};
        answers.push_back("129th " + std::to_string(c.OpenBlob(MemoField, copies.back().data(), size, false, false, 1)));
        // Freeing one blob must make room for exactly the one that was refused, which then opens
        // with the size of "m", 1 byte.
        answers.push_back("free " + std::to_string(c.FreeBlob(MemoField, copies[0].data(), false)));
        const int16_t reopened = c.OpenBlob(MemoField, copies.back().data(), size, false, false, 1);
        answers.push_back("129th after a free " + std::to_string(reopened) + " size " + std::to_string(size));
        c.FreeAllBlobs(true);
        // copies[1] was open until the free of all blobs and still carries that handle. Trying it
        // shows that a stale handle gets the same answer on both sides.
        answers.push_back("a freed handle " +
                          std::to_string(c.OpenBlob(MemoField, copies[1].data(), size, false, false, 1)));
        // Opened twice, it stays open until the second free.
        std::vector<uint8_t> twice = row;
        std::string text = "twice";
        for (int i = 0; i < 2; ++i)
            text += " " + std::to_string(c.OpenBlob(MemoField, twice.data(), size, false, false, 1));
        for (int i = 0; i < 2; ++i) {
            // The number after "size" is the result code of GetBlobSize, not a length: 0 while the
            // blob is still open after the first free, and the invalid handle error after the
            // second.
            text += " free " + std::to_string(c.FreeBlob(MemoField, twice.data(), false));
            text += " size " + std::to_string(c.GetBlobSize(MemoField, twice.data(), false, size));
        }
        // The last figure is 1 when the final free put the stored value back into the field, so
        // that the buffer equals the row it was copied from.
        answers.push_back(text + " " + std::to_string(twice == row));
        return answers;
    };
    const std::vector<std::string> local = RunLocally(script);
    EXPECT_EQ(local[1], "129th " + std::to_string(TARN_OPENBLOBLIMIT));
    EXPECT_EQ(local[3], "129th after a free 0 size 1");
    EXPECT_EQ(local[5], "twice 0 0 free 0 size 0 free 0 size " + std::to_string(TARN_INVALIDBLOBHANDLE) + " 1");
    ExpectSameEverywhere(script, [](TRemoteMemos& remote) {
        // The refused open sent nothing: one open for the new row's memo,
        // 128, and one after the free.
        EXPECT_EQ(remote.Count(RequestOpenBlob), 1u + MaxOpenBlobs + 1u + 1u);
        EXPECT_EQ(remote.Count(RequestFreeBlob), 2u);
        EXPECT_EQ(remote.Count(RequestFreeAllBlobs), 1u);
    });
}

long PeakKilobytes()
{
    // On Linux ru_maxrss is in kilobytes and is the highest value the process ever reached. It
    // does not fall when memory is released, so a brief large allocation still shows in a later
    // reading once its pages were written.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A remote cursor standing on a row with both memos stored.
struct TDamageFixture : TRemoteMemos {
    TDamageFixture() : TRemoteMemos(32400)
    {
        // The row is appended and then read back, so Stored refers to memos kept in the table and
        // not to the blobs opened for writing. The tests open it, build replies from it and
        // compare against it, and so work on copies of it.
        std::vector<uint8_t> row = NewRow(*Cursor, 1);
        WriteMemo(*Cursor, MemoField, row, "stored memo");
        WriteMemo(*Cursor, NoteField, row, "stored note");
        Cursor->AppendRecord(row.data());
        Cursor->SetToBegin();
        Stored.resize(Cursor->RecordBufferSize);
        Cursor->GetNextRecord(Stored.data());
    }
    // The stored row with the fields naming the server's open blobs (or
    // whatever the case puts there).
    std::vector<uint8_t> Named(int32_t memo, int32_t note, size_t width = 0) const
    {
        std::vector<uint8_t> record = Stored;
        for (const auto& [field, value] : {std::pair{MemoField, memo}, std::pair{NoteField, note}}) {
            const TFieldDescriptor& descriptor = Cursor->Descriptors[field - 1u];
            // The four bytes of the handle go one past ValueOffset. The byte in front is kept from
            // the stored row, where both memos have a value, so the field stays non-null even with
            // a handle of 0.
            std::memcpy(record.data() + descriptor.ValueOffset + 1, &value, 4);
        }
        // A width of 0 keeps the full record. Another width cuts or extends it, as for the case of
        // a record one byte short.
        record.resize(width ? width : record.size());
        return record;
    }
    void Position(TarnFrameItems& out, int32_t at = 1) const
    {
        // The position part of a copy reply, item by item; the order and the width of each item
        // must match what the client reads. All the numbers derive from one value: with 7 the
        // integers are 7 and the key bytes 6, so a client that takes any of it no longer stands
        // where it did on record 1.
        for (int i = 0; i < 5; ++i)
            out.Value<int32_t>(at);
        out.Value<double>(693594.0);
        out.Value<int32_t>(at);
        const std::vector<uint8_t> key(Cursor->GetKeySize(), static_cast<uint8_t>(at - 1));
        out.Add(key.data(), key.size());
        out.Value<uint8_t>(0);
        out.Value<uint8_t>(0);
    }
    std::vector<uint8_t> Stored;
};

// The text goes in as one item with its own length, which lets a case announce one size and
// deliver another.
void AddBytes(TarnFrameItems& out, const std::string& bytes) { out.Add(bytes.data(), bytes.size()); }

TEST(TarnRemoteBlobs, DamagedOpenRepliesAreRefused)
{
    TEngineRunning engine;
    struct TCase {
        const char* Name;
        std::function<void(const TDamageFixture&, TarnFrameItems&)> Items;
    };
    // Result and record only, with MEMO naming open blob -5. The size and contents are left to the
    // caller, so used alone this is itself the case of a missing size.
    const auto sound = [](const TDamageFixture& f, TarnFrameItems& out) {
        out.Value<int16_t>(0);
        const std::vector<uint8_t> record = f.Named(-5, 0);
        out.Add(record.data(), record.size());
    };
    const auto withSize = [sound](int32_t size, const std::string& bytes) {
        // The text is captured by copy because the cases pass temporaries that are gone before the
        // function runs. An empty text adds no item at all, so a size of 10 with "" means missing
        // contents and not contents of length 0.
        return [sound, size, bytes](const TDamageFixture& f, TarnFrameItems& out) {
            sound(f, out);
            out.Value<int32_t>(size);
            if (!bytes.empty())
                AddBytes(out, bytes);
        };
    };
    const std::vector<TCase> cases = {
        {"size below zero", withSize(-1, "")},
        {"size past the frame cap", withSize(MaxRemoteFrame + 1, "")},
        {"size of the largest int32", withSize(INT32_MAX, "0123456789")},
        {"size past what arrived", withSize(1000000, "0123456789")},
        {"fewer bytes than the size", withSize(10, "01234")},
        {"more bytes than the size", withSize(5, "0123456789")},
        {"bytes missing", withSize(10, "")},
        {"size of another width",
         [sound](const TDamageFixture& f, TarnFrameItems& out) {
             // The value 3 agrees with "abc", but it is sent in two bytes where the size takes
             // four, so only the width is wrong.
             sound(f, out);
             out.Value<int16_t>(3);
             AddBytes(out, "abc");
         }},
        {"size missing", sound},
        {"record one byte short",
         [](const TDamageFixture& f, TarnFrameItems& out) {
             out.Value<int16_t>(0);
             const std::vector<uint8_t> record = f.Named(-5, 0, f.Cursor->RecordBufferSize - 1);
             out.Add(record.data(), record.size());
             out.Value<int32_t>(3);
             AddBytes(out, "abc");
         }},
        {"result of another width",
         [](const TDamageFixture& f, TarnFrameItems& out) {
             out.Value<int32_t>(0);
             const std::vector<uint8_t> record = f.Named(-5, 0);
             out.Add(record.data(), record.size());
             out.Value<int32_t>(3);
             AddBytes(out, "abc");
         }},
        {"a handle that names no open blob",
         [](const TDamageFixture& f, TarnFrameItems& out) {
             // Everything else in this reply is consistent. Only the handle is wrong: 7 is
             // positive, while the blobs the server has open are named by negative numbers such as
             // the -5 used elsewhere.
             out.Value<int16_t>(0);
             const std::vector<uint8_t> record = f.Named(7, 0);
             out.Add(record.data(), record.size());
             out.Value<int32_t>(3);
             AddBytes(out, "abc");
         }},
    };
    // Read before the first case, so the growth measured at the end covers all of them together.
    const long peakBefore = PeakKilobytes();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDamageFixture fixture;
        TarnFrameItems items;
        c.Items(fixture, items);
        fixture.Fixture.Server.SetFault(RequestOpenBlob, TarnTestServer::TFault::ReplaceReply, items.Bytes());
        // Each case has its own server and session, since the refusal closes the link. The call
        // gets a copy of the stored row, so a change to the caller's buffer can be seen
        // afterwards.
        std::vector<uint8_t> row = fixture.Stored;
        int32_t size = 0;
        EXPECT_EQ(ErrorCodeOf([&] { fixture.Cursor->OpenBlob(MemoField, row.data(), size, false, false, 1); }),
                  TARN_UNCOMPRESS);
        EXPECT_FALSE(fixture.Session->Connected());
        EXPECT_EQ(row, fixture.Stored);
        EXPECT_EQ(size, 0);
        // Nothing was kept open: the field is no open blob of the cursor.
        EXPECT_EQ(fixture.Cursor->GetBlobSize(MemoField, row.data(), false, size), TARN_INVALIDBLOBHANDLE);
    }
    // The limit is 64 MiB, expressed in kilobytes. A buffer filled to the announced INT32_MAX
    // would need about 2 GiB and exceed it by far, while the small replies and the fixtures stay
    // below.
    EXPECT_LT(PeakKilobytes() - peakBefore, 64 * 1024);
    // The same reply, sound, is taken.
    TDamageFixture fixture;
    TarnFrameItems items;
    // This counter-check shows that the cases fail because of their damage and not because the
    // hand-made reply has the wrong shape. The contents "abc" differ from the stored "stored
    // memo", so reading them back proves they came from this reply.
    withSize(3, "abc")(fixture, items);
    fixture.Fixture.Server.SetFault(RequestOpenBlob, TarnTestServer::TFault::ReplaceReply, items.Bytes());
    std::vector<uint8_t> row = fixture.Stored;
    int32_t size = 0;
    ASSERT_EQ(fixture.Cursor->OpenBlob(MemoField, row.data(), size, false, false, 1), 0);
    EXPECT_EQ(size, 3);
    char text[3] = {};
    int32_t count = 0;
    EXPECT_EQ(fixture.Cursor->GetBlob(MemoField, row.data(), 0, text, 3, count, false), 0);
    EXPECT_EQ(std::string(text, 3), "abc");
}

// A copy reply carries a result, a position, a record and then a size and contents for each memo.
// Several cases damage only the second memo, so the client has already read a good position and a
// good first memo when it must give up and keep nothing.
TEST(TarnRemoteBlobs, DamagedCopyRepliesAreRefusedWhole)
{
    TEngineRunning engine;
    struct TCase {
        const char* Name;
        std::function<void(const TDamageFixture&, TarnFrameItems&)> Blobs;
        int32_t Note = -6; // the NOTE field's handle in the copy
    };
    const std::vector<TCase> cases = {
        {"first size below zero", [](const TDamageFixture&, TarnFrameItems& out) { out.Value<int32_t>(-1); }},
        {"first size past the frame cap",
         [](const TDamageFixture&, TarnFrameItems& out) { out.Value<int32_t>(MaxRemoteFrame + 1); }},
        {"second size past what arrived",
         [](const TDamageFixture&, TarnFrameItems& out) {
             out.Value<int32_t>(3);
             AddBytes(out, "abc");
             out.Value<int32_t>(INT32_MAX);
             AddBytes(out, "defg");
         }},
        {"second blob's bytes of another length",
         [](const TDamageFixture&, TarnFrameItems& out) {
             out.Value<int32_t>(3);
             AddBytes(out, "abc");
             out.Value<int32_t>(4);
             AddBytes(out, "defgh");
         }},
        {"second blob's bytes missing",
         [](const TDamageFixture&, TarnFrameItems& out) {
             out.Value<int32_t>(3);
             AddBytes(out, "abc");
             out.Value<int32_t>(4);
         }},
        {"second blob missing",
         [](const TDamageFixture&, TarnFrameItems& out) {
             out.Value<int32_t>(3);
             AddBytes(out, "abc");
         }},
        {"a non-null blob field naming a stored value",
         [](const TDamageFixture&, TarnFrameItems& out) {
             // Both memos arrive complete, so the sizes are not the problem. The 9 below becomes
             // the NOTE handle in place of -6, and being positive it names a stored value where a
             // copy must name an open blob.
             for (int i = 0; i < 2; ++i) {
                 out.Value<int32_t>(3);
                 AddBytes(out, "abc");
             }
         },
         9},
    };
    const long peakBefore = PeakKilobytes();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDamageFixture fixture;
        TarnFrameItems items;
        items.Value<int16_t>(0);
        // A position other than the cursor's, which must not be taken.
        fixture.Position(items, 7);
        const std::vector<uint8_t> record = fixture.Named(-5, c.Note);
        items.Add(record.data(), record.size());
        c.Blobs(fixture, items);
        fixture.Fixture.Server.SetFault(RequestCloneCurRecord, TarnTestServer::TFault::ReplaceReply, items.Bytes());
        // A non-zero fill makes every write into the caller's buffer visible, even one that writes
        // zeros.
        const std::vector<uint8_t> untouched(fixture.Cursor->RecordBufferSize, 0x5A);
        std::vector<uint8_t> copy = untouched;
        TDataCursor& cursor = *fixture.Cursor;
        // The position is gathered into one string, from the cursor's numbers and end flags to the
        // record counts of both table files, so one comparison covers every value a copy reply
        // could have changed. The key is compared separately through the bookmark.
        const auto where = [&cursor] {
            return std::to_string(cursor.GetRecordNumber()) + " " + std::to_string(cursor.GetCurrentRecordId()) + " " +
                   std::to_string(cursor.GetRecordCount()) + " " + std::to_string(cursor.Bof) +
                   std::to_string(cursor.Eof) + " " + std::to_string(cursor.Table->IndexFile().GetRecordCount()) +
                   " " + std::to_string(cursor.Table->DataFile().GetRecordCount());
        };
        const auto bookmark = [&cursor] {
            std::vector<uint8_t> key(cursor.GetKeySize(), 0);
            cursor.GetBookmark(key.data());
            return key;
        };
        const std::string before = where();
        const std::vector<uint8_t> key = bookmark();
        EXPECT_EQ(ErrorCodeOf([&] { cursor.CloneCurRecord(copy.data()); }), TARN_UNCOMPRESS);
        EXPECT_FALSE(fixture.Session->Connected());
        EXPECT_EQ(copy, untouched);
        EXPECT_EQ(where(), before);
        EXPECT_EQ(bookmark(), key);
    }
    EXPECT_LT(PeakKilobytes() - peakBefore, 64 * 1024);
    // The same reply, sound: both memos open on the client with the
    // contents that came.
    TDamageFixture fixture;
    // The same layout as in the cases above, but with nothing damaged and the position of record
    // 1. "abc" and "defg" differ in length, so contents given to the wrong field would be noticed.
    TarnFrameItems items;
    items.Value<int16_t>(0);
    fixture.Position(items);
    const std::vector<uint8_t> record = fixture.Named(-5, -6);
    items.Add(record.data(), record.size());
    items.Value<int32_t>(3);
    AddBytes(items, "abc");
    items.Value<int32_t>(4);
    AddBytes(items, "defg");
    fixture.Fixture.Server.SetFault(RequestCloneCurRecord, TarnTestServer::TFault::ReplaceReply, items.Bytes());
    std::vector<uint8_t> copy(fixture.Cursor->RecordBufferSize, 0);
    ASSERT_EQ(fixture.Cursor->CloneCurRecord(copy.data()), 0);
    EXPECT_EQ(MemoOf(*fixture.Cursor, MemoField, copy), "abc");
    EXPECT_EQ(MemoOf(*fixture.Cursor, NoteField, copy), "defg");
}

// Without room for all of a copy's blobs under the limit, the copy is
// refused whole: no blob of it opened, the caller's buffer as it was.
TEST(TarnRemoteBlobs, ACopyWithoutRoomForItsBlobsIsRefusedWhole)
{
    TEngineRunning engine;
    TDamageFixture fixture;
    TDataCursor& cursor = *fixture.Cursor;
    // 127 of the 128 places are taken, which leaves room for one blob while the copy brings two. A
    // client that opened them one after the other would get the first in and fail on the second,
    // and that half-done state is what this test rules out.
    std::vector<std::vector<uint8_t>> opened(MaxOpenBlobs - 1, fixture.Stored);
    int32_t size = 0;
    for (std::vector<uint8_t>& row : opened)
        ASSERT_EQ(cursor.OpenBlob(MemoField, row.data(), size, false, false, 1), 0);
    // A sound copy of two blobs, so the client's count is what refuses it.
    TarnFrameItems items;
    items.Value<int16_t>(0);
    fixture.Position(items);
    const std::vector<uint8_t> record = fixture.Named(-5, -6);
    items.Add(record.data(), record.size());
    items.Value<int32_t>(3);
    AddBytes(items, "abc");
    items.Value<int32_t>(4);
    AddBytes(items, "defg");
    fixture.Fixture.Server.SetFault(RequestCloneCurRecord, TarnTestServer::TFault::ReplaceReply, items.Bytes());
    const std::vector<uint8_t> untouched(cursor.RecordBufferSize, 0x5A);
    std::vector<uint8_t> copy = untouched;
    // The limit has its own error code, and unlike a damaged reply it leaves the link open, so the
    // cursor can be used again below.
    EXPECT_EQ(ErrorCodeOf([&] { cursor.CloneCurRecord(copy.data()); }), TARN_OPENBLOBLIMIT);
    EXPECT_EQ(copy, untouched);
    EXPECT_TRUE(fixture.Session->Connected());
    // (The test server carried the copy out before its reply was replaced,
    // filling its own open blobs; freeing them all makes room again.)
    cursor.FreeAllBlobs(true);
    // The cursor is placed on the row again before the second copy. This time the server's own
    // reply arrives, so the memos are the stored texts and not "abc" and "defg".
    std::vector<uint8_t> current(cursor.RecordBufferSize);
    cursor.SetToBegin();
    cursor.GetNextRecord(current.data());
    ASSERT_EQ(cursor.CloneCurRecord(copy.data()), 0);
    EXPECT_EQ(MemoOf(cursor, MemoField, copy), "stored memo");
    EXPECT_EQ(MemoOf(cursor, NoteField, copy), "stored note");
}

} // namespace
} // namespace tarn::test
