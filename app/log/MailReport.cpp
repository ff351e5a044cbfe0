// Error report mail through the desktop mail client.
#include "app/log/MailReport.h"

#include "platform/sys/Exception.h"
#include "platform/sys/TempFiles.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QWidget>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace tavix::app {

namespace {

const std::map<int, const char*>& MapiTexts()
{
    static const std::map<int, const char*> texts{
        {1, "User cancelled request"}, {2, "General MAPI failure"}, {3, "Logon failure"},
        {4, "Disk full"}, {5, "Insufficient memory"}, {6, "Access denied"}, {8, "Too many sessions"},
        {9, "Too many files open"}, {10, "Too many recipients"}, {11, "Attachment not found"},
        {12, "Failed to open attachment"}, {13, "Failed to write attachment"}, {14, "Unknown recipient"},
        {15, "Invalid recipient type"}, {16, "No messages"}, {17, "Invalid message"},
        {18, "Text too large."}, {19, "Invalid session"}, {20, "Type not supported"},
        {21, "Ambiguous recipient"}, {22, "Message in use"}, {23, "Network failure"},
        {24, "Invalid edit fields"}, {25, "Invalid recipients"}, {26, "Not supported"},
    };
    return texts;
}

// xdg-email's documented exit codes, as mail results.
int ResultOfExitCode(int exitCode)
{
    switch (exitCode) {
    case 0:
        return SUCCESS_SUCCESS;
    case 2:  // a file given does not exist
        return MAPI_E_ATTACHMENT_NOT_FOUND;
    case 5:  // no permission to read a file
        return 12;
    default:  // syntax error, no mail tool, the action failed
        return MAPI_E_FAILURE;
    }
}

bool UnsafeForMailClient(const QString& address)
{
    return address.startsWith(QLatin1Char('-')) || address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

} // namespace

std::vector<TKVLRecipient> ParseRecipients(const QString& eMail)
{
    std::vector<TKVLRecipient> recipients;
    QString piece;
    auto add = [&recipients](const QString& text) {
        TKVLRecipient recipient;
        recipient.address = text;
        if (text.left(3).toUpper() == QLatin1String("CC:")) {
            recipient.recipientClass = TKVLRecipientClass::rcCC;
            recipient.address = text.mid(3);
        } else if (text.left(4).toUpper() == QLatin1String("BCC:")) {
            recipient.recipientClass = TKVLRecipientClass::rcBCC;
            recipient.address = text.mid(4);
        }
        recipients.push_back(recipient);
    };
    for (QChar c : eMail) {
        if (c == QLatin1Char(',') || c == QLatin1Char(';')) {
            add(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        add(piece);
    return recipients;
}

QString FormatReportBody(const QString& bodyTemplate, const QString& eMail, const QString& logFile)
{
    const QString arguments[] = {eMail, logFile};
    std::size_t next = 0;
    QString body;
    for (qsizetype i = 0; i < bodyTemplate.size(); ++i) {
        const QChar c = bodyTemplate[i];
        const QChar following = i + 1 < bodyTemplate.size() ? bodyTemplate[i + 1] : QChar();
        if (c == QLatin1Char('%') && following == QLatin1Char('%')) {
            body += QLatin1Char('%');
            ++i;
        } else if (c == QLatin1Char('%') && following == QLatin1Char('s') && next < std::size(arguments)) {
            body += arguments[next++];
            ++i;
        } else {
            body += c;
        }
    }
    return body;
}

QString MapiResultText(int code)
{
    const auto found = MapiTexts().find(code);
    if (found != MapiTexts().end())
        return QString::fromLatin1(found->second);
    return QStringLiteral("Unknown Error Code: ") + QString::number(code);
}

int MailClientArguments(const TKVLMailMessage& message, QStringList& arguments)
{
    QStringList result{QStringLiteral("--utf8")};
    if (!message.subject.isEmpty())
        result << QStringLiteral("--subject") << message.subject;
    if (!message.body.isEmpty())
        result << QStringLiteral("--body") << message.body;
    QStringList mainRecipients;
    for (const TKVLRecipient& recipient : message.recipients) {
        // An empty piece names nobody; the mail client cannot take it.
        if (recipient.address.isEmpty())
            continue;
        if (UnsafeForMailClient(recipient.address)) {
            arguments.clear();
            return MAPI_E_INVALID_RECIPS;
        }
        switch (recipient.recipientClass) {
        case TKVLRecipientClass::rcTo:
            mainRecipients << recipient.address;
            break;
        case TKVLRecipientClass::rcCC:
            result << QStringLiteral("--cc") << recipient.address;
            break;
        case TKVLRecipientClass::rcBCC:
            result << QStringLiteral("--bcc") << recipient.address;
            break;
        }
    }
    for (const QString& attachment : message.attachments)
        result << QStringLiteral("--attach") << attachment;
    result << mainRecipients;
    arguments = result;
    return SUCCESS_SUCCESS;
}

int SendMailMessage(const TKVLMailMessage& message)
{
    QStringList arguments;
    if (int result = MailClientArguments(message, arguments); result != SUCCESS_SUCCESS)
        return result;
    QProcess process;
    process.setProgram(QStringLiteral("xdg-email"));
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted())
        return MAPI_E_NOT_SUPPORTED;
    // xdg-email returns once the mail client has the message.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return MAPI_E_FAILURE;
    return ResultOfExitCode(process.exitCode());
}

QImage GrabApplicationWindows()
{
    QList<QWidget*> windows;
    QRect area;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->isMinimized())
            continue;
        windows.append(widget);
        area = area.united(widget->geometry());
    }
    if (windows.isEmpty() || area.isEmpty())
        return {};
    // The active window is drawn last, so it is not hidden by the others.
    if (QWidget* active = QApplication::activeWindow(); active && windows.removeOne(active))
        windows.append(active);
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (QWidget* widget : windows)
        painter.drawPixmap(widget->geometry().topLeft() - area.topLeft(), widget->grab());
    painter.end();
    return image;
}

QString SaveScreenshot(TKVLScreenshotFormat format)
{
    const QImage image = GrabApplicationWindows();
    if (image.isNull())
        return {};
    const bool jpeg = format == TKVLScreenshotFormat::sfJpeg;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, jpeg ? "JPG" : "BMP"))
        throw tavix::sys::Exception("The screenshot cannot be saved as " + std::string(jpeg ? "JPEG" : "bitmap") + ".");

    // Created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600), never by name-then-open.
    std::string path;
    const int fd = tavix::sys::CreateExclusiveFile(tavix::sys::TempDirectory(), "KVL", jpeg ? ".jpg" : ".bmp", path);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            throw tavix::sys::Exception("Cannot write the screenshot file " + path + ": " + std::strerror(error));
        }
        data += written;
        left -= written;
    }
    ::close(fd);
    return QString::fromStdString(path);
}

TKVLReportFiles::~TKVLReportFiles()
{
    for (const QString& path : paths_)
        QFile::remove(path);
}

int SendReport(const TKVLSendTo& sendTo, const QString& logFile, TKVLReportFiles& files)
{
    TKVLMailMessage message;
    if (sendTo.AttachScreenShot()) {
        const QString screenshot = SaveScreenshot(sendTo.ScreenshotFormat());
        if (!screenshot.isEmpty()) {
            files.Add(screenshot);
            message.attachments << screenshot;
        }
    }
    if (sendTo.AttachLog() && !logFile.isEmpty())
        message.attachments << QFileInfo(logFile).absoluteFilePath();
    message.recipients = ParseRecipients(sendTo.EMail());
    message.subject = sendTo.EMailSubject();
    message.body = FormatReportBody(sendTo.EMailBody(), sendTo.EMail(), logFile);
    const int result = SendMailMessage(message);
    if (result != SUCCESS_SUCCESS)
        tavix::ui::MessageDlg(MapiResultText(result), tavix::ui::TMsgDlgType::mtError, {tavix::ui::TMsgDlgBtn::mbOK});
    return result;
}

} // namespace tavix::app
