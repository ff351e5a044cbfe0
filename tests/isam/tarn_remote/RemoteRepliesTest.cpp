// Damaged replies to the remote cursor operations: a table description, a
// position, a record, a descriptor list or a filter answer that is short, of
// another width, longer than the reply or over a limit is refused with 15002
// and the link closed, and nothing of it reaches the cursor or the table.
#include "isam/tarn_records/RecordsTestSupport.h"
#include "isam/tarn_remote/RemoteTestSupport.h"

#include "isam/base/ExpStream.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/FieldExpressions.h"

#include <algorithm>
#include <cstring>

namespace tarn::test {
namespace {

using tavix::test::TarnFrameItems;
using tavix::test::TarnTestServer;

// What a damaged open reply changes of a sound one.
struct TOpenDamage {
    const char* Name;
    // Edits copies of the sound structures before they are written out; null leaves them as they
    // are.
    std::function<void(TDataFileHeader&, std::vector<TFieldDescriptor>&, TIndexHeader&)> Change;
    // The lengths actually sent for the two header items. Another value than the default cuts or
    // pads the item without touching its contents.
    size_t HeaderBytes = DataHeaderSize;
    size_t IndexBytes = sizeof(TIndexHeader);
    size_t KeyBytes = 0; // 0: the sound width
    // The index byte that ends the open reply.
    uint8_t Index = 0;
};

// Creates PEOPLE in the server's folder with the local engine and keeps copies of its headers,
// descriptors and widths. The replies built from them are therefore sound in everything except
// what a test damages on purpose.
struct TRepliesFixture : TRemoteFixture {
    TRepliesFixture()
    {
        TDatabase maker(Folder.Path());
        maker.Create("PEOPLE", PeopleTable());
        auto local = maker.Open("PEOPLE");
        Header = local->Table->DataFile().GetHeader();
        // Descriptor numbers start at 1, so the loop includes FieldCount itself; Fields[0] is
        // field 1.
        for (uint16_t n = 1; n <= Header.FieldCount; ++n)
            Fields.push_back(local->Table->DataFile().GetDescriptor(n));
        Index = local->Table->IndexFile().Header();
        Blob = local->Table->BlobFile().GetHeader();
        KeySize = local->GetKeySize();
        RecordSize = local->GetRecordSize();
    }
    // A whole open reply (description, position items, index byte) with
    // the damage applied.
    std::vector<uint8_t> OpenReply(const TOpenDamage& damage)
    {
        // The damage works on copies, so the fixture's sound images can serve for further replies.
        TDataFileHeader header = Header;
        std::vector<TFieldDescriptor> fields = Fields;
        TIndexHeader index = Index;
        if (damage.Change)
            damage.Change(header, fields, index);
        TarnFrameItems out;
        out.Value<uint8_t>(0);
        out.Value<uint8_t>(0);
        // Sized returns a temporary that lives until the end of this statement, long enough for
        // Add to read from it. The item's length is given apart, and that is where a shortened
        // image is really cut.
        out.Add(Sized(&header, sizeof header, damage.HeaderBytes).data(), damage.HeaderBytes);
        for (const TFieldDescriptor& field : fields)
            out.Add(&field, sizeof field);
        out.Add(Sized(&index, sizeof index, damage.IndexBytes).data(), damage.IndexBytes);
        out.Add(&Blob, sizeof Blob);
        Position(out, damage.KeyBytes ? damage.KeyBytes : KeySize);
        out.Value<uint8_t>(damage.Index);
        return out.Bytes();
    }
    // The image cut to, or padded with zeros to, the damaged length: a
    // longer item must not read past the image itself.
    static std::vector<uint8_t> Sized(const void* image, size_t size, size_t bytes)
    {
        // The buffer is never smaller than the image, so the copy below fits even when fewer bytes
        // are wanted. For DataHeaderSize - 1 it still holds the full header and the caller sends
        // one byte less; for one byte more the extra byte is zero.
        std::vector<uint8_t> sized(std::max(size, bytes), 0);
        std::memcpy(sized.data(), image, size);
        return sized;
    }
    // Writes a position as ten separate items: five integers, a double, an integer, the key and
    // two one-byte flags. Only the key's width varies, and passing anything but KeySize produces a
    // position that does not fit the table. The fourth integer is the one that the negative record
    // count case below replaces.
    void Position(TarnFrameItems& out, size_t keyBytes)
    {
        out.Value<int32_t>(0);
        out.Value<int32_t>(0);
        out.Value<int32_t>(0);
        out.Value<int32_t>(0);
        out.Value<int32_t>(0);
        out.Value<double>(693594.0);
        out.Value<int32_t>(0);
        const std::vector<uint8_t> key(keyBytes, 0);
        out.Add(key.data(), key.size());
        out.Value<uint8_t>(1);
        out.Value<uint8_t>(0);
    }
    TDataFileHeader Header;
    std::vector<TFieldDescriptor> Fields;
    TIndexHeader Index;
    TBlobFileHeader Blob;
    size_t KeySize = 0;
    size_t RecordSize = 0;
};

TEST(TarnRemoteReplies, DamagedTableDescriptionsAreRefused)
{
    TEngineRunning engine;
    // Members left out of a row keep their sound defaults. A row that damages a late member must
    // spell out the ones before it, as the last row does: full header sizes, 0 for the sound key
    // width, then index 9. Where FieldCount is raised to 3 only two descriptors follow, so the
    // index header stands where the third should be.
    const std::vector<TOpenDamage> damages = {
        {"short data header", nullptr, DataHeaderSize - 1},
        {"long index header", nullptr, DataHeaderSize, sizeof(TIndexHeader) + 1},
        {"too many fields", [](TDataFileHeader& h, auto&, auto&) { h.FieldCount = MaxCursorFields + 1; }},
        {"fewer descriptors than fields", [](TDataFileHeader& h, auto&, auto&) { h.FieldCount = 3; }},
        {"value past the record",
         [](TDataFileHeader& h, std::vector<TFieldDescriptor>& f, auto&) { f[1].ValueOffset = h.RecordSize; }},
        {"width not of its type", [](auto&, std::vector<TFieldDescriptor>& f, auto&) { f[0].StoredSize = 200; }},
        {"record shorter than its header", [](TDataFileHeader& h, auto&, auto&) { h.RecordSize = 2; }},
        {"key over the limit",
         [](auto&, auto&, TIndexHeader& i) { i.Descriptors[1].KeyLength = KeyBufferSize + 100; }},
        {"index on a missing field", [](auto&, auto&, TIndexHeader& i) { i.Descriptors[1].KeyFieldNumbers[0] = 9; }},
        {"too many indexes", [](auto&, auto&, TIndexHeader& i) { i.SecondaryIndexCount = 200; }},
        {"position key of another width", nullptr, DataHeaderSize, sizeof(TIndexHeader), 3},
        {"index number past the indexes", nullptr, DataHeaderSize, sizeof(TIndexHeader), 0, 9},
    };
    for (const TOpenDamage& damage : damages) {
        SCOPED_TRACE(damage.Name);
        // Each damage gets its own server, session and table, so a link closed by one refusal
        // cannot influence the next case.
        TRepliesFixture fixture;
        auto session = fixture.LoggedIn();
        TDataDirectory& directory = session->OpenDirectory("Work", "");
        TDataCursor cursor(directory);
        cursor.SetTableName("PEOPLE");
        // The fault is tied to request code 15, the one OpenCursor sends, and has to be in place
        // before that call.
        fixture.Server.SetFault(15, TarnTestServer::TFault::ReplaceReply, fixture.OpenReply(damage));
        EXPECT_EQ(ErrorCodeOf([&] { cursor.OpenCursor(); }), TARN_UNCOMPRESS);
        EXPECT_FALSE(cursor.Opened);
        // The link was closed: the failed open's close had to reconnect.
        EXPECT_EQ(fixture.Server.ReconnectedSessionId(), session->SessionId());
    }
    // The sound reply opens.
    TRepliesFixture fixture;
    auto session = fixture.LoggedIn();
    TDataDirectory& directory = session->OpenDirectory("Work", "");
    TDataCursor cursor(directory);
    cursor.SetTableName("PEOPLE");
    // This reply is built by the same code with no damage. Its success shows that the refusals
    // above come from the damage and not from the way the reply is put together.
    fixture.Server.SetFault(15, TarnTestServer::TFault::ReplaceReply, fixture.OpenReply({"sound", nullptr}));
    cursor.OpenCursor();
    EXPECT_EQ(cursor.GetTableFieldCount(), 2);
    EXPECT_TRUE(cursor.Bof);
}

// Opens PEOPLE on the server for real, with two rows in it.
struct TOpenFixture : TRepliesFixture {
    // The initializers depend on the order in which the members are declared: the directory comes
    // from the session and the cursor from the directory. Destruction runs the other way, so the
    // cursor goes while its session still exists.
    TOpenFixture() : Session(LoggedIn()), Directory(Session->OpenDirectory("Work", "")), Cursor(Directory)
    {
        Cursor.SetTableName("PEOPLE");
        Cursor.OpenCursor();
        for (int32_t id : {1, 2}) {
            std::vector<uint8_t> row = Row(Cursor, id, "N" + std::to_string(id));
            Cursor.AppendRecord(row.data());
        }
        // The appends move the cursor, so it is put back before the first row. The tests' first
        // fetch then starts from a known place.
        Cursor.SetToBegin();
    }
    // Sends a request that this server does not serve, so that the test's
    // replaced reply is the reply.
    void Unserved()
    {
        // The calls follow the order a request needs: a live connection, the code, the items
        // between begin and finish, then sending and the error check. A test must have set its
        // fault for code 31 beforehand, and afterwards calls the Read method that takes the items
        // of the replaced reply.
        Cursor.EnsureConnected();
        Cursor.SetRequestCode(31);
        Cursor.BeginRequest();
        Session->AddRequestValue<int32_t>(Cursor.RemoteHandle);
        Cursor.FinishRequest();
        Cursor.SendRequest();
        Cursor.CheckReplyError();
    }
    std::unique_ptr<TDataSession> Session;
    TDataDirectory& Directory;
    TDataCursor Cursor;
};

TEST(TarnRemoteReplies, DamagedRecordsAndPositionsAreRefused)
{
    // One damaged reply: Code is the request whose reply is replaced, Items writes the
    // replacement, and Call performs the cursor operation that sends that request.
    struct TCase {
        const char* Name;
        int16_t Code;
        std::function<void(TOpenFixture&, TarnFrameItems&)> Items;
        std::function<void(TOpenFixture&)> Call;
    };
    // Shared by the two cases whose damage is met by an ordinary fetch. The buffer has exactly the
    // record's size, so a record of another width would not match it.
    const auto fetch = [](TOpenFixture& f) {
        std::vector<uint8_t> buffer(f.RecordSize);
        f.Cursor.GetNextRecord(buffer.data());
    };
    const std::vector<TCase> cases = {
        {"fetched record one byte short", 26,
         [](TOpenFixture& f, TarnFrameItems& out) {
             // The result and the position are sound, so the refusal can only come from the
             // record, which is one byte too short.
             out.Value<int16_t>(0);
             f.Position(out, f.KeySize);
             const std::vector<uint8_t> record(f.RecordSize - 1, 0);
             out.Add(record.data(), record.size());
         },
         fetch},
        {"fetch result of another width", 26,
         [](TOpenFixture& f, TarnFrameItems& out) {
             // The result is sent in four bytes, where the other fetch case sends two. Its value
             // is 0 in both, so the width alone has to be noticed.
             out.Value<int32_t>(0);
             f.Position(out, f.KeySize);
         },
         fetch},
        {"current record one byte long", 24,
         [](TOpenFixture& f, TarnFrameItems& out) {
             out.Value<int16_t>(0);
             f.Position(out, f.KeySize);
             // One byte more than the caller's buffer can hold; copying the item by its own length
             // would write past the end.
             const std::vector<uint8_t> record(f.RecordSize + 1, 0);
             out.Add(record.data(), record.size());
         },
         [](TOpenFixture& f) {
             std::vector<uint8_t> buffer(f.RecordSize);
             f.Cursor.GetCurRecord(buffer.data());
         }},
        {"found record missing", 35,
         [](TOpenFixture& f, TarnFrameItems& out) {
             // The reply stops after the position, although a find that succeeds has to bring the
             // record for the output buffer.
             out.Value<uint8_t>(1);
             f.Position(out, f.KeySize);
         },
         [](TOpenFixture& f) {
             std::vector<uint8_t> probe = Row(f.Cursor, 1, ""), out(f.RecordSize);
             f.Cursor.FindKey(false, probe.data(), out.data(), 0, true, 0);
         }},
        {"more records than asked for", 123,
         [](TOpenFixture& f, TarnFrameItems& out) {
             out.Value<int16_t>(0);
             f.Position(out, f.KeySize);
             // The count of 5 agrees with the five records that follow, so the reply is consistent
             // in itself. It is wrong only against the request, which asked for 2 and has room for
             // 2.
             out.Value<int32_t>(5);
             const std::vector<uint8_t> records(f.RecordSize * 5, 0);
             out.Add(records.data(), records.size());
         },
         [](TOpenFixture& f) {
             std::vector<uint8_t> buffer(f.RecordSize * 2);
             int32_t count = 2;
             f.Cursor.ReadRecordBlock(count, buffer.data());
         }},
        {"fewer record bytes than announced", 123,
         [](TOpenFixture& f, TarnFrameItems& out) {
             out.Value<int16_t>(0);
             f.Position(out, f.KeySize);
             out.Value<int32_t>(2);
             // The count of 2 is within what was asked for, but the data is one byte short of two
             // records. The byte length must be checked against the count and not only against the
             // buffer.
             const std::vector<uint8_t> records(f.RecordSize * 2 - 1, 0);
             out.Add(records.data(), records.size());
         },
         [](TOpenFixture& f) {
             std::vector<uint8_t> buffer(f.RecordSize * 2);
             int32_t count = 2;
             f.Cursor.ReadRecordBlock(count, buffer.data());
         }},
        {"position cut short", 20,
         [](TOpenFixture&, TarnFrameItems& out) {
             // Only two of the position's ten items are there, so reading must stop at the end of
             // the reply.
             out.Value<int32_t>(1);
             out.Value<int32_t>(1);
         },
         [](TOpenFixture& f) { f.Cursor.SetToBegin(); }},
        {"negative record count", 21,
         [](TOpenFixture& f, TarnFrameItems& out) {
             out.Value<int32_t>(0);
             out.Value<int32_t>(0);
             out.Value<int32_t>(0);
             // The layout is that of Position with the full key width; only this count is out of
             // range.
             out.Value<int32_t>(-5);
             out.Value<int32_t>(0);
             out.Value<double>(0);
             out.Value<int32_t>(0);
             const std::vector<uint8_t> key(f.KeySize, 0);
             out.Add(key.data(), key.size());
             out.Value<uint8_t>(0);
             out.Value<uint8_t>(1);
         },
         [](TOpenFixture& f) { f.Cursor.SetToEnd(); }},
        {"index number past the indexes", 19,
         [](TOpenFixture& f, TarnFrameItems& out) {
             // A sound position follows the index number, so 40 alone must cause the refusal,
             // before it is used to pick an index.
             out.Value<uint8_t>(40);
             f.Position(out, f.KeySize);
         },
         [](TOpenFixture& f) { f.Cursor.SetIndexName("BYNAME"); }},
        {"filter rated past the levels", 69,
         [](TOpenFixture&, TarnFrameItems& out) {
             // A handle followed by a level of 7. The handle is well formed, but the filter must
             // still not stay in the cursor's list.
             out.Value<int32_t>(1);
             out.Value<uint8_t>(7);
         },
         [](TOpenFixture& f) {
             f.Cursor.AddFilter(true, "ID > 1", nullptr, true, nullptr, nullptr, false, true, true, false, false);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOpenFixture fixture;
        TarnFrameItems items;
        c.Items(fixture, items);
        // The fault is set only after the fixture is complete. Its constructor sends requests of
        // its own, SetToBegin with code 20 among them, and would otherwise use up the reply meant
        // for the case.
        fixture.Server.SetFault(c.Code, TarnTestServer::TFault::ReplaceReply, items.Bytes());
        EXPECT_EQ(ErrorCodeOf([&] { c.Call(fixture); }), TARN_UNCOMPRESS);
        // This matters most for the filter case, where AddFilter must leave nothing behind when
        // the answer is refused.
        EXPECT_TRUE(fixture.Cursor.Filters.empty());
    }
}

TEST(TarnRemoteReplies, FieldDescriptorRepliesAreChecked)
{
    TOpenFixture fixture;
    // A computed field doubling ID, its tree as a server sends it.
    TFieldDescriptor computed = fixture.Fields[0];
    // PEOPLE has two fields, so the computed one takes the next number.
    computed.FieldNo = 3;
    computed.FieldName.Set("TWICE");
    computed.Computed = 1;
    // An arbitrary number in the image. The tree itself travels as separate items after the
    // descriptor, and the end of the test looks it up through the installed field's own Expression
    // value.
    computed.Expression = 0xDEADBEEF;
    std::vector<uint8_t> stream;
    TExpToken* parsed = nullptr;
    {
        // The expression is parsed by adding a filter. The left side of the comparison is ID * 2,
        // and it is copied before the filter is dropped so that the copy does not depend on the
        // filter's tree.
        TFilter* filter = fixture.Cursor.AddFilter(true, "ID * 2 > 0", nullptr, true, nullptr, nullptr, false, true,
                                                   true, false, false);
        parsed = CopyExpressionTree(filter->Expression->Left);
        fixture.Cursor.DropFilter(filter);
    }
    // Takes ownership of the copy, so it is released even if an assertion below ends the test
    // early.
    TExpTreePtr owned(parsed);
    // The returned length is what a sound reply announces before the bytes of the stream.
    const int32_t length = SerializeExpressionTree(owned.get(), stream);
    ASSERT_GT(length, 0);
    struct TCase {
        const char* Name;
        std::function<void(TarnFrameItems&)> Items;
        int Code;
    };
    // Writes the given count but always the same two descriptors. With a count of 3 the caller has
    // to add the third, and leaving it out is one of the damages.
    const auto descriptors = [&](TarnFrameItems& out, int16_t count) {
        out.Value<int16_t>(count);
        out.Add(&fixture.Fields[0], sizeof(TFieldDescriptor));
        out.Add(&fixture.Fields[1], sizeof(TFieldDescriptor));
    };
    const std::vector<TCase> cases = {
        {"count over the limit", [&](TarnFrameItems& out) { out.Value<int16_t>(MaxCursorFields + 1); },
         TARN_UNCOMPRESS},
        {"negative count", [&](TarnFrameItems& out) { out.Value<int16_t>(-1); }, TARN_UNCOMPRESS},
        {"more fields than descriptors", [&](TarnFrameItems& out) { descriptors(out, 3); }, TARN_UNCOMPRESS},
        {"short descriptor",
         [&](TarnFrameItems& out) {
             out.Value<int16_t>(1);
             out.Add(&fixture.Fields[0], sizeof(TFieldDescriptor) - 1);
         },
         TARN_UNCOMPRESS},
        {"tree size past the reply",
         [&](TarnFrameItems& out) {
             descriptors(out, 3);
             out.Add(&computed, sizeof computed);
             // Announces 1073741824 bytes with nothing behind them, so the size must be held
             // against the reply before it is relied on.
             out.Value<int32_t>(1 << 30);
         },
         TARN_UNCOMPRESS},
        {"tree shorter than its size",
         [&](TarnFrameItems& out) {
             descriptors(out, 3);
             out.Add(&computed, sizeof computed);
             // One more byte is announced than the stream supplies.
             out.Value<int32_t>(length + 1);
             out.Add(stream.data(), stream.size());
         },
         TARN_UNCOMPRESS},
        {"malformed tree",
         [&](TarnFrameItems& out) {
             descriptors(out, 3);
             out.Add(&computed, sizeof computed);
             // The damage goes into a copy, because the sound stream is needed again below. Size
             // and bytes agree here, so the reply passes the length checks and fails in the tree
             // reader, which is why another error code is expected.
             std::vector<uint8_t> bad = stream;
             bad[0] = 0xFF;
             bad[1] = 0xFF;
             out.Value<int32_t>(static_cast<int32_t>(bad.size()));
             out.Add(bad.data(), bad.size());
         },
         ExpStreamErrorCode},
    };
    // The count is not tied to one cursor, so the checks compare with this starting value instead
    // of with zero.
    const size_t trees = FieldExpressionCount();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOpenFixture each;
        TarnFrameItems items;
        // The items are built from the outer fixture's descriptors but sent to a new one. That
        // works because both tables are made from the same PEOPLE definition.
        c.Items(items);
        each.Server.SetFault(31, TarnTestServer::TFault::ReplaceReply, items.Bytes());
        each.Unserved();
        EXPECT_EQ(ErrorCodeOf([&] { each.Cursor.ReadFieldDescriptorsReply(); }), c.Code);
        // The cursor keeps its old list of two fields, and no tree from the refused reply stays
        // registered.
        EXPECT_EQ(each.Cursor.GetTableFieldCount(), 2);
        EXPECT_EQ(FieldExpressionCount(), trees);
    }
    // A sound list is installed with its tree, which goes with the close.
    TarnFrameItems items;
    descriptors(items, 3);
    items.Add(&computed, sizeof computed);
    items.Value<int32_t>(length);
    items.Add(stream.data(), stream.size());
    fixture.Server.SetFault(31, TarnTestServer::TFault::ReplaceReply, items.Bytes());
    fixture.Unserved();
    fixture.Cursor.ReadFieldDescriptorsReply();
    EXPECT_TRUE(fixture.Cursor.HasComputedFields);
    ASSERT_EQ(fixture.Cursor.Descriptors.size(), 3u);
    EXPECT_NE(FieldExpression(fixture.Cursor.Descriptors[2].Expression), nullptr);
    // Exactly one tree is added, for the one computed field; closing the cursor must bring the
    // count back.
    EXPECT_EQ(FieldExpressionCount(), trees + 1);
    fixture.Cursor.CloseCursor();
    EXPECT_EQ(FieldExpressionCount(), trees);
}

TEST(TarnRemoteReplies, ResultCursorRepliesAreChecked)
{
    TOpenFixture fixture;
    // 300 characters, 45 over the limit of 255.
    const std::string longName(300, 'T');
    const std::vector<std::pair<const char*, std::function<void(TarnFrameItems&)>>> damaged = {
        {"name over 255", [&](TarnFrameItems& out) {
             out.Value<int32_t>(7);
             out.Text(longName);
         }},
        {"flag of two bytes", [&](TarnFrameItems& out) {
             out.Value<int32_t>(7);
             out.Text("RESULT");
             // The value 1 would be a valid flag, but it is sent two bytes wide.
             out.Value<int16_t>(1);
         }},
        {"flags missing", [&](TarnFrameItems& out) {
             out.Value<int32_t>(7);
             out.Text("RESULT");
             // Only one flag follows the name, where the sound reply below has five.
             out.Value<uint8_t>(1);
         }},
    };
    for (const auto& [name, fill] : damaged) {
        SCOPED_TRACE(name);
        TOpenFixture each;
        TarnFrameItems items;
        fill(items);
        each.Server.SetFault(31, TarnTestServer::TFault::ReplaceReply, items.Bytes());
        each.Unserved();
        // The reply is read into a new cursor in the same directory, since the open one only
        // serves to send the request.
        TDataCursor result(each.Directory, true);
        EXPECT_EQ(ErrorCodeOf([&] { result.ReadResultCursorReply(); }), TARN_UNCOMPRESS);
        // After a refused reply the session must not go on using the link.
        EXPECT_FALSE(each.Session->Connected());
    }
    TarnFrameItems items;
    items.Value<int32_t>(7);
    items.Text("RESULT");
    // Zeros and ones are mixed so that the checks below can tell a set flag from a clear one.
    for (uint8_t flag : {0, 1, 1, 1, 0})
        items.Value<uint8_t>(flag);
    fixture.Server.SetFault(31, TarnTestServer::TFault::ReplaceReply, items.Bytes());
    fixture.Unserved();
    TDataCursor result(fixture.Directory, true);
    result.ReadResultCursorReply();
    EXPECT_EQ(result.RemoteHandle, 7);
    EXPECT_EQ(result.TableName, "RESULT");
    EXPECT_FALSE(result.Exclusive);
    EXPECT_TRUE(result.InMemory && result.TemporaryResult && result.ResultCursor);
    EXPECT_FALSE(result.QuerySource);
    // A result cursor's handle is the statement's: it is not freed apart.
    result.RemoteHandle = 0;
}

// Decides by the record number alone and ignores the record's bytes, so the callback below can
// send an empty image.
bool KeepEven(void*, TDataCursor&, const uint8_t*, int32_t number) { return number % 2 == 0; }

TEST(TarnRemoteReplies, CallbackFilterTakesTheServersHandleAndAnswersItsCallbacks)
{
    TOpenFixture fixture;
    TarnFrameItems handle;
    handle.Value<int32_t>(41);
    // The reply to request 70 is a single integer, the handle the client has to store in the new
    // filter.
    fixture.Server.SetFault(70, TarnTestServer::TFault::ReplaceReply, handle.Bytes());
    TFilter* filter =
        fixture.Cursor.AddFilter(true, {}, nullptr, false, &KeepEven, nullptr, true, true, false, false, false);
    EXPECT_EQ(filter->RemoteHandle, 41);
    EXPECT_TRUE(filter->IsCallback);
    // The request: cursor handle, AfterPrevious, CountOptimized, and for
    // this server EstimateCounts.
    const std::string received = fixture.Server.ReceivedBytes();
    // Each item is preceded by a four-byte length. Four items make 4 * 4 bytes of lengths, plus 4
    // for the handle and 3 for the flags, 23 in all. The handle thus starts at 4, and the flags
    // lie at 12, 17 and 22.
    const std::string tail = received.substr(received.size() - 4 * 4 - 4 - 3);
    int32_t cursorHandle = 0;
    std::memcpy(&cursorHandle, tail.data() + 4, 4);
    EXPECT_EQ(cursorHandle, fixture.Cursor.RemoteHandle);
    EXPECT_EQ(tail[12], 1);
    EXPECT_EQ(tail[17], 0);
    EXPECT_EQ(tail[22], 1);
    // The server asks the filter about a record while a fetch waits.
    TarnFrameItems callback;
    const std::vector<uint8_t> record(fixture.RecordSize, 0);
    // The callback carries the record first and its number second. Number 6 is even, so KeepEven
    // accepts it.
    callback.Add(record.data(), record.size());
    callback.Value<int32_t>(6);
    fixture.Server.SetCallbacks(26, {{1, callback.Bytes()}});
    std::vector<uint8_t> buffer(fixture.RecordSize);
    // The result 0 shows that the fetch went on to its own reply after the callback had been
    // answered.
    EXPECT_EQ(fixture.Cursor.GetNextRecord(buffer.data()), 0);
    ASSERT_EQ(fixture.Server.CallbackAnswers().size(), 1u);
    // A little-endian length of 1 followed by the answer byte 1, for accepted.
    EXPECT_EQ(fixture.Server.CallbackAnswers()[0], (std::vector<uint8_t>{1, 0, 0, 0, 1}));
}

TEST(TarnRemoteReplies, AppendDroppedAfterWritingIsCarriedOutOnce)
{
    TOpenFixture fixture;
    // The server carries out the append and drops the link before replying. The client cannot know
    // whether the row was written, so it must report the loss; sending the request again could
    // append the row twice.
    fixture.Server.SetFault(28, TarnTestServer::TFault::DropBeforeReply);
    std::vector<uint8_t> row = Row(fixture.Cursor, 3, "N3");
    EXPECT_EQ(ErrorCodeOf([&] { fixture.Cursor.AppendRecord(row.data()); }), TARN_REMOTECOMMLOST);
    // The next request reconnects; the row is there once.
    fixture.Cursor.SetToBegin();
    // Two rows from the fixture and the one whose reply was lost. A repeated append would give 4.
    EXPECT_EQ(fixture.Cursor.GetRecordCount(), 3);
    EXPECT_EQ(fixture.Server.ReconnectedSessionId(), fixture.Session->SessionId());
    // A fetch dropped before its reply is asked again and answers.
    fixture.Server.SetFault(26, TarnTestServer::TFault::DropBeforeReply);
    std::vector<uint8_t> buffer(fixture.RecordSize);
    EXPECT_EQ(fixture.Cursor.GetNextRecord(buffer.data()), 0);
    // The cursor stood before the first row, so the repeated fetch must give record 1. Moving on
    // twice would give 2.
    EXPECT_EQ(fixture.Cursor.GetRecordNumber(), 1);
}

} // namespace
} // namespace tarn::test
