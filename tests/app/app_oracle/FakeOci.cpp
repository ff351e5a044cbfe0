// The fake client is reached under the soname the binding loads it by, so
// the tests talk to the same copy the binding calls.
#include "app/app_oracle/FakeOci.h"

#include "platform/access/oci/OciClient.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace fake_oci {

namespace {

// Passes scripts, failures and log queries on to entry points looked up by name in the recording
// client. The handle is opened once and kept in a static, so the tests of a process share one set
// of scripts and one log until Reset clears them.
void* Library()
{
    static void* handle = dlopen("libclntsh.so.23.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        ADD_FAILURE() << "the recording Oracle client is not on the test's library path: " << dlerror();
    return handle;
}

// Throws on a missing library or symbol, so callers may invoke the result at once.
template <typename Signature> Signature* Function(const char* name)
{
    void* library = Library();
    auto* function = library ? reinterpret_cast<Signature*>(dlsym(library, name)) : nullptr;
    if (!function)
        throw std::runtime_error(std::string("the recording Oracle client lacks ") + name);
    return function;
}

} // namespace

void Reset()
{
    // Tests replace the soname list to imitate a missing client, so it is restored too.
    tavix::access::oci::SetClientLibraries(tavix::access::oci::DefaultClientLibraries());
    Function<void()>("fakeoci_reset")();
}

void Script(const QString& match, const QString& columns, const QString& rows)
{
    Function<void(const char*, const char*, const char*)>("fakeoci_script")(
        match.toUtf8().constData(), columns.toUtf8().constData(), rows.toUtf8().constData());
}

void Fail(const QString& match, int code, const QString& message)
{
    Function<void(const char*, int, const char*)>("fakeoci_fail")(match.toUtf8().constData(), code,
                                                                    message.toUtf8().constData());
}

void FailLogon(int code, const QString& message)
{
    Function<void(int, const char*)>("fakeoci_fail_logon")(code, message.toUtf8().constData());
}

QStringList Log()
{
    // Each entry ends with 0x1e, so the split leaves an empty piece at the end: two entries give
    // three pieces.
    QStringList lines = QString::fromUtf8(Function<const char*()>("fakeoci_log")()).split(QChar(0x1e));
    lines.removeLast();
    return lines;
}

QStringList Log(const QString& prefix)
{
    QStringList lines;
    for (const QString& line : Log())
        if (line.startsWith(prefix))
            lines << line;
    return lines;
}

} // namespace fake_oci
