// Mailing an error report: recipients split from the settings' text, the body
// from its template, a screenshot of the application's own windows, and the
// message handed over to the desktop mail client (platform/ui/DesktopMail).
#pragma once

#include "app/log/SendTo.h"
#include "platform/ui/DesktopMail.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace tavix::app {

using TKVLRecipientClass = ui::TMailRecipientClass;
using TKVLRecipient = ui::TMailRecipient;
using TKVLMailMessage = ui::TMailMessage;
using ui::MAPI_E_ATTACHMENT_NOT_FOUND;
using ui::MAPI_E_FAILURE;
using ui::MAPI_E_INVALID_RECIPS;
using ui::MAPI_E_NOT_SUPPORTED;
using ui::MapiResultText;
using ui::SUCCESS_SUCCESS;

// Split at every "," and ";" (an empty piece between separators counts, a
// final empty piece does not); "CC:" / "BCC:" at the very start of a piece,
// in any case, make it a copy or blind copy and are removed.
std::vector<TKVLRecipient> ParseRecipients(const QString& eMail);

// The body template with its "%s" replaced by the recipients and the log file
// name, in that order; "%%" gives "%".
QString FormatReportBody(const QString& bodyTemplate, const QString& eMail, const QString& logFile);

// The visible top-level windows of the application composed into one image
// at their positions; a null image when none is visible.
QImage GrabApplicationWindows();

// Saves the screenshot in a new file "KVL<random>.jpg" (or ".bmp") created
// exclusively in the temporary folder and returns its path; empty when no
// window is visible. Raises tavix::sys::Exception when it cannot be saved.
QString SaveScreenshot(TKVLScreenshotFormat format);

// Files made for reports. The mail client may read an attachment after the
// hand-over returns, so they are removed when this holder goes, not at once.
class TKVLReportFiles {
public:
    TKVLReportFiles() = default;
    ~TKVLReportFiles();
    TKVLReportFiles(const TKVLReportFiles&) = delete;
    TKVLReportFiles& operator=(const TKVLReportFiles&) = delete;
    void Add(const QString& path) { paths_.append(path); }
    const QStringList& Paths() const { return paths_; }

private:
    QStringList paths_;
};

// Sends the report of the settings: screenshot (when AttachScreenShot), the
// log file (when AttachLog and a log file is named), recipients and body.
// A failed hand-over is shown as its result text in an error box; the result
// code is returned.
int SendReport(const TKVLSendTo& sendTo, const QString& logFile, TKVLReportFiles& files);

} // namespace tavix::app
