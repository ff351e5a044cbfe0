// The fatal-signal handler. Everything it touches is prepared beforehand (the
// file name in a static buffer, the load base, an alternate stack so that a
// stack overflow can still be reported); inside, only open, fcntl, write,
// close, nanosleep and raise are called.
#include "app/log/FatalSignals.h"

#include "app/log/CodeAddress.h"

#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace tavix::app {

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGFPE, SIGBUS};
constexpr std::size_t SignalCount = std::size(FatalSignals);

char logPath[PATH_MAX];
std::atomic<bool> logPathSet{false};
std::uintptr_t loadBase = 0;
struct sigaction previousActions[SignalCount];
bool installed = false;
alignas(16) char alternateStack[64 * 1024];

const char* SignalDescription(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (segmentation fault)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    default:
        return "(unknown)";
    }
}

// Builds the record into `out` (at least 160 bytes) without allocating.
std::size_t FormatRecord(char* out, int signal, std::uint32_t offset)
{
    std::size_t length = 0;
    auto append = [&](const char* text) {
        while (*text)
            out[length++] = *text++;
    };
    append("Phys.addr: ");
    static const char digits[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4)
        out[length++] = digits[(offset >> shift) & 0xF];
    append(" \r\nMessage: Fatal signal ");
    append(SignalDescription(signal));
    append(".\r\n======\r\n?");
    return length;
}

std::uintptr_t FaultingInstruction(void* context)
{
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void OnFatalSignal(int signal, siginfo_t*, void* context)
{
    if (logPathSet.load()) {
        char record[256];
        const std::size_t length =
            FormatRecord(record, signal, static_cast<std::uint32_t>(FaultingInstruction(context) - loadBase));
        // Never through a link, never into a FIFO or device: the crash path
        // must not block or write elsewhere (open, fstat and close are
        // async-signal-safe).
        int fd = ::open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        struct stat info {};
        if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0) {
            // Another writer may hold the lock (even this process's own
            // append, interrupted): wait a little, then write regardless.
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            for (int attempt = 0; attempt < 50 && ::fcntl(fd, F_OFD_SETLK, &whole) != 0; ++attempt) {
                const timespec pause{0, 10 * 1000 * 1000};
                ::nanosleep(&pause, nullptr);
            }
            std::size_t written = 0;
            while (written < length) {
                const ssize_t n = ::write(fd, record + written, length - written);
                if (n <= 0)
                    break;
                written += static_cast<std::size_t>(n);
            }
            ::close(fd);
        }
    }
    // SA_RESETHAND restored the default action; the signal, blocked while
    // this handler runs, ends the process as soon as it returns.
    ::raise(signal);
}

} // namespace

std::string FatalSignalRecord(int signal, unsigned offset)
{
    char record[256];
    return std::string(record, FormatRecord(record, signal, offset));
}

void InstallFatalSignalLog(const std::string& logFile)
{
    logPathSet.store(false);
    if (!logFile.empty()) {
        const QByteArray path = QFileInfo(QString::fromStdString(logFile)).absoluteFilePath().toLocal8Bit();
        if (static_cast<std::size_t>(path.size()) < sizeof logPath) {
            std::memcpy(logPath, path.constData(), static_cast<std::size_t>(path.size()) + 1);
            logPathSet.store(true);
        }
    }
    if (installed)
        return;
    loadBase = ExecutableLoadBase();
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < SignalCount; ++i)
        ::sigaction(FatalSignals[i], &action, &previousActions[i]);
    installed = true;
}

void RemoveFatalSignalLog()
{
    logPathSet.store(false);
    if (!installed)
        return;
    for (std::size_t i = 0; i < SignalCount; ++i)
        ::sigaction(FatalSignals[i], &previousActions[i], nullptr);
    installed = false;
}

} // namespace tavix::app
