// Mailed error reports: recipient parsing, the body, the result texts, the
// arguments a stub xdg-email on PATH receives (never through a shell), the
// screenshot files, and the error dialog's mail and web buttons.
#include "app/log/MailReport.h"

#include "app/log/ExceptionLog.h"
#include "platform/sys/Exception.h"
#include "platform/ui/DialogScript.h"

#include "AppLogSupport.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tavix::app;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

using R = TKVLRecipientClass;

TEST(AppLogMail, RecipientsAreSplitAndClassified)
{
    // The prefix is matched in upper, lower or mixed case and needs its colon: "cc:b@x" gives b@x
    // as rcCC, while "BCCX" stays a main recipient with its text unchanged. Pieces keep their
    // order.
    struct Case {
        const char* text;
        std::vector<TKVLRecipient> expected;
    } cases[] = {
        {"", {}},
        {"a@x", {{R::rcTo, "a@x"}}},
        {"a@x;CC:b@x;BCC:c@x", {{R::rcTo, "a@x"}, {R::rcCC, "b@x"}, {R::rcBCC, "c@x"}}},
        {"cc:b@x,Bcc:c@x", {{R::rcCC, "b@x"}, {R::rcBCC, "c@x"}}},
        // A piece starting with a blank is a main recipient, prefix and all.
        {"a@x, CC:b@x", {{R::rcTo, "a@x"}, {R::rcTo, " CC:b@x"}}},
        // An empty piece between separators counts; a final one does not.
        {"a@x;;b@x;", {{R::rcTo, "a@x"}, {R::rcTo, ""}, {R::rcTo, "b@x"}}},
        {";", {{R::rcTo, ""}}},
        {"CC:", {{R::rcCC, ""}}},
        {"BCCX", {{R::rcTo, "BCCX"}}},
    };
    for (const Case& c : cases) {
        // All cases share one expectation, so the trace tells which recipient text failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseRecipients(c.text), c.expected);
    }
}

TEST(AppLogMail, ResultTexts)
{
    EXPECT_EQ(MapiResultText(1), "User cancelled request");
    EXPECT_EQ(MapiResultText(18), "Text too large.");
    EXPECT_EQ(MapiResultText(26), "Not supported");
    // A code without a text of its own falls back to its number, sign included.
    EXPECT_EQ(MapiResultText(7), "Unknown Error Code: 7");
    EXPECT_EQ(MapiResultText(-3), "Unknown Error Code: -3");
}

TEST(AppLogMail, BodyFillsTheTemplate)
{
    // Only the first two %s are filled, with the address and then the file name. "%%" becomes "%",
    // while %d and the third %s stay as written instead of reading arguments that were never
    // passed.
    EXPECT_EQ(FormatReportBody("to %s, file %s, 100%%, %d %s", "a@x", "kvevents.log"),
              "to a@x, file kvevents.log, 100%, %d %s");
    const QString body = FormatReportBody(TKVLSendTo().EMailBody(), "support@x", "kvevents.log");
    EXPECT_TRUE(body.startsWith("This message contain technical information about program execution error.\r\n"
                                "Please, press the \"Send\" button"));
    EXPECT_TRUE(body.contains("please forward this message to support@x. Also, you can send this file kvevents.log "
                              "as attachment"));
    EXPECT_TRUE(body.endsWith("\r\n" + QString(74, '-') + "\r\nPLEASE, INSERT YOUR COMMENT HERE: "));
    // The raw template is split before filling, so the count does not depend on an address or file
    // name. Three line breaks give four lines, and the fixed length of the second catches wording
    // changes that the partial checks above miss.
    const QStringList lines = QString::fromUtf8(DefaultEMailBody).split("\r\n");
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1].size(), 426);
}

TEST(AppLogMail, SettingsStartWithTheDocumentedValues)
{
    TKVLSendTo sendTo;
    EXPECT_TRUE(sendTo.EMail().isEmpty());
    EXPECT_TRUE(sendTo.EMailOpenBeforeSend());
    EXPECT_TRUE(sendTo.AttachScreenShot());
    EXPECT_EQ(sendTo.ScreenshotFormat(), TKVLScreenshotFormat::sfJpeg);
    EXPECT_FALSE(sendTo.AttachLog());
    EXPECT_TRUE(sendTo.ResolveNames());
    // The whole set is compared, so an extra option fails as well as a missing one.
    EXPECT_EQ(sendTo.Options(), (TKVLDialogOptions{TKVLDialogOption::doScreenshot, TKVLDialogOption::doEmail,
                                                   TKVLDialogOption::doWeb}));
}

