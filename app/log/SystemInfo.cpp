// System facts from POSIX calls and /proc.
#include "app/log/SystemInfo.h"

#include <QSysInfo>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace tavix::app {

namespace {

// The size of this process's address space in bytes, from /proc/self/status.
std::uint64_t VirtualMemoryInUse()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("VmSize:", 0) == 0) {
            std::istringstream fields(line.substr(7));
            std::uint64_t kb = 0;
            fields >> kb;
            // The figure is in units of 1024 bytes; a line without a readable number gives 0.
            return kb * 1024;
        }
    }
    return 0;
}

} // namespace

std::optional<std::string> ComputerName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // One byte less than the buffer is offered, so the last byte stays zero and the name is
    // terminated even if it was cut.
    if (gethostname(name, sizeof name - 1) != 0 || !*name)
        return std::nullopt;
    return std::string(name);
}

std::optional<std::string> LoggedOnUserName()
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // A user without an entry gives a zero result with found left null, so both are checked. The
    // name lies in the local buffer and has to be copied before returning.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_name)
        return std::nullopt;
    return std::string(found->pw_name);
}

std::string OperatingSystemName()
{
    return QSysInfo::prettyProductName().toStdString();
}

std::string OperatingSystemBuild()
{
    return QSysInfo::kernelVersion().toStdString();
}

TKVLMemoryInfo MemoryInfo()
{
    TKVLMemoryInfo info;
    struct sysinfo system {};
    if (sysinfo(&system) == 0) {
        const std::uint64_t unit = system.mem_unit ? system.mem_unit : 1;
        info.totalPhys = system.totalram * unit;
        // A first estimate, replaced below when the kernel reports MemAvailable.
        info.availPhys = (system.freeram + system.bufferram) * unit;
        info.totalPageFile = system.totalswap * unit;
        info.availPageFile = system.freeswap * unit;
    }
    // MemAvailable counts reclaimable caches too, as the system's own figure does.
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        if (line.rfind("MemAvailable:", 0) == 0) {
            std::istringstream fields(line.substr(13));
            std::uint64_t kb = 0;
            if (fields >> kb)
                info.availPhys = kb * 1024;
        }
    }
    // The guard prevents a division by zero and an unsigned wrap. With 16 GB in total and 4 GB
    // available the load is 75 percent.
    if (info.totalPhys > 0 && info.availPhys <= info.totalPhys)
        info.memoryLoad = static_cast<unsigned>((info.totalPhys - info.availPhys) * 100 / info.totalPhys);

    rlimit limit{};
    // Without a limit the space is the 47-bit user half of the address space.
    info.totalVirtual = std::uint64_t{1} << 47;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        info.totalVirtual = limit.rlim_cur;
    const std::uint64_t used = VirtualMemoryInUse();
    // Gives 0 instead of wrapping when the use has reached the limit.
    info.availVirtual = used < info.totalVirtual ? info.totalVirtual - used : 0;
    return info;
}

} // namespace tavix::app
