// What the engine's information page shows: this layer's version and the
// sessions, databases and tables it has open at the moment of asking.
#pragma once

#include "platform/sys/DateTime.h"

#include <string>
#include <vector>

namespace tavix::access::bde {

struct TEngineInfo {
    std::string ConfigFile;      // the alias file
    int EngineVersion = 0;       // hundredths: 500 is 5.00
    int InterfaceLevel = 0;
    tavix::sys::TDateTime VersionDate = 0;
    bool LocalShare = false;
    std::string NetworkType;
    bool NetworkShare = false;
    std::string NetUserName;
    std::string LanguageDriver;
    int Drivers = 0;
    int Clients = 0;
    int Sessions = 0;
    int Databases = 0;
    int Cursors = 0;
    long long BufferSize = 0;    // bytes of table and memo files held in memory
    long long HeapSize = 0;      // bytes of the process heap in use
};

TEngineInfo EngineInformation(const std::string& aliasFileName);

struct TEngineInfoRow {
    std::string Label;
    std::string Value;
};

// The page's sixteen label and value lines, in order.
std::vector<TEngineInfoRow> EngineInformationRows(const TEngineInfo& info);

} // namespace tavix::access::bde
