// The data grid as owners place it: the base with nothing added. The
// enhanced grid and the plain result grids derive from or use this class.
#pragma once

#include "platform/ui/CustomDBGrid.h"

namespace tavix::ui {

class TDBGrid : public TCustomDBGrid {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr) : TCustomDBGrid(parent) {}
};

} // namespace tavix::ui
