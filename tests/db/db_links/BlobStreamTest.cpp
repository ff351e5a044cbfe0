// Blob streams of the in-memory dataset through the stream base: a 1 MiB
// round trip in uneven pieces, truncation, positions past the end, the mode
// checks, and the single change report a viewer's data source receives.
#include "LinksFixture.h"

#include "platform/db/BlobFields.h"
#include "platform/db/BlobStream.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

// Bytes of every value, zeros included, in no simple pattern.
std::string Noise(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        // Unsigned arithmetic wraps at 32 bits, which is well defined. The first step gives
        // 3554416254.
        state = state * 1103515245u + 12345u;
        // Takes the top eight bits, since the low bits of such a generator repeat after short
        // cycles. The first byte is 3554416254 >> 24 = 211.
        byte = char(state >> 24);
    }
    return bytes;
}

// Starts each test with two records whose Data is null and the cursor on the first. The data
// pointer belongs to the open cursor, so a test that closes the dataset must look the field up
// again.
class DbLinksBlobStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
        dataSet.FieldDefs().Add("Data", TFieldType::ftBlob);
        dataSet.Open();
        dataSet.AppendRecord({Variant(1)});
        dataSet.AppendRecord({Variant(2)});
        dataSet.First();
        data = dataSet.FieldByName("Data");
    }

    std::unique_ptr<TBlobStream> Open(TBlobStreamMode mode)
    {
        std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(data, mode);
        auto* blob = dynamic_cast<TBlobStream*>(stream.get());
        // The cast is tested before ownership moves. If it fails, the original pointer still owns
        // the stream and frees it; release comes only once the result is known to be usable.
        if (!blob)
            return nullptr;
        stream.release();
        return std::unique_ptr<TBlobStream>(blob);
    }

    void Store(const std::string& bytes)
    {
        dataSet.Edit();
        // The temporary stream is destroyed at the end of this statement, so the writer is
        // finished before Post runs.
        Open(TBlobStreamMode::bmWrite)->WriteString(bytes);
        dataSet.Post();
    }

    // Opens a fresh reader on the current record each time; a null blob gives an empty string.
    std::string Content() { return Open(TBlobStreamMode::bmRead)->ReadAll(); }

    TCachedDataSet dataSet;
    TField* data = nullptr;
};

} // namespace

TEST_F(DbLinksBlobStream, OneMebibyteRoundTripInUnevenPieces)
{
    const std::string bytes = Noise(1 << 20);
    dataSet.Edit();
    {
        std::unique_ptr<TBlobStream> stream = Open(TBlobStreamMode::bmWrite);
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(stream->Opened());
        size_t written = 0;
        const size_t pieces[] = {1, 4095, 65536, 3, 100000};
        for (size_t i = 0; written < bytes.size(); ++i) {
            // The last piece is cut to what is left. One round of sizes totals 169635 bytes, so
            // six rounds write 1017810 of 1048576. After pieces of 1 and 4095 bytes, 26670 remain
            // and the 65536 piece shrinks to that.
            size_t piece = std::min(pieces[i % std::size(pieces)], bytes.size() - written);
            EXPECT_EQ(stream->Write(bytes.data() + written, int64_t(piece)), int64_t(piece));
            written += piece;
            EXPECT_EQ(stream->Position(), int64_t(written));
        }
        EXPECT_EQ(stream->GetBlobSize(), int64_t(bytes.size()));
    }
    // The inner block has already closed the writer, so Post sees a finished blob.
    dataSet.Post();
    dataSet.Next();
    EXPECT_TRUE(data->IsNull()) << "the other record has no blob";
    // Reopening shows that the bytes live in the dataset rather than in the cursor or its fields.
    // The field is fetched anew below because the old pointer does not outlive the close.
    dataSet.Close();
    dataSet.Open();
    EXPECT_EQ(dataSet.FieldByName("ID")->AsInteger(), 1);
    data = dataSet.FieldByName("Data");

    std::unique_ptr<TBlobStream> reader = Open(TBlobStreamMode::bmRead);
    EXPECT_EQ(reader->Size(), int64_t(bytes.size()));
    std::string back;
    std::vector<char> piece(7777);
    // Only the count returned is appended, as the buffer keeps stale bytes after a short read.
    // With full reads, 134 pieces cover 1042118 bytes and the last one brings 6458.
    for (int64_t read; (read = reader->Read(piece.data(), int64_t(piece.size()))) > 0;)
        back.append(piece.data(), size_t(read));
    EXPECT_EQ(back.size(), bytes.size());
    // Compared as a bool so that a failure does not print a megabyte of binary data.
    EXPECT_TRUE(back == bytes) << "the bytes differ";
    EXPECT_EQ(dynamic_cast<TBlobField*>(data)->BlobSize(), int64_t(bytes.size()));
    std::string whole;
    EXPECT_EQ(dataSet.GetBlobFieldData(data->FieldNo(), whole), int64_t(bytes.size()));
    EXPECT_TRUE(whole == bytes);
    EXPECT_FALSE(reader->Modified());
}