// A stand-in xdg-email first on PATH that records its arguments.
class AppLogMailClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        record = dir.filePath("arguments");
        const QString stub = dir.filePath("xdg-email");
        // The stub ends each argument with a NUL, so the line breaks and blanks inside the body
        // cannot be mistaken for argument borders. Its exit status comes from APPLOG_STUB_EXIT and
        // is 0 when that is unset.
        applog_test::WriteFile(stub, "#!/bin/sh\n"
                                     "printf '%s\\0' \"$@\" > \"$APPLOG_STUB_RECORD\"\n"
                                     "exit \"${APPLOG_STUB_EXIT:-0}\"\n");
        // Without the execute permission the stub could not be started as a program.
        QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Saved before the change below, because the environment belongs to the whole process and
        // TearDown must put it back for later tests.
        savedPath = qgetenv("PATH");
        qputenv("PATH", dir.path().toLocal8Bit() + ":" + savedPath);
        qputenv("APPLOG_STUB_RECORD", record.toLocal8Bit());
        qunsetenv("APPLOG_STUB_EXIT");
        window.setObjectName("frmSample");
        window.setWindowTitle("Sample");
        window.setStyleSheet("background: #2060c0");
        window.setGeometry(40, 30, 200, 120);
        window.show();
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath);
        qunsetenv("APPLOG_STUB_RECORD");
        qunsetenv("APPLOG_STUB_EXIT");
    }
    // The NUL after the last argument leaves one empty piece at the end of the split. Only that
    // one is dropped, so a truly empty last argument survives: "a", NUL, NUL splits into "a", "",
    // "" and returns "a", "".
    QStringList Arguments() const
    {
        QStringList arguments = QString::fromStdString(applog_test::ReadFile(record)).split(QChar(0));
        if (!arguments.isEmpty() && arguments.last().isEmpty())
            arguments.removeLast();
        return arguments;
    }

    DialogScript script;
    // Holds the stub, the recorded arguments and the log. Each test gets a new fixture and so a
    // new directory, and no record carries over from one test to the next.
    QTemporaryDir dir;
    QString record;
    QByteArray savedPath;
    QWidget window;
};

TEST_F(AppLogMailClient, StubReceivesTheMessageAsArguments)
{
    TKVLSendTo sendTo;
    // The BCC address holds a shell command substitution. Passed straight to the program it stays
    // plain text; a shell expanding it would create the file "pwned", which the last check looks
    // for.
    sendTo.SetEMail("help@example.org;CC:dev@example.org;BCC:$(touch pwned)@example.org");
    sendTo.SetEMailSubject("Tavix bug report; \"quoted\" `x`");
    sendTo.SetAttachScreenShot(false);
    sendTo.SetAttachLog(true);
    TKVLReportFiles files;
    EXPECT_EQ(SendReport(sendTo, "kvevents.log", files), 0);
    // The body names the full recipient string, CC and BCC prefixes included, not just the main
    // recipient.
    const QString body = FormatReportBody(sendTo.EMailBody(), sendTo.EMail(), "kvevents.log");
    // Main recipients come last, after the options; the CC and BCC ones lose their prefix and
    // follow their own option. The relative log name arrives as an absolute path.
    EXPECT_EQ(Arguments(), (QStringList{"--utf8", "--subject", "Tavix bug report; \"quoted\" `x`", "--body", body,
                                        "--cc", "dev@example.org", "--bcc", "$(touch pwned)@example.org",
                                        "--attach", QFileInfo("kvevents.log").absoluteFilePath(),
                                        "help@example.org"}));
    EXPECT_FALSE(QFile::exists("pwned"));
}

TEST_F(AppLogMailClient, ScreenshotIsAJpegOfTheApplicationsWindows)
{
    TKVLSendTo sendTo;
    sendTo.SetEMail("help@example.org");
    TKVLReportFiles files;
    {
        ASSERT_EQ(SendReport(sendTo, "kvevents.log", files), 0);
        ASSERT_EQ(files.Paths().size(), 1);
        const QString shot = files.Paths().first();
        EXPECT_TRUE(QFileInfo(shot).fileName().startsWith("KVL"));
        EXPECT_TRUE(shot.endsWith(".jpg"));
        // The mask keeps just the read bits of group and others, and both must be clear.
        EXPECT_EQ(QFile::permissions(shot) & (QFile::ReadGroup | QFile::ReadOther), 0);
        const QStringList arguments = Arguments();
        const auto attach = arguments.indexOf("--attach");
        ASSERT_GE(attach, 0);
        EXPECT_EQ(arguments[attach + 1], shot);

        // Reading the file back checks its content, which the suffix alone would not prove.
        QImageReader reader(shot);
        EXPECT_EQ(reader.format(), "jpeg");
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        // The window fills the image; its blue shows through the compression.
        EXPECT_GE(image.width(), 200);
        EXPECT_GE(image.height(), 120);
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        // The window's colour has blue 0xc0 (192) and red 0x20 (32), so the limits of 150 and 80
        // leave room for JPEG loss.
        EXPECT_GT(centre.blue(), 150);
        EXPECT_LT(centre.red(), 80);
    }
    sendTo.SetScreenshotFormat(TKVLScreenshotFormat::sfBitmap);
    ASSERT_EQ(SendReport(sendTo, "kvevents.log", files), 0);
    // The same object collects the files of both reports, so the JPEG stays at index 0 and the
    // bitmap follows at index 1.
    ASSERT_EQ(files.Paths().size(), 2);
    EXPECT_TRUE(files.Paths()[1].endsWith(".bmp"));
    EXPECT_EQ(QImageReader(files.Paths()[1]).format(), "bmp");
    EXPECT_FALSE(QImage(files.Paths()[1]).isNull());

    // Copied first, since the list inside the object is gone once its destructor has run.
    const QStringList made = files.Paths();
    // Running the destructor by hand shows within the test that it deletes the files. The
    // placement new then builds a fresh object in the same storage, because the end of the scope
    // destroys it once more.
    files.~TKVLReportFiles();
    new (&files) TKVLReportFiles;
    for (const QString& path : made)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
}

