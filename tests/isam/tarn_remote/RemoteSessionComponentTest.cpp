// The session component activated as a remote session against the test
// server: connect, login (with the component's login event when it has no
// password), settings, trace event, logout on deactivation, and a declined
// login that ends activation silently.
#include "isam/tarn_remote/RemoteTestSupport.h"

#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/TarnSession.h"
#include "platform/sys/Exception.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace tarn::test {
namespace {

// Prepares an inactive component pointed at the fixture's server, without a password; each test
// decides whether to set one or to install the login event. Owner is declared before Session
// because the session is constructed with its address.
struct TComponentFixture : TRemoteFixture {
    TComponentFixture() : Session(&Owner)
    {
        // The process id keeps the names apart when several test processes run at once.
        Session.SetSessionName("Remote" + std::to_string(getpid()));
        Session.SetSessionType(TSessionType::stRemote);
        Session.SetRemoteAddress("127.0.0.1");
        Session.SetRemotePort(Server.Port());
        Session.SetRemoteUser("admin");
    }
    std::vector<int16_t> Codes() const { return Server.RequestCodes(); }
    TTarnComponentOwner Owner;
    TTarnSession Session;
};

TEST(TarnRemoteComponent, ActivationLogsInAndDeactivationLogsOut)
{
    // The same sequence is expected for both connection types, each with a new server and
    // component.
    for (const TRemoteType type : {TRemoteType::rtLAN, TRemoteType::rtInternet}) {
        TComponentFixture fixture;
        fixture.Session.SetRemoteType(type);
        fixture.Session.SetRemotePassword("secret");
        fixture.Session.SetLockWaitTime(250);
        std::vector<std::string> traces;
        fixture.Session.SetRemoteTrace(true);
        fixture.Session.OnRemoteTrace = [&](TTarnSession&, const std::string& message) { traces.push_back(message); };
        fixture.Session.SetActive(true);
        ASSERT_TRUE(fixture.Session.Active());
        // Connect, login and session settings, in this order and with nothing between them.
        EXPECT_EQ(fixture.Codes(), (std::vector<int16_t>{82, 1, 3}));
        // The settings reached the server: LockWaitTime is the fourth item,
        // after three one-byte items.
        const std::vector<uint8_t> params = fixture.Server.LastSessionParams();
        // Each item has a four-byte length before it. Three one-byte items take 3 * 5 = 15 bytes
        // and the next length 4 more, so the two-byte wait time starts at 19 and ends at 21.
        ASSERT_GE(params.size(), 21u);
        int16_t waitTime = 0;
        std::memcpy(&waitTime, params.data() + 3 * 5 + 4, 2);
        EXPECT_EQ(waitTime, 250);
        // The first connection is traced before the event is installed;
        // the requests after it are.
        EXPECT_FALSE(traces.empty());
        EXPECT_TRUE(std::none_of(traces.begin(), traces.end(),
                                 [](const std::string& t) { return t.find("Connection to") != std::string::npos; }));
        // The traced messages must not show the password in plain text.
        EXPECT_TRUE(std::none_of(traces.begin(), traces.end(),
                                 [](const std::string& t) { return t.find("secret") != std::string::npos; }));
        fixture.Session.SetActive(false);
        EXPECT_FALSE(fixture.Session.Active());
        // The logout is the fourth request. Waiting for it gives the server time to record it
        // before the codes are read.
        ASSERT_TRUE(fixture.Server.WaitForRequests(4));
        EXPECT_EQ(fixture.Codes().back(), 2);
    }
}

TEST(TarnRemoteComponent, LoginEventIsAskedWithoutPassword)
{
    TComponentFixture fixture;
    int asked = 0;
    // The event receives the configured user name, and what it writes to its reference parameters
    // is used for the login.
    fixture.Session.OnRemoteLogin = [&](TTarnSession&, std::string& user, std::string& password, bool& goOn) {
        ++asked;
        EXPECT_EQ(user, "admin");
        password = "secret";
        goOn = true;
    };
    fixture.Session.SetActive(true);
    EXPECT_TRUE(fixture.Session.Active());
    EXPECT_EQ(asked, 1);
    fixture.Session.SetActive(false);
}

TEST(TarnRemoteComponent, DeclinedLoginEndsActivationSilently)
{
    // With no password set, a missing event must end the same way as an event that refuses.
    for (const bool withEvent : {true, false}) {
        SCOPED_TRACE(withEvent ? "event declines" : "no event");
        TComponentFixture fixture;
        if (withEvent)
            fixture.Session.OnRemoteLogin = [](TTarnSession&, std::string&, std::string&, bool& goOn) {
                goOn = false;
            };
        // EAbort is the exception that ends an operation without an error message.
        EXPECT_THROW(fixture.Session.SetActive(true), tavix::sys::EAbort);
        EXPECT_FALSE(fixture.Session.Active());
        const std::vector<int16_t> codes = fixture.Codes();
        // Code 1 is the login. A connect may have been sent before it, so only the login's absence
        // is checked.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), int16_t{1}), 0);
    }
}

TEST(TarnRemoteComponent, NonLoopbackServerIsRefusedBeforeAnythingIsSent)
{
    TComponentFixture fixture;
    fixture.Session.SetRemoteAddress("192.0.2.10");
    // The password is set so that activation cannot end through the declined login instead.
    fixture.Session.SetRemotePassword("secret");
    EXPECT_ANY_THROW(fixture.Session.SetActive(true));
    EXPECT_FALSE(fixture.Session.Active());
    // The refusal has to come before any connection is opened, not as the result of a failed one.
    EXPECT_EQ(fixture.Server.ConnectionCount(), 0);
}

} // namespace
} // namespace tarn::test