TEST_F(DbLinksBlobStream, TruncateAndPositionsPastTheEnd)
{
    const std::string bytes = Noise(5000);
    Store(bytes);
    dataSet.Edit();
    {
        std::unique_ptr<TBlobStream> stream = Open(TBlobStreamMode::bmReadWrite);
        EXPECT_EQ(stream->GetBlobSize(), 5000) << "read-write keeps the content";
        EXPECT_EQ(stream->Seek(1000, TSeekOrigin::soBeginning), 1000);
        // Cuts at the current position, dropping the last 4000 of 5000 bytes.
        stream->Truncate();
        EXPECT_EQ(stream->GetBlobSize(), 1000);
        EXPECT_EQ(stream->Position(), 1000);

        // Past the end: nothing to read, nothing cut, the size stays.
        EXPECT_EQ(stream->Seek(500, TSeekOrigin::soEnd), 1500);
        char buffer[16];
        EXPECT_EQ(stream->Read(buffer, sizeof buffer), 0);
        EXPECT_EQ(stream->Position(), 1500);
        // Truncate only shortens: from position 1500 it leaves the size at 1000. SetSize further
        // down is what can lengthen the blob.
        stream->Truncate();
        EXPECT_EQ(stream->GetBlobSize(), 1000);
        // Writing there fills the gap with zero bytes.
        EXPECT_EQ(stream->Write("xyz", 3), 3);
        // 1000 kept bytes, a gap of 500 and the 3 written.
        EXPECT_EQ(stream->GetBlobSize(), 1503);

        EXPECT_EQ(stream->Seek(-10, TSeekOrigin::soBeginning), 0) << "no position before the start";
        // Counted from the end: 1503 - 3 = 1500, the position of "x". One step on is 1501, so a
        // read of 16 bytes gets just the 2 that remain.
        EXPECT_EQ(stream->Seek(-3, TSeekOrigin::soEnd), 1500);
        EXPECT_EQ(stream->Seek(1, TSeekOrigin::soCurrent), 1501);
        EXPECT_EQ(stream->Read(buffer, sizeof buffer), 2);
        EXPECT_EQ(std::string(buffer, 2), "yz");
        stream->SetSize(1600);
        EXPECT_EQ(stream->GetBlobSize(), 1600);
    }
    dataSet.Post();
    // The pieces add up to the 1600 set above: 1000 + 500 + 3 + 97, the last 97 being zeros added
    // by SetSize.
    std::string expected = bytes.substr(0, 1000) + std::string(500, '\0') + "xyz" + std::string(97, '\0');
    EXPECT_TRUE(Content() == expected);

    // Truncating at the start empties the blob, which then reads as null.
    dataSet.Edit();
    // A read-write stream opens at position 0, so no Seek is needed to cut everything.
    Open(TBlobStreamMode::bmReadWrite)->Truncate();
    dataSet.Post();
    EXPECT_TRUE(data->IsNull());
    EXPECT_EQ(Content(), "");
}

