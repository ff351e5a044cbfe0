// The opening routine behind the main window's Open and recent entries: a
// registry from datasource kind to the access layer's window and its
// configure-and-connect step, and the login dialog for the choice.
#pragma once

#include "app/opening/DatasourceOpening.h"

#include <functional>
#include <map>
#include <memory>

namespace tavix::app {

class TfrmDBChild;

struct TLayerOpening {
    std::function<TfrmDBChild*()> CreateWindow;
    // Configures the window's connection component from the item and
    // connects it; raises when the connect fails.
    std::function<void(TfrmDBChild& window, const TDBPickItem& item)> Connect;
    // Lets go of the connection component after a failed connect.
    std::function<void(TfrmDBChild& window)> Release;
};

class TDatasourceOpener : public TDatasourceOpening {
public:
    // A kind registered again replaces its earlier layer.
    void Register(std::uint8_t kind, TLayerOpening layer);
    bool IsRegistered(std::uint8_t kind) const { return FLayers.count(kind) > 0; }

    bool ExecuteDBLogin(TDBPickItem& choice) override;
    // A failed connect shows the error box and keeps the window, captioned
    // "Connecting to database..." and disconnected; a failure after the
    // connect shows its error box and leaves the window connected.
    bool OpenDatasource(TDatasourceWindowHost& host, const TDBPickItem& item) override;

private:
    std::map<std::uint8_t, TLayerOpening> FLayers;
};

// The opener with every access layer of this build registered, and the
// login dialog's lists those layers provide.
std::shared_ptr<TDatasourceOpener> CreateDatasourceOpening();

} // namespace tavix::app
