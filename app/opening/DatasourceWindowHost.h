// What the opening routine needs of the window that shows the datasource
// windows: a new window handed over to be shown. The main window is that
// host; the routine needs nothing else of it, so it does not include it.
#pragma once

namespace tavix::app {

class TfrmDBChild;

class TDatasourceWindowHost {
public:
    // Shows the window as one of the host's datasource windows, which owns
    // it from then on.
    virtual void AddChild(TfrmDBChild* child) = 0;

protected:
    ~TDatasourceWindowHost() = default;
};

} // namespace tavix::app
