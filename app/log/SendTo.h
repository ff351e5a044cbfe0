// TKVLSendTo: the logger's settings for mailing an error report: recipients,
// subject, body template, screenshot and attachments, the support web address
// and which of the error dialog's mail and web controls are offered.
#pragma once

#include "platform/ui/Dialogs.h"

#include <QString>
#include <QStringList>

namespace tavix::app {

enum class TKVLScreenshotFormat { sfBitmap, sfJpeg };
enum class TKVLDialogOption { doScreenshot, doEmail, doWeb };
using TKVLDialogOptions = tavix::ui::EnumSet<TKVLDialogOption>;

// The body template: two "%s", the recipients text and the log file name.
extern const char* const DefaultEMailBody;

class TKVLSendTo {
public:
    TKVLSendTo();
    virtual ~TKVLSendTo() = default;

    // Recipients separated by "," or ";", each optionally prefixed "CC:" or "BCC:".
    const QString& EMail() const { return eMail_; }
    void SetEMail(const QString& value) { eMail_ = value; }
    const QString& EMailSubject() const { return eMailSubject_; }
    void SetEMailSubject(const QString& value) { eMailSubject_ = value; }
    const QString& EMailBody() const { return eMailBody_; }
    void SetEMailBody(const QString& value) { eMailBody_ = value; }
    bool EMailOpenBeforeSend() const { return eMailOpenBeforeSend_; }
    void SetEMailOpenBeforeSend(bool value) { eMailOpenBeforeSend_ = value; }
    const QString& WWW() const { return www_; }
    void SetWWW(const QString& value) { www_ = value; }
    bool AttachScreenShot() const { return attachScreenShot_; }
    void SetAttachScreenShot(bool value) { attachScreenShot_ = value; }
    TKVLScreenshotFormat ScreenshotFormat() const { return screenshotFormat_; }
    void SetScreenshotFormat(TKVLScreenshotFormat value) { screenshotFormat_ = value; }
    bool AttachLog() const { return attachLog_; }
    void SetAttachLog(bool value) { attachLog_ = value; }
    bool ResolveNames() const { return resolveNames_; }
    void SetResolveNames(bool value) { resolveNames_ = value; }
    TKVLDialogOptions Options() const { return options_; }
    void SetOptions(TKVLDialogOptions value) { options_ = value; }
    // Kept with the settings; not attached to the report.
    const QStringList& AdditionalFiles() const { return additionalFiles_; }
    void SetAdditionalFiles(const QStringList& value) { additionalFiles_ = value; }

private:
    QString eMail_;
    QString eMailSubject_;
    QString eMailBody_;
    bool eMailOpenBeforeSend_ = true;
    QString www_;
    bool attachScreenShot_ = true;
    TKVLScreenshotFormat screenshotFormat_ = TKVLScreenshotFormat::sfJpeg;
    bool attachLog_ = false;
    bool resolveNames_ = true;
    TKVLDialogOptions options_{TKVLDialogOption::doScreenshot, TKVLDialogOption::doEmail,
                               TKVLDialogOption::doWeb};
    QStringList additionalFiles_;
};

} // namespace tavix::app
