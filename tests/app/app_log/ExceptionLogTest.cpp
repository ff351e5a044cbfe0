// The exception logger as the application's handler: the chain, the busy
// guard and its recovery, OnSaveException, the dialogs it chooses, and the
// record it writes for a real exception.
#include "app/log/ExceptionLog.h"

#include "app/log/CodeAddress.h"
#include "app/log/ErrorDialog.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/DialogScript.h"

#include "AppLogSupport.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include <QSysInfo>

#include <gtest/gtest.h>

#include <fstream>

#include <regex>

using namespace tavix::app;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Throws for real and hands back the caught exception. The exception_ptr keeps it alive after the
// catch block ends, so a test can pass it to HandleException later, outside any handler.
std::exception_ptr Raise(const std::string& message)
{
    try {
        throw tavix::sys::EConvertError(message);
    } catch (...) {
        return std::current_exception();
    }
}

// Each test gets a fresh active logger that writes to its own temporary folder, shows no dialog of
// its own and records only the class name. One logged EConvertError therefore leaves exactly
// "\r\nClassname: EConvertError\r\n", whatever its message; tests that need more change the
// formats or the dialog themselves.
class AppLogHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        logPath = dir.filePath("kvevents.log");
        log = std::make_unique<TKVExceptionLog>();
        log->SetActive(true);
        log->SetLogFile(logPath.toStdString());
        log->SetErrorDialog(TKVLErrorDialog::edNone);
        log->SetFormats({TKVLFormat::lfExceptionClassName});
    }
    // Gives "" both when nothing was written and when the file does not exist, so a test can check
    // for silence without knowing which it is.
    std::string Logged() const { return applog_test::ReadFile(logPath); }

    // Any dialog a test does not expect fails it at once instead of waiting.
    DialogScript script;
    // Members are destroyed in reverse order: the logger goes first, then the folder with its log
    // file, and the script last, so a dialog raised while the logger goes away would still meet
    // the script.
    QTemporaryDir dir;
    QString logPath;
    std::unique_ptr<TKVExceptionLog> log;
};

TEST_F(AppLogHandler, InstallsItselfAndRemembersThePreviousHandler)
{
    std::vector<std::string> calls;
    // The fixture's logger has to go first, so that the handler set next is what the new logger
    // finds when it installs itself. The new logger starts with default settings, which is why the
    // lines from SetUp are repeated.
    log.reset();
    SetApplicationExceptionHandler([&calls](QObject*, const std::exception_ptr&) { calls.push_back("previous"); });
    log = std::make_unique<TKVExceptionLog>();
    log->SetActive(true);
    log->SetLogFile(logPath.toStdString());
    log->SetErrorDialog(TKVLErrorDialog::edNone);
    log->SetFormats({TKVLFormat::lfExceptionClassName});
    log->OnException = [&calls](QObject*, const std::exception_ptr&) { calls.push_back("OnException"); };

    HandleException(nullptr, Raise("first"));
    // The remembered handler runs before OnException, and neither of them keeps the record from
    // being written.
    EXPECT_EQ(calls, (std::vector<std::string>{"previous", "OnException"}));
    EXPECT_EQ(Logged(), "\r\nClassname: EConvertError\r\n");

    // Gone, it leaves no handler behind: the standard error box takes over.
    log.reset();
    // The previous handler is not put back either: calls would get a second "previous" if it were,
    // and the script would wait in vain for the standard box.
    EXPECT_FALSE(ApplicationExceptionHandler());
    script.ExpectMessage(TMsgDlgType::mtError, "second.", TModalResult::mrOk);
    HandleException(nullptr, Raise("second"));
}

// The script expects nothing, so a dialog would fail the test just as a record would. The filter
// is left as it is: silence for EAbort does not depend on switching efAbort off.
TEST_F(AppLogHandler, AbortIsSilent)
{
    HandleException(nullptr, std::make_exception_ptr(tavix::sys::EAbort()));
    EXPECT_EQ(Logged(), "");
}

// The fixture's edNone silences only the logger's own dialog. An exception the logger does not
// take, because it is inactive or because the filter refuses the class, still reaches the user
// through the standard box.
TEST_F(AppLogHandler, InactiveOrFilteredOutShowsTheStandardBoxOnly)
{
    log->SetActive(false);
    script.ExpectMessage(TMsgDlgType::mtError, "inactive.", TModalResult::mrOk);
    HandleException(nullptr, Raise("inactive"));

    log->SetActive(true);
    log->SetFilterStandard(AllExceptionStandards().Exclude(TKVExceptionStandard::efConvertError));
    script.ExpectMessage(TMsgDlgType::mtError, "filtered.", TModalResult::mrOk);
    HandleException(nullptr, Raise("filtered"));
    // Nothing clears the log between the two halves, so this one check covers both.
    EXPECT_EQ(Logged(), "");
}

