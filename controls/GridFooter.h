// The enhanced grid's footer row: a strip below the viewport (the viewport's
// bottom margin), so the grid's rows and the data link's buffer see the
// smaller client area.
#pragma once

#include <QWidget>

namespace tavix::controls {

class TKVDBGrid;

class TFooterStrip : public QWidget {
public:
    explicit TFooterStrip(TKVDBGrid& grid);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TKVDBGrid& grid_;
};

} // namespace tavix::controls
