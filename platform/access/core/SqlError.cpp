// The access layers' errors and the masking of secrets in their messages.
#include "platform/access/core/SqlError.h"

namespace tavix::access {

ESqlError::ESqlError(const std::string& message, std::string code, int nativeCode,
                     const std::source_location& where)
    : tavix::db::EDatabaseError(message, where), code_(std::move(code)), nativeCode_(nativeCode)
{
}

std::string MaskSecret(std::string text, const std::string& secret)
{
    // An empty secret would be found at every position, so the loop below would insert stars
    // without end.
    if (secret.empty())
        return text;
    // The search goes on behind the four stars just written, so a secret made of stars itself,
    // such as "*", cannot match its own mask forever.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 4))
        text.replace(at, secret.size(), "****");
    return text;
}

std::string TrimmedMessage(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace tavix::access
