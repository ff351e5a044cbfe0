// How the main window opens datasources: the login dialog and the opening
// routine live with the access layers, which hand the main window one object
// of this interface; the main window keeps the recent list around it.
#pragma once

#include "app/opening/DatasourceWindowHost.h"
#include "app/settings/Reopen.h"

namespace tavix::app {

class TDatasourceOpening {
public:
    virtual ~TDatasourceOpening() = default;
    // Runs the login dialog with choice preset (ADO kind, dialect not given);
    // true when the user confirmed, choice then holds the connection data.
    virtual bool ExecuteDBLogin(TDBPickItem& choice) = 0;
    // Creates the datasource window of the item's kind, hands it to the host
    // (the main window) and connects it; true when the connection stands.
    // Failures are reported by the routine itself.
    virtual bool OpenDatasource(TDatasourceWindowHost& host, const TDBPickItem& item) = 0;
};

} // namespace tavix::app
