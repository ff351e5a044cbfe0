// The mail settings' defaults.
#include "app/log/SendTo.h"

namespace tavix::app {

// Supplies the text that each new settings object starts with as its mail body. The two
// placeholders look alike, so an edit of the wording has to keep their number and order.
const char* const DefaultEMailBody =
    "This message contain technical information about program execution error.\r\n"
    "Please, press the \"Send\" button in your mailer to send this message to on-line product support. "
    "If \"Send\" button is disabled, please forward this message to %s. Also, you can send this file %s "
    "as attachment in your message to us. We will be glad to receive this bug report from you in any "
    "form. This report does NOT contain any CONFIDENTIAL information. You can insert your comment in "
    "this message after horisontal line below.\r\n"
    "--------------------------------------------------------------------------\r\n"
    "PLEASE, INSERT YOUR COMMENT HERE: ";

// The text is copied into the object, so SetEMailBody changes this object alone.
TKVLSendTo::TKVLSendTo() : eMailBody_(QString::fromUtf8(DefaultEMailBody)) {}

} // namespace tavix::app
