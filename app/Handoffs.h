// Hand-offs from the shell's windows to components of other subsystems: the
// program block fills them when it starts; a window whose hand-off is empty
// hides or disables the command that needs it, never pretending to run it.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tavix::db {
class TDataSet;
}

namespace tavix::app {

// What the filter dialog gives the filter builder: the builder's caption, the
// dataset whose fields it offers, and the expression it starts from; on
// confirmation the builder leaves its expression there.
struct TFilterBuilderRequest {
    QWidget* Owner = nullptr;
    QString Caption;
    db::TDataSet* DataSet = nullptr;
    QString Expression;
};
// True when the user confirmed the builder.
using TFilterBuilderHandoff = std::function<bool(TFilterBuilderRequest& request)>;

struct THandoffs {
    TFilterBuilderHandoff FilterBuilder;
};

// The program's one registry.
THandoffs& Handoffs();

} // namespace tavix::app
