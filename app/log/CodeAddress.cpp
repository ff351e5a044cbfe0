// Load base and module of code addresses, through the dynamic loader's list of
// loaded objects (the main program is always its first entry).
#include "app/log/CodeAddress.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace tavix::app {

namespace {

int TakeFirstObject(dl_phdr_info* info, size_t, void* data)
{
    *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
    return 1;
}

std::string BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

std::uintptr_t ExecutableLoadBase()
{
    static const std::uintptr_t base = [] {
        std::uintptr_t first = 0;
        dl_iterate_phdr(TakeFirstObject, &first);
        return first;
    }();
    return base;
}

std::uint32_t CodeOffset(const void* address)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) - ExecutableLoadBase());
}

std::string ModuleFileName(const void* address)
{
    Dl_info info{};
    if (address && dladdr(address, &info) && info.dli_fname && *info.dli_fname)
        return BaseName(info.dli_fname);
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    path[length] = '\0';
    return BaseName(path);
}

} // namespace tavix::app
