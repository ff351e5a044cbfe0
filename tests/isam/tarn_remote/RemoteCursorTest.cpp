// The cursor's side of the remote exchange against the test server: its
// server handle, the callbacks served while a reply is awaited, and the
// kept read-ahead reply with the requests that keep or renew it.
#include "isam/tarn_remote/RemoteTestSupport.h"

#include "isam/engine/DataCursor.h"

#include <cstring>

namespace tarn::test {
namespace {

using tavix::test::TarnFrameItems;
using tavix::test::TarnTestServer;

std::vector<uint8_t> Items(const std::function<void(TarnFrameItems&)>& fill)
{
    TarnFrameItems out;
    fill(out);
    return out.Bytes();
}

struct TProgressLog {
    std::vector<int32_t> Percents;
    static void Add(void* owner, int32_t percent) { static_cast<TProgressLog*>(owner)->Percents.push_back(percent); }
};

struct TRemoteCursorFixture : TRemoteFixture {
    TRemoteCursorFixture() : Session(LoggedIn(true)), Directory(&Session->OpenDirectory("Work", "")) {}
    // Sends one request of the code with the position prefix and gives the
    // reply's code.
    void Send(TDataCursor& cursor, int16_t code)
    {
        cursor.EnsureConnected();
        cursor.SetRequestCode(code);
        cursor.BeginRequest();
        cursor.AddPositionPrefix();
        cursor.FinishRequest();
        cursor.SendRequest();
        cursor.CheckReplyError();
    }
    std::unique_ptr<TDataSession> Session;
    TDataDirectory* Directory;
};

TEST(TarnRemoteCursor, HandleIsTakenAtCreationAndFreedAtDestruction)
{
    TRemoteCursorFixture fixture;
    {
        TDataCursor cursor(*fixture.Directory);
        EXPECT_GT(cursor.RemoteHandle, 0);
        EXPECT_EQ(fixture.Server.CursorCount(), 1u);
    }
    EXPECT_EQ(fixture.Server.CursorCount(), 0u);
    // A cursor whose handle comes later asks for none.
    TDataCursor later(*fixture.Directory, true);
    EXPECT_EQ(later.RemoteHandle, 0);
    EXPECT_EQ(fixture.Server.CursorCount(), 0u);
}

TEST(TarnRemoteCursor, DestructionCompletesWithTheLinkGone)
{
    TRemoteCursorFixture fixture;
    auto cursor = std::make_unique<TDataCursor>(*fixture.Directory);
    fixture.Server.SetFault(18, TarnTestServer::TFault::DropBeforeReply);
    fixture.Server.SetFault(0, TarnTestServer::TFault::DropBeforeReply, {}, 5);
    EXPECT_NO_THROW(cursor.reset());
}

TEST(TarnRemoteCursor, CallbacksAreServedBeforeTheReply)
{
    TRemoteCursorFixture fixture;
    TDataCursor cursor(*fixture.Directory);
    TProgressLog progress;
    cursor.SetOptimizeProgressHandler({&progress, &TProgressLog::Add});
    std::vector<TarnTestServer::TCallback> callbacks = {
        {6, Items([](TarnFrameItems& out) { out.Value<int16_t>(40); })},
        // Log and progress kinds without a handler: read, nothing answered.
        {2, Items([](TarnFrameItems& out) {
             out.Text("copying");
             out.Value<int16_t>(3);
         })},
        {3, Items([](TarnFrameItems& out) { out.Text("log line"); })},
        {5, Items([](TarnFrameItems& out) { out.Value<int16_t>(9); })},
        // Data lost without a handler: the flags go back as they came.
        {8, Items([](TarnFrameItems& out) {
             out.Value<uint8_t>(2);
             out.Text("Qty cut");
             out.Value<uint8_t>(1);
             out.Value<uint8_t>(0);
         })},
        // A callback filter on a cursor without one: false, the record
        // left unread.
        {1, Items([](TarnFrameItems& out) {
             out.Text(std::string(40, 'r'));
             out.Value<int32_t>(7);
         })},
        // A password asked for without a password handler: false.
        {0, {}},
        {6, Items([](TarnFrameItems& out) { out.Value<int16_t>(100); })},
    };
    fixture.Server.SetCallbacks(55, callbacks);
    fixture.Server.SetFault(55, TarnTestServer::TFault::ReplaceReply);
    fixture.Send(cursor, 55);
    EXPECT_EQ(progress.Percents, (std::vector<int32_t>{40, 100}));
    const auto answers = fixture.Server.CallbackAnswers();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], (std::vector<uint8_t>{1, 0, 0, 0, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(answers[1], (std::vector<uint8_t>{1, 0, 0, 0, 0}));
    EXPECT_EQ(answers[2], (std::vector<uint8_t>{1, 0, 0, 0, 0}));
    // The link is in step: the next request gets its own reply.
    EXPECT_EQ(ErrorCodeOf([&] { fixture.Directory->TableExists("Parts", false); }), 0);
}

TEST(TarnRemoteCursor, DataLostHandlerAnswersTheServer)
{
    TRemoteCursorFixture fixture;
    TDataCursor cursor(*fixture.Directory);
    struct TAnswer {
        std::string Text;
        static void Code(void* owner, TDataLossKind, const std::string& text, bool& continueRun, bool& stopAsking)
        {
            static_cast<TAnswer*>(owner)->Text = text;
            continueRun = false;
            stopAsking = true;
        }
    } answer;
    cursor.SetDataLostHandler({&answer, &TAnswer::Code});
    fixture.Server.SetCallbacks(49, {{8, Items([](TarnFrameItems& out) {
                                          out.Value<uint8_t>(1);
                                          out.Text("Name");
                                          out.Value<uint8_t>(1);
                                          out.Value<uint8_t>(0);
                                      })}});
    fixture.Server.SetFault(49, TarnTestServer::TFault::ReplaceReply);
    fixture.Send(cursor, 49);
    EXPECT_EQ(answer.Text, "Name");
    ASSERT_EQ(fixture.Server.CallbackAnswers().size(), 1u);
    EXPECT_EQ(fixture.Server.CallbackAnswers()[0], (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(TarnRemoteCursor, ReadAheadIsKeptAcrossKeepListRequestsOnly)
{
    TRemoteCursorFixture fixture;
    TDataCursor cursor(*fixture.Directory);
    const std::vector<uint8_t> rows = Items([](TarnFrameItems& out) {
        for (int32_t i = 1; i <= 3; ++i)
            out.Value<int32_t>(i);
    });
    fixture.Server.SetFault(26, TarnTestServer::TFault::ReplaceReply, rows);
    fixture.Send(cursor, 26);
    cursor.SaveReadAheadReply();
    int32_t value = 0;
    EXPECT_EQ(cursor.ReadBufferedItem(&value, 4), 4);
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(cursor.NeedsFetch(26));
    // GETPRIORRECORD after GETNEXTRECORD always asks the server.
    EXPECT_TRUE(cursor.NeedsFetch(27));
    // GETBLOB is on the keep-list: the kept reply still serves.
    fixture.Server.SetFault(65, TarnTestServer::TFault::ReplaceReply);
    fixture.Send(cursor, 65);
    EXPECT_FALSE(cursor.NeedsFetch(26));
    cursor.SkipBufferedItem();
    EXPECT_EQ(cursor.ReadBufferedItem(&value, 4), 4);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(cursor.BufferedBytesLeft(), 0);
    EXPECT_TRUE(cursor.NeedsFetch(26));
    EXPECT_EQ(ErrorCodeOf([&] { cursor.ReadBufferedItem(&value, 4); }), TARN_UNCOMPRESS);
    // APPENDRECORD is not: the next fetch asks again.
    fixture.Server.SetFault(26, TarnTestServer::TFault::ReplaceReply, rows);
    fixture.Send(cursor, 26);
    cursor.SaveReadAheadReply();
    fixture.Server.SetFault(28, TarnTestServer::TFault::ReplaceReply);
    fixture.Send(cursor, 28);
    EXPECT_TRUE(cursor.NeedsFetch(26));
}

TEST(TarnRemoteCursor, DamagedReadAheadItemsRaiseUncompress)
{
    TRemoteCursorFixture fixture;
    TDataCursor cursor(*fixture.Directory);
    std::vector<uint8_t> bad = Items([](TarnFrameItems& out) { out.Value<int32_t>(5); });
    bad[0] = 200; // the item claims more than the reply holds
    fixture.Server.SetFault(26, TarnTestServer::TFault::ReplaceReply, bad);
    fixture.Send(cursor, 26);
    cursor.SaveReadAheadReply();
    int32_t value = 0;
    EXPECT_EQ(ErrorCodeOf([&] { cursor.ReadBufferedItem(&value, 4); }), TARN_UNCOMPRESS);
    EXPECT_EQ(ErrorCodeOf([&] { cursor.SkipBufferedItem(); }), TARN_UNCOMPRESS);
}

TEST(TarnRemoteCursor, ChangingCursorRequestDroppedAfterWritingIsNotRepeated)
{
    TRemoteCursorFixture fixture;
    TDataCursor cursor(*fixture.Directory);
    fixture.Server.SetFault(28, TarnTestServer::TFault::DropBeforeReply);
    const ETarnEngineError error = ErrorOf([&] { fixture.Send(cursor, 28); });
    EXPECT_EQ(error.ErrorCode, TARN_REMOTECOMMLOST);
    const auto codes = fixture.Server.RequestCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int16_t{28}), 1);
}

} // namespace
} // namespace tarn::test
