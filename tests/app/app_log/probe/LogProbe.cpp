// A small program the logger's tests run as a child process, for what a test
// process cannot do to itself: run its own TApplication, crash on a signal,
// or append to a log from a second process. Its map file is written by the
// build like the real executable's.
//
//   applog_probe slot <log>            an exception escapes a slot; the logger records it
//   applog_probe segv <log>            a segmentation fault with the logger active
//   applog_probe append <log> <n> <c>  appends n records of the character c
//   applog_probe map-target            runs the function the map tests look up
#include "app/log/Application.h"
#include "app/log/ExceptionLog.h"
#include "platform/sys/Exception.h"

#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace tavix::app;

// Looked up by the map tests: a function of several lines that is never inlined.
[[gnu::noinline]] int ProbeMapTarget(int value)
{
    int total = 0;
    for (int i = 0; i < value; ++i)
        total += i * value;
    if (total % 7 == 3)
        std::puts("seven");
    return total;
}

namespace {

int RunSlot(int argc, char** argv)
{
    TApplication app(argc, argv);
    TKVExceptionLog log;
    log.SetActive(true);
    log.SetLogFile(argv[2]);
    log.SetErrorDialog(TKVLErrorDialog::edNone);
    log.SetFormats({TKVLFormat::lfPhysAddress, TKVLFormat::lfExceptionClassName, TKVLFormat::lfMessage,
                    TKVLFormat::lfSourceLine, TKVLFormat::lfSeparator});
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [] {
        throw tavix::sys::EConvertError("'probe' is not a valid integer value");  // slot throw site
    });
    timer.start(0);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}

int RunSegv(char** argv)
{
    TKVExceptionLog log;
    log.SetActive(true);
    log.SetLogFile(argv[2]);
    // An unmapped page, not null: the sanitizer build checks null stores
    // itself and would stop the probe before the signal.
    volatile int* volatile nowhere = reinterpret_cast<volatile int*>(std::uintptr_t{16});
    *nowhere = 1;  // fault site
    return 0;
}

int RunAppend(char** argv)
{
    TKVLogBase log;
    log.SetLogFile(argv[2]);
    const int count = std::atoi(argv[3]);
    // Large records, so that an unguarded append would be split and mixed.
    const std::string record = std::string(256 * 1024, argv[4][0]) + "|";
    for (int i = 0; i < count; ++i)
        log.AppendToLog(record);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "slot" && argc == 3)
        return RunSlot(argc, argv);
    if (mode == "segv" && argc == 3)
        return RunSegv(argv);
    if (mode == "append" && argc == 5)
        return RunAppend(argv);
    if (mode == "map-target")
        return ProbeMapTarget(argc) > 0 ? 0 : 1;
    std::fprintf(stderr, "usage: applog_probe slot|segv <log> | append <log> <n> <c> | map-target\n");
    return 2;
}
