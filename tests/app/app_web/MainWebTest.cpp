// The main window's update and news commands against loopback servers: the
// compare question, the closing message only after a verified download, and
// the status bar texts.
#include "app/program/AppInfo.h"
#include "app/shell/Main.h"
#include "app/web/kvidirect.h"
#include "platform/ui/DialogScript.h"
#include "tests/app/app_web/WebFixture.h"

#include <QAction>
#include <QCryptographicHash>
#include <QStatusBar>

namespace tavix::app::testing {
namespace {

// Holds the main window for tests that trigger its menu commands. Each test calls CreateMain
// itself and then points the component it uses at the loopback server, since the window's own
// settings name the real host.
class AppWebMain : public WebTest {
protected:
    TfrmMain& CreateMain()
    {
        TMainWindowSetup setup;
        // The settings file lies in the test's local folder, so a run neither reads nor changes
        // the settings of an installed program.
        setup.SettingsFileName = local.filePath("tavix.INI");
        Main = std::make_unique<TfrmMain>(std::move(setup));
        return *Main;
    }
    void TearDown() override
    {
        // The window goes first, while what the base fixture set up still exists;
        // WebTest::TearDown then takes that down.
        Main.reset();
        WebTest::TearDown();
    }
    // Points a component of the window at the loopback HTTPS server.
    void Redirect(TKVCustomWebUpdater& component, const QString& remote)
    {
        component.SetHost("127.0.0.1");
        component.SetPort(HttpsPort());
        // The loopback certificate is not among the system's trusted ones, so without this file
        // the HTTPS connection would be refused. The service itself stays as the window set it.
        component.SetCAFile(CertFile());
        component.SetTransferTimeout(10);
        // Only the remote name changes here. The local name and the checksum name stay, so a test
        // that downloads the archive must also set the checksum name.
        component.SetRemoteFileName(remote);
    }
    std::unique_ptr<TfrmMain> Main;
};

TEST_F(AppWebMain, ComponentsFetchOverHttpsFromTheMakersServer)
{
    TfrmMain& main = CreateMain();
    auto* updater = main.findChild<TKVWebUpdater*>("KVWebUpdater");
    auto* direct = main.findChild<TKVWebDirect*>("KVWebDirect");
    // The object name and the public member must lead to the same component, as the other tests
    // use the member alone.
    ASSERT_EQ(updater, main.KVWebUpdater);
    ASSERT_EQ(direct, main.KVWebDirect);
    // The list needs one element type, so both pointers are cast to the common base.
    for (TKVCustomWebUpdater* component : {static_cast<TKVCustomWebUpdater*>(updater),
             static_cast<TKVCustomWebUpdater*>(direct)}) {
        EXPECT_EQ(component->Service(), TKVIService::isHTTPS);
        EXPECT_EQ(component->Port(), 443);
        EXPECT_EQ(component->Host(), WebUpdateHost);
        EXPECT_EQ(component->Agent(), "Vorlane WebUpdater");
        EXPECT_FALSE(component->Proxy().UseProxy());
    }
    EXPECT_EQ(updater->RemoteFileName(), "download/quennel.zip");
    EXPECT_EQ(updater->LocalFileName(), "quennel.zip");
    EXPECT_EQ(updater->LocalPath(), local.filePath("quennel.zip"));
    EXPECT_EQ(updater->ChecksumFileName(), "download/quennel.zip.sha256");
    EXPECT_EQ(direct->RemoteFileName(), "kvinet/news.kvd");
    EXPECT_EQ(direct->Title(), "Vorlane WebDirect");
    EXPECT_TRUE(main.miTavixUpdate->isEnabled());
    EXPECT_TRUE(main.miTavixDirect->isEnabled());
}

TEST_F(AppWebMain, UpdateAsksThenTellsToUnpackOnlyAVerifiedDownload)
{
    // The length, 3000, shows up again in the text of the question below.
    const QByteArray archive(3000, 'z');
    Serve("quennel.zip", archive);
    // The checksum file holds just the 64 hex digits and a line end; no file name has to follow
    // them.
    Serve("quennel.zip.sha256", QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex() + "\n");
    TfrmMain& main = CreateMain();
    Redirect(*main.KVWebUpdater, "files/quennel.zip");
    main.KVWebUpdater->SetChecksumFileName("files/quennel.zip.sha256");
    {
        // Each run has its own block, so its script of expected dialogs ends before the next run
        // begins.
        ui::DialogScript dialogs;
        // The text stops before the remote file's time, so the expected message is only the
        // beginning of the real one.
        dialogs.ExpectMessage(ui::TMsgDlgType::mtConfirmation, "Do you want to download updated archive (3000 bytes, from ",
            ui::TModalResult::mrYes);
        dialogs.ExpectMessage(ui::TMsgDlgType::mtInformation,
            "Please close an application and decompress downloaded quennel.zip file", ui::TModalResult::mrOk);
        main.miTavixUpdate->trigger();
    }
    EXPECT_EQ(ReadFile(local.filePath("quennel.zip")), archive);
    EXPECT_EQ(main.StatusBar->currentMessage(), "Completed.");

    // No skips the download, and a skip is no reason to unpack anything.
    {
        ui::DialogScript dialogs;
        // The local archive now has the served size and time, yet the question still comes: the
        // window asks instead of skipping by itself.
        dialogs.ExpectMessage(ui::TMsgDlgType::mtConfirmation, "Do you want to download", ui::TModalResult::mrNo);
        main.miTavixUpdate->trigger();
    }
    EXPECT_EQ(main.KVWebUpdater->Status(), TKVIStatus::wrSkipped);

    // A bad checksum: the old archive stays and nothing is announced.
    Serve("quennel.zip", QByteArray(3001, 'y'), RemoteTime + 50);
    {
        ui::DialogScript dialogs;
        // The checksum file still describes the 3000 bytes of 'z', so the 3001 bytes of 'y' can't
        // match it. No message to unpack is scripted, as none may follow.
        dialogs.ExpectMessage(ui::TMsgDlgType::mtConfirmation, "Do you want to download", ui::TModalResult::mrYes);
        main.miTavixUpdate->trigger();
    }
    EXPECT_EQ(main.KVWebUpdater->Status(), TKVIStatus::wrFailed);
    EXPECT_EQ(ReadFile(local.filePath("quennel.zip")), archive);
}

TEST_F(AppWebMain, StatusTextsReachTheStatusBar)
{
    TfrmMain& main = CreateMain();
    Redirect(*main.KVWebUpdater, "status/404");
    QStringList texts;
    // Each text replaces the one before in the status bar, so the passing ones can only be seen by
    // collecting the signal, connected before the command runs.
    QObject::connect(main.StatusBar, &QStatusBar::messageChanged, [&](const QString& text) { texts << text; });
    ui::DialogScript dialogs;
    main.miTavixUpdate->trigger();
    EXPECT_TRUE(texts.contains("Connecting..."));
    EXPECT_TRUE(texts.contains("Remote file is not found"));
    // The disconnect is reported after the outcome, so the not-found text is shown only for a
    // moment.
    EXPECT_EQ(texts.last(), "Disconnected.");
}

TEST_F(AppWebMain, OnlineNewsShowsTheNewsWindow)
{
    // In a news line the link stands before the equals sign and the caption after it.
    Serve("news.kvd", "[Tavix]\nhttps://tavix-navigator.example/news=Release notes\n");
    TfrmMain& main = CreateMain();
    Redirect(*main.KVWebDirect, "files/news.kvd");
    ui::DialogScript dialogs;
    // The command waits while the news window is open, so the tree is checked inside the callback;
    // reject then closes the window and lets trigger return.
    dialogs.ExpectWindow("frmKVWebDirect", [&](QDialog& window) {
        EXPECT_EQ(main.KVWebDirect->NewsTree()->topLevelItem(0)->child(0)->text(0), "Release notes");
        window.reject();
    });
    main.miTavixDirect->trigger();
    EXPECT_EQ(main.KVWebDirect->Status(), TKVIStatus::wrCompleted);
}

} // namespace
} // namespace tavix::app::testing
