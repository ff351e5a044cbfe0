// The dataset framework's exception and the helpers that raise it. A message
// raised on behalf of a named component starts with that name and ": ", so a
// message box tells which dataset or field failed.
#pragma once

#include "platform/sys/Exception.h"

#include <string>
#include <vector>

namespace tavix::db {

class EDatabaseError : public tavix::sys::Exception {
public:
    using tavix::sys::Exception::Exception;
};

// Replaces each %s (and %d, %g) of the pattern by the next argument, in
// order; "%%" stands for one "%".
std::string Fmt(const char* pattern, const std::vector<std::string>& args);

// Raises EDatabaseError; a non-empty component name prefixes the message.
[[noreturn]] void DatabaseError(const std::string& message, const std::string& componentName = {});
[[noreturn]] void DatabaseErrorFmt(const char* pattern, const std::vector<std::string>& args,
                                   const std::string& componentName = {});

} // namespace tavix::db
