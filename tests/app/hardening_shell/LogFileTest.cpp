// The log file as a hostile user may prepare it (a symbolic link, a FIFO, a
// folder), a 1 MB message and a message full of terminal escapes: nothing
// hangs, nothing is written through the link, the error and the log's own
// failure are both shown, and the record stays readable and separated.
#include "app/log/ExceptionLog.h"
#include "app/log/ErrorDialog.h"
#include "app/log/LogText.h"
#include "app/app_log/AppLogSupport.h"
#include "platform/sys/Exception.h"
#include "platform/ui/DialogScript.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavix::app;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Throwing and catching at once gives a std::exception_ptr that keeps the exception alive after
// the catch block, so a test can hand it to HandleException as a plain value.
std::exception_ptr Raise(const std::string& message)
{
    try {
        throw tavix::sys::EConvertError(message);
    } catch (...) {
        return std::current_exception();
    }
}

class HardeningShellLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        logPath = dir.filePath("kvevents.log");
        log = std::make_unique<TKVExceptionLog>();
        log->SetActive(true);
        log->SetLogFile(logPath.toStdString());
        log->SetErrorDialog(TKVLErrorDialog::edStandard);
        log->SetFormats({TKVLFormat::lfMessage, TKVLFormat::lfSeparator});
    }

    // Members are destroyed in reverse order, so the log goes before the folder that holds its
    // file is removed.
    QTemporaryDir dir;
    QString logPath;
    std::unique_ptr<TKVExceptionLog> log;
    DialogScript script;
};

} // namespace

TEST_F(HardeningShellLog, ALogThatIsNoFileShowsTheErrorAndItsOwnFailure)
{
    const QString target = dir.filePath("elsewhere");
    applog_test::WriteFile(target, "untouched");
    struct Case {
        const char* what;
        std::function<void()> prepare;
        const char* failure;
    };
    const Case cases[] = {
        {"link", [&] { ASSERT_EQ(symlink(target.toLocal8Bit().constData(), logPath.toLocal8Bit().constData()), 0); },
         "symbolic link"},
        // Nobody reads the FIFO: the non-blocking open fails at once.
        {"fifo", [&] { ASSERT_EQ(mkfifo(logPath.toLocal8Bit().constData(), 0600), 0); }, "Cannot open file"},
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(logPath)); }, "Cannot open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one path, so each clears what the last one left: remove takes a link or
        // a FIFO, removeRecursively the folder. Removing a link leaves its target alone, so the
        // check after the loop still sees what the log did to it.
        QFile::remove(logPath);
        QDir(logPath).removeRecursively();
        c.prepare();
        script.ExpectMessage(TMsgDlgType::mtError, "the original error", TModalResult::mrOk);
        script.ExpectMessage(TMsgDlgType::mtError, c.failure, TModalResult::mrOk);
        HandleException(nullptr, Raise("the original error"));
        script.VerifyAllConsumed();
    }
    EXPECT_EQ(applog_test::ReadFile(target), "untouched") << "a record went through the link";
}

TEST_F(HardeningShellLog, TheCrashPathNeverWaitsOnAFifo)
{
    ASSERT_EQ(mkfifo(logPath.toLocal8Bit().constData(), 0600), 0);
    // The crash happens in a child process, since a fatal signal here would end the test program
    // itself.
    QProcess probe;
    applog_test::LetProbeCrash(probe);
    probe.start(applog_test::ProbePath(), {"segv", logPath});
    // waitForFinished gives up after 20 seconds and returns false, so a blocked handler fails the
    // test instead of hanging it.
    ASSERT_TRUE(probe.waitForFinished(20000)) << "the crash handler hung on the FIFO";
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);
}