TEST_F(DbLinksBlobStream, ModesAreCheckedAgainstFieldAndState)
{
    Store("original");
    // Covers errors from opening as well as from using the stream, and compares the whole message.
    auto expectError = [&](TBlobStreamMode mode, const std::function<void(TBlobStream&)>& use,
                           const std::string& message) {
        try {
            std::unique_ptr<TBlobStream> stream = Open(mode);
            use(*stream);
            ADD_FAILURE() << "no error for: " << message;
        } catch (const EDatabaseError& error) {
            EXPECT_EQ(error.Message(), message);
        }
    };
    auto nothing = [](TBlobStream&) {};
    // The callback does nothing, so the error has to come from opening the stream.
    expectError(TBlobStreamMode::bmWrite, nothing, "Dataset not in edit or insert mode");
    expectError(TBlobStreamMode::bmReadWrite, nothing, "Dataset not in edit or insert mode");
    EXPECT_EQ(Content(), "original") << "reading needs no edit state";

    dataSet.Edit();
    // Here opening succeeds and the Write itself is refused, even though the dataset is being
    // edited.
    expectError(TBlobStreamMode::bmRead, [](TBlobStream& s) { s.Write("x", 1); },
                "Blob stream of field 'Data' was opened for reading");
    expectError(TBlobStreamMode::bmRead, [](TBlobStream& s) { s.Truncate(); },
                "Blob stream of field 'Data' was opened for reading");
    // The dataset is in edit state, so the field's own flag is the sole reason for the refusal. It
    // is cleared again because the writers below need it off.
    data->SetReadOnly(true);
    expectError(TBlobStreamMode::bmWrite, nothing, "Field 'Data' cannot be modified");
    data->SetReadOnly(false);
    EXPECT_EQ(Content(), "original");
    // Writing starts empty; read-write starts with the content.
    EXPECT_EQ(Open(TBlobStreamMode::bmReadWrite)->ReadAll(), "original");
    // Opened and dropped at once without a write: that alone empties the blob in the edited
    // record, until Cancel brings the posted content back.
    Open(TBlobStreamMode::bmWrite);
    EXPECT_EQ(Content(), "");
    dataSet.Cancel();
    EXPECT_EQ(Content(), "original");

    // No record: the stream is empty and not opened.
    dataSet.EmptyDataSet();
    std::unique_ptr<TBlobStream> empty = Open(TBlobStreamMode::bmRead);
    EXPECT_FALSE(empty->Opened());
    char byte;
    EXPECT_EQ(empty->Read(&byte, 1), 0);
    EXPECT_EQ(empty->GetBlobSize(), 0);
}

TEST_F(DbLinksBlobStream, AViewersDataSourceHearsOneChangePerWriter)
{
    Store("abc");
    TDataSource viewerSource;
    std::vector<std::string> heard;
    // A null field stands for the whole record, a non-null one for a change to that field.
    viewerSource.OnDataChange = [&](TDataSource&, TField* field) {
        heard.push_back(field ? field->FieldName() : "(record)");
    };
    viewerSource.SetDataSet(&dataSet);
    EXPECT_EQ(heard, std::vector<std::string>{"(record)"}) << "a source bound to an open dataset shows its data";
    heard.clear();
    FullRecordingLink grid;
    grid.SetDataSource(&viewerSource);

    Content();
    EXPECT_TRUE(heard.empty()) << "reading is no change";

    // The viewer's "Clear": edit, empty through a write stream, post.
    dataSet.Edit();
    // Entering edit state sends reports of its own, which must not be counted as the writer's.
    heard.clear();
    grid.calls.clear();
    {
        std::unique_ptr<TBlobStream> stream = Open(TBlobStreamMode::bmWrite);
        for (int i = 0; i < 10; ++i)
            stream->Write("0123456789", 10);
        // Ten writes leave both position and size at 100, so this cuts nothing. It is one more
        // operation that must not add a report.
        stream->Truncate();
        EXPECT_TRUE(heard.empty()) << "nothing is announced while the writer works";
    }
    // The single report arrives when the block above destroys the stream, and reaches the source's
    // event and the link alike.
    EXPECT_EQ(heard, (std::vector<std::string>{"Data"}));
    EXPECT_EQ(grid.calls, (std::vector<std::string>{"RecordChanged(Data)"}));
    EXPECT_TRUE(dataSet.Modified());
    {
        std::unique_ptr<TBlobStream> stream = Open(TBlobStreamMode::bmWrite);
        stream->Seek(0, TSeekOrigin::soBeginning);
        stream->Truncate();
    }
    dataSet.Post();
    EXPECT_TRUE(data->IsNull());
    EXPECT_EQ(dynamic_cast<TBlobField*>(data)->BlobSize(), 0);

    // A failing change handler reaches the application's handler, not the
    // code that closed the stream.
    std::exception_ptr caught;
    auto saved = ApplicationExceptionHandler();
    // The handler is shared by the whole program and this one refers to a local variable, so the
    // saved one has to be put back before the test ends.
    ApplicationExceptionHandler() = [&](std::exception_ptr error) { caught = error; };
    data->OnChange = [](TField&) { throw EDatabaseError("handler failed"); };
    dataSet.Edit();
    // The stream is destroyed inside this statement, so the OnChange error is raised while it
    // closes. It must go to the handler set above instead of escaping here.
    EXPECT_NO_THROW(Open(TBlobStreamMode::bmWrite)->WriteString("x"));
    ApplicationExceptionHandler() = saved;
    data->OnChange = nullptr;
    ASSERT_TRUE(caught);
    try {
        // An exception_ptr can only be inspected by throwing it again; an error of another type
        // would pass the catch and fail the test.
        std::rethrow_exception(caught);
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "handler failed");
    }
    // The failed handler does not undo the write: "x" is still there to be posted.
    dataSet.Post();
    EXPECT_EQ(Content(), "x");
}
