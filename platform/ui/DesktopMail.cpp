// The hand-over to the desktop's mail client through xdg-email.
#include "platform/ui/DesktopMail.h"

#include <QProcess>

#include <map>

namespace tavix::ui {

namespace {

// Texts by result code, built on first use. Code 7 has no entry, so MapiResultText gives "Unknown
// Error Code: 7" for it.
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
        // MapiResultText turns 12 into "Failed to open attachment", which keeps an unreadable file
        // distinct from a missing one.
        return 12;
    default:  // syntax error, no mail tool, the action failed
        return MAPI_E_FAILURE;
    }
}

// A leading dash would make xdg-email read the address as an option, and a mailto: text would be
// taken as a whole URI instead of a plain address. The prefix is matched in any case, so "MAILTO:"
// is refused too.
bool UnsafeForMailClient(const QString& address)
{
    return address.startsWith(QLatin1Char('-')) || address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

class DesktopMailClient : public MailClient {
public:
    // Blocks the calling thread until xdg-email ends, with no time limit on that wait.
    int Send(const TMailMessage& message) override
    {
        QStringList arguments;
        // A refused recipient ends the call here, before any process is started.
        if (int result = MailClientArguments(message, arguments); result != SUCCESS_SUCCESS)
            return result;
        QProcess process;
        process.setProgram(QStringLiteral("xdg-email"));
        process.setArguments(arguments);
        // Output of xdg-email goes straight to this program's own output and error streams, so
        // nothing has to be read from the process.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start();
        // Fails when the program cannot be started, for example because xdg-email is not
        // installed.
        if (!process.waitForStarted())
            return MAPI_E_NOT_SUPPORTED;
        // xdg-email returns once the mail client has the message.
        process.waitForFinished(-1);
        // Checked before the exit code, which means nothing after a crash.
        if (process.exitStatus() != QProcess::NormalExit)
            return MAPI_E_FAILURE;
        return ResultOfExitCode(process.exitCode());
    }
};

// Returns a reference so that InstallMailClient can assign through it; nullptr means that
// xdg-email is used.
MailClient*& InstalledClient()
{
    static MailClient* client = nullptr;
    return client;
}

} // namespace

QString MapiResultText(int code)
{
    const auto found = MapiTexts().find(code);
    if (found != MapiTexts().end())
        return QString::fromLatin1(found->second);
    return QStringLiteral("Unknown Error Code: ") + QString::number(code);
}

// Builds the list in a local and hands it over only on success; a refusal leaves arguments empty.
// Subject S, To a and CC b give --utf8 --subject S --cc b a.
int MailClientArguments(const TMailMessage& message, QStringList& arguments)
{
    QStringList result{QStringLiteral("--utf8")};
    if (!message.subject.isEmpty())
        result << QStringLiteral("--subject") << message.subject;
    if (!message.body.isEmpty())
        result << QStringLiteral("--body") << message.body;
    QStringList mainRecipients;
    for (const TMailRecipient& recipient : message.recipients) {
        // An empty piece names nobody; the mail client cannot take it.
        if (recipient.address.isEmpty())
            continue;
        // One such address refuses the whole message, so it is not sent to only some of its
        // recipients.
        if (UnsafeForMailClient(recipient.address)) {
            arguments.clear();
            return MAPI_E_INVALID_RECIPS;
        }
        switch (recipient.recipientClass) {
        case TMailRecipientClass::rcTo:
            mainRecipients << recipient.address;
            break;
        case TMailRecipientClass::rcCC:
            result << QStringLiteral("--cc") << recipient.address;
            break;
        case TMailRecipientClass::rcBCC:
            result << QStringLiteral("--bcc") << recipient.address;
            break;
        }
    }
    for (const QString& attachment : message.attachments)
        result << QStringLiteral("--attach") << attachment;
    // Main recipients have no option of their own in xdg-email; they follow all the options as
    // plain arguments.
    result << mainRecipients;
    arguments = result;
    return SUCCESS_SUCCESS;
}

int SendMailMessage(const TMailMessage& message)
{
    // An installed client receives the message as it stands; the argument list is built only on
    // the xdg-email path.
    if (MailClient* client = InstalledClient())
        return client->Send(message);
    DesktopMailClient desktop;
    return desktop.Send(message);
}

// The client is not owned and must outlive its installation. The previous one is returned so the
// caller can put it back; passing nullptr returns to xdg-email.
MailClient* InstallMailClient(MailClient* client)
{
    MailClient* previous = InstalledClient();
    InstalledClient() = client;
    return previous;
}

} // namespace tavix::ui
