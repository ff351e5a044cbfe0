// The exception base, and the hook that records where each one is thrown.
//
// A throw expression constructs the object and then calls the C++ run-time's
// __cxa_throw; the return address of that call lies in the throwing function
// on the line of the throw, even when the exception's constructor was inlined
// from a header (its own code would be attributed to the header's lines). So
// the executable defines __cxa_throw, notes that address in our exceptions
// and passes on to the run-time library's function. This file must not
// contain a throw expression: the compiler declares __cxa_throw differently
// where it emits one.
#include "platform/sys/Exception.h"

#include <dlfcn.h>

#include <cstdlib>
#include <typeinfo>

namespace tavix::sys {

Exception::Exception(const std::string& message, const std::source_location& where)
    : std::runtime_error(message), throwSite_(where)
{
}

struct ExceptionThrowHook {
    static void Record(void* thrown, std::type_info* type, const void* address)
    {
        // The run-time's own class test: adjusts the pointer to the base when
        // the thrown class is, or derives from, Exception.
        void* object = thrown;
        if (typeid(Exception).__do_catch(type, &object, 1))
            static_cast<Exception*>(object)->address_ = address;
    }
};

} // namespace tavix::sys

extern "C" [[noreturn]] void __cxa_throw(void* thrown, std::type_info* type, void (*destroy)(void*))
{
    using Throw = void (*)(void*, std::type_info*, void (*)(void*));
    static const Throw runtimeThrow = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    if (!runtimeThrow)
        std::abort();
    // One byte back from the return address is inside the call instruction.
    const auto* returnAddress = static_cast<const char*>(__builtin_extract_return_addr(__builtin_return_address(0)));
    tavix::sys::ExceptionThrowHook::Record(thrown, type, returnAddress - 1);
    runtimeThrow(thrown, type, destroy);
    __builtin_unreachable();
}