// The nested exception is raised from within OnException, while the outer one is still being
// handled. The busy flag sends it to the standard box instead of into the logger again; the outer
// one then completes as usual.
TEST_F(AppLogHandler, AnExceptionWhileBusyGetsTheStandardBox)
{
    log->OnException = [this](QObject*, const std::exception_ptr&) {
        EXPECT_TRUE(log->Busy());
        log->OnException = nullptr;
        HandleException(nullptr, Raise("nested"));
    };
    script.ExpectMessage(TMsgDlgType::mtError, "nested.", TModalResult::mrOk);
    HandleException(nullptr, Raise("outer"));
    EXPECT_FALSE(log->Busy());
    // One record for two exceptions: the nested one was shown but not logged.
    EXPECT_EQ(Logged(), "\r\nClassname: EConvertError\r\n");
}

TEST_F(AppLogHandler, BusyFlagRecoversAfterAFailedAppend)
{
    // The folder does not exist, so the append cannot open its file and raises.
    log->SetLogFile(dir.filePath("no-such-folder/kvevents.log").toStdString());
    // The error and the append's failure are both shown by the standard box...
    script.ExpectMessage(TMsgDlgType::mtError, "lost.", TModalResult::mrOk);
    // The script takes its messages in this order: the exception being handled comes first, and
    // the failure to log it second, so the original error is not hidden by the later one.
    script.ExpectMessage(TMsgDlgType::mtError, "Cannot open file", TModalResult::mrOk);
    HandleException(nullptr, Raise("lost"));
    // If the flag stayed set after a failure, each later exception would be treated as nested,
    // shown in the standard box and never logged.
    EXPECT_FALSE(log->Busy());

    // ...and logging goes on for the next exception.
    log->SetLogFile(logPath.toStdString());
    HandleException(nullptr, Raise("kept"));
    // Only "kept" is in the file; the record of "lost" is not written later.
    EXPECT_EQ(Logged(), "\r\nClassname: EConvertError\r\n");

    // The same for a failure inside OnSaveException.
    log->OnSaveException = [](QObject*, const std::exception_ptr&, std::string&, bool&) {
        // Leaves the logger by another way out than the failed append, before anything is written,
        // so clearing the busy flag must not depend on where the exception came from.
        throw tavix::sys::Exception("handler failed");
    };
    script.ExpectMessage(TMsgDlgType::mtError, "third.", TModalResult::mrOk);
    script.ExpectMessage(TMsgDlgType::mtError, "handler failed.", TModalResult::mrOk);
    HandleException(nullptr, Raise("third"));
    EXPECT_FALSE(log->Busy());
}

TEST_F(AppLogHandler, OnSaveExceptionMayChangeOrRefuseTheRecord)
{
    log->OnSaveException = [this](QObject* sender, const std::exception_ptr&, std::string& text, bool& accept) {
        // The sender is the logger itself, not the null object that HandleException was called
        // with.
        EXPECT_EQ(sender, log.get());
        EXPECT_TRUE(accept);
        // The record is accepted unless the handler says otherwise. "skip me" is found in the
        // text, so accept becomes false and nothing is written, although the text was changed as
        // well.
        accept = text.find("skip") == std::string::npos;
        text = "[" + text + "]";
    };
    // The message has to be part of the record, or the handler would not find "skip" in it.
    log->SetFormats({TKVLFormat::lfMessage});
    HandleException(nullptr, Raise("skip me"));
    EXPECT_EQ(Logged(), "");
    // With no formats the record is a bare line end, so "keep me" is absent from the text and the
    // brackets enclose only "\r\n".
    log->SetFormats({});
    HandleException(nullptr, Raise("keep me"));
    EXPECT_EQ(Logged(), "[\r\n]");
}

TEST_F(AppLogHandler, EmptyLogFileNameWritesNothingButShowsTheDialog)
{
    // An empty name means that no append is tried. If one were tried and failed, a second message
    // would appear that the script does not expect.
    log->SetLogFile("");
    log->SetErrorDialog(TKVLErrorDialog::edStandard);
    script.ExpectMessage(TMsgDlgType::mtError, "shown.", TModalResult::mrOk);
    HandleException(nullptr, Raise("shown"));
}

