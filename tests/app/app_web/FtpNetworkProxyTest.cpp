// The updater over FTP (a loopback pyftpdlib server) and on a file path, and
// the proxy and service settings.
#include "app/web/InetForms.h"
#include "app/web/kviupdate.h"
#include "platform/ui/DialogScript.h"
#include "tests/app/app_web/WebFixture.h"

#include <QLineEdit>
#include <cstdlib>

namespace tavix::app::testing {
namespace {

using AppWebFtp = WebTest;
using AppWebNetwork = WebTest;

// One updater runs twice for each user name: the first Execute downloads the file, the second
// finds the local size and time equal to the server's and skips.
TEST_F(AppWebFtp, DownloadsWithTheRemoteTimeAndSkipsTheNextRun)
{
    Serve("pack.zip", QByteArray(4000, 'f'));
    for (const char* user : {"", "user"}) {
        SCOPED_TRACE(user);
        // The pass before leaves a copy with the served size and time, so without this removal the
        // first Execute for the second user would end in wrSkipped instead of wrCompleted.
        QFile::remove(local.filePath("pack.zip"));
        TKVWebUpdater updater;
        updater.SetService(TKVIService::isFTP);
        // SetService(isFTP) puts 21 in the port, so the loopback port has to be set after it; in
        // the reverse order the updater would go to port 21.
        EXPECT_EQ(updater.Port(), 21);
        updater.SetHost("127.0.0.1");
        updater.SetPort(FtpPort());
        updater.SetUser(user);
        updater.SetPassword("secret");
        updater.SetTransferTimeout(10);
        updater.SetRemoteFileName("pack.zip");
        updater.SetLocalFileName("pack.zip");
        EXPECT_TRUE(updater.Execute());
        EXPECT_EQ(updater.Status(), TKVIStatus::wrCompleted);
        EXPECT_EQ(updater.RemoteSize(), 4000);
        EXPECT_EQ(ReadFile(local.filePath("pack.zip")), QByteArray(4000, 'f'));
        // The copy takes the server's time, not the time of the download. The skip below rests on
        // this.
        EXPECT_EQ(MTime(local.filePath("pack.zip")), RemoteTime);
        EXPECT_TRUE(updater.Execute());
        EXPECT_EQ(updater.Status(), TKVIStatus::wrSkipped);
    }
}

// A missing file counts as an answer: Execute returns true with wrNotFound. A refused logon is a
// failure: Execute returns false with wrFailed.
TEST_F(AppWebFtp, MissingFileIsNotFoundAndWrongLogonFails)
{
    TKVWebUpdater updater;
    updater.SetService(TKVIService::isFTP);
    updater.SetHost("127.0.0.1");
    updater.SetPort(FtpPort());
    updater.SetTransferTimeout(10);
    updater.SetRemoteFileName("nothing.zip");
    updater.SetLocalFileName("nothing.zip");
    EXPECT_TRUE(updater.Execute());
    EXPECT_EQ(updater.Status(), TKVIStatus::wrNotFound);

    // The remote name is still the missing one, so an accepted logon would give wrNotFound again.
    // wrFailed therefore shows that the run stopped at the logon.
    updater.SetUser("user");
    updater.SetPassword("wrong");
    EXPECT_FALSE(updater.Execute());
    EXPECT_EQ(updater.Status(), TKVIStatus::wrFailed);
}

TEST_F(AppWebFtp, LogonsInTheClearGoOnlyToThisMachine)
{
    // No server is contacted: the logon is refused before any connection.
    TKVWebUpdater updater;
    updater.SetService(TKVIService::isFTP);
    updater.SetHost("ftp.tavix-navigator.example");
    updater.SetUser("user");
    updater.SetPassword("secret");
    updater.SetRemoteFileName("pack.zip");
    updater.SetLocalFileName("pack.zip");
    EXPECT_FALSE(updater.Execute());
    EXPECT_EQ(updater.Status(), TKVIStatus::wrFailed);
    EXPECT_FALSE(updater.Connected());
}

TEST_F(AppWebNetwork, CopiesAFileByPathWithItsTime)
{
    Serve("pack.zip", "over the network path");
    TKVWebUpdater updater;
    // The port comes first here because isNetwork brings no port of its own: SetService leaves
    // 1234 in place, where isFTP would replace it with 21.
    updater.SetPort(1234);
    updater.SetService(TKVIService::isNetwork);
    EXPECT_EQ(updater.Port(), 1234);
    // For isNetwork the remote name is a file path, and no host is set.
    updater.SetRemoteFileName(served.filePath("pack.zip"));
    updater.SetLocalFileName(local.filePath("copy.zip"));
    EXPECT_TRUE(updater.Execute());
    EXPECT_EQ(updater.Status(), TKVIStatus::wrCompleted);
    EXPECT_EQ(ReadFile(local.filePath("copy.zip")), "over the network path");
    EXPECT_EQ(MTime(local.filePath("copy.zip")), RemoteTime);
    // The copy has the size and time of its source after the first run, so the same compare as for
    // the other services skips it.
    EXPECT_TRUE(updater.Execute());
    EXPECT_EQ(updater.Status(), TKVIStatus::wrSkipped);

    // A source that isn't there is reported as over FTP: wrNotFound with a true result.
    updater.SetRemoteFileName(served.filePath("gone.zip"));
    EXPECT_TRUE(updater.Execute());
    EXPECT_EQ(updater.Status(), TKVIStatus::wrNotFound);
}

TEST_F(AppWebNetwork, ARelativeLocalNameLiesInTheProgramFolder)
{
    Serve("pack.zip", "here");
    TKVWebUpdater updater;
    updater.SetService(TKVIService::isNetwork);
    updater.SetRemoteFileName(served.filePath("pack.zip"));
    updater.SetLocalFileName("quennel.zip");
    // LocalPath already gives the full path before any transfer, so a caller can ask for it
    // without running Execute.
    EXPECT_EQ(updater.LocalPath(), local.filePath("quennel.zip"));
    EXPECT_TRUE(updater.Execute());
    EXPECT_EQ(ReadFile(local.filePath("quennel.zip")), "here");
}

TEST(AppWebProxy, ProxyTextRules)
{
    // The first two fields are the input to ApplyProxyText, the other four what the proxy must
    // hold afterwards.
    struct Case {
        const char* text;
        bool enable;
        const char* server;
        int port;
        bool use;
        const char* address;
    };
    // With enable set, a list is searched for its http entry: "ftp=f:21;http=web" gives server
    // "web". A port that is absent or not a number, as in "proxy:abc", becomes 0, and the address
    // then leaves it out. With enable off the text isn't split: "proxy:3128" stays whole as the
    // server, the port is 0 and the address is empty.
    const Case cases[] = {
        {"http=proxy1:8080;https=proxy2:8443", true, "proxy1", 8080, true, "proxy1:8080"},
        {"proxy:3128", true, "proxy", 3128, true, "proxy:3128"},
        {"proxy:abc", true, "proxy", 0, true, "proxy"},
        {"ftp=f:21;http=web", true, "web", 0, true, "web"},
        {"proxy:3128", false, "proxy:3128", 0, false, ""},
        {"", true, "", 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TKVInetProxy proxy;
        proxy.ApplyProxyText(c.text, c.enable);
        EXPECT_EQ(proxy.Server(), c.server);
        EXPECT_EQ(proxy.Port(), c.port);
        EXPECT_EQ(proxy.UseProxy(), c.use);
        EXPECT_EQ(proxy.ProxyAddress(), c.address);
    }
}

TEST(AppWebProxy, ReadsTheEnvironment)
{
    // A null http or https means that the variable is not set for that case.
    struct Case {
        const char* http;
        const char* https;
        const char* server;
        int port;
        bool use;
    };
    // http_proxy goes before https_proxy: "corp:3128" and "other:1" give corp and 3128. The https
    // value counts when it is the only one. The scheme and a closing slash are dropped, and the
    // scheme may be absent.
    const Case cases[] = {
        {"http://proxy1:8080/", nullptr, "proxy1", 8080, true},
        {nullptr, "http://secure.proxy:3129", "secure.proxy", 3129, true},
        {"corp:3128", "other:1", "corp", 3128, true},
        {nullptr, nullptr, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        // The environment belongs to the whole process, so values from the machine or from the
        // case before could otherwise decide this one. The names are cleared in both spellings.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            ::unsetenv(name);
        if (c.http)
            ::setenv("http_proxy", c.http, 1);
        if (c.https)
            ::setenv("https_proxy", c.https, 1);
        TKVInetProxy proxy;
        proxy.ReadSystemProxy();
        EXPECT_EQ(proxy.Server(), c.server);
        EXPECT_EQ(proxy.Port(), c.port);
        EXPECT_EQ(proxy.UseProxy(), c.use);
    }
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
}

TEST(AppWebProxy, ServiceSetsItsPort)
{
    struct Case {
        TKVIService service;
        int port;
    };
    // The order matters for the last case: isNetwork keeps the port it finds, and 80 is what
    // isHTTP has just set. Placed after isFTP it would have to expect 21.
    const Case cases[] = {{TKVIService::isHTTPS, 443}, {TKVIService::isFTP, 21}, {TKVIService::isHTTP, 80},
        {TKVIService::isNetwork, 80}};
    TKVWebUpdater updater;
    // These are the values of a new updater, so they are read before the loop changes the service.
    EXPECT_EQ(updater.Port(), 80);
    EXPECT_EQ(updater.Agent(), "Vorlane WebUpdater");
    EXPECT_TRUE(updater.LoginPrompt());
    EXPECT_FALSE(updater.StatusDialog().Enabled());
    EXPECT_EQ(updater.Proxy().Port(), 0);
    for (const Case& c : cases) {
        updater.SetService(c.service);
        EXPECT_EQ(updater.Port(), c.port) << int(c.service);
    }
    TKVInetProxy proxy;
    proxy.SetServer("p");
    proxy.SetPort(8);
    proxy.SetUser("u");
    updater.SetProxy(proxy);
    // SetProxy takes a copy: a later change to the caller's object doesn't reach the updater,
    // which still has "p".
    proxy.SetServer("changed");
    EXPECT_EQ(updater.Proxy().Server(), "p");
    EXPECT_EQ(updater.Proxy().User(), "u");
}

} // namespace
} // namespace tavix::app::testing

namespace tavix::app::testing {
namespace {

using AppWebProxyLogon = WebTest;

// The loopback server stands in for the proxy; the target address is a closed
// loopback port, so nothing could leave the machine even without the proxy.
TEST_F(AppWebProxyLogon, A407AsksForTheProxyLogon)
{
    Serve("pack.zip", "through the proxy");
    const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(HttpPort()) + "/";
    // The logon reaches the proxy in two ways: typed into the prompt, or, with prompts off, taken
    // from the proxy settings given beforehand.
    for (bool prompt : {true, false}) {
        SCOPED_TRACE(prompt);
        ::setenv("http_proxy", proxy.constData(), 1);
        // A copy left by the first pass would make the second one skip, and no request would go
        // through the proxy.
        QFile::remove(local.filePath("pack.zip"));
        TKVWebUpdater updater;
        updater.SetHost("127.0.0.1");
        updater.SetPort(1);
        updater.SetTransferTimeout(10);
        updater.SetRemoteFileName("files/pack.zip");
        updater.SetLocalFileName("pack.zip");
        updater.SetLoginPrompt(prompt);
        ui::DialogScript dialogs;
        if (prompt) {
            // The callback runs while Execute waits in the prompt, so the fields must be filled
            // before accept closes it. The title tells this prompt from the one for the HTTP
            // server.
            dialogs.ExpectWindow("frmKVILogon", [](QDialog& window) {
                auto& logon = static_cast<TfrmKVILogon&>(window);
                EXPECT_EQ(logon.windowTitle(), "Proxy Server authorization");
                logon.edLogin->setText("user");
                logon.edPassword->setText("secret");
                logon.accept();
            });
        } else {
            // These settings carry a user and password but no server. The server checked below
            // must therefore come from http_proxy during the run, and reading it must leave the
            // logon in place.
            TKVInetProxy settings;
            settings.SetUser("user");
            settings.SetPassword("secret");
            updater.SetProxy(settings);
        }
        EXPECT_TRUE(updater.Execute());
        EXPECT_EQ(updater.Status(), TKVIStatus::wrCompleted);
        EXPECT_EQ(updater.Proxy().Server(), "127.0.0.1");
        EXPECT_EQ(ReadFile(local.filePath("pack.zip")), "through the proxy");
        ::unsetenv("http_proxy");
    }
}

} // namespace
} // namespace tavix::app::testing
