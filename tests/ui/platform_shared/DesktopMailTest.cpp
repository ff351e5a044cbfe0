// The desktop-mail hand-over: the argument vector xdg-email receives (hostile
// texts stay single arguments, option-like recipients are refused) and the
// recording double that window tests install.
#include "platform/ui/DesktopMail.h"

#include "support/RecordingMailClient.h"

#include <gtest/gtest.h>

using namespace tavix::ui;
using R = TMailRecipientClass;

// Checks how a message turns into command-line arguments and how sending reaches an installed
// client. The argument builder returns a result code and fills a list passed by reference, which
// it leaves empty on refusal. Sending is tested with a scoped double that captures the message and
// answers with a preset code.
TEST(PlatformSharedDesktopMail, ArgumentsKeepEveryTextWhole)
{
    TMailMessage message;
    message.subject = "Export; \"done\" `rm -rf /`";
    message.body = "line 1\r\n$(touch pwned)";
    // The recipient with an empty address is left out. CC and BCC each get an option, while the To
    // address goes last with no option before it.
    message.recipients = {{R::rcTo, "a@example.org"}, {R::rcCC, "b@example.org"}, {R::rcTo, ""},
                          {R::rcBCC, "c d@example.org"}};
    message.attachments = {"/tmp/a b.csv"};
    QStringList arguments;
    ASSERT_EQ(MailClientArguments(message, arguments), SUCCESS_SUCCESS);
    EXPECT_EQ(arguments, (QStringList{"--utf8", "--subject", message.subject, "--body", message.body, "--cc",
                                      "b@example.org", "--bcc", "c d@example.org", "--attach", "/tmp/a b.csv",
                                      "a@example.org"}));

    // A mailto: text could bring its own fields, such as attach, so it is refused in either letter
    // case.
    for (const char* bad : {"--help", "-x", "mailto:x@y?attach=/etc/passwd", "MAILTO:z"}) {
        message.recipients = {{R::rcTo, bad}};
        // Stale content shows that a refused call clears the list.
        arguments = QStringList{"kept?"};
        EXPECT_EQ(MailClientArguments(message, arguments), MAPI_E_INVALID_RECIPS) << bad;
        EXPECT_TRUE(arguments.isEmpty());
    }
    EXPECT_EQ(MapiResultText(MAPI_E_INVALID_RECIPS), "Invalid recipients");
    EXPECT_EQ(MapiResultText(99), "Unknown Error Code: 99");
}

TEST(PlatformSharedDesktopMail, TheRecordingDoubleTakesTheMessage)
{
    TMailMessage message;
    message.subject = "Report";
    message.recipients = {{R::rcTo, "a@example.org"}};
    {
        // The code given here is what SendMailMessage must hand back.
        tavix::test::RecordingMailClient mail(MAPI_E_FAILURE);
        EXPECT_EQ(SendMailMessage(message), MAPI_E_FAILURE);
        ASSERT_EQ(mail.Messages().size(), 1u);
        EXPECT_EQ(mail.Messages()[0].subject, "Report");
        EXPECT_EQ(mail.Messages()[0].recipients, message.recipients);
    }
    // Gone with its scope: nothing is installed any more.
    EXPECT_EQ(InstallMailClient(nullptr), nullptr);
}
