// The screen's active-form-change event: the main window installs its command
// update here, and a datasource window that changes what the main window
// mirrors (hiding its item panel) fires it directly.
#pragma once

#include <functional>

namespace tavix::app {

struct TScreen {
    std::function<void()> OnActiveFormChange;
    void ActiveFormChanged() const
    {
        if (OnActiveFormChange)
            OnActiveFormChange();
    }
};

TScreen& Screen();

} // namespace tavix::app
