// Escaping and cutting of message texts; see LogText.h.
#include "app/log/LogText.h"

#include <cstdio>

namespace tavix::app {

std::string VisibleControlCharacters(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char escape[8];
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F, the C1 controls (CSI among them) in UTF-8.
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(text[++i]));
            out += escape;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string CutForDialog(const std::string& text)
{
    if (text.size() <= MaxShownMessage)
        return text;
    std::size_t end = MaxShownMessage;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    // The count shown is end, which can be a few bytes below the limit when the cut moved back to
    // a character boundary.
    return text.substr(0, end) + "\n\n[The message was cut here: it is " + std::to_string(text.size()) +
           " bytes long; the first " + std::to_string(end) + " are shown.]";
}

} // namespace tavix::app
