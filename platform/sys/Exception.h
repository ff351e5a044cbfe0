// The exception family every subsystem raises: a message-carrying base, the
// conversion error of the run-time routines and the silent abort that unwinds
// a command without a message box.
#pragma once

#include <stdexcept>
#include <string>

namespace tavix::sys {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Raised to leave a command quietly: handlers that report failures skip it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
};

} // namespace tavix::sys
