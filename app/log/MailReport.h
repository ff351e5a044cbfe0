// Mailing an error report: recipients split from the settings' text, the body
// from its template, a screenshot of the application's own windows, and the
// message handed to the desktop mail client through `xdg-email` with an
// argument vector. Results use the mail interface's codes and texts.
#pragma once

#include "app/log/SendTo.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace tavix::app {

enum class TKVLRecipientClass { rcTo, rcCC, rcBCC };

struct TKVLRecipient {
    TKVLRecipientClass recipientClass = TKVLRecipientClass::rcTo;
    QString address;
    bool operator==(const TKVLRecipient&) const = default;
};

// Split at every "," and ";" (an empty piece between separators counts, a
// final empty piece does not); "CC:" / "BCC:" at the very start of a piece,
// in any case, make it a copy or blind copy and are removed.
std::vector<TKVLRecipient> ParseRecipients(const QString& eMail);

// The body template with its "%s" replaced by the recipients and the log file
// name, in that order; "%%" gives "%".
QString FormatReportBody(const QString& bodyTemplate, const QString& eMail, const QString& logFile);

// The text of a mail result code ("User cancelled request", ...).
QString MapiResultText(int code);
inline constexpr int SUCCESS_SUCCESS = 0;
inline constexpr int MAPI_E_FAILURE = 2;
inline constexpr int MAPI_E_ATTACHMENT_NOT_FOUND = 11;
inline constexpr int MAPI_E_INVALID_RECIPS = 25;
inline constexpr int MAPI_E_NOT_SUPPORTED = 26;

struct TKVLMailMessage {
    QString subject;
    QString body;
    std::vector<TKVLRecipient> recipients;
    QStringList attachments;  // paths
};

// The arguments given to xdg-email for a message. A recipient that the tool
// would read as an option or a mailto: URL is refused (the result is
// MAPI_E_INVALID_RECIPS and `arguments` stays empty).
int MailClientArguments(const TKVLMailMessage& message, QStringList& arguments);

// Hands the message to the desktop mail client (xdg-email on PATH), which
// opens it for editing. Returns a mail result code (0 = handed over).
int SendMailMessage(const TKVLMailMessage& message);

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
