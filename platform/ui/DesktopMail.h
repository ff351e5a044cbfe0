// The desktop-mail hand-over: a message (recipients, subject, body,
// attachments) given to the desktop's mail client, which opens it for the
// user to send. The client is `xdg-email`, run with an argument vector and
// never through a shell; results use the mail interface's codes and texts.
// Tests install a double of the MailClient that records the message.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace tavix::ui {

enum class TMailRecipientClass { rcTo, rcCC, rcBCC };

struct TMailRecipient {
    TMailRecipientClass recipientClass = TMailRecipientClass::rcTo;
    QString address;
    bool operator==(const TMailRecipient&) const = default;
};

struct TMailMessage {
    QString subject;
    QString body;
    std::vector<TMailRecipient> recipients;
    QStringList attachments;  // paths
};

// The text of a mail result code ("User cancelled request", ...).
QString MapiResultText(int code);
inline constexpr int SUCCESS_SUCCESS = 0;
inline constexpr int MAPI_E_FAILURE = 2;
inline constexpr int MAPI_E_ATTACHMENT_NOT_FOUND = 11;
inline constexpr int MAPI_E_INVALID_RECIPS = 25;
inline constexpr int MAPI_E_NOT_SUPPORTED = 26;

// The arguments given to xdg-email for a message. A recipient that the tool
// would read as an option or a mailto: URL is refused (the result is
// MAPI_E_INVALID_RECIPS and `arguments` stays empty); empty recipients are
// left out.
int MailClientArguments(const TMailMessage& message, QStringList& arguments);

// Who takes the message: the desktop's client unless a test installed its own.
class MailClient {
public:
    virtual ~MailClient() = default;
    // A mail result code (0 = handed over).
    virtual int Send(const TMailMessage& message) = 0;
};

// Hands the message to the installed client; the desktop's (xdg-email on
// PATH) unless a test installed another.
int SendMailMessage(const TMailMessage& message);
// Installs a client (nullptr: the desktop's) and returns the previous one;
// the caller keeps ownership and restores the previous one when done.
MailClient* InstallMailClient(MailClient* client);

} // namespace tavix::ui
