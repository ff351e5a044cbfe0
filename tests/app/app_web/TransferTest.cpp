// The updater over HTTP and HTTPS against a loopback server: compare, status
// handling, authorization, cancelled and cut transfers and the checksum.
#include "app/web/InetForms.h"
#include "app/web/kviupdate.h"
#include "platform/ui/DialogScript.h"
#include "tests/app/app_web/WebFixture.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tavix::app::testing {
namespace {

using AppWebTransfer = WebTest;

// Gives the same bytes on each call, so the served data and the expected data can be made apart.
// The letters run a, h, o, v, c and repeat after 26, as 7 and 26 have no common factor.
QByteArray Payload(int size)
{
    QByteArray data;
    for (int i = 0; i < size; ++i)
        data.append(static_cast<char>('a' + (i * 7) % 26));
    return data;
}

TEST_F(AppWebTransfer, SameSizeAndNewerLocalFileIsSkipped)
{
    Serve("pack.zip", "remote!");
    // Both texts are 7 bytes long, so the size can't tell them apart and the time decides.
    WriteFile(local.filePath("pack.zip"), "local!!");
    SetMTime(local.filePath("pack.zip"), RemoteTime + 60);
    TKVWebUpdater updater;
    SetUpHttp(updater, "files/pack.zip");
    updater.SetLocalFileName("pack.zip");
    EXPECT_TRUE(updater.Execute());
    EXPECT_EQ(updater.Status(), TKVIStatus::wrSkipped);
    // The old content shows that the file wasn't fetched again.
    EXPECT_EQ(ReadFile(local.filePath("pack.zip")), "local!!");
    EXPECT_EQ(updater.RemoteSize(), 7);
    EXPECT_EQ(updater.RemoteFileTime().toSecsSinceEpoch(), RemoteTime);
    // The agent names itself in every request.
    ASSERT_FALSE(Requests().isEmpty());
    EXPECT_TRUE(Requests().front().endsWith("Vorlane WebUpdater"));
}

TEST_F(AppWebTransfer, DownloadKeepsRemoteTimeAndTheNextRunSkips)
{
    const QByteArray data = Payload(5000);
    Serve("pack.zip", data);
    WriteFile(local.filePath("pack.zip"), "older");
    // The local file is an hour newer than the remote one, but 5 bytes against 5000: a different
    // size leads to a download whatever the times are.
    SetMTime(local.filePath("pack.zip"), RemoteTime + 3600);
    TKVWebUpdater updater;
    SetUpHttp(updater, "files/pack.zip");
    updater.SetLocalFileName("pack.zip");
    qint64 lastCurrent = 0, lastTotal = 0;
    int blocks = 0;
    updater.OnProgress = [&](QObject*, qint64 current, qint64 total, bool&) {
        ++blocks;
        lastCurrent = current;
        lastTotal = total;
    };
    EXPECT_TRUE(updater.Execute());
    EXPECT_EQ(updater.Status(), TKVIStatus::wrCompleted);
    EXPECT_EQ(ReadFile(local.filePath("pack.zip")), data);
    // The time goes back from RemoteTime + 3600 to RemoteTime, which makes the run below find both
    // files equal.
    EXPECT_EQ(MTime(local.filePath("pack.zip")), RemoteTime);
    EXPECT_EQ(lastCurrent, 5000);
    EXPECT_EQ(lastTotal, 5000);
    // 5000 / 1025 is a little under 5, so at least five blocks are needed.
    EXPECT_GE(blocks, 5); // blocks of at most 1025 bytes
    // Nothing but the finished file may be left in the folder.
    EXPECT_EQ(LocalFiles(), QStringList{"pack.zip"});
    EXPECT_EQ(updater.Action(), TKVIAction::waDisconnected);

    EXPECT_TRUE(updater.Execute());
    EXPECT_EQ(updater.Status(), TKVIStatus::wrSkipped);
}

TEST_F(AppWebTransfer, UnknownSizeIsDownloadedOnlyWhenTheCompareEventSaysNotEqual)
{
    Serve("news.kvd", "[A]\nx=y\n");
    TKVWebUpdater updater;
    // The server gives no length on this path, and the updater then has a size of 0.
    SetUpHttp(updater, "nolength/news.kvd");
    updater.SetLocalFileName("news.kvd");
    EXPECT_TRUE(updater.Execute());
    // An unknown size counts as equal, even though no local file exists, so without a handler
    // nothing is fetched.
    EXPECT_EQ(updater.Status(), TKVIStatus::wrSkipped);
    EXPECT_EQ(updater.RemoteSize(), 0);
    EXPECT_FALSE(QFile::exists(local.filePath("news.kvd")));

    bool offered = false;
    // The handler gets the updater's own verdict by reference and may overrule it. Here it arrives
    // as true and is set to false, which starts the download.
    updater.OnFileCompare = [&](QObject*, bool& equal) {
        offered = equal;
        equal = false;
    };
    EXPECT_TRUE(updater.Execute());
    EXPECT_TRUE(offered);
    EXPECT_EQ(updater.Status(), TKVIStatus::wrCompleted);
    EXPECT_EQ(ReadFile(local.filePath("news.kvd")), "[A]\nx=y\n");
}

TEST_F(AppWebTransfer, StatusCodesGiveTheirOutcome)
{
    struct Case {
        const char* path;
        TKVIStatus status;
        bool result;
    };
    // 404 and 410 both mean that the file isn't there, and Execute still returns true. Other codes
    // fail, the redirect 301 among them: it isn't followed.
    const Case cases[] = {
        {"status/404", TKVIStatus::wrNotFound, true},
        {"status/410", TKVIStatus::wrNotFound, true},
        {"files/missing.zip", TKVIStatus::wrNotFound, true},
        {"status/500", TKVIStatus::wrFailed, false},
        {"status/301", TKVIStatus::wrFailed, false},
        {"status/403", TKVIStatus::wrFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TKVWebUpdater updater;
        SetUpHttp(updater, c.path);
        updater.SetLocalFileName("out.bin");
        EXPECT_EQ(updater.Execute(), c.result);
        EXPECT_EQ(updater.Status(), c.status);
        // An error answer must not leave its body, or an empty file, under the local name.
        EXPECT_FALSE(QFile::exists(local.filePath("out.bin")));
    }
}

TEST_F(AppWebTransfer, HttpsVerifiesTheCertificate)
{
    Serve("pack.zip", "secure");
    TKVWebUpdater trusted;
    // The last argument selects HTTPS. The certificate file comes with it, as the run succeeds
    // without a SetCAFile call here.
    SetUpHttp(trusted, "files/pack.zip", true);
    trusted.SetLocalFileName("pack.zip");
    EXPECT_TRUE(trusted.Execute());
    EXPECT_EQ(trusted.Status(), TKVIStatus::wrCompleted);
    EXPECT_EQ(ReadFile(local.filePath("pack.zip")), "secure");

    // The same server with the system's certificates only: not trusted.
    TKVWebUpdater untrusted;
    SetUpHttp(untrusted, "files/pack.zip", true);
    // This must come after SetUpHttp, which would put the certificate file back.
    untrusted.SetCAFile(QString());
    // Another local name, so that the file from the first part can't pass for a download or lead
    // to a skip.
    untrusted.SetLocalFileName("other.zip");
    EXPECT_FALSE(untrusted.Execute());
    EXPECT_EQ(untrusted.Status(), TKVIStatus::wrFailed);
    EXPECT_FALSE(QFile::exists(local.filePath("other.zip")));
}

TEST_F(AppWebTransfer, A401WithoutPromptIsRetriedOnceWithTheCredentials)
{
    Serve("pack.zip", "guarded");
    struct Case {
        const char* password;
        TKVIStatus status;
    };
    for (const Case& c : {Case{"secret", TKVIStatus::wrCompleted}, Case{"wrong", TKVIStatus::wrFailed}}) {
        SCOPED_TRACE(c.password);
        // The log grows with each request, so it is removed to let the count below cover this case
        // alone.
        QFile::remove(served.filePath("requests.log"));
        QFile::remove(local.filePath("pack.zip"));
        TKVWebUpdater updater;
        SetUpHttp(updater, "auth/pack.zip");
        updater.SetLocalFileName("pack.zip");
        updater.SetLoginPrompt(false);
        updater.SetUser("user");
        updater.SetPassword(c.password);
        updater.Execute();
        EXPECT_EQ(updater.Status(), c.status);
        // The first request goes out without the logon and gets a 401, the second carries it. A
        // wrong password ends the run there and isn't tried again.
        EXPECT_EQ(Requests().size(), 2);
        EXPECT_EQ(QFile::exists(local.filePath("pack.zip")), c.status == TKVIStatus::wrCompleted);
    }
}

TEST_F(AppWebTransfer, LogonPromptsAreMaskedAndBounded)
{
    Serve("pack.zip", "guarded");
    TKVWebUpdater updater;
    SetUpHttp(updater, "auth/pack.zip");
    updater.SetLocalFileName("pack.zip");
    {
        ui::DialogScript dialogs;
        // Each refused answer brings the prompt back, up to three times; then the run fails.
        for (int i = 0; i < 3; ++i)
            dialogs.ExpectWindow("frmKVILogon", [](QDialog& window) {
                auto& logon = static_cast<TfrmKVILogon&>(window);
                EXPECT_EQ(logon.windowTitle(), "HTTP Server authorization");
                EXPECT_EQ(logon.edPassword->echoMode(), QLineEdit::Password);
                logon.edLogin->setText("user");
                logon.edPassword->setText("wrong");
                logon.accept();
            });
        EXPECT_FALSE(updater.Execute());
    }
    EXPECT_EQ(updater.Status(), TKVIStatus::wrFailed);
    // One request without a logon and one for each of the three answers.
    EXPECT_EQ(Requests().size(), 4);

    ui::DialogScript dialogs;
    dialogs.ExpectWindow("frmKVILogon", [](QDialog& window) {
        auto& logon = static_cast<TfrmKVILogon&>(window);
        EXPECT_EQ(logon.edLogin->text(), "user"); // the last answer is offered again
        // Only the password is replaced; the user name is the one kept from the failed run.
        logon.edPassword->setText("secret");
        logon.accept();
    });
    EXPECT_TRUE(updater.Execute());
    EXPECT_EQ(updater.Status(), TKVIStatus::wrCompleted);
    EXPECT_EQ(ReadFile(local.filePath("pack.zip")), "guarded");
}

TEST_F(AppWebTransfer, CancelledOrCutTransfersKeepTheOldFile)
{
    Serve("pack.zip", Payload(20000));
    // Three ways to break off a transfer, of which each case uses one; both flags are false when
    // the server itself cuts the body.
    struct Case {
        const char* name;
        const char* path;
        bool abortFirstBlock;
        bool windowCancel;
    };
    const Case cases[] = {
        {"abort after the first block", "files/pack.zip", true, false},
        {"Cancel in the window", "files/pack.zip", false, true},
        {"cut body", "cut/pack.zip", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(local.filePath("pack.zip"), "the old, good file");
        // The old file differs from the served one in size and time, so each case really starts a
        // transfer. The odd time also shows below if the file was touched.
        SetMTime(local.filePath("pack.zip"), 1000);
        TKVWebUpdater updater;
        SetUpHttp(updater, c.path);
        updater.SetLocalFileName("pack.zip");
        // The progress window exists only when it is enabled, and only the second case needs its
        // Cancel button.
        updater.StatusDialog().SetEnabled(c.windowCancel);
        int blocks = 0;
        updater.OnProgress = [&](QObject*, qint64, qint64, bool& abort) {
            ++blocks;
            if (blocks == 1 && c.abortFirstBlock)
                abort = true;
            if (blocks == 1 && c.windowCancel) {
                // ASSERT_NE returns from this handler alone, so a missing window ends the callback
                // before the null pointer is used.
                ASSERT_NE(updater.ProgressWindow(), nullptr);
                updater.ProgressWindow()->btnCancel->click();
            }
        };
        EXPECT_FALSE(updater.Execute());
        EXPECT_EQ(updater.Status(), TKVIStatus::wrFailed);
        if (c.abortFirstBlock) {
            // The flag takes effect at once: no second block is reported.
            EXPECT_EQ(blocks, 1);
        }
        if (c.windowCancel) {
            // A click is noticed later than the flag: one more block is reported before the
            // transfer stops.
            EXPECT_EQ(blocks, 2);
        }
        EXPECT_EQ(ReadFile(local.filePath("pack.zip")), "the old, good file");
        EXPECT_EQ(MTime(local.filePath("pack.zip")), 1000);
        // The part received so far must be gone, too, and not lie next to the old file.
        EXPECT_EQ(LocalFiles(), QStringList{"pack.zip"});
    }
}

TEST_F(AppWebTransfer, TheArchiveIsKeptOnlyWithItsChecksumOverHttps)
{
    const QByteArray archive = Payload(3000);
    // The digest as 64 hex digits, the form in which the checksum file holds it.
    const QByteArray sum = QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex();
    Serve("quennel.zip", archive);
    struct Case {
        const char* name;
        QByteArray sumFile; // empty: none served
        bool https;
        TKVIStatus status;
    };
    // The digest may be followed by spaces and the file name. A checksum that is wrong, absent or
    // unreadable fails the run. The last case serves the right digest and still fails, because
    // over plain HTTP the checksum could be changed along with the archive.
    const Case cases[] = {
        {"matching", sum + "  quennel.zip\n", true, TKVIStatus::wrCompleted},
        {"mismatch", QByteArray(64, '0') + "  quennel.zip\n", true, TKVIStatus::wrFailed},
        {"missing", QByteArray(), true, TKVIStatus::wrFailed},
        {"not hex", "not a checksum\n", true, TKVIStatus::wrFailed},
        {"plain HTTP", sum + "\n", false, TKVIStatus::wrFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file from the case before would otherwise still be served, and "missing" would find
        // a checksum.
        QFile::remove(served.filePath("quennel.zip.sha256"));
        if (!c.sumFile.isEmpty())
            Serve("quennel.zip.sha256", c.sumFile);
        // Written anew for each case, as the matching one replaces it. Its size differs from the
        // 3000 served bytes, so the compare always leads to a download.
        WriteFile(local.filePath("quennel.zip"), "previous archive");
        TKVWebUpdater updater;
        SetUpHttp(updater, "files/quennel.zip", c.https);
        updater.SetChecksumFileName("files/quennel.zip.sha256");
        updater.SetLocalFileName("quennel.zip");
        updater.Execute();
        EXPECT_EQ(updater.Status(), c.status);
        // The new archive takes the place of the previous one only after the check, so each
        // failure leaves the old bytes.
        EXPECT_EQ(ReadFile(local.filePath("quennel.zip")),
            c.status == TKVIStatus::wrCompleted ? archive : QByteArray("previous archive"));
        // Neither the checksum file nor an unchecked archive may stay in the local folder.
        EXPECT_EQ(LocalFiles(), QStringList{"quennel.zip"});
    }
}

TEST_F(AppWebTransfer, TheProgressWindowShowsOnlyWhenEnabled)
{
    Serve("pack.zip", Payload(3000));
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        QFile::remove(local.filePath("pack.zip"));
        TKVWebUpdater updater;
        SetUpHttp(updater, "files/pack.zip");
        updater.SetLocalFileName("pack.zip");
        updater.StatusDialog().SetEnabled(enabled);
        updater.StatusDialog().SetTitle("Update check");
        int windows = 0;
        // The window lives only during Execute, so it has to be looked for from inside the
        // transfer.
        updater.OnProgress = [&](QObject*, qint64, qint64, bool&) {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == "frmKVInetUpdate" && widget->isVisible())
                    ++windows;
            // Null when the window is disabled, so the texts are checked in the enabled pass only.
            if (TfrmKVInetUpdate* window = updater.ProgressWindow()) {
                EXPECT_EQ(window->lblCaption->text(), "Update check");
                // Host and remote name joined with a slash; the port isn't part of the text.
                EXPECT_EQ(window->lblRemoteFileName->text(), "127.0.0.1/files/pack.zip");
                EXPECT_EQ(window->StepImage(1), 2);
                EXPECT_EQ(window->StepImage(3), 0);
            }
        };
        EXPECT_TRUE(updater.Execute());
        // The handler runs once for each block and counts the window each time, so the number
        // itself depends on the blocks. Only zero or not zero matters.
        EXPECT_EQ(windows > 0, enabled);
        EXPECT_EQ(updater.ProgressWindow(), nullptr);
    }
}

TEST_F(AppWebTransfer, ActionsAndStatusesAreReportedInOrder)
{
    Serve("pack.zip", "abc");
    TKVWebUpdater updater;
    SetUpHttp(updater, "files/pack.zip");
    updater.SetLocalFileName("pack.zip");
    QStringList seen;
    // The handlers get no new value and ask the updater for it, so action and status must be set
    // before their events are raised.
    updater.OnActionChange = [&](QObject*) { seen << InetActionText(updater.Action()); };
    updater.OnStatusChange = [&](QObject*) { seen << QString("status %1").arg(int(updater.Status())); };
    updater.OnBeforeExecute = [&](QObject*) { seen << "before"; };
    updater.OnAfterExecute = [&](QObject*) { seen << "after"; };
    updater.Execute();
    // The outcome is reported once, after the connection is closed and before OnAfterExecute. A
    // handler for the status can thus rely on the transfer being over.
    EXPECT_EQ(seen, QStringList({"before", "Connecting...", "Connected.", "File search...", "File found.", "Comparing...",
                        "Compared.", "Downloading...", "Downloaded.", "Disconnecting...", "Disconnected.",
                        "status 1", "after"}));
}

TEST(AppWebProgressText, SizesAreSixtyFourBitAndTheTotalDividesOnlyWhenPositive)
{
    // 512 * 100 / 2048 = 25.
    EXPECT_EQ(InetProgressText(512, 2048), "Downloaded 512 of 2048 bytes (25%)");
    // Both numbers are above 4294967295, the largest 32-bit value, so a narrower type anywhere in
    // the sum would give a wrong text.
    EXPECT_EQ(InetProgressText(5000000000LL, 10000000000LL), "Downloaded 5000000000 of 10000000000 bytes (50%)");
    // Without a positive total there is nothing to divide by, so the text leaves out both the
    // total and the percentage.
    EXPECT_EQ(InetProgressText(700, 0), "Downloaded 700 bytes");
    EXPECT_EQ(InetProgressText(700, -1), "Downloaded 700 bytes");
}

} // namespace
} // namespace tavix::app::testing
