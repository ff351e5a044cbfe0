// dlopen/dlsym with errors that say which library and which symbol failed.
// dlerror() is per thread and cleared before each look-up, since a symbol may
// legitimately have the address null.
#include "platform/sys/DynamicLibrary.h"

#include "platform/sys/Exception.h"

#include <dlfcn.h>
#include <utility>

namespace tavix::sys {

namespace {

std::string LastError()
{
    // dlerror() clears the pending message as it returns it, so a second call in a row gives null;
    // constructing a std::string from null would be undefined, hence the fallback text.
    const char* error = ::dlerror();
    return error != nullptr ? error : "unknown error";
}

} // namespace

DynamicLibrary::DynamicLibrary(const std::string& soname) : name_(soname)
{
    // A zero byte inside the name would end it early in c_str(), so dlopen would get a shorter
    // name than the one checked here.
    if (soname.empty() || soname.find('/') != std::string::npos ||
        soname.find('\0') != std::string::npos)
        throw Exception("Cannot load library '" + soname +
                        "': only a library name without a folder is allowed");
    // RTLD_NOW binds undefined functions here, so an unmet dependency fails in the constructor and
    // not at a first call later.
    handle_ = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
        throw Exception("Cannot load library '" + soname + "': " + LastError());
}

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : name_(std::move(other.name_)), handle_(std::exchange(other.handle_, nullptr))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    // Without this test a self-move would unload the library and leave the handle null.
    if (this != &other) {
        Close();
        name_ = std::move(other.name_);
        // Leaving null in the source keeps its destructor from closing the same handle again.
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* DynamicLibrary::Symbol(const std::string& symbol) const
{
    // A moved-from object has a null handle, which glibc's dlsym takes as RTLD_DEFAULT, a search
    // through the whole process.
    if (handle_ == nullptr)
        throw Exception("Cannot find '" + symbol + "' in library '" + name_ +
                        "': the library is not loaded");
    ::dlerror();
    void* address = ::dlsym(handle_, symbol.c_str());
    if (const char* error = ::dlerror(); error != nullptr)
        throw Exception("Cannot find '" + symbol + "' in library '" + name_ + "': " + error);
    return address;
}

void DynamicLibrary::Close() noexcept
{
    if (handle_ != nullptr)
        ::dlclose(std::exchange(handle_, nullptr));
}

} // namespace tavix::sys
