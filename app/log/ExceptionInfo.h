// What the logger and the error boxes need to know of an exception in flight:
// its class name, message and throw address, and whether its class is, or
// derives from, a class of a given name (the library's class tests).
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>

namespace tavix::app {

struct TExceptionFacts {
    const std::type_info* type = nullptr;  // the thrown object's class; null when unknown
    std::string className;                 // unqualified ("EConvertError", "bad_alloc")
    std::string message;                   // what() for standard exceptions, else empty
    const void* address = nullptr;         // the throw site for our exceptions, else null
    bool isAbort = false;                  // an EAbort: unwinds without a report
};

TExceptionFacts DescribeException(const std::exception_ptr& e);

// The class name without namespaces, of a type as the compiler names it.
std::string UnqualifiedClassName(const std::type_info& type);

// True when the type or one of its base classes is called `name`, without
// namespaces, or is the given type.
bool ClassIs(const std::type_info& type, std::string_view name);
bool ClassIs(const std::type_info& type, const std::type_info& base);

// The message as the library's error boxes show it: a full stop is added
// when the last character sorts after '.' (letters and digits, not '!' or ')').
std::string MessageWithFullStop(std::string message);

} // namespace tavix::app