TEST_F(AppLogHandler, RecordOfARealExceptionIsExact)
{
    log->SetFormats({TKVLFormat::lfPhysAddress, TKVLFormat::lfExceptionClassName, TKVLFormat::lfMessage,
                     TKVLFormat::lfSourceLine, TKVLFormat::lfSeparator});
    // No map beside the test program: the look-up finds nothing.
    log->MapFile().SetFileName(dir.filePath("none.map").toStdString());
    const std::exception_ptr e = Raise("'x' is not a valid integer value");
    // The address is read from the very exception that is logged below, as it changes with each
    // build and cannot be written into the test.
    const void* address = nullptr;
    try {
        std::rethrow_exception(e);
    } catch (const tavix::sys::Exception& raised) {
        address = raised.ExceptionAddress();
    }
    // Eight hex digits and the terminating null; an offset of 0x1A2B3 becomes "0001A2B3".
    char offset[9];
    std::snprintf(offset, sizeof offset, "%08X", CodeOffset(address));
    HandleException(nullptr, e);
    // The offset must appear twice, in the address part and in the message. The blank line before
    // the separator comes from the source part: the exception has an address, so a look-up was
    // made, but it found nothing.
    EXPECT_EQ(Logged(), std::string("Phys.addr: ") + offset + " \r\nClassname: EConvertError\r\nMessage: Exception "
                            "EConvertError in module test_app at " + offset + ".\r\n'x' is not a valid integer "
                            "value.\r\n\r\n======\r\n");

    // Records follow each other with nothing in between; a standard exception has no address.
    HandleException(nullptr, std::make_exception_ptr(std::runtime_error("plain")));
    // Starts with the end of the first record to show that the second follows directly. Here there
    // is no address and so no look-up, and the blank line before the separator is missing.
    EXPECT_NE(Logged().find("======\r\nPhys.addr: 00000000 \r\nClassname: runtime_error\r\nMessage: "
                            "Exception runtime_error in module test_app at 00000000.\r\nplain.\r\n======\r\n"),
              std::string::npos);
}

