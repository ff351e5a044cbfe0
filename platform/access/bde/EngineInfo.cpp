// The information page's values: fixed ones describing the layer, counts
// taken from the live sessions, databases and tables.

#include "platform/access/bde/EngineInfo.h"

#include "platform/access/bde/Session.h"
#include "platform/access/bde/TableFile.h"
#include "platform/sys/FormatDateTime.h"

#include <cstdio>
#include <iterator>
#include <malloc.h>
#include <pwd.h>
#include <unistd.h>

namespace tavix::access::bde {
namespace {

// Fills one record with the layer's state and turns such a record into the label and value lines
// of the information page. EngineInformation mixes constants with counts read from the session,
// database and table classes at the moment of the call, so two calls can differ.
// EngineInformationRows formats the record it is given and asks nothing live, so a stored record
// gives the same lines later.
constexpr int kVersion = 500;   // the interface level callers ask for
// Only the number of names reaches the page, so adding one here raises "Active Drivers" by one.
const char* const kDriverNames[] = {"PARADOX", "DBASE", "FOXPRO", "PGSQL", "MYSQL", "INTRBASE", "ODBC"};

// Dividing by 100.0 keeps the fraction that an integer division would drop: 500 gives "5.00" and
// 525 gives "5.25".
std::string Hundredths(int v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v / 100.0);
    return buf;
}

std::string OnOff(bool on) { return on ? "ON" : "OFF"; }

} // namespace

TEngineInfo EngineInformation(const std::string& aliasFileName) {
    TEngineInfo info;
    info.ConfigFile = aliasFileName;
    info.EngineVersion = kVersion;
    info.InterfaceLevel = kVersion;
    info.VersionDate = tavix::sys::EncodeDate(2026, 12, 13);
    // Tables are shared through file locks on this machine only.
    info.LocalShare = false;
    info.NetworkShare = false;
    // A user id without an account entry yields a null pointer, and the name then stays empty. The
    // entry lives in storage the C library reuses, so the name is copied at once.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        info.NetUserName = pw->pw_name;
    info.LanguageDriver = "cp1252";   // the code page of tables created without one
    info.Drivers = int(std::size(kDriverNames));
    info.Clients = 1;
    info.Sessions = TSession::SessionCount();
    info.Databases = TDatabase::ConnectedCount();
    info.Cursors = TTableFile::OpenCount();
    info.BufferSize = TTableFile::BufferedBytes();
    // mallinfo2 counts in size_t, so a heap above 2 GB does not wrap as it would in the int fields
    // of mallinfo.
    info.HeapSize = (long long)(::mallinfo2().uordblks);
    return info;
}

std::vector<TEngineInfoRow> EngineInformationRows(const TEngineInfo& i) {
    return {
        {"CFG File Path", i.ConfigFile},
        {"Engine Version", Hundredths(i.EngineVersion)},
        {"Interface Level", Hundredths(i.InterfaceLevel)},
        {"Version Date", tavix::sys::FormatDateTime("dddd, mmmm dd, yyy hh:nn", i.VersionDate)},
        {"Local Share", OnOff(i.LocalShare)},
        {"Network Type", i.NetworkType},
        {"Network Share", OnOff(i.NetworkShare)},
        {"Net User Name", i.NetUserName},
        {"Language Driver", i.LanguageDriver},
        {"Active Drivers", std::to_string(i.Drivers)},
        {"Active Clients", std::to_string(i.Clients)},
        {"Active Sessions", std::to_string(i.Sessions)},
        {"Active Databases", std::to_string(i.Databases)},
        {"Active Cursors", std::to_string(i.Cursors)},
        {"Buffer Size", std::to_string(i.BufferSize)},
        {"Heap Size", std::to_string(i.HeapSize)},
    };
}

} // namespace tavix::access::bde