TEST_F(HardeningShellLog, AMegabyteMessageIsCutForTheDialogs)
{
    const std::string huge(1024 * 1024, 'x');
    script.ExpectMessage(TMsgDlgType::mtError, "", [](const tavix::ui::MessageRequest& request) {
        EXPECT_LE(request.text.toUtf8().size(), static_cast<qsizetype>(MaxShownMessage + 200));
        EXPECT_TRUE(request.text.contains("The message was cut here")) << request.text.right(200).toStdString();
        return TModalResult::mrOk;
    });
    HandleException(nullptr, Raise(huge));

    log->SetErrorDialog(TKVLErrorDialog::edExtended);
    script.ExpectWindow("frmKVLogErrorDialog", [](QDialog& dialog) {
        auto* text = dialog.findChild<QPlainTextEdit*>("lblErrorText");
        ASSERT_NE(text, nullptr);
        EXPECT_LE(text->toPlainText().size(), static_cast<qsizetype>(MaxShownMessage + 200));
        EXPECT_TRUE(text->toPlainText().contains("1048576 bytes long"));
        dialog.accept();
    });
    // Both errors are recorded in the same file: 3000 bytes hold two reports of 1024 with their
    // separators, but not one uncut message.
    HandleException(nullptr, Raise(huge));
    // The log keeps its own cut at 1024 bytes of report.
    EXPECT_LT(applog_test::ReadFile(logPath).size(), 3000u);
}

TEST_F(HardeningShellLog, EscapesInAMessageAreWrittenVisibly)
{
    log->SetErrorDialog(TKVLErrorDialog::edNone);
    // The literal is split after \x9B because a hex escape takes in every hex digit that follows,
    // so the 31 would be read as part of it. The text holds a lone 0x9B byte, U+009B in its UTF-8
    // form C2 9B, and a forged separator line.
    const std::string hostile = "clear\x1B[2J\x07 forged\r\n======\r\n?Phys.addr: 0\x9B" "31m\xC2\x9B" "0m tab\tend";
    HandleException(nullptr, Raise(hostile));
    HandleException(nullptr, Raise("second"));
    const std::string text = applog_test::ReadFile(logPath);
    // unsigned char keeps bytes from 0x80 up from turning negative and so passing for values below
    // 0x20. Even a raw tab fails here.
    for (unsigned char ch : text) {
        if (ch < 0x20) {
            EXPECT_TRUE(ch == '\r' || ch == '\n') << "raw control character " << int(ch);
        }
    }
    EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << "a raw C1 control reached the log";
    EXPECT_NE(text.find("clear\\x1B[2J\\x07 forged\\r\\n======\\r\\n?Phys.addr"), std::string::npos) << text;
    EXPECT_NE(text.find("\\u009B0m tab\\tend"), std::string::npos) << text;
    // Two records, each ended by its own separator.
    std::size_t separators = 0;
    // The forged separator has its line ends written out as visible \r\n, so it does not match and
    // the count is 2, not 3. The loop ends on npos before at is stepped again.
    for (std::size_t at = 0; (at = text.find("\r\n======\r\n", at)) != std::string::npos; ++at)
        ++separators;
    EXPECT_EQ(separators, 2u) << text;
}

TEST(HardeningShellLogText, ControlCharactersBecomeVisible)
{
    EXPECT_EQ(VisibleControlCharacters("a\nb\rc\td\x1B" "e\x7F" "f"), "a\\nb\\rc\\td\\x1Be\\x7Ff");
    // U+0085 lies in the C1 range, 0x80 to 0x9F, and is spelled out; U+00A0, just past that range,
    // and the letter U+00E9 stay as they are.
    EXPECT_EQ(VisibleControlCharacters("\xC2\x85 \xC2\xA0 \xC3\xA9"), "\\u0085 \xC2\xA0 \xC3\xA9");
    EXPECT_EQ(CutForDialog("short"), "short");
    // A cut never splits a character.
    std::string text(MaxShownMessage - 1, 'a');
    // The first byte of this two-byte character lands at index MaxShownMessage - 1, the last a
    // plain cut would keep, and its second byte just beyond. The whole character must go, leaving
    // MaxShownMessage - 1 letters.
    text += "\xC3\xA9tail";
    const std::string cut = CutForDialog(text + std::string(100, 'b'));
    EXPECT_EQ(cut.substr(0, MaxShownMessage - 1), std::string(MaxShownMessage - 1, 'a'));
    EXPECT_NE(cut[MaxShownMessage - 1], '\xC3');
}
