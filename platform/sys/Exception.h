// The exception family every subsystem raises: a message-carrying base, the
// conversion error of the run-time routines and the silent abort that unwinds
// a command without a message box. The base records where it was raised, so
// the exception logger can name the failing code.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace tavix::sys {

class Exception : public std::runtime_error {
public:
    // The default argument is evaluated where the exception is constructed,
    // so a plain `throw EConvertError("...")` records its own throw site.
    // A derived class with a constructor of its own should take the same
    // defaulted parameter and pass it on.
    explicit Exception(const std::string& message,
                       const std::source_location& where = std::source_location::current());

    std::string Message() const { return what(); }

    // Source file, line and function of the throw site.
    const std::source_location& ThrowSite() const { return throwSite_; }
    // The code address of the throw expression that raised this exception
    // (inside its call into the run-time library), for the linker map
    // look-up; null for an exception that was never thrown.
    const void* ExceptionAddress() const { return address_; }

private:
    friend struct ExceptionThrowHook;

    std::source_location throwSite_;
    const void* address_ = nullptr;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Raised to leave a command quietly: handlers that report failures skip it.
class EAbort : public Exception {
public:
    EAbort(const std::source_location& where = std::source_location::current())
        : Exception("Operation aborted", where)
    {
    }
    using Exception::Exception;
};

} // namespace tavix::sys
