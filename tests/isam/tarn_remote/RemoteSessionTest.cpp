// The remote session against the loopback test server: connecting, logging
// in and out, settings, database and password requests, compression, the
// reconnect rule, silence, damaged replies and what tracing may show.
#include "isam/tarn_remote/RemoteTestSupport.h"

#include "isam/base/ZLibComp.h"
#include "platform/sys/Exception.h"

#include <chrono>
#include <cstring>

namespace tarn::test {
namespace {

using tavix::test::TarnFrame;
using tavix::test::TarnFrameItems;
using tavix::test::TarnTestServer;

// A login handler with canned answers. The owner pointer passed to SetLoginHandler is the script
// itself, so one static function serves every test, and the script has to stay alive for as long
// as the session may ask it.
struct TLoginScript {
    int Calls = 0;
    bool GoOn = true;
    std::string User = "admin", Password = "wrong";
    static bool Answer(void* owner, std::string& user, int32_t maxUser, int32_t maxPassword, std::string& password)
    {
        auto* script = static_cast<TLoginScript*>(owner);
        EXPECT_EQ(maxUser, 255);
        EXPECT_EQ(maxPassword, 255);
        ++script->Calls;
        // Both texts are handed over even when GoOn is false, so a declined login is told by the
        // return value alone.
        user = script->User;
        password = script->Password;
        return script->GoOn;
    }
};

// Collects trace lines in the order they arrive. As with the login script, the owner pointer is
// the object itself.
struct TTraceLog {
    std::vector<std::string> Lines;
    static void Add(void* owner, const std::string& line) { static_cast<TTraceLog*>(owner)->Lines.push_back(line); }
};

TEST(TarnRemoteSession, ConnectLoginParamsAndLogout)
{
    TRemoteFixture fixture;
    auto session = fixture.NewSession();
    session->Connect();
    EXPECT_TRUE(session->Connected());
    EXPECT_EQ(session->ServerVersion(), 32400);
    EXPECT_EQ(session->SessionId(), fixture.Server.LastSessionId());
    session->Login();
    EXPECT_TRUE(session->LoggedIn());
    session->SendSessionParams();
    // Flush, strict, retry count, wait time, lock protocol, progress steps.
    const std::vector<uint8_t> params = fixture.Server.LastSessionParams();
    // Each item is a 4-byte length followed by its value: 24 bytes of lengths and 1 + 1 + 1 + 2 +
    // 1 + 2 bytes of values make 32.
    ASSERT_EQ(params.size(), 6u * 4 + 1 + 1 + 1 + 2 + 1 + 2);
    // Flush and strict take 5 bytes each with their lengths, and the third length takes 4 more, so
    // the retry count is the byte at offset 14.
    EXPECT_EQ(params[4 + 1 + 4 + 1 + 4], 15); // LockRetryCount
    session->Logout();
    EXPECT_FALSE(session->Connected());
    EXPECT_FALSE(session->LoggedIn());
    // The codes are compared only after four requests are known to have reached the server. They
    // follow the calls above: 82 from Connect, 1 from Login, 3 from SendSessionParams and 2 from
    // Logout.
    ASSERT_TRUE(fixture.Server.WaitForRequests(4));
    EXPECT_EQ(fixture.Server.RequestCodes(), (std::vector<int16_t>{82, 1, 3, 2}));
}

TEST(TarnRemoteSession, SettersSendParametersOnlyOnChange)
{
    TRemoteFixture fixture;
    auto session = fixture.LoggedIn();
    // Logging in has already sent requests, the parameters among them, so the test counts from
    // here.
    const size_t before = fixture.Server.RequestCodes().size();
    session->SetLockWaitTime(250);
    session->SetLockWaitTime(250);
    auto codes = fixture.Server.RequestCodes();
    // Two calls with the same value add one request: the second finds 250 already set and sends
    // nothing.
    ASSERT_EQ(codes.size(), before + 1);
    EXPECT_EQ(codes.back(), 3);
    int16_t wait;
    // Three one-byte items with their lengths take 15 bytes and the length of the wait time 4, so
    // its two bytes start at offset 19. They are copied out because that offset is not aligned for
    // an int16_t.
    std::memcpy(&wait, fixture.Server.LastSessionParams().data() + 4 + 1 + 4 + 1 + 4 + 1 + 4, 2);
    EXPECT_EQ(wait, 250);
}

TEST(TarnRemoteSession, OldServerMeansVersion30300AndNoLockProtocol)
{
    TRemoteFixture fixture(30300);
    auto session = fixture.LoggedIn();
    EXPECT_EQ(session->ServerVersion(), 30300);
    // Without the lock protocol byte the parameters are one item shorter.
    EXPECT_EQ(fixture.Server.LastSessionParams().size(), 5u * 4 + 1 + 1 + 1 + 2 + 2);
    const size_t before = fixture.Server.RequestCodes().size();
    session->SetLockProtocol(TLockProtocol::lpOptimistic);
    // This server has no item for the lock protocol, so the setter keeps the new value in the
    // session and sends nothing, although the value did change.
    EXPECT_EQ(fixture.Server.RequestCodes().size(), before);
    EXPECT_EQ(session->LockProtocol(), TLockProtocol::lpOptimistic);
}

TEST(TarnRemoteSession, LoginRefusedThreeTimesRaisesInvalidLogin)
{
    TRemoteFixture fixture;
    auto session = fixture.NewSession();
    // Only the password is wrong, so the first try goes out without asking the handler.
    session->SetRemotePassword("bad");
    TLoginScript script;
    session->SetLoginHandler({&script, &TLoginScript::Answer});
    session->Connect();
    const ETarnEngineError error = ErrorOf([&] { session->Login(); });
    EXPECT_EQ(error.ErrorCode, TARN_REMOTEINVLOGIN);
    EXPECT_EQ(error.ErrorServer, "127.0.0.1");
    // The first try used the set login; the handler was asked for the others.
    EXPECT_EQ(script.Calls, 2);
    EXPECT_FALSE(session->Connected());
    // The refused password is not kept in the session once the login has failed for good.
    EXPECT_TRUE(session->RemotePassword().empty());
}

TEST(TarnRemoteSession, LoginHandlerSuppliesTheLoginAfterARefusal)
{
    TRemoteFixture fixture;
    auto session = fixture.NewSession();
    session->SetRemotePassword("bad");
    TLoginScript script;
    // The script's user is already the right one, so with this password the handler's first answer
    // is accepted, and Calls stays at 1.
    script.Password = "secret";
    session->SetLoginHandler({&script, &TLoginScript::Answer});
    session->Connect();
    session->Login();
    EXPECT_TRUE(session->LoggedIn());
    EXPECT_EQ(script.Calls, 1);
}

TEST(TarnRemoteSession, DeclinedLoginEndsSilently)
{
    TRemoteFixture fixture;
    for (const bool withHandler : {true, false}) {
        auto session = fixture.NewSession();
        // With no password set there is nothing to try first, so the session turns to the handler
        // before it sends a login. Having no handler at all ends the same way as a handler that
        // declines.
        session->SetRemotePassword({});
        TLoginScript script;
        script.GoOn = false;
        if (withHandler)
            session->SetLoginHandler({&script, &TLoginScript::Answer});
        session->Connect();
        // EAbort rather than an engine error: the user's own refusal is not reported as a failure
        // of the server or the link.
        EXPECT_THROW(session->Login(), tavix::sys::EAbort);
        EXPECT_FALSE(session->Connected());
        EXPECT_EQ(script.Calls, withHandler ? 1 : 0);
    }
    // No login went out.
    for (const int16_t code : fixture.Server.RequestCodes())
        EXPECT_NE(code, 1);
}

TEST(TarnRemoteSession, OtherAddressesAreRefusedBeforeConnecting)
{
    TRemoteFixture fixture;
    for (const std::string address : {"192.0.2.7", "10.1.2.3", "2001:db8::1", "8.8.8.8"}) {
        auto session = fixture.NewSession();
        session->RemoteAddress = address;
        const ETarnEngineError error = ErrorOf([&] { session->Connect(); });
        EXPECT_EQ(error.ErrorCode, TARN_REMOTECONNECT) << address;
        // The error text has to name the loopback rule, which tells this refusal from an ordinary
        // failure to connect under the same code.
        EXPECT_NE(error.ErrorExtra.find("loopback"), std::string::npos) << error.ErrorExtra;
        EXPECT_FALSE(session->Connected());
    }
    // This has to be checked before the loop below, which does connect to the server.
    EXPECT_EQ(fixture.Server.ConnectionCount(), 0);
    // The loopback network and the name that means it are served.
    for (const std::string address : {"127.0.0.1", "localhost"}) {
        auto session = fixture.NewSession();
        session->RemoteAddress = address;
        session->Connect();
        EXPECT_TRUE(session->Connected()) << address;
        session->CloseConnection();
    }
}

TEST(TarnRemoteSession, NothingListeningRaisesConnectError)
{
    // The session is made by hand because a fixture would bring a running server with it;
    // SetRemote is therefore needed here.
    auto session = std::make_unique<TDataSession>();
    session->SetRemote(true);
    // A port nobody listens on: taken from the kernel and let go again.
    int port;
    {
        tavix::test::ScratchFolder folder;
        TarnTestServer server(folder.Path());
        // The port is copied out because the server is destroyed at the end of this block, which
        // frees the port before Connect tries it.
        port = server.Port();
    }
    session->RemotePort = port;
    EXPECT_EQ(ErrorCodeOf([&] { session->Connect(); }), TARN_REMOTECONNECT);
}

TEST(TarnRemoteSession, DatabasePasswordAndTransactionRequests)
{
    TRemoteFixture fixture;
    auto session = fixture.LoggedIn(true);
    TDataDirectory& directory = session->OpenDirectory("Work", "");
    EXPECT_GT(directory.RemoteHandle, 0);
    // Names are matched without regard to case or a trailing blank. The second open returns the
    // same object and sends no request, but it does add a reference.
    EXPECT_EQ(&session->OpenDirectory("WORK ", ""), &directory);
    std::vector<std::string> names;
    directory.GetTableNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(directory.TableExists("Nothing", false));
    session->AddPassword("Tide");
    EXPECT_EQ(fixture.Server.PasswordCount(), 1u);
    session->RemoveAllPasswords();
    EXPECT_EQ(fixture.Server.PasswordCount(), 0u);
    directory.BeginTransaction();
    directory.CommitTransaction(true, false);
    session->CloseDirectory(&directory);
    // The directory was opened twice, so it takes two closes. The first only gives back a
    // reference and leaves the object usable for the second, which sends the one close request (6)
    // in the list below.
    session->CloseDirectory(&directory);
    EXPECT_EQ(session->DirectoryCount(), 0u);
    const auto codes = fixture.Server.RequestCodes();
    // The first three codes, 82, 1 and 3, belong to connecting and logging in. The rest follow the
    // calls above: open 5, table names 4, table exists 46, add password 7, remove all passwords 9,
    // begin 11, commit 12 and close 6.
    EXPECT_EQ(std::vector<int16_t>(codes.begin() + 3, codes.end()),
              (std::vector<int16_t>{5, 4, 46, 7, 9, 11, 12, 6}));
}

TEST(TarnRemoteSession, ErrorRepliesRaiseTheirCodeWithTheServerTexts)
{
    TRemoteFixture fixture;
    auto session = fixture.LoggedIn();
    TDataDirectory& directory = session->OpenDirectory("Work", "");
    // The order of the texts is the contract of an error reply: user, database, table, field,
    // index and extra text. Six different words show up any two that are swapped.
    TarnFrameItems texts;
    for (const std::string text : {"ann", "Work", "Parts", "Qty", "ByQty", "more"})
        texts.Text(text);
    fixture.Server.SetFault(46, TarnTestServer::TFault::RawReply, TarnFrame(TARN_KEYVIOL, texts.Bytes()));
    const ETarnEngineError error = ErrorOf([&] { directory.TableExists("Parts", false); });
    EXPECT_EQ(error.ErrorCode, TARN_KEYVIOL);
    // The reply carries no server name; the session fills this in with the address it is connected
    // to.
    EXPECT_EQ(error.ErrorServer, "127.0.0.1");
    EXPECT_EQ(error.ErrorUser, "ann");
    EXPECT_EQ(error.ErrorDatabase, "Work");
    EXPECT_EQ(error.ErrorTable, "Parts");
    EXPECT_EQ(error.ErrorField, "Qty");
    EXPECT_EQ(error.ErrorIndex, "ByQty");
    EXPECT_EQ(error.ErrorExtra, "more");
    // An error reply leaves the link open.
    EXPECT_TRUE(session->Connected());
    // The fault was used up by the first call, so this one gets the server's real answer over the
    // same link.
    EXPECT_FALSE(directory.TableExists("Parts", false));
}

TEST(TarnRemoteSession, LinkDroppedBetweenRequestsReconnectsAndSendsAgain)
{
    TRemoteFixture fixture;
    auto session = fixture.LoggedIn();
    TDataDirectory& directory = session->OpenDirectory("Work", "");
    // Kept from before the drop, to compare with the id the client presents when it reconnects.
    const int32_t id = session->SessionId();
    fixture.Server.SetFault(46, TarnTestServer::TFault::DropAfterReply);
    EXPECT_FALSE(directory.TableExists("Parts", false));
    // Without this wait the next request could be written before the link is closed, and the
    // session would have to treat it as possibly carried out.
    ASSERT_TRUE(fixture.Server.WaitForClosedLinks(1));
    // The next request is not repeatable, yet goes out: none of it was
    // written before the drop was seen.
    session->AddPassword("Tide");
    const auto codes = fixture.Server.RequestCodes();
    // 46 is the request before the drop, 0 the reconnect and 7 the password, which went out once.
    EXPECT_EQ(std::vector<int16_t>(codes.end() - 3, codes.end()), (std::vector<int16_t>{46, 0, 7}));
    EXPECT_EQ(fixture.Server.ReconnectedSessionId(), id);
    EXPECT_EQ(fixture.Server.PasswordCount(), 1u);
    EXPECT_EQ(fixture.Server.ConnectionCount(), 2);
}

TEST(TarnRemoteSession, LinkDroppedAfterAChangingRequestIsNotSentTwice)
{
    TRemoteFixture fixture;
    auto session = fixture.LoggedIn();
    // The server carries out the request and then drops the link, so the client cannot tell
    // whether the password was added.
    fixture.Server.SetFault(7, TarnTestServer::TFault::DropBeforeReply);
    const ETarnEngineError error = ErrorOf([&] { session->AddPassword("Tide"); });
    EXPECT_EQ(error.ErrorCode, TARN_REMOTECOMMLOST);
    EXPECT_NE(error.ErrorExtra.find("may have been carried out"), std::string::npos) << error.ErrorExtra;
    // One password shows both halves of the rule: the request was carried out, and the client did
    // not send it again after reconnecting.
    EXPECT_EQ(fixture.Server.PasswordCount(), 1u);
    // The session was reconnected for the next request.
    EXPECT_TRUE(session->Connected());
    session->AddPassword("Ebb");
    EXPECT_EQ(fixture.Server.PasswordCount(), 2u);
}

TEST(TarnRemoteSession, RepeatableRequestIsSentAgainAfterADrop)
{
    TRemoteFixture fixture;
    auto session = fixture.LoggedIn();
    TDataDirectory& directory = session->OpenDirectory("Work", "");
    // The same fault as in the test above, but on a request that only reads. Sending it twice
    // changes nothing, so the caller sees no error: 4 is lost, 0 reconnects and 4 goes out again.
    fixture.Server.SetFault(4, TarnTestServer::TFault::DropBeforeReply);
    std::vector<std::string> names;
    directory.GetTableNames(names);
    const auto codes = fixture.Server.RequestCodes();
    EXPECT_EQ(std::vector<int16_t>(codes.end() - 3, codes.end()), (std::vector<int16_t>{4, 0, 4}));
}

TEST(TarnRemoteSession, SilentServerEndsTheWaitWithCommLost)
{
    TRemoteFixture fixture;
    auto session = fixture.LoggedIn();
    TDataDirectory& directory = session->OpenDirectory("Work", "");
    session->ReplyWait = 1;
    fixture.Server.SetFault(7, TarnTestServer::TFault::Silent);
    const auto started = std::chrono::steady_clock::now();
    const ETarnEngineError error = ErrorOf([&] { session->AddPassword("Tide"); });
    EXPECT_EQ(error.ErrorCode, TARN_REMOTECOMMLOST);
    // The bound is loose on purpose of timing noise: it shows that the wait ends by itself, not
    // how exactly it is kept.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    (void)directory;
}

// Damaged replies to GETTABLENAMES: each must raise 15002 or 11276 and
// leave the link closed, never crash or allocate what the peer claims.
TEST(TarnRemoteSession, DamagedRepliesRaiseErrorsAndCloseTheLink)
{
    // Builds a reply whose header may lie: the total, the code and the payload length are written
    // as given, at offsets 0, 4 and 6, whatever the payload really holds. In a sound frame the
    // total is the payload length plus the 10 header bytes.
    auto frame = [](int32_t total, int16_t code, int32_t payloadLength, std::vector<uint8_t> payload) {
        std::vector<uint8_t> bytes(10);
        std::memcpy(bytes.data(), &total, 4);
        std::memcpy(bytes.data() + 4, &code, 2);
        std::memcpy(bytes.data() + 6, &payloadLength, 4);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    };
    auto items = [](std::function<void(TarnFrameItems&)> fill) {
        TarnFrameItems out;
        fill(out);
        return out.Bytes();
    };
    // Promises two names and brings none.
    const std::vector<uint8_t> countOnly = items([](TarnFrameItems& out) { out.Value<int32_t>(2); });
    std::vector<uint8_t> negativeItem = items([](TarnFrameItems& out) { out.Value<int32_t>(1); });
    const int32_t minusOne = -1;
    // The length of -1 is appended as raw bytes, since the item builder writes the true length of
    // what it is given.
    negativeItem.insert(negativeItem.end(), reinterpret_cast<const uint8_t*>(&minusOne),
                        reinterpret_cast<const uint8_t*>(&minusOne) + 4);
    // Each case breaks one rule and keeps the others where it can. In "total past 64 MiB" the
    // payload length is the total less 10, so the two agree and only the size limit can refuse it;
    // in "payload length disagrees" the total of 14 fits the four bytes sent, but the header says
    // 9. The case cut short sends 6 of the 10 header bytes.
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
    } cases[] = {
        {"total below the header", frame(6, 0, 0, {})},
        {"total past 64 MiB", frame(0x7FFFFFF0, 0, 0x7FFFFFE6, {})},
        {"negative total", frame(-20, 0, 0, {})},
        {"payload length disagrees", frame(14, 0, 9, {0, 0, 0, 0})},
        {"fewer names than counted", TarnFrame(0, countOnly)},
        {"negative item length", TarnFrame(0, negativeItem)},
        {"count of another width", TarnFrame(0, items([](TarnFrameItems& out) { out.Value<int16_t>(1); }))},
        {"name over 255", TarnFrame(0, items([](TarnFrameItems& out) {
                                        out.Value<int32_t>(1);
                                        out.Text(std::string(300, 'n'));
                                    }))},
        {"negative count", TarnFrame(0, items([](TarnFrameItems& out) { out.Value<int32_t>(-5); }))},
        {"error reply without its texts", TarnFrame(TARN_KEYVIOL, items([](TarnFrameItems& out) { out.Text("x"); }))},
        {"cut short, then closed", std::vector<uint8_t>{40, 0, 0, 0, 0, 0}},
        {"empty payload", TarnFrame(0, {})},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // Each case gets its own server and session, so the state one damaged reply leaves behind
        // cannot affect the next.
        TRemoteFixture fixture;
        auto session = fixture.LoggedIn();
        session->ReplyWait = 2;
        TDataDirectory& directory = session->OpenDirectory("Work", "");
        // The server repeats a repeatable request's damage on its retry.
        fixture.Server.SetFault(4, TarnTestServer::TFault::RawReply, test.Bytes, 2);
        std::vector<std::string> names;
        const int code = ErrorCodeOf([&] {
            directory.GetTableNames(names);
        });
        // Either code will do: the damage may be reported as such or as a lost link, depending on
        // where the reading stops.
        EXPECT_TRUE(code == TARN_UNCOMPRESS || code == TARN_REMOTECOMMLOST) << code;
        EXPECT_LE(names.size(), 1u);
    }
}

TEST(TarnRemoteSession, DamagedCompressedPayloadRaisesUncompress)
{
    TRemoteFixture fixture;
    auto session = fixture.LoggedIn(true);
    TDataDirectory& directory = session->OpenDirectory("Work", "");
    // A zlib stream that inflates to far more than any frame may hold.
    std::vector<uint8_t> zeros(size_t(80) << 20, 0);
    // 80 MiB of zeros is past the 64 MiB limit on a frame, yet packs into a small payload, so the
    // limit has to be applied while inflating and not just to the bytes received.
    const std::vector<uint8_t> bomb = CompressBuffer(zeros.data(), zeros.size());
    // Gives back the 80 MiB before the requests start.
    zeros = {};
    // The first payload is no zlib stream at all; the second is a valid one that is too large.
    for (const std::vector<uint8_t>& payload : {std::vector<uint8_t>{1, 2, 3, 4, 5}, bomb}) {
        fixture.Server.SetFault(46, TarnTestServer::TFault::RawReply, TarnFrame(0, payload));
        // TABLEEXISTS is repeatable: the retry gets a sound reply.
        EXPECT_FALSE(directory.TableExists("Parts", false));
        // Adding a password is not repeated, so here the damage reaches the caller, as a lost
        // link. The session must recover from it for the second pass of the loop.
        fixture.Server.SetFault(7, TarnTestServer::TFault::RawReply, TarnFrame(0, payload));
        EXPECT_EQ(ErrorCodeOf([&] { session->AddPassword("x"); }), TARN_REMOTECOMMLOST);
    }
}

TEST(TarnRemoteSession, LargeCompressedReplyArrivesWhole)
{
    TRemoteFixture fixture;
    for (const bool compress : {false, true}) {
        auto session = fixture.LoggedIn(compress);
        TDataDirectory& directory = session->OpenDirectory("Work", "");
        TarnFrameItems reply;
        // At roughly 190 characters a name, the reply is over a million bytes before compression,
        // far more than one 64 KiB chunk.
        const int32_t count = 6000;
        reply.Value<int32_t>(count);
        for (int32_t i = 0; i < count; ++i)
            reply.Text("table-" + std::to_string(i) + std::string(180, 'x'));
        // ReplaceReply takes the bare items and leaves the framing to the server, so the same
        // bytes serve the plain and the compressed session; RawReply would send them as they are.
        fixture.Server.SetFault(4, TarnTestServer::TFault::ReplaceReply, reply.Bytes());
        std::vector<std::string> names;
        directory.GetTableNames(names);
        ASSERT_EQ(names.size(), size_t(count));
        // The last name is compared in full, since a lost or shifted piece anywhere before it
        // would spoil it.
        EXPECT_EQ(names[5999], "table-5999" + std::string(180, 'x'));
        session->CloseDirectory(&directory);
        session->Logout();
    }
}

TEST(TarnRemoteSession, LargeRequestGoesInChunksOf64K)
{
    TRemoteFixture fixture;
    auto session = fixture.LoggedIn();
    session->EnsureConnected();
    // The request is built by hand in the order the session needs: code, begin, items, finish,
    // send, then the check of the reply.
    session->SetRequestCode(RequestAddPassword);
    session->BeginRequest();
    // The header takes 10 bytes and the length of the text 4, so the whole request is exactly
    // 150000 bytes. The session is uncompressed; otherwise these repeated letters would shrink to
    // almost nothing.
    const std::string big(150000 - 10 - 4, 'p');
    session->AddRequestText(big);
    session->FinishRequest();
    session->SendRequest();
    session->CheckReplyError();
    // Two full chunks carry 131072 bytes, and 18928 are left for the last.
    EXPECT_EQ(session->LastWriteChunks(), (std::vector<size_t>{65536, 65536, 18928}));
}

TEST(TarnRemoteSession, TraceShowsRequestsButNeverThePassword)
{
    TRemoteFixture fixture;
    // Declared before the session and so destroyed after it, which keeps the handler's owner valid
    // until the session is gone.
    TTraceLog log;
    auto session = fixture.NewSession();
    // The login password and the table password below share the part "Sekr1t", so one search per
    // line covers both.
    session->SetRemotePassword("Sekr1t-pass");
    fixture.Server.SetLogin("admin", "Sekr1t-pass");
    session->RemoteTrace = true;
    session->SetTraceHandler({&log, &TTraceLog::Add});
    session->Connect();
    session->Login();
    session->AddPassword("Table-Sekr1t");
    session->Logout();
    ASSERT_GE(log.Lines.size(), 6u);
    // Only the start of the line is compared, because the time after it differs from run to run.
    EXPECT_EQ(log.Lines[0].rfind("Connection to port " + std::to_string(fixture.Server.Port()) + " at host 127.0.0.1 completed in ", 0), 0u)
        << log.Lines[0];
    bool sawLogin = false;
    for (const std::string& line : log.Lines) {
        EXPECT_EQ(line.find("Sekr1t"), std::string::npos) << line;
        // Shows that the login request was traced at all; without it, the search for the password
        // could pass on a log that left the login out.
        sawLogin = sawLogin || line.rfind("Send request - Code: REQUEST_LOGIN Size: ", 0) == 0;
    }
    EXPECT_TRUE(sawLogin);
    // A reply of size 10 is a bare header: success with no payload.
    EXPECT_NE(std::find_if(log.Lines.begin(), log.Lines.end(),
                           [](const std::string& line) {
                               return line.rfind("Receive reply - Code: TARN_NONE Size: 10 Total Time: ", 0) == 0;
                           }),
              log.Lines.end());
}

TEST(TarnRemoteSession, TraceWithoutHandlerDoesNothing)
{
    TRemoteFixture fixture;
    auto session = fixture.NewSession();
    // Tracing is switched on with no handler set, so each traced step has to cope with having
    // nowhere to send its line.
    session->RemoteTrace = true;
    session->Connect();
    session->Login();
    EXPECT_TRUE(session->LoggedIn());
}

TEST(TarnRemoteSession, LogoutOnADeadLinkGivesUpClosed)
{
    TRemoteFixture fixture;
    auto session = fixture.LoggedIn();
    fixture.Server.SetFault(4, TarnTestServer::TFault::DropAfterReply);
    TDataDirectory& directory = session->OpenDirectory("Work", "");
    std::vector<std::string> names;
    directory.GetTableNames(names);
    // The link must be seen to close first, so that Logout meets a dead link and not one about to
    // die.
    ASSERT_TRUE(fixture.Server.WaitForClosedLinks(1));
    // The server now refuses the reconnect: the session is gone.
    fixture.Server.SetFault(0, TarnTestServer::TFault::DropBeforeReply);
    // Logout needs the link, finds it gone and fails to reconnect, yet it must not throw: the
    // caller wanted the session to end, and it ends closed and logged out.
    session->Logout();
    EXPECT_FALSE(session->Connected());
    EXPECT_FALSE(session->LoggedIn());
}

} // namespace
} // namespace tarn::test
