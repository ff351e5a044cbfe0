// The exception logger: handler chain, busy guard, filter, record, dialogs.
#include "app/log/ExceptionLog.h"

#include "app/log/CodeAddress.h"
#include "app/log/ErrorDialog.h"
#include "app/log/ExceptionInfo.h"
#include "app/log/FatalSignals.h"
#include "app/log/LogText.h"
#include "app/log/SystemInfo.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ShellOpen.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <unistd.h>

#include <climits>
#include <optional>

namespace tavix::app {

namespace {

// Clears the busy flag however the handling ends.
class BusyScope {
public:
    // Sets and clears the flag without remembering its former value, so scopes must not nest on
    // one flag; HandleException tests the flag before it makes one. Copying is barred because the
    // copy's end would clear the flag too early.
    explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& busy_;
};

// Qt knows the path only once an application object exists; before that the /proc link is read.
// readlink writes no terminating zero, so the string is built from the returned length. A failed
// read gives an empty path.
std::string ExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath().toStdString();
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

std::string ObjectName(const QObject* object)
{
    return object->objectName().toStdString();
}

} // namespace

std::string ExecutableMapFileName()
{
    std::string path = ExecutablePath();
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot counts as the start of an extension only after the last slash: "/opt/tool.bin" gives
    // "/opt/tool.map", while "/opt/app.d/tool" keeps its folder and gives "/opt/app.d/tool.map".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    return path.empty() ? path : path + ".map";
}

TKVExceptionLog::TKVExceptionLog(QObject* owner) : TKVLogBase(owner), mapFile_(std::make_unique<TKVMapFile>())
{
    mapFile_->SetFileName(ExecutableMapFileName());
    // Must be read before the new handler is set; afterwards it would yield this logger's own
    // handler, and HandleException would call itself.
    previousHandler_ = ApplicationExceptionHandler();
    // A logger that is gone may still be remembered by a later one; its
    // handler then does nothing instead of touching freed memory.
    SetApplicationExceptionHandler([logger = QPointer<TKVExceptionLog>(this)](QObject* sender, const std::exception_ptr& e) {
        if (logger)
            logger->HandleException(sender, e);
    });
    // No log path is known yet; SetActive and SetLogFile supply one through UpdateFatalSignalLog.
    InstallFatalSignalLog({});
}

TKVExceptionLog::~TKVExceptionLog()
{
    SetApplicationExceptionHandler(nullptr);
    RemoveFatalSignalLog();
}

void TKVExceptionLog::SetActive(bool active)
{
    // The base class goes first, because UpdateFatalSignalLog reads the new state back through
    // Active().
    TKVLogBase::SetActive(active);
    UpdateFatalSignalLog();
}

void TKVExceptionLog::SetLogFile(const std::string& logFile)
{
    TKVLogBase::SetLogFile(logFile);
    UpdateFatalSignalLog();
}

void TKVExceptionLog::UpdateFatalSignalLog()
{
    // The path is fixed now: a signal handler can make no folder.
    std::string path;
    if (Active()) {
        try {
            path = LogFilePath();
        } catch (const std::exception&) {
            // No state folder: such a crash goes unlogged, as with no log.
        }
    }
    // Also called when the log is inactive or its path failed; the empty path then replaces the
    // one passed earlier.
    InstallFatalSignalLog(path);
}

// The earlier handler and OnException run before the filter, so they also see exceptions that are
// not logged. Only then come the filter, the source look-up, the log record and the dialog. What
// either of them throws leaves this method, with the busy flag cleared on the way.
void TKVExceptionLog::HandleException(QObject* sender, const std::exception_ptr& e)
{
    // A dialog shown further down runs its own event loop, so another exception can arrive here
    // before the first is done. It gets the plain box and touches neither the log nor the map
    // file's last look-up.
    if (busy_) {
        ShowException(e);
        return;
    }
    BusyScope busy(busy_);
    if (previousHandler_)
        previousHandler_(sender, e);
    if (OnException)
        OnException(sender, e);

    const TExceptionFacts facts = DescribeException(e);
    // An exception whose type is unknown skips the filter and is logged.
    if (!Active() || (facts.type && !filter_.Accepts(*facts.type))) {
        ShowException(e);
        return;
    }
    TKVLSourceLine source;
    // The map file is consulted only if the dialog or the record will show the line. The getters
    // report on the latest Lookup, so they are copied into `source` at once.
    if (options_.Contains(TKVLAOption::laShowSourceLine) || formats_.Contains(TKVLFormat::lfSourceLine)) {
        mapFile_->Lookup(facts.address);
        source.lookedUp = mapFile_->Found();
        source.unit = mapFile_->UnitName();
        source.procedure = mapFile_->ProcedureName();
        source.line = mapFile_->LineNumber();
    }
    // A log that cannot be written must not hide the error being reported:
    // both are shown, the error first.
    std::optional<std::exception_ptr> logFailure;
    if (!LogFile().empty()) {
        try {
            std::string text = LogRecord(e, source);
            bool accept = true;
            // The callback may rewrite the text or clear `accept` to keep the record out of the
            // file. If it throws, that counts as a log failure like a failed write.
            if (OnSaveException)
                OnSaveException(this, e, text, accept);
            if (accept)
                AppendToLog(text);
        } catch (...) {
            logFailure = std::current_exception();
        }
    }
    switch (errorDialog_) {
    case TKVLErrorDialog::edNone:
        // Nothing else records the error now: it is shown after all.
        if (logFailure)
            ShowException(e);
        break;
    case TKVLErrorDialog::edStandard:
        ShowException(e);
        break;
    case TKVLErrorDialog::edExtended:
        ShowExtendedDialog(e, source);
        break;
    }
    // Comes after the switch so that the original error is seen first. With edNone and a failed
    // append the user thus gets two boxes, the error and then the failure.
    if (logFailure)
        ShowException(*logFailure);
}

// Gathers only the parts that formats_ asks for, apart from address, class name and source, which
// are always filled in. The others keep their defaults, and BuildLogRecord gets formats_ as well.
std::string TKVExceptionLog::LogRecord(const std::exception_ptr& e, const TKVLSourceLine& source) const
{
    auto has = [this](TKVLFormat format) { return formats_.Contains(format); };
    const TExceptionFacts facts = DescribeException(e);
    TKVLRecordParts parts;
    if (has(TKVLFormat::lfDate))
        parts.date = tavix::sys::FormatDateTime("c", tavix::sys::Date());
    if (has(TKVLFormat::lfTime))
        parts.time = tavix::sys::FormatDateTime("tt", tavix::sys::Now());
    // Exceptions from outside tavix::sys carry no throw address and are recorded with 0;
    // ModuleFileName then falls back to the executable's name.
    parts.address = facts.address ? CodeOffset(facts.address) : 0;
    // Texts from outside go in with their control characters made visible.
    parts.className = VisibleControlCharacters(facts.className);
    if (has(TKVLFormat::lfMessage))
        parts.message = ExceptionReport(VisibleControlCharacters(facts.className), ModuleFileName(facts.address),
                                        parts.address, VisibleControlCharacters(facts.message));
    parts.source = source;
    if (has(TKVLFormat::lfApplication)) {
        parts.exeName = ExecutablePath();
        parts.exeName = VisibleControlCharacters(parts.exeName);
        parts.title = VisibleControlCharacters(ApplicationTitle().toStdString());
        const QStringList arguments = QCoreApplication::arguments();
        // Starts at 1 because argument 0 is the program itself, already given as exeName.
        for (qsizetype i = 1; i < arguments.size(); ++i)
            parts.parameters.push_back(VisibleControlCharacters(arguments[i].toStdString()));
    }
    // The cast fails for a null instance and for a plain QCoreApplication, so the widget calls are
    // made only where widgets can exist. Even then there may be no active window or focused
    // control, and the names stay empty.
    if (has(TKVLFormat::lfActiveControl) && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QWidget* form = QApplication::activeWindow()) {
            parts.activeFormName = VisibleControlCharacters(ObjectName(form));
            parts.activeFormCaption = VisibleControlCharacters(form->windowTitle().toStdString());
        }
        if (QWidget* control = QApplication::focusWidget())
            parts.activeControlName = VisibleControlCharacters(ObjectName(control));
    }
    if (has(TKVLFormat::lfComputerInfo)) {
        parts.computerName = ComputerName();
        parts.userName = LoggedOnUserName();
    }
    if (has(TKVLFormat::lfOSInfo)) {
        parts.osName = OperatingSystemName();
        parts.osBuild = OperatingSystemBuild();
    }
    if (has(TKVLFormat::lfMemoryInfo))
        parts.memory = MemoryInfo();
    return BuildLogRecord(formats_, parts);
}

