// Exception facts through the C++ ABI: the thrown type comes from the
// exception itself, and base classes are walked through the type information
// the compiler emits, so class tests by name work for any subsystem's classes
// without including their headers.
#include "app/log/ExceptionInfo.h"

#include "platform/sys/Exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace tavix::app {

namespace {

std::string Demangled(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

template <typename Test>
bool AnyClassInHierarchy(const std::type_info& type, const Test& test)
{
    if (test(type))
        return true;
    if (auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type))
        return AnyClassInHierarchy(*single->__base_type, test);
    if (auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type)) {
        for (unsigned i = 0; i < multiple->__base_count; ++i)
            if (AnyClassInHierarchy(*multiple->__base_info[i].__base_type, test))
                return true;
    }
    return false;
}

} // namespace

std::string UnqualifiedClassName(const std::type_info& type)
{
    std::string name = Demangled(type);
    // The last "::" outside template arguments separates the namespaces.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':')
            start = i + 2;
    }
    name.erase(0, start);
    // libstdc++ tags some classes with their ABI ("failure[abi:cxx11]").
    if (auto tag = name.find("[abi:"); tag != std::string::npos)
        name.erase(tag);
    return name;
}

bool ClassIs(const std::type_info& type, std::string_view name)
{
    return AnyClassInHierarchy(type, [name](const std::type_info& t) { return UnqualifiedClassName(t) == name; });
}

bool ClassIs(const std::type_info& type, const std::type_info& base)
{
    return AnyClassInHierarchy(type, [&base](const std::type_info& t) { return t == base; });
}

TExceptionFacts DescribeException(const std::exception_ptr& e)
{
    TExceptionFacts facts;
    if (!e)
        return facts;
    try {
        std::rethrow_exception(e);
    } catch (...) {
        facts.type = abi::__cxa_current_exception_type();
        try {
            throw;
        } catch (const tavix::sys::Exception& ours) {
            facts.message = ours.what();
            facts.address = ours.ExceptionAddress();
            facts.isAbort = dynamic_cast<const tavix::sys::EAbort*>(&ours) != nullptr;
        } catch (const std::exception& standard) {
            facts.message = standard.what();
        } catch (...) {
        }
    }
    if (facts.type)
        facts.className = UnqualifiedClassName(*facts.type);
    return facts;
}

std::string MessageWithFullStop(std::string message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

} // namespace tavix::app
