// Error report mail through the desktop mail client.
#include "app/log/MailReport.h"

#include "platform/sys/Exception.h"
#include "platform/sys/TempFiles.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QWidget>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavix::app {

// Prepares an error report and hands it to the mail client, with SendReport driving the other
// functions. It saves a screenshot if asked, adds the log file, splits the recipients, fills the
// body and passes the finished message on. GrabApplicationWindows composes the picture that
// SaveScreenshot encodes and writes to a new file. Ownership of that file's path goes to the
// caller's TKVLReportFiles, which must therefore outlive the mail client's reading of the
// attachment.
std::vector<TKVLRecipient> ParseRecipients(const QString& eMail)
{
    std::vector<TKVLRecipient> recipients;
    QString piece;
    auto add = [&recipients](const QString& text) {
        TKVLRecipient recipient;
        recipient.address = text;
        // Nothing is trimmed: "cc:ann" becomes a copy to "ann", while " cc:ann" stays an ordinary
        // recipient with its text unchanged.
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
    // "a;;b" gives three recipients, the middle one empty; "a;" gives one, and an empty text gives
    // none.
    if (!piece.isEmpty())
        add(piece);
    return recipients;
}

QString FormatReportBody(const QString& bodyTemplate, const QString& eMail, const QString& logFile)
{
    const QString arguments[] = {eMail, logFile};
    // Counts the arguments used so far. Once both are placed, a further "%s" is copied as it
    // stands.
    std::size_t next = 0;
    QString body;
    for (qsizetype i = 0; i < bodyTemplate.size(); ++i) {
        const QChar c = bodyTemplate[i];
        // A null character stands in after the last position, so a "%" at the very end is copied
        // literally.
        const QChar following = i + 1 < bodyTemplate.size() ? bodyTemplate[i + 1] : QChar();
        if (c == QLatin1Char('%') && following == QLatin1Char('%')) {
            body += QLatin1Char('%');
            ++i;
        } else if (c == QLatin1Char('%') && following == QLatin1Char('s') && next < std::size(arguments)) {
            // Inserted text is not scanned again, so a "%" in the log file name stays as it is.
            body += arguments[next++];
            ++i;
        } else {
            body += c;
        }
    }
    return body;
}

QImage GrabApplicationWindows()
{
    QList<QWidget*> windows;
    QRect area;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->isMinimized())
            continue;
        windows.append(widget);
        // Uniting with the initial null rectangle gives the first window's rectangle; later ones
        // enlarge it.
        area = area.united(widget->geometry());
    }
    if (windows.isEmpty() || area.isEmpty())
        return {};
    // The active window is drawn last, so it is not hidden by the others.
    if (QWidget* active = QApplication::activeWindow(); active && windows.removeOne(active))
        windows.append(active);
    QImage image(area.size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, and the gaps between windows would show them.
    image.fill(Qt::white);
    QPainter painter(&image);
    // Window positions are made relative to the image: with the area starting at (100, 50), a
    // window at (300, 200) is drawn at (200, 150).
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
    // Encoding goes to memory first, so a failure there leaves no file behind.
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
            // Saved first, because close and unlink may change errno.
            const int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            throw tavix::sys::Exception("Cannot write the screenshot file " + path + ": " + std::strerror(error));
        }
        // A write may take only part of the data; the loop goes on with the rest.
        data += written;
        left -= written;
    }
    ::close(fd);
    return QString::fromStdString(path);
}

TKVLReportFiles::~TKVLReportFiles()
{
    // The result of the removal is ignored, so a file that is already gone does not stop the
    // others from being removed.
    for (const QString& path : paths_)
        QFile::remove(path);
}

int SendReport(const TKVLSendTo& sendTo, const QString& logFile, TKVLReportFiles& files)
{
    TKVLMailMessage message;
    if (sendTo.AttachScreenShot()) {
        const QString screenshot = SaveScreenshot(sendTo.ScreenshotFormat());
        if (!screenshot.isEmpty()) {
            // Registered before the remaining steps, so the file is still removed if one of them
            // throws.
            files.Add(screenshot);
            message.attachments << screenshot;
        }
    }
    if (sendTo.AttachLog() && !logFile.isEmpty())
        message.attachments << QFileInfo(logFile).absoluteFilePath();
    message.recipients = ParseRecipients(sendTo.EMail());
    message.subject = sendTo.EMailSubject();
    message.body = FormatReportBody(sendTo.EMailBody(), sendTo.EMail(), logFile);
    // An exception from SaveScreenshot leaves this function before this point, so no mail is
    // handed over then.
    const int result = ui::SendMailMessage(message);
    if (result != SUCCESS_SUCCESS)
        tavix::ui::MessageDlg(MapiResultText(result), tavix::ui::TMsgDlgType::mtError, {tavix::ui::TMsgDlgBtn::mbOK});
    return result;
}

} // namespace tavix::app