void TKVExceptionLog::PrepareErrorDialog(TfrmKVLogErrorDialog& dialog, const std::exception_ptr& e,
                                         const TKVLSourceLine& source)
{
    // Both commands capture this logger, so the dialog must not outlive it; ShowExtendedDialog
    // keeps the dialog as a local.
    dialog.OnWebCommand = [this] { OpenSupportPage(); };
    dialog.OnMailCommand = [this](bool attachScreenshot) { SendReport(attachScreenshot); };
    const bool mailControls = options_.Contains(TKVLAOption::laShowSendEMail);
    // A button needs two consents: the logger's options_ and what SendTo() offers.
    const TKVLDialogOptions offered = SendTo().Options();
    if (mailControls)
        dialog.ShowMailControls(offered.Contains(TKVLDialogOption::doEmail),
                                offered.Contains(TKVLDialogOption::doScreenshot));
    if (offered.Contains(TKVLDialogOption::doWeb) && options_.Contains(TKVLAOption::laShowSupportLink))
        dialog.ShowWebButton(mailControls);
    // Only the message is cut; the source line is added afterwards, so a long message cannot push
    // it out.
    std::string text = CutForDialog(DescribeException(e).message);
    if (options_.Contains(TKVLAOption::laShowSourceLine))
        text += SourceLineText(source);
    dialog.lblErrorText->setPlainText(QString::fromStdString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

void TKVExceptionLog::ShowExtendedDialog(const std::exception_ptr& e, const TKVLSourceLine& source)
{
    TfrmKVLogErrorDialog dialog;
    PrepareErrorDialog(dialog, e, source);
    tavix::ui::Execute(dialog);
}

void TKVExceptionLog::OpenSupportPage()
{
    // A web address only: the support page is never a file or a mail.
    const QUrl url = tavix::ui::ShellOpenTarget(SendTo().WWW());
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        tavix::ui::ShellOpen(SendTo().WWW());
}

void TKVExceptionLog::SendReport(bool attachScreenshot)
{
    // The dialog's choice stands in for the setting while this report is sent.
    struct Restore {
        TKVLSendTo& sendTo;
        bool saved;
        // Runs on a throw as well, so the user's stored setting comes back even if sending fails.
        // The old value is saved before the line below changes it.
        ~Restore() { sendTo.SetAttachScreenShot(saved); }
    } restore{SendTo(), SendTo().AttachScreenShot()};
    SendTo().SetAttachScreenShot(attachScreenshot);
    // The qualified name is needed: inside the class, plain SendReport would find this member
    // instead of the free function.
    tavix::app::SendReport(SendTo(), QString::fromStdString(LogFilePath()), reportFiles_);
}

} // namespace tavix::app