TEST_F(AppLogHandler, DateAndTimeFollowTheFormatSettings)
{
    tavix::sys::TFormatSettings settings = tavix::sys::TFormatSettings::English();
    settings.ShortDateFormat = "yyyy-mm-dd";
    settings.LongTimeFormat = "hh:nn:ss";
    tavix::sys::FormatSettingsGuard guard(settings);
    log->SetFormats({TKVLFormat::lfDate, TKVLFormat::lfTime});
    // Taken before and after the logging, since midnight may pass in between; the record may carry
    // either date.
    const std::string before = tavix::sys::FormatDateTime("yyyy-mm-dd", tavix::sys::Date());
    HandleException(nullptr, Raise("dated"));
    const std::string after = tavix::sys::FormatDateTime("yyyy-mm-dd", tavix::sys::Date());
    const std::string record = Logged();
    // Date and time are each followed by a blank, so one stays before the line end.
    EXPECT_TRUE(std::regex_match(record, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \r\n)"))) << record;
    // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
    EXPECT_TRUE(record.rfind(before, 0) == 0 || record.rfind(after, 0) == 0) << record;
}

TEST_F(AppLogHandler, SystemPartsDescribeThisMachine)
{
    log->SetFormats({TKVLFormat::lfComputerInfo, TKVLFormat::lfOSInfo, TKVLFormat::lfMemoryInfo});
    HandleException(nullptr, Raise("machine"));
    const std::string record = Logged();
    EXPECT_EQ(record.rfind("\r\n======\r\nComputer: " + QSysInfo::machineHostName().toStdString() + "\r\nUser Name: ", 0),
              0u)
        << record;
    EXPECT_NE(record.find("(build " + QSysInfo::kernelVersion().toStdString() + ")\r\n======\r\nTotal pagefile: "),
              std::string::npos);
    // The total memory as the kernel reports it, read here on its own.
    std::ifstream meminfo("/proc/meminfo");
    std::string label, kb;
    // Reads the first two words of the file: "MemTotal:" and the amount. It stays a string, so the
    // record must show the same digits without rounding or grouping.
    meminfo >> label >> kb;
    ASSERT_EQ(label, "MemTotal:");
    EXPECT_NE(record.find("\r\nTotal memory: " + kb + " Kb\r\n"), std::string::npos) << record;
    // The share in use changes from moment to moment, so only its form is checked, and that it
    // closes the record.
    EXPECT_TRUE(std::regex_search(record, std::regex("\r\nMemory in use: \\d{1,3}%\r\n$"))) << record;
}

// The extended dialog's layout rules, one row per combination of options.
struct DialogCase {
    const char* name;
    // What the logger wants to offer; sendOptions tells what sending supports. A control needs
    // both: with doEmail set but laShowSendEMail missing, there is no mail button.
    TKVLAOptions logOptions;
    TKVLDialogOptions sendOptions;
    // The expected visibility of each control, and whether the web button has moved to the mail
    // button's position.
    bool email, screenshot, web, webInEmailPlace;
    int extraHeight;  // over the 110-pixel client area
};

TEST_F(AppLogHandler, ExtendedDialogShowsTheConfiguredControls)
{
    using A = TKVLAOption;
    using D = TKVLDialogOption;
    // The screenshot box depends on laShowSendEMail and doScreenshot, not on the mail button: in
    // the second row it shows without the button. The dialog is 17 + 5 pixels higher in just the
    // rows that show this box.
    const DialogCase cases[] = {
        {"defaults", {A::laShowSendEMail, A::laShowSupportLink}, {D::doScreenshot, D::doEmail, D::doWeb},
         true, true, true, false, 17 + 5},
        {"screenshot box without mail button", {A::laShowSendEMail}, {D::doScreenshot, D::doWeb},
         false, true, false, false, 17 + 5},
        {"web button in the mail button's place", {A::laShowSupportLink}, {D::doScreenshot, D::doEmail, D::doWeb},
         false, false, true, true, 0},
        {"nothing offered", {}, {D::doScreenshot, D::doEmail, D::doWeb}, false, false, false, false, 0},
    };
    log->SetErrorDialog(TKVLErrorDialog::edExtended);
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        log->SetOptions(c.logOptions);
        log->SendTo().SetOptions(c.sendOptions);
        // Has to be registered before HandleException, which returns only when the dialog is
        // closed. The checks run while it is open, within the same loop pass, so capturing c by
        // reference is sound.
        script.ExpectWindow("frmKVLogErrorDialog", [&c](QDialog& dialog) {
            auto* email = dialog.findChild<QPushButton*>("btnEmail");
            auto* web = dialog.findChild<QPushButton*>("btnGoWEB");
            auto* screenshot = dialog.findChild<QCheckBox*>("cbAttachScreenshot");
            auto* close = dialog.findChild<QPushButton*>("btnClose");
            EXPECT_EQ(dialog.windowTitle(), "Error");
            EXPECT_EQ(close->text(), "&Close");
            EXPECT_TRUE(close->isDefault());
            // isVisibleTo asks whether the control would show together with the dialog, so the
            // answer does not depend on the dialog being on screen at that moment.
            EXPECT_EQ(email->isVisibleTo(&dialog), c.email);
            EXPECT_EQ(screenshot->isVisibleTo(&dialog), c.screenshot);
            EXPECT_FALSE(screenshot->isChecked());
            EXPECT_EQ(web->isVisibleTo(&dialog), c.web);
            if (c.email) {
                EXPECT_EQ(email->text(), "Email to author");
            }
            if (c.screenshot) {
                EXPECT_EQ(screenshot->text(), "to attach screenshot");
            }
            if (c.web) {
                EXPECT_EQ(web->text(), "Support homepage");
            }
            EXPECT_EQ(web->pos() == email->pos(), c.webInEmailPlace);
            // The dialog keeps its designed size, grown as a whole only as far
            // as this platform's font needs for its texts to fit.
            const double grown = dialog.width() / 394.0;
            EXPECT_GE(grown, 1.0);
            EXPECT_LE(grown, 1.1);
            // Example: a width of 410 gives a factor of 1.04; in the first row the design height
            // is 110 + 22 = 132, so about 137.4 is expected, and 135 to 139 pass.
            EXPECT_NEAR(dialog.height(), (110 + c.extraHeight) * grown, 2.5);
            const QPoint offCentre = dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
            // Two pixels allow for rounding when sizes are odd.
            EXPECT_LE(offCentre.manhattanLength(), 2);
            // The message appears as raised; the full stop that the standard box adds is missing
            // here.
            EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("lblErrorText")->toPlainText(), "boom");
            // Without this the dialog would stay open and HandleException would not return.
            close->click();
        });
        HandleException(nullptr, Raise("boom"));
    }
}

TEST_F(AppLogHandler, ExtendedDialogShowsTheSourceLineWhenAsked)
{
    const QString mapPath = dir.filePath("test.map");
    // The name is set before the file exists; the map only has to be there once the exception is
    // handled.
    log->MapFile().SetFileName(mapPath.toStdString());
    log->MapFile().SetCodeBase(0);
    // A map that places every address in one unit and procedure.
    applog_test::WriteFile(mapPath, "Detailed map of segments\n\n"
                                    " 0001:00000000 7FFFFFFF C=CODE     S=.text    G=(none)   M=app/log/Some ACBP=A9\n"
                                    "\n  Address         Publics by Name\n\n"
                                    "  Address         Publics by Value\n\n\n"
                                    " 0001:00000000       Everything\n"
                                    " 0001:FFFFFFFF       End\n");
    log->SetErrorDialog(TKVLErrorDialog::edExtended);
    log->SetOptions({TKVLAOption::laShowSourceLine});
    script.ExpectWindow("frmKVLogErrorDialog", [](QDialog& dialog) {
        // The map lists no line numbers, so unit and procedure follow the message but no line
        // does.
        EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("lblErrorText")->toPlainText(),
                  "located\nUnit: app/log/Some\nProcedure: Everything\n");
        // Even a rejected dialog, as after Escape, has to end with the result Accepted.
        dialog.reject();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    HandleException(nullptr, Raise("located"));
}

} // namespace