TEST_F(AppLogMailClient, FailuresAreShownByTheirText)
{
    TKVLSendTo sendTo;
    sendTo.SetEMail("help@example.org");
    sendTo.SetAttachScreenShot(false);
    TKVLReportFiles files;

    qputenv("APPLOG_STUB_EXIT", "2");
    // The expected box must be registered before the call, because it appears while SendReport is
    // still running.
    script.ExpectMessage(TMsgDlgType::mtError, "Attachment not found", TModalResult::mrOk);
    EXPECT_EQ(SendReport(sendTo, "", files), MAPI_E_ATTACHMENT_NOT_FOUND);

    qputenv("APPLOG_STUB_EXIT", "4");
    script.ExpectMessage(TMsgDlgType::mtError, "General MAPI failure", TModalResult::mrOk);
    EXPECT_EQ(SendReport(sendTo, "", files), MAPI_E_FAILURE);

    // A recipient xdg-email would take for an option or a URL never reaches it.
    qunsetenv("APPLOG_STUB_EXIT");
    // The two sends above left a record; it must go, or the check that the stub was not started
    // would fail.
    QFile::remove(record);
    // The first text splits at the semicolon into two main recipients, "--attach" and
    // "/etc/passwd".
    for (const char* unsafe : {"--attach;/etc/passwd", "mailto:a@x?attach=/etc/passwd"}) {
        sendTo.SetEMail(unsafe);
        script.ExpectMessage(TMsgDlgType::mtError, "Invalid recipients", TModalResult::mrOk);
        EXPECT_EQ(SendReport(sendTo, "", files), MAPI_E_INVALID_RECIPS);
        EXPECT_FALSE(QFile::exists(record));
    }

    // Without a mail client on PATH.
    sendTo.SetEMail("help@example.org");
    // PATH is replaced, not extended, by a directory that was never created, so neither the stub
    // nor an installed xdg-email can be found.
    qputenv("PATH", dir.filePath("empty").toLocal8Bit());
    script.ExpectMessage(TMsgDlgType::mtError, "Not supported", TModalResult::mrOk);
    EXPECT_EQ(SendReport(sendTo, "", files), MAPI_E_NOT_SUPPORTED);
}

// Takes the place of the browser. QDesktopServices calls its handler by slot name with the URL,
// which is why this needs Q_OBJECT and the moc include at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened.append(url); }
};

TEST_F(AppLogMailClient, DialogButtonsMailAndOpenTheSupportPage)
{
    TKVExceptionLog log;
    log.SetActive(true);
    log.SetLogFile(dir.filePath("kvevents.log").toStdString());
    // With no formats chosen, nothing about the exception is written and the log ends up holding a
    // single line break.
    log.SetFormats({});
    log.SendTo().SetEMail("help@example.org");
    log.SendTo().SetWWW("https://support.example.org/tavix");
    log.SendTo().SetAttachScreenShot(false);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "Open");

    // The steps run while the dialog is open, so they are registered before the throw. The box
    // must be ticked before btnEmail is clicked to affect that mail, and btnClose comes last
    // because it ends the dialog.
    script.ExpectWindow("frmKVLogErrorDialog", [](QDialog& dialog) {
        dialog.findChild<QCheckBox*>("cbAttachScreenshot")->setChecked(true);
        dialog.findChild<QPushButton*>("btnEmail")->click();
        dialog.findChild<QPushButton*>("btnGoWEB")->click();
        dialog.findChild<QPushButton*>("btnClose")->click();
    });
    // A real throw is needed, since std::current_exception is null outside a handler.
    try {
        throw tavix::sys::Exception("mail me");
    } catch (...) {
        HandleException(nullptr, std::current_exception());
    }
    // The handler points to a local object and must be removed before that object is destroyed.
    QDesktopServices::unsetUrlHandler("https");

    // The check box chose the screenshot for this report only.
    EXPECT_FALSE(log.SendTo().AttachScreenShot());
    ASSERT_EQ(log.ReportFiles().Paths().size(), 1);
    EXPECT_TRUE(Arguments().contains(log.ReportFiles().Paths().first()));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl("https://support.example.org/tavix")});
    EXPECT_EQ(applog_test::ReadFile(dir.filePath("kvevents.log")), "\r\n");
}

} // namespace

#include "MailReportTest.moc"
