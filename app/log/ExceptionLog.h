// TKVExceptionLog: takes over the application's handling of unhandled
// exceptions. It calls the handler installed before it, then, for exceptions
// its class filter accepts, appends a record to the log file and shows the
// chosen error dialog, from which the user can mail a report. The main window
// owns one; it also works without any window.
#pragma once

#include "app/log/Application.h"
#include "app/log/ExceptionFilter.h"
#include "app/log/LogBase.h"
#include "app/log/LogRecord.h"
#include "app/log/MailReport.h"
#include "app/log/MapFile.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace tavix::app {

enum class TKVLErrorDialog { edNone, edStandard, edExtended };
enum class TKVLAOption { laShowSendEMail, laShowSupportLink, laShowSourceLine };
using TKVLAOptions = tavix::ui::EnumSet<TKVLAOption>;

// Sender, exception, the record text and whether to write it; both changeable.
using TKVLSaveExceptionEvent =
    std::function<void(QObject* sender, const std::exception_ptr& e, std::string& logText, bool& accept)>;

class TfrmKVLogErrorDialog;

class TKVExceptionLog : public TKVLogBase {
    Q_OBJECT
public:
    // Installs itself as the application's exception handler, remembering the
    // one before, and names the map file after the executable.
    explicit TKVExceptionLog(QObject* owner = nullptr);
    // Leaves the application without an exception handler.
    ~TKVExceptionLog() override;

    void SetActive(bool active) override;
    void SetLogFile(const std::string& logFile) override;

    TKVLErrorDialog ErrorDialog() const { return errorDialog_; }
    void SetErrorDialog(TKVLErrorDialog value) { errorDialog_ = value; }
    TKVExceptionStandards FilterStandard() const { return filter_.standard; }
    void SetFilterStandard(TKVExceptionStandards value) { filter_.standard = value; }
    TKVExceptionClasses FilterClasses() const { return filter_.classes; }
    void SetFilterClasses(TKVExceptionClasses value) { filter_.classes = value; }
    TKVExceptionGraphics FilterGraphics() const { return filter_.graphics; }
    void SetFilterGraphics(TKVExceptionGraphics value) { filter_.graphics = value; }
    TKVLFormats Formats() const { return formats_; }
    void SetFormats(TKVLFormats value) { formats_ = value; }
    TKVLAOptions Options() const { return options_; }
    void SetOptions(TKVLAOptions value) { options_ = value; }

    TExceptionEvent OnException;
    TKVLSaveExceptionEvent OnSaveException;

    TKVMapFile& MapFile() { return *mapFile_; }
    // Set while an exception is being handled.
    bool Busy() const { return busy_; }

    // The installed handler: see the class comment. When one exception comes
    // while another is handled, it only gets the standard error box. The busy
    // flag is cleared however the handling ends, so a failed append does not
    // switch logging off for the rest of the run; the failure itself is
    // raised to the caller.
    void HandleException(QObject* sender, const std::exception_ptr& e);

    // The record for an exception, with the parts gathered now and the
    // source line of the last look-up.
    std::string LogRecord(const std::exception_ptr& e, const TKVLSourceLine& source) const;

    // The dialog's commands: open the support page (http and https only);
    // mail the report with the screenshot switch given.
    void OpenSupportPage();
    void SendReport(bool attachScreenshot);
    // Screenshots made for reports; removed with the logger.
    const TKVLReportFiles& ReportFiles() const { return reportFiles_; }

private:
    void PrepareErrorDialog(TfrmKVLogErrorDialog& dialog, const std::exception_ptr& e,
                            const TKVLSourceLine& source);
    void ShowExtendedDialog(const std::exception_ptr& e, const TKVLSourceLine& source);
    void UpdateFatalSignalLog();

    TKVLErrorDialog errorDialog_ = TKVLErrorDialog::edExtended;
    TKVExceptionFilter filter_;
    TKVLFormats formats_ = DefaultLogFormats();
    TKVLAOptions options_{TKVLAOption::laShowSendEMail, TKVLAOption::laShowSupportLink};
    TExceptionEvent previousHandler_;
    std::unique_ptr<TKVMapFile> mapFile_;
    bool busy_ = false;
    TKVLReportFiles reportFiles_;
};

// The map file the logger reads: the executable's path with ".map" for its extension.
std::string ExecutableMapFileName();

} // namespace tavix::app
